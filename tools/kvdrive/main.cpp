// SPDX-License-Identifier: MIT
// kvdrive: runs programming jobs through the engine from the command line, printing each step's
// line as the program's message list shows it. See usageText().

#include "tools/kvdrive/DriveOptions.h"
#include "tools/kvdrive/Gang.h"
#include "tools/kvdrive/Job.h"
#include "tools/kvdrive/Ports.h"
#include "tools/kvdrive/Settings.h"
#include "tools/kvdrive/RecordsCommand.h"
#include "tools/kvdrive/Watch.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/terminal/TerminalProgress.h"
#include "korvid/engine/clsKorvid.h"
#include "korvid/serial/modCOMM.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A single job's lines as the user reads them, filtered by the verbosity.
class Terminal : public kvdrive::JobOutput {
public:
    explicit Terminal(kvdrive::Verbosity verbosity) : m_verbosity(verbosity) {}
    // Device bytes and file names are in these lines: nothing reaches the terminal raw.
    void info(const std::string& text) override {
        if (m_verbosity != kvdrive::Verbosity::Quiet) std::cout << "[I] " << kv::printable(text) << std::endl;
    }
    void error(const std::string& text) override { std::cout << "[E] " << kv::printable(text) << std::endl; }
    void note(const std::string& text) override { std::cerr << "kvdrive: " << kv::printable(text) << std::endl; }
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
    void note(const std::string& text) override { std::cerr << "kvdrive: " << kv::printable(text) << std::endl; }
    void step(const std::string&) override {}
};

// A dry run's lines gathered for one JSON object.
class Gathered : public kvdrive::JobOutput {
public:
    void info(const std::string& text) override { lines.push_back(text); }
    void error(const std::string& text) override {
        lines.push_back(text);
        message = text;
    }
    void note(const std::string& text) override { std::cerr << "kvdrive: " << kv::printable(text) << std::endl; }
    std::vector<std::string> lines;
    std::string message;
};

int runOne(const kvdrive::DriveOptions& options, const std::string& label = {}) {
    const std::string device = options.devicePaths.empty() ? std::string() : options.devicePaths.front();
    Terminal terminal(options.verbosity);
    if (options.dryRun && options.report == kvdrive::Report::Json) {
        Gathered gathered;
        const int code = kvdrive::dryRun(options, device, gathered);
        std::string lines;
        for (const std::string& line : gathered.lines) lines += (lines.empty() ? "" : ",") + kvdrive::jsonText(line);
        std::cout << "{\"port\":" << kvdrive::jsonText(kvdrive::portOf(options, device).path)
                  << ",\"label\":" << kvdrive::jsonText(label) << ",\"dry_run\":true,\"result\":\""
                  << (code == kvdrive::kSucceeded ? "ok" : "failed") << "\",\"exit_code\":" << code
                  << ",\"message\":" << kvdrive::jsonText(gathered.message) << ",\"lines\":[" << lines << "]}"
                  << std::endl;
        return code;
    }
    if (options.dryRun) return kvdrive::dryRun(options, device, terminal);
    if (options.report == kvdrive::Report::Json) {
        Silent silent;
        kvdrive::PortResult result;
        result.device = kvdrive::portOf(options, device).path;
        result.label = label;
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
    // A reader that went away (`kvdrive … | head -n1`, a dead logger) must not kill a job in the
    // middle of a transfer: its lines are lost, the job ends and closes its port as ever.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "records")
        return kvdrive::recordsCommand(std::span(arguments).subspan(1), std::cout, std::cerr);
    // Located once: the port map and the presets come from the same files as korvid's.
    const kvdrive::StationSettings station = kvdrive::loadSettings(settings::programFolder());
    for (const std::string& problem : station.problems) std::cerr << "kvdrive: " << kv::printable(problem) << std::endl;
    kvdrive::DriveOptions options;
    try {
        const char* variable = std::getenv("KORVID_PASSWORD");
        options = kvdrive::parseDriveOptions(arguments, variable ? std::optional<std::string>(variable) : std::nullopt,
                                             kvdrive::presetReader(station.location));
    } catch (const kv::Failure& failure) {
        std::cerr << "kvdrive: " << kv::printable(failure.description()) << std::endl;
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
    if (options.listPresets) {
        std::cout << kvdrive::formatPresets(kvdrive::listPresets(station.location));
        return kvdrive::kSucceeded;
    }
    if (options.trace == kvdrive::WireTrace::On) ::setenv("KORVID_TRACE", "1", 1);
    try {
        if (options.watch)
            return kvdrive::runWatch(options, std::cout, std::cerr,
                                     ::isatty(STDOUT_FILENO) ? kvdrive::Display::Terminal : kvdrive::Display::Log);
        if (options.devicePaths.size() > 1 && !options.dryRun)
            return kvdrive::runGang(options, std::cout, std::cerr,
                                    ::isatty(STDOUT_FILENO) ? kvdrive::Display::Terminal : kvdrive::Display::Log);
        if (options.devicePaths.size() > 1) {
            int code = kvdrive::kSucceeded;
            for (std::size_t i = 0; i < options.devicePaths.size(); ++i) {
                kvdrive::DriveOptions one = options;
                one.devicePaths = {options.devicePaths[i]};
                const int result = runOne(one, options.deviceLabels[i]);
                if (result != kvdrive::kSucceeded) code = result;
            }
            return code;
        }
        const int code = runOne(options, options.deviceLabels.empty() ? std::string() : options.deviceLabels.front());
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
