// The full-chords passes on a 256-note line: the chord-tone integrity pass with three voices, and
// the two-voices-above clean-up with voices that leap and cross so its sequence search runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"
#include "engine/adapters/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

constexpr std::size_t kNotes = 256;

// A fixed, repeatable scatter of pitches (no engine randomness involved).
struct Scatter {
    // The fixed seed restarts with each Scatter, so every Line draws from the start of the same
    // sequence and runs stay comparable.
    std::uint32_t state = 12345u;
    // Steps a linear congruential generator whose unsigned arithmetic wraps at 2^32, then reduces
    // the upper 16 bits, because the low bits of such a generator repeat quickly. The result lies
    // in 0 to span - 1, so span must be positive.
    int next(int span) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(span));
    }
};

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// Owns the data a context points into, so a Line must stay alive and in place while a context
// taken from it is used.
struct Line {
    std::string family = "basic-triads";
    std::string side;
    std::vector<Note> melody;
    OptionalPitchClassLists chord_slots;
    std::vector<double> roots;
    OptionalTexts qualities;
    std::vector<SlotToneRecord> timeline;
    AdapterBounds bounds;
    std::vector<Voice> voices;

    // offsets needs at least count entries, as they are read unchecked. Each slot draws a melody
    // pitch, a chord and then one value per voice, so changing count also changes the melody and
    // chords of later slots.
    Line(std::string s, std::size_t count, const std::vector<int>& offsets) : side(std::move(s)) {
        static const char* kLabels[] = {"I", "IV", "V", "vi", "ii", "iii"};
        static const double kRoots[] = {0, 5, 7, 9, 2, 4};
        Scatter r;
        voices.assign(count, Voice{"v", {}});
        for (std::size_t i = 0; i < kNotes; ++i) {
            const double t = static_cast<double>(i);
            const double m = 60.0 + r.next(22);
            const int chord = r.next(6);
            melody.push_back(note(m, t));
            roots.push_back(kRoots[chord]);
            qualities.emplace_back(chord >= 3 ? "minor" : "major");
            chord_slots.emplace_back(std::vector<double>{kRoots[chord], kRoots[chord] + 4, kRoots[chord] + 7});
            timeline.push_back(SlotToneRecord{kLabels[chord], {}, t});
            // The draw shifts each voice by -2 to 2 semitones around its offset: over a melody
            // note of 60, offset 3 gives 61 to 65.
            for (std::size_t v = 0; v < count; ++v) voices[v].notes.push_back(note(m + offsets[v] + r.next(5) - 2, t));
        }
        bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, side, family,
                                      static_cast<double>(count));
    }

    AdapterContext context() const {
        AdapterContext c;
        cantor::engine::testing::set_family_style(c, family);
        cantor::engine::testing::set_style(c, family);
        cantor::engine::testing::set_side(c, side);
        c.melody = &melody;
        c.pitch_classes_by_position = &chord_slots;
        c.roots = &roots;
        c.qualities = &qualities;
        c.tones = timeline;
        c.tonic = 0.0;
        c.bounds = &bounds;
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        return c;
    }
};

void BM_ChordToneIntegrityThreeVoices(benchmark::State& state) {
    const Line line("above", 3, {3, 8, 14});
    const AdapterContext context = line.context();
    for (auto _ : state) {
        // Each iteration starts from a fresh copy so that it never works on the previous result;
        // the copying is part of the measured time.
        std::vector<Voice> voices = line.voices;
        output_adapter_full_chords_chord_tone_integrity(voices, 3, context);
        benchmark::DoNotOptimize(voices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNotes));
}
BENCHMARK(BM_ChordToneIntegrityThreeVoices)->Unit(benchmark::kMillisecond);

void BM_TwoAboveCleanup(benchmark::State& state) {
    // Offsets 4 and 9 put the voices 2 to 6 and 7 to 11 semitones above the melody, so they don't
    // cross yet. Raising voice 0 by 12 moves it to 14 to 18, above voice 1, on 86 of the 256
    // slots. The context is taken after this change.
    Line line("above", 2, {4, 9});
    // Octave leaps and crossings every few slots, so every slot keeps up to 32 pairs and the
    // sequence search runs.
    for (std::size_t i = 0; i < kNotes; i += 3) line.voices[0].notes[i].pitch += 12.0;
    const AdapterContext context = line.context();
    for (auto _ : state) {
        std::vector<Voice> voices = line.voices;
        output_adapter_basic_triads_2v_above_cleanup(voices, 2, context);
        benchmark::DoNotOptimize(voices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNotes));
}
BENCHMARK(BM_TwoAboveCleanup)->Unit(benchmark::kMillisecond);

}  // namespace
