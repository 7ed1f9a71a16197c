// The audio commands through the command table, on a fake output host.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_commands.hpp"
#include "commands/log.hpp"
#include "commands/testing/fake_shell.hpp"
#include "commands/text_util.hpp"
#include "support/fake_output.hpp"
#include "support/recording_synth.hpp"

namespace lumivox::audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::Json;
using desktop::testing::call_command;
using desktop::testing::CallResult;
using desktop::testing::FakeShell;
using testing::FakeDeviceSettings;
using testing::FakeOutputHost;
using testing::SynthLog;
using testing::wait_until;

// A private scratch folder, removed afterwards.
struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/lumivox-audio-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string sub(const std::string& name) const { return (fs::path(path) / name).string(); }
    // Creates the missing parent folders first, so touching "a.sf2/x" turns "a.sf2" into a folder;
    // the search-order test relies on this.
    void touch(const std::string& relative) const {
        fs::create_directories(fs::path(sub(relative)).parent_path());
        std::ofstream(sub(relative)) << "";
    }
    std::string path;
};

// The fixture most tests here start from: the real command table over a fake shell, a fake output
// host and a synthesiser that writes down its calls. Commands go in through call(), and their
// effect is read back from synth_log with heard() and count(). The members are initialised in the
// order they are declared, which matters for `table`, since it is built from `app`.
struct App {
    explicit App(FakeDeviceSettings settings = {})
        : shell(std::make_shared<FakeShell>()),
          app(std::make_shared<desktop::AppHandle>(shell, 2, 1)),
          table(desktop::build_command_table(*app)),
          host(std::make_shared<FakeOutputHost>(settings)),
          synth_log(std::make_shared<SynthLog>()) {
        // The fakes and scratch paths go into the shared state before any command runs. A test may
        // still replace them after construction, as long as it does so before the audio_init that
        // should see them.
        AudioEngineState& s = state();
        s.host = host;
        s.make_synth = testing::recording_synth_maker(synth_log);
        // The lambda keeps `this`, so the App has to stay at its address while a command may still
        // ask for the folder.
        s.resource_dir = [this]() -> Result<std::string> { return dirs.sub("resources"); };
        s.build_time_dir = dirs.sub("desktop");
        s.system_soundfont = LUMIVOX_TEST_SOUNDFONT;
    }
    // Shuts down while the host, the log and the scratch folder still exist, because members are
    // destroyed only after this body has run.
    ~App() { app->shutdown(); }

    AudioEngineState& state() { return app->get<AudioEngineState>(); }
    CallResult call(const std::string& name, Json args = Json::object()) {
        return call_command(table, app, name, std::move(args));
    }
    // Waits until the synthesiser has seen `call` (n times).
    bool heard(const std::string& call, std::size_t n = 1, std::chrono::milliseconds limit = 30000ms) {
        // `n` is a total since the log was created or last cleared, not a number of further calls.
        // To wait for one more call, take count() first and pass that plus one.
        return wait_until([&] { return count(call) >= n; }, limit);
    }
    // Compares whole entries, so "on 0 60 100" does not match a note-on with another velocity. It
    // works on a snapshot, while the audio side may go on adding calls.
    std::size_t count(const std::string& call) {
        auto calls = synth_log->snapshot();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // Declared first and so destroyed last: the folder outlives everything below that may hold
    // paths into it.
    TempDir dirs;
    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<desktop::AppHandle> app;
    desktop::CommandTable table;
    std::shared_ptr<FakeOutputHost> host;
    std::shared_ptr<SynthLog> synth_log;
};

Json parse(const std::string& text) { return Json::parse(text); }

TEST(AudioCommandsTest, InitCreatesOneEngineAndAnswersAlreadyInitializedAfter) {
    App a;
    auto first = a.call("audio_init");
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_EQ(first.text, R"({"sample_rate":48000,"already_initialized":false})");
    auto second = a.call("audio_init");
    EXPECT_EQ(second.text, R"({"sample_rate":48000,"already_initialized":true})");
    EXPECT_EQ(a.host->streams_built(), 1);
}

// However the four calls interleave, exactly one may report that it created the engine; the other
// three must find it ready. A stream count of 1 shows that no second engine was built and thrown
// away.
TEST(AudioCommandsTest, ConcurrentInitsMakeOneEngine) {
    App a;
    std::vector<std::string> answers(4);
    std::vector<std::thread> callers;
    // Each thread writes to its own element of `answers`, whose size is already fixed, so the
    // strings need no lock; they are read only after the joins.
    for (auto& answer : answers) callers.emplace_back([&a, &answer] { answer = a.call("audio_init").text; });
    for (auto& t : callers) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"sample_rate":48000,"already_initialized":false})"), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"sample_rate":48000,"already_initialized":true})"), 3);
    EXPECT_EQ(a.host->streams_built(), 1);
}

