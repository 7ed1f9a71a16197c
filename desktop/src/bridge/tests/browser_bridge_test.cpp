// The browser bridge as a user and as a hostile page meet it: its command line, one bridge per
// port, a prompt stop while generations run or while it plays into a JACK server whatever that
// server does, and requests that must leave the page answering.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "bridge/browser_bridge.hpp"
#include "bridge/request_gate.hpp"
#include "engine/records/generation_request_check.hpp"
#include "support/jack_keyboard.hpp"
#include "support/server_process.hpp"
#include "support/wait_until.hpp"

namespace lumivox::desktop {
namespace {

using audio::testing::run_command;
using audio::testing::ScratchDir;
using audio::testing::ServerProcess;
using audio::testing::wait_until;
using namespace std::chrono_literals;

const std::string kBinary = LUMIVOX_BRIDGE_BINARY;

// ---- Talking to a bridge ------------------------------------------------------------------------

// A raw loopback connection, for requests no HTTP client would send.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    Connection(Connection&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)), received_(std::move(o.received_)), closed_(o.closed_) {}

    bool connected() const { return fd_ >= 0; }
    bool send_text(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads until `until` has arrived, the peer closes (closed() then holds) or `limit` passes; a
    // limit of 0 takes what has come so far.
    std::string read_until(const std::string& until, std::chrono::milliseconds limit = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (received_.find(until) == std::string::npos && !closed_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
            char buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) closed_ = true;
            else received_.append(buf, static_cast<std::size_t>(n));
        }
        return received_;
    }
    // Reads until the peer closes; false when it did not within `limit`.
    bool read_to_close(std::chrono::milliseconds limit = 5000ms) {
        read_until(std::string(1, '\0') + "never", limit);
        return closed_;
    }
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

struct Address {
    int port = 0;
    std::string token;
};

Address parse_address(const std::string& text) {
    std::smatch m;
    static const std::regex re("http://127\\.0\\.0\\.1:(\\d+)/([0-9a-f]+)/");
    if (!std::regex_search(text, m, re)) return {};
    return {std::stoi(m[1]), m[2]};
}

// A command POST as the page sends it, up to its last header line (`headers` are added).
std::string post_head(const Address& a, const std::string& headers) {
    const std::string host = "127.0.0.1:" + std::to_string(a.port);
    return "POST /" + a.token + "/invoke HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
           "\r\nContent-Type: application/json\r\n" + headers + "\r\n";
}

std::string post_text(const Address& a, const std::string& body, const std::string& headers = "") {
    return post_head(a, headers + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

std::string body_of(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

// The page as the browser loads it and one command as the page sends it, each answered within a
// few seconds on a fresh connection.
void expect_page_answers(const Address& a, const std::string& when) {
    httplib::Client client("127.0.0.1", a.port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    auto page = client.Get("/" + a.token + "/");
    ASSERT_TRUE(page) << when << ": the page did not answer";
    EXPECT_EQ(page->status, 200) << when;
    EXPECT_NE(page->body.find("__lumivox-shell.js"), std::string::npos) << when;
    httplib::Headers origin{{"Origin", "http://127.0.0.1:" + std::to_string(a.port)}};
    auto info = client.Post("/" + a.token + "/invoke", origin, R"({"command":"cantor_core_info","args":{}})",
                            "application/json");
    ASSERT_TRUE(info) << when << ": the command did not answer";
    EXPECT_EQ(info->body, R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})") << when;
}

// A bridge in this process, on any free port.
struct InProcessBridge {
    BrowserBridge bridge;
    Address address;
    InProcessBridge() {
        auto started = bridge.start(0);
        EXPECT_TRUE(started.ok()) << started.error();
        address = parse_address(started.ok() ? started.value() : "");
    }
};

// The bridge program, started with `args`; its output goes to a log in `dir`.
struct BridgeProgram {
    ServerProcess process;
    Address address;
    std::string log;
    BridgeProgram(const ScratchDir& dir, const std::vector<std::string>& args) {
        std::vector<std::string> argv{kBinary};
        argv.insert(argv.end(), args.begin(), args.end());
        process = ServerProcess(argv, dir.sub("bridge.log"));
        wait_until([&] {
            address = parse_address(process.log());
            return address.port != 0;
        }, 20000ms);
    }
};

// A generation request as large as the engine takes: the sample melody over and over, 1,000 notes,
// with three voices (some tenths of a second of the engine's work each).
std::string long_generation_body() {
    std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) + "/tools/cantor-cli/samples/plan_pipeline_request.json");
    Json request = Json::parse(in);
    Json notes = request["input"]["melodyNotes"];
    double span = 0;
    for (const auto& n : notes) span = std::max(span, n["start"].get<double>() + n["duration"].get<double>());
    Json melody = Json::array(), pitches = Json::array();
    for (std::size_t i = 0; i < cantor::engine::kMaxMelodyNotes; ++i) {
        Json n = notes[i % notes.size()];
        n["start"] = n["start"].get<double>() + static_cast<double>(i / notes.size()) * span;
        pitches.push_back(n["pitch"]);
        melody.push_back(std::move(n));
    }
    request["input"]["melodyNotes"] = melody;
    request["input"]["melodyPitches"] = pitches;
    request["input"]["voiceCount"] = 3;
    request["phrases"] = Json::array();
    return Json{{"command", "plan_generate_full"}, {"args", {{"request", request}}}}.dump();
}

// The processor time process `pid` has used so far, all its threads together.
std::chrono::milliseconds cpu_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::chrono::milliseconds(0);
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

// ---- The command line ---------------------------------------------------------------------------

TEST(BridgeArgs, ReadsThePortTheHelpAndTheFiles) {
    const std::string bad_port = "the port must be a number from 1 to 65535, not ";
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string error;
        int port = 0;
        bool help = false;
        std::vector<std::string> files = {};
    } cases[] = {
        {"nothing: any free port", {}, ""},
        {"port as two words", {"--port", "8080"}, "", 8080},
        {"port after an equals sign", {"--port=1"}, "", 1},
        {"the highest port", {"--port=65535"}, "", 65535},
        {"help", {"--help"}, "", 0, true},
        {"files around the port, in order", {"a.lvx", "--port", "9", "b.lvx"}, "", 9, false, {"a.lvx", "b.lvx"}},
        {"the last port counts", {"--port=7", "--port", "8"}, "", 8},
        {"unknown option", {"--verbose"}, "unknown argument `--verbose`"},
        {"short option", {"-p", "80"}, "unknown argument `-p`"},
        {"port zero", {"--port", "0"}, bad_port + "`0`"},
        {"port above the range", {"--port=65536"}, bad_port + "`65536`"},
        {"negative port", {"--port", "-5"}, bad_port + "`-5`"},
        {"port with a sign", {"--port=+80"}, bad_port + "`+80`"},
        {"port that is a word", {"--port", "http"}, bad_port + "`http`"},
        {"port with trailing text", {"--port=80x"}, bad_port + "`80x`"},
        {"port far beyond int", {"--port=99999999999999999999"}, bad_port + "`99999999999999999999`"},
        {"empty port", {"--port="}, bad_port + "``"},
        {"port without its number", {"--port"}, "--port needs a number from 1 to 65535"},
    };
    for (const auto& c : cases) {
        auto got = parse_bridge_args(c.words);
        if (!c.error.empty()) {
            EXPECT_FALSE(got.ok()) << c.name;
            if (!got.ok()) {
                EXPECT_EQ(got.error(), c.error) << c.name;
            }
            continue;
        }
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
        EXPECT_EQ(got->port, c.port) << c.name;
        EXPECT_EQ(got->help, c.help) << c.name;
        EXPECT_EQ(got->files, c.files) << c.name;
    }
}

TEST(BridgeProgram, HelpAndUsageErrors) {
    ScratchDir dir;
    const std::string usage = bridge_usage();
    EXPECT_EQ(usage.rfind("usage: lumivox-browser-bridge [--port N] [FILE.lvx ...]\n", 0), 0u);
    EXPECT_NE(usage.find("--port N, --port=N"), std::string::npos);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string output;
    } cases[] = {
        {{"--help"}, 0, usage},
        {{"--port", "8080", "--help"}, 0, usage},
        {{"--bogus"}, 2, "lumivox-browser-bridge: unknown argument `--bogus`\n" + usage},
        {{"--port", "seventy"}, 2, "lumivox-browser-bridge: the port must be a number from 1 to 65535, not `seventy`\n" + usage},
        {{"--port=70000"}, 2, "lumivox-browser-bridge: the port must be a number from 1 to 65535, not `70000`\n" + usage},
        {{"--port"}, 2, "lumivox-browser-bridge: --port needs a number from 1 to 65535\n" + usage},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> argv{kBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string log = dir.sub("run" + std::to_string(n++) + ".log");
        EXPECT_EQ(run_command(argv, log), c.code) << c.args[0];
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), c.output) << c.args[0];
    }
}

