// The VST3 component state as JUCE's VST3 wrapper keeps it: the plug-in's record, then a trailer
// of JUCE's own: 8 zero bytes, its private data (the bypass switch, as a juce::ValueTree), the
// private data's size (little-endian int64) and "JUCEPrivateData". JUCE's wrapper trusts that
// size and reads the private data with JUCE's tree reader, so a damaged trailer makes it read
// outside the state; the module's entry point (vst3/vst3_entry.cpp) hands it only checked states.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host_state.hpp"

namespace lumivox::plugin {

// A component state beyond this (the record's cap and room for the trailer) is none of ours.
inline constexpr std::size_t kMaxVst3StateBytes = static_cast<std::size_t>(kMaxHostStateBytes) + 4096;

// The private data JUCE's wrapper writes for the bypass switch.
const std::string& juce_vst3_private_data(bool bypassed);

// `record` followed by a trailer that holds `private_data`.
std::string with_vst3_trailer(std::string_view record, std::string_view private_data);

struct Vst3StateCheck {
    std::string state;  // what to hand JUCE's wrapper
    HostContainer found;
};

// What to hand JUCE's wrapper for the component state `stream` a host gave. A state whose trailer
// is whole and holds what JUCE writes (or nothing) is handed on as it is. Otherwise, noted as
// mended: a trailer whose size alone is wrong gets the right one; else the sound part (the bytes
// before the trailer, all of them when none can be found, as in a cut stream) is handed on with a
// trailer that holds nothing. An empty stream, one beyond kMaxVst3StateBytes or one without a
// record is refused: JUCE's wrapper passes on no empty record, so a one-byte stand-in goes in
// its place.
Vst3StateCheck check_vst3_component_state(std::string_view stream);

// Reads a host's stream through `read` (which fills up to the given count of bytes and gives how
// many it did; 0 or less at the end or on an error), never more than `limit` + 1 bytes, so that a
// stream beyond the limit is told from one at it without reading all of it.
std::string read_stream_within(const std::function<std::int64_t(char*, std::int32_t)>& read, std::size_t limit);

}  // namespace lumivox::plugin
