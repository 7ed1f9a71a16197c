// The media controls on a D-Bus session bus that each test starts: presses from a D-Bus client
// become "media://control" events, and what the commands set is visible to the client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/testing/fake_shell.hpp"
#include "media/media_state.hpp"
#include "support/wait_until.hpp"
#include "support/server_process.hpp"

namespace lumivox::media {
namespace {

using namespace std::chrono_literals;
using audio::testing::command_output;
using audio::testing::run_command;
using audio::testing::ScratchDir;
using audio::testing::ServerProcess;
using audio::testing::wait_until;
using desktop::Json;
using desktop::testing::call_command;
using desktop::testing::FakeShell;

// A private session bus; DBUS_SESSION_BUS_ADDRESS points at it while the test runs.
struct SessionBus {
    // The daemon listens on a socket inside the scratch folder, and its address goes into this
    // process's environment, where both the gdbus children and the controls look for it. Build the
    // bus before App, whose set-up hook already needs it.
    explicit SessionBus(const ScratchDir& dir) : dir(dir) {
        const std::string address = "unix:path=" + dir.sub("bus");
        daemon = ServerProcess({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                               dir.sub("dbus-daemon.log"));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The daemon needs a moment until its socket answers. GetId is served by the bus itself,
        // so exit status 0 shows that the bus is up even while no player has joined it.
        ready = wait_until([&] {
            return run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"},
                               dir.sub("probe.log")) == 0;
        });
    }
    // A method call on the player, as a media key press would make it.
    int press(const std::string& method, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.lumivox",
                                         "--object-path", "/org/mpris/MediaPlayer2", "--method", method};
        // gdbus takes the method's arguments as trailing words: a Seek press ends the command line
        // with 5000000.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_command(argv, dir.sub("press.log"));
    }
    // Gives the text as gdbus prints it, a tuple and a line break such as "(<'Playing'>,)\n",
    // which the tests compare literally.
    std::string property(const std::string& interface, const std::string& name) {
        return command_output({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.lumivox",
                               "--object-path", "/org/mpris/MediaPlayer2", "--method",
                               "org.freedesktop.DBus.Properties.Get", interface, name},
                              dir.sub("property.txt"));
    }
    std::string player(const std::string& name) { return property("org.mpris.MediaPlayer2.Player", name); }
    // The player's name is taken asynchronously, after the controls are made: a busy machine can
    // answer a call before it.
    bool player_on_bus() {
        // rfind with position 0 looks only at the start of the text, so the wait goes on while the
        // answer begins with "Error" and ends with any other answer.
        return wait_until([&] { return property("org.mpris.MediaPlayer2", "Identity").rfind("Error", 0) != 0; });
    }

    // Only a reference: declare the folder before the bus, so that it outlives the daemon whose
    // socket and logs lie in it.
    const ScratchDir& dir;
    ServerProcess daemon;
    // Stays false when the probe did not succeed within the wait. The constructor does not fail by
    // itself, so a test that needs the bus has to check this.
    bool ready = false;
};

// A back end on a fake shell in which the media domain is the only one whose set-up hook runs, so
// a test sees the media start-up and commands without what other domains would start.
struct App {
    explicit App(bool main_window = true)
        : shell(std::make_shared<FakeShell>()),
          app(std::make_shared<desktop::AppHandle>(shell, 2, 1)),
          table(desktop::build_command_table(*app)) {
        // Set before the hooks run, because the media hook decides from the main window whether
        // there will be controls at all.
        shell->main_window = main_window;
        for (auto& domain : desktop::command_domains()) {
            if (domain.name == "media" && domain.on_setup) domain.on_setup(app);
        }
    }
    // Runs before the members are destroyed, so the shutdown still finds the shell and the table
    // in place.
    ~App() { app->shutdown(); }
    desktop::testing::CallResult call(const std::string& name, Json args = Json::object()) {
        return call_command(table, app, name, std::move(args));
    }
    // The state's mutex guards the pointer, so it is held for this look.
    bool has_controls() {
        auto& s = app->get<MediaState>();
        std::lock_guard lock(s.mutex);
        return s.controls != nullptr;
    }
    // Takes the recorded events out of the shell, so an event is returned by one call only. A
    // caller that polls has to keep what it got; an event under another name fails the test right
    // here.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (auto& e : shell->take_events()) {
            EXPECT_EQ(e.name, "media://control");
            out.push_back(e.payload);
        }
        return out;
    }

    // The order matters: members are built as they are declared, app from shell and table from
    // *app.
    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<desktop::AppHandle> app;
    desktop::CommandTable table;
};

