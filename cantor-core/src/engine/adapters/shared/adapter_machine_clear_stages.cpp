/*
 * Feeds the adapter chain's voices to the machine-clear checks and reduces their reports to flags,
 * codes or counts. The voices are first cut into slices, one per melody note, and most stages then
 * work on a view rebuilt from those slices. The side flags come from the bounds and must describe
 * the same voice indices as the view. FourPartMachineClearScore keeps such a grid between calls,
 * so that a pitch change is scored again over a window of slices instead of the whole melody.
 */
#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/repair/global_machine_clear_analysis.hpp"
#include "engine/repair/machine_clear_stages.hpp"
#include "engine/repair/voice_leading_machine_clear.hpp"

namespace cantor::engine {

std::uint8_t four_part_role_code(const std::string* role) {
    if (!role) return 1;
    if (*role == "soprano") return 0;
    if (*role == "tenor") return 2;
    if (*role == "bass") return 3;
    return 1;
}

std::vector<std::uint8_t> lower_voice_flags(const AdapterBounds& bounds, std::size_t count) {
    std::vector<std::uint8_t> flags;
    flags.reserve(count);
    for (std::size_t i = 0; i < count; ++i) flags.push_back(voice_is_below(bounds, static_cast<double>(i)) ? 1 : 0);
    return flags;
}

bool has_finding(const std::vector<StageFinding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(), [&](const StageFinding& f) { return f.code == code; });
}

// Differs from has_finding in that a code reported only as a warning does not count.
bool has_blocking_finding(const std::vector<StageFinding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const StageFinding& f) { return f.code == code && !f.warning_only; });
}

// The view follows the melody's rhythm, not the voices' own: a note heard in two slices becomes
// two notes, each starting with its slice and lasting for its window.
std::vector<Voice> machine_clear_voice_view(const std::vector<Voice>& voices, std::size_t count,
                                            const std::vector<Note>& melody, const std::string* side,
                                            const std::vector<std::uint8_t>& flags) {
    const MachineClearInputClone grid = clone_machine_clear_input(
        std::nullopt, flags, parse_side(side), melody, voices);
    std::vector<Voice> view;
    view.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Voice v;
        // An index past the given voices still gets an entry, so the view has exactly `count`
        // voices; index 2 would be named "machine-clear-3".
        v.id = i < voices.size() ? voices[i].id : "machine-clear-" + std::to_string(i + 1);
        for (const MelodyNoteSlice& slice : grid.slices) {
            for (const SoundingVoiceNote& entry : slice.sounding) {
                if (entry.voiceIndex != static_cast<double>(i)) continue;
                Note note;
                note.velocity = entry.note.velocity.value_or(0.86);
                note.pitch = entry.pitch;
                note.start = slice.start;
                const double length = slice.windowEnd - slice.start;
                // NaN is passed on explicitly, because std::max(0.01, NaN) would return 0.01 and
                // hide it. Windows shorter than 0.01 are stretched to that length.
                note.duration = std::isnan(length) ? length : std::max(0.01, length);
                v.notes.push_back(note);
            }
        }
        view.push_back(std::move(v));
    }
    return view;
}

