/*
 * Pins down how JSON is parsed, written and read into records, mostly with tables of input beside
 * the exact output or error text. A record can be read along two paths: straight from text, where
 * errors carry a line and column, or from an already parsed Json value, where no position is left
 * to report. via_text and via_value run these paths and give either the record written back as
 * JSON or "error: " and the message, so one string comparison covers success and failure. The
 * tests share no changing state and can run in any order.
 */
#include "engine/records/record_json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/records/musical_records.hpp"
#include "support/record_test_support.hpp"

namespace cantor::engine {
namespace {

using testing::via_text;
using testing::via_value;

// Collects the keys in the object's own iteration order, so comparing the result with a list
// checks the sorting as well as which keys are present.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(JsonValue, ObjectsKeepLastDuplicateAndSortKeysByUnsignedBytes) {
    // "é" is 0xC3 0xA9 in UTF-8, so it sorts after every ASCII key; "Z" sorts before "a".
    const std::string text = R"({"b":1,"é":2,"a":3,"Z":4,"b":5,"aa":6})";
    const std::vector<std::string> expected = {"Z", "a", "aa", "b", "é"};
    // The same expectations run on the library's parser and on parse_json_value, so the two cannot
    // drift apart on duplicates or key order. "b" is given as 1 and then 5, and 5 must remain.
    for (const Json& value : {Json::parse(text), parse_json_value(text).value()}) {
        EXPECT_EQ(keys_of(value), expected);
        EXPECT_EQ(value["b"], Json(5));
    }
    EXPECT_EQ(json_to_text(parse_json_value(text).value()), R"({"Z":4,"a":3,"aa":6,"b":5,"é":2})");
}

// The kind follows from the literal and its size. 18446744073709551615 is 2^64 - 1 and still fits
// an unsigned integer; one more becomes a float and is written with ".0". On the negative side
// -2^63 is the last integer, and one below it rounds to the float -2^63. A tiny 1e-400 is accepted
// as 0.0, while a fraction or an exponent makes a float even of a whole number: 2e0 gives "2.0".
TEST(JsonValue, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        Json::value_t kind;
        const char* written;
    };
    const Case cases[] = {
        {"5", Json::value_t::number_unsigned, "5"},
        {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
        {"18446744073709551616", Json::value_t::number_float, "18446744073709551616.0"},
        {"-3", Json::value_t::number_integer, "-3"},
        {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", Json::value_t::number_float, "-9223372036854775808.0"},
        {"1.5", Json::value_t::number_float, "1.5"},
        {"2e0", Json::value_t::number_float, "2.0"},
        {"1e-400", Json::value_t::number_float, "0.0"},
        // "-0" is an integer literal: it holds the integer zero and its sign is not kept.
        {"-0", Json::value_t::number_integer, "0"},
        // "-0.0" is a float and keeps its sign.
        {"-0.0", Json::value_t::number_float, "-0.0"},
    };
    for (const auto& c : cases) {
        auto value = parse_json_value(c.text);
        ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
        EXPECT_EQ(value->type(), c.kind) << c.text;
        EXPECT_EQ(json_to_text(value.value()), c.written) << c.text;
    }
}

TEST(JsonValue, MinusZeroReadsAsPositiveZeroAndNegativeFloatZeroKeepsItsSign) {
    // The library's own parser agrees: "-0" is an integer zero.
    EXPECT_TRUE(Json::parse("-0").is_number_integer());
    EXPECT_EQ(json_to_text(Json::parse("-0")), "0");
    // Reading as double has to go through the integer zero first, which is where the minus is
    // lost. The sign bit is tested because 0.0 == -0.0 holds, so a plain comparison would pass
    // either way.
    auto from_integer = read_from_text<double>("-0");
    ASSERT_TRUE(from_integer.ok());
    EXPECT_FALSE(std::signbit(from_integer.value()));
    auto from_float = read_from_text<double>("-0.0");
    ASSERT_TRUE(from_float.ok());
    EXPECT_TRUE(std::signbit(from_float.value()));
    EXPECT_TRUE(std::signbit(read_from_value<double>(parse_json_value("-0.0").value()).value()));
    EXPECT_EQ(format_f64(-0.0), "-0.0");
}

// The shorter of plain and exponent notation is chosen: 1e21 takes 5 characters as "1e+21" but 22
// written out. Numbers that JSON cannot express, NaN and both infinities, become null instead of
// making the text invalid.
TEST(JsonText, FloatsAreWrittenShortestWithWholeNumbersMarked) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {60, "60.0"},
        {0, "0.0"},
        {3, "3.0"},
        {-15, "-15.0"},
        {0.1, "0.1"},
        {1.15, "1.15"},
        {-0.55, "-0.55"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text);
        // Only finite values make the return trip, since "null" no longer holds the number. The
        // shortest form must still have enough digits to restore the same double, hence the exact
        // comparison.
        if (std::isfinite(c.value)) {
            auto back = read_from_text<double>(format_f64(c.value));
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back.value(), c.value) << c.text;
        }
    }
}

