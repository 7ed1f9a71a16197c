/*
 * Remembers work done on a texture's notes so it can be reused: bounds per event, part and pitch,
 * candidate lists per note, and looks by digest. size_for has to run first, because the other
 * methods index by its part and note counts. When the texture changes, drop clears only bounds;
 * candidate lists and looks stay and are matched by their inputs or digest.
 */
#include "engine/routes/guard_reads.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

void GuardReads::size_for(const GuardTexture& texture, bool keep) {
    keep_ = keep;
    parts_ = texture.parts;
    events_ = texture.events;
    // Only addresses are kept, so the texture must outlive this object's use of them.
    first_ = &texture.first;
    last_ = &texture.last;
    note_counts_.resize(parts_);
    for (std::size_t p = 0; p < parts_; ++p) note_counts_[p] = texture.first[p].size();
    note_changes_.resize(note_counts_);
    alone_.resize(note_counts_);
}

void GuardReads::drop(TextureChange change, const NoteRef& r) {
    ++generation_;
    if (change == TextureChange::pitches || bounds_.empty()) return;
    if (change == TextureChange::leave_lines) {
        std::fill(bounds_.begin(), bounds_.end(), std::uint8_t{0});
        return;
    }
    // Tested before the cast, which would turn a negative event into a huge index.
    const std::int32_t first = (*first_)[r.part][r.note];
    if (first < 0) return;
    for (auto e = static_cast<std::size_t>(first); e <= static_cast<std::size_t>((*last_)[r.part][r.note]); ++e) {
        // Bounds run by event, then part, then pitch: with 4 parts, event 2 of part 1 starts at 9
        // * kPitches.
        const auto from = bounds_.begin() + static_cast<std::ptrdiff_t>((e * parts_ + r.part) * kPitches);
        std::fill(from, from + kPitches, std::uint8_t{0});
    }
}

namespace {

bool same_list_from(const CandidatesBuiltFrom& a, const CandidatesBuiltFrom& b) {
    // NaN never equals itself, so without this case a list built from one would never be found
    // again.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.ranked == b.ranked && a.class_count == b.class_count &&
           std::equal(a.classes.begin(), a.classes.begin() + static_cast<std::ptrdiff_t>(a.class_count), b.classes.begin()) &&
           a.original == b.original && same(a.before, b.before) && same(a.after, b.after) && a.min == b.min && a.max == b.max;
}

}  // namespace

// The returned pointer holds only until keep_candidates next changes this note's lists.
const std::vector<Candidate>* GuardReads::candidates(const NoteRef& r, const CandidatesBuiltFrom& from) const {
    if (!keep_ || candidates_.empty()) return nullptr;
    for (const CandidatesRead& known : candidates_[r.part][r.note]) {
        if (same_list_from(known.from, from)) return &known.list;
    }
    return nullptr;
}

void GuardReads::keep_candidates(const NoteRef& r, const CandidatesBuiltFrom& from, std::span<const Candidate> list) {
    if (!keep_) return;
    if (candidates_.empty()) {
        candidates_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) candidates_[p].resize(note_counts_[p]);
    }
    std::vector<CandidatesRead>& kept = candidates_[r.part][r.note];
    // The oldest list sits in front and goes first; a lookup does not renew its place.
    if (kept.size() == kCandidatesReadPerNote) kept.erase(kept.begin());
    kept.push_back(CandidatesRead{from, std::vector<Candidate>(list.begin(), list.end())});
}

const MendLook* GuardReads::look(std::uint64_t digest) const {
    if (!keep_) return nullptr;
    const auto known = looks_.find(digest);
    return known == looks_.end() ? nullptr : &known->second;
}

void GuardReads::keep_look(std::uint64_t digest, const MendLook& look) {
    if (keep_) looks_[digest] = look;
}

}  // namespace cantor::engine
