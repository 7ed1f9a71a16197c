// The pair of voices above the melody in the smooth-pop pair clean-up: its ceiling and crossing
// decision per slot, the candidate pitches of each voice, the pair cost and the clash repair pitch.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

enum class PairRole { kLower, kUpper };

struct PairCleanupSettings {
    double soft_ceiling = 84.0;
    double voice_floor = 40.0;
    double reference_top = 96.0;
    bool diminished_tritone_allowed = false;
    std::optional<std::vector<double>> allowed;  // distinct pitch classes; absent allows all
};

struct PairChordTones {
    std::vector<double> tones;
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
};

double raised_pair_ceiling(const PairCleanupSettings& s, double m);
// The soft ceiling while a clean pair fits under it, else the raised bound when that leaves room.
double pair_ceiling(const PairCleanupSettings& s, double m);
// Whether the pair may sit at or below the melody at this slot.
bool pair_may_cross_melody(const PairCleanupSettings& s, double m, double pa, double pb,
                           const std::vector<double>& tones);
// 1 to 18 pitches for the role, best first.
std::vector<double> pair_voice_candidates(const PairCleanupSettings& s, PairRole role, double x0, double other,
                                          double m, const PairChordTones& chord, bool relaxed);
double pair_cost(const PairCleanupSettings& s, double a, double b, double p0, double p1, double m,
                 const PairChordTones& chord, bool relaxed, double start);
// The nearest clean pitch of low..high on the moving voice's side of the other voice.
std::optional<double> clash_repair_pitch(const PairCleanupSettings& s, double m, const std::vector<double>& tones,
                                         double x, double low, double high, double other, bool moving_lower);

}  // namespace cantor::engine
