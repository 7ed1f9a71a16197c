/*
 * Checks two passes that close up spread stacks, one rebuilding from the planned chord and the
 * other from the classes the voices already sound. Most cases describe a single position, which a
 * shared runner turns into voices and a context before handing it to either pass. The tables pair
 * each rebuilt stack with near misses that must come back unchanged. A last test uses two
 * positions, because forbidden parallels depend on how the voices move from one stack to the next.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_chord_revoice_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;
const List kCMajor{0, 2, 4, 5, 7, 9, 11};

// One position: the melody pitch and the added voices' pitches.
struct Stack {
    std::string style = "close-harmony";
    std::string side = "above";
    double melody = 60;
    List voices;
    List roots{60};
    // Present but empty by default, which still yields the major triad; a reset optional becomes a
    // null pointer and stops the pass.
    std::optional<OptionalTexts> qualities = OptionalTexts{};
    std::optional<List> scale;
    std::optional<double> floor;
    double ceiling = 84;
    std::optional<AdapterBounds> bounds;
};

// Both passes share this signature, so one runner serves them. The context points into the local
// melody and the given stack, which both last until the pass returns. Results come back in voice
// order, not sorted by pitch.
List run(const Stack& s, void (*pass)(std::vector<Voice>&, std::size_t, const AdapterContext&)) {
    const std::vector<Note> melody{Note{s.melody, 0, 1, 0.8, std::nullopt}};
    std::vector<Voice> voices;
    for (double p : s.voices) voices.push_back(Voice{"v", {Note{p, 0, 1, 0.8, std::nullopt}}});
    AdapterContext c;
    set_style(c, s.style);
    set_side(c, s.side);
    c.melody = &melody;
    c.roots = &s.roots;
    c.qualities = s.qualities ? &*s.qualities : nullptr;
    c.scale = s.scale ? &*s.scale : nullptr;
    c.lower = s.floor;
    c.params = CloseChordRevoiceParams{.ceiling = s.ceiling};
    c.bounds = s.bounds ? &*s.bounds : nullptr;
    pass(voices, voices.size(), c);
    List out;
    for (const Voice& v : voices) out.push_back(v.notes[0].pitch);
    return out;
}

TEST(CloseChordRevoice, RebuildsWideOrMisreadStacksAndKeepsTheRest) {
    struct Case {
        const char* name;
        Stack stack;
        List expected;
    };
    const auto above = [](List v) { Stack s; s.voices = std::move(v); return s; };
    // Spans only 64 - 57 = 7, so width is not the reason to rebuild: with A in the bass the
    // planned C chord is heard as A minor. The new stack puts 55, the fifth, at the bottom.
    Stack misread;
    misread.side = "below";
    misread.melody = 67;
    misread.voices = {64, 60, 57};
    misread.scale = kCMajor;
    misread.floor = 40;
    // From 64 the chain runs 67, 72, and the next chord tone, 76, is already a full octave over
    // the start.
    Stack four = above({64, 67, 72, 79});
    Stack both = above({64, 71, 79});
    both.side = "both";
    Stack two_on_side = above({64, 71, 79});
    two_on_side.melody = 66;  // 64 lies under the melody
    Stack clash = above({64, 71, 79});
    clash.melody = 59;  // the chain would start on 60, a semitone over the melody
    Stack low_ceiling = above({64, 71, 79});
    // The chain 64, 67, 72 needs its last tone over 70, and it is refused whole, not cut short.
    low_ceiling.ceiling = 70;
    Stack other_style = above({64, 71, 79});
    other_style.style = "basic-triads";
    Stack minor = above({63, 70, 79});
    minor.qualities = OptionalTexts{std::string("minor")};
    Stack no_qualities = above({64, 71, 79});
    no_qualities.qualities.reset();
    // The root 53 gives the classes 5, 9 and 0, so the chain falls 89, 84, 81 from under the
    // melody at 91. It passes the default ceiling of 84, which thus does not limit voices below.
    Stack high = above({86, 76, 64});
    high.side = "below";
    high.melody = 91;
    high.roots = {53};
    Stack high_in_register = high;
    high_in_register.bounds = AdapterBounds{};
    // Now the first tone, 89, exceeds the register's 84, and the wide stack is kept instead of
    // starting the chain lower.
    high_in_register.bounds->below_ceiling = 84;
    const std::vector<Case> cases = {
        {"a spread stack over the melody closes within the octave", above({64, 71, 79}), {64, 67, 72}},
        {"voices keep their order: the highest takes the highest", above({79, 64, 71}), {72, 64, 67}},
        {"a misread root below is re-chained within the octave", misread, {64, 60, 55}},
        {"a minor quality chains the minor triad", minor, {63, 67, 72}},
        {"four voices find no fourth tone within the octave", four, {64, 67, 72, 79}},
        {"side both is not served", both, {64, 71, 79}},
        {"two voices on the side are left alone", two_on_side, {64, 71, 79}},
        {"a chain at a semitone from the melody is refused", clash, {64, 71, 79}},
        {"no chain fits under a low ceiling", low_ceiling, {64, 71, 79}},
        {"another style is not served", other_style, {64, 71, 79}},
        {"the qualities list must be present", no_qualities, {64, 71, 79}},
        {"a close triad stays", above({64, 67, 72}), {64, 67, 72}},
        {"under a high melody the chain starts close under it", high, {89, 84, 81}},
        {"but not over the register of the voices below", high_in_register, {86, 76, 64}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.stack, output_adapter_close_harmony_chord_revoice), c.expected) << c.name;

}

TEST(CloseChordRevoice, RootReadingAndShapes) {
    using namespace cantor::engine::close_chord_revoice;
    // Third and fifth are semitones over the root. A text that matches no known quality gets the
    // major third of 4.
    EXPECT_EQ(triad_shape(std::string("diminished")).fifth, 6);
    EXPECT_EQ(triad_shape(std::string("augmented")).fifth, 8);
    EXPECT_EQ(triad_shape(std::string("dominant7")).third, 4);
    EXPECT_EQ(triad_shape(std::string("Minor")).third, 4) << "texts compare whole and exact";
    // A minor bass scores 29 against 20 for C: heard as A minor.
    EXPECT_TRUE(root_misread({57, 60, 64, 67}, 60, std::nullopt, kCMajor));
    // The bass, the first pitch listed, is the root itself, so the chord is heard as planned.
    EXPECT_FALSE(root_misread({60, 64, 67, 72}, 60, std::nullopt, kCMajor));
    EXPECT_TRUE(root_misread({62, 65, 69}, 60, std::nullopt, kCMajor)) << "neither root nor third sounds";
    EXPECT_FALSE(root_misread({64, 67, 72}, 60, std::nullopt, kCMajor)) << "a chord-tone bass";
}

// The chain uses only classes already in the stack. 67, 55 and 40 hold 7 and 4, so from 67 it
// falls to 64 and then 55, skipping the C at 60 that the planned chord would offer.
TEST(CloseChordRevoicePick, ClosesAWideStackBelowThroughItsOwnClasses) {
    struct Case {
        const char* name;
        std::string side;
        double melody;
        List voices;
        double floor;
        List expected;
    };
    const std::vector<Case> cases = {
        {"a stack over two octaves closes to an octave", "below", 72, {67, 55, 40}, 36, {67, 64, 55}},
        {"the highest voice keeps the highest pitch", "below", 72, {40, 67, 55}, 36, {55, 67, 64}},
        {"a spread of exactly 12 stays", "below", 72, {67, 60, 55}, 36, {67, 60, 55}},
        {"a chain under the floor is refused", "below", 72, {67, 55, 40}, 60, {67, 55, 40}},
        {"side above is not served", "above", 50, {67, 55, 52}, 36, {67, 55, 52}},
        {"two voices below are left alone", "below", 60, {55, 40, 64}, 36, {55, 40, 64}},
    };
    for (const Case& c : cases) {
        // The remaining fields keep their defaults, so roots and an empty qualities list are
        // present here too.
        Stack s;
        s.side = c.side;
        s.melody = c.melody;
        s.voices = c.voices;
        s.floor = c.floor;
        EXPECT_EQ(run(s, close_chord_revoice_pick), c.expected) << c.name;
    }
}

}  // namespace

namespace {

// The melody steps C-D under I-ii; the stack on D is too wide and is rebuilt as a close chain up from
// the melody, which moves in octaves (top voice) and fifths (middle voice) with it out of the stack on C.
// Where parallels are forbidden, the wide stack stays while it is heard as the D minor planned; one
// heard as another chord (F Bb F over D: B flat major) is rebuilt and the parallels stay.
TEST(CloseChordRevoice, WhereParallelsAreForbiddenAWideStackStaysWhileItKeepsThePlannedChord) {
    // Two onsets, 0 and 1; every voice below has a note at both, so index 0 is the stack on C and
    // index 1 the stack on D.
    const std::vector<Note> melody{Note{60, 0, 1, 0.8, std::nullopt}, Note{62, 1, 1, 0.8, std::nullopt}};
    const std::string style = "close-harmony", side = "above";
    const List roots{60, 62};
    const OptionalTexts qualities{std::string("major"), std::string("minor")};
    struct Case {
        const char* name;
        bool forbid;
        List before, after;  // the voices on D, top first
    };
    // 77 - 65 is exactly 12 and already counts as too wide here, whereas the other pass leaves a
    // spread of 12 alone. The close chain over 62 is 65, 69, 74.
    const std::vector<Case> cases = {
        {"parallels allowed: the close chain", false, {77, 69, 65}, {74, 69, 65}},
        {"parallels forbidden: the wide D minor stays", true, {77, 69, 65}, {77, 69, 65}},
        {"parallels forbidden: B flat major heard, the close chain", true, {77, 70, 65}, {74, 69, 65}},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (std::size_t v = 0; v < 3; ++v) {
            // Spans 72 - 64 = 8, so this stack is close already and must survive in each case; the
            // parallels are measured from it.
            const double first[3] = {72, 67, 64};
            voices.push_back(
                Voice{"v", {Note{first[v], 0, 1, 0.8, std::nullopt}, Note{c.before[v], 1, 1, 0.8, std::nullopt}}});
        }
        AdapterContext context;
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.roots = &roots;
        context.qualities = &qualities;
        context.params = CloseChordRevoiceParams{.ceiling = 84};
        context.forbid_parallel_perfects = c.forbid;
        output_adapter_close_harmony_chord_revoice(voices, voices.size(), context);
        // Checked apart from the stack on D, so that a pass which avoided the parallels by moving
        // the first stack would fail.
        EXPECT_EQ((List{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}), (List{72, 67, 64}))
            << c.name;
        EXPECT_EQ((List{voices[0].notes[1].pitch, voices[1].notes[1].pitch, voices[2].notes[1].pitch}), c.after)
            << c.name;
    }
}

}  // namespace
