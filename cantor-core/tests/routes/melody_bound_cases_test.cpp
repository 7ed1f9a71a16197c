// Requests the generation panel builds for folk tunes and chorales, some played an octave up or two octaves
// down, each one that wrote voices past the melody: a stack two octaves and more over it, voices placed
// above dropping under it, voices placed below over it, voices crossing, a voice leaping an octave away and
// back, a chord tone of its own a chromatic semitone from a diatonic melody note. Each answer now keeps its
// voices in order, on the side the normalised request gives them, within two octaves over the melody,
// without such a leap, and off the chromatic semitone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/style_rules_guard.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace {

using namespace cantor::engine;

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const Note* sounding(const std::vector<Note>& notes, double t) {
    for (const Note& n : notes)
        if (n.start - 1e-6 <= t && t < n.start + n.duration - 1e-6) return &n;
    return nullptr;
}

bool in_scale(long long pitch, const std::vector<double>& scale) {
    for (double s : scale)
        if ((std::llround(s) % 12 + 12) % 12 == (pitch % 12 + 12) % 12) return true;
    return false;
}

// What breaks the bound in an answer, one line each.
std::vector<std::string> breaks(const OracleInput& in, const std::vector<Voice>& voices) {
    std::vector<std::string> found;
    // Each voice's side as the normalised request gives it.
    const std::vector<Side> sides = melody_sides_of_voices(in, voices.size());
    // The voices read top down by their mean pitch, as a listener orders them.
    std::vector<std::size_t> order(voices.size());
    std::vector<double> mean(voices.size(), 0.0);
    for (std::size_t v = 0; v < voices.size(); ++v) {
        order[v] = v;
        for (const Note& n : voices[v].notes) mean[v] += n.pitch / static_cast<double>(voices[v].notes.size());
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mean[a] > mean[b]; });
    for (const Note& m : in.melodyNotes) {
        const Note* above = nullptr;
        for (const std::size_t v : order) {
            const Note* x = sounding(voices[v].notes, m.start);
            if (x == nullptr) continue;
            const std::string at = "beat " + std::to_string(m.start) + ", voice " + std::to_string(v) + " " +
                                   std::to_string(x->pitch) + " with the melody's " + std::to_string(m.pitch);
            if (x->pitch > m.pitch + 24) found.push_back(at + ": more than two octaves over it");
            if (sides[v] == Side::Above && x->pitch < m.pitch) found.push_back(at + ": under it");
            if (sides[v] == Side::Below && x->pitch > m.pitch) found.push_back(at + ": over it");
            if (above != nullptr && x->pitch > above->pitch) found.push_back(at + ": over the voice above it");
            above = x;
        }
    }
    // A voice that leaps an octave or more away and back within a beat.
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const std::vector<Note>& n = voices[v].notes;
        for (std::size_t i = 1; i + 1 < n.size(); ++i) {
            const double away = n[i].pitch - n[i - 1].pitch, back = n[i + 1].pitch - n[i].pitch;
            if (std::fabs(away) >= 12 && std::fabs(back) >= 12 && away * back < 0 && n[i + 1].start - n[i].start <= 1 + 1e-6)
                found.push_back("beat " + std::to_string(n[i].start) + ", voice " + std::to_string(v) +
                                ": an octave away and back within a beat");
        }
    }
    for (std::size_t v = 0; v < voices.size(); ++v) {
        for (const Note& x : voices[v].notes) {
            const Note* m = sounding(in.melodyNotes, x.start);
            if (m == nullptr) continue;
            const long long a = std::llround(x.pitch), b = std::llround(m->pitch);
            const long long apart = std::llabs(a - b) % 12;
            // The harmony's own chromatic note against a diatonic melody note.
            if ((apart == 1 || apart == 11) && !in_scale(a, in.scalePitchClasses) && in_scale(b, in.scalePitchClasses))
                found.push_back("beat " + std::to_string(x.start) + ", voice " + std::to_string(v) + " " +
                                std::to_string(x.pitch) + " a chromatic semitone from the melody's " +
                                std::to_string(m->pitch));
        }
    }
    return found;
}

GenerateFullResponse answer_of(const std::string& file, PlanPipelineRequest& request) {
    const auto path = std::filesystem::path(LUMIVOX_TEST_FIXTURES) / "melody_bound" / (file + ".json");
    auto read = read_plan_pipeline_request_text(text_of(path));
    EXPECT_TRUE(read) << file << ": " << read.error();
    if (!read) return {};
    request = *read;
    auto answer = generate_full(request);
    EXPECT_TRUE(answer) << file << ": " << answer.error();
    return answer ? *answer : GenerateFullResponse{};
}

