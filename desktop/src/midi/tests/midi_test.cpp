// MIDI input: message decoding, the four commands on a fake MIDI service, and real JACK MIDI
// through a JACK server on the dummy driver that the tests start.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "commands/testing/fake_shell.hpp"
#include "midi/midi_input.hpp"
#include "support/fake_output.hpp"
#include "support/jack_keyboard.hpp"
#include "support/recording_synth.hpp"
#include "support/server_process.hpp"

namespace lumivox::midi {
namespace {

using namespace std::chrono_literals;
using audio::testing::FakeDeviceSettings;
using audio::testing::FakeOutputHost;
using audio::testing::SynthLog;
using audio::testing::wait_until;
using desktop::Json;
using desktop::testing::call_command;
using desktop::testing::CallResult;
using desktop::testing::FakeShell;

class FakeMidi final : public MidiBackend {
public:
    struct Connection final : MidiConnection {
        Connection(FakeMidi& owner, std::size_t index, MidiMessageCallback callback)
            : owner(owner), index(index), callback(std::move(callback)) {}
        ~Connection() override {
            std::lock_guard lock(owner.mutex);
            owner.closed.push_back(index);
            std::erase(owner.open_connections, this);
        }
        FakeMidi& owner;
        std::size_t index;
        MidiMessageCallback callback;
    };

    cantor::engine::Result<std::vector<std::string>> input_ports() override {
        std::lock_guard lock(mutex);
        ++listings;
        if (!list_error.empty()) return cantor::engine::error_text(list_error);
        return ports;
    }
    std::size_t listings_so_far() {
        std::lock_guard lock(mutex);
        return listings;
    }
    cantor::engine::Result<std::unique_ptr<MidiConnection>> open(std::size_t index, const std::string& name,
                                                                 MidiMessageCallback callback) override {
        std::lock_guard lock(mutex);
        if (!open_error.empty()) return cantor::engine::error_text(open_error);
        connection_names.push_back(name);
        auto c = std::make_unique<Connection>(*this, index, std::move(callback));
        open_connections.push_back(c.get());
        return std::unique_ptr<MidiConnection>(std::move(c));
    }
    // Delivers a message to every open connection, like the library's thread.
    void deliver(std::uint64_t ts, std::vector<std::uint8_t> bytes) {
        std::vector<Connection*> targets;
        {
            std::lock_guard lock(mutex);
            targets = open_connections;
        }
        for (Connection* c : targets) c->callback(ts, bytes);
    }

    std::mutex mutex;
    std::vector<std::string> ports;
    std::size_t listings = 0;  // looks at the ports, the port watch's among them
    std::string list_error;
    std::string open_error;
    std::vector<std::string> connection_names;
    std::vector<std::size_t> closed;
    std::vector<Connection*> open_connections;
};

// Messages the page's channel received.
struct PageChannel final : desktop::EventChannel {
    bool send(const Json& message) override {
        std::lock_guard lock(mutex);
        if (gone) return false;
        messages.push_back(message);
        return true;
    }
    std::vector<Json> received() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<Json> messages;
    bool gone = false;
};

struct App {
    explicit App(std::shared_ptr<MidiBackend> backend = nullptr)
        : shell(std::make_shared<FakeShell>()),
          app(std::make_shared<desktop::AppHandle>(shell, 2, 1)),
          table(desktop::build_command_table(*app)),
          host(std::make_shared<FakeOutputHost>()),
          synth_log(std::make_shared<SynthLog>()) {
        auto& audio = app->get<audio::AudioEngineState>();
        audio.host = host;
        audio.make_synth = audio::testing::recording_synth_maker(synth_log);
        audio.system_soundfont = "/etc/hostname";  // any file: the recording synthesiser loads nothing
        audio.resource_dir = []() -> audio::Result<std::string> { return std::string("/nonexistent"); };
        if (backend) app->get<MidiInputState>().backend = std::move(backend);
    }
    ~App() { app->shutdown(); }

