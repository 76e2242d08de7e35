// SPDX-License-Identifier: MIT
#include "random/PRNG.h"

#include "random/DiehardWord.h"
#include "random/NumberText.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "base/File.h"
#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace tavisk {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kTolerance = 1E-27;

// digitsOnly for any text, such as an extra seed: drops separators, exponent marks and signs;
// "0" when what remains is not a number.
std::string digitsOnlyOfText(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != '.' && c != ',' && c != 'E' && c != '-' && c != '+') digits.push_back(c);
    if (!kv::parseNumber(digits)) return "0";
    return digits;
}

// Logarithm and square root outside their domain raise "Invalid procedure call or argument"
// instead of carrying NaN or infinity into the number texts (at midnight the seconds are 0).
double checkedLog(double value) {
    if (!(value > 0)) kv::raise(kv::ErrInvalidCall);
    return std::log(value);
}

double checkedSqrt(double value) {
    if (!(value >= 0)) kv::raise(kv::ErrInvalidCall);
    return std::sqrt(value);
}

[[noreturn]] void raiseFileFailure(const std::string& name) {
    const int error = errno;
    kv::raise(kv::ErrFileAccess,
              kv::standardDescription(kv::ErrFileAccess) + ": " + name + ": " + std::strerror(error));
}

// The Diehard output file. Closing on the failure path ignores errors; the success path closes
// explicitly so that a failed final flush is reported instead of a silently short file.
class OutputFile {
public:
    explicit OutputFile(const std::string& name) : m_name(name) {
        // A name with an embedded NUL would silently open a different file.
        if (name.find('\0') != std::string::npos) kv::raise(52, "Bad file name or number");
        m_file.reset(std::fopen(name.c_str(), "wb"));
        if (!m_file) raiseFileFailure(m_name);
    }

    void write(std::string_view line) {
        if (std::fwrite(line.data(), 1, line.size(), m_file.get()) != line.size()) raiseFileFailure(m_name);
    }

    void close() {
        if (std::fclose(m_file.release()) != 0) raiseFileFailure(m_name);
    }

private:
    std::string m_name;
    kv::UniqueFile m_file;
};

}  // namespace

PRNG::PRNG(ClockSource& clock, kv::EventPump processEvents) : m_clock(clock), m_processEvents(processEvents) { step(); }

std::string PRNG::Version() {
    return "Tavisk random library 1.0, last updated 2026-12-13\r\n"
           "Part of the Korvid programmer for AVR serial bootloaders";
}

void PRNG::noteFailure() noexcept {
    try {
        m_errorText += kv::describe(std::current_exception()).description;
        m_errorText += ". ";
    } catch (...) {
        // Out of memory while recording a failure: the neutral result still stands.
    }
}

BaseValue PRNG::toBase30(std::string_view decimalText) {
    std::int32_t decimals = -1;
    double tolerance = kTolerance;
    std::int32_t group = 0;
    return m_conversion.ConvertBase(std::string(decimalText), 10, 30, decimals, tolerance, group);
}

void PRNG::assignBase30(std::string& text, double digitsValue) {
    std::int32_t decimals = -1;
    double tolerance = kTolerance;
    std::int32_t group = 0;
    text.clear();
    m_conversion.appendConverted(text, digitsValue, 30, decimals, tolerance, group);
}

void PRNG::step() noexcept {
    try {
        const double t1 = m_clock.tickCount();
        const double L = checkedLog(m_clock.secondsSinceMidnight());
        const double S = checkedSqrt(m_clock.dayCount());
        const double A = NumberText::roundedValue(S * (t1 * kPi));
        const NumberText A2(A - L * kPi);
        const DigitText D1 = digitsOnly(A2.from(4));

        if (m_processEvents) m_processEvents();

        const double R = checkedSqrt(m_clock.secondsSinceMidnight());
        const double t2 = m_clock.tickCount();
        const double C = checkedLog(t2 * kPi);
        const DigitText D2 = digitsOnly(NumberText(C * R * (m_seedProduct - 1)).from(4));
        const double D1value = D1.value();
        const double D2value = D2.value();
        m_seedProduct = D1value * D2value;

        assignBase30(m_x1, D1value);
        assignBase30(m_x2, (D2 + D1).value());
        assignBase30(m_x3, D2value);

        m_mixing.assign(m_extraSeed);
        m_mixing += m_chainDigest;
        m_mixing += m_x3;
        m_mixing += m_x2;
        m_mixing += m_x1;
        m_extraSeed.clear();

        // D1 reversed, then D2 from its third character on, reversed.
        char reversedDigits[2 * DigitText::kCapacity];
        char* end = std::reverse_copy(D1.view().begin(), D1.view().end(), reversedDigits);
        const std::string_view D2tail = D2.mid(2);
        end = std::reverse_copy(D2tail.begin(), D2tail.end(), end);
        // The chained digest and D3 do not depend on each other, so they are computed side by side.
        const auto [chain, D3] = Md5::hexDigestTexts(
            m_mixing, std::string_view(reversedDigits, static_cast<std::size_t>(end - reversedDigits)));
        m_chainDigest.assign(chain.data(), chain.size());

        // The digests from base 16 to base 10, then as number texts.
        const NumberText chainNumber(m_conversion.ConvertBase2Dec(m_chainDigest, 16));
        const NumberText D3Number(m_conversion.ConvertBase2Dec(std::string_view(D3.data(), D3.size()), 16));
        const DigitText U = digitsOnly(digitsOnly(chainNumber.view()).mid(3, 8));
        const DigitText W = digitsOnly(D3Number.view());

        const double value = (U + W).first(15).value() / 1e15;
        m_lastValue = (value > 1 || value < 0) ? 0 : value;
    } catch (...) {
        m_seedProduct = 0;
        m_lastValue = 0;
        noteFailure();
    }
}

