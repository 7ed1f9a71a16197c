#include "engine/routes/generate_full.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/chain_driver/adapter_chain_driver.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/theory/melody_line.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/routes/generate_output_wrapping.hpp"
#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/adapters/bass/output_adapter_bass_guard.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/cross_style/output_adapter_chord_tone_coverage.hpp"
#include "engine/adapters/cross_style/output_adapter_final_note_chord.hpp"
#include "engine/adapters/full_chords/output_adapter_full_chords_melody_transparency.hpp"
#include "engine/adapters/cross_style/output_adapter_in_key_guarantee.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_ending_home.hpp"
#include "engine/adapters/cross_style/output_adapter_melody_contour_revoice.hpp"
#include "engine/adapters/cross_style/output_adapter_peak_yield.hpp"
#include "engine/adapters/bass/output_adapter_structural_bass.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/routes/style_rules_guard.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {
namespace {

std::vector<ChordEvent> chord_events(const std::vector<VoicedChord>& chords) {
    std::vector<ChordEvent> events;
    events.reserve(chords.size());
    for (const auto& chord : chords) events.push_back(ChordEvent{chord.position, chord.chord, {}});
    return events;
}

std::vector<double> onsets_of(const std::vector<Note>& melody) {
    std::vector<double> onsets;
    onsets.reserve(melody.size());
    for (const auto& note : melody) onsets.push_back(note.start);
    return onsets;
}

// Fresh per-onset chord pitch classes from a copy of the chord plan, for one pass.
std::vector<std::vector<double>> chord_classes_by_onset(const std::vector<VoicedChord>& chords,
                                                        const std::vector<Note>& melody, double tonic) {
    return build_chord_metadata(chord_events(chords), onsets_of(melody), tonic);
}

// Per melody note, the root of the chord sounding at its start.
std::vector<std::optional<double>> collect_chord_roots_by_position(const std::vector<double>& onsets,
                                                                   const std::vector<VoicedChord>& chords,
                                                                   double tonic) {
    const auto events = chord_events(chords);
    std::vector<std::optional<double>> roots;
    roots.reserve(onsets.size());
    const ChordEventIndex index(events);
    for (std::size_t i = 0; i < onsets.size(); ++i) roots.push_back(chord_symbol_quality(index, onsets[i], i, tonic).root);
    return roots;
}

std::vector<ChordPitchSlot> plan_slots(const std::vector<VoicedChord>& chords, double tonic) {
    std::vector<ChordPitchSlot> slots;
    for (const auto& chord : chords) {
        ChordPitchSlot slot{chord.chord, {}, chord.position};
        for (double pc : numeral_pitch_classes(chord.chord, tonic)) slot.pitches.push_back(pc + 60.0);
        slots.push_back(std::move(slot));
    }
    return slots;
}

AdapterBounds register_context(const std::optional<double>& above, const std::vector<Note>& melody,
                               Side resolvedSide, StyleId style, double voiceCount) {
    std::optional<double> highest;
    std::optional<double> lowest;
    for (const auto& note : melody) {
        // A NaN pitch never wins the comparison.
        if (!highest || note.pitch > *highest) {
            if (!std::isnan(note.pitch)) highest = note.pitch;
        }
        if (!lowest || note.pitch < *lowest) {
            if (!std::isnan(note.pitch)) lowest = note.pitch;
        }
    }
    return build_adapter_bounds(above, highest, lowest, resolvedSide, style, voiceCount);
}

std::optional<double> json_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

}  // namespace

std::string spread_text(const OracleInput& input) {
    double spread = 0.5;
    if (input.advancedShaping && input.advancedShaping->shared.spread) spread = *input.advancedShaping->shared.spread;
    if (spread <= 0.35) return "compact";
    if (spread >= 0.65) return "open";
    return "normal";
}

std::string closeness_text(const OracleInput& input) {
    if (!input.advancedShaping) return "normal";
    std::optional<double> value;
    const auto& shared = input.advancedShaping->shared.extraFields;
    if (const auto it = shared.find("closeness"); it != shared.end()) {
        value = json_number(it->second);
    } else if (const auto& specific = input.advancedShaping->presetSpecific; specific && specific->is_object()) {
        if (const auto found = specific->find("closeness"); found != specific->end()) value = json_number(*found);
    }
    if (!value) return "normal";
    if (*value <= 0.35) return "hug";
    if (*value >= 0.65) return "roomy";
    return "normal";
}

std::optional<std::string> voice_count_notice(const OracleInput& input, const std::string& route,
                                              std::size_t written, std::size_t without_notes) {
    if (input.melodyNotes.empty() || !(static_cast<double>(written) < input.voiceCount)) return std::nullopt;
    std::string notice = std::to_string(written) + " of the " + short_number_text(input.voiceCount) +
                         " voices asked for " + (written == 1 ? "was" : "were") + " written";
    const bool capped = route == "shell-fill" && input.voiceCount > 3.0;
    if (capped) {
        notice += ": this style voices its chords as two outer voices and one inner voice, three voices at most";
    }
    if (without_notes > 0) {
        notice += capped ? ", and" : ":";
        notice += " around this melody the style found no notes for " +
                  (without_notes == 1 ? std::string("one more voice") : std::to_string(without_notes) + " more voices");
    }
    return notice;
}

std::size_t leave_out_voices_without_notes(std::vector<Voice>& voices, std::vector<Side>& sides,
                                           std::vector<Side>* asked_sides) {
    std::size_t kept = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (voices[v].notes.empty()) continue;
        if (kept != v) {
            voices[kept] = std::move(voices[v]);
            if (v < sides.size()) sides[kept] = sides[v];
            if (asked_sides != nullptr && v < asked_sides->size()) (*asked_sides)[kept] = (*asked_sides)[v];
        }
        ++kept;
    }
    const std::size_t left_out = voices.size() - kept;
    voices.resize(kept);
    if (sides.size() > kept) sides.resize(kept);
    if (asked_sides != nullptr && asked_sides->size() > kept) asked_sides->resize(kept);
    return left_out;
}

namespace {

// Notes by where they start, for the notes sounding at a time or over a stretch: only those starting within
// the longest note's length before it can. Under a melody of ringing notes the answer's notices and the pass
// after the guard ask this of every voice note.
class NotesByStart {
public:
    explicit NotesByStart(const std::vector<Note>& notes) : notes_(notes), order_(notes.size()) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        exact_ = std::all_of(notes.begin(), notes.end(),
                             [](const Note& n) { return std::isfinite(n.start) && std::isfinite(n.duration); });
        if (!exact_) return;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
        for (const std::size_t i : order_) {
            starts_.push_back(notes[i].start);
            longest_ = std::max(longest_, notes[i].duration);
        }
    }
    // f(note) for every note that may sound from `from` to `to` (and some more: the caller tells which do).
    template <class F>
    void each_near(double from, double to, F f) const {
        if (!exact_) {
            for (const Note& n : notes_) f(n);
            return;
        }
        const auto begin = std::lower_bound(starts_.begin(), starts_.end(), from - longest_ - 1.0);
        const auto end = std::upper_bound(begin, starts_.end(), to + 1.0);
        for (auto it = begin; it != end; ++it) f(notes_[order_[static_cast<std::size_t>(it - starts_.begin())]]);
    }

private:
    const std::vector<Note>& notes_;
    std::vector<std::size_t> order_;  // by start, as given among equal starts
    std::vector<double> starts_;
    double longest_ = 0.0;
    bool exact_ = true;  // every start and length a number
};

// The note of `voice` heard with a melody onset at t: the last started by t + 0.125 (humanisation may start
// it a little after) that still sounds at t (of notes starting together, the first listed); none where it
// rests.
const Note* struck_with(const Voice& voice, double t) {
    const Note* struck = nullptr;
    for (const Note& note : voice.notes) {
        if (note.start > t + 0.125 || note.start + note.duration <= t + 1e-6) continue;
        if (struck == nullptr || note.start > struck->start) struck = &note;
    }
    return struck;
}

