/*
 * Grades how well the generated harmony keeps the promise of its style, one assessment per melody
 * note. The report builder gathers the pitches sounding at each note's start, sorts them, takes
 * one vertical reading of them, and runs the checks of the style's family against a shared
 * context. The checks only append issues, and the score is then derived from the issue list. Two
 * later passes compare assessments across time, so they must run after the list is complete; they
 * append further issues and score again the assessments they touch.
 */
#include "engine/routes/sonority_fit.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>

#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/sounding_pitch_checks.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/routes/generate_output_wrapping.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

namespace {

// C++ `%` keeps the sign of the dividend, so a negative remainder is lifted by 12: -1 gives 11,
// and -12 gives 0.
std::int64_t mod12(std::int64_t v) {
    std::int64_t r = v % 12;
    return r < 0 ? r + 12 : r;
}

// Rounds to the nearest semitone before the wrap, so 60.6 counts as 61 and gives 1.
int int_pitch_class(double x) { return static_cast<int>(mod12(round_saturating(x))); }

// Folds a signed distance to the shorter way round the octave, giving 0 to 6. A distance of 11 and
// one of -1 both give 1, which is how the color check recognises a semitone in either direction.
double interval_class_of(double x) {
    double m = std::fmod(x, 12.0);
    if (m < 0.0) m += 12.0;
    return std::min(m, 12.0 - m);
}

// The wrap keeps the array index within 0 to 11 for a pitch class of either sign.
const char* note_name(int pc) {
    static constexpr std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    return names[static_cast<size_t>(mod12(pc))];
}

// The tolerance absorbs float noise but does not wrap round the octave: 11.9999999 does not match
// 0. Callers therefore reduce the value with `pitch_class` first.
bool near_any(double value, const std::vector<double>& values) {
    return std::any_of(values.begin(), values.end(), [&](double v) { return std::fabs(v - value) < 1e-6; });
}

std::string count_text(double count) { return std::to_string(static_cast<long long>(count)); }

// Compares exactly, so a caller with doubles must round them before asking.
template <typename T>
bool in(T value, std::initializer_list<T> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The roughness of the ascending harmony with the melody pitch, each run of one pitch read once.
double sounding_roughness(const std::vector<double>& harmony, double melody) {
    // Parallel lists: `counts[i]` tells how many harmony notes share `pitches[i]`. Only neighbours
    // are compared, so equal pitches merge only when the harmony is sorted. For 60, 60, 64 the
    // lists become 60, 64 and 2, 1.
    std::vector<double> pitches, counts;
    for (double p : harmony) {
        if (!pitches.empty() && pitches.back() == p) {
            counts.back() += 1.0;
        } else {
            pitches.push_back(p);
            counts.push_back(1.0);
        }
    }
    // The melody gets an entry of its own with count 1, even if the harmony already holds that
    // pitch, and it goes last whether or not it is the highest.
    pitches.push_back(melody);
    counts.push_back(1.0);
    return roughness_penalty_of_counts(pitches, counts);
}

}  // namespace

std::string sonority_float_text(double x) { return shortest_number_text(x); }

// Writes whole numbers with a trailing ".0", so {0, 4, 7} becomes "[0.0, 4.0, 7.0]", and switches
// to exponent form for very large or very small magnitudes. An empty list gives "[]".
std::string sonority_float_list_text(const std::vector<double>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        const double x = values[i];
        const double mag = std::fabs(x);
        // Zero is excluded by hand, because its magnitude would otherwise pass the `< 1e-4` test
        // and print in exponent form.
        if (std::isfinite(x) && x != 0.0 && (mag >= 1e16 || mag < 1e-4)) {
            char buf[64];
            const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
            std::string text(buf, res.ptr);
            const size_t e = text.find('e');
            // `to_chars` writes a sign and at least two exponent digits. The plus sign and the
            // leading zeros are dropped, while a minus is remembered and put back: "1e+16" becomes
            // "1e16" and "5e-05" becomes "5e-5".
            std::string exponent = text.substr(e + 1);
            const bool negative = !exponent.empty() && exponent[0] == '-';
            if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
            while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
            out += text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
            continue;
        }
        std::string text = shortest_number_text(x);
        // Infinities and NaN are left without the ".0" suffix.
        if (std::isfinite(x) && text.find('.') == std::string::npos) text += ".0";
        out += text;
    }
    return out + "]";
}

