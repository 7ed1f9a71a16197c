// Melody register segments: the melody cut into runs of notes that stay in one register band, each
// with its time span and median pitch. The tier-1 skeleton stage keeps them in its result.
#pragma once
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct MelodyRegisterSegment {
    std::string band;  // "veryLow" (< 48), "low" (< 55), "middle" (< 72), "high" (< 79), "veryHigh"
    double start = 0.0;       // start of the run's first note
    double end = 0.0;         // start + duration of the run's last note
    double medianPitch = 0.0;
    bool operator==(const MelodyRegisterSegment&) const = default;
};

// The register band text of one pitch.
const char* register_band(double pitch);

// Runs in list order (notes are not sorted by time); a note that returns to an earlier band after
// another band starts a new run. An empty melody gives no segments.
std::vector<MelodyRegisterSegment> melody_register_segments(const std::vector<Note>& melody);

// Median of the pitches (mean of the two middle values for an even count); 0 for none. NaN pitches
// sort above every number.
double median_pitch(std::vector<double> pitches);

}  // namespace cantor::engine
