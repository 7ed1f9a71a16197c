// Interval ending home: the interval voice's final notes land on a home interval. generate-full runs
// it for "simple-harmony-3rds" below and "simple-harmony-6ths" above. `sixths` means the voices lie
// above the melody.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

void output_adapter_interval_ending_home(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                         const std::vector<long long>& scalePitchClasses, long long tonicPitchClass,
                                         bool sixths, double lowerBound, double upperBound);

}  // namespace cantor::engine
