/*
 * Shifts notes of the added voices by whole octaves toward a band computed for the voice and its
 * nearest melody note. The pass asks final_range_band for the band, which joins floor_for, a limit
 * for raising and ceiling_for; it raises first and then lowers the raised pitch if needed. Pitch
 * classes do not change, and a note that no allowed octave fits stays outside its band.
 */
#include "engine/adapters/cross_style/output_adapter_final_range_floor_guard.hpp"

#include <cmath>
#include <optional>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// A missing count of voices above is read as one, the default ceiling_for takes too.
bool above_absent_or_one(const AdapterContext& c) { return !c.above_voice_count || *c.above_voice_count == 1.0; }

// Side, style and voice count choose the row, and the melody pitch `r` the value in it. The bass
// is tested before the voice index, so a bass that is voice 0 takes the bass row.
double floor_for(const AdapterContext& c, std::size_t count, std::size_t voice, double r, bool has_melody) {
    const double fb = c.lower ? *c.lower : c.bounds->bass_floor;
    const auto& params = c.params_as<FinalRangeFloorGuardParams>();
    const double k36 = params.bass_register, k40 = params.upper_floor;
    const bool bass = c.pivot && *c.pivot == static_cast<double>(voice);
    const StyleId style = c.style;
    const bool below = c.side_kind == Side::Below;
    if (has_melody && below && count == 1) return floor_ladder(r, {44, 52, 60}, {30, 32, 34}, fb);
    if (has_melody && below && style == StyleId::BasicTriads && count == 3) {
        if (bass) return floor_ladder(r, {45, 48, 52, 55}, {24, 25, 27, 29}, k36);
        if (voice == 0) return floor_ladder(r, {45, 48, 52}, {36, 37, 38}, k40);
        if (voice == 1) return floor_ladder(r, {45, 48, 52, 55}, {33, 34, 35, 36}, k40);
    } else if (has_melody && below && style == StyleId::BasicTriads && count >= 4) {
        // With the default parameters a melody at 45 gives the bass 35 and the other voices 36; at
        // 46 the bass returns to `fb` and the others to 40.
        if (bass) return r <= 45.0 ? 35.0 : fb;
        return r <= 45.0 ? k36 : k40;
    } else if (has_melody && below && style == StyleId::QuartalVoicings && count == 3 && r <= 53.0) {
        if (bass) return floor_ladder(r, {45, 48}, {24, 28}, 31);
        if (voice == 0) return floor_ladder(r, {45, 48}, {31, 33}, k36);
        if (voice == 1) return floor_ladder(r, {45, 48}, {28, 31}, 34);
    } else if (has_melody && below && style == StyleId::QuartalVoicings && count >= 4 && r <= 53.0) {
        return bass ? 35.0 : k36;
    } else if (has_melody && c.side_kind == Side::Both && style == StyleId::BasicTriads && count == 3 &&
               above_absent_or_one(c)) {
        if (bass) return floor_ladder(r, {45, 48, 52, 55}, {31, 33, 34, 35}, fb);
        if (voice == 0) return k40;
        if (voice == 1) return floor_ladder(r, {45, 48, 52}, {37, 38, 39}, k40);
    }
    // Reached without a melody, for styles and sides with no row above, and for voice 2 of three
    // when it is not the bass.
    return bass ? fb : k40;
}

// `v` is the ceiling the bounds give for the voice's side. Outside the SimpleHarmony3rds branch a
// raise counts only when it exceeds `v`, so those results never drop below it.
double ceiling_for(const AdapterContext& c, std::size_t count, std::size_t voice, bool above, double r, double v) {
    const StyleId style = c.style;
    const double n = static_cast<double>(count), i = static_cast<double>(voice);
    const double a = c.above_voice_count.value_or(1.0);
    const double k96 = c.params_as<FinalRangeFloorGuardParams>().upper_register;
    // With the default register line of 96, a melody at 94 or higher lifts this ceiling to at
    // least 98.
    if (style == StyleId::BasicTriads && c.side_kind == Side::Both && count == 3 && above_absent_or_one(c) &&
        voice == 0 && above && r >= 94.0)
        return std::max(v, k96 + 2.0);
    if (style == StyleId::BasicTriads && !above) {
        // Only the sides "below" and "both" raise a voice under the melody here.
        if (c.side_kind != Side::Below && c.side_kind != Side::Both) return v;
        RegisterContext q;
        q.side = c.side_kind;
        q.voice_count = n;
        q.voice_index = i;
        q.upper_voice_count = a;
        q.melody_pitch = r;
        q.default_ceiling = v;
        q.lower_voice_ceiling = v;
        q.upper_ceiling_base = k96;
        q.allow_under_melody = true;
        const double u = harmony_voice_ceiling_by_side(q);
        return u > v ? u : v;
    }
    if (style == StyleId::SmoothPopChords && above) {
        const double u = high_melody_ceiling_raise(a, c.side_kind, n, i, r, v, k96, false);
        return u > v ? u : v;
    }
    if (style == StyleId::QuartalVoicings && above && c.side_kind == Side::Above && count == 1 &&
        (!c.above_voice_count || *c.above_voice_count >= 1.0) && r >= k96)
        return std::max(v, k96 + 12.0);
    if (style == StyleId::Counterpoint && above) {
        const double u = above_ceiling_raise_for_melody_register(c.side_kind, n, i, r, v, k96);
        return u > v ? u : v;
    }
    // The helper's value is returned without a comparison, so nothing here holds it at or above
    // `v`.
    if (style == StyleId::SimpleHarmony3rds && c.side_kind == Side::Both && count == 2)
        return side_ceiling_for_melody_register(c.side_kind, n, r, v, !above);
    if (style == StyleId::QuartalVoicings && !above) {
        // With voices on both sides, those above the melody are numbered first: of four voices
        // with one above, voice 2 has index 1 among 3 below.
        std::optional<double> index;
        double below_count = n;
        if (c.side_kind == Side::Below) {
            index = i;
        } else if (c.side_kind == Side::Both) {
            index = i - a;
            below_count = std::max(0.0, n - a);
        } else if (c.side_kind == Side::Above) {
            below_count = 0.0;
        }
        const double u = below_ceiling_raise_for_high_melody(index, c.side_kind, below_count, r, v, k96);
        return u > v ? u : v;
    }
    return v;
}

