// SPDX-License-Identifier: MIT
#include "platform/profile/Profile.h"
#include "base/testsupport/AsUser.h"
#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kvtest::readText;
using kvtest::ScratchFolder;
using kvtest::writeText;

const std::string kSample =
    "; written by hand\n"
    "[General]\n"
    "Port = 3\n"
    "  baud=  115200  \t\n"
    "HEX=\"/home/me/my image.hex\"\n"
    "EEP='x'\n"
    "Quote=\"abc\n"
    "Empty=\n"
    "Dup=first\n"
    "Dup=second\n"
    ";Commented=1\n"
    "no equals line\n"
    "=no name\n"
    "\n"
    "[general]\n"
    "Port=99\n"
    "[ Other ]\n"
    "Key=other\n";

std::string readValue(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& defaultValue = "<default>", std::size_t size = 250) {
    std::string buffer(size + 10, '*');
    const std::size_t n = profile::readString(file, section, key, defaultValue, std::span(buffer.data(), size));
    EXPECT_EQ(buffer[n], '\0') << "value not terminated";
    return buffer.substr(0, n);
}

std::string readSectionText(const std::string& file, const std::string& section, std::size_t size = 1000) {
    std::string buffer(size + 10, '*');
    const std::size_t n = profile::readSection(file, section, std::span(buffer.data(), size));
    return buffer.substr(0, n + 1);  // with the final NUL, to see that it is there
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override { profile::setFaultHook(nullptr); }
    ScratchFolder m_folder;
    std::string m_file = m_folder.path("common.ini");
};

