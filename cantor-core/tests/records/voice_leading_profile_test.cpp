/*
 * Checks how a voice-leading profile and its nested records are read from JSON and written back,
 * along two paths: from a parsed value and directly from text. Each case table gives an input with
 * the expected result for both paths, and check runs the pair. The paths agree on accepted data
 * but differ in errors: text errors carry a line and column, and duplicate keys or surplus array
 * elements are met at another stage. Further tests cover the multiplier lookup, numbers that JSON
 * cannot hold, and the writers of the nested records.
 */
#include "engine/records/voice_leading_profile.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

// The columns expected in the profile cases depend on the length of this string, which is 204
// characters. With the opening brace and a comma, appended text starts at column 207, so the
// refused value in "beamWidth":"5" ends at 206 + 15 = 221. Any change to a key or number here
// shifts those columns. The numbers are written with a decimal point so that the same text can
// serve as the expected output.
const std::string kRequired =
    R"("allowParallelPerfects":false,"parallelPerfectPenalty":-20.0,"preferStepwise":true,"stepwiseBonus":12.0,)"
    R"("requireLeapRecovery":true,"leapRecoveryBonus":10.0,"commonToneBonus":4.0,"contraryMotionBonus":35.0)";

// A profile object with the eight required keys and `more` appended.
std::string profile(const std::string& more = "") { return "{" + kRequired + (more.empty() ? "" : "," + more) + "}"; }

// A successful read is expected as the JSON written back, a failed one as the message after
// "error: ". Failed cases need from_text as well, because the text path adds a position to the
// message.
struct Case {
    const char* name;
    std::string json;
    std::string from_value;
    std::string from_text{};  // empty: same as from_value (only for successful reads)
};

template <class T>
void check(const Case& c) {
    EXPECT_EQ(via_value<T>(c.json), c.from_value) << c.name;
    EXPECT_EQ(via_text<T>(c.json), c.from_text.empty() ? c.from_value : c.from_text) << c.name;
}

TEST(VoiceRoleConfigReading, ListsOptionalAndOtherKeysKept) {
    // On the text path a refused scalar is reported at its last character: "x" ends at column 33.
    // A refused list or object is reported just before its opening bracket: the braces after
    // "commonToneMultipliers": open at column 26 and the error says 25. An array in place of the
    // whole record therefore gives column 0.
    const Case cases[] = {
        {"null list is absent", R"({"stepwiseMultipliers":null})", "{}"},
        {"lists in declaration order, extras after",
         R"({"zeta":{"a":[1,2]},"contraryMotionMultipliers":[1,0.8,1.3],"stepwiseMultipliers":[1,1.5,0.5]})",
         R"({"stepwiseMultipliers":[1.0,1.5,0.5],"contraryMotionMultipliers":[1.0,0.8,1.3],"zeta":{"a":[1,2]}})"},
        {"text element refused", R"({"stepwiseMultipliers":[1,2.5,"x"]})",
         R"(error: invalid type: string "x", expected f64)",
         R"(error: invalid type: string "x", expected f64 at line 1 column 33)"},
        {"array refused", "[[1]]", "error: invalid type: sequence, expected struct VoiceRoleConfig",
         "error: invalid type: sequence, expected struct VoiceRoleConfig at line 1 column 0"},
        {"list as object", R"({"commonToneMultipliers":{}})", "error: invalid type: map, expected a sequence",
         "error: invalid type: map, expected a sequence at line 1 column 25"},
    };
    for (const auto& c : cases) check<VoiceRoleConfig>(c);
}

