// Register floor and ceiling of one added voice at one melody position, by side, voice count, the
// voice's place and the melody pitch: a low melody lowers the floors under it, a high one lifts the
// ceilings so that voices can stay near it. The chord-tone integrity pass, the basic-triads
// clean-ups, the range floor guard and the placement guard call these per voice and candidate.
#pragma once
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// One question, filled by the caller (not the run's register record, which is AdapterBounds).
struct RegisterContext {
    Side side = Side::None;  // Other counts as no rule
    double voice_count = 0.0;
    double voice_index = 0.0;
    double lowest_voice_index = -1.0;  // a value matching no index turns the lowest-voice rules off
    double upper_voice_count = 0.0;    // voices with a smaller index lie above the melody
    double melody_pitch = 0.0;
    double default_ceiling = 0.0;
    double lower_voice_ceiling = 0.0;  // callers give it the value of upper_ceiling_base
    double upper_ceiling_base = 0.0;
    double lowest_voice_floor = 0.0;
    double default_floor = 0.0;
    bool allow_under_melody = false;  // skips the upper-voice rules, applies the under-melody ones
};

// The question for a lone added voice on `side` at melody pitch m: one voice, the lowest, none of
// it above the melody. The caller adds the ceilings, floors and the under-melody rule it reads.
RegisterContext lone_voice_register(Side side, double m);

double voice_floor_by_side(const RegisterContext& q);
// Starts from upper_voice_ceiling_for_high_melody and may only raise it.
double harmony_voice_ceiling_by_side(const RegisterContext& q);
double upper_voice_ceiling_for_high_melody(const RegisterContext& q);

}  // namespace cantor::engine
