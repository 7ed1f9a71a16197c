// The melody corpus's recorded requests (tests/fixtures/melody_corpus/requests, the requests the UI sends),
// replayed through generate_full: each answer keeps the rules the style-rules guard enforces, or breaks
// them only where this table says so, and a tune ending on the tonic ends on the tonic chord, in every
// voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace {

using namespace cantor::engine;

struct CorpusConfig {
    std::string folder;  // style/NvPLACEMENT under the requests folder
    // Parallel fifths and octaves per 100 events the configuration may keep, summed over its tunes.
    double parallels_per_100_events;
    std::vector<std::string> endings_away_from_home;  // tunes that may end without the tonic lowest
    std::vector<std::string> final_six_fours;         // tunes that may end a phrase on a 6/4 over a voice
    // Neighbours more than an octave apart per 100 events, and leaps of nine or more per 100 voice notes:
    // no more than the engine wrote before it kept the style rules.
    double wide_spacing_per_100_events;
    double wide_leaps_per_100_notes;
    // Events of three or more parts sounding only two pitch classes, per 100 such events: those no voice
    // can fill without another fault (the last chord's root doubled over the root bass, a 6/4, a leap).
    double hollow_per_100_full_events;
    // Neighbouring parts where the one read lower sounds above the other, per 100 events.
    double crossings_per_100_events = 0;
    // The highest pitch an added voice may sound, and the melody onsets, per 100, where the highest
    // added voice lies more than two octaves over the melody note.
    double highest_pitch = 127;
    double over_two_octaves_per_100_onsets = 100;
};

void PrintTo(const CorpusConfig& c, std::ostream* os) { *os << c.folder; }

