// SPDX-License-Identifier: MIT
#include "korvid/engine/Reason.h"

namespace engine {

// Each enumerator maps to a fixed lower-case name that records and JSON keep. Renaming a case
// changes what those outputs contain, and an enumerator added without a case here gets "unknown".
std::string_view reasonName(Reason reason) noexcept {
    switch (reason) {
        case Reason::None:
            return "none";
        case Reason::PortRefused:
            return "port-refused";
        case Reason::LineFailed:
            return "line-failed";
        case Reason::LoginNoAnswer:
            return "login-no-answer";
        case Reason::LoginRefused:
            return "login-refused";
        case Reason::LoginWrongAnswer:
            return "login-wrong-answer";
        case Reason::LoginApplicationText:
            return "login-application-text";
        case Reason::DeviceNoReply:
            return "device-no-reply";
        case Reason::DeviceUnknown:
            return "device-unknown";
        case Reason::BaudNotSet:
            return "baud-not-set";
        case Reason::BaudRefused:
            return "baud-refused";
        case Reason::FlashModeNoReply:
            return "flash-mode-no-reply";
        case Reason::FlashModeRefused:
            return "flash-mode-refused";
        case Reason::BlockNoReply:
            return "block-no-reply";
        case Reason::BlockRefused:
            return "block-refused";
        case Reason::EndMarkNoReply:
            return "end-mark-no-reply";
        case Reason::EndMarkRefused:
            return "end-mark-refused";
        case Reason::CrcNoReply:
            return "crc-no-reply";
        case Reason::CrcUnreadable:
            return "crc-unreadable";
        case Reason::CrcMismatch:
            return "crc-mismatch";
        case Reason::ImageUnreadable:
            return "image-unreadable";
        case Reason::ImageInvalid:
            return "image-invalid";
        case Reason::ImageTooLarge:
            return "image-too-large";
        case Reason::WrongDevice:
            return "wrong-device";
        case Reason::Interrupted:
            return "interrupted";
    }
    // Reached only by a value that matches no enumerator, such as a number cast to Reason, because
    // the switch has no default and every named case returns.
    return "unknown";
}

}  // namespace engine
