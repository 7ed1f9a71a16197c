/*
 * Reworks a skeleton that has already been planned, so that it closes on the tonic, changes chord
 * less often or carries the user's own choices. A state names its chord by a Roman numeral;
 * function, melody role and fit are worked out again from that numeral and the tonic when a
 * rewrite changes the chord. The consolidation pairs states and melody notes by index, so both
 * lists have to stay in the same order. The memo at the end is state shared along one thread: the
 * planner stores it, and whoever takes it leaves the cell empty.
 */
#include "engine/skeleton/harmonic_skeleton.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/records/record_json.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

bool in_first_four(double pc, const std::vector<double>& chord) {
    const size_t n = std::min<size_t>(4, chord.size());
    for (size_t i = 0; i < n; ++i) {
        if (chord[i] == pc) return true;
    }
    return false;
}

// Rewrites a state to `chord`, with the role of the melody class in it.
void rewrite_state(ChordState& state, const std::string& chord, double melody_pc, double tonic) {
    // The role is measured against the new chord, so melodyFit becomes a plain 1 or 0 here and the
    // planner's graded fit is lost. Position, duration and lock stay as they were.
    const std::string_view role = chord_tone_role(melody_pc, numeral_pitch_classes(chord, tonic));
    state.chord = chord;
    state.function = std::string(numeral_function(chord));
    state.melodyChordTone = std::string(role);
    state.melodyFit = role == "nonChord" ? 0.0 : 1.0;
}

double floor_key(double position) {
    const double k = std::floor(position);
    return k == 0.0 ? 0.0 : k;  // -0 counts as 0
}

}  // namespace

double chord_root_pitch_class(std::string_view numeral, double tonic) {
    const std::vector<double> pcs = numeral_pitch_classes(numeral, tonic);
    return pitch_class(pcs.empty() ? tonic : pcs.front());
}

std::string_view chord_tone_role(double pitch_class_value, const std::vector<double>& chord_pitch_classes) {
    static constexpr std::string_view roles[] = {"root", "third", "fifth", "seventh"};
    // fmod keeps the sign, so -1 stays -1 and does not become 11; callers pass the result of
    // pitch_class. A chord of more than four tones has its further tones read as nonChord.
    const double c = std::fmod(pitch_class_value, 12.0);
    const size_t n = std::min<size_t>(4, chord_pitch_classes.size());
    for (size_t i = 0; i < n; ++i) {
        if (chord_pitch_classes[i] == c) return roles[i];
    }
    return "nonChord";
}

// The result is a view: into static text for a triad in the table, otherwise into the caller's own
// string, which then has to outlive it.
std::string_view seventh_extension(std::string_view numeral) {
    struct Row {
        std::string_view triad, seventh;
    };
    static constexpr Row table[] = {
        {"I", "IMaj7"},   {"i", "iMaj7"},  {"V", "V7"},         {"ii", "ii7"},     {"iii", "iii7"},
        {"vi", "vi7"},    {"VI", "VI7"},   {"IV", "IVMaj7"},    {"iv", "ivMaj7"},  {"III", "IIIMaj7"},
        {"VII", "VIIMaj7"}, {"ii\u00b0", "ii\u00f87"}, {"vii\u00b0", "vii\u00f87"},
    };
    for (const auto& row : table) {
        if (row.triad == numeral) return row.seventh;
    }
    return numeral;
}

std::string extend_to_seventh(std::string_view numeral, bool use_extensions, double tonic,
                              const std::vector<double>& scale_pitch_classes) {
    if (!use_extensions || numeral.find('7') != std::string_view::npos) return std::string(numeral);
    const std::string_view extended = seventh_extension(numeral);
    if (notes_cover_numeral_chord(extended, tonic, scale_pitch_classes)) return std::string(extended);
    return std::string(numeral);
}

std::optional<size_t> latest_note_before(const std::vector<Note>& melody, const Note& reference) {
    std::optional<size_t> best;
    for (size_t i = 0; i < melody.size(); ++i) {
        // Notes within 1e-6 of the reference count as struck together with it and are passed over.
        // Written as a negation, the test also drops a start that is NaN.
        if (!(melody[i].start < reference.start - 1e-6)) continue;
        if (!best || melody[i].start >= melody[*best].start) best = i;
    }
    return best;
}

