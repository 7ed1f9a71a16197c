#include "engine/routes/style_rules_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/theory/pitch_class.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"
#include "engine/voice_leading/sounding_grid.hpp"

namespace cantor::engine {

namespace {

// What the guard counts over the events a move touches. A move must lower its target and raise none.
enum Fault : std::size_t {
    kParallel,
    kEnding,
    kFinalSixFour,
    kHollow,
    kChordCore,
    kSixFour,
    kNonChordTone,
    kOtherTriad,
    kSeverePair,
    kMelodyClash,
    kSpacing,
    kLeap,
    kFaultCount
};
using Faults = std::array<int, kFaultCount>;

// The fault a move mends, and the faults it may raise in trade: the ending and a phrase-final 6/4
// outrank the hollow rule when nothing better is found (a three-part piece may close on the root doubled
// with its third and no fifth), and the ending outranks a wide leap into the last bass note.
struct Goal {
    Fault target;
    unsigned yields = 0;  // bit f: fault f may rise
};

constexpr unsigned yielding(Fault f) { return 1u << f; }

bool no_fault_rises(const Faults& before, const Faults& after, Goal goal) {
    if (after[goal.target] >= before[goal.target]) return false;
    for (std::size_t f = 0; f < kFaultCount; ++f) {
        if (after[f] > before[f] && !(goal.yields & (1u << f))) return false;
    }
    return true;
}

constexpr std::size_t kMaxCandidates = 96;
constexpr int kAttemptsPerNote = 4;
constexpr std::size_t kPairCandidates = 6;  // per note of a pair move

struct Candidate {
    double pitch = 0.0;
    int priority = 0;  // lower first
    double cost = 0.0;
    double distance = 0.0;
};

struct CandidateList {
    std::array<Candidate, kMaxCandidates> items{};
    std::size_t size = 0;

    void add(const Candidate& c) {
        if (size == kMaxCandidates) return;
        std::size_t i = size++;
        // Insertion keeps the list ordered; the lists are short.
        auto before = [](const Candidate& a, const Candidate& b) {
            if (a.priority != b.priority) return a.priority < b.priority;
            if (a.cost != b.cost) return a.cost < b.cost;
            if (a.distance != b.distance) return a.distance < b.distance;
            return a.pitch < b.pitch;
        };
        while (i > 0 && before(c, items[i - 1])) {
            items[i] = items[i - 1];
            --i;
        }
        items[i] = c;
    }
};

struct NoteRef {
    std::size_t part = 0;  // >= 1: the guard never moves the melody
    std::size_t note = 0;
};

class Guard {
public:
    Guard(std::vector<Voice>& voices, const StyleRulesContext& context, const StyleRules& rules)
        : voices_(voices), context_(context), rules_(rules), grid_(sounding_grid(context.melody, voices)) {
        parts_ = grid_.parts.size();
        events_ = event_count(grid_);
        top_down_ = parts_high_to_low(grid_);
        position_in_order_.assign(parts_, 0);
        for (std::size_t i = 0; i < top_down_.size(); ++i) position_in_order_[top_down_[i]] = i;
        current_.assign(parts_, 0.0);
        previous_.assign(parts_, 0.0);
        tonic_ = integer_pitch_class(context.tonic);
        build_spans();
        build_ranges();
        build_chords();
    }

    std::size_t run() {
        if (events_ == 0 || voices_.empty()) return 0;
        if (rules_.chord_rules) {
            mend_ending();
            mend_final_six_fours();
        }
        if (rules_.no_parallel_perfects) mend_parallels();
        if (rules_.chord_rules) mend_hollow_chords();
        if (rules_.no_parallel_perfects) mend_parallels();
        return moved_;
    }

private:
    // ---- What the answer holds -----------------------------------------------------------------

    void build_spans() {
        first_.resize(parts_);
        last_.resize(parts_);
        attempts_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) {
            const std::size_t n = grid_.parts[p]->size();
            first_[p].assign(n, -1);
            last_[p].assign(n, -1);
            attempts_[p].assign(n, 0);
        }
        for (std::size_t e = 0; e < events_; ++e) {
            for (std::size_t p = 0; p < parts_; ++p) {
                const std::int32_t n = sounding_note(grid_, e, p);
                if (n < 0) continue;
                const auto i = static_cast<std::size_t>(n);
                if (first_[p][i] < 0) first_[p][i] = static_cast<std::int32_t>(e);
                last_[p][i] = static_cast<std::int32_t>(e);
            }
        }
    }

