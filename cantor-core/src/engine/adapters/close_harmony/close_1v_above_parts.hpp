// The scoring side of the close-harmony transition clean-up of one voice above the melody: whether
// an above voice fits under the ceiling (and the limit and preferred intervals that follow), the key
// that ranks raw pitches, and the price of a pitch.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine::close_1v_above {

// The values the clean-up reads from its context once per call.
struct CloseAboveLimits {
    double ceiling = 84.0;               // the side ceiling above the melody
    double floor = 40.0;                 // the lowest candidate pitch
    double upper_voice_ceiling = 96.0;   // the reference for the raised limit without room
    std::optional<std::vector<double>> scale_set;
};

struct CloseAboveMode {
    bool room = false;
    double limit = 0.0;
    const std::vector<double>* targets = nullptr;  // semitones above the melody, preferred first by fit
};

// Room: some scale pitch at most the ceiling lies a consonant distance (3 or more, not 1, 2, 6, 10
// or 11 modulo 12) above the melody. Without room the limit rises over the upper voice ceiling.
CloseAboveMode close_1v_above_mode(const CloseAboveLimits& limits, double melody, double current);

// Lower ranks first.
double close_1v_above_pitch_key(const CloseAboveLimits& limits, double pitch, double melody, double current,
                                std::optional<double> previous, std::optional<double> next, bool room,
                                const std::optional<std::vector<double>>& chord);

// +infinity over the limit, under the floor or out of the scale; lower is better.
double close_1v_above_candidate_cost(const CloseAboveLimits& limits, double pitch, double current, double melody,
                                     const std::optional<std::vector<double>>& chord);

// One priced pitch of one note.
struct CloseAboveCandidate {
    double pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
    bool at_or_below_melody = false;
    bool over_ceiling = false;
};

// The price of the move from `from` to `to`: motion, leaps (an exact octave dearer still), a
// crossing of the ceiling and any note at or under the melody.
double close_1v_above_transition_cost(const CloseAboveCandidate& from, const CloseAboveCandidate& to);

}  // namespace cantor::engine::close_1v_above
