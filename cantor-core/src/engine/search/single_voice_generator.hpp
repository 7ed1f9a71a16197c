// The single-voice generator of the counterpoint route: one added voice against the melody, one
// pitch per melody note, chosen by a beam search with a one-note lookahead. Candidate pitches,
// the two per-candidate scorers and the placement filters of the upper pair and the lone lower
// voice live here too. The route calls generate_single_voice once per voice, in voice order.
#pragma once
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "engine/skeleton/counterpoint_policy_evaluator.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

// ---- candidate pitches ------------------------------------------------------------------------

// Scale tones of the range on the side (None: below; Both and Other keep either side) whose
// interval with the melody is allowed for that side (above refuses the fourth and anything more
// than 21 above).
std::vector<double> single_voice_candidates(double melodyPitch, const VoiceRange& range,
                                            const std::vector<double>& scale, Side side);

// Chord tones below the melody at least 2 from every other pitch; else the scale tones below it.
std::vector<double> chord_tone_candidates_below(double melodyPitch, const std::vector<double>& chordPitchClasses,
                                                const VoiceRange& range, const std::vector<double>& scale,
                                                const std::vector<double>& otherPitches);

// Offsets from the melody first (default -3, -4, -7, -8, -9, -5), then the scale tones of the
// octave below it; every pitch at least 2 from the other voices.
std::vector<double> offset_candidates_below(double melodyPitch, const VoiceRange& range,
                                            const std::vector<double>& scale, const std::vector<double>& otherPitches,
                                            const std::optional<std::vector<double>>& offsets = std::nullopt);

// ---- scoring ------------------------------------------------------------------------------------

struct SingleVoiceConfig {
    std::optional<double> repeatedNoteBonus;
    std::optional<double> chordToneBonus;
    std::optional<double> consonanceBonus;
    Side side = Side::None;  // None reads as below
    double contraryScore = 0.0;
    double obliqueScore = 0.0;
    double parallelScore = 0.0;
    double similarScore = 0.0;
    double stepScore = 0.0;
    double leapScore = 0.0;
    double intervalFitScore = 0.0;
    double repeatedNotePenalty = 0.0;
    std::optional<bool> rootPreference;
    bool singleBelowPolicy = false;
    bool pairAbovePolicy = false;
};

class SonorityMemo;
struct SingleVoiceSlotFacts;

struct SingleVoiceContext {
    std::optional<double> prevMelody;
    std::optional<double> prevVoice;
    std::optional<double> chordRoot;
    VoiceRange range;
    std::vector<double> chordPitchClasses;
    std::vector<double> scalePitchClasses;
    std::optional<std::string> chordQuality;
    std::optional<std::vector<double>> otherPitches;
    Side side = Side::None;
    double melodyPitch = 0.0;
    double leapCount = 0.0;
    bool strongBeat = false;
    bool leapFlag = false;
    bool minorKey = false;
    // Readings already taken, shared by the contexts that read the same sonority; none: each is
    // read anew.
    SonorityMemo* sonorities = nullptr;
    // What the scorers read of the melody pitch, chord and scale alone, worked out once for the
    // contexts that share them; none: read from the fields. Must agree with the fields.
    const SingleVoiceSlotFacts* facts = nullptr;
};

struct SingleVoiceSlotFacts {
    bool melodyDiatonic = false;   // the melody pitch's class is a scale class
    bool melodyChordTone = false;  // the melody pitch's class is a chord class
    ChordThirdSounding chordThird;  // of the chord's root and quality over its pitch classes
    // The chord's classes as bits (bit k: class k), when every one is a whole number.
    unsigned chordClassBits = 0;
    bool chordClassesWhole = false;
};

SingleVoiceSlotFacts single_voice_slot_facts(const SingleVoiceContext& context);

// Vertical readings by all they read (the added pitches, the melody pitch, the chord and the
// key), each taken once: the beam reads the same candidates under every state it extends, and
// the look-ahead and the next slot, and a line meets the same sonorities again slot after slot.
// References stay valid until `trim`.
class SonorityMemo {
public:
    const SonorityReading& read(std::span<const double> addedPitches, const SingleVoiceContext& context);
    struct PairReading {
        const SonorityReading& reading;
        const CounterpointPairClass& pairClass;
    };
    // The reading with its upper-pair classification on a strong or weak beat, the classification
    // too worked out once a reading.
    PairReading read_pair(std::span<const double> addedPitches, const SingleVoiceContext& context, bool strongBeat);
    // Forgets every reading when more than `limit` are kept, so a long melody holds a bounded
    // number; call it where no reading is referenced.
    void trim(std::size_t limit);

private:
    // All a reading reads of its context; the readings under one context are kept by added pitches.
    struct Key {
        double melody = 0.0;
        std::optional<double> root;
        std::optional<std::string> quality;
        std::vector<double> chord;
        std::vector<double> scale;
        bool minor = false;
    };
    // A key read in place from a context, so a look-up copies nothing.
    struct KeyView {
        double melody;
        const std::optional<double>& root;
        const std::optional<std::string>& quality;
        const std::vector<double>& chord;
        const std::vector<double>& scale;
        bool minor;
    };
    struct KeyOrder {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const;
        bool operator()(const Key& a, const KeyView& b) const;
        bool operator()(const KeyView& a, const Key& b) const;
    };
    // Added pitches in vector order, looked up from a span in place.
    struct AddedOrder {
        using is_transparent = void;
        bool operator()(std::span<const double> a, std::span<const double> b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };
    struct Kept {
        SonorityReading reading;
        std::optional<CounterpointPairClass> pairClass[2];  // weak beat, strong beat: when asked
    };
    using Readings = std::map<std::vector<double>, Kept, AddedOrder>;
    using Contexts = std::map<Key, Readings, KeyOrder>;
    // The readings kept under the context's key; none when the key holds a NaN or -0.
    Readings* readings_of(const SingleVoiceContext& context);
    Kept& kept(std::span<const double> addedPitches, const SingleVoiceContext& context);

