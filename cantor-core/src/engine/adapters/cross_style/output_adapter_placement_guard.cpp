/*
 * Puts each added note inside its register and on its own side of the melody, then puts the voices
 * of each side in order. The first pass takes one voice at a time through its notes: it folds by
 * octaves towards the floor and ceiling, crosses to the right side of the melody, and falls back
 * to a nearby scale pitch when octaves do not suffice. The second pass goes slot by slot, sorts
 * the pitches within the upper and lower groups and pushes apart those that still touch. Floors
 * depend on voice, style and melody pitch and are shared by both passes; the style's raised
 * ceilings apply in the first pass alone.
 */
#include "engine/adapters/cross_style/output_adapter_placement_guard.hpp"

#include <cmath>
#include <string>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/adapters/cross_style/output_adapter_early_normalization.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// With no pivot the index is -1, which matches no voice, so no voice is treated as the bass.
double bass_index(const AdapterContext& c) { return c.pivot.value_or(-1.0); }
double bass_floor(const AdapterContext& c) {
    return c.lower ? *c.lower : (c.bounds ? c.bounds->bass_floor : 28.0);
}
double general_floor(const AdapterContext& c) { return c.params_as<PlacementGuardParams>().general_floor; }
double above_or_one(const AdapterContext& c) { return c.above_voice_count.value_or(1.0); }

// The chord set of a note: the list at its index when present, else none (every pitch fits).
std::optional<std::vector<double>> chord_set_at(const AdapterContext& c, std::size_t index) {
    const OptionalPitchClassLists* table = c.pitch_classes_by_position;
    if (!table || index >= table->size() || !(*table)[index]) return std::nullopt;
    return distinct_pitch_classes(*(*table)[index]);
}

// A missing set and an empty one both mean no restriction.
bool fits_chord(const std::optional<std::vector<double>>& chord, double pitch) {
    return !chord || chord->empty() || contains_value(*chord, pitch_class(pitch));
}

// The ceiling a style gives a voice at melody pitch m, starting from the voice's role ceiling.
double effective_ceiling(const AdapterContext& c, std::size_t count, double v, bool below, double m, double tv) {
    // Styles not named here, and lower voices of the first two, keep tv unchanged. The raises
    // depend on the melody pitch m, so the ceiling can differ from note to note within one voice.
    const StyleId style = c.style;
    const double n = static_cast<double>(count);
    const double a = above_or_one(c);
    const double r0 = c.top_pitch.value_or(96.0);
    if (style == StyleId::BasicTriads) {
        if (below) return tv;
        RegisterContext q;
        q.side = c.side_kind;
        q.voice_count = n;
        q.voice_index = v;
        q.upper_voice_count = a;
        q.melody_pitch = m;
        q.default_ceiling = tv;
        return upper_voice_ceiling_for_high_melody(q);
    }
    if (style == StyleId::SmoothPopChords) {
        if (below) return tv;
        return high_melody_ceiling_raise(a, c.side_kind, n, v, m, tv, r0, false);
    }
    if (style == StyleId::QuartalVoicings) {
        if (!below) {
            // A lone voice over a melody at or above r0 gets an octave of room above r0: r0 = 96
            // gives at least 108.
            return c.side_kind == Side::Above && count == 1 && v == 0.0 && m >= r0 && a >= 1.0 ? std::max(tv, r0 + 12.0)
                                                                                          : tv;
        }
        std::optional<double> index;
        double below_count = n;
        if (c.side_kind == Side::Both) {
            // The index counts from the first lower voice: with one voice above, voice 2 becomes
            // lower voice 1.
            index = v - a;
            below_count = std::max(n - a, 0.0);
        } else if (c.side_kind == Side::Below) {
            index = v;
        } else if (c.side_kind == Side::Above) {
            below_count = 0.0;
        }
        return below_ceiling_raise_for_high_melody(index, c.side_kind, below_count, m, tv, r0);
    }
    if (style == StyleId::SimpleHarmony3rds) return side_ceiling_for_melody_register(c.side_kind, n, m, tv, below);
    return tv;
}

// The interval cost of a single basic-triads voice d semitones over the melody; none for other d.
std::optional<double> scored_interval_cost(double d) {
    // Costs rise by 3 from one accepted interval to the next, so the closest third wins unless the
    // distances to the neighbouring notes outweigh it.
    if (d == 3.0) return 0.0;
    if (d == 4.0) return 3.0;
    if (d == 5.0) return 6.0;
    if (d == 7.0) return 9.0;
    if (d == 8.0) return 12.0;
    if (d == 9.0) return 15.0;
    return std::nullopt;
}

// The distance is signed, so just pitches over the melody pass. These are the same distances that
// scored_interval_cost prices.
bool consonant_step_over(double d) { return d == 3.0 || d == 4.0 || d == 5.0 || d == 7.0 || d == 8.0 || d == 9.0; }

// Semitones and major sevenths clash in any octave (1, 11, 13, 23), but a tritone just when close:
// 6 clashes and 18 does not.
bool pair_clash(double a, double b) {
    const double d = std::fabs(a - b);
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 11.0 || (d <= 8.0 && r == 6.0);
}

struct NoteNeighbours {
    std::optional<double> previous;
    std::optional<double> next;
};

// Notes are handled from left to right, so the previous pitch is already a placed one while the
// next is still as it came in.
NoteNeighbours neighbours_of(const std::vector<Note>& notes, std::size_t i) {
    NoteNeighbours out;
    if (i > 0) out.previous = notes[i - 1].pitch;
    if (i + 1 < notes.size()) out.next = notes[i + 1].pitch;
    return out;
}

// The single basic-triads voice above the melody: the cheapest consonant pitch over the melody
// within an octave of both neighbours; chord tones compete alone when any fits.
std::optional<double> scored_above_choice(double m, double p, double e, const NoteNeighbours& nb,
                                          const std::optional<std::vector<double>>& scale,
                                          const std::optional<std::vector<double>>& chord) {
    struct Candidate {
        double pitch;
        double cost;
        bool in_chord;
    };
    std::vector<Candidate> candidates;
    for (double d = 1.0; d <= 9.0; d += 1.0) {
        const double x = m + d;
        // Pitches rise with d, so once one passes the ceiling the rest would too.
        if (!(x <= e)) break;
        const auto interval = scored_interval_cost(d);
        if (!interval) continue;
        if (!fits_class_set(scale, x)) continue;
        if (nb.previous && std::fabs(x - *nb.previous) >= 12.0) continue;
        if (nb.next && std::fabs(*nb.next - x) >= 12.0) continue;
        // Motion to either neighbour weighs double, the move away from p once. With m = 60, p =
        // 59, previous 62 and next 64, pitch 63 costs 2 + 4 + 2 + 0 = 8 and 64 costs 0 + 5 + 4 + 3
        // = 12.
        const double cost = (nb.next ? 2.0 * std::fabs(*nb.next - x) : 0.0) + std::fabs(x - p) +
                            (nb.previous ? 2.0 * std::fabs(x - *nb.previous) : 0.0) + *interval;
        candidates.push_back({x, cost, fits_chord(chord, x)});
    }
    bool any_in_chord = false;
    for (const Candidate& c : candidates) any_in_chord = any_in_chord || c.in_chord;
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        // A dearer chord tone beats a cheaper pitch outside the chord: with classes 0, 4 and 7 in
        // that example, 64 is chosen over 63.
        if (any_in_chord && !c.in_chord) continue;
        // The small margin absorbs rounding, so equal costs keep the earlier, lower pitch.
        if (!best || c.cost + 0.000001 < best->cost) best = &c;
    }
    if (!best) return std::nullopt;
    return best->pitch;
}

// A note under the single basic-triads voice's melody note that no chord tone over the melody
// within an octave of its neighbours could replace.
bool keeps_place_under_melody(double p, double m, double e, const NoteNeighbours& nb,
                              const std::optional<std::vector<double>>& scale,
                              const std::optional<std::vector<double>>& chord) {
    if (!(p < m) || !(m - p >= 3.0 && m - p <= 9.0)) return false;
    if (!fits_class_set(scale, p) || !fits_chord(chord, p)) return false;
    // A note with no neighbours has no leap to avoid, so nothing speaks for leaving it under the
    // melody.
    if (!nb.previous && !nb.next) return false;
    // The limit of m + 128 ends the search when the ceiling is unbounded.
    for (double x = m + 1.0; x <= e && x <= m + 128.0; x += 1.0) {
        if (!fits_class_set(scale, x) || !fits_chord(chord, x)) continue;
        if (nb.previous && !(std::fabs(x - *nb.previous) < 12.0)) continue;
        if (nb.next && !(std::fabs(x - *nb.next) < 12.0)) continue;
        // One reachable chord tone over the melody is enough to refuse the exception.
        return false;
    }
    return true;
}

