/*
 * Judges how added voices sit against a melody note and its planned chord, working on a finished
 * VerticalAssessment that it only reads. evaluate_counterpoint_policy scores a single voice below
 * the melody and records findings, while classify_counterpoint_pair collects codes for voices
 * above it, with stricter tests on strong beats. Both find the chord's third through
 * chord_third_sounding and use the same test for a sonority that reads as another chord. The
 * results depend on the arguments alone, so the calls need no particular order.
 */
#include "engine/skeleton/counterpoint_policy_evaluator.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "engine/theory/adapter_pitch_class_functions.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Whether the text, lower-cased character by character, is `lower`; compared in place, as the
// generator's searches ask it for every candidate.
bool lower_case_is(const std::string& text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters because tolower is undefined for negative char values other than EOF.
        // Only text is folded, so lower has to be given in lower case.
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != lower[i]) return false;
    }
    return true;
}

// Needs both a planned root and a recognised chord; a confidence of exactly two thirds is enough.
bool reads_as_other(const VerticalAssessment& a) {
    return a.plannedRoot && a.recognizedChord && a.recognizedChord->confidence >= 2.0 / 3.0 &&
           a.recognizedChord->rootPitchClass != *a.plannedRoot;
}

// Matches exact semitone counts within one octave, so a compound third of 15 would not count.
bool imperfect_consonance(double i) { return i == 3.0 || i == 4.0 || i == 8.0 || i == 9.0; }

}  // namespace

// Tries the third, or the suspended tone, that the quality calls for, then falls back to whatever
// is present. Root 9 with "minor" looks for class 0, which pitch 60 supplies. Without a root
// nothing is found.
ChordThirdSounding chord_third_sounding(std::optional<double> root, const std::optional<std::string>& quality,
                                        const std::vector<double>& pitches) {
    if (!root) return {};
    // A class is among the pitches' distinct classes exactly when some pitch has it.
    const auto sounds = [&](double t) {
        return std::any_of(pitches.begin(), pitches.end(), [&](double p) { return pitch_class(p) == t; });
    };
    if (quality) {
        const std::string& q = *quality;
        // A negative value marks a quality that is not in the list and skips straight to the
        // general search.
        double interval = -1.0;
        if (lower_case_is(q, "sus2")) interval = 2.0;
        else if (lower_case_is(q, "sus4")) interval = 5.0;
        else if (lower_case_is(q, "major") || lower_case_is(q, "major7") || lower_case_is(q, "dominant7") ||
                 lower_case_is(q, "augmented"))
            interval = 4.0;
        else if (lower_case_is(q, "minor") || lower_case_is(q, "minor7") || lower_case_is(q, "diminished"))
            interval = 3.0;
        if (interval >= 0.0) {
            const double t = pitch_class(*root + interval);
            if (sounds(t)) return {true, t};
        }
    }
    // Reached also when the expected tone is missing: a "minor" chord on 0 holding class 4 but not
    // 3 reports 4. The order decides when several are present, major third first and the fourth
    // last.
    for (double interval : {4.0, 3.0, 2.0, 5.0}) {
        const double t = pitch_class(*root + interval);
        if (sounds(t)) return {true, t};
    }
    return {};
}

ChordIdentityFlags chord_identity_flags(const VerticalAssessment& a) {
    if (!a.plannedRoot) return {};
    const double root = *a.plannedRoot;
    const bool root_sounding = contains_value(a.soundingPitchClasses, root);
    // The third is looked up among the chord's own tones and only then checked against what
    // sounds, so a tone foreign to the chord cannot pass for its third.
    const ChordThirdSounding third = chord_third_sounding(root, a.plannedQuality, a.chordTonePitchClasses);
    // With chord tones 0, 4, 7 and only 7 and 2 sounding, both root and third are missing and the
    // identity is weak. If the chord has no third at all, a missing root is enough.
    const bool bare = !root_sounding && (!third.found || !contains_value(a.soundingPitchClasses, third.third_pc));
    const bool other = reads_as_other(a);
    bool hugging = false;
    if (other && !a.harmonyNotes.empty()) {
        const SonorityNote& v = a.harmonyNotes.front();
        // Even with root or third present, identity counts as weak when the sonority reads as
        // another chord and the first voice lies within 4 below the melody on a tone other than
        // the root.
        hugging = v.belowMelody && v.melodyMinusPitch <= 4.0 && v.pitchClass != root;
    }
    return {bare || hugging, other};
}

