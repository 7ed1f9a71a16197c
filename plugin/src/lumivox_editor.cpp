#include "lumivox_editor.hpp"

#include <mutex>

#include "link_opener.hpp"
#include "lumivox_processor.hpp"
#include "old_view_storage.hpp"
#include "panel_assets.hpp"
#include "panel_view.hpp"

namespace lumivox::plugin {
namespace {

// Shown instead of the web view when it cannot run (no WebKitGTK, no display, no web view program).
class OpenInBrowser : public juce::Component {
public:
    explicit OpenInBrowser(std::string url) : url_(std::move(url)) {
        message_.setText("The panel's web view could not start (it needs WebKitGTK, libwebkit2gtk-4.0-37).",
                         juce::dontSendNotification);
        message_.setJustificationType(juce::Justification::centred);
        message_.setColour(juce::Label::textColourId, juce::Colour(0xffeeeeee));
        button_.setButtonText("Open the panel in your browser");
        button_.onClick = [this] {
            auto failed = make_message_thread_completion(alive_, [this](juce::var) {
                message_.setText("Lumivox could not open your browser. Open " + url_ + " in it.", juce::dontSendNotification);
            });
            launch_default_program(url_, [failed](bool opened) {
                if (!opened) failed({});
            });
        };
        addAndMakeVisible(message_);
        addAndMakeVisible(button_);
    }
    void resized() override {
        auto area = getLocalBounds().withSizeKeepingCentre(std::min(getWidth(), 560), 120);
        message_.setBounds(area.removeFromTop(60));
        button_.setBounds(area.withSizeKeepingCentre(280, 36));
    }

private:
    std::string url_;
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);  // the opener's answer comes only while shown
    juce::Label message_;
    juce::TextButton button_;
};

// How long the editor waits for the panel's answer to cwFlushState; it comes within a few
// milliseconds unless the page is stuck.
constexpr int kFlushWaitMs = 500;

// The page's answer: what it had not handed over (its project, its live arrangement), then an
// empty cwSetState, once the calls before it have been taken.
bool ends_flush(const std::string& name, const PanelArgs& args) { return name == "cwSetState" && args.isEmpty(); }

}  // namespace

juce::Rectangle<int> initial_editor_size(juce::Rectangle<int> work_area, int stored_width, int stored_height) {
    if (work_area.isEmpty()) work_area = {0, 0, 3840, 2400};
    const int width = std::max(930, std::min(work_area.getWidth() - 200, stored_width));
    const int height = std::max(555, std::min(work_area.getHeight() - 120, stored_height));
    return {0, 0, width, height};
}

LumivoxEditor::LumivoxEditor(LumivoxProcessor& p) : juce::AudioProcessorEditor(p), lumivox_processor(p) {
    // What the web view of earlier versions kept goes once a process, before a view starts.
    static std::once_flag old_storage_gone;
    std::call_once(old_storage_gone, [] { remove_unused_folders(old_view_storage_folders()); });
    bridge = std::make_unique<PanelBridge>(make_native_functions(*this), plugin_module_file());
    const bool serving = bridge->start();
    // Without a display (a host writing its plug-in descriptions) a web view cannot start.
    const bool has_display = !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
    const juce::File program = find_panel_view_program(plugin_module_file());
    if (serving && has_display && program != juce::File()) {
        const std::string url = bridge->url();
        PanelView::Callbacks callbacks;
        // A link of the page that the opener did not open is told to the panel, which says so;
        // an address that is no outside link opens nothing, as ever.
        callbacks.open_outside = [this](const std::string& outside) {
            if (!is_outside_link(outside)) return;
            auto failed = make_message_thread_completion(panel_alive(), [this, outside](juce::var) {
                if (bridge) bridge->emit_event("cwOpenFailed", juce::String(outside));
            });
            open_link(outside, [failed](bool opened) {
                if (!opened) failed({});
            });
        };
        // A view that cannot run (WebKit missing) or ends gives way to the offer of the browser.
        callbacks.ended = [this, url] {
            juce::MessageManager::callAsync([safe = SafePointer<LumivoxEditor>(this), url] {
                if (safe != nullptr) safe->show_browser_offer(url);
            });
        };
        browser = std::make_unique<PanelView>(program, url.substr(0, url.find('/', 7)), url, std::move(callbacks));
        browser_is_web_view = true;
        addAndMakeVisible(*browser);
    } else {
        show_browser_offer(serving ? bridge->url() : std::string());
    }
    startTimer(33);
    setResizable(true, true);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = initial_editor_size(display != nullptr ? display->userArea : juce::Rectangle<int>(),
                                          p.editor_width.load(), p.editor_height.load());
    setSize(size.getWidth(), size.getHeight());
    setResizeLimits(930, 555, 3840, 2400);
}

