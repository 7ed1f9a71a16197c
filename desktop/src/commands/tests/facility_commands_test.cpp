#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "commands/testing/fake_shell.hpp"

namespace lumivox::desktop {
namespace {

using testing::call_command;
using testing::FakeShell;

struct Home {
    std::string path, outside;
    std::string old_home;
    Home() {
        char a[] = "/tmp/lumivox-home-XXXXXX";
        char b[] = "/tmp/lumivox-outside-XXXXXX";
        path = mkdtemp(a);
        outside = mkdtemp(b);
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", path.c_str(), 1);
    }
    ~Home() {
        setenv("HOME", old_home.c_str(), 1);
        std::system(("rm -rf '" + path + "' '" + outside + "'").c_str());
    }
};

struct App {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(shell);
    CommandTable table = build_command_table(*app);
    testing::CallResult call(const std::string& name, Json args) { return call_command(table, app, name, std::move(args)); }
};

TEST(ScopedFiles, OnlyBelowTheHomeFolder) {
    Home home;
    App a;
    std::ofstream(home.outside + "/secret.txt") << "secret";
    symlink(home.outside.c_str(), (home.path + "/escape").c_str());
    symlink((home.outside + "/secret.txt").c_str(), (home.path + "/link.txt").c_str());
    const std::string h = home.path;
    EXPECT_EQ(a.call("fs_mkdir", {{"path", h + "/Lumivox/Projects"}, {"recursive", true}}).text, "null");
    EXPECT_EQ(a.call("fs_write_file", {{"path", h + "/Lumivox/Projects/a.lvx"}, {"data", {123, 125}}}).text, "null");
    EXPECT_EQ(a.call("fs_read_file", {{"path", h + "/Lumivox/Projects/a.lvx"}}).text, "[123,125]");
    EXPECT_EQ(a.call("fs_exists", {{"path", h + "/Lumivox/Projects/a.lvx"}}).text, "true");
    EXPECT_EQ(a.call("fs_rename", {{"from", h + "/Lumivox/Projects/a.lvx"}, {"to", h + "/Lumivox/b.lvx"}}).text, "null");
    EXPECT_EQ(a.call("fs_exists", {{"path", h + "/Lumivox/Projects/a.lvx"}}).text, "false");
    EXPECT_EQ(a.call("fs_remove", {{"path", h + "/Lumivox/b.lvx"}}).text, "null");

    struct Case {
        const char* name;
        std::string command;
        Json args;
    } refused[] = {
        {"write outside", "fs_write_file", {{"path", home.outside + "/x.lvx"}, {"data", {1}}}},
        {"read outside", "fs_read_file", {{"path", home.outside + "/secret.txt"}}},
        {"read through a folder link", "fs_read_file", {{"path", h + "/escape/secret.txt"}}},
        {"read through a file link", "fs_read_file", {{"path", h + "/link.txt"}}},
        {"write through a file link", "fs_write_file", {{"path", h + "/link.txt"}, {"data", {1}}}},
        {"dot-dot", "fs_read_file", {{"path", h + "/../" + home.outside.substr(5) + "/secret.txt"}}},
        {"relative", "fs_exists", {{"path", "secret.txt"}}},
        {"remove the home folder", "fs_remove", {{"path", h}}},
        {"rename out", "fs_rename", {{"from", h + "/Lumivox"}, {"to", home.outside + "/L"}}},
    };
    for (const auto& c : refused) {
        auto r = a.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.name << ": " << r.text;
    }
    std::ifstream in(home.outside + "/secret.txt");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "secret");
}

TEST(ShellFacilities, DialogsWindowProcessAndOpener) {
    Home home;
    App a;
    a.shell->dialog_answer = false;
    EXPECT_EQ(a.call("dialog_confirm", {{"message", "Discard?"}, {"title", "Lumivox"}, {"kind", "warning"}}).text, "false");
    EXPECT_EQ(a.shell->dialogs.back(), "Lumivox|Discard?|warning");
    EXPECT_FALSE(a.call("dialog_ask", {{"message", "x"}, {"kind", "loud"}}).ok);
    EXPECT_EQ(a.call("dialog_open", {{"multiple", false}}).text, "null");
    a.shell->save_answer = "/home/u/song.lvx";
    EXPECT_EQ(a.call("dialog_save", {{"filters", {{{"name", "Project"}, {"extensions", {"lvx"}}}}}}).text,
              "\"/home/u/song.lvx\"");
    EXPECT_FALSE(a.call("dialog_save", {{"filters", "lvx"}}).ok);

    EXPECT_EQ(a.call("window_hold_close", {{"hold", true}}).text, "null");
    EXPECT_TRUE(a.shell->close_held);
    a.call("window_close", {{"force", true}});
    EXPECT_EQ(a.shell->closes, std::vector<bool>{true});
    EXPECT_EQ(a.call("window_set_theme", {{"theme", nullptr}}).text, "null");
    EXPECT_EQ(a.shell->theme, "system");
    EXPECT_FALSE(a.call("window_set_theme", {{"theme", "blue"}}).ok);
    a.call("window_set_zoom", {{"factor", 1.25}});
    EXPECT_EQ(a.shell->zoom, 1.25);
    EXPECT_FALSE(a.call("window_set_zoom", {{"factor", 0}}).ok);
    a.call("process_exit", {{"code", 3}});
    EXPECT_EQ(a.shell->exit_code, 3);

    EXPECT_EQ(a.call("opener_open_url", {{"url", "https://lumivox.app/help"}}).text, "null");
    for (const char* url : {"https://lumivox.app.evil.com/", "http://lumivox.app/x", "file:///etc/passwd",
                            "https://lumivox.app/a\nb"})
        EXPECT_FALSE(a.call("opener_open_url", {{"url", url}}).ok) << url;
    std::ofstream(home.path + "/song.mid") << "x";
    EXPECT_EQ(a.call("opener_open_path", {{"path", home.path + "/song.mid"}}).text, "null");
    EXPECT_FALSE(a.call("opener_open_path", {{"path", "/etc/passwd"}}).ok);
    EXPECT_EQ(a.shell->opened.size(), 2u);
    EXPECT_EQ(a.call("path_app_config_dir", Json::object()).ok, true);
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(a.call("path_documents_dir", Json::object()).text, "\"" + home.path + "/Documents\"");
}

}  // namespace
}  // namespace lumivox::desktop
