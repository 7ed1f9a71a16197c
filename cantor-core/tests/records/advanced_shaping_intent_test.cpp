/*
 * Checks how a shaping intent is read from JSON and what settings follow from it. Each reading
 * case runs through both the value reader and the text reader, which must agree on the written
 * record but word their errors differently, since the text reader adds a position. The settings
 * tests then turn intents into spread, closeness and density choices, where a missing intent has
 * to behave like one with nothing set.
 */
#include "engine/records/advanced_shaping_intent.hpp"

#include <gtest/gtest.h>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

TEST(AdvancedShapingReading, FormsAndErrors) {
    struct Case {
        const char* name;
        const char* json;
        std::string written;  // written record, or the error text without position
    };
    // Null is treated unevenly on purpose of the cases: for "shared" it is an error, while for
    // "presetSpecific" it means absent and is not written back. Unknown keys vanish at the top
    // level but survive inside "shared" and its activity, and a number such as 1 is written as 1.0
    // only in the known fields.
    const Case cases[] = {
        {"empty object", "{}", R"({"shared":{}})"},
        {"shared null", R"({"shared":null})", "error: invalid type: null, expected struct SharedShapingIntent"},
        {"preset-specific null", R"({"presetSpecific":null})", R"({"shared":{}})"},
        {"preset-specific kept whole", R"({"presetSpecific":{"fourPartRole":"alto","n":[1,2.5]}})",
         R"({"shared":{},"presetSpecific":{"fourPartRole":"alto","n":[1,2.5]}})"},
        {"array with one object", R"([{"spread":0.2}])", R"({"shared":{"spread":0.2}})"},
        {"empty array", "[]", R"({"shared":{}})"},
        {"array of three", "[{},null,1]", "error: invalid length 3, expected fewer elements in array"},
        {"shared as array", R"({"shared":[]})", "error: invalid type: sequence, expected struct SharedShapingIntent"},
        {"activity as array", R"({"shared":{"activity":[]}})",
         "error: invalid type: sequence, expected struct SharedActivityIntent"},
        {"spread as text", R"({"shared":{"spread":"0.5"}})", R"(error: invalid type: string "0.5", expected f64)"},
        {"spread as integer", R"({"shared":{"spread":1}})", R"({"shared":{"spread":1.0}})"},
        {"other keys skipped", R"({"extra":[1],"shared":{}})", R"({"shared":{}})"},
        {"shared extras kept", R"({"shared":{"closeness":0.2,"groove":"x","activity":{"refreshRate":1,"pulse":2}}})",
         R"({"shared":{"activity":{"refreshRate":1.0,"pulse":2},"closeness":0.2,"groove":"x"}})"},
        {"number", "3", "error: invalid type: integer `3`, expected struct ResolvedAdvancedShapingIntent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(via_value<ResolvedAdvancedShapingIntent>(c.json), c.written) << c.name;
        const std::string text = via_text<ResolvedAdvancedShapingIntent>(c.json);
        // The value reader's message must be followed by " at ", and those four characters are the
        // + 4. The position itself is not checked. The case with too many elements is kept out
        // because its text message is a different one.
        if (c.written.rfind("error: ", 0) == 0 && c.written.find("fewer elements") == std::string::npos) {
            EXPECT_EQ(text.substr(0, c.written.size() + 4), c.written + " at ") << c.name;
        } else if (c.written.rfind("error: ", 0) == 0) {
            // Text is read in order, so the reader stops at the comma after null, column 9 of
            // [{},null,1], without counting a third element. The value reader knows the full
            // length and reports 3.
            EXPECT_EQ(text, "error: trailing characters at line 1 column 9") << c.name;
        } else {
            EXPECT_EQ(text, c.written) << c.name;
        }
    }
}

// Goes through the real reader, so the settings tests work on intents just as they arrive. The
// text must be valid, because the result is unwrapped at once.
std::optional<ResolvedAdvancedShapingIntent> intent(const char* json) {
    return read_resolved_advanced_shaping_intent(Json::parse(json)).value();
}

TEST(AdvancedShapingSettings, SpreadClosenessAndActivity) {
    struct Case {
        const char* name;
        std::optional<ResolvedAdvancedShapingIntent> intent;
        std::string_view spread, closeness;
    };
    // The rows at 0.35 and 0.65 give the outer spread settings, and closeness 0.2 and 0.8 do the
    // same. Closeness counts only when it is a number: the text "hug" leaves "normal", while the
    // integer 1 gives "roomy".
    const Case cases[] = {
        {"no intent", std::nullopt, "normal", "normal"},
        {"empty intent", intent("{}"), "normal", "normal"},
        {"tight", intent(R"({"shared":{"spread":0.35,"closeness":0.2}})"), "compact", "hug"},
        {"wide", intent(R"({"shared":{"spread":0.65,"closeness":0.8}})"), "open", "roomy"},
        {"closeness as text", intent(R"({"shared":{"closeness":"hug"}})"), "normal", "normal"},
        {"closeness integer", intent(R"({"shared":{"closeness":1}})"), "normal", "roomy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shaping_spread_setting(c.intent), c.spread) << c.name;
        EXPECT_EQ(shaping_closeness_setting(c.intent), c.closeness) << c.name;
    }

    struct DensityCase {
        const char* name;
        std::optional<ResolvedAdvancedShapingIntent> intent;
        const char* preset;
        // An empty value means the intent gives no density for this preset, which is different
        // from an explicit normal one.
        std::optional<ActivityDensity> expected;
    };
    // Coverage 1 alone gives normal, but together with a refresh rate of 0.95 it gives no
    // override. Low values of both give sparse, 4. The "close-harmony" row has very low coverage
    // and still gets nothing, so the preset is part of the decision.
    const DensityCase densities[] = {
        {"defaults give normal", intent("{}"), "basic-triads", ActivityDensity{"normal", 2}},
        {"no intent", std::nullopt, "smooth-pop-chords", ActivityDensity{"normal", 2}},
        {"coverage only", intent(R"({"shared":{"activity":{"coverageDensity":1}}})"), "basic-triads",
         ActivityDensity{"normal", 2}},
        {"both active keep configured", intent(R"({"shared":{"activity":{"coverageDensity":1,"refreshRate":0.95}}})"),
         "basic-triads", std::nullopt},
        {"held", intent(R"({"shared":{"activity":{"coverageDensity":0.45,"refreshRate":0.25}}})"), "smooth-pop-chords",
         ActivityDensity{"sparse", 4}},
        {"other styles untouched", intent(R"({"shared":{"activity":{"coverageDensity":0.1}}})"), "close-harmony",
         std::nullopt},
    };
    for (const auto& c : densities) EXPECT_EQ(shaping_activity_density(c.intent, c.preset), c.expected) << c.name;
}

}  // namespace
}  // namespace cantor::engine