std::optional<double> side_pitch(const std::optional<std::vector<double>>& scale, double m, double p,
                                 Side first_side, double floor, double first_ceiling,
                                 Side second_side, double second_ceiling) {
    // The voice's own side is tried first. Only when nothing is found there may it land on the
    // other side, under that side's ceiling.
    auto found = nearest_allowed_pitch(scale, m, p, first_side, floor, first_ceiling);
    if (!found) found = nearest_allowed_pitch(scale, m, p, second_side, floor, second_ceiling);
    return found;
}

// Expects a melody with at least one note and bounds that are present; the calling pass checks
// both.
void guard_note(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c, std::size_t v,
                std::size_t i, const std::optional<std::vector<double>>& scale) {
    const AdapterBounds& bounds = *c.bounds;
    const double vd = static_cast<double>(v);
    const bool below = voice_is_below(bounds, vd);
    const double tv = below ? bounds.below_ceiling : bounds.above_ceiling;
    const double to = below ? bounds.above_ceiling : bounds.below_ceiling;
    std::vector<Note>& notes = voices[v].notes;
    Note& note = notes[i];
    double p = note.pitch;
    // Octave steps can never bring an infinite or NaN pitch into range, so such a note is left as
    // it is.
    if (!std::isfinite(p)) return;
    const std::vector<Note>& melody = *c.melody;
    const Note* mel = melody_note_for(melody, i, note.start);
    const double m = mel->pitch;
    const double floor = placement_voice_floor(c, count, vd, below, m);
    const double e = effective_ceiling(c, count, vd, below, m, tv);
    const auto chord = chord_set_at(c, i);
    const NoteNeighbours nb = neighbours_of(notes, i);
    const bool single_triad_above = c.style == StyleId::BasicTriads && count == 1 && c.side_kind == Side::Above && !below;
    const bool triad_pair_both = style_family(c.style) == StyleId::BasicTriads && c.side_kind == Side::Both && count == 2;

    // Both exceptions are judged on the pitch as it came in, before any octave move changes p.
    bool tolerated = false;
    bool keep = false;
    if (single_triad_above) {
        const double r0 = c.top_pitch.value_or(96.0);
        // A lone triad voice may stay above its ceiling, up to r0 + 14 (110 for r0 = 96), if it is
        // consonant with the melody and fits scale and chord.
        tolerated = p > e && p <= r0 + 14.0 && consonant_step_over(p - m) && fits_class_set(scale, p) &&
                    fits_chord(chord, p);
        keep = keeps_place_under_melody(p, m, e, nb, scale, chord);
    }

    // A note under the floor rises only while the ceiling allows the whole octave. With floor 40
    // and ceiling 48, pitch 38 stays, because 50 would be too high.
    for (int k = 0; k < kMaxOctaveMoves && p < floor; ++k) {
        if (p + 12.0 > e) break;
        p += 12.0;
    }
    if (!tolerated) {
        for (int k = 0; k < kMaxOctaveMoves && p > e; ++k) {
            if (p - 12.0 < floor) break;
            p -= 12.0;
        }
    }
    note.pitch = p;

    if (below) {
        // Touching the melody counts as crossing it, so a lower voice on the melody's own pitch
        // also goes down an octave if the floor permits.
        for (int k = 0; k < kMaxOctaveMoves && p >= m && p - 12.0 >= floor; ++k) p -= 12.0;
        note.pitch = p;
        if (p >= m) {
            if (auto q = side_pitch(scale, m, p, Side::Below, floor, e, Side::Above, to)) note.pitch = *q;
        }
        // Lower voices end here; scoring, the lift over the melody and the clash check apply to
        // voices above.
        return;
    }

    std::optional<double> scored;
    // Scoring is needed only if the folded pitch is still at or under the melody.
    if (single_triad_above && p <= m) scored = scored_above_choice(m, p, e, nb, scale, chord);
    if (triad_pair_both && m > p) {
        // The melody is within two semitones of the ceiling, which leaves too little room for a
        // third over it, so the voice remains underneath: with tv = 84 this begins at melody 82.
        if (m >= tv - 2.0) return;
    } else {
        if (keep) return;
        if (scored) {
            note.pitch = *scored;
            return;
        }
    }

    // Octaves keep the pitch class: under melody 64, pitch 57 rises to 69. A pitch equal to the
    // melody is lifted as well.
    for (int k = 0; k < kMaxOctaveMoves && m >= p && p + 12.0 <= e; ++k) p += 12.0;
    note.pitch = p;
    if (m >= p) {
        if (auto q = side_pitch(scale, m, p, Side::Above, floor, e, Side::Below, to)) note.pitch = *q;
    }
    if (!triad_pair_both) return;
    // Voice 0 is finished before voice 1 begins, so voice 0 is compared with the other's incoming
    // pitches and voice 1 with final ones.
    const std::vector<Note>& other = voices[v == 0 ? 1 : 0].notes;
    if (other.empty()) return;
    const double x = i < other.size() ? other[i].pitch : melody_note_for(other, other.size(), note.start)->pitch;
    p = note.pitch;
    if (!pair_clash(p, x)) return;
    // Small steps come first, with upward ones favoured. For p = 64 against x = 53 over melody 60
    // the distance of 11 clashes; 65 is an octave from x and a fourth over the melody, so it is
    // taken if scale and ceiling allow.
    static const double kSteps[] = {1, 2, -1, 3, -2, 4, -3, 5, -4, 7, -5};
    for (double k : kSteps) {
        const double y = p + k;
        if (y > e || y <= m || y < floor || !fits_class_set(scale, y)) continue;
        const double r = std::fmod(std::fabs(y - m), 12.0);
        // The cure for one clash may not create a semitone or major seventh with the melody. If no
        // step passes, the clashing pitch stays.
        if (r == 1.0 || r == 11.0) continue;
        if (pair_clash(y, x)) continue;
        note.pitch = y;
        return;
    }
}

