// SPDX-License-Identifier: MIT
#pragma once
// clsKorvid: the PC side of the serial bootloader protocol. One object serves one job: Login,
// then optionally Flash and Verify, then Reset or Logout. It works on port slot 1 of modCOMM and
// opens the port it is given: a COM number goes through modCOMM's port map, a resolved
// modCOMM::PortTarget is opened as it stands.
//
// Operations return true on success; on false, strError holds a message for people and
// lastReason() says why for code (never decide by the message: its words are for people). Unexpected
// failures (a reply that is not hexadecimal, an overflowing divisor) are raised as kv::Failure
// with the call trail. Nothing here shows anything, with one exception: a clock and baud rate
// whose divisor gives a rate more than 2 % off are a warning on standard error, with the real
// rate (the job still runs: some devices cope).
// Single-threaded: every wait lets the host process its pending events (kv::processEvents).
//
// Replies. A reply is read whole, however the line delivers it: a chip's UART sends one byte at a
// time, a USB adapter passes bytes on in chunks after its latency timer (16 ms on common ones).
// ReadString makes up to 4 attempts, 100 ms apart, while nothing has arrived (the wait also
// follows the fourth empty attempt); silence is an empty reply. The first attempt looks when the
// command has left the line; finding nothing, it watches for a prompt device's first byte for two
// character times plus 5 ms, which is the opening part of the first step: a reply that comes
// later is read when that step ends, 100 ms after the look. Once bytes have arrived it reads
// on: while the text ends in a status letter ("a", "f", "c") it stops as soon as nothing follows
// within three character times at the line's current rate plus 0.5 ms of scheduling slack; while
// it does not, it waits up to 100 ms of quiet for the rest. A reply stops growing at 2048 bytes,
// and 300 ms (three reply steps) after its first byte, however the bytes keep coming.
// So "a" followed by a line break is read as "a\r\n" (not "a"), and a reply without a status
// letter still has result -1.
// The login discards whatever is waiting before each password goes out, so that its reply is
// what came after the password. A board without an auto-reset line is reset by hand while the
// passwords go out, and what its application said before the reset (or the line's noise during
// it) may still be waiting. A reset is no quicker than the press of a button and the part's
// start-up time (tens of milliseconds), longer than an adapter holds bytes, so by the time the
// bootloader can take a password everything sent before the reset has come in, and the password
// that it takes finds the line clean. Other replies are read whole as they come.
//
// Image files: read by the rules in Image.h, before anything is sent for that memory.

#include "korvid/engine/Image.h"
#include "korvid/engine/ProgressIndicator.h"
#include "korvid/engine/Protocol.h"
#include "korvid/engine/Reason.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modCOMM {
struct PortTarget;
}

class clsKorvidProbe;  // test access to the private primitives

class clsKorvid {
public:
    clsKorvid();
    ~clsKorvid();
    clsKorvid(const clsKorvid&) = delete;
    clsKorvid& operator=(const clsKorvid&) = delete;

    // Opens COM<intComPort> at 9600 baud, sends the raw password (modHexConv::DeHex of the notation)
    // until the device accepts it (at most 5 s), reads the device name into strDevice and moves
    // both sides to lngBaud. lngMHz is the target's clock in Hz.
    bool Login(std::int16_t intComPort, std::int32_t lngBaud, std::int32_t lngMHz, std::string strPassword,
               std::string& strDevice, std::string& strError);
    // The same on a port resolved by the caller; the messages name port.name.
    bool Login(const modCOMM::PortTarget& port, std::int32_t lngBaud, std::int32_t lngMHz, std::string strPassword,
               std::string& strDevice, std::string& strError);
    // Moves both sides back to 9600 baud; the port stays open.
    bool Logout(std::string& strError);
    // Restarts the target into its application; no reply is read.
    bool Reset(std::string& strError);

