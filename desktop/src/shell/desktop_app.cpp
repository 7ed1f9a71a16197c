#include "shell/desktop_app.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/opened_files.hpp"
#include "context/app_context.hpp"
#include "shell/gtk_shell.hpp"

namespace lumivox::desktop {

namespace {

struct Running {
    GtkApplication* gapp = nullptr;
    std::shared_ptr<GtkShell> shell;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<const CommandTable> table;
    AppContext context;
    bool set_up = false;
};

std::vector<std::string> arguments_of(GApplicationCommandLine* cl) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cl, &argc);
    std::vector<std::string> out(argv, argv + argc);
    g_strfreev(argv);
    return out;
}

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The file dialog the window shows, if any (without a desktop portal the native chooser is a
// GTK dialog of this process).
GtkFileChooser* open_file_dialog() {
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_FILE_CHOOSER(w->data);
    g_list_free(windows);
    return found;
}

// The name field of a save dialog: its shown entry that is not a search field.
GtkEditable* name_field(GtkWidget* w) {
    if (!gtk_widget_get_visible(w)) return nullptr;
    if (GTK_IS_ENTRY(w) && !GTK_IS_SEARCH_ENTRY(w)) return GTK_EDITABLE(w);
    GtkEditable* found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c && !found; c = c->next) found = name_field(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

// Answers the open file dialog as a user would: "cancel", or picks PATH (typed as folder and name
// in a save dialog) and accepts once the chooser shows it (it reads the folder first, slowly on a
// busy machine; a minute ends a wait for what never comes). The chooser completes a typed name to
// a file the folder holds ("Song" to "Song.lvx"); "typed PATH" takes the completion back, as a
// user pressing Delete over it does. Prints "dialog answered" or "dialog failed: WHY".
void answer_file_dialog(const std::string& given) {
    GtkFileChooser* chooser = open_file_dialog();
    if (!chooser) return print_line("dialog failed: no file dialog is open");
    if (given == "cancel") {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return print_line("dialog answered");
    }
    const bool typed = given.rfind("typed ", 0) == 0;
    const std::string answer = typed ? given.substr(6) : given;
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* folder = g_path_get_dirname(answer.c_str());
        gchar* name = g_path_get_basename(answer.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
    } else {
        gtk_file_chooser_set_filename(chooser, answer.c_str());
    }
    // The chooser loads the folder before it selects the file.
    struct Wait {
        std::string path;
        bool typed;
        gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            GtkFileChooser* chooser = open_file_dialog();
            if (!chooser) {
                print_line("dialog failed: the file dialog closed");
                return G_SOURCE_REMOVE;
            }
            if (wait->typed) {
                GtkEditable* field = name_field(GTK_WIDGET(chooser));
                if (field && gtk_editable_get_selection_bounds(field, nullptr, nullptr)) gtk_editable_delete_selection(field);
            }
            gchar* shown = gtk_file_chooser_get_filename(chooser);
            const std::string showing = shown ? shown : "";
            g_free(shown);
            if (showing == wait->path) {
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                print_line("dialog answered");
                return G_SOURCE_REMOVE;
            }
            if (g_get_monotonic_time() < wait->until) return G_SOURCE_CONTINUE;
            print_line("dialog failed: the chooser did not take " + wait->path + " (it shows " + (showing.empty() ? "nothing" : showing) + ")");
            return G_SOURCE_REMOVE;
        },
        new Wait{answer, typed}, [](gpointer data) { delete static_cast<Wait*>(data); });
}

// Whether the open file dialog lists a file of the name NAME (its filter lets the name through);
// prints "listed yes", "listed no" or "listed failed: WHY".
void tell_listed(const std::string& name) {
    GtkFileChooser* chooser = open_file_dialog();
    if (!chooser) return print_line("listed failed: no file dialog is open");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name.c_str();
    print_line(std::string("listed ") + (!filter || gtk_file_filter_filter(filter, &info) ? "yes" : "no"));
}

// Answers the open message dialog with its OK ("ok") or Cancel button; prints "message TEXT" (the
// dialog's text, on one line) or "message failed: WHY".
void answer_message_dialog(const std::string& answer) {
    GtkMessageDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_MESSAGE_DIALOG(w->data);
    g_list_free(windows);
    if (!found) return print_line("message failed: no message dialog is open");
    gchar* text = nullptr;
    g_object_get(found, "text", &text, nullptr);
    std::string shown = text ? text : "";
    g_free(text);
    for (char& c : shown)
        if (c == '\n') c = ' ';
    // The file chooser's own question (replace a file?) answers its Replace button with ACCEPT.
    int yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(found), GTK_RESPONSE_ACCEPT) ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_OK;
    gtk_dialog_response(GTK_DIALOG(found), answer == "ok" ? yes : GTK_RESPONSE_CANCEL);
    print_line("message " + shown);
}

