#pragma once
// A one-line progress bar on standard error for unattended runs in a terminal. It draws only when
// standard error is a terminal and only when the shown percentage changes, so a fast transfer is
// not slowed by drawing.

#include <cstdint>
#include <string_view>

namespace korvid {

class TerminalProgress {
public:
    enum class Output { Off, WhenTerminal };
    explicit TerminalProgress(Output output);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void setOutput(Output output);

    // "Min", "Max" or "Value", as the engine sets them on a progress bar.
    void setProperty(std::string_view name, std::int32_t value);
    // Clears the bar's line, so that the next message line starts on a clean line.
    void finish();

private:
    void draw(std::int32_t value);

    bool m_enabled = false;
    bool m_drawn = false;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    int m_percent = -1;
};

}  // namespace korvid
