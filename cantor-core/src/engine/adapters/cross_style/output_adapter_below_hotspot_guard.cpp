/*
 * Repairs the pitches of added voices that sound below a melody, keeping every start and duration
 * as it was. The entry point at the end of the code picks flags by style, builds look-up indexes,
 * then walks the melody, and at each note a Guard sorts the voices and applies small repairs in a
 * fixed order. Single-voice moves are tested by candidate_ok, while the three-voice searches rank
 * whole stacks with cost functions and write the winner directly. Closing passes then put the
 * voices back in high-to-low order and apply style-specific work to the low voices. Guard holds
 * references to the voices and indexes, so no note may be added, removed or retimed while one is
 * in use.
 */
#include "engine/adapters/cross_style/output_adapter_below_hotspot_guard.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

// The list keeps its first-seen order, and that matters: the later sorts are stable, so of two
// candidates with equal keys the one added first is tried first.
void add_unique(std::vector<double>& list, double x) {
    if (!contains_value(list, x)) list.push_back(x);
}

template <typename Key>
void stable_by_key(std::vector<double>& list, Key key) {
    std::stable_sort(list.begin(), list.end(), [&](double a, double b) { return key(a) < key(b); });
}

// Only x is reduced to a pitch class, so the list must already hold pitch classes. An absent list
// answers false, which the sort keys turn into the same penalty for every candidate.
bool in_list(const std::optional<std::vector<double>>& list, double x) {
    return list && contains_value(*list, pitch_class(x));
}

// A time counts as on the beat within 0.05 of a whole number, on either side: 2.96 and 3.04 do,
// 3.1 does not.
bool is_on_beat(double t) { return std::fabs(t - std::round(t)) <= 0.05; }

double voice_ceiling(const AdapterContext& c, Side side) {
    if (c.bounds) return ceiling_for_side(*c.bounds, side);
    return 84.0;
}

// chord_pitch_classes_at_time for the many times of one guard call, with the same answers: the
// melody's nearest note is bisected, each table entry and slot chord is worked out once, and when
// the slots' positions never fall the walk over them becomes a bisection.
class GuardChordIndex {
public:
    explicit GuardChordIndex(const AdapterContext& c) : c_(c), melody_(c.melody ? *c.melody : kNoNotes) {
        const OptionalPitchClassLists* table = c.pitch_classes_by_position;
        // table_ is filled only when the melody has notes too, so at() can test table_ alone
        // before it indexes the melody. An empty entry is stored as no value, which sends the
        // look-up on to the slots.
        if (table && !table->empty() && c.melody && !c.melody->empty()) {
            for (const auto& entry : *table) {
                table_.push_back(entry && !entry->empty() ? std::optional(distinct_pitch_classes(*entry)) : std::nullopt);
            }
        }
        if (!c.tones) return;
        const double tonic = c.tonic.value_or(0.0);
        std::optional<std::size_t> last;
        for (std::size_t k = 0; k < c.tones->size(); ++k) {
            const SlotToneRecord& slot = (*c.tones)[k];
            // Equal positions still count as rising. One non-finite or falling position turns the
            // bisection off for the whole index, and at() then walks the slots in full.
            if (!std::isfinite(slot.position) || (!positions_.empty() && slot.position < positions_.back())) rising_ = false;
            positions_.push_back(slot.position);
            // A label that yields a triad wins over the slot's own pitch classes; those are used
            // only when the label gives none. The same precedence stands in
            // chord_pitch_classes_at_time, and the two must stay alike.
            if (const auto triad = numeral_triad_pitch_classes(slot.label, tonic)) {
                slot_chords_.emplace_back(distinct_pitch_classes(*triad));
            } else if (!slot.pitch_classes.empty()) {
                slot_chords_.emplace_back(distinct_pitch_classes(slot.pitch_classes));
            } else {
                slot_chords_.emplace_back();
            }
            // Slots without a chord point back to the latest one that had one. With chords at
            // slots 0 and 2 of four, last_chord_ holds 0, 0, 2, 2, so one look-up replaces a walk
            // backwards.
            if (slot_chords_.back()) last = k;
            last_chord_.push_back(last);
        }
    }

    const MelodyNoteIndex& melody() const { return melody_; }

    const std::optional<std::vector<double>>& at(double t) const {
        if (!table_.empty()) {
            const Note* nearest = melody_.at(c_.melody->size(), t);
            // The index comes from pointer subtraction, so the nearest note must lie inside the
            // context's own melody vector. A melody longer than the table falls through to the
            // slots.
            const auto k = static_cast<std::size_t>(nearest - c_.melody->data());
            if (k < table_.size() && table_[k]) return table_[k];
        }
        if (!c_.tones) return kNone;
        auto start = [](double s) { return s; };
        if (rising_ && std::isfinite(t)) {
            // Every slot that has started is walked; the last of them with a chord gives it.
            const std::optional<std::size_t> last = rising_slot_index_at(positions_, t, start);
            if (!last || !last_chord_[*last]) return kNone;
            return slot_chords_[*last_chord_[*last]];
        }
        // Every slot the walk takes moves its floor; the last of them with a chord gives it.
        const std::optional<std::vector<double>>* result = &kNone;
        // The callback takes the position by reference because its address gives the slot's index;
        // a by-value parameter would break the subtraction below.
        slot_index_at(positions_, t, ChordAtTime::LatestNotAfter, start, [&](const double& position) {
            const auto k = static_cast<std::size_t>(&position - positions_.data());
            if (slot_chords_[k]) result = &slot_chords_[k];
            return true;
        });
        return *result;
    }

private:
    static inline const std::vector<Note> kNoNotes{};
    static inline const std::optional<std::vector<double>> kNone{};

    const AdapterContext& c_;
    MelodyNoteIndex melody_;
    std::vector<std::optional<std::vector<double>>> table_;  // distinct classes per melody position
    std::vector<double> positions_;
    std::vector<std::optional<std::vector<double>>> slot_chords_;
    std::vector<std::optional<std::size_t>> last_chord_;  // per slot, the last slot up to it with a chord
    bool rising_ = true;
};

