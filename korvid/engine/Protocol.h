// SPDX-License-Identifier: MIT
#pragma once
// Facts of the bootloader protocol that more than the engine needs: the dry run's estimate and the
// benchmarks read them here instead of copying numbers.

#include <cstdint>

namespace engine {

// The rate of the first contact, and the one Logout returns to.
inline constexpr std::int32_t kLoginBaud = 9600;
// How long the password goes out again while the device has not accepted it.
inline constexpr std::int32_t kConnectMs = 5000;
// Replies: up to kReplyAttempts looks, kReplyStepMs apart, while nothing has arrived.
inline constexpr std::int32_t kReplyStepMs = 100;
inline constexpr int kReplyAttempts = 4;
// Each CRC check pauses twice (before "CRC" and before reading its answer), in steps.
inline constexpr std::int32_t kCrcPauseMs = 400;
inline constexpr std::int32_t kCrcPauseStepMs = 50;
inline constexpr int kCrcPauses = 2;
// The device reports after each address whose low nine bits are all set.
inline constexpr std::int32_t kBlockMask = 0x1FF;
// A5 starts the end mark A5 FF; as data it is followed by 00.
inline constexpr std::uint8_t kEscape = 0xA5;
inline constexpr std::uint8_t kEndMark = 0xFF;

// What one memory's image costs on the line: the bytes sent (escapes and end mark included) and
// the reports the device sends (the one after the end mark included).
struct TransferShape {
    std::uint64_t wireBytes = 0;
    std::uint32_t reports = 0;
};

}  // namespace engine