TEST(BridgeProgram, ASecondBridgeOnATakenPortRefusesToStart) {
    ScratchDir dir;
    BridgeProgram first(dir, {});
    ASSERT_NE(first.address.port, 0) << first.process.log();
    const std::string port = std::to_string(first.address.port);
    for (const auto& args : std::vector<std::vector<std::string>>{{"--port", port}, {"--port=" + port}}) {
        const std::string log = dir.sub("second.log");
        std::remove(log.c_str());
        std::vector<std::string> argv{kBinary};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(run_command(argv, log), 1);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "lumivox-browser-bridge: port " + port + " is already in use\n");
    }
    // Every connection still reaches the first bridge.
    for (int i = 0; i < 5; ++i) expect_page_answers(first.address, "after the second bridge");

    // The port is the bridge's own once the first has gone.
    first.process.stop();
    BridgeProgram again(dir, {"--port", port});
    EXPECT_EQ(again.address.port, first.address.port) << again.process.log();
}

// Sends 16 of the longest generations, more than the engine has threads so that some wait in its
// queue as well, and returns once the engine is busy with them: when the bridge has worked a
// quarter of a second more than it had to start, far less than one generation takes.
void start_long_generations(BridgeProgram& bridge, std::vector<Connection>& generations) {
    const std::string request = post_text(bridge.address, long_generation_body());
    const auto idle = cpu_time(bridge.process.pid());
    for (int i = 0; i < 16; ++i) {
        generations.emplace_back(bridge.address.port);
        ASSERT_TRUE(generations.back().send_text(request));
    }
    ASSERT_TRUE(wait_until([&] { return cpu_time(bridge.process.pid()) - idle >= 250ms; }))
        << "the generations did not start\n" << bridge.process.log();
}

TEST(BridgeProgram, StopsAtOnceOnSigtermWhileGenerationsRun) {
    ScratchDir dir;
    BridgeProgram bridge(dir, {});
    ASSERT_NE(bridge.address.port, 0) << bridge.process.log();
    std::vector<Connection> generations;
    ASSERT_NO_FATAL_FAILURE(start_long_generations(bridge, generations));
    for (auto& g : generations) g.read_until("HTTP/1.1", 0ms);
    const auto answered = std::count_if(generations.begin(), generations.end(), [](const Connection& g) { return !g.received().empty(); });
    ASSERT_LT(answered, 16) << "every generation was over before the stop";

    const auto sent = std::chrono::steady_clock::now();
    kill(bridge.process.pid(), SIGTERM);
    // A guard against a hang, not a measure: a busy machine may take long.
    const std::optional<int> code = bridge.process.wait_for(30000ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(code.has_value()) << "the bridge still runs 30 s after SIGTERM\n" << bridge.process.log();
    std::printf("the bridge ended %lld ms after SIGTERM with %d of 16 generations answered\n",
                static_cast<long long>(took.count()), static_cast<int>(answered));
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(Connection(bridge.address.port).connected()) << "the port still accepts";
    for (auto& g : generations) EXPECT_TRUE(g.read_to_close()) << "a generation's connection stayed open";
}

// ---- Stopping while it plays into JACK ----------------------------------------------------------

// One JACK server name per checkout: JACK reclaims a dead server's entry in its table of servers
// only for a server of the same name, so names that change every run would fill it after crashes.
// JACK takes names of at most 23 bytes.
std::string jack_server_name(const std::string& stem = "lvx-bridge-") {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(LUMIVOX_SOURCE_DIR));
    return stem + std::string(hex).substr(0, 8);
}

// A command as the page sends it; the bridge's answer, or null when none came within `limit`.
Json invoke_command(const Address& a, const std::string& command, const Json& args = Json::object(),
                    std::chrono::milliseconds limit = 30000ms) {
    httplib::Client client("127.0.0.1", a.port);
    client.set_read_timeout(limit);
    httplib::Headers origin{{"Origin", "http://127.0.0.1:" + std::to_string(a.port)}};
    auto res = client.Post("/" + a.token + "/invoke", origin, Json{{"command", command}, {"args", args}}.dump(),
                           "application/json");
    if (!res) return nullptr;
    return Json::parse(res->body, nullptr, false);
}

// The bridge's sound, started after this, can only go to the JACK server `name`.
void only_jack_serves(const std::string& name, const ScratchDir& dir) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("PULSE_SERVER", ("unix:" + dir.sub("no-pulse")).c_str(), 1);
}

// The bridge's event stream, as the page opens it.
Connection page_events(const Address& a) {
    Connection events(a.port);
    events.send_text("GET /" + a.token + "/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(a.port) + "\r\n\r\n");
    return events;
}

// A stopped process shows "T" in its state.
bool process_stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 3, ") T") == 0;
}