    CallResult call(const std::string& name, Json args = Json::object()) {
        return call_command(table, app, name, std::move(args), {"main"}, opener());
    }
    CallResult start(const std::string& port, bool monitor, const std::shared_ptr<PageChannel>& channel) {
        channels.push_back(channel);
        return call("midi_start", {{"portId", port}, {"monitor", monitor}, {"onEvent", {{"channel", channels.size() - 1}}}});
    }
    desktop::ChannelOpener opener() {
        return [this](const Json& v) -> std::shared_ptr<desktop::EventChannel> {
            if (!v.is_object() || !v.contains("channel")) return nullptr;
            return channels.at(v["channel"].get<std::size_t>());
        };
    }
    std::size_t count(const std::string& call) {
        auto calls = synth_log->snapshot();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    bool heard(const std::string& call, std::size_t n = 1) {
        return wait_until([&] { return count(call) >= n; });
    }

    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<desktop::AppHandle> app;
    desktop::CommandTable table;
    std::shared_ptr<FakeOutputHost> host;
    std::shared_ptr<SynthLog> synth_log;
    std::vector<std::shared_ptr<PageChannel>> channels;
};

TEST(MidiInputTest, OnlyNoteMessagesOnAnyChannelBecomeEvents) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> expected;  // "kind note velocity"
    };
    const std::vector<Case> cases = {
        {"note-on, channel 1", {0x90, 60, 100}, "noteOn 60 100"},
        {"note-on, channel 16", {0x9F, 127, 1}, "noteOn 127 1"},
        {"note-on with velocity 0 is a release", {0x93, 64, 0}, "noteOff 64 0"},
        {"note-off drops its release velocity", {0x85, 62, 77}, "noteOff 62 0"},
        {"controller", {0xB0, 64, 127}, std::nullopt},
        {"pitch bend", {0xE0, 0, 64}, std::nullopt},
        {"program change", {0xC0, 5}, std::nullopt},
        {"pressure", {0xA0, 60, 10}, std::nullopt},
        {"clock", {0xF8}, std::nullopt},
        {"system exclusive", {0xF0, 0x7E, 0x7F, 0xF7}, std::nullopt},
        {"data byte out of range", {0x90, 200, 10}, std::nullopt},
        {"cut short", {0x90, 60}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto event = decode_note_message(c.bytes);
        ASSERT_EQ(event.has_value(), c.expected.has_value()) << c.name;
        if (event) {
            EXPECT_EQ(event->kind + " " + std::to_string(event->note) + " " + std::to_string(event->velocity),
                      *c.expected)
                << c.name;
        }
    }
    MidiInputEvent e{"noteOn", 60, 100, "Keys", 1500};
    EXPECT_EQ(to_json(e).dump(), R"({"kind":"noteOn","note":60,"velocity":100,"deviceId":"Keys","tsUs":1500})");
}

TEST(MidiInputTest, ListsPortsByNameAndOpensTheFirstOfEqualNames) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys", "Pads", "Keys"};
    App a(midi);
    EXPECT_EQ(a.call("midi_list_inputs").text,
              R"([{"id":"Keys","name":"Keys"},{"id":"Pads","name":"Pads"},{"id":"Keys","name":"Keys"}])");
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", false, channel).text, "null");
    ASSERT_EQ(midi->open_connections.size(), 1u);
    EXPECT_EQ(midi->open_connections[0]->index, 0u);
    EXPECT_EQ(midi->connection_names, (std::vector<std::string>{"cw-midi-in"}));
    EXPECT_EQ(a.start("keys", false, channel).text, "MIDI input 'keys' not found");
    EXPECT_EQ(midi->open_connections.size(), 1u) << "a failed start leaves the connection";
}

// The system may name a port in any bytes; those that are not UTF-8 text show as U+FFFD (each with
// the selector that says which byte it is), every other port stays listed, and each port is opened
// by its own name as listed, also beside one that reads the same.
TEST(MidiInputTest, APortNamedInBytesThatAreNotTextIsListedAndOpened) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys", "USB MIDI\xff\xfe 1", "Cut \xe6\x9b", "USB MIDI\xfe\xff 1"};
    App a(midi);
    const auto listed = a.call("midi_list_inputs");
    ASSERT_TRUE(listed.ok) << listed.text;
    const std::string first = "USB MIDI\ufffd\U000E017F\ufffd\U000E017E 1", second = "USB MIDI\ufffd\U000E017E\ufffd\U000E017F 1";
    const std::string cut = "Cut \ufffd\U000E0166\ufffd\U000E011B";
    EXPECT_EQ(listed.text, "[{\"id\":\"Keys\",\"name\":\"Keys\"},{\"id\":\"" + first + "\",\"name\":\"" + first + "\"},"
                           "{\"id\":\"" + cut + "\",\"name\":\"" + cut + "\"},{\"id\":\"" + second + "\",\"name\":\"" + second + "\"}]");
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start(second, false, channel).text, "null");
    ASSERT_EQ(midi->open_connections.size(), 1u);
    EXPECT_EQ(midi->open_connections[0]->index, 3u);
    midi->deliver(7, {0x90, 60, 99});
    ASSERT_EQ(channel->received().size(), 1u);
    EXPECT_EQ(channel->received()[0]["deviceId"], second);
    ASSERT_EQ(a.start(first, false, channel).text, "null");
    EXPECT_EQ(midi->open_connections.back()->index, 1u);
}

