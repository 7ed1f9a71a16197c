/*
 * Tests requests against the engine's bounds and puts accepted ones in the order the planners
 * read. The small helpers each return an empty optional for a value that passes, or one sentence
 * naming the field; the public refusal functions chain them, so the first bound broken decides the
 * answer and later tests may build on values already tested. Those functions change nothing. The
 * put_ functions edit the request in place: the melody is sorted by start, phrase boundaries are
 * renumbered to match, and the scale is rotated onto its tonic.
 */
#include "engine/records/generation_request_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

using Refusal = std::optional<std::string>;

// The style ids the engine runs, and the other texts it tells apart.
constexpr std::string_view kStyleIds[] = {
    "four-part-satb",     "basic-triads",     "smooth-pop-chords",    "simple-harmony-3rds",
    "simple-harmony-6ths", "simple-harmony-octaves-fifths", "open-harmony-3rds", "quartal-voicings",
    "close-harmony",      "gospel-voicings",  "pedal-bass",           "add-richness",
    "counterpoint"};
constexpr std::string_view kSkeletonModes[] = {"melody-aligned", "rhythmic"};
constexpr std::string_view kHarmonicPaces[] = {"busy", "moderate", "held"};
constexpr std::string_view kPlacements[] = {"above", "below", "both"};

// "a", "a" or "b", "a", "b" or "c": the accepted texts as a refusal lists them.
template <std::size_t N>
std::string choice_text(const std::string_view (&choices)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        // The joiner depends on the place in the list: with three choices i = 1 takes ", " and i =
        // 2 takes " or ", while with two choices i = 1 is already the last and takes " or ".
        if (i > 0) text += i + 1 == N ? " or " : ", ";
        text += refusal_quote(choices[i]);
    }
    return text;
}

// The comparison is exact, so a different case or an extra space is refused, and so is an empty
// text, which none of the lists holds.
template <std::size_t N>
Refusal choice_refusal(std::string_view field, const std::string& value, const std::string_view (&choices)[N]) {
    if (std::find(std::begin(choices), std::end(choices), value) != std::end(choices)) return std::nullopt;
    return std::string(field) + " is " + refusal_quote(value) + "; it must be " + choice_text(choices);
}

// An absent optional passes and a present one goes to the overload above, so only a field that was
// really given can be refused.
template <std::size_t N>
Refusal choice_refusal(std::string_view field, const std::optional<std::string>& value,
                       const std::string_view (&choices)[N]) {
    return value ? choice_refusal(field, *value, choices) : std::nullopt;
}

// An absent meter passes. The order matters: meter_text_beats has to accept the text before the
// result of meter_text_numbers is dereferenced without a test of its own.
Refusal meter_refusal(std::string_view field, const std::optional<std::string>& meter) {
    if (!meter) return std::nullopt;
    if (!meter_text_beats(*meter)) {
        return std::string(field) + " is " + refusal_quote(*meter) +
               "; it must be two whole numbers above 0 joined by a slash, such as \"4/4\" or \"6/8\"";
    }
    // A number past the largest float would give a bar of infinite or no length.
    const MeterNumbers numbers = *meter_text_numbers(*meter);
    if (std::isinf(numbers.top) || std::isinf(numbers.bottom)) {
        return std::string(field) + " is " + refusal_quote(*meter) + "; each of its numbers must be at most " +
               short_number_text(std::numeric_limits<double>::max());
    }
    return std::nullopt;
}

// Infinity equals its own truncation, so the finite test is what keeps it out; NaN fails as well.
bool is_whole(double value) { return std::isfinite(value) && value == std::trunc(value); }

std::string pitch_rule() { return "pitches must be whole numbers from 0 to " + short_number_text(kMaxMidiPitch); }

// Values outside the octave are refused, not wrapped: 11 passes, while 12, -1 and 0.5 each get the
// sentence.
Refusal pitch_class_refusal(const std::string& field, double pc) {
    if (is_whole(pc) && pc >= 0 && pc <= 11) return std::nullopt;
    return field + " is " + short_number_text(pc) + "; pitch classes must be whole numbers from 0 to 11";
}

