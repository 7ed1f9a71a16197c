// A shell without a window, for command tests: records emitted events, titles and drags, runs
// main-thread jobs on a thread of its own, and answers calls synchronously through call_command.
#pragma once
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"

namespace lumivox::desktop::testing {

// The recorded lists and the queued answers change under one mutex, because command bodies may
// call in from worker threads while the test has its own. Tests set the answer fields and flags
// before a call and read the lists after it.
class FakeShell : public Shell {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    // A refused emit returns before the push, so take_events shows only events that were reported
    // as delivered.
    bool emit(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex);
        if (fail_emit) return false;
        events.push_back({event, payload_json});
        return true;
    }
    // Each job gets its own detached thread, so two jobs may overlap or finish in either order. An
    // ok status means only that the job was started; the job must own what it captures, since
    // nothing joins it.
    cantor::engine::Status run_on_main(std::function<void()> job) override {
        if (!main_thread_available) return cantor::engine::error_text("the main loop is not running");
        std::thread(std::move(job)).detach();
        return cantor::engine::ok_status();
    }
    bool has_main_window() override { return main_window; }
    void present_main_window() override {
        std::lock_guard lock(mutex);
        ++present_calls;
    }
    cantor::engine::Status set_window_title(const WindowRef& window, const std::string& title) override {
        // An empty label is refused before anything is recorded, so titles holds only the titles
        // that were accepted.
        if (window.label.empty()) return cantor::engine::error_text("the calling web view is not a window's");
        std::lock_guard lock(mutex);
        titles.push_back(title);
        return cantor::engine::ok_status();
    }
    cantor::engine::Status start_file_drag(const WindowRef&, const std::string& path) override {
        std::lock_guard lock(mutex);
        // The path is recorded before drag_error is looked at, so a test can also see which file a
        // failing drag was asked for.
        dragged.push_back(path);
        if (!drag_error.empty()) return cantor::engine::error_text(drag_error);
        return cantor::engine::ok_status();
    }
    bool was_dropped(const std::string& path) override {
        std::lock_guard lock(mutex);
        // Paths are matched as exact strings: with "/a/b" in the set, "/a//b" was not dropped.
        return dropped.count(path) != 0;
    }
    cantor::engine::Status open_with_default_handler(const std::string& uri) override {
        std::lock_guard lock(mutex);
        opened.push_back(uri);
        return cantor::engine::ok_status();
    }

    cantor::engine::Result<bool> message_dialog(const MessageDialog& d) override {
        std::lock_guard lock(mutex);
        dialogs.push_back(d.title + "|" + d.message + "|" + d.kind);
        // Queued answers are used up first, then the fixed one repeats. With {false} queued and
        // dialog_answer true, the first dialog answers false and later ones true.
        if (dialog_answers.empty()) return dialog_answer;
        bool answer = dialog_answers.front();
        dialog_answers.pop_front();
        return answer;
    }
    // The answers queued in `open_answers` / `save_answers` first, one per dialog, then the fixed one.
    template <class T>
    T next_answer(const FileDialog& d, std::deque<T>& queued, const T& fixed) {
        // This lock covers both callers, open_dialog and save_dialog; they must not take it
        // themselves, since std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(mutex);
        // An absent default path is recorded too, so there is one entry per file dialog, with open
        // and save dialogs in the order they were shown.
        dialog_starts.push_back(d.default_path);
        if (queued.empty()) return fixed;
        T answer = queued.front();
        queued.pop_front();
        return answer;
    }
    cantor::engine::Result<std::optional<std::vector<std::string>>> open_dialog(const FileDialog& d) override {
        return next_answer(d, open_answers, open_answer);
    }
    cantor::engine::Result<std::optional<std::string>> save_dialog(const FileDialog& d) override {
        return next_answer(d, save_answers, save_answer);
    }
    cantor::engine::Status close_main_window(bool force) override {
        std::lock_guard lock(mutex);
        closes.push_back(force);
        return cantor::engine::ok_status();
    }
    void hold_close(bool hold) override { close_held = hold; }
    cantor::engine::Status set_theme(const std::optional<std::string>& t) override {
        // No theme is stored as "system", so a test can tell it from the empty string that means
        // set_theme was not called.
        theme = t.value_or("system");
        return cantor::engine::ok_status();
    }
    cantor::engine::Status set_zoom(double f) override {
        zoom = f;
        return cantor::engine::ok_status();
    }
    void exit_process(int code) override { exit_code = code; }

    std::vector<Event> take_events() {
        std::lock_guard lock(mutex);
        // Swapping the list out under the lock hands each event out once; one emitted meanwhile
        // lands in the next batch.
        return std::exchange(events, {});
    }

    // Not to be held while calling take_events or the recording methods, which lock it themselves.
    std::mutex mutex;
    std::vector<std::string> dialogs;
    bool dialog_answer = true;
    // Answers of the next message dialogs, one each, before `dialog_answer`.
    std::deque<bool> dialog_answers;
    // Left empty, this and save_answer make a file dialog answer as if the user had cancelled it.
    std::optional<std::vector<std::string>> open_answer;
    std::optional<std::string> save_answer;
    std::deque<std::optional<std::vector<std::string>>> open_answers;
    std::deque<std::optional<std::string>> save_answers;
    // Where each file dialog was asked to start.
    std::vector<std::optional<std::string>> dialog_starts;
    std::vector<bool> closes;
    bool close_held = false;
    std::string theme;
    double zoom = 1.0;
    // Stays -1 until exit_process is called.
    int exit_code = -1;
    std::vector<Event> events;
    std::vector<std::string> titles, dragged, opened;
    std::set<std::string> dropped;
    std::string drag_error;
    bool main_window = true;
    bool main_thread_available = true;
    bool fail_emit = false;
    int present_calls = 0;
};

// The answer of one call: ok with JSON text, or the error text; handled false for unknown names.
struct CallResult {
    // A timeout gives handled true, ok false and the text "timed out", the same shape as an error
    // from the command itself.
    bool handled = false;
    bool ok = false;
    std::string text;
};

// Invokes `name` and waits (up to `timeout`) for its answer.
inline CallResult call_command(const CommandTable& table, const std::shared_ptr<AppHandle>& app,
                               const std::string& name, Json args, WindowRef window = {"main"},
                               ChannelOpener channels = {},
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(60000)) {
    // Shared with the responder's callback because an answer may arrive after the wait has timed
    // out and this function has returned. A second set_value would throw, so this relies on
    // Responder passing on one answer only.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    auto responder = std::make_shared<Responder>(
        [promise](bool ok, const std::string& text) { promise->set_value({ok, text}); });
    CallResult out;
    out.handled = table.invoke(app, name, std::move(args), std::move(window), responder, std::move(channels));
    // Lets go of this function's reference, so that a command that drops its responder unanswered
    // destroys it at once. The destructor then answers with an error, where a reference kept here
    // would hold the wait until the timeout.
    responder.reset();
    // An unknown name returns before the wait, with ok false and an empty text.
    if (!out.handled) return out;
    if (future.wait_for(timeout) != std::future_status::ready) {
        out.text = "timed out";
        return out;
    }
    auto [ok, text] = future.get();
    out.ok = ok;
    out.text = text;
    return out;
}

}  // namespace lumivox::desktop::testing