// The plain rule the writer follows: the shortest form, ".0" after a whole number.
std::string shortest_with_point(double value) {
    // Expects a finite value: "inf" has neither a point nor an "e" and would come out as "inf.0".
    // The shortest form of a double needs at most 24 characters, so 64 leave ample room and the
    // error code of to_chars is not looked at. An exponent already marks a float, so 1e5 stays
    // "1e+05", while 60 becomes "60.0".
    char buffer[64];
    std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

TEST(JsonText, WholeNumbersWrittenFromTheirIntegerMatchTheShortestForm) {
    std::vector<double> values;
    // Runs past 10000 on both sides because notation changes nearby: 10000 ties with "1e+04" at
    // five characters and stays plain, but 100000 is longer than "1e+05". Halves and quarters are
    // exact in binary and mix whole with fractional values.
    for (int n = -10050; n <= 10050; ++n) {
        values.push_back(n);
        values.push_back(n + 0.5);
        values.push_back(n * 0.25);
    }
    // Edge values for a shortcut through integers: minus zero, whose sign an integer loses, values
    // just outside 32 bits, values far beyond 64 bits, the smallest positive double, and direct
    // neighbours of whole numbers, which must not be rounded to them.
    for (double v : {-0.0, 1e5, 1e6, -1e6, 123456.0, 2147483648.0, -2147483649.0, 1e16, 1e300, 4.9e-324,
                     std::nextafter(10000.0, 0.0), std::nextafter(-10000.0, 0.0), std::nextafter(1.0, 2.0)}) {
        values.push_back(v);
    }
    for (double v : values) {
        // Starts with "x" to show that append_f64 adds to the string and leaves what is already
        // there.
        std::string appended = "x";
        append_f64(appended, v);
        EXPECT_EQ(format_f64(v), shortest_with_point(v)) << v;
        EXPECT_EQ(appended, "x" + shortest_with_point(v)) << v;
    }
}

TEST(JsonText, StringsAreEscapedExactly) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {std::string("\x1f", 1), R"("\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"a/b", R"("a/b")"},
        {"Dvořák ♪", "\"Dvořák ♪\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.written);
        auto back = read_from_text<std::string>(out);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), c.text);
    }
    // The reader accepts more escapes than the writer produces. The pair d834 dd1e joins to
    // U+1D11E, four bytes in UTF-8, and an escaped slash is just a slash.
    EXPECT_EQ(read_from_text<std::string>(R"("\u00e9\ud834\udd1e\/")").value(), "é\xF0\x9D\x84\x9E/");
}

