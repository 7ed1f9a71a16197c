/*
 * Two sonorities are compared by matching their entries on id, and a third measure looks at one
 * sonority against a planned chord. An entry with no partner in the previous sonority drops out of
 * the id-matched motion tests but still counts for unisons, gaps and leading tones. The motion
 * counts include the parallel count, which can also be taken by itself. Nothing is kept between
 * calls.
 */
#include "engine/adapters/cross_style/final_sonority_checks.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/js_numeric.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

constexpr double kEps = 0.000001;

long long integer_interval(double a, double b) { return round_saturating(std::fabs(a - b)); }

// The pointer leads into `previous`, so it holds only while that vector is alive and unchanged.
// Null means the id is new; with duplicate ids the first entry wins.
const double* previous_pitch(const std::vector<SonorityEntry>& previous, double id) {
    for (const SonorityEntry& e : previous)
        if (e.id == id) return &e.pitch;
    return nullptr;
}

std::vector<double> ascending_pitches(const std::vector<SonorityEntry>& s) {
    std::vector<double> out;
    for (const SonorityEntry& e : s) out.push_back(e.pitch);
    // NaN sorts before every number, which keeps the ordering consistent; a plain less-than would
    // not be a valid sort order with NaN present.
    std::stable_sort(out.begin(), out.end(), [](double a, double b) { return !std::isnan(b) && (std::isnan(a) || a < b); });
    return out;
}

}  // namespace

// Pairs are tested twice, by id and then by rank in pitch order, so one motion such as 48 and 55
// to 50 and 57 can add two to the count.
unsigned count_parallel_perfects(const std::vector<SonorityEntry>& previous, const std::vector<SonorityEntry>& next) {
    unsigned count = 0;
    for (std::size_t i = 0; i < next.size(); ++i) {
        for (std::size_t j = i + 1; j < next.size(); ++j) {
            const double* pa = previous_pitch(previous, next[i].id);
            const double* pb = previous_pitch(previous, next[j].id);
            if (pa == nullptr || pb == nullptr) continue;
            if (is_parallel_perfect_interval_rounded(*pa, *pb, next[i].pitch, next[j].pitch)) ++count;
        }
    }
    // The rank pass indexes both sorted lists with the same i and j, so it needs equal sizes. It
    // also sees pairs whose ids changed or whose voices swapped places.
    if (previous.size() == next.size()) {
        const auto pp = ascending_pitches(previous);
        const auto np = ascending_pitches(next);
        for (std::size_t i = 0; i < np.size(); ++i)
            for (std::size_t j = i + 1; j < np.size(); ++j)
                if (is_parallel_perfect_interval_rounded(pp[i], pp[j], np[i], np[j])) ++count;
    }
    return count;
}

