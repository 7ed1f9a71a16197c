// The host's transport position for each block. Hosts on LV2's time extension (jalv among them)
// send the position only when it changes, and JUCE's LV2 wrapper forgets it after the block it
// came in: the last position the host sent holds, advanced by each block while it said the
// transport rolls. LV2 counts beats and tempo in the meter's beat unit (eighths in 6/8) where
// JUCE's wrapper passes them on as quarter notes: they are turned into quarters here. Runs on the
// audio thread; nothing here allocates.
#pragma once
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumivox::plugin {

struct BlockPosition {
    bool playing = false;
    std::optional<double> ppq;  // beats (quarter notes) at the block's first sample; finite
    std::optional<double> bpm;  // finite and above 0
    std::optional<juce::AudioPlayHead::TimeSignature> signature;
};

class HostPositionMemory {
public:
    // The position for a block of `samples` at `rate` (above 0): what the host reports, or else
    // the last report carried on; absent while the host has reported nothing. With
    // `beats_in_meter_unit` the report's beats and tempo count the time signature's denominator.
    std::optional<BlockPosition> next(const juce::Optional<juce::AudioPlayHead::PositionInfo>& reported, int samples,
                                      double rate, bool beats_in_meter_unit = false);
    void forget() { carried.reset(); }

private:
    std::optional<BlockPosition> carried;  // the position at the next block's first sample
};

}  // namespace lumivox::plugin
