// SPDX-License-Identifier: MIT
#pragma once
// The component runtime: interfaces with C vtables, late binding driven by type descriptions,
// server libraries with the four exported entry points, activation through a manifest or the
// per-user registry, events and property bags.
//
// A server library (built as a shared library linking korvid_com):
//
//     #include "platform/com/Com.h"
//
//     class Prng : public com::Object<Prng> {        // one C++ class per described class
//     public:
//         std::string version() { return "1.0"; }
//         double rnd(std::int32_t& low, std::int32_t& high);   // T& is by reference
//         void setSeed(std::string seed);                        // a property put
//         void fire() { raiseEvent(1, {com::Variant::ref(m_count)}); }  // an event with a by-ref arg
//     private:
//         std::int32_t m_count = 0;
//     };
//
//     com::TypeLibrary describeRandom() {
//         return com::Library("Tavisk", com::guid("{...}"), 1, 0, "help text")
//             .add(com::Interface("_PRNG", com::guid("{...}"), com::InterfaceDual | com::InterfaceHidden)
//                      .get<&Prng::version>(0x68030001, "Version")              // slot 7
//                      .put<&Prng::setSeed>(0x68030000, "SetXtraSeed", {com::Param("XtraSeed")})
//                      .method<&Prng::rnd>(0x6003000B, "Rnd",
//                                          {com::Param("LowLimit").optional(0), com::Param("HighLimit").optional(1)}))
//             .add(com::Interface("__PRNG", com::guid("{...}"), com::InterfaceDispatchOnly)
//                      .event(1, "Tick", {com::Param("Count").of(com::VarType::Int32).byRef()}))
//             .add(com::Class<Prng>("PRNG", com::guid("{...}"), "Tavisk.PRNG").implements("_PRNG").events("__PRNG"))
//             .take();
//     }
//     KORVID_COM_SERVER(describeRandom)
//
// Members are listed in vtable order: the first is slot 7. Parameter types and by-reference flags
// come from the C++ signature (int16_t, int32_t, uint32_t, float, double, bool, std::string,
// com::Variant, com::Ptr<IDispatch>, enums; T& for by reference); results likewise (void for
// none). A thrown kv::Failure reaches the caller with its number, description and source. The
// description is checked when first used (DllGetClassObject, regsvr --describe).
//
// A client:
//
//     com::Dispatch prng(com::createObject("Tavisk.PRNG"));   // manifest first, then registry
//     double value = prng.call("Rnd", {3, 7}).toDouble();
//     std::int32_t low = 3, high = 7;
//     prng.call("Rnd", {com::Variant::ref(low), com::Variant::ref(high)});   // changes flow back
//
// Events: com::Connection(source.get(), eventIid, com::makeDispatchObject(eventIid, handler).get()).

#include "platform/com/Activation.h"
#include "platform/com/Guid.h"
#include "platform/com/Interfaces.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Result.h"
#include "platform/com/Server.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Variant.h"
