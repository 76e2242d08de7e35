// SPDX-License-Identifier: MIT
// P1/P2: a 16 KiB flash image and a 512-byte EEPROM image, downloaded and then verified at
// 115200 baud against the simulated device as a chip answers (replies byte by byte at the line's
// rate, page writes take their time), and with a USB adapter in between (16 ms latency timer,
// chunks of 64 bytes).
//
// P1 compares the wall time of the job with the floor that the protocol itself sets:
//   - the wire time of every byte the PC sends, at 10 bits per byte and the baud in use;
//   - every wait the protocol mandates: the two pauses of each CRC check, and one reply step of
//     the reply window for every reply step taken. The device can only answer once the PC's
//     last byte has left the line, so many replies miss the first look by design; a reply that
//     is there already, or whose first byte arrives within the first look's short grace, costs
//     no step. The steps are counted through the serial layer's fault hook: every read consults
//     it for ClearCommError, and for ReadFile only when bytes were waiting; an empty read
//     followed by the next read only a reply step later is one step.
//   - the device's page writes (4 ms a page) and its replies' wire time happen inside those
//     steps and add nothing beyond them.
// overhead = (wall - floor) / floor, goal under 5 %.
// P2 is the CPU time (user + system) of this process during the job, goal under 10 % of wall.

#include "korvid/engine/clsKorvid.h"
#include "korvid/engine/modHexConv.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "tools/bootsim/testing/SimulatedDevice.h"
#include "korvid/serial/modCOMM.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvtest::ProgramRun;
using kvtest::readText;
using kvtest::runProgram;

constexpr std::int32_t kBaud = 115200;
constexpr std::int32_t kLoginBaud = engine::kLoginBaud;
constexpr std::int32_t kClock = 3686400;
constexpr std::size_t kFlashSize = 16384;
constexpr std::size_t kEepromSize = 512;
constexpr double kReplyStepMs = engine::kReplyStepMs;
constexpr double kCrcWaitMs = engine::kCrcPauses * engine::kCrcPauseMs;
const std::string kPassword = "3A 91 5C 07 D2 ";

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131u + (i >> 7) * seed + seed);
    return bytes;
}

void writeHex(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t a = 0; a < bytes.size(); a += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - a);
        unsigned sum = static_cast<unsigned>(n + (a >> 8) + (a & 0xFF));
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(a));
        out << head;
        for (std::size_t i = 0; i < n; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", bytes[a + i]);
            out << pair;
            sum += bytes[a + i];
        }
        char check[8];
        std::snprintf(check, sizeof check, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << check;
    }
    out << ":00000001FF\r\n";
}

double wireMs(double bytes, std::int32_t baud) { return bytes * 10.0 * 1000.0 / baud; }

// The bytes the PC sends in one pass (download or verify) over both memories, CRC check included.
double passBytes(const std::vector<std::vector<std::uint8_t>>& memories) {
    double bytes = 0;
    for (std::size_t m = 0; m < memories.size(); ++m) {
        const auto& image = memories[m];
        bytes += m == 1 ? 5 : 4;  // DEM8 / DM8 and CR
        bytes += 8;               // PRO/VER, four digits, CR
        bytes += static_cast<double>(image.size() +
                                     static_cast<std::size_t>(std::count(image.begin(), image.end(), 0xA5)) + 2);
    }
    return bytes + 4;  // CRC and CR
}

// Reply steps taken: a read that found nothing and was followed by the next read only after a
// reply step (a read that finds nothing and then sees the first byte arrive within its short grace
// is read again at once, and costs no step).
struct ReadLog {
    bool lastEmpty = false;
    std::chrono::steady_clock::time_point lastAt{};
    std::int64_t steps = 0;
};
ReadLog g_reads;

std::int32_t countReplySteps(modCOMM::SystemCall call) {
    using namespace std::chrono_literals;
    if (call == modCOMM::SystemCall::ClearCommError) {
        const auto now = std::chrono::steady_clock::now();
        if (g_reads.lastEmpty && now - g_reads.lastAt >= 90ms) ++g_reads.steps;
        g_reads.lastEmpty = true;
        g_reads.lastAt = now;
    }
    if (call == modCOMM::SystemCall::ReadFile) g_reads.lastEmpty = false;
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// state.range(0): 0 = a chip's UART on the line, 1 = a USB adapter in between.
void BM_DownloadAndVerify(benchmark::State& state) {
    const bool adapter = state.range(0) == 1;
    state.SetLabel(adapter ? "adapter 16 ms, chunk 64" : "chip-like");
    const kvtest::ScratchFolder folder;
    const std::vector<std::vector<std::uint8_t>> memories = {pattern(kFlashSize, 7), pattern(kEepromSize, 3)};
    const std::string flash = folder.path("bench.hex");
    const std::string eeprom = folder.path("bench.eep");
    writeHex(flash, memories[0]);
    writeHex(eeprom, memories[1]);

    const double loginBytes = static_cast<double>(kPassword.size()) / 3 + 1 + 4 + 8;  // password+CR, RSI, SPE
    const double wireFloorMs = wireMs(loginBytes, kLoginBaud) + wireMs(2 * passBytes(memories) + 4, kBaud);  // + RES

    double wall = 0, cpu = 0;
    for (auto _ : state) {
        // The full 16 KiB: no protected boot section on the simulated part.
        std::vector<std::string> args = {"--device", "ATMega16", "--boot-size", "0", "--password", kPassword};
        if (adapter) args.insert(args.end(), {"--latency-ms", "16", "--chunk", "64"});
        SimulatedDevice sim(args);
        g_reads = ReadLog{};
        modCOMM::setFaultHook(&countReplySteps);
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        {
            clsKorvid engine;
            std::string device, error;
            bool ok = engine.Login(modCOMM::resolvePort(sim.path()), kBaud, kClock, modHexConv::DeHex(kPassword),
                                   device, error) &&
                      engine.Flash(flash, eeprom, error) && engine.Verify(flash, eeprom, error) && engine.Reset(error);
            if (!ok) state.SkipWithError(("job failed: " + error).c_str());
        }
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = cpuSeconds() - cpuStart;
        modCOMM::setFaultHook(nullptr);
        state.SetIterationTime(wall);
    }

    const double waitsMs = static_cast<double>(g_reads.steps) * kReplyStepMs + 2 * kCrcWaitMs;
    const double floorS = (wireFloorMs + waitsMs) / 1000.0;
    state.counters["wall_s"] = wall;
    state.counters["floor_s"] = floorS;
    state.counters["wire_s"] = wireFloorMs / 1000.0;
    state.counters["waits_s"] = waitsMs / 1000.0;
    state.counters["reply_steps"] = static_cast<double>(g_reads.steps);
    state.counters["overhead_pct"] = (wall - floorS) / floorS * 100.0;
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_pct_of_wall"] = cpu / wall * 100.0;
}

BENCHMARK(BM_DownloadAndVerify)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
