// The basic-triads voices below the melody through the whole chain: one voice (the bass on chord
// tones inside its window) and three voices (a strictly descending stack under the melody), on the
// shared fixture's melodies and on the demonstration requests.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/one_voice_below_services.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// A file that cannot be opened gives an empty string and no error, so a wrong path first shows in
// whatever the caller checks about the text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns nullopt when the answer holds and otherwise one sentence naming the fault. The window is
// rebuilt here from the same bounds and floor and ceiling functions that the engine offers, so it
// moves with them. The melody must have at least one note, since its first pitch seeds both
// extremes.
std::optional<std::string> bass_on_chord_tones_in_window(const StyleCase& style, const FixtureMelody& melody,
                                                         const GenerateFullResponse& r) {
    const auto& voices = r.output.voices;
    if (voices.size() != 1) return "expected one voice";
    double low = melody.notes.front().pitch, high = low;
    for (const Note& m : melody.notes) low = std::min(low, m.pitch), high = std::max(high, m.pitch);
    const AdapterBounds bounds = build_adapter_bounds(std::nullopt, high, low, style.side, style.style, 1);
    const one_voice_below::OneVoiceBelowRegister reg{36.0, bounds.below_ceiling, bounds.above_ceiling, std::nullopt};
    const auto& chords = r.output.chordPitchClassesByPosition;
    std::size_t off_chord = 0, outside = 0;
    for (std::size_t i = 0; i < voices[0].notes.size(); ++i) {
        const Note& n = voices[0].notes[i];
        // A voice may have more notes than the melody; the extra ones are measured against the
        // last melody note, which also keeps the index in range.
        const double m = melody.notes[std::min(i, melody.notes.size() - 1)].pitch;
        if (n.pitch < one_voice_below::one_voice_below_floor(reg, m) ||
            n.pitch > one_voice_below::one_voice_below_ceiling(reg, m))
            ++outside;
        // Slots without a chord record, or with an empty one, are not judged. Elsewhere the octave
        // does not matter: a bass on 52 has pitch class 4 and fits a chord of 0, 4 and 7.
        if (chords && i < chords->size() && !(*chords)[i].empty() && !contains_value((*chords)[i], pitch_class(n.pitch)))
            ++off_chord;
    }
    // A window fault hides a chord fault, as just one sentence is returned.
    if (outside > 0) return std::to_string(outside) + " notes outside the window";
    if (off_chord > 0) return std::to_string(off_chord) + " notes off the chord";
    return std::nullopt;
}

// Compares the voices with one another only. The unnamed parameters keep the signature that
// FamilyCheck expects, and the wrong-side finding listed in the test below does not come from
// here.
std::optional<std::string> stack_descends_under_melody(const StyleCase&, const FixtureMelody&,
                                                       const GenerateFullResponse& r) {
    const auto& voices = r.output.voices;
    if (voices.size() != 3) return "expected three voices";
    // Stops at the shortest voice, so that every slot read exists in all three.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    for (std::size_t j = 0; j < n; ++j) {
        const double a = voices[0].notes[j].pitch, b = voices[1].notes[j].pitch, c = voices[2].notes[j].pitch;
        // Equal neighbours fail too: 64, 60, 60 is reported, 64, 60, 48 is not. The first bad slot
        // ends the check.
        if (!(a > b && b > c)) return "slot " + std::to_string(j) + " not strictly descending";
    }
    return std::nullopt;
}

TEST(BasicTriadsBelow, FixtureAnswersKeepTheirShape) {
    struct Case {
        StyleCase style;
        FamilyCheck check;
        // What the answer still shows. Under the low minor melody the placement resolves to one
        // voice above the melody, so voice 0 sounds over it by design. A fault that disappears
        // fails too.
        std::vector<std::string> known;
    };
    const std::vector<Case> cases{
        {{"basic-triads", 1, "below", std::nullopt}, bass_on_chord_tones_in_window, {}},
        {{"basic-triads", 3, "below", std::nullopt},
         stack_descends_under_melody,
         {"minor low, voice 0: 16 of 16 notes on the wrong side (below)"}},
    };
    for (const Case& c : cases) {
        const FixtureFindings found = run_style_fixture(c.style, c.check);
        // Compares the whole list, so the wording, number and order of the findings count. An
        // empty list allows no fault at all.
        EXPECT_EQ(found.faults, c.known) << c.style.voices << "v below";
    }
}

TEST(BasicTriadsBelow, DemonstrationRequestsDifferFromTheChainWithoutThePasses) {
    // The answers of the chain before these passes existed, voice by voice.
    struct Case {
        std::string request;
        std::vector<std::vector<double>> before;
    };
    // One row per voice in output order, the highest first: the three-voice answer opens with 64,
    // 60 and 48.
    const std::vector<Case> cases{
        {"demonstrations/below_1v.request.json", {{52, 52, 59, 62, 60, 60, 62, 57, 57, 60, 55, 57, 53, 55}}},
        {"demo/basic-triads_below_3v.request.json",
         {{64, 64, 67, 67, 65, 71, 72, 71, 76, 79, 76, 83, 79, 76, 71, 72, 67, 65, 67, 62},
          {60, 60, 62, 64, 62, 67, 69, 67, 72, 74, 72, 79, 76, 60, 67, 67, 64, 62, 62, 59},
          {48, 57, 55, 60, 57, 62, 65, 62, 69, 67, 67, 67, 72, 57, 62, 60, 60, 57, 55, 55}}},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(LUMIVOX_SOURCE_DIR) + "/cantor-core/tests/adapters/basic_triads/" + c.request;
        const auto request = read_plan_pipeline_request_text(read_file(path));
        ASSERT_TRUE(request.ok()) << c.request << ": " << request.error();
        const auto first = generate_full(request.value());
        const auto second = generate_full(request.value());
        // Both results must hold a value before they are dereferenced below, so this has to stop
        // the test and not merely record a failure.
        ASSERT_TRUE(first.ok() && second.ok()) << c.request;
        // The same request run twice must give the same text for the entire response, not just the
        // same pitches.
        EXPECT_EQ(generate_response_to_json(*first), generate_response_to_json(*second)) << c.request;
        std::vector<std::vector<double>> now;
        for (const Voice& v : first->output.voices) {
            // Opens a row even for a voice without notes, so rows and voices stay matched.
            now.emplace_back();
            for (const Note& n : v.notes) now.back().push_back(n.pitch);
        }
        // One changed pitch anywhere is enough to pass. The new answer itself is not pinned, so
        // later changes to the passes do not break this test unless they bring back the old
        // pitches exactly.
        EXPECT_NE(now, c.before) << c.request;
    }
}

}  // namespace
