/*
 * Redistributes pitches among voices so that they rise with the voice number above the melody and
 * fall with it below; the pitches stay the same and only their owners change. With a melody,
 * order_voices_at_melody_notes groups the sounding notes at each melody note through a callback.
 * Without one, fixed groups built from the side and the above-voice count are sorted at each note
 * index.
 */
#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"

#include <cmath>
#include <utility>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

using NoteRef = std::pair<std::size_t, std::size_t>;

// Sorts the listed notes' pitches (ascending or descending) and writes them back in list order.
void deal_in_order(std::vector<Voice>& voices, const std::vector<NoteRef>& refs, bool descending) {
    if (refs.size() < 2) return;
    // The pitches are copied first because the write-back overwrites them. Voices at 67, 64, 72
    // become 64, 67, 72 ascending or 72, 67, 64 descending.
    std::vector<double> pitches;
    for (const auto& [v, k] : refs) pitches.push_back(voices[v].notes[k].pitch);
    stable_sort_by_key(pitches, [&](double p) { return descending ? -p : p; }, "voice pitches are numbers");
    for (std::size_t r = 0; r < refs.size(); ++r) voices[refs[r].first].notes[refs[r].second].pitch = pitches[r];
}

// Number of leading voices that belong above the melody: for `Both` a missing count means one, for
// `Above` it means all voices.
std::size_t split_without_melody(const AdapterContext& c, std::size_t count) {
    const double n = static_cast<double>(count);
    double s = 0.0;
    if (c.side_kind == Side::Above) {
        s = c.above_voice_count && *c.above_voice_count < n ? *c.above_voice_count : n;
    } else if (c.side_kind == Side::Both) {
        s = std::min(c.above_voice_count.value_or(1.0), n);
    }
    // A NaN count passes through std::min in the `Both` case; 0 then puts all voices in the group
    // below.
    if (std::isnan(s)) return 0;
    return saturating_index(std::max(s, 0.0));
}

}  // namespace

std::vector<double> slot_pitches(const std::vector<Voice>& voices, const std::vector<std::size_t>& group,
                                 std::size_t slot) {
    std::vector<double> out;
    for (std::size_t v : group) {
        // Skipping a short voice shifts later positions, which is why the caller below compares
        // sizes before writing back.
        if (slot < voices[v].notes.size()) out.push_back(voices[v].notes[slot].pitch);
    }
    return out;
}

void order_voices_at_melody_notes(std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                  const std::function<int(std::size_t, double, std::size_t)>& group_of) {
    const std::size_t n = std::min(count, voices.size());
    // Only pitches move here, so each voice's notes are indexed once for all melody notes.
    std::vector<SoundingWindowIndex> sounding;
    sounding.reserve(n);
    for (std::size_t v = 0; v < n; ++v) sounding.emplace_back(voices[v].notes);
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const Note& m = melody[i];
        const double from = m.start;
        double to = m.duration > 0 ? m.start + m.duration : m.start;
        // A melody note without duration would give an empty window, so it gets a width of 0.01.
        if (to <= from) to = from + 0.01;
        std::vector<NoteRef> up, down;
        for (std::size_t v = 0; v < n; ++v) {
            const auto k = sounding[v].at(from, to);
            if (!k) continue;
            // The pitch is read afresh, so a note held across two melody notes can be dealt twice,
            // the second time from the first result.
            const int group = group_of(v, voices[v].notes[*k].pitch, i);
            if (group > 0) up.emplace_back(v, *k);
            else if (group < 0) down.emplace_back(v, *k);
        }
        deal_in_order(voices, up, false);
        deal_in_order(voices, down, true);
    }
}

void output_adapter_final_same_side_voice_order(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    const std::size_t n = std::min(count, voices.size());
    if (c.side_kind == Side::None || n <= 1) return;
    std::size_t slots = voices[0].notes.size();
    for (std::size_t v = 0; v < n; ++v) slots = std::min(slots, voices[v].notes.size());
    // One voice without notes ends the pass, even when there is a melody.
    if (slots == 0) return;

    if (c.melody && !c.melody->empty()) {
        const std::vector<Note>& melody = *c.melody;
        // The side comes from the pitch, not the voice number; a note in unison with the melody
        // gets 0 and is left alone.
        order_voices_at_melody_notes(voices, n, melody, [&](std::size_t, double p, std::size_t i) {
            return p > melody[i].pitch ? 1 : p < melody[i].pitch ? -1 : 0;
        });
        return;
    }

    const std::size_t split = std::min(split_without_melody(c, n), n);
    std::vector<std::pair<std::vector<std::size_t>, bool>> groups;
    if (c.side_kind == Side::Above) {
        // Voices from `split` on are in no group here and keep their pitches.
        groups.emplace_back(voice_range(0, split), false);
    } else if (c.side_kind == Side::Below) {
        groups.emplace_back(voice_range(0, n), true);
    } else {
        groups.emplace_back(voice_range(0, split), false);
        groups.emplace_back(voice_range(split, n), true);
    }
    // Stops at the shortest voice's length; later notes of longer voices are not reordered.
    for (std::size_t k = 0; k < slots; ++k) {
        for (const auto& [group, descending] : groups) {
            if (group.size() < 2) continue;
            std::vector<double> pitches = slot_pitches(voices, group, k);
            if (pitches.size() != group.size()) continue;
            const bool down = descending;  // clang 14 cannot capture a structured binding
            stable_sort_by_key(pitches, [&](double p) { return down ? -p : p; }, "voice pitches are numbers");
            for (std::size_t r = 0; r < group.size(); ++r) voices[group[r]].notes[k].pitch = pitches[r];
        }
    }
}

}  // namespace cantor::engine
