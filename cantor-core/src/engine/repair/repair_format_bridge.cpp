/*
 * Turns generated lines into plain voices, passes them with the melody to post_generation_repair,
 * and turns the result back into lines. The side handed to the repair is settled first, from the
 * context, the line count, the style profile or a comparison with the melody. That same side then
 * steers the octave moves that bring a lone line back to a workable distance from the melody.
 * Input and repaired voices are matched by position, so the original lines are kept until the end
 * to supply what a voice does not carry.
 */
#include "engine/repair/repair_format_bridge.hpp"

#include "engine/base/engine_error.hpp"
#include "engine/repair/message_text.hpp"
#include "engine/repair/onset_map.hpp"
#include "engine/repair/post_generation_repair.hpp"

namespace cantor::engine {

// The range and the chord-tone flags are not written to the voice; voices_to_voice_lines takes
// them back from the input line.
Voice voice_line_to_voice(const GeneratedVoice& line) {
    Voice voice;
    voice.id = "voice-" + format_message_number(line.voiceIndex);
    voice.notes.reserve(line.notes.size());
    for (const VoicedNote& entry : line.notes)
        voice.notes.push_back(Note{entry.pitch, entry.start, entry.duration, 0.75, std::nullopt});
    return voice;
}

std::vector<Voice> voice_lines_to_voices(const std::vector<GeneratedVoice>& lines) {
    std::vector<Voice> voices;
    voices.reserve(lines.size());
    for (const GeneratedVoice& line : lines) voices.push_back(voice_line_to_voice(line));
    return voices;
}

std::vector<GeneratedVoice> voices_to_voice_lines(const std::vector<Voice>& repaired,
                                                  const std::vector<GeneratedVoice>& lines) {
    std::vector<GeneratedVoice> out;
    out.reserve(repaired.size());
    for (std::size_t j = 0; j < repaired.size(); ++j) {
        // Extra repaired voices are an error, since they would have no index or range to copy.
        // Fewer voices than lines pass and give a shorter result.
        if (j >= lines.size()) invariant_failed("repaired voice without its input line");
        const GeneratedVoice& input = lines[j];
        GeneratedVoice line;
        line.voiceIndex = input.voiceIndex;
        line.range = input.range;
        for (std::size_t k = 0; k < repaired[j].notes.size(); ++k) {
            const Note& n = repaired[j].notes[k];
            // Flags are matched by note index, not by start time, so they fit as long as the
            // repair keeps the notes in their order.
            const bool chordTone = k < input.notes.size() ? input.notes[k].isChordTone : true;
            line.notes.push_back(VoicedNote{n.pitch, n.start, n.duration, chordTone});
        }
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

Side bridge_side(const std::vector<GeneratedVoice>& lines, const OnsetPitchMap& melodyMap,
                 const std::optional<StyleProfile>& profile, const std::optional<RepairBridgeContext>& context) {
    // A context side of both or none is not taken over and falls through to the rules below.
    if (context && (context->side == Side::Above || context->side == Side::Below)) return context->side;
    if (lines.size() >= 2) return Side::Below;
    if (profile && profile->voiceLeading.preferredIntervals && !profile->voiceLeading.preferredIntervals->empty()) {
        bool negative = false, positive = false;
        for (double x : *profile->voiceLeading.preferredIntervals) {
            if (x < 0) negative = true;
            if (x > 0) positive = true;
        }
        // Intervals of one sign decide the side. Mixed signs, or nothing but zeros, leave it to
        // the vote.
        if (negative && !positive) return Side::Below;
        if (positive && !negative) return Side::Above;
    }
    std::size_t above = 0, below = 0;
    for (const VoicedNote& entry : lines.at(0).notes) {
        const auto melodyPitch = onset_pitch_at(melodyMap, entry.start);
        if (!melodyPitch) continue;
        if (entry.pitch > *melodyPitch) ++above;
        if (entry.pitch < *melodyPitch) ++below;
    }
    return above > below ? Side::Above : Side::Below;
}

bool wide_limit_style(const std::optional<RepairBridgeContext>& context) {
    return context && style_in(context->style, {StyleId::PedalBass, StyleId::BasicTriads, StyleId::GospelVoicings,
                                                StyleId::SimpleHarmony6ths, StyleId::SimpleHarmonyOctavesFifths});
}

}  // namespace

std::vector<GeneratedVoice> repair_via_format_bridge(const std::vector<GeneratedVoice>& lines,
                                                     const std::vector<double>& melodyPitches,
                                                     const std::optional<std::vector<double>>& allowedPitchClasses,
                                                     const std::optional<StyleProfile>& profile,
                                                     const std::optional<RepairBridgeContext>& context) {
    if (lines.empty()) return {};
    const std::vector<Voice> voices = voice_lines_to_voices(lines);
    std::vector<Note> melody;
    if (context && context->melody) {
        melody = *context->melody;
    } else {
        for (std::size_t i = 0; i < melodyPitches.size(); ++i)
            melody.push_back(Note{melodyPitches[i], static_cast<double>(i), 1.0, 0.8, std::nullopt});
    }
    const OnsetPitchMap melodyMap = onset_pitch_map(melody);
    const Side side = bridge_side(lines, melodyMap, profile, context);

    RepairSettings settings;
    settings.spacingMode = "close";
    settings.styleProfile = profile;
    std::vector<Voice> repaired = post_generation_repair(melody, voices, side, settings, allowedPitchClasses);

    if (lines.size() == 1) {
        if (repaired.size() != 1) invariant_failed("repaired voice without its input line");
        // Two octaves, or four for the wide styles; without a context the smaller limit holds.
        const double limit = wide_limit_style(context) ? 48.0 : 24.0;
        const double lo = lines[0].range.min;
        const double hi = lines[0].range.max;
        for (Note& note : repaired[0].notes) {
            const auto melodyPitch = onset_pitch_at(melodyMap, note.start);
            if (!melodyPitch) continue;
            const double K = *melodyPitch;
            double M = note.pitch;
            // Each step must change the pitch: a huge pitch would otherwise never leave the loop.
            auto step = [&](double delta, auto keepGoing) {
                while (keepGoing(M) && M + delta != M) M += delta;
            };
            if (side == Side::Above) {
                if (M - K > limit) {
                    // The guards test the landing pitch before the move, so the note stays in
                    // range and at least 2 above the melody. With K 60, M 90 and limit 24, the
                    // distance 30 drops to 18 at pitch 78 and the loop ends.
                    step(-12.0, [&](double p) { return p - K > limit && p - 12 >= lo && p - 12 >= K + 2; });
                } else if (M - K < 2) {
                    // No test against the limit is needed: a note less than 2 above the melody
                    // lands less than 14 above it. If the range leaves no room, the note keeps its
                    // pitch.
                    step(12.0, [&](double p) { return p - K < 2 && p + 12 <= hi; });
                }
            } else {
                if (K - M > limit) {
                    // The mirror of the case above: K 72 and M 40 are 32 apart, so M rises to 52
                    // and stops at 20.
                    step(12.0, [&](double p) { return K - p > limit && p + 12 <= hi && p + 12 <= K - 2; });
                } else if (K - M < 2) {
                    step(-12.0, [&](double p) { return K - p < 2 && p - 12 >= lo; });
                }
            }
            note.pitch = M;
        }
    }
    return voices_to_voice_lines(repaired, lines);
}

}  // namespace cantor::engine
