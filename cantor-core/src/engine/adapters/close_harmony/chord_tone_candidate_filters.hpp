// The close-harmony candidate filters and register floor: which gathered pitches a re-voicing pass
// of "close-harmony" (and passes of other styles) may try for one voice at one melody position, and
// the lowest pitch such a voice may take. The filters keep, in place and in order, the candidates
// within [low, high], strictly on their side of the reference and with an allowed pitch class; they
// are settings of the one candidate window (`keep_candidates`, theory/pitch_set_filters).
//
// The pitch-class test comes in two forms. Optional form (`restrict_to_set` and an optional set):
// switch off, no test; switch on, an absent set passes nothing, a present one requires membership.
// Required form: the set is always consulted, so an empty set passes nothing.
// `collect_sided_optional_pc` (four-part candidate lists) is the same filter with an absent set
// passing everything.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine {

using OptionalPitchClasses = std::optional<std::vector<double>>;

void filter_chord_tones_below(std::vector<double>& list, double low, double high, double reference,
                              bool restrict_to_set, const OptionalPitchClasses& set);
void filter_chord_tones_above(std::vector<double>& list, double low, double high, double reference,
                              bool restrict_to_set, const OptionalPitchClasses& set);
// The three-voice passes' name for filter_chord_tones_above.
void filter_chord_tones_above_3v(std::vector<double>& list, double low, double high, double reference,
                                 bool restrict_to_set, const OptionalPitchClasses& set);
void filter_chord_tones_by_side(std::vector<double>& list, double low, double high, double reference, bool below,
                                bool restrict_to_set, const OptionalPitchClasses& set);
void filter_chord_tones_below_required(std::vector<double>& list, double low, double high, double reference,
                                       const std::vector<double>& set);
void filter_chord_tones_above_required(std::vector<double>& list, double low, double high, double reference,
                                       const std::vector<double>& set);
// Stops at the n-th kept candidate; the rest are neither examined nor kept.
void filter_chord_tones_below_first_n(std::vector<double>& list, double low, double high, double reference,
                                      bool restrict_to_set, const OptionalPitchClasses& set, std::size_t n);
// Above both references, at least a minor third and no tritone above the first, no minor second or
// tritone above the second, and less than an octave from each present neighbour.
void filter_chord_tones_above_spaced(std::vector<double>& list, double low, double high, double first_reference,
                                     double second_reference, bool restrict_to_set, const OptionalPitchClasses& set,
                                     std::optional<double> previous_pitch, std::optional<double> next_pitch);

struct CloseVoiceFloorQuery {
    Side side = Side::None;
    double voice_count = 0.0;
    double voice_index = 0.0;  // 0 is the highest added voice
    double melody_pitch = 0.0;
    double last_voice_floor = 0.0;
    double other_voice_floor = 0.0;
};

// Rises with the melody so the stack stays close under it; also `close_voice_floor_query`'s answer.
double close_voice_floor(const CloseVoiceFloorQuery& query);

// Appends the pitch unless the list already holds it (exact equality): the candidate lists of the
// close-harmony passes keep the first occurrence in their order of generation.
void append_if_new(std::vector<double>& list, double pitch);

}  // namespace cantor::engine
