// Feeds damaged host states through what restoring a state reads: the LV2 state string's mend and
// JUCE's decoding of it, the VST3 component state's check and what JUCE's VST3 wrapper then reads
// of it (its trailer, with JUCE's own tree reader), the record reader, then the live arrangement's
// JSON reader. Built with AddressSanitizer and UndefinedBehaviorSanitizer; every record and state
// sits in a heap block of exactly its size, so a read past the end stops the run, and so do a
// throw, a block beyond the record cap, a record outside the state or a live event off the
// engine's timeline.
// Usage: lumivox-state-fuzz [iterations] [seed]   (mutated records, LV2 state strings and VST3 states)
//        lumivox-state-fuzz --replay PATH...      (every file named, and every file in each folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "arrangements.hpp"
#include "engine/records/generation_request_check.hpp"
#include "host_state.hpp"
#include "support/fuzz_inputs.hpp"
#include "vst3_state.hpp"

namespace {

using lumivox::plugin::EditorSize;
using lumivox::plugin::HostContainer;

struct Counts {
    long refused = 0, with_size = 0, with_live = 0, live_events = 0, notes_not_numbers = 0, notes_off_timeline = 0, mended = 0;
    long vst3_mended = 0, vst3_refused = 0;
};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
}

// What a restore reads from a record of `size` bytes (which may be short of the data or below
// zero, as a host wrapper hands it over; never beyond).
void restore_record(const std::string& bytes, long long size, Counts& counts) {
    std::unique_ptr<char[]> exact(new char[std::max<std::size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const auto state = lumivox::plugin::read_host_state(bytes.empty() ? nullptr : exact.get(), size);
    if (!state) {
        ++counts.refused;
        return;
    }
    if (state->editor_size) ++counts.with_size;
    if (!state->live_arrangement.empty()) {
        ++counts.with_live;
        const auto live = lumivox::plugin::read_live_arrangement(state->live_arrangement);
        counts.live_events += static_cast<long>(live.events.size());
        counts.notes_not_numbers += static_cast<long>(live.notes_not_numbers);
        counts.notes_off_timeline += static_cast<long>(live.notes_off_timeline);
        for (const auto& e : live.events) {
            if (!(std::fabs(e.beat) <= cantor::engine::kMaxMelodyEndBeats)) fault("a live event off the timeline");
            if (e.pitch < 0 || e.pitch > 127 || !(e.velocity >= 0.0f && e.velocity <= 1.0f)) {
                fault("a live event no MIDI note has");
            }
        }
    }
    (void)lumivox::plugin::read_preview_arrangement(state->panel_state, 48000.0);
}

// What JUCE's LV2 wrapper does with a state string (the retrieved bytes and their NUL, read as
// ASCII), after the mend.
void restore_lv2_string(const std::string& text, Counts& counts) {
    const auto mended = lumivox::plugin::mend_lv2_state_string(text);
    if (mended) ++counts.mended;
    const std::string& handed = mended ? *mended : text;
    juce::MemoryBlock block;
    try {
        block.fromBase64Encoding(juce::String(handed.c_str(), handed.size() + 1));
    } catch (...) {
        fault("JUCE's decoding threw on a mended state string");
    }
    if (block.getSize() > static_cast<std::size_t>(lumivox::plugin::kMaxHostStateBytes)) fault("a block beyond the cap");
    restore_record(std::string(static_cast<const char*>(block.getData()), block.getSize()),
                   static_cast<long long>(block.getSize()), counts);
}

// What JUCE's VST3 wrapper does with a component state (after the check): it takes the last 15
// bytes as text, and when they are its trailer's mark it trusts the size before them, reads the
// private data that size names with JUCE's tree reader and hands the bytes before it on as the
// record. Written as JUCE's wrapper does it, with the bounds it does not check asserted first.
void restore_vst3_state(const std::string& stream, Counts& counts) {
    const auto checked = lumivox::plugin::check_vst3_component_state(stream);
    if (checked.found == HostContainer::sound && checked.state != stream) fault("a sound VST3 state was changed");
    counts.vst3_mended += checked.found == HostContainer::mended;
    counts.vst3_refused += checked.found == HostContainer::refused;
    std::unique_ptr<char[]> exact(new char[checked.state.size()]);
    std::copy(checked.state.begin(), checked.state.end(), exact.get());
    const char* const buffer = exact.get();
    const auto n = static_cast<juce::uint64>(checked.state.size());
    constexpr auto kMark = "JUCEPrivateData";
    const auto mark = static_cast<juce::uint64>(std::strlen(kMark));
    juce::uint64 size = n;
    if (size >= mark + sizeof(juce::int64)) {
        const juce::String text(juce::CharPointer_UTF8(buffer + size - mark), juce::CharPointer_UTF8(buffer + size));
        if (text == kMark) {
            juce::uint64 held = 0;
            std::memcpy(&held, buffer + size - mark - sizeof(juce::uint64), sizeof(juce::uint64));
            if (held > size - mark - 2 * sizeof(juce::uint64)) fault("JUCE's VST3 wrapper would read outside the state");
            size -= held + mark + sizeof(juce::uint64);
            if (held > 0) (void)juce::ValueTree::readFromData(buffer + size, static_cast<size_t>(static_cast<int>(held)));
            size -= sizeof(juce::uint64);
        }
    }
    if (size == 0 || size > n) fault("JUCE's VST3 wrapper would hand on no record of the state");
    if (checked.found == HostContainer::refused) return;  // the stand-in stays unread
    restore_record(std::string(buffer, static_cast<std::size_t>(size)), static_cast<long long>(size), counts);
}

void restore_every_way(const std::string& bytes, Counts& counts) {
    restore_record(bytes, static_cast<long long>(bytes.size()), counts);
    restore_lv2_string(bytes, counts);
    restore_vst3_state(bytes, counts);
}

std::string lv2_string(const std::string& record) {
    return juce::MemoryBlock(record.data(), record.size()).toBase64Encoding().toStdString();
}

enum class Kind { record, lv2_string, vst3_state };

struct Seed {
    Kind kind;
    std::string bytes;
};

std::vector<Seed> seed_inputs() {
    const std::string live = R"({"perPartChannels":true,"notes":[{"startBeats":0,"durationBeats":1.5,"pitch":60,)"
                             R"("velocity":0.8,"voice":17},{"startBeats":2,"durationBeats":0.25,"pitch":67}]})";
    std::vector<std::string> records = {
        lumivox::plugin::write_host_state("{}", EditorSize{1240, 740}, ""),
        lumivox::plugin::write_host_state(R"({"project":"Caf\u00e9","parts":[1,2,3]})", EditorSize{1600, 1000}, live),
        lumivox::plugin::write_host_state("{\"t\":\"\xC3\xA9\xE2\x82\xAC\"}", EditorSize{4000, 300}, "[1,2"),
        std::string("legacy panel text"),
    };
    std::vector<Seed> seeds;
    for (const auto& r : records) {
        seeds.push_back({Kind::record, r});
        seeds.push_back({Kind::lv2_string, lv2_string(r)});
        for (bool bypassed : {false, true}) {
            seeds.push_back({Kind::vst3_state,
                             lumivox::plugin::with_vst3_trailer(r, lumivox::plugin::juce_vst3_private_data(bypassed))});
        }
    }
    return seeds;
}

// Damage as it comes: flipped and special bytes, cuts, copies, a length prefix or a VST3 trailer's
// size made negative or huge, deep nesting, times no timeline holds and members that are no numbers.
std::string mutate(std::string bytes, std::mt19937_64& random) {
    static const char special[] = {0, '\xFF', '\x80', '\xC3', '\xF0', '"', '\\', '{', '}', '[', ']', ':', ',', '-',
                                   'e', '9', '.', 'n', 't'};
    static const char* const words[] = {"1e999", "1e308", "-1e308", "-5", "-2147483648", "99999999999", "4294967296",
                                        "NaN", "\"startBeats\":1e308,\"durationBeats\":1e308,", "\"C4\"", "{}",
                                        "1e300", "\"pitch\":\"x\",", "\"velocity\":{},", "true", "null"};
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (random() % 10) {
            case 0:
                if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                if (!bytes.empty()) bytes[at] = special[random() % sizeof special];
                break;
            case 2: bytes.insert(at, 1, special[random() % sizeof special]); break;
            case 3: bytes.erase(at, 1 + random() % 8); break;
            case 4: bytes.resize(at); break;
            case 5:
                if (!bytes.empty()) bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 16));
                break;
            case 6: {
                // A new length prefix for a state string.
                const std::size_t dot = bytes.find('.');
                if (dot != std::string::npos) bytes.replace(0, dot, words[random() % 7]);
                break;
            }
            case 7: {
                const std::size_t depth = 100 + random() % 2000;
                bytes.insert(at, std::string(depth, random() % 2 ? '[' : '{'));
                break;
            }
            case 8: {
                // A new size for a VST3 trailer: near the right one, beyond the state, below zero.
                if (bytes.size() < 23 || bytes.compare(bytes.size() - 15, 15, "JUCEPrivateData") != 0) break;
                std::uint64_t size = 0;
                std::memcpy(&size, bytes.data() + bytes.size() - 23, sizeof size);
                const std::uint64_t sizes[] = {size + 1, size - 1, bytes.size(), 1ULL << 31, 1ULL << 63,
                                               static_cast<std::uint64_t>(-5), random()};
                size = sizes[random() % std::size(sizes)];
                std::memcpy(bytes.data() + bytes.size() - 23, &size, sizeof size);
                break;
            }
            default: bytes.insert(at, words[random() % std::size(words)]); break;
        }
    }
    return bytes;
}

