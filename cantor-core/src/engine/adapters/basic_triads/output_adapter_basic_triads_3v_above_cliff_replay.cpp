// Three basic-triads voices with two or more above the melody: where the first voice has left its
// register window and the melody is very high (90 and up), it comes down an octave from above 96,
// staying between the voice above it and the one under the melody.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/repair/machine_clear_stages.hpp"
#include "engine/chain/adapter_conversions.hpp"
#include "engine/chain/adapter_list_ops.hpp"

namespace cantor::engine {

namespace {

constexpr double kTol = 0.000000001;
// Applied twice: at least one flagged melody note must reach this pitch before anything moves, and
// each lowered note must itself sound against a melody note this high.
constexpr double kVeryHighMelody = 90.0;

// A note with a zero or negative duration still gets a window 0.01 long, so the search for a
// sounding note never runs over an empty span.
double window_end(const Note& n) {
    const double end = n.duration > 0.0 ? n.start + n.duration : n.start;
    return end > n.start ? end : n.start + 0.01;
}

// Voice 1 on top over the melody, voice 2 under it and voice 0 between them at every melody note.
bool crossed_layout(const std::vector<Voice>& voices, const AdapterContext& context) {
    // Copies the first three voices, so the caller must already have checked that there are three
    // and that the melody pointer is set.
    const std::vector<Voice> three(voices.begin(), voices.begin() + 3);
    const MachineClearInputClone input = clone_machine_clear_input(
        context.above_voice_count, std::vector<std::uint8_t>{0, 0, 0}, context.side_kind, *context.melody, three);
    if (input.slices.empty()) return false;
    for (const MelodyNoteSlice& slice : input.slices) {
        std::optional<double> p[3];
        for (const SoundingVoiceNote& s : slice.sounding) {
            const auto v = static_cast<std::size_t>(s.voiceIndex);
            if (v < 3) p[v] = s.pitch;
        }
        // One slice with a silent voice, or one that fails the pitch order below, rejects the
        // layout for the whole passage.
        if (!p[0] || !p[1] || !p[2]) return false;
        const double m = slice.melodyPitch;
        // Voice 0 is compared with its two neighbours but not with the melody, so it may sound on
        // either side of it: with the melody at 92, voice 1 at 98 and voice 2 at 80, both 95 and
        // 86 pass.
        if (!(*p[1] > m && m > *p[2] && *p[0] > *p[2] && *p[1] > *p[0])) return false;
    }
    return true;
}

}  // namespace

void output_adapter_basic_triads_3v_above_cliff_replay(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::BasicTriads) return;
    if (count != 3 || voices.size() < 3 || !context.bounds) return;
    // Written as a negated comparison so that a NaN count is rejected too.
    if (!context.above_voice_count || !(*context.above_voice_count >= 2.0)) return;
    const std::vector<Note>& melody = *context.melody;
    const AdapterBounds& bounds = *context.bounds;

    std::vector<std::uint8_t> codes(3);
    for (std::size_t v = 0; v < 3; ++v) codes[v] = voice_is_below(bounds, static_cast<double>(v)) ? 1 : 0;
    const bool crossed = crossed_layout(voices, context);
    // The pitches that actually sound override the sides given by the bounds. Voice 1 is then the
    // only one above, the order becomes 1, 0, 2, and voice 0 gets position 1 with one upper voice.
    if (crossed) codes = {1, 0, 1};
    const std::vector<std::size_t> above = indices_where_zero(codes, 0), below = indices_where_one(codes, 0);
    const std::vector<std::size_t> order = chain_collect<std::size_t>(above, below);
    const double position = static_cast<double>(std::find(order.begin(), order.end(), 0) - order.begin());
    const double voices_above = static_cast<double>(above.size());
    const bool voice0_below = codes[0] == 1;

    double base = voice0_below ? bounds.below_ceiling : bounds.above_ceiling;
    // A crossed voice 0 may reach at least 96, while a NaN ceiling is passed on as NaN instead of
    // being turned into a limit.
    if (crossed) base = std::isnan(bounds.below_ceiling) ? bounds.below_ceiling : std::max(bounds.below_ceiling, 96.0);
    Side window_side = Side::Above;
    double last = bounds.bass_voice_index;
    if (!below.empty()) {
        window_side = above.empty() ? Side::Below : Side::Both;
        last = static_cast<double>(order.size() - 1);
    }
    const double bass_floor = context.lower.value_or(bounds.bass_floor);
    const double inner_floor = context.params_as<BasicTriads3vAboveCliffParams>().inner_floor;

    std::vector<Note>& first = voices[0].notes;
    std::vector<std::size_t> flagged;
    bool very_high = false;
    for (std::size_t j = 0; j < melody.size(); ++j) {
        const auto k = final_rescue::find_sounding_note(first, melody[j].start, window_end(melody[j]), kTol);
        if (!k) continue;
        const double m = melody[j].pitch, v = first[*k].pitch;
        RegisterContext q;
        q.side = context.side_kind;
        q.voice_count = 3.0;
        q.voice_index = position;
        q.upper_voice_count = voices_above;
        q.melody_pitch = m;
        q.default_ceiling = base;
        q.lower_voice_ceiling = bounds.upper_band.first;
        q.upper_ceiling_base = bounds.upper_band.second;
        q.allow_under_melody = voice0_below;
        const double g = harmony_voice_ceiling_by_side(q);
        double high = g;
        // Widens the ceiling for the crossed layout, never narrows it: a melody at 92 allows at
        // least 91, one at 95 or more at least 100. A NaN ceiling stays NaN, and the comparison
        // below then flags nothing as too high.
        if (crossed && !std::isnan(g)) high = m >= 95.0 ? std::max(g, 100.0) : std::max(g, std::min(m - 1.0, 96.0));
        RegisterContext w;
        w.side = window_side;
        w.voice_count = 3.0;
        w.voice_index = position;
        w.lowest_voice_index = last;
        w.upper_voice_count = voices_above;
        w.melody_pitch = m;
        w.lowest_voice_floor = bass_floor;
        w.default_floor = inner_floor;
        const double low = voice_floor_by_side(w);
        if (v > high || v < low) {
            flagged.push_back(j);
            very_high = very_high || m >= kVeryHighMelody;
        }
    }
    // Flagged notes under a lower melody do not start the pass by themselves; without a very high
    // one among them the voices stay untouched.
    if (!very_high) return;

    for (std::size_t j : flagged) {
        if (j >= melody.size() || j >= first.size() || j >= voices[1].notes.size() || j >= voices[2].notes.size())
            continue;
        const double m = melody[j].pitch, p0 = first[j].pitch, p1 = voices[1].notes[j].pitch,
                     p2 = voices[2].notes[j].pitch;
        if (!(m >= kVeryHighMelody && p0 > 96.0 && p1 > m && p2 < m)) continue;
        const double lowered = p0 - 12.0;
        // The octave drop keeps the pitch class and is made only if it lands strictly inside the
        // gap. With the melody at 92, voice 1 at 95 and voice 2 at 80, a flagged 98 becomes 86 if
        // the inner floor allows it; 104 would land on the melody at 92 and stays.
        if (lowered < p1 && lowered < m && lowered >= inner_floor && lowered > p2) first[j].pitch = lowered;
    }
}

}  // namespace cantor::engine
