// SPDX-License-Identifier: MIT
// kvdrive: runs programming jobs through the engine from the command line, printing each step's
// line as the program's message list shows it. See usageText().

#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Gang.h"
#include "tools/kvdrive/Job.h"
#include "tools/kvdrive/Ports.h"
#include "tools/kvdrive/RecordsCommand.h"

#include "base/Failure.h"
#include "korvid/terminal/TerminalProgress.h"
#include "korvid/engine/clsKorvid.h"
#include "korvid/serial/modCOMM.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A single job's lines as the user reads them, filtered by the verbosity.
class Terminal : public kvdrive::JobOutput {
public:
    explicit Terminal(kvdrive::Verbosity verbosity) : m_verbosity(verbosity) {}
    void info(const std::string& text) override {
        if (m_verbosity != kvdrive::Verbosity::Quiet) std::cout << "[I] " << text << std::endl;
    }
    void error(const std::string& text) override { std::cout << "[E] " << text << std::endl; }
    void note(const std::string& text) override { std::cerr << "kvdrive: " << text << std::endl; }
    void step(const std::string& text) override {
        if (m_verbosity == kvdrive::Verbosity::Steps) note("step: " + text);
    }

private:
    kvdrive::Verbosity m_verbosity;
};

// With --json, a single job's step lines stay off standard output, where the object goes.
class Silent : public kvdrive::JobOutput {
public:
    void info(const std::string&) override {}
    void error(const std::string&) override {}
    void note(const std::string& text) override { std::cerr << "kvdrive: " << text << std::endl; }
    void step(const std::string&) override {}
};

int runOne(const kvdrive::DriveOptions& options) {
    const std::string device = options.devicePaths.empty() ? std::string() : options.devicePaths.front();
    Terminal terminal(options.verbosity);
    if (options.dryRun) return kvdrive::dryRun(options, device, terminal);
    if (options.report == kvdrive::Report::Json) {
        Silent silent;
        kvdrive::PortResult result;
        result.device = kvdrive::portOf(options, device).path;
        result.byId = kvdrive::byIdNameOf(result.device);
        result.job = kvdrive::runJob(options, device, silent, nullptr);
        std::cout << kvdrive::jsonLine(result) << std::endl;
        return result.job.exitCode;
    }
    korvid::TerminalProgress progress(options.verbosity == kvdrive::Verbosity::Quiet
                                          ? korvid::TerminalProgress::Output::Off
                                          : korvid::TerminalProgress::Output::WhenTerminal,
                                      {.showValue = true});
    const kvdrive::JobResult result = kvdrive::runJob(options, device, terminal, &progress);
    progress.finish();
    return result.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "records")
        return kvdrive::recordsCommand(std::span(arguments).subspan(1), std::cout, std::cerr);
    kvdrive::DriveOptions options;
    try {
        const char* variable = std::getenv("KORVID_PASSWORD");
        options = kvdrive::parseDriveOptions(arguments, variable ? std::optional<std::string>(variable) : std::nullopt);
    } catch (const kv::Failure& failure) {
        std::cerr << "kvdrive: " << failure.description() << std::endl;
        return kvdrive::kBadCommandLine;
    }
    if (options.help) {
        std::cout << kvdrive::usageText();
        return kvdrive::kSucceeded;
    }
    if (options.listPorts) {
        std::cout << kvdrive::formatPorts(kvdrive::systemPorts());
        return kvdrive::kSucceeded;
    }
    if (options.trace == kvdrive::WireTrace::On) ::setenv("KORVID_TRACE", "1", 1);
    try {
        if (options.devicePaths.size() > 1 && !options.dryRun) return kvdrive::runGang(options, std::cout, std::cerr);
        if (options.devicePaths.size() > 1) {
            int code = kvdrive::kSucceeded;
            for (const std::string& device : options.devicePaths) {
                kvdrive::DriveOptions one = options;
                one.devicePaths = {device};
                const int result = runOne(one);
                if (result != kvdrive::kSucceeded) code = result;
            }
            return code;
        }
        const int code = runOne(options);
        if (modCOMM::stopSignal() != 0) {
            std::cerr << "kvdrive: interrupted" << std::endl;
            return kvdrive::kUnexpected;
        }
        return code;
    } catch (...) {
        // An unexpected failure: what the program's error report would show, on one line.
        const kv::ErrorRecord record = kv::describe(std::current_exception());
        std::cout << "[E] Unexpected failure " << record.number << ": " << record.description
                  << " (source: " << record.source << ")" << std::endl;
        return kvdrive::kUnexpected;
    }
}