// Each case names a section, a key and the value readValue should return. "<default>" means the
// lookup found nothing and the default was handed back. Port=99 of the later "[general]" section
// never appears, because only the first section with a matching name is read.
TEST_F(ProfileTest, ReadsTheLenientDialect) {
    writeText(m_file, kSample);
    struct Case {
        const char *section, *key, *expected;
    };
    const Case cases[] = {
        {"General", "Port", "3"},
        {"GENERAL", "pORT", "3"},                     // names ignore case; the first section counts
        {"General", "Baud", "115200"},                // blanks around names and values
        {"General", "HEX", "/home/me/my image.hex"},  // double quotes removed
        {"General", "EEP", "x"},                      // single quotes removed
        {"General", "Quote", "\"abc"},                // an unmatched quote stays
        {"General", "Empty", ""},                     // present but empty is not the default
        {"General", "Dup", "first"},
        {"General", "Commented", "<default>"},
        {"General", "no equals line", "<default>"},
        {"General", "", "<default>"},
        {"General", "Missing", "<default>"},
        {"Other", "Key", "other"},  // blanks inside the brackets
        {"Other", "Port", "<default>"},
        {"Missing", "Port", "<default>"},
        {"", "Port", "<default>"},
    };
    // Streaming section and key after the check names the failing case in the test output, since
    // all cases share one loop.
    for (const Case& c : cases) EXPECT_EQ(readValue(m_file, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// Several keys are one transaction: all are written or none, a key without a value is removed,
// and nothing to write creates no file.
TEST_F(ProfileTest, SeveralKeysAreWrittenTogetherOrNotAtAll) {
    // Baud appears in both sections, so the expected text shows that removing General's Baud
    // leaves Other's Baud untouched.
    writeText(m_file, "; mine\n[General]\nPort=3\nBaud=9600\n[Other]\nBaud=1\n");
    // Port is replaced in place, the nullopt removes Baud, and MHz is new. The expected text
    // places MHz where Baud stood, right after Port, which is the end of the section once Baud is
    // gone.
    const std::vector<profile::Change> changes = {{"Port", "4"}, {"Baud", std::nullopt}, {"MHz", "7372800"}};
    ASSERT_TRUE(profile::writeEntries(m_file, "General", changes).ok);
    EXPECT_EQ(readText(m_file), "; mine\n[General]\nPort=4\nMHz=7372800\n[Other]\nBaud=1\n");

    // One refused value refuses them all, and the file is left as it was.
    const std::vector<profile::Change> refused = {{"Port", "5"}, {"HEX", "a\nb"}};
    // HEX's value holds a newline, so the whole set is refused, although Port=5 on its own would
    // have been accepted.
    const profile::WriteResult result = profile::writeEntries(m_file, "General", refused);
    EXPECT_FALSE(result.ok);
    // rfind with position 0 returns 0 only when the error starts with this text. It names every
    // key of the set, the section and the path, and the reason follows the colon.
    EXPECT_EQ(result.error.rfind("Cannot write keys \"Port\", \"HEX\" of section \"General\" to " + m_file + ": ", 0), 0u)
        << result.error;
    // Port is still 4 from the first call, so no part of the refused set reached the file.
    EXPECT_EQ(readText(m_file), "; mine\n[General]\nPort=4\nMHz=7372800\n[Other]\nBaud=1\n");

    // Removing keys from a file that does not exist leaves it so.
    const std::string none = m_folder.path("none.ini");
    // The key and the file are both absent, so the removal has nothing to do. It still reports
    // success and does not create an empty file.
    const std::vector<profile::Change> removals = {{"Port", std::nullopt}};
    EXPECT_TRUE(profile::writeEntries(none, "General", removals).ok);
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(ProfileTest, SectionNamesComeOnceInFileOrder) {
    writeText(m_file, kSample);
    // The "[general]" section of kSample matches "General" ignoring case, so it adds no second
    // name. "[ Other ]" comes back trimmed of its inner blanks.
    EXPECT_EQ(profile::readSectionNames(m_file), (std::vector<std::string>{"General", "Other"}));
    // A missing file gives an empty list, not an error.
    EXPECT_EQ(profile::readSectionNames(m_folder.path("missing.ini")), std::vector<std::string>{});
}

TEST_F(ProfileTest, MissingOrUnreadableFileGivesDefaults) {
    EXPECT_EQ(readValue(m_file, "General", "Port", "1"), "1");
    // A folder now stands at the file's path. Readers treat it like a missing file and return the
    // default.
    std::filesystem::create_directory(m_file);  // a folder where the file should be
    EXPECT_EQ(readValue(m_file, "General", "Port", "1"), "1");
    // readSection gives only the closing NUL when the file cannot be read.
    EXPECT_EQ(readSectionText(m_file, "General"), std::string(1, '\0'));
}

TEST_F(ProfileTest, CutsValuesAndDefaultsToTheBuffer) {
    const std::string longValue(300, 'v');
    writeText(m_file, "[General]\nHEX=" + longValue + "\n");
    // readValue's buffer offers 250 characters, so 249 characters fit and the last slot takes the
    // terminator.
    EXPECT_EQ(readValue(m_file, "General", "HEX"), longValue.substr(0, 249));
    // When the key is missing, the default is cut to the buffer in the same way as a found value.
    EXPECT_EQ(readValue(m_file, "General", "EEP", longValue), longValue.substr(0, 249));
    // A buffer of size 1 has room only for the terminator, so even a long value comes back empty.
    EXPECT_EQ(readValue(m_file, "General", "HEX", "", 1), "");
    std::array<char, 1> none{'*'};
    // A zero-length span returns 0 and writes nothing at all, not even a NUL, so the guard byte
    // keeps its '*'.
    EXPECT_EQ(profile::readString(m_file, "General", "HEX", "", std::span(none.data(), 0)), 0u);
    EXPECT_EQ(none[0], '*');
}

TEST_F(ProfileTest, SectionLinesAreNulSeparated) {
    writeText(m_file, kSample);
    using namespace std::string_literals;
    // readSection returns raw lines with the blanks around names and values trimmed, but quotes
    // kept. Comment and blank lines are dropped, while lines without '=' or without a name are
    // kept. Only the first section matching "general" is used, so Port=99 is absent.
    EXPECT_EQ(readSectionText(m_file, "general"),
              "Port=3\0baud=115200\0HEX=\"/home/me/my image.hex\"\0EEP='x'\0Quote=\"abc\0Empty=\0"
              "Dup=first\0Dup=second\0no equals line\0=no name\0\0"s);
    // A missing section yields just the closing NUL.
    EXPECT_EQ(readSectionText(m_file, "Missing"), "\0"s);

    // Cut to size - 2 characters followed by two NULs, and that count is returned.
    std::string buffer(20, '*');
    // The span has 12 slots. Ten characters fit in "Port=3\0bau", where the separator counts as
    // one of the ten. Two NULs fill slots 10 and 11, and the count returned excludes those two
    // NULs.
    EXPECT_EQ(profile::readSection(m_file, "General", std::span(buffer.data(), 12)), 10u);
    // The 13th byte is still '*', so nothing was written past the span.
    EXPECT_EQ(buffer.substr(0, 13), "Port=3\0bau\0\0*"s);

    // readEntries parses pairs as readString does. Quotes are stripped, an unmatched quote is
    // kept, and both Dup lines are listed in file order. Lines without '=' or without a name are
    // left out.
    const std::vector<profile::Entry> expected{{"Port", "3"},    {"baud", "115200"}, {"HEX", "/home/me/my image.hex"},
                                               {"EEP", "x"},     {"Quote", "\"abc"}, {"Empty", ""},
                                               {"Dup", "first"}, {"Dup", "second"}};
    EXPECT_EQ(profile::readEntries(m_file, "GENERAL"), expected);
}

TEST_F(ProfileTest, CreatesFileAndSectionWithOwnerOnlyMode) {
    // Clearing the umask means a 0600 result can come only from the writer choosing that mode. The
    // old mask is restored straight after the call.
    const mode_t oldMask = ::umask(0);  // the mode must not depend on the caller's umask
    const profile::WriteResult result = profile::writeString(m_file, "General", "Port", "2");
    ::umask(oldMask);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.error.empty());
    // A new file gets the section header and the key, each ending with "\n".
    EXPECT_EQ(readText(m_file), "[General]\nPort=2\n");
    EXPECT_EQ(modeOf(m_file), 0600u);

    ASSERT_TRUE(profile::writeString(m_file, "Ports", "COM1", "/dev/ttyUSB0").ok);
    // A new section is appended after a blank separator line.
    EXPECT_EQ(readText(m_file), "[General]\nPort=2\n\n[Ports]\nCOM1=/dev/ttyUSB0\n");
}

TEST_F(ProfileTest, WritingKeepsEverythingElse) {
    writeText(m_file, kSample);
    // The key matches ignoring case. Its value is replaced, but the existing spelling "Port" is
    // kept. Only this line is rewritten, which drops the blanks around '='.
    ASSERT_TRUE(profile::writeString(m_file, "GENERAL", "PORT", "4").ok);    // replaces, keeps "Port"
    // "general" matches the first section. The new key follows its last entry line "=no name" and
    // comes before the blank line that ends the section.
    ASSERT_TRUE(profile::writeString(m_file, "general", "Verify", "1").ok);  // new key at the section's end
    ASSERT_TRUE(profile::writeString(m_file, "Other", "key", "changed").ok);
    // The expected text is kSample with just these three edits. Every other byte must survive,
    // including the comment, the malformed lines and the second "[general]" section.
    std::string expected = kSample;
    expected.replace(expected.find("Port = 3"), 8, "Port=4");
    expected.replace(expected.find("=no name\n") + 9, 0, "Verify=1\n");
    expected.replace(expected.find("Key=other"), 9, "Key=changed");
    EXPECT_EQ(readText(m_file), expected);
    // Reading back through lowercase names gives 4, so Port=99 in the later duplicate section
    // still does not count.
    EXPECT_EQ(readValue(m_file, "general", "port"), "4");
}

TEST_F(ProfileTest, KeepsLineEndsByteOrderMarkAndMode) {
    // A UTF-8 byte order mark, CRLF line ends and a last line with no line end at all.
    writeText(m_file, "\xEF\xBB\xBF[General]\r\nPort=1\r\n[B]\r\nx=1");
    ::chmod(m_file.c_str(), 0640);
    ASSERT_TRUE(profile::writeString(m_file, "general", "Baud", "9600").ok);
    // x=1 had no line end, so the writer adds CRLF before appending y=2.
    ASSERT_TRUE(profile::writeString(m_file, "B", "y", "2").ok);
    // The new section C follows the CRLF convention of the file, including its blank separator
    // line.
    ASSERT_TRUE(profile::writeString(m_file, "C", "z", "3").ok);
    EXPECT_EQ(readText(m_file),
              "\xEF\xBB\xBF[General]\r\nPort=1\r\nBaud=9600\r\n[B]\r\nx=1\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");
    // A mode of 0640, set by hand, survives the file being replaced.
    EXPECT_EQ(modeOf(m_file), 0640u);
}

TEST_F(ProfileTest, ValuesReadBackExactlyAsWritten) {
    // Each value would be mistaken for syntax if stored raw: blanks at either end, quotes, '=',
    // comment and section markers, and non-ASCII bytes. Because each must read back exactly, the
    // writer has to quote in the way the reader strips.
    const char* values[] = {"plain",    "",   " leading", "trailing ",       "\tboth\t",        "\"quoted\"",
                            "'single'", "\"", "a=b=c",    "; not a comment", "[not a section]", "\xC3\xA4\xE2\x82\xAC"};
    for (const char* value : values) {
        ASSERT_TRUE(profile::writeString(m_file, "General", "Value", value).ok) << value;
        EXPECT_EQ(readValue(m_file, "General", "Value"), value);
        // Port is never written, so getting the default "1" shows that no value broke out into a
        // key of its own.
        EXPECT_EQ(readValue(m_file, "General", "Port", "1"), "1") << "a value leaked into another key: " << value;
    }
}

TEST_F(ProfileTest, RefusesWhatCannotStandOnOneLine) {
    writeText(m_file, kSample);
    struct Case {
        const char *section, *key;
        std::string value;
    };
    // The cases cover a newline or NUL inside a value, and keys containing '=', empty, or starting
    // with ';' or '['. They also cover sections containing ']' or a newline, and a section of
    // blanks only.
    const Case cases[] = {
        {"General", "Password", "12\nPort=9"},  // would inject a key
        {"General", "Password", std::string("a\0b", 3)},
        {"General", "Port=", "1"},
        {"General", "", "1"},
        {"General", ";Port", "1"},
        {"General", "[Port", "1"},
        {"Gen]eral", "Port", "1"},
        {" ", "Port", "1"},
        {"Gen\neral", "Port", "1"},
    };
    for (const Case& c : cases) {
        const profile::WriteResult result = profile::writeString(m_file, c.section, c.key, c.value);
        EXPECT_FALSE(result.ok) << c.key;
        // Every refusal names the file.
        EXPECT_NE(result.error.find(m_file), std::string::npos) << result.error;
        // Refused values other than the plain "1" must not appear in the error text, since such a
        // value may be a password.
        if (c.value != "1") {
            EXPECT_EQ(result.error.find(c.value), std::string::npos) << "value shown";
        }
    }
    // No refused write changed a byte of the file.
    EXPECT_EQ(readText(m_file), kSample);
}

TEST_F(ProfileTest, FailedWritesLeaveTheFileAlone) {
    // Root ignores permission bits, so the unwritable places are ones no user can write to.
    writeText(m_folder.path("plain"), "x");
    // The parent of this path is a regular file, so the write fails with "Not a directory".
    const std::string inFile = m_folder.path("plain/common.ini");
    profile::WriteResult result = profile::writeString(inFile, "General", "Port", "1");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("Not a directory"), std::string::npos) << result.error;

    EXPECT_FALSE(profile::writeString("", "General", "Port", "1").ok);

    // Writing into a missing folder fails without MissingFolder::Create, and the folder is not
    // made.
    result = profile::writeString(m_folder.path("missing/common.ini"), "General", "Port", "1");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("No such file or directory"), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("missing")));

    // A folder where the file should be is neither read nor replaced.
    std::filesystem::create_directory(m_file);
    // Writing to a path that is a folder fails, and the folder is left in place.
    result = profile::writeString(m_file, "General", "Port", "1");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(std::filesystem::is_directory(m_file));
}

