// Headless host for the built plug-in: loads the VST3 bundle or the LV2 bundle through JUCE's
// hosting classes, prepares it at each sample rate, renders blocks while a preview plays and
// checks that sound comes out, then checks that a state saved by one instance restores into
// another. The preview is named by LUMIVOX_PREVIEW_AT_PREPARE, since there is no panel here.
// With "editor" first it instead opens and closes the plug-in's editor in a window ten times, as a
// host does, and checks the size it takes, that its web view shows something richer than an
// empty area and that the web view's processes end with it (it needs an X display: the test runs
// it under Xvfb).
// With "damaged-states" it hands the VST3 damaged states, as a host hands back a project it saved,
// and checks what the plug-in restores of each and what its panel is told (see
// check_damaged_states: it needs an X display, and a page in place of the panel that hands the
// panel's notice back).
// With "flushes" it checks that a save while the editor is open, and closing the editor, take
// what the panel had not yet handed over (see check_flushes: an X display, and a page in place
// of the panel that answers the editor's flush).
// With "links" it checks that the links the panel asks for reach the user's opener as one
// argument each (see check_links: an X display, a page in place of the panel and a stub opener).
// In both formats it also switches the plug-in off (the format's bypass parameter) while a
// saved live arrangement plays and the transport rolls, stops the transport and switches it on
// again: the notes sounding must end as it is switched off, and nothing may be struck while
// the transport stands.
// With "lv2-state" it writes a state folder for jalv instead (see write_lv2_state).
// Usage: lumivox-plugin-loader [editor | damaged-states | flushes | links] vst3 BUNDLE | lv2 BUNDLE_FOLDER URI
//        lumivox-plugin-loader lv2-state FOLDER URI [LENGTH or ""] [PANEL_TEXT_FILE] < LIVE_ARRANGEMENT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

int failures = 0;

void check(bool ok, const juce::String& what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what.toRawUTF8());
    if (!ok) ++failures;
}

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormatManager& formats,
                                                const juce::PluginDescription& description, double rate, int block) {
    juce::String error;
    auto instance = formats.createPluginInstance(description, rate, block, error);
    check(instance != nullptr, "load " + description.name + " at " + juce::String(rate) + " Hz " + error);
    return instance;
}