// The index in the field name points the user at the entry, as in "scalePitchClasses[3]". An empty
// scale passes, and so do repeated entries.
Refusal scale_refusal(const std::vector<double>& scale) {
    for (std::size_t i = 0; i < scale.size(); ++i) {
        const std::string field = "scalePitchClasses[" + std::to_string(i) + "]";
        if (auto refusal = pitch_class_refusal(field, scale[i])) return refusal;
    }
    return std::nullopt;
}

// Where the tonic's pitch class first stands in the scale, or the scale's size.
std::size_t tonic_index(const OracleInput& input) {
    // Both sides go through pitch_class before they are compared. With the scale 0, 2, 4, 5, 7, 9,
    // 11 a tonic of 7 gives index 4, and a tonic of 1 gives 7, the size, which callers read as
    // "not found". An empty scale gives 0, which is also its size.
    const double tonic = pitch_class(input.tonic);
    std::size_t i = 0;
    while (i < input.scalePitchClasses.size() && pitch_class(input.scalePitchClasses[i]) != tonic) ++i;
    return i;
}

// Tests one note in the order pitch, start, duration, velocity, end. The end comes last because it
// is a sum, and is only worth testing once start and duration are known to be finite. The index in
// the sentence counts from 0.
Refusal note_refusal(const Note& note, std::size_t index) {
    const std::string who = "melody note " + std::to_string(index);
    if (!is_whole(note.pitch) || note.pitch < 0 || note.pitch > kMaxMidiPitch) {
        return who + " has pitch " + short_number_text(note.pitch) + "; " + pitch_rule();
    }
    if (!std::isfinite(note.start) || note.start < 0) {
        return who + " has start " + short_number_text(note.start) + "; starts must be finite and not negative";
    }
    // A duration of exactly 0 is refused too, because melody_overlap counts on each note still
    // sounding at its own start.
    if (!std::isfinite(note.duration) || note.duration <= 0) {
        return who + " has duration " + short_number_text(note.duration) + "; durations must be above 0";
    }
    // A loudness as a fraction of full scale: the voices copy it, so a MIDI velocity of 100 would sound in every one.
    if (note.velocity && !(*note.velocity >= 0 && *note.velocity <= 1)) {
        // NaN also ends here, since the range test is written as a negation; exactly 0 and exactly
        // 1 pass, as does a note with no velocity.
        return who + " has velocity " + short_number_text(*note.velocity) +
               "; velocities must be numbers from 0 to 1, a fraction of full loudness";
    }
    // Two finite numbers can still add up to infinity, which the test below refuses like any late
    // end. A start of 1999 with a duration of 1 ends at 2000 and passes; a start of 1999.5 with
    // the same duration does not.
    const double end = note.start + note.duration;
    if (!(end <= kMaxMelodyEndBeats)) {
        return who + " ends at beat " + short_number_text(end) + "; the melody must end by beat " +
               short_number_text(kMaxMelodyEndBeats);
    }
    return std::nullopt;
}

