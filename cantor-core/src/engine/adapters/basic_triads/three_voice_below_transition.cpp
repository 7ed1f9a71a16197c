/*
 * Revoices three voices held under a melody so that neighbouring slots move by smaller leaps and
 * avoid tight low pairs. Slots are built first: each voice gets a short ranked list of pitches,
 * the lists are combined into descending stacks, and the cheapest stacks stay beside the present
 * one. The sequence pass then picks one stack per slot by stack cost plus motion cost, and writes
 * pitches into the voices when the gain is large enough. The closing clamp works on the voices
 * alone and restores descending order under the melody.
 */
#include "engine/adapters/basic_triads/three_voice_below_transition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/below_transition_candidates.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine::three_voice_below {

namespace {

// Marks a stack that is out of order or not under the melody. The slot builder drops such stacks
// with an isfinite test, so the value has to be infinite and not merely large.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds the triple loop in the slot builder: 16 pitches per voice give at most 16 * 16 * 16 =
// 4096 stacks to price at one slot.
constexpr std::size_t kVoiceCandidateLimit = 16;
// Applied before the present stack is added, so a slot can end up with 27 candidates.
constexpr std::size_t kSlotStackLimit = 26;
constexpr double kRevoiceMargin = 10.0;

// The three role lists serve twice: h - t gives candidate pitches, and the same values feed the
// fit term of the stack cost.
const std::vector<double> kTopDistances{4, 5, 7, 8, 9, 12};
const std::vector<double> kMiddleDistances{7, 8, 9, 10, 12, 15};
const std::vector<double> kBottomDistances{12, 15, 17, 19, 24};
const std::vector<double> kNeighbourGaps{4, 5, 7, 8, 9, 12};
// Steps and leaps tried around the present and previous pitch (no unison, 6, 11, 13, 15, 18, 20-23).
const std::vector<double> kNeighbourOffsets{-24, -19, -17, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                            1,   2,   3,   4,   5,   7,   8,   9,   10,  12,  14,  16,  17,  19, 24};
const std::vector<double> kConsonantDistances{4, 5, 7, 8, 9, 12};

// Per role: weight of the distance fit, of the leap from the previous pitch, the non-chord-tone
// cost, the too-near distance, and the harsh and rough melody-interval costs.
struct RoleWeights {
    double fit, leap, non_chord, near, harsh, rough;
};
constexpr RoleWeights kWeights[3] = {
    {14.0, 1.0, 26.0, 4.0, 780.0, 260.0},
    {12.0, 1.2, 26.0, 6.0, 780.0, 140.0},
    {9.0, 1.4, 18.0, 9.0, 220.0, 140.0},
};
// Indexed by role: with the melody at 60 the fallbacks are 53, 50 and 45, before the bounds are
// applied.
constexpr double kFallbackDistance[3] = {7.0, 10.0, 15.0};

bool in_list(const std::vector<double>& list, double pc) { return contains_value(list, pc); }

}  // namespace

const std::vector<double>& preferred_below_distances(int role) {
    if (role == kTop) return kTopDistances;
    if (role == kMiddle) return kMiddleDistances;
    return kBottomDistances;
}

// Bands include their upper limit, so h = 48 reads 34, 31, 25 and h = 48.5 reads 38, 35, 27. Above
// 55, or when h is not a number, no band matches and the register's own floors apply.
double triad_below_voice_floor(const TriadBelowRegister& reg, int role, double h) {
    static constexpr double kBands[4][3] = {{33, 29, 24}, {34, 31, 25}, {38, 35, 27}, {0, 36, 29}};
    int band = -1;
    if (h <= 45.0) band = 0;
    else if (h <= 48.0) band = 1;
    else if (h <= 52.0) band = 2;
    else if (h <= 55.0) band = 3;
    // The 0 in the last table row is a filler, so this test has to come before the lookup;
    // otherwise the top voice would get a floor of 0 for a melody above 52 and up to 55.
    if (band == 3 && role == kTop) return reg.upper_floor;
    if (band >= 0) return kBands[band][role];
    return role == kBottom ? reg.bass_floor : reg.upper_floor;
}

