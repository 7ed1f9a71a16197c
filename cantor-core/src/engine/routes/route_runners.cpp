/*
 * Turns the tier-1 skeleton into finished voices by five routes, from one search of all voices
 * together to counterpoint written line by line. Outside the default route, the late repairs work
 * on a Voice copy of the lines and hand back pitches alone, so note starts and durations stay as
 * they were. The shell-fill and hybrid routes search in stages, the later search taking an earlier
 * line as fixed. The three-voice helpers read index 0 as the top, 1 as the fill and 2 as the
 * bottom. The searches draw from one random source passed by reference, so their order is part of
 * a seeded result.
 */
#include "engine/routes/route_runners.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/routes/bidirectional_refinement.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/counterpoint/counter_melody_composer.hpp"
#include "engine/counterpoint/counterpoint_repair.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/routes/oracle_post_generation_finalizer.hpp"
#include "engine/search/per_voice_viterbi.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/repair/post_generation_repair.hpp"
#include "engine/routes/quality_metrics.hpp"
#include "engine/repair/repair_format_bridge.hpp"
#include "engine/search/single_voice_generator.hpp"
#include "engine/records/tier2_types.hpp"

namespace cantor::engine {
namespace {

// The repair form needs a velocity, but the copy back takes pitches alone, so this value does not
// reach the output.
constexpr double kRepairVelocity = 0.7;

// These styles hand the general repair a chord context and, in the shell-fill and hybrid routes,
// go through a further round of chord-tone and unison repairs. Adding a style here changes its
// result in three routes at once.
bool chain_style(StyleId style) {
    return style_in(style, {StyleId::SmoothPopChords, StyleId::FourPartSatb, StyleId::BasicTriads});
}

// A profile without a strategy, or with an empty one, counts as chord-based; another strategy has
// to be named outright.
bool chord_based(const std::optional<std::string>& strategy) {
    return !strategy || strategy->empty() || *strategy == "chord-based";
}

// The counterpoint searches take the side as text.
RepairChordContext chord_context(const HarmonicSkeleton& skeleton) {
    RepairChordContext context;
    context.enabled = true;
    context.tonic = skeleton.tonic;
    context.chords = skeleton.skeleton;
    return context;
}

// Voices are named from their own voiceIndex, as sequential is false, so a caller must number its
// lines before they come here. The copy back then pairs lines by their place in the list, which is
// why the routes keep index and place equal.
std::vector<Voice> repair_form(const std::vector<GeneratedVoice>& voices) {
    return to_repair_voices(voices, kRepairVelocity, false, 0.0);
}

// The tier-2 slots, padded to one range per voice: a melody-relative layout gives one range per
// configured offset (three in the shipped profiles), and the searches need a range for every voice.
// Missing voices take the default range of their index, as simultaneous generation does.
std::vector<VoiceRange> route_ranges(const OracleInput& input, const Tier1Result& tier1) {
    auto ranges = build_tier2_voice_slots(tier1.melodyStats.lowest, tier1.melodyStats.highest,
                                          input.styleProfile.voiceLeading, input.voiceCount, input.side,
                                          input.aboveVoiceCount);
    // An empty list stays empty rather than being filled with defaults, so the routes that need a
    // range can still detect that none was built. With three ranges and five voices, the loop adds
    // the default ranges of indices 3 and 4.
    if (!ranges.empty()) {
        for (std::size_t i = ranges.size(); static_cast<double>(i) < input.voiceCount; ++i) {
            ranges.push_back(default_voice_range(i));
        }
    }
    return apply_four_part_role_ranges(input, tier1.melodyStats, std::move(ranges));
}

// Two smooth-pop voices above a melody that reaches 90 or higher. Under the usual ceiling of 96
// they would have six semitones or less over the melody's top note, so the routes that ask for
// this mode raise the ceiling to 112.
bool high_register_mode(const OracleInput& input, const Tier1Result& tier1) {
    return input.styleId == StyleId::SmoothPopChords && input.voiceCount == 2.0 && input.side == Side::Above &&
           tier1.melodyStats.highest >= 90.0;
}

// An empty list gives plus infinity, and its counterpart below gives minus infinity, so neither
// result is a real pitch unless the voice has notes.
double min_or_inf(const std::vector<double>& values) {
    double v = std::numeric_limits<double>::infinity();
    for (double x : values) v = std::min(v, x);
    return v;
}

double max_or_neg_inf(const std::vector<double>& values) {
    double v = -std::numeric_limits<double>::infinity();
    for (double x : values) v = std::max(v, x);
    return v;
}

std::vector<double> pitches_of(const GeneratedVoice& voice) {
    std::vector<double> pitches;
    for (const auto& note : voice.notes) pitches.push_back(note.pitch);
    return pitches;
}

// The side decides which clashes count: voices above must keep clear of the melody, while voices
// below must avoid whole tones between low voices. Smooth pop is looser, since it accepts whole
// tones against the melody and between high voices, and notes outside the chord. The other styles
// must land on chord tones and are given the request's scale as the permitted pitch classes.
ClashRepairOptions coverage_options(const OracleInput& input) {
    ClashRepairOptions options;
    options.lowPairLimit = 55.0;
    options.highPairLimit = 60.0;
    const bool above = repair_side(input) == Side::Above;
    if (input.styleId == StyleId::SmoothPopChords) {
        options.avoidMelodyWholeTone = false;
        options.avoidMelodySemitone = above;
        options.avoidLowWholeTonePairs = !above;
        options.avoidHighWholeTonePairs = false;
        options.requireChordTones = false;
    } else {
        options.avoidMelodyWholeTone = above;
        options.avoidMelodySemitone = above;
        options.avoidLowWholeTonePairs = !above;
        options.avoidHighWholeTonePairs = true;
        options.requireChordTones = true;
        options.allowedPitchClasses = input.scalePitchClasses;
    }
    return options;
}

}  // namespace

// ---- Default route --------------------------------------------------------------------------------

GenerationOutput run_default_route_tier3(const VoiceGenerationResult& generation, const std::vector<double>& slotMelody,
                                         const HarmonicSkeleton& skeleton, std::optional<double> maxIterations,
                                         const StyleProfile& profile, const std::optional<std::vector<Note>>& melodyNotes,
                                         Side side, const EngineClock& clock) {
    // The pipeline's clock reads 0 at both ends, so the recorded time is 0 there and the output
    // does not vary with the speed of the machine.
    const double start = clock();
    GenerationOutput output = empty_generation_output();
    output.chordStates = generation.chordStates;
    output.metadata.constraintsRelaxed = generation.constraintsRelaxed;
    output.metadata.relaxationLevel = generation.relaxationLevel;
    output.metadata.fallbackUsed = generation.fallbackUsed;
    // Without voices there is nothing to refine, and the shortest-line search further down would
    // keep its starting maximum and choose the refinement branch. The empty arrangement is still
    // scored, and the relaxation facts set above still reach the caller.
    if (generation.voices.empty()) {
        output.qualityScore = compute_quality_metrics({}, slotMelody, output.chordStates);
        output.metadata.tier3Time = 0.0;
        return output;
    }

    // The allowed classes are the seven scale steps on the tonic, followed by chord classes
    // outside them. Tonic 9 in minor gives 9, 11, 0, 2, 4, 5, 7, and a chord holding 8 would then
    // append 8. The exact comparison in add keeps duplicates out, as these are whole numbers.
    std::vector<double> allowed;
    auto add = [&](double v) {
        if (std::find(allowed.begin(), allowed.end(), v) == allowed.end()) allowed.push_back(v);
    };
    static const double major[7] = {0, 2, 4, 5, 7, 9, 11};
    static const double minor[7] = {0, 2, 3, 5, 7, 8, 10};
    for (double step : skeleton.isMinor ? minor : major) add(std::fmod(skeleton.tonic + step, 12.0));
    for (const auto& state : skeleton.skeleton) {
        for (double pc : numeral_chord_template(state.chord, skeleton.tonic, skeleton.isMinor)) add(pc);
    }
    RepairBridgeContext context;
    context.melody = melodyNotes;
    context.style = parse_style_id(profile.id);  // the profile's own id, read with the profile
    context.side = side;

    // The shortest line decides whether refinement is worth running, since a line with one note or
    // none has no motion to improve.
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const auto& line : generation.voices) shortest = std::min(shortest, line.notes.size());
    const double iterations = maxIterations.value_or(20.0);

