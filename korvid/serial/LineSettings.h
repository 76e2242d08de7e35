// SPDX-License-Identifier: MIT
#pragma once
// The port's settings record (what a device control block holds for us) and the termios work
// behind it. Private to korvid/serial.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modCOMM::detail {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

struct LineSettings {
    std::uint32_t baudRate = 0;
    std::uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    // Kept as the session sets them; never switched on (see modCOMM.h on XON/XOFF).
    char xonChar = 0;
    char xoffChar = 0;
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    bool inX = false;
    bool errorChar = false;
};

// Bits on the wire per byte: start, data, parity and stop bits.
double frameBits(const LineSettings& settings) noexcept;

// Reads "key=value" items separated by blanks ("baud", "parity", "data", "stop"; keys and
// values without regard to case, any order) into `settings`, changing only what the text names.
// The keys "to", "xon", "odsr", "octs", "dtr", "rts" and "idsr" are checked and ignored.
// Returns a description of the first fault, or nullopt when the whole text was read; on a
// fault `settings` is left unchanged.
std::optional<std::string> readModeString(std::string_view text, LineSettings& settings);

// Fills baud rate, byte size, parity and stop bits from the device; 0 or an errno value.
int readLineState(int fd, LineSettings& settings);

// Puts the device into raw mode with the given frame and speed, reads returning at once.
// 0 or an errno value; `detail` receives a note when the device kept other values.
int applyLineState(int fd, const LineSettings& settings, std::string& detail);

// termios2 speed access for rates without a B constant (CustomSpeed.cpp: that header cannot
// share a translation unit with <termios.h>). 0 or an errno value.
int setCustomSpeed(int fd, std::uint32_t baudRate);
int getCustomSpeed(int fd, std::uint32_t& baudRate);

}  // namespace modCOMM::detail
