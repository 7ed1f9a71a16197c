// Shared pieces of the output adapters: the conversions between the chain's stages (route voices
// to adapter voices, chord-slot projections, per-slot chord classes, per-voice side and register
// values), the chord-style test and the side report of the voices against the melody.
//
// Other names: `rebuild_voices_from_slot_table` is `voices_from_slots_in_range` (the machine-clear
// slot grid); `voices_to_timed_pitch_lists` is `voices_to_event_lists` and
// `voice_notes_to_timed_pitches` is `notes_to_slot_records` (chain/adapter_conversions, theory/voice_queries).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_conversions.hpp"
#include "engine/repair/machine_clear_slot_grid.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// The route voices as note events (InputEvent, chain/adapter_conversions), one list per voice.
std::vector<std::vector<InputEvent>> convert_input_events(const std::vector<GeneratedVoice>& voices);

// Track i becomes "harmony-" and offset + i + 1; each note keeps pitch, start and duration, gets no
// id and a velocity from the accent curve over bars of `bar_length` beats (0.4..1; NaN stays NaN).
std::vector<Voice> build_harmony_voices(const std::vector<std::vector<InputEvent>>& events, std::size_t offset,
                                        double bar_length);

// The chord plan as timed chord events (a slot without a finite start has none).
std::vector<ChordEvent> chord_events_of(const std::vector<ChordSlot>& slots);
// The chord records a pass receives, as timed chord events (a record without a finite start has none).
std::vector<ChordEvent> chord_events_of(const std::vector<SlotRecord>& records);
// The same, none without records.
std::vector<ChordEvent> chord_events_of_records(const std::optional<std::vector<SlotRecord>>& records);

std::vector<SlotLabel> project_slot_labels(const std::vector<ChordSlot>& slots);
std::vector<SlotRecord> voices_to_slot_records(const std::vector<ChordSlot>& slots);
std::vector<SlotToneRecord> collect_slot_label_tone_records(const std::vector<ChordSlot>& slots);
// The same records appended to `out`.
void extend_slot_label_tone_records(const std::vector<ChordSlot>& slots, std::vector<SlotToneRecord>& out);

// Per root, [pc(root), pc(root) + third, + fifth] reduced to classes, for the quality at
// first + i ("minor", "diminished", "augmented" by exact text; anything else or none is major).
std::vector<std::vector<double>> triad_pitch_classes_from_roots(const std::vector<double>& roots,
                                                                const std::vector<std::string>& qualities,
                                                                std::size_t first_quality);
std::vector<std::vector<double>> pitch_class_lists(const std::vector<std::vector<double>>& lists);
// One "major" per value.
std::vector<std::string> collect_quality_labels(const std::vector<double>& values);
std::vector<std::optional<double>> wrap_present_values(const std::vector<double>& values);

// A note as the side report reads it (notes_to_slot_records, voices_to_event_lists): its onset is
// the first present of the two starts.
using TimedPitch = VoiceEvent;

// The pitch classes of the slot's sounding notes, in order.
std::vector<double> slot_note_pitch_classes(const MachineClearSlot& slot);

// Per voice index in [first, last): true for a voice under the melody (voice_is_below's rule).
std::vector<bool> lower_group_voice_mask(const AdapterBounds& bounds, std::size_t first, std::size_t last);
// Per voice index: the values' below ceiling for a voice of the lower group (by `sides`), else
// their above ceiling. The chain passes one record for both.
std::vector<double> per_voice_ceilings(const AdapterBounds& sides, const AdapterBounds& values, std::size_t first,
                                       std::size_t last);

// How many notes of one voice lie above and below the melody note they meet: the first melody
// note containing the onset (a duration under 0.0001 counts as 0.0001), else the one whose onset
// is nearest (the earliest of equal distances). Equal pitches count for neither. Absent with no
// notes, an empty melody or both counts 0.
struct HarmonySideCounts {
    double above = 0.0;
    double below = 0.0;
};
std::optional<HarmonySideCounts> voice_side_counts(const std::vector<TimedPitch>& notes,
                                                   const std::vector<TimedPitch>& melody);

// Which side of the melody each voice sounds on. `voices` holds an entry only for a voice that
// counted a note, so it can be shorter than the voice list.
struct HarmonySideReport {
    std::optional<double> upper_voice_count;  // present only for a clean layout
    std::vector<HarmonySideCounts> voices;
    double notes_above = 0.0;
    double notes_below = 0.0;
    double only_above = 0.0;
    double only_below = 0.0;
    double both_sides = 0.0;
    int side_code = 3;  // 0 all above, 1 all below, 2 split, 3 undecided
};

HarmonySideReport harmony_side_report(const std::vector<TimedPitch>& melody,
                                      const std::vector<std::vector<TimedPitch>>& voices);

// The voices that have a note at `index`, each with that note, in voice order.
std::vector<std::pair<std::size_t, const Note*>> voices_with_note_at(const std::vector<Voice>& voices, std::size_t index);

// The pitches at `index` of every voice other than `voice` that has a note there, in voice order.
std::vector<double> other_voice_pitches_at(const std::vector<Voice>& voices, std::size_t voice, std::size_t index);

// The melody note sounding against voice note `index` starting at `start`: note `index` when the
// melody is that long, else the one whose start is nearest (the earlier on a tie).
const Note* melody_note_for(const std::vector<Note>& melody, std::size_t index, double start);

// melody_note_for for many look-ups in one melody, with the same answers: when the starts are
// finite and never fall the nearest start is bisected, not scanned. Borrows the melody, whose
// starts must stay as they are.
class MelodyNoteIndex {
public:
    explicit MelodyNoteIndex(const std::vector<Note>& melody);
    const Note* at(std::size_t index, double start) const;

private:
    const std::vector<Note>* melody_;
    std::vector<double> starts_;
    bool rising_ = true;
};

// "above" gives the voice count, "both" 1, any other side 0.
double default_upper_voice_count(Side side, double voice_count);

// How many of `voice_count` voices a pass sets above the melody: the context's count, else the
// side's default, held to [0, voice_count]. A NaN count stays NaN.
double upper_voice_count(const AdapterContext& context, double voice_count);

// The floor of one voice: the lowest voice's floor for the context's lowest-voice index, else the
// common floor (the pass's parameter).
double lowest_or_common_floor(const AdapterContext& context, std::size_t voice, double common_floor);

// The first of pitch - 1, + 1, - 2, + 2, ..., - 7, + 7 that `passes`, or nothing.
template <typename Passes>
std::optional<double> first_passing_step(double pitch, Passes passes) {
    for (double k = 1.0; k <= 7.0; k += 1.0) {
        if (passes(pitch - k)) return pitch - k;
        if (passes(pitch + k)) return pitch + k;
    }
    return std::nullopt;
}

// The candidates, in order, within [floor, ceiling], below the melody pitch when either below flag
// is set and above it otherwise, and in the scale set when one is given.
std::vector<double> range_filter_collect(const std::vector<double>& candidates, double floor, double ceiling,
                                         bool below_only, double melody_pitch, bool below,
                                         const std::optional<std::vector<double>>& scale_set);

}  // namespace cantor::engine
