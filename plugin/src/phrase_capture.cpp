#include "phrase_capture.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

int CaptureFifo::free_slots() const {
    const int read = read_index.load();
    const int write = write_index.load();
    return read - write + (read <= write ? kSlots : 0) - 1;
}

bool CaptureFifo::push(const CapturedEvent& event) {
    if (free_slots() < 1) return false;
    const int write = write_index.load();
    slots[static_cast<std::size_t>(write)] = event;
    write_index.store((write + 1) % kSlots);
    return true;
}

void CaptureFifo::clear() {
    write_index.store(0);
    read_index.store(0);
}

std::string captured_phrase_json(CaptureFifo& fifo, double bpm, int numerator, int denominator) {
    struct Open {
        double beat;
        float velocity;
    };
    struct Note {
        int pitch;
        double start;
        double duration;
        float velocity;
    };
    std::array<std::optional<Open>, 128> open{};
    std::vector<Note> notes;
    fifo.drain([&](const CapturedEvent& e) {
        const int p = std::clamp(e.note, 0, 127);
        auto& slot = open[static_cast<std::size_t>(p)];
        if (e.is_on) {
            slot = Open{e.beat, e.velocity};
        } else if (slot) {
            notes.push_back({p, slot->beat, std::max(e.beat - slot->beat, 0.0), slot->velocity});
            slot.reset();
        }
    });
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    const double origin = notes.empty() ? 0.0 : notes.front().start;

    juce::Array<juce::var> list;
    for (const Note& n : notes) {
        auto* note = new juce::DynamicObject();
        note->setProperty("pitch", n.pitch);
        note->setProperty("startBeats", n.start - origin);
        note->setProperty("durationBeats", n.duration);
        note->setProperty("velocity", static_cast<double>(n.velocity));
        list.add(juce::var(note));
    }
    auto* phrase = new juce::DynamicObject();
    phrase->setProperty("bpm", bpm);
    phrase->setProperty("timeSigNum", numerator);
    phrase->setProperty("timeSigDen", denominator);
    phrase->setProperty("originBeat", origin);
    phrase->setProperty("notes", list);
    return juce::JSON::toString(juce::var(phrase)).toStdString();
}

}  // namespace lumivox::plugin