std::string sonority_int_list_text(const std::vector<long long>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

// Picks the set of checks a style is judged by. The interval trait is tested first and so wins
// over the named styles below it, and a style that matches nothing falls to "chordal". The
// returned views point at string literals, so they stay valid after the call.
std::string_view sonority_style_family(StyleId style) {
    if (style_traits(style).interval_style) return "interval";
    if (style == StyleId::AddRichness) return "color";
    if (style == StyleId::GospelVoicings) return "warmth";
    if (style == StyleId::QuartalVoicings) return "quartal";
    if (style == StyleId::Counterpoint) return "counterpoint";
    if (style == StyleId::PedalBass) return "pedal";
    return "chordal";
}

// The severity string feeds the score: "error" and "warning" have weights of their own there, and
// any other text is weighed as the mildest.
void push_sonority_issue(std::vector<SonorityIssue>& issues, std::string code, std::string severity,
                         std::string detail) {
    issues.push_back(SonorityIssue{std::move(code), std::move(severity), std::move(detail)});
}

// Starts at 1 and subtracts 0.4 per error, 0.15 per warning and 0.05 per other issue, with a floor
// of 0. One error and two warnings leave 0.3; three errors already reach 0. It works from the
// whole list each time, so it has to be called again after any issue is appended.
double sonority_fit_score(const std::vector<SonorityIssue>& issues) {
    double sum = 0.0;
    for (const auto& issue : issues) {
        sum += issue.severity == "error" ? 0.4 : issue.severity == "warning" ? 0.15 : 0.05;
    }
    const double score = 1.0 - sum;
    return score > 0.0 ? score : 0.0;
}

// ---- Chordal checks --------------------------------------------------------------------------

void check_planned_chord(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    const SonorityReading& r = *n.reading;
    // Remembers that the missing third was reported, so the same hollow stack does not also earn a
    // root mismatch below.
    bool hollow = false;
    if (n.plannedRoot) {
        const double root = *n.plannedRoot;
        if (n.plannedPitchClasses && n.harmonyPitches.size() >= 2) {
            // Planned tones exactly 3 or 4 semitones above the root. A plan may hold both, and the
            // stack counts as hollow only if each of them is lacking.
            std::vector<double> thirds;
            for (double p : *n.plannedPitchClasses) {
                const double iv = pitch_class(p - root);
                if (iv == 3.0 || iv == 4.0) thirds.push_back(p);
            }
            if (!thirds.empty()) {
                const bool lacks_every_third = std::all_of(thirds.begin(), thirds.end(), [&](double t) {
                    return lacks_planned_third(t, r.melodyPitchClass, r.soundingPitchClasses);
                });
                if (lacks_every_third) {
                    push_sonority_issue(issues, "hollow_missing_third", "warning",
                                        "planned chord's 3rd (" + sonority_float_list_text(thirds) +
                                            ") absent from stack " + sonority_float_list_text(r.soundingPitchClasses));
                    hollow = true;
                }
            }
        }
        const auto& rec = r.recognizedChord;
        if (rec && rec->confidence >= 0.8 && rec->rootPitchClass != pitch_class(root) && !hollow) {
            // With planned pitch classes at hand, a different recognised root matters only if some
            // planned tone is not sounding. A plan of {0, 4, 7, 9} on root 0 may be recognised
            // with root 9, but if all four tones sound, nothing is reported. Without planned pitch
            // classes the mismatch is reported as it stands.
            bool report = true;
            if (n.plannedPitchClasses) {
                report = std::any_of(n.plannedPitchClasses->begin(), n.plannedPitchClasses->end(), [&](double p) {
                    return !near_any(pitch_class(p), r.soundingPitchClasses);
                });
            }
            if (report) {
                char confidence[32];
                std::snprintf(confidence, sizeof confidence, "%.2f", rec->confidence);
                push_sonority_issue(issues, "planned_vs_sounding_mismatch", "warning",
                                    "planned root pc " + sonority_float_text(root) +
                                        " but the sounding pitch-class SET reads as " + rec->symbol +
                                        " (bass-blind set recognizer, confidence " + confidence + ")");
            }
        }
    }
    if (r.mudPairCount > 0.0)
        push_sonority_issue(issues, "low_register_mud", "warning",
                            count_text(r.mudPairCount) + " muddy low-register pair(s)");
    // A severe pair counts only if at least one of its notes is a harmony note outside the chord
    // tones. The melody is exempt on either side of the pair, and a clash between two chord tones
    // is accepted as part of the chord. `p.count` weighs a pair that stands for several.
    double severe = 0.0;
    for (const auto& p : r.pairs) {
        if (!p.severe) continue;
        const bool low_off = p.lowRole != "melody" && !near_any(pitch_class(p.lowPitch), r.chordTonePitchClasses);
        const bool high_off = p.highRole != "melody" && !near_any(pitch_class(p.highPitch), r.chordTonePitchClasses);
        if (low_off || high_off) severe += p.count;
    }
    if (severe > 0.0)
        push_sonority_issue(issues, "severe_pair", "error", count_text(severe) + " severe non-chord-tone dissonant pair(s)");
}

// Adds at most one issue: none if a color tone sounds, a warning if the plan held one that was
// dropped, otherwise an info. The caller passes the codes and the label, which lets the color and
// warmth families share the logic.
void check_color_tone(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues,
                      std::string_view code_without_color, std::string_view code_dropped, std::string_view label) {
    if (!n.plannedRoot || n.harmonyPitches.empty()) return;
    const SonorityReading& reading = *n.reading;
    const double r = pitch_class(*n.plannedRoot);
    // Color means 2, 5, 9, 10 or 11 semitones above the root. The rounding comes first because the
    // set lookup compares doubles exactly.
    auto color = [](double interval) { return in<double>(std::round(interval), {2, 5, 9, 10, 11}); };
    for (double s : reading.soundingPitchClasses) {
        if (color(pitch_class(s - r))) return;
    }
    const std::string stack = sonority_float_list_text(reading.soundingPitchClasses);
    if (n.plannedPitchClasses) {
        for (double p : *n.plannedPitchClasses) {
            // A planned color tone a semitone from the melody is not held against the voicing.
            // With root 0, planned {0, 4, 7, 11} and a bare triad sounding, melody class 0 lies a
            // semitone from 11, so the result is the mild plain code; melody class 4 gives the
            // dropped-color warning.
            if (color(pitch_class(pitch_class(p) - r)) && interval_class_of(pitch_class(p) - reading.melodyPitchClass) != 1.0) {
                push_sonority_issue(issues, std::string(code_dropped), "warning",
                                    std::string(label) +
                                        ": the planned chord carried an extension/color tone but the voiced stack " +
                                        stack + " dropped it to a bare triad (broken promise)");
                return;
            }
        }
    }
    push_sonority_issue(issues, std::string(code_without_color), "info",
                        std::string(label) + ": no extension/color tone in the stack " + stack +
                            " (plain triad \u2014 contract permits occasional plainness; counted for the corpus color rate)");
}

// Asks whether the labelled chord is present at all, then whether the bass belongs to it, and if
// not, which root the sonority suggests instead. It needs a planned root and at least three
// harmony notes, and adds at most one issue, since each outcome ends the check.
void check_label_and_bass(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    if (!n.plannedRoot || n.harmonyPitches.size() < 3) return;
    const int R = int_pitch_class(*n.plannedRoot);
    // The harmony is ascending, so its front is its lowest note, but with harmony above the melody
    // the melody itself is the bass.
    const double bass = std::min(n.harmonyPitches.front(), n.melodyPitch);
    const int B = int_pitch_class(bass);
    // Distinct pitch classes only, so that a doubled note does not weigh twice in the scores
    // below.
    std::vector<int> sounding;
    auto add = [&](double p) {
        const int c = int_pitch_class(p);
        if (std::find(sounding.begin(), sounding.end(), c) == sounding.end()) sounding.push_back(c);
    };
    for (double h : n.harmonyPitches) add(h);
    add(n.melodyPitch);
    std::vector<int> scale;
    for (double s : n.scalePitchClasses) scale.push_back(int_pitch_class(s));

    // An absent or unlisted quality keeps the major third and perfect fifth. Only the triad is
    // derived here; further chord tones come from the planned pitch classes.
    int third = 4, fifth = 7;
    std::string suffix;
    if (n.plannedQuality == std::optional<std::string>("diminished")) {
        third = 3;
        fifth = 6;
        suffix = "\u00b0";
    } else if (n.plannedQuality == std::optional<std::string>("augmented")) {
        fifth = 8;
    } else if (n.plannedQuality == std::optional<std::string>("minor")) {
        third = 3;
        suffix = "m";
    }
    const int T = (R + third) % 12, F = (R + fifth) % 12;
    const std::string label = note_name(R) + suffix;

    // Salience weight by semitones above a candidate root: the root itself counts 10, the fifth 5,
    // the major third 3, the minor seventh 2 and the ninth 1.
    static constexpr int weights[12] = {10, 0, 1, 0, 3, 0, 0, 5, 0, 0, 2, 0};
    // Each of the 12 pitch classes is scored as a possible root, with 10 more for being the bass
    // and 2 more for lying in the scale. Take planned root C in C major, with A, C, E in the
    // harmony, A lowest, and G in the melody. A scores 10 + 5 + 2 + 10 + 2 = 29 and C scores 10 +
    // 3 + 5 + 2 = 20, so A wins by 9.
    std::array<int, 12> score{};
    for (int c = 0; c < 12; ++c) {
        for (int d : sounding) score[static_cast<size_t>(c)] += weights[(d - c + 12) % 12];
        if (c == B) score[static_cast<size_t>(c)] += 10;
        if (std::find(scale.begin(), scale.end(), c) != scale.end()) score[static_cast<size_t>(c)] += 2;
    }
    // The strict comparison leaves a tie with the lower pitch class. The gap is then 0, which the
    // code below treats as ambiguous, so the choice does not lead to a re-rooting claim.
    int J = 0;
    for (int c = 1; c < 12; ++c) {
        if (score[static_cast<size_t>(c)] > score[static_cast<size_t>(J)]) J = c;
    }
    int second = std::numeric_limits<int>::min();
    for (int c = 0; c < 12; ++c) {
        if (c != J) second = std::max(second, score[static_cast<size_t>(c)]);
    }
    const int gap = score[static_cast<size_t>(J)] - second;

    auto sounds = [&](int c) { return std::find(sounding.begin(), sounding.end(), c) != sounding.end(); };
    // With neither root nor third the label means nothing, so this comes before the bass is judged
    // against it. A sounding fifth alone does not save the label.
    if (!sounds(R) && !sounds(T)) {
        push_sonority_issue(issues, "label_not_realized", "warning",
                            "voicing contains neither the root nor 3rd of " + label +
                                " \u2014 the labeled chord isn't there (projects " + note_name(J) + ")");
        return;
    }
    // Any planned tone is a legitimate bass, not just those of the triad: with C planned as {0, 4,
    // 7, 11}, a B in the bass passes.
    bool chord_tone_bass = B == R || B == T || B == F;
    if (n.plannedPitchClasses) {
        for (double p : *n.plannedPitchClasses) chord_tone_bass = chord_tone_bass || B == int_pitch_class(p);
    }
    if (chord_tone_bass) {
        const int above = (B - R + 12) % 12;
        // The three distances cover the diminished, perfect and augmented fifth.
        if (above == 6 || above == 7 || above == 8)
            push_sonority_issue(issues, "six_four", "info",
                                label + " with the 5th in the bass (6/4) \u2014 unstable unless cadential/passing");
        return;
    }
    // Re-rooting is claimed only if another root wins by at least 3 points. A smaller lead, or a
    // win by the planned root, is treated as coloring by the bass. The A bass example above, with
    // a lead of 9, takes the other branch.
    if (J == R || gap < 3) {
        push_sonority_issue(issues, "nct_bass_color", n.style == StyleId::GospelVoicings ? "warning" : "info",
                            std::string("bass ") + note_name(B) + " is a non-chord-tone of " + label +
                                " (recolors the chord; projection ambiguous, gap " + std::to_string(gap) + ")");
    } else {
        push_sonority_issue(issues, "bass_reroot", "warning",
                            std::string("bass ") + note_name(B) + " is a non-chord-tone of " + label +
                                " and re-roots the sonority to " + note_name(J) + " (salience gap " +
                                std::to_string(gap) + " \u2014 the chord you HEAR \u2260 the chord planned)");
    }
}

// ---- Style-family checks ---------------------------------------------------------------------

void check_interval_roles(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    const size_t k = n.harmonyPitches.size();
    if (k == 0) return;
    const double m = n.melodyPitch;
    const StyleId style = n.style;
    const Side placement = n.side;
    const double voices = n.voiceCount;
    if (style == StyleId::SimpleHarmony3rds || style == StyleId::SimpleHarmony6ths) {
        // One harmony note at the melody's pitch or on its wrong side ends the check with no
        // issue, so for Above and Below the tables that follow see gaps of a single sign.
        for (double h : n.harmonyPitches) {
            if (placement == Side::Above && h - m <= 1e-6) return;
            if (placement == Side::Below && h - m >= -1e-6) return;
        }
        const bool thirds = style == StyleId::SimpleHarmony3rds;
        // These role sets only decide which wide intervals earn the compound note; pass or fail is
        // settled by the tables below.
        const std::vector<long long> roles = thirds ? (voices == 1.0 ? std::vector<long long>{3, 4}
                                                                     : std::vector<long long>{3, 4, 5, 7, 8, 9})
                                                    : (voices == 1.0 ? std::vector<long long>{8, 9}
                                                                     : std::vector<long long>{3, 4, 5, 8, 9});
        std::vector<long long> g;
        for (double h : n.harmonyPitches) {
            const std::int64_t d = round_saturating(h - m);
            const std::int64_t a = d < 0 ? -d : d;
            // The gap is reduced by octaves but keeps its sign, unlike `mod12`. A harmony of 76
            // over melody 60 is 16 semitones off and gives 4, along with a compound note; 45 under
            // 60 gives -3. A whole octave gives 0, the same as a unison.
            g.push_back(d == 0 ? 0 : (d > 0 ? 1 : -1) * (a % 12));
            if (a >= 13 && std::find(roles.begin(), roles.end(), a % 12) != roles.end())
                push_sonority_issue(issues, "compound_interval", "info",
                                    "interval " + sonority_float_text(std::fabs(m - h)) +
                                        " exceeds an octave (compound substitution)");
        }
        auto one_of = [](long long v, std::initializer_list<long long> set) { return in<long long>(v, set); };
        bool pass = false;
        if (thirds) {
            if (voices == 1.0 && placement == Side::Above) {
                pass = k == 1 && one_of(g[0], {3, 4});
            } else if (voices == 1.0 && placement == Side::Below) {
                pass = k == 1 && one_of(g[0], {-3, -4});
            } else if (placement == Side::Above || placement == Side::Below) {
                const bool above = placement == Side::Above;
                auto third_set = [&](long long v) { return above ? one_of(v, {3, 4}) : one_of(v, {-3, -4}); };
                auto second_set = [&](long long v) { return above ? one_of(v, {7, 8, 9}) : one_of(v, {-7, -8, -9}); };
                // Both orders are tried because reducing by octaves can swap the roles: 67 and 76
                // over 60 become 7 and 4. A single sounding note may take either role. From three
                // notes up, only the two lowest are examined.
                if (k == 1) pass = third_set(g[0]) || second_set(g[0]);
                else pass = (third_set(g[0]) && second_set(g[1])) || (third_set(g[1]) && second_set(g[0]));
            } else {
                // The remaining placement wants exactly one voice on each side of the melody, 3 to
                // 5 semitones away after octave reduction. The flags hold the last voice seen on a
                // side, which is enough because a second voice there already fails the count. A
                // gap of 0 counts for neither side.
                int positives = 0, negatives = 0;
                bool positive_ok = false, negative_ok = false;
                for (long long v : g) {
                    if (v > 0) {
                        ++positives;
                        positive_ok = one_of(v, {3, 4, 5});
                    } else if (v < 0) {
                        ++negatives;
                        negative_ok = one_of(v, {-5, -4, -3});
                    }
                }
                pass = positives == 1 && negatives == 1 && positive_ok && negative_ok;
            }
        } else {
            if (voices == 1.0 && placement == Side::Above) {
                pass = k == 1 && one_of(g[0], {8, 9});
            } else if (voices == 1.0 && placement == Side::Below) {
                pass = k == 1 && one_of(g[0], {-8, -9});
            } else {
                // With more than one voice, or a placement other than Above and Below, one real
                // sixth on the right side is enough, provided every other gap is a third, fourth
                // or sixth. Over the melody, gaps 4 and 9 pass, while 4 and 5 fail for want of a
                // sixth.
                const bool sixth = std::any_of(g.begin(), g.end(), [&](long long v) {
                    if (placement == Side::Above) return one_of(v, {8, 9});
                    if (placement == Side::Below) return one_of(v, {-8, -9});
                    return one_of(v, {-9, -8, 8, 9});
                });
                const bool all_roles = std::all_of(g.begin(), g.end(), [&](long long v) {
                    return one_of(v < 0 ? -v : v, {3, 4, 5, 8, 9});
                });
                pass = sixth && all_roles;
            }
        }
        if (!pass)
            push_sonority_issue(issues, "wrong_interval", "error",
                                "gaps " + sonority_int_list_text(g) + " do not honor the " +
                                    std::to_string(round_saturating(voices)) + "v " + std::string(side_text(placement)) +
                                    " interval role table for " + std::string(style_traits(style).text) + " (melody " + sonority_float_text(m) +
                                    ", harmony " + sonority_float_list_text(n.harmonyPitches) + ")");
        return;
    }
    if (style == StyleId::SimpleHarmonyOctavesFifths) {
        bool fifth = false;
        for (double h : n.harmonyPitches) {
            // The distance is absolute, so 5 and 7 are both accepted as the fifth of the power
            // chord. Classes 3, 4, 8 and 9 are reported as thirds or sixths, and anything else
            // except the octave as a wrong interval. Each offending note adds its own error.
            const std::int64_t c = mod12(round_saturating(std::fabs(m - h)));
            if (c == 5 || c == 7) fifth = true;
            if (c == 3 || c == 4 || c == 8 || c == 9) {
                push_sonority_issue(issues, "contains_third", "error",
                                    "power-chord preset voiced a 3rd/6th-class tone (" + sonority_float_text(h) +
                                        ") against melody " + sonority_float_text(m));
            } else if (c != 0 && c != 5 && c != 7) {
                push_sonority_issue(issues, "wrong_interval", "error",
                                    "interval-class " + std::to_string(c) + " is not a perfect class");
            }
        }
        // A lone voice may double the melody at the octave; only a stack of two or more must
        // contain the fifth.
        if (!fifth && k >= 2)
            push_sonority_issue(issues, "missing_fifth", "error",
                                "power-chord stack has no perfect-fifth voice (octave-only doubling) against melody " +
                                    sonority_float_text(m) + ": " + sonority_float_list_text(n.harmonyPitches));
        return;
    }
    if (style == StyleId::OpenHarmony3rds) {
        bool third_above = false, third_below = false, octave_above = false, octave_below = false;
        for (double h : n.harmonyPitches) {
            const std::int64_t d = round_saturating(h - m);
            const std::int64_t a = d < 0 ? -d : d;
            // Here the signed distance is wrapped, so a third below (-4) becomes 8. Accepting 3,
            // 4, 8 and 9 takes thirds and their inversions on both sides, and the sign of `d` then
            // records the side.
            const std::int64_t c = mod12(d);
            if (c == 3 || c == 4 || c == 8 || c == 9) {
                if (d > 0) third_above = true;
                else third_below = true;
            }
            if (d != 0 && (a == 12 || a == 24 || a == 36)) {
                if (d > 0) octave_above = true;
                else octave_below = true;
            }
        }
        // The frame needs the third and the octave on opposite sides. Melody 64 with harmony 52
        // and 67 passes: the octave lies 12 below and the third 3 above. With 67 and 76 both lie
        // above, and it fails.
        const bool frame = (third_above && octave_below) || (third_below && octave_above);
        if (!frame && k >= 2)
            push_sonority_issue(issues, "topology_violation", "error",
                                "open-thirds frame requires a 3rd-class voice + an octave-class voice on OPPOSITE "
                                "sides; got " +
                                    sonority_float_list_text(n.harmonyPitches) + " against " + sonority_float_text(m));
    }
}

// Flags a stack only if all its adjacent gaps are thirds, compound ones included. 60, 64, 67 has
// gaps 4 and 3 and is flagged; 60, 65, 69 has a fourth and passes. The melody is left out, and
// fewer than three notes are too few to tell.
void check_quartal_stack(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    if (n.harmonyPitches.size() < 3) return;
    std::vector<double> gaps;
    for (size_t i = 0; i + 1 < n.harmonyPitches.size(); ++i)
        gaps.push_back(std::fabs(n.harmonyPitches[i + 1] - n.harmonyPitches[i]));
    const bool tertian = std::all_of(gaps.begin(), gaps.end(), [](double g) {
        const std::int64_t c = mod12(round_saturating(g));
        return c == 3 || c == 4;
    });
    if (tertian)
        push_sonority_issue(issues, "tertian_fallback", "warning",
                            "quartal preset voiced a purely tertian stack (adjacent intervals " +
                                sonority_float_list_text(gaps) + ")");
}

// Chord tones are excused however they clash. Of the rest, those a second, tritone or seventh from
// the melody in any octave are counted, and one warning covers them all.
void check_melody_dissonance(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    double count = 0.0;
    for (const auto& h : n.reading->harmonyNotes) {
        if (h.chordTone) continue;
        const std::int64_t c = mod12(round_saturating(std::fabs(h.pitch - n.melodyPitch)));
        if (c == 1 || c == 2 || c == 6 || c == 10 || c == 11) count += 1.0;
    }
    if (count > 0.0)
        push_sonority_issue(issues, "unsupported_dissonance", "warning",
                            count_text(count) + " unsupported dissonance(s) against the melody");
}

// Compares the lowest note with that of the preceding assessment by pitch class, so a pedal that
// jumps an octave has not moved. The first onset, and an onset next to an empty stack, has nothing
// to compare.
void check_pedal(const SonorityNoteContext& n, std::vector<SonorityIssue>& issues) {
    if (n.previous != nullptr && !n.previous->harmonyPitches.empty() && !n.harmonyPitches.empty()) {
        const double before = n.previous->harmonyPitches.front();
        const double now = n.harmonyPitches.front();
        if (std::fabs(pitch_class(before) - pitch_class(now)) > 1e-6)
            push_sonority_issue(issues, "pedal_pitch_change", "info",
                                "pedal moved " + sonority_float_text(before) + " \u2192 " + sonority_float_text(now) +
                                    " (fine at formal pivots; frequent = walking)");
    }
    if (n.reading->mudPairCount > 0.0)
        push_sonority_issue(issues, "low_grind", "warning", "low unsupported grind under the pedal");
}

// Expects one melody pitch to get the same intervals throughout the song and marks the onsets that
// stray from the dominant pattern. It needs the finished list, and does nothing for styles outside
// the interval family.
void mark_interval_inconsistency(StyleId style, std::vector<SonorityAssessment>& assessments) {
    if (sonority_style_family(style) != "interval") return;
    struct Group {
        std::int64_t pitch;
        std::vector<size_t> members;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < assessments.size(); ++i) {
        // Onsets without harmony are left out, so they neither vote for a pattern nor get marked.
        if (assessments[i].harmonyPitches.empty()) continue;
        const std::int64_t key = round_saturating(assessments[i].melodyPitch);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.pitch == key; });
        if (g == groups.end()) {
            groups.push_back({key, {}});
            // The iterator is taken anew because `push_back` may have reallocated the vector.
            g = groups.end() - 1;
        }
        g->members.push_back(i);
    }
    for (const auto& group : groups) {
        // Two onsets could not show which of them is the exception.
        if (group.members.size() < 3) continue;
        std::vector<std::vector<long long>> patterns;
        for (size_t i : group.members) {
            // Patterns hold signed semitones without octave reduction, so the same chord an octave
            // away counts as a different pattern. `patterns[a]` belongs to `group.members[a]`,
            // which the marking loop below depends on.
            std::vector<long long> p;
            for (double h : assessments[i].harmonyPitches)
                p.push_back(round_saturating(h - assessments[i].melodyPitch));
            std::stable_sort(p.begin(), p.end());
            patterns.push_back(std::move(p));
        }
        std::map<std::vector<long long>, size_t> counts;
        for (const auto& p : patterns) ++counts[p];
        size_t dominant = 0, dominant_count = 0;
        for (size_t a = 0; a < patterns.size(); ++a) {
            const size_t count = counts[patterns[a]];
            if (count > dominant_count) {
                dominant = a;
                dominant_count = count;
            }
        }
        // The dominant pattern must cover at least 70 percent of the group. Three onsets of [4]
        // and one of [3] give 0.75, and the odd one is marked; two against one gives 0.67, and
        // nobody is.
        if (static_cast<double>(dominant_count) / static_cast<double>(group.members.size()) < 0.7) continue;
        for (size_t a = 0; a < patterns.size(); ++a) {
            if (patterns[a] == patterns[dominant]) continue;
            SonorityAssessment& s = assessments[group.members[a]];
            push_sonority_issue(s.issues, "interval_inconsistency", "error",
                                "this onset's intervals " + sonority_int_list_text(patterns[a]) +
                                    " differ from the song's dominant pattern " +
                                    sonority_int_list_text(patterns[dominant]) + " for melody pitch " +
                                    sonority_float_text(s.melodyPitch));
            // The stored score predates the issue just added, so it is computed again from the
            // full list.
            s.presetFitScore = sonority_fit_score(s.issues);
        }
    }
}

