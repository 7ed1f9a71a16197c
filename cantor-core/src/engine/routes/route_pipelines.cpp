/*
 * Turns a generation request into a voiced arrangement. The pipeline reduces the melody to its
 * line, moves voices to the other side where the register leaves no room, settles the skeleton
 * settings, plans the chords in tier 1, picks a route by name and runs it, then trims and tidies
 * what comes back. Normalisation comes first because the settings, the route and the side of each
 * voice are read from the placement it may change. The functions between normalisation and
 * dispatch are stages for the route runners: ranges, widened scale, snapping, and conversion to
 * and from repair voices. A random source made afresh for each run is handed to the routes that
 * draw, and its count of draws ends in the response.
 */
#include "engine/routes/route_pipelines.hpp"

#include "engine/records/generation_request_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/repair/apply_chord_bed_spread_cleanup.hpp"
#include "engine/repair/onset_map.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/theory/melody_line.hpp"
#include "engine/routes/generate_output_wrapping.hpp"
#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/routes/quality_metrics.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/records/profile_json_conversion.hpp"
#include "engine/routes/route_runners.hpp"
#include "engine/records/tier2_types.hpp"

namespace cantor::engine {
namespace {

// A profile that names no strategy, or an empty one, counts as chord-based, so leaving the field
// out selects the chord routes and the chord-style register rules.
bool is_chord_based(const std::optional<std::string>& strategy) {
    return !strategy || strategy->empty() || *strategy == "chord-based";
}

bool flag_on(const std::optional<bool>& flag) { return flag.has_value() && *flag; }

bool text_is(const std::optional<std::string>& text, const char* value) { return text && *text == value; }

// An empty melody gives minus infinity here and plus infinity in melody_bottom, so callers test
// for emptiness before they compare the result with a limit.
double melody_top(const std::vector<Note>& melody) {
    double top = -std::numeric_limits<double>::infinity();
    for (const auto& n : melody) top = std::max(top, n.pitch);
    return top;
}

double melody_bottom(const std::vector<Note>& melody) {
    double bottom = std::numeric_limits<double>::infinity();
    for (const auto& n : melody) bottom = std::min(bottom, n.pitch);
    return bottom;
}

// The rhythmic skeleton's last chord lasts a whole slot, which may run past the melody's last
// beat: the arrangement ends with the melody (articulation and humanising may still shade it).
void end_voices_with_the_melody(std::vector<GeneratedVoice>& voices, const std::vector<Note>& melody) {
    // The end is the latest note end, not the end of the last note in the list, since an earlier
    // note may ring longer. An empty melody would leave minus infinity and erase every note;
    // plan_pipeline answers that case before it gets here.
    double end = -std::numeric_limits<double>::infinity();
    for (const auto& n : melody) end = std::max(end, n.start + n.duration);
    for (auto& voice : voices) {
        // Dropping late starters first means each survivor starts before the end, so the trim
        // below leaves a positive length. With the melody ending at beat 16, a note from 14 to 18
        // is cut to 2 beats and one starting at 16 goes.
        std::erase_if(voice.notes, [&](const VoicedNote& n) { return n.start >= end; });
        for (auto& n : voice.notes) {
            if (n.start + n.duration > end) n.duration = end - n.start;
        }
    }
}

// These three styles are exempt from the spreading of a trio under a low melody; the gospel style
// has its own, lower threshold in normalize_pipeline_input.
bool excluded_from_trio(StyleId style) {
    return style_in(style, {StyleId::AddRichness, StyleId::QuartalVoicings, StyleId::GospelVoicings});
}

}  // namespace

// ---- Route contract -------------------------------------------------------------------------------

GenerationOutput empty_generation_output() { return empty_melody_generation_output(); }

// The overrides are laid over the profile in its JSON form and the whole is read back, so the
// profile's own reader decides whether each value fits. An override replaces the whole top-level
// value under its key; nested objects are not merged.
Result<VoiceLeadingProfile> apply_profile_overrides(const VoiceLeadingProfile& profile,
                                                    const std::map<std::string, Json>& overrides) {
    Json value = voice_leading_profile_to_value(profile);
    if (value.is_object()) {
        for (const auto& [key, override] : overrides) value[key] = override;
    }
    // A failed read is reported with a prefix that points at the overrides, since the profile on
    // its own came from a valid structure.
    auto merged = voice_leading_profile_from_value(value);
    if (!merged) return error_text("inner-voice profile overrides do not fit the profile: " + merged.error());
    return merged;
}

// ---- Normalisation --------------------------------------------------------------------------------

bool is_low_melody_below_trio(StyleId style, Side side, double voiceCount, const std::vector<Note>& melody) {
    // The emptiness test must stand before melody_bottom, which has no lowest note to give for an
    // empty melody. A lowest note of exactly 53 does not count as low.
    if (side != Side::Below || voiceCount != 3.0 || excluded_from_trio(style) || melody.empty()) return false;
    return melody_bottom(melody) < 53.0;
}

// Works on a copy and returns at the first rule that applies. redistributedAboveCount stays empty
// unless voices were moved, which is how callers tell a redistribution from a placement the
// request asked for.
NormalizedInput normalize_pipeline_input(const OracleInput& input) {
    NormalizedInput result{input, std::nullopt};
    // Placement, side and count change together, because later stages read them separately: the
    // side decides the ranges and the planner, the count decides which voice indices lie above.
    auto redistribute = [&](double above) {
        result.input.placement = "both";
        result.input.side = Side::Both;
        result.input.aboveVoiceCount = above;
        result.redistributedAboveCount = above;
    };
    const StyleId style = input.styleId;
    const auto& melody = input.melodyNotes;
    const bool chordBased = is_chord_based(input.styleProfile.voiceLeading.candidateStrategy);

    // Four-part writing keeps the requested placement; its voices get their room from the part
    // ranges in apply_four_part_role_ranges instead.
    if (style == StyleId::FourPartSatb) return result;

    if (input.side == Side::Above && input.voiceCount >= 3.0 && chordBased) {
        const double ceiling = melody.empty() ? 75.0 : melody_top(melody) + 15.0;
        double limit = 84.0;
        if (style == StyleId::BasicTriads) limit = 108.0;
        else if (style == StyleId::QuartalVoicings) limit = cw_no_quartal_3v_above_stack() ? 84.0 : 108.0;
        if (ceiling > limit) {
            redistribute(input.voiceCount - 1.0);
            return result;
        }
    }

    if (style == StyleId::GospelVoicings && input.voiceCount == 3.0 && input.side == Side::Below && !melody.empty()) {
        // Below 45 the gospel trio becomes two voices above and one below. This stands before the
        // general trio rule, which leaves the style out.
        if (melody_bottom(melody) < 45.0) {
            redistribute(2.0);
            return result;
        }
    }

    const bool trio = is_low_melody_below_trio(style, input.side, input.voiceCount, melody);
    if (chordBased) {
        if (trio) {
            // The lower the melody, the fewer voices stay under it: a lowest note of 40 puts two
            // above and one below, a lowest note of 48 puts one above and two below.
            redistribute(melody_bottom(melody) < 43.0 ? 2.0 : 1.0);
        } else if (input.voiceCount == 3.0 && input.side == Side::Both && !excluded_from_trio(style) &&
                   !melody.empty() && melody_bottom(melody) < 53.0) {
            redistribute(2.0);
        }
        return result;
    }
    // Strategies other than chord-based move a single voice above however low the melody lies, and
    // leave a trio already on both sides as it was asked for.
    if (trio) redistribute(1.0);
    return result;
}

// ---- Skeleton settings ------------------------------------------------------------------------------

bool prefers_phrase_sequence_planner(const OracleInput& input) {
    // The planner is considered for two voices above a melody-aligned skeleton and nothing else.
    // What follows measures how far the melody strays from the scale, how often it leaps and, for
    // one style, how much it repeats.
    if (input.skeletonMode != "melody-aligned" || input.voiceCount != 2.0 || input.side != Side::Above) {
        return false;
    }
    const auto& melody = input.melodyNotes;
    const double n = static_cast<double>(melody.size());
    double outOfScale = 0.0;
    for (const auto& note : melody) {
        const double r = std::fmod(note.pitch, 12.0);
        if (std::find(input.scalePitchClasses.begin(), input.scalePitchClasses.end(), r) == input.scalePitchClasses.end()) {
            outOfScale += 1.0;
        }
    }
    // The share of notes outside the scale, taken as zero for an empty melody to avoid dividing by
    // zero. Above 0.35 no style gets the planner.
    const double outShare = n == 0.0 ? 0.0 : outOfScale / n;
    if (outShare > 0.35) return false;
    double leaps = 0.0;
    for (std::size_t i = 1; i < melody.size(); ++i) {
        if (std::fabs(melody[i].pitch - melody[i - 1].pitch) >= 7.0) leaps += 1.0;
    }
    // A leap is seven semitones or more between neighbouring notes, and n notes have n - 1 steps.
    // Eleven notes with one leap give 0.1, which the gospel test still accepts; two leaps give
    // 0.2, which it does not.
    const double leapShare = melody.size() <= 1 ? 0.0 : leaps / (n - 1.0);
    const StyleId style = input.styleId;
    if (style == StyleId::QuartalVoicings) return !(leapShare > 0.1 && outShare < 0.2);
    if (style == StyleId::GospelVoicings) return outShare <= 0.25 && leapShare <= 0.1;
    if (style == StyleId::SmoothPopChords) {
        if (melody.size() <= 23) return true;
        // Counts how often the commonest pitch occurs by comparing each note with all the others,
        // so the work grows with the square of the melody's length. Melodies of 23 notes or fewer
        // have already been accepted, so the division by n below is never by zero.
        double most = 0.0;
        for (std::size_t i = 0; i < melody.size(); ++i) {
            double count = 0.0;
            for (const auto& other : melody) {
                if (other.pitch == melody[i].pitch) count += 1.0;
            }
            most = std::max(most, count);
        }
        const double repeatShare = most / n;
        // Of 24 notes, nine on one pitch give 0.375 and refuse the planner; eight give 0.333 and
        // go on to the next test.
        if (repeatShare > 0.35) return false;
        // A narrow exception: all of these must hold together, so a melody that leaps slightly
        // more or less than this band, or stays closer to the scale, is accepted.
        if (leapShare >= 0.09 && leapShare <= 0.12 && outShare >= 0.1 && repeatShare >= 0.28) return false;
        return true;
    }
    return false;
}

// Fills in what the base settings leave open. Values already in the base are kept, with two
// exceptions: the Picardy third can be switched on over them, and the density of the two
// activity-driven styles replaces theirs.
SkeletonSettings resolve_skeleton_settings(const OracleInput& input, const std::optional<SkeletonSettings>& base) {
    SkeletonSettings s = base.value_or(SkeletonSettings{});
    const auto& vl = input.styleProfile.voiceLeading;
    const bool melodicLine = text_is(vl.candidateStrategy, "melodic-line");

    // Stays empty when coverage and refresh are both at least 0.95, which leaves the base density
    // alone. The defaults of 0.75 and 0.7 give "normal" with 2 beats a chord; either one at 0.55
    // or less gives "sparse" with 4.
    std::optional<std::pair<std::string, double>> densityDecision;
    if (style_in(input.styleId, {StyleId::BasicTriads, StyleId::SmoothPopChords})) {
        double coverage = 0.75;
        double refresh = 0.7;
        if (input.advancedShaping && input.advancedShaping->shared.activity) {
            const auto& activity = *input.advancedShaping->shared.activity;
            if (activity.coverageDensity) coverage = *activity.coverageDensity;
            if (activity.refreshRate) refresh = *activity.refreshRate;
        }
        if (!(coverage >= 0.95 && refresh >= 0.95)) {
            if (coverage <= 0.55 || refresh <= 0.55) densityDecision = std::make_pair(std::string("sparse"), 4.0);
            else densityDecision = std::make_pair(std::string("normal"), 2.0);
        }
    }

    if (!s.plannerMode && prefers_phrase_sequence_planner(input)) s.plannerMode = "phrase-sequence-planner";

    // The request's override is asked first, so an explicit false hides a true in the profile. A
    // false wish leaves the base setting as it is rather than clearing it.
    const std::optional<bool> picardyWish =
        input.picardyThirdOverride ? input.picardyThirdOverride : vl.picardyThird;
    if (picardyWish && *picardyWish) s.picardyThird = true;

    // Three styles take this from the tension settings of their profile, and a missing or
    // non-boolean entry leaves it unset for later stages. Every other style gets a definite false.
    if (!s.useExtensions) {
        if (style_in(input.styleId, {StyleId::CloseHarmony, StyleId::QuartalVoicings, StyleId::GospelVoicings})) {
            const Json& tension = input.styleProfile.tension;
            if (tension.is_object()) {
                const auto it = tension.find("useExtensions");
                if (it != tension.end() && it->is_boolean()) s.useExtensions = it->get<bool>();
            }
        } else {
            s.useExtensions = false;
        }
    }

    // The melodic-line strategy is tested before the activity decision, so it wins where both
    // apply. It fills density and beats a chord when they are unset, whereas the activity decision
    // below overwrites them.
    if (melodicLine) {
        if (!s.density) s.density = "dense";
        if (!s.beatsPerChord) s.beatsPerChord = 1.0;
        // A counterpoint pair above a minor melody turns both substitution flags on; any other
        // melodic line sets them to false unless the base gave a value.
        const bool pairAbove = input.styleId == StyleId::Counterpoint && input.voiceCount == 2.0 && input.side == Side::Above;
        const bool flag = pairAbove ? input.isMinor : false;
        if (!s.penalizeAlternateRootImplication) s.penalizeAlternateRootImplication = flag;
        if (!s.useRealizationAwareSubstitutions) s.useRealizationAwareSubstitutions = flag;
        if (!s.realizationAwareSubstitutionIntensity) s.realizationAwareSubstitutionIntensity = "moderate";
    } else if (densityDecision) {
        s.density = densityDecision->first;
        s.beatsPerChord = densityDecision->second;
    }
    return s;
}

// ---- Route resolution and metadata ----------------------------------------------------------------

std::string resolve_route(const OracleInput& input) {
    // The order of the tests is the rule, since a profile may set several flags at once. Pedal and
    // diatonic-interval strategies win whatever the voice count, and shell fill is tried before
    // the hybrid route at three voices or more.
    const auto& vl = input.styleProfile.voiceLeading;
    const double n = input.voiceCount;
    if (text_is(vl.candidateStrategy, "pedal-voice") || text_is(vl.candidateStrategy, "diatonic-interval")) {
        return "per-voice-viterbi";
    }
    const bool chordBased = is_chord_based(vl.candidateStrategy);
    if (flag_on(vl.useShellFillAt3v) && chordBased && n >= 3.0) return "shell-fill";
    // The single-voice counterpoint flag keeps a chord-based profile off the hybrid route, but
    // with two or more voices the per-voice and sequential flags below are still read before it.
    if (chordBased && !flag_on(vl.useSingleVoiceCounterpoint)) {
        if (n == 2.0) return "hybrid-multi-voice";
        if (n >= 3.0 && (flag_on(vl.useHybridAt3v) || vl.allowParallelPerfects)) return "hybrid-multi-voice";
    }
    if (n >= 2.0) {
        if (flag_on(vl.usePerVoiceViterbi)) return "per-voice-viterbi";
        if (flag_on(vl.useSequentialMultiVoice)) return "sequential-multi-voice";
    }
    if (flag_on(vl.useSingleVoiceCounterpoint)) return "counterpoint";
    // Whatever met no test ends here, such as a single chord-based voice with no flags set.
    // route_dispatch likewise treats this name as its remaining case.
    return "simultaneous-viterbi-tier3";
}

// Stamps an output the route has already built, so it must run after dispatch. The planner and
// phrase fields come from the tier 1 report, so they describe the planning and not the voicing.
void apply_run_metadata(GenerationOutput& output, const Tier1Result& tier1, const std::string& route,
                        double configured) {
    auto& m = output.metadata;
    stamp_tier3_route(m, route, configured);
    m.plannerMode = tier1.report.plannerMode;
    m.phraseDetectionMethod = tier1.report.phraseDetectionMethod;
    m.phraseModelLoaded = tier1.report.phraseModelLoaded;
    m.phraseDetectionConfidence = tier1.report.phraseDetectionConfidence;
    m.plannerDiagnostics = tier1.report.plannerDiagnostics;
}

std::uint32_t seed_to_u32(double seed) { return to_uint32(seed); }

// ---- Shared runner stages -------------------------------------------------------------------------

RouteInput build_route_input(const OracleInput& input, const Tier1Result& tier1) {
    RouteInput r;
    r.analysis = tier1.analysis;
    r.profile = input.styleProfile.voiceLeading;
    r.style = input.styleId;
    r.aboveVoiceCount = input.aboveVoiceCount;
    r.melodyNotes = input.melodyNotes;
    r.skeleton = tier1.skeleton;
    r.tensionCurve = tier1.tensionCurve;
    r.phrases = tier1.phrases;
    r.scalePitchClasses = input.scalePitchClasses;
    r.registerSegments = tier1.registerSegments;
    // The slots are worked out from the profile as given, before the changes to it further down.
    // The placement test below then reads these slots, so this has to come first.
    r.voiceRanges = build_tier2_voice_slots(tier1.melodyStats.lowest, tier1.melodyStats.highest, r.profile,
                                            input.voiceCount, input.side, input.aboveVoiceCount);
    r.durationMode = input.durationMode;
    r.side = input.side;
    r.voiceCount = input.voiceCount;

    auto& vl = r.profile;
    if (text_is(vl.candidateStrategy, "melodic-line") && vl.melodicLineConfig && !r.voiceRanges->empty()) {
        // A reference into the copy held by the route input, so settling the placement here leaves
        // the request's own profile unchanged.
        auto& config = *vl.melodicLineConfig;
        const std::string side = config.placement.value_or("either");
        if (side != "either") {
            const double spacing = config.minMelodySpacing.value_or(2.0);
            const VoiceRange& slot = r.voiceRanges->front();
            // The first slot decides for the line. With a melody from 60 to 72 and the default
            // spacing of 2, above fits if the slot reaches 74 and below fits if it goes down to
            // 58.
            const bool fitsAbove = slot.max >= tier1.melodyStats.highest + spacing;
            const bool fitsBelow = slot.min <= tier1.melodyStats.lowest - spacing;
            std::string next = side;
            // The wished side is kept if it fits, then the opposite side is tried, and "either" is
            // left when neither has room.
            if (side == "above") next = fitsAbove ? "above" : (fitsBelow ? "below" : "either");
            else if (side == "below") next = fitsBelow ? "below" : (fitsAbove ? "above" : "either");
            else next = (fitsAbove || fitsBelow) ? side : "either";
            if (next != side) config.placement = next;
        }
    }
    // Voices meant to lie above the melody would otherwise be charged for passing its ceiling, so
    // the penalty is dropped when any may be placed there.
    if (input.side == Side::Above || input.side == Side::Both) vl.melodyCeilingPenalty = 0.0;
    return r;
}

// Joins the scale with the tones of every planned chord, scale first and without duplicates, so
// that scale_snap leaves a chord tone from outside the scale where it is.
std::vector<double> augment_scale_pitch_classes(const std::vector<double>& scale, const Tier1Result& tier1) {
    std::vector<double> aug;
    auto add = [&](double v) {
        if (std::find(aug.begin(), aug.end(), v) == aug.end()) aug.push_back(v);
    };
    for (double v : scale) add(v);
    for (const auto& state : tier1.skeleton.skeleton) {
        for (double v : numeral_chord_template(state.chord, tier1.skeleton.tonic, tier1.skeleton.isMinor)) add(v);
    }
    return aug;
}

namespace {

const char* const kParts[4] = {"soprano", "alto", "tenor", "bass"};

// Numbers the parts from the top, soprano 0 to bass 3, so the difference of two numbers tells
// which part is higher and by how many places. An unknown role gives -1, which callers treat as no
// role.
double part_number(const std::string& role) {
    for (int i = 0; i < 4; ++i) {
        if (role == kParts[i]) return i;
    }
    return -1.0;
}

// k is the part's place relative to the melody's part, negative above it, and k + 3 is the table
// index. One place above gives 3 to 10 semitones over the melody, one below gives -10 to -3. Zero
// is refused, being the melody's own part, as are fractions.
bool role_offsets(double k, double& low, double& high) {
    static const double lows[7] = {14, 8, 3, 0, -10, -17, -24};
    static const double highs[7] = {24, 17, 10, 0, -3, -8, -14};
    if (k < -3.0 || k > 3.0 || k == 0.0 || std::floor(k) != k) return false;
    const auto idx = static_cast<std::size_t>(k + 3.0);
    low = lows[idx];
    high = highs[idx];
    return true;
}

}  // namespace

void fit_four_part_role_ranges(std::vector<VoiceRange>& ranges, const std::vector<std::string>& roles,
                               double melodyRole, double melodyLowest, double melodyHighest) {
    for (std::size_t i = 0; i < ranges.size() && i < roles.size(); ++i) {
        const double role = part_number(roles[i]);
        if (role < 0.0) continue;
        double lowOffset = 0.0, highOffset = 0.0;
        if (!role_offsets(role - melodyRole, lowOffset, highOffset)) continue;
        // The part's window is widened by two semitones at each end and cut to the slot's own
        // range. For an alto under a soprano melody from 60 to 72 the window is 48 to 71: 60 - 10
        // - 2 and 72 - 3 + 2.
        double low = std::max(ranges[i].min, melodyLowest + lowOffset - 2.0);
        double high = std::min(ranges[i].max, melodyHighest + highOffset + 2.0);
        // A window under eight semitones is reopened around its centre: 50 to 55 has its centre at
        // 52.5 and becomes 48 to 57. The reopened window may pass the slot's old limits, and is
        // held to 40 to 84 instead.
        if (high - low < 8.0) {
            const double centre = (low + high) / 2.0;
            low = std::max(40.0, std::floor(centre - 4.0));
            high = std::min(84.0, std::ceil(centre + 4.0));
        }
        // Holding to those bounds can turn a window inside out: a centre of 95 gives 91 to 84.
        // Such a slot keeps the range it had.
        if (low < high) {
            ranges[i].min = low;
            ranges[i].max = high;
        }
    }
}

std::vector<VoiceRange> apply_four_part_role_ranges(const OracleInput& input, const MelodyStats& stats,
                                                    std::vector<VoiceRange> ranges) {
    if (input.styleId != StyleId::FourPartSatb || !input.resolvedFourPartRole || ranges.empty()) return ranges;
    const double r = part_number(*input.resolvedFourPartRole);
    if (r < 0.0) return ranges;
    const double n = input.voiceCount;
    double above = 0.0;
    if (input.side == Side::Both) above = 1.0;
    else if (input.side == Side::Above) above = n;
    if (input.aboveVoiceCount) above = *input.aboveVoiceCount;
    // A count that is not a number is tested for by name, because min and max give different
    // answers with it depending on argument order. It ends as zero voices above.
    above = (std::isnan(above) || std::isnan(n)) ? std::nan("") : std::min(std::max(above, 0.0), n);
    const double aboveCount = std::isnan(above) ? 0.0 : above;

    const auto clamp_count = [](double v, double hi) {
        if (std::isnan(v)) return 0.0;
        return std::min(std::max(std::trunc(v), 0.0), hi);
    };
    // The voices on each side are capped by the parts that exist there: r above the melody's part
    // and 3 - r below. A melody in the alto with three voices, one above, gives one and two.
    const double u = clamp_count(aboveCount, r);
    const double w = clamp_count(std::max(n - aboveCount, 0.0), 3.0 - r);
    std::vector<std::string> roles;
    // Roles are listed outward from the melody, those above first, and are matched to the ranges
    // by index. The ranges must therefore come in the same order; in the alto example that is
    // soprano, tenor, bass.
    for (double k = 1; k <= u; ++k) roles.push_back(kParts[static_cast<int>(r - k)]);
    for (double k = 1; k <= w; ++k) roles.push_back(kParts[static_cast<int>(r + k)]);
    fit_four_part_role_ranges(ranges, roles, r, stats.lowest, stats.highest);
    return ranges;
}

namespace {

// Voices above the melody take the lowest indices. With both sides in use and no count given, one
// voice goes above if there are at least two, otherwise none.
Side expected_side(const OracleInput& input, double voiceTotal, std::size_t k) {
    if (input.side == Side::Above) return Side::Above;
    if (input.side == Side::Both) {
        const double a = input.aboveVoiceCount ? *input.aboveVoiceCount : (voiceTotal >= 2.0 ? 1.0 : 0.0);
        return a > static_cast<double>(k) ? Side::Above : Side::Below;
    }
    return Side::Below;
}

}  // namespace

// A request with no side is treated as below, in step with expected_side.
Side repair_side(const OracleInput& input) { return input.side == Side::None ? Side::Below : input.side; }

std::vector<std::size_t> voice_indices_on_side(const OracleInput& input, Side side, double voiceCount) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; static_cast<double>(i) < voiceCount; ++i) {
        if (expected_side(input, voiceCount, i) == side) indices.push_back(i);
    }
    return indices;
}

