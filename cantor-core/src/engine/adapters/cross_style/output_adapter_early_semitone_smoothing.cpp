/*
 * Shifts notes that grate against the melody in three styles: a wide semitone repair, then for
 * some settings a correction of the lowest voice under the melody and a shorter second repair. The
 * passes share one Smoothing object that refers to the voices directly, so each check sees the
 * moves already made, and voice order affects the result. Its methods read the bounds and the
 * melody without testing them; the entry function makes sure that both are there.
 */
#include "engine/adapters/cross_style/output_adapter_early_semitone_smoothing.hpp"

#include <cmath>
#include <optional>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Distance with whole octaves removed, so 60 against 73 gives 1 and 60 against 71 gives 11; the
// two tests below therefore also catch clashes spread over several octaves.
double reduced(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }
bool semitone(double a, double b) {
    const double d = reduced(a, b);
    return d == 1.0 || d == 11.0;
}
bool second_or_seventh(double a, double b) {
    const double d = reduced(a, b);
    return d == 1.0 || d == 2.0 || d == 10.0 || d == 11.0;
}

struct Smoothing {
    const AdapterContext& c;
    std::vector<Voice>& voices;
    std::size_t count;

    bool above(std::size_t v) const { return !voice_is_below(*c.bounds, static_cast<double>(v)); }
    // The pivot voice may go down to the bass floor, the others stop at the configured upper
    // floor.
    double floor(std::size_t v) const {
        if (c.pivot && *c.pivot == static_cast<double>(v)) return c.lower.value_or(c.bounds->bass_floor);
        return c.params_as<EarlySemitoneSmoothingParams>().upper_floor;
    }
    double ceiling(std::size_t v) const { return above(v) ? c.bounds->above_ceiling : c.bounds->below_ceiling; }
    bool in_scale(double q) const {
        // Without a scale, or with an empty one, every pitch passes.
        if (!c.scale || c.scale->empty()) return true;
        return contains_value(*c.scale, pitch_class(q));
    }
    // The note of voice `w` that goes with note k of a voice starting at `start`.
    const Note* companion(std::size_t w, std::size_t k, double start) const {
        const auto& notes = voices[w].notes;
        if (notes.empty()) return nullptr;
        // When the voices differ in length the index may not exist in `w`, and the note is then
        // looked up by start time.
        return k < notes.size() ? &notes[k] : melody_note_for(notes, notes.size(), start);
    }

    // Steps 1 and 3: the first offset (-1, +1, -2, +2, ...) that clears the clash.
    void semitone_repair(int reach, bool spacing) {
        const std::vector<Note>& melody = *c.melody;
        for (std::size_t v = 0; v < count; ++v) {
            for (std::size_t k = 0; k < voices[v].notes.size(); ++k) {
                Note& note = voices[v].notes[k];
                const double m = melody_note_for(melody, k, note.start)->pitch;
                const double p = note.pitch;
                if (!semitone(p, m)) continue;
                for (int step = 1; step <= reach; ++step) {
                    bool moved = false;
                    // The lower pitch is tried first at equal distance. For a voice above a melody
                    // of 60, a note at 61 cannot go to 60, so 62 is next and is taken if scale and
                    // other voices allow it. If no step within reach is accepted, the note keeps
                    // its pitch.
                    for (double q : {p - step, p + step}) {
                        if (!accepts(v, k, note.start, q, m, spacing)) continue;
                        note.pitch = q;
                        moved = true;
                        break;
                    }
                    if (moved) break;
                }
            }
        }
    }

