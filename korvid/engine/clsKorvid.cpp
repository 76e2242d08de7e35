// SPDX-License-Identifier: MIT
#include "korvid/engine/clsKorvid.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "base/File.h"
#include "base/Text.h"
#include "korvid/engine/Devices.h"
#include "korvid/engine/modFunctions.h"
#include "korvid/serial/modCOMM.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using engine::Reason;

constexpr std::int16_t kSlot = 1;
constexpr char kCarriageReturn = 0x0D;
using engine::kConnectMs;
using engine::kEndMark;
using engine::kEscape;

// The reply window (see clsKorvid.h, "Replies").
using engine::kReplyStepMs;
constexpr std::int32_t kReadSize = 2048;
constexpr std::size_t kLongestReply = 2048;
using std::chrono::microseconds;
constexpr microseconds kReplyQuiet{100'000};
// However the bytes keep coming, a reply is whole this long after its first byte: a device that
// dribbles a byte every 80 ms never leaves a quiet gap, and would hold a 5 s login for minutes.
constexpr microseconds kLongestReplyTime{3 * kReplyStepMs * 1000};
constexpr microseconds kGapSlack{500};  // a host passing on a byte already on its way
// A prompt device's turnaround and the host's scheduling: waking the device's side and then ours
// can take a few milliseconds on a busy machine, and a reply that misses the grace is read only
// when the first step ends. A page write (4 ms and more) or a USB adapter's latency timer still
// takes the step.
constexpr microseconds kFirstByteSlack{5'000};

// A board not reset into its bootloader answers with what its application prints: lines of
// text, where a bootloader gives a status letter and noise gives stray bytes.
bool looksLikeApplicationText(std::string_view reply) {
    if (reply.size() < 3) return false;
    const auto readable = std::count_if(reply.begin(), reply.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t';
    });
    return readable * 4 >= static_cast<std::ptrdiff_t>(reply.size()) * 3;
}

std::string lineSettings(std::int32_t baud) { return "baud=" + std::to_string(baud) + " parity=N data=8 stop=1"; }

bool endsInStatusLetter(const std::string& text) {
    return !text.empty() && (text.back() == 'a' || text.back() == 'f' || text.back() == 'c');
}

microseconds characterTimes(int count, std::int32_t baud) {
    return microseconds(static_cast<std::int64_t>(std::ceil(count * 10 * 1e6 / baud)));
}

// Quiet that ends a reply ending in a status letter: three character times (10 bits each) and
// the slack a host needs to pass on a byte that is already on its way.
microseconds statusGap(std::int32_t baud) { return baud > 0 ? characterTimes(3, baud) + kGapSlack : kReplyQuiet; }

// How long a prompt device needs to get the first byte of its reply across once the command has
// left the line: two character times and a little for the host. Missing it costs a reply step.
microseconds firstByteGrace(std::int32_t baud) {
    return baud > 0 ? characterTimes(2, baud) + kFirstByteSlack : microseconds(0);
}

// The rate a divisor really gives, when it is more than 2 % away from the one asked for.
std::optional<double> distantRate(std::int32_t clock, std::int32_t baud, std::int16_t divisor) {
    if (divisor < 0 || baud <= 0) return std::nullopt;
    const double real = clock / (16.0 * (divisor + 1));
    if (std::fabs(real - baud) <= 0.02 * baud) return std::nullopt;
    return real;
}

}  // namespace

clsKorvid::clsKorvid() { PortClose(); }

clsKorvid::~clsKorvid() {
    // The program parks a failure that is on its way up (SaveError/RestoreError) while clean-up
    // runs, because clean-up code there shares one error slot. Here a failure in flight is its own
    // exception object, untouched by a destructor that keeps its own failures inside it.
    try {
        PortClose();
    } catch (...) {}
}

bool clsKorvid::PortOpen(std::int16_t port, std::int32_t baud, std::string& strError) {
    return PortOpen(modCOMM::resolvePort("COM" + std::to_string(port)), baud, strError);
}

bool clsKorvid::PortOpen(const modCOMM::PortTarget& port, std::int32_t baud, std::string& strError) {
    PortClose();
    if (modCOMM::CommOpen(kSlot, port, lineSettings(baud)) != 0) {
        modCOMM::CommGetError(strError);
        strError = "Error opening port " + port.name + " at " + std::to_string(baud) + " baud: " + strError;
        return fail(Reason::PortRefused);
    }
    m_lineBaud = baud;
    modCOMM::CommSetLine(kSlot, modCOMM::LINE_RTS, true);
    modCOMM::CommSetLine(kSlot, modCOMM::LINE_DTR, true);
    modCOMM::CommFlush(kSlot);
    return true;
}

