/*
 * Pins down how JSON becomes an OracleInput or a PlanPipelineRequest: which keys may be missing or
 * null, which array forms are taken, and the exact wording of each failure. The base builders
 * return a fresh valid object, a test changes a key or two, and read_both sends the result through
 * the value reader and the text reader, which must agree. The table cases work by exact message,
 * so rewording a reader's error breaks them. Where the two paths word a failure differently, the
 * tests call each path on its own instead. The last two tests load a sample request from the
 * source tree and check round trips and the style and side derived while reading.
 */
#include "engine/records/generation_request.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

// Also serves as the valid profile from which single keys are removed. The empty spacing and
// tension objects must read without error, or nearly every test here would fail at its base case.
const char* kStyleProfile = R"({"id":"basic-triads","name":"Full Chords","voiceLeading":{
  "allowParallelPerfects":false,"parallelPerfectPenalty":-20,"preferStepwise":true,"stepwiseBonus":12,
  "requireLeapRecovery":true,"leapRecoveryBonus":10,"commonToneBonus":4,"contraryMotionBonus":35},
  "spacing":{},"tension":{}})";

// An input object holding the fourteen required keys.
Json base_input() {
    Json input = Json::object();
    input["melodyNotes"] = Json::parse(R"([{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}])");
    input["melodyPitches"] = Json::parse("[60,62]");
    input["voiceCount"] = 2;
    input["scalePitchClasses"] = Json::parse("[0,2,4,5,7,9,11]");
    input["tonic"] = 0;
    input["isMinor"] = false;
    input["style"] = "classical";
    input["styleProfile"] = Json::parse(kStyleProfile);
    input["preset"] = "basic-triads";
    input["scaleLock"] = true;
    input["durationMode"] = "normal";
    input["humanizeLevel"] = "off";
    input["tempo"] = 120;
    input["skeletonMode"] = "melody-aligned";
    return input;
}

// Leaves out pinnedChords on purpose, so the plain read also covers the absent-list default.
Json base_request() {
    Json request = Json::object();
    request["input"] = base_input();
    request["phrases"] = Json::array();
    request["phraseDetection"] = Json::parse(R"({"method":"hybrid","confidence":0.9,"modelLoaded":true})");
    request["seed"] = 7;
    return request;
}

// Reads `value` on both paths (the text is the value printed) and checks they agree.
template <class T>
Result<T> read_both(const Json& value) {
    // The text is printed from the same Json, so any difference comes from the readers and not
    // from the input.
    auto from_value = read_from_value<T>(value);
    auto from_text = read_from_text<T>(json_to_text(value));
    EXPECT_EQ(from_value.ok(), from_text.ok()) << json_to_text(value);
    if (from_value.ok() && from_text.ok()) {
        EXPECT_EQ(from_value.value(), from_text.value());
    }
    if (!from_value.ok() && !from_text.ok()) {
        // The text path must give the value path's message followed by a position. The 9 is the
        // length of " at line ": for "missing field `tempo`", 21 characters, the first 30 are
        // compared. Line and column numbers stay out of the comparison because they depend on how
        // the value was printed.
        EXPECT_EQ(from_text.error().substr(0, from_value.error().size() + 9), from_value.error() + " at line ");
    }
    // Returning the value path's result lets callers compare whole messages, since that error
    // carries no position suffix.
    return from_value;
}

