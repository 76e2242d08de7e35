// SPDX-License-Identifier: MIT
#include "tools/bootsim/PtyServer.h"

#include "base/Failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bootsim {

namespace {

// Reads errno through strerror, so it must be called straight after the failing call, before
// anything else can change errno.
[[noreturn]] void systemFailure(const char* call) {
    kv::raise(kv::ErrFileAccess, std::string("bootsim: ") + call + " failed: " + std::strerror(errno));
}

// How long the PC waits for a reply when it reads nothing is its business; how long we keep
// trying to hand over a reply when the PC reads nothing is ours.
constexpr int kWriteTimeoutMs = 1000;

// Splits a non-negative duration into whole seconds and the remaining nanoseconds, e.g. 1.25 s
// gives {1, 250000000}. Callers clamp to zero first.
timespec toTimespec(std::chrono::nanoseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

}  // namespace

// The steps run in a fixed order: open and unlock the master, learn the slave's name, make the
// master non-blocking, set the slave raw, start the open/close watch, and create the two wake-up
// pipes. Any failing call throws before the server exists, and the descriptors already held are
// closed by their UniqueFd owners.
PtyServer::PtyServer(Device& device, ServerConfig config)
    : m_device(device), m_config(config), m_replies(config.replies) {
    m_master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_master) systemFailure("posix_openpt");
    if (::grantpt(m_master.get()) != 0) systemFailure("grantpt");
    if (::unlockpt(m_master.get()) != 0) systemFailure("unlockpt");
    char name[128];
    if (::ptsname_r(m_master.get(), name, sizeof name) != 0) systemFailure("ptsname_r");
    m_slavePath = name;
    // Non-blocking, so that serveAvailable's reads end with EAGAIN once the line is empty and
    // writeDue's writes report a full line instead of waiting.
    const int flags = ::fcntl(m_master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_master.get(), F_SETFL, flags | O_NONBLOCK) != 0) systemFailure("fcntl");

    // A fresh slave echoes and edits lines; the device's replies must reach the PC untouched
    // even before the PC sets its own mode.
    {
        // The mode set here belongs to the terminal, not to this descriptor, so it stays after
        // this descriptor closes at the end of the block.
        UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave) systemFailure("open of the slave side");
        termios mode{};
        if (::tcgetattr(slave.get(), &mode) != 0) systemFailure("tcgetattr");
        ::cfmakeraw(&mode);
        if (::tcsetattr(slave.get(), TCSANOW, &mode) != 0) systemFailure("tcsetattr");
    }

    // Watched only now, so that the open above is not counted.
    m_watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_watch) systemFailure("inotify_init1");
    // IN_CLOSE covers both close-after-write and close-without-write, so each close of the slave
    // produces one event to match its open.
    if (::inotify_add_watch(m_watch.get(), name, IN_OPEN | IN_CLOSE) < 0) systemFailure("inotify_add_watch");

    // Two self-pipes, one to stop and one to reset. requestStop and requestReset write a byte from
    // any thread or signal handler, and ppoll in serve wakes on it.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) systemFailure("pipe2");
    m_stopRead.reset(pipeFds[0]);
    m_stopWrite.reset(pipeFds[1]);
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) systemFailure("pipe2");
    m_resetRead.reset(pipeFds[0]);
    m_resetWrite.reset(pipeFds[1]);

    // The chip starts in the application only when both the config and the device say so, and its
    // first text is due at once. Otherwise it stays in the bootloader.
    if (m_config.application && m_device.inApplication()) {
        m_chip = Chip::Application;
        m_textAt = Clock::now();
    }
}

// If the non-blocking pipe is full, the write fails and its result is ignored, but a byte is
// already pending, so the reset still happens once.
void PtyServer::requestReset() noexcept {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(m_resetWrite.get(), &byte, 1);
}

// Example: at 9600 baud one byte takes 10 / 9600 s, about 1.04 ms.
PtyServer::Clock::duration PtyServer::byteTime() const {
    if (m_config.pacing != Pacing::RealLine) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / m_device.baud()));
}

// A finished reset is completed first, so a boot time that has passed starts the bootloader before
// any application work is looked at.
void PtyServer::runApplication(Clock::time_point now) {
    if (m_chip == Chip::Resetting && now >= m_bootAt) startBootloader();
    if (m_chip != Chip::Application) return;
    if (m_resetAt && now >= *m_resetAt) {
        resetChip("timed reset");
        return;
    }
    if (now < m_textAt) return;
    const Application& application = *m_config.application;
    // The schedule still advances by one period, so texts keep their rhythm while nobody listens.
    if (m_openCount == 0) {
        // Nobody listens: the text is lost on the wire.
        m_textAt = now + application.period;
        return;
    }
    // The text starts no earlier than when the wire is free, so it follows any bytes still being
    // sent.
    m_replies.send(application.text, std::max(now, m_replies.wireFree()), byteTime());
    // A text longer than the period follows the one before it back to back.
    m_textAt = std::max({m_textAt + application.period, now, m_replies.wireFree()});
}