// Tells whether a note is already at an interval its harmony style asks for, so that snapping to
// the scale does not pull it off that interval. It needs an explicit placement and one of the
// three interval styles.
bool holds_interval_target(const OracleInput& input, const std::vector<double>& slotMelody, double voiceTotal,
                           std::size_t voiceIndex, std::size_t noteIndex, double pitch) {
    if (!input.placement) return false;
    if (!style_in(input.styleId,
                  {StyleId::SimpleHarmony3rds, StyleId::SimpleHarmony6ths, StyleId::SimpleHarmonyOctavesFifths})) {
        return false;
    }
    if (slotMelody.empty()) return false;
    // Notes are paired with melody slots by index, and any beyond the last slot are measured
    // against the last pitch.
    const double melody = noteIndex < slotMelody.size() ? slotMelody[noteIndex] : slotMelody.back();
    if (pitch == melody) return false;
    const Side side = pitch > melody ? Side::Above : Side::Below;
    // A voice that has crossed to the wrong side of the melody gets no exemption, even at the
    // right distance.
    if (expected_side(input, voiceTotal, voiceIndex) != side) return false;
    const auto onSide = voice_indices_on_side(input, side, voiceTotal);
    double position = -1.0;
    for (std::size_t k = 0; k < onSide.size(); ++k) {
        if (onSide[k] == voiceIndex) position = static_cast<double>(k);
    }
    const double distance = std::fabs(pitch - melody);
    IntervalFamilyVoice voice;
    voice.style = input.styleId;
    voice.placement = input.side;
    voice.voice_count = voiceTotal;
    voice.voice_side = side;
    voice.position_known = position >= 0.0;
    voice.side_position = position;
    const auto targets = interval_family_target_set(voice);
    // The target set is compared with the full distance, so octaves matter. The vertical set tried
    // afterwards is compared within one octave: a distance of 16 semitones is looked up as 4.
    if (targets && std::find((*targets)->begin(), (*targets)->end(), distance) != (*targets)->end()) return true;
    const auto allowed = interval_family_vertical_set(voice);
    if (!allowed) return false;
    const double cls = std::fmod(distance, 12.0);
    return std::find((*allowed)->begin(), (*allowed)->end(), cls) != (*allowed)->end();
}