bool clsKorvid::PortClose() {
    modCOMM::CommSetLine(kSlot, modCOMM::LINE_RTS, false);
    modCOMM::CommSetLine(kSlot, modCOMM::LINE_DTR, false);
    modCOMM::CommClose(kSlot);
    return true;
}

bool clsKorvid::SendByte(std::uint8_t byte, std::string& strError) {
    if (modCOMM::CommWrite(kSlot, std::string(1, static_cast<char>(byte))) != 1) {
        return lineFailed(strError, "ERROR on SendByte!");
    }
    return CalculateCRC(byte, strError);
}

bool clsKorvid::SendString(std::string text, std::string& strError) {
    if (modCOMM::CommWrite(kSlot, text) != static_cast<std::int32_t>(text.size())) {
        return lineFailed(strError, "ERROR on SendString!");
    }
    for (const char ch : text) CalculateCRC(static_cast<std::uint8_t>(ch), strError);
    return SendByte(kCarriageReturn, strError);
}

bool clsKorvid::ReadString(std::string& text, std::string& strError) try {
    KV_PROC;
    text.clear();
    m_lastReply.clear();
    for (int attempt = 0; attempt < 4 && text.empty(); ++attempt) {
        if (modCOMM::CommRead(kSlot, text, kReadSize, false) < 0) {
            return lineFailed(strError, "ERROR on ReadString!");
        }
        if (!text.empty()) break;
        if (attempt == 0) {
            // The first look comes the moment the command has left the line, before any device
            // can have answered: the first step opens with the time a prompt reply's first byte
            // needs, and still ends a whole step after the look, so the grace costs nothing.
            const auto stepEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyStepMs);
            KV_STMT;
            if (modCOMM::waitForInput(kSlot, firstByteGrace(m_lineBaud))) continue;
            KV_STMT;
            modFunctions::waitUntilWithEvent(stepEnd, 10);
        } else {
            KV_STMT;
            modFunctions::WaitWithEvent(0, 0, kReplyStepMs, 10);
        }
    }
    // The first bytes of a reply are rarely all of it: read on until the reply is whole.
    const auto replyEnd = std::chrono::steady_clock::now() + kLongestReplyTime;
    while (!text.empty() && text.size() < kLongestReply) {
        const auto left = std::chrono::duration_cast<microseconds>(replyEnd - std::chrono::steady_clock::now());
        if (left <= microseconds::zero()) break;
        const microseconds quiet = endsInStatusLetter(text) ? statusGap(m_lineBaud) : kReplyQuiet;
        KV_STMT;
        if (!modCOMM::waitForInput(kSlot, std::min(quiet, left))) break;
        std::string more;
        if (modCOMM::CommRead(kSlot, more, kReadSize, false) < 0) {
            return lineFailed(strError, "ERROR on ReadString!");
        }
        text += more;
    }
    m_lastReply = text;
    return true;
}
KV_RETHROW("clsKorvid.ReadString")

bool clsKorvid::GetValue(std::int16_t& result, std::int32_t& value, std::string& strError) try {
    KV_PROC;
    result = -1;
    value = 0;
    std::string reply;
    KV_STMT;
    if (!ReadString(reply, strError)) return false;
    if (reply.empty()) return true;
    // Reply values are unsigned: a four-digit CRC of 8000 hex or more must not turn negative.
    const std::string_view digits = std::string_view(reply).substr(0, reply.size() - 1);
    switch (reply.back()) {
        case 'a':
            result = digits.empty() ? 0 : 1;
            KV_STMT;
            if (!digits.empty()) value = static_cast<std::int32_t>(kv::hexToUnsigned(digits));
            break;
        case 'f':
            result = digits.empty() ? -3 : -2;
            KV_STMT;
            if (!digits.empty()) value = static_cast<std::int32_t>(kv::hexToUnsigned(digits));
            break;
        case 'c':
            result = 2;
            break;
        default:
            break;
    }
    return true;
}
KV_RETHROW("clsKorvid.GetValue")

