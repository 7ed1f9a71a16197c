// Small contexts and voices for the thirds pass tests: a melody, two added voices on a one-beat
// grid, C major and one chord record per slot.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "support/adapter_context.hpp"

namespace cantor::engine::testing {

struct ThirdsFixture {
    std::vector<Note> melody;
    std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
    AdapterBounds bounds;
    std::string style = "simple-harmony-3rds";
    std::string side = "both";
    std::vector<std::vector<double>> pcs;
    AdapterContext context;

    // Chord records: one "I" per slot unless labels are given.
    ThirdsFixture(const std::vector<double>& melody_pitches, const std::vector<std::string>& labels = {}) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], static_cast<double>(i), 1.0, std::nullopt, std::nullopt});
        std::vector<SlotRecord> records;
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            records.push_back(SlotRecord{static_cast<double>(i), labels.empty() ? "I" : labels[i], {}});
        bounds.above_ceiling = 84.0;
        bounds.below_ceiling = 84.0;
        bounds.bass_floor = 28.0;
        context.tonic = 0.0;
        context.records = records;
        context.melody = &melody;
        context.scale = &scale;
        context.bounds = &bounds;
        context.lower = 28.0;
        testing::set_style(context, style);
        testing::set_side(context, side);
        // The passes' parameters keep their defaults (floor 40, upper register 96), as the chain gives them.
    }
};

inline Voice voice_of(const std::vector<double>& pitches, const std::string& id = "v") {
    Voice v{id, {}};
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], static_cast<double>(i), 1.0, 0.8, id + std::to_string(i)});
    return v;
}

inline std::vector<double> pitches_of(const Voice& v) {
    std::vector<double> out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

}  // namespace cantor::engine::testing
