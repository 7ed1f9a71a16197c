// The plug-in's editor: a web view that fills the window and shows the panel, served with its
// native functions and events by the editor's own loopback bridge. Where the web view cannot run
// the editor offers to open the panel in the user's browser instead. Everything the panel relies
// on lives in the processor, so it survives the editor.
#pragma once
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "native_functions.hpp"
#include "panel_bridge.hpp"
#include "panel_events.hpp"

namespace lumivox::plugin {

class LumivoxProcessor;

// The editor's first size: the stored size held to the work area (less 200 by 120) and to the
// minimum 930 by 555. An empty area counts as 3840 by 2400.
juce::Rectangle<int> initial_editor_size(juce::Rectangle<int> work_area, int stored_width, int stored_height);

class LumivoxEditor : public juce::AudioProcessorEditor,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer,
                      private PanelHost {
public:
    explicit LumivoxEditor(LumivoxProcessor& processor);
    ~LumivoxEditor() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    bool isInterestedInFileDrag(const juce::StringArray& paths) override;
    void fileDragEnter(const juce::StringArray& paths, int x, int y) override;
    void fileDragExit(const juce::StringArray& paths) override;
    void filesDropped(const juce::StringArray& paths, int x, int y) override;

    // The bridge's address (for the browser fallback and the tests).
    std::string panel_url() const { return bridge ? bridge->url() : std::string(); }

    // Asks the panel for what it has not yet handed to the processor (the project it shows, the
    // live arrangement it would install) and takes it, waiting a short bounded time: the page
    // hands changes over only once they settle. Before the host saves and before the view ends.
    // Message thread.
    void take_panel_state();

private:
    void timerCallback() override;
    LumivoxProcessor& processor() override { return lumivox_processor; }
    std::weak_ptr<const void> panel_alive() const override;
    void choose_file(const ChooserRequest& request, std::function<void(juce::File)> done) override;
    void start_file_drag(const juce::File& file) override;
    void open_link(const std::string& target, std::function<void(bool opened)> done) override;
    void send_event(const std::string& name, const juce::var& value);
    void show_browser_offer(const std::string& url);

    TransportEvents transport;
    LumivoxProcessor& lumivox_processor;
    std::unique_ptr<PanelBridge> bridge;
    std::unique_ptr<juce::Component> browser;  // the web view, or the open-in-browser offer
    bool browser_is_web_view = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivoxEditor)
};

}  // namespace lumivox::plugin
