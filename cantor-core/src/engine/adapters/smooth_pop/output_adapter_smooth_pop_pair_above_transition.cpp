/*
 * Chooses pitches for two voices above the melody over the whole passage and then mends what the
 * choice leaves. Each slot gets a list of possible pairs, a sequence optimiser picks one per slot
 * from slot and transition costs, and the path is written if it gains enough. Three repairs follow
 * on the live pitches: long runs of parallel thirds are broken, crossings under certain high
 * melody notes are lifted, and octave leaps of the lower voice are shortened. The slot records are
 * built before any write, so their current pair stays the one the pass began with.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_pair_transition_costs.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Without a scale every pitch passes.
bool in_scale(const PairAboveRun& run, double x) { return !run.scale || contains_value(*run.scale, pitch_class(x)); }

// The run's settings together with references to the voices and the melody. lower() and upper()
// read the live notes, so a repair sees what earlier stages wrote; the slot records do not follow
// such changes.
struct Transition {
    PairAboveRun run;
    const AdapterContext& ctx;
    std::vector<Voice>& voices;
    const std::vector<Note>& melody;
    std::size_t slots = 0;

    double lower(std::size_t i) const { return voices[0].notes[i].pitch; }
    double upper(std::size_t i) const { return voices[1].notes[i].pitch; }
    double melody_at(std::size_t i) const { return melody_note_for(melody, i, voices[0].notes[i].start)->pitch; }
};

// Whether two clean pitches fit above the melody as a pair with enough of the chord.
bool below_allowed_flag(const Transition& t, double m, double ceiling, double p0, double p1,
                        const std::vector<double>& chord) {
    // The result is false as soon as one good pair fits between the melody and the ceiling.
    // Failing that, it is true when the standing pair touches or crosses the melody, when fewer
    // than two scale pitches are in reach, or when the melody is at 90 or higher.
    std::vector<double> admissible;
    for (double x = m + 1.0; x <= ceiling; x += 1.0) {
        if (in_scale(t.run, x)) admissible.push_back(x);
    }
    const bool few = admissible.size() < 2;
    if (!few) {
        std::vector<double> close;
        for (double x : admissible) {
            if (clean_distance_above(x - m)) close.push_back(x);
        }
        const double need = std::min(static_cast<double>(chord.size()), 2.0);
        for (std::size_t i = 0; i < close.size(); ++i) {
            for (std::size_t j = i + 1; j < close.size(); ++j) {
                const double lo = close[i], hi = close[j], s = hi - lo;
                const bool second = close_shape_second_top(m, lo, hi, chord);
                if (s < 3.0 && !second) continue;
                // This also refuses a semitone that passed the line above as a close shape, so of
                // the gaps under 3 just the whole tone can survive.
                if (s <= 8.0 && interval_remainder_in(s, {1, 6, 11})) continue;
                if (s <= 6.0 && interval_remainder_in(s, {1, 2, 10, 11}) && !second) continue;
                if (s == 3.0 && !close_shape_minor_third_top(m, lo, hi, chord)) continue;
                std::vector<double> covered;
                // The melody counts towards the chord. With melody 60 and chord 0, 4, 7, the pair
                // 64 and 69 covers 4 itself and 0 through the melody, which meets the need of 2.
                for (double p : {lo, hi, m}) {
                    if (contains_value(chord, pitch_class(p))) push_unique_value(covered, pitch_class(p));
                }
                if (static_cast<double>(covered.size()) >= need) return false;
            }
        }
    }
    return p0 <= m || p1 <= m || few || m >= 90.0;
}

bool pair_passes(double a, double b, double m, bool below_allowed, const std::vector<double>& chord) {
    // Where the pair may go below, the test is loose: up to 16 semitones under the melody, in
    // order and not in unison with it. Intervals are not examined here, unlike in the strict
    // branch.
    if (below_allowed) return a >= m - 16.0 && b >= m - 16.0 && a < b && a != m && b != m;
    if (!(a > m && b > m && a < b)) return false;
    if (!clean_distance_above(a - m) || !clean_distance_above(b - m)) return false;
    const double s = b - a;
    const bool second = close_shape_second_top(m, a, b, chord);
    if (s < 3.0 && !second) return false;
    if (s <= 8.0 && interval_remainder_in(s, {1, 6, 11})) return false;
    if (s <= 6.0 && interval_remainder_in(s, {1, 2, 10, 11}) && !second) return false;
    return s != 3.0 || close_shape_minor_third_top(m, a, b, chord);
}

// Makes one record per slot, in slot order. The standing pair is in every list, so the optimiser
// can leave any slot as it is. Nothing is written here, hence the previous pitches handed to the
// candidate search are the old ones too.
std::vector<PairSlot> build_pair_slots(const Transition& t, const ChordEventIndex& chords, double tonic) {
    std::vector<PairSlot> out;
    for (std::size_t i = 0; i < t.slots; ++i) {
        const double p0 = t.lower(i), p1 = t.upper(i), start = t.voices[0].notes[i].start;
        const double m = t.melody_at(i);
        ChordReading chord = chord_symbol_quality(chords, start, i, tonic);
        const PitchPair current{p0, p1};
        const double ceiling = pair_above_ceiling(t.run, m, current);
        const bool below = below_allowed_flag(t, m, ceiling, p0, p1, chord.pitch_classes);
        PairSlot slot;
        slot.root = chord.root;
        slot.third = chord.third;
        slot.fifth = chord.fifth;
        slot.chord_pitch_classes = std::move(chord.pitch_classes);
        slot.slot = i;
        slot.melody_pitch = m;
        slot.start = start;
        slot.current_pair = current;
        slot.below_allowed = below;
        if (slot.chord_pitch_classes.empty()) {
            // A slot without a known chord has a single choice and stays fixed, but still takes
            // part in the path as a neighbour.
            slot.pairs = {current};
        } else {
            const std::optional<double> prev0 = i > 0 ? std::optional(t.lower(i - 1)) : std::nullopt;
            const std::optional<double> prev1 = i > 0 ? std::optional(t.upper(i - 1)) : std::nullopt;
            const std::vector<double>& k = slot.chord_pitch_classes;
            const std::vector<double> lows =
                pair_voice_candidates(t.run, 0, p0, p1, m, k, slot.root, slot.third, slot.fifth, below, prev0, current);
            const std::vector<double> ups =
                pair_voice_candidates(t.run, 1, p1, p0, m, k, slot.root, slot.third, slot.fifth, below, prev1, current);
            std::vector<PitchPair> pairs;
            for (double a : lows) {
                for (double b : ups) {
                    if (!pair_passes(a, b, m, below, k)) continue;
                    const PitchPair p{a, b};
                    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
                }
            }
            if (pairs.empty()) {
                pairs = {current};
            } else {
                pair_candidate_order(t.run, pairs, slot);
                // The ordering must come before the cut, which keeps the first 30. The standing
                // pair is put back if the cut dropped it, so a list holds at most 31.
                if (pairs.size() > 30) pairs.resize(30);
                if (std::find(pairs.begin(), pairs.end(), current) == pairs.end()) pairs.push_back(current);
            }
            slot.pairs = std::move(pairs);
        }
        out.push_back(std::move(slot));
    }
    return out;
}

// The upper ceiling of the register record for the lower voice's re-pitching.
double parallel_break_limit(const AdapterBounds& b) {
    const double above = b.above_voice_count.value_or(1.0);
    if (b.side == Side::Above) {
        if (b.voice_count > 0.0 && (!b.above_voice_count || *b.above_voice_count > 0.0)) return b.above_ceiling;
    } else if (b.side == Side::Both) {
        // A missing count is read as voices being present above; a count of zero falls through to
        // the lower ceiling.
        if (!b.above_voice_count || above > 0.0) return b.above_ceiling;
    }
    return b.below_ceiling;
}

// The chord tones of the last known numeral starting by t, with a seventh when the label names one.
std::vector<double> numeral_tones_at(const std::vector<SlotRecord>& records, double t, double tonic) {
    const SlotRecord* accepted =
        slot_at(records, t, ChordAtTime::LatestStarted, [](const SlotRecord& r) { return r.position; },
                has_known_numeral<SlotRecord>);
    if (!accepted) return {};
    // Both dereferences of the numeral lookups rest on the has_known_numeral filter in the search
    // above.
    const double root = pitch_class(*roman_numeral_root_offset(accepted->label) + tonic);
    const std::string_view q = *roman_numeral_triad_quality(accepted->label);
    // Any quality not named below is built as a major triad. A minor chord on root 2 gives 2, 5,
    // 9, and a "7" in its label adds (2 + 10) mod 12 = 0.
    double third = 4.0, fifth = 7.0;
    if (q == "diminished") third = 3.0, fifth = 6.0;
    else if (q == "augmented") third = 4.0, fifth = 8.0;
    else if (q == "minor") third = 3.0, fifth = 7.0;
    std::vector<double> tones{root, pitch_class(root + third), pitch_class(root + fifth)};
    const std::string& label = accepted->label;
    if (!label.empty()) {
        // "Maj7" must be looked for first, as it contains a "7" and would otherwise get the minor
        // seventh.
        if (label.find("Maj7") != std::string::npos) tones.push_back(pitch_class(root + 11.0));
        else if (label.find('7') != std::string::npos) tones.push_back(pitch_class(root + 10.0));
    }
    return tones;
}

// Looks at the step from slot a to a + 1, which must exist. Melody and lower voice have to move
// the same way and lie a third apart, octaves disregarded, at both ends: melody 60 to 62 under 64
// to 65 gives distances 4 and 3 and counts.
bool in_parallel_thirds(const Transition& t, std::size_t a) {
    const double dm = t.melody_at(a + 1) - t.melody_at(a), dp = t.lower(a + 1) - t.lower(a);
    if (dm == 0.0 || dp == 0.0 || (dm > 0.0) != (dp > 0.0)) return false;
    const auto third = [](double d) { return interval_remainder_in(d, {3, 4}); };
    return third(std::fabs(t.lower(a) - t.melody_at(a))) && third(std::fabs(t.lower(a + 1) - t.melody_at(a + 1)));
}

// Moves the lower voice of one slot off its third with the melody. Candidates are chord tones in
// five octaves around the old pitch and fixed distances from the melody; the first in the sorted
// order that passes all tests is taken. If none does, the slot keeps its pitch.
void repitch_parallel_slot(Transition& t, std::size_t s, double limit, double tonic) {
    static const double kIntervals[] = {7, 9, 8, 0, 5};
    const double p = t.lower(s), start = t.voices[0].notes[s].start, mel = t.melody_at(s), q = t.upper(s);
    const std::vector<double> tones = t.ctx.records ? numeral_tones_at(*t.ctx.records, start, tonic) : std::vector<double>{};
    std::vector<double> cands;
    // For old pitch 64 the octave number is 5, so chord class 7 yields 43, 55, 67, 79 and 91.
    const double o = std::floor(p / 12.0);
    for (double c : tones) {
        for (int k = -2; k <= 2; ++k) push_unique_value(cands, 12.0 * (o + k) + c);
    }
    for (double j : kIntervals) {
        push_unique_value(cands, mel + j - 12.0);
        push_unique_value(cands, mel + j);
        push_unique_value(cands, mel + j + 12.0);
    }
    cands.erase(std::remove(cands.begin(), cands.end(), p), cands.end());
    // Another third with the melody would leave the run unbroken.
    cands.erase(std::remove_if(cands.begin(), cands.end(), [&](double x) { return interval_remainder_in(std::fabs(x - mel), {3, 4}); }),
                cands.end());
    lower_voice_pitch_order(cands, mel, p, tones);
    for (double x : cands) {
        if (!(mel < x && x < q && x >= t.run.lower_limit && x <= limit && q - x >= 3.0) || !in_scale(t.run, x)) continue;
        const double e = std::fabs(x - mel);
        // Up to a distance of 9 the second test bites at 2 alone; a whole tone an octave wider,
        // 14, is let through.
        if (interval_remainder_in(e, {1, 11}) || (e <= 9.0 && interval_remainder_in(e, {2, 10}))) continue;
        const double g = q - x;
        if (interval_remainder_in(g, {1, 11}) || (g <= 3.0 && interval_remainder_in(g, {2, 10}))) continue;
        // The repair may not open a leap of more than 9 semitones from the old pitch.
        if (std::fabs(x - p) > 9.0) continue;
        t.voices[0].notes[s].pitch = x;
        return;
    }
}

void parallel_third_break(Transition& t, double tonic) {
    const double limit = parallel_break_limit(*t.ctx.bounds);
    // The second round reads the pitches the first one wrote and treats the long runs that are
    // still there.
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t i = 0;
        while (i + 1 < t.slots) {
            if (!in_parallel_thirds(t, i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end + 1 < t.slots && in_parallel_thirds(t, end)) ++end;
            // A run counts from three parallel steps, that is four slots. Every second slot from
            // the third on is re-pitched, but not the last: a run over slots 0 to 5 changes slots
            // 2 and 4.
            if (end - i >= 3) {
                for (std::size_t s = i + 2; s + 1 <= end; s += 2) repitch_parallel_slot(t, s, limit, tonic);
            }
            // The step leaving `end` has already failed the test or does not exist, so the scan
            // can pass over it.
            i = end + 1;
        }
    }
}

struct ScoredPair {
    double lo, hi, m;
};

double rescue_motion(const ScoredPair& a, const ScoredPair& b) {
    const double ml = std::fabs(b.lo - a.lo), mu = std::fabs(b.hi - a.hi);
    double cost = pair_motion_cost(ml) + pair_motion_cost(mu);
    // Surcharges on top of the price per voice. A lower voice going from 60 to 72 while the upper
    // goes from 67 to 69 is one octave leap and pays 140; if both leap, 320 is charged instead.
    if (ml >= 12.0 && mu >= 12.0) cost += 320.0;
    else if (ml >= 12.0 || mu >= 12.0) cost += 140.0;
    if ((b.lo < b.m) != (a.lo < a.m)) cost += 120.0;
    if ((b.hi < b.m) != (a.hi < a.m)) cost += 180.0;
    // Just the arriving pair is charged for being narrow, so a slot pays for its own narrow gap on
    // the way in and not on the way out.
    if (b.hi - b.lo <= 3.0) cost += 440.0;
    return cost;
}

double cover(const PairSlot& r, double a, double b) {
    std::vector<double> set;
    for (double p : {a, b, r.melody_pitch}) {
        if (contains_value(r.chord_pitch_classes, pitch_class(p))) push_unique_value(set, pitch_class(p));
    }
    return static_cast<double>(set.size());
}

std::vector<PitchPair> high_melody_pair_candidates(const PairAboveRun& run, const PairSlot& r, bool high, double limit) {
    const double m = r.melody_pitch;
    const double need = std::min(static_cast<double>(r.chord_pitch_classes.size()), 2.0);
    std::vector<double> list;
    for (double x = m + 1.0; x <= limit; x += 1.0) {
        if (in_scale(run, x) && clean_distance_above(x - m)) list.push_back(x);
    }
    std::vector<PitchPair> out;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            const double lo = list[i], hi = list[j], t = hi - lo;
            if (t < 3.0 || (t <= 8.0 && interval_remainder_in(t, {1, 6, 11})) || (t <= 6.0 && interval_remainder_in(t, {1, 2, 10, 11}))) continue;
            // Under a very high melody, a melody note in the chord is enough and a gap of 3 needs
            // no special shape. Otherwise the pair and the melody together must cover the needed
            // chord tones.
            const bool keep = high ? (contains_value(r.chord_pitch_classes, pitch_class(m)) || cover(r, lo, hi) >= need)
                                   : ((t != 3.0 || close_shape_minor_third_top(m, lo, hi, r.chord_pitch_classes)) &&
                                      cover(r, lo, hi) >= need);
            if (keep) out.emplace_back(lo, hi);
        }
    }
    return out;
}

void high_melody_crossing_rescue(Transition& t, const std::vector<PairSlot>& records) {
    static const std::vector<double> kSpacing{3, 4, 5, 7, 8, 9, 12}, kLowerAbove{3, 4, 5, 7, 8, 9, 12},
        kLowerBelow{3, 4, 5, 7, 9, 12}, kUpperAbove{7, 8, 9, 12, 15};
    for (std::size_t k = 0; k < records.size(); ++k) {
        const PairSlot& r = records[k];
        const std::size_t s = r.slot;
        const double m = r.melody_pitch, p0 = t.lower(s), p1 = t.upper(s);
        // Treats slots where the melody lies on or over the lower voice but under the upper one,
        // and then for melody notes from 76 to 81 or from 96 up; those between are passed over.
        if (!(p0 <= m && m < p1) || !(m >= 96.0 || (m >= 76.0 && m <= 81.0)) || r.chord_pitch_classes.empty()) continue;
        const double floor_limit =
            high_melody_ceiling_raise(2.0, Side::Above, 2.0, 1.0, m, t.run.pair_ceiling, t.run.pair_high_limit, false);
        const double limit = m >= 96.0 ? std::max(floor_limit, std::min(m + 9.0, 112.0)) : floor_limit;
        std::vector<PitchPair> pairs;
        if (m >= 96.0) {
            // Pairs up to 108 are preferred, and the wider limit is tried if there are none.
            // Melody 104 makes that limit at least min(113, 112) = 112.
            pairs = high_melody_pair_candidates(t.run, r, true, 108.0);
            if (pairs.empty()) pairs = high_melody_pair_candidates(t.run, r, true, limit);
        } else {
            pairs = high_melody_pair_candidates(t.run, r, false, limit);
        }
        if (pairs.empty()) continue;
        std::optional<ScoredPair> previous, next;
        if (k > 0) {
            const std::size_t ps = records[k - 1].slot;
            // Pitches are live: the slot before may have been lifted by this loop already, the one
            // after has not been reached.
            previous = ScoredPair{t.lower(ps), t.upper(ps), records[k - 1].melody_pitch};
        }
        if (k + 1 < records.size()) {
            const std::size_t ns = records[k + 1].slot;
            next = ScoredPair{t.lower(ns), t.upper(ns), records[k + 1].melody_pitch};
        }
        const std::vector<double>& chord = r.chord_pitch_classes;
        const double need = std::min(static_cast<double>(chord.size()), 2.0);
        const auto off = [&](double x) { return !contains_value(chord, pitch_class(x)); };
        const auto neighbours = [&](double lo, double hi) {
            double c = 0.0;
            const ScoredPair here{lo, hi, m};
            if (previous) c += 0.45 * rescue_motion(*previous, here);
            if (next) c += 0.45 * rescue_motion(here, *next);
            return c;
        };
        // Distance is measured from the pair the pass started with, not from p0 and p1, which the
        // optimiser or the thirds repair may have changed.
        const double o0 = r.current_pair.first, o1 = r.current_pair.second;
        // The price of leaving the crossing. It shares its weights for spacing, movement, chord
        // tones, coverage and neighbours with the candidate price below, and the two are compared,
        // so a weight changed in one place has to change in the other.
        double keep = 18.0 * interval_fit(p1 - p0, kSpacing);
        if (p0 < m) keep += 18.0 * interval_fit(m - p0, kLowerBelow) + 260.0;
        else keep += 12.0 * interval_fit(0.0, kLowerAbove) + 340.0;
        keep += 14.0 * interval_fit(p1 - m, kUpperAbove);
        if (p1 - m < 4.0) keep += 420.0;
        keep += std::fabs(p0 - o0) + 1.1 * std::fabs(p1 - o1);
        if (off(p0)) keep += 120.0;
        if (off(p1)) keep += 140.0;
        if (cover(r, p0, p1) < need) keep += 220.0 * (need - cover(r, p0, p1));
        keep += neighbours(p0, p1);

        // Beats 0 and 2 of every four count as strong: a start of 6 gives 2. The comparison is
        // exact, so a start slightly off the beat is weak.
        const double beat = std::fmod(r.start, 4.0);
        const bool strong = beat == 0.0 || beat == 2.0;
        double best = kInf;
        std::optional<PitchPair> best_pair;
        for (const auto& [lo, hi] : pairs) {
            const double dl = lo - m, dh = hi - m;
            double w = 18.0 * interval_fit(hi - lo, kSpacing) + 14.0 * interval_fit(dh, kUpperAbove) +
                       12.0 * interval_fit(dl, kLowerAbove);
            w += std::fabs(lo - o0) + 1.1 * std::fabs(hi - o1);
            if (off(lo)) w += 120.0;
            if (off(hi)) w += 140.0;
            if (cover(r, lo, hi) < need) w += 220.0 * (need - cover(r, lo, hi));
            if (dl < 3.0) w += 340.0;
            if (dh < 4.0) w += 420.0;
            if (strong) {
                if (!off(lo)) w -= 16.0;
                if (!off(hi)) w -= 10.0;
            }
            // Over a melody on the root the pair is urged to supply third and fifth. With root 0,
            // third 4, fifth 7 and melody 96, the pair 100 and 103 has both and earns 90; 103 and
            // 108 lacks the third and pays 220 on a weak beat, 360 on a strong one.
            if (r.root && r.third && r.fifth && pitch_class(m) == *r.root) {
                const double pl = pitch_class(lo), ph = pitch_class(hi);
                const bool has_third = pl == *r.third || ph == *r.third, has_fifth = pl == *r.fifth || ph == *r.fifth;
                if (!has_third) w += strong ? 360.0 : 220.0;
                if (!has_fifth) w += strong ? 180.0 : 90.0;
                if (dl <= 3.0 && pl != *r.third) w += strong ? 540.0 : 320.0;
                if (pl != *r.third && pl != *r.fifth && pl != *r.root) w += strong ? 420.0 : 280.0;
                if (pl == pitch_class(m)) w += 220.0;
                if (has_third && has_fifth) w -= 90.0;
            }
            w += neighbours(lo, hi);
            if (best > w + 1e-6) {
                best = w;
                best_pair = PitchPair{lo, hi};
            }
        }
        if (!best_pair || !std::isfinite(best)) continue;
        // From 96 up the best pair is taken whatever the crossing costs; in the lower band it must
        // be cheaper.
        if (m >= 96.0 || best + 1e-6 < keep) {
            t.voices[0].notes[s].pitch = best_pair->first;
            t.voices[1].notes[s].pitch = best_pair->second;
        }
    }
}

// Compares the lower voice with the slot before, which this loop may have just repaired, so moving
// one note can remove or create the next leap. The upper voice is not touched.
void lower_voice_leap_repair(Transition& t, const std::vector<PairSlot>& records) {
    for (std::size_t k = 1; k < records.size(); ++k) {
        const PairSlot& r = records[k];
        const double prev = t.lower(records[k - 1].slot), cur = t.lower(r.slot);
        if (!(std::fabs(cur - prev) >= 12.0)) continue;
        const double m = r.melody_pitch, q = t.upper(r.slot);
        const double ceiling = pair_above_ceiling(t.run, m, PitchPair{cur, q});
        // Scale tones join the chord tones to widen the choice; those outside the chord pay 95
        // further down.
        std::vector<double> classes;
        for (double c : r.chord_pitch_classes) push_unique_value(classes, c);
        if (t.run.scale) {
            for (double c : *t.run.scale) push_unique_value(classes, c);
        }
        const double o = std::floor(prev / 12.0);
        double best = kInf;
        std::optional<double> winner;
        for (double c : classes) {
            for (int j = -3; j <= 2; ++j) {
                const double x = 12.0 * (o + j) + c;
                if (!(x <= ceiling && x > m && x < q && x >= t.run.lower_limit) || !in_scale(t.run, x)) continue;
                const double d = x - m, g = q - x;
                if (!clean_distance_above(d)) continue;
                if (g < 3.0 || (g <= 8.0 && interval_remainder_in(g, {1, 6, 11})) || (g <= 6.0 && interval_remainder_in(g, {1, 2, 10, 11}))) continue;
                // Whatever is chosen lies under an octave from the previous note, so a repair does
                // remove the leap into this slot.
                if (!(std::fabs(x - prev) < 12.0)) continue;
                // Nearness to the previous note weighs 20 times as much as nearness to the old
                // pitch. From 64 to 77, a candidate 67 pays 10 + 60 = 70 for the two distances and
                // 72 pays 5 + 160 = 165.
                double cost = std::fabs(x - cur) + 10.0 * interval_fit(d, {3, 4, 5, 7, 8, 9, 12}) + 20.0 * std::fabs(x - prev);
                if (k + 1 < records.size()) {
                    const double w = std::fabs(t.lower(records[k + 1].slot) - x);
                    // Keeps the leap from merely moving on to the next slot: 11 semitones onward
                    // cost 88, 14 cost 420 + 60 * 3 = 600.
                    cost += w >= 12.0 ? 420.0 + 60.0 * (w - 11.0) : 8.0 * w;
                }
                if (!contains_value(r.chord_pitch_classes, pitch_class(x))) cost += 95.0;
                if (best > cost + 1e-6) {
                    best = cost;
                    winner = x;
                }
            }
        }
        if (winner && *winner != cur) t.voices[0].notes[r.slot].pitch = *winner;
    }
}

}  // namespace

void output_adapter_smooth_pop_pair_above_transition(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords || context.side_kind != Side::Above) return;
    // The bounds are required here because parallel_third_break dereferences them without a check.
    if (count != 2 || voices.size() < 2 || !context.bounds) return;
    if (!context.records || context.records->empty()) return;

    Transition t{PairAboveRun{}, context, voices, *context.melody};
    const auto& params = context.params_as<SmoothPopPairAboveTransitionParams>();
    t.run.lower_limit = params.lower_limit;
    t.run.pair_ceiling = params.pair_ceiling;
    t.run.pair_high_limit = params.pair_high_limit;
    if (context.scale && !context.scale->empty()) t.run.scale = distinct_pitch_classes(*context.scale);
    // Above a clash with the melody in the slot score: the line takes another pair wherever one keeps
    // its other rules.
    if (context.forbid_parallel_perfects) t.run.parallel_price = 1600.0;
    // Notes of the longer voice past this count are left alone.
    t.slots = std::min(voices[0].notes.size(), voices[1].notes.size());

    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex chords(events);
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<PairSlot> records = build_pair_slots(t, chords, tonic);

    if (!records.empty()) {
        // The optimiser works on numbers, so its choices are positions in each slot's pair list;
        // the two cost functions get those positions back.
        std::vector<std::vector<double>> lists;
        for (const PairSlot& r : records) {
            lists.emplace_back();
            for (std::size_t i = 0; i < r.pairs.size(); ++i) lists.back().push_back(static_cast<double>(i));
        }
        // NaN stands for keeping the current pair, which is how the write-back below reads it.
        const std::vector<double> baseline(records.size(), std::numeric_limits<double>::quiet_NaN());
        const auto node = [&](double c, std::size_t k) { return pair_slot_cost(t.run, records, c, k); };
        const auto edge = [&](double a, double b, std::size_t i, std::size_t j) {
            return pair_transition_cost(t.run, records, a, b, i, j);
        };
        const SequenceOptimum best = optimize_sequence(lists, baseline, node, edge);
        // A gain under 14 is not worth changing the line; the repairs below run either way.
        if (best.path && best.improvement >= 14.0) {
            for (std::size_t k = 0; k < records.size(); ++k) {
                const double c = (*best.path)[k];
                const PitchPair& p = std::isnan(c) ? records[k].current_pair : records[k].pairs.at(saturating_index(c));
                voices[0].notes[records[k].slot].pitch = p.first;
                voices[1].notes[records[k].slot].pitch = p.second;
            }
        }
    }
    // Each repair works on what the one before wrote. The leap repair comes last, so it also sees
    // the leaps that the other two may have made.
    parallel_third_break(t, tonic);
    high_melody_crossing_rescue(t, records);
    lower_voice_leap_repair(t, records);
}

}  // namespace cantor::engine
