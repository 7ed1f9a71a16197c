// Small builders the quartal pass tests share: voices from pitch lists and a context holding the
// values a chain call would hand over.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_chain_types.hpp"
#include "support/adapter_context.hpp"

namespace quartal_test {

using cantor::engine::AdapterBounds;
using cantor::engine::AdapterContext;
using cantor::engine::Note;
using cantor::engine::SlotRecord;
using cantor::engine::parse_side;
using cantor::engine::Voice;

// Notes one beat long starting at beats 0, 1, 2, ...
inline std::vector<Note> notes_of(const std::vector<double>& pitches) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, std::nullopt});
    return notes;
}

inline Voice voice_of(const std::vector<double>& pitches) { return Voice{"v", notes_of(pitches)}; }

inline std::vector<double> pitches_of(const Voice& v) {
    std::vector<double> out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

// The values a chain call owns, kept alive for the context that points at them.
struct ContextHolder {
    std::string style = "quartal-voicings";
    std::string side = "both";
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    std::vector<double> scale;
    AdapterBounds bounds;
    AdapterContext context;

    ContextHolder(const std::vector<double>& melody_pitches, std::vector<SlotRecord> slots, double voice_count)
        : melody(notes_of(melody_pitches)), records(std::move(slots)) {
        bounds.side = parse_side(side);
        bounds.above_voice_count = 1.0;
        bounds.voice_count = voice_count;
        bounds.above_ceiling = 108.0;
        bounds.below_ceiling = 84.0;
        bounds.bass_voice_index = voice_count - 1.0;
        rebind();
    }
    void rebind() {
        cantor::engine::testing::set_style(context, style);
        cantor::engine::testing::set_side(context, side);
        context.melody = &melody;
        context.records = records;
        context.bounds = &bounds;
        context.tonic = 0.0;
        context.pivot = bounds.bass_voice_index;
        context.lower = bounds.bass_floor;
        context.scale = scale.empty() ? nullptr : &scale;
    }
};

}  // namespace quartal_test