// The shortest voice sets the count, so a slot below it can be read in every voice.
std::size_t slot_count_of(const std::vector<Voice>& voices) {
    if (voices.empty()) return 0;
    std::size_t n = voices[0].notes.size();
    for (const Voice& v : voices) n = std::min(n, v.notes.size());
    return n;
}

// The number of voices in the upper group for the slot ordering.
std::size_t upper_split(const AdapterContext& c, std::size_t count) {
    double x;
    if (c.above_voice_count) x = *c.above_voice_count;
    else if (c.side_kind == Side::Both) x = 1.0;
    else if (c.side_kind == Side::Above) x = static_cast<double>(count);
    else x = 0.0;
    // NaN has to be caught before the clamp, because min and max do not reliably remove it.
    if (std::isnan(x)) return 0;
    return saturating_index(std::max(0.0, std::min(static_cast<double>(count), x)));
}

}  // namespace

// Cases are tried from top to bottom and the first match wins. A lone voice below the melody is
// therefore settled before the triad family is looked at, and what matches nothing gets the plain
// bass or general floor.
double placement_voice_floor(const AdapterContext& c, std::size_t count, double v, bool below, double m) {
    const double bi = bass_index(c), fb = bass_floor(c), fg = general_floor(c);
    const StyleId style = c.style;
    const double a = above_or_one(c);
    if (style == StyleId::Counterpoint && below) {
        // With two or more voices, those that are not the bass get the higher set of floors; the
        // bass, or a lone voice, gets the lower one.
        if (count >= 2 && v != bi) return floor_ladder(m, {42, 45, 48, 52}, {33, 35, 36, 38}, fg);
        return floor_ladder(m, {42, 45, 48, 52}, {29, 31, 33, 35}, fb);
    }
    if (c.side_kind == Side::Below && below && count == 1) return floor_ladder(m, {44, 52, 60}, {30, 32, 34}, fb);
    if (style_family(style) == StyleId::BasicTriads) {
        if (!below) return fg;
        if (c.side_kind == Side::Both) {
            if (count == 2 && v == bi) return floor_ladder(m, {45, 48, 52, 55}, {31, 33, 34, 35}, fb);
            if (count >= 3 && v >= a && v == bi) return floor_ladder(m, {45, 48, 52, 55}, {31, 33, 34, 35}, fb);
            // Index a is the first voice under the melody when a voices lie above it.
            if (count >= 3 && v == a && v != bi) return floor_ladder(m, {45, 48, 52, 55}, {33, 34, 35, 36}, fg);
            if (count >= 3 && v > a && v != bi) return fg;
        } else if (c.side_kind == Side::Below) {
            // With three voices below, the fallback is 40 for each of them, in place of the bass
            // and general floors.
            if (count == 3 && v == bi) return floor_ladder(m, {45, 48, 52, 55}, {29, 31, 33, 35}, 40.0);
            if (count == 3 && v == 1.0) return floor_ladder(m, {45, 48, 52, 55}, {33, 34, 35, 36}, 40.0);
            if (count == 3) return floor_ladder(m, {45, 48, 52, 55}, {36, 37, 38, 39}, 40.0);
            if (count == 2 && v == bi) return floor_ladder(m, {42, 46, 50, 55}, {29, 31, 33, 35}, fb);
            if (count == 2) return floor_ladder(m, {42, 46, 50, 55}, {33, 35, 36, 38}, fg);
        }
    }
    return v == bi ? fb : fg;
}