    std::vector<GeneratedVoice> lines;
    // Repair runs in both branches; what is skipped here is the refinement alone. The result
    // counts as converged because no iteration was left unfinished, and the defect counts keep the
    // values of the empty output.
    if (shortest <= 1 || iterations == 0.0) {
        lines = repair_via_format_bridge(generation.voices, slotMelody, allowed, profile, context);
        output.refinementIterations = 0.0;
        output.metadata.converged = true;
    } else {
        const RefinementResult refined = refine_bidirectionally(generation.voices, slotMelody, skeleton, iterations,
                                                                profile.voiceLeading, skeleton.tonic, skeleton.isMinor,
                                                                allowed);
        // Repair follows refinement whether or not it converged. The defect and violation counts
        // below describe the lines as the refinement left them, before this repair, while the
        // quality score is taken from the repaired lines.
        lines = repair_via_format_bridge(refined.lines, slotMelody, allowed, profile, context);
        output.refinementIterations = refined.iterations;
        output.metadata.converged = refined.converged;
        output.metadata.initialDefectCount = refined.initialDefectCount;
        output.metadata.finalDefectCount = refined.finalDefectCount;
        output.metadata.initialHardViolations = refined.initialHardViolations;
        output.metadata.finalHardViolations = refined.finalHardViolations;
    }
    output.metadata.repairIterations = 1.0;
    // Scoring has to come before the move on the next line, which takes the notes out of lines.
    output.qualityScore = compute_quality_metrics(lines, slotMelody, output.chordStates);
    output.voices = std::move(lines);
    output.metadata.tier3Time = clock() - start;
    return output;
}

// Generates all voices in one search, then either returns them as they are or sends them through
// tier 3 and the finalizer. The clean-up steps of the other routes are not called here: refinement
// and the format bridge do that work.
GenerationOutput run_simultaneous_viterbi_route(const OracleInput& input, const Tier1Result& tier1,
                                                const RecordedPhraseDetection&, const Tier3Settings& settings,
                                                RandomGenerator& random, const EngineClock& clock) {
    std::vector<double> aug = augment_scale_pitch_classes(input.scalePitchClasses, tier1);
    const RouteInput routeInput = build_route_input(input, tier1);
    const VoiceGenerationResult generation = generate_voices(routeInput, random, clock);
    // Quartal voicings get five iterations whatever the settings say, so a configured count of 0,
    // which turns refinement off for the other styles, does not do so for them.
    const double budget = input.styleId == StyleId::QuartalVoicings ? 5.0 : settings.maxIterations;
    const auto slotMelody = melody_pitches_at_slots(input.melodyNotes, tier1.skeleton.skeleton);

    GenerationOutput output;
    // Generation-only output skips refinement, repair and the finalizer, so its pitches are
    // exactly those of the search. The relaxation facts must be copied by hand here, since the
    // tier-3 function that otherwise does it is not called.
    if (settings.generationOnly) {
        output = empty_generation_output();
        output.voices = generation.voices;
        output.chordStates = generation.chordStates;
        output.qualityScore = compute_quality_metrics(output.voices, slotMelody);
        output.metadata.constraintsRelaxed = generation.constraintsRelaxed;
        output.metadata.relaxationLevel = generation.relaxationLevel;
        output.metadata.fallbackUsed = generation.fallbackUsed;
    } else {
        StyleProfile routeProfile = input.styleProfile;
        // Tier 3 gets the voice-leading profile that generate_voices read, so refinement judges
        // the lines by the same weights the search used; the rest of the style profile is the
        // request's.
        routeProfile.voiceLeading = routeInput.profile;
        output = run_default_route_tier3(generation, slotMelody, tier1.skeleton, budget, routeProfile, input.melodyNotes,
                                         input.side, clock);
        oracle_post_generation_finalizer(output, input, tier1.skeleton);
    }
    output.augmentedScalePitchClasses = std::move(aug);
    return output;
}

// ---- Shell-fill post-processing -------------------------------------------------------------------

