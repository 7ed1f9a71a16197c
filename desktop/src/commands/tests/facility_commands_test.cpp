#include <gtest/gtest.h>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <optional>

#include "commands/scoped_fs.hpp"
#include "commands/text_util.hpp"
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

// Removing or renaming a link acts on the link: what it leads to stays where and as it was. A link
// is judged by where it lies as well as by where it leads.
TEST(ScopedFiles, RemovingOrRenamingALinkActsOnTheLink) {
    Home home;
    App a;
    const std::string h = home.path;
    auto is_link = [](const std::string& p) {
        struct stat st {};
        return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    auto text_of = [](const std::string& p) {
        std::ifstream in(p);
        std::string t;
        std::getline(in, t);
        return t;
    };
    ASSERT_EQ(mkdir((h + "/Songs").c_str(), 0755), 0);
    std::ofstream(h + "/Songs/real.lvx") << "real";
    std::ofstream(h + "/Songs/inner.txt") << "inner";
    struct Case {
        const char* name;
        std::string link, target;  // the link made, and where it leads
        std::string command;
        Json args;
        std::string renamed;  // where the link is afterwards; "" when it went
    } cases[] = {
        {"removing a link to a file", h + "/a.lvx", h + "/Songs/real.lvx", "fs_remove", {{"path", h + "/a.lvx"}}, ""},
        {"removing a link to a folder", h + "/b", h + "/Songs", "fs_remove", {{"path", h + "/b"}}, ""},
        {"removing a relative link", h + "/Songs/c.lvx", "real.lvx", "fs_remove", {{"path", h + "/Songs/c.lvx"}}, ""},
        {"renaming a link to a file", h + "/d.lvx", h + "/Songs/real.lvx", "fs_rename",
         {{"from", h + "/d.lvx"}, {"to", h + "/Songs/e.lvx"}}, h + "/Songs/e.lvx"},
        {"renaming a link to a folder", h + "/f", h + "/Songs", "fs_rename", {{"from", h + "/f"}, {"to", h + "/g"}}, h + "/g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
        EXPECT_EQ(a.call(c.command, c.args).text, "null");
        EXPECT_FALSE(is_link(c.link));
        if (!c.renamed.empty()) {
            EXPECT_TRUE(is_link(c.renamed));
            std::remove(c.renamed.c_str());
        }
        EXPECT_EQ(text_of(h + "/Songs/real.lvx"), "real");
        EXPECT_EQ(text_of(h + "/Songs/inner.txt"), "inner");
    }
    // A link outside that leads in is no way to reach in: refused, and what it leads to stays.
    const std::string in_link = home.outside + "/in.lvx";
    ASSERT_EQ(symlink((h + "/Songs/real.lvx").c_str(), in_link.c_str()), 0);
    EXPECT_EQ(a.call("fs_remove", {{"path", in_link}}).text, "the path is outside the allowed folders: " + in_link);
    EXPECT_EQ(a.call("fs_rename", {{"from", in_link}, {"to", h + "/moved.lvx"}}).text,
              "the path is outside the allowed folders: " + in_link);
    EXPECT_TRUE(is_link(in_link));
    EXPECT_EQ(text_of(h + "/Songs/real.lvx"), "real");
}

// A file the user picked in the open dialog is the user's to open wherever it lies; the page
// still reaches nothing else outside the home folder by naming it.
TEST(ScopedFiles, APickedFileIsReadWhereverItLies) {
    Home home;
    App a;
    const std::string picked = home.outside + "/carol.mid";
    const std::string other = home.outside + "/other.mid";
    std::ofstream(picked) << "MThd";
    std::ofstream(other) << "MThd";
    EXPECT_FALSE(a.call("fs_read_file", {{"path", picked}}).ok) << "named by the page before the pick";
    a.shell->open_answer = std::vector<std::string>{picked};
    EXPECT_EQ(a.call("dialog_open", {{"multiple", false}}).text, Json::array({picked}).dump());
    EXPECT_EQ(a.call("fs_read_file", {{"path", picked}}).text, "[77,84,104,100]");
    // A folder outside picked for exports is warned about, and lets nothing in it be read.
    a.shell->open_answer = std::vector<std::string>{home.outside};
    a.shell->dialog_answer = false;
    EXPECT_EQ(a.call("dialog_open", {{"directory", true}}).text, "null");
    struct Case {
        const char* name;
        std::string command;
        Json args;
    } refused[] = {
        {"another file beside it", "fs_read_file", {{"path", other}}},
        {"the picked folder's file", "fs_read_file", {{"path", home.outside + "/other.mid"}}},
        {"writing over the picked file", "fs_write_file", {{"path", picked}, {"data", {1}}}},
        {"removing it", "fs_remove", {{"path", picked}}},
        {"the same file by another spelling", "fs_read_file", {{"path", home.outside + "//carol.mid"}}},
    };
    for (const auto& c : refused) {
        auto r = a.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.name << ": " << r.text;
    }
    // Replaced by a folder since the pick, it is not read.
    std::remove(picked.c_str());
    mkdir(picked.c_str(), 0755);
    EXPECT_EQ(a.call("fs_read_file", {{"path", picked}}).text,
              "could not read " + picked + ": not a regular file of a readable size");
}

// A project dropped on the window opens as its file, wherever it lies, as a picked one does; the
// page reaches nothing else outside the home folder by naming it, and a drop lets nothing be
// written there.
TEST(ScopedFiles, ADroppedFileIsReadWhereverItLies) {
    Home home;
    App a;
    const std::string song = home.outside + "/Dropped Song.lvx";
    std::ofstream(song) << "{}";
    std::ofstream(home.outside + "/Beside.lvx") << "{}";
    mkdir((home.outside + "/folder.lvx").c_str(), 0755);
    EXPECT_FALSE(a.call("fs_read_file", {{"path", song}}).ok) << "named by the page before the drop";
    a.shell->dropped = {song, home.outside + "/folder.lvx", home.outside + "/missing.lvx"};
    EXPECT_EQ(a.call("fs_read_file", {{"path", song}}).text, "[123,125]");
    struct Case {
        const char* name;
        std::string command;
        Json args;
        std::string text;  // the refusal's text, when the test fixes it
    } refused[] = {
        {"a file beside it", "fs_read_file", {{"path", home.outside + "/Beside.lvx"}}, ""},
        {"a dropped folder", "fs_read_file", {{"path", home.outside + "/folder.lvx"}},
         "could not read " + home.outside + "/folder.lvx: not a regular file of a readable size"},
        {"a dropped file gone since", "fs_read_file", {{"path", home.outside + "/missing.lvx"}},
         "could not read " + home.outside + "/missing.lvx: No such file or directory"},
        {"writing over it", "fs_write_file", {{"path", song}, {"data", {1}}}, ""},
    };
    for (const auto& c : refused) {
        auto r = a.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.name << ": " << r.text;
        if (!c.text.empty()) EXPECT_EQ(r.text, c.text) << c.name;
    }
}

// Whether a folder outside exists, is a file or is reached through a dangling link must not show
// in the answer: every command gives the same text for every such path.
TEST(ScopedFiles, OneTextForEveryPathOutside) {
    Home home;
    App a;
    std::ofstream(home.outside + "/file.txt") << "x";
    symlink((home.outside + "/gone/x").c_str(), (home.outside + "/dangling").c_str());
    symlink((home.outside + "/gone/x").c_str(), (home.path + "/dangling-out").c_str());
    const std::string paths[] = {
        home.outside + "/song.lvx",                  // the folder exists
        home.outside + "/missing/song.lvx",          // it does not
        home.outside + "/missing/deeper/song.lvx",   // nor does the one above it
        home.outside + "/file.txt/song.lvx",         // a file where a folder should be
        home.outside + "/dangling",                  // a link outside that leads nowhere
        home.path + "/dangling-out",                 // a link inside that leads nowhere outside
        home.path + "/../" + home.outside.substr(5) + "/missing/x",  // out through ..
    };
    for (const auto& p : paths) {
        const std::string want = "the path is outside the allowed folders: " + p;
        const std::pair<const char*, Json> calls[] = {
            {"fs_read_file", {{"path", p}}},
            {"fs_write_file", {{"path", p}, {"data", {1}}}},
            {"fs_mkdir", {{"path", p}, {"recursive", false}}},
            {"fs_mkdir", {{"path", p}, {"recursive", true}}},
            {"fs_remove", {{"path", p}}},
            {"fs_exists", {{"path", p}}},
            {"fs_read_dir", {{"path", p}}},
            {"fs_rename", {{"from", p}, {"to", home.path + "/x"}}},
            {"fs_rename", {{"from", home.path + "/x"}, {"to", p}}},
            {"opener_open_path", {{"path", p}}},
        };
        for (const auto& [command, args] : calls) {
            auto r = a.call(command, args);
            EXPECT_FALSE(r.ok) << command << " " << p;
            EXPECT_EQ(r.text, want) << command << " " << args.dump();
        }
    }
    // A recursive mkdir that leads out through .. creates nothing inside on its way.
    const std::string out_through = home.path + "/made/../../" + home.outside.substr(5) + "/x";
    EXPECT_FALSE(a.call("fs_mkdir", {{"path", out_through}, {"recursive", true}}).ok);
    struct stat made {};
    EXPECT_NE(lstat((home.path + "/made").c_str(), &made), 0);
    // Inside the home folder a missing folder is still named as such.
    EXPECT_EQ(a.call("fs_read_file", {{"path", home.path + "/absent/a.lvx"}}).text,
              "the folder of " + home.path + "/absent/a.lvx cannot be found: No such file or directory");
    symlink((home.path + "/gone").c_str(), (home.path + "/dangling-in").c_str());
    EXPECT_EQ(a.call("fs_read_file", {{"path", home.path + "/dangling-in"}}).text,
              "the link " + home.path + "/dangling-in leads nowhere");
}

// The system reads a path only up to a NUL character, so "keep.txt\0zz" would name keep.txt.
TEST(ScopedFiles, APathHoldingANulIsRefusedByName) {
    Home home;
    App a;
    const std::string keep = home.path + "/keep.txt";
    std::ofstream(keep) << "kept";
    const std::string nul = keep + std::string(1, '\0') + "zz";
    struct Case {
        std::string command, key;
        Json args;
    } cases[] = {
        {"fs_rename", "from", {{"from", nul}, {"to", home.path + "/moved.txt"}}},
        {"fs_rename", "to", {{"from", keep}, {"to", home.path + "/moved.txt" + std::string(1, '\0')}}},
        {"fs_remove", "path", {{"path", nul}}},
        {"fs_write_file", "path", {{"path", nul}, {"data", {1}}}},
        {"fs_read_file", "path", {{"path", nul}}},
        {"fs_exists", "path", {{"path", nul}}},
        {"fs_read_dir", "path", {{"path", nul}}},
        {"fs_mkdir", "path", {{"path", nul}}},
        {"opener_open_path", "path", {{"path", nul}}},
        {"read_dropped_import_file", "path", {{"path", home.path + "/a.mid" + std::string(1, '\0') + ".json"}}},
    };
    for (const auto& c : cases) {
        auto r = a.call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.text, "invalid args `" + c.key + "` for command `" + c.command + "`: a path must not hold a NUL character");
    }
    std::ifstream in(keep);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A file written a minute ago.
void write_old(const std::string& path, const std::string& text = "leftover") {
    std::ofstream(path) << text;
    timespec times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Whether another window could take the file's lock now (a save that runs holds it).
bool lock_free(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
}

// Saves killed between writing their copy and renaming it leave the copy beside the file; the
// next open or save of that file removes such leftovers, and only those of saves no longer running.
TEST(ScopedFiles, AnOpenOrSaveRemovesWhatInterruptedSavesLeft) {
    Home home;
    App a;
    const std::string h = home.path, target = h + "/Carol.lvx";
    std::ofstream(target) << "{}";
    write_old(home.outside + "/elsewhere");
    struct Case {
        const char* name;
        std::string file;
        bool removed;
    } cases[] = {
        {"a whole copy of a killed save", target + ".lv-save-1700000000000-0.tmp", true},
        {"a copy cut short while it was written", target + ".lv-save-1700000000000-1.tmp.lvx-tmp-123", true},
        {"a direct write cut short", target + ".lvx-tmp-42", true},
        {"a write cut short, of whatever file", h + "/.lvx-tmp-0123456789abcdef", true},
        {"a hidden file that only looks like one", h + "/.lvx-tmp-0123456789abcdeg", false},
        {"one with more after it", h + "/.lvx-tmp-0123456789abcdef.bak", false},
        {"the copy of a save another window runs", target + ".lv-save-1700000000001-0.tmp", false},
        {"a copy written a moment ago", target + ".lv-save-1700000000002-0.tmp", false},
        {"a file that only looks like a copy", target + ".lv-save-notes.tmp", false},
        {"a copy's name with more after it", target + ".lv-save-1-0.tmp.bak", false},
        {"another file's copy", h + "/Other.lvx.lv-save-1-0.tmp", false},
        {"a link named like a copy", target + ".lv-save-2-0.tmp", false},
        {"a folder named like a copy", target + ".lv-save-3-0.tmp", false},
    };
    for (const auto& c : cases) write_old(c.file);
    std::remove(cases[11].file.c_str());
    symlink((home.outside + "/elsewhere").c_str(), cases[11].file.c_str());
    std::remove(cases[12].file.c_str());
    mkdir(cases[12].file.c_str(), 0755);
    std::ofstream(cases[7].file) << "just now";
    int running = open(cases[6].file.c_str(), O_RDONLY);
    ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(a.call("fs_read_file", {{"path", target}}).text, "[123,125]");
    for (const auto& c : cases) EXPECT_EQ(!exists(c.file), c.removed) << c.name;
    EXPECT_TRUE(exists(home.outside + "/elsewhere"));
    close(running);

    // A save of this window: its copy stays locked until it is renamed onto the file, and the
    // rename ends the save with the leftovers of the one killed before it.
    const std::string copy = target + ".lv-save-1700000000003-0.tmp";
    write_old(target + ".lv-save-1700000000000-5.tmp");
    EXPECT_EQ(a.call("fs_write_file", {{"path", copy}, {"data", {91, 93}}}).text, "null");
    EXPECT_FALSE(lock_free(copy));
    EXPECT_EQ(a.call("fs_rename", {{"from", copy}, {"to", target}}).text, "null");
    EXPECT_TRUE(lock_free(target));
    EXPECT_FALSE(exists(target + ".lv-save-1700000000000-5.tmp"));
    EXPECT_FALSE(exists(cases[6].file)) << "no longer held, and old";
    EXPECT_EQ(a.call("fs_read_file", {{"path", target}}).text, "[91,93]");
    // A copy removed instead (a rename that failed) is let go as well.
    EXPECT_EQ(a.call("fs_write_file", {{"path", copy}, {"data", {1}}}).text, "null");
    EXPECT_EQ(a.call("fs_remove", {{"path", copy}}).text, "null");
    std::ofstream(copy) << "a later file of that name";
    EXPECT_TRUE(lock_free(copy));
}

// Making folders names why the first of them could not be made (a read-only home, a name too
// long), not that the ones below it are missing.
// Exports write new files only: a name taken by anything is refused in the system's words and
// left as it was, and of writers racing for one name exactly one makes the file, whole.
TEST(ScopedFiles, ANewFileOnlyNeverReplacesWhatIsThere) {
    Home home;
    App a;
    const std::string h = home.path;
    std::ofstream(h + "/Song.pdf") << "kept";
    mkdir((h + "/Folder.pdf").c_str(), 0755);
    symlink((h + "/Song.pdf").c_str(), (h + "/Link.pdf").c_str());
    for (const char* taken : {"/Song.pdf", "/Folder.pdf", "/Link.pdf"}) {
        auto r = a.call("fs_write_file", {{"path", h + taken}, {"data", {1, 2}}, {"createNew", true}});
        EXPECT_EQ(r.text, "could not write " + h + taken + ": File exists") << taken;
    }
    std::ifstream in(h + "/Song.pdf");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(a.call("fs_write_file", {{"path", h + "/Song 2.pdf"}, {"data", {1, 2}}, {"createNew", true}}).text, "null");
    EXPECT_EQ(a.call("fs_read_file", {{"path", h + "/Song 2.pdf"}}).text, "[1,2]");
    // A save still replaces its file.
    EXPECT_EQ(a.call("fs_write_file", {{"path", h + "/Song 2.pdf"}, {"data", {3}}}).text, "null");
    EXPECT_EQ(a.call("fs_read_file", {{"path", h + "/Song 2.pdf"}}).text, "[3]");

    ScopedFs fs(h);
    std::vector<std::thread> writers;
    std::atomic<int> made{0};
    std::atomic<int> winner{-1};
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            std::vector<std::uint8_t> bytes(64 * 1024, static_cast<std::uint8_t>(i));
            if (fs.write_file(h + "/Race.pdf", bytes, false).ok()) {
                ++made;
                winner = i;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(made.load(), 1);
    auto bytes = fs.read_file(h + "/Race.pdf");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), 64u * 1024);
    EXPECT_EQ(std::count(bytes->begin(), bytes->end(), static_cast<std::uint8_t>(winner.load())), 64 * 1024);
    // No copy of a losing writer is left beside it.
    EXPECT_EQ(names_in(h), (std::vector<std::string>{"Folder.pdf", "Link.pdf", "Race.pdf", "Song 2.pdf", "Song.pdf"}));
}

// A folder's names in one answer: all it holds of any kind, its links unfollowed; a name that is
// no UTF-8 text is left out, and what is no folder says why.
TEST(ScopedFiles, TheNamesAFolderHolds) {
    Home home;
    App a;
    const std::string h = home.path;
    const std::string reels = h + "/Reels";
    mkdir(reels.c_str(), 0755);
    for (const char* name : {"Reel.mid", "Reel 2.mid", "\u66f2 3.mid", ".hidden"}) std::ofstream(reels + "/" + name) << "x";
    mkdir((reels + "/Reel 3.mid").c_str(), 0755);
    symlink((home.outside + "/gone").c_str(), (reels + "/Reel 4.mid").c_str());
    std::ofstream(reels + "/Reel \xff.mid") << "x";
    symlink(reels.c_str(), (h + "/Linked").c_str());
    // A name that is not UTF-8 text is listed as the page names it (and names that file again).
    const std::string listed = "[\".hidden\",\"Reel 2.mid\",\"Reel 3.mid\",\"Reel 4.mid\",\"Reel \ufffd\U000E017F.mid\","
                               "\"Reel.mid\",\"\u66f2 3.mid\"]";
    EXPECT_EQ(a.call("fs_read_dir", {{"path", reels}}).text, listed);
    EXPECT_EQ(a.call("fs_read_dir", {{"path", reels + "/"}}).text, listed);
    EXPECT_EQ(a.call("fs_read_dir", {{"path", h + "/Linked"}}).text, listed);
    EXPECT_EQ(a.call("fs_read_dir", {{"path", reels + "/Reel 3.mid"}}).text, "[]");
    struct Case {
        std::string path, error;
    } refused[] = {
        {reels + "/Reel.mid", "could not read " + reels + "/Reel.mid: Not a directory"},
        {reels + "/Absent", "could not read " + reels + "/Absent: No such file or directory"},
        {h + "/Absent/Deeper", "the folder of " + h + "/Absent/Deeper cannot be found: No such file or directory"},
    };
    for (const auto& c : refused) {
        auto r = a.call("fs_read_dir", {{"path", c.path}});
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.text, c.error);
    }
}

std::string times(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Every name a folder can hold is written, new or saved over, in any script, and leaves nothing
// else in the folder; one byte more is refused in the system's words, and leaves nothing either.
TEST(ScopedFiles, ANameOfUpTo255BytesIsWrittenInAnyScript) {
    Home home;
    App a;
    const std::string h = home.path + "/Exports";
    mkdir(h.c_str(), 0755);
    const std::string cjk = "\u66f2", cyrillic = "\u0436";
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"250 bytes of CJK letters", times(82, cjk) + ".mid"},
        {"an export's longest name: two names of 40 CJK letters, numbered 9999", times(40, cjk) + "-" + times(40, cjk) + " 9999.mid"},
        {"255 bytes of Cyrillic letters and a Latin one", times(125, cyrillic) + "x.mid"},
        {"255 bytes of Latin letters", times(251, "a") + ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.file.size(), 255u);
        ASSERT_GE(c.file.size(), 250u);
        const std::string path = h + "/" + c.file;
        EXPECT_EQ(a.call("fs_write_file", {{"path", path}, {"data", {1, 2}}, {"createNew", true}}).text, "null");
        EXPECT_EQ(a.call("fs_write_file", {{"path", path}, {"data", {3}}, {"createNew", true}}).text, "could not write " + path + ": File exists");
        EXPECT_EQ(a.call("fs_read_file", {{"path", path}}).text, "[1,2]");
        EXPECT_EQ(a.call("fs_write_file", {{"path", path}, {"data", {4}}}).text, "null");
        EXPECT_EQ(a.call("fs_read_file", {{"path", path}}).text, "[4]");
        EXPECT_EQ(names_in(h), std::vector<std::string>{c.file});
        std::remove(path.c_str());
    }
    const std::string too_long = h + "/" + times(84, cjk) + ".mid";
    EXPECT_EQ(a.call("fs_write_file", {{"path", too_long}, {"data", {1}}, {"createNew", true}}).text,
              "could not write " + too_long + ": File name too long");
    EXPECT_EQ(names_in(h), std::vector<std::string>{});
}