// Two names in two base folders plus the system path make five candidates. The text has to list
// them name by name, with both folders under the first name before the second name starts.
TEST(AudioCommandsTest, MissingSoundFontListsEveryCandidate) {
    App a;
    a.state().system_soundfont = a.dirs.sub("no-system.sf2");
    auto r = a.call("audio_init");
    ASSERT_FALSE(r.ok);
    const std::string res = a.dirs.sub("resources/soundfonts/"), dev = a.dirs.sub("desktop/soundfonts/");
    EXPECT_EQ(r.text, "SoundFont not found. Looked in: " + res + "Lumivox.sf2, " + dev + "Lumivox.sf2, " + res +
                          "MuseScore_General.sf2, " + dev + "MuseScore_General.sf2, " + a.dirs.sub("no-system.sf2") +
                          ". Install Debian's General MIDI SoundFont (timgm6mb-soundfont, listed in "
                          "scripts/deps/audio.txt) or put Lumivox.sf2 into desktop/soundfonts (see "
                          "desktop/soundfonts/README.md).");
    // What the text points at is there.
    EXPECT_TRUE(fs::exists(fs::path(LUMIVOX_SOURCE_DIR) / "scripts/deps/audio.txt"));
    EXPECT_TRUE(fs::exists(fs::path(LUMIVOX_SOURCE_DIR) / "desktop/soundfonts/README.md"));
    // Nothing was stored: the next call searches again.
    a.state().system_soundfont = LUMIVOX_TEST_SOUNDFONT;
    EXPECT_TRUE(a.call("audio_init").ok);
}

// Calls find_soundfont directly, without an App, on folders that hold only the entries each case
// names.
TEST(AudioCommandsTest, SoundFontSearchOrder) {
    struct Case {
        const char* name;
        // Paths are created with touch(), so parent folders appear as a side effect.
        std::vector<std::string> present;  // relative to the scratch folder
        std::string expected;              // relative; "system" for the fallback
    };
    const std::vector<Case> cases = {
        {"only the second name in the resources", {"res/soundfonts/MuseScore_General.sf2"},
         "res/soundfonts/MuseScore_General.sf2"},
        {"the first name in the build folder wins over the second anywhere",
         {"res/soundfonts/MuseScore_General.sf2", "dev/soundfonts/Lumivox.sf2"}, "dev/soundfonts/Lumivox.sf2"},
        {"resources before the build folder", {"res/soundfonts/Lumivox.sf2", "dev/soundfonts/Lumivox.sf2"},
         "res/soundfonts/Lumivox.sf2"},
        {"a folder counts as present", {"res/soundfonts/Lumivox.sf2/x"}, "res/soundfonts/Lumivox.sf2"},
        {"the system SoundFont last", {}, "system"},
    };
    for (const Case& c : cases) {
        // A new scratch folder for each case, so that entries from an earlier case cannot win the
        // search.
        TempDir dirs;
        for (const auto& p : c.present) dirs.touch(p);
        auto found = find_soundfont({dirs.sub("res"), dirs.sub("dev")}, dirs.sub("gm.sf2"));
        if (c.expected == "system") {
            // Run once without the system file to show that nothing else matches, then again with
            // it, so the second result can only come from the fallback.
            EXPECT_FALSE(found.ok()) << c.name;
            dirs.touch("gm.sf2");
            found = find_soundfont({dirs.sub("res"), dirs.sub("dev")}, dirs.sub("gm.sf2"));
            ASSERT_TRUE(found.ok()) << c.name;
            EXPECT_EQ(*found, dirs.sub("gm.sf2")) << c.name;
        } else {
            ASSERT_TRUE(found.ok()) << c.name;
            EXPECT_EQ(*found, dirs.sub(c.expected)) << c.name;
        }
    }
}

