/*
 * For the styles that pass its gate, sets up the chord context and the clash options, then runs
 * the voices through the repair passes. Each pass takes the list the one before returned, so a
 * pass sees the moves made before it, and reordering them can change the pitches that come out.
 */
#include "engine/routes/oracle_post_generation_finalizer.hpp"

#include <algorithm>

#include "engine/repair/post_generation_repair.hpp"
#include "engine/routes/route_pipelines.hpp"

namespace cantor::engine {

void oracle_post_generation_finalizer(GenerationOutput& output, const OracleInput& input,
                                      const HarmonicSkeleton& skeleton) {
    const StyleId style = input.styleId;
    // SmoothPopChords passes by its own id, other styles by their family; the family alone turns
    // on `strict`, and with it the scale limit and the chord-tone requirement below.
    if (style != StyleId::SmoothPopChords && style_family(style) != StyleId::BasicTriads) return;
    const bool strict = style_family(style) == StyleId::BasicTriads;

    RepairChordContext context;
    context.enabled = true;
    context.tonic = skeleton.tonic;
    context.chords = skeleton.skeleton;
    const Side side = repair_side(input);
    const bool sideAbove = input.side == Side::Above;
    const auto& melody = input.melodyNotes;
    const auto& above = input.aboveVoiceCount;

    ClashRepairOptions options;
    options.lowPairLimit = 55.0;
    options.highPairLimit = 60.0;
    if (strict) options.allowedPitchClasses = input.scalePitchClasses;
    options.avoidMelodyWholeTone = strict && sideAbove;
    options.avoidMelodySemitone = sideAbove;
    options.avoidLowWholeTonePairs = input.voiceCount >= 2.0 && !sideAbove;
    options.avoidHighWholeTonePairs = strict && input.voiceCount >= 2.0;
    options.requireChordTones = strict;

    const ChordTable chords = build_chord_table(context);
    // The rules hold the chord table's address, so `chords` must outlive every pass that takes
    // them.
    const RepairMoveRules rules{!input.styleProfile.voiceLeading.allowParallelPerfects, &chords};
    std::vector<Voice> working = to_repair_voices(output.voices, 0.8, true, 0.0);
    working = repair_non_chord_tones(melody, working, context, side, above, 96.0, rules);
    working = repair_voice_unisons(melody, working, context, side, above, 96.0, rules);
    working = repair_harsh_melody_intervals(melody, working, context, side, above, rules);
    working = repair_chord_tones_and_clashes(melody, working, context, side, above, options, rules);
    working = repair_melody_semitone_clashes(melody, working, input.scalePitchClasses, rules);
    // The unison pass may move a pitch after the semitone pass has run, so the semitone pass
    // follows it again; a lone voice skips this second round.
    if (working.size() >= 2) {
        working = repair_voice_unisons(melody, working, context, side, above, 96.0, rules);
        working = repair_melody_semitone_clashes(melody, working, input.scalePitchClasses, rules);
    }
    copy_back_pitches(output.voices, working);
}

}  // namespace cantor::engine