bool clsKorvid::Connect(std::string password, std::string& strError) try {
    KV_PROC;
    const std::uint32_t start = kv::tickCount();
    std::string reply;
    while (kv::ticksSince(start) < kConnectMs && reply != "a") {
        // What came in since the last look answers no password: the last words of an application
        // that a hand on the reset button has just stopped, the line's noise during the reset, a
        // late answer. Left waiting, it would stand in front of the bootloader's "a".
        std::string stale;
        KV_STMT;
        if (modCOMM::CommRead(kSlot, stale, kReadSize, false) < 0) {
            return lineFailed(strError, "ERROR on ReadString!");
        }
        {
            const modCOMM::SecretBytes secret;
            if (!SendString(password, strError)) return false;
        }
        KV_STMT;
        if (!ReadString(reply, strError)) return false;
    }
    if (reply != "a") {
        // A line that echoes what it is sent answers with the password itself: it is never shown.
        std::string shown = reply;
        if (!password.empty())
            for (std::size_t at = shown.find(password); at != std::string::npos; at = shown.find(password, at))
                shown.replace(at, password.size(), password.size(), '*');
        strError = "Error connecting to the device, output was " + shown;
        return fail(reply.empty()                ? Reason::LoginNoAnswer
                    : reply == "f"               ? Reason::LoginRefused
                    : looksLikeApplicationText(reply) ? Reason::LoginApplicationText
                                                  : Reason::LoginWrongAnswer);
    }
    return true;
}
KV_RETHROW("clsKorvid.Connect")

bool clsKorvid::GetDevice(std::string& device, std::string& strError) try {
    KV_PROC;
    std::int16_t result = -1;
    std::int32_t value = 0;
    if (!SendString("RSI", strError)) return false;
    KV_STMT;
    if (!GetValue(result, value, strError)) return false;
    m_signature = value;
    if (const engine::Device* known = engine::deviceBySignature(value)) {
        device = known->name;
        return true;
    }
    device.clear();
    strError = "Error reading the device type, output was " + std::to_string(value);
    return fail(m_lastReply.empty() ? Reason::DeviceNoReply : Reason::DeviceUnknown);
}
KV_RETHROW("clsKorvid.GetDevice")

bool clsKorvid::SetBaud(std::int32_t clock, std::int32_t baud, std::string& strError) try {
    KV_PROC;
    KV_STMT;
    if (baud == 0) kv::raise(kv::ErrDivisionByZero);
    KV_STMT;
    const std::int16_t divisor =
        kv::toInt16(static_cast<double>(kv::toInt32(static_cast<double>(clock) / baud / 16.0 - 1.0)));
    if (const std::optional<double> real = distantRate(clock, baud, divisor)) {
        // Some devices cope with a rate this far off, so the job goes on; the user should know.
        std::fprintf(stderr, "Warning: a clock of %ld Hz gives %.0f baud instead of %ld (%.1f %% off)\n",
                     static_cast<long>(clock), *real, static_cast<long>(baud), std::fabs(*real - baud) * 100.0 / baud);
    }
    if (!SendString("SPE" + PadZero(divisor, 4, Radix::Hexadecimal), strError)) return false;
    std::string reply;
    KV_STMT;
    if (!ReadString(reply, strError)) {
        strError = "Error setting baud rate";
        return fail(Reason::BaudNotSet);
    }
    const unsigned first = reply.empty() ? 255u : static_cast<unsigned char>(reply[0]);
    // Silence counts as consent: the device may have switched before its answer could get through.
    if (first == 'a' || first == 255u) {
        // A line that cannot follow would run the rest of the job at the old rate and fail later
        // with a misleading message.
        if (modCOMM::CommSet(kSlot, lineSettings(baud)) != 0) {
            strError = "Error setting baud rate: " + modCOMM::lastErrorRecord().message;
            return fail(Reason::BaudNotSet);
        }
        m_lineBaud = baud;
        return true;
    }
    strError = "Error setting baud rate, output was 0x" + kv::toHex(first);
    return fail(Reason::BaudRefused);
}
KV_RETHROW("clsKorvid.SetBaud")

