/*
 * Chooses one voicing per melody slot so that the summed scores of the path are highest. A local
 * score judges a voicing against its melody note, and a transition score judges the move from the
 * voicing before it. The lattice search adds both slot by slot, keeps a back-pointer for each cell
 * and then walks back from the chosen last cell. A transition state travels with each path:
 * motions, leap runs and open dissonances written by one move are read by the next. Cheap upper
 * bounds let the search skip moves, so a change to a score term may need the matching change in
 * its bound.
 */
#include "engine/search/viterbi_dp.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/psychoacoustic_scoring.hpp"
#include "engine/search/sounding_pitch_checks.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {


// Gives 0 for NaN as well as for 0, so callers that may hold a NaN motion have to test for it
// separately.
double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// One tendency of a melody note. The degree, the resolution and the chord roots in `primary` and
// `secondary` are all counted in semitones above the tonic; `in_minor` says whether the row also
// holds in a minor key.
struct TendencyRow {
    const char* name;
    double degree;
    bool in_minor;
    double resolution;
    double weight;
    double primary[2];
    double secondary[2];
};

// The degrees differ from row to row, so at most one row can match and their order does not
// matter. In minor only the first two rows apply.
constexpr TendencyRow kTendencies[] = {
    {"leading-tone", 11, true, 0, 1.0, {7, 11}, {2, 5}},
    {"supertonic", 2, true, 0, 0.6, {7, 0}, {5, 2}},
    {"raised-four", 6, false, 7, 0.8, {2, 7}, {0, 5}},
    {"lowered-seven", 10, false, 5, 0.5, {5, 10}, {0, 2}},
};

// The degree is compared exactly, so a pitch that lies between two semitones has no tendency. In
// C, melody 71 has degree 11 and finds the first row.
const TendencyRow* tendency_row(double melodyPitch, double tonic, bool isMinor) {
    const double d = pitch_class(melodyPitch - tonic);
    for (const auto& row : kTendencies) {
        if (row.degree == d && (!isMinor || row.in_minor)) return &row;
    }
    return nullptr;
}

}  // namespace

namespace {

// The chord tones of chord_pitch_classes into a small buffer; gives the count (0 without a root).
std::size_t chord_tones_into(std::optional<double> root, const std::optional<std::string>& quality,
                             std::array<double, 4>& out) {
    if (!root) return 0;
    // A major triad is the starting point, so a missing or unlisted quality is read as major.
    double third = 4, fifth = 7;
    bool seventh = false;
    if (quality == "diminished") {
        third = 3;
        fifth = 6;
    } else if (quality == "augmented") {
        fifth = 8;
    } else if (quality == "dominant7") {
        seventh = true;
    } else if (quality == "minor") {
        third = 3;
    }
    std::size_t n = 0;
    // The root is stored as it stands while the other tones are folded into 0 to 12. The buffer
    // therefore holds comparable pitch classes when the caller passes a root that is already a
    // class.
    out[n++] = *root;
    auto add = [&](double v) {
        for (std::size_t i = 0; i < n; ++i) {
            if (out[i] == v) return;
        }
        out[n++] = v;
    };
    // Root 9 with quality dominant7 gives 9, 1, 4 and 7: the sums 13, 16 and 19 are folded by 12.
    add(std::fmod(*root + third, 12.0));
    add(std::fmod(*root + fifth, 12.0));
    if (seventh) add(std::fmod(*root + 10.0, 12.0));
    return n;
}

}  // namespace

std::optional<std::vector<double>> chord_pitch_classes(std::optional<double> root,
                                                       const std::optional<std::string>& quality) {
    std::array<double, 4> tones{};
    const std::size_t n = chord_tones_into(root, quality, tones);
    if (n == 0) return std::nullopt;
    // Copies only the n tones that were filled in; the rest of the buffer is padding.
    return std::vector<double>(tones.begin(), tones.begin() + n);
}

// Empty when the melody note has no tendency in this key. The caller gets a copy of the row's
// name, resolution and weight.
std::optional<MelodicTendency> melodic_tendency(double melodyPitch, double tonic, bool isMinor) {
    const TendencyRow* row = tendency_row(melodyPitch, tonic, isMinor);
    if (!row) return std::nullopt;
    return MelodicTendency{row->name, row->resolution, row->weight};
}

// Pays most when the melody resolves over a chord that supports the tendency. In C, 71 moving to
// 72 earns 15 over root 7, 7.5 over root 2 and 2 over a root in neither list. If it does not
// resolve, the first two cases still earn 2 and 1, scaled by the row's weight, and the third earns
// nothing.
double tendency_resolution_score(bool hasNext, double nextPitch, double melodyPitch, double tonic, bool isMinor,
                                 double chordRoot) {
    // Without a next note there is nothing to resolve to, and nextPitch may be NaN.
    if (!hasNext) return 0.0;
    const TendencyRow* row = tendency_row(melodyPitch, tonic, isMinor);
    if (!row) return 0.0;
    const double nextDeg = pitch_class(nextPitch - tonic);
    const double rootDeg = pitch_class(chordRoot - tonic);
    const bool primary = rootDeg == row->primary[0] || rootDeg == row->primary[1];
    const bool secondary = rootDeg == row->secondary[0] || rootDeg == row->secondary[1];
    if (nextDeg == row->resolution) {
        if (primary) return 15.0 * row->weight;
        if (secondary) return 7.5 * row->weight;
        return 2.0;
    }
    if (primary) return 2.0 * row->weight;
    if (secondary) return row->weight;
    return 0.0;
}

// Turns the position in a phrase into five factors for the scores. `s` scales how far the phrase
// shape pulls each factor from its middle value, and `c` adds a further push. Progress 0.5 with s
// 0.7 and c 0 falls in Rise: tolerance 0.5, motion 0.71, pressure 0.29, consonance 0.86 and leap
// 0.86.
PhraseArcProfile phrase_arc_profile(double progress, double s, double c) {
    // Progress past the end is read as 1 and lands in Close.
    const double d = js_min(progress, 1.0);
    enum Phase { Opening, Rise, Approach, Release, Close } phase;
    double g0, g1, f0, f1, e;
    if (d < 0.15) {
        phase = Opening;
        // The long decimals are exact double values. Rounding -0.09999999999999998 to -0.1 would
        // be a different number, would shift the scores in their last digits and could turn a tie
        // between two paths.
        g0 = -0.3; g1 = -0.09999999999999998; f0 = -0.2; f1 = 0.19999999999999996; e = 0;
    } else if (d < 0.55) {
        phase = Rise;
        g0 = 0; g1 = 0.30000000000000004; f0 = -0.3; f1 = -0.19999999999999996; e = -0.19999999999999996;
    } else if (d < 0.75) {
        phase = Approach;
        g0 = 0.30000000000000004; g1 = 0.09999999999999998; f0 = -0.4; f1 = -0.4; e = -0.4;
    } else if (d < 0.9) {
        phase = Release;
        g0 = -0.09999999999999998; g1 = -0.09999999999999998; f0 = 0.09999999999999998; f1 = 0;
        e = 0.19999999999999996;
    } else {
        phase = Close;
        g0 = -0.4; g1 = -0.3; f0 = 0.4; f1 = 0.5; e = 0.5;
    }
    PhraseArcProfile f;
    // With s at 0 the first three factors are 0.5 and the last two are 1, whatever the phase.
    f.toleranceFactor = g0 * s + 0.5;
    f.motionFactor = g1 * s + 0.5;
    f.pressureFactor = f0 * s + 0.5;
    f.consonanceFactor = f1 * s + 1;
    f.leapFactor = e * s + 1;
    // Each phase moves its own factors. The upper caps of 1 and the floor of 0.3 on the leap
    // factor keep a large c from pushing these past their range; the consonance factor in Close
    // has no cap.
    if (c > 0) {
        switch (phase) {
            case Opening: break;
            case Rise: f.motionFactor = js_min(1.0, f.motionFactor + 0.1 * c); break;
            case Approach:
                f.toleranceFactor = js_min(1.0, f.toleranceFactor + 0.15 * c);
                f.leapFactor = js_max(0.3, f.leapFactor - 0.2 * c);
                break;
            case Release: f.pressureFactor = js_min(1.0, f.pressureFactor + 0.05 * c); break;
            case Close:
                f.consonanceFactor = f.consonanceFactor + 0.2 * c;
                f.pressureFactor = js_min(1.0, f.pressureFactor + 0.1 * c);
                break;
        }
    }
    return f;
}

// Sums how freely the voices move. A voice earns at most 1 against the melody and a pair of voices
// at most 0.5, which are the limits arrival_bound counts on. {60, 55} to {62, 53} with the melody
// rising 2 gives 0 for the first voice, 1 for the second and 0.5 for the pair, so 1.5. The loops
// run over the previous voices, so extra voices in the current voicing add nothing.
double voice_independence_score(const Voicing& previous, const Voicing& current, double x) {
    const auto& P = previous.pitches;
    const auto& C = current.pitches;
    const std::size_t n = P.size();
    auto moving = [&](std::size_t i) { return i >= C.size() || C[i] - P[i] != 0; };
    // A lacking voice has no motion, so it gets NaN. The explicit lacking flags below are needed
    // because sign_of turns NaN into 0: two lacking voices would otherwise look alike and earn
    // 0.15 in place of 0.5.
    auto motion = [&](std::size_t i) { return i < C.size() ? C[i] - P[i] : NAN; };
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool mi = moving(i);
        const double m = motion(i);
        // A voice the current voicing lacks moves against the melody and every other voice.
        const bool lacking = i >= C.size();
        // Against a held melody only a moving voice counts. Against a moving melody a held voice
        // earns 0.8, opposite motion 1, the same direction by another distance 0.3 and the same
        // distance nothing.
        if (x == 0) {
            sum += mi ? 0.8 : 0.0;
        } else if (!mi) {
            sum += 0.8;
        } else if (lacking || sign_of(m) != sign_of(x)) {
            sum += 1.0;
        } else if (m != x) {
            sum += 0.3;
        }
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool mj = moving(j);
            const double mj_motion = motion(j);
            const bool lacking_j = j >= C.size();
            // The same scale for two voices: one held and one moving earns 0.4, opposite motion
            // 0.5, similar motion 0.15. Two held voices, or two moving by the same interval, earn
            // nothing.
            if (mi) {
                if (!mj) sum += 0.4;
                else if (lacking || lacking_j || sign_of(m) != sign_of(mj_motion)) sum += 0.5;
                else if (m != mj_motion) sum += 0.15;
            } else if (mj) {
                sum += 0.4;
            }
        }
    }
    return sum;
}

}  // namespace cantor::engine

// ==== transition score ==========================================================================

namespace cantor::engine {

namespace {

// Without a role configuration every voice weighs 1 and the list is not read. Otherwise the
// multiplier depends on the voice's index and on how many voices move together.
double role_weight(const ViterbiScoreParams& P, const std::optional<std::vector<double>>& list, std::size_t i,
                   std::size_t n) {
    if (!P.hasRoleConfig) return 1.0;
    return voice_role_multiplier(list, i, n);
}

// The cost of a leap of `a` semitones, in two straight pieces with a jump where the second begins:
// 8 costs 8, 10 costs 24, 11 costs 52 and 12 costs 80. Callers apply the minus sign and the role
// weight.
double leap_curve(double a) {
    if (a >= 11) return 52 + (a - 11) * 28;
    if (a >= 8) return 8 + (a - 8) * 8;
    return 0;
}

// Exact comparison: a fractional interval is found only if the list holds the very same number,
// and NaN is never found.
bool in_list(const std::vector<double>& v, double x) {
    for (double e : v) {
        if (e == x) return true;
    }
    return false;
}

// Row length of the flattened pair table: the melody plus the largest number of voices. The pair
// (i, j) sits at i * kPairStride + j, and only entries with i < j are filled.
constexpr std::size_t kPairStride = kMaxSearchVoices + 1;

// Count of the parallel fifths and octaves between two verticals (melody first), by the rule of
// find_parallel_perfects, from their pair classes, without building records.
int count_parallel_perfects_small(const double* prev, std::size_t np, const double* cur, std::size_t nc,
                                  const TransitionCandidate& before, const TransitionCandidate& after) {
    const std::size_t n = std::min(np, nc);
    if (n < 2) return 0;
    int k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // The tables in `before` and `after` must have been built with the melody first, from
            // the same pitches as `prev` and `cur`. Otherwise the index would pair the moves with
            // the intervals of other voices.
            const std::size_t pair = i * kPairStride + j;
            if (parallel_perfect_of_classes(cur[i] - prev[i], cur[j] - prev[j], before.pairClasses[pair],
                                            after.pairClasses[pair]) != ParallelPerfect::none) {
                ++k;
            }
        }
    }
    return k;
}

// Parallel fifths and octaves between the two verticals (melody first) that involve a searched
// voice, and between each searched voice and each fixed voice (NaN where it rests).
int count_forbidden_parallels(const double* prev, std::size_t np, const double* cur, std::size_t nc,
                              const std::vector<double>* fixedBefore, const std::vector<double>* fixedNow) {
    // Two parts can only move in parallel when both move the same way (a rounded move keeps the sign
    // of the move it rounds): most pairs stop at that test.
    auto sameWay = [](double a0, double a1, double b0, double b1) { return (a1 - a0) * (b1 - b0) > 0; };
    const std::size_t n = std::min(np, nc);
    int k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (sameWay(prev[i], cur[i], prev[j], cur[j]) && is_parallel_perfect(prev[i], prev[j], cur[i], cur[j])) ++k;
        }
    }
    if (fixedBefore && fixedNow) {
        const std::size_t f = std::min(fixedBefore->size(), fixedNow->size());
        // Starts at 1 because index 0 is the melody. The melody against a fixed voice is the same
        // for all candidates and is not counted.
        for (std::size_t j = 1; j < n; ++j) {
            for (std::size_t i = 0; i < f; ++i) {
                const double q0 = (*fixedBefore)[i], q1 = (*fixedNow)[i];
                // A fixed voice that rests is NaN, which makes the product NaN and the test false,
                // so the pair drops out before the parallel check.
                if (sameWay(prev[j], cur[j], q0, q1) && is_parallel_perfect(prev[j], q0, cur[j], q1)) ++k;
            }
        }
    }
    return k;
}

