/*
 * Checks how CommandArgs turns the JSON arguments of a call into C++ values, and the exact error
 * text when one does not fit. The large table puts a JSON fragment under the key v, and decode_as
 * picks the getter and prints its result, so that successes and failures are both compared as
 * text. Misfits arrive as ArgumentError, whose text names the key and the command before the
 * cause. The remaining tests cover absent keys, records decoded by a reader function, and channels
 * made by an opener.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

namespace lumivox::desktop {
namespace {

struct DecodeCase {
    const char* name;
    const char* json;  // the value of key "v"
    const char* type;
    bool ok;
    std::string expected;  // decoded value printed, or the whole error text
};

// Returns only when the getter accepts the value; a misfit leaves as the getter's ArgumentError,
// which the table test catches. An empty optional prints as "none".
std::string decode_as(const CommandArgs& args, const std::string& type) {
    if (type == "text") return args.text("v");
    if (type == "bool") return args.boolean("v") ? "true" : "false";
    if (type == "i32") return std::to_string(args.int32("v"));
    if (type == "u32") return std::to_string(args.uint32("v"));
    if (type == "u64?") {
        auto v = args.optional_uint64("v");
        return v ? std::to_string(*v) : "none";
    }
    if (type == "text?") {
        auto v = args.optional_text("v");
        return v ? *v : "none";
    }
    // The table builds its expected text with the same function from 0.1 narrowed to float, so the
    // comparison is about the narrowed value and not about formatting.
    if (type == "f32") return shortest_float_text(args.float32("v"));
    if (type == "f64") return shortest_float_text(args.float64("v"));
    if (type == "bytes") {
        std::string out;
        // Each byte is printed as a number with a comma after it, the last one included: [0,255,7]
        // gives "0,255,7,", and an empty list would give an empty string.
        for (auto b : args.bytes("v")) out += std::to_string(b) + ",";
        return out;
    }
    if (type == "texts") {
        std::string out;
        for (auto& t : args.text_list("v")) out += t + ",";
        return out;
    }
    // A type name misspelt in the table ends here, and its case then fails whether it expected a
    // value or an error.
    return "?";
}

TEST(CommandArgs, DecodesEachArgumentTypeByItsRules) {
    // Failing cases hold only the part after this prefix. That part tells two refusals apart:
    // 2147483648 is an integer one past the i32 maximum, so it is an invalid value, while 3.0 is a
    // float and so an invalid type, although it is whole. 1e2 also parses as a float and is
    // reported as 100.0.
    const std::string pre = "invalid args `v` for command `cmd`: ";
    const DecodeCase cases[] = {
        {"text", R"("abc")", "text", true, "abc"},
        {"number is not text", "5", "text", false, "invalid type: integer `5`, expected a string"},
        {"true", "true", "bool", true, "true"},
        {"1 is not a boolean", "1", "bool", false, "invalid type: integer `1`, expected a boolean"},
        {"0 is not a boolean", "0", "bool", false, "invalid type: integer `0`, expected a boolean"},
        {"string true is not a boolean", R"("true")", "bool", false,
         "invalid type: string \"true\", expected a boolean"},
        {"i32 low end", "-2147483648", "i32", true, "-2147483648"},
        {"i32 high end", "2147483647", "i32", true, "2147483647"},
        {"i32 above range", "2147483648", "i32", false, "invalid value: integer `2147483648`, expected i32"},
        {"i32 refuses a whole float", "3.0", "i32", false, "invalid type: floating point `3.0`, expected i32"},
        {"i32 refuses an exponent", "1e2", "i32", false, "invalid type: floating point `100.0`, expected i32"},
        {"u32 high end", "4294967295", "u32", true, "4294967295"},
        {"u32 refuses -1", "-1", "u32", false, "invalid value: integer `-1`, expected u32"},
        {"u32 refuses 2.5", "2.5", "u32", false, "invalid type: floating point `2.5`, expected u32"},
        {"u64 null is none", "null", "u64?", true, "none"},
        {"u64 max", "18446744073709551615", "u64?", true, "18446744073709551615"},
        {"u64 refuses negatives", "-4", "u64?", false, "invalid value: integer `-4`, expected u64"},
        {"optional text null", "null", "text?", true, "none"},
        {"optional text refuses a number", "7", "text?", false, "invalid type: integer `7`, expected a string"},
        {"f32 narrows", "0.1", "f32", true, shortest_float_text(static_cast<float>(0.1))},
        {"f64 takes an integer", "2", "f64", true, "2.0"},
        {"f64 refuses text", R"("2")", "f64", false, "invalid type: string \"2\", expected f64"},
        {"bytes", "[0,255,7]", "bytes", true, "0,255,7,"},
        {"bytes refuse 256", "[1,256]", "bytes", false, "invalid value: integer `256`, expected u8"},
        {"bytes refuse a non-array", R"("x")", "bytes", false, "invalid type: string \"x\", expected a sequence"},
        {"text list", R"(["a","b"])", "texts", true, "a,b,"},
        {"text list refuses null items", R"(["a",null])", "texts", false, "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing the fragment as part of a document keeps the number's spelling significant:
        // {"v":3.0} holds a float and {"v":3} an integer.
        CommandArgs args("cmd", Json::parse(std::string(R"({"v":)") + c.json + "}"));
        if (c.ok) {
            EXPECT_EQ(decode_as(args, c.type), c.expected);
        } else {
            try {
                decode_as(args, c.type);
                // Reached only when nothing was thrown. ADD_FAILURE marks the test failed but does
                // not leave it, so the later cases still run.
                ADD_FAILURE() << "decoded";
            } catch (const ArgumentError& e) {
                // The right side is a std::string, so this compares contents. The tests below
                // compare two C strings and need EXPECT_STREQ, as EXPECT_EQ would compare their
                // addresses.
                EXPECT_EQ(e.what(), pre + c.expected);
            }
        }
    }
}

TEST(CommandArgs, MissingKeysAndOptionalKeys) {
    CommandArgs args("set_document_state", Json::parse(R"({"title":"x","extra":{"deep":[1,2]}})"));
    // An absent optional key reads as empty, just as an explicit null does in the table above.
    EXPECT_EQ(args.optional_text("path"), std::nullopt);
    EXPECT_EQ(args.optional_uint64("generation"), std::nullopt);
    try {
        // A required key that is absent throws. The command's name appears twice in the text, once
        // in the common prefix and once in the cause.
        args.boolean("edited");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(),
                     "invalid args `edited` for command `set_document_state`: command set_document_state missing "
                     "required key edited");
    }
}

TEST(CommandArgs, RecordsUseTheReadersErrorText) {
    CommandArgs args("plan_skeleton", Json::parse(R"({"request":{"melodyNotes":3}})"));
    // Fails whatever it is given, so the text checked below can only be the reader's own, carried
    // unchanged behind the prefix.
    std::function<cantor::engine::Result<int>(const Json&)> reader = [](const Json&) -> cantor::engine::Result<int> {
        return cantor::engine::error_text("missing field `skeletonMode`");
    };
    try {
        args.record<int>("request", reader);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "invalid args `request` for command `plan_skeleton`: missing field `skeletonMode`");
    }
}

TEST(CommandArgs, ChannelNeedsTheShellsChannelObject) {
    struct Ch : EventChannel {
        bool send(const Json&) override { return true; }
    };
    // Signals a value that is no channel by returning null; channel() has to turn that into an
    // ArgumentError and not hand the null on to the command.
    ChannelOpener opener = [](const Json& v) -> std::shared_ptr<EventChannel> {
        if (v.is_object() && v.contains("__lvxChannel")) return std::make_shared<Ch>();
        return nullptr;
    };
    CommandArgs good("midi_start", Json::parse(R"({"onEvent":{"__lvxChannel":4}})"), opener);
    EXPECT_NE(good.channel("onEvent"), nullptr);
    // A bare 4 is refused although the accepted object holds the same number: the wrapping key is
    // what marks a channel.
    CommandArgs bad("midi_start", Json::parse(R"({"onEvent":4})"), opener);
    EXPECT_THROW(bad.channel("onEvent"), ArgumentError);
}

}  // namespace
}  // namespace lumivox::desktop
