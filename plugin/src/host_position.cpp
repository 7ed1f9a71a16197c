#include "host_position.hpp"

#include <algorithm>
#include <cmath>

namespace lumivox::plugin {
namespace {

std::optional<double> finite(const juce::Optional<double>& value) {
    if (value.hasValue() && std::isfinite(*value)) return *value;
    return std::nullopt;
}

}  // namespace

LV2PositionMend mend_lv2_position(const LV2Position& p, bool ardour, bool tempo_in_quarters) {
    LV2PositionMend mend;
    if (p.beat || !p.bar || !p.bar_beat || !p.beats_per_bar) return mend;
    // A beat outside its bar cannot be where the transport stands: a timebase master that filled
    // in the position from fields JACK left empty (a relocation's position comes with no frame
    // rate) gives such garbage for a cycle. The position then gets no beats.
    if (!(*p.beats_per_bar > 0) || !(*p.bar_beat >= 0) || !(*p.bar_beat <= *p.beats_per_bar)) return mend;
    double in_bar = *p.bar_beat;
    if (ardour && p.beat_unit && *p.beat_unit > 4) {
        const double quarters_a_beat = 4.0 / *p.beat_unit;
        const double whole = std::floor(in_bar);
        in_bar = whole + (in_bar - whole) / quarters_a_beat;
        if (p.bpm && tempo_in_quarters) mend.bpm = *p.bpm / quarters_a_beat;
    }
    const double beat = *p.bar * *p.beats_per_bar + in_bar;
    if (std::isfinite(beat)) mend.beat = beat;
    return mend;
}

bool position_jumped(double beat, double expected, double span) {
    return std::fabs(beat - expected) > std::max(span, 1e-6);
}

void ArdourPulse::observe(double beat, double frame, bool rolling, double bpm, double unit, double rate) {
    if (!rolling || !std::isfinite(beat) || !std::isfinite(frame) || !(bpm > 0) || !(unit > 4) || !(rate > 0)) {
        anchor_frame.reset();
        return;
    }
    if (!anchor_frame || frame < *anchor_frame || frame - *anchor_frame > 2 * rate) {
        anchor_frame = frame;
        anchor_beat = beat;
        return;
    }
    // Over a few blocks at least: a beat is given to a tick, 1/1,920 of a quarter note.
    if (frame - *anchor_frame < 4096) return;
    const double pace = (beat - *anchor_beat) / (frame - *anchor_frame) * rate * 60;  // beats a minute
    anchor_frame = frame;
    anchor_beat = beat;
    const double if_quarters = bpm * unit / 4;
    const auto off = [pace](double given) { return std::fabs(std::log(pace / given)); };
    // A pace near neither is a jump of the transport, which says nothing of the pulse.
    if (!(pace > 0) || std::min(off(if_quarters), off(bpm)) > std::log(1.2)) return;
    quarters = off(if_quarters) <= off(bpm);
}

std::optional<BlockPosition> HostPositionMemory::next(const juce::Optional<juce::AudioPlayHead::PositionInfo>& reported,
                                                      int samples, double rate, bool beats_in_meter_unit) {
    std::optional<BlockPosition> position;
    if (reported.hasValue()) {
        BlockPosition now;
        now.playing = reported->getIsPlaying();
        now.ppq = finite(reported->getPpqPosition());
        if (const auto bpm = finite(reported->getBpm()); bpm && *bpm > 0) now.bpm = bpm;
        if (const auto sig = reported->getTimeSignature()) now.signature = *sig;
        if (const auto at = reported->getTimeInSamples()) now.samples = *at;
        if (beats_in_meter_unit && now.signature && now.signature->denominator > 0) {
            const double quarters_a_beat = 4.0 / now.signature->denominator;
            if (now.ppq) now.ppq = finite(*now.ppq * quarters_a_beat);
            if (now.bpm) now.bpm = finite(*now.bpm * quarters_a_beat);
        }
        position = now;
    } else {
        position = carried;
    }
    carried = position;
    if (carried && carried->playing && carried->ppq && carried->bpm) {
        *carried->ppq += *carried->bpm / 60.0 / rate * samples;
        if (!std::isfinite(*carried->ppq)) carried->ppq.reset();
    }
    if (carried && carried->playing && carried->samples) *carried->samples += samples;
    return position;
}

}  // namespace lumivox::plugin
