/*
 * Scores the musical details of a voicing move: chord tones, how a chord supports a melodic
 * tendency tone, shaping by phrase position, dissonances entered and left, and how independently
 * the voices move. No function keeps state between calls. An open dissonance travels as a
 * DissonanceEntry: detect_dissonance makes it from one move, and dissonance_resolved later tests a
 * new pitch against it, with check_dissonance_resolution adding the wording. Degrees and intervals
 * are doubles compared exactly, so a melody pitch a fraction off a whole degree matches no
 * tendency.
 */
#include "engine/viterbi_dp.hpp"

#include <cmath>

namespace cantor::engine {

namespace {

// The inner fmod keeps the sign of x, so 12 is added and the remainder taken again to land in 0 up
// to 12: -1 stays -1, becomes 11 and remains 11. NaN passes through and then equals no degree.
double pcls(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

// Math.min / Math.max: a NaN operand gives NaN.
double jmin(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? NAN : (a < b ? a : b); }
double jmax(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? NAN : (a > b ? a : b); }

// NaN fails both comparisons and gives 0, the same as no motion.
double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

struct TendencyRow {
    const char* name;
    // Semitones above the tonic, as are `resolution` and the chord roots in `primary` and
    // `secondary`.
    double degree;
    // Read only when the key is minor; in major each row applies.
    bool in_minor;
    double resolution;
    double weight;
    double primary[2];
    double secondary[2];
};

// The degrees are distinct, so at most one row matches and the order of rows does not matter. With
// tonic 0, a melody at 71 has degree 11 and takes the first row, which resolves to degree 0.
constexpr TendencyRow kTendencies[] = {
    {"leading-tone", 11, true, 0, 1.0, {7, 11}, {2, 5}},
    {"supertonic", 2, true, 0, 0.6, {7, 0}, {5, 2}},
    {"raised-four", 6, false, 7, 0.8, {2, 7}, {0, 5}},
    {"lowered-seven", 10, false, 5, 0.5, {5, 10}, {0, 2}},
};

const TendencyRow* tendency_row(double melodyPitch, double tonic, bool isMinor) {
    const double d = pcls(melodyPitch - tonic);
    for (const auto& row : kTendencies) {
        if (row.degree == d && (!isMinor || row.in_minor)) return &row;
    }
    return nullptr;
}

}  // namespace

std::optional<std::vector<double>> chord_pitch_classes(std::optional<double> root,
                                                       const std::optional<std::string>& quality) {
    if (!root) return std::nullopt;
    // A quality not named below keeps the major third and perfect fifth set as defaults.
    const std::string q = quality.value_or("major");
    double third = 4, fifth = 7;
    bool seventh = false;
    if (q == "diminished") {
        third = 3;
        fifth = 6;
    } else if (q == "augmented") {
        fifth = 8;
    } else if (q == "dominant7") {
        seventh = true;
    } else if (q == "minor") {
        third = 3;
    }
    // The root goes in unreduced while the other tones are taken mod 12: root 14, major, gives 14,
    // 6, 9.
    std::vector<double> out{*root};
    auto add = [&](double v) {
        for (double e : out) {
            if (e == v) return;
        }
        out.push_back(v);
    };
    add(std::fmod(*root + third, 12.0));
    add(std::fmod(*root + fifth, 12.0));
    if (seventh) add(std::fmod(*root + 10.0, 12.0));
    return out;
}

std::optional<MelodicTendency> melodic_tendency(double melodyPitch, double tonic, bool isMinor) {
    const TendencyRow* row = tendency_row(melodyPitch, tonic, isMinor);
    if (!row) return std::nullopt;
    return MelodicTendency{row->name, row->resolution, row->weight};
}

// Rewards a tendency tone for moving to its resolution, scaled by how well the chord root supports
// it. With tonic 0, a supertonic at 62 going to 60 earns 15 * 0.6 = 9 over root 7, 4.5 over root 5
// and a flat 2 over a root in neither list. Left unresolved, it earns 1.2, 0.6 and 0 over those
// roots.
double tendency_resolution_score(bool hasNext, double nextPitch, double melodyPitch, double tonic, bool isMinor,
                                 double chordRoot) {
    if (!hasNext) return 0.0;
    const TendencyRow* row = tendency_row(melodyPitch, tonic, isMinor);
    if (!row) return 0.0;
    const double nextDeg = pcls(nextPitch - tonic);
    const double rootDeg = pcls(chordRoot - tonic);
    const bool primary = rootDeg == row->primary[0] || rootDeg == row->primary[1];
    const bool secondary = rootDeg == row->secondary[0] || rootDeg == row->secondary[1];
    if (nextDeg == row->resolution) {
        if (primary) return 15.0 * row->weight;
        if (secondary) return 7.5 * row->weight;
        return 2.0;
    }
    if (primary) return 2.0 * row->weight;
    if (secondary) return row->weight;
    return 0.0;
}

// Each factor is a neutral value (0.5 for the first three, 1 for the last two) plus a phase offset
// times `s`, so s = 0 flattens the arc. At progress 0.6 with s = 1 the tolerance is 0.8 and the
// leap factor 0.6; c = 1 then moves them to 0.95 and 0.4.
PhraseArcProfile phrase_arc_profile(double progress, double s, double c) {
    const double d = jmin(progress, 1.0);
    enum Phase { Opening, Rise, Approach, Release, Close } phase;
    double g0, g1, f0, f1, e;
    // Upper bounds are exclusive, so 0.15 already belongs to Rise. Negative progress falls in
    // Opening, and NaN fails every test and ends in Close.
    if (d < 0.15) {
        phase = Opening;
        // The long decimals are exact doubles: -0.1 is a different value from this one, and
        // tidying it can shift the last bits of a score.
        g0 = -0.3; g1 = -0.09999999999999998; f0 = -0.2; f1 = 0.19999999999999996; e = 0;
    } else if (d < 0.55) {
        phase = Rise;
        g0 = 0; g1 = 0.30000000000000004; f0 = -0.3; f1 = -0.19999999999999996; e = -0.19999999999999996;
    } else if (d < 0.75) {
        phase = Approach;
        g0 = 0.30000000000000004; g1 = 0.09999999999999998; f0 = -0.4; f1 = -0.4; e = -0.4;
    } else if (d < 0.9) {
        phase = Release;
        g0 = -0.09999999999999998; g1 = -0.09999999999999998; f0 = 0.09999999999999998; f1 = 0;
        e = 0.19999999999999996;
    } else {
        phase = Close;
        g0 = -0.4; g1 = -0.3; f0 = 0.4; f1 = 0.5; e = 0.5;
    }
    PhraseArcProfile f;
    f.toleranceFactor = g0 * s + 0.5;
    f.motionFactor = g1 * s + 0.5;
    f.pressureFactor = f0 * s + 0.5;
    f.consonanceFactor = f1 * s + 1;
    f.leapFactor = e * s + 1;
    // Zero, negative or NaN `c` leaves the profile as `s` shaped it.
    if (c > 0) {
        switch (phase) {
            case Opening: break;
            case Rise: f.motionFactor = jmin(1.0, f.motionFactor + 0.1 * c); break;
            case Approach:
                f.toleranceFactor = jmin(1.0, f.toleranceFactor + 0.15 * c);
                f.leapFactor = jmax(0.3, f.leapFactor - 0.2 * c);
                break;
            case Release: f.pressureFactor = jmin(1.0, f.pressureFactor + 0.05 * c); break;
            case Close:
                f.consonanceFactor = f.consonanceFactor + 0.2 * c;
                f.pressureFactor = jmin(1.0, f.pressureFactor + 0.1 * c);
                break;
        }
    }
    return f;
}

// Returns whether the move settles the dissonance; `proper` says whether it went the expected way
// and is written on every path. An entry at 65 expecting "stepwise-down" is settled properly by 64
// or 63, settled but not properly by 66, and not settled by 60.
bool dissonance_resolved(const DissonanceEntry& entry, double pitch, bool& proper) {
    const double x = pitch - entry.pitch;
    const double a = sign_of(x);
    const bool step = std::fabs(x) > 0 && std::fabs(x) <= 2;
    proper = false;
    const std::string& r = entry.expectedResolution;
    if (r == "return") {
        // The condition tests that a direction is present, not that it is nonzero; without one, a
        // downward move counts as the return. Only the sign is compared, so a return may be of any
        // size.
        const double want = entry.direction ? -*entry.direction : -1.0;
        if (a == want) {
            proper = true;
            return true;
        }
        return false;
    }
    if (r == "stepwise-up" || r == "stepwise-down") {
        if (!step) return false;
        proper = (r == "stepwise-up") ? a == 1.0 : a == -1.0;
        return true;
    }
    if (r == "continue-direction") {
        if (entry.direction && a == *entry.direction) {
            proper = true;
            return true;
        }
        return false;
    }
    return false;
}

ResolutionCheck check_dissonance_resolution(const DissonanceEntry& entry, double pitch) {
    bool proper = false;
    if (!dissonance_resolved(entry, pitch, proper)) {
        return {false, "unresolved", "Dissonance not properly resolved"};
    }
    const std::string& r = entry.expectedResolution;
    if (r == "return") return {true, "proper", "Returned to origin"};
    if (r == "continue-direction") return {true, "proper", "Continued in direction"};
    // Only the stepwise kinds get this far, and they alone can be resolved without being proper.
    if (proper) return {true, "proper", r == "stepwise-up" ? "Resolved stepwise up" : "Resolved stepwise down"};
    return {true, "acceptable", "Resolved stepwise (wrong direction)"};
}

std::optional<DissonanceEntry> detect_dissonance(double previousPitch, double pitch, double previousMelodyPitch,
                                                 double melodyPitch, bool checkpoint) {
    // The interval is left unfolded, so both sides of the octave are listed below: 2 and 10, 1 and
    // 11.
    const double ic = std::fmod(std::fabs(pitch - melodyPitch), 12.0);
    if (!(ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11)) return std::nullopt;
    const double v = pitch - previousPitch;
    const bool step = std::fabs(v) > 0 && std::fabs(v) <= 2;
    DissonanceEntry e;
    e.pitch = pitch;
    e.startSlot = -1.0;
    // Only a step records a direction. From 60 to 62 under a melody at 72 the interval is 10: at a
    // checkpoint this is a neighbor that should turn back down, elsewhere a passing tone that
    // should keep rising.
    if (step) {
        e.direction = sign_of(v);
        e.kind = checkpoint ? "neighbor" : "passing";
        e.expectedResolution = checkpoint ? "return" : "continue-direction";
    } else {
        e.kind = checkpoint ? (v == 0 ? "suspension" : "appoggiatura") : "unknown";
        e.expectedResolution = "stepwise-down";
    }
    return e;
}

// Adds one term per previous voice against the melody motion `x` and one per pair of voices, so
// the sum grows with the number of voices. From {60, 64} to {62, 64} with x = 2, the first voice
// copies the melody for 0, the still one earns 0.8 and the pair 0.4, in all 1.2.
double voice_independence_score(const Voicing& previous, const Voicing& current, double x) {
    const auto& P = previous.pitches;
    const auto& C = current.pitches;
    const std::size_t n = P.size();
    auto moving = [&](std::size_t i) { return i >= C.size() || C[i] - P[i] != 0; };
    // Two lacking voices both have NaN motion, whose sign is 0, so a sign test alone would call
    // them alike; the lacking flags below keep that pair at the full 0.5.
    auto motion = [&](std::size_t i) { return i < C.size() ? C[i] - P[i] : NAN; };
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool mi = moving(i);
        const double m = motion(i);
        // A voice the current voicing lacks moves against the melody and every other voice.
        const bool lacking = i >= C.size();
        if (x == 0) {
            sum += mi ? 0.8 : 0.0;
        } else if (!mi) {
            sum += 0.8;
        } else if (lacking || sign_of(m) != sign_of(x)) {
            sum += 1.0;
        } else if (m != x) {
            sum += 0.3;
        }
        // Starting at i + 1 counts each pair once.
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool mj = moving(j);
            const double mj_motion = motion(j);
            const bool lacking_j = j >= C.size();
            if (mi) {
                if (!mj) sum += 0.4;
                else if (lacking || lacking_j || sign_of(m) != sign_of(mj_motion)) sum += 0.5;
                else if (m != mj_motion) sum += 0.15;
            } else if (mj) {
                sum += 0.4;
            }
        }
    }
    return sum;
}

}  // namespace cantor::engine
