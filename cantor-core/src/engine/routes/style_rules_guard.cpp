#include "engine/routes/style_rules_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/routes/generate_output_wrapping.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/melody_bound.hpp"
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
    kMisheard,
    kSeverePair,
    kMelodyClash,
    kSpacing,
    kLeap,
    kMelodyBound,
    kMelodyReach,
    kSeeSaw,
    kFaultCount
};
using Faults = std::array<int, kFaultCount>;

// The fault a move mends, and the passes it makes: the first pass lets no other fault rise, each later one
// lets the faults it names rise in trade when nothing cleaner is found. The ending and a phrase-final 6/4
// outrank the hollow rule (three parts may close on the root doubled with its third and no fifth),
// and the ending outranks a wide leap into the last bass note; a parallel may cost a chord its fifth, and
// last let a passing chord stand on its fifth.
struct Goal {
    Fault target;
    std::array<unsigned, 4> passes{};  // bit f of a pass: fault f may rise
    std::size_t pass_count = 1;
    // A pair move may start from a move that does not lower the target alone (the bass taking the tonic
    // above a voice that must then rise over it): for the single events of the ending and a 6/4.
    bool any_first_move = false;
    int most_new_leaps = 0;  // where a pass lets leaps rise: by at most this many (0: any number)
    bool sounding_classes = false;  // the candidates may take a class the event already sounds
};

constexpr unsigned yielding(Fault f) { return 1u << f; }

// The faults some pass of the goal lets rise.
unsigned yields_of(const Goal& goal) {
    unsigned yields = 0;
    for (std::size_t p = 0; p < goal.pass_count; ++p) yields |= goal.passes[p];
    return yields;
}

// The first pass that takes a move from `before` to `after`, or -1: the target must fall.
int accepting_pass(const Faults& before, const Faults& after, const Goal& goal) {
    if (after[goal.target] >= before[goal.target]) return -1;
    unsigned risen = 0;
    for (std::size_t f = 0; f < kFaultCount; ++f) {
        if (after[f] > before[f]) risen |= 1u << f;
    }
    const bool leaps_within = goal.most_new_leaps == 0 || after[kLeap] - before[kLeap] <= goal.most_new_leaps;
    for (std::size_t p = 0; p < goal.pass_count; ++p) {
        if ((risen & ~goal.passes[p]) == 0 && (leaps_within || !(risen & (1u << kLeap)))) return static_cast<int>(p);
    }
    return -1;
}

constexpr std::size_t kMaxCandidates = 96;
constexpr long long kRest = std::numeric_limits<long long>::min();

// Parts as bits: the melody and up to 63 voices.
using PartMask = std::uint64_t;
constexpr std::size_t kMaxParts = 64;
// The most notes of one voice a passage moves together.
constexpr std::size_t kLongestPassage = 8;
constexpr PartMask part_bit(std::size_t part) { return PartMask{1} << part; }
constexpr int kAttemptsPerNote = 4;
constexpr std::size_t kPairCandidates = 6;  // per note of a pair move
// The moves weighed per voice note at most, over the whole answer: the corpus tunes use a third of it
// at most, and a texture full of faults no move mends stops costing more than a bounded share of the
// generation.
constexpr long long kTrialsPerNote = 48;
// The chord tones of each voice the ending's three-part moves try with the bass, nearest first.
constexpr std::size_t kEndingPartnerCandidates = 8;
constexpr long long kWindowCost = 4;  // loading and counting a window weighs about as much as four moves
// The room a voice of a chord takes on its side of the melody, about a third.
constexpr double kThirdAVoice = 4.0;

// The tries of the bound's mends at most: each finds the notes that stay on the wrong side beside a
// see-saw the try before made.
constexpr std::size_t kBoundTries = 3;
// A restack of a run of chords on one side of the melody: at most this many voices, chords on each side of
// the note it mends, events and notes; pitches a note besides its own, and states weighed a chord.
constexpr std::size_t kRestackParts = 4;
constexpr std::size_t kRestackReach = 3;
constexpr std::size_t kRestackEvents = 48;
constexpr std::size_t kRestackNotes = 24;
constexpr std::size_t kRestackCandidates = 5;
constexpr std::size_t kRestackStates = 400;
// What a restack weighs besides the voices' motion: a note moved at all and per semitone, a part left
// off the bound at an event, a fault the guard counts that rises there (spacing, a hollow chord, a 6/4
// and the reach over the melody, the lesser faults, cost less), a leap of nine or more and one of an
// octave or more.
constexpr double kRestackChangeCost = 6.0;
constexpr double kRestackShiftCost = 0.25;
constexpr double kRestackSideCost = 240.0;
constexpr double kRestackFaultCost = 200.0;
constexpr double kRestackLesserCost = 20.0;
constexpr double kRestackLeapCost = 30.0;
constexpr double kRestackOctaveCost = 600.0;

struct Candidate {
    double pitch;
    int priority;  // lower first
    double cost;
    double distance;
};

// Filled from the front; the items past `size` are never read, so the list is not cleared.
struct CandidateList {
    std::array<Candidate, kMaxCandidates> items;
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

    // Moves the candidates that `first` holds for ahead of the others, each group in its order.
    template <class Pred>
    void put_first(Pred first) {
        std::stable_partition(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(size), first);
    }
};

struct NoteRef {
    std::size_t part = 0;  // >= 1: the guard never moves the melody
    std::size_t note = 0;
};

// The parts the notes belong to, as bits.
PartMask parts_of(std::span<const NoteRef> notes) {
    PartMask parts = 0;
    for (const NoteRef& r : notes) parts |= part_bit(r.part);
    return parts;
}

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
        scan_before_.assign(parts_, kRest);
        scan_now_.assign(parts_, kRest);
        tonic_ = integer_pitch_class(context.tonic);
        melody_side_.assign(parts_, 0);
        for (std::size_t p = 1; p < parts_ && p - 1 < context.voice_sides.size(); ++p) {
            const Side side = context.voice_sides[p - 1];
            melody_side_[p] = side == Side::Above ? 1 : side == Side::Below ? -1 : 0;
        }
        build_spans();
        build_ranges();
        build_chords();
        given_.resize(parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            for (const Note& note : notes_of(p)) given_[p].push_back(note.pitch);
        }
        for (const Voice& voice : voices_) {
            allowance_ += kTrialsPerNote * static_cast<long long>(voice.notes.size());
            for (std::size_t n = 1; n < voice.notes.size(); ++n) {
                leaps_ += is_large_leap(voice.notes[n - 1].pitch, voice.notes[n].pitch) ? 1 : 0;
            }
        }
        leaps_at_start_ = leaps_;
    }

    std::size_t run() {
        if (events_ == 0 || voices_.empty()) return 0;
        // The bound against the melody first: no later mend may break it again. A style that declares no
        // rule of its own keeps only the bound. Its mends never do worse than the passes before them: no
        // voice leaps an octave away and back within a beat, no parallel is made, and in the chord styles no
        // chord loses its root or third or reads as another; where a note cannot keep the bound so, it stays
        // as it was.
        // The bound's mends and the style's each weigh up to the allowance: a texture the passes left far on
        // the wrong side of the melody leaves the style's rules as many moves as any other.
        bounding_ = counting_see_saws_ = true;
        mend_bound_in_tries();
        bounding_ = counting_see_saws_ = false;
        budget_ = allowance_;
        if (!rules_.no_parallel_perfects && !rules_.chord_rules) return moved_;
        if (rules_.chord_rules) {
            mend_ending();
            mend_final_six_fours(SixFourMend::clean);
        }
        if (rules_.no_parallel_perfects) mend_parallels();
        if (rules_.chord_rules) mend_hollow_chords(HollowFill::doubled);
        // A second look: the moves since may have opened a way out of a parallel that had none.
        if (rules_.no_parallel_perfects) mend_parallels();
        // The mends above keep spacing and wide leaps from rising; the voices may still hold some a clean
        // move clears, left by the passes before the guard.
        // These moves serve no rule of the style, so they may not hollow a chord or stand it on its fifth
        // in any style.
        chord_faults_always_ = true;
        mend_spacing();
        mend_large_leaps();
        // Last, a 6/4 left at a phrase end may take leaps of nine or more, as many as the moves before
        // saved: these mends never leave the voices with more such leaps than the guard found.
        if (rules_.chord_rules) mend_final_six_fours(SixFourMend::saved_leaps);
        if (rules_.chord_rules && rules_.root_bass) mend_final_six_fours(SixFourMend::bass_leap);
        if (rules_.chord_rules) mend_final_six_fours(SixFourMend::one_leap);
        if (rules_.chord_rules && context_.minor) mend_leading_tone_chords();
        // The parallel and 6/4 mends since the first fill may have traded a chord's fifth or third where
        // a cleaner move now exists; a voice sounding its class alone may hand it to a partner here, where
        // no later mend can spend what the fill saves.
        if (rules_.chord_rules) mend_hollow_chords(HollowFill::hand_over);
        mend_see_saws();
        return moved_;
    }

