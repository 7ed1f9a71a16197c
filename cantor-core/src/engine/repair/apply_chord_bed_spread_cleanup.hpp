// Chord-bed spread clean-up: after the route has run, re-voices the chord bed of "basic-triads" and
// "smooth-pop-chords" by the requested spread, moving voices by an octave towards the melody
// (compact) or away from it (open). plan_pipeline calls it once per run before the run metadata.
#pragma once
#include <string>
#include <vector>

#include "engine/records/generation_input.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Above or below per voice line: above for placement above, or for both when the line's voiceIndex
// is below the above count (1 when absent); below otherwise.
std::vector<Side> voice_sides(const std::vector<GeneratedVoice>& lines, Side placement, std::optional<double> aboveCount);

// The current pitch, then the pitch an octave towards ("compact") or away from ("open") the melody
// when it stays within 40..108 and at least a whole tone on its side.
std::vector<double> spread_candidates(const GeneratedVoice& line, std::size_t position, double melodyPitch,
                                      Side side, const std::string& mode);

// Every combination of one candidate per voice, the first voice varying slowest.
std::vector<std::vector<double>> voicing_product(const std::vector<std::vector<double>>& candidates);

// Voicings falling by at least 2 from each voice to the next, spanning at most 28 (36 when the
// voices sit on both sides of the melody).
std::vector<std::vector<double>> keep_playable_voicings(const std::vector<std::vector<double>>& voicings,
                                                        const std::vector<Side>& sides);

// Motion plus ten times the distance to the melody ("compact"), or half the motion minus that
// distance ("open").
double voicing_score(const std::vector<double>& voicing, const std::vector<double>& current, double melodyPitch,
                     const std::string& mode);

// Re-voices the lines' pitches and the chord slots' pitch lists in place; does nothing for other
// styles, a "normal" spread or no lines.
void apply_chord_bed_spread_cleanup(std::vector<GeneratedVoice>& lines, std::vector<ChordPitchSlot>& chordSlots,
                                    const OracleInput& input);

}  // namespace cantor::engine
