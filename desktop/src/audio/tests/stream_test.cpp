// Stream start, engine creation and the supervisor against a fake output host.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_stream.hpp"
#include "commands/log.hpp"
#include "support/fake_output.hpp"
#include "support/recording_synth.hpp"

namespace lumivox::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakeDeviceSettings;
using testing::FakeOutputHost;
using testing::SynthLog;
using testing::wait_until;

// Collects the back end's log lines for one test.
struct LogCapture {
    // The sink is global and may be called from the supervisor's thread, hence the lock. Declare
    // this before the engine in a test: locals are destroyed in reverse order, so the engine ends
    // while the capture still exists.
    LogCapture() {
        desktop::set_log_sink(
            [this](desktop::LogLevel, std::string_view, std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            },
            desktop::LogLevel::Info);
    }
    // The installed sink holds `this`, so it has to be replaced before the members go away.
    ~LogCapture() { desktop::set_log_sink({}, desktop::LogLevel::Error); }
    // Matches a whole line; a prefix or a part of one does not count.
    bool has(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int count(const std::string& line) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Rebuild events seen by the notifier.
struct Rebuilds {
    // The returned callback points at this object, which must therefore outlive the engine it is
    // given to. Tests get that by declaring `Rebuilds` first.
    RebuildNotifier notifier() {
        return [this](const EngineRebuiltEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Returns a copy, so the caller can read it without the lock while more events arrive.
    EngineRebuiltEvent at(std::size_t i) {
        std::lock_guard lock(mutex);
        return events.at(i);
    }
    std::mutex mutex;
    std::vector<EngineRebuiltEvent> events;
};

// Counts threads by name through Linux's per-thread directories. If the directory cannot be
// opened, the count is 0.
int supervisor_threads() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // Linux keeps at most 15 characters of a thread name, and this is exactly 15, so it
            // compares with the shortened form. A thread that ends between the listing and the
            // read has no file left and is skipped.
            if (std::getline(comm, name) && name == "audio-stream-su") ++n;
        }
        closedir(dir);
    }
    return n;
}

// Each case changes a working device in one respect, apart from the SoundFont row, which has two
// faults at once to show which is reported. The message must name the step that failed.
TEST(StreamTest, StartFailuresNameTheirStep) {
    struct Case {
        const char* name;
        std::function<void(FakeDeviceSettings&)> edit;
        std::string soundfont;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no device", [](FakeDeviceSettings& s) { s.present = false; }, LUMIVOX_TEST_SOUNDFONT,
         "no default audio output device"},
        {"no configuration", [](FakeDeviceSettings& s) { s.config_error = "device busy"; }, LUMIVOX_TEST_SOUNDFONT,
         "default output config: device busy"},
        {"16-bit device", [](FakeDeviceSettings& s) { s.config.sample_format = "I16"; }, LUMIVOX_TEST_SOUNDFONT,
         "unsupported audio-output sample format I16; expected F32 (Phase 1 limitation)"},
        {"SoundFont failure comes before the format check",
         [](FakeDeviceSettings& s) { s.config.sample_format = "I16"; }, "/nonexistent/x.sf2",
         "load soundfont /nonexistent/x.sf2: fluid_synth_sfload failed for '/nonexistent/x.sf2': "},
        {"stream cannot be built", [](FakeDeviceSettings& s) { s.build_error = "no such port"; },
         LUMIVOX_TEST_SOUNDFONT, "build f32 stream: no such port"},
        {"stream cannot start", [](FakeDeviceSettings& s) { s.start_error = "device lost"; }, LUMIVOX_TEST_SOUNDFONT,
         "start stream: device lost"},
    };
    for (const Case& c : cases) {
        FakeDeviceSettings settings;
        c.edit(settings);
        FakeOutputHost host(settings);
        auto cells = std::make_shared<EngineCells>();
        auto started = start_audio_engine(host, c.soundfont, cells, 1.0f);
        ASSERT_FALSE(started.ok()) << c.name;
        // Only the beginning is compared, because the SoundFont row ends where detail from the
        // loader follows. An error shorter than the expected text still fails.
        EXPECT_EQ(started.error().substr(0, c.expected.size()), c.expected) << c.name << ": " << started.error();
    }
}

