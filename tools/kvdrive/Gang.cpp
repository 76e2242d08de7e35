// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Gang.h"

#include "base/Convert.h"
#include "base/Text.h"
#include "korvid/serial/modCOMM.h"
#include "tools/kvdrive/Ports.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

namespace kvdrive {

namespace {

// Length-prefixed fields, so that any byte a device sends survives the pipe.
void putField(std::string& out, const std::string& field) { out += std::to_string(field.size()) + ":" + field; }

// Declared ahead because sendFrame uses it before its definition further down.
void writeAll(int fd, const std::string& data);

// What a child sends while its job runs: one length-prefixed frame each, its first byte saying
// what it is. The record comes last, when the job has ended.
enum Frame : char { kStep = 'S', kPercent = 'P', kStepTime = 'V', kRecord = 'R' };

// One frame is one field whose first byte is the kind, e.g. progress 42 travels as "3:P42".
void sendFrame(int fd, Frame kind, const std::string& payload) {
    std::string frame;
    putField(frame, std::string(1, static_cast<char>(kind)) + payload);
    writeAll(fd, frame);
}

// A job's lines, collected in the child to travel with its result; its steps, progress and step
// times sent to the parent as they happen.
class Streamed : public JobOutput {
public:
    // Keeps a reference to the caller's vector, which has to outlive this object; info, error and
    // note lines reach the parent only with the record.
    Streamed(int fd, std::vector<std::string>& lines) : m_fd(fd), m_lines(lines) {}
    void info(const std::string& text) override { m_lines.push_back("[I] " + text); }
    void error(const std::string& text) override { m_lines.push_back("[E] " + text); }
    void note(const std::string& text) override { m_lines.push_back("kvdrive: " + text); }
    // Step times, step names and percentages go to the parent at once, each as a frame of its own.
    void step(const std::string& text) override { sendFrame(m_fd, kStepTime, text); }
    void stepStarted(const std::string& step) override { sendFrame(m_fd, kStep, step); }
    void progress(int percent) override { sendFrame(m_fd, kPercent, std::to_string(percent)); }

private:
    int m_fd;
    std::vector<std::string>& m_lines;
};

// Reads one "SIZE:BYTES" field and moves in past it; on a false return neither in nor field has
// changed, so a caller can wait for more bytes.
bool takeField(std::string_view& in, std::string& field) {
    const std::size_t colon = in.find(':');
    // At most nine digits, so the size stays below 10^9 and the sum below cannot overflow; a
    // missing colon or one at the start is refused.
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
    std::size_t size = 0;
    for (char c : in.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<std::size_t>(c - '0');
    }
    // Too few bytes yet: the field is incomplete rather than malformed.
    if (in.size() < colon + 1 + size) return false;
    field = std::string(in.substr(colon + 1, size));
    in.remove_prefix(colon + 1 + size);
    return true;
}

// A whole field of decimal digits, nothing else.
template <typename Number>
bool parseDigits(const std::string& text, Number& value) {
    const char* const end = text.data() + text.size();
    // A leading digit is required, which refuses a minus sign that from_chars would accept for a
    // signed type.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text has to be consumed, so "12x" is refused.
    return error == std::errc() && stop == end;
}

bool parseSeconds(const std::string& text, double& value) {
    const char* const end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    // Fixed notation only, matching encodeRecord's "0.000" format; the check after the parse also
    // refuses a value that is not finite.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return error == std::errc() && stop == end && std::isfinite(value);
}

std::optional<JobRecord> parseRecord(std::string_view in) {
    std::string code, bytes, seconds, count;
    JobRecord record;
    // The fields come in encodeRecord's order; any missing one makes the record invalid.
    if (!takeField(in, code) || !takeField(in, record.job.deviceType) || !takeField(in, bytes) ||
        !takeField(in, seconds) || !takeField(in, record.job.message) || !takeField(in, record.job.reason) ||
        !takeField(in, count))
        return std::nullopt;
    unsigned exitCode = 0;
    std::size_t lines = 0;
    // An exit code above 255 cannot come from a process, so it is refused.
    if (!parseDigits(code, exitCode) || exitCode > 255 || !parseDigits(bytes, record.job.bytes) ||
        !parseSeconds(seconds, record.job.seconds) || !parseDigits(count, lines))
        return std::nullopt;
    record.job.exitCode = static_cast<int>(exitCode);
    // The count comes first so that a record cut between two lines is no shorter valid record.
    for (std::string line; record.lines.size() < lines; record.lines.push_back(line))
        if (!takeField(in, line)) return std::nullopt;
    // Bytes left after the last line mean the frame is not a record.
    if (!in.empty()) return std::nullopt;
    return record;
}

// Writes in a loop because a pipe may take fewer bytes than asked; EINTR retries, while an error
// or a zero write ends it silently and leaves the parent with an incomplete frame.
void writeAll(int fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// A child's frames past this size are no job's; the rest is read and dropped, so the child can end.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// Long enough for a job told to stop to reach its next read or write and close its port.
constexpr std::chrono::seconds kStopGrace(5);

// Boards programmed at once; the others wait for a free place. Each running job holds a pipe in
// this process and a port and a process of its own, and a long device list must not exhaust them.
constexpr std::size_t kMostAtOnce = 64;

// "slot 3 (/dev/ttyUSB2)", or the path alone without a label; safe for a terminal.
std::string boardName(const PortResult& result) {
    // Both parts go through printable, since device paths and labels come from a folder or a list
    // file.
    const std::string path = kv::printable(result.device);
    return result.label.empty() ? path : kv::printable(result.label) + " (" + path + ")";
}

}  // namespace

// A gang's own parts: named, since Gang's state holds them.
namespace gangparts {

struct Child {
    kv::ChildProcess process;
    std::string received;  // frames not yet taken
    // The payload of the R frame, set once the job's result has arrived.
    std::optional<std::string> record;
    // Set once the bytes passed kMaxRecordBytes; from then on further bytes are read and dropped.
    bool oversized = false;
    // started and ended give the states queued, running and done; a job that could not be spawned
    // has both set at once.
    bool started = false;
    bool ended = false;
    std::string step;
    // -1 means no percentage for the current step.
    int percent = -1;
    // Filled in by add, then by the decoded record.
    PortResult result;
};

// The boards' lines drawn in place on a terminal: one per board, rewritten as steps and
// percentages change, each becoming its status line when its job ends.
class LiveBlock {
public:
    LiveBlock(std::ostream& out, Layout layout) : m_out(out), m_layout(layout) {}
    // Throttled to one redraw per 100 ms unless force is set; it moves the cursor up over the
    // lines drawn last time and rewrites each one, clearing it to its end.
    void draw(const std::vector<Child>& children, bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        if (m_lines > 0) m_out << "\x1b[" << m_lines << "A";
        m_lines = 0;
        for (const Child& child : children) {
            // A rolling block draws only running and waiting boards; an ended board's line was
            // already settled above it.
            if (m_layout == Layout::Rolling && child.ended) continue;
            m_out << "\r\x1b[K" << lineOf(child) << "\n";
            ++m_lines;
        }
        // A block that shrank leaves no stale line below it.
        if (m_layout == Layout::Rolling) m_out << "\x1b[J";
        m_out.flush();
    }
    // A rolling block's board whose job has ended: its status line goes above the block, for good.
    void settle(const Child& child) {
        // Moves up to the block's top, clears everything below and writes the status line there;
        // with m_lines at 0 the next draw starts under it.
        if (m_lines > 0) m_out << "\x1b[" << m_lines << "A";
        m_out << "\r\x1b[J" << lineOf(child) << "\n";
        m_lines = 0;
    }

private:
    static std::string lineOf(const Child& child) {
        // Four states: the status line once ended, "waiting" before the start, then the device
        // type if known, the step or "starting", and a percentage when one was sent.
        if (child.ended) return statusLine(child.result);
        std::string line = boardName(child.result) + ": ";
        if (!child.started) return line + "waiting";
        if (!child.result.job.deviceType.empty()) line += child.result.job.deviceType + ", ";
        line += child.step.empty() ? "starting" : child.step;
        if (child.percent >= 0) line += " " + std::to_string(child.percent) + " %";
        return line;
    }

