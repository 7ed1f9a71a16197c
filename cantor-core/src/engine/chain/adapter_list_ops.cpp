/*
 * Turns notes, voices, chord states and validation records into flat lists for other passes. The
 * functions share no state and need no call order. Most copy values out, but the three validation
 * filters return pointers into the caller's records, so their results depend on that vector
 * staying in place. Chord roots need a real lookup, which goes through a ChordEventIndex built
 * once per call.
 */
#include "engine/chain/adapter_list_ops.hpp"

#include <array>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::vector<double> note_starts(const std::vector<Note>& notes) {
    std::vector<double> out;
    out.reserve(notes.size());
    for (const Note& n : notes) out.push_back(n.start);
    return out;
}

std::vector<std::string> numeral_I_per_value(const std::vector<double>& values) {
    return std::vector<std::string>(values.size(), "I");
}

std::vector<std::string> chord_labels_of_states(const std::vector<ChordState>& states) {
    std::vector<std::string> out;
    out.reserve(states.size());
    for (const ChordState& s : states) out.push_back(s.chord);
    return out;
}

std::vector<std::pair<double, double>> first_two_of_triples(const std::vector<std::array<double, 3>>& triples) {
    std::vector<std::pair<double, double>> out;
    out.reserve(triples.size());
    for (const auto& t : triples) out.emplace_back(t[0], t[1]);
    return out;
}

std::vector<std::string> satb_role_names(const std::vector<std::uint8_t>& codes) {
    static const char* const kNames[4] = {"soprano", "alto", "tenor", "bass"};
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (std::uint8_t code : codes) {
        // The check stands before the lookup because kNames has four entries: code 3 gives "bass",
        // while code 4 would index past the end.
        check_invariant(code < 4, "four-part role code names a role");
        out.push_back(kNames[code]);
    }
    return out;
}

std::vector<std::int64_t> index_range(std::int64_t a, std::int64_t b) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = a; i < b; ++i) out.push_back(i);
    return out;
}

std::vector<double> pitches_at_previous_slot(const std::vector<Voice>& voices, std::size_t k) {
    std::vector<double> out;
    // k is unsigned, so at 0 the k - 1 below would wrap to a huge index that the size test lets
    // through.
    if (k == 0) return out;
    for (const Voice& v : voices) {
        // Short voices add nothing, so positions in the result need not match voice numbers. With
        // k = 2 and voices of 3 and 1 notes, only the first voice's second note comes back.
        if (v.notes.size() >= k) out.push_back(v.notes[k - 1].pitch);
    }
    return out;
}

std::vector<std::optional<double>> chord_roots_at_positions(const std::vector<double>& positions,
                                                            const std::vector<ChordEvent>& chords, double tonic) {
    std::vector<std::optional<double>> out;
    out.reserve(positions.size());
    // One index serves all positions, so the chords are put in order once rather than per lookup.
    const ChordEventIndex index(chords);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        out.push_back(chord_symbol_quality(index, positions[i], i, tonic).root);
    }
    return out;
}

std::vector<double> keep_below(const std::vector<double>& values, double bound) {
    std::vector<double> out;
    for (double v : values) {
        if (v < bound) out.push_back(v);
    }
    return out;
}

std::vector<double> keep_not_equal(const std::vector<double>& values, double v) {
    std::vector<double> out;
    for (double e : values) {
        if (e != v) out.push_back(e);
    }
    return out;
}

std::vector<const ValidationVoiceRecord*> keep_differing_texts(const std::vector<ValidationVoiceRecord>& records) {
    std::vector<const ValidationVoiceRecord*> out;
    for (const auto& r : records) {
        // The pointer aims into records and dangles once the caller destroys that vector or makes
        // it reallocate.
        if (r.side != r.name) out.push_back(&r);
    }
    return out;
}

std::vector<const ValidationVoiceRecord*> records_named(const std::vector<ValidationVoiceRecord>& records,
                                                        std::string_view name) {
    std::vector<const ValidationVoiceRecord*> out;
    for (const auto& r : records) {
        if (r.name == name) out.push_back(&r);
    }
    return out;
}

std::vector<const ValidationVoiceRecord*> records_on_side(const std::vector<ValidationVoiceRecord>& records,
                                                          std::string_view side) {
    std::vector<const ValidationVoiceRecord*> out;
    for (const auto& r : records) {
        if (r.side == side) out.push_back(&r);
    }
    return out;
}

std::vector<double> pitches_below_reference_in_bounds(const std::vector<double>& pitches, double reference,
                                                      double floor, double ceiling,
                                                      const std::optional<std::vector<double>>& allowed) {
    std::vector<double> out;
    for (double p : pitches) {
        // Negated acceptance tests also drop a NaN pitch. The reference is exclusive and the
        // bounds are inclusive: with reference 60, floor 48 and ceiling 60, 48 stays and 60 goes.
        if (!(p < reference) || !(floor <= p && p <= ceiling)) continue;
        if (allowed && !contains_value(*allowed, pitch_class(p))) continue;
        out.push_back(p);
    }
    return out;
}

}  // namespace cantor::engine
