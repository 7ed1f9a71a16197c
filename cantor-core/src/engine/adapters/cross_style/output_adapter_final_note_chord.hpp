// Final-note chord: the voices struck with the melody's last note take the chord the skeleton
// planner chose for it. Candidate combinations are judged against the motion from the previous
// melody note; the best keeps the chord most complete with the least motion.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct FinalNoteChordGates {
    bool crossings = true;
    bool wideGaps = true;
    bool hiddenPerfects = true;
    bool parallelPerfects = true;
    bool leadingTones = true;
    bool badLeaps = false;
};

struct FinalNoteChordReport {
    unsigned notes_changed = 0;
    unsigned chord_tones_at_end = 0;
    unsigned held_non_chord_tones = 0;
    std::uint32_t kept_complete = 0;
    std::uint32_t left_unresolved = 0;
    unsigned combinations_tried = 0;
    std::array<unsigned, 6> rejections{};  // crossings, wide gaps, hidden perfect, parallels, leading tones, bad leaps
};

// Upper bound on the combinations one call evaluates. Above it the candidate lists are thinned,
// farthest from their reference pitch first, until the product fits; below it the search is exhaustive.
inline constexpr std::size_t kFinalNoteChordMaxCombinations = 20000;

FinalNoteChordReport output_adapter_final_note_chord(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                     const std::vector<double>& chordPitchClasses, double root,
                                                     double tonic, double lowest, double highest,
                                                     const FinalNoteChordGates& gates);

}  // namespace cantor::engine
