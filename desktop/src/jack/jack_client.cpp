#include "jack/jack_client.hpp"

#include <fcntl.h>
#include <jack/ringbuffer.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace lumivox::jack {

namespace {

using Clock = std::chrono::steady_clock;

// libjack says so, through the error function, when an open finds clients left from a server it
// heard go: it then closes and frees them itself, and they must not be closed again. Opens run on
// the layer's thread only.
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
constexpr std::size_t kLongestName = 512;  // above JACK's own limit for a full port name
// A client of a server that went is closed once JACK's thread that told it so has ended (see
// wait_until_quiet), and one that hears nothing by then is closed after this long. The wait holds
// the layer's thread, which must close these clients before it opens another; the callers behind
// it wait within kCallWait.
constexpr std::chrono::milliseconds kQuietWait{2000};
// How long an open waits for the turn another of the program's processes holds (see OpenTurn), and
// at most holds its own after its open: theirs lasts some milliseconds, unless their server does
// not answer, and then the open goes on without the turn.
constexpr std::chrono::milliseconds kTurnWait{500};
constexpr std::chrono::milliseconds kTurnPoll{2};

// libjack names the socket a server calls a new client back on after the client's name and the
// user only (/dev/shm/jack_<name>_<uid>_0), not after the server or the process. It takes away
// what is at that name before it listens there, and the client's own thread takes the name away
// again once the server's call came, which may be after the open returned. Two processes that
// open clients of one name close together, each on a server of its own (a server names a second
// client of a name apart from the first), so take each other's socket: the server's call then
// fails, and the open with it, or reaches the other process. So the program's processes of one
// user (a window, a browser bridge, more of either, whatever their environment says) open theirs
// in turn, each until its socket's name is gone or kTurnWait has passed since its open returned
// (a name libjack no longer uses ends the turn with the open). The turn is a lock on a file in a
// folder of the user's own beside libjack's sockets, which no other user can write in or lock;
// the system lets go of it with its holder however that ends. Where the folder cannot be had
// (another user made one of its name), opens go without a turn, as they would without this.
// An open whose server does not answer gives up its turn as its server counts as silent (see
// Registry::fall_silent_locked): the others' opens need not wait for it, and should its server go
// on, its call back may fail, which fails an open nobody waits for any more.
class OpenTurn {
public:
    // `held` (under `mutex`) names the turn's file while this holds the turn.
    OpenTurn(std::mutex& mutex, int& held) : mutex_(mutex), held_(held) {
        fd_ = turn_file();
        if (fd_ < 0) return;
        const auto end = Clock::now() + kTurnWait;
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= end) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(kTurnPoll);
        }
        std::lock_guard lock(mutex_);
        held_ = fd_;
    }
    ~OpenTurn() {
        if (fd_ < 0) return;
        std::lock_guard lock(mutex_);
        held_ = -1;
        ::close(fd_);  // lets go of the lock
    }
    OpenTurn(const OpenTurn&) = delete;
    OpenTurn& operator=(const OpenTurn&) = delete;

    // Holds the turn until the socket of `client`, just opened, is gone from its name.
    void until_called_back(jack_client_t* client) const {
        if (fd_ < 0) return;
        const std::string socket = "/dev/shm/jack_" + std::string(jack_get_client_name(client)) + "_" +
                                   std::to_string(getuid()) + "_0";
        const auto end = Clock::now() + kTurnWait;
        while (access(socket.c_str(), F_OK) == 0 && Clock::now() < end) std::this_thread::sleep_for(kTurnPoll);
    }