// For each note, the notes sounding at its start (begun by it, not yet ended), summed. The notes
// are finite and last above 0 beats, so each counts itself.
double melody_overlap(const std::vector<Note>& melody) {
    // Starts and ends are sorted apart from each other, because only their counts matter and not
    // which end belongs to which start. Each note then costs two binary searches instead of a walk
    // over the whole melody.
    std::vector<double> starts, ends;
    for (const Note& n : melody) {
        starts.push_back(n.start);
        ends.push_back(n.start + n.duration);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    double sum = 0;
    for (const Note& n : melody) {
        // Both searches count entries at or before this start, so a note ending exactly here no
        // longer sounds, while one beginning here does. For notes lasting 0 to 2, 1 to 3 and 2 to
        // 3, the differences are 1 - 0, 2 - 0 and 3 - 1, which sum to 5.
        const auto begun = std::upper_bound(starts.begin(), starts.end(), n.start) - starts.begin();
        const auto ended = std::upper_bound(ends.begin(), ends.end(), n.start) - ends.begin();
        sum += static_cast<double>(begun - ended);
    }
    return sum;
}

// The order of the three steps matters. The count comes first, so that an oversized melody is
// refused before its notes are walked. The notes come before the overlap, because melody_overlap
// sorts their starts and ends, and std::sort needs values that compare consistently, which NaN
// does not. An empty melody passes.
Refusal melody_refusal(const std::vector<Note>& melody) {
    if (melody.size() > kMaxMelodyNotes) {
        return "the melody has " + std::to_string(melody.size()) + " notes; the engine takes at most " +
               std::to_string(kMaxMelodyNotes);
    }
    for (std::size_t i = 0; i < melody.size(); ++i) {
        if (auto refusal = note_refusal(melody[i], i)) return refusal;
    }
    // The limit itself passes: 400 notes starting together each count 400, which makes 160,000,
    // while 401 such notes make 160,801 and are refused.
    if (const double overlap = melody_overlap(melody); overlap > kMaxMelodyOverlap) {
        return "the melody's notes overlap too much: at the starts of its notes " + short_number_text(overlap) +
               " notes sound in all; the engine takes at most " + short_number_text(kMaxMelodyOverlap) +
               ", as 400 notes starting together give";
    }
    return std::nullopt;
}

// The bound works on both sides of 0, so -2000 passes as well as 2000. NaN fails the comparison
// and falls through to the refusal.
Refusal position_refusal(const std::string& who, double position) {
    if (std::fabs(position) <= kMaxMelodyEndBeats) return std::nullopt;
    return who + " has position " + short_number_text(position) + "; positions must lie within " +
           short_number_text(kMaxMelodyEndBeats) + " beats of 0";
}

// Phrase i is named `before` i `after`: "phrase 3", "skeletonConfig.phrases[3]".
Refusal phrases_refusal(const std::vector<PhraseBoundary>& phrases, std::string_view before,
                        std::string_view after = "") {
    // Only the position is tested here. The noteIndex goes untested, which is why follow_melody
    // checks it before using it as an index.
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        const std::string who = std::string(before) + std::to_string(i) + std::string(after);
        if (auto refusal = position_refusal(who, phrases[i].position)) return refusal;
    }
    return std::nullopt;
}

// A profile number that sizes a search, a beam, a window or a register; the bound lies a few times
// above the largest value any shipped profile uses.
struct ProfileBound {
    // The path below "input.styleProfile."; profile_refusal joins the two, so this text is what
    // the user sees as the field name.
    std::string_view path;
    // A plain function pointer, so the lambdas in the table must not capture anything. An empty
    // result means the profile leaves the number out, and then no bound applies.
    std::optional<double> (*read)(const VoiceLeadingProfile&);
    // Compared with the absolute value, so a limit of 24 admits -24 to 24, both ends included.
    double limit;
    bool whole = false;  // a count of scale steps: a fraction names no scale degree
};

// Reads a number of the nested melodic settings through a pointer to member. When the whole nested
// record is absent the number counts as absent too, so the table's lambdas need no test of their
// own.
std::optional<double> melodic(const VoiceLeadingProfile& p, std::optional<double> MelodicLineConfig::*member) {
    if (!p.melodicLineConfig) return std::nullopt;
    return (*p.melodicLineConfig).*member;
}

// The same reading for the nested dissonance settings: no record means no number to bound.
std::optional<double> dissonance(const VoiceLeadingProfile& p,
                                 std::optional<double> DissonanceResolutionConfig::*member) {
    if (!p.dissonanceResolutionConfig) return std::nullopt;
    return (*p.dissonanceResolutionConfig).*member;
}