    Contexts contexts_;
    // The contexts asked last: a slot's scoring and its look-ahead take turns with two.
    Contexts::iterator recent_[2];
    std::size_t recentCount_ = 0;
    std::size_t kept_ = 0;
    std::deque<Kept> unkeyed_;  // readings whose key holds a NaN or -0
};

// One partial line of the beam. The scoring reads only the line's last pitches, so a state keeps
// those and the generator keeps the whole lines in one shared history: extending a state copies
// a few pitches, not its line so far.
struct SingleVoiceBeamState {
    std::optional<double> prevVoice;
    std::optional<double> prevMelody;
    std::vector<double> path;   // the line's last pitches, at most kBeamPathTail of them
    std::size_t length = 0;     // the whole line's length
    std::ptrdiff_t line = -1;   // the line's last pitch in the generator's history; -1: empty
    double score = 0.0;
    double leapCount = 0.0;
    bool leapFlag = false;
};

// The repeat count reads the last 8 pitches, the pattern echo the last 25.
inline constexpr std::size_t kBeamPathTail = 32;

// The counterpoint route's scorer: motion, steps and leaps, interval fit, chord tones and the
// counterpoint policy for one voice below or two voices above.
double score_candidate_policy(double candidate, const SingleVoiceContext& context, const SingleVoiceConfig& config);

// The simpler table of terms (the plainScoring switch).
double score_candidate_plain(double candidate, const SingleVoiceContext& context, const SingleVoiceConfig& config);

// The chord a melody note sounds under, as the generator reads it from the skeleton.
struct SingleVoiceChord {
    std::vector<double> pitchClasses;
    std::optional<double> root;
    std::optional<std::string> quality;
};

// Context from the best beam state (its first; an empty beam leaves the previous pitches absent).
SingleVoiceContext build_single_voice_context(const Note& melodyNote, const std::vector<SingleVoiceBeamState>& beam,
                                              const SingleVoiceChord& chord, bool minorKey, bool strongBeat,
                                              const std::vector<double>& scale,
                                              const std::vector<double>& otherPitches, const VoiceRange& range,
                                              Side side);

// The vertical reading of the melody with the given added pitches under the context's chord.
SonorityReading candidate_sonority(std::span<const double> addedPitches, const SingleVoiceContext& context);
// The same through the context's memo when it has one, else read into `scratch`.
const SonorityReading& candidate_sonority(std::span<const double> addedPitches, const SingleVoiceContext& context,
                                          SonorityReading& scratch);

// 0 or negative: chord tones a semitone from a chromatic melody note, on weak beats only.
double chromatic_clash_penalty(const SonorityReading& report, const SingleVoiceContext& context);

// ---- placement filters --------------------------------------------------------------------------

struct UpperPairEvaluation {
    bool hasIssues = false;
    bool melodyChordTone = false;
    bool rootVoice = false;
    bool thirdVoice = false;
    bool rootReinterpreted = false;
    double chordToneVoices = 0.0;
    double pitch = 0.0;
    double pairScore = 0.0;
};

// Candidates for which the below-side policy raises neither "minor_restatement_below" nor
// "weak_chord_identity_below" (possibly none).
std::vector<double> filter_below_candidates(const std::vector<double>& candidates, const SingleVoiceContext& context);

UpperPairEvaluation score_upper_pair(double candidate, double lowerPitch, const SingleVoiceContext& context);

// The upper voice of a pair ranked against the one other pitch; never empty for a non-empty list.
std::vector<double> rank_second_voice_above(const std::vector<double>& candidates, const SingleVoiceContext& context);

// Per first-voice candidate, the evaluation of its best possible second voice above it (none
// when no second voice fits).
std::vector<std::optional<UpperPairEvaluation>> evaluate_first_voice_above(const std::vector<double>& candidates,
                                                                           const SingleVoiceContext& context,
                                                                           const VoiceRange& range);

// Pitches by pairScore, highest first, stable.
std::vector<double> order_by_pair_score(const std::vector<UpperPairEvaluation>& evaluations);

// The strictest tier that keeps something, ordered by pair score; the candidate list otherwise.
std::vector<double> choose_pair_tier(const std::vector<std::optional<UpperPairEvaluation>>& evaluations,
                                     const std::vector<double>& candidates, bool strongBeat);

// ---- the generator ------------------------------------------------------------------------------

double pattern_echo_penalty(const std::vector<Note>& melody, const std::vector<double>& path, double index,
                            double candidate, double others);

// One note per melody note (start, duration and velocity of the melody note, 0.7 without one).
Result<std::vector<Note>> generate_single_voice(const std::vector<Note>& melody, const HarmonicSkeleton& skeleton,
                                                const VoiceRange& range, const std::vector<double>& scale,
                                                const SingleVoiceConfig& config, const std::string& meter,
                                                const std::vector<std::vector<Note>>& otherVoices,
                                                std::optional<bool> candidateMode, std::optional<bool> plainScoring,
                                                double beamWidth);

}  // namespace cantor::engine
