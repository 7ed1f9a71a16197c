// Small builders of melodies and voices for the engine's tests.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine::testing {

// A one-beat note without velocity or id.
inline Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// One note a beat, note i at beat i.
inline std::vector<Note> notes_at(const std::vector<double>& pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
    return out;
}

// One voice per line, note i of each line at beat i.
inline std::vector<Voice> voices_at(const std::vector<std::vector<double>>& lines) {
    std::vector<Voice> out;
    for (const auto& line : lines) out.push_back(Voice{"v", notes_at(line)});
    return out;
}

// Each voice's pitches, in order.
inline std::vector<std::vector<double>> pitches_of(const std::vector<Voice>& voices) {
    std::vector<std::vector<double>> out;
    for (const Voice& v : voices) {
        out.emplace_back();
        for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

}  // namespace cantor::engine::testing
