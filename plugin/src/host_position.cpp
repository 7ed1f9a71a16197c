#include "host_position.hpp"

#include <cmath>

namespace lumivox::plugin {
namespace {

std::optional<double> finite(const juce::Optional<double>& value) {
    if (value.hasValue() && std::isfinite(*value)) return *value;
    return std::nullopt;
}

}  // namespace

std::optional<BlockPosition> HostPositionMemory::next(const juce::Optional<juce::AudioPlayHead::PositionInfo>& reported,
                                                      int samples, double rate, bool beats_in_meter_unit) {
    std::optional<BlockPosition> position;
    if (reported.hasValue()) {
        BlockPosition now;
        now.playing = reported->getIsPlaying();
        now.ppq = finite(reported->getPpqPosition());
        if (const auto bpm = finite(reported->getBpm()); bpm && *bpm > 0) now.bpm = bpm;
        if (const auto sig = reported->getTimeSignature()) now.signature = *sig;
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
    return position;
}

}  // namespace lumivox::plugin
