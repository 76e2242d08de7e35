// SPDX-License-Identifier: MIT
#include "random/DiehardWord.h"
#include "random/PRNG.h"

#include "random/tests/ScriptedClock.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/testsupport/ScratchFolder.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavisk::PRNG;
using tavisk::testing::ScriptedClock;

// Err_Description must hold exactly this text, trailing space included, after a blank name.
constexpr const char* kCancelMessage =
    "Action Cancelled. Please provide valid file name for output of random numbers. ";

// A scratch folder whose path joins with names.
struct TempDir {
    kvtest::ScratchFolder folder;
    fs::path path() const { return folder.path(); }
};

std::string readFile(const fs::path& path) { return kvtest::readText(path); }

// Every line: 80 upper-case hexadecimal digits and CR LF.
void expectDiehardLines(const std::string& content, std::size_t lines) {
    // The total size is checked first: each line is 80 digits plus CR LF, so 82 bytes. An ASSERT
    // inside this void helper ends only the helper, so callers continue.
    ASSERT_EQ(content.size(), lines * 82);
    static const std::regex kLine("[0-9A-F]{80}\r\n");
    for (std::size_t i = 0; i < lines; ++i)
        ASSERT_TRUE(std::regex_match(content.substr(i * 82, 82), kLine)) << "line " << i + 1;
}

// The working folder is switched to the scratch folder, so any file created under a blank name
// would land there and fail the emptiness check. Each name gets a fresh object, so the message is
// not appended twice.
TEST(DiehardTxtFile, BlankNamesAreRefused) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const char* name : {"", "   "}) {
        ScriptedClock clock;
        PRNG prng(clock);
        EXPECT_FALSE(prng.DiehardTxtFile(name, 2));
        EXPECT_EQ(prng.Err_Description(), kCancelMessage);
    }
    // Only non-fatal checks come before this line, so the old working folder is always restored.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DiehardTxtFile, WritesLinesOfTenWords) {
    TempDir dir;
    // Zero lines still gives true and an empty file.
    for (std::int32_t lines : {0, 1, 2, 50}) {
        ScriptedClock clock;
        PRNG prng(clock);
        const fs::path file = dir.path() / ("out" + std::to_string(lines) + ".txt");
        ASSERT_TRUE(prng.DiehardTxtFile(file.string(), lines));
        expectDiehardLines(readFile(file), static_cast<std::size_t>(lines));
        EXPECT_EQ(prng.Err_Description(), "");
    }
}

TEST(DiehardTxtFile, OverwritesAndKeepsTheNameUntrimmed) {
    TempDir dir;
    // The leading and trailing spaces must reach the file system, while 463 shows that a name made
    // only of spaces is refused.
    const fs::path file = dir.path() / " spaced name ";
    // 1000 bytes of old content prove the file is truncated: afterwards exactly 82 bytes may
    // remain.
    std::ofstream(file) << std::string(1000, 'x');
    ScriptedClock clock;
    PRNG prng(clock);
    ASSERT_TRUE(prng.DiehardTxtFile(file.string(), 1));
    expectDiehardLines(readFile(file), 1);
}

TEST(DiehardTxtFile, DefaultIsHundredLines) {
    TempDir dir;
    ScriptedClock clock;
    PRNG prng(clock);
    ASSERT_TRUE(prng.DiehardTxtFile((dir.path() / "d.txt").string()));
    expectDiehardLines(readFile(dir.path() / "d.txt"), 100);
}

TEST(DiehardTxtFile, UncreatableFileIsReported) {
    TempDir dir;
    ScriptedClock clock;
    PRNG prng(clock);
    // The folder "missing" is never created, so the open fails. The message joins the name and the
    // system's error text, followed by ". ".
    const std::string name = (dir.path() / "missing" / "x.txt").string();
    EXPECT_FALSE(prng.DiehardTxtFile(name, 2));
    EXPECT_EQ(prng.Err_Description(), "Path/File access error: " + name + ": No such file or directory. ");
}

