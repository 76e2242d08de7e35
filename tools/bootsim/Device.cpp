// SPDX-License-Identifier: MIT
#include "tools/bootsim/Device.h"

#include "base/Failure.h"
#include "base/Notation.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdio>

namespace bootsim {

namespace {

constexpr char kCr = '\r';

using kv::hexDigits;

// At least six digits, more for a signature (of the fault option) that needs them.
std::string signatureDigits(std::uint32_t value) {
    // The width grows while bits remain above 4 × width: 0x1E9502 stays at six digits, 0x1234567
    // takes seven, and eight covers all 32 bits.
    int width = 6;
    while (width < 8 && (value >> (4 * width)) != 0) ++width;
    return hexDigits(value, width);
}

// Exactly four upper-case hexadecimal digits, the only number form the PC sends; -1 otherwise.
long fourHexDigits(std::string_view text) {
    // For example, "00FF" gives 255, while "00ff", "FF" or "0x00" give -1.
    if (text.size() != 4) return -1;
    long value = 0;
    for (char c : text) {
        const int digit = kv::hexDigitValue(c);
        // Lower-case letters are refused even when hexDigitValue gives them a value.
        if (digit < 0 || (c >= 'a' && c <= 'f')) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Bytes as a person can read them in a log, in the notation of --app-text.
std::string printable(std::string_view bytes) { return kv::writeEscaped(bytes, kv::HighBytes::Escaped); }

const char* memoryName(Memory memory) { return memory == Memory::Flash ? "flash" : "EEPROM"; }

}  // namespace

// Later methods dereference the model without checking, so a device without one is refused here.
// Both memories start erased to 0xFF, at the model's sizes. Starting in Application makes receive
// ignore every byte.
Device::Device(DeviceConfig config) : m_config(std::move(config)) {
    if (!m_config.model) kv::raise(kv::ErrInvalidCall, "bootsim: a device needs a model");
    if (m_config.inApplication) m_state = State::Application;
    m_flash.assign(m_config.model->flashSize, 0xFF);
    m_eeprom.assign(m_config.model->eepromSize, 0xFF);
}

std::uint32_t Device::bootStart() const noexcept {
    const std::uint32_t flash = m_config.model->flashSize;
    // The boot section sits at the top of flash. Its size is clamped to the flash size so the
    // subtraction cannot wrap. For example, flash 32768 with boot 2048 gives 30720, and a boot
    // size above the flash size gives 0.
    return flash - std::min(m_config.bootSize.value_or(m_config.model->bootSize), flash);
}

Reaction Device::receive(std::uint8_t byte) {
    Reaction reaction;
    // The application takes no notice of the line, and the bootloader never sees what it was sent.
    if (m_state == State::Silent || m_state == State::Application) return reaction;
    const Faults& faults = m_config.faults;
    // The checks come before counting, so a limit of N lets N bytes through and acts on the next
    // one. Vanish is tested first and wins when both limits are equal. Only vanish reports an
    // event. Either way the state becomes Silent, so 821 ignores every later byte.
    if (faults.vanishAfter && m_received >= *faults.vanishAfter) {
        log("vanishing after " + std::to_string(m_received) + " bytes (fault)");
        m_state = State::Silent;
        reaction.event = Reaction::Event::Vanish;
        return reaction;
    }
    if (faults.silentAfter && m_received >= *faults.silentAfter) {
        log("going silent after " + std::to_string(m_received) + " bytes (fault)");
        m_state = State::Silent;
        return reaction;
    }
    ++m_received;
    // Every counted byte enters the CRC, stream bytes included. Login and the CRC command reset
    // it.
    m_crc.add(byte);

    if (m_state == State::Stream) {
        streamByte(byte, reaction);
        return reaction;
    }

    // The limit always leaves room for the password plus its CR. Bytes past it are dropped and
    // flagged, and a CR still ends the line.
    const std::size_t maxLine = std::max(kMaxLine, m_config.password.size() + 1);
    if (m_line.size() < maxLine)
        m_line.push_back(static_cast<char>(byte));
    else
        m_lineOverflow = true;
    if (byte != kCr) return reaction;

    // A password may itself hold a CR: a line that is still a beginning of it is not finished.
    const std::string expected = m_config.password + kCr;
    // For example, with password "ab\rc", the line "ab\r" is a beginning of "ab\rc\r", so more
    // bytes are awaited.
    if (!m_lineOverflow && m_line != expected && expected.starts_with(m_line)) return reaction;

    // In Password state a wrong line gets no answer at all. In Command state the password line
    // logs in again, and any other line is a command.
    if (!m_lineOverflow && m_line == expected)
        passwordLine(reaction);
    else if (m_state == State::Password)
        log("<- wrong password \"" + printable(m_line) + "\", no answer");
    else
        commandLine(reaction);
    m_line.clear();
    m_lineOverflow = false;
    return reaction;
}

void Device::passwordLine(Reaction& reaction) {
    // The first ignoredLogins correct passwords are ignored. backToPassword leaves this count
    // alone, so ignored logins count across sessions.
    if (m_loginsIgnored < m_config.faults.ignoredLogins) {
        ++m_loginsIgnored;
        log("<- password, ignored (fault: " + std::to_string(m_loginsIgnored) + " of " +
            std::to_string(m_config.faults.ignoredLogins) + ")");
        return;
    }
    acceptLogin(reaction);
}

void Device::acceptLogin(Reaction& reaction) {
    log("<- password");
    m_state = State::Command;
    reply(ReplyKind::Login, "a", reaction);
    // The reset comes after the login reply, so the next CRC covers only bytes received after the
    // password.
    m_crc.reset();
}

void Device::commandLine(Reaction& reaction) {
    std::string_view line(m_line);
    line.remove_suffix(1);
    if (m_lineOverflow) {
        log("<- command line longer than " + std::to_string(kMaxLine) + " bytes");
        reply(ReplyKind::Refusal, "f", reaction);
        return;
    }
    // A bare CR is ignored without a reply.
    if (line.empty()) return;
    log("<- " + printable(line));

    // The argument is read only from a seven-character line, a three-letter name and four hex
    // digits; for example, "PRO0100" gives 256. Any other form leaves -1, so SPE, PRO and VER
    // without a valid argument fall through to the refusal.
    const std::string_view name = line.substr(0, std::min<std::size_t>(line.size(), 3));
    const long argument = line.size() == 7 ? fourHexDigits(line.substr(3)) : -1;

    if (line == "RSI") {
        reply(ReplyKind::Signature, signatureDigits(m_config.signature.value_or(m_config.model->signature)) + "a",
              reaction);
    } else if (name == "SPE" && argument >= 0) {
        // The baud register holds 12 bits; the rate takes effect after the reply has gone out.
        if (m_config.faults.refuseBaud || argument > 0x0FFF) {
            reply(ReplyKind::Speed, "f", reaction);
            return;
        }
        reply(ReplyKind::Speed, "a", reaction);
        // For example, a 16 MHz clock with argument 103 gives 16000000 / 1664 ≈ 9615 baud.
        m_baud = static_cast<double>(m_config.clockHz) / (16.0 * static_cast<double>(argument + 1));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "line now at %.0f baud", m_baud);
        log(buffer);
    } else if (line == "DM8" || line == "DEM8") {
        // The selection lasts until backToPassword sets flash again.
        m_memory = line == "DM8" ? Memory::Flash : Memory::Eeprom;
        reply(ReplyKind::Select, "a", reaction);
    } else if ((name == "PRO" || name == "VER") && argument >= 0) {
        m_mode = name == "PRO" ? StreamMode::Write : StreamMode::Compare;
        m_state = State::Stream;
        // m_streamStart counts the bytes for the end-mark log, and m_blockStart opens the window
        // for the noAckAt fault. Any failure or pending pages from an earlier stream are cleared.
        m_address = m_streamStart = m_blockStart = static_cast<std::uint32_t>(argument);
        m_escape = false;
        m_failure.reset();
        m_pendingPages = 0;
        m_lastPage.reset();
        log(std::string(m_mode == StreamMode::Write ? "   writing " : "   comparing ") + memoryName(m_memory) +
            " from " + hexDigits(static_cast<std::uint32_t>(argument), 4));
    } else if (line == "CRC") {
        std::uint16_t value = m_crc.value();
        // The added 1 wraps 0xFFFF to 0.
        if (m_config.faults.wrongCrc) value = static_cast<std::uint16_t>(value + 1);
        reply(ReplyKind::Crc, hexDigits(value, 4) + "a", reaction);
        // Each CRC covers bytes since login or the previous CRC command, including the bytes of
        // this command line.
        m_crc.reset();
    } else if (line == "RES") {
        // A session end sends no reply.
        backToPassword();
        reaction.event = Reaction::Event::SessionEnd;
    } else {
        reply(ReplyKind::Refusal, "f", reaction);
    }
}

void Device::streamByte(std::uint8_t byte, Reaction& reaction) {
    if (!m_escape) {
        // After 0xA5, a 00 stands for a literal A5, an FF is the end mark, and any other byte
        // breaks off the stream with the current address and "f".
        if (byte == 0xA5)
            m_escape = true;
        else
            dataByte(byte, reaction);
        return;
    }
    m_escape = false;
    if (byte == 0x00) {
        dataByte(0xA5, reaction);
    } else if (byte == 0xFF) {
        log("<- end mark after " + std::to_string(m_address - m_streamStart) + " bytes");
        report(ReplyKind::End, reaction);
    } else {
        log("<- A5 followed by " + hexDigits(byte, 2) + ": stream broken off");
        m_state = State::Command;
        reply(ReplyKind::Refusal, hexDigits(m_address, 4) + "f", reaction);
    }
}

void Device::dataByte(std::uint8_t value, Reaction& reaction) {
    const std::uint32_t address = m_address++;
    // Only the first failing address is kept. Later bytes still advance the address, so the
    // end-mark count stays right.
    if (!m_failure && !storeOrCompare(address, value)) m_failure = address;
    // Blocks follow absolute 512-byte boundaries, not the stream start; a stream from 0x0100 gets
    // its first ack after 256 bytes.
    if ((address & 0x1FF) == 0x1FF) report(ReplyKind::Ack, reaction);
}

bool Device::storeOrCompare(std::uint32_t address, std::uint8_t value) {
    std::vector<std::uint8_t>& memory = this->memory(m_memory);
    // Out-of-range addresses and the injected failAt fail first. Compare mode never writes, so it
    // may read the boot section. Writes into the boot section of flash are refused.
    if (address >= memory.size()) return false;
    if (m_config.faults.failAt == address) return false;
    if (m_mode == StreamMode::Compare) return memory[address] == value;
    if (m_memory == Memory::Flash && address >= bootStart()) return false;
    memory[address] = value;
    if (m_memory == Memory::Flash) {
        // Counts each change of page between consecutive writes. For example, with 128-byte pages,
        // addresses 0 to 255 count two pages.
        const std::uint32_t page = address / m_config.model->pageSize;
        if (m_lastPage != page) {
            ++m_pendingPages;
            m_lastPage = page;
        }
    }
    return true;
}

// A block end or the end mark: program the pages gathered so far, then tell the PC.
void Device::report(ReplyKind kind, Reaction& reaction) {
    reaction.pagesWritten += m_pendingPages;
    m_pendingPages = 0;
    m_lastPage.reset();

    const std::optional<std::uint32_t>& noAck = m_config.faults.noAckAt;
    // The fault covers the bytes of this block, [m_blockStart, m_address). Only the reply is
    // dropped; state changes still happen.
    const bool withheld = noAck && *noAck >= m_blockStart && *noAck < m_address;
    m_blockStart = m_address;

    std::string text;
    if (m_failure) {
        // A failure names its first address and ends the stream. Otherwise an Ack sends "c" and
        // the stream goes on, while the end mark sends "a" and returns to Command.
        text = hexDigits(*m_failure, 4) + "f";
        m_state = State::Command;
    } else {
        text = kind == ReplyKind::Ack ? "c" : "a";
        if (kind == ReplyKind::End) m_state = State::Command;
    }
    if (withheld)
        log("   report \"" + text + "\" withheld (fault)");
    else
        reply(kind, std::move(text), reaction);
}

void Device::reply(ReplyKind kind, std::string text, Reaction& reaction) {
    // noiseOn is tested as a bit mask against the reply kind, so the noise is put in front of the
    // chosen kinds only.
    if (!m_config.faults.noise.empty() && (m_config.faults.noiseOn & static_cast<unsigned>(kind)))
        text = m_config.faults.noise + text;
    log("-> " + printable(text));
    reaction.reply += text;
}

void Device::hangUp() {
    // Silent and Application survive a hang-up. Any other state returns to the password prompt,
    // and a partial line is dropped.
    if (m_state != State::Silent && m_state != State::Application) backToPassword();
    m_line.clear();
    m_lineOverflow = false;
}

void Device::reset() {
    // Unlike hangUp, a reset takes a device in Application state to the password prompt; only
    // Silent is kept.
    if (m_state == State::Silent) return;
    backToPassword();
    m_line.clear();
    m_lineOverflow = false;
}

// Restores the start speed and clears the session and stream state. The memory contents,
// m_received and the ignored-login count are left as they are.
void Device::backToPassword() {
    m_state = State::Password;
    m_baud = kStartBaud;
    m_crc.reset();
    m_memory = Memory::Flash;
    m_escape = false;
    m_failure.reset();
    m_pendingPages = 0;
    m_lastPage.reset();
}

void Device::log(const std::string& line) const {
    if (m_log) m_log(line);
}

}  // namespace bootsim
