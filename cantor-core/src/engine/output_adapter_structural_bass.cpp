/*
 * Leaves the voices alone; roots, floor and ceiling go unread.
 */
#include "engine/output_adapter_structural_bass.hpp"

namespace cantor::engine {

void output_adapter_structural_bass(std::vector<Voice>&, const StructuralBassContext&) {}

}  // namespace cantor::engine
