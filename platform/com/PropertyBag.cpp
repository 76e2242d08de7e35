// SPDX-License-Identifier: MIT
#include "platform/com/PropertyBag.h"

#include "base/Text.h"
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"
#include "platform/com/TextFormat.h"

namespace com {

// Linear search with case-insensitive keys, so "Color" and "COLOR" name one entry; the first match
// wins.
const Variant* PropertyBag::find(std::string_view key) const {
    for (const auto& [name, value] : m_entries)
        if (kv::equalsIgnoreCase(name, key)) return &value;
    return nullptr;
}

// Returns a copy, so changing it leaves the bag alone.
std::optional<Variant> PropertyBag::get(std::string_view key) const {
    const Variant* value = find(key);
    if (!value) return std::nullopt;
    return *value;
}

// Raises for invalid keys before anything changes. The plain value from value() is stored, not the
// variant as given. An existing key keeps its place and first spelling; new keys go last, so
// entries stay in insertion order.
void PropertyBag::set(std::string_view key, Variant value) {
    if (!isValidKey(key)) kv::raise(kv::ErrInvalidCall, "Invalid property key '" + std::string(key) + "'");
    value = value.value();
    if (auto* existing = const_cast<Variant*>(find(key)))
        *existing = std::move(value);
    else
        m_entries.emplace_back(std::string(key), std::move(value));
}

// Removes the first case-insensitive match; false when there is none.
bool PropertyBag::remove(std::string_view key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (kv::equalsIgnoreCase(it->first, key)) {
            m_entries.erase(it);
            return true;
        }
    return false;
}

// One "key = value" line per entry, in bag order, in the format fromText reads back.
std::string PropertyBag::toText() const {
    std::string text;
    for (const auto& [key, value] : m_entries) text += key + " = " + formatValue(value) + "\n";
    return text;
}

// A section line or a repeated key raises kErrBadFile naming origin and line, for example
// "bag.txt:4: key 'Color' is given twice".
PropertyBag PropertyBag::fromText(std::string_view text, std::string_view origin) {
    PropertyBag bag;
    for (const TextLine& line : readLines(text, origin)) {
        std::string where = std::string(origin) + ":" + std::to_string(line.number);
        if (line.kind == TextLine::Kind::Section) kv::raise(kErrBadFile, where + ": a property bag has no sections");
        if (bag.contains(line.key)) kv::raise(kErrBadFile, where + ": key '" + line.key + "' is given twice");
        bag.m_entries.emplace_back(line.key, parseValue(line.value, where));
    }
    return bag;
}

// Order, key spelling and type must all match, so Int16 1 and Int32 1 differ here although
// sameValue accepts them.
bool operator==(const PropertyBag& a, const PropertyBag& b) {
    if (a.m_entries.size() != b.m_entries.size()) return false;
    for (std::size_t i = 0; i < a.m_entries.size(); ++i) {
        const auto& [ka, va] = a.m_entries[i];
        const auto& [kb, vb] = b.m_entries[i];
        if (ka != kb || va.type() != vb.type() || !sameValue(va, vb)) return false;
    }
    return true;
}

// Null equals only Null, checked first so that Null and Empty differ. Empty counts as both textual
// and numeric: Empty equals "" as text and 0 as a number. If either side is UInt32 both compare as
// UInt32, otherwise as double. Objects compare by identity; other mixes, such as text "1" against
// Int32 1, are unequal.
bool sameValue(const Variant& first, const Variant& second) {
    Variant a = first.value();
    Variant b = second.value();
    auto numeric = [](VarType t) {
        return t == VarType::Empty || t == VarType::Int16 || t == VarType::Int32 || t == VarType::UInt32 ||
               t == VarType::Single || t == VarType::Double || t == VarType::Bool;
    };
    auto textual = [](VarType t) { return t == VarType::Empty || t == VarType::Text; };
    if (a.type() == VarType::Null || b.type() == VarType::Null) return a.type() == b.type();
    if (textual(a.type()) && textual(b.type())) return a.toText() == b.toText();
    if (numeric(a.type()) && numeric(b.type())) {
        if (a.type() == VarType::UInt32 || b.type() == VarType::UInt32) return a.toUInt32() == b.toUInt32();
        return a.toDouble() == b.toDouble();
    }
    if (a.isObject() && b.isObject()) return sameObject(a.raw()->unknown, b.raw()->unknown);
    return false;
}

namespace {

// The interface a control reads and writes its properties through during load and save.
class BagObject final : public SmallObject<IPropertyBag> {
public:
    // Shares ownership of the bag, so the caller can keep its own pointer and read what was
    // written.
    explicit BagObject(std::shared_ptr<PropertyBag> bag) noexcept : SmallObject(kVtbl), m_bag(std::move(bag)) {}

private:
    // A missing key gives kParamNotFound, which Bag::find turns into nullopt; release() hands the
    // found variant's contents to the caller's RawVariant.
    static HResult read(IPropertyBag* self, const char* key, RawVariant* value) {
        if (!key || !value) return kPointer;
        try {
            std::optional<Variant> found = SmallObject::self<BagObject>(self).m_bag->get(key);
            if (!found) return kParamNotFound;
            *value = found->release();
            return kOk;
        } catch (...) {
            return detail::failSlotCall(std::current_exception());
        }
    }

