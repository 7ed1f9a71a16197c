/*
 * Finds pitches for the added voices at one melody note by trying combinations of their
 * candidates. A request is built per member, voice_candidates turns it into a list, and a
 * depth-first walk over the lists scores each finished combination on missing chord tones,
 * harshness, spacing, soprano-alto perfects and cost. Callers can take the full ranked list or the
 * best record alone, and the remembered variants keep those results under a key of the inputs. A
 * separate routine repicks one voice by its distance to target intervals. Chosen pitches are
 * returned, not written to the voices.
 */
#include "engine/adapters/four_part/four_part_slot_search.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <tuple>
#include <utility>
#include <limits>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// The pointer leads into `lists`, so it is good only while that container lives unchanged. Null
// means the voice has no entry, which callers treat like an empty list.
const std::vector<Candidate>* list_of(const CandidateLists& lists, std::size_t voice) {
    for (const auto& [v, list] : lists) {
        if (v == voice) return &list;
    }
    return nullptr;
}

std::optional<double> assigned_pitch(const Assignment& assignment, std::size_t voice) {
    for (const auto& [v, p] : assignment) {
        if (v == voice) return p;
    }
    return std::nullopt;
}

// Parts run from highest to lowest, and a unison counts as crossed: 67 over 67 fails, 67 over 65
// passes. Only adjacent parts that are both present are compared, so a gap at p[1] leaves p[0] and
// p[2] unchecked against each other.
bool crossed(const PartVoicing& v) {
    const auto& p = v.parts;
    return (p[0] && p[1] && *p[0] <= *p[1]) || (p[1] && p[2] && *p[2] >= *p[1]) || (p[2] && p[3] && *p[3] >= *p[2]);
}

}  // namespace

CandidateRequest member_request(const SatbIntegrityState& state, const SlotMember& member, double m, double low,
                                double high) {
    // The chord, wanted and avoided classes are not set here; each caller fills them in before
    // asking for candidates.
    CandidateRequest r;
    std::tie(r.previous, r.next) = neighbour_note_pitches(*state.voices, member.voice, member.note);
    r.melody = m;
    r.current = member_pitch(state, member);
    r.low = low;
    r.high = high;
    r.below = member.below;
    r.part = member.part;
    return r;
}

CandidateRequest member_candidate_request(const SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                          const SlotMember& member, double m, std::span<const double> chord,
                                          double low, double high) {
    CandidateRequest r = member_request(state, member, m, low, high);
    r.chord_pcs.assign(chord.begin(), chord.end());
    // The member's own voice is left out, so a class that only it sounds counts as wanted. With
    // chord 0, 4, 7, a melody on 0, another voice on 7 and this one on 4, wanted is {4} and
    // avoided is {0, 7}.
    const std::vector<double> sounding = covered_pitch_classes(*state.voices, members, m, chord, true, member.voice);
    r.wanted = chord_pcs_not_covered(chord, sounding);
    r.avoided = chord_pcs_covered(chord, sounding);
    return r;
}

namespace {

// A record's scores without its assignment and without the missing chord tones, the costly one.
AssignmentRecord slot_voicing_shape_scores(const SatbIntegrityState& state, double x, const Assignment& assignment,
                                           double cost_sum) {
    AssignmentRecord r;
    r.voicing = build_part_voicing(state.melody_role, x, state.voice_roles, assignment);
    r.cost_sum = cost_sum;
    r.harsh = count_harsh_with_melody(r.voicing, state.melody_role, x);
    r.spacing = count_wide_upper_spacings(r.voicing);
    const auto& v = r.voicing.parts;
    if (state.melody_role == kSoprano && v[1]) {
        // The distance is folded into one octave, so compound intervals count too: 72 over 60
        // gives 0, 79 over 60 gives 7, and both are flagged. 72 over 64 gives 8 and is not.
        const double c = fmod12(std::fabs(*v[1] - x));
        if (c == 0.0 || c == 7.0) r.soprano_alto_perfect = 1.0;
    }
    return r;
}

double slot_missing_chord_tones(const SatbIntegrityState& state, const AssignmentRecord& r, double x,
                                std::span<const double> chord_pcs, std::optional<double> third) {
    return count_missing_chord_tones(r.voicing, chord_pcs, x, third, state.is_3v_two_above,
                                     state.is_tenor_or_soprano_3v);
}

// The same count for the many combinations of one search.
ChordToneNeeds slot_chord_tone_needs(const SatbIntegrityState& state, double x, std::span<const double> chord_pcs,
                                     std::optional<double> third) {
    return ChordToneNeeds(chord_pcs, x, third, state.is_3v_two_above, state.is_tenor_or_soprano_3v);
}

// A record's scores without its assignment.
AssignmentRecord slot_voicing_scores(const SatbIntegrityState& state, double x, std::span<const double> chord_pcs,
                                     const Assignment& assignment, double cost_sum, std::optional<double> third) {
    AssignmentRecord r = slot_voicing_shape_scores(state, x, assignment, cost_sum);
    r.missing = slot_missing_chord_tones(state, r, x, chord_pcs, third);
    return r;
}

}  // namespace

