/*
 * Converts between a melody with its voices and a grid of slots, by way of
 * clone_machine_clear_input, which does the matching of notes to windows. On the way back,
 * rebuild_voice walks the slots for one voice index and emits a note on the melody's rhythm
 * wherever that voice has a member; both public rebuilders differ just in how they choose indices
 * and name absent voices. A slot without a member for the voice leaves a gap.
 */
#include "engine/repair/machine_clear_slot_grid.hpp"

#include <cmath>
#include <string>

namespace cantor::engine {

std::vector<MachineClearSlot> build_machine_clear_slots(const std::vector<Note>& melody,
                                                        const std::vector<Voice>& voices,
                                                        const std::vector<std::uint8_t>& flags) {
    // Padded or cut to one flag per voice, because clone_machine_clear_input ignores a list of any
    // other length and takes a side mask instead. With 3 voices, flags {1} become {1, 0, 0}.
    std::vector<std::uint8_t> per_voice(voices.size(), 0);
    for (std::size_t i = 0; i < per_voice.size() && i < flags.size(); ++i) per_voice[i] = flags[i];
    return clone_machine_clear_input(std::nullopt, per_voice, Side::None, melody, voices).slices;
}

namespace {

Voice rebuild_voice(const std::vector<MachineClearSlot>& slots, std::string id, std::size_t v) {
    Voice voice;
    voice.id = std::move(id);
    for (const MachineClearSlot& slot : slots) {
        for (const MachineClearMember& member : slot.sounding) {
            if (member.voiceIndex != static_cast<double>(v)) continue;
            Note note;
            note.velocity = member.note.velocity.value_or(0.86);
            note.pitch = member.pitch;
            note.start = slot.start;
            // The floor keeps the note audible in length when the window is empty or reversed;
            // fmax also yields 0.01 when the difference is NaN.
            note.duration = std::fmax(0.01, slot.windowEnd - slot.start);
            voice.notes.push_back(std::move(note));
            break;
        }
    }
    return voice;
}

}  // namespace

std::vector<Voice> voices_from_slots(const std::vector<MachineClearSlot>& slots, const std::vector<Voice>& voices,
                                     const std::vector<std::size_t>& indices) {
    std::vector<Voice> out;
    out.reserve(indices.size());
    for (std::size_t entry = 0; entry < indices.size(); ++entry) {
        const std::size_t v = indices[entry];
        // The fallback counts the position in the request, not the voice: with two voices, indices
        // {0, 5} name the second result "machine-clear-2", while voices_from_slots_in_range would
        // name index 5 "machine-clear-6".
        std::string id = v < voices.size() ? voices[v].id : "machine-clear-" + std::to_string(entry + 1);
        out.push_back(rebuild_voice(slots, std::move(id), v));
    }
    return out;
}

std::vector<Voice> voices_from_slots_in_range(const std::vector<MachineClearSlot>& slots,
                                              const std::vector<Voice>& voices, std::size_t a, std::size_t b) {
    std::vector<Voice> out;
    for (std::size_t v = a; v < b; ++v) {
        std::string id = v < voices.size() ? voices[v].id : "machine-clear-" + std::to_string(v + 1);
        out.push_back(rebuild_voice(slots, std::move(id), v));
    }
    return out;
}

std::vector<std::pair<std::uint64_t, double>> members_near_melody(const std::vector<MachineClearMember>& members) {
    std::vector<std::pair<std::uint64_t, double>> out;
    for (const MachineClearMember& m : members) {
        // Written as a negation so that a NaN distance is dropped too.
        if (!(m.distance <= 5.0)) continue;
        const double index = m.voiceIndex > 0 ? std::trunc(m.voiceIndex) : 0.0;
        // The bound is 2^64; casting a double that large to a 64-bit integer is undefined, so it
        // saturates. Negative and NaN indices have already become 0.
        const std::uint64_t whole = index >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<std::uint64_t>(index);
        out.emplace_back(whole, m.distance);
    }
    return out;
}

}  // namespace cantor::engine
