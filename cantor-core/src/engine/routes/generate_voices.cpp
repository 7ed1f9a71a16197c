/*
 * Turns a harmonic skeleton and its melody into voices by listing candidate voicings for each
 * slot, filtering them against the melody note sounding there, and running one path search over
 * the surviving lists. The search pairs everything by slot index, so candidate layers, marks,
 * melody, tension and repetition links must stay in step with the skeleton's states. Filters run
 * in order of priority, and most leave a list as it was when they would empty it, so a slot keeps
 * its candidates rather than lose them all. Several voices are narrowed slot by slot as the lists
 * are made; a single voice needs every slot first, to settle its side of the melody, and may be
 * searched a second time when its held notes cross the melody.
 */
#include "engine/routes/generate_voices.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/theory/chord_function_library.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/theory/melody_analysis.hpp"
#include "engine/theory/motivic_memory.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/repair/onset_map.hpp"
#include "engine/search/sounding_pitch_checks.hpp"
#include "engine/theory/tension_curve.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/search/stochastic_sampling.hpp"
#include "engine/search/viterbi_dp.hpp"
#include "engine/search/voice_leading_graph.hpp"

namespace cantor::engine {
namespace {

// Indexed by voice from the top voice down, as lowest and highest MIDI pitch. Voices from index 6
// on share kLaterRange.
const VoiceRange kDefaultRanges[6] = {{60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}, {33, 52}};
const VoiceRange kLaterRange{48, 72};

// Halves away from zero, as the register shift rounds.
double round_half_away(double x) { return std::round(x); }

// The distance is absolute, so the side is lost: with melody 72, both 65 and 79 give 7. The
// voicing must hold at least one pitch; callers test for that first.
double first_pitch_distance_class(const Voicing& v, double m) { return fmod12(std::fabs(v.pitches.front() - m)); }

bool is_class(double d, std::initializer_list<double> classes) {
    return std::find(classes.begin(), classes.end(), d) != classes.end();
}

// Copies the kept candidates in their order and leaves the input alone. The result may be empty,
// and the caller decides what that means.
std::vector<Voicing> keep_if(const std::vector<Voicing>& candidates, auto predicate) {
    std::vector<Voicing> kept;
    for (const auto& c : candidates) {
        if (predicate(c)) kept.push_back(clone_voicing(c));
    }
    return kept;
}

// An empty result means the filter found nothing it likes, and the old list then stands, so a
// preference never leaves a slot without candidates.
void replace_if_any(std::vector<Voicing>& list, std::vector<Voicing> result) {
    if (!result.empty()) list = std::move(result);
}

// Keeps the candidates whose entry in `keep` is set, in order, when at least `least` (and at
// least one) are; otherwise leaves the list whole.
void narrow_to_mask(std::vector<Voicing>& list, const std::vector<char>& keep, std::size_t least = 1) {
    // `keep` needs one entry per candidate, each 0 or 1, since the count looks for the value 1.
    const auto kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1));
    // `least` is raised to 1 so that a caller passing 0 still cannot empty the list. When every
    // candidate is kept there is nothing to move.
    if (kept < std::max<std::size_t>(least, 1) || kept == list.size()) return;
    std::size_t w = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!keep[i]) continue;
        // The kept candidates slide to the front in order. The index test avoids moving a voicing
        // onto itself, which could leave its pitch list empty.
        if (w != i) list[w] = std::move(list[i]);
        ++w;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(w), list.end());
}

// replace_if_any(list, keep_if(list, keep)) without the copies, each candidate tested once.
void narrow_in_place(std::vector<Voicing>& list, auto keep, std::size_t least = 1) {
    // The whole mask is built before anything moves, so `keep` never sees a candidate that has
    // already been moved from.
    std::vector<char> mask;
    mask.reserve(list.size());
    for (const Voicing& v : list) mask.push_back(keep(v) ? 1 : 0);
    narrow_to_mask(list, mask, least);
}

auto no_melody_fifth(double m) {
    // `m` is captured by value because the returned predicate outlives this call. Compound fifths
    // count too: pitch 60 under melody 79 is 19 semitones, class 7, and is refused. A fourth, such
    // as 62 under 67, gives 5 and passes.
    return [m](const Voicing& v) {
        return std::none_of(v.pitches.begin(), v.pitches.end(),
                            [&](double p) { return fmod12(std::fabs(p - m)) == 7.0; });
    };
}

auto no_semitone_clash(double m) {
    // Classes 1 and 11 cover the minor second, the major seventh and their octave extensions: 59
    // under 72 is 13 semitones, class 1, and clashes.
    return [m](const Voicing& v) {
        return std::none_of(v.pitches.begin(), v.pitches.end(), [&](double p) {
            const double d = fmod12(std::fabs(p - m));
            return d == 1.0 || d == 11.0;
        });
    };
}

bool single_pitch_list(const std::vector<Voicing>& candidates) {
    // Looks at the first candidate alone, so it relies on the voicings of one list having the same
    // number of pitches.
    return !candidates.empty() && candidates.front().pitches.size() == 1;
}

// Without the melody's pitch class doubled where enough candidates allow: none doubled for one
// voice; for more, at most one when that keeps three and a fifth of the list, else not every voice.
void limit_melody_doubling_in_place(std::vector<Voicing>& list, double m, std::optional<double> homeRoot) {
    // Counts the pitches that repeat the melody's class in another octave. A true unison with the
    // melody is not counted: with melody 72, pitch 60 counts and 72 does not.
    auto doublings = [&](const Voicing& v) {
        double count = 0.0;
        for (std::size_t i = 0; i < v.pitches.size(); ++i) {
            const double p = v.pitches[i];
            // The last pitch is the bass. Below the melody and on the home root it is exempt, so a
            // closing tonic chord under a tonic melody note is not penalised for its root.
            if (homeRoot && i + 1 == v.pitches.size() && p < m && pitch_class(p) == *homeRoot) continue;
            if (p != m && pitch_class(p) == pitch_class(m)) count += 1.0;
        }
        return count;
    };
    std::vector<double> counts;
    counts.reserve(list.size());
    for (const Voicing& v : list) counts.push_back(doublings(v));
    // One buffer serves the tests below; keep_where overwrites every entry, so no result of an
    // earlier test leaks into the next.
    std::vector<char> keep(list.size());
    const auto keep_where = [&](auto test) {
        for (std::size_t i = 0; i < list.size(); ++i) keep[i] = test(i) ? 1 : 0;
    };
    if (single_pitch_list(list)) {
        keep_where([&](std::size_t i) { return counts[i] == 0.0; });
        narrow_to_mask(list, keep);
        return;
    }
    keep_where([&](std::size_t i) { return counts[i] <= 1.0; });
    const auto kept = static_cast<double>(std::count(keep.begin(), keep.end(), 1));
    // The stricter test must leave enough choice for the search: of 40 candidates at least 8 must
    // pass, of 10 at least 3. Below that the looser test runs on the whole list.
    if (kept >= std::max(3.0, 0.2 * static_cast<double>(list.size()))) {
        narrow_to_mask(list, keep);
        return;
    }
    // Refuses only voicings in which every pitch doubles the melody. If all of them do,
    // narrow_to_mask leaves the list whole.
    keep_where([&](std::size_t i) { return counts[i] < static_cast<double>(list[i].pitches.size()); });
    narrow_to_mask(list, keep);
}