private:
    std::mutex& mutex_;
    int& held_;
    // The turn's file, or -1 when the folder is not the user's alone.
    static int turn_file() {
        const std::string folder = "/dev/shm/lumivox-" + std::to_string(getuid());
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) return -1;
        struct stat st {};
        int fd = -1;
        if (fstat(dir, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0) {
            fd = openat(dir, "jack-open.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        ::close(dir);
        return fd;
    }

    int fd_ = -1;
};

// One call for the layer's thread, and its caller's part in it.
struct Call {
    enum class State { queued, running, done, dropped };
    std::function<bool()> run;
    bool must_run = false;  // a close: it runs whether or not its caller still waits
    // Run on the layer's thread when the call ends after its caller stopped waiting for it.
    std::function<void()> orphaned;
    // Under the registry's lock.
    State state = State::queued;
    bool answer = false;
    bool abandoned = false;
};

}  // namespace

struct JackClient::Core {
    Core(jack_client_t* handle, Hooks hooks) : handle(handle), hooks(std::move(hooks)) {}
    ~Core() {
        if (went) jack_ringbuffer_free(went);
    }

    jack_client_t* const handle;
    Hooks hooks;
    // Under the registry's lock.
    bool closed = false;      // libjack let go of it: jack_client_close returned, or libjack closed it itself
    bool let_go_of = false;   // its owner closes it: nothing more is asked of it
    // On the layer's thread: what the cycles are given, kept until the client is closed.
    std::shared_ptr<void> cycle_arg;
    // Flags JACK's threads set, and the notice thread and the closing read.
    std::atomic<bool> gone{false};
    std::atomic<pid_t> told_on{0};  // the thread of JACK's that told this client its server went
    std::atomic<bool> gone_untold{false};
    std::atomic<bool> ports_untold{false};
    std::atomic<bool> names_lost{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> in_cycle{false};
    // Set with `closed`: libjack may have cancelled a cycle under way as it closed the client.
    std::atomic<bool> released{false};
    JackProcessCallback process = nullptr;
    JackProcessCallback quiet = nullptr;
    void* process_arg = nullptr;
    // The names of ports that went, from the client's notification thread to the notice thread.
    jack_ringbuffer_t* went = nullptr;
    // Held while a hook runs; closing waits for it, and no hook runs after. The hooks are on only
    // once the owner has the client: one opened after its caller gave up has none.
    std::mutex hook_mutex;
    bool hooks_off = true;
};

namespace {

using Core = JackClient::Core;

int on_process(jack_nframes_t frames, void* self);
void on_shutdown(jack_status_t, const char*, void* self);
void on_port(jack_port_id_t id, int registered, void* self);
void on_rename(jack_port_id_t id, const char*, const char*, void* self);

}  // namespace

// Every client of the process, the calls for the layer's thread, whether the server answers, and
// the notice thread's signal. Never destroyed: clients may close, and JACK's threads post, while the
// program ends.
struct Registry {
    // The layer's bookkeeping; never held over a call into libjack.
    std::mutex mutex;
    std::condition_variable queued;  // a call came for the layer's thread
    std::condition_variable ended;   // a call ended or was dropped, or a call into libjack began
    std::deque<std::shared_ptr<Call>> calls;
    std::thread::id calls_thread;
    bool threads_started = false;
    std::vector<std::shared_ptr<Core>> open;  // every client until it is closed and its owner told
    std::optional<Clock::time_point> in_libjack_since;  // the layer's thread's call into libjack
    bool silent = false;
    int turn_held = -1;  // the file of the turn across processes while an open holds it
    std::atomic<bool> silence_untold{false};
    std::atomic<bool> server_gone{false};
    sem_t notices;

    Registry() { sem_init(&notices, 0, 0); }
    void post() { sem_post(&notices); }