void print(const char* what, long inputs, const Counts& c) {
    std::printf("%ld %s: %ld refused, %ld with a size, %ld with a live arrangement (%ld events; notes left out: %ld "
                "without numbers, %ld off the timeline), %ld state strings mended, %ld VST3 states mended and %ld "
                "refused\n",
                inputs, what, c.refused, c.with_size, c.with_live, c.live_events, c.notes_not_numbers,
                c.notes_off_timeline, c.mended,
                c.vst3_mended, c.vst3_refused);
}

int replay(int argc, char** argv) {
    const auto inputs = cantor::engine::testing::fuzz_input_paths(argc, argv);
    Counts counts;
    for (const auto& path : inputs) {
        const std::string bytes = cantor::engine::testing::file_bytes(path);
        std::fprintf(stderr, "%s\n", path.c_str());
        restore_every_way(bytes, counts);
    }
    print("inputs replayed", static_cast<long>(inputs.size()), counts);
    return inputs.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--replay") == 0) return replay(argc - 2, argv + 2);
    const long iterations = argc > 1 ? std::atol(argv[1]) : 300000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261227);
    const std::vector<Seed> seeds = seed_inputs();
    Counts counts;
    for (long i = 0; i < iterations; ++i) {
        const Seed& seed = seeds[random() % seeds.size()];
        const std::string bytes = mutate(seed.bytes, random);
        if (seed.kind == Kind::lv2_string) {
            restore_lv2_string(bytes, counts);
            continue;
        }
        if (seed.kind == Kind::vst3_state) {
            restore_vst3_state(bytes, counts);
            continue;
        }
        long long size = static_cast<long long>(bytes.size());
        if (random() % 16 == 0) size = -static_cast<long long>(random() % 100000);
        if (random() % 16 == 0 && size > 0) size = static_cast<long long>(random() % static_cast<std::uint64_t>(size));
        restore_record(bytes, size, counts);
    }
    print("records, state strings and VST3 states", iterations, counts);
    return 0;
}
