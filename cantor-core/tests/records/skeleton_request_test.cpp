/*
 * Checks how skeleton requests are read from JSON objects and arrays, and how the settings in them
 * turn into beats per bar, harmonic pace and harmonic rhythm. The reading table runs each request
 * through both the value path and the text path and compares the record written back, or its
 * error. The settings tests then work on a plain meter text and on configs read from small JSON
 * objects. The request helper supplies the parts of a valid request that stay the same, so a row
 * shows just what it varies.
 */
#include "engine/records/skeleton_request.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

// Whole numbers here come back as 60.0, 0.0 and 1.0, because the record holds floats; the expected
// texts differ from this input for that reason.
const std::string kNotes = R"([{"pitch":60,"start":0,"duration":1}])";

// Both arguments are pasted in as raw JSON without quoting or escaping. The second follows the
// config directly, so it must start with its own comma, as in ,"melodyAlignedConfig":null.
std::string request(const std::string& config, const std::string& more = "") {
    return R"({"melodyNotes":)" + kNotes + R"(,"phrases":[],"scalePitchClasses":[0,2,4],"skeletonMode":"melody-aligned",)" +
           R"("skeletonConfig":)" + config + more + "}";
}

TEST(PlanSkeletonRequestReading, ObjectAndArrayForms) {
    struct Case {
        const char* name;
        std::string json;
        std::string from_value;  // written back, or the error without position
    };
    // Left without the closing brace so that rows can add a key or close the object. It ends in an
    // empty config, {}, and rows that expect config content cut those last two characters off and
    // put their own object there.
    const std::string base_written =
        R"({"melodyNotes":[{"pitch":60.0,"start":0.0,"duration":1.0}],"phrases":[],"scalePitchClasses":[0.0,2.0,4.0],"skeletonMode":"melody-aligned","skeletonConfig":{})";
    // Objects and arrays are both accepted, with array elements taken in field order. Five
    // elements are enough because the sixth, the aligned config, may be absent; four lack the
    // required config and seven are too many. Null counts as absent for the aligned config and for
    // "neural", but is refused for "skeletonConfig", "phrases" and "enabled". A missing "enabled"
    // becomes false and is written, while other absent settings are left out. A proposal must be
    // an array of exactly two: a number and a list whose items are kept as given, so 2 stays 2 and
    // does not become 2.0.
    const Case cases[] = {
        {"empty config object", request("{}"), base_written + "}"},
        {"empty config array", request("[]"), base_written + "}"},
        {"aligned config null is absent", request("{}", R"(,"melodyAlignedConfig":null)"), base_written + "}"},
        {"aligned config kept", request("{}", R"(,"melodyAlignedConfig":{"meter":"6/8"})"),
         base_written + R"(,"melodyAlignedConfig":{"meter":"6/8"}})"},
        {"config null", request("null"), "error: invalid type: null, expected struct SkeletonGenerationConfig"},
        {"config text", request(R"("x")"), R"(error: invalid type: string "x", expected struct SkeletonGenerationConfig)"},
        {"aligned config number", request("{}", R"(,"melodyAlignedConfig":1)"),
         "error: invalid type: integer `1`, expected struct SkeletonGenerationConfig"},
        {"phrases null", R"({"phrases":null})", "error: invalid type: null, expected a sequence"},
        {"missing notes and config names notes", R"({"phrases":[],"scalePitchClasses":[],"skeletonMode":""})",
         "error: missing field `melodyNotes`"},
        {"bad value beats missing keys", R"({"phrases":[],"skeletonMode":3})",
         "error: invalid type: integer `3`, expected a string"},
        {"case-different key skipped", request(R"({"BeatsPerChord":8})"), base_written + "}"},
        {"intensity as number", request(R"({"realizationAwareSubstitutionIntensity":0.5})"),
         "error: invalid type: floating point `0.5`, expected a string"},
        {"flag as text", request(R"({"useExtensions":"true"})"), R"(error: invalid type: string "true", expected a boolean)"},
        {"neural enabled null", request(R"({"neural":{"enabled":null}})"), "error: invalid type: null, expected a boolean"},
        {"neural null is absent", request(R"({"neural":null})"), base_written + "}"},
        {"neural array form", request(R"({"neural":[true,0,[[1,["I",2]]]]})"),
         base_written.substr(0, base_written.size() - 2) +
             R"({"neural":{"enabled":true,"blendWeight":0.0,"proposals":[[1.0,["I",2]]]}}})"},
        {"neural empty", request(R"({"neural":{}})"),
         base_written.substr(0, base_written.size() - 2) + R"({"neural":{"enabled":false}}})"},
        {"proposal pair [1, []]", request(R"({"neural":{"proposals":[[1,[]]]}})"),
         base_written.substr(0, base_written.size() - 2) + R"({"neural":{"enabled":false,"proposals":[[1.0,[]]]}}})"},
        {"proposal pair of one", request(R"({"neural":{"proposals":[[1]]}})"),
         "error: invalid length 1, expected a tuple of size 2"},
        {"proposal pair empty", request(R"({"neural":{"proposals":[[]]}})"),
         "error: invalid length 0, expected a tuple of size 2"},
        {"proposal pair of three", request(R"({"neural":{"proposals":[[1,[],2]]}})"),
         "error: invalid length 3, expected fewer elements in array"},
        {"proposal not an array", request(R"({"neural":{"proposals":[{}]}})"),
         "error: invalid type: map, expected a tuple of size 2"},
        {"proposal values not an array", request(R"({"neural":{"proposals":[[1,2]]}})"),
         "error: invalid type: integer `2`, expected a sequence"},
        {"proposal key not a number", request(R"({"neural":{"proposals":[["1",[]]]}})"),
         R"(error: invalid type: string "1", expected f64)"},
        {"array of five", "[" + kNotes + R"(,[],[0],"rhythmic",{}])",
         R"({"melodyNotes":[{"pitch":60.0,"start":0.0,"duration":1.0}],"phrases":[],"scalePitchClasses":[0.0],"skeletonMode":"rhythmic","skeletonConfig":{}})"},
        {"array of four", "[" + kNotes + R"(,[],[0],"rhythmic"])",
         "error: invalid length 4, expected struct PlanSkeletonRequest with 6 elements"},
        {"array of seven", "[" + kNotes + R"(,[],[0],"rhythmic",{},null,1])",
         "error: invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(via_value<PlanSkeletonRequest>(c.json), c.from_value) << c.name;
        const std::string text = via_text<PlanSkeletonRequest>(c.json);
        // Three outcomes are told apart for the text path. A record that reads must give the same
        // output as on the value path.
        if (c.from_value.rfind("error: ", 0) != 0) {
            EXPECT_EQ(text, c.from_value) << c.name;
        } else if (c.from_value.find("fewer elements in array") != std::string::npos) {
            EXPECT_EQ(text.substr(0, 37), "error: trailing characters at line 1 ") << c.name;
        } else {
            // Other errors share their wording on both paths; 4 more characters cover the " at "
            // that opens the position.
            EXPECT_EQ(text.substr(0, c.from_value.size() + 4), c.from_value + " at ") << c.name;
        }
    }

    std::string eighteen = "[";
    // Nulls fill the list so that the refusal comes from its length and not from an element of the
    // wrong type. The comma is put before each element but the first.
    for (int i = 0; i < 18; ++i) eighteen += i ? ",null" : "null";
    eighteen += "]";
    EXPECT_EQ(via_value<SkeletonGenerationConfig>(eighteen), "error: invalid length 18, expected fewer elements in array");
    // A short array fills the fields from the front, here density and beatsPerChord, and leaves
    // the rest absent.
    EXPECT_EQ(via_value<SkeletonGenerationConfig>(R"(["dense",3])"), R"({"density":"dense","beatsPerChord":3.0})");
    // The neural settings take three elements, so the 4 at the end is one too many.
    EXPECT_EQ(via_value<NeuralSkeletonConfig>("[true,1,null,4]"), "error: invalid length 4, expected fewer elements in array");
}

// Beats are counted in quarter notes, top * 4 / bottom: 6/8 gives 6 * 4 / 8 = 3 and 12/8 gives 6.
// Spaces around the numbers and leading zeros are allowed, so 0004/00008 is 4 * 4 / 8 = 2. A text
// that is not two plain positive numbers around one slash gives 4, as does an absent meter; that
// covers a zero on either side, a third part and a plus sign.
TEST(SkeletonSettings, MeterGivesBeatsPerBar) {
    struct Case {
        std::optional<std::string> meter;
        double beats;
    };
    const Case cases[] = {
        {"6/8", 3}, {"3/4", 3}, {"12/8", 6}, {" 6 / 8 ", 3}, {"2/2", 4}, {"5/4", 5}, {"4", 4}, {"x/4", 4},
        {"4/0", 4}, {"0/4", 4}, {"", 4}, {"/4", 4}, {"4/", 4}, {"3/4/4", 4}, {"+3/4", 4}, {std::nullopt, 4},
        // Long numbers read as their nearest float, not digit by digit; past the largest, as infinity
        // (the request check refuses those before a planner reads them).
        {"92030920993190389/4", 92030920993190384.0}, {"0004/00008", 2},
        {std::string(310, '1') + "/4", std::numeric_limits<double>::infinity()}, {"4/" + std::string(310, '1'), 0},
    };
    // The comparison is exact, infinity included. A top of 310 digits becomes infinity and so does
    // the result, while the same number at the bottom gives 16 / infinity = 0.
    for (const auto& c : cases) EXPECT_EQ(meter_beats_per_bar(c.meter), c.beats) << c.meter.value_or("(absent)");
}

// A given harmonicPace decides first; without one the held flag means "held", and otherwise the
// pace is "busy". Held lasts a whole bar, so 4 beats by default and 3 in 6/8. Busy takes
// beatsPerChord, or 1 when that is absent. An unknown pace keeps its text but gets the rhythm of
// busy, so "lively" with 0.5 gives 0.5.
TEST(SkeletonSettings, MelodyAlignedPace) {
    struct Case {
        const char* name;
        const char* config;
        std::string pace;
        double rhythm;
    };
    const Case cases[] = {
        {"nothing given: busy at one beat", "{}", "busy", 1},
        {"held rhythm flag", R"({"heldChordRhythm":true})", "held", 4},
        {"held in 6/8", R"({"harmonicPace":"held","meter":"6/8"})", "held", 3},
        {"moderate", R"({"harmonicPace":"moderate"})", "moderate", 2},
        {"pace beats the flag", R"({"harmonicPace":"busy","heldChordRhythm":true,"beatsPerChord":2})", "busy", 2},
        {"unknown pace is busy", R"({"harmonicPace":"lively","beatsPerChord":0.5})", "lively", 0.5},
    };
    for (const auto& c : cases) {
        // The value is taken without an ok() check, so each config in the table has to be
        // readable.
        const auto config = read_skeleton_generation_config(Json::parse(c.config)).value();
        EXPECT_EQ(melody_aligned_harmonic_pace(config), c.pace) << c.name;
        EXPECT_EQ(melody_aligned_harmonic_rhythm(config), c.rhythm) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine
