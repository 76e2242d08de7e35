// SPDX-License-Identifier: MIT
// librandom.so: the Tavisk type library with its one class, PRNG, served through the component
// runtime. The object is a thin shell over tavisk::PRNG; the interface below is the published
// contract, so member order (the vtable), ids and parameters must never change.

#include "random/PRNG.h"

#include "base/EventPump.h"
#include "platform/com/Server.h"

#include <cstdint>
#include <string>

namespace tavisk {
namespace {

// describeLibrary uses kInterfaceId for the _PRNG interface, kClassId for the class registered as
// "Tavisk.PRNG" and kLibraryId for the "Tavisk" library at version 1.0, so each of the three
// identifies one published item.
constexpr com::Guid kLibraryId = com::guid("{724643A1-4743-4CBC-A73D-A662FE99117B}");
constexpr com::Guid kClassId = com::guid("{B2AC9C4A-5382-4DF5-85F3-A14E171FC462}");
constexpr com::Guid kInterfaceId = com::guid("{F2570E7B-D5C5-4B31-B1E2-DD9FE08C7E9C}");

// Each member only forwards to m_prng. The integer parameters taken by reference are only read,
// because PRNG takes them by value. Their by-reference and by-value kinds, and the com::Variant
// results of the two properties, belong to the published parameters and stay as they are.
class PRNGObject final : public com::Object<PRNGObject> {
public:
    com::Variant Err_Description() { return com::Variant(m_prng.Err_Description()); }
    com::Variant Version() { return com::Variant(PRNG::Version()); }
    double RandomSeed() { return m_prng.RandomSeed(); }
    void SetXtraSeed(const std::string& XtraSeed) { m_prng.SetXtraSeed(XtraSeed); }
    bool DiehardTxtFile(const std::string& SaveAsFile, std::int32_t& LineAmount) {
        return m_prng.DiehardTxtFile(SaveAsFile, LineAmount);
    }
    std::string MedianAvgCheck(std::int32_t& RunLength) { return m_prng.MedianAvgCheck(RunLength); }
    double Rnd(std::int32_t& LowLimit, std::int32_t& HighLimit) { return m_prng.Rnd(LowLimit, HighLimit); }
    std::string AlphaNumKey(std::int32_t KeyLength) { return m_prng.AlphaNumKey(KeyLength); }

private:
    // PRNG's constructor runs one generator step, so creating an object already reads the system
    // clock and may let the host process its pending events.
    PRNG m_prng{systemClock(), &kv::processEvents};
};

com::Dispid dispid(std::uint32_t bits) { return static_cast<com::Dispid>(bits); }

com::TypeLibrary describeLibrary() {
    using com::Param;
    // The chained calls fix the vtable order: Err_Description takes slot 7 and each later entry
    // the next slot, so Rnd, the seventh entry, lands on 13. A new member can therefore only go at
    // the end. Omitted optional arguments take the same PRNG defaults that C++ callers get.
    com::Interface prng("_PRNG", kInterfaceId, com::InterfaceDual);
    // Vtable order: Rnd is slot 13 (the seven standard slots come first).
    prng.get<&PRNGObject::Err_Description>(dispid(0x68030002), "Err_Description")
        .get<&PRNGObject::Version>(dispid(0x68030001), "Version")
        .method<&PRNGObject::RandomSeed>(dispid(0x60030005), "RandomSeed")
        .put<&PRNGObject::SetXtraSeed>(dispid(0x68030000), "SetXtraSeed", {Param("XtraSeed")})
        .method<&PRNGObject::DiehardTxtFile>(
            dispid(0x60030009), "DiehardTxtFile",
            {Param("SaveAsFile"), Param("LineAmount").optional(PRNG::kDefaultLineAmount)})
        .method<&PRNGObject::MedianAvgCheck>(dispid(0x6003000A), "MedianAvgCheck",
                                             {Param("RunLength").optional(PRNG::kDefaultRunLength)})
        .method<&PRNGObject::Rnd>(
            dispid(0x6003000B), "Rnd",
            {Param("LowLimit").optional(PRNG::kDefaultLowLimit), Param("HighLimit").optional(PRNG::kDefaultHighLimit)})
        .method<&PRNGObject::AlphaNumKey>(dispid(0x6003000C), "AlphaNumKey",
                                          {Param("KeyLength").optional(PRNG::kDefaultKeyLength)});

    com::Library library("Tavisk", kLibraryId, 1, 0);
    library.add(prng);
    // The name "Tavisk.PRNG" is also the source that MedianAvgCheck gives when it raises for a
    // RunLength below 1.
    library.add(com::Class<PRNGObject>("PRNG", kClassId, "Tavisk.PRNG").implements("_PRNG").threading("Apartment"));
    return library.take();
}

}  // namespace
}  // namespace tavisk

KORVID_COM_SERVER(tavisk::describeLibrary)
