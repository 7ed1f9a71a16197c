/*
 * Measures voice lines by index and folds seven of the measures into one score. Some measures walk
 * each line by itself and pool the counts; others read all lines slot by slot and stop at the
 * shortest. Input too short to measure gets a fixed value instead of a division by zero: 0 for
 * most measures, 1 for spacing. The phrase arc is reported beside the score and does not enter it.
 */
#include "engine/routes/quality_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/search/constraint_satisfaction.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/search/sounding_pitch_checks.hpp"
#include "engine/routes/tier3_phrase_arc_scoring.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {
namespace {

// Length of the shortest line, so that a slot below it exists in every line: lines of 3 and 5
// notes give 3. Without the early return, no lines would give the largest size_t.
std::size_t slot_count(const std::vector<GeneratedVoice>& lines) {
    if (lines.empty()) return 0;
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (const auto& line : lines) n = std::min(n, line.notes.size());
    return n;
}

// Intervals of all lines are pooled, so a longer line weighs more. A repeated pitch counts as a
// step: 60, 62, 62, 67 gives 2 of 3.
double stepwise_motion_ratio(const std::vector<GeneratedVoice>& lines) {
    double steps = 0.0;
    double intervals = 0.0;
    for (const auto& line : lines) {
        if (line.notes.size() < 2) continue;
        for (std::size_t i = 0; i + 1 < line.notes.size(); ++i) {
            intervals += 1.0;
            if (std::fabs(line.notes[i + 1].pitch - line.notes[i].pitch) <= 2.0) steps += 1.0;
        }
    }
    return intervals == 0.0 ? 0.0 : steps / intervals;
}

// A leap is more than 7 semitones, and it is answered when the very next interval turns back by at
// most 2. In 60, 69, 67, 76 the first leap of 9 is answered by -2; the second ends the line and
// counts as unanswered, so the rate is 0.5. No leaps at all also give 0.
double leap_recovery_rate(const std::vector<GeneratedVoice>& lines) {
    double leaps = 0.0;
    double answered = 0.0;
    for (const auto& line : lines) {
        const auto& notes = line.notes;
        if (notes.size() < 2) continue;
        for (std::size_t k = 1; k < notes.size(); ++k) {
            const double d = notes[k].pitch - notes[k - 1].pitch;
            if (!(std::fabs(d) > 7.0)) continue;
            leaps += 1.0;
            if (k + 1 < notes.size()) {
                const double e = notes[k + 1].pitch - notes[k].pitch;
                const bool opposite = (d > 0.0 && e < 0.0) || (d < 0.0 && e > 0.0);
                if (opposite && std::fabs(e) <= 2.0) answered += 1.0;
            }
        }
    }
    return leaps == 0.0 ? 0.0 : answered / leaps;
}

}  // namespace

std::vector<double> pitches_at_slot(const std::vector<GeneratedVoice>& lines, std::size_t index) {
    std::vector<double> pitches;
    pitches.reserve(lines.size());
    for (const auto& line : lines) {
        if (index >= line.notes.size()) invariant_failed("pitches_at_slot: entry index past the end of a voice line");
        pitches.push_back(line.notes[index].pitch);
    }
    return pitches;
}

// Each line is compared over the length it shares with the melody, not over the shortest line.
// Melody 60, 62, 62 against a voice at 55, 53, 55 scores 1 for opposite motion and 0.5 where the
// melody holds, so 0.75.
double contrary_motion_ratio(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melody) {
    if (lines.empty() || melody.size() < 2) return 0.0;
    double sum = 0.0;
    double count = 0.0;
    for (const auto& line : lines) {
        if (line.notes.size() < 2) continue;
        const std::size_t end = std::min(melody.size(), line.notes.size());
        for (std::size_t i = 1; i < end; ++i) {
            const double dm = melody[i] - melody[i - 1];
            const double dv = line.notes[i].pitch - line.notes[i - 1].pitch;
            // Must come before the direction test, which would read a zero as downward motion.
            // Both parts holding still also earns the half.
            if (dm == 0.0 || dv == 0.0) sum += 0.5;
            else if ((dm > 0.0) != (dv > 0.0)) sum += 1.0;
            count += 1.0;
        }
    }
    return count == 0.0 ? 0.0 : sum / count;
}

