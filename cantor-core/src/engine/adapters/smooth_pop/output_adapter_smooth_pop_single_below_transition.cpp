/*
 * Moves a single voice under the melody so that it leaps less and lands on chord tones within
 * reach of the melody. The entry point turns each note into a slot holding the melody pitch, the
 * chord reading and candidate pitches, then has the sequence optimizer pick one path through the
 * candidates. That path is written back when leaps fall and no guarded count gets worse. Two
 * repair passes then work on the voice as it stands, matching slots to notes by index, so the two
 * must stay in step.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_single_below_costs.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Semitone moves tried round the current pitch, downward ones first. The pool is later sorted
// stably by distance, so of two moves of equal size the downward one is scored first and wins a
// tie in cost.
const double kRepairOffsets[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
const double kBelowDistances[] = {4, 5, 7, 8, 9, 12, 15};

bool in_allowed_classes(const BelowAllowedSet& allowed, double x) {
    return !allowed || contains_value(*allowed, pitch_class(x));
}
// Exact distances 1, 2 and 6 count; octave compounds such as 13 or 18 pass, and so does 11.
bool clashes(double d) { return d == 1.0 || d == 6.0 || d == 2.0; }

void push_placements(std::vector<double>& pool, double c, double r) {
    // Seven octaves of the class, centred on the octave of r: for r = 64 and c = 0, o is 5 and the
    // pitches run from 24 to 96.
    const double o = std::floor(r / 12.0);
    for (int j = -3; j <= 3; ++j) push_unique_value(pool, c + 12.0 * (o + j));
}

// Keeps, in order, the repair candidates inside the window under the melody.
void keep_repair_candidates(std::vector<double>& pool, double floor, double cap, double m,
                            const BelowAllowedSet& allowed) {
    keep_candidates_where(pool, [&](double x) { return x >= floor && x <= cap && x < m && in_allowed_classes(allowed, x); });
}

double root_bonus(const BelowSlot& slot, double x, double strong, double weak, double fifth) {
    const double pc = pitch_class(x);
    if (slot.root && pc == *slot.root) {
        // The start is compared exactly within a span of four: 6.0 leaves 2.0 and earns the strong
        // bonus, 6.5 the weak one.
        const double beat = std::fmod(slot.start, 4.0);
        return (beat == 0.0 || beat == 2.0) ? strong : weak;
    }
    if (slot.fifth && pc == *slot.fifth) return fifth;
    return 0.0;
}

void chord_tone_repair(Voice& voice, const std::vector<BelowSlot>& slots, const BelowRegister& reg,
                       const BelowAllowedSet& allowed) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const BelowSlot& slot = slots[k];
        if (slot.tones.empty()) continue;
        const double m = slot.melody_pitch, v = voice.notes[k].pitch, gap = below_gap_limit(m);
        const auto on_chord = [&](double x) { return contains_value(slot.tones, pitch_class(x)); };
        if (v < m && m - v <= gap && !clashes(m - v) && in_allowed_classes(allowed, v) && on_chord(v)) continue;
        std::vector<double> pool;
        push_unique_value(pool, v);
        for (double o : kRepairOffsets) push_unique_value(pool, v + o);
        for (double e : kBelowDistances) {
            push_unique_value(pool, m - e);
            push_unique_value(pool, m - e - 12.0);
        }
        for (double c : slot.tones) push_placements(pool, c, v);
        keep_repair_candidates(pool, below_floor(reg, m), below_cap(reg, m), m, allowed);
        if (pool.size() >= 2) stable_sort_by_key(pool, [v](double x) { return std::fabs(x - v); });
        double best = std::numeric_limits<double>::infinity();
        std::optional<double> choice;
        for (double x : pool) {
            const double d = m - x;
            if (!on_chord(x) || clashes(d) || d > gap) continue;
            // The bonus can outweigh a move: a root five semitones away on beat 0 adds 5.25 - 14 =
            // -8.75 to the interval term, against 1.05 for a tone one semitone away that is
            // neither root nor fifth.
            const double cost = 14.0 * below_interval_fit(d) + 1.05 * std::fabs(x - v) - root_bonus(slot, x, 14, 6, 3);
            // The margin keeps the first of equal costs, which is the smaller move because the
            // pool is sorted by distance from v.
            if (best > cost + 1e-6) {
                best = cost;
                choice = x;
            }
        }
        if (choice && *choice != v) voice.notes[k].pitch = *choice;
    }
}

void gap_repair(Voice& voice, const std::vector<BelowSlot>& slots, const BelowRegister& reg,
                const BelowAllowedSet& allowed) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const BelowSlot& slot = slots[k];
        const double m = slot.melody_pitch, v = voice.notes[k].pitch, gap = below_gap_limit(m);
        // Reads the pitch chord_tone_repair left, so it acts on notes still too far below the
        // melody. Without chord tones no candidate could pass the filter below.
        if (!(m - v > gap) || slot.tones.empty()) continue;
        std::vector<double> pool;
        for (double e : kBelowDistances) push_unique_value(pool, m - e);
        for (double c : slot.tones) push_placements(pool, c, m);
        const double floor = below_floor(reg, m), cap = below_cap(reg, m);
        double best = std::numeric_limits<double>::infinity();
        std::optional<double> choice;
        for (double x : pool) {
            const double d = m - x;
            if (d > gap || x >= m || x < floor || x > cap || !in_allowed_classes(allowed, x) ||
                !contains_value(slot.tones, pitch_class(x)) || clashes(d)) {
                continue;
            }
            double cost = 10.0 * below_interval_fit(d) + std::fabs(x - v);
            const double pc = pitch_class(x);
            // Unlike root_bonus, this credit ignores the beat. The pool is unsorted here, so a tie
            // goes to the kBelowDistances entries ahead of the chord placements.
            if (slot.root && pc == *slot.root) cost -= 8.0;
            if (slot.fifth && pc == *slot.fifth) cost -= 3.0;
            if (best > cost + 1e-6) {
                best = cost;
                choice = x;
            }
        }
        if (choice && *choice != v) voice.notes[k].pitch = *choice;
    }
}

}  // namespace

void output_adapter_smooth_pop_single_below_transition(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords || context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty() || !context.bounds) return;

    BelowAllowedSet allowed;
    // Stays unset without a scale, which in_allowed_classes reads as every class allowed.
    if (context.scale && !context.scale->empty()) allowed = distinct_pitch_classes(*context.scale);
    BelowRegister reg;
    reg.ceiling = context.bounds->below_ceiling;
    reg.bass_floor = context.lower.value_or(context.bounds->bass_floor);

    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex chords(events);
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<Note>& melody = *context.melody;
    Voice& voice = voices[0];

    std::vector<BelowSlot> slots;
    std::optional<double> v_prev, m_prev;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        const double v = voice.notes[i].pitch, t = voice.notes[i].start;
        const double m = melody_note_for(melody, i, t)->pitch;
        ChordReading chord = chord_symbol_quality(chords, t, 0, tonic);
        const double d = m - v;
        // The leap test compares input pitches, since v_prev and m_prev do not follow the
        // optimizer's choice: 60 to 47 is 13 semitones and opens the slot to other candidates. The
        // first note has no predecessor and skips that test. A kept slot has one candidate, which
        // pins that point of the path.
        const bool keep = v < m && !clashes(d) && d <= below_gap_limit(m) &&
                          (!v_prev || (std::fabs(v - *v_prev) < 12.0 && std::fabs(m - *m_prev) < 10.0)) &&
                          in_allowed_classes(allowed, v);
        BelowSlot slot;
        // The current pitch goes in first, even outside the register window, so the optimizer can
        // leave the note unmoved.
        slot.candidates.push_back(v);
        if (!keep) {
            std::vector<double> pool;
            for_each_moved_pitch(v, v_prev, [&pool](double x) { push_unique_value(pool, x); });
            for (double e : kBelowDistances) {
                push_unique_value(pool, m - e);
                push_unique_value(pool, m - e - 12.0);
            }
            std::vector<double> refs{v, m};
            if (v_prev) refs.push_back(*v_prev);
            for (double r : refs) {
                for (double c : chord.pitch_classes) push_placements(pool, c, r);
            }
            const double floor = below_floor(reg, m), cap = below_cap(reg, m);
            keep_candidates_where(pool, [&](double x) { return x >= floor && x <= cap && x < m && in_allowed_classes(allowed, x); });
            if (pool.size() >= 2) {
                // Sorting comes before the cut so that the 24 best by key survive; with the
                // current pitch a slot holds at most 25.
                stable_sort_by_key(pool, [&](double x) { return below_candidate_sort_key(x, m, v, v_prev, chord.pitch_classes); });
                if (pool.size() > 24) pool.resize(24);
            }
            for (double x : pool) push_unique_value(slot.candidates, x);
        }
        slot.root = chord.root;
        slot.fifth = chord.fifth;
        // Moved last, because the placements and the sort key above still read these classes.
        slot.tones = std::move(chord.pitch_classes);
        slot.melody_pitch = m;
        slot.start = t;
        slot.initial_pitch = v;
        slots.push_back(std::move(slot));
        v_prev = v;
        m_prev = m;
    }
    // A voice with fewer than two notes has no step to improve and leaves before the repairs too.
    if (slots.size() < 2) return;

    std::vector<std::vector<double>> lists;
    std::vector<double> initial, melody_pitches;
    for (const BelowSlot& s : slots) {
        lists.push_back(s.candidates);
        initial.push_back(s.initial_pitch);
        melody_pitches.push_back(s.melody_pitch);
    }
    const auto node = [&](double x, std::size_t k) { return below_slot_cost(reg, allowed, slots.at(k), x); };
    const auto edge = [&](double a, double b, std::size_t i, std::size_t j) {
        return below_step_cost(a, b, slots.at(i).melody_pitch, slots.at(j).melody_pitch);
    };
    const SequenceOptimum best = optimize_sequence(lists, initial, node, edge);
    if (!best.path) return;
    const LineMetrics before = below_line_metrics(initial, melody_pitches, allowed);
    const LineMetrics after = below_line_metrics(*best.path, melody_pitches, allowed);
    // A lower optimizer cost is not enough: a path that trades fewer leaps for one more harsh,
    // mild, not-below or off-scale count is refused, as is a gain under 10.
    const bool no_worse = after.harsh <= before.harsh && after.mild <= before.mild &&
                          after.not_below <= before.not_below && after.off_scale <= before.off_scale &&
                          after.wide_leaps <= before.wide_leaps;
    const bool fewer_leaps = after.wide_leaps < before.wide_leaps || after.octave_leaps < before.octave_leaps;
    if (no_worse && fewer_leaps && best.improvement >= 10.0) {
        for (std::size_t k = 0; k < slots.size(); ++k) voice.notes[k].pitch = (*best.path)[k];
    }
    // The repairs run whether or not the path was taken. gap_repair goes second because it picks
    // up what the first could not bring within reach.
    chord_tone_repair(voice, slots, reg, allowed);
    gap_repair(voice, slots, reg, allowed);
}

}  // namespace cantor::engine