TEST(DissonanceResolutionConfigReading, NamedScoresAndCatchAll) {
    // Named scores are held as doubles, so 3 comes back as 3.0, while values under other keys keep
    // the number type they had in the input.
    const Case cases[] = {
        {"integers kept in extras", R"({"maxDissonanceAge":3,"note":[1,2]})", R"({"maxDissonanceAge":3.0,"note":[1,2]})"},
        {"keys of another record go to extras", R"({"enabled":true,"intensity":"moderate"})",
         R"({"enabled":true,"intensity":"moderate"})"},
        {"array refused", "[]", "error: invalid type: sequence, expected struct DissonanceResolutionConfig",
         "error: invalid type: sequence, expected struct DissonanceResolutionConfig at line 1 column 0"},
        {"score as text", R"({"properResolutionBonus":"8"})", R"(error: invalid type: string "8", expected f64)",
         R"(error: invalid type: string "8", expected f64 at line 1 column 28)"},
    };
    for (const auto& c : cases) check<DissonanceResolutionConfig>(c);
    auto read = read_dissonance_resolution_config(Json::parse(R"({"enabled":true,"intensity":"moderate"})"));
    ASSERT_TRUE(read.ok());
    // These are presence tests on optionals, so a field that was read as 0 would also make the
    // expectation fail.
    EXPECT_FALSE(read->properResolutionBonus || read->acceptableResolutionBonus || read->unresolvedTimeoutPenalty ||
                 read->maxDissonanceAge || read->phraseEndUnresolvedPenalty);
    EXPECT_EQ(read->extraFields.size(), 2u);
}

TEST(MelodicLineConfigReading, ObjectAndShortArrayForms) {
    // Array elements fill the fields by position, and null skips one: the fourth is the placement.
    // Twelve elements are one too many. The value path counts them all and reports length 12,
    // while the text path stops at the comma after the eleventh, column 1 + 11 * 5 = 56. A wrong
    // type earlier in the array is reported before either length error. Unlike the two records
    // above, this one drops keys it does not declare.
    const Case cases[] = {
        {"two-element array", "[[0,2],4]", R"({"checkpointBeats":[0.0,2.0],"beatsPerMeasure":4.0})"},
        {"empty array", "[]", "{}"},
        {"nulls leave fields absent", "[null,null,null,\"below\"]", R"({"placement":"below"})"},
        {"twelve elements", "[null,null,null,null,null,null,null,null,null,null,null,null]",
         "error: invalid length 12, expected fewer elements in array", "error: trailing characters at line 1 column 56"},
        {"bad element before the length check", "[null,null,null,1,null,null,null,null,null,null,null,null]",
         "error: invalid type: integer `1`, expected a string",
         "error: invalid type: integer `1`, expected a string at line 1 column 17"},
        {"unknown placement kept", R"({"placement":"sideways"})", R"({"placement":"sideways"})"},
        {"placement as number", R"({"placement":1})", "error: invalid type: integer `1`, expected a string",
         "error: invalid type: integer `1`, expected a string at line 1 column 14"},
        {"undeclared keys skipped", R"({"melodicWindow":3,"other":{"x":1}})", R"({"melodicWindow":3.0})"},
        {"string refused", R"("below")", R"(error: invalid type: string "below", expected struct MelodicLineConfig)",
         R"(error: invalid type: string "below", expected struct MelodicLineConfig at line 1 column 7)"},
    };
    for (const auto& c : cases) check<MelodicLineConfig>(c);
}

TEST(DiverseVoicingConfigReading, ObjectAndShortArrayForms) {
    // The array form is intensity first, then enabled, so a leading number fails as a string and
    // not as a boolean. The surplus third element is noticed at the comma in column 17.
    const Case cases[] = {
        {"intensity only", R"(["conservative"])", R"({"intensity":"conservative"})"},
        {"both absent is an empty object", "{}", "{}"},
        {"enabled as integer", R"({"enabled":1})", "error: invalid type: integer `1`, expected a boolean",
         "error: invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {"number first in array", "[1]", "error: invalid type: integer `1`, expected a string",
         "error: invalid type: integer `1`, expected a string at line 1 column 2"},
        {"three elements", R"(["moderate",true,1])", "error: invalid length 3, expected fewer elements in array",
         "error: trailing characters at line 1 column 17"},
    };
    for (const auto& c : cases) check<DiverseVoicingConfig>(c);
}

