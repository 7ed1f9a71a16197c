/*
 * Checks the clean-up for two voices above the melody through its public entry point. A fixture
 * holds melody, bounds and chord timeline and hands out a fresh context for each run, while voices
 * are built as a lower and an upper line paired by index. The tests cover the conditions that
 * switch the adapter off, the repair of faulty pairs, a sound pair that must stay, and equal
 * results for equal input. Repaired slots are judged by rules (over the melody, in order, on chord
 * tones) and not by exact pitches, so a change in cost weights need not break them.
 */
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace cantor::engine {
namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

struct Fixture {
    std::string style = "basic-triads";
    std::string side = "above";
    std::vector<Note> melody;
    AdapterBounds bounds;
    std::vector<SlotToneRecord> timeline{{"I", {}, 0.0}};

    explicit Fixture(const std::vector<double>& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, side, style, 2.0);
    }
    // The timeline is copied into the context, but melody and bounds are passed by address, so the
    // fixture has to outlive each context it returns. Building anew each time keeps one run's
    // tweaks out of the next.
    AdapterContext context() const {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.bounds = &bounds;
        c.tones = timeline;
        c.tonic = 0.0;
        c.params = BasicTriads2vAboveParams{.floor = 40.0, .ceiling = 96.0};
        return c;
    }
};

// The first voice is the lower one. The lines may differ in length, which the repair test uses to
// leave unpaired notes at the end.
std::vector<Voice> pair_of(const std::vector<double>& lower, const std::vector<double>& upper) {
    Voice a{"a", {}}, b{"b", {}};
    for (std::size_t i = 0; i < lower.size(); ++i) a.notes.push_back(note(lower[i], static_cast<double>(i)));
    for (std::size_t i = 0; i < upper.size(); ++i) b.notes.push_back(note(upper[i], static_cast<double>(i)));
    return {a, b};
}

TEST(TwoAboveCleanup, GatesLeaveTheVoicesAlone) {
    // These are static because the tweaks below are lambdas stored as plain function pointers,
    // which cannot capture; a static local can be used without capturing, and its address stays
    // valid after the tweak returns.
    static const std::string below = "below", close = "close-harmony";
    static const std::vector<Note> no_melody;
    struct Case {
        const char* name;
        void (*tweak)(AdapterContext&);
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"side below", [](AdapterContext& c) { set_side(c, below); }, 2},
        {"other style", [](AdapterContext& c) { set_style(c, close); }, 2},
        {"empty melody", [](AdapterContext& c) { c.melody = &no_melody; }, 2},
        {"empty timeline", [](AdapterContext& c) { c.tones = std::vector<SlotToneRecord>{}; }, 2},
        {"three voices counted", [](AdapterContext&) {}, 3},
    };
    const Fixture f({64, 65});
    for (const Case& c : cases) {
        // Both slots are faulty: 73 in the lower voice is over 70 in the upper, and 66 is over 64,
        // which is also under the melody at 65. A gate that failed to hold would leave the adapter
        // something to repair.
        std::vector<Voice> voices = pair_of({73, 66}, {70, 64});
        AdapterContext ctx = f.context();
        c.tweak(ctx);
        output_adapter_basic_triads_2v_above_cleanup(voices, c.count, ctx);
        EXPECT_EQ(voices[0].notes[0].pitch, 73) << c.name;
        EXPECT_EQ(voices[1].notes[1].pitch, 64) << c.name;
    }
}

TEST(TwoAboveCleanup, FaultySlotsComeOutAboveTheMelodyInOrder) {
    // C major throughout; crossed, harsh and under-the-melody pairs.
    const Fixture f({64, 67, 65, 64, 72, 60});
    // Six slots have a partner and a melody note. They include crossings (73 over 70), a pair
    // under the melody (66 and 64 under 67) and two voices a semitone apart (75 and 76); the lower
    // voice has two notes more.
    std::vector<Voice> voices = pair_of({73, 66, 70, 72, 75, 79, 50, 51}, {70, 64, 74, 67, 76, 64});
    output_adapter_basic_triads_2v_above_cleanup(voices, 2, f.context());
    for (std::size_t i = 0; i < 6; ++i) {
        const double m = f.melody[i].pitch, lo = voices[0].notes[i].pitch, hi = voices[1].notes[i].pitch;
        EXPECT_GT(lo, m) << "slot " << i;
        EXPECT_GT(hi, lo) << "slot " << i;
        for (double p : {lo, hi}) {
            // 0, 4 and 7 are the pitch classes of C E G, the one chord on the timeline.
            const double pc = pitch_class(p);
            EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << "slot " << i << " pitch " << p;
        }
    }
    // Notes past the shorter voice are never read or written.
    EXPECT_EQ(voices[0].notes[6].pitch, 50);
    EXPECT_EQ(voices[0].notes[7].pitch, 51);
}

TEST(TwoAboveCleanup, CleanPairsStayAndTheResultRepeats) {
    const Fixture f({64, 64});
    // 67 and 72 are chord tones 3 and 8 over the melody at 64, and 5 apart.
    std::vector<Voice> clean = pair_of({67, 67}, {72, 72});
    output_adapter_basic_triads_2v_above_cleanup(clean, 2, f.context());
    EXPECT_EQ(clean[0].notes[1].pitch, 67);
    EXPECT_EQ(clean[1].notes[1].pitch, 72);

    const Fixture g({55, 57, 59, 60, 62, 64, 65, 67});
    const std::vector<double> lo{69, 58, 71, 60, 62, 80, 61, 70}, hi{74, 62, 73, 76, 66, 86, 72, 64};
    // Both pairs start from the same input, so this shows that a run is repeatable. It does not
    // feed a cleaned result back in, and says nothing about a second clean-up of the same voices.
    std::vector<Voice> a = pair_of(lo, hi), b = pair_of(lo, hi);
    output_adapter_basic_triads_2v_above_cleanup(a, 2, g.context());
    output_adapter_basic_triads_2v_above_cleanup(b, 2, g.context());
    for (std::size_t i = 0; i < lo.size(); ++i) {
        EXPECT_EQ(a[0].notes[i].pitch, b[0].notes[i].pitch);
        EXPECT_EQ(a[1].notes[i].pitch, b[1].notes[i].pitch);
    }
}

}  // namespace
}  // namespace cantor::engine
