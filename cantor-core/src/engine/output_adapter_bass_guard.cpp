/*
 * Changes no voice: the body is empty, whatever the context holds.
 */
#include "engine/output_adapter_bass_guard.hpp"

namespace cantor::engine {

void output_adapter_bass_guard(std::vector<Voice>&, const BassGuardContext&) {}

}  // namespace cantor::engine
