/*
 * Searches, slot by slot, for the best-scoring sequence of pitch pairs for two voices, where
 * higher totals are better. The chord tones of a slot give pitch options for both voices, and the
 * options are filtered into pairs. A forward pass then adds pair scores and move scores over
 * states that remember the pair and whether either voice was held. Back-pointers recover the
 * winning path. Options and leap limits are measured from the pitches the voices came in with, so
 * notes are written only after the whole path is known.
 */
#include "engine/counterpoint/joint_voicing.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {


// Expects an interval already reduced to 0..11: seconds, tritone and sevenths count as harsh. A
// minor ninth of 13 reduces to 1 and so is harsh too.
bool harsh(double r) { return r == 1 || r == 2 || r == 6 || r == 10 || r == 11; }

double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// Pairs built from the options keep lower at least 3 below upper; the fallback pair of a slot's
// own pitches is not held to that.
struct Pair {
    double lower, upper;
};

// One search state: key is 4 * pair index + 2 if the lower voice was held + 1 if the upper was.
// back holds the key of the preceding slot's state, not its position in the list.
struct State {
    std::size_t key;
    double score;
    std::size_t back;
};

}  // namespace

// Falls back to a major triad on the tonic when the slot lies outside the lists or its entry is
// absent or empty: tonic 9 gives 9, 1 and 4. A two-note entry leaves the fifth absent, which later
// scoring treats differently from a fifth that is not covered.
SlotChordTones slot_chord_tones(double slot, const std::vector<std::optional<std::vector<double>>>& lists,
                                double tonic) {
    SlotChordTones t;
    const std::vector<double>* list = nullptr;
    // The range test comes before the cast, because converting a negative double to an unsigned
    // type is undefined.
    if (slot >= 0 && slot < static_cast<double>(lists.size())) {
        const auto& entry = lists[static_cast<std::size_t>(slot)];
        if (entry && !entry->empty()) list = &*entry;
    }
    if (list) {
        t.root = pitch_class((*list)[0]);
        if (list->size() >= 2) t.third = pitch_class((*list)[1]);
        if (list->size() >= 3) t.fifth = pitch_class((*list)[2]);
        for (double c : *list) {
            const double pc = pitch_class(c);
            if (!contains_value(t.pitchClasses, pc)) t.pitchClasses.push_back(pc);
        }
    } else {
        t.root = pitch_class(tonic);
        t.third = std::fmod(t.root + 4, 12.0);
        t.fifth = std::fmod(t.root + 7, 12.0);
        t.pitchClasses = {t.root, *t.third, *t.fifth};
    }
    return t;
}

// The order of the result matters: it decides which pairs come first, and later ties go to the
// earlier one.
std::vector<double> voice_pitch_options(const std::vector<double>& chordPitchClasses, bool passing, double anchor,
                                        const std::vector<double>& scale, double low, double high) {
    std::vector<double> out;
    for (double d : chordPitchClasses) {
        scan_pitches(low, high, [&](double x) {
            if (pitch_class(x) == d && !contains_value(out, x)) out.push_back(x);
        });
    }
    if (passing) {
        // Unlike the chord tones above, these steps are tested against the scale here; chord tones
        // get that test when pairs are built.
        for (double offset : {-2.0, -1.0, 1.0, 2.0}) {
            const double x = anchor + offset;
            if (low <= x && x <= high && contains_value(scale, pitch_class(x)) && !contains_value(out, x)) out.push_back(x);
        }
    }
    return out;
}