// Slices the voices directly, without the intermediate view.
std::vector<SoundingSlice> sounding_slices(const std::vector<Voice>& voices, const std::vector<Note>& melody,
                                           const std::string* side, const std::vector<std::uint8_t>& flags) {
    const MachineClearInputClone grid = clone_machine_clear_input(
        std::nullopt, flags, parse_side(side), melody, voices);
    std::vector<SoundingSlice> out;
    out.reserve(grid.slices.size());
    for (const MelodyNoteSlice& slice : grid.slices) {
        SoundingSlice s;
        s.note_index = static_cast<std::size_t>(slice.noteIndex);
        s.melody_pitch = slice.melodyPitch;
        // Only the pitch is kept, not the entry's voice index, so a position in this list must not
        // be read as a voice number.
        for (const SoundingVoiceNote& entry : slice.sounding) s.voice_pitches.push_back(entry.pitch);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// A flag of 0 marks an upper voice, the reverse of what lower_voice_flags tests for.
std::size_t upper_voice_count(const std::vector<std::uint8_t>& flags) {
    return static_cast<std::size_t>(std::count(flags.begin(), flags.end(), std::uint8_t{0}));
}

// Works for each report type whose findings have a code and an overload of
// finding_is_warning_only.
template <typename Report>
std::vector<StageFinding> stage_findings(const Report& report) {
    std::vector<StageFinding> out;
    for (const auto& f : report.findings) out.push_back(StageFinding{f.code, finding_is_warning_only(f)});
    return out;
}

template <typename Report>
std::size_t blocking_count(const Report& report) {
    std::size_t blocking = 0;
    for (const auto& f : report.findings) {
        if (!finding_is_warning_only(f)) ++blocking;
    }
    return blocking;
}

// Fills in the rules alone. spacing_report adds melody and voices to them, while the cost
// functions pair them with a ready grid.
SatbClearInput four_part_spacing_rules(const std::string* side, std::optional<double> tonic, std::uint8_t role,
                                       const std::vector<std::uint8_t>& flags) {
    SatbClearInput input;
    input.aboveVoiceCount = static_cast<double>(upper_voice_count(flags));
    input.tonic = tonic;
    input.voiceSides = flags;
    if (side) input.side = *side;
    input.melodyPart = role;
    return input;
}

SatbReport spacing_report(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                          const std::string* side, std::optional<double> tonic, std::uint8_t role,
                          const AdapterBounds& bounds, std::vector<std::uint8_t>& flags) {
    // The flags are handed back through the reference so that four_part_overlap_found can run its
    // second check with the same ones.
    flags = lower_voice_flags(bounds, count);
    SatbClearInput input = four_part_spacing_rules(side, tonic, role, flags);
    input.melody = melody;
    input.voices = machine_clear_voice_view(voices, count, melody, side, flags);
    return check_satb_spacing_doubling(input);
}

}  // namespace

ProbeResult machine_clear_probe(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                const std::string* side, const std::vector<double>* scale, double bass_floor,
                                double voice_floor, const AdapterBounds& bounds) {
    ProbeResult result;
    // The default result has all flags false, so empty input reads as no violation.
    if (voices.empty() || melody.empty()) return result;
    const std::vector<std::uint8_t> flags = lower_voice_flags(bounds, count);
    GlobalMachineClearInput input;
    input.aboveVoiceCount = static_cast<double>(upper_voice_count(flags));
    input.voiceSides = flags;
    input.voiceCeilings = per_voice_ceilings(bounds, bounds, 0, count);
    // Without a scale the input keeps its default scale field.
    if (scale) input.scalePitchClasses = *scale;
    input.melody = melody;
    input.voices = machine_clear_voice_view(voices, count, melody, side, flags);
    input.side = parse_side(side);
    input.lowestVoiceFloor = bass_floor;
    input.voiceFloor = voice_floor;
    input.aboveCeiling = 96.0;
    input.belowCeiling = 84.0;
    const GlobalMachineClearReport report = global_machine_clear_analysis(input);
    for (const auto& f : report.findings) {
        // Two codes share one flag, so a caller cannot tell an order violation from an overlap
        // across time. Codes not named in this loop are dropped.
        if (f.code == "same_time_order_violation" || f.code == "cross_time_overlap_violation")
            result.order_or_overlap_violation = true;
        if (f.code == "melody_harshness") result.melody_harshness = true;
        if (f.code == "placement_violation") result.placement_violation = true;
    }
    return result;
}

ProbeResult smooth_pop_pair_machine_clear(const std::vector<Voice>& voices, std::size_t count,
                                          const std::vector<Note>& melody, const std::string* side,
                                          const std::vector<double>* scale, double bass_floor, double voice_floor,
                                          const AdapterBounds& bounds) {
    // Plain forwarding: a change to the probe changes this stage as well.
    return machine_clear_probe(voices, count, melody, side, scale, bass_floor, voice_floor, bounds);
}

std::vector<StageFinding> crowding_report_stage(const std::vector<Voice>& voices, std::size_t count,
                                                const std::vector<Note>& melody, const std::string* side,
                                                const std::string* style_id, std::uint8_t role,
                                                const AdapterBounds& bounds) {
    // The same flags go into the check's input and into the view, which keeps the two in agreement
    // on which voices are lower.
    const std::vector<std::uint8_t> flags = lower_voice_flags(bounds, count);
    MelodyClarityInput input;
    input.voiceSides = flags;
    input.melody = melody;
    input.voices = machine_clear_voice_view(voices, count, melody, side, flags);
    if (side) input.side = *side;
    if (style_id) input.styleId = *style_id;
    input.melodyPart = role;
    return stage_findings(check_satb_crowding(input));
}

std::size_t spacing_doubling_blocking_count(const std::vector<Voice>& voices, std::size_t count,
                                            const std::vector<Note>& melody, const std::string* side,
                                            std::optional<double> tonic, std::uint8_t role,
                                            const AdapterBounds& bounds) {
    // Needed only to satisfy spacing_report's output parameter; the flags are not used afterwards.
    std::vector<std::uint8_t> flags;
    return blocking_count(spacing_report(voices, count, melody, side, tonic, role, bounds, flags));
}

namespace {

// The four-part voice-leading check's rules for the melody's role and the voices' side flags.
VoiceLeadingClearInput four_part_voice_leading_rules(std::uint8_t role, const std::vector<std::uint8_t>& flags) {
    VoiceLeadingClearInput input;
    input.checkParallel = true;
    input.checkOverlap = true;
    input.checkHiddenDirect = true;
    input.parallelWarningOnly = false;
    input.overlapWarningOnly = false;
    // Hidden directs are requested as warnings, unlike parallels and overlaps, since the cost
    // counts blocking findings only.
    input.hiddenDirectWarningOnly = true;
    const std::size_t n = flags.size();
    // The allowances below depend on the role code: 0 is soprano, 1 alto or unknown, 2 tenor and 3
    // bass. A bass melody gets none of them.
    input.allowOctaveLeapOverlap = role == 2;
    input.allowInnerFallOverlap = role == 1 || role == 2;
    // The size test has to come before the flag reads, which would otherwise run past the end of a
    // shorter list. The same holds for the two conditions further down.
    const bool two_upper = role == 2 && n == 2 && flags[0] == 0 && flags[1] == 0;
    input.allowUpperRiseOverlap = two_upper;
    input.allowUpperFallOverlap = two_upper;
    // Applies to a tenor melody with exactly three voices, the first two upper and the third
    // lower.
    input.allowWideRiseOverlap = role == 2 && n == 3 && flags[0] == 0 && flags[1] == 0 && flags[2] != 0;
    const bool soprano_single = role == 0 && n == 1 && flags[0] != 0;
    input.allowBelowRiseOverlap = soprano_single;
    input.allowBelowFallOverlap = soprano_single;
    return input;
}

// The slices both four-part checks read: the view's own machine-clear input, rebuilt from the view.
MachineClearInputClone four_part_grid(const std::vector<Voice>& voices, std::size_t count,
                                      const std::vector<Note>& melody, const std::string* side,
                                      const std::vector<std::uint8_t>& flags) {
    // The voices are sliced twice, once to make the view and once to slice that view. Both
    // four-part checks therefore see notes already cut to the melody's windows, as
    // spacing_report's input does.
    const std::vector<Voice> view = machine_clear_voice_view(voices, count, melody, side, flags);
    return clone_machine_clear_input(std::nullopt, flags, parse_side(side), melody, view);
}

VoiceLeadingReport four_part_voice_leading(const std::vector<Voice>& voices, std::size_t count,
                                           const std::vector<Note>& melody, const std::string* side, std::uint8_t role,
                                           const std::vector<std::uint8_t>& flags) {
    // Only the slices and side flags are taken from the grid; the rules come from the role and
    // flags.
    const MachineClearInputClone grid = four_part_grid(voices, count, melody, side, flags);
    VoiceLeadingClearInput input = four_part_voice_leading_rules(role, flags);
    input.slices = grid.slices;
    input.sideFlags = grid.sideFlags;
    return voice_leading_machine_clear(input);
}

// The blocking findings of both four-part checks over `grid`'s slices. Every one of them reads one
// slice or two adjacent ones, so over a run of a longer grid's slices it counts the findings of
// that run's slices and of the transitions inside it.
double four_part_grid_cost(const MachineClearInputClone& grid, std::size_t count, const SatbClearInput& spacing,
                           VoiceLeadingClearInput& leading) {
    // The spacing rules are only read, with the notes coming from the grid. The leading rules
    // carry their own slices, so that input is overwritten on each call and cannot be const; its
    // rule fields are left alone and can be reused.
    const SatbReport satb = check_satb_spacing_doubling_slices(spacing, count, grid);
    leading.slices = grid.slices;
    leading.sideFlags = grid.sideFlags;
    return static_cast<double>(blocking_count(satb) + blocking_count(voice_leading_machine_clear(leading)));
}

}  // namespace

bool four_part_overlap_found(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                             const std::string* side, std::optional<double> tonic, std::uint8_t role,
                             const AdapterBounds& bounds) {
    // Warnings count here too, because only the code is compared. The cost functions, by contrast,
    // leave warning-only findings out.
    auto overlapping = [](const std::string& code) { return code == "voice_overlap" || code == "parallel_perfect"; };
    std::vector<std::uint8_t> flags;
    const SatbReport spacing = spacing_report(voices, count, melody, side, tonic, role, bounds, flags);
    // The spacing findings are searched first, so a hit here saves building the voice-leading
    // grid.
    for (const auto& f : spacing.findings) {
        if (overlapping(f.code)) return true;
    }
    for (const auto& f : four_part_voice_leading(voices, count, melody, side, role, flags).findings) {
        if (overlapping(f.code)) return true;
    }
    return false;
}

double four_part_machine_clear_cost(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                    const std::string* side, std::uint8_t role, std::optional<double> tonic,
                                    const AdapterBounds& bounds) {
    // Without voices or melody neither check finds anything.
    if (count == 0 || melody.empty()) return 0.0;
    const std::vector<std::uint8_t> flags = lower_voice_flags(bounds, count);
    // Rules and grid are built from one set of flags, the same steps the score's constructor
    // takes, so both start from the same cost.
    const SatbClearInput spacing = four_part_spacing_rules(side, tonic, role, flags);
    VoiceLeadingClearInput leading = four_part_voice_leading_rules(role, flags);
    return four_part_grid_cost(four_part_grid(voices, count, melody, side, flags), count, spacing, leading);
}

// Prepares everything change() needs: the rules, a grid with real pitches, an index from each note
// to the slices that hear it, and the starting cost. Note times and melody are fixed from here on;
// only pitches can change later.
FourPartMachineClearScore::FourPartMachineClearScore(const std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                     const std::string* side, std::uint8_t role,
                                                     std::optional<double> tonic, const AdapterBounds& bounds)
    : count_(voices.size()) {
    const std::vector<std::uint8_t> flags = lower_voice_flags(bounds, count_);
    spacing_ = four_part_spacing_rules(side, tonic, role, flags);
    leading_ = four_part_voice_leading_rules(role, flags);
    // Which note each slice hears depends on note times only: built once over voices whose pitch is
    // the note's own index, the grid tells which slices a pitch change reaches.
    std::vector<Voice> tagged = voices;
    for (Voice& v : tagged) {
        for (std::size_t i = 0; i < v.notes.size(); ++i) v.notes[i].pitch = static_cast<double>(i);
    }
    // At this point the pitches in the grid are note indices, and the distances derived from them
    // mean nothing until set_pitch has run.
    grid_ = four_part_grid(tagged, count_, melody, side, flags);
    for (std::size_t k = 0; k < grid_.slices.size(); ++k) {
        MelodyNoteSlice& slice = grid_.slices[k];
        for (std::size_t j = 0; j < slice.sounding.size(); ++j) {
            SoundingVoiceNote& s = slice.sounding[j];
            const auto voice = static_cast<std::size_t>(s.voiceIndex);
            const auto note = static_cast<std::size_t>(s.pitch);
            // Must be recorded before set_pitch, which overwrites the index stored as the pitch. A
            // note that sounds in three slices gets three entries.
            heard_.push_back({voice, note, k, j});
            set_pitch(s, voices[voice].notes[note].pitch, slice.melodyPitch);
        }
    }
    // Orders by voice and note, then by slice. change() relies on this to find all entries of one
    // note side by side with a binary search.
    std::sort(heard_.begin(), heard_.end(), [](const Heard& a, const Heard& b) {
        return heard_note_before(a, b) || (!heard_note_before(b, a) && a.slice < b.slice);
    });
    // The only scoring over the full grid; later values are this one plus window differences.
    value_ = count_ == 0 || melody.empty() ? 0.0 : four_part_grid_cost(grid_, count_, spacing_, leading_);
}

// Leaves the slice out on purpose, so that entries of the same note compare as equal and
// lower_bound lands on the first of them.
bool FourPartMachineClearScore::heard_note_before(const Heard& a, const Heard& b) {
    return a.voice != b.voice ? a.voice < b.voice : a.note < b.note;
}

// Pitch, distance and distance class must change together, since the checks read a slice without
// recomputing them. Pitch 52 against a melody at 67 gives distance 15 and class 3.
void FourPartMachineClearScore::set_pitch(SoundingVoiceNote& s, double pitch, double melody_pitch) {
    // As the grid's own cloning fills them.
    s.note.pitch = pitch;
    s.pitch = pitch;
    s.distance = std::fabs(pitch - melody_pitch);
    s.distanceClass = std::fmod(s.distance, 12.0);
}

// Scores the slices from `first` up to but not including `end`, as if they were a whole melody. It
// copies the slices, and it is not const because scoring overwrites the slices held in leading_.
double FourPartMachineClearScore::window_cost(std::size_t first, std::size_t end) {
    MachineClearInputClone window;
    window.sideFlags = grid_.sideFlags;
    window.slices.assign(grid_.slices.begin() + static_cast<std::ptrdiff_t>(first),
                         grid_.slices.begin() + static_cast<std::ptrdiff_t>(end));
    return four_part_grid_cost(window, count_, spacing_, leading_);
}

// Collects the slices that hear the changed notes, scores a window around them before and after
// the new pitches go in, and adds the difference to the running cost. Only one step can be undone,
// as each call forgets the touched entries of the previous one.
double FourPartMachineClearScore::change(const std::vector<NotePitch>& changes) {
    touched_.clear();
    // Saved before the early return below, so undo() after a change that reached no slice leaves
    // the cost as it was.
    previous_ = value_;
    std::size_t lo = grid_.slices.size(), hi = 0;
    for (const NotePitch& c : changes) {
        // The slice and sounding values in the search key are placeholders the comparison ignores.
        // A note heard in no slice finds no entry and adds nothing.
        auto it = std::lower_bound(heard_.begin(), heard_.end(), Heard{c.voice, c.note, 0, 0}, heard_note_before);
        for (; it != heard_.end() && it->voice == c.voice && it->note == c.note; ++it) {
            lo = std::min(lo, it->slice);
            hi = std::max(hi, it->slice + 1);
            // The old pitch is filled in later, since the grid must stay unchanged until the
            // window's first cost is taken.
            touched_.push_back({it->slice, it->sounding, c.pitch, 0.0});
        }
    }
    if (touched_.empty()) return value_;
    // The findings that can change: those of the slices heard and of the transitions into and out of them.
    lo = lo > 0 ? lo - 1 : 0;
    // `hi` is exclusive. In a grid of ten slices, notes heard in slices 4 and 5 give 4 to 6,
    // widened to 3 to 7, so slices 3 through 6 are scored. Changes far apart give one window that
    // also covers everything between them.
    hi = std::min(grid_.slices.size(), hi + 1);
    // Has to run before the loop below writes the new pitches, or the difference would be zero.
    const double before = window_cost(lo, hi);
    for (Touched& t : touched_) {
        MelodyNoteSlice& slice = grid_.slices[t.slice];
        // If a note is listed twice in one call, the second entry records the first one's new
        // pitch as its previous pitch, and the later entry's pitch stands.
        t.previous = slice.sounding[t.sounding].pitch;
        set_pitch(slice.sounding[t.sounding], t.pitch, slice.melodyPitch);
    }
    // Findings in the window that the change does not affect appear in both costs and cancel out.
    // With a value of 7, a window going from 3 to 1 leaves 5.
    value_ += window_cost(lo, hi) - before;
    return value_;
}

void FourPartMachineClearScore::undo() {
    // Goes backwards so that a slot touched twice ends on its oldest pitch.
    for (auto t = touched_.rbegin(); t != touched_.rend(); ++t) {
        MelodyNoteSlice& slice = grid_.slices[t->slice];
        set_pitch(slice.sounding[t->sounding], t->previous, slice.melodyPitch);
    }
    // With the list empty and the value restored, a second undo() in a row changes nothing.
    touched_.clear();
    value_ = previous_;
}

bool low_clash_gate_applies(std::size_t count, std::optional<double> above_voice_count, const std::vector<Note>& melody,
                            Side side, StyleId style) {
    if (style != StyleId::SmoothPopChords || count != 3 || melody.empty()) return false;
    // The above count matters only for side Both, where an absent count fails the test; side Above
    // passes without one.
    return side == Side::Above || (side == Side::Both && above_voice_count && *above_voice_count >= 2.0);
}

}  // namespace cantor::engine
