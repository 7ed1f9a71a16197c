/*
 * Holds the bounds on generation requests to their exact wording. Each case starts from an
 * accepted request, changes one thing and compares the refusal from the check itself, the readers
 * and the generation entries. Accepted requests on the limits show where each bound ends, and
 * further tests cover what the readers rearrange: the scale so that the tonic leads, and the
 * melody so that it runs in time order. Skeleton requests and chord alternative inputs have
 * records of their own and are held to the same sentences.
 */
#include "engine/records/generation_request_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

using testing::sample_melody_pitches;
using testing::style_request;

// The starting point for most cases. It has to be accepted as it stands, which the "shipped
// request" row confirms, or a refusal could come from something other than the change under test.
PlanPipelineRequest basic_request() { return style_request("basic-triads", 2, sample_melody_pitches()); }

// Returns a reference into the request, so assigning through it changes the request itself.
VoiceLeadingProfile& profile(PlanPipelineRequest& r) { return r.input.styleProfile.voiceLeading; }

// One change to a request and the answer it must bring. The accepted cases use the same type with
// an empty refusal that is not read.
struct RefusalCase {
    const char* behaviour;
    std::function<void(PlanPipelineRequest&)> change;
    // The whole sentence, compared for equality. It quotes the bad value, and long text is cut to
    // 40 characters followed by "...": a meter of "3/" and 309 nines shows the slash part and 38
    // nines.
    std::string refusal;
};

