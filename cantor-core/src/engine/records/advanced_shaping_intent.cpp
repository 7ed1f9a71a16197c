/*
 * Reads the shaping records from JSON and turns their optional numbers into the settings the
 * engine uses. Spread and closeness share one three-way threshold; activity combines two values
 * into a chord density. A missing intent, or a missing value inside it, falls back to a middle
 * setting.
 */
#include "engine/records/advanced_shaping_intent.hpp"

namespace cantor::engine {

Result<ResolvedAdvancedShapingIntent> read_resolved_advanced_shaping_intent(const Json& value) {
    return read_from_value<ResolvedAdvancedShapingIntent>(value);
}
Result<SharedShapingIntent> read_shared_shaping_intent(const Json& value) {
    return read_from_value<SharedShapingIntent>(value);
}
Result<SharedActivityIntent> read_shared_activity_intent(const Json& value) {
    return read_from_value<SharedActivityIntent>(value);
}

namespace {
std::string_view three_way(double value, std::string_view low, std::string_view high) {
    // Both limits are inclusive: 0.35 gives low, 0.65 gives high and 0.5 gives "normal".
    if (value <= 0.35) return low;
    if (value >= 0.65) return high;
    return "normal";
}
}  // namespace

std::string_view shaping_spread_setting(const std::optional<ResolvedAdvancedShapingIntent>& intent) {
    const double spread = intent && intent->shared.spread ? *intent->shared.spread : 0.5;
    return three_way(spread, "compact", "open");
}

std::string_view shaping_closeness_setting(const std::optional<ResolvedAdvancedShapingIntent>& intent) {
    if (!intent) return "normal";
    // Closeness has no field of its own, so it is looked up among the extra keys; the number test
    // must come before the conversion.
    auto it = intent->shared.extraFields.find("closeness");
    if (it == intent->shared.extraFields.end() || !it->second.is_number()) return "normal";
    return three_way(it->second.get<double>(), "hug", "roomy");
}

std::optional<ActivityDensity> shaping_activity_density(const std::optional<ResolvedAdvancedShapingIntent>& intent,
                                                        std::string_view preset) {
    if (preset != "basic-triads" && preset != "smooth-pop-chords") return std::nullopt;
    const SharedActivityIntent* activity = intent && intent->shared.activity ? &*intent->shared.activity : nullptr;
    const double coverage = activity && activity->coverageDensity ? *activity->coverageDensity : 0.75;
    const double refresh = activity && activity->refreshRate ? *activity->refreshRate : 0.7;
    // Order matters: this needs both values high, while the next test needs just one low. Coverage
    // 1.0 with refresh 0.5 gives "sparse" at 4 beats; the defaults 0.75 and 0.7 give "normal" at
    // 2.
    if (coverage >= 0.95 && refresh >= 0.95) return std::nullopt;
    if (coverage <= 0.55 || refresh <= 0.55) return ActivityDensity{"sparse", 4};
    return ActivityDensity{"normal", 2};
}

}  // namespace cantor::engine