// Presses the window's own shown button LABEL as a user would; prints "pressed LABEL" or
// "press failed: WHY".
void press_button(GtkWindow* window, const std::string& label) {
    GtkWidget* found = nullptr;
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
        if (found || !gtk_widget_is_visible(w)) return;
        const gchar* text = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
        if (text && label == text && gtk_widget_is_sensitive(w)) {
            found = w;
        } else if (GTK_IS_CONTAINER(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* c = children; c; c = c->next) visit(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    };
    if (window) visit(GTK_WIDGET(window));
    if (!found) return print_line("press failed: no button " + label + " is shown");
    print_line("pressed " + label);
    gtk_button_clicked(GTK_BUTTON(found));
}

// Test control on standard input, only with LUMIVOX_TEST_CONTROL=1: "window", "size WIDTH HEIGHT",
// "eval ID BODY", "menu ID", "dialog PATH|typed PATH|cancel", "listed NAME", "message ok|cancel", "press LABEL", "drop URI...",
// "close", "quit";
// answers one line each on standard output.
void start_test_control(Running* r) {
    GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(
        in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](GIOChannel* ch, GIOCondition cond, gpointer data) -> gboolean {
            auto* r = static_cast<Running*>(data);
            gchar* raw = nullptr;
            gsize len = 0;
            GIOStatus st = g_io_channel_read_line(ch, &raw, &len, nullptr, nullptr);
            if (st != G_IO_STATUS_NORMAL) {
                if (cond & G_IO_HUP || st == G_IO_STATUS_EOF) return G_SOURCE_REMOVE;
                return G_SOURCE_CONTINUE;
            }
            std::string line(raw, len);
            g_free(raw);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line == "window") {
                GtkWindow* w = r->shell->main_window();
                Json info = Json::object();
                if (w) {
                    int width = 0, height = 0;
                    gtk_window_get_size(w, &width, &height);
                    GdkGeometry hints{};
                    info = {{"title", gtk_window_get_title(w) ? gtk_window_get_title(w) : ""},
                            {"width", width},
                            {"height", height},
                            {"minWidth", r->context.main_window.min_width},
                            {"minHeight", r->context.main_window.min_height},
                            {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))},
                            {"label", gtk_widget_get_name(GTK_WIDGET(w))},
                            {"iconCount", static_cast<int>(g_list_length(gtk_window_get_icon_list(w)))},
                            {"page", r->shell->page_shown() ? "shown" : "stopped"},
                            {"canvasAcceleration",
                             r->shell->web_view() && webkit_settings_get_enable_2d_canvas_acceleration(
                                                         webkit_web_view_get_settings(r->shell->web_view()))},
                            {"stoppedText", r->shell->stopped_text()}};
                    (void)hints;
                }
                print_line("window " + info.dump());
            } else if (line.rfind("size ", 0) == 0) {
                // The window is resized as a user drags its edge; the page sees it a moment later.
                int width = 0, height = 0;
                GtkWindow* w = r->shell->main_window();
                if (w && std::sscanf(line.c_str() + 5, "%d %d", &width, &height) == 2 && width > 0 && height > 0) {
                    gtk_window_resize(w, width, height);
                    print_line("size " + std::to_string(width) + "x" + std::to_string(height));
                } else {
                    print_line("size failed");
                }
            } else if (line.rfind("eval ", 0) == 0) {
                auto space = line.find(' ', 5);
                std::string id = line.substr(5, space - 5);
                std::string body = space == std::string::npos ? "" : line.substr(space + 1);
                r->shell->evaluate(body, [id](const std::string& result) { print_line("result " + id + " " + result); });
            } else if (line.rfind("menu ", 0) == 0) {
                forward_menu_event(*r->app, line.substr(5));
            } else if (line.rfind("dialog ", 0) == 0) {
                answer_file_dialog(line.substr(7));
            } else if (line.rfind("listed ", 0) == 0) {
                tell_listed(line.substr(7));
            } else if (line.rfind("message ", 0) == 0) {
                answer_message_dialog(line.substr(8));
            } else if (line == "close") {
                // As the title bar's close button does.
                if (GtkWindow* w = r->shell->main_window()) gtk_window_close(w);
                print_line("closing");
            } else if (line.rfind("drop ", 0) == 0) {
                // The URI list a GTK drop delivers, handed on as the drop's handler does.
                std::vector<std::string> uris;
                std::istringstream words(line.substr(5));
                for (std::string uri; words >> uri;) uris.push_back(uri);
                r->shell->accept_dropped_uris(uris);
                print_line("dropped " + std::to_string(uris.size()));
            } else if (line.rfind("press ", 0) == 0) {
                press_button(r->shell->main_window(), line.substr(6));
            } else if (line == "quit") {
                g_application_quit(G_APPLICATION(r->gapp));
            }
            return G_SOURCE_CONTINUE;
        },
        r);
    g_io_channel_unref(in);
}