namespace {

// A slot past the end of the list holds the last melody pitch. No value comes back for an empty
// list, and the callers then treat the melody as absent.
std::optional<double> melody_at(const std::vector<double>& slotMelody, std::size_t i) {
    if (slotMelody.empty()) return std::nullopt;
    return i < slotMelody.size() ? slotMelody[i] : slotMelody.back();
}

// Gives the number of slots that all voices share, so loops that index several voices at one slot
// stay within bounds. Without voices the result is 0 instead of the huge starting value.
std::size_t shortest_voice(const std::vector<GeneratedVoice>& voices) {
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (const auto& v : voices) n = std::min(n, v.notes.size());
    return voices.empty() ? 0 : n;
}

bool in_aug(const std::vector<double>& aug, double p) {
    return std::find(aug.begin(), aug.end(), pitch_class(p)) != aug.end();
}

}  // namespace

// Moves notes by whole octaves, so pitch classes survive, until voices 0 to voicesAbove-1 lie
// strictly over the melody and the rest strictly under it. The limits of 96 and 40 win over the
// side: above a melody of 72, 65 becomes 77, but above a melody of 90, 88 stays, because 100 would
// pass the ceiling. A note already on its side is left alone, however far away it is.
void place_voices_against_melody(std::vector<GeneratedVoice>& voices, const std::vector<double>& slotMelody,
                                 double voicesAbove) {
    for (std::size_t k = 0; k < voices.size(); ++k) {
        const bool above = voicesAbove > static_cast<double>(k);
        for (std::size_t i = 0; i < voices[k].notes.size(); ++i) {
            const auto m = melody_at(slotMelody, i);
            if (!m) continue;
            double& p = voices[k].notes[i].pitch;
            if (above) {
                while (p <= *m && p + 12.0 <= 96.0) p += 12.0;
            } else {
                while (p >= *m && p - 12.0 >= 40.0) p -= 12.0;
            }
        }
    }
}

// Separates equal pitches among the first three voices by octaves; the top voice does not move.
// The pitches are references, so each test sees the moves before it. With all three on 67 and none
// above the melody, the fill drops to 55, the bottom follows to 55 because it still equals the
// top, and the last test takes it on to 43.
void split_unisons(std::vector<GeneratedVoice>& voices, const std::vector<double>& slotMelody, double voicesAbove) {
    if (voices.size() < 3) return;
    const std::size_t n = shortest_voice(voices);
    // A voice that belongs above goes up if it stays within 96 and clears the melody. Otherwise
    // the octave below is tried first, and the octave above is the last resort. With neither in
    // range the unison stays. The threshold is the voice's index, so the test reads as whether
    // that voice is one of those above.
    auto move = [&](double& p, double threshold, const std::optional<double>& m) {
        if (voicesAbove > threshold && p + 12.0 <= 96.0 && (!m || p + 12.0 > *m)) p += 12.0;
        else if (p - 12.0 >= 40.0) p -= 12.0;
        else if (p + 12.0 <= 96.0) p += 12.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto m = melody_at(slotMelody, i);
        double& top = voices[0].notes[i].pitch;
        double& fill = voices[1].notes[i].pitch;
        double& bottom = voices[2].notes[i].pitch;
        if (top == fill) move(fill, 1.0, m);
        if (top == bottom) move(bottom, 2.0, m);
        if (fill == bottom) move(bottom, 2.0, m);
    }
}

// Accepts a repaired pitch when it lies within four semitones of the pitch in pre, so repairs can
// adjust the searched lines but not rewrite them: from 60, a repair to 64 is taken and one to 65
// is dropped. The caller must take pre from the same voices just before the repair, with the same
// voice and note order, because it is indexed without a check in this first pass. Voices past the
// third are not touched.
void guarded_copy_back(std::vector<GeneratedVoice>& voices, const std::vector<Voice>& repaired,
                       const std::vector<std::vector<double>>& pre, const std::vector<Note>& melody,
                       bool forbidParallels) {
    const std::size_t count = std::min<std::size_t>({3, repaired.size(), voices.size()});
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t notes = std::min(voices[k].notes.size(), repaired[k].notes.size());
        for (std::size_t i = 0; i < notes; ++i) {
            const double out = repaired[k].notes[i].pitch;
            if (std::fabs(out - pre[k][i]) <= 4.0) voices[k].notes[i].pitch = out;
        }
    }
    if (!forbidParallels) return;
    // The repair checked its moves against the voices as it left them; a move kept beside one
    // that is not may make a parallel with it, and then the note goes back to its own pitch.
    std::vector<Voice> now = repair_form(voices);
    const RepairParts parts(melody, now);
    // Putting one note back changes the motion around it and can expose a parallel elsewhere, so
    // the pass repeats until nothing changes, with three sweeps as the bound.
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t i = 0; i < voices[k].notes.size() && i < pre[k].size(); ++i) {
                const double p = now[k].notes[i].pitch;
                // A note is put back if it moved, its new pitch makes a parallel and its old one
                // does not. Where both pitches make one, the repaired pitch stays, as going back
                // would gain nothing.
                if (p == pre[k][i] || !parts.makes_parallel(k, i, p) || parts.makes_parallel(k, i, pre[k][i])) continue;
                now[k].notes[i].pitch = voices[k].notes[i].pitch = pre[k][i];
                changed = true;
            }
        }
        if (!changed) break;
    }
}

// Where two of the three voices end up more than 24 semitones apart, the one that moved further
// from pre returns to its old pitch, and a tie returns the first of the pair. With 72 and 50
// repaired to 74 and 47, the gap is 27, the lower voice moved more and goes back to 50, and the
// gap of 24 passes. A gap that pre already had stays, since its voices have nowhere to return to.
void wide_gap_guard(std::vector<GeneratedVoice>& voices, const std::vector<std::vector<double>>& pre) {
    if (voices.size() < 3) return;
    const std::size_t n = shortest_voice(voices);
    static const std::size_t pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (std::size_t i = 0; i < n; ++i) {
        for (int sweep = 0; sweep < 3; ++sweep) {
            bool wide = false;
            for (const auto& pair : pairs) {
                const std::size_t a = pair[0], b = pair[1];
                const double pa = voices[a].notes[i].pitch;
                const double pb = voices[b].notes[i].pitch;
                if (!(std::fabs(pa - pb) > 24.0)) continue;
                wide = true;
                const double da = std::fabs(pa - pre[a][i]);
                const double db = std::fabs(pb - pre[b][i]);
                const std::size_t member = db > da ? b : a;
                const double back = pre[member][i];
                // Returning must not create a unison, so the note keeps its repaired pitch when
                // another voice already holds the old one. The gap then stays wide, and the sweep
                // limit ends the loop.
                bool clash = false;
                for (std::size_t other = 0; other < 3; ++other) {
                    if (other != member && voices[other].notes[i].pitch == back) clash = true;
                }
                if (!clash) voices[member].notes[i].pitch = back;
            }
            if (!wide) break;
        }
    }
}

