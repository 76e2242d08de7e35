// SPDX-License-Identifier: MIT
#include "korvid/app/ConfigLocation.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <sys/stat.h>

namespace {

using kvtest::ScratchFolder;
using kvtest::writeText;

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // The old value is saved before it is changed; an optional with no value means the variable
    // was unset, which the destructor then restores.
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Copying would restore the variable twice, so it is forbidden.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ConfigLocationTest : public ::testing::Test {
protected:
    ScratchFolder m_folder;
    // Members are initialised in declaration order, so m_folder exists before these paths are
    // built from it.
    std::string m_program = m_folder.path("program");
    std::string m_home = m_folder.path("home");
    std::string m_system = m_folder.path("etc-korvid");
    // No test may touch the real home folder, nor read the machine's shared settings.
    ScopedVariable m_homeVariable{"HOME", m_home};
    ScopedVariable m_configDir{"KORVID_CONFIG_DIR", std::nullopt};
    ScopedVariable m_configHome{"XDG_CONFIG_HOME", std::nullopt};
    // Points at a folder that is never created, so no shared layer can come from XDG_CONFIG_DIRS
    // unless a test sets it.
    ScopedVariable m_configDirs{"XDG_CONFIG_DIRS", m_folder.path("no-xdg")};

    void SetUp() override {
        std::filesystem::create_directory(m_program);
        std::filesystem::create_directory(m_home);
        std::filesystem::create_directory(m_system);
    }
};

// Each case sets the two variables inside its own iteration and restores them at the end of that
// iteration, so the cases do not depend on one another.
TEST_F(ConfigLocationTest, ChoosesTheFileInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> configDir, configHome;
        bool fileBesideProgram;
        std::string expected;
        profile::MissingFolder folder;
    };
    // The program folder's file gives MissingFolder::Fail, since that folder already exists; every
    // other location gives Create.
    const Case cases[] = {
        {"config dir wins", m_folder.path("cfg"), m_folder.path("xdg"), true, m_folder.path("cfg/common.ini"),
         profile::MissingFolder::Create},
        {"empty config dir counts as unset", std::string(), std::nullopt, true, m_program + "/common.ini",
         profile::MissingFolder::Fail},
        {"portable copy", std::nullopt, m_folder.path("xdg"), true, m_program + "/common.ini",
         profile::MissingFolder::Fail},
        {"xdg config home", std::nullopt, m_folder.path("xdg"), false, m_folder.path("xdg/korvid/common.ini"),
         profile::MissingFolder::Create},
        {"relative xdg is ignored", std::nullopt, std::string("relative"), false, m_home + "/.config/korvid/common.ini",
         profile::MissingFolder::Create},
        {"home", std::nullopt, std::nullopt, false, m_home + "/.config/korvid/common.ini",
         profile::MissingFolder::Create},
    };
    for (const Case& c : cases) {
        ScopedVariable configDir("KORVID_CONFIG_DIR", c.configDir);
        ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        // The file beside the program is removed first, so a case that has none is not affected by
        // the file an earlier case wrote.
        std::filesystem::remove(m_program + "/common.ini");
        if (c.fileBesideProgram) writeText(m_program + "/common.ini", "");
        const settings::SettingsFile found = settings::locateCommonIni(m_program, m_system);
        EXPECT_EQ(found.path, c.expected) << c.name;
        EXPECT_EQ(found.folder, c.folder) << c.name;
    }
}

TEST_F(ConfigLocationTest, FirstWriteCreatesThePrivateFolder) {
    clsIniFile ini;
    settings::bindCommonIni(ini, m_program, m_system);
    ASSERT_EQ(ini.file(), m_home + "/.config/korvid/common.ini");
    // Reading a missing key gives the default and, as the next check shows, creates no folders.
    EXPECT_EQ(ini.ReadEntry("General", "Port", "1"), "1");
    EXPECT_FALSE(std::filesystem::exists(m_home + "/.config")) << "reading must not create anything";

    ASSERT_NE(ini.WriteEntry("General", "Port", "3"), 0) << ini.lastWriteError();
    struct stat info {};
    ASSERT_EQ(::stat((m_home + "/.config/korvid").c_str(), &info), 0);
    // Only the permission bits are compared: the folder must be private to the owner (0700) and
    // the file owner-readable and -writable only (0600).
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(ini.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ini.ReadEntry("General", "Port", "1"), "3");
}