// Renders two seconds in blocks of `block` samples; gives the summed energy of the output.
double render(juce::AudioPluginInstance& plugin, double rate, int block) {
    plugin.enableAllBuses();
    plugin.setPlayConfigDetails(2, 2, rate, block);
    plugin.prepareToPlay(rate, block);
    juce::AudioBuffer<float> audio(std::max(2, plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    double energy = 0;
    const int blocks = static_cast<int>(2.0 * rate / block);
    for (int b = 0; b < blocks; ++b) {
        audio.clear();
        midi.clear();
        plugin.processBlock(audio, midi);
        for (int c = 0; c < audio.getNumChannels(); ++c) {
            for (int i = 0; i < block; ++i) energy += static_cast<double>(audio.getSample(c, i)) * audio.getSample(c, i);
        }
    }
    plugin.releaseResources();
    return energy;
}

juce::MemoryBlock crafted_state() {
    const std::string panel = R"({"loader":"state from another instance"})";
    const std::string live = R"({"perPartChannels":false,"notes":[{"startBeats":0,"durationBeats":1,"pitch":64,"velocity":0.8}]})";
    juce::MemoryBlock block;
    block.append(panel.c_str(), panel.size() + 1);
    const juce::uint8 size[8] = {0xDC, 0x05, 0, 0, 0x84, 0x03, 0, 0};  // 1500 x 900
    block.append(size, sizeof size);
    block.append(live.c_str(), live.size() + 1);
    return block;
}

// A record whose live arrangement is `live`: "{}", NUL, 1240 x 740, the live text and its NUL.
juce::MemoryBlock record_with_live(const std::string& live) {
    const juce::uint8 head[11] = {'{', '}', 0, 0xD8, 0x04, 0, 0, 0xE4, 0x02, 0, 0};
    juce::MemoryBlock block(head, sizeof head);
    block.append(live.c_str(), live.size() + 1);
    return block;
}

// A new instance's record: "{}", NUL, 1240 x 740, an empty live text.
juce::MemoryBlock new_record() {
    const juce::uint8 bytes[12] = {'{', '}', 0, 0xD8, 0x04, 0, 0, 0xE4, 0x02, 0, 0, 0};
    return juce::MemoryBlock(bytes, sizeof bytes);
}

// The state JUCE's VST3 host saves of `plugin`: XML that keeps the VST3's component state (the
// plug-in's record, then JUCE's trailer) as base64 in its "IComponent" element.
std::unique_ptr<juce::XmlElement> vst3_host_state(juce::AudioPluginInstance& plugin) {
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}

// The component state in the state JUCE's VST3 host saves of `plugin`; empty when there is none.
juce::MemoryBlock component_state(juce::AudioPluginInstance& plugin) {
    const auto xml = vst3_host_state(plugin);
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding(component->getAllSubText())) return {};
    return blob;
}

// The state JUCE's VST3 host saves of `plugin` with its component state replaced by `blob`.
juce::MemoryBlock with_component_state(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob) {
    const auto xml = vst3_host_state(plugin);
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    if (component == nullptr) return {};
    component->deleteAllTextElements();
    component->addTextElement(blob.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

// What follows a new instance's record in its VST3 component state: JUCE's trailer.
juce::MemoryBlock juce_trailer(juce::AudioPluginInstance& plugin) {
    const juce::MemoryBlock blob = component_state(plugin);
    const juce::MemoryBlock fresh = new_record();
    if (blob.getSize() < fresh.getSize() || std::memcmp(blob.getData(), fresh.getData(), fresh.getSize()) != 0) {
        return {};
    }
    const auto* bytes = static_cast<const char*>(blob.getData());
    return juce::MemoryBlock(bytes + fresh.getSize(), blob.getSize() - fresh.getSize());
}

// The host's state of a new instance of `plugin` with the plug-in's record replaced by `record`.
// Each format wraps the record its own way: VST3 as the component state (the record then JUCE's
// trailer) inside XML, LV2 as a state string in Turtle. Empty when the record is not found.
juce::MemoryBlock with_record(juce::AudioPluginInstance& plugin, const juce::String& kind, const juce::MemoryBlock& record) {
    const juce::MemoryBlock fresh = new_record();
    if (kind == "vst3") {
        const juce::MemoryBlock trailer = juce_trailer(plugin);
        if (trailer.isEmpty()) return {};
        juce::MemoryBlock replaced(record);
        replaced.append(trailer.getData(), trailer.getSize());
        return with_component_state(plugin, replaced);
    }
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    const juce::String text = state.toString();
    const juce::String quoted = "\"" + fresh.toBase64Encoding() + "\"";
    if (!text.contains(quoted)) return {};
    const juce::String replaced = text.replace(quoted, "\"" + record.toBase64Encoding() + "\"");
    return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

struct ProcessInfo {
    int pid = 0;
    char state = 0;  // 'Z' once it has ended and waits to be reaped
    int parent = 0;
    int group = 0;
    juce::String name;
};

// Every process of the machine, from /proc.
std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> found;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false)) {
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0) continue;
        // /proc files tell no size, so JUCE's whole-file reads give nothing: read them as streams.
        // A process that ends while it is read fails the read (ESRCH), which libstdc++ throws.
        std::string text;
        try {
            std::ifstream file(entry.getChildFile("stat").getFullPathName().toStdString());
            text.assign(std::istreambuf_iterator<char>(file), {});
        } catch (const std::exception&) {
            continue;
        }
        const juce::String stat(text);
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
        if (fields.size() < 3) continue;
        found.push_back({pid, fields[0][0] == 'Z' ? 'Z' : 'R', fields[1].getIntValue(), fields[2].getIntValue(),
                         stat.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false)});
    }
    return found;
}