void LumivoxEditor::show_browser_offer(const std::string& url) {
    browser = std::make_unique<OpenInBrowser>(url);
    browser_is_web_view = false;
    addAndMakeVisible(*browser);
    browser->setBounds(getLocalBounds());
}

void LumivoxEditor::take_panel_state() {
    if (!bridge || !browser_is_web_view || !bridge->page_listening()) return;
    bridge->emit_event("cwFlushState", true);
    bridge->serve_until({"cwSetState", "cwLiveStart", "cwLiveStop"}, ends_flush, kFlushWaitMs);
}

LumivoxEditor::~LumivoxEditor() {
    chooser.reset();
    // The last changes of the panel reach the processor before its view ends.
    take_panel_state();
    browser.reset();
    // Calls and completions still on their way find the bridge gone and do nothing.
    bridge.reset();
    stopTimer();
}

void LumivoxEditor::resized() {
    if (browser) browser->setBounds(0, 0, getWidth(), getHeight());
    lumivox_processor.editor_width.exchange(getWidth());
    lumivox_processor.editor_height.exchange(getHeight());
}

void LumivoxEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff0f1016)); }

std::weak_ptr<const void> LumivoxEditor::panel_alive() const {
    return bridge ? bridge->alive() : std::weak_ptr<const void>();
}

void LumivoxEditor::send_event(const std::string& name, const juce::var& value) {
    // Like a web view's event emission: dropped, not queued, while the panel is not shown.
    if (!browser || !bridge) return;
    if (browser_is_web_view && !browser->isVisible()) return;
    bridge->emit_event(name, value);
}

void LumivoxEditor::timerCallback() {
    auto& p = lumivox_processor;
    p.collect_capture();
    if (!browser) return;
    const bool active = p.live_active.load() || p.armed.load() || p.clock_running.load();
    const bool playing = p.transport_playing.load();
    const double beats = p.transport_beats.load();
    if (auto value = transport.tick(active, playing, beats)) send_event("cwHostTransport", *value);
}

bool LumivoxEditor::isInterestedInFileDrag(const juce::StringArray& paths) {
    for (const auto& path : paths) {
        if (is_midi_file_name(path)) return true;
    }
    return false;
}

void LumivoxEditor::fileDragEnter(const juce::StringArray& paths, int, int) {
    if (browser && isInterestedInFileDrag(paths)) send_event("cwMidiDragOver", true);
}

void LumivoxEditor::fileDragExit(const juce::StringArray&) {
    if (browser) send_event("cwMidiDragOver", false);
}

void LumivoxEditor::filesDropped(const juce::StringArray& paths, int, int) {
    if (!browser) return;
    send_event("cwMidiDragOver", false);
    send_event("cwMidiDropped", dropped_midi_file_value(chosen_dropped_file(paths)));
}

void LumivoxEditor::choose_file(const ChooserRequest& request, std::function<void(juce::File)> done) {
    const juce::File start = request.initial;
    // Every dialog is a window of its own: one inside the editor would lie under the panel's
    // embedded web view and never be seen.
    chooser = std::make_unique<juce::FileChooser>(request.title, start, request.patterns, true, false, nullptr);
    const int flags = request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                         juce::FileBrowserComponent::warnAboutOverwriting
                                   : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync(flags, [done = std::move(done)](const juce::FileChooser& fc) { done(fc.getResult()); });
}

void LumivoxEditor::start_file_drag(const juce::File& file) {
    juce::DragAndDropContainer::performExternalDragDropOfFiles({file.getFullPathName()}, false, nullptr);
}

void LumivoxEditor::open_link(const std::string& target, std::function<void(bool opened)> done) {
    open_outside_link(target, std::move(done));
}

}  // namespace lumivox::plugin