void without_semitone_clashes_in_place(std::vector<Voicing>& list, double m) {
    // With several voices at least three clash-free voicings must remain; with two or fewer the
    // clashing ones stay, so the search keeps alternatives. For one voice a single clash-free
    // pitch is enough.
    narrow_in_place(list, no_semitone_clash(m), single_pitch_list(list) ? 1 : 3);
}

bool strong_beat(double position) {
    // The second fmod brings negative positions into 0 to 4: -2 becomes 2 and is strong. The bar
    // is four beats here whatever the line configuration says; is_melodic_checkpoint uses the
    // configured length instead.
    const double r = std::fmod(std::fmod(position, 4.0) + 4.0, 4.0);
    return std::fabs(r) < 0.01 || std::fabs(r - 2.0) < 0.01;
}

// The pitch of the first melody note sounding at `at`, else of the note at the slot's index.
std::optional<double> melody_pitch_at(const SoundingNoteIndex& sounding, const std::vector<Note>& melody, double at,
                                      std::size_t index) {
    if (const Note* note = sounding.at(at)) return note->pitch;
    if (index < melody.size()) return melody[index].pitch;
    return std::nullopt;
}

// One voice's side of the melody while each slot's note is held: the lowest pitch of the melody notes
// starting under it that it may not rise over (below), or the highest it may not sink under (above).
// Where the note starts the search's windows and the repair keep the voice on its side; a melody that
// moves past the held note afterwards would still cross it.
class HeldNoteSide {
public:
    HeldNoteSide(const HarmonicSkeleton& skeleton, const std::vector<Note>& melody, Side side);
    bool keeps(std::size_t slot, double pitch) const {
        // A slot past the recorded bounds has no limit. The comparisons are inclusive, so meeting
        // the melody in unison is not a crossing.
        if (slot >= bound_.size()) return true;
        return below_ ? pitch <= bound_[slot] : pitch >= bound_[slot];
    }
    bool kept_by(const std::vector<Voicing>& path) const {
        for (std::size_t i = 0; i < path.size(); ++i) {
            // Judges the first pitch alone, which is why generate_voices uses this class for a
            // single voice.
            if (!path[i].pitches.empty() && !keeps(i, path[i].pitches.front())) return false;
        }
        return true;
    }

private:
    bool below_;
    // Infinite where no melody note starts under the slot's note, so that any finite pitch passes.
    std::vector<double> bound_;  // per slot
};

// How long the voices' note at slot i lasts: the melody note the slot was planned on, else up to the
// next slot, else one harmonic rhythm.
double slot_note_duration(const HarmonicSkeleton& skeleton, std::size_t i) {
    const auto& states = skeleton.skeleton;
    if (states[i].melodyNoteDuration) return *states[i].melodyNoteDuration;
    if (i + 1 < states.size()) return states[i + 1].position - states[i].position;
    // Reached only by a last slot without a melody duration, since it has no next slot to measure
    // to.
    return skeleton.harmonicRhythm;
}

HeldNoteSide::HeldNoteSide(const HarmonicSkeleton& skeleton, const std::vector<Note>& melody, Side side)
    : below_(side != Side::Above) {
    // Pulls both ends of the span inwards, so the note starting together with the slot and the one
    // starting as it ends are not taken for notes under it.
    constexpr double kTolerance = 1e-6;
    bool rising = true;
    // Bisection is valid only while the starts do not fall. A melody out of order is scanned whole
    // for each slot instead: slower, with the same bounds.
    for (std::size_t i = 1; i < melody.size() && rising; ++i) rising = melody[i - 1].start <= melody[i].start;
    const auto& states = skeleton.skeleton;
    bound_.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const double from = states[i].position + kTolerance;
        const double to = states[i].position + slot_note_duration(skeleton, i) - kTolerance;
        // Starts from the value that min or max gives way to. For a voice below, a slot at beat 4
        // lasting 2 beats with a melody note of pitch 64 starting at 5 ends with bound 64, even if
        // the note at beat 4 is 67.
        double bound = below_ ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        auto take = [&](const Note& note) {
            // Written as a negation so that a start that is not a number is skipped as well.
            if (!(note.start > from && note.start < to)) return;
            bound = below_ ? std::min(bound, note.pitch) : std::max(bound, note.pitch);
        };
        // With the starts rising the notes starting under the slot's note are found by bisection.
        auto it = rising ? std::upper_bound(melody.begin(), melody.end(), from,
                                            [](double t, const Note& note) { return t < note.start; })
                         : melody.begin();
        // In rising order the loop can stop at the first start past the span; otherwise it must go
        // through to the end, and `take` sorts out what falls outside.
        for (; it != melody.end() && (!rising || it->start < to); ++it) take(*it);
        bound_.push_back(bound);
    }
}

}  // namespace

Voicing clone_voicing(const Voicing& voicing) { return voicing; }

VoiceRange default_voice_range(std::size_t voiceIndex) { return voiceIndex < 6 ? kDefaultRanges[voiceIndex] : kLaterRange; }

// ---- Per-slot functions ----------------------------------------------------------------------------

