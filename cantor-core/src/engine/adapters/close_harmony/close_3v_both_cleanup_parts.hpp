// The building blocks of the close-harmony "both" clean-up: per-voice candidates and the voicing
// cost. Voice 0 sits above the melody, voices 1 and 2 below it.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace cantor::engine::close_both_cleanup {

using Voicing = std::array<double, 3>;

struct CleanupContext {
    double other_voice_floor = 0.0;
    double last_voice_floor = 0.0;
    double above_pitch_limit = 127.0;
    double general_pitch_limit = 127.0;
    std::optional<std::vector<double>> scale_set;
};

std::vector<double> close_3v_both_cleanup_candidates(std::size_t k, double x, double m,
                                                     const std::vector<double>& chord, std::optional<double> root,
                                                     const CleanupContext& context);
double close_3v_both_cleanup_cost(const Voicing& c, const Voicing& r, double m, const std::vector<double>& chord,
                                  std::optional<double> root, double time, const CleanupContext& context);
// The chord's third is wanted and nothing sounds it (the melody a semitone from it excuses it).
bool absent_chord_third(const Voicing& v, double m, const std::vector<double>& chord, std::optional<double> root);

// close_3v_both_cleanup_cost's terms for one position, grouped by the pitches they read. For an
// ordered voicing the three voices' parts, the two neighbouring pairs' and the rest (the outer
// pair, the chord's third) sum to the cost up to rounding, so the repair bounds a voicing from
// per-position tables and scores in full only those that may win.
class CleanupParts {
public:
    CleanupParts(const Voicing& reference, double melody, const std::vector<double>& chord,
                 std::optional<double> root, double time, const CleanupContext& context);
    double voice(std::size_t k, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double lowest) const;
    double rest(const Voicing& voicing) const;  // at least zero

private:
    const Voicing& reference_;
    double melody_;
    const std::vector<double>& chord_;
    std::optional<double> root_;
    const CleanupContext& context_;
    std::array<double, 3> floor_{};
    bool strong_ = false;
};

// The repair's choice at one position: the cheapest ordered voicing of the lists in list order,
// replacing only on a saving over a millionth, from `current` at its own cost. Bounded, it scores
// in full only the voicings the parts cannot rule out; the choice is the same.
std::pair<Voicing, double> close_3v_both_cleanup_choice(const std::array<std::vector<double>, 3>& lists,
                                                        const Voicing& current, double m,
                                                        const std::vector<double>& chord, std::optional<double> root,
                                                        double time, const CleanupContext& context, bool bounded);

}  // namespace cantor::engine::close_both_cleanup