TEST(DiehardTxtFile, NameWithNulIsRefused) {
    TempDir dir;
    ScriptedClock clock;
    PRNG prng(clock);
    // At the system level an embedded NUL would cut the path short at "a". The emptiness check
    // proves no such file was created.
    const std::string name = (dir.path() / "a").string() + std::string(1, '\0') + "b";
    EXPECT_FALSE(prng.DiehardTxtFile(name, 1));
    EXPECT_EQ(prng.Err_Description(), "Bad file name or number. ");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A device that refuses every write: the one line sits in the stream buffer until the close, and
// a failed close must not be reported as success.
TEST(DiehardTxtFile, FailedFinalWriteIsReported) {
    // Every write to /dev/full fails with "No space left on device". Both one line and 200 lines
    // must be reported as failures.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (std::int32_t lines : {1, 200}) {
        ScriptedClock clock;
        PRNG prng(clock);
        EXPECT_FALSE(prng.DiehardTxtFile("/dev/full", lines));
        EXPECT_EQ(prng.Err_Description(), "Path/File access error: /dev/full: No space left on device. ");
    }
}

// A file size limit stops the writing part-way; the lines written before stay in the file.
TEST(DiehardTxtFile, LinesBeforeAFailureStay) {
    TempDir dir;
    const fs::path file = dir.path() / "limited.txt";
    // Room for exactly 100 lines of 82 bytes.
    constexpr rlim_t kLimit = 82 * 100;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The soft limit cannot be raised past the hard one, so a smaller hard limit skips the test.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kLimit) GTEST_SKIP() << "file size limit too small";
    // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE. Ignoring it makes the
    // write fail with EFBIG instead, which gives the "File too large" text.
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    ScriptedClock clock;
    PRNG prng(clock);
    const bool written = prng.DiehardTxtFile(file.string(), 1000);

    // The limit and the signal handler are restored before any check can end the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(prng.Err_Description(), "Path/File access error: " + file.string() + ": File too large. ");
    // The 100 lines that fit under the limit stay in the file.
    expectDiehardLines(readFile(file), 100);
}

struct WordCase {
    double value;
    const char* word;
};

// The digits after the point of the value's text are read as a number, and its low 32 bits are
// written as eight hex digits. The E-notation rows show that the exponent text is part of what
// gets read.
TEST(DiehardWord, LowBitsOfTheDigitsPaddedToEight) {
    const WordCase cases[] = {
        {0.123456789012345, "860DDF79"},  // 123456789012345 = 7048 860DDF79 hex
        {0.5, "00000005"},
        {0.000123, "0000007B"},
        {0.999999999999999, "A4C67FFF"},  // 999999999999999 = 3 8D7E A4C67FFF hex
        {1.5e-06, "00000000"},            // "1.5E-06": the digits after "1." are 5E-06
        {1e-06, "00000006"},              // "1E-06": "-06" reads as -6
    };
    // The conversion collects complaints in errorText, so an empty text afterwards means no row
    // complained.
    std::string errorText;
    tavisk::BaseConversion conversion(errorText);
    for (const auto& row : cases) EXPECT_EQ(tavisk::diehardWord(row.value, conversion), row.word) << row.value;
    EXPECT_EQ(errorText, "");
    // Zero yields no word: the conversion raises kv::ErrTypeMismatch, with "Korvid" as the
    // expected source.
    EXPECT_FAILURE(tavisk::diehardWord(0.0, conversion), kv::ErrTypeMismatch, "Korvid");
}

// "<i> -  Avg: <number>  Min: <15 decimals>  Max: <number>  Sum: <number>" and CR LF.
struct ReportLine {
    long long runs;
    double average, minimum, maximum, sum;
};

std::vector<ReportLine> parseReport(const std::string& report) {
    // The minimum must be one digit, a point or comma, then exactly 15 decimals. The other three
    // numbers are only checked to be free of blanks.
    static const std::regex kLine(R"((\d+) -  Avg: (\S+)  Min: (\d[.,]\d{15})  Max: (\S+)  Sum: (\S+)\r\n)");
    std::vector<ReportLine> lines;
    auto begin = std::sregex_iterator(report.begin(), report.end(), kLine);
    // consumed marks the end of the last match. Each match must start there, so stray text between
    // lines, or a line the pattern rejects, shows up as a gap.
    std::size_t consumed = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(static_cast<std::size_t>(it->position()), consumed) << "text between report lines";
        consumed += static_cast<std::size_t>(it->length());
        lines.push_back({std::stoll((*it)[1]), kv::toDouble((*it)[2].str()), kv::toDouble((*it)[3].str()),
                         kv::toDouble((*it)[4].str()), kv::toDouble((*it)[5].str())});
    }
    // Text left over after the last matching line fails here.
    EXPECT_EQ(consumed, report.size()) << report;
    return lines;
}

