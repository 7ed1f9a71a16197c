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

#include "engine/base/pitch_class.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/style_rules_guard.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/theory/melody_line.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/sounding_grid.hpp"
#include "support/generation_requests.hpp"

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

// What breaks the bound in an answer, one line each. A voice placed above may sound up to an octave under the
// melody where the answer's `notice` says it gave way under a melody too high to leave it a clean tone.
std::vector<std::string> breaks(const OracleInput& in, const std::vector<Voice>& voices,
                                const std::optional<std::string>& notice = std::nullopt) {
    const bool gave_way = notice && notice->find("too high to leave") != std::string::npos;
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
            if (sides[v] == Side::Above && x->pitch < m.pitch && !(gave_way && x->pitch >= m.pitch - 12))
                found.push_back(at + ": under it");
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
        const std::vector<std::string> found = breaks(request->input, answer->output.voices, answer->notice);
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
        const auto& chords = answer.output.chordPitchClassesByPosition;
        const auto& roots = answer.output.chordRoots;
        ASSERT_TRUE(chords && roots) << file;
        std::vector<std::size_t> ends{request.input.melodyNotes.size() - 1};
        for (const PhraseBoundary& b : request.phrases) ends.push_back(static_cast<std::size_t>(b.noteIndex));
        for (std::size_t i = 0; i < request.input.melodyNotes.size(); ++i) {
            const Note& m = request.input.melodyNotes[i];
            std::size_t below = 0, over = 0;
            for (std::size_t v = 0; v < voices.size(); ++v) {
                const Note* x = sounding(voices[v].notes, m.start);
                if (x == nullptr) continue;
                EXPECT_LE(x->pitch, m.pitch + 24) << file << ": voice " << v << " at beat " << m.start;
                if (sides[v] != Side::Below) continue;
                ++below;
                over += x->pitch > m.pitch ? 1 : 0;
            }
            // From F sharp 1 up the chords have a tone between the engine's lowest pitch and the melody, but at a
            // phrase end not the chord's fifth under every other one: a voice on it would make a 6/4.
            if (m.pitch < 30) continue;
            std::uint16_t chord = 0;
            for (double pc : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
            const bool end = std::find(ends.begin(), ends.end(), i) != ends.end();
            const std::uint16_t not_lowest = end ? fifth_of_chord(static_cast<int>(std::llround((*roots)[i]) % 12), chord) : 0;
            EXPECT_LE(over, voices_giving_way_over_melody(below, m.pitch, chord, not_lowest))
                << file << ": a voice placed below over the melody at beat " << m.start;
        }
    }
}

// Full Chords three above a bass line written for this test (3/4, a pickup, a note held over the bar and a
// rest, lying around F sharp 1): every range above so low a melody starts at the register floor, and the
// shell's two voices, searched in the lowest range and the highest one brought down near it, then moved toward
// the melody's register, found no voicing for the chords on D, B and D sharp and fell back to one pitch a chord: the
// third voice came back without a note, with no notice. Every voice asked for is now written, over the melody.
TEST(BoundAgainstTheMelody, EveryVoiceAskedForIsWrittenOverABassLine) {
    PlanPipelineRequest request;
    const GenerateFullResponse answer = answer_of("basic-triads_3v_above_low-walking-line-in-e-minor", request);
    ASSERT_EQ(answer.output.voices.size(), 3u);
    EXPECT_EQ(answer.notice, std::nullopt);
    for (std::size_t v = 0; v < 3; ++v) {
        const std::vector<Note>& notes = answer.output.voices[v].notes;
        EXPECT_FALSE(notes.empty()) << "voice " << v;
        for (const Note& m : request.input.melodyNotes) {
            const Note* x = sounding(notes, m.start);
            if (x != nullptr) EXPECT_GT(x->pitch, m.pitch) << "voice " << v << " at beat " << m.start;
        }
    }
    const std::vector<std::string> found = breaks(request.input, answer.output.voices);
    EXPECT_TRUE(found.empty()) << found.size() << " breaks of the bound, the first: " << (found.empty() ? "" : found[0]);
}

// One voice below an air written for this test (6/8, a pickup, a raised seventh) that ends on its tonic A1: the
// tonic has no room under it, and the voice ended on E1, the chord's fifth, a bare fourth under the last note,
// though the third lay free at C1. In each chord style it ends there now.
TEST(BoundAgainstTheMelody, ALowEndingOnTheTonicStandsOnTheChordsThird) {
    for (const char* style : {"basic-triads", "close-harmony", "gospel-voicings", "smooth-pop-chords"}) {
        const std::string file = std::string(style) + "_1v_below_low-air-ending-on-a1";
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        ASSERT_EQ(answer.output.voices.size(), 1u) << file;
        const Note& last = request.input.melodyNotes.back();
        ASSERT_EQ(last.pitch, 33) << file;
        const Note* end = sounding(answer.output.voices[0].notes, last.start + 0.125);
        ASSERT_NE(end, nullptr) << file;
        EXPECT_EQ(end->pitch, 24) << file << ": the voice ends on " << end->pitch;
    }
}

// Bonaparte's Retreat moved down to a drone on G1, Close Harmony one voice below: nearly the whole line keeps
// a drone held 8 and 16 beats under it, and nearly every note the voice's passes write lies between the drone
// and the line. The guard once spent its moves on the first bars and left the last ones as they came, F sharp
// 1 struck against the drone G1 at beat 59 among them, though D1 lay free under it. Now every note, to the
// ending, starts a semitone from no melody note sounding with it.
TEST(BoundAgainstTheMelody, NoVoiceStrikesASemitoneAgainstADroneToTheLastBar) {
    PlanPipelineRequest request;
    const GenerateFullResponse answer = answer_of("close-harmony_1v_below_bonapartes-retreat-on-g1", request);
    ASSERT_EQ(answer.output.voices.size(), 1u);
    const auto apart = [](double a, double b) {
        const long long d = std::llabs(std::llround(a) - std::llround(b)) % 12;
        return d == 1 || d == 11;
    };
    std::size_t under_drone = 0;
    for (const Note& n : answer.output.voices[0].notes) {
        for (const Note& m : request.input.melodyNotes) {
            if (!(m.start - 1e-6 <= n.start && n.start < m.start + m.duration - 1e-6)) continue;
            EXPECT_FALSE(apart(n.pitch, m.pitch)) << n.pitch << " at beat " << n.start << " against " << m.pitch;
            under_drone += m.duration >= 8 && n.start >= 56 ? 1 : 0;
        }
    }
    EXPECT_GT(under_drone, 0u) << "the last bars hold the drone";
}

// What the voices of an answer do that a listener hears against the same tune's line alone: their lowest note,
// their leaps of more than an octave, and the added notes that start a semitone (in any octave) from, or in
// unison with, a melody note sounding beside the line there.
struct AgainstTheLine {
    double lowest = INFINITY;
    std::size_t wide_leaps = 0;
    std::vector<std::string> semitones, unisons;
    bool over_a_lower_note = false;  // a voice placed below sounds over a melody note beside the line
};

AgainstTheLine against_the_line(const PlanPipelineRequest& request, const GenerateFullResponse& answer) {
    AgainstTheLine a;
    const std::vector<Note>& melody = request.input.melodyNotes;
    const std::vector<Side> sides = placed_sides_of_voices(request.input, answer.output.voices.size());
    for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
        const std::vector<Note>& notes = answer.output.voices[v].notes;
        for (std::size_t n = 0; n < notes.size(); ++n) {
            const Note& x = notes[n];
            a.lowest = std::min(a.lowest, x.pitch);
            if (n > 0 && std::fabs(x.pitch - notes[n - 1].pitch) > 12) ++a.wide_leaps;
            std::vector<double> heard;
            for (const Note& m : melody)
                if (sounds_at(m, x.start)) heard.push_back(m.pitch);
            if (heard.size() < 2) continue;
            const double top = *std::max_element(heard.begin(), heard.end());
            const std::string at = "voice " + std::to_string(v) + " " + std::to_string(x.pitch) + " at beat " + std::to_string(x.start);
            for (const double m : heard) {
                const long long apart = std::llabs(std::llround(x.pitch) - std::llround(m)) % 12;
                if (apart == 1 || apart == 11) a.semitones.push_back(at);
                if (x.pitch == m && m != top) a.unisons.push_back(at);
                if (sides[v] == Side::Below && x.pitch > m && m != top) a.over_a_lower_note = true;
            }
        }
    }
    return a;
}