// The tunes listed may end a phrase on a 6/4 over a voice; none is: where nothing smoother clears one,
// the guard pays a wide leap or a hollow chord for it. A tune ending on the tonic ends on the tonic chord
// with its root lowest, so with two voices and the melody on the tonic that last chord is hollow (the
// root doubled, the fifth left out); "Good King Wenceslas" and "Sakura", whose plans ended on IV before,
// add theirs.
const std::vector<CorpusConfig> kConfigs = {
    // Its plan for "Silent Night" now ends on I, whose third the voice keeps over the melody's fall.
    {"add-richness/1v_below", 0, {}, {}, 0, 12.36, 0, 0.68},
    {"counterpoint/1v_above", 0, {}, {}, 0, 0.80, 0},
    {"counterpoint/1v_below", 0, {}, {}, 0, 0, 0, 0.11},
    {"open-harmony-3rds/2v_above", 0, {}, {}, 0.27, 1.89, 100},
    {"open-harmony-3rds/2v_below", 0, {}, {}, 0, 1.92, 100},
    {"pedal-bass/1v_below", 0, {}, {}, 0, 0, 0},
    {"quartal-voicings/1v_below", 0, {}, {}, 0, 0.27, 0},
    {"simple-harmony-3rds/1v_below", 0, {}, {}, 0, 1.76, 0},
    {"simple-harmony-6ths/1v_below", 0, {}, {}, 0, 1.71, 0},
    {"simple-harmony-octaves-fifths/1v_below", 0, {}, {}, 0, 2.08, 0},
    // Two voices over the melody keep their order and stay within the register's raised ceiling; the
    // corpus's high waltz and its 6/8 march are replayed here and in the restack's row.
    {"basic-triads/2v_above", 0.5, {}, {}, 0.06, 2.14, 7.00, 1.0, 96, 0},
    {"basic-triads/2v_both", 0.5, {}, {}, 0.15, 3.13, 5.91},
    {"basic-triads/3v_below", 0.5, {}, {}, 1.23, 9.66, 0},
    {"basic-triads/3v_both", 0.5, {}, {}, 43.17, 5.86, 0.11},
    {"close-harmony/2v_above", 0.5, {}, {}, 0, 0.59, 6.76},
    {"close-harmony/2v_below", 0.5, {}, {}, 0, 0.75, 3.62},
    {"close-harmony/2v_both", 0.5, {}, {}, 0.32, 2.05, 19.38},
    {"close-harmony/3v_above", 0.5, {}, {}, 0, 2.68, 0},
    {"close-harmony/3v_below", 0.5, {}, {}, 0, 2.40, 0},
    {"close-harmony/3v_both", 0.5, {}, {}, 0.96, 4.19, 0.22},
    {"four-part-satb/3v_below", 0.5, {}, {}, 0, 2.11, 0},
    {"gospel-voicings/2v_above", 0.5, {}, {}, 0, 0.79, 0.43},
    {"smooth-pop-chords/2v_above", 0.5, {}, {}, 0, 3.30, 9.58},
    {"smooth-pop-chords/2v_below", 0.5, {}, {}, 0, 5.25, 3.68},
    {"smooth-pop-chords/2v_both", 0.5, {}, {}, 0.54, 6.66, 14.11},
    // The restack over the melody keeps every voice under 96 and within two octaves of each melody
    // note it sounds over, a chord held across a dip included.
    {"smooth-pop-chords/3v_above", 0.5, {}, {}, 0, 2.29, 0.80, 0, 96, 0},
    {"smooth-pop-chords/3v_below", 0.5, {}, {}, 0, 8.18, 0.32},
    {"smooth-pop-chords/3v_both", 0.5, {}, {}, 1.97, 6.48, 0.54},
};

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A tune whose melody ends on the tonic ends on the tonic chord: the plan's chord under the last melody note
// is rooted on the tonic (the drone keeps its own plan), and where an added voice may sound lowest at the
// end, as a counter line, a drone or an open third below may, the lowest note there is a tone of that
// triad; the drone sounds the tonic itself.
void expect_the_tonic_chord_at_a_tonic_ending(const PlanPipelineRequest& request, const GenerateFullResponse& answer,
                                              const std::string& tune) {
    const OracleInput& in = request.input;
    if (in.melodyNotes.empty()) return;
    const Note& last = in.melodyNotes.back();
    const int tonic = integer_pitch_class(in.tonic);
    if (integer_pitch_class(last.pitch) != tonic) return;
    const StyleId style = parse_style_id(in.preset);
    const auto& roots = answer.output.chordRoots;
    if (style != StyleId::PedalBass) {
        ASSERT_TRUE(roots && !roots->empty()) << tune;
        EXPECT_EQ(integer_pitch_class(roots->back()), tonic) << tune << ": the plan ends off the tonic chord";
        // Every chord the plan sounds under the last note, from the one struck at its onset or held into
        // it to those placed while it is held.
        const auto planned = plan_pipeline(request);
        ASSERT_TRUE(planned) << tune << ": " << planned.error();
        const auto& states = planned->tier3Output.chordStates;
        std::size_t from = 0;
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (states[i].position <= last.start + 1e-6) from = i;
        }
        for (std::size_t i = from; i < states.size(); ++i) {
            EXPECT_EQ(integer_pitch_class(chord_root_pitch_class(states[i].chord, in.tonic)), tonic)
                << tune << ": " << states[i].chord << " at beat " << states[i].position << " under the last note";
        }
    }
    if (!style_in(style, {StyleId::Counterpoint, StyleId::PedalBass, StyleId::OpenHarmony3rds})) return;
    double lowest = last.pitch;
    for (const Voice& voice : answer.output.voices) {
        for (const Note& note : voice.notes) {
            if (note.start <= last.start + 1e-6 && last.start < note.start + note.duration)
                lowest = std::min(lowest, note.pitch);
        }
    }
    const int degree = integer_pitch_class(lowest - in.tonic);
    if (style == StyleId::PedalBass) {
        EXPECT_EQ(degree, 0) << tune << ": the drone ends " << degree << " semitones over the tonic";
    } else {
        EXPECT_TRUE(degree == 0 || degree == (in.isMinor ? 3 : 4) || degree == 7)
            << tune << ": the lowest note at the end lies " << degree << " semitones over the tonic";
    }
}

