/*
 * Chooses new pitches for the voices that strike together with the last melody note, so that the
 * ending covers the chord better. It records what sounded at the melody note before, lists chord
 * tones for each movable voice, and walks through all combinations of them. A combination that
 * does worse than the present ending on an enabled gate is dropped, the rest are ranked by
 * RankKey, and the winner is written back only if the rules at the end allow it. Notes held over
 * from earlier count in the harmony but are not moved. The report is filled along the way, also on
 * the early returns.
 */
#include "engine/adapters/cross_style/output_adapter_final_note_chord.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "engine/chain/adapter_list_ops.hpp"
#include "engine/adapters/cross_style/final_sonority_checks.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/theory/dp_rows.hpp"

namespace cantor::engine {

namespace {

// Tolerance for comparing both times and pitches.
constexpr double kEps = 0.000001;

// Last note of the voice's list that sounds at t.
long sounding_at(const Voice& voice, double t) {
    // The end of a note is exclusive: one that starts at 2 and lasts 1 does not sound at 3. -1
    // means that the voice is silent.
    long found = -1;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        const Note& n = voice.notes[i];
        if (n.start <= t + kEps && t + kEps < n.start + n.duration) found = static_cast<long>(i);
    }
    return found;
}

// Indexes into the voices instead of a copied pitch, so the same entry serves for reading and for
// the final write.
struct FinalNote {
    std::size_t voice;
    std::size_t note;
    bool at_final;
};

// Smaller is better: coverage decides first, then total movement, then the pitches from the first
// voice on. The last level makes the choice between equal combinations independent of the order in
// which they are tried.
struct RankKey {
    ChordCoverage coverage;
    long long motion = 0;
    std::vector<long long> pitches;
    bool less_than(const RankKey& o) const {
        if (coverage != o.coverage) return coverage < o.coverage;
        if (motion != o.motion) return motion < o.motion;
        const std::size_t n = std::min(pitches.size(), o.pitches.size());
        for (std::size_t i = 0; i < n; ++i)
            if (pitches[i] != o.pitches[i]) return pitches[i] < o.pitches[i];
        return pitches.size() < o.pitches.size();
    }
};

// Drops the candidate farthest from its reference from the longest list until the product fits.
void thin_candidates(std::vector<std::vector<double>>& lists, const std::vector<double>& references) {
    auto product = [&] {
        // Kept as a double so that many long lists cannot overflow the count.
        double p = 1;
        for (const auto& l : lists) p *= static_cast<double>(l.size());
        return p;
    };
    while (product() > static_cast<double>(kFinalNoteChordMaxCombinations)) {
        std::size_t longest = 0;
        for (std::size_t i = 1; i < lists.size(); ++i)
            if (lists[i].size() > lists[longest].size()) longest = i;
        auto& list = lists[longest];
        // The longest list has one entry here, so nothing can be removed without leaving a voice
        // with no choice.
        if (list.size() <= 1) break;
        std::size_t far = 0;
        // With >= the later of two equally distant candidates goes: for reference 60 and the list
        // 48, 55, 60, 72, the 72 is dropped.
        for (std::size_t i = 1; i < list.size(); ++i)
            if (std::fabs(list[i] - references[longest]) >= std::fabs(list[far] - references[longest])) far = i;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(far));
    }
}

}  // namespace

