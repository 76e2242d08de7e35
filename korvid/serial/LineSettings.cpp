// SPDX-License-Identifier: MIT
#include "korvid/serial/LineSettings.h"

#include "base/Convert.h"
#include "base/Text.h"

#include <array>
#include <cmath>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace modCOMM::detail {

namespace {

constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kStandardSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, B0},
}};

std::optional<speed_t> standardSpeed(std::uint32_t baudRate) {
    for (const auto& [rate, code] : kStandardSpeeds)
        if (rate == baudRate && rate != 0) return code;
    return std::nullopt;
}

std::optional<std::uint32_t> rateOf(speed_t code) {
    for (const auto& [rate, known] : kStandardSpeeds)
        if (known == code && rate != 0) return rate;
    return std::nullopt;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One "key=value" item applied to `settings`; a fault description or nullopt.
std::optional<std::string> applyItem(const std::string& key, const std::string& value, LineSettings& settings) {
    const std::string item = quoted(key + "=" + value);
    if (key == "baud") {
        bool digits = !value.empty() && value.size() <= 9;
        for (char c : value) digits = digits && isDigit(c);
        if (!digits) return "baud rate " + quoted(value) + " is not a whole number of at most 9 digits";
        const std::int32_t rate = kv::toInt32(std::string_view(value));
        if (rate <= 0) return "baud rate " + quoted(value) + " is not above 0";
        settings.baudRate = static_cast<std::uint32_t>(rate);
    } else if (key == "parity") {
        static constexpr std::pair<char, Parity> kParities[] = {
            {'n', Parity::None}, {'o', Parity::Odd}, {'e', Parity::Even}, {'m', Parity::Mark}, {'s', Parity::Space}};
        for (const auto& [letter, parity] : kParities) {
            if (value.size() == 1 && value[0] == letter) {
                settings.parity = parity;
                return std::nullopt;
            }
        }
        return "parity " + quoted(value) + " is not one of N, E, O, M, S";
    } else if (key == "data") {
        if (value.size() != 1 || value[0] < '5' || value[0] > '8')
            return "data bits " + quoted(value) + " are not one of 5, 6, 7, 8";
        settings.byteSize = static_cast<std::uint8_t>(value[0] - '0');
    } else if (key == "stop") {
        if (value == "1")
            settings.stopBits = StopBits::One;
        else if (value == "1.5")
            settings.stopBits = StopBits::OneAndHalf;
        else if (value == "2")
            settings.stopBits = StopBits::Two;
        else
            return "stop bits " + quoted(value) + " are not one of 1, 1.5, 2";
    } else if (key == "to" || key == "xon" || key == "odsr" || key == "octs" || key == "idsr") {
        if (value != "on" && value != "off") return item + ": the value is not on or off";
    } else if (key == "dtr") {
        if (value != "on" && value != "off" && value != "hs") return item + ": the value is not on, off or hs";
    } else if (key == "rts") {
        if (value != "on" && value != "off" && value != "hs" && value != "tg")
            return item + ": the value is not on, off, hs or tg";
    } else {
        return "unknown key " + quoted(key);
    }
    return std::nullopt;
}

// Slave sides of pseudo-terminals have the majors 136 to 143.
bool isPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned int deviceMajor = major(status.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

}  // namespace

double frameBits(const LineSettings& settings) noexcept {
    double stop = settings.stopBits == StopBits::One ? 1.0 : settings.stopBits == StopBits::OneAndHalf ? 1.5 : 2.0;
    return 1.0 + settings.byteSize + (settings.parity == Parity::None ? 0.0 : 1.0) + stop;
}

std::optional<std::string> readModeString(std::string_view text, LineSettings& settings) {
    LineSettings result = settings;
    std::size_t pos = 0;
    int items = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && kv::isBlank(text[pos])) ++pos;
    };
    auto fault = [&](const std::string& what) { return what + " in settings " + quoted(text); };
    for (;;) {
        skipBlanks();
        if (pos == text.size()) break;
        const std::size_t keyStart = pos;
        while (pos < text.size() && isLetter(text[pos])) ++pos;
        if (pos == keyStart)
            return fault("unexpected " + quoted(text.substr(pos, 1)) + " at position " +
                         kv::numberText(static_cast<double>(pos + 1)));
        const std::string key = lower(text.substr(keyStart, pos - keyStart));
        skipBlanks();
        if (pos == text.size() || text[pos] != '=') return fault("key " + quoted(key) + " has no \"=\"");
        ++pos;
        skipBlanks();
        const std::size_t valueStart = pos;
        while (pos < text.size() && !kv::isBlank(text[pos])) ++pos;
        const std::string value = lower(text.substr(valueStart, pos - valueStart));
        if (value.empty()) return fault("key " + quoted(key) + " has no value");
        if (auto problem = applyItem(key, value, result)) return fault(*problem);
        ++items;
    }
    if (items == 0) return fault("no \"key=value\" item");
    settings = result;
    return std::nullopt;
}

