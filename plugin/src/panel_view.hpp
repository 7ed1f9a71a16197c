// The panel's web view in the editor: the web view program (lumivox-panel-view, in the bundle's
// Resources) runs in a process of its own and its window is embedded here through XEmbed. The
// program is started by exec, never by a bare fork of the host, so WebKit and GTK share no X
// connection, lock or thread with the host; everything here runs on the message thread.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

namespace lumivox::plugin {

// The web view program beside the module (in Resources, as the panel's files are), or an invalid
// File when the bundle carries none.
juce::File find_panel_view_program(const juce::File& module_file);

class PanelView : public juce::Component, private juce::Timer {
public:
    struct Callbacks {
        std::function<void(const std::string&)> open_outside;  // a link away from the origin
        std::function<void()> ended;                            // the program ended by itself
    };

    // Starts `program` and has it show `url`; only pages under `origin` load in the view. The
    // callbacks run on the message thread, never from the destructor.
    PanelView(const juce::File& program, const std::string& origin, const std::string& url, Callbacks callbacks);
    ~PanelView() override;

    // True once the program's window is embedded.
    bool showing() const { return embedded != nullptr; }
    // The program's process id while it runs (for the tests), else -1.
    pid_t process_id() const { return child; }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;
    void send_line(const std::string& line);
    void handle_line(const std::string& line);
    void end_program();

    Callbacks callbacks;
    pid_t child = -1;
    int channel = -1;
    std::string received;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelView)
};

}  // namespace lumivox::plugin
