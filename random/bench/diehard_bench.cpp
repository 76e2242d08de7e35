// SPDX-License-Identifier: MIT
// Benchmarks of the generator: a Diehard file of 300,000 lines (3,000,000 generator steps) should
// take under 4 s, and one RandomSeed (one step) under 2 us. On a busy machine read the CPU column:
// the wall time then measures the other processes as well.

#include "random/PRNG.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

class TempFile {
public:
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "prng-bench-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        m_path = pattern;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

void DiehardTxtFile(benchmark::State& state) {
    const auto lines = static_cast<std::int32_t>(state.range(0));
    TempFile file;
    tavisk::PRNG prng;
    for (auto _ : state) {
        if (!prng.DiehardTxtFile(file.path(), lines)) state.SkipWithError(prng.Err_Description().c_str());
    }
    state.counters["steps/s"] =
        benchmark::Counter(10.0 * lines * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DiehardTxtFile)->Arg(300000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void RandomSeed(benchmark::State& state) {
    tavisk::PRNG prng;
    for (auto _ : state) benchmark::DoNotOptimize(prng.RandomSeed());
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RandomSeed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