// Each block has its own App, because a poisoned lock or a replaced folder would carry over into
// the next check.
TEST(AudioCommandsTest, InitFailuresBeforeTheEngine) {
    {
        App a;
        a.state().resource_dir = []() -> Result<std::string> { return cantor::engine::error_text("no program path"); };
        EXPECT_EQ(a.call("audio_init").text, "resolve resource dir: no program path");
    }
    {
        App a;
        // The byte FF never occurs in UTF-8, yet Linux accepts it in a file name. The SoundFont
        // really exists under this folder, so the search finds it first and fails only on the
        // encoding check.
        const std::string odd = a.dirs.sub("res\xff");
        a.state().resource_dir = [odd]() -> Result<std::string> { return odd; };
        fs::create_directories(fs::path(odd) / "soundfonts");
        std::ofstream(fs::path(odd) / "soundfonts" / "Lumivox.sf2") << "";
        // The expected text passes the folder through name_as_text, since the raw FF byte cannot
        // stand in the answer as it is.
        EXPECT_EQ(a.call("audio_init").text, "soundfont path not UTF-8: " + desktop::name_as_text(odd) + "/soundfonts/Lumivox.sf2");
    }
    {
        App a;
        a.host->change([](FakeDeviceSettings& s) { s.present = false; });
        EXPECT_EQ(a.call("audio_init").text, "no default audio output device");
        // With the device back, the same App initialises: the failed attempt left nothing behind
        // that blocks a later one.
        a.host->change([](FakeDeviceSettings& s) { s.present = true; });
        EXPECT_TRUE(a.call("audio_init").ok);
    }
    {
        App a;
        // Poisoning the gate and poisoning the engine state give different texts, which shows
        // which of the two locks a command stopped at.
        a.state().init_gate.poison();
        EXPECT_EQ(a.call("audio_init").text, "audio init gate poisoned");
    }
    {
        App a;
        a.state().engine.poison();
        EXPECT_EQ(a.call("audio_init").text, "engine state poisoned");
        // Stop normally succeeds without an engine, so this error shows that it does look at the
        // engine state and reports a poisoned one.
        EXPECT_EQ(a.call("audio_stop_arrangement").text, "engine state poisoned");
        EXPECT_EQ(a.call("audio_note_off_live", {{"channel", 0}, {"key", 1}}).text, "engine state poisoned");
    }
}