AssignmentRecord score_slot_voicing(const SatbIntegrityState& state, double x, std::span<const double> chord_pcs,
                                    const Assignment& assignment, double cost_sum, std::optional<double> third) {
    AssignmentRecord r = slot_voicing_scores(state, x, chord_pcs, assignment, cost_sum, third);
    // The assignment is copied because the recursive search goes on pushing to and popping from
    // the one it passes in.
    r.assignment = assignment;
    return r;
}

namespace {

// Calls visit(assignment, cost) for every combination that keeps each side in voice order, in
// the order of the members' candidate lists, except those under a prefix that
// skip(k, cost, assignment) drops: the assignment and its cost so far, member k's candidate added.
template <class Visit, class Skip>
void each_slot_voicing(std::size_t k, double cost, const std::vector<SlotMember>& members, const CandidateLists& lists,
                       Assignment& assignment, Visit& visit, Skip& skip) {
    // Past the last member the assignment is complete. `visit` gets the shared working vector,
    // which changes as soon as the walk resumes, so it must copy whatever it wants to keep.
    if (k >= members.size()) {
        visit(assignment, cost);
        return;
    }
    const SlotMember& m = members[k];
    const std::vector<Candidate>* list = list_of(lists, m.voice);
    // One member without candidates leaves no complete combination, so the whole branch ends
    // without a visit.
    if (!list || list->empty()) return;
    for (const Candidate& c : *list) {
        bool in_order = true;
        // The candidate is held against each earlier member of its side, which needs the members
        // sorted by voice index. Below the melody pitches must strictly fall: after a voice at 55,
        // candidates 57 and 55 are passed over and 52 is taken. Above it they must strictly rise.
        for (std::size_t e = 0; e < k && in_order; ++e) {
            if (members[e].below != m.below) continue;
            const auto p = assigned_pitch(assignment, members[e].voice);
            if (p) in_order = m.below ? c.pitch < *p : c.pitch > *p;
        }
        if (!in_order) continue;
        assignment.emplace_back(m.voice, c.pitch);
        // `skip` runs with the candidate already added, also for the last member, and its cost
        // argument includes that candidate. The pop below runs either way, so the assignment is
        // back to its former length for the next candidate.
        if (!skip(k, cost + c.cost, std::as_const(assignment)))
            each_slot_voicing(k + 1, cost + c.cost, members, lists, assignment, visit, skip);
        assignment.pop_back();
    }
}

template <class Visit>
void each_slot_voicing(std::size_t k, double cost, const std::vector<SlotMember>& members, const CandidateLists& lists,
                       Assignment& assignment, Visit& visit) {
    auto keep_all = [](std::size_t, double, const Assignment&) { return false; };
    each_slot_voicing(k, cost, members, lists, assignment, visit, keep_all);
}

void check_record_numbers(const AssignmentRecord& r) {
    check_invariant(!std::isnan(r.missing) && !std::isnan(r.harsh) && !std::isnan(r.spacing) &&
                        !std::isnan(r.soprano_alto_perfect) && !std::isnan(r.cost_sum),
                    "four-part assignment scores are numbers");
}

// The order of sort_assignment_records.
bool ranks_before(const AssignmentRecord& a, const AssignmentRecord& b) {
    // The scores are compared one after another, never summed: a record that misses nothing at
    // cost 40 ranks before one that misses a tone at cost 3. Cost decides only between records
    // equal on all four counts.
    if (a.missing != b.missing) return a.missing < b.missing;
    if (a.harsh != b.harsh) return a.harsh < b.harsh;
    if (a.spacing != b.spacing) return a.spacing < b.spacing;
    if (a.soprano_alto_perfect != b.soprano_alto_perfect) return a.soprano_alto_perfect < b.soprano_alto_perfect;
    return a.cost_sum < b.cost_sum;
}

// The members in voice order and each one's candidates over its register, the chord tones nobody
// else sounds preferred.
CandidateLists slot_candidate_lists(const SatbIntegrityState& state, double x, std::span<const double> chord_pcs,
                                    const std::vector<SlotMember>& sorted, std::optional<double> third) {
    CandidateLists lists;
    lists.reserve(sorted.size());
    for (const SlotMember& m : sorted) {
        // Coverage is taken from the pitches the other members hold now, not from the combination
        // being tried, so each list is built once and serves the whole search.
        const std::vector<double> covered = covered_pitch_classes(*state.voices, sorted, x, chord_pcs, true, m.voice);
        ChordTonePreferences pref = chord_tone_preferences(x, chord_pcs, covered, third, state.is_3v_two_above,
                                                           state.is_tenor_or_soprano_3v);
        // The range is the register of the voice on its side, not narrowed by neighbouring parts.
        // The combination walk keeps the voices of a side in order instead.
        CandidateRequest r = member_request(state, m, x, part_floor(state, m.voice, m.below, x),
                                            state.side_ceiling(m.voice, m.below));
        r.chord_pcs.assign(chord_pcs.begin(), chord_pcs.end());
        r.wanted = std::move(pref.wanted);
        r.avoided = std::move(pref.avoided);
        lists.emplace_back(m.voice, voice_candidates(state, r));
    }
    return lists;
}

std::vector<SlotMember> by_voice(const std::vector<SlotMember>& members) {
    std::vector<SlotMember> sorted = members;
    stable_sort_by(sorted, [](const SlotMember& a, const SlotMember& b) { return a.voice < b.voice; });
    return sorted;
}

}  // namespace

