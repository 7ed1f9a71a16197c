/*
 * Supplies the per-slot lookups and tests from which a polish of the voices is assembled, and
 * writes nothing to the run itself. The chord classes of a slot and the pitch-class counts feed
 * the filters that pick out missing or doubled tones. The two acceptance tests then judge a
 * proposed pitch against the melody, its voice group and the other voices, which they read through
 * the same nearest-note lookup. The voices are read afresh on each call, so a verdict holds only
 * until a voice is next changed.
 */
#include "engine/adapters/smooth_pop/smooth_pop_polish_slots.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {


// The pointer leads into `counts` and is invalid once count_pitch_class appends to that list.
// Classes are compared exactly, so both sides must have been reduced in the same way.
const PitchClassCount* find_count(const std::vector<PitchClassCount>& counts, double pc) {
    for (const PitchClassCount& c : counts) {
        if (c.pitch_class == pc) return &c;
    }
    return nullptr;
}

bool member(const std::vector<std::size_t>& group, std::size_t v) {
    return std::find(group.begin(), group.end(), v) != group.end();
}

// The member before v must lie strictly above x and the member after it strictly below.
bool breaks_group_order(const PolishRun& run, const std::vector<std::size_t>& group, std::size_t v, double x,
                        std::size_t slot, double time) {
    // Groups are listed from the highest voice to the lowest. A voice outside the group, or a
    // neighbour that has no pitch, sets no bound.
    const auto at = std::find(group.begin(), group.end(), v);
    if (at == group.end()) return false;
    const std::size_t k = static_cast<std::size_t>(at - group.begin());
    if (k > 0) {
        if (auto above = voice_pitch_near_slot(run, group[k - 1], slot, time); above && x >= *above) return true;
    }
    if (k + 1 < group.size()) {
        if (auto below = voice_pitch_near_slot(run, group[k + 1], slot, time); below && x <= *below) return true;
    }
    return false;
}

// The default bass index of -1 matches no voice, because a converted voice index is never
// negative; each voice then gets the general floor.
double floor_of(const PolishRun& run, std::size_t v) {
    return static_cast<double>(v) == run.bass_voice_index ? run.bass_floor : run.voice_floor;
}

// Semitone classes are refused at any distance, a whole tone only when close: 13 above the melody
// fails like 1 does, while 14 passes although 2 fails.
bool melody_rule_rejects(double x, double m) {
    const double d = std::fabs(x - m);
    return interval_remainder_in(d, {1, 11}) || (d <= 5.0 && interval_remainder_in(d, {2}));
}

}  // namespace

// The slot's own pitches come first, then the label index, then the walk over the labels. An
// absent or empty slot entry falls through to the labels, but an index that has no chord at `time`
// ends the search without trying the walk.
std::optional<std::vector<double>> slot_chord_pitch_classes(const PolishRun& run, std::size_t slot, double time) {
    if (run.slot_chord_pitches && slot < run.slot_chord_pitches->size()) {
        const auto& entry = (*run.slot_chord_pitches)[slot];
        if (entry && !entry->empty()) return distinct_pitch_classes(*entry);
    }
    if (run.label_chords) {
        std::optional<LabelChord> chord = run.label_chords->at(time);
        if (!chord) return std::nullopt;
        return std::move(chord->tones);
    }
    if (run.chord_labels.empty()) return std::nullopt;
    const SlotLabel* taken = slot_at(run.chord_labels, time, ChordAtTime::LatestStarted,
                                     [](const SlotLabel& l) { return l.position; },
                                     has_known_numeral<SlotLabel>);
    if (!taken) return std::nullopt;
    // The unchecked dereferences rely on has_known_numeral having filtered the labels. Root 11
    // with a diminished triad gives {11, 2, 5}; root 7 with a major one gives {7, 11, 2}.
    const double root = pitch_class(*roman_numeral_root_offset(taken->label) + run.tonic);
    const std::string_view q = *roman_numeral_triad_quality(taken->label);
    const double third = (q == "minor" || q == "diminished") ? 3.0 : 4.0;
    const double fifth = q == "diminished" ? 6.0 : 7.0;
    return std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
}

// Note number `slot` is taken when it exists, whatever its start. Otherwise the nearest start wins
// and a tie keeps the earlier note: with starts 0 and 2, time 1 picks the first.
std::optional<double> voice_pitch_near_slot(const PolishRun& run, std::size_t v, std::size_t slot, double time) {
    if (v >= run.voice_count || v >= run.voices.size() || run.voices[v].notes.empty()) return std::nullopt;
    const std::vector<Note>& notes = run.voices[v].notes;
    if (slot < notes.size()) return notes[slot].pitch;
    std::size_t best = 0;
    double best_d = std::fabs(notes[0].start - time);
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const double d = std::fabs(notes[i].start - time);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return notes[best].pitch;
}

