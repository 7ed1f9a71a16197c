// Three or more voices above the melody: per slot the cheapest strictly ascending voicing of
// near moves and chord tones replaces the present one when it is clearly better, a remaining
// non-chord tone moves onto the triad, and every slot ends in ascending voice order.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"
#include "engine/adapters/basic_triads/three_voice_above_voicing.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

using three_voice_above::AboveCostInputs;
using three_voice_above::Classes;

constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The search grows as 14^n: past the most voices a request offers, the present voicing stays
// and only the chord-tone repair and the ordering run.
constexpr std::size_t kMostSearchedVoices = 6;

// How many of the first voices are re-voiced; 0 when a gate on the side fails.
std::size_t selected_voice_count(Side side, std::size_t count, std::optional<double> above) {
    if (side == Side::Above) return count;
    // The negated comparison also turns away a NaN count. A fractional count is cut down: four
    // voices with 2.5 above give 2.
    if (side != Side::Both || !above || !(*above >= 2.0)) return 0;
    const double n = std::min(static_cast<double>(count), *above);
    if (std::isnan(n)) return 0;
    return static_cast<std::size_t>(n);
}

// What one slot's search reads: `present` holds the pitches of the re-voiced voices before any
// change, `others` those of the remaining voices. An absent triad means that no chord was found
// for the slot.
struct AboveSlot {
    double melody = 0.0;
    std::optional<std::vector<double>> triad;
    std::vector<double> present;
    bool crossing = false;
    std::vector<double> others;
};

void chord_tone_repair(std::vector<Voice>& voices, std::size_t q, const AboveSlot& slot, const AboveCostInputs& in,
                       const std::vector<double>& floors, double ceiling, const Classes& allowed) {
    // The caller must have checked that the triad is present. Pitches are read from the voices and
    // not from slot.present, because the search may already have rewritten them.
    const std::vector<double>& triad = *slot.triad;
    const double m = slot.melody;
    const std::size_t n = floors.size();
    std::vector<double> s(n);
    for (std::size_t j = 0; j < n; ++j) s[j] = voices[j].notes[q].pitch;
    double r = three_voice_above::above_stack_cost(s, in);
    // Goes from the first voice up and stores each accepted move in `s`, so the next voice's
    // window and cost start from the repaired neighbour.
    for (std::size_t l = 0; l < n; ++l) {
        const double g = s[l];
        if (contains_value(triad, pitch_class(g))) continue;
        // The window keeps a semitone clear of the melody and of both neighbours, which preserves
        // the ascending order. With melody 60, floor 55, neighbours 64 and 69 and ceiling 84 it
        // runs from 65 to 68.
        double low = std::max(m + 1.0, floors[l]);
        if (l > 0) low = std::max(low, s[l - 1] + 1.0);
        double high = ceiling;
        if (l + 1 < n) high = std::min(high, s[l + 1] - 1.0);
        if (!(low <= high) || std::isnan(low) || std::isnan(high)) continue;
        std::vector<double> candidates;
        // Each triad tone is placed from two octaves below to two above these starting points;
        // nearby points share octaves, hence the unique insertion.
        for (double a : {g, m + 2, m + 4, m + 5, m + 7, m + 9, m + 12}) {
            const double o = std::floor(a / 12.0);
            for (double c : triad)
                for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(candidates, 12.0 * (o + k) + c);
        }
        double best = 0.0, best_cost = kInf, best_move = kInf;
        bool found = false;
        std::vector<double> trial = s;
        for (double e : candidates) {
            if (!(low <= e && e <= high && e != g && e > m)) continue;
            if (allowed && !contains_value(*allowed, pitch_class(e))) continue;
            trial[l] = e;
            const double cost = three_voice_above::above_stack_cost(trial, in), move = std::fabs(e - g);
            // A clearly lower cost wins and a tie goes to the shorter move. An infinite cost
            // cannot win, since infinity minus infinity is NaN and fails both comparisons.
            if (best_cost - cost > kTie || (std::fabs(cost - best_cost) <= kTie && move < best_move)) {
                best = e, best_cost = cost, best_move = move, found = true;
            }
        }
        // A move of up to four semitones is accepted even if the stack gets dearer; a longer one
        // must lower the running cost `r`.
        if (found && contains_value(triad, pitch_class(best)) && (best_move <= 4.0 || r - best_cost > kTie)) {
            s[l] = best;
            r = best_cost;
        }
    }
    for (std::size_t j = 0; j < n; ++j) voices[j].notes[q].pitch = s[j];
}

}  // namespace

