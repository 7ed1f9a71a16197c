/*
 * Shows the desktop window as a GTK window around a WebKit view and links the page to the native
 * commands. The page loads over the application's own scheme with a start script that holds a
 * token; its messages come back through handle_message, which checks page and token, invokes the
 * command table and answers later through the kept reply. Events travel the other way through
 * emit, as script run in the page. Calls from other threads are queued to the main loop by
 * on_main, or waited for by on_main_and_wait. Widget pointers go null when the window is
 * destroyed, so queued jobs test them again when they run.
 */
#include "shell/gtk_shell.hpp"

#include <libsoup/soup.h>

#include <cctype>
#include <chrono>
#include <future>

#include "commands/log.hpp"
#include "commands/private_dir.hpp"
#include "commands/text_util.hpp"
#include "shell/shell_script.hpp"

namespace lumivox::desktop {

namespace {
// How long the web view gets to write its storage before the process ends.
constexpr guint kStorageFlushMs = 1000;
// Set when the main loop has ended for good.
std::atomic<bool> loop_ended{false};
// How an answer and an error begin in the reply's text (the start script reads them).
const std::string kAnswerTag = "\x01" "r";
// The literal is split because "e" is a hex digit: written in one piece, "\x01e" would be the
// single character 0x1E and the tag would lose its letter.
const std::string kErrorTag = "\x01" "e";
}  // namespace


using cantor::engine::error_text;
using cantor::engine::ok_status;

namespace {

// The closing slash matters to the prefix tests below: without it, an address whose host merely
// begins with kAppHost would count as the application's own.
const std::string& origin_prefix() {
    static const std::string p = std::string(kAppScheme) + "://" + kAppHost + "/";
    return p;
}

// Searching backwards from position 0 can match only at the start, so a long string is not scanned
// to its end.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Runs `fn` on the main loop: at once on the thread that runs it, else from the loop. Never on the
// calling thread otherwise: g_main_context_invoke would run it right there whenever no thread holds
// the main context (before the loop starts, and while the window is taken down after it ended, when
// the MIDI, JACK and task threads still answer and emit), calling WebKit and GTK off their thread.
void on_main(std::function<void()> fn) {
    // On the loop's own thread the job runs before on_main returns, so it can overtake jobs that
    // other threads queued earlier. Code called there must expect its effects at once.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    // The loop takes a plain pointer, so the function moves to the heap. The destroy callback
    // frees it rather than the job, which also covers a source that is dropped without having run.
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// An override that is set but empty counts as unset. XDG_DATA_HOME counts only when it begins with
// a slash; a relative value such as "data" falls back to .local/share in the home folder. The
// override is used as it stands, without the identifier or "/webview" added.
std::string webdata_dir(const AppContext& c) {
    if (const char* dir = std::getenv("LUMIVOX_WEBDATA_DIR"); dir && *dir) return dir;
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data == '/' ? data : std::string(g_get_home_dir()) + "/.local/share";
    return base + "/" + c.identifier + "/webview";
}

// The native end of a channel the page opened: each message goes out as an "lvx:channel" event
// with the page's own id, so the page can tell its channels apart. The weak pointer lets a command
// keep a channel for long without keeping the shell alive.
class WebChannel : public EventChannel {
public:
    WebChannel(std::weak_ptr<GtkShell> shell, long long id) : shell_(std::move(shell)), id_(id) {}
    bool send(const Json& message) override {
        auto s = shell_.lock();
        // False means the shell is gone. True means only that the message was handed to emit, not
        // that the page has received it.
        if (!s) return false;
        Json payload = {{"id", id_}, {"message", message}};
        // The replace handler turns bytes that are not UTF-8 into U+FFFD; the default handler
        // would throw on them, and a device or file name may contain such bytes.
        return s->emit("lvx:channel", payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

private:
    std::weak_ptr<GtkShell> shell_;
    long long id_;
};

// A render node, unless the environment asks for Mesa's software GL.
bool gpu_to_draw_with() {
    // A missing or unreadable /dev/dri leaves this false, the same as a folder with no entry like
    // "renderD128".
    bool gpu = false;
    if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const gchar* name = g_dir_read_name(dri))
            if (g_str_has_prefix(name, "renderD")) gpu = true;
        g_dir_close(dri);
    }
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty, "0" and "false" in any case keep the GPU result; any other value, such as "1",
    // means software drawing even when a render node exists.
    if (software && *software && std::string(software) != "0" && g_ascii_strcasecmp(software, "false") != 0) gpu = false;
    return gpu;
}

}  // namespace

// Without a GPU, WebKit's GL is Mesa's software rasteriser, which is not safe for several GL
// contexts used at once from several threads: the compositor has been seen to crash in it, reading
// what another context was freeing (first the painting threads', then the main thread's, drawing
// an accelerated 2D canvas). Painted on the CPU, canvases too (see open_main_window), the page looks
// the same and the compositor's context is the only one. A choice in the environment stays.
void choose_web_painting() {
    // Has to run before WebKit starts its helper processes, since they inherit the environment as
    // it is at that moment. The last argument, FALSE, is what keeps a value already set.
    if (gpu_to_draw_with()) return;
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    log_line(LogLevel::Info, "shell", "no GPU to draw with: the page is painted on the CPU");
}

// Scales 24 and 16 pixels from 96 dpi; adding 48, half of 96, rounds to the nearest whole pixel.
// At 110 dpi: (2640 + 48) / 96 = 28 and (1760 + 48) / 96 = 18. A dpi of zero or less is taken as
// 96.
IconSizes icon_sizes_for_dpi(int dpi) {
    if (dpi <= 0) dpi = 96;
    return {(24 * dpi + 48) / 96, (16 * dpi + 48) / 96};
}

// The token is drawn once per shell, so it stays the same across page reloads: set_start_script
// hands it to the page and handle_message compares it. No window or web view exists until
// open_main_window.
GtkShell::GtkShell(GtkApplication* app) : app_(app), token_(random_hex_token(32)) {}

// Only the web context is released here. The window, view, stack and label belong to GTK's widget
// tree, and the "destroy" handler has cleared those pointers when the window went.
GtkShell::~GtkShell() {
    if (context_) g_object_unref(context_);
}

// The prefix already ends in a slash, so the page is named without a leading one.
std::string GtkShell::page_uri(const std::string& page) { return origin_prefix() + page; }

// Belongs before the page sends its first command: while the table is null, handle_message answers
// each command with "not found".
void GtkShell::set_command_handler(std::shared_ptr<AppHandle> app, std::shared_ptr<const CommandTable> table) {
    handle_ = std::move(app);
    table_ = std::move(table);
}

// The order counts: the scheme is registered before the view exists, the start script and signal
// handlers are in place before a page loads, and the stopped view is built before the page's
// process can end. The load therefore comes last.
void GtkShell::open_main_window(const AppContext& c) {
    csp_ = c.csp;
    opener_prefix_ = c.opener_allow_prefix;
    std::string data_dir = webdata_dir(c);
    ensure_private_dir(data_dir);
    std::string cache_dir = user_cache_dir() + "/" + c.identifier + "/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager from here on.
    g_object_unref(manager);
    // The shell is passed as a bare pointer, here and in the signal connections below, so it has
    // to outlive the callbacks.
    webkit_web_context_register_uri_scheme(context_, kAppScheme, &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Pages of this scheme count as a secure context, as https pages do, so web features limited
    // to such contexts work in them. The next call lets the scheme take part in cross-origin
    // requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // The name has to match both the signal detail below and the handler the page posts to. The
    // with-reply form gives the page a promise that handle_message settles through the reply
    // object.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "lumivox", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::lumivox", G_CALLBACK(&GtkShell::on_message), this);
    // A borrowed pointer: once the local reference is dropped below, the view keeps the manager
    // alive, and the "destroy" handler clears this field with the view. It must be set before
    // set_start_script, which does nothing without it.
    content_ = ucm;
    set_start_script(nullptr);

    WebKitSettings* settings = webkit_settings_new();
    // The page picks its Mac wording by the user agent; WebKitGTK may present itself as a Mac.
    webkit_settings_set_user_agent(settings,
                                   ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) " +
                                    c.product_name + "/" + c.version)
                                       .c_str());
    // Presence alone counts for these two variables: set to an empty string or to "0", they still
    // turn the setting on.
    webkit_settings_set_enable_developer_extras(settings, std::getenv("LUMIVOX_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("LUMIVOX_TEST_CONTROL") != nullptr);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // An accelerated canvas draws with GL on the page's main thread, beside the compositor's.
    if (!gpu_to_draw_with()) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);

    // The context and the content manager can be given to a web view only while it is constructed,
    // hence g_object_new with properties. The stack takes over the new widget's reference when the
    // view is added to it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                         "settings", settings, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkShell::on_drag_data_received), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
    g_signal_connect(view_, "load-changed", to_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // The page loaded again has read why; a later reload is an ordinary one.
                         auto* s = static_cast<GtkShell*>(self);
                         // set_start_script(nullptr) also clears reload_told_, so this happens
                         // once for each load that carried a reason.
                         if (event == WEBKIT_LOAD_FINISHED && s->reload_told_) s->set_start_script(nullptr);
                     }),
                     this);

    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_widget_set_name(GTK_WIDGET(window_), c.main_window.label.c_str());
    gtk_window_set_title(window_, c.main_window.title.c_str());
    gtk_window_set_default_size(window_, c.main_window.width, c.main_window.height);
    // The mask names the minimum size alone, so GTK ignores the other, zeroed fields.
    GdkGeometry hints{};
    hints.min_width = c.main_window.min_width;
    hints.min_height = c.main_window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    GtkWidget* stack = gtk_stack_new();
    stack_ = GTK_STACK(stack);
    // The child names "page" and "stopped" are the keys by which the stack is switched and
    // page_shown tells which one is visible; they must stay the same everywhere.
    gtk_stack_add_named(stack_, GTK_WIDGET(view_), "page");
    build_stopped_view(stack);
    gtk_container_add(GTK_CONTAINER(window_), stack);
    // Moving the window to a screen with another scale changes the icon sizes that fit, so the
    // icons are made again.
    g_signal_connect_swapped(window_, "notify::scale-factor", to_callback(+[](GtkShell* self) { self->apply_icons(); }),
                             this);
    // GTK asks for the data when the target wants it, not when the drag starts. start_file_drag
    // therefore keeps the address in drag_uri_, which must stay unchanged while the drag runs.
    g_signal_connect(window_, "drag-data-get",
                     to_callback(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                         auto* s = static_cast<GtkShell*>(self);
                         gchar* uris[] = {const_cast<gchar*>(s->drag_uri_.c_str()), nullptr};
                         gtk_selection_data_set_uris(data, uris);
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* s = static_cast<GtkShell*>(self);
                         // Returning TRUE keeps the window open while the page is asked. The page
                         // can then finish the close through close_main_window(true), which sets
                         // closing_ and so passes this test. Without a hold the window closes
                         // straight away.
                         if (s->close_held_ && !s->closing_) {
                             s->emit("lvx:close-requested", "null");
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     this);
    // Jobs queued earlier may still run after the window is gone. These nulls are what their tests
    // of window_ and view_ rely on.
    g_signal_connect(window_, "destroy", to_callback(+[](GtkWidget*, gpointer self) {
                         auto* s = static_cast<GtkShell*>(self);
                         s->window_ = nullptr;
                         s->view_ = nullptr;
                         s->content_ = nullptr;
                         s->stack_ = nullptr;
                         s->stopped_label_ = nullptr;
                     }),
                     this);
    apply_icons();
    gtk_widget_show_all(GTK_WIDGET(window_));
    // A stack can switch only to a child that is visible, so this has to follow show_all.
    gtk_stack_set_visible_child_name(stack_, "page");
    // Kept because load_page uses it again for each reload after the page's process has ended.
    page_ = c.main_window.page;
    load_page();
}

// Replaces the script that runs at the start of each later load; a page already loaded is not
// touched. Json(...).dump() turns each value into a quoted, escaped JavaScript literal, and a null
// reason becomes the bare word null. It goes into the top frame only, so embedded frames do not
// get the token.
void GtkShell::set_start_script(const char* reloaded) {
    if (!content_) return;
    std::string script = shell_start_script(Json(token_).dump(), Json(std::string(kAppScheme) + ":").dump(),
                                            Json(std::string(kAppHost)).dump(),
                                            reloaded ? Json(std::string(reloaded)).dump() : "null");
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // Scripts add up in the manager; without this the page would run the old one, with its
    // outdated reason, as well as the new one.
    webkit_user_content_manager_remove_all_scripts(content_);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    reload_told_ = reloaded != nullptr;
}

// The load time is noted in milliseconds (5,250,000 µs become 5250) so that
// on_web_process_terminated can ask may_reload on the same clock. The monotonic clock does not
// jump when the system time is changed.
void GtkShell::load_page() {
    if (!view_) return;
    restarts_.loaded(g_get_monotonic_time() / 1000);
    webkit_web_view_load_uri(view_, page_uri(page_).c_str());
}

// What the window shows in place of a page that keeps ending as soon as it loads.
void GtkShell::build_stopped_view(GtkWidget* stack) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(box, 480, -1);
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), "<span size=\"x-large\" weight=\"bold\">Lumivox stopped loading its window</span>");
    GtkWidget* text = gtk_label_new(
        ("The page in this window stopped " + std::to_string(PageRestarts::kMostQuickEnds) +
         " times in a row soon after it loaded, so Lumivox does not load it again by itself. Your project is kept: "
         "Try Again loads the page once more and brings the project back. If you quit instead, the next start "
         "brings back its last autosave copy.")
            .c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    // Kept so that stopped_text can read back the words the user sees.
    stopped_label_ = GTK_LABEL(text);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    GtkWidget* again = gtk_button_new_with_label("Try Again");
    GtkWidget* quit = gtk_button_new_with_label("Quit Lumivox");
    g_signal_connect_swapped(again, "clicked", to_callback(+[](GtkShell* self) { self->try_again(); }), this);
    // Forced, because no page is left to answer a close request.
    g_signal_connect_swapped(quit, "clicked", to_callback(+[](GtkShell* self) { (void)self->close_main_window(true); }),
                             this);
    gtk_box_pack_start(GTK_BOX(buttons), again, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), quit, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_stack_add_named(GTK_STACK(stack), box, "stopped");
}