// The same, read off the voice's notes by start.
const Note* struck_with(const NotesByStart& voice, double t) {
    const Note* struck = nullptr;
    voice.each_near(t, t + 0.125, [&](const Note& note) {
        if (note.start > t + 0.125 || note.start + note.duration <= t + 1e-6) return;
        if (struck == nullptr || note.start > struck->start || (note.start == struck->start && &note < struck)) struck = &note;
    });
    return struck;
}

}  // namespace

std::optional<std::string> low_melody_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             const std::vector<Side>& voice_sides,
                                             const std::optional<std::vector<std::vector<double>>>& chords,
                                             const std::vector<std::uint16_t>& fifths, bool own_register,
                                             const std::vector<Side>& asked_sides) {
    enum Reason : unsigned { kNoChordTone = 1u, kOnlyTheFifth = 2u, kNoRoom = 4u };
    unsigned reasons = 0;
    std::vector<double> taken;
    // The notes the melody's line leaves out: a voice placed below keeps its own line over those (the notice of
    // two notes at once says so), unless the chord leaves it no tone under them.
    const MelodyLine line = melody_line(melody);
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const Note& m = melody[i];
        // Over a melody with room under it a voice placed below that sounds over it is no giving way.
        if (!(m.pitch < kLowMelodyPitch)) continue;
        const Note& struck = line.whole ? m : line.notes[line.line_note_of[i]];
        const bool beside = struck.pitch != m.pitch || std::fabs(struck.start - m.start) > 1e-6;
        std::size_t below = 0;
        bool over = false;
        for (std::size_t v = 0; v < voices.size() && v < voice_sides.size(); ++v) {
            if (voice_sides[v] != Side::Below) continue;
            const Note* struck = struck_with(voices[v], m.start);
            if (struck == nullptr) continue;
            ++below;
            over = over || struck->pitch > m.pitch;
        }
        if (!over) continue;
        std::uint16_t chord = 0;
        if (chords && i < chords->size())
            for (double c : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << integer_pitch_class(c));
        // The melody's other notes sounding here are no room for a voice, as the guard counts it.
        taken.clear();
        for (std::size_t j = 0; j < melody.size(); ++j) {
            if (j != i && sounds_at(melody[j], m.start) && std::isfinite(melody[j].pitch)) taken.push_back(melody[j].pitch);
        }
        if (!own_register && chord != 0 && voices_giving_way_over_melody(below, m.pitch, chord, 0, INFINITY, taken) > 0) {
            reasons |= kNoChordTone;
        } else if (!own_register && chord != 0 && i < fifths.size() &&
                   voices_giving_way_over_melody(below, m.pitch, chord, fifths[i], INFINITY, taken) > 0) {
            reasons |= kOnlyTheFifth;
        } else if (!beside) {
            // Lines that keep a register of their own, a chord that leaves tones under the melody that the
            // style's shape (a stack of fourths, a line) cannot reach, or no chord at all: the floor is
            // what leaves them no room.
            reasons |= kNoRoom;
        }
    }
    if (reasons == 0) return std::nullopt;
    // Named as the user placed them: of three placed below a low melody normalisation may keep one there.
    const std::vector<Side>& asked = asked_sides.empty() ? voice_sides : asked_sides;
    const bool one = std::count(asked.begin(), asked.end(), Side::Below) == 1;
    const std::string placed = one ? "the voice placed below sounds" : "the voices placed below sound";
    // One clause a reason, in this order; no chord tone and no room under the melody are said together.
    std::optional<std::string> notice;
    if (reasons & (kNoChordTone | kNoRoom)) {
        const std::string what = (reasons & kNoChordTone) && (reasons & kNoRoom) ? "a chord tone or room for a voice"
                                 : (reasons & kNoChordTone)                      ? "a chord tone"
                                                                                 : "room for a voice";
        notice = "Where the melody goes too low to leave " + what + " under it, " + placed + " above it instead";
    }
    if (reasons & kOnlyTheFifth) {
        notice = joined_notices(notice, "Where the only chord tone under a low melody note is the chord's fifth, " + placed +
                                            " above it rather than stand the chord on its fifth");
    }
    return notice;
}

std::optional<std::string> high_melody_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                              const std::vector<Side>& voice_sides, const std::vector<Side>& asked_sides) {
    const MelodyLine line = melody_line(melody);
    bool under = false;
    for (std::size_t v = 0; v < voices.size() && v < voice_sides.size() && !under; ++v) {
        if (voice_sides[v] != Side::Above) continue;
        const NotesByStart notes(voices[v].notes);
        for (const Note& m : line.notes) {
            const Note* struck = struck_with(notes, m.start);
            if (struck != nullptr && struck->pitch < m.pitch) {
                under = true;
                break;
            }
        }
    }
    if (!under) return std::nullopt;
    const std::vector<Side>& asked = asked_sides.empty() ? voice_sides : asked_sides;
    const bool one = std::count(asked.begin(), asked.end(), Side::Above) == 1;
    return std::string("Where the melody goes too high to leave a chord tone over it clear of a semitone, ") +
           (one ? "the voice placed above sounds" : "the voices placed above sound") + " under it instead";
}

std::optional<std::string> two_notes_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::vector<Side>& voice_sides, const std::vector<Side>& asked_sides) {
    static constexpr const char* kReasons[] = {
        "Where the melody sounds two notes at once, a voice placed below sounds over the lower one",
        "Where the melody sounds two notes at once, a voice placed above sounds under the upper one",
    };
    bool over_lower = false, under_upper = false;
    const NotesByStart by_start(melody);
    std::vector<NotesByStart> voices_by_start;
    for (const Voice& voice : voices) voices_by_start.emplace_back(voice.notes);
    for (const Note& onset : melody) {
        const double t = onset.start;
        std::size_t sounding = 0;
        double highest = -INFINITY, lowest = INFINITY;
        by_start.each_near(t, t, [&](const Note& m) {
            if (!sounds_at(m, t) || std::isnan(m.pitch)) return;
            ++sounding;
            lowest = std::min(lowest, m.pitch);
            highest = std::max(highest, m.pitch);
        });
        if (sounding < 2) continue;
        for (std::size_t v = 0; v < voices.size() && v < voice_sides.size(); ++v) {
            const Note* struck = struck_with(voices_by_start[v], t);
            if (struck == nullptr) continue;
            // A voice asked for below that normalisation moved over the melody is named as placed below.
            const bool asked_below = v < asked_sides.size() ? asked_sides[v] == Side::Below : voice_sides[v] == Side::Below;
            if (voice_sides[v] == Side::Below && struck->pitch > lowest) over_lower = true;
            if (voice_sides[v] == Side::Above && struck->pitch < highest) {
                if (!asked_below) under_upper = true;
                else if (struck->pitch > lowest) over_lower = true;
            }
        }
    }
    std::optional<std::string> notice;
    if (over_lower) notice = joined_notices(notice, std::string(kReasons[0]));
    if (under_upper) notice = joined_notices(notice, std::string(kReasons[1]));
    return notice;
}

std::optional<std::string> joined_notices(std::optional<std::string> first, std::optional<std::string> second) {
    if (!first) return second;
    if (!second) return first;
    // One sentence: the panel gives it its capital and full stop, so the next notice goes on in lower case.
    std::string next = *second;
    if (!next.empty() && next[0] >= 'A' && next[0] <= 'Z') next[0] = static_cast<char>(next[0] - 'A' + 'a');
    return *first + "; " + next;
}

