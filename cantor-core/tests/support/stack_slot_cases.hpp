// Drawn slots for the three-voice stack searches (top over the melody, two voices under it): the
// tests compare a bounded search with the plain one over a table of them.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/chain/stack_part_tables.hpp"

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
// fifth, with and without a scale, on and off the strong beats; voices drawn mostly on the sides
// `shape` gives them.
inline std::vector<StackSlotCase> stack_slot_cases(int count, StackShape shape = StackShape::TopOver) {
    Draw d{20261229};
    std::vector<StackSlotCase> cases;
    for (int n = 0; n < count; ++n) {
        StackSlotCase c;
        c.melody = 40.0 + d.below(45);
        const double m = c.melody;
        if (shape == StackShape::AllOver) c.current = {m + 9 + d.below(12), m + 5 + d.below(6), m + 1 + d.below(6)};
        else c.current = {shape == StackShape::AllUnder ? m - 1 - d.below(8) : m + 1 + d.below(12), m - 1 - d.below(12),
                          m - 3 - d.below(18)};
        for (std::size_t v = 0; v < 3; ++v) {
            const int size = 4 + d.below(30);
            for (int i = 0; i < size; ++i) {
                const bool over = shape == StackShape::AllOver || (v == 0 && shape == StackShape::TopOver);
                const double x = over ? m - 4 + d.below(28) : m - 28 + d.below(31);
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

// Up to `count` stacks drawn from the case's lists, those ordered as `shape` says.
inline std::vector<std::array<double, 3>> drawn_stacks(const StackSlotCase& c, StackShape shape, Draw& d,
                                                       int count = 20) {
    std::vector<std::array<double, 3>> out;
    const double m = c.melody;
    for (int i = 0; i < count; ++i) {
        const std::array<double, 3> s{c.lists[0][d.below(int(c.lists[0].size()))],
                                      c.lists[1][d.below(int(c.lists[1].size()))],
                                      c.lists[2][d.below(int(c.lists[2].size()))]};
        const bool ordered = shape == StackShape::AllOver    ? s[2] > m && s[1] >= s[2] && s[0] >= s[1]
                             : shape == StackShape::AllUnder ? s[0] < m && s[1] < s[0] && s[2] < s[1]
                                                             : s[0] > m && s[1] < m && s[2] < s[1];
        if (ordered) out.push_back(s);
    }
    return out;
}

// What a search's parts add up to for one stack: the bound's terms and the rest.
template <typename Parts>
double parts_sum(const Parts& parts, const std::array<double, 3>& s) {
    return parts.voice(0, s[0]) + parts.voice(1, s[1]) + parts.voice(2, s[2]) + parts.upper(s[0], s[1]) +
           parts.lower(s[1], s[2]) + parts.rest(s);
}

}  // namespace cantor::engine::testing
