// SPDX-License-Identifier: MIT
#include "platform/com/Variant.h"

#include "platform/com/Interfaces.h"
#include "base/Convert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace com {

// A text is stored behind a 32-bit length and ends with a 0 byte.
char* textAlloc(std::string_view text) {
    // The size check keeps the length within the 32-bit prefix. The block is four length bytes,
    // then the characters, then a 0 byte; the caller gets a pointer past the prefix. For example,
    // "ab" becomes a 7-byte block holding the length 2, 'a', 'b' and 0, and the pointer points at
    // 'a'.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 8) throw std::bad_alloc();
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + text.size() + 1));
    if (!block) throw std::bad_alloc();
    auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(block, &length, sizeof length);
    if (!text.empty()) std::memcpy(block + sizeof length, text.data(), text.size());
    block[sizeof length + text.size()] = '\0';
    return block + sizeof length;
}

void textFree(char* text) noexcept {
    // Steps back over the length prefix to reach the start of the malloc'd block, so it accepts
    // only pointers returned by textAlloc or nullptr.
    if (text) std::free(text - sizeof(std::uint32_t));
}

std::size_t textLength(const char* text) noexcept {
    if (!text) return 0;
    std::uint32_t length;
    // The length is read with memcpy rather than through a cast, so no alignment is assumed.
    // Because the prefix is used instead of the 0 byte, embedded 0 characters stay part of the
    // text.
    std::memcpy(&length, text - sizeof length, sizeof length);
    return length;
}

std::string_view textView(const char* text) noexcept {
    return text ? std::string_view(text, textLength(text)) : std::string_view();
}

Text& Text::operator=(Text&& other) noexcept {
    // The self-check keeps self-move from freeing the data it is about to take back.
    if (this != &other) {
        textFree(m_data);
        m_data = other.release();
    }
    return *this;
}

Text Text::adopt(char* text) noexcept {
    Text result;
    // No copy is made, so the pointer must come from textAlloc; the destructor will free it with
    // textFree.
    result.m_data = text;
    return result;
}

char** Text::out() noexcept {
    // The old text is freed first, so a callee can store a fresh allocation in the returned slot
    // and this Text then owns it.
    textFree(m_data);
    m_data = nullptr;
    return &m_data;
}

char* Text::release() noexcept {
    char* data = m_data;
    m_data = nullptr;
    return data;
}

namespace {

RawVariant make(VarType type) noexcept {
    // Value-initialising zeroes the reserved words and the whole payload, so every fresh variant
    // has defined bytes.
    RawVariant raw{};
    raw.type = static_cast<std::uint16_t>(type);
    return raw;
}

[[noreturn]] void mismatch() { kv::raise(kv::ErrTypeMismatch); }
[[noreturn]] void invalidNull() { kv::raise(kErrInvalidNull, "Invalid use of Null"); }

void addRef(IUnknown* object) noexcept {
    if (object) object->vtbl->addRef(object);
}
void releaseObject(IUnknown* object) noexcept {
    if (object) object->vtbl->release(object);
}

// The value of an object is its default member.
Variant defaultValue(IDispatch* object) {
    if (!object) kv::raise(kErrNoObject, "Object variable not set");
    DispParams none{nullptr, nullptr, 0, 0};
    Variant result;
    ExcepInfo info;
    // Asks for the default member with no arguments, either as a property get or as a method. A
    // failing HResult becomes a failure that carries the object's exception information.
    HResult hr = object->vtbl->invoke(object, kDispidValue, &kNullGuid, 0, kInvokeGet | kInvokeMethod, &none,
                                      result.raw(), info.raw(), nullptr);
    if (failed(hr)) throw failureFromResult(hr, info.raw());
    // An object result is refused, so a default value never leads on to another object's default.
    if (result.isObject()) mismatch();
    return result;
}

// A double as a 32-bit pattern: the signed range and the unsigned range both fit.
std::uint32_t toPattern(double value) {
    // Rounds half to even first. For example, 2.5 becomes 2 and -1.5 becomes -2. A NaN fails both
    // comparisons and raises Overflow.
    double rounded = kv::roundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 4294967295.0)) kv::raise(kv::ErrOverflow);
    // Negative values go through int32 so that they keep their two's-complement pattern: -1.0
    // gives 0xFFFFFFFF, the same as 4294967295.0.
    if (rounded < 0) return static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