// Stopping and setting the volume are accepted without an engine and answer null; the other
// commands listed must name audio_init as the missing step. The arguments are all well formed, so
// a failure can only come from the absent engine.
TEST(AudioCommandsTest, CommandsBeforeInit) {
    App a;
    struct Case {
        const char* name;
        Json args;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"audio_stop_arrangement", Json::object(), true},
        {"audio_set_master_volume", {{"volume", 0.5}}, true},
        {"audio_play_arrangement", {{"payload", {{"notes", Json::array()}, {"program_changes", Json::array()}}}}, false},
        {"audio_set_playback_click", {{"enabled", true}}, false},
        {"audio_preview_note", {{"channel", 0}, {"key", 60}, {"velocity", 90}, {"durationMs", 10}, {"program", 0}}, false},
        {"audio_note_on_live", {{"channel", 0}, {"key", 60}, {"velocity", 90}}, false},
        {"audio_note_off_live", {{"channel", 0}, {"key", 60}}, false},
        {"audio_program_change", {{"channel", 0}, {"program", 1}}, false},
        {"audio_metronome_click", {{"strong", true}, {"velocity", 90}}, false},
        {"audio_test_tone", Json::object(), false},
    };
    for (const Case& c : cases) {
        auto r = a.call(c.name, c.args);
        // Separates a command the table does not know from one that ran and failed; without it a
        // misspelt name would look like a failure.
        ASSERT_TRUE(r.handled) << c.name;
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.text, c.ok ? "null" : "audio engine not initialized; call audio_init first") << c.name;
    }
}

// An empty arrangement still uses up a generation, so the second play answers 2. Its 4 events are
// the note's on and off, one program change and one control change, and its duration is the note's
// end, 1.0 + 0.5 = 1.5 seconds. The controller value 200 reaches the synthesiser as 127.
TEST(AudioCommandsTest, PlayAnswersEventsDurationAndGeneration) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    auto empty = a.call("audio_play_arrangement", {{"payload", {{"notes", Json::array()}, {"program_changes", Json::array()}}}});
    EXPECT_EQ(empty.text, R"({"scheduled_events":0,"duration_seconds":0.0,"generation":1})");
    Json payload = {{"notes", {{{"channel", 0}, {"key", 60}, {"velocity", 100}, {"start_seconds", 1.0}, {"duration_seconds", 0.5}}}},
                    {"program_changes", {{{"channel", 0}, {"program", 5}}}},
                    {"control_changes", {{{"channel", 0}, {"controller", 7}, {"value", 200}}}}};
    auto played = a.call("audio_play_arrangement", {{"payload", payload}});
    EXPECT_EQ(played.text, R"({"scheduled_events":4,"duration_seconds":1.5,"generation":2})");
    EXPECT_TRUE(a.heard("pc 0 5"));
    EXPECT_TRUE(a.heard("cc 0 7 127"));
    EXPECT_TRUE(a.heard("on 0 60 100", 1));
}

// Shows that a stop carrying an old generation does nothing, so a late stop for one arrangement
// cannot silence the one that replaced it.
TEST(AudioCommandsTest, StopNamesTheNewestGenerationUnlessGiven) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    // A 30 second note keeps the arrangement playing for the whole test, so its natural end cannot
    // be mistaken for a stop.
    Json payload = {{"notes", {{{"channel", 0}, {"key", 60}, {"velocity", 100}, {"start_seconds", 0}, {"duration_seconds", 30}}}},
                    {"program_changes", Json::array()}};
    EXPECT_EQ(parse(a.call("audio_play_arrangement", {{"payload", payload}}).text)["generation"], 1);
    ASSERT_TRUE(a.heard("on 0 60 100", 1));
    EXPECT_EQ(parse(a.call("audio_play_arrangement", {{"payload", payload}}).text)["generation"], 2);
    // Waits for the second note-on, which shows that the second arrangement is installed, before
    // the baseline below is taken.
    ASSERT_TRUE(a.heard("on 0 60 100", 2));
    const std::size_t silenced = a.count("all -1");  // one per installed arrangement
    EXPECT_EQ(a.call("audio_stop_arrangement", {{"generation", 1}}).text, "null");
    // That something does not happen can only be checked by waiting: the pause gives the render
    // side time to act on the stale stop if it were going to.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(a.count("all -1"), silenced) << "an older generation is ignored";
    // A null generation counts as not given, so this stop applies to the newest arrangement, 2,
    // and adds exactly the silencing call the next line waits for.
    EXPECT_EQ(a.call("audio_stop_arrangement", {{"generation", nullptr}}).text, "null");
    EXPECT_TRUE(a.heard("all -1", silenced + 1));
}