namespace {

// Per melody note, in the chord styles, the fifth of the chord planned there (as bits): the tone on which
// the chord would stand as a 6/4. The guard keeps it from standing lowest at a phrase end; elsewhere the
// voicing passes rarely leave it there.
std::vector<std::uint16_t> chord_fifths(const StyleRulesContext& guarded, bool chord_rules) {
    std::vector<std::uint16_t> fifths(guarded.melody.size(), 0);
    if (!chord_rules || !guarded.chord_roots || !guarded.chord_pitch_classes) return fifths;
    for (std::size_t i = 0; i < fifths.size() && i < guarded.chord_roots->size() &&
                            i < guarded.chord_pitch_classes->size(); ++i) {
        const double root = (*guarded.chord_roots)[i];
        const std::vector<double>& classes = (*guarded.chord_pitch_classes)[i];
        if (std::isfinite(root) && !classes.empty())
            fifths[i] = fifth_of_chord(integer_pitch_class(root), planned_classes(classes));
    }
    return fifths;
}

// Per melody note as given, the entry of the line note struck at its onset.
template <class T>
std::optional<std::vector<T>> per_melody_note(const std::optional<std::vector<T>>& by_line, const MelodyLine& line) {
    if (line.whole || !by_line) return by_line;
    std::vector<T> by_note;
    by_note.reserve(line.line_note_of.size());
    for (const std::size_t k : line.line_note_of) {
        if (k < by_line->size()) by_note.push_back((*by_line)[k]);
    }
    return by_note;
}

// What a finished answer breaks against the melody and between its parts, as a listener counts it: by the
// pitches that sound, not by which voice holds them (the voice-order normalisation and the passes after it
// hand pitches from one voice to another, which no one hears).
struct AnswerFaults {
    std::size_t parallels = 0;   // parallel fifths and octaves
    std::size_t crossings = 0;   // added parts heard on the other side of the melody than placed, at every event
    std::size_t wrong_side = 0;  // the same at the melody's onsets
    std::size_t clashes = 0;     // added notes starting a chromatic semitone from the melody
    std::size_t see_saws = 0;    // octave leaps away and back within a beat on the heard lines
};

// The faults of an answer whose texture is `grid`: the melody as part 0, then the voices (`sides`, one a voice).
AnswerFaults answer_faults_on(const OracleInput& input, const SoundingGrid& grid, const std::vector<Side>& sides) {
    AnswerFaults f;
    f.parallels = parallel_perfects_in(grid).size();
    std::vector<double> sounding(grid.parts.size());
    std::vector<std::int32_t> before(grid.parts.size(), -1);
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        sounding_pitches(grid, e, sounding);
        const std::size_t off_side = heard_off_side(grid, e, sides);
        f.crossings += off_side;
        const double m = sounding[0];
        const std::int32_t melody_note = sounding_note(grid, e, 0);
        const bool onset = melody_note >= 0 &&
                           input.melodyNotes[static_cast<std::size_t>(melody_note)].start >= grid.times[e] - 1e-6;
        if (onset) f.wrong_side += off_side;
        for (std::size_t k = 1; k < grid.parts.size(); ++k) {
            const std::int32_t note = sounding_note(grid, e, k);
            const bool starts = note >= 0 && note != before[k];
            before[k] = note;
            const double p = sounding[k];
            if (std::isnan(p) || std::isnan(m)) continue;
            if (starts && chromatic_clash(p, m, input.scalePitchClasses)) ++f.clashes;
        }
    }
    f.see_saws = heard_see_saws(grid);
    return f;
}

AnswerFaults answer_faults(const OracleInput& input, const std::vector<Voice>& voices) {
    const SoundingGrid grid = sounding_grid(input.melodyNotes, voices);
    return answer_faults_on(input, grid, melody_sides_of_voices(input, voices.size()));
}

// The parallels of part `part` with any other moving into the events from `from` to `to` and the one after.
std::size_t parallels_of_part_around(const SoundingGrid& grid, std::size_t part, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    if (event_count(grid) == 0) return 0;
    const std::size_t last = std::min(to + 1, event_count(grid) - 1);
    for (std::size_t e = std::max<std::size_t>(from, 1); e <= last; ++e) {
        for (std::size_t q = 0; q < grid.parts.size(); ++q) {
            if (q != part && parallel_perfect_at(grid, e, std::min(part, q), std::max(part, q)) != ParallelPerfect::none) ++count;
        }
    }
    return count;
}

// What of answer_faults_on a change of part `part`'s pitch over the events from `from` to `to` can change
// (all but the see-saws, which the heard lines carry on past them): its parallels into and out of them, the
// crossings and wrong sides there and its clashes where it starts a note there.
AnswerFaults faults_of_part_around(const OracleInput& input, const SoundingGrid& grid, const std::vector<Side>& sides,
                                   std::size_t part, std::size_t from, std::size_t to) {
    AnswerFaults f;
    f.parallels = parallels_of_part_around(grid, part, from, to);
    for (std::size_t e = from; e <= to; ++e) {
        const std::size_t off_side = heard_off_side(grid, e, sides);
        f.crossings += off_side;
        const std::int32_t melody_note = sounding_note(grid, e, 0);
        if (melody_note >= 0 && input.melodyNotes[static_cast<std::size_t>(melody_note)].start >= grid.times[e] - 1e-6)
            f.wrong_side += off_side;
        const std::int32_t note = sounding_note(grid, e, part);
        if (note < 0 || (e > 0 && sounding_note(grid, e - 1, part) == note)) continue;
        const double p = sounding_pitch(grid, e, part), m = sounding_pitch(grid, e, 0);
        if (!std::isnan(p) && !std::isnan(m) && chromatic_clash(p, m, input.scalePitchClasses)) ++f.clashes;
    }
    return f;
}

// Per part, per note: the first and last event of `grid` it sounds in (from past to where it never does).
std::vector<std::vector<std::pair<std::size_t, std::size_t>>> note_spans(const SoundingGrid& grid) {
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> spans(grid.parts.size());
    for (std::size_t k = 0; k < grid.parts.size(); ++k) spans[k].assign(grid.parts[k]->size(), {1, 0});
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        for (std::size_t k = 0; k < grid.parts.size(); ++k) {
            const std::int32_t note = sounding_note(grid, e, k);
            if (note < 0) continue;
            auto& span = spans[k][static_cast<std::size_t>(note)];
            if (span.first > span.second) span.first = e;
            span.second = e;
        }
    }
    return spans;
}

// The melody's lowest notes as one line: at each onset of its line, and where a note enters beside it, the
// lowest note sounding, from there until the next such onset that strikes another at most; one held on under
// the line stays one note.
Voice lowest_melody_line(const std::vector<Note>& melody, const MelodyLine& line) {
    std::vector<double> onsets;
    for (const Note& onset : line.notes) onsets.push_back(onset.start);
    for (const std::size_t i : line.entering) onsets.push_back(melody[i].start);
    std::sort(onsets.begin(), onsets.end());
    Voice lowest_line;
    for (const double t : onsets) {
        const Note* lowest = nullptr;
        for (const Note& m : melody) {
            if (sounds_at(m, t) && std::isfinite(m.pitch) && (lowest == nullptr || m.pitch < lowest->pitch)) lowest = &m;
        }
        if (lowest == nullptr) continue;
        std::vector<Note>& notes = lowest_line.notes;
        if (!notes.empty() && notes.back().pitch == lowest->pitch && notes.back().start + notes.back().duration > t - 1e-6)
            continue;
        if (!notes.empty()) notes.back().duration = std::min(notes.back().duration, t - notes.back().start);
        Note& held = notes.emplace_back();
        held.pitch = lowest->pitch;
        held.start = t;
        held.duration = lowest->start + lowest->duration - t;
    }
    return lowest_line;
}

// The onsets while `note` sounds where every note sounding (the melody's and the voices') makes a major or
// minor triad with its fifth lowest (a 6/4), and those where three parts or more sound two classes or fewer
// (a hollow chord).
struct HeardWhile {
    std::size_t six_fours = 0;
    std::size_t hollow = 0;
};

HeardWhile heard_while(const std::vector<Voice>& voices, const std::vector<Note>& melody, const Note& note) {
    const double end = note.start + note.duration;
    std::vector<double> times{note.start};
    const auto starts_within = [&](const Note& n) { return n.start > note.start + 1e-6 && n.start < end - 1e-6; };
    for (const Note& m : melody) {
        if (starts_within(m)) times.push_back(m.start);
    }
    for (const Voice& voice : voices) {
        for (const Note& n : voice.notes) {
            if (starts_within(n)) times.push_back(n.start);
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end(), [](double a, double b) { return b - a < 1e-6; }), times.end());
    HeardWhile heard;
    for (const double t : times) {
        std::uint16_t classes = 0;
        double lowest = INFINITY;
        std::size_t parts = 0;
        const auto take = [&](const Note& n) {
            if (!std::isfinite(n.pitch) || !sounds_at(n, t)) return;
            classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(n.pitch));
            lowest = std::min(lowest, n.pitch);
            ++parts;
        };
        for (const Note& m : melody) take(m);
        for (const Voice& voice : voices) {
            for (const Note& n : voice.notes) take(n);
        }
        if (!std::isfinite(lowest)) continue;
        if (parts >= 3 && std::popcount(classes) <= 2) ++heard.hollow;
        const int fifth = integer_pitch_class(lowest);
        const int root = (fifth + 5) % 12;
        for (const int third : {3, 4}) {
            const auto triad = static_cast<std::uint16_t>((1u << root) | (1u << ((root + third) % 12)) | (1u << fifth));
            if (classes == triad) ++heard.six_fours;
        }
    }
    return heard;
}

