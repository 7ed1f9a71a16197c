/*
 * Builds complete planning requests for tests out of a style id, a voice count and a melody. The
 * style profiles are read once from the UI's JSON data and shared by later calls. style_request
 * lays the groundwork, walking_request feeds it a generated melody, and shaped_request swaps in
 * other pitches or timings. The melodies come from fixed seeds or fixed patterns, so the same
 * arguments give the same request. Notes, pitches and phrase boundaries describe one melody three
 * times, so a change to one has to be carried into the others.
 */
#include "generation_requests.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine/records/record_json.hpp"
#include "engine/theory/melody_line.hpp"

namespace cantor::engine::testing {
namespace {

// The ids keep the order in which the JSON object was walked, while the map serves lookup by id.
struct ShippedProfiles {
    std::vector<std::string> ids;
    std::map<std::string, StyleProfile> profiles;
};

const ShippedProfiles& shipped() {
    // Initialized on the first call, once even with several threads. If loading throws, the static
    // stays uninitialized and the next call tries again.
    static const ShippedProfiles loaded = [] {
        const std::string path = std::string(LUMIVOX_SOURCE_DIR) + "/ui/src/data/style-profiles.json";
        std::ifstream file(path);
        if (!file) throw std::runtime_error("cannot open " + path);
        std::stringstream text;
        text << file.rdbuf();
        auto value = parse_json_value(text.str());
        if (!value || !value->is_object()) throw std::runtime_error("cannot read " + path);
        ShippedProfiles result;
        for (const auto& [id, profile] : value->items()) {
            auto read = read_style_profile(profile);
            // The id goes in front of the message, since the reader's error alone need not tell
            // which profile failed.
            if (!read) throw std::runtime_error(id + ": " + read.error());
            result.ids.push_back(id);
            result.profiles.emplace(id, std::move(read).value());
        }
        return result;
    }();
    return loaded;
}

}  // namespace

// An unknown id throws std::out_of_range. The reference stays valid until the program ends,
// because the loaded profiles are never changed.
const StyleProfile& shipped_profile(const std::string& styleId) { return shipped().profiles.at(styleId); }

const std::vector<std::string>& shipped_style_ids() { return shipped().ids; }

double shipped_max_voices(const std::string& styleId) {
    const auto& extra = shipped_profile(styleId).voiceLeading.extraFields;
    const auto it = extra.find("maxVoices");
    // A missing maxVoices and one that is not a number both fall back to 6.
    return it != extra.end() && it->second.is_number() ? it->second.get<double>() : 6.0;
}

// One note per beat, so a note's index is also its start. style_request relies on this when it
// places phrases. The last note lasts two beats.
std::vector<Note> melody_of(const std::vector<double>& pitches) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        notes.push_back(Note{pitches[i], static_cast<double>(i), 1.0, std::nullopt, std::nullopt});
    }
    if (!notes.empty()) notes.back().duration = 2.0;
    return notes;
}

std::vector<double> walking_melody_pitches(std::size_t length) {
    static const double scale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<double> pitches;
    std::uint32_t state = 12345u;
    int degree = 7;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the walk is the same on every
        // platform.
        state = state * 1664525u + 1013904223u;
        // The top eight bits modulo 5, less 2, give a move of -2 to 2 scale steps. The first draw
        // gives -2, so the melody opens on degree 5, which is pitch 57.
        const int move = static_cast<int>((state >> 24) % 5) - 2;
        // Holding the degree between 3 and 13 keeps the pitches between 53 and 71, and keeps the
        // index into the scale from going negative.
        degree = std::clamp(degree + move, 3, 13);
        pitches.push_back(60.0 + 12.0 * (degree / 7) + scale[degree % 7] - 12.0);
    }
    return pitches;
}

// The harmony goes below the melody for two or more voices, except in counterpoint; otherwise it
// goes above.
PlanPipelineRequest walking_request(const std::string& styleId, double voices, std::size_t length) {
    const bool below = voices >= 2 && styleId != "counterpoint";
    return style_request(styleId, voices, walking_melody_pitches(length), below ? "below" : "above", 20261221.0);
}

const char* melody_shape_name(MelodyShape shape) {
    switch (shape) {
        case MelodyShape::walking: return "walking";
        case MelodyShape::leaping: return "leaping";
        case MelodyShape::chromatic: return "chromatic";
        case MelodyShape::held: return "held";
        case MelodyShape::ringing: return "ringing";
        case MelodyShape::sustained: return "sustained";
        case MelodyShape::held_under: return "held-under";
    }
    // Reached just for a value outside the enumerators, which is then named as walking.
    return "walking";
}