// Changes the pitches in place. The result says whether a note outside the widened scale was met
// and not exempt, not whether it was moved.
bool scale_snap(std::vector<GeneratedVoice>& voices, const OracleInput& input, const std::vector<double>& slotMelody,
                const std::vector<double>& aug) {
    const double total = static_cast<double>(voices.size());
    auto in_aug = [&](double p) { return std::find(aug.begin(), aug.end(), pitch_class(p)) != aug.end(); };
    bool met = false;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        for (std::size_t j = 0; j < voices[k].notes.size(); ++j) {
            double& p = voices[k].notes[j].pitch;
            if (holds_interval_target(input, slotMelody, total, k, j, p)) continue;
            if (in_aug(p)) continue;
            met = true;
            // Searches outward a semitone at a time and tries down before up, so a tie goes to the
            // lower pitch. With C, D, E, G and A allowed, 66 moves up to 67 because 65 is not
            // allowed. Six steps each way reach every pitch class, so a whole-number pitch stays
            // put only if the set holds nothing it can land on.
            for (double d = 1.0; d <= 6.0; d += 1.0) {
                if (in_aug(p - d)) {
                    p -= d;
                    break;
                }
                if (in_aug(p + d)) {
                    p += d;
                    break;
                }
            }
        }
    }
    return met;
}