    std::ostream& m_out;
    Layout m_layout;
    std::size_t m_lines = 0;  // drawn last time, to be drawn over
    std::chrono::steady_clock::time_point m_last{};
};

}  // namespace gangparts

using gangparts::Child;
using gangparts::LiveBlock;

// Fields come in the order parseRecord reads them; seconds get three decimals with '.' so that
// parseSeconds reads them back.
std::string encodeRecord(const JobRecord& record) {
    const JobResult& job = record.job;
    std::string out;
    putField(out, std::to_string(job.exitCode));
    putField(out, job.deviceType);
    putField(out, std::to_string(job.bytes));
    putField(out, kv::formatFixed(job.seconds, "0.000", '.'));
    putField(out, job.message);
    putField(out, job.reason);
    putField(out, std::to_string(record.lines.size()));
    for (const std::string& line : record.lines) putField(out, line);
    return out;
}

// A frame that parseRecord refuses, or no frame, becomes an unexpected failure whose message tells
// whether a signal ended the child.
JobRecord decodeRecord(std::string_view bytes, const kv::ExitStatus& status) {
    if (std::optional<JobRecord> record = parseRecord(bytes)) return *std::move(record);
    JobRecord failed;
    failed.job.exitCode = kUnexpected;
    failed.job.message = status.end == kv::ExitStatus::End::Signaled
                             ? "the job ended by signal " + std::to_string(status.value)
                             : "the job ended without a result";
    return failed;
}

// A JSON string: UTF-8 text as it is, control bytes as \u escapes, and a byte that is no UTF-8
// (a device may send anything) as the text \xNN, as the terminal shows it.
std::string jsonText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        // A length of 0 marks a byte that starts no valid UTF-8 sequence.
        const std::size_t length = kv::utf8SequenceLength(text);
        char escaped[8];
        // Quote and backslash are checked first, then control bytes, so these single bytes never
        // reach the UTF-8 branch.
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (length == 0) {
            // The format's four backslashes print two, so byte 0xFF becomes \\xFF in the JSON and
            // the text \xFF once decoded.
            std::snprintf(escaped, sizeof escaped, "\\\\x%02X", byte);
            out += escaped;
        } else {
            // A whole multi-byte sequence is copied and skipped at once, hence the continue past
            // the single-byte step.
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        text.remove_prefix(1);
    }
    return out + "\"";
}

// One object per line; every text goes through jsonText, and result is "ok" only for kSucceeded,
// with the exit code beside it.
std::string jsonLine(const PortResult& result) {
    const JobResult& job = result.job;
    return "{\"port\":" + jsonText(result.device) + ",\"label\":" + jsonText(result.label) +
           ",\"by_id\":" + jsonText(result.byId) + ",\"device_type\":" + jsonText(job.deviceType) +
           ",\"bytes\":" + std::to_string(job.bytes) + ",\"seconds\":" + kv::formatFixed(job.seconds, "0.000", '.') +
           ",\"result\":\"" + (job.exitCode == kSucceeded ? "ok" : "failed") +
           "\",\"exit_code\":" + std::to_string(job.exitCode) + ",\"reason\":" + jsonText(job.reason) +
           ",\"message\":" + jsonText(job.message) + "}";
}

std::string statusLine(const PortResult& result) {
    const JobResult& job = result.job;
    // E.g. "slot 3 (/dev/ttyUSB2): ok, ATMega8, 1024 bytes in 2.5s"; seconds get one decimal here
    // against three in the JSON.
    if (job.exitCode == kSucceeded)
        return boardName(result) + ": ok, " + kv::printable(job.deviceType) + ", " + std::to_string(job.bytes) +
               " bytes in " + kv::formatFixed(job.seconds, "0.0") + "s";
    return boardName(result) + ": failed (" + std::to_string(job.exitCode) + "): " + kv::printable(job.message);
}

std::string summaryTable(const std::vector<PortResult>& results) {
    // The first column is as wide as the longest board name, and at least the four letters of
    // "port".
    std::size_t width = 4;
    for (const PortResult& result : results) width = std::max(width, boardName(result).size());
    std::ostringstream out;
    out << std::left << std::setw(static_cast<int>(width)) << "port"
        << "  " << std::setw(10) << "device" << std::right << std::setw(8) << "bytes" << std::setw(9) << "seconds"
        << "  result\n";
    int good = 0;
    for (const PortResult& result : results) {
        const JobResult& job = result.job;
        // The bool adds 0 or 1 to the count.
        good += job.exitCode == kSucceeded;
        out << std::left << std::setw(static_cast<int>(width)) << boardName(result) << "  " << std::setw(10)
            << (job.deviceType.empty() ? "-" : kv::printable(job.deviceType)) << std::right << std::setw(8) << job.bytes
            << std::setw(9) << kv::formatFixed(job.seconds, "0.0") << "  "
            << (job.exitCode == kSucceeded ? std::string("ok") : "failed (" + std::to_string(job.exitCode) + ")")
            << "\n";
    }
    out << good << " of " << results.size() << " succeeded\n";
    return out.str();
}

int checkImages(const DriveOptions& options, std::ostream& out, job::Images& images) {
    // With neither download nor verify no image is needed, so none is read and images stays as it
    // was.
    if (options.download == Download::No && options.verify == Verification::No) return kSucceeded;
    images = job::readImages(options.flashFile, options.eepromFile, job::ImageFormats::IntelHexOrElf);
    if (images.reason == engine::Reason::None) return kSucceeded;
    // One failure object for the whole gang, without a port, since no board was started.
    if (options.report == Report::Json)
        out << "{\"result\":\"failed\",\"exit_code\":" << kImageRefused
            << ",\"reason\":" << jsonText(engine::reasonName(images.reason))
            << ",\"message\":" << jsonText(images.message) << "}" << std::endl;
    else
        out << "[E] " << kv::printable(images.message) << std::endl;
    return kImageRefused;
}

struct Gang::State {
    // block is built from this->setup, the moved-in member, because the parameter setup is empty
    // after the move.
    State(const DriveOptions& options, std::ostream& out, std::ostream& err, Setup setup)
        : options(options), out(out), err(err), setup(std::move(setup)), block(out, this->setup.layout) {}

