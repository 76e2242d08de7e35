// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Gang.h"

#include "base/Convert.h"
#include "tools/kvdrive/Ports.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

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

// A whole field of decimal digits, nothing else.
template <typename Number>
bool parseDigits(const std::string& text, Number& value) {
    const char* const end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

bool parseSeconds(const std::string& text, double& value) {
    const char* const end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return error == std::errc() && stop == end && std::isfinite(value);
}

std::optional<JobRecord> parseRecord(std::string_view in) {
    std::string code, bytes, seconds, count;
    JobRecord record;
    if (!takeField(in, code) || !takeField(in, record.job.deviceType) || !takeField(in, bytes) ||
        !takeField(in, seconds) || !takeField(in, record.job.message) || !takeField(in, count))
        return std::nullopt;
    unsigned exitCode = 0;
    std::size_t lines = 0;
    if (!parseDigits(code, exitCode) || exitCode > 255 || !parseDigits(bytes, record.job.bytes) ||
        !parseSeconds(seconds, record.job.seconds) || !parseDigits(count, lines))
        return std::nullopt;
    record.job.exitCode = static_cast<int>(exitCode);
    // The count comes first so that a record cut between two lines is no shorter valid record.
    for (std::string line; record.lines.size() < lines; record.lines.push_back(line))
        if (!takeField(in, line)) return std::nullopt;
    if (!in.empty()) return std::nullopt;
    return record;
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

// A record longer than this is no job's; the rest is read and dropped, so the child can end.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// Long enough for a job told to stop to reach its next read or write and close its port.
constexpr std::chrono::seconds kStopGrace(5);

struct Child {
    kv::ChildProcess process;
    std::string received;
    bool oversized = false;
    PortResult result;
};

}  // namespace

std::string encodeRecord(const JobRecord& record) {
    const JobResult& job = record.job;
    std::string out;
    putField(out, std::to_string(job.exitCode));
    putField(out, job.deviceType);
    putField(out, std::to_string(job.bytes));
    putField(out, kv::formatFixed(job.seconds, "0.000", '.'));
    putField(out, job.message);
    putField(out, std::to_string(record.lines.size()));
    for (const std::string& line : record.lines) putField(out, line);
    return out;
}

JobRecord decodeRecord(std::string_view bytes, const kv::ExitStatus& status) {
    if (std::optional<JobRecord> record = parseRecord(bytes)) return *std::move(record);
    JobRecord failed;
    failed.job.exitCode = kUnexpected;
    failed.job.message = status.end == kv::ExitStatus::End::Signaled
                             ? "the job ended by signal " + std::to_string(status.value)
                             : "the job ended without a result";
    return failed;
}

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
    kv::ChildSetup setup;
    setup.reportPipes = 1;
    setup.stopGrace = kStopGrace;
    std::vector<Child> children(options.devicePaths.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& child = children[i];
        child.result.device = options.devicePaths[i];
        child.result.byId = byIdNameOf(child.result.device);
        try {
            child.process = kv::forkChild(setup, [&](std::span<kv::UniqueFd> report) {
                std::vector<std::string> lines;
                Collected output(lines);
                JobResult job;
                try {
                    job = runJob(options, child.result.device, output, nullptr);
                } catch (...) {
                    job.exitCode = kUnexpected;
                    job.message = "unexpected failure";
                }
                writeAll(report[0].get(), encodeRecord({job, lines}));
                return 0;
            });
        } catch (const kv::SpawnError& failure) {
            child.result.job = {kUnexpected, "", 0, 0,
                                std::string("cannot start the job: ") + std::strerror(failure.error())};
        }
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
    auto reading = [](Child& child) { return child.process.pid() > 0 && child.process.report(0).valid(); };
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].process.pid() < 0) report(i);
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (!reading(children[i])) continue;
            watched.push_back({children[i].process.report(0).get(), POLLIN, 0});
            owners.push_back(i);
        }
        if (watched.empty()) break;
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (std::size_t k = 0; k < watched.size(); ++k) {
            if (!watched[k].revents) continue;
            Child& child = children[owners[k]];
            kv::UniqueFd& pipe = child.process.report(0);
            char buffer[4096];
            const ssize_t count = ::read(pipe.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count > 0) {
                child.oversized =
                    child.oversized || child.received.size() + static_cast<std::size_t>(count) > kMaxRecordBytes;
                if (!child.oversized) child.received.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            pipe.reset();
            JobRecord record =
                decodeRecord(child.oversized ? std::string_view() : child.received, child.process.wait());
            child.result.job = std::move(record.job);
            child.result.lines = std::move(record.lines);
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