// Runs when the page's process ends, for whatever reason. It releases the close hold, tells the
// command domains, then either queues a reload that carries the reason or, after too many quick
// ends, shows the stopped view.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                           : "ended";
    log_line(LogLevel::Error, "shell", std::string("the page's process ended (") + why + ")");
    // The page that held the close for its question is gone: the window closes as any other.
    self->close_held_ = false;
    // Told before the reload is decided, so the domains hear of the lost page both when it is
    // loaded again and when the stopped view takes its place. The callback is optional for a
    // domain.
    if (self->handle_)
        for (const auto& d : command_domains())
            if (d.on_page_gone) d.on_page_gone(*self->handle_);
    // Points at one of the string literals above, so it stays valid for the queued reload and for
    // a much later Try Again. It is set before may_reload because the stopped branch returns
    // early.
    self->last_reason_ = why;
    if (!self->restarts_.may_reload(g_get_monotonic_time() / 1000)) {
        log_line(LogLevel::Error, "shell", "the page keeps ending as soon as it loads; not loading it again");
        if (self->stack_) gtk_stack_set_visible_child_name(self->stack_, "stopped");
        return;
    }
    // Loaded from the main loop, once the web view is done with the process that ended.
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* s = static_cast<GtkShell*>(p);
            // The script is injected at document start, so it must be swapped before the load; the
            // other way round the new page could miss the reason.
            s->set_start_script(s->last_reason_);
            s->load_page();
            return G_SOURCE_REMOVE;
        },
        self);
}