// The price jumps at 10 and again at 12: 9 costs 7.65, 10 costs 8.5 + 220 + 24 = 252.5, and 12
// costs 10.2 + 1300 + 85 = 1395.2. For d >= 0 it cannot be negative, which the sequence search
// needs for its lower bound on moves.
double voice_leap_cost(double d) {
    if (d < 10.0) return 0.85 * d;
    if (d < 12.0) return 0.85 * d + 220.0 + 24.0 * (d - 9.0);
    return 0.85 * d + 1300.0 + 85.0 * (d - 11.0);
}

// Collects widely, then narrows: steps around the present and previous pitch, preferred distances
// under the melody, intervals from the other voices, and chord classes across several octaves.
// Filtering, ranking and cutting follow in that order, so the cut falls on pitches that already
// passed the filter.
std::vector<double> triad_below_voice_candidates(const TriadBelowRegister& reg, int role, double x,
                                                 const std::array<double, 2>& others, double h,
                                                 const std::vector<double>& chord, std::optional<double> root,
                                                 std::optional<double> third, std::optional<double> fifth,
                                                 std::optional<double> previous) {
    const double floor = triad_below_voice_floor(reg, role, h);
    const double ceiling = reg.below_ceiling;
    const std::vector<double>& distances = preferred_below_distances(role);

    DistinctValues distinct;
    distinct.add(x);
    for (double d : kNeighbourOffsets) {
        distinct.add(x + d);
        if (previous) distinct.add(*previous + d);
    }
    if (previous) distinct.add(*previous);
    for (double t : distances) distinct.add(h - t);
    for (double o : others) {
        for (double t : kConsonantDistances) {
            // The bottom voice skips pitches above the other two, since they could not form a
            // descending stack with those present pitches.
            if (role != kBottom) distinct.add(o + t);
            distinct.add(o - t);
        }
    }
    std::vector<double> anchors{x, h, h - 5.0, h - 7.0, h - 9.0, h - 12.0};
    if (previous) anchors.push_back(*previous);
    anchors.push_back(others[0]);
    anchors.push_back(others[1]);
    std::vector<double> classes = chord;
    for (const std::optional<double>& c : {root, third, fifth}) {
        if (c) classes.push_back(*c);
    }
    for (double a : anchors) {
        // k is the anchor's octave, and j runs from three octaves below it to two above. For a =
        // 60 and class 4, k is 5 and the pitches are 28, 40, 52, 64, 76 and 88.
        const double k = std::floor(a / 12.0);
        for (double q : classes) {
            const double c = pitch_class(q);
            for (double j = -3.0; j <= 2.0; j += 1.0) distinct.add((k + j) * 12.0 + c);
        }
    }
    std::vector<double> raw = distinct.take();

    filter_below_optional_chord(raw, floor, ceiling, h, reg.scale);
    if (raw.empty()) {
        // Nothing fits: one pitch at the role's usual distance, held inside the bounds that are numbers.
        double p = h - kFallbackDistance[role];
        // The floor is applied last, so it wins when the bounds conflict. With h = 30 the top
        // voice's 23 rises to 33, above the melody; stacks holding that pitch are then priced as
        // infinite and dropped.
        if (!std::isnan(ceiling)) p = std::min(p, ceiling);
        if (!std::isnan(floor)) p = std::max(p, floor);
        return {p};
    }
    if (raw.size() >= 2) {
        below_transition_candidates::BelowTransitionInputs cost;
        cost.anchor = h;
        cost.distances = &distances;
        cost.voice = static_cast<std::size_t>(role);
        cost.current = x;
        cost.previous = previous;
        cost.chord = &chord;
        cost.role_class_1 = root;
        cost.role_class_2 = fifth;
        below_transition_candidates::below_transition_candidate_order(raw, cost);
    }
    // Cutting after the ordering keeps the best-ranked pitches.
    if (raw.size() > kVoiceCandidateLimit) raw.resize(kVoiceCandidateLimit);
    return raw;
}