// Charges each parallel fifth or octave to the melody note sounding when the two parts arrive.
// `onset_window` goes to the sounding grid. The early return matters because `assessments[note]`
// is read even at index 0.
void mark_forbidden_parallels(std::vector<SonorityAssessment>& assessments, const std::vector<Note>& melody,
                              const std::vector<Voice>& voices, double onset_window) {
    if (assessments.empty()) return;
    const SoundingGrid grid = sounding_grid(melody, voices, onset_window);
    // Part 0 of the grid is the melody, so voice parts are shifted by one against `voices`.
    auto part_name = [&](std::size_t part) { return part == 0 ? std::string("the melody") : voices[part - 1].id; };
    std::size_t note = 0;  // the melody note sounding when the parts arrive
    for (const ParallelFinding& found : parallel_perfects_in(grid)) {
        // The cursor only moves forward, so it relies on findings that come in order of time. It
        // also stops at the end of the shorter list, and the small tolerance lets a note starting
        // at the same moment count as already sounding.
        const double t = grid.times[found.event];
        while (note + 1 < melody.size() && note + 1 < assessments.size() && melody[note + 1].start - 1e-6 <= t) ++note;
        SonorityAssessment& a = assessments[note];
        push_sonority_issue(a.issues, "parallel_perfect", "warning",
                            std::string(found.kind == ParallelPerfect::fifths ? "parallel fifths" : "parallel octaves") +
                                " between " + part_name(found.part_a) + " and " + part_name(found.part_b));
        a.presetFitScore = sonority_fit_score(a.issues);
    }
}

