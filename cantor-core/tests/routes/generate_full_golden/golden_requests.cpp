// golden-requests --styles: the shipped style ids, one a line.
// golden-requests STYLE DIR: writes the long golden requests of one shipped style into DIR as
// 1.request.json, 2.request.json, ... and prints their count: every voice count from 1 to the
// style's largest, each on walking melodies of several lengths. Built rather than stored, so the
// recorded answers are the only fixture of these cases.
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/records/record_json.hpp"
#include "support/generation_requests.hpp"

int main(int argc, char** argv) {
    namespace support = cantor::engine::testing;
    try {
        if (argc == 2 && std::string(argv[1]) == "--styles") {
            for (const std::string& id : support::shipped_style_ids()) std::printf("%s\n", id.c_str());
            return 0;
        }
        if (argc != 3) {
            std::fprintf(stderr, "usage: golden-requests --styles | STYLE DIR\n");
            return 2;
        }
        const std::string style = argv[1];
        const std::string dir = argv[2];
        const double top = support::shipped_max_voices(style);
        int count = 0;
        for (double voices = 1; voices <= top; voices += 1) {
            for (std::size_t length : {16, 64, 256}) {
                const std::string path = dir + "/" + std::to_string(++count) + ".request.json";
                std::ofstream file(path);
                file << cantor::engine::to_json_text(support::walking_request(style, voices, length));
                if (!file) throw std::runtime_error("cannot write " + path);
            }
        }
        std::printf("%d\n", count);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