namespace {

// What a stack's cost reads of one voice's pitch, worked out once per candidate pitch rather than
// once for every stack it joins.
struct BelowVoiceFacts {
    double pitch = 0.0;
    double pitch_class = 0.0;
    double fit = 0.0;  // how near the distance below the melody is to the voice's preferred ones
    bool too_close = false;
    bool harsh = false;
    bool rough = false;
    bool in_scale = true;
    bool in_chord = false;
};

// Compared strictly: a top voice exactly 4 under the melody is not too close, one 3 under is.
constexpr double kTooClose[3] = {4.0, 6.0, 9.0};
const std::vector<double>* const kRoleDistances[3] = {&kTopDistances, &kMiddleDistances, &kBottomDistances};

BelowVoiceFacts below_voice_facts(int role, double p, double h, const std::optional<std::vector<double>>& scale,
                                  const std::vector<double>& chord) {
    BelowVoiceFacts f;
    const double d = h - p;
    f.pitch = p;
    f.pitch_class = pitch_class(p);
    f.fit = interval_fit(d, *kRoleDistances[role]);
    f.too_close = d < kTooClose[role];
    f.harsh = harsh_interval(d);
    f.rough = rough_interval(d);
    // Without a scale the voice counts as in scale. Membership compares values, so the scale and
    // chord lists must hold classes in the form pitch_class returns.
    f.in_scale = !scale || in_list(*scale, f.pitch_class);
    f.in_chord = in_list(chord, f.pitch_class);
    return f;
}

// The terms of the gap between two neighbouring voices, which every stack holding the pair shares.
struct GapFacts {
    double fit = 0.0;
    bool harsh = false;
    bool rough = false;
};

GapFacts gap_facts(const BelowVoiceFacts& upper, const BelowVoiceFacts& lower) {
    const double gap = upper.pitch - lower.pitch;
    return {interval_fit(gap, kNeighbourGaps), harsh_interval(gap), rough_interval(gap)};
}

// Lower is better. The voice and gap facts arrive ready-made, so pricing one more stack repeats
// none of the interval tests.
double stack_cost_of(const BelowVoiceFacts& fa, const BelowVoiceFacts& fb, const BelowVoiceFacts& fc,
                     const GapFacts& upper, const GapFacts& lower, const Stack& reference, double h, bool hasScale,
                     const std::vector<double>& chord, std::optional<double> root, std::optional<double> fifth,
                     bool strong) {
    const double a = fa.pitch, b = fb.pitch, c = fc.pitch;
    // Written as a negated conjunction so that a pitch or melody that is not a number also gives
    // infinity, its comparisons being false.
    if (!(a > b && b > c && a < h && b < h && c < h)) return kInf;
    const double gu = a - b, gl = b - c;
    const double pa = fa.pitch_class, pb = fb.pitch_class, pc = fc.pitch_class;

    double cost = std::fabs(a - reference[0]) + 0.95 * std::fabs(b - reference[1]) + 0.8 * std::fabs(c - reference[2]);
    cost += 16.0 * fa.fit + 12.0 * fb.fit + 8.0 * fc.fit;
    cost += 14.0 * upper.fit + 14.0 * lower.fit;
    if (fa.too_close) cost += 1600.0;
    if (fb.too_close) cost += 520.0;
    if (fc.too_close) cost += 260.0;
    if (fa.harsh) cost += 1800.0;
    if (fa.rough) cost += 320.0;
    if (fb.harsh) cost += 1300.0;
    if (fb.rough) cost += 160.0;
    if (fc.harsh) cost += 300.0;
    if (fc.rough) cost += 160.0;
    if (hasScale && (!fa.in_scale || !fb.in_scale || !fc.in_scale)) cost += 2000.0;
    // A missing chord costs 3 * 360 = 1080, the same as covering none of a known one. Two chord
    // entries covered cost 360, three or more cost nothing.
    if (chord.empty()) {
        cost += 1080.0;
    } else {
        std::size_t k = 0;
        for (double q : chord) {
            if (q == pa || q == pb || q == pc) ++k;
        }
        if (k <= 2) cost += static_cast<double>(3 - k) * 360.0;
    }
    // Counts different pitch classes: 0, 4, 0 makes 1 + 1 + 0 = 2 and adds 420, while three equal
    // classes add 840.
    const std::size_t distinct = 1 + (pb != pa ? 1 : 0) + (pc != pa && pc != pb ? 1 : 0);
    if (distinct < 3) cost += static_cast<double>(3 - distinct) * 420.0;
    if (!fa.in_chord) cost += 60.0;
    if (!fb.in_chord) cost += 54.0;
    if (!fc.in_chord) cost += 48.0;
    if (upper.harsh) cost += 860.0;
    if (upper.rough) cost += 220.0;
    if (lower.harsh) cost += 980.0;
    if (lower.rough) cost += 260.0;
    // The limits 62 and 3 are those of has_low_close_pair, so a pair that triggers revoicing is
    // also priced heavily here. A gap above 3 and up to 4 gets the milder charge.
    if (a <= 62.0 && gu <= 3.0) cost += 2400.0;
    if (b <= 62.0 && gl <= 3.0) cost += 2400.0;
    if (a <= 62.0 && gu > 3.0 && gu <= 4.0) cost += 460.0;
    if (b <= 62.0 && gl > 3.0 && gl <= 4.0) cost += 520.0;
    // On a strong start a root in the bass is 48 + 24 = 72 cheaper than a bass that is neither
    // root nor fifth; elsewhere the difference is 50. With both absent, the 24 is charged.
    if (root && pc == *root) cost -= strong ? 48.0 : 26.0;
    else if (fifth && pc == *fifth) cost -= strong ? 24.0 : 12.0;
    else cost += 24.0;
    return cost;
}

bool strong_start(double start) {
    // The remainder is compared exactly: 6 leaves 2 and is strong, 6.5 leaves 2.5 and is not.
    const double w = std::fmod(start, 4.0);
    return w == 0.0 || w == 2.0;
}

}  // namespace