void enumerate_slot_voicings(const SatbIntegrityState& state, std::size_t k, double cost,
                             const std::vector<SlotMember>& members, const CandidateLists& lists,
                             Assignment& assignment, double x, std::span<const double> chord_pcs,
                             std::optional<double> third, std::vector<AssignmentRecord>& results) {
    const ChordToneNeeds needs = slot_chord_tone_needs(state, x, chord_pcs, third);
    auto keep = [&](const Assignment& a, double c) {
        // Records are appended to whatever `results` already holds. The reference stays valid
        // because nothing else is added before the record is filled.
        AssignmentRecord& r = results.emplace_back(slot_voicing_shape_scores(state, x, a, c));
        r.missing = needs.missing(r.voicing);
        r.assignment = a;
    };
    each_slot_voicing(k, cost, members, lists, assignment, keep);
}

void best_slot_voicing(const SatbIntegrityState& state, std::size_t k, double cost,
                       const std::vector<SlotMember>& members, const CandidateLists& lists, Assignment& assignment,
                       double x, std::span<const double> chord_pcs, std::optional<double> third,
                       const std::optional<PartVoicing>& previous, double overlap_limit,
                       const AssignmentRecord& reference, std::optional<AssignmentRecord>& best) {
    // Only complete assignments are judged, and a candidate voicing has to pass every test below
    // before its cost counts.
    if (k >= members.size()) {
        AssignmentRecord s = score_slot_voicing(state, x, chord_pcs, assignment, cost, third);
        // The overlap with the previous voicing must be strictly under the limit, so a limit of 1
        // admits only voicings with no overlap.
        if (count_voice_overlaps(previous, s.voicing) >= overlap_limit) return;
        // The reference acts as a ceiling, not as a rival: a voicing with more missing tones,
        // harsh pitches or wide spacings than it is refused, however cheap it is.
        if (s.missing > reference.missing || s.harsh > reference.harsh || s.spacing > reference.spacing ||
            s.soprano_alto_perfect > reference.soprano_alto_perfect + 1.0)
            return;
        if (crossed(s.voicing)) return;
        // Only a strictly cheaper voicing replaces the kept one, so among equal costs the first
        // found stays. Candidate list order therefore settles ties.
        if (!best || best->cost_sum > s.cost_sum) best = std::move(s);
        return;
    }
    const SlotMember& m = members[k];
    const std::vector<Candidate>* list = list_of(lists, m.voice);
    if (!list || list->empty()) return;
    for (const Candidate& c : *list) {
        if (k > 0 && members[k - 1].below == m.below) {
            const auto p = assigned_pitch(assignment, members[k - 1].voice);
            if (p && !(c.pitch < *p)) continue;
        }
        assignment.emplace_back(m.voice, c.pitch);
        best_slot_voicing(state, k + 1, cost + c.cost, members, lists, assignment, x, chord_pcs, third, previous,
                          overlap_limit, reference, best);
        assignment.pop_back();
    }
}

