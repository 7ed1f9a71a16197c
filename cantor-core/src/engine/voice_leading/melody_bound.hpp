// The bound an added voice keeps against the melody: on the side its placement gives it, never more than
// two octaves over a melody note it sounds with nor over the engine's highest pitch, and no chromatic
// semitone against the melody note sounding where it starts. The late passes that move voices (melody
// transparency, the contour revoice, chord-tone coverage, the three-voice stacks above the melody and the
// style-rules guard) ask here rather than keep caps of their own.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/pitch_class.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/voice_leading/line_times.hpp"

namespace cantor::engine {

// The highest pitch the engine writes for an added voice.
inline constexpr double kHighestVoicePitch = 108.0;

// How far over the melody note an added voice may sound: two octaves. Further up it no longer reads as
// part of the melody's chord.
inline constexpr double kMostOverMelody = 24.0;

// How far over the melody note an added voice usually keeps: an octave and a fifth. It goes further only
// now and then.
inline constexpr double kUsualOverMelody = 19.0;

// Whether an added voice at `pitch` lies further over the melody pitch than kUsualOverMelody.
bool beyond_usual_reach(double pitch, double melody_pitch);

// The highest pitch an added voice may sound over melody pitch m: m + 24, at most 108 (108 for a pitch
// that is not a number).
double ceiling_over_melody(double melody_pitch);

// A style's ceiling `cap` for a voice above the melody, held to the bound over the melody's lowest pitch
// `melody_low` (a cap the style lifts over 108 only to two octaves over it); where it would leave less than
// `room` semitones over the melody's highest pitch `melody_high`, it gives way up to that room (never over
// 108): the voice keeps its side before the cap.
double ceiling_above_melody(double cap, double melody_low, double melody_high, double room);

// The lowest pitch the engine writes for an added voice.
inline constexpr double kLowestVoicePitch = 24.0;

// Under this melody pitch (F3) the voices placed below have no room left in their usual register.
inline constexpr double kLowMelodyPitch = 53.0;

// A style's floor for a voice placed below melody pitch m: under a low melody it gives way, down to two
// octaves under the melody and never under 24, so that the voices keep their side and room to move.
double floor_below_melody(double floor, double melody_pitch);

// The lowest pitch a voice placed below melody pitch m may take where the style's floor leaves it no room
// under the melody: two octaves under it, never under 24.
double floor_under_melody(double melody_pitch);

// The pitches of a chord (its pitch classes as bits, 1 << class) from the engine's lowest pitch up to under
// melody pitch m: the chord tones the voices placed below the melody can take there. Under a bass line there
// may be fewer than the voices, or none. A tone a semitone from the melody (low_semitone) is no room: a voice
// on it would growl against the melody. A tone of `not_lowest` (at a phrase end, the chord's fifth, which
// would stand the chord on a 6/4) counts only over a chord tone outside it, or over `ground`, a melody note
// sounding under m beside its line, on which the chord then stands. A pitch in `taken` (the melody's notes
// sounding beside its line) is no room either: a voice in unison with one doubles the melody there rather than
// sounding under it.
std::size_t chord_tones_under_melody(double melody_pitch, std::uint16_t chord_classes, std::uint16_t not_lowest = 0,
                                     double ground = INFINITY, std::span<const double> taken = {});

// Of `below` voices placed below melody pitch m, how many give way over it: those that find no chord tone of
// their own between the engine's lowest pitch and the melody (chord_tones_under_melody), the uppermost first.
// They take a tone of the chord over the melody instead, never one under the floor.
std::size_t voices_giving_way_over_melody(std::size_t below, double melody_pitch, std::uint16_t chord_classes,
                                          std::uint16_t not_lowest = 0, double ground = INFINITY,
                                          std::span<const double> taken = {});

// The class of the fifth of a chord on `root` (its classes as bits): a perfect fifth, else a diminished or
// an augmented one the chord holds; 0 where it holds none. As bits.
std::uint16_t fifth_of_chord(int root, std::uint16_t chord_classes);

// Whether the lowest pitch sounding under melody pitch m, below F3, stands the chord on `root` (its classes as
// bits) on its fifth where a tone of its root or third lies between the engine's lowest pitch and the melody
// to stand on instead: at the end of a tune, a bare fourth or a 6/4 under the last note.
bool stands_on_fifth_over_free_ground(double lowest, double melody_pitch, int root, std::uint16_t chord_classes);

// A semitone between the two, in any octave and either way round, however both lie in the key. Under a
// low melody (kLowMelodyPitch) the voices keep off it within two octaves: down there a second or a seventh
// is a growl.
bool low_semitone(double pitch, double melody_pitch);

// low_semitone in any octave: for parts that keep a spacing of their own more than two octaves over a low
// melody (four-part voices over a bass), where a semitone from it still rubs.
bool low_semitone_any_octave(double pitch, double melody_pitch);

// A semitone between the two, in any octave and either way round, against a melody note that sounds beside
// the melody's line (a double stop's other note, a note held under the line): the plan holds no chord for
// such a note, so a voice struck a semitone from it grinds against it, in any key and register.
bool semitone_beside_line(double pitch, double melody_pitch);

// The harmony's own chromatic note a semitone from a diatonic melody note, in any octave and either way
// round (a minor second or ninth, or a diminished octave: F sharp against F natural; read to the nearest
// semitone): `pitch` lies outside the key's scale (`scale_pitch_classes`) and the melody pitch inside it.
// Where the melody is the chromatic one (a neighbour, a passing note, a raised leading tone) the diatonic
// note a semitone away is the ordinary sound of it, no clash. Without a scale nothing clashes.
bool chromatic_clash(double pitch, double melody_pitch, std::span<const double> scale_pitch_classes);

// A semitone between the two, in any octave and either way round, where either lies outside the scale:
// a tone a pass adds to fill a chord keeps off it, whichever of the two is chromatic.
bool semitone_off_scale(double pitch, double melody_pitch, std::span<const double> scale_pitch_classes);

// The key's scale as bits, for look-ups that would otherwise walk its pitch classes; a scale not given holds
// nothing and lets nothing clash.
class ScaleClasses {
public:
    explicit ScaleClasses(std::span<const double> scale_pitch_classes = {});
    bool given() const { return given_; }
    std::uint16_t bits() const { return bits_; }
    // Whether the pitch's class (integer_pitch_class) lies in the scale.
    bool holds(double pitch) const;
    // chromatic_clash in this scale.
    bool chromatic_clash(double pitch, double melody_pitch) const;

private:
    std::uint16_t bits_ = 0;
    bool given_ = false;
};

// Melody pitches sounding together, read as a set for the bound's look-ups, so that a look-up against many notes
// sounding at once (a part played with the sustain pedal) costs what one against a single note does. Each
// answers as a walk of the pitches added would; NaN is never added.
class MelodyPitchSet {
public:
    explicit MelodyPitchSet(const ScaleClasses& scale = ScaleClasses{}) : scale_(scale) {}
    void add(double melody_pitch);
    // How many pitches were added (each as often as it was).
    std::size_t count() const { return count_; }
    // Their classes (integer_pitch_class), as bits.
    std::uint16_t classes() const { return classes_; }
    // Their lowest and highest; infinity and -infinity where none was added.
    double lowest() const { return lowest_; }
    double highest() const { return highest_; }
    // Whether semitone_beside_line(pitch, m) holds for some m added.
    bool semitone_from_any(double pitch) const {
        return std::isfinite(pitch) && ((near_finite_ >> integer_pitch_class(pitch)) & 1u);
    }
    // Whether chromatic_clash(pitch, m, scale) holds for some m added.
    bool chromatic_clash_with_any(double pitch) const;
    // Whether semitone_against_melody(pitch, m) holds for some m added; `pitches` are the pitches added (any
    // order, each once or more), walked where one of them or `pitch` is not a whole number from 0 to 127.
    bool semitone_against_any(double pitch, std::span<const double> pitches) const;
    // Whether some m added equals `pitch`.
    bool holds(double pitch, std::span<const double> pitches) const {
        if (count_ == 0) return false;
        if (!all_whole_ || !whole(pitch)) return holds_among(pitch, pitches);
        const auto p = static_cast<unsigned>(pitch);
        return (pitches_[p / 64] >> (p % 64)) & 1u;
    }

private:
    static bool whole(double pitch) { return pitch >= 0.0 && pitch <= 127.0 && pitch == std::floor(pitch); }
    static bool holds_among(double pitch, std::span<const double> pitches);