    void build_ranges() {
        ranges_.resize(parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            if (p - 1 < context_.note_ranges.size() && context_.note_ranges[p - 1].size() == notes.size()) {
                ranges_[p] = context_.note_ranges[p - 1];
                continue;
            }
            double low = INFINITY, high = -INFINITY;
            for (const Note& note : notes) {
                if (std::isnan(note.pitch)) continue;
                low = std::min(low, note.pitch);
                high = std::max(high, note.pitch);
            }
            ranges_[p].assign(notes.size(), VoiceRange{low, high});
        }
    }

    void build_chords() {
        roots_.assign(events_, -1);
        planned_.assign(events_, 0);
        phrase_final_.assign(events_, 0);
        const std::vector<Note>& melody = context_.melody;
        const bool chords = context_.chord_roots && context_.chord_pitch_classes;
        std::size_t position = 0;
        for (std::size_t e = 0; e < events_ && !melody.empty(); ++e) {
            while (position + 1 < melody.size() && melody[position + 1].start - 1e-6 <= grid_.times[e]) ++position;
            if (!chords || position >= context_.chord_roots->size() || position >= context_.chord_pitch_classes->size())
                continue;
            const double root = (*context_.chord_roots)[position];
            const std::vector<double>& classes = (*context_.chord_pitch_classes)[position];
            if (!std::isfinite(root) || classes.empty()) continue;
            roots_[e] = integer_pitch_class(root);
            planned_[e] = planned_classes(classes);
        }
        auto mark = [&](std::size_t melody_note) {
            if (melody_note >= first_[0].size() || first_[0][melody_note] < 0) return;
            phrase_final_[static_cast<std::size_t>(first_[0][melody_note])] = 1;
        };
        for (std::size_t i : context_.phrase_ends) mark(i);
        if (!melody.empty()) mark(melody.size() - 1);

        const std::size_t end = events_ - 1;
        ending_applies_ = false;
        if (rules_.chord_rules && roots_[end] == tonic_ && !melody.empty()) {
            double top = sounding_pitch(grid_, end, 0);
            if (std::isnan(top)) top = melody.back().pitch;
            for (std::size_t p = 1; p < parts_; ++p) ending_applies_ = ending_applies_ || sounding_pitch(grid_, end, p) < top;
        }
    }

    double& pitch_of(const NoteRef& r) { return voices_[r.part - 1].notes[r.note].pitch; }

    const std::vector<Note>& notes_of(std::size_t part) const { return *grid_.parts[part]; }

    // ---- Counting --------------------------------------------------------------------------------

