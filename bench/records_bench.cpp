// SPDX-License-Identifier: MIT
// The line's records: what one record costs (goal under 5 ms in SQLite), whether 1,000 serial
// numbers taken by 8 processes at once are 1,000 different ones (SQLite and PostgreSQL), and how
// long "kvdrive records --summary" takes over 100,000 records (goal under 200 ms, the whole
// command: start, open, query, print).
//
// The SQLite files live in the system's temporary folder (TMPDIR), on the disk as a station's
// would: every commit reaches it (synchronous = FULL). The PostgreSQL server is a private one
// started here, without fsync: its figure is about the numbers, not about the disk.

#include "base/Process.h"
#include "base/testsupport/Process.h"
#include "base/testsupport/ScratchFolder.h"
#include "korvid/records/Records.h"
#include "korvid/records/testing/PostgresServer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fixed record in which only the device path varies, cycling through eight names by i % 8 (i = 9
// gives ttyUSB1); start and end share one timestamp.
records::JobRecord sampleRecord(int i) {
    records::JobRecord r;
    r.startedAt = r.endedAt = records::isoTime(std::chrono::system_clock::now());
    r.station = "bench";
    r.operatorName = "bench";
    r.devicePath = "/dev/ttyUSB" + std::to_string(i % 8);
    r.deviceType = "ATMega16";
    r.signature = 0x1E9403;
    r.flash = {"firmware.hex", 47120, std::string(64, 'a')};
    r.eeprom = {"table.eep", 1410, std::string(64, 'b')};
    r.steps = "login download verify finish";
    r.result = records::Result::Ok;
    r.reason = "none";
    r.seconds = 7.5;
    r.toolVersion = "bench";
    return r;
}

// A function-local static, so the PostgreSQL server starts only when a PostgreSQL case first asks
// for it, and then serves every benchmark until the program exits.
kvtest::PostgresServer& server() {
    static kvtest::PostgresServer running;
    return running;
}

// Kind 0 is a SQLite file in the scratch folder; any other kind is whatever the shared server's
// createDatabase returns, called anew on every call.
std::string storeOf(int kind, const kvtest::ScratchFolder& folder) {
    return kind == 0 ? folder.path("records.sqlite") : server().createDatabase();
}