// Clearing the record first gives the page a fresh run of quick ends before the stopped view
// returns. The reason from the last end is still passed on, as in an automatic reload.
void GtkShell::try_again() {
    restarts_.reset();
    if (stack_) gtk_stack_set_visible_child_name(stack_, "page");
    set_start_script(last_reason_);
    load_page();
}

// False also once the window is destroyed, since stack_ is null then.
bool GtkShell::page_shown() const {
    const gchar* shown = stack_ ? gtk_stack_get_visible_child_name(stack_) : nullptr;
    return shown && std::string(shown) == "page";
}

// Empty while the page is shown and after the window is gone; otherwise the text of the stopped
// view.
std::string GtkShell::stopped_text() const {
    return stopped_label_ && !page_shown() ? gtk_label_get_text(stopped_label_) : "";
}

// Called when the window opens and again on each change of its scale factor. A missing or
// undecodable image is logged and leaves the present icons alone.
void GtkShell::apply_icons() {
    if (!window_) return;
    auto icon = lookup_asset("/lumivox-icon.png");
    GdkPixbuf* source = nullptr;
    // The key is compared as well, so an asset that comes back under another name is not decoded
    // as the icon.
    if (icon && icon->key == "/lumivox-icon.png") {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->body.data()), icon->body.size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            source = gdk_pixbuf_loader_get_pixbuf(loader);
            // The loader owns the pixbuf; without this extra reference the image would go away
            // with the loader below.
            if (source) g_object_ref(source);
        }
        g_object_unref(loader);
    }
    if (!source) {
        log_line(LogLevel::Error, "window_icon", "window icon: could not load the icon image; the shell's own icon remains");
        return;
    }
    // A scale factor of 2 gives 192 dpi, for which icon_sizes_for_dpi yields 48 and 32. The fixed
    // sizes after them serve places that show larger icons.
    int dpi = 96 * gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    IconSizes sizes = icon_sizes_for_dpi(dpi);
    GList* list = nullptr;
    for (int size : {sizes.small, sizes.big, 32, 48, 64, 128, 256})
        list = g_list_append(list, gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
    gtk_window_set_icon_list(window_, list);
    // The window has taken its own references to the images, so the list and the ones held here
    // can go.
    g_list_free_full(list, g_object_unref);
    g_object_unref(source);
}

