// The basic-triads three-voice clean-ups on 256 melody notes: the both-sides per-slot stack rescue
// (every slot faulty, up to 12 x 12 x 12 stacks each), the both-sides upper-pair sequence (up to
// 24 pairs per slot), and the strictly ascending voicing search of three and four voices above.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_above_voicing.hpp"
#include "engine/adapters/basic_triads/three_voice_both_passes.hpp"
#include "engine/adapters/basic_triads/three_voice_both_services.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

constexpr int kNotes = 256;

std::vector<Note> melody_line() {
    std::vector<Note> melody;
    const double line[] = {67, 69, 71, 72, 71, 69, 67, 64};
    for (int i = 0; i < kNotes; ++i) melody.push_back(Note{line[i % 8], double(i), 1, std::nullopt, std::nullopt});
    return melody;
}

struct BothSetup {
    std::vector<Note> melody = melody_line();
    AdapterBounds bounds;
    AdapterContext context;
    std::vector<Voice> voices = std::vector<Voice>(3);

    BothSetup() {
        bounds.above_ceiling = 96;
        bounds.below_ceiling = 84;
        context.melody = &melody;
        std::vector<SlotRecord> records;
        const char* labels[] = {"I", "IV", "V", "vi"};
        for (int i = 0; i < kNotes; i += 2) records.push_back({double(i), labels[(i / 2) % 4], {}});
        context.records = records;
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.accessors = kSameSideBound;
        // A top a semitone over the melody and a crowded lower pair: every slot needs a rescue.
        for (int i = 0; i < kNotes; ++i) {
            const double m = melody[i].pitch;
            voices[0].notes.push_back(Note{m + 1, double(i), 1, 0.8, std::nullopt});
            voices[1].notes.push_back(Note{m - 2, double(i), 1, 0.8, std::nullopt});
            voices[2].notes.push_back(Note{m - 4, double(i), 1, 0.8, std::nullopt});
        }
    }
};

void BM_BothStackRescue(benchmark::State& state) {
    BothSetup s;
    const three_voice_both::BothCleanupWork work(s.context);
    for (auto _ : state) {
        std::vector<Voice> voices = s.voices;
        three_voice_both::stack_rescue_pass(voices, work);
        benchmark::DoNotOptimize(voices);
    }
}

void BM_BothUpperPairSequence(benchmark::State& state) {
    BothSetup s;
    const three_voice_both::BothCleanupWork work(s.context);
    for (auto _ : state) {
        std::vector<Voice> voices = s.voices;
        three_voice_both::upper_pair_sequence_pass(voices, work);
        benchmark::DoNotOptimize(voices);
    }
}

// The ascending search at every one of 256 slots with n voices above the melody.
void BM_AboveAscendingSearch(benchmark::State& state) {
    using namespace three_voice_above;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<Note> melody = melody_line();
    const std::vector<double> triad{0, 4, 7};
    const Classes none;
    const std::vector<double> others;
    for (auto _ : state) {
        double total = 0.0;
        for (int q = 0; q < kNotes; ++q) {
            const double m = melody[q].pitch;
            std::vector<double> present(n);
            for (std::size_t j = 0; j < n; ++j) present[j] = m + 3.0 + 4.0 * double(j);
            std::vector<std::vector<double>> candidates;
            for (std::size_t j = 0; j < n; ++j)
                candidates.push_back(build_voice_candidates(present[j], m, &triad, none, 40, 108, j, n));
            const AboveCostInputs in{&present, m, &triad, false, &others, &none};
            std::vector<double> best = present;
            double best_cost = above_stack_cost(present, in);
            search_ascending_voicings(candidates, best, best_cost, in);
            total += best_cost;
        }
        benchmark::DoNotOptimize(total);
    }
}

// The whole clean-up of n voices above on 256 notes, every slot crossed and off the chord, so each
// slot runs the search, the chord-tone repair and the ordering.
void BM_AboveCleanup(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<Note> melody = melody_line();
    const std::string style = "basic-triads", side = "above";
    AdapterBounds bounds;
    bounds.above_ceiling = 96;
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    context.tonic = 0.0;
    context.bounds = &bounds;
    context.pivot = -1.0;
    context.lower = 28.0;
    context.labels = std::vector<SlotLabel>{};
    const char* numerals[] = {"I", "IV", "V", "vi"};
    for (int i = 0; i < kNotes; i += 2) context.labels->push_back({numerals[(i / 2) % 4], double(i)});
    std::vector<Voice> base(n);
    for (int q = 0; q < kNotes; ++q)
        for (std::size_t j = 0; j < n; ++j)
            base[j].notes.push_back(Note{melody[q].pitch + 13.0 - 5.0 * double(j), double(q), 1, std::nullopt, std::nullopt});
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        output_adapter_basic_triads_3v_above_cleanup(voices, n, context);
        benchmark::DoNotOptimize(voices);
    }
}

BENCHMARK(BM_BothStackRescue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothUpperPairSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AboveAscendingSearch)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AboveCleanup)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