// Searches the names from melody_shape_name, so the two directions cannot drift apart. The match
// is exact and case-sensitive, and a shape left out of kMelodyShapes is never found.
std::optional<MelodyShape> melody_shape_named(std::string_view name) {
    for (MelodyShape shape : kMelodyShapes) {
        if (name == melody_shape_name(shape)) return shape;
    }
    return std::nullopt;
}

namespace {

// C-major leaps of a third to an octave, up and down by turns (a leap that would leave the two
// octaves below G5 goes the other way), drawn from a fixed seed.
std::vector<double> leaping_melody_pitches(std::size_t length) {
    static const double scale[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int leaps[5] = {2, 3, 4, 5, 7};  // degrees: a third, fourth, fifth, sixth, octave
    std::vector<double> pitches;
    std::uint32_t state = 54321u;
    int degree = 7;
    bool up = true;
    for (std::size_t i = 0; i < length; ++i) {
        // The pitch is stored before the move, so the line starts on degree 7, pitch 60. Degrees 4
        // to 18 span the pitches 55 to 79.
        pitches.push_back(48.0 + 12.0 * (degree / 7) + scale[degree % 7]);
        state = state * 1664525u + 1013904223u;
        const int leap = leaps[(state >> 24) % 5];
        // A leap is at most 7 degrees, so a turn at one limit cannot cross the other: turning down
        // needs a degree of at least 12, and 12 - 7 = 5 is still allowed.
        if (up && degree + leap > 18) up = false;
        if (!up && degree - leap < 4) up = true;
        degree += up ? leap : -leap;
        // Alternates from the direction really taken, so after a forced turn the next leap goes
        // the opposite way.
        up = !up;
    }
    return pitches;
}

// Up a fourth, down a semitone, again and again, folded into the two octaves from A3.
std::vector<double> chromatic_melody_pitches(std::size_t length) {
    std::vector<double> pitches;
    int step = 0;
    for (std::size_t i = 0; i < length; ++i) {
        pitches.push_back(57.0 + static_cast<double>(step % 24));
        // Two notes gain 4 semitones, so the steps run 0, 5, 4, 9, 8 and so on. The twelfth note
        // reaches step 25, which folds to 1 and sounds as 58.
        step += i % 2 == 0 ? 5 : -1;
    }
    return pitches;
}

// The notes one after another with the given lengths in beats, taken in turn.
std::vector<Note> melody_with_lengths(const std::vector<double>& pitches, const std::vector<double>& lengths) {
    std::vector<Note> notes;
    double start = 0.0;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // Needs at least one length if there are pitches, since the index is taken modulo the
        // size. Lengths of 4, 1, 1, 2 start the notes at 0, 4, 5, 6 and then 8.
        const double duration = lengths[i % lengths.size()];
        notes.push_back(Note{pitches[i], start, duration, std::nullopt, std::nullopt});
        start += duration;
    }
    return notes;
}

// The pitches `apart` beats after one another (taken in turn), each sounding for `ring(i)` beats past
// the next onset.
template <typename Ring>
std::vector<Note> ringing_notes(const std::vector<double>& pitches, const std::vector<double>& apart, Ring ring) {
    std::vector<Note> notes;
    double start = 0.0;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const double step = apart[i % apart.size()];
        // ring is called once per note and in order, which matters when it draws from a running
        // state. The ring lengthens the note but not the distance to the next onset, so notes
        // overlap.
        notes.push_back(Note{pitches[i], start, step + ring(i), std::nullopt, std::nullopt});
        start += step;
    }
    return notes;
}

// Each phrase boundary at the start of the note it names.
void place_phrases(PlanPipelineRequest& request) {
    for (PhraseBoundary& phrase : request.phrases) {
        // Must run after the notes are replaced, and noteIndex must be a valid index into them.
        // The positions from style_request are right only while onsets are one beat apart.
        phrase.position = request.input.melodyNotes[static_cast<std::size_t>(phrase.noteIndex)].start;
    }
}

}  // namespace

