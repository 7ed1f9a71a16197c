/*
 * Moves colliding notes of neighbouring voices on one side of the melody, changing pitches in
 * place and leaving the timing alone. The entry point turns style, side and voice counts into one
 * settings object, then runs the group pass over all voices, or over the upper and then the lower
 * group. The pass looks for a collision within a pair, but tests each replacement pitch against
 * every voice and the melody. The settings hold borrowed pointers, so the context, the melody and
 * the chord index must outlive the passes.
 */
#include "engine/adapters/shared/output_adapter_same_side_density_cleanup.hpp"

#include <cmath>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

std::vector<double> snap_pitch_classes_to_scale(const std::vector<double>& pitches,
                                                const std::optional<std::vector<double>>& scale) {
    std::vector<double> out;
    out.reserve(pitches.size());
    for (double x : pitches) {
        const double a = pitch_class(x);
        // Even a value that needs no snapping comes out as a pitch class, not as the pitch passed
        // in.
        if (!scale || scale->empty() || contains_value(*scale, a)) {
            out.push_back(a);
            continue;
        }
        double best_step = 0.0;
        bool found = false;
        for (double g : *scale) {
            // Both ways round the octave are measured and the shorter is kept as a signed step.
            // For pitch class 1 and a scale with 0 and 2, entry 0 gives up 11 and down 1, so -1,
            // and entry 2 gives +1; the tie goes to -1 whichever comes first, and the result is 0.
            const double up = std::fmod(g - a + 12.0, 12.0);
            const double down = std::fmod(a - g + 12.0, 12.0);
            const double h = up < down ? up : -down;
            if (!found || std::fabs(h) < std::fabs(best_step) ||
                (std::fabs(h) == std::fabs(best_step) && h < best_step)) {
                best_step = h;
                found = true;
            }
        }
        out.push_back(pitch_class(a + best_step));
    }
    return out;
}

namespace {

// Distances are compared exactly. With the low rules on, 55 under 57 is crowded and so is 43 under
// 55, while 44 under 56 passes.
bool low_or_high_crowding(const SameSideDensitySettings& s, double distance, double top) {
    if (s.high_whole_tone_rule && distance == 2.0 && top >= s.high_whole_tone_threshold) return true;
    if (s.low_rules && distance == 2.0 && top <= 57.0) return true;
    return s.low_rules && distance == 12.0 && top <= 55.0;
}

// A single-sided call leaves split_sides unset, so upper_count has no say there. Otherwise two
// voices match when both indices or neither lie under upper_count.
bool same_side(const SameSideDensitySettings& s, std::size_t a, std::size_t b) {
    if (!s.split_sides) return true;
    return (static_cast<double>(a) < s.upper_count) == (static_cast<double>(b) < s.upper_count);
}

// A nullopt result lifts the chord test in candidate_clears; it comes back when the style has no
// filter, there are no labels or no chord is found at this time.
std::optional<std::vector<double>> chord_filter_at(const SameSideDensitySettings& s, double time) {
    if (!s.chord_filter || !s.context->labels || s.context->labels->empty()) return std::nullopt;
    const auto chord = s.chords ? s.chords->at(time) : label_chord_at(*s.context->labels, time, s.tonic);
    if (!chord) return std::nullopt;
    std::vector<double> tones = chord->tones;
    // A tone outside the scale could never match a candidate that must be in it, so the tones are
    // snapped first. Two may land on one class, as 3 and 4 do in a scale with 3 and 5 but not 4,
    // hence the duplicate check below.
    if (s.scale) tones = snap_pitch_classes_to_scale(tones, *s.scale);
    std::vector<double> distinct;
    for (double pc : tones) {
        if (!contains_value(distinct, pc)) distinct.push_back(pc);
    }
    return distinct;
}

// Stricter than the test that marks a collision: remainders 1 and 11 are refused against every
// voice sounding with the note, whatever semitone_rule says, while crowding counts only on the
// target's own side. A voice with no partner note puts no limit on c.
bool candidate_clears(const SameSideDensitySettings& s, const std::vector<Voice>& voices,
                      const std::vector<OverlapPartnerIndex>& partners, std::size_t target, const Note& n, double c,
                      double mp, bool below_side, double floor, double ceiling,
                      const std::optional<std::vector<double>>& chord) {
    if (c < floor || c > ceiling) return false;
    // The strict comparison also keeps c off the melody's own pitch, which the remainder test at
    // the end does not cover.
    if (below_side ? !(c < mp) : !(c > mp)) return false;
    if (s.scale && !contains_value(*s.scale, pitch_class(c))) return false;
    if (chord && !contains_value(*chord, pitch_class(c))) return false;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k == target) continue;
        const auto p = partners[k].at(n.start, n.duration);
        if (!p) continue;
        const double other = voices[k].notes[*p].pitch;
        const double d = std::fabs(c - other);
        if (c == other || interval_remainder_in(d, {1.0, 11.0})) return false;
        if (same_side(s, k, target) && low_or_high_crowding(s, d, c > other ? c : other)) return false;
    }
    return !interval_remainder_in(std::fabs(c - mp), {1.0, 11.0});
}

}  // namespace