// One row per bounded number: path, reader, limit, and true where only whole numbers will do. A
// new profile number of this kind needs only a new row, as profile_refusal walks the table. Rows
// are tested in this order, so an earlier row's sentence wins.
const std::vector<ProfileBound>& profile_bounds() {
    // A function-local static is built on the first call and shared by later ones; the language
    // makes that first construction safe between threads.
    static const std::vector<ProfileBound> bounds = {
        {"voiceLeading.beamWidth", [](const VoiceLeadingProfile& p) { return p.beamWidth; }, 64},
        {"voiceLeading.targetDiatonicInterval", [](const VoiceLeadingProfile& p) { return p.targetDiatonicInterval; },
         24, true},
        {"voiceLeading.upperVoiceInterval", [](const VoiceLeadingProfile& p) { return p.upperVoiceInterval; }, 24, true},
        {"voiceLeading.voiceRangePadding", [](const VoiceLeadingProfile& p) { return p.voiceRangePadding; }, 48},
        {"voiceLeading.pedalOctave", [](const VoiceLeadingProfile& p) { return p.pedalOctave; }, 10},
        {"voiceLeading.maxVoiceSpacing", [](const VoiceLeadingProfile& p) { return p.maxVoiceSpacing; }, 96},
        {"voiceLeading.targetVoiceSpread", [](const VoiceLeadingProfile& p) { return p.targetVoiceSpread; }, 96},
        {"voiceLeading.maxPitchOverride", [](const VoiceLeadingProfile& p) { return p.maxPitchOverride; }, 127},
        {"voiceLeading.melodicLineConfig.beatsPerMeasure",
         [](const VoiceLeadingProfile& p) { return melodic(p, &MelodicLineConfig::beatsPerMeasure); }, 64},
        {"voiceLeading.melodicLineConfig.melodicWindow",
         [](const VoiceLeadingProfile& p) { return melodic(p, &MelodicLineConfig::melodicWindow); }, 96},
        {"voiceLeading.melodicLineConfig.minMelodySpacing",
         [](const VoiceLeadingProfile& p) { return melodic(p, &MelodicLineConfig::minMelodySpacing); }, 96},
        {"voiceLeading.dissonanceResolutionConfig.maxDissonanceAge",
         [](const VoiceLeadingProfile& p) { return dissonance(p, &DissonanceResolutionConfig::maxDissonanceAge); }, 64},
    };
    return bounds;
}

// Lists of register offsets and intervals: each entry is a distance in semitones.
struct ProfileListBound {
    std::string_view path;
    // Returns a reference, so the list is not copied for the test. The lambdas spell out "-> const
    // auto&" because a lambda otherwise returns by value and would not convert to this pointer
    // type.
    const std::optional<std::vector<double>>& (*read)(const VoiceLeadingProfile&);
    // Applies to each entry's absolute value, not to the length of the list.
    double limit;
    bool whole = false;
};

// The counterpart of profile_bounds for lists. Only voiceIntervals is held to whole numbers, since
// its entries are scale steps; the other three lists may hold fractions.
const std::vector<ProfileListBound>& profile_list_bounds() {
    static const std::vector<ProfileListBound> bounds = {
        {"voiceLeading.voiceOffsets", [](const VoiceLeadingProfile& p) -> const auto& { return p.voiceOffsets; }, 96},
        {"voiceLeading.voiceIntervals", [](const VoiceLeadingProfile& p) -> const auto& { return p.voiceIntervals; },
         24, true},
        {"voiceLeading.targetIntervalSemitones",
         [](const VoiceLeadingProfile& p) -> const auto& { return p.targetIntervalSemitones; }, 96},
        {"voiceLeading.preferredIntervals",
         [](const VoiceLeadingProfile& p) -> const auto& { return p.preferredIntervals; }, 96},
    };
    return bounds;
}