    // Runs `run` on the layer's thread and answers what it answers; false once the server falls
    // silent or the caller has waited kCallWait, and at once while the server is silent (a call
    // that must run then waits its turn without its caller). `orphaned` runs after a call whose
    // caller gave it up.
    bool ask(std::function<bool()> run, bool must_run, std::function<void()> orphaned = {}) {
        std::unique_lock lock(mutex);
        start_threads_locked();
        if (!threads_started || std::this_thread::get_id() == calls_thread) {
            lock.unlock();
            return run();
        }
        if (silent && !must_run) return false;
        auto call = std::make_shared<Call>();
        call->run = std::move(run);
        call->must_run = must_run;
        call->orphaned = std::move(orphaned);
        calls.push_back(call);
        queued.notify_one();
        const auto end = Clock::now() + kCallWait;
        for (;;) {
            if (call->state == Call::State::done) return call->answer;
            if (call->state == Call::State::dropped) return false;
            const auto now = Clock::now();
            if (in_libjack_since && now - *in_libjack_since >= kSilentAfter) fall_silent_locked();
            if (silent || now >= end) {
                if (call->state == Call::State::queued && !must_run) call->state = Call::State::dropped;
                else call->abandoned = true;
                return false;
            }
            auto wake = end;
            if (in_libjack_since) wake = std::min(wake, *in_libjack_since + kSilentAfter);
            ended.wait_until(lock, wake);
        }
    }

    // Queues `run` for the layer's thread without waiting for it.
    void post_call(std::function<bool()> run) {
        std::lock_guard lock(mutex);
        auto call = std::make_shared<Call>();
        call->run = std::move(run);
        call->must_run = true;
        call->abandoned = true;
        calls.push_back(std::move(call));
        queued.notify_one();
    }

    // On the layer's thread: `call` into libjack, which may wait for the server as long as it
    // does not answer. Its return means that the server answers again.
    template <typename F>
    auto in_libjack(F&& call) {
        {
            std::lock_guard lock(mutex);
            in_libjack_since = Clock::now();
        }
        ended.notify_all();  // callers waiting now watch this call
        auto answer = call();
        std::lock_guard lock(mutex);
        in_libjack_since.reset();
        if (silent) {
            silent = false;
            silence_untold = true;
            post();
        }
        return answer;
    }

    // The calls queued behind the one that holds the layer's thread are given up, but closes.
    void fall_silent_locked() {
        if (silent) return;
        silent = true;
        if (turn_held >= 0) flock(turn_held, LOCK_UN);
        for (const auto& call : calls) {
            if (!call->must_run && call->state == Call::State::queued) call->state = Call::State::dropped;
        }
        ended.notify_all();
        silence_untold = true;
        post();
    }

    void start_threads_locked() {
        if (threads_started) return;
        quiet_jack_messages();
        try {
            std::thread calls_runner([this] {
                pthread_setname_np(pthread_self(), "jack-calls");
                run_calls();
            });
            calls_thread = calls_runner.get_id();
            calls_runner.detach();
            threads_started = true;
        } catch (const std::system_error&) {
            return;  // the calls run on their callers' threads, without a bound
        }
        try {
            std::thread([this] {
                pthread_setname_np(pthread_self(), "jack-notices");
                run_notices();
            }).detach();
        } catch (const std::system_error&) {
            // Without it the owners still find their clients closed when they next use them.
        }
    }

