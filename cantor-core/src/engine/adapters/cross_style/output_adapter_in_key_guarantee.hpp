// In-key guarantee: out-of-key harmony notes move to scale tones; the note-level variant serves
// "simple-harmony-octaves-fifths" in minor keys. Both return the number of notes they moved.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct InKeyGuaranteeContext {
    StyleId style = StyleId::None;
    std::vector<Note> melody;
    std::vector<double> scalePitchClasses;
    std::vector<VoicedChord> chordStates;
    double lowerBound = 0.0;
    double upperBound = 0.0;
    double tonic = 0.0;
    bool isMinor = false;
    // The run's register record, read by the fault profile. Absent: a record with the bass floor
    // lowerBound and both ceilings at upperBound.
    std::optional<AdapterBounds> registerContext;
};

// In-key pitches around a, nearest first and toward the melody pitch b first at equal distance,
// strictly on a's side of b, inside 21..108.
std::vector<double> in_key_candidates(double a, double b, int limit, const std::vector<int>& key_set, int tonic_class,
                                      bool minor);

unsigned output_adapter_in_key_guarantee(std::vector<Voice>& voices, const InKeyGuaranteeContext& context);

struct InKeyNotePassContext {
    std::vector<Note> melody;
    std::vector<double> scalePitchClasses;
    double tonic = 0.0;
    double lowerBound = 0.0;
};

unsigned in_key_guarantee_note_pass(std::vector<Voice>& voices, const InKeyNotePassContext& context);

// Pitches of the other voices sounding at `start`, on the melody's `direction` side, whose class
// is in the scale set or equals the melody's class.
std::vector<double> same_side_voice_pitches(const std::vector<Voice>& voices, std::size_t voice, double start,
                                            double melody_pitch, double direction, const std::vector<int>& scale_set);

}  // namespace cantor::engine