Variant::Variant(std::int16_t value) noexcept : m_raw(make(VarType::Int16)) { m_raw.i16 = value; }
Variant::Variant(std::int32_t value) noexcept : m_raw(make(VarType::Int32)) { m_raw.i32 = value; }
Variant::Variant(std::uint32_t value) noexcept : m_raw(make(VarType::UInt32)) { m_raw.u32 = value; }
Variant::Variant(float value) noexcept : m_raw(make(VarType::Single)) { m_raw.single = value; }
Variant::Variant(double value) noexcept : m_raw(make(VarType::Double)) { m_raw.dbl = value; }
Variant::Variant(bool value) noexcept : m_raw(make(VarType::Bool)) {
    m_raw.boolean = value ? kVariantTrue : kVariantFalse;
}
Variant::Variant(std::string_view text) : m_raw(make(VarType::Text)) { m_raw.text = textAlloc(text); }
Variant::Variant(IUnknown* object) noexcept : m_raw(make(VarType::Unknown)) {
    m_raw.unknown = object;
    addRef(object);
}
Variant::Variant(IDispatch* object) noexcept : m_raw(make(VarType::Dispatch)) {
    m_raw.dispatch = object;
    addRef(reinterpret_cast<IUnknown*>(object));
}

Variant::Variant(const Variant& other) : m_raw(other.m_raw) {
    // The raw bits are already copied. A reference only shares the caller's storage and owns
    // nothing, so it needs no further work.
    if (isRef()) return;
    // An owned text gets its own allocation and an object gets its own reference, so each copy can
    // be freed independently.
    if (type() == VarType::Text)
        m_raw.text = textAlloc(textView(other.m_raw.text));
    else if (isObject())
        addRef(m_raw.unknown);
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // Copying first and then moving means a throwing textAlloc leaves *this unchanged.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// release leaves `other` Empty, so its destructor frees nothing that this variant now owns.
Variant::Variant(Variant&& other) noexcept : m_raw(other.release()) {}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        clear();
        m_raw = other.release();
    }
    return *this;
}

Variant Variant::null() noexcept { return adopt(make(VarType::Null)); }

Variant Variant::missing() noexcept { return error(kParamNotFound); }

Variant Variant::error(HResult code) noexcept {
    RawVariant raw = make(VarType::Error);
    raw.error = code;
    return adopt(raw);
}

namespace {
Variant makeRef(VarType type, void* target) noexcept {
    RawVariant raw = make(type);
    // The by-reference bit is set on top of the base type, and the payload is only the caller's
    // address.
    raw.type |= kByRef;
    raw.ref = target;
    return Variant::adopt(raw);
}
}  // namespace

Variant Variant::ref(std::int16_t& target) noexcept { return makeRef(VarType::Int16, &target); }
Variant Variant::ref(std::int32_t& target) noexcept { return makeRef(VarType::Int32, &target); }
Variant Variant::ref(std::uint32_t& target) noexcept { return makeRef(VarType::UInt32, &target); }
Variant Variant::ref(float& target) noexcept { return makeRef(VarType::Single, &target); }
Variant Variant::ref(double& target) noexcept { return makeRef(VarType::Double, &target); }
Variant Variant::refBool(VariantBool& target) noexcept { return makeRef(VarType::Bool, &target); }
Variant Variant::refText(char*& target) noexcept { return makeRef(VarType::Text, &target); }
// This points at the target's RawVariant. Variant has the same size and layout, so value() and
// assign can treat the address as a Variant.
Variant Variant::ref(Variant& target) noexcept { return makeRef(VarType::Variant, target.raw()); }

