/*
 * Follows a generation request through the stages that prepare and run an arrangement, from seed
 * conversion to the finished answer. A request's input is first normalised, which may move voices
 * to the other side of the melody; its profile then selects a route and the chord skeleton
 * settings, and shared helpers fit ranges, snap pitches and name voices. The early tests call
 * these stages one at a time, mostly through tables of boundary cases. The last ones run whole
 * pipelines and check early answers, refusals and the MIDI range of the results.
 */
#include "engine/routes/route_pipelines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/routes/generate_full.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

using testing::shipped_profile;
using testing::style_request;

// Keeps only the input half of a request, for stages that need neither the seed nor the rest. The
// order of voices, placement and pitches differs from style_request.
OracleInput input_with(const std::string& style, double voices, std::optional<std::string> placement,
                       std::vector<double> pitches) {
    return style_request(style, voices, pitches, std::move(placement)).input;
}

// The seed is cut toward zero, then wrapped modulo 4294967296, so -0.5 gives 0, -1 wraps to
// 4294967295, and 4294967297.7 gives 1. NaN and the infinities give 0. Casting such doubles
// straight to an unsigned integer would be undefined behaviour in C++.
TEST(Seed, ToUint32) {
    struct Case {
        double seed;
        std::uint32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0, 0},          {1.9, 1},           {-1, 4294967295u},        {-0.5, 0},
        {4294967296.0, 0}, {4294967297.7, 1}, {1e20, static_cast<std::uint32_t>(std::fmod(1e20, 4294967296.0))},
        {inf, 0},        {-inf, 0},          {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(seed_to_u32(c.seed), c.expected) << c.seed;
}

// Pairs of cases sit on either side of a limit. Upward, the ceiling is 15 semitones over the
// highest melody note: 69 gives 84 and stays, 70 gives 85 and sends one of three voices below.
// Downward, the lowest melody note decides: 44 moves a gospel voice and 45 does not, while a triad
// trio has room from 53.
TEST(Normalisation, RedistributesWhenTheSideHasNoRoom) {
    struct Case {
        const char* name;
        std::string style;
        double voices;
        std::optional<std::string> placement;
        std::vector<double> pitches;
        std::optional<double> above;
        std::optional<std::string> expectedPlacement;
        // Empty when the rule must not fire, in which case the incoming above count has to survive
        // unchanged.
        std::optional<double> expectedCount;
    };
    const std::vector<Case> cases = {
        {"four-part stays as it came", "four-part-satb", 3, "above", {60, 100}, std::nullopt, "above", std::nullopt},
        {"ceiling 84 is not above the limit", "smooth-pop-chords", 3, "above", {60, 69}, std::nullopt, "above", std::nullopt},
        {"ceiling 85 moves one voice below", "smooth-pop-chords", 3, "above", {60, 70}, std::nullopt, "both", 2},
        {"basic triads allow up to 108", "basic-triads", 4, "above", {60, 93}, std::nullopt, "above", std::nullopt},
        {"basic triads past 108", "basic-triads", 4, "above", {60, 94}, std::nullopt, "both", 3},
        {"quartal allows 108", "quartal-voicings", 3, "above", {60, 80}, std::nullopt, "above", std::nullopt},
        {"an empty melody gives ceiling 75", "smooth-pop-chords", 3, "above", {}, std::nullopt, "above", std::nullopt},
        {"low gospel melody", "gospel-voicings", 3, "below", {44, 60}, std::nullopt, "both", 2},
        {"gospel at 45 stays", "gospel-voicings", 3, "below", {45, 60}, std::nullopt, "below", std::nullopt},
        {"very low trio below", "basic-triads", 3, "below", {42, 60}, std::nullopt, "both", 2},
        {"low trio below", "basic-triads", 3, "below", {50, 60}, std::nullopt, "both", 1},
        {"trio below at 53 stays", "basic-triads", 3, "below", {53, 60}, std::nullopt, "below", std::nullopt},
        // Close Harmony's profile picks its candidates by interval, not from the chord: one voice above.
        {"close harmony under a very low melody", "close-harmony", 3, "below", {42, 60}, std::nullopt, "both", 1},
        {"close harmony under a low melody", "close-harmony", 3, "below", {50, 60}, std::nullopt, "both", 1},
        {"close harmony at 53 stays", "close-harmony", 3, "below", {53, 60}, std::nullopt, "below", std::nullopt},
        {"low trio on both sides takes 2 above", "basic-triads", 3, "both", {52, 60}, 1.0, "both", 2},
        {"trio on both sides at 53 keeps its own count", "basic-triads", 3, "both", {53, 60}, 1.0, "both", 1},
        {"melodic line below a low melody", "counterpoint", 3, "below", {40, 60}, std::nullopt, "both", 1},
        {"melodic line above is not chord based", "counterpoint", 3, "above", {60, 100}, std::nullopt, "above", std::nullopt},
        {"two voices below stay", "basic-triads", 2, "below", {40, 60}, std::nullopt, "below", std::nullopt},
    };
    for (const auto& c : cases) {
        OracleInput input = input_with(c.style, c.voices, c.placement, c.pitches);
        input.aboveVoiceCount = c.above;
        const NormalizedInput normalized = normalize_pipeline_input(input);
        EXPECT_EQ(normalized.input.placement, c.expectedPlacement) << c.name;
        // The side moves with its text.
        EXPECT_EQ(normalized.input.side, c.expectedPlacement ? parse_side(*c.expectedPlacement) : Side::None) << c.name;
        EXPECT_EQ(normalized.input.aboveVoiceCount, c.expectedCount.has_value() ? c.expectedCount : c.above) << c.name;
        // A count equal to the incoming one does not count as a redistribution. The trio at 53
        // with one voice above is such a case, so its redistributedAboveCount is left unchecked.
        const bool fired = c.expectedCount.has_value() && c.expectedCount != c.above;
        if (fired) {
            EXPECT_EQ(normalized.redistributedAboveCount, c.expectedCount) << c.name;
        }
    }
}

// Holds only when exactly the right things meet: three voices, placed below, a melody whose lowest
// note is 52 or less, and a style that is not excluded. Each false case breaks one of these
// conditions, and an empty melody is false because it has no lowest note.
TEST(Normalisation, LowMelodyBelowTrio) {
    struct Case {
        const char* name;
        StyleId style;
        Side side;
        double voices;
        std::vector<double> pitches;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"three below a melody reaching 52", StyleId::CloseHarmony, Side::Below, 3, {52, 60}, true},
        {"the melody at 53 leaves room", StyleId::CloseHarmony, Side::Below, 3, {53, 60}, false},
        {"no placement", StyleId::CloseHarmony, Side::None, 3, {40, 60}, false},
        {"both sides", StyleId::CloseHarmony, Side::Both, 3, {40, 60}, false},
        {"two voices", StyleId::CloseHarmony, Side::Below, 2, {40, 60}, false},
        {"gospel keeps its own rule", StyleId::GospelVoicings, Side::Below, 3, {40, 60}, false},
        {"quartal is excluded", StyleId::QuartalVoicings, Side::Below, 3, {40, 60}, false},
        {"add richness is excluded", StyleId::AddRichness, Side::Below, 3, {40, 60}, false},
        {"no melody", StyleId::BasicTriads, Side::Below, 3, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<Note> melody;
        for (std::size_t i = 0; i < c.pitches.size(); ++i) {
            Note note;
            note.pitch = c.pitches[i];
            note.start = static_cast<double>(i);
            note.duration = 1.0;
            melody.push_back(note);
        }
        EXPECT_EQ(is_low_melody_below_trio(c.style, c.side, c.voices, melody), c.expected) << c.name;
    }
}

// The same style can change route with its voice count, so a profile edit may move one row and
// leave the others. Basic triads go from the tier3 search at one voice to hybrid at two and shell
// fill at three.
TEST(RouteResolution, ShippedProfilesByVoiceCount) {
    struct Case {
        std::string style;
        double voices;
        const char* route;
    };
    const std::vector<Case> cases = {
        {"basic-triads", 1, "simultaneous-viterbi-tier3"}, {"basic-triads", 2, "hybrid-multi-voice"},
        {"basic-triads", 3, "shell-fill"},                 {"four-part-satb", 4, "shell-fill"},
        {"smooth-pop-chords", 1, "simultaneous-viterbi-tier3"}, {"smooth-pop-chords", 3, "hybrid-multi-voice"},
        {"counterpoint", 1, "counterpoint"},               {"counterpoint", 2, "counterpoint"},
        {"quartal-voicings", 1, "simultaneous-viterbi-tier3"}, {"quartal-voicings", 3, "hybrid-multi-voice"},
        {"pedal-bass", 3, "per-voice-viterbi"},            {"simple-harmony-3rds", 1, "per-voice-viterbi"},
        {"close-harmony", 1, "simultaneous-viterbi-tier3"}, {"close-harmony", 3, "per-voice-viterbi"},
        {"gospel-voicings", 2, "hybrid-multi-voice"},      {"add-richness", 4, "hybrid-multi-voice"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_route(input_with(c.style, c.voices, std::nullopt, {60})), c.route) << c.style << " " << c.voices;
    }
}

// Several rules can match one profile, and the first match wins. With two voices and both the
// per-voice and counterpoint flags set, per-voice wins, although two voices with no flags at all
// would go to hybrid. One chord-based voice with the per-voice flag falls through to the tier3
// search.
TEST(RouteResolution, RuleOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> strategy;
        double voices;
        bool shell, hybrid, perVoice, sequential, counterpoint, parallels;
        const char* route;
    };
    const std::vector<Case> cases = {
        {"pedal voice beats shell fill", "pedal-voice", 4, true, false, false, false, false, false, "per-voice-viterbi"},
        {"melodic line counterpoint", "melodic-line", 1, false, false, false, false, true, false, "counterpoint"},
        {"shell fill needs chord-based", "melodic-line", 3, true, false, false, false, false, false,
         "simultaneous-viterbi-tier3"},
        {"two voices hybrid", std::nullopt, 2, false, false, false, false, false, false, "hybrid-multi-voice"},
        {"parallels allow hybrid at 3", "", 3, false, false, false, false, false, true, "hybrid-multi-voice"},
        {"per-voice needs two voices", "chord-based", 1, false, false, true, false, false, false,
         "simultaneous-viterbi-tier3"},
        {"per-voice before counterpoint", std::nullopt, 2, false, false, true, false, true, false, "per-voice-viterbi"},
        {"sequential", std::nullopt, 3, false, false, false, true, false, false, "sequential-multi-voice"},
    };
    for (const auto& c : cases) {
        // The style is only a carrier here: the strategy and all six flags are overwritten below,
        // so its shipped values for them cannot decide a case.
        OracleInput input = input_with("add-richness", c.voices, std::nullopt, {60});
        auto& vl = input.styleProfile.voiceLeading;
        vl.candidateStrategy = c.strategy;
        vl.useShellFillAt3v = c.shell;
        vl.useHybridAt3v = c.hybrid;
        vl.usePerVoiceViterbi = c.perVoice;
        vl.useSequentialMultiVoice = c.sequential;
        vl.useSingleVoiceCounterpoint = c.counterpoint;
        vl.allowParallelPerfects = c.parallels;
        EXPECT_EQ(resolve_route(input), c.route) << c.name;
    }
}

