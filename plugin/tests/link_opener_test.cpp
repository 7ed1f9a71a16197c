// Which addresses the editor opens, and how they reach the user's browser: as one argument of
// the opening program, with no shell on the way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <juce_core/juce_core.h>

#include "link_opener.hpp"
#include "update_check.hpp"

namespace lumivox::plugin {
namespace {

// Whether the address was opened, once the opener has said.
bool opened(const std::string& address, const AddressLauncher& launch = launch_default_program) {
    auto told = std::make_shared<std::promise<bool>>();
    auto answer = told->get_future();
    open_outside_link(address, [told](bool ok) { told->set_value(ok); }, launch);
    return answer.get();
}

TEST(LinkOpener, WhichAddressesAreOutsideLinks) {
    struct Case {
        const char* what;
        std::string address;
        bool outside;
    } cases[] = {
        {"the release history", "https://lumivox.app/releases", true},
        {"the support mail", "mailto:support@tervanelabs.com", true},
        {"a mail with a subject", "mailto:help@example.com?subject=Lumivox%20help", true},
        {"port, query and fragment", "https://example.com:8443/a%20b/c;d?q=1&r=(x)/?#top", true},
        {"user and address literal", "https://me@[::1]:8443/", true},
        {"plain http", "http://example.com/", false},
        {"an upper-case scheme", "HTTPS://example.com/", false},
        {"another scheme", "javascript:alert(1)", false},
        {"a file", "file:///etc/passwd", false},
        {"no scheme", "example.com", false},
        {"empty", "", false},
        {"https without an authority", "https:example.com", false},
        {"an empty host", "https:///etc/passwd", false},
        {"an empty host with a port", "https://me@:443/", false},
        {"a port with a letter", "https://example.com:44x3/", false},
        {"an open address literal", "https://[::1/", false},
        {"mail with an authority", "mailto://example.com", false},
        {"a space", "https://example.com/a b", false},
        {"a double quote", "https://example.com/a\"b", false},
        {"a backtick", "https://example.com/`id`", false},
        {"a backslash", "https://example.com/a\\b", false},
        {"a line feed", "https://example.com/a\nb", false},
        {"a tab in the host", "https://exa\tmple.com/", false},
        {"a delete character", "https://example.com/\x7f", false},
        {"braces", "https://example.com/${HOME}", false},
        {"a pipe", "https://example.com/a|b", false},
        {"angle brackets", "https://example.com/<a>", false},
        {"brackets in the path", "https://example.com/a[1]", false},
        {"a second fragment mark", "https://example.com/#a#b", false},
        {"a non-ASCII letter", "https://example.com/caf\xc3\xa9", false},
        {"a broken escape", "https://example.com/%zz", false},
        {"a cut escape", "https://example.com/%4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_outside_link(c.address), c.outside) << c.what;

    // What the launcher gets is the address as it came; a refused one never reaches it.
    std::vector<std::string> launched;
    const AddressLauncher record = [&](const std::string& address, OpenDone done) {
        launched.push_back(address);
        done(true);
    };
    for (const auto& c : cases) EXPECT_EQ(opened(c.address, record), c.outside) << c.what;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.outside) expected.push_back(c.address);
    }
    EXPECT_EQ(launched, expected);
}

// The user's opener is a stub found first on PATH that writes down its arguments; every address
// carries a command that a shell would run to make the marker file.
class RealLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        root = juce::File::createTempFile("lumivox-links");
        ASSERT_TRUE(root.getChildFile("bin").createDirectory());
        const juce::File stub = root.getChildFile("bin/xdg-open");
        ASSERT_TRUE(stub.replaceWithText(
            "#!/bin/sh\n"
            "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
            "  [ -e \"/proc/$$/fd/$LUMIVOX_HOST_FD\" ] && echo \"host descriptor $LUMIVOX_HOST_FD open\"\n"
            "} > \"$LUMIVOX_OPEN_RECORD.part\"\n"
            "mv \"$LUMIVOX_OPEN_RECORD.part\" \"$LUMIVOX_OPEN_RECORD\"\n"
            "exit \"${LUMIVOX_OPEN_EXIT:-0}\"\n",
            false, false, "\n"));
        ASSERT_TRUE(stub.setExecutePermission(true));
        const char* path = std::getenv("PATH");
        saved_path = path != nullptr ? path : "/usr/bin:/bin";
        ::setenv("PATH", (root.getChildFile("bin").getFullPathName().toStdString() + ":" + saved_path).c_str(), 1);
        marker = root.getChildFile("ran").getFullPathName().toStdString();
        // A descriptor of the host that a browser must not keep.
        host_fd = ::open("/dev/null", O_RDONLY);
        ::setenv("LUMIVOX_HOST_FD", std::to_string(host_fd).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("LUMIVOX_OPEN_RECORD");
        ::unsetenv("LUMIVOX_HOST_FD");
        ::unsetenv("LUMIVOX_UPDATE_HOST");
        ::unsetenv("LUMIVOX_OPEN_EXIT");
        if (host_fd >= 0) ::close(host_fd);
        (void)root.deleteRecursively();
    }