double snap_to_allowed_pitch(double x, bool descending, double floor, double ceiling,
                             const std::optional<std::vector<double>>& scale,
                             const std::optional<std::vector<double>>& chord, bool chord_required) {
    // A pitch already under the floor is returned as it is, as is one that neither scale nor chord
    // restricts.
    if (x < floor || (!scale && !chord_required)) return x;
    // The walk goes only in the direction the caller is pushing, so snapping can never undo the
    // separation just gained.
    const double step = descending ? -1.0 : 1.0;
    // Twelve steps visit every class a whole-number walk can reach.
    auto walk = [&](auto fits) -> std::optional<double> {
        double y = x;
        for (int k = 0; k < 12 && floor <= y && y <= ceiling; ++k, y += step) {
            if (fits(y)) return y;
        }
        return std::nullopt;
    };
    auto in_chord = [&](double y) { return chord && contains_value(*chord, pitch_class(y)); };
    std::optional<double> found;
    if (scale) {
        found = walk([&](double y) { return fits_class_set(scale, y) && (!chord_required || in_chord(y)); });
        // If no pitch fits both, the chord is given up before the scale. Going up from 61 in C
        // major with chord classes 0, 4 and 7 gives 64, but 62 once the chord is dropped.
        if (!found && chord_required) found = walk([&](double y) { return fits_class_set(scale, y); });
    } else {
        found = walk(in_chord);
    }
    // With nothing found in range, the pitch is used even though it lies outside the sets.
    return found.value_or(x);
}