// Built on the first call and kept for the whole run; the caller gets a reference and must not
// change it.
const std::vector<RefusalCase>& refusal_cases() {
    // The overlap figure adds up, at each note's start, the notes then sounding: 1000 notes on one
    // onset give 1000 * 1000 = 1000000, over the 160000 that 400 * 400 makes. Five thousand such
    // notes are refused for their number instead, so the count is judged before the overlap.
    // Durations are judged by where the note ends: note 4 starts at beat 4, so a length of 1e15 is
    // reported as 1000000000000004.
    static const std::vector<RefusalCase> cases = {
        {"negative duration", [](auto& r) { r.input.melodyNotes[4].duration = -1; },
         "melody note 4 has duration -1; durations must be above 0"},
        {"tiny negative duration", [](auto& r) { r.input.melodyNotes[4].duration = -0.0001; },
         "melody note 4 has duration -0.0001; durations must be above 0"},
        {"zero duration", [](auto& r) { r.input.melodyNotes[0].duration = 0; },
         "melody note 0 has duration 0; durations must be above 0"},
        {"huge negative duration", [](auto& r) { r.input.melodyNotes[4].duration = -1e308; },
         "melody note 4 has duration -1e+308; durations must be above 0"},
        {"duration past the melody limit", [](auto& r) { r.input.melodyNotes[4].duration = 1e15; },
         "melody note 4 ends at beat 1000000000000004; the melody must end by beat 2000"},
        {"largest duration", [](auto& r) { r.input.melodyNotes[4].duration = 1e308; },
         "melody note 4 ends at beat 1e+308; the melody must end by beat 2000"},
        {"one note held 99999 beats",
         [](auto& r) { r.input.melodyNotes = {Note{60, 0, 99999, std::nullopt, std::nullopt}}; },
         "melody note 0 ends at beat 99999; the melody must end by beat 2000"},
        {"pitch below 0", [](auto& r) { r.input.melodyNotes[2].pitch = -1; },
         "melody note 2 has pitch -1; pitches must be whole numbers from 0 to 127"},
        {"pitch above 127", [](auto& r) { r.input.melodyNotes[2].pitch = 200; },
         "melody note 2 has pitch 200; pitches must be whole numbers from 0 to 127"},
        {"pitch at 2^31", [](auto& r) { r.input.melodyNotes[2].pitch = 2147483648.0; },
         "melody note 2 has pitch 2147483648; pitches must be whole numbers from 0 to 127"},
        {"pitch 1e20", [](auto& r) { r.input.melodyNotes[2].pitch = 1e20; },
         "melody note 2 has pitch 100000000000000000000; pitches must be whole numbers from 0 to 127"},
        {"huge negative pitch", [](auto& r) { r.input.melodyNotes[2].pitch = -1e308; },
         "melody note 2 has pitch -1e+308; pitches must be whole numbers from 0 to 127"},
        {"a MIDI velocity", [](auto& r) { r.input.melodyNotes[4].velocity = 100; },
         "melody note 4 has velocity 100; velocities must be numbers from 0 to 1, a fraction of full loudness"},
        {"a velocity just over full scale", [](auto& r) { r.input.melodyNotes[0].velocity = 1.5; },
         "melody note 0 has velocity 1.5; velocities must be numbers from 0 to 1, a fraction of full loudness"},
        {"a negative velocity", [](auto& r) { r.input.melodyNotes[2].velocity = -1; },
         "melody note 2 has velocity -1; velocities must be numbers from 0 to 1, a fraction of full loudness"},
        {"a velocity of a million", [](auto& r) { r.input.melodyNotes[2].velocity = 1e6; },
         "melody note 2 has velocity 1000000; velocities must be numbers from 0 to 1, a fraction of full loudness"},
        {"negative start", [](auto& r) { r.input.melodyNotes[1].start = -1; },
         "melody note 1 has start -1; starts must be finite and not negative"},
        {"start past the melody limit", [](auto& r) { r.input.melodyNotes[15].start = 1e15; },
         "melody note 15 ends at beat 1000000000000002; the melody must end by beat 2000"},
        {"too many notes", [](auto& r) { r.input.melodyNotes = testing::melody_of(std::vector<double>(1001, 60)); },
         "the melody has 1001 notes; the engine takes at most 1000"},
        {"a thousand notes at one onset",
         [](auto& r) { r.input.melodyNotes = std::vector<Note>(1000, Note{60, 0, 1, std::nullopt, std::nullopt}); },
         "the melody's notes overlap too much: at the starts of its notes 1000000 notes sound in all; the engine "
         "takes at most 160000, as 400 notes starting together give"},
        {"five thousand notes at one onset",
         [](auto& r) { r.input.melodyNotes = std::vector<Note>(5000, Note{60, 0, 1, std::nullopt, std::nullopt}); },
         "the melody has 5000 notes; the engine takes at most 1000"},
        {"melody pitch list outside 0..127", [](auto& r) { r.input.melodyPitches[3] = 128; },
         "melodyPitches[3] is 128; pitches must be whole numbers from 0 to 127"},
        {"sixths without a melody",
         [](auto& r) {
             // Replaces the whole request, because the rule depends on the style: this one needs
             // melody notes to write against, while the basic request stays acceptable with its
             // melody cleared.
             r = style_request("simple-harmony-6ths", 1, {});
         },
         "the melody has no notes; simple-harmony-6ths writes its sixths against melody notes"},
        {"no added voice", [](auto& r) { r.input.voiceCount = 0; },
         "voiceCount is 0; it must be a whole number of added voices from 1 to 6"},
        {"fractional voice count", [](auto& r) { r.input.voiceCount = 0.5; },
         "voiceCount is 0.5; it must be a whole number of added voices from 1 to 6"},
        {"negative voice count", [](auto& r) { r.input.voiceCount = -1; },
         "voiceCount is -1; it must be a whole number of added voices from 1 to 6"},
        {"scale pitch class far outside the octave", [](auto& r) { r.input.scalePitchClasses[0] = 1e6; },
         "scalePitchClasses[0] is 1000000; pitch classes must be whole numbers from 0 to 11"},
        {"fractional melody pitch", [](auto& r) { r.input.melodyNotes[2].pitch = 56.5; },
         "melody note 2 has pitch 56.5; pitches must be whole numbers from 0 to 127"},
        {"fractional melody pitch list entry", [](auto& r) { r.input.melodyPitches[5] = 57.5; },
         "melodyPitches[5] is 57.5; pitches must be whole numbers from 0 to 127"},
        {"fractional scale pitch class", [](auto& r) { r.input.scalePitchClasses[1] = 0.5; },
         "scalePitchClasses[1] is 0.5; pitch classes must be whole numbers from 0 to 11"},
        {"scale pitch class 12", [](auto& r) { r.input.scalePitchClasses[6] = 12; },
         "scalePitchClasses[6] is 12; pitch classes must be whole numbers from 0 to 11"},
        {"fractional tonic", [](auto& r) { r.input.tonic = 0.5; },
         "tonic is 0.5; pitch classes must be whole numbers from 0 to 11"},
        {"tonic past the octave", [](auto& r) { r.input.tonic = 12.5; },
         "tonic is 12.5; pitch classes must be whole numbers from 0 to 11"},
        {"tonic outside the scale",
         [](auto& r) {
             // 1 is a valid pitch class by itself, so the tonic passes its own range check and
             // only its absence from the scale is reported.
             r.input.tonic = 1;
             r.input.scalePitchClasses = {7, 9, 11, 0, 2, 4, 6};
         },
         "the tonic 1 is not in the scale [7, 9, 11, 0, 2, 4, 6]; scalePitchClasses must hold the tonic"},
        {"a scale of 12 entries is quoted whole",
         [](auto& r) {
             r.input.tonic = 1;
             // Exactly twelve entries is the longest scale quoted without a cut. Repeated classes
             // are not refused themselves; the message is about the tonic alone.
             r.input.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11, 0, 2, 4, 5, 7};
         },
         "the tonic 1 is not in the scale [0, 2, 4, 5, 7, 9, 11, 0, 2, 4, 5, 7]; scalePitchClasses must hold the tonic"},
        {"a scale past 12 entries is cut after 12 with its count",
         [](auto& r) {
             r.input.tonic = 1;
             // One entry more than can be quoted: the list stops after twelve and the count in
             // brackets tells the full length.
             r.input.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11, 0, 2, 4, 5, 7, 9};
         },
         "the tonic 1 is not in the scale [0, 2, 4, 5, 7, 9, 11, 0, 2, 4, 5, 7, ...] (13 entries); "
         "scalePitchClasses must hold the tonic"},
        {"a scale of 100000 entries is cut after 12 with its count",
         [](auto& r) {
             r.input.tonic = 1;
             // Shows that the message stays short however long the scale is.
             r.input.scalePitchClasses.assign(100000, 10);
         },
         "the tonic 1 is not in the scale [10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, ...] (100000 entries); "
         "scalePitchClasses must hold the tonic"},
        {"unknown style", [](auto& r) { r.input.preset = "jazz-trio"; },
         "preset is \"jazz-trio\"; it must be \"four-part-satb\", \"basic-triads\", \"smooth-pop-chords\", "
         "\"simple-harmony-3rds\", \"simple-harmony-6ths\", \"simple-harmony-octaves-fifths\", \"open-harmony-3rds\", "
         "\"quartal-voicings\", \"close-harmony\", \"gospel-voicings\", \"pedal-bass\", \"add-richness\" or "
         "\"counterpoint\""},
        {"a long unknown style is cut", [](auto& r) { r.input.preset = std::string(100, 'x') + "\n"; },
         "preset is \"" + std::string(40, 'x') + "...\"; it must be \"four-part-satb\", \"basic-triads\", "
         "\"smooth-pop-chords\", \"simple-harmony-3rds\", \"simple-harmony-6ths\", \"simple-harmony-octaves-fifths\", "
         "\"open-harmony-3rds\", \"quartal-voicings\", \"close-harmony\", \"gospel-voicings\", \"pedal-bass\", "
         "\"add-richness\" or \"counterpoint\""},
        {"unknown skeleton mode", [](auto& r) { r.input.skeletonMode = "Melody-Aligned"; },
         "skeletonMode is \"Melody-Aligned\"; it must be \"melody-aligned\" or \"rhythmic\""},
        {"unknown placement", [](auto& r) { r.input.placement = "sideways"; },
         "placement is \"sideways\"; it must be \"above\", \"below\" or \"both\""},
        {"unknown harmonic pace", [](auto& r) { r.input.harmonicPace = "lively"; },
         "harmonicPace is \"lively\"; it must be \"busy\", \"moderate\" or \"held\""},
        {"meter over zero", [](auto& r) { r.input.meter = "4/0"; },
         "meter is \"4/0\"; it must be two whole numbers above 0 joined by a slash, such as \"4/4\" or \"6/8\""},
        {"meter of letters", [](auto& r) { r.input.meter = "a/b"; },
         "meter is \"a/b\"; it must be two whole numbers above 0 joined by a slash, such as \"4/4\" or \"6/8\""},
        {"meter whose top lies past the largest float", [](auto& r) { r.input.meter = std::string(310, '1') + "/4"; },
         "meter is \"" + std::string(40, '1') + "...\"; each of its numbers must be at most 1.7976931348623157e+308"},
        {"meter whose bottom lies past the largest float", [](auto& r) { r.input.meter = "3/" + std::string(309, '9'); },
         "meter is \"3/" + std::string(38, '9') + "...\"; each of its numbers must be at most 1.7976931348623157e+308"},
        {"meter just past the largest float",
         [](auto& r) { r.input.meter = "17976931348623159" + std::string(292, '0') + "/4"; },
         "meter is \"17976931348623159" + std::string(23, '0') +
             "...\"; each of its numbers must be at most 1.7976931348623157e+308"},
        {"meter of zero over a huge number", [](auto& r) { r.input.meter = "0/" + std::string(400, '9'); },
         "meter is \"0/" + std::string(38, '9') +
             "...\"; it must be two whole numbers above 0 joined by a slash, such as \"4/4\" or \"6/8\""},
        {"tempo 0", [](auto& r) { r.input.tempo = 0; }, "tempo is 0; it must be a number of beats per minute above 0"},
        {"negative tempo", [](auto& r) { r.input.tempo = -1; },
         "tempo is -1; it must be a number of beats per minute above 0"},
        {"tiny voice count in short form", [](auto& r) { r.input.voiceCount = 5e-324; },
         "voiceCount is 5e-324; it must be a whole number of added voices from 1 to 6"},
        {"phrase far past the melody", [](auto& r) { r.phrases[0].position = 1e15; },
         "phrase 0 has position 1000000000000000; positions must lie within 2000 beats of 0"},
        {"pinned chord far past the melody",
         [](auto& r) { r.pinnedChords.push_back(PinnedSkeletonChord{-1e9, "I"}); },
         "pinned chord 0 has position -1000000000; positions must lie within 2000 beats of 0"},
        {"beam width of a million", [](auto& r) { profile(r).beamWidth = 1e6; },
         "input.styleProfile.voiceLeading.beamWidth is 1000000; it must lie within 64 of 0"},
        {"beam width near 2^64", [](auto& r) { profile(r).beamWidth = 1.8e19; },
         "input.styleProfile.voiceLeading.beamWidth is 18000000000000000000; it must lie within 64 of 0"},
        {"fractional diatonic interval", [](auto& r) { profile(r).targetDiatonicInterval = 0.5; },
         "input.styleProfile.voiceLeading.targetDiatonicInterval is 0.5; it must be a whole number of scale steps"},
        {"voice offset far below", [](auto& r) { profile(r).voiceOffsets = std::vector<double>{-3, -1e30}; },
         "input.styleProfile.voiceLeading.voiceOffsets[1] is -1e+30; it must lie within 96 of 0"},
        {"no voice offsets for melody-relative ranges",
         [](auto& r) {
             // Both settings are needed for this refusal: the strategy makes the offsets
             // necessary, and the list is present but empty.
             profile(r).voiceRangeStrategy = "melody-relative";
             profile(r).voiceOffsets = std::vector<double>{};
         },
         "input.styleProfile.voiceLeading.voiceOffsets is empty; melody-relative voice ranges need an offset for each "
         "added voice"},
        {"melodic window near 2^63",
         [](auto& r) {
             // The settings are optional, so they are created first; the line below writes through
             // them.
             profile(r).melodicLineConfig = MelodicLineConfig{};
             profile(r).melodicLineConfig->melodicWindow = 9.2e18;
         },
         "input.styleProfile.voiceLeading.melodicLineConfig.melodicWindow is 9200000000000000000; it must lie within "
         "96 of 0"},
    };
    return cases;
}

