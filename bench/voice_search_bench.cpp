// Speed of the voice search's hot paths: chord voicing enumeration and the full Viterbi search
// (every pair of adjacent candidates scored) at 200 candidates per slot. Allocations are counted
// with a replaced global operator new and reported per scored transition.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/search/stochastic_sampling.hpp"
#include "engine/search/viterbi_dp.hpp"
#include "engine/search/voicing_generator.hpp"

namespace {
// The replaced global allocation functions add to this one counter, and the search and transition
// benchmarks read it before and after the measured calls, so that only the difference is charged
// to them. Candidate lists come from the voicing generator and are brought to a fixed size, which
// makes the number of scored transitions known in advance. Counts are summed over all iterations
// and divided at the end.
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t size) {
    // Relaxed order is enough, as the counter guards no other data and only its total matters.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, while operator new has to return a usable pointer, so
    // a request for 0 asks for 1.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Memory now comes from malloc, so every matching delete has to use free; replace or remove the
// whole set together. Frees are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace cantor::engine;

namespace {

constexpr std::size_t kCandidates = 200;
const char* const kChords[] = {"I", "IV", "V", "vi", "ii", "V7", "I", "iii"};

// Runs from the top voice down, as lowest and highest pitch; neighbouring ranges overlap.
std::vector<VoiceRange> four_ranges() { return {{60, 84}, {50, 76}, {40, 67}, {33, 55}}; }

// Exactly kCandidates voicings of the chord, labelled with its root and quality.
std::vector<Voicing> slot_candidates(const std::string& chord, double position) {
    std::vector<Voicing> list = generateAllVoicings(chord, 0, 4, four_ranges(), false, position);
    std::vector<Voicing> out;
    // A longer list is cut at 200 and a shorter one goes round again: 150 voicings would give all
    // of them and then the first 50 once more. The empty test ends the loop when the chord has no
    // voicing, and the slot is then empty.
    for (std::size_t i = 0; out.size() < kCandidates && !list.empty(); ++i) out.push_back(list[i % list.size()]);
    for (auto& v : out) {
        v.root = 0;
        v.quality = "major";
    }
    return out;
}

// Penalties are negative and bonuses positive. Both scoring benchmarks use this profile, so their
// transition rates rest on the same weights.
VoiceLeadingProfile bench_profile() {
    VoiceLeadingProfile p;
    p.parallelPerfectPenalty = -20;
    p.stepwiseBonus = 4;
    p.commonToneBonus = 5;
    p.contraryMotionBonus = 3;
    p.requireLeapRecovery = true;
    p.parallelMotionPenalty = -2;
    p.voiceCrossingPenalty = -10;
    p.voiceOverlapPenalty = -4;
    p.tritoneLeapPenalty = -6;
    p.antiLockstepPenalty = -5;
    p.thirdSixthBonus = 2;
    return p;
}

void BM_GenerateAllVoicings(benchmark::State& state) {
    std::size_t produced = 0;
    for (auto _ : state) {
        auto list = generateAllVoicings(kChords[state.iterations() % 8], 0, 4, four_ranges(), false, 0);
        produced += list.size();
        benchmark::DoNotOptimize(list);
    }
    // Total voicings over total calls, thus the mean size of a returned list.
    state.counters["voicings_per_call"] = static_cast<double>(produced) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GenerateAllVoicings);

void BM_ViterbiSearch(benchmark::State& state) {
    const std::size_t slots = static_cast<std::size_t>(state.range(0));
    std::vector<std::vector<Voicing>> lattice;
    std::vector<Note> melody;
    for (std::size_t s = 0; s < slots; ++s) {
        lattice.push_back(slot_candidates(kChords[s % 8], static_cast<double>(s)));
        melody.push_back(Note{72.0 + static_cast<double>((s * 5) % 7), static_cast<double>(s), 1, std::nullopt, {}});
    }
    ViterbiGuidance guidance;
    guidance.key = GuidanceKey{0, false};
    // One entry per slot, so its length follows the lattice.
    guidance.phraseProgress = std::vector<double>(slots, 0.5);
    const VoiceLeadingProfile profile = bench_profile();
    // Every candidate of a slot against every candidate of the next: 16 slots give 15 x 200 x 200
    // = 600,000. It relies on full slots, and on at least two of them, since it is a divisor
    // below.
    const double transitions = static_cast<double>(slots - 1) * kCandidates * kCandidates;
    long long allocations = 0;
    for (auto _ : state) {
        // Seeding again in every iteration gives each search the same random sequence, so the
        // iterations do equal work.
        RandomSource random = RandomSource::seeded(42);
        const long long before = g_allocations.load(std::memory_order_relaxed);
        ViterbiResult r = viterbi_entry(lattice, melody, {}, profile, 5, {}, std::nullopt, guidance, random);
        // Covers only what is allocated between the two reads, which leaves out building the
        // lattice and the melody.
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(r);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["transitions_per_s"] = benchmark::Counter(transitions * iterations, benchmark::Counter::kIsRate);
    state.counters["allocs_per_transition"] = static_cast<double>(allocations) / (transitions * iterations);
    state.counters["allocs_per_search"] = static_cast<double>(allocations) / iterations;
}
BENCHMARK(BM_ViterbiSearch)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The transition score alone over every pair of two slots: the inner loop of the search.
void BM_TransitionPairs(benchmark::State& state) {
    const auto a = slot_candidates("I", 0), b = slot_candidates("V", 1);
    const ViterbiScoreParams params = viterbi_score_params(bench_profile(), std::nullopt);
    std::vector<TransitionState> from(a.size());
    // from[i] belongs to a[i]; the scoring loop passes the two together under the same index.
    // Filling them here keeps this work out of the timing.
    for (std::size_t i = 0; i < a.size(); ++i) initial_transition_state_into(a[i], from[i]);
    TransitionSlot slot;
    // Agrees with the two pitches that follow: 74 - 72 = 2.
    slot.melodyMotion = 2;
    slot.previousMelodyPitch = 72;
    slot.melodyPitch = 74;
    slot.slotIndex = 1;
    // One output object serves all calls, so each call writes over the last result and no new
    // object is made per pair.
    TransitionState out;
    long long allocations = 0;
    double sum = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        for (std::size_t j = 0; j < b.size(); ++j) {
            // With 200 candidates on both sides this makes 40,000 calls per iteration.
            for (std::size_t i = 0; i < a.size(); ++i) sum += transition_score_into(a[i], b[j], params, from[i], slot, out);
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    // Using the sum after the loop keeps the compiler from dropping the scoring calls as dead
    // code.
    benchmark::DoNotOptimize(sum);
    // Taken from the real list sizes, so the rates stay right if a slot holds another number of
    // candidates.
    const double pairs = static_cast<double>(a.size() * b.size()) * static_cast<double>(state.iterations());
    state.counters["transitions_per_s"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
    state.counters["allocs_per_transition"] = static_cast<double>(allocations) / pairs;
}
BENCHMARK(BM_TransitionPairs);

}  // namespace