// Whether two pitches lie a semitone apart in any octave.
bool a_semitone_apart(double a, double b) {
    const int apart = (integer_pitch_class(a) - integer_pitch_class(b) + 12) % 12;
    return apart == 1 || apart == 11;
}

// Where the melody sounds two notes at once, the chords are planned on its line alone, and a voice may still
// start a semitone from a note beside the line where the guard's mends left it: its chord leaves that note out,
// and every move of the voices around it makes a parallel or crosses one. Such a note takes the nearest pitch
// that strikes no semitone against the melody sounding there: a tone of the chord (its fifth last where the
// note is the lowest sounding), or, for a note already off the chord, one the melody sounds there or one of
// the key; a tone of the chord never leaves it, and no move makes another 6/4 while the note sounds. It keeps
// its side of every melody note (or takes the side it was placed on, or, placed below a low melody, gives way
// over it, as the notice then tells), passes no other voice (meeting one on its pitch comes last), leaps from
// and to its neighbours no further than a minor sixth (a held drone a fifth) or than it did, strikes no more
// semitones than before against what sounds while it lasts, and leaves the answer no worse as it sounds. A
// note doubling one of two melody notes a semitone apart strikes only the melody's own semitone and stays
// (over F#2 held under a final G2 the bass keeps its G); at the end the lowest part keeps to the chord's root
// or third. A held drone may only turn from the key's tonic to its fifth or back, by a fifth or a fourth (where
// the melody strikes notes beside its line, whatever the chord planned there), and not at the end.
void part_semitones_beside_line(std::vector<Voice>& voices, const OracleInput& input, const MelodyLine& line,
                                const std::optional<std::vector<std::vector<double>>>& chords,
                                const std::optional<std::vector<double>>& roots, const std::vector<bool>& held) {
    const std::vector<Note>& melody = input.melodyNotes;
    std::uint16_t scale = 0;
    for (double pc : input.scalePitchClasses) scale |= static_cast<std::uint16_t>(1u << integer_pitch_class(pc));
    const auto overlaps = [](const Note& a, const Note& b) {
        return a.start < b.start + b.duration - 1e-6 && b.start < a.start + a.duration - 1e-6;
    };
    const std::vector<Side> sides = melody_sides_of_voices(input, voices.size());
    const NotesByStart melody_by_start(melody);
    // The parallels count on the melody's line and on its lowest notes as well, which move in parallel with a
    // voice as audibly; the lowest notes ride as one more part after the voices.
    std::vector<Voice> parts = voices;
    parts.push_back(lowest_melody_line(melody, line));
    // A note's new pitch changes which note sounds where only in a voice that starts two notes together (the
    // grid hears the higher): elsewhere the two textures are read once, and a move is weighed on the events its
    // note sounds in.
    const bool one_line_each = std::all_of(voices.begin(), voices.end(), [](const Voice& voice) {
        return std::adjacent_find(voice.notes.begin(), voice.notes.end(),
                                  [](const Note& a, const Note& b) { return a.start == b.start; }) == voice.notes.end();
    });
    std::optional<SoundingGrid> heard, heard_on_line;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> spans, spans_on_line;
    if (one_line_each) {
        heard = sounding_grid(melody, voices);
        heard_on_line = sounding_grid(line.notes, parts);
        spans = note_spans(*heard);
        spans_on_line = note_spans(*heard_on_line);
    }
    const auto parallels = [&] {
        if (heard_on_line) return parallel_perfects_in(*heard_on_line).size();
        for (std::size_t v = 0; v < voices.size(); ++v) parts[v].notes = voices[v].notes;
        return parallel_perfects_in(sounding_grid(line.notes, parts)).size();
    };
    AnswerFaults was = heard ? answer_faults_on(input, *heard, sides) : answer_faults(input, voices);
    std::size_t parallels_were = parallels();
    for (std::size_t v = 0; v < voices.size(); ++v) {
        // A held drone keeps to the key's tonic and fifth: it may take the other of them, whatever the chord
        // planned there, where the melody strikes notes beside its line.
        const bool drone = v < held.size() && held[v];
        const bool drone_turns = drone && strikes_beside_line(line, melody.size());
        // Only where the melody strikes notes beside its line: notes ringing on under the next are the line.
        const bool unison_may = !drone && strikes_beside_line(line, melody.size());
        const int tonic = integer_pitch_class(input.tonic);
        const std::uint16_t drone_classes = static_cast<std::uint16_t>((1u << tonic) | (1u << ((tonic + 7) % 12)));
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) {
            const Note note = voices[v].notes[i];
            const double p = note.pitch;
            if (!std::isfinite(p)) continue;
            std::uint16_t sounding_classes = 0;
            std::size_t sounding = 0;
            melody_by_start.each_near(note.start, note.start, [&](const Note& m) {
                if (!sounds_at(m, note.start) || !std::isfinite(m.pitch)) return;
                ++sounding;
                sounding_classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(m.pitch));
            });
            // It strikes a semitone against one of them where a class a semitone from its own sounds.
            const int own_class = integer_pitch_class(p);
            const bool strikes = (sounding_classes & ((1u << ((own_class + 1) % 12)) | (1u << ((own_class + 11) % 12)))) != 0;
            if (sounding < 2 || !strikes || (sounding_classes & (1u << own_class))) continue;
            // The drone ends where its passes bring it home.
            const bool ending = !line.notes.empty() && sounds_at(note, line.notes.back().start);
            if (drone && ending) continue;
            // The melody's and the other voices' notes sounding while it lasts.
            std::vector<double> heard_melody, heard_voices;
            melody_by_start.each_near(note.start, note.start + note.duration, [&](const Note& m) {
                if (std::isfinite(m.pitch) && overlaps(m, note)) heard_melody.push_back(m.pitch);
            });
            for (std::size_t w = 0; w < voices.size(); ++w) {
                if (w == v) continue;
                for (const Note& o : voices[w].notes) {
                    if (std::isfinite(o.pitch) && overlaps(o, note)) heard_voices.push_back(o.pitch);
                }
            }
            const auto semitones = [&](double q, const std::vector<double>& with) {
                return std::count_if(with.begin(), with.end(), [&](double o) { return a_semitone_apart(q, o); });
            };
            const auto keeps_side = [&](double q, const std::vector<double>& with) {
                return std::all_of(with.begin(), with.end(), [&](double o) { return o == p || (q != o && (q > o) == (p > o)); });
            };
            // Besides its side of each melody note, a voice may take the side it was placed on of them all, or,
            // placed below a low melody, give way over them all, as the voices placed below do there.
            const Side placed = v < sides.size() ? sides[v] : Side::None;
            const auto over_all = [&](double q) {
                return std::all_of(heard_melody.begin(), heard_melody.end(), [&](double m) { return q > m; });
            };
            const auto under_all = [&](double q) {
                return std::all_of(heard_melody.begin(), heard_melody.end(), [&](double m) { return q < m; });
            };
            const bool low = std::any_of(heard_melody.begin(), heard_melody.end(), [](double m) { return m < kLowMelodyPitch; });
            const auto side_of_melody = [&](double q) {
                if (keeps_side(q, heard_melody) || (placed == Side::Below && under_all(q)) ||
                    (placed == Side::Above && over_all(q)))
                    return 0;
                return placed == Side::Below && low && over_all(q) ? 1 : -1;
            };
            // The chord at its start, on the line the chords were planned on.
            std::uint16_t chord = 0;
            int fifth = -1;
            std::size_t k = 0;
            while (k + 1 < line.notes.size() && line.notes[k + 1].start <= note.start + 1e-6) ++k;
            if (chords && k < chords->size()) {
                for (double pc : (*chords)[k]) chord |= static_cast<std::uint16_t>(1u << integer_pitch_class(pc));
            }
            int root = -1;
            if (roots && k < roots->size()) {
                root = integer_pitch_class((*roots)[k]);
                fifth = (root + 7) % 12;
            }
            // What else sounds at its start: the lowest pitch, and the classes; and the highest melody note,
            // two octaves over which no voice is taken.
            double lowest_else = INFINITY, highest = -INFINITY;
            std::uint16_t heard_classes = sounding_classes;
            melody_by_start.each_near(note.start, note.start, [&](const Note& m) {
                if (!sounds_at(m, note.start) || !std::isfinite(m.pitch)) return;
                lowest_else = std::min(lowest_else, m.pitch);
                highest = std::max(highest, m.pitch);
            });
            for (std::size_t w = 0; w < voices.size(); ++w) {
                if (w == v) continue;
                for (const Note& o : voices[w].notes) {
                    if (!std::isfinite(o.pitch) || !sounds_at(o, note.start)) continue;
                    lowest_else = std::min(lowest_else, o.pitch);
                    heard_classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(o.pitch));
                }
            }
            // Its neighbours in the voice, where no rest parts them from it: a leap over a rest is heard less.
            const std::vector<Note>& own = voices[v].notes;
            const double* before = i > 0 && own[i - 1].start + own[i - 1].duration > note.start - 1e-6 ? &own[i - 1].pitch : nullptr;
            const double* after = i + 1 < own.size() && own[i + 1].start < note.start + note.duration + 1e-6 ? &own[i + 1].pitch : nullptr;
            // A leap of a ninth or more stands only where the note leapt so far already.
            const auto leaps_within = [&](double q, const double* other) {
                if (other == nullptr || !std::isfinite(*other)) return true;
                const double was = std::fabs(p - *other), now = std::fabs(q - *other);
                return now <= std::max(was, drone ? 7.0 : 8.0);
            };
            struct Offer {
                bool meets_melody;
                int side;  // 0 on its side, 1 giving way
                bool meets;
                int rank;
                bool sounds_already;  // its class sounds there already: the chord would sound hollower
                double distance;
                double pitch;
            };
            std::vector<Offer> offers;
            for (int step = -7; step <= 7; ++step) {
                const double q = p + step;
                if (step == 0 || q < kLowestVoicePitch || q > 108.0) continue;
                const int pc = integer_pitch_class(q);
                int rank = drone                   ? ((drone_classes & (1u << pc)) ? 0 : -1)
                           : (chord & (1u << pc)) ? (pc == fifth && q < lowest_else ? 1 : 0)
                           : (sounding_classes & (1u << pc)) ? 2
                           : (scale & (1u << pc))            ? 3
                                                             : -1;
                if (rank < 0 || semitones(q, heard_melody) > semitones(p, heard_melody)) continue;
                // Last of all, a voice may meet a melody note beside the line on its pitch, in unison with it.
                bool meets_melody = false;
                melody_by_start.each_near(note.start, note.start, [&](const Note& m) {
                    meets_melody = meets_melody || (unison_may && sounds_at(m, note.start) && m.pitch == q && q < highest);
                });
                // A tone of the chord leaves it for no other but such a unison; a drone keeps to the tonic and fifth
                // whatever the chord.
                if (!drone_turns && !meets_melody && (chord & (1u << integer_pitch_class(p))) && !(chord & (1u << pc))) continue;
                // At the end, the lowest part stands on the chord's root or third.
                const int over_root = (pc - root + 12) % 12;
                if (ending && q < lowest_else && !(root >= 0 && (chord & (1u << pc)) && over_root <= 4 && over_root != 1 && over_root != 2))
                    continue;
                bool strikes_melody = false;
                melody_by_start.each_near(note.start, note.start, [&](const Note& m) {
                    strikes_melody = strikes_melody ||
                                     (sounds_at(m, note.start) && std::isfinite(m.pitch) && a_semitone_apart(q, m.pitch));
                });
                if (strikes_melody) continue;
                // Meeting it, the voice keeps its side of every other melody note.
                const int side = !meets_melody ? side_of_melody(q)
                                 : std::all_of(heard_melody.begin(), heard_melody.end(),
                                               [&](double o) { return o == p || o == q || (q > o) == (p > o); })
                                     ? 0
                                     : -1;
                if (side < 0 || (q > p && q > highest + 24.0)) continue;
                // Last, it may meet another voice on its pitch, never pass one.
                const bool meets = std::find(heard_voices.begin(), heard_voices.end(), q) != heard_voices.end();
                if (!std::all_of(heard_voices.begin(), heard_voices.end(),
                                 [&](double o) { return o == p || o == q || (q > o) == (p > o); }))
                    continue;
                if (semitones(q, heard_voices) > semitones(p, heard_voices)) continue;
                if (!leaps_within(q, before) || !leaps_within(q, after)) continue;
                offers.push_back(
                    Offer{meets_melody, side, meets, rank, ((heard_classes >> pc) & 1u) != 0, std::fabs(q - p), q});
            }
            std::stable_sort(offers.begin(), offers.end(), [](const Offer& a, const Offer& b) {
                if (a.meets_melody != b.meets_melody) return !a.meets_melody;
                if (a.side != b.side) return a.side < b.side;
                if (a.meets != b.meets) return !a.meets;
                if (a.rank != b.rank) return a.rank < b.rank;
                if (a.sounds_already != b.sounds_already) return !a.sounds_already;
                return a.distance < b.distance;
            });
            const HeardWhile heard_before = heard_while(voices, melody, note);
            const auto set_pitch = [&](double q) {
                voices[v].notes[i].pitch = q;
                parts[v].notes[i].pitch = q;
            };
            // On the textures read once: what the note's events hold of the faults as it stands.
            const std::pair<std::size_t, std::size_t> none{1, 0};
            const std::pair<std::size_t, std::size_t> span = heard ? spans[v + 1][i] : none;
            const std::pair<std::size_t, std::size_t> span_on_line = heard ? spans_on_line[v + 1][i] : none;
            const auto around = [&] {
                return span.first <= span.second ? faults_of_part_around(input, *heard, sides, v + 1, span.first, span.second)
                                                 : AnswerFaults{};
            };
            const auto parallels_around = [&] {
                return span_on_line.first <= span_on_line.second
                           ? parallels_of_part_around(*heard_on_line, v + 1, span_on_line.first, span_on_line.second)
                           : 0;
            };
            const AnswerFaults around_was = heard ? around() : AnswerFaults{};
            const std::size_t parallels_around_were = heard ? parallels_around() : 0;
            for (const Offer& offer : offers) {
                set_pitch(offer.pitch);
                const HeardWhile heard_now = heard_while(voices, melody, note);
                if (heard_now.six_fours > heard_before.six_fours || heard_now.hollow > heard_before.hollow) {
                    set_pitch(p);
                    continue;
                }
                AnswerFaults now;
                std::size_t parallels_now = 0;
                if (heard) {
                    const AnswerFaults around_now = around();
                    now.parallels = was.parallels + around_now.parallels - around_was.parallels;
                    now.crossings = was.crossings + around_now.crossings - around_was.crossings;
                    now.wrong_side = was.wrong_side + around_now.wrong_side - around_was.wrong_side;
                    now.clashes = was.clashes + around_now.clashes - around_was.clashes;
                    now.see_saws = heard_see_saws(*heard);
                    parallels_now = parallels_were + parallels_around() - parallels_around_were;
                } else {
                    now = answer_faults(input, voices);
                    parallels_now = parallels();
                }
                // Giving way crosses the melody's line by design; the notice tells it.
                const bool crosses_no_more = offer.side > 0 || (now.crossings <= was.crossings && now.wrong_side <= was.wrong_side);
                if (now.parallels <= was.parallels && parallels_now <= parallels_were && crosses_no_more &&
                    now.clashes <= was.clashes && now.see_saws <= was.see_saws) {
                    was = now;
                    parallels_were = parallels_now;
                    break;
                }
                set_pitch(p);
            }
        }
    }
}