// An average count of held notes per transition, not a share: it runs from 0 to the number of
// lines. Four lines of which two hold at each change give 2.0, which overall_quality_score scales
// down.
double common_tone_retention(const std::vector<GeneratedVoice>& lines) {
    const std::size_t n = slot_count(lines);
    if (lines.empty() || n < 2) return 0.0;
    double held = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (const auto& line : lines) {
            if (line.notes[i + 1].pitch == line.notes[i].pitch) held += 1.0;
        }
    }
    return held / static_cast<double>(n - 1);
}

// Pairs are neighbours in the order of `lines`, and the last pair may spread to 19 where the
// others stop at 12. So 72, 65, 48 gives gaps of 7 and 17, both good, while the same pitches
// listed upward put 17 first and score 0.5.
double spacing_quality(const std::vector<GeneratedVoice>& lines) {
    const std::size_t n = slot_count(lines);
    if (lines.size() < 2 || n == 0) return 1.0;
    double good = 0.0;
    double pairs = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto pitches = pitches_at_slot(lines, i);
        for (std::size_t k = 1; k < pitches.size(); ++k) {
            const double d = std::fabs(pitches[k - 1] - pitches[k]);
            const double upper = k == pitches.size() - 1 ? 19.0 : 12.0;
            pairs += 1.0;
            if (d >= 3.0 && d <= upper) good += 1.0;
        }
    }
    return pairs == 0.0 ? 1.0 : good / pairs;
}

// The melody, when given, takes the first place in both rows, so a single line can still be
// checked against it; without a melody two lines are needed. Slots past the shortest line or the
// melody's end are not looked at.
double count_parallel_perfects(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melody) {
    if (lines.empty()) return 0.0;
    const bool withMelody = !melody.empty();
    if (!withMelody && lines.size() < 2) return 0.0;
    std::size_t transitions = slot_count(lines);
    if (withMelody) transitions = std::min(transitions, melody.size());
    if (transitions < 2) return 0.0;
    double total = 0.0;
    std::vector<double> current;
    std::vector<double> next;
    for (std::size_t i = 0; i + 1 < transitions; ++i) {
        current.clear();
        next.clear();
        if (withMelody) {
            current.push_back(melody[i]);
            next.push_back(melody[i + 1]);
        }
        for (const auto& line : lines) {
            current.push_back(line.notes[i].pitch);
            next.push_back(line.notes[i + 1].pitch);
        }
        total += static_cast<double>(find_parallel_perfects(current, next, static_cast<double>(i)).size());
    }
    return total;
}

// Voices are put in voiceIndex order first, as the ordering check is given bare pitches and can
// tell voices only by position. Pointers are sorted so the caller's list keeps its order.
double count_voice_crossings(const std::vector<GeneratedVoice>& lines) {
    const std::size_t n = slot_count(lines);
    if (lines.size() < 2 || n == 0) return 0.0;
    std::vector<const GeneratedVoice*> ordered;
    for (const auto& line : lines) ordered.push_back(&line);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const GeneratedVoice* a, const GeneratedVoice* b) { return a->voiceIndex < b->voiceIndex; });
    double total = 0.0;
    std::vector<double> pitches;
    for (std::size_t i = 0; i < n; ++i) {
        pitches.clear();
        for (const auto* line : ordered) pitches.push_back(line->notes[i].pitch);
        total += static_cast<double>(build_ordering_constraints(pitches, static_cast<double>(i)).size());
    }
    return total;
}

// Labels match exactly, case included. "V" has to be tested before the one-character rule, which
// would give it 0.5; "IV" matches nothing and ends at the final 0.5.
double numeral_tension(const std::string& label) {
    if (label == "I" || label == "i") return 0.2;
    if (label == "V") return 0.8;
    if (label.size() == 1) return 0.5;
    if (label == "ii" || label == "II") return 0.4;
    if (label == "V7") return 0.85;
    if (label == "vi" || label == "VI") return 0.3;
    if (label == "iii" || label == "III") return 0.35;
    if (label == "V/V") return 0.7;
    if (label == "viio") return 0.75;
    if (label == "bVII") return 0.6;
    if (label == "vii\xC2\xB0") return 0.75;
    return 0.5;
}

