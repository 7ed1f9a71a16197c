/*
 * Adds voices to a melody one at a time: for each voice it lists candidate pitches at every
 * harmonic slot, joins the lists into a graph and has the Viterbi search choose a path. Fixed
 * voices come first, and each finished path joins the placed voices, so later voices are filtered
 * and scored against earlier ones. A slot's list starts from the voice's strategy, takes in
 * pitches carried from the slot before, passes filters that give way when nothing would survive,
 * and ends with a fallback if it is empty.
 */
#include "engine/search/per_voice_viterbi.hpp"

#include <algorithm>
#include <cmath>

#include "engine/theory/chord_function_library.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/tension_curve.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/search/voice_leading_graph.hpp"

namespace cantor::engine {

namespace {

// Semitone distance folded into one octave: 60 against 79 gives 7, and a pure octave gives 0. A
// NaN pitch gives NaN, which equals no interval, so tests for a particular clash do not fire on
// it.
double interval_mod(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

Voicing single(double p, const std::string& numeral, double position, double inversion = 0) {
    Voicing v;
    v.pitches = {p};
    v.chord = numeral;
    v.position = position;
    v.inversion = inversion;
    return v;
}

// The result is the place of the pitch's class in the template: with 0, 4, 7 the pitch 64 gives 1.
// A class beyond the first three tones, or outside the chord, also gives 0, so 0 does not prove
// that the pitch is the root.
double template_inversion(double p, const std::vector<double>& tmpl) {
    const double c = pitch_class(p);
    if (tmpl.size() < 2) return 0;
    if (c == tmpl[0]) return 0;
    if (c == tmpl[1]) return 1;
    if (tmpl.size() >= 3 && c == tmpl[2]) return 2;
    return 0;
}

std::vector<double> keep_beyond(const std::vector<double>& list, const std::vector<double>& neighbours, bool above,
                                double g) {
    std::vector<double> out;
    for (double p : list) {
        if (beyond_neighbours(p, neighbours, above, g)) out.push_back(p);
    }
    return out;
}

std::vector<double> keep_side(const std::vector<double>& list, double m, bool above) {
    if (above) return keep_above(list, m);
    std::vector<double> out;
    for (double p : list) {
        if (p < m) out.push_back(p);
    }
    return out;
}

}  // namespace

// With neighbours 60 and 64 and a gap of 2, a voice above must reach 66 and a voice below may go
// no higher than 58. The comparisons are negated so that NaN fails them: a NaN pitch is refused,
// and one NaN neighbour refuses every pitch. Callers test for an empty neighbour list before they
// come here.
bool beyond_neighbours(double p, const std::vector<double>& neighbours, bool above, double g) {
    if (above) {
        if (!(p >= js_max_of(neighbours) + g)) return false;
    } else if (!(p <= js_min_of(neighbours) - g)) {
        return false;
    }
    for (double n : neighbours) {
        if (!(std::fabs(p - n) >= g)) return false;
    }
    return true;
}

// Moves pitch a by b scale degrees. It finds the degree of a, steps through the scale list with
// wrap-around, then rebuilds the octave. Degrees are positions in the list, so the order and
// length of the scale decide what a step means. The result is NaN when no degree can be named.
double diatonic_step(double a, double b, const std::vector<double>& scale) {
    const double n = static_cast<double>(scale.size());
    if (scale.empty()) invariant_failed("diatonic step: the scale has no pitch classes");
    const double c = pitch_class(a);
    double d = -1;
    for (std::size_t i = 0; i < scale.size(); ++i) {
        if (scale[i] == c) {
            d = static_cast<double>(i);
            break;
        }
    }
    // A pitch outside the scale starts from the nearest class, measured round the octave, and the
    // first one listed wins a tie: class 1 in the scale 0, 2, 4, 5, 7, 9, 11 counts as degree 0.
    if (d < 0) {
        double best = INFINITY;
        for (std::size_t i = 0; i < scale.size(); ++i) {
            const double diff = std::fabs(scale[i] - c);
            const double dist = std::min(diff, 12 - diff);
            if (dist < best) {
                best = dist;
                d = static_cast<double>(i);
            }
        }
        // The degree is still unset when no distance compared as smaller, as happens with a NaN
        // pitch.
        if (d < 0) return NAN;
    }
    // Taking the remainder twice turns a negative sum into a valid index: two steps down from
    // degree 0 of seven gives 5. A fractional step fails the test on the next line, before the
    // value is cast to an index.
    const double j = std::fmod(std::fmod(b + d, n) + n, n);
    if (!(j >= 0 && j == std::floor(j) && j < n)) return NAN;
    const double v = scale[static_cast<std::size_t>(j)];
    // The floor terms count how often the step wraps round the scale. From 60 in the scale 0, 2,
    // 4, 5, 7, 9, 11 with b = -2, the index is 5, its class is 9 and the wrap is -1, so h = (5 -
    // 1) * 12 + 9 = 57.
    const double h = (std::floor(a / 12) + std::floor((b + d) / n) - std::floor(d / n)) * 12 + v;
    // A scale list need not begin at class 0, so the class found may sit on the wrong side of a.
    // With the scale 7, 9, 11, 0, 2, 4, 6, three steps up from 67 first give 60, and the added
    // octave makes it 72.
    if (b < 0 && a <= h) return h - 12;
    if (b > 0 && a >= h) return h + 12;
    return h;
}

// Lists the pitch k scale steps from the melody first, then its altered fifth, variants and
// octaves, without duplicates. A strict voice keeps to the target intervals and may come back with
// nothing. Any other voice whose list ends up empty is tried again on the opposite side of the
// melody.
std::vector<Voicing> diatonic_interval_candidates(double m, const std::vector<double>& scale, double k,
                                                  Side side, const VoiceRange& range, double position,
                                                  const std::vector<double>& neighbours, const std::string& numeral,
                                                  bool includeVariants, double g, bool aboveWithOthers,
                                                  const std::optional<std::vector<double>>& targets, bool strict) {
    const double lo = js_max(range.min, 40);
    // A strict voice above uses 96 in place of both the range's maximum and 84, so its target can
    // still be reached over a high melody.
    const double hi = (strict && side == Side::Above) ? 96 : js_min(range.max, 84);
    const double b = side == Side::Below ? -k : k;
    const double t = diatonic_step(m, b, scale);
    std::vector<double> list;
    auto admit = [&](double q) {
        // The range test also turns away the NaN that diatonic_step can return, since NaN fails
        // both comparisons.
        if (lo <= q && q <= hi && q != m && !contains_value(list, q)) list.push_back(q);
    };
    admit(t);
    // Some scale degrees have a tritone where a fifth is wanted. In the scale 0, 2, 4, 5, 7, 9,
    // 11, four steps below 65 is 59, six semitones away, so 58 is offered as well to give seven.
    // The tritone itself stays in the list here, and for a strict voice the target test further
    // down decides about it.
    if (targets && contains_value(*targets, 7) && interval_mod(t, m) == 6) {
        const double f = side == Side::Below ? t - 1 : t + 1;
        admit(f);
        admit(f - 12);
        admit(f + 12);
    }
    if (includeVariants) {
        admit(diatonic_step(m, b - 1, scale));
        admit(diatonic_step(m, b + 1, scale));
    }
    admit(t - 12);
    admit(t + 12);
    if (includeVariants) {
        for (double off : {-2.0, -1.0, 1.0, 2.0}) {
            if (contains_value(scale, pitch_class(t + off))) admit(t + off);
        }
    }
    // This copy is taken before the neighbour and side filters, so a strict voice can return to
    // pitches that were lost only to the neighbour gap.
    const std::vector<double> offered = list;
    if (!neighbours.empty()) list = keep_beyond(list, neighbours, aboveWithOthers, g);
    list = keep_side(list, m, side != Side::Below);
    auto to_voicings = [&](const std::vector<double>& pitches) {
        std::vector<Voicing> out;
        for (double p : pitches) out.push_back(single(p, numeral, position));
        return out;
    };
    if (strict) {
        std::vector<double> S;
        if (targets) {
            for (double x : *targets) {
                // Targets are folded into 0 to 11, the form interval_mod returns, so 12 and 0 are
                // one target and -3 becomes 9.
                const double c = std::fmod(std::fmod(x, 12.0) + 12.0, 12.0);
                if (!contains_value(S, c)) S.push_back(c);
            }
        }
        // Without targets every interval passes, so strictness then rests on the range, side and
        // neighbour rules alone.
        auto in_S = [&](double p) { return S.empty() || contains_value(S, interval_mod(p, m)); };
        std::vector<double> kept;
        for (double p : list) {
            if (in_S(p)) kept.push_back(p);
        }
        // The neighbour gap gives way before the target interval does: this second pass checks the
        // side and the interval but no longer the neighbours.
        if (kept.empty()) {
            for (double p : offered) {
                const bool sideOk = side == Side::Below ? p < m : (side == Side::Above ? p > m : true);
                if (sideOk && in_S(p)) kept.push_back(p);
            }
        }
        return to_voicings(kept);
    }
    if (!list.empty()) return to_voicings(list);
    const bool flippedAbove = side == Side::Below;
    // In a seven-note scale, 7 - k steps the other way reach the same class in another octave.
    // From 60 with k = 2 below, the first try aims at 57 and this one at 69.
    const double u = diatonic_step(m, flippedAbove ? 7 - k : -(7 - k), scale);
    // The second try replaces the limits of 40 and 84 with two octaves either side of the melody,
    // still inside the voice's range.
    const double lo2 = js_max(range.min, m - 24), hi2 = js_min(range.max, m + 24);
    std::vector<double> other;
    auto admit2 = [&](double q) {
        if (lo2 <= q && q <= hi2 && q != m && !contains_value(other, q)) other.push_back(q);
    };
    admit2(u);
    admit2(u - 12);
    admit2(u + 12);
    for (double off : {-2.0, -1.0, 1.0, 2.0}) {
        if (contains_value(scale, pitch_class(u + off))) admit2(u + off);
    }
    // The voice has changed sides, so the neighbour test changes direction with it.
    if (!neighbours.empty()) other = keep_beyond(other, neighbours, !aboveWithOthers, g);
    return to_voicings(keep_side(other, m, flippedAbove));
}

// Intervals are signed offsets written for a voice below the melody, and the sign is turned round
// for a voice above: with m = 72, an interval of -4 gives 68 below or 76 above. The result follows
// the order of the interval list.
std::vector<Voicing> melody_interval_candidates(double m, const std::vector<double>& allowed,
                                                const std::vector<double>& intervals, const VoiceRange& range,
                                                double position, const std::vector<double>& neighbours,
                                                const std::string& numeral, const std::vector<double>& tmpl, double g,
                                                Side side) {
    const double lo = js_max(range.min, 40), hi = js_min(range.max, 84);
    const bool above = side == Side::Above;
    std::vector<double> list;
    for (double x : intervals) {
        const double p = above ? m - x : m + x;
        if (!(lo <= p && p <= hi)) continue;
        // An interval whose sign points across the melody is dropped here, so a mixed list is safe
        // to pass but may yield fewer pitches.
        if (above ? !(p > m) : !(p < m)) continue;
        // An empty list of allowed classes means no restriction in this function.
        if (!allowed.empty() && !contains_value(allowed, pitch_class(p))) continue;
        list.push_back(p);
    }
    // The neighbour test follows the voice's side, so an upper voice is not pushed under its neighbours.
    if (!neighbours.empty()) list = keep_beyond(list, neighbours, above, g);
    std::vector<Voicing> out;
    for (double p : list) out.push_back(single(p, numeral, position, template_inversion(p, tmpl)));
    return out;
}

// Appends the third of the chord in each octave that fits, after the candidates already there. It
// adds nothing when the third is not an allowed class, and it skips a pitch that a candidate
// already holds.
void add_chord_third_candidates(std::vector<Voicing>& candidates, const std::string& quality, double root, double m,
                                const VoiceRange& range, double position, const std::vector<double>& neighbours,
                                const std::vector<double>& allowed, double g, Side side,
                                const std::string& numeral) {
    const double r = pitch_class(root);
    const double third = std::fmod(r + ((quality == "minor" || quality == "diminished") ? 3 : 4), 12.0);
    if (!allowed.empty() && !contains_value(allowed, third)) return;
    std::vector<double> present;
    for (const auto& c : candidates) {
        if (!c.pitches.empty() && !contains_value(present, c.pitches[0])) present.push_back(c.pitches[0]);
    }
    const double lo = js_max(range.min, 40), hi = js_min(range.max, 84);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    // The search starts from the third in the octave of the lower limit and climbs until it is
    // inside: with a limit of 55 and a third of class 4, 52 is too low and 64 is the first pitch
    // tried.
    const double w0 = step_while(std::floor(lo / 12) * 12 + third, 12, [&](double w) { return w < lo; });
    const bool above = side == Side::Above;
    for (double w = w0; w <= hi; w += 12) {
        if (above ? !(w > m) : !(w < m)) continue;
        bool clear = true;
        for (double n : neighbours) {
            // A NaN neighbour is ignored here, whereas beyond_neighbours lets one refuse every
            // pitch.
            if (!std::isnan(n) && !(std::fabs(w - n) >= g)) clear = false;
        }
        if (!clear) continue;
        const double dm = std::fabs(w - m);
        // Remainders 1 and 11 stand for the minor second and major seventh in any octave, so
        // distances of 13 and 23 are refused like 1 and 11.
        if (!(dm >= g) || std::fmod(dm, 12.0) == 1 || std::fmod(dm, 12.0) == 11) continue;
        if (contains_value(present, w)) continue;
        present.push_back(w);
        candidates.push_back(single(w, numeral, position));
    }
}

namespace {

// Whether per_voice_slot_candidates gives the chord's tones, as for the chord styles, rather than
// pitches at intervals from the melody or a pedal.
bool offers_chord_tones(const SlotTargets& targets) {
    // This test has to mirror the branches of per_voice_slot_candidates. A missing strategy, an
    // unknown name, and "melody-interval" without a list of intervals all fall through to the
    // chord tones there.
    const std::string strategy = targets.strategy.value_or("");
    return strategy != "pedal-voice" && strategy != "melodic-line" && strategy != "diatonic-interval" &&
           !(strategy == "melody-interval" && targets.preferredIntervals);
}

}  // namespace

// Each named strategy has its own branch and returns from it; anything else reaches the chord
// tones at the end. All branches stamp the chord's root and quality on their voicings. The result
// can be empty, and per_voice_viterbi then supplies a fallback pitch.
std::vector<Voicing> per_voice_slot_candidates(const std::string& numeral, double tonic, bool isMinor, double m,
                                               const VoiceRange& range, double position,
                                               const std::vector<double>& neighbours,
                                               const std::vector<double>& allowed, const SlotTargets& targets) {
    const double g = targets.minGap.value_or(2);
    const Side side = targets.side;
    const bool above = side == Side::Above;
    const std::vector<double> tmpl = numeral_chord_template(numeral, tonic, isMinor);
    const NumeralRootQuality roles = numeral_root_and_quality(numeral, tonic, isMinor);
    const std::string strategy = targets.strategy.value_or("");
    std::vector<Voicing> out;
    auto label = [&](std::vector<Voicing>& list) {
        for (auto& v : list) {
            v.root = roles.root;
            v.quality = roles.quality;
        }
    };

    if (strategy == "pedal-voice") {
        const double octave = targets.pedalOctave.value_or(3);
        // The pedal looks neither at the melody nor at the neighbours or the range. Its register
        // from 28 to 55 is wider than an octave, so octave steps always settle inside it: class 0
        // in octave 3 gives 36, and its dominant gives 43.
        auto pedal = [&](double pc) {
            double d = pc + 12 * octave;
            d = step_while(d, 12, [](double x) { return x < 28; });
            d = step_while(d, -12, [](double x) { return x > 55; });
            return js_max(d, 28);
        };
        const double tonicPedal = pedal(tonic);
        const double dominantPedal = pedal(std::fmod(tonic + 7, 12.0));
        out.push_back(single(tonicPedal, numeral, position));
        if (dominantPedal != tonicPedal) out.push_back(single(dominantPedal, numeral, position));
        label(out);
        return out;
    }
    if (strategy == "melodic-line") {
        const double lo0 = js_max(range.min, 40), hi0 = js_min(range.max, 84);
        const double W = targets.melodicWindow.value_or(12), s = targets.minMelodySpacing.value_or(2);
        const MelodicPlacement placement = targets.melodicPlacement;
        // Given a wide enough range, a melody pitch of 72 with a window of 12 and a spacing of 2
        // leaves 60 to 70 for a line below and 74 to 84 for a line above.
        double lo, hi;
        if (placement == MelodicPlacement::Below) {
            lo = js_max(lo0, m - W);
            hi = m - s;
        } else if (placement == MelodicPlacement::Above) {
            lo = m + s;
            hi = js_min(hi0, m + W);
        } else {
            lo = js_max(lo0, m - W);
            hi = js_min(hi0, m + W);
        }
        std::vector<double> list;
        scan_pitches(lo, hi, [&](double p) {
            // Here an empty list of allowed classes admits nothing, unlike in the interval and
            // chord-tone branches, where it lifts the restriction.
            if (p != m && contains_value(allowed, pitch_class(p))) list.push_back(p);
        });
        if (!neighbours.empty()) list = keep_beyond(list, neighbours, placement == MelodicPlacement::Above, g);
        for (double p : list) out.push_back(single(p, numeral, position, template_inversion(p, tmpl)));
        label(out);
        return out;
    }
    if (strategy == "melody-interval" && targets.preferredIntervals) {
        out = melody_interval_candidates(m, allowed, *targets.preferredIntervals, range, position, neighbours, numeral,
                                         tmpl, g, targets.side);
        if (targets.closeThirdVoice) {
            add_chord_third_candidates(out, roles.quality, roles.root, m, range, position, neighbours, allowed, g,
                                       targets.side, numeral);
        }
        label(out);
        return out;
    }
    if (strategy == "diatonic-interval") {
        // The allowed classes serve as the scale in this call, so their order numbers the degrees,
        // and an empty list ends the request inside diatonic_step.
        out = diatonic_interval_candidates(m, allowed, targets.diatonicSteps.value_or(2), side, range, position,
                                           neighbours, numeral, targets.includeIntervalVariants, g,
                                           targets.aboveWithOthers, targets.targetIntervalSemitones,
                                           targets.strictDiatonic);
        label(out);
        return out;
    }

    // Chord tones.
    const double lo = js_max(range.min, 40);
    const double hi = js_min(range.max, targets.maxPitch.value_or(84));
    // The fourth counts as consonant, and unisons and octaves do so only when the caller asks for
    // them.
    auto consonant = [&](double p, bool unisonToo) {
        const double ic = interval_mod(p, m);
        return (unisonToo && ic == 0) || ic == 3 || ic == 4 || ic == 5 || ic == 7 || ic == 8 || ic == 9;
    };
    std::vector<double> list;
    scan_pitches(lo, hi, [&](double p) {
        const double c = pitch_class(p);
        if (contains_value(tmpl, c) && (allowed.empty() || contains_value(allowed, c))) list.push_back(p);
    });
    // When the allowed classes rule out all the chord's tones, the chord wins over them. The later
    // filter on allowed classes then finds nothing to keep and leaves this list alone.
    if (list.empty()) {
        scan_pitches(lo, hi, [&](double p) {
            if (contains_value(tmpl, pitch_class(p))) list.push_back(p);
        });
    }
    list = keep_side(list, m, above);
    if (!allowed.empty()) {
        std::vector<double> kept;
        for (double p : list) {
            if (contains_value(allowed, pitch_class(p))) kept.push_back(p);
        }
        if (!kept.empty()) list = std::move(kept);
    }
    if (!neighbours.empty()) list = keep_beyond(list, neighbours, targets.aboveWithOthers, g);
    // Thinning stops before fewer than two choices remain. With a melody pitch of 72 and 60, 64,
    // 67, 71 in the list, 60 goes for doubling the melody's class, then 71 for its semitone, and
    // 64 and 67 stay.
    if (list.size() > 2) {
        std::vector<double> first;
        for (double p : list) {
            if (pitch_class(p) != pitch_class(m)) first.push_back(p);
        }
        if (first.size() > 1) {
            std::vector<double> second;
            for (double p : first) {
                const double ic = interval_mod(p, m);
                if (ic != 1 && ic != 11) second.push_back(p);
            }
            list = second.size() >= 2 ? second : first;
        }
    }
    // The same semitone and major seventh test is made against the placed voices, and it is undone
    // if fewer than two pitches would be left. A NaN in the context never counts as a clash.
    if (list.size() > 2 && !targets.contextPitches.empty()) {
        std::vector<double> kept;
        for (double p : list) {
            bool clash = false;
            for (double c : targets.contextPitches) {
                const double ic = interval_mod(p, c);
                if (ic == 1 || ic == 11) clash = true;
            }
            if (!clash) kept.push_back(p);
        }
        if (kept.size() >= 2) list = std::move(kept);
    }
    if (!list.empty() && !allowed.empty()) {
        bool anyConsonant = false;
        for (double p : list) anyConsonant = anyConsonant || consonant(p, true);
        // Consonant allowed pitches are appended behind the existing ones instead of replacing
        // them. No duplicate can arise, since none of the pitches already listed was consonant.
        if (!anyConsonant) {
            scan_pitches(lo, hi, [&](double p) {
                if ((above ? p > m : p < m) && contains_value(allowed, pitch_class(p)) && consonant(p, false)) list.push_back(p);
            });
            if (!neighbours.empty()) list = keep_beyond(list, neighbours, targets.aboveWithOthers, g);
        }
    }
    // The last resort takes allowed pitches on the right side of the melody, chord tone or not.
    // The neighbour gap still holds, so even this may leave nothing.
    if (list.empty()) {
        scan_pitches(lo, hi, [&](double p) {
            if (contains_value(allowed, pitch_class(p)) && (above ? p > m : p < m)) list.push_back(p);
        });
        if (!neighbours.empty()) list = keep_beyond(list, neighbours, targets.aboveWithOthers, g);
    }
    for (double p : list) {
        Voicing v = single(p, numeral, position, template_inversion(p, tmpl));
        v.root = roles.root;
        v.quality = roles.quality;
        out.push_back(std::move(v));
    }
    return out;
}

// ---- the per-voice search ----------------------------------------------------------------------

std::vector<Note> melody_at_slots(const HarmonicSkeleton& skeleton, const std::vector<Note>& melody) {
    std::vector<Note> out;
    const SoundingNoteIndex sounding(melody);
    for (std::size_t s = 0; s < skeleton.skeleton.size(); ++s) {
        const double pos = skeleton.skeleton[s].position;
        Note n;
        n.start = pos;
        const Note* note = sounding.at(pos);
        // Each slot gets a note, which keeps the result aligned with the skeleton by index. Where
        // nothing sounds at the slot's position, the melody note with the same index stands in,
        // and past the end of the melody the pitch is 60.
        n.pitch = note ? note->pitch : s < melody.size() ? melody[s].pitch : 60.0;
        out.push_back(n);
    }
    return out;
}

// Prepares the guidance that is the same for all voices: one phrase-end flag, one strong-beat flag
// and one progress value per slot. per_voice_viterbi copies it for each voice and adds that
// voice's own settings.
ViterbiGuidance build_per_voice_guidance(const HarmonicSkeleton& skeleton, const std::vector<PhraseBoundary>& phrases,
                                         const std::vector<Note>& melody) {
    std::vector<Note> sorted = melody;
    // The sort compares start times, and a NaN among them would break its ordering, so such a
    // melody ends the request first.
    for (const auto& n : sorted) {
        if (std::isnan(n.start)) invariant_failed("distances are finite");
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    std::vector<double> anchors;
    auto add_anchor = [&](double t) {
        if (!contains_value(anchors, t)) anchors.push_back(t);
    };
    if (!sorted.empty()) add_anchor(sorted.back().start);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        // A rest longer than 1 marks the note before it as a phrase end: a note at 4 lasting 1 and
        // followed by one at 7 leaves a gap of 2, so 4 becomes an anchor. The last note is always
        // one.
        if (sorted[i + 1].start - (sorted[i].start + sorted[i].duration) > 1) add_anchor(sorted[i].start);
    }
    ViterbiGuidance g;
    std::vector<bool> phraseEnd, strong;
    std::vector<double> positions;
    for (const auto& cs : skeleton.skeleton) {
        const double p = cs.position;
        positions.push_back(p);
        bool end = false;
        // A slot is a phrase end only if it begins where an anchor note begins, within 0.01; a
        // slot that starts later under the same held note is not flagged.
        for (double a : anchors) end = end || std::fabs(a - p) < 0.01;
        phraseEnd.push_back(end);
        // Positions are folded into groups of four, negative ones included, so 6 and -2 both give
        // 2 and count as strong.
        const double r = std::fmod(std::fmod(p, 4.0) + 4.0, 4.0);
        strong.push_back(std::fabs(r) < 0.01 || std::fabs(r - 2) < 0.01);
    }
    std::vector<double> boundaries;
    for (const auto& b : phrases) boundaries.push_back(b.position);
    if (boundaries.empty()) boundaries.push_back(0);
    g.phraseEndFlags = std::move(phraseEnd);
    g.strongBeatFlags = std::move(strong);
    g.phraseProgress = tension_values(positions, boundaries, melody_end(melody));
    return g;
}

namespace {

// Choices for one voice, worked out from the profile before its slots are visited and then read at
// each slot. A strict voice is always a diatonic one, and a voice over a pedal is never marked
// diatonic, even when it uses that strategy.
struct VoiceSettings {
    std::optional<std::string> strategy;
    bool pedalUpper = false;
    bool diatonic = false;
    bool strictDiatonic = false;
    Side side = Side::None;
    std::optional<double> diatonicSteps;
    VoiceRange range;
};

}  // namespace

// Voices are placed in index order, and the order matters because each voice is built around the
// paths before it. The placed list begins with the F fixed voices, so voice v of this run sits at
// F + v. The chord templates and allowed classes are built once, ahead of the loop, and shared by
// all voices.
PerVoiceViterbiResult per_voice_viterbi(const PerVoiceInput& in, RandomGenerator& random) {
    PerVoiceViterbiResult result;
    const VoiceLeadingProfile& profile = in.profile;
    const auto& slots = in.skeleton.skeleton;

    // Scale classes come first, then the tones of all planned chords. A chord tone from outside
    // the scale is therefore allowed at every slot, not just under its own chord.
    std::vector<double> allowed;
    for (double c : in.scalePitchClasses) {
        if (!contains_value(allowed, c)) allowed.push_back(c);
    }
    std::vector<std::vector<double>> templates;
    for (const auto& cs : slots) {
        templates.push_back(numeral_chord_template(cs.chord, in.tonic, in.isMinor));
        for (double c : templates.back()) {
            if (!contains_value(allowed, c)) allowed.push_back(c);
        }
    }
    std::vector<std::vector<double>> placed = in.fixedVoices.value_or(std::vector<std::vector<double>>{});
    const std::size_t F = placed.size();
    const std::vector<Note> slotMelody = melody_at_slots(in.skeleton, in.melody);
    // This flag works in two places that belong together: it lets the first voice's candidates
    // take in the chord's third, and it later sets the weight for that third in the search.
    const bool closeThird = in.voiceCount >= 3 && profile.candidateStrategy == "melody-interval" &&
                            in.side == Side::Both && !cw_no_close_tier2_third();
    const ViterbiGuidance base = build_per_voice_guidance(in.skeleton, in.phrases, in.melody);
    // The root of a plan that ends on the tonic, in a chord style.
    std::optional<double> homeRoot;
    if (writes_cadence_chords(profile) && !slots.empty()) {
        const double root = numeral_root_and_quality(slots.back().chord, in.tonic, in.isMinor).root;
        if (root == pitch_class(in.tonic)) homeRoot = root;
    }
    // From here on the slots sound with a last melody note on the tonic.
    const std::size_t ending = tonic_ending_state(slots, in.melody, in.tonic);
    auto leadingToneHeld = [&](std::size_t s, double m) {
        return writes_cadence_chords(profile) && holds_raised_leading_tone(m, in.tonic, in.isMinor, templates[s]);
    };

    for (double vv = 0; vv < in.voiceCount; vv += 1) {
        const std::size_t v = static_cast<std::size_t>(vv);
        if (v >= in.voiceRanges.size()) {
            invariant_failed("per_voice_viterbi: voiceRanges[" + shortest_number_text(vv) + "] is undefined");
        }
        VoiceSettings set;
        if (profile.candidateStrategy) {
            // Only the first voice holds the pedal. The others get the upper strategy and the
            // pedalUpper mark, which changes their step size and which placed voices count as
            // neighbours.
            if (*profile.candidateStrategy == "pedal-voice") {
                if (v == 0) {
                    set.strategy = "pedal-voice";
                } else {
                    set.strategy = profile.upperVoiceStrategy.value_or("diatonic-interval");
                    set.pedalUpper = true;
                }
            } else {
                set.strategy = profile.candidateStrategy;
            }
        }
        // When voices go on both sides, the first is above the melody and the rest are below. A
        // request for one side covers all voices, and otherwise the profile decides, with below as
        // the default.
        if (in.side == Side::Both) set.side = v == 0 ? Side::Above : Side::Below;
        else if (in.side == Side::Above || in.side == Side::Below) set.side = in.side;
        else set.side = parse_side(profile.intervalDirection.value_or("below"));
        // The voice's own entry wins, then the upper-voice step over a pedal, then the profile's
        // target. The last may stay unset, in which case the candidate list assumes 2 steps and
        // the strict fallback assumes 5.
        if (profile.voiceIntervals && v < profile.voiceIntervals->size()) set.diatonicSteps = (*profile.voiceIntervals)[v];
        else if (set.pedalUpper) set.diatonicSteps = profile.upperVoiceInterval.value_or(2);
        else set.diatonicSteps = profile.targetDiatonicInterval;
        set.diatonic = set.strategy == "diatonic-interval" && !set.pedalUpper;
        set.strictDiatonic = set.diatonic && profile.enforceStrictTargetIntervals.value_or(false);
        set.range = in.voiceRanges[v];
        // Only the last voice written below the melody, with no fixed voice under it, is the bass.
        const bool lowestPart = F == 0 && vv + 1 >= in.voiceCount && set.side != Side::Above;

        std::vector<std::vector<Voicing>> lists;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const ChordState& slot = slots[s];
            const double m = slotMelody[s].pitch;
            std::vector<double> context;
            // A placed voice that is too short contributes NaN, so the context always has one
            // entry per placed voice and can be split by index.
            for (const auto& voice : placed) context.push_back(s < voice.size() ? voice[s] : NAN);
            // Neighbours leave out the fixed voices, or the first placed voice when this one
            // stands over a pedal. The full context is still read by the clash tests and the
            // narrowing filters below.
            const std::size_t drop = set.pedalUpper ? 1 : F;
            std::vector<double> neighbours;
            if (context.size() > drop) neighbours.assign(context.begin() + static_cast<std::ptrdiff_t>(drop), context.end());
            // A diatonic voice counts its steps in the bare scale, because the chord tones added
            // to the other list would act as extra degrees and shift the result.
            const std::vector<double>& allowedHere = set.diatonic ? in.scalePitchClasses : allowed;

            SlotTargets targets;
            targets.minGap = 2;
            targets.diatonicSteps = set.diatonicSteps;
            targets.pedalOctave = profile.pedalOctave;
            if (set.side == Side::Above) targets.maxPitch = profile.maxPitchOverride;
            if (profile.melodicLineConfig) {
                targets.melodicWindow = profile.melodicLineConfig->melodicWindow;
                targets.minMelodySpacing = profile.melodicLineConfig->minMelodySpacing;
                // An absent placement keeps the line below, unlike the lines that read it as "either".
                const auto& placement = profile.melodicLineConfig->placement;
                targets.melodicPlacement = placement ? parse_melodic_placement(placement) : MelodicPlacement::Below;
            }
            targets.strategy = set.strategy;
            targets.preferredIntervals = profile.preferredIntervals;
            targets.side = set.side;
            targets.targetIntervalSemitones = profile.targetIntervalSemitones;
            targets.contextPitches = context;
            targets.includeIntervalVariants = profile.includeIntervalVariants.value_or(true);
            targets.aboveWithOthers = set.side == Side::Above && !neighbours.empty();
            targets.strictDiatonic = set.strictDiatonic;
            targets.closeThirdVoice = closeThird && v == 0;

            std::vector<Voicing> list = per_voice_slot_candidates(slot.chord, in.tonic, in.isMinor, m, set.range,
                                                                  slot.position, neighbours, allowedHere, targets);
            const NumeralRootQuality roles = numeral_root_and_quality(slot.chord, in.tonic, in.isMinor);
            // Wraps a pitch that did not come from the strategy in this slot's chord. The
            // inversion is left at 0 whichever chord tone the pitch is.
            auto carried = [&](double p) {
                Voicing c = Voicing{};
                c.pitches = {p};
                c.chord = slot.chord;
                c.quality = roles.quality;
                c.root = roles.root;
                c.position = slot.position;
                c.inversion = 0;
                return c;
            };
            const bool above = set.side == Side::Above;
            // Where a voice's own candidates are the chord's tones, a tone carried from the chord
            // before into a final tonic chord it is no tone of would hang there unresolved, as a
            // fourth or a ninth over the tonic where the piece ends.
            const bool home = s >= ending && offers_chord_tones(targets) &&
                              numeral_root_and_quality(slot.chord, in.tonic, in.isMinor).root == pitch_class(in.tonic);
            // Pitches from the slot before are offered again, so the voice can hold a note through
            // a chord change. They are tested afresh because the melody and neighbours may have
            // moved. A carried pitch becomes part of this slot's list and can be carried on again.
            // Strict voices are left out, since nothing here checks the target interval.
            if (!set.strictDiatonic && s > 0 && !lists.back().empty()) {
                std::vector<double> A, B;
                for (const auto& c : lists.back()) {
                    const double p = c.pitches.empty() ? NAN : c.pitches[0];
                    if (!contains_value(A, p)) A.push_back(p);
                }
                for (const auto& c : list) {
                    const double p = c.pitches.empty() ? NAN : c.pitches[0];
                    if (!contains_value(B, p)) B.push_back(p);
                }
                for (double p : A) {
                    if (contains_value(B, p)) continue;
                    if (home && !contains_value(templates[s], pitch_class(p))) continue;
                    if (above ? !(p > m) : !(p < m)) continue;
                    if (!(set.range.min <= p && p <= set.range.max)) continue;
                    bool ok = true;
                    // A NaN neighbour fails this comparison and blocks the carry, while a NaN in
                    // the context passes the clash test below because it equals neither 1 nor 11.
                    for (double n : neighbours) ok = ok && std::fabs(p - n) >= 2;
                    const double dm = std::fabs(p - m);
                    ok = ok && dm >= 2 && std::fmod(dm, 12.0) != 1 && std::fmod(dm, 12.0) != 11;
                    for (double c : context) {
                        const double ic = interval_mod(p, c);
                        ok = ok && ic != 1 && ic != 11;
                    }
                    if (set.strategy == "chord-based") ok = ok && dm <= 12;
                    if (ok) list.push_back(carried(p));
                }
            }
            // Applies a filter only if some candidate survives it, so the rules passed to it are
            // preferences and not guarantees. Their order counts: an early filter can remove the
            // very pitches that a later one would have kept.
            auto narrow = [&](auto keep) {
                std::vector<Voicing> kept;
                for (const auto& c : list) {
                    const double p = c.pitches.empty() ? NAN : c.pitches[0];
                    if (keep(p)) kept.push_back(c);
                }
                if (!kept.empty()) list = std::move(kept);
            };
            if (F > 0 && !context.empty()) {
                double top = -INFINITY;
                for (std::size_t f = 0; f < F && f < context.size(); ++f) top = js_max(top, context[f]);
                // Fixed voices stay underneath: with the highest of them at 60, whole pitches from
                // 63 up are preferred.
                narrow([&](double p) { return p > top + 2; });
            }
            if (!context.empty()) {
                // Keeps the voice within two octaves of each placed voice. One NaN in the context
                // fails every candidate, and the filter then has no effect.
                narrow([&](double p) {
                    for (double c : context) {
                        if (!(std::fabs(p - c) <= 24)) return false;
                    }
                    return true;
                });
                // A unison with a placed voice passes, but a semitone beside it does not, which is
                // why the distance 0 is tested apart.
                narrow([&](double p) {
                    for (double c : context) {
                        const double d = std::fabs(p - c);
                        if (d > 0 && d < 2) return false;
                    }
                    return true;
                });
            }
            if (in.ceilingPitches && s < in.ceilingPitches->size()) {
                const double ceiling = (*in.ceilingPitches)[s];
                // With whole pitches and a ceiling of 67, this keeps 65 and below, so a semitone
                // under the ceiling is avoided as well.
                narrow([&](double p) { return p < ceiling - 1; });
            }
            if (profile.maxVoiceSpacing) {
                const double spacing = *profile.maxVoiceSpacing;
                // The difference is negative for a voice above the melody, so this limit only
                // binds voices below it.
                narrow([&](double p) { return m - p <= spacing; });
            }
            if (lowestPart && s + 1 == slots.size() && homeRoot) {
                // A piece that ends on the tonic offers its bass the root an octave or so under the
                // melody, whatever intervals the style draws its candidates from.
                scan_pitches(js_max(set.range.min - 7, m - 19), m - 2, [&](double q) {
                    if (pitch_class(q) != *homeRoot) return;
                    if (std::any_of(list.begin(), list.end(),
                                    [&](const Voicing& c) { return !c.pitches.empty() && c.pitches[0] == q; }))
                        return;
                    if (!neighbours.empty() && !beyond_neighbours(q, neighbours, false, 2)) return;
                    list.push_back(carried(q));
                });
            }
            if (leadingToneHeld(s, m)) {
                // Under the raised seventh the voices keep to the planned dominant: the tonic's third
                // beside it would sound as an augmented triad.
                narrow([&](double p) { return contains_value(templates[s], pitch_class(p)); });
            }
            // From here on the list cannot stay empty, so each slot hands at least one candidate
            // to the graph. The fallback pitch is not checked against the voice's range or its
            // neighbours.
            if (list.empty()) {
                double p;
                if (set.strictDiatonic) {
                    double d = set.diatonicSteps.value_or(5);
                    if (set.side == Side::Below) d = -d;
                    p = diatonic_step(m, d, in.scalePitchClasses);
                    // The strict fallback is held to the same register limits as the strict
                    // candidates, 40 up to 84, or 96 for a voice above.
                    p = js_min(p, set.side == Side::Above ? 96 : 84);
                    p = js_max(p, 40);
                } else {
                    // An upper voice falls back above the melody, a lower one below it.
                    const double gap = js_min(profile.maxVoiceSpacing.value_or(12), 12);
                    // Without a spacing limit the gap is a full octave, so a voice below a melody
                    // pitch of 64 falls back to 52. A smaller limit narrows the gap.
                    p = set.side == Side::Above ? m + gap : m - gap;
                }
                list.push_back(carried(p));
                if (!profile.allowParallelPerfects && !set.strictDiatonic) {
                    // Alone, the fallback shadows the melody an octave away wherever it is taken; the
                    // planned chord's tones up to a fifth beyond it give the search a way round.
                    const bool up = set.side == Side::Above;
                    // For a voice below with the melody at 72 and the fallback at 60, the scan
                    // covers 53 to 70.
                    scan_pitches(up ? m + 2 : p - 7, up ? p + 7 : m - 2, [&](double q) {
                        if (q == p || !contains_value(templates[s], pitch_class(q))) return;
                        // The alternatives may leave the voice's range by up to 7 at either end.
                        if (!(set.range.min - 7 <= q && q <= set.range.max + 7)) return;
                        const double ic = interval_mod(q, m);
                        if (ic == 1 || ic == 11) return;
                        if (!neighbours.empty() && !beyond_neighbours(q, neighbours, up, 2)) return;
                        for (double c : context) {
                            const double d = std::fabs(q - c), icc = interval_mod(q, c);
                            // Unisons with a placed voice are refused here too, unlike in the
                            // narrowing filter above.
                            if (d < 2 || icc == 1 || icc == 11) return;
                        }
                        list.push_back(carried(q));
                    });
                }
            }
            lists.push_back(std::move(list));
        }

        // Each voice starts from a fresh copy, so the weights and fixed pitches set for one voice
        // do not leak into the next.
        ViterbiGuidance guidance = base;
        guidance.key = GuidanceKey{in.tonic, in.isMinor};
        // Only the last voice written below the melody, with no fixed voice under it, is the bass.
        guidance.lowestPart = lowestPart;
        if (closeThird && v == 0) guidance.chordThirdWeight = 600;
        // Where the profile forbids parallel perfects, the voice under the ceiling is scored against
        // it too, as against the voices placed before.
        const bool ceilingFixed = in.ceilingPitches && !profile.allowParallelPerfects;
        // The placed voices are stored by voice and then by slot, while the guidance wants them by
        // slot and then by voice, so they are turned round here. The ceiling, when it counts,
        // comes last in each slot, and missing entries are filled with NaN to keep the columns
        // aligned.
        if (!placed.empty() || ceilingFixed) {
            std::vector<std::vector<double>> fixed;
            for (std::size_t s = 0; s < slots.size(); ++s) {
                std::vector<double> at;
                for (const auto& voice : placed) at.push_back(s < voice.size() ? voice[s] : NAN);
                if (ceilingFixed) at.push_back(s < in.ceilingPitches->size() ? (*in.ceilingPitches)[s] : NAN);
                fixed.push_back(std::move(at));
            }
            guidance.fixedVoicePitches = std::move(fixed);
        }
        if (in.neuralProposals) {
            guidance.neuralProposals = in.neuralProposals;
            // The override is chosen by its presence and not by its value, so an override of 0
            // still replaces the profile's weight.
            guidance.neuralWeight = in.neuralWeightOverride ? *in.neuralWeightOverride
                                                            : profile.neuralVoicingWeight.value_or(0.0);
        }
        // A voice's own profile affects only what is handed to the search. The candidates and
        // filters above were built from the shared profile.
        VoiceLeadingProfile voiceProfile =
            (in.voiceProfiles && v < in.voiceProfiles->size() && (*in.voiceProfiles)[v]) ? *(*in.voiceProfiles)[v]
                                                                                          : profile;
        if (set.diatonic && voiceProfile.voiceIntervals && v < voiceProfile.voiceIntervals->size()) {
            const double k = (*voiceProfile.voiceIntervals)[v];
            const double c = voiceProfile.targetDiatonicInterval.value_or(2);
            // When the voice's step differs from the profile's target, the target sizes in
            // semitones no longer fit and are measured again. In the scale 0, 2, 4, 5, 7, 9, 11 a
            // step of 4 gives 7 from every degree except the last, which gives 6, so the sizes
            // become 7 and 6.
            if (k != c) {
                const auto& scale = in.scalePitchClasses;
                const double n = static_cast<double>(scale.size());
                std::vector<double> sizes;
                for (std::size_t d = 0; d < scale.size(); ++d) {
                    const double j = std::fmod(std::fmod(static_cast<double>(d) + k, n) + n, n);
                    if (!(j == std::floor(j) && j >= 0 && j < n)) continue;  // a fractional step names no degree
                    const double size =
                        std::fmod(std::fmod(scale[static_cast<std::size_t>(j)] - scale[d], 12.0) + 12.0, 12.0);
                    if (!contains_value(sizes, size)) sizes.push_back(size);
                }
                voiceProfile.targetIntervalSemitones = sizes;
            }
        }
        const VoiceLeadingGraph graph = build_voice_leading_graph(lists);
        const ViterbiResult found = viterbi_entry(graph.layers, slotMelody, in.tensionCurve, voiceProfile, 5, allowed,
                                                  profile.preferredIntervals, guidance, random);
        std::vector<double> pitches;
        // An empty voicing is stored as NaN instead of being skipped, so that later voices can
        // still look up this path by slot index.
        for (const auto& chosen : found.path) pitches.push_back(chosen.pitches.empty() ? NAN : chosen.pitches[0]);
        // The path has to be added before the next voice begins, because that voice takes its
        // context and fixed pitches from here.
        placed.push_back(std::move(pitches));
        // The result reports the highest relaxation level that any one voice needed.
        result.relaxationLevel = js_max(result.relaxationLevel, found.relaxationLevel);
    }

