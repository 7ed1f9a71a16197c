// The shell's own commands: document state and menus, opened and dropped files, MIDI drag-out
// and the engine information.
#include "commands/command_table.hpp"
#include "commands/dropped_file.hpp"
#include "commands/midi_drag_export.hpp"
#include "commands/opened_files.hpp"
#include "commands/text_util.hpp"
#include "engine/records/generation_results.hpp"

namespace lumivox::desktop {
namespace {

Reply set_document_state(CommandCall& call) {
    const WindowRef& window = call.window();
    if (window.label.empty()) return reply_error("the calling web view does not belong to a window");
    auto title = call.args().text("title");
    call.args().boolean("edited");     // decoded so a wrong type fails; not used here
    call.args().optional_text("path");
    auto shown = call.app().shell().set_window_title(window, title);
    if (!shown.ok()) return reply_error(shown.error());
    return reply_null();
}

// { fileName, data }, written by hand: keys in this order, and megabytes of bytes without a JSON tree.
Reply dropped_file_reply(const cantor::engine::Result<DroppedFile>& file) {
    if (!file.ok()) return reply_error(file.error());
    std::string text = "{\"fileName\":" + Json(file->file_name).dump() + ",\"data\":";
    append_byte_list(text, file->data);
    text += "}";
    return Reply(JsonText{std::move(text)});
}

void register_commands(CommandTable& t) {
    t.add("set_document_state", Runs::Inline, set_document_state);
    // No native application menu on this platform: the arguments are checked, nothing else.
    t.add("sync_edit_menu", Runs::Inline, [](CommandCall& call) {
        call.args().text("undoText");
        call.args().text("redoText");
        call.args().boolean("canUndo");
        call.args().boolean("canRedo");
        return reply_null();
    });
    t.add("sync_view_menu", Runs::Inline, [](CommandCall& call) {
        call.args().boolean("score");
        call.args().boolean("colorVoices");
        return reply_null();
    });
    t.add("sync_help_toggles", Runs::Inline, [](CommandCall& call) {
        call.args().boolean("tooltips");
        call.args().boolean("contextual");
        return reply_null();
    });
    t.add("sync_recent_projects", Runs::Inline, [](CommandCall& call) {
        call.args().text_list("labels");
        return reply_null();
    });
    t.add("take_opened_files", Runs::Inline, [](CommandCall& call) {
        return reply_json(take_opened_files(call.app().get<OpenedFiles>()));
    });
    // Runs as a task so that reading a large file never holds the window's thread.
    t.add("read_dropped_import_file", Runs::Task, [](CommandCall& call) {
        auto path = call.args().path("path");
        return dropped_file_reply(read_dropped_import_file(path, call.app().shell().was_dropped(path)));
    });
    t.add("start_midi_drag_export", Runs::Task, [](CommandCall& call) {
        auto file_name = call.args().text("fileName");
        auto bytes = call.args().bytes("midiData");
        if (bytes.empty()) return reply_error("Cannot drag an empty MIDI export.");
        auto path = prepare_drag_export_file(drag_export_dir(), file_name, bytes);
        if (!path.ok()) return reply_error(path.error());
        auto dragged = run_native_midi_drag(call.app().shell(), call.window(), *path);
        if (!dragged.ok()) return reply_error(dragged.error());
        return reply_json(name_as_text(*path));
    });
    t.add("cantor_core_info", Runs::Task, [](CommandCall&) {
        // Built as a JSON value, so the text lists crate, protocol, version.
        return reply_json(cantor::engine::engine_info_to_json(cantor::engine::Info{}));
    });
}

DomainRegistrar shell_domain({"shell", 0,
                              [](AppHandle& app) { app.state().put(std::make_shared<OpenedFiles>()); },
                              register_commands, {}, {}});

}  // namespace
}  // namespace lumivox::desktop
