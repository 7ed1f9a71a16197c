// The building blocks of the close-harmony "both" final pass: its per-voice candidate lists, the
// voicing, slot and transition costs it ranks whole voicings with, and its phases, each runnable on
// its own. Voice 0 sits above the melody, voices 1 and 2 below it; a voicing is (top, middle, lowest).
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

using CloseVoicing = std::array<double, 3>;

// What the whole pass prices with: fixed for one call.
struct CloseBothScoring {
    bool scale_known = false;
    std::vector<double> scale_pitch_classes;
    double other_voice_floor = 0.0;
    double last_voice_floor = 0.0;
    double above_pitch_limit = 127.0;
    double general_pitch_limit = 127.0;
};

struct LeapRule {
    std::optional<double> start;  // absent: min_distance
    std::optional<double> add_on_rate;
    double min_distance = 0.0;
    double base_cost = 0.0;
    double slope = 0.0;
};

struct MotionLimits {
    std::optional<double> per_semitone_rate;
    std::optional<double> exact_bonus;
    std::optional<double> exact_distance;  // absent: 12
    std::vector<LeapRule> leap_rules;
};

// The table the final pass prices voice motion with.
MotionLimits close_both_motion_limits();
double leap_cost(double distance, const MotionLimits& limits);

// Ranked pitches for voice k (0 top, 1 middle, 2 lowest) at current pitch p under melody pitch m.
std::vector<double> close_voice_candidates(std::size_t k, double p, double m, const std::vector<double>& chord,
                                           std::optional<double> root, const CloseBothScoring& scoring);
std::vector<double> wide_voice_candidates(std::size_t k, double p, double m, const std::vector<double>& chord,
                                          std::optional<double> root, const CloseBothScoring& scoring);

// +infinity unless top > melody > middle > lowest; lower is better.
double close_both_voicing_cost(const CloseBothScoring& scoring, const CloseVoicing& voicing,
                               const CloseVoicing& reference, double melody, const std::vector<double>& chord,
                               std::optional<double> root, double slot_start);
double close_both_slot_cost(const CloseVoicing& voicing, const CloseVoicing& reference, double melody,
                            const std::vector<double>& chord, std::optional<double> root, double slot_start,
                            const CloseBothScoring& scoring);
double close_both_transition_cost(const CloseVoicing& a, const CloseVoicing& b, const MotionLimits& limits);

// close_both_slot_cost's terms for one slot, grouped by the pitches they read. For an ordered
// voicing the three voices' parts, the two pairs' and the rest (the chord's third unspelled) sum to
// the cost up to rounding (the additions run in another order), so the sequence phase bounds a
// voicing from per-slot tables and scores in full only those that may be kept.
class CloseBothParts {
public:
    CloseBothParts(const CloseBothScoring& scoring, const CloseVoicing& reference, double melody,
                   const std::vector<double>& chord, std::optional<double> root, double slot_start);
    double voice(std::size_t k, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double lowest) const;
    double rest(const CloseVoicing& voicing) const;  // at least zero

private:
    const CloseBothScoring& scoring_;
    const CloseVoicing& reference_;
    double melody_;
    const std::vector<double>& chord_;
    std::optional<double> root_;
    std::array<double, 3> floor_{};
    bool strong_ = false;
};

// The sequence phase's voicings of one slot: the 30 cheapest ordered voicings of the lists by
// close_both_slot_cost, in list order (the earlier of equal costs first), `current` ranked after
// them unless among them, and `current` alone if nothing has a finite cost. Bounded, it scores in
// full only the voicings the parts cannot rule out; the list is the same.
std::vector<CloseVoicing> close_both_ranked_voicings(const std::array<std::vector<double>, 3>& lists,
                                                     const CloseVoicing& current, double melody,
                                                     const std::vector<double>& chord, std::optional<double> root,
                                                     double slot_start, const CloseBothScoring& scoring, bool bounded);

// The neighbours' pitches of one voice or one lower pair, when those slots exist.
struct LowerPair {
    double middle = 0.0;
    double lowest = 0.0;
};

