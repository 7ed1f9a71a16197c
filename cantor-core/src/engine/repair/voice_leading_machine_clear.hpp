// Four-part and voice-leading machine-clear checks over the melody-note slices of the adapter
// chain: parallel perfects, overlaps and hidden/direct perfects between the parts ("voice-leading"),
// voices that crowd or mask the melody ("melody-clarity"), and four-part spacing, leading-tone
// doubling and voice leading ("satb"). The chain's four-part finalisation runs crowding, spacing
// and voice leading in this order; none of them changes a voice.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/repair/machine_clear_report.hpp"
#include "engine/repair/machine_clear_stages.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// ---- voice leading ----------------------------------------------------------------------------

struct VoiceLeadingClearInput {
    std::optional<std::vector<std::optional<std::string>>> partLabels;  // display name per voice
    std::optional<std::string> melodyLabel;                             // read only with partLabels
    std::vector<MelodyNoteSlice> slices;
    std::vector<std::uint8_t> sideFlags;  // its length is the number of voices looked at
    bool checkParallel = true;
    bool checkOverlap = true;
    bool checkHiddenDirect = true;
    bool parallelWarningOnly = false;
    bool overlapWarningOnly = false;
    bool hiddenDirectWarningOnly = true;
    bool allowOctaveLeapOverlap = false;
    bool allowInnerFallOverlap = false;
    bool allowUpperRiseOverlap = false;
    bool allowUpperFallOverlap = false;
    bool allowWideRiseOverlap = false;
    bool allowBelowRiseOverlap = false;
    bool allowBelowFallOverlap = false;
};

// A finding of the "voice-leading" and "satb" machines.
struct VoiceLeadingFinding {
    std::optional<double> noteIndex;  // the melody note the transition leads into
    std::optional<double> time;
    std::string code;
    std::string message;
    bool warningOnly = false;
};

struct VoiceLeadingSummary {
    double parallelPerfect = 0;
    double voiceOverlap = 0;
    double hiddenDirectPerfect = 0;
    double hard = 0;
    double warningOnly = 0;
};

using VoiceLeadingReport = MachineClearReport<VoiceLeadingFinding, VoiceLeadingSummary>;

MachineClearEvidence machine_clear_evidence(const VoiceLeadingFinding& finding);
bool finding_is_warning_only(const VoiceLeadingFinding& finding);

VoiceLeadingSummary count_voice_leading_findings(const std::vector<VoiceLeadingFinding>& findings);

// A part of the arrangement: the melody, or an added voice by index.
struct ArrangementPart {
    bool isVoice = false;
    std::size_t voiceIndex = 0;
    bool operator==(const ArrangementPart&) const = default;
};

// Name of a part in messages: the label when given, else "voice {}" and "melody".
std::string part_label(bool isVoice, std::size_t voiceIndex,
                       const std::optional<std::vector<std::optional<std::string>>>& partLabels,
                       const std::optional<std::string>& melodyLabel);

// Voices above the melody in descending index, the melody, then the voices below ascending.
std::vector<ArrangementPart> parts_top_down(const std::vector<std::uint8_t>& sideFlags);

// Reports parallel perfects, overlaps and hidden/direct perfects across every transition between
// consecutive slices; fewer than two slices are not evaluated.
VoiceLeadingReport voice_leading_machine_clear(const VoiceLeadingClearInput& input);

// ---- melody clarity -------------------------------------------------------------------------------

struct MelodyClarityInput {
    std::optional<double> aboveVoiceCount;
    std::optional<std::vector<std::uint8_t>> voiceSides;
    std::vector<Note> melody;
    std::vector<Voice> voices;
    std::optional<std::string> side;
    std::optional<std::string> styleId;
    std::uint8_t melodyPart = 0;  // 0 soprano, 1 alto, 2 tenor, 3 bass
};

struct MelodyClarityFinding {
    std::optional<double> noteIndex;
    std::optional<double> voiceIndex;  // only for "near_unison_competition"
    std::optional<double> time;
    std::string code;
    std::string message;
    bool warningOnly = false;
};

struct MelodyClaritySummary {
    double nearUnisonCompetition = 0;
    double crowdedMelodyBand = 0;
    double maskingRun = 0;
    double hard = 0;
    double warningOnly = 0;
};

using MelodyClarityReport = MachineClearReport<MelodyClarityFinding, MelodyClaritySummary>;

MachineClearEvidence machine_clear_evidence(const MelodyClarityFinding& finding);
bool finding_is_warning_only(const MelodyClarityFinding& finding);

std::vector<MachineClearCheck> crowding_checks();

// Reports voices within a whole tone of the melody (hard), two or more within a fourth (warning)
// and runs of crowded notes (warning).
MelodyClarityReport check_satb_crowding(const MelodyClarityInput& input);

// ---- four-part spacing and doubling ---------------------------------------------------------------

enum class SatbPart : std::uint8_t { Soprano = 0, Alto = 1, Tenor = 2, Bass = 3 };

struct SatbClearInput {
    std::optional<double> aboveVoiceCount;
    std::optional<double> tonic;  // the leading-tone check runs only with a tonic
    std::optional<std::vector<std::uint8_t>> voiceSides;
    std::vector<Note> melody;
    std::vector<Voice> voices;
    std::optional<std::string> side;
    std::uint8_t melodyPart = 0;  // 0..3
};

struct SatbSummary {
    double upperAdjacentSpacing = 0;
    double leadingToneDoubling = 0;
    double parallelPerfect = 0;
    double voiceOverlap = 0;
    double hard = 0;
    double warningOnly = 0;
};

using SatbReport = MachineClearReport<VoiceLeadingFinding, SatbSummary>;

// The four-part part of voice 0, 1, ...: the parts above the melody's part nearest first, then
// those below it; possibly fewer entries than voices.
std::vector<SatbPart> satb_voice_parts(std::uint8_t melodyPart, double voiceCount, double aboveCount);

std::vector<MachineClearCheck> satb_checks();

// Four-part spacing (hard), leading-tone doubling (warning) and the four-part voice leading.
SatbReport check_satb_spacing_doubling(const SatbClearInput& input);

// The same check over slices already built for `voiceCount` voices (`clone`, whose side flags it
// keeps); `input`'s melody and voices are not read. With `clone` a run of a longer grid's slices,
// the slice and transition findings are those of that run.
SatbReport check_satb_spacing_doubling_slices(const SatbClearInput& input, std::size_t voiceCount,
                                              const MachineClearInputClone& clone);

}  // namespace cantor::engine
