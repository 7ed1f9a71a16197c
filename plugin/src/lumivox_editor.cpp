#include "lumivox_editor.hpp"

#include <dlfcn.h>

#include "lumivox_processor.hpp"
#include "panel_assets.hpp"

namespace lumivox::plugin {
namespace {

// The web view, kept on the panel: any other address goes to the user's browser instead.
class PanelWebView : public juce::WebBrowserComponent {
public:
    PanelWebView(std::string origin, std::function<void(const std::string&)> open_outside)
        : juce::WebBrowserComponent(Options{}.withKeepPageLoadedWhenBrowserIsHidden()),
          origin_(std::move(origin)),
          open_outside_(std::move(open_outside)) {}

    bool pageAboutToLoad(const juce::String& url) override {
        if (url.startsWith(origin_)) return true;
        open_outside_(url.toStdString());
        return false;
    }
    void newWindowAttemptingToLoad(const juce::String& url) override { (void)pageAboutToLoad(url); }

private:
    juce::String origin_;
    std::function<void(const std::string&)> open_outside_;
};

// Shown instead of the web view when WebKit is missing.
class OpenInBrowser : public juce::Component {
public:
    explicit OpenInBrowser(std::string url) : url_(std::move(url)) {
        message_.setText("The panel needs WebKitGTK (libwebkit2gtk-4.0), which is not installed.",
                         juce::dontSendNotification);
        message_.setJustificationType(juce::Justification::centred);
        message_.setColour(juce::Label::textColourId, juce::Colour(0xffeeeeee));
        button_.setButtonText("Open the panel in your browser");
        button_.onClick = [this] { juce::URL(url_).launchInDefaultBrowser(); };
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
    juce::Label message_;
    juce::TextButton button_;
};

bool is_outside_link(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("mailto:", 0) == 0; }

}  // namespace

juce::Rectangle<int> initial_editor_size(juce::Rectangle<int> work_area, int stored_width, int stored_height) {
    if (work_area.isEmpty()) work_area = {0, 0, 3840, 2400};
    const int width = std::max(930, std::min(work_area.getWidth() - 200, stored_width));
    const int height = std::max(555, std::min(work_area.getHeight() - 120, stored_height));
    return {0, 0, width, height};
}

bool web_view_available() {
    for (const char* library : {"libgtk-3.so", "libwebkit2gtk-4.0.so"}) {
        // GTK and WebKit cannot be unloaded (their threads and types outlive a close): kept mapped.
        void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) return false;
        dlclose(handle);
    }
    return true;
}

LumivoxEditor::LumivoxEditor(LumivoxProcessor& p) : juce::AudioProcessorEditor(p), lumivox_processor(p) {
    bridge = std::make_unique<PanelBridge>(make_native_functions(*this), plugin_module_file());
    const bool serving = bridge->start();
    // Without a display (a host writing its plug-in descriptions) a web view cannot start.
    const bool has_display = !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
    if (serving && has_display && web_view_available()) {
        const std::string url = bridge->url();
        auto view = std::make_unique<PanelWebView>(url.substr(0, url.find('/', 7)), [this](const std::string& outside) {
            if (is_outside_link(outside)) open_link(outside);
        });
        view->goToURL(url);
        browser = std::move(view);
        browser_is_web_view = true;
    } else {
        browser = std::make_unique<OpenInBrowser>(serving ? bridge->url() : std::string());
    }
    addAndMakeVisible(*browser);
    startTimer(33);
    setResizable(true, true);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = initial_editor_size(display != nullptr ? display->userArea : juce::Rectangle<int>(),
                                          p.editor_width.load(), p.editor_height.load());
    setSize(size.getWidth(), size.getHeight());
    setResizeLimits(930, 555, 3840, 2400);
}

LumivoxEditor::~LumivoxEditor() {
    chooser.reset();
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
    if (!browser) return;
    auto& p = lumivox_processor;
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
    chooser = std::make_unique<juce::FileChooser>(request.title, start, request.patterns, true, false,
                                                  request.save ? nullptr : this);
    const int flags = request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                         juce::FileBrowserComponent::warnAboutOverwriting
                                   : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync(flags, [done = std::move(done)](const juce::FileChooser& fc) { done(fc.getResult()); });
}

void LumivoxEditor::start_file_drag(const juce::File& file) {
    juce::DragAndDropContainer::performExternalDragDropOfFiles({file.getFullPathName()}, false, nullptr);
}

void LumivoxEditor::open_link(const std::string& target) {
    if (is_outside_link(target)) juce::URL(target).launchInDefaultBrowser();
}

}  // namespace lumivox::plugin