std::vector<VoiceRange> shift_ranges_for_register(const std::vector<VoiceRange>& ranges,
                                                  const std::optional<MelodyRegisterSegment>& segment) {
    // One offset moves all ranges together, so their spacing holds except where the limits below
    // cut in. With no segment, no ranges or an unlisted band they come back unchanged.
    if (!segment || ranges.empty()) return ranges;
    const double r = segment->medianPitch;
    const VoiceRange& top = ranges.front();
    const VoiceRange& bottom = ranges.back();
    double e = 0.0;
    // The low band centres the top voice about three semitones over the median: top range 60 to 79
    // has the rounded centre 70, so median 55 gives -12. The high band puts the top voice's
    // ceiling one semitone under the median: median 84 gives 84 - 1 - 79 = 4, hence 64 to 83. The
    // very high band sets it an octave under, and the very low band puts the bottom voice's floor
    // two semitones over the median.
    if (segment->band == "low") e = r + 3.0 - round_half_away((top.min + top.max) / 2.0);
    else if (segment->band == "high") e = r - 1.0 - top.max;
    else if (segment->band == "veryHigh") e = r - 12.0 - top.max;
    else if (segment->band == "veryLow") e = r + 2.0 - bottom.min;
    else return ranges;
    e = round_half_away(e);
    std::vector<VoiceRange> shifted;
    for (const auto& range : ranges) {
        VoiceRange s{std::max(range.min + e, 40.0), std::min(range.max + e, 84.0)};
        // All or nothing: if the limits 40 and 84 crush one range, every range goes back
        // unshifted. Range 36 to 55 moved by -20 would run from 40 to 35, so the whole shift is
        // dropped.
        if (!(s.min < s.max)) return ranges;
        shifted.push_back(s);
    }
    return shifted;
}

std::vector<Voicing> prefer_consonant_first_voice(const std::vector<Voicing>& candidates, double m) {
    std::vector<Voicing> consonant = consonant_first_voice(candidates, m);
    // An empty result tells the caller that no candidate is consonant; callers pass it to
    // replace_if_any, which then keeps their list. Otherwise the perfect intervals win if there
    // are any.
    if (consonant.empty()) return consonant;
    std::vector<Voicing> perfect = perfect_first_voice(consonant, m);
    return perfect.empty() ? consonant : perfect;
}

std::vector<Voicing> single_voice_window_candidates(double m, const std::vector<double>& allowed, Side side,
                                                    double smallest, double largest, const VoiceRange& range,
                                                    double position, const std::string& chord) {
    // A side other than Below is treated as above. For melody 67 below, with distances 2 to 24,
    // the window runs from 43 to 65.
    double windowLow = side == Side::Below ? m - largest : m + smallest;
    double windowHigh = side == Side::Below ? m - smallest : m + largest;
    const double lo = std::max(windowLow, 40.0);
    // The top limit is 84, or the range's own top where that is higher.
    const double hi = std::min(windowHigh, std::max(84.0, range.max));
    if (lo > hi) return {};
    double spanLow = lo, spanHigh = hi;
    // The voice's range narrows the window only if the two overlap; otherwise the whole window is
    // offered, since a pitch outside the range beats having none. Window 43 to 65 with range 60 to
    // 79 leaves 60 to 65.
    if (std::max(lo, range.min) <= std::min(hi, range.max)) {
        spanLow = std::max(lo, range.min);
        spanHigh = std::min(hi, range.max);
    }
    spanLow = round_half_away(spanLow);
    spanHigh = round_half_away(spanHigh);
    // Infinite or undefined bounds must stop here, or the loop over whole pitches might not end.
    if (spanHigh < spanLow || !std::isfinite(spanLow) || !std::isfinite(spanHigh)) return {};
    std::vector<Voicing> out;
    for (double p = spanLow; p <= spanHigh; p += 1.0) {
        // An empty `allowed` admits every pitch class.
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), pitch_class(p)) == allowed.end()) continue;
        const double d = std::fabs(p - m);
        // Rounding the span can carry its ends just past the window, so each distance is tested
        // again.
        if (d < smallest || d > largest) continue;
        Voicing v;
        v.pitches = {p};
        v.chord = chord;
        v.position = position;
        v.inversion = 0.0;
        out.push_back(std::move(v));
    }
    // Nearest to the melody first: pitches 60, 62, 64 and 65 under 67 come out as 65, 64, 62, 60.
    std::stable_sort(out.begin(), out.end(), [&](const Voicing& a, const Voicing& b) {
        return std::fabs(a.pitches[0] - m) < std::fabs(b.pitches[0] - m);
    });
    return out;
}

std::optional<std::vector<double>> home_chord_classes(const HarmonicSkeleton& skeleton, std::size_t slot,
                                                      std::size_t ending) {
    // `ending` is the first slot of the tonic ending. Earlier slots, and later ones whose chord is
    // not rooted on the tonic, give nothing, and the caller then uses the scale.
    if (slot < ending || slot >= skeleton.skeleton.size()) return std::nullopt;
    const std::string& chord = skeleton.skeleton[slot].chord;
    if (numeral_root_and_quality(chord, skeleton.tonic, skeleton.isMinor).root != pitch_class(skeleton.tonic))
        return std::nullopt;
    return numeral_chord_template(chord, skeleton.tonic, skeleton.isMinor);
}

// ---- Filters ----------------------------------------------------------------------------------------

std::vector<Voicing> without_melody_fifths(const std::vector<Voicing>& candidates, double m) {
    return keep_if(candidates, no_melody_fifth(m));
}

std::vector<Voicing> limit_melody_doubling(const std::vector<Voicing>& candidates, double m,
                                           std::optional<double> homeRoot) {
    // Works on a copy, so the caller's list survives; the in-place form is the one used while
    // narrowing slots.
    std::vector<Voicing> list = candidates;
    limit_melody_doubling_in_place(list, m, homeRoot);
    return list;
}

std::vector<Voicing> without_semitone_clashes(const std::vector<Voicing>& candidates, double m) {
    std::vector<Voicing> list = candidates;
    without_semitone_clashes_in_place(list, m);
    return list;
}

std::vector<Voicing> consonant_first_voice(const std::vector<Voicing>& candidates, double m) {
    return keep_if(candidates, [&](const Voicing& v) {
        // Classes 1, 2, 6, 10 and 11 are refused. The fourth, class 5, counts as consonant here
        // but not in perfect_first_voice. Voicings without pitches are dropped before the distance
        // is taken.
        return !v.pitches.empty() && is_class(first_pitch_distance_class(v, m), {0, 3, 4, 5, 7, 8, 9});
    });
}

std::vector<Voicing> perfect_first_voice(const std::vector<Voicing>& candidates, double m) {
    return keep_if(candidates,
                   [&](const Voicing& v) { return !v.pitches.empty() && is_class(first_pitch_distance_class(v, m), {0, 7}); });
}