// The slot must exist in each voice of the group, because the pitches are later read without a
// check. The caller ensures this by stopping at the shortest voice.
void order_slot_group(std::vector<Voice>& voices, std::size_t count, const std::vector<std::size_t>& group,
                      bool descending, std::size_t slot, const AdapterContext& c) {
    if (group.size() < 2) return;
    std::vector<std::pair<std::size_t, double>> pairs;
    for (std::size_t g : group) {
        if (slot < voices[g].notes.size()) pairs.emplace_back(g, voices[g].notes[slot].pitch);
    }
    if (pairs.size() < 2) return;
    // A pitch that is not a number cannot be ordered; the group keeps its notes at this slot.
    for (const auto& e : pairs) {
        if (std::isnan(e.second)) return;
    }
    // Negating the key puts the highest pitch first for groups below the melody, so in both
    // directions the first voice lies nearest to it.
    stable_sort_by_key(pairs, [&](const auto& e) { return descending ? -e.second : e.second; },
                       "slot pitches are numbers");
    // Pitches alone change hands; start and duration stay with their voice. A lower group holding
    // 48, 55, 52 becomes 55, 52, 48.
    for (std::size_t k = 0; k < group.size() && k < pairs.size(); ++k) voices[group[k]].notes[slot].pitch = pairs[k].second;

    const std::vector<Note>& melody = *c.melody;
    const double start = voices[group[0]].notes[slot].start;
    const double melody_pitch = melody_note_for(melody, slot, start)->pitch;
    const auto scale = distinct_class_set(c.scale);
    const auto chord = chord_set_at(c, slot);
    const bool chord_required = style_family(c.style) == StyleId::BasicTriads && chord && !chord->empty();
    std::optional<double> gap;
    // Triad voices below the melody are spread out: two lie at least 5 semitones apart where the
    // floor allows, three or more at least 2.
    if (descending && style_family(c.style) == StyleId::BasicTriads && c.side_kind == Side::Below) {
        if (group.size() == 2) gap = 5.0;
        else if (group.size() >= 3) gap = 2.0;
    }
    const double ceiling = descending ? c.bounds->below_ceiling : c.bounds->above_ceiling;
    // The first voice is the fixed reference; each later one is compared with its already
    // corrected predecessor.
    for (std::size_t k = 1; k < group.size(); ++k) {
        const double prev = voices[group[k - 1]].notes[slot].pitch;
        // A reference into the note itself, so each step below takes effect at once.
        double& cur = voices[group[k]].notes[slot].pitch;
        const double floor = placement_voice_floor(c, count, static_cast<double>(group[k]), descending, melody_pitch);
        auto snap = [&](double x) { return snap_to_allowed_pitch(x, descending, floor, ceiling, scale, chord, chord_required); };
        // Each loop stops when a step no longer changes the pitch (an unbounded value).
        if (descending) {
            while (cur >= prev && cur - 1.0 >= floor && cur - 1.0 != cur) cur = snap(cur - 1.0);
            // Sorting may have left a lower voice at or over the melody. Pitch 62 against melody
            // 60 goes to min(61, 59) = 59 and is then snapped downwards.
            if (cur >= melody_pitch && cur - 1.0 >= floor) cur = snap(std::min(cur - 1.0, melody_pitch - 1.0));
            // With prev = 52, cur = 50 and a gap of 5, the voice steps down to 47, or further if
            // snapping skips pitches, and stops at the floor even if the gap is not reached.
            if (gap) {
                while (prev - cur < *gap && cur - 1.0 >= floor && cur - 1.0 != cur) cur = snap(cur - 1.0);
            }
        } else {
            while (cur <= prev && cur + 1.0 <= ceiling && cur + 1.0 != cur) cur = snap(cur + 1.0);
            // The mirror case for upper voices: at or under the melody they go to at least one
            // semitone over it, provided the ceiling leaves room for a step.
            if (cur <= melody_pitch && cur + 1.0 <= ceiling) cur = snap(std::max(cur + 1.0, melody_pitch + 1.0));
        }
    }
}

void output_adapter_placement_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (!c.melody || c.melody->empty() || c.side_kind == Side::None || !c.bounds) return;
    const std::size_t n = std::min(count, voices.size());
    const auto scale = distinct_class_set(c.scale);
    // Placement must be complete for all voices before ordering, since the sort hands pitches from
    // one voice to another.
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) guard_note(voices, n, c, v, i, scale);
    }
    if (n < 2) return;
    const std::size_t split = upper_split(c, n);
    std::vector<std::pair<std::vector<std::size_t>, bool>> groups;
    // Voices before the split rise away from the melody, the others descend from it. Four voices
    // with two above give 0, 1 ascending and 2, 3 descending; groups with fewer than two voices
    // are passed over later.
    if (c.side_kind == Side::Below) {
        groups.emplace_back(voice_range(0, n), true);
    } else if (c.side_kind == Side::Above && split >= n) {
        groups.emplace_back(voice_range(0, n), false);
    } else {
        groups.emplace_back(voice_range(0, split), false);
        groups.emplace_back(voice_range(split, n), true);
    }
    const std::size_t slots = slot_count_of(voices);
    for (std::size_t j = 0; j < slots; ++j) {
        for (const auto& [group, descending] : groups) order_slot_group(voices, n, group, descending, j, c);
    }
}

}  // namespace cantor::engine
