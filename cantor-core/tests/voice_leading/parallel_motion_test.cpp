#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice_leading/parallel_motion.hpp"

namespace {

using namespace cantor::engine;

TEST(ParallelMotion, TellsParallelFifthsAndOctavesFromOtherMotion) {
    struct Case {
        const char* name;
        double a0, b0, a1, b1;
        ParallelPerfect expected;
    };
    const std::vector<Case> cases = {
        {"fifths rising by step", 67, 60, 69, 62, ParallelPerfect::fifths},
        {"fifths falling, parts given low first", 53, 60, 52, 59, ParallelPerfect::fifths},
        {"contrary fifths (twelfth to fifth) are free", 79, 60, 74, 67, ParallelPerfect::none},
        {"compound fifths", 79, 60, 81, 62, ParallelPerfect::fifths},
        {"octaves", 72, 60, 74, 62, ParallelPerfect::octaves},
        {"unisons", 60, 60, 62, 62, ParallelPerfect::octaves},
        {"unison to octave, both rising", 60, 60, 74, 62, ParallelPerfect::octaves},
        {"octaves falling by step", 72, 60, 71, 59, ParallelPerfect::octaves},
        {"contrary motion is free", 72, 60, 74, 50, ParallelPerfect::none},
        {"one part holds", 72, 60, 72, 65, ParallelPerfect::none},
        {"octave leap of both keeps the pitch classes", 72, 60, 84, 72, ParallelPerfect::none},
        {"fifth to fourth", 67, 60, 65, 60, ParallelPerfect::none},
        {"fourths are not perfect here", 65, 60, 67, 62, ParallelPerfect::none},
        {"thirds", 64, 60, 65, 62, ParallelPerfect::none},
        {"near-whole pitches read to the semitone", 67.0000001, 60, 69, 61.9999999, ParallelPerfect::fifths},
        {"a missing pitch takes no part", NAN, 60, 69, 62, ParallelPerfect::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_perfect(c.a0, c.b0, c.a1, c.b1), c.expected) << c.name;
        EXPECT_EQ(parallel_perfect(c.b0, c.a0, c.b1, c.a1), c.expected) << c.name << " (parts swapped)";
    }
}

}  // namespace