TEST_F(ConfigLocationTest, TheFileBesideTheProgramIsReadUnderTheUsersOwn) {
    const std::string beside = m_program + "/common.ini";
    writeText(beside, "[General]\nPort=4\nBaud=57600\n[Ports]\nCOM1=/dev/ttyUSB0\nCOM4=/dev/ttyACM0\n");
    ::chmod(beside.c_str(), 0444);
    ScopedVariable configDir("KORVID_CONFIG_DIR", m_folder.path("cfg"));

    const settings::SettingsFile found = settings::locateCommonIni(m_program, m_system);
    EXPECT_EQ(found.path, m_folder.path("cfg/common.ini"));
    EXPECT_EQ(found.shared, std::vector<std::string>{beside});

    clsIniFile ini;
    settings::bindCommonIni(ini, m_program, m_system);
    EXPECT_EQ(ini.ReadEntry("General", "Port", "1"), "4");
    ASSERT_NE(ini.WriteEntry("General", "Port", "2"), 0) << ini.lastWriteError();
    ASSERT_NE(ini.WriteEntry("Ports", "COM1", "/tmp/korvid-com1"), 0) << ini.lastWriteError();
    EXPECT_EQ(ini.ReadEntry("General", "Port", "1"), "2");
    // Baud was never written, so it is still read from the shared file beside the program.
    EXPECT_EQ(ini.ReadEntry("General", "Baud", "115200"), "57600");

    const settings::PortSettings ports = settings::readPortMap(found);
    const std::map<int, std::string> expected{{1, "/tmp/korvid-com1"}, {4, "/dev/ttyACM0"}};
    // COM1 comes from the user's new write and COM4 from the shared file.
    EXPECT_EQ(ports.ports, expected);
    EXPECT_TRUE(ports.problems.empty());

    // The file that is written is not read a second time as the shared one.
    ScopedVariable noConfigDir("KORVID_CONFIG_DIR", std::nullopt);
    ::chmod(beside.c_str(), 0644);
    const settings::SettingsFile portable = settings::locateCommonIni(m_program, m_system);
    EXPECT_EQ(portable.path, beside);
    EXPECT_TRUE(portable.shared.empty());
}