// Pitch classes are placed from 60 upward in the order the chord lists them, not stacked by
// height: 7, 11 and 2 become 67, 71 and 62. build_output_chord_states spells its chords the same
// way.
std::vector<ChordPitchSlot> chord_pitch_slots(const std::vector<ChordState>& states, double tonic) {
    std::vector<ChordPitchSlot> slots;
    slots.reserve(states.size());
    for (const auto& state : states) {
        ChordPitchSlot slot;
        slot.chord = state.chord;
        for (double pc : numeral_pitch_classes(state.chord, tonic)) slot.pitches.push_back(pc + 60.0);
        slot.position = state.position;
        slots.push_back(std::move(slot));
    }
    return slots;
}

std::vector<Voice> to_repair_voices(const std::vector<GeneratedVoice>& lines, double velocity, bool sequential,
                                    double firstIndex) {
    std::vector<Voice> voices;
    voices.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Either numbers the voices in a row from firstIndex or keeps each line's own index
        // without its fraction; an index that is not a number becomes 0.
        double number = sequential ? firstIndex + static_cast<double>(i) : std::trunc(lines[i].voiceIndex);
        if (std::isnan(number)) number = 0.0;
        Voice voice;
        // The comparison with zero turns a negative zero, which truncating -0.5 gives, into a
        // plain one before it is written into the id.
        voice.id = "voice-" + shortest_number_text(number == 0.0 ? 0.0 : number);
        for (const auto& entry : lines[i].notes) {
            Note note;
            note.pitch = entry.pitch;
            note.start = entry.start;
            note.duration = entry.duration;
            note.velocity = velocity;
            voice.notes.push_back(note);
        }
        voices.push_back(std::move(voice));
    }
    return voices;
}

