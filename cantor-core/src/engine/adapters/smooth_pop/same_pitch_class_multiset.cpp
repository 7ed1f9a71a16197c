/*
 * Reduces both chords to pitch classes, sorts the two lists and compares them element by element,
 * so {60, 64, 67} matches {67, 72, 76} once octave and order are gone.
 */
#include "engine/adapters/smooth_pop/same_pitch_class_multiset.hpp"

#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

bool same_pitch_class_multiset(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    std::vector<double> pa = pitch_classes_of(a), pb = pitch_classes_of(b);
    const auto identity = [](double x) { return x; };
    stable_sort_by_key(pa, identity, "pitch classes are numbers");
    stable_sort_by_key(pb, identity, "pitch classes are numbers");
    return pa == pb;
}

}  // namespace cantor::engine