TEST(OracleInputReading, RequiredKeysOptionalsAndCatchAll) {
    auto minimal = read_both<OracleInput>(base_input());
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_TRUE(minimal->extraFields.empty());
    // These four keys are not in the base input, so each must come out unset rather than as a
    // default value.
    EXPECT_FALSE(minimal->placement || minimal->meter || minimal->advancedShaping || minimal->aboveVoiceCount);
    EXPECT_EQ(minimal->voiceCount, 2.0);

    struct Case {
        const char* name;
        const char* key;
        const char* value;  // nullptr: remove the key
        std::string error;  // empty: reads
    };
    // Null means absent for the optional placement and advancedShaping but is a type error for
    // required keys. A failure inside a nested note or profile surfaces as the inner message, with
    // no path to the element. The empty melodyNotes case reads while melodyPitches still holds two
    // entries, so the reader does not compare the lengths of the two lists.
    const Case cases[] = {
        {"placement null is absent", "placement", "null", ""},
        {"tempo null refused", "tempo", "null", "invalid type: null, expected f64"},
        {"style profile null refused", "styleProfile", "null", "invalid type: null, expected struct StyleProfile"},
        {"shaping null is absent", "advancedShaping", "null", ""},
        {"voice count as float", "voiceCount", "3.0", ""},
        {"voice count as text", "voiceCount", R"("3")", R"(invalid type: string "3", expected f64)"},
        {"pitch list with text", "melodyPitches", R"([60,"62"])", R"(invalid type: string "62", expected f64)"},
        {"pitch list with null", "melodyPitches", "[60,null]", "invalid type: null, expected f64"},
        {"pitch list as object", "melodyPitches", "{}", "invalid type: map, expected a sequence"},
        {"empty melody and scale", "melodyNotes", "[]", ""},
        {"note inside fails", "melodyNotes", R"([{"pitch":60,"start":0}])", "missing field `duration`"},
        {"tempo missing", "tempo", nullptr, "missing field `tempo`"},
        {"flag as number", "scaleLock", "1", "invalid type: integer `1`, expected a boolean"},
        {"text as number", "preset", "4", "invalid type: integer `4`, expected a string"},
        {"optional text as boolean", "meter", "true", "invalid type: boolean `true`, expected a string"},
        {"shaping as number", "advancedShaping", "1", "invalid type: integer `1`, expected struct ResolvedAdvancedShapingIntent"},
        {"profile inside fails", "styleProfile", R"({"id":"x"})", "missing field `name`"},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case so that one case's change cannot leak into the next.
        Json input = base_input();
        if (c.value) {
            input[c.key] = Json::parse(c.value);
        } else {
            input.erase(c.key);
        }
        auto read = read_both<OracleInput>(input);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            // A fatal assertion, because the next line may ask for the error only once the read
            // has failed.
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error(), c.error) << c.name;
        }
    }

    // Undeclared keys, a misspelt required key among them, are carried; the real key is then missing.
    Json input = base_input();
    input["fourPartRole"] = "auto";
    auto with_role = read_both<OracleInput>(input);
    ASSERT_TRUE(with_role.ok());
    EXPECT_EQ(with_role->extraFields, (JsonMap{{"fourPartRole", Json("auto")}}));
    // The fourPartRole key is still present here; neither it nor Tempo may stand in for the exact
    // key tempo.
    input.erase("tempo");
    input["Tempo"] = 120;
    auto misspelt = read_both<OracleInput>(input);
    EXPECT_EQ(misspelt.error(), "missing field `tempo`");

    // With two required keys gone, a single one is reported, and it is voiceCount even though
    // tempo was erased first.
    input = base_input();
    input.erase("tempo");
    input.erase("voiceCount");
    EXPECT_EQ(read_both<OracleInput>(input).error(), "missing field `voiceCount`");

    // An array is refused here, while the request, boundary, pin and detection records also accept
    // an array form.
    for (const char* not_object : {"[]", R"("x")", "3"}) {
        auto read = read_both<OracleInput>(Json::parse(not_object));
        // The first 14 characters are "invalid type: ". The part after them names the value that
        // was found and differs per entry, so only the start and the expected struct are checked.
        EXPECT_EQ(read.error().substr(0, 14), "invalid type: ") << not_object;
        EXPECT_NE(read.error().find(", expected struct OracleInput"), std::string::npos) << not_object;
    }
}

