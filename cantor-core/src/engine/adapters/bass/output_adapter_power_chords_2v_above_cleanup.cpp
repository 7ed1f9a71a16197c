/*
 * Re-pitches two voices above the melody as fifths and octaves over it. It gathers one record per
 * slot (melody pitch, chord classes, how many shapes fit), searches a path of pitch pairs through
 * the slots, and passes that path through a fixed run of stages. Two of the stages run twice,
 * since stages between their runs can change the path again. Pitches are written back only at the
 * end; starts and durations stay as they were.
 */
#include "engine/adapters/bass/output_adapter_power_chords_2v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/bass/power_above_pairs.hpp"
#include "engine/adapters/bass/power_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

void output_adapter_power_chords_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (context.side_kind != Side::Above) return;
    if (count != 2 || voices.size() < 2) return;
    std::vector<Note>& first_notes = voices[0].notes;
    std::vector<Note>& second_notes = voices[1].notes;
    // Slots pair the voices by index, so the extra notes of a longer voice keep their pitches.
    const std::size_t n = std::min(first_notes.size(), second_notes.size());
    if (n == 0) return;
    const std::vector<Note>& melody = *context.melody;

    PowerAboveSlots slots;
    CandidateSettings& settings = slots.settings;
    const auto& params = context.params_as<PowerChords2vAboveParams>();
    settings.floor_pitch = params.floor;
    const double ceiling = params.ceiling;
    // A ceiling that is not a number would fail each comparison below and leave no shape in any
    // slot, so 108 replaces it.
    settings.ceiling_pitch = std::isnan(ceiling) ? 108.0 : std::min(ceiling, 108.0);
    settings.scale_present = context.scale && !context.scale->empty();
    if (settings.scale_present) settings.scale_pcs = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& chord_slots = context.records ? *context.records : kNoSlots;
    const PowerChordIndex chords(chord_slots, tonic);

    std::vector<double> first(n);
    std::vector<double> second(n);
    for (std::size_t i = 0; i < n; ++i) {
        first[i] = first_notes[i].pitch;
        second[i] = second_notes[i].pitch;
        const double t = first_notes[i].start;
        const double m = melody_note_for(melody, i, t)->pitch;
        slots.slot_melody.push_back(m);
        slots.slot_chord_pcs.push_back(chords.at(t).classes);
        double f_plain = 0.0;
        double f_scale = 0.0;
        for (double offset : {7.0, 12.0, 19.0, 24.0}) {
            // For melody 90 and ceiling 108, 97 and 102 fit while 109 and 114 do not, so f_plain
            // is 2.
            if (!(m + offset <= settings.ceiling_pitch)) continue;
            f_plain += 1.0;
            if (!settings.scale_present || contains_value(settings.scale_pcs, pitch_class(m + offset))) f_scale += 1.0;
        }
        const double shapes = std::min(f_plain, 2.0);
        slots.slot_shape_count.push_back(shapes);
        // The scale is relaxed where it would cost a shape or where none fits: melody 90 in C
        // major has two shapes, but classes 1 and 6 are off the scale, so f_scale is 0 and the
        // slot is relaxed.
        slots.slot_scale_relaxed.push_back(std::min(f_scale, 2.0) < shapes || shapes == 0.0);
    }

    std::vector<PairCandidate> current_pairs;
    PairPath path = search_pair_path(slots, first, second, current_pairs);
    power_above_leap_stages(slots, path);
    power_above_octave_between_fifths_stage(slots, path);
    power_above_window_repair_stage(slots, path);
    power_above_non_ideal_stage(slots, path);
    power_above_stacked_shape_stage(slots, path);
    power_above_wide_stack_stage(slots, path);
    power_above_octave_run_stage(slots, path);
    power_above_octave_between_fifths_stage(slots, path);
    power_above_window_repair_stage(slots, path);
    power_above_final_ideal_stage(slots, path);

    for (std::size_t i = 0; i < n; ++i) {
        first_notes[i].pitch = path[i].first_pitch;
        second_notes[i].pitch = path[i].second_pitch;
    }
}

}  // namespace cantor::engine