    void add_event_faults(std::size_t e, Faults& f) {
        sounding_pitches(grid_, e, current_);
        if (rules_.no_parallel_perfects && e > 0) {
            sounding_pitches(grid_, e - 1, previous_);
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (is_parallel_perfect(previous_[a], previous_[b], current_[a], current_[b])) ++f[kParallel];
                }
            }
        }
        f[kSpacing] += static_cast<int>(spacing_faults(current_, top_down_));
        for (std::size_t p = 1; p < parts_; ++p) f[kMelodyClash] += semitone_against_melody(current_[p], current_[0]) ? 1 : 0;
        const int root = roots_[e];
        if (root < 0) return;
        const std::uint16_t planned = planned_[e];
        const std::uint16_t sounding = sounding_classes(current_);
        for (std::size_t p = 1; p < parts_; ++p) {
            if (!std::isnan(current_[p]) && !(planned & (1u << integer_pitch_class(current_[p])))) ++f[kNonChordTone];
        }
        f[kSeverePair] += severe_pairs_off_chord(current_, planned);
        f[kOtherTriad] += reads_as_another_triad(sounding, root, planned) ? 1 : 0;
        if (!rules_.chord_rules) return;
        f[kHollow] += is_hollow(current_) ? 1 : 0;
        f[kChordCore] += missing_chord_core(sounding, root, planned);
        const bool six_four = is_six_four(current_);
        f[kSixFour] += six_four ? 1 : 0;
        f[kFinalSixFour] += six_four && phrase_final_[e] ? 1 : 0;
        if (e == events_ - 1 && ending_applies_ && lowest_class(current_) != tonic_) ++f[kEnding];
    }

    void add_leap_faults(const NoteRef& r, Faults& f) const {
        const std::vector<Note>& notes = notes_of(r.part);
        const double pitch = notes[r.note].pitch;
        if (r.note > 0 && is_large_leap(notes[r.note - 1].pitch, pitch)) ++f[kLeap];
        if (r.note + 1 < notes.size() && is_large_leap(pitch, notes[r.note + 1].pitch)) ++f[kLeap];
    }

    // The faults of the events from `from` to `to`, and the leaps into and out of the moved notes.
    Faults faults(std::size_t from, std::size_t to, std::span<const NoteRef> moved) {
        Faults f{};
        for (std::size_t e = from; e <= to; ++e) add_event_faults(e, f);
        for (const NoteRef& r : moved) add_leap_faults(r, f);
        return f;
    }

    // The events a note's pitch takes part in: where it sounds, and the move out of it.
    std::pair<std::size_t, std::size_t> reach(const NoteRef& r) const {
        const auto from = static_cast<std::size_t>(first_[r.part][r.note]);
        const auto to = static_cast<std::size_t>(last_[r.part][r.note]);
        return {from, std::min(to + 1, events_ - 1)};
    }

    bool sounds(const NoteRef& r) const { return first_[r.part][r.note] >= 0; }

    // The pitch `part` sounded at `event` before the moved notes (`originals` their pitches) moved.
    double pitch_before(std::size_t event, std::size_t part, std::span<const NoteRef> moved,
                        std::span<const double> originals) const {
        const std::int32_t n = sounding_note(grid_, event, part);
        if (n < 0) return NAN;
        for (std::size_t j = 0; j < moved.size(); ++j) {
            if (moved[j].part == part && moved[j].note == static_cast<std::size_t>(n)) return originals[j];
        }
        return notes_of(part)[static_cast<std::size_t>(n)].pitch;
    }

    // Whether the moved notes keep their side of every other part wherever they sound: no crossing and no
    // new unison, with the melody or between voices.
    bool keeps_order(std::span<const NoteRef> moved, std::span<const double> originals) const {
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const NoteRef& r = moved[i];
            const double now = pitch_of_const(r);
            for (auto e = static_cast<std::size_t>(first_[r.part][r.note]); e <= static_cast<std::size_t>(last_[r.part][r.note]); ++e) {
                for (std::size_t q = 0; q < parts_; ++q) {
                    if (q == r.part) continue;
                    const bool higher = position_in_order_[r.part] < position_in_order_[q];
                    if (!keeps_side(originals[i], now, pitch_before(e, q, moved, originals), sounding_pitch(grid_, e, q), higher))
                        return false;
                }
            }
        }
        return true;
    }

    // Whether the moves make no parallel that was not there, between any two parts, into any event from
    // `from` to `to`: a move may trade nothing for a parallel, whatever the style allows.
    bool no_new_parallel(std::size_t from, std::size_t to, std::span<const NoteRef> moved,
                         std::span<const double> originals) const {
        for (std::size_t e = std::max<std::size_t>(from, 1); e <= to; ++e) {
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (parallel_perfect_at(grid_, e, a, b) == ParallelPerfect::none) continue;
                    if (!is_parallel_perfect(pitch_before(e - 1, a, moved, originals), pitch_before(e - 1, b, moved, originals),
                                             pitch_before(e, a, moved, originals), pitch_before(e, b, moved, originals)))
                        return false;
                }
            }
        }
        return true;
    }

    // ---- Candidates ------------------------------------------------------------------------------

    // Pitches of the classes in `classes` (-1 and repeats skipped) within the voice's range, the note's
    // own pitch excepted, smoothest first; `ranked`: the classes come in priority order, each before the
    // next whatever the motion.
    void add_candidates(const NoteRef& r, std::span<const int> classes, CandidateList& out, bool ranked = true) const {
        const std::vector<Note>& notes = notes_of(r.part);
        const double original = notes[r.note].pitch;
        const VoiceRange& range = ranges_[r.part][r.note];
        if (!std::isfinite(range.min) || !std::isfinite(range.max)) return;
        const double before = r.note > 0 ? notes[r.note - 1].pitch : NAN;
        const double after = r.note + 1 < notes.size() ? notes[r.note + 1].pitch : NAN;
        for (std::size_t rank = 0; rank < classes.size(); ++rank) {
            const int pc = classes[rank];
            if (pc < 0 || std::find(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(rank), pc) !=
                              classes.begin() + static_cast<std::ptrdiff_t>(rank))
                continue;
            for (double p = std::ceil(range.min) + pitch_class(static_cast<double>(pc) - std::ceil(range.min));
                 p <= range.max; p += 12.0) {
                if (p == original) continue;
                double cost = 0.0;
                if (!std::isnan(before)) cost += std::fabs(p - before);
                if (!std::isnan(after)) cost += std::fabs(after - p);
                if (std::isnan(before) && std::isnan(after)) cost = std::fabs(p - original);
                out.add(Candidate{p, ranked ? static_cast<int>(rank) : 0, cost, std::fabs(p - original)});
            }
        }
    }

    // The planned chord's classes at the note's start, then its own class, all of one priority.
    std::size_t chord_tone_classes(const NoteRef& r, std::array<int, 13>& out) const {
        std::size_t n = 0;
        const int own = integer_pitch_class(pitch_of_const(r));
        const auto e = static_cast<std::size_t>(first_[r.part][r.note]);
        for (int pc = 0; pc < 12; ++pc) {
            if ((planned_[e] & (1u << pc)) || pc == own) out[n++] = pc;
        }
        return n;
    }

    double pitch_of_const(const NoteRef& r) const { return notes_of(r.part)[r.note].pitch; }

    // ---- Moves -----------------------------------------------------------------------------------

    // Moves the note to the first candidate that lowers `target` and raises nothing.
    bool try_move(const NoteRef& r, const CandidateList& candidates, Goal goal) {
        if (!sounds(r) || candidates.size == 0) return false;
        const auto [from, to] = reach(r);
        const NoteRef moved[1] = {r};
        const Faults before = faults(from, to, moved);
        if (before[goal.target] == 0) return false;
        double& pitch = pitch_of(r);
        const double original = pitch;
        const double originals[1] = {original};
        for (std::size_t i = 0; i < candidates.size; ++i) {
            pitch = candidates.items[i].pitch;
            if (keeps_order(moved, originals) && no_new_parallel(from, to, moved, originals) &&
                no_fault_rises(before, faults(from, to, moved), goal)) {
                ++moved_;
                return true;
            }
        }
        pitch = original;
        return false;
    }

    // Moves two notes together: the first to one of its candidates, the second to a tone of the chord
    // planned where it starts, the first `limit` candidates of each, smoothest pairs first.
    bool try_pair(const NoteRef& r, const CandidateList& candidates, const NoteRef& partner, Goal goal,
                  std::size_t limit) {
        if (!sounds(r) || !sounds(partner) || (r.part == partner.part && r.note == partner.note)) return false;
        std::array<int, 13> classes{};
        CandidateList partner_candidates;
        add_candidates(partner, std::span<const int>(classes.data(), chord_tone_classes(partner, classes)),
                       partner_candidates, false);
        const auto [a_from, a_to] = reach(r);
        const auto [b_from, b_to] = reach(partner);
        const std::size_t from = std::min(a_from, b_from), to = std::max(a_to, b_to);
        const NoteRef moved[2] = {r, partner};
        const Faults before = faults(from, to, moved);
        if (before[goal.target] == 0) return false;
        double& first = pitch_of(r);
        double& second = pitch_of(partner);
        const double first_original = first, second_original = second;
        const double originals[2] = {first_original, second_original};
        for (std::size_t i = 0; i < std::min(candidates.size, limit); ++i) {
            first = candidates.items[i].pitch;
            for (std::size_t j = 0; j < std::min(partner_candidates.size, limit); ++j) {
                second = partner_candidates.items[j].pitch;
                if (keeps_order(moved, originals) && no_new_parallel(from, to, moved, originals) &&
                    no_fault_rises(before, faults(from, to, moved), goal)) {
                    moved_ += 2;
                    return true;
                }
            }
            second = second_original;
        }
        first = first_original;
        return false;
    }

    // The notes a second move may take to clear what the first move disturbs: the other voices sounding
    // where the note starts, and its neighbours in its own voice.
    std::size_t partners_of(const NoteRef& r, std::array<NoteRef, 34>& out) const {
        std::size_t n = 0;
        const auto start = static_cast<std::size_t>(first_[r.part][r.note]);
        for (std::size_t q = 1; q < parts_ && n + 2 < out.size(); ++q) {
            const std::int32_t note = sounding_note(grid_, start, q);
            if (q != r.part && note >= 0) out[n++] = NoteRef{q, static_cast<std::size_t>(note)};
        }
        if (r.note > 0) out[n++] = NoteRef{r.part, r.note - 1};
        if (r.note + 1 < notes_of(r.part).size()) out[n++] = NoteRef{r.part, r.note + 1};
        return n;
    }

    // try_move, then the same candidates with a partner move.
    bool try_move_or_pair(const NoteRef& r, const CandidateList& candidates, Goal goal, std::size_t limit) {
        if (try_move(r, candidates, goal)) return true;
        std::array<NoteRef, 34> partners{};
        const std::size_t n = partners_of(r, partners);
        for (std::size_t i = 0; i < n; ++i) {
            if (try_pair(r, candidates, partners[i], goal, limit)) return true;
        }
        return false;
    }

    // The voices sounding at `event`, lowest first.
    std::size_t voices_low_to_high(std::size_t event, std::array<NoteRef, 32>& out) {
        std::size_t n = 0;
        for (auto it = top_down_.rbegin(); it != top_down_.rend() && n < out.size(); ++it) {
            const std::size_t p = *it;
            const std::int32_t note = sounding_note(grid_, event, p);
            if (p == 0 || note < 0) continue;
            out[n++] = NoteRef{p, static_cast<std::size_t>(note)};
        }
        std::stable_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
                         [&](const NoteRef& a, const NoteRef& b) { return pitch_of(a) < pitch_of(b); });
        return n;
    }

    // The voice sounding lowest at `event`, when it lies below every other part there.
    std::optional<NoteRef> lowest_voice(std::size_t event) {
        std::array<NoteRef, 32> voices{};
        if (voices_low_to_high(event, voices) == 0) return std::nullopt;
        const double melody = sounding_pitch(grid_, event, 0);
        if (!std::isnan(melody) && melody <= pitch_of(voices[0])) return std::nullopt;
        return voices[0];
    }

    void mend_ending() {
        const std::size_t end = events_ - 1;
        if (!ending_applies_) return;
        sounding_pitches(grid_, end, current_);
        if (lowest_class(current_) == tonic_) return;
        const std::optional<NoteRef> bass = lowest_voice(end);
        if (!bass) return;
        CandidateList candidates;
        const int tonic[1] = {tonic_};
        add_candidates(*bass, tonic, candidates);
        if (!try_move_or_pair(*bass, candidates, {kEnding}, kMaxCandidates))
            try_move_or_pair(*bass, candidates, {kEnding, yielding(kHollow) | yielding(kLeap)}, kMaxCandidates);
    }

    // A phrase-final 6/4: the bass takes the planned chord's root or third (or the sounding triad's), or
    // another voice leaves the triad the 6/4 reads as; both together where one alone does not do.
    void mend_final_six_fours() {
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            if (!phrase_final_[e] || roots_[e] < 0) continue;
            sounding_pitches(grid_, e, current_);
            if (!is_six_four(current_)) continue;
            const std::optional<NoteRef> bass = lowest_voice(e);
            if (!bass) continue;
            const int root = (lowest_class(current_) + 5) % 12;
            const std::uint16_t sounding = sounding_classes(current_);
            const int third = (sounding & (1u << ((root + 4) % 12))) ? (root + 4) % 12 : (root + 3) % 12;
            const int bass_classes[4] = {roots_[e], planned_third(roots_[e], planned_[e]), root, third};
            CandidateList bass_candidates;
            add_candidates(*bass, bass_classes, bass_candidates);
            std::array<NoteRef, 32> others{};
            std::size_t n = 0;
            for (std::size_t p = 1; p < parts_; ++p) {
                const std::int32_t note = sounding_note(grid_, e, p);
                if (p != bass->part && note >= 0) others[n++] = NoteRef{p, static_cast<std::size_t>(note)};
            }
            for (const unsigned yields : {0u, yielding(kHollow)}) {
                const Goal goal{kFinalSixFour, yields};
                bool mended = try_move(*bass, bass_candidates, goal);
                for (std::size_t i = 0; i < n && !mended; ++i) {
                    CandidateList candidates;
                    add_candidates(others[i], std::span<const int>(classes.data(), chord_tone_classes(others[i], classes)),
                                   candidates, false);
                    mended = try_move(others[i], candidates, goal);
                }
                if (mended || try_move_or_pair(*bass, bass_candidates, goal, kMaxCandidates)) break;
            }
        }
    }

    // Inner voices first, then the top, then the lowest: the outer voices carry the tune and the bass.
    int voice_preference(std::size_t part) const {
        const std::size_t at = position_in_order_[part];
        if (at > 0 && at + 1 < top_down_.size()) return 0;
        return at == 0 ? 1 : 2;
    }

    bool offer(const NoteRef& r) {
        if (!sounds(r) || attempts_[r.part][r.note] >= kAttemptsPerNote) return false;
        ++attempts_[r.part][r.note];
        return true;
    }

    void mend_parallels() {
        std::array<int, 13> classes{};
        for (std::size_t e = 1; e < events_; ++e) {
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (parallel_perfect_at(grid_, e, a, b) == ParallelPerfect::none) continue;
                    // The notes that make the motion: those arriving at `e`, then those left behind.
                    std::array<NoteRef, 4> notes{};
                    std::size_t n = 0;
                    for (std::size_t back = 0; back < 2; ++back) {
                        std::size_t first = n;
                        for (std::size_t part : {a, b}) {
                            if (part == 0) continue;
                            notes[n++] = NoteRef{part, static_cast<std::size_t>(sounding_note(grid_, e - back, part))};
                        }
                        std::stable_sort(notes.begin() + static_cast<std::ptrdiff_t>(first),
                                         notes.begin() + static_cast<std::ptrdiff_t>(n),
                                         [&](const NoteRef& x, const NoteRef& y) {
                                             return voice_preference(x.part) < voice_preference(y.part);
                                         });
                    }
                    std::array<CandidateList, 4> candidates;
                    std::size_t offered = 0;
                    for (std::size_t i = 0; i < n; ++i) {
                        if (!offer(notes[i])) continue;
                        notes[offered] = notes[i];
                        add_candidates(notes[i], std::span<const int>(classes.data(), chord_tone_classes(notes[i], classes)),
                                       candidates[offered], false);
                        ++offered;
                    }
                    // Cleaner moves first. A chord may then give up its fifth to a parallel, never its root
                    // or third (the hollow rule takes the missing tone only where that brings no other
                    // fault), and last a passing chord may stand on its fifth.
                    bool mended = false;
                    for (const unsigned yields : {0u, yielding(kHollow), yielding(kHollow) | yielding(kSixFour)}) {
                        for (std::size_t i = 0; i < offered && !mended; ++i) {
                            mended = try_move(notes[i], candidates[i], {kParallel, yields});
                        }
                        for (std::size_t i = 0; i < offered && !mended; ++i) {
                            mended = try_move_or_pair(notes[i], candidates[i], {kParallel, yields}, kPairCandidates);
                        }
                    }
                }
            }
        }
    }

    void mend_hollow_chords() {
        std::array<int, 12> missing{};
        for (std::size_t e = 0; e < events_; ++e) {
            const int root = roots_[e];
            if (root < 0) continue;
            sounding_pitches(grid_, e, current_);
            if (!is_hollow(current_)) continue;
            const std::size_t count = missing_planned_tones(sounding_classes(current_), root, planned_[e], missing);
            if (count == 0) continue;
            // Voices whose class another part also sounds, in order of preference.
            std::array<NoteRef, 32> doubled{};
            std::size_t n = 0;
            for (std::size_t p = 1; p < parts_ && n < doubled.size(); ++p) {
                const std::int32_t note = sounding_note(grid_, e, p);
                if (note < 0) continue;
                const int pc = integer_pitch_class(current_[p]);
                bool shared = false;
                for (std::size_t q = 0; q < parts_ && !shared; ++q) {
                    shared = q != p && !std::isnan(current_[q]) && integer_pitch_class(current_[q]) == pc;
                }
                if (shared) doubled[n++] = NoteRef{p, static_cast<std::size_t>(note)};
            }
            std::stable_sort(doubled.begin(), doubled.begin() + static_cast<std::ptrdiff_t>(n),
                             [&](const NoteRef& x, const NoteRef& y) {
                                 return voice_preference(x.part) < voice_preference(y.part);
                             });
            for (std::size_t i = 0; i < n; ++i) {
                if (!offer(doubled[i])) continue;
                CandidateList candidates;
                add_candidates(doubled[i], std::span<const int>(missing.data(), count), candidates);
                if (try_move(doubled[i], candidates, {kHollow})) break;
            }
        }
    }

    std::vector<Voice>& voices_;
    const StyleRulesContext& context_;
    const StyleRules& rules_;
    SoundingGrid grid_;
    std::size_t parts_ = 0;
    std::size_t events_ = 0;
    std::vector<std::size_t> top_down_;
    std::vector<std::size_t> position_in_order_;
    std::vector<double> current_;
    std::vector<double> previous_;
    std::vector<std::vector<std::int32_t>> first_;
    std::vector<std::vector<std::int32_t>> last_;
    std::vector<std::vector<int>> attempts_;
    std::vector<std::vector<VoiceRange>> ranges_;
    std::vector<int> roots_;
    std::vector<std::uint16_t> planned_;
    std::vector<char> phrase_final_;
    int tonic_ = 0;
    bool ending_applies_ = false;
    std::size_t moved_ = 0;
};

}  // namespace