// Opens gaps of less than two semitones between neighbouring voices by raising the upper one to
// the first pitch in aug that lies two to eight semitones over the lower. With the fill on 64, the
// top on 65 and the classes of C major, 66 is passed over and the top goes to 67. Unisons and
// crossed voices have a gap of zero or less and are left alone; the bottom does not move.
void widen_semitone_gaps(std::vector<GeneratedVoice>& voices, const std::vector<double>& aug) {
    if (voices.size() < 3) return;
    const std::size_t n = shortest_voice(voices);
    auto first_in_scale = [&](double from) {
        for (double d = 2.0; d <= 8.0; d += 1.0) {
            if (in_aug(aug, from + d)) return from + d;
        }
        // Without a class from aug in reach, a plain whole tone is used, so the semitone still
        // disappears.
        return from + 2.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double& top = voices[0].notes[i].pitch;
        double& fill = voices[1].notes[i].pitch;
        const double bottom = voices[2].notes[i].pitch;
        if (top - fill > 0.0 && top - fill < 2.0) top = first_in_scale(fill);
        if (fill - bottom > 0.0 && fill - bottom < 2.0) fill = first_in_scale(bottom);
    }
}

// Runs the repairs in sequence on one copy and writes the pitches back once at the end, without
// the four-semitone limit of guarded_copy_back. The order matters: each step may disturb what an
// earlier one settled, so the unison and melody-semitone repairs are run again after the
// chord-tone step, and the melody-semitone repair has the last word.
void three_style_repair_chain(std::vector<GeneratedVoice>& voices, const std::vector<Note>& melody,
                              const HarmonicSkeleton& skeleton, Side side,
                              const std::optional<double>& above, const OracleInput& input,
                              const std::vector<double>& aug) {
    const RepairChordContext context = chord_context(skeleton);
    const ChordTable chords = build_chord_table(context);
    // The rules hold a pointer to the chord table, so the table must be a named object that
    // outlives them; the same holds wherever rules are built below.
    const RepairMoveRules rules{!input.styleProfile.voiceLeading.allowParallelPerfects, &chords};
    std::vector<Voice> v = repair_form(voices);
    v = repair_non_chord_tones(melody, v, context, side, above, 96.0, rules);
    v = repair_voice_unisons(melody, v, context, side, above, 96.0, rules);
    v = repair_harsh_melody_intervals(melody, v, context, side, above, rules);
    v = repair_chord_tones_and_clashes(melody, v, context, side, above, coverage_options(input), rules);
    v = repair_melody_semitone_clashes(melody, v, aug, rules);
    // A single voice has no partner to share a pitch with, so the second round would have nothing
    // new to settle.
    if (v.size() >= 2) {
        v = repair_voice_unisons(melody, v, context, side, above, 96.0, rules);
        v = repair_melody_semitone_clashes(melody, v, aug, rules);
    }
    copy_back_pitches(voices, v);
}

// ---- Shell-fill -----------------------------------------------------------------------------------

namespace {

// The shell's two ranges from the first and the last of the range list: the last one's top brought down to five
// over the first one's floor, or to ten over its own floor where that is higher.
std::vector<VoiceRange> shell_ranges(const VoiceRange& top, VoiceRange bottom) {
    const double ceiling = top.min + 5.0;
    // With the top range starting at 60, the ceiling is 65: a bottom range of 48 to 72 becomes 48
    // to 65, while one of 58 to 72 would keep just seven semitones and is given 58 to 68 instead.
    // A bottom range already under the ceiling is not changed.
    if (bottom.max > ceiling) bottom.max = ceiling - bottom.min < 10.0 ? bottom.min + 10.0 : ceiling;
    return {top, bottom};
}

// Whether the shell's search found no voicing of two voices at some slot and fell back to one pitch a slot,
// leaving a voice without notes. With the voices placed above the melody the range list runs low to high, so
// the shell's top voice is searched in the lowest range and its bottom voice in the highest; under a melody so
// low that every range starts at the register floor those two share a few semitones there, which the shift
// toward the melody's register squeezes further, and some chords find no voicing in them.
bool shell_leaves_a_voice_unwritten(const VoiceGenerationResult& shell, Side side, std::size_t slots) {
    // With no slots, voices without notes are the expected result, and a second search could not
    // improve on them.
    if (!shell.fallbackUsed || side != Side::Above || slots == 0) return false;
    return std::any_of(shell.voices.begin(), shell.voices.end(),
                       [](const GeneratedVoice& voice) { return voice.notes.empty(); });
}

// The shell's ranges with the highest range on top and the lowest under it, for a second search where the first
// left a voice unwritten. A range the floor squeezed under the fourteen semitones the range builder gives a voice
// takes them upward from the floor, and the register shift is left out, as the floor that squeezed the ranges
// still stands under the melody's register.
std::vector<VoiceRange> shell_ranges_by_pitch(const std::vector<VoiceRange>& ranges) {
    constexpr double kVoiceWidth = 14.0;
    std::optional<VoiceRange> highest, lowest;
    for (VoiceRange range : ranges) {
        // A range of 40 to 46 becomes 40 to 54, and one of 75 to 80 stops at 84. A range that is
        // already wider keeps its top. The loop variable is a copy, so the caller's ranges stay as
        // they were.
        range.max = std::max(range.max, std::min(range.min + kVoiceWidth, 84.0));
        if (!highest || range.max > highest->max) highest = range;
        if (!lowest || range.max < lowest->max) lowest = range;
    }
    // Both optionals are filled on the first pass of the loop, so the list must not be empty; the
    // route checks that before calling. A list of one range serves as both.
    return shell_ranges(*highest, *lowest);
}

}  // namespace

