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
    std::optional<std::int64_t> samples;  // the transport's time at the block's first sample
};

// A time:Position as an LV2 host sends it, each number absent where the host left it out.
struct LV2Position {
    std::optional<double> beat, bar, bar_beat, beats_per_bar, beat_unit, bpm;
};

// What JUCE's wrapper, which reads only time:beat (beats since the start, of the meter's unit) and
// time:beatsPerMinute (of the same unit), must be given for a position: the beat where the host
// gives only the bar and the beat in it (jalv, Ardour), and a tempo where the host's is in another
// unit. `ardour` is a host that counts, in meters of eighths or shorter notes, the fraction of a
// beat in quarter-note ticks (Ardour 7: in 6/8 its beat in the bar runs from 2 to 2.5 over the
// third eighth), and with `tempo_in_quarters` its tempo in quarter notes too. Both absent: the
// position is left as it is; so is one whose beat in the bar lies outside the bar, which no host
// stands at.
struct LV2PositionMend {
    std::optional<double> beat;  // to add
    std::optional<double> bpm;   // to put in place of the host's
};
LV2PositionMend mend_lv2_position(const LV2Position& position, bool ardour, bool tempo_in_quarters = true);

// Ardour gives its tempo in its tempo map's pulse, a note value its positions do not name: the
// quarter note unless the user chose another, such as the eighth in 6/8. The pace of its positions
// while it rolls tells which. Audio thread; nothing here allocates.
class ArdourPulse {
public:
    // A position Ardour sent at `frame`: `beat` (of the meter's `unit`) since the start, mended;
    // `bpm` its tempo. The same position seen again changes nothing.
    void observe(double beat, double frame, bool rolling, double bpm, double unit, double rate);
    bool in_quarters() const { return quarters; }

private:
    std::optional<double> anchor_frame, anchor_beat;
    bool quarters = true;
};

// Whether a block starting at `beat` broke off from the one before, which ended at `expected`: the
// host relocated or wrapped a loop. Within a block's `span` of beats it went on (a tempo change,
// rounding).
bool position_jumped(double beat, double expected, double span);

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