    [[noreturn]] void run_calls() {
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [this] { return !calls.empty(); });
            std::shared_ptr<Call> call = std::move(calls.front());
            calls.pop_front();
            if (call->state == Call::State::dropped) continue;
            call->state = Call::State::running;
            lock.unlock();
            bool answer = false;
            try {
                answer = call->run();
            } catch (const std::exception&) {
                // Out of memory in a call: it failed, and the thread goes on.
            }
            call->run = nullptr;  // what it holds goes here, off the lock
            lock.lock();
            call->answer = answer;
            call->state = Call::State::done;
            ended.notify_all();
            if (call->abandoned && call->orphaned) {
                auto orphaned = std::move(call->orphaned);
                lock.unlock();
                orphaned();
                orphaned = nullptr;
                lock.lock();
            }
        }
    }

    // On the layer's thread, before a client is opened or used for a look: the clients of a
    // server that went are closed first.
    void settle() {
        if (server_gone.exchange(false)) close_all(false);
    }

    // On the layer's thread: every client still open is of the server that went (libjack keeps one
    // per process), so all are closed, or only marked so when libjack closed them itself. Their
    // owners are told on the notice thread.
    void close_all(bool closed_by_libjack) {
        std::vector<std::shared_ptr<Core>> went;
        {
            std::lock_guard lock(mutex);
            for (const auto& c : open) {
                if (c->closed) continue;
                c->gone = true;
                if (closed_by_libjack) {
                    c->closed = true;
                    c->released = true;
                }
                went.push_back(c);
            }
        }
        const auto quiet_by = Clock::now() + kQuietWait;
        for (const auto& c : went) {
            if (closed_by_libjack) c->cycle_arg.reset();
            else close_client(*c, quiet_by);
            c->gone_untold = true;
        }
        post();
    }

    // On the layer's thread. A client of a server that went waits until `quiet_by` to have heard so
    // itself.
    void close_client(Core& c, Clock::time_point quiet_by) {
        {
            std::lock_guard lock(mutex);
            if (c.closed) return;
        }
        if (c.gone) wait_until_quiet(c, quiet_by);
        // A cycle that has begun ends before libjack cancels the thread that runs it; later ones are quiet.
        c.closing = true;
        while (c.in_cycle.load()) std::this_thread::yield();
        in_libjack([&] { return jack_client_close(c.handle); });
        {
            std::lock_guard lock(mutex);
            c.closed = true;
            c.released = true;
        }
        c.cycle_arg.reset();
        post();  // the notice thread forgets it
    }

    // A client of a server that went is closed once it has heard so itself and JACK's thread that
    // told it has ended. libjack cancels that thread when it closes the client, and one cancelled
    // while it takes in the news of another client coming or going (which a server may still send
    // as it shuts down, or send to a client that has not heard yet) leaves libjack's lock of all
    // clients held for good. A client that hears nothing by `end` (its server shut it alone down,
    // or went before it could hear) is closed then.
    static void wait_until_quiet(const Core& c, Clock::time_point end) {
        for (;;) {
            const pid_t told_on = c.told_on.load();
            if (told_on != 0 && tgkill(getpid(), told_on, 0) != 0 && errno == ESRCH) return;
            if (Clock::now() >= end) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // On the layer's thread.
    std::shared_ptr<Core> open_client(const std::string& name, JackClient::Hooks hooks) {
        libjack_closed_all = false;
        jack_status_t status{};
        jack_client_t* handle = nullptr;
        {
            OpenTurn turn(mutex, turn_held);
            handle = in_libjack([&] { return jack_client_open(name.c_str(), JackNoStartServer, &status); });
            if (handle) turn.until_called_back(handle);
        }
        // The server went without a word reaching us yet (it can go between any two steps).
        if (libjack_closed_all) close_all(true);
        if (!handle) return nullptr;
        auto client = std::make_shared<Core>(handle, std::move(hooks));
        jack_on_info_shutdown(handle, &on_shutdown, client.get());
        if (client->hooks.ports) {
            client->went = jack_ringbuffer_create(kWentBytes);
            jack_set_port_registration_callback(handle, &on_port, client.get());
            jack_set_port_rename_callback(handle, &on_rename, client.get());
        }
        std::lock_guard lock(mutex);
        open.push_back(client);
        return client;
    }

    // Whether the layer may still ask something of `c` for its owner.
    bool usable(const Core& c) {
        std::lock_guard lock(mutex);
        return !c.closed && !c.let_go_of && !c.gone;
    }

    // Tells the owners what their clients heard, and forgets the clients closed and told, off the
    // lock and on a thread that libjack never cancels.
    [[noreturn]] void run_notices() {
        for (;;) {
            while (sem_wait(&notices) != 0 && errno == EINTR) {
            }
            if (server_gone.load()) {
                post_call([this] {
                    settle();
                    return true;
                });
            }
            const bool silence = silence_untold.exchange(false);
            std::vector<std::shared_ptr<Core>> gone, changed, silenced;
            std::vector<PortNews> news;
            {
                std::lock_guard lock(mutex);
                for (const auto& c : open) {
                    if (c->gone_untold.exchange(false)) {
                        gone.push_back(c);
                        continue;
                    }
                    if (c->closed || c->let_go_of) continue;
                    if (c->ports_untold.exchange(false)) {
                        news.push_back(take_port_news(*c));
                        changed.push_back(c);
                    }
                    if (silence) silenced.push_back(c);
                }
                std::erase_if(open, [](const std::shared_ptr<Core>& c) { return c->closed && !c->gone_untold.load(); });
            }
            for (const auto& c : gone) tell(*c, c->hooks.gone);
            for (std::size_t i = 0; i < changed.size(); ++i) {
                std::lock_guard hooks(changed[i]->hook_mutex);
                if (!changed[i]->hooks_off && changed[i]->hooks.ports) changed[i]->hooks.ports(news[i]);
            }
            for (const auto& c : silenced) tell(*c, c->hooks.silence);
        }
    }

    static void tell(Core& c, const std::function<void()>& hook) {
        std::lock_guard lock(c.hook_mutex);
        if (!c.hooks_off && hook) hook();
    }

    // On the notice thread, under the lock.
    static PortNews take_port_news(Core& c) {
        PortNews news;
        news.names_lost = c.names_lost.exchange(false);
        std::uint16_t size = 0;
        while (c.went && jack_ringbuffer_read(c.went, reinterpret_cast<char*>(&size), sizeof size) == sizeof size) {
            std::string name(size, '\0');
            jack_ringbuffer_read(c.went, name.data(), size);
            news.went.push_back(std::move(name));
        }
        return news;
    }
};

namespace {

Registry& registry() {
    static Registry* all = new Registry;
    return *all;
}

// On JACK's threads from here to note_ports: atomics and the ring only.

int on_process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<Core*>(self);
    me->in_cycle = true;
    int result = 0;
    if (!me->closing) result = me->process(frames, me->process_arg);
    else if (me->quiet) result = me->quiet(frames, me->process_arg);
    me->in_cycle = false;
    return result;
}

void on_shutdown(jack_status_t, const char*, void* self) {
    auto* me = static_cast<Core*>(self);
    me->told_on = gettid();
    me->gone = true;
    Registry& r = registry();
    r.server_gone = true;
    r.post();
}

void note_ports(Core& c) {
    if (!c.ports_untold.exchange(true)) registry().post();
}

// A port that goes keeps only its name readable, and only during this call.
void on_port(jack_port_id_t id, int registered, void* self) {
    auto* me = static_cast<Core*>(self);
    if (!registered) {
        const jack_port_t* port = jack_port_by_id(me->handle, id);
        const char* name = port ? jack_port_name(port) : nullptr;
        const std::size_t length = name ? strnlen(name, kLongestName) : 0;
        char record[sizeof(std::uint16_t) + kLongestName];
        const auto size = static_cast<std::uint16_t>(length);
        if (name && jack_ringbuffer_write_space(me->went) >= sizeof size + length) {
            std::memcpy(record, &size, sizeof size);
            std::memcpy(record + sizeof size, name, length);
            jack_ringbuffer_write(me->went, record, sizeof size + length);
        } else {
            me->names_lost = true;
        }
    }
    note_ports(*me);
}

void on_rename(jack_port_id_t, const char*, const char*, void* self) { note_ports(*static_cast<Core*>(self)); }

bool add_ports(jack_client_t* c, const std::string& type, unsigned long flags, std::vector<std::string>& out) {
    const char** names = jack_get_ports(c, nullptr, type.c_str(), flags);
    if (!names) return false;
    for (const char** p = names; *p; ++p) out.emplace_back(*p);
    jack_free(names);
    return true;
}

}  // namespace