// Returns an untouched result unless the style is counterpoint with exactly one voice on the lower
// side. Otherwise one of three branches sets a base score by the voice's relation to the chord,
// and weak identity is subtracted at the end.
CounterpointPolicyResult evaluate_counterpoint_policy(const VerticalAssessment& a,
                                                      const CounterpointPolicyContext& ctx) {
    CounterpointPolicyResult result;
    if (ctx.style != StyleId::Counterpoint || ctx.voice_count != 1.0 || ctx.side != Side::Below) return result;
    if (a.harmonyNotes.empty()) return result;
    const bool s = ctx.strict;
    const SonorityNote& v = a.harmonyNotes.front();
    const double d = v.melodyMinusPitch;
    const double i = v.intervalAboveMelody;
    auto add = [&](const char* code, const char* severity) {
        result.findings.push_back({code, severity, v.index});
    };

    double severe_pairs = 0.0;
    for (const auto& p : a.pairs) {
        if (p.span <= 12.0 && p.melodyInvolved && p.severe) severe_pairs += p.count;
    }
    const ChordIdentityFlags identity = chord_identity_flags(a);
    bool minor_restatement = false;
    // Requires carriedFlag to be present and false; an absent flag does not count. With the melody
    // at 69 on root 9 of a minor chord, a voice at 64 is 5 below and sounds the fifth, so it
    // qualifies.
    if (a.carriedFlag && !*a.carriedFlag && a.plannedRoot && v.belowMelody && v.chordTone &&
        a.melodyPitchClass == *a.plannedRoot && d <= 8.0 && a.plannedQuality) {
        const std::string& q = *a.plannedQuality;
        const double root = *a.plannedRoot;
        minor_restatement = (lower_case_is(q, "minor") || lower_case_is(q, "minor7")) &&
                            (v.pitchClass == pitch_class(root) || v.pitchClass == pitch_class(root + 3.0) ||
                             v.pitchClass == pitch_class(root + 7.0));
    }

    // A misplaced voice gets a flat -40 and returns early, so no later finding or identity penalty
    // is added to it.
    if (!v.belowMelody) {
        add("placement_violation", "error");
        result.score = -40.0;
        return result;
    }
    const bool unsupported = v.nonChordClash;  // not a chord tone, and a second, fourth, tritone or seventh above
    if (v.chordTone) {
        double score = 0.0;
        if (imperfect_consonance(i)) {
            score = s ? 6.0 : 3.0;
            if (!a.melodyInScale) score += 4.0;
        } else if (i == 7.0) {
            score = s ? 2.0 : 1.0;
        }
        if (severe_pairs > 0.0) {
            // Penalties stack on any consonance credit: in strict mode one severe pair at distance
            // 9 or less costs 18 + 8 = 26, and 6 more when the melody is outside the scale.
            score -= (s ? 18.0 : 10.0) * severe_pairs;
            if (d <= 9.0) score -= 8.0;
            if (!a.melodyInScale) score -= 6.0;
            add("severe_melody_pair_below", s ? "error" : "warning");
        }
        if (minor_restatement) {
            score -= s ? 32.0 : 12.0;
            add("minor_restatement_below", s ? "error" : "warning");
        }
        result.score = score;
    } else if (unsupported) {
        // A strict clash 6 below a melody note outside the scale costs 22 + 12 + 6 = 40. The
        // findings here are errors in both modes.
        double penalty = s ? 22.0 : 14.0;
        if (d <= 9.0) {
            add("close_unsupported_below", "error");
            penalty += 12.0;
        } else if (d <= 12.0) {
            penalty += 6.0;
        }
        if (!a.melodyInScale) penalty += 6.0;
        add("unsupported_dissonance_against_melody", "error");
        result.score = -penalty;
    } else {
        // Tones outside the chord that do not clash. Intervals other than those tested below keep
        // a score of 0 and add no finding.
        double penalty = 0.0;
        if (imperfect_consonance(i)) {
            penalty = s ? 4.0 : 2.0;
            if (d <= 9.0) {
                add("close_unsupported_below", "warning");
                penalty += 4.0;
            }
            if (!a.melodyInScale) penalty += 2.0;
            add("non_chord_imperfect_consonance_below", "warning");
        } else if (i == 0.0 || i == 7.0) {
            penalty = s ? 10.0 : 4.0;
            if (d <= 9.0) {
                add("close_unsupported_below", "warning");
                penalty += 6.0;
            }
            if (!a.melodyInScale) penalty += 4.0;
            add("unsupported_non_tertian_below", "warning");
        }
        result.score = -penalty;
    }

    // Applies after all three branches. The smallest penalty, 90 strict or 10 otherwise, exceeds
    // the best chord-tone score of 10 or 7, so a voice with weak identity always ends below zero.
    if (identity.weak_identity) {
        double penalty = identity.reads_as_other_chord ? (s ? 140.0 : 18.0) : (s ? 90.0 : 10.0);
        if (!v.chordTone) penalty += s ? 30.0 : 4.0;
        if (!a.melodyInScale) penalty += s ? 16.0 : 4.0;
        if (d <= 12.0) penalty += s ? 8.0 : 2.0;
        result.score -= penalty;
        add("weak_chord_identity_below", (s || identity.reads_as_other_chord) ? "error" : "warning");
    }
    return result;
}