// The range is tested first, and written as a negation so that NaN is refused there; what reaches
// the second test is finite. With a limit of 24 and whole set, 25 gets the first sentence, 2.5 the
// second, and -24 passes.
Refusal bound_refusal(const std::string& path, double value, double limit, bool whole) {
    if (!(std::fabs(value) <= limit)) {
        return path + " is " + short_number_text(value) + "; it must lie within " + short_number_text(limit) + " of 0";
    }
    if (whole && value != std::trunc(value)) {
        return path + " is " + short_number_text(value) + "; it must be a whole number of scale steps";
    }
    return std::nullopt;
}

// Tests single numbers, then list entries, then the one rule that joins two fields. Fields the
// profile leaves out are skipped, so a profile that sets none of them passes.
Refusal profile_refusal(const VoiceLeadingProfile& profile) {
    const std::string prefix = "input.styleProfile.";
    for (const ProfileBound& bound : profile_bounds()) {
        const std::optional<double> value = bound.read(profile);
        if (value) {
            if (auto refusal = bound_refusal(prefix + std::string(bound.path), *value, bound.limit, bound.whole)) {
                return refusal;
            }
        }
    }
    for (const ProfileListBound& bound : profile_list_bounds()) {
        const auto& list = bound.read(profile);
        // An absent list has nothing to bound. An empty one passes the loop as well, and is looked
        // at again below for melody-relative ranges.
        if (!list) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string path = prefix + std::string(bound.path) + "[" + std::to_string(i) + "]";
            if (auto refusal = bound_refusal(path, (*list)[i], bound.limit, bound.whole)) return refusal;
        }
    }
    // Melody-relative ranges take one offset per voice; with none there is no range to write in.
    if (profile.voiceRangeStrategy == std::optional<std::string>("melody-relative") && profile.voiceOffsets &&
        profile.voiceOffsets->empty()) {
        // Reached only when the list is given and empty; a melody-relative profile with no
        // voiceOffsets at all is not refused by this test.
        return prefix + "voiceLeading.voiceOffsets is empty; melody-relative voice ranges need an offset for each "
                        "added voice";
    }
    return std::nullopt;
}

// Shared by both settings records of a skeleton request; "who" is the name of the record, so the
// sentence reads "skeletonConfig.meter is ..." or "melodyAlignedConfig.meter is ...". Each of the
// three settings may be absent.
Refusal skeleton_config_refusal(const std::string& who, const SkeletonGenerationConfig& config) {
    if (auto refusal = meter_refusal(who + ".meter", config.meter)) return refusal;
    if (auto refusal = choice_refusal(who + ".harmonicPace", config.harmonicPace, kHarmonicPaces)) return refusal;
    if (config.phrases) return phrases_refusal(*config.phrases, who + ".phrases[", "]");
    return std::nullopt;
}

}  // namespace

// Only words the sentence and tests nothing; the caller decides when a count is out of bounds,
// which keeps the wording the same wherever it is used.
std::string voice_count_refusal(double voice_count) {
    return "voiceCount is " + short_number_text(voice_count) + "; it must be a whole number of added voices from 1 to " +
           short_number_text(kMaxVoiceCount);
}