private:
    // ---- What the answer holds -----------------------------------------------------------------

    void build_spans() {
        first_.resize(parts_);
        last_.resize(parts_);
        attempts_.resize(parts_);
        paired_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) {
            const std::size_t n = grid_.parts[p]->size();
            first_[p].assign(n, -1);
            last_[p].assign(n, -1);
            attempts_[p].assign(n, 0);
            paired_[p].assign(n, 0);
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
            // A held voice (the drone) takes no other pitch: no candidate fits an empty range.
            if (p - 1 < context_.held_voices.size() && context_.held_voices[p - 1]) {
                ranges_[p].assign(notes.size(), VoiceRange{NAN, NAN});
                continue;
            }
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
        scale_classes_ = planned_classes(context_.scale_pitch_classes);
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
    //
    // A move is judged on a window of events: the pitches before it and with it, read from the answer
    // once per moved note (or pair) and patched for each trial, so that a trial writes nothing into the
    // voices until it is taken.

    struct Window {
        std::size_t first_row_event = 0;  // the event of row 0: one before `from` where there is one
        std::size_t from = 0, to = 0;     // the events judged
        std::size_t rows = 0;
        std::vector<double> before, after;  // rows x parts
        std::vector<long long> before_semitones, after_semitones;
    };

    std::size_t row_of(std::size_t event) const { return event - window_.first_row_event; }

    std::span<const double> row(const std::vector<double>& m, std::size_t event) const {
        return std::span<const double>(m.data() + row_of(event) * parts_, parts_);
    }
    std::span<const long long> row(const std::vector<long long>& m, std::size_t event) const {
        return std::span<const long long>(m.data() + row_of(event) * parts_, parts_);
    }

    static long long semitone_of(double pitch) { return std::isfinite(pitch) ? llround_finite(pitch) : kRest; }

    // Loads the events from `from` to `to` (and the one before) as they sound now.
    void load_window(std::size_t from, std::size_t to) {
        budget_ -= kWindowCost;
        Window& w = window_;
        w.from = from;
        w.to = to;
        w.first_row_event = from > 0 ? from - 1 : 0;
        w.rows = to - w.first_row_event + 1;
        w.before.resize(w.rows * parts_);
        w.before_semitones.resize(w.rows * parts_);
        for (std::size_t e = w.first_row_event; e <= to; ++e) {
            double* pitches = w.before.data() + row_of(e) * parts_;
            sounding_pitches(grid_, e, std::span<double>(pitches, parts_));
            for (std::size_t p = 0; p < parts_; ++p) w.before_semitones[row_of(e) * parts_ + p] = semitone_of(pitches[p]);
        }
        w.after = w.before;
        w.after_semitones = w.before_semitones;
    }

    // Puts the moved notes at `pitches` in the window's after rows (the rest as before).
    void set_window(std::span<const NoteRef> moved, std::span<const double> pitches) {
        Window& w = window_;
        std::copy(w.before.begin(), w.before.end(), w.after.begin());
        std::copy(w.before_semitones.begin(), w.before_semitones.end(), w.after_semitones.begin());
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const NoteRef& r = moved[i];
            const auto first = std::max(static_cast<std::size_t>(first_[r.part][r.note]), w.first_row_event);
            const auto last = std::min(static_cast<std::size_t>(last_[r.part][r.note]), w.to);
            for (std::size_t e = first; e <= last; ++e) {
                w.after[row_of(e) * parts_ + r.part] = pitches[i];
                w.after_semitones[row_of(e) * parts_ + r.part] = semitone_of(pitches[i]);
            }
        }
    }

    static bool parallel(std::span<const long long> before, std::span<const long long> now, std::size_t a, std::size_t b) {
        if (before[a] == kRest || before[b] == kRest || now[a] == kRest || now[b] == kRest) return false;
        return parallel_perfect_semitones(before[a], before[b], now[a], now[b]) != ParallelPerfect::none;
    }

    // The parallels into `e` between a part of `parts` and any other.
    int parallels_at(std::size_t e, PartMask parts, const std::vector<long long>& m) const {
        if (e == 0) return 0;
        const auto before = row(m, e - 1), now = row(m, e);
        int count = 0;
        for (std::size_t a = 0; a < parts_; ++a) {
            if (!(parts & part_bit(a))) continue;
            for (std::size_t b = 0; b < parts_; ++b) {
                // A pair of two such parts is counted once, from its lower part.
                if (b == a || ((parts & part_bit(b)) && b < a)) continue;
                if (parallel(before, now, a, b)) ++count;
            }
        }
        return count;
    }

    // The faults at `e` with the window's rows `m`. What lies between two parts, or in one part, is
    // counted only where a part of `parts` (bit p for part p) takes part: only those change when those
    // parts move.
    void add_event_faults(std::size_t e, PartMask parts, const std::vector<double>& m,
                          const std::vector<long long>& semitones, Faults& f) const {
        if (rules_.no_parallel_perfects) f[kParallel] += parallels_at(e, parts, semitones);
        add_sounding_faults(e, parts, row(m, e), f);
    }

    // The classes an event's chord is read from. While the bound's mends run, a chromatic melody note
    // outside the planned chord (a passing note, a neighbour) is heard against the chord, not as a tone of
    // another one, unless a voice sounds it too: a voice taken under such a note keeps its chord tone.
    std::uint16_t triad_classes(std::span<const double> pitches, std::uint16_t classes, std::uint16_t planned) const {
        if (!bounding_ || scale_classes_ == 0 || !std::isfinite(pitches[0])) return classes;
        const auto melody = static_cast<std::uint16_t>(1u << integer_pitch_class(pitches[0]));
        if ((scale_classes_ & melody) || (planned & melody)) return classes;
        for (std::size_t p = 1; p < parts_; ++p) {
            if (std::isfinite(pitches[p]) && integer_pitch_class(pitches[p]) == integer_pitch_class(pitches[0]))
                return classes;
        }
        return static_cast<std::uint16_t>(classes & ~melody);
    }

    // The faults of event e its own pitches give (all but the parallels into it), as add_event_faults
    // counts them.
    void add_sounding_faults(std::size_t e, PartMask parts, std::span<const double> pitches, Faults& f) const {
        f[kSpacing] += static_cast<int>(spacing_faults(pitches, top_down_));
        for (std::size_t p = 1; p < parts_; ++p) {
            if (!(parts & part_bit(p))) continue;
            f[kMelodyClash] += semitone_against_melody(pitches[p], pitches[0]) ? 1 : 0;
            f[kMelodyBound] += breaks_melody_bound(e, p, pitches) ? 1 : 0;
            f[kMelodyReach] += over_melody_reach(p, pitches) ? 1 : 0;
        }
        const int root = roots_[e];
        if (root < 0) return;
        const std::uint16_t planned = planned_[e];
        const EventReading event = read_event(pitches);
        for (std::size_t p = 1; p < parts_; ++p) {
            if ((parts & part_bit(p)) && std::isfinite(pitches[p]) && !(planned & (1u << integer_pitch_class(pitches[p]))))
                ++f[kNonChordTone];
        }
        f[kSeverePair] += severe_pairs_off_chord(pitches, planned, parts);
        const bool other_triad = reads_as_another_triad(triad_classes(pitches, event.classes, planned), root, planned);
        f[kOtherTriad] += other_triad ? 1 : 0;
        // Another triad over the planned chord's own third is heard as that chord, not as a planned
        // chord left hollow: a fill may not bring the third into such a chord.
        if (filling_) {
            const int third = planned_third(root, planned);
            f[kMisheard] += other_triad && third >= 0 && (event.classes & (1u << third)) ? 1 : 0;
        }
        if (!rules_.chord_rules && !chord_faults_always_) return;
        f[kHollow] += is_two_class_sonority(event) ? 1 : 0;
        f[kChordCore] += missing_chord_core(event.classes, root, planned);
        const bool six_four = is_six_four(event);
        f[kSixFour] += six_four ? 1 : 0;
        f[kFinalSixFour] += six_four && phrase_final_[e] ? 1 : 0;
        if (e == events_ - 1 && ending_applies_ && event.lowest_class != tonic_) ++f[kEnding];
    }

    // The goal's target alone, before the move or with it, as add_event_faults counts it: the quick look
    // that rules out most moves.
    int target_faults(Fault target, PartMask parts, bool with_move) const {
        const Window& w = window_;
        int count = 0;
        for (std::size_t e = w.from; e <= w.to; ++e) {
            const std::span<const double> pitches = row(with_move ? w.after : w.before, e);
            switch (target) {
                case kParallel:
                    count += parallels_at(e, parts, with_move ? w.after_semitones : w.before_semitones);
                    break;
                case kEnding:
                    count += e == events_ - 1 && ending_applies_ && lowest_class(pitches) != tonic_ ? 1 : 0;
                    break;
                case kFinalSixFour:
                    count += roots_[e] >= 0 && phrase_final_[e] && is_six_four(pitches) ? 1 : 0;
                    break;
                case kHollow:
                    count += roots_[e] >= 0 && is_two_class_sonority(pitches) ? 1 : 0;
                    break;
                case kSpacing:
                    count += static_cast<int>(spacing_faults(pitches, top_down_));
                    break;
                case kMelodyReach:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += over_melody_reach(p, pitches) ? 1 : 0;
                    }
                    break;
                case kMelodyBound:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += breaks_melody_bound(e, p, pitches) ? 1 : 0;
                    }
                    break;
                default:
                    break;
            }
        }
        return count;
    }

    // The faults of the window's events, before the move or with it, and the leaps into and out of the
    // moved notes at `pitches`. With `bound`, counting stops once a fault that `yields` does not name
    // has risen over it: counts only grow, so no pass could take the move.
    Faults faults(bool with_move, std::span<const NoteRef> moved, std::span<const double> pitches,
                  const Faults* bound = nullptr, unsigned yields = 0) const {
        const Window& w = window_;
        Faults f{};
        const PartMask parts = parts_of(moved);
        for (std::size_t e = w.from; e <= w.to; ++e) {
            add_event_faults(e, parts, with_move ? w.after : w.before, with_move ? w.after_semitones : w.before_semitones, f);
            if (!bound) continue;
            for (std::size_t k = 0; k < kFaultCount; ++k) {
                if (f[k] > (*bound)[k] && !(yields & (1u << k))) return f;
            }
        }
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const NoteRef& r = moved[i];
            const std::vector<Note>& notes = notes_of(r.part);
            auto pitch_at = [&](std::size_t n) {
                for (std::size_t j = 0; j < moved.size(); ++j) {
                    if (moved[j].part == r.part && moved[j].note == n) return with_move ? pitches[j] : notes[n].pitch;
                }
                return notes[n].pitch;
            };
            const double pitch = pitch_at(r.note);
            if (r.note > 0 && is_large_leap(pitch_at(r.note - 1), pitch)) ++f[kLeap];
            if (r.note + 1 < notes.size() && is_large_leap(pitch, pitch_at(r.note + 1))) ++f[kLeap];
            if (!counting_see_saws_) continue;
            // The three-note turns the note takes part in, as first, middle or last. While the bound's mends
            // run, only those whose three notes keep their side of the melody: a note that does not is yet to
            // move itself, unless an earlier try of them found it could not.
            const auto settled = [&](std::size_t n) {
                return !bounding_ || keeps_its_side(r.part, n, pitch_at(n)) || stuck_[r.part][n];
            };
            for (std::size_t mid = r.note <= 1 ? 1 : r.note - 1; mid <= r.note + 1 && mid + 1 < notes.size(); ++mid) {
                if (is_octave_see_saw(pitch_at(mid - 1), pitch_at(mid), pitch_at(mid + 1), notes[mid + 1].start - notes[mid].start) &&
                    settled(mid - 1) && settled(mid) && settled(mid + 1))
                    ++f[kSeeSaw];
            }
        }
        return f;
    }

    // Whether note r at `pitch` keeps the bound against the melody at every event it sounds in.
    bool keeps_bound(const NoteRef& r, double pitch) const {
        if (first_[r.part][r.note] < 0) return true;
        const auto first = static_cast<std::size_t>(first_[r.part][r.note]);
        const auto last = static_cast<std::size_t>(last_[r.part][r.note]);
        for (std::size_t e = first; e <= last; ++e) {
            const double melody = sounding_pitch(grid_, e, 0);
            if (!std::isfinite(melody)) continue;
            if (pitch > ceiling_over_melody(melody)) return false;
            if ((melody_side_[r.part] > 0 && pitch <= melody) || (melody_side_[r.part] < 0 && pitch >= melody)) return false;
            if (e == first && chromatic_clash(pitch, melody, context_.scale_pitch_classes)) return false;
        }
        return true;
    }

    // Whether note n of part p, at `pitch`, lies on the side of the melody its placement names where it
    // starts (a part that names none keeps it).
    bool keeps_its_side(std::size_t p, std::size_t n, double pitch) const {
        if (melody_side_[p] == 0 || first_[p][n] < 0) return true;
        const double melody = sounding_pitch(grid_, static_cast<std::size_t>(first_[p][n]), 0);
        if (!std::isfinite(melody) || !std::isfinite(pitch)) return true;
        return melody_side_[p] > 0 ? pitch > melody : pitch < melody;
    }

    // The events a set of notes takes part in: where they sound, and the move out of them.
    std::pair<std::size_t, std::size_t> reach(std::span<const NoteRef> notes) const {
        std::size_t from = events_, to = 0;
        for (const NoteRef& r : notes) {
            from = std::min(from, static_cast<std::size_t>(first_[r.part][r.note]));
            to = std::max(to, std::min(static_cast<std::size_t>(last_[r.part][r.note]) + 1, events_ - 1));
        }
        return {from, to};
    }

    bool sounds(const NoteRef& r) const { return first_[r.part][r.note] >= 0; }

    // Whether the move keeps every moved note on its side of every other part wherever it sounds: no
    // crossing and no new unison, with the melody or between voices.
    // `culprit`, where given, learns the part that was crossed or met.
    bool keeps_order(std::span<const NoteRef> moved, int* culprit = nullptr) const {
        const Window& w = window_;
        for (const NoteRef& r : moved) {
            const auto first = static_cast<std::size_t>(first_[r.part][r.note]);
            const auto last = static_cast<std::size_t>(last_[r.part][r.note]);
            for (std::size_t e = first; e <= last; ++e) {
                const auto was = row(w.before, e), is = row(w.after, e);
                for (std::size_t q = 0; q < parts_; ++q) {
                    if (q == r.part || pair_order_kept(r.part, q, was, is)) continue;
                    if (culprit) *culprit = static_cast<int>(q);
                    return false;
                }
            }
        }
        return true;
    }

    // Whether part p keeps its side of part q from the event's pitches `was` to `is`. Against the melody a
    // part's side is the one its placement names, where it names one: a part on the wrong side of it, or
    // meeting it, may return to its own. So against a voice placed on the other side: a voice placed below
    // that lies over one placed above may pass under it again.
    bool pair_order_kept(std::size_t p, std::size_t q, std::span<const double> was, std::span<const double> is) const {
        const int placed = q == 0 ? melody_side_[p] : placed_order(p, q);
        const bool higher = placed != 0 ? placed > 0 : position_in_order_[p] < position_in_order_[q];
        if (keeps_side(was[p], is[p], was[q], is[q], higher)) return true;
        if (placed == 0) return false;
        if (q == 0) return returns_to_side(p, was, is);
        return std::isfinite(is[q]) && (placed > 0 ? is[p] > is[q] : is[p] < is[q]);
    }

    // Where voices p and q are placed on opposite sides of the melody, 1 when p belongs over q and -1 when
    // under it; 0 otherwise.
    int placed_order(std::size_t p, std::size_t q) const {
        const int a = melody_side_[p], b = melody_side_[q];
        return a != 0 && b != 0 && a != b ? (a > b ? 1 : -1) : 0;
    }

    // The bound's mends, tried again: a note moved beside one that then could not leave the wrong side may
    // have made a see-saw with it (the neighbours of a note stuck an octave and more over a low melody moved
    // under it). Such a note counts as settled in the next try, which starts again from the voices as
    // they came, so that its neighbours stay within reach of it.
    void mend_bound_in_tries() {
        stuck_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) stuck_[p].assign(grid_.parts[p]->size(), 0);
        for (std::size_t attempt = 0; attempt < kBoundTries; ++attempt) {
            budget_ = allowance_;
            mend_melody_bound();
            mend_melody_reach();
            if (attempt + 1 == kBoundTries || !mark_stuck()) break;
            for (std::size_t p = 1; p < parts_; ++p) {
                for (std::size_t n = 0; n < given_[p].size(); ++n) voices_[p - 1].notes[n].pitch = given_[p][n];
            }
            for (std::size_t p = 0; p < parts_; ++p) {
                std::fill(attempts_[p].begin(), attempts_[p].end(), 0);
                std::fill(paired_[p].begin(), paired_[p].end(), 0);
            }
            moved_ = 0;
            leaps_ = leaps_at_start_;
        }
        budget_ = allowance_;
    }

    // Marks the notes on the wrong side of the melody among the three of a see-saw the voices did not make
    // as they came; returns whether it marked one it had not.
    bool mark_stuck() {
        bool marked = false;
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t mid = 1; mid + 1 < notes.size(); ++mid) {
                if (!made_see_saw(p, mid)) continue;
                for (std::size_t n = mid - 1; n <= mid + 1; ++n) {
                    if (keeps_its_side(p, n, notes[n].pitch) || stuck_[p][n]) continue;
                    stuck_[p][n] = 1;
                    marked = true;
                }
            }
        }
        return marked;
    }

    // Whether part p's notes around note mid leap an octave or more away and back within a beat where the
    // voices as they came did not.
    bool made_see_saw(std::size_t p, std::size_t mid) const {
        const std::vector<Note>& notes = notes_of(p);
        const double held = notes[mid + 1].start - notes[mid].start;
        const std::vector<double>& given = given_[p];
        return is_octave_see_saw(notes[mid - 1].pitch, notes[mid].pitch, notes[mid + 1].pitch, held) &&
               !is_octave_see_saw(given[mid - 1], given[mid], given[mid + 1], held);
    }

    // Last, a voice the style's mends left leaping an octave or more away and back within a beat where it
    // did not as it came (a chord's fill that took the tone an octave off): the middle note, or one beside
    // it, takes a tone its chord or the event holds that turns the leap round; the chord may fall hollow
    // again for it, as it came.
    void mend_see_saws() {
        counting_see_saws_ = true;
        const Goal goal{kSeeSaw, {0u, yielding(kHollow)}, 2};
        for (std::size_t p = 1; p < parts_; ++p) {
            for (std::size_t mid = 1; mid + 1 < notes_of(p).size(); ++mid) {
                if (!made_see_saw(p, mid)) continue;
                if (!mend_alone(NoteRef{p, mid}, goal, true) && !mend_alone(NoteRef{p, mid - 1}, goal, true))
                    mend_alone(NoteRef{p, mid + 1}, goal, true);
            }
        }
        counting_see_saws_ = false;
    }

    // Whether part p, on the wrong side of the melody before (or meeting it), ends on the side its placement
    // names.
    bool returns_to_side(std::size_t p, std::span<const double> was, std::span<const double> is) const {
        const int side = melody_side_[p];
        if (side == 0 || std::isnan(was[0]) || std::isnan(is[0])) return false;
        const auto of = [](double a, double b) { return a > b ? 1 : a < b ? -1 : 0; };
        return of(was[p], was[0]) != side && of(is[p], is[0]) == side;
    }

    // Whether the move makes no parallel that was not there, between a moved part and any other, into any
    // event of the window: a move may trade nothing for a parallel, whatever the style allows.
    // `culprit`, where given, learns the part the new parallel is made with.
    bool no_new_parallel(PartMask parts, int* culprit = nullptr) const {
        const Window& w = window_;
        for (std::size_t e = std::max<std::size_t>(w.from, 1); e <= w.to; ++e) {
            const auto before0 = row(w.before_semitones, e - 1), before1 = row(w.before_semitones, e);
            const auto after0 = row(w.after_semitones, e - 1), after1 = row(w.after_semitones, e);
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (!(parts & (part_bit(a) | part_bit(b)))) continue;
                    if (!parallel(after0, after1, a, b) || parallel(before0, before1, a, b)) continue;
                    if (culprit) *culprit = static_cast<int>((parts & part_bit(a)) ? b : a);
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
                 in_voice_range(p, range); p += 12.0) {
                if (p == original) continue;
                double cost = 0.0;
                if (!std::isnan(before)) cost += std::fabs(p - before);
                if (!std::isnan(after)) cost += std::fabs(after - p);
                if (std::isnan(before) && std::isnan(after)) cost = std::fabs(p - original);
                out.add(Candidate{p, ranked ? static_cast<int>(rank) : 0, cost, std::fabs(p - original)});
            }
        }
    }

    // The planned chord's classes at the note's start, then its own class, all of one priority. With
    // `sounding`, also the classes the other parts sound there: the note may take over a tone the texture
    // already holds (a sixth or seventh the passes voiced, or another part's doubling), which adds no
    // class to the chord.
    std::size_t chord_tone_classes(const NoteRef& r, std::array<int, 13>& out, bool sounding = false) const {
        std::size_t n = 0;
        const int own = integer_pitch_class(pitch_of_const(r));
        if (!sounds(r)) {
            out[n++] = own;
            return n;
        }
        const auto e = static_cast<std::size_t>(first_[r.part][r.note]);
        std::uint16_t classes = planned_[e] | static_cast<std::uint16_t>(1u << own);
        if (sounding) {
            for (std::size_t q = 0; q < parts_; ++q) {
                const double pitch = sounding_pitch(grid_, e, q);
                if (q != r.part && std::isfinite(pitch)) classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(pitch));
            }
        }
        for (int pc = 0; pc < 12; ++pc) {
            if (classes & (1u << pc)) out[n++] = pc;
        }
        return n;
    }

    double pitch_of_const(const NoteRef& r) const { return notes_of(r.part)[r.note].pitch; }

    // ---- Moves -----------------------------------------------------------------------------------

    // One move evaluated: the notes and the pitches they would take, and the first pass that takes it.
    // A single move that lowers the target but breaks a rule records which partner could clear it: the
    // part it crosses or meets; the part it makes a parallel with, or its own neighbour on the other
    // side of the motion (culprit_parallel); or any part (kAnyPartner) for the other faults.
    static constexpr int kAnyPartner = -2;

    struct Trial {
        NoteRef first, second;
        double first_pitch = 0.0, second_pitch = 0.0;
        bool pair = false;
        int pass = -1;
        bool lowers_target = false;
        int culprit = -1;
        bool culprit_parallel = false;
    };

    // The window's faults before any move: the target counted at once, the rest only when a move gets as
    // far as being weighed against them.
    struct Before {
        int target = 0;
        bool counted = false;
        Faults faults{};
    };

    Before before_of(std::span<const NoteRef> moved, const Goal& goal) const {
        const PartMask parts = parts_of(moved);
        return Before{target_faults(goal.target, parts, false), false, {}};
    }

    // Reads the trial against `before` on the loaded window. A single move always learns whether it
    // lowers the target (a pair move may start from it); a pair move that crosses a part or makes a
    // parallel is not counted further.
    void evaluate(Trial& t, Before& before_move, const Goal& goal) {
        --budget_;
        const NoteRef notes[2] = {t.first, t.second};
        const double pitches[2] = {t.first_pitch, t.second_pitch};
        const std::span<const NoteRef> moved(notes, t.pair ? 2 : 1);
        const std::span<const double> at(pitches, moved.size());
        set_window(moved, at);
        const PartMask parts = parts_of(moved);
        t.pass = -1;
        if (t.pair && !(keeps_order(moved) && no_new_parallel(parts))) return;
        t.lowers_target = target_faults(goal.target, parts, true) < before_move.target;
        if (!t.lowers_target) return;
        if (!t.pair && !keeps_order(moved, &t.culprit)) return;
        if (!t.pair && !no_new_parallel(parts, &t.culprit)) {
            t.culprit_parallel = true;
            return;
        }
        if (!before_move.counted) {
            before_move.faults = faults(false, moved, {});
            before_move.counted = true;
        }
        const Faults& before = before_move.faults;
        const unsigned yields = yields_of(goal);
        t.pass = accepting_pass(before, faults(true, moved, at, &before, yields), goal);
        if (t.pass != 0) t.culprit = kAnyPartner;  // a partner might make it clean
    }

    // Mends the goal's target by moving one of `notes` to one of its candidates, or one of the first
    // `pair_notes` of them together with a partner (`pair_limit` candidates of each, the first move among
    // those that alone lower the target, unless the goal takes any). Pass by pass, single moves in note
    // order come before pair moves; each move is evaluated once. Returns whether a move was made.
    bool mend(std::span<const NoteRef> notes, std::span<const CandidateList> candidates, const Goal& goal,
              std::size_t pair_notes, std::size_t pair_limit) {
        singles_.clear();
        pairs_.clear();
        auto best = [](const std::vector<Trial>& trials, int pass) -> const Trial* {
            for (const Trial& t : trials) {
                if (t.pass == pass) return &t;
            }
            return nullptr;
        };
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const NoteRef& r = notes[i];
            if (!sounds(r)) continue;
            const auto [from, to] = reach(std::span<const NoteRef>(&r, 1));
            load_window(from, to);
            Before before = before_of(std::span<const NoteRef>(&r, 1), goal);
            if (before.target == 0) continue;
            for (std::size_t c = 0; c < candidates[i].size && budget_ > 0; ++c) {
                Trial t;
                t.first = r;
                t.first_pitch = candidates[i].items[c].pitch;
                evaluate(t, before, goal);
                singles_.push_back(t);
                if (t.pass == 0) return apply(t);
            }
        }
        for (std::size_t i = 0; i < std::min(notes.size(), pair_notes) && pair_limit > 0; ++i) {
            const NoteRef& r = notes[i];
            const auto first_move = [&](const Trial& t) {
                return t.first.part == r.part && t.first.note == r.note && (t.lowers_target || goal.any_first_move);
            };
            const bool any_first = std::any_of(singles_.begin(), singles_.end(), first_move);
            // A note looks for a partner once a fault: the search is the costly part of a mend.
            const auto goal_bit = static_cast<std::uint16_t>(1u << goal.target);
            if (!any_first || (paired_[r.part][r.note] & goal_bit)) continue;
            paired_[r.part][r.note] |= goal_bit;
            std::array<NoteRef, 2 * kMaxParts + 2> partners{};
            const std::size_t count = partners_of(r, partners);
            std::array<int, 13> classes{};
            for (std::size_t k = 0; k < count; ++k) {
                const NoteRef& partner = partners[k];
                // The first moves this partner could help: those that lower the target, the first
                // `pair_limit` of them, and only where the partner is what stops them.
                const auto helps = [&](const Trial& single) {
                    return !single.lowers_target || single.culprit == kAnyPartner ||
                           single.culprit == static_cast<int>(partner.part) ||
                           (single.culprit_parallel && partner.part == r.part);
                };
                std::size_t firsts_seen = 0;
                bool useful = false;
                for (const Trial& single : singles_) {
                    if (!first_move(single)) continue;
                    if (firsts_seen++ == pair_limit) break;
                    useful = useful || helps(single);
                }
                if (!useful) continue;
                CandidateList partner_candidates;
                add_candidates(partner,
                               std::span<const int>(classes.data(), chord_tone_classes(partner, classes, goal.sounding_classes)),
                               partner_candidates, false);
                const NoteRef both[2] = {r, partner};
                const auto [from, to] = reach(both);
                load_window(from, to);
                Before before = before_of(both, goal);
                if (before.target == 0) continue;
                std::size_t firsts = 0;
                for (const Trial& single : singles_) {
                    if (firsts == pair_limit) break;
                    if (!first_move(single)) continue;
                    ++firsts;
                    if (!helps(single)) continue;
                    for (std::size_t c = 0; c < std::min(partner_candidates.size, pair_limit) && budget_ > 0; ++c) {
                        Trial t;
                        t.first = r;
                        t.second = partner;
                        t.pair = true;
                        t.first_pitch = single.first_pitch;
                        t.second_pitch = partner_candidates.items[c].pitch;
                        evaluate(t, before, goal);
                        if (t.pass == 0) return apply(t);
                        if (t.pass > 0) pairs_.push_back(t);
                    }
                }
            }
        }
        for (std::size_t pass = 1; pass < goal.pass_count; ++pass) {
            if (const Trial* t = best(singles_, static_cast<int>(pass))) return apply(*t);
            if (const Trial* t = best(pairs_, static_cast<int>(pass))) return apply(*t);
        }
        return false;
    }

    bool apply(const Trial& t) {
        const NoteRef moved[2] = {t.first, t.second};
        const double pitches[2] = {t.first_pitch, t.second_pitch};
        const std::size_t count = t.pair ? 2 : 1;
        apply_moves(std::span<const NoteRef>(moved, count), std::span<const double>(pitches, count));
        return true;
    }

    // The leaps of nine or more into and out of the notes, each counted once.
    long long leaps_around(std::span<const NoteRef> notes) const {
        long long count = 0;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const NoteRef& r = notes[i];
            const std::vector<Note>& line = notes_of(r.part);
            const bool next_moved = std::any_of(notes.begin(), notes.end(), [&](const NoteRef& o) {
                return o.part == r.part && o.note == r.note + 1;
            });
            if (r.note > 0 && is_large_leap(line[r.note - 1].pitch, line[r.note].pitch)) ++count;
            if (!next_moved && r.note + 1 < line.size() && is_large_leap(line[r.note].pitch, line[r.note + 1].pitch)) ++count;
        }
        return count;
    }

    // The notes a second move may take to clear what the first move disturbs: the other voices sounding
    // where the note starts and where it ends, and its neighbours in its own voice.
    std::size_t partners_of(const NoteRef& r, std::array<NoteRef, 2 * kMaxParts + 2>& out) const {
        std::size_t n = 0;
        for (const std::int32_t at : {first_[r.part][r.note], last_[r.part][r.note]}) {
            for (std::size_t q = 1; q < parts_; ++q) {
                const std::int32_t note = sounding_note(grid_, static_cast<std::size_t>(at), q);
                if (q == r.part || note < 0) continue;
                const NoteRef partner{q, static_cast<std::size_t>(note)};
                const bool known = std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
                                               [&](const NoteRef& o) { return o.part == q && o.note == partner.note; });
                if (!known) out[n++] = partner;
            }
        }
        // A neighbour the grid never hears (overlapped by a later note of its voice) has no chord to take.
        if (r.note > 0 && sounds(NoteRef{r.part, r.note - 1})) out[n++] = NoteRef{r.part, r.note - 1};
        if (r.note + 1 < notes_of(r.part).size() && sounds(NoteRef{r.part, r.note + 1}))
            out[n++] = NoteRef{r.part, r.note + 1};
        return n;
    }

    // The voice sounding lowest at `event` (of two in unison, the one read lower), when it lies below
    // every other part there.
    std::optional<NoteRef> lowest_voice(std::size_t event) const {
        std::optional<NoteRef> lowest;
        double low = INFINITY;
        for (auto it = top_down_.rbegin(); it != top_down_.rend(); ++it) {
            const std::int32_t note = sounding_note(grid_, event, *it);
            if (*it == 0 || note < 0) continue;
            const double pitch = notes_of(*it)[static_cast<std::size_t>(note)].pitch;
            if (pitch < low) {
                low = pitch;
                lowest = NoteRef{*it, static_cast<std::size_t>(note)};
            }
        }
        const double melody = sounding_pitch(grid_, event, 0);
        if (!std::isnan(melody) && melody <= low) return std::nullopt;
        return lowest;
    }

    // A fresh candidate list from the guard's scratch lists (one a note being mended).
    CandidateList& fresh_list(std::size_t i) {
        if (lists_.size() <= i) lists_.resize(i + 1);
        lists_[i].size = 0;
        return lists_[i];
    }

    // Whether part p breaks the bound against the melody at event e with the event's `pitches`: more than
    // two octaves over the melody, on the side of it the placement does not name, or, where its note
    // starts, a chromatic semitone against it (voice_leading/melody_bound).
    bool breaks_melody_bound(std::size_t e, std::size_t p, std::span<const double> pitches) const {
        const double melody = pitches[0], pitch = pitches[p];
        if (!std::isfinite(melody) || !std::isfinite(pitch)) return false;
        if (pitch > ceiling_over_melody(melody)) return true;
        if ((melody_side_[p] > 0 && pitch < melody) || (melody_side_[p] < 0 && pitch > melody)) return true;
        const std::int32_t note = sounding_note(grid_, e, p);
        return note >= 0 && first_[p][static_cast<std::size_t>(note)] == static_cast<std::int32_t>(e) &&
               chromatic_clash(pitch, melody, context_.scale_pitch_classes);
    }

    // Where the style asks for it, whether part p, placed above the melody, sounds further over it at
    // event e than a voice usually goes (voice_leading/melody_bound).
    bool over_melody_reach(std::size_t p, std::span<const double> pitches) const {
        return rules_.near_melody && melody_side_[p] > 0 && beyond_usual_reach(pitches[p], pitches[0]);
    }

    // A voice over that reach comes nearer where a move, alone or with a partner, breaks nothing else.
    void mend_melody_reach() {
        if (!rules_.near_melody) return;
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            sounding_pitches(grid_, e, current_);
            for (std::size_t p = 1; p < parts_; ++p) {
                if (!over_melody_reach(p, current_)) continue;
                const NoteRef r{p, static_cast<std::size_t>(sounding_note(grid_, e, p))};
                if (!offer(r)) continue;
                add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)),
                               fresh_list(0), false);
                const Goal goal{kMelodyReach, {0u}, 1, false, 0, true};
                if (mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1,
                         kPairCandidates))
                    sounding_pitches(grid_, e, current_);
            }
        }
    }

    // A note that breaks the bound against the melody moves to a tone of the planned chord (or one the
    // event sounds) that keeps it, alone or with a partner; a wide leap, a wide gap, a 6/4 or a chord of two
    // classes is the lesser fault, a chord without its root or third or heard as another is not.
    void mend_melody_bound() {
        for (std::size_t e = 0; e < events_; ++e) {
            // A voice's move may open the way for one looked at before it (a voice placed below that lay over
            // the voices placed above leaves them room under the melody): the event is looked at again while
            // a look moves a note.
            while (mend_melody_bound_at(e)) {
            }
        }
    }

    // One look at the notes that break the bound at event e; returns whether it moved one.
    bool mend_melody_bound_at(std::size_t e) {
        std::array<int, 13> classes{};
        bool any = false;
        sounding_pitches(grid_, e, current_);
        for (std::size_t p = 1; p < parts_; ++p) {
            if (!breaks_melody_bound(e, p, current_)) continue;
            const NoteRef r{p, static_cast<std::size_t>(sounding_note(grid_, e, p))};
            if (!offer(r)) continue;
            add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)),
                           fresh_list(0), false);
            // The pitches that keep the bound wherever the note sounds first: a move with partners tries
            // only the first few.
            lists_[0].put_first([&](const Candidate& c) { return keeps_bound(r, c.pitch); });
            constexpr unsigned kLesser = yielding(kLeap) | yielding(kSpacing);
            const Goal goal{kMelodyBound,
                            {0u, kLesser, kLesser | yielding(kHollow) | yielding(kSixFour)}, 3, false, 0, true};
            bool moved = mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(lists_.data(), 1), goal,
                              1, kPairCandidates);
            if (!moved) moved = restack_run(r, goal);
            // Three voices at once, where the restack, which moves the voices on the note's side only, left a
            // voice on the other side that might make room.
            if (!moved && parts_ >= 4 && !all_on_side_of(r, e))
                moved = mend_with_two_voices(r, kEndingPartnerCandidates, e, goal);
            if (!moved) moved = move_passage(r, goal);
            if (moved) {
                sounding_pitches(grid_, e, current_);
                any = true;
            }
        }
        return any;
    }

    // Where a voice lies on the wrong side of the melody through a passage (placed above, under a high
    // run of the melody), its notes there move an octave toward their side together, with the notes of the
    // other voices on that side sounding with them, rather than one note leaping over the melody and back:
    // the shortest run around the note that keeps the bound, lasts over a beat where it leaps in and out by
    // an octave, and breaks nothing the goal's passes do not let rise.
    bool move_passage(const NoteRef& r, const Goal& goal) {
        const int side = melody_side_[r.part];
        if (side == 0 || !sounds(r)) return false;
        const double shift = 12.0 * static_cast<double>(side);
        const std::vector<Note>& notes = notes_of(r.part);
        for (std::size_t length = 1; length <= kLongestPassage; ++length) {
            for (std::size_t first = r.note + 1 >= length ? r.note + 1 - length : 0;
                 first <= r.note && first + length <= notes.size() && budget_ > 0; ++first) {
                passage_.clear();
                passage_pitches_.clear();
                bool sounding = true;
                for (std::size_t k = first; k < first + length && sounding; ++k) {
                    sounding = sounds(NoteRef{r.part, k});
                    passage_.push_back(NoteRef{r.part, k});
                    passage_pitches_.push_back(notes[k].pitch + shift);
                }
                if (!sounding) continue;
                const auto span_from = static_cast<std::size_t>(first_[r.part][first]);
                const auto span_to = static_cast<std::size_t>(last_[r.part][first + length - 1]);
                for (std::size_t q = 1; q < parts_; ++q) {
                    if (q == r.part || melody_side_[q] != side) continue;
                    for (std::size_t e = span_from; e <= span_to; ++e) {
                        const std::int32_t note = sounding_note(grid_, e, q);
                        if (note < 0) continue;
                        const NoteRef other{q, static_cast<std::size_t>(note)};
                        const bool known = std::any_of(passage_.begin(), passage_.end(), [&](const NoteRef& n) {
                            return n.part == q && n.note == other.note;
                        });
                        if (known) continue;
                        passage_.push_back(other);
                        passage_pitches_.push_back(notes_of(q)[other.note].pitch + shift);
                    }
                }
                if (passage_.size() > kLongestPassage * 3 || !passage_keeps_register() || passage_see_saws()) continue;
                --budget_;
                const ManyMove weighed = weigh_passage(goal);
                if (weighed == ManyMove::nothing_to_mend) return false;
                if (weighed == ManyMove::taken) return true;
            }
        }
        return false;
    }

    // What came of moving the notes of passage_ to passage_pitches_ together, weighed as any move for the
    // goal: taken, where it keeps the parts' order, makes no parallel, lowers the target and one of the
    // goal's passes takes it; refused; or nothing to mend in the events it touches.
    enum class ManyMove { taken, refused, nothing_to_mend };
    ManyMove weigh_passage(const Goal& goal) {
        const std::span<const NoteRef> moved(passage_);
        const std::span<const double> at(passage_pitches_);
        const auto [from, to] = reach(moved);
        load_window(from, to);
        Before before = before_of(moved, goal);
        if (before.target == 0) return ManyMove::nothing_to_mend;
        const PartMask parts = parts_of(moved);
        set_window(moved, at);
        if (!keeps_order(moved) || !no_new_parallel(parts)) return ManyMove::refused;
        if (target_faults(goal.target, parts, true) >= before.target) return ManyMove::refused;
        before.faults = faults(false, moved, {});
        if (accepting_pass(before.faults, faults(true, moved, at, &before.faults, yields_of(goal)), goal) < 0)
            return ManyMove::refused;
        apply_moves(moved, at);
        return ManyMove::taken;
    }

    // Whether every note of the passage keeps within the engine's register at its moved pitch.
    bool passage_keeps_register() const {
        return std::all_of(passage_pitches_.begin(), passage_pitches_.end(),
                           [](double p) { return p >= kLowestVoicePitch && p <= kHighestVoicePitch; });
    }

    // Whether the passage's notes of some voice leap an octave away and back within a beat: a run of them
    // entered and left by an octave or more that lasts a beat or less.
    bool passage_see_saws() const {
        for (std::size_t i = 0; i < passage_.size(); ++i) {
            const NoteRef& r = passage_[i];
            const std::vector<Note>& notes = notes_of(r.part);
            const auto moved_at = [&](std::size_t n) -> const double* {
                for (std::size_t j = 0; j < passage_.size(); ++j)
                    if (passage_[j].part == r.part && passage_[j].note == n) return &passage_pitches_[j];
                return nullptr;
            };
            // From the first moved note of a run to the note after its last.
            if (r.note > 0 && moved_at(r.note - 1)) continue;
            std::size_t last = r.note;
            while (last + 1 < notes.size() && moved_at(last + 1)) ++last;
            if (r.note == 0 || last + 1 >= notes.size()) continue;
            const bool in = std::fabs(*moved_at(r.note) - notes[r.note - 1].pitch) >= 12.0;
            const bool out = std::fabs(notes[last + 1].pitch - *moved_at(last)) >= 12.0;
            if (in && out && notes[last + 1].start - notes[r.note].start <= 1.0 + 1e-6) return true;
        }
        return false;
    }

    // Where no move of one or two notes keeps a note on its side (a close stack between a high melody and the
    // engine's highest pitch, whose one stack over the melody makes a parallel with the chords around it),
    // the voices on that side choose their notes again over a run of chords around it: the smoothest
    // succession of chord tones that keeps each note on its side, keeps the parts' order, makes no parallel
    // the voices did not make and leaps an octave only where it must. The run grows by a chord on each side,
    // up to kRestackReach; the first the goal's passes take stands. First r must reach its side; where no
    // run takes it there, it may come nearer to its side while the notes around it keep theirs.
    bool restack_run(const NoteRef& r, const Goal& goal) {
        const int side = melody_side_[r.part];
        if (side == 0 || !sounds(r)) return false;
        RestackScratch& k = restack_;
        k.parts.clear();
        k.mask = 0;
        for (std::size_t q = 1; q < parts_; ++q) {
            if (melody_side_[q] != side) continue;
            k.parts.push_back(q);
            k.mask |= part_bit(q);
        }
        if (k.parts.size() > kRestackParts) return false;
        return restack_around(r, goal, &r) || restack_around(r, goal, nullptr);
    }

    // restack_run's runs around r, `kept` (r, or none) among the notes that must keep the bound.
    bool restack_around(const NoteRef& r, const Goal& goal, const NoteRef* kept) {
        RestackScratch& k = restack_;
        for (std::size_t radius = 0; radius <= kRestackReach && budget_ > 0; ++radius) {
            if (!restack_window(r, radius) || !restack_candidates(kept)) return false;
            if (!restack_search()) continue;
            // The notes the best succession moves, checked as any other move.
            passage_.clear();
            passage_pitches_.clear();
            for (std::size_t i = 0; i < k.notes.size(); ++i) {
                const double pitch = k.chosen[i];
                if (pitch == pitch_of_const(k.notes[i])) continue;
                passage_.push_back(k.notes[i]);
                passage_pitches_.push_back(pitch);
            }
            if (passage_.empty()) continue;
            const ManyMove weighed = weigh_passage(goal);
            if (weighed == ManyMove::nothing_to_mend) return false;
            if (weighed == ManyMove::taken) return true;
        }
        return false;
    }

    // Whether every voice sounding at event e lies, by its placement, on the side of the melody r's does.
    bool all_on_side_of(const NoteRef& r, std::size_t e) const {
        for (std::size_t q = 1; q < parts_; ++q) {
            if (sounding_note(grid_, e, q) >= 0 && melody_side_[q] != melody_side_[r.part]) return false;
        }
        return true;
    }

    // Whether event e begins a chord of the restack: one of its parts starts a note, or falls silent, there.
    bool restack_boundary(std::size_t e) const {
        if (e == 0) return true;
        return std::any_of(restack_.parts.begin(), restack_.parts.end(),
                           [&](std::size_t q) { return sounding_note(grid_, e, q) != sounding_note(grid_, e - 1, q); });
    }

    // The events of the run around note r, `reach` chords on each side, widened to whole notes, and its
    // chords (each a span of events over which no part of the restack changes note) and notes. False where
    // the run would grow past what a restack weighs.
    bool restack_window(const NoteRef& r, std::size_t reach) {
        RestackScratch& k = restack_;
        std::size_t lo = static_cast<std::size_t>(first_[r.part][r.note]);
        std::size_t hi = static_cast<std::size_t>(last_[r.part][r.note]);
        while (!restack_boundary(lo)) --lo;
        while (hi + 1 < events_ && !restack_boundary(hi + 1)) ++hi;
        for (std::size_t i = 0; i < reach; ++i) {
            if (lo > 0) {
                --lo;
                while (!restack_boundary(lo)) --lo;
            }
            if (hi + 1 < events_) {
                ++hi;
                while (hi + 1 < events_ && !restack_boundary(hi + 1)) ++hi;
            }
        }
        // Widened to whole notes: a note the run would hold only in part starts or ends it.
        for (bool widened = true; widened;) {
            widened = false;
            for (std::size_t q : k.parts) {
                const std::int32_t at_lo = sounding_note(grid_, lo, q), at_hi = sounding_note(grid_, hi, q);
                if (at_lo >= 0 && static_cast<std::size_t>(first_[q][static_cast<std::size_t>(at_lo)]) < lo) {
                    lo = static_cast<std::size_t>(first_[q][static_cast<std::size_t>(at_lo)]);
                    widened = true;
                }
                if (at_hi >= 0 && static_cast<std::size_t>(last_[q][static_cast<std::size_t>(at_hi)]) > hi) {
                    hi = static_cast<std::size_t>(last_[q][static_cast<std::size_t>(at_hi)]);
                    widened = true;
                }
            }
        }
        if (hi - lo + 1 > kRestackEvents) return false;
        k.from = lo;
        k.to = hi;
        k.chords.clear();
        k.notes.clear();
        for (std::size_t e = lo; e <= hi; ++e) {
            if (e == lo || restack_boundary(e)) k.chords.push_back({e, e});
            k.chords.back().second = e;
            for (std::size_t q : k.parts) {
                const std::int32_t note = sounding_note(grid_, e, q);
                if (note < 0) continue;
                const NoteRef n{q, static_cast<std::size_t>(note)};
                if (std::none_of(k.notes.begin(), k.notes.end(), [&](const NoteRef& o) { return o.part == q && o.note == n.note; }))
                    k.notes.push_back(n);
            }
        }
        return k.notes.size() <= kRestackNotes;
    }

    // Each note's pitches in the restack: for a note that keeps the bound, its own pitch, then the tones of
    // its chord (or ones the event sounds) that keep it, nearest first; for a note that does not, those,
    // then its own pitch and its pitch an octave toward its side (a note with no room on its side may still
    // come near enough that its neighbours keep theirs without an octave leap to it and back), except for
    // `must` (or none), which takes only those. False where `must` has none.
    bool restack_candidates(const NoteRef* must) {
        RestackScratch& k = restack_;
        std::array<int, 13> classes{};
        k.offsets.assign(1, 0);
        k.pitches.clear();
        for (const NoteRef& n : k.notes) {
            const double own = pitch_of_const(n);
            const bool kept = keeps_bound(n, own);
            CandidateList& list = fresh_list(0);
            add_candidates(n, std::span<const int>(classes.data(), chord_tone_classes(n, classes, true)), list, false);
            std::size_t taken = 0;
            const std::size_t start = k.pitches.size();
            if (kept) k.pitches.push_back(own);
            // Nearest first: the list is ordered by the motion it makes, the restack weighs that itself.
            std::array<double, kMaxCandidates> keeping{};
            std::size_t keeping_count = 0;
            for (std::size_t c = 0; c < list.size; ++c) {
                if (keeps_bound(n, list.items[c].pitch)) keeping[keeping_count++] = list.items[c].pitch;
            }
            std::stable_sort(keeping.begin(), keeping.begin() + static_cast<std::ptrdiff_t>(keeping_count),
                             [&](double a, double b) { return std::fabs(a - own) < std::fabs(b - own); });
            for (std::size_t c = 0; c < keeping_count && taken < kRestackCandidates; ++c, ++taken) k.pitches.push_back(keeping[c]);
            const bool must_keep = must && must->part == n.part && must->note == n.note;
            if (must_keep && taken == 0) return false;
            if (!kept && !must_keep) {
                k.pitches.push_back(own);
                const double nearer = own + 12.0 * static_cast<double>(melody_side_[n.part]);
                if (in_voice_range(nearer, ranges_[n.part][n.note])) k.pitches.push_back(nearer);
            }
            if (k.pitches.size() == start) k.pitches.push_back(own);
            k.offsets.push_back(k.pitches.size());
        }
        return true;
    }

    // The note of the restack's list part q sounds in chord c, or -1.
    int restack_note(std::size_t c, std::size_t q) const {
        const std::int32_t note = sounding_note(grid_, restack_.chords[c].first, q);
        if (note < 0) return -1;
        const auto& notes = restack_.notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (notes[i].part == q && notes[i].note == static_cast<std::size_t>(note)) return static_cast<int>(i);
        }
        return -1;
    }

    // The smoothest succession of the restack's chords, each chord one pitch a part from its notes' lists,
    // into k.chosen (one a note). False where no succession keeps the order and makes no new parallel, or a
    // chord has more states than a restack weighs.
    bool restack_search() {
        RestackScratch& k = restack_;
        const std::size_t chords = k.chords.size();
        const std::size_t width = k.parts.size();
        k.states.clear();
        k.cost.clear();
        k.back.clear();
        k.first_state.assign(1, 0);
        k.was.resize(parts_);
        k.is.resize(parts_);
        k.index.resize(width);
        k.note_of.resize(width);
        // Each chord's states that keep the parts' order, with what the chord costs in each.
        for (std::size_t c = 0; c < chords; ++c) {
            std::size_t combinations = 1;
            for (std::size_t j = 0; j < width; ++j) {
                k.note_of[j] = restack_note(c, k.parts[j]);
                if (k.note_of[j] >= 0) combinations *= pitch_count(static_cast<std::size_t>(k.note_of[j]));
            }
            if (combinations > kRestackStates) return false;
            for (std::size_t s = 0; s < combinations; ++s) {
                // The s-th combination, as digits over the parts' list lengths.
                std::size_t rest = s;
                for (std::size_t j = 0; j < width; ++j) {
                    k.index[j] = -1;
                    if (k.note_of[j] < 0) continue;
                    const auto n = static_cast<std::size_t>(k.note_of[j]);
                    k.index[j] = static_cast<int>(k.offsets[n] + rest % pitch_count(n));
                    rest /= pitch_count(n);
                }
                double cost = 0.0;
                if (!restack_chord_fits(c, cost)) continue;
                k.states.insert(k.states.end(), k.index.begin(), k.index.end());
                k.cost.push_back(cost);
                k.back.push_back(-1);
            }
            k.first_state.push_back(k.cost.size());
            if (k.first_state[c + 1] == k.first_state[c]) return false;
            budget_ -= static_cast<long long>(combinations) / 8;
        }
        // Forward: the event before the run as it sounds, then each chord from the one before it, and last
        // the event after the run as it sounds.
        const auto state = [&](std::size_t s) { return k.states.data() + s * width; };
        for (std::size_t c = 0; c < chords; ++c) {
            for (std::size_t s = k.first_state[c]; s < k.first_state[c + 1]; ++s) {
                double best = INFINITY;
                int from = -1;
                if (c == 0) {
                    best = k.from > 0 ? restack_move_cost(nullptr, state(s), k.from - 1, k.from) : 0.0;
                } else {
                    for (std::size_t t = k.first_state[c - 1]; t < k.first_state[c]; ++t) {
                        if (!std::isfinite(k.cost[t])) continue;
                        const double cost =
                            k.cost[t] + restack_move_cost(state(t), state(s), k.chords[c - 1].second, k.chords[c].first);
                        if (cost < best) {
                            best = cost;
                            from = static_cast<int>(t);
                        }
                    }
                }
                if (c + 1 == chords && k.to + 1 < events_) best += restack_move_cost(state(s), nullptr, k.to, k.to + 1);
                k.cost[s] += best;
                k.back[s] = from;
            }
            const std::size_t before = c > 0 ? k.first_state[c] - k.first_state[c - 1] : 1;
            budget_ -= static_cast<long long>((k.first_state[c + 1] - k.first_state[c]) * before) / 64;
        }
        std::size_t last = k.first_state[chords - 1];
        for (std::size_t s = last; s < k.first_state[chords]; ++s) {
            if (k.cost[s] < k.cost[last]) last = s;
        }
        if (!std::isfinite(k.cost[last])) return false;
        k.chosen.assign(k.notes.size(), NAN);
        for (std::size_t c = chords; c-- > 0;) {
            for (std::size_t j = 0; j < width; ++j) {
                const int note = restack_note(c, k.parts[j]);
                if (note >= 0) k.chosen[static_cast<std::size_t>(note)] = k.pitches[static_cast<std::size_t>(state(last)[j])];
            }
            if (c > 0) last = static_cast<std::size_t>(k.back[last]);
        }
        return true;
    }

    // How many pitches the restack weighs for its note n.
    std::size_t pitch_count(std::size_t n) const { return restack_.offsets[n + 1] - restack_.offsets[n]; }

    // The pitches of event e into `out`, with the restack's parts at `state` (an index into its pitches a
    // part, -1 for a part that rests; none: as they sound).
    void restack_row(std::size_t e, const int* state, std::span<double> out) const {
        sounding_pitches(grid_, e, out);
        if (!state) return;
        for (std::size_t j = 0; j < restack_.parts.size(); ++j) {
            if (state[j] >= 0) out[restack_.parts[j]] = restack_.pitches[static_cast<std::size_t>(state[j])];
        }
    }

    // Whether chord c with the restack's parts at k.index (its notes k.note_of) keeps every part's order at
    // each of its events, and what it costs there: a part off the bound at an event, a fault the guard counts
    // that rises (the lesser faults less), and a note moved from where it was.
    bool restack_chord_fits(std::size_t c, double& cost) {
        RestackScratch& k = restack_;
        cost = 0.0;
        for (std::size_t e = k.chords[c].first; e <= k.chords[c].second; ++e) {
            restack_row(e, nullptr, k.was);
            restack_row(e, k.index.data(), k.is);
            for (std::size_t j = 0; j < k.parts.size(); ++j) {
                if (k.index[j] < 0) continue;
                for (std::size_t q = 0; q < parts_; ++q) {
                    if (q != k.parts[j] && !pair_order_kept(k.parts[j], q, k.was, k.is)) return false;
                }
            }
            Faults then{}, now{};
            add_sounding_faults(e, k.mask, k.was, then);
            add_sounding_faults(e, k.mask, k.is, now);
            for (std::size_t f = 0; f < kFaultCount; ++f) {
                if (f == kMelodyBound) {
                    cost += kRestackSideCost * now[f];
                } else if (now[f] > then[f]) {
                    const bool lesser = f == kSpacing || f == kHollow || f == kSixFour || f == kMelodyReach;
                    cost += (lesser ? kRestackLesserCost : kRestackFaultCost) * (now[f] - then[f]);
                }
            }
        }
        for (std::size_t j = 0; j < k.parts.size(); ++j) {
            if (k.index[j] < 0) continue;
            const NoteRef& n = k.notes[static_cast<std::size_t>(k.note_of[j])];
            // A note held over several chords is weighed where it starts.
            if (static_cast<std::size_t>(first_[n.part][n.note]) != k.chords[c].first) continue;
            const double pitch = k.pitches[static_cast<std::size_t>(k.index[j])], own = pitch_of_const(n);
            if (pitch != own) cost += kRestackChangeCost + kRestackShiftCost * std::fabs(pitch - own);
        }
        return true;
    }

    // What the move from event a (the restack's parts at state `from`) to event b (at state `to`) costs, a
    // state that is none standing for the parts as they sound: the voices' motion, more for a leap of nine
    // or more, far more for one of an octave; infinite where a note held over the two events changes or a
    // parallel arises that was not there.
    double restack_move_cost(const int* from, const int* to, std::size_t a, std::size_t b) {
        RestackScratch& k = restack_;
        k.row_a.resize(parts_);
        k.row_b.resize(parts_);
        restack_row(a, from, k.row_a);
        restack_row(b, to, k.row_b);
        double cost = 0.0;
        for (const std::size_t p : k.parts) {
            const double x = k.row_a[p], y = k.row_b[p];
            if (std::isnan(x) || std::isnan(y)) continue;
            if (sounding_note(grid_, a, p) == sounding_note(grid_, b, p) && x != y) return INFINITY;
            const double d = std::fabs(y - x);
            cost += d + (d >= 9.0 ? kRestackLeapCost : 0.0) + (d >= 12.0 ? kRestackOctaveCost : 0.0);
        }
        for (std::size_t i = 0; i < parts_; ++i) {
            k.semis_a[i] = semitone_of(k.row_a[i]);
            k.semis_b[i] = semitone_of(k.row_b[i]);
            k.was_semis_a[i] = semitone_of(sounding_pitch(grid_, a, i));
            k.was_semis_b[i] = semitone_of(sounding_pitch(grid_, b, i));
        }
        const std::span<const long long> now_a(k.semis_a.data(), parts_), now_b(k.semis_b.data(), parts_);
        const std::span<const long long> was_a(k.was_semis_a.data(), parts_), was_b(k.was_semis_b.data(), parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            if (!(k.mask & part_bit(p))) continue;
            for (std::size_t q = 0; q < parts_; ++q) {
                // A pair of two moving parts is looked at once.
                if (q == p || ((k.mask & part_bit(q)) && q < p)) continue;
                if (parallel(now_a, now_b, p, q) && !parallel(was_a, was_b, p, q)) return INFINITY;
            }
        }
        return cost;
    }

    void mend_ending() {
        const std::size_t end = events_ - 1;
        if (!ending_applies_) return;
        sounding_pitches(grid_, end, current_);
        if (lowest_class(current_) == tonic_) return;
        const std::optional<NoteRef> bass = lowest_voice(end);
        if (!bass) return;
        const int tonic[1] = {tonic_};
        add_candidates(*bass, tonic, fresh_list(0));
        const Goal goal{kEnding, {0u, yielding(kHollow) | yielding(kLeap)}, 2, true};
        if (mend(std::span<const NoteRef>(&*bass, 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1,
                 kMaxCandidates))
            return;
        // Neither alone nor with one voice over it: the bass with two.
        mend_with_two_voices(*bass, kMaxCandidates, end, goal);
    }

    // Moves `first` to one of its first `first_limit` candidates in lists_[0] together with two of the
    // other voices sounding at `event`, their nearest chord tones first: where each move of one or two
    // notes makes parallels or a unison that a third part would clear (the bass taking the tonic under
    // a close chord, a close stack that must give up a doubling). Returns whether a move was made.
    bool mend_with_two_voices(const NoteRef& first, std::size_t first_limit, std::size_t event, const Goal& goal) {
        std::array<NoteRef, kMaxParts> others{};
        std::size_t n = 0;
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::int32_t note = sounding_note(grid_, event, p);
            if (p != first.part && note >= 0) others[n++] = NoteRef{p, static_cast<std::size_t>(note)};
        }
        fresh_list(2);
        std::array<int, 13> classes{};
        std::optional<std::array<double, 3>> traded;  // the first move a later pass takes
        std::array<NoteRef, 3> traded_notes{};
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                const std::array<NoteRef, 3> moved = {first, others[a], others[b]};
                CandidateList& second = fresh_list(1);
                add_candidates(moved[1],
                               std::span<const int>(classes.data(), chord_tone_classes(moved[1], classes, goal.sounding_classes)),
                               second, false);
                CandidateList& third = fresh_list(2);
                add_candidates(moved[2],
                               std::span<const int>(classes.data(), chord_tone_classes(moved[2], classes, goal.sounding_classes)),
                               third, false);
                const auto [from, to] = reach(moved);
                load_window(from, to);
                Before before = before_of(moved, goal);
                if (before.target == 0) return false;
                const PartMask parts = parts_of(moved);
                const unsigned yields = yields_of(goal);
                const std::size_t firsts = std::min(lists_[0].size, first_limit);
                const std::size_t seconds = std::min(second.size, kEndingPartnerCandidates);
                const std::size_t thirds = std::min(third.size, kEndingPartnerCandidates);
                for (std::size_t t = 0; t < firsts; ++t) {
                    for (std::size_t i = 0; i < seconds; ++i) {
                        for (std::size_t j = 0; j < thirds && budget_ > 0; ++j) {
                            --budget_;
                            const std::array<double, 3> at = {lists_[0].items[t].pitch, second.items[i].pitch,
                                                              third.items[j].pitch};
                            set_window(moved, at);
                            if (!keeps_order(moved) || !no_new_parallel(parts)) continue;
                            if (target_faults(goal.target, parts, true) >= before.target) continue;
                            if (!before.counted) {
                                before.faults = faults(false, moved, {});
                                before.counted = true;
                            }
                            const Faults after = faults(true, moved, at, &before.faults, yields);
                            const int pass = accepting_pass(before.faults, after, goal);
                            if (pass == 0) {
                                apply_moves(moved, at);
                                return true;
                            }
                            if (pass > 0 && !traded) {
                                traded = at;
                                traded_notes = moved;
                            }
                        }
                    }
                }
            }
        }
        if (!traded) return false;
        apply_moves(traded_notes, *traded);
        return true;
    }

    void apply_moves(std::span<const NoteRef> notes, std::span<const double> pitches) {
        leaps_ -= leaps_around(notes);
        for (std::size_t i = 0; i < notes.size(); ++i) pitch_of(notes[i]) = pitches[i];
        leaps_ += leaps_around(notes);
        moved_ += notes.size();
    }

    // How a phrase-final 6/4 may be mended: with no new leap of nine or more; with as many as the
    // guard's moves have saved so far; by the bass alone with one new leap; last, by any voice or two
    // with one new leap, and the chord left hollow where nothing else does: the style forbids the 6/4,
    // while a wide leap or a missing fifth is a lesser fault.
    enum class SixFourMend { clean, saved_leaps, bass_leap, one_leap };

    // A phrase-final 6/4: the bass takes the planned chord's root or third (or the sounding triad's), or
    // another voice leaves the triad the 6/4 reads as; two together where one alone does not do.
    void mend_final_six_fours(SixFourMend how) {
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            if (!phrase_final_[e] || roots_[e] < 0) continue;
            sounding_pitches(grid_, e, current_);
            if (!is_six_four(current_)) continue;
            // Where the melody is the lowest part, only the voices above it can leave the triad.
            const std::optional<NoteRef> bass = lowest_voice(e);
            const bool bass_only = how == SixFourMend::bass_leap;
            if (bass_only && !bass) continue;
            std::array<NoteRef, kMaxParts> notes{};
            std::size_t n = 0;
            if (bass) {
                const int root = (lowest_class(current_) + 5) % 12;
                const std::uint16_t sounding = sounding_classes(current_);
                const int third = (sounding & (1u << ((root + 4) % 12))) ? (root + 4) % 12 : (root + 3) % 12;
                const int bass_classes[4] = {roots_[e], planned_third(roots_[e], planned_[e]), root, third};
                notes[n] = *bass;
                add_candidates(*bass, bass_classes, fresh_list(n++));
            }
            for (std::size_t p = 1; p < parts_ && !bass_only; ++p) {
                const std::int32_t note = sounding_note(grid_, e, p);
                if ((bass && p == bass->part) || note < 0) continue;
                notes[n] = NoteRef{p, static_cast<std::size_t>(note)};
                add_candidates(notes[n], std::span<const int>(classes.data(), chord_tone_classes(notes[n], classes)),
                               fresh_list(n), false);
                ++n;
            }
            const int saved = static_cast<int>(leaps_at_start_ - leaps_);
            if (how == SixFourMend::saved_leaps && saved <= 0) continue;
            Goal goal{kFinalSixFour, {0u, yielding(kHollow)}, 2, true};
            if (how == SixFourMend::saved_leaps)
                goal = Goal{kFinalSixFour, {yielding(kHollow) | yielding(kLeap)}, 1, true, saved};
            // The bass alone leaps and leaves the chord whole; the last mend may leave it hollow as well.
            if (how == SixFourMend::bass_leap) goal = Goal{kFinalSixFour, {yielding(kLeap)}, 1, true, 1};
            if (how == SixFourMend::one_leap) {
                goal = Goal{kFinalSixFour, {yielding(kLeap), yielding(kLeap) | yielding(kHollow)}, 2, true, 1};
                // The earlier mends sought partners for these notes under stricter passes.
                const auto bit = static_cast<std::uint16_t>(yielding(kFinalSixFour));
                for (std::size_t i = 0; i < n; ++i) paired_[notes[i].part][notes[i].note] &= static_cast<std::uint16_t>(~bit);
            }
            mend(std::span<const NoteRef>(notes.data(), n), std::span<const CandidateList>(lists_.data(), n), goal, n,
                 kMaxCandidates);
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

    void sort_by_preference(std::span<NoteRef> notes) const {
        std::stable_sort(notes.begin(), notes.end(), [&](const NoteRef& x, const NoteRef& y) {
            return voice_preference(x.part) < voice_preference(y.part);
        });
    }

    // Keeps, in order, the notes that may still be offered a mend; returns how many.
    std::size_t keep_offered(std::span<NoteRef> notes) {
        std::size_t kept = 0;
        for (const NoteRef& r : notes) {
            if (offer(r)) notes[kept++] = r;
        }
        return kept;
    }

    void mend_parallels() {
        std::array<int, 13> classes{};
        std::vector<long long>& was = scan_before_;
        std::vector<long long>& now = scan_now_;
        const auto read = [&](std::size_t e) {
            for (std::size_t p = 0; p < parts_; ++p) {
                was[p] = semitone_of(sounding_pitch(grid_, e - 1, p));
                now[p] = semitone_of(sounding_pitch(grid_, e, p));
            }
        };
        for (std::size_t e = 1; e < events_; ++e) {
            read(e);
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (!parallel(was, now, a, b)) continue;
                    // The notes that make the motion: those arriving at `e`, then those left behind.
                    std::array<NoteRef, 4> notes{};
                    std::size_t n = 0;
                    for (std::size_t back = 0; back < 2; ++back) {
                        std::size_t first = n;
                        for (std::size_t part : {a, b}) {
                            if (part == 0) continue;
                            notes[n++] = NoteRef{part, static_cast<std::size_t>(sounding_note(grid_, e - back, part))};
                        }
                        sort_by_preference(std::span<NoteRef>(notes.data() + first, n - first));
                    }
                    const std::size_t offered = keep_offered(std::span<NoteRef>(notes.data(), n));
                    // A stack of three voices or fewer may have to hand a tone it sounds to another voice,
                    // or move all three; a wider texture leaves room among the planned tones, and the
                    // extra moves would spend the budget the later mends need.
                    const bool close_stack = parts_ <= 4;
                    const auto candidates_of = [&](std::size_t i, std::size_t list) {
                        add_candidates(notes[i],
                                       std::span<const int>(classes.data(), chord_tone_classes(notes[i], classes, close_stack)),
                                       fresh_list(list), false);
                    };
                    for (std::size_t i = 0; i < offered; ++i) candidates_of(i, i);
                    const Goal goal{kParallel, {0u, yielding(kHollow), yielding(kHollow) | yielding(kSixFour)}, 3, false, 0,
                                    close_stack};
                    bool moved = mend(std::span<const NoteRef>(notes.data(), offered),
                                      std::span<const CandidateList>(lists_.data(), offered), goal, offered, kPairCandidates);
                    // A close stack may have to give up a doubling at one of the two events: three voices
                    // move together.
                    for (std::size_t i = 0; i < offered && !moved && close_stack; ++i) {
                        candidates_of(i, 0);
                        moved = mend_with_two_voices(notes[i], kEndingPartnerCandidates,
                                                     static_cast<std::size_t>(first_[notes[i].part][notes[i].note]), goal);
                    }
                    if (moved) read(e);  // the mend moved a note of this event or the one before
                }
            }
        }
    }

    // Moves one note, alone, to a tone of the chord planned at its start (or its own class in another
    // octave) that lowers `target` and lets nothing else rise; returns whether it moved.
    bool mend_alone(const NoteRef& r, Fault target) { return mend_alone(r, Goal{target}, false); }

    // The same for a goal's target, by its passes: the first candidate its first pass takes, else the first
    // a later one takes. With `sounding`, the candidates may also take a class the event already sounds.
    bool mend_alone(const NoteRef& r, const Goal& goal, bool sounding) {
        if (!sounds(r) || budget_ <= 0) return false;
        std::array<int, 13> classes{};
        CandidateList& list = fresh_list(0);
        add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, sounding)), list, false);
        if (list.size == 0) return false;
        const std::span<const NoteRef> moved(&r, 1);
        const auto [from, to] = reach(moved);
        load_window(from, to);
        const Faults before = faults(false, moved, {});
        if (before[goal.target] == 0) return false;
        int best_pass = -1;
        double best = NAN;
        for (std::size_t c = 0; c < list.size && budget_ > 0; ++c) {
            --budget_;
            const double at[1] = {list.items[c].pitch};
            set_window(moved, at);
            if (!keeps_order(moved) || !no_new_parallel(part_bit(r.part))) continue;
            const int pass = accepting_pass(before, faults(true, moved, at, &before, yields_of(goal)), goal);
            if (pass < 0 || (best_pass >= 0 && pass >= best_pass)) continue;
            best_pass = pass;
            best = at[0];
            if (pass == 0) break;
        }
        if (best_pass < 0) return false;
        const double at[1] = {best};
        apply_moves(moved, at);
        return true;
    }

    // Neighbouring parts more than an octave apart: one of the two voices of the gap moves in, or one
    // with a partner that takes over what the first leaves (the chord's third, say).
    void mend_spacing() {
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            sounding_pitches(grid_, e, current_);
            if (spacing_faults(current_, top_down_) == 0) continue;
            for (std::size_t i = 0; i + 2 < top_down_.size(); ++i) {
                const double upper = current_[top_down_[i]], lower = current_[top_down_[i + 1]];
                if (std::isnan(upper) || std::isnan(lower) || upper - lower <= 12.0) continue;
                std::array<NoteRef, 2> gap{};
                std::size_t n = 0;
                for (std::size_t part : {top_down_[i], top_down_[i + 1]}) {
                    const std::int32_t note = sounding_note(grid_, e, part);
                    if (part != 0 && note >= 0) gap[n++] = NoteRef{part, static_cast<std::size_t>(note)};
                }
                sort_by_preference(std::span<NoteRef>(gap.data(), n));
                for (std::size_t k = 0; k < n; ++k) {
                    add_candidates(gap[k], std::span<const int>(classes.data(), chord_tone_classes(gap[k], classes)),
                                   fresh_list(k), false);
                }
                if (mend(std::span<const NoteRef>(gap.data(), n), std::span<const CandidateList>(lists_.data(), n),
                         Goal{kSpacing}, n, kPairCandidates))
                    sounding_pitches(grid_, e, current_);
            }
        }
    }

    // A leap of nine or more in a voice: the note it lands on moves, else the note it leaves.
    void mend_large_leaps() {
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t n = 1; n < notes.size(); ++n) {
                if (!is_large_leap(notes[n - 1].pitch, notes[n].pitch)) continue;
                if (!mend_alone(NoteRef{p, n}, kLeap)) mend_alone(NoteRef{p, n - 1}, kLeap);
            }
        }
    }

    // Over the raised leading tone of a minor key the plan holds a dominant (V, V7 or vii°). A voice that a
    // repair stepped onto a tone of the key beside it leaves another triad sounding (F-B over G# in A
    // minor reads as F diminished) and the cadence is lost: a voice off the planned chord takes one of its
    // tones.
    void mend_leading_tone_chords() {
        const int leading_tone = (tonic_ + 11) % 12;
        for (std::size_t e = 0; e < events_; ++e) {
            const int root = roots_[e];
            const std::uint16_t planned = planned_[e];
            if (root < 0 || !(planned & (1u << leading_tone))) continue;
            const double melody = sounding_pitch(grid_, e, 0);
            if (!std::isfinite(melody) || integer_pitch_class(melody) != leading_tone) continue;
            sounding_pitches(grid_, e, current_);
            if (!reads_as_another_triad(sounding_classes(current_), root, planned)) continue;
            for (std::size_t p = 1; p < parts_; ++p) {
                const std::int32_t note = sounding_note(grid_, e, p);
                if (note < 0 || (planned & (1u << integer_pitch_class(current_[p])))) continue;
                if (mend_alone(NoteRef{p, static_cast<std::size_t>(note)}, kOtherTriad)) break;
            }
        }
    }

    // Which voices a hollow chord's fill offers the missing tone: those whose class another part also
    // sounds; or, after them, also the others, each with a partner that takes over the class it leaves.
    enum class HollowFill { doubled, hand_over };

    void mend_hollow_chords(HollowFill fill) {
        filling_ = true;
        std::array<int, 12> missing{};
        for (std::size_t e = 0; e < events_; ++e) {
            const int root = roots_[e];
            if (root < 0) continue;
            sounding_pitches(grid_, e, current_);
            if (!is_two_class_sonority(current_)) continue;
            const std::size_t count = missing_planned_tones(sounding_classes(current_), root, planned_[e], missing);
            if (count == 0) continue;
            // Voices whose class another part also sounds, then (for a hand-over) the others, each in order
            // of preference.
            std::array<NoteRef, kMaxParts> notes{}, lone{};
            std::size_t n = 0, lone_count = 0;
            for (std::size_t p = 1; p < parts_ && n < notes.size(); ++p) {
                const std::int32_t note = sounding_note(grid_, e, p);
                if (note < 0) continue;
                const int pc = integer_pitch_class(current_[p]);
                bool shared = false;
                for (std::size_t q = 0; q < parts_ && !shared; ++q) {
                    shared = q != p && !std::isnan(current_[q]) && integer_pitch_class(current_[q]) == pc;
                }
                if (shared) notes[n++] = NoteRef{p, static_cast<std::size_t>(note)};
                else if (fill == HollowFill::hand_over) lone[lone_count++] = NoteRef{p, static_cast<std::size_t>(note)};
            }
            sort_by_preference(std::span<NoteRef>(notes.data(), n));
            sort_by_preference(std::span<NoteRef>(lone.data(), lone_count));
            std::copy(lone.begin(), lone.begin() + static_cast<std::ptrdiff_t>(lone_count), notes.begin() + static_cast<std::ptrdiff_t>(n));
            n += lone_count;
            const std::size_t offered = keep_offered(std::span<NoteRef>(notes.data(), n));
            for (std::size_t i = 0; i < offered; ++i) {
                add_candidates(notes[i], std::span<const int>(missing.data(), count), fresh_list(i));
            }
            // A lone voice's move alone leaves the chord as hollow: the pair search starts from any move.
            Goal goal{kHollow};
            goal.any_first_move = fill == HollowFill::hand_over;
            mend(std::span<const NoteRef>(notes.data(), offered), std::span<const CandidateList>(lists_.data(), offered), goal,
                 offered, kPairCandidates);
        }
        filling_ = false;
    }

    std::vector<Voice>& voices_;
    const StyleRulesContext& context_;
    const StyleRules& rules_;
    SoundingGrid grid_;
    std::size_t parts_ = 0;
    std::size_t events_ = 0;
    std::vector<std::size_t> top_down_;
    std::vector<std::size_t> position_in_order_;
    std::vector<double> current_;  // scratch: the pitches of one event
    Window window_;                // scratch: the events a move is judged on
    std::vector<long long> scan_before_, scan_now_;  // scratch: the event the parallels scan reads
    std::vector<std::vector<std::int32_t>> first_;
    std::vector<std::vector<std::int32_t>> last_;
    std::vector<std::vector<int>> attempts_;
    std::vector<std::vector<std::uint16_t>> paired_;  // the faults (bit f for fault f) a note has sought a partner for
    std::vector<std::vector<VoiceRange>> ranges_;
    std::vector<CandidateList> lists_;  // scratch: the candidates of the notes being mended
    std::vector<Trial> singles_;        // scratch: the moves of one mend
    std::vector<Trial> pairs_;
    std::vector<int> roots_;
    std::vector<std::uint16_t> planned_;
    std::uint16_t scale_classes_ = 0;  // the key's scale, as bits; none where the request gives no scale
    std::vector<char> phrase_final_;
    int tonic_ = 0;
    std::vector<int> melody_side_;  // per part, the side of the melody its placement names: 1 above, -1 below, 0 none
    bool ending_applies_ = false;
    bool filling_ = false;  // the hollow-chord mend is running: kMisheard is counted
    bool bounding_ = false;  // the mends for the bound against the melody are running
    bool counting_see_saws_ = false;  // they or the see-saws' mend are: kSeeSaw is counted
    std::vector<std::vector<double>> given_;  // per part, per note: the pitches the guard was given
    // Scratch of restack_run.
    struct RestackScratch {
        std::vector<std::size_t> parts;  // the voices that move
        PartMask mask = 0;               // and as bits
        std::size_t from = 0, to = 0;    // the run's events
        std::vector<std::pair<std::size_t, std::size_t>> chords;  // first and last event of each chord
        std::vector<NoteRef> notes;
        std::vector<std::size_t> offsets;  // note i's pitches: pitches[offsets[i], offsets[i + 1])
        std::vector<double> pitches;
        // The states of all chords, chord c's from first_state[c] to first_state[c + 1]: each an index into
        // pitches a part (-1 where it rests), with its cost so far and the state before it.
        std::vector<int> states;
        std::vector<std::size_t> first_state;
        std::vector<double> cost;
        std::vector<int> back;
        std::vector<double> chosen;  // one a note
        std::vector<int> index, note_of;  // one a part: the state being weighed, and each part's note
        std::vector<double> was, is, row_a, row_b;
        std::array<long long, kMaxParts> semis_a{}, semis_b{}, was_semis_a{}, was_semis_b{};
    };
    RestackScratch restack_;
    std::vector<NoteRef> passage_;         // scratch of move_passage: the notes moved together
    std::vector<double> passage_pitches_;  // and their pitches
    bool chord_faults_always_ = false;  // count the chord faults whether or not the style declares them
    std::size_t moved_ = 0;
    std::vector<std::vector<char>> stuck_;  // per part, per note: an earlier try found it stays on the wrong side
    long long allowance_ = 0;  // the moves the bound's mends, and then the style's, may weigh
    long long budget_ = 0;     // the moves the guard may still weigh
    long long leaps_ = 0;   // leaps of nine or more in the voices now, and when the guard began
    long long leaps_at_start_ = 0;
};

