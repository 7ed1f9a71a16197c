// The two three-voice searches of the shared adapters on a 64-note melody whose every slot is
// faulty, so every slot runs its full candidate search (up to 16^3 and 14^3 stacks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/basic_triads/output_adapter_chord_tone_rebalance.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_stack_revoice.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Both benchmarks go through run_pass, which builds the melody, derives the faulty voices from it,
// fills one context and then times the given pass on a new copy of the voices per iteration. They
// differ in the style, the pass and the form in which the chord is supplied. Note i starts at beat
// i in every line, so melody and voices match by index.
constexpr int kNotes = 64;
const std::vector<double> kMajor{0, 2, 4, 5, 7, 9, 11};

Note at(double pitch, int i) { return Note{pitch, static_cast<double>(i), 1, std::nullopt, std::nullopt}; }

// Upper voices a semitone apart just above the melody, the lower voice a semitone under it.
std::vector<Voice> faulty_stacks(const std::vector<Note>& melody) {
    // The melody is read by index without a check, so it needs at least kNotes notes. A melody
    // note of 60 gives 61, 62 and 59.
    std::vector<Voice> voices(3);
    for (int i = 0; i < kNotes; ++i) {
        const double m = melody[i].pitch;
        voices[0].notes.push_back(at(m + 1, i));
        voices[1].notes.push_back(at(m + 2, i));
        voices[2].notes.push_back(at(m - 1, i));
    }
    return voices;
}

std::vector<Note> melody_line() {
    const double line[] = {60, 62, 64, 65, 67, 65, 64, 62};
    std::vector<Note> melody;
    // The eight pitches go round eight times to fill 64 notes.
    for (int i = 0; i < kNotes; ++i) melody.push_back(at(line[i % 8], i));
    return melody;
}

// The context keeps pointers to the local melody and bounds, so these are declared here and
// outlive the loop. The flag picks how the chord is passed, as a record or as a label; only one of
// the two is set.
void run_pass(benchmark::State& state, const std::string& style, AdapterFn pass, bool records) {
    const std::vector<Note> melody = melody_line();
    const std::vector<Voice> base = faulty_stacks(melody);
    const std::string side = "both";
    AdapterBounds bounds;
    bounds.side = parse_side(side);
    // Matches the stacks, where voices 0 and 1 lie above the melody and voice 2 below; the
    // context's own count further down has to agree.
    bounds.above_voice_count = 2.0;
    bounds.above_ceiling = 86;
    bounds.below_ceiling = 84;
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.above_voice_count = 2.0;
    ctx.tonic = 0;
    ctx.melody = &melody;
    ctx.scale = &kMajor;
    ctx.bounds = &bounds;
    ctx.pivot = 2;
    ctx.lower = 28;
    if (records) ctx.records = std::vector<SlotRecord>{{0.0, "I", {0, 4, 7}}};
    else ctx.labels = std::vector<SlotLabel>{{"I", 0}};
    for (auto _ : state) {
        // Starting from the untouched base keeps every slot faulty in each iteration; the copy is
        // timed too.
        auto voices = base;
        pass(voices, 3, ctx);
        benchmark::DoNotOptimize(voices);
    }
}

void BM_ChordToneRebalance(benchmark::State& state) {
    run_pass(state, "basic-triads", output_adapter_chord_tone_rebalance, false);
}
void BM_SmoothPopSplitStackRevoice(benchmark::State& state) {
    run_pass(state, "smooth-pop-chords", output_adapter_smooth_pop_split_stack_revoice, true);
}
BENCHMARK(BM_ChordToneRebalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothPopSplitStackRevoice)->Unit(benchmark::kMillisecond);

}  // namespace