std::vector<AssignmentRecord> slot_voicing_options(const SatbIntegrityState& state, double x,
                                                   std::span<const double> chord_pcs,
                                                   const std::vector<SlotMember>& members,
                                                   std::optional<double> third) {
    std::vector<AssignmentRecord> results;
    if (members.empty()) return results;
    const std::vector<SlotMember> sorted = by_voice(members);
    const CandidateLists lists = slot_candidate_lists(state, x, chord_pcs, sorted, third);
    Assignment scratch;
    scratch.reserve(sorted.size());
    // Every combination is stored, so the work grows with the product of the list lengths: three
    // members with five candidates each give up to 125 records before voice order removes some.
    enumerate_slot_voicings(state, 0, 0.0, sorted, lists, scratch, x, chord_pcs, third, results);
    // NaN compares false with everything, which would make the ranking inconsistent, so all scores
    // are checked before the sort.
    for (const AssignmentRecord& r : results) check_record_numbers(r);
    sort_assignment_records(results);
    return results;
}

std::optional<AssignmentRecord> best_slot_voicing_option(const SatbIntegrityState& state, double x,
                                                         std::span<const double> chord_pcs,
                                                         const std::vector<SlotMember>& members,
                                                         std::optional<double> third) {
    // The result matches the front record of slot_voicing_options, but only one record is kept at
    // a time and branches that cannot win are cut. A change to the ranking or to the order of the
    // walk must hold for both functions.
    if (members.empty()) return std::nullopt;
    const std::vector<SlotMember> sorted = by_voice(members);
    const CandidateLists lists = slot_candidate_lists(state, x, chord_pcs, sorted, third);
    const ChordToneNeeds needs = slot_chord_tone_needs(state, x, chord_pcs, third);
    // The stable sort puts the first of the least records in front: a later record replaces the
    // kept one only when it ranks strictly before it.
    std::optional<AssignmentRecord> best;
    auto keep = [&](const Assignment& a, double cost) {
        AssignmentRecord r = slot_voicing_shape_scores(state, x, a, cost);
        check_record_numbers(r);  // the missing count is never NaN
        // Against a kept record that misses nothing, a record that does not rank before it on the
        // other scores loses whatever it misses: no need to count.
        if (best && best->missing == 0.0 && !ranks_before(r, *best)) return;
        // The count of missing tones is the costly score, so it is made only for records that the
        // test above could not settle.
        r.missing = needs.missing(r.voicing);
        if (best && !ranks_before(r, *best)) return;
        r.assignment = a;
        best = std::move(r);
    };
    // A prefix is dropped when no combination under it can rank before the kept record. Its cost
    // bound adds the cheapest candidate of each later member in the loop's order: rounded addition
    // never falls when a term grows, and no candidate cost is NaN. Once every member that sings a
    // part is placed (a voice beyond the role list sings none), the voicing and so every count is
    // that of each combination under the prefix; before that, only a kept record clean on every
    // count, which only a cheaper clean one replaces, is tested.
    std::size_t placed_parts = 0;  // the prefix length from which the voicing is final
    // With three roles and sorted voices 0, 1, 2, 3, placed_parts becomes 3: once voice 2 is
    // placed, voice 3 can change only the cost. If the last voice has a role, placed_parts equals
    // the member count and the early count comparison in `hopeless` never runs.
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (sorted[k].voice < state.voice_roles.size()) placed_parts = k + 1;
    }
    std::vector<double> cheapest(sorted.size(), 0.0);
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const std::vector<Candidate>* list = list_of(lists, sorted[k].voice);
        // An empty list rules out any complete combination, and it must be caught before
        // min_element, whose result is dereferenced.
        if (!list || list->empty()) return std::nullopt;
        cheapest[k] = std::min_element(list->begin(), list->end(), [](const Candidate& a, const Candidate& b) {
                          return a.cost < b.cost;
                      })->cost;
    }
    auto hopeless = [&](std::size_t k, double cost, const Assignment& a) {
        // Returning true drops the prefix. Until a first record is kept there is nothing to lose
        // against, so everything is walked.
        if (!best) return false;
        // The second half of the condition leaves complete assignments out, since `keep` scores
        // those itself and would repeat the work.
        if (k + 1 >= placed_parts && k + 1 < sorted.size()) {
            AssignmentRecord r = slot_voicing_shape_scores(state, x, a, cost);
            r.missing = needs.missing(r.voicing);
            const auto counts = [](const AssignmentRecord& v) {
                return std::tie(v.missing, v.harsh, v.spacing, v.soprano_alto_perfect);
            };
            // When the counts differ they decide alone: a prefix with better counts is followed
            // whatever it costs, and one with worse counts is dropped. Equal counts fall through
            // to the cost bound.
            if (counts(r) != counts(*best)) return counts(*best) < counts(r);
        } else if (best->missing != 0.0 || best->harsh != 0.0 || best->spacing != 0.0 ||
                   best->soprano_alto_perfect != 0.0) {
            return false;
        }
        // With a kept cost of 10, a prefix at 6 and later members whose cheapest candidates cost 3
        // and 2, the bound is 11 and the prefix goes. A bound of exactly 10 goes too, because an
        // equal record found later would not replace the kept one.
        for (std::size_t j = k + 1; j < sorted.size(); ++j) cost += cheapest[j];
        return !(cost < best->cost_sum);
    };
    Assignment scratch;
    scratch.reserve(sorted.size());
    each_slot_voicing(0, 0.0, sorted, lists, scratch, keep, hopeless);
    return best;
}

