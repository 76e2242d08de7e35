// SPDX-License-Identifier: MIT
#include "korvid/job/Hints.h"

#include "base/Convert.h"
#include "base/Text.h"
#include "korvid/engine/Devices.h"

#include <cerrno>
#include <cstring>

namespace job {

namespace {

// Turns a failed job's outcome into one line of advice for people. hintFor chooses by the
// outcome's reason, and for some reasons also by its system error number, step or last address.
// The text is built from small helpers that format addresses, the device path and the list of
// known signatures. HintWords supplies the program's name, whether a password is stored and how to
// store one, and which image formats the program reads, so one reason reads right in each program.
// Reasons whose own message already says enough, and system errors without known advice, give no
// hint (nullopt).
std::string hint(std::string_view text) { return std::string(text); }

// A block's last address as four hex digits, from the same bits read as unsigned; matches the
// address format of the job's own messages.
std::string address4(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

// Only access and missing-file errors get advice; every other error number opening the port gives
// no hint. The device path goes through kv::printable before it reaches the line, and an empty
// path reads as "the device".
std::optional<std::string> portHint(const JobOutcome& outcome) {
    const std::string path = outcome.devicePath.empty() ? "the device" : kv::printable(outcome.devicePath);
    switch (outcome.systemError) {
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

// Joins the known devices as "signature (name)", with ", " between them and " and " before the
// last. For three devices A, B and C: i=1 adds ", ", i=2 (i+1 == 3) adds " and ", giving "A, B and
// C". One device gives no separator; an empty table gives "".
std::string knownSignatures() {
    std::string known;
    const auto devices = engine::knownDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) known += i + 1 == devices.size() ? " and " : ", ";
        known += kv::hexDigits(static_cast<std::uint32_t>(devices[i].signature), 6) + " (" +
                 std::string(devices[i].name) + ")";
    }
    return known;
}

// A signature of 0 is taken to mean none came back; any other value is shown in six hex digits so
// it can be compared with the known list.
std::string deviceTypeHint(std::int32_t signature) {
    if (signature == 0)
        return hint("the device sent no signature (noise on the line?); the known ones are " + knownSignatures());
    return hint("the device's signature is " + kv::hexDigits(static_cast<std::uint32_t>(signature), 6) +
                " (hexadecimal); the known ones are " + knownSignatures());
}

// The same block reasons mean different things by step: in Verify the device's bytes differ from
// the image, otherwise the device would not write there. The address uses toHex with no fixed
// width, unlike address4.
std::string blockHint(const JobOutcome& outcome) {
    const std::string where = kv::toHex(static_cast<std::uint32_t>(outcome.failingAddress));
    if (outcome.step == Step::Verify)
        return hint("the device holds other data than the image at address " + where +
                    " (hexadecimal); download the image again");
    return hint("the device could not write address " + where +
                " (hexadecimal): the image may reach into the bootloader's own section or past the memory");
}

}  // namespace

// The "no password is stored" addition is built once but added only to the two login hints where a
// wrong password is a likely cause.
std::optional<std::string> hintFor(const JobOutcome& outcome, const HintWords& words) {
    using engine::Reason;
    const std::string unstored =
        words.passwordStored ? "" : " (no password is stored: " + std::string(words.storePassword) + ")";
    switch (outcome.reason) {
        case Reason::LineFailed:
            // Only these three error numbers are taken as the device or adapter going away; any
            // other line failure gives no hint.
            if (outcome.systemError == EIO || outcome.systemError == ENXIO || outcome.systemError == ENODEV)
                return hint("the device went away (" + std::string(std::strerror(outcome.systemError)) +
                            "): the adapter was unplugged or the line closed; plug it in, reset the board and start "
                            "again");
            return std::nullopt;
        case Reason::PortRefused:
            return portHint(outcome);
        case Reason::LoginNoAnswer:
            return hint(
                "no answer to the password: reset the board just before the start or within its first 5 s, check the "
                "password, the wiring, and that the device's line is at 9600 baud" +
                unstored);
        case Reason::LoginRefused:
            return hint(
                "the board answers \"f\": it is still in its bootloader after an earlier run that failed, or the "
                "password is wrong; reset the board and check the password" +
                unstored);
        case Reason::LoginApplicationText:
            return hint(
                "the board answers with its application's text: it runs its application, not the bootloader; reset "
                "the board just before the start (or within its first 5 s), or check its reset wiring");
        case Reason::LoginWrongAnswer:
            return hint(
                "the answer is not the bootloader's: check that the device's line is at 9600 baud, the wiring, and "
                "that the board runs its bootloader");
        case Reason::DeviceNoReply:
        case Reason::DeviceUnknown:
            // No reply to the type request and an unknown type share one hint; when the signature
            // read is 0 it says that none came.
            return deviceTypeHint(outcome.signature);
        case Reason::BaudNotSet:
        case Reason::BaudRefused:
            return hint(
                "the working rate was not set: --mhz must be the target's clock in Hz, and the device and the "
                "adapter must take --baud; a lower rate may help");
        case Reason::ImageUnreadable:
            // A path starting with '/' is absolute; any other path gets the note on the folder it
            // is taken from, named after words.program.
            return hint(std::string("the image file cannot be read: check that it exists and is a readable file") +
                        (outcome.imageFile.starts_with('/') ? ""
                                                            : " (a relative path is taken from the folder " +
                                                                  std::string(words.program) + " was started in)"));
        case Reason::ImageInvalid: {
            // The message names the line and the fault; a file of another format gets its name.
            const std::string advice = formatAdvice(outcome.imageFormat, outcome.imageFile, words.formats);
            // formatAdvice gives "" for a format it has nothing to add about, such as an
            // unrecognised file or an ELF file in a program that reads ELF; then the line's own
            // message stands alone.
            if (advice.empty()) return std::nullopt;
            return hint(kv::printable(advice));
        }
        case Reason::BlockNoReply:
            // With a reported progress value the hint names the block; with none, no block was
            // reported yet and the step-based blockHint text is used.
            if (outcome.lastAddress)
                return hint("no reply from the device at block ending " + address4(*outcome.lastAddress));
            return blockHint(outcome);
        case Reason::BlockRefused:
            return blockHint(outcome);
        case Reason::EndMarkNoReply:
        case Reason::CrcNoReply:
            return hint("no reply from the device after the end of the image: check its power and wiring");
        case Reason::CrcMismatch:
            return hint("bytes were damaged on the line: try a lower baud rate (--baud) or check the wiring");
        // These reasons' messages already say what happened, or give no cause worth a hint.
        case Reason::None:
        case Reason::FlashModeNoReply:
        case Reason::FlashModeRefused:
        case Reason::EndMarkRefused:
        case Reason::CrcUnreadable:
        case Reason::ImageTooLarge:  // its message gives the sizes
        case Reason::WrongDevice:    // its message names both chips
        case Reason::Interrupted:    // the job was told to stop: no cause to find
            return std::nullopt;
    }
    // Reached only for a reason value outside the enumerators.
    return std::nullopt;
}

}  // namespace job
