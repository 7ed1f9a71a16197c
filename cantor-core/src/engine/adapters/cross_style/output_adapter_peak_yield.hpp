// Peak yield: at the melody's high points (per phrase, or per 16-beat window without phrases) every
// added voice above the melody drops to the highest free chord tone below it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// One marked note range; the windowing below marks single peak notes (first == last).
struct PeakWindow {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The peak mask: true for the highest notes of each phrase segment (or time window).
std::vector<bool> peak_yield_window(const std::vector<Note>& melody, const std::vector<std::size_t>& boundaries,
                                    double windowBeats);

// The peaks of `peak_yield_window` as one window per peak note.
std::vector<PeakWindow> output_adapter_peak_yield(const std::vector<Note>& melody,
                                                  const std::vector<std::size_t>& phraseBoundaryIndices,
                                                  double windowBeats);

struct PeakYieldContext {
    std::vector<PeakWindow> windows;
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    bool enabled = false;
    // The peak mask; when empty the mask is taken from `windows`.
    std::vector<bool> peaks = {};
};

void output_adapter_peak_yield(std::vector<Voice>& voices, const PeakYieldContext& context);

// The same pass (the name generate-full calls).
void peak_yield_window(std::vector<Voice>& voices, const PeakYieldContext& context);

}  // namespace cantor::engine
