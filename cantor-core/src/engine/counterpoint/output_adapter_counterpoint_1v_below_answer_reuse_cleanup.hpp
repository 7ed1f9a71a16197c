// "counterpoint" with one voice below the melody: when a melody pitch returns and the voice answers
// it with the pitch it used before, this pass moves the note to a clearly better answer that the
// counterpoint policy accepts. The output adapter chain calls it for every style; it gates itself.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/skeleton/counterpoint_policy_evaluator.hpp"

namespace cantor::engine {

// The chord at a note: root and tones as pitch classes, the triad quality; all empty without one.
struct AnswerReuseChord {
    std::optional<double> root;
    std::vector<double> tones;  // root, third, fifth
    std::optional<std::string> quality;
};

// One reused answer as the cost reads it.
struct AnswerReuseNote {
    double melody = 0.0;   // m
    double current = 0.0;  // v
    double previous = 0.0;
    std::optional<double> next;
    double floor = 0.0;
    double upper_bound = 0.0;
    std::vector<double> match_pitches;  // current pitches of the earlier notes that gave the same answer
    AnswerReuseChord chord;
    bool strict = false;  // beats 1 and 3 of a four-beat bar
    std::vector<double> scale;          // as the context gives it (repeats kept)
    std::vector<double> scale_classes;  // distinct, first-seen order
    std::optional<bool> minor_key;
};

// Absent without a tonic; otherwise whether tonic + 3 is in the scale and tonic + 4 is not.
std::optional<bool> scale_is_minor(std::optional<double> tonic, const std::vector<double>& scale_classes);

// The counterpoint policy's judgement of x as the note's answer (strict on beats 1 and 3).
CounterpointPolicyResult evaluate_answer_candidate(const AnswerReuseNote& note, double x);

// No "minor_restatement_below" and no "weak_chord_identity_below" finding.
bool has_no_reuse_finding(const CounterpointPolicyResult& result);

// The candidates whose judgement has no reuse finding, in order.
std::vector<double> clean_answer_candidates(const AnswerReuseNote& note, const std::vector<double>& candidates);

// Cost of answering with x (lower is better): +infinity for a leap over 7 from the previous note, a
// pitch at or above the melody, outside [floor, upper bound] or outside the scale.
double answer_reuse_cost(const AnswerReuseNote& note, double x);

// Context: tonic, slot labels, style, side, melody, scale, lower and upper bounds. Changes only the
// pitches of the first voice; the first note never changes.
void counterpoint_1v_below_answer_reuse_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                const AdapterContext& context);

}  // namespace cantor::engine