// Serves the page and its resources from the built-in assets. Each path through it finishes the
// request exactly once, with an error or with a response; a request left unfinished would keep the
// page waiting.
void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // The scheme is registered as a whole, so requests for other hosts under it arrive here too
    // and are turned away.
    if (!starts_with(uri, origin_prefix())) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = lookup_asset(path ? path : "/");
    if (!asset) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    auto size = static_cast<gint64>(asset->body.size());
    // g_bytes_new copies the body, so the stream does not depend on the asset object, which ends
    // with this function while WebKit may still be reading.
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    // "text/html; charset=utf-8" becomes "text/html"; without a semicolon find gives npos and the
    // whole string stays. The bare type is for the response and the test below, while the header
    // keeps the full one.
    std::string mime = asset->mime.substr(0, asset->mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
    // The policy governs a document, so it goes out with HTML only.
    if (mime == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", self->csp_.c_str());
    // Tells WebKit to keep to the declared type, so an asset with a wrong type would be refused as
    // a script or style sheet.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, which is why they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Keeps the view on the application's own pages. FALSE leaves other kinds of decision, such as
// those on responses, to WebKit's default; navigations and new windows are settled here and return
// TRUE.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(req);
    // Only a navigation may pass; a request for a new window is ignored even when it names one of
    // the application's own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, origin_prefix())) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Settled before anything is opened, so the view stays where it is whatever the browser does.
    // An empty opener_prefix_ would match every address, so it is tested first and then no link
    // opens outside.
    webkit_policy_decision_ignore(decision);
    // Links to the web open in the user's browser, only when the user followed them.
    if (!self->opener_prefix_.empty() && starts_with(uri, self->opener_prefix_) &&
        webkit_navigation_action_is_user_gesture(action)) {
        auto opened = self->open_with_default_handler(uri);
        if (!opened.ok()) log_line(LogLevel::Warn, "shell", "could not open " + uri + ": " + opened.error());
    } else
        log_line(LogLevel::Warn, "shell", "refused navigation to " + uri);
    return TRUE;
}

void GtkShell::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                     gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    gchar** uris = gtk_selection_data_get_uris(data);
    // Null when the drop carries no addresses, for example plain text; the page then gets no file
    // event.
    if (!uris) return;
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
    g_strfreev(uris);
    self->accept_dropped_uris(list);
}