TEST(BoundAgainstTheMelody, TheTunesThatBrokeItKeepIt) {
    struct Case {
        const char* file;
        const char* what;  // what the configuration wrote before
    };
    const std::vector<Case> cases = {
        {"basic-triads_3v_above_good-morning-to-all", "Full Chords three above: the stack more than two octaves over"},
        {"basic-triads_3v_above_old-joe-clark", "Full Chords three above: a fiddle tune's flat seventh, stacked high"},
        {"basic-triads_3v_above_brahms-lullaby", "Full Chords three above: a voice under the melody"},
        {"gospel-voicings_3v_above_drowsy-maggie", "Soulful Chords three above: no ceiling over a low reel"},
        {"gospel-voicings_3v_above_yankee-doodle-fife", "Soulful Chords three above: a fife part's chromatic notes"},
        {"basic-triads_3v_both_sakura", "Full Chords three on both sides: the voice above two octaves over"},
        {"quartal-voicings_3v_both_brahms-lullaby", "Jazz Voicings three on both sides: the voice above too high"},
        {"smooth-pop-chords_1v_above_old-joe-clark", "Smooth Chords one above: under each flattened seventh"},
        {"smooth-pop-chords_3v_above_yankee-doodle-fife", "Smooth Chords three above: folded under a high melody"},
        {"basic-triads_2v_both_go-down-moses", "Full Chords two on both sides: coverage against a chromatic note"},
        {"smooth-pop-chords_3v_both_old-joe-clark", "Smooth Chords three on both sides: G sharp under the melody's G"},
        {"gospel-voicings_2v_above_scotland-the-brave",
         "Soulful Chords two above a whistle part: D sharp 6 pinned under the ceiling against the melody's D6"},
        {"gospel-voicings_2v_above_ferry-reel-in-d-octave-up",
         "Soulful Chords two above a reel an octave up: the lower voice under the melody's F sharp 6 and E6"},
        {"close-harmony_3v_above_daisy-bell-octave-up",
         "Close Harmony three above a waltz an octave up: the one stack over B6 made fifths with the chords "
         "beside it, so the stacks stayed under the melody and a voice leapt an octave up and back"},
        {"close-harmony_2v_above_fur-elise-octave-up",
         "Close Harmony two above a melody an octave up: the lower voice under the melody's E7"},
        {"close-harmony_3v_below_good-morning-to-all-two-octaves-down",
         "Close Harmony three below a song two octaves down: a voice placed below over the voice placed above"},
        {"gospel-voicings_2v_below_good-morning-to-all-two-octaves-down",
         "Soulful Chords two below a song two octaves down: the voices over the melody, their floor in the way"},
        {"quartal-voicings_3v_both_good-morning-to-all-two-octaves-down",
         "Jazz Voicings three on both sides two octaves down: a voice placed below over the voice above"},
        {"close-harmony_2v_both_drowsy-maggie",
         "Close Harmony two on both sides: a chord's fill leapt the voice an octave away and back"},
        {"quartal-voicings_3v_above_blarney-pilgrim-octave-up",
         "Jazz Voicings three above a jig an octave up: the two voices left under the melody came numbered for "
         "that side, and crossed once the bound took them over it"},
        {"smooth-pop-chords_2v_below_when-the-saints-two-octaves-down",
         "Smooth Chords two below a song two octaves down: the bass guard took the upper of two voices in unison "
         "under the other"},
        {"simple-harmony-octaves-fifths_2v_below_turning-dance-in-d-minor",
         "Power Chords two below a minor dance: under each raised C sharp the upper voice dropped two octaves, "
         "under the lower voice, and back"},
    };
    for (const Case& c : cases) {
        const auto path = std::filesystem::path(LUMIVOX_TEST_FIXTURES) / "melody_bound" / (std::string(c.file) + ".json");
        const auto request = read_plan_pipeline_request_text(text_of(path));
        ASSERT_TRUE(request) << c.file << ": " << request.error();
        const auto answer = generate_full(*request);
        ASSERT_TRUE(answer) << c.file << ": " << answer.error();
        ASSERT_FALSE(answer->output.voices.empty()) << c.file;
        const std::vector<std::string> found = breaks(request->input, answer->output.voices);
        std::string listing;
        for (std::size_t i = 0; i < found.size() && i < 6; ++i) listing += "\n  " + found[i];
        EXPECT_TRUE(found.empty()) << c.what << " (" << c.file << "), " << found.size() << " breaks:" << listing;
    }
}