JackClient::JackClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::unique_ptr<JackClient> JackClient::open(const std::string& name, Hooks hooks) {
    Registry& r = registry();
    auto opened = std::make_shared<std::shared_ptr<Core>>();
    const bool ok = r.ask(
        [&r, opened, name, hooks = std::move(hooks)]() mutable {
            r.settle();
            *opened = r.open_client(name, std::move(hooks));
            return *opened != nullptr;
        },
        false,
        // Opened after its caller gave up on it: nobody owns it.
        [&r, opened] {
            if (!*opened) return;
            {
                std::lock_guard lock(r.mutex);
                (*opened)->let_go_of = true;
            }
            r.close_client(**opened, Clock::now() + kQuietWait);
        });
    if (!ok) return nullptr;
    {
        std::lock_guard hooks((*opened)->hook_mutex);
        (*opened)->hooks_off = false;
    }
    return std::make_unique<JackClient>(*opened);
}

bool JackClient::look(std::function<bool(jack_client_t*)> use) {
    Registry& r = registry();
    return r.ask(
        [&r, use = std::move(use)] {
            r.settle();
            std::shared_ptr<Core> through;
            {
                std::lock_guard lock(r.mutex);
                for (const auto& c : r.open) {
                    if (!c->closed && !c->let_go_of && !c->gone) {
                        through = c;
                        break;
                    }
                }
            }
            if (through) return r.in_libjack([&] { return use(through->handle); });
            auto client = r.open_client("Lumivox", {});
            if (!client) return false;
            const bool answer = r.in_libjack([&] { return use(client->handle); });
            {
                std::lock_guard lock(r.mutex);
                client->let_go_of = true;
            }
            r.close_client(*client, Clock::now() + kQuietWait);
            return answer;
        },
        false);
}