// The passes number the voices on each side of the melody by the side they sound on: voices on the wrong
// side of it come numbered for that side, and would cross once the bound takes them over to their own, as
// its moves keep the order they find. So where all the voices placed on one side that sound at a melody note
// lie on the other (or meet the melody), they are numbered first as the voices of their side are where they
// keep it (from the melody outwards where they never do together). Where the engine's register leaves them
// no more than a third each on their side, the bound cannot take them there and they keep the order they have.
void number_wrong_side_voices(std::vector<Voice>& voices, const StyleRulesContext& context) {
    const std::vector<Note>& melody = context.melody;
    if (context.voice_sides.empty() || melody.empty()) return;
    const std::size_t n = std::min(voices.size(), context.voice_sides.size());
    for (const Side side : {Side::Above, Side::Below}) {
        const double sign = side == Side::Above ? 1.0 : -1.0;
        auto placed = [&](std::size_t v) {
            return v < n && context.voice_sides[v] == side && !(v < context.held_voices.size() && context.held_voices[v]);
        };
        // Per melody note, the pitches of the voices of the side that keep it there, in voice order, and how
        // many of the side sound there.
        std::vector<std::vector<double>> kept(melody.size());
        std::vector<std::size_t> sounding(melody.size(), 0);
        order_voices_at_melody_notes(voices, n, melody, [&](std::size_t v, double p, std::size_t i) {
            if (!placed(v)) return 0;
            sounding[i] += 1;
            if ((p - melody[i].pitch) * sign > 0) kept[i].push_back(p);
            return 0;
        });
        long long rising = 0;
        for (const std::vector<double>& pitches : kept) {
            for (std::size_t k = 1; k < pitches.size(); ++k) rising += pitches[k] > pitches[k - 1] ? 1 : pitches[k] < pitches[k - 1] ? -1 : 0;
        }
        const int direction = rising > 0 ? 1 : rising < 0 ? -1 : side == Side::Above ? 1 : -1;
        order_voices_at_melody_notes(voices, n, melody, [&](std::size_t v, double, std::size_t i) {
            if (!placed(v) || !kept[i].empty()) return 0;
            const double m = melody[i].pitch;
            const double room = side == Side::Above ? kHighestVoicePitch - m : m - kLowestVoicePitch;
            if (room <= kThirdAVoice * static_cast<double>(sounding[i])) return 0;
            return direction;
        });
    }
}

}  // namespace

