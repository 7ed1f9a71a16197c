/*
 * Sends one request per fixed melody through generate_full twice, compares the two answers as JSON
 * text, and measures the first against the melody it was written for. Problems are gathered as
 * lines of text instead of stopping the run, so one call reports on the whole melody table. Data
 * goes from that table through fixture_request, which rewrites what style_request built, to
 * check_style_answer and then to the caller's family check. Notes are looked up by pointer into
 * the melody's own vector, so it must not change while an answer is measured.
 */
#include "style_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/base/engine_error.hpp"
#include "generation_requests.hpp"

namespace cantor::engine::testing {

namespace {

// Lays the notes end to end from beat 0. A rest_after of zero or more is added after every fourth
// note, and the default of -1 adds none: with lengths 1, 2, 1, 0.5 and a rest of 1, the fifth note
// starts at beat 5.5.
std::vector<Note> notes_of(const std::vector<std::pair<double, double>>& pitch_and_length, double rest_after = -1) {
    std::vector<Note> out;
    double t = 0;
    for (std::size_t i = 0; i < pitch_and_length.size(); ++i) {
        out.push_back(Note{pitch_and_length[i].first, t, pitch_and_length[i].second, std::nullopt, std::nullopt});
        t += pitch_and_length[i].second;
        if (rest_after >= 0 && i % 4 == 3) t += rest_after;
    }
    return out;
}

// Needs at least one pitch, because the last entry is lengthened through back().
std::vector<std::pair<double, double>> even(const std::vector<double>& pitches) {
    std::vector<std::pair<double, double>> out;
    for (double p : pitches) out.emplace_back(p, 1.0);
    out.back().second = 2.0;
    return out;
}

std::string text(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The melody note sounding at t, else the one starting nearest to it (the earlier on a tie).
const Note* melody_at(const std::vector<Note>& melody, double t) {
    // The tolerance favours the later note at a boundary: one ending at t no longer counts, and
    // one starting there does, even when t falls up to 1e-6 short of it.
    for (const Note& m : melody) {
        if (m.start <= t + 1e-6 && t + 1e-6 < m.start + m.duration) return &m;
    }
    // Reached when t lies in a rest or outside the melody. The result is null only for an empty
    // melody.
    const Note* best = nullptr;
    for (const Note& m : melody) {
        if (!best || std::fabs(m.start - t) < std::fabs(best->start - t)) best = &m;
    }
    return best;
}

// Voices above the melody take the lowest indices. Of four voices placed "above" with an above
// count of 2, voices 0 and 1 belong over the melody and 2 and 3 under it; without a count all four
// belong over it. For "both" without a count, voice 0 alone is above.
bool voice_above(const StyleCase& s, std::size_t v) {
    const double n = s.voices;
    if (s.side == "above") return static_cast<double>(v) < std::min(n, s.above_voice_count.value_or(n));
    if (s.side == "both") return static_cast<double>(v) < s.above_voice_count.value_or(1.0);
    return false;
}

}  // namespace

const std::vector<FixtureMelody>& fixture_melodies() {
    static const std::vector<FixtureMelody> melodies = {
        {"major middle", notes_of(even({67, 69, 71, 72, 71, 69, 67, 64, 65, 67, 69, 67, 65, 64, 62, 60})), false, 0},
        {"minor middle", notes_of(even({69, 72, 71, 69, 68, 69, 71, 72, 74, 72, 71, 69, 68, 71, 69, 69})), true, 9},
        {"major high", notes_of(even({84, 86, 88, 89, 91, 89, 88, 86, 84, 83, 84, 86, 88, 86, 84, 84})), false, 0},
        {"minor low", notes_of(even({50, 53, 52, 50, 48, 50, 52, 53, 55, 53, 52, 50, 49, 52, 50, 50})), true, 2},
        {"rests and held notes",
         notes_of({{64, 1}, {67, 2}, {67, 1}, {72, 0.5}, {71, 0.5}, {69, 3}, {67, 1}, {65, 1}, {64, 4}, {62, 1},
                   {60, 1}, {62, 2}, {64, 1}, {62, 1}, {60, 4}, {60, 1}},
                  1.0),
         false, 0},
    };
    return melodies;
}

PlanPipelineRequest fixture_request(const StyleCase& style, const FixtureMelody& melody, double seed) {
    std::vector<double> pitches;
    for (const Note& n : melody.notes) pitches.push_back(n.pitch);
    PlanPipelineRequest request = style_request(style.style, style.voices, pitches, style.side, seed);
    OracleInput& input = request.input;
    // style_request lays its pitches out one per beat, so the fixture's own notes have to replace
    // them to keep the rests and held notes.
    input.melodyNotes = melody.notes;
    input.aboveVoiceCount = style.above_voice_count;
    input.tonic = melody.tonic;
    input.isMinor = melody.minor;
    // The minor list carries both sevenths, 10 and 11, since the minor melodies use the raised
    // one: with tonic 9, pitch 68 is class 8, which is (11 + 9) mod 12.
    const std::vector<double> steps = melody.minor ? std::vector<double>{0, 2, 3, 5, 7, 8, 10, 11}
                                                   : std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    input.scalePitchClasses.clear();
    for (double s : steps) input.scalePitchClasses.push_back(std::fmod(s + melody.tonic, 12.0));
    // check_style_answer accepts onsets only within 1e-6 of a melody onset, which leaves no room
    // for loosened timing.
    input.humanizeLevel = "off";
    return request;
}

std::vector<std::string> check_style_answer(const StyleCase& style, const FixtureMelody& melody,
                                            const GenerateFullResponse& response) {
    std::vector<std::string> faults;
    const std::vector<Voice>& voices = response.output.voices;
    const std::vector<Note>& tune = melody.notes;
    // The melody must have at least one note; its lowest and highest pitches feed the adapter
    // bounds below.
    double low = tune.front().pitch, high = tune.front().pitch;
    for (const Note& m : tune) low = std::min(low, m.pitch), high = std::max(high, m.pitch);
    const std::optional<std::string> side = style.side;
    const AdapterBounds bounds = build_adapter_bounds(style.above_voice_count, high, low, side, style.style,
                                                      static_cast<double>(voices.size()));
    double upper_count = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) upper_count += voice_above(style, v) ? 1 : 0;

