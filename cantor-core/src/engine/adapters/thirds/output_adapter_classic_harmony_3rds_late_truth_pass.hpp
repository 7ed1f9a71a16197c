// The late truth pass of "simple-harmony-3rds": near the end of the chain it brings the added voices
// back onto the classic-thirds contract slot by slot (one voice below; two voices around, below or
// above the melody), then, for two voices above, smooths the far voice on weak beats and aligns it
// over repeated melody pitches. The chain calls it; the pass tests style, side and count itself.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct ClassicHarmony3rdsLateTruthParams {
    double upper_floor = 40.0;
};

void output_adapter_classic_harmony_3rds_late_truth_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// Candidates under the melody m, in the order of their intervals. Each keeps only pitches below m,
// in the scale set when there is one; the ladder floors step up with the melody's register and
// take `floor` above 62; a ceiling lets a pitch up to max(ceiling, 108) through.
std::vector<double> late_truth_lower_voice_pitches(double m, double floor, double ceiling,
                                                   const std::optional<std::vector<double>>& scale);
std::vector<double> late_truth_upper_voice_pitches(const std::vector<double>& intervals, double m, double floor,
                                                   double ceiling, const std::optional<std::vector<double>>& scale);
// 3, 4, 5 under m, chord tones only when the chord list is not empty.
std::vector<double> late_truth_chord_third_pitches(double m, double floor, const std::optional<std::vector<double>>& scale,
                                                   const std::vector<double>& chord);
// 3, 4 under m, at least `floor`; no ladder.
std::vector<double> late_truth_single_voice_third_pitches(double m, double floor,
                                                          const std::optional<std::vector<double>>& scale);
bool late_truth_upper_pitch_allowed(double p, double m, double floor, const std::optional<std::vector<double>>& scale,
                                    const std::vector<double>& chord);

// The cheapest stacked pair (a near voice, b far voice) for two voices on one side: "below" puts a
// over b under the reference, "above" a under b over it. Repeated pairs count once; nothing for no
// pairs.
std::optional<std::pair<double, double>> pick_stacked_pair(const std::vector<std::pair<double, double>>& pairs,
                                                           double c0, double c1, double reference,
                                                           const std::vector<double>& chord, bool strong_beat,
                                                           bool above);

// Three distinct pitch classes holding a root with its fifth and a third.
bool is_complete_triad(double a, double b, double c);

// Over the slots that share a melody pitch, the far voice (voice 1) joins the group's usual
// interval (7, 8 or 9) when at least 70 % of the group holds it and the move is clean.
void align_far_voice_to_melody_pitch(std::vector<Voice>& voices, const std::vector<Note>& melody, std::size_t slots,
                                     const std::optional<std::vector<double>>& scale, double upper_ceiling);

}  // namespace cantor::engine