    // The stub's record for the next launch.
    juce::File next_record() {
        const juce::File record = root.getChildFile("record-" + juce::String(++launches));
        ::setenv("LUMIVOX_OPEN_RECORD", record.getFullPathName().toRawUTF8(), 1);
        return record;
    }
    // The stub runs apart from us; its record appears whole once it has run.
    static std::string wait_for(const juce::File& record) {
        for (int i = 0; i < 3000 && !record.existsAsFile(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return record.loadFileAsString().toStdString();
    }

    juce::File root;
    std::string saved_path, marker;
    int host_fd = -1;
    int launches = 0;
};

TEST_F(RealLauncher, AddressesReachTheOpenerAsOneArgument) {
    const std::string run = "$(touch$IFS" + marker + ")";
    ASSERT_TRUE(is_outside_link("https://example.com/" + run)) << "the marker's path must be URI text";
    ::setenv("LUMIVOX_UPDATE_HOST", ("https://downloads.example.com/" + run).c_str(), 1);
    struct Case {
        const char* what;
        std::string address;
        bool opened;
    } cases[] = {
        {"a command substitution", "https://example.com/" + run, true},
        {"quotes and semicolons", "https://example.com/?q=';touch$IFS" + marker + ";'", true},
        {"a mail subject", "mailto:support@tervanelabs.com?subject=" + run, true},
        {"the installer on a download host from the environment", link_target("update"), true},
        {"backticks", "https://example.com/`touch " + marker + "`", false},
        {"a double quote that ends the shell's word", "https://example.com/\";touch$IFS" + marker + ";\"", false},
        {"a backslash", "https://example.com/\\\"" + run, false},
        {"a line feed", "https://example.com/\ntouch " + marker, false},
        {"a space", "https://example.com/$(touch " + marker + ")", false},
    };
    for (const auto& c : cases) {
        const juce::File record = next_record();
        ASSERT_EQ(opened(c.address), c.opened) << c.what;
        if (c.opened) EXPECT_EQ(wait_for(record), "1\n" + c.address + "\n") << c.what;
    }
    // The panel's own address, offered when the web view cannot run.
    const juce::File record = next_record();
    auto launched = [](const std::string& address) {
        std::promise<bool> told;
        launch_default_program(address, [&told](bool ok) { told.set_value(ok); });
        return told.get_future().get();
    };
    ASSERT_TRUE(launched("http://127.0.0.1:41234/0123abcd/"));
    EXPECT_EQ(wait_for(record), "1\nhttp://127.0.0.1:41234/0123abcd/\n");
    EXPECT_FALSE(launched("http://127.0.0.1:41234/\"" + run));

    EXPECT_FALSE(juce::File(marker).exists()) << "a shell read an address";
}

// What the opener says is what the panel hears: an address is opened when the opening program
// ends well (or still runs after the grace, as xdg-open does with a browser in the foreground),
// and not when it fails, as xdg-open does when no browser or mail program takes the address, or
// when there is none.
TEST_F(RealLauncher, TheOpenersEndSaysWhetherTheAddressOpened) {
    struct Case {
        const char* what;
        const char* exit;  // the stub's exit status; nullptr: no opener on PATH
        bool opened;
    } cases[] = {
        {"the opener ends well", "0", true},
        {"no browser took it", "3", false},
        {"the browser failed", "4", false},
        {"no opener at all", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exit) {
            ::setenv("LUMIVOX_OPEN_EXIT", c.exit, 1);
            next_record();
        } else {
            ::setenv("PATH", root.getChildFile("empty").getFullPathName().toRawUTF8(), 1);
        }
        EXPECT_EQ(opened("https://lumivox.app/releases"), c.opened);
        ::setenv("PATH", (root.getChildFile("bin").getFullPathName().toStdString() + ":" + saved_path).c_str(), 1);
    }
}

}  // namespace
}  // namespace lumivox::plugin
