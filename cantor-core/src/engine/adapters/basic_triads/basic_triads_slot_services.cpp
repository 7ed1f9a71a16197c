/*
 * Ranks candidate pitches for one voice at a time and moves between notes and per-slot pitches.
 * Each score starts from the distance to the current pitch and adds penalties, and its ordering
 * partner sorts by that score, so equal scores keep their incoming order. The slot functions work
 * in opposite directions: one reads which pitch a voice sounds in each window, the other lays
 * pitches out as notes over such windows. No state passes between calls; the interval tables are
 * constant.
 */
#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"

#include <algorithm>
#include <cmath>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// The start value is both an upper limit and the result for an empty index list: with voices of 8
// and 5 notes, a start of 6 gives 5 and a start of 4 gives 4.
std::size_t min_note_count_of_voices(const std::vector<Voice>& voices, const std::vector<std::size_t>& indices,
                                     std::size_t start) {
    std::size_t least = start;
    for (std::size_t i : indices) {
        check_invariant(i < voices.size(), "voice index names a voice");
        least = std::min(least, voices[i].notes.size());
    }
    return least;
}

double above_voice_candidate_score(const AboveVoiceOrder& o, double v) {
    static const std::vector<double> kFirst{3, 5, 7, 9, 12}, kPair{7, 9, 12, 15}, kLast{9, 12, 15, 19},
        kMiddle{6, 8, 10, 12, 15};
    // The order of the tests matters: position 0 takes the first table however many voices are
    // selected, and position 1 of 2 takes the pair table although it is also the last position.
    const std::vector<double>& targets = o.position == 0 ? kFirst
                                         : o.selected <= 2 ? kPair
                                         : o.position + 1 == o.selected ? kLast
                                                                        : kMiddle;
    double score = std::fabs(v - o.current) + 10.0 * interval_fit(std::fabs(v - o.melody), targets);
    // A voice already at or under the melody may stay there and pays only for being too near: with
    // the melody at 60, a candidate of 62 adds 80, 60 adds 120 and 57 adds nothing. A voice that
    // is above pays 400 for any candidate at or under the melody.
    if (o.below) {
        if (o.melody < v && v - o.melody < 3.0) score += 80.0;
        if (v <= o.melody && o.melody - v < 3.0) score += 120.0;
    } else if (v <= o.melody) {
        score += 400.0;
    }
    return score;
}

void above_voice_candidate_order(std::vector<double>& candidates, const AboveVoiceOrder& o) {
    stable_order_by_cost(candidates, [&](double v) { return above_voice_candidate_score(o, v); });
}

std::vector<std::optional<double>> voice_pitch_in_slot_windows(const std::vector<Voice>& voices, std::size_t voice,
                                                               const std::vector<double>& starts,
                                                               const std::vector<double>& ends, std::size_t from,
                                                               std::size_t to) {
    check_invariant(voice < voices.size(), "voice index names a voice");
    const std::vector<Note>& notes = voices[voice].notes;
    const SoundingWindowIndex sounding(notes);
    std::vector<std::optional<double>> out;
    for (std::size_t i = from; i < to; ++i) {
        check_invariant(i < starts.size() && i < ends.size(), "slot index names a window");
        // A slot without a note still adds an empty entry, so entry k of the result belongs to
        // slot from + k.
        const std::optional<std::size_t> k = sounding.at(starts[i], ends[i]);
        out.push_back(k ? std::optional<double>(notes[*k].pitch) : std::nullopt);
    }
    return out;
}

std::vector<Note> notes_from_slot_pitches(const std::vector<double>& pitches, std::size_t first,
                                          const std::vector<double>& starts, const std::vector<double>& ends,
                                          double velocity) {
    std::vector<Note> out;
    out.reserve(pitches.size());
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        const std::size_t i = first + k;
        check_invariant(i < starts.size() && i < ends.size(), "slot index names a window");
        // A window that is empty or runs backwards gives a note of 0.01, which then ends after its
        // window does.
        const double length = ends[i] - starts[i];
        out.push_back(Note{pitches[k], starts[i], length > 0.01 ? length : 0.01, velocity, std::nullopt});
    }
    return out;
}

double below_stack_voice_candidate_score(const BelowStackOrder& o, double v) {
    const double h = o.melody;
    // Wanted distance under the melody. For a melody of 52 or lower the middle and bottom roles
    // aim further down, 9 instead of 7 and 14 instead of 10.
    const double gap = o.role == 0 ? 5.0 : o.role == 1 ? (h <= 52.0 ? 9.0 : 7.0) : (h <= 52.0 ? 14.0 : 10.0);
    double score = std::fabs(v - o.current);
    if (!contains_value(o.chord_pitch_classes, pitch_class(v))) score += 40.0;
    // Charges each semitone above four under the melody: with the melody at 60, a candidate of 58
    // pays 8 * 2 = 16.
    score += 8.0 * std::max(v - h + 4.0, 0.0);
    score += 1.8 * std::fabs((h - v) - gap);
    return score;
}

void below_stack_voice_candidate_order(std::vector<double>& candidates, const BelowStackOrder& o) {
    stable_order_by_cost(candidates, [&](double v) { return below_stack_voice_candidate_score(o, v); });
}

double two_voice_both_candidate_score(const TwoVoiceBothOrder& o, double v) {
    static const std::vector<double> kClose{3, 4, 5, 7, 9}, kWide{5, 7, 8, 9, 12};
    // The distance has no sign, so a candidate above the melody is rated like one equally far
    // below it.
    const double d = std::fabs(o.reference - v);
    double score = contains_value(o.chord_pitch_classes, pitch_class(v)) ? 0.0 : 60.0;
    score += std::fabs(v - o.current);
    score += 16.0 * interval_fit(d, o.close_set ? kClose : kWide);
    // The second charge is an alternative to the first, so a harsh interval pays 260 and not 340.
    if (harsh_interval(d)) score += 260.0;
    else if (d <= 8.0 && interval_remainder_in(d, {2.0, 10.0})) score += 80.0;
    return score;
}

void two_voice_both_candidate_order(std::vector<double>& candidates, const TwoVoiceBothOrder& o) {
    stable_order_by_cost(candidates, [&](double v) { return two_voice_both_candidate_score(o, v); });
}

}  // namespace cantor::engine