namespace {

// Everything best_slot_voicing_option reads besides the state's fixed layout, bit for bit: the
// melody pitch, the chord and third, and per member its voice, side, part, pitch and neighbouring
// pitches (the candidate lists are built from these; the combination loop reads voice and side).
void slot_voicing_key(const SatbIntegrityState& state, double x, std::span<const double> chord_pcs,
                      const std::vector<SlotMember>& members, std::optional<double> third,
                      std::vector<std::uint64_t>& key) {
    // Anything new that the search reads and that can change between calls must be added to the
    // key, or a result for other inputs would be returned. A value that differs only in its bits,
    // such as 0.0 and -0.0, merely causes a fresh search.
    key.clear();
    const auto bits = [&](double value) { key.push_back(std::bit_cast<std::uint64_t>(value)); };
    const auto optional_bits = [&](std::optional<double> value) {
        // The presence flag goes in front of the value so that an absent pitch and a pitch of 0.0
        // give different keys.
        key.push_back(value.has_value());
        bits(value.value_or(0.0));
    };
    bits(x);
    optional_bits(third);
    // The length comes before the classes so that chord entries cannot be taken for member
    // entries. Each member then adds eight words, so three chord classes and three members make 4
    // + 3 + 24 = 31.
    key.push_back(chord_pcs.size());
    for (double pc : chord_pcs) bits(pc);
    for (const SlotMember& m : members) {
        key.push_back(m.voice);
        key.push_back(m.below);
        key.push_back(m.part);
        bits(member_pitch(state, m));
        const auto [previous, next] = neighbour_note_pitches(*state.voices, m.voice, m.note);
        optional_bits(previous);
        optional_bits(next);
    }
}

}  // namespace

std::optional<AssignmentRecord> remembered_best_slot_voicing_option(SatbIntegrityState& state, std::size_t slot,
                                                                    double x, std::span<const double> chord_pcs,
                                                                    const std::vector<SlotMember>& members,
                                                                    std::optional<double> third) {
    // The resize has to come before `own` is taken below, because growing the vector can move its
    // elements.
    if (state.slot_best_voicings.size() <= slot) state.slot_best_voicings.resize(slot + 1);
    // The key is built in the state's scratch: most calls find it remembered and keep nothing.
    std::vector<std::uint64_t>& key = state.slot_voicing_key_scratch;
    slot_voicing_key(state, x, chord_pcs, members, third, key);
    SlotBestVoicings& own = state.slot_best_voicings[slot];
    // Results are looked up first under this slot, then among the recent ones shared by all slots,
    // and searched for only when both fail. What is stored is the optional itself, so a slot
    // without any voicing is remembered as such and not searched again.
    if (const auto* best = own.find(key)) return *best;
    // A hit from another slot is also stored under this one, so that it can be found here without
    // the shared store.
    if (const auto* best = state.recent_best_voicings.find(key)) return own.keep(key, *best);
    const std::optional<AssignmentRecord> best = best_slot_voicing_option(state, x, chord_pcs, members, third);
    state.recent_best_voicings.keep(key, best);
    // `key` still refers to the state's scratch, so nothing between building it and this line may
    // build another key.
    return own.keep(key, best);
}

