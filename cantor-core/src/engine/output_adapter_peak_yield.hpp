// Peak yield: harmony voices give way to the melody at its peaks. generate-full runs it for
// "basic-triads" on both sides when CW_PEAK_YIELD is "1". This first form finds no windows and
// keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct PeakWindow {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<PeakWindow> output_adapter_peak_yield(const std::vector<Note>& melody,
                                                  const std::vector<std::size_t>& phraseBoundaryIndices,
                                                  double windowBeats);

struct PeakYieldContext {
    std::vector<PeakWindow> windows;
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    bool enabled = false;
};

void peak_yield_window(std::vector<Voice>& voices, const PeakYieldContext& context);

}  // namespace cantor::engine