    // set copies the value and raises for bad keys; the exception becomes the returned result.
    static HResult write(IPropertyBag* self, const char* key, const RawVariant* value) {
        if (!key || !value) return kPointer;
        try {
            SmallObject::self<BagObject>(self).m_bag->set(key, *reinterpret_cast<const Variant*>(value));
            return kOk;
        } catch (...) {
            return detail::failSlotCall(std::current_exception());
        }
    }

    static const IPropertyBagVtbl kVtbl;

    std::shared_ptr<PropertyBag> m_bag;
};

const IPropertyBagVtbl BagObject::kVtbl{unknownSlots(), &BagObject::read, &BagObject::write};

class ChangeSink final : public SmallObject<IPropertyChangeSink> {
public:
    explicit ChangeSink(std::function<void(std::string_view)> handler) noexcept
        : SmallObject(kVtbl), m_handler(std::move(handler)) {}

private:
    // A sink made without a handler accepts reports and ignores them.
    static HResult changed(IPropertyChangeSink* self, const char* key) {
        if (!key) return kPointer;
        try {
            const ChangeSink& sink = SmallObject::self<ChangeSink>(self);
            if (sink.m_handler) sink.m_handler(key);
            return kOk;
        } catch (...) {
            return detail::failSlotCall(std::current_exception());
        }
    }

    static const IPropertyChangeSinkVtbl kVtbl;

    std::function<void(std::string_view)> m_handler;
};

const IPropertyChangeSinkVtbl ChangeSink::kVtbl{unknownSlots(), &ChangeSink::changed};

// Nothing raises kErrNoObject, and an object without property-bag persistence throws a
// kNoInterface failure. share adds a reference of its own, so the caller's reference stays
// untouched.
Ptr<IPersistPropertyBag> persistOf(IUnknown* control) {
    if (!control) kv::raise(kErrNoObject, "Object variable not set");
    Ptr<IPersistPropertyBag> persist = Ptr<IUnknown>::share(control).query<IPersistPropertyBag>();
    if (!persist) throw failureFromResult(kNoInterface, nullptr);
    return persist;
}

}  // namespace

Ptr<IPropertyChangeSink> makePropertyChangeSink(std::function<void(std::string_view key)> handler) {
    return makeSmallObject<ChangeSink>(std::move(handler));
}

Ptr<IPropertyBag> bagInterface(std::shared_ptr<PropertyBag> bag) { return makeSmallObject<BagObject>(std::move(bag)); }

// kParamNotFound means absent; any other failure throws.
std::optional<Variant> Bag::find(std::string_view key) const {
    std::string name(key);
    Variant value;
    HResult hr = m_bag->vtbl->read(m_bag, name.c_str(), value.raw());
    if (hr == kParamNotFound) return std::nullopt;
    throwIfFailed(hr);
    return value;
}

// The default is used only when the key is absent, not when the stored value equals it.
Variant Bag::read(std::string_view key, const Variant& defaultValue) const {
    std::optional<Variant> value = find(key);
    return value ? std::move(*value) : defaultValue;
}

// Writes nothing when the value equals the default under sameValue, so a saved bag holds only
// changed properties; Width 100 with default 100 is left out.
void Bag::write(std::string_view key, const Variant& value, const Variant& defaultValue) {
    if (!sameValue(value, defaultValue)) write(key, value);
}

// The key is copied into a string so a NUL-terminated pointer can be passed.
void Bag::write(std::string_view key, const Variant& value) {
    std::string name(key);
    Variant plain = value.value();
    throwIfFailed(m_bag->vtbl->write(m_bag, name.c_str(), plain.raw()));
}

void initControl(IUnknown* control) {
    Ptr<IPersistPropertyBag> persist = persistOf(control);
    throwIfFailed(persist->vtbl->initNew(persist.get()));
}

void loadControl(IUnknown* control, std::shared_ptr<PropertyBag> bag) {
    Ptr<IPersistPropertyBag> persist = persistOf(control);
    Ptr<IPropertyBag> view = bagInterface(std::move(bag));
    // The control reads through a view over the bag the caller shares.
    throwIfFailed(persist->vtbl->load(persist.get(), view.get()));
}

PropertyBag saveControl(IUnknown* control) {
    Ptr<IPersistPropertyBag> persist = persistOf(control);
    auto bag = std::make_shared<PropertyBag>();
    Ptr<IPropertyBag> view = bagInterface(bag);
    throwIfFailed(persist->vtbl->save(persist.get(), view.get()));
    // The view's object and this function share the bag, so what the control wrote is copied out
    // here.
    return *bag;
}

}  // namespace com