TEST(StreamTest, StartLogsTheDeviceAndUnknownNames) {
    LogCapture log;
    FakeDeviceSettings settings;
    // A device that reports no name still starts; `<unknown>` takes its place in both the result
    // and the log.
    settings.name = std::nullopt;
    settings.config = {44100, 1, "F32"};
    FakeOutputHost host(settings);
    auto started = start_audio_engine(host, LUMIVOX_TEST_SOUNDFONT, std::make_shared<EngineCells>(), 1.0f);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started->device_name, "<unknown>");
    EXPECT_EQ(started->sample_rate, 44100u);
    EXPECT_TRUE(log.has("audio engine: device=<unknown>, sample_rate=44100, channels=1, sample_format=F32"));
}

// Only the exact text `1` turns reverb and chorus off. `0`, `true` and `1 ` with a trailing space
// leave them on, so the variable is not read as a number or a boolean.
TEST(StreamTest, EffectsAreOffOnlyForExactlyOne) {
    struct Case {
        const char* value;  // nullptr: unset
        bool effects;
    };
    for (const Case c : {Case{nullptr, true}, Case{"1", false}, Case{"true", true}, Case{"0", true}, Case{"1 ", true}}) {
        if (c.value) setenv("CW_NO_REVERB", c.value, 1);
        else unsetenv("CW_NO_REVERB");
        const auto s = stream_synth_settings();
        const std::string label = c.value ? c.value : "unset";
        EXPECT_EQ(s.reverb_active, c.effects) << label;
        EXPECT_EQ(s.chorus_active, c.effects) << label;
        // Switching an effect off also brings its send level to 0.
        EXPECT_EQ(s.reverb_send, c.effects ? 88 : 0) << label;
        EXPECT_EQ(s.chorus_send, c.effects ? 22 : 0) << label;
    }
    // The environment belongs to the whole process; a value left behind would change the
    // synthesisers of later tests.
    unsetenv("CW_NO_REVERB");
}

TEST(StreamTest, RenderedOutputOfARealEngineIsAudible) {
    FakeDeviceSettings settings;
    // No thread drives the fake device, so blocks are rendered only when the test pumps them. That
    // is what allows the exact counter check at the end.
    settings.self_driven = false;
    auto host = std::make_shared<FakeOutputHost>(settings);
    auto engine = create_audio_engine(LUMIVOX_TEST_SOUNDFONT, {}, host);
    ASSERT_TRUE(engine.ok()) << engine.error();
    ASSERT_TRUE(engine_push_command(**engine, cmd::NoteOn{0, 60, 120}).ok());
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i) {
        for (float s : host->latest()->pump(480)) peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.05f);
    // The counter counts frames, not samples or callbacks: 20 pumps of 480 make 9600.
    EXPECT_EQ((*engine)->cells()->render_counter.load(), 20u * 480u);
}

