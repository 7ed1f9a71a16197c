// What one event sounds against the chord planned there: clashes with the melody and rubs of non-chord
// tones, hollow chords (two readings, each named by what it counts), the 6/4, the lowest note, a chord
// heard as another triad, and the planned chord's tones present or missing. The style-rules guard checks
// and mends these; the pitches of an event come one a part, NaN for a part that rests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// The pitch classes sounding, one bit per class (bit c for class c), pitches read to the nearest
// semitone.
std::uint16_t sounding_classes(std::span<const double> pitches);

// An event read once, for callers that ask it several rules: its classes, how many parts sound, and
// the class of its lowest pitch (-1 when nothing sounds).
struct EventReading {
    std::uint16_t classes = 0;
    int sounding = 0;
    int lowest_class = -1;
};
EventReading read_event(std::span<const double> pitches);

// The planned chord's classes as such a mask.
std::uint16_t planned_classes(std::span<const double> planned_pitch_classes);

// A semitone against the melody (minor second, major seventh, minor ninth) within two octaves.
bool semitone_against_melody(double pitch, double melody_pitch);

// A hollow chord as the style-rules guard hears it, whatever was planned: three or more parts sounding
// but only two pitch classes, or one (a chord without its third or fifth).
bool is_two_class_sonority(const EventReading& event);
inline bool is_two_class_sonority(std::span<const double> pitches) {
    return is_two_class_sonority(read_event(pitches));
}

// The melody sounds a planned third, or lies a semitone from it, where the third would rub.
inline bool third_excused_by_melody(double third, double melody_class) {
    return melody_class == third || interval_class(third - melody_class) == 1.0;
}

// A hollow chord as the planned chord reads it: its planned third (`third`, a pitch class) is not among
// `sounding` (pitch classes) nor the melody's class, and the melody is not a semitone from it, where a
// third would rub and is left out on purpose. The close-harmony voicings and the sonority report ask
// this; unlike the two-class reading it faults a stack of three classes without the third.
inline bool lacks_planned_third(double third, double melody_class, std::span<const double> sounding) {
    return !third_excused_by_melody(third, melody_class) && !contains_value(sounding, third);
}

// The same reading of a voicing: the voices' pitches and the melody's pitch, each read as its class.
// The close-harmony voicing costs ask it of every candidate stack.
inline bool voicing_lacks_planned_third(double third, double melody_pitch, std::span<const double> voice_pitches) {
    if (third_excused_by_melody(third, pitch_class(melody_pitch))) return false;
    for (double p : voice_pitches)
        if (pitch_class(p) == third) return false;
    return true;
}

// A major or minor triad (exactly its three classes) with its fifth in the lowest sounding part.
bool is_six_four(const EventReading& event);
inline bool is_six_four(std::span<const double> pitches) { return is_six_four(read_event(pitches)); }

// The class of the lowest sounding pitch, or -1 when nothing sounds.
int lowest_class(std::span<const double> pitches);

// Pairs of sounding parts a minor second, tritone or major seventh apart (in any octave) where a voice of
// the pair sounds a tone outside the planned chord: the harsh rub a non-chord tone makes. `pitches[0]`
// is the melody, which is never the tone at fault. Only pairs with a part of `parts` (bit p for part p)
// are counted, and only the first 64 parts are read.
int severe_pairs_off_chord(std::span<const double> pitches, std::uint16_t planned, std::uint64_t parts = ~std::uint64_t{0});

// Whether the sounding classes hold a whole triad (major, minor, diminished or augmented) on a root other
// than the planned one while a planned tone is missing: the ear then hears that triad, not the chord
// planned.
bool reads_as_another_triad(std::uint16_t sounding, int root, std::uint16_t planned);

// The same read of the pitches of an event against the planned root and classes: for the voice
// searches that weigh a voicing heard as another chord.
bool heard_as_another_triad(std::span<const double> pitches, double root,
                            std::span<const double> planned_pitch_classes);

// The class a third (three or four semitones) above the root among the planned classes, or -1.
int planned_third(int root, std::uint16_t planned);

// The planned chord's root and third that do not sound (0, 1 or 2): a chord missing either no
// longer reads as the chord planned. A planned chord without a third counts its root only.
int missing_chord_core(std::uint16_t sounding, int root, std::uint16_t planned);

// The planned classes that do not sound, most needed first (third, fifth, seventh, root, the rest),
// into `out`; returns how many were written.
std::size_t missing_planned_tones(std::uint16_t sounding, int root, std::uint16_t planned, std::span<int> out);

}  // namespace cantor::engine
