// The panel's native functions and events without a host or a window: a processor and the
// editor's loopback bridge, for browser tests. Prints the panel's address on its first line,
// then takes commands on standard input, one a line, until "quit" or the end of the input:
//   choose PATH        the next file dialog answers PATH ("choose" alone: the dialog is cancelled);
//                      prints "queued" once the answer waits for the dialog
//   drop PATH...       the paths are dropped on the editor (cwMidiDragOver, then cwMidiDropped)
//   transport P B      the recorded host transport becomes playing P (0/1) at beat B
//   drag               prints the last file a drag-out started with ("drag: PATH")
//   link               prints the last link opened ("link: TARGET")
//   preview            prints the installed preview ("preview: playing=0|1 notes=PITCH@PART,...")
//   restore LIVE       the host restores a saved state with the live arrangement LIVE ("restored")
//   play N             N blocks of 512 samples go through the processor, each with a note struck at
//                      its start and let go half-way (C4 up an octave, over and over), as played
//                      into a host without a transport ("played N")
// Usage: lumivox-panel-harness
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "host_state.hpp"
#include "link_opener.hpp"
#include "lumivox_processor.hpp"
#include "native_functions.hpp"
#include "panel_assets.hpp"
#include "panel_bridge.hpp"
#include "panel_events.hpp"

namespace lumivox::plugin {
namespace {

class HarnessHost : public PanelHost, private juce::Timer {
public:
    HarnessHost() {
        processor_.setRateAndBufferSizeDetails(48000, 512);
        processor_.prepareToPlay(48000, 512);
        bridge_ = std::make_unique<PanelBridge>(make_native_functions(*this), plugin_module_file());
        startTimer(33);
    }
    ~HarnessHost() override {
        stopTimer();
        bridge_.reset();
    }
    bool start() { return bridge_->start(); }
    std::string url() const { return bridge_->url(); }

    void command(const std::string& line) {
        const juce::StringArray words = juce::StringArray::fromTokens(juce::String(line), " ", "");
        if (words.isEmpty()) return;
        const juce::String verb = words[0];
        if (verb == "choose") {
            answers_.push_back(words.size() > 1 ? juce::File(words[1]) : juce::File());
            std::printf("queued\n");
        } else if (verb == "drop") {
            juce::StringArray paths(words);
            paths.remove(0);
            bridge_->emit_event("cwMidiDragOver", false);
            bridge_->emit_event("cwMidiDropped", dropped_midi_file_value(chosen_dropped_file(paths)));
        } else if (verb == "transport" && words.size() >= 3) {
            processor_.transport_playing.store(words[1] == "1");
            processor_.transport_beats.store(words[2].getDoubleValue());
        } else if (verb == "drag") {
            std::printf("drag: %s\n", last_drag_.getFullPathName().toRawUTF8());
        } else if (verb == "link") {
            std::printf("link: %s\n", last_link_.c_str());
        } else if (verb == "restore") {
            const std::string record = write_host_state("{}", EditorSize{1240, 740}, line.substr(line.find(' ') + 1));
            processor_.setStateInformation(record.data(), static_cast<int>(record.size()));
            std::printf("restored\n");
        } else if (verb == "play" && words.size() >= 2) {
            const int blocks = words[1].getIntValue();
            juce::AudioBuffer<float> audio(2, 512);
            for (int k = 0; k < blocks; ++k) {
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::noteOn(1, 60 + k % 12, static_cast<juce::uint8>(100)), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, 60 + k % 12), 256);
                audio.clear();
                processor_.processBlock(audio, midi);
            }
            std::printf("played %d\n", blocks);
        } else if (verb == "preview") {
            std::string notes;
            for (const auto& e : processor_.preview_events_copy()) {
                if (e.is_on) notes += (notes.empty() ? "" : ",") + std::to_string(e.pitch) + "@" + std::to_string(e.voice);
            }
            std::printf("preview: playing=%d notes=%s\n", processor_.preview_playing.load() ? 1 : 0, notes.c_str());
        }
        std::fflush(stdout);
    }

private:
    LumivoxProcessor& processor() override { return processor_; }
    std::weak_ptr<const void> panel_alive() const override { return bridge_->alive(); }
    void choose_file(const ChooserRequest& request, std::function<void(juce::File)> done) override {
        std::printf("dialog: %s | %s | %s\n", request.title.c_str(), request.patterns.c_str(),
                    request.initial.getFileName().toRawUTF8());
        std::fflush(stdout);
        const juce::File answer = answers_.empty() ? juce::File() : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        // A dialog answers later, on the message thread, as the real one does.
        juce::MessageManager::callAsync([done = std::move(done), answer] { done(answer); });
    }
    void start_file_drag(const juce::File& file) override { last_drag_ = file; }
    // The editor's own checks, with the address kept instead of handed to a browser.
    void open_link(const std::string& target, std::function<void(bool)> done) override {
        open_outside_link(target, std::move(done), [this](const std::string& address, OpenDone opened) {
            last_link_ = address;
            opened(true);
        });
    }

    void timerCallback() override {
        processor_.collect_capture();
        const bool active = processor_.live_active.load() || processor_.armed.load() || processor_.clock_running.load();
        if (auto value = transport_.tick(active, processor_.transport_playing.load(), processor_.transport_beats.load())) {
            bridge_->emit_event("cwHostTransport", *value);
        }
    }

    LumivoxProcessor processor_;
    std::unique_ptr<PanelBridge> bridge_;
    TransportEvents transport_;
    std::deque<juce::File> answers_;
    juce::File last_drag_;
    std::string last_link_;
};

}  // namespace
}  // namespace lumivox::plugin

int main() {
    const juce::ScopedJuceInitialiser_GUI juce_runtime;
    auto host = std::make_unique<lumivox::plugin::HarnessHost>();
    if (!host->start()) {
        std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", host->url().c_str());
    std::fflush(stdout);
    auto* target = host.get();
    // The host lives until the loop ends, and the loop ends only once this thread has read all.
    std::thread input([target] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            juce::MessageManager::callAsync([target, line] { target->command(line); });
        }
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    input.join();
    host.reset();
    return 0;
}