void resolve_skeleton_ending(std::vector<ChordState>& skeleton, const std::vector<Note>& melody,
                             const std::vector<double>& scale_pitch_classes, bool minor_key, bool skip,
                             bool use_extensions) {
    if (cw_no_ending_resolve() || skip || skeleton.empty() || melody.empty()) return;
    // A skeleton that stays on one chord throughout is left as it is, so a drone gains no cadence.
    const bool all_same = std::all_of(skeleton.begin(), skeleton.end(),
                                      [&](const ChordState& s) { return s.chord == skeleton.front().chord; });
    if (all_same) return;
    const double t = scale_pitch_classes.empty() ? 0.0 : scale_pitch_classes.front();
    const double tonic_pc = pitch_class(t);

    // This test comes first because the next statement dereferences the last melody note without
    // asking whether there is one.
    if (!melody_ends_on_tonic(melody, t)) return;
    const Note& last_note = *last_melody_note(melody);

    const std::optional<size_t> final_index = final_state_index(skeleton, last_note.start);
    if (!final_index) return;
    ChordState& final_state = skeleton[*final_index];
    // Remembered before the rewrite below: when the plan already ended on the tonic by itself, the
    // chord before it is left alone too.
    const bool final_on_tonic = chord_root_pitch_class(final_state.chord, t) == tonic_pc;
    if (!final_on_tonic)
        rewrite_state(final_state, extend_to_seventh(minor_key ? "i" : "I", use_extensions, t, scale_pitch_classes),
                      pitch_class(last_note.pitch), t);
    // The grid planner may place further chords under a held last note; the piece ends on the last of
    // them, so each one not rooted on the tonic sounds the final chord too.
    for (size_t i = *final_index + 1; i < skeleton.size(); ++i) {
        // By now final_state is rooted on the tonic, either from the plan or from the rewrite
        // above, so its chord can be copied to the states under the held note.
        if (chord_root_pitch_class(skeleton[i].chord, t) != tonic_pc)
            rewrite_state(skeleton[i], final_state.chord, pitch_class(last_note.pitch), t);
    }
    if (final_on_tonic || *final_index == 0) return;

    ChordState& previous = skeleton[*final_index - 1];
    const std::optional<size_t> approach = latest_note_before(melody, last_note);
    // The test uses the plain triad V, even when V7 is what gets written. In C an approach note D
    // (2) is in 7, 11, 2 and admits the dominant; F (5) does not, although V7 would hold it.
    const bool dominant_admits =
        approach && chord_tone_role(pitch_class(melody[*approach].pitch), numeral_pitch_classes("V", t)) != "nonChord";
    if (!dominant_admits) return;
    // A chord already rooted a fifth above the tonic keeps its form, and a locked chord is not
    // replaced.
    if (chord_root_pitch_class(previous.chord, t) == pitch_class(t + 7.0) || previous.isLocked) return;
    rewrite_state(previous, extend_to_seventh("V", use_extensions, t, scale_pitch_classes),
                  pitch_class(melody[*approach].pitch), t);
}

std::string come_home_chord(std::string_view chosen, std::optional<std::string_view> locked,
                            std::optional<double> strongest, double key, double first_key, double last_key,
                            double tonic, bool minor, const std::vector<double>& scale_pitch_classes) {
    if (locked) return std::string(*locked);
    if (!strongest) return std::string(chosen);
    const double s = *strongest;
    const double third_step = minor ? 3.0 : 4.0;
    const std::vector<double> triad = {pitch_class(tonic), pitch_class(tonic + third_step), pitch_class(tonic + 7.0)};
    const double home = pitch_class(tonic);
    // The third entry of the scale stands for the key's third; with fewer than three entries the
    // third of the tonic triad takes its place.
    const double key_third =
        scale_pitch_classes.size() > 2 ? pitch_class(scale_pitch_classes[2]) : pitch_class(tonic + third_step);
    const std::string tonic_numeral = minor ? "i" : "I";
    if (contains_value(triad, s) && (key == first_key || key == last_key)) return tonic_numeral;
    if (s == home || s == key_third) {
        const std::vector<double> chord = pitch_classes(numeral_pitch_classes(chosen, tonic));
        int shared = 0;
        for (double c : triad) shared += contains_value(chord, c) ? 1 : 0;
        // In C major, vi (9, 0, 4) under a strongest C shares 0 and 4 with the tonic triad and
        // becomes I. IV (5, 9, 0) shares just the 0 and stays. A chord already rooted on the tonic
        // keeps its own form, such as IMaj7.
        if (shared >= 2 && !chord.empty() && chord.front() != home) return tonic_numeral;
    }
    return std::string(chosen);
}

