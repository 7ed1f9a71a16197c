#include "engine/repair/onset_map.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

OnsetPitchMap onset_pitch_map(const std::vector<Note>& notes) {
    OnsetPitchMap map;
    map.reserve(notes.size());
    for (const Note& note : notes) set_onset_pitch(map, note.start, note.pitch);
    return map;
}

OnsetNoteMap onset_note_map(const std::vector<Note>& notes) {
    OnsetNoteMap map;
    map.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        bool replaced = false;
        for (OnsetNote& entry : map) {
            if (entry.onset == notes[i].start) {
                entry.noteIndex = i;
                replaced = true;
                break;
            }
        }
        if (!replaced) map.push_back(OnsetNote{notes[i].start, i});
    }
    return map;
}

std::optional<double> onset_pitch_at(const OnsetPitchMap& map, double onset) {
    for (const OnsetPitch& entry : map) {
        if (entry.onset == onset) return entry.pitch;
    }
    return std::nullopt;
}

std::optional<std::size_t> onset_note_at(const OnsetNoteMap& map, double onset) {
    for (const OnsetNote& entry : map) {
        if (entry.onset == onset) return entry.noteIndex;
    }
    return std::nullopt;
}

void set_onset_pitch(OnsetPitchMap& map, double onset, double pitch) {
    for (OnsetPitch& entry : map) {
        if (entry.onset == onset) {
            entry.pitch = pitch;
            return;
        }
    }
    map.push_back(OnsetPitch{onset, pitch});
}

std::vector<double> sorted_distinct_onsets(std::vector<double> values) {
    std::vector<double> distinct;
    distinct.reserve(values.size());
    for (double v : values) {
        bool seen = false;
        for (double d : distinct) {
            if (d == v) {
                seen = true;
                break;
            }
        }
        if (!seen) distinct.push_back(v);
    }
    // A strict weak order even with NaN, which compares equal to nothing: NaN sorts last.
    std::stable_sort(distinct.begin(), distinct.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    return distinct;
}

}  // namespace cantor::engine
