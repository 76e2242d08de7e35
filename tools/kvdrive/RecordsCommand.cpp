// SPDX-License-Identifier: MIT
#include "tools/kvdrive/RecordsCommand.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/job/Job.h"
#include "korvid/records/Records.h"
#include "tools/cli/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <set>
#include <sstream>

namespace kvdrive {

namespace {

// The number of rows a table or JSON listing shows when --limit is not given. --summary and
// --devices show all rows instead.
constexpr std::size_t kDefaultLimit = 50;

// Holds the parser and every option's raw text. limit stays text, so an empty value means it was
// not given.
struct RecordsOptions {
    CLI::App app{"", "kvdrive records"};
    std::string records, since, serial, sha256, result, station, limit;
    bool summary = false, devices = false, json = false, help = false;

    RecordsOptions() {
        toolcli::prepare(app);
        app.add_option("--records", records, "the store: an SQLite file or a postgresql:// URI (default: kvdrive's)")
            ->type_name("PATH|URI")
            ->check(toolcli::notEmpty("a file or a postgresql:// URI"));
        app.add_option("--since", since, "jobs started since a UTC date or time (2024-05-01, 2024-05-01T09:30) or "
                                         "for the last 90m, 12h, 7d")
            ->type_name("WHEN");
        app.add_option("--serial", serial, "the job that got this serial number")->type_name("N");
        app.add_option("--image-sha256", sha256, "jobs that wrote the image with this SHA-256 (flash or EEPROM)")
            ->type_name("HASH");
        app.add_option("--result", result, "ok or failed")->type_name("RESULT")->check(CLI::IsMember({"ok", "failed"}));
        app.add_option("--station", station, "jobs of this station")->type_name("NAME");
        // CLI11 checks the range at parse time, which recordsCommand relies on when it converts
        // the value.
        app.add_option("--limit", limit, "at most N jobs, the most recent (default 50 in a table or JSON; 0: all)")
            ->type_name("N")
            ->check(toolcli::wholeNumber(0, 100000000));
        app.add_flag("--summary", summary, "per image and day: the boards tried, passed and failed");
        app.add_flag("--devices", devices, "the device paths of the matching jobs, one a line (for --device-list)");
        app.add_flag("--json", json, "one JSON object per job (or per summary row) on standard output");
        app.add_flag("-h,--help", help, "show this text");
    }
};

constexpr char kRecordsUsage[] = "kvdrive records [--records PATH|URI] [filters] [--summary | --devices] [--json]";
constexpr char kRecordsAbout[] =
    "Reads back the records kvdrive keeps of every job: the most recent first.\n";

// Raises kv::Failure, which recordsCommand reports as a bad command line.
[[noreturn]] void wrong(const std::string& what) { kv::raise(kv::ErrInvalidCall, what); }

// True only for exactly 64 characters, each a hexadecimal digit in either case.
bool isHash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return kv::hexDigitValue(c) >= 0; });
}

records::Filter filterOf(const RecordsOptions& o) {
    records::Filter filter;
    if (!o.since.empty()) {
        // A span counts back from now, so the same "--since 12h" matches different jobs on
        // different runs.
        const std::optional<std::string> since = records::sinceTime(o.since, std::chrono::system_clock::now());
        if (!since)
            wrong("--since wants a date (2024-05-01), a UTC time (2024-05-01T09:30) or a span (90m, 12h, 7d), not \"" +
                  kv::printable(o.since) + "\"");
        filter.since = *since;
    }
    if (!o.serial.empty()) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(o.serial.data(), o.serial.data() + o.serial.size(), number);
        // The whole text must be a non-negative whole number; "12a", "-1" and values beyond int64
        // are refused.
        if (error != std::errc() || end != o.serial.data() + o.serial.size() || number < 0)
            wrong("--serial wants a serial number, not \"" + kv::printable(o.serial) + "\"");
        filter.serialNumber = number;
    }
    if (!o.sha256.empty()) {
        if (!isHash(o.sha256)) wrong("--image-sha256 wants 64 hexadecimal digits, not \"" + kv::printable(o.sha256) + "\"");
        std::string lower = o.sha256;
        // The hash is lowercased, so upper-case and lower-case input give the same filter.
        for (char& c : lower) c = kv::toLowerAscii(c);
        filter.imageSha256 = lower;
    }
    // --result's check already limits the value to ok or failed, so anything but ok means Failed.
    if (!o.result.empty()) filter.result = o.result == "ok" ? records::Result::Ok : records::Result::Failed;
    filter.station = o.station;
    return filter;
}