std::vector<std::vector<VoiceRange>> guard_note_ranges(const std::vector<Voice>& voices,
                                                       const std::vector<VoiceRange>& route_ranges,
                                                       const std::vector<Note>& melody, const AdapterBounds& bounds,
                                                       const std::vector<Side>& voice_sides,
                                                       std::span<const double> scale_pitch_classes) {
    const auto count = static_cast<double>(voices.size());
    double upper = 0.0;
    for (std::size_t v = 0; v < voices.size(); ++v) upper += voice_is_below(bounds, static_cast<double>(v)) ? 0.0 : 1.0;
    const auto placed = [&](std::size_t v, Side side) { return v < voice_sides.size() && voice_sides[v] == side; };
    // Three voices or more under a low melody have no room left in their register: their floors give way.
    const bool trio_below = std::count(voice_sides.begin(), voice_sides.end(), Side::Below) >= 3;
    // Where a voice lies on the wrong side of the melody note sounding as it starts, or meets it, or (placed
    // above) a chromatic semitone from it, every voice on that side that sounds then may pass the style's
    // register toward its side: over the ceiling for a stack above the melody, under the floor for one
    // below it. The voices need the room to keep their side and their order.
    struct Squeezes {
        Side side;
        std::vector<std::pair<double, double>> spans;
    };
    std::array<Squeezes, 2> squeezed{Squeezes{Side::Above, {}}, Squeezes{Side::Below, {}}};
    for (std::size_t v = 0; v < voices.size() && !melody.empty(); ++v) {
        for (Squeezes& s : squeezed) {
            if (!placed(v, s.side)) continue;
            std::size_t m = 0;
            for (const Note& note : voices[v].notes) {
                while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
                const bool wrong = s.side == Side::Above
                                       ? note.pitch <= melody[m].pitch ||
                                             chromatic_clash(note.pitch, melody[m].pitch, scale_pitch_classes)
                                       : note.pitch >= melody[m].pitch;
                if (wrong) s.spans.emplace_back(note.start, note.start + note.duration);
            }
        }
    }
    const auto meets_squeeze = [&](const Squeezes& s, const Note& note) {
        return std::any_of(s.spans.begin(), s.spans.end(), [&](const std::pair<double, double>& span) {
            return span.first < note.start + note.duration - 1e-6 && note.start < span.second - 1e-6;
        });
    };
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
        double last_melody = NAN, rule = INFINITY;  // the ceiling for the last melody pitch asked
        out[v].reserve(notes.size());
        for (const Note& note : notes) {
            while (m + 1 < melody.size() && melody[m + 1].start - 1e-6 <= note.start) ++m;
            double ceiling = high;
            if (!melody.empty()) {
                if (melody[m].pitch != last_melody) {
                    last_melody = melody[m].pitch;
                    q.melody_pitch = last_melody;
                    RegisterContext under = q;
                    under.allow_under_melody = true;
                    rule = std::max(harmony_voice_ceiling_by_side(q), harmony_voice_ceiling_by_side(under));
                }
                // A note the passes left over the ceiling may still move, but not further out.
                ceiling = std::min(high, std::max(rule, note.pitch));
                if (placed(v, Side::Above) && !squeezed[0].spans.empty() &&
                    (note.pitch <= melody[m].pitch || meets_squeeze(squeezed[0], note)))
                    ceiling = std::max(ceiling, ceiling_above_melody(ceiling, melody[m].pitch, melody[m].pitch, kMostOverMelody));
            }
            double floor = low;
            if (placed(v, Side::Below) && !melody.empty()) {
                if (trio_below) floor = floor_below_melody(low, melody[m].pitch);
                if (note.pitch >= melody[m].pitch || meets_squeeze(squeezed[1], note))
                    floor = std::min(floor, floor_under_melody(melody[m].pitch));
            }
            out[v].push_back(VoiceRange{floor, ceiling});
        }
    }
    return out;
}