std::vector<Voicing> no_harsh_first_voice(const std::vector<Voicing>& candidates, double m) {
    return keep_if(candidates, [&](const Voicing& v) {
        // Milder than consonant_first_voice: the major second and minor seventh, classes 2 and 10,
        // pass as well.
        return !v.pitches.empty() && !is_class(first_pitch_distance_class(v, m), {1, 6, 11});
    });
}

std::vector<Voicing> side_window(const std::vector<Voicing>& candidates, double m, Side side, double maximum) {
    return keep_if(candidates, [&](const Voicing& v) {
        // For a voicing without pitches the distance is not a number, so the negated test below
        // fails it without a separate check.
        const double e = v.pitches.empty() ? std::nan("") : v.pitches.front() - m;
        if (!(std::fabs(e) >= 2.0 && std::fabs(e) <= maximum)) return false;
        // The first voice must lie at least two semitones off the melody, so unisons and semitone
        // neighbours never pass. Only the first pitch is measured, and a side other than Below
        // means above.
        return side == Side::Below ? e <= -2.0 : e >= 2.0;
    });
}

std::vector<double> tension_at_slots(const std::vector<double>& perBeat, const std::vector<ChordState>& states) {
    std::vector<double> values;
    values.reserve(states.size());
    for (const auto& state : states) {
        if (perBeat.empty() || !std::isfinite(state.position)) {
            values.push_back(0.3);  // the search's own value for a slot without tension
            continue;
        }
        // Each slot takes the value of the beat it falls in; positions before 0 use the first
        // beat.
        const double beat = std::floor(std::max(state.position, 0.0));
        // Positions past the curve hold its last value: 5.5 with four entries reads entry 3.
        // Comparing as doubles comes before the conversion, as a huge position would not fit an
        // index.
        const std::size_t index = beat >= static_cast<double>(perBeat.size()) ? perBeat.size() - 1
                                                                               : static_cast<std::size_t>(beat);
        values.push_back(perBeat[index]);
    }
    return values;
}

// ---- Generation ----------------------------------------------------------------------------------------

bool is_melodic_checkpoint(double time, const RouteInput& input, const std::optional<MelodicLineConfig>& config) {
    // Cadences come first and count wherever they fall in the bar.
    for (const auto& cadence : input.analysis.cadences) {
        if (std::fabs(cadence.position - time) < 0.01) return true;
    }
    const double b = config && config->beatsPerMeasure ? *config->beatsPerMeasure : 4.0;
    const std::vector<double> beats = config && config->checkpointBeats ? *config->checkpointBeats : std::vector<double>{0, 2};
    // Folds the time into one bar, negative times included. With four beats, 6.005 becomes 2.005,
    // whose nearest beat 2 is a default checkpoint within 0.01. A bar length of zero gives no
    // number here, and the final comparison is then false.
    const double q = std::fmod(std::fmod(time, b) + b, b);
    const double k = std::floor(q + 0.5);
    return std::fabs(q - k) <= 0.01 && std::find(beats.begin(), beats.end(), k) != beats.end();
}

std::vector<VoiceRange> space_voice_ranges(std::vector<VoiceRange> ranges, double voiceCount) {
    // Fewer than three voices or ranges are left as given. The negated comparison also catches a
    // count that is not a number.
    if (ranges.size() < 3 || !(voiceCount >= 3.0)) return ranges;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Goes from the top down, so each ceiling is measured against one already lowered:
        // ceilings 70, 70, 70 become 70, 68, 66.
        if (ranges[i - 1].max - ranges[i].max < 2.0) {
            ranges[i].max = ranges[i - 1].max - 2.0;
            // A ceiling never sinks under its own floor, even if the gap to the voice above then
            // stays under two semitones.
            if (ranges[i].max < ranges[i].min) ranges[i].max = ranges[i].min;
        }
    }
    return ranges;
}

namespace {

// Flags worked out once for all slots; entry i of each list belongs to state i of the skeleton.
struct SlotMarks {
    std::vector<std::uint8_t> strong;    // strong beat of the bar (filters, Viterbi)
    std::vector<std::uint8_t> anchor;    // phrase anchors
    std::vector<std::uint8_t> checkpoint;
    std::vector<std::uint8_t> intervalStrong;  // strong marks of the single-voice interval source
};

std::vector<double> phrase_anchor_times(const RouteInput& input) {
    std::vector<double> anchors;
    auto add = [&](double t) {
        // Equal times are added once. The comparison is exact, which works because every anchor is
        // copied from a note's start.
        if (std::find(anchors.begin(), anchors.end(), t) == anchors.end()) anchors.push_back(t);
    };
    std::vector<Note> sorted = input.melodyNotes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    // Three kinds of note end a phrase here: the last one, one followed by more than a beat of
    // silence, and the one nearest a cadence within a beat. A note at 0 lasting 1 beat with the
    // next at 2.5 leaves 1.5 beats and is an anchor.
    if (!sorted.empty()) add(sorted.back().start);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (sorted[i + 1].start - (sorted[i].start + sorted[i].duration) > 1.0) add(sorted[i].start);
    }
    for (const auto& cadence : input.analysis.cadences) {
        const Note* nearest = nullptr;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& note : sorted) {
            const double d = std::fabs(note.start - cadence.position);
            // The strict comparison keeps the earlier note when two lie equally near the cadence.
            if (d < best) {
                best = d;
                nearest = &note;
            }
        }
        if (nearest && best <= 1.0) add(nearest->start);
    }
    return anchors;
}

