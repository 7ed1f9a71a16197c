// generate_full_harness [--quick] [--reps N] [--profiles PATH]
// Runs generate_full for every style of the style-profiles file at 1..max voices on melodies of 16,
// 64 and 256 notes and prints, per case, the median and p95 wall time and the route taken; at the
// end the process's peak resident memory. --quick runs 16- and 64-note melodies three times each.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/record_json.hpp"
#include "engine/records/style_profile.hpp"

namespace {

using namespace cantor::engine;

// A stepwise C-major melody with a few leaps, one note per beat, the same for every run.
std::vector<Note> test_melody(std::size_t length) {
    static const double scale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<Note> melody;
    std::uint32_t state = 12345u;
    int degree = 7;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const int move = static_cast<int>((state >> 24) % 5) - 2;
        degree = std::clamp(degree + move, 3, 13);
        const double pitch = 60.0 + 12.0 * (degree / 7) + scale[degree % 7] - 12.0;
        melody.push_back(Note{pitch, static_cast<double>(i), 1.0, std::nullopt, std::nullopt});
    }
    melody.back().duration = 2.0;
    return melody;
}

PlanPipelineRequest make_request(const std::string& id, const StyleProfile& profile, double voices,
                                 const std::vector<Note>& melody) {
    PlanPipelineRequest request;
    OracleInput& input = request.input;
    input.melodyNotes = melody;
    for (const auto& n : melody) input.melodyPitches.push_back(n.pitch);
    input.voiceCount = voices;
    input.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    input.tonic = 0;
    input.isMinor = false;
    input.style = id == "counterpoint" ? "counterpoint" : "pop";
    input.styleProfile = profile;
    input.preset = id;
    input.scaleLock = true;
    input.durationMode = "normal";
    input.humanizeLevel = "natural";
    input.tempo = 120;
    input.skeletonMode = "melody-aligned";
    input.placement = voices >= 2 && id != "counterpoint" ? "below" : "above";
    for (std::size_t b = 0; b < melody.size(); b += 8) {
        const std::size_t last = std::min(b + 7, melody.size() - 1);
        request.phrases.push_back(PhraseBoundary{static_cast<double>(last), melody[last].start, "strong"});
    }
    request.phraseDetection = RecordedPhraseDetection{"fallback", 0.5, false};
    request.seed = 20261221.0;
    return request;
}

double max_voices(const StyleProfile& profile) {
    const auto& extra = profile.voiceLeading.extraFields;
    const auto it = extra.find("maxVoices");
    if (it != extra.end() && it->second.is_number()) return it->second.get<double>();
    return 6.0;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int reps = 7;
    std::string path = std::string(LUMIVOX_SOURCE_DIR) + "/ui/src/data/style-profiles.json";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--profiles") == 0 && i + 1 < argc) path = argv[++i];
    }
    if (quick) reps = std::min(reps, 3);
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = parse_json_value(text.str());
    if (!parsed || !parsed->is_object()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::size_t> lengths = quick ? std::vector<std::size_t>{16, 64} : std::vector<std::size_t>{16, 64, 256};
    std::printf("%-30s %6s %6s %-28s %12s %12s\n", "style", "voices", "notes", "route", "median ms", "p95 ms");
    for (const auto& [id, value] : parsed->items()) {
        auto profile = read_style_profile(value);
        if (!profile) {
            std::fprintf(stderr, "%s: %s\n", id.c_str(), profile.error().c_str());
            return 1;
        }
        const double top = max_voices(*profile);
        for (double voices = 1; voices <= top; voices += 1) {
            for (std::size_t length : lengths) {
                const PlanPipelineRequest request = make_request(id, *profile, voices, test_melody(length));
                std::vector<double> times;
                std::string route;
                for (int r = 0; r < reps; ++r) {
                    const auto start = std::chrono::steady_clock::now();
                    std::string outcome;
                    try {
                        auto answer = generate_full(request);
                        outcome = answer ? answer->route : "error: " + answer.error();
                    } catch (const EngineInvariantError& e) {
                        outcome = std::string("invariant: ") + e.what();
                    }
                    const auto end = std::chrono::steady_clock::now();
                    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                    route = outcome;
                }
                std::printf("%-30s %6.0f %6zu %-28.28s %12.2f %12.2f\n", id.c_str(), voices, length, route.c_str(),
                            percentile(times, 0.5), percentile(times, 0.95));
                std::fflush(stdout);
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