int readLineState(int fd, LineSettings& settings) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return errno;
    if (auto rate = rateOf(::cfgetospeed(&tio))) {
        settings.baudRate = *rate;
    } else if (int error = getCustomSpeed(fd, settings.baudRate)) {
        return error;
    }
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.byteSize = 5;
            break;
        case CS6:
            settings.byteSize = 6;
            break;
        case CS7:
            settings.byteSize = 7;
            break;
        default:
            settings.byteSize = 8;
            break;
    }
    if (!(tio.c_cflag & PARENB))
        settings.parity = Parity::None;
    else if (tio.c_cflag & CMSPAR)
        settings.parity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        settings.parity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    if (!(tio.c_cflag & CSTOPB))
        settings.stopBits = StopBits::One;
    else
        settings.stopBits = settings.byteSize == 5 ? StopBits::OneAndHalf : StopBits::Two;
    return 0;
}

int applyLineState(int fd, const LineSettings& settings, std::string& detail) {
    if (settings.baudRate == 0) {
        detail = "the settings name no baud rate and the device has none";
        return EINVAL;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return errno;

    // Raw bytes both ways. Input XON/XOFF stays off on purpose: 11 and 13 hex are data here.
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                             IMAXBEL | IGNPAR | INPCK | IUCLC);
    // A byte with a parity or framing error reads as 00 (the error character) instead of passing as data.
    if (settings.parity != Parity::None && settings.errorChar) tio.c_iflag |= INPCK;
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[settings.byteSize - 5] | CLOCAL | CREAD;
    switch (settings.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (settings.stopBits != StopBits::One) tio.c_cflag |= CSTOPB;

    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VSTART] = static_cast<cc_t>(settings.xonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(settings.xoffChar);

    const std::optional<speed_t> standard = standardSpeed(settings.baudRate);
    if (standard && ::cfsetspeed(&tio, *standard) != 0) return errno;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    if (!standard)
        if (int error = setCustomSpeed(fd, settings.baudRate)) return error;

    // tcsetattr succeeds when the driver took any part of the request; check what it kept. A
    // pseudo-terminal has no frame to keep (it forces 8 bits without parity): only its rate counts.
    LineSettings kept = settings;
    const bool framed = !isPseudoTerminal(fd);
    if (int error = readLineState(fd, kept)) return error;
    // Drivers round an unusual rate to what their clock divides to; a UART copes with up to 3 %.
    const double rateError = std::abs(double(kept.baudRate) - double(settings.baudRate)) / settings.baudRate;
    if (rateError > 0.03 || (framed && (kept.byteSize != settings.byteSize || kept.parity != settings.parity))) {
        detail = "the device runs at " + kv::numberText(kept.baudRate) + " baud with " + kv::numberText(kept.byteSize) +
                 " data bits instead of the settings' " + kv::numberText(settings.baudRate) + " baud, " +
                 kv::numberText(settings.byteSize) + " data bits and the parity asked for";
        return EINVAL;
    }
    return 0;
}

}  // namespace modCOMM::detail