// How a child that has ended and is not yet waited for ended ("ended by signal 11: Segmentation
// fault"); empty while it runs.
std::string how_it_ended(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) return "";
    if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
    return "ended by signal " + std::to_string(info.si_status) + ": " + strsignal(info.si_status);
}

// The bridge started before any sound server, a JACK server started after it, the bridge asked for
// sound again and playing into it; then the server plays on, stalls (it delivers no more buffers,
// as a server stopped by the system or busy elsewhere) or ends as the bridge is asked to stop (JACK
// then shuts the bridge's client down from its own thread). Each way SIGTERM ends the bridge by
// itself, with status 0; the time it took is printed, not judged.
TEST(BridgeOnJack, SigtermEndsThePlayingBridgeWhateverTheServerDoes) {
    enum class Server { PlaysOn, Stalls, Ends };
    struct Case {
        const char* name;
        Server server;
        bool second_sigterm = false;
    } cases[] = {
        {"the server plays on", Server::PlaysOn},
        {"the server stalls", Server::Stalls},
        {"the server stalls, and a second SIGTERM follows", Server::Stalls, true},
        {"the server ends as the bridge is asked to stop", Server::Ends},
    };
    Json notes = Json::array();
    for (int i = 0; i < 40; ++i) {
        notes.push_back({{"channel", 0}, {"key", 60 + i % 5}, {"velocity", 100}, {"start_seconds", i * 0.25},
                         {"duration_seconds", 0.2}});
    }
    const Json payload{{"notes", notes}, {"program_changes", Json::array()}, {"control_changes", Json::array()},
                       {"click_muted", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string name = jack_server_name();
        only_jack_serves(name, dir);
        // Declared first, so that it goes last: the bridge ends while its server still runs.
        std::optional<audio::testing::JackServer> jack;
        BridgeProgram bridge(dir, {});
        ASSERT_NE(bridge.address.port, 0) << bridge.process.log();
        ASSERT_FALSE(invoke_command(bridge.address, "audio_init").is_null()) << bridge.process.log();

        jack.emplace(dir, name);
        ASSERT_TRUE(jack->ready()) << jack->log();
        const Json init = invoke_command(bridge.address, "audio_init");
        ASSERT_EQ(init.value("ok", false), true) << init.dump() << "\n" << bridge.process.log();
        ASSERT_TRUE(wait_until([&] {
            return audio::testing::command_output({"jack_lsp"}, dir.sub("jack_lsp.txt")).find("Lumivox:outport 0") !=
                   std::string::npos;
        }, 20000ms)) << "the bridge's output is not on the JACK server\n" << bridge.process.log();
        const Json played = invoke_command(bridge.address, "audio_play_arrangement", {{"payload", payload}});
        ASSERT_EQ(played.value("ok", false), true) << played.dump();

        if (c.server == Server::Stalls) {
            kill(jack->pid(), SIGSTOP);
            ASSERT_TRUE(wait_until([&] { return process_stopped(jack->pid()); }));
        } else if (c.server == Server::Ends) {
            kill(jack->pid(), SIGTERM);
        }
        const auto sent = std::chrono::steady_clock::now();
        kill(bridge.process.pid(), SIGTERM);
        if (c.second_sigterm) {
            // Once its port is closed the bridge is stopping, and the second signal is one of its own.
            EXPECT_TRUE(wait_until([&] { return !Connection(bridge.address.port).connected(); }, 30000ms));
            kill(bridge.process.pid(), SIGTERM);
        }
        // A guard against a hang, not a measure: a busy machine may take long.
        const std::optional<int> code = bridge.process.wait_for(30000ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        if (!code) {
            ADD_FAILURE() << "the bridge still runs 30 s after SIGTERM\n" << bridge.process.log();
            continue;
        }
        std::printf("%s: the bridge ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(took.count()));
        EXPECT_EQ(*code, 0) << bridge.process.log();
    }
}

// A keyboard on JACK opened for input while the sound output plays into the same server and the
// page asks for the keyboards all the time (as the record options do while keyboards come and go);
// then the server ends under them and another starts under its name, round after round, by a crash
// (SIGKILL) or as a control program restarts it (SIGTERM). Each round the output is back on the new
// server, input starts on the keyboard again and its note arrives. What this catches is a race
// between the clients of the server that went closing and the next client opening, so the rounds
// are many. Then the server crashes once more and stays away, and SIGTERM ends the bridge with
// status 0.
TEST(BridgeOnJack, SoundAndMidiInputStartAgainAfterTheirServerWentAway) {
    constexpr int kRounds = 12;
    ScratchDir dir;
    const std::string name = jack_server_name("lvx-midi-");
    only_jack_serves(name, dir);
    // Declared first, so that it goes last (and gives back the entry its killed servers left).
    audio::testing::JackServer jack(dir, name);
    ASSERT_TRUE(jack.ready()) << jack.log();
    BridgeProgram bridge(dir, {});
    ASSERT_NE(bridge.address.port, 0) << bridge.process.log();
    Connection events = page_events(bridge.address);
    ASSERT_NE(events.read_until("\r\n\r\n").find("text/event-stream"), std::string::npos);
    const Json init = invoke_command(bridge.address, "audio_init");
    ASSERT_EQ(init.value("ok", false), true) << init.dump() << "\n" << bridge.process.log();

    std::atomic<bool> asking{true};
    std::thread asker([&] {
        while (asking) invoke_command(bridge.address, "midi_list_inputs");
    });
    struct StopAsking {
        std::atomic<bool>& asking;
        std::thread& asker;
        ~StopAsking() {
            asking = false;
            asker.join();
        }
    } stop_asking{asking, asker};

    // A bridge that died says how in the failure, with its log.
    auto bridge_state = [&] {
        const std::string ended = how_it_ended(bridge.process.pid());
        return (ended.empty() ? "" : "the bridge " + ended + "\n") + bridge.process.log();
    };
    // The output plays into the server: its first port feeds the first playback port.
    auto output_plays = [&] {
        return audio::testing::command_output({"jack_lsp", "-c", "system:playback_1"}, dir.sub("playback.txt"))
                   .find(":outport 0") != std::string::npos;
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto keys = std::make_unique<audio::testing::JackKeyboards>("RestartKeys");
        ASSERT_TRUE(keys->ok());
        const std::string port = keys->add_port("out");
        ASSERT_EQ(port, "RestartKeys:out");
        // The last answer tells a bridge that stopped answering (null) from a list without the port.
        Json listed;
        ASSERT_TRUE(wait_until([&] {
            listed = invoke_command(bridge.address, "midi_list_inputs");
            return listed.dump().find(port) != std::string::npos;
        })) << "the last list: " << listed.dump() << "\n" << bridge_state();
        const Json started = invoke_command(bridge.address, "midi_start",
                                            {{"portId", port}, {"monitor", true}, {"onEvent", {{"__lvxChannel", round}}}});
        ASSERT_EQ(started.dump(), R"({"ok":true,"value":null})") << bridge_state();
        ASSERT_TRUE(wait_until([&] {
            return audio::testing::command_output({"jack_lsp", "-c", port}, dir.sub("connections.txt")).find("\n   ") !=
                   std::string::npos;
        })) << "input is not connected to the keyboard\n" << bridge_state();
        const int note = 60 + round;
        keys->play("out", {0x90, static_cast<unsigned char>(note), 100});
        const std::string heard = R"("id":)" + std::to_string(round) + R"(,"message":{"deviceId":")" + port +
                                  R"(","kind":"noteOn","note":)" + std::to_string(note) + ",";
        ASSERT_NE(events.read_until(heard, 30000ms).find(heard), std::string::npos) << events.received() << bridge_state();
        // The supervisor builds the output again on each new server within a few seconds.
        ASSERT_TRUE(wait_until(output_plays, 60000ms)) << "the output is not on the server\n" << bridge_state();

        kill(jack.pid(), round % 3 == 1 ? SIGTERM : SIGKILL);
        ASSERT_TRUE(wait_until([&] { return keys->server_gone(); })) << "the keyboard did not hear its server go";
        keys.reset();
        jack.stop();
        if (round < kRounds - 1) {
            ASSERT_TRUE(jack.start()) << jack.log();
        }
    }
    kill(bridge.process.pid(), SIGTERM);
    // A guard against a hang, not a measure.
    const std::optional<int> code = bridge.process.wait_for(30000ms);
    ASSERT_TRUE(code.has_value()) << "the bridge still runs 30 s after SIGTERM\n" << bridge_state();
    EXPECT_EQ(*code, 0) << bridge_state();
}

// MIDI input open on a keyboard of a JACK server that then stops answering (SIGSTOP, as a driver
// that hangs or a stopped process does), with the sound output on it too. The page's commands are
// answered within 2 s all the same: "midi_stop", and "midi_list_inputs" sent behind it, which says
// that the server does not answer; the page hears of the change and its next list says so too.
// Once the server goes on, the keyboard is listed again, input starts on it and it plays.
TEST(BridgeOnJack, AServerThatStopsAnsweringHoldsNoCommand) {
    ScratchDir dir;
    const std::string name = jack_server_name("lvx-stop-");
    only_jack_serves(name, dir);
    // Declared first, so that it goes last; stopped by the test, it goes on as it is stopped.
    audio::testing::JackServer jack(dir, name);
    ASSERT_TRUE(jack.ready()) << jack.log();
    BridgeProgram bridge(dir, {});
    ASSERT_NE(bridge.address.port, 0) << bridge.process.log();
    Connection events = page_events(bridge.address);
    ASSERT_NE(events.read_until("\r\n\r\n").find("text/event-stream"), std::string::npos);
    const Json init = invoke_command(bridge.address, "audio_init");
    ASSERT_EQ(init.value("ok", false), true) << init.dump() << "\n" << bridge.process.log();
    audio::testing::JackKeyboards keys("StopKeys");
    ASSERT_TRUE(keys.ok());
    const std::string port = keys.add_port("out");
    ASSERT_EQ(port, "StopKeys:out");

    // Input started on the keyboard, connected to it, and a note played arrives: what the page
    // does with a keyboard chosen.
    int channel = 0;
    auto start_and_play = [&](int note) {
        Json listed;
        ASSERT_TRUE(wait_until([&] {
            listed = invoke_command(bridge.address, "midi_list_inputs");
            return listed.dump().find(port) != std::string::npos;
        }, 30000ms)) << "the last list: " << listed.dump() << "\n" << bridge.process.log();
        const Json started = invoke_command(bridge.address, "midi_start",
                                            {{"portId", port}, {"monitor", true}, {"onEvent", {{"__lvxChannel", ++channel}}}});
        ASSERT_EQ(started.dump(), R"({"ok":true,"value":null})") << bridge.process.log();
        ASSERT_TRUE(wait_until([&] {
            return audio::testing::command_output({"jack_lsp", "-c", port}, dir.sub("connections.txt")).find("\n   ") !=
                   std::string::npos;
        })) << "input is not connected to the keyboard\n" << bridge.process.log();
        const std::string heard = R"("id":)" + std::to_string(channel) + R"(,"message":{"deviceId":")" + port +
                                  R"(","kind":"noteOn","note":)" + std::to_string(note) + ",";
        // The dummy server, not run in real time, may lose a period on a busy machine: the key is
        // pressed again until the note arrives.
        ASSERT_TRUE(wait_until([&] {
            keys.play("out", {0x90, static_cast<unsigned char>(note), 100});
            return events.read_until(heard, 500ms).find(heard) != std::string::npos;
        }, 30000ms)) << events.received() << bridge.process.log();
    };
    ASSERT_NO_FATAL_FAILURE(start_and_play(60));

    kill(jack.pid(), SIGSTOP);
    ASSERT_TRUE(wait_until([&] { return process_stopped(jack.pid()); }));
    const std::size_t told_before = events.received().size();
    // Each is a bound on a hang: the answer is waited for until the deadline, not timed.
    constexpr auto kAnswered = 2000ms;
    struct Asked {
        Json answer;
        std::chrono::milliseconds took{0};
    };
    auto ask = [&](const std::string& command, Asked& out) {
        const auto sent = std::chrono::steady_clock::now();
        out.answer = invoke_command(bridge.address, command, Json::object(), kAnswered);
        out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    };
    // Sent together, as the page's device list may ask while the input stops.
    Asked stop, list;
    std::thread stopping([&] { ask("midi_stop", stop); });
    ask("midi_list_inputs", list);
    stopping.join();
    std::printf("with the server stopped: midi_stop answered in %lld ms, midi_list_inputs in %lld ms\n",
                static_cast<long long>(stop.took.count()), static_cast<long long>(list.took.count()));
    EXPECT_EQ(stop.answer.dump(), R"({"ok":true,"value":null})") << bridge.process.log();
    // Asked before the stop reached the server, the list may still have been read.
    EXPECT_FALSE(list.answer.is_null()) << "midi_list_inputs did not answer within 2 s\n" << bridge.process.log();
    // The page hears that the devices changed, and the list it then asks for says why it is empty.
    EXPECT_NE(events.read_until("midi-devices-changed", 5000ms).find("midi-devices-changed", told_before), std::string::npos)
        << events.received();
    Asked again;
    ask("midi_list_inputs", again);
    std::printf("the page's list after the news answered in %lld ms\n", static_cast<long long>(again.took.count()));
    EXPECT_EQ(again.answer.dump(), R"({"error":"the JACK server is not answering","ok":false})") << bridge.process.log();

    kill(jack.pid(), SIGCONT);
    ASSERT_NO_FATAL_FAILURE(start_and_play(62));
    EXPECT_EQ(invoke_command(bridge.address, "midi_stop").dump(), R"({"ok":true,"value":null})");
    kill(bridge.process.pid(), SIGTERM);
    // A guard against a hang, not a measure.
    const std::optional<int> code = bridge.process.wait_for(30000ms);
    ASSERT_TRUE(code.has_value()) << "the bridge still runs 30 s after SIGTERM\n" << bridge.process.log();
    EXPECT_EQ(*code, 0) << bridge.process.log();
}

