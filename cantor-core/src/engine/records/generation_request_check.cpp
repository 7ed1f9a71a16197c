#include "engine/records/generation_request_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/theory/js_numeric.hpp"
#include "engine/theory/pitch_class.hpp"

namespace cantor::engine {
namespace {

// The shortest text of the value; from 1e21 on in exponent form (1e+308, not 309 digits).
std::string number_text(double value) {
    if (!std::isfinite(value) || std::fabs(value) < 1e21) return shortest_number_text(value);
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Where the tonic's pitch class first stands in the scale, or the scale's size.
std::size_t tonic_index(const OracleInput& input) {
    const double tonic = pitch_class(input.tonic);
    std::size_t i = 0;
    while (i < input.scalePitchClasses.size() && pitch_class(input.scalePitchClasses[i]) != tonic) ++i;
    return i;
}

std::string scale_text(const std::vector<double>& scale) {
    std::string text = "[";
    for (std::size_t i = 0; i < scale.size(); ++i) text += (i ? ", " : "") + number_text(scale[i]);
    return text + "]";
}

std::string note_text(std::size_t index) { return "melody note " + std::to_string(index); }

std::optional<std::string> note_refusal(const Note& note, std::size_t index) {
    const std::string who = note_text(index);
    if (!std::isfinite(note.pitch) || note.pitch < 0 || note.pitch > kMaxMidiPitch) {
        return who + " has pitch " + number_text(note.pitch) + "; pitches must be from 0 to 127";
    }
    if (!std::isfinite(note.start) || note.start < 0) {
        return who + " has start " + number_text(note.start) + "; starts must be finite and not negative";
    }
    if (!std::isfinite(note.duration) || note.duration <= 0) {
        return who + " has duration " + number_text(note.duration) + "; durations must be above 0";
    }
    if (note.velocity && !std::isfinite(*note.velocity)) {
        return who + " has velocity " + number_text(*note.velocity) + "; velocities must be finite";
    }
    const double end = note.start + note.duration;
    if (!(end <= kMaxMelodyEndBeats)) {
        return who + " ends at beat " + number_text(end) + "; the melody must end by beat " +
               number_text(kMaxMelodyEndBeats);
    }
    return std::nullopt;
}

// A profile number that sizes a search, a beam, a window or a register; the bound lies a few times
// above the largest value any shipped profile uses.
struct ProfileBound {
    std::string_view path;
    std::optional<double> (*read)(const VoiceLeadingProfile&);
    double limit;
    bool whole = false;  // a count of scale steps: a fraction names no scale degree
};

std::optional<double> melodic(const VoiceLeadingProfile& p, std::optional<double> MelodicLineConfig::*member) {
    if (!p.melodicLineConfig) return std::nullopt;
    return (*p.melodicLineConfig).*member;
}

std::optional<double> dissonance(const VoiceLeadingProfile& p,
                                 std::optional<double> DissonanceResolutionConfig::*member) {
    if (!p.dissonanceResolutionConfig) return std::nullopt;
    return (*p.dissonanceResolutionConfig).*member;
}

const std::vector<ProfileBound>& profile_bounds() {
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
    const std::optional<std::vector<double>>& (*read)(const VoiceLeadingProfile&);
    double limit;
    bool whole = false;
};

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

std::optional<std::string> bound_refusal(const std::string& path, double value, double limit, bool whole) {
    if (!(std::fabs(value) <= limit)) {
        return path + " is " + number_text(value) + "; it must lie within " + number_text(limit) + " of 0";
    }
    if (whole && value != std::trunc(value)) {
        return path + " is " + number_text(value) + "; it must be a whole number of scale steps";
    }
    return std::nullopt;
}

std::optional<std::string> profile_refusal(const VoiceLeadingProfile& profile) {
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
        if (!list) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string path = prefix + std::string(bound.path) + "[" + std::to_string(i) + "]";
            if (auto refusal = bound_refusal(path, (*list)[i], bound.limit, bound.whole)) return refusal;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> generation_request_refusal(const PlanPipelineRequest& request) {
    const OracleInput& input = request.input;
    if (input.melodyNotes.size() > kMaxMelodyNotes) {
        return "the melody has " + std::to_string(input.melodyNotes.size()) + " notes; the engine takes at most " +
               std::to_string(kMaxMelodyNotes);
    }
    for (std::size_t i = 0; i < input.melodyNotes.size(); ++i) {
        if (auto refusal = note_refusal(input.melodyNotes[i], i)) return refusal;
    }
    // The sixths passes place each added note against its melody note; every other style answers
    // an empty melody with an empty arrangement.
    if (input.melodyNotes.empty() && input.preset == "simple-harmony-6ths") {
        return "the melody has no notes; simple-harmony-6ths writes its sixths against melody notes";
    }
    if (input.melodyPitches.size() > kMaxMelodyNotes) {
        return "melodyPitches has " + std::to_string(input.melodyPitches.size()) +
               " entries; the engine takes at most " + std::to_string(kMaxMelodyNotes);
    }
    for (std::size_t i = 0; i < input.melodyPitches.size(); ++i) {
        const double pitch = input.melodyPitches[i];
        if (!std::isfinite(pitch) || pitch < 0 || pitch > kMaxMidiPitch) {
            return "melodyPitches[" + std::to_string(i) + "] is " + number_text(pitch) +
                   "; pitches must be from 0 to 127";
        }
    }
    // Above 64 the pipeline refuses with its own sentence.
    if (!(input.voiceCount >= 1) || input.voiceCount != std::trunc(input.voiceCount)) {
        return "voiceCount is " + number_text(input.voiceCount) + "; it must be a whole number of added voices from 1 to " +
               number_text(kMaxVoiceCount);
    }
    for (std::size_t i = 0; i < input.scalePitchClasses.size(); ++i) {
        const double pc = input.scalePitchClasses[i];
        if (!(pc >= 0 && pc < 12)) {
            return "scalePitchClasses[" + std::to_string(i) + "] is " + number_text(pc) +
                   "; pitch classes must be from 0 up to 12";
        }
    }
    if (!input.scalePitchClasses.empty() && tonic_index(input) == input.scalePitchClasses.size()) {
        return "the tonic " + number_text(input.tonic) + " is not in the scale " + scale_text(input.scalePitchClasses) +
               "; scalePitchClasses must hold the tonic";
    }
    for (std::size_t i = 0; i < request.phrases.size(); ++i) {
        const PhraseBoundary& phrase = request.phrases[i];
        if (!(std::fabs(phrase.position) <= kMaxMelodyEndBeats)) {
            return "phrase " + std::to_string(i) + " has position " + number_text(phrase.position) +
                   "; positions must lie within " + number_text(kMaxMelodyEndBeats) + " beats of 0";
        }
    }
    for (std::size_t i = 0; i < request.pinnedChords.size(); ++i) {
        const double position = request.pinnedChords[i].position;
        if (!(std::fabs(position) <= kMaxMelodyEndBeats)) {
            return "pinned chord " + std::to_string(i) + " has position " + number_text(position) +
                   "; positions must lie within " + number_text(kMaxMelodyEndBeats) + " beats of 0";
        }
    }
    return profile_refusal(input.styleProfile.voiceLeading);
}

void put_tonic_first(OracleInput& input) {
    auto& scale = input.scalePitchClasses;
    const std::size_t first = tonic_index(input);
    if (first == 0 || first == scale.size()) return;
    std::rotate(scale.begin(), scale.begin() + static_cast<std::ptrdiff_t>(first), scale.end());
}

}  // namespace cantor::engine
