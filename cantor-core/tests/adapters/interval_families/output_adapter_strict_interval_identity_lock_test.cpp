/*
 * Checks the lock that holds simple-harmony voices to the intervals their style allows from the
 * melody. LockFixture assembles a full request, with melody, chords, bounds and parameters, and
 * tests then pass its context to the lock, which edits the voices in place. The interval table is
 * checked on its own first, then the requests that must be left alone, then the repairs for
 * particular styles and registers. The last test runs whole style fixtures and looks at the
 * chain's output rather than at a direct call.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/output_adapter_strict_interval_identity_lock.hpp"
#include "support/style_fixture.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// A lock call as the chain makes it: C major, one "I" chord per slot, one-beat notes.
struct LockFixture {
    std::vector<Note> melody;
    List scale = {0, 2, 4, 5, 7, 9, 11};
    std::string style, side;
    AdapterBounds bounds;
    OptionalPitchClassLists chords;
    // Points into this object's own melody, scale, chords and bounds. A copied fixture would carry
    // pointers to the original, so each test builds its fixture in place.
    AdapterContext context;

    LockFixture(std::string style_id, std::string placement, std::size_t count, const List& tune)
        : style(std::move(style_id)), side(std::move(placement)) {
        for (std::size_t i = 0; i < tune.size(); ++i) {
            melody.push_back(Note{tune[i], static_cast<double>(i), 1.0, std::nullopt, std::nullopt});
            // One chord per melody note keeps the two lists equal in length, since chords are
            // looked up by position.
            chords.push_back(List{0, 4, 7});
        }
        // The bounds have to be built before the pivot and the lower limit are read from them
        // further down.
        bounds = build_adapter_bounds(std::nullopt, 72.0, 60.0, side, style, static_cast<double>(count));
        cantor::engine::testing::set_style(context, style);
        cantor::engine::testing::set_side(context, side);
        context.melody = &melody;
        context.scale = &scale;
        context.pitch_classes_by_position = &chords;
        context.bounds = &bounds;
        context.pivot = bounds.bass_voice_index;
        context.lower = bounds.bass_floor;
        // The above flag is a narrower case of the style flag: it is set only when the style is
        // octaves and fifths and the side is above.
        const bool power = style == "simple-harmony-octaves-fifths";
        context.params = StrictIntervalIdentityLockParams{
            .other_voice_floor = 40.0, .octaves_fifths_above = power && side == "above", .octaves_fifths = power};
    }
};

Voice line(const List& pitches) {
    Voice v{"v", {}};
    // Notes start at 0, 1, 2, matching the fixture's melody, so index and start time name the same
    // slot.
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], static_cast<double>(i), 1.0, 0.8, "n" + std::to_string(i)});
    return v;
}

List pitches(const Voice& v) {
    List out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

TEST(IdentityLock, AllowedIntervalTables) {
    struct Case {
        std::string style, placement;
        double count;
        std::optional<List> expected;
    };
    // An absent value means the request has no table, either through its style, its side or its
    // voice count. Fifths read differently by side: 7 over 60 is 67 and 5 under 60 is 55, both
    // pitch class 7, so above allows 7, below allows 5 and both sides allow either.
    const std::vector<Case> cases = {
        {"simple-harmony-3rds", "both", 1, List{3, 4}},
        {"simple-harmony-3rds", "above", 2, List{3, 4, 7, 8, 9}},
        {"simple-harmony-3rds", "both", 2, List{3, 4, 5}},
        {"simple-harmony-3rds", "above", 3, std::nullopt},
        {"simple-harmony-3rds", "sideways", 1, std::nullopt},
        {"simple-harmony-6ths", "below", 1, List{8, 9}},
        {"simple-harmony-6ths", "both", 2, List{3, 4, 5, 7, 8, 9}},
        {"simple-harmony-6ths", "above", 3, List{3, 4, 5, 8, 9}},
        {"simple-harmony-octaves-fifths", "above", 1, List{0, 7}},
        {"simple-harmony-octaves-fifths", "below", 2, List{0, 5}},
        {"simple-harmony-octaves-fifths", "both", 3, List{0, 5, 7}},
        {"close-harmony", "above", 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identity_lock_allowed_intervals(parse_style_id(c.style), parse_side(c.placement), c.count), c.expected)
            << c.style << " " << c.placement << " " << c.count;
}

TEST(IdentityLock, GatesLeaveOtherRequestsAlone) {
    struct Case {
        std::string style, side;
        std::size_t count;
        bool empty_melody;
    };
    for (const Case& c : std::vector<Case>{{"close-harmony", "above", 1, false},
                                           {"open-harmony-3rds", "both", 2, false},
                                           {"simple-harmony-3rds", "above", 3, false},
                                           {"simple-harmony-3rds", "above", 1, true}}) {
        LockFixture f(c.style, c.side, c.count, c.empty_melody ? List{} : List{64, 65});
        // 70 and 71 are 6 over the melody notes 64 and 65, an interval in none of the tables
        // above, so a lock that ran would have something to repair.
        std::vector<Voice> voices(c.count, line({70, 71}));
        const std::vector<Voice> before = voices;
        output_adapter_strict_interval_identity_lock(voices, c.count, f.context);
        EXPECT_EQ(voices, before) << c.style << " " << c.count;
    }
    LockFixture f("simple-harmony-3rds", "above", 1, {64, 65});
    // The constructor has already set a side, so the text and the parsed kind are both cleared.
    // Style, count and melody stay acceptable, which leaves the missing side as the reason to do
    // nothing.
    f.context.side = nullptr;
    f.context.side_kind = Side::None;
    std::vector<Voice> voices = {line({70, 71})};
    output_adapter_strict_interval_identity_lock(voices, 1, f.context);
    EXPECT_EQ(pitches(voices[0]), (List{70, 71}));
}

TEST(IdentityLock, SixthPairKeepsSixthsAndMendsTheRest) {
    // Around E and F: the upper voice on the contract's interval, the lower voice 8 under E (C)
    // stays; 6 under F (B) is re-chosen onto a sixth.
    LockFixture f("simple-harmony-6ths", "both", 2, {64, 65});
    // The upper voice is 7 over each melody note, an interval the two-voice table allows, so the
    // work is in the lower voice.
    std::vector<Voice> voices = {line({71, 72}), line({56, 59})};
    voices[1].notes[0].pitch = 56;  // 8 under, but G# is out of the scale: re-chosen
    output_adapter_strict_interval_identity_lock(voices, 2, f.context);
    const double low0 = 64 - voices[1].notes[0].pitch, low1 = 65 - voices[1].notes[1].pitch;
    // 20 and 21 are a sixth plus an octave: the re-chosen note may land in either octave.
    EXPECT_TRUE(low1 == 8 || low1 == 9 || low1 == 20 || low1 == 21) << low1;
    EXPECT_TRUE(low0 == 8 || low0 == 9 || low0 == 20 || low0 == 21) << low0;

    // Here both lower notes are sixths and in the scale, so neither may move. 55 is 9 under 64 and
    // 57 is 8 under 65.
    std::vector<Voice> kept = {line({71, 72}), line({56, 57})};
    kept[1].notes[0].pitch = 55;  // 9 under E, in the scale
    const double before = kept[1].notes[0].pitch;
    output_adapter_strict_interval_identity_lock(kept, 2, f.context);
    EXPECT_EQ(kept[1].notes[0].pitch, before);
    EXPECT_EQ(kept[1].notes[1].pitch, 57);  // 8 under F
}

TEST(IdentityLock, ThirdsAboveAimTheSecondVoiceOffTheBeat) {
    // Two voices above a held G: on beats 1 and 3 the second voice takes 7, 8 or 9 over it.
    LockFixture f("simple-harmony-3rds", "above", 2, {67, 67, 67, 67});
    // The first voice is already a third up. The second is 12 over the melody, which is not among
    // 3, 4, 7, 8 and 9, so it has to be moved.
    std::vector<Voice> voices = {line({71, 71, 71, 71}), line({79, 79, 79, 79})};
    output_adapter_strict_interval_identity_lock(voices, 2, f.context);
    for (std::size_t i : {1u, 3u}) {
        const double d = voices[1].notes[i].pitch - 67;
        EXPECT_TRUE(d == 7 || d == 8 || d == 9) << i << ": " << d;
    }
    // The aim must not cost the voices their order: the first stays strictly over the melody, the
    // second strictly over the first, and start times do not change.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(voices[0].notes[i].pitch, 67);
        EXPECT_GT(voices[1].notes[i].pitch, voices[0].notes[i].pitch);
        EXPECT_EQ(voices[0].notes[i].start, static_cast<double>(i));
    }
}

TEST(IdentityLock, HighMelodiesStayUnder108) {
    // Over 106 a third above would pass 108: the single voice flips to the third below instead.
    LockFixture f("simple-harmony-3rds", "above", 1, {106, 105});
    // Over 106 the thirds would be 109 and 110, both past 108, so 102 or 103 is expected. Over 105
    // a minor third is exactly 108, which the limit still allows.
    std::vector<Voice> voices = {line({110, 108})};
    output_adapter_strict_interval_identity_lock(voices, 1, f.context);
    for (const Note& n : voices[0].notes) EXPECT_LE(n.pitch, 108);
    const double d = 106 - voices[0].notes[0].pitch;
    EXPECT_TRUE(d == 3 || d == 4) << d;
}

// Later passes of the other two styles (the final-note chord, the scale repair) may still move a
// note off its interval, so on the chain only the thirds are checked interval by interval.
TEST(IdentityLock, OnTheChainNotesTakeTheirStyleIntervalsAndStayUnder108) {
    for (const std::string style : {"simple-harmony-3rds", "simple-harmony-octaves-fifths", "simple-harmony-6ths"}) {
        const FixtureFindings found = run_style_fixture(
            {style, 1, "above", std::nullopt},
            [](const StyleCase& c, const FixtureMelody& tune, const GenerateFullResponse& a) -> std::optional<std::string> {
                for (const Voice& v : a.output.voices) {
                    for (const Note& n : v.notes) {
                        if (n.pitch > 108) return "over 108 at " + std::to_string(n.start);
                        for (const Note& m : tune.notes) {
                            // Only a melody note that starts together with the voice note and lies
                            // under it can be measured as an interval above.
                            if (m.start != n.start || n.pitch <= m.pitch) continue;
                            // Folding by 12 accepts a third with octaves added: 15 over the melody
                            // counts as 3.
                            const double r = std::fmod(n.pitch - m.pitch, 12.0);
                            if (c.style == "simple-harmony-3rds" && r != 3 && r != 4) return "interval " + std::to_string(n.pitch - m.pitch) + " at " + std::to_string(n.start);
                        }
                    }
                }
                return std::nullopt;
            });
        for (const std::string& fault : found.faults) {
            // The fixture's high melody leaves no room above a ceiling the chain keeps at 100-108.
            if (fault.find("major high") != std::string::npos && fault.find("wrong side") != std::string::npos) continue;
            ADD_FAILURE() << style << ": " << fault;
        }
    }
}

}  // namespace
