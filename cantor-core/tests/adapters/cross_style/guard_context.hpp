// A small owner of the values an adapter context points at, for the cross-style guard tests.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "support/adapter_context.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine::testing {

// Owns by value the melody, scale, chords and bounds that an adapter context refers to by pointer.
// A test builds a setup, fills in its fields, then calls context() and passes the result to a
// guard; pitches_at and pitches_of read the moved voices back. The setup must outlive each context
// taken from it, and optional lists must be set before context() runs, because null or non-null is
// decided there.
struct GuardSetup {
    std::string style = "basic-triads";
    std::string side = "below";
    std::optional<double> above;
    std::vector<Note> melody;
    std::vector<double> scale;
    std::optional<OptionalPitchClassLists> chords;
    std::optional<std::vector<double>> roots;
    std::optional<OptionalTexts> qualities;
    std::string closeness = "normal";
    AdapterBounds bounds;
    double bass_floor = 28.0;

    // Bounds are computed once, from the members, since the parameters have been moved from.
    // Assigning side or bass_floor later leaves bounds as built. Three voices below give bass
    // index 2; a lone voice or side "above" gives -1.
    GuardSetup(std::string style_id, std::string side_text, std::size_t voices) : style(std::move(style_id)), side(std::move(side_text)) {
        bounds.side = parse_side(side);
        bounds.voice_count = static_cast<double>(voices);
        bounds.above_ceiling = 84.0;
        bounds.below_ceiling = 84.0;
        bounds.bass_floor = bass_floor;
        bounds.bass_voice_index = (side == "below" || side == "both") && voices >= 2 ? voices - 1.0 : -1.0;
    }

    // Writes the count twice because context() passes on both above and bounds; the two must
    // agree.
    void set_above(double count) {
        above = count;
        bounds.above_voice_count = count;
    }

    void melody_at(const std::vector<double>& pitches) {
        melody.clear();
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
    }

    // The context the chain builds for the register guards; each guard's floor of 40 is its default.
    AdapterContext context() const {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.scale = scale.empty() ? nullptr : &scale;
        c.above_voice_count = above;
        c.bounds = &bounds;
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        c.top_pitch = 96.0;
        c.pitch_classes_by_position = chords ? &*chords : nullptr;
        c.roots = roots ? &*roots : nullptr;
        c.qualities = qualities ? &*qualities : nullptr;
        c.closeness = &closeness;
        return c;
    }
};

// Throws std::out_of_range through at() if a voice has no note at the slot.
inline std::vector<double> pitches_at(const std::vector<Voice>& voices, std::size_t slot) {
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(slot).pitch);
    return out;
}

inline std::vector<double> pitches_of(const Voice& voice) {
    std::vector<double> out;
    for (const Note& n : voice.notes) out.push_back(n.pitch);
    return out;
}

}  // namespace cantor::engine::testing
