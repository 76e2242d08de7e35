// SPDX-License-Identifier: MIT
// Registration, the registry file, activation through it, and the regsvr tool. This program has
// no manifest, so every activation goes through the temporary registry each test sets up.

#include "platform/com/Com.h"
#include "platform/com/Registry.h"
#include "platform/com/TextFormat.h"
#include "platform/com/tests/TestServer.h"

#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using kvtest::readText;
using kvtest::writeText;

// The result of one regsvr run: its exit code and everything it wrote.
struct ToolRun {
    int exitCode;
    std::string output;
};

// Runs regsvr with blank-separated arguments; a run writes either its listing or its complaint.
ToolRun regsvr(const std::string& args) {
    // Arguments are split on whitespace, so no single argument can contain a blank.
    std::vector<std::string> arguments;
    std::istringstream words(args);
    for (std::string word; words >> word;) arguments.push_back(word);
    kvtest::ProgramRun run = kvtest::runProgram(REGSVR_PATH, arguments);
    // Standard output and standard error are joined, output first, so a test compares one string
    // whichever stream the tool used.
    return {run.exitCode, run.out + run.err};
}

class RegistryTest : public ::testing::Test {
protected:
    // Each test gets its own scratch folder. The registry's folder does not exist yet, and
    // registration has to create it.
    void SetUp() override {
        m_folder = m_scratch.path();
        m_registry = m_folder / "data" / "registry";
        // Set before any activation in the test, so lookups and creation read this file rather
        // than the user's.
        setenv("KORVID_REGISTRY", m_registry.c_str(), 1);
    }
    // Unloads the test server once the test's objects are gone, so the next test starts without it
    // loaded.
    void TearDown() override { com::freeUnusedLibraries(); }
    kvtest::ScratchFolder m_scratch;
    fs::path m_folder;
    fs::path m_registry;
};

TEST_F(RegistryTest, RegistrationRoundTripAndActivation) {
    // Opening the library does not register it. Creation keeps failing until registerServer writes
    // the registry.
    com::ServerLibrary server = com::ServerLibrary::open(TESTSERVER_PATH);
    EXPECT_FAILURE(com::createObject("KorvidTest.Calc"), com::kErrCantCreateObject, "Korvid");

    ASSERT_EQ(server.registerServer(), com::kOk);
    // The expected entry holds the canonical library path, writes booleans as True and writes
    // hexadecimal numbers in &H form.
    std::string text = readText(m_registry);
    EXPECT_NE(
        text.find("[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nname = \"Calc\"\nprogid = \"KorvidTest.Calc\"\n"
                  "library = \"" +
                  fs::canonical(TESTSERVER_PATH).string() +
                  "\"\nthreading = \"Apartment\"\n"
                  "typelib = \"{922673CF-37DB-422E-A364-F0FDFC2813BD}\"\nversion = \"2.5\"\ncontrol = True\n"
                  "miscstatus = &H00020191\ntoolbox = 30000\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[typelib {922673CF-37DB-422E-A364-F0FDFC2813BD}]\nname = \"KorvidTest\"\nversion = \"2.5\"\n"),
              std::string::npos);

    // A class found through the registry has fromManifest false, and program ids match regardless
    // of case.
    auto location = com::findClass("KORVIDTEST.COUNTER");
    ASSERT_TRUE(location);
    EXPECT_FALSE(location->fromManifest);
    EXPECT_EQ(location->clsid, testserver::kCounterClsid);
    com::Dispatch calc(com::createObject("{D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}"));
    EXPECT_EQ(calc.call("Add", {1, 2}).toInt32(), 3);

    // Registering again replaces the entries instead of adding more.
    ASSERT_EQ(server.registerServer(), com::kOk);
    // Exactly two entries, Calc and Counter, remain after the second registration.
    EXPECT_EQ(com::Registry::load(m_registry).classes().size(), 2u);

    ASSERT_EQ(server.unregisterServer(), com::kOk);
    // Unregistering removes both the class entries and the type library entries.
    EXPECT_TRUE(com::Registry::load(m_registry).classes().empty());
    EXPECT_TRUE(com::Registry::load(m_registry).libraries().empty());
    EXPECT_FAILURE(com::createObject("KorvidTest.Calc"), com::kErrCantCreateObject, "Korvid");
    // Only the registry and its lock file may be left in the folder, so writing the registry
    // leaves no temporary file behind.
    for (const auto& entry : fs::directory_iterator(m_registry.parent_path()))
        EXPECT_TRUE(entry.path() == m_registry || entry.path().string() == m_registry.string() + ".lock")
            << entry.path();
}