TEST_F(ProfileTest, CreatesMissingFoldersWhenAsked) {
    const std::string nested = m_folder.path("a/b/common.ini");
    // MissingFolder::Create makes both a and b.
    ASSERT_TRUE(profile::writeString(nested, "General", "Port", "1", profile::MissingFolder::Create).ok);
    EXPECT_EQ(readValue(nested, "General", "Port"), "1");
    // Folders made by the writer get 0700, and the file gets 0600.
    EXPECT_EQ(modeOf(m_folder.path("a/b")), 0700u);
    EXPECT_EQ(modeOf(nested), 0600u);

    writeText(m_folder.path("plain"), "x");
    // Create cannot make a folder through a regular file named "plain", so the write fails.
    EXPECT_FALSE(profile::writeString(m_folder.path("plain/sub/common.ini"), "General", "Port", "1",
                                      profile::MissingFolder::Create)
                     .ok);
}

// The step the hook should fail. It is global because failAtStep is a plain function pointer with
// no context argument.
profile::WriteStep g_failingStep;
// The hook returns ENOSPC for the chosen step and 0 for every other step. The test expects the
// error to read as the named call failing with "No space left on device".
int failAtStep(profile::WriteStep step) { return step == g_failingStep ? ENOSPC : 0; }

TEST_F(ProfileTest, AFailureAtAnyStepKeepsTheOldFile) {
    writeText(m_file, kSample);
    const std::size_t before = entriesIn(m_folder.path());
    profile::setFaultHook(&failAtStep);
    // Each write step is paired with the system call name the error text is expected to carry.
    const std::pair<profile::WriteStep, const char*> steps[] = {{profile::WriteStep::CreateTemporary, "open"},
                                                                {profile::WriteStep::Write, "write"},
                                                                {profile::WriteStep::Sync, "fsync"},
                                                                {profile::WriteStep::Rename, "rename"}};
    for (const auto& [step, call] : steps) {
        g_failingStep = step;
        const profile::WriteResult result = profile::writeString(m_file, "General", "Port", "7");
        EXPECT_FALSE(result.ok) << call;
        EXPECT_NE(result.error.find(std::string(call) + ": No space left on device"), std::string::npos)
            << result.error;
        // After each failure the old contents remain, and the folder holds no extra entry, so the
        // temporary file was removed.
        EXPECT_EQ(readText(m_file), kSample) << call;
        EXPECT_EQ(entriesIn(m_folder.path()), before) << "temporary file left behind after " << call;
    }
    // The hook must be cleared before the final write, which shows the writer works again once
    // nothing is injected.
    profile::setFaultHook(nullptr);
    EXPECT_TRUE(profile::writeString(m_file, "General", "Port", "7").ok);
    EXPECT_EQ(readValue(m_file, "General", "Port"), "7");
}

