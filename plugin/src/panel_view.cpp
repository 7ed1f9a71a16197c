#include "panel_view.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.hpp"
#include "panel_assets.hpp"

namespace lumivox::plugin {
namespace {

constexpr const char* kProgramName = "lumivox-panel-view";
// How long a closing editor waits for the program to leave before ending it.
constexpr int kQuitWaitMs = 300;

// True once `pid` has ended; it stays unreaped, so that its id and its group's stay taken.
bool ended(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

}  // namespace

juce::File find_panel_view_program(const juce::File& module_file) {
    const juce::File program = find_bundle_resource(module_file, kProgramName);
    return program != juce::File() && access(program.getFullPathName().toRawUTF8(), X_OK) == 0 ? program : juce::File();
}

PanelView::PanelView(const juce::File& program, const std::string& origin, const std::string& url, Callbacks c)
    : callbacks(std::move(c)) {
    setOpaque(true);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // The socket is its descriptor 3; in a process group of its own, a terminal's Ctrl-C reaches
    // the host, which then closes the view.
    child = spawn_program({program.getFullPathName().toStdString()}, {.channel = ends[1], .own_group = true});
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return;
    }
    channel = ends[0];
    fcntl(channel, F_SETFL, fcntl(channel, F_GETFL) | O_NONBLOCK);
    send_line("origin " + origin);
    send_line("load " + url);
    startTimer(40);
}

PanelView::~PanelView() {
    stopTimer();
    // Out of the editor's window first, so closing the program never leaves a hole in it.
    if (embedded) embedded->removeClient();
    embedded.reset();
    end_program();
}

void PanelView::end_program() {
    if (channel >= 0) {
        send_line("quit");
        close(channel);
        channel = -1;
    }
    if (child < 0) return;
    for (int waited = 0; waited < kQuitWaitMs && !ended(child); waited += 10) juce::Thread::sleep(10);
    // WebKit's own processes are in the program's group and go with it.
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
}

void PanelView::send_line(const std::string& line) {
    if (channel < 0) return;
    const std::string text = line + "\n";
    // Short lines into an empty socket buffer: a full buffer means the program is stuck.
    (void)send(channel, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void PanelView::timerCallback() {
    char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = recv(channel, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    for (std::size_t end; (end = received.find('\n')) != std::string::npos;) {
        const std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        handle_line(line);
    }
    if (received.size() > 65536) closed = true;  // no line of the program is this long
    if (!closed) return;
    stopTimer();
    if (embedded) embedded->removeClient();
    embedded.reset();
    end_program();
    if (callbacks.ended) callbacks.ended();
}

void PanelView::handle_line(const std::string& line) {
    if (line.rfind("window ", 0) == 0 && embedded == nullptr) {
        const unsigned long window = std::strtoul(line.c_str() + 7, nullptr, 10);
        if (window == 0) return;
        embedded = std::make_unique<juce::XEmbedComponent>(window, true, false);
        addAndMakeVisible(*embedded);
        embedded->setBounds(getLocalBounds());
    } else if (line.rfind("open ", 0) == 0 && callbacks.open_outside) {
        callbacks.open_outside(line.substr(5));
    }
}

void PanelView::resized() {
    if (embedded) embedded->setBounds(getLocalBounds());
}

void PanelView::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff0f1016)); }

}  // namespace lumivox::plugin
