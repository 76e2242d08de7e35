// SPDX-License-Identifier: MIT
#pragma once
// modCOMM: the serial line. A table of port slots addressed by a small number and one module-wide
// record of the last failure. The port procedures never raise: they return a result and leave a
// number, a context and a message in the last-error record, which CommGetError turns into one line.
// Everything runs on the caller's (user-interface) thread; there are no locks.
//
// Byte text: std::string whose chars are the raw bytes on the wire.
// Device names: "COMn" is resolved through the port map (default /dev/ttyS<n-1>, used only when
// the port has no entry: a refused entry makes the port fail to open); a name that
// begins with "/" (or any other name that is not "COMn") is a path as it stands. "COM0" and
// negative numbers are refused with ENODEV naming the port.
// Port numbers: slots 1 to kPortSlots; another number is an unexpected failure ("Subscript out of
// range") that the procedure records like any other.
//
// Error numbers are errno values and messages their system text; -1 is "Port in use.". The
// context names the procedure and, for a failed system call, the role of that call in brackets
// ("CommOpen (CreateFile)", "CommRead (ReadFile)", ...). Failures that concern the device name
// also name the resolved path in the message.
//
// The device: opened read/write with O_NOCTTY | O_NONBLOCK | O_CLOEXEC, held exclusively by an
// advisory flock and TIOCEXCL. A second opener gets EBUSY, "... (in use by another program)"; when
// the terminal refuses the open but nobody holds its lock, the message says that a killed program
// may have left it marked in use, and how to clear that.
// Neither stops a program run as root that opens the device without taking the lock: the lock
// is advisory, and TIOCEXCL does not apply to root. The line runs raw: no echo, no translation, no
// hardware flow control, no XON/XOFF in either direction (the protocol's data stream is binary, so
// 11 and 13 hex are ordinary data bytes and must neither be swallowed on input nor inserted into
// the output), reads return at once with what has arrived. The XON/XOFF characters and limits
// (11 hex, 13 hex, 512, 512) are kept in the port's settings record but switch nothing on. With
// parity enabled, a byte received with a parity or framing error reads as 00.
//
// The line model. write() returns as soon as the kernel took the bytes, long before they have
// left a real line (and a pseudo-terminal passes them on at once). The protocol's reply windows
// are measured from the end of a transfer, so each port keeps the time at which the bytes written
// so far are due to have left the line: one frame (start bit, data bits, parity bit, stop bits;
// 10 bits for 8N1) per byte at the current baud rate, queued behind what is still on its way.
// CommRead waits for that time before it looks for data, and CommSet, CommSetLine and CommClose
// wait for it before they change the line (so "RES" has left before RTS and DTR drop). The wait also lasts until the
// driver's output queue (TIOCOUTQ) is empty, bounded by the queue's own wire time plus one second. Waits sleep in
// slices of at most 10 ms and let the host process its events (kv::processEvents) after each; they never spin.
// CommFlush discards pending output, so it also ends the wait. CommWrite stays fast: when the
// kernel's queue is full it polls for room (processing events meanwhile) and gives up with
// ETIMEDOUT only after the remaining bytes' wire time plus five seconds without progress.
//
// Wire trace: with the environment variable KORVID_TRACE set to "1", every chunk of bytes written
// and read is printed to standard error, 16 bytes a line:
//     serial 12.345 port 1 TX: 52 53 49 0D
//     serial 12.467 port 1 RX: 31 45 39 33 30 37 61
// The time stamp is seconds.milliseconds since the first traced line of the process. Bytes written
// while a SecretBytes lives (the password) are shown as "**" each, unless KORVID_TRACE is "secrets".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace modCOMM {

inline constexpr int kPortSlots = 16;
// The size of CommRead's buffer: one call never returns more bytes than this.
inline constexpr std::int32_t kReadBufferSize = 8192;

enum Line : std::int16_t { LINE_BREAK = 1, LINE_DTR = 2, LINE_RTS = 3 };

// Modem-status bits for CommReadCD's mask.
enum ModemStatus : std::int16_t { MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80 };

// 0 on success, else the error number (-1 when the slot is already open). The slot stays marked
// open when a step after the device's opening fails; the caller closes it.
std::int32_t CommOpen(std::int16_t port, const std::string& device, const std::string& settings);
struct PortTarget;
// The same for a device name already resolved (resolvePort): opens target.path, names target.name.
std::int32_t CommOpen(std::int16_t port, const PortTarget& target, const std::string& settings);
// Changes the settings of an open port, starting from its current state. 0 or the error number.
// After a failure the port's record holds the line's real settings again, not the requested ones.
std::int32_t CommSet(std::int16_t port, const std::string& settings);
// 0 (also for a slot that is not open) or the error number. The descriptor is released even when
// the system reports a failure, so the slot is then closed all the same.
std::int32_t CommClose(std::int16_t port);
// Discards the unsent output and the unread input. 0 or the error number.
std::int32_t CommFlush(std::int16_t port);
// Bytes read (0 when nothing was waiting), -1 on failure. Never waits for data: returns what has
// arrived, at least what was waiting and at most max(size, waiting) bytes, and never more than
// kReadBufferSize (the rest stays queued). The wait flag first waits 800 ms in 4 steps of 200 ms,
// processing events after each step, and then reads what was counted before the wait.
std::int32_t CommRead(std::int16_t port, std::string& data, std::int32_t size, bool wait);
// True as soon as unread bytes are waiting on the port, false when `timeout` passed without any
// (or the port is not open, or the device has gone: the next CommRead reports why). Sleeps in
// slices of at most 10 ms and lets the host process its events after each; never raises except
// through the host's event processing.
bool waitForInput(std::int16_t port, std::chrono::microseconds timeout);
// Bytes written (all of them once the kernel took them), -1 on failure; after a partial write
// that then fails, the count written so far.
std::int32_t CommWrite(std::int16_t port, const std::string& data);
// state = (modem status AND mask) != 0. A terminal without modem lines reads as all off.
std::int32_t CommReadCD(std::int16_t port, std::int16_t mask, bool& state);
// Switches a line (LINE_BREAK, LINE_DTR, LINE_RTS); another line number fails with EINVAL. A
// pseudo-terminal has no lines to switch: that counts as success there.
std::int32_t CommSetLine(std::int16_t port, std::int16_t line, bool state);
// text = "Error (<number>): <context> - <message>"; returns the recorded number.
std::int32_t CommGetError(std::string& text);