// ---- The report --------------------------------------------------------------------------------

std::vector<SonorityAssessment> build_sonority_assessments(
    const std::vector<Note>& melody, const std::vector<Voice>& voices, const std::vector<double>& scale,
    StyleId style, Side placement, const std::optional<std::vector<double>>& chord_roots,
    const std::optional<std::vector<std::string>>& chord_qualities,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes, double voice_count, bool is_minor) {
    // Rounded, saturated, and at least 1.
    const double voices_rounded = std::max<double>(1.0, static_cast<double>(round_saturating(voice_count)));
    const std::string_view family = sonority_style_family(style);
    std::vector<SonorityAssessment> out;
    // One assessment is made per melody note, so this reserve also means that `out` does not
    // reallocate while a context points into it.
    out.reserve(melody.size());
    std::vector<std::vector<double>> sounding_at = pitches_sounding_at_starts(voices, melody);
    for (size_t i = 0; i < melody.size(); ++i) {
        const Note& m = melody[i];
        const double t = m.start;
        // Entry `i` belongs to melody note `i` and is used once, so it is moved out. The ascending
        // sort that follows is needed: the checks take the front as the bass, and the roughness
        // merges equal neighbours.
        std::vector<double> harmony = std::move(sounding_at[i]);
        stable_sort_by_key(harmony, [](double p) { return p; }, "finite pitches");

        SonorityNoteContext ctx;
        // The chord lists run parallel to the melody notes. A missing or shorter list leaves the
        // field empty, and the checks that need it then skip their part.
        if (chord_roots && i < chord_roots->size()) ctx.plannedRoot = (*chord_roots)[i];
        if (chord_qualities && i < chord_qualities->size()) ctx.plannedQuality = (*chord_qualities)[i];
        if (chord_pitch_classes && i < chord_pitch_classes->size()) ctx.plannedPitchClasses = (*chord_pitch_classes)[i];
        ctx.harmonyPitches = harmony;
        ctx.melodyPitch = m.pitch;
        ctx.scalePitchClasses = scale;
        ctx.style = style;
        // A request without a side is judged as if the harmony lay below.
        ctx.side = placement == Side::None ? Side::Below : placement;
        ctx.voiceCount = voices_rounded;
        // Points at the assessment of the preceding note, which only the pedal check reads. The
        // pointer is used before this round's `push_back`.
        ctx.previous = out.empty() ? nullptr : &out.back();

        SonorityReadingInput in;
        in.plannedRoot = ctx.plannedRoot;
        in.harmonyPitches = harmony;
        in.scalePitchClasses = scale;
        in.plannedPitchClasses = ctx.plannedPitchClasses;
        in.plannedQuality = ctx.plannedQuality;
        in.melodyPitch = m.pitch;
        in.carriedFlag = is_minor;
        const SonorityReading reading = read_vertical_sonority(in);
        // The context borrows the local reading, so both live for this round only; whatever the
        // report needs is copied into the assessment below.
        ctx.reading = &reading;

        std::vector<SonorityIssue> issues;
        // The three chord-based families share the planned-chord and bass checks, and color and
        // warmth add the color-tone check under their own codes. The last branch takes the
        // remaining family, the pedal.
        if (family == "chordal" || family == "color" || family == "warmth") {
            check_planned_chord(ctx, issues);
            if (family == "color") check_color_tone(ctx, issues, "no_color_added", "extension_dropped", "Add Color");
            if (family == "warmth") check_color_tone(ctx, issues, "not_soulful", "warmth_extension_dropped", "Soulful");
            check_label_and_bass(ctx, issues);
        } else if (family == "interval") {
            check_interval_roles(ctx, issues);
        } else if (family == "quartal") {
            check_quartal_stack(ctx, issues);
        } else if (family == "counterpoint") {
            check_melody_dissonance(ctx, issues);
        } else {
            check_pedal(ctx, issues);
        }

        SonorityAssessment a;
        a.onsetIndex = static_cast<double>(i);
        a.position = t;
        a.melodyPitch = m.pitch;
        a.harmonyPitches = harmony;
        a.plannedChordRoot = ctx.plannedRoot;
        a.plannedChordQuality = ctx.plannedQuality;
        a.plannedChordPitchClasses = ctx.plannedPitchClasses;
        if (reading.recognizedChord) {
            a.recognizedChordSymbol = reading.recognizedChord->symbol;
            a.recognizedChordConfidence = reading.recognizedChord->confidence;
        }
        // The score is taken before the issues are moved away; in the other order it would be
        // computed from a moved-from list.
        a.presetFitScore = sonority_fit_score(issues);
        a.issues = std::move(issues);
        a.severePairCount = reading.severePairCount;
        a.lowRegisterMudPairCount = reading.mudPairCount;
        a.roughnessScore = sounding_roughness(harmony, m.pitch);
        out.push_back(std::move(a));
    }
    return out;
}