// The answer to a fixture against the answer to the same tune's line alone (the fixture named so with
// "-line-alone"): no note more than a fifth under its lowest there, no more leaps of more than an octave, no
// semitone against a note of the melody sounding beside the line, at most `unisons` notes doubling one, and
// the notice saying where a voice placed below sounds over a note beside the line; with `over`, one does.
void expect_the_lines_kept(const std::string& file, std::size_t unisons, bool over) {
    PlanPipelineRequest request, line_request;
    const GenerateFullResponse answer = answer_of(file, request);
    const GenerateFullResponse line = answer_of(file + "-line-alone", line_request);
    ASSERT_EQ(answer.output.voices.size(), static_cast<std::size_t>(request.input.voiceCount)) << file;
    const AgainstTheLine both = against_the_line(request, answer), alone = against_the_line(line_request, line);
    EXPECT_GE(both.lowest, alone.lowest - 7) << file;
    EXPECT_LE(both.wide_leaps, alone.wide_leaps) << file;
    EXPECT_TRUE(both.semitones.empty()) << file << ": " << ::testing::PrintToString(both.semitones);
    EXPECT_LE(both.unisons.size(), unisons) << file << ": " << ::testing::PrintToString(both.unisons);
    if (over) EXPECT_TRUE(both.over_a_lower_note) << file << ": the voices keep under every melody note";
    if (both.over_a_lower_note)
        EXPECT_NE(answer.notice.value_or("").find("a voice placed below sounds over the lower one"), std::string::npos)
            << file << ": " << answer.notice.value_or("(none)");
}

// A waltz of our own in 3/4 in G (a pickup, a note tied over the bar line, a rest before the last phrase),
// played at D5 to C6 with the open G3 string held as a drone twelve beats under bars 4 to 7. Thirds one below,
// Close Harmony two below and Full Chords three below took the voices under the drone, into the bass, and back
// (the lowest notes D3, B1 and B1 where the tune alone has G4, D4 and G3; 4, 6 and 5 leaps of more than an
// octave against none). Each voice now keeps its line between the drone and the tune: no note more than a
// fifth under its lowest over the tune alone, no leap of more than an octave where that answer has none, no
// semitone against the drone or the line, and the notice says a voice sounds over the lower note.
TEST(BoundAgainstTheMelody, VoicesPlacedBelowKeepTheirLinesOverADrone) {
    for (const char* config : {"simple-harmony-3rds_1v_below", "close-harmony_2v_below", "basic-triads_3v_below"})
        expect_the_lines_kept(std::string(config) + "_waltz-over-a-drone", 0, true);
}

// A reel of our own in 4/4 in G with double stops a sixth under the line (G4 over B3, A4 over C4, B4 over D4),
// a pickup and a note held over the beat. The voices placed below dropped under each double stop's lower note
// for an eighth and came back: Four-Part two below D4 B2 under G4 + B3 where the line alone gets D4 B3, nine
// leaps of more than an octave, Close Harmony two below six. Each now keeps its line where the chord leaves it a
// tone between the two notes, and otherwise takes one under the lower note only by a move that leaps no more
// and breaks nothing else: no note more than a fifth under its lowest over the line alone, no leap of more than
// an octave where that answer has none, no semitone against either note of a double stop. Where no move
// leaves a voice's unison with the lower note cleanly (Close Harmony three below, where the voice under it
// would have to go down too) it keeps doubling it.
TEST(BoundAgainstTheMelody, DoubleStopsASixthUnderTheLineLeaveTheVoicesTheirLines) {
    struct Case {
        const char* config;
        std::size_t unisons;  // voice notes doubling a double stop's lower note, at most
    };
    for (const Case& c : {Case{"four-part-satb_2v_below", 1}, Case{"four-part-satb_3v_below", 2},
                          Case{"close-harmony_2v_below", 1}, Case{"close-harmony_3v_below", 6}})
        expect_the_lines_kept(std::string(c.config) + "_reel-on-sixths-under-the-line", c.unisons, false);
}