// Acts only while the application runs. A reset requested while resetting or in the bootloader
// does nothing.
void PtyServer::resetChip(const char* why) {
    if (m_chip != Chip::Application) return;
    const Clock::time_point now = Clock::now();
    const std::size_t lost = m_replies.cut(now);
    m_chip = Chip::Resetting;
    m_resetAt.reset();
    m_bootAt = now + kStartUp;
    log(std::string("chip reset (") + why + "): " + std::to_string(lost) + " bytes of the application's text lost");
    // The 00 byte is queued only when someone has the line open.
    if (m_openCount > 0) m_replies.send(std::string(1, '\0'), now, byteTime());
}

void PtyServer::startBootloader() {
    m_chip = Chip::Bootloader;
    m_device.reset();
    log(std::string(m_device.model().name) + " bootloader started, waiting for a password at 9600 baud");
}

// In the application, the wake-up is the earlier of the timed reset and the next text, and the
// text counts only while the line is open. The bootloader has no timed event, so serve may block
// without a timeout.
std::optional<PtyServer::Clock::time_point> PtyServer::nextChipEvent() const {
    switch (m_chip) {
        case Chip::Application: {
            std::optional<Clock::time_point> next = m_resetAt;
            if (m_openCount > 0 && (!next || m_textAt < *next)) next = m_textAt;
            return next;
        }
        case Chip::Resetting:
            return m_bootAt;
        case Chip::Bootloader:
            break;
    }
    return std::nullopt;
}

void PtyServer::requestStop() noexcept {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(m_stopWrite.get(), &byte, 1);
}

// Polls without reading the byte, so a stop request stays pending and every later check sees it
// too.
bool PtyServer::stopRequested() {
    pollfd stop{m_stopRead.get(), POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
}

// Loops because ppoll can return early on a signal. Returns false as soon as a stop is pending,
// and true once the time is reached without one.
bool PtyServer::sleepUntil(Clock::time_point when) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= when) return !stopRequested();
        pollfd stop{m_stopRead.get(), POLLIN, 0};
        const timespec timeout = toTimespec(when - now);
        if (::ppoll(&stop, 1, &timeout, nullptr) > 0) return false;
    }
}

