// What the page uses of the shell besides the named commands: dialogs, file operations within the
// home folder, standard folders, the window, process exit and the opener.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

#include "commands/command_table.hpp"
#include "commands/private_dir.hpp"
#include "commands/scoped_fs.hpp"
#include "commands/text_util.hpp"

namespace lumivox::desktop {
namespace {

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/nonexistent";
}

std::string website_prefix() {
    const char* v = std::getenv("LUMIVOX_WEBSITE");
    return std::string(v && *v ? v : "https://lumivox.app") + "/";
}

MessageDialog message_of(const CommandArgs& a, bool two_buttons) {
    MessageDialog d;
    d.message = a.text("message");
    d.title = a.optional_text("title").value_or("Lumivox");
    d.kind = a.optional_text("kind").value_or("info");
    if (d.kind != "info" && d.kind != "warning" && d.kind != "error") a.fail("kind", "unknown dialog kind " + d.kind);
    d.ok_label = a.optional_text("okLabel").value_or("");
    if (two_buttons) d.cancel_label = a.optional_text("cancelLabel").value_or("Cancel");
    return d;
}

FileDialog file_dialog_of(const CommandArgs& a) {
    FileDialog d;
    d.title = a.optional_text("title").value_or("");
    d.default_path = a.optional_path("defaultPath");
    if (const Json* f = a.find("filters"); f && !f->is_null()) {
        if (!f->is_array()) a.fail("filters", "invalid type: " + json_found_text(*f) + ", expected a sequence");
        for (const auto& item : *f) {
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions"))
                a.fail("filters", "each filter needs a name and extensions");
            auto exts = decode::text_list(item["extensions"]);
            if (!exts.ok()) a.fail("filters", exts.error());
            d.filters.push_back({item["name"].get<std::string>(), *exts});
        }
    }
    if (a.find("directory")) d.directory = a.boolean("directory");
    if (a.find("multiple")) d.multiple = a.boolean("multiple");
    return d;
}

Reply status_reply(const cantor::engine::Status& s) { return s.ok() ? reply_null() : reply_error(s.error()); }

// Where a dialog for writing starts: `start` when its folder (the path itself for a folder
// dialog, the part before the file name for a save dialog) exists inside the home folder, else
// the home folder (with the file name kept).
std::optional<std::string> start_inside_home(const std::optional<std::string>& start, bool names_a_file) {
    std::string folder = start.value_or("");
    std::string name;
    if (names_a_file) {
        auto slash = folder.rfind('/');
        name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        folder = slash == std::string::npos ? "" : folder.substr(0, slash);
    }
    ScopedFs home(home_dir());
    auto real = home.resolve(folder);
    struct stat st {};
    if (!real.ok() || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = home_dir();
    if (!names_a_file) return folder;
    return name.empty() ? folder : folder + "/" + name;
}

// The chosen folders that lie outside the home folder, or nothing when all lie inside.
std::optional<std::string> chosen_outside_home(const std::vector<std::string>& chosen) {
    ScopedFs home(home_dir());
    for (const auto& path : chosen)
        if (!home.contains(path)) return path;
    return std::nullopt;
}

// Tells the user that Lumivox writes only inside the home folder; true when they choose again.
bool choose_again(CommandCall& call, const std::string& chosen) {
    MessageDialog d;
    d.title = "Choose a folder in your home folder";
    d.message = "Lumivox saves and exports files only inside your home folder (" + name_as_text(home_dir()) + "), and " +
                name_as_text(chosen) + " lies outside it. Choose a folder in your home folder.";
    d.kind = "warning";
    d.ok_label = "Choose Again";
    d.cancel_label = "Cancel";
    auto answer = call.app().shell().message_dialog(d);
    return answer.ok() && *answer;
}

// The extension a save dialog's first filter writes ("lvx"), or nothing without filters.
std::string written_extension(const FileDialog& d) {
    if (d.filters.empty() || d.filters.front().extensions.empty()) return {};
    std::string ext = d.filters.front().extensions.front();
    return ext.empty() || ext.front() != '.' ? ext : ext.substr(1);
}

// `path` with ".<ext>" where its name does not already end in it (in any case). The native save
// dialog answers the name as typed, and Ctrl+A over the proposed name selects its extension too:
// a name without it would not be listed by the open dialog's filter.
std::string with_extension(const std::string& path, const std::string& ext) {
    if (ext.empty()) return path;
    const std::string_view name = path_file_name(path);
    const std::string tail = "." + ascii_lower(ext);
    if (name.size() > tail.size() && ascii_lower(name.substr(name.size() - tail.size())) == tail) return path;
    return path + "." + ext;
}

// Why a typed name would save a hidden file (its name starting with a dot, ".lvx" alone among them),
// which the open dialog does not list; nothing for any other name.
std::string hidden_name_reason(const std::string& path, const std::string& ext) {
    const std::string_view name = path_file_name(path);
    if (name.empty() || name.front() != '.') return {};
    if (!ext.empty() && ascii_lower(name) == "." + ascii_lower(ext))
        return "\u201c" + std::string(name) + "\u201d alone names no file. Type a name before it, such as \u201cSong." + ext + "\u201d.";
    return "A name that starts with a dot saves a hidden file, which Open does not list. Type the name without the dot in front.";
}

// Says why the typed name is not taken; true when the user chooses another.
bool choose_another_name(CommandCall& call, const std::string& reason) {
    MessageDialog d;
    d.title = "Choose Another Name";
    d.message = reason;
    d.kind = "warning";
    d.ok_label = "Choose Again";
    d.cancel_label = "Cancel";
    auto answer = call.app().shell().message_dialog(d);
    return answer.ok() && *answer;
}

// The dialog asked before replacing the file as it was named; the name with its extension added
// is another file, so the question is asked again for that one. True when it is to be replaced.
bool replace_file(CommandCall& call, const std::string& path) {
    MessageDialog d;
    d.title = "Replace File";
    d.message = "\u201c" + name_as_text(path_file_name(path)) + "\u201d already exists. Replace it?";
    d.kind = "warning";
    d.ok_label = "Replace";
    d.cancel_label = "Cancel";
    auto answer = call.app().shell().message_dialog(d);
    return answer.ok() && *answer;
}

// Paths as the page names them.
Json paths_as_text(const std::vector<std::string>& paths) {
    Json out = Json::array();
    for (const auto& p : paths) out.push_back(name_as_text(p));
    return out;
}

// A save dialog shows a default name that is not UTF-8 text with U+FFFD for its bytes (the
// dialog's name field holds text); a user who keeps the name as shown means the default's file.
std::string default_kept(const std::string& answered, const std::optional<std::string>& default_path) {
    if (!default_path) return answered;
    const std::string_view name = path_file_name(*default_path);
    if (name.empty() || is_valid_utf8(name)) return answered;
    const std::string folder = default_path->substr(0, default_path->size() - name.size());
    return answered == folder + repair_utf8(name) ? *default_path : answered;
}

// The files the user picked in the shell's own open dialog. The page may read exactly these, and
// the files the user dropped on the window, wherever they lie (a USB stick, a shared folder);
// every path it names by itself stays within the home folder.
struct ChosenFiles {
    std::mutex mutex;
    std::set<std::string> paths;
};

void remember_chosen(CommandCall& call, const std::vector<std::string>& paths) {
    auto chosen = call.app().state().find<ChosenFiles>();
    if (!chosen) return;
    std::lock_guard lock(chosen->mutex);
    chosen->paths.insert(paths.begin(), paths.end());
}

bool was_chosen(CommandCall& call, const std::string& path) {
    auto chosen = call.app().state().find<ChosenFiles>();
    if (!chosen) return false;
    std::lock_guard lock(chosen->mutex);
    return chosen->paths.count(path) != 0;
}

void register_commands(CommandTable& t) {
    // Dialogs wait for the user, so they run as tasks and never hold the window's thread.
    t.add("dialog_message", Runs::Task, [](CommandCall& call) {
        auto r = call.app().shell().message_dialog(message_of(call.args(), false));
        return r.ok() ? reply_null() : reply_error(r.error());
    });
    for (const char* name : {"dialog_ask", "dialog_confirm"}) {
        t.add(name, Runs::Task, [](CommandCall& call) {
            auto r = call.app().shell().message_dialog(message_of(call.args(), true));
            return r.ok() ? reply_json(*r) : reply_error(r.error());
        });
    }
    // A folder is chosen for writing into (exports, the project folder), so the folder dialog and
    // the save dialog open inside the home folder and warn before taking a choice outside it.
    t.add("dialog_open", Runs::Task, [](CommandCall& call) {
        FileDialog dialog = file_dialog_of(call.args());
        if (dialog.directory) dialog.default_path = start_inside_home(dialog.default_path, false);
        for (;;) {
            auto r = call.app().shell().open_dialog(dialog);
            if (!r.ok()) return reply_error(r.error());
            if (!r->has_value()) return reply_null();
            if (!dialog.directory) {
                remember_chosen(call, **r);
                return reply_json(paths_as_text(**r));
            }
            auto outside = chosen_outside_home(**r);
            if (!outside) return reply_json(paths_as_text(**r));
            if (!choose_again(call, *outside)) return reply_null();
            dialog.default_path = home_dir();
        }
    });
    // The chosen name gets the filter's extension where it lacks it, and a file of that name is
    // replaced only when the user says so; Cancel there opens the dialog again on that name. A
    // name too long with it is answered as it is: the write refuses it in the system's words. A
    // name that would save a hidden file is not taken: the user is told why and chooses again.
    t.add("dialog_save", Runs::Task, [](CommandCall& call) {
        FileDialog dialog = file_dialog_of(call.args());
        dialog.default_path = start_inside_home(dialog.default_path, true);
        const std::string ext = written_extension(dialog);
        for (;;) {
            auto r = call.app().shell().save_dialog(dialog);
            if (!r.ok()) return reply_error(r.error());
            if (!r->has_value()) return reply_null();
            if (const std::string reason = hidden_name_reason(**r, ext); !reason.empty()) {
                if (!choose_another_name(call, reason)) return reply_null();
                continue;
            }
            const std::string chosen = with_extension(default_kept(**r, dialog.default_path), ext);
            if (!ScopedFs(home_dir()).contains(chosen)) {
                if (!choose_again(call, chosen)) return reply_null();
                dialog.default_path = home_dir() + "/" + chosen.substr(chosen.rfind('/') + 1);
                continue;
            }
            struct stat st {};
            if (chosen != **r && lstat(chosen.c_str(), &st) == 0 && !replace_file(call, chosen)) {
                dialog.default_path = chosen;
                continue;
            }
            return reply_json(name_as_text(chosen));
        }
    });

    // File operations, limited to the home folder (reading also to the files picked in the dialog
    // or dropped on the window: a dropped project opens as its file, as one named on the command
    // line does).
    t.add("fs_read_file", Runs::Task, [](CommandCall& call) {
        auto path = call.args().path("path");
        ScopedFs home(home_dir());
        const bool given = was_chosen(call, path) || call.app().shell().was_dropped(path);
        auto r = given ? read_regular_file(path, path) : home.read_file(path);
        if (!r.ok()) return reply_error(r.error());
        // What interrupted saves left beside a file goes when the file is opened again.
        home.remove_stale_saves(path);
        std::string text;
        append_byte_list(text, *r);
        return Reply(JsonText{std::move(text)});
    });
    // "createNew" (exports) writes only a file that is not there yet; saves replace theirs.
    t.add("fs_write_file", Runs::Task, [](CommandCall& call) {
        auto path = call.args().path("path");
        auto data = call.args().bytes("data");
        bool create_new = call.args().find("createNew") ? call.args().boolean("createNew") : false;
        return status_reply(ScopedFs(home_dir()).write_file(path, data, !create_new));
    });
    t.add("fs_mkdir", Runs::Inline, [](CommandCall& call) {
        auto path = call.args().path("path");
        bool recursive = call.args().find("recursive") ? call.args().boolean("recursive") : false;
        return status_reply(ScopedFs(home_dir()).make_dir(path, recursive));
    });
    t.add("fs_remove", Runs::Inline, [](CommandCall& call) {
        return status_reply(ScopedFs(home_dir()).remove(call.args().path("path")));
    });
    // Renaming a save's copy onto its file ends the save: leftovers of earlier ones go with it.
    t.add("fs_rename", Runs::Inline, [](CommandCall& call) {
        auto from = call.args().path("from");
        auto to = call.args().path("to");
        ScopedFs home(home_dir());
        auto renamed = home.rename(from, to);
        if (renamed.ok()) home.remove_stale_saves(to);
        return status_reply(renamed);
    });
    t.add("fs_exists", Runs::Inline, [](CommandCall& call) {
        auto r = ScopedFs(home_dir()).exists(call.args().path("path"));
        return r.ok() ? reply_json(*r) : reply_error(r.error());
    });
    // An export's next free name comes from one look at its folder, however many copies it holds.
    t.add("fs_read_dir", Runs::Task, [](CommandCall& call) {
        auto r = ScopedFs(home_dir()).names_in(call.args().path("path"));
        return r.ok() ? reply_json(paths_as_text(*r)) : reply_error(r.error());
    });

    // Standard folders.
    // Where exports go unless the user picked a folder: Downloads, made when it is missing, or the
    // home folder when it cannot be made there (or lies where the file operations do not reach).
    t.add("path_downloads_dir", Runs::Inline, [](CommandCall&) {
        const char* v = std::getenv("XDG_DOWNLOAD_DIR");
        std::string dir = v && *v == '/' ? v : home_dir() + "/Downloads";
        ScopedFs fs(home_dir());
        auto made = fs.make_dir(dir, true);
        auto real = fs.resolve(dir);
        struct stat st {};
        if (!made.ok() || !real.ok() || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = home_dir();
        return reply_json(name_as_text(dir));
    });
    t.add("path_documents_dir", Runs::Inline, [](CommandCall&) {
        const char* v = std::getenv("XDG_DOCUMENTS_DIR");
        return reply_json(name_as_text(v && *v == '/' ? v : home_dir() + "/Documents"));
    });
    t.add("path_app_config_dir", Runs::Inline, [](CommandCall&) {
        return reply_json(name_as_text(user_config_dir() + "/com.vorozarediz.lumivox.desktop"));
    });

    // The window and the process.
    t.add("window_close", Runs::Inline, [](CommandCall& call) {
        bool force = call.args().find("force") ? call.args().boolean("force") : false;
        return status_reply(call.app().shell().close_main_window(force));
    });
    t.add("window_hold_close", Runs::Inline, [](CommandCall& call) {
        call.app().shell().hold_close(call.args().boolean("hold"));
        return reply_null();
    });
    t.add("window_set_theme", Runs::Inline, [](CommandCall& call) {
        auto theme = call.args().optional_text("theme");
        if (theme && *theme != "light" && *theme != "dark") call.args().fail("theme", "unknown theme " + *theme);
        return status_reply(call.app().shell().set_theme(theme));
    });
    t.add("window_set_title", Runs::Inline, [](CommandCall& call) {
        return status_reply(call.app().shell().set_window_title(call.window(), call.args().text("title")));
    });
    t.add("window_set_zoom", Runs::Inline, [](CommandCall& call) {
        double f = call.args().float64("factor");
        if (!(f >= 0.25 && f <= 5.0)) call.args().fail("factor", "the zoom factor must lie between 0.25 and 5");
        return status_reply(call.app().shell().set_zoom(f));
    });
    t.add("process_exit", Runs::Inline, [](CommandCall& call) {
        call.app().shell().exit_process(call.args().int32("code"));
        return reply_null();
    });

    // The opener: web addresses on the maker's site only; files within the home folder.
    t.add("opener_open_url", Runs::Inline, [](CommandCall& call) {
        auto url = call.args().text("url");
        if (url.rfind(website_prefix(), 0) != 0 || url.find_first_of(" \"\\\n\r\t") != std::string::npos)
            return reply_error("opening " + url + " is not allowed");
        return status_reply(call.app().shell().open_with_default_handler(url));
    });
    t.add("opener_open_path", Runs::Inline, [](CommandCall& call) {
        auto path = call.args().path("path");
        auto p = ScopedFs(home_dir()).resolve(path);
        if (!p.ok()) return reply_error(p.error());
        struct stat st {};
        if (stat(p->c_str(), &st) != 0) return reply_error("there is nothing at " + path);
        std::string uri = "file://";
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char ch : *p) {
            if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') uri += static_cast<char>(ch);
            else uri += std::string("%") + hex[ch >> 4] + hex[ch & 15];
        }
        return status_reply(call.app().shell().open_with_default_handler(uri));
    });
}

DomainRegistrar facility_domain({"facilities", 101,
                                 [](AppHandle& app) { app.state().put(std::make_shared<ChosenFiles>()); },
                                 register_commands, {}, {}});

}  // namespace
}  // namespace lumivox::desktop