TEST(PlanPipelineRequestReading, EnvelopeRules) {
    auto request = read_both<PlanPipelineRequest>(base_request());
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_TRUE(request->pinnedChords.empty());
    EXPECT_EQ(request->seed, 7.0);

    // The keys in remove are erased first, then key is set to the parsed value. A null key skips
    // that second step, and value is null with it. An empty error means the read must succeed.
    struct Case {
        const char* name;
        std::vector<const char*> remove;
        const char* key;
        const char* value;
        std::string error;
    };
    // Seed may be missing or null, whereas pinnedChords may be missing but not null. When several
    // required keys are gone, the message names input before phrases, and phrases before
    // phraseDetection. A boundary ignores undeclared keys, and its array form must have all three
    // elements.
    const Case cases[] = {
        {"phrases missing", {"phrases"}, nullptr, nullptr, "missing field `phrases`"},
        {"phrases and detection missing", {"phrases", "phraseDetection"}, nullptr, nullptr, "missing field `phrases`"},
        {"all three missing", {"phrases", "phraseDetection", "input"}, nullptr, nullptr, "missing field `input`"},
        {"seed null", {}, "seed", "null", ""},
        {"seed missing", {"seed"}, nullptr, nullptr, ""},
        {"seed as text", {}, "seed", R"("7")", R"(invalid type: string "7", expected f64)"},
        {"pins null", {}, "pinnedChords", "null", "invalid type: null, expected a sequence"},
        {"pins empty", {}, "pinnedChords", "[]", ""},
        {"input as array", {}, "input", "[]", "invalid type: sequence, expected struct OracleInput"},
        {"boundary without type", {}, "phrases", R"([{"noteIndex":1,"position":1}])", "missing field `type`"},
        {"boundary without type and index", {}, "phrases", R"([{"position":1}])", "missing field `noteIndex`"},
        {"boundary as array", {}, "phrases", R"([[3,6,"strong"]])", ""},
        {"boundary as short array", {}, "phrases", "[[3,6]]",
         "invalid length 2, expected struct PhraseBoundary with 3 elements"},
        {"boundary with extra keys", {}, "phrases", R"([{"noteIndex":1,"position":1,"type":"weak","probability":0.4,"features":[1]}])", ""},
        {"model flag as number", {}, "phraseDetection", R"({"method":"hybrid","confidence":1,"modelLoaded":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"detection null", {}, "phraseDetection", "null", "invalid type: null, expected struct RecordedPhraseDetection"},
        {"pin as array", {}, "pinnedChords", R"([[8,"V"]])", ""},
        {"pin without chord", {}, "pinnedChords", R"([{"position":8}])", "missing field `chord`"},
        {"pin with null chord", {}, "pinnedChords", R"([{"position":8,"chord":null}])",
         "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        Json value = base_request();
        for (const char* key : c.remove) value.erase(key);
        if (c.key) value[c.key] = Json::parse(c.value);
        auto read = read_both<PlanPipelineRequest>(value);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error(), c.error) << c.name;
        }
    }

    // The table checks only that array forms read; this checks that each element lands in the
    // right field by its place.
    Json value = base_request();
    value["phrases"] = Json::parse(R"([[3,6,"strong"]])");
    value["pinnedChords"] = Json::parse(R"([[8,"V"]])");
    auto arrays = read_both<PlanPipelineRequest>(value);
    ASSERT_TRUE(arrays.ok());
    EXPECT_EQ(arrays->phrases, (std::vector<PhraseBoundary>{{3, 6, "strong"}}));
    EXPECT_EQ(arrays->pinnedChords, (std::vector<PinnedSkeletonChord>{{8, "V"}}));
}

// Array elements fill the request by place: input, phrases, detection, seed, pins. The last two
// may be left off, so three elements are enough.
TEST(PlanPipelineRequestReading, ArrayForm) {
    const Json input = base_input();
    const Json phrases = Json::array();
    const Json detection = Json::parse(R"(["fallback",0.5,false])");
    auto three = read_both<PlanPipelineRequest>(Json::array({input, phrases, detection}));
    ASSERT_TRUE(three.ok()) << three.error();
    EXPECT_FALSE(three->seed);
    EXPECT_TRUE(three->pinnedChords.empty());
    EXPECT_EQ(three->phraseDetection, (RecordedPhraseDetection{"fallback", 0.5, false}));
    auto four = read_both<PlanPipelineRequest>(Json::array({input, phrases, detection, 9}));
    EXPECT_EQ(four->seed, 9.0);

    // Two elements fall short of the required three, yet the message counts all five fields.
    const Json two = Json::array({input, phrases});
    EXPECT_EQ(via_value<PlanPipelineRequest>(json_to_text(two)),
              "error: invalid length 2, expected struct PlanPipelineRequest with 5 elements");
    // Both paths refuse a sixth element, but in different words: the value path complains of the
    // length, the text path of trailing characters. That would fail the prefix check in read_both,
    // so each path is called separately.
    const Json six = Json::array({input, phrases, detection, 1, Json::array(), 0});
    EXPECT_EQ(via_value<PlanPipelineRequest>(json_to_text(six)),
              "error: invalid length 6, expected fewer elements in array");
    const std::string six_text = via_text<PlanPipelineRequest>(json_to_text(six));
    // The first 40 characters end inside the word "column", which keeps the test free of the
    // column number, as that depends on the printed length of the input.
    EXPECT_EQ(six_text.substr(0, 40), "error: trailing characters at line 1 col");
    EXPECT_EQ(via_value<PlanPipelineRequest>("true"), "error: invalid type: boolean `true`, expected struct PlanPipelineRequest");
}