// Where a melody note enters beside the line, between its onsets (a drone coming in half-way through a held
// note), a voice holding a note a semitone from it, in any octave, strikes that note again there: the voices
// were written against the line, which strikes nothing there, and the guard can then take the rest of the note
// off the semitone. Returns where a voice did so, as (voice, beat).
std::vector<std::pair<std::size_t, double>> strike_again_where_notes_enter(std::vector<Voice>& voices,
                                                                           const std::vector<Note>& melody,
                                                                           const MelodyLine& line) {
    std::vector<std::pair<std::size_t, double>> struck;
    for (const std::size_t i : line.entering) {
        const Note& m = melody[i];
        const double t = m.start;
        if (!std::isfinite(m.pitch)) continue;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            std::vector<Note>& notes = voices[v].notes;
            for (std::size_t n = 0; n < notes.size(); ++n) {
                const Note note = notes[n];
                if (!(note.start < t - 1e-6 && t < note.start + note.duration - 1e-6) || !a_semitone_apart(note.pitch, m.pitch))
                    continue;
                notes[n].duration = t - note.start;
                Note rest = note;
                rest.start = t;
                rest.duration = note.start + note.duration - t;
                notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(n) + 1, std::move(rest));
                struck.emplace_back(v, t);
                break;
            }
        }
    }
    return struck;
}