// Turns dropped addresses into paths, records them for was_dropped and tells the page. Addresses
// that do not name a local file give null and are skipped; if none is left, no event goes out.
// "%20" in an address becomes a space in the path.
void GtkShell::accept_dropped_uris(const std::vector<std::string>& uris) {
    Json paths = Json::array();
    for (const auto& uri : uris) {
        gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!file) continue;
        // A file name may hold any bytes; the page gets it as text that names the file again.
        {
            std::lock_guard lock(dropped_mutex_);
            // Recorded before the event is sent, so a command the page issues in response already
            // finds the path. The set holds the raw bytes of the name, while the page gets the
            // name_as_text form.
            dropped_.insert(file);
        }
        paths.push_back(name_as_text(file));
        g_free(file);
    }
    if (!paths.empty()) emit("lvx:file-drop", Json{{"paths", paths}}.dump());
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    gchar* text = jsc_value_to_string(message);
    self->handle_message(text ? text : "", reply);
    g_free(text);
    return TRUE;  // answered, or kept to be answered later
}

// Checks one message from the page and starts its command. A refusal is answered at once; an
// accepted command gets a responder, which may answer later and from another thread, and a way to
// open event channels.
void GtkShell::handle_message(const std::string& text, WebKitScriptMessageReply* reply) {
    // Only the application's own page, in the top frame (which alone holds the token), may call.
    const char* current = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // Parsed without exceptions: broken JSON gives a value that is not an object, and the test
    // below refuses it along with the rest.
    Json msg = Json::parse(text, nullptr, false);
    // The object test comes before the lookups, which need an object. A token that is not a string
    // simply compares unequal. Once the view is gone, current is null and the message is refused.
    if (!current || !starts_with(current, origin_prefix()) || !msg.is_object() || !msg.contains("token") ||
        msg["token"] != token_ || !msg.contains("command") || !msg["command"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, (kErrorTag + "command refused: not from the application's page").c_str());
        return;
    }
    std::string command = msg["command"];
    if (!table_ || !table_->contains(command)) {
        webkit_script_message_reply_return_error_message(reply, (kErrorTag + "command " + command + " not found").c_str());
        return;
    }
    // The answer goes back as the reply's text, tagged, never as a JavaScript value: a value must be
    // made in a JavaScript context, and the message's is WebKit's, which lets it go and makes a new
    // one once no message has come for a while. Kept for an answer that came later (a dialog
    // waiting for the user), it was written by WebKit in the new context, and the last unref here
    // took the old one's virtual machine down under the new one, crashing the window
    // (WTF::StringImpl::hashSlowCase under JSC::VM::~VM, from this answer's job).
    webkit_script_message_reply_ref(reply);
    // The reference taken above pays for one answer: the job that sends it gives the reference
    // back. Until then the reply stays alive inside this function object.
    auto responder = std::make_shared<Responder>([reply](bool ok, const std::string& answer) {
        on_main([reply, text = (ok ? kAnswerTag : kErrorTag) + answer] {
            // The error channel carries successes too, since it takes plain text and needs no
            // JavaScript value. The page's promise is rejected either way, and the tag at the
            // start tells an answer from a failure.
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            webkit_script_message_reply_unref(reply);
        });
    });
    // Weak, so that a command holding on to its channel opener does not keep the shell alive.
    // shared_from_this throws unless the shell is owned by a shared_ptr.
    std::weak_ptr<GtkShell> weak = shared_from_this();
    ChannelOpener channels = [weak](const Json& v) -> std::shared_ptr<EventChannel> {
        // {"__lvxChannel": 7} opens channel 7; the string "7", the number 7.5 or a missing key
        // gives null.
        if (!v.is_object() || !v.contains("__lvxChannel") || !v["__lvxChannel"].is_number_integer()) return nullptr;
        return std::make_shared<WebChannel>(weak, v["__lvxChannel"].get<long long>());
    };
    // A command without arguments receives an empty object rather than null; arguments of any
    // other shape are passed on unchecked.
    Json args = msg.contains("args") ? msg["args"] : Json::object();
    table_->invoke(handle_, command, std::move(args), WindowRef{"main"}, responder, channels);
}

