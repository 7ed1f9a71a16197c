#include "engine/adapters/four_part/four_part_slot_members.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/four_part/four_part_pitch_text.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kEps = 1e-6;

double note_end(const Note& n) { return n.start + (n.duration > 0.0 ? n.duration : 0.01); }

const Note& note_at(const std::vector<Voice>& voices, std::size_t i, std::size_t j) {
    check_invariant(i < voices.size() && j < voices[i].notes.size(), "a four-part note index names a note");
    return voices[i].notes[j];
}

}  // namespace

double SatbIntegrityState::side_ceiling(std::size_t, bool below) const {
    static const AdapterBounds kDefaults{};
    return ceiling_for_side(bounds ? *bounds : kDefaults, below ? Side::Below : Side::Above);
}

std::optional<std::size_t> split_note_at(std::vector<Voice>& voices, std::size_t i, std::size_t j, double t) {
    const Note& n = note_at(voices, i, j);
    const double s = n.start, e = note_end(n);
    if (t <= s + kEps || t >= e - kEps) return std::nullopt;
    Note second = n;
    second.start = t;
    second.duration = e - t;
    voices[i].notes[j].duration = t - s;
    voices[i].notes.insert(voices[i].notes.begin() + static_cast<std::ptrdiff_t>(j + 1), second);
    return j + 1;
}

namespace {

// Starts and ends of notes j and j + 1 do not fall.
bool in_order_at(const std::vector<Note>& notes, std::size_t j) {
    return notes[j].start <= notes[j + 1].start && note_end(notes[j]) <= note_end(notes[j + 1]);
}

bool notes_in_order(const std::vector<Note>& notes) {
    for (std::size_t j = 0; j + 1 < notes.size(); ++j) {
        if (!in_order_at(notes, j)) return false;
    }
    return true;
}

// Brings the index up to the voices: a voice whose note count changed behind its back is checked
// again in full and every remembered slot is dropped.
void refresh_index(SatbIntegrityState& state) {
    SlotMemberIndex& index = state.member_index;
    const std::vector<Voice>& voices = *state.voices;
    if (index.note_counts.size() != voices.size()) {
        index.note_counts.assign(voices.size(), std::numeric_limits<std::size_t>::max());
        index.ordered.assign(voices.size(), 0);
    }
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (index.note_counts[i] == voices[i].notes.size()) continue;
        index.note_counts[i] = voices[i].notes.size();
        index.ordered[i] = notes_in_order(voices[i].notes);
        ++index.generation;
    }
    if (index.stamp.size() != state.melody_len()) {
        index.stamp.assign(state.melody_len(), 0);
        index.members.assign(state.melody_len(), {});
    }
}

// The split of note j of voice i keeps the index true: the counts and order near the cut.
void note_split(SatbIntegrityState& state, std::size_t i, std::size_t j) {
    SlotMemberIndex& index = state.member_index;
    const std::vector<Note>& notes = (*state.voices)[i].notes;
    index.note_counts[i] = notes.size();
    if (index.ordered[i]) {
        for (std::size_t q = j == 0 ? 0 : j - 1; q <= j + 1 && q + 1 < notes.size(); ++q) {
            if (!in_order_at(notes, q)) index.ordered[i] = 0;
        }
    }
    ++index.generation;
}

// The notes of a voice that can sound in (a, e): all of them, or the run in order between the
// first that ends after a and the first that starts at or after e.
std::pair<std::size_t, std::size_t> candidate_range(const SatbIntegrityState& state, std::size_t i, double a,
                                                    double e) {
    const std::vector<Note>& notes = (*state.voices)[i].notes;
    if (!state.member_index.ordered[i]) return {0, notes.size()};
    const auto first = std::partition_point(notes.begin(), notes.end(),
                                            [&](const Note& n) { return !(note_end(n) > a + kEps); });
    const auto last =
        std::partition_point(first, notes.end(), [&](const Note& n) { return n.start < e - kEps; });
    return {static_cast<std::size_t>(first - notes.begin()), static_cast<std::size_t>(last - notes.begin())};
}

}  // namespace