// The candidate test, with the chord at a time and a voice's note at an onset supplied by the
// caller (scans for the single test, indexes inside one guard call).
template <typename ChordAt, typename OnsetOf>
bool candidate_ok(const AdapterContext& c, const std::vector<Voice>& voices, std::size_t n,
                  const HotspotGuardFlags& flags, const std::optional<std::vector<double>>& scale,
                  const std::vector<std::size_t>& order, std::size_t v, std::size_t p, double x, double t, double m,
                  ChordAt chord_at, OnsetOf onset_of) {
    const StyleId style = c.style;
    // With at least three voices, a melody at or below 53 (quartal) or 45 (triads) counts as low.
    // That swaps in fixed floors of 35 for the bass and 36 for the others, and later allows some
    // two-semitone gaps near the bottom.
    const bool quartal_low =
        style == StyleId::QuartalVoicings && flags.low_register_stack && order.size() >= 3 && m <= 53.0;
    const bool triad_low = style == StyleId::BasicTriads && flags.low_register_stack && order.size() >= 3 && m <= 45.0;
    const bool bass = c.pivot_count && *c.pivot_count == v;
    const double floor = bass ? (quartal_low || triad_low ? 35.0 : c.lower.value_or(28.0))
                              : (quartal_low || triad_low ? 36.0 : c.params_as<BelowHotspotGuardParams>().upper_floor);
    double ceiling = voice_ceiling(c, Side::Below);
    // Basic triads take their ceiling from the shared register rule, fed with this voice's index
    // and the melody pitch. The other styles keep the plain ceiling of the lower side.
    if (style == StyleId::BasicTriads) {
        RegisterContext q;
        q.side = Side::Below;
        q.voice_count = static_cast<double>(n);
        q.voice_index = static_cast<double>(v);
        q.upper_voice_count = 0.0;
        q.melody_pitch = m;
        q.default_ceiling = ceiling;
        q.lower_voice_ceiling = voice_ceiling(c, Side::Above);
        q.upper_ceiling_base = q.lower_voice_ceiling;
        q.allow_under_melody = true;
        ceiling = harmony_voice_ceiling_by_side(q);
    }
    // A voice stays at least three semitones under the melody: with the melody at 60, 57 is the
    // highest pitch that can pass, if the ceiling allows it. Floor and ceiling themselves are
    // allowed values.
    if (m - x < 3.0 || x >= m || x < floor || x > ceiling) return false;
    if (scale && !contains_value(*scale, pitch_class(x))) return false;
    if (style == StyleId::BasicTriads) {
        // Basic triads demand a chord tone from every voice. Where no chord is known at this time
        // the demand is dropped, not failed.
        if (const auto& chord = chord_at(t); chord && !contains_value(*chord, pitch_class(x))) return false;
    } else if (style == StyleId::SmoothPopChords) {
        if (interval_remainder_in(std::fabs(x - m), {1.0, 11.0})) return false;
        // In smooth pop only the lowest of three or more voices is tied to the chord; the voices
        // above it may take other scale tones.
        if (order.size() >= 3 && p + 1 == order.size()) {
            if (const auto& chord = chord_at(t); chord && !contains_value(*chord, pitch_class(x))) return false;
        }
    }
    auto pitch_of = [&](std::size_t u) -> std::optional<double> {
        if (u >= n || u >= voices.size() || voices[u].notes.empty()) return std::nullopt;
        return voices[u].notes[*onset_of(u, t)].pitch;
    };
    // Pitches must fall strictly along the order, so a candidate level with its neighbour is
    // refused. A neighbour without notes is skipped, and the voice beyond it is not consulted in
    // its place.
    if (p > 0) {
        if (const auto above = pitch_of(order[p - 1]); above && !(*above > x)) return false;
    }
    if (p + 1 < order.size()) {
        if (const auto below = pitch_of(order[p + 1]); below && !(*below < x)) return false;
    }
    for (std::size_t u = 0; u < n && u < voices.size(); ++u) {
        if (u == v) continue;
        const auto q = pitch_of(u);
        if (!q) continue;
        const double d = std::fabs(x - *q), lo = std::min(x, *q), hi = std::max(x, *q);
        // This check covers all the other voices, not just the neighbours, and refuses unisons and
        // intervals with remainder 1 or 11.
        if (x == *q || interval_remainder_in(d, {1.0, 11.0})) return false;
        // Close low pairs are refused: 50 against 48 fails, as both limits hold and the gap is 2.
        // The exception lets a gap of exactly 2 stand when the upper note is at most 42, the
        // melody is low and the voice being moved is not the last in the order, such as 42 against
        // 40.
        if (flags.close_stack && lo <= 52.0 && hi <= 60.0 && d <= 2.0 &&
            !(d == 2.0 && hi <= 42.0 && (quartal_low || triad_low) && p + 1 != order.size()))
            return false;
        // Under a melody of 56 or more there is space to spread, so gaps up to 3 are refused too.
        // With the melody at 60, a 57 over a 54 fails.
        if (flags.low_register_stack && m >= 56.0 && d <= 3.0 && hi <= 62.0 && lo <= 54.0) return false;
    }
    return true;
}

// The state every step of one guard call shares.
struct Guard {
    // A reference, so each accepted move is seen by the next test. Repairs at one onset therefore
    // depend on those made before it, and swapping steps changes the result.
    std::vector<Voice>& voices;
    std::size_t n;
    const AdapterContext& c;
    HotspotGuardFlags flags;
    std::optional<std::vector<double>> scale;
    std::vector<std::size_t> order;
    // Look-ups every onset repeats; the guard moves pitches only, so starts and durations hold.
    const GuardChordIndex& chords;
    // Indexed by voice number, not by place in the order, with one entry for each voice below n.
    std::vector<OnsetNoteIndex> onsets;  // per voice below n

    bool usable(std::size_t v) const { return v < n && !voices[v].notes.empty(); }

    std::optional<std::size_t> onset(std::size_t v, double t) const {
        if (!usable(v)) return std::nullopt;
        return onsets[v].at(t);
    }
    const std::optional<std::vector<double>>& chord_at(double t) const { return chords.at(t); }
    // Call this only after usable(v) has answered true: the onset is dereferenced unchecked, and a
    // voice without notes has none. A note held across several melody onsets is the same note each
    // time, so a later onset can move it again.
    double& pitch_at(std::size_t v, double t) { return voices[v].notes[*onset(v, t)].pitch; }

    bool ok(std::size_t v, std::size_t p, double x, double t, double m, const HotspotGuardFlags& f) const {
        // The chord look-up is declared to return a reference; without that the lambda would copy
        // the whole class list for each candidate tested.
        return candidate_ok(
            c, voices, n, f, scale, order, v, p, x, t, m, [&](double time) -> const auto& { return chord_at(time); },
            [&](std::size_t u, double time) { return onsets[u].at(time); });
    }
    bool ok(std::size_t v, std::size_t p, double x, double t, double m) const { return ok(v, p, x, t, m, flags); }

    // The first candidate the test accepts is written.
    bool write_first(std::size_t v, std::size_t p, const std::vector<double>& list, double t, double m,
                     const HotspotGuardFlags& f) {
        // The order of the list is the preference, so callers sort before calling. When nothing
        // passes, the pitch stays as it was and the result is false.
        for (double x : list) {
            if (!ok(v, p, x, t, m, f)) continue;
            pitch_at(v, t) = x;
            return true;
        }
        return false;
    }

    // ---- onset repair ----