// Uses the same pricing function as the slot builder, so shortlisting and the sequence search
// agree on what a stack costs.
double below_triad_stack_cost(const Stack& s, const Stack& reference, double h,
                              const std::optional<std::vector<double>>& scale, const std::vector<double>& chord,
                              std::optional<double> root, std::optional<double> fifth, double start) {
    if (!(s[0] > s[1] && s[1] > s[2] && s[0] < h && s[1] < h && s[2] < h)) return kInf;
    const BelowVoiceFacts fa = below_voice_facts(kTop, s[0], h, scale, chord);
    const BelowVoiceFacts fb = below_voice_facts(kMiddle, s[1], h, scale, chord);
    const BelowVoiceFacts fc = below_voice_facts(kBottom, s[2], h, scale, chord);
    return stack_cost_of(fa, fb, fc, gap_facts(fa, fb), gap_facts(fb, fc), reference, h, scale.has_value(), chord, root,
                         fifth, strong_start(start));
}

double below_triad_transition_cost(const Stack& from, const Stack& to) {
    const double dt = std::fabs(to[0] - from[0]), dm = std::fabs(to[1] - from[1]), db = std::fabs(to[2] - from[2]);
    double cost = voice_leap_cost(dt) + 1.2 * voice_leap_cost(dm) + 1.4 * voice_leap_cost(db);
    const int leaps = (dt >= 12.0 ? 1 : 0) + (dm >= 12.0 ? 1 : 0) + (db >= 12.0 ? 1 : 0);
    static constexpr double kLeapSurcharge[4] = {0.0, 120.0, 280.0, 580.0};
    // A bass moving 12 while the others stay costs 1.4 * 1395.2 = 1953.28, then 120 for one leap
    // and 140 for the bass: 2213.28.
    cost += kLeapSurcharge[leaps];
    if (db >= 12.0) cost += 140.0;
    return cost;
}

bool has_low_close_pair(const Stack& s) {
    // The gap is signed, so a crossed pair counts too: 50 over 55 gives -5 with a higher pitch of
    // 55.
    return (std::max(s[0], s[1]) <= 62.0 && s[0] - s[1] <= 3.0) || (std::max(s[1], s[2]) <= 62.0 && s[1] - s[2] <= 3.0);
}