// A chromatic melody note (a passing or neighbouring C sharp in a chorale in G) leaves the added voices what
// their passes give: the diatonic D a semitone away is the ordinary sound of it. The bound once moved them,
// the bass off its D into octaves with the melody.
TEST(BoundAgainstTheMelody, AChromaticMelodyNoteLeavesTheVoicesAsTheirPassesWriteThem) {
    struct Case {
        const char* file;
        const char* what;
        double beat;
        std::vector<double> pitches;  // voice by voice, sounding at the beat
    };
    const std::vector<Case> cases = {
        {"close-harmony_3v_below_evening-chorale-in-g", "Close Harmony three below: D3 under the passing C sharp",
         9.5, {69, 66, 50}},
        {"close-harmony_3v_below_evening-chorale-in-g",
         "Close Harmony three below: D4 held under the neighbour C sharp", 12.5, {69, 66, 62}},
        {"gospel-voicings_2v_below_evening-chorale-in-g", "Soulful Chords two below: D4 under the passing C sharp",
         9.5, {69, 62}},
        {"gospel-voicings_2v_below_evening-chorale-in-g", "Soulful Chords two below: D4 under the neighbour C sharp",
         12.5, {71, 62}},
    };
    for (const Case& c : cases) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(c.file, request);
        std::vector<double> at;
        for (const Voice& v : answer.output.voices) {
            const Note* n = sounding(v.notes, c.beat);
            at.push_back(n ? n->pitch : -1);
        }
        EXPECT_EQ(at, c.pitches) << c.what;
    }
}

// The drone keeps the tonic or the fifth, low, where its own passes put it, under a chromatic first note:
// a waltz in F that opens on F sharp, a march in D minor that opens on its raised leading tone. Under a bass's
// melody that opens and closes on A1, the drone once kept the voice's G and C sharp, no line of tonics
// and fifths fitting over its floor there; it now meets the A1s.
TEST(BoundAgainstTheMelody, TheDroneKeepsItsTonic) {
    struct Case {
        const char* file;
        double first_class;  // the drone's first note
    };
    for (const Case& c : std::vector<Case>{{"pedal-bass_1v_below_lantern-waltz-in-f", 5},
                                           {"pedal-bass_1v_below_stone-bridge-march-in-d-minor", 2},
                                           {"pedal-bass_1v_below_low-road-in-d", 9}}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(c.file, request);
        ASSERT_EQ(answer.output.voices.size(), 1u) << c.file;
        const auto& drone = answer.output.voices[0].notes;
        ASSERT_FALSE(drone.empty()) << c.file;
        const auto pc = [](double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); };
        EXPECT_EQ(pc(drone[0].pitch), c.first_class) << c.file;
        for (const Note& n : drone) {
            const double off = pc(n.pitch - request.input.tonic);
            EXPECT_TRUE(off == 0 || off == 7) << c.file << ": the drone on " << n.pitch << " at beat " << n.start;
            EXPECT_LE(n.pitch, 55) << c.file << " at beat " << n.start;
        }
    }
}

// Full Chords two below a walking bass in F, whose melody reaches down to F1: the pair's passes once wrote
// the lower voice down to E0. Where the melody leaves no room for two voices over the engine's floor they
// give way upwards, onto chord tones.
TEST(BoundAgainstTheMelody, TwoVoicesUnderABassLineKeepTheEnginesFloor) {
    PlanPipelineRequest request;
    const GenerateFullResponse answer = answer_of("basic-triads_2v_below_walking-bass-in-f", request);
    ASSERT_EQ(answer.output.voices.size(), 2u);
    const auto& chords = answer.output.chordPitchClassesByPosition;
    ASSERT_TRUE(chords);
    for (std::size_t v = 0; v < 2; ++v) {
        for (const Note& n : answer.output.voices[v].notes) {
            EXPECT_GE(n.pitch, kLowestVoicePitch) << "voice " << v << " at beat " << n.start;
        }
    }
    // Where the melody has room the two stay under it.
    for (const Note& m : request.input.melodyNotes) {
        if (m.pitch < 41) continue;
        for (std::size_t v = 0; v < 2; ++v) {
            const Note* x = sounding(answer.output.voices[v].notes, m.start);
            if (x != nullptr) EXPECT_LT(x->pitch, m.pitch) << "voice " << v << " at beat " << m.start;
        }
    }
}

