// The panel's web view, a program of its own that the editor starts and embeds. Running WebKitGTK
// in a process of its own, started by exec rather than by a bare fork of the host, keeps GTK and
// WebKit off every X connection, lock and thread of the host: a forked host shares its X
// connections with the child, and two processes writing one connection break the host's Xlib.
//
// The editor talks to it over a stream socket on descriptor 3, in lines. To the view: "origin
// ORIGIN" (the pages it may show), "load URL", "quit". From the view: "window ID" (the X window to
// embed, once) and "open URL" (a link away from the origin, for the editor to hand to the user's
// browser). The view ends when the socket closes or its parent goes, so it never outlives the host.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

constexpr int kChannelFd = 3;
// The web process's memory budget in megabytes, past which WebKit frees what it can.
constexpr guint kWebProcessMemoryLimitMb = 160;

struct View {
    WebKitWebView* web = nullptr;
    GtkPlug* plug = nullptr;
    std::string origin;
    std::string url;  // to load once the plug is embedded
    std::string input;
    pid_t parent = 0;
};

void send_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = send(kChannelFd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);  // the editor is gone
        written += static_cast<std::size_t>(n);
    }
}

bool has_control_characters(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool on_origin(const View& view, const char* uri) {
    if (uri == nullptr || view.origin.empty()) return false;
    const std::string text(uri);
    return text.size() >= view.origin.size() && text.compare(0, view.origin.size(), view.origin) == 0 &&
           (text.size() == view.origin.size() || text[view.origin.size()] == '/');
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);

// The view never composites, yet WebKit opens an EGL display in this process as it makes the
// view, which maps the GL driver (Mesa's software renderer and LLVM, 50 MB and more). Until the
// view is made the GL vendor library finds no driver; the web process, started later, needs one
// and finds the one the desktop names.
constexpr const char* kGlVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
std::optional<std::string> desktop_gl_vendors;

void hide_gl_drivers_from_view() {
    if (const char* vendors = std::getenv(kGlVendors)) desktop_gl_vendors = vendors;
    setenv(kGlVendors, "/nonexistent/lumivox-no-gl-in-the-view.json", 1);
}

void give_gl_drivers_back() {
    if (desktop_gl_vendors) setenv(kGlVendors, desktop_gl_vendors->c_str(), 1);
    else unsetenv(kGlVendors);
}

void set_features_off(WebKitSettings* settings, std::initializer_list<const char*> identifiers) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        for (const char* identifier : identifiers) {
            if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
            }
        }
    }
    webkit_feature_list_unref(all);
}

// The panel is one local page that keeps nothing of its own on disk (the plug-in keeps its
// settings and the host its project), so the view runs light: no storage, caches or history
// kept, one page in one web process, and none of the web features the panel does without
// (media, web audio, WebGL, databases). Its processes start out of this program's
// environment, so the drawing choices below reach them too.
WebKitWebView* new_panel_web_view() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    // The web process frees its caches and collects garbage early, well before the panel could
    // come near this.
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5.0);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page is painted on the processor into one image that the view shows: no GL compositor
    // in either process. That saves some 130 MB in the web process; the panel's flat layers need
    // none of what compositing gives (its blurs behind dialogs are left out).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A view transition waits for a composited snapshot of the page that this view never takes,
    // and the page stops drawing for good; without them the panel changes its theme at once.
    set_features_off(settings, {"ViewTransitions", "CrossDocumentViewTransitions"});
    auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(context);
    return web;
}

// The web view is made, and the page loaded, once the plug has its place in the editor's window:
// a view drawing into a plug that has none can end the process inside WebKit.
void show_when_embedded(View& view) {
    if (!gtk_plug_get_embedded(view.plug)) return;
    if (view.web == nullptr) {
        view.web = new_panel_web_view();
        give_gl_drivers_back();
        g_signal_connect(view.web, "decide-policy", G_CALLBACK(on_decide_policy), &view);
        gtk_container_add(GTK_CONTAINER(view.plug), GTK_WIDGET(view.web));
        gtk_widget_show_all(GTK_WIDGET(view.plug));
    }
    if (view.url.empty()) return;
    webkit_web_view_load_uri(view.web, view.url.c_str());
    view.url.clear();
}

void on_embedded(GtkPlug*, gpointer data) { show_when_embedded(*static_cast<View*>(data)); }

void handle_line(View& view, const std::string& line) {
    if (line == "quit") _exit(0);
    if (line.rfind("origin ", 0) == 0) {
        view.origin = line.substr(7);
    } else if (line.rfind("load ", 0) == 0) {
        const std::string url = line.substr(5);
        if (!on_origin(view, url.c_str())) return;
        view.url = url;
        show_when_embedded(view);
    }
}

gboolean on_input(gint fd, GIOCondition condition, gpointer data) {
    auto& view = *static_cast<View*>(data);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            view.input.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        _exit(0);  // the socket closed: the editor closed or its process ended
    }
    for (std::size_t end; (end = view.input.find('\n')) != std::string::npos;) {
        const std::string line = view.input.substr(0, end);
        view.input.erase(0, end + 1);
        handle_line(view, line);
    }
    // A line longer than any the editor sends is no command of its.
    if (view.input.size() > 65536) _exit(0);
    if ((condition & (G_IO_HUP | G_IO_ERR)) != 0) _exit(0);
    return G_SOURCE_CONTINUE;
}

// The socket closes with the editor's process, unless a child the host forked holds a copy; the
// parent check ends the view within a quarter second of the host all the same.
gboolean check_parent(gpointer data) {
    if (getppid() != static_cast<View*>(data)->parent) _exit(0);
    return G_SOURCE_CONTINUE;
}

void pass_outside(const char* uri) {
    if (uri != nullptr && !has_control_characters(uri)) send_line(std::string("open ") + uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    const auto& view = *static_cast<View*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_origin(view, uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // New windows and pages elsewhere open in the user's browser, never in the panel.
    if (uri != nullptr && std::strcmp(uri, "about:blank") != 0) pass_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The session bus GLib finds without being told, at $XDG_RUNTIME_DIR/bus.
bool session_bus_socket_exists() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime != nullptr && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (fcntl(kChannelFd, F_GETFD) < 0) {
        std::fprintf(stderr, "%s: the editor starts this program; it is not run by hand\n", argv[0]);
        return 2;
    }
    View view;
    view.parent = getppid();
    // The view is embedded in an X11 window.
    gdk_set_allowed_backends("x11");
    // The page is painted on the processor (also its canvases), with no GL painting buffers.
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    hide_gl_drivers_from_view();
    // Without a session bus GLib would start one for GTK and WebKit (dbus-launch), which outlives
    // the view and the host: where the desktop has none, the view does without.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && !session_bus_socket_exists()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    if (!gtk_init_check(&argc, &argv)) return 1;

    view.plug = GTK_PLUG(gtk_plug_new(0));
    g_signal_connect(view.plug, "embedded", G_CALLBACK(on_embedded), &view);
    gtk_widget_show(GTK_WIDGET(view.plug));

    g_unix_fd_add(kChannelFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &view);
    g_timeout_add(250, check_parent, &view);
    send_line("window " + std::to_string(static_cast<unsigned long>(gtk_plug_get_id(view.plug))));
    gtk_main();
    return 0;
}
