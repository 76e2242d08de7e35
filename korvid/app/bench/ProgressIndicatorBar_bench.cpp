// SPDX-License-Identifier: MIT
// 100,000 Value updates of a shown progress bar, each followed by the event processing the
// engine does after every byte it sends: through the front end's adapter (member id looked up
// once) and by name (looked up every time). Run by hand:
//   QT_QPA_PLATFORM=offscreen build/default/korvid/app/bench/progressbar_bench

#include "korvid/app/ProgressIndicatorBar.h"

#include "base/EventPump.h"
#include "platform/com/Com.h"
#include "platform/window/Application.h"
#include "platform/window/Form.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr std::int32_t kUpdates = 100000;

std::unique_ptr<win::Form> showBar() {
    auto form = win::Form::fromText(
        "[form frmBench]\nWidth = 4500\nHeight = 900\n\n[control pbStep]\n"
        "Class = \"CCRProgressBar.ccrpProgressBar\"\nLeft = 150\nTop = 150\nWidth = 4200\n"
        "Height = 255\n\n[properties pbStep]\nautocaption = 1\ncaption = \"0%\"\nsmooth = True\n",
        "benchmark form");
    form->show();
    kv::processEvents();
    return form;
}

void BM_ValueThroughAdapter(benchmark::State& state) {
    auto form = showBar();
    ProgressIndicatorBar progress(form->control("pbStep"));
    for (auto _ : state) {
        progress.setProperty("Min", 0);
        progress.setProperty("Max", kUpdates - 1);
        for (std::int32_t v = 0; v < kUpdates; ++v) {
            progress.setProperty("Value", v);
            kv::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_ValueThroughAdapter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ValueByName(benchmark::State& state) {
    auto form = showBar();
    com::Dispatch bar = form->control("pbStep");
    for (auto _ : state) {
        bar.put("Min", 0);
        bar.put("Max", kUpdates - 1);
        for (std::int32_t v = 0; v < kUpdates; ++v) {
            bar.put("Value", v);
            kv::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_ValueByName)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same updates without the event processing: the bar's own share of the cost.
void BM_ValueWithoutEvents(benchmark::State& state) {
    auto form = showBar();
    ProgressIndicatorBar progress(form->control("pbStep"));
    for (auto _ : state) {
        progress.setProperty("Min", 0);
        progress.setProperty("Max", kUpdates - 1);
        for (std::int32_t v = 0; v < kUpdates; ++v) progress.setProperty("Value", v);
        kv::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_ValueWithoutEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    win::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