TEST(SkeletonSettings, DensityExtensionsAndPicardy) {
    // With both values absent no shaping intent is set at all, which is a different input from an
    // intent with empty fields.
    auto shaped = [](const std::string& style, std::optional<double> coverage, std::optional<double> refresh) {
        OracleInput input = input_with(style, 2, "below", {60, 62});
        if (coverage || refresh) {
            ResolvedAdvancedShapingIntent intent;
            intent.shared.activity = SharedActivityIntent{coverage, refresh, {}};
            input.advancedShaping = intent;
        }
        return resolve_skeleton_settings(input);
    };
    auto s = shaped("basic-triads", std::nullopt, std::nullopt);
    EXPECT_EQ(s.density, "normal");
    EXPECT_EQ(s.beatsPerChord, 2.0);
    EXPECT_EQ(s.useExtensions, false);
    // Coverage and refresh both at 0.95 leave density and beats unset for this style, but the same
    // coverage without a refresh value falls back to normal. Unset means no preference is passed
    // on, so it is tested apart from any named density.
    s = shaped("smooth-pop-chords", 0.95, 0.95);
    EXPECT_FALSE(s.density.has_value());
    EXPECT_FALSE(s.beatsPerChord.has_value());
    s = shaped("smooth-pop-chords", 0.95, std::nullopt);
    EXPECT_EQ(s.density, "normal");
    // Low coverage thins the harmony to one chord every four beats for triads. Close harmony with
    // the same numbers leaves the density unset, so the rule depends on the style as well.
    s = shaped("basic-triads", 0.55, 1.0);
    EXPECT_EQ(s.density, "sparse");
    EXPECT_EQ(s.beatsPerChord, 4.0);
    s = shaped("close-harmony", 0.55, 1.0);
    EXPECT_FALSE(s.density.has_value());

    OracleInput quartal = input_with("quartal-voicings", 1, std::nullopt, {60});
    quartal.styleProfile.tension = Json{{"useExtensions", true}};
    EXPECT_EQ(resolve_skeleton_settings(quartal).useExtensions, true);
    quartal.preset = "gospel-voicings";
    // The preset text was changed by hand, so the style has to be identified again before the
    // settings are resolved; otherwise they could still follow the earlier style.
    identify_style(quartal);
    quartal.styleProfile.tension = Json::object();
    EXPECT_FALSE(resolve_skeleton_settings(quartal).useExtensions.has_value());

    OracleInput picardy = input_with("basic-triads", 1, std::nullopt, {60});
    picardy.styleProfile.voiceLeading.picardyThird = true;
    // An explicit false beats the profile's true, and the result is unset, not false. Clearing the
    // override lets the profile's value through again.
    picardy.picardyThirdOverride = false;
    EXPECT_FALSE(resolve_skeleton_settings(picardy).picardyThird.has_value());
    picardy.picardyThirdOverride = std::nullopt;
    EXPECT_EQ(resolve_skeleton_settings(picardy).picardyThird, true);
}

