// Played notes queued by the audio thread while capture is armed, and paired into a phrase for
// the panel. One writer (the audio thread), one reader (the message thread).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace lumivox::plugin {

struct CapturedEvent {
    bool is_on = false;
    std::int32_t note = 0;
    float velocity = 0;
    double beat = 0;
};

class CaptureFifo {
public:
    static constexpr int kSlots = 8192;

    // Queues one event; false when 8191 are already queued.
    bool push(const CapturedEvent& event);
    // Empties the queue: write index first, then read index.
    void clear();

    // Takes everything queued now (in order) into `visit`, then frees those slots.
    template <class Visit>
    void drain(Visit&& visit) {
        const int read = read_index.load();
        const int write = write_index.load();
        for (int i = read; i != write; i = (i + 1) % kSlots) visit(slots[static_cast<std::size_t>(i)]);
        read_index.store(write);
    }

    int free_slots() const;

private:
    std::array<CapturedEvent, kSlots> slots{};
    std::atomic<int> read_index{0};
    std::atomic<int> write_index{0};
};

// The phrase JSON of the queued events: {bpm, timeSigNum, timeSigDen, originBeat, notes}, notes
// paired per pitch and sorted by start, written by JUCE's JSON writer in its default layout.
std::string captured_phrase_json(CaptureFifo& fifo, double bpm, int numerator, int denominator);

}  // namespace lumivox::plugin