// `settle`, when given, is handed each slot as soon as its candidates are complete (and may take
// them), so that a long melody never holds every slot's unfiltered list at once.
std::vector<SlotCandidates> collect_slot_candidates(const RouteInput& input, const std::vector<VoiceRange>& ranges,
                                                    bool segmentSwitch, bool melodicLine, bool melodyInterval,
                                                    const SlotMarks& marks,
                                                    const std::function<void(SlotCandidates&)>& settle = nullptr) {
    // Each slot draws from one of three sources: melodic-line intervals, preferred intervals
    // against the melody, or voicings of the planned chord. The first two ignore the chord and
    // build on the melody pitch.
    const auto& states = input.skeleton.skeleton;
    const auto& vl = input.profile;
    const double tonic = input.skeleton.tonic;
    const bool minor = input.skeleton.isMinor;
    const SoundingNoteIndex sounding(input.melodyNotes);
    std::vector<SlotCandidates> slots;
    slots.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const double at = states[i].position;
        SlotCandidates slot;
        slot.slotIndex = i;
        slot.voiceRanges = ranges;
        if (segmentSwitch) {
            std::optional<MelodyRegisterSegment> segment;
            for (const auto& s : input.registerSegments) {
                // Segments include their start but not their end, so a slot on a shared border
                // belongs to the later one.
                if (s.start <= at && at < s.end) {
                    segment = s;
                    break;
                }
            }
            // A slot in no segment takes the last one, even if it lies before the first. Calling
            // back() relies on `segmentSwitch` being set only when segments exist.
            if (!segment) segment = input.registerSegments.back();
            slot.voiceRanges = shift_ranges_for_register(ranges, segment);
        }
        const auto pitch = melody_pitch_at(sounding, input.melodyNotes, at, i);
        slot.found = pitch.has_value();
        // The 0 has no musical meaning; readers must test `found` before using melodyPitch.
        slot.melodyPitch = pitch.value_or(0.0);
        const bool strongMark = i < marks.intervalStrong.size() && marks.intervalStrong[i] != 0;
        const bool anchorMark = i < marks.anchor.size() && marks.anchor[i] != 0;
        if (melodicLine) {
            // The interval sources cannot work without a melody pitch, so they fall back to 60.
            // `found` is then set, which makes the later filters measure against that same 60.
            if (!slot.found) slot.melodyPitch = 60.0;
            slot.candidates = melodic_line_interval_candidates(slot.melodyPitch, input.scalePitchClasses, slot.voiceRanges,
                                                               at, input.voiceCount, strongMark, vl.melodicLineConfig,
                                                               anchorMark);
            slot.found = true;
        } else if (melodyInterval) {
            if (!slot.found) slot.melodyPitch = 60.0;
            // Dereferencing preferredIntervals is valid because the caller sets `melodyInterval`
            // only when they are present.
            slot.candidates = generateMultiVoiceIntervalCandidates(slot.melodyPitch, input.scalePitchClasses,
                                                                   *vl.preferredIntervals, slot.voiceRanges, at,
                                                                   input.voiceCount);
            slot.found = true;
        } else {
            const std::string& chord = states[i].chord;
            if (vl.diverseVoicing && vl.diverseVoicing->enabled.value_or(false)) {
                const VoicingModeSetting setting{vl.diverseVoicing->intensity.value_or("moderate"), true};
                slot.candidates = voicing_candidates_for_mode(chord, tonic, input.voiceCount, slot.voiceRanges, minor, at,
                                                              setting);
            } else {
                slot.candidates = generateAllVoicings(chord, tonic, input.voiceCount, slot.voiceRanges, minor, at);
            }
            if (input.voiceCount >= 2.0 && !slot.candidates.empty() && !slot.voiceRanges.empty()) {
                const auto roles = numeral_root_and_quality(chord, tonic, minor);
                slot.candidates = voicing_candidates_from_pitches(slot.candidates, roles.root, roles.quality,
                                                                  slot.voiceRanges.back(), 200.0);
            }
            // On strong beats every pitch should belong to the scale or to the planned chord. The
            // chord's own tones are added so that a chord with tones outside the scale is not
            // filtered away; if no voicing qualifies, all of them stay.
            if (strong_beat(at)) {
                std::vector<double> allowed = input.scalePitchClasses;
                for (double pc : numeral_chord_template(chord, tonic, minor)) {
                    if (std::find(allowed.begin(), allowed.end(), pc) == allowed.end()) allowed.push_back(pc);
                }
                if (!allowed.empty()) {
                    narrow_in_place(slot.candidates, [&](const Voicing& v) {
                        return std::all_of(v.pitches.begin(), v.pitches.end(), [&](double p) {
                            return std::find(allowed.begin(), allowed.end(), pitch_class(p)) != allowed.end();
                        });
                    });
                }
            }
        }
        // Runs before the slot is stored, so a caller that moves the candidates out leaves only an
        // empty list behind; the returned slots still carry ranges and melody pitch.
        if (settle) settle(slot);
        // The lists are kept for the whole search; a long melody holds many of them.
        slot.candidates.shrink_to_fit();
        slots.push_back(std::move(slot));
    }
    return slots;
}

// Takes the slot's candidates (the slot keeps its other fields) and gives them narrowed.
// What a chord style asks of a slot's candidates: the root a plan ending on the tonic keeps in its
// last bass, and the planned dominant that holds a raised leading tone in the melody.
struct CadenceNarrowing {
    // While false, keep_dominant does nothing, whatever the other fields hold.
    bool active = false;
    double tonic = 0.0;
    bool minor = false;
    std::optional<double> homeRoot;

    std::optional<double> root_at(std::size_t slot, std::size_t slots) const {
        // The home root applies to the last slot alone; elsewhere a doubled bass counts like any
        // other doubling.
        return slot + 1 == slots ? homeRoot : std::nullopt;
    }
    // Under the raised seventh the voices keep to the planned chord, lest the tonic's third beside
    // it sound as an augmented triad.
    void keep_dominant(std::vector<Voicing>& list, double m, const std::string& chord) const {
        if (!active) return;
        const std::vector<double> tones = numeral_chord_template(chord, tonic, minor);
        if (!holds_raised_leading_tone(m, tonic, minor, tones)) return;
        // If no candidate consists wholly of chord tones the list stays as it was, so this is a
        // strong preference and not a guarantee.
        narrow_in_place(list, [&](const Voicing& v) {
            return std::all_of(v.pitches.begin(), v.pitches.end(),
                               [&](double p) { return contains_value(tones, pitch_class(p)); });
        });
    }
};

std::vector<Voicing> narrow_slot_candidates(SlotCandidates& slot, double voiceCount, bool allowParallels,
                                            const SlotMarks& marks, const std::vector<ChordState>& states,
                                            const CadenceNarrowing& cadence) {
    // Each filter sees what the one before it left, so an earlier one outranks a later one;
    // changing the order changes which voicings survive.
    std::vector<Voicing> list = std::move(slot.candidates);
    // Without a melody pitch there is nothing to measure against, and the candidates pass through
    // unfiltered.
    if (slot.found) {
        const double m = slot.melodyPitch;
        if (slot.slotIndex < states.size()) cadence.keep_dominant(list, m, states[slot.slotIndex].chord);
        if (!allowParallels) narrow_in_place(list, no_melody_fifth(m));
        limit_melody_doubling_in_place(list, m, cadence.root_at(slot.slotIndex, states.size()));
        without_semitone_clashes_in_place(list, m);
        // One voice comes through here when an interval strategy supplies its candidates; with
        // chord voicings it goes through narrow_single_voice_candidates.
        if (voiceCount == 1.0) {
            const std::size_t i = slot.slotIndex;
            if (i < marks.anchor.size() && marks.anchor[i]) replace_if_any(list, prefer_consonant_first_voice(list, m));
            if (i < states.size() && strong_beat(states[i].position)) replace_if_any(list, no_harsh_first_voice(list, m));
        }
    }
    list.shrink_to_fit();
    return list;
}