// Counterpoint asks for a chord on every beat. The root penalty and the realization-aware
// substitutions follow the mode: both are on in minor and off in major, with the rest of the input
// unchanged.
TEST(SkeletonSettings, MelodicLineProfiles) {
    OracleInput input = input_with("counterpoint", 2, "above", {60, 62});
    input.isMinor = true;
    auto s = resolve_skeleton_settings(input);
    EXPECT_EQ(s.density, "dense");
    EXPECT_EQ(s.beatsPerChord, 1.0);
    EXPECT_EQ(s.penalizeAlternateRootImplication, true);
    EXPECT_EQ(s.useRealizationAwareSubstitutions, true);
    EXPECT_EQ(s.realizationAwareSubstitutionIntensity, "moderate");
    input.isMinor = false;
    s = resolve_skeleton_settings(input);
    EXPECT_EQ(s.penalizeAlternateRootImplication, false);
    EXPECT_EQ(s.useRealizationAwareSubstitutions, false);
}

// The planner is preferred only for certain styles, and in these cases for two voices on one side;
// a third voice or both sides turns it off. The melody can then veto it, and an empty melody
// raises no veto.
TEST(SkeletonSettings, PhraseSequencePlannerPreference) {
    auto prefers = [](const std::string& style, double voices, const std::string& placement, std::vector<double> pitches) {
        return prefers_phrase_sequence_planner(input_with(style, voices, placement, std::move(pitches)));
    };
    EXPECT_TRUE(prefers("quartal-voicings", 2, "above", {}));
    EXPECT_TRUE(prefers("gospel-voicings", 2, "above", {}));
    EXPECT_TRUE(prefers("smooth-pop-chords", 2, "above", {}));
    EXPECT_FALSE(prefers("basic-triads", 2, "above", {}));
    EXPECT_FALSE(prefers("quartal-voicings", 3, "above", {}));
    EXPECT_FALSE(prefers("quartal-voicings", 2, "both", {}));
    // 23 notes skip the repeat test: all one pitch still prefers the planner.
    EXPECT_TRUE(prefers("smooth-pop-chords", 2, "above", std::vector<double>(23, 60.0)));
    // One more note brings the repeat test into force, and a melody of a single pitch fails it.
    EXPECT_FALSE(prefers("smooth-pop-chords", 2, "above", std::vector<double>(24, 60.0)));
    // More than 35 % out of scale.
    EXPECT_FALSE(prefers("quartal-voicings", 2, "above", {61, 63, 60}));
}

