// generate_full_harness [--quick] [--reps N] [--list] [--length NOTES] [--side SIDE] [--shape SHAPE] [--cpu]
//                       [--only STYLE VOICES NOTES] [--answer STYLE VOICES NOTES]
// Runs generate_full for every shipped style at 4 voices and at the style's largest voice count on
// walking melodies of 16, 32, 64, 128 and 256 notes and prints, per case, the median and p95 wall
// time and the route taken; at the end the process's peak resident memory. --quick runs 16- and
// 64-note melodies three times each; --length runs every style on melodies of NOTES notes only
// (1000, the most the engine takes, for the long-melody figures); --list prints the cases, one
// "style voices notes" a line; --only runs one case (instructions.sh counts its instructions
// under callgrind, a figure the machine's load does not change); --side places the voices "above",
// "below" or "both" instead of the walking request's own placement; --shape takes the melody of
// another shape ("leaping", "chromatic", "held"; see shaped_request) instead of the walking one, for
// the long-melody figures over several shapes; --answer prints one case's whole
// answer as cantor-cli prints it, past the request check's bounds (answers.sh compares them); --cpu
// times each call in the process's CPU time instead of wall time (less noisy on a loaded machine,
// and what a fresh cantor-cli's user + system time compares with).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/records/generation_results.hpp"
#include "engine/routes/generate_full.hpp"
#include "support/generation_requests.hpp"

namespace {

using namespace cantor::engine;
namespace support = cantor::engine::testing;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

const char* g_side = nullptr;
support::MelodyShape g_shape = support::MelodyShape::walking;
bool g_cpu = false;

// Milliseconds on the clock the run measures with.
double now_ms() {
    if (!g_cpu) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void run_case(const std::string& id, double voices, std::size_t length, int reps) {
    PlanPipelineRequest request = support::shaped_request(id, voices, length, g_shape);
    if (g_side) {
        request.input.placement = g_side;
        identify_style(request.input);
    }
    std::vector<double> times;
    std::string route;
    for (int r = 0; r < reps; ++r) {
        const double start = now_ms();
        std::string outcome;
        try {
            auto answer = generate_full(request);
            outcome = answer ? answer->route : "error: " + answer.error();
        } catch (const EngineInvariantError& e) {
            outcome = std::string("invariant: ") + e.what();
        }
        times.push_back(now_ms() - start);
        route = outcome;
    }
    std::printf("%-30s %6.0f %6zu %-28.28s %12.2f %12.2f\n", id.c_str(), voices, length, route.c_str(),
                percentile(times, 0.5), percentile(times, 0.95));
    std::fflush(stdout);
}

int print_answer(const std::string& id, double voices, std::size_t length) {
    PlanPipelineRequest request = support::shaped_request(id, voices, length, g_shape);
    if (g_side) {
        request.input.placement = g_side;
        identify_style(request.input);
    }
    try {
        auto answer = generate_full(request);
        if (!answer) {
            std::printf("error: %s\n", answer.error().c_str());
            return 0;
        }
        std::printf("%s\n", generate_response_to_json(*answer).c_str());
    } catch (const EngineInvariantError& e) {
        std::printf("invariant: %s\n", e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, list = false, answer = false;
    int reps = 7;
    const char* onlyStyle = nullptr;
    double onlyVoices = 0;
    std::size_t onlyNotes = 0;
    std::size_t onlyLength = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--list") == 0) list = true;
        else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cpu") == 0) g_cpu = true;
        else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc) g_side = argv[++i];
        else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
            const auto shape = support::melody_shape_named(argv[++i]);
            if (!shape) {
                std::fprintf(stderr, "unknown melody shape %s\n", argv[i]);
                return 2;
            }
            g_shape = *shape;
        }
        else if (std::strcmp(argv[i], "--length") == 0 && i + 1 < argc) {
            onlyLength = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if ((std::strcmp(argv[i], "--only") == 0 || std::strcmp(argv[i], "--answer") == 0) && i + 3 < argc) {
            answer = std::strcmp(argv[i], "--answer") == 0;
            onlyStyle = argv[++i];
            onlyVoices = std::atof(argv[++i]);
            onlyNotes = static_cast<std::size_t>(std::atol(argv[++i]));
        }
    }
    if (quick) reps = std::min(reps, 3);
    if (answer) return print_answer(onlyStyle, onlyVoices, onlyNotes);
    if (!list && g_shape != support::MelodyShape::walking) std::printf("melody: %s\n", support::melody_shape_name(g_shape));
    if (!list) std::printf("%-30s %6s %6s %-28s %12s %12s\n", "style", "voices", "notes", "route", "median ms", "p95 ms");
    if (onlyStyle) {
        run_case(onlyStyle, onlyVoices, onlyNotes, reps);
        return 0;
    }
    const std::vector<std::size_t> lengths = onlyLength ? std::vector<std::size_t>{onlyLength}
                                             : quick    ? std::vector<std::size_t>{16, 64}
                                                        : std::vector<std::size_t>{16, 32, 64, 128, 256};
    for (const std::string& id : support::shipped_style_ids()) {
        const double top = support::shipped_max_voices(id);
        std::vector<double> counts{std::min(4.0, top)};
        if (top != counts[0]) counts.push_back(top);
        for (double voices : counts) {
            for (std::size_t length : lengths) {
                if (list) std::printf("%s %.0f %zu\n", id.c_str(), voices, length);
                else run_case(id, voices, length, reps);
            }
        }
    }
    if (list) return 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
