// The melody corpus replayed through generate_full in every configuration the generation panel offers,
// with the requests the UI itself sends (tools/corpus/build_requests.ts writes them into the build
// folder before these tests run). Each answer keeps the rules the style-rules guard enforces, or breaks
// them only where this table says so; a tune ending on the tonic ends on the tonic chord, in every voice;
// and the added voices keep their order, their side of the melody and their distance over it.
// The same tunes moved down to a bass line, a cellist's and a five-string bass's, keep the engine's floor,
// the reach over the melody and the side, and sound about as few notes off their chord or a semitone from
// the melody as the tunes as written.
// The corpus moved by semitones so that its lowest note is A2, and C1, keeps the same bounds.
// In every copy each voice asked for is written, and a low ending on the tonic stands on its chord's root or
// third wherever one lies free under the last melody note.
// The tunes whose melody sounds two notes at once (fiddle tunes with double stops, one with a drone held under
// the line) are measured apart, in every copy: every added voice one line where two melody notes sound, no
// more semitones against a melody note sounding there than at single notes, and each voice on its side of
// every melody note sounding or a notice that says where it is not. Their double stops rolled by a few ticks (the
// lower note a tick to four late) are answered as struck together, byte for byte.
// LUMIVOX_CORPUS_REQUESTS names another requests folder (tunes the corpus does not hold), as
// LUMIVOX_CORPUS_BASS_REQUESTS, LUMIVOX_CORPUS_FIVE_STRING_REQUESTS, LUMIVOX_CORPUS_LOWEST_A2_REQUESTS,
// LUMIVOX_CORPUS_LOWEST_C1_REQUESTS and LUMIVOX_CORPUS_ROLLED_REQUESTS do for the moved and rolled ones, and
// LUMIVOX_CORPUS_FIGURES=1 prints every configuration's figures and the tunes that break a bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/routes/sonority_fit.hpp"
#include "engine/routes/style_rules_guard.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/theory/converters.hpp"
#include "engine/theory/melody_line.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace {

using namespace cantor::engine;

// What every configuration keeps against the melody, whatever its row says.
constexpr double kCrossingsPer100Events = 1;  // neighbouring parts heard out of order
constexpr double kHighOverMelody = 19;        // semitones the highest added note lies over the melody note,
constexpr double kHighOnsetsPer100 = 5;       // at no more melody onsets, per 100, than this,
constexpr double kNeverOverMelody = 24;       // and never more than two octaves over it
constexpr double kSeeSawsPer100Notes = 0.5;   // voices leaping an octave away and back within a beat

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
    // Neighbouring parts where the one read lower sounds above the other, per 100 events; never more than
    // kCrossingsPer100Events.
    double crossings_per_100_events = 0;
    double highest_pitch = 127;  // the highest pitch an added voice may sound
    // Tunes ending on the tonic whose last chord may sound, in some voice, a tone its label does not name.
    std::vector<std::string> last_chords_off = {};
};

void PrintTo(const CorpusConfig& c, std::ostream* os) { *os << c.folder; }

