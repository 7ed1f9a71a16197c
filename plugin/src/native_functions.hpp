// The panel's native functions: one table of names and callables, built over what they need of
// the editor (the processor, file dialogs, drags, links), so the same table serves the editor's
// web view and a test harness without a window. Every function completes exactly once, on the
// message thread, and reports failure as a value.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

namespace lumivox::plugin {

class LumivoxProcessor;

using PanelArgs = juce::Array<juce::var>;
using Completion = std::function<void(juce::var)>;
using NativeFunction = std::function<void(const PanelArgs&, Completion)>;

struct NamedFunction {
    std::string name;
    NativeFunction call;
};

// A file dialog the functions ask for; `done` gets the chosen file, or an invalid File on cancel.
struct ChooserRequest {
    std::string title;
    std::string patterns;
    bool save = false;
    juce::File initial;  // the starting folder, or the proposed file of a save dialog
};

class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual LumivoxProcessor& processor() = 0;
    // Alive exactly as long as the panel can be answered; later completions are dropped.
    virtual std::weak_ptr<const void> panel_alive() const = 0;
    // Replaces any dialog still open (one chooser slot).
    virtual void choose_file(const ChooserRequest& request, std::function<void(juce::File)> done) = 0;
    virtual void start_file_drag(const juce::File& file) = 0;
    // Opens the address with the system's opener; `done` (on any thread) learns whether it did.
    virtual void open_link(const std::string& target, std::function<void(bool opened)> done) = 0;
};

// Files read for the panel (imports, drops) above this size are refused.
inline constexpr juce::int64 kMaxImportBytes = 8 * 1024 * 1024;

// Calls `completion` later on the message thread, and only while `alive` still leads somewhere.
// May be called from any thread.
Completion make_message_thread_completion(std::weak_ptr<const void> alive, Completion completion);

// The 52 functions in registration order.
std::vector<NamedFunction> make_native_functions(PanelHost& host);

// Argument k (from 1) converted as JUCE converts, or the default when the list is shorter.
std::string arg_text(const PanelArgs& args, int k, const std::string& fallback = {});
bool arg_bool(const PanelArgs& args, int k, bool fallback);
int arg_int(const PanelArgs& args, int k, int fallback);
double arg_number(const PanelArgs& args, int k, double fallback);

}  // namespace lumivox::plugin