// Says whether moving to `pitch` settles the open dissonance; `proper` says whether it did so in
// the expected way. With 65 expected to step down, 64 resolves properly, 66 resolves but not
// properly, and 62 or a held 65 leaves it open.
bool slot_resolved(const DissonanceSlot& e, double pitch, bool& proper) {
    const double x = pitch - e.pitch;
    const double a = sign_of(x);
    const bool step = std::fabs(x) > 0 && std::fabs(x) <= 2;
    proper = false;
    switch (e.expected) {
        case DissonanceResolution::returnToOrigin: {
            // Any move opposite to the one that led in counts, whatever its size, and the origin
            // itself need not be reached. Without a known direction a downward move is expected.
            const double want = e.hasDirection ? -e.direction : -1.0;
            proper = a == want;
            return proper;
        }
        case DissonanceResolution::stepwiseUp:
            if (!step) return false;
            proper = a == 1.0;
            return true;
        case DissonanceResolution::stepwiseDown:
            if (!step) return false;
            proper = a == -1.0;
            return true;
        case DissonanceResolution::continueDirection:
            // An entry without a direction can never resolve here. to_slot uses this for
            // expectations it does not know.
            proper = e.hasDirection && a == e.direction;
            return proper;
    }
    return false;
}

// Opens a dissonance when the interval to the melody, folded to one octave, is 1, 2, 6, 10 or 11.
// How the voice arrived and whether the slot is a checkpoint decide the kind and the expected
// resolution. On false `out` is left untouched, and on true its startSlot is still for the caller
// to set.
bool detect_slot(double previousPitch, double pitch, double melodyPitch, bool checkpoint, DissonanceSlot& out) {
    const double ic = fmod12(std::fabs(pitch - melodyPitch));
    if (!(ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11)) return false;
    const double v = pitch - previousPitch;
    const bool step = std::fabs(v) > 0 && std::fabs(v) <= 2;
    out = DissonanceSlot{};
    out.present = true;
    out.pitch = pitch;
    // A step off a checkpoint is expected to go on in its direction, a step on a checkpoint to
    // turn back. Held notes and leaps are expected to step down. Example: 62 to 64 under melody 65
    // is 1 apart, so off a checkpoint it is a passing tone going up.
    if (step) {
        out.hasDirection = true;
        out.direction = sign_of(v);
        out.kind = checkpoint ? DissonanceKind::neighbor : DissonanceKind::passing;
        out.expected = checkpoint ? DissonanceResolution::returnToOrigin : DissonanceResolution::continueDirection;
    } else {
        // A voice that has not moved reaches this branch too, since a step needs a distance above
        // 0. That is how a held note becomes a suspension.
        out.kind = checkpoint ? (v == 0 ? DissonanceKind::suspension : DissonanceKind::appoggiatura)
                              : DissonanceKind::unknown;
        out.expected = DissonanceResolution::stepwiseDown;
    }
    return true;
}

// Guards the fixed-size arrays used by the scores. They are indexed by voice without further
// checks, so this has to run before the first write.
void check_voice_capacity(std::size_t n) {
    if (n > kMaxSearchVoices) invariant_failed("voicing holds more pitches than the voice search supports");
}

}  // namespace

// Gathers the facts of one voicing that do not depend on its partner: the sorted pitches, the bass
// degree and the intervals between all parts. The search works them out once per voicing and slot
// and reuses them for every move in or out. They hold for this melody pitch only.
void transition_candidate_into(const Voicing& voicing, double melodyPitch, TransitionCandidate& out) {
    const auto& B = voicing.pitches;
    check_voice_capacity(B.size());
    out.sortedOk = true;
    for (std::size_t i = 0; i < B.size(); ++i) {
        const double v = B[i];
        // Comparisons with NaN are false, so the insertion sort below would leave an order without
        // meaning. The flag makes the distance term NaN instead of using it.
        if (std::isnan(v)) out.sortedOk = false;
        // Insertion sort, ascending, straight into the output array: no allocation, and quick for
        // a handful of voices.
        std::size_t j = i;
        while (j > 0 && out.sorted[j - 1] > v) {
            out.sorted[j] = out.sorted[j - 1];
            --j;
        }
        out.sorted[j] = v;
    }
    out.bassDegree = 0.0;
    if (!B.empty()) {
        const double root = voicing.root.value_or(0.0);
        // The bass is the last pitch. Its height above the root picks the value: root 7 with bass
        // 47 gives 11 - 7 + 12 = 16, folded to 4, a third in the bass, worth 1. A missing root is
        // read as 0.
        const double r = fmod12(fmod12(B.back()) - root + 12);
        if (r == 0) out.bassDegree = 8;
        else if (r == 7) out.bassDegree = 4;
        else if (r == 4 || r == 3) out.bassDegree = 1;
        else out.bassDegree = -2;
    }
    double W[kMaxSearchVoices + 1];
    W[0] = melodyPitch;
    for (std::size_t i = 0; i < B.size(); ++i) W[i + 1] = B[i];
    const std::size_t nw = B.size() + 1;
    for (std::size_t i = 0; i < nw; ++i) {
        // Only the upper triangle is written, so readers must ask with i < j. Row 0 holds each
        // voice against the melody: voice i is at index i + 1.
        for (std::size_t j = i + 1; j < nw; ++j) out.pairClasses[i * kPairStride + j] = fmod12(std::fabs(W[i] - W[j]));
    }
}

// For callers that have no facts at hand: builds them for both voicings and passes on to the
// overload below. The lattice search calls that overload directly to avoid rebuilding them for
// every pair.
double transition_score_into(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& P,
                             const TransitionState& from, const TransitionSlot& slot, TransitionState& out) {
    if (previous.pitches.empty() || current.pitches.empty()) {
        out.motionCount = out.leapRunCount = out.dissonanceCount = 0;
        return 0.0;
    }
    TransitionCandidate a, b;
    transition_candidate_into(previous, slot.previousMelodyPitch, a);
    transition_candidate_into(current, slot.melodyPitch, b);
    return transition_score_into(previous, current, P, from, slot, out, a, b);
}