// Searches the outer two voices first, then one inner voice between them, and joins the three as
// top, fill and bottom. Repairs follow from the broadest to the narrowest: placement against the
// melody, general repair, wide gaps, unisons, scale, close gaps, and semitones against the melody.
// A search that yields too few voices gives the empty output as a success, while a profile
// override that cannot be read gives an error.
Result<GenerationOutput> run_shell_fill_route(const OracleInput& input, const Tier1Result& tier1,
                                              const RecordedPhraseDetection&, RandomGenerator& random,
                                              const EngineClock& clock) {
    const std::vector<double> aug = augment_scale_pitch_classes(input.scalePitchClasses, tier1);
    const auto ranges = route_ranges(input, tier1);
    if (ranges.empty()) invariant_failed("shell-fill route requires non-empty voice ranges (voiceCount >= 3)");
    const auto slotMelody = melody_pitches_at_slots(input.melodyNotes, tier1.skeleton.skeleton);
    const auto& vl = input.styleProfile.voiceLeading;

    OracleInput shellInput = input;
    shellInput.voiceCount = 2.0;
    RouteInput shellRoute = build_route_input(shellInput, tier1);
    // The ranges were built for the full voice count, so the shell voices take the outermost two
    // of the whole layout and leave room between them for the fill.
    shellRoute.voiceRanges = shell_ranges(ranges.front(), ranges.back());
    VoiceGenerationResult shell = generate_voices(shellRoute, random, clock);
    // The second search draws on from where the first stopped. It runs on this condition alone,
    // because an extra search would use up draws and so change the fill that follows for the same
    // seed.
    if (shell_leaves_a_voice_unwritten(shell, input.side, tier1.skeleton.skeleton.size())) {
        shellRoute.voiceRanges = shell_ranges_by_pitch(ranges);
        shellRoute.registerSegments.clear();
        shell = generate_voices(shellRoute, random, clock);
    }
    if (shell.voices.size() < 2) return empty_generation_output();

    const auto topP = pitches_of(shell.voices[0]);
    const auto botP = pitches_of(shell.voices[1]);
    // The fill may go two semitones past the outer lines' extremes, within 40 to 84.
    const double lo = std::max(40.0, min_or_inf(botP) - 2.0);
    const double hi = std::min(84.0, max_or_neg_inf(topP) + 2.0);
    VoiceRange fillRange{lo, hi};
    // A span over 18 semitones is too loose for an inner voice, so it is recentred on the midpoint
    // of the two median pitches, nine semitones each way. Medians of 55 and 72 give 63.5, which
    // rounds to 64, so the range is 55 to 73. Medians keep a single extreme note from pulling the
    // centre away.
    if (!(hi - lo <= 18.0)) {
        auto botS = botP;
        auto topS = topP;
        std::sort(botS.begin(), botS.end());
        std::sort(topS.begin(), topS.end());
        if (!botS.empty() && !topS.empty()) {
            const double c = js_round((botS[botS.size() / 2] + topS[topS.size() / 2]) / 2.0);
            fillRange = VoiceRange{std::max(40.0, c - 9.0), std::min(84.0, c + 9.0)};
        }
    }

    auto fillProfile = apply_profile_overrides(vl, vl.innerVoiceProfileOverrides.value_or(std::map<std::string, Json>{}));
    if (!fillProfile) return error_text(fillProfile.error());
    // Set after the overrides, so the outer profile's weight, or 0.15 when it has none, replaces
    // one that the inner-voice overrides may carry.
    fillProfile->interVoiceContextWeight = vl.interVoiceContextWeight.value_or(0.15);

    PerVoiceInput fill;
    fill.profile = *fillProfile;
    fill.neuralWeightOverride = vl.neuralVoicingWeight;
    fill.melody = input.melodyNotes;
    fill.skeleton = tier1.skeleton;
    fill.tensionCurve = tension_at_slots(tier1.tensionCurve, tier1.skeleton.skeleton);
    fill.phrases = tier1.phrases;
    fill.voiceRanges = {fillRange};
    fill.scalePitchClasses = input.scalePitchClasses;
    fill.side = input.side;
    // The inner voice is searched with the bottom line as a fixed voice and the top line as its
    // ceiling, one pitch per slot, so both must be final before this search starts.
    fill.fixedVoices = std::vector<std::vector<double>>{botP};
    fill.ceilingPitches = topP;
    fill.voiceCount = 1.0;
    fill.tonic = tier1.skeleton.tonic;
    fill.isMinor = tier1.skeleton.isMinor;
    const PerVoiceViterbiResult filled = per_voice_viterbi(fill, random);
    if (filled.voices.empty()) return empty_generation_output();

    std::vector<GeneratedVoice> voices(3);
    // The voice indices are rewritten to match the places in the list, since the shell numbered
    // its bottom voice for a pair and the later steps expect it at 2.
    voices[0] = GeneratedVoice{shell.voices[0].notes, 0.0, shell.voices[0].range};
    voices[1] = GeneratedVoice{filled.voices[0].notes, 1.0, filled.voices[0].range};
    voices[2] = GeneratedVoice{shell.voices[1].notes, 2.0, shell.voices[1].range};

    const Side side = repair_side(input);
    // An explicit count wins; without one, placement on both sides puts one voice above, placement
    // above puts all three there, and any other side puts none.
    if (input.placement) {
        double above = 0.0;
        if (input.aboveVoiceCount) above = *input.aboveVoiceCount;
        else if (input.side == Side::Both) above = 1.0;
        else if (input.side == Side::Above) above = 3.0;
        place_voices_against_melody(voices, slotMelody, above);
        split_unisons(voices, slotMelody, above);
    }

    RepairSettings settings;
    settings.aboveVoiceCount = input.aboveVoiceCount;
    settings.styleProfile = input.styleProfile;
    if (chain_style(input.styleId)) settings.chordContext = chord_context(tier1.skeleton);
    settings.plannedChords = chord_context(tier1.skeleton);
    settings.spacingMode = "close";
    // Taken after placement and the unison split, so those octave moves are the starting point and
    // do not count against the four-semitone limit on repairs.
    auto pre = voice_pitch_lists(voices);
    guarded_copy_back(voices, post_generation_repair(input.melodyNotes, repair_form(voices), side, settings, aug), pre,
                      input.melodyNotes, !vl.allowParallelPerfects);
    wide_gap_guard(voices, pre);

    // Taking some repairs and refusing others can leave two voices on one pitch that the repair
    // itself had kept apart, so unisons are split once more.
    split_unisons(voices, slotMelody, input.aboveVoiceCount.value_or(0.0));

    if (input.scaleLock && !aug.empty()) {
        if (scale_snap(voices, input, slotMelody, aug)) {
            // The snap can move a note by up to six semitones, so pre is taken afresh. With the
            // older list, the gap guard could put an out-of-scale pitch back, and the
            // four-semitone test would measure from the wrong note. The side repair is needed
            // because a snapped note may have crossed the melody.
            pre = voice_pitch_lists(voices);
            guarded_copy_back(voices,
                              repair_side_and_register(input.melodyNotes, repair_form(voices), side, input.aboveVoiceCount,
                                                       std::nullopt, 96.0),
                              pre, input.melodyNotes, !vl.allowParallelPerfects);
            wide_gap_guard(voices, pre);
        }
    }
    // Widening comes before the melody-semitone repair, because a raised note can land right
    // beside the melody.
    widen_semitone_gaps(voices, aug);
    const ChordTable planned = build_chord_table(chord_context(tier1.skeleton));
    const RepairMoveRules rules{!vl.allowParallelPerfects, &planned};
    copy_back_pitches(voices, repair_melody_semitone_clashes(input.melodyNotes, repair_form(voices), aug, rules), 3);
    if (chain_style(input.styleId)) {
        three_style_repair_chain(voices, input.melodyNotes, tier1.skeleton, side, input.aboveVoiceCount, input, aug);
    }
    auto chords = build_output_chord_states(tier1.skeleton.skeleton, tier1.skeleton.tonic);
    return assemble_route_output(std::move(voices), std::move(chords), slotMelody, filled.relaxationLevel, aug);
}