TEST(MedianAvgCheck, OneRunShowsTheSameValueFourTimes) {
    ScriptedClock clock;
    PRNG prng(clock);
    const std::string report = prng.MedianAvgCheck(1);
    const auto lines = parseReport(report);
    ASSERT_EQ(lines.size(), 1u);
    const ReportLine& line = lines[0];
    EXPECT_EQ(line.runs, 1);
    EXPECT_EQ(line.average, line.maximum);
    EXPECT_EQ(line.sum, line.maximum);
    // With one run, the minimum is the same value. It must appear as "0." and 15 fixed decimals,
    // 17 characters after "Min: ".
    EXPECT_EQ(kv::formatFixed(line.maximum, "0.000000000000000"), report.substr(report.find("Min: ") + 5, 17));
}

TEST(MedianAvgCheck, LineLayouts) {
    struct Case {
        std::int32_t runs;
        std::vector<long long> lineRuns;
    };
    // A line is written at each multiple of 1000 runs plus a final line. So 999 gives only the
    // final line, 2500 gives 1000, 2000 and 2500, and 3000 repeats its last line.
    const Case cases[] = {{100, {100}}, {999, {999}}, {2500, {1000, 2000, 2500}}, {3000, {1000, 2000, 3000, 3000}}};
    for (const auto& row : cases) {
        ScriptedClock clock;
        PRNG prng(clock);
        const std::string report = prng.MedianAvgCheck(row.runs);
        const auto lines = parseReport(report);
        ASSERT_EQ(lines.size(), row.lineRuns.size()) << report;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            EXPECT_EQ(line.runs, row.lineRuns[i]);
            EXPECT_LE(line.minimum, line.average);
            EXPECT_LE(line.average, line.maximum);
            // The tolerance grows with the run count, since the sum adds that many values.
            EXPECT_NEAR(line.average * line.runs, line.sum, 1e-9 * line.runs);
            // For values spread evenly over [0, 1), averages stay near 0.5.
            EXPECT_NEAR(line.average, 0.5, 0.1);
        }
        if (row.runs == 3000) {
            // The last run is reported inside the loop and again after it, identically.
            const auto last = report.rfind("3000 -");
            // Searching back from just before the last "3000 -" finds the previous line. The slice
            // between the two is that whole line, which must equal the final line.
            const auto previous = report.rfind("3000 -", last - 1);
            EXPECT_EQ(report.substr(previous, last - previous), report.substr(last));
        }
    }
}

TEST(MedianAvgCheck, DefaultIsHundredRuns) {
    ScriptedClock clock;
    PRNG prng(clock);
    const auto lines = parseReport(prng.MedianAvgCheck());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].runs, 100);
}

TEST(MedianAvgCheck, RunLengthBelowOneIsRefused) {
    // Zero, negative and the lowest value are all refused with failure number 5. The description
    // repeats the value given, and the source must start with "PRNG.MedianAvgCheck(" (rfind at
    // position 0 tests the prefix).
    for (std::int32_t runs : {0, -1, INT32_MIN}) {
        ScriptedClock clock;
        PRNG prng(clock);
        try {
            prng.MedianAvgCheck(runs);
            ADD_FAILURE() << "no failure for " << runs;
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), 5);
            EXPECT_EQ(failure.description(),
                      "Invalid procedure call or argument: RunLength must be 1 or more, not " + std::to_string(runs));
            EXPECT_EQ(failure.source().rfind("PRNG.MedianAvgCheck(", 0), 0u) << failure.source();
        }
        // The refusal is raised as a failure and leaves the object's error text empty.
        EXPECT_EQ(prng.Err_Description(), "");
    }
}

}  // namespace
