// The voice-leading part of a style profile: the scoring weights, candidate and range strategies,
// route flags and beam width that route resolution, the voice search and repair read, with its four
// nested configuration records. The user interface sends it whole with every request.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/record_json.hpp"

namespace cantor::engine {

// Per-voice multipliers of four voice-leading scores. Keys it does not name go to extraFields.
struct VoiceRoleConfig {
    // Lists of this type suit voice_role_multiplier, which keeps the final entry for the last
    // voice and repeats the one before it when voices outnumber entries. {1, 0.5} over three
    // voices gives 1, 1, 0.5.
    std::optional<std::vector<double>> stepwiseMultipliers;
    // The four lists are separate optionals and need not share a length; one can be left out while
    // the others are set.
    std::optional<std::vector<double>> commonToneMultipliers;
    std::optional<std::vector<double>> leapPenaltyMultipliers;
    std::optional<std::vector<double>> contraryMotionMultipliers;
    // The RecordSpec for this type names this map as its extra member, so the two must be renamed
    // together.
    JsonMap extraFields;
    // Includes extraFields, so configurations that differ only in an unnamed key are unequal. An
    // absent list also differs from an empty one, although voice_role_multiplier gives 1 for both.
    bool operator==(const VoiceRoleConfig&) const = default;
};

// Multiplier of voice `voice` (0-based, in the voice search's order) among `voice_count` added
// voices: the last voice takes the last entry, any other voice entry min(voice, L - 2); an absent
// or empty list gives 1. A one-entry list applies its entry to every voice.
double voice_role_multiplier(const std::optional<std::vector<double>>& multipliers, std::size_t voice,
                             std::size_t voice_count);

// Settings of a single melodic line written against the melody. Every field may be absent; the
// voice search then uses the values noted.
struct MelodicLineConfig {
    // The values noted beside these members are not stored by the struct: a default-constructed
    // configuration has them all empty, and the code that reads a member has to supply the value.
    std::optional<std::vector<double>> checkpointBeats;     // 0, 2
    std::optional<double> beatsPerMeasure;                  // 4
    // The noted default gives each interval in both signs, -3 beside 3 and -9 beside 9, with 0
    // once. A list holding only positive numbers is therefore a different set.
    std::optional<std::vector<double>> consonantIntervals;  // -9 -8 -4 -3 0 3 4 8 9
    std::optional<std::string> placement;                   // "either"
    std::optional<double> minMelodySpacing;                 // 2
    std::optional<double> melodicWindow;                    // 12
    // In the noted values the penalties are already negative and the bonuses positive, so a
    // penalty entered without its minus sign has the opposite sign to the default.
    std::optional<double> dissonantStepPenalty;             // -6
    std::optional<double> dissonantLeapPenalty;             // -12
    std::optional<double> dissonantResolutionBonus;         // 6
    std::optional<double> staticNotePenalty;                // -6
    std::optional<double> checkpointDissonancePenalty;      // -40
    // Compares what is stored, not what it means: an absent beatsPerMeasure is unequal to an
    // explicit 4, even though the voice search treats them alike.
    bool operator==(const MelodicLineConfig&) const = default;
};

// Scores of dissonance resolution (values used when absent in the comments).
struct DissonanceResolutionConfig {
    // These members follow the same sign convention as the melodic line settings, with bonuses
    // above zero and penalties below it.
    std::optional<double> properResolutionBonus;       // 8
    std::optional<double> acceptableResolutionBonus;   // 4
    std::optional<double> unresolvedTimeoutPenalty;    // -12
    // A double like the other numbers in these records, so a fractional limit can be held and is
    // not rounded here.
    std::optional<double> maxDissonanceAge;            // 2
    std::optional<double> phraseEndUnresolvedPenalty;  // -20
    // Takes part in equality and is reached through the extra pointer of this type's RecordSpec,
    // as in VoiceRoleConfig.
    JsonMap extraFields;
    bool operator==(const DissonanceResolutionConfig&) const = default;
};

// Whether, and how widely, voicing candidates are diversified ("moderate" and true when absent).
struct DiverseVoicingConfig {
    // Plain text, not an enumeration, so the struct itself accepts an unknown word; checking it
    // falls to the code that reads it.
    std::optional<std::string> intensity;
    // Absent counts as true, so a reader that falls back to false would switch diversification off
    // for profiles that leave this key out.
    std::optional<bool> enabled;
    bool operator==(const DiverseVoicingConfig&) const = default;
};

// 72 named settings (eight required) and the catch-all map. Absent is distinct from 0 and false;
// each consumer decides what an absent setting means.
struct VoiceLeadingProfile {
    // The first eight members are plain values because their RecordSpec entries are marked
    // required. The initialisers only give a profile built in C++ a defined state; they do not
    // make the JSON keys optional.
    bool allowParallelPerfects = false;
    double parallelPerfectPenalty = 0;
    bool preferStepwise = false;
    double stepwiseBonus = 0;
    bool requireLeapRecovery = false;
    double leapRecoveryBonus = 0;
    double commonToneBonus = 0;
    double contraryMotionBonus = 0;
    // Compared as exact text. The slot layout knows "diatonic-interval" and "melody-interval"; any
    // other text, or none, leads to its default slots unless voiceRangeStrategy applies first.
    // "melody-interval" changes only the slots below the melody.
    std::optional<std::string> candidateStrategy;
    // The slot layout turns this into semitones as 2 * value + 1, so 2 gives 5 and 5 gives 11. It
    // negates the result for voices below, and uses 5 when the setting is absent.
    std::optional<double> targetDiatonicInterval;
    // One entry per voice, converted like targetDiatonicInterval. The slot layout reads the list
    // only for a placement on both sides with at least two voices and the "diatonic-interval"
    // strategy; voice 0 then goes above and the others below. Voices past its end use
    // targetDiatonicInterval.
    std::optional<std::vector<double>> voiceIntervals;
    // The slot layout tests for "melody-relative" before it looks at candidateStrategy, so this
    // setting wins when both are given. The exception is the two-sided case that uses
    // voiceIntervals, which is tested earlier still.
    std::optional<std::string> voiceRangeStrategy;
    // Semitones from the melody, one entry per voice, written as for voices below: -3 is used as 3
    // for a voice above. The length also limits how many slots a side can get, so four voices with
    // three offsets yield three slots. The list matters to the layout only under
    // "melody-relative".
    std::optional<std::vector<double>> voiceOffsets;
    // Semitones added beyond both ends of the shifted melody range. An explicit 0 adds nothing,
    // while an absent value means 4; in either case the layout then widens slots narrower than 14.
    std::optional<double> voiceRangePadding;
    std::optional<double> thirdSixthBonus;
    std::optional<double> parallelMotionPenalty;
    std::optional<double> antiLockstepPenalty;
    std::optional<double> unisonPenalty;
    std::optional<double> voicingDuplicatePenalty;
    std::optional<double> chordCompletenessBonus;
    std::optional<double> innerVoiceCommonToneDirectBonus;
    std::optional<double> voiceOverlapPenalty;
    std::optional<double> voiceCrossingPenalty;
    std::optional<double> voiceSpacingViolationPenalty;
    std::optional<double> tritoneLeapPenalty;
    std::optional<double> melodyCeilingPenalty;
    std::optional<double> substitutionPenalty;
    std::optional<double> arcSensitivity;
    std::optional<bool> trackDissonanceResolution;
    // There are two levels of absence here: no configuration at all, or a configuration whose
    // members are absent. The two compare as unequal, and code that reads a member must first
    // check that the configuration exists.
    std::optional<DissonanceResolutionConfig> dissonanceResolutionConfig;
    std::optional<double> creativityLevel;
    std::optional<double> interVoiceContextWeight;
    std::optional<double> interVoiceContraryBonus;
    std::optional<double> interVoiceObliqueBonus;
    std::optional<double> interVoiceParallelMotionPenalty;
    std::optional<std::vector<double>> targetIntervalSemitones;
    std::optional<double> targetIntervalBonus;
    std::optional<double> compoundIntervalPenalty;
    std::optional<double> largeLeapPenalty;
    std::optional<double> bassWeight;
    std::optional<double> voiceIndependenceWeight;
    // voice_role_multiplier accepts an absent list but not an absent configuration, so a caller
    // has to test this optional before passing one of its lists.
    std::optional<VoiceRoleConfig> voiceRoleConfig;
    std::optional<double> innerVoiceObliqueBonus;
    std::optional<double> registerSpreadBonus;
    std::optional<double> targetVoiceSpread;
    std::optional<double> picardyThirdInclusionBonus;
    std::optional<double> phraseEndBrighterIntervalBonus;
    std::optional<bool> allowMajorTriadBrightness;
    std::optional<double> majorTriadBrightnessPenalty;
    std::optional<std::vector<double>> preferredIntervals;
    std::optional<std::string> intervalDirection;
    std::optional<bool> includeIntervalVariants;
    std::optional<double> pedalOctave;
    std::optional<std::string> upperVoiceStrategy;
    std::optional<double> upperVoiceInterval;
    // Held by value, as are the other nested configurations, so copying a profile copies them too
    // and their structs must be defined above this one.
    std::optional<MelodicLineConfig> melodicLineConfig;
    std::optional<bool> enforceStrictTargetIntervals;
    std::optional<double> maxVoiceSpacing;
    std::optional<DiverseVoicingConfig> diverseVoicing;
    std::optional<bool> rootPreference;
    std::optional<double> neuralVoicingWeight;
    std::optional<double> maxPitchOverride;
    std::optional<bool> enableOverlapRepair;
    std::optional<bool> useShellFillAt3v;
    std::optional<bool> useHybridAt3v;
    std::optional<bool> usePerVoiceViterbi;
    std::optional<bool> useSequentialMultiVoice;
    std::optional<bool> useSingleVoiceCounterpoint;
    // Held as a double although it is a width. Code that needs an integer must handle NaN,
    // fractions and huge values before the cast, as the slot layout does for its voice count.
    std::optional<double> beamWidth;
    // Also read by writes_cadence_chords, for which absent and false are the same. Setting it to
    // true therefore changes how cadences are treated as well.
    std::optional<bool> picardyThird;
    std::optional<bool> neuralVoicingEnabled;
    // Kept as a JSON map and not as a nested profile: a struct cannot hold an optional of its own,
    // still incomplete type. Its keys are thus not tied to the typed members at this level.
    std::optional<JsonMap> innerVoiceProfileOverrides;
    // Receives keys that have no entry in the RecordSpec below. A setting added to the struct
    // without such an entry would stay at its initial value while its JSON key counted as unnamed.
    JsonMap extraFields;
    // Being defaulted, this covers a newly added member without further work. It compares doubles
    // with ==, so a profile that holds NaN in a number is not even equal to itself.
    bool operator==(const VoiceLeadingProfile&) const = default;
};

// Whether the profile writes chords that cadence as chords: the chord styles (full chords, four
// parts, pop chords, close harmony, gospel) are the profiles that set picardyThird. Their cadences
// keep the planned dominant and end with the tonic in the bass.
inline bool writes_cadence_chords(const VoiceLeadingProfile& profile) { return profile.picardyThird.value_or(false); }

// The readers return a Result around the record, unlike the writers below, which return Json
// directly. A caller therefore has to deal with the failure case before using the record.
Result<VoiceRoleConfig> read_voice_role_config(const Json& value);
Result<MelodicLineConfig> read_melodic_line_config(const Json& value);
Result<DissonanceResolutionConfig> read_dissonance_resolution_config(const Json& value);
Result<DiverseVoicingConfig> read_diverse_voicing_config(const Json& value);
Result<VoiceLeadingProfile> read_voice_leading_profile(const Json& value);
// Takes JSON text where the reader above takes an already parsed value; both fill the same record
// type.
Result<VoiceLeadingProfile> read_voice_leading_profile_text(std::string_view text);

Json voice_role_config_to_value(const VoiceRoleConfig& config);
Json melodic_line_config_to_value(const MelodicLineConfig& config);
Json dissonance_resolution_config_to_value(const DissonanceResolutionConfig& config);
Json diverse_voicing_config_to_value(const DiverseVoicingConfig& config);

// Ties each JSON key to a member pointer and a rule for when the key is absent. The
// specialisations stand after the structs because a member pointer can only be formed once the
// member is declared, and in the header so that users of the templates see them before
// instantiation.
template <>
struct RecordSpec<VoiceRoleConfig> {
    static constexpr std::string_view name = "VoiceRoleConfig";
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    // All four pointers have the same type, so a key paired with the wrong member would still
    // compile. Check key and member name together when editing.
    static constexpr auto fields = std::make_tuple(
        field("stepwiseMultipliers", &VoiceRoleConfig::stepwiseMultipliers, Absent::optional),
        field("commonToneMultipliers", &VoiceRoleConfig::commonToneMultipliers, Absent::optional),
        field("leapPenaltyMultipliers", &VoiceRoleConfig::leapPenaltyMultipliers, Absent::optional),
        field("contraryMotionMultipliers", &VoiceRoleConfig::contraryMotionMultipliers, Absent::optional));
    // Goes with RecordForm::catch_all. The three specialisations of that form each name an extra
    // map; the two ordinary ones have none.
    static constexpr auto extra = &VoiceRoleConfig::extraFields;
};

template <>
struct RecordSpec<MelodicLineConfig> {
    static constexpr std::string_view name = "MelodicLineConfig";
    // MelodicLineConfig has no map for unnamed keys, hence the ordinary form and no extra pointer.
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    // The entries are marked defaulted, not optional, yet the members remain std::optional, so the
    // struct can still represent an absent value.
    static constexpr auto fields = std::make_tuple(
        field("checkpointBeats", &MelodicLineConfig::checkpointBeats, Absent::defaulted),
        field("beatsPerMeasure", &MelodicLineConfig::beatsPerMeasure, Absent::defaulted),
        field("consonantIntervals", &MelodicLineConfig::consonantIntervals, Absent::defaulted),
        field("placement", &MelodicLineConfig::placement, Absent::defaulted),
        field("minMelodySpacing", &MelodicLineConfig::minMelodySpacing, Absent::defaulted),
        field("melodicWindow", &MelodicLineConfig::melodicWindow, Absent::defaulted),
        field("dissonantStepPenalty", &MelodicLineConfig::dissonantStepPenalty, Absent::defaulted),
        field("dissonantLeapPenalty", &MelodicLineConfig::dissonantLeapPenalty, Absent::defaulted),
        field("dissonantResolutionBonus", &MelodicLineConfig::dissonantResolutionBonus, Absent::defaulted),
        field("staticNotePenalty", &MelodicLineConfig::staticNotePenalty, Absent::defaulted),
        field("checkpointDissonancePenalty", &MelodicLineConfig::checkpointDissonancePenalty, Absent::defaulted));
};

template <>
struct RecordSpec<DissonanceResolutionConfig> {
    static constexpr std::string_view name = "DissonanceResolutionConfig";
    // The catch-all form matches the extraFields member of the struct; changing one without the
    // other would leave unnamed keys without a place.
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("properResolutionBonus", &DissonanceResolutionConfig::properResolutionBonus, Absent::optional),
        field("acceptableResolutionBonus", &DissonanceResolutionConfig::acceptableResolutionBonus, Absent::optional),
        field("unresolvedTimeoutPenalty", &DissonanceResolutionConfig::unresolvedTimeoutPenalty, Absent::optional),
        field("maxDissonanceAge", &DissonanceResolutionConfig::maxDissonanceAge, Absent::optional),
        field("phraseEndUnresolvedPenalty", &DissonanceResolutionConfig::phraseEndUnresolvedPenalty, Absent::optional));
    static constexpr auto extra = &DissonanceResolutionConfig::extraFields;
};

