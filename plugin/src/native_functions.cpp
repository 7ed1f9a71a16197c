/*
 * Builds the table of named functions the panel calls, turning its loosely typed arguments into
 * calls on the processor, the panel host and the project, settings and update helpers. An entry
 * gets the arguments and a completion, and its answer goes through that completion, never as a
 * return value. Short work answers before the function returns, and a file dialog answers from the
 * chooser's callback. Generation, link opening and the update fetch answer through
 * make_message_thread_completion, which drops the answer once the panel is gone. The entries hold
 * references to the host and its processor, so both must outlive the table.
 */
#include "native_functions.hpp"

#include <algorithm>
#include <cmath>

#include "export_files.hpp"
#include "host_info.hpp"
#include "juce_text.hpp"
#include "lumivox_processor.hpp"
#include "panel_settings.hpp"
#include "project_files.hpp"
#include "update_check.hpp"

namespace lumivox::plugin {

// `k` counts from 1, so k = 2 reads args[1] and needs at least two arguments; 0 must not be
// passed. The fallback stands in for a missing argument only: one that is present but of another
// type is converted by juce::var instead.
std::string arg_text(const PanelArgs& args, int k, const std::string& fallback) {
    return args.size() >= k ? args[k - 1].toString().toStdString() : fallback;
}
bool arg_bool(const PanelArgs& args, int k, bool fallback) { return args.size() >= k ? static_cast<bool>(args[k - 1]) : fallback; }
int arg_int(const PanelArgs& args, int k, int fallback) { return args.size() >= k ? static_cast<int>(args[k - 1]) : fallback; }
double arg_number(const PanelArgs& args, int k, double fallback) {
    return args.size() >= k ? static_cast<double>(args[k - 1]) : fallback;
}

// Wraps a completion so that it may be called from another thread. The liveness test sits inside
// the posted call, not before it, because the panel can close while the message waits in the
// queue. The weak pointer observes the panel without prolonging its life, and an empty completion
// is skipped.
Completion make_message_thread_completion(std::weak_ptr<const void> alive, Completion completion) {
    auto shared = std::make_shared<Completion>(std::move(completion));
    return [alive = std::move(alive), shared](juce::var value) {
        juce::MessageManager::callAsync([alive, shared, value] {
            if (!alive.expired() && *shared) (*shared)(value);
        });
    };
}

namespace {

// The quotes belong to the text, so the answer is itself a JSON string of four characters and not
// the bare word.
const juce::var kOkText("\"ok\"");

// The var takes a reference-counted hold on the raw object, so nothing here deletes it. If a key
// is given twice, the later value wins.
juce::var new_object(std::initializer_list<std::pair<const char*, juce::var>> members) {
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : members) object->setProperty(key, value);
    return juce::var(object);
}

// Answers at once with the same value on each call, ignoring the arguments. Copies of a var that
// holds an object share that object, so this suits plain values such as texts and bools.
NativeFunction fixed(juce::var answer) {
    return [answer](const PanelArgs&, Completion done) { done(answer); };
}

// The base64 of a chosen file, or "" when it is missing, empty or above the import cap.
juce::var file_as_base64(const juce::File& file) {
    // The size is tested before loading, so that a huge file is never read into memory.
    if (!file.existsAsFile() || file.getSize() > kMaxImportBytes) return juce::String();
    juce::MemoryBlock bytes;
    // Tested again on the bytes actually read, since the file can change between the size query
    // and the load.
    if (!file.loadFileAsData(bytes) || bytes.getSize() == 0 || bytes.getSize() > static_cast<size_t>(kMaxImportBytes)) {
        return juce::String();
    }
    return juce::Base64::toBase64(bytes.getData(), bytes.getSize());
}

juce::File music_folder() { return juce::File::getSpecialLocation(juce::File::userMusicDirectory); }

// Answers "" both for a cancelled dialog, which gives a default-constructed File, and for a file
// that file_as_base64 turns down. The completion is held by a shared pointer because the chooser
// may call back after this function has returned.
void open_import_chooser(PanelHost& host, const std::string& title, const std::string& patterns, Completion done) {
    auto shared = std::make_shared<Completion>(std::move(done));
    ChooserRequest request{title, patterns, false, music_folder()};
    host.choose_file(request, [shared](juce::File chosen) {
        (*shared)(chosen == juce::File() ? juce::var(juce::String()) : file_as_base64(chosen));
    });
}

// Completes an export: with the path of the file saved, false when the dialog was cancelled, or
// {"error": why} when the file could not be written, with "path", the file chosen, once the dialog
// gave one, so that the panel can say where it went or why it did not, and of which file.
void export_through_save_chooser(PanelHost& host, const std::string& data, const std::string& name,
                                 const std::string& extension, const std::string& title, Completion done) {
    // The data is written to a temporary file before the dialog opens, so a failure here is
    // answered without asking the user for a place, and the error then has no "path".
    const auto written = write_export_temp_file(data, name, extension);
    if (!written.ok()) {
        done(new_object({{"error", to_juce_string(written.error())}}));
        return;
    }
    auto shared = std::make_shared<Completion>(std::move(done));
    // The suggested name is taken from the temporary file, so it is the name that
    // write_export_temp_file settled on, extension included. The `true` asks for a save dialog
    // where the import passes false.
    ChooserRequest request{title, "*." + extension, true, music_folder().getChildFile(written->getFileName())};
    // A copy for the callback to own, since `written` ends with this function.
    const juce::File source = *written;
    host.choose_file(request, [shared, source](juce::File chosen) {
        if (chosen == juce::File()) {
            (*shared)(false);
            return;
        }
        const auto saved = save_export_copy(source, chosen);
        (*shared)(saved.ok() ? juce::var(chosen.getFullPathName())
                             : new_object({{"error", to_juce_string(saved.error())}, {"path", chosen.getFullPathName()}}));
    });
}

// `kind` is both what the panel's argument is matched against and the file extension; `label` only
// completes the dialog title. For example "PDF" matches the row "pdf", saves as *.pdf and is
// titled "Export PDF", while "lvx" gives "Export project".
struct ExportKind {
    const char* kind;
    const char* label;
};
constexpr ExportKind kExportKinds[] = {{"pdf", "PDF"}, {"musicxml", "MusicXML"}, {"mid", "MIDI"}, {"lvx", "project"}};

}  // namespace

