/*
 * Grades the lines on a grid of voices by positions, running seven independent checks that append
 * to one shared defect list. The first line's length sets how many positions the vertical and
 * parallel checks visit, while the leap check follows each line's own length. Pitch 0 is the
 * common mark for silence, and a missing entry reads the same way, so lines of unequal length can
 * be compared. After the last check the list is sorted by weight and tallied into the hard and
 * soft counts.
 */
#include "engine/repair/defect_scanner.hpp"

#include <algorithm>
#include <cmath>

#include "engine/search/constraint_satisfaction.hpp"
#include "engine/repair/message_text.hpp"
#include "engine/search/sounding_pitch_checks.hpp"

namespace cantor::engine {
namespace {

// Equal pitches give 0, a value that matches neither direction, so a held note counts as neither
// rising nor falling in the leap and lockstep checks.
double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

std::string num(double x) { return format_defect_number(x); }

Defect make_defect(const char* severity, std::vector<double> positions, std::vector<double> voices,
                   std::string message, double weight, DefectKind kind) {
    return Defect{severity, std::move(positions), std::move(voices), std::move(message), weight, kind};
}

}  // namespace

std::string format_defect_number(double value) { return format_message_number(value); }

DefectScanResult scan_defects(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches,
                              const DefectScanConfig& config) {
    DefectScanResult result;
    // This return has to come first, because lines[0] is read just below.
    if (lines.empty()) return result;
    const std::size_t n = lines.size();
    const std::size_t P = lines[0].notes.size();
    const std::size_t M = melodyPitches.size();
    auto has = [&](std::size_t k, std::size_t p) { return p < lines[k].notes.size(); };
    // A position past the end of a line reads as 0.0, so the checks can index each line by any
    // position without going out of bounds.
    auto pitch = [&](std::size_t k, std::size_t p) { return has(k, p) ? lines[k].notes[p].pitch : 0.0; };
    auto melody = [&](std::size_t p) { return p < M ? melodyPitches[p] : 0.0; };
    std::vector<Defect>& out = result.defects;

    // 1. Crossings.
    for (std::size_t p = 0; p < P; ++p) {
        // One chord as a column: entry k is line k, with 0 for silent lines. The column keeps its
        // full length so that an entry's place is still the voice number.
        std::vector<double> vertical(n);
        for (std::size_t k = 0; k < n; ++k) vertical[k] = pitch(k, p);
        if (n >= 2) {
            for (const ConstraintRecord& record : build_ordering_constraints(vertical, static_cast<double>(p))) {
                const double i = record.variables.at(0);
                // The record's first variable is the upper index of an adjacent pair and its
                // partner is the next one, hence ii + 1. The at() calls throw if an index falls
                // outside the column.
                const std::size_t ii = static_cast<std::size_t>(i);
                // A silent line stands nowhere, so it cannot cross a sounding one.
                if (vertical.at(ii) == 0.0 || vertical.at(ii + 1) == 0.0) continue;
                out.push_back(make_defect("hard", {double(p)}, {i, i + 1},
                                          fill_message_template("Voice crossing between voices {} and {} at position {}",
                                                                {num(i), num(i + 1), num(double(p))}),
                                          100, DefectKind::VoiceCrossing));
            }
        }
        if (p < M) {
            // Silent lines hold 0, so they lose the maximum to any sounding line. With 0, 64 and
            // 60 the top is 64.
            double top = vertical[0];
            for (double x : vertical) top = std::max(top, x);
            // When several lines share the top pitch, the lowest line number is blamed, and the
            // position yields a single finding against the melody.
            double v = -1;
            for (std::size_t k = 0; k < n; ++k)
                if (vertical[k] == top) {
                    v = double(k);
                    break;
                }
            // The comparison is strict: a line on the same pitch as the melody is not a crossing.
            if (melodyPitches[p] < top) {
                out.push_back(make_defect("hard", {double(p)}, {v},
                                          fill_message_template("Voice {} ({}) crosses above melody ({}) at position {}",
                                                                {num(v), num(top), num(melodyPitches[p]), num(double(p))}),
                                          100, DefectKind::VoiceCrossing));
            }
        }
    }

    // 2. Parallel perfects, the melody standing as part -1.
    if (!config.allowParallelPerfects) {
        for (std::size_t p = 1; p < P; ++p) {
            // The melody goes in first, so part 0 is the melody and part k + 1 is line k in both
            // columns. The two must be built in the same order, since the records index them
            // alike.
            std::vector<double> previous{melody(p - 1)};
            std::vector<double> current{melody(p)};
            for (std::size_t k = 0; k < n; ++k) {
                previous.push_back(pitch(k, p - 1));
                current.push_back(pitch(k, p));
            }
            for (const ConstraintRecord& record : find_parallel_perfects(previous, current, double(p))) {
                const std::size_t a = static_cast<std::size_t>(record.variables.at(0));
                const std::size_t b = static_cast<std::size_t>(record.variables.at(1));
                // A part that is silent on either side (or a position past the melody) has no motion.
                if (previous.at(a) == 0.0 || previous.at(b) == 0.0 || current.at(a) == 0.0 || current.at(b) == 0.0)
                    continue;
                const char* name = record.rule == ConstraintRule::parallelFifths ? "fifth" : "octave";
                out.push_back(make_defect("hard", {double(p - 1), double(p)}, {double(a) - 1, double(b) - 1},
                                          fill_message_template("Parallel {} at position {}", {name, num(double(p))}),
                                          90, DefectKind::ParallelPerfect));
            }
        }
    }

    // 3. Unison collisions.
    if (n >= 2) {
        // Every pair is compared, not just neighbours, so three lines on pitch 60 give three
        // findings: 0/1, 0/2 and 1/2.
        for (std::size_t p = 0; p < P; ++p)
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b) {
                    if (!has(b, p)) continue;
                    const double x = pitch(a, p);
                    if (x != pitch(b, p) || x == 0.0) continue;
                    out.push_back(make_defect(
                        "soft", {double(p)}, {double(a), double(b)},
                        fill_message_template("Unison collision between voices {} and {} at position {} (pitch {})",
                                              {num(double(a)), num(double(b)), num(double(p)), num(x)}),
                        70, DefectKind::UnisonCollision));
                }
    }

