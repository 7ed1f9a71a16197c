// What the style-rules guard reads of the texture again and again and keeps until what it read changes: its
// mends weigh each candidate of hundreds of notes again for every pair, passage, restack and look, and under a
// melody of ringing notes they mend thousands. The guard says what changed through one entry point, `drop`;
// each kept read says below what it reads and what drops it. A read kept is what reading afresh gives, so
// keeping none (the engine switch CW_NO_GUARD_READS) changes no answer, only the time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/routes/guard_texture.hpp"

namespace cantor::engine {

// A pitch a mend may move a note to, and what orders it among the note's others.
struct Candidate {
    double pitch;
    int priority;  // lower first
    double cost;
    double distance;
};

// What a note moved alone to a pitch breaks, as the guard's order and parallel checks read it with the other
// moved parts left out: the parts it crosses, meets or newly moves in parallel with, whether it breaks what no
// partner could clear, and the change it makes to the goal's target.
struct AloneRead {
    bool read = false;
    bool breaks = false;
    PartMask partners = 0;
    int target_change = 0;
};

// A look of the bound's mends at a note: what it read (a second digest), and what it did: the moves it
// took (in batches, one a move), what it weighed off the budget (a stretch before and after each raise of
// a last resort), and the note's range, way beside the melody and partner searches after it.
struct MendLook {
    std::uint64_t check = 0;
    bool moved = false;
    bool fits = true;
    std::vector<long long> spends;
    std::vector<std::size_t> batch_ends;
    std::vector<NoteRef> notes;
    std::vector<double> pitches;
    VoiceRange range{};
    Beside between = Beside::sides;
    std::uint16_t paired = 0;
};

// What a note's list of candidates is built from: the classes (in order, with `ranked` whether each class comes
// before the next), the note's pitch, its neighbours' (NaN for none) and its range. The list is a function of
// these alone.
struct CandidatesBuiltFrom {
    static constexpr std::size_t kMaxClasses = 16;
    bool ranked = false;
    std::size_t class_count = 0;
    std::array<int, kMaxClasses> classes{};
    double original = 0.0, before = 0.0, after = 0.0, min = 0.0, max = 0.0;
};

// What changed of what the kept reads read.
enum class TextureChange {
    pitches,      // the voices' pitches: a move, or the voices put back as they came for another try
    note_way,     // the way one note keeps to the melody's notes beside the line
    leave_lines,  // whether the voices may leave their lines between the melody's notes
};

class GuardReads {
public:
    // Sized for the texture, whose grid and notes' events stay the guard's while it runs; with `keep` false
    // nothing is kept and every read is made afresh.
    void size_for(const GuardTexture& texture, bool keep);

    // The one entry point that drops kept reads: every read that reads what `change` changed (for a note's
    // way, note r's). The reads of the voices' pitches go at every change, as a note's way and the
    // leave-lines rule are read through the bound; the bound's own reads go where a way or that rule changed.
    void drop(TextureChange change, const NoteRef& r = {});

    // ---- Dropped at every change ----
    // Each is kept under a key besides the texture: the fault the read counts and whether a semitone against
    // a low melody outweighs (the guard's read_key).

    // A target counted part by part, at each event and voice of `voices` from `from` to `to`, summed: reads the
    // voices' pitches there and the bound (the way each note keeps beside the melody, the leave-lines rule).
    template <class Read>
    int target_count(std::uint32_t key, std::size_t from, std::size_t to, PartMask voices, Read&& read) {
        if (!keep_) return count_afresh(from, to, voices, read);
        if (targets_.read.empty()) {
            targets_.read.assign(events_ * parts_, 0);
            targets_.count.assign(events_ * parts_, 0);
        }
        if (targets_.generation != generation_ || targets_.key != key) {
            targets_.generation = generation_;
            targets_.key = key;
            ++targets_.stamp;
        }
        int count = 0;
        for (std::size_t e = from; e <= to; ++e) {
            for (std::size_t p = 1; p < parts_; ++p) {
                if (!(voices & part_bit(p))) continue;
                const std::size_t at = e * parts_ + p;
                if (targets_.read[at] != targets_.stamp) {
                    targets_.read[at] = targets_.stamp;
                    targets_.count[at] = read(e, p);
                }
                count += targets_.count[at];
            }
        }
        return count;
    }

    // What note r at `pitch` changes of a target counted part by part where it sounds, the other notes as
    // they are: reads the same as target_count.
    template <class Read>
    int note_change(std::uint32_t key, const NoteRef& r, double pitch, Read&& read) {
        return at_pitch(note_changes_, key, r, pitch, read);
    }

    // What note r moved alone to `pitch` breaks: reads the voices' pitches around it and, for the change to a
    // target counted part by part, the bound.
    template <class Read>
    AloneRead alone(std::uint32_t key, const NoteRef& r, double pitch, Read&& read) {
        return at_pitch(alone_, key, r, pitch, read);
    }

    // ---- Dropped where a note's way or the leave-lines rule changes ----

    // The bound's bits for part p at event e at a whole pitch over the line's own pitch (never 0 as read):
    // reads the way the note keeps beside the melody and the leave-lines rule; the melody's notes, the
    // voices giving way and the planned chords it reads besides are fixed while the guard runs.
    template <class Read>
    std::uint8_t bound(std::size_t e, std::size_t p, int pitch, Read&& read) {
        if (!keep_) return read();
        if (bounds_.empty()) bounds_.assign(events_ * parts_ * kPitches, 0);
        std::uint8_t& known = bounds_[(e * parts_ + p) * kPitches + static_cast<std::size_t>(pitch)];
        if (known == 0) known = read();
        return known;
    }
    static constexpr int kPitches = 128;