// Later pairs see earlier moves at once, so the order matters. For group {0, 1, 2} the forward
// walk moves 1 against 0, then 2 against 1; the backward walk moves 1 against 2, then 0 against 1,
// the first time voice 0 can move. The context must have bounds and the melody a note; the caller
// checks both.
void same_side_density_group_pass(const SameSideDensitySettings& s, std::vector<Voice>& voices, std::size_t count,
                                  const std::vector<std::size_t>& group, bool below_side) {
    (void)count;
    if (group.size() < 2) return;
    const AdapterContext& ctx = *s.context;
    const std::vector<Note>& melody = *s.melody;
    const double ceiling = below_side ? ctx.bounds->below_ceiling : ctx.bounds->above_ceiling;
    const double common_floor = ctx.params_as<SameSideDensityCleanupParams>().common_floor;
    // The pass moves pitches only, so each voice's timing is indexed once.
    std::vector<OverlapPartnerIndex> partners;
    partners.reserve(voices.size());
    for (const Voice& v : voices) partners.emplace_back(v.notes);
    const OverlapPartnerIndex melody_partners(melody);
    for (int walk = 0; walk < 2; ++walk) {
        for (std::size_t i = 0; i + 1 < group.size(); ++i) {
            const std::size_t r = walk == 0 ? group[i] : group[group.size() - 1 - i];
            const std::size_t t = walk == 0 ? group[i + 1] : group[group.size() - 2 - i];
            const double floor = lowest_or_common_floor(ctx, t, common_floor);
            for (std::size_t ni = 0; ni < voices[t].notes.size(); ++ni) {
                Note& n = voices[t].notes[ni];
                const auto q = partners[r].at(n.start, n.duration);
                if (!q) continue;
                const double other = voices[r].notes[*q].pitch;
                const double d = std::fabs(n.pitch - other);
                const bool collides = n.pitch == other || (s.semitone_rule && d == 1.0) ||
                                      low_or_high_crowding(s, d, n.pitch > other ? n.pitch : other);
                if (!collides) continue;
                const auto mi = melody_partners.at(n.start, n.duration);
                // With no overlapping melody note the one at the same index stands in, and past
                // the melody's end the last one does. On an empty melody size() - 1 would wrap
                // round.
                const double mp = melody[mi ? *mi : (ni < melody.size() ? ni : melody.size() - 1)].pitch;
                const auto chord = chord_filter_at(s, n.start);
                const auto step = first_passing_step(n.pitch, [&](double c) {
                    return candidate_clears(s, voices, partners, t, n, c, mp, below_side, floor, ceiling, chord);
                });
                // When no step passes, the note keeps its pitch and the collision stays.
                if (step) n.pitch = *step;
            }
        }
    }
}

void output_adapter_same_side_density_cleanup(std::vector<Voice>& voices, std::size_t count,
                                              const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || count < 2 || voices.size() < count ||
        context.side_kind == Side::None || !context.bounds)
        return;
    const Side side = context.side_kind;
    const StyleId style = context.style;
    SameSideDensitySettings s;
    if (context.above_voice_count) {
        const double a = *context.above_voice_count;
        // The count is cut to a whole number: 2.7 gives 2, while negative, NaN and infinite values
        // give 0.
        s.upper_count = a > 0.0 && std::isfinite(a) ? std::trunc(a) : 0.0;
    } else {
        s.upper_count = side == Side::Both ? 1.0 : side == Side::Above ? static_cast<double>(count) : 0.0;
    }
    const bool chord_style =
        style == StyleId::BasicTriads || style == StyleId::FourPartSatb || style == StyleId::SmoothPopChords;
    s.semitone_rule = chord_style || style == StyleId::GospelVoicings;
    s.low_rules = s.semitone_rule;
    s.high_whole_tone_rule = chord_style || (style == StyleId::GospelVoicings && ((count >= 3 && side == Side::Above) ||
                                                                             (side == Side::Both && s.upper_count >= 2.0)));
    // At 60 a whole tone of 62 and 64 is crowded; at 65 it is left alone.
    s.high_whole_tone_threshold = style == StyleId::SmoothPopChords ? 65.0 : 60.0;
    s.melody = context.melody;
    s.scale = context.scale;
    s.context = &context;
    s.tonic = context.tonic.value_or(0.0);
    s.chord_filter = style == StyleId::BasicTriads || style == StyleId::FourPartSatb;
    std::optional<LabelChordIndex> chords;
    // The index lives in the local optional, so the pointer stays valid for the passes below.
    if (s.chord_filter && context.labels) s.chords = &chords.emplace(*context.labels, s.tonic);

    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    if (side == Side::Below || side == Side::Above) {
        same_side_density_group_pass(s, voices, count, all, side == Side::Below);
        return;
    }
    s.split_sides = true;
    // An above count beyond the voices puts every voice in the upper group.
    const std::size_t u = s.upper_count < static_cast<double>(count) ? static_cast<std::size_t>(s.upper_count) : count;
    const std::vector<std::size_t> upper(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(u));
    const std::vector<std::size_t> lower(all.begin() + static_cast<std::ptrdiff_t>(u), all.end());
    // With count 4 and upper_count 2 the groups are {0, 1} and {2, 3}. The lower pass runs second,
    // so its candidates are checked against the upper voices' new pitches. A group of one voice
    // returns unchanged.
    same_side_density_group_pass(s, voices, count, upper, false);
    same_side_density_group_pass(s, voices, count, lower, true);
}

}  // namespace cantor::engine