TEST_F(RegistryTest, ALinkPlantedAsTheLockIsNotFollowed) {
    fs::create_directories(m_registry.parent_path());
    const fs::path elsewhere = m_folder / "created-elsewhere";
    // The lock path is made a symbolic link to a file that does not exist, so opening it while
    // following links would create that file.
    fs::create_symlink(elsewhere, m_registry.string() + ".lock");
    com::ServerLibrary server = com::ServerLibrary::open(TESTSERVER_PATH);
    // Registration fails instead of following the link, and neither the link's target nor the
    // registry gets written.
    EXPECT_NE(server.registerServer(), com::kOk);
    EXPECT_FALSE(fs::exists(elsewhere)) << "the lock was created through the link";
    EXPECT_FALSE(fs::exists(m_registry));
}

TEST_F(RegistryTest, BrokenRegistryAndLibrariesFailClearly) {
    fs::create_directories(m_registry.parent_path());
    writeText(m_registry, "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nlibrary = \"/x.so\"\ncontrol = maybe\n");
    try {
        com::createObject("KorvidTest.Calc");
        FAIL();
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), com::kErrBadFile);
        EXPECT_EQ(failure.description(), m_registry.string() + ":3: 'maybe' is not a number");
    }

    // Each case writes a registry whose Calc entry points at a library that cannot serve it.
    struct Case {
        std::string library;
        int number;
        std::string description;
    } cases[] = {
        {(m_folder / "missing.so").string(), kv::ErrFileNotFound,
         "Library not found: " + (m_folder / "missing.so").string()},
        {NOENTRY_PATH, com::kErrEntryPoint,
         "Entry point DllGetClassObject not found in " + fs::canonical(NOENTRY_PATH).string()},
        {m_registry.string(), com::kErrLoadLibrary, "Cannot load library " + m_registry.string() + ": "},
    };
    // The third case uses the registry text file itself as the library, so the loader refuses it.
    // Its message continues with the loader's own reason, which is why only prefixes are compared.
    for (const Case& c : cases) {
        writeText(m_registry,
                  "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}]\nprogid = \"KorvidTest.Calc\"\nlibrary = " +
                      com::quoteText(c.library) + "\n");
        try {
            com::createObject("KorvidTest.Calc");
            ADD_FAILURE() << c.library;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), c.number);
            EXPECT_EQ(failure.description().substr(0, c.description.size()), c.description);
        }
    }
}

TEST_F(RegistryTest, RegistryLocation) {
    // Removes the override so the XDG_DATA_HOME and HOME rules can be checked. HOME and
    // XDG_DATA_HOME are saved first so they can be put back at the end.
    unsetenv("KORVID_REGISTRY");
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    std::string data = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/data/someone", 1);
    // The precedence is KORVID_REGISTRY first, then an absolute XDG_DATA_HOME plus
    // korvid/registry, then HOME plus .local/share/korvid/registry.
    EXPECT_EQ(com::registryPath(), "/data/someone/korvid/registry");
    setenv("XDG_DATA_HOME", "relative", 1);  // only absolute paths count
    EXPECT_EQ(com::registryPath(), "/home/someone/.local/share/korvid/registry");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(com::registryPath(), "/home/someone/.local/share/korvid/registry");
    setenv("KORVID_REGISTRY", "/tmp/r", 1);
    // KORVID_REGISTRY wins over both XDG_DATA_HOME and HOME.
    EXPECT_EQ(com::registryPath(), "/tmp/r");
    setenv("HOME", home.c_str(), 1);
    if (!data.empty()) setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST_F(RegistryTest, RegsvrRegistersListsDescribesAndUnregisters) {
    // The output names the library by its canonical path, even though the command line gave
    // TESTSERVER_PATH.
    std::string server = fs::canonical(TESTSERVER_PATH).string();
    ToolRun registered = regsvr(TESTSERVER_PATH);
    EXPECT_EQ(registered.exitCode, 0) << registered.output;
    EXPECT_EQ(registered.output, "Registered " + server + " in " + m_registry.string() + "\n");

    // The listing starts with the registry path, then the type library, then each class with its
    // program id and library.
    ToolRun listed = regsvr("--list");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, "registry " + m_registry.string() + "\n" +
                                 "typelib {922673CF-37DB-422E-A364-F0FDFC2813BD} KorvidTest 2.5 " + server + "\n" +
                                 "class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98} KorvidTest.Calc " + server + "\n" +
                                 "class {34410847-36C7-4A53-9B65-6E62944CAFF4} KorvidTest.Counter " + server + "\n");

    ToolRun described = regsvr(std::string("--describe ") + TESTSERVER_PATH);
    EXPECT_EQ(described.exitCode, 0);
    // The description is compared with a file kept beside the test sources.
    EXPECT_EQ(described.output, readText(fs::path(TESTS_SOURCE_DIR) / "testserver.describe.txt"));

    ToolRun unregistered = regsvr(std::string("-u ") + TESTSERVER_PATH);
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.output;
    // After unregistering, only the header line naming the registry remains.
    EXPECT_EQ(regsvr("--list").output, "registry " + m_registry.string() + "\n");
}

