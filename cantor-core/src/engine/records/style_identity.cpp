/*
 * Turns style and side texts into enums, and sides back into text. Style facts sit in one constant
 * table that parse_style_id searches by text and style_traits indexes by enum value, so its rows
 * must stay in enum order. Both parsers match exactly, case included, and keep a null pointer
 * (None) apart from an unknown text (Other).
 */
#include "engine/records/style_identity.hpp"

#include <array>

namespace cantor::engine {
namespace {

using S = StyleId;

// In the order of the enum; `None` and `Other` have no text and no family.
constexpr std::array<StyleTraits, 15> kTraits = {{
    {S::None, "", S::None, false, false},
    {S::FourPartSatb, "four-part-satb", S::BasicTriads, true, false},
    {S::BasicTriads, "basic-triads", S::BasicTriads, true, false},
    {S::SmoothPopChords, "smooth-pop-chords", S::SmoothPopChords, true, false},
    {S::SimpleHarmony3rds, "simple-harmony-3rds", S::SimpleHarmony3rds, false, true},
    {S::SimpleHarmony6ths, "simple-harmony-6ths", S::SimpleHarmony6ths, false, true},
    {S::SimpleHarmonyOctavesFifths, "simple-harmony-octaves-fifths", S::SimpleHarmonyOctavesFifths, false, true},
    {S::OpenHarmony3rds, "open-harmony-3rds", S::OpenHarmony3rds, false, true},
    {S::QuartalVoicings, "quartal-voicings", S::QuartalVoicings, false, false},
    {S::CloseHarmony, "close-harmony", S::CloseHarmony, true, false},
    {S::GospelVoicings, "gospel-voicings", S::GospelVoicings, true, false},
    {S::PedalBass, "pedal-bass", S::PedalBass, false, false},
    {S::AddRichness, "add-richness", S::AddRichness, false, false},
    {S::Counterpoint, "counterpoint", S::Counterpoint, false, false},
    {S::Other, "", S::Other, false, false},
}};

}  // namespace

StyleId parse_style_id(std::string_view text) {
    // The empty-text test keeps "" from matching the first row, which would give None; it falls
    // through to Other instead.
    for (const StyleTraits& t : kTraits)
        if (!t.text.empty() && t.text == text) return t.id;
    return StyleId::Other;
}

StyleId parse_style_id(const std::string* text) { return text ? parse_style_id(std::string_view(*text)) : StyleId::None; }

// No bounds check: CloseHarmony has value 9 and reads row 9, so a new style needs its row at the
// same position.
const StyleTraits& style_traits(StyleId id) { return kTraits[static_cast<std::size_t>(id)]; }

Side parse_side(std::string_view text) {
    if (text == "below") return Side::Below;
    if (text == "above") return Side::Above;
    if (text == "both") return Side::Both;
    return Side::Other;
}

Side parse_side(const std::string* text) { return text ? parse_side(std::string_view(*text)) : Side::None; }

std::string_view side_text(Side side) {
    switch (side) {
        case Side::Below: return "below";
        case Side::Above: return "above";
        case Side::Both: return "both";
        // None and Other both become "", which parse_side reads back as Other, so None does not
        // survive a round trip.
        default: return "";
    }
}

}  // namespace cantor::engine