SlotMember slot_member_of(const SatbIntegrityState& state, std::size_t voice, std::size_t note) {
    SlotMember m;
    m.voice = voice;
    m.note = note;
    m.below = voice >= state.voices_above;
    m.group_index = m.below ? voice - state.voices_above : voice;
    m.group_size = m.below ? state.voices_below : state.voices_above;
    m.part = voice < state.voice_roles.size() ? state.voice_roles[voice] : (m.below ? kTenor : kAlto);
    return m;
}

const std::vector<SlotMember>& slot_members(SatbIntegrityState& state, std::size_t k) {
    static const std::vector<SlotMember> kNoMembers;
    if (k >= state.melody_len()) return kNoMembers;
    refresh_index(state);
    SlotMemberIndex& index = state.member_index;
    if (index.stamp[k] == index.generation + 1) return index.members[k];
    std::vector<SlotMember>& members = index.members[k];
    members.clear();
    const Note& melody_note = (*state.melody)[k];
    const double a = melody_note.start;
    double e = melody_note.duration > 0.0 ? a + melody_note.duration : a;
    if (!(e > a)) e = a + 0.01;
    std::vector<Voice>& voices = *state.voices;
    bool split = false;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        std::optional<std::size_t> chosen;
        const auto [from, to] = candidate_range(state, i, a, e);
        for (std::size_t j = from; j < to; ++j) {
            const Note& n = voices[i].notes[j];
            if (!(n.start < e - kEps && note_end(n) > a + kEps)) continue;
            if (!chosen) {
                chosen = j;
                continue;
            }
            const double cs = voices[i].notes[*chosen].start;
            const bool j_begun = n.start <= a + kEps, c_begun = cs <= a + kEps;
            if (j_begun != c_begun) {
                if (j_begun) chosen = j;
            } else if (j_begun) {
                if (n.start > cs + kEps) chosen = j;
            } else if (n.start < cs - kEps) {
                chosen = j;
            }
        }
        if (!chosen) continue;
        std::size_t note = *chosen;
        if (a - kEps > voices[i].notes[note].start) {
            if (const auto second = split_note_at(voices, i, note, a)) {
                note_split(state, i, note);
                note = *second;
                split = true;
            }
        }
        if (note_end(voices[i].notes[note]) > e + kEps && split_note_at(voices, i, note, e)) {
            note_split(state, i, note);
            split = true;
        }
        members.push_back(slot_member_of(state, i, note));
    }
    // A slot that cut notes is looked up afresh next time, when its notes stand still.
    if (!split) index.stamp[k] = index.generation + 1;
    return members;
}

bool slot_complete(const SatbIntegrityState& state, const std::vector<SlotMember>& members) {
    return members.size() == state.voice_count();
}

std::pair<std::optional<double>, std::optional<double>> neighbour_note_pitches(const std::vector<Voice>& voices,
                                                                               std::size_t i, std::size_t j) {
    check_invariant(i < voices.size(), "a four-part voice index names a voice");
    const std::vector<Note>& notes = voices[i].notes;
    std::optional<double> previous, next;
    if (j > 0 && j - 1 < notes.size()) previous = notes[j - 1].pitch;
    if (j + 1 < notes.size()) next = notes[j + 1].pitch;
    return {previous, next};
}

double note_pitch(const std::vector<Voice>& voices, std::size_t i, std::size_t j) { return note_at(voices, i, j).pitch; }

void set_note_pitch(std::vector<Voice>& voices, std::size_t i, std::size_t j, double pitch) {
    note_at(voices, i, j);
    voices[i].notes[j].pitch = pitch;
}

double member_pitch(const SatbIntegrityState& state, const SlotMember& m) {
    return note_pitch(*state.voices, m.voice, m.note);
}

Assignment member_pitch_pairs(const std::vector<SlotMember>& members, const SatbIntegrityState& state) {
    Assignment out;
    out.reserve(members.size());
    for (const SlotMember& m : members) out.emplace_back(m.voice, member_pitch(state, m));
    return out;
}