// Scores one move and writes the state the next move will read. The facts must come from these two
// voicings with the melody pitches in `slot`. `out` must not be the same object as `from`: its
// counts are cleared first, while the leap runs, motions and dissonances of `from` are read later.
// With either voicing empty the score is 0 and the state stays empty.
double transition_score_into(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& P,
                             const TransitionState& from, const TransitionSlot& slot, TransitionState& out,
                             const TransitionCandidate& previousFacts, const TransitionCandidate& currentFacts) {
    out.motionCount = 0;
    out.leapRunCount = 0;
    out.dissonanceCount = 0;
    const auto& A = previous.pitches;
    const auto& B = current.pitches;
    if (A.empty() || B.empty()) return 0.0;
    check_voice_capacity(A.size());
    check_voice_capacity(B.size());
    const std::size_t n = std::min(A.size(), B.size());
    const double x = slot.melodyMotion;
    double m[kMaxSearchVoices];
    for (std::size_t i = 0; i < n; ++i) {
        // Voices are matched by index, and voices beyond the shorter list have no motion. The
        // motions are also stored for the leap recovery test of the next move.
        m[i] = B[i] - A[i];
        out.motions[i] = m[i];
    }
    out.motionCount = static_cast<std::uint8_t>(n);

    double commonTone = 0, stepwise = 0, largeLeap = 0, leapCurve = 0, leapRuns = 0, melodicLeap = 0,
           leapRecovery = 0, melodyMotion = 0, antiLockstep = 0, innerOblique = 0, singleHeld = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(m[i]);
        if (m[i] == 0) commonTone += role_weight(P, P.commonToneMultipliers, i, n) * P.commonToneBonus;
        if (a > 0 && a <= 2) stepwise += role_weight(P, P.stepwiseMultipliers, i, n) * P.stepwiseBonus;
    }
    // Total movement between the two pitch sets, compared from the lowest note up, so an exchange
    // of voices costs nothing here: {60, 55} to {55, 60} has distance 0. Each voice more or less
    // costs 12. It stays NaN when a pitch is NaN, which makes the whole score NaN.
    double distance = NAN;
    if (previousFacts.sortedOk && currentFacts.sortedOk) {
        const std::size_t k = std::min(A.size(), B.size());
        double sum = 0.0;
        for (std::size_t i = 0; i < k; ++i) sum += std::fabs(previousFacts.sorted[i] - currentFacts.sorted[i]);
        distance = sum + 12.0 * std::fabs(static_cast<double>(A.size()) - static_cast<double>(B.size()));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(m[i]);
        // Two costs start above 7 semitones. The flat penalty goes into `core` and is scaled by
        // 0.4; the curve is added in full, so an octave costs 80 at weight 1. The
        // diatonic-interval strategy skips the curve.
        if (a > 7) {
            const double w = role_weight(P, P.leapPenaltyMultipliers, i, n);
            largeLeap += P.largeLeapPenalty * w;
            if (!P.diatonicInterval) leapCurve -= w * leap_curve(a);
        }
    }
    if (P.largeLeapPenalty != 0) {
        for (std::size_t i = 0; i < n; ++i) {
            // Counts moves in a row of more than 5 semitones by the same voice. The first is free,
            // the second costs 15, the third 20, and from the sixth on it stays at 35. A voice the
            // earlier state does not know starts at 1.
            const double run = (i < from.leapRunCount) ? from.leapRuns[i] + 1 : 1;
            if (std::fabs(m[i]) > 5) {
                out.leapRuns[i] = run;
                if (run >= 2) leapRuns += std::max(-35.0, -15.0 - 5.0 * (run - 2));
            } else {
                out.leapRuns[i] = 0;
            }
        }
        // Set only in this branch. With a zero leap penalty the count stays 0, and the next move
        // sees no runs.
        out.leapRunCount = static_cast<std::uint8_t>(n);
    }
    if (P.melodicLine) {
        for (std::size_t i = 0; i < n; ++i) {
            const double a = std::fabs(m[i]);
            if (a > 2 && a <= 4) melodicLeap += -5;
            else if (a > 4 && a <= 7) melodicLeap += -8;
            else if (a > 7) melodicLeap += -12;
        }
    }
    if (P.requireLeapRecovery) {
        // The earlier state may know fewer voices, and none at all after the first slot, so only
        // voices known to both moves are tested.
        const std::size_t k = std::min<std::size_t>(n, from.motionCount);
        for (std::size_t i = 0; i < k; ++i) {
            const double pm = from.motions[i];
            if (std::fabs(pm) > 5) {
                const double a = std::fabs(m[i]);
                // After a leap of more than 5 semitones the voice has to turn back by one or two.
                // Up 7 and then down 2 is recovered; holding the note, going on upward or leaping
                // back each cost 15.
                const bool recovers = a > 0 && a <= 2 && sign_of(m[i]) == -sign_of(pm);
                if (!recovers) leapRecovery += -15;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double v = m[i];
        if (x == 0 && v == 0) {
            melodyMotion += P.parallelMotionPenalty;  // both held counts as parallel
        } else if (x == 0 || v == 0) {
            // oblique: nothing
        } else if ((x > 0) == (v > 0)) {
            melodyMotion += P.parallelMotionPenalty;  // parallel or similar
        } else {
            melodyMotion += role_weight(P, P.contraryMotionMultipliers, i, n) * P.contraryMotionBonus;
        }
    }
    // Charged only when at least two voices follow the melody and none goes against it; held
    // voices do not prevent it but dilute it. With a penalty of -10 and three voices, two
    // following and one held, the cost is -10 * 2 / 3, about -6.7.
    if (P.antiLockstepPenalty != 0 && B.size() > 1 && x != 0) {
        int with = 0, against = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (m[i] == 0) continue;
            if ((m[i] > 0) == (x > 0)) ++with;
            else ++against;
        }
        if (against == 0 && with >= 2) antiLockstep += P.antiLockstepPenalty * with / static_cast<double>(n);
    }
    if (B.size() > 1 && x != 0 && P.innerVoiceObliqueBonus > 0) {
        // From three voices on the top voice is left out, and the loop condition leaves out the
        // lowest in any case. Four voices test indices 1 and 2, two voices test index 0.
        const std::size_t first = n >= 3 ? 1 : 0;
        for (std::size_t i = first; i + 1 < n; ++i) {
            if (m[i] == 0) innerOblique += P.innerVoiceObliqueBonus;
        }
    }
    // The counterpart of the inner-voice bonus for a single searched voice, which has no inner
    // voices: it is paid for holding its note.
    if (A.size() == 1 && B.size() == 1 && P.innerVoiceCommonToneDirectBonus > 0 && m[0] == 0) {
        singleHeld = P.innerVoiceCommonToneDirectBonus;
    }
    const double independence = voice_independence_score(previous, current, x);

    // The melody joins both verticals as their first voice.
    double U[kMaxSearchVoices + 1], W[kMaxSearchVoices + 1];
    U[0] = slot.previousMelodyPitch;
    W[0] = slot.melodyPitch;
    for (std::size_t i = 0; i < A.size(); ++i) U[i + 1] = A[i];
    for (std::size_t i = 0; i < B.size(); ++i) W[i + 1] = B[i];
    const std::size_t nu = A.size() + 1, nw = B.size() + 1;

    // A profile that forbids parallel perfects pays its full penalty for each, against the melody,
    // the other searched voices and the voices written before; one that allows them weighs them in
    // with the other motion terms.
    double parallelPerfects = 0, forbiddenParallels = 0;
    if (P.parallelPerfectPenalty < 0) {
        // The penalty grows by half for each further voice: with three voices it counts double.
        // The factor uses the size of the current voicing.
        const double weight = (1 + 0.5 * (static_cast<double>(B.size()) - 1)) * P.parallelPerfectPenalty;
        if (P.forbidParallelPerfects) {
            forbiddenParallels = weight * count_forbidden_parallels(U, nu, W, nw, slot.fixedBefore, slot.fixedNow);
        } else {
            parallelPerfects = weight * count_parallel_perfects_small(U, nu, W, nw, previousFacts, currentFacts);
        }
    }
    double overlap = 0;
    if (P.voiceOverlapPenalty < 0) {
        const std::size_t shorter = std::min(nu, nw);
        for (std::size_t j = 1; j < shorter; ++j) {
            // A voice overlaps when it now lies above the place its upper neighbour has just left,
            // or when that neighbour now lies below the place the voice has just left. With the
            // melody at 60 and a voice going from 55 to 62, the first test finds 2 semitones. Each
            // overlap counts at most 12.
            if (W[j] > U[j - 1]) overlap += std::min(W[j] - U[j - 1], 12.0) * P.voiceOverlapPenalty;
            if (U[j] > W[j - 1]) overlap += std::min(U[j] - W[j - 1], 12.0) * P.voiceOverlapPenalty;
        }
    }
    double crossing = 0;
    if (P.voiceCrossingPenalty < 0 && A.size() != 1 && B.size() != 1) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // Counts a pair whose order is reversed by the move. A pair that was already
                // crossed and stays so, or that meets in a unison, pays nothing.
                if ((A[i] > A[j] && B[i] < B[j]) || (A[i] < A[j] && B[i] > B[j])) crossing += P.voiceCrossingPenalty;
            }
        }
    }
    double tritone = 0;
    if (P.tritoneLeapPenalty < 0) {
        const double half = js_round(P.tritoneLeapPenalty / 2);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = std::fabs(m[i]);
            // Exact sizes: a move of 6 semitones pays the full penalty and one of 3 semitones half
            // of it, rounded.
            if (a == 6) tritone += P.tritoneLeapPenalty;
            else if (a == 3) tritone += half;
        }
    }
    double melodicLine = 0;
    if (P.melodicLine) {
        const auto& cs = P.melodic.consonantClasses;
        for (std::size_t i = 0; i < n; ++i) {
            const double before = previousFacts.pairClasses[i + 1];  // pair (melody, voice i)
            const double now = currentFacts.pairClasses[i + 1];
            const double a = std::fabs(m[i]);
            // A voice that is consonant now earns the bonus if it stepped or held out of a
            // dissonance. A voice that is dissonant now pays the checkpoint rate on a checkpoint;
            // elsewhere the rate depends on whether it came by at most two semitones. A held note
            // then pays the static penalty on top. arrival_bound follows the same branches.
            if (in_list(cs, now)) {
                if (a <= 2 && !in_list(cs, before)) melodicLine += P.melodic.dissonantResolutionBonus;
            } else if (slot.checkpoint) {
                melodicLine += P.melodic.checkpointDissonancePenalty;
            } else {
                melodicLine += a <= 2 ? P.melodic.dissonantStepPenalty : P.melodic.dissonantLeapPenalty;
            }
            if (m[i] == 0) melodicLine += P.melodic.staticNotePenalty;
        }
    }
    double phraseEndNearest = 0;
    if (slot.phraseEnd) {
        // Finds the voice closest to the melody; on a tie the earlier voice wins. It may be a
        // voice the previous voicing lacks, which has no motion, so it is checked against n before
        // m is read.
        std::size_t w = 0;
        double best = std::fabs(B[0] - slot.melodyPitch);
        for (std::size_t i = 1; i < B.size(); ++i) {
            const double d = std::fabs(B[i] - slot.melodyPitch);
            if (d < best) {
                best = d;
                w = i;
            }
        }
        if (w < n) {
            const double a = std::fabs(m[w]);
            // Moving by up to 4 semitones earns 8, holding earns nothing, and wider moves lose 6
            // for each semitone beyond 4: a move of 7 gives -18.
            if (a > 4) phraseEndNearest = -6 * (a - 4);
            else if (a > 0) phraseEndNearest = 8;
        }
    }
    double bassMotion;
    {
        // Compares the last pitch of both voicings, even when their sizes differ.
        const double d = B.back() - A.back();
        const double ad = std::fabs(d);
        // The octave has to be tested before folding, where 12 would become 0 and fall to the last
        // case. The values range from -8 for a held bass to 10 for a whole step, and arrival_bound
        // uses exactly these two limits. 48 to 43 is a move of 5 and gives 9.
        if (ad == 12) bassMotion = 4;
        else if (d == 0) bassMotion = -8;
        else {
            const double r = fmod12(ad);
            if (r == 11 || r == 6 || r == 10) bassMotion = -5;
            else if (r == 1) bassMotion = 8;
            else if (r == 2) bassMotion = 10;
            else if (r == 3) bassMotion = 6;
            else if (r == 4) bassMotion = 5;
            else if (r == 5 || r == 7) bassMotion = 9;
            else bassMotion = 2;
        }
    }
    const double bassDegree = currentFacts.bassDegree;

    // The terms in `core` count for 0.4; those listed below count in full or with their own
    // weight. Keep the order of the additions: floating-point sums depend on it, and a change in
    // the last digit can decide between two paths that tie.
    const double core = commonTone - distance + stepwise + melodyMotion + antiLockstep + largeLeap + leapRecovery +
                        leapRuns + parallelPerfects + melodicLine + melodicLeap + phraseEndNearest + innerOblique;
    double score = leapCurve + singleHeld + tritone + crossing + overlap + P.bassWeight * (bassMotion + bassDegree) +
                   P.voiceIndependenceWeight * independence + 0.4 * core + forbiddenParallels;

    if (slot.arc) {
        const double q = slot.arc->leapFactor;
        const double s = slot.arc->motionFactor;
        // A leap factor below 1 hands back part of the leap penalty, and one above 1 adds to it.
        // With largeLeap at -10 and a factor of 0.86 the score rises by 1.4.
        if (largeLeap < 0) score += (q - 1) * largeLeap;
        // In a phase that asks for motion, a held top voice pays: a motion factor of 0.71 costs
        // about 1.7.
        if (s > 0.5 && m[0] == 0) score += -8 * (s - 0.5);
    }

    // Context with voices that are already written, for a single searched voice only. Each
    // sounding fixed voice rates the interval: 60 against 64 and 67 gives 6 + 3 = 9, scaled at the
    // end by the context weight. 6 per voice is the best possible, which arrival_bound counts on.
    if (slot.fixedNow && !slot.fixedNow->empty() && B.size() == 1) {
        const double c = B[0];
        const auto& now = *slot.fixedNow;
        double total = 0;
        bool anyNaN = false;
        double nearest = INFINITY;
        for (double v : now) {
            if (std::isnan(v)) {
                // A rest has no interval to rate. It also switches off the spacing rule below,
                // which is applied only when all the fixed voices sound.
                anyNaN = true;
                continue;
            }
            const double ic = fmod12(std::fabs(c - v));
            if (ic == 3 || ic == 4 || ic == 8 || ic == 9) total += 6;
            else if (ic == 5 || ic == 7) total += 3;
            else if (ic == 0) total += -6;
            else if (ic == 1 || ic == 11) total += -4;
            nearest = std::min(nearest, std::fabs(c - v));
        }
        if (!anyNaN) {
            // Crowding within 2 semitones of the nearest fixed voice, or standing more than 14
            // away from it, costs extra. A unison is left to the interval rating above.
            if (nearest > 0 && nearest < 2) total += -6;
            else if (nearest > 14) total += -3;
        }
        if (slot.fixedBefore && !slot.fixedBefore->empty() && A.size() == 1) {
            const double p = A[0];
            const auto& before = *slot.fixedBefore;
            const std::size_t k = std::min(before.size(), now.size());
            const double own = c - p;
            for (std::size_t f = 0; f < k; ++f) {
                const double fixed = now[f] - before[f];
                // NaN means the fixed voice rests before or after the move. Moving is then rated
                // as contrary motion and holding as oblique. The parallel test is skipped, because
                // it needs both pitches.
                if (std::isnan(fixed)) {
                    total += own == 0 ? P.interVoiceObliqueBonus : P.interVoiceContraryBonus;
                    continue;
                }
                if (fixed == 0) {
                    if (own != 0) total += P.interVoiceObliqueBonus;
                } else if (own == 0) {
                    total += P.interVoiceObliqueBonus;
                } else if ((own > 0) != (fixed > 0)) {
                    total += P.interVoiceContraryBonus;
                } else {
                    total += P.interVoiceParallelMotionPenalty;
                }
                // A profile that forbids parallel perfects deals with them in forbiddenParallels,
                // so the milder charge is kept for profiles that allow them.
                if (!P.forbidParallelPerfects) {
                    const double icBefore = fmod12(std::fabs(p - before[f]));
                    const double icNow = fmod12(std::fabs(c - now[f]));
                    if (icBefore == icNow && (icNow == 0 || icNow == 7)) total += -12;
                }
            }
        }
        score += total * P.interVoiceContextWeight;
    }

    out.dissonanceCount = static_cast<std::uint8_t>(n);
    // Blanked before the early return, so that the next move finds defined entries even when
    // dissonances are not tracked.
    for (std::size_t i = 0; i < n; ++i) out.dissonances[i] = DissonanceSlot{};
    if (!P.trackDissonance) return score;

    double reward = 0;
    if (slot.hasPreviousDissonances) {
        const std::size_t k = std::min<std::size_t>(from.dissonanceCount, B.size());
        for (std::size_t i = 0; i < k; ++i) {
            const DissonanceSlot& e = from.dissonances[i];
            if (!e.present) continue;
            bool proper = false;
            if (slot_resolved(e, B[i], proper)) {
                // The first of two payments for a resolution. The ageing pass below pays again, so
                // with a bonus of 8 a proper resolution brings 12 + 8 = 20, and one in the wrong
                // direction 8 plus the acceptable bonus.
                reward += proper ? 1.5 * P.properResolutionBonus : P.properResolutionBonus;
                continue;
            }
            bool hasStep = true;
            double step = 0;
            switch (e.expected) {
                case DissonanceResolution::returnToOrigin:
                    // An expectation that depends on a direction has no target pitch when the
                    // direction is unknown, so the near-miss charge is skipped.
                    hasStep = e.hasDirection;
                    step = -e.direction;
                    break;
                case DissonanceResolution::stepwiseDown: step = -1; break;
                case DissonanceResolution::stepwiseUp: step = 1; break;
                case DissonanceResolution::continueDirection:
                    hasStep = e.hasDirection;
                    step = e.direction;
                    break;
            }
            if (hasStep) {
                // Measures how far the voice landed from one semitone in the expected direction.
                // With 65 expected to go down the target is 64: moving to 68 does not resolve and
                // is 4 away, so it costs 3. Farther off than 4 costs nothing here.
                const double off = std::fabs(B[i] - (e.pitch + step));
                if (off > 0 && off <= 4) reward += -3;
            }
        }
    }
    double ageing = 0;
    if (slot.hasPreviousDissonances) {
        const std::size_t k = std::min<std::size_t>(n, from.dissonanceCount);
        for (std::size_t i = 0; i < k; ++i) {
            const DissonanceSlot& e = from.dissonances[i];
            if (!e.present) continue;
            bool proper = false;
            if (slot_resolved(e, B[i], proper)) {
                ageing += proper ? P.properResolutionBonus : P.acceptableResolutionBonus;
                continue;
            }
            // A dissonance opened in slot 3 with a maximum age of 2 times out in slot 5: it pays
            // and is dropped. A younger one is copied with its original startSlot, so its age goes
            // on counting.
            if (slot.slotIndex - e.startSlot >= P.maxDissonanceAge) {
                ageing += P.unresolvedTimeoutPenalty;
            } else {
                out.dissonances[i] = e;
            }
            // At a phrase end every unresolved entry pays, including one that has just timed out.
            if (slot.phraseEnd) ageing += P.phraseEndUnresolvedPenalty;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A voice carrying an open dissonance keeps it and gets no second one. A voice whose
        // dissonance was resolved or timed out in this move is free and can open a new one at
        // once.
        if (out.dissonances[i].present) continue;
        DissonanceSlot d;
        if (detect_slot(A[i], B[i], slot.melodyPitch, slot.checkpoint, d)) {
            // detect_slot does not know the slot number; the age test of later moves reads it from
            // here.
            d.startSlot = slot.slotIndex;
            out.dissonances[i] = d;
        }
    }
    return score + reward + ageing;
}

// ---- bounds of the transition score: the lattice skips moves that cannot win ----------------------