// Each reason a supervisor rebuilds for, with the generation and rate it reports.
TEST(StreamTest, SupervisorRebuildsForEachReason) {
    struct Case {
        const char* reason;
        std::function<void(FakeOutputHost&)> cause;
    };
    // The causes cover an error reported by the stream, a different default device, and a stream
    // that reports nothing but stops calling back. The second also changes the rate, so the event
    // has to carry the new stream's rate, not the old one.
    const std::vector<Case> cases = {
        {"stream_error", [](FakeOutputHost& h) { h.latest()->fail("device unplugged"); }},
        {"default_device_changed", [](FakeOutputHost& h) {
             h.change([](FakeDeviceSettings& s) {
                 s.name = "Headphones";
                 s.config.sample_rate = 44100;
             });
         }},
        {"counter_stalled", [](FakeOutputHost& h) { h.latest()->pause(true); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        auto host = std::make_shared<FakeOutputHost>();
        Rebuilds rebuilds;
        auto log_synth = std::make_shared<SynthLog>();
        // The recording synthesiser takes the place of a loaded SoundFont, so `sf` need not name a
        // file, and its log shows which notes arrived.
        auto engine = create_audio_engine("sf", rebuilds.notifier(), host, testing::recording_synth_maker(log_synth));
        ASSERT_TRUE(engine.ok()) << engine.error();
        // Waits until the first stream has rendered something, so that the stall case stops a
        // counter that was moving.
        ASSERT_TRUE(wait_until([&] { return (*engine)->cells()->render_counter.load() > 0; }));
        c.cause(*host);
        ASSERT_TRUE(wait_until([&] { return rebuilds.size() == 1; })) << c.reason;
        const EngineRebuiltEvent e = rebuilds.at(0);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.generation, 1u) << c.reason;
        EXPECT_EQ(e.sample_rate, engine_sample_rate(**engine)) << c.reason;
        // The text is compared as a whole, which fixes the key order as well as the values.
        EXPECT_EQ(rebuilt_event_json(e).dump(), "{\"generation\":1,\"sample_rate\":" +
                                                    std::to_string(e.sample_rate) + ",\"reason\":\"" + c.reason + "\"}");
        EXPECT_TRUE(log.has(std::string("audio supervisor: rebuilding stream (reason=") + c.reason + ")"));
        EXPECT_TRUE(log.has("audio supervisor: stream rebuilt (generation=1, sample_rate=" +
                            std::to_string(e.sample_rate) + ")"));
        // One stream from the start and one from the rebuild.
        EXPECT_EQ(host->streams_built(), 2) << c.reason;
        // The new stream is the one that plays.
        ASSERT_TRUE(engine_push_command(**engine, cmd::NoteOn{0, 61, 90}).ok());
        EXPECT_TRUE(wait_until([&] {
            auto calls = log_synth->snapshot();
            return std::find(calls.begin(), calls.end(), "on 0 61 90") != calls.end();
        }));
        // Leaves time for an unwanted second rebuild to show, for instance if the old error or the
        // old device name were still remembered.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(rebuilds.size(), 1u) << c.reason << ": one cause, one rebuild";
    }
}

// With the device gone each attempt fails and is logged, and the supervisor keeps trying without
// telling the notifier. Two logged failures prove that it does not give up after the first.
TEST(StreamTest, FailedRebuildsRetryUntilADeviceComesBack) {
    LogCapture log;
    auto host = std::make_shared<FakeOutputHost>();
    Rebuilds rebuilds;
    auto engine = create_audio_engine("sf", rebuilds.notifier(), host,
                                      testing::recording_synth_maker(std::make_shared<SynthLog>()));
    ASSERT_TRUE(engine.ok());
    // The device must vanish before the stream fails; in the other order a rebuild could succeed
    // in between.
    host->change([](FakeDeviceSettings& s) { s.present = false; });
    host->latest()->fail("gone");
    const std::string retry = "audio supervisor: rebuild failed, will retry: no default audio output device";
    ASSERT_TRUE(wait_until([&] { return log.count(retry) >= 2; }));
    EXPECT_EQ(rebuilds.size(), 0u);
    host->change([](FakeDeviceSettings& s) { s.present = true; });
    ASSERT_TRUE(wait_until([&] { return rebuilds.size() == 1; }));
    // Failed attempts use up no generation number: the first rebuild that works is number 1.
    EXPECT_EQ(rebuilds.at(0).generation, 1u);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rebuilds.size(), 1u);
}

