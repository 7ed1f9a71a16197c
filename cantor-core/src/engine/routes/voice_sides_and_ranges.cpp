/*
 * Decides which side of the melody each voice belongs to, and from that how far each of its notes
 * may move. The sides come first: the range, giving-way and renumbering steps take them as a list
 * by voice index, and a voice past the end of that list counts as unplaced. Ranges come next,
 * since the giving-way test reads its ceilings from them. The walks that pair a voice's notes with
 * the melody move a cursor forward and never back, so both must be in order of start. Starts are
 * compared with a tolerance of 1e-6, so a melody note struck together with a voice note counts as
 * sounding.
 */
#include "engine/routes/voice_sides_and_ranges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/theory/melody_line.hpp"
#include "engine/voice_leading/melody_bound.hpp"

namespace cantor::engine {

namespace {

// The room a voice of a chord takes on its side of the melody, about a third.
constexpr double kThirdAVoice = 4.0;

}  // namespace

// Works in two passes: the first collects the time spans in which a placed voice is squeezed
// against the melody, the second builds one range a note and loosens it where the note meets such
// a span. The spans must be complete before any range is built, because a squeeze in one voice
// also loosens the other voices of its side. out[v][n] belongs to voices[v].notes[n], and
// notes_giving_way_under_melody skips a voice whose list has another length.
std::vector<std::vector<VoiceRange>> guard_note_ranges(const std::vector<Voice>& voices,
                                                       const std::vector<VoiceRange>& route_ranges,
                                                       const std::vector<Note>& melody, const AdapterBounds& bounds,
                                                       const std::vector<Side>& voice_sides,
                                                       std::span<const double> scale_pitch_classes) {
    const auto count = static_cast<double>(voices.size());
    double upper = 0.0;
    for (std::size_t v = 0; v < voices.size(); ++v) upper += voice_is_below(bounds, static_cast<double>(v)) ? 0.0 : 1.0;
    // A voice without an entry in voice_sides is on no side, so the default empty list turns the
    // squeezes off and leaves the plain register.
    const auto placed = [&](std::size_t v, Side side) { return v < voice_sides.size() && voice_sides[v] == side; };
    // Three voices or more under a low melody have no room left in their register: their floors give way.
    const bool trio_below = std::count(voice_sides.begin(), voice_sides.end(), Side::Below) >= 3;
    // Where a voice lies on the wrong side of the melody note sounding as it starts, or meets it, or (placed
    // above) a chromatic semitone from it, every voice on that side that sounds then may pass the style's
    // register toward its side: over the ceiling for a stack above the melody, under the floor for one
    // below it. The voices need the room to keep their side and their order.
    struct Squeezes {
        Side side;
        std::vector<std::pair<double, double>> spans;
    };
    // The order matters: the range pass reads index 0 as the side above and index 1 as the side
    // below.
    std::array<Squeezes, 2> squeezed{Squeezes{Side::Above, {}}, Squeezes{Side::Below, {}}};
    // The cursor m starts again at 0 for each voice and side, as each walk begins at the voice's
    // first note. An empty melody skips the pass, since melody[m] would have nothing to read.
    for (std::size_t v = 0; v < voices.size() && !melody.empty(); ++v) {
        for (Squeezes& s : squeezed) {
            if (!placed(v, s.side)) continue;
            std::size_t m = 0;
            for (const Note& note : voices[v].notes) {
                while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
                // Meeting the melody counts as wrong on both sides: over a melody note of 60, a
                // voice placed above is squeezed at 60 or lower, and one placed below at 60 or
                // higher. The clash test applies to the voices above alone.
                const bool wrong = s.side == Side::Above
                                       ? note.pitch <= melody[m].pitch ||
                                             chromatic_clash(note.pitch, melody[m].pitch, scale_pitch_classes)
                                       : note.pitch >= melody[m].pitch;
                if (wrong) s.spans.emplace_back(note.start, note.start + note.duration);
            }
        }
    }
    // Both ends are open by 1e-6, so notes that merely touch do not overlap: against a span from 4
    // to 6, a note from 2 to 4 stays out and one from 2 to 4.5 is in.
    const auto meets_squeeze = [&](const Squeezes& s, const Note& note) {
        return std::any_of(s.spans.begin(), s.spans.end(), [&](const std::pair<double, double>& span) {
            return span.first < note.start + note.duration - 1e-6 && note.start < span.second - 1e-6;
        });
    };
    std::vector<std::vector<VoiceRange>> out(voices.size());
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const std::vector<Note>& notes = voices[v].notes;
        // The bounds start inverted, so the first finite pitch or route bound replaces them.
        double low = INFINITY, high = -INFINITY;
        // The route's ranges count only when there is exactly one a voice; with any other number
        // the voice's own notes alone set the bounds.
        if (route_ranges.size() == voices.size()) {
            low = route_ranges[v].min;
            high = route_ranges[v].max;
        }
        for (const Note& note : notes) {
            if (std::isnan(note.pitch)) continue;
            low = std::min(low, note.pitch);
            high = std::max(high, note.pitch);
        }
        // This can lower the bass voice's minimum but not raise it: with a bass floor of 40, a low
        // of 45 becomes 40 and a low of 38 stays. A bass floor of 30 counts as 35.
        if (static_cast<double>(v) == bounds.bass_voice_index) low = std::min(low, std::max(bounds.bass_floor, 35.0));
        RegisterContext q;
        q.side = bounds.side;
        q.voice_count = count;
        q.voice_index = static_cast<double>(v);
        q.lowest_voice_index = bounds.bass_voice_index;
        q.upper_voice_count = upper;
        q.default_ceiling = std::max(bounds.above_ceiling, bounds.below_ceiling);
        q.upper_ceiling_base = bounds.upper_band.second;
        q.lower_voice_ceiling = q.upper_ceiling_base;
        q.lowest_voice_floor = bounds.bass_floor;
        q.default_floor = bounds.lower_band.second;
        std::size_t m = 0;  // the melody note sounding where the voice's note starts
        // NAN differs from every pitch, so the first note always asks the register rules. After
        // that the answer is kept while the melody pitch stays the same.
        double last_melody = NAN, rule = INFINITY;  // the ceiling for the last melody pitch asked
        out[v].reserve(notes.size());
        for (const Note& note : notes) {
            while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
            // With no melody the ceiling is the voice's own high. Otherwise, with a high of 76 and
            // a rule of 72, a note at 70 gets 72, one at 74 gets 74, and none gets more than 76
            // before the squeeze is looked at.
            double ceiling = high;
            if (!melody.empty()) {
                if (melody[m].pitch != last_melody) {
                    last_melody = melody[m].pitch;
                    q.melody_pitch = last_melody;
                    // The rules are asked with and without leave to go under the melody, and the
                    // higher ceiling wins.
                    RegisterContext under = q;
                    under.allow_under_melody = true;
                    rule = std::max(harmony_voice_ceiling_by_side(q), harmony_voice_ceiling_by_side(under));
                }
                // A note the passes left over the ceiling may still move, but not further out.
                ceiling = std::min(high, std::max(rule, note.pitch));
                // Taking the maximum means that a squeeze can raise the ceiling but never lower
                // it; the floor below is treated the same way with a minimum.
                if (placed(v, Side::Above) && !squeezed[0].spans.empty() &&
                    (note.pitch <= melody[m].pitch || meets_squeeze(squeezed[0], note)))
                    ceiling = std::max(ceiling, ceiling_above_melody(ceiling, melody[m].pitch, melody[m].pitch, kMostOverMelody));
            }
            double floor = low;
            if (placed(v, Side::Below) && !melody.empty()) {
                // This replaces the floor for the whole voice, squeezed or not; the next test may
                // then take it lower still.
                if (trio_below) floor = floor_below_melody(low, melody[m].pitch);
                if (note.pitch >= melody[m].pitch || meets_squeeze(squeezed[1], note))
                    floor = std::min(floor, floor_under_melody(melody[m].pitch));
            }
            out[v].push_back(VoiceRange{floor, ceiling});
        }
    }
    return out;
}

