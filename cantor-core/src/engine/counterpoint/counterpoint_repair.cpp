/*
 * Finds rule violations in one voice and moves single pitches until none remain or the round limit
 * is reached. repair_counterpoint works on a copy: each round detects over the whole voice, then
 * hands the findings to fix_violation rule by rule. The fixes share that copy through RepairState,
 * so a later fix sees pitches an earlier one has moved, while the list of findings stays as it was
 * at the start of the round. One fix can create another violation, which only the next round's
 * detection picks up.
 */
#include "engine/counterpoint/counterpoint_repair.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"

namespace cantor::engine {

namespace {

// Rounds beyond this change nothing that the first few did not: fixes either settle or undo
// each other, so an absurd limit only burns time.
constexpr double kMaxRepairIterations = 64.0;

// The scale's entries are compared as they stand, so they must already be pitch classes: 2 matches
// pitch 62, an entry of 62 does not.
bool in_scale(double pitch, const std::vector<double>& scale) { return contains_value(scale, pitch_class(pitch)); }

// |a - b| mod 12, so a fifth and a fourth are told apart.
double interval_mod12(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

bool perfect(double a, double b) {
    const double ic = interval_mod12(a, b);
    return ic == 0.0 || ic == 7.0;
}

// Zero has its own sign, so a held note never matches the direction of a moving one.
double sign_of(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// Strictly above the melody note for the side above, strictly below it for every other side.
bool on_voice_side(double c, double m, Side side) { return side == Side::Above ? c > m : c < m; }

// The voice is expected to be no longer than the melody; a fix that needs the missing melody note
// has nothing sound to compare with.
double melody_at(const std::vector<Note>& melody, std::size_t p) {
    if (p >= melody.size()) {
        invariant_failed("counterpoint repair: voice note " + std::to_string(p) + " has no melody note (the melody has " +
                         std::to_string(melody.size()) + ")");
    }
    return melody[p].pitch;
}

const std::vector<Note>& earlier_voice(const std::vector<std::vector<Note>>& voices, double k) {
    // Written as a negated range test so that a NaN index is refused too, before the cast to an
    // integer.
    if (!(k >= 0.0 && k < static_cast<double>(voices.size())))
        invariant_failed("counterpoint repair: no earlier voice " + std::to_string(k));
    return voices[static_cast<std::size_t>(k)];
}

// One step of the crossing fix's walk in `direction` (+1 up, -1 down): the snapped neighbour when
// it moves, otherwise the nearest scale tone beyond t (or t + direction when there is none within
// an octave). Snapping alone can hand back t itself in a scale with three missing semitones in a row.
double walk_step(double t, double direction, const std::vector<double>& scale) {
    const double snapped = snap_to_scale_up_first(t + direction, scale);
    if (direction > 0.0 ? snapped > t : snapped < t) return snapped;
    for (double d = 1.0; d <= 12.0; d += 1.0) {
        if (in_scale(t + direction * d, scale)) return t + direction * d;
    }
    return t + direction;
}

// Starts about a whole tone beyond the melody and walks outwards until it is clear of it. With
// scale {0, 5, 7}, m = 60 and the side above, 62 snaps back to 60, which still crosses; the walk
// then finds 65.
double crossing_target(double m, double low, double high, const std::vector<double>& scale, Side side) {
    const bool above = side == Side::Above;
    const double direction = above ? 1.0 : -1.0;
    double t = snap_to_scale_up_first(m + 2.0 * direction, scale);
    auto still_crossing = [&](double x) { return above ? (x <= m && x < high) : (x >= m && x > low); };
    for (double steps = 0.0; still_crossing(t) && steps < kMaxPitchScanSpan; steps += 1.0) {
        const double next = walk_step(t, direction, scale);
        if (!(direction > 0.0 ? next > t : next < t)) break;  // too large (or not finite) to move by a semitone
        t = next;
    }
    // The voice's range wins over the side: above a melody note of 72 with high = 70, the result
    // is 70.
    return above ? js_min(t, high) : js_max(t, low);
}

// The spacing and leap fixes bring a moved note back onto its side of the melody note.
double side_corrected(double c, std::size_t p, const std::vector<Note>& melody, const std::vector<double>& scale,
                      Side side) {
    // The melody is looked up only for a definite side, so `Both` returns c unchanged and needs no
    // melody note.
    if (side == Side::Above) {
        const double m = melody_at(melody, p);
        if (m >= c) return snap_to_scale_up_first(m + 2.0, scale);
    } else if (side == Side::Below) {
        const double m = melody_at(melody, p);
        if (c >= m) return snap_to_scale_up_first(m - 2.0, scale);
    }
    return c;
}

// What the fixes share, held mostly by reference: the object must not outlive the melody, scale
// and working copy it was built from.
struct RepairState {
    const std::vector<Note>& melody;
    const std::vector<double>& scale;
    double low;
    double high;
    Side side;
    std::vector<Note>& work;

    // Applied after snapping, so the result can be a range bound that is not in the scale.
    double clamp(double c) const { return js_min(js_max(c, low), high); }
    bool in_range(double c) const { return c >= low && c <= high; }
};

// Shared by the two parallel fixes: a step against the reference line's motion, then the other
// way, kept when it lands in range, on the voice's side and out of the parallel.
void break_parallel(RepairState& s, std::size_t p, double ref_before, double ref_now, double melody_now) {
    // A rising reference line tries v - 1, v - 2, v + 1, v + 2, each snapped; a falling one
    // mirrors that. The note keeps its pitch when no candidate passes.
    const double r = ref_now < ref_before ? 1.0 : -1.0;
    const double v = s.work[p].pitch;
    // Reads the working copy, so a fix already made at p - 1 counts; p must be at least 1.
    const double before = s.work[p - 1].pitch;
    for (double offset : {r, 2.0 * r, -r, -2.0 * r}) {
        const double c = snap_to_scale_up_first(v + offset, s.scale);
        if (!s.in_range(c) || !on_voice_side(c, melody_now, s.side)) continue;
        if (perfect(ref_before, before) && perfect(ref_now, c)) continue;
        s.work[p].pitch = c;
        return;
    }
}

// Each branch rereads the pitches it needs from the working copy, because the violation describes
// the voice as it stood at detection. A violation names a position of that same voice, so w[p]
// exists, but the melody and the earlier voices may be shorter and are checked separately.
void fix_violation(RepairState& s, const CounterpointViolation& violation,
                   const std::vector<std::vector<Note>>* earlier) {
    const auto p = static_cast<std::size_t>(violation.position);
    const std::size_t melody_size = s.melody.size();
    std::vector<Note>& w = s.work;
    const std::string& rule = violation.rule;
    if (rule == "voiceCrossing") {
        if (p < melody_size) w[p].pitch = crossing_target(s.melody[p].pitch, s.low, s.high, s.scale, s.side);
    } else if (rule == "parallelPerfect") {
        if (p > 0 && p < melody_size) break_parallel(s, p, s.melody[p - 1].pitch, s.melody[p].pitch, s.melody[p].pitch);
    } else if (rule == "interVoiceParallelPerfect") {
        if (p == 0 || !earlier || !violation.other_voice) return;
        const std::vector<Note>& o = earlier_voice(*earlier, *violation.other_voice);
        if (p >= o.size()) invariant_failed("counterpoint repair: earlier voice too short for its violation");
        break_parallel(s, p, o[p - 1].pitch, o[p].pitch, melody_at(s.melody, p));
    } else if (rule == "interVoiceSpacing") {
        if (!earlier || !violation.other_voice) return;
        const std::vector<Note>& voice_k = earlier_voice(*earlier, *violation.other_voice);
        if (p >= voice_k.size()) invariant_failed("counterpoint repair: earlier voice too short for its violation");
        const double o = voice_k[p].pitch;
        const double t = w[p].pitch;
        const double gap = std::fabs(t - o);
        // The gap is measured afresh, and a unison (gap 0) is left alone. With o = 60 and t = 61
        // the tries start from 63, 64 and 65, then 59, 58 and 57 on the other side.
        if (gap > 0.0 && gap < 2.0) {
            const double away = o > t ? -1.0 : 1.0;
            const double m = melody_at(s.melody, p);
            for (double offset : {2.0, 3.0, 4.0, -2.0, -3.0, -4.0}) {
                const double c = snap_to_scale_up_first(t + offset * away, s.scale);
                if (std::fabs(c - o) >= 2.0 && on_voice_side(c, m, s.side) && s.in_range(c)) {
                    w[p].pitch = c;
                    break;
                }
            }
        } else if (gap > 24.0) {
            // Aims 22 semitones from the other voice on the side the note is already on, inside
            // the limit of 24: o = 84 and t = 55 give 62 in C major, before the corrections below.
            double c = o > t ? snap_to_scale_up_first(o - 22.0, s.scale) : snap_to_scale_up_first(o + 22.0, s.scale);
            c = side_corrected(c, p, s.melody, s.scale, s.side);
            w[p].pitch = s.clamp(c);
        }
    } else if (rule == "unrecoveredLeap") {
        if (p < 2 || p >= melody_size) return;
        const double reached = w[p - 1].pitch;
        // Answers the leap with a step back of about a whole tone: after 60 to 67 this note
        // becomes 65 in C major, before the side and range corrections.
        double c = reached > w[p - 2].pitch ? snap_to_scale_up_first(reached - 2.0, s.scale)
                                            : snap_to_scale_up_first(reached + 2.0, s.scale);
        c = side_corrected(c, p, s.melody, s.scale, s.side);
        w[p].pitch = s.clamp(c);
    } else if (rule == "scaleMembership") {
        w[p].pitch = snap_to_scale_up_first(w[p].pitch, s.scale);
    }
}

}  // namespace

// Up wins ties, unlike snap_to_scale: 61 in C major gives 62. Six semitones each way cover the
// octave, so a whole-number pitch finds a tone whenever the scale holds a whole-number class.
double snap_to_scale_up_first(double pitch, const std::vector<double>& scale) {
    if (in_scale(pitch, scale)) return pitch;
    for (double d = 1.0; d <= 6.0; d += 1.0) {
        if (in_scale(pitch + d, scale)) return pitch + d;
        if (in_scale(pitch - d, scale)) return pitch - d;
    }
    return pitch;
}

std::vector<CounterpointViolation> detect_counterpoint_violations(
    const std::vector<Note>& melody, const std::vector<Note>& voice, const std::vector<double>& scale,
    const std::optional<std::vector<std::vector<Note>>>& earlier_voices, Side side) {
    std::vector<CounterpointViolation> found;
    const std::size_t melody_size = melody.size();
    auto add = [&](const char* rule, std::size_t p, std::optional<double> other = std::nullopt) {
        found.push_back(CounterpointViolation{rule, static_cast<double>(p), other});
    };
    for (std::size_t p = 0; p < voice.size(); ++p) {
        const double v = voice[p].pitch;
        if (p < melody_size) {
            const double m = melody[p].pitch;
            // Touching the melody counts as crossing; `Both` never reports one.
            if ((side == Side::Below && v >= m) || (side == Side::Above && v <= m)) add("voiceCrossing", p);
        }
        if (!in_scale(v, scale)) add("scaleMembership", p);
        if (p > 0 && p < melody_size) {
            const double m0 = melody[p - 1].pitch, m1 = melody[p].pitch;
            const double v0 = voice[p - 1].pitch;
            // Both lines must move, in the same direction, between perfect intervals: melody 60 to
            // 62 over voice 53 to 55 is reported. The two intervals may differ, so a fifth moving
            // to an octave counts as well.
            if (perfect(m0, v0) && perfect(m1, v) && m1 != m0 && v != v0 && sign_of(m1 - m0) == sign_of(v - v0))
                add("parallelPerfect", p);
        }
        if (p >= 2) {
            const double leap = voice[p - 1].pitch - voice[p - 2].pitch;
            const double next = v - voice[p - 1].pitch;
            // A leap is more than 5 semitones and wants a turn back of at most 2 or a repeated
            // note: 60, 67, 65 passes, while 60, 67, 69 and 60, 67, 62 are reported.
            if (std::fabs(leap) > 5.0 && (std::fabs(next) > 2.0 || sign_of(next) == sign_of(leap)))
                add("unrecoveredLeap", p);
        }
        if (!earlier_voices) continue;
        for (std::size_t k = 0; k < earlier_voices->size(); ++k) {
            const std::vector<Note>& o = (*earlier_voices)[k];
            if (p == 0 || o.size() <= p) continue;
            const double o0 = o[p - 1].pitch, o1 = o[p].pitch, v0 = voice[p - 1].pitch;
            if (o1 != o0 && v != v0 && sign_of(o1 - o0) == sign_of(v - v0) && perfect(o0, v0) && perfect(o1, v))
                add("interVoiceParallelPerfect", p, static_cast<double>(k));
        }
        for (std::size_t k = 0; k < earlier_voices->size(); ++k) {
            const std::vector<Note>& o = (*earlier_voices)[k];
            if (o.size() <= p) continue;
            const double d = v - o[p].pitch;
            if (std::fabs(d) > 24.0 || (d != 0.0 && std::fabs(d) < 2.0)) add("interVoiceSpacing", p, static_cast<double>(k));
        }
    }
    return found;
}

std::vector<Note> repair_counterpoint(const std::vector<Note>& melody, const std::vector<Note>& voice,
                                      const std::vector<double>& scale, double low, double high,
                                      double max_iterations,
                                      const std::optional<std::vector<std::vector<Note>>>& earlier_voices,
                                      Side side) {
    static const char* const kRuleOrder[] = {"voiceCrossing",    "parallelPerfect", "interVoiceParallelPerfect",
                                             "interVoiceSpacing", "unrecoveredLeap", "scaleMembership"};
    std::vector<Note> work = voice;
    RepairState state{melody, scale, low, high, side, work};
    const std::vector<std::vector<Note>>* earlier = earlier_voices ? &*earlier_voices : nullptr;
    const double limit = js_min(max_iterations, kMaxRepairIterations);
    for (double iteration = 0.0; iteration < limit; iteration += 1.0) {
        const std::vector<CounterpointViolation> found =
            detect_counterpoint_violations(melody, work, scale, earlier_voices, side);
        if (found.empty()) break;
        for (const char* rule : kRuleOrder) {
            const std::string_view name(rule);
            if (!earlier && (name == "interVoiceParallelPerfect" || name == "interVoiceSpacing")) continue;
            for (const CounterpointViolation& v : found) {
                if (v.rule == name) fix_violation(state, v, earlier);
            }
        }
    }
    return work;
}

}  // namespace cantor::engine
