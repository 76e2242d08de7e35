// SPDX-License-Identifier: MIT
#pragma once
// The binary interfaces and the smart pointer that owns them.
//
// An interface pointer points at a pointer to a table of plain C function pointers; every
// function takes the interface pointer first and returns an HResult (AddRef and Release return the
// new count). The first three slots are QueryInterface, AddRef and Release; a dispatch interface
// adds GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke, so a dual interface's own members
// start at slot 7, in the order its type description lists them. A member's slot takes its
// parameters in order (by value as themselves, by reference as pointers, text as the allocated
// text pointer, a variant as a pointer to it) and, when it has a result, a pointer to the result
// last.

#include "platform/com/Guid.h"
#include "platform/com/Result.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <utility>

namespace com {

using Dispid = std::int32_t;
inline constexpr Dispid kDispidValue = 0;  // the default member
inline constexpr Dispid kDispidUnknown = -1;
inline constexpr Dispid kDispidPropertyPut = -3;  // the named argument of a property put

// Invoke flags.
inline constexpr std::uint16_t kInvokeMethod = 1;
inline constexpr std::uint16_t kInvokeGet = 2;
inline constexpr std::uint16_t kInvokePut = 4;
inline constexpr std::uint16_t kInvokePutRef = 8;

// Arguments of Invoke, in reverse order (the last argument first), as dispatch callers pass them.
struct DispParams {
    RawVariant* args;
    Dispid* namedIds;
    std::uint32_t argCount;
    std::uint32_t namedCount;
};

struct IUnknown;
struct IUnknownVtbl {
    HResult (*queryInterface)(IUnknown* self, const Guid* iid, void** object);
    std::uint32_t (*addRef)(IUnknown* self);
    std::uint32_t (*release)(IUnknown* self);
};
struct IUnknown {
    const IUnknownVtbl* vtbl;
    static constexpr Guid kIid = guid("{00000000-0000-0000-C000-000000000046}");
};

struct IDispatch;
struct IDispatchVtbl {
    IUnknownVtbl unknown;
    HResult (*getTypeInfoCount)(IDispatch* self, std::uint32_t* count);
    HResult (*getTypeInfo)(IDispatch* self, std::uint32_t index, std::uint32_t locale, IUnknown** info);
    HResult (*getIDsOfNames)(IDispatch* self, const Guid* reserved, const char* const* names, std::uint32_t count,
                             std::uint32_t locale, Dispid* ids);
    HResult (*invoke)(IDispatch* self, Dispid member, const Guid* reserved, std::uint32_t locale, std::uint16_t flags,
                      DispParams* params, RawVariant* result, RawExcepInfo* exception, std::uint32_t* argError);
};
struct IDispatch {
    const IDispatchVtbl* vtbl;
    static constexpr Guid kIid = guid("{00020400-0000-0000-C000-000000000046}");
};
inline constexpr int kFirstOwnSlot = 7;

struct IClassFactory;
struct IClassFactoryVtbl {
    IUnknownVtbl unknown;
    HResult (*createInstance)(IClassFactory* self, IUnknown* outer, const Guid* iid, void** object);
    HResult (*lockServer)(IClassFactory* self, std::int32_t lock);
};
struct IClassFactory {
    const IClassFactoryVtbl* vtbl;
    static constexpr Guid kIid = guid("{00000001-0000-0000-C000-000000000046}");
};

struct IConnectionPoint;
struct IConnectionPointContainer;
struct IConnectionPointVtbl {
    IUnknownVtbl unknown;
    HResult (*getConnectionInterface)(IConnectionPoint* self, Guid* iid);
    HResult (*getConnectionPointContainer)(IConnectionPoint* self, IConnectionPointContainer** container);
    // The point keeps a reference to the sink until unadvise; cookies are never 0.
    HResult (*advise)(IConnectionPoint* self, IUnknown* sink, std::uint32_t* cookie);
    HResult (*unadvise)(IConnectionPoint* self, std::uint32_t cookie);
};
struct IConnectionPoint {
    const IConnectionPointVtbl* vtbl;
    static constexpr Guid kIid = guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
};

struct IConnectionPointContainerVtbl {
    IUnknownVtbl unknown;
    HResult (*enumConnectionPoints)(IConnectionPointContainer* self, IUnknown** points);  // not offered
    HResult (*findConnectionPoint)(IConnectionPointContainer* self, const Guid* iid, IConnectionPoint** point);
};
struct IConnectionPointContainer {
    const IConnectionPointContainerVtbl* vtbl;
    static constexpr Guid kIid = guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
};

// A container's sink for a control's change reports: `key` is the property's persistence key
// (a 0-terminated UTF-8 string that stays the caller's).
struct IPropertyChangeSink;
struct IPropertyChangeSinkVtbl {
    IUnknownVtbl unknown;
    HResult (*changed)(IPropertyChangeSink* self, const char* key);
};
struct IPropertyChangeSink {
    const IPropertyChangeSinkVtbl* vtbl;
    static constexpr Guid kIid = guid("{5A3C8E61-2B7D-4F09-9C1E-7D4B2A6F8E31}");
};

// Persistent properties of a control, by case-insensitive key. `read` fills `value` (which the
// caller owns and clears) or returns kParamNotFound for a missing key; `write` copies the value.
struct IPropertyBag;
struct IPropertyBagVtbl {
    IUnknownVtbl unknown;
    HResult (*read)(IPropertyBag* self, const char* key, RawVariant* value);
    HResult (*write)(IPropertyBag* self, const char* key, const RawVariant* value);
};
struct IPropertyBag {
    const IPropertyBagVtbl* vtbl;
    static constexpr Guid kIid = guid("{686E3D6A-C21C-4082-95D5-996398351B1B}");
};

// A control's persistence: initNew for a new instance, load from and save to a bag.
struct IPersistPropertyBag;
struct IPersistPropertyBagVtbl {
    IUnknownVtbl unknown;
    HResult (*initNew)(IPersistPropertyBag* self);
    HResult (*load)(IPersistPropertyBag* self, IPropertyBag* bag);
    HResult (*save)(IPersistPropertyBag* self, IPropertyBag* bag);
};
struct IPersistPropertyBag {
    const IPersistPropertyBagVtbl* vtbl;
    static constexpr Guid kIid = guid("{A27B07D6-0E24-4E20-802D-0ADB4330FAF0}");
};

// The slot table of any interface, for calls through a slot number.
inline void* const* slotsOf(const void* interfacePointer) noexcept {
    return *static_cast<void* const* const*>(interfacePointer);
}

// Owns one reference to an interface. Nobody calls release by hand: the pointer does.
template <class T>
class Ptr {
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    ~Ptr() { reset(); }
    Ptr(const Ptr& other) noexcept : m_p(other.m_p) { addRef(); }
    Ptr(Ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference the caller owns (an out-parameter, a new object).
    static Ptr adopt(T* p) noexcept {
        Ptr result;
        result.m_p = p;
        return result;
    }
    // Adds a reference of its own.
    static Ptr share(T* p) noexcept {
        Ptr result;
        result.m_p = p;
        result.addRef();
        return result;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    IUnknown* unknown() const noexcept { return reinterpret_cast<IUnknown*>(m_p); }

    // For out-parameters: drops the current reference and gives the address to fill.
    T** put() noexcept {
        reset();
        return &m_p;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }
    // Hands the reference to the caller (for a server returning an out-parameter).
    T* detach() noexcept { return std::exchange(m_p, nullptr); }
    void reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr))
            reinterpret_cast<IUnknown*>(p)->vtbl->release(reinterpret_cast<IUnknown*>(p));
    }

    // Another interface of the same object, or an empty pointer when it has none.
    template <class U>
    Ptr<U> query() const noexcept {
        return query<U>(U::kIid);
    }
    template <class U = IUnknown>
    Ptr<U> query(const Guid& iid) const noexcept {
        Ptr<U> result;
        if (m_p && unknown()->vtbl->queryInterface(unknown(), &iid, result.putVoid()) < 0) result.reset();
        return result;
    }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.m_p == b.m_p; }

private:
    void addRef() noexcept {
        if (m_p) reinterpret_cast<IUnknown*>(m_p)->vtbl->addRef(reinterpret_cast<IUnknown*>(m_p));
    }
    T* m_p = nullptr;
};

// Whether two pointers belong to the same object (compared through their IUnknown).
bool sameObject(IUnknown* a, IUnknown* b) noexcept;

}  // namespace com
