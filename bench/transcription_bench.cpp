// The client's own share of one dictation: from the hand-over of the samples to the text handed to the
// synthesiser (gain, WAV, request over loopback, parse, history append), with a service that answers at
// once. Typing mode, so that the deliberate clipboard pause of paste mode stays out of the figure.
#include <benchmark/benchmark.h>

#include <iostream>

#include "engine/history_format.h"
#include "engine/transcription_rig.h"

namespace mirla::test {
namespace {

void full_history(const TempHome& home) {
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += history_line(Json{{"ts", 1766000000.25 + i},
                                  {"app", "kate"},
                                  {"text", "Een eerdere zin, nummer " + std::to_string(i) + "."}});
    home.write(".dictation-history.jsonl", rows);
}

void BM_HandOverToSynthesiser(benchmark::State& state) {
    TranscriptionRig rig({.env = {{"DICTATION_INSERT", "type"}}, .signed_in = true, .legacy_direct = false});
    rig.service.answer("POST /transcribe",
                       FakeAnswer::json(200, Json{{"text", "Goedemorgen, dit is een test."}}));
    full_history(rig.home);  // a history at its limit: every append reads and rewrites 200 rows
    const auto samples = recording(static_cast<std::size_t>(state.range(0)) * 16000, 1200);
    for (auto _ : state) {
        rig.engine->_send(samples, "kate");
    }
    if (rig.inserted().size() != static_cast<std::size_t>(state.iterations()) || !rig.errors().empty())
        state.SkipWithError("a dictation did not end in an insertion");
    state.counters["seconds_of_audio"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_HandOverToSynthesiser)
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirla::test

// The engine logs every recognised text on standard output; the figures go to standard error so that
// `transcription_bench >/dev/null` shows them alone.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
