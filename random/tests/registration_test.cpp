// SPDX-License-Identifier: MIT
// Self-registration of librandom.so into a registry of the test's own (no manifest beside this
// program), activation through that registry, and unregistration.

#include "platform/com/Activation.h"
#include "platform/com/Registry.h"

#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Registration, RegisterActivateUnregister) {
    const kvtest::ScratchFolder folder;
    const fs::path registry = folder.path("registry");
    // The registry path is set before the library is opened, so that registration and every later
    // lookup use the scratch registry; the 1 overwrites any existing value.
    setenv("KORVID_REGISTRY", registry.c_str(), 1);
    {
        // The library object is scoped to this block, so it is gone before the registry file is
        // read back.
        com::ServerLibrary library = com::ServerLibrary::open(LIBRANDOM_PATH);
        ASSERT_EQ(library.registerServer(), com::kOk);
    }
    const com::Registry registered = com::Registry::load(registry);
    const com::ClassEntry* entry = registered.findProgId("Tavisk.PRNG");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(com::toString(entry->clsid), "{B2AC9C4A-5382-4DF5-85F3-A14E171FC462}");
    EXPECT_EQ(com::toString(entry->typeLibrary), "{724643A1-4743-4CBC-A73D-A662FE99117B}");
    // The stored library path is compared with the canonical form of LIBRANDOM_PATH.
    EXPECT_EQ(fs::path(entry->library), fs::canonical(LIBRANDOM_PATH));
    EXPECT_EQ(entry->version, "1.0");

    {
        // Found by a lower-case prog id, so this lookup must ignore case.
        const auto location = com::findClass("tavisk.prng");
        ASSERT_TRUE(location);
        EXPECT_FALSE(location->fromManifest);
        com::Dispatch prng(com::createObject("Tavisk.PRNG"));
        const double value =
            prng.call("Rnd", {com::Variant(std::int32_t{1}), com::Variant(std::int32_t{6})}).toDouble();
        EXPECT_GE(value, 1.0);
        EXPECT_LE(value, 6.0);
    }

    {
        com::ServerLibrary library = com::ServerLibrary::open(LIBRANDOM_PATH);
        ASSERT_EQ(library.unregisterServer(), com::kOk);
    }
    // After unregistration, neither the registry file nor findClass may still know the class.
    EXPECT_EQ(com::Registry::load(registry).findProgId("Tavisk.PRNG"), nullptr);
    EXPECT_FALSE(com::findClass("Tavisk.PRNG"));
}

}  // namespace
