// Drawn slots for the three-voice stack searches (top over the melody, two voices under it): the
// tests compare a bounded search with the plain one over a table of them.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace cantor::engine::testing {

// A small deterministic generator for tables of drawn cases.
struct Draw {
    unsigned long long state;
    int below(int n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<unsigned long long>(n));
    }
};

// One slot of a three-voice search around the melody (top over it, or all three under it).
struct StackSlotCase {
    double melody = 0.0;
    std::array<double, 3> current{};
    std::array<std::vector<double>, 3> lists;
    std::vector<double> tones;
    std::optional<double> root, fifth;
    std::optional<std::vector<double>> scale;
    double time = 0.0;
};

// Slots around melodies from 40 to 84 (the low-register rules included): distinct pitches on and
// across both sides of the melody, a fractional one now and then, chords with and without root and
// fifth, with and without a scale, on and off the strong beats. With `all_below` the top voice
// too is drawn mostly under the melody.
inline std::vector<StackSlotCase> stack_slot_cases(int count, bool all_below = false) {
    Draw d{20261229};
    std::vector<StackSlotCase> cases;
    for (int n = 0; n < count; ++n) {
        StackSlotCase c;
        c.melody = 40.0 + d.below(45);
        const double m = c.melody;
        c.current = {all_below ? m - 1 - d.below(8) : m + 1 + d.below(12), m - 1 - d.below(12), m - 3 - d.below(18)};
        for (std::size_t v = 0; v < 3; ++v) {
            const int size = 4 + d.below(30);
            for (int i = 0; i < size; ++i) {
                const double x = v == 0 && !all_below ? m - 4 + d.below(28) : m - 28 + d.below(31);
                if (std::find(c.lists[v].begin(), c.lists[v].end(), x) == c.lists[v].end()) c.lists[v].push_back(x);
            }
            if (d.below(12) == 0) c.lists[v].push_back(c.lists[v].front() + 0.5);
        }
        const double root = d.below(12);
        c.tones = {root, std::fmod(root + 3 + d.below(2), 12.0), std::fmod(root + 7, 12.0)};
        if (d.below(3) == 0) c.tones.push_back(std::fmod(root + 10, 12.0));
        if (d.below(4) != 0) c.root = root;
        if (d.below(3) != 0) c.fifth = std::fmod(root + 7, 12.0);
        if (d.below(3) == 0) c.scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
        c.time = d.below(16) * 0.5;
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace cantor::engine::testing
