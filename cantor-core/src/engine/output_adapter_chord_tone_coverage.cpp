/*
 * Does nothing to the voices, even when the context is enabled.
 */
#include "engine/output_adapter_chord_tone_coverage.hpp"

namespace cantor::engine {

void output_adapter_chord_tone_coverage(std::vector<Voice>&, const ChordToneCoverageContext&) {}

}  // namespace cantor::engine