// Works from the bare parts of a generation, without the request object. The consistency pass runs
// on the finished assessments, while parallels are left to the caller that knows the style
// profile.
SonorityReportResponse sonority_report_from_generation(
    const std::vector<Note>& melody, const std::vector<double>& scale, StyleId style, Side placement, double voice_count,
    bool is_minor, const std::vector<Voice>& voices,
    const std::optional<std::vector<double>>& chord_roots, const std::optional<std::vector<std::string>>& chord_qualities,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes, std::string route) {
    SonorityReportResponse response;
    response.assessments = build_sonority_assessments(melody, voices, scale, style, placement, chord_roots,
                                                      chord_qualities, chord_pitch_classes, voice_count, is_minor);
    mark_interval_inconsistency(style, response.assessments);
    response.route = std::move(route);
    return response;
}

SonorityReportResponse sonority_report_for_output(const PlanPipelineRequest& request,
                                                  const GenerateFullResponse& generation) {
    const OracleInput& in = request.input;
    const CompactOutput& out = generation.output;
    SonorityReportResponse report = sonority_report_from_generation(
        in.melodyNotes, in.scalePitchClasses, in.styleId, in.side, in.voiceCount, in.isMinor, out.voices,
        out.chordRoots, out.chordQualities, out.chordPitchClassesByPosition, generation.route);
    // Parallel perfects count against the output only where the style profile forbids them. The
    // onset spread derived from the humanize level and tempo is passed on as the grid's window.
    // These issues come last, and since scoring always uses the whole list, earlier deductions are
    // kept.
    if (!in.styleProfile.voiceLeading.allowParallelPerfects) {
        mark_forbidden_parallels(report.assessments, in.melodyNotes, out.voices,
                                 humanized_onset_spread(in.humanizeLevel, in.tempo));
    }
    return report;
}

// Runs the full generation first and reports on its output. If that fails, the error text is
// returned and no report is built.
Result<SonorityReportResponse> sonority_report_worker(const PlanPipelineRequest& request) {
    Result<GenerateFullResponse> generation = generate_full(request);
    if (!generation) return error_text(generation.error());
    return sonority_report_for_output(request, *generation);
}

}  // namespace cantor::engine