std::vector<GeneratedVoice> renumber_voices(const std::vector<GeneratedVoice>& lines, double firstIndex) {
    std::vector<GeneratedVoice> out = lines;
    for (std::size_t i = 0; i < out.size(); ++i) out[i].voiceIndex = firstIndex + static_cast<double>(i);
    return out;
}

std::vector<std::vector<double>> voice_pitch_lists(const std::vector<GeneratedVoice>& lines) {
    std::vector<std::vector<double>> lists;
    for (const auto& line : lines) {
        std::vector<double> pitches;
        for (const auto& n : line.notes) pitches.push_back(n.pitch);
        lists.push_back(std::move(pitches));
    }
    return lists;
}

// Brings back pitches alone, so the timing stays that of the original lines. Voices and notes are
// paired by index, so the repair must not have reordered them; anything beyond the shorter list or
// maxVoices is left untouched.
void copy_back_pitches(std::vector<GeneratedVoice>& lines, const std::vector<Voice>& repaired, std::size_t maxVoices) {
    const std::size_t voices = std::min({lines.size(), repaired.size(), maxVoices});
    for (std::size_t k = 0; k < voices; ++k) {
        const std::size_t notes = std::min(lines[k].notes.size(), repaired[k].notes.size());
        for (std::size_t i = 0; i < notes; ++i) lines[k].notes[i].pitch = repaired[k].notes[i].pitch;
    }
}