// When several fields are out of bounds, the order of the tests here decides which one the user
// hears about. Some steps lean on earlier ones: the tonic is looked up in the scale only after
// both have passed as pitch classes, and the profile comes last.
std::optional<std::string> generation_request_refusal(const PlanPipelineRequest& request) {
    const OracleInput& input = request.input;
    if (auto refusal = melody_refusal(input.melodyNotes)) return refusal;
    if (auto refusal = choice_refusal("preset", input.preset, kStyleIds)) return refusal;
    // The sixths passes place each added note against its melody note; every other style answers
    // an empty melody with an empty arrangement.
    if (input.melodyNotes.empty() && input.preset == "simple-harmony-6ths") {
        return "the melody has no notes; simple-harmony-6ths writes its sixths against melody notes";
    }
    // This list is bounded on its own and its length is not compared with the melody's;
    // order_melody later handles lists that do not match.
    if (input.melodyPitches.size() > kMaxMelodyNotes) {
        return "melodyPitches has " + std::to_string(input.melodyPitches.size()) +
               " entries; the engine takes at most " + std::to_string(kMaxMelodyNotes);
    }
    for (std::size_t i = 0; i < input.melodyPitches.size(); ++i) {
        const double pitch = input.melodyPitches[i];
        if (!is_whole(pitch) || pitch < 0 || pitch > kMaxMidiPitch) {
            return "melodyPitches[" + std::to_string(i) + "] is " + short_number_text(pitch) + "; " + pitch_rule();
        }
    }
    // Above the most the pipeline refuses (an empty melody answers first).
    if (!(input.voiceCount >= 1) || input.voiceCount != std::trunc(input.voiceCount)) {
        // The negated comparison brings NaN here along with 0 and negative counts, and the
        // truncation test brings fractions such as 2.5. A count of 7 goes on past this step.
        return voice_count_refusal(input.voiceCount);
    }
    if (auto refusal = scale_refusal(input.scalePitchClasses)) return refusal;
    if (auto refusal = pitch_class_refusal("tonic", input.tonic)) return refusal;
    // An empty scale is let through without a tonic test. Otherwise an index equal to the size
    // means no entry matched.
    if (!input.scalePitchClasses.empty() && tonic_index(input) == input.scalePitchClasses.size()) {
        return "the tonic " + short_number_text(input.tonic) + " is not in the scale " +
               refusal_list_quote(input.scalePitchClasses) + "; scalePitchClasses must hold the tonic";
    }
    // The negated comparison refuses NaN, 0 and negative tempos; infinity is above 0 and needs the
    // finite test.
    if (!(input.tempo > 0) || !std::isfinite(input.tempo)) {
        return "tempo is " + short_number_text(input.tempo) + "; it must be a number of beats per minute above 0";
    }
    if (auto refusal = choice_refusal("skeletonMode", input.skeletonMode, kSkeletonModes)) return refusal;
    if (auto refusal = choice_refusal("placement", input.placement, kPlacements)) return refusal;
    if (auto refusal = choice_refusal("harmonicPace", input.harmonicPace, kHarmonicPaces)) return refusal;
    if (auto refusal = meter_refusal("meter", input.meter)) return refusal;
    if (auto refusal = phrases_refusal(request.phrases, "phrase ")) return refusal;
    for (std::size_t i = 0; i < request.pinnedChords.size(); ++i) {
        if (auto refusal = position_refusal("pinned chord " + std::to_string(i), request.pinnedChords[i].position)) {
            return refusal;
        }
    }
    return profile_refusal(input.styleProfile.voiceLeading);
}

// Works like generation_request_refusal with the same melody, phrase and scale helpers, so both
// kinds of request word the same mistake the same way. The phrases inside each settings record are
// tested along with that record.
std::optional<std::string> skeleton_request_refusal(const PlanSkeletonRequest& request) {
    if (auto refusal = melody_refusal(request.melodyNotes)) return refusal;
    if (auto refusal = phrases_refusal(request.phrases, "phrase ")) return refusal;
    if (auto refusal = scale_refusal(request.scalePitchClasses)) return refusal;
    if (auto refusal = skeleton_config_refusal("skeletonConfig", request.skeletonConfig)) return refusal;
    // Without the second settings record the request has passed by now, so the function ends here.
    if (!request.melodyAlignedConfig) return std::nullopt;
    return skeleton_config_refusal("melodyAlignedConfig", *request.melodyAlignedConfig);
}

std::optional<std::string> chord_alternative_refusal(const PresetChordAlternativeInput& input) {
    if (auto refusal = choice_refusal("preset", input.preset, kStyleIds)) return refusal;
    return pitch_class_refusal("tonicPitchClass", input.tonicPitchClass);
}

