/*
 * Revoices a three-voice accompaniment below a melody: for a slot it gathers candidate pitches per
 * voice, prices the descending stacks they form and writes back the winner. The entry function
 * builds one frame of parameters, chord sources and melody, then runs a fixed series of passes
 * over the same `voices`, so each pass starts from the pitches the one before left. Some passes
 * treat slots alone; others collect records and let a sequence optimiser choose a stack per
 * record, NaN standing for the record's own stack. The second pass is a separate entry with its
 * own costs. Both entries share per-thread memos keyed by the full search input.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/shared/state_image.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/adapters/smooth_pop/same_pitch_class_multiset.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

// A candidate has to win by more than this millionth, so rounding noise cannot swap two stacks of
// equal cost and the one found first stays.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes a distance already reduced modulo 12 and picks out the semitone, tritone and major
// seventh; 13 semitones reduce to 1 and count. The comparison is exact, so a fractional remainder
// such as 1.5 matches nothing.
bool harsh_remainder(double r) { return r == 1.0 || r == 6.0 || r == 11.0; }
// Both sides of the octave count: remainders 1 and 2 lie just above a unison or octave, 10 and 11
// just below one.
bool near_second_remainder(double r) { return r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0; }
// Taking the absolute value first makes the order of the two pitches irrelevant: 60 - 67 and 67 -
// 60 both give 7.
double remainder_of(double d) { return fmod12(std::fabs(d)); }

// The pitch is reduced here but the list is not, so `classes` must already hold pitch classes
// rather than full pitches.
bool holds_class(const std::vector<double>& classes, double pitch) { return contains_value(classes, pitch_class(pitch)); }

// Distinct pitch classes of the stack's voices that are chord tones, in voice order.
std::vector<double> chord_tones_sounding(const Stack& s, const std::vector<double>& chord) {
    std::vector<double> out;
    for (double p : s) {
        const double c = pitch_class(p);
        // The second test drops doublings: a stack on C, E, C over the chord C-E-G yields two
        // entries, not three.
        if (contains_value(chord, c) && !contains_value(out, c)) out.push_back(c);
    }
    return out;
}

// chord_tones_sounding(s, chord).size(), without the list.
std::size_t count_chord_tones_sounding(const Stack& s, const std::vector<double>& chord) {
    // Three places are enough because a stack has three voices and each adds at most one class.
    std::array<double, 3> seen{};
    std::size_t n = 0;
    for (double p : s) {
        const double c = pitch_class(p);
        // The search covers just the first n places. The rest of `seen` is still zero and would
        // otherwise be taken for pitch class 0 that has already sounded.
        if (contains_value(chord, c) && std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n), c) ==
                                            seen.begin() + static_cast<std::ptrdiff_t>(n))
            seen[n++] = c;
    }
    return n;
}

// Counts entries of the chord list that no voice sounds. With a list of four different classes the
// result is at least 1, since three voices cannot cover them, so a test for zero fails for such a
// chord whatever the stack.
std::size_t missing_chord_tones(const Stack& s, const std::vector<double>& chord) {
    std::size_t n = 0;
    for (double c : chord) {
        if (c != pitch_class(s[0]) && c != pitch_class(s[1]) && c != pitch_class(s[2])) ++n;
    }
    return n;
}


// Two slots hold the same chord: equal roots, equal lengths, every class of a in b.
bool same_chord(std::optional<double> root_a, const std::vector<double>& a, std::optional<double> root_b,
                const std::vector<double>& b) {
    // Two absent roots count as equal, while one absent root makes the chords differ.
    if (root_a.has_value() != root_b.has_value()) return false;
    if (root_a && *root_a != *root_b) return false;
    // With equal lengths and no repeated class in either list, checking that a lies within b is
    // enough; the order of the classes does not matter.
    if (a.size() != b.size()) return false;
    for (double c : a) {
        if (!contains_value(b, c)) return false;
    }
    return true;
}

void push_stack_unique(std::vector<Stack>& list, const Stack& s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

double slot_melody_pitch(const FinalizationFrame& frame, std::size_t i, double start) {
    // The result is dereferenced untested. finalization_frame and the second pass both turn away a
    // missing or empty melody before they reach a lookup like this one.
    return melody_note_for(*frame.melody, i, start)->pitch;
}

// The slot's start, melody pitch and chord; the chord is absent when no source gives one.
struct SlotView {
    double start = 0.0;
    double melody = 0.0;
    std::optional<RootedSlotChord> chord;
};

SlotView view_slot(const std::vector<Voice>& voices, const FinalizationFrame& frame, std::size_t i) {
    SlotView v;
    // The top voice's note gives the slot its time. The other voices' starts are not read, so
    // melody and chord are looked up for the whole stack at this one moment.
    v.start = voices[0].notes[i].start;
    v.melody = slot_melody_pitch(frame, i, v.start);
    v.chord = slot_chord_with_root(i, v.start, frame.chord);
    return v;
}

SlotScoring scoring_for(const FinalizationFrame& frame, const Stack& reference, double m,
                        const std::vector<double>& chord, std::optional<double> root, double start) {
    // The scoring keeps the addresses of the frame's parameters and of the chord, so both must
    // outlive it; a temporary chord must not be passed in.
    return SlotScoring{&frame.params, reference, m, &chord, root, start};
}

double score_of(const SlotScoring& s, const Stack& candidate) {
    return smooth_pop_stack_candidate_score(*s.params, candidate, s.reference, s.melody, *s.chord, s.root, s.start);
}

// Returns the semitones from the root to the third and to the fifth. A null or unrecognised
// quality falls through to the major triad.
std::pair<double, double> quality_intervals(const std::string* quality) {
    if (quality) {
        if (*quality == "diminished") return {3.0, 6.0};
        if (*quality == "augmented") return {4.0, 8.0};
        if (*quality == "minor") return {3.0, 7.0};
    }
    return {4.0, 7.0};
}

// Only the upper two classes are reduced here, so the root must already be a pitch class. Root 9
// with minor intervals {3, 7} gives 9, 12 reduced to 0, and 16 reduced to 4.
RootedSlotChord triad_on(double root, std::pair<double, double> intervals) {
    return RootedSlotChord{root, {root, pitch_class(root + intervals.first), pitch_class(root + intervals.second)}};
}

// The positions of the strictly descending stacks of three lists, in list order.
template <typename Visit>
void for_each_descending_index(const std::array<std::vector<double>, 3>& lists, Visit visit) {
    // The last list varies fastest. This order decides ties, because the searches built on it
    // replace their best only for a strictly better stack.
    for (std::size_t a = 0; a < lists[0].size(); ++a) {
        for (std::size_t b = 0; b < lists[1].size(); ++b) {
            // Written as a negated less-than so that a NaN pitch is skipped as well.
            if (!(lists[1][b] < lists[0][a])) continue;
            for (std::size_t c = 0; c < lists[2].size(); ++c) {
                if (lists[2][c] < lists[1][b]) visit(a, b, c);
            }
        }
    }
}

// The strictly descending stacks of three lists, in list order.
template <typename Visit>
void for_each_descending(const std::vector<double>& l0, const std::vector<double>& l1, const std::vector<double>& l2,
                         Visit visit) {
    // Visits in the same order as for_each_descending_index, so a search gives the same winner
    // among equal costs whichever of the two it uses.
    for (double a : l0) {
        for (double b : l1) {
            if (!(b < a)) continue;
            for (double c : l2) {
                if (c < b) visit(Stack{a, b, c});
            }
        }
    }
}

// Looks for each value among the entries before it. The scan is quadratic, which is acceptable for
// the short candidate lists it is given.
bool no_value_twice(const std::vector<double>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::find(list.begin(), list.begin() + i, list[i]) != list.begin() + i) return false;
    }
    return true;
}

// The descending stacks of three lists that `keep` takes, each once in the order found, then
// `current` unless found. Lists without a repeated value give no stack twice (a stack never holds
// NaN), so only `current` is looked for; the lists run to 16 pitches, the stacks to hundreds.
template <typename Keep>
std::vector<Stack> distinct_descending_stacks(const std::array<std::vector<double>, 3>& lists, const Stack& current,
                                              Keep keep) {
    std::vector<Stack> out;
    const bool distinct = no_value_twice(lists[0]) && no_value_twice(lists[1]) && no_value_twice(lists[2]);
    for_each_descending(lists[0], lists[1], lists[2], [&](const Stack& s) {
        if (!keep(s)) return;
        if (distinct) out.push_back(s);
        else push_stack_unique(out, s);
    });
    // `keep` is not asked about the current stack, so it stays available as a choice even when it
    // fails the filter, and the result is never empty.
    push_stack_unique(out, current);
    return out;
}

std::vector<Stack> distinct_descending_stacks(const std::array<std::vector<double>, 3>& lists, const Stack& current) {
    return distinct_descending_stacks(lists, current, [](const Stack&) { return true; });
}

void sort_stacks_by(std::vector<Stack>& stacks, const std::function<double(const Stack&)>& key) {
    stable_sort_by_key(stacks, key, "stack costs are numbers");
}

}  // namespace

// ---- Parameters and register window ---------------------------------------------------------

std::optional<std::vector<double>> optional_unique_pitch_classes(const std::vector<double>* pitches) {
    // No pitches means no restriction, which is why an absent set is returned. An empty set would
    // make the class test in in_voice_window reject every pitch.
    if (!pitches || pitches->empty()) return std::nullopt;
    std::vector<double> out;
    for (double p : *pitches) {
        const double c = pitch_class(p);
        if (!contains_value(out, c)) out.push_back(c);
    }
    return out;
}

double voice_floor_for_melody(const BelowSearchParams& params, std::size_t v, double m) {
    // The bass has a floor of its own and both upper voices share one. A NaN floor stands for no
    // floor and is handed back unchanged.
    const double base = v == 2 ? params.bass_floor : params.voice_floor;
    if (std::isnan(base) || m > 60.0) return base;
    // Rows are melody bands from low to high, columns are the top, middle and bass voices.
    static constexpr double kBands[4][3] = {{33, 29, 24}, {36, 31, 28}, {40, 38, 33}, {42, 38, 33}};
    // The band limits are inclusive: melody 45 falls in the first row, 46 in the second, 54 in the
    // third and 55 in the fourth.
    const std::size_t band = m <= 45.0 ? 0 : m <= 48.0 ? 1 : m <= 54.0 ? 2 : 3;
    // The minimum means a low melody can lower a floor but never raise it. With melody 50 and a
    // configured floor of 45, the top voice gets min(45, 40) = 40, while a configured 36 would
    // stay 36.
    return std::min(base, kBands[band][std::min<std::size_t>(v, 2)]);
}

double voice_ceiling_for_melody(const BelowSearchParams& params, std::size_t v, double m) {
    // The mode argument counts voices from 1, so voices 0, 1 and 2 become 1, 2 and 3; an index
    // past the bass is treated as the bass.
    return ceiling_for_high_melody_by_mode(m, params.ceiling, static_cast<std::uint8_t>(std::min<std::size_t>(v, 2) + 1));
}

RegisterWindow voice_register_window(const BelowSearchParams& params, std::size_t v, double m) {
    const double ceiling = voice_ceiling_for_melody(params, v, m);
    // A voice ends at least a semitone below the melody even when the ceiling is higher. A NaN
    // ceiling leaves the melody as the sole upper limit.
    const double upper = std::isnan(ceiling) ? m - 1.0 : std::min(ceiling, m - 1.0);
    // The floor can lie above the upper limit, for instance under a very low melody. No pitch fits
    // such a window, so the generators must cope with an empty list after filtering.
    return RegisterWindow{voice_floor_for_melody(params, v, m), upper};
}

bool in_voice_window(const BelowSearchParams& params, std::size_t v, double m, double p) {
    const RegisterWindow w = voice_register_window(params, v, m);
    if (!(p < m && p >= w.floor && p <= w.upper)) return false;
    return !params.allowed_set || holds_class(*params.allowed_set, p);
}

// Adds one pitch class in five octaves around the anchor. Class 4 at anchor 55 has floor(55 / 12)
// = 4, which gives 28, 40, 52, 64 and 76. `pitch_class_value` must be a reduced class, or the
// octaves shift.
void push_placements(std::vector<double>& list, double pitch_class_value, double anchor) {
    const double n = std::floor(anchor / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(list, 12.0 * (n + j) + pitch_class_value);
}

namespace {

// push_placements into a list that tells repeats by bits: the candidate builders add a hundred
// pitches and more a call.
void add_placements(DistinctValues& list, double pitch_class_value, double anchor) {
    const double n = std::floor(anchor / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) list.add(12.0 * (n + j) + pitch_class_value);
}

}  // namespace

// ---- Slot chord and stack tests -------------------------------------------------------------

std::optional<RootedSlotChord> slot_chord_with_root(std::size_t i, double t, const SlotChordSources& s) {
    // The sources are tried in order of detail: explicit pitches for the slot, then a root with a
    // quality, then the chord record in force at time t. The first two go by slot index and the
    // last by time.
    const bool root_known = s.slot_root_pitches && i < s.slot_root_pitches->size();
    if (s.slot_chord_pitches && i < s.slot_chord_pitches->size() && (*s.slot_chord_pitches)[i] &&
        !(*s.slot_chord_pitches)[i]->empty()) {
        RootedSlotChord chord;
        chord.pitch_classes = distinct_pitch_classes(*(*s.slot_chord_pitches)[i]);
        // Without a separate root, the first listed pitch class serves as the root, so the order
        // of the explicit pitches matters.
        chord.root = root_known ? pitch_class((*s.slot_root_pitches)[i]) : chord.pitch_classes.front();
        return chord;
    }
    if (root_known) {
        const std::string* quality = nullptr;
        // A quality that is missing for this slot leaves the pointer null, and quality_intervals
        // then gives a major triad.
        if (s.slot_qualities && i < s.slot_qualities->size() && (*s.slot_qualities)[i]) quality = &*(*s.slot_qualities)[i];
        return triad_on(pitch_class((*s.slot_root_pitches)[i]), quality_intervals(quality));
    }
    if (!s.chord_slots) return std::nullopt;
    // Of the records that have started by t and pass the numeral filter, the latest is wanted. A
    // record without a position is taken to start at 0.
    const SlotRecord* chosen = slot_at(
        *s.chord_slots, t, ChordAtTime::LatestStarted, [](const SlotRecord& r) { return r.position.value_or(0.0); },
        has_known_numeral<SlotRecord>);
    if (!chosen) return std::nullopt;
    // Both numeral lookups are dereferenced without a test, relying on the has_known_numeral
    // filter above. Dropping that filter would let a record through whose numeral yields no
    // quality or root.
    const std::string quality(*roman_numeral_triad_quality(chosen->label));
    // The numeral gives an offset from the tonic: offset 7 over tonic 2 gives root 9. A missing
    // tonic counts as 0.
    return triad_on(pitch_class(*roman_numeral_root_offset(chosen->label) + s.tonic.value_or(0.0)), quality_intervals(&quality));
}

// All three voices must have a note at index i. The finalization ensures it by taking the shortest
// voice as its slot count.
Stack stack_at_slot(const std::vector<Voice>& voices, std::size_t i) {
    return Stack{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
}

void set_slot_stack(std::vector<Voice>& voices, std::size_t i, const Stack& stack) {
    for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = stack[v];
}

// Compares two neighbouring slots: the top voice, bass and melody before (pt, pb, pm) and after
// (nt, nb, nm). A melody that moves more than 3 semitones excuses whatever the bass does.
bool bass_leap_under_steady_melody(double pt, double pb, double nt, double nb, double pm, double nm) {
    if (std::fabs(nm - pm) > 3.0) return false;
    const double g = std::fabs(nb - pb), ps = pm - pb, ns = nm - nb;
    // The bass moves at least 5 and the gap below the melody opens from an octave or less to 15 or
    // more. Under a held melody 72, a bass going from 60 to 53 moves 7 and widens the gap from 12
    // to 19, so it is reported.
    if (g >= 5.0 && ps <= 12.0 && ns >= 15.0) return true;
    // An octave leap or more also counts when one of the gaps is at least an octave and either the
    // top voice hardly moves or the gap changes by 6 or more. A bass going from 55 to 43 under a
    // held 72 changes the gap from 17 to 29.
    return g >= 12.0 && std::max(ns, ps) >= 12.0 && (std::fabs(nt - pt) <= 4.0 || std::fabs(ns - ps) >= 6.0);
}

// Semitones and major sevenths count in every octave, a tritone only within 8 semitones. A voice 6
// below the melody clashes, while one 18 below, a tritone plus an octave, does not.
bool stack_clashes_with_melody(const Stack& stack, double m) {
    for (double v : stack) {
        const double d = std::fabs(v - m), r = fmod12(d);
        if (r == 1.0 || r == 11.0 || (d <= 8.0 && r == 6.0)) return true;
    }
    return false;
}

void sort_pitch_counts_by_count(std::vector<PitchCount>& counts) {
    // The sort is stable, so among equal counts the pitch that was tallied first stays in front;
    // dominant_bass_sequence_pass takes that front entry.
    stable_sort_by(counts, [](const PitchCount& a, const PitchCount& b) { return a.count > b.count; });
}

void sort_by_distance_to_bottom(std::vector<double>& pitches, const Stack& stack) {
    sort_by_distance_from(pitches, stack[2]);
}

// ---- Stack score ------------------------------------------------------------------------------

bool is_middle_voice_melody_doubling(const Stack& s, double m, const std::vector<double>& chord,
                                     std::optional<double> root) {
    // The middle voice must lie an octave or more below the melody on the same pitch class. With
    // melody 72, chord C-E-G and root 0, the stack 64/60/55 qualifies: 60 doubles the melody and
    // the outer voices sound two other chord tones.
    if (chord.empty() || !(m - s[1] >= 12.0) || pitch_class(s[1]) != pitch_class(m)) return false;
    // A bass on the root excuses the doubling, so 64/60/48 in the same setting is accepted.
    if (root && pitch_class(s[2]) == *root) return false;
    const double a = pitch_class(s[0]), b = pitch_class(s[2]);
    return contains_value(chord, a) && contains_value(chord, b) && a != b;
}

namespace {

// The stack score's addends in the order the score adds them, kept so a search can add them up
// again without working them out: the same additions in the same order give the same sum.
template <std::size_t N>
struct Addends {
    // Only `count` is set up front: the tables hold hundreds of these a slot, and zeroing the
    // values was most of their cost.
    Addends() : count(0) {}
    // Entries past `count` are uninitialised and must not be read; into() stops at `count`.
    std::array<double, N> values;
    std::size_t count;
    // There is no bounds check, so N has to cover the largest number of terms one caller can add.
    // The voice terms below reach nine of their twelve places at the most; a new term there has to
    // be counted against that limit.
    void add(double v) { values[count++] = v; }
    // Adds onto the running total instead of returning a subtotal. Summing a group apart first
    // could round differently and so change which of two close stacks wins.
    void into(double& cost) const {
        for (std::size_t i = 0; i < count; ++i) cost += values[i];
    }
};

// What one voice's pitch adds alone, with what the terms over several voices read of it.
struct VoiceScoreTerms {
    double pitch = 0.0;
    double pc = 0.0;
    bool chord_tone = false;
    Addends<12> own;
};

// What a pair of voices adds: its crossing and rub terms, then (for a neighbouring pair) the
// spacing terms, the snug-spacing bonus and the close same-class surcharge.
struct PairScoreTerms {
    Addends<4> pair;
    Addends<3> spacing;
    bool snug;  // set by pair_terms
    bool close_same_class;
};

// The constants of one slot's scores.
struct StackScoreSlot {
    // The parameters, reference stack and chord are held by reference, so they must outlive this
    // slot and also a StackScoreTable that stores one.
    const BelowSearchParams& params;
    const Stack& reference;
    double melody;
    const std::vector<double>& chord;
    std::optional<double> root;
    bool strong_beat;

    StackScoreSlot(const BelowSearchParams& p, const Stack& r, double m, const std::vector<double>& c,
                   std::optional<double> rt, double start)
        : params(p), reference(r), melody(m), chord(c), root(rt) {
        // Position inside a group of four beats: a start of 6.0 leaves 2 and is strong, 5.0 leaves
        // 1 and is not. The test is exact, so a start slightly off the beat is not strong.
        const double beat = std::fmod(start, 4.0);
        strong_beat = beat == 0.0 || beat == 2.0;
    }

    // Prices pitch w for voice j (0 top, 1 middle, 2 bass) without looking at the other voices.
    // That independence is what lets StackScoreTable work out each list entry once and reuse it in
    // every stack.
    VoiceScoreTerms voice(std::size_t j, double w) const {
        const double m = melody;
        VoiceScoreTerms out;
        out.pitch = w;
        out.pc = pitch_class(w);
        Addends<12>& cost = out.own;
        // L keeps its sign and is negative for a voice above the melody, while e is the plain
        // distance. The `L <` tests therefore also charge a voice that has crossed the melody.
        const double L = m - w, e = std::fabs(L), g = fmod12(e);
        const bool bottom = j == 2;
        // Distance from the reference stack is the pull to leave pitches where they are. The bass
        // pays slightly less per semitone than the upper voices.
        cost.add(std::fabs(w - reference[j]) * (bottom ? 0.9 : 1.1));
        if (params.allowed_set && !holds_class(*params.allowed_set, w)) cost.add(1200.0);
        const bool chord_tone = contains_value(chord, out.pc);
        out.chord_tone = chord_tone;
        if (!chord_tone) cost.add(bottom ? 120.0 : 220.0);
        // Crossing or touching the melody is not forbidden here, only priced so high that a stack
        // below it should win when one exists.
        if (!(m > w)) cost.add(2000.0);
        const double floor = voice_floor_for_melody(params, j, m);
        if (!std::isnan(floor) && w < floor) cost.add(1100.0);
        if (bottom && root) {
            // The bass's interval above the root, reduced to a class: the root itself earns 45,
            // the fifth 18, a third is neutral and anything else costs 36.
            const double i = pitch_class(out.pc - *root);
            if (i == 0.0) cost.add(-45.0);
            else if (i == 7.0) cost.add(-18.0);
            else if (i != 3.0 && i != 4.0) cost.add(36.0);
        }
        // A semitone against the melody is charged in every octave, most for the top voice, which
        // lies nearest the melody. The distance-bound terms below come on top of it.
        if (g == 1.0 || g == 11.0) cost.add(j == 0 ? 760.0 : j == 1 ? 520.0 : 260.0);
        if (j == 0) {
            // The charges add up. A top voice 2 below the melody pays 1200 here and 260 for the
            // close second; one 18 below pays 10 x 4 = 40; one between 4 and 11 below earns 28.
            if (L < 3.0) cost.add(1200.0);
            if (L > 14.0) cost.add(10.0 * (L - 14.0));
            if (e <= 8.0 && harsh_remainder(g)) cost.add(1200.0);
            if (e <= 5.0 && near_second_remainder(g)) cost.add(260.0);
            if (L >= 4.0 && L <= 11.0) cost.add(-28.0);
        } else if (j == 1) {
            // The middle voice's comfortable range is 7 to 16 below the melody. At 24 below it
            // pays 5 x 4 = 20.
            if (L < 5.0) cost.add(520.0);
            if (L > 20.0) cost.add(5.0 * (L - 20.0));
            if (e <= 8.0 && harsh_remainder(g)) cost.add(620.0);
            if (e <= 6.0 && near_second_remainder(g)) cost.add(110.0);
            if (L >= 7.0 && L <= 16.0) cost.add(-16.0);
        } else {
            // The bass has no preferred band; it pays for being too near the melody, too far from
            // it or too low. A bass at 26 pays 12 x 3 = 36 for lying under 29.
            if (L < 8.0) cost.add(180.0);
            if (L > 28.0) cost.add(2.0 * (L - 28.0));
            if (w < 29.0) cost.add(12.0 * (29.0 - w));
            if (strong_beat && chord_tone) cost.add(-10.0);
        }
        return out;
    }

    // `upper` is the pair's higher voice; `top` tells the top pair (voices 0 and 1, spaced within
    // 60) from the lower pair (voices 1 and 2, within 58); the outer pair takes only `pair`.
    static PairScoreTerms pair_terms(double upper, double lower, double upper_pc, double lower_pc, int neighbours) {
        // `neighbours` is 1 for the top pair, 2 for the lower pair and 0 for the outer pair. All
        // three pairs run through the same code so that their crossing and rub terms stay alike.
        PairScoreTerms out;
        out.snug = false;
        out.close_same_class = false;
        const double d = upper - lower, D = std::fabs(d), c = fmod12(D);
        if (!(upper > lower)) {
            // Voices in the wrong order cost 1800, and a unison costs 3000 in total because its
            // difference is exactly 0.
            out.pair.add(1800.0);
            if (d == 0.0) out.pair.add(1200.0);
        }
        if (D <= 8.0 && harsh_remainder(c)) out.pair.add(620.0);
        if (D <= 6.0 && near_second_remainder(c)) out.pair.add(240.0);
        if (neighbours == 0) return out;
        const bool top = neighbours == 1;
        const double r = remainder_of(d);
        // True when even the pair's higher pitch is at or below the limit, so despite the name it
        // marks low-lying pairs. Close spacing is charged more there than higher up.
        const bool high = std::max(upper, lower) <= (top ? 60.0 : 58.0);
        // These steps are cumulative. A top pair at 55 and 53 pays 760, 520 and 240 here, plus 240
        // for the second in the pair terms, 1760 in all.
        if (d <= 2.0) out.spacing.add(top ? 760.0 : 420.0);
        if (high) {
            if (d <= (top ? 4.0 : 3.0)) out.spacing.add(top ? 520.0 : 320.0);
            if (d <= (top ? 5.0 : 4.0) && near_second_remainder(r)) out.spacing.add(top ? 240.0 : 180.0);
        }
        // The bonus range starts where the low-pair surcharge ends: 5 to 9 semitones for the top
        // pair, 4 to 9 for the lower pair.
        out.snug = high && d >= (top ? 5.0 : 4.0) && d <= 9.0;
        // For descending voices on whole semitones this means a low pair exactly an octave apart,
        // as the spacing is at most 12 and the classes are equal.
        out.close_same_class = high && d <= 12.0 && upper_pc == lower_pc;
        return out;
    }

    PairScoreTerms top_pair(const VoiceScoreTerms& a, const VoiceScoreTerms& b) const {
        return pair_terms(a.pitch, b.pitch, a.pc, b.pc, 1);
    }
    PairScoreTerms outer_pair(const VoiceScoreTerms& a, const VoiceScoreTerms& c) const {
        return pair_terms(a.pitch, c.pitch, a.pc, c.pc, 0);
    }
    PairScoreTerms lower_pair(const VoiceScoreTerms& b, const VoiceScoreTerms& c) const {
        return pair_terms(b.pitch, c.pitch, b.pc, c.pc, 2);
    }

    // Combines precomputed terms into the stack's cost, where lower is better and a negative total
    // is possible. Single stacks and the table both end here, and the order of the additions must
    // stay fixed so that the two give identical totals.
    double score(const VoiceScoreTerms& a, const VoiceScoreTerms& b, const VoiceScoreTerms& c, const PairScoreTerms& ab,
                 const PairScoreTerms& ac, const PairScoreTerms& bc) const {
        const double m = melody;
        std::size_t missing = 0;
        for (double t : chord) {
            if (t != a.pc && t != b.pc && t != c.pc) ++missing;
        }
        // A missing chord tone costs 180 each, which outweighs a few semitones of movement but not
        // a serious clash.
        double cost = 180.0 * static_cast<double>(missing);
        a.own.into(cost);
        b.own.into(cost);
        c.own.into(cost);
        ab.pair.into(cost);
        ac.pair.into(cost);
        bc.pair.into(cost);
        ab.spacing.into(cost);
        bc.spacing.into(cost);
        if (ab.snug) cost += -70.0;
        if (bc.snug) cost += -36.0;
        const double mpc = pitch_class(m);
        // The distinct chord tones among the upper two voices number two.
        const bool two_upper_tones = a.chord_tone && b.chord_tone && a.pc != b.pc;
        // The bass doubles the melody at an octave or more while the upper voices sound two
        // different chord tones. The charge is smallest at a gap of 18 semitones: melody 72 over
        // bass 48 is a gap of 24 and pays 680 + 60 = 740.
        if (m - c.pitch >= 12.0 && c.pc == mpc && two_upper_tones) cost += 680.0 + 10.0 * std::fabs(m - c.pitch - 18.0);
        // is_middle_voice_melody_doubling, from the voices' classes.
        const bool middle_doubling = !chord.empty() && m - b.pitch >= 12.0 && b.pc == mpc &&
                                     !(root && c.pc == *root) && a.chord_tone && c.chord_tone && a.pc != c.pc;
        // Lower doublings cost more: 1800 at exactly an octave, 1800 + 24 x 12 = 2088 at two
        // octaves.
        if (middle_doubling) cost += 1800.0 + 24.0 * std::fabs(m - b.pitch - 12.0);
        if (ab.close_same_class) cost += 220.0;
        if (bc.close_same_class) cost += 120.0;
        return cost;
    }
};

}  // namespace

// Scores one stack from scratch. The voices need not be in order, since crossings are charged
// rather than refused; StackScoreTable by contrast accepts descending stacks only.
double smooth_pop_stack_candidate_score(const BelowSearchParams& params, const Stack& s, const Stack& reference,
                                        double m, const std::vector<double>& chord, std::optional<double> root,
                                        double start) {
    const StackScoreSlot slot(params, reference, m, chord, root, start);
    const VoiceScoreTerms a = slot.voice(0, s[0]), b = slot.voice(1, s[1]), c = slot.voice(2, s[2]);
    return slot.score(a, b, c, slot.top_pair(a, b), slot.outer_pair(a, c), slot.lower_pair(b, c));
}

struct StackScoreTable::Terms {
    StackScoreSlot slot;
    // One entry per pitch of the voice's candidate list, in list order, so a list position is also
    // the position here.
    std::array<std::vector<VoiceScoreTerms>, 3> voices;
    // Entries of descending pairs only; the others stay unset.
    std::unique_ptr<PairScoreTerms[]> ab, ac, bc;
};

// Precomputes what each pitch and each pair adds, so pricing a triple is just additions. For lists
// of 16 that is 48 voice entries and at most 768 pair entries, against up to 4096 triples.
StackScoreTable::StackScoreTable(const SlotScoring& scoring, const std::array<std::vector<double>, 3>& lists)
    : terms_(std::make_unique<Terms>(Terms{StackScoreSlot(*scoring.params, scoring.reference, scoring.melody,
                                                          *scoring.chord, scoring.root, scoring.start),
                                           {}, {}, {}, {}})),
      n1_(lists[1].size()),
      n2_(lists[2].size()) {
    Terms& t = *terms_;
    for (std::size_t j = 0; j < 3; ++j) {
        t.voices[j].reserve(lists[j].size());
        for (double w : lists[j]) t.voices[j].push_back(t.slot.voice(j, w));
    }
    const std::size_t n0 = lists[0].size();
    // The entries are left without values to save the time of clearing them. The two flags of a
    // pair that is not descending are therefore never set and must not be read.
    t.ab = std::make_unique_for_overwrite<PairScoreTerms[]>(n0 * n1_);
    t.ac = std::make_unique_for_overwrite<PairScoreTerms[]>(n0 * n2_);
    t.bc = std::make_unique_for_overwrite<PairScoreTerms[]>(n1_ * n2_);
    // Only descending stacks are asked for, so only descending pairs are worked out.
    for (std::size_t a = 0; a < n0; ++a) {
        const VoiceScoreTerms& va = t.voices[0][a];
        for (std::size_t b = 0; b < n1_; ++b)
            if (t.voices[1][b].pitch < va.pitch) t.ab[a * n1_ + b] = t.slot.top_pair(va, t.voices[1][b]);
        for (std::size_t c = 0; c < n2_; ++c)
            if (t.voices[2][c].pitch < va.pitch) t.ac[a * n2_ + c] = t.slot.outer_pair(va, t.voices[2][c]);
    }
    for (std::size_t b = 0; b < n1_; ++b)
        for (std::size_t c = 0; c < n2_; ++c)
            if (t.voices[2][c].pitch < t.voices[1][b].pitch)
                t.bc[b * n2_ + c] = t.slot.lower_pair(t.voices[1][b], t.voices[2][c]);
}

StackScoreTable::~StackScoreTable() = default;

// Takes positions in the three lists, not pitches. Pair tables are stored by rows: position (a, b)
// of the top pair is at a * n1_ + b.
double StackScoreTable::score(std::size_t a, std::size_t b, std::size_t c) const {
    const Terms& t = *terms_;
    const VoiceScoreTerms &va = t.voices[0][a], &vb = t.voices[1][b], &vc = t.voices[2][c];
    // Guards the pair entries the constructor skipped: a stack out of order would read flags that
    // were never set.
    check_invariant(vc.pitch < vb.pitch && vb.pitch < va.pitch, "a descending stack");
    return t.slot.score(va, vb, vc, t.ab[a * n1_ + b], t.ac[a * n2_ + c], t.bc[b * n2_ + c]);
}

// The stack score plus stricter spacing charges, used by the octave sequence pass. They come on
// top of the spacing terms already in the score: a top pair at 55 and 53 adds another 520 + 160 =
// 680.
double stack_candidate_key(const BelowSearchParams& params, const Stack& s, const Stack& reference, double m,
                           const std::vector<double>& chord, std::optional<double> root, double start) {
    double key = smooth_pop_stack_candidate_score(params, s, reference, m, chord, root, start);
    const double e1 = s[0] - s[1], e2 = s[1] - s[2];
    // A crossed pair has a negative gap and so pays this as well.
    if (e1 <= 2.0) key += 520.0;
    if (e2 <= 2.0) key += 360.0;
    if (std::max(s[0], s[1]) <= 60.0 && e1 <= 5.0 && near_second_remainder(remainder_of(e1))) key += 160.0;
    if (std::max(s[1], s[2]) <= 58.0 && e2 <= 4.0 && near_second_remainder(remainder_of(e2))) key += 120.0;
    return key;
}

// ---- Candidate generators -----------------------------------------------------------------------

double voice_candidate_cost(double p, std::size_t v, double a, double m, const std::vector<double>& chord,
                            std::optional<double> root) {
    // Ranks pitches inside one voice's list and nothing more; whole stacks are priced by the stack
    // score. A bass moving from 48 to 43 under melody 67, in C-E-G with root 0, costs 5 for the
    // move and 12 for not being the root, 17 in all.
    const double g = m - p;
    double cost = std::fabs(p - a);
    if (!holds_class(chord, p)) cost += v == 2 ? 24.0 : 40.0;
    if (v == 0) {
        if (g > 16.0) cost += 26.0;
        if (g < 3.0) cost += 180.0;
    } else if (v == 1) {
        if (g > 20.0) cost += 14.0;
        if (g < 5.0) cost += 90.0;
    } else {
        if (p < 29.0) cost += 18.0;
        if (g > 28.0) cost += 10.0;
        if (g < 8.0) cost += 40.0;
        if (root && pitch_class(p) != *root) cost += 12.0;
    }
    return cost;
}

std::vector<double> voice_candidate_pitches(const BelowSearchParams& params, std::size_t v, double a, double m,
                                            const std::vector<double>& chord, std::optional<double> root) {
    // Collects far more pitches than are returned: the anchor, steps around it, and chord tones in
    // five octaves around the anchor and around usual distances below the melody. Filtering,
    // ranking and cutting follow, in that order.
    DistinctValues distinct;
    // The anchor goes in first. The ranking below is stable, so it also comes first among equal
    // costs.
    distinct.add(a);
    for (double o : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0,
                     9.0, 10.0, 12.0})
        distinct.add(a + o);
    // Distances below the melody where each voice usually lies, by role. They bring in good
    // positions even when the current pitch is far off.
    static constexpr double kRefs[3][5] = {{3, 5, 7, 9, 12}, {7, 9, 12, 15, 17}, {10, 12, 15, 19, 24}};
    const std::size_t role = std::min<std::size_t>(v, 2);
    std::vector<double> refs{a};
    for (double d : kRefs[role]) refs.push_back(m - d);
    for (double r : refs) {
        for (double c : chord) add_placements(distinct, c, r);
    }
    // The root can come from its own source and be absent from the listed chord classes, so the
    // bass gets it placed explicitly.
    if (role == 2 && root) {
        for (double r : {a, m - 12.0, m - 15.0, m - 19.0, m - 24.0}) add_placements(distinct, *root, r);
    }
    std::vector<double> raw = distinct.take();
    keep_candidates_where(raw, [&](double p) { return in_voice_window(params, role, m, p); });
    // With no pitch inside the window the voice keeps its pitch, even though that pitch is outside
    // too. The list is never empty, so the stack searches still have something to combine.
    if (raw.empty()) return {a};
    stable_sort_by_key(raw, [&](double p) { return voice_candidate_cost(p, role, a, m, chord, root); },
                       "candidate costs are numbers");
    // Cutting after the sort keeps the 16 cheapest and bounds a three-voice search at 16 x 16 x 16
    // = 4096 stacks.
    if (raw.size() > 16) raw.resize(16);
    return raw;
}

std::vector<double> octave_voice_candidates(const BelowSearchParams& params, std::size_t v, double x, double m) {
    // Offers only octave shifts of x, so a pass built on it changes register and never pitch
    // class.
    std::vector<double> list{x};
    for (double o : {-24.0, -12.0, 12.0, 24.0}) push_unique_value(list, x + o);
    keep_candidates_where(list, [&](double p) { return in_voice_window(params, v, m, p); });
    // As with the other generator, a voice with no pitch in its window keeps the one it has.
    if (list.empty()) return {x};
    sort_by_distance_from(list, x);
    return list;
}

// Places the class of x around the anchor and around usual distances below the melody, nearest to
// the anchor first. Unlike voice_candidate_pitches it may return an empty list, in which case the
// search over the three lists visits no stack.
std::vector<double> pitch_class_placements_for_voice(const BelowSearchParams& params, std::size_t v, double x,
                                                     double a, double m) {
    static constexpr double kRefs[3][4] = {{5, 7, 8, 10}, {8, 10, 12, 14}, {12, 15, 17, 19}};
    const std::size_t role = std::min<std::size_t>(v, 2);
    std::vector<double> list;
    const double c = pitch_class(x);
    push_placements(list, c, a);
    for (double d : kRefs[role]) push_placements(list, c, m - d);
    keep_candidates_where(list, [&](double p) { return in_voice_window(params, role, m, p); });
    sort_by_distance_from(list, a);
    if (list.size() > 10) list.resize(10);
    return list;
}

// ---- Labels, motion and search ------------------------------------------------------------------

std::optional<std::string> stack_interval_label(const Stack& stack, const std::vector<double>& chord,
                                                std::optional<double> root) {
    // The label lists each voice's interval above the root from top to bass: 64/60/55 over root 0
    // gives 4/0/7. Octaves are dropped, so stacks with the same arrangement in other registers
    // share a label.
    if (chord.size() <= 2 || !root) return std::nullopt;
    // All three voices must sound different chord tones; a doubling or a foreign note leaves the
    // stack without a label, and comparisons of labels then skip it.
    if (count_chord_tones_sounding(stack, chord) < 3) return std::nullopt;
    std::string text;
    for (std::size_t j = 0; j < 3; ++j) {
        if (j) text += '/';
        text += shortest_number_text(pitch_class(pitch_class(stack[j]) - *root));
    }
    return text;
}

// Movement between two neighbouring stacks, voice by voice. It is never negative, and the
// transition floors given to the optimiser depend on that.
double stack_motion_cost(const Stack& a, const Stack& b) {
    double cost = 0.0;
    std::size_t leaps = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        const double d = std::fabs(b[j] - a[j]);
        cost += (j == 2 ? 0.78 : 0.86) * d;
        // Large steps are charged in bands. An upper voice moving 10 pays 8.6 + 110 + 16 = 134.6;
        // one moving 12 falls in the next band and pays 10.32 + 720 + 48 = 778.32.
        if (d >= 10.0 && d < 12.0) cost += 110.0 + 16.0 * (d - 9.0);
        if (d >= 12.0) {
            cost += 720.0 + 48.0 * (d - 11.0);
            ++leaps;
        }
    }
    // Several octave leaps at once cost extra: 440 for two voices and 660 for three, while a
    // single one adds nothing here.
    if (leaps >= 2) cost += 220.0 * static_cast<double>(leaps);
    return cost;
}

// `best` and `best_score` are read as well as written: on entry they must hold a stack and its
// score under the same scoring, and they stay untouched when nothing beats them.
void stack_combination_search(const std::array<std::vector<double>, 3>& lists, const SlotScoring& scoring, Stack& best,
                              double& best_score) {
    const StackScoreTable table(scoring, lists);
    for_each_descending_index(lists, [&](std::size_t a, std::size_t b, std::size_t c) {
        const double score = table.score(a, b, c);
        if (best_score > score + kTie) {
            best = Stack{lists[0][a], lists[1][b], lists[2][c]};
            best_score = score;
        }
    });
}

// Describes how the upper two voices hang below the melody; the bass is left out on purpose of the
// comparison. Melody 72 over 64 and 60 gives 8/12.
std::string interval_key(const Stack& stack, double m) {
    return shortest_number_text(m - stack[0]) + "/" + shortest_number_text(m - stack[1]);
}

namespace {

// Whether two numbers print alike: the shortest text tells every double apart but NaNs, and
// keeps the sign of zero.
bool same_number_text(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

}  // namespace

// Tells whether interval_key would give different texts for the two stacks, without building them.
// The variety costs call it for many pairs of candidates, and it has to stay in step with
// interval_key.
bool interval_keys_differ(const Stack& a, double ma, const Stack& b, double mb) {
    return !same_number_text(ma - a[0], mb - b[0]) || !same_number_text(ma - a[1], mb - b[1]);
}

// ---- Passes -----------------------------------------------------------------------------------

namespace {

// The chain runs the finalization up to six times and its second pass twice, and most slots reach
// a run as the run before left them, so each per-slot search keeps its last answer per slot with
// the exact bits of everything it reads (the search parameters and the slot's stack, melody pitch,
// chord and start; the second pass's also its neighbours' stacks), and searches again for any
// other input. Per thread, since runs of the engine may share a process; the chain forgets them
// at the start and end of each run.
template <typename Value>
struct SlotSearchMemo {
    std::vector<RememberedResults<Value, 1>> by_slot;

    template <typename Search>
    const Value& answer(std::size_t i, std::string input, Search search) {
        // Slots are added on demand, so the memo also serves a piece longer than the ones before.
        if (by_slot.size() <= i) by_slot.resize(i + 1);
        if (const Value* known = by_slot[i].find(input)) return *known;
        // The returned reference points into the memo. Use it before the next call, which may grow
        // the list or replace the slot's entry.
        return by_slot[i].remember(std::move(input), search());
    }
};

// Each search has a memo of its own because several of them share the same input text while giving
// different answers for it.
struct BelowSlotSearchMemos {
    SlotSearchMemo<Stack> repaired;                     // stack_repair_pass
    SlotSearchMemo<Stack> rescored;                     // stack_rescore_pass
    SlotSearchMemo<std::pair<std::vector<Stack>, std::vector<double>>> record_stacks;  // candidate_record_build
    SlotSearchMemo<std::vector<Stack>> covering_stacks; // candidate_stacks_for_slot
    SlotSearchMemo<std::optional<Stack>> second_pass;   // the second pass's sweeps: the stack they write
};

BelowSlotSearchMemos& below_slot_search_memos() {
    thread_local BelowSlotSearchMemos memos;
    return memos;
}

// The scale, ceiling and floors of either pass's parameters (both hold the same four).
template <typename Params>
void add_search_params(StateImage& image, const Params& params) {
    image.add(params.allowed_set);
    image.add(params.ceiling);
    image.add(params.bass_floor);
    image.add(params.voice_floor);
}

// Packs what the search reads into one key. A search that starts to read something new must have
// it added here, or a slot would get an answer worked out for other circumstances.
std::string slot_search_input(const BelowSearchParams& params, const Stack& current, double m,
                              const std::vector<double>& chord, std::optional<double> root, double start) {
    StateImage image;
    add_search_params(image, params);
    image.add(current);
    image.add(m);
    image.add(chord);
    image.add(root);
    image.add(start);
    return image.take();
}

}  // namespace

void forget_smooth_pop_3v_below_slot_searches() { below_slot_search_memos() = {}; }

// Makes voice 0 the highest and voice 2 the lowest pitch of each slot, the order the later costs
// and register limits assume. Only pitches trade places; the notes' starts stay with their voices.
void slot_pitch_sort(std::vector<Voice>& voices, std::size_t slot_count) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        std::vector<double> p{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        stable_sort_by(p, [](double a, double b) { return a > b; });
        set_slot_stack(voices, i, Stack{p[0], p[1], p[2]});
    }
}

namespace {

// The checks a stack must pass to stay as it is in the stack repair pass.
bool stack_passes_repair_checks(const BelowSearchParams& params, const Stack& s, double m, const RootedSlotChord& chord) {
    // The checks mirror the heavier charges of the stack score. A stack that passes them all is
    // not searched at all, so loosening one changes which slots stack_repair_pass touches.
    const auto d = [&](double v) { return std::fabs(v - m); };
    const auto r = [&](double v) { return fmod12(d(v)); };
    const auto semitone = [&](double v) { return r(v) == 1.0 || r(v) == 11.0; };
    const double top = s[0], mid = s[1], bot = s[2];
    // The different chord tones sounding in the upper two voices; two of them are the precondition
    // for faulting a bass that doubles the melody.
    std::vector<double> upper;
    for (double v : {top, mid}) {
        const double c = pitch_class(v);
        if (contains_value(chord.pitch_classes, c) && !contains_value(upper, c)) upper.push_back(c);
    }
    if (!(m - top >= 3.0)) return false;
    if (semitone(top) || semitone(mid)) return false;
    if (semitone(bot)) return false;
    if (upper.size() >= 2 && d(bot) >= 12.0 && pitch_class(m) == pitch_class(bot)) return false;
    if (is_middle_voice_melody_doubling(s, m, chord.pitch_classes, chord.root)) return false;
    if (d(top) <= 8.0 && r(top) == 6.0) return false;
    if (d(mid) <= 8.0 && r(mid) == 6.0) return false;
    // Low pairs need real space: a top pair at 58 and 54 is only 4 apart and fails, 59 and 54
    // passes. The lower pair has to be more than 3 apart.
    if (std::max(top, mid) <= 60.0 && !(top - mid > 4.0)) return false;
    if (std::max(mid, bot) <= 58.0 && !(mid - bot > 3.0)) return false;
    // An octave between the upper voices is refused only in the low register, where both are at or
    // below 60.
    if (std::max(top, mid) <= 60.0 && top - mid <= 12.0 && pitch_class(top) == pitch_class(mid)) return false;
    if (params.allowed_set) {
        for (double v : s) {
            if (!holds_class(*params.allowed_set, v)) return false;
        }
    }
    // The chord must be complete. A chord of more than three different classes cannot be, so its
    // slots go through the search every time.
    return missing_chord_tones(s, chord.pitch_classes) == 0;
}

}  // namespace

// Treats each slot alone: a stack that fails the checks is replaced by the best combination of
// candidate pitches, provided the gain is large enough. Slots without a chord are left as they
// are.
void stack_repair_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord) continue;
        const RootedSlotChord& chord = *view.chord;
        const Stack current = stack_at_slot(voices, i);
        if (stack_passes_repair_checks(frame.params, current, view.melody, chord)) continue;
        const auto search = [&] {
            std::array<std::vector<double>, 3> lists;
            for (std::size_t v = 0; v < 3; ++v)
                lists[v] = voice_candidate_pitches(frame.params, v, current[v], view.melody, chord.pitch_classes, chord.root);
            // The current stack is the reference, so every candidate pays for the distance it
            // moves and the current one pays nothing.
            const SlotScoring scoring =
                scoring_for(frame, current, view.melody, chord.pitch_classes, chord.root, view.start);
            Stack best = current;
            double best_score = score_of(scoring, current);
            stack_combination_search(lists, scoring, best, best_score);
            // A gain under 25 points is not worth a change; the search then answers with the
            // current stack, which is remembered like any other result.
            return best != current && score_of(scoring, current) - score_of(scoring, best) >= 25.0 ? best : current;
        };
        const Stack& repaired = below_slot_search_memos().repaired.answer(
            i, slot_search_input(frame.params, current, view.melody, chord.pitch_classes, chord.root, view.start),
            search);
        // An unchanged answer means nothing is written.
        if (repaired != current) set_slot_stack(voices, i, repaired);
    }
}

namespace {

// distinct_descending_stacks(lists, current, keep) sorted stably by score, the first `count` kept,
// with their scores into `scores` when given. Each stack is scored once, from the table where the
// lists have no repeats (every stack then comes once).
template <typename Keep>
std::vector<Stack> best_descending_stacks(const std::array<std::vector<double>, 3>& lists, const Stack& current,
                                          const SlotScoring& scoring, std::size_t count, Keep keep,
                                          std::vector<double>* scores = nullptr) {
    // The table needs lists without repeats, because only then does every combination of positions
    // stand for a different stack.
    const bool distinct = no_value_twice(lists[0]) && no_value_twice(lists[1]) && no_value_twice(lists[2]);
    if (!distinct) {
        std::vector<Stack> candidates = distinct_descending_stacks(lists, current, keep);
        // Fallback for lists with repeated pitches: duplicates are removed one by one and each
        // stack is scored from scratch. The order matches the fast path, with equal scores kept in
        // the order found.
        sort_stacks_by(candidates, [&](const Stack& s) { return score_of(scoring, s); });
        if (candidates.size() > count) candidates.resize(count);
        if (scores) {
            for (const Stack& s : candidates) scores->push_back(score_of(scoring, s));
        }
        return candidates;
    }
    std::vector<Stack> stacks;
    std::vector<std::pair<double, std::size_t>> keyed;
    const StackScoreTable table(scoring, lists);
    bool current_found = false;
    for_each_descending_index(lists, [&](std::size_t a, std::size_t b, std::size_t c) {
        const Stack s{lists[0][a], lists[1][b], lists[2][c]};
        if (!keep(s)) return;
        if (s == current) current_found = true;
        // The position recorded beside the score is the stack's place in `stacks`, so this line
        // has to come before the push.
        keyed.emplace_back(table.score(a, b, c), stacks.size());
        stacks.push_back(s);
    });
    // The current stack is missing when it is not descending, when one of its pitches fell out of
    // the lists, or when `keep` refused it. It is added last and so loses ties, and a poor score
    // can still drop it from the first `count`.
    if (!current_found) {
        // The table knows only pitches from the lists, so this stack is scored directly.
        keyed.emplace_back(score_of(scoring, current), stacks.size());
        stacks.push_back(current);
    }
    // A NaN would break the ordering the partial sort relies on, so it is refused before sorting.
    for (const auto& entry : keyed)
        if (std::isnan(entry.first)) invariant_failed("stack costs are numbers");
    // (score, position) is a strict order, so the first `count` are those of the stable sort.
    const std::size_t kept = std::min(count, keyed.size());
    std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(kept), keyed.end());
    std::vector<Stack> first;
    first.reserve(kept);
    for (std::size_t j = 0; j < kept; ++j) first.push_back(stacks[keyed[j].second]);
    if (scores) {
        for (std::size_t j = 0; j < kept; ++j) scores->push_back(keyed[j].first);
    }
    return first;
}

}  // namespace

// Builds one record per slot whose chord has at least three classes, so records and slots do not
// line up one to one; `slot` leads back to the notes. Neighbouring records may have skipped slots
// between them.
std::vector<SlotStackRecord> candidate_record_build(const std::vector<Voice>& voices, const FinalizationFrame& frame) {
    std::vector<SlotStackRecord> records;
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord || view.chord->pitch_classes.size() < 3) continue;
        const RootedSlotChord& chord = *view.chord;
        const Stack current = stack_at_slot(voices, i);
        const auto search = [&] {
            std::array<std::vector<double>, 3> lists;
            for (std::size_t v = 0; v < 3; ++v) {
                lists[v] =
                    voice_candidate_pitches(frame.params, v, current[v], view.melody, chord.pitch_classes, chord.root);
                if (lists[v].size() > 16) lists[v].resize(16);
            }
            // Scores are measured against the stack in the slot now. They hold only as long as the
            // record's `stack` is not replaced.
            const SlotScoring scoring =
                scoring_for(frame, current, view.melody, chord.pitch_classes, chord.root, view.start);
            std::pair<std::vector<Stack>, std::vector<double>> scored;
            scored.first =
                best_descending_stacks(lists, current, scoring, 24, [](const Stack&) { return true; }, &scored.second);
            return scored;
        };
        SlotStackRecord record;
        record.root = chord.root;
        record.chord_pitch_classes = chord.pitch_classes;
        // Candidates and scores are kept in parallel: position n in one belongs to position n in
        // the other, which chosen_stack_score relies on.
        std::tie(record.candidates, record.candidate_scores) = below_slot_search_memos().record_stacks.answer(
            i, slot_search_input(frame.params, current, view.melody, chord.pitch_classes, chord.root, view.start),
            search);
        record.label = stack_interval_label(current, chord.pitch_classes, chord.root);
        record.slot = i;
        record.melody_pitch = view.melody;
        record.start = view.start;
        record.stack = current;
        records.push_back(std::move(record));
    }
    return records;
}

namespace {

// The optimiser works on plain numbers: NaN means the record's own stack, any other value is a
// position in `candidates`. An index out of range throws.
const Stack& chosen_stack(const SlotStackRecord& record, double value) {
    if (std::isnan(value)) return record.stack;
    return record.candidates.at(static_cast<std::size_t>(value));
}

double record_score(const BelowSearchParams& params, const SlotStackRecord& r, const Stack& s) {
    return smooth_pop_stack_candidate_score(params, s, r.stack, r.melody_pitch, r.chord_pitch_classes, r.root, r.start);
}

// record_score of the stack an optimiser value stands for, taken from the candidates' scores
// where they were kept with them.
double chosen_stack_score(const BelowSearchParams& params, const SlotStackRecord& r, double value) {
    // The record's own stack may have been cut from the candidates, so NaN is always scored
    // afresh. So is every value of a record that carries no kept scores.
    if (std::isnan(value) || r.candidate_scores.empty()) return record_score(params, r, chosen_stack(r, value));
    return r.candidate_scores.at(static_cast<std::size_t>(value));
}

// Turns each record's candidates into the list of positions the optimiser chooses from;
// chosen_stack reverses the step.
std::vector<std::vector<double>> candidate_indices(const std::vector<SlotStackRecord>& records) {
    return index_lists(records, [](const SlotStackRecord& r) -> const std::vector<Stack>& { return r.candidates; });
}

bool records_same_chord(const SlotStackRecord& a, const SlotStackRecord& b) {
    return same_chord(a.root, a.chord_pitch_classes, b.root, b.chord_pitch_classes);
}

}  // namespace

// The slot cost of the first sequence pass: keeping a record's own shape and a melody doubled on
// top over a full triad are charged.
double shape_variety_slot_cost(double score, const SlotStackRecord& r, const Stack& q) {
    double cost = score;
    const double pm = pitch_class(r.melody_pitch);
    if (pitch_class(q[0]) == pm && pitch_class(q[1]) != pm && count_chord_tones_sounding(q, r.chord_pitch_classes) == 3)
        cost += 96.0;
    // The second surcharge, 72, falls on candidates arranged like the record's present stack. It
    // makes room for a different arrangement to win even when that one moves a little further.
    const std::optional<std::string> label = stack_interval_label(q, r.chord_pitch_classes, r.root);
    if (label && r.label && *label == *r.label) cost += 72.0;
    return cost;
}

// The two sequence passes' transitions add one credit at most to the motion cost, which is never
// below 0, so none falls below the credit (rounding never takes a difference below its bound):
// the optimiser may pass over a predecessor that cannot win even with it.
constexpr double kShapeVarietyTransitionFloor = -60.0;
// These floors mirror the single credits of 60 and 26 in the two transition functions below.
// Enlarging a credit without lowering its floor could make the optimiser skip the predecessor that
// would have won.
constexpr double kBassVarietyTransitionFloor = -26.0;

double shape_variety_transition_cost(const SlotStackRecord& ri, const Stack& a, const SlotStackRecord& rj,
                                     const Stack& b) {
    double cost = stack_motion_cost(a, b);
    // A chord that is merely held may keep its arrangement, so only the movement counts.
    if (records_same_chord(ri, rj)) return cost;
    const double dm = rj.melody_pitch - ri.melody_pitch;
    // Repeating an arrangement is tolerated when the melody moves by more than 4 semitones.
    if (std::fabs(dm) > 4.0) return cost;
    const auto la = stack_interval_label(a, ri.chord_pitch_classes, ri.root);
    const auto lb = stack_interval_label(b, rj.chord_pitch_classes, rj.root);
    if (!la || !lb) return cost;
    // The same arrangement on two different chords is what this pass wants to break up; it costs
    // more under a held melody, 360 against 260.
    if (*la == *lb) return cost + (dm == 0.0 ? 360.0 : 260.0);
    const double move = std::max({std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1]), std::fabs(b[2] - a[2])});
    // A new arrangement earns the credit only when no voice moves more than 9 semitones, so
    // variety is not bought with leaps.
    if (move <= 9.0) cost -= 60.0;
    return cost;
}

double bass_variety_slot_cost(double score, const SlotStackRecord& r, const Stack& q, bool held_chord,
                              double dominant_bass) {
    double cost = score;
    const bool keys_differ = interval_keys_differ(q, r.melody_pitch, r.stack, r.melody_pitch);
    // Charges a candidate that changes how the upper voices lie below the melody yet still sits on
    // the most frequent bass pitch. A held chord is exempt.
    if (!held_chord && q[2] == dominant_bass && keys_differ) cost += 120.0;
    // This one applies to held chords as well. With dominant bass 48 under melody 67 the gap is
    // 19, so 44 is added.
    if (q[2] == dominant_bass && r.melody_pitch - q[2] >= 16.0) cost += 44.0;
    // The credit needs both a new bass within 9 semitones of the old one and a change in the upper
    // voices.
    if (!held_chord && q[2] != r.stack[2] && keys_differ && std::fabs(q[2] - r.stack[2]) <= 9.0) cost -= 24.0;
    return cost;
}

double bass_variety_transition_cost(const SlotStackRecord& ri, const Stack& a, const SlotStackRecord& rj, const Stack& b,
                                    double dominant_bass) {
    double cost = stack_motion_cost(a, b);
    if (records_same_chord(ri, rj)) return cost;
    const double dm = rj.melody_pitch - ri.melody_pitch;
    if (std::fabs(dm) > 4.0) return cost;
    const bool keys_differ = interval_keys_differ(a, ri.melody_pitch, b, rj.melody_pitch);
    // Staying on the dominant bass while the upper shape changes is charged, more so under a held
    // melody. A repeated bass on some other pitch costs nothing extra.
    if (a[2] == b[2]) {
        if (keys_differ && a[2] == dominant_bass) cost += dm == 0.0 ? 180.0 : 130.0;
    } else if (keys_differ && std::fabs(b[2] - a[2]) <= 9.0) {
        // Moving the bass by no more than 9 together with a new upper shape earns the credit that
        // kBassVarietyTransitionFloor allows for.
        cost -= 26.0;
    }
    return cost;
}

namespace {

// Runs the optimiser over the records and writes its choice when the gain reaches the threshold.
// Returns the written stacks (one per record), or nothing. No transition costs less than
// `transition_floor`.
template <typename Node, typename Transition>
std::optional<std::vector<Stack>> choose_record_stacks(std::vector<Voice>& voices,
                                                       const std::vector<SlotStackRecord>& records,
                                                       const BelowSearchParams& params, double threshold, Node node,
                                                       Transition transition, double transition_floor) {
    // A row of NaN stands for leaving every record as it is; the optimiser's improvement is
    // measured against that row.
    const std::vector<double> baseline = nan_row_per_record(records);
    const SequenceOptimum answer = optimize_sequence(
        candidate_indices(records), baseline,
        [&](double value, std::size_t k) {
            return node(records[k], chosen_stack(records[k], value), chosen_stack_score(params, records[k], value), k);
        },
        [&](double pv, double v, std::size_t pk, std::size_t k) {
            return transition(records[pk], chosen_stack(records[pk], pv), records[k], chosen_stack(records[k], v));
        },
        transition_floor);
    // Written as a negated comparison so that a NaN improvement also leaves the voices untouched.
    if (!answer.path || !(answer.improvement >= threshold)) return std::nullopt;
    std::vector<Stack> written;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Stack s = chosen_stack(records[k], (*answer.path)[k]);
        // Every record is written, including those whose choice is their own stack. The written
        // stacks are returned in record order so the caller can update its records.
        set_slot_stack(voices, records[k].slot, s);
        written.push_back(s);
    }
    return written;
}

}  // namespace

void repeated_label_sequence_pass(std::vector<Voice>& voices, const std::vector<SlotStackRecord>& records,
                                  const FinalizationFrame& frame) {
    // With fewer than eight records the shares worked out below would say little, so short pieces
    // are left alone.
    if (records.size() < 8) return;
    std::vector<std::pair<std::string, std::size_t>> tally;
    for (const SlotStackRecord& r : records) {
        // A record without a label is not tallied but still counts in the total, which lowers the
        // covered share.
        if (!r.label) continue;
        auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& e) { return e.first == *r.label; });
        if (it == tally.end()) tally.emplace_back(*r.label, 1);
        else ++it->second;
    }
    std::size_t covered = 0;
    for (const auto& e : tally) {
        // Only labels seen at least three times count as repeated, and all their records are
        // added.
        if (e.second >= 3) covered += e.second;
    }
    // The pass runs when repeated labels cover at least 70 percent of the records and there are
    // fewer than six labels. Ten records with label counts 4, 3, 2 and 1 give 7 / 10 and four
    // labels, so it runs.
    if (!(static_cast<double>(covered) / static_cast<double>(records.size()) >= 0.7) || tally.size() >= 6) return;
    const BelowSearchParams& params = frame.params;
    choose_record_stacks(
        voices, records, params, 20.0,
        [](const SlotStackRecord& r, const Stack& q, double score, std::size_t) {
            return shape_variety_slot_cost(score, r, q);
        },
        [](const SlotStackRecord& ri, const Stack& a, const SlotStackRecord& rj, const Stack& b) {
            return shape_variety_transition_cost(ri, a, rj, b);
        },
        kShapeVarietyTransitionFloor);
}

void dominant_bass_sequence_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                                 const FinalizationFrame& frame) {
    // The same lower limit as in the label pass. It also guarantees that the tally below has a
    // front entry.
    if (records.size() < 8) return;
    std::vector<PitchCount> tally;
    for (const SlotStackRecord& r : records) {
        auto it = std::find_if(tally.begin(), tally.end(), [&](const PitchCount& e) { return e.pitch == r.stack[2]; });
        if (it == tally.end()) tally.push_back(PitchCount{r.stack[2], 1});
        else ++it->count;
    }
    // Among equally frequent bass pitches the one heard first becomes the dominant one, because
    // the sort is stable.
    sort_pitch_counts_by_count(tally);
    const double dominant = tally.front().pitch;
    const std::size_t dominant_count = tally.front().count;
    std::vector<std::string> shapes;
    for (const SlotStackRecord& r : records) {
        if (r.stack[2] != dominant) continue;
        std::string key = interval_key(r.stack, r.melody_pitch);
        if (std::find(shapes.begin(), shapes.end(), key) == shapes.end()) shapes.push_back(std::move(key));
    }
    // Three conditions: the bass pitch occurs at least six times, in at least 30 percent of the
    // records, and under two or more upper shapes. Six of twenty records just qualifies; one
    // single shape over the bass means a real repetition and is left alone.
    if (!(dominant_count > 5) || !(static_cast<double>(dominant_count) / static_cast<double>(records.size()) >= 0.3) ||
        shapes.size() <= 1)
        return;
    // Marks records that continue the chord of the record before. The first has no predecessor and
    // stays false.
    std::vector<bool> held(records.size(), false);
    for (std::size_t k = 1; k < records.size(); ++k) held[k] = records_same_chord(records[k - 1], records[k]);
    const BelowSearchParams& params = frame.params;
    const auto written = choose_record_stacks(
        voices, records, params, 18.0,
        [&](const SlotStackRecord& r, const Stack& q, double score, std::size_t k) {
            return bass_variety_slot_cost(score, r, q, held[k], dominant);
        },
        [&](const SlotStackRecord& ri, const Stack& a, const SlotStackRecord& rj, const Stack& b) {
            return bass_variety_transition_cost(ri, a, rj, b, dominant);
        },
        kBassVarietyTransitionFloor);
    if (!written) return;
    for (std::size_t k = 0; k < records.size(); ++k) {
        // The records have to follow the voices, since everything kept in them was derived from
        // the old stack.
        records[k].stack = (*written)[k];
        records[k].candidate_scores.clear();  // they were against the old stack
        records[k].label = stack_interval_label(records[k].stack, records[k].chord_pitch_classes, records[k].root);
    }
}

namespace {

struct LabelRunRecord {
    std::optional<double> root;
    std::vector<double> chord_pitch_classes;
    std::optional<std::string> label;
    std::size_t slot = 0;
    double melody_pitch = 0.0;
    double start = 0.0;
    Stack stack{};
};

std::vector<LabelRunRecord> label_run_record_build(const std::vector<Voice>& voices, const FinalizationFrame& frame) {
    std::vector<LabelRunRecord> records;
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord || view.chord->pitch_classes.size() < 3) continue;
        const Stack current = stack_at_slot(voices, i);
        records.push_back(LabelRunRecord{view.chord->root, view.chord->pitch_classes,
                                         stack_interval_label(current, view.chord->pitch_classes, view.chord->root), i,
                                         view.melody, view.start, current});
    }
    return records;
}

// Gives record k a differently labelled voicing made of the same three pitch classes. It reads the
// record before, so k must be at least 1.
void revoice_run_record(std::vector<Voice>& voices, std::vector<LabelRunRecord>& records, std::size_t k,
                        const std::string& run_label, const FinalizationFrame& frame) {
    LabelRunRecord& r = records[k];
    const Stack current = r.stack;
    const Stack& previous = records[k - 1].stack;
    const Stack* next = k + 1 < records.size() ? &records[k + 1].stack : nullptr;
    // The price includes the movement from the previous stack and, unless this is the last record,
    // the movement on to the next.
    const auto cost_of = [&](const Stack& s) {
        double c = smooth_pop_stack_candidate_score(frame.params, s, current, r.melody_pitch, r.chord_pitch_classes,
                                                    r.root, r.start);
        c += stack_motion_cost(previous, s);
        if (next) c += stack_motion_cost(s, *next);
        return c;
    };
    const double current_cost = cost_of(current);
    const double t = current[0], u = current[1], b = current[2];
    // Three ways to hand the stack's classes to the voices: the first keeps the top voice's class
    // and swaps the lower two, the others rotate all three. From 4/0/7 they give 4/7/0, 0/7/4 and
    // 7/4/0.
    const std::array<Stack, 3> rows{Stack{pitch_class(t), pitch_class(b), pitch_class(u)},
                                    Stack{pitch_class(u), pitch_class(b), pitch_class(t)},
                                    Stack{pitch_class(b), pitch_class(t), pitch_class(u)}};
    std::optional<Stack> best;
    double best_cost = kInf;
    for (const Stack& row : rows) {
        const std::vector<double> l0 = pitch_class_placements_for_voice(frame.params, 0, row[0], t, r.melody_pitch);
        const std::vector<double> l1 = pitch_class_placements_for_voice(frame.params, 1, row[1], u, r.melody_pitch);
        const std::vector<double> l2 = pitch_class_placements_for_voice(frame.params, 2, row[2], b, r.melody_pitch);
        for_each_descending(l0, l1, l2, [&](const Stack& s) {
            // A voice may move 9 semitones at most. The limit rises to 12 when the top pitch stays
            // put and only the lower two voices exchange classes.
            const double limit = (row == rows[0] && s[0] == t) ? 12.0 : 9.0;
            const auto label = stack_interval_label(s, r.chord_pitch_classes, r.root);
            // A stack without a label, or with the label of the run, would not break the run.
            if (!label || *label == run_label) return;
            if (std::max({std::fabs(s[0] - t), std::fabs(s[1] - u), std::fabs(s[2] - b)}) > limit) return;
            const double c = cost_of(s);
            if (c < best_cost) {
                best = s;
                best_cost = c;
            }
        });
    }
    // The new voicing may cost up to 36 more than staying, which is what breaking the repetition
    // is worth. With no candidate the record is left as it is.
    if (!best || !(best_cost <= current_cost + 36.0)) return;
    set_slot_stack(voices, r.slot, *best);
    // Updated at once, because the next record treated in the run prices its movement against this
    // neighbour.
    r.stack = *best;
    r.label = stack_interval_label(*best, r.chord_pitch_classes, r.root);
}

}  // namespace

void label_run_smoothing(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    std::vector<LabelRunRecord> records = label_run_record_build(voices, frame);
    std::size_t i = 0;
    while (i < records.size()) {
        if (!records[i].label) {
            ++i;
            continue;
        }
        // Copied rather than referenced, since the records' labels change while the run is being
        // worked on.
        const std::string label = *records[i].label;
        std::size_t j = i + 1;
        while (j < records.size() && records[j].label && *records[j].label == label) ++j;
        // Revoices every second record, so the untouched ones between keep the old label and the
        // run alternates. In a run of five, the second and fourth are tried.
        for (std::size_t k = i + 1; k < j; k += 2) {
            const LabelRunRecord& a = records[k - 1];
            const LabelRunRecord& b = records[k];
            // Two neighbours on the same chord form a held sound, not a repeated pattern, and are
            // skipped.
            if (same_chord(a.root, a.chord_pitch_classes, b.root, b.chord_pitch_classes)) continue;
            revoice_run_record(voices, records, k, label, frame);
        }
        i = j;
    }
}

namespace {

struct SlotCandidates {
    std::optional<double> root;
    std::vector<double> chord_pitch_classes;
    std::vector<Stack> candidates;
    std::size_t slot = 0;
    double melody_pitch = 0.0;
    double start = 0.0;
    Stack current{};
};

// Uses the stricter key rather than the plain score, measured from the stack the slot held when
// its record was built.
double stack_node_cost(const BelowSearchParams& params, const SlotCandidates& r, const Stack& s) {
    return stack_candidate_key(params, s, r.current, r.melody_pitch, r.chord_pitch_classes, r.root, r.start);
}

const Stack& chosen_candidate(const SlotCandidates& r, double value) {
    if (std::isnan(value)) return r.current;
    return r.candidates.at(static_cast<std::size_t>(value));
}

}  // namespace

// Chooses octaves for all slots together, so a stack that is a little worse alone can win by
// easing the movement around it. Slots with a chord of any size take part, unlike in the record
// passes that ask for three classes.
void slot_sequence_optimization_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    std::vector<SlotCandidates> records;
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord) continue;
        SlotCandidates r;
        r.root = view.chord->root;
        r.chord_pitch_classes = view.chord->pitch_classes;
        r.slot = i;
        r.melody_pitch = view.melody;
        r.start = view.start;
        r.current = stack_at_slot(voices, i);
        std::array<std::vector<double>, 3> lists;
        // At most five octaves per voice, hence no more than 125 stacks before the cut to 30
        // below.
        for (std::size_t v = 0; v < 3; ++v) lists[v] = octave_voice_candidates(frame.params, v, r.current[v], view.melody);
        r.candidates = distinct_descending_stacks(lists, r.current);
        if (r.candidates.size() >= 2)
            sort_stacks_by(r.candidates, [&](const Stack& s) { return stack_node_cost(frame.params, r, s); });
        if (r.candidates.size() > 30) r.candidates.resize(30);
        records.push_back(std::move(r));
    }
    if (records.empty()) return;
    const std::vector<double> baseline = nan_row_per_record(records);
    const auto items = [](const SlotCandidates& r) -> const std::vector<Stack>& { return r.candidates; };
    const SequenceOptimum answer = optimize_sequence(
        index_lists(records, items), baseline,
        [&](double value, std::size_t k) {
            return stack_node_cost(frame.params, records[k], chosen_candidate(records[k], value));
        },
        [&](double pv, double v, std::size_t pk, std::size_t k) {
            // Plain movement, which is never negative; that is why the floor handed over after
            // this function is 0.
            return stack_motion_cost(chosen_candidate(records[pk], pv), chosen_candidate(records[k], v));
        },
        0.0);
    // The whole sequence must gain at least 18 points, otherwise no slot changes.
    if (!answer.path || !(answer.improvement >= 18.0)) return;
    for (std::size_t k = 0; k < records.size(); ++k)
        set_slot_stack(voices, records[k].slot, chosen_candidate(records[k], (*answer.path)[k]));
}

// ---- Later repairs: shared tests, generators and costs --------------------------------------------

bool close_interval_clash(double x, double y) {
    // Tests two accompaniment voices against each other. Harsh intervals within 8 semitones count
    // in every register.
    const double d = std::fabs(x - y), r = fmod12(d);
    if (d <= 8.0 && harsh_remainder(r)) return true;
    // In the low register a close second counts too: 55 against 53 clashes, while 62 against 60
    // does not.
    return std::max(x, y) <= 58.0 && d <= 3.0 && near_second_remainder(r);
}

bool stack_covers_chord(const Stack& stack, const std::vector<double>& chord, double m) {
    if (chord.empty()) return true;
    const std::vector<double> present = chord_tones_sounding(stack, chord);
    const bool tritone = chord.size() >= 2;
    const std::size_t excused =
        count_harsh_non_chord_pairs(m, chord, present, tritone, tritone ? chord[1] : 0.0);
    // Milder than asking missing_chord_tones for zero: tones excused by
    // count_harsh_non_chord_pairs may stay silent. Three of four chord tones suffice when one is
    // excused.
    return present.size() + excused >= chord.size();
}

namespace {

// Places each source class around each anchor, keeps the voice window, nearest to x first.
std::vector<double> chord_tone_candidates(const BelowSearchParams& params, std::size_t k, double x, double m,
                                          std::vector<double> list, const std::vector<double>& sources,
                                          const std::vector<double>& anchors, std::size_t limit) {
    // `list` arrives with pitches the caller wants considered in any case. They pass the same
    // window filter as the rest, so the result may be empty.
    for (double c : sources) {
        for (double a : anchors) push_placements(list, c, a);
    }
    keep_candidates_where(list, [&](double p) { return in_voice_window(params, k, m, p); });
    sort_by_distance_from(list, x);
    if (list.size() > limit) list.resize(limit);
    return list;
}

// The current pitch comes first, then the optional second pitch, then positions below the melody.
// For x = 60, m = 72 and distances 5 and 7 the anchors are 60, 67 and 65.
std::vector<double> anchors_below(double x, double m, std::initializer_list<double> distances,
                                  std::optional<double> y = std::nullopt) {
    std::vector<double> out{x};
    if (y) out.push_back(*y);
    for (double d : distances) out.push_back(m - d);
    return out;
}

// The opposite of stack_clashes_with_melody for a single pitch; the two must keep the same limits.
bool melody_clean(double p, double m) {
    const double d = std::fabs(p - m), r = fmod12(d);
    return r != 1.0 && r != 11.0 && !(d <= 8.0 && r == 6.0);
}

}  // namespace

std::vector<double> doubling_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double m,
                                                     const std::vector<double>& chord, std::optional<double> root) {
    std::vector<double> sources;
    if (k == 2 && root) {
        // The root is placed before the other classes because it may come from a separate source
        // and be missing from the chord list.
        sources.push_back(*root);
        for (double c : chord) sources.push_back(c);
    } else if (k == 1) {
        for (double c : chord) {
            // Leaving out the melody's class keeps the middle voice from being offered the very
            // doubling this search is meant to remove.
            if (c != pitch_class(m)) sources.push_back(c);
        }
    } else {
        sources = chord;
    }
    const std::vector<double> anchors = k == 0   ? anchors_below(x, m, {5, 7, 8, 10, 12})
                                        : k == 1 ? anchors_below(x, m, {7, 9, 10, 12, 14})
                                                 : anchors_below(x, m, {10, 12, 15, 17, 19});
    // The present pitch is seeded, so a voice can stay where it is even on a pitch that is not
    // among the source classes.
    return chord_tone_candidates(params, k, x, m, {x}, sources, anchors, 12);
}

std::vector<double> clash_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double m,
                                                  const std::vector<double>& chord) {
    const std::vector<double> anchors = k == 0   ? anchors_below(x, m, {4, 7, 12})
                                        : k == 1 ? anchors_below(x, m, {8, 12, 16})
                                                 : anchors_below(x, m, {12, 16, 19, 24});
    // Nothing is seeded here, so only chord tones are offered and a voice on a foreign note has to
    // move.
    return chord_tone_candidates(params, k, x, m, {}, chord, anchors, 12);
}

std::vector<double> leap_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double y,
                                                 double m, const std::vector<double>& chord) {
    // `y` is a second anchor; repeated_sonority_pass passes the voice's pitch in the previous
    // slot, so positions near both the present and the previous stack are offered.
    const std::vector<double> anchors = k == 0   ? anchors_below(x, m, {5, 7, 8, 10}, y)
                                        : k == 1 ? anchors_below(x, m, {8, 10, 12, 14}, y)
                                                 : anchors_below(x, m, {12, 15, 17, 19}, y);
    return chord_tone_candidates(params, k, x, m, {}, chord, anchors, 16);
}

std::vector<Stack> candidate_stacks_for_slot(const BelowSearchParams& params, const Stack& current, double m,
                                             const std::vector<double>& chord, std::optional<double> root,
                                             double start) {
    // The number of chord tones sounding now is the least a candidate may offer, so no listed
    // alternative thins out the chord.
    const std::size_t j = count_chord_tones_sounding(current, chord);
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) {
        lists[k] = voice_candidate_pitches(params, k, current[k], m, chord, root);
        // Lists of 8 limit the search to 512 stacks, of which the best 18 are kept.
        if (lists[k].size() > 8) lists[k].resize(8);
    }
    const SlotScoring scoring{&params, current, m, &chord, root, start};
    return best_descending_stacks(lists, current, scoring, 18,
                                  [&](const Stack& s) { return count_chord_tones_sounding(s, chord) >= j; });
}

double doubling_repair_stack_cost(const Stack& t, const Stack& s, double m, const std::vector<double>& chord,
                                  std::optional<double> root) {
    // An infinite cost can never win against a finite one, so no separate validity check is needed
    // in the search.
    if (!(m > t[0] && t[0] > t[1] && t[1] > t[2])) return kInf;
    double cost = 900.0 * static_cast<double>(missing_chord_tones(t, chord));
    static constexpr double kMotion[3] = {1.05, 1.05, 0.9};
    // Weight and target distance below the melody per voice: 7 semitones for the top, 10 for the
    // middle, 15 for the bass. A top voice 9 below pays 16 x 2 = 32.
    static constexpr double kTarget[3][2] = {{16, 7}, {12, 10}, {8, 15}};
    for (std::size_t j = 0; j < 3; ++j) {
        const double d = m - t[j], r = remainder_of(d);
        cost += kMotion[j] * std::fabs(t[j] - s[j]);
        if (!holds_class(chord, t[j])) cost += 480.0;
        if (std::fabs(d) <= 8.0 && harsh_remainder(r)) cost += 1600.0;
        if (j < 2 && std::fabs(d) <= 6.0 && near_second_remainder(r)) cost += 360.0;
        cost += kTarget[j][0] * std::fabs(d - kTarget[j][1]);
    }
    static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : kPairs) {
        const double e = t[pair[0]] - t[pair[1]], r = fmod12(e);
        if (e <= 8.0 && harsh_remainder(r)) cost += 1200.0;
        if (t[pair[0]] <= 58.0 && e <= 3.0 && near_second_remainder(r)) cost += 420.0;
    }
    // The reason for the search: the doubling in the middle voice costs more than any other single
    // fault in this function, so the search moves away from it wherever the lists allow.
    if (is_middle_voice_melody_doubling(t, m, chord, root)) cost += 2600.0;
    const double d_bot = m - t[2];
    const double pt = pitch_class(t[0]), pm = pitch_class(t[1]), pb = pitch_class(t[2]), h = pitch_class(m);
    if (d_bot >= 12.0 && pb == h && contains_value(chord, pt) && contains_value(chord, pm) && pt != pm) {
        // A bass on the root may double the melody for a small charge, as long as the middle voice
        // does not double it as well.
        if (root && *root == pb && pm != h) cost += 80.0;
        else cost += 980.0 + 10.0 * std::fabs(d_bot - 17.0);
    }
    if (root && pb == *root) cost -= 90.0;
    return cost;
}

double bass_candidate_cost(double a, const Stack& s, double m, const std::vector<double>& chord,
                           std::optional<double> root) {
    const double f = pitch_class(a), g = pitch_class(s[1]), h = pitch_class(m);
    // The bass is drawn to 18 semitones below the melody and weakly to where it is. With melody
    // 72, a bass moving from 48 to 53 pays 8 x 1 + 1.2 x 5 = 14.
    double cost = 8.0 * std::fabs(m - a - 18.0) + 1.2 * std::fabs(a - s[2]);
    // Keeps the bass at least 5 below the middle voice, and charges 14 for each semitone beyond
    // 16.
    if (s[1] - a < 5.0) cost += 260.0;
    if (s[1] - a > 16.0) cost += 14.0 * (s[1] - a - 16.0);
    // Doubling the melody costs 900, but just 40 when the bass is the root and the middle voice is
    // on another class.
    if (f == h) cost += (root && *root == f && g != h) ? 40.0 : 900.0;
    if (!contains_value(chord, f)) cost += 320.0;
    if (f == g || f == pitch_class(s[0])) cost += 24.0;
    if (a < 29.0) cost += 16.0 * (29.0 - a);
    if (root && *root == f && *root != h) cost -= 10.0;
    return cost;
}

void consider_leap_repair_candidate(const LeapRepairState& st, const Stack& q, Stack& best, double& best_cost) {
    if (count_chord_tones_sounding(q, *st.chord) < 3) return;
    // A candidate that would still leap under the steady melody is no repair and is dropped
    // whatever it costs.
    if (bass_leap_under_steady_melody(st.previous[0], st.previous[2], q[0], q[2], st.previous_melody, st.melody)) return;
    double cost = smooth_pop_stack_candidate_score(*st.params, q, st.current, st.melody, *st.chord, st.root, st.start);
    cost += stack_motion_cost(st.previous, q);
    if (st.next) cost += stack_motion_cost(q, *st.next);
    // Until something has replaced the current stack, a candidate may cost up to 140 more than the
    // baseline, because removing the leap justifies that. Afterwards a candidate has to beat the
    // best by more than 48.
    const bool accept = best == st.current ? (best_cost > cost + 48.0 || cost <= st.baseline_cost + 140.0)
                                           : best_cost > cost + 48.0;
    if (!accept) return;
    best_cost = cost;
    best = q;
}

std::optional<std::string> chord_coverage_signature(const Stack& stack, const std::vector<double>& chord, bool enabled,
                                                    double root) {
    // Works like the interval label but demands that every chord class sounds. A chord of more
    // than three different classes therefore never has a signature.
    if (!enabled || missing_chord_tones(stack, chord) != 0) return std::nullopt;
    std::string text;
    for (std::size_t j = 0; j < 3; ++j) {
        if (j) text += '/';
        text += shortest_number_text(pitch_class(pitch_class(stack[j]) - root));
    }
    return text;
}

// ---- Later repairs: the passes --------------------------------------------------------------------

namespace {

std::vector<double> placements_of(double c, double around) {
    std::vector<double> out;
    // Reduces its input first, so callers may pass a full pitch when they want its class in other
    // octaves.
    push_placements(out, pitch_class(c), around);
    return out;
}

Stack with_voice(Stack s, std::size_t v, double p) {
    s[v] = p;
    return s;
}

bool descending(const Stack& s) { return s[0] > s[1] && s[1] > s[2]; }

}  // namespace

void missing_chord_tone_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord) continue;
        const std::vector<double>& chord = view.chord->pitch_classes;
        const double mel = view.melody;
        const Stack current = stack_at_slot(voices, i);
        // How often each pitch class sounds in the stack, from which both the missing chord tones
        // and the doubled voices are read.
        std::vector<PitchCount> tally;
        for (double p : current) {
            const double c = pitch_class(p);
            auto it = std::find_if(tally.begin(), tally.end(), [&](const PitchCount& e) { return e.pitch == c; });
            if (it == tally.end()) tally.push_back(PitchCount{c, 1});
            else ++it->count;
        }
        const auto count_of = [&](double c) {
            for (const PitchCount& e : tally) {
                if (e.pitch == c) return e.count;
            }
            return std::size_t{0};
        };
        std::vector<double> missing;
        for (double c : chord) {
            if (count_of(c) == 0) missing.push_back(c);
        }
        std::vector<std::size_t> doubled;
        // The order middle, bass, top matters for ties, since a later voice has to be strictly
        // cheaper to win.
        for (std::size_t v : {1u, 2u, 0u}) {
            if (count_of(pitch_class(current[v])) >= 2) doubled.push_back(v);
        }
        // A repair needs a tone to add and a voice to spare. Without both the slot is left
        // altogether, including by the melody step further down.
        if (missing.empty() || doubled.empty()) continue;

        std::optional<std::pair<std::size_t, double>> best;
        double best_cost = kInf;
        for (std::size_t v : doubled) {
            for (double c : missing) {
                for (double p : placements_of(c, current[v])) {
                    if (!in_voice_window(frame.params, v, mel, p)) continue;
                    const Stack s = with_voice(current, v, p);
                    if (!descending(s) || close_interval_clash(s[0], s[1]) || close_interval_clash(s[0], s[2]) ||
                        close_interval_clash(s[1], s[2]))
                        continue;
                    const double d = std::fabs(p - mel), r = fmod12(d);
                    if (d <= 8.0 && harsh_remainder(r)) continue;
                    // The bass may form a close second with the melody; the upper voices may not.
                    if (v != 2 && d <= 5.0 && near_second_remainder(r)) continue;
                    // The surcharges make the middle voice the cheapest to move, then the top,
                    // then the bass. A landing spot within 4 semitones of the melody costs 16
                    // more.
                    const double cost = std::fabs(p - current[v]) + (d < 4.0 ? 16.0 : 0.0) + (v == 2 ? 12.0 : 0.0) +
                                        (v == 0 ? 8.0 : 0.0);
                    if (!best || cost < best_cost) {
                        best = std::make_pair(v, p);
                        best_cost = cost;
                    }
                }
            }
        }
        // At most one voice changes here, even when several tones are missing.
        if (best) voices[best->first].notes[i].pitch = best->second;

        // Read again because the line above may have changed a voice.
        Stack stack = stack_at_slot(voices, i);
        for (std::size_t v = 0; v < 3; ++v) {
            const double r0 = fmod12(std::fabs(stack[v] - mel));
            if (r0 != 1.0 && r0 != 11.0) continue;
            std::vector<double> classes;
            // For the bass the root is tried first and so wins ties; it may also be absent from
            // the chord list.
            if (v == 2) classes.push_back(view.chord->root);
            for (double c : chord) classes.push_back(c);
            std::optional<double> pick;
            double pick_cost = kInf;
            for (double c : classes) {
                for (double p : placements_of(c, stack[v])) {
                    if (!in_voice_window(frame.params, v, mel, p) || !descending(with_voice(stack, v, p))) continue;
                    const double d = std::fabs(p - mel), r = fmod12(d);
                    if (r == 1.0 || r == 11.0) continue;
                    if (v != 2 && d <= 5.0 && (r == 2.0 || r == 10.0)) continue;
                    bool clash = false;
                    for (std::size_t o = 0; o < 3; ++o) {
                        if (o != v && close_interval_clash(p, stack[o])) clash = true;
                    }
                    if (clash) continue;
                    const double cost = std::fabs(p - stack[v]) + (d <= 7.0 ? 10.0 : 0.0) + (v == 2 ? 12.0 : 0.0) +
                                        (v == 0 ? 8.0 : 0.0);
                    if (!pick || cost < pick_cost) {
                        pick = p;
                        pick_cost = cost;
                    }
                }
            }
            if (pick) {
                voices[v].notes[i].pitch = *pick;
                // The working copy follows the change, so the voices still to come are checked
                // against the new pitch.
                stack[v] = *pick;
            }
        }
    }
}

void stack_rescore_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord) continue;
        const std::vector<double>& chord = view.chord->pitch_classes;
        const std::optional<double> root = view.chord->root;
        const Stack current = stack_at_slot(voices, i);
        // Only slots with the doubled melody in the middle voice are searched. The others are
        // skipped without working out a cost.
        if (!is_middle_voice_melody_doubling(current, view.melody, chord, root)) continue;
        const auto search = [&] {
            std::array<std::vector<double>, 3> lists;
            for (std::size_t v = 0; v < 3; ++v)
                lists[v] = doubling_repair_voice_candidates(frame.params, v, current[v], view.melody, chord, root);
            Stack best = current;
            double best_cost = doubling_repair_stack_cost(current, current, view.melody, chord, root);
            for_each_descending(lists[0], lists[1], lists[2], [&](const Stack& s) {
                const double cost = doubling_repair_stack_cost(s, current, view.melody, chord, root);
                // A margin of 36 guards against moving voices for little. As each new best raises
                // the bar again, the result can depend on the order of the lists.
                if (best_cost > cost + 36.0) {
                    best = s;
                    best_cost = cost;
                }
            });
            return best;
        };
        const Stack& best = below_slot_search_memos().rescored.answer(
            i, slot_search_input(frame.params, current, view.melody, chord, root, view.start), search);
        if (best != current) set_slot_stack(voices, i, best);
    }
}

void bass_melody_doubling_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord) continue;
        const std::vector<double>& chord = view.chord->pitch_classes;
        const double root = view.chord->root, mel = view.melody, pm = pitch_class(mel);
        const Stack s = stack_at_slot(voices, i);
        const double t = s[0], m = s[1], b = s[2];
        std::vector<double> upper;
        for (double v : {t, m}) {
            const double c = pitch_class(v);
            if (contains_value(chord, c) && !contains_value(upper, c)) upper.push_back(c);
        }
        // The pass acts when the bass doubles the melody an octave or more below and the upper
        // voices already sound two different chord tones.
        if (upper.size() != 2 || pitch_class(b) != pm || !(mel - b >= 12.0)) continue;
        // A root in the bass may double the melody, provided the middle voice does not do so too.
        if (root == pitch_class(b) && pitch_class(m) != pm) continue;
        // q holds the cost of the best bass so far and starts with the present one, so staying is
        // always an option.
        double q = bass_candidate_cost(b, s, mel, chord, root);
        std::vector<double> list;
        for (double c : chord) {
            if (c == pm) continue;
            for (double r : {b, m - 7.0, m - 10.0, mel - 17.0, mel - 19.0, mel - 21.0, mel - 24.0}) push_placements(list, c, r);
        }
        // These steps are added whatever their class, so foreign notes and the melody's class can
        // appear here. bass_candidate_cost charges for both.
        for (double o : {-12.0, -7.0, -5.0, -4.0, -3.0, 3.0, 4.0, 5.0, 7.0, 12.0}) push_unique_value(list, b + o);
        double best = b;
        for (double p : list) {
            // The bass has to stay under the middle voice; the upper voices are not moved in this
            // pass.
            if (p == b || !(p < m) || !in_voice_window(frame.params, 2, mel, p)) continue;
            const double d = std::fabs(p - mel), r = fmod12(d);
            if (d <= 8.0 && harsh_remainder(r)) continue;
            // A low bass, at 52 or below, must avoid seconds and sevenths with the melody in every
            // octave, not just close ones.
            if (p <= 52.0 && near_second_remainder(r)) continue;
            if (close_interval_clash(p, t) || close_interval_clash(p, m)) continue;
            const double k = bass_candidate_cost(p, s, mel, chord, root);
            if (q > k + 24.0) {
                best = p;
                q = k;
            }
        }
        if (best != b) voices[2].notes[i].pitch = best;
    }
}

// Records the voices as they stand after the repairs. Candidates come from
// candidate_stacks_for_slot, which never thins out the chord, and no scores are kept with them.
std::vector<SlotStackRecord> slot_stack_record_build(const std::vector<Voice>& voices, const FinalizationFrame& frame) {
    std::vector<SlotStackRecord> records;
    for (std::size_t i = 0; i < frame.slot_count; ++i) {
        const SlotView view = view_slot(voices, frame, i);
        if (!view.chord || view.chord->pitch_classes.size() < 3) continue;
        SlotStackRecord r;
        r.root = view.chord->root;
        r.chord_pitch_classes = view.chord->pitch_classes;
        r.stack = stack_at_slot(voices, i);
        r.label = stack_interval_label(r.stack, r.chord_pitch_classes, r.root);
        r.candidates = below_slot_search_memos().covering_stacks.answer(
            i, slot_search_input(frame.params, r.stack, view.melody, r.chord_pitch_classes, r.root, view.start), [&] {
                return candidate_stacks_for_slot(frame.params, r.stack, view.melody, r.chord_pitch_classes, r.root,
                                                 view.start);
            });
        r.slot = i;
        r.melody_pitch = view.melody;
        r.start = view.start;
        records.push_back(std::move(r));
    }
    return records;
}

namespace {

// What adjacent_pair_score reads of one of the pair's stacks alone: the pass prices every pair of
// the two slots' candidates, so each stack's score and label are worked out once.
struct PairSide {
    Stack stack{};
    double score = 0.0;  // record_score of the stack in its record
    std::optional<std::string> label;
};

PairSide pair_side(const BelowSearchParams& params, const SlotStackRecord& r, const Stack& s) {
    return PairSide{s, record_score(params, r, s), stack_interval_label(s, r.chord_pitch_classes, r.root)};
}

// The joint price of two neighbouring stacks, including the movement in from the slot before and
// out to the one after. `before` and `after` are null at the ends of the sequence.
double adjacent_pair_score(const SlotStackRecord& e, const SlotStackRecord& l, const Stack* before, const Stack* after,
                           const PairSide& x, const PairSide& y) {
    const Stack& a = x.stack;
    const Stack& b = y.stack;
    double cost = x.score + y.score;
    cost += stack_motion_cost(a, b);
    if (before) cost += stack_motion_cost(*before, a);
    if (after) cost += stack_motion_cost(b, *after);
    // Repeating one arrangement under a nearly still melody costs 220.
    if (x.label && y.label && *x.label == *y.label && std::fabs(e.melody_pitch - l.melody_pitch) <= 3.0) cost += 220.0;
    // The leap this pass is after costs 1800, so a pair that avoids it should win unless it is
    // much worse elsewhere.
    if (bass_leap_under_steady_melody(a[0], a[2], b[0], b[2], e.melody_pitch, l.melody_pitch)) cost += 1800.0;
    return cost;
}

bool within_octave_of(const Stack& s, const Stack& reference) {
    for (std::size_t j = 0; j < 3; ++j) {
        if (!(std::fabs(s[j] - reference[j]) <= 12.0)) return false;
    }
    return true;
}

}  // namespace

void adjacent_pair_leap_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                             const FinalizationFrame& frame) {
    // Goes through neighbouring pairs from the start and updates the records as it goes, so a pair
    // is judged with the changes already made to the one before.
    for (std::size_t k = 1; k < records.size(); ++k) {
        SlotStackRecord& e = records[k - 1];
        SlotStackRecord& l = records[k];
        if (std::fabs(l.melody_pitch - e.melody_pitch) > 3.0) continue;
        if (!bass_leap_under_steady_melody(e.stack[0], e.stack[2], l.stack[0], l.stack[2], e.melody_pitch, l.melody_pitch))
            continue;
        const Stack* before = k >= 2 ? &records[k - 2].stack : nullptr;
        const Stack* after = k + 1 < records.size() ? &records[k + 1].stack : nullptr;
        const double current = adjacent_pair_score(e, l, before, after, pair_side(frame.params, e, e.stack),
                                                   pair_side(frame.params, l, l.stack));
        const auto sides_within_octave = [&](const SlotStackRecord& r) {
            std::vector<PairSide> sides;
            for (const Stack& s : r.candidates) {
                // Keeps each voice within an octave of where it is now, so that removing one leap
                // does not move the stack far away.
                if (within_octave_of(s, r.stack)) sides.push_back(pair_side(frame.params, r, s));
            }
            return sides;
        };
        const std::vector<PairSide> earlier = sides_within_octave(e);
        const std::vector<PairSide> later = sides_within_octave(l);
        Stack best_a = e.stack, best_b = l.stack;
        double best_cost = current;
        for (const PairSide& x : earlier) {
            for (const PairSide& y : later) {
                const double cost = adjacent_pair_score(e, l, before, after, x, y);
                // Each replacement must win by more than 40 points.
                if (best_cost > cost + 40.0) {
                    best_a = x.stack;
                    best_b = y.stack;
                    best_cost = cost;
                }
            }
        }
        if (!(current > best_cost + kTie)) continue;
        const bool leap_left =
            bass_leap_under_steady_melody(best_a[0], best_a[2], best_b[0], best_b[2], e.melody_pitch, l.melody_pitch);
        // A pair that still contains the leap is accepted only for a gain of 180 or more.
        if (leap_left && !(current - best_cost >= 180.0)) continue;
        set_slot_stack(voices, e.slot, best_a);
        set_slot_stack(voices, l.slot, best_b);
        e.stack = best_a;
        l.stack = best_b;
        e.label = stack_interval_label(e.stack, e.chord_pitch_classes, e.root);
        l.label = stack_interval_label(l.stack, l.chord_pitch_classes, l.root);
    }
}

namespace {

// Keeps the class of x and looks for its best octave. `a` weighs fully and `b` at three quarters
// in the ranking, and the eight best are returned. The list can be empty.
std::vector<double> voice_register_candidates(const BelowSearchParams& params, std::size_t v, double x, double a,
                                              double b, double mel) {
    static constexpr double kRefs[3][3] = {{5, 7, 9}, {8, 10, 12}, {12, 15, 17}};
    std::vector<double> list;
    const double c = pitch_class(x);
    push_placements(list, c, a);
    push_placements(list, c, b);
    for (double d : kRefs[v]) push_placements(list, c, mel - d);
    keep_candidates_where(list, [&](double p) { return in_voice_window(params, v, mel, p); });
    if (list.size() >= 2) {
        stable_sort_by_key(list, [&](double p) { return std::fabs(p - a) + 0.75 * std::fabs(p - b); },
                           "distances are finite");
    }
    if (list.size() > 8) list.resize(8);
    return list;
}

}  // namespace

// Handles a leap between two slots with the same melody pitch and the same chord classes.
// Repeating the previous stack is the first remedy considered, then rotations of it, then nearby
// chord tones.
void repeated_sonority_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                            const FinalizationFrame& frame) {
    for (std::size_t k = 1; k < records.size(); ++k) {
        const SlotStackRecord& prev = records[k - 1];
        SlotStackRecord& r = records[k];
        // Copies, because the record's stack is overwritten at the end of the loop while these are
        // still being compared.
        const Stack a = prev.stack, b = r.stack;
        if (prev.melody_pitch != r.melody_pitch) continue;
        if (!same_pitch_class_multiset(prev.chord_pitch_classes, r.chord_pitch_classes)) continue;
        if (!bass_leap_under_steady_melody(a[0], a[2], b[0], b[2], prev.melody_pitch, r.melody_pitch)) continue;
        LeapRepairState st;
        st.chord = &r.chord_pitch_classes;
        st.previous = a;
        st.previous_melody = prev.melody_pitch;
        st.melody = r.melody_pitch;
        st.params = &frame.params;
        st.current = b;
        st.root = r.root;
        st.start = r.start;
        if (k + 1 < records.size()) st.next = records[k + 1].stack;
        const auto cost_of = [&](const Stack& s) {
            double c = record_score(frame.params, r, s) + stack_motion_cost(a, s);
            if (st.next) c += stack_motion_cost(s, *st.next);
            return c;
        };
        const double keep = cost_of(b);
        st.baseline_cost = keep;
        Stack best = b;
        double best_cost = keep;
        const double repeat_cost = cost_of(a);
        // Repeating the previous stack is taken as the starting point unless it costs more than
        // 1200 points above staying. The later candidates then have to beat it.
        if (keep + 1200.0 >= repeat_cost) {
            best = a;
            best_cost = repeat_cost;
        }
        const Stack classes{pitch_class(a[0]), pitch_class(a[1]), pitch_class(a[2])};
        // The previous stack's classes rotated among the voices: from classes 4/0/7 these are
        // 0/7/4 and 7/4/0.
        for (const Stack& rotation : {Stack{classes[1], classes[2], classes[0]}, Stack{classes[2], classes[0], classes[1]}}) {
            std::array<std::vector<double>, 3> lists;
            // Here the present pitch weighs more than the previous one when octaves are ranked.
            for (std::size_t v = 0; v < 3; ++v)
                lists[v] = voice_register_candidates(frame.params, v, rotation[v], b[v], a[v], r.melody_pitch);
            for_each_descending(lists[0], lists[1], lists[2],
                                [&](const Stack& s) { consider_leap_repair_candidate(st, s, best, best_cost); });
        }
        std::array<std::vector<double>, 3> nearby;
        for (std::size_t v = 0; v < 3; ++v)
            nearby[v] = leap_repair_voice_candidates(frame.params, v, b[v], a[v], r.melody_pitch, r.chord_pitch_classes);
        for_each_descending(nearby[0], nearby[1], nearby[2],
                            [&](const Stack& s) { consider_leap_repair_candidate(st, s, best, best_cost); });
        if (best == b) continue;
        set_slot_stack(voices, r.slot, best);
        r.stack = best;
        r.label = stack_interval_label(best, r.chord_pitch_classes, r.root);
    }
}

namespace {

// These two passes read melody note k, or the first melody note past the melody's end.
double indexed_melody_pitch(const std::vector<Note>& melody, std::size_t k) {
    return k < melody.size() ? melody[k].pitch : melody.front().pitch;
}

bool all_chord_tones(const Stack& s, const std::vector<double>& chord) {
    return holds_class(chord, s[0]) && holds_class(chord, s[1]) && holds_class(chord, s[2]);
}

}  // namespace

void chord_coverage_triple_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    const BelowSearchParams& params = frame.params;
    for (std::size_t k = 0; k < frame.slot_count; ++k) {
        const double start = voices[0].notes[k].start;
        const std::optional<RootedSlotChord> chord_at = slot_chord_with_root(k, start, frame.chord);
        if (!chord_at || chord_at->pitch_classes.size() < 3) continue;
        const std::vector<double>& chord = chord_at->pitch_classes;
        const double root = chord_at->root;
        const Stack s = stack_at_slot(voices, k);
        const double t = s[0], m = s[1], b = s[2];
        const double mel = indexed_melody_pitch(*frame.melody, k);
        const std::optional<std::string> sig = chord_coverage_signature(s, chord, true, root);
        // The first half repairs a stack that misses a chord tone, holds a foreign note or clashes
        // with the melody. The coverage test is strict here, but a replacement may leave out
        // excused tones.
        if (missing_chord_tones(s, chord) != 0 || !all_chord_tones(s, chord) || stack_clashes_with_melody(s, mel)) {
            std::array<std::vector<double>, 3> lists;
            for (std::size_t v = 0; v < 3; ++v) lists[v] = clash_repair_voice_candidates(params, v, s[v], mel, chord);
            std::optional<Stack> best;
            double best_cost = kInf;
            for_each_descending(lists[0], lists[1], lists[2], [&](const Stack& c) {
                if (!stack_covers_chord(c, chord, mel)) return;
                if (!melody_clean(c[0], mel) || !melody_clean(c[1], mel) || !melody_clean(c[2], mel)) return;
                // Voices are drawn 8 semitones apart: a gap of 5 pays 20 x 3 = 60. The rest is the
                // distance each voice moves.
                double cost = 20.0 * std::max(0.0, c[2] - c[1] + 8.0) + std::fabs(c[1] - m) + 1.2 * std::fabs(c[0] - t) +
                              0.9 * std::fabs(c[2] - b) + 20.0 * std::max(0.0, c[1] - c[0] + 8.0);
                if (pitch_class(c[2]) == root) cost -= 10.0;
                if (cost < best_cost) {
                    best = c;
                    best_cost = cost;
                }
            });
            // A replacement dearer than 240 is refused, and the slot goes on to the second half.
            if (best && best_cost <= 240.0) {
                set_slot_stack(voices, k, *best);
                continue;
            }
        }
        // The second half needs a complete chord and a bass on the melody's class. It trades the
        // classes of the middle voice and the bass so that the bass no longer doubles the melody.
        if (!sig || pitch_class(b) != pitch_class(mel)) continue;
        const double middle_ceiling = std::min(mel - 1.0, ceiling_for_high_melody_by_mode(mel, params.ceiling, 2));
        const double bottom_ceiling = std::min(mel - 1.0, ceiling_for_high_melody_by_mode(mel, params.ceiling, 3));
        const auto allowed = [&](double p) { return !params.allowed_set || holds_class(*params.allowed_set, p); };
        // The middle voice takes the bass's class, looked for around 8 above its present pitch but
        // below the top voice.
        std::vector<double> middles = placements_of(b, m + 8.0);
        keep_candidates_where(middles, [&](double p) {
            return p >= params.voice_floor && p <= middle_ceiling && p < mel && p < t && p > b && allowed(p);
        });
        sort_by_distance_from(middles, m);
        // The bass takes the middle voice's class, looked for around 4 above its present pitch.
        std::vector<double> bottoms = placements_of(m, b + 4.0);
        keep_candidates_where(bottoms, [&](double p) {
            return p >= params.bass_floor && p <= bottom_ceiling && p < mel && pitch_class(p) != pitch_class(mel) &&
                   allowed(p);
        });
        sort_by_distance_to_bottom(bottoms, s);
        bool done = false;
        for (double y : middles) {
            if (done || !(y < t) || !(std::fabs(y - m) <= 12.0)) continue;
            for (double z : bottoms) {
                // Neither voice may move more than an octave, and the two may lie at most 14
                // apart.
                if (!(z < y) || !(y - z <= 14.0) || !(std::fabs(z - b) <= 12.0)) continue;
                const auto next_sig = chord_coverage_signature(Stack{t, y, z}, chord, true, root);
                // The trade counts only when the chord stays complete and the arrangement really
                // changes. The first pair that qualifies is written, and as both lists are sorted
                // by distance it is a near one.
                if (next_sig && *next_sig != *sig) {
                    voices[1].notes[k].pitch = y;
                    voices[2].notes[k].pitch = z;
                    done = true;
                    break;
                }
            }
        }
    }
}

void final_melody_clash_pass(std::vector<Voice>& voices, const FinalizationFrame& frame) {
    for (std::size_t k = 0; k < frame.slot_count; ++k) {
        const double start = voices[0].notes[k].start;
        const std::optional<RootedSlotChord> chord_at = slot_chord_with_root(k, start, frame.chord);
        if (!chord_at || chord_at->pitch_classes.size() < 3) continue;
        const std::vector<double>& chord = chord_at->pitch_classes;
        const Stack s = stack_at_slot(voices, k);
        const double mel = indexed_melody_pitch(*frame.melody, k);
        const bool non_chord = !all_chord_tones(s, chord);
        const bool covered = stack_covers_chord(s, chord, mel);
        const bool clash = stack_clashes_with_melody(s, mel);
        // Any one of the three faults, a foreign note, a clash or a missing tone that is not
        // excused, is enough to search.
        if (!non_chord && !clash && covered) continue;
        std::array<std::vector<double>, 3> lists;
        for (std::size_t v = 0; v < 3; ++v) lists[v] = clash_repair_voice_candidates(frame.params, v, s[v], mel, chord);
        std::optional<Stack> best;
        double best_cost = kInf;
        for_each_descending(lists[0], lists[1], lists[2], [&](const Stack& c) {
            // Every candidate has to cure all three faults at once.
            if (!stack_covers_chord(c, chord, mel) || !all_chord_tones(c, chord)) return;
            if (!melody_clean(c[0], mel) || !melody_clean(c[1], mel) || !melody_clean(c[2], mel)) return;
            // Gaps under 5 semitones are charged, more between the upper voices: a gap of 3 there
            // pays 36 x 2 = 72, and 28 x 2 = 56 between the lower two.
            double cost = 36.0 * std::max(0.0, c[1] - c[0] + 5.0) + 28.0 * std::max(0.0, c[2] - c[1] + 5.0) +
                          1.2 * std::fabs(c[0] - s[0]) + std::fabs(c[1] - s[1]) + 0.85 * std::fabs(c[2] - s[2]);
            if (pitch_class(c[2]) == chord_at->root) cost -= 12.0;
            if (cost < best_cost) {
                best = c;
                best_cost = cost;
            }
        });
        // A clash or a foreign note is replaced at any price. When only the coverage falls short,
        // the replacement may cost at most 320.
        if (best && (clash || non_chord || best_cost <= 320.0)) set_slot_stack(voices, k, *best);
    }
}

// ---- The second pass ----------------------------------------------------------------------------

double leap_cost(double l, double c) {
    // Banded price for a move of l semitones, with c per semitone. A move of 12 at 0.88 costs
    // 10.56 + 1220 + 78 = 1308.56; below 10 just the per-semitone part applies.
    double cost = c * l;
    if (l >= 24.0) cost += 1780.0 + 84.0 * (l - 23.0);
    else if (l >= 12.0) cost += 1220.0 + 78.0 * (l - 11.0);
    else if (l >= 10.0) cost += 180.0 + 22.0 * (l - 9.0);
    return cost;
}

namespace {

// Preferred distances below the melody for the top, middle and bass voices. The second pass
// charges by how far a pitch lies from the nearest of these.
constexpr double kSecondPassIntervals[3][6] = {
    {4, 5, 7, 8, 9, 12}, {7, 9, 12, 14, 16, 19}, {12, 14, 17, 19, 24, 31}};

const std::vector<double>& second_pass_intervals(std::size_t v) {
    // Built once and shared, so callers can hold a reference for as long as they like.
    static const std::vector<double> tables[3] = {
        std::vector<double>(std::begin(kSecondPassIntervals[0]), std::end(kSecondPassIntervals[0])),
        std::vector<double>(std::begin(kSecondPassIntervals[1]), std::end(kSecondPassIntervals[1])),
        std::vector<double>(std::begin(kSecondPassIntervals[2]), std::end(kSecondPassIntervals[2]))};
    return tables[std::min<std::size_t>(v, 2)];
}

double nearest_interval_gap(double d, const std::vector<double>& intervals) {
    // The list must not be empty; at(0) throws if it is.
    double best = std::fabs(d - intervals.at(0));
    for (double t : intervals) best = std::min(best, std::fabs(d - t));
    return best;
}

// The distance is used as given, so callers pass a size or the gap of a descending pair, not a
// negative gap.
bool strong_clash(double d) { return d <= 8.0 && harsh_remainder(fmod12(d)); }
bool second_clash(double d) { return d <= 6.0 && near_second_remainder(fmod12(d)); }

bool usable_chord(const std::optional<std::vector<double>>& chord) { return chord && !chord->empty(); }

bool allowed_by(const std::optional<std::vector<double>>& set, double p) { return !set || holds_class(*set, p); }

double bound_below_melody(double ceiling, double m) { return std::isnan(ceiling) ? m - 1.0 : std::min(ceiling, m - 1.0); }

// Appends pc(c) + 12 (floor(s / 12) + j), j = -3..2, for each chord class c.
template <typename Add>
void six_placements(const std::vector<double>& chord, double seed, Add add) {
    const double q = std::floor(seed / 12.0);
    for (double c : chord) {
        // Reaches three octaves down and two up. Class 7 around seed 60 gives 31, 43, 55, 67, 79
        // and 91.
        for (double j = -3.0; j <= 2.0; j += 1.0) add(pitch_class(c) + 12.0 * (q + j));
    }
}

void push_six_placements(std::vector<double>& list, const std::vector<double>& chord, double seed) {
    six_placements(chord, seed, [&](double p) { push_unique_value(list, p); });
}

void push_six_placements(DistinctValues& list, const std::vector<double>& chord, double seed) {
    six_placements(chord, seed, [&](double p) { list.add(p); });
}

}  // namespace

// Ranks one voice's pitches before stacks are formed. The pull to the neighbouring slots is weaker
// here than in the stack cost, since it only decides which ten pitches survive.
double second_pass_voice_candidate_cost(double m, const std::vector<double>& intervals, std::size_t role, double anchor,
                                        std::optional<double> previous, std::optional<double> next, double x) {
    check_invariant(!intervals.empty(), "the preferred intervals are given");
    const double d = std::fabs(m - x), g = fmod12(d);
    const double weight = role == 0 ? 15.0 : role == 1 ? 12.0 : 9.0;
    const double factor = role == 0 ? 0.94 : role == 1 ? 0.88 : 0.82;
    const double fit = nearest_interval_gap(d, intervals) * weight;
    const double leap = previous ? 0.55 * leap_cost(std::fabs(x - *previous), factor) : 0.0;
    const double pull = next ? 0.22 * std::fabs(x - *next) : 0.0;
    const double harsh = d <= 8.0 && harsh_remainder(g) ? 1700.0 : 0.0;
    const double close = d <= 6.0 && near_second_remainder(g) ? 380.0 : 0.0;
    return std::fabs(x - anchor) + fit + leap + pull + harsh + close;
}

double second_pass_register_floor(const SecondPassParams& params, std::size_t v, double m) {
    // Up to melody 50 these fixed floors replace the configured ones altogether, even where a
    // configured floor is lower. That differs from voice_floor_for_melody, which takes the smaller
    // of the two.
    static constexpr double kLow[3] = {33, 29, 24}, kMid[3] = {35, 31, 28};
    const std::size_t role = std::min<std::size_t>(v, 2);
    if (m <= 45.0) return kLow[role];
    if (m <= 50.0) return kMid[role];
    return role == 2 ? params.bass_floor : params.voice_floor;
}

bool redundant_middle_melody_double(const Stack& s, double m, const std::optional<std::vector<double>>& chord) {
    if (!usable_chord(chord) || !(m - s[1] >= 12.0) || pitch_class(s[1]) != pitch_class(m)) return false;
    // The chord's first class serves as the root here, because this pass is handed a class list
    // without a separate root.
    if (pitch_class(s[2]) == pitch_class(chord->front())) return false;
    std::vector<double> tones;
    for (double p : {s[0], s[2]}) {
        const double c = pitch_class(p);
        if (contains_value(*chord, c) && !contains_value(tones, c)) tones.push_back(c);
    }
    return tones.size() >= 2;
}

namespace {

// What one voice's pitch adds to second_pass_stack_cost alone, with what the terms over several
// voices read of it.
struct SecondPassVoiceTerms {
    double pitch = 0.0;
    double pc = 0.0;
    bool barred = false;  // under its floor or off the allowed classes
    bool chord_tone = false;
    // Five places match the five terms voice() can add: movement, interval fit, clash, nearness
    // and foreign note. The two clash terms exclude each other.
    Addends<5> own;
    double leap = 0.0;  // from the previous stack
    bool octave_leap = false;
    bool large_leap = false;
    bool leaps_to_next = false;
};

// A neighbouring pair's gap terms.
using SecondPassPairTerms = Addends<3>;

// The constants of one slot's second-pass costs.
struct SecondPassSlot {
    const SecondPassParams& params;
    const Stack& current;
    double melody;
    const std::optional<std::vector<double>>& chord;
    const std::optional<Stack>& previous;
    const std::optional<Stack>& next;
    bool has_chord;

    SecondPassSlot(const SecondPassParams& p, const Stack& cur, double m, const std::optional<std::vector<double>>& c,
                   const std::optional<Stack>& prev, const std::optional<Stack>& nxt)
        : params(p), current(cur), melody(m), chord(c), previous(prev), next(nxt), has_chord(usable_chord(c)) {}

    SecondPassVoiceTerms voice(std::size_t v, double p) const {
        static constexpr double kMotion[3] = {1.04, 0.95, 0.9}, kWeight[3] = {22, 16, 11};
        static constexpr double kCloseLimit[3] = {4, 7, 10}, kClose[3] = {320, 220, 170}, kNonChord[3] = {52, 52, 28};
        static constexpr double kLeap[3] = {0.94, 0.88, 0.82};
        const double m = melody;
        SecondPassVoiceTerms out;
        out.pitch = p;
        out.pc = pitch_class(p);
        // A barred pitch makes the whole stack infinitely dear in cost(), unlike the first score,
        // which only charges for leaving the register or scale.
        out.barred = p < second_pass_register_floor(params, v, m) || !allowed_by(params.allowed_set, p);
        out.chord_tone = has_chord && contains_value(*chord, out.pc);
        const double d = std::fabs(m - p);
        out.own.add(kMotion[v] * std::fabs(p - current[v]));
        // A top voice 10 below the melody is one semitone from the nearest preferred distance, 9,
        // and pays 22.
        out.own.add(kWeight[v] * nearest_interval_gap(d, second_pass_intervals(v)));
        if (strong_clash(d)) out.own.add(2000.0);
        else if (second_clash(d)) out.own.add(500.0);
        if (d < kCloseLimit[v]) out.own.add(kClose[v]);
        if (has_chord && !out.chord_tone) out.own.add(kNonChord[v]);
        if (previous) {
            const double l = std::fabs(p - (*previous)[v]);
            out.leap = leap_cost(l, kLeap[v]);
            // An exact octave is marked apart from larger leaps, because cost() charges extra for
            // it.
            out.octave_leap = l == 12.0;
            out.large_leap = l >= 12.0;
        }
        out.leaps_to_next = next && std::fabs((*next)[v] - p) >= 12.0;
        return out;
    }

    // `upper` tells the top pair (voices 0 and 1) from the lower pair (voices 1 and 2).
    static SecondPassPairTerms pair(double high, double low, bool upper) {
        const auto low_cluster = [](double a, double b) {
            // Two low voices within 3 semitones of each other, the lower at most 54 and the higher
            // at most 62.
            return std::min(a, b) <= 54.0 && std::max(a, b) <= 62.0 && a - b <= 3.0;
        };
        SecondPassPairTerms out;
        const double gap = high - low;
        if (strong_clash(gap)) out.add(upper ? 900.0 : 1300.0);
        else if (second_clash(gap)) out.add(upper ? 240.0 : 320.0);
        if (gap <= 4.0) out.add(upper ? 620.0 : 560.0);
        // The largest of the pair charges. An upper pair at 56 and 53 pays 620 for its gap and
        // 3000 here, 3620 in all.
        if (low_cluster(high, low)) out.add(upper ? 3000.0 : 2800.0);
        return out;
    }

    double cost(const SecondPassVoiceTerms& a, const SecondPassVoiceTerms& b, const SecondPassVoiceTerms& c,
                const SecondPassPairTerms& ab, const SecondPassPairTerms& bc) const {
        const double m = melody;
        // Order and position under the melody are hard conditions in this pass. The check comes
        // first, so pair terms of voices out of order are never read.
        if (!(a.pitch < m && b.pitch < m && c.pitch < m) || !(a.pitch > b.pitch && b.pitch > c.pitch)) return kInf;
        if (a.barred || b.barred || c.barred) return kInf;
        double cost = 0.0;
        a.own.into(cost);
        b.own.into(cost);
        c.own.into(cost);
        if (has_chord) {
            const double mpc = pitch_class(m);
            // The distinct chord tones among the upper two voices number two.
            const bool two_upper_tones = a.chord_tone && b.chord_tone && a.pc != b.pc;
            const double below = std::fabs(m - c.pitch);
            // The same fault as in the first score with different weights: the bass doubling the
            // melody is charged least at a gap of 18.
            if (two_upper_tones && below >= 12.0 && c.pc == mpc) cost += 760.0 + 10.0 * std::fabs(below - 18.0);
            // redundant_middle_melody_double, from the voices' classes.
            const bool redundant = m - b.pitch >= 12.0 && b.pc == mpc && c.pc != pitch_class(chord->front()) &&
                                   a.chord_tone && c.chord_tone && a.pc != c.pc;
            // One octave below costs 2200, two octaves 2200 + 28 x 12 = 2536.
            if (redundant) cost += 2200.0 + 28.0 * std::fabs(m - b.pitch - 12.0);
        }
        ab.into(cost);
        bc.into(cost);
        if (previous) {
            cost += a.leap + b.leap + c.leap;
            if (a.octave_leap) cost += 280.0;
            if (b.octave_leap) cost += 360.0;
            if (c.octave_leap) cost += 360.0;
            // Counts the voices that leap an octave or more from the previous stack; two or three
            // cost 360, a single one 180. An exact octave has been charged above as well.
            const int large = a.large_leap + b.large_leap + c.large_leap;
            if (large >= 2) cost += 360.0;
            else if (large == 1) cost += 180.0;
        }
        if (next) {
            if (a.leaps_to_next) cost += 90.0;
            if (b.leaps_to_next) cost += 120.0;
            if (c.leaps_to_next) cost += 120.0;
        }
        return cost;
    }
};

}  // namespace

// Prices one stack directly through the same pieces as SecondPassCostTable, so the current stack
// and the candidates compare on equal terms.
double second_pass_stack_cost(const SecondPassParams& params, const Stack& s, const Stack& current, double m,
                              const std::optional<std::vector<double>>& chord, const std::optional<Stack>& previous,
                              const std::optional<Stack>& next) {
    const SecondPassSlot slot(params, current, m, chord, previous, next);
    const SecondPassVoiceTerms a = slot.voice(0, s[0]), b = slot.voice(1, s[1]), c = slot.voice(2, s[2]);
    return slot.cost(a, b, c, SecondPassSlot::pair(s[0], s[1], true), SecondPassSlot::pair(s[1], s[2], false));
}

struct SecondPassCostTable::Terms {
    // Holds references to the parameters, current stack, chord and neighbours given to the
    // constructor; they must stay alive as long as the table is used.
    SecondPassSlot slot;
    std::array<std::vector<SecondPassVoiceTerms>, 3> voices;
    std::vector<SecondPassPairTerms> ab, bc;
};

SecondPassCostTable::SecondPassCostTable(const SecondPassParams& params, const Stack& current, double m,
                                         const std::optional<std::vector<double>>& chord,
                                         const std::optional<Stack>& previous, const std::optional<Stack>& next,
                                         const std::array<std::vector<double>, 3>& lists)
    : terms_(std::make_unique<Terms>(Terms{SecondPassSlot(params, current, m, chord, previous, next), {}, {}, {}})),
      n1_(lists[1].size()),
      n2_(lists[2].size()) {
    Terms& t = *terms_;
    for (std::size_t v = 0; v < 3; ++v) {
        t.voices[v].reserve(lists[v].size());
        for (double p : lists[v]) t.voices[v].push_back(t.slot.voice(v, p));
    }
    // Pairs out of order are filled in as well, and cost() answers infinity before it would read
    // them.
    t.ab.resize(lists[0].size() * n1_);
    t.bc.resize(n1_ * n2_);
    for (std::size_t a = 0; a < lists[0].size(); ++a)
        for (std::size_t b = 0; b < n1_; ++b) t.ab[a * n1_ + b] = SecondPassSlot::pair(lists[0][a], lists[1][b], true);
    for (std::size_t b = 0; b < n1_; ++b)
        for (std::size_t c = 0; c < n2_; ++c) t.bc[b * n2_ + c] = SecondPassSlot::pair(lists[1][b], lists[2][c], false);
}

SecondPassCostTable::~SecondPassCostTable() = default;

double SecondPassCostTable::cost(std::size_t a, std::size_t b, std::size_t c) const {
    const Terms& t = *terms_;
    return t.slot.cost(t.voices[0][a], t.voices[1][b], t.voices[2][c], t.ab[a * n1_ + b], t.bc[b * n2_ + c]);
}

std::vector<double> second_pass_voice_candidates(const SecondPassParams& params, std::size_t k, double x, double m,
                                                 const std::optional<std::vector<double>>& chord,
                                                 std::optional<double> previous, std::optional<double> next) {
    // Steps tried around the present pitch and around the voice's pitch in both neighbouring
    // slots, so stepwise connections are among the candidates.
    static constexpr double kOffsets[30] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                            1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 17, 19, 24};
    const std::size_t role = std::min<std::size_t>(k, 2);
    const std::vector<double>& intervals = second_pass_intervals(role);
    const double floor = second_pass_register_floor(params, role, m);
    const double upper =
        bound_below_melody(ceiling_for_high_melody_by_mode(m, params.ceiling, role == 0 ? 1 : 3), m);
    DistinctValues distinct;
    distinct.add(x);
    for (double o : kOffsets) {
        distinct.add(x + o);
        if (previous) distinct.add(*previous + o);
        if (next) distinct.add(*next + o);
    }
    if (previous) distinct.add(*previous);
    if (next) distinct.add(*next);
    for (double t : intervals) {
        distinct.add(m - t);
        // Each preferred distance is also offered an octave lower, for a melody that leaves much
        // room beneath it.
        distinct.add(m - t - 12.0);
    }
    if (usable_chord(chord)) {
        // Chord tones are placed around the present pitch and around the first and third preferred
        // distances below the melody, then around the neighbours where they exist.
        std::vector<double> seeds{x, m - intervals[0], m - intervals[2]};
        if (previous) seeds.push_back(*previous);
        if (next) seeds.push_back(*next);
        for (double seed : seeds) push_six_placements(distinct, *chord, seed);
    }
    std::vector<double> raw = distinct.take();
    keep_candidates_where(raw, [&](double v) {
        return floor <= v && v <= upper && v < m && allowed_by(params.allowed_set, v);
    });
    // With nothing allowed in range, the present pitch is pushed into the range, whether or not
    // its class is allowed. When the floor lies above the upper limit the floor wins.
    if (raw.empty()) return {std::max(std::min(x, upper), floor)};
    stable_sort_by_key(raw, [&](double v) {
        return second_pass_voice_candidate_cost(m, intervals, role, x, previous, next, v);
    }, "candidate costs are numbers");
    // Ten pitches per voice limit the search at a slot to 1000 stacks.
    if (raw.size() > 10) raw.resize(10);
    return raw;
}

double register_repair_cost(const Stack& s, const Stack& targets, double m,
                            const std::optional<std::vector<double>>& chord) {
    // Infinity marks a stack that breaks a hard rule, so a finite result means usable and says
    // nothing more than the distance from the targets and the foreign notes.
    if (!(s[0] > s[1] && s[1] > s[2]) || !(s[0] < m && s[1] < m && s[2] < m)) return kInf;
    for (double p : s) {
        const double d = std::fabs(m - p);
        if (strong_clash(d) || second_clash(d)) return kInf;
    }
    // Between voices a gap of 2 or less is refused only when the lower of the two is at 55 or
    // below; harsh intervals within 8 semitones are refused everywhere.
    if (strong_clash(s[0] - s[1]) || (std::min(s[0], s[1]) <= 55.0 && s[0] - s[1] <= 2.0)) return kInf;
    if (strong_clash(s[1] - s[2]) || (std::min(s[1], s[2]) <= 55.0 && s[1] - s[2] <= 2.0)) return kInf;
    double cost = 1.2 * std::fabs(s[0] - targets[0]) + std::fabs(s[1] - targets[1]) + 0.9 * std::fabs(s[2] - targets[2]);
    if (usable_chord(chord)) {
        for (double p : s) {
            if (!holds_class(*chord, p)) cost += 24.0;
        }
    }
    return cost;
}

namespace {

// One voice of the clamp: inside [floor, cap] and on an allowed class, walking down from the
// clamped value; the cap when no allowed value is found, the floor when it lies above the cap.
double clamp_voice(const std::optional<std::vector<double>>& allowed, double pitch, double floor, double cap) {
    if (floor > cap) return floor;
    // Pushes the pitch into the range first, then looks downwards. With the C major scale, floor
    // 48 and cap 65, pitch 61 is not allowed and 60 is returned.
    const double h = std::min(std::max(pitch, floor), cap);
    if (!allowed) return h;
    for (double v = h; v >= floor; v -= 1.0) {
        if (holds_class(*allowed, v)) return v;
    }
    return cap;
}

}  // namespace

std::optional<Stack> register_clamp_and_repair(const SecondPassParams& params, const Stack& pitches, double m,
                                               const std::optional<std::vector<double>>& chord) {
    // Works on a sorted copy, so voices that crossed during the sweeps are put back in order.
    std::vector<double> sorted(pitches.begin(), pitches.end());
    stable_sort_by(sorted, [](double a, double b) { return a > b; });
    Stack stack{};
    stack[0] = clamp_voice(params.allowed_set, sorted[0], second_pass_register_floor(params, 0, m), m - 1.0);
    // The cap is one below the voice above, so the result descends unless a floor pushes a voice
    // up. Such a stack gets an infinite cost and goes on to the repair.
    stack[1] = clamp_voice(params.allowed_set, sorted[1], second_pass_register_floor(params, 1, m), stack[0] - 1.0);
    stack[2] = clamp_voice(params.allowed_set, sorted[2], second_pass_register_floor(params, 2, m), stack[1] - 1.0);
    // The clamped stack is the target: a repair is judged by how little it departs from it.
    const Stack targets = stack;
    double best = register_repair_cost(stack, targets, m, chord);
    if (std::isfinite(best)) return stack;
    static constexpr double kOffsets[16] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
    // Changes one voice at a time in the order middle, bass, top, each starting from the result so
    // far. While the cost is infinite, a change counts only if it makes the whole stack usable on
    // its own.
    for (std::size_t j : {1u, 2u, 0u}) {
        const double p = stack[j];
        const double floor = second_pass_register_floor(params, j, m);
        const double upper = bound_below_melody(
            ceiling_for_high_melody_by_mode(m, params.ceiling, static_cast<std::uint8_t>(j + 1)), m);
        std::vector<double> list{p};
        for (double o : kOffsets) push_unique_value(list, p + o);
        if (usable_chord(chord)) push_six_placements(list, *chord, p);
        keep_candidates_where(list, [&](double v) {
            return v < m && v >= floor && v <= upper && allowed_by(params.allowed_set, v);
        });
        sort_by_distance_from(list, p);
        for (double v : list) {
            const Stack trial = with_voice(stack, j, v);
            const double c = register_repair_cost(trial, targets, m, chord);
            if (c + kTie < best) {
                best = c;
                stack = trial;
            }
        }
    }
    // No usable stack was found. The caller then leaves the slot's pitches as they are rather than
    // writing the clamped ones.
    if (!std::isfinite(best)) return std::nullopt;
    return stack;
}

namespace {

// The stack one sweep of the second pass writes at a slot, if any: the cheapest stack of the
// slot's candidate lists when it beats the current one by 12 (or is the first finite one).
std::optional<Stack> second_pass_slot_search(const SecondPassParams& params, const Stack& cur, double m,
                                             const std::optional<std::vector<double>>& chord,
                                             const std::optional<Stack>& prev, const std::optional<Stack>& next) {
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) {
        lists[k] = second_pass_voice_candidates(params, k, cur[k], m, chord,
                                                prev ? std::optional<double>((*prev)[k]) : std::nullopt,
                                                next ? std::optional<double>((*next)[k]) : std::nullopt);
    }
    // The present stack measured against itself pays nothing for movement from its own pitches.
    // The result is infinite when it breaks a hard rule.
    const double w = second_pass_stack_cost(params, cur, cur, m, chord, prev, next);
    double best = w;
    Stack chosen = cur;
    const SecondPassCostTable table(params, cur, m, chord, prev, next, lists);
    for (std::size_t ih = 0; ih < lists[0].size(); ++ih) {
        const double h = lists[0][ih];
        if (!(h < m)) continue;
        for (std::size_t il = 0; il < lists[1].size(); ++il) {
            const double l = lists[1][il];
            if (!(l < m && l < h)) continue;
            for (std::size_t io = 0; io < lists[2].size(); ++io) {
                const double o = lists[2][io];
                if (!(o < m && o < l)) continue;
                const double c = table.cost(ih, il, io);
                if (best > c + kTie) {
                    best = c;
                    chosen = Stack{h, l, o};
                }
            }
        }
    }
    // From an infinite cost any finite stack is an improvement, and the difference could not be
    // compared with 12 in a useful way. Otherwise the gain must reach 12.
    const bool improves = std::isinf(w) ? std::isfinite(best) : w - best >= 12.0;
    if (!improves) return std::nullopt;
    return chosen;
}

// Everything second_pass_slot_search reads, bit for bit.
std::string second_pass_slot_input(const SecondPassParams& params, const Stack& cur, double m,
                                   const std::optional<std::vector<double>>& chord, const std::optional<Stack>& prev,
                                   const std::optional<Stack>& next) {
    StateImage image;
    add_search_params(image, params);
    image.add(cur);
    image.add(m);
    image.add(chord);
    image.add(prev);
    image.add(next);
    return image.take();
}

}  // namespace

// Smooths the three voices with regard to their neighbours in up to three sweeps, then enforces
// registers and order slot by slot. It does nothing for another style, side or voice count.
void smooth_pop_3v_below_second_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (context.style != StyleId::SmoothPopChords) return;
    if (context.side_kind != Side::Below || count != 3 || voices.size() < 3) return;
    const std::size_t n = voices[0].notes.size();
    // Unlike the finalization, which takes the shortest voice as its length, this pass requires
    // voices of equal length.
    if (voices[1].notes.size() != n || voices[2].notes.size() != n) return;
    if (!context.melody || context.melody->empty()) return;
    SecondPassParams params;
    params.allowed_set = optional_unique_pitch_classes(context.scale);
    if (context.bounds) params.ceiling = context.bounds->below_ceiling;
    // The context's own lower limit comes first, then the bass floor of the bounds, then 36.
    params.bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 36.0);
    params.voice_floor = context.params_as<SmoothPop3vBelowParams>().voice_floor;
    // Gives the reference below something lasting to refer to when the context has no chord
    // records; the pass can run without them.
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& slots = context.records ? *context.records : kNoSlots;
    // Each slot's melody pitch and chord, read once: the pass changes pitches only, not starts.
    const SixthsChordIndex chords(slots, context.tonic);
    std::vector<std::pair<double, std::optional<std::vector<double>>>> slot_inputs;
    slot_inputs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double start = voices[0].notes[i].start;
        std::vector<double> classes = chords.at(start).class_list;
        std::optional<std::vector<double>> chord;
        // An empty class list is turned into an absent chord, and the costs then leave out their
        // chord terms.
        if (!classes.empty()) chord = std::move(classes);
        slot_inputs.emplace_back(melody_note_for(*context.melody, i, start)->pitch, std::move(chord));
    }
    SlotSearchMemo<std::optional<Stack>>& memo = below_slot_search_memos().second_pass;
    bool changed = true;
    // A sweep that writes nothing ends the loop early, because another one would see the same
    // input. Three sweeps bound the work when slots keep influencing each other.
    for (int sweep = 0; sweep < 3 && changed; ++sweep) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double m = slot_inputs[i].first;
            const std::optional<std::vector<double>>& chord = slot_inputs[i].second;
            const Stack cur = stack_at_slot(voices, i);
            std::optional<Stack> prev, next;
            // The previous slot already carries this sweep's changes, while the next still has its
            // pitches from before. Both are part of the memo's key, so a changed neighbour
            // triggers a new search.
            if (i > 0) prev = stack_at_slot(voices, i - 1);
            if (i + 1 < n) next = stack_at_slot(voices, i + 1);
            const std::optional<Stack>& written = memo.answer(
                i, second_pass_slot_input(params, cur, m, chord, prev, next),
                [&] { return second_pass_slot_search(params, cur, m, chord, prev, next); });
            if (written) {
                set_slot_stack(voices, i, *written);
                changed = true;
            }
        }
    }
    // Runs over all slots after the sweeps, whether they changed or not. Neighbours are ignored
    // here, so this step may undo a smooth connection for the sake of the register.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [m, chord] = slot_inputs[i];
        const std::optional<Stack> stack = register_clamp_and_repair(params, stack_at_slot(voices, i), m, chord);
        if (stack) set_slot_stack(voices, i, *stack);
    }
}

// ---- Entry ------------------------------------------------------------------------------------

namespace {

// Checks everything the passes take for granted, so they need no tests of their own: three voices,
// a melody and chord records that are not empty. No frame means the finalization does not apply.
std::optional<FinalizationFrame> finalization_frame(const std::vector<Voice>& voices, std::size_t count,
                                                    const AdapterContext& context) {
    if (context.style != StyleId::SmoothPopChords) return std::nullopt;
    if (context.side_kind != Side::Below || count != 3) return std::nullopt;
    if (!context.melody || context.melody->empty()) return std::nullopt;
    if (!context.records || context.records->empty()) return std::nullopt;
    if (voices.size() < 3) return std::nullopt;
    FinalizationFrame frame;
    frame.params.allowed_set = optional_unique_pitch_classes(context.scale);
    // Without bounds the parameters keep their default ceiling.
    if (context.bounds) frame.params.ceiling = context.bounds->below_ceiling;
    frame.params.bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 36.0);
    frame.params.voice_floor = context.params_as<SmoothPop3vBelowParams>().voice_floor;
    // The frame points into the context for its chord sources and melody, so it must not outlive
    // the context.
    frame.chord = SlotChordSources{context.pitch_classes_by_position, context.roots, context.qualities,
                                   &*context.records, context.tonic};
    frame.melody = context.melody;
    // Slots past the end of the shortest voice are not touched, which makes it valid to index all
    // three voices with a slot number.
    frame.slot_count = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    return frame;
}

}  // namespace

void output_adapter_smooth_pop_3v_below_finalization(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    const std::optional<FinalizationFrame> frame = finalization_frame(voices, count, context);
    if (!frame) return;
    // Has to come first: from here on index 0 means the top voice and index 2 the bass, and
    // register limits and costs are chosen by that index.
    slot_pitch_sort(voices, frame->slot_count);
    stack_repair_pass(voices, *frame);
    // Built after the repair, since a record keeps the stack it found and scores its candidates
    // against it.
    std::vector<SlotStackRecord> records = candidate_record_build(voices, *frame);
    repeated_label_sequence_pass(voices, records, *frame);
    dominant_bass_sequence_pass(voices, records, *frame);
    label_run_smoothing(voices, *frame);
    slot_sequence_optimization_pass(voices, *frame);
    missing_chord_tone_pass(voices, *frame);
    stack_rescore_pass(voices, *frame);
    bass_melody_doubling_pass(voices, *frame);
    // The passes since the first records have changed the voices, so the records are built anew.
    // The two leap passes that follow share them and keep them up to date.
    records = slot_stack_record_build(voices, *frame);
    adjacent_pair_leap_pass(voices, records, *frame);
    repeated_sonority_pass(voices, records, *frame);
    // The last two passes take no records and read the voices directly, so they also see what the
    // leap passes wrote.
    chord_coverage_triple_pass(voices, *frame);
    final_melody_clash_pass(voices, *frame);
}

}  // namespace cantor::engine
