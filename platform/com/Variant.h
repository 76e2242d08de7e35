// SPDX-License-Identifier: MIT
#pragma once
// Text and the variant value of late binding.
//
// Text crossing an interface is a length-prefixed UTF-8 buffer allocated by textAlloc and freed by
// textFree (one allocator for every library in the process); the pointer points at the first
// character and the buffer is also 0-terminated, so a C client can read it as a C string. Its owner
// is whoever the member's contract says: an [in] text stays the caller's, a result or an [out]
// text becomes the caller's, a by-reference text may be freed and replaced by the callee.
//
// Variant is the value of late binding: empty, null, missing (an optional argument left out),
// 16/32-bit integers, unsigned 32-bit (colours), single, double, Boolean, text, an object, an error
// code, or a reference to one of these in the caller's storage. Its layout is plain C (a 16-bit
// type, padding, an 8-byte payload); the Variant class owns what its payload points to (a text is
// freed, an object released) unless it is a reference. Conversions raise kv::Failure: "Type
// mismatch" (13) for a value that is not of the kind, "Overflow" (6) for one out of range.

#include "platform/com/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace com {

struct IUnknown;
struct IDispatch;

char* textAlloc(std::string_view text);
void textFree(char* text) noexcept;
std::size_t textLength(const char* text) noexcept;  // 0 for nullptr
std::string_view textView(const char* text) noexcept;

// Move-only owner of one allocated text.
class Text {
public:
    Text() noexcept = default;
    explicit Text(std::string_view text) : m_data(textAlloc(text)) {}
    ~Text() { textFree(m_data); }
    Text(Text&& other) noexcept : m_data(other.release()) {}
    Text& operator=(Text&& other) noexcept;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Takes ownership of an allocated text.
    static Text adopt(char* text) noexcept;
    std::string_view view() const noexcept { return textView(m_data); }
    std::string str() const { return std::string(view()); }
    const char* get() const noexcept { return m_data; }
    char** out() noexcept;  // frees the current text; for out-parameters
    char* release() noexcept;

private:
    char* m_data = nullptr;
};

enum class VarType : std::uint16_t {
    Empty = 0,
    Null = 1,
    Int16 = 2,
    Int32 = 3,
    Single = 4,
    Double = 5,
    Text = 8,
    Dispatch = 9,
    Error = 10,
    Bool = 11,
    Variant = 12,  // only as a reference: the argument is the caller's variant
    Unknown = 13,
    UInt32 = 19,
    Void = 24,  // only in type descriptions: a member without result
};
inline constexpr std::uint16_t kByRef = 0x4000;

// Boolean in a variant and in interfaces: -1 true, 0 false.
using VariantBool = std::int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;

struct RawVariant {
    std::uint16_t type;
    std::uint16_t reserved[3];
    union {
        std::int16_t i16;
        std::int32_t i32;
        std::uint32_t u32;
        float single;
        double dbl;
        VariantBool boolean;
        char* text;
        IUnknown* unknown;
        IDispatch* dispatch;
        HResult error;
        void* ref;
    };
};
static_assert(sizeof(RawVariant) == 16);

class Variant {
public:
    Variant() noexcept {
        m_raw.type = 0;
        m_raw.dbl = 0;
    }
    Variant(std::int16_t value) noexcept;
    Variant(std::int32_t value) noexcept;
    Variant(std::uint32_t value) noexcept;
    Variant(float value) noexcept;
    Variant(double value) noexcept;
    Variant(bool value) noexcept;
    Variant(std::string_view text);
    Variant(const char* text) : Variant(std::string_view(text)) {}
    Variant(const std::string& text) : Variant(std::string_view(text)) {}
    // An object reference; the variant adds its own reference.
    explicit Variant(IUnknown* object) noexcept;
    explicit Variant(IDispatch* object) noexcept;
    ~Variant() { clear(); }
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;

    static Variant null() noexcept;
    static Variant missing() noexcept;  // an optional argument left out
    static Variant error(HResult code) noexcept;

    // References to the caller's storage, which must outlive the variant; a callee writes through.
    static Variant ref(std::int16_t& target) noexcept;
    static Variant ref(std::int32_t& target) noexcept;
    static Variant ref(std::uint32_t& target) noexcept;
    static Variant ref(float& target) noexcept;
    static Variant ref(double& target) noexcept;
    static Variant refBool(VariantBool& target) noexcept;
    static Variant refText(char*& target) noexcept;  // target owned per Text's rules
    static Variant ref(Variant& target) noexcept;

    // Takes over a raw variant (its payload becomes this object's).
    static Variant adopt(RawVariant raw) noexcept;

    VarType type() const noexcept { return static_cast<VarType>(m_raw.type & ~kByRef); }
    bool isRef() const noexcept { return (m_raw.type & kByRef) != 0; }
    bool isEmpty() const noexcept { return m_raw.type == 0; }
    bool isMissing() const noexcept;
    bool isObject() const noexcept;

    // The value this variant stands for: a copy of the referenced value for a reference.
    Variant value() const;

    // Conversions of the value (through references). Empty converts to 0, "" and false.
    std::int16_t toInt16() const;
    std::int32_t toInt32() const;
    std::uint32_t toUInt32() const;
    float toSingle() const;
    double toDouble() const;
    bool toBool() const;
    std::string toText() const;
    // The object, with a new reference (nullptr for an empty variant or Nothing); raises
    // "Type mismatch" for other values. toDispatch asks the object for IDispatch.
    IUnknown* toUnknownAddRef() const;
    IDispatch* toDispatchAddRef() const;

    // A copy of the value converted to the type (by value, never a reference).
    Variant convertedTo(VarType type) const;

    // Writes a value through a reference (converted to the referenced type); a plain variant is
    // replaced by the value.
    void assign(const Variant& value);

    void clear() noexcept;
    RawVariant* raw() noexcept { return &m_raw; }
    const RawVariant* raw() const noexcept { return &m_raw; }
    RawVariant release() noexcept;

private:
    RawVariant m_raw;
};
static_assert(sizeof(Variant) == sizeof(RawVariant));

// A type's name in the readable forms ("int16", "int32", "uint32", "single", "double", "text",
// "bool", "variant", "object", "unknown", "error", "empty", "null", "void").
std::string_view typeName(VarType type) noexcept;

}  // namespace com