TEST(MidiInputTest, EventsReachThePageAndMonitoringPlaysThem) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys"};
    App a(midi);
    ASSERT_TRUE(a.call("audio_init").ok);
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", true, channel).text, "null");
    ASSERT_TRUE(a.heard("pc 0 0"));
    midi->deliver(1000, {0x91, 60, 90});
    midi->deliver(2000, {0xB0, 1, 1});
    midi->deliver(3000, {0x90, 60, 0});
    ASSERT_TRUE(a.heard("off 0 60"));
    EXPECT_EQ(a.synth_log->snapshot(),
              (std::vector<std::string>{"cc 0 7 127", "cc 0 10 64", "pc 0 0", "on 0 60 90", "off 0 60"}));
    const auto got = channel->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Json::parse(R"({"kind":"noteOn","note":60,"velocity":90,"deviceId":"Keys","tsUs":1000})"));
    EXPECT_EQ(got[1], Json::parse(R"({"kind":"noteOff","note":60,"velocity":0,"deviceId":"Keys","tsUs":3000})"));

    // Switching monitoring off stops held notes; the release still reaches the page.
    midi->deliver(4000, {0x90, 64, 100});
    ASSERT_TRUE(a.heard("on 0 64 100"));
    ASSERT_EQ(a.call("midi_set_monitoring", {{"enabled", false}}).text, "null");
    ASSERT_TRUE(a.heard("all 0"));
    midi->deliver(5000, {0x80, 64, 0});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.count("off 0 64"), 0u);
    EXPECT_EQ(channel->received().size(), 4u);
    ASSERT_EQ(a.call("midi_set_monitoring", {{"enabled", true}}).text, "null");
    EXPECT_TRUE(a.heard("pc 0 0", 2));
}

TEST(MidiInputTest, WithoutAnEngineNotesAreNotHeardButArrive) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys"};
    App a(midi);
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", true, channel).text, "null");
    midi->deliver(10, {0x90, 70, 50});
    EXPECT_EQ(channel->received().size(), 1u);
    EXPECT_EQ(a.call("midi_set_monitoring", {{"enabled", false}}).text, "null");
    EXPECT_EQ(a.call("midi_stop").text, "null");
    channel->gone = true;  // a page that went away: sending fails quietly
    EXPECT_EQ(a.start("Keys", false, channel).text, "null");
    midi->deliver(20, {0x90, 71, 50});
}

TEST(MidiInputTest, NewStartReplacesTheConnectionAndStopClosesIt) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys", "Pads"};
    App a(midi);
    auto first = std::make_shared<PageChannel>(), second = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", false, first).text, "null");
    ASSERT_EQ(a.start("Pads", false, second).text, "null");
    EXPECT_EQ(midi->closed, (std::vector<std::size_t>{0}));
    midi->deliver(5, {0x90, 60, 1});
    EXPECT_EQ(first->received().size(), 0u);
    ASSERT_EQ(second->received().size(), 1u);
    EXPECT_EQ(second->received()[0]["deviceId"], "Pads");
    EXPECT_EQ(a.call("midi_stop").text, "null");
    EXPECT_EQ(midi->closed, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(a.call("midi_stop").text, "null") << "no open port";

    midi->open_error = "port busy";
    EXPECT_EQ(a.start("Keys", true, first).text, "port busy");
    EXPECT_TRUE(a.app->get<MidiInputState>().monitoring->load()) << "the flag was set before the open";
}