// ---- Hybrid multi-voice -------------------------------------------------------------------------------

Result<GenerationOutput> run_hybrid_multi_voice_route(const OracleInput& input, const Tier1Result& tier1,
                                                      const RecordedPhraseDetection&, RandomGenerator& random,
                                                      const EngineClock& clock) {
    // The lowest line is searched alone first, then the other voices are searched together against
    // it as a fixed line, and the bass is appended last. Repairs are taken over here without the
    // four-semitone limit of the shell-fill route.
    const std::vector<double> aug = augment_scale_pitch_classes(input.scalePitchClasses, tier1);
    const bool high = high_register_mode(input, tier1);
    auto ranges = route_ranges(input, tier1);
    if (high) {
        for (auto& r : ranges) r.max = std::max(r.max, 112.0);
    }
    if (ranges.empty()) invariant_failed("hybrid-multi-voice route requires at least one voice range");
    const std::size_t N = ranges.size();
    const auto slotMelody = melody_pitches_at_slots(input.melodyNotes, tier1.skeleton.skeleton);
    const auto& vl = input.styleProfile.voiceLeading;

    const VoiceRange& last = ranges.back();
    // The bass takes the last range, with its top held to five semitones over the first range's
    // floor so that it stays out of the upper voices' way, but with at least ten semitones of its
    // own. A first floor of 48 over a bass floor of 45 gives 53, which leaves eight, so the top
    // becomes 55. A lone range and the high-register mode keep the full top.
    double b = last.max;
    if (!high && N > 1) {
        b = std::min(last.max, ranges[0].min + 5.0);
        if (b - last.min < 10.0) b = last.min + 10.0;
    }
    OracleInput bassInput = input;
    bassInput.voiceCount = 1.0;
    RouteInput bassRoute = build_route_input(bassInput, tier1);
    bassRoute.voiceRanges = std::vector<VoiceRange>{VoiceRange{last.min, b}};
    const VoiceGenerationResult bass = generate_voices(bassRoute, random, clock);
    if (bass.voices.empty()) return empty_generation_output();
    const std::vector<double> bassP = pitches_of(bass.voices[0]);

    VoiceLeadingProfile profile0 = vl;
    profile0.interVoiceContextWeight = vl.interVoiceContextWeight.value_or(0.15);
    // For two smooth-pop voices below the melody, the upper one is pressed to move against the
    // bass or hold while it moves. The context weight is raised to at least 0.55 so that these
    // scores count, and a higher weight in the profile is kept.
    if (input.styleId == StyleId::SmoothPopChords && input.voiceCount == 2.0 && input.side == Side::Below) {
        profile0.interVoiceContextWeight = std::max(*profile0.interVoiceContextWeight, 0.55);
        profile0.interVoiceContraryBonus = 10.0;
        profile0.interVoiceObliqueBonus = 8.0;
        profile0.interVoiceParallelMotionPenalty = -22.0;
    }
    // The profile's own ceiling has to rise together with the ranges, or the two limits would
    // disagree about the pitches from the old ceiling up to 112.
    if (high) profile0.maxPitchOverride = 112.0;

    const double u = input.voiceCount - 1.0;
    std::optional<std::vector<std::optional<VoiceLeadingProfile>>> voiceProfiles;
    // The first upper voice has an empty entry and so keeps the common profile; the others get the
    // inner one. Four voices make three upper ones and a list of none, inner, inner. The overrides
    // are laid over profile0, so the inner voices also inherit the adjustments made above.
    if (u >= 2.0 && vl.innerVoiceProfileOverrides) {
        auto inner = apply_profile_overrides(profile0, *vl.innerVoiceProfileOverrides);
        if (!inner) return error_text(inner.error());
        std::vector<std::optional<VoiceLeadingProfile>> list;
        list.emplace_back(std::nullopt);
        for (double k = 1.0; k < u; k += 1.0) list.emplace_back(*inner);
        voiceProfiles = std::move(list);
    }

    PerVoiceInput upper;
    upper.profile = profile0;
    upper.neuralWeightOverride = vl.neuralVoicingWeight;
    upper.melody = input.melodyNotes;
    upper.skeleton = tier1.skeleton;
    upper.tensionCurve = tension_at_slots(tier1.tensionCurve, tier1.skeleton.skeleton);
    upper.phrases = tier1.phrases;
    // The last range already went to the bass, so it is left out here; this needs the non-empty
    // check made earlier.
    upper.voiceRanges.assign(ranges.begin(), ranges.end() - 1);
    upper.scalePitchClasses = input.scalePitchClasses;
    upper.side = input.side;
    upper.fixedVoices = std::vector<std::vector<double>>{bassP};
    upper.voiceProfiles = voiceProfiles;
    upper.voiceCount = u;
    upper.tonic = tier1.skeleton.tonic;
    upper.isMinor = tier1.skeleton.isMinor;
    const PerVoiceViterbiResult searched = per_voice_viterbi(upper, random);

    // Numbering starts at 0 for the searched voices and the bass takes the next number, so index
    // and list place agree when repaired pitches are copied back.
    std::vector<GeneratedVoice> voices = renumber_voices(searched.voices, 0.0);
    voices.push_back(GeneratedVoice{bass.voices[0].notes, static_cast<double>(searched.voices.size()), bass.voices[0].range});

    const Side side = repair_side(input);
    if (voices.size() >= 2) {
        RepairSettings settings;
        if (high) settings.pitchCeiling = 112.0;
        settings.aboveVoiceCount = input.aboveVoiceCount;
        settings.styleProfile = input.styleProfile;
        settings.closingChordContext = chord_context(tier1.skeleton);
        if (chain_style(input.styleId)) settings.chordContext = chord_context(tier1.skeleton);
        settings.plannedChords = chord_context(tier1.skeleton);
        settings.spacingMode = "close";
        copy_back_pitches(voices, post_generation_repair(input.melodyNotes, repair_form(voices), side, settings, aug));
    }
    bool skipToFinish = false;
    if (input.scaleLock && !aug.empty()) {
        // Snapping looks at the scale and may carry a note past the melody, so the side and
        // register repair follows when an out-of-scale note was met. A lone voice goes straight to
        // the output from here.
        if (scale_snap(voices, input, slotMelody, aug)) {
            if (voices.size() < 2) skipToFinish = true;
            else {
                copy_back_pitches(voices, repair_side_and_register(input.melodyNotes, repair_form(voices), side,
                                                                   input.aboveVoiceCount, std::nullopt, 96.0));
            }
        }
    }
    if (!skipToFinish && voices.size() >= 2) {
        const RepairChordContext context = chord_context(tier1.skeleton);
        const ChordTable chords = build_chord_table(context);
        const RepairMoveRules rules{!vl.allowParallelPerfects, &chords};
        copy_back_pitches(voices, repair_melody_semitone_clashes(input.melodyNotes, repair_form(voices), aug, rules));
        // The unison and chord-tone repairs can bring a note back to a semitone from the melody,
        // so that repair, already done once above, closes the chain again.
        if (chain_style(input.styleId)) {
            auto v = repair_form(voices);
            v = repair_voice_unisons(input.melodyNotes, v, context, side, input.aboveVoiceCount, 96.0, rules);
            v = repair_chord_tones_and_clashes(input.melodyNotes, v, context, side, input.aboveVoiceCount,
                                               coverage_options(input), rules);
            v = repair_melody_semitone_clashes(input.melodyNotes, v, aug, rules);
            copy_back_pitches(voices, v);
        }
    }
    auto chords = build_output_chord_states(tier1.skeleton.skeleton, tier1.skeleton.tonic);
    return assemble_route_output(std::move(voices), std::move(chords), slotMelody, searched.relaxationLevel, aug);
}

