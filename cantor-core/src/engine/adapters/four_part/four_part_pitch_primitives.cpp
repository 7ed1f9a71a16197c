/*
 * Works out where a part may sound in one slot of a four-part texture and picks the cheapest pitch
 * there. A window is built from the voice's own bounds and the parts next to it in the voicing.
 * Both searches take that window, place pitch classes in the octaves around a few anchor pitches
 * and score each result by movement, distance from the melody and missing chord tones. An absent
 * result means that no pitch fits. The slot helpers supply the chord classes and the motion
 * triples used to detect parallels.
 */
#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>

#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {


// Builds the voicing the window is measured in: the melody `m` goes in first, then the slot's
// notes by voice role. The searched member is in it too at its current pitch, which does no harm
// because the window reads only the parts directly above and below.
PartVoicing search_voicing(const SatbIntegrityState& state, const std::vector<SlotMember>& notes, double m) {
    PartVoicing v;
    v.parts[state.melody_role < 4 ? state.melody_role : 0] = m;
    for (const SlotMember& e : notes) {
        if (e.voice >= state.voice_roles.size()) continue;
        v = with_part(v, state.voice_roles[e.voice], member_pitch(state, e));
    }
    return v;
}

struct VoiceContext {
    std::vector<double> missing;
    double own = 0.0;
    std::optional<double> previous, next;
};

// Gathers what the scores need about a voice: its current pitch, the pitches of its neighbouring
// notes where they exist, and the chord tones still uncovered. `state.voices` must be set, as it
// is dereferenced here.
VoiceContext voice_context(const SatbIntegrityState& state, const SlotMember& member,
                           const std::vector<SlotMember>& notes, double m, const std::vector<double>& chord_tones) {
    VoiceContext c;
    const std::vector<double> sounding =
        covered_pitch_classes(*state.voices, notes, m, chord_tones, true, member.voice);
    c.missing = chord_pcs_not_covered(chord_tones, sounding);
    c.own = member_pitch(state, member);
    std::tie(c.previous, c.next) = neighbour_note_pitches(*state.voices, member.voice, member.note);
    return c;
}

// Folds a distance into one octave, so 19 gives 7 and 24 gives 0. An infinite distance gives NaN,
// which equals neither 0 nor 7 and so draws no surcharge.
double perfect_or_nan(double d) { return std::fmod(std::fabs(d), 12.0); }

}  // namespace

// Part numbers grow downwards, so `r + 1` is the part below and `r - 1` the part above. Both ends
// of the returned window are inclusive, and it is absent when the bounds cross.
std::optional<std::pair<double, double>> part_window(const SatbIntegrityState& state, const SlotMember& member,
                                                     double m, const PartVoicing& voicing, bool release_under_soprano) {
    const std::uint8_t r = member.part;
    double low = part_floor(state, member.voice, member.below, m);
    double high = state.side_ceiling(member.voice, member.below);
    const bool below_present = r < 3 && voicing.parts[r + 1].has_value();
    // The part right under a soprano melody may climb to just below it, whatever the side ceiling.
    if (release_under_soprano && state.melody_role == kSoprano && member.below && below_present &&
        r == state.role_below_melody)
        high = bound_max(high, m - 1.0);
    // The neighbours are applied after the release above, so they still limit a raised ceiling.
    // With the part below at 55 an alto gets 56 to 67; a part above at 64 then lowers the top to
    // 63.
    if (below_present) {
        const double b = *voicing.parts[r + 1];
        low = bound_max(low, b + 1.0);
        if (r == kSoprano || r == kAlto) high = bound_min(high, b + 12.0);
    }
    if (r > 0 && r <= 3 && voicing.parts[r - 1]) high = bound_min(high, *voicing.parts[r - 1] - 1.0);
    if (low > high) return std::nullopt;
    return std::make_pair(low, high);
}

std::optional<std::pair<double, double>> satb_part_pitch_window(const SatbIntegrityState& state,
                                                                const SlotMember& member, double m,
                                                                const PartVoicing& voicing) {
    return part_window(state, member, m, voicing, true);
}

// Cuts the part window down to the member's side of the melody, at least a semitone away from it.
// A window of 55 to 70 with the melody at 67 becomes 55 to 66 for a member below.
std::optional<std::pair<double, double>> side_of_melody_window(const SatbIntegrityState& state,
                                                               const SlotMember& member, double m,
                                                               const PartVoicing& voicing) {
    const auto window = satb_part_pitch_window(state, member, m, voicing);
    if (!window) return std::nullopt;
    double low = window->first, high = window->second;
    if (member.below) high = std::min(high, m - 1.0);
    else low = std::max(low, m + 1.0);
    if (low > high) return std::nullopt;
    return std::make_pair(low, high);
}