    // 4. Spacing.
    if (n >= 2) {
        for (std::size_t p = 0; p < P; ++p)
            for (std::size_t k = 0; k + 1 < n; ++k) {
                if (!has(k + 1, p)) continue;
                const double x = pitch(k, p);
                const double y = pitch(k + 1, p);
                if (x == 0.0 || y == 0.0) continue;
                // The pair k = n - 2 is the last one and gets the wider limit; with two lines that
                // is the sole pair. Under the default limits and three lines, a distance of 17 is
                // reported between voices 0 and 1 (over 12) but passes between 1 and 2 (within
                // 19).
                const double limit = k == n - 2 ? config.maxLowestPairSpacing : config.maxAdjacentSpacing;
                const double distance = std::fabs(x - y);
                // A distance equal to the limit is allowed.
                if (!(distance > limit)) continue;
                out.push_back(make_defect(
                    "soft", {double(p)}, {double(k), double(k + 1)},
                    fill_message_template("Spacing {} exceeds max {} between voices {} and {} at position {}",
                                          {num(distance), num(limit), num(double(k)), num(double(k + 1)), num(double(p))}),
                    60, DefectKind::SpacingViolation));
            }
    }

    // 5. Dissonance on the strong (even) positions.
    for (std::size_t p = 0; p < P && p < M; p += 2) {
        for (std::size_t v = 0; v < n; ++v) {
            if (!has(v, p) || pitch(v, p) == 0.0) continue;
            // Octaves are folded away but the interval is not inverted, which is why seconds (1,
            // 2) and sevenths (10, 11) are both listed below. Melody 72 over 62 gives 10 and is
            // reported; over 57 it gives 15, folded to 3, and passes.
            const double ic = std::fmod(std::fabs(pitch(v, p) - melodyPitches[p]), 12.0);
            if (!(ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11)) continue;
            out.push_back(make_defect("soft", {double(p)}, {double(v)},
                                      fill_message_template("Dissonant interval {} on strong beat at position {}, voice {}",
                                                            {num(ic), num(double(p)), num(double(v))}),
                                      50, DefectKind::StrongBeatDissonance));
        }
    }

