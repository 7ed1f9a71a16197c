// Update commands: check, download (on the blocking pool, with progress events), launch of the
// verified download, and the check for running hosts that hold the plug-in.
#include "commands/command_table.hpp"
#include "commands/log.hpp"
#include "updates/updater.hpp"

namespace lumivox::desktop {
namespace {

std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // The unsigned type matters twice: std::isalnum is undefined for negative values, and ch >> 4
    // has to stay within 0 to 15 as an index into hex.
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

void register_commands(CommandTable& t) {
    t.add_deferred("download_update_package", Runs::Task, [](CommandCall& call) {
        auto version = call.args().text("version");
        auto responder = call.responder();
        // Refused before any work is posted; "2.4" stops here, "2.4.0" goes on.
        if (!is_update_version(version)) {
            responder->answer(reply_error("refusing to download for version '" + version + "'"));
            return;
        }
        auto app = call.app_shared();
        // The task may run after this handler has returned, so it holds its own copies and must
        // not touch call.
        bool posted = app->blocking().post([app, responder, version] {
            try {
                auto done = download_update(update_settings(), version, [&app](std::uint64_t got, std::uint64_t total) {
                    app->emit("update-download-progress", Json::array({got, total}));
                });
                if (!done.ok()) {
                    responder->answer(reply_error(done.error()));
                    return;
                }
                // The ordered type keeps path before bytes, and the replace handler turns invalid
                // UTF-8 in the path into U+FFFD where dump would otherwise throw.
                nlohmann::ordered_json answer;
                answer["path"] = done->path;
                answer["bytes"] = done->bytes;
                responder->answer(Reply(JsonText{answer.dump(-1, ' ', false, Json::error_handler_t::replace)}));
            } catch (const std::exception& e) {
                responder->answer(reply_error(std::string("download task failed: ") + e.what()));
            }
        });
        // Without this answer a request whose task was not accepted would stay open.
        if (!posted) responder->answer(reply_error("download task failed: the worker pool has shut down"));
    });
    t.add("launch_update_package", Runs::Inline, [](CommandCall& call) {
        auto path = call.args().text("path");
        // The path comes from the caller, so a failed check ends the command before the shell sees
        // it.
        auto checked = check_update_for_launch(path);
        if (!checked.ok()) return reply_error(checked.error());
        auto opened = call.app().shell().open_with_default_handler(file_uri(path));
        if (!opened.ok()) return reply_error("the system would not open the update: " + opened.error());
        return reply_null();
    });
    t.add("plugins_in_use", Runs::Inline, [](CommandCall&) {
        std::string text = "[";
        for (const auto& p : find_plugin_holders(installed_plugin_files())) {
            nlohmann::ordered_json e;  // keys in order: process, app, pid
            e["process"] = p.process;
            e["app"] = p.app ? nlohmann::ordered_json(*p.app) : nlohmann::ordered_json(nullptr);
            e["pid"] = p.pid;
            // The text holds just "[" until the first entry is in, so its length tells whether a
            // comma is due; no holders gives "[]".
            if (text.size() > 1) text += ",";
            text += e.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        return Reply(JsonText{text + "]"});
    });
    // Whether the page should offer updates at all (a build without the maker's key cannot).
    t.add("updater_enabled", Runs::Inline, [](CommandCall&) { return reply_json(updates_enabled(update_settings())); });
    // The page's update check: null when nothing newer is offered.
    t.add("updater_check", Runs::Task, [](CommandCall&) {
        auto s = update_settings();
        auto m = fetch_update_manifest(s);
        if (!m.ok()) return reply_error(m.error());
        // Equal or older gives null: 2.4.0 against 2.4.0 compares as 0, while 2.10.0 beats 2.9.9
        // because parts compare as numbers.
        if (compare_versions(m->version, s.running_version) <= 0) return reply_null();
        nlohmann::ordered_json answer;
        answer["version"] = m->version;
        answer["notes"] = m->notes;
        return Reply(JsonText{answer.dump(-1, ' ', false, Json::error_handler_t::replace)});
    });
}

DomainRegistrar updates_domain({"updates", 110, {}, register_commands, {}, {}});

}  // namespace
}  // namespace lumivox::desktop