    // Tests a pitch against range, side, scale, melody and the other voices as they stand now:
    // voices before `v` have been repaired already, those after it have not.
    bool accepts(std::size_t v, std::size_t k, double start, double q, double m, bool spacing) const {
        if (!(floor(v) <= q && q <= ceiling(v))) return false;
        if (above(v) ? !(q > m) : !(q < m)) return false;
        if (!in_scale(q) || semitone(q, m)) return false;
        for (std::size_t w = 0; w < count; ++w) {
            if (w == v) continue;
            const Note* other = companion(w, k, start);
            if (!other) continue;
            const double x = other->pitch;
            if (q == x || semitone(q, x)) return false;
            // Voices on one side need more than 2 semitones between them when the lower is at 57
            // or less: 55 and 57 are refused, 58 and 60 pass.
            if (spacing && above(w) == above(v) && std::fabs(q - x) <= 2.0 && std::min(q, x) <= 57.0) return false;
        }
        return true;
    }

    // Step 2: the lowest voice under the melody, when low and a second or seventh from it.
    void low_seconds() {
        // Cut to the shortest voice, because notes[j] is read from all of them without a further
        // check.
        std::size_t n = count == 0 ? 0 : voices[0].notes.size();
        for (std::size_t v = 0; v < count; ++v) n = std::min(n, voices[v].notes.size());
        const std::vector<Note>& melody = *c.melody;
        // Tried in this order, not by size alone: both small upward steps precede the downward
        // ones, and 11 is not among them.
        static const double kOffsets[] = {1, 2, -1, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9, 10, -10, 12, -12};
        for (std::size_t j = 0; j < n; ++j) {
            const double m = melody_note_for(melody, j, voices[0].notes[j].start)->pitch;
            std::optional<std::size_t> lowest;
            for (std::size_t v = 0; v < count; ++v) {
                if (above(v)) continue;
                if (!lowest || voices[v].notes[j].pitch < voices[*lowest].notes[j].pitch) lowest = v;
            }
            if (!lowest) continue;
            Note& note = voices[*lowest].notes[j];
            const double p = note.pitch;
            // Example: 41 under a melody of 67 is 26 apart, a 2 after reduction. 42 leaves 1 and
            // is refused, 43 leaves 0 and is taken if scale, range and the other voices allow.
            if (!(p <= 43.0) || !second_or_seventh(p, m)) continue;
            for (double offset : kOffsets) {
                const double q = p + offset;
                if (!(q < m) || !(floor(*lowest) <= q && q <= c.bounds->below_ceiling)) continue;
                if (!in_scale(q) || second_or_seventh(q, m)) continue;
                bool clear = true;
                for (std::size_t w = 0; w < count && clear; ++w) {
                    if (w == *lowest) continue;
                    const Note* other = companion(w, j, note.start);
                    if (!other) continue;
                    const double x = other->pitch;
                    // Unlike accepts, this compares with voices on both sides and has no separate
                    // unison test: a unison is refused at 55 or lower and passes above that.
                    if (semitone(q, x) || (std::min(q, x) <= 55.0 && std::fabs(q - x) <= 2.0)) clear = false;
                }
                if (!clear) continue;
                note.pitch = q;
                break;
            }
        }
    }
};

}  // namespace

void output_adapter_early_semitone_smoothing(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    const StyleId style = c.style;
    if (style != StyleId::GospelVoicings && style != StyleId::QuartalVoicings &&
        style != StyleId::SmoothPopChords)
        return;
    if (c.side_kind == Side::None || !c.melody || c.melody->empty() || !c.bounds) return;
    Smoothing s{c, voices, std::min(count, voices.size())};
    s.semitone_repair(12, true);
    // Gospel voicings always go on; the other two styles need all voices above, or both sides with
    // at least two above.
    const bool wide = style == StyleId::GospelVoicings ||
                      (c.side_kind == Side::Both && c.above_voice_count && *c.above_voice_count >= 2.0) ||
                      c.side_kind == Side::Above;
    if (!wide) return;
    s.low_seconds();
    // Without the spacing rule this run can clear clashes that the first had to leave, at the
    // price of closer low voices, but it moves a note by at most 7.
    s.semitone_repair(7, false);
}

}  // namespace cantor::engine
