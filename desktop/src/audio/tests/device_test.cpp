// The audio engine on real user-space sound servers started by the tests themselves: JACK's
// dummy driver for stream timing and the supervisor, PulseAudio with two null sinks for the
// default-device switch and recorded output, and the watcher that gives back what their servers
// leave in JACK's table. No sound card is needed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_commands.hpp"
#include "audio/jack_output.hpp"
#include "commands/testing/fake_shell.hpp"
#include "support/recording_synth.hpp"
#include "support/server_process.hpp"

namespace lumivox::audio {
namespace {

using namespace std::chrono_literals;
using desktop::Json;
using desktop::testing::call_command;
using desktop::testing::CallResult;
using desktop::testing::FakeShell;
using testing::JackServer;
using testing::PulseServer;
using testing::ScratchDir;
using testing::ServerProcess;
using testing::unique_name;
using testing::wait_until;

// The desktop's command table with the system's audio output and FluidSynth.
struct App {
    App()
        : shell(std::make_shared<FakeShell>()),
          app(std::make_shared<desktop::AppHandle>(shell, 2, 1)),
          table(desktop::build_command_table(*app)) {
        AudioEngineState& s = app->get<AudioEngineState>();
        s.resource_dir = []() -> Result<std::string> { return std::string("/nonexistent"); };
        s.build_time_dir = "/nonexistent";
        s.system_soundfont = LUMIVOX_TEST_SOUNDFONT;
    }
    ~App() { app->shutdown(); }
    CallResult call(const std::string& name, Json args = Json::object()) {
        return call_command(table, app, name, std::move(args));
    }
    std::shared_ptr<AudioEngine> engine() {
        auto e = engine_handle_from_state(app->get<AudioEngineState>());
        return e.ok() ? *e : nullptr;
    }
    std::vector<FakeShell::Event> events() { return shell->take_events(); }

    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<desktop::AppHandle> app;
    desktop::CommandTable table;
};

// A melody of eight quarter notes at 120 BPM with a chord under it and the click.
Json melody_payload() {
    Json notes = Json::array();
    for (int i = 0; i < 8; ++i) {
        notes.push_back({{"channel", 0}, {"key", 60 + (i % 5)}, {"velocity", 100}, {"start_seconds", i * 0.5},
                         {"duration_seconds", 0.45}});
        notes.push_back({{"channel", 9}, {"key", i % 4 == 0 ? 76 : 77}, {"velocity", 80}, {"start_seconds", i * 0.5},
                         {"duration_seconds", 0.06}, {"click", true}});
    }
    for (int key : {48, 52, 55}) {
        notes.push_back({{"channel", 2}, {"key", key}, {"velocity", 80}, {"start_seconds", 0}, {"duration_seconds", 4}});
    }
    return {{"notes", notes},
            {"program_changes", {{{"channel", 0}, {"program", 0}}, {{"channel", 2}, {"program", 48}}}},
            {"control_changes", {{{"channel", 2}, {"controller", 10}, {"value", 44}}}},
            {"click_muted", false}};
}

TEST(DeviceTest, PlaysAndStopsAnArrangementOnJack) {
    ScratchDir dir;
    JackServer jack(dir, unique_name("lvx-play"));
    ASSERT_TRUE(jack.ready()) << jack.log();
    App a;
    auto init = a.call("audio_init");
    ASSERT_TRUE(init.ok) << init.text;
    EXPECT_EQ(init.text, R"({"sample_rate":48000,"already_initialized":false})");
    auto engine = a.engine();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(wait_until([&] { return engine->cells()->render_counter.load() >= 48000; }))
        << "the dummy driver drives the stream";

    // Record what the engine sends to JACK while the arrangement plays.
    ServerProcess recorder({"jack_rec", "-f", dir.sub("jack.wav"), "-d", "3", "-b", "16", "Lumivox:outport 0",
                            "Lumivox:outport 1"},
                           dir.sub("jack_rec.log"));
    std::this_thread::sleep_for(300ms);
    auto played = a.call("audio_play_arrangement", {{"payload", melody_payload()}});
    ASSERT_TRUE(played.ok) << played.text;
    EXPECT_EQ(played.text, R"({"scheduled_events":41,"duration_seconds":4.0,"generation":1})");
    ASSERT_TRUE(wait_until([&] { return engine->cells()->arrangement_active.load(); }));
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(engine->cells()->arrangement_active.load()) << "still playing a second in";
    EXPECT_EQ(a.call("audio_stop_arrangement").text, "null");
    ASSERT_TRUE(wait_until([&] { return !engine->cells()->arrangement_active.load(); }));
    EXPECT_EQ(recorder.wait(), 0) << recorder.log();
    EXPECT_GT(testing::max_amplitude(dir.sub("jack.wav"), dir), 0.05) << "the recorded output is not silent";
    EXPECT_TRUE(a.events().empty()) << "no rebuild while the server runs";
}

// Two processes of the program choose their sound output at once, each on a JACK server of its
// own, as a window and a browser bridge may: every look of each finds its server's playback ports.
// (JACK calls a new client back on a socket named after the client and the user alone, so two
// clients of one name opened together in two processes took each other's, and one open failed.)
TEST(DeviceTest, TwoProcessesChooseTheirJackOutputAtOnce) {
    ScratchDir dir;
    JackServer other(dir, unique_name("lvx-looks-b"));
    ASSERT_TRUE(other.ready()) << other.log();
    JackServer jack(dir, unique_name("lvx-looks-a"));  // the process's own server: named last
    ASSERT_TRUE(jack.ready()) << jack.log();
    ServerProcess looks({LUMIVOX_JACK_LOOKS, other.name(), "100"}, dir.sub("looks.log"));
    int chosen = 0, missed = 0;
    std::optional<int> code;
    while (!(code = looks.wait_for(0ms))) {
        const std::optional<std::unique_ptr<OutputDevice>> device = jack_output_device();
        if (device && *device && (*device)->name() == "system") ++chosen;
        else ++missed;
    }
    EXPECT_GT(chosen, 0);
    EXPECT_EQ(missed, 0) << "of " << chosen + missed << " looks";
    EXPECT_EQ(*code, 0) << looks.log();
}

TEST(DeviceTest, SupervisorRebuildsAfterTheServerComesBack) {
    ScratchDir dir;
    JackServer jack(dir, unique_name("lvx-rebuild"));
    ASSERT_TRUE(jack.ready()) << jack.log();
    setenv("PULSE_SERVER", ("unix:" + dir.sub("no-pulse")).c_str(), 1);  // only JACK can serve
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    auto engine = a.engine();
    ASSERT_TRUE(wait_until([&] { return engine->cells()->render_counter.load() > 0; }));
    ASSERT_TRUE(a.call("audio_set_master_volume", {{"volume", 0.3}}).ok);

    jack.stop();
    std::this_thread::sleep_for(3500ms);  // the counter stalls; rebuilds fail while no server runs
    EXPECT_TRUE(a.events().empty());
    ASSERT_TRUE(jack.start()) << jack.log();
    std::vector<FakeShell::Event> seen;
    // Each rebuild opens a stream and loads the SoundFont again: on a machine busy with the rest of the
    // suite the one after the server's return has taken more than 8 s.
    ASSERT_TRUE(wait_until([&] {
        for (auto& e : a.events()) seen.push_back(e);
        return !seen.empty();
    }, 30000ms));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "audio-engine-rebuilt");
    const Json payload = Json::parse(seen[0].payload);
    EXPECT_EQ(payload["generation"], 1);
    EXPECT_EQ(payload["sample_rate"], 48000);
    EXPECT_TRUE(payload["reason"] == "counter_stalled" || payload["reason"] == "stream_error") << seen[0].payload;
    const std::uint64_t counter = engine->cells()->render_counter.load();
    EXPECT_TRUE(wait_until([&] { return engine->cells()->render_counter.load() > counter + 4800; }));
    EXPECT_FLOAT_EQ(engine->cells()->master_volume.load(), 0.3f);
    auto played = a.call("audio_play_arrangement", {{"payload", melody_payload()}});
    EXPECT_EQ(Json::parse(played.text)["generation"], 1) << "playback generations are the commands' own";
    EXPECT_TRUE(wait_until([&] { return engine->cells()->arrangement_active.load(); }));
}

TEST(DeviceTest, DefaultSinkSwitchRebuildsOntoTheNewSink) {
    ScratchDir dir;
    setenv("JACK_DEFAULT_SERVER", unique_name("lvx-none").c_str(), 1);  // no JACK server: PulseAudio serves
    setenv("JACK_NO_START_SERVER", "1", 1);
    PulseServer pulse(dir);
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    App a;
    auto init = a.call("audio_init");
    ASSERT_TRUE(init.ok) << init.text;
    auto engine = a.engine();
    {
        auto guard = engine->lock().lock();
        ASSERT_TRUE(guard.ok());
        EXPECT_EQ((*guard)->device_name, "LumivoxSinkA");
    }

    auto record = [&](const std::string& sink, const std::string& file) {
        ServerProcess recorder({"parec", "-d", sink + ".monitor", "--file-format=wav", dir.sub(file)},
                               dir.sub("parec.log"));
        // Recording has begun once samples arrive after the header.
        EXPECT_TRUE(wait_until([&] {
            std::error_code ec;
            return std::filesystem::file_size(dir.sub(file), ec) > 4096 && !ec;
        }));
        auto played = a.call("audio_play_arrangement", {{"payload", melody_payload()}});
        EXPECT_TRUE(played.ok) << played.text;
        std::this_thread::sleep_for(2000ms);
        recorder.stop();
        return testing::max_amplitude(dir.sub(file), dir);
    };
    EXPECT_GT(record("lvx_a", "a.wav"), 0.05) << pulse.log();

    ASSERT_TRUE(pulse.set_default_sink("lvx_b"));
    std::vector<FakeShell::Event> seen;
    ASSERT_TRUE(wait_until([&] {
        for (auto& e : a.events()) seen.push_back(e);
        return !seen.empty();
    }));
    EXPECT_EQ(seen[0].name, "audio-engine-rebuilt");
    const Json payload = Json::parse(seen[0].payload);
    EXPECT_EQ(payload["reason"], "default_device_changed") << seen[0].payload;
    EXPECT_EQ(payload["generation"], 1);
    {
        auto guard = engine->lock().lock();
        EXPECT_EQ((*guard)->device_name, "LumivoxSinkB");
    }
    EXPECT_GT(record("lvx_b", "b.wav"), 0.05) << "the rebuilt stream plays on the new default sink";
}

// A test's watcher of JACK servers, once its test has ended, gives back only the entries in JACK's
// table that its own servers left: server names follow the checkout, so an entry of the same name
// may be another test's, which runs a server of that name again a moment later.
TEST(DeviceTest, AWatcherGivesBackOnlyTheEntriesItsOwnServersLeft) {
    ScratchDir dir;
    const std::string name = unique_name("lvx-watched");
    // Another test's server, killed: its entry stays (and is given back when `other` goes).
    JackServer other(dir, name);
    ASSERT_TRUE(other.ready()) << other.log();
    const pid_t left_by = other.pid();
    kill(left_by, SIGKILL);
    other.stop();
    auto table = [&] { return testing::command_output({"python3", testing::jack_servers_script(), "table"}, dir.sub("table.txt")); };
    const std::string entry = name + " " + std::to_string(left_by) + " gone";
    ASSERT_NE(table().find(entry), std::string::npos) << table();

    // A test that noted a server of that name of its own, and ends.
    ServerProcess watched({"sleep", "600"}, dir.sub("sleep.log"));
    const std::string ledger = dir.sub("ledger");
    std::filesystem::create_directories(ledger);
    const char* run_ledger = std::getenv("LUMIVOX_JACK_LEDGER");
    const std::optional<std::string> kept = run_ledger ? std::optional<std::string>(run_ledger) : std::nullopt;
    setenv("LUMIVOX_JACK_LEDGER", ledger.c_str(), 1);
    std::string list = testing::command_output(
        {"python3", testing::jack_servers_script(), "watch", std::to_string(watched.pid())}, dir.sub("watch.txt"));
    if (kept) setenv("LUMIVOX_JACK_LEDGER", kept->c_str(), 1);
    else unsetenv("LUMIVOX_JACK_LEDGER");
    while (!list.empty() && list.back() == '\n') list.pop_back();
    ASSERT_TRUE(std::filesystem::exists(list)) << list;
    std::ofstream(list, std::ios::app) << name << " " << watched.pid() << "\n";
    watched.stop();
    // The watcher notes the names it is done with as it ends.
    auto done = [&] {
        for (const auto& f : std::filesystem::directory_iterator(ledger)) {
            if (f.path().extension() == ".names") return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(done, 60000ms));
    EXPECT_NE(table().find(entry), std::string::npos) << "the other test's entry was taken\n" << table();
}

}  // namespace
}  // namespace lumivox::audio