// The value reader (desktop commands), the text reader (plug-in, `read PlanPipelineRequest`) and
// every generation entry (pipeline, full generation, sonority report) each give the same sentence.
TEST(GenerationRequestCheck, OutOfBoundsFieldsAreRefusedByNameAndValueOnEveryPath) {
    for (const RefusalCase& c : refusal_cases()) {
        SCOPED_TRACE(c.behaviour);
        // A new request for each case, so that changes do not add up and each refusal belongs to a
        // single change.
        PlanPipelineRequest request = basic_request();
        c.change(request);
        // A request that is wrongly accepted has no refusal, so "accepted" stands in and the
        // failure shows it beside the expected sentence.
        EXPECT_EQ(generation_request_refusal(request).value_or("accepted"), c.refusal);
        // The case also passes through JSON here, so the writer and the readers must keep the
        // value well enough to quote it alike, even one as small as 5e-324.
        const std::string text = to_json_text(request);
        EXPECT_EQ(read_plan_pipeline_request(parse_json_value(text).value()).error(), c.refusal);
        EXPECT_EQ(read_plan_pipeline_request_text(text).error(), c.refusal);
        // The entries get the request directly and not through a reader, so they must run the
        // check themselves. A caller that builds its request in memory depends on this.
        EXPECT_EQ(plan_pipeline(request).error(), c.refusal);
        EXPECT_EQ(plan_pipeline_full(request).error(), c.refusal);
        EXPECT_EQ(generate_full(request).error(), c.refusal);
        EXPECT_EQ(sonority_report_worker(request).error(), c.refusal);
    }
}

