/*
 * Checks reading and writing of style profiles, first with small hand-made JSON and then with the
 * profile data file of the source tree. The hand-made cases fix the error texts, positions and
 * treatment of "tension"; the data tests read the file as a map from id to profile along both the
 * text and the value path, write each profile and read it again. Keys without a named member must
 * survive that trip, so the data can gain settings without loss.
 */
#include "engine/records/style_profile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

// Already in the writer's own form, with its key order and floats such as 5.0, so that a complete
// profile can be compared with its input byte for byte. It is 201 bytes long, and several expected
// columns below rest on that length.
const std::string kVoiceLeading =
    R"({"allowParallelPerfects":true,"parallelPerfectPenalty":0.0,"preferStepwise":true,"stepwiseBonus":5.0,)"
    R"("requireLeapRecovery":false,"leapRecoveryBonus":0.0,"commonToneBonus":2.0,"contraryMotionBonus":0.0})";

TEST(StyleProfileReading, ObjectAndArrayForms) {
    const std::string vl = kVoiceLeading;
    const std::string full = R"({"id":"x","name":"X","voiceLeading":)" + vl + R"(,"spacing":{"a":1},"tension":null})";
    struct Case {
        const char* name;
        std::string json;
        std::string from_value;
        std::string from_text;
    };
    // The profile itself may be an array of five, but its voice leading must be an object.
    // "tension" has to be present although null is a valid value for it. Columns follow from the
    // 201 bytes of voice leading: nine bytes come before it in the array form, so the list of four
    // ends at 9 + 201 + 3 = 213. A refused array is reported just before its bracket, at 16, while
    // a refused null is reported after its four letters, at 20.
    const Case cases[] = {
        {"complete object", full, full, full},
        {"extra key skipped", R"({"description":"d","id":"x","name":"X","voiceLeading":)" + vl +
                                  R"(,"spacing":{"a":1},"tension":null})",
         full, full},
        {"missing tension", R"({"id":"x","name":"X","voiceLeading":)" + vl + R"(,"spacing":1})",
         "error: missing field `tension`", "error: missing field `tension` at line 1 column 250"},
        {"missing everything names id", "{}", "error: missing field `id`", "error: missing field `id` at line 1 column 2"},
        {"id as number", R"({"id":1})", "error: invalid type: integer `1`, expected a string",
         "error: invalid type: integer `1`, expected a string at line 1 column 7"},
        {"voice leading as array", R"({"voiceLeading":[]})", "error: invalid type: sequence, expected struct VoiceLeadingProfile",
         "error: invalid type: sequence, expected struct VoiceLeadingProfile at line 1 column 16"},
        {"voice leading null", R"({"voiceLeading":null})", "error: invalid type: null, expected struct VoiceLeadingProfile",
         "error: invalid type: null, expected struct VoiceLeadingProfile at line 1 column 20"},
        {"array form", R"(["x","X",)" + vl + R"(,{"a":1},null])", full, full},
        {"array form with voice leading as array", R"(["x","X",[],1,2])",
         "error: invalid type: sequence, expected struct VoiceLeadingProfile",
         "error: invalid type: sequence, expected struct VoiceLeadingProfile at line 1 column 9"},
        {"four elements", R"(["x","X",)" + vl + R"(,1])", "error: invalid length 4, expected struct StyleProfile with 5 elements",
         "error: invalid length 4, expected struct StyleProfile with 5 elements at line 1 column 213"},
        {"six elements", R"(["x","X",)" + vl + R"(,1,2,3])", "error: invalid length 6, expected fewer elements in array",
         "error: trailing characters at line 1 column 215"},
        {"null profile", "null", "error: invalid type: null, expected struct StyleProfile",
         "error: invalid type: null, expected struct StyleProfile at line 1 column 4"},
    };
    for (const auto& c : cases) {
        // Both columns of the table are needed because the paths differ in more than the position:
        // for six elements the value reader reports the length and the text reader trailing
        // characters.
        EXPECT_EQ(via_value<StyleProfile>(c.json), c.from_value) << c.name;
        EXPECT_EQ(via_text<StyleProfile>(c.json), c.from_text) << c.name;
    }
    auto read = read_style_profile(Json::parse(full));
    ASSERT_TRUE(read.ok());
    // A null tension is held as a Json null, which is how a profile that states null differs from
    // one that fails for lack of the key.
    EXPECT_TRUE(read->tension.is_null());
    EXPECT_TRUE(read->spacing["a"].is_number_unsigned());  // held unchanged
}

// The result has three states. For the colour styles it is the flag itself, or nothing when
// tension is not an object or the flag is missing or not a boolean. For other presets it is a firm
// false, even when the flag says true. Names are matched with case, so "Close-Harmony" counts as
// another preset.
TEST(StyleProfileTension, UseExtensionsOnlyForTheColourStyles) {
    struct Case {
        const char* preset;
        const char* tension;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"close-harmony", R"({"useExtensions":true})", true},
        {"gospel-voicings", R"({"useExtensions":false})", false},
        {"quartal-voicings", R"({"useExtensions":true,"allowChromatic":true})", true},
        {"close-harmony", "null", std::nullopt},
        {"close-harmony", R"({"useExtensions":"true"})", std::nullopt},
        {"close-harmony", R"({})", std::nullopt},
        {"close-harmony", R"([true])", std::nullopt},
        {"basic-triads", R"({"useExtensions":true})", false},
        {"Close-Harmony", R"({"useExtensions":true})", false},
    };
    for (const auto& c : cases) {
        // Only tension is filled in; the preset is passed separately and is not taken from the
        // profile's id.
        StyleProfile profile;
        profile.tension = Json::parse(c.tension);
        EXPECT_EQ(style_use_extensions(profile, c.preset), c.expected) << c.preset << " " << c.tension;
    }
}