namespace {

// joint_pair_score with the slot's melody note and chord tones already read, as the search reads
// them once a slot for all its pairs.
double pair_score_in_slot(double P, double R, double v, double s, const SlotChordTones& tones) {
    const double h = pitch_class(v), l = pitch_class(P), u = pitch_class(R);
    // The second fmod keeps the beat in 0..4 for negative starts as well: -1 becomes -1 + 4 = 3.
    // Only whole starts on beat 0 or 2 count as strong.
    const double beat = std::fmod(std::fmod(s, 4.0) + 4.0, 4.0);
    const bool strong = s == std::floor(s) && (beat == 0 || beat == 2);
    // The melody can supply a chord tone as well as the two voices. An absent tone is never
    // covered, hence the separate presence tests before the penalties below.
    auto covered = [&](std::optional<double> c) { return c && (*c == l || *c == h || *c == u); };
    const bool thirdCovered = covered(tones.third), fifthCovered = covered(tones.fifth);
    const bool rootCovered = tones.root == l || tones.root == h || tones.root == u;
    double score = 0;
    if (strong) {
        // The full-triad bonus needs both third and fifth to exist. On strong beats a missing
        // third costs far more than a missing fifth, and a missing root only forfeits the bonus.
        if (rootCovered && thirdCovered && fifthCovered) score += 30;
        if (tones.third && !thirdCovered) score += -28;
        if (tones.fifth && !fifthCovered) score += -6;
    }
    // Doubling is discouraged on weak beats too: both voices on the third, or either voice on the
    // melody's pitch class.
    if (tones.third && l == *tones.third && u == *tones.third) score += -8;
    if (l == h) score += -6;
    if (u == h) score += -6;
    if (harsh(pitch_class(R - P))) score += -40;
    if (l != h && harsh(pitch_class(P - h))) score += -40;
    if (u != h && harsh(pitch_class(R - h))) score += -40;
    const double span = std::fabs(R - P);
    double nearest = 3;
    // Finds the closest of the preferred spacings 3, 4, 7, 8 and 9, then charges 2 per semitone
    // away from it. A span of 12 is nearest to 9 and costs 6; a span of 5 is nearest to 4 and
    // costs 2.
    for (double c : {4.0, 7.0, 8.0, 9.0}) {
        if (std::fabs(span - c) < std::fabs(span - nearest)) nearest = c;
    }
    score += -2 * std::fabs(span - nearest);
    return score;
}

}  // namespace

// Scores a single pair outside the search. The slot must not be negative, since it is cast to an
// index; one past the melody's end makes at() throw.
double joint_pair_score(double P, double R, double slot, const JointVoicingContext& ctx) {
    const std::size_t t = static_cast<std::size_t>(slot);
    const double v = ctx.melody.at(t).pitch;
    return pair_score_in_slot(P, R, v, ctx.melody[t].start, slot_chord_tones(slot, ctx.chordPitchClasses, ctx.tonic));
}

