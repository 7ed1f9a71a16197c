// Small voices, melodies and contexts for the four-part tests.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/adapters/four_part/four_part_state.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/chain/adapter_chain_types.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace cantor::engine::four_part_test {

// One note per beat.
inline Voice line(const std::vector<double>& pitches) {
    Voice v;
    // Note i starts on beat i and lasts one beat, so lines of equal length meet slot by slot.
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back({pitches[i], double(i), 1.0, std::nullopt, std::nullopt});
    return v;
}

inline std::vector<double> pitches(const Voice& v) {
    std::vector<double> out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

// The context of a "four-part-satb" call, owning what it points at.
struct Call {
    std::string style = "four-part-satb";
    std::string side = "both";
    std::vector<Note> melody;
    OptionalPitchClassLists tones;
    std::vector<double> roots;
    OptionalTexts qualities;
    AdapterBounds bounds;
    std::optional<std::string> role;
    std::optional<double> above;
    // The returned context points into this Call, so the Call has to stay alive and in place while
    // the context, or a state that kept its pointers, is in use.
    AdapterContext context() const {
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.melody = &melody;
        ctx.pitch_classes_by_position = &tones;
        // An empty list is left out of the context, so a test that sets no roots runs as one
        // without known roots.
        if (!roots.empty()) ctx.roots = &roots;
        if (!qualities.empty()) ctx.qualities = &qualities;
        if (role) ctx.role_text = *role;
        ctx.above_voice_count = above;
        ctx.bounds = &bounds;
        ctx.pivot_count = 0;
        ctx.lower = bounds.bass_floor;
        ctx.params = FourPartIntegrityParams{.voice_floor = bounds.lower_band.second};
        return ctx;
    }
};

// One note per melody note in every voice, one chord per slot.
struct Piece {
    Call call;
    std::vector<Voice> voices;
    std::optional<SatbIntegrityState> state;
    using List = std::vector<double>;
    Piece(std::string role, std::optional<double> above, std::vector<List> parts, List melody, std::vector<List> chords) {
        call.role = std::move(role);
        call.above = above;
        call.melody = line(melody).notes;
        for (const List& c : chords) call.tones.push_back(c);
        for (const List& p : parts) voices.push_back(line(p));
        // The state works on this object's voices in place, so they must be filled first; tests
        // then read repaired pitches straight from voices.
        state = build_satb_integrity_state(voices, call.context());
        // The last voice is taken as the bass. At least one voice is needed, since the subtraction
        // wraps around on an empty list.
        state->bass_voice_index = voices.size() - 1;
    }
    // A copied state would go on referring to the voices of the source Piece.
    Piece(const Piece&) = delete;
    double at(std::size_t v, std::size_t s) const { return voices[v].notes[s].pitch; }
};

}  // namespace cantor::engine::four_part_test
