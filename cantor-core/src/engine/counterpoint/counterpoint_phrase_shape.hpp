// Large-scale form of the counter-melody: the phrase spans that cut the melody, the distance from
// the melody each moment aims at (an arc per phrase, later phrases reaching further), and anchors
// that restate the melody's head motif at the first counter event of each phrase. The
// counter-melody composer builds these once per call; the complementary rhythm reads the spans.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// One phrase, in beats. The spans of a melody are contiguous and cover [0, end of the melody].
struct PhraseSpan {
    double start = 0;
    double end = 0;
    bool operator==(const PhraseSpan&) const = default;
};

// Where the phrase's arc peaks (fraction of the span) and how far it reaches (semitones).
struct PhraseTarget {
    double peak = 0;
    double height = 0;
    bool operator==(const PhraseTarget&) const = default;
};

// Intervals in semitones between the melody's first two or three notes (one or two entries).
struct HeadMotif {
    std::vector<double> intervals;
    bool operator==(const HeadMotif&) const = default;
};

// A pitch the counter line is pulled towards at one event, with the pull's weight.
struct PhraseAnchor {
    std::size_t index = 0;
    double pitch = 0;
    double weight = 0;
    bool operator==(const PhraseAnchor&) const = default;
};

// The pitch and weight of the anchor at one event.
struct AnchorPull {
    double pitch = 0;
    double weight = 0;
    bool operator==(const AnchorPull&) const = default;
};

// Spans from 0 through the boundaries strictly inside (0, end) to `end`; without usable
// boundaries a phrase is four bars. An end at or below 0 gives the single span (0, 0).
// An end that is not finite, or a four-bar grid of more than 100000 phrases, ends the request;
// a bar length that is not a positive number gives one phrase.
std::vector<PhraseSpan> build_phrase_spans(double end, std::span<const double> boundaries, double beats_per_bar);

// One target per span: peak 0.62, height rising linearly from 7 (first) to 11 (last).
std::vector<PhraseTarget> phrase_targets(std::size_t span_count);

// Target distance at time t: 0.3 of the phrase's height at its start, the full height at the
// peak, falling back towards 0.3 at its end. Nothing outside the spans. A target list shorter
// than the spans ends the request.
std::optional<double> phrase_target_distance(std::span<const PhraseSpan> spans, std::span<const PhraseTarget> targets,
                                             double t);

// Intervals between the first two or three notes in start order (ties keep list order); nothing
// for fewer than two notes.
std::optional<HeadMotif> extract_head_motif(std::span<const Note> melody);

// Nearest pitch within 6 semitones whose pitch class is a class of the scale, the lower one on a
// tie; x itself when none is (or the scale is empty).
double snap_to_scale(double x, std::span<const double> scale);

// The head motif restated at the first event of each phrase whose motif fits in the phrase,
// starting a major third from the melody on `side` (above only for `Above`) and snapped
// to the scale note by note. At most one anchor per event index, a later one replacing an
// earlier one in place.
std::vector<PhraseAnchor> phrase_motif_anchors(std::span<const Note> melody, std::span<const PhraseSpan> spans,
                                               std::span<const double> onsets, Side side,
                                               std::span<const double> scale);

// The first anchor at event `index`, if any.
std::optional<AnchorPull> phrase_anchor_at(std::span<const PhraseAnchor> anchors, std::size_t index);

}  // namespace cantor::engine
