// SPDX-License-Identifier: MIT
#pragma once
// The generator of the Tavisk library as a plain C++ class; the component server wraps it.
//
// Every number comes from one generator step that mixes the clocks with the object's chained
// state (seed product and chain digest) through base conversions and MD5. Apart from
// MedianAvgCheck nothing raises: failures are appended to the text that Err_Description returns
// and the operation gives a neutral value. The step lets the host process its pending
// user-interface events once, so a caller's handlers may run during any call that makes a number.
// One thread at a time per object; objects share nothing.
//
// Not a cryptographic generator: its inputs are clock readings an observer can estimate.

#include "random/BaseConversion.h"
#include "random/ClockSource.h"
#include "random/Md5.h"
#include "random/NumberText.h"

#include "base/EventPump.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavisk {

class PRNG {
public:
    static constexpr std::int32_t kDefaultLineAmount = 100;
    static constexpr std::int32_t kDefaultRunLength = 100;
    static constexpr std::int32_t kDefaultLowLimit = 0;
    static constexpr std::int32_t kDefaultHighLimit = 1;
    static constexpr std::int32_t kDefaultKeyLength = 24;

    // Runs the generator step once. The clock must outlive the object. `processEvents` lets the
    // host's user interface process its pending events; a server library hands in the component
    // runtime's, which reaches the host's pump from inside a shared library.
    explicit PRNG(ClockSource& clock = systemClock(), kv::EventPump processEvents = &kv::processEvents);
    PRNG(const PRNG&) = delete;
    PRNG& operator=(const PRNG&) = delete;

    // All failure descriptions so far, each followed by ". " (see Rnd for the one exception).
    const std::string& Err_Description() const noexcept { return m_errorText; }
    // Two lines joined by CR LF: the last update and the origin.
    static std::string Version();

    // A new number in [0, 1).
    double RandomSeed();
    // A whole number from LowLimit to HighLimit; the ends come out about half as often as the
    // values between them. Reversed or equal limits give 0 and replace the error text.
    double Rnd(std::int32_t LowLimit = kDefaultLowLimit, std::int32_t HighLimit = kDefaultHighLimit);
    // KeyLength characters, normally base-30 digits; lengths outside 1..255 mean 24.
    std::string AlphaNumKey(std::int32_t KeyLength = kDefaultKeyLength);
    // Mixed into the next step only; an empty text just clears a pending one.
    void SetXtraSeed(std::string_view XtraSeed);

    // Writes LineAmount lines of ten 8-digit hexadecimal words, CR LF after each. True when the
    // file was written and closed completely; lines written before a failure stay in the file.
    bool DiehardTxtFile(const std::string& SaveAsFile, std::int32_t LineAmount = kDefaultLineAmount);
    // Running average, minimum, maximum and sum: a line every 1000 runs and one at the end.
    // Raises number 5 when RunLength is below 1.
    std::string MedianAvgCheck(std::int32_t RunLength = kDefaultRunLength);

private:
    void step() noexcept;
    void noteFailure() noexcept;
    BaseValue toBase30(std::string_view decimalText);
    void assignBase30(std::string& text, double digitsValue);

    double m_seedProduct = 0;
    double m_lastValue = 0;
    std::string m_chainDigest;
    std::string m_extraSeed;
    std::string m_errorText;
    // The step's texts that outgrow a small buffer, kept so that a step allocates nothing.
    std::string m_x1, m_x2, m_x3, m_mixing;

    ClockSource& m_clock;
    kv::EventPump m_processEvents;
    BaseConversion m_conversion{m_errorText};
};

}  // namespace tavisk