    // ---- Never dropped ----

    // The classes barred just over the line's own pitch at event e: reads only the melody's notes sounding
    // there, the key and whether the parts keep their spacing, none of which the guard changes.
    template <class Read>
    std::uint16_t barred(std::size_t e, Read&& read) {
        if (!keep_) return read();
        if (barred_.empty()) barred_.assign(events_, -1);
        if (barred_[e] < 0) barred_[e] = read();
        return static_cast<std::uint16_t>(barred_[e]);
    }

    // The events the widest run a restack around note r spans: reads only which notes sound at which events
    // and the voices' sides, and a mend changes pitches alone.
    template <class Read>
    std::pair<std::size_t, std::size_t> restack_reach(const NoteRef& r, Read&& read) {
        if (!keep_) return read();
        if (restack_reaches_.empty()) {
            restack_reaches_.resize(parts_);
            for (std::size_t p = 0; p < parts_; ++p) restack_reaches_[p].assign(note_counts_[p], {1, 0});
        }
        auto& known = restack_reaches_[r.part][r.note];
        if (known.first > known.second) known = read();
        return known;
    }

    // Note r's list of candidates built from `from`, the last few a note had built: kept by all the list is
    // built from, so one read since is another list. Null where none is kept.
    const std::vector<Candidate>* candidates(const NoteRef& r, const CandidatesBuiltFrom& from) const;
    void keep_candidates(const NoteRef& r, const CandidatesBuiltFrom& from, std::span<const Candidate> list);

    // A look of the bound's mends kept by the first digest of all it read: a look that read anything that
    // has changed since digests otherwise, and is not found (the second digest checks it). Null where none.
    const MendLook* look(std::uint64_t digest) const;
    void keep_look(std::uint64_t digest, const MendLook& look);

private:
    template <class Reads, class Read>
    auto at_pitch(Reads& kept, std::uint32_t key, const NoteRef& r, double pitch, Read& read) {
        if (!keep_) return read();
        if (const auto* known = kept.find(generation_, r, pitch, key)) return *known;
        const auto value = read();
        kept.add(generation_, r, pitch, key, value);
        return value;
    }

    template <class Read>
    int count_afresh(std::size_t from, std::size_t to, PartMask voices, Read& read) const {
        int count = 0;
        for (std::size_t e = from; e <= to; ++e)
            for (std::size_t p = 1; p < parts_; ++p)
                if (voices & part_bit(p)) count += read(e, p);
        return count;
    }

    // Per note, the values read of it at a pitch under a key, in the generation they were read in: a note is
    // asked for many pitches between two changes, so each note holds its own.
    template <class Value>
    class NoteReads {
    public:
        void resize(std::span<const std::size_t> note_counts) {
            notes_.resize(note_counts.size());
            for (std::size_t p = 0; p < notes_.size(); ++p) notes_[p].resize(note_counts[p]);
        }
        const Value* find(std::uint64_t generation, const NoteRef& r, double pitch, std::uint32_t key) const {
            const Reads& reads = notes_[r.part][r.note];
            if (reads.generation != generation) return nullptr;
            for (const Entry& entry : reads.entries) {
                if (entry.pitch == pitch && entry.key == key) return &entry.value;
            }
            return nullptr;
        }
        void add(std::uint64_t generation, const NoteRef& r, double pitch, std::uint32_t key, const Value& value) {
            Reads& reads = notes_[r.part][r.note];
            if (reads.generation != generation) {
                reads.generation = generation;
                reads.entries.clear();
            }
            reads.entries.push_back(Entry{pitch, key, value});
        }

    private:
        struct Entry {
            double pitch;
            std::uint32_t key;
            Value value;
        };
        struct Reads {
            std::uint64_t generation = 0;  // the change they were read after: they hold while that was the last
            std::vector<Entry> entries;
        };
        std::vector<std::vector<Reads>> notes_;  // per part, per note
    };

    struct TargetCounts {
        std::uint64_t generation = 0;
        std::uint32_t key = 0;
        std::uint32_t stamp = 0;
        std::vector<std::uint32_t> read;  // per event and part: the stamp it was read under
        std::vector<int> count;
    };

    struct CandidatesRead {
        CandidatesBuiltFrom from;
        std::vector<Candidate> list;
    };
    static constexpr std::size_t kCandidatesReadPerNote = 4;

    bool keep_ = true;
    std::size_t parts_ = 0, events_ = 0;
    std::vector<std::size_t> note_counts_;  // per part
    const std::vector<std::vector<std::int32_t>>* first_ = nullptr;  // per part, per note: its events
    const std::vector<std::vector<std::int32_t>>* last_ = nullptr;
    std::uint64_t generation_ = 1;  // drop's calls, and one
    TargetCounts targets_;
    NoteReads<int> note_changes_;
    NoteReads<AloneRead> alone_;
    std::vector<std::uint8_t> bounds_;  // per event, part and whole pitch (0: not read)
    std::vector<int> barred_;           // per event (-1: not read)
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> restack_reaches_;  // per part, per note
    std::vector<std::vector<std::vector<CandidatesRead>>> candidates_;              // per part, per note
    std::unordered_map<std::uint64_t, MendLook> looks_;
};

}  // namespace cantor::engine