// JSON string of store text: escaped for a terminal first (so no control byte and no broken
// UTF-8 is left), then for JSON.
std::string json(std::string_view text) {
    // kv::printable runs first, then only quotes and backslashes are escaped, so any backslash
    // printable wrote is doubled.
    std::string out = "\"";
    for (const char c : kv::printable(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Fixed three decimals with '.' whatever the locale, so 1.2 becomes 1.200. An absent step time
// becomes JSON null.
std::string jsonNumber(double value) { return kv::formatFixed(value, "0.000", '.'); }
std::string jsonNumber(const std::optional<double>& value) { return value ? jsonNumber(*value) : "null"; }

std::string jsonImage(const records::ImageRecord& image) {
    // An image with neither path nor hash is null; a path alone still gives an object.
    if (image.path.empty() && image.sha256.empty()) return "null";
    return "{\"path\":" + json(image.path) + ",\"bytes\":" + std::to_string(image.bytes) +
           ",\"sha256\":" + json(image.sha256) + "}";
}

// Keys come in a fixed order in snake_case. Every text field goes through json(), and no newline
// is added inside, so each record stays on one output line.
std::string jsonRecord(const records::JobRecord& r) {
    return "{\"id\":" + std::to_string(r.id) + ",\"started_at\":" + json(r.startedAt) + ",\"ended_at\":" +
           json(r.endedAt) + ",\"station\":" + json(r.station) + ",\"operator\":" + json(r.operatorName) +
           ",\"slot\":" + json(r.slot) + ",\"device\":" + json(r.devicePath) + ",\"by_id\":" + json(r.byId) +
           ",\"usb_serial\":" + json(r.usbSerial) + ",\"device_type\":" + json(r.deviceType) +
           ",\"signature\":" + std::to_string(r.signature) + ",\"flash\":" + jsonImage(r.flash) +
           ",\"eeprom\":" + jsonImage(r.eeprom) + ",\"serial_series\":" + json(r.serialSeries) + ",\"serial\":" +
           (r.serialNumber ? std::to_string(*r.serialNumber) : "null") + ",\"steps\":" + json(r.steps) +
           ",\"result\":" + (r.result == records::Result::Ok ? "\"ok\"" : "\"failed\"") + ",\"reason\":" +
           json(r.reason) + ",\"exit_code\":" + std::to_string(r.exitCode) + ",\"message\":" + json(r.message) +
           ",\"seconds\":" + jsonNumber(r.seconds) + ",\"login_seconds\":" + jsonNumber(r.loginSeconds) +
           ",\"download_seconds\":" + jsonNumber(r.downloadSeconds) + ",\"verify_seconds\":" +
           jsonNumber(r.verifySeconds) + ",\"finish_seconds\":" + jsonNumber(r.finishSeconds) +
           ",\"tool_version\":" + json(r.toolVersion) + "}";
}

// Columns as wide as their widest cell, the last one left ragged.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    // Widths are found over all rows first. A row shorter than the others just ends early.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Two spaces separate columns and a row's last cell is not padded. Rows {"id","x"} and
            // {"12345","y"} give "id     x" and "12345  y".
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// An empty cell shows as "-", and store text is made printable before it reaches the terminal.
std::string cell(const std::string& text) { return text.empty() ? "-" : kv::printable(text); }

}  // namespace

std::string recordsUsageText() {
    // A fresh option set is built only to render its help.
    RecordsOptions options;
    return toolcli::helpText(options.app, kRecordsUsage, kRecordsAbout,
                             "Exit codes: 0 read (matching jobs or none), 2 bad command line, 9 the store cannot be "
                             "read.\n");
}

int recordsCommand(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
    RecordsOptions o;
    records::Filter filter;
    // Only parsing and building the filter run in this try, so every kv::Failure caught here is a
    // command-line error.
    try {
        toolcli::parse(o.app, arguments);
        if (o.help) {
            out << recordsUsageText();
            return job::kSucceeded;
        }
        // --summary and --devices are different outputs, so giving both is refused.
        if (o.summary && o.devices) wrong("give --summary or --devices, not both");
        filter = filterOf(o);
        // Without --limit, a summary or device list is unlimited (0) and a job listing stops at
        // kDefaultLimit. A given --limit, 0 included, is used as it stands.
        filter.limit = o.limit.empty() ? (o.summary || o.devices ? 0 : kDefaultLimit)
                                       : static_cast<std::size_t>(toolcli::wholeNumberOf(o.limit));
    } catch (const kv::Failure& failure) {
        err << "kvdrive: " << failure.description() << std::endl;
        return job::kBadCommandLine;
    }

    const std::string location = o.records.empty() ? records::defaultLocation() : o.records;
    try {
        // Reading never makes a store: a file that is not there holds no records.
        if (!records::isServerLocation(location) && !std::filesystem::exists(location)) {
            err << "kvdrive: no records at " << kv::printable(location) << std::endl;
            return job::kNotRecorded;
        }
        records::Store store(location);
        if (o.summary) {
            const std::vector<records::DaySummary> days = store.summary(filter);
            if (o.json) {
                for (const records::DaySummary& d : days)
                    out << "{\"day\":" << json(d.day) << ",\"sha256\":" << json(d.sha256) << ",\"path\":" << json(d.path)
                        << ",\"tried\":" << d.tried << ",\"passed\":" << d.passed << ",\"failed\":" << d.failed << "}\n";
            } else {
                std::vector<std::vector<std::string>> rows = {{"day", "image sha256", "tried", "passed", "failed", "file"}};
                for (const records::DaySummary& d : days)
                    rows.push_back({cell(d.day), cell(d.sha256.substr(0, 16)), std::to_string(d.tried),
                                    std::to_string(d.passed), std::to_string(d.failed), cell(d.path)});
                out << table(rows);
            }
        } else if (o.devices) {
            // Each device path is printed once, in the order find returns the jobs, and empty
            // paths are skipped.
            std::set<std::string> seen;
            for (const records::JobRecord& r : store.find(filter))
                if (!r.devicePath.empty() && seen.insert(r.devicePath).second) out << kv::printable(r.devicePath) << "\n";
        } else {
            const std::vector<records::JobRecord> found = store.find(filter);
            if (o.json) {
                for (const records::JobRecord& r : found) out << jsonRecord(r) << "\n";
            } else {
                std::vector<std::vector<std::string>> rows = {
                    {"id", "started", "station", "slot", "device", "type", "serial", "result", "reason"}};
                for (const records::JobRecord& r : found)
                    rows.push_back({std::to_string(r.id), cell(r.startedAt), cell(r.station), cell(r.slot),
                                    cell(r.devicePath), cell(r.deviceType),
                                    r.serialNumber ? std::to_string(*r.serialNumber) : "-",
                                    r.result == records::Result::Ok ? "ok" : "failed (" + std::to_string(r.exitCode) + ")",
                                    r.result == records::Result::Ok ? "-" : cell(r.reason)});
                out << table(rows);
            }
        }
        out.flush();
        return job::kSucceeded;
    } catch (const records::StoreError& error) {
        // Any store failure, whether opening or querying, ends with kNotRecorded, the exit the
        // help text gives for a store that cannot be read.
        err << "kvdrive: records store " << kv::printable(error.what()) << std::endl;
        return job::kNotRecorded;
    }
}

}  // namespace kvdrive
