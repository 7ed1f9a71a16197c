// generate_full_harness [--quick] [--reps N] [--list] [--length NOTES] [--side SIDE] [--shape SHAPE] [--cpu]
//                       [--only STYLE VOICES NOTES] [--answer STYLE VOICES NOTES]
//                       [--ringing [--styles ID,ID...]]
// Runs generate_full for every shipped style at 4 voices and at the style's largest voice count on
// walking melodies of 16, 32, 64, 128 and 256 notes and prints, per case, the median and p95 wall
// time and the route taken; at the end the process's peak resident memory. --quick runs 16- and
// 64-note melodies three times each; --length runs every style on melodies of NOTES notes only
// (1000, the most the engine takes, for the long-melody figures); --list prints the cases, one
// "style voices notes" a line; --only runs one case (instructions.sh counts its instructions
// under callgrind, a figure the machine's load does not change); --side places the voices "above",
// "below" or "both" instead of the walking request's own placement; --shape takes the melody of
// another shape ("leaping", "chromatic", "held", "ringing", "sustained", "held-under"; see shaped_request) instead of the walking one, for
// the long-melody figures over several shapes; --answer prints one case's whole
// answer as cantor-cli prints it, past the request check's bounds (answers.sh compares them); --cpu
// times each call in the process's CPU time instead of wall time (less noisy on a loaded machine,
// and what a fresh cantor-cli's user + system time compares with). --ringing times the melodies of
// ringing notes (shapes "ringing", "sustained" and "held-under", or the one --shape names; 1,000
// notes, or --length) beside their lines, every style at its largest voice count above, below and
// on both sides (or the --side given; --styles keeps to some), the two taken in turn in each
// repetition, and prints both medians and their ratio.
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

// The median milliseconds of each request, the requests answered in turn `reps` times.
std::vector<double> medians_side_by_side(const std::vector<PlanPipelineRequest>& requests, int reps) {
    std::vector<std::vector<double>> times(requests.size());
    for (int r = 0; r < reps; ++r) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const double start = now_ms();
            try {
                (void)generate_full(requests[i]);
            } catch (const EngineInvariantError&) {
            }
            times[i].push_back(now_ms() - start);
        }
    }
    std::vector<double> medians;
    for (const auto& t : times) medians.push_back(percentile(t, 0.5));
    return medians;
}

int run_ringing(const std::vector<std::string>& styles, std::size_t length, bool one_shape, int reps) {
    std::vector<support::MelodyShape> shapes{support::MelodyShape::ringing, support::MelodyShape::sustained,
                                             support::MelodyShape::held_under};
    if (one_shape) shapes = {g_shape};
    const std::vector<const char*> sides =
        g_side ? std::vector<const char*>{g_side} : std::vector<const char*>{"above", "below", "both"};
    std::printf("%-11s %-30s %6s %-6s %12s %12s %7s\n", "melody", "style", "voices", "side", "line ms", "ringing ms",
                "ratio");
    for (const support::MelodyShape shape : shapes) {
        for (const std::string& id : styles) {
            const double voices = support::shipped_max_voices(id);
            for (const char* side : sides) {
                PlanPipelineRequest ringing = support::shaped_request(id, voices, length, shape);
                ringing.input.placement = side;
                identify_style(ringing.input);
                const std::vector<double> ms =
                    medians_side_by_side({support::line_request(ringing), ringing}, reps);
                std::printf("%-11s %-30s %6.0f %-6s %12.2f %12.2f %7.2f\n", support::melody_shape_name(shape),
                            id.c_str(), voices, side, ms[0], ms[1], ms[0] > 0 ? ms[1] / ms[0] : 0.0);
                std::fflush(stdout);
            }
        }
    }
    return 0;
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
    bool quick = false, list = false, answer = false, ringing = false, one_shape = false;
    std::vector<std::string> styles = support::shipped_style_ids();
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
        else if (std::strcmp(argv[i], "--ringing") == 0) ringing = true;
        else if (std::strcmp(argv[i], "--styles") == 0 && i + 1 < argc) {
            styles.clear();
            std::string list_text = argv[++i];
            for (std::size_t from = 0; from <= list_text.size();) {
                const std::size_t comma = std::min(list_text.find(',', from), list_text.size());
                styles.push_back(list_text.substr(from, comma - from));
                from = comma + 1;
            }
        }
        else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc) g_side = argv[++i];
        else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
            const auto shape = support::melody_shape_named(argv[++i]);
            if (!shape) {
                std::fprintf(stderr, "unknown melody shape %s\n", argv[i]);
                return 2;
            }
            g_shape = *shape;
            one_shape = true;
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
    if (ringing) return run_ringing(styles, onlyLength ? onlyLength : 1000, one_shape, reps);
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
