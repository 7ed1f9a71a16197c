#include "engine/adapters/four_part/four_part_pitch_text.hpp"

#include "engine/theory/js_numeric.hpp"

namespace cantor::engine {

std::string format_pitch_text(double value) {
    if (value == 0.0) return "0";
    return shortest_number_text(value);
}

}  // namespace cantor::engine
