/*
 * Runs the chord-tone integrity pass over every melody note that has a known chord. The setup
 * turns the context into registers, scale classes and a few flags for the voice layout; each
 * melody note then becomes a slot, which the steps re-voice in a fixed order. The steps share the
 * voices as their working state, each starting from the pitches the previous one left. Closing
 * phases for some layouts run after the last slot, when the whole line has been placed.
 */
#include "engine/adapters/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_closing_phases.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_pair_steps.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_stack_steps.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_voice_steps.hpp"
#include "engine/adapters/full_chords/slot_chord_tones.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

using namespace full_chords;

namespace {

// An empty optional means no scale was given, which is kept distinct from a scale that admits no
// pitch.
std::optional<std::vector<double>> scale_pitch_classes(const std::vector<double>* scale) {
    if (!scale || scale->empty()) return std::nullopt;
    return distinct_pitch_classes(*scale);
}

SlotHarmony slot_harmony(const SlotChordTones& tones, double melody_pitch) {
    SlotHarmony h;
    h.chord_pcs = tones.pitch_classes;
    // Relies on a rooted slot listing its third as the second pitch class and carrying a fifth,
    // both read here without a check. Without a root the chord still has pitch classes, but the
    // rules for root, third and fifth stay off.
    if (tones.root) {
        h.has_root = h.has_fifth = h.third_rule = true;
        h.root_pc = *tones.root;
        h.third_pc = tones.pitch_classes[1];
        h.fifth_pc = *tones.fifth;
    }
    h.melody_pitch = melody_pitch;
    h.preferred_offsets = preferred_offsets_below(melody_pitch);
    // Needs at least one preferred offset, since back() on an empty list is undefined.
    h.widest_offset = h.preferred_offsets.back();
    return h;
}

}  // namespace

void output_adapter_full_chords_chord_tone_integrity(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    const OptionalPitchClassLists* chord_slots = context.pitch_classes_by_position;
    if (!context.melody || context.melody->empty() || !chord_slots || chord_slots->empty()) return;
    if (context.family_style != StyleId::BasicTriads || context.side_kind == Side::None || count == 0) return;
    // Steps index the voices up to this count, so it is capped to what exists; the second zero
    // test catches an empty voice list.
    count = std::min(count, voices.size());
    if (count == 0) return;

    // Static because the registers keep a pointer to it when the context brings no bounds.
    static const AdapterBounds kNoBounds{};
    const double n = static_cast<double>(count);
    const double u = upper_voice_count(context, n);

    IntegrityRegisters registers;
    registers.record = context.bounds ? context.bounds : &kNoBounds;
    registers.side_kind = context.side_kind;
    registers.voice_count = n;
    // A value of -1 stands for no pivot; a voice index can never equal it.
    registers.lowest_voice_index = context.pivot.value_or(-1.0);
    registers.upper_voice_count = u;
    // An explicit lower limit in the context takes precedence over the bass floor of the bounds.
    registers.lowest_voice_floor = context.lower.value_or(registers.record->bass_floor);
    registers.default_floor = context.params_as<ChordToneIntegrityParams>().default_floor;
    const std::optional<std::vector<double>> scale_pcs = scale_pitch_classes(context.scale);

    const Side side = context.side_kind;
    const bool above_or_both = side == Side::Above || side == Side::Both;
    // The layout for the three-role steps: three voices, two of them above the melody and one
    // below.
    const bool two_up_one_down = above_or_both && count == 3 && u == 2.0;
    const bool both_one_up = side == Side::Both && u == 1.0;
    const bool not_chorale = context.style != StyleId::FourPartSatb;

    // The pass moves pitches only, so each voice's notes are indexed once for every slot.
    std::vector<SoundingWindowIndex> sounding;
    // Built for all voices, including any beyond the capped count, so that positions here match
    // voice indices. A step that added or removed notes would make these entries stale.
    sounding.reserve(voices.size());
    for (const Voice& v : voices) sounding.emplace_back(v.notes);

    const std::vector<Note>& melody = *context.melody;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        // A named root wins over the slot's listed pitches; a slot with neither keeps its notes.
        const SlotChordTones tones = slot_chord_tones(context, chord_slots, chord_slots->size(), i);
        if (tones.pitch_classes.empty()) continue;
        const SlotHarmony harmony = slot_harmony(tones, melody[i].pitch);
        // The slot holds references to the harmony, scale and registers, so it must not outlive
        // this iteration.
        const IntegritySlot slot{harmony, slot_window(melody[i]), scale_pcs, registers, count, both_one_up, not_chorale, i, &sounding};
        // The order matters: single voices are cleaned up first, group steps then re-voice several
        // together, and the last step catches non-chord tones that still clash after them.
        repair_voice_clashes(voices, slot);
        if (two_up_one_down) revoice_three_roles(voices, slot);
        if (side == Side::Below && count > 2) revoice_below_stack(voices, slot);
        if (count == 3) revoice_three_voice_groups(voices, slot);
        // Comes after the group step, so the lowest voice is placed under the upper two as they
        // finally stand at this point.
        if (two_up_one_down) replace_lowest_voice_below_melody(voices, slot);
        if (count >= 2) revoice_for_chord_coverage(voices, slot);
        if (count == 2) {
            tighten_wide_upper_pair(voices, slot);
            // The re-search builds pairs above the melody: only for two voices that belong there.
            if (u >= 2.0) check_and_research_pair(voices, slot);
        }
        replace_clashing_voices(voices, slot);
    }

    // These phases receive the full melody instead of one slot, so they wait until all slots are
    // done. At most one of them runs, and a pass with the voices on the above side ends without
    // either.
    const ClosingInput closing{melody, chord_slots, context, scale_pcs, registers, &sounding};
    if (side == Side::Both && count == 2) revoice_both_side_pair(voices, closing);
    else if (side == Side::Below) revoice_below_side_voices(voices, count, closing);
}

}  // namespace cantor::engine