double PRNG::RandomSeed() {
    step();
    return m_lastValue;
}

double PRNG::Rnd(std::int32_t LowLimit, std::int32_t HighLimit) {
    try {
        if (LowLimit >= HighLimit) {
            m_errorText = "Low Limit and High Limit are reversed or are equal";
            return 0;
        }
        step();
        // In double: the span of two 32-bit limits need not fit in 32 bits.
        const double scaled = (static_cast<double>(HighLimit) - LowLimit) * m_lastValue + LowLimit;
        return kv::toDouble(kv::formatFixed(scaled, "0"));
    } catch (...) {
        noteFailure();
        return 0;
    }
}

std::string PRNG::AlphaNumKey(std::int32_t KeyLength) {
    try {
        if (KeyLength < 1 || KeyLength > 255) KeyLength = kDefaultKeyLength;
        const auto length = static_cast<std::size_t>(KeyLength);
        std::string key;
        while (key.size() < length) {
            step();
            // The digits after "0" and the separator.
            key += toText(toBase30(kv::mid(kv::numberText(m_lastValue), 2)));
        }
        key.resize(length);
        return key;
    } catch (...) {
        noteFailure();
        return {};
    }
}

void PRNG::SetXtraSeed(std::string_view XtraSeed) {
    m_extraSeed.clear();
    if (XtraSeed.empty()) return;
    try {
        m_extraSeed = toText(toBase30(digitsOnlyOfText(XtraSeed.substr(0, 19)))) + std::string(XtraSeed);
    } catch (...) {
        m_extraSeed.clear();
        noteFailure();
    }
}

bool PRNG::DiehardTxtFile(const std::string& SaveAsFile, std::int32_t LineAmount) {
    if (SaveAsFile.find_first_not_of(' ') == std::string::npos) {
        m_errorText += "Action Cancelled. Please provide valid file name for output of random numbers. ";
        return false;
    }
    try {
        OutputFile file(SaveAsFile);
        std::string line;
        line.reserve(82);
        for (std::int32_t i = 0; i < LineAmount; ++i) {
            line.clear();
            for (int word = 0; word < 10; ++word) {
                step();
                appendDiehardWord(line, m_lastValue, m_conversion);
            }
            line += "\r\n";
            file.write(line);
        }
        file.close();
        return true;
    } catch (...) {
        noteFailure();
        return false;
    }
}

std::string PRNG::MedianAvgCheck(std::int32_t RunLength) try {
    KV_PROC;
    KV_STMT;
    if (RunLength < 1)
        kv::raise(kv::ErrInvalidCall,
                  "Invalid procedure call or argument: RunLength must be 1 or more, not " + std::to_string(RunLength),
                  "Tavisk.PRNG");

    double sum = 0;
    double maximum = 0;
    double minimum = 1;
    std::string report;
    auto appendLine = [&](std::int64_t i) {
        report += std::to_string(i);
        report += " -  Avg: " + kv::numberText(sum / static_cast<double>(i));
        report += "  Min: " + kv::formatFixed(minimum, "0.000000000000000");
        report += "  Max: " + kv::numberText(maximum);
        report += "  Sum: " + kv::numberText(sum);
        report += "\r\n";
    };
    KV_STMT;
    for (std::int64_t i = 1; i <= RunLength; ++i) {
        step();
        sum += m_lastValue;
        if (m_lastValue > maximum) maximum = m_lastValue;
        if (m_lastValue < minimum) minimum = m_lastValue;
        if (i % 1000 == 0) appendLine(i);
    }
    KV_STMT;
    appendLine(RunLength);
    return report;
}
KV_RETHROW("PRNG.MedianAvgCheck")

}  // namespace tavisk