TEST(VoiceRoleMultiplier, LastVoiceTakesLastEntryAndOneEntryListsApplyToAll) {
    const std::vector<double> three = {1, 1.5, 0.5};
    struct MultiplierCase {
        const char* name;
        std::optional<std::vector<double>> list;
        std::size_t voice, count;
        double expected;
    };
    // The rows fit one rule: the last voice takes the last entry, and any other voice takes the
    // entry at its own index, but no later than the last but one. With {1, 1.5, 0.5}, voice 3 of 5
    // is held at entry 1 and gets 1.5. With {2, 3}, voice 1 of 3 is held at entry 0 and gets 2. A
    // single voice counts as the last, so it gets 0.5. Without a list or entries the factor is 1,
    // which changes nothing when multiplied.
    const MultiplierCase cases[] = {
        {"absent list", std::nullopt, 0, 3, 1},
        {"empty list", std::vector<double>{}, 1, 3, 1},
        {"first voice", three, 0, 3, 1},
        {"middle voice", three, 1, 3, 1.5},
        {"last voice", three, 2, 3, 0.5},
        {"inner voices of five share entry 1", three, 3, 5, 1.5},
        {"single voice is the last", three, 0, 1, 0.5},
        {"two entries, first of three voices", std::vector<double>{2, 3}, 1, 3, 2},
        {"one entry, first voice", std::vector<double>{0.7}, 0, 3, 0.7},
        {"one entry, middle voice", std::vector<double>{0.7}, 1, 3, 0.7},
        {"one entry, last voice", std::vector<double>{0.7}, 2, 3, 0.7},
    };
    for (const auto& c : cases) EXPECT_EQ(voice_role_multiplier(c.list, c.voice, c.count), c.expected) << c.name;
}

TEST(VoiceLeadingProfileReading, RequiredKeysOptionalSettingsAndCatchAll) {
    // Null means absent for an optional key but is an error for a required one. Unnamed keys are
    // kept and written after the named ones in key order, not input order: maxVoices comes before
    // finalPass in the input and after it in the output. Key matching is case-sensitive, so
    // BeamWidth counts as unnamed. For a repeated key the parsed value has already kept the last
    // one, 2, while the text path still sees both and refuses.
    const Case cases[] = {
        {"empty object", "{}", "error: missing field `allowParallelPerfects`",
         "error: missing field `allowParallelPerfects` at line 1 column 2"},
        {"eight required keys alone", profile(), profile()},
        {"null beamWidth absent", profile(R"("beamWidth":null)"), profile()},
        {"integer and float beamWidth alike", profile(R"("beamWidth":5)"), profile(R"("beamWidth":5.0)")},
        {"beamWidth as text", profile(R"("beamWidth":"5")"), R"(error: invalid type: string "5", expected f64)",
         R"(error: invalid type: string "5", expected f64 at line 1 column 221)"},
        {"flag as integer", R"({"allowParallelPerfects":1})", "error: invalid type: integer `1`, expected a boolean",
         "error: invalid type: integer `1`, expected a boolean at line 1 column 26"},
        {"required flag null", R"({"allowParallelPerfects":null})", "error: invalid type: null, expected a boolean",
         "error: invalid type: null, expected a boolean at line 1 column 29"},
        {"empty list kept", profile(R"("voiceIntervals":[])"), profile(R"("voiceIntervals":[])")},
        {"list with text", profile(R"("voiceIntervals":[2,"7"])"), R"(error: invalid type: string "7", expected f64)",
         R"(error: invalid type: string "7", expected f64 at line 1 column 229)"},
        {"unnamed keys kept after named ones", profile(R"("maxVoices":2,"finalPass":{"x":{"y":[1,2.5]}},"beamWidth":3)"),
         profile(R"("beamWidth":3.0,"finalPass":{"x":{"y":[1,2.5]}},"maxVoices":2)")},
        {"empty override map kept", profile(R"("innerVoiceProfileOverrides":{})"),
         profile(R"("innerVoiceProfileOverrides":{})")},
        {"override map as array", profile(R"("innerVoiceProfileOverrides":[])"),
         "error: invalid type: sequence, expected a map",
         "error: invalid type: sequence, expected a map at line 1 column 235"},
        {"array refused", "[]", "error: invalid type: sequence, expected struct VoiceLeadingProfile",
         "error: invalid type: sequence, expected struct VoiceLeadingProfile at line 1 column 0"},
        {"unknown strategy kept", profile(R"("candidateStrategy":"zigzag")"), profile(R"("candidateStrategy":"zigzag")")},
        {"nested records by their readers",
         profile(R"("diverseVoicing":["moderate"],"melodicLineConfig":[null,4],"voiceRoleConfig":{"stepwiseMultipliers":[1]})"),
         profile(R"("voiceRoleConfig":{"stepwiseMultipliers":[1.0]},"melodicLineConfig":{"beatsPerMeasure":4.0},"diverseVoicing":{"intensity":"moderate"})")},
        {"nested record of wrong kind", profile(R"("voiceRoleConfig":[])"),
         "error: invalid type: sequence, expected struct VoiceRoleConfig",
         "error: invalid type: sequence, expected struct VoiceRoleConfig at line 1 column 224"},
        {"case differs: an unnamed key", profile(R"("BeamWidth":2)"), profile(R"("BeamWidth":2)")},
        {"duplicate named key", profile(R"("beamWidth":1,"beamWidth":2)"), profile(R"("beamWidth":2.0)"),
         "error: duplicate field `beamWidth` at line 1 column 232"},
    };
    for (const auto& c : cases) check<VoiceLeadingProfile>(c);

    auto minimal = read_voice_leading_profile(Json::parse(profile()));
    ASSERT_TRUE(minimal.ok());
    EXPECT_TRUE(minimal->extraFields.empty());
    // Optional settings stay absent rather than being filled with defaults, so later code can tell
    // an unset value from a chosen one.
    EXPECT_FALSE(minimal->beamWidth || minimal->voiceRoleConfig || minimal->innerVoiceProfileOverrides);
}

