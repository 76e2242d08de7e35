// SPDX-License-Identifier: MIT
#include "korvid/app/clsIniFile.h"
#include "korvid/app/modSecurity.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using kvtest::readText;
using kvtest::ScratchFolder;
using kvtest::writeText;

// m_folder is declared before m_file because m_file's initializer calls m_folder.path(). SetFile
// alone creates no file, as the first test shows.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_ini.SetFile(m_file); }
    ScratchFolder m_folder;
    std::string m_file = m_folder.path("common.ini");
    clsIniFile m_ini;
};

// With no file, each key returns the fallback it is given, and the section reads as empty.
TEST_F(IniFileTest, MissingFileGivesEveryDefault) {
    const std::pair<const char*, const char*> keys[] = {{"Port", "1"},   {"Baud", "115200"}, {"MHz", "3686400"},
                                                        {"HEX", ""},     {"EEP", ""},        {"Download", "1"},
                                                        {"Verify", "1"}, {"Reset", "1"},     {"Password", ""}};
    for (const auto& [key, fallback] : keys) EXPECT_EQ(m_ini.ReadEntry("General", key, fallback), fallback) << key;
    EXPECT_TRUE(m_ini.ReadSection("General").empty());
}

TEST_F(IniFileTest, WritesAndReadsTheGeneralKeys) {
    const std::pair<const char*, const char*> values[] = {{"Password", "1ABCDE2FGHIJ"},
                                                          {"Port", "2"},
                                                          {"Baud", "57600"},
                                                          {"MHz", "7372800"},
                                                          {"HEX", "/home/me/my firmware.hex"},
                                                          {"EEP", ""},
                                                          {"Download", "1"},
                                                          {"Verify", "0"},
                                                          {"Reset", "word"}};
    for (const auto& [key, value] : values) {
        EXPECT_NE(m_ini.WriteEntry("General", key, value), 0) << m_ini.lastWriteError();
        EXPECT_EQ(m_ini.lastWriteError(), "");
    }
    // Values were written under "General" and are read under "general", so the section name is
    // matched without regard to case. The path with a space comes back unchanged.
    for (const auto& [key, value] : values) EXPECT_EQ(m_ini.ReadEntry("general", key, "<missing>"), value) << key;
}

TEST_F(IniFileTest, LongValuesComeBackWhole) {
    // The value is a slash and 299 letters, 300 characters. The EEP key was never written, so it
    // returns its fallback in full.
    const std::string path = "/" + std::string(299, 'p');
    ASSERT_NE(m_ini.WriteEntry("General", "HEX", path), 0) << m_ini.lastWriteError();
    EXPECT_EQ(m_ini.ReadEntry("General", "HEX", ""), path);
    EXPECT_EQ(m_ini.ReadEntry("General", "EEP", path), path);
}

TEST_F(IniFileTest, ATwentyBytePasswordSurvivesItsStoredForm) {
    std::string notation;
    // This builds "F0 " to "FF ", then "F0 " to "F3 ": 20 pairs in 60 characters, since the digit
    // cycles with i % 16.
    for (int i = 0; i < 20; ++i) notation += "F" + std::string(1, "0123456789ABCDEF"[i % 16]) + " ";
    // The system random source is used only while scrambling. The factory is reset at once, so the
    // rest of the test draws from nothing.
    modSecurity::setRandomSourceFactory([](std::string&) { return modSecurity::makeSystemRandomSource(); });
    const std::string stored = modSecurity::ScrambleText(notation);
    modSecurity::setRandomSourceFactory(nullptr);
    ASSERT_GT(stored.size(), 249u);
    ASSERT_NE(m_ini.WriteEntry("General", "Password", stored), 0) << m_ini.lastWriteError();
    EXPECT_EQ(modSecurity::UnscrambleText(m_ini.ReadEntry("General", "Password", "")), notation);
}

// The shared file is made read-only. Own-file keys win, even with an empty value. Keys missing
// from the own file come from the shared file, and keys in neither file give the fallback. The
// write goes to the own file, and the shared file is unchanged.
TEST_F(IniFileTest, TheSharedFileFillsInWhatTheOwnFileLacks) {
    const std::string shared = m_folder.path("shared.ini");
    writeText(shared, "[General]\nPort=4\nBaud=57600\nHEX=/lab/image.hex\n");
    ::chmod(shared.c_str(), 0444);
    writeText(m_file, "[General]\nPort=2\nHEX=\n");
    m_ini.setSharedFiles({shared});
    EXPECT_EQ(m_ini.ReadEntry("General", "Port", "1"), "2");             // own file first
    EXPECT_EQ(m_ini.ReadEntry("General", "HEX", "x"), "");               // present but empty still counts
    EXPECT_EQ(m_ini.ReadEntry("General", "Baud", "115200"), "57600");    // from the shared file
    EXPECT_EQ(m_ini.ReadEntry("General", "MHz", "3686400"), "3686400");  // in neither
    ASSERT_NE(m_ini.WriteEntry("General", "Baud", "9600"), 0) << m_ini.lastWriteError();
    EXPECT_EQ(m_ini.ReadEntry("General", "Baud", "115200"), "9600");
    EXPECT_EQ(readText(shared), "[General]\nPort=4\nBaud=57600\nHEX=/lab/image.hex\n")
        << "the shared file is never written";
}