// Takes each slot's candidates (the slots keep their other fields): one copy of the lists at a time.
std::vector<std::vector<Voicing>> narrow_single_voice_candidates(std::vector<SlotCandidates>& slots,
                                                                 Side side, double span,
                                                                 bool allowParallels, const SlotMarks& marks,
                                                                 const RouteInput& input,
                                                                 const CadenceNarrowing& cadence,
                                                                 const HeldNoteSide* held) {
    const auto& states = input.skeleton.skeleton;
    // Found once for the whole plan, as every slot is compared with it.
    const std::size_t ending = tonic_ending_state(input.skeleton.skeleton, input.melodyNotes, input.skeleton.tonic);
    std::vector<std::vector<Voicing>> lists;
    for (auto& slot : slots) {
        std::vector<Voicing> list = std::move(slot.candidates);
        if (slot.found) {
            const double m = slot.melodyPitch;
            const std::size_t i = slot.slotIndex;
            auto windowed = side_window(list, m, side, span);
            std::optional<std::vector<double>> home;
            // No chord voicing puts the voice on the wanted side within the span, so pitches are
            // built directly beside the melody.
            if (windowed.empty()) {
                const VoiceRange range = slot.voiceRanges.empty() ? VoiceRange{40, 84} : slot.voiceRanges.front();
                const std::string chord = i < states.size() ? states[i].chord : std::string();
                const double position = i < states.size() ? states[i].position : 0.0;
                // Under a final tonic another scale tone names another chord (a fifth under the tonic
                // is the subdominant), so a chord on the tonic offers only its own tones there, from
                // the window beside the melody when the range holds none of them in it.
                home = home_chord_classes(input.skeleton, i, ending);
                windowed = single_voice_window_candidates(m, home ? *home : input.scalePitchClasses, side, 2.0, span,
                                                          range, position, chord);
                // The second try widens the range to the full span. With tones C, E and G, melody
                // 64 and range 61 to 79, the voice below could take only 61 or 62, neither a chord
                // tone; widened, it finds 60 first.
                if (windowed.empty() && home) {
                    windowed = single_voice_window_candidates(m, *home, side, 2.0, span, {m - span, m + span},
                                                              position, chord);
                }
            }
            // If the window yields nothing either, the original candidates stay, whatever their
            // side.
            replace_if_any(list, std::move(windowed));
            // Keeping its side of the melody outranks the preferences below.
            if (held) {
                // Set only on the second search. Where no candidate stays on its side the list is
                // left whole, so such a slot can still cross.
                narrow_in_place(list, [&](const Voicing& v) { return v.pitches.empty() || held->keeps(i, v.pitches.front()); });
            }
            if (i < states.size()) cadence.keep_dominant(list, m, states[i].chord);
            if (!allowParallels) narrow_in_place(list, no_melody_fifth(m));
            limit_melody_doubling_in_place(list, m, cadence.root_at(i, states.size()));
            without_semitone_clashes_in_place(list, m);
            // Every tone of the final chord supports it; narrowing to the perfect ones would force
            // the octave, and a leap to it.
            if (i < marks.anchor.size() && marks.anchor[i]) {
                replace_if_any(list, home ? consonant_first_voice(list, m) : prefer_consonant_first_voice(list, m));
            }
            if (i < states.size() && strong_beat(states[i].position)) replace_if_any(list, no_harsh_first_voice(list, m));
        }
        list.shrink_to_fit();
        lists.push_back(std::move(list));
    }
    return lists;
}

const std::vector<std::string>& relaxed_groups(double level) {
    // Row n names the groups given up at level n, and each row repeats the one before it and adds
    // one. The table is static, so the returned reference stays valid.
    static const std::vector<std::vector<std::string>> table = {
        {},
        {"soft_preferences"},
        {"soft_preferences", "spacing"},
        {"soft_preferences", "spacing", "voice_ranges"},
        {"soft_preferences", "spacing", "voice_ranges", "parallel_rules"},
        {"soft_preferences", "spacing", "voice_ranges", "parallel_rules", "all_constraints"}};
    // Also refuses values that are not a number and fractions such as 2.5, before the level
    // becomes an index.
    if (!(level >= 0.0 && level <= 5.0) || std::floor(level) != level) {
        invariant_failed("internal error: entered unreachable code: relaxationLevel outside 0-5: " +
                         shortest_number_text(level));
    }
    return table[static_cast<std::size_t>(level)];
}

}  // namespace

