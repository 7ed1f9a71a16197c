// The order of the parts and the room between them: crossings and unisons, spacing, a voice's range
// and its leaps. The style-rules guard keeps these from getting worse when it moves a note.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

// The grid's parts from the highest to the lowest by the mean pitch of their notes (ties keep part
// order; parts without notes come last): the order in which a musician reads a score's staves.
std::vector<std::size_t> parts_high_to_low(const SoundingGrid& grid);

// Whether a part moving from `before` to `after` keeps its side of another part that sounds
// `other_before`, then `other_after` (both may move): it neither crosses nor meets it, and from a unison
// it leaves only toward its own side (`reads_higher`: the moving part is read above the other). A rest
// on either side keeps it.
// (Inline: the style-rules guard asks it of every part at every event of every move it weighs.)
inline bool keeps_side(double before, double after, double other_before, double other_after, bool reads_higher) {
    if (std::isnan(before) || std::isnan(after) || std::isnan(other_before) || std::isnan(other_after)) return true;
    auto side = [](double a, double b) { return a > b ? 1 : a < b ? -1 : 0; };
    const int was = side(before, other_before), is = side(after, other_after);
    if (was != 0) return is == was;
    return is == 0 || is == (reads_higher ? 1 : -1);
}

// Neighbouring parts, both sounding, more than an octave apart, the two parts read lowest excepted (a
// bass may lie far below the others). `pitches` holds one pitch a part (NaN for a rest), `top_down`
// the parts' order; a part that rests leaves the gap over it uncounted. A gap that the pitches of `between`
// (melody notes sounding beside the melody's line, a double stop's other note) fill in steps of an octave at
// most is none.
std::size_t spacing_faults(std::span<const double> pitches, std::span<const std::size_t> top_down,
                           std::span<const double> between = {});

// Whether the pitches of `between` lead down from `upper` to `lower` in steps of an octave at most.
bool gap_bridged(double upper, double lower, std::span<const double> between);

inline bool in_voice_range(double pitch, const VoiceRange& range) { return range.min <= pitch && pitch <= range.max; }

// Two parts low in the register (the lower at 52 or under, both at 60 or under), where close intervals
// turn muddy.
inline bool low_register_pair(double a, double b) { return std::min(a, b) <= 52.0 && std::max(a, b) <= 60.0; }

// Two parts in the middle register (the lower at 69 or under, both at 72 or under).
inline bool middle_register_pair(double a, double b) { return std::min(a, b) <= 69.0 && std::max(a, b) <= 72.0; }

// A leap of nine semitones or more, which a singer hears as a jump.
inline bool is_large_leap(double from, double to) { return to - from >= 9.0 || from - to >= 9.0; }

// A voice that leaps an octave or more away and back again within a beat: `away` sounds `held` beats.
inline bool is_octave_see_saw(double from, double away, double back, double held) {
    return (away - from >= 12.0 || from - away >= 12.0) && (back - away >= 12.0 || away - back >= 12.0) &&
           (away - from) * (back - away) < 0.0 && held <= 1.0 + 1e-6;
}

// What a listener follows of the added parts is their pitches, not which part holds which: at each event the
// added parts sounding, from the highest down, make heard lines (the highest on line 0, the next on line 1,
// ...); a line's note lasts while its pitch stays. The heard lines' turns that leap an octave or more away
// and back within a beat: two parts that trade pitches make none where the pitches move smoothly.
std::size_t heard_see_saws(const SoundingGrid& grid);

// The added parts sounding at `event` heard on the other side of the melody than their placements name,
// counted by pitch, not by part: the melody sounds under as many parts as are placed above it and over as
// many as are placed below it, or each part short on a side counts (a part in unison with the melody is
// on neither). `sides` holds one side per added part (part k's at k - 1; any but Above and Below names
// none). None where the melody rests.
std::size_t heard_off_side(const SoundingGrid& grid, std::size_t event, std::span<const Side> sides);

// The turns of three notes that note n of a voice takes part in (as first, middle or last) that leap an
// octave or more away and back within a beat, with note n at `pitch` and the others as they are.
std::size_t see_saws_around(const std::vector<Note>& notes, std::size_t n, double pitch);

}  // namespace cantor::engine
