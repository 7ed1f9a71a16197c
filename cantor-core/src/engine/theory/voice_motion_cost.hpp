// Scoring tools of the interval styles' final passes: the cost of one step of an added voice
// against the melody's step, the placement candidates that move with the melody, and the cost by
// which the quartal two-voice pass orders its candidates. Lower costs are better.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// Absent fields take the defaults noted.
struct VoiceMotionCostParams {
    std::optional<double> motion_span;                  // 12
    std::optional<double> similar_motion_bonus;         // 48
    std::optional<double> contrary_motion_penalty;      // 180
    std::optional<double> oblique_motion_penalty;       // 104
    std::optional<double> wide_similar_motion_penalty;  // 92
    std::optional<double> size_mismatch_weight;         // 1.1
};

// 0 when the melody holds; rewards similar motion within the span, penalises oblique, contrary
// and wide similar motion. NaN anywhere gives NaN.
double voice_motion_cost(double voice_previous, double voice_current, double melody_previous, double melody_current,
                         const VoiceMotionCostParams& params = {});

struct PlacementCandidateRequest {
    std::optional<double> max_move;  // 11
    Side side = Side::None;          // above or below restricts; any other side does not
    std::vector<double> allowed_intervals;  // interval classes 0..11 to the melody
    double voice_previous = 0.0;
    double melody_previous = 0.0;
    double melody_current = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    std::optional<std::vector<double>> allowed_pitch_classes;  // absent: every class
};

// Whole-step pitches lowest..highest on the side, at an allowed interval, moving with the melody
// (never holding); best first: smallest move, then the vertical distance nearest the previous one,
// then the lower pitch. Empty when the melody holds. NaN sort keys end the request. Only the
// pitches within max_move of the previous pitch are visited, so an unbounded range cannot hang.
std::vector<double> placement_pitch_candidates(const PlacementCandidateRequest& request);

enum class QuartalVoiceRole { upper, lower, other };

struct QuartalPairContext {
    double reference = 0.0;  // the slot's melody pitch
    double previous = 0.0;   // the voice's previous pitch
    QuartalVoiceRole role = QuartalVoiceRole::other;
    std::vector<double> allowed_pitch_classes;  // empty: no restriction
    std::optional<double> guide_a;              // both guides must be present to count
    std::optional<double> guide_b;
};

// Cost of candidate x for the quartal two-voice "both" pass, which orders each voice's candidates by
// it: the fit of |x - reference| to the role's distances (upper 4, 5, 7, 8, 10, 12, 15; lower 5, 7,
// 8, 10, 12; other 5, 7, 8, 10), the move from the previous pitch, a class outside the allowed ones,
// and the role's register terms. Lower is better.
double quartal_pair_candidate_cost(const QuartalPairContext& context, double x);

}  // namespace cantor::engine