// Needs at least three voices and a context whose melody and records are set, as these are read
// without a test.
std::vector<BelowTransitionSlot> build_below_transition_slots(const std::vector<Voice>& voices,
                                                              const AdapterContext& context,
                                                              const TriadBelowRegister& reg, double tonic) {
    const std::vector<Note>& melody = *context.melody;
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    std::vector<ChordEvent> events;
    for (const SlotRecord& r : *context.records) events.push_back(ChordEvent{r.position, r.label, r.pitch_classes});
    const ChordEventIndex index(events);

    std::vector<BelowTransitionSlot> slots;
    slots.reserve(n);
    std::vector<below_transition_candidates::ScoredVoicing> scored;
    std::vector<GapFacts> lowerGaps;
    for (std::size_t j = 0; j < n; ++j) {
        BelowTransitionSlot slot;
        // Voice 0 supplies the start for the whole slot; voices 1 and 2 are matched to it by
        // index, not by time.
        slot.start = voices[0].notes[j].start;
        slot.melody_pitch = melody_pitch_at(melody, j, slot.start);
        const ChordReading ch = chord_symbol_quality(index, slot.start, 0, tonic);
        slot.root = ch.root;
        slot.fifth = ch.fifth;
        slot.chord_pitch_classes = ch.pitch_classes;
        slot.current = {voices[0].notes[j].pitch, voices[1].notes[j].pitch, voices[2].notes[j].pitch};
        const Stack& cur = slot.current;
        const double h = slot.melody_pitch;
        // Without a chord no alternatives are built, so the slot ends with its present stack alone
        // and the search cannot move it.
        if (!ch.pitch_classes.empty()) {
            std::optional<Stack> previous;
            // This is the previous slot's stack as it stands in the voices, because new choices
            // are made later for the whole passage.
            if (j > 0) previous = slots[j - 1].current;
            std::array<std::vector<double>, 3> lists;
            static constexpr std::size_t kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
            for (int role = kTop; role <= kBottom; ++role) {
                lists[role] = triad_below_voice_candidates(
                    reg, role, cur[role], {cur[kOthers[role][0]], cur[kOthers[role][1]]}, h, ch.pitch_classes, ch.root,
                    ch.third, ch.fifth, previous ? std::optional<double>((*previous)[role]) : std::nullopt);
            }
            scored.clear();
            std::array<std::vector<BelowVoiceFacts>, 3> facts;
            for (int role = kTop; role <= kBottom; ++role) {
                for (double p : lists[role]) {
                    facts[role].push_back(below_voice_facts(role, p, h, reg.scale, ch.pitch_classes));
                }
            }
            const bool strong = strong_start(slot.start);
            const std::size_t lows = facts[2].size();
            // A flat table with one row per middle pitch: pair (mid, k) sits at mid * lows + k.
            // The lower gap does not depend on the top voice, so it is worked out once and read
            // again for each top pitch. Pairs out of order keep default entries, which the inner
            // loop skips.
            lowerGaps.assign(facts[1].size() * lows, GapFacts{});
            for (std::size_t mid = 0; mid < facts[1].size(); ++mid) {
                for (std::size_t k = 0; k < lows; ++k) {
                    if (facts[2][k].pitch < facts[1][mid].pitch) {
                        lowerGaps[mid * lows + k] = gap_facts(facts[1][mid], facts[2][k]);
                    }
                }
            }
            for (const BelowVoiceFacts& fa : facts[0]) {
                for (std::size_t mid = 0; mid < facts[1].size(); ++mid) {
                    const BelowVoiceFacts& fb = facts[1][mid];
                    if (!(fb.pitch < fa.pitch)) continue;
                    const GapFacts upper = gap_facts(fa, fb);
                    for (std::size_t k = 0; k < lows; ++k) {
                        const BelowVoiceFacts& fc = facts[2][k];
                        if (!(fc.pitch < fb.pitch)) continue;
                        const double cost = stack_cost_of(fa, fb, fc, upper, lowerGaps[mid * lows + k], cur, h,
                                                          reg.scale.has_value(), ch.pitch_classes, ch.root, ch.fifth,
                                                          strong);
                        // The loops test order among the voices but not against the melody; a top
                        // pitch at or over it comes back infinite and is dropped here.
                        if (std::isfinite(cost)) scored.push_back({{fa.pitch, fb.pitch, fc.pitch}, cost});
                    }
                }
            }
            stable_order_by_cost(scored, [](const below_transition_candidates::ScoredVoicing& s) { return s.score; });
            slot.candidates = below_transition_candidates::take_first_voicings(scored, kSlotStackLimit);
        }
        // Keeps the list non-empty, as the index clamp in the sequence pass requires. A present
        // stack that is out of order has no finite cost, so it can enter the list only here.
        if (std::find(slot.candidates.begin(), slot.candidates.end(), cur) == slot.candidates.end())
            slot.candidates.push_back(cur);
        slots.push_back(std::move(slot));
    }
    return slots;
}