// A note struck again there that no pass took off its pitch is one note again.
void join_notes_struck_again(std::vector<Voice>& voices, const std::vector<std::pair<std::size_t, double>>& struck) {
    for (const auto& [v, t] : struck) {
        if (v >= voices.size()) continue;
        std::vector<Note>& notes = voices[v].notes;
        for (std::size_t n = 1; n < notes.size(); ++n) {
            Note& before = notes[n - 1];
            if (std::fabs(notes[n].start - t) > 1e-9 || std::fabs(before.start + before.duration - t) > 1e-9 ||
                before.pitch != notes[n].pitch)
                continue;
            before.duration = notes[n].start + notes[n].duration - before.start;
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(n));
            break;
        }
    }
}

// Where the melody sounds notes together, a held drone struck again on a pitch a semitone (any octave) from one
// of them, where the mends found no drone tone free of it, is held on from the drone note before it instead, as
// under the melody's line alone it rang on: the whole note, or else up to the first onset where its pitch sounds
// clean; a note sounding on into the last onset keeps its pitch from there, where the drone comes home. A hold
// stands where the held pitch sounds no more semitones against the melody than the note it replaces and on its
// side of no fewer melody notes, leaps no further than the drone leapt into or out of the note (or a fifth) and
// no more often a ninth or more, makes no 6/4 or hollow chord, and leaves the answer no worse.
void hold_drones_over_semitones(std::vector<Voice>& voices, const OracleInput& input, const MelodyLine& line,
                                const std::vector<bool>& held) {
    const std::vector<Note>& melody = input.melodyNotes;
    if (line.notes.empty()) return;
    const double last_onset = line.notes.back().start;
    // Whether `pitch` struck at `t` is a semitone from a melody note sounding there (and how many sound).
    const auto strikes_at = [&](double pitch, double t, std::size_t* sounding) {
        bool strikes = false, doubles = false;
        for (const Note& m : melody) {
            if (!std::isfinite(m.pitch) || !sounds_at(m, t)) continue;
            if (sounding != nullptr) ++*sounding;
            strikes = strikes || a_semitone_apart(pitch, m.pitch);
            doubles = doubles || integer_pitch_class(m.pitch) == integer_pitch_class(pitch);
        }
        return strikes && !doubles;
    };
    const auto semitones_over = [&](double pitch, double from, double to) {
        return std::count_if(melody.begin(), melody.end(), [&](const Note& m) {
            return std::isfinite(m.pitch) && m.start < to - 1e-6 && from < m.start + m.duration - 1e-6 &&
                   a_semitone_apart(pitch, m.pitch);
        });
    };
    std::vector<Voice> parts = voices;
    parts.push_back(lowest_melody_line(melody, line));
    const auto parallels = [&] {
        for (std::size_t v = 0; v < voices.size(); ++v) parts[v].notes = voices[v].notes;
        return parallel_perfects_in(sounding_grid(line.notes, parts)).size();
    };
    const std::vector<Side> sides = melody_sides_of_voices(input, voices.size());
    for (std::size_t v = 0; v < voices.size() && v < held.size(); ++v) {
        if (!held[v]) continue;
        // The melody notes sounding over a span that `pitch` would sound on the other side of than placed.
        const Side side = v < sides.size() ? sides[v] : Side::Below;
        const auto crossings_over = [&](double pitch, double from, double to) {
            return std::count_if(melody.begin(), melody.end(), [&](const Note& m) {
                return std::isfinite(m.pitch) && m.start < to - 1e-6 && from < m.start + m.duration - 1e-6 &&
                       (side == Side::Above ? pitch < m.pitch : pitch > m.pitch);
            });
        };
        for (std::size_t i = 1; i < voices[v].notes.size(); ++i) {
            const Note before = voices[v].notes[i - 1];
            const Note note = voices[v].notes[i];
            std::size_t sounding = 0;
            if (!std::isfinite(before.pitch) || !std::isfinite(note.pitch) ||
                std::fabs(before.start + before.duration - note.start) > 1e-6 || note.start > last_onset - 1e-6 ||
                !strikes_at(note.pitch, note.start, &sounding) || sounding < 2)
                continue;
            const double end = note.start + note.duration;
            std::vector<double> untils;
            if (end <= last_onset + 1e-6) untils.push_back(end);
            else if (!strikes_at(note.pitch, last_onset, nullptr)) untils.push_back(last_onset);
            double first_clean = INFINITY;
            for (const Note& m : melody) {
                if (m.start > note.start + 1e-6 && m.start < std::min(end, last_onset) - 1e-6 &&
                    !strikes_at(note.pitch, m.start, nullptr))
                    first_clean = std::min(first_clean, m.start);
            }
            if (std::isfinite(first_clean)) untils.push_back(first_clean);
            const AnswerFaults was = answer_faults(input, voices);
            const std::size_t parallels_were = parallels();
            const std::vector<Note> kept = voices[v].notes;
            bool stands = false;
            for (const double until : untils) {
                if (semitones_over(before.pitch, note.start, until) > semitones_over(note.pitch, note.start, until)) continue;
                if (crossings_over(before.pitch, note.start, until) > crossings_over(note.pitch, note.start, until)) continue;
                // Held on whole, the leaps into and out of the note become one, from the note before to the next.
                const std::vector<Note>& notes = voices[v].notes;
                if (until >= end - 1e-6 && i + 1 < notes.size() && std::fabs(notes[i + 1].start - end) <= 1e-6 &&
                    std::isfinite(notes[i + 1].pitch)) {
                    const double into = std::fabs(note.pitch - before.pitch), out = std::fabs(notes[i + 1].pitch - note.pitch);
                    const double leaps = std::fabs(notes[i + 1].pitch - before.pitch);
                    if (leaps > std::max({into, out, 7.0}) || (leaps >= 9.0) > (into >= 9.0) + (out >= 9.0)) continue;
                }
                const HeardWhile heard_before = heard_while(voices, melody, Note{note.pitch, note.start, until - note.start});
                std::vector<Note>& own = voices[v].notes;
                own[i - 1].duration = until - before.start;
                if (until < end - 1e-6) {
                    own[i].start = until;
                    own[i].duration = end - until;
                } else {
                    own.erase(own.begin() + static_cast<std::ptrdiff_t>(i));
                    // The same pitch struck again right after it is held on too.
                    if (i < own.size() && own[i].pitch == before.pitch && std::fabs(own[i].start - end) <= 1e-6) {
                        own[i - 1].duration = own[i].start + own[i].duration - before.start;
                        own.erase(own.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                }
                const HeardWhile heard_now = heard_while(voices, melody, Note{before.pitch, note.start, until - note.start});
                const AnswerFaults now = answer_faults(input, voices);
                if (heard_now.six_fours <= heard_before.six_fours && heard_now.hollow <= heard_before.hollow &&
                    now.parallels <= was.parallels && now.crossings <= was.crossings && now.wrong_side <= was.wrong_side &&
                    now.clashes <= was.clashes && now.see_saws <= was.see_saws && parallels() <= parallels_were) {
                    stands = true;
                    break;
                }
                voices[v].notes = kept;
            }
            if (stands) --i;  // the note now after the held one is weighed in its turn
        }
    }
}

// One answer from the planned pipeline: the chain, the late passes, the style-rules guard and the wrapping.
struct Finished {
    GenerateFullResponse response;
    std::size_t parallel_repairs_across = 0;
};

// The chain and the late passes are written against the melody's line, with the phrases renumbered for it;
// the guard and the notice read every melody note as well.
Finished finish_generation(const PlanPipelineRequest& request, const MelodyLine& line,
                           const std::vector<PhraseBoundary>& phrases, const PipelineResponse& pipeline,
                           bool parallel_repair_across) {
    const OracleInput& input = request.input;
    const GenerationOutput& arrangement = pipeline.tier3Output;
    const std::vector<Note>& melody = line.notes;
    const std::string& preset = input.preset;
    const std::optional<std::string>& placement = input.placement;
    const StyleId style = input.styleId;
    const Side side = input.side;
    // Where the pipeline moved the voices to both sides; read once from its answer.
    const std::optional<std::string>& resolvedPlacement = pipeline.softRedistribution.placement;
    const Side resolvedSide = parse_side(resolvedPlacement ? &*resolvedPlacement : nullptr);
    const double tonic = input.tonic;

    const std::optional<double> above =
        pipeline.softRedistribution.aboveVoiceCount ? pipeline.softRedistribution.aboveVoiceCount : input.aboveVoiceCount;

    AdapterRunInput chainInput;
    chainInput.route_output.quality_score = arrangement.qualityScore.overallScore;
    chainInput.route_output.voicing_mode = arrangement.metadata.openThirdsOrientation;
    chainInput.voices = arrangement.voices;
    for (const auto& chord : arrangement.chordStates) {
        chainInput.chord_slots.push_back(
            ChordSlot{chord.chord, numeral_pitch_classes(chord.chord, tonic), chord.position, chord.inversion});
    }
    chainInput.tonic = tonic;
    chainInput.above_voice_count = above;
    chainInput.melody = melody;
    chainInput.side = resolvedPlacement;
    chainInput.placement_hint = placement;
    chainInput.scale_pitch_classes = input.scalePitchClasses;
    chainInput.style_id = preset;
    chainInput.style = style;
    chainInput.side_kind = resolvedSide;
    chainInput.placement_kind = side;
    chainInput.role_hint = input.resolvedFourPartRole;
    chainInput.spacing = spread_text(input);
    chainInput.closeness = closeness_text(input);
    // A style that forbids parallel fifths and octaves: no late pass below that moves a note makes one.
    const bool forbid_parallels = !input.styleProfile.voiceLeading.allowParallelPerfects;
    chainInput.forbid_parallel_perfects = forbid_parallels;
    chainInput.parallel_repair_across = parallel_repair_across;
    AdapterRunOutput chained = adapter_chain_driver(chainInput);

    std::vector<Voice>& voices = chained.voices;
    const std::vector<VoicedChord>& chords = arrangement.chordStates;
    auto n = [&] { return voices.size(); };

    output_adapter_full_chords_melody_transparency(voices, melody, style, side, forbid_parallels);

    if (style == StyleId::BasicTriads && !melody.empty()) {
        if (n() >= 2 && !cw_no_contour_revoice()) {
            // The revoice moves voices above the melody only: it keeps them under their register's
            // ceiling, which lies below 96 under all but high melodies.
            const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
            // Three voices above keep their order through it; with fewer above it rarely crosses them.
            output_adapter_melody_contour_revoice(
                voices, MelodyContourRevoiceContext{chord_classes_by_onset(chords, melody, tonic), melody,
                                                    std::min(96.0, bounds.above_ceiling), true,
                                                    side == Side::Above && n() >= 3, forbid_parallels});
        }
        if (n() >= 2 && !cw_no_crowding()) {
            relieve_melody_band_crowding(voices, melody, chord_classes_by_onset(chords, melody, tonic), 96.0,
                                         !cw_no_crowding_lone_skip(), forbid_parallels);
        }
        if (n() >= 1 && !cw_no_chord_coverage()) {
            output_adapter_chord_tone_coverage(
                voices, ChordToneCoverageContext{chord_classes_by_onset(chords, melody, tonic), melody, 0.0, 24.0, 96.0,
                                                 true, std::nullopt, input.scalePitchClasses, forbid_parallels});
        }
        if (n() >= 1 && !cw_no_root_bass()) {
            output_adapter_structural_bass(
                voices, StructuralBassContext{collect_chord_roots_by_position(onsets_of(melody), chords, tonic), melody,
                                              24.0, 96.0, true, forbid_parallels});
        }
        if (side == Side::Both && n() >= 2 && cw_peak_yield()) {
            const auto boundaries = collect_phrase_boundary_positions(phrases, melody.size());
            auto windows = output_adapter_peak_yield(melody, boundaries, 16.0);
            peak_yield_window(voices, PeakYieldContext{std::move(windows), chord_classes_by_onset(chords, melody, tonic),
                                                       melody, true});
        }
    }

    // Only Full Chords' late passes before it make parallels for the guard to keep from growing; in the
    // other chord styles it moves by its own rule alone.
    if (is_chord_style(style) && n() >= 2 && !melody.empty() && !cw_no_bass_guard()) {
        output_adapter_bass_guard(voices, BassGuardContext{chords, melody, tonic, true,
                                                           forbid_parallels && style == StyleId::BasicTriads});
    }

    // The restacks above the melody keep their tones under a ceiling, and under the bound over the melody:
    // a chord of one or two pitch classes would otherwise climb two octaves over it. Smooth and Soulful
    // Chords take the upper voices' ceilings of the split geometry; Full Chords, whose spread stack left the
    // melody far below, keeps within a tenth over it where it can.
    std::function<double(double)> stackCeiling;
    if (style == StyleId::SmoothPopChords || style == StyleId::GospelVoicings) {
        const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
        const std::vector<double>* scale = input.scalePitchClasses.empty() ? nullptr : &input.scalePitchClasses;
        stackCeiling = [above, resolvedSide, bounds, scale](double m) {
            const SplitGeometryCeilings c = split_geometry_upper_ceilings(above, resolvedSide, bounds.above_ceiling, scale, m);
            return std::min(96.0, std::max(c.first, c.second));
        };
    } else if (style == StyleId::BasicTriads) {
        stackCeiling = [](double m) { return std::min(96.0, m + 16.0); };
    }
    if (restacks_three_voices_above_melody(side, style, input.aboveVoiceCount, n())) {
        stack_three_voices_above_melody(voices, side, style, melody, tonic, input.scalePitchClasses,
                                        plan_slots(chords, tonic), forbid_parallels,
                                        stackCeiling);
    }

    CompactOutput output;
    wrap_generate_output(output, melody, chords, tonic);
    output.qualityScore = chained.quality_score;

    const bool respread = style == StyleId::BasicTriads && (side == Side::Both || side == Side::Below) &&
                          !melody.empty() && !cw_no_lil_respread();
    respread_low_interval_limits(voices, melody, 96.0, respread, forbid_parallels);

    if (style_in(style, {StyleId::PedalBass, StyleId::CloseHarmony, StyleId::SmoothPopChords, StyleId::SimpleHarmony3rds,
                         StyleId::SimpleHarmony6ths})) {
        const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
        output_adapter_in_key_guarantee(voices, InKeyGuaranteeContext{style, melody,
                                                                      input.scalePitchClasses, chords, bounds.bass_floor,
                                                                      bounds.below_ceiling, tonic, input.isMinor, bounds});
    } else if (style == StyleId::SimpleHarmonyOctavesFifths) {
        const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
        in_key_guarantee_note_pass(voices, InKeyNotePassContext{melody, input.scalePitchClasses, tonic, bounds.bass_floor});
    }

    if (const auto memo = take_chord_memo()) {
        const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
        std::vector<double> memoClasses(memo->pitchClasses.begin(), memo->pitchClasses.end());
        output_adapter_final_note_chord(voices, melody, memoClasses, static_cast<double>(memo->root),
                                        static_cast<double>(memo->tonic), std::max(bounds.bass_floor, 35.0), 105.0,
                                        FinalNoteChordGates{});
        if (output.chordPitchClassesByPosition && !output.chordPitchClassesByPosition->empty()) {
            output.chordPitchClassesByPosition->back() = memoClasses;
        }
        if (output.chordRoots && !output.chordRoots->empty()) output.chordRoots->back() = static_cast<double>(memo->root);
        if (output.chordQualities && !output.chordQualities->empty()) output.chordQualities->back() = memo->quality;
    }

    const bool endingHome = ((style == StyleId::SimpleHarmony3rds && side == Side::Below) ||
                             (style == StyleId::SimpleHarmony6ths && side == Side::Above)) &&
                            !cw_no_interval_ending_home();
    if (endingHome) {
        const AdapterBounds bounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
        std::vector<long long> scale;
        for (double pc : input.scalePitchClasses) scale.push_back(integer_pitch_class(pc));
        output_adapter_interval_ending_home(voices, melody, scale, integer_pitch_class(tonic),
                                            style != StyleId::SimpleHarmony3rds, std::max(bounds.bass_floor, 35.0),
                                            bounds.above_ceiling);
    }

    const std::vector<std::pair<std::size_t, double>> struck_again = strike_again_where_notes_enter(voices, input.melodyNotes, line);
    StyleRulesContext guarded;
    guarded.melody = melody;
    if (!line.whole) guarded.sounding_melody = input.melodyNotes;
    guarded.strikes_beside_line = strikes_beside_line(line, input.melodyNotes.size());
    std::vector<VoiceRange> routeRanges;
    for (const auto& voice : arrangement.voices) routeRanges.push_back(voice.range);
    const AdapterBounds guardBounds = register_context(above, melody, resolvedSide, style, static_cast<double>(n()));
    guarded.voice_sides = melody_sides_of_voices(input, n());
    // The pedal bass keeps its drone on the tonic or the fifth, where its own passes put it.
    if (style == StyleId::PedalBass && n() >= 1 && (resolvedSide == Side::Below || resolvedSide == Side::Both)) {
        guarded.held_voices.assign(n(), false);
        guarded.held_voices.back() = true;
    }
    guarded.note_ranges =
        guard_note_ranges(voices, routeRanges, melody, guardBounds, guarded.voice_sides, input.scalePitchClasses);
    guarded.giving_way_under = notes_giving_way_under_melody(
        voices, melody, guarded.strikes_beside_line ? guarded.sounding_melody : std::vector<Note>{}, guarded.note_ranges,
        guarded.voice_sides, output.chordPitchClassesByPosition);
    guarded.chord_roots = output.chordRoots;
    guarded.chord_pitch_classes = output.chordPitchClassesByPosition;
    guarded.tonic = tonic;
    guarded.minor = input.isMinor;
    guarded.phrase_ends = collect_phrase_boundary_positions(phrases, melody.size());
    guarded.scale_pitch_classes = input.scalePitchClasses;
    style_rules_guard(voices, guarded,
                      StyleRules{.no_parallel_perfects = !input.styleProfile.voiceLeading.allowParallelPerfects,
                                 .chord_rules = style_traits(style).chord_style,
                                 .root_bass = input.styleProfile.voiceLeading.rootPreference.value_or(false),
                                 // Soulful Chords folds its voices above the melody under a fixed 88: over a
                                 // low melody they sit an octave and more over it.
                                 .near_melody = style_in(style, {StyleId::GospelVoicings, StyleId::FourPartSatb}),
                                 .parts_keep_spacing = style == StyleId::FourPartSatb});

    if (!line.whole) part_semitones_beside_line(voices, input, line, output.chordPitchClassesByPosition, output.chordRoots,
                                                guarded.held_voices);
    join_notes_struck_again(voices, struck_again);
    if (guarded.strikes_beside_line) hold_drones_over_semitones(voices, input, line, guarded.held_voices);

    apply_articulation_to_voices(voices, input.durationMode);
    trim_repeated_note_overlaps(voices);
    humanize_notes(voices, input.humanizeLevel, input.tempo);
    hold_voices_in_midi_range(voices);

    // An answer holds no voice without notes: where one found none, the notice says so.
    std::vector<Side> placed = placed_sides_of_voices(input, voices.size());
    std::vector<Side> asked = sides_as_asked(input, voices.size());
    const std::size_t without_notes = leave_out_voices_without_notes(voices, placed, &asked);
    output.voices = std::move(voices);
    // The answer names the chord at every melody note as given.
    output.chordRoots = per_melody_note(output.chordRoots, line);
    output.chordQualities = per_melody_note(output.chordQualities, line);
    output.chordPitchClassesByPosition = per_melody_note(output.chordPitchClassesByPosition, line);
    const std::vector<std::uint16_t> fifths =
        per_melody_note(std::optional(chord_fifths(guarded, style_traits(style).chord_style)), line).value();
    GenerateFullResponse response;
    // A voice placed above gave way under the melody only where the guard let it (giving_way_under).
    const bool gave_way = std::any_of(guarded.giving_way_under.begin(), guarded.giving_way_under.end(),
                                      [](const std::vector<char>& notes) {
                                          return std::find(notes.begin(), notes.end(), 1) != notes.end();
                                      });
    response.notice = joined_notices(
        joined_notices(
            joined_notices(voice_count_notice(input, pipeline.route, output.voices.size(), without_notes),
                           low_melody_notice(input.melodyNotes, output.voices, placed, output.chordPitchClassesByPosition,
                                             fifths, lines_cross_melody(style), asked)),
            gave_way ? high_melody_notice(input.melodyNotes, output.voices, placed, asked) : std::nullopt),
        line.whole ? std::nullopt : two_notes_notice(input.melodyNotes, output.voices, placed, asked));
    response.output = std::move(output);
    response.route = pipeline.route;
    response.draws = pipeline.draws;
    return Finished{std::move(response), chained.parallel_repairs_across};
}

// The answer whose repair crossed parts stands only where it clears parallels and every crossing it made
// was undone on the way to the answer: it holds no more crossings of the melody, wrong-side notes, clashes
// or see-saws, as they sound, than the answer of the repair that never crosses.
bool crossing_repair_stands(const AnswerFaults& across, const AnswerFaults& kept) {
    return across.parallels < kept.parallels && across.crossings <= kept.crossings &&
           across.wrong_side <= kept.wrong_side && across.clashes <= kept.clashes && across.see_saws <= kept.see_saws;
}

}  // namespace

Result<GenerateFullResponse> generate_full(const PlanPipelineRequest& given) {
    reset_chord_memo();
    auto planned = plan_pipeline(given);
    if (!planned) return error_text(planned.error());
    // The pipeline read the melody as its onsets are struck; so do the passes after it.
    const std::optional<PlanPipelineRequest> struck = with_melody_as_struck(given);
    const PlanPipelineRequest& request = struck ? *struck : given;
    // The pipeline planned on the melody's line; the passes after it work on the same line.
    const MelodyLine line = melody_line(request.input.melodyNotes);
    const std::vector<PhraseBoundary> phrases = phrases_on_line(request.phrases, line);
    // The plan leaves the last chord's memo for the late passes; each answer below starts from it.
    const std::optional<ChordMemo> memo = take_chord_memo();
    store_chord_memo(memo);
    // Full Chords forbids parallel fifths and octaves, and its repair clears some only by moving a voice
    // across the melody or another voice, which the passes after it often restore. That answer stands
    // where the finished answer shows the order restored; otherwise the repair keeps to its side.
    const bool across = request.input.styleId == StyleId::BasicTriads &&
                        !request.input.styleProfile.voiceLeading.allowParallelPerfects;
    Finished first = finish_generation(request, line, phrases, *planned, across);
    if (first.parallel_repairs_across == 0) return std::move(first.response);
    store_chord_memo(memo);
    Finished kept = finish_generation(request, line, phrases, *planned, false);
    if (crossing_repair_stands(answer_faults(request.input, first.response.output.voices),
                               answer_faults(request.input, kept.response.output.voices)))
        return std::move(first.response);
    return std::move(kept.response);
}

}  // namespace cantor::engine