// The single basic-triads voice above the melody keeps a consonant, in-key chord tone a little
// over its ceiling.
bool keeps_high_note(const AdapterContext& c, std::size_t count, bool above, double p, double r, double u,
                     const std::optional<std::vector<double>>& scale, std::size_t index) {
    if (c.style != StyleId::BasicTriads || c.side_kind != Side::Above || count != 1 || !above) return false;
    if (!(u < p && p <= c.params_as<FinalRangeFloorGuardParams>().upper_register + 14.0)) return false;
    const double d = p - r;
    // Thirds, fourth, fifth and sixths pass; the octave, wider distances and fractional ones do
    // not.
    if (!(d == 3.0 || d == 4.0 || d == 5.0 || d == 7.0 || d == 8.0 || d == 9.0)) return false;
    if (!fits_class_set(scale, p)) return false;
    const OptionalPitchClassLists* table = c.pitch_classes_by_position;
    // With no chord listed at this note index, the tests above are enough.
    if (!table || index >= table->size() || !(*table)[index]) return true;
    return contains_value(pitch_classes(*(*table)[index]), pitch_class(p));
}

}  // namespace

// Needs `c.bounds` to be set; the pass returns early without them.
RangeBand final_range_band(const AdapterContext& c, std::size_t count, std::size_t voice,
                           std::optional<double> reference) {
    const bool above = !voice_is_below(*c.bounds, static_cast<double>(voice));
    const double v = above ? c.bounds->above_ceiling : c.bounds->below_ceiling;
    const double r = reference.value_or(v);
    RangeBand band;
    band.floor = floor_for(c, count, voice, r, reference.has_value());
    // A raised voice below the melody must end at least a semitone under it: melody 60 and ceiling
    // 64 give 59. The allowances in ceiling_for do not widen this limit.
    band.raise_limit = reference && !above ? std::min(v, r - 1.0) : v;
    band.ceiling = reference ? ceiling_for(c, count, voice, above, r, v) : v;
    return band;
}

void output_adapter_final_range_floor_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (!c.bounds) return;
    const std::size_t n = std::min(count, voices.size());
    std::optional<std::vector<double>> scale;
    if (c.scale && !c.scale->empty()) scale = pitch_classes(*c.scale);
    const std::vector<Note>* melody = c.melody && !c.melody->empty() ? c.melody : nullptr;
    // Every note reads the melody note nearest its start: indexed once, not scanned per note.
    const std::optional<MelodyNoteIndex> nearest = melody ? std::optional<MelodyNoteIndex>(*melody) : std::nullopt;
    for (std::size_t voice = 0; voice < n; ++voice) {
        const bool above = !voice_is_below(*c.bounds, static_cast<double>(voice));
        for (std::size_t k = 0; k < voices[voice].notes.size(); ++k) {
            Note& note = voices[voice].notes[k];
            double p = note.pitch;
            if (!std::isfinite(p)) continue;
            std::optional<double> r;
            if (melody) r = nearest->at(melody->size(), note.start)->pitch;
            const RangeBand band = final_range_band(c, n, voice, r);
            // Pitch 30 under a floor of 40 becomes 42, but only if 42 is within the raise limit;
            // otherwise it stays low.
            for (int step = 0; step < kMaxOctaveMoves && band.floor > p && p + 12.0 <= band.raise_limit; ++step)
                p += 12.0;
            // Judged on the raised pitch, with the note index `k` also serving as the position in
            // the chord list.
            const bool keep = r && keeps_high_note(c, n, above, p, *r, band.ceiling, scale, k);
            if (!keep && p > band.ceiling) {
                for (int step = 0; step < kMaxOctaveMoves; ++step) {
                    const double q = p - 12.0;
                    // The floor outranks the ceiling: with floor 62 and ceiling 70, a pitch of 72
                    // would fall to 60 and so stays at 72.
                    if (q < band.floor) break;
                    // A voice above the melody is never lowered to or under it: its side comes first.
                    if (above && r && q <= *r) break;
                    p = q;
                    if (p <= band.ceiling) break;
                }
            }
            note.pitch = p;
        }
    }
}

}  // namespace cantor::engine