// Sends an event to the page from any thread. The payload is JSON text that is encoded once more
// as a JavaScript string, so {"id":7} arrives as text and not as an object. The && drops the event
// when the page has not set up its receiver. The result is true even if the window is gone by the
// time the job runs.
bool GtkShell::emit(const std::string& event, const std::string& payload_json) {
    std::string script = "window.__LUMIVOX_DELIVER__&&window.__LUMIVOX_DELIVER__(" + Json(event).dump() + "," +
                         Json(payload_json).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    std::weak_ptr<GtkShell> weak = weak_from_this();
    on_main([weak, script] {
        auto s = weak.lock();
        if (s && s->view_)
            webkit_web_view_evaluate_javascript(s->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
    });
    return true;
}

// Off the main thread, ok means that the job is queued, not that it has run.
cantor::engine::Status GtkShell::run_on_main(std::function<void()> job) {
    on_main(std::move(job));
    return ok_status();
}

bool GtkShell::has_main_window() { return window_ != nullptr; }

// Does nothing once the window is gone.
void GtkShell::present_main_window() {
    on_main([weak = weak_from_this()] {
        auto s = weak.lock();
        if (!s || !s->window_) return;
        gtk_window_deiconify(s->window_);
        gtk_window_present(s->window_);
    });
}

// "main" is the one label accepted. Success means the change was passed to the main loop; a window
// destroyed in the meantime is passed over silently.
cantor::engine::Status GtkShell::set_window_title(const WindowRef& window, const std::string& title) {
    if (window.label != "main") return error_text("window " + window.label + " not found");
    on_main([weak = weak_from_this(), title] {
        auto s = weak.lock();
        if (s && s->window_) gtk_window_set_title(s->window_, title.c_str());
    });
    return ok_status();
}

// Uses the widgets directly instead of going through on_main, so it must be called on the main
// loop's thread. It blocks the caller until the drag is over while the loop goes on serving
// events.
cantor::engine::Status GtkShell::start_file_drag(const WindowRef&, const std::string& path) {
    if (!window_) return error_text("main window not found");
    if (loop_ended.load()) return error_text("the window has closed");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // Null for a relative path, among others: a file address needs an absolute one.
    if (!uri) return error_text("the path cannot be written as a file address");
    drag_uri_ = uri;
    g_free(uri);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // A copy of the event being handled, or null if there is none, which is why it is freed under
    // a test. The coordinates of -1 leave the starting point to GTK.
    GdkEvent* event = gtk_get_current_event();
    GdkDragContext* drag =
        gtk_drag_begin_with_coordinates(GTK_WIDGET(window_), targets, GDK_ACTION_COPY, 1, event, -1, -1);
    if (event) gdk_event_free(event);
    gtk_target_list_unref(targets);
    if (!drag) return error_text("the window system did not start the drag");
    auto icon = lookup_asset("/lumivox-drag.png");
    // The picture is optional: without it the drag goes on with GTK's default icon.
    if (icon && icon->key == "/lumivox-drag.png") {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->body.data()), icon->body.size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr))
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_drag_set_icon_pixbuf(drag, pb, 0, 0);
        g_object_unref(loader);
    }
    // Like a modal drag loop: returns when the user drops or cancels.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](GtkWidget*, GdkDragContext*, gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); };
    gulong end_id = g_signal_connect(window_, "drag-end", G_CALLBACK(quit), loop);
    gulong fail_id = g_signal_connect(
        window_, "drag-failed", to_callback(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return FALSE;
        }),
        loop);
    // Ends the wait after 300 seconds, in case neither drag signal arrives.
    guint timeout = g_timeout_add_seconds(
        300, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(timeout);
    // The window may have been destroyed while the nested loop ran; its handlers are gone with it
    // then.
    if (window_) {
        g_signal_handler_disconnect(window_, end_id);
        g_signal_handler_disconnect(window_, fail_id);
    }
    g_main_loop_unref(loop);
    // A cancelled drag gives ok as well, so the caller learns that the drag is over, not that a
    // file was dropped.
    return ok_status();
}

