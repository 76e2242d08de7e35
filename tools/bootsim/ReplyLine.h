// SPDX-License-Identifier: MIT
#pragma once
// When the bytes of the device's replies reach the PC: the device's UART puts one byte on the wire
// every character time, and an optional adapter in between (USB serial) gathers them into chunks
// that it hands over after its latency timer. Pure arithmetic on time points, no I/O: PtyServer
// asks it for a schedule and writes each delivery when its time has come.
//
// Bytes never overtake each other: every delivery is due no earlier than the one before it, and a
// reply starts on the wire only after the previous one has left it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace bootsim {

enum class ReplyDelivery {
    ByteByByte,  // each byte reaches the PC when it has crossed the wire, as from a real UART
    Whole,       // the reply reaches the PC in one piece once its last byte has crossed the wire
};

struct Adapter {
    std::chrono::microseconds latency{16000};  // a chunk is handed over this long after its first byte arrived
    std::size_t chunk = 64;                    // ... or as soon as it holds this many bytes
};

struct ReplyTiming {
    ReplyDelivery delivery = ReplyDelivery::ByteByByte;
    std::optional<Adapter> adapter;
    // Above zero: every reply of two or more bytes leaves in two halves with this pause between
    // (the first half is the shorter one).
    std::chrono::microseconds splitPause{0};
};

class ReplyLine {
public:
    using Clock = std::chrono::steady_clock;

    struct Delivery {
        Clock::time_point at;  // when these bytes reach the PC
        std::string bytes;
        // How long after the previous delivery this one must come at the earliest, so that a late
        // writer delays the rest of a reply instead of bunching its bytes together; zero for
        // the first delivery of a reply.
        Clock::duration spacing{};
    };

    explicit ReplyLine(ReplyTiming timing) : m_timing(timing) {}

    // Puts a reply on the wire, its first byte starting no earlier than `ready`, each byte taking
    // `byteTime`. Returns when its last byte has left the device.
    Clock::time_point send(std::string_view reply, Clock::time_point ready, Clock::duration byteTime);

    // The sender stops (the chip is reset) at `now`: bytes that have not crossed the wire by then
    // never will. An adapter still hands over the ones it holds. Returns how many were dropped.
    std::size_t cut(Clock::time_point now);

    // When the last byte put on the wire has left the device.
    Clock::time_point wireFree() const noexcept { return m_wireFree; }

    bool empty() const noexcept { return m_queue.empty(); }
    const Delivery& front() const { return m_queue.front(); }
    Delivery& front() { return m_queue.front(); }
    void popFront();

    const ReplyTiming& timing() const noexcept { return m_timing; }

private:
    void deliver(char byte, Clock::time_point arrival, bool firstOfReply);

    ReplyTiming m_timing;
    std::deque<Delivery> m_queue;
    Clock::time_point m_wireFree{};
    // The adapter's chunk being gathered: the last delivery in the queue while it is open.
    bool m_chunkOpen = false;
    Clock::time_point m_chunkFirst{};
};

}  // namespace bootsim