std::vector<VoicedChord> build_output_chord_states(const std::vector<ChordState>& states, double tonic) {
    std::vector<VoicedChord> chords;
    chords.reserve(states.size());
    for (const auto& state : states) {
        VoicedChord chord;
        chord.position = state.position;
        chord.chord = state.chord;
        for (double pc : numeral_pitch_classes(state.chord, tonic)) chord.voicing.push_back(pc + 60.0);
        chord.inversion = 0.0;
        chords.push_back(std::move(chord));
    }
    return chords;
}

// Gives one pitch a chord state, or an empty list for an empty melody, which holds_interval_target
// takes as nothing to measure against.
std::vector<double> melody_pitches_at_slots(const std::vector<Note>& melody, const std::vector<ChordState>& states) {
    std::vector<double> pitches;
    if (melody.empty()) return pitches;
    pitches.reserve(states.size());
    const SoundingNoteIndex sounding(melody);
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Where no note is found at the slot's position, the melody note with the same index
        // stands in, or the last one when the slots outnumber the notes, so the list stays level
        // with the states.
        if (const Note* note = sounding.at(states[i].position)) pitches.push_back(note->pitch);
        else pitches.push_back(i < melody.size() ? melody[i].pitch : melody.back().pitch);
    }
    return pitches;
}

