/*
 * Judges harmony voices against a melody in three ways: motion between neighbouring notes,
 * crowding around the melody, and four-part spacing and doubling. Each check walks the melody
 * slices, collects findings, counts them into a summary and hands the outcome to
 * finalize_machine_clear_report. A finding is either hard or warning-only, and an evaluated
 * outcome passes when no hard finding remains. Input too small to judge leaves early with
 * evaluated set to false. The four-part check also runs the motion check on its own slices and
 * adds the parallels and overlaps to its findings.
 */
#include "engine/repair/voice_leading_machine_clear.hpp"

#include <array>
#include <cmath>

#include "engine/base/engine_error.hpp"
#include "engine/repair/machine_clear_slot_grid.hpp"
#include "engine/repair/message_text.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {
namespace {

std::string num(double x) { return format_message_number(x); }

// Folds the distance into one octave without inverting it: 12 gives 0, 19 gives 7, and a fourth
// stays 5.
double interval_of(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// The optional side flags copied into a report that did not evaluate.
std::optional<std::vector<std::uint8_t>> unevaluated_side_flags(const std::optional<std::vector<std::uint8_t>>& sides,
                                                                std::size_t voiceCount) {
    // The flags are copied when there is exactly one for each voice; a list of another length
    // could not be matched to the voices.
    if (sides && !sides->empty() && sides->size() == voiceCount) return *sides;
    return std::nullopt;
}

// The melody has a pitch in each slice, while a voice that does not sound there gives no value.
// Callers have to test for that before they compare motion.
std::optional<double> part_pitch(const MelodyNoteSlice& slice, const ArrangementPart& part) {
    if (!part.isVoice) return slice.melodyPitch;
    for (const SoundingVoiceNote& s : slice.sounding)
        if (s.voiceIndex == static_cast<double>(part.voiceIndex)) return s.pitch;
    return std::nullopt;
}

// Indexed by the numeric value of a four-part part, so the order from 0 for soprano to 3 for bass
// must stay.
const char* const kSatbNames[] = {"soprano", "alto", "tenor", "bass"};

}  // namespace

// =============================================================================================
// Voice leading

MachineClearEvidence machine_clear_evidence(const VoiceLeadingFinding& finding) {
    MachineClearEvidence e;
    e.noteIndex = finding.noteIndex;
    e.time = finding.time;
    e.message = finding.message;
    return e;
}

bool finding_is_warning_only(const VoiceLeadingFinding& finding) { return finding.warningOnly; }

// Codes and severity are counted apart, so one finding adds to its code and, unless it is
// warning-only, to the hard count. Five findings with two hard ones leave three warnings.
VoiceLeadingSummary count_voice_leading_findings(const std::vector<VoiceLeadingFinding>& findings) {
    VoiceLeadingSummary s;
    for (const VoiceLeadingFinding& f : findings) {
        if (f.code == "parallel_perfect") s.parallelPerfect += 1;
        if (f.code == "voice_overlap") s.voiceOverlap += 1;
        if (f.code == "hidden_direct_perfect") s.hiddenDirectPerfect += 1;
        if (!f.warningOnly) s.hard += 1;
    }
    s.warningOnly = static_cast<double>(findings.size()) - s.hard;
    return s;
}

// The melody label is used only when a list of part labels is present, even an empty one. Without
// the list both labels fall back to the default names. A missing entry in the list falls back for
// that voice alone.
std::string part_label(bool isVoice, std::size_t voiceIndex,
                       const std::optional<std::vector<std::optional<std::string>>>& partLabels,
                       const std::optional<std::string>& melodyLabel) {
    if (partLabels) {
        if (isVoice) {
            if (voiceIndex < partLabels->size() && (*partLabels)[voiceIndex]) return *(*partLabels)[voiceIndex];
            return "voice " + std::to_string(voiceIndex);
        }
        return melodyLabel.value_or("melody");
    }
    return isVoice ? "voice " + std::to_string(voiceIndex) : "melody";
}

// Voice numbers count outward from the melody on each side, so the voices above are added in
// reverse. Flags {0, 0, 1, 1} give voice 1, voice 0, melody, voice 2, voice 3. A voice with any
// other flag is left out.
std::vector<ArrangementPart> parts_top_down(const std::vector<std::uint8_t>& sideFlags) {
    std::vector<ArrangementPart> parts;
    for (std::size_t v = sideFlags.size(); v-- > 0;)
        if (sideFlags[v] == 0) parts.push_back(ArrangementPart{true, v});
    parts.push_back(ArrangementPart{false, 0});
    for (std::size_t v = 0; v < sideFlags.size(); ++v)
        if (sideFlags[v] == 1) parts.push_back(ArrangementPart{true, v});
    return parts;
}

VoiceLeadingReport voice_leading_machine_clear(const VoiceLeadingClearInput& input) {
    MachineClearOutcome<VoiceLeadingFinding, VoiceLeadingSummary> outcome;
    outcome.machine = "voice-leading";
    outcome.checks = {MachineClearCheck{"parallel_perfect", {}, input.parallelWarningOnly},
                      MachineClearCheck{"voice_overlap", {}, input.overlapWarningOnly},
                      MachineClearCheck{"hidden_direct_perfect", {}, input.hiddenDirectWarningOnly}};
    outcome.sideFlags = input.sideFlags;
    // Each rule compares a slice with the one before it, so a single slice holds nothing to judge.
    if (input.slices.size() < 2) {
        outcome.evaluated = false;
        return finalize_machine_clear_report(std::move(outcome));
    }

    const auto& slices = input.slices;
    auto name = [&](const ArrangementPart& p) {
        return part_label(p.isVoice, p.voiceIndex, input.partLabels, input.melodyLabel);
    };
    std::vector<VoiceLeadingFinding>& findings = outcome.findings;
    // A finding is placed at slice k, the note the parts move into, not the one they leave.
    auto add = [&](std::size_t k, const char* code, std::string message, bool warningOnly) {
        findings.push_back(VoiceLeadingFinding{slices[k].noteIndex, slices[k].start, code, std::move(message),
                                               warningOnly});
    };

    if (input.checkParallel) {
        // Parallels are tested between all pairs, not just neighbours, and the side flags play no
        // part. The melody comes first in the list, so it is also named first in the message.
        std::vector<ArrangementPart> parts{ArrangementPart{false, 0}};
        for (std::size_t v = 0; v < input.sideFlags.size(); ++v) parts.push_back(ArrangementPart{true, v});
        for (std::size_t a = 0; a < parts.size(); ++a)
            for (std::size_t b = a + 1; b < parts.size(); ++b)
                for (std::size_t k = 1; k < slices.size(); ++k) {
                    const auto a0 = part_pitch(slices[k - 1], parts[a]);
                    const auto a1 = part_pitch(slices[k], parts[a]);
                    const auto b0 = part_pitch(slices[k - 1], parts[b]);
                    const auto b1 = part_pitch(slices[k], parts[b]);
                    // Both parts must sound in both slices; a rest on either end breaks the
                    // motion.
                    if (!a0 || !a1 || !b0 || !b1) continue;
                    if (!is_parallel_perfect_as_written(*a0, *b0, *a1, *b1)) continue;
                    add(k, "parallel_perfect",
                        fill_message_template("{} and {} move in parallel perfects into note {}",
                                              {name(parts[a]), name(parts[b]), num(slices[k].noteIndex)}),
                        input.parallelWarningOnly);
                }
    }

    const std::vector<ArrangementPart> topDown = parts_top_down(input.sideFlags);
    auto isAboveVoice = [&](const ArrangementPart& p) { return p.isVoice && input.sideFlags[p.voiceIndex] == 0; };
    auto isBelowVoice = [&](const ArrangementPart& p) { return p.isVoice && input.sideFlags[p.voiceIndex] == 1; };

    if (input.checkOverlap) {
        // Overlap is tested between neighbours in the top-down order, with U the upper and L the
        // lower part.
        for (std::size_t i = 0; i + 1 < topDown.size(); ++i) {
            const ArrangementPart& U = topDown[i];
            const ArrangementPart& L = topDown[i + 1];
            for (std::size_t k = 1; k < slices.size(); ++k) {
                const auto u0 = part_pitch(slices[k - 1], U);
                const auto u1 = part_pitch(slices[k], U);
                const auto l0 = part_pitch(slices[k - 1], L);
                const auto l1 = part_pitch(slices[k], L);
                if (!u0 || !u1 || !l0 || !l1) continue;
                // The pair must be in proper order before and after the move. Parts that cross or
                // meet are not counted as an overlap.
                if (!(*u0 > *l0 && *u1 > *l1)) continue;
                // With U going 67 to 72 and L going 60 to 69, L ends above the 67 that U has just
                // left, so this is a rise.
                const bool rise = *l1 > *u0;  // the lower part rises past where the upper one was
                const bool fall = *u1 < *l0;  // the upper part falls past where the lower one was
                if (!rise && !fall) continue;
                // D is the signed melody move, used by the exceptions below whichever two parts
                // are compared. G is the gap after the move and is above 0 here, because of the
                // order test.
                const double D = slices[k].melodyPitch - slices[k - 1].melodyPitch;
                const double G = *u1 - *l1;
                const double c = std::fmod(std::fabs(G), 12.0);
                // At most an octave apart and not a semitone or major seventh. The second form
                // also shuts out the tritone.
                const bool closeAfter = G <= 12 && c != 1 && c != 11;
                const bool closeNoTritone = closeAfter && c != 6;
                const bool aboveOrMelody = isAboveVoice(L) || !L.isVoice;
                // Exceptions for overlaps that a large melody leap brings with it. One that is
                // switched on and fits is enough to drop the finding.
                bool allowed = false;
                // The melody goes 60 to 72 under a voice going 67 to 76: 72 is above 67, D is 12,
                // and the overlap is let through. The gap afterwards does not matter for this
                // exception.
                if (input.allowOctaveLeapOverlap && rise && D >= 12 && (isAboveVoice(U) || !U.isVoice) && aboveOrMelody)
                    allowed = true;
                // The melody falls 69 to 57 and the voice just above it goes 72 to 64, below the
                // old 69. D is -12 and the gap 7, so it is allowed; with the voice at 63 the gap
                // would be a tritone and the overlap is reported.
                if (input.allowInnerFallOverlap && fall && D <= -9 && isAboveVoice(U) && !L.isVoice && closeNoTritone)
                    allowed = true;
                if (input.allowUpperRiseOverlap && rise && D >= 4 && isAboveVoice(U) && aboveOrMelody && closeAfter)
                    allowed = true;
                if (input.allowUpperFallOverlap && fall && D <= -7 && isAboveVoice(U) && aboveOrMelody && closeAfter)
                    allowed = true;
                // Asks for more than the upper-rise exception, a leap of 7 instead of 4 and no
                // tritone, so it changes nothing when both are switched on.
                if (input.allowWideRiseOverlap && rise && D >= 7 && isAboveVoice(U) && aboveOrMelody && closeNoTritone)
                    allowed = true;
                // The last two exceptions cover the first voice below the melody following its
                // leap. The melody goes 60 to 72 and the voice 55 to 64: 64 is above 60, D is 12
                // and the gap 8, so it is allowed.
                if (input.allowBelowRiseOverlap && rise && D >= 10 && !U.isVoice && isBelowVoice(L) && closeAfter)
                    allowed = true;
                if (input.allowBelowFallOverlap && fall && D <= -9 && !U.isVoice && isBelowVoice(L) && closeAfter)
                    allowed = true;
                if (allowed) continue;
                add(k, "voice_overlap",
                    fill_message_template("{} and {} overlap across the transition into note {}",
                                          {name(U), name(L), num(slices[k].noteIndex)}),
                    input.overlapWarningOnly);
            }
        }
    }

    // The melody is in the list in any case, so two entries mean that at least one voice has a
    // side. With the melody alone, top and bottom would be the same part.
    if (input.checkHiddenDirect && topDown.size() >= 2) {
        const ArrangementPart& T = topDown.front();
        const ArrangementPart& B = topDown.back();
        for (std::size_t k = 1; k < slices.size(); ++k) {
            const auto t0 = part_pitch(slices[k - 1], T);
            const auto t1 = part_pitch(slices[k], T);
            const auto b0 = part_pitch(slices[k - 1], B);
            const auto b1 = part_pitch(slices[k], B);
            if (!t0 || !t1 || !b0 || !b1) continue;
            const double dT = *t1 - *t0;
            const double dB = *b1 - *b0;
            if (dT == 0 || dB == 0) continue;
            // A top part moving by 2 or less is exempt, as are parts moving in opposite
            // directions. A part that stays put was skipped just before.
            if (std::fabs(dT) <= 2 || sign_of(dT) != sign_of(dB)) continue;
            const double before = interval_of(*t0, *b0);
            // Arrivals from a unison, octave or fifth are left out, so this rule covers moves from
            // another interval into one of them. Top 64 to 67 over bottom 55 to 60 goes from 9 to
            // 7 and is reported.
            if (before == 0 || before == 7) continue;
            const double after = interval_of(*t1, *b1);
            if (!(after == 0 || after == 7)) continue;
            add(k, "hidden_direct_perfect",
                fill_message_template("{} and {} move directly into a perfect interval at note {}",
                                      {name(T), name(B), num(slices[k].noteIndex)}),
                input.hiddenDirectWarningOnly);
        }
    }

    outcome.notes = std::vector<std::string>{
        "Hidden/direct perfects remain warning-only until representative packet evidence shows they are stable "
        "across families."};
    outcome.summary = count_voice_leading_findings(findings);
    outcome.evaluated = true;
    // Findings marked warning-only do not stop a pass, so the severity switches of the input
    // decide which rules can fail.
    outcome.passed = outcome.summary.hard == 0;
    return finalize_machine_clear_report(std::move(outcome));
}

// =============================================================================================
// Melody clarity

MachineClearEvidence machine_clear_evidence(const MelodyClarityFinding& finding) {
    MachineClearEvidence e;
    e.noteIndex = finding.noteIndex;
    e.voiceIndex = finding.voiceIndex;
    e.time = finding.time;
    e.message = finding.message;
    return e;
}

bool finding_is_warning_only(const MelodyClarityFinding& finding) { return finding.warningOnly; }

std::vector<MachineClearCheck> crowding_checks() {
    // The last field states whether a check only warns. It has to agree with the flag set on the
    // findings in check_satb_crowding.
    return {MachineClearCheck{"near_unison_competition", {}, false},
            MachineClearCheck{"crowded_melody_band", {}, true}, MachineClearCheck{"masking_run", {}, true}};
}

MelodyClarityReport check_satb_crowding(const MelodyClarityInput& input) {
    MachineClearOutcome<MelodyClarityFinding, MelodyClaritySummary> outcome;
    outcome.machine = "melody-clarity";
    outcome.checks = crowding_checks();
    if (input.melody.empty() || input.voices.empty()) {
        outcome.sideFlags = unevaluated_side_flags(input.voiceSides, input.voices.size());
        outcome.evaluated = false;
        return finalize_machine_clear_report(std::move(outcome));
    }
    // Side flags and slices both come from this one clone, so the voice numbers in the slices
    // match the flags looked up below.
    const MachineClearInputClone clone =
        clone_machine_clear_input(input.aboveVoiceCount, input.voiceSides, parse_side(input.side ? &*input.side : nullptr),
                                  input.melody, input.voices);
    const auto& slices = clone.slices;
    const StyleId style = parse_style_id(input.styleId ? &*input.styleId : nullptr);
    const bool smoothPop = style == StyleId::SmoothPopChords;
    // Parts 1 and 2 are alto and tenor, which have room for a neighbour on both sides.
    const bool innerSatb = style == StyleId::FourPartSatb &&
                           (input.melodyPart == 1 || input.melodyPart == 2);
    std::vector<MelodyClarityFinding>& findings = outcome.findings;

    std::size_t runLength = 0;
    std::size_t runStart = 0;
    bool previousCrowded = false;
    // Reads the start and length of the run at the moment of the call, so it must run before the
    // length is reset.
    auto masking = [&] {
        std::optional<double> time;
        if (runStart < slices.size()) time = slices[runStart].start;
        findings.push_back(MelodyClarityFinding{
            slices[runStart].noteIndex, std::nullopt, time, "masking_run",
            fill_message_template("melody masking persists across {} windows starting at note {}",
                                  {num(double(runLength)), num(slices[runStart].noteIndex)}),
            true});
    };

    for (std::size_t i = 0; i < slices.size(); ++i) {
        const MelodyNoteSlice& slice = slices[i];
        // NaN distances are in neither list.
        std::vector<const SoundingVoiceNote*> nearNotes;
        for (const SoundingVoiceNote& s : slice.sounding)
            if (s.distance <= 2) nearNotes.push_back(&s);
        const std::vector<std::pair<std::uint64_t, double>> wideNotes = members_near_melody(slice.sounding);
        bool allowance = false;
        // In this style a lone voice exactly 2 from the melody is accepted if another voice lies 4
        // to 24 away. Distances 2 and 7 pass, while 1 and 7 or 2 and 3 are reported.
        if (smoothPop && nearNotes.size() == 1 && nearNotes[0]->distance == 2) {
            for (const SoundingVoiceNote& s : slice.sounding)
                if (s.voiceIndex != nearNotes[0]->voiceIndex && s.distance >= 4 && s.distance <= 24) allowance = true;
        }
        if (!allowance) {
            for (const SoundingVoiceNote* s : nearNotes)
                findings.push_back(MelodyClarityFinding{
                    slice.noteIndex, s->voiceIndex, slice.start, "near_unison_competition",
                    fill_message_template("voice {} competes too near the melody at note {}",
                                          {num(s->voiceIndex), num(slice.noteIndex)}),
                    false});
        }
        // Counted from the wider list, so a slice can be crowded even when the allowance above has
        // dropped its near-unison finding.
        bool crowded = wideNotes.size() >= 2;
        // For an inner melody, one near voice above and one below is normal spacing. Two on the
        // same side, or three in total, still crowd it.
        if (crowded && innerSatb && wideNotes.size() == 2) {
            int aboveCount = 0, belowCount = 0;
            for (const auto& [v, distance] : wideNotes) {
                if (v >= clone.sideFlags.size()) continue;  // a voice without a side flag counts on neither side
                const std::uint8_t flag = clone.sideFlags[v];
                if (flag == 0) ++aboveCount;
                if (flag == 1) ++belowCount;
            }
            if (aboveCount <= 1 && belowCount <= 1) crowded = false;
        }
        if (crowded) {
            findings.push_back(MelodyClarityFinding{
                slice.noteIndex, std::nullopt, slice.start, "crowded_melody_band",
                fill_message_template("multiple harmony voices crowd the melody band at note {}",
                                      {num(slice.noteIndex)}),
                true});
            // The start is set on the first crowded slice of a run and kept while the run lasts.
            // If slices 3, 4 and 5 are crowded and 6 is not, the run starts at 3 with length 3 and
            // is reported when 6 is reached.
            if (!previousCrowded) runStart = i;
            ++runLength;
            previousCrowded = true;
        } else {
            // One crowded slice alone is not a run; it has its own finding already.
            if (previousCrowded && runLength >= 2) masking();
            runLength = 0;
            previousCrowded = false;
        }
    }
    // A run that lasts to the final slice has no clear slice after it to close it, so it is
    // reported here.
    if (previousCrowded && runLength >= 2) masking();

    MelodyClaritySummary& s = outcome.summary;
    for (const MelodyClarityFinding& f : findings) {
        if (f.code == "near_unison_competition") s.nearUnisonCompetition += 1;
        if (f.code == "crowded_melody_band") s.crowdedMelodyBand += 1;
        if (f.code == "masking_run") s.maskingRun += 1;
        if (!f.warningOnly) s.hard += 1;
    }
    s.warningOnly = static_cast<double>(findings.size()) - s.hard;
    outcome.sideFlags = clone.sideFlags;
    outcome.notes = std::vector<std::string>{
        "Crowding and masking remain diagnostic-first unless they rise to direct melody competition.",
        "Inner-role SATB allows one adjacent part on each side near the melody before crowding warnings begin."};
    outcome.evaluated = true;
    // Crowding and masking findings are warnings, so near-unison competition alone can fail this
    // check.
    outcome.passed = s.hard == 0;
    return finalize_machine_clear_report(std::move(outcome));
}

// =============================================================================================
// Four-part spacing and doubling

std::vector<SatbPart> satb_voice_parts(std::uint8_t melodyPart, double voiceCount, double aboveCount) {
    // Lists the part each voice takes, in voice order: first those above the melody, then those
    // below, each counted outward from it.
    if (melodyPart > 3) invariant_failed("four-part melody part is 0 to 3");
    std::vector<SatbPart> above, below;
    // For a tenor melody this gives alto, then soprano. The counter is signed, so a soprano melody
    // starts at -1 and leaves the list empty.
    for (int p = static_cast<int>(melodyPart) - 1; p >= 0; --p) above.push_back(static_cast<SatbPart>(p));
    for (int p = melodyPart + 1; p <= 3; ++p) below.push_back(static_cast<SatbPart>(p));
    auto limited = [](double x, double hi) {
        // NaN needs its own test, because the comparison inside std::min would turn it into the
        // upper bound instead of 0.
        if (std::isnan(x)) return 0.0;
        return std::max(0.0, std::min(hi, std::trunc(x)));
    };
    const double n = limited(voiceCount, 3);
    const double m = limited(aboveCount, n);
    std::vector<SatbPart> parts;
    // An alto melody with three voices, one above, gives soprano, tenor, bass. With two counted
    // above, just one part exists there and one place is left below, so the result is soprano,
    // tenor, and the third voice has no part.
    for (std::size_t i = 0; i < above.size() && static_cast<double>(i) < m; ++i) parts.push_back(above[i]);
    for (std::size_t i = 0; i < below.size() && static_cast<double>(i) < n - m; ++i) parts.push_back(below[i]);
    return parts;
}

std::vector<MachineClearCheck> satb_checks() {
    return {MachineClearCheck{"upper_adjacent_spacing", {}, false}, MachineClearCheck{"leading_tone_doubling", {}, true},
            MachineClearCheck{"parallel_perfect", {}, false}, MachineClearCheck{"voice_overlap", {}, false}};
}

namespace {

// The number of voices above the melody the four-part check assumes for `voiceCount` voices.
double satb_above_count(const SatbClearInput& input, Side side, std::size_t voiceCount) {
    const double Nd = static_cast<double>(voiceCount);
    double A = 0;
    // Both means one voice above and the rest below, above means all of them, and any other side
    // none. An explicit count in the input replaces this.
    if (side == Side::Both) A = 1;
    else if (side == Side::Above) A = Nd;
    if (input.aboveVoiceCount) A = *input.aboveVoiceCount;
    // NaN is passed on unchanged, since clamping would turn it into the full voice count.
    // satb_voice_parts reads it as 0.
    if (!std::isnan(A)) A = std::max(0.0, std::min(Nd, A));
    return A;
}

// Shared by both entry points. N and A must describe the same voices as the slices in the clone,
// because they decide which part each voice number stands for.
SatbReport satb_spacing_doubling_report(const SatbClearInput& input, std::size_t N, double A,
                                        const MachineClearInputClone& clone) {
    MachineClearOutcome<VoiceLeadingFinding, SatbSummary> outcome;
    outcome.machine = "satb";
    outcome.checks = satb_checks();
    const double Nd = static_cast<double>(N);
    const std::vector<SatbPart> parts = satb_voice_parts(input.melodyPart, Nd, A);
    std::optional<double> leadingTone;
    // The leading tone lies one semitone below the tonic, so tonic 7 gives pitch class 6. Without
    // a tonic the doubling rule is skipped.
    if (input.tonic) leadingTone = pitch_class(*input.tonic - 1.0);

    std::vector<VoiceLeadingFinding>& findings = outcome.findings;
    for (const MelodyNoteSlice& slice : clone.slices) {
        // One place for each part from soprano to bass; a part that does not sound stays empty and
        // its spacing is not tested.
        std::array<std::optional<double>, 4> sounding;
        sounding[input.melodyPart] = slice.melodyPitch;
        for (const SoundingVoiceNote& s : slice.sounding) {
            // NaN and negative numbers are read as voice 0 before the conversion to an index.
            // Voices beyond the assigned parts are then skipped.
            const double v = std::isnan(s.voiceIndex) || s.voiceIndex < 0 ? 0.0 : std::trunc(s.voiceIndex);
            if (v >= static_cast<double>(parts.size())) continue;
            sounding[static_cast<std::uint8_t>(parts[static_cast<std::size_t>(v)])] = s.pitch;
        }
        auto add = [&](const char* code, const char* pattern, bool warningOnly) {
            findings.push_back(VoiceLeadingFinding{slice.noteIndex, slice.start, code,
                                                   fill_message_template(pattern, {num(slice.noteIndex)}),
                                                   warningOnly});
        };
        // Exactly an octave is still accepted. Tenor to bass has no such limit.
        if (sounding[0] && sounding[1] && *sounding[0] - *sounding[1] > 12)
            add("upper_adjacent_spacing", "soprano-alto spacing opens beyond an octave at note {}", false);
        if (sounding[1] && sounding[2] && *sounding[1] - *sounding[2] > 12)
            add("upper_adjacent_spacing", "alto-tenor spacing opens beyond an octave at note {}", false);
        if (leadingTone) {
            // Counts the melody and each sounding voice, including voices without a part. Three
            // leading tones in one slice still give one finding.
            int count = pitch_class(slice.melodyPitch) == *leadingTone ? 1 : 0;
            for (const SoundingVoiceNote& s : slice.sounding)
                if (pitch_class(s.pitch) == *leadingTone) ++count;
            if (count >= 2) add("leading_tone_doubling", "leading tone is doubled at note {}", true);
        }
    }

    VoiceLeadingClearInput vl;
    // The list has to be set even if no voice has a part, or part_label would ignore the melody
    // label as well.
    vl.partLabels = std::vector<std::optional<std::string>>{};
    for (SatbPart p : parts) vl.partLabels->push_back(std::string(kSatbNames[static_cast<std::uint8_t>(p)]));
    vl.melodyLabel = std::string(kSatbNames[input.melodyPart]);
    vl.slices = clone.slices;
    vl.sideFlags = clone.sideFlags;
    vl.checkParallel = true;
    vl.checkOverlap = true;
    // Hidden perfects have no place in the four-part summary, so that rule stays off and its
    // severity below has no effect.
    vl.checkHiddenDirect = false;
    vl.parallelWarningOnly = false;
    vl.overlapWarningOnly = false;
    vl.hiddenDirectWarningOnly = true;
    // The overlap exceptions depend on the melody part and the layout: the upper rise and fall
    // need a tenor melody with two voices, both above, the wide rise the same with a third voice
    // below, and the below pair a soprano melody over a single voice.
    const bool tenor = input.melodyPart == 2;
    vl.allowOctaveLeapOverlap = tenor;
    vl.allowInnerFallOverlap = input.melodyPart == 1 || tenor;
    vl.allowUpperRiseOverlap = vl.allowUpperFallOverlap = tenor && A == 2 && N == 2;
    vl.allowWideRiseOverlap = tenor && A == 2 && N == 3;
    vl.allowBelowRiseOverlap = vl.allowBelowFallOverlap = input.melodyPart == 0 && N == 1 && A == 0;
    // With a single slice this finds no motion to judge, and the spacing and doubling findings
    // stand alone.
    const VoiceLeadingReport voiceLeading = voice_leading_machine_clear(vl);
    for (const VoiceLeadingFinding& f : voiceLeading.findings)
        if (f.code == "voice_overlap" || f.code == "parallel_perfect") findings.push_back(f);

    SatbSummary& s = outcome.summary;
    // Counted after the merge, so the motion findings are part of the totals and of the pass
    // decision.
    for (const VoiceLeadingFinding& f : findings) {
        if (f.code == "upper_adjacent_spacing") s.upperAdjacentSpacing += 1;
        if (f.code == "leading_tone_doubling") s.leadingToneDoubling += 1;
        if (f.code == "parallel_perfect") s.parallelPerfect += 1;
        if (f.code == "voice_overlap") s.voiceOverlap += 1;
        if (!f.warningOnly) s.hard += 1;
    }
    s.warningOnly = static_cast<double>(findings.size()) - s.hard;
    outcome.sideFlags = clone.sideFlags;
    outcome.notes = std::vector<std::string>{
        "SATB retains stricter hard-fail promotion for spacing, parallel perfects, and overlap than broader chordal "
        "families."};
    outcome.evaluated = true;
    outcome.passed = s.hard == 0;
    return finalize_machine_clear_report(std::move(outcome));
}

}  // namespace

SatbReport check_satb_spacing_doubling(const SatbClearInput& input) {
    // Tested before the empty-input exit, so a wrong part fails even when there is nothing to
    // check. The part later indexes tables of four entries.
    if (input.melodyPart > 3) invariant_failed("four-part melody part is 0 to 3");
    const std::size_t N = input.voices.size();
    if (input.melody.empty() || N == 0) {
        MachineClearOutcome<VoiceLeadingFinding, SatbSummary> outcome;
        outcome.machine = "satb";
        outcome.checks = satb_checks();
        outcome.sideFlags = unevaluated_side_flags(input.voiceSides, N);
        outcome.evaluated = false;
        return finalize_machine_clear_report(std::move(outcome));
    }
    const Side side = parse_side(input.side ? &*input.side : nullptr);
    // Computed once and used for both the clone and the part names, so the side flags and the
    // parts rest on the same count.
    const double A = satb_above_count(input, side, N);
    const MachineClearInputClone clone = clone_machine_clear_input(A, input.voiceSides, side, input.melody, input.voices);
    return satb_spacing_doubling_report(input, N, A, clone);
}

// For a caller that already has the slices. The melody and voices of the input are not read here,
// and voiceCount must be the number of voices the clone was made from.
SatbReport check_satb_spacing_doubling_slices(const SatbClearInput& input, std::size_t voiceCount,
                                              const MachineClearInputClone& clone) {
    if (input.melodyPart > 3) invariant_failed("four-part melody part is 0 to 3");
    const Side side = parse_side(input.side ? &*input.side : nullptr);
    return satb_spacing_doubling_report(input, voiceCount, satb_above_count(input, side, voiceCount), clone);
}

}  // namespace cantor::engine