TEST_F(ProfileTest, FollowsALinkToTheSettingsFile) {
    std::filesystem::create_directory(m_folder.path("real"));
    writeText(m_folder.path("real/common.ini"), "[General]\nPort=1\n");
    // The link target is relative, so it resolves from the link's own folder.
    std::filesystem::create_symlink("real/common.ini", m_file);
    ASSERT_TRUE(profile::writeString(m_file, "General", "Port", "5").ok);
    // The link itself stays a link, and the new contents land in its target.
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_EQ(readText(m_folder.path("real/common.ini")), "[General]\nPort=5\n");

    std::filesystem::remove(m_folder.path("real/common.ini"));
    // With the target gone the link dangles. The write fails instead of replacing the link with a
    // regular file.
    const profile::WriteResult result = profile::writeString(m_file, "General", "Port", "6");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
}

TEST_F(ProfileTest, ReadValueGivesWholeValues) {
    // Both values are longer than the 250-slot buffer the readValue helper uses.
    // profile::readValue returns the whole string, or nullopt for a missing key or a missing file.
    const std::string longPath = "/" + std::string(299, 'p');
    const std::string scrambled(20 * 18, 'Q');  // a 20-byte password in its stored form
    ASSERT_TRUE(profile::writeString(m_file, "General", "HEX", longPath).ok);
    ASSERT_TRUE(profile::writeString(m_file, "General", "Password", scrambled).ok);
    EXPECT_EQ(profile::readValue(m_file, "General", "HEX"), longPath);
    EXPECT_EQ(profile::readValue(m_file, "general", "PASSWORD"), scrambled);
    EXPECT_EQ(profile::readValue(m_file, "General", "EEP"), std::nullopt);
    EXPECT_EQ(profile::readValue(m_folder.path("missing.ini"), "General", "HEX"), std::nullopt);
}

