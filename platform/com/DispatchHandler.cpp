// SPDX-License-Identifier: MIT
#include "platform/com/Internal.h"
#include "platform/com/SmallObject.h"

namespace com {

namespace {

// A dispatch object without a description: every call goes to its handler.
class HandlerObject final : public SmallObject<IDispatch> {
public:
    // The handler is moved in and owned by the object for its lifetime; iid names the one extra
    // interface the object answers to.
    HandlerObject(const Guid& iid, DispatchHandler handler)
        : SmallObject(kVtbl), m_iid(iid), m_handler(std::move(handler)) {}

    // Answers m_iid with the object's single dispatch slot, so a client can query the sink
    // interface it expects; other ids go to the base.
    InterfaceSlot* findInterface(const Guid& iid) noexcept override {
        return iid == m_iid ? &m_slot : SmallObject::findInterface(iid);
    }

private:
    // Every dispid and flag reaches the handler unchecked, and named arguments are ignored.
    // Arguments arrive last first and are walked from the end, so raw (c, b, a) becomes args (a,
    // b, c).
    static HResult invoke(IDispatch* self, Dispid id, const Guid*, std::uint32_t, std::uint16_t flags,
                          DispParams* params, RawVariant* result, RawExcepInfo* exception, std::uint32_t*) {
        HandlerObject& object = SmallObject::self<HandlerObject>(self);
        try {
            std::vector<Variant> args;
            if (params && params->args)
                for (std::uint32_t i = params->argCount; i-- > 0;)
                    args.push_back(*reinterpret_cast<const Variant*>(&params->args[i]));
            Variant out;
            // out is offered only when the caller asked for a result; release moves it into the
            // caller's raw variant.
            object.m_handler(id, flags, args, result ? &out : nullptr);
            if (result) *result = out.release();
            return kOk;
        } catch (...) {
            // Any exception from copying or from the handler becomes the returned HResult, with
            // details filled into exception by storeException.
            return storeException(std::current_exception(), exception);
        }
    }

    static const IDispatchVtbl kVtbl;

    Guid m_iid;
    DispatchHandler m_handler;
};

const IDispatchVtbl HandlerObject::kVtbl{unknownSlots(), detail::typeInfoCountSlot, detail::typeInfoSlot,
                                         detail::idsOfNamesSlot, &HandlerObject::invoke};

}  // namespace

Ptr<IDispatch> makeDispatchObject(const Guid& iid, DispatchHandler handler) {
    return makeSmallObject<HandlerObject>(iid, std::move(handler));
}

}  // namespace com