Variant Variant::adopt(RawVariant raw) noexcept {
    Variant result;
    // Nothing is added to a reference count or copied: the payload's ownership passes to the
    // result as it stands.
    result.m_raw = raw;
    return result;
}

bool Variant::isMissing() const noexcept {
    // This compares the whole type word, so a by-reference error never counts as missing.
    return m_raw.type == static_cast<std::uint16_t>(VarType::Error) && m_raw.error == kParamNotFound;
}

bool Variant::isObject() const noexcept { return type() == VarType::Unknown || type() == VarType::Dispatch; }

RawVariant Variant::release() noexcept {
    RawVariant raw = m_raw;
    m_raw = make(VarType::Empty);
    return raw;
}

void Variant::clear() noexcept {
    // A reference owns nothing, so only a plain text or object payload is freed.
    if (!isRef()) {
        if (type() == VarType::Text)
            textFree(m_raw.text);
        else if (isObject())
            releaseObject(m_raw.unknown);
    }
    m_raw = make(VarType::Empty);
}

Variant Variant::value() const {
    if (!isRef()) return *this;
    switch (type()) {
        case VarType::Int16:
            // Each case builds an owning copy through the constructors: a referenced text is
            // copied and a referenced object gets a new reference.
            return Variant(*static_cast<std::int16_t*>(m_raw.ref));
        case VarType::Int32:
            return Variant(*static_cast<std::int32_t*>(m_raw.ref));
        case VarType::UInt32:
            return Variant(*static_cast<std::uint32_t*>(m_raw.ref));
        case VarType::Single:
            return Variant(*static_cast<float*>(m_raw.ref));
        case VarType::Double:
            return Variant(*static_cast<double*>(m_raw.ref));
        case VarType::Bool:
            return Variant(*static_cast<VariantBool*>(m_raw.ref) != 0);
        case VarType::Text:
            return Variant(textView(*static_cast<char**>(m_raw.ref)));
        case VarType::Variant:
            // Recurses, so a reference to a variant that itself holds a reference resolves to the
            // final value.
            return reinterpret_cast<const Variant*>(m_raw.ref)->value();
        case VarType::Unknown:
            return Variant(*static_cast<IUnknown**>(m_raw.ref));
        case VarType::Dispatch:
            return Variant(*static_cast<IDispatch**>(m_raw.ref));
        default:
            // Referenced Empty, Null, Error and unknown type codes raise Type mismatch.
            mismatch();
    }
}

double Variant::toDouble() const {
    // References are followed first, so the switch below sees only plain values.
    if (isRef()) return value().toDouble();
    switch (type()) {
        case VarType::Empty:
            return 0;
        case VarType::Null:
            // invalidNull never returns, so this case does not fall into the next one.
            invalidNull();
        case VarType::Int16:
            return m_raw.i16;
        case VarType::Int32:
            return m_raw.i32;
        case VarType::UInt32:
            return m_raw.u32;
        case VarType::Single:
            return m_raw.single;
        case VarType::Double:
            return m_raw.dbl;
        case VarType::Bool:
            // A true Boolean converts to -1, matching kVariantTrue.
            return m_raw.boolean != 0 ? -1 : 0;
        case VarType::Text:
            return kv::toDouble(textView(m_raw.text));
        case VarType::Dispatch:
            // An object converts through its default member. A plain IUnknown value reaches the
            // default case and raises Type mismatch.
            return defaultValue(m_raw.dispatch).toDouble();
        default:
            mismatch();
    }
}

std::int32_t Variant::toInt32() const {
    if (isRef()) return value().toInt32();
    switch (type()) {
        case VarType::Int16:
            return m_raw.i16;
        case VarType::Int32:
            return m_raw.i32;
        case VarType::UInt32:
            // Only the bit pattern is reinterpreted, with no range check: 0xFFFFFFFF becomes -1.
            return static_cast<std::int32_t>(m_raw.u32);  // colours keep their bit pattern
        case VarType::Text:
            // Text is parsed straight to an integer instead of passing through double.
            return kv::toInt32(textView(m_raw.text));
        default:
            return kv::toInt32(toDouble());
    }
}

