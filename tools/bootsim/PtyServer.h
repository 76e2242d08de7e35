// SPDX-License-Identifier: MIT
#pragma once
// Serves a Device on a pseudo-terminal. The PC opens the slave side as its serial port; the
// server reads the master side, hands each byte to the device and writes its replies back.
//
// Pacing (the default) makes the pseudo-terminal behave like a serial line at the device's
// current baud rate: a byte counts as received ten bit times after it could be read, and no
// earlier than ten bit times after the byte before it; flash pages programmed at a report cost
// the page time; each reply byte then takes its own ten bit times on the wire and reaches the PC
// as ReplyLine schedules it (byte by byte by default, or whole, through an adapter, in halves).
// Without pacing the line and the device take no time, and only the adapter's latency and the
// split pause of the reply timing still delay replies.
//
// The server goes on reading the PC's bytes while a reply is on its way: replies wait in a queue
// with their delivery times, and the serving loop wakes for whichever comes first, the PC's
// bytes or the next delivery. A server that wakes late delays the rest of a reply rather than
// bunching its bytes, as a UART never sends two bytes closer than a character time. Replies the
// PC does not take for a second (it reads nothing and the line is full) are dropped, as a real
// line would lose them, so that the device serves on.
//
// Unlike a real port, a pseudo-terminal never makes the writer wait: the PC's write returns at
// once however slow the simulated line is. A PC that starts a reply window when its write
// returns must first let its bytes reach the wire (512 bytes take 533 ms at 9600 baud).
//
// The server watches the slave side's opens and closes. When the last opener closes it, the
// session ends (bytes the PC wrote before closing are served first; the device goes back to
// waiting for a password at 9600 baud) and the server keeps serving the next open. A PC that
// reopens before the server has seen the close finds the device reset all the same, but bytes it
// wrote in its old session and the server had not read yet then count in the new one.
//
// An application (ServerConfig::application, with a Device made inApplication) runs until the
// chip is reset: while the PC has the line open it writes its text every period, byte by byte at
// the line rate like a reply (back to back when the text takes longer than the period), and
// ignores what it receives. A reset comes resetAfter after the PC first opened the line, or at
// requestReset(). It stops the output at once (bytes not yet across the wire are lost, an
// adapter still hands over what it holds), the floating line gives the PC one 00 byte, and the
// bootloader answers from kStartUp later: the button's press and the part's start-up time. What
// the PC sends meanwhile is lost.

#include "tools/bootsim/Device.h"
#include "tools/bootsim/ReplyLine.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace bootsim {

using kv::UniqueFd;

enum class Pacing { RealLine, None };
enum class AfterReset { KeepServing, Exit };

struct Application {
    std::string text;
    std::chrono::microseconds period{500'000};
    std::optional<std::chrono::microseconds> resetAfter;  // counted from the PC's first open
};

struct ServerConfig {
    Pacing pacing = Pacing::RealLine;
    double pageMs = 4.0;  // per flash page programmed
    AfterReset afterReset = AfterReset::KeepServing;
    ReplyTiming replies;
    std::optional<Application> application;
};

enum class SessionEnd { Reset, HangUp, Vanished };
enum class ServeEnd { Stopped, Reset, Vanished };

class PtyServer {
public:
    using Log = std::function<void(const std::string&)>;

    // Creates the pseudo-terminal (slave in raw mode). The device must outlive the server.
    // Throws kv::Failure naming the system call that failed.
    PtyServer(Device& device, ServerConfig config);

    const std::string& slavePath() const noexcept { return m_slavePath; }

    // Called on the serving thread when a session ends, e.g. to write the memories out.
    void setSessionEndHandler(std::function<void(SessionEnd)> handler) { m_onSessionEnd = std::move(handler); }
    void setLog(Log log) { m_log = std::move(log); }

    // Serves until requestStop(), until the device vanishes, or until a reset when the config
    // says so. Call from one thread at a time.
    ServeEnd serve();

    // Makes serve() return soon. Safe from any thread and from a signal handler.
    void requestStop() noexcept;
    // Resets the chip (see above) soon; nothing when the bootloader runs already. Safe from any
    // thread and from a signal handler.
    void requestReset() noexcept;

    // From a reset to the bootloader's first look at the line.
    static constexpr std::chrono::milliseconds kStartUp{65};

private:
    using Clock = std::chrono::steady_clock;

    enum class LineState { Open, HungUp };

    enum class WriteResult { Done, NotYet, Blocked };
    enum class Drained { Yes, Stopped };

    enum class Chip { Application, Resetting, Bootloader };

    bool stopRequested();
    // Ten bit times at the device's current rate; nothing without pacing.
    Clock::duration byteTime() const;
    void runApplication(Clock::time_point now);
    void resetChip(const char* why);
    void startBootloader();
    std::optional<Clock::time_point> nextChipEvent() const;
    bool sleepUntil(Clock::time_point when);
    std::optional<ServeEnd> watchEvents();
    std::optional<ServeEnd> serveAvailable(LineState& line);
    std::optional<ServeEnd> serveBytes(const std::uint8_t* bytes, std::size_t count);
    void hangUp();
    void endSession(SessionEnd why);
    Clock::time_point dueAt(const ReplyLine::Delivery& delivery) const;
    WriteResult writeDue();
    Drained drainReplies();
    void waitUntilTaken();
    void dropReplies(const char* why);
    void log(const std::string& line) const;

    Device& m_device;
    ServerConfig m_config;
    UniqueFd m_master;
    UniqueFd m_stopRead;
    UniqueFd m_stopWrite;
    UniqueFd m_resetRead;
    UniqueFd m_resetWrite;
    UniqueFd m_watch;  // inotify on the slave side
    std::string m_slavePath;
    std::function<void(SessionEnd)> m_onSessionEnd;
    Log m_log;

    int m_openCount = 0;  // open file descriptions of the slave side
    bool m_sessionActive = false;
    Clock::time_point m_lineAt{};    // when the last received byte finished arriving
    Clock::time_point m_deviceAt{};  // when the device finished its last reply
    ReplyLine m_replies;
    std::optional<Clock::time_point> m_lastWrite;     // when the last delivery reached the PC
    std::optional<Clock::time_point> m_blockedSince;  // the PC has not taken a delivery since then

    Chip m_chip = Chip::Bootloader;
    bool m_openedOnce = false;
    Clock::time_point m_textAt{};                // the application's next text
    std::optional<Clock::time_point> m_resetAt;  // the timed reset
    Clock::time_point m_bootAt{};                // the bootloader's start after a reset
};

}  // namespace bootsim