    void onset_repair(double t, double m, double top_reach_limit, double base_spacing) {
        // Voices sounding here get their pitches dealt out again, highest first: 48, 55, 52
        // becomes 55, 52, 48. This must come before the repairs, because candidate_ok wants strict
        // descent against the neighbours and would refuse most moves in a crossed stack.
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t v : order) {
            if (const auto k = onset(v, t)) pairs.emplace_back(v, *k);
        }
        if (pairs.size() < 2) return;
        std::vector<double> pitches;
        for (const auto& [v, k] : pairs) pitches.push_back(voices[v].notes[k].pitch);
        std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) { return a > b; });
        for (std::size_t r = 0; r < pairs.size(); ++r) voices[pairs[r].first].notes[pairs[r].second].pitch = pitches[r];

        // Reach is settled before spacing, as lifting the top voice opens room for the ones below.
        // The chord steps come last so that they work on a stack that is already spread, and they
        // may shift it again.
        top_reach(t, m, top_reach_limit);
        adjacent_spacing(t, m, base_spacing);
        low_melody_relief(t, m);
        if (flags.close_stack && is_on_beat(t)) chord_completion(t, m);
        if (c.style == StyleId::QuartalVoicings && order.size() >= 3) quartal_revoice(t, m);
    }

    void top_reach(double t, double m, double limit) {
        const std::size_t top = order[0];
        if (!usable(top)) return;
        const double x = pitch_at(top, t);
        if (!(m - x > limit)) return;
        std::vector<double> list;
        // The target is eight semitones under the melody. With the melody at 72, the top at 55 and
        // a limit of 12, the gap of 17 triggers, and the list is tried as 64, 62, 67, 60 and so on
        // by distance from 64.
        for (double o : {12.0, 7.0, 5.0, 4.0, 3.0, 2.0, 1.0}) add_unique(list, x + o);
        add_unique(list, m - 8.0);
        if (c.style == StyleId::BasicTriads) {
            if (const auto& chord = chord_at(t); chord && !chord->empty()) {
                const double o = std::floor(x / 12.0);
                for (double g : *chord) {
                    const double q = pitch_class(g);
                    for (double k = o - 1.0; k <= o + 2.0; k += 1.0) add_unique(list, k * 12.0 + q);
                }
            }
        }
        // The present pitch is taken out so that a success is a real move; left in, it could be
        // accepted and end the search with nothing changed.
        list.erase(std::remove(list.begin(), list.end(), x), list.end());
        stable_by_key(list, [&](double v) { return std::fabs(v - (m - 8.0)); });
        write_first(top, 0, list, t, m, flags);
    }

    void adjacent_spacing(double t, double m, double base_spacing) {
        const double floor = c.lower.value_or(28.0);
        // The wanted gaps shrink when little space is left between the melody and the floor. With
        // melody 36, floor 28 and on the beat, room is 5 / 10 = 0.5, so the first gap goes from 5
        // to round(2.5) = 3 and the next from 6 to 3. The result is never under 2.
        const double room = std::min(1.0, std::max(0.0, m - 3.0 - floor) / (is_on_beat(t) ? 10.0 : 8.0));
        for (std::size_t y = 0; y + 1 < order.size(); ++y) {
            const std::size_t upper = order[y], lower = order[y + 1];
            if (!usable(upper) || !usable(lower)) continue;
            double h;
            if (flags.low_register_stack) h = std::max(2.0, std::round((y == 0 ? 5.0 : 6.0) * room));
            else if (flags.close_stack && is_on_beat(t)) h = y == 0 ? 5.0 : 6.0;
            else if (flags.close_stack) h = y == 0 ? base_spacing : std::max(base_spacing, 5.0);
            else h = base_spacing;
            auto spaced = [&] { return pitch_at(upper, t) - pitch_at(lower, t) >= h; };
            if (spaced()) continue;
            bool done = false;
            // Offsets add up: an accepted move is kept even when the gap is still short, and the
            // next offset starts from the new pitch. If -2 is taken and is not enough, -3 is
            // measured from there, five below the start. Downward moves come first, since they
            // widen the gap.
            for (double o : {-2.0, -3.0, -4.0, -5.0, -7.0, -12.0, 1.0, 2.0, 3.0}) {
                const double x = pitch_at(lower, t) + o;
                if (!ok(lower, y + 1, x, t, m)) continue;
                pitch_at(lower, t) = x;
                if (spaced()) {
                    done = true;
                    break;
                }
            }
            if (done) continue;
            // The upper voice moves only when the lower one could not open the gap. It also
            // accumulates, from whatever pitch the earlier loop left below it.
            for (double o : {2.0, 3.0, 4.0, 5.0, 7.0, 12.0, -1.0, -2.0}) {
                const double x = pitch_at(upper, t) + o;
                if (!ok(upper, y, x, t, m)) continue;
                pitch_at(upper, t) = x;
                if (spaced()) break;
            }
        }
    }

    void low_melody_relief(double t, double m) {
        if (!flags.low_register_stack || order.size() < 3 || !(m <= 45.0)) return;
        const std::size_t top = order[0], second = order[1], bottom = order.back();
        const std::size_t last = order.size() - 1;
        if (!usable(top) || !usable(second) || !usable(bottom)) return;
        const double pt = pitch_at(top, t), ps = pitch_at(second, t), pb = pitch_at(bottom, t);
        const double d1 = pt - ps, d2 = ps - pb;
        // A clash is less than three semitones under the melody, or a harsh interval up to eight.
        // Under a melody at 45, a top voice at 39 clashes with a gap of 6, while 38 with a gap of
        // 7 does not.
        auto clash_of = [&](double x) {
            const double d = m - x;
            return d < 3.0 || (d <= 8.0 && interval_remainder_in(std::fabs(d), {1.0, 6.0, 11.0}));
        };
        const bool top_clash = clash_of(pt);
        // Aims are fixed from the bottom pitch read at the start, so the bottom moves at most
        // once. The second voice, by contrast, steps on from its latest pitch until it is two or
        // more below the top.
        auto move_bottom = [&] { write_first(bottom, last, {pb - 2.0, pb - 3.0, pb - 4.0, pb - 5.0}, t, m, flags); };
        auto move_second = [&] {
            for (double o : {-1.0, -2.0, -3.0, -4.0, -5.0, -7.0}) {
                const double x = pitch_at(second, t) + o;
                if (!ok(second, 1, x, t, m)) continue;
                pitch_at(second, t) = x;
                if (pitch_at(top, t) - x >= 2.0) return;
            }
        };
        // The gaps were measured before any move and choose the branch once. Where both voices
        // move, the bottom goes first, because the second voice can only step down into space the
        // bottom has left.
        if (d2 <= 1.0) {
            move_bottom();
            if (d1 <= 1.0 || (top_clash && d1 <= 2.0)) move_second();
        } else if (d1 <= 1.0 && d2 <= 3.0) {
            move_bottom();
            move_second();
        } else if (d1 <= 1.0) {
            move_second();
        } else if (d2 <= 3.0 && top_clash) {
            move_bottom();
            if (d1 <= 2.0) move_second();
        } else if (top_clash && d1 <= 2.0) {
            move_second();
        }
        if (!top_clash) return;
        // The top comes down last, into the room made above, and keeps stepping from its newest
        // pitch until it no longer clashes. Moves accepted on the way stay even if the clash
        // survives them all.
        for (double o : {-1.0, -2.0, -3.0, -4.0, -5.0, -7.0, -9.0}) {
            const double x = pitch_at(top, t) + o;
            if (!ok(top, 0, x, t, m)) continue;
            pitch_at(top, t) = x;
            if (!clash_of(x)) return;
        }
    }

    bool retarget_to_chord_tone(std::size_t v, std::size_t p, double t, double m, const std::vector<double>& tones,
                                bool prefer_down) {
        if (!usable(v)) return false;
        const double o = pitch_at(v, t);
        const double k0 = std::floor(o / 12.0);
        std::vector<double> list;
        for (double g : tones) {
            const double q = pitch_class(g);
            for (double k = k0 - 2.0; k <= k0 + 2.0; k += 1.0) add_unique(list, k * 12.0 + q);
        }
        list.erase(std::remove(list.begin(), list.end(), o), list.end());
        // With prefer_down, an upward move costs two extra semitones. From 50, going up to 52
        // scores 4 and going down to 47 scores 3, so 47 is tried first. This keeps the lower
        // voices from climbing into the ones above.
        stable_by_key(list, [&](double x) { return std::fabs(x - o) + (prefer_down && x > o ? 2.0 : 0.0); });
        HotspotGuardFlags close = flags;
        close.close_stack = true;
        return write_first(v, p, list, t, m, close);
    }

    void chord_completion(double t, double m) {
        const auto& chord = chord_at(t);
        if (chord && !chord->empty()) {
            for (std::size_t j = 0; j < order.size(); ++j) {
                const std::size_t v = order[j];
                if (!usable(v)) continue;
                // Under a melody at 45 or lower the top triad voice is left alone here, as
                // low_melody_relief has just placed it clear of the melody where it could.
                if (c.style == StyleId::BasicTriads && m <= 45.0 && j == 0) continue;
                // A voice already on a chord tone is not touched. The rest go to the nearest
                // acceptable tone; all but the top lean downward.
                if (!contains_value(*chord, pitch_class(pitch_at(v, t)))) retarget_to_chord_tone(v, j, t, m, *chord, j > 0);
            }
            if (order.size() >= 3) restore_missing_tone(t, m, *chord);
        }
        const std::size_t bass = order.back();
        if (!usable(bass)) return;
        // The threshold is 41 rather than 40 for the low-register styles under a melody of 56 or
        // more. A bass below it is offered the nearest other chord tones without the downward
        // bias, whether or not it was already on the chord.
        const double floor = flags.low_register_stack && m >= 56.0 ? 41.0 : 40.0;
        if (!(pitch_at(bass, t) < floor)) return;
        if (const auto& again = chord_at(t); again && !again->empty())
            retarget_to_chord_tone(bass, order.size() - 1, t, m, *again, false);
    }

    void restore_missing_tone(double t, double m, const std::vector<double>& chord) {
        std::vector<std::optional<double>> classes;
        for (std::size_t v : order) {
            classes.push_back(usable(v) ? std::optional<double>(pitch_class(pitch_at(v, t))) : std::nullopt);
        }
        // Donors are places in the order, not voice numbers, hence the order[p] below. A voice
        // without notes still fills its place with no value, so that the places line up.
        const DoubledToneDonors found = doubled_tone_donors(classes, chord);
        for (double tone : found.missing) {
            for (std::size_t p : found.donors) {
                // At most one voice changes per call: the missing tones and donors were worked out
                // before the move and no longer fit after it.
                if (retarget_to_chord_tone(order[p], p, t, m, {tone}, p > 0)) return;
            }
        }
    }

    std::vector<double> ranked_quartal(std::vector<double> candidates, std::size_t p, double x, double m,
                                       const std::optional<std::vector<double>>& chord) const {
        std::vector<double> unique;
        for (double v : candidates) add_unique(unique, v);
        const std::size_t voice = order[p];
        const bool low = flags.low_register_stack && order.size() >= 3 && m <= 53.0;
        const bool bass = c.pivot_count && *c.pivot_count == voice;
        const double floor = low ? (bass ? 35.0 : 36.0)
                                 : (bass ? c.lower.value_or(28.0) : c.params_as<BelowHotspotGuardParams>().upper_floor);
        const double ceiling = voice_ceiling(c, Side::Below);
        std::vector<double> kept;
        for (double v : unique) {
            if (!(floor <= v && v <= ceiling && v < m && m - v >= 3.0)) continue;
            if (scale && !contains_value(*scale, pitch_class(v))) continue;
            kept.push_back(v);
        }
        // A pitch off the chord costs 3 more, and the top voice is also drawn to eight below the
        // melody. With x 40 and m 53, each chord tone from 40 to 45 scores 5, so ties are common
        // and the listing order settles them.
        stable_by_key(kept, [&](double v) {
            return (in_list(chord, v) ? 0.0 : 3.0) + std::fabs(v - x) + (p == 0 ? std::fabs(m - v - 8.0) : 0.0);
        });
        // Eighteen per voice caps the triple loop in quartal_revoice at 18 x 18 x 18 = 5832 stacks
        // for an onset.
        if (kept.size() > 18) kept.resize(18);
        return kept;
    }

    std::vector<double> quartal_candidates(const std::optional<std::vector<double>>& chord, double x) const {
        // The present pitch leads the list so that a voice may stay put while the others move.
        // ranked_quartal can still drop it if it is out of range or off the scale.
        std::vector<double> list{x};
        for (double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
            add_unique(list, x + o);
        const double o = std::floor(x / 12.0);
        for (const auto* set : {&scale, &chord}) {
            if (!*set) continue;
            for (double g : **set) {
                for (double k = o - 2.0; k <= o + 2.0; k += 1.0) add_unique(list, k * 12.0 + g);
            }
        }
        return list;
    }

    void quartal_revoice(double t, double m) {
        const std::size_t top = order[0], second = order[1], bottom = order.back();
        if (!usable(top) || !usable(second) || !usable(bottom)) return;
        const double t0 = pitch_at(top, t), s0 = pitch_at(second, t), b0 = pitch_at(bottom, t);
        const auto& chord = chord_at(t);
        const bool beat = is_on_beat(t);
        // The cost is infinite when the three voices do not strictly descend, and the next test
        // then leaves the onset alone.
        const double e = quartal_stack_cost(m, beat, chord, t0, s0, b0);
        if (!(m <= 53.0) || !std::isfinite(e)) return;
        // The search runs only for a visible problem: a gap of 4 or less, a top more than 14 under
        // the melody, or exactly 6 between the second voice and the bottom.
        if (!(t0 - s0 <= 4.0 || s0 - b0 <= 4.0 || m - t0 > 14.0 || s0 - b0 == 6.0)) return;
        const auto tops = ranked_quartal(quartal_candidates(chord, t0), 0, t0, m, chord);
        const auto seconds = ranked_quartal(quartal_candidates(chord, s0), 1, s0, m, chord);
        const auto bottoms = ranked_quartal(quartal_candidates(chord, b0), order.size() - 1, b0, m, chord);
        double best = e;
        double ca = t0, cb = s0, cc = b0;
        for (double a : tops) {
            for (double b : seconds) {
                if (!(b < a) || a - b == 1.0) continue;
                for (double cl : bottoms) {
                    if (!(cl < b) || b - cl == 1.0) continue;
                    // Movement is added to the stack cost, with the second voice weighted 1.5 so
                    // that it moves least readily. The present stack competes with no movement
                    // charge.
                    const double total = quartal_stack_cost(m, beat, chord, a, b, cl) + std::fabs(a - t0) +
                                         1.5 * std::fabs(b - s0) + std::fabs(cl - b0);
                    if (best > total + 0.000001) {
                        best = total;
                        ca = a, cb = b, cc = cl;
                    }
                }
            }
        }
        // A gain of 28 or less is not worth a change: with e at 300 and a best total of 275
        // nothing is written. The winner is written without candidate_ok, so ranked_quartal's
        // range and scale limits are the ones that apply.
        if (e > best + 28.0) {
            pitch_at(top, t) = ca;
            pitch_at(second, t) = cb;
            pitch_at(bottom, t) = cc;
        }
    }

    // ---- closing passes ----

    void uncross() {
        for (std::size_t k = 0; k + 1 < order.size(); ++k) {
            auto& upper = voices[order[k]].notes;
            auto& lower = voices[order[k + 1]].notes;
            for (Note& u : upper) {
                // Partners are matched by time, so this also works when two voices have different
                // rhythms. The lower note sharing the most time with the upper one trades pitch
                // with it if it is as high or higher.
                const auto partner = onsets[order[k + 1]].widest(u.start, u.duration);
                if (partner && lower[*partner].pitch >= u.pitch) std::swap(lower[*partner].pitch, u.pitch);
            }
        }
    }

    void order_high_to_low(const std::vector<std::size_t>& listed) {
        if (listed.size() < 2) return;
        // Here notes are matched by index, up to the shortest voice. With 8, 8 and 6 notes,
        // indexes 0 to 5 are sorted and the last two notes of the longer voices are left; one
        // empty voice stops the pass.
        std::size_t common = std::numeric_limits<std::size_t>::max();
        for (std::size_t v : listed) common = std::min(common, voices[v].notes.size());
        for (std::size_t j = 0; j < common; ++j) {
            std::vector<double> pitches;
            for (std::size_t v : listed) pitches.push_back(voices[v].notes[j].pitch);
            std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) { return a > b; });
            for (std::size_t r = 0; r < listed.size(); ++r) voices[listed[r]].notes[j].pitch = pitches[r];
        }
    }

    std::vector<double> triad_slot_candidates(int slot, std::size_t voice, double x, double p,
                                              const std::vector<double>& chord) const {
        const auto& params = c.params_as<BelowHotspotGuardParams>();
        const double bass_register = params.bass_register, upper = params.upper_floor;
        double floor;
        // Floors sink with the melody so that three voices still fit beneath it: at p 50 the
        // bottom, middle and top floors are 27, 35 and 38. At p 45 or lower the bottom floor is
        // 24, well under the 35 or 36 that candidate_ok uses, and low_triad_repair does not run
        // that test on its pick.
        if (p <= 45.0) floor = slot == 2 ? 24.0 : slot == 1 ? 29.0 : 36.0;
        else if (p <= 48.0) floor = slot == 2 ? 25.0 : slot == 1 ? 31.0 : 37.0;
        else if (p <= 52.0) floor = slot == 2 ? 27.0 : slot == 1 ? 35.0 : 38.0;
        else if (p <= 55.0) floor = slot == 2 ? 29.0 : slot == 1 ? 36.0 : upper;
        else floor = slot == 2 ? bass_register : upper;
        (void)voice;
        const double ceiling = voice_ceiling(c, Side::Below);
        std::vector<double> list{x};
        static const std::vector<double> kBottom{-17, -14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
        static const std::vector<double> kMiddle{-14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
        static const std::vector<double> kTop{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
        for (double o : slot == 2 ? kBottom : slot == 1 ? kMiddle : kTop) add_unique(list, x + o);
        if (!chord.empty()) {
            std::vector<double> anchors;
            // Anchors seed chord tones at useful distances below the melody: roughly 4 to 9 for
            // the top, 7 to 14 for the middle and 10 to 19 for the bottom. A badly placed voice
            // can thus reach a good register that steps from its own pitch would miss.
            if (slot == 0) anchors = {x, p - 4, p - 5, p - 7, p - 9};
            else if (slot == 1) anchors = {x, p - 7, p - 9, p - 12, p - 14};
            else anchors = {x, p - 10, p - 12, p - 15, p - 17, p - 19};
            for (double a : anchors) {
                for (double g : chord) {
                    const double o = std::floor(a / 12.0);
                    for (double k = o - 2.0; k <= o + 2.0; k += 1.0) add_unique(list, 12.0 * k + g);
                }
            }
        }
        filter_below_in_two_sets(list, floor, ceiling, p, chord, scale);
        stable_by_key(list, [&](double v) { return std::fabs(v - x); });
        // Only the 18 nearest to the present pitch survive, which bounds the search in
        // low_triad_repair and drops far anchors when nearer choices abound.
        if (list.size() > 18) list.resize(18);
        return list;
    }

    void low_triad_repair(std::size_t common) {
        const std::size_t top = order[0], second = order[1], lowest = order.back();
        const std::vector<Note>& melody = *c.melody;
        // Notes are taken by index across the three voices, so common must not exceed the length
        // of any of them. The top voice's start decides which melody note and chord apply to the
        // whole stack.
        for (std::size_t j = 0; j < common; ++j) {
            const double t0 = voices[top].notes[j].start;
            const double p = chords.melody().at(melody.size(), t0)->pitch;
            const auto& chord = chord_at(t0);
            if (!chord || chord->empty()) continue;
            // The order of the chord list carries meaning: its first entry is used as the root and
            // its third as the fifth when the bottom note is scored.
            const double root = (*chord)[0];
            const std::optional<double> fifth = chord->size() >= 3 ? std::optional<double>((*chord)[2]) : std::nullopt;
            const double T = voices[top].notes[j].pitch, M = voices[second].notes[j].pitch, B = voices[lowest].notes[j].pitch;
            // Trouble is a low gap of 3 or less, such as 52 over 49, or two voices sharing a pitch
            // class. Other stacks are skipped, which also spares the search.
            const bool trouble = (std::max(T, M) <= 60.0 && T - M <= 3.0) || (std::max(M, B) <= 58.0 && M - B <= 3.0) ||
                                 !(pitch_class(T) != pitch_class(M) && pitch_class(M) != pitch_class(B) &&
                                   pitch_class(T) != pitch_class(B));
            if (!trouble) continue;
            const auto ct = triad_slot_candidates(0, top, T, p, *chord);
            const auto cm = triad_slot_candidates(1, second, M, p, *chord);
            const auto cb = triad_slot_candidates(2, lowest, B, p, *chord);
            const std::vector<double> current{T, M, B};
            const double current_cost = triad_voicing_cost(current, current, p, *chord, root, fifth);
            double best = current_cost;
            std::vector<double> choice = current;
            for (double c1 : ct) {
                for (double c2 : cm) {
                    if (!(c2 < c1)) continue;
                    for (double c3 : cb) {
                        if (!(c3 < c2)) continue;
                        const std::vector<double> trial{c1, c2, c3};
                        const double cost = triad_voicing_cost(trial, current, p, *chord, root, fifth);
                        if (best > cost + 0.000001) {
                            best = cost;
                            choice = trial;
                        }
                    }
                }
            }
            // A stack that was out of order has infinite cost, so any finite choice clears the
            // threshold. Otherwise the gain must be at least 20, and the movement terms inside the
            // cost already count against the change.
            if (choice != current && current_cost - best >= 20.0) {
                voices[top].notes[j].pitch = choice[0];
                voices[second].notes[j].pitch = choice[1];
                voices[lowest].notes[j].pitch = choice[2];
            }
        }
    }

    void smooth_pop_bass_guard() {
        // Needs at least three voices, since order[n - 3] is read; the caller returns earlier for
        // fewer.
        const std::size_t bass = order[n - 1], second = order[n - 2], third = order[n - 3];
        // At 52 or below, an interval of 1, 2, 10 or 11 against the melody counts as rough: 50
        // under 60 does, with a gap of 10, and 55 does not because it is too high.
        auto low_rough = [](double v, double p) { return v <= 52.0 && interval_remainder_in(std::fabs(v - p), {1.0, 2.0, 10.0, 11.0}); };
        for (const Note& mel : *c.melody) {
            const double s = mel.start, p = mel.pitch;
            if (voices[bass].notes.empty()) continue;
            // A reference into the note, so each stage below starts from the bass pitch the stage
            // before it left. It would dangle if a note were added to the voice.
            double& b = voices[bass].notes[*onsets[bass].at(s)].pitch;
            const auto& chord = chord_at(s);
            if (!chord || chord->empty()) continue;
            auto test = [&](double v) { return ok(bass, n - 1, v, s, p); };
            // First stage: a bass off the chord goes to the nearest chord tone that passes the
            // test. If none does it stays, and the later stages still run.
            if (!contains_value(*chord, pitch_class(b))) {
                std::vector<double> list;
                const double o = std::floor(b / 12.0);
                for (double g : *chord) {
                    for (double k = o - 1.0; k <= o + 2.0; k += 1.0) list.push_back(12.0 * k + g);
                }
                const double cur = b;
                list.erase(std::remove(list.begin(), list.end(), cur), list.end());
                stable_by_key(list, [&](double v) { return std::fabs(v - cur); });
                for (double v : list) {
                    if (test(v)) {
                        b = v;
                        break;
                    }
                }
            }
            if (voices[second].notes.empty()) continue;
            const double S = voices[second].notes[*onsets[second].at(s)].pitch;
            std::optional<double> R;
            if (!voices[third].notes.empty()) R = voices[third].notes[*onsets[third].at(s)].pitch;
            // Second stage: the bass repeats the melody's pitch class an octave or more down. It
            // is moved only if the two voices above already supply two different chord tones.
            if (p - b >= 12.0 && pitch_class(b) == pitch_class(p)) {
                std::vector<double> covered;
                if (R && contains_value(*chord, pitch_class(*R))) add_unique(covered, pitch_class(*R));
                if (contains_value(*chord, pitch_class(S))) add_unique(covered, pitch_class(S));
                if (covered.size() >= 2) {
                    const double cur = b;
                    std::vector<double> list;
                    const double o = std::floor(cur / 12.0);
                    for (double g : *chord) {
                        if (g == pitch_class(p)) continue;
                        for (double k = o - 1.0; k <= o + 2.0; k += 1.0) add_unique(list, 12.0 * k + g);
                    }
                    for (double off : {-5.0, 5.0, -4.0, 4.0, -3.0, 3.0, -7.0, 7.0, -12.0, 12.0}) add_unique(list, cur + off);
                    list.erase(std::remove(list.begin(), list.end(), cur), list.end());
                    // This local hides the member called order until the block ends. The test
                    // lambda was made outside the block and still goes through the member.
                    BelowHotspotOrder order{p, S, {}, pitch_class(p), cur};
                    if (R) order.doubled_pitches.push_back(*R);
                    order.doubled_pitches.push_back(S);
                    below_hotspot_candidate_order(list, order);
                    const double cost_b = below_hotspot_candidate_cost(order, cur);
                    for (double v : list) {
                        // The new bass must sit 12 to 33 under the melody and at least 4 under the
                        // second voice. For a melody at 72 that means 39 to 60.
                        if (p - v < 12.0 || p - v > 33.0 || S - v < 4.0 || low_rough(v, p)) continue;
                        // The saving must exceed 8, so a marginal gain leaves the bass where it
                        // is. The first listed pitch that qualifies wins, even if a later one
                        // would cost less.
                        if (test(v) && cost_b > below_hotspot_candidate_cost(order, v) + 8.0) {
                            b = v;
                            break;
                        }
                    }
                }
            }
            // Third stage: only a low melody or a low second voice brings it on, and then only
            // when the bass is within two semitones of the second voice or rough against the
            // melody.
            if (!(p <= 50.0 || S <= 52.0)) continue;
            if (!(S - b <= 2.0 || low_rough(b, p))) continue;
            const double cur = b;
            std::vector<double> list;
            const double o = std::floor(cur / 12.0);
            for (double g : *chord) {
                for (double k = o - 2.0; k <= o + 1.0; k += 1.0) add_unique(list, 12.0 * k + g);
            }
            for (double off : {-2.0, -3.0, -4.0, -5.0, -7.0, -9.0, -12.0, 2.0, 3.0, 4.0}) add_unique(list, cur + off);
            list.erase(std::remove(list.begin(), list.end(), cur), list.end());
            stable_by_key(list, [&](double v) {
                return std::fabs(v - cur) + (S - v < 4.0 ? 8.0 : 0.0) + (low_rough(v, p) ? 12.0 : 0.0) +
                       (pitch_class(v) == pitch_class(S) ? 4.0 : 0.0);
            });
            std::optional<double> pick;
            // The strict search wants a gap of 4 and no roughness; the one after it settles for 3
            // and tolerates roughness. With S at 50 and the bass at 48, 46 can pass the first,
            // while 47 has to wait for the second.
            for (double v : list) {
                if (test(v) && S - v >= 4.0 && !low_rough(v, p)) {
                    pick = v;
                    break;
                }
            }
            if (!pick) {
                for (double v : list) {
                    if (test(v) && S - v >= 3.0) {
                        pick = v;
                        break;
                    }
                }
            }
            if (pick) b = *pick;
        }
    }

    void repeated_bass_variation() {
        const std::size_t bass = order[n - 1], second = order[n - 2];
        auto& notes = voices[bass].notes;
        // The second pass looks for runs that are still five long after the first. If the first
        // changed nothing, another would see the same notes, so the loop stops early.
        for (int pass = 0; pass < 2; ++pass) {
            bool changed = false;
            std::size_t i = 0;
            while (i < notes.size()) {
                const double p = notes[i].pitch;
                std::size_t k = i + 1;
                while (k < notes.size() && notes[k].pitch == p) ++k;
                if (k - i >= 5) {
                    // Every third note of a run of five or more is varied: a run of seven from
                    // index 0 changes 2 and 5. The call stands before the "or" on purpose, because
                    // the other way round the first success would stop the later notes from being
                    // tried.
                    for (std::size_t j = i + 2; j <= k - 1; j += 3) changed = vary(bass, second, j, p) || changed;
                }
                i = k;
            }
            if (!changed) break;
        }
    }

    bool vary(std::size_t bass, std::size_t second, std::size_t j, double p) {
        auto& notes = voices[bass].notes;
        const double t = notes[j].start;
        const double pm = chords.melody().at(c.melody->size(), t)->pitch;
        const auto& chord = chord_at(t);
        std::vector<double> list;
        if (chord && !chord->empty()) {
            const double o = std::floor(p / 12.0);
            for (double g : *chord) {
                for (double k = o - 1.0; k <= o + 1.0; k += 1.0) add_unique(list, 12.0 * k + g);
            }
        }
        for (double off : {2.0, -2.0, 3.0, -3.0, 4.0, -4.0, 5.0, -5.0, 7.0, -7.0, 1.0, -1.0, 12.0, -12.0})
            add_unique(list, p + off);
        list.erase(std::remove(list.begin(), list.end(), p), list.end());
        // Inside a run the next note still has pitch p, which is no longer in the list, so the
        // penalty of 6 takes effect only at the run's last note. There it discourages landing on
        // the pitch that follows.
        const std::optional<double> next = j + 1 < notes.size() ? std::optional<double>(notes[j + 1].pitch) : std::nullopt;
        std::optional<double> s;
        if (!voices[second].notes.empty()) s = voices[second].notes[*onsets[second].at(t)].pitch;
        // Small moves win unless they leave the chord: a step of 2 off the chord scores 5 and a
        // chord tone 4 away scores 4. Coming within three semitones of the second voice, or above
        // it, costs 4 more.
        stable_by_key(list, [&](double v) {
            return std::fabs(v - p) + (in_list(chord, v) ? 0.0 : 3.0) + (next && v == *next ? 6.0 : 0.0) +
                   (s && *s - v < 3.0 ? 4.0 : 0.0);
        });
        for (double v : list) {
            if (!ok(bass, n - 1, v, t, pm)) continue;
            notes[j].pitch = v;
            return true;
        }
        return false;
    }
};

}  // namespace

std::optional<std::vector<double>> chord_pitch_classes_at_time(const AdapterContext& c, double t) {
    const OptionalPitchClassLists* table = c.pitch_classes_by_position;
    if (table && !table->empty() && c.melody && !c.melody->empty()) {
        // The melody position chooses the table entry; the slots are read only when that entry is
        // absent or empty. GuardChordIndex caches these same answers, so a change of rule here has
        // to be made there too.
        const Note* nearest = melody_note_for(*c.melody, c.melody->size(), t);
        const auto k = static_cast<std::size_t>(nearest - c.melody->data());
        if (k < table->size() && (*table)[k] && !(*table)[k]->empty()) return distinct_pitch_classes(*(*table)[k]);
    }
    if (!c.tones) return std::nullopt;
    const double tonic = c.tonic.value_or(0.0);
    std::optional<std::vector<double>> result;
    // Every slot the walk takes moves its floor; the last of them with a chord gives it.
    slot_index_at(*c.tones, t, ChordAtTime::LatestNotAfter, [](const SlotToneRecord& s) { return s.position; },
                  [&](const SlotToneRecord& slot) {
                      if (const auto triad = numeral_triad_pitch_classes(slot.label, tonic)) {
                          result = distinct_pitch_classes(*triad);
                      } else if (!slot.pitch_classes.empty()) {
                          result = distinct_pitch_classes(slot.pitch_classes);
                      }
                      return true;
                  });
    return result;
}

std::optional<std::size_t> onset_note_index(const std::vector<Note>& notes, double t) {
    if (notes.empty()) return std::nullopt;
    std::optional<std::size_t> widest;
    double widest_overlap = 0.000001;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // The window is the 0.05 after t, and the note filling most of it wins. At t 1.0, a note
        // ending at 1.02 covers 0.02 and the one starting there covers 0.03, so the newer note is
        // chosen over the dying one. Equal overlaps keep the earlier index.
        const double overlap = std::min(t + 0.05, notes[k].start + notes[k].duration) - std::max(t, notes[k].start);
        if (overlap > widest_overlap) {
            widest = k;
            widest_overlap = overlap;
        }
    }
    if (widest) return widest;
    std::optional<std::size_t> nearest;
    double nearest_distance = kInfinity;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const double d = std::fabs(notes[k].start - t);
        // The first note is taken whatever its distance, so a list with notes always gives an
        // index. Callers rely on this when they dereference the result after checking only that
        // the voice has notes.
        if (!nearest || d < nearest_distance) {
            nearest = k;
            nearest_distance = d;
        }
    }
    return nearest;
}

