// Feeds damaged host states through what restoring a state reads: the LV2 state string's mend and
// JUCE's decoding of it, the record reader, then the live arrangement's JSON reader. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer; every record sits in a heap block of exactly its
// size, so a read past the end stops the run, and so do a throw, a block beyond the record cap or
// a live event off the engine's timeline.
// Usage: lumivox-state-fuzz [iterations] [seed]   (mutated records and LV2 state strings)
//        lumivox-state-fuzz --replay PATH...      (every file named, and every file in each folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "arrangements.hpp"
#include "engine/records/generation_request_check.hpp"
#include "host_state.hpp"

namespace {

using lumivox::plugin::EditorSize;

struct Counts {
    long refused = 0, with_size = 0, with_live = 0, live_events = 0, notes_left_out = 0, mended = 0;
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
        counts.notes_left_out += static_cast<long>(live.notes_left_out);
        for (const auto& e : live.events) {
            if (!(std::fabs(e.beat) <= cantor::engine::kMaxMelodyEndBeats)) fault("a live event off the timeline");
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

void restore_both_ways(const std::string& bytes, Counts& counts) {
    restore_record(bytes, static_cast<long long>(bytes.size()), counts);
    restore_lv2_string(bytes, counts);
}

std::string lv2_string(const std::string& record) {
    return juce::MemoryBlock(record.data(), record.size()).toBase64Encoding().toStdString();
}

std::vector<std::string> seed_inputs() {
    const std::string live = R"({"perPartChannels":true,"notes":[{"startBeats":0,"durationBeats":1.5,"pitch":60,)"
                             R"("velocity":0.8,"voice":17},{"startBeats":2,"durationBeats":0.25,"pitch":67}]})";
    std::vector<std::string> records = {
        lumivox::plugin::write_host_state("{}", EditorSize{1240, 740}, ""),
        lumivox::plugin::write_host_state(R"({"project":"Caf\u00e9","parts":[1,2,3]})", EditorSize{1600, 1000}, live),
        lumivox::plugin::write_host_state("{\"t\":\"\xC3\xA9\xE2\x82\xAC\"}", EditorSize{4000, 300}, "[1,2"),
        std::string("legacy panel text"),
    };
    std::vector<std::string> seeds = records;
    for (const auto& r : records) seeds.push_back(lv2_string(r));
    return seeds;
}

// Damage as it comes: flipped and special bytes, cuts, copies, a length prefix made negative or
// huge, deep nesting and times no timeline holds.
std::string mutate(std::string bytes, std::mt19937_64& random) {
    static const char special[] = {0, '\xFF', '\x80', '\xC3', '\xF0', '"', '\\', '{', '}', '[', ']', ':', ',', '-',
                                   'e', '9', '.', 'n', 't'};
    static const char* const words[] = {"1e999", "1e308", "-1e308", "-5", "-2147483648", "99999999999", "4294967296",
                                        "NaN", "\"startBeats\":1e308,\"durationBeats\":1e308,"};
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (random() % 9) {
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
            default: bytes.insert(at, words[random() % std::size(words)]); break;
        }
    }
    return bytes;
}

void print(const char* what, long inputs, const Counts& c) {
    std::printf("%ld %s: %ld refused, %ld with a size, %ld with a live arrangement (%ld events, %ld notes left out), "
                "%ld state strings mended\n",
                inputs, what, c.refused, c.with_size, c.with_live, c.live_events, c.notes_left_out, c.mended);
}

int replay(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 0; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    Counts counts;
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", path.c_str());
        restore_both_ways(bytes, counts);
    }
    print("inputs replayed", static_cast<long>(inputs.size()), counts);
    return inputs.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--replay") == 0) return replay(argc - 2, argv + 2);
    const long iterations = argc > 1 ? std::atol(argv[1]) : 300000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261227);
    const std::vector<std::string> seeds = seed_inputs();
    Counts counts;
    for (long i = 0; i < iterations; ++i) {
        const std::string& seed = seeds[random() % seeds.size()];
        const std::string bytes = mutate(seed, random);
        if (seed.find('\0') == std::string::npos && seed.find('.') != std::string::npos) {
            restore_lv2_string(bytes, counts);
            continue;
        }
        long long size = static_cast<long long>(bytes.size());
        if (random() % 16 == 0) size = -static_cast<long long>(random() % 100000);
        if (random() % 16 == 0 && size > 0) size = static_cast<long long>(random() % static_cast<std::uint64_t>(size));
        restore_record(bytes, size, counts);
    }
    print("records and state strings", iterations, counts);
    return 0;
}