// The process groups of this process's web views: the web view program leads one, and WebKit's
// own processes join it.
std::set<int> web_view_groups() {
    std::set<int> groups;
    for (const auto& p : processes()) {
        if (p.parent == getpid() && p.name.startsWith("lumivox-panel-")) groups.insert(p.group);
    }
    return groups;
}

// The processes of `group` that still run (ended ones waiting for their reaper do not count).
int running_in_group(int group) {
    int running = 0;
    for (const auto& p : processes()) running += p.group == group && p.state != 'Z';
    return running;
}

// Distinct colours and the share of white pixels in the screen area `area`.
std::pair<std::size_t, double> screen_colours(juce::Rectangle<int> area) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {0, 1.0};
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                              static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()), AllPlanes,
                              ZPixmap);
    std::set<unsigned long> colours;
    std::size_t white = 0, total = 0;
    if (image != nullptr) {
        for (int y = 0; y < area.getHeight(); y += 2) {
            for (int x = 0; x < area.getWidth(); x += 2) {
                const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
                colours.insert(pixel);
                white += pixel == 0xffffff;
                ++total;
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return {colours.size(), total > 0 ? static_cast<double>(white) / static_cast<double>(total) : 1.0};
}

// Without a window manager some window properties are refused; a host lives on past them.
int note_x_error(Display*, XErrorEvent* e) {
    std::printf("note X error %d on request %d\n", e->error_code, e->request_code);
    return 0;
}

void pump(int milliseconds) {
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < until) juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// Shows `editor` in a window at the top left of the screen, as a host does, and runs the message
// loop until `done` (asked every half second while the window shows) gives true or `seconds` have
// passed; gives the last answer.
bool show_editor_until(juce::AudioProcessorEditor& editor, int seconds, const std::function<bool()>& done) {
    juce::DocumentWindow window("Lumivox", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar(false);
    window.setContentNonOwned(&editor, true);
    window.setTopLeftPosition(0, 0);
    window.setVisible(true);
    bool held = false;
    for (int i = 0; i < 2 * seconds && !held; ++i) {
        pump(500);
        held = done();
    }
    window.clearContentComponent();
    return held;
}

// Opens the editor in a window `rounds` times, as a host does when the user opens and closes it:
// each time the panel must show, and once the editor is gone no process of its web view may run
// a second later.
void check_editor(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description, int rounds) {
    auto plugin = load(formats, description, 48000, 512);
    if (plugin == nullptr) return;
    check(plugin->hasEditor(), "the plug-in has an editor");
    XSetErrorHandler(note_x_error);
    for (int round = 1; round <= rounds; ++round) {
        const juce::String which = " (" + juce::String(round) + " of " + juce::String(rounds) + ")";
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        check(editor != nullptr, "the host opens the editor" + which);
        if (editor == nullptr) return;
        if (round == 1) {
            check(editor->getWidth() == 1240 && editor->getHeight() == 740,
                  "a new editor is 1240 x 740 (" + juce::String(editor->getWidth()) + " x " +
                      juce::String(editor->getHeight()) + ")");
        }
        // Starting WebKit and building the panel take a few seconds on a loaded machine; the check
        // waits for the view to fill, with a generous bound.
        std::pair<std::size_t, double> seen{0, 1.0};
        std::set<int> groups;
        show_editor_until(*editor, 30, [&] {
            seen = screen_colours(editor->getScreenBounds().reduced(20));
            groups = web_view_groups();
            return seen.first >= 200;
        });
        check(seen.first >= 200 && seen.second < 0.5, "the web view shows the panel" + which + " (" +
                                                          juce::String(seen.first) + " colours, " +
                                                          juce::String(seen.second * 100, 1) + "% white)");
        check(groups.size() == 1, "the editor runs one web view" + which);
        editor.reset();
        pump(1000);
        int left = 0;
        for (int group : groups) left += running_in_group(group);
        check(left == 0, "no web view process runs a second after the editor closed" + which + " (" +
                             juce::String(left) + " left)");
    }
}

// The panel's text in a component state: the record's first text.
juce::String panel_text(const juce::MemoryBlock& blob) {
    const auto* bytes = static_cast<const char*>(blob.getData());
    const auto* end = bytes + blob.getSize();
    return juce::String::fromUTF8(bytes, static_cast<int>(std::find(bytes, end, '\0') - bytes));
}

// What the panel is told of the last restore when the editor opens. The test puts a page in the
// bundle in place of the panel that asks for the notice, as the panel does, and hands it back as
// the panel's state, which the host reads with the plug-in's state. Nothing when no answer came.
std::optional<juce::String> notice_for_panel(juce::AudioPluginInstance& plugin) {
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr) return std::nullopt;
    std::optional<juce::String> notice;
    show_editor_until(*editor, 30, [&] {
        const juce::var panel = juce::JSON::parse(panel_text(component_state(plugin)));
        if (panel.hasProperty("restoreNotice")) notice = panel["restoreNotice"].toString();
        return notice.has_value();
    });
    editor.reset();
    pump(1000);  // the web view ends
    return notice;
}

juce::MemoryBlock bytes_of(const std::string& text) { return juce::MemoryBlock(text.data(), text.size()); }
std::string text_of(const juce::MemoryBlock& bytes) {
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

std::string le64(juce::int64 value) {
    std::string out;
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<char>((static_cast<juce::uint64>(value) >> shift) & 0xFF));
    }
    return out;
}

// Hands the VST3 damaged component states after a sound one, as a host hands back a project it
// saved, and checks for each what the plug-in restored (the sound part, or the state it had) and
// what the panel is told when the editor opens. JUCE's wrapper used to read outside the first ones.
void check_damaged_states(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description) {
    auto plugin = load(formats, description, 48000, 512);
    if (plugin == nullptr) return;
    XSetErrorHandler(note_x_error);
    const std::string trailer = text_of(juce_trailer(*plugin));
    check(!trailer.empty(), "a new instance's component state ends in JUCE's trailer");
    const std::string record = text_of(crafted_state());
    const std::string sound = record + trailer;
    const std::string mark = "JUCEPrivateData";
    // The sound state with the trailer's size (the 8 bytes before its mark) replaced.
    const auto with_size = [&](juce::int64 size) {
        return sound.substr(0, sound.size() - mark.size() - 8) + le64(size) + mark;
    };
    // A tree that claims two billion children, where JUCE keeps its bypass switch.
    const std::string children("JUCEPrivateData\0\x00\x04\xFF\xFF\xFF\x7F", 22);
    const std::string mended = "The host handed back a damaged saved state; what it still held was restored.";
    const std::string refused =
        "The host handed back a saved state that could not be read; the plug-in kept the state it had.";
    struct Case {
        const char* name;
        std::string stream;
        bool sound_part_kept;  // else only the panel's text is
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"a trailer whose size is beyond the state", with_size(0x7FFFFFFF), true, mended},
        {"a trailer whose size is below zero", with_size(-5), true, mended},
        {"a trailer whose size is beyond any int64", with_size(std::numeric_limits<juce::int64>::min() + 7), true,
         mended},
        {"a stream cut inside the trailer", sound.substr(0, sound.size() - 10), true, mended},
        {"a stream that ends in a UTF-8 lead byte", record + "0123456789012345678901\xF0", true, mended},
        {"private data claiming two billion children",
         record + le64(0) + children + le64(static_cast<juce::int64>(children.size())) + mark, true, mended},
        {"a stream cut inside the live arrangement", record.substr(0, record.size() - 20), false,
         mended + " The saved live arrangement could not be read, so none was restored."},
        {"an empty stream", "", true, refused},
        {"a trailer without a record", trailer, true, refused},
    };
    const juce::String crafted_panel = panel_text(bytes_of(record));
    for (const Case& c : cases) {
        const juce::MemoryBlock before = with_component_state(*plugin, bytes_of(sound));
        plugin->setStateInformation(before.getData(), static_cast<int>(before.getSize()));
        const juce::MemoryBlock damaged = with_component_state(*plugin, bytes_of(c.stream));
        plugin->setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
        const juce::MemoryBlock held = component_state(*plugin);
        const juce::String name(c.name);
        check(c.sound_part_kept ? held == bytes_of(sound) : panel_text(held) == crafted_panel,
              name + ": the plug-in lives on and keeps " + (c.sound_part_kept ? "the sound part" : "the panel's text"));
        const auto notice = notice_for_panel(*plugin);
        check(notice == juce::String(c.notice), name + ": the panel is told \"" + notice.value_or("(nothing)") + "\"");
    }
}