namespace {

// The sides of `request`'s voices read from `placement`: the request itself, or as normalisation leaves it.
std::vector<Side> sides_of_voices(const OracleInput& request, const OracleInput& placement, std::size_t voice_count) {
    // The tests run from the strongest rule to the weakest, and the first that applies decides for
    // all voices. Only a placement above or on both sides reaches the adapter bounds, which settle
    // the side voice by voice.
    std::vector<Side> sides(voice_count, Side::None);
    if (lines_cross_melody(request.styleId)) return sides;
    // This reads the request and not the placement, so the side and count first asked for decide
    // the restack even where normalisation has changed them.
    if (restacks_three_voices_above_melody(request.side, request.styleId, request.aboveVoiceCount, voice_count))
        return std::vector<Side>(voice_count, Side::Above);
    if (placement.side == Side::Below) return std::vector<Side>(voice_count, Side::Below);
    if (placement.side != Side::Above && placement.side != Side::Both) return sides;
    const AdapterBounds bounds = build_adapter_bounds(placement.aboveVoiceCount, std::nullopt, std::nullopt,
                                                      placement.side, placement.styleId,
                                                      static_cast<double>(voice_count));
    for (std::size_t v = 0; v < voice_count; ++v) sides[v] = side_of_voice(bounds, static_cast<double>(v));
    return sides;
}

}  // namespace

