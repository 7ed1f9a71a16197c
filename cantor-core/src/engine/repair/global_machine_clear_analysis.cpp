/*
 * Checks finished voices in two passes that share one side mask, one time index per voice and one
 * findings list. The first pass walks the melody, picks the note each voice sounds in that window,
 * tests it by itself and against the melody, then tests the order of neighbouring voices on each
 * side. The second pass compares whole voices pair by pair in absolute time, which also catches
 * overlaps between notes belonging to different melody notes. Findings are then counted by code
 * and handed to the shared report finalizer.
 */
#include "engine/repair/global_machine_clear_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/repair/message_text.hpp"
#include "engine/chain/adapter_conversions.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {
namespace {

// The order is a contract: count_global_findings pairs these codes with its summary fields by
// index. A code spelled differently where a finding is added would still reach the total, but none
// of the nine counts.
const char* const kCodes[] = {"missing_harmony",           "timing_mismatch",         "duration_mismatch",
                              "out_of_range",              "out_of_scale",            "placement_violation",
                              "same_time_order_violation", "cross_time_overlap_violation", "melody_harshness"};

std::string index_text(std::size_t i) { return std::to_string(i); }
std::string num(double x) { return format_message_number(x); }

// A note without positive duration is given a length of 0.01, so it still occupies a stretch of
// time that can overlap others.
double note_end(const Note& n) { return n.duration > 0 ? n.start + n.duration : n.start + 0.01; }

const char* side_word(std::uint8_t side) { return side == 0 ? "above" : "below"; }

}  // namespace

MachineClearEvidence machine_clear_evidence(const GlobalMachineClearFinding& finding) {
    return MachineClearEvidence{finding.noteIndex, finding.voiceIndex, finding.otherVoiceIndex, finding.time,
                                finding.message};
}

bool finding_is_warning_only(const GlobalMachineClearFinding&) { return true; }

std::vector<std::uint8_t> voice_side_mask(Side side, std::size_t voiceCount,
                                          std::optional<double> aboveVoiceCount) {
    // Puts voices with an index below the count above the melody and the rest below. A count of
    // 1.5 with three voices gives 0, 0, 1, since both 0 and 1 are less than 1.5.
    auto split = [&](double k) {
        std::vector<std::uint8_t> mask(voiceCount, 1);
        // NaN leaves every voice below. It must be caught before the clamp, where std::min would
        // return voiceCount and put every voice above.
        if (std::isnan(k)) return mask;
        const double h = std::max(0.0, std::min(static_cast<double>(voiceCount), k));
        for (std::size_t i = 0; i < voiceCount; ++i) mask[i] = static_cast<double>(i) < h ? 0 : 1;
        return mask;
    };
    if (side == Side::Below) return std::vector<std::uint8_t>(voiceCount, 1);
    if (side == Side::Both) return split(aboveVoiceCount.value_or(1.0));
    // An absent count, or one that covers all voices, falls through to the all-above mask.
    if (side == Side::Above && aboveVoiceCount && *aboveVoiceCount < static_cast<double>(voiceCount))
        return split(*aboveVoiceCount);
    return std::vector<std::uint8_t>(voiceCount, 0);
}

GlobalMachineClearSummary count_global_findings(const std::vector<GlobalMachineClearFinding>& findings) {
    GlobalMachineClearSummary s;
    // These pointers must stay in the order of kCodes; swapping two entries would silently swap
    // their counts.
    double* slots[] = {&s.missingHarmony,         &s.timingMismatch,           &s.durationMismatch,
                       &s.outOfRange,             &s.outOfScale,               &s.placementViolation,
                       &s.sameTimeOrderViolation, &s.crossTimeOverlapViolation, &s.melodyHarshness};
    for (const auto& f : findings) {
        for (std::size_t c = 0; c < 9; ++c)
            if (f.code == kCodes[c]) *slots[c] += 1;
    }
    s.total = static_cast<double>(findings.size());
    return s;
}

std::vector<MachineClearCheck> global_machine_clear_checks() {
    std::vector<MachineClearCheck> checks;
    for (const char* code : kCodes) checks.push_back(MachineClearCheck{code, {}, false});
    return checks;
}