// The set-up hook: icons are attached when the window opens; then the program's own command
// line goes to the opened-files list, then each domain's set-up (media controls).
void setup_app(Running* r, const std::vector<std::string>& args, const std::string& cwd) {
    r->shell->open_main_window(r->context);
    remember_opened_files(*r->app, opened_file_paths_from_args(args, cwd));
    for (const auto& d : command_domains())
        if (d.on_setup) d.on_setup(r->app);
    g_signal_connect(r->shell->web_view(), "load-changed",
                     to_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED && std::getenv("LUMIVOX_TEST_CONTROL"))
                             print_line("loaded");
                     }),
                     nullptr);
    r->set_up = true;
}

int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer data) {
    auto* r = static_cast<Running*>(data);
    auto args = arguments_of(cl);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    std::string folder = cwd ? cwd : "";
    if (g_application_command_line_get_is_remote(cl) || r->set_up) {
        on_second_instance(*r->app, args, folder);
    } else {
        setup_app(r, args, folder);
    }
    return 0;
}

// A later launch hands its command line over the session bus to the running instance, and GIO
// waits for that instance's answer as long as the bus lets it (25 s) before it gives up with no
// window. An instance that is ending gives none: a process that crashed holds its name on the bus
// while it is written to a core file, which takes many seconds; so does one that hangs. So the
// launch asks the running instance first, and waits for one that does not answer to go, within
// these bounds; once it has gone this launch becomes the instance.
constexpr gint kAnswerWaitMs = 3000;
constexpr gint64 kGoneWaitMs = 20000;
// Once handed over, the running instance has answered the first question: its answer to the
// command line comes at once, or never.
constexpr unsigned kHandOverWaitS = 10;

// The unique bus name of the instance that holds `id`, or "" when none does.
std::string instance_owner(GDBusConnection* bus, const char* id) {
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "GetNameOwner", g_variant_new("(s)", id), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kAnswerWaitMs, nullptr, nullptr);
    if (!owner) return "";
    const gchar* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    std::string out = name ? name : "";
    g_variant_unref(owner);
    return out;
}

// False when an instance holds `id` but neither answers nor goes within the bounds.
bool running_instance_answers_or_goes(const char* id) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return true;  // GIO says why it cannot register
    std::string owner = instance_owner(bus, id);
    bool ok = owner.empty();
    if (!ok) {
        // What GIO asks the instance first, answered by the instance's main loop.
        std::string object = "/" + std::string(id);
        for (char& c : object)
            if (c == '.') c = '/';
            else if (c == '-') c = '_';
        GVariant* actions = g_dbus_connection_call_sync(bus, owner.c_str(), object.c_str(), "org.gtk.Actions", "DescribeAll",
                                                        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerWaitMs, nullptr, nullptr);
        if (actions) g_variant_unref(actions);
        ok = actions != nullptr;
    }
    if (!ok) {
        std::fprintf(stderr, "Lumivox is still running but does not answer (it may be ending after a crash); waiting for it to end\n");
        const gint64 until = g_get_monotonic_time() + kGoneWaitMs * 1000;
        while (!ok && g_get_monotonic_time() < until) {
            g_usleep(100 * 1000);
            ok = instance_owner(bus, id).empty();
        }
        if (!ok) std::fprintf(stderr, "the running Lumivox neither answered nor ended; quit it and start Lumivox again\n");
    }
    g_object_unref(bus);
    return ok;
}