void recordOne(benchmark::State& state) {
    kvtest::ScratchFolder folder;
    // Folder and store are made before the loop and are not timed, so each iteration's time is the
    // cost of one add.
    records::Store store(storeOf(static_cast<int>(state.range(0)), folder));
    int i = 0;
    for (auto _ : state) store.add(sampleRecord(i++));
    state.SetLabel(state.range(0) == 0 ? "sqlite" : "postgresql (no fsync)");
}
BENCHMARK(recordOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 8 processes at once take 1,000 numbers between them; "distinct" must come out at 1,000.
void serialsAtOnce(benchmark::State& state) {
    constexpr int kProcesses = 8;
    constexpr int kTotal = 1000;
    kvtest::ScratchFolder folder;
    double distinct = 0;
    for (auto _ : state) {
        // Opening the store once and closing it again, before any child opens it, stays outside
        // the measured time.
        state.PauseTiming();
        const std::string location = storeOf(static_cast<int>(state.range(0)), folder);
        { records::Store made(location); }
        state.ResumeTiming();
        kv::ChildSetup setup;
        // One report pipe per child: the child writes into report[0], and the parent reads the
        // other end through report(0).
        setup.reportPipes = 1;
        std::vector<kv::ChildProcess> children;
        for (int p = 0; p < kProcesses; ++p)
            children.push_back(kv::forkChild(setup, [&](std::span<kv::UniqueFd> report) {
                std::string numbers;
                records::Store store(location);
                // 1000 / 8 = 125 with no remainder, so each process takes 125; the remainder term
                // would give the first kTotal % kProcesses processes one number more if the counts
                // changed.
                const int share = kTotal / kProcesses + (p < kTotal % kProcesses ? 1 : 0);
                for (int i = 0; i < share; ++i)
                    numbers += std::to_string(store.takeSerial("bench", 1, "p" + std::to_string(p))) + "\n";
                // Every number goes out in a single write, one per line; the child returns 0 only
                // when the whole text went out, 1 otherwise.
                return ::write(report[0].get(), numbers.data(), numbers.size()) ==
                               static_cast<ssize_t>(numbers.size())
                           ? 0
                           : 1;
            }));
        std::multiset<long long> taken;
        for (kv::ChildProcess& child : children) {
            std::string text;
            char buffer[8192];
            // Reads the child's pipe until read returns 0 or an error, and only then waits for the
            // child.
            for (ssize_t got; (got = ::read(child.report(0).get(), buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(got));
            if (!child.wait().succeeded()) state.SkipWithError("a process failed");
            // Splits on newlines and parses each line with stoll; any text after the last newline
            // is ignored.
            for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                taken.insert(std::stoll(text.substr(at, end - at)));
        }
        // The multiset keeps duplicates, so taken.size() counts every number handed out, while the
        // set built from it counts distinct ones: 1000 taken with one handed out twice gives
        // distinct 999.
        distinct = static_cast<double>(std::set<long long>(taken.begin(), taken.end()).size());
        if (taken.size() != kTotal || distinct != kTotal) state.SkipWithError("numbers were lost or handed out twice");
    }
    state.counters["taken"] = kTotal;
    state.counters["distinct"] = distinct;
    state.SetLabel(state.range(0) == 0 ? "sqlite" : "postgresql (no fsync)");
}
BENCHMARK(serialsAtOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 100,000 records over 30 days, 5 firmware images and 3 EEPROM images, one board in 50 failed.
void fillStore(const std::string& location) {
    { records::Store made(location); }
    // The store is made once through records::Store, then opened directly with SQLite so that all
    // rows go in with one statement; the unique_ptr closes the handle on every path, the throws
    // included.
    sqlite3* raw = nullptr;
    if (sqlite3_open(location.c_str(), &raw) != SQLITE_OK) throw std::runtime_error("cannot open " + location);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The recursive CTE yields i from 1 to 100000 and derives every column from it. Station cycles
    // over 4, slot and device path over 16, firmware over 5, EEPROM over 3. The serial number is
    // i. Every 50th row failed with exit code 6. Starts step 26 s (100000 × 26 s ≈ 30 days), and
    // each job ends 8 s after it starts.
    const char* fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO jobs (started_at, ended_at, station, operator, slot, device_path, by_id, usb_serial, "
        "device_type, signature, flash_path, flash_bytes, flash_sha256, eeprom_path, eeprom_bytes, eeprom_sha256, "
        "serial_series, serial_number, steps, result, reason, exit_code, message, seconds, tool_version) "
        "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', '2024-05-01', '+' || (i * 26) || ' seconds'), "
        "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-05-01', '+' || (i * 26 + 8) || ' seconds'), "
        "'line-' || (i % 4), 'erin', 'S' || (i % 16), '/dev/ttyUSB' || (i % 16), '', '', 'ATMega16', 2003971, "
        "'fw' || (i % 5) || '.hex', 47120, printf('%064d', i % 5), 'cal' || (i % 3) || '.eep', 1410, "
        "printf('%064d', 10 + i % 3), 'cal.eep', i, 'login download verify finish', "
        "CASE WHEN i % 50 = 0 THEN 'failed' ELSE 'ok' END, CASE WHEN i % 50 = 0 THEN 'crc-mismatch' ELSE 'none' END, "
        "CASE WHEN i % 50 = 0 THEN 6 ELSE 0 END, '', 7.5, 'bench' FROM n";
    char* error = nullptr;
    if (sqlite3_exec(db.get(), fill, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message sqlite3_exec allocated is copied before it is freed; a null message becomes
        // "?".
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

void summaryCommand(benchmark::State& state) {
    kvtest::ScratchFolder folder;
    const std::string location = folder.path("records.sqlite");
    fillStore(location);
    std::size_t rows = 0;
    for (auto _ : state) {
        // Each iteration runs the whole program as a child, so the time includes its start,
        // opening the store, the query and the printing.
        const kvtest::ProgramRun run = kvtest::runProgram(KVDRIVE_PROGRAM, {"records", "--records", location, "--summary"});
        if (run.exitCode != 0) state.SkipWithError(("kvdrive records failed: " + run.err).c_str());
        // Counts newline characters in standard output, one per printed line.
        rows = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    }
    state.counters["records"] = 100000;
    state.counters["lines"] = static_cast<double>(rows);
}
BENCHMARK(summaryCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