std::vector<std::vector<VoiceRange>> guard_note_ranges(const std::vector<Voice>& voices,
                                                       const std::vector<VoiceRange>& route_ranges,
                                                       const std::vector<Note>& melody, const AdapterBounds& bounds) {
    const auto count = static_cast<double>(voices.size());
    double upper = 0.0;
    for (std::size_t v = 0; v < voices.size(); ++v) upper += voice_is_below(bounds, static_cast<double>(v)) ? 0.0 : 1.0;
    std::vector<std::vector<VoiceRange>> out(voices.size());
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const std::vector<Note>& notes = voices[v].notes;
        double low = INFINITY, high = -INFINITY;
        if (route_ranges.size() == voices.size()) {
            low = route_ranges[v].min;
            high = route_ranges[v].max;
        }
        for (const Note& note : notes) {
            if (std::isnan(note.pitch)) continue;
            low = std::min(low, note.pitch);
            high = std::max(high, note.pitch);
        }
        if (static_cast<double>(v) == bounds.bass_voice_index) low = std::min(low, std::max(bounds.bass_floor, 35.0));
        RegisterContext q;
        q.side = bounds.side;
        q.voice_count = count;
        q.voice_index = static_cast<double>(v);
        q.lowest_voice_index = bounds.bass_voice_index;
        q.upper_voice_count = upper;
        q.default_ceiling = std::max(bounds.above_ceiling, bounds.below_ceiling);
        q.upper_ceiling_base = bounds.upper_band.second;
        q.lower_voice_ceiling = q.upper_ceiling_base;
        q.lowest_voice_floor = bounds.bass_floor;
        q.default_floor = bounds.lower_band.second;
        std::size_t m = 0;  // the melody note sounding where the voice's note starts
        out[v].reserve(notes.size());
        for (const Note& note : notes) {
            while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
            double ceiling = high;
            if (!melody.empty()) {
                q.melody_pitch = melody[m].pitch;
                RegisterContext under = q;
                under.allow_under_melody = true;
                const double rule = std::max(harmony_voice_ceiling_by_side(q), harmony_voice_ceiling_by_side(under));
                // A note the passes left over the ceiling may still move, but not further out.
                ceiling = std::min(high, std::max(rule, note.pitch));
            }
            out[v].push_back(VoiceRange{low, ceiling});
        }
    }
    return out;
}

std::size_t style_rules_guard(std::vector<Voice>& voices, const StyleRulesContext& context, const StyleRules& rules) {
    if (!rules.no_parallel_perfects && !rules.chord_rules) return 0;
    if (voices.empty()) return 0;
    return Guard(voices, context, rules).run();
}

}  // namespace cantor::engine
