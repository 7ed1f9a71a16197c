/*
 * Checks the passes that adjust three-voice harmony after its notes are chosen: octave placement
 * around a melody, unison splitting, guarded acceptance of repairs, and limits on wide and
 * semitone gaps. The tests build voices from plain pitch lists with trio(), run one pass that
 * edits them in place, and read the result back with pitches(). Voice order carries meaning
 * throughout: index 0 is the top, 1 the fill and 2 the bottom.
 */
#include "engine/routes/route_runners.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// The outer list is indexed by voice and the inner one by note, so {{84, 84}, {64, 64}, {48, 48}}
// gives three voices of two notes. A note's index is also its onset and its length is 1, which
// lines up equal indices across the voices.
std::vector<GeneratedVoice> trio(std::vector<std::vector<double>> pitches) {
    std::vector<GeneratedVoice> voices;
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        GeneratedVoice v;
        v.voiceIndex = static_cast<double>(k);
        for (std::size_t i = 0; i < pitches[k].size(); ++i) v.notes.push_back({pitches[k][i], double(i), 1, true});
        voices.push_back(v);
    }
    return voices;
}

std::vector<std::vector<double>> pitches(const std::vector<GeneratedVoice>& voices) {
    std::vector<std::vector<double>> out;
    for (const auto& v : voices) {
        out.emplace_back();
        for (const auto& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

// The first case moves 60 to 72, which still equals the melody, so it takes another octave to 84.
// With one voice above 70, the top rises from 60 to 72 while the fill drops from 72 to 60. In the
// last case the second slot has no melody note of its own and reuses 65, so both 70s fall to 58.
TEST(ShellFill, RegisterPlacementAgainstTheMelody) {
    struct Case {
        const char* name;
        double voicesAbove;
        std::vector<std::vector<double>> before;
        std::vector<double> melody;
        std::vector<std::vector<double>> after;
    };
    const std::vector<Case> cases = {
        {"all above: up by octaves while at or below the melody, never past 96", 3, {{60}, {72}, {90}}, {72},
         {{84}, {84}, {90}}},
        {"both: the top above, fill and bottom below, never under 40", 1, {{60}, {72}, {45}}, {70}, {{72}, {60}, {45}}},
        {"an empty melody changes nothing", 3, {{60}, {62}, {64}}, {}, {{60}, {62}, {64}}},
        {"later slots use the last melody pitch", 0, {{70, 70}, {50, 50}, {40, 40}}, {65}, {{58, 58}, {50, 50}, {40, 40}}},
    };
    for (const auto& c : cases) {
        auto voices = trio(c.before);
        place_voices_against_melody(voices, c.melody, c.voicesAbove);
        EXPECT_EQ(pitches(voices), c.after) << c.name;
    }
}

// Dropping the bottom from 60 gives 48, which is allowed; from 45 it would give 33, under the
// floor of 40, so it goes up to 57 instead.
TEST(ShellFill, UnisonSplit) {
    struct Case {
        const char* name;
        double voicesAbove;
        std::vector<std::vector<double>> before;
        std::vector<double> melody;
        std::vector<std::vector<double>> after;
    };
    const std::vector<Case> cases = {
        {"fill and bottom together, none above: the bottom drops", 0, {{72}, {60}, {60}}, {80}, {{72}, {60}, {48}}},
        {"dropping would pass 40: it rises", 0, {{72}, {45}, {45}}, {80}, {{72}, {45}, {57}}},
        {"top equals fill with two above: the fill rises above the melody", 2, {{60}, {60}, {48}}, {59}, {{60}, {72}, {48}}},
        {"no melody: rise without a melody test", 3, {{60}, {60}, {40}}, {}, {{60}, {72}, {40}}},
    };
    for (const auto& c : cases) {
        auto voices = trio(c.before);
        split_unisons(voices, c.melody, c.voicesAbove);
        EXPECT_EQ(pitches(voices), c.after) << c.name;
    }
}

// The top moves 60 to 64, exactly four semitones, and is kept. The fill would move 55 to 60, five
// semitones, and stays where it was.
TEST(ShellFill, GuardedRepairKeepsMovesOfAtMostFourSemitones) {
    auto voices = trio({{60}, {55}, {48}});
    const auto pre = pitches(voices);
    std::vector<Voice> repaired = {{"voice-0", {{64, 0, 1, 0.7, std::nullopt}}},
                                   {"voice-1", {{60, 0, 1, 0.7, std::nullopt}}},
                                   {"voice-2", {{48, 0, 1, 0.7, std::nullopt}}}};
    guarded_copy_back(voices, repaired, pre);
    EXPECT_EQ(pitches(voices), (std::vector<std::vector<double>>{{64}, {55}, {48}}));
}

TEST(ShellFill, GuardedRepairUnderAForbiddingProfileKeepsNoMoveThatMakesAParallel) {
    // The repair moved the fill's first note too far to be kept and its second note within reach:
    // kept alone, the second falls with the melody in octaves (E4-D4 under E5-D5).
    auto voices = trio({{84, 84}, {64, 64}, {48, 48}});
    const auto pre = pitches(voices);
    const auto mel = std::vector<Note>{{76, 0, 1, std::nullopt, std::nullopt}, {74, 1, 1, std::nullopt, std::nullopt}};
    // The fill's first move, 64 to 57, spans seven semitones and is refused under either profile.
    // Its second, 64 to 62, spans two, so the parallel test alone decides it.
    std::vector<Voice> repaired = {{"voice-0", {{84, 0, 1, 0.7, std::nullopt}, {84, 1, 1, 0.7, std::nullopt}}},
                                   {"voice-1", {{57, 0, 1, 0.7, std::nullopt}, {62, 1, 1, 0.7, std::nullopt}}},
                                   {"voice-2", {{48, 0, 1, 0.7, std::nullopt}, {48, 1, 1, 0.7, std::nullopt}}}};
    struct Case {
        const char* name;
        bool forbid;
        std::vector<double> fill;
    };
    const std::vector<Case> cases = {{"allowing profile", false, {64, 62}}, {"forbidding profile", true, {64, 64}}};
    for (const auto& c : cases) {
        // The pass edits its argument, so each profile starts from a fresh copy of the unrepaired
        // voices.
        auto copy = voices;
        guarded_copy_back(copy, repaired, pre, mel, c.forbid);
        EXPECT_EQ(pitches(copy)[1], c.fill) << c.name;
    }
}

TEST(ShellFill, WideGapGuard) {
    // Only the bottom moved and now lies 25 below the top: it goes back.
    auto voices = trio({{72}, {60}, {47}});
    // The second argument holds the pitches from before the move; restoring 50 narrows the outer
    // gap from 25 to 22.
    wide_gap_guard(voices, {{72}, {60}, {50}});
    EXPECT_EQ(voices[2].notes[0].pitch, 50.0);
    // Unless its earlier pitch is the fill's current pitch.
    voices = trio({{72}, {50}, {47}});
    // Going back to 50 here would put the bottom in unison with the fill, so the wide gap is left
    // alone.
    wide_gap_guard(voices, {{72}, {50}, {50}});
    EXPECT_EQ(voices[2].notes[0].pitch, 47.0);
}

TEST(ShellFill, SemitoneGapWidening) {
    const std::vector<double> aug = {0, 2, 4, 5, 7, 9, 11};
    auto voices = trio({{65}, {64}, {52}});
    widen_semitone_gaps(voices, aug);
    EXPECT_EQ(voices[0].notes[0].pitch, 67.0);  // first in-scale pitch from fill + 2 (66 is out)
    voices = trio({{72}, {61}, {60}});
    // With an empty scale no candidate can match, so the fallback of lower note plus 2 applies: 60
    // gives 62.
    widen_semitone_gaps(voices, {});
    EXPECT_EQ(voices[1].notes[0].pitch, 62.0);  // nothing in scale: bottom + 2
}

}  // namespace
}  // namespace cantor::engine