// The tunes listed may end a phrase on a 6/4 over a voice; none is: where nothing smoother clears one,
// the guard pays a wide leap or a hollow chord for it. A tune ending on the tonic ends on the tonic chord
// with its root lowest, so with two voices and the melody on the tonic that last chord is hollow (the
// root doubled, the fifth left out); "Good King Wenceslas" and "Sakura", whose plans ended on IV before,
// add theirs. The rows first written with every configuration the panel offers hold what the engine wrote
// then: a single voice under a tune ending on the tonic often ends on its third or fifth, and the jazz
// and soulful stacks end on tones their last chord's label does not name. Where the bound against the melody
// moved voices, a row holds what the engine writes since: a voice taken off the wrong side of the melody or
// off a chromatic semitone may leave a hollow chord or a wide leap, the lesser fault. The fiddle tunes whose
// melody sounds two notes at once are listed where the plan, which reads the line's top note, leaves the
// melody's own lower note the fifth of a phrase-final chord under voices placed above (a 6/4 no voice can
// mend), where the last double stop leaves its tonic to a voice placed below, or where the jazz and soulful
// stacks end off the label as they do over other tunes. Read on the line, Sally Goodin's phrase ends on its C#5 +
// E5 at beat 6, where a voice placed below on the planned E's third stands the melody's C#m on its fifth.
const std::vector<CorpusConfig> kConfigs = {
    // Its plan for "Silent Night" now ends on I, whose third the voice keeps over the melody's fall.
    {"add-richness/1v_below", 1.06, {}, {}, 0, 12.36, 0, 0.68},
    {"basic-triads/1v_above", 0, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0, 0.79, 0},
    {"basic-triads/1v_below", 0, {"amazing-grace", "auld-lang-syne", "brahms-lullaby", "daisy-bell",
     "deck-the-halls", "drunken-sailor", "ein-feste-burg", "god-save-the-king", "good-king-wenceslas",
     "good-morning-to-all", "hymn-to-joy", "irish-washerwoman", "jolly-good-fellow", "korobeiniki",
     "lobe-den-herren", "o-come-emmanuel", "o-tannenbaum", "oh-susanna", "old-hundredth", "old-joe-clark",
     "pop-goes-the-weasel", "row-row-row", "sakura", "scarborough-fair", "shady-grove", "silent-night",
     "star-spangled-banner", "swallowtail-jig", "swing-low", "three-blind-mice", "we-three-kings",
     "we-wish-you-a-merry-christmas", "when-the-saints", "yankee-doodle-fife"}, {"sally-goodin"}, 0, 0.48, 0},
    // Two voices over the melody keep their order; over a melody as high as the fife's they stay over it, up
    // to the engine's 108. The parallel repair clears a fifth with the melody by an octave move that the
    // later passes lift back over it: a wider leap, the lesser fault. Where the late passes' crowding relief
    // or chord-tone fill would make a parallel fifth or octave they take a placement that makes none, the
    // fill voicing the chord before again where it must, or a voice an octave nearer the fill where the fill
    // would leave the two more than an octave apart: where none is left the chord may stay hollow, or the two
    // voices more than an octave apart, the lesser faults.
    {"basic-triads/2v_above", 0.5, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0.16, 2.63, 7.76, 1,
     108},
    {"basic-triads/2v_below", 0.12, {}, {}, 0.04, 3.92, 2.63},
    {"basic-triads/2v_both", 0.5, {}, {}, 0.15, 3.13, 6.04},
    {"basic-triads/3v_above", 0, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0, 0.2, 0.04, 0},
    {"basic-triads/3v_below", 0.5, {}, {}, 1.23, 9.66, 0},
    {"basic-triads/3v_both", 0.5, {}, {}, 43.17, 5.86, 0.2, 0.08},
    {"close-harmony/1v_above", 0, {}, {"sally-goodin"}, 0, 0, 0},
    {"close-harmony/1v_below", 0, {"amazing-grace", "auld-lang-syne", "away-in-a-manger", "blarney-pilgrim",
     "brahms-lullaby", "daisy-bell", "deck-the-halls", "drowsy-maggie", "drunken-sailor", "ein-feste-burg",
     "funeral-march", "go-down-moses", "god-rest-ye-merry", "god-save-the-king", "good-king-wenceslas",
     "good-morning-to-all", "hymn-to-joy", "irish-washerwoman", "jolly-good-fellow", "kesh-jig", "korobeiniki",
     "lobe-den-herren", "minuet-in-g", "o-come-emmanuel", "o-tannenbaum", "oh-susanna", "old-hundredth",
     "pop-goes-the-weasel", "row-row-row", "sakura", "scarborough-fair", "shady-grove", "silent-night",
     "star-spangled-banner", "swallowtail-jig", "swing-low", "three-blind-mice", "we-three-kings", "when-the-saints",
     "yankee-doodle-fife"}, {"sally-goodin"}, 0, 0.44, 0},
    {"close-harmony/2v_above", 0.5, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0, 0.59, 6.76, 0.48},
    {"close-harmony/2v_below", 0.5, {}, {"jolly-good-fellow"}, 0, 0.75, 3.77},
    {"close-harmony/2v_both", 0.5, {}, {}, 0.32, 2.05, 19.38},
    {"close-harmony/3v_above", 1.02, {}, {}, 0, 2.68, 0, 0.48, 127, {"yankee-doodle-fife"}},
    // Three close voices under the bass's "Swing Low" end with the added sixth under its last D.
    {"close-harmony/3v_below", 0.5, {}, {}, 0, 2.4, 0, 0, 127, {"swing-low"}},
    {"close-harmony/3v_both", 0.5, {}, {}, 0.96, 4.19, 0.22},
    {"counterpoint/1v_above", 0, {}, {}, 0, 0.91, 0},
    {"counterpoint/1v_below", 0, {}, {}, 0, 0, 0, 0.12},
    {"four-part-satb/1v_above", 0, {}, {"bonapartes-retreat"}, 0, 0, 0},
    {"four-part-satb/1v_below", 0, {"brahms-lullaby", "deck-the-halls", "drunken-sailor", "ein-feste-burg",
     "funeral-march", "go-down-moses", "god-save-the-king", "greensleeves", "kesh-jig", "korobeiniki", "minuet-in-g",
     "oh-susanna", "pop-goes-the-weasel", "row-row-row", "shady-grove", "silent-night", "star-spangled-banner",
     "three-blind-mice", "we-three-kings", "when-the-saints"}, {}, 0, 0.33, 0},
    {"four-part-satb/2v_above", 0, {}, {}, 0, 0, 4.77},
    {"four-part-satb/2v_below", 0, {"bonapartes-retreat"}, {}, 0, 1.12, 3.94},
    {"four-part-satb/2v_both", 0, {}, {}, 0, 1.41, 10.05},
    {"four-part-satb/3v_above", 0, {}, {}, 0, 0.54, 0},
    {"four-part-satb/3v_below", 0.5, {}, {}, 0, 2.11, 0},
    {"four-part-satb/3v_both", 0, {}, {}, 0, 0.9, 0.5},
    {"gospel-voicings/1v_above", 3.73, {}, {"bonapartes-retreat", "shady-grove"}, 0, 0, 0},
    {"gospel-voicings/1v_below", 0.16, {"brahms-lullaby", "ein-feste-burg", "korobeiniki", "oh-susanna",
     "pop-goes-the-weasel", "row-row-row", "silent-night", "star-spangled-banner", "swing-low", "three-blind-mice",
     "we-three-kings", "when-the-saints"}, {"sally-goodin"}, 0, 0.12, 0},
    // Over the bass's "Swing Low" the bound keeps the voices on the chord and off a semitone from the low
    // melody: a hollow chord, a wide gap or a leap is the lesser fault.
    {"gospel-voicings/2v_above", 7.49, {}, {}, 0, 0.44, 0.91, 0, 127, {"yankee-doodle-fife"}},
    {"gospel-voicings/2v_below", 0.63, {}, {}, 0, 2.83, 4.71},
    {"gospel-voicings/2v_both", 1.02, {"good-king-wenceslas"}, {}, 0.63, 1.47, 13.88, 0},
    {"gospel-voicings/3v_above", 0.08, {}, {"bonapartes-retreat", "sally-goodin"}, 0, 0.44, 0.08, 0, 127,
     {"drunken-sailor", "funeral-march", "fur-elise", "god-rest-ye-merry", "greensleeves", "korobeiniki",
     "scarborough-fair", "shady-grove", "swallowtail-jig", "the-first-nowell", "the-moldau", "we-three-kings",
     "when-johnny-comes-marching-home"}},
    {"gospel-voicings/3v_below", 17.29, {}, {"sakura"}, 0, 1.48, 0, 0, 127, {"drunken-sailor", "funeral-march",
     "fur-elise", "god-rest-ye-merry", "greensleeves", "haste-to-the-wedding", "jolly-good-fellow", "korobeiniki", "scarborough-fair",
     "shady-grove", "swallowtail-jig", "swing-low", "the-first-nowell", "the-moldau", "we-three-kings",
     "when-johnny-comes-marching-home", "yankee-doodle-fife"}},
    {"gospel-voicings/3v_both", 22.34, {"good-king-wenceslas"}, {}, 0.04, 1.96, 0.08, 0, 127, {"drunken-sailor",
     "funeral-march", "fur-elise", "god-rest-ye-merry", "greensleeves", "korobeiniki", "scarborough-fair",
     "shady-grove", "swallowtail-jig", "the-first-nowell", "the-moldau", "we-three-kings",
     "when-johnny-comes-marching-home"}},
    {"open-harmony-3rds/2v_above", 81.67, {}, {}, 0.27, 1.89, 100},
    {"open-harmony-3rds/2v_below", 81.71, {}, {}, 0, 1.92, 100},
    {"pedal-bass/1v_below", 0.04, {}, {}, 0, 0, 0},
    {"quartal-voicings/1v_above", 0, {}, {}, 0, 0.04, 0, 1},
    {"quartal-voicings/1v_below", 0.55, {}, {}, 0, 0.28, 0},
    {"quartal-voicings/2v_above", 18.46, {}, {}, 28.22, 1.49, 40.17, 1, 127, {"amazing-grace", "auld-lang-syne",
     "blarney-pilgrim", "bonapartes-retreat", "brahms-lullaby", "daisy-bell", "deck-the-halls", "drunken-sailor",
     "ein-feste-burg", "funeral-march", "fur-elise", "god-rest-ye-merry", "god-save-the-king", "good-king-wenceslas",
     "good-morning-to-all", "greensleeves", "haste-to-the-wedding", "hymn-to-joy", "irish-washerwoman",
     "jolly-good-fellow", "kesh-jig", "korobeiniki", "minuet-in-g", "my-bonnie", "o-come-emmanuel", "o-tannenbaum",
     "oh-susanna", "old-hundredth", "old-joe-clark", "pop-goes-the-weasel", "row-row-row", "sakura", "sally-goodin",
     "scarborough-fair", "silent-night", "soldiers-joy", "star-spangled-banner", "swing-low", "the-first-nowell",
     "the-moldau", "three-blind-mice", "we-three-kings", "we-wish-you-a-merry-christmas",
     "when-johnny-comes-marching-home", "when-the-saints", "yankee-doodle-fife"}},
    {"quartal-voicings/2v_below", 67.68, {}, {}, 0, 0.85, 88.17, 0, 127, {"drunken-sailor", "good-king-wenceslas",
     "lobe-den-herren", "swallowtail-jig"}},
    {"quartal-voicings/2v_both", 2.67, {}, {}, 42.68, 1.73, 28.22, 0},
    {"quartal-voicings/3v_above", 34.25, {}, {}, 0, 0.79, 0, 0, 127, {"amazing-grace", "angeline-the-baker", "auld-lang-syne",
     "away-in-a-manger", "blarney-pilgrim", "bonapartes-retreat", "brahms-lullaby", "daisy-bell", "deck-the-halls",
     "drunken-sailor", "ein-feste-burg", "funeral-march", "fur-elise", "go-down-moses", "god-rest-ye-merry",
     "god-save-the-king", "good-king-wenceslas", "good-morning-to-all", "greensleeves", "haste-to-the-wedding",
     "hymn-to-joy", "irish-washerwoman", "jolly-good-fellow", "kesh-jig", "korobeiniki", "lobe-den-herren",
     "minuet-in-g", "my-bonnie", "o-come-emmanuel", "o-tannenbaum", "oh-susanna", "old-hundredth", "old-joe-clark",
     "pop-goes-the-weasel", "row-row-row", "sakura", "sally-goodin", "scarborough-fair", "shady-grove",
     "silent-night", "soldiers-joy", "star-spangled-banner", "swallowtail-jig", "swing-low", "the-first-nowell",
     "the-moldau", "three-blind-mice", "we-three-kings", "we-wish-you-a-merry-christmas",
     "when-johnny-comes-marching-home", "when-the-saints", "yankee-doodle-fife"}},
    {"quartal-voicings/3v_below", 37, {}, {}, 3.96, 4.47, 3.57, 0, 127, {"bonapartes-retreat", "ein-feste-burg",
     "funeral-march", "jolly-good-fellow", "kesh-jig", "pop-goes-the-weasel", "row-row-row", "silent-night",
     "star-spangled-banner", "swing-low", "three-blind-mice"}},
    {"quartal-voicings/3v_both", 45.26, {}, {}, 71.83, 0.1, 2},
    {"simple-harmony-3rds/1v_above", 0, {}, {}, 0, 1.42, 0},
    {"simple-harmony-3rds/1v_below", 0, {}, {}, 0, 1.76, 0},
    {"simple-harmony-3rds/2v_above", 39.39, {}, {}, 0, 1.53, 0, 0, 127, {"sakura"}},
    {"simple-harmony-3rds/2v_below", 3.88, {}, {}, 0, 1.55, 1.81},
    {"simple-harmony-3rds/2v_both", 0.87, {}, {}, 0.04, 2.04, 0},
    {"simple-harmony-6ths/1v_above", 0, {}, {}, 0, 1.45, 0},
    {"simple-harmony-6ths/1v_below", 0, {}, {}, 0, 1.71, 0},
    {"simple-harmony-6ths/2v_above", 0, {}, {}, 0, 1.18, 0},
    {"simple-harmony-6ths/2v_below", 41.89, {}, {}, 0, 1.81, 55.02},
    {"simple-harmony-6ths/2v_both", 32.69, {}, {}, 0.04, 2.22, 0.48, 0, 127, {"bonapartes-retreat"}},
    {"simple-harmony-octaves-fifths/1v_above", 67.52, {}, {}, 0, 2.28, 0},
    {"simple-harmony-octaves-fifths/1v_below", 0, {}, {}, 0, 2.08, 0},
    {"simple-harmony-octaves-fifths/2v_above", 212, {}, {}, 0.04, 2.16, 100},
    // Under a raised leading tone the upper voice keeps above the lower one, on a tone of the dominant.
    {"simple-harmony-octaves-fifths/2v_below", 147.69, {}, {}, 0, 1.12, 100, 0},
    {"simple-harmony-octaves-fifths/2v_both", 143.34, {}, {}, 0, 1.85, 100},
    {"smooth-pop-chords/1v_above", 0, {}, {"bonapartes-retreat", "shady-grove"}, 0, 0.55, 0, 0.36},
    {"smooth-pop-chords/1v_below", 0, {"brahms-lullaby", "ein-feste-burg", "korobeiniki", "oh-susanna",
     "pop-goes-the-weasel", "row-row-row", "silent-night", "star-spangled-banner", "swing-low", "three-blind-mice",
     "we-three-kings", "when-the-saints"}, {"sally-goodin"}, 0, 0.2, 0},
    {"smooth-pop-chords/2v_above", 0.63, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0, 3.3, 9.58,
     0.24},
    {"smooth-pop-chords/2v_below", 0.5, {}, {}, 0, 5.25, 3.85, 0, 127, {"swing-low"}},
    {"smooth-pop-chords/2v_both", 0.5, {}, {}, 0.54, 6.66, 14.43, 0},
    // The restack over the melody keeps every voice under the engine's 108.
    {"smooth-pop-chords/3v_above", 0.04, {}, {"bonapartes-retreat", "sally-goodin", "shady-grove"}, 0, 1.02, 0.24, 0,
     108},
    {"smooth-pop-chords/3v_below", 0.5, {}, {}, 0.16, 8.18, 0.32},
    {"smooth-pop-chords/3v_both", 0.5, {}, {"swing-low"}, 1.97, 6.48, 0.54},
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

bool listed_index(const std::vector<std::size_t>& indices, std::size_t i) {
    return std::find(indices.begin(), indices.end(), i) != indices.end();
}

// Whether the environment variable names another requests folder than the build's.
bool names_other_requests(const char* variable) {
    const char* other = std::getenv(variable);
    return other != nullptr && *other != '\0';
}

std::filesystem::path requests_folder(const char* variable, const char* built) {
    return std::filesystem::path(names_other_requests(variable) ? std::getenv(variable) : built);
}

// The requests folder the build writes, or the one LUMIVOX_CORPUS_REQUESTS names.
std::filesystem::path requests_root() { return requests_folder("LUMIVOX_CORPUS_REQUESTS", LUMIVOX_CORPUS_REQUESTS_DIR); }

bool reading_other_requests() { return names_other_requests("LUMIVOX_CORPUS_REQUESTS"); }

// The requests of one configuration folder, sorted; none where the folder is missing.
std::vector<std::filesystem::path> request_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json" && entry.path().string().find(".answer.") == std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A test's name for a configuration folder.
std::string test_name_of(std::string folder) {
    for (char& c : folder) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return folder;
}

// The configuration folders (style/NvPLACEMENT) under a requests folder, sorted.
std::vector<std::string> configuration_folders(const std::filesystem::path& root) {
    std::vector<std::string> found;
    if (!std::filesystem::is_directory(root)) return found;
    for (const auto& style : std::filesystem::directory_iterator(root)) {
        if (!style.is_directory()) continue;
        for (const auto& layout : std::filesystem::directory_iterator(style.path())) {
            if (layout.is_directory()) found.push_back(style.path().filename().string() + "/" + layout.path().filename().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What one configuration sounds over its tunes: counts, pooled as the rates below read them.
struct Figures {
    std::size_t tunes = 0, events = 0, fifths = 0, octaves = 0, wide_spacings = 0, wide_leaps = 0, voice_notes = 0;
    std::size_t crossings = 0, full_events = 0, hollow = 0;
    std::size_t heard_parallels = 0;  // parallel fifths and octaves on the heard lines (pitches sorted top down)
    std::size_t onsets = 0;        // melody onsets with an added voice sounding
    std::size_t wrong_side = 0;    // melody onsets with an added note on the side the card does not name
    std::size_t over_high = 0;     // melody onsets with the highest added note over the melody by more than 19
    std::size_t over_never = 0;    // events with an added note more than two octaves over the melody
    std::size_t clashes = 0;       // added notes starting a semitone's octave from the melody, one of them chromatic
    std::size_t see_saws = 0;      // added notes an octave or more from both neighbours, away and back within a beat
    std::size_t drone_off = 0;     // drone notes neither on the tonic nor on its fifth
    std::size_t under_floor = 0;   // added notes under the engine's lowest pitch
    // Added notes that start while a melody note sounds; of them, those whose class the answer's chord at that
    // melody note does not list, and those a semitone from it (or a semitone's octave, within two octaves).
    std::size_t heard_notes = 0, off_chord = 0, semitones = 0;
    // In the chord styles, added notes that start a semitone, in any octave, from a melody note under F3
    // sounding then (of two melody notes overlapping by a hair, the later one).
    std::size_t low_semitones = 0;
    // Where two or more melody notes sound at a melody onset (a double stop, a note held under the line): those
    // onsets, the voices sounding two notes or more there, and the added notes starting there a semitone, in any
    // octave, from a melody note sounding; and those semitones at the onsets where one melody note sounds.
    std::size_t multi_onsets = 0, single_onsets = 0, doubled_voices = 0, multi_semitones = 0, single_semitones = 0;
    double highest = 0;

    void add(const Figures& f) {
        tunes += f.tunes, events += f.events, fifths += f.fifths, octaves += f.octaves;
        heard_parallels += f.heard_parallels;
        wide_spacings += f.wide_spacings, wide_leaps += f.wide_leaps, voice_notes += f.voice_notes;
        crossings += f.crossings, full_events += f.full_events, hollow += f.hollow, onsets += f.onsets;
        wrong_side += f.wrong_side, over_high += f.over_high, over_never += f.over_never, clashes += f.clashes;
        see_saws += f.see_saws, drone_off += f.drone_off, under_floor += f.under_floor;
        heard_notes += f.heard_notes, off_chord += f.off_chord, semitones += f.semitones;
        low_semitones += f.low_semitones;
        multi_onsets += f.multi_onsets, single_onsets += f.single_onsets, doubled_voices += f.doubled_voices;
        multi_semitones += f.multi_semitones, single_semitones += f.single_semitones;
        highest = std::max(highest, f.highest);
    }
};

// The style held back from the picker is measured and keeps its row, but is not bound against the melody.
bool held_back(const std::string& folder) { return folder.find("add-richness/") != std::string::npos; }

double per_100(std::size_t count, std::size_t of) {
    return of == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(of);
}

// One place an answer breaks a bound against the melody: the tune, the beat and the notes.
struct Break {
    std::string tune;
    std::string text;
};

struct BoundBreaks {
    std::vector<Break> wrong_side, over_high, over_never, clashes, see_saws, drone_off, under_floor, low_semitones;
    std::vector<Break> doubled_voices, multi_semitones;
    std::map<std::string, std::size_t> crossings_by_tune;
};

std::string beat_text(double beat) {
    std::ostringstream out;
    out << beat;
    return out.str();
}

std::string note_text(double pitch) { return pitch_name_with_octave(pitch); }

// Whether an added note outside the key's scale starts a semitone (in some octave, either way round: F sharp
// a semitone over F or an octave less a semitone under it) from a melody note inside it. A chromatic melody
// note against its diatonic neighbour is the melody's own sound, no clash.
bool chromatic_clash(double added, double melody, const std::vector<double>& scale) {
    const long long apart = std::llabs(std::llround(added) - std::llround(melody));
    if (apart % 12 != 1 && apart % 12 != 11) return false;
    const auto in_scale = [&](double p) {
        return std::any_of(scale.begin(), scale.end(),
                           [&](double c) { return integer_pitch_class(c) == integer_pitch_class(p); });
    };
    return !in_scale(added) && in_scale(melody);
}

// The answer's chord at each melody note, as bits; none where the answer names none there.
using AnswerChords = std::optional<std::vector<std::vector<double>>>;

std::uint16_t chord_bits(const AnswerChords& chords, std::size_t melody_note) {
    if (!chords || melody_note >= chords->size()) return 0;
    std::uint16_t bits = 0;
    for (double c : (*chords)[melody_note]) bits |= static_cast<std::uint16_t>(1u << integer_pitch_class(c));
    return bits;
}

// The melody note sounding at t (the latest started by t that has not ended), or none.
std::optional<std::size_t> melody_note_at(const std::vector<Note>& melody, double t) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < melody.size() && melody[i].start <= t + 1e-6; ++i) {
        if (t < melody[i].start + melody[i].duration - 1e-6) found = i;
    }
    return found;
}

// What the added notes sound against the melody as a listener reads them: each note that starts while a
// melody note sounds, off the chord the answer names there, or a semitone from that melody note.
void count_heard_notes(const OracleInput& in, const SoundingGrid& grid, const AnswerChords& chords,
                       const std::string& tune, Figures& f, BoundBreaks& breaks) {
    const bool chord_style = style_traits(parse_style_id(in.preset)).chord_style;
    for (std::size_t k = 1; k < grid.parts.size(); ++k) {
        for (const Note& note : *grid.parts[k]) {
            if (!(note.duration > 0)) continue;
            const std::optional<std::size_t> m = melody_note_at(in.melodyNotes, note.start);
            if (!m) continue;
            ++f.heard_notes;
            const double melody = in.melodyNotes[*m].pitch;
            const long long apart = std::llabs(std::llround(note.pitch) - std::llround(melody));
            const bool semitone = apart % 12 == 1 || apart % 12 == 11;
            f.semitones += apart < 24 && semitone ? 1 : 0;
            if (chord_style && semitone && melody < kLowMelodyPitch) {
                ++f.low_semitones;
                breaks.low_semitones.push_back({tune, tune + " beat " + beat_text(note.start) + ": voice " +
                                                          std::to_string(k) + " " + note_text(note.pitch) +
                                                          " against the melody's " + note_text(melody)});
            }
            const std::uint16_t chord = chord_bits(chords, *m);
            f.off_chord += chord != 0 && !(chord & (1u << integer_pitch_class(note.pitch))) ? 1 : 0;
        }
    }
}

// The melody pitches sounding at t (start <= t < end, with a 1e-6 beat tolerance).
std::vector<double> melody_sounding(const std::vector<Note>& melody, double t) {
    std::vector<double> pitches;
    for (const Note& m : melody) {
        if (sounds_at(m, t)) pitches.push_back(m.pitch);
    }
    return pitches;
}

// At each melody onset, where two or more melody notes sound: the voices sounding two notes or more, and the
// added notes starting a semitone (any octave) from one of the melody notes sounding; the same semitones
// where one melody note sounds.
void count_multi_note_onsets(const OracleInput& in, const SoundingGrid& grid, const std::string& tune, Figures& f,
                             BoundBreaks& breaks) {
    std::vector<double> onsets;
    for (const Note& m : in.melodyNotes) onsets.push_back(m.start);
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
    for (const double t : onsets) {
        const std::vector<double> heard = melody_sounding(in.melodyNotes, t);
        if (heard.empty()) continue;
        const bool multi = heard.size() >= 2;
        (multi ? f.multi_onsets : f.single_onsets) += 1;
        for (std::size_t k = 1; k < grid.parts.size(); ++k) {
            std::size_t at = 0;
            for (const Note& note : *grid.parts[k]) {
                at += note.start - 1e-6 <= t && t < note.start + note.duration - 1e-6 ? 1 : 0;
                if (std::fabs(note.start - t) > 1e-6) continue;
                for (const double m : heard) {
                    if (!semitone_beside_line(note.pitch, m)) continue;
                    (multi ? f.multi_semitones : f.single_semitones) += 1;
                    if (multi)
                        breaks.multi_semitones.push_back({tune, tune + " beat " + beat_text(t) + ": voice " +
                                                                    std::to_string(k) + " " + note_text(note.pitch) +
                                                                    " against the melody's " + note_text(m)});
                    break;
                }
            }
            if (!multi || at < 2) continue;
            ++f.doubled_voices;
            breaks.doubled_voices.push_back({tune, tune + " beat " + beat_text(t) + ": voice " + std::to_string(k) +
                                                       " sounds " + std::to_string(at) + " notes"});
        }
    }
}

// The grid's events where the melody note it reads starts.
std::vector<std::size_t> melody_onset_events(const OracleInput& in, const SoundingGrid& grid) {
    std::vector<std::size_t> onsets;
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        const std::int32_t melody_note = sounding_note(grid, e, 0);
        if (melody_note >= 0 && in.melodyNotes[static_cast<std::size_t>(melody_note)].start >= grid.times[e] - 1e-6)
            onsets.push_back(e);
    }
    return onsets;
}

// Whether, where two or more melody notes sound at a melody onset, a voice placed below sounds over the lowest
// of them or one placed above under the highest, as the grid hears it.
bool leaves_its_side_of_a_melody_note_beside_another(const OracleInput& in, const SoundingGrid& grid) {
    const std::vector<Side> sides = placed_sides_of_voices(in, grid.parts.size() - 1);
    std::vector<double> sounding(grid.parts.size());
    for (const std::size_t e : melody_onset_events(in, grid)) {
        const std::vector<double> heard = melody_sounding(in.melodyNotes, grid.times[e]);
        if (heard.size() < 2) continue;
        const double lowest = *std::min_element(heard.begin(), heard.end());
        const double highest = *std::max_element(heard.begin(), heard.end());
        sounding_pitches(grid, e, sounding);
        for (std::size_t k = 1; k < grid.parts.size(); ++k) {
            if (std::isnan(sounding[k])) continue;
            if ((sides[k - 1] == Side::Below && sounding[k] > lowest) || (sides[k - 1] == Side::Above && sounding[k] < highest))
                return true;
        }
    }
    return false;
}

// The answer's chord roots and its phrase-final melody notes, in a chord style: where the lowest chord tone
// under a low melody is the fifth of a phrase-final chord, a voice standing on it would make a 6/4, which the
// chord styles forbid, so it is no room for a voice placed below.
struct LowMelodyEnds {
    std::optional<std::vector<double>> roots;
    std::vector<std::size_t> notes;
};

// The melody notes that end a phrase: the request's boundaries and the last note.
std::vector<std::size_t> phrase_end_notes(const PlanPipelineRequest& request) {
    const std::vector<Note>& melody = request.input.melodyNotes;
    std::vector<std::size_t> ends;
    if (melody.empty()) return ends;
    for (const PhraseBoundary& b : request.phrases) {
        if (b.noteIndex >= 0 && b.noteIndex < static_cast<double>(melody.size()))
            ends.push_back(static_cast<std::size_t>(b.noteIndex));
    }
    ends.push_back(melody.size() - 1);
    return ends;
}

LowMelodyEnds low_melody_ends(const PlanPipelineRequest& request, const GenerateFullResponse& answer) {
    if (!style_traits(parse_style_id(request.input.preset)).chord_style) return {};
    return LowMelodyEnds{answer.output.chordRoots, phrase_end_notes(request)};
}

// Measures one answer: the voice-leading counts the rows hold and the bounds against the melody, read
// over the sounding grid (a note held over a melody note that starts under it is read against that note).
// Where the answer's chord (`chords`, one a melody note) leaves fewer tones between the engine's floor and
// the melody than there are voices placed below under a melody below F3, as many of them as lack one sound over it.
// Where the answer says a voice placed above gave way under a melody too high to leave it a clean tone
// (`gave_way_under`), such a voice may sound up to an octave under the melody: no wrong side, and no crossing of it.
Figures measure(const OracleInput& in, const SoundingGrid& grid, const std::string& tune, BoundBreaks& breaks,
                const AnswerChords& chords = std::nullopt, const LowMelodyEnds& ends = {}, bool gave_way_under = false) {
    Figures f;
    f.tunes = 1;
    f.events = event_count(grid);
    f.heard_parallels = heard_parallel_perfects_in(grid);
    for (const ParallelFinding& found : parallel_perfects_in(grid)) {
        (found.kind == ParallelPerfect::fifths ? f.fifths : f.octaves) += 1;
    }
    const std::vector<std::size_t> top_down = parts_high_to_low(grid);
    // Each voice's side as the engine reads it from the normalised request.
    const std::vector<Side> sides = melody_sides_of_voices(in, grid.parts.size() - 1);
    std::vector<double> sounding(grid.parts.size());
    std::vector<std::int32_t> before(grid.parts.size(), -1);
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        sounding_pitches(grid, e, sounding);
        // The melody notes sounding beside the one the grid reads (a double stop's other note, a note held under
        // the line) sound with the parts.
        std::vector<double> beside = melody_sounding(in.melodyNotes, grid.times[e]);
        if (const auto own = std::find(beside.begin(), beside.end(), sounding[0]); own != beside.end()) beside.erase(own);
        f.wide_spacings += spacing_faults(sounding, top_down, beside);
        std::vector<double> heard(sounding.begin(), sounding.end());
        heard.insert(heard.end(), beside.begin(), beside.end());
        const EventReading reading = read_event(heard);
        f.full_events += reading.sounding >= 3 ? 1 : 0;
        f.hollow += is_two_class_sonority(reading) ? 1 : 0;
        // A voice placed above giving way under the melody within an octave.
        const auto gives_way = [&](std::size_t k) {
            return gave_way_under && k > 0 && sides[k - 1] == Side::Above && sounding[k] < sounding[0] &&
                   sounding[k] >= sounding[0] - 12.0;
        };
        std::size_t crossed = 0;
        for (std::size_t k = 1; k < top_down.size(); ++k) {
            const std::size_t a = top_down[k], b = top_down[k - 1];
            if ((a == 0 && gives_way(b)) || (b == 0 && gives_way(a))) continue;
            crossed += sounding[a] > sounding[b] ? 1 : 0;  // NaN: a rest, none
        }
        f.crossings += crossed;
        if (crossed > 0) breaks.crossings_by_tune[tune] += crossed;

        const double melody = sounding[0];
        double lowest = melody, highest = melody;
        for (double b : beside) lowest = std::min(lowest, b), highest = std::max(highest, b);
        const std::int32_t melody_note = sounding_note(grid, e, 0);
        const bool melody_onset =
            melody_note >= 0 && in.melodyNotes[static_cast<std::size_t>(melody_note)].start >= grid.times[e] - 1e-6;
        const std::string at = tune + " beat " + beat_text(grid.times[e]) + ": ";
        double top = -1;
        bool wrong = false;
        // Under a low melody whose chord leaves the voices placed below fewer tones between the engine's floor
        // and the melody (its lowest note sounding) than they are, as many of them as lack one sound over it:
        // which voices they are does not matter, only how many sound there.
        std::size_t below = 0, below_over = 0;
        for (std::size_t k = 1; k < grid.parts.size(); ++k) {
            if (sides[k - 1] != Side::Below || std::isnan(sounding[k])) continue;
            ++below;
            below_over += sounding[k] > lowest ? 1 : 0;
        }
        // Only under a low melody; where the answer names no chord there, any pitch serves.
        std::size_t giving_way = 0;
        if (melody_note >= 0 && chords && lowest < kLowMelodyPitch) {
            const auto m = static_cast<std::size_t>(melody_note);
            const std::uint16_t chord = chord_bits(chords, m);
            std::uint16_t not_lowest = 0;
            if (ends.roots && m < ends.roots->size() && listed_index(ends.notes, m))
                not_lowest = fifth_of_chord(integer_pitch_class((*ends.roots)[m]), chord);
            giving_way =
                voices_giving_way_over_melody(below, lowest, chord != 0 ? chord : std::uint16_t{0xfff}, not_lowest);
        }
        for (std::size_t k = 1; k < grid.parts.size(); ++k) {
            const std::int32_t note = sounding_note(grid, e, k);
            const bool starts = note >= 0 && note != before[k];
            before[k] = note;
            const double p = sounding[k];
            if (std::isnan(p) || std::isnan(melody)) continue;
            top = std::max(top, p);
            const Side side = sides[k - 1];
            const bool off_side =
                side == Side::Above ? p < highest && !gives_way(k) : side == Side::Below && p > lowest && below_over > giving_way;
            if (melody_onset && off_side) {
                wrong = true;
                breaks.wrong_side.push_back({tune, at + "voice " + std::to_string(k) + " " + note_text(p) +
                                                       (side == Side::Above ? " under " : " over ") + "the melody's " +
                                                       note_text(side == Side::Above ? highest : lowest)});
            }
            if (starts && chromatic_clash(p, melody, in.scalePitchClasses)) {
                ++f.clashes;
                breaks.clashes.push_back({tune, at + "voice " + std::to_string(k) + " " + note_text(p) +
                                                    " against the melody's " + note_text(melody)});
            }
        }
        f.wrong_side += wrong ? 1 : 0;
        if (top < 0) continue;
        if (top - melody > kNeverOverMelody) {
            ++f.over_never;
            breaks.over_never.push_back({tune, at + note_text(top) + " over the melody's " + note_text(melody)});
        }
        if (!melody_onset) continue;
        ++f.onsets;
        if (top - melody > kHighOverMelody) {
            ++f.over_high;
            breaks.over_high.push_back({tune, at + note_text(top) + " over the melody's " + note_text(melody)});
        }
    }
    for (std::size_t k = 1; k < grid.parts.size(); ++k) {
        const std::vector<Note>& notes = *grid.parts[k];
        for (const Note& note : notes) {
            f.highest = std::max(f.highest, note.pitch);
            if (!(note.pitch < kLowestVoicePitch)) continue;
            ++f.under_floor;
            breaks.under_floor.push_back({tune, tune + " beat " + beat_text(note.start) + ": voice " + std::to_string(k) +
                                                    " " + note_text(note.pitch)});
        }
        f.voice_notes += notes.size();
        for (std::size_t n = 1; n < notes.size(); ++n) f.wide_leaps += is_large_leap(notes[n - 1].pitch, notes[n].pitch) ? 1 : 0;
        for (std::size_t n = 1; n + 1 < notes.size(); ++n) {
            if (!is_octave_see_saw(notes[n - 1].pitch, notes[n].pitch, notes[n + 1].pitch, notes[n + 1].start - notes[n].start))
                continue;
            ++f.see_saws;
            breaks.see_saws.push_back({tune, tune + " beat " + beat_text(notes[n].start) + ": voice " + std::to_string(k) + " " +
                                                 note_text(notes[n - 1].pitch) + " " + note_text(notes[n].pitch) + " " +
                                                 note_text(notes[n + 1].pitch)});
        }
        if (parse_style_id(in.preset) != StyleId::PedalBass) continue;
        const int tonic = integer_pitch_class(in.tonic);
        for (const Note& note : notes) {
            const int degree = (integer_pitch_class(note.pitch) - tonic + 12) % 12;
            if (degree == 0 || degree == 7) continue;
            ++f.drone_off;
            breaks.drone_off.push_back({tune, tune + " beat " + beat_text(note.start) + ": the drone sounds " + note_text(note.pitch)});
        }
    }
    count_heard_notes(in, grid, chords, tune, f, breaks);
    count_multi_note_onsets(in, grid, tune, f, breaks);
    return f;
}

// The first breaks of a bound, one a line, for a failure message a person can read.
std::string listing(const std::vector<Break>& breaks) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(breaks.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) out += "\n  " + breaks[i].text;
    if (breaks.size() > shown) out += "\n  ... and " + std::to_string(breaks.size() - shown) + " more";
    return out;
}

