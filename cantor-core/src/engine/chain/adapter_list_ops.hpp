// Small collect and filter operations of the adapters and checks: one pass in input order, a new
// list for the caller. Tests that belong to other modules are passed in as callables.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/theory/dp_rows.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"

namespace cantor::engine {

// ---- Collectors ----

template <typename Record, typename CurrentFn>
std::vector<double> slot_current_pitches(const std::vector<Record>& records, CurrentFn current) {
    std::vector<double> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(current(r));
    return out;
}

std::vector<double> note_starts(const std::vector<Note>& notes);

// Per record, a row of absent entries as long as its list.
template <typename Record, typename ItemsFn>
std::vector<std::vector<std::optional<double>>> empty_option_rows(const std::vector<Record>& records, ItemsFn items) {
    std::vector<std::vector<std::optional<double>>> rows;
    rows.reserve(records.size());
    for (const Record& r : records) rows.emplace_back(items(r).size());
    return rows;
}

// The same rows as index_lists, +infinity rows, unset back-pointers and one NaN per record, under
// the names the adapters' search code uses.
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> candidate_index_ramps(const std::vector<Record>& records, ItemsFn items) {
    return index_lists(records, items);
}
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> dp_rows_infinite(const std::vector<Record>& records, ItemsFn items) {
    return cost_rows_infinite(records, items);
}
template <typename Record, typename ItemsFn>
std::vector<std::vector<std::uint64_t>> dp_backpointers_unset(const std::vector<Record>& records, ItemsFn items) {
    return unset_link_rows(records, items);
}
template <typename Record>
std::vector<double> nan_per_record(const std::vector<Record>& records) {
    return nan_row_per_record(records);
}

// "I" once per value.
std::vector<std::string> numeral_I_per_value(const std::vector<double>& values);

std::vector<std::string> chord_labels_of_states(const std::vector<ChordState>& states);

// Per record, the position of the first candidate pair equal to the current pair (both members
// equal), or nothing when the current pair is not among the candidates, so that a missing pair is
// never mistaken for the first candidate (value_or(0) gives the old reading).
template <typename Record, typename PairsFn, typename CurrentFn>
std::vector<std::optional<double>> current_pair_positions(const std::vector<Record>& records, PairsFn pairs,
                                                          CurrentFn current) {
    std::vector<std::optional<double>> out;
    out.reserve(records.size());
    for (const Record& r : records) {
        const auto& candidates = pairs(r);
        const auto& now = current(r);
        std::optional<double> position;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].first == now.first && candidates[i].second == now.second) {
                position = static_cast<double>(i);
                break;
            }
        }
        out.push_back(position);
    }
    return out;
}

std::vector<std::pair<double, double>> first_two_of_triples(const std::vector<std::array<double, 3>>& triples);

// Voice-search record packaging: per item an absent number, a one-item member list, a copy of the
// label, three absent texts and the pair.
template <typename Item>
struct SingleMemberRecord {
    std::optional<double> number;
    std::vector<Item> members;
    std::string label;
    std::optional<std::string> text_a;
    std::optional<std::string> text_b;
    std::optional<std::string> text_c;
    std::pair<double, double> pair;
};

template <typename Item>
std::vector<SingleMemberRecord<Item>> wrap_single_member_records(std::vector<Item> items, const std::string& label,
                                                                 std::pair<double, double> pair) {
    std::vector<SingleMemberRecord<Item>> out;
    out.reserve(items.size());
    for (Item& item : items) {
        SingleMemberRecord<Item> record;
        record.members.push_back(std::move(item));
        record.label = label;
        record.pair = pair;
        out.push_back(std::move(record));
    }
    return out;
}

// 0 "soprano", 1 "alto", 2 "tenor", 3 "bass"; any other code names no role (a broken invariant).
std::vector<std::string> satb_role_names(const std::vector<std::uint8_t>& codes);

// a, a + 1, ..., b - 1; empty when b <= a.
std::vector<std::int64_t> index_range(std::int64_t a, std::int64_t b);