ServeEnd PtyServer::serve() {
    // After the device has vanished the master is closed, so any later call returns Vanished at
    // once.
    if (!m_master) return ServeEnd::Vanished;
    for (;;) {
        runApplication(Clock::now());
        const WriteResult written = writeDue();
        // Without an opener the master reports a hang-up without end, so it is left out then.
        short lineEvents = POLLIN;
        std::optional<Clock::time_point> wake = nextChipEvent();
        auto wakeBy = [&wake](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
        if (written == WriteResult::Blocked) {
            lineEvents |= POLLOUT;
            wakeBy(*m_blockedSince + std::chrono::milliseconds(kWriteTimeoutMs));
        } else if (written == WriteResult::NotYet) {
            wakeBy(dueAt(m_replies.front()));
        }
        std::optional<timespec> timeout;
        // A wake time already past becomes a zero timeout, because toTimespec expects a
        // non-negative duration.
        if (wake) timeout = toTimespec(std::max(Clock::duration::zero(), *wake - Clock::now()));
        pollfd fds[4] = {{m_stopRead.get(), POLLIN, 0},
                         {m_watch.get(), POLLIN, 0},
                         {m_openCount > 0 ? m_master.get() : -1, lineEvents, 0},
                         {m_resetRead.get(), POLLIN, 0}};
        if (::ppoll(fds, 4, timeout ? &*timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            systemFailure("poll");
        }
        // The stop pipe is checked first, so a stop wins over everything else that became ready in
        // the same poll.
        if (fds[0].revents) return ServeEnd::Stopped;
        if (fds[3].revents) {
            char drained[16];
            // Every pending byte is drained, so several reset requests before this point cause a
            // single reset.
            while (::read(m_resetRead.get(), drained, sizeof drained) > 0) {}
            resetChip("reset signal");
        }
        // Open counts are updated before the line is read. The continue restarts the loop, so line
        // data ready in this round is read in the next one with the new count.
        if (fds[1].revents) {
            if (auto end = watchEvents()) return *end;
            continue;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            LineState line = LineState::Open;
            if (auto end = serveAvailable(line)) return *end;
            // Closed without the watch telling (it always does first): trust the line.
            if (line == LineState::HungUp) {
                m_openCount = 0;
                hangUp();
            }
        }
    }
}

std::optional<ServeEnd> PtyServer::watchEvents() {
    // Aligned so that the casts to inotify_event read properly aligned headers. Each record is a
    // header followed by len bytes of name.
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(m_watch.get(), buffer, sizeof buffer);
    if (length <= 0) {
        if (length < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
        systemFailure("read of the inotify watch");
    }
    // The masks are collected first, so that a close can look ahead for an open later in the same
    // batch.
    std::vector<std::uint32_t> events;
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        events.push_back(event->mask);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::uint32_t mask = events[i];
        // After an overflow the individual events are lost. The count is rebuilt from whether the
        // master reports a hang-up, so it becomes 0 or 1, not an exact number.
        if (mask & IN_Q_OVERFLOW) {
            pollfd line{m_master.get(), POLLIN, 0};
            ::poll(&line, 1, 0);
            m_openCount = (line.revents & POLLHUP) ? 0 : 1;
        } else if (mask & IN_OPEN) {
            if (m_openCount++ == 0) {
                log("the PC opened the line");
                // The timed reset is armed only on the very first open while the application runs.
                // m_openedOnce keeps later opens from arming it again.
                if (!m_openedOnce && m_chip == Chip::Application && m_config.application->resetAfter)
                    m_resetAt = Clock::now() + *m_config.application->resetAfter;
                m_openedOnce = true;
            }
        } else if ((mask & IN_CLOSE) && m_openCount > 0 && --m_openCount == 0) {
            // What the PC wrote before it closed belongs to its session, unless it has opened
            // again already: then the bytes waiting may be the new session's.
            const bool reopened = std::any_of(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end(),
                                              [](std::uint32_t later) { return (later & IN_OPEN) != 0; });
            if (!reopened) {
                LineState line = LineState::Open;
                // Serving leftover bytes can end serving, for example when they make the device
                // vanish.
                if (auto end = serveAvailable(line)) return end;
            }
            log("the PC closed the line");
            hangUp();
        }
    }
    return std::nullopt;
}

// Reads until the master reports EAGAIN. A read of zero or EIO means no opener is left, which is
// reported as HungUp. Any other error throws.
std::optional<ServeEnd> PtyServer::serveAvailable(LineState& line) {
    std::array<std::uint8_t, 4096> buffer;
    for (;;) {
        const ssize_t count = ::read(m_master.get(), buffer.data(), buffer.size());
        if (count > 0) {
            if (auto end = serveBytes(buffer.data(), static_cast<std::size_t>(count))) return end;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return std::nullopt;
        if (count < 0 && errno != EIO) systemFailure("read");
        line = LineState::HungUp;
        return std::nullopt;
    }
}

std::optional<ServeEnd> PtyServer::serveBytes(const std::uint8_t* bytes, std::size_t count) {
    // All bytes of one read share this time as their earliest arrival.
    const auto readAt = Clock::now();
    m_sessionActive = true;
    const bool paced = m_config.pacing == Pacing::RealLine;
    for (std::size_t i = 0; i < count; ++i) {
        // At the speed the byte arrived at: a reply to SPE still leaves at the old rate.
        const Clock::duration byteTime = this->byteTime();
        // Example at 9600 baud: three bytes read at t arrive at t+1.04, t+2.08 and t+3.13 ms,
        // unless earlier bytes still hold the line.
        m_lineAt = std::max(m_lineAt, readAt) + byteTime;
        // The bootloader starts when a byte's arrival passes the boot time, so that byte and the
        // ones after it reach the reset device.
        if (m_chip == Chip::Resetting && m_lineAt >= m_bootAt) startBootloader();
        const Reaction reaction = m_device.receive(bytes[i]);
        if (reaction.event == Reaction::Event::Vanish) {
            // What the device said before it went is still delivered.
            if (drainReplies() == Drained::Stopped) return ServeEnd::Stopped;
            waitUntilTaken();
            // Closing the master hangs up the slave. Clearing it also makes later calls to serve
            // return Vanished.
            m_master.reset();
            m_watch.reset();
            endSession(SessionEnd::Vanished);
            return ServeEnd::Vanished;
        }
        // A reply cannot start before the device finished its previous reply or before the byte
        // that caused it has arrived.
        Clock::time_point ready = std::max(m_deviceAt, m_lineAt);
        // Example: pageMs 4 with three pages written adds 12 ms before the reply.
        if (paced)
            ready += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(m_config.pageMs * reaction.pagesWritten));
        // The time send returns is stored as m_deviceAt, the earliest start for the next reply.
        m_deviceAt = m_replies.send(reaction.reply, ready, byteTime);
        // With KeepServing, the rest of this read's bytes go on to the device in its new session.
        if (reaction.event == Reaction::Event::SessionEnd) {
            endSession(SessionEnd::Reset);
            if (m_config.afterReset == AfterReset::Exit) {
                if (drainReplies() == Drained::Stopped) return ServeEnd::Stopped;
                waitUntilTaken();
                return ServeEnd::Reset;
            }
        }
    }
    return std::nullopt;
}

// Undelivered replies are always dropped. The device is told of the hang-up only when bytes
// arrived since the last session end, so a second close does not end a session twice.
void PtyServer::hangUp() {
    if (!m_replies.empty()) dropReplies("the PC closed the line");
    if (!m_sessionActive) return;
    m_device.hangUp();
    endSession(SessionEnd::HangUp);
}

void PtyServer::endSession(SessionEnd why) {
    m_sessionActive = false;
    if (m_onSessionEnd) m_onSessionEnd(why);
}

// Example: a delivery at 10 ms with spacing 1.04 ms after a write at 9.5 ms is due at 10.54 ms.
PtyServer::Clock::time_point PtyServer::dueAt(const ReplyLine::Delivery& delivery) const {
    if (!m_lastWrite || delivery.spacing == Clock::duration::zero()) return delivery.at;
    return std::max(delivery.at, *m_lastWrite + delivery.spacing);
}

PtyServer::WriteResult PtyServer::writeDue() {
    while (!m_replies.empty()) {
        const Clock::time_point now = Clock::now();
        ReplyLine::Delivery& next = m_replies.front();
        if (dueAt(next) > now) return WriteResult::NotYet;
        const ssize_t count = ::write(m_master.get(), next.bytes.data(), next.bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) {
            if (!m_blockedSince) m_blockedSince = now;
            // The line stays blocked for up to kWriteTimeoutMs from the first refused write. After
            // that the whole queue is dropped.
            if (now - *m_blockedSince < std::chrono::milliseconds(kWriteTimeoutMs)) return WriteResult::Blocked;
            dropReplies("the PC does not take it");
            return WriteResult::Done;
        }
        if (count <= 0) {
            dropReplies("the line is gone");
            return WriteResult::Done;
        }
        m_blockedSince.reset();
        // A partial write keeps the remainder at the front. m_lastWrite moves only when a delivery
        // is complete, so its spacing counts from its last byte.
        next.bytes.erase(0, static_cast<std::size_t>(count));
        if (next.bytes.empty()) {
            m_lastWrite = now;
            m_replies.popFront();
        }
    }
    return WriteResult::Done;
}

// Repeats writeDue until the queue is delivered or dropped. While waiting, only a stop request
// ends the wait early.
PtyServer::Drained PtyServer::drainReplies() {
    for (;;) {
        switch (writeDue()) {
            case WriteResult::Done:
                return Drained::Yes;
            case WriteResult::NotYet:
                if (!sleepUntil(dueAt(m_replies.front()))) return Drained::Stopped;
                break;
            case WriteResult::Blocked: {
                pollfd fds[2] = {{m_stopRead.get(), POLLIN, 0}, {m_master.get(), POLLOUT, 0}};
                // Waits at most kWriteTimeoutMs for room on the line. Stop is honoured only when
                // the poll reports it.
                if (::poll(fds, 2, kWriteTimeoutMs) > 0 && fds[0].revents) return Drained::Stopped;
                break;
            }
        }
    }
}

// Closing the master hangs the slave up, which discards what the PC has not read yet, so the
// last reply before the line goes away gets the time to be read. The slave is opened to see what
// is left unread; as written bytes reach it a moment later, it must stay empty for a while after
// the last write. When the PC holds the slave exclusively, a short fixed wait has to do.
void PtyServer::waitUntilTaken() {
    // The slave must stay empty for this long after the last write before the bytes count as read.
    constexpr auto kSettle = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    UniqueFd slave(::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave) {
        // Reached when the slave cannot be opened here. A fixed 100 ms wait has to do, and a stop
        // cuts it short.
        sleepUntil(Clock::now() + std::chrono::milliseconds(100));
        return;
    }
    for (;;) {
        const auto now = Clock::now();
        int unread = 0;
        // A failing FIONREAD or the one-second deadline ends the wait regardless of unread bytes.
        if (::ioctl(slave.get(), FIONREAD, &unread) != 0 || now >= deadline) return;
        if (unread == 0 && (!m_lastWrite || now >= *m_lastWrite + kSettle)) return;
        if (!sleepUntil(now + std::chrono::milliseconds(2))) return;
    }
}

// Counts the bytes it drops for the log and clears the blocked state, so the next reply gets a
// fresh timeout.
void PtyServer::dropReplies(const char* why) {
    std::size_t bytes = 0;
    while (!m_replies.empty()) {
        bytes += m_replies.front().bytes.size();
        m_replies.popFront();
    }
    m_blockedSince.reset();
    log("reply bytes dropped (" + std::to_string(bytes) + "): " + why);
}

// Without a handler set, log lines are discarded.
void PtyServer::log(const std::string& line) const {
    if (m_log) m_log(line);
}

}  // namespace bootsim