// "tune count, tune count" over the breaks of one bound, in the tunes' order.
std::string tunes_of(const std::vector<Break>& breaks) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const Break& b : breaks) {
        if (counts.empty() || counts.back().first != b.tune) counts.emplace_back(b.tune, 0);
        ++counts.back().second;
    }
    std::string out;
    for (const auto& [tune, count] : counts) out += (out.empty() ? "" : ", ") + tune + " " + std::to_string(count);
    return out;
}

// The figures of every configuration run, printed when the process ends if LUMIVOX_CORPUS_FIGURES is set.
struct FiguresRow {
    std::string folder;
    Figures figures;
    std::vector<std::string> breaks;  // "bound: tunes"
};

std::vector<FiguresRow>& figures_rows() {
    static std::vector<FiguresRow> rows;
    return rows;
}

class FiguresTable : public ::testing::Environment {
public:
    void TearDown() override {
        const char* wanted = std::getenv("LUMIVOX_CORPUS_FIGURES");
        if (wanted == nullptr || *wanted == '\0' || figures_rows().empty()) return;
        std::printf("\nBounds against the melody, %s\n", requests_root().string().c_str());
        std::printf("%-40s %5s %6s %9s %10s %8s %6s %7s %7s %7s %5s %7s %7s  %s\n", "configuration", "tunes", "events",
                    "cross/100", "wrong-side", ">m+19 %", ">m+24", "clashes", "P5/100", "P8/100", "<24", "off/100",
                    "semi/100", "breaks");
        Figures all;
        for (const FiguresRow& row : figures_rows()) {
            const Figures& f = row.figures;
            all.add(f);
            std::string broken;
            if (!held_back(row.folder)) {
                if (per_100(f.crossings, f.events) > kCrossingsPer100Events) broken += " crossings";
                if (f.wrong_side > 0) broken += " side";
                if (per_100(f.over_high, f.onsets) > kHighOnsetsPer100) broken += " m+19";
                if (f.over_never > 0) broken += " m+24";
                if (f.clashes > 0) broken += " clash";
                if (f.under_floor > 0) broken += " floor";
            }
            std::printf("%-40s %5zu %6zu %9.2f %10zu %8.2f %6zu %7zu %7.2f %7.2f %5zu %7.2f %7.2f %s\n",
                        row.folder.c_str(), f.tunes, f.events, per_100(f.crossings, f.events), f.wrong_side,
                        per_100(f.over_high, f.onsets), f.over_never, f.clashes, per_100(f.fifths, f.events),
                        per_100(f.octaves, f.events), f.under_floor, per_100(f.off_chord, f.heard_notes),
                        per_100(f.semitones, f.heard_notes), broken.c_str());
        }
        std::printf("%-40s %5zu %6zu %9.2f %10zu %8.2f %6zu %7zu %7.2f %7.2f %5zu\n", "all", all.tunes, all.events,
                    per_100(all.crossings, all.events), all.wrong_side, per_100(all.over_high, all.onsets),
                    all.over_never, all.clashes, per_100(all.fifths, all.events), per_100(all.octaves, all.events),
                    all.under_floor);
        std::printf("\nThe tunes that break a bound (the number of events, onsets or notes in each)\n");
        for (const FiguresRow& row : figures_rows()) {
            for (const std::string& line : row.breaks) std::printf("%-40s %s\n", row.folder.c_str(), line.c_str());
        }
        std::printf("\nWhere two melody notes or more sound at once (onsets of two or more, voices sounding two notes "
                    "there, added notes a semitone from a melody note sounding, per 100 such onsets and per 100 onsets "
                    "of one note)\n");
        std::printf("%-40s %7s %8s %10s %11s\n", "configuration", "onsets", "doubled", "semi/multi", "semi/single");
        for (const FiguresRow& row : figures_rows()) {
            const Figures& f = row.figures;
            if (f.multi_onsets == 0) continue;
            std::printf("%-40s %7zu %8zu %10.2f %11.2f\n", row.folder.c_str(), f.multi_onsets, f.doubled_voices,
                        per_100(f.multi_semitones, f.multi_onsets), per_100(f.single_semitones, f.single_onsets));
        }
        std::printf("\nVoice-leading counts, for the rows' ceilings\n");
        std::printf("%-40s %18s %18s %18s %18s %18s %18s %7s\n", "configuration", "P5+P8/events", "heard/events",
                    "spacing/events", "leaps/notes", "hollow/full", "crossings/events", "highest");
        for (const FiguresRow& row : figures_rows()) {
            const Figures& f = row.figures;
            const auto cell = [](std::size_t n, std::size_t of) {
                return std::to_string(n) + "/" + std::to_string(of);
            };
            std::printf("%-40s %18s %18s %18s %18s %18s %18s %7g\n", row.folder.c_str(),
                        cell(f.fifths + f.octaves, f.events).c_str(), cell(f.heard_parallels, f.events).c_str(),
                        cell(f.wide_spacings, f.events).c_str(),
                        cell(f.wide_leaps, f.voice_notes).c_str(), cell(f.hollow, f.full_events).c_str(),
                        cell(f.crossings, f.events).c_str(), f.highest);
        }
        std::fflush(stdout);
    }
};