// ---- Per-voice Viterbi ----------------------------------------------------------------------------------

GenerationOutput run_per_voice_viterbi_route(const OracleInput& input, const Tier1Result& tier1,
                                             const RecordedPhraseDetection&, RandomGenerator& random) {
    // All voices come from one search with no line fixed beforehand. What follows depends on the
    // voice count: several voices go through the general repair, a single one through chord-tone
    // steps of its own, and both end with the melody-semitone repair.
    const std::vector<double> aug = augment_scale_pitch_classes(input.scalePitchClasses, tier1);
    const bool high = high_register_mode(input, tier1);
    auto ranges = route_ranges(input, tier1);
    if (high) {
        for (auto& r : ranges) r.max = std::max(r.max, 112.0);
    }
    const auto slotMelody = melody_pitches_at_slots(input.melodyNotes, tier1.skeleton.skeleton);
    const auto& vl = input.styleProfile.voiceLeading;

    PerVoiceInput search;
    search.profile = vl;
    search.neuralWeightOverride = vl.neuralVoicingWeight;
    search.melody = input.melodyNotes;
    search.skeleton = tier1.skeleton;
    search.tensionCurve = tension_at_slots(tier1.tensionCurve, tier1.skeleton.skeleton);
    search.phrases = tier1.phrases;
    search.voiceRanges = ranges;
    search.scalePitchClasses = input.scalePitchClasses;
    search.side = input.side;
    search.voiceCount = input.voiceCount;
    search.tonic = tier1.skeleton.tonic;
    search.isMinor = tier1.skeleton.isMinor;
    PerVoiceViterbiResult searched = per_voice_viterbi(search, random);
    std::vector<GeneratedVoice> voices = std::move(searched.voices);

    const Side side = repair_side(input);
    const bool chordBased = chord_based(vl.candidateStrategy);
    if (input.voiceCount > 1.0) {
        RepairSettings settings;
        if (high) settings.pitchCeiling = 112.0;
        settings.aboveVoiceCount = input.aboveVoiceCount;
        settings.styleProfile = input.styleProfile;
        // Under a strategy other than chord-based, the repair gets no chord context even for the
        // chain styles, though the planned chords are still passed.
        if (chordBased && chain_style(input.styleId)) settings.chordContext = chord_context(tier1.skeleton);
        settings.plannedChords = chord_context(tier1.skeleton);
        settings.spacingMode = "close";
        copy_back_pitches(voices, post_generation_repair(input.melodyNotes, repair_form(voices), side, settings, aug));
    }
    const RepairChordContext context = chord_context(tier1.skeleton);
    const ChordTable chords = build_chord_table(context);
    const RepairMoveRules rules{!vl.allowParallelPerfects, &chords};
    // A single line under another strategy keeps its non-chord tones. Unison and harsh-interval
    // repairs are kept to the chain styles.
    if (input.voiceCount == 1.0 && chordBased) {
        auto v = repair_non_chord_tones(input.melodyNotes, repair_form(voices), context, side, input.aboveVoiceCount,
                                        96.0, rules);
        if (chain_style(input.styleId)) {
            v = repair_voice_unisons(input.melodyNotes, v, context, side, input.aboveVoiceCount, 96.0, rules);
            v = repair_harsh_melody_intervals(input.melodyNotes, v, context, side, input.aboveVoiceCount, rules);
        }
        copy_back_pitches(voices, v);
    }
    if (!voices.empty()) {
        copy_back_pitches(voices, repair_melody_semitone_clashes(input.melodyNotes, repair_form(voices), aug, rules));
    }
    // The chord states come from the search itself here, where the shell-fill and hybrid routes
    // build them from the skeleton. The relaxation level is a separate field, so it can still be
    // read after the voices and states have been moved out.
    return assemble_route_output(std::move(voices), std::move(searched.chordStates), slotMelody,
                                 searched.relaxationLevel, aug);
}