GlobalMachineClearReport global_machine_clear_analysis(const GlobalMachineClearInput& input) {
    const std::size_t voiceCount = input.voices.size();
    // A supplied mask of the wrong length is ignored and the sides are derived from the side
    // setting, so sides can be indexed by any voice from here on.
    const std::vector<std::uint8_t> sides =
        input.voiceSides && input.voiceSides->size() == voiceCount
            ? *input.voiceSides
            : voice_side_mask(input.side, voiceCount, input.aboveVoiceCount);
    // The highest voice index marked below, chosen by index and not by pitch. It stays empty when
    // every voice is above, and then neither the lower floor nor the bass buffering applies.
    std::optional<std::size_t> lowestBelow;
    for (std::size_t v = 0; v < voiceCount; ++v)
        if (sides[v] == 1) lowestBelow = v;

    std::vector<double> scale;
    const bool scaleCheck = input.scalePitchClasses && !input.scalePitchClasses->empty();
    if (scaleCheck) scale = distinct_pitch_classes(*input.scalePitchClasses);

    // Built once and used by both passes. The positions these indexes return refer to the notes of
    // the same voice in input.voices.
    std::vector<SoundingWindowIndex> voiceWindows;
    voiceWindows.reserve(voiceCount);
    for (const Voice& voice : input.voices) voiceWindows.emplace_back(voice.notes);

    std::vector<GlobalMachineClearFinding> findings;
    auto add = [&](std::optional<double> note, double voice, std::optional<double> other, double time,
                   const char* code, std::string message) {
        findings.push_back(GlobalMachineClearFinding{note, voice, other, time, code, std::move(message)});
    };

    for (std::size_t n = 0; n < input.melody.size(); ++n) {
        const Note& mel = input.melody[n];
        const double m = mel.pitch;
        const double s = mel.start;
        const double d = mel.duration;
        const double nd = static_cast<double>(n);
        double end = d > 0 ? s + d : s;
        // Catches zero and negative durations, and also one too small to change the start in
        // floating point, so the window is never empty for ordinary start times.
        if (!(end > s)) end = s + 0.01;
        // Filled for all voices before any is judged, because the harshness test for one voice
        // looks at the pitches of the others.
        std::vector<std::optional<Note>> sounding(voiceCount);
        for (std::size_t v = 0; v < voiceCount; ++v) {
            if (const auto k = voiceWindows[v].at(s, end)) sounding[v] = input.voices[v].notes[*k];
        }

        for (std::size_t v = 0; v < voiceCount; ++v) {
            const double vd = static_cast<double>(v);
            const auto& note = sounding.at(v);
            if (!note) {
                add(nd, vd, {}, s, "missing_harmony",
                    fill_message_template("voice {} has no exported note overlapping melody window {}",
                                          {index_text(v), index_text(n)}));
                // With no note to judge, the remaining checks on this voice are skipped, so a gap
                // gives one finding for this melody note and not several.
                continue;
            }
            const double p = note->pitch;
            const std::uint8_t side = sides[v];
            // By default the lowest voice below may go down to 28 while the others stop at 40, so
            // pitch 36 passes in that voice and is out of range elsewhere.
            const double defaultFloor = lowestBelow && *lowestBelow == v ? input.lowestVoiceFloor : input.voiceFloor;
            // A ceiling list that is too short still serves the voices it covers; the others fall
            // back to the limit of their side.
            const double defaultCeiling = input.voiceCeilings && input.voiceCeilings->size() > v
                                              ? (*input.voiceCeilings)[v]
                                              : (side == 0 ? input.aboveCeiling : input.belowCeiling);
            // Both rules receive the default bounds, so the ceiling rule does not see what the
            // floor rule returned.
            const double floor =
                input.floorRule ? input.floorRule(defaultFloor, defaultCeiling, p, nd, vd, m, side) : defaultFloor;
            const double ceiling =
                input.ceilingRule ? input.ceilingRule(defaultFloor, defaultCeiling, p, nd, vd, m, side) : defaultCeiling;
            // Sustained voices may start earlier or last longer than the melody note, so start and
            // duration are compared only when the contract is note-aligned.
            if (!input.sustainAware) {
                if (std::fabs(note->start - s) > 1e-6)
                    add(nd, vd, {}, s, "timing_mismatch",
                        fill_message_template("voice {} starts at {} instead of melody start {}",
                                              {index_text(v), num(note->start), num(s)}));
                if (std::fabs(note->duration - d) > 1e-6)
                    add(nd, vd, {}, s, "duration_mismatch",
                        fill_message_template("voice {} duration {} does not match melody duration {}",
                                              {index_text(v), num(note->duration), num(d)}));
            }
            if (p < floor || p > ceiling)
                add(nd, vd, {}, s, "out_of_range",
                    fill_message_template("voice {} pitch {} is outside {}-{}",
                                          {index_text(v), num(p), num(floor), num(ceiling)}));
            // The exemption is consulted only after the pitch class has failed the scale, so it
            // can forgive a pitch but not reject one.
            if (scaleCheck && !contains_value(scale, pitch_class(p)) &&
                !(input.scaleExemption && input.scaleExemption(p, nd, vd, m)))
                add(nd, vd, {}, s, "out_of_scale",
                    fill_message_template("voice {} pitch {} is outside the active scale", {index_text(v), num(p)}));
            // Being level with the melody counts as the wrong side for both directions.
            const bool wrongSide = side == 0 ? !(p > m) : !(p < m);
            if (wrongSide && !(input.placementExemption && input.placementExemption(p, nd, vd, m, side)))
                add(nd, vd, {}, s, "placement_violation",
                    fill_message_template(side == 0 ? "voice {} pitch {} is not above melody pitch {}"
                                                    : "voice {} pitch {} is not below melody pitch {}",
                                          {index_text(v), num(p), num(m)}));
            // The remainder catches semitones and major sevenths in any octave: distances of 1,
            // 11, 13 and 23 all give 1 or 11.
            const double r = std::fmod(std::fabs(p - m), 12.0);
            if (r == 1.0 || r == 11.0) {
                bool buffered = false;
                // A deep bass note can be excused when another voice lies between it and the
                // melody. This holds just for the lowest voice below, at pitch 40 or less and at
                // least 11 semitones under the melody.
                if (lowestBelow && *lowestBelow == v && p <= 40 && m - p >= 11) {
                    for (std::size_t k = 0; k < voiceCount && !buffered; ++k) {
                        if (k == v || !sounding[k]) continue;
                        const double q = sounding[k]->pitch;
                        const double gap = m - q;
                        const double gr = std::fmod(gap, 12.0);
                        // The buffering voice must lie strictly between the two, more than 2
                        // semitones under the melody, and must not form a harsh contact itself.
                        if (!(p < q && q < m && gap > 2 && gr != 1 && gr != 11)) continue;
                        // Close to the melody, a tritone does not buffer. With melody 60 and bass
                        // 37 (distance 23), a voice on 52 (gap 8) excuses the bass and one on 54
                        // (gap 6) does not, while 50 (gap 10) is far enough away to do so.
                        if (gap <= 8 && (gr == 2 || gr == 6 || gr == 10)) continue;
                        buffered = true;
                    }
                }
                if (!buffered && !(input.harshnessExemption && input.harshnessExemption(p, nd, vd, m)))
                    add(nd, vd, {}, s, "melody_harshness",
                        fill_message_template("voice {} forms a harsh semitone-family contact with melody at note {}",
                                              {index_text(v), index_text(n)}));
            }
        }

        // Same-time order, each side by itself.
        std::vector<std::uint8_t> effective(voiceCount);
        // Order is judged by where a note really lies: a voice assigned below but sounding above
        // the melody is grouped with the upper voices. Silent voices and those level with the
        // melody keep their assigned side.
        for (std::size_t v = 0; v < voiceCount; ++v) {
            const auto& note = sounding[v];
            if (!note || note->pitch == m) effective[v] = sides[v];
            else effective[v] = note->pitch > m ? 0 : 1;
        }
        const std::vector<std::size_t> groups[2] = {indices_where_zero(effective, 0), indices_where_one(effective, 0)};
        for (std::uint8_t g = 0; g < 2; ++g) {
            const auto& group = groups[g];
            for (std::size_t i = 0; i + 1 < group.size(); ++i) {
                const std::size_t a = group[i];
                const std::size_t b = group[i + 1];
                // Neighbours in the group are compared, so two voices with a silent one between
                // them are not tested against each other here.
                if (!sounding[a] || !sounding[b]) continue;
                const double pa = sounding[a]->pitch;
                const double pb = sounding[b]->pitch;
                // On both sides a higher index means farther from the melody: 64 then 67 is in
                // order above, 55 then 52 below. Equal pitches pass.
                const bool inOrder = g == 0 ? pb >= pa : pa >= pb;
                if (inOrder) continue;
                if (input.orderExemption && input.orderExemption(nd, double(a), double(b), s, g)) continue;
                add(nd, double(a), double(b), s, "same_time_order_violation",
                    fill_message_template("voices {}/{} are misordered on the {} side at note {}",
                                          {index_text(a), index_text(b), side_word(g), index_text(n)}));
            }
        }
    }

    // Without a melody there is no reference pitch, and back() below would be undefined on an
    // empty list.
    if (!input.melody.empty()) {
        const SoundingWindowIndex melodyTimes(input.melody);
        // Gives the pitch of the first melody note sounding at the given time, with a slack of
        // 1e-6 at its edges. In a gap or outside the melody it falls back to the last note's
        // pitch.
        auto referencePitch = [&](double mid) {
            const auto startsBy = [&](double start) { return start - 1e-6 <= mid; };
            const auto endsAfter = [&](double end) { return end - 1e-6 > mid; };
            const auto [first, last] = melodyTimes.run(startsBy, endsAfter);
            for (std::size_t k = first; k < last; ++k) {
                const Note& n = input.melody[k];
                // The run narrows the candidates, and each one is tested again before its pitch is
                // used.
                if (startsBy(n.start) && endsAfter(note_end(n))) return n.pitch;
            }
            return input.melody.back().pitch;
        };
        for (std::size_t a = 0; a < voiceCount; ++a)
            for (std::size_t b = a + 1; b < voiceCount; ++b)
                for (const Note& na : input.voices[a].notes) {
                    // A note of b that overlaps na starts before na ends and ends after na starts.
                    const double naEnd = note_end(na);
                    const auto [first, last] = voiceWindows[b].run([&](double start) { return start < naEnd; },
                                                                   [&](double end) { return end > na.start; });
                    for (std::size_t k = first; k < last; ++k) {
                        const Note& nb = input.voices[b].notes[k];
                        const double os = std::max(na.start, nb.start);
                        const double oe = std::min(note_end(na), note_end(nb));
                        // Notes that merely touch, or overlap by no more than 1e-6, are not
                        // compared. Notes at 0 to 1 and 0.5 to 1.5 overlap from 0.5 to 1, and the
                        // melody is read at 0.75.
                        if (!(os + 1e-6 < oe)) continue;
                        const double ref = referencePitch((os + oe) / 2.0);
                        auto sideOf = [&](const Note& n, std::size_t v) -> std::uint8_t {
                            if (n.pitch > ref) return 0;
                            if (n.pitch < ref) return 1;
                            return sides[v];
                        };
                        const std::uint8_t sa = sideOf(na, a);
                        // Notes on opposite sides of the melody have no order between them to
                        // keep.
                        if (sa != sideOf(nb, b)) continue;
                        const bool inOrder = sa == 0 ? nb.pitch >= na.pitch : na.pitch >= nb.pitch;
                        if (inOrder) continue;
                        // An overlap may span several melody notes, so the exemption gets no note
                        // index and must decide from the voices, the overlap's start and the side.
                        if (input.orderExemption && input.orderExemption(std::nullopt, double(a), double(b), os, sa))
                            continue;
                        add(std::nullopt, double(a), double(b), os, "cross_time_overlap_violation",
                            fill_message_template("voices {}/{} overlap out of order on the {} side between {} and {}",
                                                  {index_text(a), index_text(b), side_word(sa), num(os), num(oe)}));
                    }
                }
    }

    MachineClearOutcome<GlobalMachineClearFinding, GlobalMachineClearSummary> outcome;
    outcome.machine = "global";
    // The count must come before the next line, which moves the findings out of the local list.
    outcome.summary = count_global_findings(findings);
    outcome.findings = std::move(findings);
    outcome.checks = global_machine_clear_checks();
    outcome.sideFlags = sides;
    outcome.notes = std::vector<std::string>{input.sustainAware
                                                 ? "Timing alignment is sustain-aware for this preset contract."
                                                 : "Timing alignment is note-aligned for this preset contract."};
    outcome.evaluated = true;
    outcome.hardFailPromotion = true;
    return finalize_machine_clear_report(std::move(outcome));
}

}  // namespace cantor::engine