std::vector<std::string> JackClient::server_ports(const char* type, unsigned long flags) {
    auto out = std::make_shared<std::vector<std::string>>();
    const bool ok = look([out, type = std::string(type), flags](jack_client_t* c) { return add_ports(c, type, flags, *out); });
    return ok ? std::move(*out) : std::vector<std::string>{};
}

bool JackClient::silent() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.silent;
}

JackClient::~JackClient() { close(); }

void JackClient::close() {
    if (!core_) return;
    std::shared_ptr<Core> core = std::move(core_);
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        core->let_go_of = true;
    }
    // A cycle that has begun ends (it takes no lock and waits for nothing); later ones are quiet.
    core->closing = true;
    while (core->in_cycle.load() && !core->released.load()) std::this_thread::yield();
    r.ask(
        [&r, core] {
            // Once one client heard its server go, this one is of that server too: it is closed
            // with the others, once it has heard so itself.
            r.settle();
            r.close_client(*core, Clock::now() + kQuietWait);
            return true;
        },
        true);
    std::lock_guard hooks(core->hook_mutex);
    core->hooks_off = true;
}

bool JackClient::alive() const { return core_ && !core_->gone; }

bool JackClient::with_handle(std::function<bool(jack_client_t*)> use) {
    if (!core_) return false;
    Registry& r = registry();
    return r.ask(
        [&r, core = core_, use = std::move(use)] {
            if (!r.usable(*core)) return false;
            return r.in_libjack([&] { return use(core->handle); });
        },
        false);
}

bool JackClient::set_process(JackProcessCallback process, JackProcessCallback quiet, std::shared_ptr<void> arg) {
    if (!core_) return false;
    Registry& r = registry();
    return r.ask(
        [&r, core = core_, process, quiet, arg = std::move(arg)]() mutable {
            if (!r.usable(*core)) return false;
            core->process = process;
            core->quiet = quiet;
            core->process_arg = arg.get();
            core->cycle_arg = std::move(arg);
            return r.in_libjack([&] { return jack_set_process_callback(core->handle, &on_process, core.get()) == 0; });
        },
        false);
}

std::vector<std::string> JackClient::ports(const char* type, unsigned long flags) {
    if (!core_) return {};
    auto out = std::make_shared<std::vector<std::string>>();
    const bool ok = with_handle([out, type = std::string(type), flags](jack_client_t* c) { return add_ports(c, type, flags, *out); });
    return ok ? std::move(*out) : std::vector<std::string>{};
}

}  // namespace lumivox::jack
