// Tier-2 voice slots: one pitch range per added voice, placed against the melody's register by
// the profile's range and candidate strategies. Every route runner takes its voice ranges here.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

inline constexpr double kTier2RegisterFloor = 40;
inline constexpr double kTier2RegisterCeiling = 84;

// Most slots one side of a layout makes, whatever voice count it is given (requests carry 1 to 6
// added voices; an absurd count must not allocate without bound).
inline constexpr std::size_t kTier2MaxSlots = 64;

// The slots in voice order for a melody spanning [melody_lowest, melody_highest]. A `placement`
// other than above or both counts as below; `above_voice_count` is used only with both. Bounds are clamped to
// 40..84; a slot that clamping would leave inverted (a melody far above the ceiling, say)
// collapses to the register edge it was pushed against, so every finite slot has min <= max.
// NaN bounds stay NaN. No failure.
std::vector<VoiceRange> build_tier2_voice_slots(double melody_lowest, double melody_highest,
                                                const VoiceLeadingProfile& profile, double voice_count,
                                                Side placement, const std::optional<double>& above_voice_count);

}  // namespace cantor::engine
