/*
 * Pins what the two arrangement readers make of one JSON format. The preview reader turns notes
 * into note-on and note-off events at sample positions and fills gaps with defaults, so even a
 * note that is no object sounds. The live reader turns them into events in beats on MIDI channels,
 * sorted by time, and leaves out what it cannot place, counting by reason: off the timeline, not a
 * number, or beyond what the output holds at once. The tests feed text in and check events,
 * counters and the unreadable flag; a last one pins the fingerprint of a live text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "arrangements.hpp"
#include "engine/records/generation_request_check.hpp"

namespace lumivox::plugin {
namespace {

// Two of the four texts are no JSON and two are JSON without notes; all must end in the same
// defaults. 12000 samples are a quarter of 48000, and 24000 samples per beat are 120 beats a
// minute: 48000 * 60 / 120.
TEST(PreviewArrangement, UnreadableTextPlaysAQuarterSecondOfSilenceWithDefaults) {
    for (const std::string text : {"", "not json", "[1,2]", "{}"}) {
        const PreviewArrangement p = read_preview_arrangement(text, 48000);
        EXPECT_TRUE(p.events.empty()) << text;
        EXPECT_EQ(p.length_samples, 12000) << text;
        EXPECT_FLOAT_EQ(p.master_gain, 0.8f);
        // As a 32-bit mask, -1 has all its bits set.
        EXPECT_EQ(p.active_mask, -1);
        EXPECT_FALSE(p.has_click_origin);
        EXPECT_DOUBLE_EQ(p.samples_per_beat, 24000.0);
    }
}

// At the held tempo of 20 a beat is 144000 samples, from which the sample numbers below follow:
// 0.05 beats are 7200 samples, half a beat is 72000, and 6 ms at 48000 are 288.
TEST(PreviewArrangement, ValuesAreClampedAndNotesPlacedInSamples) {
    const PreviewArrangement p = read_preview_arrangement(
        R"({"tempoBpm":5,"masterGain":7,"activeMask":4294967295,"clickOriginBeats":null,"clickBarBeats":0.1,"notes":[
            {"pitch":200,"startBeats":-3,"durationBeats":0.0001,"velocity":2,"voice":40},
            "not an object"]})",
        48000);
    EXPECT_DOUBLE_EQ(p.samples_per_beat, 48000.0 * 60 / 20);  // tempo held at 20
    EXPECT_FLOAT_EQ(p.master_gain, 1.0f);
    EXPECT_EQ(p.active_mask, -1);  // wraps to 32 bits
    // A null click origin still counts as given and reads as beat 0; with the member absent, as in
    // the test above, the flag stays false.
    EXPECT_TRUE(p.has_click_origin);
    EXPECT_DOUBLE_EQ(p.click_origin_beats, 0.0);
    EXPECT_DOUBLE_EQ(p.click_bar_beats, 0.25);
    // Two notes give two events each. Both start at sample 0, so the two note-ons come first and
    // the note-offs follow by time, the short note's before the default one's. The later indices
    // rely on that order.
    ASSERT_EQ(p.events.size(), 4u);
    EXPECT_EQ(p.events[0].sample, 0);
    EXPECT_TRUE(p.events[0].is_on);
    EXPECT_EQ(p.events[0].pitch, 127);
    EXPECT_EQ(p.events[0].voice, 31);
    EXPECT_FLOAT_EQ(p.events[0].velocity, 1.0f);
    // The element that is no object is a note with every default: pitch 60 for half a beat.
    EXPECT_EQ(p.events[1].pitch, 60);
    EXPECT_EQ(p.events[2].sample, 7200 - 288);  // the shortest note is 0.05 beats, less 6 ms
    EXPECT_FALSE(p.events[2].is_on);
    EXPECT_EQ(p.events[3].sample, 72000 - 288);
    // The length runs from the full end of the longest note, before the 6 ms are taken off, and
    // adds a quarter second: 84000 samples.
    EXPECT_EQ(p.length_samples, 72000 + 12000);
}

// At 1000 beats a minute a beat is 2880 samples and the note's 0.05 beats are 144. Taking off the
// 288-sample gap would put the note-off at 2736, before its own note-on at 2880, so it is held to
// one sample after the start.
TEST(PreviewArrangement, ANoteShorterThanTheGapStillEndsOneSampleAfterItStarts) {
    const auto p = read_preview_arrangement(R"({"tempoBpm":1000,"notes":[{"startBeats":1,"durationBeats":0.05}]})", 48000);
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0].sample, 2880);
    EXPECT_EQ(p.events[1].sample, 2881);
    // The gap is added back to the note-off that was really placed, not to the note's nominal end:
    // 2881 + 288 + 12000 = 15169.
    EXPECT_EQ(p.length_samples, 2881 + 288 + 12000);
}

// 1.5 beats at the default 24000 samples are 36000, although the note at beat 4 starts later.
// Without the loop flag the loop length is ignored, and an enormous one is held to the cap, not
// converted straight to an integer, which would overflow.
TEST(PreviewArrangement, ALoopLengthReplacesTheLength) {
    const auto p = read_preview_arrangement(R"({"loop":true,"loopLengthBeats":1.5,"notes":[{"startBeats":4}]})", 48000);
    EXPECT_EQ(p.length_samples, 36000);
    EXPECT_EQ(read_preview_arrangement(R"({"loop":false,"loopLengthBeats":1.5})", 48000).length_samples, 12000);
    EXPECT_EQ(read_preview_arrangement(R"({"loop":true,"loopLengthBeats":1e300})", 48000).length_samples,
              kMaxPreviewSamples);
}

// The channel is the voice's low four bits plus one: 17 gives 2, -1 gives 16, and a missing voice
// counts as 0 and gives 1. Four of the five elements are notes, hence eight events.
TEST(LiveArrangement, NotesBecomeSortedEventsOnTheirChannels) {
    const LiveArrangement live = read_live_arrangement(R"({"perPartChannels":true,"notes":[
        {"startBeats":1,"durationBeats":1,"pitch":64,"velocity":0.5,"voice":17},
        {"startBeats":0,"durationBeats":1,"pitch":64,"velocity":2,"voice":-1},
        {"startBeats":0,"pitch":61,"velocity":1}, 7,
        {"startBeats":3,"durationBeats":0,"pitch":-4,"velocity":1}]})");
    EXPECT_TRUE(live.per_part_channels);
    struct Expected {
        double beat;
        bool on;
        int pitch;
        int channel;
    };
    // The element 7 is skipped; a missing duration is the shortest; at beat 1 a note-off comes first.
    const Expected expected[] = {{0, true, 64, 16},  {0, true, 61, 1},  {0.01, false, 61, 1}, {1, false, 64, 16},
                                 {1, true, 64, 2},   {2, false, 64, 2}, {3, true, 0, 1},      {3.01, false, 0, 1}};
    // Fatal on a mismatch, because the loop below indexes the events by the expected count.
    ASSERT_EQ(live.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_DOUBLE_EQ(live.events[i].beat, expected[i].beat) << i;
        EXPECT_EQ(live.events[i].is_on, expected[i].on) << i;
        EXPECT_EQ(live.events[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(live.events[i].channel, expected[i].channel) << i;
    }
    EXPECT_FLOAT_EQ(live.events[0].velocity, 1.0f);
    // An array at the top is readable JSON but holds no arrangement, so it gives neither notes nor
    // the channel flag.
    EXPECT_TRUE(read_live_arrangement("[]").events.empty());
    EXPECT_FALSE(read_live_arrangement("[]").per_part_channels);
}

// Each case holds the start and duration of a first note, left without its closing brace so that
// the loop can append the pitch and velocity. A fixed second note shows that leaving one out does
// not disturb its neighbour.
TEST(LiveArrangement, NotesOffTheEnginesTimelineAreLeftOutAndCounted) {
    struct Case {
        const char* name;
        std::string note;
        bool kept;
    };
    // The engine's own timeline bound: an answer never reaches past it.
    const std::string bound = std::to_string(static_cast<long long>(cantor::engine::kMaxMelodyEndBeats));
    // The bound is printed as a whole number so that the cases can append a fraction to its text:
    // one less than the bound, then .5, then a duration of 1, ends half a beat past it.
    const std::string last_start = std::to_string(static_cast<long long>(cantor::engine::kMaxMelodyEndBeats) - 1);
    // 1e308 fits a double but twice that does not, so the end has to be checked as a sum and not
    // just by its parts. A duration of 1e999 counts as off the timeline, whereas the next test
    // counts a start of 1e999 as not a number.
    const Case cases[] = {
        {"inside", R"({"startBeats":2,"durationBeats":1)", true},
        {"ending on the bound", R"({"startBeats":)" + last_start + R"(,"durationBeats":1)", true},
        {"starting and lasting 1e308: its end would be infinite", R"({"startBeats":1e308,"durationBeats":1e308)", false},
        {"ending past the bound", R"({"startBeats":)" + last_start + R"(.5,"durationBeats":1)", false},
        {"starting before minus the bound", R"({"startBeats":-)" + bound + R"(.5,"durationBeats":1)", false},
        {"a duration beyond any number", R"({"startBeats":0,"durationBeats":1e999)", false},
    };
    for (const Case& c : cases) {
        const LiveArrangement live = read_live_arrangement(R"({"notes":[)" + c.note + R"(,"pitch":60,"velocity":1},)" +
                                                           R"({"startBeats":0,"durationBeats":1,"pitch":62,"velocity":1}]})");
        // Four events are both notes with their note-offs; two are the second note alone. Checking
        // both counters shows that a dropped note is counted once, under the right reason.
        EXPECT_EQ(live.events.size(), c.kept ? 4u : 2u) << c.name;
        EXPECT_EQ(live.notes_off_timeline, c.kept ? 0u : 1u) << c.name;
        EXPECT_EQ(live.notes_not_numbers, 0u) << c.name;
        EXPECT_FALSE(live.unreadable) << c.name;
    }
}

// A member that is missing or no number would read as 0 and sound as note 0; finite numbers are
// clamped on their value.
TEST(LiveArrangement, NotesWhosePitchStartOrVelocityIsMissingOrNoNumberAreLeftOut) {
    // The pitch and velocity are what a kept note must sound with; for a note left out they are
    // unused and stand at 0.
    struct Case {
        const char* name;
        std::string members;
        bool kept;
        int pitch;
        float velocity;
    };
    // 4294967356 is 2^32 + 60, so cutting it to 32 bits first would sound pitch 60; clamping the
    // value gives 127. The velocity of 0 shows that a note is judged by whether the number is
    // there, not by whether it is zero.
    const Case cases[] = {
        {"a pitch as a note name", R"("startBeats":0,"pitch":"C4","velocity":0.5)", false, 0, 0},
        {"a start as a text", R"("startBeats":"x","pitch":64,"velocity":0.5)", false, 0, 0},
        {"a velocity as an object", R"("startBeats":0,"pitch":64,"velocity":{})", false, 0, 0},
        {"a pitch as a boolean", R"("startBeats":0,"pitch":true,"velocity":0.5)", false, 0, 0},
        {"a pitch as null", R"("startBeats":0,"pitch":null,"velocity":0.5)", false, 0, 0},
        {"a pitch as an array", R"("startBeats":0,"pitch":[64],"velocity":0.5)", false, 0, 0},
        {"a start beyond any number", R"("startBeats":1e999,"pitch":64,"velocity":0.5)", false, 0, 0},
        {"a velocity beyond any number", R"("startBeats":0,"pitch":64,"velocity":-1e999)", false, 0, 0},
        {"a pitch of 1e300 is the top note", R"("startBeats":0,"pitch":1e300,"velocity":0.5)", true, 127, 0.5f},
        {"a pitch of -1e300 is the bottom note", R"("startBeats":0,"pitch":-1e300,"velocity":0.5)", true, 0, 0.5f},
        {"a pitch past 32 bits does not wrap", R"("startBeats":0,"pitch":4294967356,"velocity":0.5)", true, 127, 0.5f},
        {"a fractional pitch is truncated", R"("startBeats":0,"pitch":64.9,"velocity":2)", true, 64, 1.0f},
        {"no pitch", R"("startBeats":0,"velocity":0.5)", false, 0, 0},
        {"no start", R"("pitch":64,"velocity":0.5)", false, 0, 0},
        {"no velocity", R"("startBeats":0,"pitch":64)", false, 0, 0},
        {"no member at all", R"("voice":0)", false, 0, 0},
        {"a velocity of 0 is a number", R"("startBeats":0,"pitch":64,"velocity":0)", true, 64, 0.0f},
    };
    for (const Case& c : cases) {
        const LiveArrangement live = read_live_arrangement(
            R"({"notes":[{)" + c.members + R"(,"durationBeats":1},{"startBeats":0,"durationBeats":1,"pitch":62,"velocity":1}]})");
        EXPECT_EQ(live.notes_not_numbers, c.kept ? 0u : 1u) << c.name;
        EXPECT_EQ(live.notes_off_timeline, 0u) << c.name;
        // Fatal, because the checks below read the first event.
        ASSERT_EQ(live.events.size(), c.kept ? 4u : 2u) << c.name;
        if (!c.kept) {
            EXPECT_EQ(live.events[0].pitch, 62) << c.name << ": only the sound note sounds";
            continue;
        }
        // Both notes start at beat 0, so the note under test is found by its pitch, not its place.
        // This works as long as no kept case expects pitch 62, the second note's.
        const auto own = std::find_if(live.events.begin(), live.events.end(),
                                      [](const LiveEvent& e) { return e.is_on && e.pitch != 62; });
        ASSERT_NE(own, live.events.end()) << c.name;
        EXPECT_EQ(own->pitch, c.pitch) << c.name;
        EXPECT_FLOAT_EQ(own->velocity, c.velocity) << c.name;
    }
}

// A number with more digits than JUCE's reader counts in its integers reads as the same number
// written short: out of range like the others, and the notes beside it stay.
TEST(LiveArrangement, NumbersWithMoreDigitsThanTheReaderCountsReadAsTheirValue) {
    struct Case {
        const char* name;
        // Both texts are read and compared, so a case states no expected events of its own.
        std::string member, same;  // a first note's member, and the same value written short
    };
    // The cases sit on both sides of the 64-bit limit and of the exponents an int can hold. The
    // long whole part shows the scaling: 12345678901234567890.5 is about 1.23e19, and e-3 brings
    // it to 1.23e16, as the short form has it.
    const Case cases[] = {
        {"voice 2^63", R"("voice":9223372036854775808)", R"("voice":9.223372036854775808e18)"},
        {"voice -2^63", R"("voice":-9223372036854775808)", R"("voice":-9.223372036854775808e18)"},
        {"voice 2^63 - 1 fits", R"("voice":9223372036854775807)", R"("voice":9223372036854775807)"},
        {"a long whole part with a fraction and exponent", R"("voice":12345678901234567890.5e-3)",
         R"("voice":1.23456789012345678905e16)"},
        {"a long pitch is the top note", R"("pitch":100000000000000000000)", R"("pitch":1e20)"},
        {"a long start lies beyond the timeline", R"("startBeats":-100000000000000000000)", R"("startBeats":-1e20)"},
        {"leading zeros do not count", R"("voice":0000000000000000000000017)", R"("voice":17)"},
        {"an exponent an int cannot count", R"("velocity":1e-9999999999)", R"("velocity":0)"},
        {"a huge exponent is no number", R"("pitch":5e+99999999999)", R"("pitch":1e999)"},
        {"zero with a huge exponent", R"("durationBeats":0e99999999999)", R"("durationBeats":0)"},
    };
    // The member is added after the usual ones, so a case on pitch, start, duration or velocity
    // puts that key in the object twice, and the later one is the value meant. The second note has
    // plain values and must survive every case.
    const auto arrangement = [](const std::string& member) {
        return R"({"perPartChannels":true,"notes":[{"startBeats":0,"durationBeats":1,"pitch":60,"velocity":0.5,)" +
               member + R"(},{"startBeats":1,"durationBeats":1,"pitch":62,"velocity":0.5,"voice":3}]})";
    };
    for (const Case& c : cases) {
        const LiveArrangement got = read_live_arrangement(arrangement(c.member));
        const LiveArrangement want = read_live_arrangement(arrangement(c.same));
        EXPECT_FALSE(got.unreadable) << c.name;
        // Equal counters show that a note dropped in both readings was dropped for the same
        // reason: a start of -1e20 is off the timeline, a pitch of 1e999 is not a number.
        EXPECT_EQ(got.notes_not_numbers, want.notes_not_numbers) << c.name;
        EXPECT_EQ(got.notes_off_timeline, want.notes_off_timeline) << c.name;
        ASSERT_EQ(got.events.size(), want.events.size()) << c.name;
        ASSERT_GE(got.events.size(), 2u) << c.name << ": the second note stays";
        for (std::size_t i = 0; i < got.events.size(); ++i) {
            // Compared exactly, without a tolerance: the long and the short spelling have to give
            // the very same value.
            EXPECT_EQ(got.events[i].beat, want.events[i].beat) << c.name << " " << i;
            EXPECT_EQ(got.events[i].pitch, want.events[i].pitch) << c.name << " " << i;
            EXPECT_EQ(got.events[i].velocity, want.events[i].velocity) << c.name << " " << i;
            EXPECT_EQ(got.events[i].voice, want.events[i].voice) << c.name << " " << i;
            EXPECT_EQ(got.events[i].channel, want.events[i].channel) << c.name << " " << i;
        }
    }
    // 2^63 is beyond any integer: the voice takes its default, as 1e19 does.
    const LiveArrangement two = read_live_arrangement(arrangement(cases[0].member));
    // Four events mean that the first note was kept: a voice out of range falls back to its
    // default and does not cost the note.
    ASSERT_EQ(two.events.size(), 4u);
    EXPECT_EQ(two.events[0].voice, 0);
    EXPECT_EQ(two.events[0].channel, 1);
    // 2^63 - 1 still fits 64 bits, so it is cut down instead of defaulted: its low 32 bits are all
    // ones, which is -1.
    EXPECT_EQ(read_live_arrangement(arrangement(cases[2].member)).events[0].voice, -1);  // its low 32 bits
    // The preview reads them the same way.
    EXPECT_EQ(read_preview_arrangement(R"({"notes":[{"pitch":60,"voice":9223372036854775808},{"pitch":62}]})", 48000)
                  .events.size(),
              4u);
}

// A note that would sound beside kMaxLiveNotesSounding others is left out with its note-off; a
// note that starts where others end has room again.
TEST(LiveArrangement, NotesBeyondWhatTheOutputHoldsAtOnceAreLeftOut) {
    // Gives `count` notes with one start and one duration, their pitches counting up and wrapping
    // at 128. They come without the enclosing brackets, so that two lists can be joined with a
    // comma.
    const auto notes_at = [](double start, double duration, int count, int first_pitch) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (text.empty() ? "" : ",") + std::string(R"({"startBeats":)") + std::to_string(start) +
                    R"(,"durationBeats":)" + std::to_string(duration) + R"(,"pitch":)" +
                    std::to_string((first_pitch + i) % 128) + R"(,"velocity":0.5})";
        }
        return text;
    };
    const std::size_t cap = kMaxLiveNotesSounding;
    struct Case {
        const char* name;
        std::string notes;
        std::size_t kept, left_out;
    };
    // With the output full from beat 0 to 1, a second chord at beat 1 is kept whole, since the
    // note-offs at that beat free the room first, while ten notes at 0.5 find none. Of the 20,000
    // at one beat the first `cap` stay, and the note at beat 2 has room again.
    const Case cases[] = {
        {"as many as it holds at one beat", notes_at(0, 1, static_cast<int>(cap), 0), cap, 0},
        {"20,000 at one beat and one later", notes_at(0, 1, 20000, 0) + "," + notes_at(2, 1, 1, 60), cap + 1,
         20000 - cap},
        {"a second chord where the first ends", notes_at(0, 1, static_cast<int>(cap), 0) + "," +
                                                    notes_at(1, 1, static_cast<int>(cap), 5),
         2 * cap, 0},
        {"a second chord while the first sounds", notes_at(0, 1, static_cast<int>(cap), 0) + "," +
                                                      notes_at(0.5, 1, 10, 5),
         cap, 10},
    };
    for (const Case& c : cases) {
        const LiveArrangement live = read_live_arrangement(R"({"notes":[)" + c.notes + "]}");
        EXPECT_EQ(live.events.size(), 2 * c.kept) << c.name;
        EXPECT_EQ(live.note_count, c.kept) << c.name;
        EXPECT_EQ(live.notes_beyond_output, c.left_out) << c.name;
        // Counts the note-ons and note-offs by the number each event carries. The numbers must run
        // below the count of kept notes, with none spent on a note left out, so an event that lost
        // its partner or took another's number shows up as a 0 or a 2.
        std::vector<int> ons(c.kept, 0), offs(c.kept, 0);
        for (const LiveEvent& e : live.events) {
            // Fatal, because the number indexes the vectors on the next line.
            ASSERT_LT(e.note, c.kept) << c.name;
            ++(e.is_on ? ons : offs)[e.note];
        }
        EXPECT_EQ(ons, std::vector<int>(c.kept, 1)) << c.name << ": each note once";
        EXPECT_EQ(offs, std::vector<int>(c.kept, 1)) << c.name << ": each note-off with its note-on";
    }
    // The first ones in the text stay: the note at beat 2 is among them.
    const LiveArrangement burst = read_live_arrangement(R"({"notes":[)" + cases[1].notes + "]}");
    // The note at beat 2 lasts one beat, so its note-off at 3 closes the list.
    EXPECT_EQ(burst.events.back().beat, 3.0);
    EXPECT_EQ(burst.events.back().pitch, 60);
}

TEST(LiveArrangement, TextsJucesReaderCannotTakeSafelyAreNoArrangement) {
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // This note has no velocity. The live reader would leave it out, but the preview gives it a
    // default, so the last check of this test counts two events.
    const std::string notes = R"({"notes":[{"startBeats":0,"durationBeats":1,"pitch":62}]})";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // The object around the member is a level itself: 126 arrays inside it make 127, and 127 make
    // 128. Most texts also set perPartChannels, so that a text which was read can be told by a
    // value taken from it.
    const Case cases[] = {
        {"127 levels, the most the engine reads", R"({"perPartChannels":true,"x":)" + nested(126) + "}", true},
        {"128 levels", R"({"perPartChannels":true,"x":)" + nested(127) + "}", false},
        {"50,000 levels", nested(50000), false},
        {"brackets inside a string do not nest", R"({"perPartChannels":true,"x":")" + std::string(500, '[') + R"("})", true},
        {"an exponent an int cannot count", R"({"perPartChannels":true,"x":1e9999999999})", true},
        {"an exponent behind leading zeros", R"({"perPartChannels":true,"x":1e0000000000308})", true},
        {"a whole part beyond 64 bits", R"({"perPartChannels":true,"x":12345678901234567890})", true},
        {"not JSON", "not json", false},
    };
    for (const Case& c : cases) {
        const LiveArrangement live = read_live_arrangement(c.text);
        EXPECT_EQ(!live.unreadable, c.readable) << c.name;
        // An unreadable text leaves the flag at false even where the text sets it, so nothing is
        // taken from a text that is refused.
        EXPECT_EQ(live.per_part_channels, c.readable) << c.name;
    }
    // An empty text means no arrangement and is not reported as an error.
    EXPECT_FALSE(read_live_arrangement("").unreadable);
    // The preview shares the reader: a text it cannot take plays the silent default.
    EXPECT_TRUE(read_preview_arrangement(nested(50000), 48000).events.empty());
    EXPECT_EQ(read_preview_arrangement(notes, 48000).events.size(), 2u);
}

// The panel computes the same fingerprint of the arrangement it shows (liveDigest): these values
// are pinned on both sides.
TEST(LiveArrangement, FingerprintsAreThePanelsOwn) {
    // The fingerprint is taken of the text, so spacing and member order matter here: an edit to
    // this literal changes the pinned value, and the panel's side has to change with it.
    const std::string text =
        R"({"perPartChannels":false,"notes":[{"startBeats":0,"durationBeats":1,"pitch":60,"velocity":0.8,"voice":0}]})";
    EXPECT_EQ(live_fingerprint(text), "106-f7aa9e0f-3d5c65b0");
    EXPECT_EQ(live_fingerprint(""), "none");
    std::string octave_up = text;
    // The first "60" in the text is the pitch. Putting "72" there keeps the length at 106
    // characters, so the fingerprints can differ only through the content.
    octave_up.replace(octave_up.find("60"), 2, "72");
    EXPECT_NE(live_fingerprint(octave_up), live_fingerprint(text));
}

}  // namespace
}  // namespace lumivox::plugin