// The path must match byte for byte the form g_filename_from_uri gave; "/tmp/./a" does not match
// "/tmp/a". The lock is needed because drops are recorded on the main thread while commands may
// ask from others.
bool GtkShell::was_dropped(const std::string& path) {
    std::lock_guard lock(dropped_mutex_);
    return dropped_.count(path) != 0;
}

// Launches the address as given; on_decide_policy compares it with opener_prefix_ before it calls
// this. ok means the launch was started, not that the program showed the page.
cantor::engine::Status GtkShell::open_with_default_handler(const std::string& uri) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
        std::string text = err ? err->message : "could not open";
        if (err) g_error_free(err);
        return error_text(text);
    }
    return ok_status();
}

namespace {
// Runs `fn` on the main loop and waits for its value (dialogs are called from task threads). Once
// the loop has ended nothing runs there any more, and the wait ends with that.
template <typename T>
T on_main_and_wait(std::function<T()> fn) {
    // Waiting here would never end on the main thread, because the job could run only after the
    // wait.
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    // Shared, because std::function needs something it can copy and because the job may outlive a
    // caller that stopped waiting.
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    on_main([p, fn] {
        if (!loop_ended.load()) p->set_value(fn());
    });
    // Nothing signals the future when the loop ends, so the wait wakes every 100 ms to look at
    // loop_ended. An open dialog has no time limit. The return below needs a T that can be made
    // from error_text, as the engine's Result types can.
    while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (loop_ended.load()) return error_text("the window has closed");
    return f.get();
}

// "*.[lL][vV][xX]" for "lvx": GTK's patterns match case by case, and a file named "Song.LVX" is
// a project as much as "Song.lvx" (the save dialog keeps an extension typed in capitals).
std::string any_case_pattern(const std::string& ext) {
    std::string pattern = "*.";
    // Read as unsigned char because isalpha, tolower and toupper are undefined for negative
    // values. Other characters are copied as they are: "mp3" gives "*.[mM][pP]3".
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const FileDialog& d) {
    for (const auto& filter : d.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, any_case_pattern(ext).c_str());
        // The chooser takes over the new filter, so it is not released here.
        gtk_file_chooser_add_filter(chooser, f);
    }
}
}  // namespace

// Shows a modal message and gives true only for the OK button; Cancel, Escape and closing the
// dialog all give false. Called off the main thread, it blocks that thread until the user answers.
cantor::engine::Result<bool> GtkShell::message_dialog(const MessageDialog& d) {
    // The dialog data is captured by value: if the loop ends, the caller may return while the job
    // is still queued, and a reference would dangle.
    return on_main_and_wait<cantor::engine::Result<bool>>([this, d]() -> cantor::engine::Result<bool> {
        // Any kind other than "error" or "warning" is shown as information.
        GtkMessageType type = d.kind == "error" ? GTK_MESSAGE_ERROR : d.kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
        // The "%s" keeps a percent sign in the message from being read as a format instruction.
        GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", d.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
        if (!d.cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? "OK" : d.ok_label.c_str(), GTK_RESPONSE_OK);
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response == GTK_RESPONSE_OK;
    });
}

// An empty optional means the user cancelled, which is not an error; an accepted choice gives a
// filled list, even for a single file. The paths are the raw bytes of the names.
cantor::engine::Result<std::optional<std::vector<std::string>>> GtkShell::open_dialog(const FileDialog& d) {
    using R = cantor::engine::Result<std::optional<std::vector<std::string>>>;
    return on_main_and_wait<R>([this, d]() -> R {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            d.title.empty() ? "Open" : d.title.c_str(), window_,
            d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_select_multiple(chooser, d.multiple);
        // Here default_path is taken as a folder, whereas save_dialog reads it as a folder and
        // file name together.
        if (d.default_path) gtk_file_chooser_set_current_folder(chooser, d.default_path->c_str());
        add_filters(chooser, d);
        std::optional<std::vector<std::string>> out;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
            out.emplace();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* f = files; f; f = f->next) {
                out->push_back(static_cast<char*>(f->data));
                // GTK hands over both the list and each name, so they are freed one by one and
                // then the list itself.
                g_free(f->data);
            }
            g_slist_free(files);
        }
        g_object_unref(native);
        return out;
    });
}

