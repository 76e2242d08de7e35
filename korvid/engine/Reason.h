// SPDX-License-Identifier: MIT
#pragma once
// Why an engine operation or a job failed, for code to decide by. The message beside it is for
// people and may change; exit codes, hints and records switch on this.

#include <cstdint>
#include <string_view>

namespace engine {

enum class Reason : std::uint8_t {
    None,
    PortRefused,       // the port did not open (the serial layer's error number says why)
    LineFailed,        // a write or read on the open port failed
    LoginNoAnswer,     // the password got no answer at all within the login time
    LoginRefused,      // the device answered "f"
    LoginWrongAnswer,  // the device answered something that is not the bootloader's "a"
    LoginApplicationText,  // the device answered with lines of text: its application runs
    DeviceNoReply,     // "RSI" got no answer
    DeviceUnknown,     // "RSI" gave a signature outside the device table
    BaudNotSet,        // the working rate's answer could not be read, or the line could not follow
    BaudRefused,       // the device answered the rate with something other than "a"
    FlashModeNoReply,  // "DM8"/"DEM8" got no answer
    FlashModeRefused,
    BlockNoReply,  // a block's report did not come
    BlockRefused,  // a block's report named a failing address
    EndMarkNoReply,
    EndMarkRefused,
    CrcNoReply,     // "CRC" got no answer
    CrcUnreadable,  // "CRC" got an answer that is not a value
    CrcMismatch,
    ImageUnreadable,  // an image file could not be read
    ImageInvalid,     // an image file is not a valid image
    ImageTooLarge,    // an image does not fit the device's memory
    WrongDevice,      // another chip answered than the one the job was for
    Interrupted,      // a signal asked the job to stop
};

// A stable lower-case name for records and JSON ("block-refused").
std::string_view reasonName(Reason reason) noexcept;

}  // namespace engine