// Lines of our own on a five-string bass's low strings, as the panel sends them: a hornpipe in E minor from D1
// ending on E2, Full Chords two on both sides, and a reel in A major from C sharp 1 ending on A1, Soulful Chords
// two on both sides. The voice placed below ended on the chord's fifth, B1 under E2 with E1 free and E1 under A1
// with C sharp 1 free: the voices as the passes wrote them lay over the melody at the end, and the low-ending
// rule only looked where one lay under it before the bound's moves. Each ends on the root or third now.
TEST(BoundAgainstTheMelody, AFiveStringLineEndsOnTheRootOrThirdWhereOneLiesFree) {
    for (const char* file : {"basic-triads_2v_both_five-string-hornpipe-ending-on-e2",
                             "gospel-voicings_2v_both_five-string-reel-ending-on-a1"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        const std::vector<Note>& melody = request.input.melodyNotes;
        const Note& last = melody.back();
        ASSERT_TRUE(answer.output.chordRoots && !answer.output.chordRoots->empty()) << file;
        const int root = integer_pitch_class(answer.output.chordRoots->back());
        ASSERT_EQ(root, integer_pitch_class(request.input.tonic)) << file;
        double lowest = INFINITY;
        for (const Voice& voice : answer.output.voices) {
            const Note* x = sounding(voice.notes, last.start + 0.125);
            if (x != nullptr) lowest = std::min(lowest, x->pitch);
        }
        ASSERT_LT(lowest, last.pitch) << file;
        const int degree = (integer_pitch_class(lowest) - root + 12) % 12;
        EXPECT_TRUE(degree == 0 || degree == 3 || degree == 4) << file << ": the lowest voice ends on " << lowest;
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

namespace {

// A bass line of this test's own in C major, down to C1: the tonic, dominant and subdominant arpeggiated,
// stepping down to the engine's lowest pitch at each cadence.
const std::vector<double> kBassLineToC1 = {36, 31, 28, 24, 29, 33, 31, 26, 28, 31, 36, 31, 29, 26, 28, 24};

// The same line an octave lower: its lowest notes lie under the engine's lowest pitch.
std::vector<double> an_octave_lower(std::vector<double> pitches) {
    for (double& p : pitches) p -= 12;
    return pitches;
}

struct FloorCase {
    const char* style;
    double voices;
    const char* placement;
};

}  // namespace

// Under a melody at C1 the styles once wrote down to A0, and under one lower still down to E0: no added note
// now lies under the engine's lowest pitch, in any style, and nothing is refused.
TEST(BoundAgainstTheMelody, NoStyleWritesUnderTheEnginesFloorUnderABassLine) {
    const std::vector<FloorCase> cases = {
        {"close-harmony", 1, "below"},     {"close-harmony", 2, "below"},    {"close-harmony", 3, "below"},
        {"close-harmony", 3, "both"},      {"smooth-pop-chords", 2, "below"}, {"smooth-pop-chords", 3, "below"},
        {"quartal-voicings", 2, "below"},  {"quartal-voicings", 3, "below"}, {"quartal-voicings", 3, "both"},
        {"counterpoint", 1, "below"},      {"basic-triads", 2, "below"},     {"basic-triads", 3, "below"},
        {"gospel-voicings", 2, "below"},   {"simple-harmony-3rds", 2, "below"}, {"simple-harmony-6ths", 2, "below"},
        {"simple-harmony-octaves-fifths", 2, "below"}, {"open-harmony-3rds", 2, "below"}, {"pedal-bass", 1, "below"},
    };
    for (const std::vector<double>& line : {kBassLineToC1, an_octave_lower(kBassLineToC1)}) {
        for (const FloorCase& c : cases) {
            const std::string which = std::string(c.style) + " " + std::to_string(static_cast<int>(c.voices)) + " " +
                                      c.placement + " under a line down to " + std::to_string(static_cast<int>(line[3]));
            const auto answer = generate_full(cantor::engine::testing::style_request(c.style, c.voices, line, c.placement));
            ASSERT_TRUE(answer) << which << ": " << answer.error();
            ASSERT_FALSE(answer->output.voices.empty()) << which;
            for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                for (const Note& n : answer->output.voices[v].notes)
                    EXPECT_GE(n.pitch, kLowestVoicePitch) << which << ": voice " << v << " at beat " << n.start;
            }
        }
    }
}

// One voice below the line: where the chord leaves it no tone between the floor and the melody (the melody
// on C1, or a G-major chord over D1) it takes a tone of the chord over the melody, and the answer says why.
// It sounds a tone of its chord at every melody note, never a semitone from it.
TEST(BoundAgainstTheMelody, AVoiceWithNoChordToneUnderABassLineTakesOneOverIt) {
    for (const char* style : {"close-harmony", "basic-triads", "smooth-pop-chords", "gospel-voicings"}) {
        const auto answer = generate_full(cantor::engine::testing::style_request(style, 1, kBassLineToC1, "below"));
        ASSERT_TRUE(answer) << style << ": " << answer.error();
        const auto& chords = answer->output.chordPitchClassesByPosition;
        ASSERT_TRUE(chords) << style;
        const std::vector<Note> melody = cantor::engine::testing::melody_of(kBassLineToC1);
        std::size_t over = 0;
        for (std::size_t i = 0; i < melody.size(); ++i) {
            // The note struck with the melody note (humanisation may start it a little after).
            const Note* x = sounding(answer->output.voices[0].notes, melody[i].start + 0.125);
            if (x == nullptr || x->start < melody[i].start - 0.125) continue;
            std::uint16_t chord = 0;
            for (double pc : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
            const long long apart = std::llabs(std::llround(x->pitch) - std::llround(melody[i].pitch));
            const std::string at = std::string(style) + " at beat " + std::to_string(melody[i].start);
            EXPECT_FALSE(apart % 12 == 1 || apart % 12 == 11) << at << ": a semitone from the melody";
            EXPECT_TRUE(chord & (1u << (std::llround(x->pitch) % 12))) << at << ": off the chord";
            if (chord_tones_under_melody(melody[i].pitch, chord) == 0) {
                EXPECT_GT(x->pitch, melody[i].pitch) << at << ": no chord tone under the melody";
                ++over;
            }
        }
        EXPECT_GT(over, 0u) << style;
        // Its first reason, of the one voice placed below; where the only tone under the melody was the chord's
        // fifth, another follows.
        const std::string no_tone =
            "Where the melody goes too low to leave a chord tone under it, the voice placed below sounds above it "
            "instead";
        EXPECT_EQ(answer->notice.value_or("").substr(0, no_tone.size()), no_tone) << style;
    }
}

// A chorale's bass line of our own in C major whose first phrase ends on G1 under its G-major chord: the one
// tone of that chord between 24 and G1 is D1, its fifth, on which the chord would stand as a 6/4. The voice
// placed below sounds over the melody there, and the answer says that and nothing else: every other note
// leaves it a tone that is no fifth.
TEST(BoundAgainstTheMelody, APhraseEndOverTheChordsFifthGivesWayAndSaysWhy) {
    const std::vector<double> line = {36, 33, 29, 31, 36, 33, 38, 31, 40, 36, 33, 29, 31, 33, 31, 36};
    const std::vector<Note> melody = cantor::engine::testing::melody_of(line);
    const std::size_t end = 7;
    for (const char* style : {"close-harmony", "basic-triads", "smooth-pop-chords", "gospel-voicings"}) {
        const PlanPipelineRequest request = cantor::engine::testing::style_request(style, 1, line, "below");
        ASSERT_EQ(request.phrases.front().noteIndex, static_cast<double>(end));
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << style << ": " << answer.error();
        const auto& chords = answer->output.chordPitchClassesByPosition;
        const auto& roots = answer->output.chordRoots;
        ASSERT_TRUE(chords && roots) << style;
        std::uint16_t chord = 0;
        for (double pc : (*chords)[end]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
        const std::uint16_t fifth = fifth_of_chord(static_cast<int>(std::llround((*roots)[end]) % 12), chord);
        ASSERT_GT(chord_tones_under_melody(melody[end].pitch, chord), 0u) << style;
        ASSERT_EQ(chord_tones_under_melody(melody[end].pitch, chord, fifth), 0u) << style;
        const Note* x = sounding(answer->output.voices[0].notes, melody[end].start + 0.125);
        ASSERT_NE(x, nullptr) << style;
        EXPECT_GT(x->pitch, melody[end].pitch) << style;
        EXPECT_EQ(answer->notice.value_or(""),
                  "Where the only chord tone under a low melody note is the chord's fifth, the voice placed below "
                  "sounds above it rather than stand the chord on its fifth")
            << style;
    }
}

// Three voices placed below that chorale's bass line: normalisation keeps one under it and moves the others
// over it, and the notice speaks of the voices as the user placed them, all three below.
TEST(BoundAgainstTheMelody, ThreeVoicesPlacedBelowALowLineAreNamedAsPlaced) {
    const std::vector<double> line = {36, 33, 29, 31, 36, 33, 38, 31, 40, 36, 33, 29, 31, 33, 31, 36};
    for (const char* style : {"basic-triads", "smooth-pop-chords", "gospel-voicings"}) {
        const auto answer = generate_full(cantor::engine::testing::style_request(style, 3, line, "below"));
        ASSERT_TRUE(answer) << style << ": " << answer.error();
        const std::string notice = answer->notice.value_or("");
        EXPECT_NE(notice.find("the voices placed below sound above it"), std::string::npos) << style << ": " << notice;
        EXPECT_EQ(notice.find("the voice placed below"), std::string::npos) << style << ": " << notice;
    }
}

// Two tunes of our own in G major rising to the top of the voices' register, one to B5 held two beats, one to
// C6: in the styles whose voices placed above reach their ceiling there, no added note strikes a minor second
// against a melody note sounding as it starts. Where the register leaves no clean tone over the melody, its
// ceiling gives way as the voice's neighbours lead it, with no leap of nine or more into the top note or out of
// it: Soulful Chords at its defaults, which held C6 against the held B5, sounds D6 over it. A voice that gives
// way under the melody instead keeps within an octave of it, and the answer says so.
TEST(BoundAgainstTheMelody, AtTheTopOfTheirRegisterVoicesPlacedAboveStrikeNoMinorSecond) {
    const auto tune = [](std::vector<std::pair<double, double>> notes) {
        std::vector<Note> melody;
        double t = 0;
        for (const auto& [pitch, length] : notes) {
            melody.push_back(Note{pitch, t, length, 0.8, std::nullopt});
            t += length;
        }
        return melody;
    };
    const std::vector<Note> to_b5 = tune({{67, 1}, {71, 1}, {74, 1}, {79, 1}, {83, 2}, {81, 1}, {79, 2}});
    const std::vector<Note> to_c6 = tune({{67, 1}, {71, 1}, {74, 1}, {79, 1}, {83, 1}, {84, 2}, {83, 1}, {81, 1}, {79, 2}});
    struct Case {
        const char* style;
        double voices;
        const char* placement;
    };
    const std::vector<Case> cases = {
        {"gospel-voicings", 2, "both"},   {"gospel-voicings", 2, "above"},   {"gospel-voicings", 3, "above"},
        {"smooth-pop-chords", 2, "both"}, {"smooth-pop-chords", 2, "above"}, {"basic-triads", 2, "both"},
        {"close-harmony", 2, "above"},    {"four-part-satb", 1, "above"},    {"pedal-bass", 1, "above"},
        {"add-richness", 1, "above"},
    };
    bool over_b5 = false;
    for (const auto* melody : {&to_b5, &to_c6}) {
        for (const Case& c : cases) {
            const std::string which = std::string(c.style) + " " + std::to_string(static_cast<int>(c.voices)) + " " +
                                      c.placement + (melody == &to_b5 ? " to B5" : " to C6");
            std::vector<double> pitches;
            for (const Note& m : *melody) pitches.push_back(m.pitch);
            PlanPipelineRequest request = cantor::engine::testing::style_request(c.style, c.voices, pitches, c.placement);
            request.input.melodyNotes = *melody;
            request.input.tonic = 7;
            request.input.scalePitchClasses = {7, 9, 11, 0, 2, 4, 6};
            request.input.humanizeLevel = "off";
            request.phrases.clear();
            const auto answer = generate_full(request);
            ASSERT_TRUE(answer) << which << ": " << answer.error();
            const std::vector<Side> sides = melody_sides_of_voices(request.input, answer->output.voices.size());
            const std::string notice = answer->notice.value_or("");
            const bool says = notice.find("too high to leave a chord tone over it clear of a semitone") != std::string::npos;
            for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                const std::vector<Note>& notes = answer->output.voices[v].notes;
                for (std::size_t n = 0; n < notes.size(); ++n) {
                    const Note& x = notes[n];
                    const Note* m = sounding(*melody, x.start);
                    if (m == nullptr) continue;
                    const std::string at = which + ", voice " + std::to_string(v) + " at beat " + std::to_string(x.start);
                    EXPECT_NE(std::fabs(x.pitch - m->pitch), 1.0) << at << ": a minor second from the melody";
                    if (sides[v] != Side::Above) continue;
                    if (m->pitch >= 83) {
                        EXPECT_FALSE(n > 0 && std::fabs(x.pitch - notes[n - 1].pitch) >= 9) << at << ": a leap into it";
                        EXPECT_FALSE(n + 1 < notes.size() && std::fabs(notes[n + 1].pitch - x.pitch) >= 9) << at << ": a leap out of it";
                    }
                    if (melody == &to_b5 && m->pitch == 83 && std::string(c.style) == "gospel-voicings" && c.voices == 2 &&
                        std::string(c.placement) == "both")
                        over_b5 = over_b5 || x.pitch > m->pitch;
                    if (x.pitch >= m->pitch) continue;
                    EXPECT_TRUE(says) << at << ": under the melody, and the answer does not say so: " << notice;
                    EXPECT_GE(x.pitch, m->pitch - 12) << at << ": more than an octave under the melody";
                }
            }
        }
    }
    EXPECT_TRUE(over_b5) << "Soulful Chords two on both sides keeps no voice over the held B5";
}

// "Go Down, Moses" moved up so that its highest note is B5, with Soulful Chords' three voices above: C minor's
// root is a semitone over B5, and the voices over the lowest one hold its other tones, so no clean tone is left
// over the melody for it. There it gives way under B5, within an octave, and the answer says so; no voice
// strikes a minor second against the melody.
TEST(BoundAgainstTheMelody, AVoiceLeftNoCleanToneOverAHighMelodyGivesWayUnderIt) {
    PlanPipelineRequest request;
    const GenerateFullResponse answer = answer_of("gospel-voicings_3v_above_go-down-moses-up-to-b5", request);
    const std::vector<Note>& melody = request.input.melodyNotes;
    ASSERT_EQ(answer.output.voices.size(), 3u);
    std::size_t under = 0;
    for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
        for (const Note& x : answer.output.voices[v].notes) {
            const Note* m = sounding(melody, x.start);
            if (m == nullptr) continue;
            const std::string at = "voice " + std::to_string(v) + " at beat " + std::to_string(x.start);
            EXPECT_NE(std::fabs(x.pitch - m->pitch), 1.0) << at << ": a minor second from the melody";
            if (x.pitch >= m->pitch) continue;
            EXPECT_EQ(v, 2u) << at << ": under the melody";
            EXPECT_GE(x.pitch, m->pitch - 12) << at << ": more than an octave under the melody";
            ++under;
        }
    }
    EXPECT_GT(under, 0u);
    EXPECT_NE(answer.notice.value_or("").find("too high to leave a chord tone over it clear of a semitone"), std::string::npos)
        << answer.notice.value_or("");
}

// A part played with the sustain pedal, each note ringing on under the next ones, over a walking line in the
// middle of the voices' register: its line leaves the voices placed above room over it, so none gives way under
// it, though the notes still ringing lie a semitone from many a tone over it.
TEST(BoundAgainstTheMelody, NotesRingingOnLeaveTheVoicesPlacedAboveOverTheLine) {
    for (const auto shape : {cantor::engine::testing::MelodyShape::ringing, cantor::engine::testing::MelodyShape::sustained}) {
        for (const char* style : {"basic-triads", "gospel-voicings", "four-part-satb", "simple-harmony-3rds", "smooth-pop-chords"}) {
            const double voices = std::string(style) == "simple-harmony-3rds" ? 2 : 6;
            PlanPipelineRequest request = cantor::engine::testing::shaped_request(style, voices, 100, shape);
            request.input.placement = "above";
            identify_style(request.input);
            const auto answer = generate_full(request);
            const std::string which = std::string(style) + " " + cantor::engine::testing::melody_shape_name(shape);
            ASSERT_TRUE(answer) << which << ": " << answer.error();
            EXPECT_EQ(answer->notice.value_or("").find("too high to leave"), std::string::npos)
                << which << ": " << answer->notice.value_or("");
        }
    }
}

// The counter melody and Open Thirds keep a register of their own, which the guard does not move: placed
// below a line down to C1 their voices sound over it, and the answer puts it down to the floor. Over a melody
// with room under it they say nothing.
TEST(BoundAgainstTheMelody, LinesInARegisterOfTheirOwnOverALineAtC1SayTheFloorLeftNoRoom) {
    struct Case {
        const char* style;
        double voices;
        const char* placement;
        const char* placed;  // the voice or voices placed below
    };
    for (const Case& c : {Case{"counterpoint", 1, "below", "the voice placed below sounds"},
                          Case{"open-harmony-3rds", 2, "below", "the voices placed below sound"},
                          Case{"open-harmony-3rds", 2, "both", "the voice placed below sounds"}}) {
        const std::string which = std::string(c.style) + " " + c.placement;
        const auto low = generate_full(cantor::engine::testing::style_request(c.style, c.voices, kBassLineToC1, c.placement));
        ASSERT_TRUE(low) << which << ": " << low.error();
        const Note* x = sounding(low->output.voices.back().notes, 3.0);
        ASSERT_NE(x, nullptr) << which;
        EXPECT_GT(x->pitch, kBassLineToC1[3]) << which << ": over C1";
        EXPECT_EQ(low->notice.value_or(""),
                  "Where the melody goes too low to leave room for a voice under it, " + std::string(c.placed) + " above it instead")
            << which;
        const auto high = generate_full(
            cantor::engine::testing::style_request(c.style, c.voices, cantor::engine::testing::sample_melody_pitches(), c.placement));
        ASSERT_TRUE(high) << which;
        EXPECT_FALSE(high->notice) << which << ": " << high->notice.value_or("");
    }
}

// As written, over a melody with room under it, the answer says nothing of it.
TEST(BoundAgainstTheMelody, AMelodyWithRoomUnderItGivesNoNotice) {
    for (const char* style : {"close-harmony", "basic-triads", "smooth-pop-chords"}) {
        const auto answer = generate_full(cantor::engine::testing::style_request(style, 1, cantor::engine::testing::sample_melody_pitches(), "below"));
        ASSERT_TRUE(answer) << style;
        EXPECT_FALSE(answer->notice) << style << ": " << answer->notice.value_or("");
    }
}

// Two and three voices below the bass line down to C1, in the styles whose passes lifted them across it:
// at every melody note under F3 no more voices placed below sound over the melody than its chord leaves
// without a tone between 24 and the melody (at a phrase end the chord's fifth is no such tone under every
// other one); they are the voices over it, whichever voices they are, and none is a semitone from it.
TEST(BoundAgainstTheMelody, VoicesPlacedBelowGoOverABassLineOnlyWhereTheChordLeavesThemNoTone) {
    const std::vector<FloorCase> cases = {
        {"basic-triads", 2, "below"},    {"basic-triads", 3, "below"},     {"smooth-pop-chords", 2, "below"},
        {"close-harmony", 2, "below"},   {"close-harmony", 3, "below"},    {"gospel-voicings", 2, "below"},
        {"quartal-voicings", 3, "below"}, {"simple-harmony-6ths", 2, "below"},
    };
    const std::vector<Note> melody = cantor::engine::testing::melody_of(kBassLineToC1);
    for (const FloorCase& c : cases) {
        const std::string which = std::string(c.style) + " " + std::to_string(static_cast<int>(c.voices)) + " " + c.placement;
        const PlanPipelineRequest request = cantor::engine::testing::style_request(c.style, c.voices, kBassLineToC1, c.placement);
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << which << ": " << answer.error();
        const auto& chords = answer->output.chordPitchClassesByPosition;
        const auto& roots = answer->output.chordRoots;
        ASSERT_TRUE(chords && roots) << which;
        const std::vector<Side> sides = melody_sides_of_voices(request.input, answer->output.voices.size());
        const bool chord_style = style_traits(parse_style_id(c.style)).chord_style;
        std::vector<std::size_t> ends{melody.size() - 1};
        for (const PhraseBoundary& b : request.phrases) ends.push_back(static_cast<std::size_t>(b.noteIndex));
        for (std::size_t i = 0; i < melody.size(); ++i) {
            std::uint16_t chord = 0;
            for (double pc : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
            const bool end = std::find(ends.begin(), ends.end(), i) != ends.end();
            const std::uint16_t not_lowest =
                chord_style && end ? fifth_of_chord(static_cast<int>(std::llround((*roots)[i]) % 12), chord) : 0;
            std::size_t below = 0, over = 0;
            for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                const Note* x = sounding(answer->output.voices[v].notes, melody[i].start + 0.125);
                if (x == nullptr || sides[v] != Side::Below) continue;
                ++below;
                over += x->pitch > melody[i].pitch ? 1 : 0;
                const long long apart = std::llabs(std::llround(x->pitch) - std::llround(melody[i].pitch));
                EXPECT_FALSE(apart < 24 && (apart % 12 == 1 || apart % 12 == 11))
                    << which << " at beat " << melody[i].start << ": voice " << v << " a semitone from the melody";
            }
            EXPECT_LE(over, voices_giving_way_over_melody(below, melody[i].pitch, chord, not_lowest))
                << which << " at beat " << melody[i].start << ": a voice over the melody where a chord tone under it was free";
        }
    }
}

namespace {

// A chromatic walk of this test's own, in eighths, from C1 up to C2 and back: every melody note lies under
// F3, and every other one is a semitone from the note before it.
std::vector<Note> chromatic_walk_from_c1() {
    std::vector<Note> walk;
    for (int step = 0; step <= 24; ++step) {
        const double pitch = 24.0 + (step <= 12 ? step : 24 - step);
        walk.push_back(Note{pitch, 0.5 * step, 0.5, std::nullopt, std::nullopt});
    }
    walk.back().duration = 2.0;
    return walk;
}

// A five-string bass line of this test's own in C major, its lowest note C1: a walk up and down the low
// strings with the turns (E1 up to G1, G1 down to D1) where two voices over it once moved in octaves with it
// or with each other.
const std::vector<double> kFiveStringLine = {28, 31, 33, 31, 26, 24, 28, 31, 36, 33, 31, 28, 26, 28, 31, 24};

// A cellist's line of this test's own in C major, from its open C2 string down to C1: steps up and down under
// the chords (G1 A1 B1 C2 and back), where a close stack over it moves with it unless a voice turns against it.
const std::vector<double> kCellistSteps = {36, 35, 33, 31, 33, 35, 36, 38, 40, 38, 36, 35, 33, 31, 29, 28,
                                           29, 31, 33, 35, 36, 31, 28, 24};

}  // namespace

// Voices below and above a chromatic walk from C1: the passes before the guard, short of room under the melody
// or with a register far over it, struck a voice a semitone from it (D1 under D sharp 1 in the four chord styles
// two below, G2 over F sharp 1 in Close Harmony one above). No added note starts a semitone, in any octave, from
// the melody note sounding then, and none lies under the engine's floor.
TEST(BoundAgainstTheMelody, AChromaticWalkFromC1StrikesNoSemitone) {
    const std::vector<Note> walk = chromatic_walk_from_c1();
    std::vector<double> pitches;
    for (const Note& m : walk) pitches.push_back(m.pitch);
    const std::vector<FloorCase> cases = {
        {"basic-triads", 2, "below"},  {"smooth-pop-chords", 2, "below"}, {"close-harmony", 2, "below"},
        {"gospel-voicings", 2, "below"}, {"close-harmony", 1, "above"}, {"four-part-satb", 3, "above"},
    };
    for (const FloorCase& c : cases) {
        const std::string which = std::string(c.style) + " " + std::to_string(static_cast<int>(c.voices)) + " " + c.placement;
        PlanPipelineRequest request = cantor::engine::testing::style_request(c.style, c.voices, pitches, c.placement);
        request.input.melodyNotes = walk;
        // As the panel sends it: no humanisation, so each note starts where the engine struck it, and a melody
        // with Four-Part's three voices over it is the bass.
        request.input.humanizeLevel = "off";
        if (std::string(c.style) == "four-part-satb") request.input.resolvedFourPartRole = "bass";
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << which << ": " << answer.error();
        ASSERT_FALSE(answer->output.voices.empty()) << which;
        for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
            for (const Note& x : answer->output.voices[v].notes) {
                const Note* m = sounding(walk, x.start);
                if (m == nullptr) continue;
                const long long apart = std::llabs(std::llround(x.pitch) - std::llround(m->pitch)) % 12;
                EXPECT_FALSE(apart == 1 || apart == 11)
                    << which << ", voice " << v << " at beat " << x.start << ": " << x.pitch << " against the melody's "
                    << m->pitch;
                EXPECT_GE(x.pitch, kLowestVoicePitch) << which << ", voice " << v << " at beat " << x.start;
            }
        }
    }
}

// Close Harmony and Four-Part forbid parallel fifths and octaves: with two voices below or on both sides of
// a five-string line, the voices that give way over it make none, read part by part (the melody among them)
// or by the pitches sounding, top down, whichever voice holds them; nor does a stack of three above a low
// line, whose register the bound's mends leave over it with the chord's tones only.
TEST(BoundAgainstTheMelody, CloseHarmonyOverAFiveStringLineMakesNoParallel) {
    const std::vector<FloorCase> cases = {
        {"close-harmony", 2, "both"}, {"close-harmony", 2, "below"}, {"close-harmony", 3, "above"},
        {"four-part-satb", 3, "above"},
    };
    for (const FloorCase& c : cases) {
        for (const std::vector<double>& line : {kFiveStringLine, kBassLineToC1, kCellistSteps}) {
            const std::string which = std::string(c.style) + " " + std::to_string(static_cast<int>(c.voices)) + " " +
                                      c.placement + " over a line from " + std::to_string(static_cast<int>(line[0]));
            PlanPipelineRequest request = cantor::engine::testing::style_request(c.style, c.voices, line, c.placement);
            // The pitches the mends leave, read at the beats they are written on: a humanised start a little
            // off the beat would read a voice dropping out as two heard lines moving together.
            request.input.humanizeLevel = "off";
            if (std::string(c.style) == "four-part-satb") request.input.resolvedFourPartRole = "bass";
            const auto answer = generate_full(request);
            ASSERT_TRUE(answer) << which << ": " << answer.error();
            const std::vector<Note> melody = cantor::engine::testing::melody_of(line);
            const SoundingGrid grid = sounding_grid(melody, answer->output.voices);
            for (const ParallelFinding& found : parallel_perfects_in(grid)) {
                ADD_FAILURE() << which << ": parts " << found.part_a << " and " << found.part_b
                              << " move in parallel into beat " << grid.times[found.event];
            }
            EXPECT_EQ(heard_parallel_perfects_in(grid), 0u) << which << ": parallels heard by pitch";
        }
    }
}

// Lines of our own under three voices, where a note struck a semitone from the melody or off its chord found no
// move of its own and the restack moved other notes: the three-voice move and the retry must still offer that
// note's own tones, not those of the last note the restack weighed (Close Harmony's middle voice took G1 under
// A1 over A minor from them). Every voice note struck with a melody note is a tone of the answer's chord there,
// and none a semitone from the melody.
TEST(BoundAgainstTheMelody, EachMoveOffersTheTonesOfTheNoteItMends) {
    struct Case {
        FloorCase config;
        std::vector<double> line;
    };
    const std::vector<Case> cases = {
        {{"close-harmony", 3, "below"}, {35, 36, 38, 35, 35, 36, 35, 33, 36}},
        {{"gospel-voicings", 3, "both"}, {35, 38, 35, 31, 33, 24}},
    };
    for (const Case& c : cases) {
        const std::string which = std::string(c.config.style) + " " + c.config.placement;
        const auto answer =
            generate_full(cantor::engine::testing::style_request(c.config.style, c.config.voices, c.line, c.config.placement));
        ASSERT_TRUE(answer) << which << ": " << answer.error();
        const auto& chords = answer->output.chordPitchClassesByPosition;
        ASSERT_TRUE(chords) << which;
        const std::vector<Note> melody = cantor::engine::testing::melody_of(c.line);
        for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
            for (std::size_t i = 0; i < melody.size(); ++i) {
                const Note* x = sounding(answer->output.voices[v].notes, melody[i].start + 0.125);
                if (x == nullptr || x->start < melody[i].start - 0.125) continue;
                std::uint16_t chord = 0;
                for (double pc : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
                const long long apart = std::llabs(std::llround(x->pitch) - std::llround(melody[i].pitch)) % 12;
                const std::string at = which + ", voice " + std::to_string(v) + " at beat " + std::to_string(melody[i].start);
                EXPECT_TRUE(chord & (1u << (std::llround(x->pitch) % 12))) << at << ": " << x->pitch << " off the chord";
                EXPECT_FALSE(apart == 1 || apart == 11) << at << ": " << x->pitch << " a semitone from the melody";
            }
        }
    }
}

namespace {

// The added notes of an answer struck a semitone, in any octave, from a melody note under F3 sounding as they
// start (of two melody notes overlapping by a hair, the later one), one line each.
std::vector<std::string> low_semitones_in(const std::vector<Note>& melody, const GenerateFullResponse& answer) {
    std::vector<std::string> found;
    for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
        for (const Note& x : answer.output.voices[v].notes) {
            const Note* m = nullptr;
            for (const Note& n : melody)
                if (n.start - 1e-6 <= x.start && x.start < n.start + n.duration - 1e-6) m = &n;
            if (m == nullptr || !(m->pitch < kLowMelodyPitch)) continue;
            const long long apart = std::llabs(std::llround(x.pitch) - std::llround(m->pitch)) % 12;
            if (apart == 1 || apart == 11)
                found.push_back("voice " + std::to_string(v) + " at beat " + std::to_string(x.start) + ": " +
                                std::to_string(x.pitch) + " against the melody's " + std::to_string(m->pitch));
        }
    }
    return found;
}

// A request as the panel sends it (no humanisation), in B minor where asked.
PlanPipelineRequest panel_request(const FloorCase& c, const std::vector<double>& line, bool b_minor) {
    PlanPipelineRequest request = cantor::engine::testing::style_request(c.style, c.voices, line, c.placement);
    request.input.humanizeLevel = "off";
    if (std::string(c.style) == "four-part-satb") request.input.resolvedFourPartRole = "bass";
    if (b_minor) {
        request.input.scalePitchClasses = {11, 1, 2, 4, 6, 7, 9};
        request.input.tonic = 11;
        request.input.isMinor = true;
    }
    return request;
}

}  // namespace

