// SPDX-License-Identifier: MIT
#pragma once
// The device side of a pseudo-terminal, played by a test with literal bytes. The engine opens the
// slave path through the port map; this object reads everything the engine sends and answers
// with scripted replies once given numbers of bytes have arrived, delivered the way a real line
// delivers them when asked to (see Delivery).

#include "base/testsupport/PtyPair.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ScriptedDevice {
public:
    // How a reply reaches the PC.
    enum class Delivery {
        Whole,           // one write, at once
        ByteAtLineRate,  // a chip's UART: one byte per character time at the line's rate
        AdapterChunks,   // a USB adapter: chunks of `chunk` bytes, each after `pause`
        TwoHalves,       // the first half at once, the rest after `pause`
    };

    ScriptedDevice();
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    const std::string& path() const { return m_pty.path(); }
    // The line's current output speed (a termios speed_t), as the engine last set it.
    unsigned lineSpeed() const;

    void setDelivery(Delivery delivery, std::chrono::milliseconds pause = std::chrono::milliseconds(16),
                     std::size_t chunk = 64);

    // Once `total` bytes have arrived in all (counted from the start), send `reply`.
    void replyAt(std::size_t total, std::string reply);
    // Answers every arriving `terminator` byte with `reply`, after the scripted replies.
    void replyToEach(char terminator, std::string reply);
    // Sends bytes now, whole.
    void send(const std::string& bytes);

    // The longest time between `byte` and the next byte of a reply delivered at line rate, since
    // the last call (which forgets every byte's record). A UART sends them back to back; a test
    // thread that the machine starved may not, and a gap long enough after a status letter ends
    // a reply early on the PC's side.
    std::chrono::microseconds takeWorstGapAfter(char byte);

    // Everything received so far.
    std::string received();
    // Waits until at least `total` bytes have arrived; false on time-out.
    bool waitForBytes(std::size_t total, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void run();
    void deliver(const std::string& reply);
    bool stopping();

    kvtest::PtyPair m_pty;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_received;
    struct Reply {
        std::size_t total;
        std::string bytes;
    };
    std::deque<Reply> m_replies;
    std::optional<std::pair<char, std::string>> m_standingReply;
    Delivery m_delivery = Delivery::Whole;
    std::chrono::milliseconds m_pause{16};
    std::size_t m_chunk = 64;
    std::array<std::chrono::microseconds, 256> m_worstGapAfter{};
    bool m_stop = false;
    std::thread m_thread;
};