// ---- Counterpoint ----------------------------------------------------------------------------------------

Result<GenerationOutput> run_counterpoint_route(const OracleInput& input, const Tier1Result& tier1) {
    // Voices are written in turn, each search being given the lines before it, so the order of k
    // shapes the result. No random source is passed in, so this route makes no draws.
    const auto ranges = route_ranges(input, tier1);
    const double v = input.voiceCount;
    const auto& vl = input.styleProfile.voiceLeading;

    SingleVoiceConfig config;
    config.side = repair_side(input);
    config.obliqueScore = 10.0;
    config.intervalFitScore = 15.0;
    // A lone line is freer: a leap costs 15 and parallel motion 8. With more lines a leap costs
    // 35, parallel and similar motion cost 15 alike, contrary motion earns 25 instead of 15, and
    // consonance earns a bonus.
    if (v == 1.0) {
        config.contraryScore = 15.0;
        config.parallelScore = -8.0;
        config.similarScore = -5.0;
        config.stepScore = 12.0;
        config.leapScore = -15.0;
        config.repeatedNotePenalty = -5.0;
    } else {
        config.consonanceBonus = 20.0;
        config.contraryScore = 25.0;
        config.parallelScore = -15.0;
        config.similarScore = -15.0;
        config.stepScore = 18.0;
        config.leapScore = -35.0;
        config.repeatedNotePenalty = -10.0;
    }
    const Side sideKind = repair_side(input);
    config.singleBelowPolicy = v == 1.0 && sideKind == Side::Below;
    config.pairAbovePolicy = v == 2.0 && sideKind == Side::Above;

    std::vector<std::vector<Note>> written;
    std::vector<GeneratedVoice> voices;
    for (std::size_t k = 0; static_cast<double>(k) < v; ++k) {
        if (ranges.empty()) invariant_failed("counterpoint route requires at least one voice range");
        // Voices beyond the list share its last range.
        const VoiceRange r = k < ranges.size() ? ranges[k] : ranges.back();
        VoiceRange adjusted = r;
        if (v == 1.0) {
            // The range shifts four semitones away from the melody and is widened to fourteen
            // where a limit cuts it short. Below, 43 to 57 becomes 40 to 53 and is widened upward
            // to 54; above, 80 to 94 becomes 84 to 96 and is widened downward to 82.
            if (sideKind == Side::Below) {
                double lo = std::max(r.min - 4.0, 40.0);
                double hi = std::min(r.max - 4.0, 84.0);
                if (hi - lo < 14.0) hi = std::min(84.0, lo + 14.0);
                adjusted = {lo, hi};
            } else if (sideKind == Side::Above) {
                double lo = std::max(r.min + 4.0, 48.0);
                double hi = std::min(r.max + 4.0, 96.0);
                if (hi - lo < 14.0) lo = std::max(48.0, hi - 14.0);
                adjusted = {lo, hi};
            }
        } else if (v == 2.0 && (sideKind == Side::Above || sideKind == Side::Below)) {
            // Each of two voices has a window of 19 semitones, and the built range is fitted into
            // it with at least fourteen left. In the window 60 to 79, a range of 70 to 90 gives 65
            // to 79 and one of 50 to 62 gives 60 to 74.
            VoiceRange t;
            if (sideKind == Side::Above) t = k == 0 ? VoiceRange{60, 79} : VoiceRange{55, 74};
            else t = k == 0 ? VoiceRange{48, 67} : VoiceRange{36, 55};
            const double hi = std::min(t.max, std::max(r.max, t.min + 14.0));
            const double lo = std::min(std::max(t.min, std::min(r.min, t.max - 14.0)), hi - 14.0);
            adjusted = hi - lo >= 14.0 ? VoiceRange{lo, hi} : t;
        }
        auto composed = generate_single_voice(input.melodyNotes, tier1.skeleton, adjusted, input.scalePitchClasses, config,
                                              "4/4", written, std::nullopt, std::nullopt, vl.beamWidth.value_or(1.0));
        if (!composed) return error_text(composed.error());
        // The first voice has no earlier line, and the repair is told so by an absent value rather
        // than an empty list.
        const std::optional<std::vector<std::vector<Note>>> earlier =
            written.empty() ? std::nullopt : std::optional<std::vector<std::vector<Note>>>(written);
        std::vector<Note> repaired = repair_counterpoint(input.melodyNotes, *composed, input.scalePitchClasses,
                                                         adjusted.min, adjusted.max, 3.0, earlier, sideKind);
        // The search and the repair keep the line on scale tones, so over a final tonic it may end a
        // sixth above it, heard as the sixth degree's chord. Below, the chain's composer writes the
        // line afresh and ends it itself.
        if (v == 1.0 && sideKind == Side::Above) {
            repaired = end_counter_line_on_tonic(std::move(repaired), input.melodyNotes, input.tonic,
                                                 input.scalePitchClasses, adjusted.min, adjusted.max, sideKind);
        }
        GeneratedVoice voice;
        for (const auto& note : repaired) voice.notes.push_back(VoicedNote{note.pitch, note.start, note.duration, true});
        voice.voiceIndex = static_cast<double>(k);
        // The output reports the range as it was built, although the search and the repair worked
        // within the adjusted one.
        voice.range = r;
        voices.push_back(std::move(voice));
        // This move must come after the notes have been copied into voice; from here on the line
        // serves as context for the voices still to be written.
        written.push_back(std::move(repaired));
    }
    if (!voices.empty()) {
        // Runs once all lines exist, so the searches above worked from the lines as they were
        // before this last change. It uses the request's scale without the added chord classes.
        copy_back_pitches(voices, repair_melody_semitone_clashes(input.melodyNotes, repair_form(voices),
                                                                 input.scalePitchClasses));
    }
    GenerationOutput output = empty_generation_output();
    output.chordStates = build_output_chord_states(tier1.skeleton.skeleton, tier1.skeleton.tonic);
    // The counter-melody holds one note per melody note, so it is scored against the melody itself.
    output.qualityScore = compute_quality_metrics(voices, input.melodyPitches);
    output.voices = std::move(voices);
    return output;
}

}  // namespace cantor::engine