TEST(MidiInputTest, PoisonedConnectionLock) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys"};
    App a(midi);
    a.app->get<MidiInputState>().connection.poison();
    auto channel = std::make_shared<PageChannel>();
    EXPECT_EQ(a.start("Keys", false, channel).text, "midi state poisoned");
    EXPECT_TRUE(midi->open_connections.empty()) << "the new connection was closed again";
    EXPECT_EQ(a.call("midi_stop").text, "midi state poisoned");
}

TEST(MidiInputTest, MonitoringLeavesAPlayingArrangementsChannelAlone) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys"};
    App a(midi);
    ASSERT_TRUE(a.call("audio_init").ok);
    Json payload = {{"notes", {{{"channel", 0}, {"key", 60}, {"velocity", 100}, {"start_seconds", 0}, {"duration_seconds", 30}}}},
                    {"program_changes", {{{"channel", 0}, {"program", 24}}}}};
    ASSERT_TRUE(a.call("audio_play_arrangement", {{"payload", payload}}).ok);
    ASSERT_TRUE(a.heard("on 0 60 100"));
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", true, channel).text, "null");
    ASSERT_EQ(a.call("midi_set_monitoring", {{"enabled", true}}).text, "null");
    midi->deliver(1, {0x90, 67, 80});
    ASSERT_TRUE(a.heard("on 0 67 80"));
    EXPECT_EQ(a.count("pc 0 0"), 0u);
    EXPECT_EQ(a.count("cc 0 7 127"), 0u);
}

// A MIDI service that runs but does not answer: the list and a start say so, and the input open
// stays as it was.
TEST(MidiInputTest, AServiceThatDoesNotAnswerIsTheListsAndTheStartsAnswer) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys"};
    App a(midi);
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("Keys", false, channel).text, "null");
    {
        std::lock_guard lock(midi->mutex);
        midi->list_error = "the JACK server is not answering";
    }
    const auto listed = a.call("midi_list_inputs");
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.text, "the JACK server is not answering");
    EXPECT_EQ(a.start("Keys", false, channel).text, "the JACK server is not answering");
    EXPECT_EQ(midi->open_connections.size(), 1u);
    EXPECT_TRUE(midi->closed.empty());
}

TEST(MidiInputTest, NoMidiServiceListsNothing) {
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", ("lvx-no-server-" + std::to_string(getpid())).c_str(), 1);
    App a;
    auto listed = a.call("midi_list_inputs");
    ASSERT_TRUE(listed.ok) << listed.text;
    EXPECT_EQ(listed.text, "[]");
    auto channel = std::make_shared<PageChannel>();
    EXPECT_EQ(a.start("USB Keyboard", true, channel).text, "MIDI input 'USB Keyboard' not found");
}

// A JACK server name of this checkout's: a server killed with the test leaves its entry in JACK's
// table of eight servers, which only a server of the same name takes back. At most 23 bytes.
std::string checkout_name(const std::string& stem) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(LUMIVOX_SOURCE_DIR));
    return stem + std::string(hex).substr(0, 8);
}

std::size_t device_changes(FakeShell& shell, std::vector<FakeShell::Event>& seen) {
    for (auto& e : shell.take_events()) seen.push_back(e);
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const FakeShell::Event& e) {
        return e.name == "midi-devices-changed" && e.payload == "null";
    }));
}

