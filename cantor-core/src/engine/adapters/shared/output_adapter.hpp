// Shared pieces of the output adapters: the conversions between the chain's stages (route voices
// to adapter voices, chord-slot projections), the chord-style test, the side report of the voices
// against the melody, and the side ordering of the voices.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/adapters/cross_style/output_adapter_chord_metadata.hpp"

namespace cantor::engine {

// One note of a route voice as the adapters' conversion sees it: three optional times (the first
// holds the start), the pitch and the duration.
struct InputEvent {
    std::optional<double> time0;
    std::optional<double> time1;
    std::optional<double> time2;
    double pitch = 0.0;
    double duration = 0.0;
};

std::vector<std::vector<InputEvent>> convert_input_events(const std::vector<GeneratedVoice>& voices);

// Voice k (from 1) becomes "harmony-k"; each note keeps pitch, start and duration, gets no id and a
// velocity from the accent curve over bars of `bar_length` beats (0.4..1; NaN stays NaN).
std::vector<Voice> build_adapter_voices(const std::vector<std::vector<InputEvent>>& events, double bar_length);

// The chord plan as timed chord events (a slot without a finite start has none).
std::vector<ChordEvent> chord_events_of(const std::vector<ChordSlot>& slots);

std::vector<SlotLabel> project_slot_labels(const std::vector<ChordSlot>& slots);
std::vector<SlotRecord> voices_to_slot_records(const std::vector<ChordSlot>& slots);
std::vector<SlotToneRecord> extend_slot_label_tone_records(const std::vector<ChordSlot>& slots);

// True exactly for "basic-triads", "close-harmony", "four-part-satb", "gospel-voicings" and
// "smooth-pop-chords".
bool is_chord_style_id(const std::string* style_id);

// Per voice: how many of its notes lie above and below the melody note they sound with.
struct HarmonySideCounts {
    std::size_t above = 0;
    std::size_t below = 0;
    double above_sum = 0.0;
    double below_sum = 0.0;
};

struct HarmonySideReport {
    std::vector<HarmonySideCounts> voices;
    std::size_t only_above = 0;
    std::size_t only_below = 0;
    std::size_t both_sides = 0;
    int side_code = 0;  // 0 above, 1 below, 2 both
};

// A voice note is compared with the melody note sounding at its start (the last one starting at
// or before it; the first melody note before that).
HarmonySideReport harmony_side_report(const std::vector<Voice>& voices, const std::vector<Note>& melody);

// The voices that have a note at `index`, each with that note, in voice order.
std::vector<std::pair<std::size_t, const Note*>> voices_with_note_at(const std::vector<Voice>& voices, std::size_t index);

// The pitches at `index` of every voice other than `voice` that has a note there, in voice order.
std::vector<double> collect_slot_pairs(const std::vector<Voice>& voices, std::size_t voice, std::size_t index);

// The melody note sounding against voice note `index` starting at `start`: note `index` when the
// melody is that long, else the one whose start is nearest (the earlier on a tie).
const Note* melody_note_for(const std::vector<Note>& melody, std::size_t index, double start);

// The candidates, in order, within [floor, ceiling], below the melody pitch when either below flag
// is set and above it otherwise, and in the scale set when one is given.
std::vector<double> range_filter_collect(const std::vector<double>& candidates, double floor, double ceiling,
                                         bool below_only, double melody_pitch, bool below,
                                         const std::optional<std::vector<double>>& scale_set);

// Side ordering of the early stage; the context carries the melody, the side and the above-voice
// count.
std::vector<Voice> order_voices_by_side(std::vector<Voice> voices, const AdapterContext& context);

}  // namespace cantor::engine
