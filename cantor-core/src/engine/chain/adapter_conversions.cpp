/*
 * Turns pipeline events into Notes with a computed velocity, chord slots into ChordEvent records
 * and voices into event lists, and works out which added voices lie below the melody. The
 * functions share no state: they read their arguments and return new containers, except
 * clone_named_records, which appends to the caller's. Flags and indices work in two steps: flags
 * built for a range starting at a go to indices_where_zero or indices_where_one with a as
 * first_index, so that the results are voice indices again.
 */
#include "engine/chain/adapter_conversions.hpp"

#include <cmath>

#include "jsmath/jsmath.hpp"

namespace cantor::engine {

std::vector<Note> events_to_shaped_notes(const std::vector<InputEvent>& events, double beats_per_bar) {
    std::vector<Note> notes;
    notes.reserve(events.size());
    const double n = static_cast<double>(events.size());
    for (std::size_t index = 0; index < events.size(); ++index) {
        const InputEvent& e = events[index];
        const double i = static_cast<double>(index);
        const double start = e.first_start ? *e.first_start
                             : e.second_start ? *e.second_start
                             : e.third_start ? *e.third_start
                                             : i;
        // The floor drops the fraction, so a note takes the accent of the beat it starts in: in a
        // bar of 4, a start of 6.5 gives fmod(6, 4) = 2 and is accented.
        const double beat = std::fmod(std::floor(start), beats_per_bar);
        const double accent = (beat == 0.0 || (beat == 2.0 && beats_per_bar >= 4.0)) ? 0.81 : 0.75;
        const double position = n == 0.0 ? 0.5 : i / n;
        const double q = (position - 0.65) / 0.35;
        // At position 0.65 q is 0 and the arch reaches 1.08; at position 0 q is about -1.86 and it
        // falls to about 0.89.
        const double arch = 0.88 + 0.2 * js_exp(-(q * q));
        const double jitter = 1.0 + 0.1 * js_sin(7.3 * i + 0.5);
        double velocity = jitter * (accent * arch);
        if (!std::isnan(velocity)) velocity = velocity < 0.4 ? 0.4 : (velocity > 1.0 ? 1.0 : velocity);
        notes.push_back({e.pitch, start, e.duration, velocity, std::nullopt});
    }
    return notes;
}

void clone_named_records(std::vector<ChordSlot>::const_iterator first, std::vector<ChordSlot>::const_iterator last,
                         std::vector<ChordEvent>& out) {
    for (auto it = first; it != last; ++it) out.push_back({it->position, it->label, it->pitch_classes});
}

std::vector<ChordEvent> collect_named_records(const std::vector<ChordSlot>& slots) {
    std::vector<ChordEvent> out;
    out.reserve(slots.size());
    clone_named_records(slots.begin(), slots.end(), out);
    return out;
}

std::vector<std::vector<VoiceEvent>> voices_to_event_lists(const std::vector<Voice>& voices) {
    std::vector<std::vector<VoiceEvent>> out;
    out.reserve(voices.size());
    for (const Voice& v : voices) out.push_back(notes_to_slot_records(v.notes));
    return out;
}

std::vector<std::uint8_t> voice_below_flags(const PlacementSource& placement, std::size_t a, std::size_t b) {
    std::vector<std::uint8_t> flags;
    for (std::size_t index = a; index < b; ++index) {
        const double i = static_cast<double>(index);
        std::uint8_t flag = 1;
        if (placement.side == Side::Both) {
            const double k = placement.count_above.value_or(1.0);
            flag = i < k ? 0 : 1;
        } else if (placement.side == Side::Above) {
            const double k = placement.count_above ? std::fmin(placement.voice_count, *placement.count_above)
                                                   : placement.voice_count;
            // fmin returns the other operand when one is NaN, so k alone would hide a NaN count;
            // both inputs are tested separately. With 3 voices and a count of 2, the range 0 to 4
            // gives 0, 0, 1, 1.
            const bool unusable = std::isnan(k) || std::isnan(placement.voice_count) ||
                                  (placement.count_above && std::isnan(*placement.count_above)) || k <= 0;
            flag = unusable ? 1 : (i < std::fmax(0.0, k) ? 0 : 1);
        }
        flags.push_back(flag);
    }
    return flags;
}

namespace {

// Flags 0, 1, 0 with first_index 2 give 2 and 4 when 0 is wanted.
std::vector<std::size_t> indices_where(const std::vector<std::uint8_t>& flags, std::size_t first_index,
                                       std::uint8_t wanted) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == wanted) out.push_back(first_index + i);
    }
    return out;
}

}  // namespace

std::vector<std::size_t> indices_where_zero(const std::vector<std::uint8_t>& flags, std::size_t first_index) {
    return indices_where(flags, first_index, 0);
}

std::vector<std::size_t> indices_where_one(const std::vector<std::uint8_t>& flags, std::size_t first_index) {
    return indices_where(flags, first_index, 1);
}

}  // namespace cantor::engine
