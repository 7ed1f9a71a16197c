// Smooth-pop sequence searches on long passages: the pair-above transition's search over 31 pairs
// per slot, the whole pair-above adapter, and the three-voice clean-up's whole-sequence re-voicing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_pair_transition_costs.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_run.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Three benchmarks share one synthetic passage: a melody computed from the slot number and a
// four-chord cycle, with slot k at beat k. The first calls the sequence optimizer directly with
// hand-built slots and the pair cost functions, the second runs the whole adapter through a
// context, and the third runs the re-voicing through a SequenceRun. The last two restart each
// iteration from a copy of deliberately uneven voices.
constexpr std::size_t kSlots = 256;
const char* kLabels[] = {"I", "vi", "IV", "V"};
// Runs parallel to kLabels: the same k % 4 picks the label and its root, so vi goes with 9. Change
// both arrays together.
const double kRoots[] = {0, 9, 5, 7};

// Stays between 63 and 71. As 5 and 9 share no factor, nine slots in a row visit all nine pitches:
// 63, 68, 64, 69 and so on.
double melody_pitch(std::size_t k) { return 67.0 + static_cast<double>((k * 5) % 9) - 4.0; }

std::vector<SlotRecord> chord_records() {
    std::vector<SlotRecord> out;
    for (std::size_t k = 0; k < kSlots; ++k) out.push_back(SlotRecord{static_cast<double>(k), kLabels[k % 4], {}});
    return out;
}

std::vector<Note> melody_notes() {
    std::vector<Note> out;
    for (std::size_t k = 0; k < kSlots; ++k) out.push_back(Note{melody_pitch(k), double(k), 1.0, std::nullopt, std::nullopt});
    return out;
}

void BM_PairAboveTransitionSearch(benchmark::State& state) {
    const PairAboveRun run;
    std::vector<PairSlot> slots;
    for (std::size_t k = 0; k < kSlots; ++k) {
        PairSlot s;
        const double root = kRoots[k % 4];
        s.root = root;
        // Index 1 is vi, the only minor chord, so its third is 9 + 3 = 12, wrapped to 0; V gets 7
        // + 4 = 11.
        s.third = std::fmod(root + (k % 4 == 1 ? 3.0 : 4.0), 12.0);
        s.fifth = std::fmod(root + 7.0, 12.0);
        // Reads the three members back through the dereference, so they have to be set first.
        s.chord_pitch_classes = {*s.root, *s.third, *s.fifth};
        s.slot = k;
        s.melody_pitch = melody_pitch(k);
        s.start = static_cast<double>(k);
        s.current_pair = {s.melody_pitch + 4.0, s.melody_pitch + 9.0};
        // Crosses six lower notes, 3 to 8 semitones over the melody, with upper notes from 8 up;
        // the 31st pair alone reaches 13. The upper note is never under the lower, though i = 5
        // puts both at 8. The current pair, 4 and 9, appears at i = 7.
        for (int i = 0; i < 31; ++i) s.pairs.emplace_back(s.melody_pitch + 3.0 + i % 6, s.melody_pitch + 8.0 + i / 6);
        slots.push_back(std::move(s));
    }
    std::vector<std::vector<double>> lists(kSlots);
    for (auto& l : lists) {
        // Candidates are plain numbers 0 to 30, matching the index range of each slot's pairs; the
        // two counts of 31 have to stay equal.
        for (int i = 0; i < 31; ++i) l.push_back(i);
    }
    // NaN compares unequal to every number, so no candidate can equal the baseline of its slot.
    const std::vector<double> baseline(kSlots, std::numeric_limits<double>::quiet_NaN());
    for (auto _ : state) {
        // The first callback prices one candidate in its slot, the second a move between
        // candidates of two slots. With 31 on each side, two neighbouring slots have 961 possible
        // moves.
        const SequenceOptimum best = optimize_sequence(
            lists, baseline, [&](double c, std::size_t k) { return pair_slot_cost(run, slots, c, k); },
            [&](double a, double b, std::size_t i, std::size_t j) { return pair_transition_cost(run, slots, a, b, i, j); });
        benchmark::DoNotOptimize(best.best_cost);
    }
}
BENCHMARK(BM_PairAboveTransitionSearch)->Unit(benchmark::kMillisecond);

void BM_PairAboveTransitionAdapter(benchmark::State& state) {
    const std::string style = "smooth-pop-chords", side = "above";
    const std::vector<Note> melody = melody_notes();
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    // 71 and 63 are the highest and lowest pitches that melody_pitch yields, so they have to
    // change along with it.
    const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 71, 63, side, style, 2);
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = &scale;
    ctx.bounds = &bounds;
    ctx.tonic = 0.0;
    ctx.records = chord_records();
    ctx.params = SmoothPopPairAboveTransitionParams{.lower_limit = 40, .pair_ceiling = 84, .pair_high_limit = 96};
    std::vector<Voice> base(2);
    for (std::size_t k = 0; k < kSlots; ++k) {
        // Leaps and a crossing now and then, so the search has work to do.
        base[0].notes.push_back(Note{melody_pitch(k) + (k % 7 == 3 ? -2.0 : 4.0), double(k), 1.0, std::nullopt, std::nullopt});
        // Slots 2, 7, 12 and so on lift the upper voice an octave, from 9 to 21 semitones over the
        // melody, while slots 3, 10 and 17 drop the lower voice beneath it. Slot 17 has both.
        base[1].notes.push_back(Note{melody_pitch(k) + (k % 5 == 2 ? 21.0 : 9.0), double(k), 1.0, std::nullopt, std::nullopt});
    }
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        output_adapter_smooth_pop_pair_above_transition(voices, 2, ctx);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_PairAboveTransitionAdapter)->Unit(benchmark::kMillisecond);

void BM_SequenceWholeRevoicing(benchmark::State& state) {
    const std::string style = "smooth-pop-chords", side = "both";
    const std::vector<Note> melody = melody_notes();
    const AdapterBounds bounds = build_adapter_bounds(2.0, 71, 63, side, style, 3);
    std::vector<ChordEvent> events;
    for (const SlotRecord& r : chord_records()) events.push_back(ChordEvent{r.position, r.label, {}});
    const ChordEventIndex chords(events);
    std::vector<Voice> base(3);
    for (std::size_t k = 0; k < kSlots; ++k) {
        const double m = melody_pitch(k);
        base[0].notes.push_back(Note{m + (k % 6 == 1 ? 1.0 : 4.0), double(k), 1.0, std::nullopt, std::nullopt});
        // Every fourth slot, from slot 2, puts this voice an octave higher, which makes a leap up
        // and back; the voice above it in the list closes to one semitone over the melody at slots
        // 1, 7, 13.
        base[1].notes.push_back(Note{m + (k % 4 == 2 ? 20.0 : 8.0), double(k), 1.0, std::nullopt, std::nullopt});
        base[2].notes.push_back(Note{m - 12.0, double(k), 1.0, std::nullopt, std::nullopt});
    }
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        // Set up anew around each iteration's copy of the voices, so the set-up, with its scale
        // vector, is timed along with the search.
        SequenceRun run{voices, 0, 1, 2, melody, chords, 0.0, std::vector<double>{0, 2, 4, 5, 7, 9, 11}};
        run.above_bound = bounds.above_ceiling;
        run.below_bound = bounds.below_ceiling;
        run.bass_floor = bounds.bass_floor;
        // Has to match the number of notes in the melody and in each voice, all built with kSlots.
        run.slots = kSlots;
        whole_sequence_revoicing(run);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_SequenceWholeRevoicing)->Unit(benchmark::kMillisecond);

}  // namespace