GenerationOutput assemble_route_output(std::vector<GeneratedVoice> voices, std::vector<VoicedChord> chordStates,
                                       const std::vector<double>& slotMelody, double relaxationLevel,
                                       std::vector<double> aug) {
    GenerationOutput output = empty_generation_output();
    // The metrics read the voices and chords, so they are computed before both are moved into the
    // output.
    output.qualityScore = compute_quality_metrics(voices, slotMelody, chordStates);
    output.metadata.relaxationLevel = relaxationLevel;
    output.voices = std::move(voices);
    output.chordStates = std::move(chordStates);
    output.augmentedScalePitchClasses = std::move(aug);
    output.refinementIterations = 0.0;
    return output;
}

// ---- Pipeline ---------------------------------------------------------------------------------------

Result<GenerationOutput> route_dispatch(const OracleInput& input, const Tier1Result& tier1,
                                        const RecordedPhraseDetection& phraseDetection, const Tier3Settings& settings,
                                        CountingRandomSource& random, const EngineClock& clock) {
    // The names compared here must match those resolve_route returns, because a name that is not
    // recognised falls through to the last route.
    const std::string route = resolve_route(input);
    if (route == "shell-fill") return run_shell_fill_route(input, tier1, phraseDetection, random, clock);
    // This route is given no random source, so its response reports zero draws.
    if (route == "counterpoint") return run_counterpoint_route(input, tier1);
    if (route == "per-voice-viterbi") return run_per_voice_viterbi_route(input, tier1, phraseDetection, random);
    if (route == "hybrid-multi-voice") return run_hybrid_multi_voice_route(input, tier1, phraseDetection, random, clock);
    if (route == "sequential-multi-voice") {
        return error_text("input.styleProfile.voiceLeading.useSequentialMultiVoice is true; the engine has no "
                          "sequential multi-voice route: leave it out or set it to false");
    }
    return run_simultaneous_viterbi_route(input, tier1, phraseDetection, settings, random, clock);
}

NormalizedInput normalize_on_melody_line(const OracleInput& input) {
    const MelodyLine line = melody_line(input.melodyNotes);
    // A melody that is already a single line needs no copy. Otherwise the line replaces the melody
    // in the normalised input, while the caller's request still holds all the notes.
    if (line.whole) return normalize_pipeline_input(input);
    OracleInput on_line = input;
    put_melody_line(on_line, line);
    return normalize_pipeline_input(on_line);
}

