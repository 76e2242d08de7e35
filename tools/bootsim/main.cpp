// SPDX-License-Identifier: MIT
// bootsim: a simulated bootloader device on a pseudo-terminal. See --help.

#include "tools/bootsim/Device.h"
#include "tools/bootsim/MemoryFile.h"
#include "tools/bootsim/Options.h"
#include "tools/bootsim/PtyServer.h"

#include "base/Failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Read by the signal handlers. It is set only while serve runs, so a signal outside that window
// does nothing.
bootsim::PtyServer* g_server = nullptr;

// Handles SIGINT and SIGTERM: it asks serve to return instead of ending the process, so the
// memories are still written.
extern "C" void onStopSignal(int) {
    if (g_server) g_server->requestStop();
}

// Handles SIGUSR1, which presses the simulated chip's reset.
extern "C" void onResetSignal(int) {
    if (g_server) g_server->requestReset();
}

// The symbolic link of --link, removed again when the program ends (if it is still ours).
class Link {
public:
    // An existing symbolic link at the path is replaced, and any other file there fails with
    // ErrFileAccess. m_target is set only once the link exists.
    Link(const std::string& path, const std::string& target) : m_path(path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode))
                kv::raise(kv::ErrFileAccess, "--link: " + path + " exists and is not a symbolic link");
            ::unlink(path.c_str());
        }
        if (::symlink(target.c_str(), path.c_str()) != 0)
            kv::raise(kv::ErrFileAccess, "--link: cannot create " + path + ": " + std::strerror(errno));
        m_target = target;
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // The link is removed only while it still points at this program's target, so a link that
    // something else has replaced in the meantime is left alone. readlink does not add a
    // terminating zero, so the returned length bounds the comparison.
    ~Link() {
        char buffer[256];
        const ssize_t length = ::readlink(m_path.c_str(), buffer, sizeof buffer);
        if (length > 0 && std::string(buffer, static_cast<std::size_t>(length)) == m_target) ::unlink(m_path.c_str());
    }

private:
    std::string m_path;
    std::string m_target;
};

// Saves flash and EEPROM to their output paths and skips an empty path. A failure is reported per
// file and does not stop the other file from being written.
void writeMemories(const bootsim::Options& options, bootsim::Device& device) {
    const std::pair<const std::string*, bootsim::Memory> outputs[] = {{&options.flashOut, bootsim::Memory::Flash},
                                                                      {&options.eepromOut, bootsim::Memory::Eeprom}};
    for (const auto& [path, memory] : outputs) {
        if (path->empty()) continue;
        try {
            bootsim::saveMemory(*path, device.memory(memory));
        } catch (const kv::Failure& failure) {
            std::cerr << "bootsim: " << failure.description() << std::endl;
        }
    }
}

// Code 2 stands for bad options or files, code 1 for failing to open or serve the line.
enum ExitCode { kSuccess = 0, kFailed = 1, kBadInput = 2 };

int fail(int code, const std::string& message) {
    std::cerr << "bootsim: " << message << std::endl;
    return code;
}

// Steps run in order: device and input files, then the server, logging, the link, the signal
// handlers, the PTY line, serving, and a final save.
int run(const bootsim::Options& options) {
    // Everything the user gave is checked before the line exists, so that a mistake ends the
    // program at once instead of after a session whose result could not be kept.
    std::optional<bootsim::Device> device;
    try {
        device.emplace(options.device);
        if (!options.flashIn.empty()) bootsim::loadMemory(options.flashIn, device->memory(bootsim::Memory::Flash));
        if (!options.eepromIn.empty()) bootsim::loadMemory(options.eepromIn, device->memory(bootsim::Memory::Eeprom));
        // Output paths are checked up front, so an unwritable path ends the program before any
        // session.
        for (const std::string* out : {&options.flashOut, &options.eepromOut})
            if (!out->empty()) bootsim::checkSavable(*out);
    } catch (const kv::Failure& failure) {
        return fail(kBadInput, failure.description());
    }

    const auto start = std::chrono::steady_clock::now();
    // Each logged line carries the seconds since start with millisecond precision, right-aligned
    // to nine characters.
    auto log = [start](const std::string& line) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "bootsim %9.3f %s\n", seconds, line.c_str());
    };
    std::optional<bootsim::PtyServer> server;
    try {
        server.emplace(*device, options.server);
    } catch (const kv::Failure& failure) {
        return fail(kFailed, failure.description());
    }
    if (options.verbosity == bootsim::Verbosity::Commands) {
        device->setLog(log);
        server->setLog(log);
    }
    // Memories are saved at the end of every session, not only at exit. options and device outlive
    // the server that holds this reference.
    server->setSessionEndHandler([&](bootsim::SessionEnd) { writeMemories(options, *device); });

    std::optional<Link> link;
    try {
        // The link can only be made after the server exists, because its target is the slave path.
        if (!options.link.empty()) link.emplace(options.link, server->slavePath());
    } catch (const kv::Failure& failure) {
        return fail(kBadInput, failure.description());
    }

    // Set before the handlers are installed, so a signal that arrives at once already finds the
    // server.
    g_server = &*server;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction reset {};
    reset.sa_handler = onResetSignal;
    ::sigaction(SIGUSR1, &reset, nullptr);
    // With SIGPIPE ignored, writing to a closed line returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // A caller reads this first line to learn where to connect.
    std::cout << "PTY " << server->slavePath() << std::endl;
    if (options.verbosity == bootsim::Verbosity::Commands)
        log(std::string(device->model().name) +
            (device->inApplication() ? " running its application" : " waiting for a password at 9600 baud"));

    // Stopped is the default, so a serve that throws does not log "gone".
    bootsim::ServeEnd end = bootsim::ServeEnd::Stopped;
    int code = kSuccess;
    try {
        end = server->serve();
    } catch (const kv::Failure& failure) {
        code = fail(kFailed, failure.description());
    }
    // From here on the handlers do nothing, even if a signal arrives during the final save.
    g_server = nullptr;
    // Runs even when serve threw, so whatever was programmed is kept.
    writeMemories(options, *device);
    if (end == bootsim::ServeEnd::Vanished && options.verbosity == bootsim::Verbosity::Commands) log("gone");
    return code;
}

int runCommandLine(int argc, char** argv) {
    // argv[0] is the program name and is not an option.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    bootsim::Options options;
    try {
        options = bootsim::parseOptions(arguments);
    } catch (const kv::Failure& failure) {
        return fail(kBadInput, failure.description());
    }
    if (options.help) {
        std::cout << bootsim::helpText();
        return kSuccess;
    }
    return run(options);
}

}  // namespace

int main(int argc, char** argv) {
    // The last resort: whatever slipped through ends the program with a message, not an abort.
    try {
        return runCommandLine(argc, argv);
    } catch (const kv::Failure& failure) {
        // Code 2 is returned for anything caught here, whatever its cause.
        return fail(kBadInput, failure.description());
    } catch (const std::exception& exception) {
        return fail(kBadInput, std::string("unexpected failure: ") + exception.what());
    } catch (...) {
        return fail(kBadInput, "unexpected failure");
    }
}
