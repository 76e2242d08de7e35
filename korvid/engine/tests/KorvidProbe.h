// SPDX-License-Identifier: MIT
#pragma once
// Test access to clsKorvid's private primitives.

#include "korvid/engine/clsKorvid.h"

#include <cstdint>
#include <string>
#include <vector>

// A friend of clsKorvid: each member forwards to the private member of the same name, so tests can
// drive the primitives one at a time without a Login first. PadZero and PrepareData are static
// there and need no engine.
class clsKorvidProbe {
public:
    // A copy of clsKorvid's private Radix, which tests cannot name; PadZero maps it value for
    // value.
    enum class Radix { Decimal, Hexadecimal };

    static std::string PadZero(std::int16_t number, std::int16_t width, Radix radix) {
        return clsKorvid::PadZero(
            number, width, radix == Radix::Hexadecimal ? clsKorvid::Radix::Hexadecimal : clsKorvid::Radix::Decimal);
    }
    static bool PrepareData(const std::string& file, std::vector<std::uint8_t>& image, std::int32_t& lowest,
                            std::int32_t& highest, std::string& strError) {
        return clsKorvid::PrepareData(file, image, lowest, highest, strError);
    }

    // Keeps a reference only: the engine must outlive the probe.
    explicit clsKorvidProbe(clsKorvid& engine) : m_engine(engine) {}

    bool PortOpen(std::int16_t port, std::int32_t baud, std::string& e) { return m_engine.PortOpen(port, baud, e); }
    bool SendString(const std::string& text, std::string& e) { return m_engine.SendString(text, e); }
    bool ReadString(std::string& text, std::string& e) { return m_engine.ReadString(text, e); }
    bool GetValue(std::int16_t& result, std::int32_t& value, std::string& e) {
        return m_engine.GetValue(result, value, e);
    }
    bool Connect(const std::string& password, std::string& e) { return m_engine.Connect(password, e); }
    bool GetDevice(std::string& device, std::string& e) { return m_engine.GetDevice(device, e); }
    bool SetBaud(std::int32_t clock, std::int32_t baud, std::string& e) { return m_engine.SetBaud(clock, baud, e); }
    bool WriteData(const std::vector<std::uint8_t>& image, std::int32_t lowest, std::int32_t highest, std::string& e,
                   ProgressIndicator* progress) {
        return m_engine.WriteData(image, lowest, highest, e, progress);
    }
    bool InitCRC() { return m_engine.InitCRC(); }
    // The message CalculateCRC would set is dropped; a test checks the returned flag and then
    // crc().
    bool CalculateCRC(std::uint8_t byte) {
        std::string unused;
        return m_engine.CalculateCRC(byte, unused);
    }
    // Reads m_lngCRC directly, so a test can call InitCRC, feed bytes through CalculateCRC and
    // compare the running value with its expected CRC.
    std::int32_t crc() const { return m_engine.m_lngCRC; }

private:
    clsKorvid& m_engine;
};
