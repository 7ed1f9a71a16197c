// Bridge from the default route's voice lines to the post-generation repair driver and back: the
// lines become voices, the driver runs with the style profile and close spacing, a single voice is
// kept at a sensible distance from the melody, and the result returns as lines. Tier-3 refinement
// calls it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/records/style_profile.hpp"

namespace cantor::engine {

struct RepairBridgeContext {
    std::optional<std::vector<Note>> melody;
    StyleId style = StyleId::None;
    Side side = Side::None;
};

// "voice-" and the index ("voice-1", "voice-1.5"); one note per entry with velocity 0.75, no id.
Voice voice_line_to_voice(const GeneratedVoice& line);
std::vector<Voice> voice_lines_to_voices(const std::vector<GeneratedVoice>& lines);

// Pairs repaired voice j with input line j: pitches, starts and durations from the voice, the
// chord-tone flag of the input entry of the same index (true past its end), index and range from
// the input line.
std::vector<GeneratedVoice> voices_to_voice_lines(const std::vector<Voice>& repaired,
                                                  const std::vector<GeneratedVoice>& lines);

// Repairs the lines. The side is the context's above or below, else "below" for two or more
// lines, else the sign of the profile's preferred intervals or a vote against the melody.
// Without a context melody, melody pitch i becomes a one-beat note at beat i.
std::vector<GeneratedVoice> repair_via_format_bridge(const std::vector<GeneratedVoice>& lines,
                                                     const std::vector<double>& melodyPitches,
                                                     const std::optional<std::vector<double>>& allowedPitchClasses,
                                                     const std::optional<StyleProfile>& profile,
                                                     const std::optional<RepairBridgeContext>& context);

}  // namespace cantor::engine