namespace {

// False for NaN and infinities as well as for large values.
bool modest(double v) { return std::isfinite(v) && std::fabs(v) <= 1000.0; }

bool modest_list(const std::optional<std::vector<double>>& list) {
    return !list || std::all_of(list->begin(), list->end(), modest);
}

// Whether the profile's numbers are small enough for the bounds below to hold with the room they
// leave for rounding.
bool transition_bounds_apply(const ViterbiScoreParams& P) {
    // Each profile weight the bounds depend on has to be listed. When the transition score starts
    // to read a new one, it belongs here and in the bounds; otherwise an extreme value could make
    // the search skip the winning move.
    const double numbers[] = {P.commonToneBonus, P.stepwiseBonus, P.contraryMotionBonus, P.largeLeapPenalty,
                              P.parallelMotionPenalty, P.antiLockstepPenalty, P.innerVoiceObliqueBonus,
                              P.innerVoiceCommonToneDirectBonus, P.voiceIndependenceWeight, P.bassWeight,
                              P.parallelPerfectPenalty, P.voiceOverlapPenalty, P.voiceCrossingPenalty,
                              P.tritoneLeapPenalty, P.interVoiceContextWeight, P.interVoiceContraryBonus,
                              P.interVoiceObliqueBonus, P.interVoiceParallelMotionPenalty, P.properResolutionBonus,
                              P.acceptableResolutionBonus, P.unresolvedTimeoutPenalty, P.maxDissonanceAge,
                              P.phraseEndUnresolvedPenalty, P.melodic.dissonantStepPenalty,
                              P.melodic.dissonantLeapPenalty, P.melodic.dissonantResolutionBonus,
                              P.melodic.staticNotePenalty, P.melodic.checkpointDissonancePenalty};
    // A single value outside the range turns off skipping for the whole search. That changes the
    // amount of work, not the result.
    return std::all_of(std::begin(numbers), std::end(numbers), modest) && modest_list(P.stepwiseMultipliers) &&
           modest_list(P.commonToneMultipliers) && modest_list(P.leapPenaltyMultipliers) &&
           modest_list(P.contraryMotionMultipliers);
}

// The largest score a move into `current` can earn from a voicing of as many pitches, apart from
// the dissonances it carries: every term at its best, the terms that only take away (distance,
// leap curve and runs, parallels, overlaps, crossings, tritones) at 0. Infinite when a negative
// leap multiplier would let the leap curve add. It includes the room for rounding.
double arrival_bound(const Voicing& current, const TransitionCandidate& currentFacts, const ViterbiScoreParams& P,
                     const TransitionSlot& slot) {
    // Mirrors transition_score_into term by term, with the choices that depend on the previous
    // voicing replaced by their best case. Only the arriving voicing, the profile and the slot are
    // read, so one value serves all predecessors.
    const auto& B = current.pitches;
    const std::size_t n = B.size();
    if (n == 0) return 0.0;
    check_voice_capacity(n);
    const double x = slot.melodyMotion;
    const double N = static_cast<double>(n);
    double commonTone = 0, stepwise = 0, largeLeap = 0, leapLoss = 0, melodyMotion = 0, melodicLine = 0;
    for (std::size_t i = 0; i < n; ++i) {
        commonTone += std::max(0.0, role_weight(P, P.commonToneMultipliers, i, n) * P.commonToneBonus);
        stepwise += std::max(0.0, role_weight(P, P.stepwiseMultipliers, i, n) * P.stepwiseBonus);
        const double w = role_weight(P, P.leapPenaltyMultipliers, i, n);
        // The negated test catches a NaN weight too. An infinite bound means nothing can be
        // skipped for this voicing.
        if (!P.diatonicInterval && !(w >= 0)) return INFINITY;
        largeLeap += std::max(0.0, P.largeLeapPenalty * w);
        // Collects how much the leap penalty could take away at most, because a leap factor below
        // 1 gives a share of it back further down.
        leapLoss += std::max(0.0, -(P.largeLeapPenalty * w));
        const double contrary = role_weight(P, P.contraryMotionMultipliers, i, n) * P.contraryMotionBonus;
        // With a held melody contrary motion is impossible, so only the parallel charge and 0
        // compete.
        melodyMotion += x == 0 ? std::max(0.0, P.parallelMotionPenalty)
                               : std::max({0.0, P.parallelMotionPenalty, contrary});
        if (P.melodicLine) {
            // Whether the voice is consonant now is known here; how it arrived is not. The
            // dissonant branches off a checkpoint therefore take the better of the step and leap
            // rates.
            if (in_list(P.melodic.consonantClasses, currentFacts.pairClasses[i + 1])) {
                melodicLine += std::max(0.0, P.melodic.dissonantResolutionBonus);
            } else if (slot.checkpoint) {
                melodicLine += P.melodic.checkpointDissonancePenalty;
            } else {
                melodicLine += std::max(P.melodic.dissonantStepPenalty, P.melodic.dissonantLeapPenalty);
            }
            melodicLine += std::max(0.0, P.melodic.staticNotePenalty);
        }
    }
    // At most all n voices follow the melody, so the share with / n is at most 1 and the penalty
    // itself is the limit.
    const double antiLockstep =
        P.antiLockstepPenalty != 0 && n > 1 && x != 0 ? std::max(0.0, P.antiLockstepPenalty) : 0.0;
    double innerOblique = 0;
    if (n > 1 && x != 0 && P.innerVoiceObliqueBonus > 0) {
        // The number of voices the score's loop visits: two of four voices, one of three, one of
        // two.
        innerOblique = P.innerVoiceObliqueBonus * static_cast<double>(n - 1 - (n >= 3 ? 1 : 0));
    }
    const double singleHeld =
        n == 1 && P.innerVoiceCommonToneDirectBonus > 0 ? P.innerVoiceCommonToneDirectBonus : 0.0;
    // Independence: at most 1 a voice and 0.5 a pair of voices.
    const double independence = std::max(0.0, P.voiceIndependenceWeight * (N + 0.25 * N * (N - 1)));
    const double phraseEndNearest = slot.phraseEnd ? 8.0 : 0.0;
    const double bassDegree = currentFacts.bassDegree;
    // With a negative weight the worst bass motion, -8, gives the highest product, so the sign
    // decides which end of the range is used.
    const double bass = P.bassWeight >= 0 ? P.bassWeight * (10 + bassDegree) : P.bassWeight * (-8 + bassDegree);
    const double core = commonTone + stepwise + melodyMotion + antiLockstep + largeLeap + melodicLine +
                        phraseEndNearest + innerOblique;
    double bound = singleHeld + bass + independence + 0.4 * core;
    // An estimate of the size of the numbers being summed. The rounding room at the end grows with
    // it.
    double magnitude = std::fabs(singleHeld) + std::fabs(bass) + independence + 0.4 * (std::fabs(core) + leapLoss);
    // The most a leap factor below 1 can hand back. A factor of 1 or more can only take away, so
    // it adds nothing to the bound.
    if (slot.arc && !(slot.arc->leapFactor >= 1)) bound += (1 - slot.arc->leapFactor) * leapLoss;
    if (slot.fixedNow && !slot.fixedNow->empty() && n == 1) {
        // With a negative or NaN weight the best cases below would not be an upper limit.
        if (!(P.interVoiceContextWeight >= 0)) return INFINITY;
        double total = 0;
        for (double v : *slot.fixedNow) {
            // 6 is the best interval rating. Rests earn nothing for the interval, but they can
            // still earn a motion bonus, so the count k below includes them.
            if (!std::isnan(v)) total += 6;
        }
        if (slot.fixedBefore && !slot.fixedBefore->empty()) {
            const double k = static_cast<double>(std::min(slot.fixedBefore->size(), slot.fixedNow->size()));
            total += k * std::max({0.0, P.interVoiceObliqueBonus, P.interVoiceContraryBonus,
                                   P.interVoiceParallelMotionPenalty});
        }
        bound += total * P.interVoiceContextWeight;
        magnitude += total * P.interVoiceContextWeight;
    }
    // The room covers the rounding of the score's own sums; it is far below any difference the
    // search tells apart.
    return bound + 1e-3 + 1e-9 * magnitude;
}

// The most the dissonances a path carries can add to its next move (resolved or timed out).
double carried_dissonance_bound(const ViterbiScoreParams& P, const TransitionState& from, std::size_t n,
                                bool phraseEnd) {
    if (!P.trackDissonance) return 0.0;
    // Each open dissonance is paid once in the reward pass and once in the ageing pass, so its
    // limit is the best of one plus the best of the other. With bonuses of 8 and 4 and negative
    // penalties that is 12 + 8 = 20.
    const double reward = std::max({0.0, 1.5 * P.properResolutionBonus, P.properResolutionBonus});
    const double unresolved =
        std::max(0.0, P.unresolvedTimeoutPenalty) + (phraseEnd ? P.phraseEndUnresolvedPenalty : 0.0);
    const double ageing = std::max({0.0, P.properResolutionBonus, P.acceptableResolutionBonus, unresolved});
    double open = 0;
    const std::size_t k = std::min<std::size_t>(from.dissonanceCount, n);
    for (std::size_t i = 0; i < k; ++i) {
        if (from.dissonances[i].present) open += 1;
    }
    return open * (reward + ageing);
}

// The terms of a move that only take away and cost little to work out, exactly: the leap curve, the
// overlaps and the distance's share. Same sizes.
double move_losses(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& P,
                   const TransitionSlot& slot, const TransitionCandidate& previousFacts,
                   const TransitionCandidate& currentFacts) {
    // Reads both voicings up to the size of the current one, so the sizes must match. The callers
    // check this first.
    const auto& A = previous.pitches;
    const auto& B = current.pitches;
    const std::size_t n = B.size();
    double leapCurve = 0;
    if (!P.diatonicInterval) {
        for (std::size_t i = 0; i < n; ++i) {
            const double a = std::fabs(B[i] - A[i]);
            if (a > 7) leapCurve -= role_weight(P, P.leapPenaltyMultipliers, i, n) * leap_curve(a);
        }
    }
    double overlap = 0;
    if (P.voiceOverlapPenalty < 0) {
        // The verticals with the melody first, as the score reads them.
        for (std::size_t j = 1; j <= n; ++j) {
            // The part above voice j - 1: the melody for the first voice, otherwise the voice
            // before it in the list.
            const double above = j == 1 ? slot.previousMelodyPitch : A[j - 2];
            const double aboveNow = j == 1 ? slot.melodyPitch : B[j - 2];
            if (B[j - 1] > above) overlap += std::min(B[j - 1] - above, 12.0) * P.voiceOverlapPenalty;
            if (A[j - 1] > aboveNow) overlap += std::min(A[j - 1] - aboveNow, 12.0) * P.voiceOverlapPenalty;
        }
    }
    double distance = 0;
    for (std::size_t i = 0; i < n; ++i) distance += std::fabs(previousFacts.sorted[i] - currentFacts.sorted[i]);
    // Weighted as in the score itself: the distance belongs to `core` and counts 0.4, the other
    // two count in full. Different weights here would break the promise that the bound is never
    // too low.
    return leapCurve + overlap - 0.4 * distance;
}

}  // namespace

// An upper limit on what transition_score_into can return for this move. Infinity means no limit
// is known, as when the sizes differ or a weight is out of range. The lattice search adds up the
// same three parts by itself, so that it can stop after the cheaper ones.
double transition_score_ceiling(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& P,
                                const TransitionState& from, const TransitionSlot& slot,
                                const TransitionCandidate& previousFacts, const TransitionCandidate& currentFacts) {
    if (previous.pitches.size() != current.pitches.size() || !transition_bounds_apply(P)) return INFINITY;
    return arrival_bound(current, currentFacts, P, slot) +
           carried_dissonance_bound(P, from, current.pitches.size(), slot.phraseEnd) +
           move_losses(previous, current, P, slot, previousFacts, currentFacts);
}

// The state in front of the first move: no motions and no runs, so nothing has to be recovered
// from, and one blank dissonance per voice. Entries beyond the counts are left as they were, since
// readers stop at the counts.
void initial_transition_state_into(const Voicing& voicing, TransitionState& out) {
    check_voice_capacity(voicing.pitches.size());
    out.motionCount = 0;
    out.leapRunCount = 0;
    out.dissonanceCount = static_cast<std::uint8_t>(voicing.pitches.size());
    for (std::size_t i = 0; i < voicing.pitches.size(); ++i) out.dissonances[i] = DissonanceSlot{};
}

}  // namespace cantor::engine

// ==== local score ===============================================================================