// Depth counts the opening brackets, so 2 gives "[[]]" and the innermost array is empty.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, MalformedTextGivesTheReaderMessageWithPosition) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty input", "", "EOF while parsing a value at line 1 column 0"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"open array", "[1", "EOF while parsing a list at line 1 column 2"},
        {"open string", "\"ab", "EOF while parsing a string at line 1 column 3"},
        {"not a value", "{\"a\":x}", "expected value at line 1 column 6"},
        {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
        {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"number key", "{1:2}", "key must be a string at line 1 column 2"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"bad literal", "tru", "EOF while parsing a value at line 1 column 3"},
        {"misspelt literal", "nul1", "expected ident at line 1 column 4"},
        {"second document", "{} {}", "trailing characters at line 1 column 4"},
        {"position counts lines", "{\n  \"a\": ?\n}", "expected value at line 2 column 8"},
        {"overflowing number", "1e400", "number out of range at line 1 column 5"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"bare minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"bad escape", R"("\x")", "invalid escape at line 1 column 3"},
        {"raw control character", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"lone surrogate", R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 7"},
        {"broken UTF-8", "\"\xC3(\"", "invalid unicode code point at line 1 column 2"},
        {"control character after plain text", "[\"abc def\x1f\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {"newline in a string", "{\"a\":\n\"ab\ncd\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0"},
        {"broken UTF-8 after plain text", "\"abc\xC3(\"", "invalid unicode code point at line 1 column 5"},
        {"open string after an escape", "\"ab\\ncd", "EOF while parsing a string at line 1 column 7"},
    };
    for (const auto& c : cases) {
        auto value = parse_json_value(c.text);
        ASSERT_FALSE(value.ok()) << c.name;
        EXPECT_EQ(value.error(), c.error) << c.name;
        // The member check steps over the values without building them, with the parser's errors.
        auto member = json_text_has_member(c.text, "a");
        // Some texts, such as {"a":1,}, hold the member before the fault. The check must therefore
        // go on to the end of the document and may not answer as soon as the name is found.
        ASSERT_FALSE(member.ok()) << c.name;
        EXPECT_EQ(member.error(), c.error) << c.name;
    }
    // Trailing white space of every allowed kind is fine.
    EXPECT_TRUE(parse_json_value(" {} \t\r\n").ok());
}

// Names are compared after escapes are decoded, as whole strings and with case. A valid document
// that is not an object gives false and no error, so a caller can tell "no such member" from "not
// JSON".
TEST(JsonText, MemberCheckLooksAtTheTopObjectOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool has;
    };
    const Case cases[] = {
        {"member", R"({"x":[1,{"y":null}],"request":{"input":true}})", true},
        {"repeated member", R"({"request":1,"request":"two"})", true},
        {"escaped name", R"({"requ\u0065st":0})", true},
        {"nested member only", R"({"a":{"request":1}})", false},
        {"other names", R"({"requests":1,"Request":2})", false},
        {"empty object", "{}", false},
        {"array", R"(["request"])", false},
        {"string", R"("request")", false},
        {"number", "-1.5e3", false},
    };
    for (const auto& c : cases) {
        auto member = json_text_has_member(c.text, "request");
        ASSERT_TRUE(member.ok()) << c.name << ": " << member.error();
        EXPECT_EQ(*member, c.has) << c.name;
    }
    // The object is one level and the arrays add 127, making 128, one beyond the limit. Skipping
    // values must keep the same depth count as building them.
    auto too_deep = json_text_has_member("{\"a\":" + nested_arrays(127) + "}", "request");
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), parse_json_value("{\"a\":" + nested_arrays(127) + "}").error());
}

// The limit is 127 open levels, and the 128th opening bracket is refused, hence column 128.
TEST(JsonText, NestingIsLimitedOnBothPaths) {
    EXPECT_TRUE(parse_json_value(nested_arrays(127)).ok());
    auto too_deep = parse_json_value(nested_arrays(128));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
    // Far deeper than any stack could recurse: still a plain error.
    EXPECT_FALSE(parse_json_value(nested_arrays(1'000'000)).ok());

    // A value built without the parser is checked before it is read.
    Json deep = Json::array();
    // Each round wraps the previous value in a new array, so 200 rounds around the first empty one
    // give 201 levels. No text is involved, so the message has no position.
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    auto read = read_from_value<Note>(deep);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "recursion limit exceeded");

    // An undeclared key's nested value counts towards the limit on the text path too.
    const std::string note = R"({"pitch":60,"start":0,"duration":1,"x":)" + nested_arrays(127) + "}";
    // The text before the arrays is 39 bytes long and its object is already level 1, so the 127th
    // bracket opens level 128 at column 39 + 127 = 166. With 126 arrays the note reads, and the
    // undeclared "x" is dropped when it is written back.
    EXPECT_EQ(via_text<Note>(note), "error: recursion limit exceeded at line 1 column 166");
    const std::string shallow = R"({"pitch":60,"start":0,"duration":1,"x":)" + nested_arrays(126) + "}";
    EXPECT_EQ(via_text<Note>(shallow), R"({"pitch":60.0,"start":0.0,"duration":1.0})");
}

