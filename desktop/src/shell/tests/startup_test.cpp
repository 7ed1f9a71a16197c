/*
 * Checks the window-free start-up logic: what a second launch hands to the running program, which
 * menu ids reach the page, and when a page that ended may be loaded again. The first two run
 * against a FakeShell that records events and window calls, while the restart rule is driven with
 * made-up times, so no test waits. The first and last are tables of cases, with SCOPED_TRACE
 * naming the case that failed.
 */
#include <gtest/gtest.h>

#include "commands/testing/fake_shell.hpp"
#include "shell/desktop_app.hpp"
#include "shell/page_restarts.hpp"

namespace lumivox::desktop {
namespace {

using testing::FakeShell;

// The shell is declared before the app because members are built in that order and the app is
// constructed from it. OpenedFiles is registered by hand, since no command table is built here to
// do it and the tests read it back.
struct App {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(shell);
    App() { app->state().put(std::make_shared<OpenedFiles>()); }
};

TEST(SecondInstance, HandsOverProjectPathsAndRaisesTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool window;
        std::vector<std::string> paths;
        std::size_t events;
        int presents;
    } cases[] = {
        {"no project paths: no event, window still raised", {"lumivox", "--verbose", "a.txt"}, true, {}, 0, 1},
        {"two paths appended in order, one event", {"lumivox", "a.lvx", "/b/c.CWZ"}, true, {"/home/u/a.lvx", "/b/c.CWZ"}, 1, 1},
        {"no window: paths still handed over", {"lumivox", "x.lvx"}, false, {"/home/u/x.lvx"}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App a;
        a.shell->main_window = c.window;
        on_second_instance(*a.app, c.args, "/home/u");
        EXPECT_EQ(a.shell->take_events().size(), c.events);
        EXPECT_EQ(a.shell->present_calls, c.presents);
        EXPECT_EQ(a.app->get<OpenedFiles>().paths, c.paths);
    }
}

TEST(MenuEvents, OnlyLvxIdsAreForwarded) {
    App a;
    // The prefix match is exact and case-sensitive. The bare lvx: passes with nothing after it,
    // while the id with a leading space does not; lv is shorter than the prefix.
    for (const char* id : {"lvx:", "lvx:open-recent:3", "LVX:undo", "lv", "app:quit", " lvx:undo"})
        forward_menu_event(*a.app, id);
    auto events = a.shell->take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "lvx:desktop-menu-command");
    // The payload is JSON text, so the forwarded id arrives with its quotes.
    EXPECT_EQ(events[0].payload, "\"lvx:\"");
    EXPECT_EQ(events[1].payload, "\"lvx:open-recent:3\"");
}

TEST(PageRestarts, LoadsThePageAgainUntilItEndsSoonAfterEachLoadThreeTimesInARow) {
    // Each step: a load at `at` ms, then its end `ran` ms later (or, with ran < 0, the user's Try
    // Again), and whether the page is loaded again.
    struct Step {
        std::int64_t at, ran;
        bool again;
    };
    // An end exactly kQuickMs after the load already counts as slow; one millisecond less is
    // quick. The cases use both sides of that limit.
    const std::int64_t quick = 1'000, slow = PageRestarts::kQuickMs;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"ends after the page ran a while always load it again", {{0, slow, true}, {slow, slow, true}, {3 * slow, slow, true}}},
        {"the third quick end in a row stops", {{0, quick, true}, {2'000, quick, true}, {4'000, quick, false}}},
        {"just under the limit is quick", {{0, slow - 1, true}, {slow, slow - 1, true}, {2 * slow, slow - 1, false}}},
        {"a slow end between quick ones starts the count anew",
         {{0, quick, true}, {2'000, quick, true}, {4'000, slow, true}, {slow + 5'000, quick, true}, {slow + 7'000, quick, true},
          {slow + 9'000, quick, false}}},
        {"a slow end is not the first of the three",
         {{0, slow, true}, {slow + 1'000, quick, true}, {slow + 3'000, quick, true}, {slow + 5'000, quick, false}}},
        {"Try Again starts the count anew",
         {{0, quick, true}, {2'000, quick, true}, {4'000, quick, false}, {6'000, -1, true}, {6'000, quick, true}, {8'000, quick, true},
          {10'000, quick, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageRestarts restarts;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            // A negative ran stands for Try Again: it only resets the count, and the step's own
            // answer is not compared.
            if (s.ran < 0) {
                restarts.reset();
                continue;
            }
            // The load time must be recorded before the end is judged, as may_reload gets only the
            // end time. It also updates the count, so it is called once per step.
            restarts.loaded(s.at);
            EXPECT_EQ(restarts.may_reload(s.at + s.ran), s.again);
        }
    }
}

}  // namespace
}  // namespace lumivox::desktop
