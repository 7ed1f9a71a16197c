// The sonority report: audits one finished generation note by note, comparing the chord planned
// at each melody note with what sounds at its start, and running the checks of the style's family
// (chordal, color, warmth, interval, quartal, counterpoint, pedal). Answers the
// "plan_sonority_report" command.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/sonority_report_records.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

// "chordal", "color", "warmth", "interval", "quartal", "counterpoint" or "pedal".
std::string_view sonority_style_family(StyleId style);

void push_sonority_issue(std::vector<SonorityIssue>& issues, std::string code, std::string severity,
                         std::string detail);

// 1 minus the issue penalties (error 0.4, warning 0.15, other 0.05) summed in order, floored at 0.
double sonority_fit_score(const std::vector<SonorityIssue>& issues);

// What the checks of one melody note read.
struct SonorityNoteContext {
    std::optional<double> plannedRoot;
    std::optional<std::string> plannedQuality;
    std::optional<std::vector<double>> plannedPitchClasses;
    std::vector<double> harmonyPitches;  // ascending
    double melodyPitch = 0.0;
    std::vector<double> scalePitchClasses;
    StyleId style = StyleId::None;
    Side side = Side::Below;  // below when the request has none
    double voiceCount = 1.0;
    const SonorityAssessment* previous = nullptr;
    const SonorityReading* reading = nullptr;
};

void check_planned_chord(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);
void check_color_tone(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues,
                      std::string_view code_without_color, std::string_view code_dropped, std::string_view style_label);
void check_label_and_bass(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);
void check_interval_roles(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);
void check_quartal_stack(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);
void check_melody_dissonance(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);
void check_pedal(const SonorityNoteContext& note, std::vector<SonorityIssue>& issues);

// Interval family only: onsets on one melody pitch whose interval pattern differs from a pattern
// held by at least 70% of them get "interval_inconsistency" and are rescored.
void mark_interval_inconsistency(StyleId style, std::vector<SonorityAssessment>& assessments);

// Each parallel fifth or octave left between two parts (the melody and every voice, sampled at every
// onset; onsets less than `onset_window` beats apart count as one, as humanised timing spreads them)
// becomes a "parallel_perfect" warning on the melody note sounding when the parts arrive there, and that
// note is rescored. For the styles whose profile forbids parallel perfects.
void mark_forbidden_parallels(std::vector<SonorityAssessment>& assessments, const std::vector<Note>& melody,
                              const std::vector<Voice>& voices, double onset_window);

// One assessment per melody note, in melody order. `is_minor` is only handed to the reading.
// Throws "finite pitches" when a sounding pitch is NaN.
std::vector<SonorityAssessment> build_sonority_assessments(
    const std::vector<Note>& melody, const std::vector<Voice>& voices, const std::vector<double>& scale_pitch_classes,
    StyleId style, Side placement, const std::optional<std::vector<double>>& chord_roots, const std::optional<std::vector<std::string>>& chord_qualities,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes, double voice_count, bool is_minor);

// The whole report for a generation that has run: the assessments, the consistency pass and the
// route. The generation pipeline's output feeds it directly.
SonorityReportResponse sonority_report_from_generation(
    const std::vector<Note>& melody, const std::vector<double>& scale_pitch_classes, StyleId style, Side placement,
    double voice_count, bool is_minor, const std::vector<Voice>& voices,
    const std::optional<std::vector<double>>& chord_roots, const std::optional<std::vector<std::string>>& chord_qualities,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes, std::string route);

// The report of a request whose generation answered `generation`: what sonority_report_worker
// does after generate_full succeeds (a failed generation fails the report with its error text).
SonorityReportResponse sonority_report_for_output(const PlanPipelineRequest& request,
                                                  const GenerateFullResponse& generation);

// The plan-sonority-report entry: runs generate_full (its error text comes back unchanged) and
// reports the generated voices against the melody.
Result<SonorityReportResponse> sonority_report_worker(const PlanPipelineRequest& request);

// Number texts of the issue details: a single float in shortest plain form ("60"), a float list
// with at least one decimal per element ("[60.0, 64.0]"), an integer list ("[3, -4]").
std::string sonority_float_text(double x);
std::string sonority_float_list_text(const std::vector<double>& values);
std::string sonority_int_list_text(const std::vector<long long>& values);

}  // namespace cantor::engine