Result<PipelineResponse> plan_pipeline(const PlanPipelineRequest& given) {
    // Callers that build the request in memory (the plug-in, tests) meet the same bounds as the readers.
    if (auto refusal = generation_request_refusal(given)) return error_text(std::move(*refusal));
    // The melody as its onsets are struck: a double stop rolled by a few ticks is one onset of the line.
    const std::optional<PlanPipelineRequest> struck = with_melody_as_struck(given);
    // The reference points into `struck` when the melody was changed, so that optional has to live
    // as long as the request is read.
    const PlanPipelineRequest& request = struck ? *struck : given;
    // The plan and the voices are written against the melody's line, and so is the room each side leaves.
    const MelodyLine line = melody_line(request.input.melodyNotes);
    NormalizedInput normalized = normalize_on_melody_line(request.input);
    const std::vector<PhraseBoundary> phrases = phrases_on_line(request.phrases, line);
    const OracleInput& input = normalized.input;

    SoftRedistribution soft;
    soft.aboveVoiceCount = normalized.redistributedAboveCount;
    soft.placement = input.placement;

    // An empty melody is a valid request with an empty answer. It is settled before the seed is
    // asked for, so it needs none, and before any step that looks for a highest or last note.
    if (input.melodyNotes.empty()) {
        PipelineResponse response;
        response.tier3Output = empty_generation_output();
        response.softRedistribution = soft;
        response.route = "empty-melody";
        response.draws = 0.0;
        return response;
    }
    if (flag_on(input.styleProfile.voiceLeading.neuralVoicingEnabled)) {
        return error_text("input.styleProfile.voiceLeading.neuralVoicingEnabled is true; the engine has no neural "
                          "voicing: leave it out or set it to false");
    }
    // The seed is checked before tier 1: the answer is the same and no planning work is wasted.
    if (!request.seed) {
        return error_text("the request has no seed; add \"seed\" with any whole number: the same seed gives the same "
                          "arrangement again");
    }
    if (input.voiceCount > kMaxVoiceCount) {
        return error_text(voice_count_refusal(request.input.voiceCount));
    }

    const SkeletonSettings settings = resolve_skeleton_settings(input);
    // The chord styles plan their phrase ends for the melody as the lowest part where every voice lies
    // above it (so placed, or restacked above it after the voicing although the trio was spread) and
    // two or more of them make the triad a 6/4 would be.
    const bool melodyLowest =
        style_traits(input.styleId).chord_style && input.voiceCount >= 2.0 &&
        (input.side == Side::Above ||
         (request.input.voiceCount == 3.0 && stacks_three_voices_above_melody(request.input.side, input.styleId)));
    // The notes struck with a line note beside it: a double stop's lower note.
    std::vector<Note> struck_beside;
    // Walks the request's full melody, since line_note_of is indexed by it and the normalised
    // input holds the line alone. If two notes start together and the line keeps the upper, the
    // lower is collected; a note starting later than its line note is not.
    for (std::size_t i = 0; i < request.input.melodyNotes.size() && !line.whole; ++i) {
        const Note& m = request.input.melodyNotes[i];
        const Note& struck = line.notes[line.line_note_of[i]];
        if (std::fabs(m.start - struck.start) < 1e-6 && m.pitch != struck.pitch) struck_beside.push_back(m);
    }
    auto planned = tier1_orchestrator(input, settings, phrases, request.phraseDetection, melodyLowest, struck_beside);
    if (!planned) return error_text(planned.error());
    Tier1Result tier1 = std::move(planned).value();
    // Pinned chords go into the skeleton after planning and before the route, so the voices are
    // written against them. The rest of the tier 1 result, such as the tension curve, stays as
    // planned.
    if (!request.pinnedChords.empty()) {
        const Status pinned = apply_pinned_chords(tier1.skeleton.skeleton, request.pinnedChords);
        if (!pinned) return error_text(pinned.error());
    }

    const std::string route = resolve_route(input);
    // This budget is recorded in the metadata; the settings handed to the route are built
    // separately below.
    const double budget = tier3_iteration_budget(input.styleId, route);

    // A fresh source for each call, so no draws from an earlier run carry over and the count
    // reported at the end belongs to this one.
    CountingRandomSource random(RandomSource::seeded(seed_to_u32(*request.seed)));
    const EngineClock clock = zero_clock();
    auto routed = route_dispatch(input, tier1, request.phraseDetection, Tier3Settings{0.0, false}, random, clock);
    if (!routed) return error_text(routed.error());
    GenerationOutput output = std::move(routed).value();
    // Trimmed before the chord-bed cleanup, so that step works on the notes as they will sound at
    // the end of the melody.
    end_voices_with_the_melody(output.voices, input.melodyNotes);

    // The cleanup works on its own list of slots. Their pitches are copied back afterwards so the
    // chord states in the output agree with the bed as it was left.
    std::vector<ChordPitchSlot> slots;
    for (const auto& chord : output.chordStates) slots.push_back(ChordPitchSlot{chord.chord, chord.voicing, chord.position});
    apply_chord_bed_spread_cleanup(output.voices, slots, input);
    for (std::size_t i = 0; i < slots.size() && i < output.chordStates.size(); ++i) {
        output.chordStates[i].voicing = slots[i].pitches;
    }
    apply_run_metadata(output, tier1, route, budget);
    if (input.styleId == StyleId::OpenHarmony3rds) {
        output.metadata.openThirdsOrientation = open_thirds_orientation(input.styleProfile.voiceLeading);
    }

    PipelineResponse response;
    response.tier3Output = std::move(output);
    response.softRedistribution = soft;
    response.route = route;
    response.draws = static_cast<double>(random.draws());
    return response;
}

// Adds the hold to the MIDI range, which plan_pipeline does not apply itself. An error is passed
// on unchanged, as there is no output to hold.
Result<PipelineResponse> plan_pipeline_full(const PlanPipelineRequest& request) {
    auto answer = plan_pipeline(request);
    if (answer) hold_output_in_midi_range(answer->tier3Output);
    return answer;
}

}  // namespace cantor::engine
