#include "jack/jack_client.hpp"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

namespace lumivox::jack {

namespace {

// libjack says so, through the error function, when an open finds clients left from a server it
// heard go: it then closes and frees them itself, and they must not be closed again.
thread_local bool libjack_closed_all = false;

void on_jack_error(const char* text) {
    static constexpr char kCleanup[] = "Jack server was closed but clients are still allocated";
    if (text && std::strncmp(text, kCleanup, sizeof kCleanup - 1) == 0) libjack_closed_all = true;
}

// libjack writes each failed attempt to reach a server to standard error; the port watch and the
// sound output's supervisor try every few seconds while none runs.
void quiet_jack_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&on_jack_error);
        jack_set_info_function([](const char*) {});
    });
}

constexpr std::size_t kWentBytes = 16 * 1024;
constexpr std::chrono::milliseconds kQuietWait{2000};
constexpr std::size_t kLongestName = 512;  // above JACK's own limit for a full port name
constexpr std::chrono::milliseconds kTurnWait{1000};

// libjack names the socket a server calls a new client back on after the client's name and the
// user only (/dev/shm/jack_<name>_<uid>_0), not after the server or the process. It takes away
// what is at that name before it listens there, and the client's own thread takes the name away
// again once the server's call came, which may be after the open returned. Two processes that
// open clients of one name close together, each on a server of its own (a server names a second
// client of a name apart from the first), so take each other's socket: the server's call then
// fails, and the open with it, or reaches the other process. The program's processes (a window,
// a browser bridge, more of either) open theirs in turn, each until its socket's name is gone.
// The turn is a name in the abstract socket space, the user's, which the system lets go of with
// its holder however that ends; an open elsewhere that outlasts the wait (its server stalls) is
// not waited for further.
class OpenTurn {
public:
    OpenTurn() : end_(std::chrono::steady_clock::now() + kTurnWait) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "lumivox-jack-open-" + std::to_string(getuid());
        std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0: abstract
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        while (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            if (errno != EADDRINUSE || std::chrono::steady_clock::now() >= end_) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~OpenTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenTurn(const OpenTurn&) = delete;
    OpenTurn& operator=(const OpenTurn&) = delete;

    // Holds the turn until the socket of `client`, just opened, is gone from its name.
    void until_called_back(jack_client_t* client) const {
        if (fd_ < 0) return;
        const std::string socket = "/dev/shm/jack_" + std::string(jack_get_client_name(client)) + "_" +
                                   std::to_string(getuid()) + "_0";
        while (access(socket.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < end_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::chrono::steady_clock::time_point end_;
    int fd_ = -1;
};

}  // namespace

// Every client of the process, the word that the server went, and the notice thread's signal.
// Never destroyed: clients may close, and JACK's threads post, while the program ends.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<JackClient>> open;
    std::atomic<bool> server_gone{false};
    sem_t notices;
    bool notices_started = false;  // under the lock

    Registry() { sem_init(&notices, 0, 0); }
    void post() { sem_post(&notices); }

    // Under the lock: every client still open is of the server that went (libjack keeps one per
    // process), so all are closed, or only marked so when libjack closed them itself. Their owners
    // are told on the notice thread; `keep` holds them until the lock is let go.
    void close_all_locked(bool closed_by_libjack, std::vector<std::shared_ptr<JackClient>>& keep) {
        std::vector<std::shared_ptr<JackClient>> went;
        for (const auto& weak : open) {
            auto c = weak.lock();
            if (!c || c->closed_) continue;
            c->gone_ = true;
            c->gone_untold_ = true;
            went.push_back(c);
        }
        const auto quiet_by = std::chrono::steady_clock::now() + kQuietWait;
        for (const auto& c : went) {
            if (closed_by_libjack) c->closed_ = true;
            else c->close_locked(quiet_by);
        }
        keep.insert(keep.end(), went.begin(), went.end());
        post();
    }

    // Under the lock: forgets the clients closed and told, and those let go. A client is only
    // ever let go of through `keep`, after the lock: its last owner closes it, which takes the lock.
    void prune_locked(std::vector<std::shared_ptr<JackClient>>& keep) {
        std::erase_if(open, [&keep](const std::weak_ptr<JackClient>& weak) {
            auto c = weak.lock();
            const bool done = !c || (c->closed_ && !c->gone_untold_.load());
            if (c) keep.push_back(std::move(c));
            return done;
        });
    }

    // Under the lock, before a client is opened or used for a look: the clients of a server that
    // went are closed first.
    void settle_locked(std::vector<std::shared_ptr<JackClient>>& keep) {
        quiet_jack_messages();
        start_notices_locked();
        if (server_gone.exchange(false)) close_all_locked(false, keep);
        prune_locked(keep);
    }

    std::shared_ptr<JackClient> open_locked(const std::string& name, JackClient::Hooks hooks,
                                            std::vector<std::shared_ptr<JackClient>>& keep) {
        libjack_closed_all = false;
        jack_status_t status{};
        jack_client_t* handle = nullptr;
        {
            OpenTurn turn;
            handle = jack_client_open(name.c_str(), JackNoStartServer, &status);
            if (handle) turn.until_called_back(handle);
        }
        // The server went without a word reaching us yet (it can go between any two steps).
        if (libjack_closed_all) close_all_locked(true, keep);
        if (!handle) return nullptr;
        auto client = std::make_shared<JackClient>(JackClient::Token{}, handle, std::move(hooks));
        jack_on_info_shutdown(handle, &JackClient::on_shutdown, client.get());
        if (client->hooks_.ports) {
            client->went_ = jack_ringbuffer_create(kWentBytes);
            jack_set_port_registration_callback(handle, &JackClient::on_port, client.get());
            jack_set_port_rename_callback(handle, &JackClient::on_rename, client.get());
        }
        open.push_back(client);
        return client;
    }

    void start_notices_locked() {
        if (notices_started) return;
        try {
            std::thread([this] {
                pthread_setname_np(pthread_self(), "jack-notices");
                run_notices();
            }).detach();
            notices_started = true;
        } catch (const std::system_error&) {
            // Without it the owners still find their clients closed when they next use them.
        }
    }

    // Closes the clients of a server that went, and tells the owners what their clients heard,
    // off the lock and on a thread that libjack never cancels.
    [[noreturn]] void run_notices() {
        for (;;) {
            while (sem_wait(&notices) != 0 && errno == EINTR) {
            }
            std::vector<std::shared_ptr<JackClient>> keep, gone, changed;
            std::vector<PortNews> news;
            {
                std::lock_guard lock(mutex);
                if (server_gone.exchange(false)) close_all_locked(false, keep);
                for (const auto& weak : open) {
                    auto c = weak.lock();
                    if (!c) continue;
                    if (c->gone_untold_.exchange(false)) {
                        gone.push_back(c);
                    } else if (!c->closed_ && c->ports_untold_.exchange(false)) {
                        news.push_back(c->take_port_news());
                        changed.push_back(c);
                    }
                    keep.push_back(std::move(c));
                }
                prune_locked(keep);
            }
            for (const auto& c : gone) c->tell_gone();
            for (std::size_t i = 0; i < changed.size(); ++i) changed[i]->tell_ports(news[i]);
        }
    }
};

namespace {
Registry& registry() {
    static Registry* all = new Registry;
    return *all;
}
}  // namespace

JackClient::JackClient(Token, jack_client_t* client, Hooks hooks) : client_(client), hooks_(std::move(hooks)) {}

std::shared_ptr<JackClient> JackClient::open(const std::string& name, Hooks hooks) {
    Registry& r = registry();
    std::vector<std::shared_ptr<JackClient>> keep;  // let go after the lock
    std::lock_guard lock(r.mutex);
    r.settle_locked(keep);
    return r.open_locked(name, std::move(hooks), keep);
}

bool JackClient::look(const std::function<bool(jack_client_t*)>& use) {
    Registry& r = registry();
    std::vector<std::shared_ptr<JackClient>> keep;  // let go after the lock
    std::lock_guard lock(r.mutex);
    r.settle_locked(keep);
    for (const auto& weak : r.open) {
        auto c = weak.lock();
        if (!c) continue;
        keep.push_back(c);
        if (!c->closed_ && c->alive()) return use(c->client_);
    }
    auto client = r.open_locked("Lumivox", {}, keep);
    if (!client) return false;
    keep.push_back(client);
    const bool answer = use(client->client_);
    client->close_locked(std::chrono::steady_clock::now() + kQuietWait);
    return answer;
}

JackClient::~JackClient() {
    close();
    if (went_) jack_ringbuffer_free(went_);
}

void JackClient::close() {
    {
        std::lock_guard lock(registry().mutex);
        close_locked(std::chrono::steady_clock::now() + kQuietWait);
    }
    std::lock_guard hooks(hook_mutex_);
    let_go_ = true;
}

void JackClient::close_locked(std::chrono::steady_clock::time_point quiet_by) {
    if (closed_) return;
    closed_ = true;
    if (gone_) wait_until_quiet(quiet_by);
    // A cycle that has begun ends before libjack cancels the thread that runs it; later ones are quiet.
    closing_ = true;
    while (in_cycle_.load()) std::this_thread::yield();
    jack_client_close(client_);
}

// A client of a server that went is closed once it has heard so itself and JACK's thread that told
// it has ended. libjack cancels that thread when it closes the client, and one cancelled while it
// takes in the news of another client coming or going (which a server may still send as it shuts
// down, or send to a client that has not heard yet) leaves libjack's lock of all clients held for
// good. A client that hears nothing by `end` (its server shut it alone down, or went before it
// could hear) is closed then.
void JackClient::wait_until_quiet(std::chrono::steady_clock::time_point end) const {
    for (;;) {
        const pid_t told_on = told_on_.load();
        if (told_on != 0 && tgkill(getpid(), told_on, 0) != 0 && errno == ESRCH) return;
        if (std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool JackClient::with_handle(const std::function<bool(jack_client_t*)>& use) {
    std::lock_guard lock(registry().mutex);
    return !closed_ && alive() && use(client_);
}

bool JackClient::set_process(JackProcessCallback process, JackProcessCallback quiet, void* arg) {
    std::lock_guard lock(registry().mutex);
    if (closed_) return false;
    process_ = process;
    quiet_ = quiet;
    process_arg_ = arg;
    return jack_set_process_callback(client_, &JackClient::on_process, this) == 0;
}

namespace {
bool add_ports(jack_client_t* c, const char* type, unsigned long flags, std::vector<std::string>& out) {
    const char** names = jack_get_ports(c, nullptr, type, flags);
    if (!names) return false;
    for (const char** p = names; *p; ++p) out.emplace_back(*p);
    jack_free(names);
    return true;
}
}  // namespace

std::vector<std::string> JackClient::ports(const char* type, unsigned long flags) {
    std::vector<std::string> out;
    with_handle([&](jack_client_t* c) { return add_ports(c, type, flags, out); });
    return out;
}

std::vector<std::string> JackClient::server_ports(const char* type, unsigned long flags) {
    std::vector<std::string> out;
    look([&](jack_client_t* c) { return add_ports(c, type, flags, out); });
    return out;
}

// On JACK's threads from here to take_port_news: atomics and the ring only.

int JackClient::on_process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<JackClient*>(self);
    me->in_cycle_ = true;
    int result = 0;
    if (!me->closing_) result = me->process_(frames, me->process_arg_);
    else if (me->quiet_) result = me->quiet_(frames, me->process_arg_);
    me->in_cycle_ = false;
    return result;
}

void JackClient::on_shutdown(jack_status_t, const char*, void* self) {
    auto* me = static_cast<JackClient*>(self);
    me->told_on_ = gettid();
    me->gone_ = true;
    Registry& r = registry();
    r.server_gone = true;
    r.post();
}

// A port that goes keeps only its name readable, and only during this call.
void JackClient::on_port(jack_port_id_t id, int registered, void* self) {
    auto* me = static_cast<JackClient*>(self);
    if (!registered) {
        const jack_port_t* port = jack_port_by_id(me->client_, id);
        const char* name = port ? jack_port_name(port) : nullptr;
        const std::size_t length = name ? strnlen(name, kLongestName) : 0;
        char record[sizeof(std::uint16_t) + kLongestName];
        const auto size = static_cast<std::uint16_t>(length);
        if (name && jack_ringbuffer_write_space(me->went_) >= sizeof size + length) {
            std::memcpy(record, &size, sizeof size);
            std::memcpy(record + sizeof size, name, length);
            jack_ringbuffer_write(me->went_, record, sizeof size + length);
        } else {
            me->names_lost_ = true;
        }
    }
    me->note_ports();
}

void JackClient::on_rename(jack_port_id_t, const char*, const char*, void* self) {
    static_cast<JackClient*>(self)->note_ports();
}

void JackClient::note_ports() {
    if (!ports_untold_.exchange(true)) registry().post();
}

// On the notice thread, under the registry's lock.
PortNews JackClient::take_port_news() {
    PortNews news;
    news.names_lost = names_lost_.exchange(false);
    std::uint16_t size = 0;
    while (went_ && jack_ringbuffer_read(went_, reinterpret_cast<char*>(&size), sizeof size) == sizeof size) {
        std::string name(size, '\0');
        jack_ringbuffer_read(went_, name.data(), size);
        news.went.push_back(std::move(name));
    }
    return news;
}

void JackClient::tell_gone() {
    std::lock_guard lock(hook_mutex_);
    if (!let_go_ && hooks_.gone) hooks_.gone();
}

void JackClient::tell_ports(const PortNews& news) {
    std::lock_guard lock(hook_mutex_);
    if (!let_go_ && hooks_.ports) hooks_.ports(news);
}

}  // namespace lumivox::jack
