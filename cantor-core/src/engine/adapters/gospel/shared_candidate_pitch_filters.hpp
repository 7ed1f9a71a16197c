// Candidate-pitch filters that passes of several styles run while they gather pitches for one voice
// (basic-triads and smooth-pop clean-ups, the below hotspot guard, the sampler's users): each keeps,
// in place and in order, the pitches its test passes. All but the distance filter are settings of
// the one candidate window (`keep_candidates`, theory/pitch_set_filters).
//
// The "flagged allowed set" of these filters: flag off, no pitch-class test; flag on, pc(c) must be
// in the list, and no list passes nothing. The "optional set": no list passes everything.
#pragma once
#include <optional>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// low <= c <= high and the flagged allowed set.
void filter_chord_tones_in_range(std::vector<double>& list, double low, double high, bool flag,
                                 const std::optional<std::vector<double>>& allowed);

// low <= c <= high, c != excluded, c != y with the side flag on (else c > y), and the flagged set.
void filter_off_melody_side_chord_tones(std::vector<double>& list, double low, double high, double excluded,
                                        bool side_flag, double y, bool flag,
                                        const std::optional<std::vector<double>>& allowed);

// low <= c <= high, c < y, pc(c) in the required list, and the optional set.
void filter_below_in_two_sets(std::vector<double>& list, double low, double high, double y,
                              const std::vector<double>& required, const std::optional<std::vector<double>>& optional);

// low <= c <= high, c < y, and the optional set.
void filter_below_optional_chord(std::vector<double>& list, double low, double high, double y,
                                 const std::optional<std::vector<double>>& optional);


// The incoming pitch of each note plan of the gospel one-voice-above transition clean-up, in order.
template <typename Plan>
std::vector<double> collect_eighth_words(const std::vector<Plan>& plans) {
    std::vector<double> out;
    out.reserve(plans.size());
    for (const Plan& p : plans) out.push_back(p.incoming_pitch);
    return out;
}

}  // namespace cantor::engine
