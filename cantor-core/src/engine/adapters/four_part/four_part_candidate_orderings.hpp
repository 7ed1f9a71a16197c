// Candidate orderings of the four-part integrity adapter that adapters of other styles share (the
// below hotspot guard, the basic-triads redistributed family, the quartal two-voice-below clean-up).
// Each is a key (smaller first) or a strict comparison used with a stable sort; a key that does not
// compare moves nothing.
//
// Other names: `basic_triads_3v_above_candidate_order` is `above_voice_candidate_order`
// (basic_triads_slot_services); `thirds_2v_both_dyad_order` is `thirds_both_pair_order` (chain
// orderings) over the thirds pass's dyad cost.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct BelowHotspotOrder {
    double anchor = 0.0;     // A
    double neighbour = 0.0;  // N, the voice above
    std::vector<double> doubled_pitches;  // the other voices' pitches; a candidate of their class pays 36
    double avoided_class = 0.0;  // m
    double previous = 0.0;       // P
};
double below_hotspot_candidate_cost(const BelowHotspotOrder& o, double x);
void below_hotspot_candidate_order(std::vector<double>& candidates, const BelowHotspotOrder& o);

// The redistributed family's anchor cost (redistributed_anchor_cost, the one its passes run): the
// register fit to the anchor (below flag as the bass, wide as a later voice, near as excused), the
// move from the previous pitch and a quarter of the distance to the guide pitch.
struct RedistributedOrder {
    double anchor = 0.0;    // J
    double previous = 0.0;  // P
    std::optional<double> guide;
    bool below = false;
    bool wide = false;
    bool near = false;
    std::vector<double> allowed_pitch_classes;
};
double basic_triads_redistributed_candidate_cost(const RedistributedOrder& o, double x);

struct Quartal2vBelowOrder {
    double melody = 0.0;
    std::vector<double> allowed_pitch_classes;
    int voice = 0;  // k
    std::optional<double> first_class;
    std::optional<double> second_class;
    bool interval_flag = false;
    double previous = 0.0;
};
double quartal_2v_below_candidate_cost(const Quartal2vBelowOrder& o, double x);
void quartal_2v_below_candidate_order(std::vector<double>& candidates, const Quartal2vBelowOrder& o);

// Two notes of the four-part voices, by (voice index, note index), and the move's priority.
struct FourPartPairMove {
    std::size_t first_voice = 0, first_note = 0;
    std::size_t second_voice = 0, second_note = 0;
    int priority = 0;
};
// Lower priority first, then the smaller pitch distance between the two notes. Indices must name
// notes and pitches must be finite, else the request ends.
void four_part_pair_move_order(std::vector<FourPartPairMove>& moves, const std::vector<Voice>& voices);

// Pitches that are not a unison, octave or fifth from the reference first, then nearer the target.
// Pitches must be finite.
void four_part_imperfect_first_order(std::vector<double>& candidates, double reference, double target);

}  // namespace cantor::engine
