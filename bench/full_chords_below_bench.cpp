// The basic-triads final rescue with two voices below on 256 melody notes (every note re-voiced
// by its pair search), and the two-voice both-sides clean-up on 256 notes, whose whole-line
// sequence choice over up to 24 pairs per position dominates.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Times two basic-triads passes on the same 256-note melody, each with two starting voices laid
// out so that the pass has work to do. Everything the context points at is a local built before
// the loop and must live until the loop ends. Iterations copy the starting voices first, so each
// one repairs the same faults, and the copy counts towards the time.
constexpr int kNotes = 256;

std::vector<Note> melody_line() {
    std::vector<Note> melody;
    const double line[] = {72, 74, 76, 77, 79, 77, 76, 74};
    for (int i = 0; i < kNotes; ++i) melody.push_back(Note{line[i % 8], double(i), 1, std::nullopt, std::nullopt});
    return melody;
}

void BM_FinalRescueTwoBelow(benchmark::State& state) {
    const std::vector<Note> melody = melody_line();
    const std::string style = "basic-triads", side = "below";
    // One root per melody note. The parentheses matter: braces would make a list of just two
    // values, 256 and 0.
    const std::vector<double> roots(kNotes, 0.0);
    const OptionalTexts qualities(kNotes, std::string("major"));
    AdapterBounds bounds;
    bounds.side = parse_side(side);
    // Names the second voice as the bass, and that is the voice placed at 66, above the other at
    // 61.
    bounds.bass_voice_index = 1;
    bounds.bass_floor = 36;
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    context.roots = &roots;
    context.qualities = &qualities;
    context.bounds = &bounds;
    context.pivot = 1.0;
    context.lower = 36.0;
    // Crossed and off the chord at every note, each note held over two melody notes.
    std::vector<Voice> base(2);
    // Steps by two, so each voice has 128 notes of length 2. Over root 0 the major chord has pitch
    // classes 0, 4 and 7, while 61 and 66 give 1 and 6.
    for (int i = 0; i < kNotes; i += 2) {
        base[0].notes.push_back(Note{61, double(i), 2, 0.8, std::nullopt});
        base[1].notes.push_back(Note{66, double(i), 2, 0.8, std::nullopt});
    }
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        output_adapter_basic_triads_final_machine_clear_rescue(voices, 2, context);
        benchmark::DoNotOptimize(voices.data());
    }
    // Counts melody notes rather than the 128 held notes in each voice, so the rate can be set
    // beside that of the both-sides benchmark.
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_FinalRescueTwoBelow)->Unit(benchmark::kMillisecond);

void BM_TwoVoiceBothCleanup(benchmark::State& state) {
    const std::vector<Note> melody = melody_line();
    const std::string style = "basic-triads", side = "both";
    AdapterBounds bounds;
    bounds.side = parse_side(side);
    bounds.voice_count = 2;
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    // Each chord spans 64 notes, the last running from 192 to the end at 256.
    context.records = std::vector<SlotRecord>{{0.0, "I", {}}, {64.0, "IV", {}}, {128.0, "V", {}}, {192.0, "I", {}}};
    context.tonic = 0.0;
    context.bounds = &bounds;
    context.lower = 36.0;
    context.params = BasicTriads2vBothParams{.upper_floor = 55.0};
    // Octave leaps between neighbours so that the line is worth re-choosing.
    std::vector<Voice> base(2);
    for (int i = 0; i < kNotes; ++i) {
        // Even notes sit at 79 and 60, odd ones at 91 and 48, so the voices leap in opposite
        // directions. On the fifth note of every eight the melody is also at 79 and the upper
        // voice meets it.
        base[0].notes.push_back(Note{i % 2 ? 91.0 : 79.0, double(i), 1, 0.8, std::nullopt});
        base[1].notes.push_back(Note{i % 2 ? 48.0 : 60.0, double(i), 1, 0.8, std::nullopt});
    }
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        output_adapter_basic_triads_2v_both_cleanup(voices, 2, context);
        benchmark::DoNotOptimize(voices.data());
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_TwoVoiceBothCleanup)->Unit(benchmark::kMillisecond);

}  // namespace