// Once the page has listed the ports, a keyboard plugged in or pulled out is announced to it, once
// per change; a list that stays the same announces nothing.
TEST(MidiInputTest, DevicesThatComeAndGoAreAnnounced) {
    auto midi = std::make_shared<FakeMidi>();
    midi->ports = {"Keys A"};
    App a(midi);
    std::vector<FakeShell::Event> seen;
    ASSERT_TRUE(a.call("midi_list_inputs").ok);
    {
        std::lock_guard lock(midi->mutex);
        midi->ports = {"Keys A", "Keys B"};
    }
    ASSERT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) == 1; })) << seen.size();
    EXPECT_EQ(Json::parse(a.call("midi_list_inputs").text).size(), 2u);
    {
        std::lock_guard lock(midi->mutex);
        midi->ports = {"Keys B"};
    }
    ASSERT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) == 2; })) << seen.size();
    // Two more whole looks at an unchanged list (the third has begun once the second has ended),
    // and a start that opens nothing new: no more news.
    const std::size_t looked = midi->listings_so_far();
    ASSERT_TRUE(wait_until([&] { return midi->listings_so_far() >= looked + 3; }));
    auto channel = std::make_shared<PageChannel>();
    EXPECT_EQ(a.start("Keys B", false, channel).text, "null");
    EXPECT_EQ(device_changes(*a.shell, seen), 2u);
}

TEST(MidiInputTest, JackMidiKeyboardThroughTheDummyDriver) {
    audio::testing::ScratchDir dir;
    audio::testing::JackServer jack(dir, audio::testing::unique_name("lvx-midi"));
    ASSERT_TRUE(jack.ready()) << jack.log();
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "TestKeys");
    keyboard.openVirtualPort("out");

    App a;
    a.app->get<audio::AudioEngineState>().host = a.host;
    ASSERT_TRUE(a.call("audio_init").ok);
    auto listed = Json::parse(a.call("midi_list_inputs").text);
    std::string port;
    for (const auto& p : listed) {
        if (p["name"].get<std::string>().find("TestKeys") != std::string::npos) port = p["id"];
    }
    ASSERT_FALSE(port.empty()) << listed.dump();
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start(port, true, channel).text, "null");
    // The connection is made on the server's next cycles.
    ASSERT_TRUE(wait_until([&] {
        return audio::testing::command_output({"jack_lsp", "-c", "TestKeys:out"}, dir.sub("connections.txt")).find("\n   ") !=
               std::string::npos;
    }));

    // A note held 300 ms: its timestamps lie as far apart, and no further than the first was sent
    // before the second came (a busy machine may deliver either late).
    auto send = [&](std::vector<unsigned char> bytes) { keyboard.sendMessage(&bytes); };
    const auto sent = std::chrono::steady_clock::now();
    send({0x90, 60, 100});
    std::this_thread::sleep_for(300ms);
    send({0xB0, 7, 100});
    send({0x90, 60, 0});
    ASSERT_TRUE(wait_until([&] { return channel->received().size() >= 2; }));
    const auto came = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
    const auto got = channel->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["kind"], "noteOn");
    EXPECT_EQ(got[0]["velocity"], 100);
    EXPECT_EQ(got[0]["deviceId"], port);
    EXPECT_EQ(got[1]["kind"], "noteOff");
    const auto gap = got[1]["tsUs"].get<std::uint64_t>() - got[0]["tsUs"].get<std::uint64_t>();
    EXPECT_GT(gap, 200000u);
    EXPECT_LT(gap, static_cast<std::uint64_t>(came.count()) + 50000u) << "one JACK period or two beyond";
    EXPECT_TRUE(a.heard("on 0 60 100"));
    EXPECT_TRUE(a.heard("off 0 60"));
    EXPECT_EQ(a.call("midi_stop").text, "null");
}

