/*
 * Tests the rule checker for a counter line, the repair that moves its notes until the rules hold,
 * and the generation route that relies on both. Small tables feed short lines in which a note's
 * index, start time and reported position are the same number. The checker's findings are
 * flattened to text so that their order is compared as well, while repairs are compared by pitch.
 * The last test sends whole requests through the route and applies the same checker to each
 * generated voice, together with the voices before it.
 */
#include "engine/counterpoint/counterpoint_repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "support/generation_requests.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
// No whole pitch is outside this scale, so cases that use it can test the spacing between voices
// without scale violations mixed in.
const std::vector<double> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Note i starts at time i, so lines built here share their start times and can be compared index
// by index.
std::vector<Note> line(const std::vector<double>& pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(testing::note(pitches[i], static_cast<double>(i)));
    return out;
}

std::vector<double> pitches_of(const std::vector<Note>& notes) {
    std::vector<double> out;
    for (const auto& n : notes) out.push_back(n.pitch);
    return out;
}

using Earlier = std::optional<std::vector<std::vector<Note>>>;

// Writes one entry per violation as rule@position, with /index added when an earlier voice is
// involved, for example interVoiceSpacing@0/1 for the second earlier voice. The entries are not
// sorted, so a change in detection order fails the tests. An empty string means that no rule is
// broken.
std::string describe(const std::vector<CounterpointViolation>& found) {
    std::string text;
    for (const auto& v : found) {
        if (!text.empty()) text += " ";
        text += v.rule + "@" + std::to_string(static_cast<int>(v.position));
        if (v.other_voice) text += "/" + std::to_string(static_cast<int>(*v.other_voice));
    }
    return text;
}

