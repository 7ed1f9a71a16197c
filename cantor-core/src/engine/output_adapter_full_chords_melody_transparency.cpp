/*
 * Has an empty body, so neither the style id nor an absent placement affects the result.
 */
#include "engine/output_adapter_full_chords_melody_transparency.hpp"

namespace cantor::engine {

void output_adapter_full_chords_melody_transparency(std::vector<Voice>&, const std::vector<Note>&, const std::string&,
                                                   const std::optional<std::string>&) {}

}  // namespace cantor::engine
