/*
 * Checks that a voice-leading profile survives the trip to a JSON value and back, and that
 * overrides can be laid over it in that form. A merge writes the profile to JSON, replaces
 * top-level keys with those of the overrides, and reads the result again, so type errors surface
 * in the final read. Undeclared keys are carried along in extraFields and keep their JSON number
 * kind, while declared numbers become floats.
 */
#include "engine/records/profile_json_conversion.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// Mixes required fields, optional ones, a nested config, an override map and undeclared keys such
// as maxVoices, so the tests below have one of each to work on.
const char* kProfile = R"({
  "allowParallelPerfects": false, "parallelPerfectPenalty": -20, "preferStepwise": true, "stepwiseBonus": 12,
  "requireLeapRecovery": true, "leapRecoveryBonus": 10, "commonToneBonus": 4, "contraryMotionBonus": 35,
  "beamWidth": 2, "voiceIntervals": [2, 7], "melodicLineConfig": {"melodicWindow": 9, "placement": "below"},
  "innerVoiceProfileOverrides": {"commonToneBonus": 12, "stepwiseBonus": 25, "chordToneBonus": 15},
  "maxVoices": 3, "finalPass": {"x": [1, 2.5]}
})";

// Takes the value without a check, so the text above must stay a readable profile.
VoiceLeadingProfile base() { return voice_leading_profile_from_value(Json::parse(kProfile)).value(); }

// Lays `overrides` over the written profile and reads it back, as the inner-voice merge does.
Result<VoiceLeadingProfile> merged(const VoiceLeadingProfile& profile, const char* overrides) {
    Json value = voice_leading_profile_to_value(profile);
    const Json layer = Json::parse(overrides);
    // Replaces whole values key by key; a nested object in the overrides is not merged with the
    // one it covers.
    for (auto it = layer.begin(); it != layer.end(); ++it) value[it.key()] = it.value();
    return voice_leading_profile_from_value(value);
}

TEST(ProfileConversion, WritingThenReadingGivesTheSameProfile) {
    const VoiceLeadingProfile profile = base();
    EXPECT_EQ(voice_leading_profile_from_value(voice_leading_profile_to_value(profile)).value(), profile);

    // Unset optional fields write no key, which leaves eight for a default profile. A new field
    // that is written unconditionally changes this count.
    VoiceLeadingProfile minimal;
    minimal.stepwiseBonus = 0.1;
    const Json written = voice_leading_profile_to_value(minimal);
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(voice_leading_profile_from_value(written).value(), minimal);
    EXPECT_TRUE(written["stepwiseBonus"].is_number_float());

    // Catch-all integers stay integers; named floats are float numbers.
    const Json full = voice_leading_profile_to_value(profile);
    // Both numbers are whole in the source text, but maxVoices is undeclared and keeps its integer
    // kind, while beamWidth passes through a float field and comes back as 2.0.
    EXPECT_TRUE(full["maxVoices"].is_number_unsigned());
    EXPECT_TRUE(full["beamWidth"].is_number_float());
    EXPECT_TRUE(full["innerVoiceProfileOverrides"]["chordToneBonus"].is_number_unsigned());
}

TEST(ProfileConversion, OverridesMergeShallowly) {
    const VoiceLeadingProfile profile = base();
    struct Case {
        const char* name;
        const char* overrides;
        std::string error;  // empty when the merge reads
    };
    // Each override is valid JSON that breaks a field's type. In the last case both keys are
    // wrong, and the error is about allowParallelPerfects although it stands second, because keys
    // are visited in sorted order.
    const Case errors[] = {
        {"required flag null", R"({"allowParallelPerfects":null})", "invalid type: null, expected a boolean"},
        {"float as text", R"({"stepwiseBonus":"x"})", R"(invalid type: string "x", expected f64)"},
        {"list as number", R"({"voiceIntervals":3})", "invalid type: integer `3`, expected a sequence"},
        {"list with null", R"({"voiceIntervals":[3,null]})", "invalid type: null, expected f64"},
        {"diverse voicing of three", R"({"diverseVoicing":["a",true,1]})",
         "invalid length 3, expected fewer elements in array"},
        {"role config as array", R"({"voiceRoleConfig":[]})", "invalid type: sequence, expected struct VoiceRoleConfig"},
        {"first key in byte order wins", R"({"stepwiseBonus":true,"allowParallelPerfects":1})",
         "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : errors) {
        auto result = merged(profile, c.overrides);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // The profile itself must be an object, even though the nested melodicLineConfig can also be
    // read from an array.
    auto as_array = voice_leading_profile_from_value(Json::array());
    EXPECT_EQ(as_array.error(), "invalid type: sequence, expected struct VoiceLeadingProfile");

    // The profile's own override map.
    Json layer = Json::object();
    // Dereferencing the map relies on the profile text containing innerVoiceProfileOverrides.
    for (const auto& [key, value] : *profile.innerVoiceProfileOverrides) layer[key] = value;
    auto inner = merged(profile, layer.dump().c_str());
    ASSERT_TRUE(inner.ok()) << inner.error();
    EXPECT_EQ(inner->commonToneBonus, 12.0);
    EXPECT_EQ(inner->stepwiseBonus, 25.0);
    // chordToneBonus is not a declared field, so after the merge it joins maxVoices in
    // extraFields, still as an unsigned integer.
    EXPECT_EQ(inner->extraFields.at("chordToneBonus"), Json(15));
    EXPECT_TRUE(inner->extraFields.at("chordToneBonus").is_number_unsigned());
    EXPECT_EQ(inner->extraFields.at("maxVoices"), Json(3));
    VoiceLeadingProfile expected = profile;
    expected.commonToneBonus = 12;
    expected.stepwiseBonus = 25;
    expected.extraFields["chordToneBonus"] = 15;
    EXPECT_EQ(inner.value(), expected);

    // Null clears an optional field, whereas null for a required flag is an error in the table
    // above.
    auto no_beam = merged(profile, R"({"beamWidth":null})");
    EXPECT_FALSE(no_beam->beamWidth.has_value());
    // The base config also had placement "below". It is gone after the merge, since the new object
    // replaces the old one entirely.
    auto line = merged(profile, R"({"melodicLineConfig":{"melodicWindow":3}})");
    MelodicLineConfig only_window;
    only_window.melodicWindow = 3;
    EXPECT_EQ(line->melodicLineConfig, only_window);
    // In array form fields are matched by position: null leaves the first unset and 4 lands in
    // beatsPerMeasure. The array may be shorter than the full list of fields.
    auto line_array = merged(profile, R"({"melodicLineConfig":[null,4]})");
    MelodicLineConfig only_beats;
    only_beats.beatsPerMeasure = 4;
    EXPECT_EQ(line_array->melodicLineConfig, only_beats);
    // An empty array is accepted too and gives a config with nothing set.
    auto empty_voicing = merged(profile, R"({"diverseVoicing":[]})");
    EXPECT_EQ(empty_voicing->diverseVoicing, DiverseVoicingConfig{});
    // The override map is replaced as well, so the three earlier bonuses disappear and beamWidth
    // is the sole entry.
    auto new_map = merged(profile, R"({"innerVoiceProfileOverrides":{"beamWidth":4}})");
    EXPECT_EQ(new_map->innerVoiceProfileOverrides, (JsonMap{{"beamWidth", Json(4)}}));
    auto integer = merged(profile, R"({"parallelPerfectPenalty":-15})");
    EXPECT_EQ(integer->parallelPerfectPenalty, -15.0);
}

}  // namespace
}  // namespace cantor::engine