// A plug-in loaded at 48 kHz with its editor created; the editor is empty when either failed.
// The editor goes before its plug-in.
struct PluginWithEditor {
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
PluginWithEditor load_with_editor(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description) {
    PluginWithEditor loaded{load(formats, description, 48000, 512), nullptr};
    if (loaded.plugin == nullptr) return loaded;
    XSetErrorHandler(note_x_error);
    loaded.editor.reset(loaded.plugin->createEditorIfNeeded());
    check(loaded.editor != nullptr, "the plug-in has an editor");
    return loaded;
}

// The panel's changes that have not yet settled reach the plug-in when the host saves while the
// editor is open, and when the editor closes. A page in the bundle in place of the panel
// (tests/fixtures/flush_panel) hands its state over as the editor asks for it ("flushed N" for
// the N-th time), and nothing else after its first text ("opened").
void check_flushes(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description) {
    auto [plugin, editor] = load_with_editor(formats, description);
    if (editor == nullptr) return;
    const auto panel = [&] { return juce::JSON::parse(panel_text(component_state(*plugin)))["panel"].toString(); };
    juce::String saved;
    show_editor_until(*editor, 30, [&] {
        saved = panel();
        return saved.startsWith("flushed ");
    });
    check(saved.startsWith("flushed "), "a save while the editor is open takes what the panel had not handed over (" +
                                            saved + ")");
    const int before = saved.fromFirstOccurrenceOf(" ", false, false).getIntValue();
    editor.reset();
    const juce::String closed = panel();
    check(closed == "flushed " + juce::String(before + 1),
          "closing the editor takes it too, before the view ends (" + closed + ")");
    pump(1000);  // the web view ends
}

// The links the panel asks for reach the user's opener, each address one argument of its own and
// none through a shell. A page in place of the panel (tests/fixtures/links_panel) asks for the
// fixed links and leads two frames away; a stub opener first on PATH writes each call's arguments
// into the folder LUMIVOX_OPEN_RECORDS (the test's script checks them). The editor shows until
// LUMIVOX_EXPECTED_LINKS records are there.
void check_links(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description) {
    auto [plugin, editor] = load_with_editor(formats, description);
    if (editor == nullptr) return;
    const juce::File records(juce::SystemStats::getEnvironmentVariable("LUMIVOX_OPEN_RECORDS", {}));
    const int expected = juce::SystemStats::getEnvironmentVariable("LUMIVOX_EXPECTED_LINKS", "0").getIntValue();
    int seen = 0;
    show_editor_until(*editor, 60, [&] {
        seen = records.getNumberOfChildFiles(juce::File::findFiles, "record-*");
        return seen >= expected;
    });
    check(seen >= expected, "the opener was started " + juce::String(seen) + " times (" + juce::String(expected) +
                                " wanted)");
    editor.reset();
    pump(1000);  // the web view ends
}

}  // namespace