// On JACK, a keyboard whose port is named in bytes that are not UTF-8 beside a plain one: both are
// listed, and the odd one opens by its name as listed and plays.
TEST(MidiInputTest, AJackPortNamedInBytesThatAreNotTextBesideAPlainOne) {
    audio::testing::ScratchDir dir;
    audio::testing::JackServer jack(dir, checkout_name("lvx-odd-"));
    ASSERT_TRUE(jack.ready()) << jack.log();
    audio::testing::JackKeyboards keys("OddKeys");
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys.add_port("plain"), "OddKeys:plain");
    ASSERT_EQ(keys.add_port("odd\xff\xfe"), "OddKeys:odd\xff\xfe");
    App a;
    const auto listed = a.call("midi_list_inputs");
    ASSERT_TRUE(listed.ok) << listed.text;
    const std::string odd = "OddKeys:odd\ufffd\U000E017F\ufffd\U000E017E";
    EXPECT_EQ(listed.text, "[{\"id\":\"OddKeys:plain\",\"name\":\"OddKeys:plain\"},{\"id\":\"" + odd + "\",\"name\":\"" + odd + "\"}]");
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start(odd, false, channel).text, "null");
    ASSERT_TRUE(wait_until([&] {
        return audio::testing::command_output({"jack_lsp", "-c"}, dir.sub("connections.txt")).find("\n   Lumivox:cw-midi-in") !=
               std::string::npos;
    }));
    keys.play("odd\xff\xfe", {0x90, 62, 80});
    ASSERT_TRUE(wait_until([&] { return !channel->received().empty(); }));
    EXPECT_EQ(channel->received()[0]["note"], 62);
    EXPECT_EQ(a.call("midi_stop").text, "null");
}

// The application on the real MIDI back end over a JACK server of its own, the page's first list
// made (the port watch follows the ports from then on), and a JACK client of the test's own whose
// ports stand for keyboards.
struct WatchedJack {
    WatchedJack(const std::string& stem, const std::string& client) : jack(dir, checkout_name(stem)) {
        if (!jack.ready()) return;
        app.emplace();
        first_list = app->call("midi_list_inputs").text;
        keys.emplace(client);
    }
    bool ready() const { return jack.ready() && first_list == "[]" && keys->ok(); }
    std::size_t news() { return device_changes(*app->shell, seen); }

    audio::testing::ScratchDir dir;
    audio::testing::JackServer jack;
    std::optional<App> app;
    std::string first_list;
    std::optional<audio::testing::JackKeyboards> keys;
    std::vector<FakeShell::Event> seen;
};

// 200 ports coming and going ten times, as fast as JACK takes them, then 200 staying: the changes
// are told a few times, at most once per news gap and never 4,000 times, and the page, listing
// on each news as it does, ends with the 200.
TEST(MidiInputTest, AFloodOfPortChangesIsToldAFewTimesAndTheListSettles) {
    WatchedJack on("lvx-flood-", "Hub");
    ASSERT_TRUE(on.ready()) << on.jack.log() << on.first_list;
    App& a = *on.app;
    audio::testing::JackKeyboards& hub = *on.keys;
    auto listed = [&] {
        std::size_t n = 0;
        for (const auto& p : Json::parse(a.call("midi_list_inputs").text)) n += p["name"].get<std::string>().rfind("Hub:", 0) == 0;
        return n;
    };
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round <= 10; ++round) {
        for (int i = 0; i < 200; ++i) ASSERT_FALSE(hub.add_port("keys " + std::to_string(i)).empty());
        if (round == 10) break;
        for (int i = 0; i < 200; ++i) hub.remove_port("keys " + std::to_string(i));
    }
    // The page: a list on each news, until the list it made holds the 200.
    std::size_t told = 0, lists = 0, on_page = 0;
    auto last_news = start;
    ASSERT_TRUE(wait_until([&] {
        const std::size_t now = on.news();
        if (now > told) {
            told = now;
            last_news = std::chrono::steady_clock::now();
            on_page = listed();
            ++lists;
        }
        return on_page == 200;
    })) << told << " news, the page's list holds " << on_page;
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(last_news - start);
    std::printf("4,200 port changes over %lld ms: %zu news, %zu lists\n", static_cast<long long>(span.count()), told, lists);
    EXPECT_LE(told, 2 + static_cast<std::size_t>(span / PortWatch::kNewsGap));
    EXPECT_LT(told, 100u);
}

