// SPDX-License-Identifier: MIT
// The progress line of jobs run from a terminal: what reaches the terminal, and that nothing
// reaches a file or pipe.

#include "korvid/terminal/TerminalProgress.h"

#include "base/testsupport/PtyPair.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvid::TerminalProgress;
using Output = TerminalProgress::Output;

// Builds the exact bytes that draw writes for a percentage, with the same 40-cell width; bar(50)
// is 20 '#' followed by 20 '.'.
std::string bar(int percent) {
    const int filled = percent * 40 / 100;
    char tail[8];
    // The longest tail, "] 100%", is 6 characters plus the terminator, so it fits in 8 bytes.
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    return "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(40 - filled), '.') + tail;
}
// A carriage return followed by erase-to-end-of-line, which is what finish writes.
const std::string kClear = "\r\033[K";

struct Case {
    const char* name;
    Output output;
    bool showValue;
    std::vector<std::pair<const char*, std::int32_t>> calls;  // "finish" ends the line
    std::string expected;
};

TEST(TerminalProgress, DrawsOnlyWhenThePercentageChangesAndClearsItsLine) {
    // Cases without a final finish expect kClear anyway, because the destructor clears the line. A
    // value of 250 in the range 100 to 200 clamps to 100 percent, and -5 clamps to 0.
    const Case cases[] = {
        {"each percentage once",
         Output::WhenTerminal,
         false,
         {{"Min", 0}, {"Max", 200}, {"Value", 0}, {"Value", 1}, {"Value", 2}, {"Value", 3}, {"finish", 0}},
         bar(0) + bar(1) + kClear},
        {"outside the range drawn at its ends",
         Output::WhenTerminal,
         false,
         {{"Min", 100}, {"Max", 200}, {"Value", 250}, {"Value", -5}, {"finish", 0}},
         bar(100) + bar(0) + kClear},
        {"the whole 32-bit range",
         Output::WhenTerminal,
         false,
         {{"Min", INT32_MIN}, {"Max", INT32_MAX}, {"Value", 0}},
         bar(50) + kClear},
        {"the address after the percentage",
         Output::WhenTerminal,
         true,
         {{"Min", 0}, {"Max", 0x3FFF}, {"Value", 0x2000}},
         bar(50) + "  2000" + kClear},
        {"an empty range draws nothing", Output::WhenTerminal, false, {{"Min", 5}, {"Max", 5}, {"Value", 5}}, ""},
        {"switched off", Output::Off, false, {{"Min", 0}, {"Max", 10}, {"Value", 5}}, ""},
        {"a new bar after finish starts over",
         Output::WhenTerminal,
         false,
         {{"Min", 0}, {"Max", 10}, {"Value", 5}, {"finish", 0}, {"Value", 5}, {"finish", 0}, {"finish", 0}},
         bar(50) + kClear + bar(50) + kClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pseudo-terminal's slave side is a terminal, so WhenTerminal actually draws.
        kvtest::PtyPair pty;
        // The slave descriptor is duplicated so that fclose closes only the copy and leaves the
        // pair's own descriptor to PtyPair.
        std::FILE* stream = ::fdopen(::dup(pty.slave()), "w");
        ASSERT_NE(stream, nullptr);
        {
            // The inner scope ends the bar, and with it the destructor's clearing write, before
            // the stream is closed.
            TerminalProgress progress(c.output, {.stream = stream, .showValue = c.showValue});
            for (const auto& [name, value] : c.calls) {
                if (std::string(name) == "finish")
                    progress.finish();
                else
                    progress.setProperty(name, value);
            }
        }  // an unfinished line is cleared when the bar goes
        std::fclose(stream);
        // The test asks for 64 more bytes than expected, so any surplus output would make the
        // strings differ.
        EXPECT_EQ(pty.receive(c.expected.size() + 64, std::chrono::milliseconds(100)), c.expected);
    }
}

// A pipe is not a terminal, so WhenTerminal must leave the bar disabled.
TEST(TerminalProgress, APipeGetsNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* stream = ::fdopen(fds[1], "w");
    ASSERT_NE(stream, nullptr);
    {
        TerminalProgress progress(Output::WhenTerminal, {.stream = stream});
        progress.setProperty("Max", 10);
        progress.setProperty("Value", 5);
        progress.finish();
    }
    std::fclose(stream);
    char buffer[64];
    // fclose also closed the write end, so a read of 0 means end of file and that no byte was
    // written.
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);
    ::close(fds[0]);
}

}  // namespace