// Devices are compared by name. A missing name that stays missing is no change, going from none to
// `Speakers` is one, and a new sample rate under the same name goes unnoticed.
TEST(StreamTest, SameNamedDevicesAreNotAChangeButANewlyNamedOneIs) {
    FakeDeviceSettings settings;
    settings.name = std::nullopt;  // "<unknown>" at the start
    auto host = std::make_shared<FakeOutputHost>(settings);
    Rebuilds rebuilds;
    auto engine = create_audio_engine("sf", rebuilds.notifier(), host,
                                      testing::recording_synth_maker(std::make_shared<SynthLog>()));
    ASSERT_TRUE(engine.ok());
    // A negative check has no event to wait for, so it allows a fixed time for a rebuild that must
    // not come.
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(rebuilds.size(), 0u) << "a device without a name is no change";
    host->change([](FakeDeviceSettings& s) { s.name = "Speakers"; });
    ASSERT_TRUE(wait_until([&] { return rebuilds.size() == 1; }));
    EXPECT_EQ(rebuilds.at(0).reason, "default_device_changed");
    host->change([](FakeDeviceSettings& s) { s.config.sample_rate = 96000; });  // same name, other device
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(rebuilds.size(), 1u);
}

// A rebuild creates a new synthesiser and render state, so the volume has to be carried over from
// the shared cells. The test checks both the stored value and the loudness heard.
TEST(StreamTest, MasterVolumeSurvivesARebuild) {
    FakeDeviceSettings settings;
    settings.self_driven = false;
    auto host = std::make_shared<FakeOutputHost>(settings);
    Rebuilds rebuilds;
    auto engine = create_audio_engine(LUMIVOX_TEST_SOUNDFONT, rebuilds.notifier(), host);
    ASSERT_TRUE(engine.ok());
    // Plays one note and returns the loudest of the next 4800 frames. `latest()` is looked up on
    // each pass, so after a rebuild this measures the new stream.
    auto peak_of_note = [&] {
        EXPECT_TRUE(engine_push_command(**engine, cmd::NoteOn{0, 60, 60}).ok());
        float peak = 0.0f;
        for (int i = 0; i < 10; ++i) {
            for (float s : host->latest()->pump(480)) peak = std::max(peak, std::fabs(s));
        }
        return peak;
    };
    const float full = peak_of_note();
    ASSERT_TRUE(engine_set_master_volume(**engine, 0.3f).ok());
    // Nothing is pumped between the volume change and this failure, so the old stream renders no
    // block at 0.3 and the new one has to start with it.
    host->latest()->fail("unplugged");
    ASSERT_TRUE(wait_until([&] { return rebuilds.size() == 1; }));
    EXPECT_FLOAT_EQ((*engine)->cells()->master_volume.load(), 0.3f);
    const float quiet = peak_of_note();  // a fresh synthesiser plays the same note
    // The soft clip presses loud peaks more than quiet ones, so the ratio is close to 0.3 but not
    // exact. The tolerance allows for that, and the moderate velocity keeps the effect small.
    EXPECT_NEAR(quiet / full, 0.3f, 0.03f);
}

TEST(StreamTest, SupervisorEndsWithItsEngine) {
    // Threads are counted for the whole process, so a supervisor left by an earlier test would
    // spoil the counts below.
    ASSERT_EQ(supervisor_threads(), 0);
    {
        auto engine = create_audio_engine("sf", {}, std::make_shared<FakeOutputHost>(),
                                          testing::recording_synth_maker(std::make_shared<SynthLog>()));
        ASSERT_TRUE(engine.ok());
        // The new thread may not have started or taken its name yet, hence the wait.
        EXPECT_TRUE(wait_until([] { return supervisor_threads() == 1; }));
    }
    // Checked at once, without `wait_until`: leaving the scope must already have ended the thread.
    EXPECT_EQ(supervisor_threads(), 0);  // joined, not left running
}