// The names are what the panel calls by, so renaming one here breaks its callers there. The
// lambdas capture `host` and `p` by reference, which binds them to the objects themselves and not
// to this function's locals.
std::vector<NamedFunction> make_native_functions(PanelHost& host) {
    LumivoxProcessor& p = host.processor();
    std::vector<NamedFunction> table;
    auto add = [&table](const char* name, NativeFunction f) { table.push_back({name, std::move(f)}); };

    // The response arrives on the job pool's thread, so it must pass through `later` to reach the
    // panel on the message thread.
    add("cwGenerate", [&host, &p](const PanelArgs& args, Completion done) {
        auto later = make_message_thread_completion(host.panel_alive(), std::move(done));
        p.queue_generation(arg_text(args, 1), [later](std::string response) { later(juce::var(to_juce_string(response))); });
    });
    add("cwEngineVersion", fixed(juce::String("1.0.9")));
    add("cwPreviewVoice", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.synth_status())); });
    add("cwExportMidi", [&host](const PanelArgs& args, Completion done) {
        export_through_save_chooser(host, arg_text(args, 1), arg_text(args, 2, "Lumivox harmony"), "mid",
                                    "Export harmony MIDI", std::move(done));
    });
    add("cwExportFile", [&host](const PanelArgs& args, Completion done) {
        const juce::String kind = to_juce_string(arg_text(args, 3));
        for (const auto& row : kExportKinds) {
            if (kind.equalsIgnoreCase(row.kind)) {
                export_through_save_chooser(host, arg_text(args, 1), arg_text(args, 2, "Lumivox score"), row.kind,
                                            std::string("Export ") + row.label, std::move(done));
                // Needed once a row matches: `done` has been moved away, and falling through to
                // done(false) would call an empty function.
                return;
            }
        }
        // An unknown kind gets the same answer as a cancelled dialog.
        done(false);
    });
    add("cwHaptic", fixed(true));
    // Built anew on each call, so no two answers share one object.
    add("cwWindowInsets", [](const PanelArgs&, Completion done) { done(new_object({{"leading", 0}})); });
    add("cwSystemAccessibility", [](const PanelArgs&, Completion done) {
        done(new_object({{"increaseContrast", false}, {"showBorders", false}}));
    });
    add("cwPagePainted", fixed(true));
    add("cwKeepAwake", fixed(true));
    add("cwDeferBottomEdge", fixed(true));
    add("cwMenuState", fixed(true));
    add("cwShareFiles", fixed(false));
    add("cwPrintFile", fixed(false));
    add("cwBluetoothMidi", fixed(false));
    add("cwOpenUrl", [&host](const PanelArgs& args, Completion done) {
        // False when nothing was opened (an unknown key, no opener, an opener that failed), so the
        // panel can say so instead of leaving the click unanswered; it waits for the opener's end.
        const std::string target = link_target(arg_text(args, 1));
        // Answered while `done` is still here; the next line moves it into `later`.
        if (target.empty()) return done(false);
        auto later = make_message_thread_completion(host.panel_alive(), std::move(done));
        host.open_link(target, [later](bool opened) { later(opened); });
    });
    add("cwDragPasteboardMidi", [](const PanelArgs&, Completion done) { done(new_object({})); });
    add("cwImportMidi", [&host](const PanelArgs&, Completion done) {
        open_import_chooser(host, "Import a MIDI melody", "*.mid;*.midi", std::move(done));
    });
    // The project functions below do their file work on the calling thread and answer when it is
    // finished.
    add("cwProjectList", [](const PanelArgs&, Completion done) { done(to_juce_string(list_projects_json())); });
    add("cwProjectRead", [](const PanelArgs& args, Completion done) { done(to_juce_string(read_project(arg_text(args, 1)))); });
    add("cwProjectWrite", [](const PanelArgs& args, Completion done) { done(write_project(arg_text(args, 1), arg_text(args, 2))); });
    add("cwProjectDelete", [](const PanelArgs& args, Completion done) { done(delete_project(arg_text(args, 1))); });
    add("cwProjectRename", [](const PanelArgs& args, Completion done) {
        done(rename_project(arg_text(args, 1), arg_text(args, 2)));
    });
    add("cwImportProject", [&host](const PanelArgs&, Completion done) {
        open_import_chooser(host, "Open a Lumivox project", "*.lvx;*.cwz", std::move(done));
    });
    // Drags the temporary file itself, with no dialog. The answer is true even when the file could
    // not be written and no drag was started.
    add("cwStartMidiDrag", [&host](const PanelArgs& args, Completion done) {
        if (const auto file = write_export_temp_file(arg_text(args, 1), arg_text(args, 2, "Lumivox harmony"), "mid");
            file.ok() && file->existsAsFile()) {
            host.start_file_drag(*file);
        }
        done(true);
    });
    add("cwClockStart", [&p](const PanelArgs& args, Completion done) {
        const double tempo = arg_number(args, 1, 120.0);
        // A tempo that is zero, negative or NaN fails the comparison and becomes 120; the other
        // defaults are beat 0 and 4/4.
        p.start_clock(tempo > 0 ? tempo : 120.0, arg_number(args, 2, 0.0), arg_int(args, 3, 4), arg_int(args, 4, 4));
        done(true);
    });
    add("cwMetronome", [&p](const PanelArgs& args, Completion done) {
        const double level = static_cast<float>(arg_number(args, 2, 0.55));
        // The mode is held to 0..2, so 7 becomes 2 and -1 becomes 0.
        p.set_metronome(std::clamp(arg_int(args, 1, 0), 0, 2), level);
        done(true);
    });
    add("cwMetronomeVolume", [&p](const PanelArgs& args, Completion done) {
        const float volume = static_cast<float>(arg_number(args, 1, 1.0));
        // A NaN or infinite volume is replaced by 1.0 before it can reach the audio thread's gain.
        p.set_metronome_volume(std::isfinite(volume) ? volume : 1.0);
        done(true);
    });
    add("cwClockStop", [&p](const PanelArgs&, Completion done) {
        p.stop_clock();
        done(true);
    });
    add("cwSetArmed", [&p](const PanelArgs& args, Completion done) {
        const bool on = arg_bool(args, 1, false);
        // A missing tempo is passed as 0, which makes the processor take its current tempo.
        p.set_armed(on, arg_number(args, 2, 0.0), arg_number(args, 3, 0.0));
        done(on);
    });
    // The cast picks one var constructor: where std::int64_t is `long`, the conversion would be
    // ambiguous.
    add("cwEchoesDropped", [&p](const PanelArgs&, Completion done) { done(static_cast<juce::int64>(p.echoes_dropped())); });
    add("cwGetCapturedPhrase", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.captured_phrase_json())); });
    add("cwGetState", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.get_panel_state())); });
    add("cwSetState", [&p](const PanelArgs& args, Completion done) {
        // Without this test a call with no argument would replace the stored state by the fallback
        // text.
        if (args.size() >= 1) p.set_panel_state(arg_text(args, 1));
        done(kOkText);
    });
    // The panel's settings, shared by every instance and kept across openings of the editor.
    add("cwGetSettings", [](const PanelArgs&, Completion done) { done(to_juce_string(read_panel_settings())); });
    add("cwSetSetting", [](const PanelArgs& args, Completion done) {
        // A missing value is passed on as a void var, which stays distinct from an empty text.
        done(write_panel_setting(arg_text(args, 1), args.size() >= 2 ? args[1] : juce::var()));
    });
    add("cwRestoreNotice", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.take_restore_notice())); });
    add("cwCheckForUpdate", [&host, &p](const PanelArgs&, Completion done) {
        // As the desktop's: a build without the maker's update key fetches nothing, and says why.
        if (!updates_enabled()) {
            done(to_juce_string(update_refusal_json()));
            return;
        }
        auto later = make_message_thread_completion(host.panel_alive(), std::move(done));
        // The pool has one thread, so the fetch waits for a running generation and holds up those
        // queued after it.
        p.queue_job([later] {
            // Lets the fetch notice that the pool wants its jobs to end, as when the processor is
            // destroyed, instead of running to its own end.
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            const std::string text = fetch_update_manifest(update_host() + "/latest-windows.json",
                                                           [job] { return job != nullptr && job->shouldExit(); });
            later(juce::var(to_juce_string(text)));
        });
    });
    add("cwGetUpdatePrefs", [](const PanelArgs&, Completion done) { done(to_juce_string(read_update_prefs())); });
    add("cwSetUpdatePrefs", [](const PanelArgs& args, Completion done) {
        if (args.size() >= 1) write_update_prefs(arg_text(args, 1));
        done(kOkText);
    });
    add("cwUpdatesEnabled", [](const PanelArgs&, Completion done) { done(updates_enabled()); });
    add("cwPreviewStart", [&p](const PanelArgs& args, Completion done) {
        // A call with no argument leaves the installed preview as it is and still answers true;
        // cwLiveStart treats its arrangement the same way.
        if (args.size() >= 1) p.set_preview_arrangement(arg_text(args, 1));
        done(true);
    });
    add("cwLiveStart", [&p](const PanelArgs& args, Completion done) {
        if (args.size() >= 1) p.set_live_arrangement(arg_text(args, 1));
        done(true);
    });
    add("cwLiveHeld", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.live_held_json())); });
    add("cwLiveStop", [&p](const PanelArgs&, Completion done) {
        p.stop_live();
        done(true);
    });
    add("cwPreviewStop", [&p](const PanelArgs&, Completion done) {
        p.stop_preview();
        done(true);
    });
    add("cwPreviewSetMix", [&p](const PanelArgs& args, Completion done) {
        // The fallbacks equal the processor's initial values: gain 0.8 and a mask of -1, which has
        // all bits set.
        p.set_preview_mix(static_cast<float>(arg_number(args, 1, 0.8)), arg_int(args, 2, -1));
        done(true);
    });
    add("cwProgramChange", [&p](const PanelArgs& args, Completion done) {
        const int part = arg_int(args, 1, -1);
        // A part outside 0..15 is ignored, not clamped, because clamping 16 to 15 would change
        // another part, and the processor holds 16 entries. The program is clamped, so 200 becomes
        // 127.
        if (part >= 0 && part <= 15) p.set_part_program(part, std::clamp(arg_int(args, 2, 0), 0, 127));
        done(true);
    });
    add("cwPartMix", [&p](const PanelArgs& args, Completion done) {
        const int part = arg_int(args, 1, -1);
        // Any negative or missing value becomes -1, which leaves that controller alone; larger
        // ones stop at 127. So -7 gives -1 and 300 gives 127.
        auto level = [&args](int k) {
            const int v = arg_int(args, k, -1);
            return v < 0 ? -1 : std::min(v, 127);
        };
        if (part >= 0 && part <= 15) p.set_part_mix(part, level(2), level(3), level(4), level(5));
        done(true);
    });
    add("cwHostInfo", [&p](const PanelArgs&, Completion done) { done(to_juce_string(p.host_info_json())); });
    add("cwCanControlTransport", [&p](const PanelArgs&, Completion done) {
        // Answers with the text "true" or "false", not with a bool as cwUpdatesEnabled does, so
        // the caller has to compare the text.
        done(juce::String(p.can_control_transport() ? "true" : "false"));
    });
    add("cwTransportPlay", [&p](const PanelArgs&, Completion done) {
        // Only leaves a request, so the true that follows means it was made, not that the host has
        // started to roll.
        p.request_transport_play();
        done(true);
    });
    add("cwSetHostSpaceForwarding", fixed(false));
    return table;
}

}  // namespace lumivox::plugin