namespace cantor::engine {

namespace {

// Expects a distance already folded to less than an octave. The fourth counts as consonant. NaN
// gives false.
bool consonant_distance(double d) { return d == 0 || d == 3 || d == 4 || d == 5 || d == 7 || d == 8 || d == 9; }

}  // namespace

// Scores a voicing by itself against melody pitch `m` at tension `t`. The terms s1 to s6 are added
// up in S and count for 0.4; those named t count in full, except the tendency term at 1.5.
// Roughness enters twice: as a match with the wanted tension and directly. Pitches are expected
// from the top voice down, as the first is read as the top and the last as the bass.
double local_score_core(const Voicing& candidate, double m, double t, const ViterbiScoreParams& P,
                        const LocalSlot& slot) {
    const auto& q = candidate.pitches;
    const std::size_t n = q.size();
    check_voice_capacity(n);
    double d[kMaxSearchVoices], pcs[kMaxSearchVoices];
    std::size_t k = 0;  // distinct classes
    double distinct[kMaxSearchVoices];
    for (std::size_t i = 0; i < n; ++i) {
        // Three views of the voices are prepared: the folded distance to the melody, the pitch
        // class, and the list of distinct classes, whose length k tells how many voices repeat
        // one.
        d[i] = fmod12(std::fabs(q[i] - m));
        pcs[i] = pitch_class(q[i]);
        bool seen = false;
        for (std::size_t j = 0; j < k; ++j) {
            if (distinct[j] == pcs[i]) seen = true;
        }
        if (!seen) distinct[k++] = pcs[i];
    }
    auto has_class = [&](double c) {
        for (std::size_t i = 0; i < n; ++i) {
            if (pcs[i] == c) return true;
        }
        return false;
    };
    const double R = roughness_penalty(q);
    const double H = harmonicity_score(q);
    // Turns roughness into a scale from 0 to 1, full at -50. It is compared with the tension
    // below: roughness -25 gives 0.5, which at tension 0.5 earns the full 15 and at 0.3 earns 12.
    const double lambda = js_min(1.0, js_max(0.0, R / -50.0));
    const bool last = slot.p >= slot.N - 1;
    // The diatonic-interval strategy is exempt from the phrase-end rules on chord tones, both for
    // the nearest voice and for all voices.
    const bool phraseEndNearest = slot.phraseEnd && !P.diatonicInterval && n >= 1;
    std::array<double, 4> toneBuffer{};
    const std::size_t toneCount = chord_tones_into(candidate.root, candidate.quality, toneBuffer);
    const bool chordTones = toneCount > 0;
    auto is_chord_tone = [&](double c) {
        for (std::size_t i = 0; i < toneCount; ++i) {
            if (toneBuffer[i] == c) return true;
        }
        return false;
    };
    auto in_targets = [&](double v) { return P.targetIntervals && in_list(*P.targetIntervals, v); };
    const NextNoteRecord* next = slot.next;

    // Group S
    double s1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Thirds and sixths earn the full bonus, fourths and fifths 0.3 of it, and unisons and
        // octaves get the unison penalty.
        if (d[i] == 3 || d[i] == 4 || d[i] == 8 || d[i] == 9) s1 += P.thirdSixthBonus;
        else if (d[i] == 5 || d[i] == 7) s1 += 0.3 * P.thirdSixthBonus;
        else if (d[i] == 0) s1 += P.unisonPenalty;
    }
    double s2 = 0;
    if (P.allowMajorTriadBrightness && P.majorTriadBrightnessPenalty < 0 && candidate.quality == "major" &&
        candidate.root && next && !next->isMinor && n >= 1) {
        const double r = pitch_class(*candidate.root);
        const double six = fmod12(r + 9), third = fmod12(r + 4), mp = pitch_class(m);
        const bool hasSix = has_class(six), hasThird = has_class(third);
        double f = 0;
        // How strongly the classes four and nine semitones above the root stand out together. The
        // melody may supply one that the voicing lacks. With both in the voicing the factor is 1
        // if the melody sings the ninth semitone, 0.5 on the fourth and 0.2 otherwise.
        if (!hasSix) f = (mp == six && hasThird) ? 1.0 : 0.0;
        else if (!hasThird) f = mp == third ? 0.5 : 0.0;
        else f = mp == six ? 1.0 : (mp == third ? 0.5 : 0.2);
        if (f != 0) {
            double lo = q[0], top = q[0];
            for (std::size_t i = 1; i < n; ++i) {
                lo = js_min(lo, q[i]);
                top = js_max(top, q[i]);
            }
            // A root in the bass softens the effect, below 48 by half, and any other bass
            // strengthens it.
            const double b = pitch_class(lo) == r ? (lo < 48 ? 0.5 : 1.0) : 1.5;
            double c = 1.0;
            if (hasSix) {
                double hi = -INFINITY;
                for (std::size_t i = 0; i < n; ++i) {
                    if (pcs[i] == six) hi = js_max(hi, q[i]);
                }
                // The highest note of that class counts more as the top of the voicing and less
                // when it lies within 7 semitones of the bass. With a penalty of -10 and factors
                // 1, 0.5 and 1.5 the term is -7.5.
                c = hi == top ? 1.5 : (hi < lo + 7 ? 0.5 : 1.0);
            }
            s2 = P.majorTriadBrightnessPenalty * f * b * c;
        }
    }
    double s3 = 0;
    // Charged once for each voice beyond the distinct classes: {60, 55, 48} has two classes for
    // three voices and pays once.
    if (P.voicingDuplicatePenalty < 0 && n >= 2 && k < n) s3 = P.voicingDuplicatePenalty * static_cast<double>(n - k);
    double s4 = 0;
    if (P.melodicLine && slot.checkpoint) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!in_list(P.melodic.consonantClasses, d[i])) s4 += P.melodic.checkpointDissonancePenalty;
        }
    }
    double s5 = 0;
    std::size_t nearest = 0;
    if (n >= 1) {
        double best = std::fabs(q[0] - m);
        for (std::size_t i = 1; i < n; ++i) {
            const double dist = std::fabs(q[i] - m);
            // The strict comparison gives a tie to the earlier voice.
            if (dist < best) {
                best = dist;
                nearest = i;
            }
        }
    }
    if (phraseEndNearest) {
        if (chordTones) {
            const double c = pcs[nearest];
            if (is_chord_tone(c)) {
                s5 += 12;
                // The root and the fifth seven semitones above it close a phrase more firmly than
                // the third: 22 in all, against 12 for another chord tone.
                if (c == *candidate.root || c == fmod12(*candidate.root + 7)) s5 += 10;
            } else {
                s5 += -28;
            }
        } else {
            // Without a known chord the interval to the melody stands in for chord membership, and
            // the unison and fifth take the place of root and fifth.
            s5 += consonant_distance(d[nearest]) ? 12 : -28;
            if (d[nearest] == 0 || d[nearest] == 7) s5 += 10;
        }
    }
    double s6 = 0;
    if (next && !next->isMinor && slot.phraseEnd && P.phraseEndBrighterIntervalBonus > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (d[i] == 4 || d[i] == 9) s6 += P.phraseEndBrighterIntervalBonus;
        }
    }
    const double S = s1 + s2 + s3 + s4 + s5 + s6;

    double t7 = 0;
    if (phraseEndNearest) {
        for (std::size_t i = 0; i < n; ++i) {
            const bool tone = chordTones ? is_chord_tone(pcs[i]) : consonant_distance(d[i]);
            // Paid for each voice and doubled in cost over its gain: +25 or -50 at a phrase end,
            // +40 or -80 in the last slot.
            t7 += tone ? (last ? 40 : 25) : (last ? -80 : -50);
        }
    }
    // In a chord style the lowest voice, below the melody, is the bass of a phrase's last chord: at
    // the piece's end on the tonic the root belongs there, and no phrase ends on a 6/4.
    const bool bassBelow = P.cadenceChords && slot.lowestPart && n >= 1 && q[n - 1] < m && candidate.root;
    // Needs a key: `next` is null when none is given, and then no chord counts as home.
    const bool endsHome = bassBelow && last && next && pitch_class(*candidate.root) == pitch_class(next->tonic);
    const bool rootBass = endsHome && pcs[n - 1] == pitch_class(*candidate.root);
    double tEnd = 0;
    if (rootBass) tEnd += 60;
    // Charges a bass on the class seven semitones above the root. Diminished chords are left out
    // because their fifth lies six above.
    if (bassBelow && (slot.phraseEnd || last) && candidate.quality != "diminished" &&
        pcs[n - 1] == fmod12(*candidate.root + 7))
        tEnd += -60;
    double t8 = 0;
    int doublings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Charges a voice that doubles the melody in another octave, most of all at the end. The
        // bass that brings the piece home on its root is exempt; otherwise this charge of -130
        // would outweigh the 60 it has just earned when the melody ends on the tonic too.
        if (q[i] != m && d[i] == 0 && !(rootBass && i + 1 == n)) {
            t8 += last ? -130 : (slot.phraseEnd ? -90 : -50);
            ++doublings;
        }
    }
    // Three doublings in the last slot give 3 * -130 and a further 2 * -40, so -470.
    if (doublings >= 2) t8 += (doublings - 1) * -40.0;
    const double t9 = (n >= 3 && k == n) ? 10 : 0;
    double t10 = 0;
    {
        const double mild = slot.strongBeat ? -25 : -15, harsh = slot.strongBeat ? -100 : -80;
        for (std::size_t i = 0; i < n; ++i) {
            // Intervals the profile asks for are not charged as dissonances, however harsh they
            // are.
            if (in_targets(d[i])) continue;
            if (d[i] == 1 || d[i] == 11) t10 += harsh;
            else if (d[i] == 2 || d[i] == 6 || d[i] == 10) t10 += mild;
        }
    }
    double t11 = 0;
    if (P.chordCompletenessBonus > 0 && candidate.root && n >= 2) {
        const std::string ql = candidate.quality.value_or("major");
        const double third = (ql == "minor" || ql == "diminished") ? 3 : 4;
        const double fifth = ql == "diminished" ? 6 : (ql == "augmented" ? 8 : 7);
        const double root = *candidate.root;
        const double T = fmod12(root + third), F = fmod12(root + fifth);
        const double mp = pitch_class(m);
        // The melody counts as a chord member, so a voicing need not repeat the tone it sings.
        auto in_set = [&](double c) { return c == mp || has_class(c); };
        // Without the root nothing is paid, even if third and fifth are both there. Root with one
        // of them earns 0.3 of the bonus.
        if (in_set(root)) {
            const bool hasT = in_set(T), hasF = in_set(F);
            if (hasT && hasF) t11 += P.chordCompletenessBonus;
            else if (hasT || hasF) t11 += 0.3 * P.chordCompletenessBonus;
        }
    }
    double t12 = 0;
    if (P.voiceSpacingViolationPenalty < 0) {
        for (std::size_t i = 0; i < n; ++i) {
            // The first gap is measured to the melody without a sign; the others keep theirs, so a
            // crossed pair gives a negative gap and pays nothing here.
            const double g = i == 0 ? std::fabs(m - q[0]) : q[i - 1] - q[i];
            // One penalty for each started group of 4 semitones beyond 24, five at most: a gap of
            // 30 pays twice and one of 40 or more five times. A gap of a single semitone pays
            // once.
            if (g > 24) t12 += P.voiceSpacingViolationPenalty * js_min(std::floor((g - 24) / 4) + 1, 5);
            else if (g == 1) t12 += P.voiceSpacingViolationPenalty;
        }
    }
    double t13 = 0;
    if (!P.diatonicInterval) {
        for (std::size_t i = 0; i < n; ++i) {
            // The lowest of several voices may lie 19 semitones from the melody and the others 12.
            // Beyond that each semitone costs 8: a bass 24 away costs 40.
            const double limit = (i + 1 == n && n >= 2) ? 19 : 12;
            const double dist = std::fabs(q[i] - m);
            if (dist > limit) t13 += (dist - limit) * -8;
        }
    }
    double t14 = 0;
    if (P.melodyCeilingPenalty < 0) {
        for (std::size_t i = 0; i < n; ++i) {
            // The excess over the melody counts up to an octave, so one misplaced voice has a
            // limited effect.
            if (q[i] > m) t14 += js_min(q[i] - m, 12) * P.melodyCeilingPenalty;
        }
    }
    double t15 = 0;
    if (P.registerSpreadBonus > 0 && n >= 3) {
        for (std::size_t i = 1; i < n; ++i) {
            // With a target of 7, gaps from 5 to 9 earn the full bonus, gaps up to 5 away from the
            // target, such as 12, earn 0.3 of it, and 13 earns nothing.
            const double dev = std::fabs((q[i - 1] - q[i]) - P.targetVoiceSpread);
            if (dev <= 2) t15 += P.registerSpreadBonus;
            else if (dev <= 5) t15 += 0.3 * P.registerSpreadBonus;
        }
    }
    double t16 = 0;
    if (next && next->isMinor && P.picardyThirdInclusionBonus > 0 && candidate.quality == "major" && candidate.root &&
        *candidate.root == next->tonic) {
        // In a minor key, a major chord on the tonic is rewarded only if a voice really sounds its
        // major third.
        if (has_class(fmod12(*candidate.root + 4))) t16 += P.picardyThirdInclusionBonus;
    }
    double t17 = 0;
    if (P.targetIntervals) {
        const auto& list = *P.targetIntervals;
        for (std::size_t i = 0; i < n; ++i) {
            if (q[i] == m) continue;
            if (in_list(list, d[i])) {
                t17 += P.targetIntervalBonus;
            } else if (P.targetIntervalBonus > 0) {
                double delta = INFINITY;
                for (double e : list) {
                    if (!(e > 0)) continue;
                    const double diff = std::fabs(d[i] - e);
                    // Distance on the circle of 12, so 11 and 1 are two apart, not ten. One
                    // semitone off a target earns 0.6 of the bonus and two earn 0.3.
                    delta = js_min(delta, js_min(diff, 12 - diff));
                }
                if (delta == 1) t17 += 0.6 * P.targetIntervalBonus;
                else if (delta == 2) t17 += 0.3 * P.targetIntervalBonus;
            }
        }
    }
    double t18 = 0;
    if (P.compoundIntervalPenalty < 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::fabs(q[i] - m) > 12) t18 += P.compoundIntervalPenalty;
        }
    }
    double t19 = 0;
    if (n >= 1) {
        // True in the last fifth of the piece: with 10 slots only slot 9 passes, as 0.8 itself
        // does not. The test on N avoids dividing by zero.
        const bool late = slot.N > 0 && std::fmod(slot.p, slot.N) / slot.N > 0.8;
        const double b10 = (late && t < 0.3) ? 10 : 0;
        const double pen12 = t < 0.3 ? -12 : 0;
        // Low tension rewards late consonance and charges dissonance, and tension above 0.6
        // rewards dissonance. At exactly 0.3, the value the lattice search uses where the tension
        // list is too short, neither low-tension rule applies.
        for (std::size_t i = 0; i < n; ++i) {
            if (consonant_distance(d[i])) t19 += b10;
            else if (in_targets(d[i])) continue;
            else if (t > 0.6) t19 += 8;
            else t19 += pen12;
        }
    }
    double t20 = 0;
    // The setting is subtracted, so a positive substitutionPenalty lowers the score.
    if (candidate.source == "substitution") t20 = -P.substitutionPenalty;
    double t21 = 0;
    if (next && candidate.root) {
        t21 = tendency_resolution_score(next->hasNext, next->nextPitch, m, next->tonic, next->isMinor, *candidate.root);
    }

    // The order of the additions matters in the last digits, as in the transition score. The
    // roughness part is 0 at -50 and 10 for a voicing without roughness.
    double local = t7 + t8 + t9 + t10 + t11 + t12 + t13 + t14 + t15 + t16 + t17 + t18 + t19 + t20 + tEnd + 0.4 * S +
                   15 * (1 - std::fabs(lambda - t)) + 0.2 * (R + 50) + 6 * H + 1.5 * t21;

    if (slot.arc) {
        // The phrase shape looks only at the first voice. A consonant one gains or loses with the
        // consonance factor: 0.86 costs about 1.1. A dissonant one outside the targets pays more
        // the lower the tolerance is, and again when the pressure is above 0.5.
        const double dTop = n >= 1 ? d[0] : NAN;
        if (consonant_distance(dTop)) {
            local += 8 * (slot.arc->consonanceFactor - 1);
        } else if (!in_targets(dTop)) {
            local += -10 * (1 - slot.arc->toleranceFactor);
            if (slot.arc->pressureFactor > 0.5) local += -8 * slot.arc->pressureFactor;
        }
    }
    if (slot.proposal && slot.neuralWeight > 0) {
        const auto& lists = slot.proposal->voiceWeights;
        // The proposal gives one weight list per voice, indexed by pitch class. Only voices
        // present on both sides are averaged.
        const std::size_t j = std::min(lists.size(), n);
        // With no voice to read the mean is undefined; the term is left out.
        if (j > 0) {
            double sum = 0;
            for (std::size_t i = 0; i < j; ++i) {
                const double idx = pcs[i];
                const auto& w = lists[i];
                if (idx == std::floor(idx) && idx >= 0 && idx < static_cast<double>(w.size())) {
                    sum += w[static_cast<std::size_t>(idx)];
                } else {
                    // A fractional class, or one beyond the list, has no weight. The NaN spreads
                    // to the whole local score, and a NaN total never wins a comparison in the
                    // search.
                    sum += NAN;
                }
            }
            local += slot.neuralWeight * (sum / static_cast<double>(j));
        }
    }
    return local;
}

}  // namespace cantor::engine

// ==== profile weights, public wrappers ==========================================================