// Lines of our own whose phrases close on the tonic low down, in the configurations where such a cadence kept
// a semitone: a C-major line on a five-string bass's strings ending its phrases on C2 over C major (the voice
// below on B1, a major seventh under the tonic, or E2 under F2 over F), and a B-minor reel's line of our own on
// a cellist's strings, starting on F sharp 2, the fifth of B minor (a voice giving way above it on G2), and the
// same line moved up so that its lowest note is A2. No added note strikes a semitone, in any octave, against a
// melody note under F3, and every voice at a cadence or a first beat sounds a tone of its chord.
TEST(BoundAgainstTheMelody, LowCadencesAndFirstBeatsStrikeNoSemitone) {
    struct Case {
        FloorCase config;
        std::vector<double> line;
        bool b_minor;
    };
    // Phrases of eight notes: the eighth and the last are cadences on C2.
    const std::vector<double> c_major = {24, 28, 31, 36, 35, 33, 31, 36, 29, 33, 36, 38, 35, 31, 26, 36};
    // F sharp 2 first, then the reel's turns down to B1 and back, ending on B1.
    const std::vector<double> b_minor = {42, 47, 49, 50, 47, 42, 45, 47, 42, 40, 38, 37, 35, 42, 37, 35};
    std::vector<double> b_minor_from_a2;
    for (double p : b_minor) b_minor_from_a2.push_back(p + 10);  // lowest note B1 moved to A2
    const std::vector<Case> cases = {
        {{"close-harmony", 1, "below"}, c_major, false},  {{"basic-triads", 1, "below"}, c_major, false},
        {{"close-harmony", 3, "above"}, c_major, false},  {{"gospel-voicings", 2, "below"}, c_major, false},
        {{"gospel-voicings", 3, "below"}, c_major, false}, {{"gospel-voicings", 3, "both"}, c_major, false},
        {{"gospel-voicings", 2, "below"}, b_minor, true}, {{"close-harmony", 2, "above"}, b_minor_from_a2, true},
    };
    for (const Case& c : cases) {
        const std::string which = std::string(c.config.style) + " " + std::to_string(static_cast<int>(c.config.voices)) +
                                  " " + c.config.placement + " over the line from " + std::to_string(c.line[0]);
        const PlanPipelineRequest request = panel_request(c.config, c.line, c.b_minor);
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << which << ": " << answer.error();
        for (const std::string& found : low_semitones_in(request.input.melodyNotes, *answer)) ADD_FAILURE() << which << ", " << found;
        const auto& chords = answer->output.chordPitchClassesByPosition;
        ASSERT_TRUE(chords) << which;
        std::vector<std::size_t> spots{0, c.line.size() - 1};
        for (const PhraseBoundary& b : request.phrases) spots.push_back(static_cast<std::size_t>(b.noteIndex));
        for (const std::size_t i : spots) {
            std::uint16_t chord = 0;
            for (double pc : (*chords)[i]) chord |= static_cast<std::uint16_t>(1u << (std::llround(pc) % 12));
            for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                const Note* x = sounding(answer->output.voices[v].notes, request.input.melodyNotes[i].start);
                if (x == nullptr || x->start < request.input.melodyNotes[i].start - 1e-6) continue;
                EXPECT_TRUE(chord & (1u << (std::llround(x->pitch) % 12)))
                    << which << ", voice " << v << " at note " << i << ": " << x->pitch << " off its chord";
            }
        }
    }
}

