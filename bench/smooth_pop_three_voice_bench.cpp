// The two heaviest searches of the smooth-pop three-voice passes on 256 slots: the both-sides
// clean-up with every slot failing its keep test (16 candidates per voice, so up to 4096 stacks a
// slot), and the whole-passage sequence pass of the below finalization with 30 stacks per slot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

constexpr std::size_t kSlots = 256;

std::vector<Note> line(double pitch) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < kSlots; ++i) notes.push_back(Note{pitch, double(i), 1.0, 0.8, std::nullopt});
    return notes;
}

Voice voice(double pitch) {
    Voice v;
    v.notes = line(pitch);
    return v;
}

void BM_BothSidesSlotSearch(benchmark::State& state) {
    const std::string style = "smooth-pop-chords", side = "both";
    const std::vector<Note> melody = line(72);
    AdapterBounds bounds;
    bounds.above_ceiling = 96.0;
    bounds.below_ceiling = 84.0;
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    context.records = std::vector<SlotRecord>{SlotRecord{0.0, "I", {}}};
    context.bounds = &bounds;
    context.lower = 36.0;
    context.params = SmoothPop3vBothParams{.upper_floor = 40.0, .reference_top = 96.0};
    // The top voice a semitone above the melody fails the keep test at every slot.
    const std::vector<Voice> input{voice(73), voice(64), voice(48)};
    for (auto _ : state) {
        std::vector<Voice> voices = input;
        output_adapter_smooth_pop_3v_both_cleanup(voices, 3, context);
        benchmark::DoNotOptimize(voices);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlots);
}
BENCHMARK(BM_BothSidesSlotSearch)->Unit(benchmark::kMillisecond);

void BM_SlotSequenceOptimization(benchmark::State& state) {
    const std::vector<Note> melody = line(100);
    const std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}};
    FinalizationFrame frame;
    frame.params.voice_floor = 24.0;
    frame.params.bass_floor = 24.0;
    frame.chord.chord_slots = &slots;
    frame.melody = &melody;
    frame.slot_count = kSlots;
    // Every voice has all five octave placements in its window, so each slot ranks 30 stacks.
    const std::vector<Voice> input{voice(64), voice(60), voice(55)};
    for (auto _ : state) {
        std::vector<Voice> voices = input;
        slot_sequence_optimization_pass(voices, frame);
        benchmark::DoNotOptimize(voices);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlots);
}
BENCHMARK(BM_SlotSequenceOptimization)->Unit(benchmark::kMillisecond);

}  // namespace
