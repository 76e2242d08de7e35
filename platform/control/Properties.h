// SPDX-License-Identifier: MIT
#pragma once
// A control class's properties as one table. Each row names a property's member id, name, slots,
// getter, setter and flags in the class's dispatch interface and, when it is stored, its key and
// default in the property bag. The type description, loading and saving (and, where the class
// asks for it, a new instance's values) are made from the table:
//
//     property<&Box::getCaption, &Box::letCaption>(-518, "Caption", {9, 10})
//         .flags(com::MemberUiDefault)
//         .stored(kDefaultCaption)
//
// A stored value goes through the setter (reporting the change) unless the row says how it is
// applied without a report; it is saved from the getter unless the row says what is saved.
// A procedure that loads or saves through the table needs no statement markers of its own: a
// failure's statement number is the row's place in the table.
//
// Adding a property to a class: declare and define its getter and setter (and a member with its
// default, when the class keeps the value itself), then add a row with the next free slots.
//
// Each library's description is also kept as a contract beside its tests
// (lumetra/tests/Lumetra.describe.txt, progressbar/tests/expected_describe.txt), so that no row
// changes a compiled client's view by accident: a new row goes there as well.

#include "platform/com/PropertyBag.h"
#include "platform/com/Server.h"
#include "platform/control/Describe.h"

#include "base/Failure.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace control {

// Where a property's members sit in the dual interface's slot table; the first slot of a class's
// own is 7. Compiled clients call through these numbers, so a property keeps its slots for good
// and a new one takes the next free ones. A read-only property has no put slot (0).
struct Slots {
    int get = 0;
    int put = 0;
};

// How one key is kept in the property bag. The default is what a missing key reads as and what
// is not written.
template <class T>
struct Stored {
    std::string key;  // empty: not stored
    com::Variant byDefault;
    // Puts a loaded value straight onto the control, reporting nothing; without it the value
    // goes through the property's setter.
    void (*apply)(T& control, const com::Variant& value) = nullptr;
    // The value saved; without it the property's getter.
    com::Variant (*saved)(const T& control) = nullptr;
    // A missing key leaves the value as it is instead of reading as the default.
    bool onlyWhenPresent = false;
};

// A stored key that belongs to no single property (one key holding several properties' values).
template <class T>
Stored<T> key(std::string name, com::Variant byDefault, void (*apply)(T&, const com::Variant&),
              com::Variant (*saved)(const T&)) {
    Stored<T> stored;
    stored.key = std::move(name);
    stored.byDefault = std::move(byDefault);
    stored.apply = apply;
    stored.saved = saved;
    return stored;
}

namespace detail {

template <class F>
struct MemberOf;
template <class C, class R, class... P>
struct MemberOf<R (C::*)(P...)> {
    using Class = C;
    using Arg = std::tuple_element_t<0, std::tuple<std::decay_t<P>..., void>>;
};
template <class C, class R, class... P>
struct MemberOf<R (C::*)(P...) const> : MemberOf<R (C::*)(P...)> {};

template <class V>
V valueAs(const com::Variant& value) {
    if constexpr (std::is_same_v<V, com::Variant>)
        return value.value();
    else if constexpr (std::is_same_v<V, bool>)
        return value.toBool();
    else if constexpr (std::is_same_v<V, std::string>)
        return value.toText();
    else if constexpr (std::is_same_v<V, std::int16_t>)
        return value.toInt16();
    else if constexpr (std::is_same_v<V, std::int32_t>)
        return value.toInt32();
    else if constexpr (std::is_same_v<V, std::uint32_t>)
        return value.toUInt32();
    else if constexpr (std::is_same_v<V, float>)
        return value.toSingle();
    else if constexpr (std::is_enum_v<V>)
        return static_cast<V>(value.toInt32());
    else
        static_assert(std::is_void_v<V>, "a property type the bag does not hold");
}

template <class V>
com::Variant variantOf(const V& value) {
    if constexpr (std::is_enum_v<V>)
        return com::Variant(static_cast<std::int32_t>(value));
    else
        return com::Variant(value);
}

}  // namespace detail

// One row: a property with getter Get and, unless it is read-only, setter Let (members of one class).
template <auto Get, auto Let = nullptr>
struct Property {
    using Class = typename detail::MemberOf<decltype(Get)>::Class;

    com::Dispid id = 0;
    std::string name;
    Slots slots;
    std::uint32_t memberFlags = 0;
    std::string typeName;  // the enumeration the value is, for the description
    Stored<Class> storage;

    static constexpr auto getter = Get;
    static constexpr auto setter = Let;
    static constexpr bool kReadOnly = std::is_null_pointer_v<decltype(Let)>;

    Property flags(std::uint32_t value) && {
        memberFlags = value;
        return std::move(*this);
    }
    Property named(std::string enumeration) && {
        typeName = std::move(enumeration);
        return std::move(*this);
    }
    // Stored under the property's own name.
    Property stored(com::Variant byDefault, void (*apply)(Class&, const com::Variant&) = nullptr) && {
        storage.key = name;
        storage.byDefault = std::move(byDefault);
        storage.apply = apply;
        return std::move(*this);
    }
    Property savedAs(com::Variant (*saved)(const Class&)) && {
        storage.saved = saved;
        return std::move(*this);
    }
    Property onlyWhenPresent() && {
        storage.onlyWhenPresent = true;
        return std::move(*this);
    }