int chord_tone_order(double pitch_class_value, std::string_view chord, double tonic) {
    const std::vector<double> pcs = numeral_pitch_classes(chord, tonic);
    for (size_t i = 0; i < std::min<size_t>(3, pcs.size()); ++i) {
        if (pcs[i] == pitch_class_value) return static_cast<int>(i);
    }
    return 3;
}

namespace {

// What one beat gathers from its states: sounding weight for each chord name, the melody classes
// with their weights, and the melody class at the metrically heaviest position.
struct BeatTable {
    double key = 0.0;
    std::vector<std::pair<std::string, double>> weights;  // order of first occurrence
    double total = 0.0;
    std::vector<std::pair<double, double>> melody;  // (pitch class, weight)
    std::optional<std::string> locked;
    double strongest_weight = 0.0;
    double strongest_position = 0.0;
    double strongest_class = 0.0;
};

// A stretch of beats under one chord. The keys lead back to the beat tables, so the melody under a
// run can be weighed again after runs have been joined.
struct BeatRun {
    std::string chord;
    std::vector<double> keys;
    double total = 0.0;
    double strongest_weight = 0.0;
    double strongest_class = 0.0;
    bool locked = false;
};

std::string beat_best_chord(const BeatTable& beat) {
    if (beat.locked) return *beat.locked;
    const std::string* best = nullptr;
    double best_weight = -std::numeric_limits<double>::infinity();
    for (const auto& [chord, weight] : beat.weights) {
        // The strict comparison lets the chord that occurred first in the beat win a tie.
        if (weight > best_weight) {
            best = &chord;
            best_weight = weight;
        }
    }
    // Every beat holds at least one chord; NaN weights leave the first one.
    return best ? *best : beat.weights.front().first;
}

void fold_run(BeatRun& target, const BeatRun& source) {
    target.keys.insert(target.keys.end(), source.keys.begin(), source.keys.end());
    target.total += source.total;
    // On equal metric weight the receiving run keeps its own strongest class. The keys may end up
    // out of time order after folding into a later run; they serve as lookups, so this does no
    // harm.
    if (target.strongest_weight < source.strongest_weight) {
        target.strongest_weight = source.strongest_weight;
        target.strongest_class = source.strongest_class;
    }
}

}  // namespace