// Scalars are quoted in the message while arrays and objects are only named. Floats use the
// writer's form, so 4e0 shows as 4.0. The 40 byte limit applies to the decoded text: 38 letters
// with a newline and a tab make exactly 40 and stay whole, though their escapes are longer. A cut
// never splits a character: after 39 letters the two-byte é would end at byte 41, so it is left
// out entirely.
TEST(RecordRules, FoundPartNamesWhatTheJsonHeld) {
    struct Case {
        const char* field;  // "id" wants a string, "velocity" a float
        std::string value;
        std::string found;
    };
    const std::string forty(40, 'a');
    const Case cases[] = {
        {"velocity", "true", "boolean `true`"},
        {"velocity", "false", "boolean `false`"},
        {"id", "7", "integer `7`"},
        {"id", "-7", "integer `-7`"},
        {"id", "2.5", "floating point `2.5`"},
        {"id", "4e0", "floating point `4.0`"},
        {"velocity", R"("a\"b")", R"(string "a\"b")"},
        {"velocity", "[1]", "sequence"},
        {"velocity", "{}", "map"},
        // A long text is quoted up to its 40th byte, so that the refusal does not grow with it.
        {"velocity", "\"" + forty + "\"", "string \"" + forty + "\""},
        {"velocity", "\"" + forty + "b\"", "string \"" + forty + "...\""},
        {"velocity", "\"" + std::string(1000000, 'x') + "\"", "string \"" + std::string(40, 'x') + "...\""},
        {"velocity", "\"" + std::string(39, 'a') + "\u00e9\"", "string \"" + std::string(39, 'a') + "...\""},
        {"velocity", "\"" + std::string(38, 'a') + "\\n\\t\"", "string \"" + std::string(38, 'a') + "\\n\\t\""},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(R"({"pitch":60,"start":0,"duration":1,")") + c.field + "\":" + c.value + "}";
        const std::string expected = std::string(c.field) == "id" ? "a string" : "f64";
        const std::string error = std::string("error: invalid type: ") + c.found + ", expected " + expected;
        // Shortens the value in the failure output only, since one row is a million characters
        // long.
        const std::string shown = c.value.substr(0, 60);
        EXPECT_EQ(via_value<Note>(text), error) << shown;
        // The text path must give the same message followed by a position. The extra 4 is the
        // length of " at "; the column differs by row and is not compared.
        EXPECT_EQ(via_text<Note>(text).substr(0, error.size() + 4), error + " at ") << shown;
    }
}

// A parsed value has already folded the duplicates, so the reader sees only the last pitch, 62.
// The text reader meets both keys itself and refuses the second one, at the colon behind it and so
// before its value.
TEST(RecordRules, DuplicateKeysDifferByPath) {
    const std::string text = R"({"pitch":60,"start":0,"duration":1,"pitch":62})";
    EXPECT_EQ(via_value<Note>(text), R"({"pitch":62.0,"start":0.0,"duration":1.0})");
    EXPECT_EQ(via_text<Note>(text), "error: duplicate field `pitch` at line 1 column 43");
    // Undeclared keys may repeat on both paths.
    const std::string extra = R"({"pitch":60,"start":0,"duration":1,"channel":1,"channel":2})";
    EXPECT_EQ(via_text<Note>(extra), R"({"pitch":60.0,"start":0.0,"duration":1.0})");
}

TEST(RecordRules, FirstBadValueWinsOverMissingKeys) {
    // On a JSON value keys are visited in byte order, so "duration" is met before "pitch".
    const std::string text = R"({"pitch":"x","duration":"y"})";
    EXPECT_EQ(via_value<Note>(text), R"(error: invalid type: string "y", expected f64)");
    // In text the keys come in written order, so "pitch" fails first, at the end of its value in
    // column 12. The missing "start" is not reported on either path, because a bad value stops the
    // reading before missing keys are looked for.
    EXPECT_EQ(via_text<Note>(text), R"(error: invalid type: string "x", expected f64 at line 1 column 12)");
}

// Both kinds of failure carry the same prefix with argument and command name. A record error
// follows it unchanged and without a position, as the arguments are already a parsed value; an
// absent argument has its own wording instead of "missing field".
TEST(CommandArgs, ReaderErrorsAndMissingKeysUseTheShellWording) {
    const Json args = Json::parse(R"({"request":{"pitch":60,"start":0}})");
    auto bad = read_command_arg<Note>(args, "request", "plan_generate_full");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "invalid args `request` for command `plan_generate_full`: missing field `duration`");
    auto missing = read_command_arg<Note>(Json::object(), "request", "plan_generate_full");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `request` for command `plan_generate_full`: command plan_generate_full missing required "
              "key request");
}

}  // namespace
}  // namespace cantor::engine