// Without a runtime folder the now-playing artwork goes into a fresh folder in TMPDIR. However the
// stop ends, by itself, at the end of the grace while generations hold it, or at once on a second
// SIGTERM 50 ms after the first, that folder goes with the bridge.
TEST(BridgeProgram, TheArtworkFolderGoesHoweverTheStopEnds) {
    struct Case {
        const char* name;
        bool second_sigterm;
    } cases[] = {{"one SIGTERM", false}, {"a second SIGTERM 50 ms after the first", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string tmp = dir.sub("tmp");
        std::filesystem::create_directory(tmp);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::optional<std::string> saved_runtime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        const char* tmpdir = std::getenv("TMPDIR");
        const std::optional<std::string> saved_tmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", tmp.c_str(), 1);
        BridgeProgram bridge(dir, {});
        if (saved_runtime) setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
        if (saved_tmpdir) setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else unsetenv("TMPDIR");
        ASSERT_NE(bridge.address.port, 0) << bridge.process.log();

        // What the page says when playback starts.
        const Json now = invoke_command(bridge.address, "media_set_now_playing",
                                        {{"title", "Morris"}, {"artist", "Lumivox"}, {"durationSecs", 30.0}});
        ASSERT_EQ(now.value("ok", false), true) << now.dump();
        const Json playing = invoke_command(bridge.address, "media_set_playback", {{"state", "playing"}, {"positionSecs", 0.0}});
        ASSERT_EQ(playing.value("ok", false), true) << playing.dump();
        std::vector<std::string> made;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tmp)) made.push_back(e.path().filename().string());
        ASSERT_NE(std::find(made.begin(), made.end(), "now-playing-artwork.png"), made.end()) << "no artwork in TMPDIR";

        std::vector<Connection> generations;
        ASSERT_NO_FATAL_FAILURE(start_long_generations(bridge, generations));
        kill(bridge.process.pid(), SIGTERM);
        if (c.second_sigterm) {
            std::this_thread::sleep_for(50ms);
            kill(bridge.process.pid(), SIGTERM);
        }
        // A guard against a hang, not a measure.
        const std::optional<int> code = bridge.process.wait_for(30000ms);
        ASSERT_TRUE(code.has_value()) << "the bridge still runs 30 s after SIGTERM\n" << bridge.process.log();
        EXPECT_EQ(*code, 0) << bridge.process.log();
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tmp)) left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << "left in TMPDIR: " << (left.empty() ? "" : left.front());
    }
}