    // Writes (Flash) or compares (Verify) the flash and then the EEPROM image ("" = skip that
    // memory), then compares the CRC of everything sent with the device's. pbProgress may be null;
    // it is not owned.
    bool Flash(std::string strFlash, std::string strEeprom, std::string& strError,
               ProgressIndicator* pbProgress = nullptr);
    bool Verify(std::string strFlash, std::string strEeprom, std::string& strError,
                ProgressIndicator* pbProgress = nullptr);

    // Flash and Verify on images already read (nullptr = skip that memory): every step uses the
    // bytes of the snapshot, whatever happens to its file meanwhile.
    bool flashImages(const engine::Image* flash, const engine::Image* eeprom, std::string& strError,
                     ProgressIndicator* pbProgress = nullptr);
    bool verifyImages(const engine::Image* flash, const engine::Image* eeprom, std::string& strError,
                      ProgressIndicator* pbProgress = nullptr);

    // Why the last operation that returned false failed; Reason::None after a success.
    engine::Reason lastReason() const noexcept { return m_reason; }
    // The last reply read from the device, as it came ("" when it sent nothing).
    const std::string& lastReply() const noexcept { return m_lastReply; }
    // The signature "RSI" reported (0 when it gave none), also when it is not a known part.
    std::int32_t signature() const noexcept { return m_signature; }
    // The address a block's report named as failing (Reason::BlockRefused).
    std::int32_t failingAddress() const noexcept { return m_failingAddress; }

private:
    friend class clsKorvidProbe;

    static constexpr std::int32_t kLoginBaud = engine::kLoginBaud;

    enum class Memory { Flash, Eeprom };
    enum class Transfer { Program, Compare };
    enum class Radix { Decimal, Hexadecimal };

    bool PortOpen(std::int16_t port, std::int32_t baud, std::string& strError);
    bool PortOpen(const modCOMM::PortTarget& port, std::int32_t baud, std::string& strError);
    bool PortClose();
    bool SendByte(std::uint8_t byte, std::string& strError);
    bool SendString(std::string text, std::string& strError);
    bool ReadString(std::string& text, std::string& strError);
    bool GetValue(std::int16_t& result, std::int32_t& value, std::string& strError);
    bool Connect(std::string password, std::string& strError);
    bool GetDevice(std::string& device, std::string& strError);
    bool SetBaud(std::int32_t clock, std::int32_t baud, std::string& strError);
    static std::string PadZero(std::int16_t number, std::int16_t width, Radix radix);

    bool InternalFlash(const std::string& file, Memory memory, Transfer transfer, std::string& strError,
                       ProgressIndicator* progress);
    bool transferImage(const engine::Image& image, Memory memory, Transfer transfer, std::string& strError,
                       ProgressIndicator* progress);
    // Sets the reason and returns false, for `return fail(...)` at each failing step.
    bool fail(engine::Reason reason) noexcept {
        m_reason = reason;
        return false;
    }
    // A failed write or read: the line's fault.
    bool lineFailed(std::string& strError, const char* message) {
        strError = message;
        return fail(engine::Reason::LineFailed);
    }
    bool WriteData(const std::vector<std::uint8_t>& image, std::int32_t lowest, std::int32_t highest,
                   std::string& strError, ProgressIndicator* progress);
    bool CheckCRC(std::string& strError);
    static bool PrepareData(const std::string& file, std::vector<std::uint8_t>& image, std::int32_t& lowest,
                            std::int32_t& highest, std::string& strError);

    bool InitCRC();
    bool CalculateCRC(std::uint8_t byte, std::string& strError);

    static void setProgress(ProgressIndicator* progress, std::string_view name, std::int32_t value) noexcept;

    std::int32_t m_lngCRC = 0;             // CRC-16/ARC of every byte sent since InitCRC, 0..FFFF
    std::int32_t m_lngClock = 0;           // target clock in Hz, stored by a successful Login
    std::int32_t m_lineBaud = kLoginBaud;  // the PC side's current rate, for the reply gap
    std::string m_lastReply;
    engine::Reason m_reason = engine::Reason::None;
    std::int32_t m_signature = 0;
    std::int32_t m_failingAddress = 0;
};