const auto* const kFiguresTable = ::testing::AddGlobalTestEnvironment(new FiguresTable);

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
// chord the answer labels (its seventh or added tone only where the label names one), or doubles a melody
// note sounding there: a scale tone beside it, the fourth or the sixth degree, would be heard as another
// chord where the piece ends.
void expect_the_last_chord_in_every_voice(const PlanPipelineRequest& request, const GenerateFullResponse& answer,
                                          const std::string& tune, const CorpusConfig& config) {
    if (listed(config.last_chords_off, tune)) return;
    const OracleInput& in = request.input;
    if (in.melodyNotes.empty()) return;
    const Note& last = in.melodyNotes.back();
    if (integer_pitch_class(last.pitch) != integer_pitch_class(in.tonic)) return;
    const auto& labels = answer.output.chordPitchClassesByPosition;
    ASSERT_TRUE(labels && !labels->empty()) << tune;
    std::vector<int> chord;
    for (double c : labels->back()) chord.push_back(integer_pitch_class(c));
    for (double m : melody_sounding(in.melodyNotes, last.start)) chord.push_back(integer_pitch_class(m));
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

// What one replayed answer gives the checks of its configuration.
struct Replayed {
    const std::string& tune;
    const std::string& text;  // the request file as read
    const PlanPipelineRequest& request;
    const GenerateFullResponse& answer;
    const SoundingGrid& grid;
    const Figures& figures;
    bool two_at_once;  // the melody sounds two notes at once somewhere (a double stop, a note held under it)
};

// The tunes whose melody sounds two notes at once are measured apart from those of one line: the rows'
// ceilings hold what the engine writes for melodies of one line, and these tunes keep the rules of harmony
// for one melody (expect_one_melody_where_two_notes_sound) and the bounds every answer keeps.
struct Pools {
    Figures one_line, two_at_once;
    BoundBreaks one_line_breaks, two_at_once_breaks;
};

// Replays the requests: each must be read and answered; each answer is measured into its pool, then
// handed to `each`, where given.
void replay(const std::vector<std::filesystem::path>& files, Pools& pools,
            const std::function<void(const Replayed&)>& each = {}) {
    for (const auto& file : files) {
        const std::string tune = file.stem().string();
        const std::string text = text_of(file);
        const auto request = read_plan_pipeline_request_text(text);
        ASSERT_TRUE(request) << tune << ": " << request.error();
        const auto answer = generate_full(*request);
        ASSERT_TRUE(answer) << tune << ": " << answer.error();
        const bool two_at_once = !melody_line(request->input.melodyNotes).whole;
        BoundBreaks& breaks = two_at_once ? pools.two_at_once_breaks : pools.one_line_breaks;
        const SoundingGrid grid = sounding_grid(request->input.melodyNotes, answer->output.voices);
        const bool gave_way_under = answer->notice.value_or("").find("too high to leave a chord tone over it") != std::string::npos;
        const Figures figures = measure(request->input, grid, tune, breaks, answer->output.chordPitchClassesByPosition,
                                        low_melody_ends(*request, *answer), gave_way_under);
        (two_at_once ? pools.two_at_once : pools.one_line).add(figures);
        if (each) each(Replayed{tune, text, *request, *answer, grid, figures, two_at_once});
    }
}

// Every voice of the answer holds notes, and an answer with fewer voices than asked for says how many it wrote.
// The panel asks no style for more voices than it writes, and every voice it asks for finds notes: none is left
// out of these answers.
void expect_every_voice_written(const Replayed& r) {
    const std::vector<Voice>& voices = r.answer.output.voices;
    for (std::size_t v = 0; v < voices.size(); ++v)
        EXPECT_FALSE(voices[v].notes.empty()) << r.tune << ": voice " << v << " holds no note";
    const double asked = r.request.input.voiceCount;
    if (!(static_cast<double>(voices.size()) < asked)) return;
    const std::string said = std::to_string(voices.size()) + " of the " +
                             std::to_string(static_cast<long long>(asked)) + " voices asked for " +
                             (voices.size() == 1 ? "was" : "were") + " written";
    EXPECT_NE(r.answer.notice.value_or("").find(said), std::string::npos)
        << r.tune << ": " << voices.size() << " voices written with the notice " << r.answer.notice.value_or("(none)");
    ADD_FAILURE() << r.tune << ": " << said << " (" << r.answer.notice.value_or("") << ")";
}

// Under a melody below F3 that ends on the tonic, in the chord styles: where the lowest added note struck with
// the last melody note lies under it on the fifth of the answer's last chord while the chord's root or third lies
// free between 24 and the melody note, what it sounds (a bare fourth or a 6/4 under the last note); else none.
// Where the melody sounds two notes at once there, the tune ends on its line's last note (the highest), and the
// melody's notes beside it sound with the voices: the chord stands on the lowest note sounding, and the ground
// free for a voice lies under the lowest melody note.
std::optional<std::string> low_ending_on_its_fifth(const PlanPipelineRequest& request, const GenerateFullResponse& answer) {
    const OracleInput& in = request.input;
    if (in.melodyNotes.empty() || !style_traits(parse_style_id(in.preset)).chord_style) return std::nullopt;
    const MelodyLine line = melody_line(in.melodyNotes);
    const Note last = line.notes.back();
    const std::vector<double> heard = melody_sounding(in.melodyNotes, last.start);
    const double melody = heard.empty() ? last.pitch : *std::min_element(heard.begin(), heard.end());
    const int tonic = integer_pitch_class(in.tonic);
    const auto& roots = answer.output.chordRoots;
    const auto& chords = answer.output.chordPitchClassesByPosition;
    if (!(melody < kLowMelodyPitch) || integer_pitch_class(last.pitch) != tonic || !roots || roots->empty() ||
        !chords || chords->empty() || integer_pitch_class(roots->back()) != tonic)
        return std::nullopt;
    const std::uint16_t chord = chord_bits(chords, chords->size() - 1);
    const auto holds = [&](int interval) { return (chord & (1u << ((tonic + interval) % 12))) != 0; };
    double lowest = melody;
    for (const Voice& voice : answer.output.voices) {
        // The note struck with the last melody note: humanisation may start it a little after.
        const Note* struck = nullptr;
        for (const Note& note : voice.notes) {
            if (note.start > last.start + 0.125 || note.start + note.duration <= last.start + 1e-6) continue;
            if (struck == nullptr || note.start > struck->start) struck = &note;
        }
        if (struck != nullptr) lowest = std::min(lowest, struck->pitch);
    }
    const int degree = (integer_pitch_class(lowest) - tonic + 12) % 12;
    if (!(lowest < melody) || !(degree == 7 && holds(7))) return std::nullopt;
    for (double p = kLowestVoicePitch; p < melody; p += 1.0) {
        const int d = (integer_pitch_class(p) - tonic + 12) % 12;
        if (d == 0 || ((d == 3 || d == 4) && holds(d)))
            return note_text(lowest) + " under the last " + note_text(melody) + ", " + note_text(p) + " free";
    }
    return std::nullopt;
}

// The answers the engine gave before the bass-line mends to the tunes as written, outside Full Chords, whose
// lowest note is at or over F3: no low-melody rule applies there, so each answer stays byte for byte that
// engine's. tools/corpus/answer_digests.py writes the table with that engine's cantor-cli; each row holds the
// digest of the request it answered, so a request the UI now builds otherwise is told from a changed answer.
struct ReferenceAnswer {
    std::string request;  // FNV-1a 64 of the request file's bytes, in hex
    std::string answer;   // of the answer's JSON
};

std::string fnv1a64_hex(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

const std::map<std::string, ReferenceAnswer>& reference_answers() {
    static const std::map<std::string, ReferenceAnswer> table = [] {
        std::map<std::string, ReferenceAnswer> rows;
        std::istringstream lines(text_of(LUMIVOX_CORPUS_REFERENCE_ANSWERS));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string key;
            ReferenceAnswer row;
            if (fields >> key >> row.request >> row.answer) rows[key] = row;
        }
        return rows;
    }();
    return table;
}

// Whether the configuration's answer to a tune as written is held to the reference table.
bool held_to_reference_answer(const std::string& folder, const OracleInput& in) {
    if (reading_other_requests() || folder.starts_with("basic-triads/") || in.melodyNotes.empty()) return false;
    return std::none_of(in.melodyNotes.begin(), in.melodyNotes.end(),
                        [](const Note& n) { return n.pitch < kLowMelodyPitch; });
}

void expect_the_reference_answer(const std::string& key, const std::string& request_text,
                                 const GenerateFullResponse& answer) {
    const auto& table = reference_answers();
    const auto row = table.find(key);
    if (row == table.end()) {
        ADD_FAILURE() << key << ": the table of reference answers holds no answer to this request "
                      << "(tools/corpus/answer_digests.py writes it again)";
        return;
    }
    if (fnv1a64_hex(request_text) != row->second.request) {
        ADD_FAILURE() << key << ": the request is not the one the reference answer was made for, the UI or the "
                      << "corpus builds it otherwise now (tools/corpus/answer_digests.py writes the table again)";
        return;
    }
    EXPECT_EQ(fnv1a64_hex(generate_response_to_json(answer)), row->second.answer)
        << key << ": the answer differs from the engine's before the bass-line mends";
}

// The corpus moved down by octaves (build_requests.ts): as a cellist or a bass player enters it, its lowest
// note between E1 and D#2 (--bass-line), and to a five-string bass's low strings, between C1 and D#1
// (--five-string: the tunes whose lowest note whole octaves can put there). The four-part style gives a
// melody that low the bass part, so it offers only voices above it. And moved by semitones, the key with it,
// so that its lowest note is A2 (--lowest=A2: a baritone's or a bass's line, only its lower notes under F3)
// or C1 (--lowest=C1: every tune, whatever its lowest note, on the engine's lowest pitch); there the
// four-part style offers what the melody's role allows, so a four-part folder the copy lacks is no fault.
struct LowCopy {
    std::string name;          // the rows' prefix: "bass-line", "five-string", "lowest-A2", "lowest-C1"
    const char* variable;      // the environment variable that names another requests folder
    const char* built;         // the folder the build writes
    std::string builder_test;  // the CTest test that builds it
    bool by_semitones = false; // moved by semitones: the four-part folders follow the melody's role
};

const std::vector<LowCopy>& low_copies() {
    static const std::vector<LowCopy> copies = {
        {"bass-line", "LUMIVOX_CORPUS_BASS_REQUESTS", LUMIVOX_CORPUS_BASS_REQUESTS_DIR, "melody_corpus.bass_line_requests"},
        {"five-string", "LUMIVOX_CORPUS_FIVE_STRING_REQUESTS", LUMIVOX_CORPUS_FIVE_STRING_REQUESTS_DIR,
         "melody_corpus.five_string_requests"},
        {"lowest-A2", "LUMIVOX_CORPUS_LOWEST_A2_REQUESTS", LUMIVOX_CORPUS_LOWEST_A2_REQUESTS_DIR,
         "melody_corpus.lowest_a2_requests", true},
        {"lowest-C1", "LUMIVOX_CORPUS_LOWEST_C1_REQUESTS", LUMIVOX_CORPUS_LOWEST_C1_REQUESTS_DIR,
         "melody_corpus.lowest_c1_requests", true},
    };
    return copies;
}

// Whether a notice reads as one sentence: a notice joined to another goes on in lower case after "; ".
bool reads_as_one_sentence(const std::string& notice) {
    for (std::size_t at = notice.find("; "); at != std::string::npos; at = notice.find("; ", at + 2)) {
        if (at + 2 < notice.size() && notice[at + 2] >= 'A' && notice[at + 2] <= 'Z') return false;
    }
    return true;
}

const std::vector<std::string> kNotOfferedUnderABassLine = {"four-part-satb/1v_below", "four-part-satb/2v_below",
                                                            "four-part-satb/2v_both", "four-part-satb/3v_below",
                                                            "four-part-satb/3v_both"};

std::vector<std::string> bass_line_folders() {
    std::vector<std::string> folders;
    for (const CorpusConfig& c : kConfigs) {
        if (!listed(kNotOfferedUnderABassLine, c.folder)) folders.push_back(c.folder);
    }
    return folders;
}

// How many more added notes in 100 the low copies may sound off their chord (in the chord styles) or a
// semitone from the melody (in every style but the drone's) than the tunes as written do.
constexpr double kMoreOffChordPer100 = 3;
constexpr double kMoreSemitonesPer100 = 1;

// The configurations whose low copies still sound more than that, or on the wrong side of the melody, hold
// what the engine writes today. The drone keeps its own pitch, which its passes put over a melody that low.
// Elsewhere a voice placed below keeps over a low melody where the tone under it would lose the chord its
// third (a voice alone with the melody on the root) or where no move keeps every other rule.
struct LowCopyAllowance {
    std::string copy, folder;
    double semitones_per_100 = 0, off_chord_per_100 = 0;
    std::size_t over_never = 0, wrong_side = 0;
    // Added notes a semitone from a melody note where two sound, and from one under F3, in the tunes whose melody
    // sounds two notes at once.
    std::size_t two_at_once_semitones = 0, low_semitones = 0;
};

const std::vector<LowCopyAllowance> kLowCopyAllowances = {
    {"five-string", "basic-triads/3v_below", 0, 0, 0, 3},
    {"five-string", "basic-triads/3v_both", 0, 0, 0, 5},
    {"five-string", "pedal-bass/1v_below", 0, 0, 0, 149},
    {"five-string", "basic-triads/1v_below", 0, 0, 0, 3},
    {"five-string", "basic-triads/2v_below", 0, 0, 0, 2},
    {"five-string", "basic-triads/2v_both", 0, 0, 0, 1},
    {"bass-line", "basic-triads/3v_below", 0, 0, 0, 5},
    {"bass-line", "basic-triads/3v_both", 0, 0, 0, 3},
    {"five-string", "close-harmony/3v_below", 0, 0, 0, 10},
    {"five-string", "close-harmony/3v_both", 0, 0, 0, 9},
    {"five-string", "gospel-voicings/3v_both", 0, 0, 0, 4},
    {"bass-line", "quartal-voicings/3v_below", 0, 0, 0, 4},
    {"five-string", "quartal-voicings/3v_below", 0, 0, 0, 14},
    {"bass-line", "simple-harmony-3rds/2v_both", 0, 0, 0, 1},
    {"five-string", "simple-harmony-3rds/2v_both", 0, 0, 0, 3},
    {"five-string", "simple-harmony-octaves-fifths/2v_below", 0, 0, 0, 2},
    {"five-string", "smooth-pop-chords/2v_below", 0, 0, 0, 15},
    // Under a low melody a voice placed below gives way over it only by a move that makes no parallel
    // fifth or octave heard there: where every such move would, it stays on its side.
    {"bass-line", "close-harmony/2v_below", 0, 0, 0, 2},
    {"bass-line", "close-harmony/3v_below", 0, 0, 0, 6},
    {"bass-line", "close-harmony/3v_both", 0, 0, 0, 10},
    {"bass-line", "smooth-pop-chords/2v_below", 0, 0, 0, 2},
    {"five-string", "smooth-pop-chords/2v_both", 0, 0, 0, 1},
    {"five-string", "smooth-pop-chords/3v_below", 0, 0, 0, 1},
    {"five-string", "smooth-pop-chords/3v_both", 0, 0, 0, 1},
    // Moved by semitones: a line lying low from C1 throughout is a five-string line of every tune, whatever
    // its lowest note; with its lowest note at A2, only Close Harmony two below sounds more off its chord.
    {"lowest-A2", "close-harmony/2v_below", 0, 6.43, 0, 0},
    {"lowest-C1", "basic-triads/1v_below", 0, 0, 0, 10},
    {"lowest-C1", "basic-triads/2v_below", 0, 0, 0, 9},
    {"lowest-C1", "basic-triads/2v_both", 0, 0, 0, 28},
    {"lowest-C1", "basic-triads/3v_below", 0, 0, 0, 23},
    {"lowest-C1", "basic-triads/3v_both", 0, 0, 0, 28},
    {"lowest-C1", "close-harmony/2v_below", 0, 0, 0, 1},
    {"lowest-C1", "close-harmony/3v_below", 0, 0, 0, 22},
    {"lowest-C1", "close-harmony/3v_both", 0, 0, 0, 28},
    {"lowest-C1", "gospel-voicings/1v_below", 0, 0, 0, 12},
    {"lowest-C1", "gospel-voicings/2v_both", 0, 0, 0, 3},
    {"lowest-C1", "gospel-voicings/3v_below", 0, 0, 0, 2},
    {"lowest-C1", "gospel-voicings/3v_both", 0, 0, 0, 6},
    {"lowest-C1", "pedal-bass/1v_below", 0, 0, 0, 604},
    {"lowest-C1", "quartal-voicings/2v_below", 0, 0, 0, 1},
    {"lowest-C1", "quartal-voicings/3v_below", 0, 0, 0, 1},
    {"lowest-C1", "quartal-voicings/3v_both", 0, 0, 0, 4},
    {"lowest-C1", "simple-harmony-3rds/2v_both", 0, 0, 0, 10},
    {"lowest-C1", "simple-harmony-octaves-fifths/2v_below", 0, 0, 0, 2},
    {"lowest-C1", "simple-harmony-octaves-fifths/2v_both", 0, 0, 0, 3},
    {"lowest-C1", "smooth-pop-chords/1v_below", 0, 0, 0, 13},
    {"lowest-C1", "smooth-pop-chords/2v_below", 0, 0, 0, 24},
    {"lowest-C1", "smooth-pop-chords/2v_both", 0, 0, 0, 2},
    {"lowest-C1", "smooth-pop-chords/3v_below", 0, 0, 0, 11},
    {"lowest-C1", "smooth-pop-chords/3v_both", 0, 0, 0, 11},
};

LowCopyAllowance allowance_of(const std::string& copy, const std::string& folder) {
    for (const LowCopyAllowance& a : kLowCopyAllowances) {
        if (a.copy == copy && a.folder == folder) return a;
    }
    return {copy, folder};
}

bool rates_off_chord(const std::string& folder) {
    for (const char* style : {"basic-triads/", "four-part-satb/", "smooth-pop-chords/", "close-harmony/", "gospel-voicings/"})
        if (folder.starts_with(style)) return true;
    return false;
}

// Whether a voice placed below sounds over a melody note under F3 at its onset, as the grid hears it.
bool sounds_over_a_low_melody(const OracleInput& in, const SoundingGrid& grid) {
    const std::vector<Side> sides = placed_sides_of_voices(in, grid.parts.size() - 1);
    std::vector<double> sounding(grid.parts.size());
    for (const std::size_t e : melody_onset_events(in, grid)) {
        sounding_pitches(grid, e, sounding);
        if (!(sounding[0] < kLowMelodyPitch)) continue;
        for (std::size_t k = 1; k < grid.parts.size(); ++k)
            if (sides[k - 1] == Side::Below && sounding[k] > sounding[0]) return true;  // NaN: a rest, never over
    }
    return false;
}

// Where two or more melody notes sound at once (the tunes with double stops and a note held under the line),
// the answer is harmony for one melody: every added voice one line there; added notes a semitone from a melody
// note sounding no more frequent than at single melody notes (save the drone's, which keeps to the tonic and
// the fifth); and, listed in `unsaid`, no answer whose voice leaves its side of one of those notes without a
// notice that says so.
void expect_one_melody_where_two_notes_sound(const std::string& config, const Figures& total, const BoundBreaks& breaks,
                                             const std::vector<std::string>& unsaid, std::size_t semitones_allowed = 0) {
    EXPECT_EQ(total.doubled_voices, 0u) << "voices sounding two notes at once where the melody does:"
                                        << listing(breaks.doubled_voices);
    if (held_back(config)) return;
    EXPECT_TRUE(unsaid.empty()) << "answers whose voices leave their side of a melody note sounding beside another, "
                                << "with no notice: " << ::testing::PrintToString(unsaid);
    if (config.starts_with("pedal-bass/") || total.multi_semitones <= semitones_allowed) return;
    EXPECT_LE(per_100(total.multi_semitones, total.multi_onsets),
              per_100(total.single_semitones, total.single_onsets))
        << total.multi_semitones << " added notes a semitone from a melody note at " << total.multi_onsets
        << " onsets of two melody notes or more, against " << total.single_semitones << " at "
        << total.single_onsets << " onsets of one:" << listing(breaks.multi_semitones);
}

// One configuration of a low copy, replayed: nothing refused; no added note under the engine's floor; none
// more than two octaves over the melody; Full Chords' rule against parallels; and the notes off the chord
// and a semitone from the melody near the rates of the tunes as written (`written`); and no melody onset
// with a voice on the wrong side of it (over a low melody only as many voices placed below as its chord
// leaves no tone under it).
// Under the low copies a style that forbids parallel fifths and octaves keeps them, per 100 events, to no more
// than the engine before the bass-line mends wrote (or what it writes now, where that is less), counted on the
// parts' lines, the melody's among them, and on the heard lines (the pitches sorted top down): a mend of the
// bound that gives way over the melody makes none.
struct LowCopyParallels {
    std::string copy, folder;
    double lines_per_100 = 0, heard_per_100 = 0;
};

const std::vector<LowCopyParallels> kLowCopyParallels = {
    {"bass-line", "basic-triads/1v_above", 0, 0},
    {"bass-line", "basic-triads/1v_below", 0, 0},
    {"bass-line", "basic-triads/2v_above", 0, 0},
    {"bass-line", "basic-triads/2v_below", 0, 0},
    {"bass-line", "basic-triads/2v_both", 0, 0},
    {"bass-line", "basic-triads/3v_above", 0, 0},
    {"bass-line", "basic-triads/3v_below", 0, 0},
    {"bass-line", "basic-triads/3v_both", 0, 0},
    {"bass-line", "close-harmony/1v_above", 0, 0},
    {"bass-line", "close-harmony/1v_below", 0, 0},
    {"bass-line", "close-harmony/2v_above", 0, 0},
    {"bass-line", "close-harmony/2v_below", 0, 0},
    {"bass-line", "close-harmony/2v_both", 0, 0},
    {"bass-line", "close-harmony/3v_above", 0.08, 0.08},
    {"bass-line", "close-harmony/3v_below", 0, 0},
    {"bass-line", "close-harmony/3v_both", 0, 0},
    {"bass-line", "counterpoint/1v_above", 0, 0},
    {"bass-line", "counterpoint/1v_below", 0, 0},
    {"bass-line", "four-part-satb/1v_above", 0, 0},
    {"bass-line", "four-part-satb/2v_above", 0, 0},
    {"bass-line", "four-part-satb/3v_above", 0, 0},
    {"bass-line", "smooth-pop-chords/1v_above", 0, 0},
    {"bass-line", "smooth-pop-chords/1v_below", 0, 0},
    {"bass-line", "smooth-pop-chords/2v_above", 0, 0},
    {"bass-line", "smooth-pop-chords/2v_below", 0, 0},
    {"bass-line", "smooth-pop-chords/2v_both", 0, 0},
    {"bass-line", "smooth-pop-chords/3v_above", 0, 0},
    {"bass-line", "smooth-pop-chords/3v_below", 0, 0},
    {"bass-line", "smooth-pop-chords/3v_both", 0, 0},
    {"five-string", "basic-triads/1v_above", 0, 0},
    {"five-string", "basic-triads/1v_below", 0, 0},
    {"five-string", "basic-triads/2v_above", 0, 0},
    {"five-string", "basic-triads/2v_below", 0, 0},
    {"five-string", "basic-triads/2v_both", 0, 0},
    {"five-string", "basic-triads/3v_above", 0, 0},
    {"five-string", "basic-triads/3v_below", 0, 0},
    {"five-string", "basic-triads/3v_both", 0, 0},
    {"five-string", "close-harmony/1v_above", 0, 0},
    {"five-string", "close-harmony/1v_below", 0, 0},
    {"five-string", "close-harmony/2v_above", 0, 0},
    {"five-string", "close-harmony/2v_below", 0, 0},
    {"five-string", "close-harmony/2v_both", 0, 0},
    {"five-string", "close-harmony/3v_above", 0, 0},
    {"five-string", "close-harmony/3v_below", 0, 0.07},
    {"five-string", "close-harmony/3v_both", 0, 0},
    {"five-string", "counterpoint/1v_above", 0, 0},
    {"five-string", "counterpoint/1v_below", 0, 0},
    {"five-string", "four-part-satb/1v_above", 0, 0},
    {"five-string", "four-part-satb/2v_above", 0, 0},
    {"five-string", "four-part-satb/3v_above", 0, 0},
    {"five-string", "smooth-pop-chords/1v_above", 0, 0},
    {"five-string", "smooth-pop-chords/1v_below", 0, 0},
    {"five-string", "smooth-pop-chords/2v_above", 0, 0},
    {"five-string", "smooth-pop-chords/2v_below", 0, 0},
    {"five-string", "smooth-pop-chords/2v_both", 0, 0},
    {"five-string", "smooth-pop-chords/3v_above", 0, 0},
    {"five-string", "smooth-pop-chords/3v_below", 0, 0.35},
    {"five-string", "smooth-pop-chords/3v_both", 0, 0.35},
    {"lowest-A2", "basic-triads/1v_above", 0, 0},
    {"lowest-A2", "basic-triads/1v_below", 0, 0},
    {"lowest-A2", "basic-triads/2v_above", 0, 0},
    {"lowest-A2", "basic-triads/2v_below", 0, 0},
    {"lowest-A2", "basic-triads/2v_both", 0, 0},
    {"lowest-A2", "basic-triads/3v_above", 0, 0},
    {"lowest-A2", "basic-triads/3v_below", 0, 0},
    {"lowest-A2", "basic-triads/3v_both", 0, 0},
    {"lowest-A2", "close-harmony/1v_above", 0, 0},
    {"lowest-A2", "close-harmony/1v_below", 0, 0},
    {"lowest-A2", "close-harmony/2v_above", 0, 0},
    {"lowest-A2", "close-harmony/2v_below", 0, 0},
    {"lowest-A2", "close-harmony/2v_both", 0, 0},
    {"lowest-A2", "close-harmony/3v_above", 0.55, 0.55},
    {"lowest-A2", "close-harmony/3v_below", 0, 0},
    {"lowest-A2", "close-harmony/3v_both", 0, 0},
    {"lowest-A2", "counterpoint/1v_above", 0, 0},
    {"lowest-A2", "counterpoint/1v_below", 0, 0},
    {"lowest-A2", "four-part-satb/1v_above", 0, 0},
    {"lowest-A2", "four-part-satb/1v_below", 0, 0},
    {"lowest-A2", "four-part-satb/2v_above", 0, 0},
    {"lowest-A2", "four-part-satb/2v_below", 0, 0},  // reached by a tune with double stops only
    {"lowest-A2", "four-part-satb/2v_both", 0, 0},
    {"lowest-A2", "four-part-satb/3v_above", 0, 0},
    {"lowest-A2", "four-part-satb/3v_both", 0, 0},
    {"lowest-A2", "smooth-pop-chords/1v_above", 0, 0},
    {"lowest-A2", "smooth-pop-chords/1v_below", 0, 0},
    {"lowest-A2", "smooth-pop-chords/2v_above", 0, 0},
    {"lowest-A2", "smooth-pop-chords/2v_below", 0, 0},
    {"lowest-A2", "smooth-pop-chords/2v_both", 0, 0},
    {"lowest-A2", "smooth-pop-chords/3v_above", 0, 0},
    {"lowest-A2", "smooth-pop-chords/3v_below", 0, 0},
    {"lowest-A2", "smooth-pop-chords/3v_both", 0, 0},
    {"lowest-C1", "basic-triads/1v_above", 0, 0},
    {"lowest-C1", "basic-triads/1v_below", 0, 0},
    {"lowest-C1", "basic-triads/2v_above", 0, 0},
    {"lowest-C1", "basic-triads/2v_below", 0, 0},
    {"lowest-C1", "basic-triads/2v_both", 0, 0},
    {"lowest-C1", "basic-triads/3v_above", 0, 0},
    {"lowest-C1", "basic-triads/3v_below", 0, 0},
    {"lowest-C1", "basic-triads/3v_both", 0, 0},
    {"lowest-C1", "close-harmony/1v_above", 0, 0},
    {"lowest-C1", "close-harmony/1v_below", 0, 0},
    {"lowest-C1", "close-harmony/2v_above", 0, 0},
    {"lowest-C1", "close-harmony/2v_below", 0, 0},
    {"lowest-C1", "close-harmony/2v_both", 0, 0},
    {"lowest-C1", "close-harmony/3v_above", 0.2, 0.2},
    {"lowest-C1", "close-harmony/3v_below", 0, 0.08},
    {"lowest-C1", "close-harmony/3v_both", 0, 0.08},
    {"lowest-C1", "counterpoint/1v_above", 0, 0},
    {"lowest-C1", "counterpoint/1v_below", 0, 0},
    {"lowest-C1", "four-part-satb/1v_above", 0, 0},
    {"lowest-C1", "four-part-satb/2v_above", 0, 0},
    {"lowest-C1", "four-part-satb/3v_above", 0, 0},
    {"lowest-C1", "smooth-pop-chords/1v_above", 0, 0},
    {"lowest-C1", "smooth-pop-chords/1v_below", 0, 0},
    {"lowest-C1", "smooth-pop-chords/2v_above", 0, 0},
    {"lowest-C1", "smooth-pop-chords/2v_below", 0, 0},
    {"lowest-C1", "smooth-pop-chords/2v_both", 0, 0},
    {"lowest-C1", "smooth-pop-chords/3v_above", 0, 0},
    {"lowest-C1", "smooth-pop-chords/3v_below", 0, 0},
    {"lowest-C1", "smooth-pop-chords/3v_both", 0, 0},
};

const LowCopyParallels* low_copy_parallels_of(const std::string& copy, const std::string& folder) {
    for (const LowCopyParallels& c : kLowCopyParallels) {
        if (c.copy == copy && c.folder == folder) return &c;
    }
    return nullptr;
}

void expect_the_low_copy_to_keep_the_bounds(const LowCopy& copy, const std::string& config, const Figures& written,
                                            bool forbidden) {
    if (!copy.by_semitones && listed(kNotOfferedUnderABassLine, config)) return;
    SCOPED_TRACE(copy.name);
    const std::filesystem::path root = requests_folder(copy.variable, copy.built);
    const std::filesystem::path folder = root / config;
    if (!std::filesystem::is_directory(folder) && (names_other_requests(copy.variable) ||
                                                   (copy.by_semitones && config.starts_with("four-part-satb/"))))
        return;
    ASSERT_TRUE(std::filesystem::is_directory(folder))
        << folder << " is missing: the test " << copy.builder_test << " builds the requests (ctest runs it first)";
    const std::vector<std::filesystem::path> files = request_files(folder);
    ASSERT_FALSE(files.empty()) << folder;
    Pools pools;
    Figures& total = pools.one_line;
    BoundBreaks& breaks = pools.one_line_breaks;
    // Every answer whose voices placed below sound over the low melody says why, and so does every answer
    // whose voices leave their side of a melody note sounding beside another.
    std::vector<std::string> unsaid, unsaid_beside;
    // Under a low melody ending on the tonic the voices placed below end on the chord's root or third where one
    // lies free under it.
    std::vector<std::string> on_fifth;
    replay(files, pools, [&](const Replayed& r) {
        if (!r.answer.notice && sounds_over_a_low_melody(r.request.input, r.grid)) unsaid.push_back(r.tune);
        if (!r.answer.notice && leaves_its_side_of_a_melody_note_beside_another(r.request.input, r.grid))
            unsaid_beside.push_back(r.tune);
        EXPECT_TRUE(reads_as_one_sentence(r.answer.notice.value_or(""))) << r.tune << ": " << *r.answer.notice;
        expect_every_voice_written(r);
        if (const auto found = low_ending_on_its_fifth(r.request, r.answer)) on_fifth.push_back(r.tune + ": " + *found);
    });
    if (::testing::Test::HasFatalFailure()) return;
    const LowCopyAllowance allowed = allowance_of(copy.name, config);
    expect_one_melody_where_two_notes_sound(config, pools.two_at_once, pools.two_at_once_breaks, unsaid_beside,
                                            allowed.two_at_once_semitones);
    EXPECT_TRUE(unsaid.empty()) << "answers whose voices placed below sound over a melody under F3 with no notice: "
                                << ::testing::PrintToString(unsaid);
    EXPECT_TRUE(on_fifth.empty()) << "low endings on the tonic chord's fifth: " << ::testing::PrintToString(on_fifth);
    // In the chord styles no added note strikes a semitone against a low melody.
    if (!held_back(config)) {
        EXPECT_LE(total.low_semitones + pools.two_at_once.low_semitones, allowed.low_semitones)
            << "added notes a semitone from a melody note under F3:" << listing(breaks.low_semitones)
            << listing(pools.two_at_once_breaks.low_semitones);
    }
    EXPECT_EQ(pools.two_at_once.under_floor, 0u) << "added notes under the engine's lowest pitch:"
                                                 << listing(pools.two_at_once_breaks.under_floor);
    if (pools.two_at_once.tunes > 0) figures_rows().push_back(FiguresRow{"two-at-once/" + copy.name + "/" + config, pools.two_at_once, {}});
    FiguresRow row{copy.name + "/" + config, total, {}};
    if (!breaks.wrong_side.empty()) row.breaks.push_back("wrong side: " + tunes_of(breaks.wrong_side));
    if (!breaks.over_never.empty()) row.breaks.push_back("over m+24: " + tunes_of(breaks.over_never));
    if (!breaks.under_floor.empty()) row.breaks.push_back("under 24: " + tunes_of(breaks.under_floor));
    if (!breaks.low_semitones.empty()) row.breaks.push_back("semitone under F3: " + tunes_of(breaks.low_semitones));
    figures_rows().push_back(row);

    EXPECT_EQ(total.under_floor, 0u) << "added notes under the engine's lowest pitch:" << listing(breaks.under_floor);
    if (held_back(config)) return;
    EXPECT_LE(total.wrong_side, allowed.wrong_side)
        << "melody onsets with a voice on the wrong side, where the chord left it a tone on its own:"
        << listing(breaks.wrong_side);
    // Four-part voices above a bass keep the spacing of their parts: the soprano may stand further over it.
    if (!config.starts_with("four-part-satb/")) {
        EXPECT_LE(total.over_never, allowed.over_never) << "events with an added note more than two octaves over the melody:"
                                                        << listing(breaks.over_never);
    }
    // Full Chords keeps its style's rule against parallel fifths and octaves under a bass line too.
    if (config.starts_with("basic-triads/")) {
        EXPECT_LE(per_100(total.fifths + total.octaves, total.events), 0.5)
            << total.fifths << " parallel fifths and " << total.octaves << " octaves in " << total.events << " events";
    }
    if (forbidden) {
        const LowCopyParallels* ceiling = low_copy_parallels_of(copy.name, config);
        EXPECT_TRUE(ceiling != nullptr) << "no ceiling for the parallels under the low copy";
        if (ceiling != nullptr) {
            EXPECT_LE(per_100(total.fifths + total.octaves, total.events), ceiling->lines_per_100)
                << total.fifths << " parallel fifths and " << total.octaves << " octaves on the parts' lines in "
                << total.events << " events";
            EXPECT_LE(per_100(total.heard_parallels, total.events), ceiling->heard_per_100)
                << total.heard_parallels << " parallel fifths and octaves on the heard lines in " << total.events
                << " events";
        }
    }
    if (rates_off_chord(config)) {
        EXPECT_LE(per_100(total.off_chord, total.heard_notes),
                  std::max(per_100(written.off_chord, written.heard_notes) + kMoreOffChordPer100, allowed.off_chord_per_100))
            << total.off_chord << " of " << total.heard_notes << " added notes off their chord, against "
            << written.off_chord << " of " << written.heard_notes << " as written";
    }
    if (!config.starts_with("pedal-bass/")) {
        EXPECT_LE(per_100(total.semitones, total.heard_notes),
                  std::max(per_100(written.semitones, written.heard_notes) + kMoreSemitonesPer100, allowed.semitones_per_100))
            << total.semitones << " of " << total.heard_notes << " added notes a semitone from the melody, against "
            << written.semitones << " of " << written.heard_notes << " as written";
    }
}

// The tunes as written whose melody sounds two notes at once: harmony for one melody, and the bounds every
// answer keeps against the melody (the engine's floor, two octaves over it at most, no chromatic clash with
// it, in the chord styles no semitone against a note of it under F3), and no more parallel fifths and octaves
// per 100 events than the configuration's row lets the melodies of one line keep.
// The parallel fifths and octaves per 100 events the tunes as written whose melody sounds two notes at once
// keep where the engine writes more than its row lets a melody of one line keep, in a style that forbids them:
// what it writes today, counted with the line among the parts. Counted with the melody's lower notes among
// them, as the voice-leading report reads a double stop, against the engine before it read such a melody as
// one line: Close Harmony three above 2.91 per 100 events where it wrote 4.92, Smooth Chords three on both
// sides none where it wrote 3.54, Full Chords two below 0.49 where it wrote 0.24 (one fifth more, in Sally
// Goodin's runs of single notes, within the style's 0.5). With the phrases and the key read on the line, as
// its one-line tune has them, Close Harmony two below keeps one fifth more (3 in 434 events) and three above
// one more (12 in 434).
const std::vector<std::pair<std::string, double>> kTwoAtOnceParallels = {
    {"basic-triads/2v_below", 0.47},
    {"close-harmony/2v_below", 0.7},
    {"close-harmony/3v_above", 2.77},
    {"smooth-pop-chords/3v_both", 1.16},
};

double two_at_once_parallels(const std::string& folder) {
    for (const auto& [f, per_100] : kTwoAtOnceParallels)
        if (f == folder) return per_100;
    return 0;
}

void expect_the_tunes_with_two_notes_at_once_to_keep_the_bounds(const CorpusConfig& config, const Pools& pools,
                                                                 const std::vector<std::string>& unsaid,
                                                                 bool forbids_parallels) {
    const Figures& total = pools.two_at_once;
    const BoundBreaks& breaks = pools.two_at_once_breaks;
    if (total.tunes == 0) return;
    figures_rows().push_back(FiguresRow{"two-at-once/" + config.folder, total, {}});
    expect_one_melody_where_two_notes_sound(config.folder, total, breaks, unsaid);
    EXPECT_EQ(total.under_floor, 0u) << "added notes under the engine's lowest pitch:" << listing(breaks.under_floor);
    if (held_back(config.folder)) return;
    EXPECT_EQ(total.over_never, 0u) << "added notes more than two octaves over the melody:" << listing(breaks.over_never);
    EXPECT_EQ(total.clashes, 0u) << "added notes a semitone (or its octave) from the melody, one of the two off the scale:"
                                 << listing(breaks.clashes);
    EXPECT_EQ(total.low_semitones, 0u) << "added notes a semitone from a melody note under F3:"
                                       << listing(breaks.low_semitones);
    if (!forbids_parallels) return;
    EXPECT_LE(per_100(total.fifths + total.octaves, total.events),
              std::max(config.parallels_per_100_events, two_at_once_parallels(config.folder)))
        << total.fifths << " parallel fifths and " << total.octaves << " octaves in " << total.events << " events";
}

// The corpus's tunes whose melody sounds two notes at once, reduced to their line (build_requests.ts --line),
// and the same lines with the key's tonic held as a drone under two stretches of four bars (--drone), as a
// fiddler holds an open string: each configuration's answers to the drone copy against its answers to the
// lines alone. No voice goes more than a fifth under the lowest note it takes over the line alone
// (`kDroneDeepAnswers` holds the few answers that still do), the voices leap more than an octave no more often
// than there (0.2 in 100 voice notes more at most), no note is shorter than 1/32 beat where the line's answer
// holds none, and the drone copy keeps the rules of harmony for one melody (every voice one line, the
// semitones, the side or the notice saying where a voice leaves it), every notice one sentence.
// `kDroneCopyAllowances` holds what the engine writes today where it does more: the leaps of more than an
// octave over the drone copy, and the tunes whose voices go further down. Over the whole copy the voices leap
// so 165 times in 51,768 voice notes, against 107 over the lines alone (913 where every voice kept under the
// drone), and 4 of its 380 answers go more than a fifth under (218 then). The panel reads the drone copy's phrases
// and key on its line, as the line's own, so the plans are the line's; Soulful and Smooth Chords three above,
// which never meet the drone, still leap an octave up and back where it sounds.
struct DroneCopyAllowance {
    std::string folder;
    std::size_t wide_leaps = 0;
    std::vector<std::string> deeper = {};
    std::vector<std::string> struck = {};  // tunes that strike a note where one enters beside the line
};

const std::vector<DroneCopyAllowance> kDroneCopyAllowances = {
    {"basic-triads/3v_below", 13, {}},
    {"close-harmony/2v_above", 2, {}},
    {"close-harmony/2v_below", 0, {"angeline-the-baker"}},
    {"close-harmony/3v_below", 0, {"soldiers-joy"}},
    {"close-harmony/3v_both", 4, {"soldiers-joy"}},
    {"four-part-satb/2v_below", 2, {"soldiers-joy"}},
    {"gospel-voicings/2v_below", 6, {}},
    {"gospel-voicings/3v_above", 7, {}},
    {"gospel-voicings/3v_below", 4, {}},
    {"quartal-voicings/3v_below", 11, {}},
    {"simple-harmony-3rds/1v_below", 2, {}},
    {"simple-harmony-3rds/2v_below", 4, {}},
    {"simple-harmony-octaves-fifths/1v_below", 2, {}},
    {"simple-harmony-octaves-fifths/2v_below", 2, {}},
    {"smooth-pop-chords/1v_above", 2, {}},
    {"smooth-pop-chords/2v_both", 3, {}},
    {"smooth-pop-chords/3v_above", 8, {}},
};

// The same lines with the tonic entering as a drone half-way through a held note (--entering-drone), as a left
// hand comes in: beside the line, as the drone struck with the line is, and held to the lines alone the same way;
// besides, no voice strikes a note where the drone enters that the line's answer holds on there, but to leave a
// semitone against it. What the engine writes today where a voice goes further down, or strikes a note there.
// Over the whole copy the voices leap so 166 times in 51,889 voice notes (1,474 in 53,101 where the line took the
// drone for the tune), and 4 of its 380 answers go more than a fifth under (253 then), as over the drone copy.
const std::vector<DroneCopyAllowance> kEnteringDroneCopyAllowances = {
    {"basic-triads/3v_below", 11, {}},
    {"close-harmony/1v_above", 0, {}, {"haste-to-the-wedding"}},
    {"close-harmony/2v_above", 3, {}},
    {"close-harmony/2v_below", 0, {"angeline-the-baker"}},
    {"close-harmony/3v_below", 0, {"soldiers-joy"}},
    {"close-harmony/3v_both", 0, {"soldiers-joy"}},
    {"four-part-satb/1v_below", 1, {}},
    {"four-part-satb/2v_below", 4, {"soldiers-joy"}},
    {"gospel-voicings/2v_below", 7, {}},
    {"gospel-voicings/3v_above", 7, {}},
    {"gospel-voicings/3v_both", 13, {}},
    {"quartal-voicings/3v_below", 10, {}},
    {"simple-harmony-3rds/1v_below", 2, {}},
    {"simple-harmony-3rds/2v_below", 4, {}},
    {"simple-harmony-octaves-fifths/2v_below", 2, {}},
    {"smooth-pop-chords/2v_below", 2, {}},
    {"smooth-pop-chords/2v_both", 3, {}},
    {"smooth-pop-chords/3v_above", 8, {}},
    {"smooth-pop-chords/3v_both", 8, {}},
};

struct LineAnswer {
    double lowest = INFINITY;
    std::size_t voice_notes = 0, wide_leaps = 0, slivers = 0;
};

LineAnswer line_answer_of(const GenerateFullResponse& answer) {
    LineAnswer a;
    for (const Voice& voice : answer.output.voices) {
        a.voice_notes += voice.notes.size();
        for (std::size_t n = 0; n < voice.notes.size(); ++n) {
            a.lowest = std::min(a.lowest, voice.notes[n].pitch);
            a.slivers += voice.notes[n].duration < 1.0 / 32.0 - 1e-9 ? 1 : 0;
            if (n > 0) a.wide_leaps += std::fabs(voice.notes[n].pitch - voice.notes[n - 1].pitch) > 12.0 ? 1 : 0;
        }
    }
    return a;
}

// Whether any voice of `answer` strikes a note where a note enters beside the line (a drone coming in under a
// held note) that the line's answer `alone` holds on there, other than to leave a semitone against it.
std::optional<std::string> strikes_where_a_note_enters(const OracleInput& in, const GenerateFullResponse& answer,
                                                       const std::vector<Voice>& alone) {
    const auto starting = [](const Voice& voice, double t, bool ending) {
        return std::find_if(voice.notes.begin(), voice.notes.end(), [&](const Note& n) {
            return std::fabs((ending ? n.start + n.duration : n.start) - t) < 1e-6;
        });
    };
    for (const std::size_t i : melody_line(in.melodyNotes).entering) {
        const Note& m = in.melodyNotes[i];
        for (std::size_t v = 0; v < answer.output.voices.size() && v < alone.size(); ++v) {
            const Voice& voice = answer.output.voices[v];
            if (starting(voice, m.start, false) == voice.notes.end() || starting(alone[v], m.start, false) != alone[v].notes.end())
                continue;
            const auto left = starting(voice, m.start, true);
            if (left != voice.notes.end() && semitone_beside_line(left->pitch, m.pitch)) continue;
            return "voice " + std::to_string(v) + " strikes a note at beat " + beat_text(m.start) + " as " +
                   note_text(m.pitch) + " enters";
        }
    }
    return std::nullopt;
}

// A copy of the lines with a drone (--drone, --entering-drone), held to the answers to the lines alone.
struct DroneCopy {
    const char* name;  // as the figures table and the traces read it
    const char* variable;
    const char* built;
    const std::vector<DroneCopyAllowance>& allowances;
};

void expect_the_drone_copy_to_keep_the_lines(const DroneCopy& copy, const std::string& config) {
    const std::filesystem::path drones = requests_folder(copy.variable, copy.built) / config;
    const std::filesystem::path lines =
        requests_folder("LUMIVOX_CORPUS_LINE_REQUESTS", LUMIVOX_CORPUS_LINE_REQUESTS_DIR) / config;
    // The six tunes reach fewer configurations than the whole corpus (the four-part style's roles).
    if (!std::filesystem::is_directory(drones) && !std::filesystem::is_directory(lines)) return;
    SCOPED_TRACE(std::string(copy.name) + " copy");
    std::map<std::string, LineAnswer> alone;
    std::map<std::string, std::vector<Voice>> alone_voices;
    Pools line_pools;
    replay(request_files(lines), line_pools, [&](const Replayed& r) {
        alone[r.tune] = line_answer_of(r.answer);
        alone_voices[r.tune] = r.answer.output.voices;
    });
    if (::testing::Test::HasFatalFailure()) return;
    Pools pools;
    std::vector<std::string> unsaid, deep, slivers, on_fifth, struck;
    LineAnswer with_drone, without;
    replay(request_files(drones), pools, [&](const Replayed& r) {
        EXPECT_TRUE(reads_as_one_sentence(r.answer.notice.value_or(""))) << r.tune << ": " << *r.answer.notice;
        expect_every_voice_written(r);
        if (!r.answer.notice && leaves_its_side_of_a_melody_note_beside_another(r.request.input, r.grid))
            unsaid.push_back(r.tune);
        if (const auto found = low_ending_on_its_fifth(r.request, r.answer)) on_fifth.push_back(r.tune + ": " + *found);
        // The four-part style offers the placements the melody's role allows, which a drone may change.
        const auto line = alone.find(r.tune);
        if (line == alone.end()) return;
        const LineAnswer a = line_answer_of(r.answer);
        with_drone.voice_notes += a.voice_notes, with_drone.wide_leaps += a.wide_leaps;
        without.voice_notes += line->second.voice_notes, without.wide_leaps += line->second.wide_leaps;
        if (a.lowest < line->second.lowest - 7.0)
            deep.push_back(r.tune + ": " + note_text(a.lowest) + " against " + note_text(line->second.lowest));
        if (a.slivers > 0 && line->second.slivers == 0) slivers.push_back(r.tune);
        if (const auto found = strikes_where_a_note_enters(r.request.input, r.answer, alone_voices[r.tune]))
            struck.push_back(r.tune + ": " + *found);
    });
    if (::testing::Test::HasFatalFailure()) return;
    figures_rows().push_back(FiguresRow{std::string(copy.name) + "/" + config, pools.two_at_once, {}});
    expect_one_melody_where_two_notes_sound(config, pools.two_at_once, pools.two_at_once_breaks, unsaid);
    EXPECT_TRUE(on_fifth.empty()) << "low endings on the tonic chord's fifth: " << ::testing::PrintToString(on_fifth);
    EXPECT_TRUE(slivers.empty()) << "notes shorter than 1/32 beat: " << ::testing::PrintToString(slivers);
    if (held_back(config)) return;
    DroneCopyAllowance allowed{config};
    for (const DroneCopyAllowance& a : copy.allowances)
        if (a.folder == config) allowed = a;
    for (const std::string& d : deep) {
        EXPECT_TRUE(listed(allowed.deeper, d.substr(0, d.find(':'))))
            << "a voice more than a fifth under its lowest note over the line alone: " << d;
    }
    for (const std::string& d : struck) {
        EXPECT_TRUE(listed(allowed.struck, d.substr(0, d.find(':'))))
            << "a note struck where a note enters beside the line and the line's answer holds on: " << d;
    }
    if (with_drone.wide_leaps > allowed.wide_leaps) {
        EXPECT_LE(per_100(with_drone.wide_leaps, with_drone.voice_notes), per_100(without.wide_leaps, without.voice_notes) + 0.2)
            << with_drone.wide_leaps << " leaps of more than an octave in " << with_drone.voice_notes
            << " voice notes, against " << without.wide_leaps << " in " << without.voice_notes << " over the lines alone";
    }
}

// The tunes with double stops, each double stop's lower note starting a tick to four after the upper one
// (build_requests.ts --rolled: the whole note moved, or ending where it did), each request the one the UI builds
// for the rolled tune: the UI and the engine read each such onset as one, so every answer is, byte for byte, the
// one to the tune as written (`as_written`: the digest of each two-at-once tune's answer).
void expect_the_rolled_copy_to_answer_as_written(const std::string& config,
                                                 const std::map<std::string, std::string>& as_written) {
    SCOPED_TRACE("rolled");
    const char* variable = "LUMIVOX_CORPUS_ROLLED_REQUESTS";
    const std::filesystem::path folder = requests_folder(variable, LUMIVOX_CORPUS_ROLLED_REQUESTS_DIR) / config;
    const bool other = names_other_requests(variable) || reading_other_requests();
    std::set<std::string> rolled;
    for (const auto& file : request_files(folder)) {
        const std::string tune = file.stem().string();
        rolled.insert(tune);
        const auto request = read_plan_pipeline_request_text(text_of(file));
        ASSERT_TRUE(request) << tune << ": " << request.error();
        const auto answer = generate_full(*request);
        ASSERT_TRUE(answer) << tune << ": " << answer.error();
        const auto written = as_written.find(tune);
        if (written == as_written.end()) {
            EXPECT_TRUE(other) << tune << ": rolled, but its melody as written sounds no two notes at once";
            continue;
        }
        EXPECT_EQ(fnv1a64_hex(generate_response_to_json(*answer)), written->second)
            << tune << ": the answer to its rolled double stops differs from the one to them struck together";
    }
    if (other) return;
    for (const auto& [tune, digest] : as_written) {
        EXPECT_TRUE(rolled.count(tune)) << tune << ": no rolled copy in " << folder
                                        << " (the test melody_corpus.rolled_requests builds it, ctest runs it first)";
    }
}

// The tunes moved by semitones so that their highest note is B5, and C6 (build_requests.ts --highest=B5,
// --highest=C6), where the voices placed above reach the top of their register: no added note starts a minor
// second from a melody note sounding, and a voice placed above that sounds under the melody's line at one of
// its onsets (where its register leaves it no clean chord tone over it) has the answer say so.
void expect_the_high_copies_to_strike_no_minor_second(const std::string& config) {
    struct High {
        const char* name;
        const char* variable;
        const char* built;
        const char* fixture;
    };
    for (const High& high : {High{"highest-B5", "LUMIVOX_CORPUS_HIGHEST_B5_REQUESTS", LUMIVOX_CORPUS_HIGHEST_B5_REQUESTS_DIR,
                                  "melody_corpus.highest_b5_requests"},
                             High{"highest-C6", "LUMIVOX_CORPUS_HIGHEST_C6_REQUESTS", LUMIVOX_CORPUS_HIGHEST_C6_REQUESTS_DIR,
                                  "melody_corpus.highest_c6_requests"}}) {
        SCOPED_TRACE(high.name);
        const std::filesystem::path root = requests_folder(high.variable, high.built);
        const bool other = names_other_requests(high.variable) || reading_other_requests();
        if (!std::filesystem::is_directory(root)) {
            EXPECT_TRUE(other) << root << " is missing: the test " << high.fixture << " builds it (ctest runs it first)";
            continue;
        }
        for (const auto& file : request_files(root / config)) {
            const std::string tune = file.stem().string();
            const auto request = read_plan_pipeline_request_text(text_of(file));
            ASSERT_TRUE(request) << tune << ": " << request.error();
            const auto answer = generate_full(*request);
            ASSERT_TRUE(answer) << tune << ": " << answer.error();
            const std::vector<Note>& melody = request->input.melodyNotes;
            const std::vector<Side> sides = melody_sides_of_voices(request->input, answer->output.voices.size());
            std::size_t seconds = 0;
            std::string where;
            bool under = false;
            for (std::size_t v = 0; v < answer->output.voices.size(); ++v) {
                for (const Note& x : answer->output.voices[v].notes) {
                    for (const Note& m : melody) {
                        if (!sounds_at(m, x.start) || std::fabs(x.pitch - m.pitch) != 1.0) continue;
                        ++seconds;
                        where += " voice " + std::to_string(v) + " " + note_text(x.pitch) + " at beat " +
                                 std::to_string(x.start) + " against " + note_text(m.pitch) + ";";
                        break;
                    }
                }
                if (v >= sides.size() || sides[v] != Side::Above) continue;
                for (const Note& m : melody_line(melody).notes) {
                    const Note* x = nullptr;
                    for (const Note& n : answer->output.voices[v].notes)
                        if (sounds_at(n, m.start)) x = &n;
                    under = under || (x != nullptr && x->pitch < m.pitch);
                }
            }
            EXPECT_EQ(seconds, 0u) << tune << ": added notes a minor second from a melody note sounding:" << where;
            if (under) {
                EXPECT_NE(answer->notice.value_or("").find("too high to leave a chord tone over it"), std::string::npos)
                    << tune << ": a voice placed above sounds under the melody, and the answer does not say so: "
                    << answer->notice.value_or("");
            }
        }
    }
}

class StyleRulesCorpus : public ::testing::TestWithParam<CorpusConfig> {};

TEST_P(StyleRulesCorpus, KeepsTheRulesItsStyleDeclares) {
    const CorpusConfig& config = GetParam();
    const std::filesystem::path folder = requests_root() / config.folder;
    if (!std::filesystem::is_directory(folder) && reading_other_requests()) {
        GTEST_SKIP() << "no tune of " << requests_root() << " reaches " << config.folder;
    }
    ASSERT_TRUE(std::filesystem::is_directory(folder))
        << folder << " is missing: the test melody_corpus.requests builds the requests (ctest runs it first)";
    const std::vector<std::filesystem::path> files = request_files(folder);
    ASSERT_FALSE(files.empty()) << folder;

    Pools pools;
    Figures& total = pools.one_line;
    BoundBreaks& breaks = pools.one_line_breaks;
    std::size_t parallels = 0;
    bool forbidden = false;
    std::set<std::string> held;  // the tunes whose answers the reference table holds
    std::vector<std::string> unsaid_beside;
    std::map<std::string, std::string> two_at_once_answers;  // their digests, for the rolled copy
    replay(files, pools, [&](const Replayed& r) {
        const std::string& tune = r.tune;
        if (r.two_at_once) two_at_once_answers[tune] = fnv1a64_hex(generate_response_to_json(r.answer));
        if (!r.answer.notice && leaves_its_side_of_a_melody_note_beside_another(r.request.input, r.grid))
            unsaid_beside.push_back(tune);
        if (held_to_reference_answer(config.folder, r.request.input)) {
            const std::string key = config.folder + "/" + tune;
            held.insert(key);
            expect_the_reference_answer(key, r.text, r.answer);
        }
        const PlanPipelineRequest& request = r.request;
        const GenerateFullResponse& answer = r.answer;
        EXPECT_TRUE(reads_as_one_sentence(answer.notice.value_or(""))) << tune << ": " << *answer.notice;
        expect_every_voice_written(r);
        if (const auto on_fifth = low_ending_on_its_fifth(request, answer))
            ADD_FAILURE() << tune << " ends on its chord's fifth: " << *on_fifth;
        const SoundingGrid& grid = r.grid;
        const Figures& figures = r.figures;
        const OracleInput& in = request.input;
        const std::size_t found = figures.fifths + figures.octaves;
        if (!r.two_at_once) parallels += found;
        forbidden = !in.styleProfile.voiceLeading.allowParallelPerfects;
        const bool chord_style = style_traits(parse_style_id(in.preset)).chord_style;
        const bool minor_chords = chord_style && in.isMinor;
        const SonorityReportResponse report =
            forbidden || minor_chords ? sonority_report_for_output(request, answer) : SonorityReportResponse{};
        if (forbidden) {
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
        expect_the_tonic_chord_at_a_tonic_ending(request, answer, tune);
        expect_the_last_chord_in_every_voice(request, answer, tune, config);
        if (!chord_style || event_count(grid) == 0) return;

        // What sounds at an event: the parts, and every melody note sounding there beside the one the grid reads.
        std::vector<double> pitches(grid.parts.size());
        const auto heard = [&](std::size_t e) {
            std::vector<double> all = pitches;
            for (double m : melody_sounding(in.melodyNotes, grid.times[e])) all.push_back(m);
            return all;
        };
        const std::size_t last = event_count(grid) - 1;
        sounding_pitches(grid, last, pitches);
        const int tonic = integer_pitch_class(in.tonic);
        const auto& roots = answer.output.chordRoots;
        double top = pitches[0];
        if (std::isnan(top)) top = in.melodyNotes.back().pitch;
        const bool below = std::any_of(pitches.begin() + 1, pitches.end(), [&](double p) { return p < top; });
        if (roots && !roots->empty() && integer_pitch_class(roots->back()) == tonic && below &&
            lowest_class(heard(last)) != tonic) {
            EXPECT_TRUE(listed(config.endings_away_from_home, tune)) << tune << " ends without the tonic lowest";
        }

        const std::vector<std::size_t> ends = phrase_end_notes(request);
        for (std::size_t e = 0; e < event_count(grid); ++e) {
            const std::int32_t note = sounding_note(grid, e, 0);
            if (note < 0 || in.melodyNotes[static_cast<std::size_t>(note)].start < grid.times[e] - 1e-6) continue;
            if (std::find(ends.begin(), ends.end(), static_cast<std::size_t>(note)) == ends.end()) continue;
            sounding_pitches(grid, e, pitches);
            // A 6/4 standing on a melody note held from before beside the line (a drone under the cadence) is the
            // tune's own pedal, which no voice keeping its line over the drone makes.
            const std::vector<double> all = heard(e);
            const double lowest = *std::min_element(all.begin(), all.end(), [](double a, double b) {
                return std::isfinite(a) && (!std::isfinite(b) || a < b);
            });
            const bool pedal = std::any_of(in.melodyNotes.begin(), in.melodyNotes.end(), [&](const Note& m) {
                return m.pitch == lowest && m.start < grid.times[e] - 1e-6 && sounds_at(m, grid.times[e]);
            });
            if (is_six_four(all) && !pedal) {
                EXPECT_TRUE(listed(config.final_six_fours, tune)) << tune << " ends a phrase on a 6/4 at beat " << grid.times[e];
            }
        }
    });
    if (HasFatalFailure()) return;
    if (!reading_other_requests()) {
        const std::string prefix = config.folder + "/";
        for (const auto& [key, row] : reference_answers()) {
            EXPECT_FALSE(key.starts_with(prefix) && !held.count(key))
                << key << ": the reference table holds an answer to a request the corpus no longer builds";
        }
    }

    std::string crossing_tunes;
    for (const auto& [tune, count] : breaks.crossings_by_tune)
        crossing_tunes += (crossing_tunes.empty() ? "" : ", ") + tune + " " + std::to_string(count);
    FiguresRow row{config.folder, total, {}};
    if (!crossing_tunes.empty()) row.breaks.push_back("crossings: " + crossing_tunes);
    if (!breaks.wrong_side.empty()) row.breaks.push_back("wrong side: " + tunes_of(breaks.wrong_side));
    if (!breaks.over_high.empty()) row.breaks.push_back("over m+19: " + tunes_of(breaks.over_high));
    if (!breaks.over_never.empty()) row.breaks.push_back("over m+24: " + tunes_of(breaks.over_never));
    if (!breaks.clashes.empty()) row.breaks.push_back("chromatic clash: " + tunes_of(breaks.clashes));
    if (!breaks.see_saws.empty()) row.breaks.push_back("octave see-saw: " + tunes_of(breaks.see_saws));
    if (!breaks.drone_off.empty()) row.breaks.push_back("drone off the tonic and fifth: " + tunes_of(breaks.drone_off));
    if (!breaks.under_floor.empty()) row.breaks.push_back("under 24: " + tunes_of(breaks.under_floor));
    figures_rows().push_back(row);
    for (const LowCopy& copy : low_copies()) expect_the_low_copy_to_keep_the_bounds(copy, config.folder, total, forbidden);
    expect_the_tunes_with_two_notes_at_once_to_keep_the_bounds(config, pools, unsaid_beside, forbidden);
    expect_the_drone_copy_to_keep_the_lines(
        DroneCopy{"drone", "LUMIVOX_CORPUS_DRONE_REQUESTS", LUMIVOX_CORPUS_DRONE_REQUESTS_DIR, kDroneCopyAllowances},
        config.folder);
    expect_the_drone_copy_to_keep_the_lines(DroneCopy{"entering-drone", "LUMIVOX_CORPUS_ENTERING_DRONE_REQUESTS",
                                                      LUMIVOX_CORPUS_ENTERING_DRONE_REQUESTS_DIR,
                                                      kEnteringDroneCopyAllowances},
                                            config.folder);
    expect_the_rolled_copy_to_answer_as_written(config.folder, two_at_once_answers);
    expect_the_high_copies_to_strike_no_minor_second(config.folder);

    EXPECT_LE(per_100(total.wide_spacings, total.events), config.wide_spacing_per_100_events)
        << total.wide_spacings << " neighbours more than an octave apart in " << total.events << " events";
    EXPECT_LE(per_100(total.wide_leaps, total.voice_notes), config.wide_leaps_per_100_notes)
        << total.wide_leaps << " leaps of nine or more in " << total.voice_notes << " voice notes";
    if (total.full_events > 0) {
        EXPECT_LE(per_100(total.hollow, total.full_events), config.hollow_per_100_full_events)
            << total.hollow << " hollow chords in " << total.full_events << " events of three or more parts";
    }
    EXPECT_LE(per_100(parallels, total.events), config.parallels_per_100_events)
        << total.fifths << " parallel fifths and " << total.octaves << " octaves in " << total.events << " events";
    EXPECT_LE(total.highest, config.highest_pitch);

    // The bounds against the melody, in every configuration the panel offers.
    if (held_back(config.folder)) return;
    EXPECT_LE(per_100(total.crossings, total.events), std::min(config.crossings_per_100_events, kCrossingsPer100Events))
        << total.crossings << " crossings in " << total.events << " events: " << crossing_tunes;
    EXPECT_EQ(total.wrong_side, 0u) << "melody onsets with a voice on the side the placement does not name:"
                                    << listing(breaks.wrong_side);
    EXPECT_EQ(total.over_never, 0u) << "added notes more than two octaves over the melody:" << listing(breaks.over_never);
    EXPECT_LE(per_100(total.over_high, total.onsets), kHighOnsetsPer100)
        << total.over_high << " of " << total.onsets << " melody onsets with an added note more than 19 semitones over it:"
        << listing(breaks.over_high);
    EXPECT_EQ(total.clashes, 0u) << "added notes a semitone (or its octave) from the melody, one of the two off the scale:"
                                 << listing(breaks.clashes);
    EXPECT_LE(per_100(total.see_saws, total.voice_notes), kSeeSawsPer100Notes)
        << total.see_saws << " octave see-saws in " << total.voice_notes << " voice notes:" << listing(breaks.see_saws);
    EXPECT_EQ(total.drone_off, 0u) << "drone notes off the tonic and its fifth:" << listing(breaks.drone_off);
    EXPECT_EQ(total.under_floor, 0u) << "added notes under the engine's lowest pitch:" << listing(breaks.under_floor);
    EXPECT_EQ(total.low_semitones, 0u) << "added notes a semitone from a melody note under F3:"
                                       << listing(breaks.low_semitones);
}

INSTANTIATE_TEST_SUITE_P(MelodyCorpus, StyleRulesCorpus, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<CorpusConfig>& info) { return test_name_of(info.param.folder); });

// The bounds read as the musician hears them, on small answers: a held note against the melody note it
// sounds over, a unison on neither side, a clash only where the added note starts.
struct BoundsCase {
    std::string name;
    Side side;
    StyleId style;
    std::vector<Note> melody;
    std::vector<std::vector<Note>> voices;
    std::size_t wrong_side, over_high, over_never, clashes, crossings;
};

TEST(BoundsAgainstTheMelody, ReadEachAnswerAsItSounds) {
    const std::vector<BoundsCase> cases = {
        {"a note held over a melody dip is read against the lower note", Side::Above, StyleId::BasicTriads,
         {{72, 0, 1}, {55, 1, 1}}, {{{80, 0, 2}}}, 0, 1, 1, 0, 0},
        {"a unison lies on neither side, a note under the melody on the wrong one", Side::Above, StyleId::BasicTriads,
         {{67, 0, 1}, {69, 1, 1}}, {{{67, 0, 1}, {64, 1, 1}}}, 1, 0, 0, 0, 0},
        {"a voice placed below that starts over the melody crosses it", Side::Below, StyleId::BasicTriads,
         {{67, 0, 2}}, {{{69, 0, 1}, {60, 1, 1}}}, 1, 0, 0, 0, 1},
        {"the counter melody may lie on either side", Side::Below, StyleId::Counterpoint, {{67, 0, 2}},
         {{{69, 0, 1}, {60, 1, 1}}}, 0, 0, 0, 0, 1},
        {"a chromatic note a semitone from a diatonic melody note clashes in any octave, over or under it",
         Side::None, StyleId::BasicTriads, {{66, 0, 2}}, {{{77, 0, 2}}, {{76, 0, 1}, {77, 1, 1}}, {{53, 0, 2}}}, 0, 0,
         0, 3, 0},
        {"a diatonic note a semitone from a chromatic melody note is the melody's own sound", Side::None,
         StyleId::BasicTriads, {{65, 0, 2}}, {{{78, 0, 2}}, {{76, 0, 1}, {66, 1, 1}}, {{54, 0, 2}}}, 0, 0, 0, 0, 0},
        {"a major seventh between two scale tones is no clash", Side::None, StyleId::BasicTriads, {{72, 0, 2}},
         {{{83, 0, 2}}}, 0, 0, 0, 0, 0},
        {"on both sides the first voice lies above the melody, the others under it", Side::Both, StyleId::BasicTriads,
         {{67, 0, 2}}, {{{72, 0, 2}}, {{69, 0, 2}}, {{60, 0, 2}}}, 1, 0, 0, 0, 0},
        {"three voices placed below a melody reaching under F3 take one above it", Side::Below, StyleId::BasicTriads,
         {{50, 0, 2}}, {{{55, 0, 2}}, {{45, 0, 2}}, {{40, 0, 2}}}, 0, 0, 0, 0, 0},
        {"a note held into a clash did not start one", Side::Below, StyleId::BasicTriads, {{67, 0, 1}, {66, 1, 1}},
         {{{53, 0, 2}}}, 0, 0, 0, 0, 0},
    };
    for (const BoundsCase& c : cases) {
        OracleInput in;
        in.melodyNotes = c.melody;
        in.side = c.side;
        in.placement = c.side == Side::None ? std::nullopt : std::optional<std::string>(std::string(side_text(c.side)));
        in.styleId = c.style;
        in.voiceCount = static_cast<double>(c.voices.size());
        in.scalePitchClasses = {7, 9, 11, 0, 2, 4, 6};  // G major: F natural is the chromatic note
        std::vector<Voice> voices;
        for (const auto& notes : c.voices) voices.push_back({"v", notes});
        BoundBreaks breaks;
        const Figures f = measure(in, sounding_grid(in.melodyNotes, voices), c.name, breaks);
        EXPECT_EQ(f.wrong_side, c.wrong_side) << c.name;
        EXPECT_EQ(f.over_high, c.over_high) << c.name;
        EXPECT_EQ(f.over_never, c.over_never) << c.name;
        EXPECT_EQ(f.clashes, c.clashes) << c.name;
        EXPECT_EQ(f.crossings, c.crossings) << c.name;
    }
}

// Every configuration the requests hold has its row, and every row its requests, so a configuration
// the panel starts (or stops) offering is measured (or its row goes) on purpose.
TEST(StyleRulesCorpusRows, MatchTheConfigurationsTheRequestsHold) {
    const std::vector<std::string> folders = configuration_folders(requests_root());
    ASSERT_FALSE(folders.empty()) << requests_root() << " holds no requests";
    std::set<std::string> rows;
    for (const CorpusConfig& c : kConfigs) rows.insert(c.folder);
    for (const std::string& folder : folders) EXPECT_TRUE(rows.count(folder)) << folder << " has no row";
    if (reading_other_requests()) return;
    for (const std::string& row : rows) {
        EXPECT_TRUE(std::find(folders.begin(), folders.end(), row) != folders.end()) << "no tune reaches " << row;
    }
}

TEST(StyleRulesCorpusRows, MatchTheConfigurationsTheLowCopiesHold) {
    std::vector<std::string> every;
    for (const CorpusConfig& c : kConfigs) every.push_back(c.folder);
    for (const LowCopy& copy : low_copies()) {
        SCOPED_TRACE(copy.name);
        const std::vector<std::string> rows = copy.by_semitones ? every : bass_line_folders();
        const std::filesystem::path root = requests_folder(copy.variable, copy.built);
        const std::vector<std::string> folders = configuration_folders(root);
        ASSERT_FALSE(folders.empty()) << root << " holds no requests";
        for (const std::string& folder : folders) {
            EXPECT_TRUE(std::find(rows.begin(), rows.end(), folder) != rows.end()) << folder << " has no row";
        }
        if (names_other_requests(copy.variable)) continue;
        for (const std::string& row : rows) {
            if (copy.by_semitones && row.starts_with("four-part-satb/")) continue;
            EXPECT_TRUE(std::find(folders.begin(), folders.end(), row) != folders.end()) << "no tune reaches " << row;
        }
    }
}

}  // namespace