std::vector<double> member_pitches(const std::vector<SlotMember>& members, const SatbIntegrityState& state) {
    std::vector<double> out;
    out.reserve(members.size());
    for (const SlotMember& m : members) out.push_back(member_pitch(state, m));
    return out;
}

std::vector<SlotMember> members_on_side(const std::vector<SlotMember>& members, bool below) {
    std::vector<SlotMember> out;
    out.reserve(members.size());
    for (const SlotMember& m : members) {
        if (m.below == below) out.push_back(m);
    }
    return out;
}

std::vector<double> covered_pitch_classes(const std::vector<Voice>& voices, const std::vector<SlotMember>& members,
                                          double melody_pitch, std::span<const double> chord_pcs, bool exclude,
                                          std::size_t excluded_voice) {
    // The passes ask this many times a slot: one allocation, not one per growth.
    std::vector<double> out;
    out.reserve(members.size() + 1);
    if (contains_value(chord_pcs, pitch_class(melody_pitch))) out.push_back(pitch_class(melody_pitch));
    for (const SlotMember& m : members) {
        if (exclude && m.voice == excluded_voice) continue;
        const double pc = pitch_class(note_pitch(voices, m.voice, m.note));
        if (!contains_value(out, pc)) out.push_back(pc);
    }
    return out;
}

std::vector<double> chord_pcs_not_covered(std::span<const double> chord_pcs, std::span<const double> covered) {
    std::vector<double> out;
    out.reserve(chord_pcs.size());
    for (double c : chord_pcs) {
        if (!contains_value(covered, c)) out.push_back(c);
    }
    return out;
}

std::vector<double> chord_pcs_covered(std::span<const double> chord_pcs, std::span<const double> covered) {
    std::vector<double> out;
    out.reserve(chord_pcs.size());
    for (double c : chord_pcs) {
        if (contains_value(covered, c)) out.push_back(c);
    }
    return out;
}

std::string assignment_key(const Assignment& assignment) {
    Assignment sorted = assignment;
    stable_sort_by(sorted, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string key;
    for (const auto& [voice, pitch] : sorted) {
        if (!key.empty()) key += '|';
        key += std::to_string(voice) + ":" + format_number_compact(pitch);
    }
    return key;
}

namespace {

// Whether two pitches print alike in a key: the same number (0 and -0 alike), both NaN, or both at
// or past an end of the 64-bit range the whole numbers print in (each end prints as its limit).
// Other whole numbers print as themselves and fractions in their shortest exact form, so distinct
// ones differ.
bool same_pitch_text(double a, double b) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (a == b) return true;
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return false;
    return (a >= kLimit && b >= kLimit) || (a <= -kLimit && b <= -kLimit);
}

bool voices_in_order(const Assignment& a) {
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i].first < a[i - 1].first) return false;
    }
    return true;
}

}  // namespace

bool same_assignment_key(const Assignment& a, const Assignment& b) {
    // Sorting a list already in voice order keeps it as it is, and the key's separators never
    // occur in a voice or pitch text: the keys match pair by pair.
    if (!voices_in_order(a) || !voices_in_order(b)) return assignment_key(a) == assignment_key(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || !same_pitch_text(a[i].second, b[i].second)) return false;
    }
    return true;
}

PartVoicing members_voicing(const SatbIntegrityState& state, const std::vector<SlotMember>& members, double m) {
    // The passes ask this of every slot they look at: the pairs go straight into the voicing.
    PartVoicing v = build_part_voicing(state.melody_role, m, state.voice_roles, {});
    for (const SlotMember& e : members) set_voice_part(v, state.voice_roles, e.voice, member_pitch(state, e));
    return v;
}

std::optional<PartVoicing> slot_part_voicing(SatbIntegrityState& state, bool enabled, std::size_t k) {
    if (!enabled || k >= state.melody_len()) return std::nullopt;
    const std::vector<SlotMember>& members = slot_members(state, k);
    if (!slot_complete(state, members)) return std::nullopt;
    return members_voicing(state, members, (*state.melody)[k].pitch);
}

}  // namespace cantor::engine