// Gathers facts about the voices first, then turns them into codes according to the beat. Codes
// accumulate, and one pair can carry several.
CounterpointPairClass classify_counterpoint_pair(const VerticalAssessment& a, bool strong_beat) {
    CounterpointPairClass k;
    k.chord_known = a.plannedRoot.has_value();
    k.melody_chord_tone = contains_value(a.chordTonePitchClasses, a.melodyPitchClass);
    for (const auto& v : a.harmonyNotes) {
        if (v.chordTone) ++k.chord_tone_voices;
        if (v.nonChordClash) ++k.unsupported_dissonances;
    }
    const ChordThirdSounding third =
        chord_third_sounding(k.chord_known ? a.plannedRoot : std::nullopt, a.plannedQuality, a.chordTonePitchClasses);
    for (const auto& v : a.harmonyNotes) {
        // Only the added voices count towards root and third; a root in the melody does not set
        // root_sounded.
        if (k.chord_known && v.pitchClass == *a.plannedRoot) k.root_sounded = true;
        if (third.found && v.pitchClass == third.third_pc) k.third_sounded = true;
    }
    bool semitone_from_root = false;
    if (k.chord_known && !k.root_sounded) {
        // Asked only when no added voice has the root, and it matters only on strong beats, where
        // it can take the place of a sounded root.
        semitone_from_root = is_clashing_pitch_pair(std::nullopt, a.chordTonePitchClasses, a.melodyPitch, *a.plannedRoot);
    }
    double second_like_pairs = 0, severe_added_pairs = 0;
    for (const auto& p : a.pairs) {
        // Only pairs between added voices at most 8 apart count; clashes with the melody are
        // covered by unsupported_dissonances.
        if (p.span <= 8.0 && p.bothHarmony && p.secondOrSeventh) second_like_pairs += p.count;
        if (p.span <= 8.0 && p.bothHarmony && p.severe) severe_added_pairs += p.count;
    }

    bool at_or_below = false;
    // The voices belong above the melody here, so a unison with it is already a violation.
    for (const auto& v : a.harmonyNotes) at_or_below = at_or_below || v.pitch <= a.melodyPitch;
    if (at_or_below) k.codes.emplace_back("placement_violation");
    const size_t voices = a.harmonyNotes.size();
    if (strong_beat) {
        if (k.unsupported_dissonances > 0) k.codes.emplace_back("unsupported_dissonance_against_melody");
        // Over a melody note outside the chord, every added voice must be a chord tone, and the
        // root must sound or the semitone test must hold. Two voices with one chord tone therefore
        // get this code even when the root sounds.
        if (!k.melody_chord_tone && (k.chord_tone_voices < voices || !(semitone_from_root || k.root_sounded)))
            k.codes.emplace_back("melody_non_chord_requires_full_chord_support");
        if (k.chord_tone_voices == 0) k.codes.emplace_back("chordless_above_pair");
        if (second_like_pairs > 0) k.codes.emplace_back("second_like_above_pair");
        if (severe_added_pairs > 0) k.codes.emplace_back("severe_above_pair");
    } else {
        // On a weak beat a single chord tone among the voices is enough to avoid both of these
        // codes.
        if (k.chord_tone_voices == 0 && k.unsupported_dissonances > 0)
            k.codes.emplace_back("weak_beat_unsupported_without_anchor");
        if (k.chord_tone_voices == 0 && !k.melody_chord_tone)
            k.codes.emplace_back("weak_beat_melody_non_chord_chordless_pair");
    }
    // Has to follow every test that adds a code, placement included, since it only looks at
    // whether the list is empty.
    k.flagged = !k.codes.empty();
    k.identity_tones = (k.root_sounded ? 1u : 0u) + (k.third_sounded ? 1u : 0u);
    k.reads_as_other_chord = reads_as_other(a);
    return k;
}

}  // namespace cantor::engine
