// Questions the counter-melody stages ask of the melody and of one counter pitch against it: the
// melody pitch in force at a time, the interval class measured from the counter line's side, the
// strong beats of a bar and the melody notes that weigh on a counter event.
#pragma once
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// Pitch of the melody at time t: 60 without melody; the first note's pitch before its start;
// otherwise the last note reached by stepping from the first note while the next one starts at or
// before t. Notes are read in list order and their ends are not consulted, so a rest keeps the
// note before it.
double melody_pitch_in_force(std::span<const Note> melody, double t);

// Interval class of counter pitch x against melody pitch y, measured away from the melody on the
// line's side: d = y - x below, x - y for any other side, and `Both` reads as below when
// x < y. Gives ((d mod 12) + 12) mod 12, so a pitch on the wrong side gives the inversion.
double side_interval_class(double x, double melody_pitch, Side side);

// The floor of a counter line under melody pitch m: a low melody lets the line down to 29..35
// (m up to 42, 45, 48 and 52), any higher one keeps the pass's lower bound.
double counter_line_floor_below(double m, double lower);

// Whether time s falls on a strong beat of a bar of `beats_per_bar` beats (bars start at 0):
// beats 0 and 2 of four, beat 0 of three or two, every even beat of any other bar.
bool is_strong_beat_position(double s, double beats_per_bar);

// Whether a note sounds somewhere in [start, end): note start < end and start < note end.
bool melody_note_overlaps(const Note& note, double start, double end);

// How long a note sounds inside [start, end): min(end, note end) - max(start, note start).
double melody_overlap_length(const Note& note, double start, double end);

// Pitches, in melody order, of the notes overlapping [start, end) that weigh on it: an overlap of
// at least 0.75 beat, or a note start on a strong beat.
std::vector<double> strong_melody_pitches(std::span<const Note> melody, double start, double end,
                                          double beats_per_bar);

}  // namespace cantor::engine