// Which layer a key is seen from: the user's file over each folder of XDG_CONFIG_DIRS in order,
// over the system's file, over the file beside the program.
TEST_F(ConfigLocationTest, EachKeyComesFromTheHighestLayerThatHasIt) {
    // Bit flags, so one case can name any set of layers.
    enum Layer { User = 1, XdgFirst = 2, XdgSecond = 4, System = 8, Beside = 16 };
    struct Case {
        const char* key;
        int layers;
        const char* expected;  // the value seen; each layer stores its own name
    };
    const Case cases[] = {
        {"InNone", 0, "default"},
        {"UserOnly", User, "user"},
        {"SystemOnly", System, "system"},
        {"BesideOnly", Beside, "beside"},
        {"XdgOnly", XdgSecond, "xdg2"},
        {"UserOverSystem", User | System, "user"},
        {"UserOverAll", User | XdgFirst | XdgSecond | System | Beside, "user"},
        {"SystemOverBeside", System | Beside, "system"},
        {"XdgOverSystem", XdgSecond | System | Beside, "xdg2"},
        {"FirstXdgFolderFirst", XdgFirst | XdgSecond, "xdg1"},
    };
    const std::string xdgFirst = m_folder.path("xdg1"), xdgSecond = m_folder.path("xdg2");
    const std::pair<int, std::string> files[] = {
        {User, m_folder.path("cfg/common.ini")},           {XdgFirst, xdgFirst + "/korvid/common.ini"},
        {XdgSecond, xdgSecond + "/korvid/common.ini"},      {System, m_system + "/common.ini"},
        {Beside, m_program + "/common.ini"},
    };
    const std::map<int, std::string> names{
        {User, "user"}, {XdgFirst, "xdg1"}, {XdgSecond, "xdg2"}, {System, "system"}, {Beside, "beside"}};
    for (const auto& [layer, file] : files) {
        std::string general = "[General]\n", ports = "[Ports]\n";
        // A port number is counted for every case, even in files that skip it, so COMn means the
        // same case in each layer.
        int port = 1;
        for (const Case& c : cases) {
            if (c.layers & layer) {
                general += std::string(c.key) + "=" + names.at(layer) + "\n";
                ports += "COM" + std::to_string(port) + "=/dev/" + names.at(layer) + "\n";
            }
            ++port;
        }
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        writeText(file, general + ports);
        // Every layer except the user's is made read-only, which the later write test relies on.
        if (layer != User) ::chmod(file.c_str(), 0444);
    }
    // A relative entry and an empty one are skipped.
    ScopedVariable configDirs("XDG_CONFIG_DIRS", xdgFirst + "::relative:" + xdgSecond);
    ScopedVariable configDir("KORVID_CONFIG_DIR", m_folder.path("cfg"));

    const settings::SettingsFile found = settings::locateCommonIni(m_program, m_system);
    // The shared layers exclude the user's file, in the order xdg1, xdg2, system, beside; the
    // relative and empty entries are absent.
    const std::vector<std::string> layers{files[1].second, files[2].second, files[3].second, files[4].second};
    EXPECT_EQ(found.shared, layers);

    clsIniFile ini;
    settings::bindCommonIni(ini, m_program, m_system);
    const settings::PortSettings ports = settings::readPortMap(found);
    EXPECT_TRUE(ports.problems.empty());
    int port = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadEntry("General", c.key, "default"), c.expected) << c.key;
        const auto device = ports.ports.find(port++);
        // A case in no layer must leave its port unmapped; otherwise the device names the layer
        // the key was expected from.
        if (c.layers == 0)
            EXPECT_EQ(device, ports.ports.end()) << c.key;
        else if (device == ports.ports.end())
            ADD_FAILURE() << c.key << ": no port";
        else
            EXPECT_EQ(device->second, std::string("/dev/") + c.expected) << c.key;
    }

    // A write goes to the user's file alone and wins there from then on.
    const std::string systemBefore = kvtest::readText(files[3].second);
    ASSERT_NE(ini.WriteEntry("General", "SystemOnly", "mine"), 0) << ini.lastWriteError();
    EXPECT_EQ(ini.ReadEntry("General", "SystemOnly", "default"), "mine");
    // The system file is compared byte for byte to show that the write left it alone.
    EXPECT_EQ(kvtest::readText(files[3].second), systemBefore);
}

TEST_F(ConfigLocationTest, SharedLayersAreReadOnlyWhenTheyAreFilesOfTheirOwn) {
    // The default folder list is /etc/xdg; a folder where a file should be is no layer, and the
    // system's file that is also the user's own (KORVID_CONFIG_DIR pointing there) is read once, as
    // the user's.
    std::filesystem::create_directories(m_program + "/common.ini");
    writeText(m_system + "/common.ini", "[General]\nPort=7\n");
    // An empty XDG_CONFIG_DIRS falls back to the default list, which is why /etc/xdg is allowed
    // below.
    ScopedVariable configDirs("XDG_CONFIG_DIRS", std::string());
    {
        // Restored at the end of this block, before the outer configDir is set.
        ScopedVariable configDir("KORVID_CONFIG_DIR", m_system);
        const settings::SettingsFile found = settings::locateCommonIni(m_program, m_system);
        EXPECT_EQ(found.path, m_system + "/common.ini");
        for (const std::string& layer : found.shared) EXPECT_NE(layer, m_system + "/common.ini");
    }
    ScopedVariable configDir("KORVID_CONFIG_DIR", m_folder.path("cfg"));
    const settings::SettingsFile found = settings::locateCommonIni(m_program, m_system);
    ASSERT_FALSE(found.shared.empty());
    // The system file is the last shared layer, below any default XDG folder.
    EXPECT_EQ(found.shared.back(), m_system + "/common.ini");
    for (const std::string& layer : found.shared) {
        EXPECT_TRUE(layer == m_system + "/common.ini" || layer == "/etc/xdg/korvid/common.ini") << layer;
    }
}

TEST_F(ConfigLocationTest, ProgramFolderIsWhereThisTestRuns) {
    const std::string folder = settings::programFolder();
    ASSERT_FALSE(folder.empty());
    // Compared through /proc/self/exe, so this test needs Linux's proc file system.
    EXPECT_TRUE(std::filesystem::equivalent(folder, std::filesystem::canonical("/proc/self/exe").parent_path()));
}

