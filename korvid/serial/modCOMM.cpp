// SPDX-License-Identifier: MIT
#include "korvid/serial/modCOMM.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "base/UniqueFd.h"
#include "korvid/serial/LineSettings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace modCOMM {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using detail::LineSettings;
using kv::UniqueFd;

// Line errors as the driver counts them (TIOCGICOUNT).
struct LineErrorCounts {
    int bufferOverrun = 0;
    int overrun = 0;
    int parity = 0;
    int frame = 0;
    int brk = 0;
};

// A slot is open exactly while it holds a descriptor.
struct Slot {
    UniqueFd handle;
    LineSettings dcb;
    // When the bytes written so far are due to have left the line.
    Clock::time_point lineFreeAt{};
    // The driver's error counters at the last look; empty when the driver keeps none.
    std::optional<LineErrorCounts> counts;
};

std::array<Slot, kPortSlots> g_slots;
LastError g_lastError;
PortMap g_portMap;
RefusedPorts g_refusedPorts;

std::string refusalOf(const std::string& deviceName);
FaultHook g_faultHook = nullptr;

Slot& slotOf(std::int16_t port) {
    if (port < 1 || port > kPortSlots) kv::raise(kv::ErrSubscript);
    return g_slots[static_cast<std::size_t>(port - 1)];
}

int injectedError(SystemCall call) { return g_faultHook ? g_faultHook(call) : 0; }

std::string context(std::string_view procedure, SystemCall call) {
    return std::string(procedure) + " (" + std::string(roleName(call)) + ")";
}

// Records a failed call with the errno value it left; `note` extends the system's message.
std::int32_t recordFailure(int error, std::string_view procedure, SystemCall call, const std::string& note = {}) {
    errno = error;
    const std::int32_t number = SetCommError(context(procedure, call));
    g_lastError.message += note;
    return number;
}

std::int32_t recordFailureEx(int error, std::string_view procedure, SystemCall call, int handle) {
    errno = error;
    return SetCommErrorEx(context(procedure, call), handle);
}

// An unexpected failure inside a port procedure: recorded under the procedure's bare name.
std::int32_t recordUnexpected(const char* procedure) noexcept {
    const kv::ErrorRecord failure = kv::endCurrentFailure();
    g_lastError.number = failure.number;
    try {
        g_lastError.context = procedure;
        g_lastError.message = failure.description;
    } catch (...) {
        g_lastError.context.clear();
        g_lastError.message.clear();
    }
    return failure.number;
}

// Runs a port procedure, which never raises: an unexpected failure is recorded under the
// procedure's name, and `onUnexpected` turns its number into the procedure's result.
template <typename Body, typename OnUnexpected>
std::int32_t guarded(const char* procedure, Body&& body, OnUnexpected&& onUnexpected) noexcept {
    try {
        return body();
    } catch (...) {
        return onUnexpected(recordUnexpected(procedure));
    }
}

std::int32_t theNumber(std::int32_t number) noexcept { return number; }

std::optional<LineErrorCounts> readCounts(int fd) {
    serial_icounter_struct counter{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &counter) != 0) return std::nullopt;
    return LineErrorCounts{counter.buf_overrun, counter.overrun, counter.parity, counter.frame, counter.brk};
}

// The line errors since the last look, as flags (1 input overflow, 2 overrun, 4 parity, 8 framing,
// 10 break), and a new baseline.
std::uint32_t takeLineErrors(Slot& slot) {
    const std::optional<LineErrorCounts> now = readCounts(slot.handle.get());
    std::uint32_t flags = 0;
    if (now && slot.counts) {
        if (now->bufferOverrun != slot.counts->bufferOverrun) flags |= 0x01;
        if (now->overrun != slot.counts->overrun) flags |= 0x02;
        if (now->parity != slot.counts->parity) flags |= 0x04;
        if (now->frame != slot.counts->frame) flags |= 0x08;
        if (now->brk != slot.counts->brk) flags |= 0x10;
    }
    slot.counts = now;
    return flags;
}