std::int16_t Variant::toInt16() const {
    if (isRef()) return value().toInt16();
    if (type() == VarType::Text) return kv::toInt16(textView(m_raw.text));
    return kv::toInt16(toDouble());
}

std::uint32_t Variant::toUInt32() const {
    if (isRef()) return value().toUInt32();
    switch (type()) {
        case VarType::Int16:
            // Sign extension gives -1 the pattern 0xFFFFFFFF.
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(m_raw.i16));
        case VarType::Int32:
            return static_cast<std::uint32_t>(m_raw.i32);
        case VarType::UInt32:
            return m_raw.u32;
        default:
            // For example, text "4294967295" goes through double to 0xFFFFFFFF, and -1.5 rounds to
            // -2 and gives 0xFFFFFFFE.
            return toPattern(toDouble());
    }
}

float Variant::toSingle() const {
    double value = toDouble();
    // Only finite values beyond the float range raise Overflow; infinities and NaN are converted
    // as they are.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) kv::raise(kv::ErrOverflow);
    return static_cast<float>(value);
}

bool Variant::toBool() const {
    if (isRef()) return value().toBool();
    if (type() == VarType::Text) {
        std::string_view text = textView(m_raw.text);
        std::string lower;
        // Only ASCII letters are folded, so "TRUE", "True" and "true" all match. Any other text
        // falls through to a numeric parse.
        for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "true") return true;
        if (lower == "false") return false;
    }
    return toDouble() != 0;
}

std::string Variant::toText() const {
    if (isRef()) return value().toText();
    switch (type()) {
        case VarType::Empty:
            return {};
        case VarType::Null:
            invalidNull();
        case VarType::Int16:
            return std::to_string(m_raw.i16);
        case VarType::Int32:
            return std::to_string(m_raw.i32);
        case VarType::UInt32:
            return std::to_string(m_raw.u32);
        case VarType::Single:
            return kv::numberText(m_raw.single);
        case VarType::Double:
            return kv::numberText(m_raw.dbl);
        case VarType::Bool:
            // A Boolean's text is "True" or "False", capitalised, unlike the lower-case words that
            // toBool accepts.
            return m_raw.boolean != 0 ? "True" : "False";
        case VarType::Text:
            return std::string(textView(m_raw.text));
        case VarType::Dispatch:
            return defaultValue(m_raw.dispatch).toText();
        default:
            mismatch();
    }
}

IUnknown* Variant::toUnknownAddRef() const {
    if (isRef()) return value().toUnknownAddRef();
    // Empty stands for Nothing and gives nullptr without raising.
    if (type() == VarType::Empty) return nullptr;
    if (!isObject()) mismatch();
    // The IUnknown and IDispatch pointers share the union slot, so one path serves both object
    // kinds.
    addRef(m_raw.unknown);
    return m_raw.unknown;
}

IDispatch* Variant::toDispatchAddRef() const {
    // Adopting the extra reference means it is released on every path, including when the query
    // fails.
    Ptr<IUnknown> object = Ptr<IUnknown>::adopt(toUnknownAddRef());
    if (!object) return nullptr;
    Ptr<IDispatch> dispatch = object.query<IDispatch>();
    if (!dispatch) mismatch();
    // detach hands the queried reference to the caller, who must release it.
    return dispatch.detach();
}