// Four-Part's three voices over a bass line of our own on a five-string bass's lowest strings keep the spacing
// of their parts: the bound's last resort for a voice far over a low melody once dropped the whole chord an
// octave under each C1 and back. No voice leaps by an octave or more.
TEST(BoundAgainstTheMelody, FourPartVoicesOverALineAtC1KeepTheirRegister) {
    for (const std::vector<double>& line : {std::vector<double>{26, 28, 26, 24, 24, 24, 24, 24},
                                            std::vector<double>{24, 24, 28, 24, 24, 26, 28, 24, 24},
                                            std::vector<double>{31, 33, 31, 29, 28, 24, 26, 31, 31, 28, 24, 31}}) {
        const PlanPipelineRequest request = panel_request({"four-part-satb", 3, "above"}, line, false);
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << answer.error();
        for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
            const std::vector<Note>& notes = answer->output.voices[v].notes;
            for (std::size_t i = 1; i < notes.size(); ++i) {
                EXPECT_LT(std::abs(notes[i].pitch - notes[i - 1].pitch), 12.0)
                    << "voice " << v << " at beat " << notes[i].start << ": " << notes[i - 1].pitch << " to " << notes[i].pitch;
            }
        }
    }
}

// Two lines of our own whose melody sounds a low double stop, as a cellist plays one: an air in 3/4 in G (a
// pickup, a rest on the second bar's second beat, F sharp 1 + A1 over D), and a jig in 6/8 in G whose first
// phrase ends on G1 + B1 with G1 struck again at once. Under F sharp 1 + A1 the chord leaves D1 alone: one
// voice below gave way over A1 and the other, counting the melody's own F sharp 1 as room, went between the
// two notes onto G1, a semitone over F sharp 1. Under the phrase end, where D1 would stand the chord on its
// fifth, both voices give way over B1; the lower one then came down onto F sharp 1 against the next G1 rather
// than to D1, an octave under the tone it left. No added note strikes a semitone, in any octave, against a
// melody note under F3 sounding where it starts, and a voice that sounds over a lower melody note is said.
TEST(BoundAgainstTheMelody, NoVoiceIsSqueezedOntoASemitoneByALowDoubleStop) {
    const auto note = [](double pitch, double start, double duration) {
        return Note{pitch, start, duration, 0.8, std::nullopt};
    };
    struct Line {
        const char* name;
        const char* style;
        const char* meter;
        std::vector<Note> melody;
        std::size_t phrase_end;
    };
    const std::vector<Line> lines = {
        {"the air in 3/4", "close-harmony", "3/4",
         {note(38, 2, 1), note(43, 3, 1), note(47, 4, 1), note(45, 5, 1), note(43, 6, 1), note(42, 8, 1),
          note(30, 9, 2), note(33, 9, 2), note(35, 11, 1), note(33, 12, 1), note(31, 13, 1), note(30, 14, 1),
          note(31, 15, 3)},
         6},
        {"the jig in 6/8", "gospel-voicings", "6/8",
         {note(38, 2.5, 0.5), note(43, 3, 0.5), note(35, 3.5, 0.5), note(38, 4, 0.5), note(43, 4.5, 1),
          note(31, 5.5, 0.5), note(31, 6, 0.5), note(35, 6, 0.5), note(31, 6.5, 0.5), note(35, 7, 0.5),
          note(38, 7.5, 0.5), note(36, 8, 0.5), note(35, 8.5, 1), note(33, 10, 0.5), note(31, 10.5, 1.5)},
         7},
    };
    for (const Line& line : lines) {
        std::vector<double> pitches;
        for (const Note& n : line.melody) pitches.push_back(n.pitch);
        PlanPipelineRequest request = panel_request({line.style, 2, "below"}, pitches, false);
        request.input.melodyNotes = line.melody;
        request.input.scalePitchClasses = {7, 9, 11, 0, 2, 4, 6};
        request.input.tonic = 7;
        request.input.meter = line.meter;
        request.phrases = {PhraseBoundary{static_cast<double>(line.phrase_end), line.melody[line.phrase_end].start, "strong"}};
        const auto answer = generate_full(request);
        ASSERT_TRUE(answer) << line.name << ": " << answer.error();
        ASSERT_EQ(answer->output.voices.size(), 2u) << line.name;
        bool over_lower = false;
        for (std::size_t v = 0; v < 2; ++v) {
            for (const Note& x : answer->output.voices[v].notes) {
                double lowest = INFINITY;
                for (const Note& m : line.melody) {
                    if (!(m.start - 1e-6 <= x.start && x.start < m.start + m.duration - 1e-6)) continue;
                    lowest = std::min(lowest, m.pitch);
                    const long long apart = std::llabs(std::llround(x.pitch) - std::llround(m.pitch)) % 12;
                    EXPECT_FALSE(m.pitch < kLowMelodyPitch && (apart == 1 || apart == 11))
                        << line.name << ", voice " << v << " at beat " << x.start << ": " << x.pitch
                        << " against the melody's " << m.pitch;
                }
                over_lower = over_lower || x.pitch > lowest;
            }
        }
        EXPECT_TRUE(!over_lower || answer->notice.has_value()) << line.name << ": a voice over the melody, unsaid";
    }
}