    // 6. Unrecovered leaps, each line over its own entries.
    for (std::size_t v = 0; v < n; ++v) {
        const auto& notes = lines[v].notes;
        for (std::size_t p = 1; p < notes.size(); ++p) {
            const double prev = notes[p - 1].pitch;
            const double cur = notes[p].pitch;
            // A rest on either side breaks the line, so no leap is measured across silence.
            if (prev == 0.0 || cur == 0.0) continue;
            const double leap = std::fabs(cur - prev);
            // A fifth (7 semitones) still passes; 8 is the smallest whole-semitone leap that needs
            // recovery.
            if (!(leap > 7.0)) continue;
            bool recovered = false;
            // A leap into the last note, or one followed by silence, has nothing to recover it and
            // stays a defect.
            if (p + 1 < notes.size() && notes[p + 1].pitch != 0.0) {
                const double d = notes[p + 1].pitch - cur;
                // Recovery means a step of at most 2 semitones against the leap's direction. 60,
                // 69, 67 recovers; 60, 69, 71 goes on the same way and does not, nor does
                // repeating 69.
                recovered = std::fabs(d) > 0 && std::fabs(d) <= 2 && sign_of(d) != sign_of(cur - prev);
            }
            if (recovered) continue;
            out.push_back(make_defect("soft", {double(p)}, {double(v)},
                                      fill_message_template("Unrecovered leap of {} semitones in voice {} at position {}",
                                                            {num(leap), num(double(v)), num(double(p))}),
                                      40, DefectKind::UnrecoveredLeap));
        }
    }

    // 7. Lockstep with the melody.
    if (config.checkLockstep) {
        for (std::size_t p = 1; p < P && p < M; ++p) {
            const double dm = sign_of(melodyPitches[p] - melodyPitches[p - 1]);
            // A repeated melody pitch has no direction to follow, so the position is skipped.
            if (dm == 0) continue;
            bool lockstep = true;
            for (std::size_t k = 0; k < n && lockstep; ++k) {
                const double a = pitch(k, p - 1);
                const double b = pitch(k, p);
                // One line that is silent, held or moving the other way is enough to clear the
                // position. With a single line, any move in the melody's direction is reported.
                if (a == 0.0 || b == 0.0 || sign_of(b - a) != dm) lockstep = false;
            }
            if (!lockstep) continue;
            std::vector<double> all;
            for (std::size_t k = 0; k < n; ++k) all.push_back(double(k));
            out.push_back(make_defect("soft", {double(p)}, std::move(all),
                                      fill_message_template("All {} voices move in lockstep with melody at position {}",
                                                            {num(double(n)), num(double(p))}),
                                      30, DefectKind::Lockstep));
        }
    }

    // The checks append in falling weight, from 100 down to 30, and the stable sort keeps equal
    // weights in the order they were found. A new check can therefore be placed anywhere above
    // without upsetting the result's order.
    std::stable_sort(out.begin(), out.end(), [](const Defect& a, const Defect& b) { return a.weight > b.weight; });
    for (const Defect& d : out) {
        // The tally compares the severity text, so a defect with any other word would be listed
        // but not counted.
        if (d.severity == "hard") result.hardCount += 1;
        if (d.severity == "soft") result.softCount += 1;
    }
    result.hasHardViolations = result.hardCount != 0;
    return result;
}

}  // namespace cantor::engine
