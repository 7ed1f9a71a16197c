// Melody-contour revoicing: an added voice above the melody that repeats its pitch while the melody
// moves steps with the melody to a nearby chord tone more than a minor third above the new note, and
// within the bound over the melody (voice_leading/melody_bound); in a style that forbids parallel fifths and
// octaves, the nearest that makes none (voice_leading/parallel_watch).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct MelodyContourRevoiceContext {
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    double ceiling = 96.0;
    bool enabled = false;
    // A moved voice stays strictly between the parts sounding next under and over it.
    bool keep_between_neighbours = false;
    // The style forbids parallel fifths and octaves: a placement that makes one is no placement.
    bool no_new_parallels = false;
};

void output_adapter_melody_contour_revoice(std::vector<Voice>& voices, const MelodyContourRevoiceContext& context);

}  // namespace cantor::engine