    for (std::size_t v = 0; v < voices.size(); ++v) {
        const std::string who = melody.name + ", voice " + std::to_string(v) + ": ";
        const bool above = voice_above(style, v);
        std::size_t wrong_side = 0, outside = 0;
        const Note* previous = nullptr;
        for (const Note& n : voices[v].notes) {
            // A note with an unusable pitch is reported and skipped here, so it neither reaches
            // the register rules nor becomes `previous` for the order check.
            if (!std::isfinite(n.pitch) || n.pitch < 0 || n.pitch > 127) {
                faults.push_back(who + "pitch " + text(n.pitch) + " outside 0..127");
                continue;
            }
            // The negated comparisons also catch NaN, which `n.duration <= 0` would let through.
            if (!(n.duration > 0) || !(n.start >= 0)) faults.push_back(who + "note at " + text(n.start) + " has no length");
            // Counterpoint voices may start notes between the melody's onsets, so only the other
            // styles are held to them.
            if (style.style != "counterpoint") {
                const bool on_onset = std::any_of(tune.begin(), tune.end(),
                                                  [&](const Note& m) { return std::fabs(m.start - n.start) < 1e-6; });
                if (!on_onset) faults.push_back(who + "note moved to " + text(n.start));
            }
            if (previous && n.start + 1e-6 < previous->start) faults.push_back(who + "notes out of order");
            previous = &n;
            const Note* m = melody_at(tune, n.start);
            if (!m) continue;
            // A unison with the melody counts as the right side for voices above and below alike.
            const bool off = above ? n.pitch < m->pitch : n.pitch > m->pitch;
            // The register: the widest window the voice-register rules give this voice here.
            RegisterContext q;
            q.side = parse_side(side ? &*side : nullptr);
            q.voice_count = static_cast<double>(voices.size());
            q.voice_index = static_cast<double>(v);
            q.lowest_voice_index = bounds.bass_voice_index;
            q.upper_voice_count = upper_count;
            q.melody_pitch = m->pitch;
            q.default_ceiling = std::max(bounds.above_ceiling, bounds.below_ceiling);
            q.upper_ceiling_base = bounds.upper_band.second;
            q.lower_voice_ceiling = q.upper_ceiling_base;
            q.lowest_voice_floor = bounds.bass_floor;
            q.default_floor = bounds.lower_band.second;
            // Copied only after the shared fields are set, so the two contexts differ in nothing
            // but this permission.
            RegisterContext under = q;
            under.allow_under_melody = true;
            // The 24.0 caps the floor, so a pitch of 24 or more is not reported as too low,
            // whatever the other two rules give.
            const double floor = std::min({voice_floor_by_side(q), bounds.bass_floor, 24.0});
            const double ceiling = std::max(harmony_voice_ceiling_by_side(q), harmony_voice_ceiling_by_side(under));
            if (n.pitch < floor || n.pitch > ceiling) ++outside;
            // A voice placed above gives way under a melody so high that the style's ceiling for the voices above
            // leaves no chord tone over it clear of a minor second, and the answer says so.
            const auto gives_way = [&] {
                const auto& chords = response.output.chordPitchClassesByPosition;
                // m points into `tune`, so the subtraction gives the melody note's index, which
                // also selects its chord.
                const auto i = static_cast<std::size_t>(m - tune.data());
                if (!response.notice || response.notice->find("too high to leave") == std::string::npos || !chords ||
                    i >= chords->size())
                    return false;
                // Tries each semitone from two above the melody up to the ceiling. Over melody 84
                // with chord classes 0, 4, 7, a ceiling of 88 offers 88 (class 4) and the excuse
                // fails; a ceiling of 87 offers no chord tone and the excuse holds.
                for (double x = m->pitch + 2.0; x <= bounds.above_ceiling; x += 1.0) {
                    for (double c : (*chords)[i])
                        if (std::fmod(x, 12.0) == std::fmod(c, 12.0)) return false;
                }
                return true;
            };
            // Only a voice meant to be above can be excused; one that strays over the melody from
            // below counts every time.
            if (off && !(above && gives_way())) ++wrong_side;
        }
        // Side and register problems are counted over the voice and reported in one line each,
        // unlike the checks that add a line per note.
        if (wrong_side > 0) {
            faults.push_back(who + std::to_string(wrong_side) + " of " + std::to_string(voices[v].notes.size()) +
                             " notes on the wrong side (" + (above ? "above" : "below") + ")");
        }
        if (outside > 0) faults.push_back(who + std::to_string(outside) + " notes outside the register");
    }
    return faults;
}

FixtureFindings run_style_fixture(const StyleCase& style, const FamilyCheck& family_check) {
    FixtureFindings findings;
    for (const FixtureMelody& melody : fixture_melodies()) {
        const PlanPipelineRequest request = fixture_request(style, melody);
        Result<GenerateFullResponse> first = generate_full(request);
        // Without an answer there is nothing to measure, so the run goes on to the next melody.
        if (!first) {
            findings.faults.push_back(melody.name + ": no answer: " + first.error());
            continue;
        }
        const Result<GenerateFullResponse> second = generate_full(request);
        // A failed second run counts as a different answer, and testing it first keeps *second
        // from being read without a value.
        if (!second || generate_response_to_json(*second) != generate_response_to_json(*first)) {
            findings.faults.push_back(melody.name + ": same seed, different answer");
        }
        for (std::string& f : check_style_answer(style, melody, *first)) findings.faults.push_back(std::move(f));
        // An empty callable, which is the default, tests false and skips this step.
        if (family_check) {
            if (auto f = family_check(style, melody, *first)) findings.faults.push_back(melody.name + ": " + *f);
        }
    }
    return findings;
}

}  // namespace cantor::engine::testing