    ScaleClasses scale_;
    std::size_t count_ = 0;
    std::uint16_t classes_ = 0;   // of every pitch added
    std::uint16_t finite_ = 0;    // of the finite ones
    std::uint16_t near_finite_ = 0;  // the classes a semitone from those
    std::uint16_t in_scale_ = 0;  // of the finite ones inside the scale
    std::array<std::uint64_t, 2> pitches_{};  // the whole pitches 0..127 added, as bits
    bool all_whole_ = true;       // every pitch added is one of those
    double lowest_ = INFINITY;
    double highest_ = -INFINITY;
};

// The melody read for the bound: which notes an added note from `start` to `end` sounds with.
// Where the melody's starts run in order (nearly always) a look-up is a binary search.
class MelodyBound {
public:
    explicit MelodyBound(const std::vector<Note>& melody, std::span<const double> scale_pitch_classes = {});

    // The lowest and highest pitch of the melody notes sounding with a note from `start` to `end`
    // (overlapping it by more than 1e-6 beat); none where it meets no melody note.
    struct Reach {
        double lowest;
        double highest;
    };
    std::optional<Reach> met(double start, double end) const;

    // The highest pitch such a note may take: two octaves over the lowest melody note it meets, at most
    // 108; 108 where it meets none.
    double ceiling(double start, double end) const;

    // Whether `pitch` keeps its side of every melody note such a note meets: above each of them for a
    // voice placed above, under each for one placed below. A note that meets none keeps it.
    bool keeps_side(double pitch, double start, double end, bool above) const;

    // Whether a note of `pitch` starting at `start` clashes chromatically with the melody note sounding
    // then (a note starting within 1e-6 beat of it counts as sounding).
    bool clashes(double pitch, double start) const;

    // Whether such a note lies a semitone from the melody note sounding then with either of the two off
    // the scale (semitone_off_scale).
    bool rubs(double pitch, double start) const;

    // The melody note sounding at t (the latest started by t + 1e-6 that has not ended), or none.
    const Note* sounding(double t) const;

private:
    // The melody notes [from, to) that may overlap the span, in melody order.
    std::pair<std::size_t, std::size_t> window(double start, double end) const;

    const std::vector<Note>& melody_;
    LineTimes times_;
    std::vector<double> scale_;
};

}  // namespace cantor::engine
