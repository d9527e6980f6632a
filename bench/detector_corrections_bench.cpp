#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "shared/correction_derivation.h"
#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla {
namespace {

using Element = Terugleesdetectie::Element;
using Veldsleutel = Terugleesdetectie::Veldsleutel;

// A detector over a desktop whose focus stays in one field and a clock that stands still, so a pending
// read-back waits for ever.
Terugleesdetectie stilstaande_detector(bool met_sleutel) {
    return Terugleesdetectie(
        [] { return Element(std::string("veld-a")); },
        [met_sleutel](const Element& e) {
            return met_sleutel ? Veldsleutel::van(std::any_cast<const std::string&>(e)) : Veldsleutel();
        },
        [](const Element&) { return false; },
        [](const Element&) { return std::optional<std::string>("gelezen"); },
        [](const std::string&, const std::string&) {}, WACHT_S_STANDAARD, [] { return 100.0; });
}

void BM_TickNothingPending(benchmark::State& state) {
    Terugleesdetectie d = stilstaande_detector(true);
    for (auto _ : state) d.tick();
}
BENCHMARK(BM_TickNothingPending)->Unit(benchmark::kNanosecond);

void BM_TickKeyedReadBackWaiting(benchmark::State& state) {
    Terugleesdetectie d = stilstaande_detector(true);
    d.onthoud("de kat zit op de mat");
    for (auto _ : state) d.tick();
}
BENCHMARK(BM_TickKeyedReadBackWaiting)->Unit(benchmark::kNanosecond);

void BM_TickUnkeyedReadBackWaiting(benchmark::State& state) {
    Terugleesdetectie d = stilstaande_detector(false);
    d.onthoud("de kat zit op de mat");
    for (auto _ : state) d.tick();
}
BENCHMARK(BM_TickUnkeyedReadBackWaiting)->Unit(benchmark::kNanosecond);

// Two texts of `words` words from a small vocabulary, the second with one word replaced in `places`
// evenly spread places.
std::pair<std::string, std::string> edited_texts(std::size_t words, std::size_t places) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, 299);
    std::string before, edited;
    for (std::size_t w = 0; w < words; ++w) {
        const std::string word = "woord" + std::to_string(pick(rng));
        const bool changed = w % (words / places) == words / places / 2;
        before += word + (w % 12 == 11 ? ". " : " ");
        edited += (changed ? "verbeterd" + std::to_string(w) : word) + (w % 12 == 11 ? ". " : " ");
    }
    return {before, edited};
}

void BM_DeriveCorrections2000WordsIn20Places(benchmark::State& state) {
    const auto [before, edited] = edited_texts(2000, 20);
    std::size_t pairs = 0;
    for (auto _ : state) {
        const auto found = _derive_corrections(before, edited);
        pairs = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_DeriveCorrections2000WordsIn20Places)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirla
