/*
 * Re-voices a single voice below the melody, aiming at thirds and other consonant distances. Each
 * note becomes a slot that pairs its original pitch with the melody pitch and chord at its start,
 * plus a list of candidate pitches. A sequence search over those lists then picks one path, and a
 * last pass pulls remaining notes to a third or a third plus an octave where one fits. The three
 * stages must run in that order, because the search and the repair both index the slots in step
 * with the notes, and the repair starts from whatever pitches the search left.
 */
#include "engine/adapters/interval_families/output_adapter_interval_single_below_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/theory/voice_move_pitches.hpp"

namespace cantor::engine {

namespace {

// A later repair candidate must be cheaper by more than this to win, so equal costs keep the
// earlier offset in kRepair.
constexpr double kTie = 0.000001;
constexpr double kUnderMelody[] = {3, 4, 5, 7, 8, 9, 12, 15};
constexpr double kOverMelody[] = {3, 4, 5, 7, 8, 9, 12};
constexpr double kRepair[] = {3, 4, 15};
// Bounds the sequence search: with the original pitch added in front, a slot offers at most 25
// candidates.
constexpr std::size_t kRankedKept = 24;

const VoiceMotionCostParams kMotion{11.0, 54.0, 210.0, 136.0, 96.0, std::nullopt};

// The harsh test of this family: a semitone or tritone class within a sixth, or a second class
// within a tritone.
bool harsh(double d) { return harsh_interval(d) || rough_interval(d); }

// Distance in semitones from interval d to the closest wanted one; 15 counts only below the
// melody. For example d = 10 gives 1 (from 9) on either side, while d = 15 gives 0 below but 3
// above.
double nearest_target(double d, bool below) {
    double best = std::numeric_limits<double>::infinity();
    for (double t : kOverMelody) best = std::min(best, std::fabs(d - t));
    if (below) best = std::min(best, std::fabs(d - 15.0));
    return best;
}

void append_unique(std::vector<double>& pool, double x) {
    if (!contains_value(pool, x)) pool.push_back(x);
}

// One note's reading, fixed before any pitch changes. `initial` keeps the pitch the note came in
// with, so search costs measure movement from there even after the note is rewritten.
struct BelowFamilySlot {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> chord_pitch_classes;
    std::vector<double> candidates;
    double melody = 0.0;
    double start = 0.0;
    double initial = 0.0;
};

// Holds references to the voice's notes and the melody, so both must outlive it, and pitches are
// changed in place. Meant for one run: build_slots appends to the slot lists without clearing
// them.
class BelowFamily {
public:
    BelowFamily(Voice& voice, const AdapterContext& c)
        : notes_(voice.notes), melody_(*c.melody), chords_(c), scale_(thirds_scale_set(c.scale)) {
        // An explicit lower limit wins over the bass floor from the bounds, and 28 applies when
        // neither is given. It governs only melody pitches above 60; lower ones use the fixed
        // steps in floor_of.
        high_floor_ = c.lower.value_or(c.bounds ? c.bounds->bass_floor : 28.0);
        voice_ceiling_ = c.bounds ? c.bounds->below_ceiling : 84.0;
        upper_limit_ = c.bounds ? c.bounds->above_ceiling : 84.0;
        crossing_floor_ = c.params_as<IntervalSingleBelowParams>().crossing_floor;
    }

    void run() {
        if (notes_.empty()) return;
        build_slots();
        choose_sequence();
        repair_thirds();
    }

private:
    // The floor sinks with the melody so that a low melody still leaves room beneath it: melody 50
    // gives 32, melody 44 gives 30.
    double floor_of(double y) const {
        if (y <= 44.0) return 30.0;
        if (y <= 52.0) return 32.0;
        if (y <= 60.0) return 34.0;
        return high_floor_;
    }
    // A NaN ceiling means no fixed limit. Either way the result stays at least a semitone under
    // the melody.
    double ceiling_under(double y) const { return std::isnan(voice_ceiling_) ? y - 1.0 : std::min(y - 1.0, voice_ceiling_); }
    double crossing_floor_over(double y) const {
        return std::isnan(crossing_floor_) ? y + 1.0 : std::max(y + 1.0, crossing_floor_);
    }
    bool in_scale(double x) const { return in_scale_set(x, scale_); }
    bool admissible_below(double c, double y) const {
        return floor_of(y) <= c && c < y && c <= ceiling_under(y) && in_scale(c);
    }