// ---- Hostile requests ---------------------------------------------------------------------------

// A byte argument sent as it is after the command's JSON ("?bytes=KEY&head=N") reaches the command
// as the bytes it was; a head that is no length within the body is refused without a command.
TEST(BridgeRequests, ByteArgumentsAfterTheCommandArriveAsTheyWere) {
    ScratchDir dir;
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", dir.path.c_str(), 1);
    InProcessBridge b;
    const std::string file = dir.sub("a.lvx");
    const std::string command = Json{{"command", "fs_write_file"}, {"args", {{"path", file}}}}.dump();
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<char>(i & 0xff));
    struct Case {
        const char* name;
        std::string query;
        std::string answer;
    } cases[] = {
        {"the command's length", "?bytes=data&head=" + std::to_string(command.size()), R"({"ok":true,"value":null})"},
        {"no length", "?bytes=data",
         R"({"error":"the length of the command before its bytes must be a number within the body","ok":false})"},
        {"a length past the body", "?bytes=data&head=100000",
         R"({"error":"the length of the command before its bytes must be a number within the body","ok":false})"},
        {"a length that is no number", "?bytes=data&head=12x",
         R"({"error":"the length of the command before its bytes must be a number within the body","ok":false})"},
    };
    httplib::Client client("127.0.0.1", b.address.port);
    httplib::Headers origin{{"Origin", "http://127.0.0.1:" + std::to_string(b.address.port)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        auto res = client.Post("/" + b.address.token + "/invoke" + c.query, origin, command + bytes, "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, c.answer);
        const bool written = c.answer.find("\"ok\":true") != std::string::npos;
        EXPECT_EQ(std::filesystem::exists(file), written);
        if (written) {
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
        }
    }
    if (home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");
}

TEST(BridgeRequests, DeepNestingIsRefusedWithTheReadersError) {
    InProcessBridge b;
    struct Case {
        const char* name;
        int depth;  // of the arrays under "args"
        std::string answer;
    } cases[] = {
        {"far too deep", 100000, R"({"error":"recursion limit exceeded at line 1 column 164","ok":false})"},
        {"one past the limit", 127, R"({"error":"recursion limit exceeded at line 1 column 164","ok":false})"},
        {"at the limit", 126, R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})"},
    };
    for (const auto& c : cases) {
        std::string body = R"({"command":"cantor_core_info","args":)" + std::string(c.depth, '[') +
                           std::string(c.depth, ']') + "}";
        Connection conn(b.address.port);
        ASSERT_TRUE(conn.send_text(post_text(b.address, body, "Connection: close\r\n"))) << c.name;
        conn.read_to_close();
        EXPECT_EQ(body_of(conn.received()), c.answer) << c.name;
    }
    // An unterminated nest as large as a body may be is refused as it is read, not built first.
    Connection conn(b.address.port);
    std::string huge = R"({"command":"cantor_core_info","args":)" + std::string(kMaxRequestBodyBytes - 64, '[');
    ASSERT_TRUE(conn.send_text(post_text(b.address, huge, "Connection: close\r\n")));
    conn.read_to_close();
    EXPECT_EQ(body_of(conn.received()), R"({"error":"recursion limit exceeded at line 1 column 164","ok":false})");
    expect_page_answers(b.address, "after deep nesting");
}

// Every address under the token that names no file gets the page, which takes its relative
// addresses from the token's root however deep the address lies; the assets keep their own.
TEST(BridgeRequests, AnUnknownAddressGetsThePageWithItsAssetsAtTheirOwn) {
    InProcessBridge b;
    httplib::Client client("127.0.0.1", b.address.port);
    const std::string root = "/" + b.address.token + "/";
    for (const std::string path : {"", "a", "a/b", "a/b/c/", "assets/none.js"}) {
        auto page = client.Get(root + path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_NE(page->body.find("<head><base href=\"" + root + "\"><script src=\"./__lumivox-shell.js\">"), std::string::npos)
            << path << ": " << page->body.substr(0, 200);
    }
    auto index = client.Get(root);
    ASSERT_TRUE(index);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(index->body, m, std::regex("\\./(assets/[^\"]+\\.js)"))) << index->body;
    auto script = client.Get(root + m[1].str());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST(BridgeRequests, AnUnknownCommandIsQuotedCut) {
    InProcessBridge b;
    struct Case {
        const char* name;
        std::string command;
        std::string answer;
    } cases[] = {
        {"short name", "no_such", R"({"error":"command \"no_such\" not found","ok":false})"},
        {"a million bytes", std::string(1000000, 'x'),
         R"({"error":"command \")" + std::string(40, 'x') + R"(...\" not found","ok":false})"},
    };
    for (const auto& c : cases) {
        Connection conn(b.address.port);
        ASSERT_TRUE(conn.send_text(post_text(b.address, R"({"command":")" + c.command + R"(","args":{}})",
                                             "Connection: close\r\n"))) << c.name;
        conn.read_to_close();
        EXPECT_EQ(body_of(conn.received()), c.answer) << c.name;
    }
}

