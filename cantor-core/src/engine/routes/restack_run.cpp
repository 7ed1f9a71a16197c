#include "engine/routes/restack_run.hpp"

#include <algorithm>

namespace cantor::engine {

namespace {

// A run at most: this many voices, events and notes; pitches a note besides its own, and states weighed a
// chord.
constexpr std::size_t kRestackParts = 4;
constexpr std::size_t kRestackEvents = 48;
constexpr std::size_t kRestackNotes = 24;
constexpr std::size_t kRestackCandidates = 5;
constexpr std::size_t kRestackStates = 400;
// What a run weighs besides the guard's price of each chord and the voices' motion: a note moved at all and
// per semitone, a leap of nine or more and one of an octave or more.
constexpr double kRestackChangeCost = 6.0;
constexpr double kRestackShiftCost = 0.25;
constexpr double kRestackLeapCost = 30.0;
constexpr double kRestackOctaveCost = 600.0;

// Whether event e begins a chord of the run: one of its parts starts a note, or falls silent, there.
bool restack_boundary(const RestackRun& run, const GuardTexture& texture, std::size_t e) {
    if (e == 0) return true;
    return std::any_of(run.parts.begin(), run.parts.end(), [&](std::size_t q) {
        return sounding_note(texture.grid, e, q) != sounding_note(texture.grid, e - 1, q);
    });
}

// The note of the run's list part q sounds in chord c, or -1.
int restack_note(const RestackRun& run, const GuardTexture& texture, std::size_t c, std::size_t q) {
    const std::int32_t note = sounding_note(texture.grid, run.chords[c].first, q);
    if (note < 0) return -1;
    for (std::size_t i = 0; i < run.notes.size(); ++i) {
        if (run.notes[i].part == q && run.notes[i].note == static_cast<std::size_t>(note)) return static_cast<int>(i);
    }
    return -1;
}

// How many pitches the run weighs for its note n.
std::size_t pitch_count(const RestackRun& run, std::size_t n) { return run.offsets[n + 1] - run.offsets[n]; }

// What chord c costs for the notes the state run.index moves from where they were: a note held over several
// chords is weighed where it starts.
void add_change_cost(const RestackRun& run, const GuardTexture& texture, std::size_t c, double& cost) {
    for (std::size_t j = 0; j < run.parts.size(); ++j) {
        if (run.index[j] < 0) continue;
        const NoteRef& n = run.notes[static_cast<std::size_t>(run.note_of[j])];
        if (static_cast<std::size_t>(texture.first[n.part][n.note]) != run.chords[c].first) continue;
        const double pitch = run.pitches[static_cast<std::size_t>(run.index[j])], own = pitch_in(texture, n);
        if (pitch != own) cost += kRestackChangeCost + kRestackShiftCost * std::fabs(pitch - own);
    }
}

// Event e's pitches with the run's parts at `state` (none: as they sound), and to the semitone.
void read_row(const RestackRun& run, const GuardTexture& texture, std::size_t e, const int* state, RestackRow& row) {
    restack_row(run, texture, e, state, std::span<double>(row.pitch.data(), texture.parts));
    for (std::size_t i = 0; i < texture.parts; ++i) row.semitone[i] = semitone_of(row.pitch[i]);
}

// What stays put from event a to event b whatever the run's parts take: the run's parts that hold a note over
// the two, and the other parts that keep their pitch (`was_a` and `was_b` the two as they sound).
struct RestackStill {
    PartMask held = 0, others = 0;
};
RestackStill restack_still(const RestackRun& run, const GuardTexture& texture, const RestackRow& was_a, const RestackRow& was_b,
                           std::size_t a, std::size_t b) {
    RestackStill still;
    for (const std::size_t p : run.parts) {
        if (sounding_note(texture.grid, a, p) == sounding_note(texture.grid, b, p)) still.held |= part_bit(p);
    }
    for (std::size_t q = 0; q < texture.parts; ++q) {
        if (!(run.mask & part_bit(q)) && was_a.semitone[q] == was_b.semitone[q]) still.others |= part_bit(q);
    }
    return still;
}

// `sounding` (a row as it sounds) with the run's parts at `state`, into `row`: read_row with the state.
void put_state(const RestackRun& run, const GuardTexture& texture, const RestackRow& sounding, const int* state, RestackRow& row) {
    std::copy_n(sounding.pitch.begin(), texture.parts, row.pitch.begin());
    std::copy_n(sounding.semitone.begin(), texture.parts, row.semitone.begin());
    for (std::size_t j = 0; j < run.parts.size(); ++j) {
        if (state[j] < 0) continue;
        const double pitch = run.pitches[static_cast<std::size_t>(state[j])];
        row.pitch[run.parts[j]] = pitch;
        row.semitone[run.parts[j]] = semitone_of(pitch);
    }
}

// What the move from event a (row `is_a`) to event b (row `is_b`) costs, `was_a` and `was_b` the two as they
// sound: the voices' motion, more for a leap of nine or more, far more for one of an octave; infinite where a
// note held over the two events changes or a parallel arises that was not there. A part that stays put
// (`still`) moves in parallel with none.
double restack_move_cost(const RestackRun& run, const GuardTexture& texture, const RestackRow& is_a, const RestackRow& is_b,
                         const RestackRow& was_a, const RestackRow& was_b, const RestackStill& still) {
    const std::size_t parts = texture.parts;
    double cost = 0.0;
    for (const std::size_t p : run.parts) {
        const double x = is_a.pitch[p], y = is_b.pitch[p];
        if (std::isnan(x) || std::isnan(y)) continue;
        if ((still.held & part_bit(p)) && x != y) return INFINITY;
        const double d = std::fabs(y - x);
        cost += d + (d >= 9.0 ? kRestackLeapCost : 0.0) + (d >= 12.0 ? kRestackOctaveCost : 0.0);
    }
    const std::span<const long long> now_a(is_a.semitone.data(), parts), now_b(is_b.semitone.data(), parts);
    const std::span<const long long> then_a(was_a.semitone.data(), parts), then_b(was_b.semitone.data(), parts);
    for (std::size_t p = 1; p < parts; ++p) {
        if (!(run.mask & part_bit(p)) || (still.held & part_bit(p))) continue;
        for (std::size_t q = 0; q < parts; ++q) {
            // A pair of two moving parts is looked at once.
            if (q == p || ((run.mask & part_bit(q)) && q < p) || (still.others & part_bit(q))) continue;
            if (moves_in_parallel(now_a, now_b, p, q) && !moves_in_parallel(then_a, then_b, p, q)) return INFINITY;
        }
    }
    return cost;
}

}  // namespace

bool restack_parts(RestackRun& run, std::span<const int> melody_side, int side) {
    run.parts.clear();
    run.mask = 0;
    for (std::size_t q = 1; q < melody_side.size(); ++q) {
        if (melody_side[q] != side) continue;
        run.parts.push_back(q);
        run.mask |= part_bit(q);
    }
    return run.parts.size() <= kRestackParts;
}

bool restack_window(RestackRun& run, const GuardTexture& texture, const NoteRef& r, std::size_t reach) {
    const std::size_t events = texture.events;
    const auto boundary = [&](std::size_t e) { return restack_boundary(run, texture, e); };
    std::size_t lo = static_cast<std::size_t>(texture.first[r.part][r.note]);
    std::size_t hi = static_cast<std::size_t>(texture.last[r.part][r.note]);
    while (!boundary(lo)) --lo;
    while (hi + 1 < events && !boundary(hi + 1)) ++hi;
    for (std::size_t i = 0; i < reach; ++i) {
        if (lo > 0) {
            --lo;
            while (!boundary(lo)) --lo;
        }
        if (hi + 1 < events) {
            ++hi;
            while (hi + 1 < events && !boundary(hi + 1)) ++hi;
        }
    }
    // Widened to whole notes: a note the run would hold only in part starts or ends it.
    for (bool widened = true; widened;) {
        widened = false;
        for (std::size_t q : run.parts) {
            const std::int32_t at_lo = sounding_note(texture.grid, lo, q), at_hi = sounding_note(texture.grid, hi, q);
            if (at_lo >= 0 && static_cast<std::size_t>(texture.first[q][static_cast<std::size_t>(at_lo)]) < lo) {
                lo = static_cast<std::size_t>(texture.first[q][static_cast<std::size_t>(at_lo)]);
                widened = true;
            }
            if (at_hi >= 0 && static_cast<std::size_t>(texture.last[q][static_cast<std::size_t>(at_hi)]) > hi) {
                hi = static_cast<std::size_t>(texture.last[q][static_cast<std::size_t>(at_hi)]);
                widened = true;
            }
        }
    }
    if (hi - lo + 1 > kRestackEvents) return false;
    run.from = lo;
    run.to = hi;
    run.chords.clear();
    run.notes.clear();
    for (std::size_t e = lo; e <= hi; ++e) {
        if (e == lo || boundary(e)) run.chords.push_back({e, e});
        run.chords.back().second = e;
        for (std::size_t q : run.parts) {
            const std::int32_t note = sounding_note(texture.grid, e, q);
            if (note < 0) continue;
            const NoteRef n{q, static_cast<std::size_t>(note)};
            if (std::none_of(run.notes.begin(), run.notes.end(), [&](const NoteRef& o) { return o.part == q && o.note == n.note; }))
                run.notes.push_back(n);
        }
    }
    return run.notes.size() <= kRestackNotes;
}

bool restack_candidates(RestackRun& run, const GuardTexture& texture, const NoteRef* must,
                        const std::function<void(const NoteRef&, RestackNoteChoices&)>& choices_of) {
    RestackNoteChoices choices;
    run.offsets.assign(1, 0);
    run.pitches.clear();
    for (const NoteRef& n : run.notes) {
        const double own = pitch_in(texture, n);
        choices.keeping.clear();
        choices.nearer = NAN;
        choices_of(n, choices);
        std::size_t taken = 0;
        const std::size_t start = run.pitches.size();
        if (choices.own_kept) run.pitches.push_back(own);
        // Nearest first: the guard's order is by the motion a pitch makes, the run weighs that itself.
        std::stable_sort(choices.keeping.begin(), choices.keeping.end(),
                         [&](double a, double b) { return std::fabs(a - own) < std::fabs(b - own); });
        for (std::size_t c = 0; c < choices.keeping.size() && taken < kRestackCandidates; ++c, ++taken)
            run.pitches.push_back(choices.keeping[c]);
        const bool must_keep = must && must->part == n.part && must->note == n.note;
        if (must_keep && taken == 0) return false;
        if (!choices.own_kept && !must_keep) {
            run.pitches.push_back(own);
            if (!std::isnan(choices.nearer)) run.pitches.push_back(choices.nearer);
        }
        if (run.pitches.size() == start) run.pitches.push_back(own);
        run.offsets.push_back(run.pitches.size());
    }
    return true;
}

void restack_row(const RestackRun& run, const GuardTexture& texture, std::size_t e, const int* state,
                 std::span<double> out) {
    sounding_pitches(texture.grid, e, out);
    if (!state) return;
    for (std::size_t j = 0; j < run.parts.size(); ++j) {
        if (state[j] >= 0) out[run.parts[j]] = run.pitches[static_cast<std::size_t>(state[j])];
    }
}

bool restack_search(RestackRun& run, const GuardTexture& texture, const RestackChordPrice& price, long long& budget) {
    RestackRun& k = run;
    const std::size_t chords = k.chords.size();
    const std::size_t width = k.parts.size();
    k.states.clear();
    k.cost.clear();
    k.back.clear();
    k.first_state.assign(1, 0);
    k.was.resize(texture.parts);
    k.is.resize(texture.parts);
    k.index.resize(width);
    k.note_of.resize(width);
    // Each chord's states that keep the parts' order, with what the chord costs in each.
    for (std::size_t c = 0; c < chords; ++c) {
        std::size_t combinations = 1;
        for (std::size_t j = 0; j < width; ++j) {
            k.note_of[j] = restack_note(k, texture, c, k.parts[j]);
            if (k.note_of[j] >= 0) combinations *= pitch_count(k, static_cast<std::size_t>(k.note_of[j]));
        }
        if (combinations > kRestackStates) return false;
        // A chord a smaller run weighed before, its states in the same order: each state it priced with the
        // same pitches is not priced again.
        auto priced = std::find_if(k.priced.begin(), k.priced.end(), [&](const RestackRun::Priced& p) {
            return p.chord == k.chords[c] && p.ok.size() == combinations;
        });
        if (priced == k.priced.end()) {
            priced = k.priced.insert(k.priced.end(), RestackRun::Priced{k.chords[c], {}, {}, {}});
            priced->pitches.assign(combinations * width, NAN);
            priced->ok.assign(combinations, -1);
            priced->cost.assign(combinations, 0.0);
        }
        for (std::size_t s = 0; s < combinations; ++s) {
            // The s-th combination, as digits over the parts' list lengths.
            std::size_t rest = s;
            bool same = priced->ok[s] >= 0;
            for (std::size_t j = 0; j < width; ++j) {
                k.index[j] = -1;
                double pitch = NAN;
                if (k.note_of[j] >= 0) {
                    const auto n = static_cast<std::size_t>(k.note_of[j]);
                    k.index[j] = static_cast<int>(k.offsets[n] + rest % pitch_count(k, n));
                    rest /= pitch_count(k, n);
                    pitch = k.pitches[static_cast<std::size_t>(k.index[j])];
                }
                double& known = priced->pitches[s * width + j];
                same = same && (known == pitch || (std::isnan(known) && std::isnan(pitch)));
                known = pitch;
            }
            double cost = 0.0;
            if (same) {
                if (!priced->ok[s]) continue;
                cost = priced->cost[s];
            } else {
                const bool ok = price(c, cost);
                priced->ok[s] = ok ? 1 : 0;
                if (!ok) continue;
                add_change_cost(k, texture, c, cost);
                priced->cost[s] = cost;
            }
            k.states.insert(k.states.end(), k.index.begin(), k.index.end());
            k.cost.push_back(cost);
            k.back.push_back(-1);
        }
        k.first_state.push_back(k.cost.size());
        if (k.first_state[c + 1] == k.first_state[c]) return false;
        budget -= static_cast<long long>(combinations) / 8;
    }
    // Forward: the event before the run as it sounds, then each chord from the one before it, and last the
    // event after the run as it sounds. Each state's first and last events are read once.
    const auto state = [&](std::size_t s) { return k.states.data() + s * width; };
    const std::size_t states = k.cost.size();
    // Each row's parts are read in before the search reads them: the scratch only grows, and is not cleared
    // again for each run.
    if (k.first_rows.size() < states) {
        k.first_rows.resize(states);
        k.last_rows.resize(states);
    }
    // The rows as they sound are read once a chord; each state puts its parts in.
    RestackRow was_a, was_b, at_end, after;
    for (std::size_t c = 0; c < chords; ++c) {
        read_row(k, texture, k.chords[c].first, nullptr, was_a);
        read_row(k, texture, k.chords[c].second, nullptr, was_b);
        for (std::size_t s = k.first_state[c]; s < k.first_state[c + 1]; ++s) {
            put_state(k, texture, was_a, state(s), k.first_rows[s]);
            put_state(k, texture, was_b, state(s), k.last_rows[s]);
        }
    }
    if (k.to + 1 < texture.events) {
        read_row(k, texture, k.to, nullptr, at_end);
        read_row(k, texture, k.to + 1, nullptr, after);
    }
    const RestackStill still_at_end = k.to + 1 < texture.events ? restack_still(k, texture, at_end, after, k.to, k.to + 1) : RestackStill{};
    for (std::size_t c = 0; c < chords; ++c) {
        const std::size_t a = c == 0 ? k.from - 1 : k.chords[c - 1].second, b = k.chords[c].first;
        RestackStill still;
        if (c > 0 || k.from > 0) {
            read_row(k, texture, a, nullptr, was_a);
            read_row(k, texture, b, nullptr, was_b);
            still = restack_still(k, texture, was_a, was_b, a, b);
        }
        for (std::size_t s = k.first_state[c]; s < k.first_state[c + 1]; ++s) {
            double best = INFINITY;
            int from = -1;
            if (c == 0) {
                best = k.from > 0 ? restack_move_cost(k, texture, was_a, k.first_rows[s], was_a, was_b, still) : 0.0;
            } else {
                for (std::size_t t = k.first_state[c - 1]; t < k.first_state[c]; ++t) {
                    if (!std::isfinite(k.cost[t])) continue;
                    const double cost = k.cost[t] + restack_move_cost(k, texture, k.last_rows[t], k.first_rows[s], was_a, was_b, still);
                    if (cost < best) {
                        best = cost;
                        from = static_cast<int>(t);
                    }
                }
            }
            if (c + 1 == chords && k.to + 1 < texture.events)
                best += restack_move_cost(k, texture, k.last_rows[s], after, at_end, after, still_at_end);
            k.cost[s] += best;
            k.back[s] = from;
        }
        const std::size_t before = c > 0 ? k.first_state[c] - k.first_state[c - 1] : 1;
        budget -= static_cast<long long>((k.first_state[c + 1] - k.first_state[c]) * before) / 64;
    }
    std::size_t last = k.first_state[chords - 1];
    for (std::size_t s = last; s < k.first_state[chords]; ++s) {
        if (k.cost[s] < k.cost[last]) last = s;
    }
    if (!std::isfinite(k.cost[last])) return false;
    k.chosen.assign(k.notes.size(), NAN);
    for (std::size_t c = chords; c-- > 0;) {
        for (std::size_t j = 0; j < width; ++j) {
            const int note = restack_note(k, texture, c, k.parts[j]);
            if (note >= 0) k.chosen[static_cast<std::size_t>(note)] = k.pitches[static_cast<std::size_t>(state(last)[j])];
        }
        if (c > 0) last = static_cast<std::size_t>(k.back[last]);
    }
    return true;
}

}  // namespace cantor::engine