Clock::duration wireTime(const LineSettings& dcb, std::size_t bytes) {
    if (dcb.baudRate == 0) return Clock::duration::zero();
    const double seconds = static_cast<double>(bytes) * detail::frameBits(dcb) / dcb.baudRate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sleeps up to 10 ms of `remaining`, to the point and not a whole millisecond more (a reply's
// wait starts right when the line is free), and lets the host process its events.
void sleepSlice(Clock::duration remaining) {
    std::this_thread::sleep_for(std::min<Clock::duration>(remaining, 10ms));
    kv::processEvents();
}

// Waits until the bytes written so far have left the line (see modCOMM.h, "The line model").
void waitForLine(Slot& slot) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!slot.handle || now >= slot.lineFreeAt) break;
        sleepSlice(slot.lineFreeAt - now);
    }
    // A real UART may still hold bytes that the model has already sent; a pseudo-terminal reports 0.
    int queued = 0;
    if (!slot.handle || ::ioctl(slot.handle.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const Clock::time_point deadline = Clock::now() + wireTime(slot.dcb, static_cast<std::size_t>(queued)) + 1s;
    while (Clock::now() < deadline) {
        sleepSlice(10ms);
        if (!slot.handle || ::ioctl(slot.handle.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    }
}

// The stepped wait of the read's wait flag: round(milliseconds / interval) sleeps of the interval,
// each followed by the host's event processing.
void waitWithEvent(std::int32_t milliseconds, std::int32_t interval) {
    const std::int16_t steps = kv::toInt16(static_cast<double>(milliseconds) / interval);
    for (std::int16_t i = 0; i < steps; ++i) {
        kv::sleepMs(static_cast<std::uint32_t>(interval));
        kv::processEvents();
    }
}

enum class TraceMode { Off, On, WithSecrets };

TraceMode traceMode() {
    const char* flag = std::getenv("KORVID_TRACE");
    if (flag == nullptr) return TraceMode::Off;
    if (std::strcmp(flag, "1") == 0) return TraceMode::On;
    if (std::strcmp(flag, "secrets") == 0) return TraceMode::WithSecrets;
    return TraceMode::Off;
}

int g_secretWriters = 0;

void traceBytes(std::int16_t port, const char* direction, const char* bytes, std::size_t count) {
    const TraceMode mode = traceMode();
    if (count == 0 || mode == TraceMode::Off) return;
    // Secret bytes keep their place in the trace, so the line still shows how much went out.
    const bool masked = g_secretWriters > 0 && mode != TraceMode::WithSecrets && std::strcmp(direction, "TX") == 0;
    static const Clock::time_point start = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string fraction = kv::numberText(static_cast<double>(ms % 1000));
    fraction.insert(0, 3 - fraction.size(), '0');
    const std::string head = "serial " + kv::numberText(static_cast<double>(ms / 1000)) + "." + fraction + " port " +
                             kv::numberText(port) + " " + direction + ":";
    for (std::size_t offset = 0; offset < count; offset += 16) {
        const std::size_t length = std::min<std::size_t>(16, count - offset);
        std::string text;
        if (masked) {
            for (std::size_t i = 0; i < length; ++i) text += i == 0 ? "**" : " **";
        } else {
            text = kv::hexBytes(std::string_view(bytes + offset, length));
        }
        const std::string line = head + " " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void noteStopSignal(int signal) { g_stopSignal = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previousActions[std::size(kStopSignals)];

// Whether any process holds a lock on the file at `path` (from /proc/locks; false when unknown).
bool someoneHoldsLockOn(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

// CreateFile: the device, opened for this program alone. `refusedOpen` tells whether the terminal
// itself refused (its exclusive flag), as opposed to another program's lock.
int openExclusive(const std::string& path, UniqueFd& out, bool& refusedOpen) {
    refusedOpen = false;
    if (int error = injectedError(SystemCall::CreateFile)) return error;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        refusedOpen = errno == EBUSY;
        return errno;
    }
    // The lock comes first: TIOCEXCL does not stop a program run as root, the lock does.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    // Other programs that take no lock; a device that is no terminal fails later, at PurgeComm.
    if (::ioctl(fd.get(), TIOCEXCL) != 0 && errno != ENOTTY) return errno;
    out = std::move(fd);
    return 0;
}

int purge(Slot& slot) {
    if (int error = injectedError(SystemCall::PurgeComm)) return error;
    if (::tcflush(slot.handle.get(), TCIOFLUSH) != 0) return errno;
    // The unsent bytes are gone, and so is their time on the line.
    slot.lineFreeAt = std::min(slot.lineFreeAt, Clock::now());
    return 0;
}

int getCommState(Slot& slot) {
    if (int error = injectedError(SystemCall::GetCommState)) return error;
    return detail::readLineState(slot.handle.get(), slot.dcb);
}

int setCommState(Slot& slot, std::string& note) {
    if (int error = injectedError(SystemCall::SetCommState)) return error;
    std::string detail;
    const int error = detail::applyLineState(slot.handle.get(), slot.dcb, detail);
    if (!detail.empty()) note = ": " + detail;
    return error;
}

// A modem line or the break state; a terminal without modem lines (a pseudo-terminal) has
// nothing to switch and succeeds.
int escapeCommFunction(int fd, std::int16_t line, bool state) {
    int result = 0;
    int bits = 0;
    switch (line) {
        case LINE_BREAK:
            result = ::ioctl(fd, state ? TIOCSBRK : TIOCCBRK);
            break;
        case LINE_DTR:
            bits = TIOCM_DTR;
            result = ::ioctl(fd, state ? TIOCMBIS : TIOCMBIC, &bits);
            break;
        case LINE_RTS:
            bits = TIOCM_RTS;
            result = ::ioctl(fd, state ? TIOCMBIS : TIOCMBIC, &bits);
            break;
        default:
            return EINVAL;
    }
    if (result == 0) return 0;
    const int error = errno;
    return error == ENOTTY && ::isatty(fd) ? 0 : error;
}

std::int32_t commOpen(std::int16_t port, const PortTarget& target, const std::string& settings) {
    Slot& slot = slotOf(port);
    if (slot.handle) {
        g_lastError = LastError{-1, "CommOpen", "Port in use."};
        return -1;
    }
    const std::string& device = target.name;
    if (!target.refusal.empty())
        return recordFailure(ENODEV, "CommOpen", SystemCall::CreateFile,
                             ": " + device + " is not opened: " + target.refusal);
    const std::string& path = target.path;
    if (path.empty() && !device.empty()) {
        // "COM0", "COM-1": no port has that number, and "" must not become a relative path.
        return recordFailure(ENODEV, "CommOpen", SystemCall::CreateFile, ": " + device);
    }
    UniqueFd fd;
    bool refusedOpen = false;
    const int openError = openExclusive(path, fd, refusedOpen);
    if (openError) {
        std::string note = path.empty() ? std::string(": no device name") : ": " + path;
        if (openError == EBUSY && refusedOpen && !someoneHoldsLockOn(path))
            note +=
                " (marked in use, but no program holds it: a program may have been killed while it had the port "
                "open; unplug the adapter and plug it in again, or close whatever holds the other end)";
        else if (openError == EBUSY)
            note += " (in use by another program)";
        return recordFailure(openError, "CommOpen", SystemCall::CreateFile, note);
    }
    slot.handle = std::move(fd);
    slot.dcb = LineSettings{};
    slot.lineFreeAt = Clock::now();
    slot.counts = readCounts(slot.handle.get());

    // The kernel's queues have fixed sizes: there is nothing to set for the 1024-byte queues.
    if (int error = injectedError(SystemCall::SetupComm))
        return recordFailure(error, "CommOpen", SystemCall::SetupComm);
    if (int error = purge(slot)) return recordFailure(error, "CommOpen", SystemCall::PurgeComm);

    // Reads return at once with what has arrived: a non-blocking descriptor here, VMIN = VTIME = 0
    // with the line state.
    int timeoutsError = injectedError(SystemCall::SetCommTimeouts);
    if (!timeoutsError) {
        const int flags = ::fcntl(slot.handle.get(), F_GETFL);
        if (flags < 0 || ::fcntl(slot.handle.get(), F_SETFL, flags | O_NONBLOCK) != 0) timeoutsError = errno;
    }
    if (timeoutsError) return recordFailure(timeoutsError, "CommOpen", SystemCall::SetCommTimeouts);

    const int stateError = getCommState(slot);
    slot.dcb.xonChar = 0x11;
    slot.dcb.xoffChar = 0x13;
    slot.dcb.xonLim = 512;
    slot.dcb.xoffLim = 512;
    slot.dcb.inX = true;
    slot.dcb.errorChar = true;
    if (stateError) return recordFailure(stateError, "CommOpen", SystemCall::GetCommState);

    if (auto fault = detail::readModeString(settings, slot.dcb))
        return recordFailure(EINVAL, "CommOpen", SystemCall::BuildCommDCB, ": " + *fault);

    std::string note;
    if (int error = setCommState(slot, note)) return recordFailure(error, "CommOpen", SystemCall::SetCommState, note);
    return 0;
}

std::int32_t commSet(std::int16_t port, const std::string& settings) {
    Slot& slot = slotOf(port);
    waitForLine(slot);
    if (int error = getCommState(slot)) return recordFailure(error, "CommSet", SystemCall::GetCommState);
    const LineSettings before = slot.dcb;
    if (auto fault = detail::readModeString(settings, slot.dcb))
        return recordFailure(EINVAL, "CommSet", SystemCall::BuildCommDCB, ": " + *fault);
    std::string note;
    if (int error = setCommState(slot, note)) {
        // The line model times bytes by this record: it must hold what the line really runs at.
        slot.dcb = before;
        detail::readLineState(slot.handle.get(), slot.dcb);
        return recordFailure(error, "CommSet", SystemCall::SetCommState, note);
    }
    return 0;
}

std::int32_t commClose(std::int16_t port) {
    Slot& slot = slotOf(port);
    if (!slot.handle) return 0;
    waitForLine(slot);
    int error = injectedError(SystemCall::CloseHandle);
    // The exclusive flag belongs to the terminal, not to our descriptor: it would refuse the next
    // opener while anyone else (a peer holding the other side) keeps the terminal alive.
    if (slot.handle) ::ioctl(slot.handle.get(), TIOCNXCL);
    // The descriptor is released even when close reports a failure; a slot left open would
    // refuse every later open with "Port in use.".
    const int closeError = slot.handle.close();
    if (!error) error = closeError;
    slot.counts.reset();
    if (error) return recordFailure(error, "CommClose", SystemCall::CloseHandle);
    return 0;
}

std::int32_t commFlush(std::int16_t port) {
    Slot& slot = slotOf(port);
    if (int error = purge(slot)) return recordFailure(error, "CommFlush", SystemCall::PurgeComm);
    return 0;
}

std::int32_t commRead(std::int16_t port, std::string& data, std::int32_t size, bool wait) {
    data.clear();
    kv::processEvents();
    Slot& slot = slotOf(port);
    if (g_stopSignal) {
        recordFailure(EINTR, "CommRead", SystemCall::ReadFile, ": interrupted");
        return -1;
    }
    waitForLine(slot);

    int waiting = 0;
    int error = injectedError(SystemCall::ClearCommError);
    if (!error && ::ioctl(slot.handle.get(), FIONREAD, &waiting) != 0) error = errno;
    if (error) {
        recordFailure(error, "CommRead", SystemCall::ClearCommError);
        return -1;
    }
    takeLineErrors(slot);

    if (wait) waitWithEvent(800, 200);

    // At least what was waiting, raised to `size`; never beyond the buffer (the rest stays queued).
    const std::int32_t amount = waiting > 0 ? std::min(std::max(waiting, size), kReadBufferSize) : 0;
    if (amount == 0) return 0;

    std::array<char, kReadBufferSize> buffer;
    ssize_t count = -1;
    error = injectedError(SystemCall::ReadFile);
    if (!error) {
        do {
            count = ::read(slot.handle.get(), buffer.data(), static_cast<std::size_t>(amount));
        } while (count < 0 && errno == EINTR);
        // Someone else emptied the queue since it was counted: nothing to read, no failure.
        if (count < 0) error = errno == EAGAIN ? 0 : errno;
    }
    if (error) {
        recordFailureEx(error, "CommRead", SystemCall::ReadFile, slot.handle.get());
        return -1;
    }
    if (count <= 0) return 0;
    data.assign(buffer.data(), static_cast<std::size_t>(count));
    traceBytes(port, "RX", buffer.data(), static_cast<std::size_t>(count));
    return static_cast<std::int32_t>(count);
}

// `written` is the count so far, which an unexpected failure returns.
std::int32_t commWrite(std::int16_t port, const std::string& data, std::int32_t& written) {
    Slot& slot = slotOf(port);
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) kv::raise(kv::ErrOverflow);
    const auto length = static_cast<std::int32_t>(data.size());

    // Returns 0 after taking what the kernel accepted (possibly nothing: its queue is full),
    // or the errno of a real failure.
    auto writeSome = [&]() -> int {
        ssize_t count;
        do {
            count = ::write(slot.handle.get(), data.data() + written, static_cast<std::size_t>(length - written));
        } while (count < 0 && errno == EINTR);
        if (count < 0) return errno == EAGAIN ? 0 : errno;
        traceBytes(port, "TX", data.data() + written, static_cast<std::size_t>(count));
        written += static_cast<std::int32_t>(count);
        slot.lineFreeAt = std::max(slot.lineFreeAt, Clock::now()) + wireTime(slot.dcb, static_cast<std::size_t>(count));
        return 0;
    };

    if (g_stopSignal) {
        written = -1;
        recordFailure(EINTR, "CommWrite", SystemCall::WriteFile, ": interrupted");
        return -1;
    }
    int error = injectedError(SystemCall::WriteFile);
    if (!error) error = writeSome();
    kv::processEvents();
    if (error) {
        written = -1;
        recordFailureEx(error, "CommWrite", SystemCall::WriteFile, slot.handle.get());
        return -1;
    }

    // The kernel's queue is full: wait for room, as long as the line makes progress.
    if (written < length) {
        int queued = 0;
        if (::ioctl(slot.handle.get(), TIOCOUTQ, &queued) != 0) queued = 0;
        const Clock::duration stallLimit = 5s + wireTime(slot.dcb, static_cast<std::size_t>(length - written) +
                                                                       static_cast<std::size_t>(std::max(queued, 0)));
        Clock::time_point lastProgress = Clock::now();
        while (written < length) {
            pollfd watch{slot.handle.get(), POLLOUT, 0};
            if (::poll(&watch, 1, 20) < 0 && errno != EINTR) error = errno;
            kv::processEvents();
            const std::int32_t before = written;
            if (!error) error = writeSome();
            if (written > before)
                lastProgress = Clock::now();
            else if (!error && Clock::now() - lastProgress > stallLimit)
                error = ETIMEDOUT;
            if (!error && g_stopSignal) error = EINTR;
            if (error) {
                recordFailureEx(error, "CommWrite", SystemCall::GetOverlappedResult, slot.handle.get());
                return written;
            }
        }
    }
    kv::processEvents();
    return written;
}

bool waitingInput(const Slot& slot) {
    int waiting = 0;
    return ::ioctl(slot.handle.get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

std::int32_t commReadCD(std::int16_t port, std::int16_t mask, bool& state) {
    Slot& slot = slotOf(port);
    int bits = 0;
    int error = injectedError(SystemCall::GetCommModemStatus);
    if (!error && ::ioctl(slot.handle.get(), TIOCMGET, &bits) != 0) {
        error = errno;
        // A pseudo-terminal has no modem lines: all of them read as off.
        if (error == ENOTTY && ::isatty(slot.handle.get())) error = 0;
        bits = 0;
    }
    std::int16_t status = 0;
    if (bits & TIOCM_CTS) status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) status |= MS_DSR_ON;
    if (bits & TIOCM_RI) status |= MS_RING_ON;
    if (bits & TIOCM_CD) status |= MS_RLSD_ON;
    state = (status & mask) != 0;
    if (error) return recordFailure(error, "CommReadCD", SystemCall::GetCommModemStatus);
    return 0;
}

std::int32_t commSetLine(std::int16_t port, std::int16_t line, bool state) {
    Slot& slot = slotOf(port);
    // A line change must not overtake bytes still on their way out: RTS and DTR dropped before
    // "RES" has left would cut the command off.
    waitForLine(slot);
    int error = injectedError(SystemCall::EscapeCommFunction);
    if (!error) error = escapeCommFunction(slot.handle.get(), line, state);
    if (error) return recordFailure(error, "CommSetLine", SystemCall::EscapeCommFunction);
    return 0;
}

}  // namespace

std::int32_t CommOpen(std::int16_t port, const std::string& device, const std::string& settings) {
    return guarded(
        "CommOpen", [&] { return commOpen(port, resolvePort(device), settings); }, theNumber);
}

std::int32_t CommOpen(std::int16_t port, const PortTarget& target, const std::string& settings) {
    return guarded(
        "CommOpen", [&] { return commOpen(port, target, settings); }, theNumber);
}

std::int32_t CommSet(std::int16_t port, const std::string& settings) {
    return guarded(
        "CommSet", [&] { return commSet(port, settings); }, theNumber);
}

std::int32_t CommClose(std::int16_t port) {
    return guarded(
        "CommClose", [&] { return commClose(port); }, theNumber);
}

std::int32_t CommFlush(std::int16_t port) {
    return guarded(
        "CommFlush", [&] { return commFlush(port); }, theNumber);
}

std::int32_t CommRead(std::int16_t port, std::string& data, std::int32_t size, bool wait) {
    return guarded(
        "CommRead", [&] { return commRead(port, data, size, wait); }, [](std::int32_t) { return -1; });
}

std::int32_t CommWrite(std::int16_t port, const std::string& data) {
    std::int32_t written = 0;
    return guarded(
        "CommWrite", [&] { return commWrite(port, data, written); }, [&](std::int32_t) { return written; });
}

std::int32_t CommReadCD(std::int16_t port, std::int16_t mask, bool& state) {
    return guarded(
        "CommReadCD", [&] { return commReadCD(port, mask, state); }, theNumber);
}

std::int32_t CommSetLine(std::int16_t port, std::int16_t line, bool state) {
    return guarded(
        "CommSetLine", [&] { return commSetLine(port, line, state); }, theNumber);
}

bool waitForInput(std::int16_t port, std::chrono::microseconds timeout) {
    if (port < 1 || port > kPortSlots) return false;
    const Slot& slot = g_slots[static_cast<std::size_t>(port - 1)];
    const Clock::time_point deadline = Clock::now() + std::max(timeout, std::chrono::microseconds::zero());
    for (;;) {
        if (!slot.handle || g_stopSignal) return false;
        if (waitingInput(slot)) return true;
        const Clock::duration remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) return false;
        const auto slice =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<Clock::duration>(remaining, 10ms));
        const timespec wait{static_cast<time_t>(slice.count() / 1'000'000'000),
                            static_cast<long>(slice.count() % 1'000'000'000)};
        pollfd watch{slot.handle.get(), POLLIN, 0};
        const int ready = ::ppoll(&watch, 1, &wait, nullptr);
        kv::processEvents();
        // A hang-up reads as readable with nothing to read: waiting on would spin.
        if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) && !waitingInput(slot)) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::int32_t CommGetError(std::string& text) {
    text = "Error (" + kv::numberText(g_lastError.number) + "): " + g_lastError.context + " - " + g_lastError.message;
    return g_lastError.number;
}

std::int32_t SetCommError(const std::string& context) {
    const std::int32_t number = errno;
    LastError record{number, context, {}};
    record.message = GetSystemMessage(record);
    g_lastError = std::move(record);
    return number;
}

std::int32_t SetCommErrorEx(const std::string& context, std::int32_t handle) try {
    KV_PROC;
    const std::int32_t number = errno;
    LastError record{number, context, {}};
    record.message = GetSystemMessage(record);
    std::uint32_t flags = 0;
    KV_STMT;
    if (injectedError(SystemCall::ClearCommError) == 0) {
        for (Slot& slot : g_slots)
            if (slot.handle && slot.handle.get() == handle) flags = takeLineErrors(slot);
    }
    record.message += "  COMM Error Flags = " + kv::toHex(flags);
    g_lastError = std::move(record);
    return number;
}
KV_RETHROW("modCOMM.SetCommErrorEx")

std::string GetSystemMessage(const LastError& record) {
    const char* text = record.number > 0 ? ::strerrordesc_np(record.number) : nullptr;
    if (text == nullptr) return {};
    std::string message(text, ::strnlen(text, 255));
    const std::size_t first = message.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return message.substr(first, message.find_last_not_of(' ') - first + 1);
}

LastError lastErrorRecord() { return g_lastError; }

SecretBytes::SecretBytes() { ++g_secretWriters; }
SecretBytes::~SecretBytes() { --g_secretWriters; }

StopOnSignals::StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait ends at once
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &g_previousActions[i]);
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &g_previousActions[i], nullptr);
}

int stopSignal() noexcept { return g_stopSignal; }

void forgetInheritedPorts() noexcept {
    // Closing a copy of the descriptor neither unlocks nor hangs up the line: the parent's
    // descriptor still holds both.
    for (Slot& slot : g_slots) slot = Slot{};
}

void setPortMap(PortMap map) { g_portMap = std::move(map); }

void setRefusedPorts(RefusedPorts refused) { g_refusedPorts = std::move(refused); }

std::optional<int> portNumberOf(std::string_view name) {
    if (name.size() < 4 || !kv::equalsIgnoreCase(name.substr(0, 3), "COM")) return std::nullopt;
    std::string_view digits = name.substr(3);
    const bool negative = digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative || number > 32767 ? 0 : number;
}

PortTarget resolvePort(const std::string& deviceName) {
    return PortTarget{deviceName, resolveDevice(deviceName), refusalOf(deviceName)};
}

std::string resolveDevice(const std::string& deviceName) {
    const std::optional<int> number = portNumberOf(deviceName);
    if (!number) return deviceName;
    if (*number == 0) return {};
    if (auto found = g_portMap.find(*number); found != g_portMap.end()) return found->second;
    return "/dev/ttyS" + kv::numberText(*number - 1);
}

namespace {

// Why a device name may not be opened although it names a port; "" when it may.
std::string refusalOf(const std::string& deviceName) {
    const std::optional<int> port = portNumberOf(deviceName);
    if (!port || *port < 1) return "";
    if (auto found = g_refusedPorts.find(*port); found != g_refusedPorts.end()) return found->second;
    if (auto every = g_refusedPorts.find(0); every != g_refusedPorts.end() && !g_portMap.contains(*port))
        return every->second;
    return "";
}

}  // namespace

std::string_view roleName(SystemCall call) noexcept {
    switch (call) {
        case SystemCall::CreateFile:
            return "CreateFile";
        case SystemCall::SetupComm:
            return "SetupComm";
        case SystemCall::PurgeComm:
            return "PurgeComm";
        case SystemCall::SetCommTimeouts:
            return "SetCommTimeouts";
        case SystemCall::GetCommState:
            return "GetCommState";
        case SystemCall::BuildCommDCB:
            return "BuildCommDCB";
        case SystemCall::SetCommState:
            return "SetCommState";
        case SystemCall::CloseHandle:
            return "CloseHandle";
        case SystemCall::ClearCommError:
            return "ClearCommError";
        case SystemCall::ReadFile:
            return "ReadFile";
        case SystemCall::WriteFile:
            return "WriteFile";
        case SystemCall::GetOverlappedResult:
            return "GetOverlappedResult";
        case SystemCall::EscapeCommFunction:
            return "EscapeCommFunction";
        case SystemCall::GetCommModemStatus:
            return "GetCommModemStatus";
    }
    return "?";
}

void setFaultHook(FaultHook hook) noexcept { g_faultHook = hook; }

}  // namespace modCOMM
