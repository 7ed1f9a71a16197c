/*
 * Evens out the added voices where the melody holds one pitch over one chord: slots are split into
 * runs, the voicings of a run are counted, and the voices move to the most frequent one. The
 * driver at the end finds the runs and hands them to flatten_run, which weighs the moves on a
 * score kept from run to run. flatten_run_to_voicing is a second way in, for a caller with its own
 * target and baseline. Both take their moves from run_changes and leave the voices as they were
 * when the defect score would rise.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_held_run_flattener.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/adapters/four_part/four_part_pitch_text.hpp"
#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// One distinct voicing of a run and the number of slots that sound it, with the pitches in voice
// order.
struct VoicingGroup {
    std::string key;
    std::vector<double> pitches;
    std::uint32_t count = 0;
};

// A note that has to move, with the pitch it had, so that a refused flattening can be put back.
struct PitchChange {
    std::size_t voice = 0;
    std::size_t slot = 0;
    double previous = 0.0;
};

// Holds references and pointers into the context, so it must not outlive it. Null roots or
// qualities leave the triad unknown.
struct HeldRunInput {
    const std::vector<Note>& melody;
    const OptionalPitchClassLists& tones;
    const std::vector<double>* roots;
    const OptionalTexts* qualities;
    const AdapterContext& context;
};

std::optional<std::string> role_text(const AdapterContext& context) {
    if (context.role_text) return std::string(*context.role_text);
    return std::nullopt;
}

const AdapterBounds& context_bounds(const AdapterContext& context) {
    // Static because a reference is returned: a local default would be gone before the caller
    // reads it.
    static const AdapterBounds kNoBounds{};
    return context.bounds ? *context.bounds : kNoBounds;
}

double defect_score(const std::vector<Voice>& voices, const AdapterContext& context) {
    const std::optional<std::string> role = role_text(context);
    return four_part_machine_clear_cost(voices, voices.size(), *context.melody, context.side,
                                        four_part_role_code(role ? &*role : nullptr), context.tonic,
                                        context_bounds(context));
}

FourPartMachineClearScore defect_scorer(const std::vector<Voice>& voices, const AdapterContext& context) {
    const std::optional<std::string> role = role_text(context);
    return FourPartMachineClearScore(voices, *context.melody, context.side, four_part_role_code(role ? &*role : nullptr),
                                     context.tonic, context_bounds(context));
}

// Past the melody's end a slot takes the melody note nearest in time to the first voice's note;
// ties go to the earliest note.
double slot_melody_pitch(const std::vector<Note>& melody, const std::vector<Voice>& voices, std::size_t x) {
    if (x < melody.size()) return melody[x].pitch;
    // Slot x must exist in voice 0; the driver ensures this by stopping at the shortest voice.
    const double t = voices[0].notes[x].start;
    std::size_t best = 0;
    for (std::size_t i = 1; i < melody.size(); ++i) {
        if (std::fabs(melody[i].start - t) < std::fabs(melody[best].start - t)) best = i;
    }
    return melody[best].pitch;
}

// The triad of a slot when both its root and one of the four triad qualities are known.
std::optional<std::vector<double>> slot_triad(const HeldRunInput& in, std::size_t u) {
    if (!in.roots || u >= in.roots->size() || !in.qualities || u >= in.qualities->size() || !(*in.qualities)[u])
        return std::nullopt;
    const std::string& q = *(*in.qualities)[u];
    double third = 0.0, fifth = 0.0;
    if (q == "major") third = 4.0, fifth = 7.0;
    else if (q == "minor") third = 3.0, fifth = 7.0;
    else if (q == "diminished") third = 3.0, fifth = 6.0;
    else if (q == "augmented") third = 4.0, fifth = 8.0;
    else return std::nullopt;
    // The sums wrap at the octave: a minor triad on root 9 gives 9, 12 and 16, which become 9, 0
    // and 4.
    const double r = (*in.roots)[u];
    return std::vector<double>{pitch_class(r), pitch_class(r + third), pitch_class(r + fifth)};
}

// Applies two separate tests, each when its data is known: the listed chord tones, then the triad.
// The target has to pass both, so over tones 0, 4, 7, 10 with root 0 and quality "major", a target
// holding class 10 is refused. A slot with neither known accepts any target.
bool slot_accepts(const HeldRunInput& in, std::size_t u, const std::vector<double>& target_classes) {
    if (u < in.tones.size() && in.tones[u] && !in.tones[u]->empty()) {
        const std::vector<double> classes = pitch_classes(*in.tones[u]);
        for (double c : target_classes) {
            if (!contains_value(classes, c)) return false;
        }
    }
    if (const auto triad = slot_triad(in, u)) {
        for (double c : target_classes) {
            if (!contains_value(*triad, c)) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> format_pitch_texts(const std::vector<double>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (double v : values) texts.push_back(format_number_compact(v));
    return texts;
}

std::string slot_chord_key(const OptionalPitchClassLists& tones, std::size_t x) {
    if (x >= tones.size() || !tones[x] || tones[x]->empty()) return "?" + std::to_string(x);
    std::vector<double> classes = distinct_pitch_classes(*tones[x]);
    // Sorted as numbers before they become text, so that 7, 0, 4 and 0, 4, 7 give the same key.
    std::sort(classes.begin(), classes.end());
    std::string key;
    for (const std::string& text : format_pitch_texts(classes)) {
        if (!key.empty()) key += ',';
        key += text;
    }
    return key;
}

namespace {

// Lists the notes in [first, end) that differ from the target without touching the voices. The
// target needs one pitch per voice, in voice order. A refused slot keeps its whole voicing, so a
// run may end up partly flattened.
std::vector<PitchChange> run_changes(const std::vector<Voice>& voices, std::size_t first, std::size_t end,
                                     const std::vector<double>& target, const std::vector<double>& target_classes,
                                     const AdapterContext& context) {
    const HeldRunInput in{*context.melody, *context.pitch_classes_by_position, context.roots, context.qualities,
                          context};
    std::vector<PitchChange> changes;
    for (std::size_t u = first; u < end; ++u) {
        if (!slot_accepts(in, u, target_classes)) continue;
        for (std::size_t k = 0; k < voices.size(); ++k) {
            if (u >= voices[k].notes.size()) continue;
            const Note& note = voices[k].notes[u];
            if (note.pitch != target[k]) changes.push_back({k, u, note.pitch});
        }
    }
    return changes;
}

// `score` follows the voices as they stand, built when first needed: a run whose slots already
// hold the target costs no score at all.
bool flatten_run(std::vector<Voice>& voices, std::size_t first, std::size_t end, const std::vector<double>& target,
                 const std::vector<double>& target_classes, const AdapterContext& context,
                 std::optional<FourPartMachineClearScore>& score) {
    const std::vector<PitchChange> changes = run_changes(voices, first, end, target, target_classes, context);
    if (changes.empty()) return true;
    if (!score) score.emplace(defect_scorer(voices, context));
    std::vector<FourPartMachineClearScore::NotePitch> moves;
    moves.reserve(changes.size());
    for (const PitchChange& c : changes) moves.push_back({c.voice, c.slot, target[c.voice]});
    const double before = score->value();
    // The moves are tried on the score first and written to the voices after acceptance, which
    // keeps the two in step for the next run. An equal score is accepted.
    if (score->change(moves) > before) {
        score->undo();
        return false;
    }
    for (const PitchChange& c : changes) voices[c.voice].notes[c.slot].pitch = target[c.voice];
    return true;
}

}  // namespace

bool flatten_run_to_voicing(std::vector<Voice>& voices, std::size_t first, std::size_t end,
                            const std::vector<double>& target, const std::vector<double>& target_classes,
                            const AdapterContext& context, double baseline) {
    const std::vector<PitchChange> changes = run_changes(voices, first, end, target, target_classes, context);
    if (changes.empty()) return true;
    // defect_score reads the voices themselves, so the target is written before scoring and the
    // saved pitches go back if the cost exceeds the baseline.
    for (const PitchChange& c : changes) voices[c.voice].notes[c.slot].pitch = target[c.voice];
    if (defect_score(voices, context) <= baseline) return true;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) voices[it->voice].notes[it->slot].pitch = it->previous;
    return false;
}

void output_adapter_four_part_satb_held_run_flattener(std::vector<Voice>& voices, std::size_t count,
                                                      const AdapterContext& context) {
    (void)count;
    const OptionalPitchClassLists* tones = context.pitch_classes_by_position;
    if (!tones || tones->empty()) return;
    if (context.style != StyleId::FourPartSatb) return;
    if (voices.size() < 2 || !context.melody || context.melody->empty()) return;
    std::size_t c = tones->size();
    // The shortest of the chord list and the voices sets the slot count, so an index below c is
    // valid in all of them. The melody may be shorter.
    for (const Voice& v : voices) c = std::min(c, v.notes.size());
    if (c == 0) return;
    const std::vector<Note>& melody = *context.melody;

    // Only the flattening below changes the voices, so one score of them serves run after run.
    std::optional<FourPartMachineClearScore> score;
    const auto flatten = [&](std::size_t f, std::size_t t) {
        if (t - f < 3) return;
        std::vector<VoicingGroup> groups;
        for (std::size_t u = f; u < t; ++u) {
            std::vector<double> pitches;
            for (const Voice& v : voices) pitches.push_back(v.notes[u].pitch);
            std::string key;
            for (const std::string& text : format_pitch_texts(pitches)) {
                if (!key.empty()) key += ',';
                key += text;
            }
            auto found = std::find_if(groups.begin(), groups.end(), [&](const VoicingGroup& g) { return g.key == key; });
            if (found != groups.end()) ++found->count;
            else groups.push_back({key, pitches, 1});
        }
        if (groups.size() < 2) return;
        // The sort must be stable so that a tie goes to the voicing heard first: in a run A, B, B,
        // A both count 2 and A becomes the target.
        stable_sort_by(groups, [](const VoicingGroup& a, const VoicingGroup& b) { return a.count > b.count; });
        const std::vector<double> target = groups.front().pitches;
        const std::vector<double> target_classes = pitch_classes(target);
        // If the whole run is refused, the same target is tried without the first and last slots.
        // With f = 4 and t = 10 the second try covers slots 5 to 8. A run of three would shrink to
        // a single slot and gets no second try.
        if (!flatten_run(voices, f, t, target, target_classes, context, score) && t - f != 3)
            flatten_run(voices, f + 1, t - 1, target, target_classes, context, score);
    };

    std::size_t f = 0;
    for (std::size_t v = 1; v < c; ++v) {
        const bool continues = slot_melody_pitch(melody, voices, v) == slot_melody_pitch(melody, voices, v - 1) &&
                               slot_chord_key(*tones, v) == slot_chord_key(*tones, v - 1);
        if (continues) continue;
        flatten(f, v);
        f = v;
    }
    // No later slot ends the last run, so it is closed here.
    flatten(f, c);
}

}  // namespace cantor::engine
