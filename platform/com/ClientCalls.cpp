// SPDX-License-Identifier: MIT
#include "platform/com/Activation.h"

#include <utility>

namespace com {

// Asks for a single name with locale 0. A failure carries no server exception information.
Dispid Dispatch::idOf(std::string_view name) const {
    if (!m_object) kv::raise(kErrNoObject, "Object variable not set");
    std::string text(name);
    const char* names[] = {text.c_str()};
    Dispid id = kDispidUnknown;
    HResult result = m_object->vtbl->getIDsOfNames(m_object.get(), &kNullGuid, names, 1, 0, &id);
    if (failed(result)) throw failureFromResult(result, nullptr);
    return id;
}

Variant Dispatch::invoke(Dispid id, std::uint16_t flags, std::vector<Variant>& args) const {
    if (!m_object) kv::raise(kErrNoObject, "Object variable not set");
    std::vector<RawVariant> reversed(args.size());
    // IDispatch takes arguments last-first, so {3, 7} is passed as {7, 3}.
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = *args[i].raw();
    // A put names its single value as the property-put argument through one named dispid.
    Dispid putId = kDispidPropertyPut;
    bool isPut = (flags & (kInvokePut | kInvokePutRef)) != 0;
    DispParams params{reversed.data(), isPut ? &putId : nullptr, static_cast<std::uint32_t>(reversed.size()),
                      isPut ? 1u : 0u};
    Variant result;
    ExcepInfo exception;
    std::uint32_t argError = 0;
    HResult hr = m_object->vtbl->invoke(m_object.get(), id, &kNullGuid, 0, flags, &params,
                                        isPut ? nullptr : result.raw(), exception.raw(), &argError);
    if (failed(hr)) throw failureFromResult(hr, exception.raw());
    return result;
}

Variant Dispatch::get(std::string_view name, std::vector<Variant> args) const {
    return invoke(idOf(name), kInvokeGet, args);
}

void Dispatch::put(std::string_view name, Variant value) const {
    std::vector<Variant> args;
    args.push_back(std::move(value));
    invoke(idOf(name), kInvokePut, args);
}

void Dispatch::putRef(std::string_view name, Variant value) const {
    std::vector<Variant> args;
    args.push_back(std::move(value));
    invoke(idOf(name), kInvokePutRef, args);
}

Variant Dispatch::call(std::string_view name, std::vector<Variant> args) const {
    // Method and Get together let a name that is a property getter be called like a method.
    return invoke(idOf(name), kInvokeMethod | kInvokeGet, args);
}

Connection::Connection(IUnknown* source, const Guid& iid, IUnknown* sink) {
    if (!source || !sink) kv::raise(kErrNoObject, "Object variable not set");
    Ptr<IConnectionPointContainer> container = Ptr<IUnknown>::share(source).query<IConnectionPointContainer>();
    if (!container) kv::raise(kv::ErrInvalidCall, "The object raises no events");
    Ptr<IConnectionPoint> point;
    // Members are set only after advise succeeds, so a raise leaves nothing to unadvise.
    if (failed(container->vtbl->findConnectionPoint(container.get(), &iid, point.put())) || !point)
        kv::raise(kv::ErrInvalidCall, "The object has no events of interface " + toString(iid));
    std::uint32_t cookie = 0;
    HResult result = point->vtbl->advise(point.get(), sink, &cookie);
    if (failed(result))
        kv::raise(kv::ErrInvalidCall, "The object refused the event sink (" + describeResult(result) + ")");
    m_point = std::move(point);
    m_cookie = cookie;
}

Connection::~Connection() { disconnect(); }

Connection::Connection(Connection&& other) noexcept
    : m_point(std::move(other.m_point)), m_cookie(std::exchange(other.m_cookie, 0)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Drops the current connection before taking the other's.
        disconnect();
        m_point = std::move(other.m_point);
        m_cookie = std::exchange(other.m_cookie, 0);
    }
    return *this;
}

void Connection::disconnect() noexcept {
    // Cookie 0 marks no connection; the unadvise result is ignored because disconnect is noexcept.
    if (m_point && m_cookie) m_point->vtbl->unadvise(m_point.get(), m_cookie);
    m_point.reset();
    m_cookie = 0;
}

}  // namespace com
