// The steps of the basic-triads final rescue that its branches share, open to its tests: the
// slot's triad and melody facts, the sounding-note search, the note split, the candidate
// placements and the lexicographic cost test.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine::final_rescue {

struct SlotFacts {
    double m = 0.0;  // melody pitch
    double s = 0.0;  // span start
    double e = 0.0;  // span end (a duration that is not positive counts as 0.01)
    double R = 0.0, T = 0.0, F = 0.0;
    std::array<double, 3> classes{};
    bool chord_tone = false;
    bool clashes_third = false;  // a passing note a semitone or tritone from the third
};

// The triad on the root's class: "minor" and "diminished" thirds, "diminished" and "augmented"
// fifths, anything else major.
SlotFacts slot_facts(const Note& melody_note, double root, const std::optional<std::string>& quality);

struct SoundingPair {
    std::size_t voice = 0;
    std::size_t note = 0;
};

// Cuts note k at t when t lies inside it (more than 1e-6 from either end): the copy from t keeps
// pitch, velocity and id. Gives (true, k + 1) after a cut, else (false, k).
std::pair<bool, std::size_t> split_note_at(std::vector<Note>& notes, std::size_t k, double t);

// The note sounding at the onset s that started last, else the overlapping note that starts
// first; near-ties keep the earlier note.
std::optional<std::size_t> find_sounding_note(const std::vector<Note>& notes, double s, double e);
// The same with its own tolerance for the onset and overlap tests (the default is 1e-6).
std::optional<std::size_t> find_sounding_note(const std::vector<Note>& notes, double s, double e, double tolerance);

// Appends 12 (floor(r / 12) + j) + c for j = -2..2 without repeats.
void octave_placements(double r, double c, std::vector<double>& list);

// Ascending by |x - reference| + |x - (m + 7)|, stable.
void stable_sort_by_pair_distance(std::vector<double>& list, double m, double reference);

// True at the first field where best exceeds candidate by more than 1e-6.
template <std::size_t N>
bool cost_is_better(const std::array<double, N>& candidate, const std::array<double, N>& best) {
    for (std::size_t i = 0; i < N; ++i) {
        if (best[i] - candidate[i] > 0.000001) return true;
        if (candidate[i] - best[i] > 0.000001) return false;
    }
    return false;
}

// The best pair of a search by lexicographic cost: a pair offered replaces the held one only when
// its cost is strictly better, so the first of equal pairs stays.
template <std::size_t N>
struct RankedPair {
    std::array<double, N> key;
    std::pair<double, double> pair;

    void offer(const std::array<double, N>& k, double x, double y) {
        if (!cost_is_better(k, key)) return;
        key = k;
        pair = {x, y};
    }
};

}  // namespace cantor::engine::final_rescue