namespace cantor::engine {

// Overrides the defaults with the values the caller gave and leaves the rest alone. The classes
// are derived afterwards, so they match the interval list whether it was given or is the default
// one.
MelodicLineSettings melodic_line_settings(const std::optional<MelodicLineConfig>& config) {
    MelodicLineSettings s;
    if (config) {
        const auto& c = *config;
        if (c.checkpointBeats) s.checkpointBeats = *c.checkpointBeats;
        if (c.beatsPerMeasure) s.beatsPerMeasure = *c.beatsPerMeasure;
        if (c.consonantIntervals) s.consonantIntervals = *c.consonantIntervals;
        s.placement = parse_melodic_placement(c.placement);
        if (c.minMelodySpacing) s.minMelodySpacing = *c.minMelodySpacing;
        if (c.melodicWindow) s.melodicWindow = *c.melodicWindow;
        if (c.dissonantStepPenalty) s.dissonantStepPenalty = *c.dissonantStepPenalty;
        if (c.dissonantLeapPenalty) s.dissonantLeapPenalty = *c.dissonantLeapPenalty;
        if (c.dissonantResolutionBonus) s.dissonantResolutionBonus = *c.dissonantResolutionBonus;
        if (c.staticNotePenalty) s.staticNotePenalty = *c.staticNotePenalty;
        if (c.checkpointDissonancePenalty) s.checkpointDissonancePenalty = *c.checkpointDissonancePenalty;
    }
    for (double i : s.consonantIntervals) {
        // Direction and octave are dropped, and repeats are kept out: -9 becomes 9, while 3 and 15
        // share class 3.
        const double c = fmod12(std::fabs(i));
        if (!in_list(s.consonantClasses, c)) s.consonantClasses.push_back(c);
    }
    return s;
}

// Resolves the optional profile settings into plain numbers once, so the scores, which run for
// very many moves, need not ask again. Most absent settings become 0, which switches their term
// off; a few have a working default.
ViterbiScoreParams viterbi_score_params(const VoiceLeadingProfile& p,
                                        const std::optional<MelodicLineConfig>& melodicLineConfig) {
    ViterbiScoreParams P;
    P.commonToneBonus = p.commonToneBonus;
    P.stepwiseBonus = p.stepwiseBonus;
    P.contraryMotionBonus = p.contraryMotionBonus;
    // An absent setting still penalises leaps. Only an explicit 0 turns the penalty off, and with
    // it the counting of leap runs.
    P.largeLeapPenalty = p.largeLeapPenalty.value_or(-10);
    P.parallelMotionPenalty = p.parallelMotionPenalty.value_or(0);
    P.antiLockstepPenalty = p.antiLockstepPenalty.value_or(0);
    P.innerVoiceObliqueBonus = p.innerVoiceObliqueBonus.value_or(0);
    P.innerVoiceCommonToneDirectBonus = p.innerVoiceCommonToneDirectBonus.value_or(0);
    P.voiceIndependenceWeight = p.voiceIndependenceWeight.value_or(0.2);
    P.bassWeight = p.bassWeight.value_or(0.25);
    P.parallelPerfectPenalty = p.parallelPerfectPenalty;
    P.forbidParallelPerfects = !p.allowParallelPerfects;
    P.cadenceChords = writes_cadence_chords(p);
    P.voiceOverlapPenalty = p.voiceOverlapPenalty.value_or(0);
    P.voiceCrossingPenalty = p.voiceCrossingPenalty.value_or(0);
    P.tritoneLeapPenalty = p.tritoneLeapPenalty.value_or(0);
    P.requireLeapRecovery = p.requireLeapRecovery;
    P.diatonicInterval = p.candidateStrategy == "diatonic-interval";
    P.melodicLine = p.candidateStrategy == "melodic-line";
    P.arcSensitivity = p.arcSensitivity.value_or(0.7);
    P.creativityLevel = p.creativityLevel.value_or(0);
    P.interVoiceContextWeight = p.interVoiceContextWeight.value_or(0);
    P.interVoiceContraryBonus = p.interVoiceContraryBonus.value_or(4);
    P.interVoiceObliqueBonus = p.interVoiceObliqueBonus.value_or(0);
    P.interVoiceParallelMotionPenalty = p.interVoiceParallelMotionPenalty.value_or(0);
    if (p.voiceRoleConfig) {
        // role_weight reads the lists only when this flag is set.
        P.hasRoleConfig = true;
        P.stepwiseMultipliers = p.voiceRoleConfig->stepwiseMultipliers;
        P.commonToneMultipliers = p.voiceRoleConfig->commonToneMultipliers;
        P.leapPenaltyMultipliers = p.voiceRoleConfig->leapPenaltyMultipliers;
        P.contraryMotionMultipliers = p.voiceRoleConfig->contraryMotionMultipliers;
    }
    P.trackDissonance = p.trackDissonanceResolution.value_or(true);
    // Without this block the resolution values keep the defaults of the parameter struct. With it,
    // each absent entry takes the number written here.
    if (p.dissonanceResolutionConfig) {
        const auto& d = *p.dissonanceResolutionConfig;
        P.properResolutionBonus = d.properResolutionBonus.value_or(8);
        P.acceptableResolutionBonus = d.acceptableResolutionBonus.value_or(4);
        P.unresolvedTimeoutPenalty = d.unresolvedTimeoutPenalty.value_or(-12);
        P.maxDissonanceAge = d.maxDissonanceAge.value_or(2);
        P.phraseEndUnresolvedPenalty = d.phraseEndUnresolvedPenalty.value_or(-20);
    }
    P.melodic = melodic_line_settings(melodicLineConfig);
    P.thirdSixthBonus = p.thirdSixthBonus.value_or(0);
    P.unisonPenalty = p.unisonPenalty.value_or(0);
    P.allowMajorTriadBrightness = p.allowMajorTriadBrightness.value_or(false);
    P.majorTriadBrightnessPenalty = p.majorTriadBrightnessPenalty.value_or(0);
    P.voicingDuplicatePenalty = p.voicingDuplicatePenalty.value_or(0);
    P.chordCompletenessBonus = p.chordCompletenessBonus.value_or(0);
    P.voiceSpacingViolationPenalty = p.voiceSpacingViolationPenalty.value_or(0);
    P.melodyCeilingPenalty = p.melodyCeilingPenalty.value_or(0);
    P.registerSpreadBonus = p.registerSpreadBonus.value_or(0);
    P.targetVoiceSpread = p.targetVoiceSpread.value_or(7);
    P.picardyThirdInclusionBonus = p.picardyThirdInclusionBonus.value_or(0);
    P.targetIntervalBonus = p.targetIntervalBonus.value_or(0);
    P.compoundIntervalPenalty = p.compoundIntervalPenalty.value_or(0);
    P.substitutionPenalty = p.substitutionPenalty.value_or(0);
    P.phraseEndBrighterIntervalBonus = p.phraseEndBrighterIntervalBonus.value_or(0);
    // An empty list is treated as no list, so the target-interval terms are skipped altogether.
    if (p.targetIntervalSemitones && !p.targetIntervalSemitones->empty()) P.targetIntervals = p.targetIntervalSemitones;
    return P;
}

// Scores one voicing from plain arguments. The slot only borrows: its pointers lead to the
// arguments and to the local `arc`, which live until the call returns. lowestPart is not an
// argument and keeps the default of LocalSlot.
double local_voicing_score(const Voicing& candidate, double melodyPitch, double tension,
                           const VoiceLeadingProfile& profile, const std::optional<MelodicLineConfig>& melodicLineConfig,
                           bool checkpoint, bool phraseEnd, bool strongBeat, const std::optional<NextNoteRecord>& next,
                           std::optional<double> phraseProgress, double p, double N,
                           const std::optional<NeuralProposal>& proposal, double neuralWeight) {
    const ViterbiScoreParams P = viterbi_score_params(profile, melodicLineConfig);
    std::optional<PhraseArcProfile> arc;
    // Without a phrase position the arc pointer stays null and no phrase shaping is applied.
    if (phraseProgress) arc = phrase_arc_profile(*phraseProgress, P.arcSensitivity, P.creativityLevel);
    LocalSlot slot;
    slot.checkpoint = checkpoint;
    slot.phraseEnd = phraseEnd;
    slot.strongBeat = strongBeat;
    slot.next = next ? &*next : nullptr;
    slot.arc = arc ? &*arc : nullptr;
    slot.p = p;
    slot.N = N;
    slot.proposal = proposal ? &*proposal : nullptr;
    slot.neuralWeight = neuralWeight;
    return local_score_core(candidate, melodyPitch, tension, P, slot);
}

namespace {

// These texts and those in to_slot have to agree, since an entry written out by one move is read
// back for the next.
const char* kind_text(DissonanceKind k) {
    switch (k) {
        case DissonanceKind::neighbor: return "neighbor";
        case DissonanceKind::passing: return "passing";
        case DissonanceKind::appoggiatura: return "appoggiatura";
        case DissonanceKind::suspension: return "suspension";
        case DissonanceKind::unknown: return "unknown";
    }
    return "unknown";
}

// The text for returnToOrigin is just "return". check_dissonance_resolution compares with the same
// strings.
const char* resolution_text(DissonanceResolution r) {
    switch (r) {
        case DissonanceResolution::returnToOrigin: return "return";
        case DissonanceResolution::continueDirection: return "continue-direction";
        case DissonanceResolution::stepwiseDown: return "stepwise-down";
        case DissonanceResolution::stepwiseUp: return "stepwise-up";
    }
    return "stepwise-down";
}

// Reads the text form back into the compact form used by the scores. An unlisted kind becomes
// unknown.
DissonanceSlot to_slot(const DissonanceEntry& e) {
    DissonanceSlot s;
    s.present = true;
    s.pitch = e.pitch;
    s.startSlot = e.startSlot;
    s.hasDirection = e.direction.has_value();
    s.direction = e.direction.value_or(0.0);
    const std::string& k = e.kind;
    s.kind = k == "neighbor" ? DissonanceKind::neighbor
             : k == "passing" ? DissonanceKind::passing
             : k == "appoggiatura" ? DissonanceKind::appoggiatura
             : k == "suspension" ? DissonanceKind::suspension
                                 : DissonanceKind::unknown;
    const std::string& r = e.expectedResolution;
    if (r == "return") s.expected = DissonanceResolution::returnToOrigin;
    else if (r == "continue-direction") s.expected = DissonanceResolution::continueDirection;
    else if (r == "stepwise-up") s.expected = DissonanceResolution::stepwiseUp;
    else if (r == "stepwise-down") s.expected = DissonanceResolution::stepwiseDown;
    else s.present = false;  // an expectation nothing resolves: tested as never resolving
    if (!s.present) {
        // keep it open: mark as "continue-direction" without a direction, which never resolves
        s.present = true;
        s.expected = DissonanceResolution::continueDirection;
        s.hasDirection = false;
    }
    return s;
}

// The direction is written only when the slot has one, so to_slot can restore the same state from
// the entry.
DissonanceEntry to_entry(const DissonanceSlot& s) {
    DissonanceEntry e;
    if (s.hasDirection) e.direction = s.direction;
    e.kind = kind_text(s.kind);
    e.expectedResolution = resolution_text(s.expected);
    e.startSlot = s.startSlot;
    e.pitch = s.pitch;
    return e;
}

TransitionResult to_result(const TransitionState& st, double score) {
    TransitionResult r;
    r.motions.assign(st.motions.begin(), st.motions.begin() + st.motionCount);
    r.leapRuns.assign(st.leapRuns.begin(), st.leapRuns.begin() + st.leapRunCount);
    for (std::size_t i = 0; i < st.dissonanceCount; ++i) {
        if (st.dissonances[i].present) r.dissonances.push_back(to_entry(st.dissonances[i]));
        else r.dissonances.push_back(std::nullopt);
    }
    r.score = score;
    return r;
}

}  // namespace

// Scores one move from plain arguments and returns the new state, which the caller passes in again
// for the next move. The profile is resolved on every call, so this form suits single moves rather
// than a whole lattice.
TransitionResult transition_score(const Voicing& previous, const Voicing& current, double melodyMotion,
                                  const VoiceLeadingProfile& profile, const std::vector<double>& previousMotions,
                                  double previousMelodyPitch, double melodyPitch,
                                  const std::optional<MelodicLineConfig>& melodicLineConfig, bool checkpoint,
                                  bool phraseEnd, std::optional<double> phraseProgress,
                                  const std::optional<std::vector<std::optional<DissonanceEntry>>>& previousDissonances,
                                  double slotIndex, const std::vector<double>& previousLeapRuns,
                                  const std::optional<std::vector<double>>& fixedVoicesBefore,
                                  const std::optional<std::vector<double>>& fixedVoicesNow) {
    const ViterbiScoreParams P = viterbi_score_params(profile, melodicLineConfig);
    TransitionState from;
    // Longer lists are cut to the capacity of the fixed arrays; the surplus entries are ignored.
    const std::size_t mc = std::min(previousMotions.size(), kMaxSearchVoices);
    const std::size_t lc = std::min(previousLeapRuns.size(), kMaxSearchVoices);
    from.motionCount = static_cast<std::uint8_t>(mc);
    from.leapRunCount = static_cast<std::uint8_t>(lc);
    for (std::size_t i = 0; i < mc; ++i) from.motions[i] = previousMotions[i];
    for (std::size_t i = 0; i < lc; ++i) from.leapRuns[i] = previousLeapRuns[i];
    if (previousDissonances) {
        const std::size_t dc = std::min(previousDissonances->size(), kMaxSearchVoices);
        from.dissonanceCount = static_cast<std::uint8_t>(dc);
        for (std::size_t i = 0; i < dc; ++i) {
            const auto& e = (*previousDissonances)[i];
            // An empty entry becomes a blank slot, so the later voices keep their index.
            from.dissonances[i] = e ? to_slot(*e) : DissonanceSlot{};
        }
    }
    std::optional<PhraseArcProfile> arc;
    if (phraseProgress) arc = phrase_arc_profile(*phraseProgress, P.arcSensitivity, P.creativityLevel);
    TransitionSlot slot;
    slot.melodyMotion = melodyMotion;
    slot.previousMelodyPitch = previousMelodyPitch;
    slot.melodyPitch = melodyPitch;
    slot.checkpoint = checkpoint;
    slot.phraseEnd = phraseEnd;
    slot.arc = arc ? &*arc : nullptr;
    // A missing list switches off the reward and ageing passes. Detection of new dissonances runs
    // either way.
    slot.hasPreviousDissonances = previousDissonances.has_value();
    slot.slotIndex = slotIndex;
    slot.fixedBefore = fixedVoicesBefore ? &*fixedVoicesBefore : nullptr;
    slot.fixedNow = fixedVoicesNow ? &*fixedVoicesNow : nullptr;
    TransitionState out;
    const double score = transition_score_into(previous, current, P, from, slot, out);
    return to_result(out, score);
}

// The state to pass in for the first move, in the public form: no motions or runs, one empty
// dissonance per voice and a score of 0.
TransitionResult initial_transition_state(const Voicing& voicing) {
    TransitionState st;
    initial_transition_state_into(voicing, st);
    return to_result(st, 0.0);
}

// Puts the outcome of slot_resolved into words. An expectation that to_slot does not know can
// never resolve, so it is reported here as unresolved and does not reach the texts below.
ResolutionCheck check_dissonance_resolution(const DissonanceEntry& entry, double pitch) {
    bool proper = false;
    if (!slot_resolved(to_slot(entry), pitch, proper)) return {false, "unresolved", "Dissonance not properly resolved"};
    const std::string& r = entry.expectedResolution;
    // These two expectations resolve only in the proper way, so no test of `proper` is needed.
    if (r == "return") return {true, "proper", "Returned to origin"};
    if (r == "continue-direction") return {true, "proper", "Continued in direction"};
    if (proper) return {true, "proper", r == "stepwise-up" ? "Resolved stepwise up" : "Resolved stepwise down"};
    return {true, "acceptable", "Resolved stepwise (wrong direction)"};
}

// The single-voice form of the detection. No slot number is passed, so the entry carries the
// default startSlot, and a caller that tracks age has to set it.
std::optional<DissonanceEntry> detect_dissonance(double previousPitch, double pitch, double /*previousMelodyPitch*/,
                                                 double melodyPitch, bool checkpoint) {
    DissonanceSlot slot;
    if (!detect_slot(previousPitch, pitch, melodyPitch, checkpoint, slot)) return std::nullopt;
    return to_entry(slot);
}

}  // namespace cantor::engine

// ==== lattice search, ladder, fallback ==========================================================