bool below_hotspot_candidate_ok(const AdapterContext& c, const std::vector<Voice>& voices, std::size_t n,
                                const HotspotGuardFlags& flags, const std::optional<std::vector<double>>& scale,
                                const std::vector<std::size_t>& order, std::size_t v, std::size_t p, double x, double t,
                                double m) {
    // The same test as inside the guard, but with full scans in place of indexes, which suits a
    // single query. Here the chord is returned by value, and the const references in candidate_ok
    // keep that temporary alive while it is read.
    return candidate_ok(
        c, voices, n, flags, scale, order, v, p, x, t, m, [&](double time) { return chord_pitch_classes_at_time(c, time); },
        [&](std::size_t u, double time) { return onset_note_index(voices[u].notes, time); });
}

// Keeps a pointer to the notes, so the vector must outlive the index. Pitches may change freely,
// but starts and durations must hold, since the partner index is built from them once.
OnsetNoteIndex::OnsetNoteIndex(const std::vector<Note>& notes) : notes_(&notes), partners_(notes) {}

std::optional<std::size_t> OnsetNoteIndex::at(double t) const {
    // The quick path needs ordered notes and finite times; anything else goes to the plain scan so
    // that the answer stays the same. If no note overlaps the window, the nearest start is used,
    // as in the scan.
    if (!partners_.ordered() || !std::isfinite(t) || !std::isfinite(t + 0.05)) return onset_note_index(*notes_, t);
    if (const auto k = partners_.widest(t, 0.05)) return k;
    return nearest_start_in_rising(partners_.starts(), t);
}