// A slot root takes precedence over listed pitch classes, and a missing or unrecognised quality is
// read as major. Root 9 with "minor" gives 9, 0 and 4. The result is empty when the slot has
// neither source, so callers must cope with no chord.
std::vector<double> slot_chord_pitch_classes(const SatbIntegrityState& state, std::size_t s) {
    if (state.slot_roots && s < state.slot_roots->size()) {
        const double root = (*state.slot_roots)[s];
        double third = 4.0, fifth = 7.0;
        if (state.slot_qualities && s < state.slot_qualities->size() && (*state.slot_qualities)[s]) {
            const std::string& q = *(*state.slot_qualities)[s];
            if (q == "diminished") third = 3.0, fifth = 6.0;
            else if (q == "augmented") third = 4.0, fifth = 8.0;
            else if (q == "minor") third = 3.0, fifth = 7.0;
        }
        return {pitch_class(root), pitch_class(root + third), pitch_class(root + fifth)};
    }
    std::vector<double> out;
    if (state.slot_pitch_classes && s < state.slot_pitch_classes->size() && (*state.slot_pitch_classes)[s]) {
        out.reserve((*state.slot_pitch_classes)[s]->size());
        for (double p : *(*state.slot_pitch_classes)[s]) out.push_back(pitch_class(p));
    }
    return out;
}

// Needs a slot root: listed pitch classes alone give no third.
std::optional<double> slot_third(const SatbIntegrityState& state, std::size_t s) {
    if (!state.slot_roots || s >= state.slot_roots->size()) return std::nullopt;
    const double root = (*state.slot_roots)[s];
    bool minor = false;
    if (state.slot_qualities && s < state.slot_qualities->size() && (*state.slot_qualities)[s]) {
        const std::string& q = *(*state.slot_qualities)[s];
        minor = q == "minor" || q == "diminished";
    }
    return pitch_class(root + (minor ? 3.0 : 4.0));
}

// Each triple holds the upper part's pitch in the first slot, its pitch in the second, and this
// part's pitch in the first. The fourth pitch of the motion is left open, so that a search can
// test each candidate in its place. Without a member for `role` in the first slot the list is
// empty.
std::vector<MotionTriple> upper_part_motion_triples(const std::vector<Voice>& voices, std::uint8_t role,
                                                    const std::vector<SlotMember>& first,
                                                    const std::vector<SlotMember>& second) {
    const auto first_of = [&](std::uint8_t r) -> const SlotMember* {
        for (const SlotMember& e : first) {
            if (e.part == r) return &e;
        }
        return nullptr;
    };
    std::vector<MotionTriple> out;
    const SlotMember* own = first_of(role);
    if (!own) return out;
    const double own_pitch = note_pitch(voices, own->voice, own->note);
    for (const SlotMember& e : second) {
        if (e.part >= role) continue;
        // An upper part missing from the first slot has no motion to compare and is skipped.
        if (const SlotMember* upper = first_of(e.part))
            out.push_back({note_pitch(voices, upper->voice, upper->note), note_pitch(voices, e.voice, e.note),
                           own_pitch});
    }
    return out;
}

// Picks the cheapest chord tone inside the window, strictly under `ceiling` and not above `cap`
// when one is given. Passing no triples turns the parallel test off.
std::optional<double> satb_best_window_pitch(const SatbIntegrityState& state, const SlotMember& member,
                                             const std::vector<SlotMember>& slot_notes, double m,
                                             const std::vector<double>& chord_tones, double ceiling,
                                             const std::vector<double>& interval_targets, std::optional<double> cap,
                                             const std::vector<MotionTriple>* triples) {
    const auto window = satb_part_pitch_window(state, member, m, search_voicing(state, slot_notes, m));
    if (!window) return std::nullopt;
    double high = bound_min(window->second, ceiling - 1.0);
    if (cap) high = bound_min(high, *cap);
    if (window->first > high) return std::nullopt;
    const VoiceContext vc = voice_context(state, member, slot_notes, m, chord_tones);
    std::vector<double> anchors{vc.own};
    if (vc.previous) anchors.push_back(*vc.previous);
    if (vc.next) anchors.push_back(*vc.next);
    for (double d : {4.0, 8.0, 12.0, 19.0}) anchors.push_back(m - d);

    std::optional<double> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (double t : chord_tones) {
        for (double a : anchors) {
            for (int k = -2; k <= 2; ++k) {
                // Puts the chord tone into five octaves around the anchor: anchor 55 and class 0
                // give 24, 36, 48, 60 and 72. The same pitch can come from several anchors, but
                // its cost depends on the pitch alone.
                const double x = (std::floor(a / 12.0) + k) * 12.0 + pitch_class(t);
                if (x < window->first || x > high || !(x < ceiling)) continue;
                double cost = 0.45 * std::fabs(x - vc.own);
                if (vc.previous) cost += 0.35 * std::fabs(x - *vc.previous);
                if (vc.next) cost += 0.2 * std::fabs(x - *vc.next);
                // Without interval targets the fit stays infinite and so does the cost.
                double fit = std::numeric_limits<double>::infinity();
                for (double d : interval_targets) fit = std::min(fit, std::fabs(std::fabs(x - m) - d));
                cost += 18.0 * fit;
                const double to_ceiling = perfect_or_nan(ceiling - x);
                // An octave or fifth under the ceiling is priced, not banned, so it can still win
                // when nothing else fits. Ceiling 67 with pitch 60 is 7 apart and pays the 1000.
                if (to_ceiling == 0.0 || to_ceiling == 7.0) cost += 1000.0;
                if (triples) {
                    for (const MotionTriple& tr : *triples) {
                        if (parallel_perfect_motion(tr[0], tr[2], tr[1], x)) {
                            cost += 4000.0;
                            // One parallel is enough; further ones do not raise the cost.
                            break;
                        }
                    }
                }
                if (contains_value(vc.missing, pitch_class(x))) cost -= 25.0;
                // The `!best` test lets a first candidate of infinite cost be kept. On equal costs
                // the earlier one stays, so the order of chord tones and then anchors decides.
                if (!best || cost < best_cost) best = x, best_cost = cost;
            }
        }
    }
    return best;
}

