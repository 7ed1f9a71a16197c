/*
 * Plays scripted blocks of keys and host positions through the capture code and compares the notes
 * that come out with those wanted. take_of hands each Step to one TakeCapture, which queues into a
 * CaptureFifo; CapturedNotes then empties the queue into JSON, and the notes are turned back into
 * absolute beats. The order of the steps matters, since a held key and the place where the last
 * block ended carry over into the next. The second test leaves all that out and gives
 * keep_latest_passes notes made by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "phrase_capture.hpp"

namespace lumivox::plugin {
namespace {

// A key pressed (velocity above 0) or let go (0: a note-off; -1: a note-on of velocity 0) at a
// sample of the block.
struct Key {
    int sample;
    int note;
    int velocity;
};

// One block of 100 samples, a thousandth of a beat each: 0.1 beat.
struct Step {
    double beat;
    bool rolling = true;
    std::vector<Key> keys = {};
    // False stands for a host without a position; beat then counts for nothing. In the case for it
    // three rolling blocks all say beat 0, yet the notes start at 0.01, 0.1 and 0.2.
    bool measured = true;
    // Keys are followed while this is false, though nothing is taken: 62, struck disarmed and
    // still held when the next block is armed at beat 0.1, sounds from 0.1.
    bool armed = true;
};

struct Played {
    int pitch;
    double start;
    double duration;
};

// For failure messages. to_string gives six decimals, so two notes can print alike and still
// differ by more than the 1e-9 a test allows.
std::string describe(const std::vector<Played>& notes) {
    std::string text;
    for (const Played& n : notes) {
        text += "[" + std::to_string(n.pitch) + " at " + std::to_string(n.start) + " for " + std::to_string(n.duration) + "] ";
    }
    return text;
}

// The take the steps give, as the panel gets it.
std::vector<Played> take_of(const std::vector<Step>& steps) {
    auto fifo = std::make_unique<CaptureFifo>();
    TakeCapture capture;
    for (const Step& s : steps) {
        juce::MidiBuffer midi;
        for (const Key& k : s.keys) {
            const auto message = k.velocity > 0    ? juce::MidiMessage::noteOn(1, k.note, static_cast<juce::uint8>(k.velocity))
                                 : k.velocity == 0 ? juce::MidiMessage::noteOff(1, k.note)
                                                   : juce::MidiMessage(0x90, k.note, 0);
            midi.addEvent(message, k.sample);
        }
        capture.block(*fifo, midi, {s.measured, s.rolling, s.beat, 0.001, 100}, s.armed);
    }
    // Nothing empties the queue while the steps run, so it has to hold all that a case plays until
    // phrase_json collects it here.
    CapturedNotes collected;
    const juce::var phrase = juce::JSON::parse(collected.phrase_json(*fifo, 120, 4, 4));
    std::vector<Played> out;
    const double origin = phrase["originBeat"];
    for (const auto& n : *phrase["notes"].getArray()) {
        out.push_back({n["pitch"], origin + static_cast<double>(n["startBeats"]), n["durationBeats"]});
    }
    return out;
}

TEST(TakeCapture, TakesWhatIsPlayedWhileTheHostRollsEachNoteAtItsBeat) {
    struct Case {
        const char* name;
        // A rolling step whose beat lies before the last one's end is a loop's wrap or a
        // relocation back. Blocks at 0, 0.1 and 0, with 60 struck at 0.05 and let go at 0.03 of
        // the second lap, give two notes: 0.05 to the wrap at 0.2, and 0 to 0.03.
        std::vector<Step> steps;
        // In order of start, not of playing: in the loop case 65 and 67 of the second lap come
        // before 64 of the first.
        std::vector<Played> take;
    };
    // Small gaps forward are bridged, large ones are not. After a block that ends at 0.1, one at
    // 0.3 leaves a held key one note, from 0.05 to 0.45; one at 8 ends the key at 0.1 and strikes
    // it again at 8.
    const Case cases[] = {
        {"what is played while the host stands stays out; the take starts where it rolls",
         {{0, false, {{10, 60, 100}, {20, 60, 0}, {30, 62, 100}}},
          {0, false, {{5, 62, 0}, {40, 64, 100}, {60, 64, 0}}},
          {0, true, {{50, 65, 90}}},
          {0.1, true, {{50, 65, 0}}}},
         {{65, 0.05, 0.1}}},
        {"a key held as the host starts rolling sounds from there",
         {{4, false, {{10, 60, 100}}}, {4, true}, {4.1, true, {{50, 60, 0}}}},
         {{60, 4.0, 0.15}}},
        {"a key held as the host rolls on from just past where it stood sounds from there",
         {{4, false, {{10, 60, 100}}}, {4.02, true}, {4.12, true, {{50, 60, 0}}}},
         {{60, 4.0, 0.17}}},
        {"a key held as the host starts rolling elsewhere sounds from where it rolls",
         {{4, false, {{10, 60, 100}}}, {8, true}, {8.1, true, {{50, 60, 0}}}},
         {{60, 8.0, 0.15}}},
        {"a key let go while the host stands after rolling ends where it stopped, also when it went back",
         {{0, true, {{50, 60, 100}}}, {0.1, true}, {0, false, {{30, 60, 0}}}},
         {{60, 0.05, 0.15}}},
        {"a host that stands mid-take and rolls on from there goes on with it: a key held across the stand is one note, "
         "one let go in it ends where it stood, one struck in it sounds from where it rolls on",
         {{0, true, {{0, 60, 100}, {50, 62, 100}}},
          {0.1, false, {{20, 62, 0}, {30, 64, 100}}},
          {0.1, true},
          {0.2, true, {{50, 60, 0}, {50, 64, 0}}}},
         {{60, 0, 0.25}, {62, 0.05, 0.05}, {64, 0.1, 0.15}}},
        {"the next lap of a loop holds the beats it plays again, and the lap before the rest",
         {{0, true, {{0, 60, 100}, {50, 60, 0}}},
          {0.1, true, {{0, 62, 100}, {50, 62, 0}}},
          {0.2, true, {{0, 64, 100}, {50, 64, 0}}},
          {0, true, {{0, 65, 100}, {50, 65, 0}}},
          {0.1, true, {{0, 67, 100}, {50, 67, 0}}}},
         {{65, 0, 0.05}, {67, 0.1, 0.05}, {64, 0.2, 0.05}}},
        {"a key held across the loop's wrap ends at its end and sounds again from its start",
         {{0, true, {{50, 60, 100}}}, {0.1, true}, {0, true, {{30, 60, 0}}}},
         {{60, 0, 0.03}, {60, 0.05, 0.15}}},
        {"a lap in which nothing is played leaves the lap before",
         {{0, true, {{0, 60, 100}, {50, 60, 0}}}, {0.1, true}, {0, true}, {0.1, true}},
         {{60, 0, 0.05}}},
        {"a relocation back: the stretch played again is the later playing's, a note sounding into it ends there",
         {{0, true, {{0, 60, 100}}}, {0.1, true}, {0.2, true, {{50, 60, 0}}}, {0.1, true, {{0, 62, 100}, {50, 62, 0}}}},
         {{60, 0, 0.1}, {62, 0.1, 0.05}}},
        {"cycles the host missed, a few blocks forward, are no jump: a held key stays one note",
         {{0, true, {{50, 60, 100}}}, {0.3, true}, {0.4, true, {{50, 60, 0}}}},
         {{60, 0.05, 0.4}}},
        {"a relocation forward keeps both stretches, a held key ended and struck again",
         {{0, true, {{0, 60, 100}}}, {8, true, {{50, 60, 0}}}},
         {{60, 0, 0.1}, {60, 8, 0.05}}},
        {"a tempo change while rolling is no jump",
         {{0, true, {{50, 60, 100}}}, {0.1 + 0.0001, true, {{50, 60, 0}}}},
         {{60, 0.05, 0.1001}}},
        {"the own clock's count-in is taken at its beats below 0",
         {{-1, true, {{0, 60, 100}, {50, 60, 0}}}, {-0.9, true}, {-0.8, true, {{0, 62, 100}}}, {-0.7, true, {{0, 62, 0}}}},
         {{60, -1, 0.05}, {62, -0.8, 0.1}}},
        {"without a position or a clock the take counts its own beats over the blocks that roll",
         {{0, true, {{10, 60, 100}}, false},
          {0, false, {{40, 60, 0}, {50, 62, 100}}, false},
          {0, true, {{50, 62, 0}}, false},
          {0, true, {{0, 64, 100}, {10, 64, 0}}, false}},
         {{60, 0.01, 0.09}, {62, 0.1, 0.05}, {64, 0.2, 0.01}}},
        {"disarmed, nothing is taken; a key held as it is armed while rolling sounds from there",
         {{0, true, {{0, 60, 100}, {10, 60, 0}, {20, 62, 100}}, true, false}, {0.1, true, {{50, 62, 0}}}},
         {{62, 0.1, 0.05}}},
        {"a key whose note-off never came as a take ended does not sound in the next",
         {{0, true, {{0, 60, 100}}}, {0.1, true}, {0.2, true, {}, true, false}, {0.3, true, {{0, 62, 100}}}, {0.4, true, {{50, 62, 0}}}},
         {{62, 0.3, 0.15}}},
        {"a note-on of velocity 0 lets the key go",
         {{2, false, {{0, 60, 100}, {10, 60, -1}}}, {2, true, {{0, 62, 100}, {50, 60, 0}, {50, 62, 0}}}},
         {{62, 2, 0.05}}},
    };
    for (const Case& c : cases) {
        const std::vector<Played> take = take_of(c.steps);
        bool same = take.size() == c.take.size();
        for (std::size_t i = 0; same && i < take.size(); ++i) {
            // The tolerance covers the rounding of sums such as origin plus start. A sample is
            // 0.001 beat, so a note one sample off still fails.
            same = take[i].pitch == c.take[i].pitch && std::abs(take[i].start - c.take[i].start) < 1e-9 &&
                   std::abs(take[i].duration - c.take[i].duration) < 1e-9;
        }
        EXPECT_TRUE(same) << c.name << ": " << describe(take) << "wanted " << describe(c.take);
    }
}

// A pass holds the stretch from its first note's start up to, but not including, its last note's
// end. A note of an earlier pass that starts in there goes; one that starts before it and reaches
// in is cut at its start and does not resume after it.
TEST(TakeCapture, LaterPassesHoldTheStretchTheirNotesSpan) {
    struct Case {
        const char* name;
        std::vector<CapturedNote> notes;  // pitch, start, duration, velocity, pass
        // In the order the notes were given, not by start: in the second case 62 at beat 1 stays
        // ahead of 64 at beat 0.
        std::vector<Played> kept;
    };
    const Case cases[] = {
        {"one pass keeps every note, overlapping ones too (the panel makes them one line)",
         {{60, 0, 2, 1, 1}, {64, 0, 1, 1, 1}, {67, 1, 1, 1, 1}},
         {{60, 0, 2}, {64, 0, 1}, {67, 1, 1}}},
        {"a note of an earlier pass starting where the later's last ends stays",
         {{60, 0, 1, 1, 1}, {62, 1, 1, 1, 1}, {64, 0, 1, 1, 2}},
         {{62, 1, 1}, {64, 0, 1}}},
        {"a note of an earlier pass that spans the later one ends where it starts",
         {{60, 0, 4, 1, 1}, {64, 1, 1, 1, 2}},
         {{60, 0, 1}, {64, 1, 1}}},
        {"a later pass of one instant still holds that start",
         {{60, 1, 1, 1, 1}, {64, 1, 0, 1, 2}},
         {{64, 1, 0}}},
        {"three laps: each holds what it played, the last over all",
         {{60, 0, 1, 1, 1}, {62, 1, 1, 1, 1}, {64, 2, 1, 1, 1}, {65, 1, 1, 1, 2}, {67, 1.5, 1, 1, 3}},
         {{60, 0, 1}, {65, 1, 0.5}, {67, 1.5, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<CapturedNote> notes = c.notes;
        keep_latest_passes(notes);
        std::vector<Played> kept;
        for (const CapturedNote& n : notes) kept.push_back({n.pitch, n.start_beat, n.duration_beats});
        bool same = kept.size() == c.kept.size();
        for (std::size_t i = 0; same && i < kept.size(); ++i) {
            // Exact comparison works because these beats and the cuts made from them, such as 1.5
            // - 1, have exact binary values.
            same = kept[i].pitch == c.kept[i].pitch && kept[i].start == c.kept[i].start &&
                   kept[i].duration == c.kept[i].duration;
        }
        EXPECT_TRUE(same) << c.name << ": " << describe(kept) << "wanted " << describe(c.kept);
    }
}

}  // namespace
}  // namespace lumivox::plugin