VoiceGenerationResult generate_voices(const RouteInput& input, RandomGenerator& random, const EngineClock& clock) {
    // The clock is read here and at the end, and affects nothing but generationTime.
    const double startTime = clock();
    VoiceGenerationResult result;
    const double n = input.voiceCount;
    const auto& vl = input.profile;
    const auto& states = input.skeleton.skeleton;

    // Voice ranges: configured or the default table, one per voice index.
    std::vector<VoiceRange> base;
    if (input.voiceRanges) {
        base = *input.voiceRanges;
    } else {
        // Keeps the count within the six table entries; a count that is not a number gives no
        // ranges instead of an invalid conversion.
        const double t = std::isnan(n) ? 0.0 : std::min(std::max(std::trunc(n), 0.0), 6.0);
        base.assign(kDefaultRanges, kDefaultRanges + static_cast<std::size_t>(t));
    }
    std::vector<VoiceRange> ranges;
    for (std::size_t i = 0; static_cast<double>(i) < n; ++i) {
        // Configured ranges may be fewer than the voices, in which case the default for that index
        // fills in; extra ones are ignored.
        if (i < base.size()) ranges.push_back(base[i]);
        else ranges.push_back(default_voice_range(i));
    }
    ranges = space_voice_ranges(std::move(ranges), n);

    // The strategy name alone is not enough: without preferred intervals the request falls back to
    // chord voicings.
    const bool melodyInterval = vl.candidateStrategy && *vl.candidateStrategy == "melody-interval" && vl.preferredIntervals;
    const bool melodicLine = vl.candidateStrategy && *vl.candidateStrategy == "melodic-line";
    // Preferred-interval candidates keep the unshifted ranges; the other two sources follow the
    // melody's register.
    const bool segmentSwitch = !input.registerSegments.empty() && !melodyInterval;
    const bool allowParallels = vl.allowParallelPerfects;
    CadenceNarrowing cadence;
    if (writes_cadence_chords(vl)) {
        cadence.active = true;
        cadence.tonic = input.skeleton.tonic;
        cadence.minor = input.skeleton.isMinor;
        // A plan that ends on the tonic keeps its root among the last slot's basses.
        if (!states.empty()) {
            const double root = numeral_root_and_quality(states.back().chord, cadence.tonic, cadence.minor).root;
            if (root == pitch_class(cadence.tonic)) cadence.homeRoot = root;
        }
    }

    // The farthest a single voice may lie from the melody, in semitones: two octaves, or four for
    // the styles listed below.
    double span = n < 2.0 ? 24.0 : 42.0;
    if (n >= 3.0 || style_in(input.style, {StyleId::PedalBass, StyleId::BasicTriads, StyleId::FourPartSatb,
                                           StyleId::GospelVoicings, StyleId::SimpleHarmony6ths,
                                           StyleId::SimpleHarmonyOctavesFifths})) {
        span = 48.0;
    }

    const std::vector<double> anchors = phrase_anchor_times(input);
    const auto& config = vl.melodicLineConfig;
    SlotMarks marks;
    const NoteStartIndex noteStarts(input.melodyNotes);
    for (const auto& state : states) {
        const double p = state.position;
        const bool strong = strong_beat(p);
        // Anchors are melody note starts, so slots match them within a hundredth of a beat rather
        // than exactly.
        const bool anchor = std::any_of(anchors.begin(), anchors.end(), [&](double a) { return std::fabs(a - p) < 0.01; });
        marks.strong.push_back(strong);
        marks.anchor.push_back(anchor);
        marks.checkpoint.push_back(is_melodic_checkpoint(p, input, config) || anchor);
        // Passing an empty RouteInput leaves the cadences out of this test, so only the configured
        // beats count. Cadences enter through the anchors in the next line.
        const bool interval = noteStarts.starts_near(p) || is_melodic_checkpoint(p, RouteInput{}, config);
        marks.intervalStrong.push_back(interval ? 1 : anchor);
    }

    // Each slot's list is packed as soon as it is narrowed: a long melody's lattice is held whole
    // until the search ends, and packed it takes a fraction of the memory.
    PackedVoicingLayers layers;
    auto keep_layer = [&](std::vector<Voicing> list) {
        // The number of layers already stored serves as the slot index, so this must be called
        // once per slot and in order.
        const std::size_t i = layers.size();
        if (i < states.size()) {
            const auto roles = numeral_root_and_quality(states[i].chord, input.skeleton.tonic, input.skeleton.isMinor);
            for (auto& candidate : list) {
                // Root and quality come from the planned chord, whatever source made the
                // candidate, and must be set before the list is packed.
                candidate.root = roles.root;
                candidate.quality = roles.quality;
            }
        }
        layers.push_layer(list);
    };
    const bool singleVoice = n == 1.0 && !melodyInterval && !melodicLine;
    Side singleSide = input.side;  // a single voice's side of the melody
    auto single_voice_layers = [&](const HeldNoteSide* held) {
        auto slots = collect_slot_candidates(input, ranges, segmentSwitch, melodicLine, melodyInterval, marks);
        Side side = input.side;
        // With no side given, the voice takes the one that fails in fewer slots; a tie goes below.
        // This needs the unfiltered candidates of all slots, so they are collected whole before
        // any narrowing.
        if (side != Side::Below && side != Side::Above) {
            double failAbove = 0.0, failBelow = 0.0;
            for (const auto& slot : slots) {
                if (!slot.found) continue;
                if (side_window(slot.candidates, slot.melodyPitch, Side::Above, span).empty()) failAbove += 1.0;
                if (side_window(slot.candidates, slot.melodyPitch, Side::Below, span).empty()) failBelow += 1.0;
            }
            side = failAbove < failBelow ? Side::Above : Side::Below;
        }
        // Kept for the crossing check after the search, which must judge the side actually used.
        singleSide = side;
        for (auto& list : narrow_single_voice_candidates(slots, side, span, allowParallels, marks, input, cadence, held)) {
            keep_layer(std::move(list));
        }
    };
    if (singleVoice) {
        single_voice_layers(nullptr);
    } else {
        // Each list is moved out, narrowed and packed inside the callback, so the returned slots
        // hold nothing of use and are dropped.
        collect_slot_candidates(input, ranges, segmentSwitch, melodicLine, melodyInterval, marks, [&](SlotCandidates& slot) {
            keep_layer(narrow_slot_candidates(slot, n, allowParallels, marks, states, cadence));
        });
    }

    if (!states.empty()) {
        std::vector<double> positions;
        for (const auto& state : states) positions.push_back(state.position);
        std::vector<double> boundaries;
        for (const auto& boundary : input.phrases) boundaries.push_back(boundary.position);
        // Without phrases the whole melody counts as one that starts at beat 0.
        if (boundaries.empty()) boundaries.push_back(0.0);
        result.phraseProgress = tension_values(positions, boundaries, melody_end(input.melodyNotes));
    }

    std::optional<std::vector<std::optional<RepetitionLink>>> echoes;
    if (vl.creativityLevel && *vl.creativityLevel > 0.2 && input.melodyNotes.size() > 3 && !states.empty()) {
        // Each later slot keeps its first strongest earlier slot, so only each later window's
        // strongest match that links two slots in order counts.
        std::vector<std::optional<RepetitionLink>> links(states.size());
        const double count = static_cast<double>(input.melodyNotes.size());
        // The slot nearest each note's start (the first on ties), found once per note: the
        // matches are many more than the notes.
        // With the slot positions finite and rising and a finite start, a binary search finds it.
        std::vector<double> slotPositions;
        slotPositions.reserve(states.size());
        bool rising = true;
        for (const auto& state : states) {
            rising = rising && std::isfinite(state.position) &&
                     (slotPositions.empty() || slotPositions.back() <= state.position);
            slotPositions.push_back(state.position);
        }
        std::vector<std::size_t> slotOfNote(input.melodyNotes.size(), 0);
        for (std::size_t k = 0; k < input.melodyNotes.size(); ++k) {
            const double start = input.melodyNotes[k].start;
            if (rising && std::isfinite(start)) {
                // The dereference relies on a non-empty position list, which the test on `states`
                // above ensures.
                slotOfNote[k] = *nearest_start_in_rising(slotPositions, start);
                continue;
            }
            double bestDistance = std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < states.size(); ++s) {
                const double d = std::fabs(states[s].position - start);
                // Keeps the first slot on ties. A distance that is not a number never wins, so
                // such a note stays on slot 0.
                if (d < bestDistance) {
                    bestDistance = d;
                    slotOfNote[k] = s;
                }
            }
        }
        auto slot_of = [&](double noteIndex) { return slotOfNote[static_cast<std::size_t>(noteIndex)]; };
        auto valid = [&](double index) { return index >= 0.0 && std::floor(index) == index && index < count; };
        const bool matched = for_each_strongest_motif(
            input.melodyNotes, 4.0, 0.75,
            [&](const MotifWindow& first, const MotifWindow& second) {
                // The indices are checked before slot_of uses them as subscripts. A repetition
                // counts only if its second window falls on a later slot, so links always point
                // backwards.
                return valid(second.index) && valid(first.index) && slot_of(second.index) > slot_of(first.index);
            },
            [&](const MotifWindow& first, const MotifWindow& second, double similarity) {
                auto& link = links[slot_of(second.index)];
                // An equal match does not replace the one already there: after 0.8, another 0.8 is
                // ignored and 0.9 takes over.
                if (link && link->weight >= similarity) return;
                link = RepetitionLink{static_cast<double>(slot_of(first.index)), similarity};
            });
        if (matched) echoes = std::move(links);
    }

    // The search pairs slot i with entry i of its melody and tension lists, so both are resolved
    // at the slot positions here rather than passed per melody note and per beat.
    std::vector<Note> slotMelody;
    std::vector<double> slotTension;
    const SoundingNoteIndex sounding(input.melodyNotes);
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto pitch = melody_pitch_at(sounding, input.melodyNotes, states[i].position, i);
        Note note;
        // A slot with no melody pitch gets 60, the same fallback the interval sources use, so that
        // the list keeps one entry per slot.
        note.pitch = pitch.value_or(60.0);
        note.start = states[i].position;
        note.duration = 0.0;
        slotMelody.push_back(note);
    }
    slotTension = tension_at_slots(input.tensionCurve, states);

    ViterbiGuidance guidance;
    guidance.neuralWeight = vl.neuralVoicingWeight.value_or(0.0);
    if (melodicLine && config) guidance.melodicLineConfig = *config;
    guidance.checkpointFlags = std::vector<bool>(marks.checkpoint.begin(), marks.checkpoint.end());
    guidance.phraseEndFlags = std::vector<bool>(marks.anchor.begin(), marks.anchor.end());
    guidance.strongBeatFlags = std::vector<bool>(marks.strong.begin(), marks.strong.end());
    guidance.phraseProgress = result.phraseProgress;
    guidance.repetitionLinks = echoes;
    guidance.neuralProposals = input.neuralPitchClassWeights;
    guidance.key = GuidanceKey{input.skeleton.tonic, input.skeleton.isMinor};

    // Created before the first search so that rewind() can replay the same draws for a second one.
    RepeatableDraws draws(random);
    ViterbiResult search = viterbi_entry(layers, slotMelody, slotTension, vl, 5.0, input.scalePitchClasses,
                                         vl.preferredIntervals, guidance, draws);
    // The slots know the melody where they start; where the path crosses a melody that moves under a
    // held note, the search runs again, on the same draws, without the crossing candidates. A path
    // that crosses nowhere is kept as it is.
    if (singleVoice) {
        // Must come after the first single_voice_layers call, which sets singleSide.
        const HeldNoteSide held(input.skeleton, input.melodyNotes, singleSide);
        if (!held.kept_by(search.path)) {
            // The layers must be emptied first: keep_layer takes the slot index from their count,
            // and a second pass would otherwise be appended after the first.
            layers = PackedVoicingLayers{};
            single_voice_layers(&held);
            draws.rewind();
            search = viterbi_entry(layers, slotMelody, slotTension, vl, 5.0, input.scalePitchClasses,
                                   vl.preferredIntervals, guidance, draws);
        }
    }

    const std::vector<Voicing>& path = search.path;
    std::vector<double> previous;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The first slot is compared with an empty chord. `previous` is updated after the call, so
        // each chord is measured against the one before it.
        const auto constraints = build_voice_constraints(previous, path[i].pitches, path[i].position);
        result.constraints.insert(result.constraints.end(), constraints.hard.begin(), constraints.hard.end());
        result.constraints.insert(result.constraints.end(), constraints.soft.begin(), constraints.soft.end());
        previous = path[i].pitches;
        result.roughnessTotal += roughness_penalty(path[i].pitches);
    }

    for (std::size_t v = 0; static_cast<double>(v) < n; ++v) {
        GeneratedVoice voice;
        voice.voiceIndex = static_cast<double>(v);
        // This is the range before any register shift, so notes in a shifted slot may lie outside
        // it. Voices are created even when the path is empty, and then have no notes.
        voice.range = ranges[v];
        result.voices.push_back(std::move(voice));
    }
    for (std::size_t i = 0; i < path.size() && i < states.size(); ++i) {
        const double start = states[i].position;
        const double duration = slot_note_duration(input.skeleton, i);
        // Pitch v of a voicing belongs to voice v. Where a voicing has fewer pitches than there
        // are voices, the remaining voices get no note in that slot.
        for (std::size_t v = 0; v < result.voices.size() && v < path[i].pitches.size(); ++v) {
            result.voices[v].notes.push_back(VoicedNote{path[i].pitches[v], start, duration, true});
        }
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        VoicedChord chord;
        // The plan's chord name and position are preferred; the voicing's own serve only if the
        // path is longer than the plan.
        chord.chord = i < states.size() ? states[i].chord : path[i].chord;
        chord.voicing = path[i].pitches;
        chord.position = i < states.size() ? states[i].position : path[i].position;
        chord.inversion = path[i].inversion;
        result.chordStates.push_back(std::move(chord));
    }

    const double endTime = clock();
    result.generationTime = endTime - startTime;
    result.relaxationLevel = search.relaxationLevel;
    result.constraintsRelaxed = relaxed_groups(search.relaxationLevel);
    // Level 5 is the last row of relaxed_groups, where all constraints have been given up.
    result.fallbackUsed = search.relaxationLevel == 5.0;
    return result;
}

}  // namespace cantor::engine
