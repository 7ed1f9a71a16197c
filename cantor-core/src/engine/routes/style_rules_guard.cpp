#include "engine/routes/style_rules_guard.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/routes/guard_reads.hpp"
#include "engine/routes/guard_texture.hpp"
#include "engine/routes/restack_run.hpp"
#include "engine/routes/voice_sides_and_ranges.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/theory/melody_line.hpp"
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
    kEndingOnFifth,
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
    kOverMelody,
    kMelodyReach,
    kSeeSaw,
    kBesideUnison,
    kFaultCount
};
using Faults = std::array<int, kFaultCount>;

// What a count of the faults reads beside the style's own rules, as the mend that counts names it.
struct FaultCounting {
    // The bound's mends: a chromatic melody note outside the planned chord is heard against the chord,
    // and a see-saw counts only where its three notes keep their side (or an earlier try found they cannot).
    bool bound_mends = false;
    bool see_saws = false;      // a voice leaping an octave or more away and back within a beat
    bool chord_faults = false;  // the chord faults (hollow, 6/4, the ending) in a style that declares none
    bool fill = false;          // the hollow-chord fill: a chord another triad than planned over its own third
    // The ending under a low melody on the tonic, which leaves the tonic no room under it: the chord stood
    // on its fifth where its root or third lies free under the melody.
    bool low_ending = false;
};

// The fault a move mends, and the passes it makes: the first pass lets no other fault rise, each later one
// lets the faults it names rise in trade when nothing cleaner is found. The ending and a phrase-final 6/4
// outrank the hollow rule (three parts may close on the root doubled with its third and no fifth),
// and the ending outranks a wide leap into the last bass note; a parallel may cost a chord its fifth, and
// last let a passing chord stand on its fifth.
struct Goal {
    Fault target;
    std::array<unsigned, 5> passes{};  // bit f of a pass: fault f may rise
    std::size_t pass_count = 1;
    // A pair move may start from a move that does not lower the target alone (the bass taking the tonic
    // above a voice that must then rise over it): for the single events of the ending and a 6/4.
    bool any_first_move = false;
    int most_new_leaps = 0;  // where a pass lets leaps rise: by at most this many (0: any number)
    bool sounding_classes = false;  // the candidates may take a class the event already sounds
    FaultCounting counting{};       // what its counts read
    // The bound's mend of a note struck a semitone from a low melody, its only break of the bound: the moves
    // around it since its last offer may have changed which part stops it, so each offer seeks a partner
    // again. A note is offered a bounded number of times.
    bool low_melody_break = false;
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
// The most notes of one voice a passage moves together.
constexpr std::size_t kLongestPassage = 8;
constexpr int kAttemptsPerNote = 4;
constexpr std::size_t kPairCandidates = 6;  // per note of a pair move
// The moves weighed per voice note at most, over the whole answer: the corpus tunes use a third of it
// at most, and a texture full of faults no move mends stops costing more than a bounded share of the
// generation.
constexpr long long kTrialsPerNote = 48;
// The chord tones of each voice the ending's three-part moves try with the bass, nearest first.
constexpr std::size_t kEndingPartnerCandidates = 8;
constexpr long long kLastResortTrials = 16 * kTrialsPerNote;  // the moves a last resort for one note may weigh
constexpr long long kWindowCost = 4;  // loading and counting a window weighs about as much as four moves

// The tries of the bound's mends at most: each finds the notes that stay on the wrong side beside a
// see-saw the try before made.
constexpr std::size_t kBoundTries = 3;
// What the guard's price of a chord in a run re-choice (restack_run) weighs: a part left off the bound at an
// event, a fault the guard counts that rises there (spacing, a hollow chord, a 6/4 and the reach over the
// melody, the lesser faults, cost less).
constexpr double kRestackSideCost = 240.0;
constexpr double kRestackFaultCost = 200.0;
constexpr double kRestackLesserCost = 20.0;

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