std::optional<std::size_t> OnsetNoteIndex::widest(double start, double duration) const {
    const double end = start + duration;
    // As in at(), unordered notes or non-finite times fall back to a scan with the same 0.000001
    // threshold. Unlike at(), there is no nearest-note fallback, so the result can be empty.
    if (partners_.ordered() && std::isfinite(start) && std::isfinite(end)) return partners_.widest(start, duration);
    std::optional<std::size_t> partner;
    double widest = 0.000001;
    for (std::size_t k = 0; k < notes_->size(); ++k) {
        const Note& l = (*notes_)[k];
        const double overlap = std::min(end, l.start + l.duration) - std::max(start, l.start);
        if (overlap > widest) {
            widest = overlap;
            partner = k;
        }
    }
    return partner;
}

double quartal_stack_cost(double m, bool on_beat, const std::optional<std::vector<double>>& chord, double a, double b,
                          double c) {
    if (!(a > b && b > c)) return kInfinity;
    const double d = m - a, u = a - b, l = b - c;
    double cost = 0.0;
    if (d < 3.0) cost += 600.0;
    // Ten per semitone beyond 14, capped at 220, so a very distant top voice cannot outweigh every
    // other fault in the stack.
    if (d > 14.0) cost += std::min(220.0, 10.0 * (d - 14.0));
    if (d <= 8.0 && interval_remainder_in(std::fabs(d), {1.0, 6.0, 11.0})) cost += 220.0;
    if (d <= 6.0 && interval_remainder_in(std::fabs(d), {1.0, 2.0, 10.0, 11.0})) cost += 120.0;
    const bool low = m <= 53.0;
    if (low) {
        // Under a low melody, narrow gaps are the main cost and grow as they close: an upper gap
        // of 4 adds 260 + 60 = 320, and a gap of 3 adds 260 + 120 + 70 = 450.
        if (u <= 4.0) cost += 260.0 + 60.0 * (5.0 - u);
        if (l <= 4.0) cost += 280.0 + 70.0 * (5.0 - l);
        if (u == 2.0) cost += 110.0;
        if (u == 3.0) cost += 70.0;
        if (l == 2.0) cost += 140.0;
        if (l == 3.0) cost += 90.0;
    }
    if (u == 6.0) cost += low ? 150.0 : 100.0;
    if (u == 1.0) cost += 260.0;
    if (l == 6.0) cost += low ? 300.0 : 180.0;
    if (l == 1.0) cost += 260.0;
    // These rewards can take the total below zero. With melody 53 over 48, 43, 38 and no chord,
    // both gaps are 5 and the cost is -22 - 30 = -52, so callers may compare costs but must not
    // read zero as the best.
    if (interval_remainder_in(u, {5.0, 7.0})) cost -= 22.0;
    if (interval_remainder_in(l, {5.0, 7.0})) cost -= 30.0;
    if (on_beat && low) {
        if (u <= 4.0) cost += 40.0;
        if (l <= 4.0) cost += 45.0;
        if (l == 6.0) cost += 45.0;
    }
    if (chord && !chord->empty()) {
        if (!contains_value(*chord, pitch_class(a))) cost += 8.0;
        if (!contains_value(*chord, pitch_class(b))) cost += 10.0;
        if (!contains_value(*chord, pitch_class(c))) cost += 12.0;
    }
    if (c < 38.0) cost += 18.0 * (38.0 - c);
    return cost;
}

