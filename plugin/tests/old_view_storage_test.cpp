// The web view storage earlier versions left: the view program's folders in the user's data and
// cache folders go, unless a running process holds a file in them; nothing else is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "old_view_storage.hpp"

namespace lumivox::plugin {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    // Keeps the name pointer itself, not a copy, so the name must outlive the object; the string
    // literals passed in this file do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // An empty old_ means there is nothing to put back, so the variable is removed rather than set
    // to an empty string.
    ~ScopedEnv() {
        if (old_.empty()) unsetenv(name_);
        else setenv(name_, old_.c_str(), 1);
    }

private:
    const char* name_;
    std::string old_;
};

// Makes the missing parent folders first, because an ofstream creates the file but no folders on
// its way.
void write_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(OldViewStorage, TheFoldersAreTheViewProgramsInTheUsersDataAndCacheFolders) {
    struct Case {
        const char* name;
        const char* data_home;
        const char* cache_home;
        // The comparison is of whole vectors, so order counts: the data folder first, then the
        // cache folder.
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"under the home by default", "", "", {"/home/u/.local/share/lumivox-panel-view", "/home/u/.cache/lumivox-panel-view"}},
        {"where the XDG variables say", "/d", "/c", {"/d/lumivox-panel-view", "/c/lumivox-panel-view"}},
        {"a relative XDG folder does not count", "rel", "/c", {"/home/u/.local/share/lumivox-panel-view", "/c/lumivox-panel-view"}},
    };
    const ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // Both objects end with each pass of the loop, so a case starts from the surrounding
        // environment and not from the values of the case before it.
        const ScopedEnv data("XDG_DATA_HOME", c.data_home);
        const ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
        EXPECT_EQ(old_view_storage_folders(), c.want) << c.name;
    }
}

TEST(OldViewStorage, UnusedFoldersGoAndAFolderInUseOrALinkStays) {
    // The process id keeps test processes running at the same time out of each other's tree; what
    // an earlier run with the same id left is cleared next.
    const fs::path root = fs::temp_directory_path() / ("lumivox-old-storage-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path data = root / "share" / "lumivox-panel-view";
    const fs::path cache = root / "cache" / "lumivox-panel-view";
    const fs::path busy = root / "busy" / "lumivox-panel-view";
    const fs::path elsewhere = root / "elsewhere";
    const fs::path linked = root / "linked" / "lumivox-panel-view";
    write_file(data / "localstorage" / "http_127.0.0.1_40123.localstorage");
    write_file(data / "storage" / "salt");
    write_file(cache / "WebKitCache" / "Version 17" / "salt");
    write_file(busy / "localstorage" / "http_127.0.0.1_40999.localstorage");
    write_file(elsewhere / "keep.txt");
    // Its path begins with the whole path of the data folder, so removing by prefix instead of by
    // exact folder would take it too.
    write_file(root / "share" / "lumivox-panel-view-notes" / "keep.txt");  // a name of its own
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(elsewhere, linked);
    // A running view of an earlier version holds its storage open.
    const int held = open((busy / "localstorage" / "http_127.0.0.1_40999.localstorage").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);

    // Five folders go in and two come back: busy is held by this process's own descriptor, linked
    // is a symbolic link, and none does not exist.
    const std::vector<std::string> removed =
        remove_unused_folders({data.string(), cache.string(), busy.string(), linked.string(), (root / "none").string()});
    // Must come after the call above, which needs the file held, and before the last call, which
    // expects busy to be free.
    close(held);

    EXPECT_EQ(removed, (std::vector<std::string>{data.string(), cache.string()}));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(busy / "localstorage" / "http_127.0.0.1_40999.localstorage"));
    // Would be gone if the removal had followed the link into its target.
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::exists(root / "share" / "lumivox-panel-view-notes" / "keep.txt"));
    // Once nothing holds it, it goes too.
    EXPECT_EQ(remove_unused_folders({busy.string()}), (std::vector<std::string>{busy.string()}));
    fs::remove_all(root);
}

}  // namespace
}  // namespace lumivox::plugin
