/*
 * Calls the library through its plain C functions, as a host program would, and compares the
 * returned texts. Answers for the sample request are held against the engine called directly.
 * Failures that a real request would not bring about on demand are made by passing a substitute
 * entry to generate_with. The error writer and the UTF-8 helpers, on which those texts depend, are
 * also tested on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "cantor_ffi.h"
#include "cantor_ffi/boundary.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"
#include "test_support.hpp"

namespace cantor::ffi {
namespace {

using testing::sample_request;
using testing::take;

TEST(EngineInterface, RefusedRequestsGiveTheirErrorObjects) {
    std::string unseeded = sample_request();
    // Renames the key and leaves the JSON well-formed, so the request gets through reading and is
    // refused by the check after it. The 6 covers the word and its two quotes.
    unseeded.replace(unseeded.find("\"seed\""), 6, "\"unusedSeed\"");
    struct Case {
        const char* name;
        const char* request;
        std::string expected;
    };
    // The rows fail at successive stages: the null test, the UTF-8 test, then the engine's check.
    // In the second row C3 opens a two-byte sequence, but 28 is no continuation byte.
    const std::vector<Case> cases = {
        {"null pointer", nullptr, R"({"error":"null request"})"},
        {"invalid UTF-8", "{\"input\":\"\xC3\x28\"}", R"({"error":"request is not valid UTF-8"})"},
        {"surrogate encoded as UTF-8", "\xED\xA0\x80", R"({"error":"request is not valid UTF-8"})"},
        {"engine refuses an unseeded request", unseeded.c_str(),
         "{\"error\":\"the request has no seed; add \\\"seed\\\" with any whole number: the same seed gives the same "
         "arrangement again\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(take(cantor_ffi_generate(c.request)), c.expected) << c.name;
}

TEST(EngineInterface, UnreadableRequestsNameTheFaultAndItsPosition) {
    const std::string valid = sample_request();
    // Covers empty and blank text, a wrong top-level type, a wrong field type, and a complete
    // object with something after it, which must not be accepted for its valid start.
    const std::vector<std::string> requests = {"", "   ", "[]", valid + " x", valid + "{}", "{\"input\": 3}"};
    for (const std::string& request : requests) {
        const std::string answer = take(cantor_ffi_generate(request.c_str()));
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(answer.rfind("{\"error\":\"bad request JSON: ", 0), 0u) << request.substr(0, 20) << ": " << answer;
        EXPECT_NE(answer.find("line"), std::string::npos) << answer;
        EXPECT_NE(answer.find("column"), std::string::npos) << answer;
        EXPECT_EQ(answer.back(), '}');
    }
}

TEST(EngineInterface, SuccessIsTheGenerateFullAnswerInCompactForm) {
    const std::string request = sample_request();
    const std::string answer = take(cantor_ffi_generate(request.c_str()));
    ASSERT_EQ(answer.rfind("{\"output\":{\"voices\":[", 0), 0u) << answer.substr(0, 200);
    const std::size_t route = answer.find(",\"route\":\"");
    const std::size_t draws = answer.find(",\"draws\":");
    ASSERT_NE(route, std::string::npos);
    ASSERT_NE(draws, std::string::npos);
    EXPECT_LT(route, draws);

    // The same bytes as the engine entry the desktop command runs.
    auto read = engine::read_from_text<engine::PlanPipelineRequest>(request);
    // An assertion that stops the test, since the next step takes the value.
    ASSERT_TRUE(read.ok()) << read.error();
    auto expected = engine::generate_full(read.value());
    ASSERT_TRUE(expected.ok()) << expected.error();
    // The direct route leaves out checked_generation_request, so equal bytes also show that the
    // check does not alter this request's answer. It takes two separate runs giving the same
    // result, which the seed provides for.
    EXPECT_EQ(answer, engine::generate_response_to_json(expected.value()));
    // Surrounding white space is allowed.
    EXPECT_EQ(take(cantor_ffi_generate(("\n\t " + request + " \r\n").c_str())), answer);
}

TEST(EngineInterface, NonFiniteNumbersOfTheAnswerAreWrittenAsNull) {
    engine::GenerateFullResponse response;
    response.output.qualityScore = std::nan("");
    response.route = "shell-fill";
    response.draws = std::numeric_limits<double>::infinity();
    // JSON has no form for NaN or infinity. Both become null, and the keys stay in place.
    EXPECT_EQ(engine::generate_response_to_json(response),
              R"({"output":{"voices":[],"qualityScore":null},"route":"shell-fill","draws":null})");
}

TEST(EngineInterface, AbnormalEndsAreCaughtAndTheNextCallWorks) {
    const std::string panic = R"x({"error":"engine panic (caught at FFI boundary)"})x";
    // Three kinds of throw: the engine's own invariant error, a standard exception, and an int,
    // which only a catch-all handler takes.
    const std::vector<GenerateEntry> breaking = {
        [](std::string_view) -> std::string { engine::invariant_failed("pitch is NaN"); },
        [](std::string_view) -> std::string { throw std::out_of_range("vector index"); },
        [](std::string_view) -> std::string { throw 42; },
    };
    // The entries ignore the "{}"; it is there to pass the null and UTF-8 tests, without which
    // they would not run.
    for (const GenerateEntry& entry : breaking) EXPECT_EQ(take(generate_with("{}", entry)), panic);
    const std::string request = sample_request();
    EXPECT_EQ(take(cantor_ffi_generate(request.c_str())).rfind("{\"output\":", 0), 0u);
}

TEST(EngineInterface, AResponseHoldingANulIsReplaced) {
    // The explicit length of 15 keeps the NUL inside the string; built from the literal alone it
    // would end after 11 characters.
    const GenerateEntry nul = [](std::string_view) { return std::string("{\"error\":\"a\0b\"}", 15); };
    EXPECT_EQ(take(generate_with("{}", nul)), R"({"error":"interior NUL in response"})");
}

TEST(EngineInterface, ErrorTextsAreEscapedByTheJsonWriter) {
    EXPECT_EQ(error_json("say \"no\"\\\n\x01 \xC3\xA9"), "{\"error\":\"say \\\"no\\\"\\\\\\n\\u0001 \xC3\xA9\"}");
}

TEST(EngineInterface, VersionIsANewStringEveryCallAndNullFreesNothing) {
    char* first = cantor_ffi_version();
    char* second = cantor_ffi_version();
    // Both strings are still held here, so equal pointers would mean shared storage and the two
    // releases below would free it twice.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "0.1.0");
    EXPECT_STREQ(second, "0.1.0");
    cantor_ffi_free_string(first);
    cantor_ffi_free_string(second);
    cantor_ffi_free_string(nullptr);
}

TEST(EngineInterface, Utf8CheckFollowsTheStandard) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Several rows sit right at a limit: F4 8F BF BF is U+10FFFF, the last code point, and F4 90
    // 80 80 is the one after it. C0 AF and E0 80 AF are overlong forms, and ED A0 80 is a
    // surrogate.
    const std::vector<Case> cases = {
        {"", true},           {"ascii", true},       {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB5", true}, {"\xF4\x8F\xBF\xBF", true}, {"\xC0\xAF", false},  {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xC3", false},
        {"\xE2\x82", false},  {"\x80", false},       {"\xC3\x28", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
        if (c.valid) {
            EXPECT_EQ(repair_utf8(c.bytes), c.bytes);
        }
    }
}

TEST(EngineInterface, RepairReplacesEachIllFormedPart) {
    // Only C3 is replaced; the bracket that broke the sequence is read again as a character of its
    // own.
    EXPECT_EQ(repair_utf8("a\xC3(b"), "a\xEF\xBF\xBD(b");
    // Both bytes are a valid start of one sequence, so they share one mark, as do the three of F0
    // 9F 8E below.
    EXPECT_EQ(repair_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    // After ED the second byte may be at most 9F, so A0 ends the sequence after one byte. A0 and
    // 80 cannot start one either, which makes three marks.
    EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(repair_utf8("\xF0\x9F\x8E"), "\xEF\xBF\xBD");
    EXPECT_EQ(repair_utf8("x\xFF"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace cantor::ffi