    // Moves the candidates that `first` holds for ahead of the others, each group in its order (as
    // std::stable_partition does, without asking the heap for room each time).
    template <class Pred>
    void put_first(Pred first) {
        std::array<Candidate, kMaxCandidates> others;
        std::size_t kept = 0, put_aside = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (first(items[i])) items[kept++] = items[i];
            else others[put_aside++] = items[i];
        }
        std::copy_n(others.begin(), put_aside, items.begin() + static_cast<std::ptrdiff_t>(kept));
    }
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
        : voices_(voices), context_(context), rules_(rules), grid_(sounding_grid(context.melody, voices)),
          melody_reach_(context.melody), key_(context.scale_pitch_classes) {
        parts_ = grid_.parts.size();
        events_ = event_count(grid_);
        line_pitches_.resize(events_);
        for (std::size_t e = 0; e < events_; ++e) line_pitches_[e] = sounding_pitch(grid_, e, 0);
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
        build_beside();
        build_spans();
        build_giving_way_under();
        build_seconds_over();
        reads_.size_for(texture_of(), !cw_no_guard_reads());
        build_chords();
        build_lines_between();
        build_ranges();
        given_.resize(parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            for (const Note& note : notes_of(p)) given_[p].push_back(note.pitch);
        }
        for (std::size_t v = 0; v < voices_.size(); ++v) {
            const Voice& voice = voices_[v];
            allowance_ += kTrialsPerNote * static_cast<long long>(voice.notes.size());
            // A note keeps its side of, and strikes no semitone against, each melody note sounding beside the
            // line where it starts as well: under a drone nearly every note has two to keep, and the sweeps
            // would spend the budget before the last bars.
            for (std::size_t n = 0; n < voice.notes.size() && v + 1 < parts_; ++n) {
                if (first_[v + 1][n] >= 0)
                    allowance_ += kTrialsPerNote * static_cast<long long>(beside_sets_[static_cast<std::size_t>(first_[v + 1][n])].count());
            }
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
        // Each try of the bound's mends weighs up to the whole allowance, as the tries start again from the
        // voices as they came; the style's mends then weigh up to it once more: a texture the passes left far
        // on the wrong side of the melody leaves the style's rules as many moves as any other.
        mend_bound_in_tries(FaultCounting{.bound_mends = true, .see_saws = true});
        budget_ = allowance_;
        mend_beside_unisons();
        if (!rules_.no_parallel_perfects && !rules_.chord_rules) return moved_;
        const FaultCounting style{};
        // A voice keeping its line between the melody's notes may leave them for a tone under them where the
        // style's own rules ask it to: the tonic under the last chord where the tune ends on two notes struck
        // together (under a drone held on into the end the voices keep their lines over it), a way out of
        // octaves with the line that a voice between a drone and the line may find only under the drone.
        if (rules_.chord_rules) {
            set_leave_lines(std::none_of(held_under_.begin(), held_under_.end(),
                                         [&](const auto& held) { return held.first + 1 == events_; }));
            mend_ending(style);
            mend_low_ending_on_fifth(FaultCounting{.low_ending = true});
            set_leave_lines(false);
            mend_final_six_fours(SixFourMend::clean, style);
        }
        set_leave_lines(true);
        if (rules_.no_parallel_perfects) mend_parallels(style);
        set_leave_lines(false);
        if (rules_.chord_rules) mend_hollow_chords(HollowFill::doubled, style);
        // A second look: the moves since may have opened a way out of a parallel that had none.
        set_leave_lines(true);
        if (rules_.no_parallel_perfects) mend_parallels(style);
        if (rules_.no_parallel_perfects) mend_heard_parallels_under_low_melody(style);
        set_leave_lines(false);
        // The mends above keep spacing and wide leaps from rising; the voices may still hold some a clean
        // move clears, left by the passes before the guard.
        // These moves serve no rule of the style, so they may not hollow a chord or stand it on its fifth
        // in any style.
        const FaultCounting any_style{.chord_faults = true};
        mend_spacing(any_style);
        mend_large_leaps(any_style);
        // Last, a 6/4 left at a phrase end may take leaps of nine or more, as many as the moves before
        // saved: these mends never leave the voices with more such leaps than the guard found.
        if (rules_.chord_rules) mend_final_six_fours(SixFourMend::saved_leaps, any_style);
        if (rules_.chord_rules && rules_.root_bass) mend_final_six_fours(SixFourMend::bass_leap, any_style);
        if (rules_.chord_rules) mend_final_six_fours(SixFourMend::one_leap, any_style);
        if (rules_.chord_rules && context_.minor) mend_leading_tone_chords(any_style);
        // The parallel and 6/4 mends since the first fill may have traded a chord's fifth or third where
        // a cleaner move now exists; a voice sounding its class alone may hand it to a partner here, where
        // no later mend can spend what the fill saves.
        if (rules_.chord_rules) mend_hollow_chords(HollowFill::hand_over, any_style);
        mend_see_saws(FaultCounting{.see_saws = true, .chord_faults = true});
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
        // The grid hears a part's notes in their order, each over a run of events.
        heard_notes_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) {
            heard_notes_[p].clear();
            for (std::size_t n = 0; n < first_[p].size(); ++n)
                if (first_[p][n] >= 0) heard_notes_[p].push_back(n);
        }
    }

    // Per event, the pitches of the melody notes sounding there beside the line's own (a double stop's other
    // note, a note held under the line); none where the line is all. Each look-up reads them as a set: every
    // pitch once, its class among the event's classes, the lowest and the highest at hand. Under a part played
    // with the sustain pedal dozens sound at once, most of them on a few pitches.
    void build_beside() {
        beside_from_.assign(events_ + 1, 0);
        beside_sets_.assign(events_, MelodyPitchSet(key_));
        any_beside_ = false;
        const std::vector<Note>& melody = context_.sounding_melody;
        // The notes sounding at each event, walked from the notes started by then: a note is dropped from the
        // walk once it has ended, so each event reads only the notes that may still sound.
        // A note whose start is not a number never sounds.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < melody.size(); ++i) {
            if (std::isfinite(melody[i].start)) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return melody[a].start < melody[b].start; });
        std::vector<std::size_t> open;  // started by the event, in melody order
        std::size_t next = 0;
        for (std::size_t e = 0; e < events_; ++e) {
            beside_from_[e] = beside_.size();
            if (melody.empty()) continue;
            const double t = grid_.times[e];
            bool added = false;
            for (; next < order.size() && melody[order[next]].start - 1e-6 <= t; ++next) {
                open.push_back(order[next]);
                added = true;
            }
            if (added) std::sort(open.begin(), open.end());
            std::erase_if(open, [&](std::size_t i) { return !(t < melody[i].start + melody[i].duration - 1e-6); });
            const std::int32_t held = sounding_note(grid_, e, 0);
            const Note* line = held >= 0 ? &context_.melody[static_cast<std::size_t>(held)] : nullptr;
            for (const std::size_t i : open) {
                const Note& m = melody[i];
                if (!sounds_at(m, t) || std::isnan(m.pitch)) continue;
                // The note the line holds is the line's.
                if (line && m.start == line->start && m.pitch == line->pitch) {
                    line = nullptr;
                    continue;
                }
                beside_.push_back(m.pitch);
                beside_sets_[e].add(m.pitch);
                any_beside_ = true;
                if (m.start < t - 1e-6) held_under_.push_back({e, m.pitch});
            }
            const auto from = beside_.begin() + static_cast<std::ptrdiff_t>(beside_from_[e]);
            std::sort(from, beside_.end());
            beside_.erase(std::unique(from, beside_.end()), beside_.end());
        }
        beside_from_[events_] = beside_.size();
        // The melody's lower and upper lines: its lowest and highest note at each event, to the semitone.
        edge_lines_.assign(2 * events_, kRest);
        for (std::size_t e = 0; e < events_ && !melody.empty(); ++e) {
            const double line = sounding_pitch(grid_, e, 0);
            edge_lines_[2 * e] = semitone_of(lowest_melody(e, line));
            edge_lines_[2 * e + 1] = semitone_of(highest_melody(e, line));
        }
    }

    // The parallel fifths and octaves part a makes into event e, from the event read as `before` to the one
    // read as `now`, with the melody's lower or upper line where it leaves its line for a note beside it (the
    // lower notes of its double stops, a note held under or over it): the melody's notes never move for a mend.
    int parallels_beside(std::span<const long long> before, std::span<const long long> now, std::size_t e,
                         std::size_t a) const {
        if (e == 0 || edge_lines_.empty()) return 0;
        int count = 0;
        for (std::size_t edge = 0; edge < 2; ++edge) {
            const long long was_edge = edge_lines_[2 * (e - 1) + edge], is_edge = edge_lines_[2 * e + edge];
            if (was_edge == before[0] && is_edge == now[0]) continue;  // the line itself
            if (edge == 1 && was_edge == edge_lines_[2 * (e - 1)] && is_edge == edge_lines_[2 * e]) continue;
            const std::array<long long, 2> was{before[a], was_edge}, is{now[a], is_edge};
            count += moves_in_parallel(was, is, 0, 1) ? 1 : 0;
        }
        return count;
    }

    // The pitches sounding at event e beside the line, each once, from low to high.
    std::span<const double> beside(std::size_t e) const {
        return std::span<const double>(beside_.data() + beside_from_[e], beside_from_[e + 1] - beside_from_[e]);
    }

    // The classes of the melody notes sounding at event e beside the line, as bits.
    std::uint16_t beside_classes(std::size_t e) const { return beside_sets_[e].classes(); }

    // Per voice note, how it keeps to the melody's notes sounding beside the line on its side (a drone, a double
    // stop's lower note under the line; a note left ringing over it). The passes wrote the voices against the
    // line; holding a voice placed below under a drone, or under each double stop's lower note, would take it
    // out of its register or make it leap away and back. So a note the passes wrote at or over such a note
    // (at or under it, for a voice placed above) keeps its line between them and the line, meeting none of
    // them, and one written on its side of them that strikes a semitone from one may come between them too
    // (the notice says where a voice sounds between them); as many as the chord leaves tones there free of a
    // semitone from every melody note sounding, the nearest the line first. The others keep their side of
    // every melody note.
    void build_lines_between() {
        between_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) between_[p].assign(grid_.parts[p]->size(), Beside::sides);
        // What each note asks for, and whether every event it sounds in leaves it a tone between.
        std::vector<std::vector<Beside>> asks(parts_);
        std::vector<std::vector<char>> room(parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            asks[p].assign(notes.size(), Beside::sides);
            room[p].assign(notes.size(), 1);
            if (melody_side_[p] == 0) continue;
            const bool below = melody_side_[p] < 0;
            for (std::size_t n = 0; n < notes.size(); ++n) {
                if (first_[p][n] < 0 || !std::isfinite(notes[n].pitch)) continue;
                const auto first = static_cast<std::size_t>(first_[p][n]);
                bool over_one = false, struck = false;
                for (auto e = first; e <= static_cast<std::size_t>(last_[p][n]); ++e) {
                    const double edge = edge_beside(e, below);
                    if (!std::isfinite(edge)) continue;
                    over_one = over_one || (below ? notes[n].pitch >= edge : notes[n].pitch <= edge);
                    struck = struck || (e == first && beside_sets_[e].semitone_from_any(notes[n].pitch));
                }
                if (over_one || struck) asks[p][n] = struck ? Beside::either : Beside::between;
            }
        }
        std::vector<std::size_t> asking;
        for (std::size_t e = 0; e < events_; ++e) {
            const double line = sounding_pitch(grid_, e, 0);
            for (const bool below : {true, false}) {
                const double edge = edge_beside(e, below);
                if (!std::isfinite(edge)) continue;
                // The tones of the chord between the line and the notes beside it, free of a unison with them
                // and of a semitone from any melody note sounding. Without a planned chord any pitch serves.
                const std::uint16_t chord = roots_[e] >= 0 ? static_cast<std::uint16_t>(planned_[e] | beside_classes(e))
                                                           : std::uint16_t{0xfff};
                std::size_t tones = 0;
                for (double x = std::min(edge, line) + 1.0; x < std::max(edge, line); x += 1.0) {
                    if ((chord & (1u << integer_pitch_class(x))) && !meets_beside(e, x) &&
                        !semitone_beside_line(x, line) && !beside_sets_[e].semitone_from_any(x))
                        ++tones;
                }
                // The notes asking for them, the nearest the line first, as the score reads the parts.
                asking.clear();
                for (std::size_t p : top_down_) {
                    const std::int32_t note = sounding_note(grid_, e, p);
                    if (p == 0 || note < 0 || melody_side_[p] != (below ? -1 : 1)) continue;
                    if (asks[p][static_cast<std::size_t>(note)] != Beside::sides) asking.push_back(p);
                }
                if (!below) std::reverse(asking.begin(), asking.end());
                for (std::size_t i = tones; i < asking.size(); ++i)
                    room[asking[i]][static_cast<std::size_t>(sounding_note(grid_, e, asking[i]))] = 0;
            }
        }
        for (std::size_t p = 1; p < parts_; ++p) {
            for (std::size_t n = 0; n < asks[p].size(); ++n) {
                if (room[p][n]) {
                    between_[p][n] = asks[p][n];
                } else if (asks[p][n] == Beside::between && first_[p][n] >= 0 &&
                           meets_beside(static_cast<std::size_t>(first_[p][n]), notes_of(p)[n].pitch)) {
                    // Written in unison with one where the chord leaves no tone between them: it may go on
                    // doubling it rather than take the voices under it down with it.
                    between_[p][n] = Beside::doubling;
                }
            }
        }
    }

    // The lowest melody note sounding at event e beside the line under it (`below`), or the highest over it;
    // none (NaN) where no note sounds beside the line on that side.
    double edge_beside(std::size_t e, bool below) const {
        const double line = sounding_pitch(grid_, e, 0);
        if (beside(e).empty() || !std::isfinite(line)) return NAN;
        const double edge = below ? lowest_melody(e, line) : highest_melody(e, line);
        return (below ? edge < line : edge > line) ? edge : NAN;
    }

    // Whether no mend may re-pitch part p (the drone of the pedal bass).
    bool held(std::size_t p) const { return p > 0 && p - 1 < context_.held_voices.size() && context_.held_voices[p - 1]; }

    // How part p's note sounding at event e keeps to the melody's notes beside the line (build_lines_between).
    Beside beside_way(std::size_t e, std::size_t p) const {
        const std::int32_t note = sounding_note(grid_, e, p);
        const Beside way = note >= 0 ? between_[p][static_cast<std::size_t>(note)] : Beside::sides;
        return way == Beside::between && leave_lines_ ? Beside::either : way;
    }

    // The bound reads how a note keeps to the melody's notes beside the line (beside_way): the reads kept of
    // it are dropped.
    void set_leave_lines(bool leave) {
        if (leave != leave_lines_) reads_.drop(TextureChange::leave_lines);
        leave_lines_ = leave;
    }
    void set_between(const NoteRef& r, Beside way) {
        between_[r.part][r.note] = way;
        reads_.drop(TextureChange::note_way, r);
    }

    // Whether `pitch` sounds a melody note beside the line at event e.
    bool meets_beside(std::size_t e, double pitch) const { return beside_sets_[e].holds(pitch, beside(e)); }

    // Event e as it sounds with its parts at `pitches`: the melody's notes beside its line sound with them.
    EventReading heard(std::size_t e, std::span<const double> pitches) const { return heard(e, pitches, read_event(pitches)); }
    // The same from the parts' own reading of the event.
    EventReading heard(std::size_t e, std::span<const double> pitches, EventReading event) const {
        const MelodyPitchSet& others = beside_sets_[e];
        if (others.count() == 0) return event;
        double lowest = INFINITY;
        for (double p : pitches) {
            if (std::isfinite(p)) lowest = std::min(lowest, p);
        }
        event.classes |= others.classes();
        event.sounding += others.count();
        lowest = std::min(lowest, others.lowest());
        event.lowest_class = integer_pitch_class(lowest);
        return event;
    }

    // Whether event e with its parts at `pitches` stands a 6/4 the voices make: one whose lowest note is a
    // melody note held from before beside the line (a drone under a cadence) is the tune's own pedal, which
    // no voice keeping its line over it could mend.
    bool voices_six_four(std::size_t e, std::span<const double> pitches, const EventReading& event) const {
        if (!is_six_four(event)) return false;
        double lowest = INFINITY;
        for (double p : pitches)
            if (std::isfinite(p)) lowest = std::min(lowest, p);
        lowest = std::min(lowest, beside_sets_[e].lowest());
        // held_under_ runs in event order.
        auto held = std::lower_bound(held_under_.begin(), held_under_.end(), e,
                                     [](const auto& h, std::size_t event) { return h.first < event; });
        for (; held != held_under_.end() && held->first == e; ++held)
            if (held->second == lowest) return false;
        return true;
    }

    // The lowest and the highest melody pitch sounding at event e, whose line sounds `line` there.
    double lowest_melody(std::size_t e, double line) const { return std::min(line, beside_sets_[e].lowest()); }
    double highest_melody(std::size_t e, double line) const { return std::max(line, beside_sets_[e].highest()); }

    // Whether `pitch` lies a semitone from a melody note beside the line at event e, or, in a melody that sounds
    // notes beside its line, from the line itself (semitone_beside_line): at every event, lest a mend that takes
    // a voice off a double stop's lower note strike the same semitone against the line a note later.
    bool semitone_beside_at(std::size_t e, double pitch, double line) const {
        return any_beside_ && (semitone_beside_line(pitch, line) || beside_sets_[e].semitone_from_any(pitch));
    }

    // The same, in a melody that strikes notes beside its line (StyleRulesContext::strikes_beside_line): the
    // semitones that weigh as one against a low melody.
    bool semitone_struck_beside_at(std::size_t e, double pitch, double line) const {
        return context_.strikes_beside_line && semitone_beside_at(e, pitch, line);
    }

    // Whether `pitch` strikes a semitone against a low melody note sounding at event e, the line's `line`
    // (struck_low_semitone), or, where notes sound beside the line, against any of them or the line itself
    // (semitone_beside_at).
    bool semitone_struck_at(std::size_t e, double pitch, double line) const {
        return struck_low_semitone(pitch, line) || semitone_beside_at(e, pitch, line);
    }

    // Whether `pitch` strikes the harmony's chromatic semitone (chromatic_clash) against the line's `line` or
    // a melody note beside it.
    bool chromatic_clash_at(std::size_t e, double pitch, double line) const {
        return key_.chromatic_clash(pitch, line) || beside_sets_[e].chromatic_clash_with_any(pitch);
    }

    void build_ranges() {
        ranges_.resize(parts_);
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            // A held voice (the drone) takes no other pitch: no candidate fits an empty range.
            if (held(p)) {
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
        hold_ranges_to_low_melody();
    }

    // Under a low melody a voice placed below may reach down to two octaves under it, never under the
    // engine's floor, and so may a voice that names no side (a counter line) where it starts under the melody;
    // one giving way over the melody where it starts may rise to the bound over it. No voice moves under the
    // floor.
    void hold_ranges_to_low_melody() {
        for (std::size_t p = 1; p < parts_; ++p) {
            for (std::size_t n = 0; n < ranges_[p].size(); ++n) {
                VoiceRange& range = ranges_[p][n];
                if (!std::isfinite(range.min) || !std::isfinite(range.max)) continue;
                if (melody_side_[p] <= 0 && first_[p][n] >= 0) {
                    const auto e = static_cast<std::size_t>(first_[p][n]);
                    const double melody = sounding_pitch(grid_, e, 0);
                    // A voice keeping its line between the melody's notes keeps under the line only.
                    const double lowest = between_[p][n] == Beside::between || between_[p][n] == Beside::doubling
                                              ? melody
                                              : lowest_melody(e, melody);
                    const bool under = melody_side_[p] < 0 || notes_of(p)[n].pitch < melody;
                    if (under && lowest < kLowMelodyPitch) range.min = std::min(range.min, floor_under_melody(lowest));
                    if (melody_side_[p] < 0 && side_at(e, p) > 0)
                        range.max = std::max(range.max, ceiling_over_melody(melody));
                }
                if (first_[p][n] >= 0) widen_off_low_semitone(p, n, range);
                // A note at the top of its register may take a tone down to an octave under the melody; it, and
                // the notes of the voices placed above sounding with it, may rise to the bound over the melody.
                if (melody_side_[p] > 0 && first_[p][n] >= 0) {
                    const auto first = static_cast<std::size_t>(first_[p][n]);
                    const double melody = sounding_pitch(grid_, first, 0);
                    if (gives_way_under(first, p)) range.min = std::min(range.min, melody - 12.0);
                    bool with = false;
                    for (std::size_t e = first; e <= static_cast<std::size_t>(last_[p][n]) && !with; ++e)
                        with = giving_way_under_[e] != 0;
                    if (with) range.max = std::max(range.max, ceiling_over_melody(melody));
                }
                range.min = std::max(range.min, kLowestVoicePitch);
                range.max = std::max(range.max, range.min);
            }
        }
    }

    // A note struck a semitone from a low melody may find no other tone within its voice's register (a voice
    // above whose register the melody leaves far under it): it may take any pitch on its side of the melody
    // within the bound, under the melody down to two octaves, over it up to two octaves.
    void widen_off_low_semitone(std::size_t p, std::size_t n, VoiceRange& range) const {
        const auto e = static_cast<std::size_t>(first_[p][n]);
        const double melody = sounding_pitch(grid_, e, 0);
        if (!semitone_struck_at(e, notes_of(p)[n].pitch, melody)) return;
        const int side = side_at(e, p);
        if (side > 0) {
            // One keeping its line between the melody's notes may take any pitch between them.
            range.min = std::min(range.min, (between_[p][n] != Beside::sides ? melody : highest_melody(e, melody)) + 1.0);
            range.max = std::max(range.max, ceiling_over_melody(melody));
        } else if (side < 0) {
            const double lowest = lowest_melody(e, melody);
            // One giving way over the lowest melody note alone, or keeping its line between the melody's
            // notes, lies between it and the line.
            if (((giving_way_low_[e] & part_bit(p)) || between_[p][n] == Beside::between) && lowest < melody) {
                range.min = std::min(range.min, lowest + 1.0);
                range.max = std::max(range.max, melody - 1.0);
            } else if (between_[p][n] == Beside::either || between_[p][n] == Beside::doubling) {
                range.min = std::min(range.min, floor_under_melody(lowest));
                range.max = std::max(range.max, melody - 1.0);
            } else {
                range.min = std::min(range.min, floor_under_melody(lowest));
                range.max = std::max(range.max, lowest - 1.0);
            }
        }
    }

    // A semitone from a low melody, within two octaves; in any octave for parts keeping the spacing of their
    // own, which may stand further over it.
    bool struck_low_semitone(double pitch, double melody) const {
        return rules_.parts_keep_spacing ? low_semitone_any_octave(pitch, melody) : low_semitone(pitch, melody);
    }

    // The side of the melody part p keeps at event e: the one its placement names, but over the melody for
    // a voice placed below that finds no chord tone of its own between the engine's floor and the melody, and
    // under it for a note of a voice placed above whose register leaves it no clean tone over the melody (which
    // off_side lets keep over it too, past its ceiling).
    int side_at(std::size_t e, std::size_t p) const {
        if (melody_side_[p] > 0 && (giving_way_under_[e] & part_bit(p))) return -1;
        return melody_side_[p] < 0 && (giving_way_[e] & part_bit(p)) ? 1 : melody_side_[p];
    }

    // Per event, the voices placed above whose note sounding there stands at the top of its register and may
    // give way under the melody (StyleRulesContext::giving_way_under), over the note's whole span.
    void build_giving_way_under() {
        giving_way_under_.assign(events_, 0);
        const auto& given = context_.giving_way_under;
        for (std::size_t p = 1; p < parts_ && p - 1 < given.size(); ++p) {
            if (melody_side_[p] <= 0 || given[p - 1].size() != first_[p].size()) continue;
            for (std::size_t n = 0; n < first_[p].size(); ++n) {
                if (!given[p - 1][n] || first_[p][n] < 0) continue;
                for (auto e = static_cast<std::size_t>(first_[p][n]); e <= static_cast<std::size_t>(last_[p][n]); ++e)
                    giving_way_under_[e] |= part_bit(p);
            }
        }
    }

    // Per event, whether a voice placed above starts there a minor second over a melody note sounding, as the
    // passes wrote it (over a melody at or over F3): the bound takes it off (minor_second_at), and the planned
    // tone it struck, a semitone over the melody, leaves the chord no shorter where the bound's mends drop it.
    void build_seconds_over() {
        seconds_over_.assign(events_, 0);
        for (std::size_t p = 1; p < parts_; ++p) {
            if (melody_side_[p] <= 0) continue;
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t n = 0; n < notes.size(); ++n) {
                if (first_[p][n] < 0) continue;
                const auto e = static_cast<std::size_t>(first_[p][n]);
                const double line = sounding_pitch(grid_, e, 0);
                if (!std::isfinite(line) || lowest_melody(e, line) < kLowMelodyPitch) continue;
                if (notes[n].pitch > line && minor_second_at(e, notes[n].pitch, line)) seconds_over_[e] = 1;
            }
        }
    }

    // Whether part p, placed above, may give way under the melody at event e: either side of it serves.
    bool gives_way_under(std::size_t e, std::size_t p) const { return (giving_way_under_[e] & part_bit(p)) != 0; }

    // Whether `pitch` starting at event e lies a minor second from a melody note sounding there, whose line
    // sounds `line`: at the top of its register a voice placed above keeps off one. Of a melody that strikes no
    // note beside its line, the line's alone (StyleRulesContext::strikes_beside_line).
    bool minor_second_at(std::size_t e, double pitch, double line) const {
        if (std::fabs(pitch - line) == 1.0) return true;
        if (!context_.strikes_beside_line) return false;
        const std::span<const double> others = beside(e);
        return std::any_of(others.begin(), others.end(), [&](double m) { return std::fabs(pitch - m) == 1.0; });
    }

    // Per event, the voices placed below that give way over the melody there (voice_leading/melody_bound):
    // the uppermost of those sounding, as the score reads them, as many as the chord's tones under the melody
    // leave without one. The uppermost by the reading order, not by the voice's number: a voice numbered
    // first may lie under the others, and giving it the way would make it cross them.
    // So too under the lowest melody note beside the line (giving_way_low_): a voice that gives way over it
    // alone may sound between it and the line.
    void build_giving_way() {
        giving_way_.assign(events_, 0);
        giving_way_low_.assign(events_, 0);
        std::vector<std::size_t> below;
        for (std::size_t e = 0; e < events_; ++e) {
            const double line = sounding_pitch(grid_, e, 0);
            const double lowest = lowest_melody(e, line);
            if (!std::isfinite(lowest) || lowest >= kLowMelodyPitch) continue;
            below.clear();
            for (std::size_t p : top_down_) {
                if (p > 0 && melody_side_[p] < 0 && sounding_note(grid_, e, p) >= 0) below.push_back(p);
            }
            // Without a planned chord any pitch serves. A tone a semitone from a melody note beside the line,
            // in any octave, is no room for a voice.
            std::uint16_t chord = roots_[e] >= 0 ? planned_[e] : std::uint16_t{0xfff};
            for (double m : beside(e)) {
                const int pc = integer_pitch_class(m);
                chord = static_cast<std::uint16_t>(chord & ~((1u << ((pc + 1) % 12)) | (1u << ((pc + 11) % 12))));
            }
            // Over the lowest melody note a tone stands on it: the chord's fifth there is no 6/4. The notes
            // beside the line are no room: a voice in unison with one lies on its wrong side (off_side), and
            // counting it would leave that voice only the tones between the melody's notes.
            const auto giving_way = [&](double melody) {
                PartMask parts = 0;
                if (!std::isfinite(melody) || melody >= kLowMelodyPitch) return parts;
                const std::size_t over = voices_giving_way_over_melody(
                    below.size(), melody, chord, not_lowest_at(e), lowest < melody ? lowest : INFINITY, beside(e));
                for (std::size_t i = 0; i < over; ++i) parts |= part_bit(below[i]);
                return parts;
            };
            giving_way_[e] = giving_way(line);
            giving_way_low_[e] = lowest == line ? giving_way_[e] : giving_way(lowest);
        }
    }

    // Whether `pitch` for part p lies on the wrong side of a melody note sounding at event e, whose line sounds
    // `line` (a unison lies on neither): under the highest for a voice placed above; for one placed below, over
    // the line, or over the lowest note beside it, unless it gives way over them (side_at, giving_way_low_).
    // A unison with a note beside the line is no voice of its own: it lies on the wrong side of it.
    // A voice keeping its line between the melody's notes (keeps_line_between) lies on the wrong side where
    // it leaves them or meets one. A note at the top of its register (gives_way_under) may lie on either side
    // of the melody, meeting none of its notes.
    bool off_side(std::size_t e, std::size_t p, double pitch, double line) const {
        if (melody_side_[p] > 0 && gives_way_under(e, p)) return pitch == line || meets_beside(e, pitch);
        if (melody_side_[p] > 0) {
            const double highest = highest_melody(e, line);
            const Beside way = highest > line ? beside_way(e, p) : Beside::sides;
            if (way == Beside::doubling) return pitch < line;
            if (way != Beside::sides) return pitch < line || (way == Beside::between && pitch >= highest) || meets_beside(e, pitch);
            return highest > line ? pitch <= highest : pitch < line;
        }
        const int side = side_at(e, p);
        if (side > 0) return pitch < line;
        if (side == 0) return false;
        if (pitch > line) return true;
        const double lowest = lowest_melody(e, line);
        // A held voice (the drone) keeps its pitch: it may double a melody note beside the line.
        if (held(p) && lowest < line) return false;
        const Beside way = lowest < line ? beside_way(e, p) : Beside::sides;
        if (way == Beside::doubling) return false;
        if (way != Beside::sides) return (way == Beside::between && pitch <= lowest) || meets_beside(e, pitch);
        if (giving_way_low_[e] & part_bit(p)) return pitch <= lowest && lowest < line;
        return lowest < line ? pitch >= lowest : pitch > lowest;
    }

    // The same, with a unison on the wrong side: whether `pitch` lies strictly on part p's side of every melody
    // note sounding at event e (a part that names no side keeps it).
    bool strictly_on_side(std::size_t e, std::size_t p, double pitch, double line) const {
        if (melody_side_[p] > 0 && gives_way_under(e, p)) return pitch != line && !meets_beside(e, pitch);
        if (melody_side_[p] > 0) {
            const double highest = highest_melody(e, line);
            const Beside way = highest > line ? beside_way(e, p) : Beside::sides;
            if (way == Beside::doubling) return pitch > line;
            if (way != Beside::sides) return pitch > line && (way == Beside::either || pitch < highest) && !meets_beside(e, pitch);
            return pitch > highest_melody(e, line);
        }
        const int side = side_at(e, p);
        if (side > 0) return pitch > line;
        if (side == 0) return true;
        if (!(pitch < line)) return false;
        const double lowest = lowest_melody(e, line);
        if (held(p) && lowest < line) return true;
        const Beside way = lowest < line ? beside_way(e, p) : Beside::sides;
        if (way == Beside::doubling) return true;
        if (way != Beside::sides) return (way == Beside::either || pitch > lowest) && !meets_beside(e, pitch);
        return (giving_way_low_[e] & part_bit(p)) ? pitch > lowest : pitch < lowest;
    }

    // The classes that may not stand lowest at event e under the melody: in the chord styles, a phrase-final
    // chord's fifth, on which the chord would be a 6/4.
    std::uint16_t not_lowest_at(std::size_t e) const {
        if (!rules_.chord_rules || !phrase_final_[e] || roots_[e] < 0) return 0;
        return fifth_of_chord(roots_[e], planned_[e]);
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
        build_giving_way();

        const std::size_t end = events_ - 1;
        ending_applies_ = false;
        if (rules_.chord_rules && roots_[end] == tonic_ && !melody.empty()) {
            double top = sounding_pitch(grid_, end, 0);
            if (std::isnan(top)) top = melody.back().pitch;
            for (std::size_t p = 1; p < parts_; ++p) ending_applies_ = ending_applies_ || sounding_pitch(grid_, end, p) < top;
        }
    }

    GuardTexture texture_of() const { return GuardTexture{grid_, first_, last_, parts_, events_}; }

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
        std::vector<std::size_t> moved;  // the places set_window put its moves in the after rows
    };

    std::size_t row_of(std::size_t event) const { return event - window_.first_row_event; }

    std::span<const double> row(const std::vector<double>& m, std::size_t event) const {
        return std::span<const double>(m.data() + row_of(event) * parts_, parts_);
    }
    std::span<const long long> row(const std::vector<long long>& m, std::size_t event) const {
        return std::span<const long long>(m.data() + row_of(event) * parts_, parts_);
    }

    // Loads the events from `from` to `to` (and the one before) as they sound now.
    void load_window(std::size_t from, std::size_t to) {
        budget_ -= kWindowCost;
        read_window(from, to);
    }

    // The same, weighed off the budget by the caller.
    void read_window(std::size_t from, std::size_t to) {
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
        w.moved.clear();
    }

    // Puts the moved notes at `pitches` in the window's after rows (the rest as before). The after rows differ
    // from the before rows only where the last call put its moves: those are put back first.
    void set_window(std::span<const NoteRef> moved, std::span<const double> pitches) {
        Window& w = window_;
        for (const std::size_t at : w.moved) {
            w.after[at] = w.before[at];
            w.after_semitones[at] = w.before_semitones[at];
        }
        w.moved.clear();
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const NoteRef& r = moved[i];
            const auto first = std::max(static_cast<std::size_t>(first_[r.part][r.note]), w.first_row_event);
            const auto last = std::min(static_cast<std::size_t>(last_[r.part][r.note]), w.to);
            for (std::size_t e = first; e <= last; ++e) {
                const std::size_t at = row_of(e) * parts_ + r.part;
                w.after[at] = pitches[i];
                w.after_semitones[at] = semitone_of(pitches[i]);
                w.moved.push_back(at);
            }
        }
    }

    // The parallels into `e` between a part of `parts` and any other.
    int parallels_at(std::size_t e, PartMask parts, const std::vector<long long>& m) const {
        if (e == 0) return 0;
        const auto before = row(m, e - 1), now = row(m, e);
        int count = 0;
        if (count_heard_lines_ && (low_semitone_row(before[0]) || low_semitone_row(now[0])))
            count += std::popcount(heard_parallels_between(before, now));
        for (std::size_t a = 0; a < parts_; ++a) {
            if (!(parts & part_bit(a))) continue;
            for (std::size_t b = 0; b < parts_; ++b) {
                // A pair of two such parts is counted once, from its lower part.
                if (b == a || ((parts & part_bit(b)) && b < a)) continue;
                if (moves_in_parallel(before, now, a, b)) ++count;
            }
            if (a > 0) count += parallels_beside(before, now, e, a);
        }
        return count;
    }

    // The faults at `e` with the window's rows `m`. What lies between two parts, or in one part, is
    // counted only where a part of `parts` (bit p for part p) takes part: only those change when those
    // parts move.
    void add_event_faults(std::size_t e, PartMask parts, const std::vector<double>& m,
                          const std::vector<long long>& semitones, const FaultCounting& counting, Faults& f) const {
        if (rules_.no_parallel_perfects) f[kParallel] += parallels_at(e, parts, semitones);
        add_sounding_faults(e, parts, row(m, e), counting, f);
    }

    // The classes an event's chord is read from. For the bound's mends a chromatic melody note
    // outside the planned chord (a passing note, a neighbour) is heard against the chord, not as a tone of
    // another one, unless a voice sounds it too: a voice taken under such a note keeps its chord tone.
    std::uint16_t triad_classes(std::span<const double> pitches, std::uint16_t classes, std::uint16_t planned,
                                const FaultCounting& counting) const {
        if (!counting.bound_mends || scale_classes_ == 0 || !std::isfinite(pitches[0])) return classes;
        const auto melody = static_cast<std::uint16_t>(1u << integer_pitch_class(pitches[0]));
        if ((scale_classes_ & melody) || (planned & melody)) return classes;
        for (std::size_t p = 1; p < parts_; ++p) {
            if (std::isfinite(pitches[p]) && integer_pitch_class(pitches[p]) == integer_pitch_class(pitches[0]))
                return classes;
        }
        return static_cast<std::uint16_t>(classes & ~melody);
    }

    // The classes an event's chord core is read from. For the bound's mends a planned tone the bound lets no
    // voice start on against the melody note, in any octave within reach (a semitone from a low melody, or
    // the harmony's own chromatic class against a diatonic one), does not leave the chord short.
    std::uint16_t core_classes(std::size_t e, double melody, std::uint16_t classes, std::uint16_t planned,
                               const FaultCounting& counting) const {
        if (!counting.bound_mends || !std::isfinite(melody)) return classes;
        return static_cast<std::uint16_t>(classes | (planned & barred_classes(e, melody)));
    }

    // The classes whose tone just over the melody's `melody` at event e strikes a semitone against it or the
    // harmony's chromatic semitone, as bits; read once per event over the line's own pitch.
    std::uint16_t barred_classes(std::size_t e, double melody) const {
        const auto read = [&] {
            std::uint16_t barred = 0;
            for (int pc = 0; pc < 12; ++pc) {
                const double over = melody + pitch_class(static_cast<double>(pc) - melody);
                if (semitone_struck_at(e, over, melody) || chromatic_clash_at(e, over, melody) ||
                    (seconds_over_[e] && over == melody + 1.0))
                    barred = static_cast<std::uint16_t>(barred | (1u << pc));
            }
            return barred;
        };
        return melody == line_pitches_[e] ? reads_.barred(e, read) : read();
    }

    // Whether `pitch` lies a semitone from a melody note sounding at event e (semitone_against_melody).
    bool semitone_against_melody_at(std::size_t e, double pitch, double line) const {
        return semitone_against_melody(pitch, line) || beside_sets_[e].semitone_against_any(pitch, beside(e));
    }

    // Whether `pitch` sounds a melody pitch sounding at event e: a unison with the melody.
    bool meets_melody(std::size_t e, double pitch, double line) const { return pitch == line || meets_beside(e, pitch); }

    // The faults of event e its own pitches give (all but the parallels into it), as add_event_faults
    // counts them.
    void add_sounding_faults(std::size_t e, PartMask parts, std::span<const double> pitches, const FaultCounting& counting,
                             Faults& f) const {
        f[kSpacing] += static_cast<int>(spacing_faults(pitches, top_down_, beside(e)));
        for (std::size_t p = 1; p < parts_; ++p) {
            if (!(parts & part_bit(p))) continue;
            f[kMelodyClash] += semitone_against_melody_at(e, pitches[p], pitches[0]) ? 1 : 0;
            f[kMelodyBound] += melody_bound_weight(e, p, pitches);
            f[kOverMelody] += over_melody_ceiling(pitches[p], pitches[0]) ? 1 : 0;
            f[kMelodyReach] += over_melody_reach(p, pitches) ? 1 : 0;
            f[kBesideUnison] += doubles_beside(e, p, pitches[p]) ? 1 : 0;
        }
        const int root = roots_[e];
        if (root < 0) return;
        const std::uint16_t planned = planned_[e];
        const EventReading parts_event = read_event(pitches);
        const EventReading event = heard(e, pitches, parts_event);
        // A voice doubling a melody note beside the line sounds a tone the event holds, none foreign to it.
        const std::uint16_t held = planned | beside_classes(e);
        for (std::size_t p = 1; p < parts_; ++p) {
            if ((parts & part_bit(p)) && std::isfinite(pitches[p]) && !(held & (1u << integer_pitch_class(pitches[p]))))
                ++f[kNonChordTone];
        }
        f[kSeverePair] += severe_pairs_off_chord(pitches, planned, parts);
        // The triad the parts make with the line is the one the voices answer for: the melody's notes beside
        // the line colour it, as a held tone does, without making it another chord.
        const std::uint16_t parts_classes = parts_event.classes;
        const bool other_triad = reads_as_another_triad(triad_classes(pitches, parts_classes, planned, counting), root, planned);
        f[kOtherTriad] += other_triad ? 1 : 0;
        // Another triad over the planned chord's own third is heard as that chord, not as a planned
        // chord left hollow: a fill may not bring the third into such a chord.
        if (counting.fill) {
            const int third = planned_third(root, planned);
            f[kMisheard] += other_triad && third >= 0 && (parts_classes & (1u << third)) ? 1 : 0;
        }
        if (!rules_.chord_rules && !counting.chord_faults) return;
        f[kHollow] += is_two_class_sonority(event) ? 1 : 0;
        f[kChordCore] += missing_chord_core(core_classes(e, pitches[0], event.classes, planned, counting), root, planned);
        const bool six_four = voices_six_four(e, pitches, event);
        f[kSixFour] += six_four ? 1 : 0;
        f[kFinalSixFour] += six_four && phrase_final_[e] ? 1 : 0;
        if (e == events_ - 1 && ending_applies_ && event.lowest_class != tonic_) ++f[kEnding];
        if (counting.low_ending) f[kEndingOnFifth] += low_ending_on_fifth(e, pitches) ? 1 : 0;
    }

    // Whether event e, the last, with `pitches` stands a tune ending on the tonic under a low melody on the
    // chord's fifth where its root or third lies free under the melody. The melody's notes beside its line
    // sound with the parts: the chord stands on the lowest note sounding, and the ground a voice placed below
    // may take lies under the lowest melody note.
    bool low_ending_on_fifth(std::size_t e, std::span<const double> pitches) const {
        // The plan ends on the tonic; a voice under the melody there is one the bound's mends may have brought
        // under it.
        if (e + 1 != events_ || !rules_.chord_rules || roots_[e] != tonic_ || context_.melody.empty()) return false;
        const double line = std::isnan(pitches[0]) ? context_.melody.back().pitch : pitches[0];
        if (integer_pitch_class(context_.melody.back().pitch) != tonic_) return false;
        const double melody = lowest_melody(e, line);
        double lowest = melody;
        for (std::size_t p = 1; p < pitches.size(); ++p)
            if (std::isfinite(pitches[p])) lowest = std::min(lowest, pitches[p]);
        return stands_on_fifth_over_free_ground(lowest, melody, roots_[e], planned_[e]);
    }

    // The goal's target alone, before the move or with it, as add_event_faults counts it: the quick look
    // that rules out most moves.
    int target_faults(Fault target, PartMask parts, bool with_move) const {
        return target_faults_between(target, parts, with_move, window_.from, window_.to);
    }

    // The same over the window's events from `from` to `to` alone.
    int target_faults_between(Fault target, PartMask parts, bool with_move, std::size_t from, std::size_t to) const {
        const Window& w = window_;
        int count = 0;
        // The targets counted part by part, the mends' most asked: each part of `parts` at each event.
        if (target == kMelodyBound || target == kOverMelody) {
            const PartMask voices = parts & ~part_bit(0);
            for (std::size_t e = from; e <= to; ++e) {
                const std::span<const double> pitches = row(with_move ? w.after : w.before, e);
                for (PartMask left = voices; left != 0; left &= left - 1) {
                    const auto p = static_cast<std::size_t>(std::countr_zero(left));
                    if (p >= parts_) break;
                    count += target == kMelodyBound ? melody_bound_weight(e, p, pitches)
                                                    : (over_melody_ceiling(pitches[p], pitches[0]) ? 1 : 0);
                }
            }
            return count;
        }
        for (std::size_t e = from; e <= to; ++e) {
            const std::span<const double> pitches = row(with_move ? w.after : w.before, e);
            switch (target) {
                case kParallel:
                    count += parallels_at(e, parts, with_move ? w.after_semitones : w.before_semitones);
                    break;
                case kEnding:
                    count += e == events_ - 1 && ending_applies_ && heard(e, pitches).lowest_class != tonic_ ? 1 : 0;
                    break;
                case kEndingOnFifth:
                    count += low_ending_on_fifth(e, pitches) ? 1 : 0;
                    break;
                case kFinalSixFour:
                    count += roots_[e] >= 0 && phrase_final_[e] && voices_six_four(e, pitches, heard(e, pitches)) ? 1 : 0;
                    break;
                case kHollow:
                    count += roots_[e] >= 0 && is_two_class_sonority(heard(e, pitches)) ? 1 : 0;
                    break;
                case kSpacing:
                    count += static_cast<int>(spacing_faults(pitches, top_down_, beside(e)));
                    break;
                case kMelodyReach:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += over_melody_reach(p, pitches) ? 1 : 0;
                    }
                    break;
                case kOverMelody:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += over_melody_ceiling(pitches[p], pitches[0]) ? 1 : 0;
                    }
                    break;
                case kBesideUnison:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += doubles_beside(e, p, pitches[p]) ? 1 : 0;
                    }
                    break;
                case kMelodyBound:
                    for (std::size_t p = 1; p < parts_; ++p) {
                        if (parts & part_bit(p)) count += melody_bound_weight(e, p, pitches);
                    }
                    break;
                default:
                    break;
            }
        }
        return count;
    }

    // The faults of the window's events, before the move or with it, and the leaps into and out of the
    // moved notes at `pitches`, as `counting` reads them. With `bound`, counting stops once a fault that `yields` does not name
    // has risen over it: counts only grow, so no pass could take the move.
    Faults faults(bool with_move, std::span<const NoteRef> moved, std::span<const double> pitches,
                  const FaultCounting& counting, const Faults* bound = nullptr, unsigned yields = 0) const {
        const Window& w = window_;
        Faults f{};
        const PartMask parts = parts_of(moved);
        for (std::size_t e = w.from; e <= w.to; ++e) {
            add_event_faults(e, parts, with_move ? w.after : w.before, with_move ? w.after_semitones : w.before_semitones,
                             counting, f);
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
            if (!counting.see_saws) continue;
            // The three-note turns the note takes part in, as first, middle or last. For the bound's mends,
            // only those whose three notes keep their side of the melody and its reach: a note that does not
            // is yet to move itself, unless an earlier try of them found it could not.
            const auto settled = [&](std::size_t n) {
                return !counting.bound_mends || settled_on_bound(r.part, n, pitch_at(n)) || stuck_[r.part][n];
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
            // r's note sounds from `first` to `last`: it starts at `first`, as bound_at reads it.
            if (meets_melody(e, pitch, melody) || (bound_at(e, r.part, pitch, melody) & kBrokenUnderLowMelody)) return false;
        }
        return true;
    }

    // Whether note r at `pitch` keeps within two octaves over every melody note it sounds with.
    bool within_reach(const NoteRef& r, double pitch) const {
        if (first_[r.part][r.note] < 0) return true;
        for (auto e = static_cast<std::size_t>(first_[r.part][r.note]); e <= static_cast<std::size_t>(last_[r.part][r.note]); ++e) {
            if (over_melody_ceiling(pitch, sounding_pitch(grid_, e, 0))) return false;
        }
        return true;
    }

    // Whether note n of part p, at `pitch`, lies on the side of the melody its placement names where it
    // starts (a part that names none keeps it).
    bool keeps_its_side(std::size_t p, std::size_t n, double pitch) const {
        if (melody_side_[p] == 0 || first_[p][n] < 0) return true;
        const auto e = static_cast<std::size_t>(first_[p][n]);
        const double melody = sounding_pitch(grid_, e, 0);
        if (!std::isfinite(melody) || !std::isfinite(pitch)) return true;
        return strictly_on_side(e, p, pitch, melody);
    }

    // Whether note n of part p, at `pitch`, keeps its side where it starts and the reach wherever it sounds:
    // a note that does not is one the bound's mends have yet to move.
    bool settled_on_bound(std::size_t p, std::size_t n, double pitch) const {
        return keeps_its_side(p, n, pitch) && within_reach(NoteRef{p, n}, pitch);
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
    // crossing and no new unison, with the melody or between voices; and strikes no new semitone against a
    // melody note beside the line.
    // `culprit`, where given, learns the part that was crossed or met.
    // The parts of `unchecked` are left out (a move of other notes weighed alone).
    bool keeps_order(std::span<const NoteRef> moved, int* culprit = nullptr, PartMask unchecked = 0) const {
        for (const NoteRef& r : moved) {
            if (strikes_beside(r)) return false;
            const PartMask crossed = order_breaks(r, unchecked, true);
            if (crossed == 0) continue;
            if (culprit) *culprit = std::countr_zero(crossed);
            return false;
        }
        return true;
    }

    // Whether moved note r, at its pitch in the window's after rows, strikes a new semitone against a melody
    // note beside the line where it starts: no other part could clear it.
    bool strikes_beside(const NoteRef& r) const {
        const Window& w = window_;
        const auto first = static_cast<std::size_t>(first_[r.part][r.note]);
        const auto strikes = [&](double pitch) { return beside_sets_[first].semitone_from_any(pitch); };
        return first >= w.first_row_event && strikes(row(w.after, first)[r.part]) && !strikes(row(w.before, first)[r.part]);
    }

    // The parts other than those of `unchecked` whose side moved note r leaves (pair_order_kept), as bits; with
    // `first_only` only the first, in the order of the events and then of the parts.
    PartMask order_breaks(const NoteRef& r, PartMask unchecked, bool first_only) const {
        const Window& w = window_;
        const auto first = static_cast<std::size_t>(first_[r.part][r.note]);
        const auto last = static_cast<std::size_t>(last_[r.part][r.note]);
        PartMask crossed = 0;
        for (std::size_t e = first; e <= last; ++e) {
            const auto was = row(w.before, e), is = row(w.after, e);
            for (std::size_t q = 0; q < parts_; ++q) {
                if (q == r.part || ((unchecked | crossed) & part_bit(q)) || pair_order_kept(e, r.part, q, was, is)) continue;
                crossed |= part_bit(q);
                if (first_only) return crossed;
            }
        }
        return crossed;
    }

    // Whether part p keeps its side of part q from the event's pitches `was` to `is`. Against the melody a
    // part's side is the one its placement names, where it names one: a part on the wrong side of it, or
    // meeting it, may return to its own. So against a voice placed on the other side: a voice placed below
    // that lies over one placed above may pass under it again.
    bool pair_order_kept(std::size_t e, std::size_t p, std::size_t q, std::span<const double> was,
                         std::span<const double> is) const {
        if (q == 0 && melody_side_[p] > 0 && gives_way_under(e, p)) return !(is[p] == is[0]);
        // A last resort may bring two voices together, neither passing the other.
        if (voices_may_meet_ && q != 0 && std::isfinite(is[q]) && is[p] == is[q]) return true;
        const int placed = q == 0 ? side_at(e, p) : placed_order(p, q);
        const bool higher = placed != 0 ? placed > 0 : position_in_order_[p] < position_in_order_[q];
        if (keeps_side(was[p], is[p], was[q], is[q], higher)) return true;
        if (placed == 0) return uncrosses_under_low_melody(p, q, was, is, higher);
        if (q == 0) return returns_to_side(placed, p, was, is);
        return std::isfinite(is[q]) && (placed > 0 ? is[p] > is[q] : is[p] < is[q]);
    }

    // Where voices p and q are placed on opposite sides of the melody, 1 when p belongs over q and -1 when
    // under it; 0 otherwise.
    int placed_order(std::size_t p, std::size_t q) const {
        const int a = melody_side_[p], b = melody_side_[q];
        return a != 0 && b != 0 && a != b ? (a > b ? 1 : -1) : 0;
    }

    // The bound's mends of a note look at it again in each sweep and each try. Where nothing they read has
    // changed since a look came to its end (the notes around it, as far as any of them reaches, what the
    // guard holds of each, the note's partner searches), they come to the same end: a look is kept by two
    // digests of what it read, with what it did (the move it took, what it weighed off the budget, the
    // partner searches it marked), and done again from them. A look that could have run out of budget, or
    // could now, is made afresh.
    template <class Mends>
    bool looked_before(const NoteRef& r, std::size_t e, bool reach_only, const FaultCounting& counting, const Mends& mends) {
        const auto digest = look_digest(r, e, reach_only, counting, false);
        bool moved = false;
        if (look_again(digest, r, moved)) return moved;
        MendLook look;
        begin_look(look, digest.second);
        look.moved = mends();
        end_look(digest.first, r);
        return look.moved;
    }

    // Does again the look kept under `digest` where there is one, it fits the budget there is, and returns
    // whether it did (`moved`: whether the look took a move).
    bool look_again(const std::pair<std::uint64_t, std::uint64_t>& digest, const NoteRef& r, bool& moved) {
        const MendLook* known = reads_.look(digest.first);
        if (!known || known->check != digest.second) return false;
        const MendLook& look = *known;
        long long budget = budget_;
        for (std::size_t i = 0; i < look.spends.size(); ++i) {
            if (i > 0) budget = std::max(budget, kLastResortTrials);
            if (!(budget - look.spends[i] > 0)) return false;
            budget -= look.spends[i];
        }
        budget_ = budget;
        for (std::size_t b = 0, from = 0; b < look.batch_ends.size(); from = look.batch_ends[b++]) {
            const std::size_t to = look.batch_ends[b];
            apply_moves(std::span<const NoteRef>(look.notes.data() + from, to - from),
                        std::span<const double>(look.pitches.data() + from, to - from));
        }
        ranges_[r.part][r.note] = look.range;
        if (between_[r.part][r.note] != look.between) set_between(r, look.between);
        paired_[r.part][r.note] = look.paired;
        moved = look.moved;
        return true;
    }

    // A look being made learns the moves it takes and what it weighs off the budget between the raises of a
    // last resort; it is kept where every stretch of it had budget to the end.
    void begin_look(MendLook& look, std::uint64_t check) {
        look.check = check;
        looking_ = &look;
        look_from_ = budget_;
    }
    void close_look_stretch() {
        const long long spent = look_from_ - budget_;
        looking_->spends.push_back(spent);
        looking_->fits = looking_->fits && look_from_ - spent > 0;
    }
    void raise_budget_for_last_resort() {
        if (looking_) close_look_stretch();
        budget_ = std::max(budget_, kLastResortTrials);
        if (looking_) look_from_ = budget_;
    }
    void end_look(std::uint64_t key, const NoteRef& r) {
        MendLook& look = *looking_;
        close_look_stretch();
        looking_ = nullptr;
        look.range = ranges_[r.part][r.note];
        look.between = between_[r.part][r.note];
        look.paired = paired_[r.part][r.note];
        if (look.fits) reads_.keep_look(key, look);
    }

    // The events the widest run a restack around note r takes spans (its own where none is taken): the runs
    // grow with their radius until one is more than a restack weighs, and which they are depends on nothing a
    // mend moves.
    std::pair<std::size_t, std::size_t> restack_reach(const NoteRef& r) const {
        return reads_.restack_reach(r, [&] {
            std::pair<std::size_t, std::size_t> known{static_cast<std::size_t>(first_[r.part][r.note]),
                                                      static_cast<std::size_t>(last_[r.part][r.note])};
            const int side = melody_side_[r.part];
            if (side == 0 || !restack_parts(reach_run_, melody_side_, side)) return known;
            const GuardTexture texture = texture_of();
            for (std::size_t radius = 0; radius <= kRestackReach; ++radius) {
                if (!restack_window(reach_run_, texture, r, radius)) break;
                known = {std::min(known.first, reach_run_.from), std::max(known.second, reach_run_.to)};
            }
            return known;
        });
    }

    // Two digests of what the bound's mends of note r at event e read: the notes of every voice sounding from
    // the first of r's seven neighbours before it (or as far back as a restack's run around it reaches) to
    // the last after it, with the notes sounding where r starts and ends and at e, and their neighbours,
    // and those reaching over that stretch, widened by the event on each side a window reads and by the two
    // notes on each side a leap or a see-saw reads: each one's pitch, its range, its side beside the melody
    // and whether a try found it stuck; and the note, the event, the flags the mends read.
    std::pair<std::uint64_t, std::uint64_t> look_digest(const NoteRef& r, std::size_t e, bool reach_only,
                                                        const FaultCounting& counting, bool last) const {
        const auto first = static_cast<std::size_t>(first_[r.part][r.note]), until = static_cast<std::size_t>(last_[r.part][r.note]);
        const std::pair<std::size_t, std::size_t> run = restack_reach(r);
        std::size_t lo = run.first, hi = run.second;
        const auto take = [&](std::size_t p, std::size_t n) {
            if (n >= first_[p].size() || first_[p][n] < 0) return;
            lo = std::min(lo, static_cast<std::size_t>(first_[p][n]));
            hi = std::max(hi, static_cast<std::size_t>(last_[p][n]));
        };
        for (std::size_t n = r.note > 7 ? r.note - 7 : 0; n <= r.note + 7; ++n) take(r.part, n);
        for (const std::size_t at : {first, until, e}) {
            for (std::size_t q = 1; q < parts_; ++q) {
                const std::int32_t note = sounding_note(grid_, at, q);
                if (note < 0) continue;
                const auto n = static_cast<std::size_t>(note);
                for (std::size_t m = n > 0 ? n - 1 : 0; m <= n + 1; ++m) take(q, m);
            }
        }
        for (const std::size_t at : {lo, hi}) {
            for (std::size_t q = 1; q < parts_; ++q) {
                const std::int32_t note = sounding_note(grid_, at, q);
                if (note >= 0) take(q, static_cast<std::size_t>(note));
            }
        }
        lo = lo > 0 ? lo - 1 : 0;
        hi = std::min(hi + 1, events_ - 1);
        std::uint64_t a = 0xcbf29ce484222325ull, b = 0x9e3779b97f4a7c15ull;
        const auto mix = [&](std::uint64_t word) {
            a = (a ^ word) * 0x100000001b3ull;
            b = std::rotl(b + word * 0xff51afd7ed558ccdull, 29);
        };
        const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
        mix(r.part);
        mix(r.note);
        mix(e);
        mix(lo);
        mix(hi);
        mix((reach_only ? 1u : 0u) | (counting.bound_mends ? 2u : 0u) | (counting.see_saws ? 4u : 0u) |
            (counting.chord_faults ? 8u : 0u) | (counting.fill ? 16u : 0u) | (counting.low_ending ? 32u : 0u) |
            (watch_heard_lines_ ? 64u : 0u) | (count_heard_lines_ ? 128u : 0u) | (semitone_outweighs_ ? 256u : 0u) |
            (leave_lines_ ? 512u : 0u) | (last ? 1024u : 0u));
        mix(paired_[r.part][r.note]);
        for (std::size_t q = 1; q < parts_; ++q) {
            // The part's notes heard from lo to hi: its heard notes run in time order.
            const std::vector<std::size_t>& heard = heard_notes_[q];
            const auto begin = std::partition_point(heard.begin(), heard.end(), [&](std::size_t n) {
                return static_cast<std::size_t>(last_[q][n]) < lo;
            });
            const auto end = std::partition_point(begin, heard.end(), [&](std::size_t n) {
                return static_cast<std::size_t>(first_[q][n]) <= hi;
            });
            if (begin == end) continue;
            const std::size_t from = *begin > 2 ? *begin - 2 : 0, to = std::min(*(end - 1) + 2, first_[q].size() - 1);
            mix(q);
            mix(from);
            mix(to);
            const std::vector<Note>& notes = notes_of(q);
            for (std::size_t n = from; n <= to; ++n) {
                mix((bits(notes[n].pitch) * 0xd6e8feb86659fd93ull) ^ std::rotl(bits(ranges_[q][n].min), 21) ^
                    std::rotl(bits(ranges_[q][n].max), 42) ^ (static_cast<std::uint64_t>(between_[q][n]) << 1) ^
                    (stuck_[q][n] ? 1u : 0u));
            }
        }
        return {a, b};
    }

    // The bound's mends, tried again: a note moved beside one that then could not leave the wrong side may
    // have made a see-saw with it (the neighbours of a note stuck an octave and more over a low melody moved
    // under it). Such a note counts as settled in the next try, which starts again from the voices as
    // they came, so that its neighbours stay within reach of it.
    // Each try weighs up to the whole allowance.
    void mend_bound_in_tries(const FaultCounting& counting) {
        stuck_.resize(parts_);
        for (std::size_t p = 0; p < parts_; ++p) stuck_[p].assign(grid_.parts[p]->size(), 0);
        for (std::size_t attempt = 0; attempt < kBoundTries; ++attempt) {
            budget_ = allowance_;
            mend_melody_bound(counting);
            mend_melody_reach(counting);
            if (attempt + 1 == kBoundTries || !mark_stuck()) break;
            for (std::size_t p = 1; p < parts_; ++p) {
                for (std::size_t n = 0; n < given_[p].size(); ++n) voices_[p - 1].notes[n].pitch = given_[p][n];
            }
            reads_.drop(TextureChange::pitches);
            for (std::size_t p = 0; p < parts_; ++p) {
                std::fill(attempts_[p].begin(), attempts_[p].end(), 0);
                std::fill(paired_[p].begin(), paired_[p].end(), 0);
            }
            moved_ = 0;
            leaps_ = leaps_at_start_;
        }
    }

    // Marks the notes on the wrong side of the melody or over its reach among the three of a see-saw the voices
    // did not make as they came; returns whether it marked one it had not.
    bool mark_stuck() {
        bool marked = false;
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t mid = 1; mid + 1 < notes.size(); ++mid) {
                if (!made_see_saw(p, mid)) continue;
                for (std::size_t n = mid - 1; n <= mid + 1; ++n) {
                    if (settled_on_bound(p, n, notes[n].pitch) || stuck_[p][n]) continue;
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

    // Whether part p, at `pitch`, starts at event e in unison with a melody note beside the line that it was
    // written doubling, with no tone of the chord between them and the line left for it (Beside::doubling).
    bool doubles_beside(std::size_t e, std::size_t p, double pitch) const {
        const std::int32_t note = sounding_note(grid_, e, p);
        return note >= 0 && first_[p][static_cast<std::size_t>(note)] == static_cast<std::int32_t>(e) &&
               between_[p][static_cast<std::size_t>(note)] == Beside::doubling && meets_beside(e, pitch);
    }

    // A voice that goes on doubling a melody note beside the line leaves it where a move, alone or with a
    // partner (the voice under it taking a tone further down), keeps the bound and lets no other fault rise:
    // no wide leap, no leap away and back, no parallel. Otherwise it keeps doubling it rather than take the
    // voices under it down an octave.
    void mend_beside_unisons() {
        const FaultCounting counting{.bound_mends = true, .see_saws = true};
        Goal goal{kBesideUnison, {0u}, 1};
        goal.counting = counting;
        std::array<int, 13> classes{};
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t n = 0; n < notes.size(); ++n) {
                if (first_[p][n] < 0 || between_[p][n] != Beside::doubling) continue;
                const auto e = static_cast<std::size_t>(first_[p][n]);
                if (!doubles_beside(e, p, notes[n].pitch)) continue;
                const NoteRef r{p, n};
                CandidateList& own = fresh_list(0);
                add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
                own.put_first([&](const Candidate& c) { return keeps_bound(r, c.pitch); });
                mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1, kPairCandidates);
            }
        }
    }

    // Last, a voice the style's mends left leaping an octave or more away and back within a beat where it
    // did not as it came (a chord's fill that took the tone an octave off): the middle note, or one beside
    // it, takes a tone its chord or the event holds that turns the leap round; the chord may fall hollow
    // again for it, as it came.
    void mend_see_saws(const FaultCounting& counting) {
        Goal goal{kSeeSaw, {0u, yielding(kHollow)}, 2};
        goal.counting = counting;
        for (std::size_t p = 1; p < parts_; ++p) {
            for (std::size_t mid = 1; mid + 1 < notes_of(p).size(); ++mid) {
                if (!made_see_saw(p, mid)) continue;
                if (!mend_alone(NoteRef{p, mid}, goal, true) && !mend_alone(NoteRef{p, mid - 1}, goal, true))
                    mend_alone(NoteRef{p, mid + 1}, goal, true);
            }
        }
    }

    // Under a low melody the passes leave voices of one side crossed as the score reads them, a voice over the
    // melody above those it should lie over: a move may take two such voices back into that order.
    static bool uncrosses_under_low_melody(std::size_t p, std::size_t q, std::span<const double> was,
                                           std::span<const double> is, bool p_reads_higher) {
        if (!(was[0] < kLowMelodyPitch) || !std::isfinite(is[q]) || !std::isfinite(was[q])) return false;
        const bool crossed = p_reads_higher ? was[p] < was[q] : was[p] > was[q];
        return crossed && (p_reads_higher ? is[p] > is[q] : is[p] < is[q]);
    }

    // Whether part p, on the wrong side of the melody before (or meeting it), ends on `side`, the one it keeps
    // there.
    bool returns_to_side(int side, std::size_t p, std::span<const double> was, std::span<const double> is) const {
        if (side == 0 || std::isnan(was[0]) || std::isnan(is[0])) return false;
        const auto of = [](double a, double b) { return a > b ? 1 : a < b ? -1 : 0; };
        return of(was[p], was[0]) != side && of(is[p], is[0]) == side;
    }

    // Whether the move makes no parallel that was not there, between a moved part and any other, into any
    // event of the window: a move may trade nothing for a parallel, whatever the style allows.
    // `culprit`, where given, learns the part the new parallel is made with.
    // A pair with a part of `unchecked` is left out.
    bool no_new_parallel(PartMask parts, int* culprit = nullptr, PartMask unchecked = 0) const {
        const Window& w = window_;
        for (std::size_t e = std::max<std::size_t>(w.from, 1); e <= w.to; ++e) {
            const auto before0 = row(w.before_semitones, e - 1), before1 = row(w.before_semitones, e);
            const auto after0 = row(w.after_semitones, e - 1), after1 = row(w.after_semitones, e);
            for (std::size_t a = 0; a < parts_; ++a) {
                for (std::size_t b = a + 1; b < parts_; ++b) {
                    if (!(parts & (part_bit(a) | part_bit(b))) || (unchecked & (part_bit(a) | part_bit(b)))) continue;
                    if (!moves_in_parallel(after0, after1, a, b) || moves_in_parallel(before0, before1, a, b)) continue;
                    if (culprit) *culprit = static_cast<int>((parts & part_bit(a)) ? b : a);
                    return false;
                }
                // The melody's notes beside its line never move for a mend: the moved part answers for it.
                if (a > 0 && (parts & part_bit(a)) && !(unchecked & part_bit(a)) &&
                    parallels_beside(after0, after1, e, a) > parallels_beside(before0, before1, e, a)) {
                    if (culprit) *culprit = kAnyPartner;
                    return false;
                }
            }
            if (unchecked == 0 && makes_heard_parallel(e, before0, before1, after0, after1)) {
                if (culprit) *culprit = kAnyPartner;
                return false;
            }
        }
        return true;
    }

    // Moved note r alone, at its pitch in the window's after rows, as no_new_parallel reads it: the parts it
    // newly moves in parallel with, as bits, and in `beside` whether it makes a parallel with a melody note
    // beside the line that was not there. The rows around it stay as they were, so only the moves into, within
    // and out of it count.
    PartMask parallel_partners(const NoteRef& r, bool& beside) const {
        const Window& w = window_;
        const std::size_t k = r.part;
        const auto from = std::max<std::size_t>({static_cast<std::size_t>(first_[k][r.note]), w.from, 1});
        const auto to = std::min(static_cast<std::size_t>(last_[k][r.note]) + 1, w.to);
        PartMask partners = 0;
        beside = false;
        for (std::size_t e = from; e <= to; ++e) {
            const auto before0 = row(w.before_semitones, e - 1), before1 = row(w.before_semitones, e);
            const auto after0 = row(w.after_semitones, e - 1), after1 = row(w.after_semitones, e);
            for (std::size_t q = 0; q < parts_; ++q) {
                if (q == k || (partners & part_bit(q))) continue;
                const std::size_t a = std::min(k, q), b = std::max(k, q);
                if (moves_in_parallel(after0, after1, a, b) && !moves_in_parallel(before0, before1, a, b))
                    partners |= part_bit(q);
            }
            beside = beside || (k > 0 && parallels_beside(after0, after1, e, k) > parallels_beside(before0, before1, e, k));
        }
        return partners;
    }

    // Under a low melody the voices that give way over it, or trade places with one another, move by
    // pitch apart from their parts: in a style that forbids parallels, a move into event e makes none on
    // the lines heard there (heard_parallels_between) that were not heard before it.
    bool makes_heard_parallel(std::size_t e, std::span<const long long> before0, std::span<const long long> before1,
                              std::span<const long long> after0, std::span<const long long> after1) const {
        if (!rules_.no_parallel_perfects || !watch_heard_lines_) return false;
        const auto low = [](long long m) { return m != kRest && static_cast<double>(m) < kLowMelodyPitch; };
        if (!low(after0[0]) && !low(after1[0])) return false;
        const bool makes = (heard_parallels_between(after0, after1) & ~heard_parallels_between(before0, before1)) != 0;
        heard_refusals_ += makes ? 1 : 0;
        return makes;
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
        // A note's list into an empty one is built from nothing but these (add_candidates_afresh reads its
        // arguments alone): the mends ask for the same again and again.
        const bool keeps = out.size == 0 && classes.size() <= CandidatesBuiltFrom::kMaxClasses;
        CandidatesBuiltFrom from;
        if (keeps) {
            from.ranked = ranked;
            from.class_count = classes.size();
            std::copy(classes.begin(), classes.end(), from.classes.begin());
            from.original = original;
            from.before = before;
            from.after = after;
            from.min = range.min;
            from.max = range.max;
            if (const std::vector<Candidate>* known = reads_.candidates(r, from)) {
                std::copy(known->begin(), known->end(), out.items.begin());
                out.size = known->size();
                return;
            }
        }
        add_candidates_afresh(classes, out, ranked, original, range, before, after);
        if (keeps) reads_.keep_candidates(r, from, std::span<const Candidate>(out.items.data(), out.size));
    }

    static void add_candidates_afresh(std::span<const int> classes, CandidateList& out, bool ranked, double original,
                                      const VoiceRange& range, double before, double after) {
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
        std::uint16_t classes = planned_[e] | beside_classes(e) | static_cast<std::uint16_t>(1u << own);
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
        // What the move changes of a target counted part by part, where known before it is weighed (a pair's:
        // its first move's and its partner's), and as weighed.
        std::optional<int> target_change;
    };

    // The window's faults before any move: the target counted at once, the rest only when a move gets as
    // far as being weighed against them.
    struct Before {
        int target = 0;
        bool counted = false;
        Faults faults{};
    };

    // A target counted part by part (kMelodyBound, kOverMelody) over the events from `from` to `to` as they
    // sound now: target_faults on a window loaded there, before any move. The searches ask for stretches that
    // overlap again and again: each event and part is read once until the texture, or what the bound reads of
    // it, changes (reads_).
    int target_on_texture(Fault target, PartMask parts, std::size_t from, std::size_t to) const {
        return reads_.target_count(read_key(target), from, to, parts, [&](std::size_t e, std::size_t p) {
            const double pitch = sounding_pitch(grid_, e, p), melody = sounding_pitch(grid_, e, 0);
            return target == kMelodyBound ? melody_bound_weight_of(e, p, pitch, melody)
                                          : (over_melody_ceiling(pitch, melody) ? 1 : 0);
        });
    }

    // What a read kept until the texture changes reads besides the texture (the voices' pitches, the way each
    // note keeps beside the melody, whether the voices may leave their lines): the fault it counts, and
    // whether a semitone against a low melody outweighs.
    std::uint32_t read_key(Fault target) const {
        return (static_cast<std::uint32_t>(target) << 1) | (semitone_outweighs_ ? 1u : 0u);
    }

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
        const PartMask parts = parts_of(moved);
        t.pass = -1;
        // A pair that crosses a part, makes a parallel or leaves the target as it was is refused alike: the
        // quick look at the target comes first.
        // A single move's change to a target counted part by part is what its note changes where it sounds.
        if (!t.target_change && !t.pair && (goal.target == kMelodyBound || goal.target == kOverMelody))
            t.target_change = note_target_change(goal.target, t.first, t.first_pitch);
        const bool known = t.target_change.has_value();
        if (!known) {
            set_window(moved, at);
            t.target_change = target_faults(goal.target, parts, true) - before_move.target;
        }
        t.lowers_target = *t.target_change < 0;
        if (!t.lowers_target) return;
        if (known) set_window(moved, at);
        if (t.pair && !(keeps_order(moved) && no_new_parallel(parts))) {
            t.lowers_target = false;
            return;
        }
        if (!t.pair && !keeps_order(moved, &t.culprit)) return;
        if (!t.pair && !no_new_parallel(parts, &t.culprit)) {
            t.culprit_parallel = true;
            return;
        }
        if (!before_move.counted) {
            before_move.faults = faults(false, moved, {}, goal.counting);
            before_move.counted = true;
        }
        const Faults& before = before_move.faults;
        const unsigned yields = yields_of(goal);
        t.pass = accepting_pass(before, faults(true, moved, at, goal.counting, &before, yields), goal);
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
        // What the partner searches weigh off the budget, for the mends that weigh the same again.
        pairs_spent_ = 0;
        const long long pairs_from = budget_;
        struct PairsSpent {
            long long& spent;
            const long long& budget;
            long long from;
            ~PairsSpent() { spent = from - budget; }
        } pairs_spent{pairs_spent_, budget_, pairs_from};
        for (std::size_t i = 0; i < std::min(notes.size(), pair_notes) && pair_limit > 0; ++i) {
            const NoteRef& r = notes[i];
            const auto first_move = [&](const Trial& t) {
                return t.first.part == r.part && t.first.note == r.note && (t.lowers_target || goal.any_first_move);
            };
            const bool any_first = std::any_of(singles_.begin(), singles_.end(), first_move);
            // A note looks for a partner once a fault: the search is the costly part of a mend.
            const auto goal_bit = static_cast<std::uint16_t>(1u << goal.target);
            if (!any_first || (!goal.low_melody_break && (paired_[r.part][r.note] & goal_bit))) continue;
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
                // A target counted part by part changes by what each of the two moves changes where its note
                // sounds: the partner's change is read once a candidate, the first move's as it was weighed.
                const bool by_part = goal.target == kMelodyBound || goal.target == kOverMelody;
                const std::size_t partner_count = std::min(partner_candidates.size, pair_limit);
                if (by_part && sounds(partner)) {
                    for (std::size_t c = 0; c < partner_count; ++c)
                        partner_changes_[c] = note_target_change(goal.target, partner, partner_candidates.items[c].pitch);
                }
                std::size_t firsts = 0;
                for (const Trial& single : singles_) {
                    if (firsts == pair_limit) break;
                    if (!first_move(single)) continue;
                    ++firsts;
                    if (!helps(single)) continue;
                    for (std::size_t c = 0; c < partner_count && budget_ > 0; ++c) {
                        Trial t;
                        t.first = r;
                        t.second = partner;
                        t.pair = true;
                        t.first_pitch = single.first_pitch;
                        t.second_pitch = partner_candidates.items[c].pitch;
                        if (by_part && sounds(partner) && single.target_change)
                            t.target_change = *single.target_change + partner_changes_[c];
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
        // A voice between the melody's notes may leave them for the ending's bass (leave_lines_).
        const double line = sounding_pitch(grid_, event, 0);
        const double melody = leave_lines_ ? line : lowest_melody(event, line);
        if (!std::isnan(melody) && melody <= low) return std::nullopt;
        return lowest;
    }

    // A fresh candidate list from the guard's scratch lists (one a note being mended).
    CandidateList& fresh_list(std::size_t i) {
        if (lists_.size() <= i) lists_.resize(i + 1);
        lists_[i].size = 0;
        return lists_[i];
    }

    // Whether an added voice at `pitch` sounds more than two octaves over the melody's `melody` (neither a rest).
    static bool over_melody_ceiling(double pitch, double melody) {
        return std::isfinite(melody) && std::isfinite(pitch) && pitch > ceiling_over_melody(melody);
    }

    // Whether part p breaks the bound against the melody at event e with the event's `pitches`: more than
    // two octaves over the melody, on the side of it the placement does not name, or, where its note
    // starts, a chromatic semitone against it (voice_leading/melody_bound).
    bool breaks_melody_bound(std::size_t e, std::size_t p, std::span<const double> pitches) const {
        return melody_bound_weight(e, p, pitches) > 0;
    }

    // How much part p breaks the bound at event e, as the mends count it: a break of the reach, the side, the
    // floor or a chromatic clash outweighs any number of the low melody's own (bound_broken), so that no
    // mend trades one for those.
    int melody_bound_weight(std::size_t e, std::size_t p, std::span<const double> pitches) const {
        return melody_bound_weight_of(e, p, pitches[p], pitches[0]);
    }
    int melody_bound_weight_of(std::size_t e, std::size_t p, double pitch, double melody) const {
        if (!std::isfinite(melody) || !std::isfinite(pitch)) return 0;
        const std::uint8_t bound = bound_at(e, p, pitch, melody);
        // A four-part voice its part's spacing keeps further over a low melody than the reach still keeps off a
        // semitone from it, which weighs on top.
        if (bound & kBroken) return kOutweighs + ((bound & kSpacedSemitone) ? 1 : 0);
        if (!(bound & kBrokenUnderLowMelody)) return 0;
        return semitone_outweighs_ && (bound & kStartsOnSemitone) ? kLowSemitone : 1;
    }

    // The bound at event e for part p at `pitch` over the melody's `melody` there, as bits: bound_broken, with and
    // without what a low melody adds, and whether its note, starting there, strikes a semitone against the melody
    // (semitone_struck_at; struck_low_semitone where the parts keep their spacing). The bound reads nothing the
    // mends move but the pitch, so a whole pitch over the line's own pitch is kept per event and part (reads_),
    // never 0 for kRead: the mends weigh each candidate again and again.
    static constexpr std::uint8_t kRead = 1, kBroken = 2, kBrokenUnderLowMelody = 4, kSpacedSemitone = 8,
                                  kStartsOnSemitone = 16;
    std::uint8_t bound_at(std::size_t e, std::size_t p, double pitch, double melody) const {
        const bool memo = pitch >= 0.0 && pitch < 128.0 && static_cast<double>(static_cast<int>(pitch)) == pitch &&
                          melody == line_pitches_[e];
        if (!memo) return read_bound_at(e, p, pitch, melody);
        return reads_.bound(e, p, static_cast<int>(pitch), [&] { return read_bound_at(e, p, pitch, melody); });
    }
    // bound_at's bits as read afresh.
    std::uint8_t read_bound_at(std::size_t e, std::size_t p, double pitch, double melody) const {
        const std::int32_t note = sounding_note(grid_, e, p);
        const bool starts = note >= 0 && first_[p][static_cast<std::size_t>(note)] == static_cast<std::int32_t>(e);
        std::uint8_t bound = kRead;
        if (bound_broken(e, p, pitch, melody, starts, false)) {
            bound |= kBroken | kBrokenUnderLowMelody;
            if (rules_.parts_keep_spacing && starts && struck_low_semitone(pitch, melody)) bound |= kSpacedSemitone;
        } else if (bound_broken(e, p, pitch, melody, starts, true)) {
            bound |= kBrokenUnderLowMelody;
        }
        if (starts && semitone_struck_at(e, pitch, melody)) bound |= kStartsOnSemitone;
        return bound;
    }
    static constexpr int kOutweighs = 1 << 10;
    static constexpr int kLowSemitone = 1 << 4;  // more than the tones off the chord one move could clear

    // The bound at event e for part p at `pitch` over a finite melody pitch; `starts`: its note starts there.
    // With `low_melody`, what a low melody adds to it: no semitone against it in any key, and in the chord
    // styles no tone off the planned chord, where the passes, short of room in their registers, took a scale
    // tone.
    bool bound_broken(std::size_t e, std::size_t p, double pitch, double melody, bool starts, bool low_melody) const {
        if (pitch > ceiling_over_melody(melody) || pitch < kLowestVoicePitch) return true;
        // Every melody note sounding there holds the voice to its side, and none may it strike a semitone
        // against; the reach is the line's.
        if (off_side(e, p, pitch, melody)) return true;
        if (!starts) return false;
        if (chromatic_clash_at(e, pitch, melody)) return true;
        // Over a low melody the low semitone's own weight (below) holds the voices off it.
        if (melody_side_[p] > 0 && !(lowest_melody(e, melody) < kLowMelodyPitch) && minor_second_at(e, pitch, melody))
            return true;
        if (!low_melody) return false;
        if (semitone_struck_at(e, pitch, melody)) return true;
        return rules_.chord_rules && lowest_melody(e, melody) < kLowMelodyPitch && roots_[e] >= 0 &&
               !(planned_[e] & (1u << integer_pitch_class(pitch)));
    }

    // Where the style asks for it, whether part p, placed above the melody, sounds further over it at
    // event e than a voice usually goes (voice_leading/melody_bound).
    bool over_melody_reach(std::size_t p, std::span<const double> pitches) const {
        return rules_.near_melody && melody_side_[p] > 0 && beyond_usual_reach(pitches[p], pitches[0]);
    }

    // A voice over that reach comes nearer where a move, alone or with a partner, breaks nothing else.
    void mend_melody_reach(const FaultCounting& counting) {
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
                Goal goal{kMelodyReach, {0u}, 1, false, 0, true};
                goal.counting = counting;
                if (mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1,
                         kPairCandidates))
                    sounding_pitches(grid_, e, current_);
            }
        }
    }

    // A note that breaks the bound against the melody moves to a tone of the planned chord (or one the
    // event sounds) that keeps it, alone or with a partner; a wide leap, a wide gap, a 6/4 or a chord of two
    // classes is the lesser fault, a chord without its root or third or heard as another is not.
    void mend_melody_bound(const FaultCounting& counting) {
        // A voice's move may open the way for one looked at before it (a voice placed below that lay over
        // the voices placed above leaves them room under the melody): the event is looked at again while a
        // look moves a note. So may a move at a later event (a note that could not leave a neighbour far
        // over it without leaping an octave away and back): the events are looked at again while a sweep
        // moves a note. Each note is offered a bounded number of times, so the sweeps end.
        // The notes more than two octaves over the melody come first, while the budget is whole: the other
        // breaks of the bound are the ones a low melody may leave no room to mend, and their searches could
        // spend it.
        for (const bool reach_only : {true, false}) {
            for (bool swept_a_move = true; swept_a_move;) {
                swept_a_move = false;
                for (std::size_t e = 0; e < events_; ++e) {
                    while (mend_melody_bound_at(e, counting, reach_only)) swept_a_move = true;
                }
            }
        }
        // Last, the semitones against a low melody those sweeps left, and the voices left more than two octaves
        // over it, each once.
        for (std::size_t e = 0; e < events_; ++e) mend_melody_bound_at(e, counting, false, true);
    }

    // The parts whose notes a look at event e offers, in order: every part (the sounding ones that break the
    // bound are offered); with `reach_only`, those more than two octaves over the melody, each after the
    // notes in its way, lowest first: the voices placed below that lie over the melody under it, which it
    // cannot pass while they stay.
    std::size_t bound_breaks_to_mend(std::size_t e, bool reach_only, std::array<std::size_t, kMaxParts>& order) const {
        std::size_t n = 0;
        if (!reach_only) {
            for (std::size_t p = 1; p < parts_; ++p) order[n++] = p;
            return n;
        }
        const double melody = current_[0];
        double highest = -INFINITY;
        for (std::size_t p = 1; p < parts_; ++p) {
            if (over_melody_ceiling(current_[p], melody)) highest = std::max(highest, current_[p]);
        }
        if (highest == -INFINITY) return 0;
        for (std::size_t p = 1; p < parts_; ++p) {
            if (over_melody_ceiling(current_[p], melody) || (melody_side_[p] < 0 && current_[p] > melody && current_[p] < highest))
                order[n++] = p;
        }
        std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                         [&](std::size_t a, std::size_t b) { return current_[a] < current_[b]; });
        return n;
    }

    // One look at the notes that break the bound at event e (with `reach_only`, those more than two octaves
    // over the melody; with `last`, by the last resorts only, those struck there a semitone from a low melody
    // and those placed above it left more than two octaves over it); returns whether it moved one.
    bool mend_melody_bound_at(std::size_t e, const FaultCounting& counting, bool reach_only, bool last = false) {
        std::array<int, 13> classes{};
        bool any = false;
        sounding_pitches(grid_, e, current_);
        std::array<std::size_t, kMaxParts> order{};
        const std::size_t looked = bound_breaks_to_mend(e, reach_only, order);
        for (std::size_t i = 0; i < looked; ++i) {
            const std::size_t p = order[i];
            if (!breaks_melody_bound(e, p, current_)) continue;
            const NoteRef r{p, static_cast<std::size_t>(sounding_note(grid_, e, p))};
            // Whether r is struck at e a semitone from a low melody, or from a melody note beside the line.
            const bool semitone = first_[p][r.note] == static_cast<std::int32_t>(e) &&
                                  semitone_struck_at(e, current_[p], current_[0]);
            // With `last`, a voice placed above a low melody that its register leaves more than two octaves
            // under it, with no tone within reach there.
            const bool far_over_low = last && !rules_.parts_keep_spacing && melody_side_[p] > 0 && current_[0] < kLowMelodyPitch &&
                                      over_melody_ceiling(current_[p], current_[0]);
            // With `last`, a note keeping its line between the melody's notes that still meets one of them or
            // strikes a semitone there, where the sweeps found no pitch between them that does neither: it may
            // take one under them too.
            const bool leaves_between = last && first_[p][r.note] == static_cast<std::int32_t>(e) &&
                                        between_[p][r.note] == Beside::between &&
                                        (semitone || meets_beside(e, current_[p]));
            if (last && !semitone && !far_over_low && !leaves_between) continue;
            // A last resort that looked at the same notes in an earlier try comes to the same end.
            MendLook last_look;
            std::uint64_t last_key = 0;
            if (last) {
                const auto digest = look_digest(r, e, reach_only, counting, true);
                bool replayed = false;
                if (look_again(digest, r, replayed)) {
                    if (replayed) {
                        sounding_pitches(grid_, e, current_);
                        any = true;
                    }
                    continue;
                }
                begin_look(last_look, digest.second);
                last_key = digest.first;
            }
            if (leaves_between) set_between(r, Beside::either);
            // The sweeps may have spent the budget: each note the last resorts take gets a bounded one of its own,
            // and may look for a partner again.
            if (last) {
                raise_budget_for_last_resort();
                paired_[p][r.note] = 0;
            }
            // With `reach_only` a note far over the melody comes within reach, on its side where it can: one
            // that has no room on its side may come nearer where it is. A note in its way moves only to
            // its own side, where it has a tone to take there.
            const bool far = (reach_only && over_melody_ceiling(current_[p], current_[0])) || far_over_low;
            // r's own list: the restack refills the shared lists with each note it restacks, and the moves
            // after it (and the retry) must still read r's.
            CandidateList& own = bound_list_;
            own.size = 0;
            add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
            const auto keeps = [&](const Candidate& c) { return keeps_bound(r, c.pitch); };
            if (reach_only && !far && std::none_of(own.items.begin(), own.items.begin() + static_cast<std::ptrdiff_t>(own.size), keeps))
                continue;
            if (!last && !offer(r)) continue;
            // The pitches that keep the bound wherever the note sounds first (then, for a note far over the
            // melody, those within reach of it): a move with partners tries only the first few.
            if (far) {
                CandidateList& list = own;
                list.put_first([&](const Candidate& c) { return within_reach(r, c.pitch); });
                // A voice placed below that lies over the melody comes as near its side as it can, out of
                // the way of the voices over it.
                if (melody_side_[p] < 0) {
                    const auto begin = list.items.begin();
                    const auto end = std::partition_point(begin, begin + static_cast<std::ptrdiff_t>(list.size),
                                                          [&](const Candidate& c) { return within_reach(r, c.pitch); });
                    std::stable_sort(begin, end, [](const Candidate& a, const Candidate& b) { return a.pitch < b.pitch; });
                }
            }
            own.put_first(keeps);
            // With every voice placed above a low melody, one on a tone off the chord takes the clean chord
            // tone nearest it: the smoother one by its neighbours may shut the next event's revoicings out of
            // a parallel with the melody. (Under voices placed below, the nearer tone crowds them off their side.)
            if (!far && !semitone && rules_.chord_rules && lowest_melody(e, current_[0]) < kLowMelodyPitch &&
                std::all_of(melody_side_.begin() + 1, melody_side_.end(), [](int side) { return side > 0; }) &&
                melody_bound_weight(e, p, current_) == 1) {
                const auto begin = own.items.begin();
                const auto end = std::partition_point(begin, begin + static_cast<std::ptrdiff_t>(own.size), keeps);
                std::stable_sort(begin, end, [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
            }
            constexpr unsigned kLesser = yielding(kLeap) | yielding(kSpacing);
            // Out of the way of the voices over it, such a voice may leave a gap over an octave under them
            // at once: it closes as they come down.
            const unsigned first = far && melody_side_[p] < 0 ? yielding(kSpacing) : 0u;
            Goal goal{far ? kOverMelody : kMelodyBound, {first, kLesser, kLesser | yielding(kHollow) | yielding(kSixFour)}, 3,
                      false, 0, true};
            goal.counting = counting;
            // So too a semitone struck against a melody note beside the line, the harmony's chromatic one too.
            goal.low_melody_break = !far && semitone_struck_at(e, current_[p], current_[0]) &&
                                    (melody_bound_weight(e, p, current_) < kOutweighs ||
                                     semitone_struck_beside_at(e, current_[p], current_[0]));
            // A semitone growling against a low melody is worse than a phrase-final 6/4, which the style's
            // mends, after these, still look at; last, worse than a voice past its usual reach over the
            // melody, still within the bound.
            if (goal.low_melody_break) {
                goal.passes[goal.pass_count] = goal.passes[2] | yielding(kFinalSixFour);
                goal.passes[goal.pass_count + 1] = goal.passes[goal.pass_count] | yielding(kMelodyReach);
                goal.pass_count += 2;
            }
            // A note at the top of its register keeps over the melody where its ceiling's giving way, or the
            // voices over it rising with it, leave it a clean tone there: it gives way under the melody only
            // where nothing over it serves.
            const bool at_top = melody_side_[p] > 0 && gives_way_under(e, p);
            const auto mends = [&] {
                bool moved = false, restacked = false;
                if (at_top) {
                    const double line = sounding_pitch(grid_, static_cast<std::size_t>(first_[p][r.note]), 0);
                    CandidateList& over = over_list_;
                    over.size = 0;
                    for (std::size_t c = 0; c < own.size; ++c) {
                        if (own.items[c].pitch > line && keeps(own.items[c])) over.items[over.size++] = own.items[c];
                    }
                    moved = over.size > 0 && mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(&over, 1),
                                                  goal, 1, kPairCandidates);
                    if (!moved) moved = mend_by_restack(r, goal);
                    restacked = true;
                }
                if (!moved) moved = mend(std::span<const NoteRef>(&r, 1), std::span<const CandidateList>(&own, 1), goal, 1,
                                         kPairCandidates);
                if (!moved) moved = revoice_under_low_melody(e, goal);
                if (!moved && !restacked) moved = mend_by_restack(r, goal);
                // Three voices at once, where the restack, which moves the voices on the note's side only, left
                // a voice on the other side that might make room.
                if (!moved && parts_ >= 4 && !all_on_side_of(r, e))
                    moved = mend_with_two_voices(r, own, kEndingPartnerCandidates, e, goal);
                if (!moved) moved = move_passage(r, goal);
                return moved;
            };
            // The reach, and a low melody's semitone, outrank the heard lines: a note far over the melody, or
            // struck a semitone from a low one, that leaves it by no move clean of a parallel heard there
            // leaves it by one that is clean only part by part.
            const auto mends_outranking_heard_lines = [&] {
                const long long from = budget_;
                const long long refusals = heard_refusals_;
                bool moved = mends();
                if (!moved && (far || semitone) && rules_.no_parallel_perfects) {
                    // Where no heard line refused a move, the mends without them come to the same end: each
                    // weighs again what it weighed (a note's partner search only where a low melody's semitone
                    // asks for it again), and takes nothing.
                    const long long again = (from - budget_) - (goal.low_melody_break ? 0 : pairs_spent_);
                    if (heard_refusals_ == refusals && from - (from - budget_) > 0 && budget_ - again > 0) {
                        budget_ -= again;
                        return false;
                    }
                    watch_heard_lines_ = false;
                    moved = mends();
                    watch_heard_lines_ = true;
                }
                return moved;
            };
            bool moved = !last && looked_before(r, e, reach_only, counting, mends_outranking_heard_lines);
            // The last resorts. A semitone the sweeps left stays where a move of other notes (a restack around
            // it) left it.
            const auto semitone_stays = [&] {
                return last && semitone_struck_at(e, pitch_of_const(r), sounding_pitch(grid_, e, 0));
            };
            // A note an earlier mend took onto a semitone from the low melody, within a register that leaves it
            // no other tone, may take any pitch on its side within the bound, as one the passes struck there
            // does from the start; where that does not mend it either, its register stays as it was.
            if (semitone_stays()) {
                VoiceRange& range = ranges_[p][r.note];
                const VoiceRange was = range;
                widen_off_low_semitone(p, r.note, range);
                if (range.min != was.min || range.max != was.max) {
                    own.size = 0;
                    add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
                    own.put_first(keeps);
                    const bool widened_moved = mends_outranking_heard_lines();
                    if (!widened_moved) range = was;
                    moved = moved || widened_moved;
                }
            }
            // Such a voice, and the others placed above that sound with it, may leave their register for this
            // mend, as the parallel mend's do: down to just over the melody, up to the usual reach over it.
            if (far_over_low && widen_above_low_melody(e)) {
                own.size = 0;
                add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
                own.put_first([&](const Candidate& c) { return within_reach(r, c.pitch); });
                own.put_first(keeps);
                moved = mends_outranking_heard_lines() || moved;
                // Those moves weigh the note alone, its chord voiced again, a restack and a passage before any
                // partner, and over a melody at the floor, with the voices stacked out of order, they may spend
                // the budget before the pair that clears it (one voice coming down, one under it giving way):
                // the note with two voices sounding there, with a budget of its own.
                if (parts_ >= 4 && over_melody_ceiling(pitch_of_const(r), sounding_pitch(grid_, e, 0))) {
                    raise_budget_for_last_resort();
                    bool three = mend_with_two_voices(r, own, kEndingPartnerCandidates, e, goal);
                    if (!three && rules_.no_parallel_perfects) {
                        watch_heard_lines_ = false;
                        three = mend_with_two_voices(r, own, kEndingPartnerCandidates, e, goal);
                        watch_heard_lines_ = true;
                    }
                    moved = three || moved;
                }
                restore_widened();
            }
            // A voice placed below that gave way over a double stop may find its only tone under the next
            // melody note an octave under the one it left: there, an octave away and back within a beat growls
            // less than the semitone.
            if (semitone_stays() && rules_.chord_rules && melody_side_[p] < 0 && left_double_stop_over(p, r.note)) {
                own.size = 0;
                add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
                own.put_first(keeps);
                goal.counting.see_saws = false;
                moved = mends_outranking_heard_lines() || moved;
                goal.counting.see_saws = counting.see_saws;
            }
            // Then a note struck a semitone from a melody note beside the line may take a tone of the
            // chord another voice sounds there, in unison with it: two voices on one pitch growl less than the
            // semitone against the double stop.
            if (semitone_stays() && rules_.chord_rules &&
                semitone_struck_beside_at(e, pitch_of_const(r), sounding_pitch(grid_, e, 0))) {
                own.size = 0;
                add_candidates(r, std::span<const int>(classes.data(), chord_tone_classes(r, classes, true)), own, false);
                own.put_first(keeps);
                voices_may_meet_ = true;
                semitone_outweighs_ = true;
                moved = mends_outranking_heard_lines() || moved;
                semitone_outweighs_ = false;
                voices_may_meet_ = false;
            }
            // Last, where every tone of the chord would break another rule (the voices placed below a passing
            // melody note, whose chord tones under it move in fifths with the melody into the next), the note
            // may leave the chord for a tone of the key that is no semitone from the melody: a passing or
            // neighbouring tone growls less than the semitone.
            if (semitone_stays() && rules_.chord_rules && scale_classes_ != 0) {
                std::size_t n = 0;
                for (int pc = 0; pc < 12; ++pc) {
                    if (scale_classes_ & (1u << pc)) classes[n++] = pc;
                }
                own.size = 0;
                add_candidates(r, std::span<const int>(classes.data(), n), own, false);
                semitone_outweighs_ = true;
                moved = mends_outranking_heard_lines() || moved;
                semitone_outweighs_ = false;
            }
            // The chord was planned on the line alone: under a double stop it may leave the lower note off,
            // and its tones strike a semitone against that note (B over C + E, planned as E minor). There the
            // note may double a melody note beside the line, though the voices then read the chord the
            // double stop makes rather than the planned one: that growls less than the semitone.
            if (semitone_stays() && rules_.chord_rules && !beside(e).empty()) {
                std::size_t n = 0;
                const std::uint16_t doubled = beside_classes(e);
                for (int pc = 0; pc < 12; ++pc) {
                    if (doubled & (1u << pc)) classes[n++] = pc;
                }
                own.size = 0;
                add_candidates(r, std::span<const int>(classes.data(), n), own, false);
                own.put_first(keeps);
                const unsigned was = goal.passes[goal.pass_count - 1];
                goal.passes[goal.pass_count - 1] = was | yielding(kOtherTriad);
                semitone_outweighs_ = true;
                moved = mends_outranking_heard_lines() || moved;
                semitone_outweighs_ = false;
                goal.passes[goal.pass_count - 1] = was;
            }
            if (moved) {
                sounding_pitches(grid_, e, current_);
                any = true;
            } else if (leaves_between) {
                set_between(r, Beside::between);
            }
            if (last) {
                last_look.moved = moved;
                end_look(last_key, r);
            }
        }
        return any;
    }

    // Whether the note before part p's note n sounded over the melody's line where notes sound beside it.
    bool left_double_stop_over(std::size_t p, std::size_t n) const {
        if (n == 0 || first_[p][n - 1] < 0) return false;
        const auto e = static_cast<std::size_t>(first_[p][n - 1]);
        return !beside(e).empty() && notes_of(p)[n - 1].pitch > sounding_pitch(grid_, e, 0);
    }

    // Under a low melody the voices placed below may stand over it where the chord leaves a tone under it
    // free, or, where it leaves none, stack so high over it that the top one stands more than two octaves
    // over: each move of one or two of them would take a tone another sounds, cross one, or lose the chord's
    // root or third. Then the voices sounding at event e are voiced again at once, each on a tone that keeps
    // the bound (under the melody, or over it for those that give way; a tone of the chord or one the
    // texture sounds, as the other mends offer), in the order the score reads them, those that sound more
    // of the chord first, then the smoothest: the first the goal's passes take stands.
    bool revoice_under_low_melody(std::size_t e, const Goal& goal) {
        const double line = sounding_pitch(grid_, e, 0);
        // The voices placed below keep under the lowest melody note sounding; the reach is the line's.
        const double melody = lowest_melody(e, line);
        // So too the voices struck a semitone from a melody note beside the line, on either side and in any
        // register: a close stack may have no other tone for one of them unless they all move.
        bool grinds = false;
        for (std::size_t p = 1; p < parts_ && !beside(e).empty(); ++p) {
            const std::int32_t note = sounding_note(grid_, e, p);
            if (note < 0 || first_[p][static_cast<std::size_t>(note)] != static_cast<std::int32_t>(e)) continue;
            grinds = grinds || semitone_struck_at(e, sounding_pitch(grid_, e, p), line);
        }
        if ((!(melody < kLowMelodyPitch) && !grinds) || roots_[e] < 0) return false;
        revoice_.notes.clear();
        std::size_t below = 0, over = 0;
        bool far = false;
        for (std::size_t p : top_down_) {
            const std::int32_t note = sounding_note(grid_, e, p);
            if (p == 0 || note < 0) continue;
            const NoteRef r{p, static_cast<std::size_t>(note)};
            // A held voice (the drone) keeps its pitch.
            if (!std::isfinite(ranges_[p][r.note].min)) continue;
            revoice_.notes.push_back(r);
            far = far || pitch_of_const(r) > ceiling_over_melody(line);
            if (melody_side_[p] >= 0) continue;
            ++below;
            // One keeping its line between the melody's notes is over it only where it is over the line.
            over += pitch_of_const(r) > (between_[p][r.note] != Beside::sides ? line : melody) ? 1 : 0;
        }
        // The voices placed above over those placed below, each side in the order the score reads it.
        std::stable_sort(revoice_.notes.begin(), revoice_.notes.end(),
                         [&](const NoteRef& a, const NoteRef& b) { return melody_side_[a.part] > melody_side_[b.part]; });
        const std::size_t voices = revoice_.notes.size();
        if ((below == 0 && !grinds) || voices > kRevoicedVoices) return false;
        if (!far && !grinds && over <= voices_giving_way_over_melody(below, melody, planned_[e], not_lowest_at(e)))
            return false;
        // The classes the parts left out sound there.
        auto kept = static_cast<std::uint16_t>((1u << integer_pitch_class(line)) | beside_classes(e));
        for (std::size_t q = 1; q < parts_; ++q) {
            const double pitch = sounding_pitch(grid_, e, q);
            const bool revoiced = std::any_of(revoice_.notes.begin(), revoice_.notes.end(),
                                              [q](const NoteRef& r) { return r.part == q; });
            if (!revoiced && std::isfinite(pitch)) kept |= static_cast<std::uint16_t>(1u << integer_pitch_class(pitch));
        }
        // Each voice's tones, nearest its pitch first.
        if (revoice_.tones.size() < voices) revoice_.tones.resize(voices);
        for (std::size_t i = 0; i < voices; ++i) {
            const NoteRef& r = revoice_.notes[i];
            const double at = pitch_of_const(r);
            std::vector<double>& tones = revoice_.tones[i];
            tones.clear();
            std::array<int, 13> classes{};
            std::uint16_t bits = 0;
            for (std::size_t c = 0, n = chord_tone_classes(r, classes, true); c < n; ++c)
                bits |= static_cast<std::uint16_t>(1u << classes[c]);
            for (double x = kLowestVoicePitch; x <= ceiling_over_melody(line); x += 1.0) {
                if ((bits & (1u << integer_pitch_class(x))) && keeps_bound(r, x)) tones.push_back(x);
            }
            std::stable_sort(tones.begin(), tones.end(),
                             [at](double a, double b) { return std::fabs(a - at) < std::fabs(b - at); });
            if (tones.size() > kRevoiceTones) tones.resize(kRevoiceTones);
            if (tones.empty()) return false;
        }
        // Every succession of one tone a voice, each under the one before it, with its price: a class of the
        // planned chord left unsounded costs more than any distance the voices move.
        constexpr double kUnsoundedClass = 12.0 * static_cast<double>(kRevoicedVoices) * kMostOverMelody;
        revoice_.pitches.clear();
        revoice_.choices.clear();
        revoice_.chosen.assign(voices, 0.0);
        const auto choose = [&](auto&& self, std::size_t i, double cost) -> void {
            if (i == voices) {
                std::uint16_t sounded = kept;
                for (double x : revoice_.chosen) sounded |= static_cast<std::uint16_t>(1u << integer_pitch_class(x));
                const int missing = std::popcount(static_cast<unsigned>(planned_[e] & ~sounded));
                revoice_.choices.push_back({kUnsoundedClass * static_cast<double>(missing) + cost, revoice_.pitches.size()});
                revoice_.pitches.insert(revoice_.pitches.end(), revoice_.chosen.begin(), revoice_.chosen.end());
                return;
            }
            for (double x : revoice_.tones[i]) {
                if (i > 0 && !(x < revoice_.chosen[i - 1])) continue;
                revoice_.chosen[i] = x;
                self(self, i + 1, cost + std::fabs(x - pitch_of_const(revoice_.notes[i])));
            }
        };
        choose(choose, 0, 0.0);
        std::stable_sort(revoice_.choices.begin(), revoice_.choices.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // A succession that crosses a part or makes a parallel is refused before its faults are counted: it
        // costs a look, not one of the successions weighed.
        std::size_t weighed_count = 0;
        const std::size_t looked = std::min<std::size_t>(revoice_.choices.size(), kRevoiceLooks);
        for (std::size_t c = 0; c < looked && weighed_count < kRevoicings && budget_ > 0; ++c) {
            passage_.clear();
            passage_pitches_.clear();
            const double* pitches = revoice_.pitches.data() + revoice_.choices[c].second;
            for (std::size_t i = 0; i < voices; ++i) {
                if (pitches[i] == pitch_of_const(revoice_.notes[i])) continue;
                passage_.push_back(revoice_.notes[i]);
                passage_pitches_.push_back(pitches[i]);
            }
            if (passage_.empty()) continue;
            if (passage_see_saws() && !bring_neighbours_nearer()) continue;
            --budget_;
            const ManyMove weighed = weigh_passage(goal);
            if (weighed == ManyMove::nothing_to_mend) return false;
            if (weighed == ManyMove::taken) return true;
            weighed_count += weighed == ManyMove::crossed ? 0 : 1;
        }
        return false;
    }
    // Where a voice of the revoiced chord would leap an octave or more into it from its note before (or out
    // of it to its note after) and back within a beat, that neighbour moves too, to the tone of its own
    // chord nearest the new pitch that keeps the bound; whether the passage then leaps so no more.
    bool bring_neighbours_nearer() {
        const std::size_t revoiced = passage_.size();
        std::array<int, 13> classes{};
        for (std::size_t i = 0; i < revoiced; ++i) {
            const NoteRef r = passage_[i];
            const double to = passage_pitches_[i];
            const std::vector<Note>& notes = notes_of(r.part);
            for (const bool before : {true, false}) {
                if (before ? r.note == 0 : r.note + 1 >= notes.size()) continue;
                const std::size_t n = before ? r.note - 1 : r.note + 1;
                if (!sounds(NoteRef{r.part, n}) || std::fabs(notes[n].pitch - to) < 12.0) continue;
                const bool known = std::any_of(passage_.begin(), passage_.end(),
                                               [&](const NoteRef& o) { return o.part == r.part && o.note == n; });
                if (known) continue;
                const NoteRef neighbour{r.part, n};
                // A tone that keeps the neighbour where it stands against the other parts comes before a
                // nearer one that crosses one: the move would be refused for the crossing.
                double best = NAN;
                bool best_keeps_places = false;
                for (std::size_t c = 0, k = chord_tone_classes(neighbour, classes, true); c < k; ++c) {
                    const double at = to + pitch_class(static_cast<double>(classes[c]) - to);
                    for (const double x : {at, at - 12.0}) {
                        if (!in_voice_range(x, ranges_[r.part][n]) || !keeps_bound(neighbour, x)) continue;
                        const bool keeps_places = keeps_places_in_passage(neighbour, x);
                        if (!std::isnan(best) && best_keeps_places && !keeps_places) continue;
                        if (std::isnan(best) || (keeps_places && !best_keeps_places) ||
                            std::fabs(x - to) < std::fabs(best - to)) {
                            best = x;
                            best_keeps_places = keeps_places;
                        }
                    }
                }
                if (std::isnan(best) || best == notes[n].pitch) continue;
                passage_.push_back(neighbour);
                passage_pitches_.push_back(best);
            }
        }
        return passage_.size() > revoiced && !passage_see_saws();
    }

    // Whether note r at `pitch` stays on the side of every other part it stands on wherever it sounds, and
    // meets none, those parts taken at their pitches in passage_ where it moves them.
    bool keeps_places_in_passage(const NoteRef& r, double pitch) const {
        if (!sounds(r)) return true;
        const double was = notes_of(r.part)[r.note].pitch;
        for (auto e = static_cast<std::size_t>(first_[r.part][r.note]); e <= static_cast<std::size_t>(last_[r.part][r.note]); ++e) {
            for (std::size_t q = 0; q < parts_; ++q) {
                const std::int32_t note = sounding_note(grid_, e, q);
                if (q == r.part || note < 0) continue;
                double other = notes_of(q)[static_cast<std::size_t>(note)].pitch;
                for (std::size_t i = 0; i < passage_.size(); ++i) {
                    if (passage_[i].part == q && passage_[i].note == static_cast<std::size_t>(note)) other = passage_pitches_[i];
                }
                if (pitch == other || (was > other) != (pitch > other)) return false;
            }
        }
        return true;
    }

    static constexpr std::size_t kRevoicedVoices = 4;  // more voices than that are left to the other mends
    static constexpr std::size_t kRevoiceTones = 6;    // tones a voice is offered
    static constexpr std::size_t kRevoicings = 8;      // successions weighed
    static constexpr std::size_t kRevoiceLooks = 64;   // successions looked at, the crossed ones among them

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
        // A passage holds every note of the shorter ones within it: one around a passage of more notes than a
        // move takes has more too. By how many notes before r each starts, for this length and the one before.
        std::array<bool, kLongestPassage + 1> too_many{}, too_many_before{};
        for (std::size_t length = 1; length <= kLongestPassage; ++length) {
            too_many_before = too_many;
            too_many.fill(false);
            for (std::size_t first = r.note + 1 >= length ? r.note + 1 - length : 0;
                 first <= r.note && first + length <= notes.size() && budget_ > 0; ++first) {
                const std::size_t before_r = r.note - first;
                if (too_many_before[before_r] || (before_r > 0 && too_many_before[before_r - 1])) {
                    too_many[before_r] = true;
                    continue;
                }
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
                // A passage of more notes than a move takes is left as soon as it has them.
                for (std::size_t q = 1; q < parts_ && passage_.size() <= kLongestPassage * 3; ++q) {
                    if (q == r.part || melody_side_[q] != side) continue;
                    // The grid sounds a part's notes in their order, each over a run of events.
                    std::int32_t last_taken = -1;
                    for (std::size_t e = span_from; e <= span_to && passage_.size() <= kLongestPassage * 3; ++e) {
                        const std::int32_t note = sounding_note(grid_, e, q);
                        if (note < 0 || note == last_taken) continue;
                        last_taken = note;
                        passage_.push_back(NoteRef{q, static_cast<std::size_t>(note)});
                        passage_pitches_.push_back(notes_of(q)[static_cast<std::size_t>(note)].pitch + shift);
                    }
                }
                if (passage_.size() > kLongestPassage * 3) {
                    too_many[before_r] = true;
                    continue;
                }
                if (!passage_keeps_register() || passage_see_saws()) continue;
                --budget_;
                const ManyMove weighed = weigh_passage(goal, false);
                if (weighed == ManyMove::nothing_to_mend) return false;
                if (weighed == ManyMove::taken) return true;
            }
        }
        return false;
    }

    // What came of moving the notes of passage_ to passage_pitches_ together, weighed as any move for the
    // goal: taken, where it keeps the parts' order, makes no parallel, lowers the target and one of the
    // goal's passes takes it; refused, before its faults are counted where it crosses a part or makes a
    // parallel (`crossed`); or nothing to mend in the events it touches. Without `crossing_apart` (a caller
    // that takes the two alike) a move that leaves the target as it was is refused before it is looked at.
    enum class ManyMove { taken, refused, crossed, nothing_to_mend };
    ManyMove weigh_passage(const Goal& goal, bool crossing_apart = true) {
        const std::span<const NoteRef> moved(passage_);
        const std::span<const double> at(passage_pitches_);
        const auto [from, to] = reach(moved);
        const PartMask parts = parts_of(moved);
        Before before;
        if (!crossing_apart && (goal.target == kMelodyBound || goal.target == kOverMelody)) {
            // A target counted part by part is read off the texture, and so is what each moved note changes
            // of it where it sounds: a passage that lowers nothing is refused before its window is loaded,
            // though it weighs off the budget as if it were.
            budget_ -= kWindowCost;
            before.target = target_on_texture(goal.target, parts, from, to);
            if (before.target == 0) return ManyMove::nothing_to_mend;
            int change = 0;
            for (std::size_t i = 0; i < moved.size(); ++i) change += note_target_change(goal.target, moved[i], at[i]);
            if (change >= 0) return ManyMove::refused;
            read_window(from, to);
            set_window(moved, at);
            if (!keeps_order(moved) || !no_new_parallel(parts)) return ManyMove::crossed;
            before.faults = faults(false, moved, {}, goal.counting);
            if (accepting_pass(before.faults, faults(true, moved, at, goal.counting, &before.faults, yields_of(goal)), goal) < 0)
                return ManyMove::refused;
            apply_moves(moved, at);
            return ManyMove::taken;
        }
        load_window(from, to);
        before = before_of(moved, goal);
        if (before.target == 0) return ManyMove::nothing_to_mend;
        set_window(moved, at);
        // Where the caller takes a refused move and a crossing one alike, the quick look at the target comes first.
        if (!crossing_apart && target_faults(goal.target, parts, true) >= before.target) return ManyMove::refused;
        if (!keeps_order(moved) || !no_new_parallel(parts)) return ManyMove::crossed;
        if (crossing_apart && target_faults(goal.target, parts, true) >= before.target) return ManyMove::refused;
        before.faults = faults(false, moved, {}, goal.counting);
        if (accepting_pass(before.faults, faults(true, moved, at, goal.counting, &before.faults, yields_of(goal)), goal) < 0)
            return ManyMove::refused;
        apply_moves(moved, at);
        return ManyMove::taken;
    }

    // What note r at `pitch` changes of a target counted part by part (kMelodyBound, kOverMelody) over the
    // events it sounds in, the other notes as they are; each note and pitch read once until the texture changes.
    int note_target_change(Fault target, const NoteRef& r, double pitch) {
        return reads_.note_change(read_key(target), r, pitch, [&] {
            int change = 0;
            if (first_[r.part][r.note] < 0) return change;
            const double was = pitch_of_const(r);
            for (auto e = static_cast<std::size_t>(first_[r.part][r.note]); e <= static_cast<std::size_t>(last_[r.part][r.note]); ++e) {
                const double melody = line_pitches_[e];
                change += target == kMelodyBound
                              ? melody_bound_weight_of(e, r.part, pitch, melody) - melody_bound_weight_of(e, r.part, was, melody)
                              : (over_melody_ceiling(pitch, melody) ? 1 : 0) - (over_melody_ceiling(was, melody) ? 1 : 0);
            }
            return change;
        });
    }

    // Whether every note of the passage keeps within the engine's register at its moved pitch.
    bool passage_keeps_register() const {
        return std::all_of(passage_pitches_.begin(), passage_pitches_.end(),
                           [](double p) { return p >= kLowestVoicePitch && p <= kHighestVoicePitch; });
    }

    // Whether the passage's notes of some voice leap an octave away and back within a beat: a run of them
    // entered and left by an octave or more that lasts a beat or less.
    bool passage_see_saws() const {
        // The moved notes by part and note (a note listed twice read where it is listed first): each run of
        // them is a stretch of that order.
        std::vector<std::size_t>& order = passage_order_;
        order.resize(passage_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A passage of octave moves comes grouped so already: each part's notes together, one after another.
        PartMask seen = 0;
        bool grouped = true;
        for (std::size_t i = 0; i < passage_.size() && grouped; ++i) {
            const bool same = i > 0 && passage_[i].part == passage_[i - 1].part;
            grouped = same ? passage_[i].note > passage_[i - 1].note : !(seen & part_bit(passage_[i].part));
            seen |= part_bit(passage_[i].part);
        }
        if (!grouped) {
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                if (passage_[a].part != passage_[b].part) return passage_[a].part < passage_[b].part;
                return passage_[a].note != passage_[b].note ? passage_[a].note < passage_[b].note : a < b;
            });
        }
        for (std::size_t i = 0; i < order.size();) {
            // A run: one part's notes one after another; `last_at` where its last note is listed first.
            std::size_t j = i, last_at = i;
            while (j + 1 < order.size() && passage_[order[j + 1]].part == passage_[order[i]].part &&
                   passage_[order[j + 1]].note <= passage_[order[j]].note + 1) {
                ++j;
                if (passage_[order[j]].note != passage_[order[last_at]].note) last_at = j;
            }
            const NoteRef& r = passage_[order[i]];
            const std::vector<Note>& notes = notes_of(r.part);
            const std::size_t last = passage_[order[j]].note;
            if (r.note > 0 && last + 1 < notes.size()) {
                const bool in = std::fabs(passage_pitches_[order[i]] - notes[r.note - 1].pitch) >= 12.0;
                const bool out = std::fabs(notes[last + 1].pitch - passage_pitches_[order[last_at]]) >= 12.0;
                if (in && out && notes[last + 1].start - notes[r.note].start <= 1.0 + 1e-6) return true;
            }
            i = j + 1;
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
    bool mend_by_restack(const NoteRef& r, const Goal& goal) {
        const int side = melody_side_[r.part];
        if (side == 0 || !sounds(r)) return false;
        if (!restack_parts(restack_, melody_side_, side)) return false;
        restack_choices_.clear();
        restack_.priced.clear();
        return mend_by_restack_around(r, goal, &r) || mend_by_restack_around(r, goal, nullptr);
    }

    // mend_by_restack's runs around r, `kept` (r, or none) among the notes that must keep the bound.
    bool mend_by_restack_around(const NoteRef& r, const Goal& goal, const NoteRef* kept) {
        RestackRun& k = restack_;
        const GuardTexture texture = texture_of();
        // Nothing moves until a succession is taken: each note's choices are read once for every run.
        std::vector<std::pair<NoteRef, RestackNoteChoices>>& read = restack_choices_;
        const auto choices_of = [&](const NoteRef& n, RestackNoteChoices& choices) {
            const auto known = std::find_if(read.begin(), read.end(), [&](const auto& c) {
                return c.first.part == n.part && c.first.note == n.note;
            });
            if (known != read.end()) {
                choices = known->second;
                return;
            }
            std::array<int, 13> classes{};
            choices.own_kept = keeps_bound(n, pitch_of_const(n));
            CandidateList& list = fresh_list(0);
            add_candidates(n, std::span<const int>(classes.data(), chord_tone_classes(n, classes, true)), list, false);
            for (std::size_t c = 0; c < list.size; ++c) {
                if (keeps_bound(n, list.items[c].pitch)) choices.keeping.push_back(list.items[c].pitch);
            }
            const double nearer = pitch_of_const(n) + 12.0 * static_cast<double>(melody_side_[n.part]);
            if (in_voice_range(nearer, ranges_[n.part][n.note])) choices.nearer = nearer;
            read.emplace_back(n, choices);
        };
        const RestackChordPrice price = [&](std::size_t c, double& cost) {
            return price_restacked_chord(c, goal.counting, cost);
        };
        for (std::size_t radius = 0; radius <= kRestackReach && budget_ > 0; ++radius) {
            if (!restack_window(k, texture, r, radius) || !restack_candidates(k, texture, kept, choices_of)) return false;
            restack_then_.resize(k.to - k.from + 1);
            restack_then_read_.assign(k.to - k.from + 1, 0);
            if (!restack_search(k, texture, price, budget_)) continue;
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
            const ManyMove weighed = weigh_passage(goal, false);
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

    // The guard's price of chord c in a run re-choice, the run's parts at k.index (their notes k.note_of):
    // false where a part leaves its order at an event of the chord; otherwise, added to `cost`, a part off
    // the bound at an event and a fault the guard counts (as `counting` reads them) that rises there, the
    // lesser faults less.
    bool price_restacked_chord(std::size_t c, const FaultCounting& counting, double& cost) {
        RestackRun& k = restack_;
        const GuardTexture texture = texture_of();
        for (std::size_t e = k.chords[c].first; e <= k.chords[c].second; ++e) {
            restack_row(k, texture, e, nullptr, k.was);
            restack_row(k, texture, e, k.index.data(), k.is);
            for (std::size_t j = 0; j < k.parts.size(); ++j) {
                if (k.index[j] < 0) continue;
                for (std::size_t q = 0; q < parts_; ++q) {
                    if (q != k.parts[j] && !pair_order_kept(e, k.parts[j], q, k.was, k.is)) return false;
                }
            }
            // The run's events as they sound now are the same for every state weighed.
            Faults& then = restack_then_[e - k.from];
            if (!restack_then_read_[e - k.from]) {
                then = Faults{};
                add_sounding_faults(e, k.mask, k.was, counting, then);
                restack_then_read_[e - k.from] = 1;
            }
            Faults now{};
            add_sounding_faults(e, k.mask, k.is, counting, now);
            for (std::size_t f = 0; f < kFaultCount; ++f) {
                if (f == kMelodyBound) {
                    cost += kRestackSideCost * now[f];
                } else if (now[f] > then[f]) {
                    const bool lesser = f == kSpacing || f == kHollow || f == kSixFour || f == kMelodyReach;
                    cost += (lesser ? kRestackLesserCost : kRestackFaultCost) * (now[f] - then[f]);
                }
            }
        }
        return true;
    }

    void mend_ending(const FaultCounting& counting) {
        const std::size_t end = events_ - 1;
        if (!ending_applies_) return;
        sounding_pitches(grid_, end, current_);
        if (heard(end, current_).lowest_class == tonic_) return;
        const int tonic[1] = {tonic_};
        move_ending_bass(tonic, true, kEnding, counting);
    }

    // A tune ending on the tonic under a melody so low that the tonic has no room under it: where the chord
    // stands on its fifth (a bare fourth under the last note, or a 6/4) and its root or third lies free under
    // the melody, the lowest voice takes that tone, by the smoother move first.
    void mend_low_ending_on_fifth(const FaultCounting& counting) {
        const std::size_t end = events_ - 1;
        sounding_pitches(grid_, end, current_);
        if (!low_ending_on_fifth(end, current_)) return;
        const int ground[2] = {tonic_, planned_third(tonic_, planned_[end])};
        move_ending_bass(ground, false, kEndingOnFifth, counting);
    }

    // The ending's mends: the lowest voice at the last event takes a pitch of `classes` (`ranked`: in their
    // order), alone or with one voice over it, else with two; the chord may go hollow or the bass leap for it.
    void move_ending_bass(std::span<const int> classes, bool ranked, Fault target, const FaultCounting& counting) {
        const std::size_t end = events_ - 1;
        const std::optional<NoteRef> bass = lowest_voice(end);
        if (!bass) return;
        CandidateList& candidates = fresh_list(0);
        add_candidates(*bass, classes, candidates, ranked);
        // A voice keeping its line between the melody's notes goes under them for the ending's bass no further
        // than a fifth down: further down it would leave its register for the last chord.
        if (between_[bass->part][bass->note] != Beside::sides) {
            const double at = pitch_of_const(*bass), lowest = lowest_melody(end, sounding_pitch(grid_, end, 0));
            std::size_t kept = 0;
            for (std::size_t c = 0; c < candidates.size; ++c) {
                const double p = candidates.items[c].pitch;
                if (p > lowest || p >= at - 7.0) candidates.items[kept++] = candidates.items[c];
            }
            candidates.size = kept;
        }
        // Under a melody at the floor the bass that leaves the chord's fifth for its root or third may open a
        // gap of more than an octave over it, as a bass under a five-string line does; and where the melody
        // ends on two notes at once, its lower note over that root or third may sound a 6/4 the chord's fifth
        // would not: the chord the voices stand on is the planned one.
        const bool low = target == kEndingOnFifth;
        Goal goal{target, {0u, yielding(kHollow) | yielding(kLeap) | (low ? yielding(kSpacing) : 0u)}, 2, true};
        if (low && !beside(end).empty()) {
            goal.passes[2] = goal.passes[1] | yielding(kSixFour) | yielding(kFinalSixFour);
            goal.pass_count = 3;
        }
        goal.counting = counting;
        if (mend(std::span<const NoteRef>(&*bass, 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1,
                 kMaxCandidates))
            return;
        // Neither alone nor with one voice over it: the bass with two.
        mend_with_two_voices(*bass, lists_[0], kMaxCandidates, end, goal);
    }

    // Moves `first` to one of its first `first_limit` candidates in `own` together with two of the
    // other voices sounding at `event`, their nearest chord tones first: where each move of one or two
    // notes makes parallels or a unison that a third part would clear (the bass taking the tonic under
    // a close chord, a close stack that must give up a doubling). Returns whether a move was made.
    bool mend_with_two_voices(const NoteRef& first, const CandidateList& own, std::size_t first_limit, std::size_t event,
                              const Goal& goal) {
        std::array<NoteRef, kMaxParts> others{};
        std::size_t n = 0;
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::int32_t note = sounding_note(grid_, event, p);
            if (p != first.part && note >= 0) others[n++] = NoteRef{p, static_cast<std::size_t>(note)};
        }
        // Nothing moves until a move is taken, so each partner's candidates, and what each candidate of the
        // three notes breaks alone, are read once for all the pairs it takes part in (slot 0 the first note,
        // 1 + a partner a).
        if (partner_lists_.size() < n) partner_lists_.resize(n);
        if (alone_reads_.size() < n + 1) alone_reads_.resize(n + 1);
        std::array<int, 13> classes{};
        for (std::size_t a = 0; a < n; ++a) {
            CandidateList& list = partner_lists_[a];
            list.size = 0;
            add_candidates(others[a], std::span<const int>(classes.data(), chord_tone_classes(others[a], classes, goal.sounding_classes)),
                           list, false);
        }
        std::fill_n(alone_reads_[0].begin(), std::min(own.size, first_limit), AloneRead{});
        for (std::size_t a = 0; a < n; ++a)
            std::fill_n(alone_reads_[1 + a].begin(), std::min(partner_lists_[a].size, kEndingPartnerCandidates), AloneRead{});
        const bool target_by_part = goal.target == kMelodyBound || goal.target == kOverMelody;
        // The window the candidates alone are read on: around every note that may move.
        std::pair<std::size_t, std::size_t> around{events_, 0};
        for (std::size_t a = 0; a <= n; ++a) {
            const NoteRef& note = a == n ? first : others[a];
            const auto [from, to] = reach(std::span<const NoteRef>(&note, 1));
            around = {std::min(around.first, from), std::max(around.second, to)};
        }
        bool around_loaded = false;
        std::optional<std::array<double, 3>> traded;  // the first move a later pass takes
        std::array<NoteRef, 3> traded_notes{};
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                const std::array<NoteRef, 3> moved = {first, others[a], others[b]};
                const CandidateList& second = partner_lists_[a];
                const CandidateList& third = partner_lists_[b];
                const auto [from, to] = reach(moved);
                const PartMask parts = parts_of(moved);
                // A target counted part by part is read off the texture: the three moves' window is loaded
                // only where a move of the three gets as far as being weighed (each candidate alone is read on
                // a window around its own note), though it weighs off the budget as if it were.
                Before before;
                bool loaded = !target_by_part;
                if (target_by_part) {
                    budget_ -= kWindowCost;
                    before.target = target_on_texture(goal.target, parts, from, to);
                } else {
                    load_window(from, to);
                    before = before_of(moved, goal);
                }
                if (before.target == 0) return false;
                const unsigned yields = yields_of(goal);
                const std::array<const CandidateList*, 3> lists = {&own, &second, &third};
                const std::array<std::size_t, 3> slots = {0, 1 + a, 1 + b};
                const std::array<std::size_t, 3> counts = {std::min(own.size, first_limit),
                                                           std::min(second.size, kEndingPartnerCandidates),
                                                           std::min(third.size, kEndingPartnerCandidates)};
                // Each candidate weighed alone first: what it breaks against the parts that stay cannot be
                // mended by the other two moves, so the three-note moves it takes part in are not weighed.
                // The candidates clean alone, in their order, and what each changes of a target counted part by
                // part: the target of the three moved together is the window's (the sum of the parts' own) with
                // the three changes.
                std::array<std::size_t, 3> clean{};
                for (std::size_t k = 0; k < 3; ++k) {
                    const PartMask others_moved = parts & ~part_bit(moved[k].part);
                    budget_ -= static_cast<long long>(counts[k]);
                    for (std::size_t c = 0; c < counts[k]; ++c) {
                        if (!loaded && !alone_reads_[slots[k]][c].read && !around_loaded) {
                            read_window(around.first, around.second);
                            around_loaded = true;
                        }
                        const AloneRead& read = alone_read(moved[k], slots[k], c, lists[k]->items[c].pitch, goal, target_by_part);
                        if (read.breaks || (read.partners & ~others_moved) != 0) continue;
                        alone_[k][clean[k]] = static_cast<std::uint8_t>(c);
                        alone_target_[k][clean[k]++] = read.target_change;
                    }
                }
                // The least change of each list: a first move, or a first and second, that even the third's least
                // change leaves short of lowering the target has no three-note move to weigh.
                if (clean[0] == 0 || clean[1] == 0 || clean[2] == 0) continue;
                std::array<int, 3> least{};
                for (std::size_t k = 0; k < 3 && target_by_part; ++k) {
                    least[k] = std::numeric_limits<int>::max();
                    for (std::size_t c = 0; c < clean[k]; ++c) least[k] = std::min(least[k], alone_target_[k][c]);
                }
                for (std::size_t ct = 0; ct < clean[0]; ++ct) {
                    if (target_by_part && alone_target_[0][ct] + least[1] + least[2] >= 0) continue;
                    for (std::size_t ci = 0; ci < clean[1]; ++ci) {
                        if (target_by_part && alone_target_[0][ct] + alone_target_[1][ci] + least[2] >= 0) continue;
                        for (std::size_t cj = 0; cj < clean[2] && budget_ > 0; ++cj) {
                            if (target_by_part && alone_target_[0][ct] + alone_target_[1][ci] + alone_target_[2][cj] >= 0) continue;
                            const auto t = static_cast<std::size_t>(alone_[0][ct]), i = static_cast<std::size_t>(alone_[1][ci]),
                                       j = static_cast<std::size_t>(alone_[2][cj]);
                            --budget_;
                            const std::array<double, 3> at = {own.items[t].pitch, second.items[i].pitch,
                                                              third.items[j].pitch};
                            if (!loaded) {
                                read_window(from, to);
                                loaded = true;
                                around_loaded = false;
                            }
                            set_window(moved, at);
                            if (!keeps_order(moved) || !no_new_parallel(parts)) continue;
                            // A target counted part by part is the sum of the three moves' own, weighed above.
                            if (!target_by_part && target_faults(goal.target, parts, true) >= before.target) continue;
                            if (!before.counted) {
                                before.faults = faults(false, moved, {}, goal.counting);
                                before.counted = true;
                            }
                            const Faults after = faults(true, moved, at, goal.counting, &before.faults, yields);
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

    // What note r moved alone to `pitch` breaks (AloneRead), as keeps_order and no_new_parallel read it with
    // the other moved parts left out. Read once per slot and candidate on the loaded window, which holds every
    // event the note sounds in and the ones around it.
    const AloneRead& alone_read(const NoteRef& r, std::size_t slot, std::size_t c, double pitch, const Goal& goal,
                                bool target_by_part) {
        AloneRead& read = alone_reads_[slot][c];
        if (read.read) return read;
        // What it breaks depends on nothing but the texture and the note's pitch: the window holds every event
        // it reads, however wide it is.
        return read = reads_.alone(read_key(goal.target), r, pitch, [&] {
            AloneRead fresh;
            fresh.read = true;
            // The window's rows stand as they sound (its after rows as its before rows) but for r's, patched
            // and put back.
            Window& w = window_;
            const auto span_from = std::max(static_cast<std::size_t>(first_[r.part][r.note]), w.first_row_event);
            const auto span_to = std::min(static_cast<std::size_t>(last_[r.part][r.note]), w.to);
            const auto patch = [&](bool moved) {
                for (std::size_t e = span_from; e <= span_to; ++e) {
                    const std::size_t at = row_of(e) * parts_ + r.part;
                    w.after[at] = moved ? pitch : w.before[at];
                    w.after_semitones[at] = moved ? semitone_of(pitch) : w.before_semitones[at];
                }
            };
            patch(true);
            fresh.breaks = strikes_beside(r);
            if (!fresh.breaks) {
                fresh.partners = order_breaks(r, 0, false);
                bool beside = false;
                fresh.partners |= parallel_partners(r, beside);
                fresh.breaks = beside;
                // A target counted part by part changes only where the note sounds.
                if (target_by_part) {
                    const auto from = static_cast<std::size_t>(first_[r.part][r.note]),
                               to = static_cast<std::size_t>(last_[r.part][r.note]);
                    fresh.target_change = target_faults_between(goal.target, part_bit(r.part), true, from, to) -
                                          target_faults_between(goal.target, part_bit(r.part), false, from, to);
                }
            }
            patch(false);
            return fresh;
        });
    }

    void apply_moves(std::span<const NoteRef> notes, std::span<const double> pitches) {
        if (looking_) {
            looking_->notes.insert(looking_->notes.end(), notes.begin(), notes.end());
            looking_->pitches.insert(looking_->pitches.end(), pitches.begin(), pitches.end());
            looking_->batch_ends.push_back(looking_->notes.size());
        }
        reads_.drop(TextureChange::pitches);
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
    void mend_final_six_fours(SixFourMend how, const FaultCounting& counting) {
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            if (!phrase_final_[e] || roots_[e] < 0) continue;
            sounding_pitches(grid_, e, current_);
            const EventReading event = heard(e, current_);
            if (!voices_six_four(e, current_, event)) continue;
            // Where the melody is the lowest part, only the voices above it can leave the triad.
            const std::optional<NoteRef> bass = lowest_voice(e);
            const bool bass_only = how == SixFourMend::bass_leap;
            if (bass_only && !bass) continue;
            std::array<NoteRef, kMaxParts> notes{};
            std::size_t n = 0;
            if (bass) {
                const int root = (event.lowest_class + 5) % 12;
                const std::uint16_t sounding = event.classes;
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
            goal.counting = counting;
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

    void mend_parallels(const FaultCounting& counting) {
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
                // b = parts_ names the melody's lines beside its line (parallels_beside).
                for (std::size_t b = a + 1; b <= parts_; ++b) {
                    if (b == parts_ ? a == 0 || parallels_beside(was, now, e, a) == 0 : !moves_in_parallel(was, now, a, b))
                        continue;
                    // The notes that make the motion: those arriving at `e`, then those left behind.
                    std::array<NoteRef, 4> notes{};
                    std::size_t n = 0;
                    for (std::size_t back = 0; back < 2; ++back) {
                        std::size_t first = n;
                        for (std::size_t part : {a, b}) {
                            if (part == 0 || part == parts_) continue;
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
                    // Under a low melody the floor leaves the voices placed below few tones: the last pass may
                    // leave the chord without its root or third, as a voice under the floor would have, or
                    // take a wide leap or gap.
                    const bool low = (was[0] != kRest && static_cast<double>(was[0]) < kLowMelodyPitch) ||
                                     (now[0] != kRest && static_cast<double>(now[0]) < kLowMelodyPitch);
                    constexpr unsigned kLesser = yielding(kHollow) | yielding(kSixFour);
                    Goal goal{kParallel, {0u, yielding(kHollow), kLesser, kLesser | yielding(kChordCore) | yielding(kLeap) | yielding(kSpacing)}, low ? 4u : 3u,
                              false, 0, close_stack};
                    goal.counting = counting;
                    bool moved = mend(std::span<const NoteRef>(notes.data(), offered),
                                      std::span<const CandidateList>(lists_.data(), offered), goal, offered, kPairCandidates);
                    // A close stack may have to give up a doubling at one of the two events: three voices
                    // move together.
                    const auto with_two_voices = [&](const Goal& g) {
                        for (std::size_t i = 0; i < offered && !moved && close_stack; ++i) {
                            candidates_of(i, 0);
                            moved = mend_with_two_voices(notes[i], lists_[0], kEndingPartnerCandidates,
                                                         static_cast<std::size_t>(first_[notes[i].part][notes[i].note]), g);
                        }
                    };
                    with_two_voices(goal);
                    // Under a low melody the voices placed above keep a register the melody lies far under, and
                    // the bound's mends have taken them onto the planned chord: the way out of a parallel may
                    // lie in the room between the melody and that register, or over it within the usual reach.
                    // Out of their register the voices trade nothing for it: no other fault may rise.
                    if (!moved && low && widen_above_low_melody(e)) {
                        Goal clean = goal;
                        clean.pass_count = 1;
                        for (std::size_t i = 0; i < offered; ++i) candidates_of(i, i);
                        moved = mend(std::span<const NoteRef>(notes.data(), offered),
                                     std::span<const CandidateList>(lists_.data(), offered), clean, offered, kPairCandidates);
                        with_two_voices(clean);
                        restore_widened();
                    }
                    if (moved) read(e);  // the mend moved a note of this event or the one before
                }
            }
        }
    }

    // Under a low melody the voices that give way over it are heard by pitch, not by part: the melody and such
    // a voice may trade places into a fifth or an octave that moves on the heard lines though no two parts
    // move so, and the parallel mend, which reads the parts, leaves it. The notes starting at such an event,
    // then those before it, move where that clears it, the heard lines counted with the parts' and no other
    // fault rising but those the parallel mend lets rise.
    void mend_heard_parallels_under_low_melody(const FaultCounting& counting) {
        std::array<int, 13> classes{};
        std::vector<long long>& was = scan_before_;
        std::vector<long long>& now = scan_now_;
        count_heard_lines_ = true;
        for (std::size_t e = 1; e < events_; ++e) {
            for (std::size_t p = 0; p < parts_; ++p) {
                was[p] = semitone_of(sounding_pitch(grid_, e - 1, p));
                now[p] = semitone_of(sounding_pitch(grid_, e, p));
            }
            if (!(low_semitone_row(was[0]) || low_semitone_row(now[0])) || heard_parallels_between(was, now) == 0) continue;
            std::array<NoteRef, 2 * kMaxParts> notes{};
            std::size_t n = 0;
            for (std::size_t back = 0; back < 2; ++back) {
                const std::size_t first = n;
                for (std::size_t p = 1; p < parts_; ++p) {
                    const std::int32_t note = sounding_note(grid_, e - back, p);
                    if (note < 0 || first_[p][static_cast<std::size_t>(note)] != static_cast<std::int32_t>(e - back)) continue;
                    notes[n++] = NoteRef{p, static_cast<std::size_t>(note)};
                }
                sort_by_preference(std::span<NoteRef>(notes.data() + first, n - first));
            }
            // A bounded budget of its own: the mends before may have spent theirs.
            budget_ = std::max(budget_, kLastResortTrials);
            const bool close_stack = parts_ <= 4;
            constexpr unsigned kLesser = yielding(kHollow) | yielding(kSixFour);
            Goal goal{kParallel, {0u, yielding(kHollow), kLesser, kLesser | yielding(kChordCore) | yielding(kLeap) | yielding(kSpacing)}, 4u,
                      false, 0, close_stack};
            goal.counting = counting;
            bool moved = false;
            for (std::size_t i = 0; i < n && !moved; ++i) {
                add_candidates(notes[i], std::span<const int>(classes.data(), chord_tone_classes(notes[i], classes, close_stack)),
                               fresh_list(0), false);
                moved = mend(std::span<const NoteRef>(&notes[i], 1), std::span<const CandidateList>(lists_.data(), 1), goal, 1,
                             kPairCandidates);
            }
        }
        count_heard_lines_ = false;
    }

    // Whether a row's melody pitch, to the semitone, lies under F3.
    static bool low_semitone_row(long long m) { return m != kRest && static_cast<double>(m) < kLowMelodyPitch; }

    // Widens, for one mend, the ranges of the notes of the voices placed above that sound at event e or the
    // one before (if any) with a melody under F3 throughout: down to over the highest melody note each sounds
    // with, up to the usual reach over the lowest. Returns whether it widened one; restore_widened puts them
    // back.
    bool widen_above_low_melody(std::size_t e) {
        widened_.clear();
        for (std::size_t p = 1; p < parts_; ++p) {
            if (melody_side_[p] <= 0) continue;
            for (std::size_t at = e == 0 ? 0 : e - 1; at <= e; ++at) {
                const std::int32_t note = sounding_note(grid_, at, p);
                if (note < 0 || (at == e && e > 0 && note == sounding_note(grid_, e - 1, p))) continue;
                const auto n = static_cast<std::size_t>(note);
                VoiceRange& range = ranges_[p][n];
                if (!std::isfinite(range.min) || !std::isfinite(range.max)) continue;
                const Note& own = notes_of(p)[n];
                const auto met = melody_reach_.met(own.start, own.start + own.duration);
                if (!met || !(met->highest < kLowMelodyPitch)) continue;
                widened_.emplace_back(NoteRef{p, n}, range);
                range.min = std::min(range.min, std::max(kLowestVoicePitch, met->highest + 1.0));
                range.max = std::max(range.max, std::min(ceiling_over_melody(met->lowest), met->lowest + kUsualOverMelody));
            }
        }
        return !widened_.empty();
    }

    void restore_widened() {
        for (const auto& [r, range] : widened_) ranges_[r.part][r.note] = range;
        widened_.clear();
    }

    // Moves one note, alone, to a tone of the chord planned at its start (or its own class in another
    // octave) that lowers `target` and lets nothing else rise; returns whether it moved.
    bool mend_alone(const NoteRef& r, Fault target, const FaultCounting& counting) {
        Goal goal{target};
        goal.counting = counting;
        return mend_alone(r, goal, false);
    }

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
        const Faults before = faults(false, moved, {}, goal.counting);
        if (before[goal.target] == 0) return false;
        int best_pass = -1;
        double best = NAN;
        for (std::size_t c = 0; c < list.size && budget_ > 0; ++c) {
            --budget_;
            const double at[1] = {list.items[c].pitch};
            set_window(moved, at);
            if (!keeps_order(moved) || !no_new_parallel(part_bit(r.part))) continue;
            const int pass = accepting_pass(before, faults(true, moved, at, goal.counting, &before, yields_of(goal)), goal);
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
    void mend_spacing(const FaultCounting& counting) {
        std::array<int, 13> classes{};
        for (std::size_t e = 0; e < events_; ++e) {
            sounding_pitches(grid_, e, current_);
            if (spacing_faults(current_, top_down_, beside(e)) == 0) continue;
            for (std::size_t i = 0; i + 2 < top_down_.size(); ++i) {
                const double upper = current_[top_down_[i]], lower = current_[top_down_[i + 1]];
                if (std::isnan(upper) || std::isnan(lower) || upper - lower <= 12.0 || gap_bridged(upper, lower, beside(e)))
                    continue;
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
                Goal goal{kSpacing};
                goal.counting = counting;
                if (mend(std::span<const NoteRef>(gap.data(), n), std::span<const CandidateList>(lists_.data(), n), goal,
                         n, kPairCandidates))
                    sounding_pitches(grid_, e, current_);
            }
        }
    }

    // A leap of nine or more in a voice: the note it lands on moves, else the note it leaves.
    void mend_large_leaps(const FaultCounting& counting) {
        for (std::size_t p = 1; p < parts_; ++p) {
            const std::vector<Note>& notes = notes_of(p);
            for (std::size_t n = 1; n < notes.size(); ++n) {
                if (!is_large_leap(notes[n - 1].pitch, notes[n].pitch)) continue;
                if (!mend_alone(NoteRef{p, n}, kLeap, counting)) mend_alone(NoteRef{p, n - 1}, kLeap, counting);
            }
        }
    }

    // Over the raised leading tone of a minor key the plan holds a dominant (V, V7 or vii°). A voice that a
    // repair stepped onto a tone of the key beside it leaves another triad sounding (F-B over G# in A
    // minor reads as F diminished) and the cadence is lost: a voice off the planned chord takes one of its
    // tones.
    void mend_leading_tone_chords(const FaultCounting& counting) {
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
                if (mend_alone(NoteRef{p, static_cast<std::size_t>(note)}, kOtherTriad, counting)) break;
            }
        }
    }

    // Which voices a hollow chord's fill offers the missing tone: those whose class another part also
    // sounds; or, after them, also the others, each with a partner that takes over the class it leaves.
    enum class HollowFill { doubled, hand_over };

    // The fill counts, besides what `counting` reads, a chord heard as another triad over its own third.
    void mend_hollow_chords(HollowFill fill, const FaultCounting& counting) {
        std::array<int, 12> missing{};
        for (std::size_t e = 0; e < events_; ++e) {
            const int root = roots_[e];
            if (root < 0) continue;
            sounding_pitches(grid_, e, current_);
            const EventReading event = heard(e, current_);
            if (!is_two_class_sonority(event)) continue;
            const std::size_t count = missing_planned_tones(event.classes, root, planned_[e], missing);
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
            goal.counting = counting;
            goal.counting.fill = true;
            mend(std::span<const NoteRef>(notes.data(), offered), std::span<const CandidateList>(lists_.data(), offered), goal,
                 offered, kPairCandidates);
        }
    }

    std::vector<Voice>& voices_;
    const StyleRulesContext& context_;
    const StyleRules& rules_;
    SoundingGrid grid_;
    MelodyBound melody_reach_;  // the melody notes each voice note sounds with
    ScaleClasses key_;          // the key's scale
    std::size_t parts_ = 0;
    std::size_t events_ = 0;
    std::vector<std::size_t> top_down_;
    std::vector<std::size_t> position_in_order_;
    std::vector<double> current_;  // scratch: the pitches of one event
    Window window_;                // scratch: the events a move is judged on
    std::vector<long long> scan_before_, scan_now_;  // scratch: the event the parallels scan reads
    std::vector<std::vector<std::int32_t>> first_;
    std::vector<std::vector<std::int32_t>> last_;
    std::vector<std::vector<std::size_t>> heard_notes_;  // per part, the notes the grid hears, in order
    std::vector<std::vector<int>> attempts_;
    std::vector<std::vector<std::uint16_t>> paired_;  // the faults (bit f for fault f) a note has sought a partner for
    std::vector<std::vector<VoiceRange>> ranges_;
    std::vector<std::pair<NoteRef, VoiceRange>> widened_;  // the ranges a mend widened, as they were
    std::vector<CandidateList> lists_;  // scratch: the candidates of the notes being mended
    CandidateList bound_list_;          // scratch of mend_melody_bound_at: the candidates of the note it mends
    CandidateList over_list_;           // and those over the melody, of a note at the top of its register
    std::vector<Faults> restack_then_;  // scratch of a restack's search: the faults of each event of the run as it
    std::vector<char> restack_then_read_;  // sounds now, once read
    std::vector<Trial> singles_;        // scratch: the moves of one mend
    std::vector<Trial> pairs_;
    std::array<int, kMaxCandidates> partner_changes_{};  // scratch of mend: each partner candidate's change to the target
    long long pairs_spent_ = 0;                 // what the last mend's partner searches weighed off the budget
    mutable long long heard_refusals_ = 0;      // the moves the heard lines refused so far
    // scratch of mend_with_two_voices: each partner's candidates (apart from lists_, which may hold the first
    // note's), what each candidate breaks alone, and per moved note its candidates clean alone with the change
    // each makes to the target
    std::vector<CandidateList> partner_lists_;
    std::vector<std::array<AloneRead, kMaxCandidates>> alone_reads_;  // per slot: the first note, then each partner
    std::array<std::array<std::uint8_t, kMaxCandidates>, 3> alone_{};
    std::array<std::array<int, kMaxCandidates>, 3> alone_target_{};
    std::vector<int> roots_;
    std::vector<std::uint16_t> planned_;
    std::uint16_t scale_classes_ = 0;  // the key's scale, as bits; none where the request gives no scale
    std::vector<char> phrase_final_;
    int tonic_ = 0;
    std::vector<int> melody_side_;  // per part, the side of the melody its placement names: 1 above, -1 below, 0 none
    std::vector<PartMask> giving_way_;  // per event, the voices placed below that keep over the melody there
    std::vector<PartMask> giving_way_low_;  // and over the lowest melody note sounding there
    std::vector<char> seconds_over_;  // per event, whether a voice placed above starts a minor second over the melody
    std::vector<PartMask> giving_way_under_;  // per event, the voices placed above that may keep under the melody there
    std::vector<std::vector<Beside>> between_;  // per part, per note: how it keeps to the melody's notes beside the line
    std::vector<double> beside_;             // the melody pitches sounding at each event beside the line, each
    std::vector<std::size_t> beside_from_;   // once: event e's from beside_from_[e] up to beside_from_[e + 1]
    std::vector<MelodyPitchSet> beside_sets_;  // and every note of them, read as a set
    bool any_beside_ = false;                   // whether any event holds one
    std::vector<std::pair<std::size_t, double>> held_under_;  // the events where such a note sounds on from before
    std::vector<double> line_pitches_;               // per event, the pitch the line sounds (NaN where it rests)
    std::vector<long long> edge_lines_;      // per event, the melody's lowest and highest pitch to the semitone
    bool ending_applies_ = false;
    std::vector<std::vector<double>> given_;  // per part, per note: the pitches the guard was given
    RestackRun restack_;  // scratch of mend_by_restack
    std::vector<std::pair<NoteRef, RestackNoteChoices>> restack_choices_;  // and each note's choices, once read
    mutable RestackRun reach_run_;  // scratch of restack_reach
    struct Revoicing {
        std::vector<NoteRef> notes;
        std::vector<std::vector<double>> tones;               // one list a note
        std::vector<double> chosen, pitches;                  // the succession being built; all, one after another
        std::vector<std::pair<double, std::size_t>> choices;  // each succession's price and its first pitch
    };
    Revoicing revoice_;                    // scratch of revoice_under_low_melody
    std::vector<NoteRef> passage_;         // scratch of move_passage: the notes moved together
    std::vector<double> passage_pitches_;  // and their pitches
    mutable std::vector<std::size_t> passage_order_;  // scratch of passage_see_saws
    mutable GuardReads reads_;  // what the guard keeps of its reads until what they read changes
    std::size_t moved_ = 0;
    bool watch_heard_lines_ = true;  // moves under a low melody make no new parallel on the heard lines
    bool count_heard_lines_ = false;  // the parallels counted under a low melody include the heard lines'
    bool semitone_outweighs_ = false;  // a semitone against a low melody outweighs tones off the chord
    bool voices_may_meet_ = false;     // a last resort's move may bring a voice in unison with another
    bool leave_lines_ = false;  // the mends may take a voice between the melody's notes under them
    std::vector<std::vector<char>> stuck_;  // per part, per note: an earlier try found it stays on the wrong side
    MendLook* looking_ = nullptr;  // the look being made, which learns the moves it takes
    long long look_from_ = 0;      // and the budget where its stretch began
    long long allowance_ = 0;  // the moves each try of the bound's mends, and then the style's, may weigh
    long long budget_ = 0;     // the moves the guard may still weigh
    long long leaps_ = 0;   // leaps of nine or more in the voices now, and when the guard began
    long long leaps_at_start_ = 0;
};

}  // namespace

namespace {

// A note the mends could not take over the engine's floor rises by octaves: under the lowest pitch a voice is
// no longer heard as a tone of the chord.
std::size_t lift_to_the_floor(std::vector<Voice>& voices) {
    std::size_t lifted = 0;
    for (Voice& voice : voices) {
        for (Note& note : voice.notes) {
            if (!(note.pitch < kLowestVoicePitch)) continue;
            note.pitch += 12.0 * std::ceil((kLowestVoicePitch - note.pitch) / 12.0);
            ++lifted;
        }
    }
    return lifted;
}

}  // namespace

std::size_t style_rules_guard(std::vector<Voice>& voices, const StyleRulesContext& context, const StyleRules& rules) {
    if (voices.empty() || voices.size() + 1 > kMaxParts) return 0;
    number_wrong_side_voices(voices, context.melody, context.voice_sides, context.held_voices);
    const std::size_t moved = Guard(voices, context, rules).run();
    return moved + lift_to_the_floor(voices);
}

}  // namespace cantor::engine
