// The style fixture of the family tests: runs generate_full through the real adapter chain for a
// style, voice count, side and above-voice count on a few fixed melodies (major and minor, high and
// low, with rests and held notes) and checks what a listener hears as broken: a voice on the wrong
// side of the melody, outside its register, notes moved or stretched, pitches outside 0..127, or a
// different answer for the same seed. A family test adds its own check as a callable.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"

namespace cantor::engine::testing {

struct StyleCase {
    std::string style;
    double voices = 1;
    std::string side;  // "above", "below" or "both"
    std::optional<double> above_voice_count;
};

struct FixtureMelody {
    std::string name;
    std::vector<Note> notes;
    bool minor = false;
    double tonic = 0;
};

// Major and minor, high and low, one with rests and held notes.
const std::vector<FixtureMelody>& fixture_melodies();

PlanPipelineRequest fixture_request(const StyleCase& style, const FixtureMelody& melody, double seed = 42.0);

// What the fixture found, one line per fault (empty when every check holds).
struct FixtureFindings {
    std::vector<std::string> faults;
};

// The family's own invariant over one answer: returns a fault text, or nothing.
using FamilyCheck =
    std::function<std::optional<std::string>(const StyleCase&, const FixtureMelody&, const GenerateFullResponse&)>;

FixtureFindings run_style_fixture(const StyleCase& style, const FamilyCheck& family_check = nullptr);

// The fixture's checks of one answer (without the reproducibility check).
std::vector<std::string> check_style_answer(const StyleCase& style, const FixtureMelody& melody,
                                            const GenerateFullResponse& response);

}  // namespace cantor::engine::testing
