// The basic-triads three-voice below transition clean-up on 256 melody notes: the passage
// re-voicing over slots of 26 candidate stacks each (plus the present one), alone and with the
// slot building, and the whole one-voice-below clean-up for comparison.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_below_transition.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Times the below-melody clean-ups on one fixed passage, built by the setup's constructor: a
// repeating eight-note line, chord labels and three voices underneath. Each benchmark makes its
// own setup outside the timed loop and hands it over through the shared context. Every iteration
// begins with a new copy of the starting voices, so none sees what an earlier one changed; that
// copy is part of the measured time.
constexpr int kNotes = 256;

// `context` holds the addresses of this object's own `melody` and `bounds`. A copied setup would
// still point at the first object's members, so build it in place and keep it alive while the
// context is in use.
struct BelowSetup {
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Voice> voices = std::vector<Voice>(3);

    BelowSetup() {
        const double line[] = {72, 74, 76, 77, 76, 74, 72, 71};
        for (int i = 0; i < kNotes; ++i) melody.push_back(Note{line[i % 8], double(i), 1, std::nullopt, std::nullopt});
        bounds.above_ceiling = 84;
        bounds.below_ceiling = 84;
        cantor::engine::testing::set_style(context, style);
        cantor::engine::testing::set_side(context, side);
        context.melody = &melody;
        context.bounds = &bounds;
        context.tonic = 0.0;
        std::vector<SlotRecord> records;
        std::vector<SlotToneRecord> tones;
        const char* labels[] = {"I", "IV", "V", "vi"};
        // One label covers two notes, which gives 128 records: notes 0 and 1 fall under I, 2 and 3
        // under IV, 4 and 5 under V, 6 and 7 under vi. The cycle then restarts together with the
        // eight-note line.
        for (int i = 0; i < kNotes; i += 2) {
            records.push_back({double(i), labels[(i / 2) % 4], {}});
            tones.push_back({labels[(i / 2) % 4], {}, double(i)});
        }
        context.records = records;
        context.tones = tones;
        context.params = BasicTriads3vBelowTransitionParams{.bass_floor = 36.0, .upper_floor = 40.0};
        // The bass leaps an octave at every other slot: the re-voicing always runs.
        for (int i = 0; i < kNotes; ++i) {
            const double m = melody[i].pitch;
            voices[0].notes.push_back(Note{m - 5, double(i), 1, 0.8, std::nullopt});
            voices[1].notes.push_back(Note{m - 9, double(i), 1, 0.8, std::nullopt});
            // Under a melody of 72, 74, 76 the bass goes 60, 50, 64. Its lowest pitch is 71 - 24 =
            // 47, still over the bass floor of 36.
            voices[2].notes.push_back(Note{m - (i % 2 == 0 ? 12 : 24), double(i), 1, 0.8, std::nullopt});
        }
    }
};

void BM_BelowTransitionSequencePass(benchmark::State& state) {
    using namespace three_voice_below;
    BelowSetup s;
    TriadBelowRegister reg;
    // Built once, from the same voices that every iteration copies, so slots and voices agree and
    // the building stays off the clock.
    const auto slots = build_below_transition_slots(s.voices, s.context, reg, 0.0);
    std::size_t stacks = 0;
    for (const auto& slot : slots) stacks += slot.candidates.size();
    for (auto _ : state) {
        std::vector<Voice> voices = s.voices;
        benchmark::DoNotOptimize(below_transition_sequence_pass(voices, slots, reg.scale));
        benchmark::DoNotOptimize(voices);
    }
    state.counters["stacks_per_slot"] = double(stacks) / double(slots.size());
}

void BM_BelowTransitionWholeCleanup(benchmark::State& state) {
    BelowSetup s;
    for (auto _ : state) {
        std::vector<Voice> voices = s.voices;
        output_adapter_basic_triads_3v_below_transition_cleanup(voices, 3, s.context);
        benchmark::DoNotOptimize(voices);
    }
}

void BM_OneVoiceBelowCleanup(benchmark::State& state) {
    BelowSetup s;
    // Replaces the three-voice parameters from the constructor; the melody, bounds, records and
    // tones stay as they were.
    s.context.params = BasicTriads1vBelowParams{.floor = 36.0};
    for (auto _ : state) {
        std::vector<Voice> voices{s.voices[2]};
        output_adapter_basic_triads_1v_below_cleanup(voices, 1, s.context);
        benchmark::DoNotOptimize(voices);
    }
}

}  // namespace

BENCHMARK(BM_BelowTransitionSequencePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BelowTransitionWholeCleanup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneVoiceBelowCleanup)->Unit(benchmark::kMillisecond);