std::shared_ptr<const std::vector<AssignmentRecord>> remembered_slot_voicing_options(
    SatbIntegrityState& state, double x, std::span<const double> chord_pcs, const std::vector<SlotMember>& members,
    std::optional<double> third) {
    // Unlike the single best record, the full lists have no store per slot, only the recent one.
    // They are handed out as shared pointers to const data: callers share one list without copying
    // it, and a caller's list outlives its place in the store.
    std::vector<std::uint64_t>& key = state.slot_voicing_key_scratch;
    slot_voicing_key(state, x, chord_pcs, members, third, key);
    if (const auto* options = state.recent_voicing_options.find(key)) return *options;
    return state.recent_voicing_options.keep(
        key, std::make_shared<const std::vector<AssignmentRecord>>(
                 slot_voicing_options(state, x, chord_pcs, members, third)));
}

// The sort is stable, so records with equal scores stay in the order in which the walk found them;
// best_slot_voicing_option relies on the same tie rule.
void sort_assignment_records(std::vector<AssignmentRecord>& records) { stable_sort_by(records, ranks_before); }

std::optional<double> repick_voice_pitch(const SatbIntegrityState& state, const SlotMember& member,
                                         const std::vector<SlotMember>& members, double m,
                                         std::span<const double> chord_pcs, const std::vector<double>& targets,
                                         double span, bool avoid_perfects, std::optional<double> floor,
                                         std::optional<double> ceiling) {
    const PartVoicing voicing = members_voicing(state, members, m);
    const auto range = satb_part_pitch_window(state, member, m, voicing);
    if (!range) return std::nullopt;
    // The voice is kept at least 3 and at most `span` semitones from the melody, on its own side.
    // For a voice below melody 67 with span 16 and a part range of 48 to 69, the window becomes 51
    // to 64.
    double lower = member.below ? std::max(range->first, m - span) : std::max(range->first, m + 3.0);
    double upper = member.below ? std::min(range->second, m - 3.0) : std::min(range->second, m + span);
    // The optional limits can only narrow the window, never widen it. If they leave nothing, no
    // pitch is returned and the voice keeps its own.
    if (floor) lower = std::max(lower, *floor);
    if (ceiling) upper = std::min(upper, *ceiling);
    if (upper < lower) return std::nullopt;
    const CandidateRequest r = member_candidate_request(state, members, member, m, chord_pcs, lower, upper);

    struct Annotated {
        Candidate c;
        double gap;
        bool perfect;
    };
    std::vector<Annotated> list;
    for (const Candidate& c : voice_candidates(state, r)) {
        // `d` is the full distance in semitones and is what the targets are measured against,
        // while `cls` folds it into one octave. With melody 67 and target 9, pitch 58 has gap 0,
        // but 46 has gap 12.
        const double d = std::fabs(c.pitch - m), cls = std::fmod(d, 12.0);
        // With no targets every gap stays infinite. All candidates then tie on the gap, and cost
        // decides.
        double gap = std::numeric_limits<double>::infinity();
        for (double t : targets) gap = std::min(gap, std::fabs(d - t));
        list.push_back({c, gap, cls == 0.0 || cls == 7.0});
    }
    if (avoid_perfects) {
        std::vector<Annotated> imperfect;
        for (const Annotated& a : list) {
            if (!a.perfect) imperfect.push_back(a);
        }
        // Avoiding perfects is a preference: if every candidate is an octave, unison or fifth
        // class, the list is left as it was and a pitch can still be found.
        if (!imperfect.empty()) list = std::move(imperfect);
    }
    const double current = r.current;
    // Nearness to a target comes first, then cost, then the smaller move from the present pitch. A
    // dear candidate with gap 0 therefore beats a cheap one with gap 1.
    stable_sort_by(list, [current](const Annotated& a, const Annotated& b) {
        if (a.gap != b.gap) return a.gap < b.gap;
        if (a.c.cost != b.c.cost) return a.c.cost < b.c.cost;
        return std::fabs(a.c.pitch - current) < std::fabs(b.c.pitch - current);
    });
    if (list.empty()) return std::nullopt;
    return list.front().c.pitch;
}

}  // namespace cantor::engine
