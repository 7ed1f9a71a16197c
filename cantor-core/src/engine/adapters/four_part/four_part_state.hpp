// The working state of one call of the four-part integrity pass: the voices it rewrites, the part
// each added voice sings, the layout flags and the chain's settings it reads. Built by the pass's
// entry and lent to every four-part operation; only the voices change during the call.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Part roles: 0 soprano, 1 alto, 2 tenor, 3 bass; a smaller role is a higher part.
inline constexpr std::uint8_t kSoprano = 0, kAlto = 1, kTenor = 2, kBass = 3;
// No neighbouring part.
inline constexpr std::uint8_t kNoPart = 4;

// One added voice's note that sounds at a slot.
struct SlotMember {
    std::size_t voice = 0;
    std::size_t note = 0;
    std::size_t group_index = 0;  // place within its side, nearest the melody first
    std::size_t group_size = 0;
    std::uint8_t part = kAlto;
    bool below = false;
};

// What the slot view remembers between calls: per voice the note count it last saw and whether the
// notes run in order (starts and ends never falling), so that a slot's notes are found by binary
// search; and each slot's members, valid until a note is split or a voice's note count changes.
struct SlotMemberIndex {
    std::vector<std::size_t> note_counts;
    std::vector<char> ordered;
    std::vector<std::vector<SlotMember>> members;
    std::vector<std::uint64_t> stamp;  // generation + 1 when members[k] is valid
    std::uint64_t generation = 0;
};

// The last few results of a search, each under the bits of everything it read. A result found
// again, or kept, counts as just met; when full, a new one takes the place of the one least
// recently met. Entries stay where they are: a look-up compares a digest of the key first.
template <class Result, std::size_t Kept>
class RecentSearches {
public:
    const Result* find(const std::vector<std::uint64_t>& key) {
        const std::uint64_t digest = digest_of(key);
        for (Entry& e : entries_) {
            if (e.digest != digest || e.key != key) continue;
            e.met = ++clock_;
            return &e.result;
        }
        return nullptr;
    }
    const Result& keep(const std::vector<std::uint64_t>& key, Result result) {
        Entry* slot = nullptr;
        if (entries_.size() < Kept) {
            slot = &entries_.emplace_back();
        } else {
            slot = &*std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.met < b.met; });
        }
        slot->digest = digest_of(key);
        slot->met = ++clock_;
        slot->key = key;
        slot->result = std::move(result);
        return slot->result;
    }

private:
    struct Entry {
        std::uint64_t digest = 0;
        std::uint64_t met = 0;
        std::vector<std::uint64_t> key;
        Result result;
    };
    static std::uint64_t digest_of(const std::vector<std::uint64_t>& key) {
        std::uint64_t h = 14695981039346656037ull;
        for (std::uint64_t word : key) h = (h ^ word) * 1099511628211ull;
        return h;
    }
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

// What the slot searches remember. Each slot's last few best voicings: the clean-ups move a slot
// back and forth between a few voicings, so an older input often comes back. The latest best
// voicings and whole option lists (every combination, best first) of any slot: a melody that
// repeats itself asks for equal searches at other slots, and the pair re-voicing asks for the same
// slots' lists again and again while the sweeps pass.
using SlotBestVoicings = RecentSearches<std::optional<AssignmentRecord>, 4>;
using RecentBestVoicings = RecentSearches<std::optional<AssignmentRecord>, 64>;
using RecentVoicingOptions = RecentSearches<std::shared_ptr<const std::vector<AssignmentRecord>>, 16>;

struct SatbIntegrityState {
    std::vector<Voice>* voices = nullptr;
    const std::vector<Note>* melody = nullptr;
    std::vector<std::uint8_t> voice_roles;
    const AdapterBounds* bounds = nullptr;  // answers the side ceilings
    const OptionalPitchClassLists* slot_pitch_classes = nullptr;
    const std::vector<double>* slot_roots = nullptr;
    const OptionalTexts* slot_qualities = nullptr;
    const std::vector<double>* scale_pitch_classes = nullptr;
    std::size_t bass_voice_index = 0;
    double bass_floor = 28.0;
    double voice_floor = 40.0;
    std::size_t voices_above = 0;
    std::size_t voices_below = 0;
    std::size_t parts_above_melody = 0;
    bool is_3v_two_above = false;
    bool is_tenor_or_soprano_3v = false;
    bool is_alto_3v = false;
    bool is_alto_2v = false;
    bool is_tenor_2v_split = false;
    bool is_tenor_2v_above = false;
    bool is_tenor_1v_below = false;
    bool is_tenor_3v = false;
    bool is_soprano_2v = false;
    bool is_soprano_3v = false;
    bool is_bass_2v = false;
    bool is_bass_3v = false;
    std::uint8_t melody_role = kAlto;
    std::uint8_t role_above_melody = kNoPart;
    std::uint8_t role_below_melody = kNoPart;
    SlotMemberIndex member_index;
    std::vector<SlotBestVoicings> slot_best_voicings;  // by slot
    RecentBestVoicings recent_best_voicings;
    RecentVoicingOptions recent_voicing_options;
    std::vector<std::uint64_t> slot_voicing_key_scratch;  // the memo look-up's key, its room reused

    std::size_t voice_count() const { return voices->size(); }
    std::size_t melody_len() const { return melody->size(); }
    // The highest pitch allowed for voices below the melody, or above it.
    double side_ceiling(std::size_t voice, bool below) const;
    // Any close-melody flag: a voice within two semitones of the melody counts as clashing.
    bool close_melody_rule() const { return is_alto_3v || is_alto_2v || is_bass_3v || is_soprano_3v; }
};

}  // namespace cantor::engine