// Like open_dialog, an empty optional stands for a cancelled dialog.
cantor::engine::Result<std::optional<std::string>> GtkShell::save_dialog(const FileDialog& d) {
    using R = cantor::engine::Result<std::optional<std::string>>;
    return on_main_and_wait<R>([this, d]() -> R {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(d.title.empty() ? "Save" : d.title.c_str(), window_,
                                                                   GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (d.default_path) {
            gchar* dir = g_path_get_dirname(d.default_path->c_str());
            gchar* base = g_path_get_basename(d.default_path->c_str());
            // "/home/u/Song.lvx" gives the folder "/home/u" and the name "Song.lvx". For a bare
            // "Song.lvx" the folder part would be ".", the process's working folder, so the
            // chooser's own folder is kept.
            if (d.default_path->find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir);
            // The name field holds text: bytes of a name that are not UTF-8 show as U+FFFD.
            gtk_file_chooser_set_current_name(chooser, repair_utf8(base).c_str());
            g_free(dir);
            g_free(base);
        }
        add_filters(chooser, d);
        std::optional<std::string> out;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
            gchar* name = gtk_file_chooser_get_filename(chooser);
            // An accepted choice that has no local path gives null and is reported like a cancel.
            if (name) out = name;
            g_free(name);
        }
        g_object_unref(native);
        return out;
    });
}

// gtk_window_close goes through the "delete-event" handler, so an unforced close may end in a
// question to the page. Setting closing_ before the call is what lets a forced one through.
cantor::engine::Status GtkShell::close_main_window(bool force) {
    on_main([weak = weak_from_this(), force] {
        auto s = weak.lock();
        if (!s || !s->window_) return;
        if (force) s->closing_ = true;
        gtk_window_close(s->window_);
    });
    return ok_status();
}

// "dark" asks for the dark variant and any other text for the light one; no value gives the choice
// back to the desktop's own setting. It applies to the whole application, so the native dialogs
// follow it too.
cantor::engine::Status GtkShell::set_theme(const std::optional<std::string>& theme) {
    on_main([theme] {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return;
        if (theme) g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == "dark", nullptr);
        else gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    });
    return ok_status();
}

// A factor of 1.0 is the page's normal size.
cantor::engine::Status GtkShell::set_zoom(double factor) {
    on_main([weak = weak_from_this(), factor] {
        auto s = weak.lock();
        if (s && s->view_) webkit_web_view_set_zoom_level(s->view_, factor);
    });
    return ok_status();
}

// To be called once the main loop will not run again: threads blocked in on_main_and_wait then
// give up within about 100 ms, and start_file_drag refuses new drags.
void GtkShell::main_loop_ended() { loop_ended = true; }

void GtkShell::exit_process(int code) {
    exit_code_ = code;
    // After the current call has been answered. The web view writes its local storage (the
    // autosave among it) to disk a moment after the page sets it, and a write still pending when
    // the process ends is lost: the window goes at once, the process a little later.
    on_main([weak = weak_from_this(), app = app_] {
        if (auto s = weak.lock(); s && s->window_) gtk_widget_hide(GTK_WIDGET(s->window_));
        // The timer starts inside the job, so the flush time counts from when the window is
        // hidden. It holds the application rather than the shell, so the quit comes even if the
        // shell has gone by then.
        g_timeout_add(kStorageFlushMs, [](gpointer a) -> gboolean {
            g_application_quit(G_APPLICATION(a));
            return G_SOURCE_REMOVE;
        }, app);
    });
}

// Runs the text as the body of an asynchronous function, so it needs a return statement to give a
// value. done is called once, with the result as JSON or with text that begins with "error: ".
// Without a view that happens before this call returns. It touches the view directly and so
// belongs on the main thread.
void GtkShell::evaluate(const std::string& body, std::function<void(const std::string&)> done) {
    if (!view_) {
        done("error: no web view");
        return;
    }
    // Passed through WebKit as a plain pointer; the completion callback deletes it after its one
    // use, whether the script succeeded or failed.
    auto* heap = new std::function<void(const std::string&)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* cb = static_cast<std::function<void(const std::string&)>*>(data);
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
            if (!value) {
                (*cb)(std::string("error: ") + (err ? err->message : "unknown"));
                if (err) g_error_free(err);
            } else {
                // undefined has no JSON form, and a value that cannot be written as JSON gives
                // null as well; both are reported as "null".
                gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                (*cb)(json ? json : "null");
                g_free(json);
                g_object_unref(value);
            }
            delete cb;
        },
        heap);
}

}  // namespace lumivox::desktop