template <typename T>
std::vector<T> chain_collect(const std::optional<std::vector<T>>& first, const std::optional<std::vector<T>>& second) {
    std::vector<T> out;
    if (first) out.insert(out.end(), first->begin(), first->end());
    if (second) out.insert(out.end(), second->begin(), second->end());
    return out;
}

// The pitch of note k - 1 of each voice with at least k notes; empty for k = 0.
std::vector<double> pitches_at_previous_slot(const std::vector<Voice>& voices, std::size_t k);

// The root that chord_symbol_quality reports for the chord sounding at each position (absent where
// it reports none), asked with the position's index as the fallback index.
std::vector<std::optional<double>> chord_roots_at_positions(const std::vector<double>& positions,
                                                            const std::vector<ChordEvent>& chords, double tonic);

// ---- Filters ----

std::vector<double> keep_below(const std::vector<double>& values, double bound);

// Entries different from v; a NaN entry counts as different, so v = NaN keeps every entry.
std::vector<double> keep_not_equal(const std::vector<double>& values, double v);

// The values of the pairs whose key differs from k.
template <typename Key, typename Value>
std::vector<Value> keep_other_than(const std::vector<std::pair<Key, Value>>& pairs, const Key& k) {
    std::vector<Value> out;
    for (const auto& [key, value] : pairs) {
        if (!(key == k)) out.push_back(value);
    }
    return out;
}

// One harmony voice of the interval-family export validation: its side, its name and a pitch.
struct ValidationVoiceRecord {
    std::string side;
    std::string name;
    double pitch = 0.0;
};

std::vector<const ValidationVoiceRecord*> keep_differing_texts(const std::vector<ValidationVoiceRecord>& records);
std::vector<const ValidationVoiceRecord*> records_named(const std::vector<ValidationVoiceRecord>& records,
                                                        std::string_view name);
std::vector<const ValidationVoiceRecord*> records_on_side(const std::vector<ValidationVoiceRecord>& records,
                                                          std::string_view side);

// Pitches of the records the given test accepts (the chain's side/style test or its finding filter).
template <typename Accepts>
std::vector<double> pitches_passing(const std::vector<ValidationVoiceRecord>& records, Accepts accepts) {
    std::vector<double> out;
    for (const ValidationVoiceRecord& r : records) {
        if (accepts(r)) out.push_back(r.pitch);
    }
    return out;
}
template <typename SideStyleTest>
std::vector<double> pitches_passing_side_style_test(const std::vector<ValidationVoiceRecord>& records,
                                                    SideStyleTest test) {
    return pitches_passing(records, test);
}
template <typename FindingFilter>
std::vector<double> pitches_passing_finding_filter(const std::vector<ValidationVoiceRecord>& records,
                                                   FindingFilter filter) {
    return pitches_passing(records, filter);
}

// Pitches below the reference, within [floor, ceiling], on an allowed class when a list is given.
std::vector<double> pitches_below_reference_in_bounds(const std::vector<double>& pitches, double reference,
                                                      double floor, double ceiling,
                                                      const std::optional<std::vector<double>>& allowed);

// The whole numbers lo..hi (as floats) that the final-note-chord pitch test accepts. A bound that
// is not finite collects nothing (the walk would never end).
template <typename PitchTest>
std::vector<double> range_collect(double lo, double hi, PitchTest accepts) {
    std::vector<double> out;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
    for (double x = lo; x <= hi;) {
        if (accepts(x)) out.push_back(x);
        const double next = x + 1.0;
        if (next == x) break;
        x = next;
    }
    return out;
}

// The (above, below) counts of the voices that give them; voices without counts are skipped.
template <typename VoiceNotes, typename SideCountFn>
auto collect_voice_side_counts(const std::vector<VoiceNotes>& voice_notes, SideCountFn counts) {
    using Counts = typename std::invoke_result_t<SideCountFn&, const VoiceNotes&>::value_type;
    std::vector<Counts> out;
    for (const VoiceNotes& notes : voice_notes) {
        if (auto c = counts(notes)) out.push_back(*c);
    }
    return out;
}

}  // namespace cantor::engine