// A host whose device query can be held, as a JACK server that has stalled holds a new client.
class StallingHost final : public OutputHost {
public:
    // Blocks while the host is stalled, then passes the call on to the fake host. The lock is
    // released first, so the inner call does not run under it.
    std::unique_ptr<OutputDevice> default_output_device() override {
        {
            std::unique_lock lock(mutex_);
            // True only for a call that finds the host stalled, so `held_in_a_call()` reports a
            // caller that is really waiting and not one passing through.
            in_call_ = stalled_;
            changed_.notify_all();
            // Waiting gives up the mutex, so `stall()` and `held_in_a_call()` can still take it.
            // The condition is tested again after each wake-up, so a spurious one does not let the
            // call through.
            changed_.wait(lock, [&] { return !stalled_; });
            in_call_ = false;
        }
        return inner_.default_output_device();
    }
    // Turning the stall off wakes the waiting call; turning it on affects calls that come later.
    void stall(bool on) {
        std::lock_guard lock(mutex_);
        stalled_ = on;
        changed_.notify_all();
    }
    bool held_in_a_call() {
        std::lock_guard lock(mutex_);
        return in_call_;
    }

private:
    FakeOutputHost inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stalled_ = false;
    bool in_call_ = false;
};

// A supervisor held in a device call holds no engine: stopping it does not wait for the call, the
// engine ends with its owner's reference, and the thread ends by itself once the call returns.
TEST(StreamTest, ASupervisorHeldByTheDeviceLeavesTheEngineToItsOwner) {
    auto host = std::make_shared<StallingHost>();
    // The host is not stalled yet: creating the engine asks for the device too and would otherwise
    // hang here.
    auto created = create_audio_engine("sf", {}, host, testing::recording_synth_maker(std::make_shared<SynthLog>()));
    ASSERT_TRUE(created.ok()) << created.error();
    // Moved, not copied, so `created` keeps no second reference that would hold the engine alive.
    std::shared_ptr<AudioEngine> engine = std::move(created).value();
    std::weak_ptr<AudioEngine> watch = engine;
    host->stall(true);
    ASSERT_TRUE(wait_until([&] { return host->held_in_a_call(); }, 5000ms)) << "the supervisor polls the device";

    // Runs on another thread because a stop that waited for the device would block the test
    // itself. The future gives that wait a limit of 30 seconds.
    auto released = std::async(std::launch::async, [&] {
        engine->stop_supervisor();
        engine.reset();
        // True only if no other strong reference exists, so a supervisor holding one during its
        // device call would be found here.
        return watch.expired();
    });
    const bool returned = released.wait_for(30s) == std::future_status::ready;
    // Read before the stall is lifted; it shows that the stop returned during the call and not
    // after it.
    EXPECT_TRUE(host->held_in_a_call()) << "the device call was still held";
    host->stall(false);  // lets a stop that waits for the call end, so the test never hangs
    ASSERT_TRUE(returned) << "stopping waited for the device call";
    EXPECT_TRUE(released.get()) << "the engine outlived its owner's reference";
    // The thread was left to finish by itself, so its end is waited for and not expected at once.
    EXPECT_TRUE(wait_until([] { return supervisor_threads() == 0; }));
}

// Once the lock is poisoned, calls that need the engine report it and do not go on. The rate query
// has no way to return an error, so it answers 0.
TEST(StreamTest, PoisonedEngineLockFailsPushesAndReadsRateAsZero) {
    auto engine = create_audio_engine("sf", {}, std::make_shared<FakeOutputHost>(),
                                      testing::recording_synth_maker(std::make_shared<SynthLog>()));
    ASSERT_TRUE(engine.ok());
    (*engine)->lock().poison();
    EXPECT_EQ(engine_push_command(**engine, cmd::NoteOn{0, 60, 1}).error(), "engine lock poisoned");
    EXPECT_EQ(engine_set_master_volume(**engine, 0.5f).error(), "engine lock poisoned");
    EXPECT_EQ(engine_sample_rate(**engine), 0u);
    // The refused volume change must leave the shared value at its initial 1, or a later reader
    // would see a volume that was reported as not set.
    EXPECT_FLOAT_EQ((*engine)->cells()->master_volume.load(), 1.0f);
}

}  // namespace
}  // namespace lumivox::audio