namespace cantor::engine {

// Rates how much a candidate resembles the voicing of the slot it repeats: inversion 3, bass
// within 2 semitones 2, mean pitch within 3 semitones 2, same quality 2. All four give 9 times the
// weight. The same inversion and a near bass with weight 2 give 10.
double repetition_similarity(const Voicing& candidate, const Voicing& reference, double weight) {
    if (weight <= 0) return 0.0;
    double a = candidate.inversion == reference.inversion ? 3 : 0;
    const auto& c = candidate.pitches;
    const auto& r = reference.pitches;
    if (!c.empty() && !r.empty()) {
        if (std::fabs(c.back() - r.back()) <= 2) a += 2;
        double mc = 0, mr = 0;
        for (double x : c) mc += x;
        for (double x : r) mr += x;
        mc /= static_cast<double>(c.size());
        mr /= static_cast<double>(r.size());
        if (std::fabs(mc - mr) <= 3) a += 2;
    }
    // Two missing qualities do not count as equal; both must be given.
    if (candidate.quality && reference.quality && *candidate.quality == *reference.quality) a += 2;
    return weight * a;
}

namespace {

template <typename T>
const T* slot_entry(const std::optional<std::vector<T>>& list, std::size_t p) {
    // A list that is absent or too short gives null, so guidance may cover only the first slots.
    if (!list || p >= list->size()) return nullptr;
    return &(*list)[p];
}

bool slot_flag(const std::optional<std::vector<bool>>& list, std::size_t p) {
    return list && p < list->size() && (*list)[p];
}

// Bitwise equality, so -0 and 0, or two NaNs, only match when every score would read them alike.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// True when every score of the search reads the two candidates alike: the pitches, root and
// quality, whether it is a substitution, and the inversion when the slot's repetition term reads it.
bool score_alike(const Voicing& a, const Voicing& b, bool readsInversion) {
    if (a.pitches.size() != b.pitches.size()) return false;
    // The hash is compared first and this loop confirms it, so two different voicings with the
    // same key are still kept apart.
    for (std::size_t i = 0; i < a.pitches.size(); ++i) {
        if (!same_bits(a.pitches[i], b.pitches[i])) return false;
    }
    if (a.root.has_value() != b.root.has_value() || (a.root && !same_bits(*a.root, *b.root))) return false;
    if (a.quality != b.quality) return false;
    if ((a.source == "substitution") != (b.source == "substitution")) return false;
    return !readsInversion || same_bits(a.inversion, b.inversion);
}

std::uint64_t pitch_key(const Voicing& v) {
    // Mixes the size and the bits of each pitch in order, with wrapping arithmetic. It only has to
    // be equal for equal pitch lists.
    std::uint64_t h = v.pitches.size();
    for (double p : v.pitches) h = h * 1000003u ^ std::bit_cast<std::uint64_t>(p);
    return h;
}

// Splits a slot's candidates into groups that score alike. `leaders` gets the first member of each
// group in slot order, `leaderOf[j]` the first member of j's group. A group's members get the same
// score, state and back-pointer from every predecessor, and a predecessor that is not the first of
// its group never wins (its twin before it ties), so the search scores leaders only.
void group_alike(const std::vector<Voicing>& slot, bool readsInversion, bool grouped, std::vector<std::uint64_t>& keys,
                 std::vector<std::uint32_t>& leaders, std::vector<std::uint32_t>& leaderOf) {
    leaders.clear();
    for (std::size_t j = 0; j < slot.size(); ++j) {
        const auto index = static_cast<std::uint32_t>(j);
        // `keys` and `leaderOf` are written by index and must be at least as long as the slot; the
        // search sizes them for its widest layer.
        keys[j] = pitch_key(slot[j]);
        leaderOf[j] = index;
        if (grouped) {
            // Comparing with leaders is enough: whatever is alike to a member is alike to its
            // leader too.
            for (std::uint32_t r : leaders) {
                if (keys[r] == keys[j] && score_alike(slot[r], slot[j], readsInversion)) {
                    leaderOf[j] = r;
                    break;
                }
            }
        }
        if (leaderOf[j] == index) leaders.push_back(index);
    }
}

// Index of the first highest score; 0 when no score exceeds -infinity.
std::size_t best_index(const double* scores, std::size_t count) {
    std::size_t best = 0;
    double top = -INFINITY;
    for (std::size_t i = 0; i < count; ++i) {
        // The strict comparison keeps the first of equal scores and passes over NaN.
        if (scores[i] > top) {
            top = scores[i];
            best = i;
        }
    }
    return best;
}

// Whether the leaders of two slots all hold the same number of pitches, at least one.
bool one_size(const std::vector<Voicing>& a, const std::vector<std::uint32_t>& aLeaders, const std::vector<Voicing>& b,
              const std::vector<std::uint32_t>& bLeaders) {
    if (aLeaders.empty() || bLeaders.empty()) return false;
    // Group members hold the same pitches as their leader, so checking the leaders covers the
    // whole layer.
    const std::size_t size = b[bLeaders.front()].pitches.size();
    if (size == 0) return false;
    const auto sized = [&](const std::vector<Voicing>& slot, const std::vector<std::uint32_t>& leaders) {
        return std::all_of(leaders.begin(), leaders.end(), [&](std::uint32_t k) { return slot[k].pitches.size() == size; });
    };
    return sized(a, aLeaders) && sized(b, bLeaders);
}

// The search reads a layer, or one voicing of an earlier layer, through these: the plain lists in
// place, the packed ones unpacked into the buffer given.
struct PlainLayers {
    const std::vector<std::vector<Voicing>>& slots;
    std::size_t size() const { return slots.size(); }
    std::size_t layer_size(std::size_t p) const { return slots[p].size(); }
    const std::vector<Voicing>& layer(std::size_t p, std::vector<Voicing>&) const { return slots[p]; }
    const Voicing& voicing(std::size_t p, std::size_t j, Voicing&) const { return slots[p][j]; }
};

struct UnpackedLayers {
    const PackedVoicingLayers& packed;
    std::size_t size() const { return packed.size(); }
    std::size_t layer_size(std::size_t p) const { return packed.layer_size(p); }
    const std::vector<Voicing>& layer(std::size_t p, std::vector<Voicing>& buffer) const {
        // The reference returned is the caller's buffer, so it is good only until that buffer is
        // filled again.
        packed.unpack_layer(p, buffer);
        return buffer;
    }
    const Voicing& voicing(std::size_t p, std::size_t j, Voicing& buffer) const {
        packed.unpack_voicing(p, j, buffer);
        return buffer;
    }
};

// `grouped` scores one candidate of each group of alike candidates; `pruning` skips the moves that
// cannot win. Either way the answer is the same.
template <typename Layers>
ViterbiResult lattice_search(const Layers& slots, const std::vector<Note>& melody, const std::vector<double>& tension,
                             const VoiceLeadingProfile& profile, const std::optional<ViterbiGuidance>& guidance,
                             RandomGenerator& random, bool grouped, bool pruning) {
    // Three phases. The first slot gets local scores only. Each later slot takes, for every
    // candidate, the predecessor with the best sum of path score, move and slot terms, and stores
    // its index and the resulting state. Finally a last cell is chosen and the path is read
    // backwards through the stored indices. Scores and states are kept for two layers, so memory
    // for them depends on the widest layer and not on the length of the melody.
    ViterbiResult result;
    const std::size_t n = slots.size();
    if (n == 0) return result;
    std::size_t widest = 0;
    for (std::size_t p = 0; p < n; ++p) {
        // One slot without candidates breaks every path, so the result is returned as it was
        // created, without a path.
        if (slots.layer_size(p) == 0) return result;
        widest = std::max(widest, slots.layer_size(p));
    }
    // Two layers are read at a time: slot p's in buffer p % 2.
    std::vector<Voicing> layerBuffers[2];
    const std::vector<Voicing>* previousLayer = nullptr;
    Voicing referenceBuffer;
    static const ViterbiGuidance kNoGuidance{};
    const ViterbiGuidance& g = guidance ? *guidance : kNoGuidance;
    const ViterbiScoreParams P = viterbi_score_params(profile, g.melodicLineConfig);
    const double c = P.creativityLevel;
    const double N = static_cast<double>(n);
    const double neuralWeight = g.neuralWeight.value_or(0.0);

    auto melody_at = [&](std::size_t p) -> double {
        // A melody that is too short is stretched: with three notes, slot 3 repeats the last one
        // and later slots read 60. The test for p == 0 has to come before p - 1, which would wrap
        // round.
        if (p < melody.size()) return melody[p].pitch;
        if (p == 0) return 60.0;
        return p - 1 < melody.size() ? melody[p - 1].pitch : 60.0;
    };
    auto previous_melody_at = [&](std::size_t p) -> double {
        return p - 1 < melody.size() ? melody[p - 1].pitch : 60.0;
    };

    // Lattice storage: back-pointers for every slot, scores and states for two layers only.
    std::vector<std::uint32_t> backStart(n + 1, 0);
    for (std::size_t p = 0; p < n; ++p) {
        // Start of each layer in the flat back-pointer list: layers of 3, 5 and 2 candidates start
        // at 0, 3 and 8, and the list has 10 entries.
        backStart[p + 1] = backStart[p] + static_cast<std::uint32_t>(slots.layer_size(p));
    }
    std::vector<std::uint32_t> back(backStart[n], 0);
    std::vector<std::size_t> bestOfSlot(n, 0);
    std::vector<double> prevScores(widest), curScores(widest);
    std::vector<TransitionState> prevStates(widest), curStates(widest);
    std::vector<double> localL(widest), thirdW(widest), repE(widest), finalF(widest);  // kept apart: sum order
    std::vector<std::uint64_t> keys(widest);
    std::vector<std::uint32_t> prevLeaders, curLeaders, leaderOf(widest);
    std::vector<TransitionCandidate> prevFacts(widest), curFacts(widest);
    std::vector<double> reach(widest);
    std::vector<std::uint32_t> order;
    prevLeaders.reserve(widest);
    curLeaders.reserve(widest);
    order.reserve(widest);
    // Decided once for the whole search, because the profile's numbers do not change between
    // slots.
    const bool bounded = pruning && transition_bounds_apply(P);

    // Gathers the guidance for one slot. The result points into `next` and `arc`, which the caller
    // owns, so both must outlive it and must not be reused while it is being read.
    auto slot_local = [&](std::size_t p, NextNoteRecord& next, std::optional<PhraseArcProfile>& arc) {
        LocalSlot ls;
        ls.checkpoint = slot_flag(g.checkpointFlags, p);
        ls.phraseEnd = slot_flag(g.phraseEndFlags, p);
        ls.strongBeat = slot_flag(g.strongBeatFlags, p);
        // Without a key ls.next is left alone, and the terms that depend on the tonic or the mode
        // are skipped.
        if (g.key) {
            next.hasNext = p + 1 < melody.size();
            next.nextPitch = p + 1 < melody.size() ? melody[p + 1].pitch : NAN;
            next.tonic = g.key->tonic;
            next.isMinor = g.key->isMinor;
            ls.next = &next;
        }
        arc.reset();
        // `arc` is filled before its address is taken; the reset above clears what an earlier use
        // may have left.
        if (const double* progress = slot_entry(g.phraseProgress, p)) {
            arc = phrase_arc_profile(*progress, P.arcSensitivity, P.creativityLevel);
            ls.arc = &*arc;
        }
        ls.p = static_cast<double>(p);
        ls.N = N;
        if (const auto* proposal = slot_entry(g.neuralProposals, p)) {
            if (*proposal) ls.proposal = &**proposal;
        }
        ls.neuralWeight = neuralWeight;
        ls.lowestPart = g.lowestPart.value_or(true);
        return ls;
    };
    auto third_weight = [&](const Voicing& v, std::size_t p, double m) -> double {
        if (!g.chordThirdWeight) return 0.0;
        static const std::vector<double> kNone;
        const std::vector<double>* fixed = slot_entry(g.fixedVoicePitches, p);
        // The quality in the context is only a view of the voicing's own string. That is enough
        // here, since the context ends with this call.
        ChordThirdContext chord{v.root, std::nullopt, std::nullopt};
        if (v.quality) chord.quality = *v.quality;
        if (!v.pitches.empty()) chord.reference = v.pitches[0];
        return chord_third_clash_weight(chord, m, fixed ? *fixed : kNone, *g.chordThirdWeight);
    };

    // Slot 0.
    {
        NextNoteRecord next;
        std::optional<PhraseArcProfile> arc;
        const LocalSlot ls = slot_local(0, next, arc);
        const double m = melody_at(0);
        const double t = tension.size() > 0 ? tension[0] : 0.3;
        const std::vector<Voicing>& first = slots.layer(0, layerBuffers[0]);
        previousLayer = &first;
        // The first slot cannot repeat an earlier one, so inversions do not matter for the
        // grouping.
        group_alike(first, false, grouped, keys, prevLeaders, leaderOf);
        for (std::uint32_t j : prevLeaders) {
            const Voicing& v = first[j];
            prevScores[j] = local_score_core(v, m, t, P, ls) + third_weight(v, 0, m);
            initial_transition_state_into(v, prevStates[j]);
        }
        // Members that were not scored take their leader's value, so that best_index sees a score
        // for each candidate.
        for (std::size_t j = 0; j < first.size(); ++j) prevScores[j] = prevScores[leaderOf[j]];
        bestOfSlot[0] = best_index(prevScores.data(), first.size());
    }

    TransitionState scratchA, scratchB;
    for (std::size_t p = 1; p < n; ++p) {
        const auto& prevSlot = *previousLayer;
        // The buffers alternate by parity, so unpacking slot p leaves slot p - 1 intact for the
        // moves into p.
        const auto& curSlot = slots.layer(p, layerBuffers[p % 2]);
        previousLayer = &curSlot;
        NextNoteRecord next;
        std::optional<PhraseArcProfile> arc;
        const LocalSlot ls = slot_local(p, next, arc);
        const double m = melody_at(p);
        const double pr = previous_melody_at(p);
        const double t = p < tension.size() ? tension[p] : 0.3;
        const RepetitionLink* link = nullptr;
        // Repetition is considered only above a creativity of 0.2.
        if (c > 0.2) {
            if (const auto* entry = slot_entry(g.repetitionLinks, p)) {
                if (*entry) {
                    const double s = (*entry)->sourceSlot;
                    // The source must be a whole number and an earlier slot. A later one has no
                    // best cell yet, and NaN fails the comparisons.
                    if (s == std::floor(s) && s >= 0 && s < static_cast<double>(p)) link = &**entry;
                }
            }
        }
        const Voicing* reference = nullptr;
        if (link) {
            const auto source = static_cast<std::size_t>(link->sourceSlot);
            // The best cell of the source slot is the one found when that slot was finished. The
            // final path may run through another one.
            reference = &slots.voicing(source, bestOfSlot[source], referenceBuffer);
        }
        TransitionSlot ts;
        ts.melodyMotion = m - pr;
        ts.previousMelodyPitch = pr;
        ts.melodyPitch = m;
        ts.checkpoint = ls.checkpoint;
        ts.phraseEnd = ls.phraseEnd;
        ts.arc = ls.arc;
        ts.hasPreviousDissonances = true;
        ts.slotIndex = static_cast<double>(p);
        ts.fixedBefore = slot_entry(g.fixedVoicePitches, p - 1);
        ts.fixedNow = slot_entry(g.fixedVoicePitches, p);

        // The inversion is part of the grouping only when a repetition term will read it;
        // otherwise candidates that differ in nothing else share one score.
        group_alike(curSlot, reference != nullptr, grouped, keys, curLeaders, leaderOf);
        for (std::uint32_t j : curLeaders) {
            const Voicing& vj = curSlot[j];
            localL[j] = local_score_core(vj, m, t, P, ls);
            thirdW[j] = third_weight(vj, p, m);
            repE[j] = reference ? repetition_similarity(vj, *reference, link->weight) : 0.0;
            double F = 0;
            // Closing bonus for the last slot: each voice earns 25 for a third, fifth or sixth to
            // the melody, 15 for a fourth and 10 for a unison or octave.
            if (p == n - 1) {
                for (double q : vj.pitches) {
                    const double d = std::fmod(std::fabs(q - m), 12.0);
                    if (d == 3 || d == 4 || d == 7 || d == 8 || d == 9) F += 25;
                    else if (d == 5) F += 15;
                    else if (d == 0) F += 10;
                }
            }
            finalF[j] = F;
        }
        // The previous layer is measured against the previous melody note and the current one
        // against its own, as the transition score requires.
        for (std::uint32_t i : prevLeaders) transition_candidate_into(prevSlot[i], pr, prevFacts[i]);
        for (std::uint32_t j : curLeaders) transition_candidate_into(curSlot[j], m, curFacts[j]);
        // With every voicing of both slots of one size, the predecessors are tried best path first and
        // a move is scored only when its ceiling can reach the best total so far: a move that cannot
        // win is never scored. A tie still goes to the earlier predecessor.
        const bool pruned = bounded && one_size(prevSlot, prevLeaders, curSlot, curLeaders);
        if (pruned) {
            const std::size_t size = curSlot[curLeaders.front()].pitches.size();
            // Path score plus the most its open dissonances can still bring. The rest of the
            // arrival bound is the same for all predecessors, so sorting by this value once puts
            // them in order for every candidate of the slot.
            for (std::uint32_t i : prevLeaders) {
                const double s = prevScores[i];
                // Far from 0 the room left for rounding would not cover the path score's own.
                reach[i] = std::isnan(s) || s == -INFINITY ? s
                           : std::fabs(s) < 1e9           ? s + carried_dissonance_bound(P, prevStates[i], size, ts.phraseEnd)
                                                          : INFINITY;
            }
            order.assign(prevLeaders.begin(), prevLeaders.end());
            // NaN goes to the end. Letting it take part in the comparison would break the strict
            // ordering the sort needs. Equal values stay in slot order.
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return !std::isnan(reach[a]) && (std::isnan(reach[b]) || reach[a] > reach[b]);
            });
        }
        for (std::uint32_t j : curLeaders) {
            const Voicing& vj = curSlot[j];
            double best = -INFINITY;
            std::size_t bestI = 0;
            bool any = false;
            // Two states and two pointers: a move is written to `scratch`, and a new best swaps
            // the pointers. The best state is kept without copying it each time.
            TransitionState* scratch = &scratchA;
            TransitionState* kept = &scratchB;
            if (pruned) {
                const double arrival = arrival_bound(vj, curFacts[j], P, ts);
                const auto with_slot_terms = [&](double head) {
                    // Adds the slot terms in the same order as the real total, so both sides of
                    // the comparison round in a similar way.
                    return head + localL[j] + thirdW[j] + repE[j] + finalF[j];
                };
                for (std::uint32_t i : order) {
                    // The predecessors come in falling order of reach, so all that follow have a
                    // lower limit as well. The strict comparison lets possible ties through, and a
                    // NaN limit compares false and is scored.
                    if (with_slot_terms(reach[i] + arrival) < best) break;  // nor can any later one
                    const double losses = move_losses(prevSlot[i], vj, P, ts, prevFacts[i], curFacts[j]);
                    // The tighter second test: the losses are exact for this pair but cost a loop
                    // over the voices, so they are worked out only when the first test has not
                    // ended the search.
                    if (with_slot_terms(reach[i] + (arrival + losses)) < best) continue;
                    const double T =
                        transition_score_into(prevSlot[i], vj, P, prevStates[i], ts, *scratch, prevFacts[i], curFacts[j]);
                    const double total = prevScores[i] + T + localL[j] + thirdW[j] + repE[j] + finalF[j];
                    // The order is no longer that of the slot, so the tie rule has to be spelled
                    // out: an equal total wins if its index is lower. The other branch goes
                    // through the indices upwards, where a plain > has the same effect.
                    if (total > best || (any && total == best && i < bestI)) {
                        best = total;
                        bestI = i;
                        any = true;
                        std::swap(scratch, kept);
                    }
                }
            } else {
                for (std::uint32_t i : prevLeaders) {
                    const double T = transition_score_into(prevSlot[i], vj, P, prevStates[i], ts, *scratch,
                                                           prevFacts[i], curFacts[j]);
                    const double total = prevScores[i] + T + localL[j] + thirdW[j] + repE[j] + finalF[j];
                    if (total > best) {
                        best = total;
                        bestI = i;
                        any = true;
                        std::swap(scratch, kept);
                    }
                }
            }
            // If no total exceeds -infinity, as when all of them are NaN, the pointer is 0, the
            // score stays -infinity and the state is emptied below.
            back[backStart[p] + j] = static_cast<std::uint32_t>(bestI);
            curScores[j] = best;
            if (any) {
                curStates[j] = *kept;
            } else {
                curStates[j].motionCount = curStates[j].leapRunCount = curStates[j].dissonanceCount = 0;
            }
        }
        // Every member carries its leader's score and back-pointer: the final draw and the
        // back-tracking read them; the next slot reads the leaders only.
        for (std::size_t j = 0; j < curSlot.size(); ++j) {
            // A leader is its own leader, so it copies itself and the order of the loop does not
            // matter.
            curScores[j] = curScores[leaderOf[j]];
            back[backStart[p] + j] = back[backStart[p] + leaderOf[j]];
        }
        // From here on the `prev` lists describe slot p; the others hold old values that the next
        // round overwrites.
        std::swap(prevScores, curScores);
        std::swap(prevStates, curStates);
        std::swap(prevLeaders, curLeaders);
        bestOfSlot[p] = best_index(prevScores.data(), curSlot.size());
    }