// The reader lets a voice count above the most through, so that an empty melody still answers; every
// generation entry then refuses it with the reader's sentence for a count below 1.
TEST(GenerationRequestCheck, VoiceCountsAboveTheMostAreRefusedInTheSameWords) {
    struct Case {
        double count;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {7, "voiceCount is 7; it must be a whole number of added voices from 1 to 6"},
        {64, "voiceCount is 64; it must be a whole number of added voices from 1 to 6"},
        {1e308, "voiceCount is 1e+308; it must be a whole number of added voices from 1 to 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PlanPipelineRequest request = basic_request();
        // Only the count changes. The melody is not empty, so the entries have something to
        // generate and cannot take the path meant for an empty one.
        request.input.voiceCount = c.count;
        // The reader must accept even 1e308 here. Moving the upper limit into it would change what
        // a request with an empty melody gets back.
        EXPECT_TRUE(read_plan_pipeline_request_text(to_json_text(request)).ok());
        EXPECT_EQ(plan_pipeline(request).error(), c.refusal);
        EXPECT_EQ(plan_pipeline_full(request).error(), c.refusal);
        EXPECT_EQ(generate_full(request).error(), c.refusal);
        EXPECT_EQ(sonority_report_worker(request).error(), c.refusal);
    }
}

// JSON cannot carry these, but a request built in memory can.
TEST(GenerationRequestCheck, NonFiniteNumbersBuiltInMemoryAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These changes capture nan and inf by reference, so the list has to stay in this scope. It is
    // kept apart from refusal_cases(), whose rows also go through JSON text.
    const std::vector<RefusalCase> cases = {
        {"NaN pitch", [&](auto& r) { r.input.melodyNotes[3].pitch = nan; },
         "melody note 3 has pitch NaN; pitches must be whole numbers from 0 to 127"},
        {"infinite start", [&](auto& r) { r.input.melodyNotes[3].start = inf; },
         "melody note 3 has start inf; starts must be finite and not negative"},
        {"NaN duration", [&](auto& r) { r.input.melodyNotes[3].duration = nan; },
         "melody note 3 has duration NaN; durations must be above 0"},
        {"infinite velocity", [&](auto& r) { r.input.melodyNotes[3].velocity = -inf; },
         "melody note 3 has velocity -inf; velocities must be numbers from 0 to 1, a fraction of full loudness"},
        {"NaN voice count", [&](auto& r) { r.input.voiceCount = nan; },
         "voiceCount is NaN; it must be a whole number of added voices from 1 to 6"},
        {"NaN beam width", [&](auto& r) { profile(r).beamWidth = nan; },
         "input.styleProfile.voiceLeading.beamWidth is NaN; it must lie within 64 of 0"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        PlanPipelineRequest request = basic_request();
        c.change(request);
        EXPECT_EQ(generation_request_refusal(request).value_or("accepted"), c.refusal);
        // One generation entry stands for the rest here, and the readers are left out because the
        // values have no JSON form.
        EXPECT_EQ(generate_full(request).error(), c.refusal);
    }
}

// The other side of the refusals: values exactly on a limit pass, so tightening a comparison from
// "at most" to "below" fails here. Voice count 7 also passes the check, since the entries are the
// ones that refuse it.
TEST(GenerationRequestCheck, RequestsAtTheLimitsAreAccepted) {
    // Several rows sit exactly on a bound. The last note's duration is the limit minus its start,
    // so it ends on the limit itself; 400 notes on one onset reach 400 * 400 = 160000, the most
    // allowed; and the meter's top, 1.7976931348623158e308, still rounds down to the largest
    // double, where the refused one ending in 59 does not.
    const std::vector<RefusalCase> cases = {
        {"the shipped request", [](auto&) {}, ""},
        {"pitches 0 and 127",
         [](auto& r) {
             // Both ends of the range are included, with 0 as a real pitch and not a missing one.
             r.input.melodyNotes[0].pitch = 0;
             r.input.melodyNotes[1].pitch = 127;
         },
         ""},
        {"the last note ends on the limit", [](auto& r) { r.input.melodyNotes.back().duration = kMaxMelodyEndBeats -
                                                                                              r.input.melodyNotes.back().start; },
         ""},
        {"the most notes", [](auto& r) { r.input.melodyNotes = testing::melody_of(std::vector<double>(1000, 60)); }, ""},
        {"four hundred notes at one onset",
         [](auto& r) { r.input.melodyNotes = std::vector<Note>(400, Note{60, 0, 1, std::nullopt, std::nullopt}); }, ""},
        {"no melody outside the sixths", [](auto& r) { r.input.melodyNotes.clear(); }, ""},
        {"no scale at all", [](auto& r) { r.input.scalePitchClasses.clear(); }, ""},
        {"tonic not first", [](auto& r) { r.input.tonic = 7; }, ""},
        {"the widest beam", [](auto& r) { profile(r).beamWidth = 64; }, ""},
        {"velocities 0 and 1",
         [](auto& r) {
             // Zero is an accepted velocity, unlike a zero duration.
             r.input.melodyNotes[0].velocity = 0;
             r.input.melodyNotes[1].velocity = 1;
         },
         ""},
        {"voice count above the limit is left to the pipeline", [](auto& r) { r.input.voiceCount = 7; }, ""},
        {"meter numbers that round to the largest float",
         [](auto& r) { r.input.meter = "17976931348623158" + std::string(292, '0') + "/" + std::string(308, '9'); },
         ""},
        {"what the interface sends for pace, mode and meter",
         [](auto& r) {
             r.input.skeletonMode = "rhythmic";
             r.input.harmonicPace = "held";
             r.input.placement = "both";
             // Spaces around the numbers and the slash are allowed, so this reads as 6/8.
             r.input.meter = " 6 / 8 ";
             r.input.tempo = 300;
         },
         ""},
        {"no placement, pace or meter", [](auto& r) {
             // These three are optional: absent passes, while present but unknown text is refused.
             r.input.placement.reset();
             r.input.harmonicPace.reset();
             r.input.meter.reset();
         }, ""},
        {"pitch classes 0 and 11", [](auto& r) { r.input.scalePitchClasses = {11, 0, 2, 4, 5, 7, 9}; }, ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        PlanPipelineRequest request = basic_request();
        c.change(request);
        // Expects no refusal at all rather than an empty one, so a failure prints the sentence
        // that was given.
        EXPECT_EQ(generation_request_refusal(request), std::nullopt);
    }
}

// A G-major tune with its scale listed from C is harmonised in G: the readers put the tonic first,
// and a tonic-first scale reads as it was sent.
TEST(GenerationRequestCheck, ReadersPutTheTonicFirst) {
    PlanPipelineRequest tonic_first = basic_request();
    tonic_first.input.tonic = 7;
    tonic_first.input.scalePitchClasses = {7, 9, 11, 0, 2, 4, 6};
    PlanPipelineRequest listed_from_c = tonic_first;
    // The same seven classes as above, only listed from 0. The reader turns the list without
    // sorting it again: starting from 7 it gives 7, 9, 11 and then 0, 2, 4, 6.
    listed_from_c.input.scalePitchClasses = {0, 2, 4, 6, 7, 9, 11};
    const std::vector<double> expected = tonic_first.input.scalePitchClasses;

    const std::string first_text = to_json_text(tonic_first);
    const std::string from_c_text = to_json_text(listed_from_c);
    EXPECT_EQ(read_plan_pipeline_request_text(from_c_text).value().input.scalePitchClasses, expected);
    EXPECT_EQ(read_plan_pipeline_request(parse_json_value(from_c_text).value()).value().input.scalePitchClasses,
              expected);
    // A scale that already starts on its tonic must not be turned any further.
    EXPECT_EQ(read_plan_pipeline_request_text(first_text).value().input.scalePitchClasses, expected);

    // Compares complete responses as text, so any difference in the generated music shows, not
    // only one in the scale.
    const auto answer = [](const std::string& text) {
        return generate_response_to_json(generate_full(read_plan_pipeline_request_text(text).value()).value());
    };
    EXPECT_EQ(answer(from_c_text), answer(first_text));
}

// A melody given out of time order (a state file, a hand-written request) reads as the UI sends it: by start,
// with its pitch list and its phrase boundaries following the notes. The drone once came back from such a
// melody with a note of negative length.
TEST(GenerationRequestCheck, ReadersPutTheMelodyInTimeOrder) {
    struct Case {
        const char* behaviour;
        std::vector<double> pitches;  // one a beat, in time order
        // Entry i is the place in time order of the note listed at i: {3, 2, 1, 0} lists the last
        // note first.
        std::vector<std::size_t> given;  // the order the request lists them in
        double phrase_end;               // the note, in the listed order, that ends the phrase
    };
    const std::vector<Case> cases = {
        {"four notes listed last first", {60, 62, 64, 65}, {3, 2, 1, 0}, 1},
        {"two notes listed last first", {60, 67}, {1, 0}, 0},
        {"one note out of place among others in order", {60, 62, 64, 65, 67}, {0, 1, 3, 2, 4}, 2},
    };
    for (const Case& c : cases) {
        PlanPipelineRequest in_order = style_request("pedal-bass", 1, c.pitches);
        // The boundary is built for the time-ordered request, so the listed index is translated
        // through the order. In the first case phrase_end is 1 and given[1] is 2, so the phrase
        // ends at note 2, pitch 64, which the reversed list holds at index 1.
        in_order.phrases = {PhraseBoundary{static_cast<double>(c.given[static_cast<std::size_t>(c.phrase_end)]),
                                           in_order.input.melodyNotes[c.given[static_cast<std::size_t>(c.phrase_end)]].start,
                                           "strong"}};
        PlanPipelineRequest listed = in_order;
        for (std::size_t i = 0; i < c.given.size(); ++i) {
            // Notes and the separate pitch list are moved together. If only one were shuffled, the
            // two requests would differ in content and not just in order.
            listed.input.melodyNotes[i] = in_order.input.melodyNotes[c.given[i]];
            listed.input.melodyPitches[i] = in_order.input.melodyPitches[c.given[i]];
        }
        // Only the index depends on the listing. The boundary's position is a time and stays the
        // same.
        listed.phrases[0].noteIndex = c.phrase_end;
        const PlanPipelineRequest read = read_plan_pipeline_request_text(to_json_text(listed)).value();
        // Equality of the whole request covers notes, pitch list and phrase index at once. The
        // ordered request is read too, so that anything else the reader changes applies to both
        // sides.
        EXPECT_EQ(read, read_plan_pipeline_request_text(to_json_text(in_order)).value()) << c.behaviour;

        const GenerateFullResponse answer = generate_full(read).value();
        // Without a voice the loops below would check nothing and the case would pass unnoticed.
        ASSERT_FALSE(answer.output.voices.empty()) << c.behaviour;
        for (const Voice& voice : answer.output.voices) {
            for (const Note& note : voice.notes) EXPECT_GT(note.duration, 0) << c.behaviour << " at beat " << note.start;
        }
    }
    // Notes that start together keep the order given.
    PlanPipelineRequest together = style_request("pedal-bass", 1, {60, 64, 67});
    // Puts the last two notes on one beat. After the swap the list is 67 and 64 on the shared
    // beat, then 60 at the start.
    together.input.melodyNotes[2].start = together.input.melodyNotes[1].start;
    std::swap(together.input.melodyNotes[0], together.input.melodyNotes[2]);
    const std::vector<Note> read = read_plan_pipeline_request_text(to_json_text(together)).value().input.melodyNotes;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].pitch, 60);
    // Ordering by start moves 60 to the front, and 67 stays before 64 because it was listed first.
    // An unstable sort, or one that also compared pitch, could turn them round.
    EXPECT_EQ(read[1].pitch, 67);
    EXPECT_EQ(read[2].pitch, 64);
}

// Every shipped profile stays inside the profile bounds, with a few times its values to spare.
TEST(GenerationRequestCheck, EveryShippedStyleIsInsideTheBounds) {
    for (const std::string& style : testing::shipped_style_ids()) {
        SCOPED_TRACE(style);
        // Uses the same melody and voice count for each style, so a refusal here points at the
        // style's own profile values.
        EXPECT_EQ(generation_request_refusal(style_request(style, 2, sample_melody_pitches())), std::nullopt);
    }
}

// The long-melody figures are measured on these shapes at the most notes: a shape the check
// refuses would time its refusal.
TEST(GenerationRequestCheck, TheMeasuredMelodyShapesAreInsideTheBoundsAtTheMostNotes) {
    for (const testing::MelodyShape shape : testing::kMelodyShapes) {
        SCOPED_TRACE(testing::melody_shape_name(shape));
        const PlanPipelineRequest request = testing::shaped_request("four-part-satb", 3, kMaxMelodyNotes, shape);
        // Confirms that the shape really has the full number of notes; a shorter melody could pass
        // the next check without coming near the bounds.
        EXPECT_EQ(request.input.melodyNotes.size(), kMaxMelodyNotes);
        EXPECT_EQ(generation_request_refusal(request), std::nullopt);
        // Turning a shape into its name and back must give the same shape, so two shapes cannot
        // share a name.
        EXPECT_EQ(testing::melody_shape_named(testing::melody_shape_name(shape)), shape);
    }
}

// An accepted skeleton request, the starting point for the cases below.
PlanSkeletonRequest skeleton_request() {
    PlanSkeletonRequest r;
    r.melodyNotes = testing::melody_of(sample_melody_pitches());
    r.phrases = {PhraseBoundary{7, 7, "strong"}};
    r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    r.skeletonMode = "melody-aligned";
    // The aligned settings are optional and must be present, since several cases write through
    // them with an arrow.
    r.melodyAlignedConfig = SkeletonGenerationConfig{};
    return r;
}

// plan_skeleton reads a melody, phrases and a scale of its own: the same bounds hold there, on the
// reader and on the entry.
TEST(GenerationRequestCheck, SkeletonRequestsKeepTheSameBounds) {
    struct Case {
        const char* behaviour;
        std::function<void(PlanSkeletonRequest&)> change;
        std::string refusal;
    };
    // The same sentences as for a full request, with the path of the field in front where settings
    // are nested. Both sets of settings carry a meter, so "skeletonConfig.meter" and
    // "melodyAlignedConfig.meter" tell the caller which one to correct, and phrases inside the
    // aligned settings are counted by their own index.
    const std::vector<Case> cases = {
        {"pitch 1e308", [](auto& r) { r.melodyNotes[0].pitch = 1e308; },
         "melody note 0 has pitch 1e+308; pitches must be whole numbers from 0 to 127"},
        {"negative duration", [](auto& r) { r.melodyNotes[1].duration = -1; },
         "melody note 1 has duration -1; durations must be above 0"},
        {"zero duration", [](auto& r) { r.melodyNotes[1].duration = 0; },
         "melody note 1 has duration 0; durations must be above 0"},
        {"start far before the melody", [](auto& r) { r.melodyNotes[2].start = -1e6; },
         "melody note 2 has start -1000000; starts must be finite and not negative"},
        {"phrase at 1e9", [](auto& r) { r.phrases[0].position = 1e9; },
         "phrase 0 has position 1000000000; positions must lie within 2000 beats of 0"},
        {"too many notes", [](auto& r) { r.melodyNotes = testing::melody_of(std::vector<double>(1001, 60)); },
         "the melody has 1001 notes; the engine takes at most 1000"},
        {"fractional scale pitch class", [](auto& r) { r.scalePitchClasses[2] = 3.7; },
         "scalePitchClasses[2] is 3.7; pitch classes must be whole numbers from 0 to 11"},
        {"meter over zero in the settings", [](auto& r) { r.skeletonConfig.meter = "4/0"; },
         "skeletonConfig.meter is \"4/0\"; it must be two whole numbers above 0 joined by a slash, such as \"4/4\" or "
         "\"6/8\""},
        {"aligned meter past the largest float, which the planner reads",
         [](auto& r) { r.melodyAlignedConfig->meter = std::string(310, '7') + "/4"; },
         "melodyAlignedConfig.meter is \"" + std::string(40, '7') +
             "...\"; each of its numbers must be at most 1.7976931348623157e+308"},
        {"settings meter past the largest float", [](auto& r) { r.skeletonConfig.meter = "4/" + std::string(320, '5'); },
         "skeletonConfig.meter is \"4/" + std::string(38, '5') +
             "...\"; each of its numbers must be at most 1.7976931348623157e+308"},
        {"unknown pace in the aligned settings", [](auto& r) { r.melodyAlignedConfig->harmonicPace = "lively"; },
         "melodyAlignedConfig.harmonicPace is \"lively\"; it must be \"busy\", \"moderate\" or \"held\""},
        {"aligned phrase far away",
         [](auto& r) { r.melodyAlignedConfig->phrases = std::vector<PhraseBoundary>{{0, 1, "weak"}, {1, -2e5, "weak"}}; },
         "melodyAlignedConfig.phrases[1] has position -200000; positions must lie within 2000 beats of 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        PlanSkeletonRequest request = skeleton_request();
        c.change(request);
        // Three ways in are compared: the check on a request in memory, the reader on its JSON
        // value, and the planning entry given the request directly.
        EXPECT_EQ(skeleton_request_refusal(request).value_or("accepted"), c.refusal);
        EXPECT_EQ(read_plan_skeleton_request(parse_json_value(to_json_text(request)).value()).error(), c.refusal);
        EXPECT_EQ(plan_skeleton_worker(request).error(), c.refusal);
    }
    // The skeleton's readers put a melody given out of time order in order too, its phrases following it.
    PlanSkeletonRequest reversed = skeleton_request();
    std::reverse(reversed.melodyNotes.begin(), reversed.melodyNotes.end());
    // Reversing a melody of n notes moves note i to n - 1 - i, so the phrase on note 7 now has
    // index n - 8. Its position in beats does not change.
    for (PhraseBoundary& phrase : reversed.phrases)
        phrase.noteIndex = static_cast<double>(reversed.melodyNotes.size()) - 1 - phrase.noteIndex;
    // Both sides go through the reader, so the reversed request must come out equal to the ordered
    // one in its notes and in its phrase index.
    EXPECT_EQ(read_plan_skeleton_request(parse_json_value(to_json_text(reversed)).value()).value(),
              read_plan_skeleton_request(parse_json_value(to_json_text(skeleton_request())).value()).value());
    PlanSkeletonRequest other_planner = skeleton_request();
    other_planner.skeletonMode = "phrase-sequence";  // any mode but "melody-aligned" picks the other planner
    // The aligned settings are still present here though the other planner is chosen, and the
    // request must pass all the same.
    EXPECT_EQ(skeleton_request_refusal(other_planner), std::nullopt);
    EXPECT_EQ(skeleton_request_refusal(skeleton_request()), std::nullopt);
}

TEST(GenerationRequestCheck, ChordAlternativeInputsKeepTheSameBounds) {
    struct Case {
        const char* behaviour;
        PresetChordAlternativeInput input;
        std::string refusal;
    };
    // The last row is the accepted one: tonic 11 is the top of the range, and its empty refusal
    // stands for success.
    const std::vector<Case> cases = {
        {"fractional tonic", {"basic-triads", "V7", 0.5, false, std::nullopt},
         "tonicPitchClass is 0.5; pitch classes must be whole numbers from 0 to 11"},
        {"tonic past the octave", {"basic-triads", "V7", 12.5, false, std::nullopt},
         "tonicPitchClass is 12.5; pitch classes must be whole numbers from 0 to 11"},
        {"unknown style", {"bebop", "V7", 0, false, std::nullopt},
         "preset is \"bebop\"; it must be \"four-part-satb\", \"basic-triads\", \"smooth-pop-chords\", "
         "\"simple-harmony-3rds\", \"simple-harmony-6ths\", \"simple-harmony-octaves-fifths\", \"open-harmony-3rds\", "
         "\"quartal-voicings\", \"close-harmony\", \"gospel-voicings\", \"pedal-bass\", \"add-richness\" or "
         "\"counterpoint\""},
        {"tonic 11 is inside", {"quartal-voicings", "ii", 11, true, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Empty text means accepted in this test, here and in the two comparisons below, so one
        // table can hold both outcomes.
        EXPECT_EQ(chord_alternative_refusal(c.input).value_or(""), c.refusal);
        const auto read = read_preset_chord_alternative_input(parse_json_value(to_json_text(c.input)).value());
        EXPECT_EQ(read.ok() ? "" : read.error(), c.refusal);
        // The command wraps the record under "input". A refusal must come through this layer word
        // for word, without the "invalid args" opening that a missing key gets.
        const auto arg = chord_alternative_input_arg(Json{{"input", parse_json_value(to_json_text(c.input)).value()}});
        EXPECT_EQ(arg.ok() ? "" : arg.error(), c.refusal);
    }
}

}  // namespace
}  // namespace cantor::engine
