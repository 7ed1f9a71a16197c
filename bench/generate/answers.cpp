// generate_full_answers [--list] [--only STYLE VOICES SIDE] [--lengths N,N,...] [--shape SHAPE] [--dump DIR]
// generate_full_answers [--shape SHAPE] --request STYLE VOICES NOTES SIDE
// Answers the timing harness's requests (every style at 4 voices and at its largest voice count,
// the walking request's own placement and "above", "below", "both") and prints one line a case:
// "style voices notes side digest bytes", the digest a 64-bit FNV-1a of the answer's JSON text as
// cantor-cli prints it. Calls generate_full directly, so lengths past the request check's bound are
// answered too. --list prints the "style voices side" groups, --only answers one of them (so
// check_answers.sh can run them side by side); --dump also writes each answer's text into DIR.
// --request prints one case's request as JSON, for timing a fresh `cantor-cli plan_generate_full`
// against the harness's warm figure of the same case. --shape (before --request) takes the melody of
// another shape ("leaping", "chromatic", "held") instead of the walking one.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"
#include "engine/routes/generate_full.hpp"
#include "support/generation_requests.hpp"

namespace {

using namespace cantor::engine;
namespace support = cantor::engine::testing;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string answer_text(const PlanPipelineRequest& request) {
    try {
        auto answer = generate_full(request);
        return answer ? generate_response_to_json(std::move(answer).value()) : "error: " + answer.error();
    } catch (const EngineInvariantError& e) {
        return std::string("invariant: ") + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    const char* onlyStyle = nullptr;
    double onlyVoices = 0;
    std::string onlySide;
    const char* dumpDir = nullptr;
    std::vector<std::size_t> lengths{32, 128, 256, 5000};
    support::MelodyShape shape = support::MelodyShape::walking;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) list = true;
        else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
            const auto named = support::melody_shape_named(argv[++i]);
            if (!named) {
                std::fprintf(stderr, "unknown melody shape %s\n", argv[i]);
                return 2;
            }
            shape = *named;
        } else if (std::strcmp(argv[i], "--request") == 0 && i + 4 < argc) {
            PlanPipelineRequest request = support::shaped_request(argv[i + 1], std::atof(argv[i + 2]),
                                                                  std::strtoul(argv[i + 3], nullptr, 10), shape);
            if (std::strcmp(argv[i + 4], "walking") != 0) request.input.placement = argv[i + 4];
            std::printf("%s\n", to_json_text(request).c_str());
            return 0;
        }
        else if (std::strcmp(argv[i], "--only") == 0 && i + 3 < argc) {
            onlyStyle = argv[++i];
            onlyVoices = std::atof(argv[++i]);
            onlySide = argv[++i];
        } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dumpDir = argv[++i];
        else if (std::strcmp(argv[i], "--lengths") == 0 && i + 1 < argc) {
            lengths.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) lengths.push_back(std::strtoul(item.c_str(), nullptr, 10));
        }
    }
    for (const std::string& id : support::shipped_style_ids()) {
        const double top = support::shipped_max_voices(id);
        std::vector<double> counts{std::min(4.0, top)};
        if (top != counts[0]) counts.push_back(top);
        for (double voices : counts) {
            for (const char* side : {"walking", "above", "below", "both"}) {
                if (list) {
                    std::printf("%s %.0f %s\n", id.c_str(), voices, side);
                    continue;
                }
                if (onlyStyle && (id != onlyStyle || voices != onlyVoices || onlySide != side)) continue;
                for (std::size_t length : lengths) {
                    PlanPipelineRequest request = support::shaped_request(id, voices, length, shape);
                    if (std::strcmp(side, "walking") != 0) {
                        request.input.placement = side;
                        identify_style(request.input);
                    }
                    const std::string text = answer_text(request);
                    std::printf("%s %.0f %zu %s %016" PRIx64 " %zu\n", id.c_str(), voices, length, side, fnv1a(text),
                                text.size());
                    std::fflush(stdout);
                    if (dumpDir) {
                        std::ofstream(std::string(dumpDir) + "/" + id + "." + std::to_string(static_cast<int>(voices)) +
                                      "." + std::to_string(length) + "." + side + ".json")
                            << text;
                    }
                }
            }
        }
    }
    return 0;
}
