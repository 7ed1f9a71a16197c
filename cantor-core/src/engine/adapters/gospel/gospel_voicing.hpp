// The rules, costs and candidate lists by which the gospel three-voice "both" clean-up judges and
// re-voices its voicings: voice 0 (top) above the melody, voices 1 (middle) and 2 (bottom) below it.
// Its stages (rescue, bottom-voice clash fix, whole-run search, repair) all read these.
#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Top, middle and bottom pitch at one position.
using GospelVoicing = std::array<double, 3>;

// The register plan and allowed set of one call.
struct GospelRules {
    double other_floor = 40.0;
    double bass_floor = 28.0;
    double below_ceiling = 84.0;
    double above_ceiling = 108.0;
    bool has_allowed = false;
    std::vector<double> allowed;  // pitch classes

    // The middle and bottom voices may sink with a low melody; the top voice keeps the common floor.
    double register_floor(int voice, double melody) const;
    double register_ceiling(bool below) const { return below ? below_ceiling : above_ceiling; }
    // pc(p) in the set; false without a set (callers test only when a set exists).
    bool in_allowed(double pitch) const;
    // True without a set.
    bool allowed_or_free(double pitch) const { return !has_allowed || in_allowed(pitch); }
};

// The chord at a position: optional root and third, pitch classes in chord order (empty: no chord).
struct GospelChord {
    std::optional<double> root;
    std::optional<double> third;
    std::vector<double> pitch_classes;
};

// The offsets around a voice's pitch that its candidate lists try, in order.
inline constexpr double kGospelNeighbourOffsets[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                     1,   2,   3,   4,   5,   7,   8,   9,   10,  12};

// Beats 0 and 2 of every four.
bool gospel_strong_beat(double time);
// How many of the chord's pitch classes none of the three pitches sounds.
double gospel_missing_chord_tones(const std::vector<double>& pitch_classes, double a, double b, double c);

// |x| mod 12, no folding.
double gospel_remainder(double x);
// The smallest |span - s| over the voice's preferred distances to the melody.
double gospel_interval_target_distance(int voice, double span);
bool is_semitone_class_clash(double a, double b);
// Within 8 a semitone or tritone class, or within 6 a second or semitone class.
bool is_close_melody_clash(double x, double melody);
// Appends each chord tone two octaves down to two up around the anchor's octave, skipping repeats.
void place_chord_tones(std::vector<double>& list, double anchor, const std::vector<double>& pitch_classes);

// Lower is better; finite for finite input.
double gospel_voicing_cost(const GospelRules& rules, const GospelVoicing& v, const GospelVoicing& ref, double melody,
                           const GospelChord& chord, double time);

// The terms of gospel_voicing_cost that one voice's pitch decides alone.
struct GospelVoiceTerms {
    double pitch = 0.0;
    double pc = 0.0;
    bool on_chord = false;
    double move = 0.0;
    double interval = 0.0;
    bool outside_allowed = false;
    bool wrong_side = false;
    bool under_floor = false;
    std::array<double, 2> own{};  // the voice's own cost with the lower voices' top at most 58, and above
};

// gospel_voicing_cost of every triple drawn from three candidate lists (top, middle, bottom) against
// one reference, melody pitch, chord and time. A search over triples runs it thousands of times a
// position, so each voice's and each pair's terms are worked out once here and only added up per
// triple, in the same order as the plain cost: the sums are the same to the last bit.
class GospelCostTable {
public:
    // Keeps references to `lists` and `chord`, which must outlive the table.
    GospelCostTable(const GospelRules& rules, const std::array<std::vector<double>, 3>& lists, const GospelVoicing& ref,
                    double melody, const GospelChord& chord, double time);
    // The cost of {lists[0][a], lists[1][b], lists[2][c]}, the bottom pitch under the middle one.
    double cost(std::size_t a, std::size_t b, std::size_t c) const;

private:
    static constexpr std::size_t kCoverageKeys = 12 * 12 * 12 * 2;
    const std::array<std::vector<double>, 3>& lists_;
    double melody_;
    const GospelChord& chord_;
    std::array<std::vector<GospelVoiceTerms>, 3> terms_;
    std::vector<double> top_mid_, top_low_, mid_low_;  // pair costs
    std::vector<bool> top_low_clash_, top_mid_clash_;
    std::vector<double> lower_pair_;  // four per middle-bottom pair, by the two clash flags
    std::array<std::vector<int>, 3> class_index_;  // each candidate's class 0..11, or -1
    // The chord coverage by the three classes and the lower voices' band, worked out on first use.
    mutable std::array<double, kCoverageKeys> coverage_;
    mutable std::bitset<kCoverageKeys> coverage_known_;
};

