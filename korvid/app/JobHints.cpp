// SPDX-License-Identifier: MIT
#include "korvid/app/JobHints.h"

#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace hints {

namespace {

constexpr std::string_view kHint = "korvid: hint: ";

void escapeByte(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8Length(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string hint(std::string_view text) { return std::string(kHint) + std::string(text); }

std::string address4(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

std::optional<std::string> portHint(const JobFailure& f) {
    const std::string path = f.devicePath.empty() ? "the device" : printable(f.devicePath);
    switch (f.systemError) {
        case EACCES:
        case EPERM:
            return hint("you may not open " + path +
                        ": join the dialout group (sudo adduser $USER dialout), then log out and in again");
        case ENOENT:
            return hint(path +
                        " does not exist: plug the adapter in, or map the port to its device in section \"Ports\" "
                        "of the settings file (ls -l /dev/serial/by-id/ lists the adapters)");
        default:
            return std::nullopt;
    }
}

std::optional<std::string> loginHint(const JobFailure& f, std::string_view output) {
    const std::string_view unstored = " (no password is stored: give it once with --password:\"HH HH \" --save)";
    if (output.empty())
        return hint(
            std::string("no answer to the password: reset the board just before the start or within its first 5 s, "
                        "check the password, the wiring, and that the device's line is at 9600 baud") +
            (f.passwordStored ? "" : std::string(unstored)));
    if (output == "f")
        return hint(
            std::string("the board answers \"f\": it is still in its bootloader after an earlier run that failed, or "
                        "the password is wrong; reset the board and check the password") +
            (f.passwordStored ? "" : std::string(unstored)));
    return hint(
        "the answer is not the bootloader's: check that the device's line is at 9600 baud, the wiring, and that "
        "the board runs its bootloader");
}

std::optional<std::string> deviceTypeHint(std::string_view output) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(output.data(), output.data() + output.size(), value);
    if (error != std::errc() || end != output.data() + output.size()) return std::nullopt;
    const std::string known = "1E9307 (ATMega8), 1E9403 (ATMega16), 1E9404 (ATMega162) and 1E9501 (ATMega323)";
    if (value == 0) return hint("the device sent no signature (noise on the line?); the known ones are " + known);
    return hint("the device's signature is " + kv::hexDigits(static_cast<std::uint32_t>(value), 6) +
                " (hexadecimal); the known ones are " + known);
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Length(text, codePoint);
        if (length == 0 || isControl(codePoint)) {
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                escapeByte(out, static_cast<unsigned char>(text[i]));
            text.remove_prefix(std::max<std::size_t>(length, 1));
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string passwordNotSaved(bool passwordStored) {
    return passwordStored ? "korvid: the password given is not stored without --save; the stored one is used"
                          : "korvid: the password given is not stored without --save, and none is stored: the login "
                            "will send an empty password";
}

std::optional<std::string> afterError(const JobFailure& f) {
    const std::string_view message = f.message;
    if (startsWith(message, "ERROR on ") &&
        (f.systemError == EIO || f.systemError == ENXIO || f.systemError == ENODEV)) {
        return hint("the device went away (" + std::string(std::strerror(f.systemError)) +
                    "): the adapter was unplugged or the line closed; plug it in, reset the board and start again");
    }
    if (startsWith(message, "Error opening port ")) return portHint(f);

    constexpr std::string_view connect = "Error connecting to the device, output was ";
    if (startsWith(message, connect)) return loginHint(f, message.substr(connect.size()));

    constexpr std::string_view deviceType = "Error reading the device type, output was ";
    if (startsWith(message, deviceType)) return deviceTypeHint(message.substr(deviceType.size()));

    if (startsWith(message, "Error setting baud rate"))
        return hint(
            "the working rate was not set: --mhz must be the target's clock in Hz, and the device and the "
            "adapter must take --baud; a lower rate may help");

    constexpr std::string_view inputFile = "Error opening the input file ";
    if (startsWith(message, inputFile)) {
        const std::string_view file = message.substr(inputFile.size());
        return hint(std::string("the image file cannot be read: check that it exists and is a readable file") +
                    (startsWith(file, "/") ? "" : " (a relative path is taken from the folder korvid was started in)"));
    }

    constexpr std::string_view atAddress = "Error at address ";
    if (startsWith(message, atAddress)) {
        if (f.replyEmpty && f.lastAddress)
            return hint("no reply from the device at block ending " + address4(*f.lastAddress));
        const std::string where = printable(message.substr(atAddress.size()));
        if (f.step == Step::Verify)
            return hint("the device holds other data than the image at address " + where +
                        " (hexadecimal); download the image again");
        return hint("the device could not write address " + where +
                    " (hexadecimal): the image may reach into the bootloader's own section or past the memory");
    }
    if (f.replyEmpty &&
        (startsWith(message, "Error finishing the operation") || startsWith(message, "Error reading the device CRC")))
        return hint("no reply from the device after the end of the image: check its power and wiring");

    if (startsWith(message, "Error comparing the CRCs"))
        return hint("bytes were damaged on the line: try a lower baud rate (--baud) or check the wiring");
    return std::nullopt;
}

}  // namespace hints
