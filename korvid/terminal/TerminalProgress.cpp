// SPDX-License-Identifier: MIT
#include "korvid/terminal/TerminalProgress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace korvid {

// The constructor goes through setOutput, so the terminal check lives in one place; the finish
// call inside it writes nothing, because nothing has been drawn yet.
TerminalProgress::TerminalProgress(Output output, Look look) : m_look(look) { setOutput(output); }

void TerminalProgress::setOutput(Output output) {
    finish();
    // The bar is enabled only for WhenTerminal with a non-null stream whose descriptor isatty
    // reports as a terminal; a file or pipe leaves it off, so nothing is ever written there.
    m_enabled = output == Output::WhenTerminal && m_look.stream && ::isatty(::fileno(m_look.stream)) == 1;
}

TerminalProgress::~TerminalProgress() { finish(); }

// Min and Max are only stored and do not redraw. Only Value draws, and names other than these
// three are ignored.
void TerminalProgress::setProperty(std::string_view name, std::int32_t value) {
    if (name == "Min")
        m_min = value;
    else if (name == "Max")
        m_max = value;
    else if (name == "Value")
        draw(value);
}

// The line is cleared only when a bar is on it. Resetting m_percent to -1 makes the next Value
// draw again, even at the same percentage.
void TerminalProgress::finish() {
    if (m_drawn) {
        std::fputs("\r\033[K", m_look.stream);
        std::fflush(m_look.stream);
    }
    m_drawn = false;
    m_percent = -1;
}

void TerminalProgress::draw(std::int32_t value) {
    // An empty or inverted range (Max <= Min) draws nothing.
    if (!m_enabled || m_max <= m_min) return;
    // This works in 64 bits because Min = INT32_MIN and Max = INT32_MAX give a span of 4294967295.
    // Value 0 then gives done = 2147483648, and 214748364800 / 4294967295 truncates to 50.
    const std::int64_t span = static_cast<std::int64_t>(m_max) - m_min;
    const std::int64_t done = std::clamp<std::int64_t>(static_cast<std::int64_t>(value) - m_min, 0, span);
    const int percent = static_cast<int>(done * 100 / span);
    // With Min 0 and Max 200, values 0 and 1 both give 0 percent and values 2 and 3 both give 1,
    // so each pair is drawn once.
    if (percent == m_percent) return;
    m_percent = percent;
    constexpr int kWidth = 40;
    // For example, 50 percent fills 20 of the 40 cells.
    const int filled = percent * kWidth / 100;
    // The leading carriage return overwrites the same line on each draw.
    std::fprintf(m_look.stream, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent);
    if (m_look.showValue) std::fprintf(m_look.stream, "  %04X", static_cast<unsigned>(value));
    std::fflush(m_look.stream);
    m_drawn = true;
}

}  // namespace korvid