// Precondition: the melody holds at least one note whenever `slot` lies past its end, since note 0
// seeds the search.
double polish_melody_pitch(const PolishRun& run, std::size_t slot, double time) {
    if (slot < run.melody.size()) return run.melody[slot].pitch;
    std::size_t best = 0;
    double best_d = std::fabs(run.melody[0].start - time);
    for (std::size_t i = 1; i < run.melody.size(); ++i) {
        const double d = std::fabs(run.melody[i].start - time);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return run.melody[best].pitch;
}

void count_pitch_class(std::vector<PitchClassCount>& counts, double pc) {
    for (PitchClassCount& c : counts) {
        if (c.pitch_class == pc) {
            ++c.count;
            return;
        }
    }
    counts.push_back(PitchClassCount{pc, 1});
}

// The result keeps the order of the chord, so callers may treat its first entry as the first
// missing chord tone.
std::vector<double> missing_chord_pitch_classes(const std::vector<double>& chord, const std::vector<PitchClassCount>& counts) {
    std::vector<double> out;
    for (double c : chord) {
        if (!find_count(counts, c)) out.push_back(c);
    }
    return out;
}

// Doubling is read from `counts`, not from the entries: with class 0 counted twice and class 4
// once, pitch 60 is kept and 64 dropped.
std::vector<VoiceEntry> doubled_voice_entries(const std::vector<VoiceEntry>& entries,
                                              const std::vector<PitchClassCount>& counts) {
    std::vector<VoiceEntry> out;
    for (const VoiceEntry& e : entries) {
        const PitchClassCount* c = find_count(counts, pitch_class(e.second));
        if (c && c->count >= 2) out.push_back(e);
    }
    return out;
}

std::vector<VoiceEntry> doubled_chord_tone_entries(const std::vector<VoiceEntry>& entries,
                                                   const std::vector<double>& chord,
                                                   const std::vector<PitchClassCount>& counts) {
    std::vector<VoiceEntry> out;
    for (const VoiceEntry& e : doubled_voice_entries(entries, counts)) {
        if (contains_value(chord, pitch_class(e.second))) out.push_back(e);
    }
    return out;
}

std::vector<VoiceEntry> chord_tone_entries(const std::vector<VoiceEntry>& entries, const std::vector<double>& chord) {
    std::vector<VoiceEntry> out;
    for (const VoiceEntry& e : entries) {
        if (contains_value(chord, pitch_class(e.second))) out.push_back(e);
    }
    return out;
}

bool accepts_below_candidate(const PolishRun& run, std::size_t v, double x, std::size_t slot, double time, double m) {
    if (x >= m || x < floor_of(run, v) || x > run.ceiling) return false;
    if (run.allowed && !contains_value(*run.allowed, pitch_class(x))) return false;
    if (melody_rule_rejects(x, m)) return false;
    if (breaks_group_order(run, run.below_voices, v, x, slot, time)) return false;
    for (std::size_t j = 0; j < run.voice_count; ++j) {
        if (j == v) continue;
        const std::optional<double> l = voice_pitch_near_slot(run, j, slot, time);
        if (!l) continue;
        const double t = std::fabs(x - *l);
        if (x == *l || interval_remainder_in(t, {1, 11})) return false;
        // Two low voices need more than a whole tone between them: 55 against 57 is refused, 60
        // against 62 passes.
        if (member(run.below_voices, j) && std::min(x, *l) <= 57.0 && t <= 2.0) return false;
    }
    return true;
}

// Stricter than the below test: a tritone within 8 semitones of another voice is refused, and
// voices of one group stay at least 3 apart at any height. The side selects the ceiling, the group
// and the direction from the melody.
bool accepts_side_candidate(const PolishRun& run, std::size_t v, double x, std::size_t slot, double time, double m,
                            bool is_above) {
    if (x < floor_of(run, v) || x > (is_above ? run.ceiling_above : run.ceiling)) return false;
    if (is_above ? x <= m : x >= m) return false;
    if (run.allowed && !contains_value(*run.allowed, pitch_class(x))) return false;
    if (melody_rule_rejects(x, m)) return false;
    const std::vector<std::size_t>& group = is_above ? run.above_voices : run.below_voices;
    if (breaks_group_order(run, group, v, x, slot, time)) return false;
    for (std::size_t j = 0; j < run.voice_count; ++j) {
        if (j == v) continue;
        const std::optional<double> l = voice_pitch_near_slot(run, j, slot, time);
        if (!l) continue;
        const double t = std::fabs(x - *l);
        if (x == *l || interval_remainder_in(t, {1, 11}) || (t <= 8.0 && interval_remainder_in(t, {6}))) return false;
        if (member(group, j) && t < 3.0) return false;
    }
    return true;
}

}  // namespace cantor::engine
