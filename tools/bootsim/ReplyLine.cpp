// SPDX-License-Identifier: MIT
#include "tools/bootsim/ReplyLine.h"

#include <algorithm>
#include <vector>

namespace bootsim {

// Works in two passes: it first stamps every byte with the time it finishes crossing the wire,
// then hands each byte to deliver, which merges them into the queue. For example, with "abcd",
// byteTime 1 ms, splitPause 5 ms and a free wire at T, half is 2 and the arrivals are T+1, T+2,
// T+8 and T+9 ms.
ReplyLine::Clock::time_point ReplyLine::send(std::string_view reply, Clock::time_point ready,
                                             Clock::duration byteTime) {
    // An empty reply queues nothing and leaves the wire's free time unchanged.
    if (reply.empty()) return ready;
    // A half of zero means no split. For an odd size such as 5, half is 2, so the first half is
    // the shorter one.
    const std::size_t half = m_timing.splitPause > Clock::duration::zero() && reply.size() >= 2 ? reply.size() / 2 : 0;

    // When each byte has crossed the wire.
    std::vector<Clock::time_point> arrival(reply.size());
    // A reply cannot start while the previous one is still leaving the wire.
    Clock::time_point wire = std::max(ready, m_wireFree);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // The pause goes before the first byte of the second half, so it delays that byte and
        // every byte after it.
        if (half != 0 && i == half) wire += m_timing.splitPause;
        wire += byteTime;
        arrival[i] = wire;
    }
    // Saved so that the next send queues behind this reply.
    m_wireFree = wire;

    // A whole reply (or each half of a split one) is handed over when its last byte has arrived.
    if (m_timing.delivery == ReplyDelivery::Whole) {
        // Every byte takes its half's last arrival. Without a split, firstEnd is the size and the
        // second fill covers nothing. With the split example above, the arrivals become T+2, T+2,
        // T+9 and T+9.
        const std::size_t firstEnd = half != 0 ? half : reply.size();
        std::fill(arrival.begin(), arrival.begin() + static_cast<std::ptrdiff_t>(firstEnd), arrival[firstEnd - 1]);
        std::fill(arrival.begin() + static_cast<std::ptrdiff_t>(firstEnd), arrival.end(), arrival.back());
    }

    // Only the first byte marks a reply start, which makes its delivery's spacing zero.
    for (std::size_t i = 0; i < reply.size(); ++i) deliver(reply[i], arrival[i], i == 0);
    return wire;
}

void ReplyLine::deliver(char byte, Clock::time_point arrival, bool firstOfReply) {
    auto append = [this, firstOfReply](Clock::time_point at, char b) {
        // Never before what is already queued, so that nothing is reordered.
        const Clock::time_point previous = m_queue.empty() ? Clock::time_point{} : m_queue.back().at;
        at = std::max(at, previous);
        const Clock::duration spacing = firstOfReply || m_queue.empty() ? Clock::duration::zero() : at - previous;
        m_queue.push_back(Delivery{at, std::string(1, b), spacing});
    };

    if (!m_timing.adapter) {
        // Without an adapter, bytes with the same arrival time join one delivery, so a Whole reply
        // becomes a single write.
        if (!m_queue.empty() && m_queue.back().at == arrival)
            m_queue.back().bytes.push_back(byte);
        else
            append(arrival, byte);
        return;
    }

    const Adapter& adapter = *m_timing.adapter;
    // The gathered chunk closes once the writer has emptied the queue, or once a byte arrives
    // after the latency timer of the chunk's first byte has run out.
    if (m_chunkOpen && (m_queue.empty() || arrival >= m_chunkFirst + adapter.latency)) m_chunkOpen = false;
    if (!m_chunkOpen) {
        // A new chunk is due one latency after its first byte arrived.
        append(arrival + adapter.latency, byte);
        m_chunkOpen = true;
        m_chunkFirst = arrival;
    } else {
        m_queue.back().bytes.push_back(byte);
    }
    Delivery& chunk = m_queue.back();
    if (chunk.bytes.size() >= adapter.chunk) {
        // A full buffer goes at once.
        const Clock::time_point previous = m_queue.size() >= 2 ? m_queue[m_queue.size() - 2].at : Clock::time_point{};
        // A full chunk is moved up to this byte's arrival, but never before the delivery ahead of
        // it. A zero spacing (the start of a reply) stays zero.
        chunk.at = std::max(std::min(chunk.at, arrival), previous);
        if (chunk.spacing != Clock::duration::zero()) chunk.spacing = chunk.at - previous;
        m_chunkOpen = false;
    }
}

std::size_t ReplyLine::cut(Clock::time_point now) {
    // A delivery due by then (or, through an adapter, gathered by then) has crossed the wire.
    const Clock::time_point crossedBy =
        now + (m_timing.adapter ? Clock::duration(m_timing.adapter->latency) : Clock::duration::zero());
    std::size_t dropped = 0;
    // The queue is ordered by due time, so popping from the back removes exactly the deliveries
    // due after crossedBy.
    while (!m_queue.empty() && m_queue.back().at > crossedBy) {
        dropped += m_queue.back().bytes.size();
        m_queue.pop_back();
    }
    // The wire is free at the reset at the latest, so the next reply can start at once.
    m_wireFree = std::min(m_wireFree, now);
    // Bytes sent after the cut must open a chunk of their own.
    m_chunkOpen = false;
    return dropped;
}

void ReplyLine::popFront() {
    m_queue.pop_front();
    // An emptied queue means the open chunk has just been handed out.
    if (m_queue.empty()) m_chunkOpen = false;
}

}  // namespace bootsim
