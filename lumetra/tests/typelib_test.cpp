// SPDX-License-Identifier: MIT
// `regsvr --describe liblumetra.so` against the expected description: every GUID, member id,
// status bit, toolbox bitmap and enumeration value of the library.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the command through the shell and collects all its standard output, or returns an empty
// string if the pipe cannot be opened. A nonzero exit status fails the test, but the output read
// so far is still returned.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

TEST(LumetraTypeLibrary, DescriptionIsTheExpectedOne) {
    std::ifstream expectedFile(EXPECTED_DESCRIPTION);
    ASSERT_TRUE(expectedFile) << EXPECTED_DESCRIPTION;
    std::stringstream expected;
    expected << expectedFile.rdbuf();
    // Any byte of difference fails, so the whole description is checked at once.
    EXPECT_EQ(run(std::string(REGSVR_PATH) + " --describe " + LUMETRA_PATH), expected.str())
        << "A deliberate change to a class's property table belongs in " << EXPECTED_DESCRIPTION << " too";
}

TEST(LumetraTypeLibrary, SharedObjectCarriesTheFileVersion) {
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here rather than
    // later.
    void* library = dlopen(LUMETRA_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using VersionFunction = const char* (*)();
    // The exported function returns the version as a C string.
    auto version = reinterpret_cast<VersionFunction>(dlsym(library, "LumetraFileVersion"));
    ASSERT_NE(version, nullptr) << dlerror();
    EXPECT_STREQ(version(), "2001.12.0.4");
    dlclose(library);
}

}  // namespace