    const DriveOptions& options;
    std::ostream& out;
    std::ostream& err;
    Setup setup;
    // The gang stops as one: a signal to this process (or its group) reaches every job, each ends
    // as a single job would, and the results are still collected and shown.
    modCOMM::StopOnSignals stopOnSignals;
    // Taken at construction, before any fork, so that a child can compare it with getppid.
    pid_t parent = ::getpid();
    kv::ChildSetup childSetup;
    std::vector<Child> children;
    std::size_t next = 0;  // the first board whose job has not started
    // live: the terminal block is drawn; stepLines: step names are printed as lines instead;
    // forwarded: the stop signal was passed on to the jobs.
    bool live = false;
    bool stepLines = false;
    bool forwarded = false;
    bool cutShort = false;  // the stop found a job running or waiting
    LiveBlock block;

    void start(Child& child);
    void report(Child& child);
    void take(Child& child);
};

// Forks the job with one report pipe; the child runs the job and sends its frames, while the
// parent keeps only the process.
void Gang::State::start(Child& child) {
    child.started = true;
    try {
        child.process = kv::forkChild(childSetup, [&](std::span<kv::UniqueFd> pipes) {
            // No job outlives the gang: the parent's end stops it like a signal would.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The parent may have died before prctl took effect, which that setting would never
            // notice; the pid taken before the fork tells.
            if (::getppid() != parent) return 1;
            std::vector<std::string> lines;
            Streamed output(pipes[0].get(), lines);
            JobResult job;
            try {
                // A runner from setup takes the place of runJob; otherwise the images read once by
                // checkImages are shared by every job.
                job = setup.runner ? setup.runner(child.result.device, output)
                                   : runJob(options, child.result.device, output, nullptr, &setup.images);
            } catch (...) {
                job.exitCode = kUnexpected;
                job.message = "unexpected failure";
            }
            // The record is the last frame sent; the parent decodes it when the pipe reaches end
            // of file.
            sendFrame(pipes[0].get(), kRecord, encodeRecord({job, lines}));
            return 0;
        });
    } catch (const kv::SpawnError& failure) {
        // A job that could not be spawned is marked ended at once, and poll reports it straight
        // away.
        child.ended = true;
        child.result.job.exitCode = kUnexpected;
        child.result.job.message = std::string("cannot start the job: ") + std::strerror(failure.error());
    }
}

// Each job reports when it ends, in the order they end.
void Gang::State::report(Child& child) {
    // Marked ended before drawing, so the live block shows its status line.
    child.ended = true;
    const PortResult& result = child.result;
    if (options.verbosity == Verbosity::Steps)
        for (const std::string& line : result.lines) err << boardName(result) << ": " << kv::printable(line) << "\n";
    if (options.report == Report::Json) {
        out << jsonLine(result) << std::endl;
    } else if (live) {
        if (setup.layout == Layout::Rolling) block.settle(child);
        block.draw(children, true);
    } else if (options.verbosity != Verbosity::Quiet || result.job.exitCode != kSucceeded) {
        out << statusLine(result) << std::endl;
    }
    // Printed: a watch that runs all day keeps only what the summary needs.
    child.result.lines.clear();
    child.result.lines.shrink_to_fit();
}

void Gang::State::take(Child& child) {
    // Takes every complete frame from received and leaves a partial one for the next read.
    std::string_view in = child.received;
    for (std::string frame; !in.empty();) {
        std::string_view before = in;
        if (!takeField(in, frame)) {
            in = before;
            break;
        }
        // An empty field carries no kind and is skipped.
        if (frame.empty()) continue;
        const std::string payload = frame.substr(1);
        switch (frame.front()) {
            case kStep:
                child.step = payload;
                // A new step has no percentage yet.
                child.percent = -1;
                if (stepLines) out << boardName(child.result) << ": " << kv::printable(payload) << std::endl;
                break;
            case kPercent:
                // atoi gives 0 for unreadable text, which only affects the display.
                child.percent = std::atoi(payload.c_str());
                break;
            case kStepTime:
                if (options.verbosity == Verbosity::Steps)
                    err << boardName(child.result) << ": kvdrive: step: " << kv::printable(payload) << std::endl;
                break;
            case kRecord:
                // Only stored: the record is decoded once the pipe reaches end of file, and only
                // if nothing follows it.
                child.record = payload;
                break;
            default:
                break;
        }
    }
    // Drops exactly the bytes consumed; e.g. with 10 bytes received and 3 left unparsed, the last
    // 3 stay.
    child.received.erase(0, child.received.size() - in.size());
}

Gang::Gang(const DriveOptions& options, std::ostream& out, std::ostream& err, Setup setup) {
    // Flushed before any fork, so buffered text is not written again by a child.
    out.flush();
    err.flush();
    m_state = std::make_unique<State>(options, out, err, std::move(setup));
    State& s = *m_state;
    // One report pipe per job, the pipes[0] that Streamed writes to.
    s.childSetup.reportPipes = 1;
    s.childSetup.stopGrace = kStopGrace;
    // The live block needs a terminal, line reports and no -q; stepLines takes over only when
    // there is no live block.
    s.live = s.setup.display == Display::Terminal && options.report == Report::Lines &&
             options.verbosity != Verbosity::Quiet;
    s.stepLines = !s.live && options.report == Report::Lines && options.verbosity != Verbosity::Quiet;
}

Gang::~Gang() = default;

// Only queues the board; poll starts it when a place is free.
void Gang::add(const std::string& device, const std::string& label) {
    Child& child = m_state->children.emplace_back();
    child.result.device = device;
    child.result.label = label;
    child.result.byId = byIdNameOf(device);
}

// Idle when every queued board has started and none is still running.
bool Gang::idle() const {
    const State& s = *m_state;
    if (s.next < s.children.size()) return false;
    return std::none_of(s.children.begin(), s.children.end(),
                        [](const Child& child) { return child.started && !child.ended; });
}

bool Gang::busy(const std::string& device) const {
    // Also true for a queued board, since it has not ended.
    return std::any_of(m_state->children.begin(), m_state->children.end(),
                       [&](const Child& child) { return !child.ended && child.result.device == device; });
}

int Gang::stopSignal() const { return modCOMM::stopSignal(); }

// One step of the gang: forwards a stop, starts queued jobs, redraws, then waits on the pipes and
// watchAlso, reads what is ready and reports jobs that ended; it returns the watchAlso fds that
// became readable.
std::vector<int> Gang::poll(std::chrono::milliseconds timeout, std::span<const int> watchAlso) {
    State& s = *m_state;
    std::vector<Child>& children = s.children;
    const int stop = modCOMM::stopSignal();
    // The stop is forwarded once; cutShort also counts boards still waiting, which are never
    // started afterwards.
    if (stop != 0 && !s.forwarded) {
        s.forwarded = true;
        for (Child& child : children) {
            if (!child.ended) s.cutShort = true;
            // Only started jobs that have a process get the signal.
            if (child.started && !child.ended && child.process.pid() > 0) child.process.signal(stop);
        }
    }
    std::size_t running = 0;
    for (const Child& child : children) running += child.started && !child.ended;
    // At most kMostAtOnce run; e.g. with 64 running, the 65th waits until a job ends and a later
    // poll starts it.
    while (stop == 0 && s.next < children.size() && running < kMostAtOnce) {
        s.start(children[s.next]);
        // A failed spawn ends at once and takes no place.
        if (children[s.next].ended)
            s.report(children[s.next]);
        else
            ++running;
        ++s.next;
    }
    // After a stop every waiting board gets an interrupted result without running, so the summary
    // still lists it.
    if (stop != 0)
        for (; s.next < children.size(); ++s.next) {
            Child& child = children[s.next];
            child.started = true;
            child.result.job.exitCode = kUnexpected;
            child.result.job.message = "interrupted before it started";
            child.result.job.reason = std::string(engine::reasonName(engine::Reason::Interrupted));
            s.report(child);
        }
    if (s.live) s.block.draw(children, false);

    std::vector<pollfd> watched;
    std::vector<std::size_t> owners;
    // The caller's fds come first, so indices below watchAlso.size() are theirs and the rest map
    // to children through owners.
    for (const int fd : watchAlso) watched.push_back({fd, POLLIN, 0});
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& child = children[i];
        if (!child.started || child.ended || child.process.pid() <= 0 || !child.process.report(0).valid()) continue;
        watched.push_back({child.process.report(0).get(), POLLIN, 0});
        owners.push_back(i);
    }
    std::vector<int> ready;
    // With nothing to wait on it returns at once; callers loop on idle.
    if (watched.empty()) return ready;
    // The live block needs a redraw at least every 100 ms.
    if (s.live) timeout = std::min(timeout, std::chrono::milliseconds(100));
    if (::poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0) {
        // A signal, such as the stop itself, breaks the wait; the next call handles it.
        if (errno == EINTR) return ready;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (std::size_t k = 0; k < watchAlso.size(); ++k)
        if (watched[k].revents) ready.push_back(watched[k].fd);
    for (std::size_t k = watchAlso.size(); k < watched.size(); ++k) {
        if (!watched[k].revents) continue;
        Child& child = children[owners[k - watchAlso.size()]];
        kv::UniqueFd& pipe = child.process.report(0);
        char buffer[4096];
        const ssize_t count = ::read(pipe.get(), buffer, sizeof buffer);
        // An interrupted read is tried again at the next poll.
        if (count < 0 && errno == EINTR) continue;
        if (count > 0) {
            // Once past kMaxRecordBytes everything after is dropped but still read, so the child's
            // writes never block.
            child.oversized =
                child.oversized || child.received.size() + static_cast<std::size_t>(count) > kMaxRecordBytes;
            if (!child.oversized) {
                child.received.append(buffer, static_cast<std::size_t>(count));
                s.take(child);
            }
            continue;
        }
        // End of file or a read error means the job is over; closing the pipe keeps it from being
        // polled again.
        pipe.reset();
        // A record counts only when nothing follows it and nothing was dropped; otherwise
        // decodeRecord falls back to the exit status.
        const bool whole = !child.oversized && child.received.empty() && child.record;
        JobRecord record =
            decodeRecord(whole ? std::string_view(*child.record) : std::string_view(), child.process.wait());
        child.result.job = std::move(record.job);
        child.result.lines = std::move(record.lines);
        s.report(child);
    }
    return ready;
}

// Waits for every job, prints the summary for line reports (only the count with -q) and picks the
// exit code.
int Gang::finish() {
    State& s = *m_state;
    while (!idle()) poll(std::chrono::milliseconds(1000));
    bool allGood = true;
    int good = 0;
    std::vector<PortResult> results;
    for (const Child& child : s.children) {
        results.push_back(child.result);
        allGood = allGood && child.result.job.exitCode == kSucceeded;
        good += child.result.job.exitCode == kSucceeded;
    }
    if (s.options.report == Report::Lines) {
        if (s.options.verbosity != Verbosity::Quiet)
            s.out << summaryTable(results);
        else
            s.out << good << " of " << results.size() << " succeeded" << std::endl;
    }
    s.out.flush();
    // With StopMeans::Interrupted any stop counts; otherwise only a stop that cut a job short
    // does, so a watch stopped between boards ends with 0 or 7.
    const bool interrupted = s.setup.stop == StopMeans::Interrupted ? modCOMM::stopSignal() != 0 : s.cutShort;
    if (interrupted) {
        s.err << "kvdrive: interrupted" << std::endl;
        // An interrupted gang returns kUnexpected whatever the boards' results were.
        return kUnexpected;
    }
    return allGood ? kSucceeded : kSomeFailed;
}

int runGang(const DriveOptions& options, std::ostream& out, std::ostream& err, Display display) {
    // A bad image refuses the whole gang once, before any board is touched.
    Gang::Setup setup;
    if (const int refused = checkImages(options, out, setup.images); refused != kSucceeded) return refused;
    setup.display = display;
    Gang gang(options, out, err, std::move(setup));
    // When deviceLabels is shorter than devicePaths, the missing labels become empty.
    for (std::size_t i = 0; i < options.devicePaths.size(); ++i)
        gang.add(options.devicePaths[i], i < options.deviceLabels.size() ? options.deviceLabels[i] : std::string());
    while (!gang.idle()) gang.poll(std::chrono::milliseconds(1000));
    // finish has nothing left to wait for here; it prints the summary and returns the exit code.
    return gang.finish();
}

}  // namespace kvdrive
