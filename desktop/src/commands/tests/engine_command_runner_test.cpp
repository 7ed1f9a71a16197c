/*
 * Checks how run_engine_command carries a request through reading, running on a worker, writing
 * the answer and logging. A made-up engine chooses its outcome by the preset's name, so one table
 * of calls covers bad arguments, a returned error, a failed invariant, exhausted memory and
 * success. Each case compares both the answer and the captured log lines, because the two treat
 * line breaks and NaN differently. The last tests check the two text helpers for log lines on
 * their own.
 */
#include "commands/engine_command_runner.hpp"

#include <gtest/gtest.h>

#include <new>

#include "commands/testing/fake_shell.hpp"

namespace lumivox::desktop {
namespace {

using testing::call_command;
using testing::FakeShell;

struct FakeRequest {
    std::string preset;
    int notes = 0;
};
struct FakeResponse {
    std::string route;
    double draws = 0;
};

cantor::engine::Result<FakeRequest> read_fake(const Json& v) {
    if (!v.is_object()) return cantor::engine::error_text("invalid type: " + json_found_text(v) + ", expected struct FakeRequest");
    if (!v.contains("preset")) return cantor::engine::error_text("missing field `preset`");
    // An absent notes counts as 0, which is why the facts logged for the "nan" preset end in 0.
    return FakeRequest{v["preset"].get<std::string>(), v.value("notes", 0)};
}

// Sends log lines into a list for as long as it lives. The sink holds a pointer to this object, so
// the destructor must take the sink out before the list is gone.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        set_log_sink([this](LogLevel level, std::string_view, std::string_view line) {
            // Every level other than Error is marked "I ".
            lines.push_back(std::string(level == LogLevel::Error ? "E " : "I ") + std::string(line));
        }, LogLevel::Info);
    }
    ~LogCapture() { set_log_sink({}, LogLevel::Error); }
};

// The pointer is copied into the command, so the thread id it points to must outlive every call
// made through the table.
CommandTable fake_engine_table(std::thread::id* worker_thread) {
    CommandTable t;
    t.add_deferred("plan_generate_full", Runs::Task, [worker_thread](CommandCall& call) {
        run_engine_command<FakeRequest, FakeResponse>(
            call, {"plan_generate", read_fake,
                   [worker_thread](const FakeRequest& r) -> cantor::engine::Result<FakeResponse> {
                       *worker_thread = std::this_thread::get_id();
                       // An error the engine returns reaches the caller unchanged, line break
                       // included, and is logged as FAILED. The two failures below leave by
                       // exception instead: they are answered with "plan_generate task failed: "
                       // in front and leave no log line.
                       if (r.preset == "unseeded") return cantor::engine::error_text("pass a seed\nplease");
                       if (r.preset == "broken") cantor::engine::invariant_failed("non-finite pitch");
                       if (r.preset == "huge") throw std::bad_alloc();
                       return FakeResponse{"shell-fill", r.preset == "nan" ? std::nan("") : 12.0};
                   },
                   [](const FakeResponse& r) {
                       // The same draws value is written in two ways: 12.0 is "12.0" in this JSON
                       // and "12" in the log line, and NaN, which JSON cannot hold, is null here
                       // and "NaN" there.
                       return "{\"route\":" + Json(r.route).dump() + ",\"draws\":" + cantor::engine::format_f64(r.draws) + "}";
                   },
                   [](const FakeRequest& r) { return r.preset + "\n" + std::to_string(r.notes); },
                   [](const std::string& f, const FakeResponse& r) {
                       return "[Generate] route=" + r.route + " facts=" + f + " draws=" + draws_log_text(r.draws);
                   },
                   [](const std::string& f, const std::string& e) { return "[Generate] FAILED (" + f + "): " + e; }});
    });
    return t;
}

TEST(EngineCommands, OutcomesAnswersAndLogLines) {
    std::thread::id worker;
    auto table = fake_engine_table(&worker);
    auto app = std::make_shared<AppHandle>(std::make_shared<FakeShell>());
    LogCapture log;
    struct Case {
        const char* args;
        bool ok;
        const char* text;
        const char* line;  // "" for none
    } cases[] = {
        {R"({})", false,
         "invalid args `request` for command `plan_generate_full`: command plan_generate_full missing required key "
         "request",
         ""},
        {R"({"request":[1]})", false,
         "invalid args `request` for command `plan_generate_full`: invalid type: sequence, expected struct FakeRequest", ""},
        {R"({"request":{"preset":"unseeded","notes":4}})", false, "pass a seed\nplease",
         "E [Generate] FAILED (unseeded\\n4): pass a seed\\nplease"},
        {R"({"request":{"preset":"broken"}})", false,
         "plan_generate task failed: the engine stopped the request: non-finite pitch", ""},
        {R"({"request":{"preset":"huge"}})", false,
         "plan_generate task failed: the request needs more memory than the engine could get; try a shorter melody "
         "or fewer voices",
         ""},
        {R"({"request":{"preset":"basic-triads","notes":8}})", true, R"({"route":"shell-fill","draws":12.0})",
         "I [Generate] route=shell-fill facts=basic-triads\\n8 draws=12"},
        {R"({"request":{"preset":"nan"}})", true, R"({"route":"shell-fill","draws":null})",
         "I [Generate] route=shell-fill facts=nan\\n0 draws=NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // One capture serves all cases, so lines of the case before must go first.
        log.lines.clear();
        auto r = call_command(table, app, "plan_generate_full", Json::parse(c.args));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.text);
        if (*c.line) {
            // Expects exactly one line, and expects it already there when the answer arrives: the
            // runner has to log before it answers, or this read could come too early.
            EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(EngineCommands, DrawsInLogLines) {
    // Whole numbers lose their fraction in log lines, while 2.5 keeps it.
    EXPECT_EQ(draws_log_text(12.0), "12");
    EXPECT_EQ(draws_log_text(0.0), "0");
    EXPECT_EQ(draws_log_text(2.5), "2.5");
    EXPECT_EQ(draws_log_text(std::nan("")), "NaN");
}

TEST(EngineCommands, LogLinesStayOneLine) {
    // Line breaks, tabs and other control bytes become visible escapes, so text from a request or
    // an error cannot split a log entry: the byte 1 turns into the four characters \x01.
    EXPECT_EQ(one_line("a\nb\r\tc\x01"), "a\\nb\\r\\tc\\x01");
}

}  // namespace
}  // namespace lumivox::desktop