TEST(VoiceLeadingProfileWriting, NonFiniteRequiredNumberWritesNullAndDoesNotReadBack) {
    auto read = read_voice_leading_profile(Json::parse(profile()));
    ASSERT_TRUE(read.ok());
    VoiceLeadingProfile p = read.value();
    // JSON has no notation for infinity, so the writer falls back to null. Since this key is
    // required, the reader then refuses the profile: a value that is not finite does not survive a
    // round trip.
    p.stepwiseBonus = std::numeric_limits<double>::infinity();
    const std::string text = to_json_text(p);
    EXPECT_NE(text.find(R"("stepwiseBonus":null)"), std::string::npos);
    auto back = read_voice_leading_profile_text(text);
    ASSERT_FALSE(back.ok());
    // The first 38 characters end inside "at line", which proves that a position is given without
    // tying the test to the column the writer's output happens to produce.
    EXPECT_EQ(back.error().substr(0, 38), "invalid type: null, expected f64 at li");
}

TEST(SubRecordValues, WrittenAsObjectsWithOnlyPresentFields) {
    MelodicLineConfig line;
    line.melodicWindow = 3;
    EXPECT_EQ(melodic_line_config_to_value(line), Json::parse(R"({"melodicWindow":3.0})"));
    EXPECT_EQ(diverse_voicing_config_to_value(DiverseVoicingConfig{}), Json::object());
    DissonanceResolutionConfig scores;
    scores.maxDissonanceAge = 3;
    scores.extraFields["note"] = Json::parse("[1,2]");
    const Json value = dissonance_resolution_config_to_value(scores);
    // Compared as text because an integer 3 and a floating 3.0 are equal as Json values. Only the
    // text shows that the named score became 3.0 while the extra list kept its integers.
    EXPECT_EQ(json_to_text(value), R"({"maxDissonanceAge":3.0,"note":[1,2]})");
    EXPECT_TRUE(value["note"][0].is_number_unsigned());
    // Reading the written value must give an equal record, extras included, so nothing is lost or
    // moved between named and extra fields.
    EXPECT_EQ(read_dissonance_resolution_config(value).value(), scores);
    VoiceRoleConfig roles;
    roles.leapPenaltyMultipliers = std::vector<double>{1, 2};
    EXPECT_EQ(read_voice_role_config(voice_role_config_to_value(roles)).value(), roles);
}

}  // namespace
}  // namespace cantor::engine