double triad_voicing_cost(const std::vector<double>& x, const std::vector<double>& cur, double p,
                          const std::vector<double>& chord, double root, std::optional<double> fifth) {
    const double t = x[0], m = x[1], b = x[2];
    if (!(t > m && m > b)) return kInfinity;
    std::vector<double> classes;
    for (double v : x) add_unique(classes, pitch_class(v));
    double missing = 0.0;
    for (double g : chord) {
        // The chord entries are compared as they stand, so they must be pitch classes. For a
        // triad, doubling one tone and losing another costs 500 + 320 = 820, far more than most
        // moves needed to restore it.
        if (!contains_value(classes, g)) missing += 1.0;
    }
    double cost = 500.0 * missing + 320.0 * (3.0 - static_cast<double>(classes.size())) + 1.2 * std::fabs(t - cur[0]) +
                  1.4 * std::fabs(m - cur[1]) + 1.1 * std::fabs(b - cur[2]);
    if (p - t < 3.0) cost += 1200.0;
    if (p - t > 11.0) cost += 20.0 * (p - t - 11.0);
    if (p - m > 15.0) cost += 10.0 * (p - m - 15.0);
    if (p - b > 22.0) cost += 6.0 * (p - b - 22.0);
    // These low-gap charges stack with the ones for a melody at 52 or lower. With p 52, a top at
    // 47 and a middle at 44, the gap of 3 costs 520 here and 120 x 2 = 240 below.
    if (std::max(t, m) <= 60.0 && t - m <= 3.0) cost += 520.0;
    if (std::max(m, b) <= 58.0 && m - b <= 3.0) cost += 520.0;
    if (p <= 52.0) {
        if (t - m < 5.0) cost += 120.0 * (5.0 - (t - m));
        if (m - b < 5.0) cost += 100.0 * (5.0 - (m - b));
    }
    struct Clash {
        double one, six, two;
    };
    // Rows follow the top, middle and bottom voices. Distances to the melody are exact semitones,
    // not remainders, so 13 is not charged as 1; a distance of 6 weighs much less for the bottom
    // voice than for the other two.
    const Clash clashes[3] = {{1100, 860, 240}, {760, 860, 180}, {760, 260, 180}};
    for (int k = 0; k < 3; ++k) {
        const double d = std::fabs(p - x[static_cast<std::size_t>(k)]);
        if (d == 1.0) cost += clashes[k].one;
        if (d == 6.0) cost += clashes[k].six;
        if (d == 2.0) cost += clashes[k].two;
    }
    for (const auto& [u, w] : {std::pair{t, m}, std::pair{m, b}, std::pair{t, b}}) {
        const double e = std::fabs(u - w);
        if (e == 0.0) cost += 900.0;
        if (e == 1.0) cost += 340.0;
        if (e == 6.0) cost += 260.0;
        if (e == 2.0) cost += 170.0;
    }
    // The bottom note is rewarded for being the root, less so for the fifth. Under a melody at 55
    // or lower the rewards are larger and any other bottom note is charged 40; above that it is
    // merely unrewarded.
    if (pitch_class(b) == root) cost += p <= 55.0 ? -54.0 : -28.0;
    else if (fifth && pitch_class(b) == *fifth) cost += p <= 55.0 ? -30.0 : -16.0;
    else if (p <= 55.0) cost += 40.0;
    return cost;
}

