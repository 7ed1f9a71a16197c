#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"

#include <algorithm>
#include <cmath>
#include <string>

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

bool has_blocking_finding(const std::vector<StageFinding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const StageFinding& f) { return f.code == code && !f.warning_only; });
}

std::vector<Voice> machine_clear_voice_view(const std::vector<Voice>& voices, std::size_t count,
                                            const std::vector<Note>& melody, const std::string* side,
                                            const std::vector<std::uint8_t>& flags) {
    const MachineClearInputClone grid = clone_machine_clear_input(
        std::nullopt, flags, parse_side(side), melody, voices);
    std::vector<Voice> view;
    view.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Voice v;
        v.id = i < voices.size() ? voices[i].id : "machine-clear-" + std::to_string(i + 1);
        for (const MelodyNoteSlice& slice : grid.slices) {
            for (const SoundingVoiceNote& entry : slice.sounding) {
                if (entry.voiceIndex != static_cast<double>(i)) continue;
                Note note;
                note.velocity = entry.note.velocity.value_or(0.86);
                note.pitch = entry.pitch;
                note.start = slice.start;
                const double length = slice.windowEnd - slice.start;
                note.duration = std::isnan(length) ? length : std::max(0.01, length);
                v.notes.push_back(note);
            }
        }
        view.push_back(std::move(v));
    }
    return view;
}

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
        for (const SoundingVoiceNote& entry : slice.sounding) s.voice_pitches.push_back(entry.pitch);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

std::size_t upper_voice_count(const std::vector<std::uint8_t>& flags) {
    return static_cast<std::size_t>(std::count(flags.begin(), flags.end(), std::uint8_t{0}));
}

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

SatbReport spacing_report(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                          const std::string* side, std::optional<double> tonic, std::uint8_t role,
                          const AdapterBounds& bounds, std::vector<std::uint8_t>& flags) {
    flags = lower_voice_flags(bounds, count);
    SatbClearInput input;
    input.aboveVoiceCount = static_cast<double>(upper_voice_count(flags));
    input.tonic = tonic;
    input.voiceSides = flags;
    input.melody = melody;
    input.voices = machine_clear_voice_view(voices, count, melody, side, flags);
    if (side) input.side = *side;
    input.melodyPart = role;
    return check_satb_spacing_doubling(input);
}

}  // namespace

ProbeResult machine_clear_probe(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                const std::string* side, const std::vector<double>* scale, double bass_floor,
                                double voice_floor, const AdapterBounds& bounds) {
    ProbeResult result;
    if (voices.empty() || melody.empty()) return result;
    const std::vector<std::uint8_t> flags = lower_voice_flags(bounds, count);
    GlobalMachineClearInput input;
    input.aboveVoiceCount = static_cast<double>(upper_voice_count(flags));
    input.voiceSides = flags;
    std::vector<double> ceilings;
    for (std::uint8_t f : flags) ceilings.push_back(f ? bounds.below_ceiling : bounds.above_ceiling);
    input.voiceCeilings = ceilings;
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
    return machine_clear_probe(voices, count, melody, side, scale, bass_floor, voice_floor, bounds);
}

std::vector<StageFinding> crowding_report_stage(const std::vector<Voice>& voices, std::size_t count,
                                                const std::vector<Note>& melody, const std::string* side,
                                                const std::string* style_id, std::uint8_t role,
                                                const AdapterBounds& bounds) {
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
    std::vector<std::uint8_t> flags;
    return blocking_count(spacing_report(voices, count, melody, side, tonic, role, bounds, flags));
}

namespace {

VoiceLeadingReport four_part_voice_leading(const std::vector<Voice>& voices, std::size_t count,
                                           const std::vector<Note>& melody, const std::string* side, std::uint8_t role,
                                           const std::vector<std::uint8_t>& flags) {
    const std::vector<Voice> view = machine_clear_voice_view(voices, count, melody, side, flags);
    const MachineClearInputClone grid = clone_machine_clear_input(
        std::nullopt, flags, parse_side(side), melody, view);
    VoiceLeadingClearInput input;
    input.slices = grid.slices;
    input.sideFlags = grid.sideFlags;
    input.checkParallel = true;
    input.checkOverlap = true;
    input.checkHiddenDirect = true;
    input.parallelWarningOnly = false;
    input.overlapWarningOnly = false;
    input.hiddenDirectWarningOnly = true;
    const std::size_t n = flags.size();
    input.allowOctaveLeapOverlap = role == 2;
    input.allowInnerFallOverlap = role == 1 || role == 2;
    const bool two_upper = role == 2 && n == 2 && flags[0] == 0 && flags[1] == 0;
    input.allowUpperRiseOverlap = two_upper;
    input.allowUpperFallOverlap = two_upper;
    input.allowWideRiseOverlap = role == 2 && n == 3 && flags[0] == 0 && flags[1] == 0 && flags[2] != 0;
    const bool soprano_single = role == 0 && n == 1 && flags[0] != 0;
    input.allowBelowRiseOverlap = soprano_single;
    input.allowBelowFallOverlap = soprano_single;
    return voice_leading_machine_clear(input);
}

}  // namespace

bool four_part_overlap_found(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                             const std::string* side, std::optional<double> tonic, std::uint8_t role,
                             const AdapterBounds& bounds) {
    auto overlapping = [](const std::string& code) { return code == "voice_overlap" || code == "parallel_perfect"; };
    std::vector<std::uint8_t> flags;
    const SatbReport spacing = spacing_report(voices, count, melody, side, tonic, role, bounds, flags);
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
    std::vector<std::uint8_t> flags;
    const SatbReport spacing = spacing_report(voices, count, melody, side, tonic, role, bounds, flags);
    const VoiceLeadingReport leading = four_part_voice_leading(voices, count, melody, side, role, flags);
    return static_cast<double>(blocking_count(spacing) + blocking_count(leading));
}

bool low_clash_gate_applies(std::size_t count, std::optional<double> above_voice_count, const std::vector<Note>& melody,
                            Side side, StyleId style) {
    if (style != StyleId::SmoothPopChords || count != 3 || melody.empty()) return false;
    return side == Side::Above || (side == Side::Both && above_voice_count && *above_voice_count >= 2.0);
}

}  // namespace cantor::engine
