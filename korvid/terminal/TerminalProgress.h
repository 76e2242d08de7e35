// SPDX-License-Identifier: MIT
#pragma once
// A one-line progress bar for jobs run from a terminal (korvid unattended, kvdrive). It draws only
// when its stream is a terminal and only when the shown percentage changes, so a fast transfer is
// not slowed by drawing. Plain C++: no window layer.

#include "korvid/engine/ProgressIndicator.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace korvid {

// Where the bar goes and what it shows.
struct TerminalLook {
    std::FILE* stream = stderr;
    bool showValue = false;  // the value in hexadecimal after the percentage (an address)
};

class TerminalProgress : public ProgressIndicator {
public:
    enum class Output { Off, WhenTerminal };
    using Look = TerminalLook;
    explicit TerminalProgress(Output output, Look look = {});
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void setOutput(Output output);

    // "Min", "Max" or "Value", as the engine sets them on a progress bar; values outside the
    // range are drawn at its ends.
    void setProperty(std::string_view name, std::int32_t value) override;
    // Clears the bar's line, so that the next message line starts on a clean line.
    void finish();

private:
    void draw(std::int32_t value);

    Look m_look;
    bool m_enabled = false;
    bool m_drawn = false;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    int m_percent = -1;
};

}  // namespace korvid
