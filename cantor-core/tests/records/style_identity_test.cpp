/*
 * Checks that style, side and placement texts turn into the right enum values, and that styles and
 * the known sides turn back into their text. Parsing is exact and case-sensitive throughout.
 * Styles and sides keep an absent text apart from an unknown one, while melodic placement folds
 * both into one neutral value.
 */
#include "engine/records/style_identity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/records/melodic_placement.hpp"

namespace cantor::engine {
namespace {

// "four-part-satb" belongs to the family of the basic triads but must keep an identity of its own,
// or its text would read back as "basic-triads". No style is both a chord and an interval style,
// and the last four are neither, so code may not take one flag as the opposite of the other.
TEST(StyleIdentity, EveryStyleReadsBackAsItsOwnTextAndFamily) {
    const struct {
        const char* text;
        StyleId family;
        bool chord;
        bool interval;
    } cases[] = {
        {"four-part-satb", StyleId::BasicTriads, true, false},
        {"basic-triads", StyleId::BasicTriads, true, false},
        {"smooth-pop-chords", StyleId::SmoothPopChords, true, false},
        {"close-harmony", StyleId::CloseHarmony, true, false},
        {"gospel-voicings", StyleId::GospelVoicings, true, false},
        {"simple-harmony-3rds", StyleId::SimpleHarmony3rds, false, true},
        {"simple-harmony-6ths", StyleId::SimpleHarmony6ths, false, true},
        {"simple-harmony-octaves-fifths", StyleId::SimpleHarmonyOctavesFifths, false, true},
        {"open-harmony-3rds", StyleId::OpenHarmony3rds, false, true},
        {"quartal-voicings", StyleId::QuartalVoicings, false, false},
        {"pedal-bass", StyleId::PedalBass, false, false},
        {"add-richness", StyleId::AddRichness, false, false},
        {"counterpoint", StyleId::Counterpoint, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const StyleId id = parse_style_id(std::string_view(c.text));
        EXPECT_EQ(style_traits(id).text, c.text);
        EXPECT_EQ(style_family(id), c.family);
        EXPECT_EQ(style_traits(id).chord_style, c.chord);
        EXPECT_EQ(style_traits(id).interval_style, c.interval);
    }
}

TEST(StyleIdentity, AbsentAndUnknownTextsStayApart) {
    const std::string unknown = "Basic-Triads";
    // Absence is expressed by a null pointer and gives None. A text that is there but not known
    // gives Other, and that includes the empty string.
    EXPECT_EQ(parse_style_id(static_cast<const std::string*>(nullptr)), StyleId::None);
    EXPECT_EQ(parse_style_id(&unknown), StyleId::Other);
    EXPECT_EQ(parse_style_id(std::string_view("")), StyleId::Other);
    EXPECT_EQ(parse_side(static_cast<const std::string*>(nullptr)), Side::None);
    for (const char* text : {"below", "above", "both"}) EXPECT_EQ(side_text(parse_side(std::string_view(text))), text);
    EXPECT_EQ(parse_side(std::string_view("Above")), Side::Other);
    // Other does not remember the text it came from, so it is written as empty and cannot make a
    // round trip.
    EXPECT_EQ(side_text(Side::Other), "");
}

// "both" is a known side elsewhere but binds nothing here. It ends as Either, together with the
// absent and the misspelt text, so a caller cannot tell these cases apart afterwards.
TEST(StyleIdentity, MelodicPlacementBindsOnlyBelowAndAbove) {
    const struct {
        std::optional<std::string> text;
        MelodicPlacement placement;
    } cases[] = {
        {"below", MelodicPlacement::Below}, {"above", MelodicPlacement::Above},
        {"either", MelodicPlacement::Either}, {"both", MelodicPlacement::Either},
        {"Above", MelodicPlacement::Either}, {std::nullopt, MelodicPlacement::Either},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_melodic_placement(c.text), c.placement) << c.text.value_or("(absent)");
    }
}

}  // namespace
}  // namespace cantor::engine
