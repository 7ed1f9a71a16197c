/*
 * Cuts a melody into the start and length of each counter event. One function turns phrase spans
 * into length factors, and the other reads such factors matched to the spans by index. The rhythm
 * walk sorts a copy of the melody, sets a target length at each stop, picks the later onset where
 * the event ends and resumes from there.
 */
#include "engine/counterpoint/counterpoint_complementary_rhythm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kSpanEps = 1e-6;
constexpr double kTiny = 1e-9;

// Maximum and minimum where a NaN operand loses to the other one.
double max_of(double a, double b) { return std::fmax(a, b); }
double min_of(double a, double b) { return std::fmin(a, b); }
double clamp_to(double v, double lo, double hi) { return min_of(max_of(v, lo), hi); }

// Both ends sit 1e-6 early, so an onset that rounding left just before a boundary belongs to the
// span beginning there, and touching spans never both claim it.
bool starts_in(const PhraseSpan& span, double t) { return span.start - kSpanEps <= t && t < span.end - kSpanEps; }

std::size_t onsets_in(const PhraseSpan& span, std::span<const Note> melody) {
    std::size_t count = 0;
    for (const Note& n : melody)
        if (starts_in(span, n.start)) ++count;
    return count;
}

constexpr std::array<double, 4> kLengthPattern{0.5, 1.0, 0.75, 0.5};

}  // namespace

std::vector<double> phrase_density_factors(std::span<const PhraseSpan> spans, std::span<const Note> melody) {
    if (spans.empty()) return {};
    std::vector<double> counts;
    counts.reserve(spans.size());
    double total = 0;
    for (const PhraseSpan& span : spans) {
        counts.push_back(static_cast<double>(onsets_in(span, melody)));
        total += counts.back();
    }
    // The stretch runs from the first span's start to the last one's end, so spans must be in time
    // order.
    const double global = max_of(total / max_of(spans.back().end - spans.front().start, kTiny), kTiny);
    std::vector<double> factors;
    factors.reserve(spans.size());
    for (std::size_t j = 0; j < spans.size(); ++j) {
        const double local = counts[j] / max_of(spans[j].end - spans[j].start, kTiny);
        // Only half the deviation counts: a span twice as dense as the whole gives 1 + 0.5 * (2 -
        // 1) = 1.5.
        factors.push_back(clamp_to(1 + 0.5 * (local / global - 1), 0.7, 1.6));
    }
    return factors;
}

std::vector<CounterEvent> complementary_rhythm(std::span<const Note> melody, std::span<const PhraseSpan> spans,
                                               std::span<const double> factors) {
    if (melody.empty()) return {};
    std::vector<Note> ordered(melody.begin(), melody.end());
    stable_sort_by_key(ordered, [](const Note& n) { return n.start; }, "melody note starts are numbers");
    const std::size_t n = ordered.size();
    std::vector<double> onsets;
    onsets.reserve(n);
    for (const Note& note : ordered) onsets.push_back(note.start);
    auto onset = [&onsets](std::size_t k) { return onsets[k]; };
    auto pitch = [&ordered](std::size_t k) { return ordered[k].pitch; };

    double end = onset(0);
    for (const Note& note : ordered) end = max_of(end, note.start + note.duration);

    double step = 1;
    if (n > 1) {
        std::vector<double> gaps;
        gaps.reserve(n - 1);
        for (std::size_t k = 0; k + 1 < n; ++k) gaps.push_back(onset(k + 1) - onset(k));
        stable_sort_by_key(gaps, [](double g) { return g; }, "melody onset gaps are numbers");
        // An even number of gaps yields the upper middle one: 0.5, 0.5, 1, 2 give 1. Simultaneous
        // notes add gaps of 0, so the floor keeps 1 / step finite.
        step = max_of(gaps[(n - 1) / 2], kTiny);
    }

    auto factor_at = [&](double b) {
        for (std::size_t j = 0; j < spans.size(); ++j)
            if (starts_in(spans[j], b)) return j < factors.size() ? factors[j] : 1.0;
        return factors.empty() ? 1.0 : factors.back();
    };

    std::vector<CounterEvent> events;
    std::size_t pattern = 0;
    std::size_t i = 0;
    while (i < n) {
        const double b = onset(i);
        // Onsets are sorted, so the ones in [b - 1e-9, b + 2) form one run.
        const auto first = std::lower_bound(onsets.begin(), onsets.end(), b - kTiny);
        const auto last = std::lower_bound(onsets.begin(), onsets.end(), b + 2);
        const double window = static_cast<double>(last - first);
        // Steady notes 0.5 apart put 4 onsets in the window, giving 0.5 * 4 * 0.5 = 1; local
        // crowding lengthens the target.
        const double density = clamp_to((0.5 * window) / (1 / step), 0.65, 1.8);
        const double target = clamp_to(factor_at(b) * kLengthPattern[pattern % 4] * density, 0.5, 2.0);

        std::size_t next = 0;
        if (i + 1 == n) {
            next = n;
        } else if (onset(i + 1) - b >= target) {
            next = i + 1;
        } else {
            std::size_t j = i;
            double lo = pitch(i), hi = pitch(i);
            bool reached_end = false;
            // Here j + 1 stays a valid index, because i + 1 < n on entry and j + 2 == n leaves the
            // loop. With close pitches, onsets 0.25 apart and a target of 0.5, the event ends at
            // the onset of i + 2.
            for (;;) {
                const double lo2 = min_of(lo, pitch(j + 1));
                const double hi2 = max_of(hi, pitch(j + 1));
                if (hi2 - lo2 > 8) break;
                if (j + 2 == n) {
                    reached_end = true;
                    break;
                }
                j += 1;
                lo = lo2;
                hi = hi2;
                if (!(onset(j + 1) - b < target)) break;
            }
            if (reached_end) {
                next = n;
            } else {
                next = j + 1;
                // For onsets 0, 0.4 and 2.5 with a target of 0.5, the event ends at 0.4, not 2.5.
                // Requiring j > i keeps next above i, so the walk advances.
                if (j > i && onset(j + 1) - b > 2) next = j;
            }
        }

        const double event_end = next < n ? onset(next) : end;
        pattern += 1;
        // Notes struck together can give a zero-length event, which is dropped although the
        // pattern has already advanced.
        if (event_end - b > kTiny) events.push_back(CounterEvent{b, event_end - b});
        i = next;
    }

    if (events.empty()) events.push_back(CounterEvent{onset(0), max_of(end - onset(0), kTiny)});
    return events;
}

}  // namespace cantor::engine
