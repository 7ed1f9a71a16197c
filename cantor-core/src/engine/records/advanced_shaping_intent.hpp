// The user's texture choices for one generation request (spread, closeness, activity), carried
// as the optional advancedShaping of the generation input, and the settings the engine derives
// from them. Read only; every value is optional.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/records/record_json.hpp"

namespace cantor::engine {

struct SharedActivityIntent {
    std::optional<double> coverageDensity;  // 0..1
    std::optional<double> refreshRate;      // 0..1
    JsonMap extraFields;
    bool operator==(const SharedActivityIntent&) const = default;
};

struct SharedShapingIntent {
    std::optional<SharedActivityIntent> activity;
    std::optional<double> spread;  // 0..1
    JsonMap extraFields;           // articulation, closeness, color, groove, humanize, ...
    bool operator==(const SharedShapingIntent&) const = default;
};

struct ResolvedAdvancedShapingIntent {
    SharedShapingIntent shared;         // empty when the key is absent; null is refused
    std::optional<Json> presetSpecific;  // carried unchanged, never interpreted
    bool operator==(const ResolvedAdvancedShapingIntent&) const = default;
};

Result<ResolvedAdvancedShapingIntent> read_resolved_advanced_shaping_intent(const Json& value);
Result<SharedShapingIntent> read_shared_shaping_intent(const Json& value);
Result<SharedActivityIntent> read_shared_activity_intent(const Json& value);

// "compact" (spread at most 0.35), "open" (at least 0.65) or "normal"; spread 0.5 when absent.
std::string_view shaping_spread_setting(const std::optional<ResolvedAdvancedShapingIntent>& intent);

// "hug" (closeness at most 0.35), "roomy" (at least 0.65) or "normal"; the shared catch-all key
// closeness counts only when it is a JSON number.
std::string_view shaping_closeness_setting(const std::optional<ResolvedAdvancedShapingIntent>& intent);

struct ActivityDensity {
    std::string density;  // "sparse" or "normal"
    double beatsPerChord = 0;
    bool operator==(const ActivityDensity&) const = default;
};

// For "basic-triads" and "smooth-pop-chords": the skeleton density that the activity asks for
// (coverage 0.75 and refresh 0.7 when absent), or nothing when both are at least 0.95 (the
// configured density stays). Nothing for every other style.
std::optional<ActivityDensity> shaping_activity_density(const std::optional<ResolvedAdvancedShapingIntent>& intent,
                                                        std::string_view preset);

template <>
struct RecordSpec<SharedActivityIntent> {
    static constexpr std::string_view name = "SharedActivityIntent";
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("coverageDensity", &SharedActivityIntent::coverageDensity, Absent::optional),
                        field("refreshRate", &SharedActivityIntent::refreshRate, Absent::optional));
    static constexpr auto extra = &SharedActivityIntent::extraFields;
};

template <>
struct RecordSpec<SharedShapingIntent> {
    static constexpr std::string_view name = "SharedShapingIntent";
    static constexpr RecordForm form = RecordForm::catch_all;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("activity", &SharedShapingIntent::activity, Absent::optional),
                                                   field("spread", &SharedShapingIntent::spread, Absent::optional));
    static constexpr auto extra = &SharedShapingIntent::extraFields;
};

template <>
struct RecordSpec<ResolvedAdvancedShapingIntent> {
    static constexpr std::string_view name = "ResolvedAdvancedShapingIntent";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("shared", &ResolvedAdvancedShapingIntent::shared, Absent::defaulted),
                        field("presetSpecific", &ResolvedAdvancedShapingIntent::presetSpecific, Absent::defaulted));
};

}  // namespace cantor::engine