// Next, Seek and the others are presses that a client can make but that the page gets no action
// for. The lines after the loop check the limits of the time conversion used for lengths and
// positions.
TEST(MediaControlsTest, OnlyFiveEventsHaveActions) {
    const std::vector<std::pair<ControlEvent, std::optional<std::string>>> cases = {
        {ControlEvent::Play, "play"},         {ControlEvent::Pause, "pause"},      {ControlEvent::Toggle, "toggle"},
        {ControlEvent::Previous, "previous"}, {ControlEvent::Stop, "stop"},        {ControlEvent::Next, std::nullopt},
        {ControlEvent::Seek, std::nullopt},   {ControlEvent::SeekBy, std::nullopt}, {ControlEvent::SetPosition, std::nullopt},
        {ControlEvent::SetVolume, std::nullopt}, {ControlEvent::OpenUri, std::nullopt}, {ControlEvent::Raise, std::nullopt},
        {ControlEvent::Quit, std::nullopt},
    };
    for (const auto& [event, action] : cases) EXPECT_EQ(action_for(event), action) << static_cast<int>(event);
    // Time before the start counts as 0, so no negative position or length reaches a client.
    EXPECT_EQ(seconds_to_microseconds(-3), 0);
    EXPECT_EQ(seconds_to_microseconds(1.5), 1500000);
    // 1e30 seconds are 1e36 microseconds, while a 64-bit integer ends near 9.2e18. The result
    // stops at that end, since converting a double beyond the range is undefined in C++.
    EXPECT_EQ(seconds_to_microseconds(1e30), std::numeric_limits<std::int64_t>::max());
}