std::vector<Side> melody_sides_of_voices(const OracleInput& request, std::size_t voice_count) {
    std::vector<Side> sides(voice_count, Side::None);
    if (style_in(request.styleId, {StyleId::Counterpoint, StyleId::OpenHarmony3rds})) return sides;
    if (restacks_three_voices_above_melody(request.side, request.styleId, request.aboveVoiceCount, voice_count))
        return std::vector<Side>(voice_count, Side::Above);
    const OracleInput normalised = normalize_pipeline_input(request).input;
    if (normalised.side == Side::Below) return std::vector<Side>(voice_count, Side::Below);
    if (normalised.side != Side::Above && normalised.side != Side::Both) return sides;
    const AdapterBounds bounds = build_adapter_bounds(normalised.aboveVoiceCount, std::nullopt, std::nullopt,
                                                      normalised.side, normalised.styleId,
                                                      static_cast<double>(voice_count));
    for (std::size_t v = 0; v < voice_count; ++v) sides[v] = side_of_voice(bounds, static_cast<double>(v));
    return sides;
}

std::size_t style_rules_guard(std::vector<Voice>& voices, const StyleRulesContext& context, const StyleRules& rules) {
    if (voices.empty() || voices.size() + 1 > kMaxParts) return 0;
    number_wrong_side_voices(voices, context);
    return Guard(voices, context, rules).run();
}

}  // namespace cantor::engine
