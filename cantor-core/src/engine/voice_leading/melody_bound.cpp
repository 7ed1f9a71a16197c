/*
 * Sets how high and low a voice may go around the melody, counts the chord tones that fit beneath
 * it and finds semitone rubs against it. The free functions judge a voice against given melody
 * pitches. ScaleClasses and MelodyPitchSet keep scale and melody as bit masks, so the clash
 * questions need no walk of the scale and often none of the melody. MelodyBound answers by time:
 * window narrows the melody to a run of notes, met and sounding test each of those exactly, and
 * the remaining queries build on these two.
 */
#include "engine/voice_leading/melody_bound.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/chord_sounding.hpp"

namespace cantor::engine {

namespace {

// Slack for comparing note times, so that rounding error where one note ends and the next begins
// does not count as overlap.
constexpr double kTolerance = 1e-6;

bool in_scale(double pitch, std::span<const double> scale) {
    const int pc = integer_pitch_class(pitch);
    return std::any_of(scale.begin(), scale.end(), [&](double s) { return integer_pitch_class(s) == pc; });
}

}  // namespace

double ceiling_over_melody(double melody_pitch) {
    if (std::isnan(melody_pitch)) return kHighestVoicePitch;
    return std::min(kHighestVoicePitch, melody_pitch + kMostOverMelody);
}

bool beyond_usual_reach(double pitch, double melody_pitch) {
    return std::isfinite(pitch) && std::isfinite(melody_pitch) && pitch - melody_pitch > kUsualOverMelody;
}

// The lowest melody pitch sets the limit and the highest can lift it again: the last line raises
// the result to melody_high + room, even past `cap`, though that lift stops at kHighestVoicePitch.
double ceiling_above_melody(double cap, double melody_low, double melody_high, double room) {
    // A ceiling the style's own rules lift over 108 (a voice over a melody at 105) keeps its number: the
    // bound holds it to two octaves over the melody only.
    const double over = cap > kHighestVoicePitch && std::isfinite(melody_low) ? melody_low + kMostOverMelody
                                                                               : ceiling_over_melody(melody_low);
    const double bounded = std::min(cap, over);
    if (!std::isfinite(melody_high)) return bounded;
    return std::max(bounded, std::min(kHighestVoicePitch, melody_high + room));
}

double floor_below_melody(double floor, double melody_pitch) {
    // Written as a negated test so that a NaN melody also keeps the given floor. For a low melody
    // the floor can only move down.
    if (!(melody_pitch < kLowMelodyPitch)) return floor;
    return std::min(floor, floor_under_melody(melody_pitch));
}

double floor_under_melody(double melody_pitch) {
    if (std::isnan(melody_pitch)) return kLowestVoicePitch;
    return std::max(kLowestVoicePitch, melody_pitch - kMostOverMelody);
}

namespace {

// A semitone apart in some octave, either way round: F sharp over F is a minor second, F sharp under it a
// diminished octave.
bool semitone_apart(double pitch, double melody_pitch) {
    // Within 2^31 both round exactly to integers (halves away from zero, as std::round), and their difference
    // fmod 12 is the integers' remainder.
    if (std::fabs(pitch) < 2147483648.0 && std::fabs(melody_pitch) < 2147483648.0) {
        // The difference may be negative, hence the second remainder: 60 against 61 gives -1, then
        // 11. Accepting both 1 and 11 covers either direction.
        const long long r = ((llround_finite(pitch) - llround_finite(melody_pitch)) % 12 + 12) % 12;
        return r == 1 || r == 11;
    }
    // Reached by huge values and by NaN or infinity; the non-finite ones leave NaN here, which
    // equals neither number, so the answer is false.
    const double d = std::fmod(std::fabs(std::round(pitch) - std::round(melody_pitch)), 12.0);
    return d == 1.0 || d == 11.0;
}

}  // namespace

// Climbs by semitones from kLowestVoicePitch to just under the melody and counts the places a
// voice could take, leaving out those in `taken`.
std::size_t chord_tones_under_melody(double melody_pitch, std::uint16_t chord_classes, std::uint16_t not_lowest,
                                     double ground, std::span<const double> taken) {
    // An infinite melody pitch would otherwise give the loop below no reachable end.
    if (!std::isfinite(melody_pitch)) return 0;
    std::size_t count = 0;
    bool grounded = false;
    for (double x = kLowestVoicePitch; x < melody_pitch; x += 1.0) {
        const auto bit = static_cast<std::uint16_t>(1u << integer_pitch_class(x));
        // A tone a semitone from the low melody is none a voice may start on (low_semitone).
        if (!(chord_classes & bit) || low_semitone(x, melody_pitch)) continue;
        if (std::any_of(taken.begin(), taken.end(), [&](double m) { return std::round(m) == x; })) continue;
        // A class in `not_lowest` cannot be the first place counted unless it lies above `ground`.
        // With ground 48, a barred fifth at 43 is skipped when nothing beneath it was counted, but
        // counts once a root at 36 has been.
        if (!grounded && !(x > ground) && (not_lowest & bit)) continue;
        // Set only after every test has passed, so a skipped or taken pitch does not serve as the
        // ground for those above.
        grounded = true;
        ++count;
    }
    return count;
}

std::size_t voices_giving_way_over_melody(std::size_t below, double melody_pitch, std::uint16_t chord_classes,
                                          std::uint16_t not_lowest, double ground, std::span<const double> taken) {
    const std::size_t room = chord_tones_under_melody(melody_pitch, chord_classes, not_lowest, ground, taken);
    // The sizes are unsigned, so the comparison guards the subtraction from wrapping. Four voices
    // with room for three give 1; two voices give 0.
    return below > room ? below - room : 0;
}

// Returns a one-bit mask, not a class number, and 0 if the chord has no fifth. The perfect fifth
// is tried before the diminished and augmented ones, so a chord holding both 7 and 6 over its root
// yields 7.
std::uint16_t fifth_of_chord(int root, std::uint16_t chord_classes) {
    for (int interval : {7, 6, 8}) {
        const auto bit = static_cast<std::uint16_t>(1u << ((root + interval) % 12));
        if (chord_classes & bit) return bit;
    }
    return 0;
}

// True when the lowest voice sits on the chord's fifth under a low melody although a root or third
// would fit there. NaN in either pitch fails the first line.
bool stands_on_fifth_over_free_ground(double lowest, double melody_pitch, int root, std::uint16_t chord_classes) {
    if (!(melody_pitch < kLowMelodyPitch) || !(lowest < melody_pitch) || root < 0) return false;
    if (!(fifth_of_chord(root, chord_classes) & (1u << integer_pitch_class(lowest)))) return false;
    // Gathers the classes that could stand beneath instead: the root in any case, and a minor or
    // major third where the chord has it.
    auto ground = static_cast<std::uint16_t>(1u << (root % 12));
    for (int third : {3, 4}) {
        const auto bit = static_cast<std::uint16_t>(1u << ((root + third) % 12));
        if (chord_classes & bit) ground = static_cast<std::uint16_t>(ground | bit);
    }
    return chord_tones_under_melody(melody_pitch, ground) > 0;
}

bool low_semitone(double pitch, double melody_pitch) {
    return melody_pitch < kLowMelodyPitch && std::fabs(pitch - melody_pitch) < kMostOverMelody &&
           semitone_apart(pitch, melody_pitch);
}

// Leaves out the distance limit of low_semitone, so the semitone counts however many octaves lie
// between.
bool low_semitone_any_octave(double pitch, double melody_pitch) {
    return melody_pitch < kLowMelodyPitch && semitone_apart(pitch, melody_pitch);
}

bool semitone_beside_line(double pitch, double melody_pitch) {
    return std::isfinite(pitch) && std::isfinite(melody_pitch) && semitone_apart(pitch, melody_pitch);
}

// One-sided: the voice must be outside the scale and the melody inside it. In C major, F sharp
// against a melody F clashes, while F against a melody F sharp does not.
bool chromatic_clash(double pitch, double melody_pitch, std::span<const double> scale) {
    if (!std::isfinite(pitch) || !std::isfinite(melody_pitch) || scale.empty()) return false;
    return semitone_apart(pitch, melody_pitch) && !in_scale(pitch, scale) && in_scale(melody_pitch, scale);
}

bool semitone_off_scale(double pitch, double melody_pitch, std::span<const double> scale) {
    // With no scale every pitch would read as outside it and each semitone would be reported, so
    // an empty scale answers false.
    if (!std::isfinite(pitch) || !std::isfinite(melody_pitch) || scale.empty()) return false;
    // Either note outside the scale is enough, so F against a melody F sharp in C major counts
    // here; E against F, both in the scale, does not.
    return semitone_apart(pitch, melody_pitch) && (!in_scale(pitch, scale) || !in_scale(melody_pitch, scale));
}

namespace {

// The classes a semitone over and under class pc, as bits.
std::uint16_t semitone_neighbours(int pc) {
    // Adding 11 steps down one class without going negative: class 0 has neighbours 1 and 11.
    return static_cast<std::uint16_t>((1u << ((pc + 1) % 12)) | (1u << ((pc + 11) % 12)));
}

}  // namespace

ScaleClasses::ScaleClasses(std::span<const double> scale) : given_(!scale.empty()) {
    for (double s : scale) bits_ |= static_cast<std::uint16_t>(1u << integer_pitch_class(s));
}

bool ScaleClasses::holds(double pitch) const { return (bits_ >> integer_pitch_class(pitch)) & 1u; }

// Must agree with the free chromatic_clash; it only replaces the walk of the scale with a mask
// test.
bool ScaleClasses::chromatic_clash(double pitch, double melody_pitch) const {
    if (!std::isfinite(pitch) || !std::isfinite(melody_pitch) || !given_) return false;
    return semitone_apart(pitch, melody_pitch) && !holds(pitch) && holds(melody_pitch);
}


// semitone_apart reads two finite pitches to the nearest semitone, as integer_pitch_class does: a semitone in some
// octave is one between their classes.
void MelodyPitchSet::add(double melody_pitch) {
    ++count_;
    const auto bit = static_cast<std::uint16_t>(1u << integer_pitch_class(melody_pitch));
    classes_ |= bit;
    lowest_ = std::min(lowest_, melody_pitch);
    highest_ = std::max(highest_, melody_pitch);
    if (whole(melody_pitch)) {
        const auto p = static_cast<unsigned>(melody_pitch);
        // One bit per whole pitch, split over 64-bit words: 72 is bit 8 of word 1. A pitch that
        // fails `whole` has no bit, and clearing all_whole_ sends later semitone queries to the
        // slower walk.
        pitches_[p / 64] |= std::uint64_t{1} << (p % 64);
    } else {
        all_whole_ = false;
    }
    // The masks below serve tests that accept finite pitches only, so a non-finite one must not
    // enter them.
    if (!std::isfinite(melody_pitch)) return;
    finite_ |= bit;
    near_finite_ |= semitone_neighbours(integer_pitch_class(melody_pitch));
    if (scale_.bits() & bit) in_scale_ |= bit;
}

bool MelodyPitchSet::chromatic_clash_with_any(double pitch) const {
    if (!scale_.given() || in_scale_ == 0 || !std::isfinite(pitch) || scale_.holds(pitch)) return false;
    // Asks about all added pitches at once: for pitch 66 the neighbours are classes 5 and 7, and
    // either among the in-scale melody classes is a clash.
    return in_scale_ & semitone_neighbours(integer_pitch_class(pitch));
}

// Between whole pitches a semitone within two octaves is 1, 11, 13 or 23 semitones either way.
bool MelodyPitchSet::semitone_against_any(double pitch, std::span<const double> pitches) const {
    if (count_ == 0 || std::isnan(pitch)) return false;
    if (!all_whole_ || !whole(pitch)) {
        return std::any_of(pitches.begin(), pitches.end(), [&](double m) { return semitone_against_melody(pitch, m); });
    }
    const int p = static_cast<int>(pitch);
    for (const int apart : {1, 11, 13, 23}) {
        for (const int m : {p - apart, p + apart}) {
            // The range is tested before the index is formed, because a negative m turned unsigned
            // would point far outside the words. For pitch 60, the distance 13 looks at 47 and 73.
            if (m >= 0 && m <= 127 && ((pitches_[static_cast<unsigned>(m) / 64] >> (static_cast<unsigned>(m) % 64)) & 1u))
                return true;
        }
    }
    return false;
}

bool MelodyPitchSet::holds_among(double pitch, std::span<const double> pitches) {
    return std::find(pitches.begin(), pitches.end(), pitch) != pitches.end();
}

// The time index keeps a reference to `melody`, so the vector must outlive this object and stay
// unchanged while it is used. The scale is copied.
MelodyBound::MelodyBound(const std::vector<Note>& melody, std::span<const double> scale)
    : melody_(melody), times_(melody), scale_(scale.begin(), scale.end()) {}

// Gives a range [from, to) that may hold notes that do not match but leaves out none that do: its
// tests are looser than those in met and sounding. Unordered times cannot be searched by halves,
// so the whole melody is returned.
std::pair<std::size_t, std::size_t> MelodyBound::window(double start, double end) const {
    if (!times_.ordered()) return {0, melody_.size()};
    // Past `to` every note starts too late; before `from` every note has ended.
    const std::size_t to = times_.prefix([&](double s) { return s <= end + kTolerance; });
    const std::size_t from = times_.first_ending([&](double e) { return e > start - kTolerance; });
    // `from` can lie past `to`, as when all notes have ended; the min turns that into an empty
    // range.
    return {std::min(from, to), to};
}

std::optional<MelodyBound::Reach> MelodyBound::met(double start, double end) const {
    std::optional<Reach> reach;
    const auto [from, to] = window(start, end);
    for (std::size_t i = from; i < to; ++i) {
        const Note& m = melody_[i];
        // The overlap must exceed the tolerance, so a note ending at 2.0 does not meet a span
        // starting at 2.0. Notes with a NaN pitch are skipped, and if nothing is left the result
        // is empty.
        if (!(m.start < end - kTolerance && start + kTolerance < m.start + m.duration) || std::isnan(m.pitch)) continue;
        if (!reach) reach = Reach{m.pitch, m.pitch};
        reach->lowest = std::min(reach->lowest, m.pitch);
        reach->highest = std::max(reach->highest, m.pitch);
    }
    return reach;
}

double MelodyBound::ceiling(double start, double end) const {
    const auto reach = met(start, end);
    // The lowest pitch met decides, so the ceiling holds against each melody note in the span.
    return reach ? ceiling_over_melody(reach->lowest) : kHighestVoicePitch;
}

bool MelodyBound::keeps_side(double pitch, double start, double end, bool above) const {
    const auto reach = met(start, end);
    if (!reach) return true;
    // Strict on both sides: a unison with the outermost melody pitch does not keep the side. With
    // no melody in the span, any pitch does.
    return above ? pitch > reach->highest : pitch < reach->lowest;
}

const Note* MelodyBound::sounding(double t) const {
    const Note* found = nullptr;
    const auto [from, to] = window(t, t);
    for (std::size_t i = from; i < to; ++i) {
        const Note& m = melody_[i];
        // No break, so the last match wins. With notes over 0 to 1 and 1 to 2, t = 0.9999999
        // already reads the second: the tolerance starts it early and ends the first early. The
        // pointer refers into the stored melody.
        if (m.start - kTolerance <= t && t < m.start + m.duration - kTolerance) found = &m;
    }
    return found;
}

// Looks only at the melody note sounding at `start`; notes that enter later are not tested, and a
// silent melody gives false.
bool MelodyBound::clashes(double pitch, double start) const {
    const Note* m = sounding(start);
    return m && chromatic_clash(pitch, m->pitch, scale_);
}

bool MelodyBound::rubs(double pitch, double start) const {
    const Note* m = sounding(start);
    return m && semitone_off_scale(pitch, m->pitch, scale_);
}

}  // namespace cantor::engine
