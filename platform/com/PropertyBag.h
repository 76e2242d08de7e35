// SPDX-License-Identifier: MIT
#pragma once
// Persistent properties by key. Keys are matched without regard to ASCII case and keep the
// spelling they were first stored with; values are variants (no objects in the text form).
//
// The host keeps a PropertyBag per control (the window layer's form description holds its text
// form) and hands it to the control through loadControl/saveControl. The control reads and writes
// through a Bag, its view of the container's bag during load and save.

#include "platform/com/Interfaces.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace com {

class PropertyBag {
public:
    std::optional<Variant> get(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Raises "Invalid procedure call or argument" (5) for a key isValidKey refuses.
    void set(std::string_view key, Variant value);
    bool remove(std::string_view key);
    const std::vector<std::pair<std::string, Variant>>& entries() const noexcept { return m_entries; }
    bool empty() const noexcept { return m_entries.empty(); }

    // One "key = value" line per entry, in the order of first storing (see TextFormat.h).
    std::string toText() const;
    // Raises kErrBadFile for malformed text, sections and keys given twice (in any case).
    static PropertyBag fromText(std::string_view text, std::string_view origin = "property bag");

    friend bool operator==(const PropertyBag& a, const PropertyBag& b);

private:
    const Variant* find(std::string_view key) const;
    std::vector<std::pair<std::string, Variant>> m_entries;
};

// Whether two values are the same for persistence: numbers (and Booleans) by value, text by
// its characters, Empty equal to 0 and "", objects by identity.
bool sameValue(const Variant& a, const Variant& b);

// An interface object over a shared bag, for handing to a control.
Ptr<IPropertyBag> bagInterface(std::shared_ptr<PropertyBag> bag);

// A control's view of its container's bag; only valid during the load or save call.
class Bag {
public:
    explicit Bag(IPropertyBag* bag) noexcept : m_bag(bag) {}
    std::optional<Variant> find(std::string_view key) const;
    Variant read(std::string_view key, const Variant& defaultValue) const;
    // Stores the value unless it equals the default.
    void write(std::string_view key, const Variant& value, const Variant& defaultValue);
    void write(std::string_view key, const Variant& value);

private:
    IPropertyBag* m_bag;
};

// Host side: a sink for a control's change reports (connect it with a Connection to the
// IPropertyChangeSink point); `handler` receives each changed key. A failure of the handler goes
// back to the control as the call's result, with the thread's error record.
Ptr<IPropertyChangeSink> makePropertyChangeSink(std::function<void(std::string_view key)> handler);

// Host side: a new instance, load from and save to a bag. Raise the control's failure (or
// "Class doesn't support the expected interface" when it does not persist).
void initControl(IUnknown* control);
void loadControl(IUnknown* control, std::shared_ptr<PropertyBag> bag);
PropertyBag saveControl(IUnknown* control);

}  // namespace com
