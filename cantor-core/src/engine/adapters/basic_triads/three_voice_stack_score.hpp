// The shared stack score of the chord adapters: how well one vertical stack of added-voice pitches
// at one slot covers the slot's chord against the melody note (lower is better). Called for every
// candidate stack of the basic-triads, full-chords and other chord adapters' searches.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace cantor::engine {

struct StackScoreInput {
    std::optional<double> root_pitch_class;
    std::optional<double> fifth_pitch_class;
    const std::vector<double>* voice_pitches = nullptr;        // one per added voice, voice order
    const std::vector<double>* chord_pitch_classes = nullptr;  // root, third, fifth, ...
    const std::vector<double>* previous_pitches = nullptr;     // the same voices at the previous slot, or null
    double melody_pitch = 0.0;
    bool emphasize_top_third = false;
};

// The same input over spans, for callers that score many stacks held in fixed arrays; an empty
// previous span means no previous slot.
struct StackScoreView {
    std::optional<double> root_pitch_class;
    std::optional<double> fifth_pitch_class;
    std::span<const double> voice_pitches;
    std::span<const double> chord_pitch_classes;
    std::span<const double> previous_pitches;
    double melody_pitch = 0.0;
    bool emphasize_top_third = false;
};

// The stack's cost, or nothing when there are no voice pitches or no chord pitch classes.
std::optional<double> score_three_voice_stack(const StackScoreInput& input);
std::optional<double> score_three_voice_stack(const StackScoreView& input);

// The score of a split stack that holds the melody inside it, its top third weighed: two voices
// above the melody (the upper at most 84, the pair 5 to 12 semitones apart) and a bass under it at
// 36 or higher. Nothing for any other stack. `stack` and `previous` hold the lower and the upper
// voice above the melody, then the bass.
std::optional<double> melody_inside_stack_score(const std::array<double, 3>& stack,
                                                const std::array<double, 3>& previous,
                                                std::span<const double> chord_pitch_classes, double melody_pitch);

}  // namespace cantor::engine
