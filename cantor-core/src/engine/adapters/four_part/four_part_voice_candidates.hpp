// Candidate pitches for one four-part voice at one slot: chord tones near where the voice is and
// goes, inside its register, on its side of the melody, at a distance that suits the two parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/adapters/four_part/four_part_state.hpp"

namespace cantor::engine {

struct CandidateRequest {
    std::optional<double> previous;
    std::optional<double> next;
    std::vector<double> chord_pcs;  // the classes candidates are built from
    std::vector<double> wanted;     // earn the chord-tone bonus
    std::vector<double> avoided;    // cost extra
    double melody = 0.0;
    double current = 0.0;
    double low = 0.0, high = 0.0;  // inclusive
    bool below = false;
    std::uint8_t part = kAlto;
};

struct Candidate {
    double pitch = 0.0;
    double cost = 0.0;
};

// Preferred vertical distances in semitones between two parts; never empty.
std::vector<double> preferred_part_intervals(std::uint8_t a, std::uint8_t b);
// The same list, read in place.
std::span<const double> preferred_part_interval_table(std::uint8_t a, std::uint8_t b);
std::vector<double> candidate_anchors(const CandidateRequest& r);
double candidate_cost(const SatbIntegrityState& state, const CandidateRequest& r, double a);
// At most six candidates, cheapest first (equal costs: lower pitch first).
std::vector<Candidate> voice_candidates(const SatbIntegrityState& state, const CandidateRequest& r);

struct ChordTonePreferences {
    std::vector<double> wanted;
    std::vector<double> avoided;
};
ChordTonePreferences chord_tone_preferences(double melody_pitch, std::span<const double> chord_pcs,
                                            std::span<const double> covered, std::optional<double> third,
                                            bool third_rule, bool semitone_rule);

// The floor of a voice: the inner floor above the melody; below it the bass floor (bass voice or
// last voice) or the inner floor, each raised by the melody-band floors for a low melody.
double part_floor(const SatbIntegrityState& state, std::size_t voice, bool below, double melody_pitch);
// The pitches with low <= p <= high, p < ceiling - 2 and no harsh interval to the reference, in
// input order, each scored by its fit to the parts' preferred distances from `distance_reference`
// (times 20) plus its distance to the anchor and 0.4 of those to the neighbouring pitches.
struct DistanceScoring {
    double low = 0.0, high = 0.0, ceiling = 0.0;
    double reference = 0.0;           // harsh test
    double distance_reference = 0.0;  // preferred distances
    double anchor = 0.0;
    std::optional<double> previous, next;
    std::uint8_t melody_part = kAlto, part = kAlto;
};
std::vector<Candidate> score_candidates_by_distance(const std::vector<double>& pitches, const DistanceScoring& how);

// Candidates best fitted to the preferred distances between the voice's and the melody's parts
// first, then cheaper; `by_preferred_interval_fit_then_nearness` then nearer the reference pitch.
// Use with a stable sort; a comparison that is not a number ends the request.
struct PreferredFitOrder {
    double melody = 0.0;
    std::uint8_t part = kAlto, melody_part = kAlto;
    bool operator()(const Candidate& x, const Candidate& y) const;
};
struct PreferredFitNearnessOrder {
    PreferredFitOrder fit;
    double reference = 0.0;
    bool operator()(const Candidate& x, const Candidate& y) const;
};
inline PreferredFitOrder by_preferred_interval_fit(double m, std::uint8_t part, std::uint8_t melody_part) {
    return {m, part, melody_part};
}
inline PreferredFitNearnessOrder by_preferred_interval_fit_then_nearness(double m, std::uint8_t part,
                                                                         std::uint8_t melody_part, double r) {
    return {{m, part, melody_part}, r};
}

}  // namespace cantor::engine