void* build_context(void* out) {
    auto* slot = static_cast<std::optional<AppContext>*>(out);
    try {
        if (std::getenv("LUMIVOX_TEST_BREAK_CONTEXT")) throw std::runtime_error("context broken for a test");
        *slot = generated_app_context();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the application context could not be built: %s\n", e.what());
        std::fflush(stderr);
        std::_Exit(kContextFailureExitCode);
    }
    return nullptr;
}

}  // namespace

int run_app(int argc, char** argv) {
    choose_web_painting();
    // Also a later launch, which only hands its command line over, builds all of this and must
    // free it again.
    auto running = std::make_unique<Running>();
    Running* r = running.get();
    // 1-2. The builder and the single-instance guard: a later launch hands its command line to
    // this instance over the session bus and ends there.
    const char* id = "com.vorozarediz.lumivox.desktop";
    r->gapp = gtk_application_new(id, G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(r->gapp, "command-line", G_CALLBACK(on_command_line), r);
    // 3-4, 7. The services are command domains; their state is registered in order (opened files,
    // audio engine, media, MIDI input) before the command handler is installed.
    r->shell = std::make_shared<GtkShell>(r->gapp);
    r->app = std::make_shared<AppHandle>(r->shell);
    r->table = std::make_shared<const CommandTable>(build_command_table(*r->app));
    // 6. Menu choices arrive as the "menu-command" action with the item's id.
    GSimpleAction* menu = g_simple_action_new("menu-command", G_VARIANT_TYPE_STRING);
    g_signal_connect(menu, "activate", to_callback(+[](GSimpleAction*, GVariant* id, gpointer data) {
                         forward_menu_event(*static_cast<Running*>(data)->app, g_variant_get_string(id, nullptr));
                     }),
                     r);
    g_action_map_add_action(G_ACTION_MAP(r->gapp), G_ACTION(menu));
    g_object_unref(menu);
    r->shell->set_command_handler(r->app, r->table);

    // 8. The context, on its own thread with an 8 MiB stack.
    std::optional<AppContext> context;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_context, &context) != 0) {
        std::fprintf(stderr, "could not start the thread that builds the application context\n");
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    r->context = std::move(*context);

    if (std::getenv("LUMIVOX_TEST_CONTROL")) start_test_control(r);
    if (!running_instance_answers_or_goes(id)) {
        GtkApplication* gapp = r->gapp;
        r->shell->set_command_handler(nullptr, nullptr);
        running.reset();
        g_object_unref(gapp);
        return 1;
    }
    if (!g_application_register(G_APPLICATION(r->gapp), nullptr, nullptr) || g_application_get_is_remote(G_APPLICATION(r->gapp))) {
        // A handed-over command line ends this launch; an answer that never comes ends it too.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(kHandOverWaitS));
            std::fprintf(stderr, "the running Lumivox took the command line but did not answer\n");
            std::fflush(stderr);
            std::_Exit(1);
        }).detach();
    }
    // 9-10. The event loop runs until the window closes.
    int code = g_application_run(G_APPLICATION(r->gapp), argc, argv);
    GtkShell::main_loop_ended();
    if (code == 0) code = r->shell->exit_code();
    // The pools end (their jobs still answer the page and may wait for the main thread) while this
    // thread goes on running what they hand it; dialogs and drags refuse by now.
    std::atomic<bool> ended{false};
    std::thread closer([&] {
        r->app->shutdown();
        ended = true;
        g_main_context_wakeup(nullptr);
    });
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    closer.join();
    // A quit leaves the window standing; destroyed, it takes its web view and their state along.
    if (GtkWindow* window = r->shell->main_window()) gtk_widget_destroy(GTK_WIDGET(window));
    // The shell holds the handle and the handle the shell: the cycle is broken by hand.
    r->shell->set_command_handler(nullptr, nullptr);
    GtkApplication* gapp = r->gapp;
    running.reset();
    g_object_unref(gapp);
    return code;
}

}  // namespace lumivox::desktop