// Covers a payload that lacks a field and a call that lacks the payload itself; both are refused
// while decoding. The play that follows must get generation 1, which it could not if either
// refusal had taken a number.
TEST(AudioCommandsTest, PayloadThatDoesNotDecodeQueuesNothing) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    auto r = a.call("audio_play_arrangement", {{"payload", {{"notes", Json::array()}}}});
    EXPECT_EQ(r.text, "invalid args `payload` for command `audio_play_arrangement`: missing field `program_changes`");
    r = a.call("audio_play_arrangement", Json::object());
    EXPECT_EQ(r.text,
              "invalid args `payload` for command `audio_play_arrangement`: command audio_play_arrangement missing "
              "required key payload");
    // No generation was used up by a refused payload.
    auto ok = a.call("audio_play_arrangement", {{"payload", {{"notes", Json::array()}, {"program_changes", Json::array()}}}});
    EXPECT_EQ(parse(ok.text)["generation"], 1);
}

// Before the note, a preview sets controller 7 to 127, controller 10 to 64 and then the program.
// The order matters, since a note started first would begin with the old settings. Velocity 300 is
// brought down to 127, and a duration of 0 must still give a note-on followed by a note-off.
TEST(AudioCommandsTest, PreviewPreparesTheChannelThenEndsTheNote) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    for (std::uint32_t ms : {0u, 150u}) {
        // Starts each round with an empty log, so the note-off awaited below and the full sequence
        // compared belong to this duration alone.
        a.synth_log->clear();
        auto r = a.call("audio_preview_note",
                        {{"channel", 0}, {"key", 60}, {"velocity", 300}, {"durationMs", ms}, {"program", 5}});
        ASSERT_EQ(r.text, "null");
        ASSERT_TRUE(a.heard("off 0 60")) << ms;
        EXPECT_EQ(a.synth_log->snapshot(),
                  (std::vector<std::string>{"cc 0 7 127", "cc 0 10 64", "pc 0 5", "on 0 60 127", "off 0 60"}))
            << ms;
    }
}

// Both previews use channel 0 and key 64. The first note-off would be due at 200 ms, in the middle
// of the second note, which starts at about 50 ms and lasts 700 ms. Only the second note's own
// note-off, at about 750 ms, may reach the synthesiser.
TEST(AudioCommandsTest, DelayedNoteOffNeverEndsANewerNoteOnTheSameKey) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    Json first = {{"channel", 0}, {"key", 64}, {"velocity", 90}, {"durationMs", 200}, {"program", 0}};
    Json second = {{"channel", 0}, {"key", 64}, {"velocity", 91}, {"durationMs", 700}, {"program", 0}};
    // Taken before the first call, so the 700 ms bound below holds however slowly the calls run:
    // the second note cannot start before this point.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(a.call("audio_preview_note", first).text, "null");
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(a.call("audio_preview_note", second).text, "null");
    ASSERT_TRUE(a.heard("off 0 64", 1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms) << "the first preview's note-off was skipped";
    // Leaves time for a second note-off to show up before the count is taken as final.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(a.count("off 0 64"), 1u);
}