TEST_F(IniFileTest, AFailedWriteReturnsZeroAndSaysWhy) {
    writeText(m_file, "[General]\nPort=1\n");
    ASSERT_NE(m_ini.WriteEntry("General", "Port", "2"), 0);

    // A file where the folder should be: a fault that root cannot bypass.
    writeText(m_folder.path("notafolder"), "");
    clsIniFile unwritable;
    unwritable.SetFile(m_folder.path("notafolder/common.ini"));
    EXPECT_EQ(unwritable.WriteEntry("General", "Password", "1ABCDE"), 0);
    EXPECT_NE(unwritable.lastWriteError().find("notafolder/common.ini"), std::string::npos)
        << unwritable.lastWriteError();
    EXPECT_EQ(unwritable.lastWriteError().find("1ABCDE"), std::string::npos) << "the value must not be shown";
    // The reason alone is the same for every key that fails for it, so a caller can tell it once.
    const std::string reason = unwritable.lastWriteReason();
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(unwritable.lastWriteError().ends_with(": " + reason)) << unwritable.lastWriteError();
    // A second key failing for the same cause gives the same lastWriteReason.
    EXPECT_EQ(unwritable.WriteEntry("General", "Port", "2"), 0);
    EXPECT_EQ(unwritable.lastWriteReason(), reason);

    // A value holding a newline is refused. The file still holds only the earlier Port=2.
    EXPECT_EQ(m_ini.WriteEntry("General", "HEX", "two\nlines"), 0);
    EXPECT_FALSE(m_ini.lastWriteError().empty());
    EXPECT_EQ(readText(m_file), "[General]\nPort=2\n");
    EXPECT_NE(m_ini.WriteEntry("General", "HEX", "one line"), 0);
    EXPECT_EQ(m_ini.lastWriteError(), "") << "a successful write clears the previous error";
    EXPECT_EQ(m_ini.lastWriteReason(), "");
}

// A name and value are split at the first '=', with spaces around it trimmed. Comment and blank
// lines are skipped, quotes stay in the value, and reading ends at the next section header.
TEST_F(IniFileTest, ReadSectionSplitsNameAndValue) {
    writeText(m_file,
              "[General]\n"
              "Port = 2\n"
              "Path=a=b\n"
              "Empty=\n"
              "; comment\n"
              "\n"
              "Quoted=\"x y\"\n"
              "[Next]\n"
              "Other=1\n");
    const std::vector<clsIniSection> expected{{"Port", "2"}, {"Path", "a=b"}, {"Empty", ""}, {"Quoted", "\"x y\""}};
    EXPECT_EQ(m_ini.ReadSection("GENERAL"), expected);
    EXPECT_TRUE(m_ini.ReadSection("Missing").empty());
}

TEST_F(IniFileTest, ALineWithoutEqualsEndsReadSection) {
    // The line without '=' ends the section, so Baud, which comes after it, is not returned.
    writeText(m_file, "[General]\nPort=2\nno equals here\nBaud=9600\n");
    const std::vector<clsIniSection> expected{{"Port", "2"}};
    EXPECT_EQ(m_ini.ReadSection("General"), expected);
}

TEST_F(IniFileTest, ReadSectionStopsAtItsBuffer) {
    // 40 lines of 29 characters plus a NUL: 1200 characters, more than the 1000 of the buffer.
    std::string text = "[General]\n";
    for (int i = 0; i < 40; ++i) text += "Key" + std::to_string(10 + i) + "=" + std::string(23, 'v') + "\n";
    writeText(m_file, text);
    const std::vector<clsIniSection> lines = m_ini.ReadSection("General");
    ASSERT_EQ(lines.size(), 34u);  // 33 whole lines of 30 characters, then 8 of the 34th
    // Keys start at Key10, so index 32 is Key42, the last whole line. The cut-off line still
    // splits at '=', which leaves Key43 with "vv".
    EXPECT_EQ(lines[32].strName, "Key42");
    EXPECT_EQ(lines[32].strValue, std::string(23, 'v'));
    EXPECT_EQ(lines[33].strName, "Key43");
    EXPECT_EQ(lines[33].strValue, "vv");
}

}  // namespace