// Runs `work` in `count` child processes at once and waits for all; true when each exited 0.
template <typename Work>
bool inChildren(int count, Work work) {
    // Children are forked one after another, so all of them run at the same time before any is
    // waited for.
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        // The child leaves through _exit, so atexit handlers and the test framework's teardown
        // never run inside it.
        if (pid == 0) ::_exit(work(i) ? 0 : 1);
        if (pid < 0) return false;
        children.push_back(pid);
    }
    bool allOk = true;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal or exiting non-zero makes the result false. Every child is
        // still waited for.
        allOk = allOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return allOk;
}

TEST_F(ProfileTest, ConcurrentWritersInSeveralProcessesLoseNoKey) {
    // With 4 writers and 50 keys each, 200 distinct keys end up in one section.
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 50;
    writeText(m_file, "; shared by several programs\n[General]\nPort=1\n");
    // Each write reads the whole file and replaces it. Unless writers in different processes are
    // serialized, one process could replace the file with a copy that lacks another's newest key.
    ASSERT_TRUE(inChildren(kWriters, [&](int writer) {
        for (int key = 0; key < kKeysEach; ++key) {
            const std::string name = "W" + std::to_string(writer) + "K" + std::to_string(key);
            if (!profile::writeString(m_file, "General", name, "value of " + name).ok) return false;
        }
        return true;
    })) << "a writer reported a failure";
    int missing = 0;
    for (int writer = 0; writer < kWriters; ++writer)
        for (int key = 0; key < kKeysEach; ++key) {
            const std::string name = "W" + std::to_string(writer) + "K" + std::to_string(key);
            if (profile::readValue(m_file, "General", name) != "value of " + name) ++missing;
        }
    EXPECT_EQ(missing, 0);
    // The original key and the leading comment survive all 200 rewrites.
    EXPECT_EQ(profile::readValue(m_file, "General", "Port"), "1");
    EXPECT_EQ(readText(m_file).rfind("; shared by several programs\n", 0), 0u);
}