std::vector<ChordState> consolidate_chords_by_beat(const std::vector<ChordState>& states,
                                                   const std::vector<Note>& sorted_melody, double tonic,
                                                   double bar_length, const CadenceSettings& cadence) {
    // The negated comparison also turns away a bar length that is NaN.
    if (states.empty() || !(bar_length > 0.0)) return states;

    std::vector<BeatTable> beats;
    // The pointer goes into the beats vector and dies when that vector grows, so it is fetched
    // anew for each state and renewed after a push_back.
    auto beat_of = [&](double key) -> BeatTable* {
        for (auto& b : beats) {
            if (b.key == key) return &b;
        }
        return nullptr;
    };
    std::vector<double> state_classes(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        const ChordState& s = states[i];
        const double key = floor_key(s.position);
        BeatTable* beat = beat_of(key);
        const bool fresh = beat == nullptr;
        if (fresh) {
            beats.push_back(BeatTable{});
            beat = &beats.back();
            beat->key = key;
        }
        double w = 1.0;
        // A state without a duration weighs one beat; a negative duration weighs nothing.
        if (s.melodyNoteDuration) w = *s.melodyNoteDuration < 0.0 ? 0.0 : *s.melodyNoteDuration;
        auto entry = std::find_if(beat->weights.begin(), beat->weights.end(),
                                  [&](const auto& e) { return e.first == s.chord; });
        if (entry == beat->weights.end()) {
            beat->weights.emplace_back(s.chord, 0.0);
            entry = beat->weights.end() - 1;
        }
        entry->second += w;
        beat->total += w;
        // State i belongs to melody note i. States beyond the end of the melody are judged as if
        // the tonic sounded.
        const double c = pitch_class(i < sorted_melody.size() ? sorted_melody[i].pitch : tonic);
        state_classes[i] = c;
        beat->melody.emplace_back(c, w);
        // With several locked states in one beat, the last one decides.
        if (s.isLocked) beat->locked = s.chord;
        const double m = metric_weight(s.position, bar_length);
        // The heaviest metrical position supplies the beat's strongest class, and among equally
        // heavy ones the earliest does.
        if (fresh || m > beat->strongest_weight || (m == beat->strongest_weight && s.position < beat->strongest_position)) {
            beat->strongest_weight = m;
            beat->strongest_position = s.position;
            beat->strongest_class = c;
        }
    }

    std::vector<double> keys;
    for (const auto& b : beats) keys.push_back(b.key);
    stable_sort_by_key(keys, [](double k) { return k; }, "finite positions");

    std::vector<BeatRun> runs;
    for (double key : keys) {
        const BeatTable& beat = *beat_of(key);
        const std::string chord = beat_best_chord(beat);
        const bool locked = beat.locked.has_value();
        // A locked beat does not join an unlocked run even under the same chord; otherwise the
        // lock would spread to its neighbours or be lost in them.
        if (!runs.empty() && runs.back().chord == chord && runs.back().locked == locked) {
            BeatRun& run = runs.back();
            run.keys.push_back(key);
            run.total += beat.total;
            if (run.strongest_weight < beat.strongest_weight) {
                run.strongest_weight = beat.strongest_weight;
                run.strongest_class = beat.strongest_class;
            }
        } else {
            runs.push_back(BeatRun{chord, {key}, beat.total, beat.strongest_weight, beat.strongest_class, locked});
        }
    }

    // The part of the melody weight under these beats that a chord would hold in its first four
    // tones. With no weight to judge it answers 1, so it does not stand in the way of folding.
    auto share = [&](const std::string& chord, const std::vector<double>& run_keys) {
        if (run_keys.empty()) return 1.0;
        const std::vector<double> pcs = numeral_pitch_classes(chord, tonic);
        double in_chord = 0.0, all = 0.0;
        for (double k : run_keys) {
            for (const auto& [c, w] : beat_of(k)->melody) {
                all += w;
                if (in_first_four(c, pcs)) in_chord += w;
            }
        }
        return all > 0.0 ? in_chord / all : 1.0;
    };

    // Each fold changes the neighbours of the remaining runs, so the scan starts over afterwards.
    // A fold removes at least one run, which bounds the loop.
    for (;;) {
        bool folded = false;
        for (size_t j = 0; j < runs.size(); ++j) {
            const BeatRun& r = runs[j];
            // The total sums note durations, so a run counts as short by how long its melody
            // sounds and not by its number of beats.
            if (r.locked || r.total >= 2.0) continue;
            const int t = chord_tone_order(r.strongest_class, r.chord, tonic);
            // The strongest note must hold an equal or better place in the neighbour: G under I
            // (place 2) may move to V (place 0), but not the other way. At least 0.6 of the melody
            // weight has to fit as well, so 1 beat out of 1.5 passes and 0.5 out of 1 fails.
            const bool previous_fits = j > 0 && t >= chord_tone_order(r.strongest_class, runs[j - 1].chord, tonic) &&
                                       share(runs[j - 1].chord, r.keys) >= 0.6;
            // The earlier neighbour has precedence. A locked run can take in a run that follows
            // it, but not one that leads up to it.
            const bool next_fits = !previous_fits && j + 1 < runs.size() && !runs[j + 1].locked &&
                                   t >= chord_tone_order(r.strongest_class, runs[j + 1].chord, tonic) &&
                                   share(runs[j + 1].chord, r.keys) >= 0.6;
            if (!previous_fits && !next_fits) continue;
            // A copy, because r refers into the vector that is about to be changed and shortened.
            const BeatRun source = r;
            fold_run(runs[previous_fits ? j - 1 : j + 1], source);
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(j));
            for (size_t i = runs.size(); i-- > 1;) {
                if (runs[i].chord == runs[i - 1].chord && !runs[i].locked && !runs[i - 1].locked) {
                    const BeatRun merged = runs[i];
                    fold_run(runs[i - 1], merged);
                    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            folded = true;
            break;
        }
        if (!folded) break;
    }

    std::vector<std::pair<double, std::string>> final_chords;  // beat key -> chord
    auto final_of = [&](double key) -> std::string* {
        for (auto& [k, c] : final_chords) {
            if (k == key) return &c;
        }
        return nullptr;
    };
    const double last_run = static_cast<double>(runs.size()) - 1.0;
    for (size_t j = 0; j < runs.size(); ++j) {
        const BeatRun& run = runs[j];
        // Runs are numbered 0 to last_run, so the first and last run count as the ends of the
        // piece, however many beats they span.
        const std::string chord =
            cadence.comeHome && !run.locked
                ? come_home_chord(run.chord, std::nullopt, run.strongest_class, static_cast<double>(j), 0.0, last_run,
                                  tonic, cadence.minor, cadence.scalePitchClasses)
                : run.chord;
        for (double k : run.keys) final_chords.emplace_back(k, chord);
    }

    for (double key : keys) {
        const BeatTable& beat = *beat_of(key);
        // On the bar start, or the middle of an even bar, a fold or the pull home must not leave
        // the strongest melody note outside the chord. If the beat's own best chord held that
        // note, it comes back.
        if (beat.locked || !(beat.strongest_weight >= 0.5)) continue;
        std::string* chord = final_of(key);
        if (chord == nullptr) continue;
        const std::string own = beat_best_chord(beat);
        if (!in_first_four(beat.strongest_class, numeral_pitch_classes(*chord, tonic)) &&
            in_first_four(beat.strongest_class, numeral_pitch_classes(own, tonic)))
            *chord = own;
    }

    std::vector<ChordState> out;
    out.reserve(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string* chord = final_of(floor_key(states[i].position));
        ChordState s = states[i];
        // States whose chord did not change keep the planner's fit and role.
        if (chord != nullptr && *chord != s.chord) rewrite_state(s, *chord, state_classes[i], tonic);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Pins may also name the chromatic chords the chord alternatives offer.
bool pinnable_numeral(std::string_view chord) {
    if (roman_numeral_root_offset(chord)) return true;
    static constexpr std::string_view extra[] = {"IVdor", "v", "bIII", "bVI", "bII7"};
    return std::find(std::begin(extra), std::end(extra), chord) != std::end(extra);
}

}  // namespace

Status apply_pinned_chords(std::vector<ChordState>& skeleton, const std::vector<PinnedSkeletonChord>& pinned) {
    // All pins are checked before the second loop writes, so a refusal leaves the skeleton
    // untouched.
    for (const auto& pin : pinned) {
        if (!pinnable_numeral(pin.chord))
            return error_text("pinned chord " + refusal_quote(pin.chord) + " at beat " +
                              short_number_text(pin.position) + " is not a Roman numeral");
    }
    for (const auto& pin : pinned) {
        // Searching from the back finds the last state at or before the pin, given states in order
        // of position. A pin before the first state locks nothing.
        for (size_t i = skeleton.size(); i-- > 0;) {
            if (!(skeleton[i].position <= pin.position)) continue;
            ChordState& s = skeleton[i];
            s.chord = pin.chord;
            s.function = std::string(numeral_function(pin.chord));
            // Role and fit are set to fixed values here, without looking at the melody.
            s.melodyChordTone = "root";
            s.melodyFit = 1.0;
            s.isLocked = true;
            break;
        }
    }
    return ok_status();
}

namespace {
std::optional<ChordMemo>& memo_cell() {
    thread_local std::optional<ChordMemo> cell;
    return cell;
}
}  // namespace

void reset_chord_memo() { memo_cell().reset(); }

void store_chord_memo(std::optional<ChordMemo> memo) { memo_cell() = std::move(memo); }

std::optional<ChordMemo> take_chord_memo() {
    std::optional<ChordMemo> out = std::move(memo_cell());
    // Moving out of an optional leaves it engaged with an emptied value, so the reset is what
    // makes a second take return nothing.
    memo_cell().reset();
    return out;
}

}  // namespace cantor::engine