// A keyboard pulled out and plugged in again at once, under its name, is news too, however near
// together the two come: it must be opened again, and it is.
TEST(MidiInputTest, AKeyboardPluggedInAgainAtOnceIsAnnounced) {
    WatchedJack on("lvx-again-", "AgainKeys");
    ASSERT_TRUE(on.ready()) << on.jack.log() << on.first_list;
    App& a = *on.app;
    audio::testing::JackKeyboards& keys = *on.keys;
    ASSERT_EQ(keys.add_port("out"), "AgainKeys:out");
    ASSERT_TRUE(wait_until([&] { return on.news() >= 1; }));
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start("AgainKeys:out", false, channel).text, "null");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = on.news();
        keys.remove_port("out");
        ASSERT_EQ(keys.add_port("out"), "AgainKeys:out");
        ASSERT_TRUE(wait_until([&] { return on.news() > before; })) << "not announced";
        // As the page does on the news: the keyboard is listed, and opened again.
        ASSERT_NE(a.call("midi_list_inputs").text.find("AgainKeys:out"), std::string::npos);
        ASSERT_EQ(a.start("AgainKeys:out", false, channel).text, "null");
        ASSERT_TRUE(wait_until([&] {
            return audio::testing::command_output({"jack_lsp", "-c", "AgainKeys:out"}, on.dir.sub("connections.txt"))
                       .find("\n   ") != std::string::npos;
        }));
        const std::size_t heard = channel->received().size();
        keys.play("out", {0x90, static_cast<unsigned char>(60 + round), 90});
        ASSERT_TRUE(wait_until([&] { return channel->received().size() > heard; }));
    }
    EXPECT_EQ(a.call("midi_stop").text, "null");
}

// A JACK client's MIDI port appearing is a keyboard plugged in: the watch hears it from JACK and
// announces it, and again when it goes; the keyboard, back under the same name, opens again.
TEST(MidiInputTest, JackPortsThatComeAndGoAreAnnounced) {
    audio::testing::ScratchDir dir;
    audio::testing::JackServer jack(dir, audio::testing::unique_name("lvx-watch"));
    ASSERT_TRUE(jack.ready()) << jack.log();
    App a;
    std::vector<FakeShell::Event> seen;
    ASSERT_EQ(a.call("midi_list_inputs").text, "[]");
    auto keys_port = [&] {
        for (const auto& p : Json::parse(a.call("midi_list_inputs").text))
            if (p["name"].get<std::string>().find("WatchKeys") != std::string::npos) return p["id"].get<std::string>();
        return std::string();
    };
    auto keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "WatchKeys");
    keyboard->openVirtualPort("out");
    ASSERT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) >= 1; })) << "plugged in";
    const std::string port = keys_port();
    ASSERT_FALSE(port.empty());
    const std::size_t before = device_changes(*a.shell, seen);
    keyboard.reset();
    ASSERT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) > before; })) << "pulled out";
    EXPECT_EQ(keys_port(), "");

    keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "WatchKeys");
    keyboard->openVirtualPort("out");
    ASSERT_TRUE(wait_until([&] { return keys_port() == port; }));
    auto channel = std::make_shared<PageChannel>();
    ASSERT_EQ(a.start(port, false, channel).text, "null");
    ASSERT_TRUE(wait_until([&] {
        return audio::testing::command_output({"jack_lsp", "-c", "WatchKeys:out"}, dir.sub("connections.txt")).find("\n   ") !=
               std::string::npos;
    }));
    std::vector<unsigned char> on{0x90, 64, 90};
    keyboard->sendMessage(&on);
    ASSERT_TRUE(wait_until([&] { return !channel->received().empty(); }));
    EXPECT_EQ(channel->received()[0]["note"], 64);
    EXPECT_EQ(a.call("midi_stop").text, "null");

    // The server going and another coming up under its name: the watch reaches the new one.
    std::size_t now = device_changes(*a.shell, seen);
    keyboard.reset();
    ASSERT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) > now; })) << "pulled out again";
    jack.stop();
    ASSERT_TRUE(jack.start()) << jack.log();
    now = device_changes(*a.shell, seen);
    keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "WatchKeys");
    keyboard->openVirtualPort("out");
    EXPECT_TRUE(wait_until([&] { return device_changes(*a.shell, seen) > now; })) << "heard on the new server";
}

}  // namespace
}  // namespace lumivox::midi