// For a note a semitone from a sounding melody note, counts the clean tones between the line and
// the note's ceiling and compares them with the number of voices that need one. Voices not placed
// above, and those whose range list does not match their notes, keep all zeros.
std::vector<std::vector<char>> notes_giving_way_under_melody(
    const std::vector<Voice>& voices, const std::vector<Note>& melody, const std::vector<Note>& sounding,
    const std::vector<std::vector<VoiceRange>>& note_ranges, const std::vector<Side>& voice_sides,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes) {
    std::vector<std::vector<char>> out(voices.size());
    const std::vector<Note>& heard = sounding.empty() ? melody : sounding;
    // The melody notes by start: only those starting within the longest one's length before a time sound then.
    std::vector<std::size_t> by_start;
    double longest = 0.0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // Notes with a start or duration that is not finite are left out, as a NaN start would
        // break the ordering that the sort and the binary search rely on.
        if (!std::isfinite(heard[i].start) || !std::isfinite(heard[i].duration)) continue;
        by_start.push_back(i);
        longest = std::max(longest, heard[i].duration);
    }
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return heard[a].start < heard[b].start; });
    std::vector<double> at;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        out[v].assign(voices[v].notes.size(), 0);
        if (v >= voice_sides.size() || voice_sides[v] != Side::Above || v >= note_ranges.size() ||
            note_ranges[v].size() != voices[v].notes.size())
            continue;
        std::size_t m = 0;  // the line note struck by the voice note's start
        for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
            const Note& note = voices[v].notes[n];
            while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
            // A note over the line, on its side, a minor second from a melody note sounding there.
            if (!std::isfinite(note.pitch) || !std::isfinite(note.start) || m >= melody.size() ||
                !(note.pitch > melody[m].pitch))
                continue;
            at.clear();
            // The search starts early enough to miss no note still sounding: with a longest
            // duration of 4 and a voice note at 10 it begins at 5, and anything that started
            // before 5 had ended before 9. sounds_at then makes the exact test.
            auto it = std::lower_bound(by_start.begin(), by_start.end(), note.start - longest - 1.0,
                                       [&](std::size_t i, double t) { return heard[i].start < t; });
            for (; it != by_start.end() && heard[*it].start - 1e-6 <= note.start; ++it) {
                const Note& h = heard[*it];
                if (!sounds_at(h, note.start) || !std::isfinite(h.pitch)) continue;
                at.push_back(h.pitch);
            }
            const auto second = [&](double h) { return std::fabs(note.pitch - h) == 1.0; };
            if (at.empty() || std::none_of(at.begin(), at.end(), second)) continue;
            // One bit a pitch class: all twelve set means that any pitch will do, which holds
            // where no chord is named for this line note.
            std::uint16_t chord = 0xfff;
            if (chord_pitch_classes && m < chord_pitch_classes->size() && !(*chord_pitch_classes)[m].empty()) {
                chord = 0;
                for (double c : (*chord_pitch_classes)[m]) chord |= static_cast<std::uint16_t>(1u << integer_pitch_class(c));
            }
            const double line = melody[m].pitch;
            // The line's own pitch is exempt from the second test, so over a line of 60 a tone at
            // 71 may be clean while 61 may not.
            const auto clean = [&](double q) {
                if (!(chord & (1u << integer_pitch_class(q)))) return false;
                return std::none_of(at.begin(), at.end(), [&](double h) {
                    return std::fabs(q - h) <= 1.0 || (h != line && semitone_beside_line(q, h));
                });
            };
            // The voices placed above that sound over it need clean tones of their own: it takes one only where
            // the tones up to its ceiling outnumber them.
            std::size_t need = 1;
            // The ceiling is that of this note alone; the ranges of the other voices are not
            // looked at.
            const double ceiling = note_ranges[v][n].max;
            for (std::size_t u = 0; u < voices.size(); ++u) {
                if (u == v || u >= voice_sides.size() || voice_sides[u] != Side::Above) continue;
                const std::vector<Note>& notes = voices[u].notes;
                // Finds the first note that starts later, then steps back past notes already ended
                // to the latest one still sounding. This needs each voice's notes in order of
                // start. A voice adds at most one to the need, and only if it sounds higher than
                // this note.
                auto after = std::upper_bound(notes.begin(), notes.end(), note.start + 1e-6,
                                              [](double t, const Note& x) { return t < x.start; });
                while (after != notes.begin()) {
                    --after;
                    if (after->start + after->duration <= note.start + 1e-6) continue;
                    if (after->pitch > note.pitch) ++need;
                    break;
                }
            }
            std::size_t tones = 0;
            // Over a line of 60 sounding alone, with the chord classes 0, 4 and 7 and a ceiling of
            // 67, the clean tones are 64 and 67. One voice over the note makes a need of 2, which
            // they meet; two make 3, and the note is marked.
            for (double q = melody[m].pitch + 1.0; q <= ceiling && tones < need; q += 1.0) tones += clean(q) ? 1 : 0;
            out[v][n] = tones < need ? 1 : 0;
        }
    }
    return out;
}