// Does nothing unless the voices lie below a melody that has notes. Notes are changed in place,
// and a count larger than the number of voices is cut down to it.
void output_adapter_below_hotspot_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.side_kind != Side::Below || !c.melody || c.melody->empty()) return;
    const std::size_t n = std::min(count, voices.size());
    const StyleId style = c.style;
    HotspotGuardFlags flags;
    if (n >= 3) {
        flags.smooth_pop_stack = style == StyleId::SmoothPopChords;
        flags.low_register_stack = style == StyleId::QuartalVoicings || style == StyleId::BasicTriads;
        flags.close_stack = flags.low_register_stack || style == StyleId::CloseHarmony;
    }
    // Two voices are handled only for basic triads, and then with all flags off: they get the
    // sorting, reach and spacing repairs but no chord completion or low-register rules.
    if (!((style == StyleId::BasicTriads && n == 2) || flags.smooth_pop_stack || flags.close_stack)) return;
    const GuardChordIndex chords(c);
    Guard g{voices, n, c, flags, std::nullopt, {}, chords, {}};
    g.onsets.reserve(n);
    // Built before any pitch moves, one per voice and in voice order, because Guard looks them up
    // by voice number.
    for (std::size_t v = 0; v < n; ++v) g.onsets.emplace_back(voices[v].notes);
    // An absent or empty scale leaves the guard's scale unset, which switches the scale test off
    // instead of refusing every pitch.
    if (c.scale && !c.scale->empty()) {
        std::vector<double> set;
        for (double s : *c.scale) add_unique(set, s);
        g.scale = set;
    }
    g.order = voice_range(0, n);
    const double reach = style == StyleId::CloseHarmony ? 11.0 : 12.0;
    const double spacing = style == StyleId::BasicTriads ? 5.0 : 4.0;
    for (const Note& m : *c.melody) g.onset_repair(m.start, m.pitch, reach, spacing);
    // Crossings are first undone by time, then by note index. The styles below assume the order
    // holds when they read the top, second and bottom voices.
    g.uncross();
    g.order_high_to_low(g.order);
    std::size_t common = std::numeric_limits<std::size_t>::max();
    for (std::size_t v = 0; v < n; ++v) common = std::min(common, voices[v].notes.size());
    // The rest reads at least three places in the order, so a two-voice call has to end here.
    if (n < 3) return;
    // With four or more voices the ones between the second and the last are not listed, so the
    // sorts that use this leave them alone.
    const std::vector<std::size_t> outer{g.order[0], g.order[1], g.order[n - 1]};
    if (style == StyleId::BasicTriads) {
        g.low_triad_repair(common);
        g.order_high_to_low(outer);
    } else if (style == StyleId::QuartalVoicings) {
        g.order_high_to_low(outer);
    } else if (style == StyleId::SmoothPopChords) {
        // The bass guard comes first because it can move many bass notes; the runs of repeated
        // pitches are then counted on the bass line it leaves.
        g.smooth_pop_bass_guard();
        g.repeated_bass_variation();
    }
}

}  // namespace cantor::engine