// While an arrangement owns the channel, a preview sends only its note and skips the volume, pan
// and program calls; otherwise the music would go on with the preview's instrument. The
// arrangement uses program 40 and the previews program 0, so the log shows whose change got
// through.
TEST(AudioCommandsTest, PreviewDuringPlaybackLeavesTheArrangementsChannelAlone) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    Json payload = {{"notes", {{{"channel", 0}, {"key", 60}, {"velocity", 100}, {"start_seconds", 0}, {"duration_seconds", 30}}}},
                    {"program_changes", {{{"channel", 0}, {"program", 40}}}}};
    ASSERT_TRUE(a.call("audio_play_arrangement", {{"payload", payload}}).ok);
    // Sent at once, before the arrangement is installed, and again while it plays.
    ASSERT_EQ(a.call("audio_preview_note", {{"channel", 0}, {"key", 72}, {"velocity", 80}, {"durationMs", 10}, {"program", 0}}).text, "null");
    ASSERT_TRUE(a.heard("off 0 72"));
    ASSERT_EQ(a.call("audio_preview_note", {{"channel", 0}, {"key", 74}, {"velocity", 80}, {"durationMs", 10}, {"program", 0}}).text, "null");
    ASSERT_TRUE(a.heard("off 0 74"));
    // Checked after both note-offs have been heard, so any preparing calls from either preview
    // would already be in the log.
    EXPECT_EQ(a.count("pc 0 0"), 0u);
    EXPECT_EQ(a.count("cc 0 7 127"), 0u);
    EXPECT_EQ(a.count("pc 0 40"), 1u);
    // After a stop the preview prepares its channel again.
    ASSERT_TRUE(a.call("audio_stop_arrangement").ok);
    // The first "all -1" came from installing the arrangement, so the second is the stop itself.
    // Without this wait the preview could be handled while the arrangement still held the channel.
    ASSERT_TRUE(a.heard("all -1", 2));
    ASSERT_EQ(a.call("audio_preview_note", {{"channel", 0}, {"key", 76}, {"velocity", 80}, {"durationMs", 10}, {"program", 0}}).text, "null");
    EXPECT_TRUE(a.heard("pc 0 0"));
}

// A live note-on resets its channel first, so the program 40 chosen just before is replaced by 0.
// Velocity is kept within 1 to 127: a 0 is raised to 1, as MIDI reads a note-on with velocity 0 as
// a note-off.
TEST(AudioCommandsTest, LiveNotesResetTheChannelAndClicksAreShort) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    ASSERT_EQ(a.call("audio_program_change", {{"channel", 3}, {"program", 40}}).text, "null");
    ASSERT_EQ(a.call("audio_note_on_live", {{"channel", 3}, {"key", 50}, {"velocity", 0}}).text, "null");
    ASSERT_TRUE(a.heard("on 3 50 1"));
    ASSERT_EQ(a.call("audio_note_off_live", {{"channel", 3}, {"key", 50}}).text, "null");
    ASSERT_TRUE(a.heard("off 3 50"));
    auto calls = a.synth_log->snapshot();
    // Comparing the whole log also fixes the order: volume, pan and program all come before the
    // note they are meant for.
    EXPECT_EQ(calls, (std::vector<std::string>{"pc 3 40", "cc 3 7 127", "cc 3 10 64", "pc 3 0", "on 3 50 1", "off 3 50"}));

    // Taken before both clicks. The strong one plays key 76 and the weak one key 77, both on
    // channel 9, and neither note-off may complete the pair sooner than 60 ms after this point.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(a.call("audio_metronome_click", {{"strong", true}, {"velocity", 0}}).text, "null");
    ASSERT_EQ(a.call("audio_metronome_click", {{"strong", false}, {"velocity", 500}}).text, "null");
    ASSERT_TRUE(a.heard("off 9 76"));
    ASSERT_TRUE(a.heard("off 9 77"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
    EXPECT_EQ(a.count("on 9 76 1"), 1u);
    EXPECT_EQ(a.count("on 9 77 127"), 1u);
}

// The answer comes back with the planned duration, while the note-off arrives later. Waiting for
// that note-off first makes the snapshot below complete.
TEST(AudioCommandsTest, TestToneAnswersAndPlaysMiddleC) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    auto r = a.call("audio_test_tone");
    EXPECT_EQ(r.text, R"({"sample_rate":48000,"scheduled_note":60,"duration_ms":500})");
    ASSERT_TRUE(a.heard("off 0 60", 1));
    EXPECT_EQ(a.synth_log->snapshot(),
              (std::vector<std::string>{"cc 0 7 127", "cc 0 10 64", "pc 0 0", "on 0 60 100", "off 0 60"}));
}

