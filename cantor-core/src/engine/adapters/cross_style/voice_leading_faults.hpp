// How well one added-voice note would fit its surroundings at a candidate pitch: six separate
// counts that are compared one by one, never weighted or summed. Reads the voices, changes nothing.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct VoiceLeadingFaults {
    unsigned awkward_leaps = 0;
    unsigned unresolved_leaps = 0;
    unsigned parallel_perfects = 0;
    unsigned close_above_melody = 0;
    unsigned low_intervals = 0;
    unsigned out_of_range = 0;
    bool operator==(const VoiceLeadingFaults&) const = default;
};

// True when no count of `candidate` exceeds the same count of `baseline`.
bool no_fault_grows(const VoiceLeadingFaults& candidate, const VoiceLeadingFaults& baseline);

// The note under evaluation and the pitch it is tried at.
struct FaultProbe {
    std::size_t voice = 0;
    std::size_t note = 0;
    double pitch = 0.0;
};

// Per voice and melody onset (start + 1e-6), the index of the voice's note sounding then (start <=
// t < start + duration; the latest start, the first in the list of equal ones), or -1. Taken once:
// the faults of every candidate read it, so a pass that changes pitches alone builds it once. Keeps
// no reference to the voices.
class OnsetSoundingNotes {
public:
    OnsetSoundingNotes(const std::vector<Note>& melody, const std::vector<Voice>& voices);
    long at(std::size_t voice, std::size_t melody_index) const { return index_[voice * onsets_ + melody_index]; }

private:
    std::size_t onsets_ = 0;
    std::vector<long> index_;  // voice by voice, one entry per melody onset
};

// (melody index, note index) for every melody onset at which the voice has a sounding note.
std::vector<std::pair<std::size_t, std::size_t>> line_samples(const std::vector<Note>& melody,
                                                              const OnsetSoundingNotes& sounding, std::size_t voice);

// (pitch, key) at a melody onset: the melody first (key 0), then each sounding voice u (key u + 1).
std::vector<std::pair<double, std::size_t>> sonority_at_onset(const std::vector<Note>& melody,
                                                              const std::vector<Voice>& voices,
                                                              const OnsetSoundingNotes& sounding,
                                                              const FaultProbe& probe, std::size_t melody_index);

// `sounding` must have been built from this melody and from voices with these notes' starts and
// durations.
VoiceLeadingFaults voice_leading_faults(const std::vector<Note>& melody, const AdapterBounds& bounds,
                                        const std::vector<Voice>& voices, const OnsetSoundingNotes& sounding,
                                        std::size_t voice_count, std::size_t voice, std::size_t note,
                                        double candidate);

}  // namespace cantor::engine
