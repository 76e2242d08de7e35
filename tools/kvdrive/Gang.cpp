// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Gang.h"

#include "base/Convert.h"
#include "tools/kvdrive/Ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace kvdrive {

namespace {

// Collects a job's lines in the child, to travel to the parent with its result.
class Collected : public JobOutput {
public:
    explicit Collected(std::vector<std::string>& lines) : m_lines(lines) {}
    void info(const std::string& text) override { m_lines.push_back("[I] " + text); }
    void error(const std::string& text) override { m_lines.push_back("[E] " + text); }
    void note(const std::string& text) override { m_lines.push_back("kvdrive: " + text); }

private:
    std::vector<std::string>& m_lines;
};

// Length-prefixed fields, so that any byte a device sends survives the pipe.
void putField(std::string& out, const std::string& field) { out += std::to_string(field.size()) + ":" + field; }

bool takeField(std::string_view& in, std::string& field) {
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
    std::size_t size = 0;
    for (char c : in.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<std::size_t>(c - '0');
    }
    if (in.size() < colon + 1 + size) return false;
    field = std::string(in.substr(colon + 1, size));
    in.remove_prefix(colon + 1 + size);
    return true;
}

std::string encode(const JobResult& job, const std::vector<std::string>& lines) {
    std::string out;
    putField(out, std::to_string(job.exitCode));
    putField(out, job.deviceType);
    putField(out, std::to_string(job.bytes));
    putField(out, kv::formatFixed(job.seconds, "0.000"));
    putField(out, job.message);
    for (const std::string& line : lines) putField(out, line);
    return out;
}

bool decode(std::string_view in, PortResult& result) {
    std::string code, bytes, seconds;
    if (!takeField(in, code) || !takeField(in, result.job.deviceType) || !takeField(in, bytes) ||
        !takeField(in, seconds) || !takeField(in, result.job.message))
        return false;
    result.job.exitCode = std::stoi(code);
    result.job.bytes = std::stoull(bytes);
    result.job.seconds = std::stod(seconds);
    for (std::string line; takeField(in, line);) result.lines.push_back(line);
    return true;
}

void writeAll(int fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string received;
    PortResult result;
};

}  // namespace

std::string jsonLine(const PortResult& result) {
    const JobResult& job = result.job;
    return "{\"port\":" + jsonText(result.device) + ",\"by_id\":" + jsonText(result.byId) +
           ",\"device_type\":" + jsonText(job.deviceType) + ",\"bytes\":" + std::to_string(job.bytes) +
           ",\"seconds\":" + kv::formatFixed(job.seconds, "0.000") + ",\"result\":\"" +
           (job.exitCode == kSucceeded ? "ok" : "failed") + "\",\"exit_code\":" + std::to_string(job.exitCode) +
           ",\"message\":" + jsonText(job.message) + "}";
}

std::string statusLine(const PortResult& result) {
    const JobResult& job = result.job;
    if (job.exitCode == kSucceeded)
        return result.device + ": ok, " + job.deviceType + ", " + std::to_string(job.bytes) + " bytes in " +
               kv::formatFixed(job.seconds, "0.0") + "s";
    return result.device + ": failed (" + std::to_string(job.exitCode) + "): " + job.message;
}

std::string summaryTable(const std::vector<PortResult>& results) {
    std::size_t width = 4;
    for (const PortResult& result : results) width = std::max(width, result.device.size());
    std::ostringstream out;
    out << std::left << std::setw(static_cast<int>(width)) << "port"
        << "  " << std::setw(10) << "device" << std::right << std::setw(8) << "bytes" << std::setw(9) << "seconds"
        << "  result\n";
    int good = 0;
    for (const PortResult& result : results) {
        const JobResult& job = result.job;
        good += job.exitCode == kSucceeded;
        out << std::left << std::setw(static_cast<int>(width)) << result.device << "  " << std::setw(10)
            << (job.deviceType.empty() ? "-" : job.deviceType) << std::right << std::setw(8) << job.bytes
            << std::setw(9) << kv::formatFixed(job.seconds, "0.0") << "  "
            << (job.exitCode == kSucceeded ? std::string("ok") : "failed (" + std::to_string(job.exitCode) + ")")
            << "\n";
    }
    out << good << " of " << results.size() << " succeeded\n";
    return out.str();
}

int runGang(const DriveOptions& options, std::ostream& out, std::ostream& err) {
    out.flush();
    err.flush();
    std::fflush(nullptr);
    std::vector<Child> children(options.devicePaths.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& child = children[i];
        child.result.device = options.devicePaths[i];
        child.result.byId = byIdNameOf(child.result.device);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            child.result.job = {kUnexpected, "", 0, 0, std::string("cannot start the job: ") + std::strerror(errno)};
            continue;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            std::vector<std::string> lines;
            Collected output(lines);
            JobResult job;
            try {
                job = runJob(options, child.result.device, output, nullptr);
            } catch (...) {
                job.exitCode = kUnexpected;
                job.message = "unexpected failure";
            }
            writeAll(ends[1], encode(job, lines));
            ::_exit(0);
        }
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            child.result.job = {kUnexpected, "", 0, 0, std::string("cannot start the job: ") + std::strerror(errno)};
            continue;
        }
        child.pid = pid;
        child.fd = ends[0];
    }

    // Each job reports when it ends, in the order they end.
    std::vector<PortResult> results(children.size());
    auto report = [&](std::size_t index) {
        const PortResult& result = children[index].result;
        results[index] = result;
        if (options.verbosity == Verbosity::Steps)
            for (const std::string& line : result.lines) err << result.device << ": " << line << "\n";
        if (options.report == Report::Json)
            out << jsonLine(result) << std::endl;
        else if (options.verbosity != Verbosity::Quiet || result.job.exitCode != kSucceeded)
            out << statusLine(result) << std::endl;
    };
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].pid < 0) report(i);
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].fd < 0) continue;
            watched.push_back({children[i].fd, POLLIN, 0});
            owners.push_back(i);
        }
        if (watched.empty()) break;
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t k = 0; k < watched.size(); ++k) {
            if (!watched[k].revents) continue;
            Child& child = children[owners[k]];
            char buffer[4096];
            const ssize_t count = ::read(child.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count > 0) {
                child.received.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            ::close(child.fd);
            child.fd = -1;
            int status = 0;
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
            if (!decode(child.received, child.result)) {
                child.result.job.exitCode = kUnexpected;
                child.result.job.message = WIFSIGNALED(status)
                                               ? "the job ended by signal " + std::to_string(WTERMSIG(status))
                                               : "the job ended without a result";
            }
            report(owners[k]);
        }
    }
    bool allGood = true;
    for (const PortResult& result : results) allGood = allGood && result.job.exitCode == kSucceeded;
    if (options.report == Report::Lines && options.verbosity != Verbosity::Quiet) out << summaryTable(results);
    out.flush();
    return allGood ? kSucceeded : kSomeFailed;
}

}  // namespace kvdrive