TEST(BridgeRequests, RequestsRefusedFromTheHeadAreAnsweredUnread) {
    InProcessBridge b;
    const std::string host = "127.0.0.1:" + std::to_string(b.address.port);
    // A request line and Host for the bridge's token, then `headers`, announcing a body never sent.
    auto head = [&](const std::string& line, const std::string& headers) {
        return line + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n";
    };
    const std::string invoke = "POST /" + b.address.token + "/invoke";
    const std::string page_origin = "Origin: http://" + host + "\r\n";
    const std::string refused_command = R"({"ok":false,"error":"command refused: not from the application's page"})";
    struct Case {
        const char* name;
        std::string head;  // sent without any body
        std::string status;
        std::string answer;
    } cases[] = {
        {"a length above the cap", post_head(b.address, "Content-Length: 104857600\r\n"), "HTTP/1.1 413",
         R"({"error":"the request is larger than 16 MiB","ok":false})"},
        {"a length beyond any number", post_head(b.address, "Content-Length: 999999999999999999999999\r\n"),
         "HTTP/1.1 413", R"({"error":"the request is larger than 16 MiB","ok":false})"},
        {"a chunked body", post_head(b.address, "Transfer-Encoding: chunked\r\n"), "HTTP/1.1 411",
         R"({"error":"the request must give its length","ok":false})"},
        {"a large body for a wrong token",
         "POST /0123456789abcdef0123456789abcdef/invoke HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 104857600\r\n\r\n",
         "HTTP/1.1 404", "not found"},
        {"a command without an Origin", head(invoke, "Content-Length: 1000\r\n"), "HTTP/1.1 403", refused_command},
        {"a command from another site", head(invoke, "Origin: http://example.com\r\nContent-Length: 1000\r\n"),
         "HTTP/1.1 403", refused_command},
        {"a command without a length", head(invoke, page_origin), "HTTP/1.1 411",
         R"({"error":"the request must give its length","ok":false})"},
        {"a PUT to the command path", head("PUT /" + b.address.token + "/invoke", page_origin + "Content-Length: 1000\r\n"),
         "HTTP/1.1 404", "not found"},
        {"a POST to the page", head("POST /" + b.address.token + "/", page_origin + "Content-Length: 1000\r\n"),
         "HTTP/1.1 404", "not found"},
    };
    for (const auto& c : cases) {
        Connection conn(b.address.port);
        ASSERT_TRUE(conn.send_text(c.head)) << c.name;
        // Answered and closed although not one byte of the body was sent.
        EXPECT_TRUE(conn.read_to_close()) << c.name << ": the bridge waited for the body";
        EXPECT_EQ(conn.received().rfind(c.status, 0), 0u) << c.name << ": " << conn.received();
        EXPECT_EQ(body_of(conn.received()), c.answer) << c.name;
    }
    // A body just under the cap is still read (and answered as the command it is).
    std::string big = R"({"command":"cantor_core_info","args":{"pad":")" + std::string(kMaxRequestBodyBytes - 64, 'x') + "\"}}";
    Connection conn(b.address.port);
    ASSERT_TRUE(conn.send_text(post_text(b.address, big, "Connection: close\r\n")));
    conn.read_to_close(20000ms);
    EXPECT_EQ(body_of(conn.received()), R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})");
    expect_page_answers(b.address, "after oversized bodies");
}

TEST(BridgeRequests, FortyEventStreamsAndFortyIdleConnectionsLeaveThePageAnswering) {
    InProcessBridge b;
    const std::string host = "127.0.0.1:" + std::to_string(b.address.port);
    std::vector<Connection> streams;
    for (int i = 0; i < 40; ++i) {
        streams.emplace_back(b.address.port);
        ASSERT_TRUE(streams.back().send_text("GET /" + b.address.token + "/events HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
        EXPECT_NE(streams.back().read_until("\r\n\r\n").find("text/event-stream"), std::string::npos) << i;
    }
    std::vector<Connection> idle;
    for (int i = 0; i < 40; ++i) idle.emplace_back(b.address.port);
    expect_page_answers(b.address, "with 40 event streams and 40 idle connections");

    // Only the newest streams stay open; the older ones were ended (and would reconnect).
    int ended = 0;
    for (auto& s : streams) ended += s.read_until("0\r\n\r\n", 200ms).find("0\r\n\r\n") != std::string::npos;
    EXPECT_EQ(ended, 40 - static_cast<int>(kMaxEventStreams));
    EXPECT_TRUE(b.bridge.app()->emit("lvx:test", Json("hello")));
    for (std::size_t i = streams.size() - kMaxEventStreams; i < streams.size(); ++i)
        EXPECT_NE(streams[i].read_until("hello").find(R"(data: {"event":"lvx:test","payload":"hello"})"), std::string::npos)
            << "stream " << i;

    // Idle and slow connections are closed by the bridge after a short time.
    Connection slow(b.address.port);
    ASSERT_TRUE(slow.send_text("GET /" + b.address.token + "/ HTTP/1.1\r\nHost: "));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle.front().read_to_close(10000ms)) << "an idle connection stayed open";
    EXPECT_TRUE(slow.read_to_close(10000ms)) << "a slow connection stayed open";
    std::printf("idle and slow connections closed after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start).count()));
}

TEST(BridgeRequests, LengthsMustBeOneNumber) {
    InProcessBridge b;
    const std::string body = R"({"command":"cantor_core_info","args":{}})";
    const std::string size = std::to_string(body.size());
    const std::string refused = R"({"error":"the request must give one length, as a number","ok":false})";
    const std::string answered = R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})";
    struct Case {
        const char* name;
        std::string lengths;  // header lines
        std::string status;
        std::string answer;
    } cases[] = {
        {"two lengths that differ", "Content-Length: " + size + "\r\nContent-Length: 5\r\n", "HTTP/1.1 400", refused},
        {"the shorter length first", "Content-Length: 5\r\nContent-Length: " + size + "\r\n", "HTTP/1.1 400", refused},
        {"a length with words after it", "Content-Length: " + size + "abc\r\n", "HTTP/1.1 400", refused},
        {"a negative length", "Content-Length: -1\r\n", "HTTP/1.1 400", refused},
        {"the same length twice", "Content-Length: " + size + "\r\nContent-Length: " + size + "\r\n", "HTTP/1.1 200", answered},
    };
    for (const auto& c : cases) {
        Connection conn(b.address.port);
        ASSERT_TRUE(conn.send_text(post_head(b.address, c.lengths + "Connection: close\r\n") + body)) << c.name;
        EXPECT_TRUE(conn.read_to_close()) << c.name;
        EXPECT_EQ(conn.received().rfind(c.status, 0), 0u) << c.name << ": " << conn.received();
        EXPECT_EQ(body_of(conn.received()), c.answer) << c.name;
    }
    expect_page_answers(b.address, "after conflicting lengths");
}

