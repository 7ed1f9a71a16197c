/*
 * Reads the generation input and derives its style id and side from the text fields. An absent
 * placement reaches parse_side as a null pointer.
 */
#include "engine/records/generation_input.hpp"

namespace cantor::engine {

void identify_style(OracleInput& input) {
    input.styleId = parse_style_id(input.preset);
    input.side = parse_side(input.placement ? &*input.placement : nullptr);
}

Result<OracleInput> read_oracle_input(const Json& value) { return read_from_value<OracleInput>(value); }
Result<OracleInput> read_oracle_input_text(std::string_view text) { return read_from_text<OracleInput>(text); }

}  // namespace cantor::engine