Variant Variant::convertedTo(VarType target) const {
    switch (target) {
        case VarType::Empty:
            return Variant();
        case VarType::Int16:
            return Variant(toInt16());
        case VarType::Int32:
            return Variant(toInt32());
        case VarType::UInt32:
            return Variant(toUInt32());
        case VarType::Single:
            return Variant(toSingle());
        case VarType::Double:
            return Variant(toDouble());
        case VarType::Bool:
            return Variant(toBool());
        case VarType::Text:
            return Variant(toText());
        case VarType::Variant:
            return value();
        case VarType::Unknown:
            return adopt([&] {
                RawVariant raw = make(VarType::Unknown);
                // The result adopts the raw variant, so the reference taken here is the only one
                // added and is owned by the new variant.
                raw.unknown = toUnknownAddRef();
                return raw;
            }());
        case VarType::Dispatch:
            return adopt([&] {
                RawVariant raw = make(VarType::Dispatch);
                raw.dispatch = toDispatchAddRef();
                return raw;
            }());
        case VarType::Null:
            // Null and Error are not conversion targets; they succeed only when the dereferenced
            // value is already of that kind.
            if (value().type() == VarType::Null) return null();
            mismatch();
        case VarType::Error:
            if (value().type() == VarType::Error) return value();
            mismatch();
        default:
            mismatch();
    }
}

void Variant::assign(const Variant& source) {
    if (!isRef()) {
        *this = source.value();
        return;
    }
    switch (type()) {
        case VarType::Int16:
            *static_cast<std::int16_t*>(m_raw.ref) = source.toInt16();
            break;
        case VarType::Int32:
            *static_cast<std::int32_t*>(m_raw.ref) = source.toInt32();
            break;
        case VarType::UInt32:
            *static_cast<std::uint32_t*>(m_raw.ref) = source.toUInt32();
            break;
        case VarType::Single:
            *static_cast<float*>(m_raw.ref) = source.toSingle();
            break;
        case VarType::Double:
            *static_cast<double*>(m_raw.ref) = source.toDouble();
            break;
        case VarType::Bool:
            *static_cast<VariantBool*>(m_raw.ref) = source.toBool() ? kVariantTrue : kVariantFalse;
            break;
        case VarType::Text: {
            // The new text is converted and allocated before the old one is freed. A failure then
            // leaves the caller's text intact, and a source that reads the same slot is copied
            // before that slot is freed.
            char* fresh = textAlloc(source.toText());
            char** slot = static_cast<char**>(m_raw.ref);
            textFree(*slot);
            *slot = fresh;
            break;
        }
        case VarType::Variant:
            *reinterpret_cast<Variant*>(m_raw.ref) = source.value();
            break;
        case VarType::Unknown:
        case VarType::Dispatch: {
            // The new reference is taken before the old one is released, so assigning an object to
            // itself never drops its count to zero.
            IUnknown* fresh = type() == VarType::Unknown ? source.toUnknownAddRef()
                                                         : reinterpret_cast<IUnknown*>(source.toDispatchAddRef());
            auto** slot = static_cast<IUnknown**>(m_raw.ref);
            releaseObject(*slot);
            *slot = fresh;
            break;
        }
        default:
            mismatch();
    }
}

std::string_view typeName(VarType type) noexcept {
    switch (type) {
        case VarType::Empty:
            return "empty";
        case VarType::Null:
            return "null";
        case VarType::Int16:
            return "int16";
        case VarType::Int32:
            return "int32";
        case VarType::UInt32:
            return "uint32";
        case VarType::Single:
            return "single";
        case VarType::Double:
            return "double";
        case VarType::Text:
            return "text";
        case VarType::Dispatch:
            return "object";
        case VarType::Error:
            return "error";
        case VarType::Bool:
            return "bool";
        case VarType::Variant:
            return "variant";
        case VarType::Unknown:
            return "unknown";
        case VarType::Void:
            return "void";
    }
    // Reached for a raw type code that matches none of the enumerators, for example one taken from
    // a foreign variant.
    return "invalid";
}

bool sameObject(IUnknown* a, IUnknown* b) noexcept {
    // Two null pointers count as the same; a null and a non-null pointer do not.
    if (!a || !b) return a == b;
    // Each pointer is queried for IUnknown, because COM identity compares the IUnknown pointers of
    // two interfaces, not the interface pointers themselves.
    Ptr<IUnknown> ua = Ptr<IUnknown>::share(a).query<IUnknown>();
    Ptr<IUnknown> ub = Ptr<IUnknown>::share(b).query<IUnknown>();
    return ua.get() == ub.get();
}

}  // namespace com