    static void set(Class& control, const com::Variant& value) {
        if constexpr (kReadOnly)
            kv::raise(kv::ErrInternal, "Stored read-only property without a way to apply it");
        else
            (control.*Let)(detail::valueAs<typename detail::MemberOf<decltype(Let)>::Arg>(value));
    }
    static com::Variant get(const Class& control) { return detail::variantOf((control.*Get)()); }
};

template <auto Get, auto Let = nullptr>
Property<Get, Let> property(com::Dispid id, std::string name, Slots slots) {
    Property<Get, Let> row;
    row.id = id;
    row.name = std::move(name);
    row.slots = slots;
    return row;
}

namespace detail {

template <class Row>
struct IsProperty : std::false_type {};
template <auto Get, auto Let>
struct IsProperty<Property<Get, Let>> : std::true_type {};

template <class T, class Row>
const Stored<T>& storageOf(const Row& row) {
    if constexpr (IsProperty<Row>::value)
        return row.storage;
    else
        return row;
}

template <class T, class Row>
void apply(T& control, const Row& row, const com::Variant& value) {
    const Stored<T>& how = storageOf<T>(row);
    if (how.apply)
        how.apply(control, value);
    else if constexpr (IsProperty<Row>::value)
        Row::set(control, value);
}

template <class T, class Row>
com::Variant savedValue(const T& control, const Row& row) {
    const Stored<T>& how = storageOf<T>(row);
    if (how.saved) return how.saved(control);
    if constexpr (IsProperty<Row>::value)
        return Row::get(control);
    else
        return how.byDefault;
}

template <class Table, class Fn>
void forEachRow(const Table& table, Fn fn) {
    std::apply([&](const auto&... row) { (fn(row), ...); }, table);
}

[[noreturn]] inline void badSlots(const std::string& interfaceName, const std::string& problem) {
    kv::raise(kv::ErrInternal, "Interface " + interfaceName + ": " + problem);
}

}  // namespace detail

// The class's default (dual) interface, made of the table's properties: each get and put at its
// slot.
template <class Table>
com::Interface propertyInterface(const std::string& interfaceName, const com::Guid& iid, const Table& table) {
    com::Interface interface(interfaceName, iid, describe::kDefaultInterface);
    std::vector<std::pair<int, std::function<void()>>> members;
    detail::forEachRow(table, [&](const auto& row) {
        using Row = std::decay_t<decltype(row)>;
        if constexpr (detail::IsProperty<Row>::value) {
            members.emplace_back(row.slots.get, [&interface, &row] {
                interface.get<Row::getter>(row.id, row.name, {}, row.memberFlags);
                if (!row.typeName.empty()) interface.resultNamed(row.typeName);
            });
            if constexpr (!Row::kReadOnly) {
                members.emplace_back(row.slots.put, [&interface, &row] {
                    com::Param value("New_" + row.name);
                    if (!row.typeName.empty()) value.named(row.typeName);
                    interface.put<Row::setter>(row.id, row.name, {value}, row.memberFlags);
                });
            }
        }
    });
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < members.size(); ++i) {
        const int expected = 7 + static_cast<int>(i);
        if (members[i].first != expected)
            detail::badSlots(interfaceName, "slot " + std::to_string(expected) + " is " +
                                                (members[i].first < expected ? "taken twice" : "missing"));
    }
    for (auto& member : members) member.second();
    return interface;
}

// Loads every stored key of the table onto the control, in table order.
template <class T, class Table>
void loadStored(T& control, const com::Bag& bag, const Table& table) {
    // Numbers the row being loaded in a failure's trail.
    kv::detail::Frame frame{0};
    int row = 0;
    detail::forEachRow(table, [&](const auto& r) {
        ++row;
        const Stored<T>& how = detail::storageOf<T>(r);
        if (how.key.empty()) return;
        frame.at(row);
        if (how.onlyWhenPresent) {
            if (auto found = bag.find(how.key)) detail::apply(control, r, *found);
        } else {
            detail::apply(control, r, bag.read(how.key, how.byDefault));
        }
    });
}

// Saves every stored key of the table, in table order; a value equal to its default is not written.
template <class T, class Table>
void saveStored(const T& control, com::Bag& bag, const Table& table) {
    kv::detail::Frame frame{0};
    int row = 0;
    detail::forEachRow(table, [&](const auto& r) {
        ++row;
        const Stored<T>& how = detail::storageOf<T>(r);
        if (how.key.empty()) return;
        frame.at(row);
        bag.write(how.key, detail::savedValue(control, r), how.byDefault);
    });
}

// Gives a new instance every stored key's default, as if loaded from an empty bag.
template <class T, class Table>
void initStored(T& control, const Table& table) {
    detail::forEachRow(table, [&](const auto& r) {
        const Stored<T>& how = detail::storageOf<T>(r);
        if (!how.key.empty() && !how.onlyWhenPresent) detail::apply(control, r, how.byDefault);
    });
}

// A stored key's value in the bag, or its default from the table.
template <class T, class Table>
com::Variant readStored(const com::Bag& bag, const Table& table, std::string_view key) {
    std::optional<com::Variant> value;
    detail::forEachRow(table, [&](const auto& r) {
        const Stored<T>& how = detail::storageOf<T>(r);
        if (!value && how.key == key) value = bag.read(how.key, how.byDefault);
    });
    if (!value) kv::raise(kv::ErrInternal, "No stored key " + std::string(key));
    return *value;
}

}  // namespace control
