// The desktop shell on GTK 3 and WebKitGTK: window "main" holding the web view, the page served
// from the embedded assets on the "lumivox" scheme, commands through a script message handler
// with reply (accepted only from that origin's top frame with the run's token), events through
// script evaluation, file drops recorded for "read_dropped_import_file" and "fs_read_file", and
// file drags out.
// When the web view's process ends the page is loaded again and told why; a page that keeps
// ending at once gives way to a message in the window.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "commands/command_table.hpp"
#include "context/app_context.hpp"
#include "shell/page_restarts.hpp"

namespace lumivox::desktop {

// A function pointer as a signal handler (lambdas hold commas that macros cannot take).
template <typename F>
GCallback to_callback(F f) {
    return reinterpret_cast<GCallback>(f);
}

inline constexpr const char* kAppScheme = "lumivox";
inline constexpr const char* kAppHost = "app";

class GtkShell : public Shell, public std::enable_shared_from_this<GtkShell> {
public:
    explicit GtkShell(GtkApplication* app);
    ~GtkShell() override;

    // Shell
    bool emit(const std::string& event, const std::string& payload_json) override;
    cantor::engine::Status run_on_main(std::function<void()> job) override;
    bool has_main_window() override;
    void present_main_window() override;
    cantor::engine::Status set_window_title(const WindowRef& window, const std::string& title) override;
    cantor::engine::Status start_file_drag(const WindowRef& window, const std::string& path) override;
    bool was_dropped(const std::string& path) override;
    cantor::engine::Status open_with_default_handler(const std::string& uri) override;
    cantor::engine::Result<bool> message_dialog(const MessageDialog& d) override;
    cantor::engine::Result<std::optional<std::vector<std::string>>> open_dialog(const FileDialog& d) override;
    cantor::engine::Result<std::optional<std::string>> save_dialog(const FileDialog& d) override;
    cantor::engine::Status close_main_window(bool force) override;
    void hold_close(bool hold) override { close_held_ = hold; }
    cantor::engine::Status set_theme(const std::optional<std::string>& theme) override;
    cantor::engine::Status set_zoom(double factor) override;
    void exit_process(int code) override;
    int exit_code() const { return exit_code_; }

    // The main loop has ended: a dialog or a drag asked for from now on answers that the window has
    // closed (jobs handed to the main thread run only while it goes on dispatching). Main thread, once.
    static void main_loop_ended();

    // Wires the command table; must be set before the window opens.
    void set_command_handler(std::shared_ptr<AppHandle> app, std::shared_ptr<const CommandTable> table);
    // Creates window "main" from the context and loads its page. Main thread.
    void open_main_window(const AppContext& context);
    GtkWindow* main_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

    // The address of the page: "lumivox://app/" + page.
    static std::string page_uri(const std::string& page);

    // Whether the window shows its page, or the message that it stopped loading it; the message.
    bool page_shown() const;
    std::string stopped_text() const;

    // Runs `body` (the body of an async JavaScript function) in the page and hands its result as
    // JSON text (or "error: ...") to `done`. Main thread; used by the test control.
    void evaluate(const std::string& body, std::function<void(const std::string&)> done);

    // A drop's URI list, as GTK delivers it: each local file is recorded as dropped and the paths
    // go to the page as "lvx:file-drop". Main thread (the test control also drops through here).
    void accept_dropped_uris(const std::vector<std::string>& uris);

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                      gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    void handle_message(const std::string& text, WebKitScriptMessageReply* reply);
    void apply_icons();
    // The start script, with why the page is loaded again ("crashed", "memory", "ended") or none.
    void set_start_script(const char* reloaded);
    void load_page();
    void build_stopped_view(GtkWidget* stack);
    void try_again();

    GtkApplication* app_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;  // the web view's
    GtkStack* stack_ = nullptr;                     // the web view, or the stopped message
    GtkLabel* stopped_label_ = nullptr;
    std::string page_;
    PageRestarts restarts_;
    bool reload_told_ = false;  // the start script still says why the page was loaded again
    const char* last_reason_ = nullptr;
    std::string token_;
    std::string csp_;
    std::string opener_prefix_;
    std::shared_ptr<AppHandle> handle_;
    std::shared_ptr<const CommandTable> table_;
    std::mutex dropped_mutex_;
    std::set<std::string> dropped_;  // the files' own paths
    std::string drag_uri_;
    std::atomic<bool> close_held_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> exit_code_{0};
};

// Before the first web view: without a GPU the page is painted on the CPU (see the definition).
// Called once at start-up, before any thread is started.
void choose_web_painting();

// Pixel sizes of the big and small window icons for a display of `dpi` (96 when 0).
struct IconSizes {
    int big;
    int small;
};
IconSizes icon_sizes_for_dpi(int dpi);

}  // namespace lumivox::desktop