std::string clsKorvid::PadZero(std::int16_t number, std::int16_t width, Radix radix) {
    std::string text =
        radix == Radix::Hexadecimal ? kv::toHex(static_cast<std::uint16_t>(number)) : std::to_string(number);
    if (static_cast<std::int32_t>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

bool clsKorvid::InitCRC() {
    m_lngCRC = 0;
    return true;
}

bool clsKorvid::CalculateCRC(std::uint8_t byte, std::string& /*strError*/) {
    // Bit by bit, as the device computes it. The accumulator never leaves 0..FFFF, so a right
    // shift is the same as the halving toward zero.
    m_lngCRC ^= byte;
    for (int bit = 0; bit < 8; ++bit) m_lngCRC = (m_lngCRC >> 1) ^ ((m_lngCRC & 1) ? 0xA001 : 0);
    return true;
}

bool clsKorvid::Login(std::int16_t intComPort, std::int32_t lngBaud, std::int32_t lngMHz, std::string strPassword,
                      std::string& strDevice, std::string& strError) try {
    KV_PROC;
    KV_STMT;
    return Login(modCOMM::resolvePort("COM" + std::to_string(intComPort)), lngBaud, lngMHz, std::move(strPassword),
                 strDevice, strError);
}
KV_RETHROW("clsKorvid.Login")

bool clsKorvid::Login(const modCOMM::PortTarget& port, std::int32_t lngBaud, std::int32_t lngMHz,
                      std::string strPassword, std::string& strDevice, std::string& strError) try {
    KV_PROC;
    m_reason = Reason::None;
    m_signature = 0;
    if (!PortOpen(port, kLoginBaud, strError)) return false;
    KV_STMT;
    if (!Connect(strPassword, strError)) return false;
    InitCRC();
    KV_STMT;
    if (!GetDevice(strDevice, strError)) return false;
    KV_STMT;
    if (!SetBaud(lngMHz, lngBaud, strError)) return false;
    m_lngClock = lngMHz;
    return true;
}
KV_RETHROW("clsKorvid.Login")

bool clsKorvid::Logout(std::string& strError) try {
    KV_PROC;
    m_reason = Reason::None;
    KV_STMT;
    return SetBaud(m_lngClock, kLoginBaud, strError);
}
KV_RETHROW("clsKorvid.Logout")

bool clsKorvid::Reset(std::string& strError) {
    m_reason = Reason::None;
    return SendString("RES", strError);
}

bool clsKorvid::Flash(std::string strFlash, std::string strEeprom, std::string& strError,
                      ProgressIndicator* pbProgress) try {
    KV_PROC;
    m_reason = Reason::None;
    KV_STMT;
    if (!strFlash.empty() && !InternalFlash(strFlash, Memory::Flash, Transfer::Program, strError, pbProgress))
        return false;
    KV_STMT;
    if (!strEeprom.empty() && !InternalFlash(strEeprom, Memory::Eeprom, Transfer::Program, strError, pbProgress))
        return false;
    KV_STMT;
    return CheckCRC(strError);
}
KV_RETHROW("clsKorvid.Flash")

bool clsKorvid::Verify(std::string strFlash, std::string strEeprom, std::string& strError,
                       ProgressIndicator* pbProgress) try {
    KV_PROC;
    m_reason = Reason::None;
    KV_STMT;
    if (!strFlash.empty() && !InternalFlash(strFlash, Memory::Flash, Transfer::Compare, strError, pbProgress))
        return false;
    KV_STMT;
    if (!strEeprom.empty() && !InternalFlash(strEeprom, Memory::Eeprom, Transfer::Compare, strError, pbProgress))
        return false;
    KV_STMT;
    return CheckCRC(strError);
}
KV_RETHROW("clsKorvid.Verify")

// The snapshot forms keep Flash's and Verify's steps and names, so a failure's call trail reads the same.
bool clsKorvid::flashImages(const engine::Image* flash, const engine::Image* eeprom, std::string& strError,
                            ProgressIndicator* pbProgress) try {
    KV_PROC;
    m_reason = Reason::None;
    KV_STMT;
    if (flash && !transferImage(*flash, Memory::Flash, Transfer::Program, strError, pbProgress)) return false;
    KV_STMT;
    if (eeprom && !transferImage(*eeprom, Memory::Eeprom, Transfer::Program, strError, pbProgress)) return false;
    KV_STMT;
    return CheckCRC(strError);
}
KV_RETHROW("clsKorvid.Flash")

bool clsKorvid::verifyImages(const engine::Image* flash, const engine::Image* eeprom, std::string& strError,
                             ProgressIndicator* pbProgress) try {
    KV_PROC;
    m_reason = Reason::None;
    KV_STMT;
    if (flash && !transferImage(*flash, Memory::Flash, Transfer::Compare, strError, pbProgress)) return false;
    KV_STMT;
    if (eeprom && !transferImage(*eeprom, Memory::Eeprom, Transfer::Compare, strError, pbProgress)) return false;
    KV_STMT;
    return CheckCRC(strError);
}
KV_RETHROW("clsKorvid.Verify")

// Reads the file, then sends it as a snapshot; the image's own procedure names the trail.
bool clsKorvid::InternalFlash(const std::string& file, Memory memory, Transfer transfer, std::string& strError,
                              ProgressIndicator* progress) {
    const engine::ImageRead read = engine::readImage(file);
    if (!read.image) {
        strError = read.message;
        return fail(read.reason);
    }
    return transferImage(*read.image, memory, transfer, strError, progress);
}

bool clsKorvid::transferImage(const engine::Image& image, Memory memory, Transfer transfer, std::string& strError,
                              ProgressIndicator* progress) try {
    KV_PROC;
    if (!image.hasData()) return true;
    if (!SendString(memory == Memory::Eeprom ? "DEM8" : "DM8", strError)) return false;
    std::int16_t result = -1;
    std::int32_t value = 0;
    KV_STMT;
    if (!GetValue(result, value, strError)) return false;
    if (result != 0) {
        strError = "Error setting flash mode, output was " + std::to_string(result);
        return fail(m_lastReply.empty() ? Reason::FlashModeNoReply : Reason::FlashModeRefused);
    }
    const std::string command = transfer == Transfer::Compare ? "VER" : "PRO";
    KV_STMT;
    if (!SendString(command + PadZero(kv::toInt16(static_cast<double>(image.lowest)), 4, Radix::Hexadecimal),
                    strError))
        return false;
    KV_STMT;
    return WriteData(image.bytes, image.lowest, image.highest, strError, progress);
}
KV_RETHROW("clsKorvid.InternalFlash")

void clsKorvid::setProgress(ProgressIndicator* progress, std::string_view name, std::int32_t value) noexcept {
    if (!progress) return;
    try {
        progress->setProperty(name, value);
    } catch (...) {
        // A progress display that cannot take a value must not stop a transfer.
    }
}

bool clsKorvid::WriteData(const std::vector<std::uint8_t>& image, std::int32_t lowest, std::int32_t highest,
                          std::string& strError, ProgressIndicator* progress) try {
    KV_PROC;
    setProgress(progress, "Min", lowest);
    setProgress(progress, "Max", highest);
    for (std::int32_t address = lowest; address <= highest; ++address) {
        KV_STMT;
        const std::uint8_t byte = image.at(static_cast<std::size_t>(address));
        if (!SendByte(byte, strError)) return false;
        // A5 starts the end mark; as data it is followed by 00 so the device can tell them apart.
        if (byte == kEscape && !SendByte(0x00, strError)) return false;
        if (address != 0) setProgress(progress, "Value", address);
        if ((address & engine::kBlockMask) == engine::kBlockMask) {
            std::int16_t result = -1;
            std::int32_t value = 0;
            KV_STMT;
            if (!GetValue(result, value, strError)) return false;
            if (result != 2) {
                strError = "Error at address " + kv::toHex(static_cast<std::uint32_t>(value));
                m_failingAddress = value;
                return fail(m_lastReply.empty() ? Reason::BlockNoReply : Reason::BlockRefused);
            }
        }
        if (address == highest) {
            if (!SendByte(kEscape, strError)) return false;
            if (!SendByte(kEndMark, strError)) return false;
            std::int16_t result = -1;
            std::int32_t value = 0;
            KV_STMT;
            if (!GetValue(result, value, strError)) return false;
            if (result != 0) {
                strError = "Error finishing the operation, result was " + std::to_string(result);
                return fail(m_lastReply.empty() ? Reason::EndMarkNoReply : Reason::EndMarkRefused);
            }
        }
    }
    return true;
}
KV_RETHROW("clsKorvid.WriteData")

bool clsKorvid::CheckCRC(std::string& strError) try {
    KV_PROC;
    KV_STMT;
    modFunctions::WaitWithEvent(0, 0, engine::kCrcPauseMs, engine::kCrcPauseStepMs);
    if (!SendString("CRC", strError)) return false;
    const std::int32_t expected = m_lngCRC;
    InitCRC();
    KV_STMT;
    modFunctions::WaitWithEvent(0, 0, engine::kCrcPauseMs, engine::kCrcPauseStepMs);
    std::int16_t result = -1;
    std::int32_t value = 0;
    KV_STMT;
    if (!GetValue(result, value, strError)) return false;
    if (result != 1) {
        strError = "Error reading the device CRC";
        return fail(m_lastReply.empty() ? Reason::CrcNoReply : Reason::CrcUnreadable);
    }
    if (value != expected) {
        strError = "Error comparing the CRCs, deviation detected";
        return fail(Reason::CrcMismatch);
    }
    return true;
}
KV_RETHROW("clsKorvid.CheckCRC")

bool clsKorvid::PrepareData(const std::string& file, std::vector<std::uint8_t>& image, std::int32_t& lowest,
                            std::int32_t& highest, std::string& strError) {
    const engine::ImageRead read = engine::readImage(file);
    if (!read.image) {
        strError = read.message;
        return false;
    }
    image = read.image->bytes;
    lowest = read.image->lowest;
    highest = read.image->highest;
    return true;
}