// With no render callback running, commands stay queued: 1024 are accepted and the next is
// refused. The refusal has to reach the caller as an error instead of the command being dropped
// silently.
TEST(AudioCommandsTest, FullQueueIsTheCommandsError) {
    FakeDeviceSettings settings;
    settings.self_driven = false;  // nothing takes commands off the queue
    App a(settings);
    ASSERT_TRUE(a.call("audio_init").ok);
    // Each answer is checked, so a queue that filled up early would fail here with the index at
    // which it did.
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(a.call("audio_program_change", {{"channel", 0}, {"program", 1}}).text, "null") << i;
    }
    EXPECT_EQ(a.call("audio_program_change", {{"channel", 0}, {"program", 1}}).text, "audio command queue full");
    EXPECT_EQ(a.call("audio_set_master_volume", {{"volume", 0.2}}).text, "audio command queue full");
    auto play = a.call("audio_play_arrangement", {{"payload", {{"notes", Json::array()}, {"program_changes", Json::array()}}}});
    EXPECT_EQ(play.text, "audio command queue full");
    // The generation was used up all the same.
    a.host->latest()->pump(64);
    // The pump let the render side take commands, so there is room again. The refused play had
    // taken generation 1, which is why this one answers 2.
    play = a.call("audio_play_arrangement", {{"payload", {{"notes", Json::array()}, {"program_changes", Json::array()}}}});
    EXPECT_EQ(parse(play.text)["generation"], 2);
}

// No audio_init is called here, so an error about the arguments, in place of the missing engine,
// shows that decoding comes first. In the first case the velocity is wrong too and two arguments
// are absent, yet only `key` is reported: decoding stops at the first bad argument.
TEST(AudioCommandsTest, ArgumentsAreDecodedBeforeTheBody) {
    App a;
    struct Case {
        const char* command;
        Json args;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"audio_preview_note", {{"channel", 0}, {"key", 60.0}, {"velocity", 1.5}},
         "invalid args `key` for command `audio_preview_note`: invalid type: floating point `60.0`, expected i32"},
        {"audio_metronome_click", {{"strong", 1}, {"velocity", 90}},
         "invalid args `strong` for command `audio_metronome_click`: invalid type: integer `1`, expected a boolean"},
        {"audio_stop_arrangement", {{"generation", -1}},
         "invalid args `generation` for command `audio_stop_arrangement`: invalid value: integer `-1`, expected u64"},
        {"audio_set_master_volume", {{"volume", "loud"}},
         "invalid args `volume` for command `audio_set_master_volume`: invalid type: string \"loud\", expected f32"},
    };
    for (const Case& c : cases) EXPECT_EQ(a.call(c.command, c.args).text, c.expected) << c.command;
}

// Breaks the running stream from the device side and expects one event to tell the page why the
// engine was rebuilt. The generation in it counts separately from the playback generations, as
// nothing has been played here.
TEST(AudioCommandsTest, RebuildIsAnnouncedToThePage) {
    App a;
    ASSERT_TRUE(a.call("audio_init").ok);
    // The stream has to be there before it can be made to fail, since the next line uses it
    // without a check.
    ASSERT_TRUE(wait_until([&] { return a.host->latest() != nullptr; }));
    a.host->latest()->fail("unplugged");
    std::vector<FakeShell::Event> seen;
    ASSERT_TRUE(wait_until([&] {
        // take_events hands over what has gathered so far, so the results of repeated polls are
        // collected in `seen`, which the checks after the wait read.
        for (auto& e : a.shell->take_events()) seen.push_back(e);
        return !seen.empty();
    }));
    EXPECT_EQ(seen[0].name, "audio-engine-rebuilt");
    EXPECT_EQ(seen[0].payload, R"({"generation":1,"sample_rate":48000,"reason":"stream_error"})");
}

}  // namespace
}  // namespace lumivox::audio