// A page's save of a name near 255 bytes writes its copy under the name cut to fit and renames it
// onto the file; the next save clears away the cut copy a killed save of that file left, and
// leaves a copy of a file of a shorter name.
TEST(ScopedFiles, ALongNameSavesThroughItsCutCopy) {
    Home home;
    App a;
    const std::string h = home.path;
    const std::string cjk = "\u66f2", emoji = "\U0001F3BB";
    struct Case {
        const char* name;
        std::string file, head;  // the copy's name keeps `head` of the file's
        std::string other;       // the head of a copy of another file
    } cases[] = {
        {"80 CJK letters", times(80, cjk) + ".lvx", times(75, cjk), times(74, cjk)},
        {"255 bytes of Latin letters", times(251, "a") + ".lvx", times(227, "a"), times(226, "a")},
        {"62 emoji", times(62, emoji) + ".lvx", times(56, emoji), times(55, emoji)},
        {"a name whose copy keeps it whole", times(223, "b") + ".lvx", times(223, "b") + ".lvx", times(223, "b")},
        // The page counts each byte that is not text as the one byte it is.
        {"251 Latin-1 bytes", times(251, "\xe9") + ".lvx", times(227, "\xe9"), times(226, "\xe9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = h + "/" + c.file, copy = h + "/" + c.head + ".lv-save-1700000000003-0.tmp";
        const std::string killed = h + "/" + c.head + ".lv-save-1700000000000-5.tmp", other = h + "/" + c.other + ".lv-save-1-0.tmp";
        ASSERT_LE(copy.size() - h.size() - 1, 255u);
        write_old(killed);
        write_old(other);
        EXPECT_EQ(a.call("fs_write_file", {{"path", name_as_text(copy)}, {"data", {1, 2}}}).text, "null");
        EXPECT_EQ(a.call("fs_rename", {{"from", name_as_text(copy)}, {"to", name_as_text(file)}}).text, "null");
        EXPECT_EQ(a.call("fs_read_file", {{"path", name_as_text(file)}}).text, "[1,2]");
        std::vector<std::string> left{c.file, c.other + ".lv-save-1-0.tmp"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(names_in(h), left);
        std::remove(file.c_str());
        std::remove(other.c_str());
    }
}

// A file named in bytes that are not UTF-8 text ("Café tune.lvx" in Latin-1) beside another that
// reads the same once those bytes show as U+FFFD: the page names each by the text it is given, and
// every file command reaches that file and no other; nothing is written under the shown name.
TEST(ScopedFiles, ANameInBytesThatAreNotTextReachesItsOwnFile) {
    Home home;
    App a;
    const std::string tunes = home.path + "/Tunes";
    mkdir(tunes.c_str(), 0755);
    const std::string cafe = tunes + "/Caf\xe9 tune.lvx", other = tunes + "/Caf\xe8 tune.lvx";
    std::ofstream(cafe) << "{}";
    std::ofstream(other) << "[]";
    const std::string cafe_text = tunes + "/Caf\ufffd\U000E0169 tune.lvx", other_text = tunes + "/Caf\ufffd\U000E0168 tune.lvx";
    EXPECT_EQ(a.call("fs_read_dir", {{"path", tunes}}).text, Json::array({"Caf\ufffd\U000E0168 tune.lvx", "Caf\ufffd\U000E0169 tune.lvx"}).dump());
    EXPECT_EQ(a.call("fs_read_file", {{"path", cafe_text}}).text, "[123,125]");
    EXPECT_EQ(a.call("fs_read_file", {{"path", other_text}}).text, "[91,93]");
    EXPECT_EQ(a.call("fs_exists", {{"path", cafe_text}}).text, "true");
    // A save: its copy beside the file, then renamed onto it.
    const std::string copy_text = cafe_text + ".lv-save-1700000000000-0.tmp";
    EXPECT_EQ(a.call("fs_write_file", {{"path", copy_text}, {"data", {49}}}).text, "null");
    EXPECT_EQ(a.call("fs_rename", {{"from", copy_text}, {"to", cafe_text}}).text, "null");
    EXPECT_EQ(names_in(tunes), (std::vector<std::string>{"Caf\xe8 tune.lvx", "Caf\xe9 tune.lvx"}));
    EXPECT_EQ(a.call("fs_read_file", {{"path", cafe_text}}).text, "[49]");
    EXPECT_EQ(a.call("fs_read_file", {{"path", other_text}}).text, "[91,93]");
    // A file that is not there is named in the refusal as the page names it.
    const auto missing = a.call("fs_read_file", {{"path", tunes + "/Caf\ufffd\U000E0167 tune.lvx"}});
    EXPECT_EQ(missing.text, "could not read " + tunes + "/Caf\ufffd\U000E0167 tune.lvx: No such file or directory");
    // An export beside it is made new under its own name.
    EXPECT_EQ(a.call("fs_write_file", {{"path", tunes + "/Caf\ufffd\U000E0169 tune.mid"}, {"data", {1}}, {"createNew", true}}).text, "null");
    EXPECT_TRUE(exists(tunes + "/Caf\xe9 tune.mid"));

    // Dropped, picked or saved through the dialogs, a file is given to the page as that text, which
    // reads it back; a save dialog shows a default name that is not text with U+FFFD (its name field
    // holds text), and the name kept as shown is the default's file, replaced once the user says so.
    const std::string stick = home.outside + "/Walz\xfc.lvx";
    std::ofstream(stick) << "{}";
    a.shell->dropped = {stick};
    EXPECT_EQ(a.call("fs_read_file", {{"path", home.outside + "/Walz\ufffd\U000E017C.lvx"}}).text, "[123,125]");
    a.shell->dropped.clear();
    a.shell->open_answers = {std::vector<std::string>{other}};
    EXPECT_EQ(a.call("dialog_open", {{"directory", false}}).text, Json::array({other_text}).dump());
    const Json save = {{"defaultPath", cafe_text}, {"filters", {{{"name", "Lumivox Project"}, {"extensions", {"lvx"}}}}}};
    a.shell->save_answers = {tunes + "/Caf\ufffd tune.lvx"};
    a.shell->dialog_answers = {true};
    EXPECT_EQ(a.call("dialog_save", save).text, Json(cafe_text).dump());
    EXPECT_EQ(a.shell->dialog_starts.back(), cafe);
    ASSERT_EQ(a.shell->dialogs.size(), 1u);
    EXPECT_EQ(a.shell->dialogs[0], "Replace File|\u201cCaf\ufffd\U000E0169 tune.lvx\u201d already exists. Replace it?|warning");
    // Another name typed is that name.
    a.shell->save_answers = {tunes + "/Caf\u00e9 tune.lvx"};
    EXPECT_EQ(a.call("dialog_save", save).text, Json(tunes + "/Caf\u00e9 tune.lvx").dump());
}

TEST(ScopedFiles, AFolderThatCannotBeMadeSaysWhy) {
    Home home;
    App a;
    const std::string long_name = home.path + "/" + std::string(300, 'x');
    EXPECT_EQ(a.call("fs_mkdir", {{"path", long_name + "/Lumivox"}, {"recursive", true}}).text,
              "could not create " + long_name + ": File name too long");
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    chmod(home.path.c_str(), 0555);
    auto r = a.call("fs_mkdir", {{"path", home.path + "/Documents/Lumivox"}, {"recursive", true}});
    chmod(home.path.c_str(), 0755);
    EXPECT_EQ(r.text, "could not create " + home.path + "/Documents: Permission denied");
}

// The save and folder dialogs open inside the home folder and warn before a choice outside it.
TEST(ShellFacilities, DialogsForWritingKeepToTheHomeFolder) {
    Home home;
    App a;
    const std::string h = home.path;
    mkdir((h + "/Music").c_str(), 0755);
    const std::string warning = "Choose a folder in your home folder|Lumivox saves and exports files only inside your home folder (" + h +
                                "), and " + home.outside + " lies outside it. Choose a folder in your home folder.|warning";
    // Chosen outside, warned, chosen again: the second dialog starts in the home folder.
    a.shell->open_answers = {std::vector<std::string>{home.outside}, std::vector<std::string>{h + "/Music"}};
    EXPECT_EQ(a.call("dialog_open", {{"directory", true}, {"defaultPath", home.outside}}).text, Json::array({h + "/Music"}).dump());
    EXPECT_EQ(a.shell->dialogs, std::vector<std::string>{warning});
    EXPECT_EQ(a.shell->dialog_starts, (std::vector<std::optional<std::string>>{h, h}));
    // Warned and cancelled: nothing is chosen.
    a.shell->dialog_answer = false;
    a.shell->open_answers = {std::vector<std::string>{home.outside}};
    EXPECT_EQ(a.call("dialog_open", {{"directory", true}}).text, "null");
    // A file to read may lie anywhere.
    a.shell->open_answers = {std::vector<std::string>{home.outside + "/carol.mid"}};
    EXPECT_EQ(a.call("dialog_open", {{"directory", false}, {"defaultPath", home.outside}}).text, Json::array({home.outside + "/carol.mid"}).dump());
    // The save dialog keeps the proposed name, in the home folder when its folder is missing.
    a.shell->dialogs.clear();
    a.shell->dialog_starts.clear();
    a.shell->dialog_answer = true;
    a.shell->save_answers = {home.outside + "/x.lvx", h + "/Music/x.lvx"};
    EXPECT_EQ(a.call("dialog_save", {{"defaultPath", h + "/Documents/Lumivox/Carol.lvx"}}).text, "\"" + h + "/Music/x.lvx\"");
    EXPECT_EQ(a.shell->dialog_starts, (std::vector<std::optional<std::string>>{h + "/Carol.lvx", h + "/x.lvx"}));
    ASSERT_EQ(a.shell->dialogs.size(), 1u);
    EXPECT_NE(a.shell->dialogs[0].find(home.outside + "/x.lvx lies outside it"), std::string::npos);
    a.shell->save_answers = {h + "/Music/y.lvx"};
    EXPECT_EQ(a.call("dialog_save", {{"defaultPath", h + "/Music/Carol.lvx"}}).text, "\"" + h + "/Music/y.lvx\"");
    EXPECT_EQ(a.shell->dialog_starts.back(), h + "/Music/Carol.lvx");
}

// The save dialog answers the name as typed; the project gets its extension where the name lacks
// it, and a file the added extension names is replaced only when the user says so; a name that
// would save a hidden file is not taken.
TEST(ShellFacilities, TheSaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
    Home home;
    const std::string h = home.path;
    std::ofstream(h + "/Carol.lvx") << "carol";
    std::ofstream(h + "/Waltz") << "a file without an extension";
    const Json project = {{"defaultPath", h + "/Untitled Project.lvx"}, {"filters", {{{"name", "Lumivox Project"}, {"extensions", {"lvx"}}}}}};
    const std::string replace = "Replace File|\u201cCarol.lvx\u201d already exists. Replace it?|warning";
    struct Case {
        const char* name;
        Json args;
        std::deque<std::optional<std::string>> typed;
        std::deque<bool> answers;
        std::string saved;                       // the answer, "null" when cancelled
        std::vector<std::string> questions;      // the message dialogs shown
        std::vector<std::optional<std::string>> starts;  // where each save dialog started
    } cases[] = {
        {"a name without its extension", project, {h + "/Song"}, {}, "\"" + h + "/Song.lvx\"", {}, {h + "/Untitled Project.lvx"}},
        {"a name with it in capitals", project, {h + "/Song.LVX"}, {}, "\"" + h + "/Song.LVX\"", {}, {h + "/Untitled Project.lvx"}},
        {"a taken name with it, asked about by the dialog", project, {h + "/Carol.lvx"}, {}, "\"" + h + "/Carol.lvx\"", {}, {h + "/Untitled Project.lvx"}},
        {"a file without the extension, replaced by none", project, {h + "/Waltz"}, {}, "\"" + h + "/Waltz.lvx\"", {}, {h + "/Untitled Project.lvx"}},
        {"a taken name once the extension is added, replaced", project, {h + "/Carol"}, {true}, "\"" + h + "/Carol.lvx\"", {replace}, {h + "/Untitled Project.lvx"}},
        {"not replaced: the dialog opens again on that name", project, {h + "/Carol", h + "/Carol 2"}, {false}, "\"" + h + "/Carol 2.lvx\"", {replace},
         {h + "/Untitled Project.lvx", h + "/Carol.lvx"}},
        {"not replaced, then cancelled", project, {h + "/Carol", std::nullopt}, {false}, "null", {replace}, {h + "/Untitled Project.lvx", h + "/Carol.lvx"}},
        {"a dialog without filters", {{"defaultPath", h + "/a"}}, {h + "/Song"}, {}, "\"" + h + "/Song\"", {}, {h + "/a"}},
        {"the extension alone, then a name", project, {h + "/.LVX", h + "/Song"}, {true}, "\"" + h + "/Song.lvx\"",
         {"Choose Another Name|\u201c.LVX\u201d alone names no file. Type a name before it, such as \u201cSong.lvx\u201d.|warning"},
         {h + "/Untitled Project.lvx", h + "/Untitled Project.lvx"}},
        {"a hidden name, then cancelled", project, {h + "/.song"}, {false}, "null",
         {"Choose Another Name|A name that starts with a dot saves a hidden file, which Open does not list. Type the name without the dot in front.|warning"},
         {h + "/Untitled Project.lvx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App a;
        a.shell->save_answers = c.typed;
        a.shell->dialog_answers = c.answers;
        EXPECT_EQ(a.call("dialog_save", c.args).text, c.saved);
        EXPECT_EQ(a.shell->dialogs, c.questions);
        EXPECT_EQ(a.shell->dialog_starts, c.starts);
    }
    std::ifstream carol(h + "/Carol.lvx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(carol), {}), "carol");
}

// A name that fits only without the extension: the dialog answers it with the extension, and the
// save refuses it in the system's words, leaving nothing behind.
TEST(ShellFacilities, ANameTooLongWithItsExtensionIsRefusedByTheSave) {
    Home home;
    App a;
    const std::string h = home.path, typed = h + "/" + std::string(252, 'a');
    a.shell->save_answer = typed;
    const Json project = {{"defaultPath", h + "/Untitled Project.lvx"}, {"filters", {{{"name", "Lumivox Project"}, {"extensions", {"lvx"}}}}}};
    EXPECT_EQ(a.call("dialog_save", project).text, "\"" + typed + ".lvx\"");
    // The page writes its copy under the name cut to fit, then renames it onto the file.
    const std::string copy = h + "/" + std::string(227, 'a') + ".lv-save-1700000000000-0.tmp";
    EXPECT_EQ(a.call("fs_write_file", {{"path", copy}, {"data", {1}}}).text, "null");
    EXPECT_EQ(a.call("fs_rename", {{"from", copy}, {"to", typed + ".lvx"}}).text, "could not rename " + copy + ": File name too long");
    EXPECT_EQ(a.call("fs_remove", {{"path", copy}}).text, "null");
    EXPECT_EQ(names_in(h), std::vector<std::string>{});
}

TEST(ShellFacilities, TheExportFolderIsMadeWhenMissingOrIsTheHomeFolder) {
    Home home;
    App a;
    std::ofstream(home.path + "/Taken") << "a file, not a folder";
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::string want;
    } cases[] = {
        {"no Downloads yet", std::nullopt, home.path + "/Downloads"},
        {"a Downloads setting two folders deep", home.path + "/Media/Downloads", home.path + "/Media/Downloads"},
        {"a Downloads setting outside the home folder", home.outside + "/Downloads", home.path},
        {"a file where the folder should be", home.path + "/Taken", home.path},
    };
    for (const auto& c : cases) {
        if (c.xdg) setenv("XDG_DOWNLOAD_DIR", c.xdg->c_str(), 1);
        else unsetenv("XDG_DOWNLOAD_DIR");
        EXPECT_EQ(a.call("path_downloads_dir", Json::object()).text, "\"" + c.want + "\"") << c.name;
        struct stat st {};
        EXPECT_TRUE(stat(c.want.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.name;
    }
    unsetenv("XDG_DOWNLOAD_DIR");
}

TEST(ShellFacilities, DialogsWindowProcessAndOpener) {
    Home home;
    App a;
    a.shell->dialog_answer = false;
    EXPECT_EQ(a.call("dialog_confirm", {{"message", "Discard?"}, {"title", "Lumivox"}, {"kind", "warning"}}).text, "false");
    EXPECT_EQ(a.shell->dialogs.back(), "Lumivox|Discard?|warning");
    EXPECT_FALSE(a.call("dialog_ask", {{"message", "x"}, {"kind", "loud"}}).ok);
    EXPECT_EQ(a.call("dialog_open", {{"multiple", false}}).text, "null");
    a.shell->save_answer = home.path + "/song.lvx";
    EXPECT_EQ(a.call("dialog_save", {{"filters", {{{"name", "Project"}, {"extensions", {"lvx"}}}}}}).text,
              "\"" + home.path + "/song.lvx\"");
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
