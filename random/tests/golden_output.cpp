// SPDX-License-Identifier: MIT
#include "random/tests/GoldenOutput.h"

#include "random/PRNG.h"
#include "random/tests/ScriptedClock.h"

#include "base/testsupport/ScratchFolder.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace tavisk::testing {

namespace {

// Readings drawn from a fixed 64-bit mixing sequence, so that they spread over the whole range of
// each clock instead of creeping along as ScriptedClock's do: tick counts of every magnitude up
// to the 32-bit wrap, any time of day, dates over five decades. With `failEvery` > 0 every such
// reading of the time of day is midnight (0 s), which makes that step fail.
class ReplayClock final : public ClockSource {
public:
    explicit ReplayClock(std::uint64_t start, int failEvery = 0) : m_state(start), m_failEvery(failEvery) {}

    std::uint32_t tickCount() override {
        const std::uint64_t bits = next();
        // Shifting by a drawn amount gives short and long number texts alike. A tick count of 0
        // makes the step fail too, so only a failing clock gives it.
        const std::uint32_t tick = static_cast<std::uint32_t>(bits >> 32) >> (bits & 31);
        return tick == 0 && m_failEvery == 0 ? 1 : tick;
    }
    double secondsSinceMidnight() override {
        if (m_failEvery > 0 && ++m_secondsRead % m_failEvery == 0) return 0;
        return static_cast<double>(next() % 86400000) / 1000.0;
    }
    double dayCount() override {
        const std::uint64_t bits = next();
        return 30000.0 + static_cast<double>(bits % 18000) + static_cast<double>(bits >> 40) / 16777216.0;
    }

private:
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state;
    int m_failEvery;
    int m_secondsRead = 0;
};

// Shortest text that reads back as the same double, whatever the locale.
std::string exact(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string withErrors(std::string output, const PRNG& prng) {
    output += "\n-- error text --\n";
    output += prng.Err_Description();
    return output;
}

std::string diehardFile(ClockSource& clock, std::int32_t lines) {
    kvtest::ScratchFolder folder;
    const std::string path = folder.path("diehard.txt");
    PRNG prng(clock);
    std::string output = prng.DiehardTxtFile(path, lines) ? "True\n" : "False\n";
    output += kvtest::readText(path);
    return withErrors(std::move(output), prng);
}

std::string randomSeeds(ClockSource& clock, int calls) {
    PRNG prng(clock);
    std::string output;
    for (int i = 0; i < calls; ++i) output += exact(prng.RandomSeed()) + '\n';
    return withErrors(std::move(output), prng);
}

// Cycles through narrow, wide, negative and reversed limits; the reversed pair replaces the error
// text, so the final text shows only the failures after the last of them.
std::string rndCalls(ClockSource& clock, int calls) {
    static constexpr std::pair<std::int32_t, std::int32_t> kLimits[] = {
        {0, 1}, {1, 6}, {-100, 100}, {INT_MIN, INT_MAX}, {0, 1000000000}, {-7, -3}, {9, 2},
    };
    PRNG prng(clock);
    std::string output;
    for (int i = 0; i < calls; ++i) {
        const auto& [low, high] = kLimits[static_cast<std::size_t>(i) % std::size(kLimits)];
        output += exact(prng.Rnd(low, high)) + '\n';
    }
    return withErrors(std::move(output), prng);
}

std::string keys(ClockSource& clock, std::int32_t length, int count) {
    PRNG prng(clock);
    std::string output;
    for (int i = 0; i < count; ++i) output += prng.AlphaNumKey(length) + '\n';
    return withErrors(std::move(output), prng);
}

std::string extraSeeds(ClockSource& clock) {
    static constexpr const char* kSeeds[] = {
        "", "korvid", "1234567890123456789012345", "-3.5E+7", "0,25;x", "\xFF\x01 ", "98765.4321e-2"};
    PRNG prng(clock);
    std::string output;
    for (const char* seed : kSeeds) {
        prng.SetXtraSeed(seed);
        output += exact(prng.RandomSeed()) + '\n';
    }
    return withErrors(std::move(output), prng);
}

std::string medianAvgCheck(ClockSource& clock, std::int32_t runs) {
    PRNG prng(clock);
    return withErrors(prng.MedianAvgCheck(runs), prng);
}

template <typename Clock, typename... ClockArgs>
GoldenCase make(std::string name, std::function<std::string(ClockSource&)> run, ClockArgs... clockArgs) {
    return {std::move(name), [run = std::move(run), clockArgs...] {
                Clock clock(clockArgs...);
                return run(clock);
            }};
}

}  // namespace

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;
    cases.push_back(make<ScriptedClock>("DiehardTxtFile 10000 lines, scripted clock",
                                        [](ClockSource& c) { return diehardFile(c, 10000); }));
    cases.push_back(make<ReplayClock>(
        "DiehardTxtFile 10000 lines, replayed clock", [](ClockSource& c) { return diehardFile(c, 10000); }, 1u));
    cases.push_back(
        make<ScriptedClock>("Rnd 10000 calls, scripted clock", [](ClockSource& c) { return rndCalls(c, 10000); }));
    cases.push_back(make<ReplayClock>(
        "Rnd 10000 calls, replayed clock with failing steps", [](ClockSource& c) { return rndCalls(c, 10000); }, 2u,
        997));
    cases.push_back(make<ReplayClock>(
        "RandomSeed 10000 calls, replayed clock with failing steps",
        [](ClockSource& c) { return randomSeeds(c, 10000); }, 3u, 499));
    for (const std::int32_t length : {0, 1, 7, 24, 255, 300})
        cases.push_back(make<ReplayClock>(
            "AlphaNumKey " + std::to_string(length) + ", replayed clock",
            [length](ClockSource& c) { return keys(c, length, 200); }, 100u + static_cast<std::uint64_t>(length), 211));
    cases.push_back(
        make<ScriptedClock>("AlphaNumKey 24, scripted clock", [](ClockSource& c) { return keys(c, 24, 500); }));
    cases.push_back(make<ReplayClock>(
        "SetXtraSeed, replayed clock", [](ClockSource& c) { return extraSeeds(c); }, 4u));
    cases.push_back(make<ScriptedClock>("MedianAvgCheck 2500, scripted clock",
                                        [](ClockSource& c) { return medianAvgCheck(c, 2500); }));
    return cases;
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace tavisk::testing
