// Small builders of melodies and voices for the engine's tests.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine::testing {

// A one-beat note without velocity or id.
inline Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// One voice per line, note i of each line at beat i.
inline std::vector<Voice> voices_at(const std::vector<std::vector<double>>& lines) {
    std::vector<Voice> out;
    for (const auto& line : lines) {
        Voice v{"v", {}};
        for (std::size_t i = 0; i < line.size(); ++i) v.notes.push_back(note(line[i], static_cast<double>(i)));
        out.push_back(v);
    }
    return out;
}

}  // namespace cantor::engine::testing