// A set of names allows an exact comparison of the folder before and after, not just a count.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(ProfileTest, AKilledWriterLeavesNoCopyBehind) {
    // A large file makes each write long enough for the kills to land inside it.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(profile::writeString(m_file, "Bulk", "K" + std::to_string(i), std::string(400, 'x')).ok);
    // The 200 bulk keys of 400 bytes each make the file about 80 KB.
    const std::set<std::string> before = namesIn(m_folder.path());
    // The delays before each kill vary from round to round, from 2 ms up to about 7 ms, so kills
    // land at different points of a write.
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        // The child writes endlessly until it is killed, so the child never reaches the test code
        // after this branch.
        if (pid == 0) {
            for (int i = 0;; ++i) profile::writeString(m_file, "General", "Password", "secret" + std::to_string(i));
        }
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(2000 + round * 397 % 5000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // K199 is the last bulk key. If it reads back whole after each kill, the file was never
        // left half written.
        EXPECT_EQ(profile::readValue(m_file, "Bulk", "K199"), std::string(400, 'x')) << "round " << round;
        // The new contents have no name while they are written; only a kill in the instant between
        // link and rename can leave one, and each write clears what an earlier one left, so copies
        // never pile up however often that instant is hit.
        EXPECT_LE(namesIn(m_folder.path()).size(), before.size() + 1) << "round " << round;
    }
    // A temporary can only be left in the instant between link and rename; the next write clears it.
    ASSERT_TRUE(profile::writeString(m_file, "General", "Port", "2").ok);
    // One complete write clears any temporary a killed writer left, so the folder matches the
    // earlier listing exactly.
    EXPECT_EQ(namesIn(m_folder.path()), before);
}

TEST_F(ProfileTest, StaleTemporariesAreRemovedUnderTheLock) {
    writeText(m_file, "[General]\nPort=1\n");
    // Stale temporaries are a dot, the file name, a dot and exactly six more characters. The kept
    // names miss that pattern: the lock file, a name without the dot, another base name, and only
    // five characters.
    const std::string stale[] = {".common.ini.a1B2c3", ".common.ini.XXXXXX"};
    const std::string kept[] = {".common.ini.lock", "common.ini.a1B2c3", ".other.ini.a1B2c3", ".common.ini.a1B2c"};
    for (const std::string& name : stale) writeText(m_folder.path(name), "old copy with the password");
    for (const std::string& name : kept) writeText(m_folder.path(name), "someone else's");
    // One successful write removes every stale temporary and no kept name.
    ASSERT_TRUE(profile::writeString(m_file, "General", "Port", "2").ok);
    for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(m_folder.path(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(m_folder.path(name))) << name;
}

}  // namespace