// Up to 16 pitches for voice i around its current pitch a, best first; [a] when nothing passes.
std::vector<double> gospel_voice_candidates(const GospelRules& rules, int voice, double current, double melody,
                                            const std::vector<double>& pitch_classes, std::optional<double> root);

// The voicing cost plus heavy terms for a top voice on or near the melody, missing chord tones on
// beats 0 and 2, voices off the chord, and a top voice under the melody unless `below` allows it.
double gospel_repair_cost(const GospelRules& rules, const GospelVoicing& v, const GospelVoicing& ref, double melody,
                          const GospelChord& chord, double time, bool below);
// The same from the voicing's gospel_voicing_cost.
double gospel_repair_cost(double voicing_cost, const GospelVoicing& v, double melody, const GospelChord& chord,
                          double time, bool below);

struct BottomVoiceBounds {
    double low;
    double floor;
    double ceiling;
    double mid;
    double melody;
};
bool keep_bottom_voice_candidate(const GospelRules& rules, const BottomVoiceBounds& b, double c);
void filter_bottom_voice_candidates(std::vector<double>& candidates, const GospelRules& rules,
                                    const BottomVoiceBounds& b);

struct ScoredVoicing {
    GospelVoicing voicing;
    double cost = 0.0;
};

struct GospelSearchSlot {
    std::optional<double> root;
    std::optional<double> third;
    std::vector<double> pitch_classes;
    std::vector<ScoredVoicing> voicings;  // at most 24, cheapest first
    std::size_t position = 0;
    GospelVoicing initial{};
    double melody = 0.0;
    double time = 0.0;
};

// The voicing a search value stands for: NaN the initial one, else an index (saturating).
const GospelVoicing& gospel_slot_voicing(const GospelSearchSlot& slot, double value);

// Moving from value x at slot i to value y at slot k: leaps (octaves most), voices leaping together,
// distances to the melody and spacings changing much; small bonuses for steps.
double gospel_transition_cost(const std::vector<GospelSearchSlot>& slots, double x, double y, std::size_t i,
                              std::size_t k);

// The chord at a time for one call: the chord plan read through `chord_symbol_quality` with the
// key's tonic (0 when absent).
class GospelChordReader {
public:
    GospelChordReader(const std::vector<SlotRecord>& records, double tonic);
    GospelChordReader(const GospelChordReader&) = delete;
    GospelChordReader& operator=(const GospelChordReader&) = delete;
    GospelChord at(double time) const;

private:
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    double tonic_;
};

// The melody pitch heard against position k at time t: note k, else the nearest by start.
double gospel_melody_pitch(const std::vector<Note>& melody, std::size_t k, double time);

// Whole-run search: re-chooses every voicing when some voice leaps an octave or more and the
// optimised run is at least 16 cheaper.
void gospel_voicing_search(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                           const std::vector<Note>& melody, const GospelChordReader& chords);
// Drops this thread's remembered slot searches (the next search then works every slot out).
void forget_gospel_voicing_searches();
// Per-position repair of what is still off the chord or too close to the melody.
void gospel_voicing_repair(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                           const std::vector<Note>& melody, const GospelChordReader& chords, double top_limit);

}  // namespace cantor::engine