TEST(PlanPipelineRequestReading, CommandArgumentAndTextPositions) {
    Json args = Json::object();
    Json request = base_request();
    // Breaks a key three levels down to show that the innermost message passes unchanged through
    // the prefix naming the command.
    request["input"]["styleProfile"]["voiceLeading"].erase("allowParallelPerfects");
    args["request"] = request;
    auto read = plan_pipeline_request_arg(args, "plan_generate_full");
    EXPECT_EQ(read.error(), "invalid args `request` for command `plan_generate_full`: missing field `allowParallelPerfects`");
    // An absent request key gets the same prefix, but its own wording, which repeats the command
    // name.
    EXPECT_EQ(plan_pipeline_request_arg(Json::object(), "plan_pipeline_full").error(),
              "invalid args `request` for command `plan_pipeline_full`: command plan_pipeline_full missing required key "
              "request");

    // The plug-in reads straight from the text: a repeated key and the position of the failure.
    const std::string text = "{\"phrases\":[],\n\"phrases\":[]}";
    EXPECT_EQ(read_plan_pipeline_request_text(text).error(), "duplicate field `phrases` at line 2 column 10");
    const std::string whole = json_to_text(base_request());
    // The added space sits at column size + 1 and the x at size + 2, which is the column reported.
    // This relies on json_to_text printing everything on one line.
    EXPECT_EQ(read_plan_pipeline_request_text(whole + " x").error(),
              "trailing characters at line 1 column " + std::to_string(whole.size() + 2));
    // Trailing whitespace, line ends included, is not trailing content.
    EXPECT_TRUE(read_plan_pipeline_request_text(whole + " \r\n\t").ok());
}

// Binary mode keeps the bytes as stored, with no line-end translation. A file that cannot be
// opened gives an empty string rather than an error, so the failure shows up later, at the parse.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlanPipelineRequestReading, SampleRequestReadsOnBothPathsAndWritesBack) {
    const std::string text = read_file(std::string(LUMIVOX_SOURCE_DIR) + "/tools/cantor-cli/samples/plan_pipeline_request.json");
    auto from_text = read_plan_pipeline_request_text(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    // Parses the same text to a Json first, so both readers start from identical content.
    auto from_value = read_plan_pipeline_request(parse_json_value(text).value());
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(from_text.value(), from_value.value());
    const PlanPipelineRequest& r = from_text.value();
    EXPECT_EQ(r.input.preset, "basic-triads");
    EXPECT_EQ(r.input.styleProfile.id, "basic-triads");
    EXPECT_EQ(r.input.extraFields.count("fourPartRole"), 1u);
    EXPECT_EQ(r.input.melodyNotes.size(), r.input.melodyPitches.size());
    // Writing and reading again must give an equal record, so a field added to the record's
    // comparison has to be written out too.
    auto again = read_plan_pipeline_request_text(to_json_text(r));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), r);
}

// The style id follows preset and the side follows placement. Only those two keys are changed, so
// the sample's profile id stays "basic-triads" while the expected style id varies with the preset.
TEST(PlanPipelineRequestReading, BothPathsReadTheStyleAndSideOnce) {
    const std::string path = std::string(LUMIVOX_SOURCE_DIR) + "/tools/cantor-cli/samples/plan_pipeline_request.json";
    struct Case {
        const char* preset;
        std::optional<const char*> placement;  // absent: the key is left out
        StyleId style;
        Side side;
    };
    const std::vector<Case> cases = {
        {"four-part-satb", "above", StyleId::FourPartSatb, Side::Above},
        {"simple-harmony-6ths", "below", StyleId::SimpleHarmony6ths, Side::Below},
        {"counterpoint", "both", StyleId::Counterpoint, Side::Both},
        {"pedal-bass", std::nullopt, StyleId::PedalBass, Side::None},
    };
    for (const Case& c : cases) {
        Json value = parse_json_value(read_file(path)).value();
        value["input"]["preset"] = c.preset;
        // An absent placement must give Side::None, so the key is erased in case the sample file
        // holds one.
        if (c.placement) value["input"]["placement"] = *c.placement;
        else value["input"].erase("placement");
        // The braced list holds both results for the whole loop, so the same checks run on the
        // value path and then on the text path.
        for (const auto& read : {read_plan_pipeline_request(value), read_plan_pipeline_request_text(json_to_text(value))}) {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(read.value().input.styleId, c.style) << c.preset;
            EXPECT_EQ(read.value().input.side, c.side) << c.preset;
        }
    }
}

}  // namespace
}  // namespace cantor::engine
