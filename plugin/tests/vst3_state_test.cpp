/*
 * Checks the guard between a host's saved bytes and JUCE's VST3 wrapper. States are built as a
 * record, eight zeros, private data, its size and a closing mark, then damaged in one place and
 * passed to the check, which must give back a state to hand on and a verdict of sound, mended or
 * refused. The last case covers the step before that, reading a host's stream without trusting its
 * length or its counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_state.hpp"
#include "vst3_state.hpp"

namespace lumivox::plugin {
namespace {

// Lowest byte first. The unsigned cast makes negative values well defined: 29 gives 1D and seven
// zeros, -5 gives FB and seven FF.
std::string le64(std::int64_t v) {
    std::string out;
    for (int s = 0; s < 64; s += 8) out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> s) & 0xFF));
    return out;
}

// `state` with its trailer's size field set to `size`.
std::string with_size(std::string state, std::int64_t size) {
    // 15 is the length of the mark JUCEPrivateData and 8 that of the size field before it, so the
    // state must hold at least 23 bytes.
    state.replace(state.size() - 15 - 8, 8, le64(size));
    return state;
}

// The literal needs its length of 29 because it has NULs inside, and it is split before Bypass
// because B is a hex digit that would extend the escape.
TEST(Vst3State, TheTrailerIsWhatJucesWrapperWrites) {
    // 8 zeros, a tree "JUCEPrivateData" with one property "Bypass" (a var of 1 byte: false), its size.
    const std::string tree = std::string("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01\x03\0", 29);
    EXPECT_EQ(juce_vst3_private_data(false), tree);
    EXPECT_EQ(with_vst3_trailer("R", tree), "R" + le64(0) + tree + le64(29) + "JUCEPrivateData");
}

TEST(Vst3State, DamagedTrailersAreMendedBeforeJucesWrapperReadsThem) {
    const std::string record = write_host_state("{\"p\":1}", {1500, 900}, "{\"notes\":[]}");
    const std::string off = juce_vst3_private_data(false), on = juce_vst3_private_data(true);
    const std::string saved = with_vst3_trailer(record, off);
    const std::string bare = with_vst3_trailer(record, "");
    // A tree that claims two billion children: JUCE's reader makes room for them all first.
    const std::string children = std::string("JUCEPrivateData\0\x00\x04\xFF\xFF\xFF\x7F", 22);
    // What a refused stream is replaced by: a record of a single NUL under a trailer without
    // private data.
    const std::string stand_in = with_vst3_trailer(std::string(1, '\0'), "");
    struct Case {
        const char* name;
        std::string stream;
        std::string handed;
        HostContainer found;
    };
    const std::vector<Case> cases = {
        {"a state the plug-in saved", saved, saved, HostContainer::sound},
        {"a state saved while bypassed", with_vst3_trailer(record, on), with_vst3_trailer(record, on),
         HostContainer::sound},
        {"a trailer without private data", bare, bare, HostContainer::sound},
        {"a size beyond the state", with_size(saved, 1 << 20), saved, HostContainer::mended},
        {"a negative size", with_size(saved, -5), saved, HostContainer::mended},
        {"a size one short", with_size(saved, static_cast<std::int64_t>(off.size()) - 1), saved, HostContainer::mended},
        {"a damaged size before private data JUCE never writes", with_size(with_vst3_trailer(record, "xyz"), -1),
         with_vst3_trailer(record + le64(0) + "xyz", ""), HostContainer::mended},
        {"private data JUCE never writes", with_vst3_trailer(record, children), bare, HostContainer::mended},
        {"no zeros before the private data",
         saved.substr(0, record.size()) + "1234567" + saved.substr(record.size() + 7),
         with_vst3_trailer(record + "1234567" + std::string(1, '\0') + off, ""), HostContainer::mended},
        {"a stream cut inside the trailer", saved.substr(0, saved.size() - 3),
         with_vst3_trailer(saved.substr(0, saved.size() - 3), ""), HostContainer::mended},
        {"a stream cut inside the record", saved.substr(0, 20), with_vst3_trailer(saved.substr(0, 20), ""),
         HostContainer::mended},
        {"a record without a trailer shorter than one", "ab", with_vst3_trailer("ab", ""), HostContainer::mended},
        {"an empty stream", "", stand_in, HostContainer::refused},
        {"a trailer and no record", with_vst3_trailer("", off), stand_in, HostContainer::refused},
        {"a damaged trailer and no record", with_size(with_vst3_trailer("", off), 99), stand_in,
         HostContainer::refused},
    };
    for (const Case& c : cases) {
        const Vst3StateCheck checked = check_vst3_component_state(c.stream);
        EXPECT_EQ(checked.state, c.handed) << c.name;
        EXPECT_EQ(checked.found, c.found) << c.name;
    }
}

TEST(Vst3State, AStreamBeyondTheCapIsRefusedUnread) {
    // Short bytes without a trailer are mended, so it is the length, one past the cap, that brings
    // the refusal. The 32 bytes are one NUL and a trailer of 8 + 8 + 15.
    const std::string huge(kMaxVst3StateBytes + 1, 'x');
    const Vst3StateCheck checked = check_vst3_component_state(huge);
    EXPECT_EQ(checked.found, HostContainer::refused);
    EXPECT_EQ(checked.state.size(), 32u);
}

TEST(Vst3State, StreamsAreReadWithinTheLimit) {
    struct Case {
        const char* name;
        std::size_t holds;   // bytes the stream gives before its end
        std::int64_t extra;  // added to what each read says it gave
        std::int32_t most;   // the most one read gives
        std::size_t read;
    };
    // The limit below is 1000. Longer streams yield 1001 bytes, one too many, which tells them
    // apart from a stream that ends exactly at the limit.
    const std::vector<Case> cases = {
        {"a stream shorter than the limit", 700, 0, 1 << 30, 700},
        {"a stream at the limit", 1000, 0, 1 << 30, 1000},
        {"an endless stream", static_cast<std::size_t>(-1), 0, 1 << 30, 1001},
        {"a stream that gives a byte a read", 900, 0, 1, 900},
        {"a stream that says it gave more than asked", static_cast<std::size_t>(-1), 1 << 20, 1 << 30, 1001},
        {"a stream that fails at once", 0, -1, 1 << 30, 0},
    };
    for (const Case& c : cases) {
        std::size_t given = 0;
        const std::string bytes = read_stream_within(
            [&](char* to, std::int32_t count) -> std::int64_t {
                const auto n = static_cast<std::int32_t>(std::min<std::size_t>(
                    {static_cast<std::size_t>(count), static_cast<std::size_t>(c.most), c.holds - given}));
                std::memset(to, 'x', static_cast<std::size_t>(n));
                // Counts the bytes really written, not those claimed, so holds - given cannot wrap
                // below zero.
                given += static_cast<std::size_t>(n);
                return n + c.extra;
            },
            1000);
        EXPECT_EQ(bytes.size(), c.read) << c.name;
        // Bytes claimed but never written would show up here as something other than x.
        EXPECT_EQ(bytes, std::string(c.read, 'x')) << c.name;
    }
}

}  // namespace
}  // namespace lumivox::plugin