// A waltz of our own in 3/4 in G on a cellist's strings (a rest before the last bar), whose second bar opens on
// the double stop C2 + E2 after G1 held two beats. The chord is planned on the line's E2 (E minor) and leaves
// the lower C2 out: three voices above kept B2 over it, a semitone against C2, where doubling C2 was free. No
// added note strikes a semitone, in any octave, against a melody note under F3 sounding where it starts.
TEST(BoundAgainstTheMelody, VoicesOverALowDoubleStopStrikeNoSemitoneAgainstItsLowerNote) {
    for (const char* file : {"basic-triads_3v_above_waltz-on-a-low-double-stop", "gospel-voicings_3v_above_waltz-on-a-low-double-stop"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        ASSERT_EQ(answer.output.voices.size(), 3u) << file;
        const std::vector<Note>& melody = request.input.melodyNotes;
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_FALSE(answer.output.voices[v].notes.empty()) << file << ", voice " << v;
            for (const Note& x : answer.output.voices[v].notes) {
                for (const Note& m : melody) {
                    if (!(m.start - 1e-6 <= x.start && x.start < m.start + m.duration - 1e-6)) continue;
                    const long long apart = std::llabs(std::llround(x.pitch) - std::llround(m.pitch)) % 12;
                    EXPECT_FALSE(m.pitch < kLowMelodyPitch && (apart == 1 || apart == 11))
                        << file << ", voice " << v << " at beat " << x.start << ": " << x.pitch << " against the melody's "
                        << m.pitch;
                }
            }
        }
    }
}