PhraseArcTerms phrase_arc_terms(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melody,
                                const std::optional<std::vector<std::string>>& chordLabels) {
    PhraseArcTerms terms;
    // Returns the struct's defaults, and also keeps n - 1 below from being zero.
    if (melody.size() < 2 || lines.empty()) return terms;
    const std::size_t n = melody.size();
    // Only an absent list falls back to "I"; a list that is present but empty stays empty.
    std::vector<std::string> labels = chordLabels ? *chordLabels : std::vector<std::string>(n, "I");
    std::vector<double> tensions;
    tensions.reserve(labels.size());
    for (const auto& label : labels) tensions.push_back(numeral_tension(label));
    std::vector<double> target;
    target.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(n - 1);
        const double d = x - 0.65;
        // A bell curve over the phrase, peaking at 0.9 when x is 0.65. It starts near 0.11 at the
        // first note and has fallen to about 0.34 at the last.
        target.push_back(0.8 * js_exp(d * d / -0.1) + 0.1);
    }
    const auto& first = lines.front().notes;
    // Only the first line is set against the closing melody note, and the result is positive when
    // that line lies below it. A line with no entry at that index gives 0.
    const double finalInterval = first.size() >= n ? melody[n - 1] - first[n - 1].pitch : 0.0;
    const PhraseArcResult arc = score_phrase_arc(tensions, target, labels, finalInterval);
    terms.phraseArcScore = arc.score;
    terms.avgBuildQuality = arc.buildQuality;
    terms.avgResolutionQuality = arc.resolutionQuality;
    return terms;
}

// The weights add up to 1, so full marks on each measure make 100. Each parallel costs 2 points
// and each crossing 1.5, up to ten of either: three parallels leave 14 of 20. Common tones reach
// their full 10 points at an average of two held notes.
double overall_quality_score(const QualityScore& s) {
    double sum = 0.0;
    sum += s.contraryMotionRatio * 0.15 * 100.0;
    sum += s.stepwiseMotionRatio * 0.15 * 100.0;
    sum += std::min(s.commonToneRetention * 0.5, 1.0) * 0.1 * 100.0;
    sum += s.spacingQuality * 0.15 * 100.0;
    sum += s.leapRecoveryRate * 0.1 * 100.0;
    sum += std::max(0.0, 1.0 - s.parallelPerfectViolations / 10.0) * 0.2 * 100.0;
    sum += std::max(0.0, 1.0 - s.voiceCrossingViolations / 10.0) * 0.15 * 100.0;
    return std::min(std::max(js_round(sum), 0.0), 100.0);
}

// With no lines the ratios are 0, but spacing, parallels and crossings keep their full 15, 20 and
// 15 points, so the overall score is 50.
QualityScore compute_quality_metrics(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melody,
                                     const std::optional<std::vector<VoicedChord>>& chordStates) {
    QualityScore score;
    score.contraryMotionRatio = contrary_motion_ratio(lines, melody);
    score.stepwiseMotionRatio = lines.empty() ? 0.0 : stepwise_motion_ratio(lines);
    score.commonToneRetention = common_tone_retention(lines);
    score.spacingQuality = spacing_quality(lines);
    score.parallelPerfectViolations = count_parallel_perfects(lines, melody);
    score.voiceCrossingViolations = count_voice_crossings(lines);
    score.leapRecoveryRate = lines.empty() ? 0.0 : leap_recovery_rate(lines);
    std::optional<std::vector<std::string>> labels;
    if (chordStates) {
        labels.emplace();
        for (const auto& state : *chordStates) labels->push_back(state.chord);
    }
    const PhraseArcTerms arc = phrase_arc_terms(lines, melody, labels);
    score.phraseArcScore = arc.phraseArcScore;
    score.avgBuildQuality = arc.avgBuildQuality;
    score.avgResolutionQuality = arc.avgResolutionQuality;
    // Has to come after the seven measures are filled in, since it reads them from `score`.
    score.overallScore = overall_quality_score(score);
    return score;
}

}  // namespace cantor::engine
