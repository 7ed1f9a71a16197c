/*
 * Revoices a three-voice accompaniment around a melody, with one voice above it and two below, by
 * rewriting note pitches in place while start times stay put. The entry point checks the context
 * and hands the voices to a run object, whose passes walk the slots left to right and read what
 * earlier slots and passes have already written. Search passes build candidate pitches, filter
 * them by floor, ceiling, melody side and scale, then compare whole stacks with shared cost
 * functions, where lower is better and negative terms are rewards. Pedal detection happens once,
 * on the incoming pitches, and steers two of the passes.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// A challenger has to be cheaper by more than this margin, so equal costs and rounding noise leave
// the earlier candidate in place and the result depends on candidate order.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Indices into both a stack and the voice list. The cost code relies on this top-to-bottom order
// when it takes s[0] - s[1] and s[1] - s[2] as signed gaps.
constexpr std::size_t kTop = 0, kMiddle = 1, kBottom = 2;

// Interval classes here are distances modulo 12 that are not folded to their inversion, so both a
// value and its complement must be listed: a distance of 13 gives 1, while 11 stays 11.
bool second_like(double ic) { return ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0; }
bool dissonant(double ic) { return ic == 1.0 || ic == 6.0 || ic == 11.0; }
double ic_of(double d) { return fmod12(std::fabs(d)); }
// The test is exact on a cycle of four time units: 6.0 leaves 2.0 and counts as strong, 5.5 leaves
// 1.5 and does not, and a start slightly off the grid is weak.
bool strong_beat(double t) {
    const double r = std::fmod(t, 4.0);
    return r == 0.0 || r == 2.0;
}
// Without a scale there is no restriction and every pitch passes.
bool allowed_pitch(const BothCleanupParams& params, double p) {
    return !params.allowed || contains_value(*params.allowed, pitch_class(p));
}

std::vector<double> distinct_classes(const VoiceStack& s) { return distinct_pitch_classes(s); }

std::size_t count_missing_chord_tones(const std::vector<double>& tones, const std::vector<double>& classes) {
    std::size_t n = 0;
    for (double t : tones) {
        if (!contains_value(classes, t)) ++n;
    }
    return n;
}

// Returns the chord tones sounded by neither the three voices nor the melody, in chord order. All
// arguments must already be pitch classes, since the comparison is exact.
std::vector<double> missing_chord_pitch_classes(const std::vector<double>& tones, double a, double b, double c,
                                                double mp) {
    std::vector<double> out;
    for (double t : tones) {
        if (t != a && t != b && t != c && t != mp) out.push_back(t);
    }
    return out;
}

// The pitch-count order of the bottom-pitch tally: largest count first, ties in first-seen order.
struct BottomCount {
    double pitch = 0.0;
    long long count = 0;
};
void sort_pitch_counts_by_count(std::vector<BottomCount>& counts) {
    stable_sort_by(counts, [](const BottomCount& a, const BottomCount& b) { return a.count > b.count; });
}

}  // namespace

// ---- Costs and tests --------------------------------------------------------------------------

double both_voice_floor(const BothCleanupParams& params, std::size_t role, double m) {
    if (role == kTop) return params.upper_floor;
    const bool middle = role == kMiddle;
    if (m <= 45.0) return middle ? 33.0 : 24.0;
    if (m <= 48.0) return middle ? 35.0 : 28.0;
    if (m <= 52.0) return middle ? 36.0 : 29.0;
    return middle ? params.upper_floor : params.bottom_floor;
}

// Scores stack s against reference stack o under melody pitch m at time t. Penalties add up rather
// than exclude one another, so the larger numbers act as near-prohibitions while a search can
// still pick the least bad stack when nothing fits. Rewards can make the total negative, so only
// differences between costs mean anything.
double both_stack_cost(const BothCleanupParams& params, const VoiceStack& s, const VoiceStack& o, double m,
                       const std::vector<double>& tones, std::optional<double> root, double t) {
    // The stack's classes in a fixed array: this runs for every stack of the slot search.
    const double c0 = pitch_class(s[0]), c1 = pitch_class(s[1]), c2 = pitch_class(s[2]);
    std::size_t missing = 0;
    for (double t : tones) {
        if (t != c0 && t != c1 && t != c2) ++missing;
    }
    double cost = 180.0 * static_cast<double>(missing);
    // Moving the top voice costs more per semitone than moving the bottom: a shift of 4 adds 4.6
    // on top, 4.0 in the middle and 3.4 at the bottom.
    static constexpr double kMotion[3] = {1.15, 1.0, 0.85};
    for (std::size_t role = 0; role < 3; ++role) {
        const double p = s[role], d = std::fabs(p - m), ic = fmod12(d);
        const bool chord_tone = contains_value(tones, pitch_class(p));
        cost += std::fabs(p - o[role]) * kMotion[role];
        if (!allowed_pitch(params, p)) cost += 1200.0;
        if (!chord_tone) cost += role == kBottom ? 120.0 : 220.0;
        // Unison with the melody counts as being on the wrong side for every role.
        if (role == kTop ? p <= m : p >= m) cost += 2000.0;
        if (p < both_voice_floor(params, role, m)) cost += 1100.0;
        if (role == kBottom && root) {
            // Interval of the bottom voice above the chord root. With root 0, a bottom pitch of 48
            // gives 0 and earns 45, 43 gives 7 and earns 18, thirds (3 or 4) are neutral, and
            // anything else costs 36.
            const double q = pitch_class(pitch_class(p) - *root);
            if (q == 0.0) cost += -45.0;
            else if (q == 7.0) cost += -18.0;
            else if (q != 3.0 && q != 4.0) cost += 36.0;
        }
        if (role == kTop) {
            if (d < 3.0) cost += 1200.0;
            if (d <= 5.0 && second_like(ic)) cost += 420.0;
            if (d > 14.0) cost += 9.0 * (d - 14.0);
            // A dissonance against the melody costs more when it is wide than when it is close, so
            // moving a voice an octave further away does not buy relief.
            if (dissonant(ic)) cost += d <= 8.0 ? 1200.0 : 1700.0;
            if (d >= 3.0 && d <= 10.0) cost += -20.0;
        } else if (role == kMiddle) {
            if (d < 4.0) cost += 800.0;
            if (d > 12.0) cost += 24.0 * (d - 12.0);
            if (dissonant(ic)) cost += d <= 8.0 ? 900.0 : 1320.0;
            if (d <= 6.0 && second_like(ic)) cost += 240.0;
            if (d >= 5.0 && d <= 12.0) cost += -16.0;
        } else {
            if (d < 8.0) cost += 180.0;
            if (d > 17.0) cost += 8.0 * (d - 17.0);
            if (p < 29.0) cost += 12.0 * (29.0 - p);
            // Below the melody by more than 8, the register decides: with melody 60, a bottom
            // pitch of 42 is 18 away, class 6, and at or under 43, so it costs 980; the same
            // interval under a higher melody, with the bottom above 43, costs 260.
            if (dissonant(ic)) cost += d <= 8.0 ? 220.0 : (p > 43.0 ? 260.0 : 980.0);
            if (p <= 50.0 && (d <= 6.0 || (p <= 43.0 && second_like(ic)))) cost += 100.0;
            if (strong_beat(t) && chord_tone) cost += -10.0;
        }
    }
    static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // These pair tests come on top of the gap tests further down. A lower pair two semitones apart
    // pays 220 here and, with both voices at or under 58, another 520 + 420 + 220 there, 1380 in
    // total.
    for (const auto& pair : kPairs) {
        const double x = std::fabs(s[pair[0]] - s[pair[1]]), xi = fmod12(x);
        if (x == 0.0) cost += 1200.0;
        if (x <= 8.0 && dissonant(xi)) cost += 520.0;
        if (x <= 6.0 && second_like(xi)) cost += 220.0;
    }
    // The gap is signed, so crossed voices give a negative value and meet every upper-limit test
    // below as well, which piles the spacing penalties on top of the 1800.
    const double g = s[1] - s[2], gi = ic_of(g);
    const bool low = std::max(s[1], s[2]) <= 58.0;
    if (g <= 0.0) cost += 1800.0;
    if (g <= 2.0) cost += 520.0;
    if (low) {
        if (g <= 3.0) cost += 420.0;
        if (g <= 4.0 && second_like(gi)) cost += 220.0;
        // In the low register an open gap of 5 to 9 semitones between the lower voices is
        // rewarded, which pulls the search away from muddy close spacing.
        if (g >= 5.0 && g <= 9.0) cost += -64.0;
        if (g <= 12.0 && pitch_class(s[1]) == pitch_class(s[2])) cost += 180.0;
    }
    // The tritone and semitone classes between top and middle are charged here beyond the pair
    // loop: a gap of 6 adds 260 + 320 to the 520 already counted, and a gap of 11 adds 1500.
    const double u = s[0] - s[1], ui = ic_of(u);
    if (u <= 6.0 && dissonant(ui)) cost += 260.0;
    if (ui == 1.0 || ui == 11.0) cost += u <= 8.0 ? 900.0 : 1500.0;
    if (ui == 6.0) cost += u <= 8.0 ? 320.0 : 520.0;
    return cost;
}

// A yes-or-no veto used by the repair passes, where the cost function would only discourage. It
// does not check that voices are in order or on the right side of the melody; callers do that.
bool both_stack_is_harsh(const VoiceStack& s, double m) {
    const double upper = std::fabs(s[0] - s[1]), lower = std::fabs(s[1] - s[2]);
    if (upper <= 8.0 && dissonant(fmod12(upper))) return true;
    if (lower <= 8.0 && dissonant(fmod12(lower))) return true;
    // Any gap of three semitones or less is rejected in the low register, consonant or not: 50 and
    // 53 fail, while 60 and 63 pass because the lower pitch is above 54.
    if (lower <= 3.0 && std::min(s[1], s[2]) <= 54.0 && std::max(s[1], s[2]) <= 62.0) return true;
    for (double p : s) {
        const double d = std::fabs(p - m), ic = fmod12(d);
        // Roles are recognised by pitch value, so a voice in unison with the top is tested as the
        // top too.
        if (p == s[0] && d <= 5.0 && second_like(ic)) return true;
        if (p <= 43.0 && second_like(ic)) return true;
        // A dissonance with the melody is tolerated only when it is wide, above 52 and not in the
        // bottom voice. A top pitch of 78 over melody 60, a tritone plus an octave, passes.
        if (dissonant(ic) && (p <= 52.0 || d <= 8.0 || p == s[2])) return true;
    }
    return false;
}

// Counts chord tones sounded by the stack and the melody together. For tones 0, 4, 7, the stack
// 72, 52, 48 covers two, and a melody on 67 supplies the third. A melody note outside the chord
// adds nothing.
std::size_t covered_chord_tone_count(const VoiceStack& s, double m, const std::vector<double>& tones) {
    std::vector<double> covered = distinct_classes(s);
    const double pm = pitch_class(m);
    if (contains_value(tones, pm) && !contains_value(covered, pm)) covered.push_back(pm);
    return tones.size() - count_missing_chord_tones(tones, covered);
}

// Cost of moving from stack a to stack b: weighted distance, surcharges for leaps, extra when
// several voices leap together, and charges for sudden changes in spacing. With only the top
// moving by 12, that is 16.8 + 480 + 180 + 140 = 816.8. Standing still returns -18, so the result
// can be negative.
double both_stack_motion_cost(const VoiceStack& a, const VoiceStack& b) {
    // Leap surcharge for one voice. Each offset is one below its threshold, so the charge jumps on
    // entering a band: 0 at 8, 160 at 9, 480 at 12, 830 at 19 and 1280 at 24.
    const auto step = [](double d) {
        if (d >= 24.0) return 1200.0 + 80.0 * (d - 23.0);
        if (d >= 19.0) return 760.0 + 70.0 * (d - 18.0);
        if (d >= 12.0) return 420.0 + 60.0 * (d - 11.0);
        if (d >= 9.0) return 130.0 + 30.0 * (d - 8.0);
        return 0.0;
    };
    const double dt = std::fabs(b[0] - a[0]), dm = std::fabs(b[1] - a[1]), db = std::fabs(b[2] - a[2]);
    double cost = 1.4 * dt + 1.15 * dm + 1.0 * db + step(dt) + step(dm) + step(db);
    if (dt >= 12.0) {
        cost += 180.0;
        if (db >= 12.0) cost += 160.0;
        if (dm >= 12.0) cost += 220.0;
        if (dm >= 12.0 && db >= 12.0) cost += 220.0;
    } else if (dm >= 12.0 && db >= 12.0) {
        cost += 220.0;
    }
    // Compares the size of the middle-bottom gap before and after, so voices that move in parallel
    // are not charged however far they travel.
    const double c = std::fabs((b[1] - b[2]) - (a[1] - a[2]));
    if (c >= 10.0) cost += 160.0;
    else if (c >= 7.0) cost += 80.0;
    const double e = std::fabs((b[0] - b[1]) - (a[0] - a[1]));
    if (e >= 10.0) cost += 140.0;
    else if (e >= 7.0) cost += 70.0;
    if (dt <= 4.0 && dm <= 4.0 && db <= 4.0) cost -= 18.0;
    return cost;
}

// Charges for a bottom voice that stays put while the melody steps by one to three semitones. A
// moving bass, a still or leaping melody, or a fully frozen stack over an unchanged root costs
// nothing. If the middle moves, the top holds and the root changes, the charge is 800 + 240 =
// 1040.
double held_bass_step_cost(const VoiceStack& a, const VoiceStack& b, double ma, double mb, std::optional<double> ra,
                           std::optional<double> rb) {
    if (b[2] != a[2]) return 0.0;
    const double s = std::fabs(mb - ma);
    if (s < 1.0 || s > 3.0) return 0.0;
    // A change needs both roots to be known; an unknown root on either side counts as no change.
    const bool chord_change = ra && rb && *ra != *rb;
    if (b[0] == a[0] && b[1] == a[1] && !chord_change) return 0.0;
    return (b[1] != a[1] ? 800.0 : 480.0) + (b[0] != a[0] ? 160.0 : 0.0) + (chord_change ? 240.0 : 0.0);
}

// Charges a bass leap of an octave or more while the melody only steps. For melody 60 to 62 and
// bass 48 to 36 with the upper voices still, the base is 420 + 36 = 456, and the still middle,
// still top and widened gap add 180, 90 and 120, giving 846.
double bass_octave_leap_cost(const VoiceStack& a, const VoiceStack& b, double ma, double mb) {
    const double s = std::fabs(mb - ma);
    if (s < 1.0 || s > 3.0) return 0.0;
    const double l = std::fabs(b[2] - a[2]);
    if (l < 12.0) return 0.0;
    const double x = ma - a[2], y = mb - b[2];
    if ((x == 0.0 && y == 0.0) || std::max(x, y) < 12.0) return 0.0;
    double cost = 420.0 + 36.0 * (l - 11.0);
    if (std::fabs(b[1] - a[1]) <= 4.0) cost += 180.0;
    if (std::fabs(b[0] - a[0]) <= 5.0) cost += 90.0;
    if (std::fabs(y - x) >= 6.0) cost += 120.0;
    return cost;
}

// Finds the octave of pitch class a that lies nearest to b within the half-open window from lower
// up to, but not including, upper. Returns nothing when the class is outside the scale or no
// octave fits.
std::optional<double> place_pitch_class_near(const BothCleanupParams& params, double a, double b, double upper,
                                             double lower) {
    const double e = std::floor(b / 12.0), g = pitch_class(a);
    if (params.allowed && !contains_value(*params.allowed, g)) return std::nullopt;
    std::optional<double> best;
    for (double j = -2.0; j <= 2.0; j += 1.0) {
        const double x = (e + j) * 12.0 + g;
        if (!(lower <= x && x < upper)) continue;
        // The octaves are tried upwards and a tie replaces the earlier hit, so the higher one
        // wins: class 0 near 54 finds 48 and 60 both 6 away and takes 60 if the window allows it.
        if (!best || std::fabs(x - b) <= std::fabs(*best - b)) best = x;
    }
    return best;
}

// Decides whether one bottom pitch dominates the passage while the upper voices keep changing.
// Only slots with voices in proper order around the melody are tallied. The two lists run in
// parallel, so there must be a melody pitch for every stack.
bool pedal_bass_detection(const std::vector<VoiceStack>& stacks, const std::vector<double>& melody_pitches) {
    struct Entry {
        std::string shape;
        double bottom;
    };
    std::vector<Entry> entries;
    for (std::size_t j = 0; j < stacks.size(); ++j) {
        const VoiceStack& s = stacks[j];
        const double m = melody_pitches[j];
        if (!(s[0] > m && s[1] < m && s[2] < m && s[2] < s[1])) continue;
        // The shape records the upper two voices relative to the melody, so a figure that is
        // merely transposed along with the melody counts as one shape.
        entries.push_back(Entry{shortest_number_text(m - s[0]) + "/" + shortest_number_text(m - s[1]), s[2]});
    }
    if (entries.empty()) return false;
    std::vector<BottomCount> counts;
    for (const Entry& e : entries) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const BottomCount& c) { return c.pitch == e.bottom; });
        if (it == counts.end()) counts.push_back(BottomCount{e.bottom, 1});
        else ++it->count;
    }
    sort_pitch_counts_by_count(counts);
    const double pedal = counts.front().pitch;
    const double c = static_cast<double>(counts.front().count), total = static_cast<double>(entries.size());
    std::vector<std::string> shapes;
    for (const Entry& e : entries) {
        if (e.bottom == pedal && std::find(shapes.begin(), shapes.end(), e.shape) == shapes.end()) shapes.push_back(e.shape);
    }
    // All limits must hold together: 30 hits out of 36 tallied slots is 0.83 and passes, 30 out of
    // 38 is 0.79 and fails. Pitches that tie for the largest count cannot reach 0.8, so tie order
    // never affects the answer.
    return stacks.size() >= 40 && total >= 32.0 && c >= 30.0 && c / total >= 0.8 && shapes.size() >= 3;
}

// ---- The run ------------------------------------------------------------------------------------

namespace {

// Filled by position from a chord reading, so the field order must match the initialiser in
// chord_at. An empty tones list marks a slot without a usable chord, and most passes skip it.
struct SlotChordTones {
    std::optional<double> root;
    std::optional<double> third;
    std::vector<double> tones;
    std::optional<double> fifth;
};

// Holds references to the caller's voices and melody, so both must outlive the run. The passes
// communicate only through the pitches they write, apart from the pedal flag set at the start.
class BothRun {
public:
    // Dereferences the melody and the slot records without checking, so the caller must have
    // established that both exist.
    BothRun(std::vector<Voice>& voices, const AdapterContext& context, std::size_t n)
        : v_(voices), melody_(*context.melody), events_(chord_events(*context.records)), index_(events_), n_(n) {
        // An empty scale is treated like a missing one; otherwise every pitch would count as
        // disallowed.
        params_.allowed = context.scale && !context.scale->empty()
                              ? std::optional<std::vector<double>>(pitch_classes(*context.scale))
                              : std::nullopt;
        // An explicit lower limit wins over the bass floor of the bounds, and 36 is used when
        // neither is given.
        params_.bottom_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 36.0);
        const auto& params = context.params_as<SmoothPop3vBothParams>();
        params_.upper_floor = params.upper_floor;
        reference_ = params.reference_top;
        gate_ = context.above_voice_count.value_or(1.0);
        tonic_ = context.tonic.value_or(0.0);
        if (context.bounds) bounds_ = *context.bounds;
    }

    // The order matters. Pedal detection needs the untouched input, the general search sets a base
    // voicing, the repairs then work on its result, and the low-register pass runs last so that
    // nothing later can undo its floor corrections.
    void run() {
        std::vector<VoiceStack> stacks;
        std::vector<double> melody;
        for (std::size_t j = 0; j < n_; ++j) {
            stacks.push_back(stack(j));
            melody.push_back(melody_at(j));
        }
        pedal_mode_ = pedal_bass_detection(stacks, melody);
        slot_stack_search_pass();
        held_middle_voice_pass();
        held_fifth_root_exchange_pass();
        large_leap_repair_pass();
        root_fifth_exchange_pass();
        pedal_bass_release_pass();
        // Coverage repair is applied only when the whole melody has at least 60 notes, whatever
        // the number of slots.
        if (melody_.size() >= 60) chord_coverage_repair_pass();
        low_register_repair_pass();
    }

private:
    static std::vector<ChordEvent> chord_events(const std::vector<SlotRecord>& slots) {
        std::vector<ChordEvent> events;
        for (const SlotRecord& s : slots) events.push_back(ChordEvent{s.position, s.label, s.pitch_classes});
        return events;
    }

    // Slot time comes from the top voice. Since passes change pitches only, this value is stable
    // for the whole run.
    double time(std::size_t k) const { return v_[kTop].notes[k].start; }
    double melody_at(std::size_t k) const { return melody_at_time(k, time(k)); }
    double melody_at_time(std::size_t k, double t) const { return melody_note_for(melody_, k, t)->pitch; }
    VoiceStack stack(std::size_t k) const {
        return VoiceStack{v_[0].notes[k].pitch, v_[1].notes[k].pitch, v_[2].notes[k].pitch};
    }
    void write(std::size_t k, const VoiceStack& s) {
        for (std::size_t r = 0; r < 3; ++r) v_[r].notes[k].pitch = s[r];
    }
    SlotChordTones chord_at(std::size_t k, double t) const {
        const ChordReading reading = chord_symbol_quality(index_, t, k, tonic_);
        return SlotChordTones{reading.root, reading.third, reading.pitch_classes, reading.fifth};
    }
    double cost(const VoiceStack& s, const VoiceStack& o, double m, const SlotChordTones& ch, double t) const {
        return both_stack_cost(params_, s, o, m, ch.tones, ch.root, t);
    }

    double lower_ceiling(std::size_t role, double m) const {
        return ceiling_for_high_melody_by_mode(m, ceiling_if_below(bounds_, true), role == kMiddle ? 1 : 3);
    }
    double top_ceiling(double m) const {
        return high_melody_ceiling_raise(gate_, Side::Both, 3.0, 0.0, m, ceiling_if_below(bounds_, false), reference_,
                                         false);
    }

    // Floor and ceiling are inclusive, but the melody pitch itself is excluded on both sides. The
    // list may end up empty, and both callers then fall back to the voice's current pitch.
    void retain_candidates_in_window(std::vector<double>& list, double floor, double ceiling, std::size_t role,
                                     double m) const {
        keep_candidates_where(list, [&](double c) {
            if (!(floor <= c && c <= ceiling)) return false;
            if (role == kTop ? !(c > m) : !(c < m)) return false;
            return allowed_pitch(params_, c);
        });
    }

    // Builds up to 16 pitches for one voice: the current pitch, small shifts of it, and each chord
    // tone in five octaves around the current pitch and around typical distances from the melody.
    // The current pitch comes first but is filtered like the others, so it may drop out.
    std::vector<double> both_voice_candidates(std::size_t role, double p, double m, const std::vector<double>& tones,
                                              std::optional<double> root) const {
        std::vector<double> list{p};
        for (double o : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0,
                         8.0, 9.0, 10.0, 12.0})
            push_unique_value(list, p + o);
        std::vector<double> anchors{p};
        if (role == kTop) {
            for (double d : {3.0, 5.0, 7.0, 9.0, 12.0}) anchors.push_back(m + d);
        } else if (role == kMiddle) {
            for (double d : {4.0, 5.0, 7.0, 9.0, 12.0}) anchors.push_back(m - d);
        } else {
            for (double d : {7.0, 10.0, 12.0, 15.0, 19.0, 24.0}) anchors.push_back(m - d);
        }
        const auto place = [&](double a, double g) {
            const double e = std::floor(a / 12.0);
            for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(list, (e + j) * 12.0 + pitch_class(g));
        };
        for (double a : anchors) {
            for (double g : tones) place(a, g);
        }
        if (role == kBottom && root) {
            for (double a : {p, m - 12.0, m - 15.0, m - 19.0, m - 24.0}) place(a, *root);
        }
        const double ceiling = role == kTop ? top_ceiling(m) : lower_ceiling(role, m);
        retain_candidates_in_window(list, both_voice_floor(params_, role, m), ceiling, role, m);
        // This fallback has not passed the filter, so it can sit on the wrong side of the melody;
        // the search loops therefore test order and side again.
        if (list.empty()) return {p};
        // The key only decides which candidates survive the cut. For a bottom voice at 48 with
        // melody 60, root 0 and tones 0, 4, 7, pitch 43 scores 5 + 12 = 17 and ranks behind 36,
        // which scores 12 as a root despite being further away.
        stable_sort_by_key(list, [&](double c) {
            const double d = std::fabs(c - m);
            double key = std::fabs(c - p);
            if (!contains_value(tones, pitch_class(c))) key += role == kBottom ? 24.0 : 40.0;
            if (role == kBottom && root && pitch_class(c) != *root) key += 12.0;
            if (role == kTop) {
                if (d > 14.0) key += 24.0;
                if (d < 3.0) key += 180.0;
            } else if (role == kMiddle) {
                if (d > 12.0) key += 30.0;
                if (d < 4.0) key += 120.0;
            } else {
                if (d > 28.0) key += 10.0;
                if (d < 8.0) key += 60.0;
                if (c < 29.0) key += 18.0;
            }
            return key;
        }, "candidate keys are numbers");
        // Caps the full search at 16 x 16 x 16 = 4096 stacks per slot. The cut has to follow the
        // sort, or good candidates would be lost by insertion order.
        if (list.size() > 16) list.resize(16);
        return list;
    }

    // Candidates for shrinking a leap, gathered around both the current pitch p and the same
    // voice's previous pitch q. Chord tones are not looked up here; the stack cost judges harmony
    // later.
    std::vector<double> leap_repair_candidates(std::size_t role, double p, double m, double q) const {
        std::vector<double> list{p};
        for (double o : {-24.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0,
                         7.0, 8.0, 9.0, 10.0, 12.0, 24.0}) {
            push_unique_value(list, p + o);
            push_unique_value(list, q + o);
        }
        push_unique_value(list, q);
        if (role == kTop) {
            for (double d : {3.0, 5.0, 7.0, 9.0, 12.0}) push_unique_value(list, m + d);
        } else if (role == kMiddle) {
            for (double d : {4.0, 5.0, 7.0, 9.0, 12.0}) push_unique_value(list, m - d);
        } else {
            for (double d : {8.0, 10.0, 12.0, 15.0, 19.0}) push_unique_value(list, m - d);
        }
        const double ceiling =
            role == kTop ? ceiling_if_below(bounds_, false) : std::min(lower_ceiling(role, m), m - 1.0);
        retain_candidates_in_window(list, both_voice_floor(params_, role, m), ceiling, role, m);
        if (list.empty()) return {p};
        stable_sort_by_key(list, [&](double c) {
            const double d = std::fabs(c - m), ic = fmod12(d);
            // Nearness to the previous pitch weighs more than nearness to the current one. With p
            // = 60 and q = 48, staying at 60 scores 14.4 while returning to 48 scores 12, before
            // any dissonance charge.
            double key = std::fabs(c - p) + 1.2 * std::fabs(c - q);
            if (d <= 8.0 && dissonant(ic)) key += role == kTop ? 420.0 : 760.0;
            if (d <= 6.0 && second_like(ic)) key += role == kBottom ? 70.0 : 140.0;
            return key;
        }, "candidate keys are numbers");
        if (list.size() > 10) list.resize(10);
        return list;
    }

    // Tells whether a slot is good enough to skip the search altogether. Comparisons are phrased
    // so that a pitch that is not a number fails, and a single failed test sends the slot to the
    // search.
    bool kept_as_is(const VoiceStack& o, double m, const std::vector<double>& tones, bool pedal_flagged) const {
        const double pt = o[0], pm = o[1], pb = o[2];
        const double dt = std::fabs(pt - m), dm = std::fabs(pm - m), db = std::fabs(pb - m);
        const double rt = fmod12(dt), rm = fmod12(dm), rb = fmod12(db);
        if (!(m < pt) || dissonant(rt)) return false;
        if (!(dt > 5.0) && (rt == 2.0 || rt == 10.0)) return false;
        if (!(dm <= 12.0 && db <= 17.0)) return false;
        if (dissonant(rm) || dissonant(rb)) return false;
        if (!(pb > 43.0) && (rb == 2.0 || rb == 10.0)) return false;
        if (dissonant(ic_of(pt - pm))) return false;
        if (!(dm > 6.0) && (rm == 2.0 || rm == 10.0)) return false;
        // Stacks with melody and both lower voices this low are searched in all cases, even if
        // every interval is clean.
        const bool low = m <= 48.0 && pm <= 41.0 && pb <= 40.0;
        const bool high = std::max(pm, pb) > 58.0;
        const double gap = pm - pb;
        if (low) return false;
        // Close spacing is checked only while both lower voices are at or under 58, the same limit
        // the stack cost uses for its low-register terms.
        if (!high) {
            if (!(gap > 3.0)) return false;
            if (gap <= 4.0 && second_like(ic_of(gap))) return false;
            if (gap <= 12.0 && pitch_class(pm) == pitch_class(pb)) return false;
        }
        if (params_.allowed) {
            for (double p : o) {
                if (!allowed_pitch(params_, p)) return false;
            }
        }
        if (count_missing_chord_tones(tones, distinct_classes(o)) != 0) return false;
        return !pedal_flagged;
    }

    // Smallest saving that justifies replacing the stack. A stack free of sharp dissonances needs
    // 25, so it is not disturbed for a marginal gain; one with a clash against the melody or
    // between neighbouring voices needs only 8.
    double required_gain(const VoiceStack& o, double m) const {
        const double dt = std::fabs(o[0] - m), dm = std::fabs(o[1] - m), db = std::fabs(o[2] - m);
        const bool clean = m < o[0] && !dissonant(fmod12(dt)) && !dissonant(fmod12(dm)) && !dissonant(fmod12(db)) &&
                           (o[2] > 43.0 || !(fmod12(db) == 2.0 || fmod12(db) == 10.0)) &&
                           !dissonant(ic_of(o[0] - o[1]));
        if (!clean) return 8.0;
        const double lower = std::fabs(o[1] - o[2]);
        return lower <= 8.0 && dissonant(fmod12(lower)) ? 8.0 : 25.0;
    }

    // Main pass: for each slot with a known chord, tries the combinations of the three candidate
    // lists and writes the cheapest stack if it saves enough. Because slots are written as it
    // goes, the previous stack used for the pedal term is the already revised one.
    void slot_stack_search_pass() {
        for (std::size_t k = 0; k < n_; ++k) {
            const double t = time(k), m = melody_at(k);
            const SlotChordTones ch = chord_at(k, t);
            if (ch.tones.empty()) continue;
            const VoiceStack o = stack(k);
            std::optional<VoiceStack> a;
            double ma = 0.0;
            std::optional<double> ra;
            if (k >= 1) {
                a = stack(k - 1);
                ma = melody_at(k - 1);
                ra = chord_at(k - 1, time(k - 1)).root;
            }
            // Contributes only in pedal mode and from the second slot on, since it compares with
            // the slot before.
            const auto pedal_term = [&](const VoiceStack& s) {
                return pedal_mode_ && a ? held_bass_step_cost(*a, s, ma, m, ra, ch.root) : 0.0;
            };
            bool pedal_flagged = false;
            if (pedal_mode_ && a && k >= 2) {
                const double pb2 = v_[kBottom].notes[k - 2].pitch;
                // Flags the third slot in a row on the same bottom pitch when holding it is also
                // being charged, so that the shortcut below cannot keep it unexamined.
                pedal_flagged = pb2 == (*a)[2] && (*a)[2] == o[2] && pedal_term(o) > 0.0;
            }
            if (kept_as_is(o, m, ch.tones, pedal_flagged)) continue;
            const std::vector<double> c0 = both_voice_candidates(kTop, o[0], m, ch.tones, ch.root);
            const std::vector<double> c1 = both_voice_candidates(kMiddle, o[1], m, ch.tones, ch.root);
            const std::vector<double> c2 = both_voice_candidates(kBottom, o[2], m, ch.tones, ch.root);
            VoiceStack best = o;
            // The existing stack is measured against itself, which makes its motion part zero;
            // every alternative pays for the distance it moves away.
            double best_cost = pedal_term(o) + cost(o, o, m, ch, t);
            for (double x : c0) {
                if (!(x > m)) continue;
                for (double y : c1) {
                    if (!(y < m)) continue;
                    for (double z : c2) {
                        // Keeps the bottom strictly under the middle, which the candidate lists
                        // cannot guarantee because each voice is filtered on its own.
                        if (!(z < m && z < y)) continue;
                        const VoiceStack s{x, y, z};
                        const double c = cost(s, o, m, ch, t) + pedal_term(s);
                        if (best_cost > c + kTie) {
                            best = s;
                            best_cost = c;
                        }
                    }
                }
            }
            if (best != o && cost(o, o, m, ch, t) - best_cost >= required_gain(o, m)) write(k, best);
        }
    }

    // The previous strong beat holds the middle voice of slot k.
    bool middle_held_since_strong_beat(std::size_t k, std::size_t& j) const {
        // Counts down from k - 1 to 0 without wrapping the unsigned index. Only the nearest
        // earlier strong-beat slot is compared, so changes in between are ignored. Its index goes
        // out through j, which keeps its old value if there is no such slot.
        for (std::size_t i = k; i-- > 0;) {
            if (!strong_beat(time(i))) continue;
            j = i;
            return v_[kMiddle].notes[i].pitch == v_[kMiddle].notes[k].pitch;
        }
        return false;
    }

    std::optional<VoiceStack> next_of(std::size_t k) const {
        if (k + 1 < n_) return stack(k + 1);
        return std::nullopt;
    }
    double motion_to_next(const VoiceStack& s, const std::optional<VoiceStack>& next) const {
        return next ? both_stack_motion_cost(s, *next) : 0.0;
    }

    // Puts the root in the middle and the fifth under it, with the top unchanged. Under melody 60
    // with root 0 and fifth 7, middle 55 and bottom 48 become 48 and 43 if floors and scale allow:
    // 60 is excluded for the middle, and 55 for the bottom. Root and fifth must be present, which
    // exchange_applies checks.
    std::optional<VoiceStack> exchange_stack(const VoiceStack& cur, double m, const SlotChordTones& ch) const {
        const std::optional<double> y =
            place_pitch_class_near(params_, *ch.root, cur[1], m, both_voice_floor(params_, kMiddle, m));
        if (!y) return std::nullopt;
        const std::optional<double> z =
            place_pitch_class_near(params_, *ch.fifth, cur[2], *y, both_voice_floor(params_, kBottom, m));
        if (!z || !(*z < *y)) return std::nullopt;
        return VoiceStack{cur[0], *y, *z};
    }

    // The exchange is meant for a melody on the root with the middle voice on the fifth, so the
    // swap moves the fifth down instead of losing it.
    bool exchange_applies(const VoiceStack& cur, double m, const SlotChordTones& ch) const {
        return !ch.tones.empty() && ch.root && ch.fifth && pitch_class(m) == *ch.root && pitch_class(cur[1]) == *ch.fifth;
    }

    // The cheapest (middle, bottom) pair under the held top voice that keeps the coverage and
    // sounds no harsh interval; `admit` narrows the moves, `bonus` and `late` are the pass's own
    // terms before and after the motion terms.
    template <typename Admit, typename Bonus, typename Late>
    VoiceStack best_lower_pair(const VoiceStack& cur, double m, const SlotChordTones& ch, double t,
                               const VoiceStack& prev, const std::optional<VoiceStack>& next, double& best_cost,
                               Admit admit, Bonus bonus, Late late) const {
        // Coverage of the current stack, melody included, sets the minimum: a cheaper pair that
        // drops a chord tone is refused.
        const std::size_t cover = covered_chord_tone_count(cur, m, ch.tones);
        const std::vector<double> c1 = both_voice_candidates(kMiddle, cur[1], m, ch.tones, ch.root);
        const std::vector<double> c2 = both_voice_candidates(kBottom, cur[2], m, ch.tones, ch.root);
        // If nothing beats the incoming best_cost, the current stack comes back and best_cost is
        // unchanged. Otherwise best_cost leaves holding the winner's total, which the callers
        // compare with their own base.
        VoiceStack best = cur;
        for (double y : c1) {
            if (!(y < m)) continue;
            for (double z : c2) {
                if (!(z < m && z < y) || !admit(y, z)) continue;
                const VoiceStack s{cur[0], y, z};
                if (covered_chord_tone_count(s, m, ch.tones) < cover || both_stack_is_harsh(s, m)) continue;
                // Motion from the previous stack weighs more than motion into the next one. The
                // last slot has no successor and pays nothing for the second part.
                double c = cost(s, cur, m, ch, t) + bonus(s) + 0.55 * both_stack_motion_cost(prev, s) +
                           0.35 * motion_to_next(s, next);
                c += late(s);
                if (c + kTie < best_cost) {
                    best = s;
                    best_cost = c;
                }
            }
        }
        return best;
    }

    // Loosens a middle voice that repeats its pitch from the previous strong beat while the melody
    // has moved by one or two semitones. The first slot is left out because a previous stack is
    // needed.
    void held_middle_voice_pass() {
        for (std::size_t k = 1; k < n_; ++k) {
            const double t = time(k);
            std::size_t j = 0;
            if (!strong_beat(t) || !middle_held_since_strong_beat(k, j)) continue;
            const double m = melody_at(k), step = std::fabs(m - melody_at(j));
            if (step < 1.0 || step > 2.0) continue;
            const SlotChordTones ch = chord_at(k, t);
            if (ch.tones.empty()) continue;
            const VoiceStack cur = stack(k), prev = stack(k - 1);
            const std::optional<VoiceStack> next = next_of(k);
            // The 1200 stands for the held middle voice. Candidates that keep that pitch are
            // charged the same amount, so only those that move it gain, by 1200 plus a reward of
            // 120.
            const double base =
                cost(cur, cur, m, ch, t) + 1200.0 + 0.55 * both_stack_motion_cost(prev, cur) + 0.35 * motion_to_next(cur, next);
            double best_cost = base;
            const VoiceStack best = best_lower_pair(
                cur, m, ch, t, prev, next, best_cost,
                [&](double y, double z) { return std::fabs(y - cur[1]) <= 7.0 && std::fabs(z - cur[2]) <= 7.0; },
                [&](const VoiceStack& s) { return s[1] == cur[1] ? 1200.0 : -120.0; },
                [&](const VoiceStack& s) {
                    // Bottom on the fifth, middle on the root and melody on the root earns 1800,
                    // enough to outweigh most other terms, so this layout is strongly preferred
                    // where it is reachable.
                    const bool root_over_fifth = ch.root && ch.fifth && pitch_class(s[2]) == *ch.fifth &&
                                                 pitch_class(s[1]) == *ch.root && pitch_class(m) == *ch.root;
                    return root_over_fifth ? -1800.0 : 0.0;
                });
            if (best != cur && best_cost + 10.0 <= base) write(k, best);
        }
    }

    // Tries the fixed root-and-fifth swap wherever the middle voice is held between strong beats,
    // with no condition on the melody step, unlike the pass before it.
    void held_fifth_root_exchange_pass() {
        for (std::size_t k = 1; k < n_; ++k) {
            const double t = time(k);
            std::size_t j = 0;
            if (!strong_beat(t) || !middle_held_since_strong_beat(k, j)) continue;
            const double m = melody_at(k);
            const SlotChordTones ch = chord_at(k, t);
            const VoiceStack cur = stack(k);
            if (!exchange_applies(cur, m, ch)) continue;
            const std::optional<VoiceStack> s = exchange_stack(cur, m, ch);
            if (!s || covered_chord_tone_count(*s, m, ch.tones) < covered_chord_tone_count(cur, m, ch.tones) ||
                both_stack_is_harsh(*s, m))
                continue;
            const VoiceStack prev = stack(k - 1);
            const std::optional<VoiceStack> next = next_of(k);
            const double current_cost = cost(cur, cur, m, ch, t) + 1200.0 + 0.55 * both_stack_motion_cost(prev, cur) +
                                        0.35 * motion_to_next(cur, next);
            const double new_cost = cost(*s, cur, m, ch, t) - 420.0 + 0.55 * both_stack_motion_cost(prev, *s) +
                                    0.35 * motion_to_next(*s, next);
            // With 1200 charged to the current stack, 420 credited to the new one and 30 of slack,
            // the swap is written unless its remaining cost is more than 1650 higher.
            if (new_cost <= current_cost + 30.0) write(k, *s);
        }
    }

    // Looks for a smoother stack wherever some voice jumps by an octave or more from the previous
    // slot. A repair at one slot changes the starting point for the next, so leaps are judged in
    // sequence.
    void large_leap_repair_pass() {
        for (std::size_t k = 1; k < n_; ++k) {
            const double t = time(k), m = melody_at(k), mp = melody_at(k - 1);
            const SlotChordTones ch = chord_at(k, t);
            const VoiceStack cur = stack(k), prev = stack(k - 1);
            const auto leap = [&](const VoiceStack& s) {
                return std::max({std::fabs(s[0] - prev[0]), std::fabs(s[1] - prev[1]), std::fabs(s[2] - prev[2])});
            };
            const double cur_leap = leap(cur);
            if (!(cur_leap >= 12.0) && !std::isnan(cur_leap)) continue;
            std::array<std::vector<double>, 3> lists;
            for (std::size_t r = 0; r < 3; ++r) lists[r] = leap_repair_candidates(r, cur[r], m, prev[r]);
            const auto score = [&](const VoiceStack& s) {
                return 0.3 * cost(s, cur, m, ch, t) + 3.0 * both_stack_motion_cost(prev, s) +
                       bass_octave_leap_cost(prev, s, mp, m);
            };
            VoiceStack best = cur;
            double best_leap = cur_leap;
            // This starting score matters only among stacks with the same largest leap as the
            // current one, and such stacks are turned down after the search.
            double best_score = 0.3 * cost(cur, cur, m, ch, t) + 3.0 * both_stack_motion_cost(prev, cur);
            for (double x : lists[0]) {
                for (double y : lists[1]) {
                    if (!(y < x)) continue;
                    for (double z : lists[2]) {
                        if (!(z < y)) continue;
                        const VoiceStack s{x, y, z};
                        if (both_stack_is_harsh(s, m)) continue;
                        const double l = leap(s), sc = score(s);
                        // The largest leap decides first and the score only breaks ties, so a
                        // stack with a smaller leap wins even if its score is worse.
                        if (l < best_leap || (l == best_leap && sc + kTie < best_score)) {
                            best = s;
                            best_leap = l;
                            best_score = sc;
                        }
                    }
                }
            }
            if (best == cur || !(best_leap < cur_leap)) continue;
            const double full = 3.0 * both_stack_motion_cost(prev, cur) + 0.3 * cost(cur, cur, m, ch, t) +
                                bass_octave_leap_cost(prev, cur, mp, m);
            // Reducing the leap by four semitones is reason enough: going from 14 to 10 is written
            // whatever the score. A smaller reduction must also improve the score by at least 2.
            if (cur_leap - best_leap >= 4.0 || full - best_score >= 2.0) write(k, best);
        }
    }

    // Applies the root-and-fifth swap without comparing costs; keeping coverage and avoiding harsh
    // intervals are the only conditions. On weak beats it also requires the bottom voice to be on
    // the root, so that the fifth really takes the root's place.
    void root_fifth_exchange_pass() {
        for (std::size_t k = 0; k < n_; ++k) {
            const double t = time(k), m = melody_at(k);
            const SlotChordTones ch = chord_at(k, t);
            const VoiceStack cur = stack(k);
            if (!exchange_applies(cur, m, ch)) continue;
            if (!strong_beat(t) && pitch_class(cur[2]) != *ch.root) continue;
            const std::optional<VoiceStack> s = exchange_stack(cur, m, ch);
            if (!s || covered_chord_tone_count(*s, m, ch.tones) < covered_chord_tone_count(cur, m, ch.tones) ||
                both_stack_is_harsh(*s, m))
                continue;
            write(k, *s);
        }
    }

    // Moves the bass off a dominating pedal pitch at the third repeated slot and beyond, where the
    // melody steps and the hold is being charged. After a release, the next slot no longer follows
    // two equal bass notes and is passed over.
    void pedal_bass_release_pass() {
        if (!pedal_mode_) return;
        for (std::size_t k = 2; k < n_; ++k) {
            const double t = time(k), m = melody_at(k), mp = melody_at(k - 1);
            const double step = std::fabs(m - mp);
            if (step < 1.0 || step > 3.0) continue;
            const SlotChordTones ch = chord_at(k, t);
            if (ch.tones.empty()) continue;
            const std::optional<double> rp = chord_at(k - 1, time(k - 1)).root;
            const VoiceStack cur = stack(k), prev = stack(k - 1);
            const double h = held_bass_step_cost(prev, cur, mp, m, rp, ch.root);
            if (!(cur[2] == prev[2] && prev[2] == v_[kBottom].notes[k - 2].pitch && h > 0.0)) continue;
            const std::optional<VoiceStack> next = next_of(k);
            // The hold charge h is part of the base only. Candidates must leave the previous bass
            // pitch, which makes that charge zero for them, so with h = 800 and the reward of 180
            // they start 980 ahead.
            const double base = h + cost(cur, cur, m, ch, t) + 0.55 * both_stack_motion_cost(prev, cur) +
                                0.35 * motion_to_next(cur, next);
            double best_cost = base;
            const VoiceStack best = best_lower_pair(
                cur, m, ch, t, prev, next, best_cost,
                [&](double y, double z) {
                    return z != prev[2] && std::fabs(y - cur[1]) <= 9.0 && std::fabs(z - cur[2]) <= 12.0;
                },
                [](const VoiceStack&) { return -180.0; }, [](const VoiceStack&) { return 0.0; });
            // Requires a clear saving of 60, so that the pedal is not abandoned over a small
            // difference.
            if (best != cur && best_cost + 60.0 <= base) write(k, best);
        }
    }

    // Five octaves of class g, lowest first, centred on the octave that holds p. No range check is
    // made here, so callers must filter the results.
    static std::vector<double> octave_placements(double g, double p) {
        std::vector<double> out;
        const double e = std::floor(p / 12.0);
        for (double j = -2.0; j <= 2.0; j += 1.0) out.push_back((e + j) * 12.0 + pitch_class(g));
        return out;
    }

    // Moves one of the two lower voices onto a chord tone that nobody sounds. The top voice is
    // left alone, and slots with a melody above 72 are skipped.
    void chord_coverage_repair_pass() {
        for (std::size_t k = 0; k < n_; ++k) {
            const double t = time(k), m = melody_at(k);
            if (m > 72.0) continue;
            const SlotChordTones ch = chord_at(k, t);
            if (ch.tones.empty()) continue;
            const VoiceStack cur = stack(k);
            const std::size_t have = covered_chord_tone_count(cur, m, ch.tones);
            // Three covered tones are enough, so a four-note chord is not forced to be complete; a
            // two-note chord needs both.
            if (have >= std::min<std::size_t>(3, ch.tones.size())) continue;
            const std::vector<double> missing = missing_chord_pitch_classes(
                ch.tones, pitch_class(cur[0]), pitch_class(cur[1]), pitch_class(cur[2]), pitch_class(m));
            if (missing.empty()) continue;
            std::optional<VoiceStack> prev;
            if (k >= 1) prev = stack(k - 1);
            const std::optional<VoiceStack> next = next_of(k);
            VoiceStack best = cur;
            // The current stack does not compete on cost: once coverage is short, the cheapest
            // valid placement is written however much it costs.
            double best_cost = kInf;
            for (std::size_t u : {kMiddle, kBottom}) {
                const double p = cur[u];
                std::vector<double> list;
                for (double g : missing) {
                    for (double c : octave_placements(g, p)) push_unique_value(list, c);
                }
                const double ceiling = ceiling_for_high_melody_by_mode(m, ceiling_if_below(bounds_, true), u == kMiddle ? 1 : 3);
                for (double c : list) {
                    VoiceStack s = cur;
                    s[u] = c;
                    if (!(c < m) || !(s[2] < s[1]) || !(c >= both_voice_floor(params_, u, m))) continue;
                    // The margin of one semitone under the melody is enforced together with the
                    // ceiling, and both are left out when the ceiling is not a number.
                    if (!std::isnan(ceiling) && !(c <= std::min(m - 1.0, ceiling))) continue;
                    if (!allowed_pitch(params_, c)) continue;
                    // Coverage must really rise, since moving a voice may drop the tone it had.
                    // With tones 0, 4, 7, melody 60 and stack 72, 55, 48, moving the middle to 52
                    // gains 4 but loses 7 and is refused; moving the bottom to 52 keeps 0 and 7
                    // and is accepted.
                    if (!(covered_chord_tone_count(s, m, ch.tones) > have)) continue;
                    // The stack cost is scaled down heavily, so the distance moved dominates
                    // unless a large penalty is involved.
                    const double c_cost = 0.08 * cost(s, cur, m, ch, t) + std::fabs(c - p) +
                                          (prev ? 0.2 * both_stack_motion_cost(*prev, s) : 0.0) +
                                          0.2 * motion_to_next(s, next);
                    if (c_cost + kTie < best_cost) {
                        best = s;
                        best_cost = c_cost;
                    }
                }
            }
            if (best != cur) write(k, best);
        }
    }

    // Lifts lower voices that lie under their floor and moves a low bottom voice that clashes with
    // the melody. Each voice is handled on its own, and slots with a melody above 72 or no chord
    // are skipped.
    void low_register_repair_pass() {
        // Relaxed floors for middle and bottom, one row for each melody band: up to 45, 48, 54 and
        // 60.
        static constexpr double kBands[4][2] = {{33, 24}, {36, 28}, {40, 33}, {42, 33}};
        for (std::size_t k = 0; k < n_; ++k) {
            const double t = v_[kMiddle].notes[k].start;
            const double m = melody_at_time(k, t);
            if (m > 72.0) continue;
            const SlotChordTones ch = chord_at(k, t);
            if (ch.tones.empty()) continue;
            for (std::size_t u : {kMiddle, kBottom}) {
                double floor = u == kMiddle ? params_.upper_floor : params_.bottom_floor;
                if (m <= 60.0 && !std::isnan(floor)) {
                    const std::size_t band = m <= 45.0 ? 0 : m <= 48.0 ? 1 : m <= 54.0 ? 2 : 3;
                    // The band can only lower the configured floor. With melody 50 the middle band
                    // value is 40, so a floor of 48 becomes 40 and a floor of 36 stays 36.
                    floor = std::min(floor, kBands[band][u == kMiddle ? 0 : 1]);
                }
                const double p = v_[u].notes[k].pitch;
                const double ic = fmod12(std::fabs(p - m));
                // A bottom pitch at or above the floor still needs repair if it is at or under 43
                // and a semitone or major seventh class from the melody.
                const bool needs = p < floor || (u == kBottom && p <= 43.0 && (ic == 1.0 || ic == 11.0));
                if (!needs) continue;
                // Read again for each voice, so the bottom is placed against the middle pitch that
                // may just have been changed.
                const VoiceStack s0 = stack(k);
                double ceiling = ceiling_if_below(bounds_, true);
                ceiling = ceiling_for_high_melody_by_mode(m, ceiling, u == kMiddle ? 1 : 3);
                const double upper = std::min(m - 1.0, ceiling);
                std::optional<double> best;
                double best_cost = kInf;
                for (double g : ch.tones) {
                    for (double c : octave_placements(g, p)) {
                        if (!(floor <= c && c < m) || !(c <= upper)) continue;
                        if (u == kMiddle ? !(c > s0[2]) : !(c < s0[1])) continue;
                        if (u == kBottom) {
                            const double d = std::fabs(c - m), r = fmod12(d);
                            // A bottom candidate must not bring back a clash: semitone and major
                            // seventh classes are refused at any distance, whole-tone classes only
                            // within six semitones.
                            if (r == 1.0 || r == 11.0 || (d <= 6.0 && (r == 2.0 || r == 10.0))) continue;
                        }
                        VoiceStack s = s0;
                        s[u] = c;
                        // Passing the candidate as its own reference cancels the motion part of
                        // the cost, so the distance from the old pitch is counted once, by the
                        // last term.
                        const double c_cost = 0.05 * cost(s, s, m, ch, t) + std::fabs(c - p);
                        if (c_cost + kTie < best_cost) {
                            best = c;
                            best_cost = c_cost;
                        }
                    }
                }
                // If no chord tone fits the window, the voice keeps its pitch, even one under the
                // floor.
                if (best && *best != p) v_[u].notes[k].pitch = *best;
            }
        }
    }

    std::vector<Voice>& v_;
    const std::vector<Note>& melody_;
    // Has to stay declared before index_, because members are initialised in declaration order and
    // the index is built from these events.
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    std::size_t n_;
    BothCleanupParams params_;
    AdapterBounds bounds_;
    double reference_ = 96.0;
    double gate_ = 1.0;
    double tonic_ = 0.0;
    bool pedal_mode_ = false;
};

}  // namespace

// Runs only for this style, with the accompaniment on both sides and exactly three voices, ordered
// top, middle, bottom in the list. Every failed condition returns with the voices unchanged, and
// the melody and record checks are what the run's constructor depends on.
void output_adapter_smooth_pop_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords || context.side_kind != Side::Both) return;
    if (count != 3 || voices.size() < 3) return;
    if (!context.records || context.records->empty()) return;
    const double g = context.above_voice_count.value_or(1.0);
    // Only an above-melody voice count of exactly 1 goes on, and a missing value counts as 1.
    // Not-a-number is rejected explicitly.
    if (std::isnan(g) || !(std::min(g, 3.0) > 0.0 && std::min(g, 3.0) == 1.0)) return;
    // Slots pair up notes of equal index, so the shortest voice sets the range and extra notes in
    // longer voices are not touched.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    if (n == 0) return;
    BothRun(voices, context, n).run();
}

}  // namespace cantor::engine
