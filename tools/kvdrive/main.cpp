// kvdrive: runs one programming job through the engine from the command line, printing each
// step's line as the program's message list shows it. See usageText().

#include "tools/kvdrive/DriveOptions.h"

#include "base/Clock.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "korvid/terminal/TerminalProgress.h"
#include "korvid/engine/clsKorvid.h"
#include "korvid/serial/modCOMM.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

void info(const std::string& text) { std::cout << "[I] " << text << std::endl; }

int failed(const std::string& strError) {
    std::cout << "[E] " << strError << std::endl;
    return 1;
}

std::string seconds(std::uint32_t startTick) {
    return kv::formatFixed(kv::ticksSince(startTick) / 1000.0, "0.0") + "s";
}

int runJob(const kvdrive::DriveOptions& options) {
    if (!options.devicePath.empty()) modCOMM::setPortMap({{options.port, options.devicePath}});
    const modCOMM::StopOnSignals stopOnSignals;
    clsKorvid engine;
    korvid::TerminalProgress progress(korvid::TerminalProgress::Output::WhenTerminal, {.showValue = true});
    std::string strError;
    std::string strDevice;

    info("Opening Port");
    if (!engine.Login(options.port, options.baud, options.clockHz, options.password, strDevice, strError)) {
        const int code = failed(strError);
        // Past the port, a login that fails nearly always has one of two causes.
        if (strError.rfind("Error opening port", 0) != 0 && modCOMM::stopSignal() == 0) {
            std::cerr << "kvdrive: hint: check the password (--password) and that the clock and baud rate "
                         "(--mhz, --baud) suit the device\n";
        }
        return code;
    }
    info("Detected device " + strDevice);

    const bool haveImages = !options.flashFile.empty() || !options.eepromFile.empty();
    if (haveImages && options.download == kvdrive::Download::Yes) {
        info("Downloading device program");
        const std::uint32_t start = kv::tickCount();
        const bool ok = engine.Flash(options.flashFile, options.eepromFile, strError, &progress);
        progress.finish();
        if (!ok) return failed(strError);
        info("Downloading device program took " + seconds(start));
    }
    if (options.verify == kvdrive::Verification::Yes) {
        info("Verifying device program");
        const std::uint32_t start = kv::tickCount();
        const bool ok = engine.Verify(options.flashFile, options.eepromFile, strError, &progress);
        progress.finish();
        if (!ok) return failed(strError);
        info("Verifying device program took " + seconds(start));
    }
    if (options.finish == kvdrive::Finish::Reset) {
        info("Resetting target device");
        if (!engine.Reset(strError)) return failed(strError);
    } else if (!engine.Logout(strError)) {
        return failed(strError);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    kvdrive::DriveOptions options;
    try {
        options = kvdrive::parseDriveOptions(arguments);
    } catch (const kv::Failure& failure) {
        std::cerr << "kvdrive: " << failure.description() << "\n\n" << kvdrive::usageText();
        return 2;
    }
    if (options.help) {
        std::cout << kvdrive::usageText();
        return 0;
    }
    if (options.trace == kvdrive::WireTrace::On) ::setenv("KORVID_TRACE", "1", 1);
    try {
        const int code = runJob(options);
        if (modCOMM::stopSignal() != 0) {
            std::cerr << "kvdrive: interrupted" << std::endl;
            return 1;
        }
        return code;
    } catch (...) {
        // An unexpected failure: what the program's error report would show, on one line.
        const kv::ErrorRecord record = kv::describe(std::current_exception());
        std::cout << "[E] Unexpected failure " << record.number << ": " << record.description
                  << " (source: " << record.source << ")" << std::endl;
        return 1;
    }
}