namespace {

// Puts the melody in time order, with its pitch list where it holds one pitch a note; returns where each
// note as given went (none: the melody was in order).
std::vector<double> order_melody(std::vector<Note>& melody, std::vector<double>* pitches) {
    // The comparison is strict, so notes that start together count as ordered. An empty or
    // one-note melody is ordered too. The empty result tells follow_melody that no index has
    // moved.
    if (std::is_sorted(melody.begin(), melody.end(), [](const Note& a, const Note& b) { return a.start < b.start; }))
        return {};
    // Sorts indexes and not the notes themselves, so that the same permutation can be applied to
    // the pitch list and inverted for the phrase boundaries.
    std::vector<std::size_t> order(melody.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability keeps notes with equal starts in the order given, which an unstable sort could
    // swap, changing which note a boundary ends on.
    stable_sort_by(order, [&](std::size_t a, std::size_t b) { return melody[a].start < melody[b].start; });
    std::vector<Note> notes;
    notes.reserve(melody.size());
    for (const std::size_t i : order) notes.push_back(melody[i]);
    melody = std::move(notes);
    // Entries can be matched to notes only when the lengths agree; a list of another length is
    // left as it came.
    if (pitches && pitches->size() == order.size()) {
        std::vector<double> sorted;
        sorted.reserve(order.size());
        for (const std::size_t i : order) sorted.push_back((*pitches)[i]);
        *pitches = std::move(sorted);
    }
    // Turns the permutation round: order[k] is the old index of the note now at k, and
    // moved_to[old] is its new index. Starts of 4, 0, 2 give the order 1, 2, 0 and so moved_to 2,
    // 0, 1: the first note given is now the last.
    std::vector<double> moved_to(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) moved_to[order[k]] = static_cast<double>(k);
    return moved_to;
}

// Each phrase boundary's note where order_melody moved it (a boundary naming no note keeps its index).
void follow_melody(std::vector<PhraseBoundary>& phrases, const std::vector<double>& moved_to) {
    for (PhraseBoundary& phrase : phrases) {
        const double at = phrase.noteIndex;
        // All three tests must hold before the cast, since converting a negative, NaN or oversized
        // double to std::size_t is undefined. An index of 1.5 or -1 stays as it is, and with an
        // empty moved_to no index is below the size, so nothing changes.
        if (at >= 0 && at < static_cast<double>(moved_to.size()) && at == std::floor(at))
            phrase.noteIndex = moved_to[static_cast<std::size_t>(at)];
    }
}

}  // namespace

// The melody is sorted first, because the phrase boundaries can follow only once the new places
// are known. Only noteIndex is rewritten; a boundary's position in beats and its place in the list
// stay the same.
void put_melody_in_time_order(PlanPipelineRequest& request) {
    const std::vector<double> moved_to = order_melody(request.input.melodyNotes, &request.input.melodyPitches);
    follow_melody(request.phrases, moved_to);
}

void put_melody_in_time_order(PlanSkeletonRequest& request) {
    // No pitch list goes along here, so only the notes are reordered.
    const std::vector<double> moved_to = order_melody(request.melodyNotes, nullptr);
    follow_melody(request.phrases, moved_to);
    if (request.melodyAlignedConfig && request.melodyAlignedConfig->phrases)
        follow_melody(*request.melodyAlignedConfig->phrases, moved_to);
}

// A rotation keeps the cyclic order of the scale, where a sort would lose the tonic's place: 0, 2,
// 4, 5, 7, 9, 11 with tonic 7 becomes 7, 9, 11, 0, 2, 4, 5.
void put_tonic_first(OracleInput& input) {
    auto& scale = input.scalePitchClasses;
    const std::size_t first = tonic_index(input);
    // Covers three cases: the tonic already leads, the scale is empty (index 0), or the tonic was
    // not found (index equal to the size).
    if (first == 0 || first == scale.size()) return;
    std::rotate(scale.begin(), scale.begin() + static_cast<std::ptrdiff_t>(first), scale.end());
}

}  // namespace cantor::engine