// Follows a press all the way from a D-Bus client through the controls to the shell's events. The
// bus, the controls and the player's name have to be there in this order before the first press.
TEST(MediaControlsTest, PressesFromADBusClientReachThePage) {
    ScratchDir dir;
    SessionBus bus(dir);
    ASSERT_TRUE(bus.ready) << bus.daemon.log();
    App a;
    ASSERT_TRUE(a.has_controls());
    ASSERT_TRUE(bus.player_on_bus());
    EXPECT_EQ(bus.property("org.mpris.MediaPlayer2", "Identity"), "(<'Lumivox'>,)\n");
    struct Case {
        const char* method;
        std::vector<std::string> args;
        // The JSON text the page is to receive, or nothing for a press that must not reach it.
        std::optional<std::string> payload;
    };
    // The methods without a payload exist on the bus and are answered; they only emit nothing.
    // Seek counts in microseconds, so its argument means five seconds.
    const std::vector<Case> cases = {
        {"org.mpris.MediaPlayer2.Player.PlayPause", {}, R"({"action":"toggle"})"},
        {"org.mpris.MediaPlayer2.Player.Play", {}, R"({"action":"play"})"},
        {"org.mpris.MediaPlayer2.Player.Pause", {}, R"({"action":"pause"})"},
        {"org.mpris.MediaPlayer2.Player.Previous", {}, R"({"action":"previous"})"},
        {"org.mpris.MediaPlayer2.Player.Stop", {}, R"({"action":"stop"})"},
        {"org.mpris.MediaPlayer2.Player.Next", {}, std::nullopt},
        {"org.mpris.MediaPlayer2.Player.Seek", {"5000000"}, std::nullopt},
        {"org.mpris.MediaPlayer2.Player.OpenUri", {"file:///etc/passwd"}, std::nullopt},
        {"org.mpris.MediaPlayer2.Raise", {}, std::nullopt},
        {"org.mpris.MediaPlayer2.Quit", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Success is required of the silent methods too: the client gets a normal answer and not a
        // D-Bus error.
        ASSERT_EQ(bus.press(c.method, c.args), 0) << c.method;
        if (c.payload) {
            std::vector<std::string> got;
            // The event may arrive after gdbus has returned, so it is waited for. Each look
            // empties the shell, hence the gathering in `got`; comparing the whole list also
            // catches a press that emitted twice.
            ASSERT_TRUE(wait_until([&] {
                for (auto& p : a.actions()) got.push_back(p);
                return !got.empty();
            })) << c.method;
            EXPECT_EQ(got, std::vector<std::string>{*c.payload}) << c.method;
        } else {
            // An event that must not come cannot be waited for, so a wrong one gets 100 ms to show
            // up here and not in the next case.
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(a.actions().empty()) << c.method;
        }
    }
}

// Sets values through the command table as the page would and reads them back over D-Bus, which
// covers the argument names, the units and the D-Bus types in one go.
TEST(MediaControlsTest, NowPlayingAndPlaybackStateAreVisibleToClients) {
    ScratchDir dir;
    const std::string runtime = dir.sub("runtime");
    ::mkdir(runtime.c_str(), 0700);
    // Must be set before the artwork is first asked for: the file is written once per process and
    // its address stays the same from then on.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    SessionBus bus(dir);
    ASSERT_TRUE(bus.ready);
    App a;
    ASSERT_TRUE(a.has_controls());
    ASSERT_TRUE(bus.player_on_bus());

    EXPECT_EQ(a.call("media_set_now_playing", {{"title", "Evening Song"}, {"artist", "Lumivox"}, {"durationSecs", 93.5}}).text,
              "null");
    const std::string meta = bus.player("Metadata");
    EXPECT_NE(meta.find("'xesam:title': <'Evening Song'>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("'xesam:artist': <['Lumivox']>"), std::string::npos) << meta;
    // Seconds go out as whole microseconds: 93.5 * 1000000 = 93500000.
    EXPECT_NE(meta.find("'mpris:length': <int64 93500000>"), std::string::npos) << meta;
    const std::string art = "file://" + runtime + "/lumivox/now-playing-artwork.png";
    EXPECT_NE(meta.find("'mpris:artUrl': <'" + art + "'>"), std::string::npos) << meta;

    struct Case {
        const char* state;
        double position;
        const char* status;
        const char* position_text;
    };
    // State names are matched exactly, so "Playing" with a capital counts as stopped. A stopped
    // player reports position 0 whatever was sent, here 4 and 7. Of the others, 12.5 s becomes
    // 12500000, -3 becomes 0 and 1e30 ends at the largest 64-bit value.
    const std::vector<Case> cases = {
        {"playing", 12.5, "(<'Playing'>,)\n", "(<int64 12500000>,)\n"},
        {"paused", -3, "(<'Paused'>,)\n", "(<int64 0>,)\n"},
        {"Playing", 4, "(<'Stopped'>,)\n", "(<int64 0>,)\n"},
        {"stopped", 7, "(<'Stopped'>,)\n", "(<int64 0>,)\n"},
        {"playing", 1e30, "(<'Playing'>,)\n", "(<int64 9223372036854775807>,)\n"},
    };
    // The properties are read without a wait, so a command must have taken effect for clients by
    // the time it answers. The cases run on one App, each replacing the state the one before left.
    for (const Case& c : cases) {
        EXPECT_EQ(a.call("media_set_playback", {{"state", c.state}, {"positionSecs", c.position}}).text, "null");
        EXPECT_EQ(bus.player("PlaybackStatus"), c.status) << c.state;
        EXPECT_EQ(bus.player("Position"), c.position_text) << c.state;
    }
    EXPECT_EQ(a.call("media_clear").text, "null");
    EXPECT_EQ(bus.player("PlaybackStatus"), "(<'Stopped'>,)\n");
    EXPECT_NE(bus.player("Metadata").find("Evening Song"), std::string::npos) << "the metadata stays";

    // A negative length is published as 0; the entry is not left out.
    EXPECT_EQ(a.call("media_set_now_playing", {{"title", "Other"}, {"artist", "Lumivox"}, {"durationSecs", -1}}).text, "null");
    EXPECT_NE(bus.player("Metadata").find("'mpris:length': <int64 0>"), std::string::npos);
    // A missing key and a value of the wrong type have different texts, and both name the argument
    // in the page's spelling.
    EXPECT_EQ(a.call("media_set_playback", {{"state", "playing"}}).text,
              "invalid args `positionSecs` for command `media_set_playback`: command media_set_playback missing "
              "required key positionSecs");
    EXPECT_EQ(a.call("media_set_now_playing", {{"title", "x"}, {"artist", "y"}, {"durationSecs", "long"}}).text,
              "invalid args `durationSecs` for command `media_set_now_playing`: invalid type: string \"long\", "
              "expected f64");
}

TEST(MediaControlsTest, ArtworkIsWrittenOnceIntoAPrivateFolder) {
    ScratchDir dir;
    const std::string runtime = dir.sub("runtime");
    ::mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    App a(false);  // no controls: the artwork is written all the same
    ASSERT_EQ(a.call("media_set_now_playing", {{"title", "t"}, {"artist", "a"}, {"durationSecs", 1}}).text, "null");
    const std::string path = runtime + "/lumivox/now-playing-artwork.png";
    struct stat first {}, folder {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    ASSERT_EQ(::stat((runtime + "/lumivox").c_str(), &folder), 0);
    // The mask leaves only the permission bits, as st_mode holds the file type too. Folder and
    // file are open to this user alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    std::ifstream png(path, std::ios::binary);
    // 24 bytes reach to the end of the picture's size: 8 of signature, 8 for the length and type
    // of the first chunk, then 4 each for width and height.
    std::vector<unsigned char> head(24);
    png.read(reinterpret_cast<char*>(head.data()), 24);
    EXPECT_EQ(std::vector<unsigned char>(head.begin(), head.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    // PNG stores numbers with the high byte first, so the low half of the width is in bytes 18 and
    // 19: 2 * 256 + 0 = 512.
    EXPECT_EQ(head[18] * 256 + head[19], 512);  // width
    EXPECT_EQ(head[22] * 256 + head[23], 512);  // height
    ::unlink(path.c_str());
    // The file has just been deleted, so this second call would bring it back if the artwork were
    // written per call.
    ASSERT_EQ(a.call("media_set_now_playing", {{"title", "t"}, {"artist", "a"}, {"durationSecs", 1}}).text, "null");
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "written once per process";
    EXPECT_EQ(artwork_url(), "file://" + path) << "never a fixed name in the shared temporary folder";
}

// Needs a process that has not asked for the artwork yet; an earlier call would have settled on
// another folder.
TEST(MediaControlsTest, WithoutARuntimeFolderTheArtworkGetsAFreshPrivateFolder) {
    unsetenv("XDG_RUNTIME_DIR");
    const auto url = artwork_url();
    ASSERT_TRUE(url.has_value());
    const std::string path = url->substr(std::string("file://").size());
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(folder.rfind("/tmp/lumivox-", 0), 0u) << folder;
    // The X's are the usual placeholder of mkdtemp; finding them would mean that no unique name
    // was made.
    EXPECT_NE(folder, "/tmp/lumivox-XXXXXX");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(folder);
}

// The removal happens while a process ends, so a child makes the folder and sends its address
// through a pipe, and the parent looks for the folder after the child is gone.
TEST(MediaControlsTest, AFreshArtworkFolderGoesWhenTheProcessEnds) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        unsetenv("XDG_RUNTIME_DIR");
        // A failure turns into an empty text, which the parent's check of the prefix then rejects.
        const std::string url = artwork_url().value_or("");
        const ssize_t wrote = ::write(pipe_ends[1], url.data(), url.size());
        ::close(pipe_ends[1]);
        // std::exit runs the atexit handlers that the removal depends on; _exit would skip them
        // and leave the folder behind.
        std::exit(wrote == static_cast<ssize_t>(url.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string url;
    char chunk[256];
    // read gives 0 only when no write end is open any more, so the parent had to close its own
    // copy first or this loop would never end.
    for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) url.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    // The folder may exist until the child has fully ended, so the check below is only meaningful
    // after this wait.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(url.rfind("file:///tmp/lumivox-", 0), 0u) << url;
    const std::string path = url.substr(std::string("file://").size());
    EXPECT_FALSE(std::filesystem::exists(path.substr(0, path.rfind('/')))) << path;
}

// Two different causes lead to a state without controls. In both the start-up reports a reason,
// and the commands still answer as if they had worked.
TEST(MediaControlsTest, WithoutAWindowOrABusEveryCommandDoesNothing) {
    struct Case {
        const char* name;
        bool window;
        bool bus;
        // The full reason, or null where only the fixed prefix is compared.
        const char* reason;
    };
    for (const Case c : {Case{"no main window", false, true, "main window not found for media controls"},
                         Case{"no session bus", true, false, nullptr}}) {
        ScratchDir dir;
        std::optional<SessionBus> bus;
        // Nothing listens at the other address. Setting it also replaces an address from the
        // environment, so the desktop's real bus is not used by mistake.
        if (c.bus) bus.emplace(dir);
        else setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.sub("nobody")).c_str(), 1);
        ::testing::internal::CaptureStderr();
        // The reason is printed by the set-up hook inside this constructor, which is why the
        // capture starts before it.
        App a(c.window);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(a.has_controls()) << c.name;
        const std::string prefix = "Now Playing media controls unavailable: ";
        EXPECT_EQ(printed.substr(0, prefix.size()), prefix) << c.name << ": " << printed;
        if (c.reason) {
            EXPECT_EQ(printed, prefix + c.reason + "\n") << c.name;
        }
        EXPECT_EQ(a.call("media_set_now_playing", {{"title", "t"}, {"artist", "a"}, {"durationSecs", 1}}).text, "null");
        EXPECT_EQ(a.call("media_set_playback", {{"state", "playing"}, {"positionSecs", 1}}).text, "null");
        EXPECT_EQ(a.call("media_clear").text, "null");
        if (bus) {
            // The bus itself is up in this case, so the failed call shows that without a window
            // the player's name is not taken.
            EXPECT_NE(bus->press("org.mpris.MediaPlayer2.Player.PlayPause"), 0) << "nobody owns the name";
        }
        EXPECT_TRUE(a.actions().empty());
    }
}

}  // namespace
}  // namespace lumivox::media