template <>
struct RecordSpec<DiverseVoicingConfig> {
    static constexpr std::string_view name = "DiverseVoicingConfig";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    // The two members differ in type, which a tuple can hold and an array could not.
    static constexpr auto fields =
        std::make_tuple(field("intensity", &DiverseVoicingConfig::intensity, Absent::defaulted),
                        field("enabled", &DiverseVoicingConfig::enabled, Absent::defaulted));
};

template <>
struct RecordSpec<VoiceLeadingProfile> {
    static constexpr std::string_view name = "VoiceLeadingProfile";
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    // One entry per named member, in the order of the struct. The first eight are required and the
    // rest optional, matching plain and std::optional members. When adding a setting, add the
    // member and its entry together, using the key that the sender of the profile writes.
    static constexpr auto fields = std::make_tuple(
        field("allowParallelPerfects", &VoiceLeadingProfile::allowParallelPerfects, Absent::required),
        field("parallelPerfectPenalty", &VoiceLeadingProfile::parallelPerfectPenalty, Absent::required),
        field("preferStepwise", &VoiceLeadingProfile::preferStepwise, Absent::required),
        field("stepwiseBonus", &VoiceLeadingProfile::stepwiseBonus, Absent::required),
        field("requireLeapRecovery", &VoiceLeadingProfile::requireLeapRecovery, Absent::required),
        field("leapRecoveryBonus", &VoiceLeadingProfile::leapRecoveryBonus, Absent::required),
        field("commonToneBonus", &VoiceLeadingProfile::commonToneBonus, Absent::required),
        field("contraryMotionBonus", &VoiceLeadingProfile::contraryMotionBonus, Absent::required),
        field("candidateStrategy", &VoiceLeadingProfile::candidateStrategy, Absent::optional),
        field("targetDiatonicInterval", &VoiceLeadingProfile::targetDiatonicInterval, Absent::optional),
        field("voiceIntervals", &VoiceLeadingProfile::voiceIntervals, Absent::optional),
        field("voiceRangeStrategy", &VoiceLeadingProfile::voiceRangeStrategy, Absent::optional),
        field("voiceOffsets", &VoiceLeadingProfile::voiceOffsets, Absent::optional),
        field("voiceRangePadding", &VoiceLeadingProfile::voiceRangePadding, Absent::optional),
        field("thirdSixthBonus", &VoiceLeadingProfile::thirdSixthBonus, Absent::optional),
        field("parallelMotionPenalty", &VoiceLeadingProfile::parallelMotionPenalty, Absent::optional),
        field("antiLockstepPenalty", &VoiceLeadingProfile::antiLockstepPenalty, Absent::optional),
        field("unisonPenalty", &VoiceLeadingProfile::unisonPenalty, Absent::optional),
        field("voicingDuplicatePenalty", &VoiceLeadingProfile::voicingDuplicatePenalty, Absent::optional),
        field("chordCompletenessBonus", &VoiceLeadingProfile::chordCompletenessBonus, Absent::optional),
        field("innerVoiceCommonToneDirectBonus", &VoiceLeadingProfile::innerVoiceCommonToneDirectBonus, Absent::optional),
        field("voiceOverlapPenalty", &VoiceLeadingProfile::voiceOverlapPenalty, Absent::optional),
        field("voiceCrossingPenalty", &VoiceLeadingProfile::voiceCrossingPenalty, Absent::optional),
        field("voiceSpacingViolationPenalty", &VoiceLeadingProfile::voiceSpacingViolationPenalty, Absent::optional),
        field("tritoneLeapPenalty", &VoiceLeadingProfile::tritoneLeapPenalty, Absent::optional),
        field("melodyCeilingPenalty", &VoiceLeadingProfile::melodyCeilingPenalty, Absent::optional),
        field("substitutionPenalty", &VoiceLeadingProfile::substitutionPenalty, Absent::optional),
        field("arcSensitivity", &VoiceLeadingProfile::arcSensitivity, Absent::optional),
        field("trackDissonanceResolution", &VoiceLeadingProfile::trackDissonanceResolution, Absent::optional),
        field("dissonanceResolutionConfig", &VoiceLeadingProfile::dissonanceResolutionConfig, Absent::optional),
        field("creativityLevel", &VoiceLeadingProfile::creativityLevel, Absent::optional),
        field("interVoiceContextWeight", &VoiceLeadingProfile::interVoiceContextWeight, Absent::optional),
        field("interVoiceContraryBonus", &VoiceLeadingProfile::interVoiceContraryBonus, Absent::optional),
        field("interVoiceObliqueBonus", &VoiceLeadingProfile::interVoiceObliqueBonus, Absent::optional),
        field("interVoiceParallelMotionPenalty", &VoiceLeadingProfile::interVoiceParallelMotionPenalty, Absent::optional),
        field("targetIntervalSemitones", &VoiceLeadingProfile::targetIntervalSemitones, Absent::optional),
        field("targetIntervalBonus", &VoiceLeadingProfile::targetIntervalBonus, Absent::optional),
        field("compoundIntervalPenalty", &VoiceLeadingProfile::compoundIntervalPenalty, Absent::optional),
        field("largeLeapPenalty", &VoiceLeadingProfile::largeLeapPenalty, Absent::optional),
        field("bassWeight", &VoiceLeadingProfile::bassWeight, Absent::optional),
        field("voiceIndependenceWeight", &VoiceLeadingProfile::voiceIndependenceWeight, Absent::optional),
        field("voiceRoleConfig", &VoiceLeadingProfile::voiceRoleConfig, Absent::optional),
        field("innerVoiceObliqueBonus", &VoiceLeadingProfile::innerVoiceObliqueBonus, Absent::optional),
        field("registerSpreadBonus", &VoiceLeadingProfile::registerSpreadBonus, Absent::optional),
        field("targetVoiceSpread", &VoiceLeadingProfile::targetVoiceSpread, Absent::optional),
        field("picardyThirdInclusionBonus", &VoiceLeadingProfile::picardyThirdInclusionBonus, Absent::optional),
        field("phraseEndBrighterIntervalBonus", &VoiceLeadingProfile::phraseEndBrighterIntervalBonus, Absent::optional),
        field("allowMajorTriadBrightness", &VoiceLeadingProfile::allowMajorTriadBrightness, Absent::optional),
        field("majorTriadBrightnessPenalty", &VoiceLeadingProfile::majorTriadBrightnessPenalty, Absent::optional),
        field("preferredIntervals", &VoiceLeadingProfile::preferredIntervals, Absent::optional),
        field("intervalDirection", &VoiceLeadingProfile::intervalDirection, Absent::optional),
        field("includeIntervalVariants", &VoiceLeadingProfile::includeIntervalVariants, Absent::optional),
        field("pedalOctave", &VoiceLeadingProfile::pedalOctave, Absent::optional),
        field("upperVoiceStrategy", &VoiceLeadingProfile::upperVoiceStrategy, Absent::optional),
        field("upperVoiceInterval", &VoiceLeadingProfile::upperVoiceInterval, Absent::optional),
        field("melodicLineConfig", &VoiceLeadingProfile::melodicLineConfig, Absent::optional),
        field("enforceStrictTargetIntervals", &VoiceLeadingProfile::enforceStrictTargetIntervals, Absent::optional),
        field("maxVoiceSpacing", &VoiceLeadingProfile::maxVoiceSpacing, Absent::optional),
        field("diverseVoicing", &VoiceLeadingProfile::diverseVoicing, Absent::optional),
        field("rootPreference", &VoiceLeadingProfile::rootPreference, Absent::optional),
        field("neuralVoicingWeight", &VoiceLeadingProfile::neuralVoicingWeight, Absent::optional),
        field("maxPitchOverride", &VoiceLeadingProfile::maxPitchOverride, Absent::optional),
        field("enableOverlapRepair", &VoiceLeadingProfile::enableOverlapRepair, Absent::optional),
        field("useShellFillAt3v", &VoiceLeadingProfile::useShellFillAt3v, Absent::optional),
        field("useHybridAt3v", &VoiceLeadingProfile::useHybridAt3v, Absent::optional),
        field("usePerVoiceViterbi", &VoiceLeadingProfile::usePerVoiceViterbi, Absent::optional),
        field("useSequentialMultiVoice", &VoiceLeadingProfile::useSequentialMultiVoice, Absent::optional),
        field("useSingleVoiceCounterpoint", &VoiceLeadingProfile::useSingleVoiceCounterpoint, Absent::optional),
        field("beamWidth", &VoiceLeadingProfile::beamWidth, Absent::optional),
        field("picardyThird", &VoiceLeadingProfile::picardyThird, Absent::optional),
        field("neuralVoicingEnabled", &VoiceLeadingProfile::neuralVoicingEnabled, Absent::optional),
        field("innerVoiceProfileOverrides", &VoiceLeadingProfile::innerVoiceProfileOverrides, Absent::optional));
    // A pointer to the map, not a copy of it, so one constant serves all profiles.
    static constexpr auto extra = &VoiceLeadingProfile::extraFields;
};

}  // namespace cantor::engine
