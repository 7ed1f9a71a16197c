/*
 * Checks the saved host state from both sides: records laid out by hand are read back, and the
 * writer's output is compared byte for byte. A record is the panel text, a NUL, width and height
 * as 32-bit integers, the live text and a closing NUL. Other tests cover refused sizes, the mend
 * of LV2 state strings and the note that a mend took place. The last one feeds the reader randomly
 * damaged records.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host_state.hpp"

namespace lumivox::plugin {
namespace {

// Lowest byte first: 1240 is 0x4D8 and gives D8 04 00 00. The cast to unsigned keeps the shift
// well defined for negative values.
std::string le32(std::int32_t v) {
    std::string out;
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> s) & 0xFF));
    return out;
}

// Built without the writer, so an error shared by reader and writer still shows, and with no
// clamping, so cases can hold sizes out of range.
std::string record(const std::string& panel, std::int32_t w, std::int32_t h, const std::string& live) {
    return panel + std::string(1, '\0') + le32(w) + le32(h) + live + std::string(1, '\0');
}

TEST(HostState, ANewProcessorsRecordIsTwelveBytes) {
    const std::string bytes = write_host_state("{}", {1240, 740}, "");
    // The explicit length keeps the NULs inside the literal: 2 for the text, 1 NUL, 8 for the
    // size, 1 closing NUL.
    EXPECT_EQ(bytes, std::string("{}\0\xD8\x04\0\0\xE4\x02\0\0\0", 12));
}

TEST(HostState, ReadingTakesWhatTheRecordHolds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string panel;
        std::optional<EditorSize> size;
        std::string live;
    };
    // 4000 x 300 passes the 200..8000 check and is then clamped, whereas a width of 100 drops the
    // height too, yet the live text behind it is still read. The record cut to 14 bytes loses just
    // its closing NUL.
    const std::vector<Case> cases = {
        {"size inside the clamps", record("{\"a\":1}", 1000, 600, "{\"notes\":[]}"), "{\"a\":1}", EditorSize{1000, 600},
         "{\"notes\":[]}"},
        {"size clamped to the editor's range", record("p", 4000, 300, ""), "p", EditorSize{3840, 555}, ""},
        {"a value outside 200..8000 drops the size", record("p", 100, 5000, "L"), "p", std::nullopt, "L"},
        {"a record that ends after the panel text", std::string("old\0", 4), "old", std::nullopt, ""},
        {"no NUL at all", "only text", "only text", std::nullopt, ""},
        {"one to seven bytes after the text are the live text", std::string("p\0abc", 5), "p", std::nullopt, "abc"},
        {"a live text without its NUL", record("p", 930, 555, "live").substr(0, 14), "p", EditorSize{930, 555}, "live"},
        {"an empty panel text", record("", 1240, 740, ""), "", EditorSize{1240, 740}, ""},
    };
    for (const Case& c : cases) {
        const auto state = read_host_state(c.bytes.data(), static_cast<long long>(c.bytes.size()));
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->panel_state, c.panel) << c.name;
        EXPECT_EQ(state->live_arrangement, c.live) << c.name;
        // Must stop the test on a mismatch, since the lines below dereference the state's size.
        ASSERT_EQ(state->editor_size.has_value(), c.size.has_value()) << c.name;
        if (c.size) {
            EXPECT_EQ(state->editor_size->width, c.size->width) << c.name;
            EXPECT_EQ(state->editor_size->height, c.size->height) << c.name;
        }
    }
}

TEST(HostState, SizesThatCannotBeARecordAreRefused) {
    const std::string bytes = record("p", 1000, 600, "");
    EXPECT_FALSE(read_host_state(bytes.data(), 0));
    EXPECT_FALSE(read_host_state(bytes.data(), -1));
    EXPECT_FALSE(read_host_state(bytes.data(), -2147483647LL - 1));
    EXPECT_FALSE(read_host_state(nullptr, 12));
    // The buffer is far shorter than the size claimed, so the refusal has to come before the bytes
    // are read.
    EXPECT_FALSE(read_host_state(bytes.data(), kMaxHostStateBytes + 1));
}

// Holds for sizes within the editor's range; 4000 x 300 would be written back as 3840 x 555.
TEST(HostState, WritingAfterReadingGivesTheSameBytes) {
    const std::string bytes = record("{\"k\":\"\xC3\xA9\"}", 1500, 900, "{\"perPartChannels\":true,\"notes\":[]}");
    const auto state = read_host_state(bytes.data(), static_cast<long long>(bytes.size()));
    ASSERT_TRUE(state && state->editor_size);
    EXPECT_EQ(write_host_state(state->panel_state, *state->editor_size, state->live_arrangement), bytes);
}

TEST(HostState, DamagedLv2StateStringsAreMendedBeforeJuceDecodesThem) {
    // "8.XXXXXXXXXXX" in JUCE's base64 holds 8 bytes (11 characters of six bits).
    const std::string data = "ABCDEFGHIJK";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> mended;
    };
    // No value means the string can be used as it stands, even with a length short of the data.
    // Otherwise the length is worked out from the characters kept: 4 of them carry 24 bits, hence
    // "3.ABCD". Without a dot, nothing counts as data.
    const std::vector<Case> cases = {
        {"a string JUCE wrote", "8." + data, std::nullopt},
        {"a length short of the data", "3." + data, std::nullopt},
        {"a negative length", "-5." + data, "8." + data},
        {"a length beyond the data", "1999999999." + data, "8." + data},
        {"a length beyond any int", "99999999999." + data, "8." + data},
        {"a length that is no number", "x8." + data, "8." + data},
        {"no length", data, std::string("0.")},
        {"an empty length", "." + data, "8." + data},
        {"bytes beyond ASCII, which JUCE's decoder skips", "8.ABC\xC3\xA9" "DEFGHIJK", "8." + data},
        {"up to the first NUL", std::string("-1.ABCD\0EFGH", 12), std::string("3.ABCD")},
    };
    for (const Case& c : cases) EXPECT_EQ(mend_lv2_state_string(c.text), c.mended) << c.name;
}

TEST(HostState, MendNotesAreTakenOnce) {
    // The note outlives a single call, so this first check also needs earlier tests in the same
    // process to have left none behind.
    EXPECT_FALSE(take_mended_host_container_note());
    note_mended_host_container();
    EXPECT_TRUE(take_mended_host_container_note());
    EXPECT_FALSE(take_mended_host_container_note());
}

// Every read stays inside the given bytes: each record is copied into a buffer of exactly its
// size, so AddressSanitizer (the fuzz target) sees any read past the end.
TEST(HostState, MutatedRecordsNeverReadPastTheirEnd) {
    // The fixed seed makes each run repeat the same damage, so a failure can be reproduced.
    std::mt19937 random(20261227);
    const std::vector<std::string> seeds = {record("{}", 1240, 740, ""),
                                            record("{\"x\":[1,2]}", 2000, 1000, "{\"notes\":[{\"pitch\":60}]}"),
                                            std::string("abc")};
    for (int i = 0; i < 20000; ++i) {
        std::string bytes = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An edit can leave nothing behind, and the modulo below would then divide by zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0: bytes[at] = static_cast<char>(random() & 0xFF); break;
                case 1: bytes.erase(at, 1 + random() % 4); break;
                // About half of the inserted bytes are NULs, which shift where the texts end.
                case 2: bytes.insert(at, 1, static_cast<char>(random() % 2 ? 0 : random() & 0xFF)); break;
                default: bytes.resize(at); break;
            }
        }
        std::vector<char> exact(bytes.begin(), bytes.end());
        const auto state = read_host_state(exact.empty() ? nullptr : exact.data(), static_cast<long long>(exact.size()));
        // The two texts are separate stretches of the record, so together they can't be longer
        // than it.
        if (state) EXPECT_LE(state->panel_state.size() + state->live_arrangement.size(), exact.size());
    }
}

}  // namespace
}  // namespace lumivox::plugin