void joint_voicing(std::vector<Voice>& voices, std::size_t count, const JointVoicingContext& ctx) {
    if (count != 2 || voices.size() < 2) return;
    auto& lowerVoice = voices[0].notes;
    auto& upperVoice = voices[1].notes;
    // Slots are matched by index, so only the shortest of the three lists is searched; notes
    // beyond it keep their pitches.
    const std::size_t K = std::min({lowerVoice.size(), upperVoice.size(), ctx.melody.size()});
    if (K == 0) return;

    std::vector<std::vector<Pair>> pairs(K);
    for (std::size_t t = 0; t < K; ++t) {
        const SlotChordTones tones = slot_chord_tones(static_cast<double>(t), ctx.chordPitchClasses, ctx.tonic);
        // The first slot has no earlier note to step from, so it takes chord tones only and has no
        // leap limit.
        const bool passing = t > 0;
        const double prevLower = t > 0 ? lowerVoice[t - 1].pitch : 0.0;
        const double prevUpper = t > 0 ? upperVoice[t - 1].pitch : 0.0;
        const auto lowerOptions =
            voice_pitch_options(tones.pitchClasses, passing, prevLower, ctx.scalePitchClasses, ctx.low, ctx.high);
        const auto upperOptions =
            voice_pitch_options(tones.pitchClasses, passing, prevUpper, ctx.scalePitchClasses, ctx.low, ctx.high);
        const double m = ctx.melody[t].pitch;
        auto& list = pairs[t];
        // Each option's scale test is taken once, not once a pairing.
        std::vector<char> upperInScale(upperOptions.size());
        for (std::size_t k = 0; k < upperOptions.size(); ++k) {
            upperInScale[k] = contains_value(ctx.scalePitchClasses, pitch_class(upperOptions[k]));
        }
        for (double P : lowerOptions) {
            if (!contains_value(ctx.scalePitchClasses, pitch_class(P))) continue;
            for (std::size_t k = 0; k < upperOptions.size(); ++k) {
                const double R = upperOptions[k];
                if (!upperInScale[k]) continue;
                // The limit of 7 is measured from the incoming pitch of the previous slot, not
                // from the pair the search will choose there. With an incoming 60 and a chosen 55,
                // a 67 is still allowed; that real leap of 12 is then charged 40 by the step
                // score.
                if (t > 0 && (std::fabs(P - prevLower) > 7 || std::fabs(R - prevUpper) > 7)) continue;
                // The lower voice must be strictly above the melody, and the two voices at least 3
                // apart.
                if (!(P < R) || R - P < 3 || !(m < P)) continue;
                list.push_back({P, R});
            }
        }
        // Caps the work for a transition by keeping the 48 pairs closest to the previous incoming
        // pitches. The first slot has no such reference and is not capped.
        if (t > 0 && list.size() > 48) {
            for (const auto& pr : list) {
                // NaN compares false with everything, which would break the ordering that
                // stable_sort relies on.
                if (std::isnan(pr.lower) || std::isnan(pr.upper)) invariant_failed("distances are finite");
            }
            // Stability keeps pairs of equal distance in the order they were built, so the cut at
            // 48 is repeatable.
            std::stable_sort(list.begin(), list.end(), [&](const Pair& a, const Pair& b) {
                return std::fabs(a.lower - prevLower) + std::fabs(a.upper - prevUpper) <
                       std::fabs(b.lower - prevLower) + std::fabs(b.upper - prevUpper);
            });
            list.resize(48);
        }
        // Keeping the slot's own pitches guarantees at least one pair, so the path never breaks.
        // This pair skips the scale, leap and spacing tests.
        if (list.empty()) list.push_back({lowerVoice[t].pitch, upperVoice[t].pitch});
    }

    // Scores depend only on the pair and its slot, so they are computed once here and not once for
    // every state that reaches the pair.
    auto pair_scores = [&](std::size_t t) {
        const SlotChordTones tones = slot_chord_tones(static_cast<double>(t), ctx.chordPitchClasses, ctx.tonic);
        std::vector<double> out(pairs[t].size());
        for (std::size_t j = 0; j < pairs[t].size(); ++j) {
            out[j] = pair_score_in_slot(pairs[t][j].lower, pairs[t][j].upper, ctx.melody[t].pitch, ctx.melody[t].start,
                                        tones);
        }
        return out;
    };
    std::vector<std::vector<State>> states(K);
    const std::vector<double> firstScores = pair_scores(0);
    // Nothing precedes the first slot, so both held flags are clear and the back value of 0 is
    // never followed.
    for (std::size_t i = 0; i < pairs[0].size(); ++i) states[0].push_back({4 * i, firstScores[i], 0});
    // Maps a state key to its position in the current slot's state list, or -1 while that key has
    // not been reached.
    std::vector<std::ptrdiff_t> slotOfKey;
    // The terms of one move between two pairs. A turn value counts only when its turns flag is
    // set, which excludes a voice and a melody that both stand still.
    struct Move {
        double lowerStep, upperStep, lowerTurn, upperTurn;
        bool lowerHeld, upperHeld, lowerTurns, upperTurns, parallel;
    };
    std::vector<Move> moves;
    // Whether each pair of a slot stands a fifth or an octave apart: a move between two pairs can
    // only be a parallel perfect when both do, so the full test runs on those transitions alone.
    auto perfect_pairs = [](const std::vector<Pair>& list) {
        std::vector<char> out(list.size());
        for (std::size_t j = 0; j < list.size(); ++j) {
            out[j] = is_perfect_interval_as_written(list[j].lower, list[j].upper);
        }
        return out;
    };
    std::vector<char> perfectBefore = perfect_pairs(pairs[0]);
    for (std::size_t t = 1; t < K; ++t) {
        const double melodyMotion = ctx.melody[t].pitch - ctx.melody[t - 1].pitch;
        const std::vector<double> pairScore = pair_scores(t);
        std::vector<char> perfectNow = perfect_pairs(pairs[t]);
        // What a move from a pair of the slot before to a pair of this one adds does not depend on
        // the state on the earlier pair but for its held flags, so each move's terms are worked out
        // once and every state adds them in the same order.
        const std::size_t J = pairs[t].size();
        // Row i is the earlier pair and column j the later one. Old contents need no clearing,
        // because each cell in use is overwritten in full.
        moves.resize(pairs[t - 1].size() * J);
        for (std::size_t i = 0; i < pairs[t - 1].size(); ++i) {
            const double W = pairs[t - 1][i].lower, X = pairs[t - 1][i].upper;
            for (std::size_t j = 0; j < J; ++j) {
                const double Z = pairs[t][j].lower, A = pairs[t][j].upper;
                Move& move = moves[i * J + j];
                move.lowerHeld = Z == W;
                move.upperHeld = A == X;
                // Steps of 1 or 2 earn 8 and a held note 4; larger moves lose 4 per semitone
                // beyond 2, so a third of 3 costs 4 and a fifth of 7 costs 20.
                auto step = [](double d) {
                    const double a = std::fabs(d);
                    return d == 0 ? 4 : (a <= 2 ? 8 : -4 * (a - 2));
                };
                // Used only while the melody moves: moving against it earns 10, holding still 8,
                // and moving the same way costs 6.
                auto turn = [&](double d) {
                    if (d == 0) return 8.0;
                    return sign_of(d) != sign_of(melodyMotion) ? 10.0 : -6.0;
                };
                move.lowerStep = step(Z - W);
                move.upperStep = step(A - X);
                move.lowerTurns = melodyMotion != 0 || Z - W != 0;
                move.upperTurns = melodyMotion != 0 || A - X != 0;
                // Under a still melody there is no direction to compare, so a moving voice gets a
                // flat 6.
                move.lowerTurn = melodyMotion != 0 ? turn(Z - W) : 6.0;
                move.upperTurn = melodyMotion != 0 ? turn(A - X) : 6.0;
                move.parallel = perfectBefore[i] && perfectNow[j] && moves_between_perfects_as_written(W, X, Z, A);
            }
        }
        slotOfKey.assign(4 * pairs[t].size(), -1);
        auto& next = states[t];
        for (const State& from : states[t - 1]) {
            // Dividing by 4 strips the held flags and leaves the pair index, which selects the row
            // of moves.
            const Move* row = &moves[(from.key / 4) * J];
            for (std::size_t j = 0; j < J; ++j) {
                const Move& move = row[j];
                const bool lowerHeld = move.lowerHeld, upperHeld = move.upperHeld;
                double total = from.score;
                // Charged when the voice was already held on arriving at the earlier pair, so the
                // first repeat is free and the second in a row costs 7. This is why states carry
                // the flags.
                if (lowerHeld && (from.key & 2)) total += -7;
                if (upperHeld && (from.key & 1)) total += -7;
                total += move.lowerStep;
                total += move.upperStep;
                if (move.lowerTurns) total += move.lowerTurn;
                if (move.upperTurns) total += move.upperTurn;
                if (move.parallel) total += -80;
                total += pairScore[j];
                // For pair 5 with the lower voice held and the upper moving, the key is 4 * 5 + 2
                // = 22; 22 / 4 gives back 5, and the low bits give the flags.
                const std::size_t key = 4 * j + 2 * (lowerHeld ? 1 : 0) + (upperHeld ? 1 : 0);
                if (slotOfKey[key] < 0) {
                    slotOfKey[key] = static_cast<std::ptrdiff_t>(next.size());
                    next.push_back({key, total, from.key});
                } else {
                    State& s = next[static_cast<std::size_t>(slotOfKey[key])];
                    // The strict comparison leaves a tie with the state that arrived first.
                    if (total > s.score) {
                        s.score = total;
                        s.back = from.key;
                    }
                }
            }
        }
        perfectBefore = std::move(perfectNow);
    }

    const auto& last = states[K - 1];
    std::ptrdiff_t best = -1;
    double top = -INFINITY;
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (last[i].score > top) {
            top = last[i].score;
            best = static_cast<std::ptrdiff_t>(i);
        }
    }
    // Reached when no final score is above -infinity, as with NaN totals; the voices are then left
    // untouched.
    if (best < 0) return;
    std::vector<Pair> chosen(K);
    std::size_t key = last[static_cast<std::size_t>(best)].key;
    std::size_t back = last[static_cast<std::size_t>(best)].back;
    chosen[K - 1] = pairs[K - 1][key / 4];
    // Runs from K - 2 down to 0, and not at all for a single slot. States are stored in order of
    // creation, so the key has to be searched for.
    for (std::size_t t = K - 1; t-- > 0;) {
        const State* found = nullptr;
        for (const State& s : states[t]) {
            if (s.key == back) {
                found = &s;
                break;
            }
        }
        if (!found) invariant_failed("joint voicing: back-pointer names no state");
        chosen[t] = pairs[t][found->key / 4];
        back = found->back;
    }
    // Writing earlier would alter the incoming pitches that the pair building measures from.
    for (std::size_t t = 0; t < K; ++t) {
        lowerVoice[t].pitch = chosen[t].lower;
        upperVoice[t].pitch = chosen[t].upper;
    }
}

// Missing fields degrade gently: without a melody the search has no slots and does nothing, and
// without a scale no pair passes the filter, so the voices keep their pitches. Without bounds the
// default ceiling stays.
JointVoicingContext joint_voicing_context_from(const AdapterContext& context) {
    JointVoicingContext ctx;
    if (context.melody) ctx.melody = *context.melody;
    if (context.scale) ctx.scalePitchClasses = *context.scale;
    if (context.pitch_classes_by_position) ctx.chordPitchClasses = *context.pitch_classes_by_position;
    if (context.bounds) ctx.high = context.bounds->above_ceiling;
    ctx.tonic = context.tonic.value_or(0.0);
    ctx.low = context.params_as<JointVoicingParams>().low;
    return ctx;
}

}  // namespace cantor::engine
