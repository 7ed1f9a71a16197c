// The adapter chain's machine-clear stages: the role code of the four-part style, the lower-voice
// flags, the stages that run the machine-clear checks on the chain's voices (crowding report,
// probe, spacing review, four-part cost and its running score) and the low-clash gate of three smooth-pop voices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/repair/machine_clear_stages.hpp"
#include "engine/repair/voice_leading_machine_clear.hpp"

namespace cantor::engine {

// "soprano" 0, "tenor" 2, "bass" 3; "alto", anything else and an absent role 1 (exact text).
std::uint8_t four_part_role_code(const std::string* role);

// One flag per voice index 0..count-1: 1 when the voice is not in the bounds' upper group.
std::vector<std::uint8_t> lower_voice_flags(const AdapterBounds& bounds, std::size_t count);

// One melody note with the pitches the voices sound in its window (voice order).
struct SoundingSlice {
    std::size_t note_index = 0;
    double melody_pitch = 0.0;
    std::vector<double> voice_pitches;
};

std::vector<SoundingSlice> sounding_slices(const std::vector<Voice>& voices, const std::vector<Note>& melody,
                                           const std::string* side, const std::vector<std::uint8_t>& flags);

struct ProbeResult {
    bool order_or_overlap_violation = false;
    bool melody_harshness = false;
    bool placement_violation = false;
};

// The global machine-clear analysis over the voices' view, reduced to three flags. With no voices
// or an empty melody all three are false.
ProbeResult machine_clear_probe(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                const std::string* side, const std::vector<double>* scale, double bass_floor,
                                double voice_floor, const AdapterBounds& bounds);

// The same flags for the smooth-pop pair's machine-clear stage.
ProbeResult smooth_pop_pair_machine_clear(const std::vector<Voice>& voices, std::size_t count,
                                          const std::vector<Note>& melody, const std::string* side,
                                          const std::vector<double>* scale, double bass_floor, double voice_floor,
                                          const AdapterBounds& bounds);

// Codes of the crowding check's findings, with their warning-only flags.
struct StageFinding {
    std::string code;
    bool warning_only = false;
};

std::vector<StageFinding> crowding_report_stage(const std::vector<Voice>& voices, std::size_t count,
                                                const std::vector<Note>& melody, const std::string* side,
                                                const std::string* style_id, std::uint8_t role,
                                                const AdapterBounds& bounds);

bool has_finding(const std::vector<StageFinding>& findings, const std::string& code);
bool has_blocking_finding(const std::vector<StageFinding>& findings, const std::string& code);

// Number of blocking findings of the four-part spacing and doubling check.
std::size_t spacing_doubling_blocking_count(const std::vector<Voice>& voices, std::size_t count,
                                            const std::vector<Note>& melody, const std::string* side,
                                            std::optional<double> tonic, std::uint8_t role,
                                            const AdapterBounds& bounds);

// The four-part held-run flattener's cost of a candidate voice list: the blocking findings of the
// spacing check plus those of the four-part voice-leading check.
double four_part_machine_clear_cost(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                    const std::string* side, std::uint8_t role, std::optional<double> tonic,
                                    const AdapterBounds& bounds);

// four_part_machine_clear_cost of voices whose notes change pitch but never time. The slices are
// built once; a change is scored over the slices that hear a changed note and their neighbours,
// since every blocking finding of either check reads one slice or two adjacent ones.
class FourPartMachineClearScore {
public:
    struct NotePitch {
        std::size_t voice = 0;
        std::size_t note = 0;
        double pitch = 0.0;
    };

    FourPartMachineClearScore(const std::vector<Voice>& voices, const std::vector<Note>& melody,
                              const std::string* side, std::uint8_t role, std::optional<double> tonic,
                              const AdapterBounds& bounds);

    double value() const { return value_; }
    // Gives the notes their new pitches and returns the cost afterwards.
    double change(const std::vector<NotePitch>& changes);
    // Takes back the last change.
    void undo();

private:
    struct Heard {
        std::size_t voice = 0;
        std::size_t note = 0;
        std::size_t slice = 0;
        std::size_t sounding = 0;
    };
    struct Touched {
        std::size_t slice = 0;
        std::size_t sounding = 0;
        double pitch = 0.0;
        double previous = 0.0;
    };

    static bool heard_note_before(const Heard& a, const Heard& b);
    static void set_pitch(SoundingVoiceNote& s, double pitch, double melody_pitch);
    double window_cost(std::size_t first, std::size_t end);

    std::size_t count_ = 0;
    SatbClearInput spacing_;
    VoiceLeadingClearInput leading_;
    MachineClearInputClone grid_;
    std::vector<Heard> heard_;  // by voice, note and slice
    std::vector<Touched> touched_;
    double value_ = 0.0;
    double previous_ = 0.0;
};

// True when the spacing check or the four-part voice-leading check reports "voice_overlap" or
// "parallel_perfect".
bool four_part_overlap_found(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                             const std::string* side, std::optional<double> tonic, std::uint8_t role,
                             const AdapterBounds& bounds);

// The part-list stage: one view voice per index 0..count-1 holding, per melody note, the note the
// voice sounds in that note's window (velocity 0.86 when it has none, no id).
std::vector<Voice> machine_clear_voice_view(const std::vector<Voice>& voices, std::size_t count,
                                            const std::vector<Note>& melody, const std::string* side,
                                            const std::vector<std::uint8_t>& flags);

// The low-clash gate's own conditions: "smooth-pop-chords", three voices, side "above" or "both"
// with at least two above, a melody. The caller then runs the semitone gate and looks for a clash
// at a melody note of pitch 60 or lower.
bool low_clash_gate_applies(std::size_t count, std::optional<double> above_voice_count, const std::vector<Note>& melody,
                            Side side, StyleId style);

}  // namespace cantor::engine