    const std::size_t lastCount = slots.layer_size(n - 1);
    std::size_t finalCell;
    // With creativity above 0 the last cell is drawn from the five best scores, with a temperature
    // of 1.5 times the creativity. At least two values remain, so one random value is used.
    // Otherwise the best cell is taken and nothing is drawn.
    if (c > 0 && lastCount >= 2) {
        const std::vector<double> lastScores(prevScores.begin(), prevScores.begin() + lastCount);
        const std::vector<double> kept = top_k_indices(lastScores, 5);
        std::vector<double> values;
        values.reserve(kept.size());
        for (double idx : kept) values.push_back(lastScores[static_cast<std::size_t>(idx)]);
        const double drawn = sample_softmax_index(values, 1.5 * c, random);
        if (!(drawn >= 0) || drawn >= static_cast<double>(kept.size())) invariant_failed("final cell draw out of range");
        // The draw is a position in the short list; `kept` turns it back into the candidate's
        // index.
        finalCell = static_cast<std::size_t>(kept[static_cast<std::size_t>(drawn)]);
    } else {
        finalCell = bestOfSlot[n - 1];
    }
    result.totalScore = prevScores[finalCell];
    result.path.resize(n);
    std::size_t cell = finalCell;
    // Counts down to 0 with an unsigned index: the test comes before the decrement. The
    // back-pointer of slot p names the cell in slot p - 1, so it is read after the voicing of p
    // has been taken.
    for (std::size_t p = n; p-- > 0;) {
        result.path[p] = slots.voicing(p, cell, referenceBuffer);
        if (p > 0) cell = back[backStart[p] + cell];
    }
    result.found = true;
    result.relaxationLevel = 0;
    return result;
}

}  // namespace

// The normal search over plain lists, with grouping and skipping both on.
ViterbiResult viterbi_lattice_search(const std::vector<std::vector<Voicing>>& slots, const std::vector<Note>& melody,
                                     const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                                     const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random) {
    return lattice_search(PlainLayers{slots}, melody, tension, profile, guidance, random, true, true);
}

// The same search without its short cuts: each candidate is scored against each predecessor. It
// takes more work for the same answer and can serve to check the faster form.
ViterbiResult viterbi_lattice_search_each_candidate(const std::vector<std::vector<Voicing>>& slots,
                                                    const std::vector<Note>& melody, const std::vector<double>& tension,
                                                    const VoiceLeadingProfile& profile,
                                                    const std::optional<ViterbiGuidance>& guidance,
                                                    RandomGenerator& random) {
    return lattice_search(PlainLayers{slots}, melody, tension, profile, guidance, random, false, false);
}

// Builds a voicing per melody note from fixed intervals, without chords or any look at the
// neighbouring notes. The first list supplies up to three pitches; if none is usable the second
// supplies one, and if that fails too there is a last resort. No voicing is left empty.
std::vector<Voicing> interval_fallback_voicings(const std::vector<Note>& melody,
                                                const std::vector<double>& allowedPitchClasses,
                                                const std::optional<std::vector<double>>& preferredIntervals,
                                                const std::optional<MelodicLineConfig>& melodicLineConfig) {
    static const std::vector<double> kFirst{-3, -4, -8, -9, -5, -7, -10, -12, -14, -15, -16, -19};
    static const std::vector<double> kSecond{-3, -4, -8, -9, 3, 4, 8, 9};
    std::vector<Voicing> out;
    if (melody.empty()) return out;
    std::vector<double> I1 = (preferredIntervals && !preferredIntervals->empty()) ? *preferredIntervals : kFirst;
    std::vector<double> I2 = kSecond;
    if (melodicLineConfig) {
        const MelodicLineSettings s = melodic_line_settings(melodicLineConfig);
        const double margin = s.minMelodySpacing;
        double lowest = melody[0].pitch, highest = melody[0].pitch;
        for (const auto& note : melody) {
            lowest = js_min(lowest, note.pitch);
            highest = js_max(highest, note.pitch);
        }
        // The space the voices would need below and above the whole melody, compared further down
        // with the usable range of 40 to 84.
        const double lo = lowest - margin, hi = highest + margin;
        using enum MelodicPlacement;
        MelodicPlacement direction = Either;
        if (s.placement == Below) {
            // Asked to stay below, it moves above only when there is too little room underneath
            // and enough on top. A melody from 45 to 60 with a margin of 12 gives 33 and 72, so
            // the voices go above. With room on neither side both directions are tried.
            direction = (lo < 40 && hi <= 84) ? Above : (lo >= 40 ? Below : Either);
        } else if (s.placement == Above) {
            direction = hi <= 84 ? Above : ((hi > 84 && lo >= 40) ? Below : Either);
        }
        auto directed = [&](const std::vector<double>& base) {
            std::vector<double> list;
            auto add = [&](double v) {
                if (!in_list(list, v)) list.push_back(v);
            };
            for (double a : base) {
                // Drops the unison and intervals closer than the margin. The sign of what remains
                // is replaced by the direction chosen; with both directions the lower pitch comes
                // first.
                if (a == 0 || std::fabs(a) < margin) continue;
                if (direction == Below) add(-std::fabs(a));
                else if (direction == Above) add(std::fabs(a));
                else {
                    add(-std::fabs(a));
                    add(std::fabs(a));
                }
            }
            return list;
        };
        I1 = directed(I1);
        I2 = directed(I2);
    }
    for (std::size_t idx = 0; idx < melody.size(); ++idx) {
        const double d = melody[idx].pitch;
        auto usable = [&](double g) {
            // Inside 40 to 84, not the melody pitch itself, and of an allowed class. An empty list
            // of classes allows all of them.
            return g >= 40 && g <= 84 && g != d &&
                   (allowedPitchClasses.empty() || in_list(allowedPitchClasses, pitch_class(g)));
        };
        Voicing v;
        v.chord = "I";
        v.position = static_cast<double>(idx);
        // Takes the intervals in order of preference, so the pitches follow that order and not
        // their height. Melody 72 with the default list and no restriction gives 69, 68 and 64.
        for (double a : I1) {
            if (usable(d + a)) {
                v.pitches.push_back(d + a);
                if (v.pitches.size() == 3) break;
            }
        }
        if (v.pitches.empty()) {
            for (double a : I2) {
                if (usable(d + a)) {
                    v.pitches.push_back(d + a);
                    break;
                }
            }
        }
        // The last resort ignores the allowed classes: an octave below if that stays at 40 or
        // higher, otherwise the melody note itself. Melody 50 would give 38 and so keeps 50.
        if (v.pitches.empty()) v.pitches.push_back(d - 12 >= 40 ? d - 12 : d);
        out.push_back(std::move(v));
    }
    return out;
}

namespace {

template <typename Layers>
ViterbiResult relaxation_ladder(const Layers& slots, const std::vector<Note>& melody,
                                const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                                double maxRelaxationLevel,
                                const std::vector<double>& allowedPitchClasses,
                                const std::optional<std::vector<double>>& preferredIntervals,
                                const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random) {
    // Levels up to 4 belong to the lattice search; 5 stands for the interval fallback below. A
    // maximum below 0 runs no lattice search at all.
    const double h = js_min(maxRelaxationLevel, 4);
    for (double level = 0; level <= h; level += 1) {
        // Each level works on its own copy, so the caller's profile is not changed.
        VoiceLeadingProfile relaxed = profile;
        if (level >= 1) {
            relaxed.stepwiseBonus = 0;
            relaxed.commonToneBonus = 0;
            relaxed.contraryMotionBonus = 0;
            relaxed.preferStepwise = false;
        }
        if (level >= 4) relaxed.parallelPerfectPenalty = js_round(relaxed.parallelPerfectPenalty / 2);
        ViterbiResult r = lattice_search(slots, melody, tension, relaxed, guidance, random, true, true);
        if (r.found) {
            r.relaxationLevel = level;
            return r;
        }
        // The lattice fails only for want of slots or candidates, which no level changes.
        break;
    }
    ViterbiResult r;
    // The fallback is used only if the caller allows level 5. Its score of 0 is a placeholder and
    // cannot be compared with a lattice score. It fails only for an empty melody.
    if (maxRelaxationLevel >= 5) {
        const std::optional<MelodicLineConfig> settings =
            guidance ? guidance->melodicLineConfig : std::optional<MelodicLineConfig>{};
        r.path = interval_fallback_voicings(melody, allowedPitchClasses, preferredIntervals, settings);
        r.relaxationLevel = 5;
        r.totalScore = 0;
        r.found = !r.path.empty();
        return r;
    }
    // Nothing was found and no fallback allowed: the level reports how far the caller let the
    // search go.
    r.relaxationLevel = maxRelaxationLevel;
    return r;
}

}  // namespace

// Entry for candidates held as plain lists. They are only referred to, not copied, and must stay
// unchanged during the call.
ViterbiResult viterbi_entry(const std::vector<std::vector<Voicing>>& slots, const std::vector<Note>& melody,
                            const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                            double maxRelaxationLevel, const std::vector<double>& allowedPitchClasses,
                            const std::optional<std::vector<double>>& preferredIntervals,
                            const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random) {
    return relaxation_ladder(PlainLayers{slots}, melody, tension, profile, maxRelaxationLevel, allowedPitchClasses,
                             preferredIntervals, guidance, random);
}

// Entry for packed candidates: the same ladder, but each layer is unpacked when the search reaches
// it, so at most two full layers are unpacked at a time.
ViterbiResult viterbi_entry(const PackedVoicingLayers& slots, const std::vector<Note>& melody,
                            const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                            double maxRelaxationLevel, const std::vector<double>& allowedPitchClasses,
                            const std::optional<std::vector<double>>& preferredIntervals,
                            const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random) {
    return relaxation_ladder(UnpackedLayers{slots}, melody, tension, profile, maxRelaxationLevel, allowedPitchClasses,
                             preferredIntervals, guidance, random);
}

}  // namespace cantor::engine