    // Ranks candidates for the shortlist, lowest first; the search itself uses candidate_cost. The
    // leap term looks at the previous note's original pitch, since no path has been chosen yet.
    // With melody 60, candidate 59 collects 1400 + 380 + 920 for the clash and closeness plus 14 *
    // 2 for missing the nearest target, 2728 before movement, leap and chord terms.
    double sort_key(double c, std::size_t k, double y, double z, const std::vector<double>& chord) const {
        const double d = std::fabs(c - y);
        const double r = std::fmod(d, 12.0);
        const bool below = c < y;
        double key = std::fabs(c - z) + (below ? 14.0 : 22.0) * nearest_target(d, below);
        if (k > 0) key += below_family_leap_cost(notes_initial_[k - 1], c);
        if (!is_chord_tone(c, chord)) key += below ? 18.0 : 26.0;
        if (!below) key += 480.0;
        const bool class_a = d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0);
        const bool class_b = d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0);
        if (below) {
            if (class_a) key += 1400.0;
            if (class_b) key += 380.0;
            if (d < 3.0) key += 920.0;
        } else {
            if (class_a) key += 1200.0;
            if (class_b) key += 320.0;
        }
        return key;
    }

    // Cost of pitch c for one slot, without its neighbours. p is the pitch that movement is
    // measured from: the original one during the search, the current one during the repair.
    double candidate_cost(double c, double p, const BelowFamilySlot& slot) const {
        const double y = slot.melody;
        const double d = std::fabs(c - y);
        const double r = std::fmod(d, 12.0);
        const bool below = c < y;
        double cost = 0.9 * std::fabs(c - p);
        if (below) {
            cost += 16.0 * nearest_target(d, true);
            if (d < 3.0) cost += 1100.0;
        } else {
            cost += 24.0 * nearest_target(d, false) + 520.0;
        }
        if (d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += below ? 1900.0 : 2200.0;
        if (d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += below ? 520.0 : 760.0;
        if (!below && d <= 12.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += 900.0;
        // Still needed after the scale filter, because the original pitch and the fallback enter a
        // candidate list without passing it.
        if (scale_ && !in_scale(c)) cost += 2000.0;
        const bool chord_tone = is_chord_tone(c, slot.chord_pitch_classes);
        // Crossing candidates leave here, so the root and fifth rewards below go only to notes
        // under the melody.
        if (!below) {
            if (!chord_tone) cost += 40.0;
            return cost;
        }
        if (!chord_tone) cost += 24.0;
        const double pc = pitch_class(c);
        if (slot.root && pc == *slot.root) {
            // Start times are folded into groups of four beats: a root at start 6 gives 2 and
            // earns 22, one at start 5 gives 1 and earns 10.
            const double beat = std::fmod(slot.start, 4.0);
            cost -= (beat == 0.0 || beat == 2.0) ? 22.0 : 10.0;
        } else if (slot.fifth && pc == *slot.fifth) {
            cost -= 6.0;
        }
        return cost;
    }

    void build_slots() {
        const std::size_t n = notes_.size();
        // All original pitches are copied before the loop because ranking a slot reads its
        // predecessor's, and the search later overwrites the notes.
        for (const Note& note : notes_) notes_initial_.push_back(note.pitch);
        slots_.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double s = notes_[k].start;
            const double z = notes_initial_[k];
            const double y = melody_pitch_at(melody_, k, s);
            const ThirdsSlotChord chord = chords_.at(s);
            BelowFamilySlot slot{chord.root, chord.fifth, chord.pitch_classes, {}, y, s, z};
            const double v = k > 0 ? notes_initial_[k - 1] : 0.0;
            const double w = k > 0 ? slots_[k - 1].melody : 0.0;
            // A note that already sits well below the melody, is in scale and is reached without a
            // wide leap gets itself as its sole candidate, which pins it in the search. The repair
            // pass may still move it.
            const bool keep = z < y && !harsh(std::fabs(z - y)) &&
                              (k == 0 || (std::fabs(z - v) < 12.0 && std::fabs(y - w) < 10.0)) && in_scale(z);
            if (keep) {
                slot.candidates = {z};
                slots_.push_back(std::move(slot));
                continue;
            }
            slot.candidates = ranked_candidates(k, y, z, v, w, slot.chord_pitch_classes, chord);
            slots_.push_back(std::move(slot));
        }
    }

    // Gathers pitches from moves of the original, offsets under the melody and chord classes in
    // nearby octaves, then filters, ranks and cuts them. v and w are the previous note's original
    // and melody pitches; they are placeholders when k is 0, so each use is guarded by k > 0.
    std::vector<double> ranked_candidates(std::size_t k, double y, double z, double v, double w,
                                          const std::vector<double>& chord, const ThirdsSlotChord& reading) const {
        std::vector<double> pool;
        for_each_moved_pitch(z, k > 0 ? std::optional(v) : std::nullopt, [&pool](double x) { append_unique(pool, x); });
        for (double t : kUnderMelody) append_unique(pool, y - t);
        std::vector<double> anchors{z, y};
        if (k > 0) anchors.push_back(v);
        std::vector<double> classes = chord;
        if (reading.root) classes.push_back(*reading.root);
        if (reading.fifth) classes.push_back(*reading.fifth);
        for (double a : anchors) {
            const double octave = std::floor(a / 12.0);
            for (double pc : classes) {
                const double q = pitch_class(pc);
                // Covers three octaves either side of the anchor's own; the floor and ceiling
                // tests further down discard what is out of range.
                for (int j = -3; j <= 3; ++j) append_unique(pool, q + 12.0 * (octave + j));
            }
        }

        const double floor = floor_of(y);
        // Going above the melody is a last resort. It is allowed when the melody is within two
        // semitones of the floor, or when melody and voice both leap an octave or more, neither
        // third below is admissible and no pooled pitch below is both smooth and within 11
        // semitones of the previous note.
        bool crossing = y <= floor + 2.0;
        if (!crossing && k > 0 && std::fabs(y - w) >= 12.0 && std::fabs(z - v) >= 12.0 &&
            !admissible_below(y - 3.0, y) && !admissible_below(y - 4.0, y)) {
            crossing = std::none_of(pool.begin(), pool.end(), [&](double c) {
                const double d = std::fabs(c - y);
                return admissible_below(c, y) && d >= 3.0 && !harsh(d) && std::fabs(c - v) <= 11.0;
            });
        }
        if (crossing) {
            for (double t : kOverMelody) append_unique(pool, y + t);
        }

        std::vector<double> passing;
        for (double c : pool) {
            if (c < floor || c > upper_limit_ || !in_scale(c)) continue;
            const bool under = c < y && c <= ceiling_under(y);
            // With melody 32 and a crossing floor of 40, the offsets 8, 9 and 12 (pitches 40, 41,
            // 44) can pass, while 7 gives 39 and is dropped.
            const bool over = crossing && crossing_floor_over(y) <= c;
            if (under || over) passing.push_back(c);
        }
        stable_sort_by_key(passing, [&](double c) { return sort_key(c, k, y, z, chord); });

        // The original pitch goes in first even if it failed the filter, so the list is never
        // empty and leaving the note alone remains possible.
        std::vector<double> out{z};
        if (passing.empty()) {
            // A major third under the melody, lifted to the floor if needed: melody 33 gives 29,
            // raised to 30.
            const double fallback = std::max(floor, std::min(y - 4.0, ceiling_under(y)));
            if (fallback != z) out.push_back(fallback);
            return out;
        }
        const std::size_t take = std::min(passing.size(), kRankedKept);
        for (std::size_t i = 0; i < take; ++i) {
            if (passing[i] != z) out.push_back(passing[i]);
        }
        return out;
    }

    void choose_sequence() {
        std::vector<std::vector<double>> lists;
        lists.reserve(slots_.size());
        for (const BelowFamilySlot& slot : slots_) lists.push_back(slot.candidates);
        const SequenceOptimum best = optimize_sequence(
            lists, notes_initial_,
            [&](double c, std::size_t k) { return candidate_cost(c, slots_[k].initial, slots_[k]); },
            [](double a, double b, std::size_t, std::size_t) { return below_family_leap_cost(a, b); });
        // Small gains do not justify rewriting the line, so below 8 the notes keep their original
        // pitches. The negated comparison also rejects a NaN improvement.
        if (!best.path || !(best.improvement >= 8.0)) return;
        for (std::size_t k = 0; k < slots_.size(); ++k) notes_[k].pitch = (*best.path)[k];
    }

    // Works left to right in place, so the previous pitch is already repaired while the next is
    // still the search's. The current pitch's own cost is not compared: if any offset passes the
    // limits, the cheapest one replaces it.
    void repair_thirds() {
        const std::size_t n = slots_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const BelowFamilySlot& slot = slots_[k];
            const double p = notes_[k].pitch;
            const double y = slot.melody;
            const double gap = std::fabs(p - y);
            if (gap == 3.0 || gap == 4.0 || gap == 15.0) continue;
            std::optional<double> best;
            double best_cost = std::numeric_limits<double>::infinity();
            for (double t : kRepair) {
                const double c = y - t;
                if (c < floor_of(y) || c > ceiling_under(y) || !in_scale(c)) continue;
                // For a melody at 40 or lower, the two close thirds are exempt from the
                // 11-semitone leap limit towards both neighbours.
                if (y > 40.0 || t == 15.0) {
                    if (k > 0 && std::fabs(c - notes_[k - 1].pitch) > 11.0) continue;
                    if (k + 1 < n && std::fabs(notes_[k + 1].pitch - c) > 11.0) continue;
                }
                double cost = candidate_cost(c, p, slot);
                if (k > 0) {
                    const double prev = notes_[k - 1].pitch;
                    cost += 0.45 * below_family_leap_cost(prev, c);
                    cost += 0.7 * voice_motion_cost(prev, c, slots_[k - 1].melody, y, kMotion);
                }
                if (k + 1 < n) {
                    const double next = notes_[k + 1].pitch;
                    cost += 0.3 * below_family_leap_cost(c, next);
                    cost += 0.35 * voice_motion_cost(c, next, y, slots_[k + 1].melody, kMotion);
                }
                if (!best || cost < best_cost - kTie) {
                    best = c;
                    best_cost = cost;
                }
            }
            if (best && *best != p) notes_[k].pitch = *best;
        }
    }

    std::vector<Note>& notes_;
    const std::vector<Note>& melody_;
    ThirdsSlotChords chords_;
    std::optional<std::vector<double>> scale_;
    double high_floor_ = 28.0;
    double voice_ceiling_ = 84.0;
    double upper_limit_ = 84.0;
    double crossing_floor_ = 40.0;
    std::vector<double> notes_initial_;
    std::vector<BelowFamilySlot> slots_;
};

}  // namespace

// Near linear up to a ninth semitone, then stepped so that wide leaps lose to almost any
// alternative: 9 semitones cost 6.3, 10 cost 199, 11 cost 221.7 and 12 cost 1040.4.
double below_family_leap_cost(double a, double b) {
    const double d = std::fabs(b - a);
    if (d < 10.0) return 0.7 * d;
    if (d < 12.0) return 0.7 * d + 170.0 + 22.0 * (d - 9.0);
    return 0.7 * d + 950.0 + 82.0 * (d - 11.0);
}

void output_adapter_interval_single_below_family(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context) {
    // Must come first, since the constructor dereferences the melody pointer. Whenever one of
    // these guards fails, the voices are left untouched.
    if (!context.melody || context.melody->empty()) return;
    if (context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty()) return;
    if (context.style != StyleId::SimpleHarmony3rds) return;
    BelowFamily(voices[0], context).run();
}

}  // namespace cantor::engine
