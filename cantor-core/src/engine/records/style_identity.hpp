// A style, a side and a placement, read once from the request's texts: passes ask these enums and
// the traits table instead of comparing ids as text.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cantor::engine {

// The thirteen styles the engine runs. `None` is an absent style id; `Other` a text that names none
// of them (a family alias or a test's own id still reads as itself through `style_text`).
enum class StyleId {
    None,
    FourPartSatb,
    BasicTriads,
    SmoothPopChords,
    SimpleHarmony3rds,
    SimpleHarmony6ths,
    SimpleHarmonyOctavesFifths,
    OpenHarmony3rds,
    QuartalVoicings,
    CloseHarmony,
    GospelVoicings,
    PedalBass,
    AddRichness,
    Counterpoint,
    Other,
};

struct StyleTraits {
    StyleId id = StyleId::None;
    std::string_view text;  // the request's style id
    StyleId family = StyleId::None;  // whose passes it runs: "four-part-satb" runs the basic-triads ones
    bool chord_style = false;     // plans and voices whole chords (the ending-home rules apply)
    bool interval_style = false;  // the thirds, sixths and octaves-and-fifths styles
};

StyleId parse_style_id(std::string_view text);
StyleId parse_style_id(const std::string* text);  // null reads as None
const StyleTraits& style_traits(StyleId id);
inline StyleId style_family(StyleId id) { return style_traits(id).family; }
inline bool style_in(StyleId id, std::initializer_list<StyleId> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Where the added voices lie against the melody. `None` is an absent side, `Other` any other text.
enum class Side { None, Below, Above, Both, Other };

Side parse_side(std::string_view text);
Side parse_side(const std::string* text);  // null reads as None
std::string_view side_text(Side side);     // "" for None and Other

}  // namespace cantor::engine