TEST(SharedStages, FourPartRoleRanges) {
    std::vector<VoiceRange> ranges = {{55, 79}, {36, 60}};
    // Roles pair with ranges by position, and the ranges are changed in place.
    fit_four_part_role_ranges(ranges, {"soprano", "bass"}, 1.0, 60, 67);
    EXPECT_EQ(ranges[0], (VoiceRange{61, 79}));
    EXPECT_EQ(ranges[1], (VoiceRange{41, 60}));
    std::vector<VoiceRange> narrow = {{50, 55}};
    // Fitting does not only narrow: the span of 5 semitones from 50 to 55 grows to 8, from 49 to
    // 57.
    fit_four_part_role_ranges(narrow, {"alto"}, 2.0, 50, 52);
    EXPECT_EQ(narrow[0], (VoiceRange{49, 57}));

    OracleInput input = input_with("four-part-satb", 3, "both", {60, 67});
    input.resolvedFourPartRole = "tenor";
    MelodyStats stats;
    // Around this melody the alto's floor becomes 51, one above its lowest note, and the bass's
    // ceiling becomes 59, one below its highest. The third range has to come back as it went in.
    stats.lowest = 50;
    stats.highest = 60;
    const std::vector<VoiceRange> original = {{40, 84}, {40, 84}, {40, 84}};
    const auto fitted = apply_four_part_role_ranges(input, stats, original);
    EXPECT_EQ(fitted[0], (VoiceRange{51, 72}));  // alto above a tenor melody
    EXPECT_EQ(fitted[1], (VoiceRange{40, 59}));  // bass below a tenor melody
    EXPECT_EQ(fitted[2], original[2]);
    // Role names are matched by exact case, so this spelling names no known role and the ranges
    // come back unchanged.
    input.resolvedFourPartRole = "Tenor";
    EXPECT_EQ(apply_four_part_role_ranges(input, stats, original), original);
}