    // Starting at F leaves the fixed voices out of the result, and the returned indexes and ranges
    // count from the first generated voice.
    for (std::size_t i = F; i < placed.size(); ++i) {
        const std::size_t index = i - F;
        GeneratedVoice voice;
        voice.voiceIndex = static_cast<double>(index);
        voice.range = in.voiceRanges.at(index);
        const auto& pitches = placed[i];
        for (std::size_t s = 0; s < slots.size() && s < pitches.size(); ++s) {
            double duration;
            // The slot's own melody duration comes first, then the distance to the next slot. The
            // last slot has no next one, so it falls back on the harmonic rhythm.
            if (slots[s].melodyNoteDuration) duration = *slots[s].melodyNoteDuration;
            else if (s + 1 < slots.size()) duration = slots[s + 1].position - slots[s].position;
            else duration = in.skeleton.harmonicRhythm;
            voice.notes.push_back(VoicedNote{pitches[s], slots[s].position, duration, true});
        }
        result.voices.push_back(std::move(voice));
    }
    for (std::size_t s = 0; s < slots.size(); ++s) {
        VoicedChord chord;
        chord.chord = slots[s].chord;
        // These chords show the plan and not the voices found: the template's classes are set in
        // the octave from 60, so 0, 4, 7 becomes 60, 64, 67.
        for (double c : templates[s]) chord.voicing.push_back(c + 60);
        chord.position = slots[s].position;
        chord.inversion = 0;
        result.chordStates.push_back(std::move(chord));
    }
    return result;
}

}  // namespace cantor::engine