TEST_F(RegistryTest, RegsvrFailsWithAClearMessage) {
    // Exit code 2 marks bad arguments and 1 a failure while running. Each complaint starts with
    // "regsvr: " and ends with the error number in parentheses.
    std::string noEntry = fs::canonical(NOENTRY_PATH).string();
    struct Case {
        std::string args;
        int exitCode;
        std::string output;
    } cases[] = {
        {"", 2, "regsvr: missing arguments\n"},
        {"--frobnicate", 2, "regsvr: unknown arguments\n"},
        {"-u", 2, "regsvr: unknown arguments\n"},
        {"/no/such.so", 1, "regsvr: Library not found: /no/such.so (53)\n"},
        {NOENTRY_PATH, 1, "regsvr: Entry point DllRegisterServer not found in " + noEntry + " (453)\n"},
        {std::string("--describe ") + NOENTRY_PATH, 1,
         "regsvr: Entry point KorvidTypeLibrary not found in " + noEntry + " (453)\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = regsvr(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        // Comparing prefixes lets the tool write more after the expected first line.
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.args;
    }

    fs::create_directories(m_registry.parent_path());
    // The section line lacks its closing bracket, so the file cannot be parsed.
    writeText(m_registry, "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}\n");
    ToolRun broken = regsvr("--list");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.output, "regsvr: " + m_registry.string() + ":1: a section line must end with ']' (321)\n");
    // Registration refuses to overwrite a registry it cannot read, and says why.
    ToolRun refused = regsvr(TESTSERVER_PATH);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("DllRegisterServer of"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find(":1: a section line must end with ']' (321)"), std::string::npos) << refused.output;
    // The refused registration leaves the registry file exactly as it was.
    EXPECT_EQ(readText(m_registry), "[class {D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}\n");
}

TEST_F(RegistryTest, FoldersAreNoRegistryOrManifest) {
    // A folder where the registry or a manifest should be is refused, not read as empty.
    fs::create_directories(m_registry);
    // The registry path is a folder here, which must be refused rather than read as an empty
    // registry.
    ToolRun listed = regsvr("--list");
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.output, "regsvr: Cannot read " + m_registry.string() + ": Is a directory (" +
                                 std::to_string(kv::ErrFileAccess) + ")\n");
    try {
        // readManifest fails on a folder in the same way, with ErrFileAccess and the system's
        // reason.
        com::readManifest(m_folder);
        ADD_FAILURE() << "a folder read as a manifest";
    } catch (const kv::Failure& failure) {
        EXPECT_EQ(failure.number(), kv::ErrFileAccess);
        EXPECT_EQ(failure.description(), "Cannot read " + m_folder.string() + ": Is a directory");
    }
    // A missing manifest is simply none.
    EXPECT_TRUE(com::readManifest(m_folder / "absent.manifest").empty());
}

}  // namespace