// With the last melody note of a tune ending on the tonic, every added voice sounds a tone of the final
// chord the answer labels (its seventh or added tone only where the label names one): a scale tone
// beside it, the fourth or the sixth degree, would be heard as another chord where the piece ends.
void expect_the_last_chord_in_every_voice(const PlanPipelineRequest& request, const GenerateFullResponse& answer,
                                          const std::string& tune) {
    const OracleInput& in = request.input;
    if (in.melodyNotes.empty()) return;
    const Note& last = in.melodyNotes.back();
    if (integer_pitch_class(last.pitch) != integer_pitch_class(in.tonic)) return;
    const auto& labels = answer.output.chordPitchClassesByPosition;
    ASSERT_TRUE(labels && !labels->empty()) << tune;
    std::vector<int> chord;
    for (double c : labels->back()) chord.push_back(integer_pitch_class(c));
    const double end = last.start + last.duration;
    for (std::size_t v = 0; v < answer.output.voices.size(); ++v) {
        for (const Note& note : answer.output.voices[v].notes) {
            if (!(note.start < end - 1e-6 && note.start + note.duration > last.start + 1e-6)) continue;
            EXPECT_TRUE(std::find(chord.begin(), chord.end(), integer_pitch_class(note.pitch)) != chord.end())
                << tune << ": voice " << v << " sounds " << note.pitch << " at beat " << note.start
                << " with the last melody note, off the final chord";
        }
    }
}

class StyleRulesCorpus : public ::testing::TestWithParam<CorpusConfig> {};

