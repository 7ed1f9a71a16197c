/*
 * Reads skeleton planning requests from JSON and turns meter and pace settings into lengths in
 * beats. A full plan request goes through checked_skeleton_request, which checks it and then
 * orders its melody; the two configuration readers return what they read without either step.
 * Meter text passes from meter_text_numbers to meter_text_beats to meter_beats_per_bar, whose bar
 * length melody_aligned_harmonic_rhythm uses for the held and moderate paces.
 */
#include "engine/records/skeleton_request.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/records/generation_request_check.hpp"

namespace cantor::engine {

Result<PlanSkeletonRequest> checked_skeleton_request(Result<PlanSkeletonRequest> read) {
    read = checked_read(std::move(read), skeleton_request_refusal);
    // Runs only after the check has passed, since a failed result holds no request to reorder.
    if (read) put_melody_in_time_order(*read);
    return read;
}

Result<PlanSkeletonRequest> read_plan_skeleton_request(const Json& value) {
    return checked_skeleton_request(read_from_value<PlanSkeletonRequest>(value));
}
Result<SkeletonGenerationConfig> read_skeleton_generation_config(const Json& value) {
    return read_from_value<SkeletonGenerationConfig>(value);
}
Result<NeuralSkeletonConfig> read_neural_skeleton_config(const Json& value) {
    return read_from_value<NeuralSkeletonConfig>(value);
}

namespace {

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// A non-empty run of decimal digits as the nearest float; past the largest float, infinity.
std::optional<double> digits_value(std::string_view text) {
    // Needed before from_chars, which alone would take "1.5" or "-4" and would stop quietly after
    // the 4 in "4x".
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched on overflow, so without this line a huge number would read
    // as 0.
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return value;
}

}  // namespace

std::optional<MeterNumbers> meter_text_numbers(std::string_view meter) {
    const std::string_view whole = trimmed(meter);
    const auto slash = whole.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto top = digits_value(trimmed(whole.substr(0, slash)));
    // A second slash stays in this part and fails the digit test, so "4/4/4" gives nothing.
    const auto bottom = digits_value(trimmed(whole.substr(slash + 1)));
    if (!top || !bottom) return std::nullopt;
    return MeterNumbers{*top, *bottom};
}

std::optional<double> meter_text_beats(std::string_view meter) {
    const auto numbers = meter_text_numbers(meter);
    if (!numbers || numbers->top == 0 || numbers->bottom == 0) return std::nullopt;
    // "6/8" gives 6 * 4 / 8 = 3 beats.
    return numbers->top * 4 / numbers->bottom;
}

double meter_beats_per_bar(const std::optional<std::string>& meter) {
    return meter ? meter_text_beats(*meter).value_or(4) : 4;
}

std::string melody_aligned_harmonic_pace(const SkeletonGenerationConfig& config) {
    if (config.harmonicPace) return *config.harmonicPace;
    return config.heldChordRhythm.value_or(false) ? "held" : "busy";
}

double melody_aligned_harmonic_rhythm(const SkeletonGenerationConfig& config) {
    const std::string pace = melody_aligned_harmonic_pace(config);
    const double bar = meter_beats_per_bar(config.meter);
    // In "6/8" held gives 3 and moderate 1.5; beatsPerChord is ignored for both.
    if (pace == "held") return bar;
    if (pace == "moderate") return bar / 2;
    return config.beatsPerChord.value_or(1);
}

}  // namespace cantor::engine