// Jigs of our own in 6/8 on a cellist's strings, with double stops, rests and notes held across the beat. Where
// the chord planned on the top line leaves a double stop's lower note out, and every mend of the voices around
// it made a parallel or crossed one, a voice kept a semitone against it: Jazz Voicings three below C#2 under
// D2 over B1. No added note starts a semitone, in any octave, from a melody note sounding there, save one
// doubling a note of a double stop a semitone wide (over F#2 held under the final G2, the bass stays on the
// tonic), and save a tone of the chord whose only way off the semitone leaves the chord: Soulful Chords three
// above keeps C#3 of A major over A2 + D2 at beat 7, where B2 was the tone free of it. Two bars of Sakura with
// C4 struck under E4 and then sounding as the line, under A major: the voice kept off C#3 at the double stop
// took it half a beat later, against the line's C4 (Full Chords and Four-Part, two below). A low jig of our own
// in G under Drone Bass: struck again on G2 with F#2 and B2 at beat 4, the drone kept the tonic because the
// chord planned there leaves D out; a drone keeps to the tonic and the fifth whatever the chord, and takes D2.
// Random low chords of our own under Drone Bass, where both the tonic and the fifth are a semitone from a chord
// note: the drone was struck again into the semitone (G#1 under C3 D#3 G3 at beat 2.5 in C#; G#1 under G2 B
// flat 2 D3 at beat 26.5 in A flat), where held on from the note before it strikes nothing; in A flat it comes
// home at the next clean onset and ends on the tonic. Under Quartal Voicings three below in B minor, at B2 D3 F#3
// struck under F# major planned on the line, C#3 was left against D3: every chord tone near it passes a voice
// or strikes A# against B, and it meets the melody's D3 in unison instead.
TEST(BoundAgainstTheMelody, NoVoiceStrikesASemitoneAgainstADoubleStopThatItsChordLeavesOut) {
    struct Case {
        const char* file;
        int final_bass_class;  // of the lowest voice at the last onset; negative: not looked at
        double chord_kept_at;  // the onset where a tone of the chord stays; negative: none
    };
    const Case cases[] = {
        {"gospel-voicings_3v_above_jig-on-low-double-stops", -1, 7},
        {"quartal-voicings_3v_below_jig-on-low-double-stops", -1, -1},
        {"smooth-pop-chords_2v_below_jig-ending-over-its-leading-note", 7, -1},
        {"basic-triads_2v_below_sakura-bars-with-c4-under-e4", -1, -1},
        {"four-part-satb_2v_below_sakura-bars-with-c4-under-e4", -1, -1},
        {"pedal-bass_1v_below_low-jig-with-f-sharp2-under-b2", 7, -1},
        {"pedal-bass_1v_below_random-low-chords-in-c-sharp", -1, -1},
        {"pedal-bass_1v_below_random-low-chords-and-stops-in-a-flat", 8, -1},
        {"quartal-voicings_3v_below_random-low-chords-in-b-minor", -1, -1},
    };
    for (const Case& c : cases) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(c.file, request);
        ASSERT_EQ(answer.output.voices.size(), static_cast<std::size_t>(request.input.voiceCount)) << c.file;
        const std::vector<Note>& melody = request.input.melodyNotes;
        for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
            for (const Note& x : answer.output.voices[v].notes) {
                std::uint16_t classes = 0;
                std::size_t struck = melody.size();
                for (std::size_t k = 0; k < melody.size(); ++k) {
                    if (!sounds_at(melody[k], x.start)) continue;
                    classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(melody[k].pitch));
                    if (std::fabs(melody[k].start - x.start) < 1e-6) struck = k;
                }
                if (classes & (1u << integer_pitch_class(x.pitch))) continue;
                if (std::fabs(x.start - c.chord_kept_at) < 1e-6) {
                    ASSERT_TRUE(answer.output.chordPitchClassesByPosition && struck < melody.size()) << c.file;
                    const std::vector<double>& chord = (*answer.output.chordPitchClassesByPosition)[struck];
                    EXPECT_TRUE(std::any_of(chord.begin(), chord.end(),
                                            [&](double pc) { return integer_pitch_class(pc) == integer_pitch_class(x.pitch); }))
                        << c.file << ", voice " << v << " at beat " << x.start << ": " << x.pitch << " off the chord";
                    continue;
                }
                for (const Note& m : melody) {
                    const int apart = (integer_pitch_class(x.pitch) - integer_pitch_class(m.pitch) + 12) % 12;
                    EXPECT_FALSE(sounds_at(m, x.start) && (apart == 1 || apart == 11))
                        << c.file << ", voice " << v << " at beat " << x.start << ": " << x.pitch << " against the melody's "
                        << m.pitch;
                }
            }
        }
        if (c.final_bass_class < 0) continue;
        const double last = melody.back().start;
        double bass = INFINITY;
        for (const Voice& voice : answer.output.voices) {
            for (const Note& x : voice.notes) {
                if (sounds_at(x, last)) bass = std::min(bass, x.pitch);
            }
        }
        EXPECT_EQ(integer_pitch_class(bass), c.final_bass_class) << c.file;
    }
}

