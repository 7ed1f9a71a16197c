// compose_counter_melody on melodies of 16, 64 and 256 notes below the melody, over a two-octave
// range: rhythm, two composition passes, reconciliation and finishing.
#include <benchmark/benchmark.h>

#include "engine/counterpoint/counter_melody_composer.hpp"

namespace {

using namespace cantor::engine;

// Measures how composing a line below the melody scales with melody length. The request is built
// once per size, from a sixteen-note contour and a four-chord cycle that repeat as often as
// needed, and each iteration composes from that same unchanged request.
CounterMelodyRequest make_request(size_t count) {
    static const double contour[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 69, 71, 72, 76, 74, 72};
    static const char* const numerals[] = {"I", "IV", "V", "I"};
    CounterMelodyRequest r;
    double t = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every fourth note is half as long, so four notes last 3.5 and the chords start at 0,
        // 3.5, 7 and 10.5.
        const double d = (i % 4 == 3) ? 0.5 : 1.0;
        r.melody.push_back(Note{contour[i % 16], t, d, {}, {}});
        if (i % 4 == 0) r.chords.push_back(ChordEvent{t, numerals[(i / 4) % 4], {}});
        t += d;
    }
    r.scale = {0, 2, 4, 5, 7, 9, 11};
    r.side = Side::Below;
    r.low = 45;
    r.high = 71;
    return r;
}

void BM_ComposeCounterMelody(benchmark::State& state) {
    const CounterMelodyRequest request = make_request(size_t(state.range(0)));
    for (auto _ : state) {
        auto line = compose_counter_melody(request);
        benchmark::DoNotOptimize(line);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeCounterMelody)->Arg(16)->Arg(64)->Arg(256)->Complexity();

}  // namespace
