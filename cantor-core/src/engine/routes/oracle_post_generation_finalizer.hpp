// Last step of the default route for the chord-bed and four-part styles: a fixed sequence of
// chord-aware repair passes over a working copy of the voices, whose pitches are written back.
#pragma once
#include "engine/records/musical_records.hpp"
#include "engine/records/generation_input.hpp"
#include "engine/records/generation_results.hpp"

namespace cantor::engine {

// "smooth-pop-chords", "four-part-satb" and "basic-triads" only; other styles are left alone.
// Only entry pitches change.
void oracle_post_generation_finalizer(GenerationOutput& output, const OracleInput& input,
                                      const HarmonicSkeleton& skeleton);

}  // namespace cantor::engine
