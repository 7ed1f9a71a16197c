// The suggest_chord_alternatives argument (the chord to replace, the key, the style and a
// limit) and the suggestions it answers with.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/record_json.hpp"

namespace cantor::engine {

struct PresetChordAlternativeInput {
    std::string preset;  // sets how far the suggestions range
    std::string currentChordSymbol;
    double tonicPitchClass = 0;
    bool isMinor = false;
    std::optional<double> maxSuggestions;  // 3 when absent, at least 1
    bool operator==(const PresetChordAlternativeInput&) const = default;
};

struct ChordAlternative {
    std::string chordSymbol;
    std::string absoluteName;
    std::vector<double> pitchClasses;  // distinct, 0..11, ascending
    double overlapWithCurrentCount = 0;
    double overlapWithCurrentRatio = 0;
    bool operator==(const ChordAlternative&) const = default;
};

// Both refuse an input outside the engine's bounds (generation_request_check) with its sentence.
Result<PresetChordAlternativeInput> read_preset_chord_alternative_input(const Json& value);
// The command argument "input", with the shell's invalid-argument wording.
Result<PresetChordAlternativeInput> chord_alternative_input_arg(const Json& args);
// A read input, or the sentence of the first bound it breaks.
Result<PresetChordAlternativeInput> checked_chord_alternative_input(Result<PresetChordAlternativeInput> read);

// The answer: a JSON array of the suggestions in order.
std::string chord_alternatives_to_json(const std::vector<ChordAlternative>& alternatives);

// The most suggestions to return: maxSuggestions, 3 when absent, raised to 1 when below 1. The
// entry stops once its count reaches this, so 2.5 allows 3.
double chord_alternative_limit(const PresetChordAlternativeInput& input);

template <>
struct RecordSpec<PresetChordAlternativeInput> {
    static constexpr std::string_view name = "PresetChordAlternativeInput";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = PresetChordAlternativeInput;
    static constexpr auto fields = std::make_tuple(
        field("preset", &R::preset, Absent::required), field("currentChordSymbol", &R::currentChordSymbol, Absent::required),
        field("tonicPitchClass", &R::tonicPitchClass, Absent::required), field("isMinor", &R::isMinor, Absent::required),
        field("maxSuggestions", &R::maxSuggestions, Absent::defaulted));
};

template <>
struct RecordSpec<ChordAlternative> {
    static constexpr std::string_view name = "ChordAlternative";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    using R = ChordAlternative;
    static constexpr auto fields = std::make_tuple(
        field("chordSymbol", &R::chordSymbol, Absent::required), field("absoluteName", &R::absoluteName, Absent::required),
        field("pitchClasses", &R::pitchClasses, Absent::required),
        field("overlapWithCurrentCount", &R::overlapWithCurrentCount, Absent::required),
        field("overlapWithCurrentRatio", &R::overlapWithCurrentRatio, Absent::required));
};

}  // namespace cantor::engine