// Works slot by slot: gathers candidates for each voice, searches for the cheapest ascending
// voicing, then repairs leftover non-chord tones. A separate loop at the end orders the voices in
// every slot.
void output_adapter_basic_triads_3v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.side_kind == Side::None) return;
    if (context.style != StyleId::BasicTriads) return;
    if (count < 3) return;
    const std::size_t n = std::min(selected_voice_count(context.side_kind, count, context.above_voice_count),
                                   voices.size());
    if (n < 2) return;

    const std::vector<Note>& melody = *context.melody;
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<SlotLabel> no_labels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : no_labels;
    // Without the register record there is no window: no candidate passes, only the ordering runs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double ceiling = context.bounds ? context.bounds->above_ceiling : nan;
    // Without a pivot or bounds the index is -1, which matches no voice, so all of them get the
    // inner floor.
    const double bass_index = context.pivot.value_or(context.bounds ? context.bounds->bass_voice_index : -1.0);
    const double bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : nan);
    const double inner_floor = context.params_as<BasicTriads3vAboveParams>().inner_floor;
    Classes allowed;
    // An absent scale and an empty one both leave `allowed` unset, which lifts the restriction.
    if (context.scale && !context.scale->empty()) allowed = pitch_classes(*context.scale);

    std::vector<std::size_t> selected(n);
    for (std::size_t j = 0; j < n; ++j) selected[j] = j;
    const std::size_t slots = min_note_count_of_voices(voices, selected, voices[0].notes.size());
    std::vector<double> floors(n);
    for (std::size_t j = 0; j < n; ++j) floors[j] = static_cast<double>(j) == bass_index ? bass_floor : inner_floor;

    for (std::size_t q = 0; q < slots; ++q) {
        const double t = voices[0].notes[q].start;
        AboveSlot slot;
        slot.melody = melody_note_for(melody, q, t)->pitch;
        slot.triad = three_voice_above::slot_chord_triad(labels, t, tonic);
        for (std::size_t j = 0; j < n; ++j) slot.present.push_back(voices[j].notes[q].pitch);
        // A voice exactly on the melody counts as crossing too.
        slot.crossing = std::any_of(slot.present.begin(), slot.present.end(),
                                    [&](double p) { return p <= slot.melody; });
        for (std::size_t v = n; v < voices.size(); ++v)
            if (q < voices[v].notes.size()) slot.others.push_back(voices[v].notes[q].pitch);

        const std::vector<double>* triad = slot.triad ? &*slot.triad : nullptr;
        std::vector<std::vector<double>> candidates(n);
        bool every_voice_has_one = true;
        for (std::size_t j = 0; j < n && every_voice_has_one; ++j) {
            candidates[j] = three_voice_above::build_voice_candidates(slot.present[j], slot.melody, triad, allowed,
                                                                      floors[j], ceiling, j, n);
            every_voice_has_one = !candidates[j].empty();
        }
        // One voice without candidates leaves the slot's search and repair undone; the ordering
        // loop still reaches it.
        if (!every_voice_has_one) continue;

        // Holds pointers into `slot` and `allowed`, so both must stay alive and unchanged while
        // costs are computed. The repair gets the same inputs and still measures against the
        // pitches from before the search.
        const AboveCostInputs in{&slot.present, slot.melody, triad, slot.crossing, &slot.others, &allowed};
        std::vector<double> best = slot.present;
        const double present_cost = three_voice_above::above_stack_cost(slot.present, in);
        double best_cost = present_cost;
        // `best` and `best_cost` start as the present voicing and are passed on for the search to
        // update. With more than six voices they stay as they are, and no rewrite follows.
        if (n <= kMostSearchedVoices) three_voice_above::search_ascending_voicings(candidates, best, best_cost, in);
        // A slot with a voice at or under the melody changes more readily: a saving of 26 is
        // enough there but not elsewhere.
        const double margin = slot.crossing ? 24.0 : 30.0;
        if (best != slot.present && present_cost - best_cost >= margin) {
            for (std::size_t j = 0; j < n; ++j) voices[j].notes[q].pitch = best[j];
        }
        if (slot.triad) chord_tone_repair(voices, q, slot, in, floors, ceiling, allowed);
    }

    // Only pitches are exchanged between the voices; each note keeps its own start. Afterwards the
    // first voice holds the lowest pitch.
    for (std::size_t q = 0; q < slots; ++q) {
        std::vector<double> pitches(n);
        for (std::size_t j = 0; j < n; ++j) pitches[j] = voices[j].notes[q].pitch;
        // Insertion keeps equal pitches in order and never moves a NaN past anything.
        for (std::size_t j = 1; j < n; ++j)
            for (std::size_t k = j; k > 0 && pitches[k] < pitches[k - 1]; --k) std::swap(pitches[k], pitches[k - 1]);
        for (std::size_t j = 0; j < n; ++j) voices[j].notes[q].pitch = pitches[j];
    }
}

}  // namespace cantor::engine
