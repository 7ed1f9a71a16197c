// The gospel three-voice search and repair on 256 positions. The search sees octave leaps of the
// bottom voice at every position, so every position scores its full 20 x 20 x 20 triples and the
// sequence optimiser runs; the repair sees a top voice a semitone under the melody with the lower
// voices off the chord, so every position tries its guarded re-voicing over 24 x 20 x 20 triples.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/adapters/gospel/gospel_voicing.hpp"

namespace {

using namespace cantor::engine;

constexpr int kPositions = 256;

Note at(double pitch, int i) { return Note{pitch, static_cast<double>(i), 1, std::nullopt, std::nullopt}; }

std::vector<Note> melody_line() {
    const double line[] = {72, 74, 76, 77, 79, 77, 76, 74};
    std::vector<Note> melody;
    for (int i = 0; i < kPositions; ++i) melody.push_back(at(line[i % 8], i));
    return melody;
}

GospelRules rules() {
    GospelRules r;
    r.other_floor = 40;
    r.bass_floor = 28;
    r.below_ceiling = 84;
    r.above_ceiling = 96;
    return r;
}

void BM_GospelVoicingSearch(benchmark::State& state) {
    const std::vector<Note> melody = melody_line();
    std::vector<Voice> base(3);
    for (int i = 0; i < kPositions; ++i) {
        const double m = melody[i].pitch;
        base[0].notes.push_back(at(m + 4, i));
        base[1].notes.push_back(at(m - 8, i));
        base[2].notes.push_back(at(i % 2 == 0 ? m - 24 : m - 12, i));
    }
    const GospelChordReader chords({{0.0, "I", {0, 4, 7}}}, 0.0);
    const GospelRules r = rules();
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        gospel_voicing_search(voices, kPositions, r, melody, chords);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_GospelVoicingSearch)->Unit(benchmark::kMillisecond);

void BM_GospelVoicingRepair(benchmark::State& state) {
    const std::vector<Note> melody = melody_line();
    std::vector<Voice> base(3);
    for (int i = 0; i < kPositions; ++i) {
        const double m = melody[i].pitch;
        base[0].notes.push_back(at(m - 1, i));
        base[1].notes.push_back(at(m - 6, i));
        base[2].notes.push_back(at(m - 13, i));
    }
    const GospelChordReader chords({{0.0, "I", {0, 4, 7}}}, 0.0);
    const GospelRules r = rules();
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        gospel_voicing_repair(voices, kPositions, r, melody, chords, 96.0);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_GospelVoicingRepair)->Unit(benchmark::kMillisecond);

}  // namespace