SonorityCounts sonority_motion_counts(const std::vector<SonorityEntry>& previous, const std::vector<SonorityEntry>& next,
                                      int tonic) {
    SonorityCounts counts;
    for (std::size_t i = 0; i < next.size(); ++i) {
        for (std::size_t j = i + 1; j < next.size(); ++j) {
            const double a = next[i].pitch, b = next[j].pitch;
            // A shared pitch counts as a crossing whatever came before, even for an entry that is
            // new.
            if (std::fabs(a - b) < kEps) {
                ++counts.crossings;
                continue;
            }
            const double* pa = previous_pitch(previous, next[i].id);
            const double* pb = previous_pitch(previous, next[j].id);
            if (pa == nullptr || pb == nullptr) continue;
            // Only a change of order counts: 60 and 64 going to 65 and 62 is a crossing, while a
            // pair that was already crossed and stays so is not.
            if ((a > b + kEps && *pa < *pb - kEps) || (a < b - kEps && *pa > *pb + kEps)) ++counts.crossings;
        }
    }
    const auto sorted = ascending_pitches(next);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] - sorted[i - 1] > 12.000001) ++counts.wide_gaps;

    if (!next.empty()) {
        std::size_t lo = 0, hi = 0;
        for (std::size_t i = 1; i < next.size(); ++i) {
            if (next[i].pitch < next[lo].pitch) lo = i;
            // On ties the lowest keeps the first entry and the highest takes the last, so a
            // sonority all on one pitch still yields two different outer entries.
            if (next[i].pitch >= next[hi].pitch) hi = i;
        }
        const double* pl = previous_pitch(previous, next[lo].id);
        const double* ph = previous_pitch(previous, next[hi].id);
        if (next[lo].id != next[hi].id && pl != nullptr && ph != nullptr) {
            const double dl = next[lo].pitch - *pl;
            const double dh = next[hi].pitch - *ph;
            if ((dl > kEps && dh > kEps) || (dl < -kEps && dh < -kEps)) {
                const long long v = round_saturating(next[hi].pitch - next[lo].pitch);
                const long long cls = ((v % 12) + 12) % 12;
                // The upper entry must move by more than two semitones: 48 to 50 below and 60 to
                // 69 above end 19 apart, class 7, and set the flag.
                if ((cls == 0 || cls == 7) && std::fabs(dh) > 2.000001) counts.hidden_perfect = 1;
            }
        }
    }
    counts.parallel_perfects = count_parallel_perfects(previous, next);

    // The added 12 keeps the class in 0 to 11 for tonic 0 or a negative one; tonic 0 gives leading
    // 11 and flat_sixth 8.
    const int leading = ((tonic - 1) % 12 + 12) % 12;
    const int flat_sixth = ((tonic + 8) % 12 + 12) % 12;
    for (const SonorityEntry& e : next)
        if (integer_pitch_class(e.pitch) == leading) ++counts.leading_tones;
    for (const SonorityEntry& e : next) {
        if (e.id == kMelodySonorityId) continue;
        const double* before = previous_pitch(previous, e.id);
        if (before == nullptr) continue;
        const long long k = integer_interval(e.pitch, *before);
        const int from = integer_pitch_class(*before), to = integer_pitch_class(e.pitch);
        // Three semitones is a bad leap only between these two classes: with tonic 0, 68 to 71
        // counts and 60 to 63 does not.
        const bool augmented_second =
            k == 3 && ((from == flat_sixth && to == leading) || (from == leading && to == flat_sixth));
        if (k > 12 || k == 6 || augmented_second) ++counts.bad_leaps;
    }
    return counts;
}

ChordCoverage final_chord_coverage(const std::vector<SonorityEntry>& sonority, double melody_pitch, int root,
                                   std::optional<int> third, std::optional<int> fifth) {
    ChordCoverage coverage;
    std::optional<double> lowest;
    for (const SonorityEntry& e : sonority)
        if (e.id != kMelodySonorityId && (!lowest || e.pitch < *lowest)) lowest = e.pitch;
    // With no added voice below the melody, bass_degree stays 0, the same value as a root in the
    // bass.
    if (lowest && *lowest < melody_pitch - kEps) {
        const int cls = integer_pitch_class(*lowest);
        if (cls == root) coverage.bass_degree = 0;
        else if (third && cls == *third) coverage.bass_degree = 1;
        else if (fifth && cls == *fifth) coverage.bass_degree = 2;
        else coverage.bass_degree = 3;
    }
    // The melody counts here too, so a chord tone that it alone sings is not missing. An absent
    // third or fifth is never reported missing.
    auto sounding = [&](int c) {
        return std::any_of(sonority.begin(), sonority.end(), [&](const SonorityEntry& e) { return integer_pitch_class(e.pitch) == c; });
    };
    const bool root_missing = !sounding(root);
    const bool third_missing = third && !sounding(*third);
    const bool fifth_missing = fifth && !sounding(*fifth);
    coverage.root_or_third_missing = (root_missing || third_missing) ? 1u : 0u;
    coverage.chord_tone_missing = (root_missing || third_missing || fifth_missing) ? 1u : 0u;
    return coverage;
}

}  // namespace cantor::engine