// Stops at the first reason found. Slot 0 matters only as the start of a leap: a close pair there
// does not count, and fewer than two slots give false.
bool transitions_need_revoicing(const std::vector<BelowTransitionSlot>& slots) {
    for (std::size_t i = 1; i < slots.size(); ++i) {
        const Stack& p = slots[i - 1].current;
        const Stack& q = slots[i].current;
        for (std::size_t v = 0; v < 3; ++v) {
            if (std::fabs(q[v] - p[v]) >= 12.0) return true;
        }
        if (has_low_close_pair(q)) return true;
    }
    return false;
}

// Slots and notes are matched by index, so each voice needs at least as many notes as there are
// slots. After a write the slots still carry the old pitches in current.
bool below_transition_sequence_pass(std::vector<Voice>& voices, const std::vector<BelowTransitionSlot>& slots,
                                    const std::optional<std::vector<double>>& scale) {
    if (slots.empty()) return false;
    const auto candidate = [&](double value, std::size_t k) -> const Stack& {
        // A value that is negative or not a number reads as the first candidate.
        const std::size_t i = value > 0.0 ? static_cast<std::size_t>(value) : 0;
        return slots[k].candidates[std::min(i, slots[k].candidates.size() - 1)];
    };
    const auto below_triad_node_cost = [&](double value, std::size_t k) {
        const BelowTransitionSlot& slot = slots[k];
        return below_triad_stack_cost(candidate(value, k), slot.current, slot.melody_pitch, scale,
                                      slot.chord_pitch_classes, slot.root, slot.fifth, slot.start);
    };
    const auto transition = [&](double pv, double v, std::size_t pk, std::size_t k) {
        return below_triad_transition_cost(candidate(pv, pk), candidate(v, k));
    };
    // The search works on candidate numbers; the lambdas above turn a number back into a stack.
    const auto values = index_lists(slots, [](const BelowTransitionSlot& s) -> const std::vector<Stack>& { return s.candidates; });
    // A move's leap costs are never below zero: the search may pass over predecessors that cannot win.
    const SequenceOptimum best = optimize_sequence(values, below_transition_candidates::current_voicing_indices(slots),
                                                   below_triad_node_cost, transition, 0.0);
    // An infinite present cost against a finite best gives an infinite gain and passes. If both
    // are infinite the difference is not a number, the comparison is false and nothing is written.
    if (!best.path || !(best.current_cost - best.best_cost >= kRevoiceMargin)) return false;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Stack& s = candidate((*best.path)[k], k);
        for (std::size_t v = 0; v < 3; ++v) voices[v].notes[k].pitch = s[v];
    }
    return true;
}

void descending_clamp_pass(std::vector<Voice>& voices, std::size_t n, const std::vector<Note>& melody) {
    for (std::size_t j = 0; j < n; ++j) {
        const double h = melody_pitch_at(melody, j, voices[0].notes[j].start);
        std::array<double, 3> p{voices[0].notes[j].pitch, voices[1].notes[j].pitch, voices[2].notes[j].pitch};
        // Three compare-and-swap steps sort the pitches high to low, so a pitch may change voice.
        // The third step is needed because the second can bring a larger value into the middle.
        if (p[0] < p[1]) std::swap(p[0], p[1]);
        if (p[1] < p[2]) std::swap(p[1], p[2]);
        if (p[0] < p[1]) std::swap(p[0], p[1]);
        // Runs from the top down, since each limit uses the pitch just written above it. With the
        // melody at 60, sorted pitches 62, 55, 55 become 59, 55 and 54. No floor is applied here.
        voices[0].notes[j].pitch = std::min(p[0], h - 1.0);
        voices[1].notes[j].pitch = std::min(p[1], voices[0].notes[j].pitch - 1.0);
        voices[2].notes[j].pitch = std::min(p[2], voices[1].notes[j].pitch - 1.0);
    }
}

}  // namespace cantor::engine::three_voice_below