// Two commands sent in one write: the second, already read ahead with the first, is answered as
// soon as the first is, not when the connection's wait runs out.
TEST(BridgeRequests, PipelinedCommandsAreAnsweredInTurn) {
    InProcessBridge b;
    const std::string body = R"({"command":"cantor_core_info","args":{}})";
    Connection conn(b.address.port);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send_text(post_text(b.address, body) + post_text(b.address, body, "Connection: close\r\n")));
    EXPECT_TRUE(conn.read_to_close(8000ms));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    const std::string answer = R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})";
    const std::string& got = conn.received();
    EXPECT_NE(got.find(answer), std::string::npos);
    // Left waiting for bytes that never come, the second would be dropped at its deadline unanswered.
    EXPECT_NE(got.find(answer), got.rfind(answer)) << "one answer for two commands: " << got;
    std::printf("both pipelined commands were answered within %lld ms\n", static_cast<long long>(took.count()));
}

TEST(RequestGate, HandsOverARequestOnceItIsWholeOrRefusedFromItsHead) {
    const GateLimits limits{.max_head_bytes = 64, .small_body_bytes = 8, .max_body_bytes = 100};
    const HeadCheck refused = [](const httplib::Request& head) { return head.path == "/refused"; };
    using S = RequestGate::HeadState;
    struct Case {
        const char* name;
        std::string received;
        S state;
    } cases[] = {
        {"nothing yet", "", S::Incomplete},
        {"half a head", "GET / HTTP/1.1\r\nHost: x", S::Incomplete},
        {"a head without a body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", S::Whole},
        {"a head waiting for its short body", "POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\nab", S::Incomplete},
        {"the short body come", "POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcd", S::Whole},
        {"a long body's first part come", "POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\n12345678", S::Incomplete},
        {"a long body come whole", "POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\n" + std::string(50, 'b'), S::Whole},
        {"a refused head, its body not awaited", "POST /refused HTTP/1.1\r\nContent-Length: 50\r\n\r\n", S::AtOnce},
        {"a refused path as the server decodes it", "POST /%72efused?x=1 HTTP/1.1\r\nContent-Length: 9\r\n\r\n", S::AtOnce},
        {"a body above the cap, to be refused unread", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", S::AtOnce},
        {"a length beyond any number", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", S::AtOnce},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", S::AtOnce},
        {"a length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\n", S::AtOnce},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", S::AtOnce},
        {"a head longer than the cap", "GET / HTTP/1.1\r\nX: " + std::string(64, 'a'), S::TooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(RequestGate::read_head(c.received, limits, refused).state, c.state) << c.name;
}

// A gate on socket pairs, with short deadlines and a small allowance for long bodies; each request
// it serves is recorded whole as the request thread could read it, without waiting.
struct GateOnPairs {
    std::mutex mutex;
    std::vector<std::string> served;
    RequestGate gate;
    explicit GateOnPairs(GateLimits limits)
        : gate([this](httplib::Stream& stream, bool, bool&) {
                   std::string text;
                   char buf[4096];
                   for (ssize_t n; (n = stream.read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
                   std::lock_guard lock(mutex);
                   served.push_back(text);
                   return false;
               },
               limits, [](const httplib::Request& head) { return head.path == "/refused"; }) {}
    // The client's end of a new connection.
    int connect() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        gate.admit(pair[1]);
        return pair[0];
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return served;
    }
};

void send_all(int fd, const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

bool closed_by_peer(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, static_cast<int>(limit.count())) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(RequestGate, SlowBodiesWaitWithoutAThreadAndWithinTheirAllowance) {
    // Deadlines far beyond the pauses below, which only give a wrong hand-over the time to show:
    // a busy machine that runs the test late reaches none of them.
    GateOnPairs g({.max_head_bytes = 64, .small_body_bytes = 8, .shared_body_bytes = 16, .idle = 60000ms, .head = 60000ms,
                   .body = 60000ms});
    const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 20\r\n\r\n";  // 41 bytes
    const std::string body = "0123456789abcdefghij";

    // A body sent in two parts is served once the second has come, whole.
    int trickled = g.connect();
    send_all(trickled, head + body.substr(0, 5));
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(g.taken().empty()) << "served before its body had come";
    send_all(trickled, body.substr(5));
    EXPECT_TRUE(wait_until([&] { return g.taken().size() == 1; }));
    EXPECT_EQ(g.taken().at(0), head + body);

    // A refused head is served at once; its body is neither awaited nor read.
    int refused = g.connect();
    send_all(refused, "POST /refused HTTP/1.1\r\nContent-Length: 20\r\n\r\n");
    EXPECT_TRUE(wait_until([&] { return g.taken().size() == 2; }));
    EXPECT_EQ(g.taken().at(1), "POST /refused HTTP/1.1\r\nContent-Length: 20\r\n\r\n");

    // Two requests that each need 11 bytes more than the 72 a connection holds on its own: the first
    // (the older connection, whose head the gate reads no later than the second's) takes 11 of the
    // 16 shared bytes and stalls one byte short, so the second waits with what it holds on its own
    // until the first comes whole and gives its share back.
    const std::string long_head = "POST /x HTTP/1.1\r\nContent-Length: 42\r\n\r\n";  // 41 + 42 = 83 bytes
    const std::string long_body(42, 'y');
    int first = g.connect(), second = g.connect();
    send_all(first, long_head + long_body.substr(0, 41));
    send_all(second, long_head + long_body);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(g.taken().size(), 2u) << "the shared allowance was passed";
    send_all(first, long_body.substr(41));
    EXPECT_TRUE(wait_until([&] { return g.taken().size() == 4; }));
    const auto served = g.taken();
    ASSERT_EQ(served.size(), 4u);
    EXPECT_EQ(served[2], long_head + long_body);
    EXPECT_EQ(served[3], long_head + long_body);
    for (int fd : {trickled, refused, first, second}) close(fd);

    // A body that never comes whole is dropped at its deadline, unserved.
    GateOnPairs short_wait({.max_head_bytes = 64, .small_body_bytes = 8, .body = 600ms});
    int stalled = short_wait.connect();
    send_all(stalled, head + body.substr(0, 19));
    EXPECT_TRUE(closed_by_peer(stalled, 30000ms)) << "a stalled body was kept";
    EXPECT_TRUE(short_wait.taken().empty());
    close(stalled);
}

// 70 clients that each send one byte of a request head every 1.5 s: more than there are request
// threads. The page still answers while they trickle, and the bridge ends them itself.
TEST(BridgeRequests, SeventyTricklingClientsLeaveThePageAnswering) {
    InProcessBridge b;
    const std::string head = "GET /" + b.address.token + "/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.address.port) + "\r\n\r\n";
    std::vector<Connection> slow;
    for (int i = 0; i < 70; ++i) {
        slow.emplace_back(b.address.port);
        ASSERT_TRUE(slow.back().connected()) << i;
    }
    std::atomic<int> rounds{0};
    std::atomic<bool> quit{false};
    const int kRounds = 4;  // 6 s of trickling
    std::thread trickle([&] {
        for (int round = 0; round < kRounds && !quit; ++round) {
            for (auto& c : slow) c.send_text(head.substr(static_cast<std::size_t>(round), 1));
            rounds = round + 1;
            for (int t = 0; t < 15 && !quit; ++t) std::this_thread::sleep_for(100ms);
        }
    });
    // Every slow client is inside its head by now.
    wait_until([&] { return rounds >= 2; }, 5000ms);
    const auto sent = std::chrono::steady_clock::now();
    expect_page_answers(b.address, "while 70 clients trickle");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    const int during = rounds;
    std::printf("the page and a command answered in %lld ms while 70 clients trickled (round %d of %d)\n",
                static_cast<long long>(took.count()), during, kRounds);
    EXPECT_LT(during, kRounds) << "the answer came only after the trickle ended";

    // The bridge ends the slow clients on its own, their heads never having come whole.
    int closed = 0;
    for (auto& c : slow) closed += c.read_to_close(10000ms);
    quit = true;
    trickle.join();
    EXPECT_EQ(closed, 70);
    expect_page_answers(b.address, "after the trickle");
}

// 70 clients that hold the token each send a command's head and the first half of its long body,
// then one byte of the rest every 200 ms: more than there are request threads. Half give the page's
// Origin and are refused from the head at once; the others wait for their bodies holding no request
// thread, so the page and other commands answer while they trickle, and a body that does come
// whole is answered as the command it is.
TEST(BridgeRequests, SeventySlowBodiesLeaveThePageAnswering) {
    InProcessBridge b;
    const std::string command = R"({"command":"cantor_core_info","args":{}})";
    const std::string body = command + std::string(200000 - command.size(), ' ');  // trailing white space
    const std::size_t early = body.size() / 2;
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string without_origin = "POST /" + b.address.token + "/invoke HTTP/1.1\r\nHost: 127.0.0.1:" +
                                       std::to_string(b.address.port) + "\r\n" + length + "\r\n";
    std::vector<Connection> slow;
    for (int i = 0; i < 70; ++i) {
        slow.emplace_back(b.address.port);
        ASSERT_TRUE(slow.back().connected()) << i;
        const std::string head = i % 2 == 0 ? post_head(b.address, length) : without_origin;
        ASSERT_TRUE(slow.back().send_text(head + body.substr(0, early))) << i;
    }
    std::atomic<int> rounds{0};
    std::atomic<bool> quit{false};
    const int kRounds = 30;  // 6 s of trickling
    std::thread trickle([&] {
        for (int round = 0; round < kRounds && !quit; ++round) {
            for (std::size_t i = 0; i < slow.size(); i += 2) slow[i].send_text(" ");
            rounds = round + 1;
            std::this_thread::sleep_for(200ms);
        }
    });
    wait_until([&] { return rounds >= 3; }, 5000ms);

    // Commands on fresh connections, one after another, each timed.
    httplib::Client client("127.0.0.1", b.address.port);
    client.set_read_timeout(10, 0);
    httplib::Headers origin{{"Origin", "http://127.0.0.1:" + std::to_string(b.address.port)}};
    long long slowest = 0;
    for (int k = 0; k < 10; ++k) {
        const auto sent = std::chrono::steady_clock::now();
        auto info = client.Post("/" + b.address.token + "/invoke", origin, command, "application/json");
        slowest = std::max<long long>(slowest, std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::steady_clock::now() - sent).count());
        ASSERT_TRUE(info) << "command " << k << " did not answer";
        EXPECT_EQ(info->body, R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})");
    }
    expect_page_answers(b.address, "while 70 slow bodies trickle");
    const int during = rounds;
    std::printf("the slowest of 10 commands answered in %.1f ms while 70 slow bodies trickled (round %d of %d)\n",
                static_cast<double>(slowest) / 1000.0, during, kRounds);
    EXPECT_LT(during, kRounds) << "the answers came only after the trickle ended";

    // Without the page's Origin: refused before the body, and the connection closed.
    for (std::size_t i = 1; i < slow.size(); i += 2) {
        EXPECT_TRUE(slow[i].read_to_close(2000ms)) << i;
        EXPECT_EQ(slow[i].received().rfind("HTTP/1.1 403", 0), 0u) << i << ": " << slow[i].received().substr(0, 80);
        EXPECT_EQ(body_of(slow[i].received()), R"({"ok":false,"error":"command refused: not from the application's page"})");
    }
    quit = true;
    trickle.join();
    // A slow body that comes whole is answered.
    Connection& last = slow.front();
    ASSERT_TRUE(last.send_text(body.substr(early + static_cast<std::size_t>(rounds.load()))));
    last.read_until("}}");
    EXPECT_EQ(body_of(last.received()), R"({"ok":true,"value":{"crate":"cantor-core","protocol":1,"version":"0.3.0"}})");
}

}  // namespace
}  // namespace lumivox::desktop
