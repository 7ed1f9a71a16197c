// plan_skeleton on melodies of 16, 64 and 256 notes, for the phrase-sequence planner (greedy fill
// and phrase search) and the melody-aligned planner (per-note mode with each harmonic pace, and
// its path search).
#include <benchmark/benchmark.h>

#include "engine/skeleton/skeleton_planner.hpp"

namespace {

using namespace cantor::engine;

// A C major tune of `count` notes: mostly steps, quarter and eighth notes, a strong phrase end
// every eight notes.
PlanSkeletonRequest make_request(size_t count, const std::string& mode, SkeletonGenerationConfig config) {
    static const double contour[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 69, 71, 72, 76, 74, 72};
    PlanSkeletonRequest r;
    double t = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every fourth note lasts half a beat, so four notes take 3.5 beats and all sixteen of the
        // contour take 14.
        const double d = (i % 4 == 3) ? 0.5 : 1.0;
        r.melodyNotes.push_back(Note{contour[i % 16], t, d, {}, {}});
        // A boundary carries the index and start of the phrase's last note, so it must be added
        // before t moves on. Note 7 gives a weak end at beat 6.5, note 15 a strong one at 13.5.
        // Fewer than eight notes give no boundary.
        if (i % 8 == 7) r.phrases.push_back(PhraseBoundary{double(i), t, (i % 16 == 15) ? "strong" : "weak"});
        t += d;
    }
    r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    r.skeletonMode = mode;
    // Only the config field that belongs to the mode is filled; the other keeps its default. Any
    // mode but this exact string takes the other branch.
    if (mode == "melody-aligned") r.melodyAlignedConfig = config;
    else r.skeletonConfig = config;
    return r;
}

// The request is built by the caller before the loop, so only the planning call and the release of
// its response are timed.
void run(benchmark::State& state, const PlanSkeletonRequest& request) {
    for (auto _ : state) {
        auto response = plan_skeleton_worker(request);
        benchmark::DoNotOptimize(response);
    }
    // The note count is the N against which Complexity() fits the times of the three sizes.
    state.SetComplexityN(static_cast<int64_t>(request.melodyNotes.size()));
}

void BM_PhraseSequenceGreedy(benchmark::State& state) {
    run(state, make_request(size_t(state.range(0)), "phrase-sequence", {}));
}

void BM_PhraseSequenceSearch(benchmark::State& state) {
    SkeletonGenerationConfig c;
    c.plannerMode = "phrase-sequence-planner";
    run(state, make_request(size_t(state.range(0)), "phrase-sequence", c));
}

void BM_PhraseSequenceAlternateRoots(benchmark::State& state) {
    SkeletonGenerationConfig c;
    // The one setting that differs from the greedy benchmark, so the gap between the two results
    // is the cost of this option.
    c.penalizeAlternateRootImplication = true;
    run(state, make_request(size_t(state.range(0)), "phrase-sequence", c));
}

// All melody-aligned benchmarks share these settings and vary only pace and planner. A null mode
// leaves the config's default planner in place.
void melody_aligned(benchmark::State& state, const char* pace, const char* mode) {
    SkeletonGenerationConfig c;
    c.harmonicPace = pace;
    c.beatsPerChord = 2;
    c.finalNoteChord = true;
    if (mode != nullptr) c.plannerMode = mode;
    run(state, make_request(size_t(state.range(0)), "melody-aligned", c));
}

void BM_MelodyAlignedBusy(benchmark::State& state) { melody_aligned(state, "busy", nullptr); }
void BM_MelodyAlignedModerate(benchmark::State& state) { melody_aligned(state, "moderate", nullptr); }
void BM_MelodyAlignedHeld(benchmark::State& state) { melody_aligned(state, "held", nullptr); }
// Uses the same busy pace as BM_MelodyAlignedBusy, so the two can be compared planner against
// planner.
void BM_MelodyAlignedPathSearch(benchmark::State& state) { melody_aligned(state, "busy", "phrase-sequence-planner"); }

}  // namespace

// Each size is four times the last; 256 notes hold 32 phrase ends, half of them strong.
BENCHMARK(BM_PhraseSequenceGreedy)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_PhraseSequenceSearch)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_PhraseSequenceAlternateRoots)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_MelodyAlignedBusy)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_MelodyAlignedModerate)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_MelodyAlignedHeld)->Arg(16)->Arg(64)->Arg(256)->Complexity();
BENCHMARK(BM_MelodyAlignedPathSearch)->Arg(16)->Arg(64)->Arg(256)->Complexity();
