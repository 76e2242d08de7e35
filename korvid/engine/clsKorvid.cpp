#include "korvid/engine/clsKorvid.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "korvid/engine/modFunctions.h"
#include "korvid/serial/modCOMM.h"

#include <cstdio>
#include <memory>

namespace {

constexpr std::int16_t kSlot = 1;
constexpr char kCarriageReturn = 0x0D;
constexpr std::uint8_t kEscape = 0xA5;
constexpr std::uint8_t kEndMark = 0xFF;
constexpr std::int32_t kConnectMs = 5000;
constexpr std::int32_t kImageTop = 0x10000;      // the image holds indices 0 to 10000 hex
constexpr std::int32_t kFirstUnsupported = 0x8000;  // addresses travel as 16-bit signed values

std::string lineSettings(std::int32_t baud) { return "baud=" + std::to_string(baud) + " parity=N data=8 stop=1"; }

// Up to `length` characters from `pos` (0-based); shorter or empty past the end, never throwing.
std::string_view mid(std::string_view text, std::size_t pos, std::size_t length) {
    if (pos >= text.size()) return {};
    return text.substr(pos, length);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A data byte of a HEX line: missing or damaged digits read as 00, a lone last digit as itself.
std::uint8_t dataByte(std::string_view pair) {
    if (pair.empty()) return 0;
    const int high = hexDigitValue(pair[0]);
    if (pair.size() == 1) return high < 0 ? 0 : static_cast<std::uint8_t>(high);
    const int low = hexDigitValue(pair[1]);
    if (high < 0 || low < 0) return 0;
    return static_cast<std::uint8_t>(high * 16 + low);
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole file, or false when it cannot be opened or read (a directory, no permission, ...).
bool readWholeFile(const std::string& name, std::string& content) {
    if (name.empty()) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
    if (!file) return false;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
    return std::ferror(file.get()) == 0;
}

}  // namespace

clsKorvid::clsKorvid() try {
    KV_PROC;
    KV_STMT; PortClose();
} KV_RETHROW("clsKorvid.Class_Initialize")

clsKorvid::~clsKorvid() {
    // The program parks a failure that is on its way up (SaveError/RestoreError) while clean-up
    // runs, because clean-up code there shares one error slot. Here a failure in flight is its own
    // exception object, untouched by a destructor that keeps its own failures inside it.
    try {
        PortClose();
    } catch (...) {
    }
}

// ---- Session primitives -------------------------------------------------------------------------

bool clsKorvid::PortOpen(std::int16_t port, std::int32_t baud, std::string& strError) try {
    KV_PROC;
    KV_STMT; PortClose();
    KV_STMT; if (modCOMM::CommOpen(kSlot, "COM" + std::to_string(port), lineSettings(baud)) != 0) {
        modCOMM::CommGetError(strError);
        strError = "Error opening port COM" + std::to_string(port) + " at " + std::to_string(baud) + " baud: " + strError;
        return false;
    }
    KV_STMT; modCOMM::CommSetLine(kSlot, modCOMM::LINE_RTS, true);
    KV_STMT; modCOMM::CommSetLine(kSlot, modCOMM::LINE_DTR, true);
    KV_STMT; modCOMM::CommFlush(kSlot);
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.PortOpen")

bool clsKorvid::PortClose() try {
    KV_PROC;
    KV_STMT; modCOMM::CommSetLine(kSlot, modCOMM::LINE_RTS, false);
    KV_STMT; modCOMM::CommSetLine(kSlot, modCOMM::LINE_DTR, false);
    KV_STMT; modCOMM::CommClose(kSlot);
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.PortClose")

bool clsKorvid::SendByte(std::uint8_t byte, std::string& strError) try {
    KV_PROC;
    KV_STMT; if (modCOMM::CommWrite(kSlot, std::string(1, static_cast<char>(byte))) != 1) {
        strError = "ERROR on SendByte!";
        return false;
    }
    KV_STMT; return CalculateCRC(byte, strError);
} KV_RETHROW("clsKorvid.SendByte")

bool clsKorvid::SendString(std::string text, std::string& strError) try {
    KV_PROC;
    KV_STMT; if (modCOMM::CommWrite(kSlot, text) != static_cast<std::int32_t>(text.size())) {
        strError = "ERROR on SendString!";
        return false;
    }
    KV_STMT; for (const char ch : text) CalculateCRC(static_cast<std::uint8_t>(ch), strError);
    KV_STMT; return SendByte(kCarriageReturn, strError);
} KV_RETHROW("clsKorvid.SendString")

bool clsKorvid::ReadString(std::string& text, std::string& strError) try {
    KV_PROC;
    KV_STMT; text.clear();
    KV_STMT; for (int attempt = 0; attempt < 4 && text.empty(); ++attempt) {
        if (modCOMM::CommRead(kSlot, text, 2048, false) < 0) {
            strError = "ERROR on ReadString!";
            return false;
        }
        if (text.empty()) modFunctions::WaitWithEvent(0, 0, 100, 10);
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.ReadString")

bool clsKorvid::GetValue(std::int16_t& result, std::int32_t& value, std::string& strError) try {
    KV_PROC;
    KV_STMT; result = -1;
    KV_STMT; value = 0;
    KV_STMT; std::string reply;
    KV_STMT; if (!ReadString(reply, strError)) return false;
    KV_STMT; if (reply.empty()) return true;
    // Reply values are unsigned: a four-digit CRC of 8000 hex or more must not turn negative.
    KV_STMT; const std::string_view digits = std::string_view(reply).substr(0, reply.size() - 1);
    KV_STMT; switch (reply.back()) {
    case 'a':
        result = digits.empty() ? 0 : 1;
        if (!digits.empty()) value = static_cast<std::int32_t>(kv::hexToUnsigned(digits));
        break;
    case 'f':
        result = digits.empty() ? -3 : -2;
        if (!digits.empty()) value = static_cast<std::int32_t>(kv::hexToUnsigned(digits));
        break;
    case 'c': result = 2; break;
    default: break;
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.GetValue")

bool clsKorvid::Connect(std::string password, std::string& strError) try {
    KV_PROC;
    KV_STMT; const std::uint32_t start = kv::tickCount();
    KV_STMT; std::string reply;
    KV_STMT; while (kv::ticksSince(start) < kConnectMs && reply != "a") {
        if (!SendString(password, strError)) return false;
        if (!ReadString(reply, strError)) return false;
    }
    KV_STMT; if (reply != "a") {
        strError = "Error connecting to the device, output was " + reply;
        return false;
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.Connect")

bool clsKorvid::GetDevice(std::string& device, std::string& strError) try {
    KV_PROC;
    KV_STMT; std::int16_t result = -1;
    KV_STMT; std::int32_t value = 0;
    KV_STMT; if (!SendString("RSI", strError)) return false;
    KV_STMT; if (!GetValue(result, value, strError)) return false;
    KV_STMT; switch (value) {
    case 0x1E9307: device = "ATMega8"; return true;
    case 0x1E9403: device = "ATMega16"; return true;
    case 0x1E9404: device = "ATMega162"; return true;
    case 0x1E9501: device = "ATMega323"; return true;
    default: break;
    }
    KV_STMT; device.clear();
    KV_STMT; strError = "Error reading the device type, output was " + std::to_string(value);
    KV_STMT; return false;
} KV_RETHROW("clsKorvid.GetDevice")

bool clsKorvid::SetBaud(std::int32_t clock, std::int32_t baud, std::string& strError) try {
    KV_PROC;
    KV_STMT; if (baud == 0) kv::raise(kv::ErrDivisionByZero);
    KV_STMT; const std::int16_t divisor = kv::toInt16(static_cast<double>(kv::toInt32(static_cast<double>(clock) / baud / 16.0 - 1.0)));
    KV_STMT; if (!SendString("SPE" + PadZero(divisor, 4, Radix::Hexadecimal), strError)) return false;
    KV_STMT; std::string reply;
    KV_STMT; if (!ReadString(reply, strError)) {
        strError = "Error setting baud rate";
        return false;
    }
    KV_STMT; const unsigned first = reply.empty() ? 255u : static_cast<unsigned char>(reply[0]);
    // Silence counts as consent: the device may have switched before its answer could get through.
    KV_STMT; if (first == 'a' || first == 255u) {
        modCOMM::CommSet(kSlot, lineSettings(baud));
        return true;
    }
    KV_STMT; strError = "Error setting baud rate, output was 0x" + kv::toHex(first);
    KV_STMT; return false;
} KV_RETHROW("clsKorvid.SetBaud")

std::string clsKorvid::PadZero(std::int16_t number, std::int16_t width, Radix radix) try {
    KV_PROC;
    KV_STMT; std::string text = radix == Radix::Hexadecimal ? kv::toHex(static_cast<std::uint16_t>(number)) : std::to_string(number);
    KV_STMT; if (static_cast<std::int32_t>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    KV_STMT; return text;
} KV_RETHROW("clsKorvid.PadZero")

// ---- Session CRC --------------------------------------------------------------------------------

bool clsKorvid::InitCRC() try {
    KV_PROC;
    KV_STMT; m_lngCRC = 0;
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.InitCRC")

bool clsKorvid::CalculateCRC(std::uint8_t byte, std::string& /*strError*/) try {
    KV_PROC;
    // Bit by bit, as the device computes it. The accumulator never leaves 0..FFFF, so a right
    // shift is the same as the halving toward zero.
    KV_STMT; m_lngCRC ^= byte;
    KV_STMT; for (int bit = 0; bit < 8; ++bit) m_lngCRC = (m_lngCRC >> 1) ^ ((m_lngCRC & 1) ? 0xA001 : 0);
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.CalculateCRC")

// ---- Public operations --------------------------------------------------------------------------

bool clsKorvid::Login(std::int16_t intComPort, std::int32_t lngBaud, std::int32_t lngMHz, std::string strPassword,
                      std::string& strDevice, std::string& strError) try {
    KV_PROC;
    KV_STMT; if (!PortOpen(intComPort, 9600, strError)) return false;
    KV_STMT; if (!Connect(strPassword, strError)) return false;
    KV_STMT; InitCRC();
    KV_STMT; if (!GetDevice(strDevice, strError)) return false;
    KV_STMT; if (!SetBaud(lngMHz, lngBaud, strError)) return false;
    KV_STMT; m_lngClock = lngMHz;
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.Login")

bool clsKorvid::Logout(std::string& strError) try {
    KV_PROC;
    KV_STMT; return SetBaud(m_lngClock, 9600, strError);
} KV_RETHROW("clsKorvid.Logout")

bool clsKorvid::Reset(std::string& strError) try {
    KV_PROC;
    KV_STMT; return SendString("RES", strError);
} KV_RETHROW("clsKorvid.Reset")

bool clsKorvid::Flash(std::string strFlash, std::string strEeprom, std::string& strError, ProgressIndicator* pbProgress) try {
    KV_PROC;
    KV_STMT; if (!strFlash.empty() && !InternalFlash(strFlash, Memory::Flash, Transfer::Program, strError, pbProgress)) return false;
    KV_STMT; if (!strEeprom.empty() && !InternalFlash(strEeprom, Memory::Eeprom, Transfer::Program, strError, pbProgress)) return false;
    KV_STMT; return CheckCRC(strError);
} KV_RETHROW("clsKorvid.Flash")

bool clsKorvid::Verify(std::string strFlash, std::string strEeprom, std::string& strError, ProgressIndicator* pbProgress) try {
    KV_PROC;
    KV_STMT; if (!strFlash.empty() && !InternalFlash(strFlash, Memory::Flash, Transfer::Compare, strError, pbProgress)) return false;
    KV_STMT; if (!strEeprom.empty() && !InternalFlash(strEeprom, Memory::Eeprom, Transfer::Compare, strError, pbProgress)) return false;
    KV_STMT; return CheckCRC(strError);
} KV_RETHROW("clsKorvid.Verify")

// ---- Download and verification ------------------------------------------------------------------

bool clsKorvid::InternalFlash(const std::string& file, Memory memory, Transfer transfer, std::string& strError,
                              ProgressIndicator* progress) try {
    KV_PROC;
    KV_STMT; std::vector<std::uint8_t> image;
    KV_STMT; std::int32_t lowest = 0;
    KV_STMT; std::int32_t highest = 0;
    KV_STMT; if (!PrepareData(file, image, lowest, highest, strError)) return false;
    KV_STMT; if (image.size() <= 1) return true;
    KV_STMT; if (!SendString(memory == Memory::Eeprom ? "DEM8" : "DM8", strError)) return false;
    KV_STMT; std::int16_t result = -1;
    KV_STMT; std::int32_t value = 0;
    KV_STMT; if (!GetValue(result, value, strError)) return false;
    KV_STMT; if (result != 0) {
        strError = "Error setting flash mode, output was " + std::to_string(result);
        return false;
    }
    KV_STMT; const std::string command = transfer == Transfer::Compare ? "VER" : "PRO";
    KV_STMT; if (!SendString(command + PadZero(kv::toInt16(static_cast<double>(lowest)), 4, Radix::Hexadecimal), strError)) return false;
    KV_STMT; return WriteData(image, lowest, highest, strError, progress);
} KV_RETHROW("clsKorvid.InternalFlash")

void clsKorvid::setProgress(ProgressIndicator* progress, std::string_view name, std::int32_t value) noexcept {
    if (!progress) return;
    try {
        progress->setProperty(name, value);
    } catch (...) {
        // A progress display that cannot take a value must not stop a transfer.
    }
}

bool clsKorvid::WriteData(const std::vector<std::uint8_t>& image, std::int32_t lowest, std::int32_t highest,
                          std::string& strError, ProgressIndicator* progress) try {
    KV_PROC;
    KV_STMT; setProgress(progress, "Min", lowest);
    KV_STMT; setProgress(progress, "Max", highest);
    KV_STMT; for (std::int32_t address = lowest; address <= highest; ++address) {
        const std::uint8_t byte = image.at(static_cast<std::size_t>(address));
        if (!SendByte(byte, strError)) return false;
        // A5 starts the end mark; as data it is followed by 00 so the device can tell them apart.
        if (byte == kEscape && !SendByte(0x00, strError)) return false;
        if (address != 0) setProgress(progress, "Value", address);
        if ((address & 0x1FF) == 0x1FF) {
            std::int16_t result = -1;
            std::int32_t value = 0;
            if (!GetValue(result, value, strError)) return false;
            if (result != 2) {
                strError = "Error at address " + kv::toHex(static_cast<std::uint32_t>(value));
                return false;
            }
        }
        if (address == highest) {
            if (!SendByte(kEscape, strError)) return false;
            if (!SendByte(kEndMark, strError)) return false;
            std::int16_t result = -1;
            std::int32_t value = 0;
            if (!GetValue(result, value, strError)) return false;
            if (result != 0) {
                strError = "Error finishing the operation, result was " + std::to_string(result);
                return false;
            }
        }
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.WriteData")

bool clsKorvid::CheckCRC(std::string& strError) try {
    KV_PROC;
    KV_STMT; modFunctions::WaitWithEvent(0, 0, 400, 50);
    KV_STMT; if (!SendString("CRC", strError)) return false;
    KV_STMT; const std::int32_t expected = m_lngCRC;
    KV_STMT; InitCRC();
    KV_STMT; modFunctions::WaitWithEvent(0, 0, 400, 50);
    KV_STMT; std::int16_t result = -1;
    KV_STMT; std::int32_t value = 0;
    KV_STMT; if (!GetValue(result, value, strError)) return false;
    KV_STMT; if (result != 1) {
        strError = "Error reading the device CRC";
        return false;
    }
    KV_STMT; if (value != expected) {
        strError = "Error comparing the CRCs, deviation detected";
        return false;
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.CheckCRC")

// ---- Program image preparation ------------------------------------------------------------------

bool clsKorvid::PrepareData(const std::string& file, std::vector<std::uint8_t>& image, std::int32_t& lowest,
                            std::int32_t& highest, std::string& strError) try {
    KV_PROC;
    KV_STMT; image.assign(kImageTop + 1, 0xFF);
    KV_STMT; lowest = kImageTop;
    KV_STMT; highest = 0;
    KV_STMT; std::string content;
    KV_STMT; if (!readWholeFile(file, content)) {
        strError = "Error opening the input file " + file;
        return false;
    }
    // Lines end in CR LF, LF or CR alike: files pass through editors and mail of every kind.
    KV_STMT; std::size_t begin = 0;
    KV_STMT; std::int32_t lineNumber = 0;
    KV_STMT; while (begin < content.size()) {
        std::size_t end = content.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = content.size();
        const std::string_view line = std::string_view(content).substr(begin, end - begin);
        begin = end + 1;
        if (end < content.size() && content[end] == '\r' && begin < content.size() && content[begin] == '\n') ++begin;
        ++lineNumber;

        if (line.empty() || line[0] != ':') continue;
        const std::int32_t count = static_cast<std::int32_t>(kv::hexToUnsigned(mid(line, 1, 2)));
        const std::int32_t address = static_cast<std::int32_t>(kv::hexToUnsigned(mid(line, 3, 4)));
        const std::int32_t type = static_cast<std::int32_t>(kv::hexToUnsigned(mid(line, 7, 2)));
        if (type != 0 || count == 0) continue;
        if (address >= kFirstUnsupported) {
            // Addresses travel to the device as 16-bit signed values; no supported part has
            // memory up there, so such a file is for another part or damaged.
            strError = "Error in the input file " + file + ", line " + std::to_string(lineNumber) + ": address " +
                       kv::toHex(static_cast<std::uint32_t>(address)) + " is above 7FFF";
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i) image[static_cast<std::size_t>(address + i)] = dataByte(mid(line, 9 + 2 * static_cast<std::size_t>(i), 2));
        if (address < lowest) lowest = address;
        if (address + count - 1 > highest) highest = address + count - 1;
    }
    KV_STMT; if (lowest == kImageTop) {
        lowest = 0;
        highest = 0;
        image.resize(1);
    }
    KV_STMT; return true;
} KV_RETHROW("clsKorvid.PrepareData")
