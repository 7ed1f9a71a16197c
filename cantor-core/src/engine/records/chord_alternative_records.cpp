/*
 * Reads the chord-suggestion input, writes the suggestions as JSON and works out their limit. A
 * plain JSON value and a command argument both pass through the same bounds check, so a new way of
 * reading should end there too.
 */
#include "engine/records/chord_alternative_records.hpp"

#include "engine/records/generation_request_check.hpp"

namespace cantor::engine {

Result<PresetChordAlternativeInput> checked_chord_alternative_input(Result<PresetChordAlternativeInput> read) {
    return checked_read(std::move(read), chord_alternative_refusal);
}

Result<PresetChordAlternativeInput> read_preset_chord_alternative_input(const Json& value) {
    return checked_chord_alternative_input(read_from_value<PresetChordAlternativeInput>(value));
}

Result<PresetChordAlternativeInput> chord_alternative_input_arg(const Json& args) {
    return checked_chord_alternative_input(
        read_command_arg<PresetChordAlternativeInput>(args, "input", "suggest_chord_alternatives"));
}

std::string chord_alternatives_to_json(const std::vector<ChordAlternative>& alternatives) {
    return to_json_text(alternatives);
}

double chord_alternative_limit(const PresetChordAlternativeInput& input) {
    const double limit = input.maxSuggestions.value_or(3);
    // Fractions are kept, not rounded: 0 becomes 1, while 2.5 stays 2.5.
    return limit < 1 ? 1 : limit;
}

}  // namespace cantor::engine
