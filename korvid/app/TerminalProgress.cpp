/*
 * Turns the engine's Min, Max and Value settings into a one-line bar on standard error. Min and
 * Max are only stored, and each Value becomes a whole percentage that redraws the line only when
 * it changes. finish clears a drawn line and forgets the last percentage; setOutput and the
 * destructor both call it, so no half line is left behind.
 */
#include "korvid/app/TerminalProgress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace korvid {

TerminalProgress::TerminalProgress(Output output) { setOutput(output); }

void TerminalProgress::setOutput(Output output) {
    finish();
    m_enabled = output == Output::WhenTerminal && ::isatty(STDERR_FILENO) == 1;
}

TerminalProgress::~TerminalProgress() { finish(); }

void TerminalProgress::setProperty(std::string_view name, std::int32_t value) {
    if (name == "Min")
        m_min = value;
    else if (name == "Max")
        m_max = value;
    else if (name == "Value")
        draw(value);
}

void TerminalProgress::finish() {
    if (m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
    m_percent = -1;
}

void TerminalProgress::draw(std::int32_t value) {
    if (!m_enabled || m_max <= m_min) return;
    // The 64-bit arithmetic keeps Max - Min from overflowing. For example, Min 0, Max 199 and
    // Value 100 give 100 * 100 / 199 = 50 percent, and 50 * 40 / 100 = 20 filled marks.
    const std::int64_t span = static_cast<std::int64_t>(m_max) - m_min;
    const std::int64_t done = std::clamp<std::int64_t>(static_cast<std::int64_t>(value) - m_min, 0, span);
    const int percent = static_cast<int>(done * 100 / span);
    if (percent == m_percent) return;
    m_percent = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
    m_drawn = true;
}

}  // namespace korvid
