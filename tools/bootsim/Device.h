// SPDX-License-Identifier: MIT
#pragma once
// The bootloader's side of the serial protocol, one received byte at a time. It knows nothing of
// time or file descriptors: PtyServer feeds it bytes from a pseudo-terminal and paces its
// replies, tests may feed it directly.
//
// Protocol as the device serves it:
// - Before login every line (bytes up to CR) is a password attempt; the right one is answered
//   "a", a wrong one gets no answer. The CRC starts over after an accepted password.
// - Commands are upper-case text ending in CR, numbers exactly four upper-case hex digits:
//   "RSI" -> signature (at least six hex digits) + "a"; "SPE"dddd -> "a" and the line moves to
//   clock / (16 * (dddd + 1)) baud (a divisor above 0FFF, which the baud register cannot hold,
//   is refused with "f"); "DM8" / "DEM8" -> "a"; "PRO"aaaa / "VER"aaaa -> no reply, the data
//   stream follows; "CRC" -> CRC-16/ARC of every byte received since the last reset point,
//   the "CRC" and its CR included, as four hex digits + "a", and the CRC starts over; "RES" ->
//   the session ends without a reply. The password line is accepted again at any time outside
//   a data stream (a new login). An empty line is ignored; anything else is answered "f".
// - Data stream: A5 00 is a data byte A5, A5 FF the end mark, A5 followed by anything else
//   breaks off the stream with "<address>f". The device reports after every address whose low
//   nine bits are set ("c") and after the end mark ("a"). A write outside the memory or into
//   the boot section, or a compare that differs, is remembered with its address; nothing more
//   is written in that stream, and the next report is "<first failing address>f" (four hex
//   digits) instead of "c" or "a", which also ends the stream.
// - A device made with `inApplication` set runs the chip's application first: it ignores the
//   line (the application's own output is the server's business, being a matter of time) until
//   reset() starts the bootloader. Closing the line does not reset the chip.

#include "tools/bootsim/Crc16.h"
#include "tools/bootsim/DeviceModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bootsim {

enum class Memory { Flash, Eeprom };

// The kinds of reply, so that faults can pick which replies they disturb.
enum class ReplyKind : unsigned {
    Login = 1u << 0,      // "a" to the password
    Signature = 1u << 1,  // RSI
    Speed = 1u << 2,      // SPE
    Select = 1u << 3,     // DM8, DEM8
    Ack = 1u << 4,        // "c" (or "f") at a block end
    End = 1u << 5,        // "a" (or "f") after the end mark
    Crc = 1u << 6,
    Refusal = 1u << 7,  // "f" to an unknown or malformed command
};
inline constexpr unsigned kAllReplyKinds = 0xFFu;

struct Faults {
    bool refuseBaud = false;                   // SPE answered "f", the line stays
    bool wrongCrc = false;                     // the CRC reply is off by one
    std::optional<std::uint32_t> noAckAt;      // the report due at the first block end or end
                                               // mark at or after this address is never sent
    std::optional<std::uint32_t> failAt;       // writing or comparing this address fails
    std::optional<std::uint64_t> silentAfter;  // bytes served; later bytes are ignored
    std::optional<std::uint64_t> vanishAfter;  // bytes served; the next one closes the line
    unsigned ignoredLogins = 0;                // right passwords ignored before one is answered
    std::string noise;                         // bytes sent in front of the chosen replies
    unsigned noiseOn = kAllReplyKinds;         // ReplyKind bits
};

struct DeviceConfig {
    const DeviceModel* model = nullptr;      // required
    std::optional<std::uint32_t> signature;  // replaces the model's in the RSI reply
    std::optional<std::uint32_t> bootSize;   // replaces the model's boot section size
    std::string password;                    // raw bytes, without the CR
    std::uint32_t clockHz = 3686400;
    Faults faults;
    bool inApplication = false;  // the application runs until reset()
};

// What the device does in answer to one byte.
struct Reaction {
    enum class Event { None, SessionEnd, Vanish };

    std::string reply;               // bytes to send, at the line speed the byte arrived at
    std::uint32_t pagesWritten = 0;  // flash pages programmed before the reply goes out
    Event event = Event::None;
};

class Device {
public:
    static constexpr std::uint32_t kStartBaud = 9600;
    using Log = std::function<void(const std::string&)>;

    // Memories start erased (FF). Throws kv::Failure when the config has no model.
    explicit Device(DeviceConfig config);

    Reaction receive(std::uint8_t byte);

    // The line's other end went away: back to waiting for a password at the starting speed (an
    // application keeps running).
    void hangUp();

    // The chip restarts into its bootloader, which waits for a password at the starting speed.
    void reset();
    bool inApplication() const noexcept { return m_state == State::Application; }

    // The line speed the device listens and talks at now.
    double baud() const noexcept { return m_baud; }
    bool loggedIn() const noexcept { return m_state != State::Password && m_state != State::Application; }

    std::vector<std::uint8_t>& memory(Memory which) noexcept { return which == Memory::Flash ? m_flash : m_eeprom; }
    const DeviceModel& model() const noexcept { return *m_config.model; }
    std::uint32_t bootStart() const noexcept;

    // Receives a line for each command, reply and notable event (verbose mode).
    void setLog(Log log) { m_log = std::move(log); }

private:
    enum class State { Application, Password, Command, Stream, Silent };
    enum class StreamMode { Write, Compare };

    void passwordLine(Reaction& reaction);
    void commandLine(Reaction& reaction);
    void streamByte(std::uint8_t byte, Reaction& reaction);
    void dataByte(std::uint8_t value, Reaction& reaction);
    bool storeOrCompare(std::uint32_t address, std::uint8_t value);
    void report(ReplyKind kind, Reaction& reaction);
    void reply(ReplyKind kind, std::string text, Reaction& reaction);
    void acceptLogin(Reaction& reaction);
    void backToPassword();
    void log(const std::string& line) const;

    DeviceConfig m_config;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_eeprom;

    State m_state = State::Password;
    double m_baud = kStartBaud;
    Crc16 m_crc;
    std::uint64_t m_received = 0;
    unsigned m_loginsIgnored = 0;

    static constexpr std::size_t kMaxLine = 64;
    std::string m_line;
    bool m_lineOverflow = false;

    Memory m_memory = Memory::Flash;
    StreamMode m_mode = StreamMode::Write;
    std::uint32_t m_address = 0;
    std::uint32_t m_streamStart = 0;
    std::uint32_t m_blockStart = 0;
    bool m_escape = false;
    std::optional<std::uint32_t> m_failure;
    std::uint32_t m_pendingPages = 0;
    std::optional<std::uint32_t> m_lastPage;

    Log m_log;
};

}  // namespace bootsim