// Writes a state folder that jalv loads (jalv -l FOLDER): a new instance's record with the live
// arrangement text read from standard input, in the LV2 state string JUCE's wrapper keeps, its
// length prefix replaced by `length` when one is given (a damaged state), and the panel's text
// read from file `panel` when one is given.
// The loader's transport: 120 beats a minute in 4/4 at 48 kHz, rolling or standing.
struct LoaderPlayHead : juce::AudioPlayHead {
    bool playing = false;
    double beats = 0;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setPpqPosition(beats);
        info.setBpm(120);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setTimeInSamples(static_cast<juce::int64>(beats * 24000));
        info.setTimeInSeconds(beats / 2);
        return info;
    }
};

void check_bypass(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description,
                  const juce::String& kind) {
    auto plugin = load(formats, description, 48000, 512);
    if (plugin == nullptr) return;
    auto* bypass = plugin->getBypassParameter();
    check(bypass != nullptr, "the " + kind + " has a bypass parameter");
    if (bypass == nullptr) return;
    // A note a beat, two and a half beats long, on channels 1 to 3 in turn (no all-notes-off).
    std::string notes;
    for (int b = 0; b < 64; ++b) {
        notes += (b == 0 ? "" : ",") + std::string(R"({"startBeats":)") + std::to_string(b) +
                 R"(,"durationBeats":2.5,"velocity":0.8,"pitch":)" + std::to_string(60 + b % 12) +
                 R"(,"voice":)" + std::to_string(b % 3) + "}";
    }
    const juce::MemoryBlock state = with_record(*plugin, kind, record_with_live(R"({"perPartChannels":true,"notes":[)" + notes + "]}"));
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    LoaderPlayHead head;
    plugin->setPlayHead(&head);
    plugin->enableAllBuses();
    plugin->setPlayConfigDetails(2, 2, 48000, 512);
    plugin->prepareToPlay(48000, 512);
    juce::AudioBuffer<float> audio(std::max(2, plugin->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    std::map<std::pair<int, int>, int> sounding;  // (channel, key): notes struck and not ended
    const auto blocks = [&](int count) {
        int ons = 0;
        for (int b = 0; b < count; ++b) {
            audio.clear();
            midi.clear();
            plugin->processBlock(audio, midi);
            for (const auto m : midi) {
                const auto message = m.getMessage();
                int& held = sounding[{message.getChannel(), message.getNoteNumber()}];
                if (message.isNoteOn()) {
                    ++ons;
                    ++held;
                } else if (message.isNoteOff() && held > 0) {
                    --held;
                }
            }
            if (head.playing) head.beats += 512.0 / 24000;
        }
        return ons;
    };
    blocks(4);
    head.playing = true;
    const int rolling = blocks(200);
    check(rolling > 0, kind + " plays while the transport rolls (" + juce::String(rolling) + " note-ons)");
    const auto left = [&sounding] {
        int notes = 0;
        for (const auto& [note, count] : sounding) notes += count;
        return notes;
    };
    bypass->setValueNotifyingHost(1.0f);
    const int off = blocks(20);
    check(left() == 0, kind + " switched off ends the notes that sounded (" + juce::String(left()) + " left)");
    head.playing = false;
    const int stopped = blocks(20);
    bypass->setValueNotifyingHost(0.0f);
    const int on = blocks(200);
    check(off + stopped + on == 0, kind + " switched off while rolling, stopped, on again strikes nothing (" +
                                       juce::String(off) + ", " + juce::String(stopped) + ", " + juce::String(on) +
                                       " note-ons)");
    check(left() == 0, kind + " leaves no note sounding (" + juce::String(left()) + ")");
    plugin->releaseResources();
}

int write_lv2_state(const juce::File& folder, const char* uri, const char* length, const char* panel) {
    const std::string live((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const juce::MemoryBlock fresh(new_record());
    juce::MemoryBlock record;
    if (panel != nullptr) {
        const std::string text = juce::File(panel).loadFileAsString().toStdString();
        record.append(text.c_str(), text.size());
        record.append(static_cast<const char*>(fresh.getData()) + 2, fresh.getSize() - 3);  // NUL and size
    } else {
        record.append(fresh.getData(), fresh.getSize() - 1);  // without the empty live text's NUL
    }
    record.append(live.c_str(), live.size() + 1);
    juce::String text = record.toBase64Encoding();
    if (length != nullptr && *length != 0) text = juce::String(length) + text.fromFirstOccurrenceOf(".", true, false);
    const juce::String header = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const juce::String plugin = "<" + juce::String(uri) + ">";
    const bool written =
        folder.createDirectory() &&
        folder.getChildFile("manifest.ttl")
            .replaceWithText(header + "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo " + plugin +
                             " ;\n\trdfs:seeAlso <state.ttl> .\n") &&
        folder.getChildFile("state.ttl")
            .replaceWithText(header + "<> a pset:Preset ;\n\tlv2:appliesTo " + plugin + " ;\n\tstate:state [\n\t\t<" +
                             juce::String(uri) + ":StateString> \"" + text + "\"\n\t] .\n");
    return written ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "lv2-state") == 0) return write_lv2_state(juce::File(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr, argc > 5 ? argv[5] : nullptr);
    const bool editor_mode = argc > 1 && std::strcmp(argv[1], "editor") == 0;
    const bool damaged_states_mode = argc > 1 && std::strcmp(argv[1], "damaged-states") == 0;
    const bool flushes_mode = argc > 1 && std::strcmp(argv[1], "flushes") == 0;
    const bool links_mode = argc > 1 && std::strcmp(argv[1], "links") == 0;
    if (editor_mode || damaged_states_mode || flushes_mode || links_mode) {
        --argc;
        ++argv;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s vst3 BUNDLE | lv2 BUNDLE_FOLDER URI\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce_runtime;
    const juce::String kind(argv[1]);
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats()) {
        if (kind == "vst3" && format->getName() == "VST3") {
            format->findAllTypesForFile(found, argv[2]);
        } else if (kind == "lv2" && format->getName() == "LV2" && argc > 3) {
            // LV2 looks for bundles inside the folders it is given.
            const juce::File bundle(argv[2]);
            format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false,
                                          false);
            format->findAllTypesForFile(found, argv[3]);
        }
    }
    check(found.size() == 1, "the bundle holds one plug-in");
    if (found.isEmpty()) return 1;
    const juce::PluginDescription description = *found[0];
    check(description.name == "Lumivox" && description.manufacturerName == "Tervane Labs" &&
              (kind != "vst3" || description.version == "1.0.9") && description.isInstrument,  // LV2 has no version
          "identity: " + description.name + " " + description.version + " by " + description.manufacturerName +
              (description.isInstrument ? ", instrument" : ", not an instrument"));

    if (editor_mode) {
        check_editor(formats, description, 10);
        return failures == 0 ? 0 : 1;
    }
    if (flushes_mode) {
        check_flushes(formats, description);
        return failures == 0 ? 0 : 1;
    }
    if (links_mode) {
        check_links(formats, description);
        return failures == 0 ? 0 : 1;
    }
    if (damaged_states_mode) {
        if (kind == "vst3") check_damaged_states(formats, description);
        check(kind == "vst3", "damaged states are handed to the VST3");
        return failures == 0 ? 0 : 1;
    }

    for (double rate : {44100.0, 48000.0}) {
        auto plugin = load(formats, description, rate, 512);
        if (plugin == nullptr) continue;
        check(plugin->acceptsMidi() && plugin->producesMidi(), "takes and gives MIDI");
        const double energy = render(*plugin, rate, 512);
        check(energy > 1e-3, "sound at " + juce::String(rate) + " Hz (energy " + juce::String(energy) + ")");
    }

    auto first = load(formats, description, 48000, 512);
    auto second = load(formats, description, 48000, 512);
    auto fresh = load(formats, description, 48000, 512);
    if (first != nullptr && second != nullptr && fresh != nullptr) {
        const juce::MemoryBlock crafted = with_record(*first, kind, crafted_state());
        check(!crafted.isEmpty(), "the host's state container holds the plug-in's record");
        first->setStateInformation(crafted.getData(), static_cast<int>(crafted.getSize()));
        juce::MemoryBlock saved;
        first->getStateInformation(saved);
        second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        juce::MemoryBlock restored;
        second->getStateInformation(restored);
        check(saved.getSize() > 0 && restored == saved, "state restores into another instance (" +
                                                            juce::String(saved.getSize()) + " bytes)");
        // The format wraps the record in its own container; a new instance saves something else.
        juce::MemoryBlock untouched;
        fresh->getStateInformation(untouched);
        check(untouched != saved, "the saved state is the restored record, not a new instance's");
    }
    check_bypass(formats, description, kind);
    return failures == 0 ? 0 : 1;
}