namespace {

// lstat reports the owner of a link itself rather than its target, which the link tests need.
uid_t ownerOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_uid;
}

#define REQUIRE_ROOT()                                                                    \
    do {                                                                                  \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user"; \
    } while (false)

// A Secret write leaves the file at 0600 whatever its mode before, or when the file is new. A
// Plain write keeps the existing mode. In every case the owner stays the writing user.
TEST_F(ProfileTest, APasswordLeavesTheFileOwnerOnlyOtherKeysKeepTheMode) {
    struct Case {
        const char* name;
        std::optional<mode_t> before;  // nullopt: no file yet
        profile::Secrecy secrecy;
        mode_t after;
    };
    using profile::Secrecy;
    const Case cases[] = {
        {"made by hand with umask 022", 0644, Secrecy::Secret, 0600},
        {"world-writable", 0666, Secrecy::Secret, 0600},
        {"group-readable", 0640, Secrecy::Secret, 0600},
        {"new file", std::nullopt, Secrecy::Secret, 0600},
        {"plain key into a 0644 file", 0644, Secrecy::Plain, 0644},
        {"plain key into a 0664 file", 0664, Secrecy::Plain, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so the "new file" case truly creates one.
        std::filesystem::remove(m_file);
        if (c.before) {
            writeText(m_file, "[General]\nPort=1\n");
            ASSERT_EQ(::chmod(m_file.c_str(), *c.before), 0);
        }
        const profile::WriteResult result =
            profile::writeString(m_file, "General", "Password", "0A0B", profile::MissingFolder::Fail, c.secrecy);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(modeOf(m_file), c.after);
        EXPECT_EQ(ownerOf(m_file), ::geteuid());
    }
}

// The file belongs to kNobody and is writable by everyone. A Secret write into it is refused, and
// the error names the file and the owner's uid, which is 65534 here. Contents and owner are
// unchanged.
TEST_F(ProfileTest, APasswordIsNotWrittenIntoAnotherUsersFile) {
    REQUIRE_ROOT();
    writeText(m_file, "[General]\nPort=1\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0666), 0);
    ASSERT_EQ(::chown(m_file.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    const profile::WriteResult result = profile::writeString(m_file, "General", "Password", "0A0B",
                                                             profile::MissingFolder::Fail, profile::Secrecy::Secret);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(m_file), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("uid 65534"), std::string::npos) << result.error;
    EXPECT_EQ(readText(m_file), "[General]\nPort=1\n");
    EXPECT_EQ(ownerOf(m_file), kvtest::kNobody);
}

// Root writes into a folder owned by kNobody. Both a new file and a replaced file end up owned by
// that folder's owner.
TEST_F(ProfileTest, RootSavingIntoAnotherUsersFolderKeepsThatUserTheOwner) {
    REQUIRE_ROOT();
    const std::string folder = m_folder.path("home");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    const std::string file = folder + "/common.ini";

    ASSERT_TRUE(profile::writeString(file, "General", "Port", "2").ok);
    EXPECT_EQ(ownerOf(file), kvtest::kNobody) << "a new file";
    ASSERT_TRUE(profile::writeString(file, "General", "Baud", "9600").ok);
    EXPECT_EQ(ownerOf(file), kvtest::kNobody) << "a replaced file";

    // The file is now owned by another uid, so a Secret write is refused and no Password key
    // appears.
    const profile::WriteResult result = profile::writeString(file, "General", "Password", "0A0B",
                                                             profile::MissingFolder::Fail, profile::Secrecy::Secret);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("uid 65534"), std::string::npos) << result.error;
    EXPECT_EQ(profile::readValue(file, "General", "Password"), std::nullopt);
}

// A Secret write refuses to follow a link owned by another user, a link in a folder owned by
// another user, or a chain whose second link is owned by another user. Each time the error says
// "is not followed", the victim file is untouched, and the link stays a link.
TEST_F(ProfileTest, LinksAreFollowedOnlyWhenTheyAndTheirFolderAreTheWriters) {
    REQUIRE_ROOT();
    struct Case {
        const char* name;
        bool foreignLink;
        bool foreignFolder;
        bool secondHopForeign;  // a chain: our link to a link someone else owns
    };
    const Case cases[] = {
        {"link owned by another user", true, false, false},
        {"link in a folder of another user", false, true, false},
        {"second link of a chain owned by another user", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ScratchFolder scratch;
        const std::string shared = scratch.path("shared");
        std::filesystem::create_directory(shared);
        const std::string victim = scratch.path("victim.txt");
        writeText(victim, "[General]\nPort=1\n");
        const std::string link = shared + "/common.ini";
        if (c.secondHopForeign) {
            const std::string hop = shared + "/hop";
            std::filesystem::create_symlink(victim, hop);
            ASSERT_EQ(::lchown(hop.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
            // "hop" is relative, so it resolves inside the shared folder to the foreign link.
            std::filesystem::create_symlink("hop", link);
        } else {
            std::filesystem::create_symlink(victim, link);
        }
        if (c.foreignLink) {
            ASSERT_EQ(::lchown(link.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
        }
        if (c.foreignFolder) {
            ASSERT_EQ(::chown(shared.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
        }

        const profile::WriteResult result = profile::writeString(
            link, "General", "Password", "0A0B", profile::MissingFolder::Fail, profile::Secrecy::Secret);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("is not followed"), std::string::npos) << result.error;
        EXPECT_EQ(readText(victim), "[General]\nPort=1\n");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

TEST_F(ProfileTest, UnreadableFilesAreReportedWithTheReason) {
    // The folder is opened to everyone so that the ordinary user's failure comes from the file's
    // own mode, not from the folder.
    ASSERT_EQ(::chmod(m_folder.path().c_str(), 0755), 0);
    EXPECT_EQ(profile::readProblem(m_file), "") << "a missing file is no problem";
    writeText(m_file, "[General]\nPort=3\n");
    EXPECT_EQ(profile::readProblem(m_file), "");

    // Root ignores permission bits, so the unreadable case is checked in a helper running as an
    // ordinary user. A result of 0 means the problem text named the file and gave "Permission
    // denied".
    ASSERT_EQ(::chmod(m_file.c_str(), 0), 0);
    const std::string file = m_file;
    EXPECT_EQ(kvtest::runAsOrdinaryUser([&] {
                  const std::string problem = profile::readProblem(file);
                  const bool named = problem.find(file) != std::string::npos;
                  const bool why = problem.find("Permission denied") != std::string::npos;
                  return named && why ? 0 : 1;
              }),
              0);

    std::filesystem::remove(m_file);
    std::filesystem::create_directory(m_file);
    // A folder at the file's path is reported as "not a regular file".
    EXPECT_NE(profile::readProblem(m_file).find("not a regular file"), std::string::npos);
}

// A child takes an exclusive flock on the folder itself, the lock the writer needs, and keeps it
// for 30 seconds. The writer must give up after kLockPatienceMs and name the folder and the
// holder's pid.
TEST_F(ProfileTest, AWriterGivesUpOnAHeldLockNamingItsHolder) {
    writeText(m_file, "[General]\nPort=1\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        ::write(ready[1], "x", 1);
        ::sleep(30);
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char byte = 0;
    // Blocking until the child's byte arrives makes sure the lock is held before the writer
    // starts.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    const profile::WriteResult result = profile::writeString(m_file, "General", "Port", "2");
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("lock on the folder " + m_folder.path()), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("pid " + std::to_string(holder)), std::string::npos) << result.error;
    // The writer waited at least its full patience, and the test allows at most 3000 ms beyond
    // that.
    EXPECT_GE(waited, std::chrono::milliseconds(profile::kLockPatienceMs));
    EXPECT_LT(waited, std::chrono::milliseconds(profile::kLockPatienceMs + 3000));
    EXPECT_EQ(readText(m_file), "[General]\nPort=1\n");
    // Killing the holder closes its descriptor, which releases the flock, so the next write
    // succeeds.
    ASSERT_TRUE(profile::writeString(m_file, "General", "Port", "2").ok) << "the lock is free again";
}

}  // namespace
