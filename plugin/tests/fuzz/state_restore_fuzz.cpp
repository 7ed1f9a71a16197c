// Feeds mutated host state records through what restoring a state reads: the record reader, then
// the live arrangement's JSON reader. Built with AddressSanitizer and UndefinedBehaviorSanitizer;
// every record sits in a heap block of exactly its size, so a read past the end stops the run.
// Usage: lumivox-state-fuzz [iterations] [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arrangements.hpp"
#include "host_state.hpp"

namespace {

using lumivox::plugin::EditorSize;

std::vector<std::string> seed_records() {
    const std::string live = R"({"perPartChannels":true,"notes":[{"startBeats":0,"durationBeats":1.5,"pitch":60,)"
                             R"("velocity":0.8,"voice":17},{"startBeats":2,"durationBeats":0.25,"pitch":67}]})";
    return {
        lumivox::plugin::write_host_state("{}", EditorSize{1240, 740}, ""),
        lumivox::plugin::write_host_state(R"({"project":"Caf\u00e9","parts":[1,2,3]})", EditorSize{1600, 1000}, live),
        lumivox::plugin::write_host_state("{\"t\":\"\xC3\xA9\xE2\x82\xAC\"}", EditorSize{4000, 300}, "[1,2"),
        std::string("legacy panel text"),
    };
}

std::string mutate(std::string bytes, std::mt19937_64& random) {
    static const char special[] = {0, '\xFF', '\x80', '\xC3', '\xF0', '"', '\\', '{', '}', '[', ']', ':', ',', '-',
                                   'e', '9', '.', 'n', 't'};
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (random() % 7) {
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
            default: bytes.insert(at, "1e999"); break;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 300000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261227);
    const std::vector<std::string> seeds = seed_records();
    long refused = 0, with_size = 0, with_live = 0, live_events = 0;
    for (long i = 0; i < iterations; ++i) {
        const std::string bytes = mutate(seeds[random() % seeds.size()], random);
        std::unique_ptr<char[]> exact(new char[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // The size the host wrapper hands over may be short of the data or below zero; never beyond.
        long long size = static_cast<long long>(bytes.size());
        if (random() % 16 == 0) size = -static_cast<long long>(random() % 100000);
        if (random() % 16 == 0 && size > 0) size = static_cast<long long>(random() % static_cast<std::uint64_t>(size));
        const auto state = lumivox::plugin::read_host_state(exact.get(), size);
        if (!state) {
            ++refused;
            continue;
        }
        if (state->editor_size) ++with_size;
        if (!state->live_arrangement.empty()) {
            ++with_live;
            live_events += static_cast<long>(lumivox::plugin::read_live_arrangement(state->live_arrangement).events.size());
        }
        (void)lumivox::plugin::read_preview_arrangement(state->panel_state, 48000.0);
    }
    std::printf("%ld records: %ld refused, %ld with a size, %ld with a live arrangement (%ld events)\n", iterations,
                refused, with_size, with_live, live_events);
    return 0;
}