FinalNoteChordReport output_adapter_final_note_chord(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                     const std::vector<double>& chordPitchClasses, double root_value,
                                                     double tonic_value, double lowest, double highest,
                                                     const FinalNoteChordGates& gates) {
    FinalNoteChordReport report;
    if (melody.empty()) return report;
    std::vector<int> chord;
    for (double c : chordPitchClasses) chord.push_back(integer_pitch_class(c));
    auto is_chord_tone = [&](double p) { return std::find(chord.begin(), chord.end(), integer_pitch_class(p)) != chord.end(); };
    const int root = integer_pitch_class(root_value);
    const int tonic = integer_pitch_class(tonic_value);

    const double final_time = melody.back().start;
    const double final_pitch = melody.back().pitch;
    std::vector<SonorityEntry> previous;
    // With a single melody note `previous` stays empty, and each voice is then measured from its
    // own present pitch.
    if (melody.size() >= 2) {
        const Note& pen = melody[melody.size() - 2];
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const long idx = sounding_at(voices[v], pen.start);
            if (idx >= 0) previous.push_back({static_cast<double>(v), voices[v].notes[static_cast<std::size_t>(idx)].pitch});
        }
        previous.push_back({kMelodySonorityId, pen.pitch});
    }
    std::vector<FinalNote> finals;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const long idx = sounding_at(voices[v], final_time);
        if (idx < 0) continue;
        const Note& n = voices[v].notes[static_cast<std::size_t>(idx)];
        finals.push_back({v, static_cast<std::size_t>(idx), std::fabs(n.start - final_time) < kEps});
    }
    // Kept parallel to `finals`, with an empty entry for a held note, so that the entries
    // collected from it are positions in `finals`.
    std::vector<std::optional<std::size_t>> starting;  // indices into finals of the notes that start there
    for (std::size_t i = 0; i < finals.size(); ++i) {
        const double p = voices[finals[i].voice].notes[finals[i].note].pitch;
        if (is_chord_tone(p)) ++report.chord_tones_at_end;
        else if (!finals[i].at_final) ++report.held_non_chord_tones;
        starting.push_back(finals[i].at_final ? std::optional<std::size_t>(i) : std::nullopt);
    }
    const std::vector<std::size_t> movable = collect_present_entries(starting);
    // If all sounding voices are held or silent there is nothing to choose, and the report carries
    // just the counts made so far.
    if (movable.empty()) return report;

    std::vector<double> current, reference;
    std::vector<std::vector<double>> candidates;
    for (std::size_t m : movable) {
        const FinalNote& f = finals[m];
        const double p = voices[f.voice].notes[f.note].pitch;
        // The reference is the voice's pitch at the melody note before, or its present pitch if it
        // was silent then.
        double ref = p;
        for (const SonorityEntry& e : previous)
            if (e.id == static_cast<double>(f.voice)) ref = e.pitch;
        current.push_back(p);
        reference.push_back(ref);
        std::vector<double> list;
        const bool above = p > final_pitch + kEps;
        const bool below = p < final_pitch - kEps;
        // A voice stays on its side of the melody. One in unison with it gets no range, just its
        // own pitch if that is a chord tone; if not, its list stays empty and the search is called
        // off.
        if (above || below) {
            const double h = static_cast<double>(round_saturating(ref));
            // Candidates lie within an octave of the reference: for reference 65, a final melody
            // note of 60 and C major, a voice above gets 64, 67, 72 and 76 as far as lowest and
            // highest allow.
            list = range_collect(h - 12, h + 12, [&](double x) {
                if (!is_chord_tone(x) || !(lowest <= x && x <= highest)) return false;
                return above ? x > final_pitch + kEps : x < final_pitch - kEps;
            });
        }
        // The present pitch competes even when it lies outside that range, so keeping a voice in
        // place remains possible.
        if (is_chord_tone(p) && std::none_of(list.begin(), list.end(), [&](double x) { return std::fabs(x - p) < kEps; }))
            list.push_back(p);
        candidates.push_back(std::move(list));
    }

    std::optional<int> third, fifth;
    auto has = [&](int c) { return std::find(chord.begin(), chord.end(), c) != chord.end(); };
    // The minor third is looked for first and wins if the chord holds both. For root 7 with
    // classes 7, 11, 2 there is no 10, so 11 is the third, and the fifth is (7 + 7) % 12 = 2.
    if (has((root + 3) % 12)) third = (root + 3) % 12;
    else if (has((root + 4) % 12)) third = (root + 4) % 12;
    for (int iv : {7, 6, 8})
        if (has((root + iv) % 12)) {
            fifth = (root + iv) % 12;
            break;
        }

    // Builds the full final sonority with `chosen` laid over the movable voices and the held ones
    // left as they are. It relies on `movable` being in ascending order, since k moves forward
    // just once per match.
    auto sonority_of = [&](const std::vector<double>& chosen) {
        std::vector<SonorityEntry> s;
        std::size_t k = 0;
        for (std::size_t i = 0; i < finals.size(); ++i) {
            double p = voices[finals[i].voice].notes[finals[i].note].pitch;
            if (k < movable.size() && movable[k] == i) p = chosen[k++];
            s.push_back({static_cast<double>(finals[i].voice), p});
        }
        s.push_back({kMelodySonorityId, final_pitch});
        return s;
    };
    // The present ending sets the limits, so a fault it already has does not rule out a candidate
    // with as many.
    const SonorityCounts base = sonority_motion_counts(previous, sonority_of(current), tonic);
    // One leading tone is tolerated even when the present ending has none.
    const unsigned leading_allowance = std::max(base.leading_tones, 1u);

    std::optional<std::vector<double>> best;
    RankKey best_key;
    const bool searchable = std::none_of(candidates.begin(), candidates.end(), [](const auto& l) { return l.empty(); });
    if (searchable) {
        thin_candidates(candidates, reference);
        std::vector<std::size_t> odometer(candidates.size(), 0);
        std::vector<double> chosen(candidates.size());
        while (true) {
            for (std::size_t i = 0; i < candidates.size(); ++i) chosen[i] = candidates[i][odometer[i]];
            ++report.combinations_tried;
            const auto sonority = sonority_of(chosen);
            const SonorityCounts k = sonority_motion_counts(previous, sonority, tonic);
            // The chain stops at the first gate that fails, so a combination adds to one rejection
            // count at most; the number is its index in report.rejections.
            int veto = -1;
            if (gates.crossings && k.crossings > base.crossings) veto = 0;
            else if (gates.wideGaps && k.wide_gaps > base.wide_gaps) veto = 1;
            else if (gates.hiddenPerfects && k.hidden_perfect > base.hidden_perfect) veto = 2;
            else if (gates.parallelPerfects && k.parallel_perfects > base.parallel_perfects) veto = 3;
            else if (gates.leadingTones && k.leading_tones > leading_allowance) veto = 4;
            else if (gates.badLeaps && k.bad_leaps > base.bad_leaps) veto = 5;
            if (veto >= 0) {
                ++report.rejections[static_cast<std::size_t>(veto)];
            } else {
                RankKey key{final_chord_coverage(sonority, final_pitch, root, third, fifth), 0, {}};
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    // Distances are rounded to whole semitones before they are added, so tiny
                    // fractions do not decide the ranking.
                    key.motion += round_saturating(std::fabs(chosen[i] - reference[i]));
                    key.pitches.push_back(round_saturating(chosen[i]));
                }
                if (!best || key.less_than(best_key)) {
                    best = chosen;
                    best_key = std::move(key);
                }
            }
            // Counts like an odometer with the first voice fastest: lists of 2 and 3 give (0,0),
            // (1,0), (0,1) and so on, six in all. A carry past the last voice ends the search.
            std::size_t i = 0;
            while (i < odometer.size() && ++odometer[i] == candidates[i].size()) odometer[i++] = 0;
            if (i == odometer.size()) break;
        }
    }

    const bool all_chord_tones = std::all_of(current.begin(), current.end(), is_chord_tone);
    bool apply = false;
    // An ending with a non-chord tone takes the best survivor whatever its coverage, since the
    // candidates are all chord tones.
    if (!all_chord_tones) {
        if (best) apply = true;
        else report.left_unresolved = 1;
    } else {
        const ChordCoverage now = final_chord_coverage(sonority_of(current), final_pitch, root, third, fifth);
        // An ending made of chord tones gives way only to strictly better coverage; less movement
        // alone does not justify a change.
        if (best && best_key.coverage < now) apply = true;
        else report.kept_complete = 1;
    }
    if (apply) {
        for (std::size_t k = 0; k < movable.size(); ++k) {
            Note& n = voices[finals[movable[k]].voice].notes[finals[movable[k]].note];
            // A voice whose chosen pitch equals its present one is neither written nor counted.
            if (std::fabs((*best)[k] - n.pitch) > kEps) {
                n.pitch = (*best)[k];
                ++report.notes_changed;
            }
        }
    }
    return report;
}

}  // namespace cantor::engine
