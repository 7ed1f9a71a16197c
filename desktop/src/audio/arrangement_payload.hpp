// The arrangement payload: the one record through which the user interface hands a whole piece
// (notes in seconds, programs and controllers, the click) to "audio_play_arrangement", its
// decoding, and its conversion into frame-stamped engine events.
#pragma once
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_command.hpp"
#include "engine/base/engine_error.hpp"

namespace lumivox::audio {

struct ArrangementNote {
    std::int32_t channel = 0;
    std::int32_t key = 0;
    std::int32_t velocity = 0;
    double start_seconds = 0.0;
    double duration_seconds = 0.0;
    bool click = false;
};

struct ArrangementProgramChange {
    std::int32_t channel = 0;
    std::int32_t program = 0;
};

struct ArrangementControlChange {
    std::int32_t channel = 0;
    std::int32_t controller = 0;
    std::int32_t value = 0;
};

struct ArrangementPayload {
    std::vector<ArrangementNote> notes;
    std::vector<ArrangementProgramChange> program_changes;
    std::vector<ArrangementControlChange> control_changes;
    bool click_muted = false;
};

// Reads the payload from an object or from an array of its field values; the text names the
// first problem (missing field, wrong type, integer out of range, wrong array length) and where.
cantor::engine::Result<ArrangementPayload> decode_arrangement_payload(const nlohmann::json& value);

// round(seconds x rate), halves away from zero, held to 0..2^64-1.
std::uint64_t seconds_to_frame(double seconds, std::uint32_t sample_rate);

// Program changes, then control changes (values held to 0..127), all at frame 0, then a note-on
// (velocity held to 1..127) and note-off per note; sorted stably by frame.
std::vector<ScheduledEvent> build_arrangement_events(const ArrangementPayload& payload, std::uint32_t sample_rate);

}  // namespace lumivox::audio
