/*
 * Keeps each voice unchanged, whether or not the context is enabled.
 */
#include "engine/output_adapter_melody_contour_revoice.hpp"

namespace cantor::engine {

void output_adapter_melody_contour_revoice(std::vector<Voice>&, const MelodyContourRevoiceContext&) {}

}  // namespace cantor::engine
