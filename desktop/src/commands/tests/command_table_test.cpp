/*
 * Checks how CommandTable registers commands, finds them by name, runs them and turns their
 * outcome into one answer. Each test fills a table and sends calls through call_command, which
 * blocks until the answer arrives, so whatever a body wrote can be read right after the call.
 * Bodies either return a Reply or, when deferred, keep the responder and answer later. The last
 * test covers the domains, whose state and command hooks run in the order of their numbers.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commands/testing/fake_shell.hpp"

namespace lumivox::desktop {
namespace {

using testing::call_command;
using testing::FakeShell;

std::shared_ptr<AppHandle> make_app() { return std::make_shared<AppHandle>(std::make_shared<FakeShell>()); }

TEST(CommandTable, FirstFailingArgumentWinsAndExtraKeysAreIgnored) {
    CommandTable table;
    int ran = 0;
    table.add("preview", Runs::Inline, [&](CommandCall& call) {
        // Each argument is read in its own statement, so the first misfit throws and ends the
        // body. In the second case all three are wrong (3.0, 2.5 and -1), yet only channel is
        // reported.
        auto channel = call.args().int32("channel");
        auto key = call.args().int32("key");
        auto ms = call.args().uint32("durationMs");
        ++ran;
        return reply_json(Json{channel, key, ms});
    });
    auto app = make_app();
    struct Case {
        const char* args;
        bool ok;
        const char* text;
    } cases[] = {
        {R"({"channel":1,"key":60,"durationMs":5,"junk":{"a":[null]}})", true, "[1,60,5]"},
        {R"({"channel":3.0,"key":2.5,"durationMs":-1})", false,
         "invalid args `channel` for command `preview`: invalid type: floating point `3.0`, expected i32"},
        {R"({"channel":1,"key":60,"durationMs":2.5})", false,
         "invalid args `durationMs` for command `preview`: invalid type: floating point `2.5`, expected u32"},
        {R"({"key":60})", false,
         "invalid args `channel` for command `preview`: command preview missing required key channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = call_command(table, app, "preview", Json::parse(c.args));
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.text);
    }
    // Of the four calls only the first gets past all its arguments; the others must not reach the
    // increment.
    EXPECT_EQ(ran, 1);
}

TEST(CommandTable, NamesMatchExactly) {
    CommandTable table;
    table.add("audio_init", Runs::Task, [](CommandCall&) { return reply_null(); });
    auto app = make_app();
    // A difference in case, a space at either end and a name one letter short must each miss, so
    // lookup neither trims, folds case nor matches prefixes.
    for (const char* name : {"AUDIO_INIT", "audio_init ", "audio_ini", " audio_init"}) {
        EXPECT_FALSE(call_command(table, app, name, Json::object()).handled) << name;
    }
    auto r = call_command(table, app, "audio_init", Json::object());
    EXPECT_TRUE(r.handled);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "null");
    // A name already taken is refused, even with another way of running.
    EXPECT_FALSE(table.add("audio_init", Runs::Inline, [](CommandCall&) { return reply_null(); }));
}

TEST(CommandTable, InlineRunsOnTheCallersThreadAndTasksDoNot) {
    CommandTable table;
    // Written by the bodies and read here without a lock: each write comes before the answer, and
    // waiting for that answer orders it before the read.
    std::thread::id inline_thread, task_thread;
    table.add("inline", Runs::Inline, [&](CommandCall&) {
        inline_thread = std::this_thread::get_id();
        return reply_null();
    });
    table.add("task", Runs::Task, [&](CommandCall&) {
        task_thread = std::this_thread::get_id();
        return reply_null();
    });
    auto app = make_app();
    call_command(table, app, "inline", Json::object());
    call_command(table, app, "task", Json::object());
    EXPECT_EQ(inline_thread, std::this_thread::get_id());
    EXPECT_NE(task_thread, std::this_thread::get_id());
}

TEST(CommandTable, FailuresInsideBodiesBecomeTheCallsError) {
    CommandTable table;
    // The failed invariant never yields a Reply; the table answers for it, with "command failed: "
    // in front. The text of a reply_error, as in the next command, goes out unchanged.
    table.add("broken", Runs::Task, [](CommandCall&) -> Reply { cantor::engine::invariant_failed("pitch is NaN"); });
    table.add("refuses", Runs::Inline, [](CommandCall&) { return reply_error("no engine"); });
    table.add_deferred("later", Runs::Task, [](CommandCall& call) {
        // This copy keeps the call open after the body has returned. Without it the responder
        // would go with the call, and the answer would be the one for a command that ended without
        // answering.
        auto responder = call.responder();
        call.app().blocking().post([responder] { responder->answer(reply_json(Json{{"a", 1}})); });
    });
    auto app = make_app();
    auto r = call_command(table, app, "broken", Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "command failed: pitch is NaN");
    r = call_command(table, app, "refuses", Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "no engine");
    r = call_command(table, app, "later", Json::object());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, R"({"a":1})");
}

TEST(CommandTable, ResponderAnswersOnce) {
    int answers = 0;
    {
        // The inner block destroys the responder before the count is checked, so the test also
        // shows that the destructor stays silent once an answer was given.
        Responder r([&](bool, const std::string&) { ++answers; });
        EXPECT_TRUE(r.answer(reply_null()));
        EXPECT_FALSE(r.answer(reply_error("again")));
    }
    std::string dropped;
    { Responder r([&](bool ok, const std::string& text) { dropped = ok ? "ok" : text; }); }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(dropped, "the command ended without an answer");
}

TEST(CommandTable, DomainsRegisterStateInOrderBeforeCommands) {
    // Domains stay registered for the whole process, so what they touch must too.
    static std::vector<std::string> seen;
    // Registered with the higher number first, so that plain registration order would give a
    // different result from the one expected.
    add_command_domain({"test-late", 103, [](AppHandle&) { seen.push_back("state 103"); },
                        [](CommandTable&) { seen.push_back("commands 103"); }, {}, {}});
    add_command_domain({"test-early", 101, [](AppHandle&) { seen.push_back("state 101"); },
                        [](CommandTable&) { seen.push_back("commands 101"); }, {}, {}});
    auto app = make_app();
    build_command_table(*app);
    // Every state hook comes before the first command hook: 101 and 103 for state, then 101 and
    // 103 for commands, not each domain in full.
    EXPECT_EQ(seen, (std::vector<std::string>{"state 101", "state 103", "commands 101", "commands 103"}));
}

}  // namespace
}  // namespace lumivox::desktop
