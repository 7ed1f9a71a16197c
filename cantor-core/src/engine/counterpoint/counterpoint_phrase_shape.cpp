/*
 * Cuts a melody into contiguous phrases and derives from them the distance a counter line aims for
 * and the pitches it is pulled towards. The spans come first: their count sizes the target list,
 * which phrase_target_distance reads by the same index, and phrase_motif_anchors looks for each
 * span's first event. Anchors carry event indices, so they fit only the onset list they were built
 * from.
 */
#include "engine/counterpoint/counterpoint_phrase_shape.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Tolerance in beats for comparing times, also used as the smallest divisor in the arc.
constexpr double kEps = 1e-6;
// A phrase grid longer than this is no melody anyone plays; it would only exhaust memory.
constexpr double kMaxPhrases = 100000.0;

// Both ends shift by kEps, so a time a hair before a boundary already belongs to the next phrase
// and contiguous spans do not both claim it.
bool in_span(const PhraseSpan& span, double t) { return span.start - kEps <= t && t < span.end - kEps; }

}  // namespace

std::vector<PhraseSpan> build_phrase_spans(double end, std::span<const double> boundaries, double beats_per_bar) {
    if (std::isnan(end) || std::isinf(end)) invariant_failed("the melody's end is not a finite number of beats");
    if (end <= 0) return {PhraseSpan{0, 0}};

    std::vector<double> inside;
    for (double b : boundaries)
        if (kEps < b && b < end - kEps) inside.push_back(b);
    // Sorting must come first, since the next loop drops duplicates by comparing neighbours.
    stable_sort_by_key(inside, [](double b) { return b; });
    std::vector<double> kept;
    for (std::size_t k = 0; k < inside.size(); ++k)
        if (k == 0 || inside[k] - inside[k - 1] > kEps) kept.push_back(inside[k]);

    if (kept.empty() && std::isfinite(beats_per_bar) && beats_per_bar > 0) {
        const double phrase = 4 * beats_per_bar;
        if (end / phrase > kMaxPhrases) invariant_failed("the melody is too long to cut into phrases");
        // Each cut is a product, not a running sum, so rounding does not build up. An end of 40 in
        // four-beat bars cuts at 16 and 32, leaving a last phrase of 8 beats.
        for (double k = 1; k * phrase < end - kEps; k += 1) kept.push_back(k * phrase);
    }

    std::vector<PhraseSpan> spans;
    spans.reserve(kept.size() + 1);
    double from = 0;
    for (double b : kept) {
        spans.push_back(PhraseSpan{from, b});
        from = b;
    }
    spans.push_back(PhraseSpan{from, end});
    return spans;
}

std::vector<PhraseTarget> phrase_targets(std::size_t span_count) {
    std::vector<PhraseTarget> targets;
    targets.reserve(span_count);
    // At least 1, so a single span does not divide zero by zero; three spans get heights 7, 9 and
    // 11.
    const double last = std::max(static_cast<double>(span_count) - 1, 1.0);
    for (std::size_t j = 0; j < span_count; ++j)
        targets.push_back(PhraseTarget{0.62, 7 + 4 * static_cast<double>(j) / last});
    return targets;
}

std::optional<double> phrase_target_distance(std::span<const PhraseSpan> spans, std::span<const PhraseTarget> targets,
                                             double t) {
    for (std::size_t j = 0; j < spans.size(); ++j) {
        const PhraseSpan& span = spans[j];
        if (!in_span(span, t)) continue;
        if (j >= targets.size()) invariant_failed("a phrase span has no target");
        const double pos = (t - span.start) / std::max(span.end - span.start, kEps);
        const double p = targets[j].peak;
        // Rises linearly to 1 at the peak, then falls to 0. Halfway up, pos = 0.31 gives shape
        // 0.5, so a height of 7 yields 0.65 * 7 = 4.55 semitones.
        const double shape = pos <= p ? pos / std::max(p, kEps) : (1 - pos) / std::max(1 - p, kEps);
        return (0.3 + 0.7 * shape) * targets[j].height;
    }
    return std::nullopt;
}

std::optional<HeadMotif> extract_head_motif(std::span<const Note> melody) {
    std::vector<Note> ordered(melody.begin(), melody.end());
    stable_sort_by_key(ordered, [](const Note& n) { return n.start; }, "melody note starts are numbers");
    if (ordered.size() < 2) return std::nullopt;
    HeadMotif motif;
    motif.intervals.push_back(ordered[1].pitch - ordered[0].pitch);
    if (ordered.size() >= 3) motif.intervals.push_back(ordered[2].pitch - ordered[1].pitch);
    return motif;
}

double snap_to_scale(double x, std::span<const double> scale) {
    const std::vector<double> classes = distinct_pitch_classes(scale);
    if (classes.empty()) return x;
    // Down is tried before up at each distance: 61 against a C major scale gives 60.
    for (int j = 0; j <= 6; ++j) {
        if (contains_value(classes, pitch_class(x - j))) return x - j;
        if (contains_value(classes, pitch_class(x + j))) return x + j;
    }
    return x;
}

std::vector<PhraseAnchor> phrase_motif_anchors(std::span<const Note> melody, std::span<const PhraseSpan> spans,
                                               std::span<const double> onsets, Side side,
                                               std::span<const double> scale) {
    const std::optional<HeadMotif> motif = extract_head_motif(melody);
    if (!motif) return {};
    const std::size_t r = motif->intervals.size();

    std::vector<PhraseAnchor> anchors;
    auto emit = [&anchors](std::size_t index, double pitch) {
        for (PhraseAnchor& a : anchors)
            if (a.index == index) {
                a.pitch = pitch;
                a.weight = 18;
                return;
            }
        anchors.push_back(PhraseAnchor{index, pitch, 18});
    };

    for (const PhraseSpan& span : spans) {
        std::size_t e = 0;
        while (e < onsets.size() && !in_span(span, onsets[e])) ++e;
        if (e == onsets.size()) continue;
        // The motif needs r further onsets, the last of them still inside this phrase; otherwise
        // the phrase gets no anchors.
        if (e + r >= onsets.size() || !(onsets[e + r] < span.end - kEps)) continue;

        const double reference = melody_pitch_in_force(melody, span.start);
        const double start_pitch = side == Side::Above ? reference + 4 : reference - 4;
        double pitch = snap_to_scale(start_pitch, scale);
        emit(e, pitch);
        for (std::size_t k = 1; k <= r; ++k) {
            // Each interval is added to the pitch already snapped, so a shift made by snapping
            // carries into the notes after it.
            pitch = snap_to_scale(pitch + motif->intervals[k - 1], scale);
            emit(e + k, pitch);
        }
    }
    return anchors;
}

std::optional<AnchorPull> phrase_anchor_at(std::span<const PhraseAnchor> anchors, std::size_t index) {
    for (const PhraseAnchor& a : anchors)
        if (a.index == index) return AnchorPull{a.pitch, a.weight};
    return std::nullopt;
}

}  // namespace cantor::engine
