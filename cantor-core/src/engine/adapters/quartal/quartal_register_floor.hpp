// The register floor of a quartal voice: for voices under the melody it drops under a low melody so
// a stack of fourths still fits below it; every other voice keeps the caller's default floor.
#pragma once
#include <optional>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// What the driver's row sets for the quartal passes whose one parameter is the floor of the voices
// the bass does not hold; the default is the passes' own.
struct QuartalFloorParams {
    double floor = 40.0;
};

struct QuartalFloorQuery {
    Side side = Side::None;
    double lower_voice_count = 0.0;  // added voices under the melody
    double lower_rank = 0.0;         // 0 for the first of them in voice order
    double melody_pitch = 0.0;
    double bass_floor = 0.0;
    double default_floor = 0.0;
};

// NaN operands take the branch their failed comparisons pick.
double quartal_register_floor(const QuartalFloorQuery& query);

struct QuartalPairFloor {
    std::optional<double> above_count;
    Side side = Side::None;
    double voice_count = 0.0;
    double voice_index = 0.0;
    std::optional<std::vector<bool>> lower_flags;  // used when as long as voice_count
    double melody_pitch = 0.0;
    double bass_floor = 0.0;
    double default_floor = 0.0;
    bool low_register_rule = false;
};

// Finds the voice's rank among the voices under the melody and asks the table; a voice above the
// melody, or with the rule off, keeps the default floor.
double quartal_pair_floor(const QuartalPairFloor& record);

}  // namespace cantor::engine
