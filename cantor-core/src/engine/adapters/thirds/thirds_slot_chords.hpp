// What every thirds pass reads of its context the same way: the chord in effect at a slot time
// (chord_symbol_quality over the context's chord records, slot 0 as the fallback) and the scale set.
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_chain_types.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

struct ThirdsSlotChord {
    std::vector<double> pitch_classes;  // empty when no chord is found
    std::optional<double> root;
    std::optional<double> fifth;
};

// The context's chord records, indexed once for many lookups.
class ThirdsSlotChords {
public:
    explicit ThirdsSlotChords(const AdapterContext& context);
    ThirdsSlotChords(const ThirdsSlotChords&) = delete;
    ThirdsSlotChords& operator=(const ThirdsSlotChords&) = delete;
    ThirdsSlotChord at(double time) const;

private:
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    double tonic_ = 0.0;
};

// Whether pc(p) is in the scale set; every pitch is when there is none. Inline: the pair
// searches ask it of every candidate pair.
inline bool in_scale_set(double pitch, const std::optional<std::vector<double>>& scale) {
    return !scale || contains_value(*scale, pitch_class(pitch));
}
// Whether pc(p) is one of the chord's pitch classes as they stand (an empty chord holds none).
inline bool is_chord_tone(double pitch, const std::vector<double>& chord) {
    return contains_value(chord, pitch_class(pitch));
}

// The distinct pitch classes of the scale pitches in first-seen order; absent for no or an empty list.
std::optional<std::vector<double>> thirds_scale_set(const std::vector<double>* scale);

}  // namespace cantor::engine