std::vector<Side> melody_sides_of_voices(const OracleInput& request, std::size_t voice_count) {
    return sides_of_voices(request, normalize_on_melody_line(request).input, voice_count);
}

std::vector<Side> sides_as_asked(const OracleInput& request, std::size_t voice_count) {
    // sides_of_voices answers None for these styles, so their asked side has to come from
    // placed_sides_of_voices.
    if (lines_cross_melody(request.styleId)) return placed_sides_of_voices(request, voice_count);
    return sides_of_voices(request, request, voice_count);
}

bool lines_cross_melody(StyleId style) { return style_in(style, {StyleId::Counterpoint, StyleId::OpenHarmony3rds}); }

std::vector<Side> placed_sides_of_voices(const OracleInput& request, std::size_t voice_count) {
    if (!lines_cross_melody(request.styleId)) return melody_sides_of_voices(request, voice_count);
    // No side counts as below here. With both sides and three voices the result is above, below,
    // below.
    const Side side = request.side == Side::None ? Side::Below : request.side;
    if (side != Side::Above && side != Side::Below && side != Side::Both) return std::vector<Side>(voice_count, Side::None);
    std::vector<Side> sides(voice_count, side == Side::Above ? Side::Above : Side::Below);
    if (side == Side::Both && !sides.empty()) sides.front() = Side::Above;
    return sides;
}

// Goes over the melody twice for each side. The first walk changes nothing and records who keeps
// the side where; the second asks for a new order only at melody notes where none of the side's
// voices keeps it.
void number_wrong_side_voices(std::vector<Voice>& voices, const std::vector<Note>& melody,
                              const std::vector<Side>& voice_sides, const std::vector<bool>& held_voices) {
    if (voice_sides.empty() || melody.empty()) return;
    const std::size_t n = std::min(voices.size(), voice_sides.size());
    for (const Side side : {Side::Above, Side::Below}) {
        const double sign = side == Side::Above ? 1.0 : -1.0;
        auto placed = [&](std::size_t v) {
            return v < n && voice_sides[v] == side && !(v < held_voices.size() && held_voices[v]);
        };
        // Per melody note, the pitches of the voices of the side that keep it there, in voice order, and how
        // many of the side sound there.
        std::vector<std::vector<double>> kept(melody.size());
        std::vector<std::size_t> sounding(melody.size(), 0);
        order_voices_at_melody_notes(voices, n, melody, [&](std::size_t v, double p, std::size_t i) {
            if (!placed(v)) return 0;
            sounding[i] += 1;
            // The sign lets one test serve both sides. A voice that meets the melody gives 0 and
            // is not kept.
            if ((p - melody[i].pitch) * sign > 0) kept[i].push_back(p);
            return 0;
        });
        // A vote over the whole melody: each pair of neighbours in voice order adds 1 if the pitch
        // rises and takes 1 if it falls. Kept pitches of 72, 67 and 64 give -2, so the voices are
        // numbered downwards. A tie falls back to numbering outwards from the melody.
        long long rising = 0;
        for (const std::vector<double>& pitches : kept) {
            for (std::size_t k = 1; k < pitches.size(); ++k) rising += pitches[k] > pitches[k - 1] ? 1 : pitches[k] < pitches[k - 1] ? -1 : 0;
        }
        const int direction = rising > 0 ? 1 : rising < 0 ? -1 : side == Side::Above ? 1 : -1;
        order_voices_at_melody_notes(voices, n, melody, [&](std::size_t v, double, std::size_t i) {
            if (!placed(v) || !kept[i].empty()) return 0;
            const double m = melody[i].pitch;
            // The voices sounding must have more than 4 semitones each: two voices with 8
            // semitones of room stay as they are, with 9 they are renumbered.
            const double room = side == Side::Above ? kHighestVoicePitch - m : m - kLowestVoicePitch;
            if (room <= kThirdAVoice * static_cast<double>(sounding[i])) return 0;
            return direction;
        });
    }
}


}  // namespace cantor::engine
