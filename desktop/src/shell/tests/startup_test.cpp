#include <gtest/gtest.h>

#include "commands/testing/fake_shell.hpp"
#include "shell/desktop_app.hpp"

namespace lumivox::desktop {
namespace {

using testing::FakeShell;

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
    for (const char* id : {"lvx:", "lvx:open-recent:3", "LVX:undo", "lv", "app:quit", " lvx:undo"})
        forward_menu_event(*a.app, id);
    auto events = a.shell->take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "lvx:desktop-menu-command");
    EXPECT_EQ(events[0].payload, "\"lvx:\"");
    EXPECT_EQ(events[1].payload, "\"lvx:open-recent:3\"");
}

}  // namespace
}  // namespace lumivox::desktop
