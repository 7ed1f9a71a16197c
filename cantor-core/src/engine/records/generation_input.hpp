// The generation input under a request's `input` key: melody, key, style id and full style
// profile, voice count, tempo, modes, placement and shaping intent. Read only; keys it does not
// name are carried in extraFields.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/advanced_shaping_intent.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/records/style_profile.hpp"

namespace cantor::engine {

struct OracleInput {
    std::vector<Note> melodyNotes;
    std::vector<double> melodyPitches;
    double voiceCount = 0;
    std::vector<double> scalePitchClasses;  // tonic first
    double tonic = 0;
    bool isMinor = false;
    std::string style;  // style family: "classical", "pop", ...
    StyleProfile styleProfile;
    std::string preset;  // the style id the engine runs
    bool scaleLock = false;
    std::string durationMode;   // "normal", "staccato", "legato"
    std::string humanizeLevel;  // "off", "natural", "loose"
    double tempo = 0;
    std::string skeletonMode;  // "melody-aligned" or anything else
    std::optional<bool> heldChordRhythm;
    std::optional<std::string> meter;
    std::optional<std::string> harmonicPace;
    std::optional<bool> comeHome;
    std::optional<std::string> placement;  // "above", "below", "both"
    std::optional<double> aboveVoiceCount;
    std::optional<bool> picardyThirdOverride;
    std::optional<std::string> resolvedFourPartRole;
    std::optional<ResolvedAdvancedShapingIntent> advancedShaping;
    JsonMap extraFields;
    // `preset` and `placement` as read (identify_style): the routes test these, not the texts.
    StyleId styleId = StyleId::None;
    Side side = Side::None;
    bool operator==(const OracleInput&) const = default;
};

// Parses `preset` and `placement` into `styleId` and `side`; whoever changes either text calls it.
void identify_style(OracleInput& input);

Result<OracleInput> read_oracle_input(const Json& value);
Result<OracleInput> read_oracle_input_text(std::string_view text);

template <>
struct RecordSpec<OracleInput> {
    static constexpr std::string_view name = "OracleInput";
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("melodyNotes", &OracleInput::melodyNotes, Absent::required),
        field("melodyPitches", &OracleInput::melodyPitches, Absent::required),
        field("voiceCount", &OracleInput::voiceCount, Absent::required),
        field("scalePitchClasses", &OracleInput::scalePitchClasses, Absent::required),
        field("tonic", &OracleInput::tonic, Absent::required), field("isMinor", &OracleInput::isMinor, Absent::required),
        field("style", &OracleInput::style, Absent::required),
        field("styleProfile", &OracleInput::styleProfile, Absent::required),
        field("preset", &OracleInput::preset, Absent::required),
        field("scaleLock", &OracleInput::scaleLock, Absent::required),
        field("durationMode", &OracleInput::durationMode, Absent::required),
        field("humanizeLevel", &OracleInput::humanizeLevel, Absent::required),
        field("tempo", &OracleInput::tempo, Absent::required),
        field("skeletonMode", &OracleInput::skeletonMode, Absent::required),
        field("heldChordRhythm", &OracleInput::heldChordRhythm, Absent::optional),
        field("meter", &OracleInput::meter, Absent::optional),
        field("harmonicPace", &OracleInput::harmonicPace, Absent::optional),
        field("comeHome", &OracleInput::comeHome, Absent::optional),
        field("placement", &OracleInput::placement, Absent::optional),
        field("aboveVoiceCount", &OracleInput::aboveVoiceCount, Absent::optional),
        field("picardyThirdOverride", &OracleInput::picardyThirdOverride, Absent::optional),
        field("resolvedFourPartRole", &OracleInput::resolvedFourPartRole, Absent::optional),
        field("advancedShaping", &OracleInput::advancedShaping, Absent::optional));
    static constexpr auto extra = &OracleInput::extraFields;
    static void after_read(OracleInput& input) { identify_style(input); }
};

}  // namespace cantor::engine