// COM5 lies outside [Ports] and is not read. The six problems come in file order: COM3 (a relative
// path), LPT1, COM0, COM99999, the second COM1 and the empty COM12.
TEST(PortMap, ReadsDevicePathsAndNamesWhatItSkips) {
    ScratchFolder folder;
    const std::string file = folder.path("common.ini");
    writeText(file,
              "[General]\nCOM5=/dev/ignored\n"
              "[Ports]\n"
              "COM1=/dev/ttyUSB0\n"
              "com2 = \"/dev/serial/by-id/usb-My Adapter-if00\"\n"
              "COM3=ttyS2\n"
              "LPT1=/dev/lp0\n"
              "COM0=/dev/ttyS9\n"
              "COM99999=/dev/ttyS9\n"
              "COM1=/dev/ttyACM0\n"
              "COM12=\n");
    const settings::PortSettings ports = settings::readPortMap(file);
    // The key's case is ignored and the quotes are removed, so spaces inside the path survive. The
    // first COM1 wins over the duplicate.
    const std::map<int, std::string> expected{{1, "/dev/ttyUSB0"}, {2, "/dev/serial/by-id/usb-My Adapter-if00"}};
    EXPECT_EQ(ports.ports, expected);
    ASSERT_EQ(ports.problems.size(), 6u);
    EXPECT_NE(ports.problems[0].find("COM3=ttyS2"), std::string::npos) << ports.problems[0];
    EXPECT_NE(ports.problems[1].find("\"LPT1\""), std::string::npos) << ports.problems[1];
    EXPECT_NE(ports.problems[4].find("COM1 is given more than once"), std::string::npos) << ports.problems[4];

    // A missing file is not an error: it maps nothing and refuses nothing.
    EXPECT_TRUE(settings::readPortMap(folder.path("missing.ini")).ports.empty());
    EXPECT_TRUE(settings::readPortMap(folder.path("missing.ini")).refused.empty());
}

// A refused entry must keep its port from opening the default device; so must a file that
// cannot be read, for every port it might have mapped.
TEST(PortMap, RefusedEntriesAndUnreadableFilesBlockTheirPorts) {
    ScratchFolder folder;
    const std::string file = folder.path("common.ini");
    writeText(file, "[Ports]\nCOM1=dev/pts/9\nCOM2=/dev/ttyUSB0\nCOM12=\n");
    settings::PortSettings ports = settings::readPortMap(file);
    EXPECT_EQ(ports.ports, (std::map<int, std::string>{{2, "/dev/ttyUSB0"}}));
    // The refused entries are keyed by port: COM1's relative path and COM12's empty value. Each
    // message quotes the entry and names its file.
    ASSERT_EQ(ports.refused.size(), 2u);
    EXPECT_NE(ports.refused[1].find("COM1=dev/pts/9"), std::string::npos) << ports.refused[1];
    EXPECT_NE(ports.refused[1].find(file), std::string::npos) << ports.refused[1];
    EXPECT_NE(ports.refused[12].find("COM12="), std::string::npos) << ports.refused[12];

    // The user's refused entry is not replaced by the shared file's entry for the same port.
    const std::string shared = folder.path("shared.ini");
    writeText(shared, "[Ports]\nCOM1=/dev/ttyS0\nCOM3=/dev/ttyS2\n");
    // The user's refusal of COM1 still holds over the shared file's COM1, while COM3 from the
    // shared file is added.
    ports = settings::readPortMap(settings::SettingsFile{file, profile::MissingFolder::Fail, {shared}});
    EXPECT_EQ(ports.ports, (std::map<int, std::string>{{2, "/dev/ttyUSB0"}, {3, "/dev/ttyS2"}}));
    EXPECT_TRUE(ports.refused.contains(1));

    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // a settings file that cannot be read
    ports = settings::readPortMap(file);
    EXPECT_TRUE(ports.ports.empty());
    // An unreadable file is recorded under key 0 with the file's name, and a problem is reported
    // as well.
    ASSERT_TRUE(ports.refused.contains(0));
    EXPECT_NE(ports.refused[0].find(file), std::string::npos) << ports.refused[0];
    ASSERT_FALSE(ports.problems.empty());
}

}  // namespace