TEST(SnapToScaleUpFirst, NearestScaleToneUpwardFirst) {
    struct Case {
        double pitch;
        std::vector<double> scale;
        double expected;
    };
    // The nearer distance decides first and the direction only breaks ties. From 61 with only C in
    // the scale, 60 is one away and 72 eleven, so down wins; from 66 both are six away and 72 is
    // taken.
    const std::vector<Case> cases = {
        {60, kCMajor, 60}, {61, kCMajor, 62}, {66, kCMajor, 67},
        {61, {0}, 60},      // down wins at the nearer distance
        {66, {0}, 72},      // six up is tried before six down
        {66, {1.5}, 66},    // nothing within six: unchanged
        {61, {}, 61},       // empty scale: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(snap_to_scale_up_first(c.pitch, c.scale), c.expected) << c.pitch;
}

// The findings come position by position, and within a position in a fixed order of rules. A leap
// is reported at the note after it, because that note decides whether the leap was recovered.
TEST(DetectCounterpointViolations, RulesInDetectionOrder) {
    struct Case {
        const char* name;
        std::vector<double> melody;
        std::vector<double> voice;
        std::vector<double> scale;
        Earlier earlier;
        Side side;
        std::string expected;
    };
    // Intervals are compared by their remainder by 12: 72 over 60 is an octave and 74 over 67 a
    // fifth, and with both lines rising that is a parallel perfect. A leap is more than five
    // semitones; after 60 to 67 the next note must repeat 67 or come back by at most two, so 65
    // passes and 64 does not. Against an earlier voice one semitone is too close and 25 is too
    // wide, while 0 and 24 are accepted.
    const std::vector<Case> cases = {
        {"clean line below", {72, 74, 76}, {64, 65, 67}, kCMajor, std::nullopt, Side::Below, ""},
        {"at the melody pitch is a crossing below", {60, 60}, {60, 55}, kCMajor, std::nullopt, Side::Below, "voiceCrossing@0"},
        {"at the melody pitch is a crossing above", {60}, {60}, kCMajor, std::nullopt, Side::Above, "voiceCrossing@0"},
        {"side both has no crossing", {60, 60}, {64, 55}, kCMajor, std::nullopt, Side::Both, ""},
        {"position order: crossing, scale, then the leap", {72, 72, 60}, {60, 67, 70}, kCMajor, std::nullopt, Side::Below,
         "voiceCrossing@2 scaleMembership@2 unrecoveredLeap@2"},
        {"octave to fifth in similar motion", {72, 74}, {60, 67}, kCMajor, std::nullopt, Side::Below, "parallelPerfect@1"},
        {"perfect to perfect in contrary motion", {72, 74}, {60, 55}, kCMajor, std::nullopt, Side::Below, ""},
        {"perfect to perfect with the melody held", {72, 72}, {60, 65}, kCMajor, std::nullopt, Side::Below, ""},
        {"a leap of exactly five is no leap", {76, 77, 81}, {60, 65, 67}, kCMajor, std::nullopt, Side::Below, ""},
        {"a leap resolved by a repeat", {76, 77, 81}, {60, 67, 67}, kCMajor, std::nullopt, Side::Below, ""},
        {"a leap resolved by a step back", {76, 77, 81}, {60, 67, 65}, kCMajor, std::nullopt, Side::Below, ""},
        {"a leap followed by a step onward", {76, 77, 81}, {60, 67, 69}, kCMajor, std::nullopt, Side::Below,
         "unrecoveredLeap@2"},
        {"a leap followed by a third back", {76, 77, 81}, {60, 67, 64}, kCMajor, std::nullopt, Side::Below,
         "unrecoveredLeap@2"},
        {"unison with an earlier voice is not too close", {72}, {60}, kChromatic,
         std::vector<std::vector<Note>>{line({60})}, Side::Below, ""},
        {"a semitone from an earlier voice", {72}, {60}, kChromatic, std::vector<std::vector<Note>>{line({61})},
         Side::Below, "interVoiceSpacing@0/0"},
        {"exactly two octaves is not too wide", {84}, {60}, kChromatic, std::vector<std::vector<Note>>{line({84})},
         Side::Below, ""},
        {"more than two octaves, second earlier voice", {86}, {60}, kChromatic,
         std::vector<std::vector<Note>>{line({64}), line({85})}, Side::Below, "interVoiceSpacing@0/1"},
        {"parallel fifths with an earlier voice", {76, 77}, {60, 62}, kChromatic,
         std::vector<std::vector<Note>>{line({67, 69})}, Side::Below, "interVoiceParallelPerfect@1/0"},
        {"an earlier voice shorter than the position is not compared", {76, 77}, {60, 62}, kChromatic,
         std::vector<std::vector<Note>>{line({61})}, Side::Below, "interVoiceSpacing@0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(detect_counterpoint_violations(line(c.melody), line(c.voice), c.scale, c.earlier, c.side)),
                  c.expected);
    }
}

TEST(RepairCounterpoint, FixesMoveSingleNotes) {
    struct Case {
        const char* name;
        std::vector<double> melody;
        std::vector<double> voice;
        std::vector<double> scale;
        double low, high;
        Earlier earlier;
        Side side;
        std::vector<double> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The fixes work in semitones and then snap upward first. Too wide from 48: 48 + 22 = 70 is
    // not in C major and becomes 71, and a range that ends at 69 pulls it down to 69. For the
    // broken parallel, the melody rises from 72 to 74, so 67 moves down to 65, which is a sixth
    // from 74 by pitch class. The late leap note is replaced by 65, two below the 67 that the leap
    // reached.
    const std::vector<Case> cases = {
        {"clean line is kept", {72, 74, 76}, {64, 65, 67}, kCMajor, 40, 84, std::nullopt, Side::Below, {64, 65, 67}},
        {"crossing below goes to a scale tone under the melody", {60}, {64}, kCMajor, 40, 84, std::nullopt, Side::Below,
         {59}},
        {"crossing above goes over the melody", {60}, {55}, kCMajor, 40, 84, std::nullopt, Side::Above, {62}},
        // With only C in the scale, snapping one semitone on gives back the same C: the walk must still move.
        {"crossing below in a one-tone scale", {60}, {62}, {0}, 40, 84, std::nullopt, Side::Below, {48}},
        {"crossing above in a one-tone scale", {60}, {55}, {0}, 40, 84, std::nullopt, Side::Above, {72}},
        {"parallel broken by a step against the melody", {72, 74}, {60, 67}, kCMajor, 40, 84, std::nullopt, Side::Below,
         {60, 65}},
        {"unrecovered leap steps back from the note it reached", {76, 77, 79}, {60, 67, 69}, kCMajor, 40, 84,
         std::nullopt, Side::Below, {60, 67, 65}},
        {"out-of-scale note snaps upward first", {72}, {61}, kCMajor, 40, 84, std::nullopt, Side::Below, {62}},
        {"too close to an earlier voice moves away from it", {72}, {65}, kCMajor, 40, 84,
         std::vector<std::vector<Note>>{line({64})}, Side::Below, {67}},
        {"too wide goes to 22 semitones from the earlier voice", {79}, {76}, kCMajor, 40, 84,
         std::vector<std::vector<Note>>{line({48})}, Side::Below, {71}},
        {"then into the range", {79}, {76}, kCMajor, 40, 69, std::vector<std::vector<Note>>{line({48})}, Side::Below,
         {69}},
        {"an empty scale leaves an unfixable note alone, whatever the limit", {72}, {61}, {}, 40, 84, std::nullopt,
         Side::Below, {61}},
        {"an infinite limit still ends", {60}, {62}, {}, 40, 84, std::nullopt, Side::Below, {58}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both limits must give the same pitches. With infinity the round count can't end the
        // loop, so the repair also has to stop by itself once a round has nothing left to change.
        for (double limit : {3.0, inf}) {
            const auto repaired = repair_counterpoint(line(c.melody), line(c.voice), c.scale, c.low, c.high, limit,
                                                      c.earlier, c.side);
            EXPECT_EQ(pitches_of(repaired), c.expected) << "limit " << limit;
        }
    }
}

// The second note, 61, is outside C major and must become 62. It carries its own velocity, id and
// duration, so a repair that rebuilt the note instead of changing its pitch would lose them and
// fail the comparison.
TEST(RepairCounterpoint, KeepsEverythingButPitchAndHonoursTheLimit) {
    std::vector<Note> voice = line({64, 61});
    voice[1].velocity = 0.7;
    voice[1].id = "n1";
    voice[1].duration = 2.5;
    const auto repaired = repair_counterpoint(line({72, 74}), voice, kCMajor, 40, 84, 3, std::nullopt, Side::Below);
    Note expected = voice[1];
    expected.pitch = 62;
    EXPECT_EQ(repaired[1], expected);
    EXPECT_EQ(repaired[0], voice[0]);
    // No round at all: the copy comes back unchanged although it breaks a rule.
    EXPECT_EQ(repair_counterpoint(line({72, 74}), voice, kCMajor, 40, 84, 0, std::nullopt, Side::Below), voice);
}

TEST(RepairCounterpoint, RecreatedViolationSurvivesTheLastRound) {
    // Too wide from the voice at 96: 22 below it lies over the melody, so the fix puts the note back under the
    // melody, 25 from the earlier voice again, round after round.
    const Earlier earlier = std::vector<std::vector<Note>>{line({96})};
    // The numbers: 96 - 22 = 74 lies over the melody's 72, so the note goes back under it to 71,
    // and 96 - 71 = 25 is one more than the 24 allowed. The result is therefore the same after
    // each round, and the caller gets a line that still breaks a rule.
    const auto repaired = repair_counterpoint(line({72}), line({60}), kCMajor, 40, 84, 3, earlier, Side::Below);
    EXPECT_EQ(pitches_of(repaired), (std::vector<double>{71}));
    EXPECT_EQ(describe(detect_counterpoint_violations(line({72}), repaired, kCMajor, earlier, Side::Below)),
              "interVoiceSpacing@0/0");
}

TEST(RepairCounterpoint, VoiceLongerThanTheMelody) {
    // Extra notes that need no melody note are still repaired.
    EXPECT_EQ(pitches_of(repair_counterpoint(line({72}), line({64, 61}), kCMajor, 40, 84, 3, std::nullopt, Side::Below)),
              (std::vector<double>{64, 62}));
    // A fix that would compare an extra note with its melody note has none to compare with.
    const Earlier earlier = std::vector<std::vector<Note>>{line({60, 60})};
    // The extra note 61 is one semitone from the earlier voice's 60. Moving it away needs the
    // melody pitch at index 1, and the melody ends at index 0.
    EXPECT_THROW(repair_counterpoint(line({72}), line({55, 61}), kChromatic, 40, 84, 3, earlier, Side::Below),
                 EngineInvariantError);
}

// The counterpoint route keeps the repaired voices, so its lines are clean wherever the voice's range leaves
// room. Only crossings may be left: a note that no pitch of its range can put on its side of the melody sits
// at the range's edge (the line's highest pitch above the melody, its lowest below it), and the route's
// semitone clean-up after the repair may turn a semitone against the melody into a unison.
TEST(CounterpointRoute, VoicesObeyTheRepairRules) {
    // The shapes differ on purpose of coverage: repeated notes, small steps, a long climb from 55
    // to 81 and a fall in leaps from 84 to 48. The last two span more than two octaves, which can
    // leave a voice no room on its side.
    const std::vector<std::vector<double>> melodies = {
        testing::sample_melody_pitches(),
        {60, 60, 67, 67, 69, 69, 67, 65, 65, 64, 64, 62, 62, 60},
        {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72},
        {55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81},
        {84, 79, 76, 72, 67, 64, 60, 55, 52, 48},
    };
    for (const auto& melody : melodies) {
        for (double count : {1.0, 2.0}) {
            // The type is spelled out because plain string literals would be pointers: + could not
            // join them with text, and == below would compare addresses.
            for (const std::string side : {"below", "above"}) {
                SCOPED_TRACE(side + " " + std::to_string(count) + " voices, melody of " + std::to_string(melody.size()));
                const PlanPipelineRequest request = testing::style_request("counterpoint", count, melody, side, 7.0);
                const auto planned = plan_pipeline(request);
                // The result is dereferenced from here on, so a failed plan has to end the test at
                // this point.
                ASSERT_TRUE(planned.ok()) << planned.error();
                ASSERT_EQ(planned->route, "counterpoint");
                ASSERT_EQ(planned->tier3Output.voices.size(), static_cast<std::size_t>(count));
                // Starts unset, so the first voice is checked against the melody alone. Later
                // voices are checked against those already added, in output order, which is the
                // order that other_voice counts in.
                Earlier earlier;
                for (const auto& generated : planned->tier3Output.voices) {
                    std::vector<Note> notes;
                    for (const auto& n : generated.notes) notes.push_back(testing::note(n.pitch, n.start));
                    // A violation's position is used below as an index into both the voice and the
                    // melody, which holds only while the two have the same length.
                    ASSERT_EQ(notes.size(), melody.size());
                    // The extremes of the line itself stand for the edge of its range. They need
                    // the whole voice, so they are collected before any violation is judged.
                    double lowest = notes.front().pitch, highest = notes.front().pitch;
                    for (const auto& n : notes) {
                        lowest = std::min(lowest, n.pitch);
                        highest = std::max(highest, n.pitch);
                    }
                    for (const auto& v : detect_counterpoint_violations(request.input.melodyNotes, notes,
                                                                        request.input.scalePitchClasses, earlier,
                                                                        parse_side(std::string_view(side)))) {
                        const double pitch = notes[static_cast<std::size_t>(v.position)].pitch;
                        EXPECT_EQ(v.rule, "voiceCrossing") << "at " << v.position;
                        const double m = request.input.melodyNotes[static_cast<std::size_t>(v.position)].pitch;
                        // A crossing is accepted in two cases: the note is the line's highest when
                        // it should be above or its lowest when it should be below, or it equals
                        // the melody pitch, which the checker also reports as a crossing.
                        EXPECT_TRUE(pitch == (side == "above" ? highest : lowest) || pitch == m)
                            << v.rule << " at " << v.position << ": " << pitch << " against " << m;
                    }
                    // The voice is added after its own check, since otherwise it would be compared
                    // with itself. The move empties notes, so nothing may read it after this.
                    if (!earlier) earlier.emplace();
                    earlier->push_back(std::move(notes));
                }
                // Same seed, same answer, byte for byte.
                const auto first = generate_full(request);
                const auto second = generate_full(request);
                // Both results must be valid before they are dereferenced for the text comparison.
                ASSERT_TRUE(first.ok() && second.ok());
                EXPECT_EQ(generate_response_to_json(*first), generate_response_to_json(*second));
            }
        }
    }
}

}  // namespace
}  // namespace cantor::engine