// Looks for a pitch from one to twelve semitones under the melody, drawing on the scale as well as
// the chord tones.
std::optional<double> satb_best_pitch_below_melody(const SatbIntegrityState& state, const SlotMember& member,
                                                   const std::vector<SlotMember>& slot_notes, double m,
                                                   const std::vector<double>& chord_tones, std::optional<double> cap) {
    const auto window = satb_part_pitch_window(state, member, m, search_voicing(state, slot_notes, m));
    if (!window) return std::nullopt;
    const double low1 = bound_max(window->first, m - 12.0);
    // The second lower bound leaves out the part below. With the melody at 67, that part at 58 and
    // a cap of 57, the first range is 59 to 57 and empty, while the second starts at 55 if the
    // part floor allows it.
    const double low2 = bound_max(m - 12.0, part_floor(state, member.voice, member.below, m));
    double high = bound_min(window->second, m - 1.0);
    if (cap) high = bound_min(high, *cap);
    if (low1 > high && low2 > high) return std::nullopt;
    const std::vector<double> classes = distinct_pitch_classes(chord_tones, state.scale_pitch_classes);
    const VoiceContext vc = voice_context(state, member, slot_notes, m, chord_tones);
    std::vector<double> anchors{vc.own};
    if (vc.previous) anchors.push_back(*vc.previous);
    if (vc.next) anchors.push_back(*vc.next);
    anchors.push_back(m - 4.0);
    anchors.push_back(m - 8.0);

    std::vector<std::pair<double, double>> found;  // (pitch, cost)
    const auto collect = [&](double low) {
        if (low > high || classes.empty()) return;
        for (double g : classes) {
            for (double a : anchors) {
                for (int k = -2; k <= 2; ++k) {
                    const double x = (std::floor(a / 12.0) + k) * 12.0 + g;
                    if (x < low || x > high || !(x < m)) continue;
                    const double o = m - x, c = std::fmod(o, 12.0);
                    // Semitones, major sevenths and the tritone are dropped outright, unlike the
                    // perfect intervals below, which are only made expensive.
                    if (c == 1.0 || c == 11.0 || (o <= 8.0 && c == 6.0)) continue;
                    // Thirds and sixths cost nothing here. With melody 67, own pitch 60 and
                    // previous 62, pitch 63 costs 0.35 + 1.5 = 1.85, or -43.15 if it supplies a
                    // missing chord tone.
                    double cost = 20.0 * std::min({std::fabs(o - 3.0), std::fabs(o - 4.0), std::fabs(o - 8.0),
                                                   std::fabs(o - 9.0)});
                    if (c == 0.0 || c == 7.0) cost += 1000.0;
                    if (vc.previous) cost += 0.35 * std::fabs(x - *vc.previous);
                    if (vc.next) cost += 0.2 * std::fabs(x - *vc.next);
                    if (contains_value(vc.missing, pitch_class(x))) cost -= 45.0;
                    cost += 0.5 * std::fabs(x - vc.own);
                    auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == x; });
                    if (it == found.end()) found.emplace_back(x, cost);
                    else it->second = std::min(it->second, cost);
                }
            }
        }
    };
    collect(low1);
    // The wider range is tried only when a cap is set and the first range gave nothing.
    if (found.empty() && cap) collect(low2);
    if (found.empty()) return std::nullopt;
    // This must come before the sort: a NaN cost would break the strict ordering the comparison
    // relies on.
    for (const auto& f : found) check_invariant(!std::isnan(f.second), "four-part candidate costs are numbers");
    stable_sort_by(found, [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        // Equal costs go to the lower pitch, whatever order the candidates were found in.
        return a.first < b.first;
    });
    return found.front().first;
}

}  // namespace cantor::engine