TEST_P(StyleRulesCorpus, KeepsTheRulesItsStyleDeclares) {
    const CorpusConfig& config = GetParam();
    const std::filesystem::path folder =
        std::filesystem::path(LUMIVOX_TEST_FIXTURES) / "melody_corpus" / "requests" / config.folder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << folder;

    std::size_t events = 0, parallels = 0, wide_spacings = 0, wide_leaps = 0, voice_notes = 0, crossings = 0;
    std::size_t full_events = 0, hollow = 0, onsets = 0, over_two_octaves = 0;
    double highest = 0;
    bool forbidden = false;
    for (const auto& file : files) {
        const std::string tune = file.stem().string();
        const auto request = read_plan_pipeline_request_text(text_of(file));
        ASSERT_TRUE(request) << tune << ": " << request.error();
        const auto answer = generate_full(*request);
        ASSERT_TRUE(answer) << tune << ": " << answer.error();
        const OracleInput& in = request->input;
        const std::vector<Voice>& voices = answer->output.voices;
        const SoundingGrid grid = sounding_grid(in.melodyNotes, voices);
        const std::size_t found = parallel_perfects_in(grid).size();
        events += event_count(grid);
        const std::vector<std::size_t> top_down = parts_high_to_low(grid);
        std::vector<double> sounding(grid.parts.size());
        for (std::size_t e = 0; e < event_count(grid); ++e) {
            sounding_pitches(grid, e, sounding);
            wide_spacings += spacing_faults(sounding, top_down);
            const EventReading reading = read_event(sounding);
            full_events += reading.sounding >= 3 ? 1 : 0;
            hollow += is_two_class_sonority(reading) ? 1 : 0;
            for (std::size_t k = 1; k < top_down.size(); ++k)
                crossings += sounding[top_down[k]] > sounding[top_down[k - 1]] ? 1 : 0;  // NaN: a rest, none
        }
        for (const Note& m : in.melodyNotes) {
            double top = -1;
            for (const Voice& voice : voices) {
                for (const Note& note : voice.notes) {
                    if (note.start <= m.start + 1e-6 && m.start < note.start + note.duration - 1e-6)
                        top = std::max(top, note.pitch);
                }
            }
            if (top < 0) continue;
            ++onsets;
            over_two_octaves += top - m.pitch > 24 ? 1 : 0;
        }
        for (const Voice& voice : voices) {
            for (const Note& note : voice.notes) highest = std::max(highest, note.pitch);
            voice_notes += voice.notes.size();
            for (std::size_t n = 1; n < voice.notes.size(); ++n)
                wide_leaps += is_large_leap(voice.notes[n - 1].pitch, voice.notes[n].pitch) ? 1 : 0;
        }
        forbidden = !in.styleProfile.voiceLeading.allowParallelPerfects;
        const bool chord_style = style_traits(parse_style_id(in.preset)).chord_style;
        const bool minor_chords = chord_style && in.isMinor;
        const SonorityReportResponse report =
            forbidden || minor_chords ? sonority_report_for_output(*request, *answer) : SonorityReportResponse{};
        if (forbidden) {
            parallels += found;
            std::size_t warned = 0;
            for (const auto& a : report.assessments) {
                warned += static_cast<std::size_t>(std::count_if(a.issues.begin(), a.issues.end(), [](const SonorityIssue& i) {
                    return i.code == "parallel_perfect";
                }));
            }
            EXPECT_EQ(warned, found) << tune << ": every parallel left is a warning of the sonority report";
        }
        // A raised seventh in the melody of a minor tune keeps a dominant under it, and the voices sound it.
        for (const auto& a : report.assessments) {
            if (!minor_chords || pitch_class(a.melodyPitch - in.tonic) != 11.0) continue;
            EXPECT_NE(a.plannedChordRoot, std::optional<double>(pitch_class(in.tonic)))
                << tune << ": the tonic planned under the leading tone at beat " << a.position;
            EXPECT_TRUE(std::none_of(a.issues.begin(), a.issues.end(), [](const SonorityIssue& i) {
                return i.code == "planned_vs_sounding_mismatch";
            })) << tune << ": the leading tone's chord heard as another at beat " << a.position;
        }
        expect_the_tonic_chord_at_a_tonic_ending(*request, *answer, tune);
        expect_the_last_chord_in_every_voice(*request, *answer, tune);
        if (!chord_style || event_count(grid) == 0) continue;

        std::vector<double> pitches(grid.parts.size());
        const std::size_t last = event_count(grid) - 1;
        sounding_pitches(grid, last, pitches);
        const int tonic = integer_pitch_class(in.tonic);
        const auto& roots = answer->output.chordRoots;
        double top = pitches[0];
        if (std::isnan(top)) top = in.melodyNotes.back().pitch;
        const bool below = std::any_of(pitches.begin() + 1, pitches.end(), [&](double p) { return p < top; });
        if (roots && !roots->empty() && integer_pitch_class(roots->back()) == tonic && below &&
            lowest_class(pitches) != tonic) {
            EXPECT_TRUE(listed(config.endings_away_from_home, tune)) << tune << " ends without the tonic lowest";
        }

        std::vector<std::size_t> ends;
        for (const PhraseBoundary& b : request->phrases) {
            if (b.noteIndex >= 0 && b.noteIndex < static_cast<double>(in.melodyNotes.size()))
                ends.push_back(static_cast<std::size_t>(b.noteIndex));
        }
        ends.push_back(in.melodyNotes.size() - 1);
        for (std::size_t e = 0; e < event_count(grid); ++e) {
            const std::int32_t note = sounding_note(grid, e, 0);
            if (note < 0 || in.melodyNotes[static_cast<std::size_t>(note)].start < grid.times[e] - 1e-6) continue;
            if (std::find(ends.begin(), ends.end(), static_cast<std::size_t>(note)) == ends.end()) continue;
            sounding_pitches(grid, e, pitches);
            if (is_six_four(pitches)) {
                EXPECT_TRUE(listed(config.final_six_fours, tune)) << tune << " ends a phrase on a 6/4 at beat " << grid.times[e];
            }
        }
    }
    EXPECT_LE(100.0 * static_cast<double>(wide_spacings) / static_cast<double>(events), config.wide_spacing_per_100_events)
        << wide_spacings << " neighbours more than an octave apart in " << events << " events";
    EXPECT_LE(100.0 * static_cast<double>(wide_leaps) / static_cast<double>(voice_notes), config.wide_leaps_per_100_notes)
        << wide_leaps << " leaps of nine or more in " << voice_notes << " voice notes";
    if (full_events > 0) {
        EXPECT_LE(100.0 * static_cast<double>(hollow) / static_cast<double>(full_events), config.hollow_per_100_full_events)
            << hollow << " hollow chords in " << full_events << " events of three or more parts";
    }
    EXPECT_LE(100.0 * static_cast<double>(crossings) / static_cast<double>(events), config.crossings_per_100_events)
        << crossings << " crossings in " << events << " events";
    EXPECT_LE(highest, config.highest_pitch);
    if (onsets > 0) {
        EXPECT_LE(100.0 * static_cast<double>(over_two_octaves) / static_cast<double>(onsets),
                  config.over_two_octaves_per_100_onsets)
            << over_two_octaves << " melody onsets with an added voice more than two octaves over them in " << onsets;
    }
    if (forbidden) {
        EXPECT_LE(100.0 * static_cast<double>(parallels) / static_cast<double>(events), config.parallels_per_100_events)
            << parallels << " parallels in " << events << " events";
    }
}

INSTANTIATE_TEST_SUITE_P(MelodyCorpus, StyleRulesCorpus, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<CorpusConfig>& info) {
                             std::string name = info.param.folder;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