// Under a bass line written for this test (from E1, with leaps), the voices Smooth Chords and Soulful Chords
// keep over the melody once stood more than two octaves over it where their neighbours had come down: the
// guard looked at each chord once, before the chord after it came down. Each onset now keeps within two
// octaves of the melody, whichever side the voices have no room on.
TEST(BoundAgainstTheMelody, NoVoiceMoreThanTwoOctavesOverABassLine) {
    for (const char* file : {"smooth-pop-chords_3v_below_low-bass-line-in-e", "smooth-pop-chords_3v_both_low-bass-line-in-e",
                             "gospel-voicings_3v_below_low-bass-line-in-e"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        ASSERT_FALSE(answer.output.voices.empty()) << file;
        for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
            for (const Note& x : answer.output.voices[v].notes) {
                const Note* m = sounding(request.input.melodyNotes, x.start);
                if (m != nullptr)
                    EXPECT_LE(x.pitch, m->pitch + 24) << file << ": voice " << v << " at beat " << x.start;
            }
        }
    }
}

// Smooth Chords three below and on both sides of a walking line from E1 (written for this test, in 3/4 with a
// pickup): the voices over the melody stood up to three octaves over it, B4 over E1, where the voice placed
// below lay over the melody in their way and the sweep for the notes far over it never moved it; the searches
// that failed spent the budget before the end of the tune. That voice now goes under the melody wherever it
// has a chord tone there, and the voices over it come within two octaves of the melody.
TEST(BoundAgainstTheMelody, TheReachSweepMovesTheNoteInTheWay) {
    for (const char* file : {"smooth-pop-chords_3v_below_walking-line-from-e1", "smooth-pop-chords_3v_both_walking-line-from-e1"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        const std::vector<Voice>& voices = answer.output.voices;
        ASSERT_EQ(voices.size(), 3u) << file;
        const std::vector<Side> sides = melody_sides_of_voices(request.input, voices.size());
        for (const Note& m : request.input.melodyNotes) {
            for (std::size_t v = 0; v < voices.size(); ++v) {
                const Note* x = sounding(voices[v].notes, m.start);
                if (x == nullptr) continue;
                EXPECT_LE(x->pitch, m.pitch + 24) << file << ": voice " << v << " at beat " << m.start;
                // From F sharp 1 up an E major chord has a tone between the engine's lowest pitch and the melody.
                if (sides[v] == Side::Below && m.pitch >= 30)
                    EXPECT_LT(x->pitch, m.pitch) << file << ": voice " << v << " at beat " << m.start;
            }
        }
    }
}

// Full Chords two above falling arpeggios in G minor: from B flat 5 to G5 the upper voice moved in fifths
// over the melody, F6 to D6, and every chord tone that cleared them lay under the melody and the lower
// voice. The repair now takes it there; the passes after it lift the voices back over the melody.
TEST(FullChordsParallels, TheRepairClearsFifthsWithTheMelodyAndTheVoicesKeepTheirSide) {
    PlanPipelineRequest request;
    const GenerateFullResponse answer = answer_of("basic-triads_2v_above_falling-arpeggios-in-g-minor", request);
    ASSERT_EQ(answer.output.voices.size(), 2u);
    const SoundingGrid grid = sounding_grid(request.input.melodyNotes, answer.output.voices);
    for (const ParallelFinding& found : parallel_perfects_in(grid)) {
        ADD_FAILURE() << "parts " << found.part_a << " and " << found.part_b << " move in parallel into event "
                      << found.event << " at beat " << grid.times[found.event];
    }
    const std::vector<std::string> found = breaks(request.input, answer.output.voices);
    EXPECT_TRUE(found.empty()) << found.size() << " breaks of the bound, the first: " << (found.empty() ? "" : found[0]);
}

// Full Chords two above a stepwise waltz in G minor and three on both sides of a jig in D (both written for
// these tests): the late passes moved voices back into parallels the chain's repair had cleared (the contour
// revoice doubled the jig's melody an octave up again, F sharp 5 over F sharp 4 to D5 over D4), and the
// style-rules guard found every tone that clears them a wide leap or a gap over an octave away. A late pass of
// a style that forbids parallel fifths and octaves now makes none.
TEST(FullChordsParallels, TheLatePassesMakeNone) {
    for (const char* file : {"basic-triads_2v_above_stepwise-waltz-in-g-minor", "basic-triads_3v_both_jig-in-d"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        ASSERT_FALSE(answer.output.voices.empty()) << file;
        const SoundingGrid grid = sounding_grid(request.input.melodyNotes, answer.output.voices);
        for (const ParallelFinding& found : parallel_perfects_in(grid)) {
            ADD_FAILURE() << file << ": parts " << found.part_a << " and " << found.part_b
                          << " move in parallel into beat " << grid.times[found.event];
        }
        const std::vector<std::string> found = breaks(request.input, answer.output.voices);
        EXPECT_TRUE(found.empty()) << file << ": " << found.size() << " breaks of the bound, the first: "
                                   << (found.empty() ? "" : found[0]);
    }
}

}  // namespace