// A jig of our own in G major with B3 struck under the line's G4 at beat 4: planned on the line alone, the chord
// there was C, whose root every voice keeps off a semitone from the B, so the answer named a chord it did not
// sound (E4 G3 E2 under Full Chords' C). Two waltzes of our own with double stops where the chord planned on the
// line holds a tone a semitone from the lower note: G minor's B flat against A3 under D4 in F major, which three
// voices below under Full Chords struck as B flat 2; E flat major's G against G flat 4 under E flat 5 in A flat
// major, which a voice kept between the two notes struck as G4. At every double stop the chord named is
// sounded, in the three-voice chord styles, and no voice strikes a semitone against either note.
TEST(BoundAgainstTheMelody, AtADoubleStopTheChordNamedIsSounded) {
    for (const char* file : {"basic-triads_3v_below_jig-with-b3-under-g4", "smooth-pop-chords_3v_both_jig-with-b3-under-g4",
                             "gospel-voicings_3v_below_jig-with-b3-under-g4", "close-harmony_3v_both_jig-with-b3-under-g4",
                             "four-part-satb_3v_below_jig-with-b3-under-g4", "basic-triads_3v_below_waltz-with-a3-under-d4",
                             "basic-triads_3v_below_waltz-with-g-flat4-under-e-flat5"}) {
        PlanPipelineRequest request;
        const GenerateFullResponse answer = answer_of(file, request);
        const std::vector<Note>& melody = request.input.melodyNotes;
        ASSERT_TRUE(answer.output.chordRoots && answer.output.chordRoots->size() == melody.size()) << file;
        std::size_t stops = 0;
        for (std::size_t i = 0; i < melody.size(); ++i) {
            std::uint16_t melody_classes = 0;
            bool struck = false;
            for (const Note& m : melody) {
                if (!sounds_at(m, melody[i].start)) continue;
                melody_classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(m.pitch));
                struck = struck || (std::fabs(m.start - melody[i].start) < 1e-6 && m.pitch != melody[i].pitch);
            }
            if (!struck) continue;
            ++stops;
            std::uint16_t heard = melody_classes;
            for (const Voice& voice : answer.output.voices) {
                const Note* x = sounding(voice.notes, melody[i].start);
                if (x == nullptr) continue;
                const int pc = integer_pitch_class(x->pitch);
                heard |= static_cast<std::uint16_t>(1u << pc);
                EXPECT_FALSE(melody_classes & ((1u << ((pc + 1) % 12)) | (1u << ((pc + 11) % 12))))
                    << file << " at beat " << melody[i].start << ": " << x->pitch << " a semitone from the double stop";
            }
            const int root = integer_pitch_class((*answer.output.chordRoots)[i]);
            EXPECT_TRUE(heard & (1u << root)) << file << " at beat " << melody[i].start
                                              << ": the root of the chord named is not sounded";
        }
        EXPECT_GT(stops, 0u) << file;
    }
}