TEST(SharedStages, IntervalTargetsAndScaleSnap) {
    OracleInput input = input_with("basic-triads", 1, "below", {60});
    std::vector<GeneratedVoice> voices(1);
    // The third note, 62, is already in the scale and must stay, so the test also catches a snap
    // that shifts notes needlessly. The return value reports whether anything moved.
    voices[0].notes = {{61, 0, 1, true}, {66, 1, 1, true}, {62, 2, 1, true}};
    // 61 and 66 sit a semitone off the scale on both sides: downward wins.
    EXPECT_TRUE(scale_snap(voices, input, {72, 72, 72}, {0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(voices[0].notes[0].pitch, 60.0);
    EXPECT_EQ(voices[0].notes[1].pitch, 65.0);
    EXPECT_EQ(voices[0].notes[2].pitch, 62.0);

    OracleInput thirds = input_with("simple-harmony-3rds", 1, "below", {64});
    EXPECT_FALSE(holds_interval_target(thirds, {64}, 1, 0, 0, 64));  // unison with the melody
    EXPECT_FALSE(holds_interval_target(thirds, {64}, 1, 0, 0, 68));  // above a below voice
    // 61 lies outside the scale given below, but it is 3 semitones under 64, so it is this style's
    // intended interval. The snap must leave it and return false; moving it to 60 would turn the
    // third into a fourth.
    std::vector<GeneratedVoice> third(1);
    third[0].notes = {{61, 0, 1, true}};
    // A third below the melody is its target, even out of scale.
    EXPECT_TRUE(holds_interval_target(thirds, {64}, 1, 0, 0, 61));
    EXPECT_FALSE(scale_snap(third, thirds, {64}, {0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(third[0].notes[0].pitch, 61.0);
    // A note index past the melody list compares with the last melody pitch.
    EXPECT_TRUE(holds_interval_target(thirds, {70, 64}, 1, 0, 5, 61));
}

TEST(SharedStages, MelodyPitchAtEachSlotPosition) {
    // Slots every two beats pair with the note sounding at their position, not with note i.
    const auto melody = testing::melody_of({60, 62, 64, 65, 67, 69});
    std::vector<ChordState> states(3);
    states[0].position = 0;
    states[1].position = 2;
    states[2].position = 4;
    EXPECT_EQ(melody_pitches_at_slots(melody, states), (std::vector<double>{60, 64, 67}));
    states[2].position = 40;  // no note sounds there: the slot's own index
    EXPECT_EQ(melody_pitches_at_slots(melody, states)[2], 64.0);
    // With no melody there is no pitch to fall back on, so the result is empty even though there
    // are three slots.
    EXPECT_TRUE(melody_pitches_at_slots({}, states).empty());
}

// Overrides are keyed by field name and applied to a copy. Comparing the whole profile, not just
// beamWidth, proves that the other fields kept their shipped values. A value of the wrong type
// makes the call fail instead of being ignored.
TEST(SharedStages, ProfileOverrides) {
    const VoiceLeadingProfile& profile = shipped_profile("basic-triads").voiceLeading;
    auto same = apply_profile_overrides(profile, {});
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, profile);
    auto beam = apply_profile_overrides(profile, {{"beamWidth", Json(3)}});
    ASSERT_TRUE(beam.ok());
    EXPECT_EQ(beam->beamWidth, 3.0);
    VoiceLeadingProfile expected = profile;
    expected.beamWidth = 3.0;
    EXPECT_EQ(*beam, expected);
    EXPECT_FALSE(apply_profile_overrides(profile, {{"stepwiseBonus", Json("many")}}).ok());
}

// An id comes from the voice index cut to a whole number, so 2.7 gives voice-2, and NaN falls back
// to voice-0. In sequential mode the position in the list is used instead, which gives the second
// line voice-1 despite its NaN index.
TEST(SharedStages, RepairVoiceIds) {
    std::vector<GeneratedVoice> lines(2);
    lines[0].voiceIndex = 2.7;
    lines[1].voiceIndex = std::nan("");
    lines[0].notes = {{60, 0, 1, true}};
    auto byIndex = to_repair_voices(lines, 0.7, false, 0);
    EXPECT_EQ(byIndex[0].id, "voice-2");
    EXPECT_EQ(byIndex[1].id, "voice-0");
    EXPECT_EQ(byIndex[0].notes[0].velocity, 0.7);
    auto sequential = to_repair_voices(lines, 0.8, true, 0);
    EXPECT_EQ(sequential[1].id, "voice-1");
}

// A missing seed and neural voicing are each refused when there is a melody, as the next test
// shows. Here both are present and the call still succeeds, so the empty melody has to be answered
// before those checks. No random draws are made, and the requested placement is reported back.
TEST(PlanPipeline, EmptyMelodyNeedsNoSeed) {
    PlanPipelineRequest request = style_request("basic-triads", 2, {}, "below");
    request.seed = std::nullopt;
    request.input.styleProfile.voiceLeading.neuralVoicingEnabled = true;
    auto answer = plan_pipeline(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->route, "empty-melody");
    EXPECT_EQ(answer->draws, 0.0);
    EXPECT_EQ(answer->tier3Output, empty_generation_output());
    EXPECT_EQ(answer->softRedistribution.placement, "below");
    EXPECT_FALSE(answer->softRedistribution.aboveVoiceCount.has_value());
}

// Each request departs from an accepted one in a single way, so the message can be tied to that
// fault. The full text is compared because it tells the caller what to change; editing a message
// means editing this table.
TEST(PlanPipeline, RefusedRequests) {
    struct Case {
        const char* name;
        PlanPipelineRequest request;
        std::string error;
    };
    PlanPipelineRequest unseeded = style_request("basic-triads", 2, testing::sample_melody_pitches());
    unseeded.seed = std::nullopt;
    PlanPipelineRequest neural = style_request("basic-triads", 2, testing::sample_melody_pitches());
    neural.input.styleProfile.voiceLeading.neuralVoicingEnabled = true;
    // A finite but enormous count must be turned down by the range check before it is used as a
    // size or loop bound.
    PlanPipelineRequest huge = style_request("basic-triads", 1e308, testing::sample_melody_pitches());
    PlanPipelineRequest seven = style_request("basic-triads", 7, testing::sample_melody_pitches());
    const std::vector<Case> cases = {
        {"voice count far above the limit", huge,
         "voiceCount is 1e+308; it must be a whole number of added voices from 1 to 6"},
        {"one voice above the limit", seven, "voiceCount is 7; it must be a whole number of added voices from 1 to 6"},
        {"unseeded", unseeded,
         "the request has no seed; add \"seed\" with any whole number: the same seed gives the same arrangement again"},
        {"neural voicing", neural,
         "input.styleProfile.voiceLeading.neuralVoicingEnabled is true; the engine has no neural voicing: leave it out "
         "or set it to false"},
    };
    for (const auto& c : cases) {
        auto answer = plan_pipeline(c.request);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), c.error) << c.name;
    }
}

// A melody at the bottom (or the top) of the MIDI range leaves no room for voices below (or
// above) it: both entries answer MIDI pitches only, voices moved by octaves as a whole, and leave
// an answer that is inside untouched.
TEST(PlanPipelineFull, AnswersOnlyMidiPitchesForMelodiesAtTheEdges) {
    // These melodies stay within 0 to 5 and 120 to 127, so a voice on the crowded side can hardly
    // avoid leaving the MIDI range without a shift.
    const std::vector<double> bottom = {0, 2, 4, 5, 3, 1, 0, 2};
    const std::vector<double> top = {127, 125, 124, 126, 127, 120, 122, 127};
    struct Case {
        const char* style;
        double voices;
        const char* placement;
        std::vector<double> melody;
    };
    const std::vector<Case> cases = {
        {"pedal-bass", 2, "below", bottom},       {"simple-harmony-3rds", 1, "below", bottom},
        {"close-harmony", 2, "both", bottom},     {"four-part-satb", 3, "below", bottom},
        {"quartal-voicings", 3, "both", bottom},  {"basic-triads", 3, "above", top},
        {"smooth-pop-chords", 2, "above", top},   {"simple-harmony-6ths", 1, "above", top},
    };
    auto midi = [](double p) { return p >= 0 && p <= 127; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + c.placement);
        const PlanPipelineRequest request = style_request(c.style, c.voices, c.melody, c.placement);
        const auto answer = plan_pipeline_full(request);
        ASSERT_TRUE(answer.ok()) << answer.error();
        // Pitches are stored in three places in the answer: notes, voice ranges and chord
        // voicings. A shift that missed one would leave the arrangement at odds with itself, so
        // all three are checked.
        for (const auto& voice : answer->tier3Output.voices) {
            for (const auto& note : voice.notes) EXPECT_TRUE(midi(note.pitch)) << note.pitch;
            EXPECT_TRUE(midi(voice.range.min) && midi(voice.range.max));
        }
        for (const auto& chord : answer->tier3Output.chordStates) {
            for (double p : chord.voicing) EXPECT_TRUE(midi(p)) << p;
        }
        // The second entry runs on the same request, since it returns its own output and needs the
        // same guarantee.
        const auto full = generate_full(request);
        ASSERT_TRUE(full.ok()) << full.error();
        for (const auto& voice : full->output.voices) {
            for (const auto& note : voice.notes) EXPECT_TRUE(midi(note.pitch)) << note.pitch;
        }
    }
    // The sample melody with voices below stays inside the range, so the full entry must equal the
    // plain pipeline in every compared field. This guards against a shift being applied where none
    // is needed.
    const PlanPipelineRequest middle = style_request("pedal-bass", 2, testing::sample_melody_pitches(), "below");
    EXPECT_EQ(plan_pipeline_full(middle).value(), plan_pipeline(middle).value());
}

}  // namespace
}  // namespace cantor::engine