// The module-wide last-error record. Kept until the next failure overwrites it.
struct LastError {
    std::int32_t number = 0;
    std::string context;
    std::string message;
};

// Records errno, the context and errno's system text; returns the number.
std::int32_t SetCommError(const std::string& context);
// As SetCommError, then appends "  COMM Error Flags = <hex>": the line errors (1 input overflow,
// 2 overrun, 4 parity, 8 framing, 10 break) counted by the driver since the last look. Drivers
// without counters (pseudo-terminals) report 0. `handle` is the port's file descriptor.
std::int32_t SetCommErrorEx(const std::string& context, std::int32_t handle);
// The system's text for the record's number, at most 255 characters, blanks trimmed; "" when the
// system has none (-1, or the number of an unexpected failure).
std::string GetSystemMessage(const LastError& record);
// A copy of the last-error record.
LastError lastErrorRecord();

// Marks what is written while it lives as secret for the wire trace.
class SecretBytes {
public:
    SecretBytes();
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
};

// Stopping a job on SIGINT, SIGTERM or SIGHUP. While a StopOnSignals lives, these signals only
// note that a stop was asked for; from then on CommRead and CommWrite fail with EINTR and
// waitForInput returns false at once, so the job ends at its next step through its usual failure
// path, and CommClose still clears the exclusive flag (a killed program would leave the terminal
// refusing every other user). The note outlives the object, for the program's exit code.
class StopOnSignals {
public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
};
// The signal that asked for a stop, or 0.
int stopSignal() noexcept;

// In a forked child: lets go of the descriptors of the ports its parent had open, leaving their
// lines, locks and settings to the parent, so that the child's own opens find every slot free
// and a port the parent closes later is not held by the child. Never fails.
void forgetInheritedPorts() noexcept;

// A port's name: "COM" in any letter case, then its number (1 to 32767: the number travels as a
// 16-bit integer). Gives the number; 0 for a name of that shape that no port has ("COM0", "COM-1",
// "COM40000"); nothing for any other text, which is a device path as it stands ("COMX",
// "COM123456", "/dev/ttyUSB0"). Every reader of "COMn" (device names, the settings file's port
// map, the tools' options) goes through here.
std::optional<int> portNumberOf(std::string_view name);

// Port map: COM port number -> device path, handed in by the program at start-up.
using PortMap = std::map<int, std::string>;
void setPortMap(PortMap map);
// COM numbers that must not fall back to their default device: why, naming the refused entry.
// Opening such a port fails with ENODEV and that text. Key 0 stands for every COM number that has
// no entry in the map (the settings holding the map could not be read).
using RefusedPorts = std::map<int, std::string>;
void setRefusedPorts(RefusedPorts refused);
// The path for a device name: "COMn" through the map (default /dev/ttyS<n-1>), else as it
// stands. A port name that no port has (portNumberOf gives 0) resolves to "" (opening that fails
// with ENODEV, naming the port).
std::string resolveDevice(const std::string& deviceName);
// A device name resolved once, for a caller that needs the path and opens it: the name as given
// (what messages call the port), the path it leads to, and why it may not be opened ("" when it
// may; opening it then fails with ENODEV and that text).
struct PortTarget {
    std::string name;
    std::string path;
    std::string refusal;
};
PortTarget resolvePort(const std::string& deviceName);

// The system calls a port procedure makes, by the role they play. roleName gives the text used in
// the last-error record's context ("CommOpen (CreateFile)").
enum class SystemCall {
    CreateFile,
    SetupComm,
    PurgeComm,
    SetCommTimeouts,
    GetCommState,
    BuildCommDCB,
    SetCommState,
    CloseHandle,
    ClearCommError,
    ReadFile,
    WriteFile,
    GetOverlappedResult,
    EscapeCommFunction,
    GetCommModemStatus,
};
std::string_view roleName(SystemCall call) noexcept;

// For tests and benchmarks only: a hook consulted before each system call. Returning an errno
// value makes that call fail with it (a close still releases the descriptor); returning 0 lets the
// call run; throwing is an unexpected failure inside the procedure. Every CommRead consults it
// with ClearCommError, and with ReadFile only when bytes were waiting. nullptr (the default)
// removes the hook.
using FaultHook = std::int32_t (*)(SystemCall call);
void setFaultHook(FaultHook hook) noexcept;

}  // namespace modCOMM
