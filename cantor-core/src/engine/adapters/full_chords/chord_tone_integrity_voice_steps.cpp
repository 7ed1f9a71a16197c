/*
 * Moves single voices of one melody slot onto chord tones by listing candidate pitches, dropping
 * those that break a hard rule and keeping the cheapest of the rest. Both steps first look up
 * which note each voice sounds in the slot's window, then walk the voices in index order. A new
 * pitch is written at once, so the next voice is judged against it. A voice with no admissible
 * candidate keeps its pitch. Since pitches change and notes are neither added nor removed, the
 * looked-up indices stay valid for the whole step.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_voice_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// A candidate must be cheaper by more than this to replace the best one, so rounding noise in the
// summed costs cannot decide the choice.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

// fmod keeps the sign of its argument, so callers use the result only for distances already known
// to be positive.
double remainder12(double d) { return std::fmod(d, 12.0); }

// Appends the chord tones in the five octaves around each anchor, skipping values already listed.
void place_around_anchors(std::vector<double>& out, const std::vector<double>& anchors,
                          const std::vector<double>& chord_pcs) {
    // The anchor supplies just its octave: for anchor 60 and pitch class 4 the values are 40, 52,
    // 64, 76 and 88. Range, side and clash rules are left to the caller.
    for (double a : anchors) {
        const double o = std::floor(a / 12.0);
        for (double c : chord_pcs) {
            for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(out, (o + k) * 12.0 + c);
        }
    }
}

double nearest_target_gap(double d, const std::vector<double>& targets) {
    double best = kInf;
    for (double t : targets) best = std::min(best, std::fabs(d - t));
    return best;
}

// Holds note indices, not pitches: pitch() reads the voice afresh on each call and so returns
// moves made earlier in the same step. It dereferences the optional, so test notes[v] first.
struct Sounding {
    std::vector<std::optional<std::size_t>> notes;
    double pitch(const std::vector<Voice>& voices, std::size_t v) const { return voices[v].notes[*notes[v]].pitch; }
};

Sounding sounding(const std::vector<Voice>& voices, const IntegritySlot& slot) {
    return Sounding{sounding_note_indices(voices, 0, slot.voice_count, slot.window, slot.sounding)};
}

bool clashes_with_other_voice(const std::vector<Voice>& voices, const Sounding& s, std::size_t v, double p) {
    for (std::size_t w = 0; w < s.notes.size(); ++w) {
        if (w != v && s.notes[w] && semitone_apart(p, s.pitch(voices, w))) return true;
    }
    return false;
}

// The single "above" voice a third to a sixth over the melody on a non-chord tone stays put when
// no clean chord tone fits between the melody and the ceiling.
bool lone_upper_voice_has_no_chord_tone(const IntegritySlot& slot, std::size_t v) {
    // Returns false at the first pitch that fits. With melody 62 and chord classes 0, 4 and 7,
    // pitch 64 fails because it is only 2 above, while 67 is 5 above and fits if the floor,
    // ceiling and scale admit it.
    const SlotHarmony& h = slot.harmony;
    const double m = h.melody_pitch;
    const double floor = slot.registers.floor(v, m);
    const double ceiling = slot.registers.upper_ceiling_base();
    const double o = std::floor((m + 4.0) / 12.0);
    for (double c : h.chord_pcs) {
        for (double k = -2.0; k <= 2.0; k += 1.0) {
            const double x = (o + k) * 12.0 + c;
            const double d = x - m;
            const double r = remainder12(d);
            if (!(x > m) || !(floor <= x && x <= ceiling) || !(d > 2.0) || r == 1.0 || r == 11.0) continue;
            if (d <= 8.0 && (r == 2.0 || r == 6.0 || r == 10.0)) continue;
            if (!in_scale(slot.scale_pcs, x)) continue;
            return false;
        }
    }
    return true;
}

}  // namespace

// Decides for each sounding voice whether it must move, which side of the melody it belongs to and
// its rank there, then scores chord tones at distances suited to that rank. Rank and spacing
// depend on the voices already moved, so the index order of the loop affects the result.
void repair_voice_clashes(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const Sounding s = sounding(voices, slot);
    const bool above_side = reg.side_kind == Side::Above;
    std::vector<double> anchors, candidates, others;
    std::vector<std::pair<double, std::size_t>> group;

    for (std::size_t v = 0; v < slot.voice_count; ++v) {
        if (!s.notes[v]) continue;
        const double p = s.pitch(voices, v);
        // A unison with the melody is not "near", so a voice doubling a melody chord tone may stay
        // if nothing else clashes.
        const bool near = std::fabs(p - m) <= 2.0 && p != m;
        const bool clash = clashes_with_other_voice(voices, s, v, p) || semitone_apart(p, m);
        const bool chord_tone = is_chord_pc(h, p);
        if (chord_tone && !near && !clash) continue;
        const bool lower_by_index = reg.lower_by_index(v);
        if (above_side && slot.voice_count == 1 && !lower_by_index && !chord_tone && p - m >= 3.0 && p - m <= 9.0 &&
            !near && !clash && in_scale(slot.scale_pcs, p) && lone_upper_voice_has_no_chord_tone(slot, v))
            continue;

        // Within a whole tone of the melody the pitch says little about the side, so the voice
        // index decides: a lower voice at 61 over melody 60 is sent back below. Further away, the
        // present pitch decides.
        const bool lower = near ? lower_by_index : (p < m ? true : p > m ? false : lower_by_index);

        // Collects the voices on the chosen side, with a melody unison assigned by index, and
        // sorts them so that rank 0 is the one closest to the melody.
        group.clear();
        for (std::size_t w = 0; w < slot.voice_count; ++w) {
            if (!s.notes[w]) continue;
            const double q = s.pitch(voices, w);
            const bool on_side = lower ? (q < m || (q == m && reg.lower_by_index(w)))
                                       : (q > m || (q == m && !reg.lower_by_index(w)));
            if (on_side) group.emplace_back(q, w);
        }
        std::stable_sort(group.begin(), group.end(), [lower](const auto& a, const auto& b) {
            return lower ? a.first > b.first : a.first < b.first;
        });
        // The rank stays empty when a near voice is being sent to the side opposite its present
        // pitch, as it is then not in the group. It is treated as the nearest voice.
        std::optional<std::size_t> k;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group[i].second == v) k = i;
        }
        const std::size_t n = group.size();
        const bool nearest = !k || *k == 0;  // also an empty group
        // Target distances from the melody in semitones: the nearest voice aims close, inner ones
        // about an octave away, and the outermost of two or more lower voices as far as 17.
        std::vector<double> targets;
        if (!lower) targets = nearest ? std::vector<double>{3, 4, 5, 7, 9} : std::vector<double>{7, 8, 9, 10, 12};
        else if (nearest) targets = {3, 4, 5, 7};
        else if (n >= 2 && *k == n - 1) targets = {7, 8, 9, 10, 12, 14, 17};
        else targets = {6, 7, 8, 9, 10, 12};
        // A lone lower voice is both nearest and bottom, so it takes the close targets and the
        // root preference below.
        const bool bottom = lower && ((k && *k + 1 == n) || n == 0);

        const double floor = reg.floor(v, m);
        const double ceiling = lower ? std::min(reg.under_melody_ceiling(v, m), m - 1.0) : reg.upper_ceiling_base();

        anchors.assign(1, p);
        if (lower) {
            for (double t : targets) anchors.push_back(m - t);
        } else {
            const std::vector<double> above = offset_values(targets, m);
            anchors.insert(anchors.end(), above.begin(), above.end());
        }
        if (bottom) anchors.insert(anchors.end(), {m - 12.0, m - 15.0, m - 17.0});
        // The present pitch is listed too, but it must pass the same filters as the rest; a
        // non-chord tone cannot win this way.
        candidates.assign(1, p);
        place_around_anchors(candidates, anchors, h.chord_pcs);

        // Pitches that count towards chord coverage: the other voices, plus the melody when it is
        // itself a chord tone.
        others.clear();
        if (is_chord_pc(h, m)) others.push_back(m);
        for (std::size_t w = 0; w < slot.voice_count; ++w) {
            if (w != v && s.notes[w]) others.push_back(s.pitch(voices, w));
        }
        const double need = std::min(2.0, static_cast<double>(h.chord_pcs.size()));

        double best_cost = kInf, best_motion = kInf, best = p;
        for (double x : candidates) {
            if (!(floor <= x && x <= ceiling) || !(lower ? x < m : x > m)) continue;
            if (!is_chord_pc(h, x) || !in_scale(slot.scale_pcs, x)) continue;
            const double d = lower ? m - x : x - m;
            if (!(d > 2.0) || semitone_apart(d, 0.0)) continue;
            bool admitted = true;
            for (std::size_t w = 0; w < slot.voice_count && admitted; ++w) {
                if (w == v || !s.notes[w]) continue;
                const double q = s.pitch(voices, w);
                // Doubling another voice at the same pitch is refused, as is a semitone clash. Two
                // lower voices must also be more than 2 apart when the deeper one is at 55 or
                // below.
                if (x == q || semitone_apart(x, q)) admitted = false;
                else if (lower && reg.lower_by_index(w) && std::fabs(x - q) <= 2.0 && std::min(x, q) <= 55.0)
                    admitted = false;
            }
            if (!admitted) continue;
            // The candidate joins the list just long enough to be scored; it must be popped before
            // any continue, or it would count for the next candidates.
            others.push_back(x);
            const bool harsh = is_harsh_pitch_class_pair(m, pitch_class(x), h.chord_pcs, h.third_rule, h.third_pc);
            const double miss = missing_chord_tone_count(h, others);
            const double cover = chord_coverage_score(h, others);
            others.pop_back();
            // A pitch harsh against the melody is tolerated only while coverage is still below the
            // need, and then it pays the heavy surcharge further down.
            if (harsh && cover >= need) continue;

            double cost = 0.0;
            // Spacing is weighed against voices of the same side by index. A gap of 3 costs 24 +
            // 110 = 134, while a gap of 5, or of 7 to 12, earns a small bonus.
            for (std::size_t w = 0; w < slot.voice_count; ++w) {
                if (w == v || !s.notes[w] || reg.lower_by_index(w) != lower) continue;
                const double g = std::fabs(x - s.pitch(voices, w));
                if (g < 4.0) cost += (4.0 - g) * 24.0 + 110.0;
                else if (g == 5.0) cost += -18.0;
                else if (g >= 7.0 && g <= 12.0) cost += -10.0;
            }
            const double ad = std::fabs(d);
            // High enough that a tritone to the melody is normally chosen only when the
            // alternatives are ruled out or very costly.
            if (ad == 6.0) cost += 1800.0;
            cost += 90.0 * miss;
            cost += (lower ? 14.0 : 18.0) * nearest_target_gap(ad, targets);
            const double motion = std::fabs(x - p);
            cost += 1.5 * motion;
            if (harsh) cost += lower ? 900.0 : 1200.0;
            // Favours the root, then the fifth, in the bottom voice. Take a lone lower voice at 62
            // under melody 67, with chord classes 0, 4, 7 and root 0: before the missing-tone and
            // harshness terms, 64 costs 3 + 26 = 29 and 60 costs 3 - 42 = -39, so 60 leads.
            if (bottom) {
                const double pc = pitch_class(x);
                if (h.has_root && pc == h.root_pc) cost += -42.0;
                else if (h.has_fifth && pc == h.fifth_pc) cost += -20.0;
                else cost += 26.0;
            }
            // Lower voices that are not nearest pay nothing beyond the octave, since their targets
            // may lie there.
            if (ad > 12.0) {
                if (lower && nearest) cost += (ad - 12.0) * 14.0;
                else if (!lower) cost += (ad - 12.0) * 12.0;
            }
            // Equal costs go to the candidate that moves the voice less.
            if (cost + kTie < best_cost || (std::fabs(cost - best_cost) <= kTie && motion < best_motion)) {
                best_cost = cost;
                best_motion = motion;
                best = x;
            }
        }
        if (best != p) voices[v].notes[*s.notes[v]].pitch = best;
    }
}

// Leaves chord tones alone and re-places the remaining voices by a simpler cost than the repair
// step: distance from a few offsets, motion and crowding. With a very high melody and two voices
// above it, a place under the melody is tried first.
void replace_clashing_voices(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const Sounding s = sounding(voices, slot);
    // With exactly two voices on the above side, a non-chord tone is replaced even if it clashes
    // with nothing.
    const bool two_above = slot.voice_count == 2 && reg.side_kind == Side::Above;
    std::vector<double> anchors, candidates;

    for (std::size_t v = 0; v < slot.voice_count; ++v) {
        if (!s.notes[v]) continue;
        const double p = s.pitch(voices, v);
        if (is_chord_pc(h, p)) continue;
        if (!(semitone_apart(p, m) || clashes_with_other_voice(voices, s, v, p) || two_above)) continue;
        const bool upper = p > m || (p == m && !reg.lower_by_index(v));
        double& target = voices[v].notes[*s.notes[v]].pitch;

        // Tries to fit the voice between its partner and the melody: at least 3 above the partner,
        // below the melody and no higher than 108. If nothing fits, control falls through to the
        // general search.
        if (upper && two_above && m >= 100.0) {
            // With two voices there is one partner, so the loop stops after it; a silent partner
            // leaves this empty and lifts the partner limits.
            std::optional<double> other;
            for (std::size_t w = 0; w < slot.voice_count; ++w) {
                if (w == v) continue;
                if (s.notes[w]) other = s.pitch(voices, w);
                break;
            }
            const double floor = reg.floor(v, m);
            double best_cost = kInf, best = p;
            for (double t : {m - 3.0, m - 4.0, m - 5.0, m - 7.0, p - 7.0}) {
                const double o = std::floor(t / 12.0);
                for (double c : h.chord_pcs) {
                    for (double k = -2.0; k <= 2.0; k += 1.0) {
                        const double x = (o + k) * 12.0 + c;
                        if (!(x < m)) continue;
                        if (other ? !(*other < x && x <= 108.0 && x - *other >= 3.0) : x > 108.0) continue;
                        if (floor > x) continue;
                        if (!is_chord_pc(h, x) || !in_scale(slot.scale_pcs, x)) continue;
                        const double d = m - x;
                        const double r = remainder12(d);
                        if (d <= 8.0 && (r == 11.0 || r == 1.0 || r == 6.0)) continue;
                        if (other) {
                            const double g = std::fabs(x - *other);
                            if (semitone_apart(g, 0.0) || (g <= 8.0 && remainder12(g) == 6.0)) continue;
                        }
                        // Motion plus 24 for each semitone away from the closest of 3, 4, 5 and 7
                        // below the melody. With melody 103 and the voice at 106, pitch 100 costs
                        // 6 and 96 costs 10.
                        const double cost = std::fabs(x - p) + 24.0 * std::min({std::fabs(d - 3.0), std::fabs(d - 4.0),
                                                                                std::fabs(d - 5.0), std::fabs(d - 7.0)});
                        if (cost + kTie < best_cost) {
                            best_cost = cost;
                            best = x;
                        }
                    }
                }
            }
            if (best != p) {
                target = best;
                continue;
            }
        }

        const std::vector<double> offsets = (upper || slot.voice_count >= 3) ? std::vector<double>{3, 4, 5, 7, 9, 12}
                                                                             : std::vector<double>{3, 4, 5, 7};
        const double floor = reg.floor(v, m);
        // The ceiling is raised to the voice's own pitch if that is higher, so a voice already
        // above the register can still find a chord tone near where it is.
        const double ceiling =
            upper ? std::max(p, reg.upper_ceiling_base()) : std::min(reg.under_melody_ceiling(v, m), m - 1.0);
        anchors.assign(1, p);
        for (double k : offsets) anchors.push_back(upper ? m + k : m - k);
        candidates.clear();
        place_around_anchors(candidates, anchors, h.chord_pcs);

        double best_cost = kInf, best = p;
        for (double x : candidates) {
            if (!(upper ? x > m : x < m) || !(floor <= x && x <= ceiling)) continue;
            if (!is_chord_pc(h, x) || !in_scale(slot.scale_pcs, x) || semitone_apart(x, m)) continue;
            bool admitted = true;
            double cost = 0.0;
            for (std::size_t w = 0; w < slot.voice_count; ++w) {
                if (w == v || !s.notes[w]) continue;
                const double q = s.pitch(voices, w);
                if (x == q || semitone_apart(x, q)) {
                    admitted = false;
                    break;
                }
                // Sides are read from the current pitches here, with the index settling a melody
                // unison, whereas the repair step compares spacing by index.
                const bool q_upper = q > m || (q == m && !reg.lower_by_index(w));
                const double g = std::fabs(x - q);
                // Crowding on the same side is allowed at a price: a gap of 3 costs 30 + 160 =
                // 190.
                if (q_upper == upper && g < 4.0) cost += (4.0 - g) * 30.0 + 160.0;
            }
            if (!admitted) continue;
            const double dist = upper ? x - m : m - x;
            double gap = kInf;
            for (double k : offsets) gap = std::min(gap, std::fabs(dist - k));
            // For an upper voice at 65 over melody 60, pitches 64 and 67 both lie on a preferred
            // offset, so motion decides: 1.5 against 3, and 64 wins if no crowding is charged.
            cost += 16.0 * gap + 1.5 * std::fabs(x - p);
            if (cost + kTie < best_cost) {
                best_cost = cost;
                best = x;
            }
        }
        if (best != p) target = best;
    }
}

}  // namespace cantor::engine::full_chords