PlanPipelineRequest shaped_request(const std::string& styleId, double voices, std::size_t length, MelodyShape shape) {
    PlanPipelineRequest request = walking_request(styleId, voices, length);
    if (shape == MelodyShape::walking) return request;
    OracleInput& input = request.input;
    if (shape == MelodyShape::leaping) {
        input.melodyPitches = leaping_melody_pitches(length);
        // Keeps the one-beat spacing of the walking melody, so the phrases remain valid as they
        // are.
        input.melodyNotes = melody_of(input.melodyPitches);
    } else if (shape == MelodyShape::chromatic) {
        input.melodyPitches = chromatic_melody_pitches(length);
        input.melodyNotes = melody_with_lengths(input.melodyPitches, {2.0});
        request.phrases.clear();
    } else if (shape == MelodyShape::held) {
        // A whole note, two quarters and a half, over and over: two beats a note on average.
        input.melodyNotes = melody_with_lengths(input.melodyPitches, {4.0, 1.0, 1.0, 2.0});
        place_phrases(request);
    } else if (shape == MelodyShape::ringing) {
        std::uint32_t state = 24680u;
        // The state is captured by reference, so each note draws a new ring of 16 to 20 beats.
        input.melodyNotes = ringing_notes(input.melodyPitches, {0.5, 0.25, 0.5, 0.5, 0.25, 0.25}, [&](std::size_t) {
            state = state * 1664525u + 1013904223u;
            return 16.0 + static_cast<double>((state >> 24) % 5);
        });
        place_phrases(request);
    } else if (shape == MelodyShape::sustained) {
        // Every note lasts 0.25 + 19.75 = 20 beats with four onsets a beat, so up to 80 notes
        // sound together.
        input.melodyNotes = ringing_notes(input.melodyPitches, {0.25}, [](std::size_t) { return 19.75; });
        place_phrases(request);
    } else if (!input.melodyNotes.empty()) {
        // C3 under the walking melody from its first beat to its last, in place of the walking melody's
        // last note, so the melody keeps its length; the phrases keep their notes.
        std::vector<Note>& notes = input.melodyNotes;
        // Taken before the last note is removed. With four notes the end is 5; the third note then
        // stretches from 2 to 5, and the low note spans 0 to 5.
        const double end = notes.back().start + notes.back().duration;
        notes.pop_back();
        if (!notes.empty()) notes.back().duration = end - notes.back().start;
        notes.insert(notes.begin(), Note{48.0, 0.0, end, std::nullopt, std::nullopt});
        input.melodyPitches.clear();
        for (const Note& note : notes) input.melodyPitches.push_back(note.pitch);
        // The inserted note moves the others up by one index. A phrase that ended on the removed
        // note is capped at the new last index.
        for (PhraseBoundary& phrase : request.phrases)
            phrase.noteIndex = std::min(phrase.noteIndex + 1.0, static_cast<double>(notes.size() - 1));
        place_phrases(request);
    }
    return request;
}

// Works on a copy and leaves the given request as it was. The line is derived once and used for
// both phrases and input, so the two agree.
PlanPipelineRequest line_request(const PlanPipelineRequest& request) {
    const MelodyLine line = melody_line(request.input.melodyNotes);
    PlanPipelineRequest on_line = request;
    on_line.phrases = phrases_on_line(request.phrases, line);
    put_melody_line(on_line.input, line);
    return on_line;
}

std::vector<double> sample_melody_pitches() { return {67, 69, 71, 72, 71, 69, 67, 64, 65, 67, 69, 67, 65, 64, 62, 60}; }

PlanPipelineRequest style_request(const std::string& styleId, double voices, const std::vector<double>& pitches,
                                  std::optional<std::string> placement, double seed) {
    PlanPipelineRequest request;
    OracleInput& input = request.input;
    input.melodyNotes = melody_of(pitches);
    input.melodyPitches = pitches;
    input.voiceCount = voices;
    input.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    input.tonic = 0;
    input.isMinor = false;
    input.style = styleId == "counterpoint" ? "counterpoint" : "pop";
    input.styleProfile = shipped_profile(styleId);
    input.preset = styleId;
    input.scaleLock = true;
    input.durationMode = "normal";
    input.humanizeLevel = "natural";
    input.tempo = 120;
    input.skeletonMode = "melody-aligned";
    input.placement = std::move(placement);
    // Comes after the style, profile and preset are set, as it can work only from what the input
    // holds by then.
    identify_style(input);
    // A phrase ends on every eighth note, and a shorter rest forms its own: 20 pitches give ends
    // at 7, 15 and 19. An empty melody skips the loop, so size() - 1 cannot wrap around.
    for (std::size_t b = 0; b < pitches.size(); b += 8) {
        const std::size_t last = std::min(b + 7, pitches.size() - 1);
        request.phrases.push_back(PhraseBoundary{static_cast<double>(last), static_cast<double>(last), "strong"});
    }
    request.phraseDetection = RecordedPhraseDetection{"fallback", 0.5, false};
    request.seed = seed;
    return request;
}

}  // namespace cantor::engine::testing