// Whether the parts spell the chord's third (or the melody rubs against it, or there is none to spell).
bool voicing_keeps_third(const CloseVoicing& voicing, const std::vector<double>& chord, std::optional<double> root,
                         double melody);

double top_voice_lift_cost(double c, double reference, double melody, double middle, const std::vector<double>& chord,
                           double slot_start, std::optional<double> previous, std::optional<double> next,
                           const CloseBothScoring& scoring, const MotionLimits& limits);

// The current pair (a, b) is the reference; the top voice is only heard against.
struct LowerPairSlot {
    double middle = 0.0;
    double lowest = 0.0;
    double melody = 0.0;
    double top = 0.0;
    const std::vector<double>* chord = nullptr;
    std::optional<double> root;
    double start = 0.0;
    std::optional<LowerPair> previous;
    std::optional<LowerPair> next;
};
double lower_pair_spacing_cost(double a, double b, const LowerPairSlot& slot, const CloseBothScoring& scoring,
                               const MotionLimits& limits);
double lower_pair_clash_cost(double a, double b, const LowerPairSlot& slot, const CloseBothScoring& scoring,
                             const MotionLimits& limits);

// 100 per triad class the four parts hold, 10 per class the added voices hold, 5 for the third.
double triad_cover_score(double a, double b, double melody, double top, const std::array<double, 3>& triad);

// One planned slot of the sequence phase.
struct CloseSequenceSlot {
    std::optional<double> root;
    std::vector<double> chord;
    std::vector<CloseVoicing> voicings;  // best first, never empty
    std::size_t note_index = 0;
    double melody = 0.0;
    double start = 0.0;
    CloseVoicing current{};
};

// Per record, the indices 0 .. n - 1 of its voicings.
std::vector<std::vector<double>> candidate_index_lists(const std::vector<CloseSequenceSlot>& slots);

// Everything the phases share for one call: the scoring, the motion table and the slot readers.
class CloseBothPass {
public:
    CloseBothPass(const std::vector<Note>& melody, const std::vector<SlotRecord>& chord_slots, double tonic,
                  CloseBothScoring scoring, double lift_bound = 96.0);
    CloseBothPass(const CloseBothPass&) = delete;
    CloseBothPass& operator=(const CloseBothPass&) = delete;

    void melody_clash_revoicing(std::vector<Voice>& voices) const;
    void sequence_optimisation(std::vector<Voice>& voices) const;
    void octave_leap_repair(std::vector<Voice>& voices) const;
    void lower_voice_leap_repair(std::vector<Voice>& voices) const;
    void lower_pair_wide_leap_repair(std::vector<Voice>& voices) const;
    void top_voice_lift(std::vector<Voice>& voices) const;
    void lower_pair_spacing_repair(std::vector<Voice>& voices) const;
    void lower_pair_melody_clash_repair(std::vector<Voice>& voices) const;
    void semitone_clash_nudge(std::vector<Voice>& voices) const;
    void low_melody_triad_lift(std::vector<Voice>& voices) const;

    const CloseBothScoring& scoring() const { return scoring_; }
    const MotionLimits& motion() const { return motion_; }

private:
    struct SlotView {
        double time = 0.0;
        double melody = 0.0;
        ChordReading chord;
    };
    SlotView view(const std::vector<Voice>& voices, std::size_t i) const;

    const std::vector<Note>& melody_;
    const std::vector<SlotRecord>& chord_slots_;
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    double tonic_;
    CloseBothScoring scoring_;
    MotionLimits motion_;
    double lift_bound_;
};

// Append-if-absent helpers of the leap repairs: the previous pitch and its octaves; anchors with
// their octaves and fifths; anchors with steps up to a fifth and an octave.
void previous_pitch_candidates(std::vector<double>& list, double previous);
void add_anchor_candidates(std::vector<double>& list, double x, double y);
void add_step_candidates(std::vector<double>& list, double x, double y);

std::size_t close_slot_count(const std::vector<Voice>& voices);

}  // namespace cantor::engine