// Gives an empty string when the file cannot be opened, so callers have to check for that
// themselves. Binary mode keeps the bytes as stored, without line ending changes.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kProfilesPath = std::string(LUMIVOX_SOURCE_DIR) + "/ui/src/data/style-profiles.json";

TEST(StyleProfileData, EveryProfileReadsWritesAndReadsBackEqual) {
    const std::string text = read_file(kProfilesPath);
    // Catches a missing file here with its path, before it could show up as a parse error about
    // empty input.
    ASSERT_FALSE(text.empty()) << kProfilesPath;
    auto from_text = read_from_text<std::map<std::string, StyleProfile>>(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    auto parsed = parse_json_value(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto from_value = read_from_value<std::map<std::string, StyleProfile>>(parsed.value());
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    // Both paths must give equal profiles for the real data, not just for the small cases above.
    EXPECT_EQ(from_text.value(), from_value.value());

    // Compared as a whole set at the end, so a profile added to the file fails the test just as a
    // removed one does. This list has to change together with the data.
    const std::set<std::string> ids = {"four-part-satb",     "basic-triads",     "smooth-pop-chords",
                                       "simple-harmony-3rds", "simple-harmony-6ths", "simple-harmony-octaves-fifths",
                                       "open-harmony-3rds",  "quartal-voicings", "close-harmony",
                                       "gospel-voicings",    "pedal-bass",       "add-richness",
                                       "counterpoint"};
    std::set<std::string> seen;
    for (const auto& [key, profile] : from_text.value()) {
        seen.insert(key);
        // The key in the map and the id inside the profile are stored separately and must agree.
        EXPECT_EQ(profile.id, key);
        // The written text is read along both paths again and compared with the first reading, so
        // a field lost or altered by the writer is noticed.
        const std::string written = to_json_text(profile);
        auto again_text = read_style_profile_text(written);
        ASSERT_TRUE(again_text.ok()) << key << ": " << again_text.error();
        EXPECT_EQ(again_text.value(), profile) << key;
        auto again_value = read_style_profile(parse_json_value(written).value());
        ASSERT_TRUE(again_value.ok()) << key << ": " << again_value.error();
        EXPECT_EQ(again_value.value(), profile) << key;
        // Every key of the stored voice-leading object survives, named or carried.
        const Json stored = parsed.value()[key]["voiceLeading"];
        const Json back = to_json_value(profile.voiceLeading);
        for (auto it = stored.begin(); it != stored.end(); ++it) EXPECT_TRUE(back.contains(it.key())) << key << "." << it.key();
        // With every stored key found above, an equal count proves that the writer adds none, such
        // as a null for an absent setting. This compares key names, not values.
        EXPECT_EQ(back.size(), stored.size()) << key;
    }
    EXPECT_EQ(seen, ids);
}

// Spot checks that named settings reach their own members. Equality after a round trip could not
// show this, since two swapped fields would survive it.
TEST(StyleProfileData, ValuesAsTheProfilesGiveThem) {
    auto profiles = read_from_text<std::map<std::string, StyleProfile>>(read_file(kProfilesPath));
    ASSERT_TRUE(profiles.ok()) << profiles.error();
    // References into the map held by profiles, which must outlive them. at() throws for an id
    // that is not there, so a renamed profile ends the test instead of giving an empty one.
    const auto& p = profiles.value();
    const VoiceLeadingProfile& triads = p.at("basic-triads").voiceLeading;
    EXPECT_EQ(triads.parallelPerfectPenalty, -20);
    EXPECT_EQ(triads.voiceOffsets, (std::vector<double>{-5, -12, -19}));
    EXPECT_EQ(triads.voiceRoleConfig->stepwiseMultipliers, (std::vector<double>{1, 1.5, 0.5}));
    // Overrides are kept by name as Json values, so the comparison is with Json(-35) and not with
    // a plain number.
    EXPECT_EQ(triads.innerVoiceProfileOverrides->at("largeLeapPenalty"), Json(-35));
    EXPECT_EQ(triads.substitutionPenalty, 25);
    // "chordToneBonus" has no named member and is carried in extraFields, from where it is written
    // back.
    EXPECT_EQ(triads.extraFields.at("chordToneBonus"), Json(15));
    EXPECT_EQ(p.at("counterpoint").voiceLeading.commonToneBonus, -6);
    EXPECT_EQ(p.at("counterpoint").voiceLeading.melodicLineConfig->staticNotePenalty, -12);
    EXPECT_EQ(p.at("open-harmony-3rds").voiceLeading.voiceIntervals, (std::vector<double>{2, 7}));
    EXPECT_EQ(p.at("close-harmony").tension["useExtensions"], Json(true));
    EXPECT_FALSE(p.at("four-part-satb").voiceLeading.extraFields.count("maxVoices"));
    for (const auto& [id, profile] : p) {
        const bool picardy = id == "basic-triads" || id == "four-part-satb" || id == "smooth-pop-chords" ||
                             id == "close-harmony" || id == "gospel-voicings";
        // Absent and false are different here: the five listed styles have true and the others
        // must have no value at all. The neural flag is the opposite case, given as an explicit
        // false in every profile, so comparing with an optional false would fail if it were
        // missing.
        EXPECT_EQ(profile.voiceLeading.picardyThird, picardy ? std::optional<bool>(true) : std::nullopt) << id;
        EXPECT_EQ(profile.voiceLeading.neuralVoicingEnabled, std::optional<bool>(false)) << id;
    }
}

}  // namespace
}  // namespace cantor::engine
