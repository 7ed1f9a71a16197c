#include "engine/repair/post_generation_repair.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "engine/search/pitch_scan.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/search/drop_voicings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/theory/tonic_ending.hpp"

namespace cantor::engine {
namespace {

constexpr double kFloor = 24.0;

// |a - b| mod 12 as a floating-point remainder.
double distance_mod12(double a, double b) { return fmod12(std::fabs(a - b)); }

// Semitone family: a minor second or a major seventh in any octave.
bool semitone_family(double a, double b) {
    const double d = distance_mod12(a, b);
    return d == 1.0 || d == 11.0;
}

bool contains(const std::vector<double>& values, double v) { return contains_value(values, v); }

std::size_t slot_count(const std::vector<Voice>& voices) {
    if (voices.empty()) return 0;
    std::size_t n = voices[0].notes.size();
    for (const Voice& v : voices) n = std::min(n, v.notes.size());
    return n;
}

double direction_of(double motion) { return motion > 0 ? 1.0 : -1.0; }

// The octave walks count up to the ceiling; a ceiling that is not finite would never end them.
void require_finite_ceiling(double ceiling) { check_invariant(std::isfinite(ceiling), "finite pitches"); }

// ---- melody stack helpers -------------------------------------------------------------------


// Among the notes starting earlier than s - 0.001, the one with the greatest start (first on ties).
std::optional<std::size_t> previous_note_before(const Voice& voice, double s) {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < voice.notes.size(); ++k) {
        const double start = voice.notes[k].start;
        if (!(start < s - 0.001)) continue;
        if (!best || start > voice.notes[*best].start) best = k;
    }
    return best;
}

// Nearest pitch of p's class (not below 24, up to the ceiling) that is not above / not below the
// bound; the lower one on equal distance; p itself when none qualifies.
double octave_place(double p, double bound, bool notAbove, double ceiling) {
    const double c = pitch_class(p);
    std::optional<double> best;
    scan_octaves(c, ceiling, [&](double cand) {
        if (cand < kFloor) return;
        if (notAbove ? cand > bound : cand < bound) return;
        if (!best || std::fabs(cand - p) < std::fabs(*best - p)) best = cand;
    });
    return best ? *best : p;
}

void copy_back_from_stack(std::vector<Voice>& voices, const std::vector<Voice>& stack, std::size_t first) {
    for (std::size_t j = 0; j < voices.size(); ++j) {
        const Voice& member = stack.at(first + j);
        const NearNoteIndex near(member.notes);
        for (Note& note : voices[j].notes) {
            if (auto k = near.at(note.start)) note.pitch = member.notes[*k].pitch;
        }
    }
}

double grid_snap(double start) { return std::floor(2.0 * start + 0.5) / 2.0; }

// The voices' note starts as some index was built from them, to tell when it must be built again:
// the repair driver's passes move pitches, so most of its indexes outlive many passes.
class StartsSnapshot {
public:
    // Whether the voices start their notes bit for bit where they did at the last take.
    bool matches(const std::vector<Voice>& voices) const {
        if (!taken_ || voices.size() != starts_.size()) return false;
        for (std::size_t vi = 0; vi < voices.size(); ++vi) {
            const std::vector<Note>& notes = voices[vi].notes;
            if (notes.size() != starts_[vi].size()) return false;
            for (std::size_t k = 0; k < notes.size(); ++k) {
                if (std::bit_cast<std::uint64_t>(notes[k].start) != std::bit_cast<std::uint64_t>(starts_[vi][k]))
                    return false;
            }
        }
        return true;
    }

    void take(const std::vector<Voice>& voices) {
        taken_ = true;
        starts_.assign(voices.size(), {});
        for (std::size_t vi = 0; vi < voices.size(); ++vi) {
            starts_[vi].reserve(voices[vi].notes.size());
            for (const Note& n : voices[vi].notes) starts_[vi].push_back(n.start);
        }
    }

private:
    bool taken_ = false;
    std::vector<std::vector<double>> starts_;
};

}  // namespace

// =============================================================================================
// Melody stack stages

std::pair<std::vector<Voice>, std::size_t> stack_melody_with_voices(const std::vector<Note>& melody,
                                                                    const std::vector<Voice>& voices,
                                                                    Side side) {
    Voice melodyVoice;
    melodyVoice.id = "melody";
    melodyVoice.notes = melody;
    std::vector<Voice> stack;
    stack.reserve(voices.size() + 1);
    if (side == Side::Above) {
        stack = voices;
        stack.push_back(std::move(melodyVoice));
        return {std::move(stack), 0};
    }
    stack.push_back(std::move(melodyVoice));
    stack.insert(stack.end(), voices.begin(), voices.end());
    return {std::move(stack), 1};
}

// Calls `fix` for each pair of neighbouring stack members (u at index i, w at i + 1) and each pair
// of successive times a < b at which both sound, with each member's notes sounding at a and at b.
template <typename Fix>
void for_each_sounding_neighbour_pair(std::vector<Voice>& stack, const std::vector<double>& times, Fix fix) {
    // The fixes move pitches only, so the members' note times hold throughout.
    std::vector<NearNoteIndex> near;
    near.reserve(stack.size());
    for (const Voice& member : stack) near.emplace_back(member.notes);
    for (std::size_t k = 1; k < times.size(); ++k) {
        const double a = times[k - 1];
        const double b = times[k];
        for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            Voice& u = stack[i];
            Voice& w = stack[i + 1];
            const auto uA = near[i].at(a);
            const auto uB = near[i].at(b);
            const auto wB = near[i + 1].at(b);
            const auto wA = near[i + 1].at(a);
            if (!uA || !uB || !wB || !wA) continue;
            fix(i, u, u.notes[*uA], u.notes[*uB], w, w.notes[*wA], w.notes[*wB]);
        }
    }
}

std::vector<Voice> repair_voice_overlaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                         Side side, double ceiling) {
    require_finite_ceiling(ceiling);
    std::vector<Voice> out = voices;
    auto [stack, first] = stack_melody_with_voices(melody, out, side);
    // The melody's stack position never moves.
    const std::size_t melodyMember = side == Side::Above ? stack.size() - 1 : 0;
    std::vector<double> starts;
    for (const Voice& member : stack)
        for (const Note& n : member.notes) starts.push_back(n.start);
    const std::vector<double> onsets = sorted_distinct_onsets(std::move(starts));
    for_each_sounding_neighbour_pair(stack, onsets, [&](std::size_t i, Voice&, Note& uA, Note& uB, Voice&, Note& wA, Note& wB) {
        if (wB.pitch > uA.pitch && i + 1 != melodyMember) wB.pitch = octave_place(wB.pitch, uA.pitch, true, ceiling);
        if (uB.pitch < wA.pitch && i != melodyMember) uB.pitch = octave_place(uB.pitch, wA.pitch, false, ceiling);
    });
    copy_back_from_stack(out, stack, first);
    return out;
}

std::vector<Voice> repair_grid_overlaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        Side side) {
    std::vector<Voice> out = voices;
    auto [stack, first] = stack_melody_with_voices(melody, out, side);
    const std::size_t melodyMember = side == Side::Above ? stack.size() - 1 : 0;
    std::vector<double> snapped;
    for (const Voice& member : stack)
        for (const Note& n : member.notes) snapped.push_back(grid_snap(n.start));
    const std::vector<double> grid = sorted_distinct_onsets(std::move(snapped));
    // A move that would leap more than an octave from the member's previous note is skipped.
    auto moveTo = [](Voice& member, Note& n, double target) {
        const auto prev = previous_note_before(member, n.start);
        if (!(prev && std::fabs(target - member.notes[*prev].pitch) > 12.0)) n.pitch = target;
    };
    for_each_sounding_neighbour_pair(stack, grid, [&](std::size_t i, Voice& u, Note& uA, Note& uB, Voice& w, Note& wA, Note& wB) {
        if (wB.pitch > uA.pitch && i + 1 != melodyMember) moveTo(w, wB, uA.pitch);
        if (wA.pitch > uB.pitch && i != melodyMember) moveTo(u, uB, wA.pitch);
    });
    copy_back_from_stack(out, stack, first);
    return out;
}

namespace {

// The wide-leap step with the melody note sounding at note i of voice v given by melodyAt(v, i).
template <typename MelodyAt>
std::vector<Voice> smooth_wide_leaps_with(const std::vector<Voice>& voices, Side side, double ceiling,
                                          MelodyAt melodyAt) {
    require_finite_ceiling(ceiling);
    std::vector<Voice> out = voices;
    for (std::size_t v = 0; v < out.size(); ++v) {
        auto& notes = out[v].notes;
        const bool belowRule = side == Side::Below || (side == Side::Both && v != 0);
        for (std::size_t i = 1; i < notes.size(); ++i) {
            const double q = notes[i - 1].pitch;
            const double p = notes[i].pitch;
            if (!(std::fabs(p - q) > 12.0)) continue;
            const Note* mel = melodyAt(v, i);
            const double r = std::fmod(p, 12.0);
            if (r > ceiling) continue;
            double best = p;
            double bestDistance = std::fabs(p - q);
            scan_octaves(r, ceiling, [&](double cand) {
                if (cand < kFloor) return;
                if (mel && (belowRule ? !(cand < mel->pitch) : !(cand > mel->pitch))) return;
                if (std::fabs(cand - q) < bestDistance) {
                    best = cand;
                    bestDistance = std::fabs(cand - q);
                }
            });
            notes[i].pitch = best;
        }
    }
    return out;
}

}  // namespace

std::vector<Voice> smooth_wide_leaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                     Side side, double ceiling) {
    const SoundingNoteIndex melodyAt(melody);
    return smooth_wide_leaps_with(voices, side, ceiling,
                                  [&](std::size_t v, std::size_t i) { return melodyAt.at(voices[v].notes[i].start); });
}

std::vector<Voice> widen_semitone_pairs(const std::vector<Voice>& voices) {
    std::vector<Voice> out = voices;
    // The pass moves pitches only, so each voice's onsets and note indices hold throughout.
    const std::vector<OnsetNoteMap> maps = voice_onset_note_maps(out);
    for (std::size_t x = 0; x < out.size(); ++x) {
        for (std::size_t y = x + 1; y < out.size(); ++y) {
            const OnsetNoteMap& mx = maps[x];
            const OnsetNoteMap& my = maps[y];
            std::vector<double> shared;
            for (const OnsetNote& e : mx)
                if (onset_note_at(my, e.onset)) shared.push_back(e.onset);
            for (double s : sorted_distinct_onsets(std::move(shared))) {
                const std::size_t ix = *onset_note_at(mx, s);
                const std::size_t iy = *onset_note_at(my, s);
                const double d = out[x].notes[ix].pitch - out[y].notes[iy].pitch;
                if (d == 0.0 || std::fabs(d) >= 2.0) continue;
                Voice& moving = d > 0 ? out[y] : out[x];
                Note& note = moving.notes[d > 0 ? iy : ix];
                const double newPitch = note.pitch - (2.0 - std::fabs(d));
                if (newPitch < kFloor) continue;
                const auto prev = previous_note_before(moving, s);
                if (prev && std::fabs(newPitch - moving.notes[*prev].pitch) > 12.0) continue;
                note.pitch = newPitch;
            }
        }
    }
    return out;
}

// =============================================================================================
// Slot-wise chord-aware passes

ChordTable build_chord_table(const RepairChordContext& context) {
    ChordTableBuilder table;
    if (!context.chords) return table.take();
    for (const ChordState& state : *context.chords) table.add(state.position, numeral_pitch_classes(state.chord, context.tonic));
    return table.take();
}

void ChordTableBuilder::add(double position, std::vector<double> pitchClasses) {
    if (!std::isnan(position)) {
        const auto [at, added] = entryAt_.try_emplace(position, table_.size());
        if (!added) {
            table_[at->second].pitchClasses = std::move(pitchClasses);
            return;
        }
    }
    table_.push_back(ChordTableEntry{position, std::move(pitchClasses)});
}

std::optional<std::vector<double>> chord_pitch_classes_at(const ChordTable& table, double t) {
    const std::optional<std::size_t> best = slot_index_at(table, t, ChordAtTime::LatestStartedFirstOfTies,
                                                          [](const ChordTableEntry& entry) { return entry.position; });
    if (!best) return std::nullopt;
    return table[*best].pitchClasses;
}

ChordTableIndex::ChordTableIndex(const ChordTable& table)
    : table_(table), byPosition_(table, [](const ChordTableEntry& entry) { return entry.position; }) {}

const std::vector<double>* ChordTableIndex::at(double t) const {
    const std::optional<std::size_t> i = byPosition_.at(t);
    return i ? &table_[*i].pitchClasses : nullptr;
}

std::optional<double> sounding_melody_pitch(const std::vector<Note>& melody, double t) {
    if (const Note* n = first_note_sounding_at(melody, t)) return n->pitch;
    return std::nullopt;
}

std::optional<double> sounding_melody_pitch(const SoundingNoteIndex& melody, double t) {
    if (const Note* n = melody.at(t)) return n->pitch;
    return std::nullopt;
}

bool side_admits_pitch(Side side, std::optional<double> aboveCount, double voiceIndex,
                       double candidate, double melodyPitch) {
    if (side == Side::Above) return candidate > melodyPitch;
    if (side == Side::Below) return candidate < melodyPitch;
    if (side == Side::Both) {
        if (voiceIndex < aboveCount.value_or(1.0)) return candidate > melodyPitch;
        return candidate < melodyPitch;
    }
    return true;
}

namespace {

// Pitch c for voice `moving` at slot s neither doubles nor lies a semitone (or its octaves) from
// another voice's pitch there.
bool clear_of_other_voices(const std::vector<Voice>& voices, std::size_t s, std::size_t moving, double c) {
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (v == moving) continue;
        const double q = voices[v].notes[s].pitch;
        if (c == q || semitone_family(c, q)) return false;
    }
    return true;
}

// Moves voice n's note at slot s by the first offset that lands on a chord tone in [floor, highest],
// clear of the other voices, not a semitone from the melody (nor on it, when `avoidMelodyUnison`),
// on the voice's side and within an octave of the voice's previous note; else leaves it.
// With `parallelGuard`, a tone that would move in parallel fifths or octaves with another part is
// passed over too.
void move_to_clear_chord_tone(std::vector<Voice>& out, std::size_t s, std::size_t n, std::span<const double> offsets,
                              const std::vector<double>& chord, std::optional<double> m, bool avoidMelodyUnison,
                              Side side, std::optional<double> aboveCount, double highestPitch,
                              const RepairParts* parallelGuard) {
    const double p = out[n].notes[s].pitch;
    for (double offset : offsets) {
        const double c = p + offset;
        if (c < kFloor || c > highestPitch) continue;
        if (!contains(chord, pitch_class(c))) continue;
        if (!clear_of_other_voices(out, s, n, c)) continue;
        if (m && ((avoidMelodyUnison && c == *m) || semitone_family(c, *m) ||
                  !side_admits_pitch(side, aboveCount, static_cast<double>(n), c, *m)))
            continue;
        if (s > 0 && std::fabs(c - out[n].notes[s - 1].pitch) > 12.0) continue;
        if (parallelGuard && parallelGuard->makes_parallel(n, s, c)) continue;
        out[n].notes[s].pitch = c;
        return;
    }
}

// Calls visit(s, chord, melody pitch sounding then) at each slot of `out` whose time the
// context's chord table covers.
template <typename Visit>
void for_each_chord_slot(const std::vector<Note>& melody, const std::vector<Voice>& out,
                         const RepairChordContext& context, Visit visit) {
    const ChordTable table = build_chord_table(context);
    const ChordTableIndex chords(table);
    const SoundingNoteIndex melodyAt(melody);
    const std::size_t slots = slot_count(out);
    for (std::size_t s = 0; s < slots; ++s) {
        const double t = out[0].notes[s].start;
        const std::vector<double>* chord = chords.at(t);
        if (!chord) continue;
        visit(s, *chord, sounding_melody_pitch(melodyAt, t));
    }
}

}  // namespace

std::vector<Voice> repair_voice_unisons(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        const RepairChordContext& context, Side side,
                                        std::optional<double> aboveCount, double highestPitch,
                                        const RepairMoveRules& rules) {
    if (voices.size() < 2 || !context.chords || !context.enabled) return voices;
    std::vector<Voice> out = voices;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    const RepairParts* guard = parts ? &*parts : nullptr;
    static constexpr double kOffsets[] = {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7};
    for_each_chord_slot(melody, out, context, [&](std::size_t s, const std::vector<double>& chord, std::optional<double> m) {
        for (std::size_t a = 0; a < out.size(); ++a) {
            for (std::size_t b = a + 1; b < out.size(); ++b) {
                if (out[a].notes[s].pitch != out[b].notes[s].pitch) continue;
                move_to_clear_chord_tone(out, s, b, kOffsets, chord, m, true, side, aboveCount, highestPitch, guard);
            }
        }
    });
    return out;
}

std::vector<Voice> repair_melody_semitone_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                  const std::optional<std::vector<double>>& allowedPitchClasses,
                                                  const RepairMoveRules& rules) {
    if (voices.empty()) return {};
    std::vector<Voice> out = voices;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    const std::optional<ChordTableIndex> chords =
        rules.forbidParallels && rules.chords ? std::optional<ChordTableIndex>(std::in_place, *rules.chords)
                                              : std::nullopt;
    const bool restrict = allowedPitchClasses && !allowedPitchClasses->empty();
    static constexpr double kOffsets[] = {-1, 1, -2, 2};
    const SoundingNoteIndex melodyAt(melody);
    const std::size_t slots = slot_count(out);
    for (std::size_t s = 0; s < slots; ++s) {
        const double t = out[0].notes[s].start;
        const auto m = sounding_melody_pitch(melodyAt, t);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double p = out[i].notes[s].pitch;
            bool clash = m && semitone_family(p, *m);
            for (std::size_t v = 0; v < out.size() && !clash; ++v)
                if (v != i && semitone_family(p, out[v].notes[s].pitch)) clash = true;
            if (!clash) continue;
            std::optional<double> best;
            double bestCost = 0;
            for (double offset : kOffsets) {
                const double c = p + offset;
                if (c < kFloor || c > 96.0) continue;
                if (restrict && !contains(*allowedPitchClasses, pitch_class(c))) continue;
                bool ok = !(m && semitone_family(c, *m));
                for (std::size_t v = 0; v < out.size() && ok; ++v)
                    if (v != i && semitone_family(c, out[v].notes[s].pitch)) ok = false;
                if (!ok) continue;
                if (parts && parts->makes_parallel(i, s, c)) continue;
                double cost = std::fabs(offset);
                if (s > 0 && std::fabs(c - out[i].notes[s - 1].pitch) > 12.0) cost += 100.0;
                // A chord tone a whole tone away beats a passing tone a semitone away.
                if (chords) {
                    const std::vector<double>* chord = chords->at(t);
                    if (chord && !contains(*chord, pitch_class(c))) cost += 1.5;
                }
                // Offsets come in the order of a stable sort's ties, so only a lower cost wins.
                if (!best || cost < bestCost) {
                    best = c;
                    bestCost = cost;
                }
            }
            if (best) out[i].notes[s].pitch = *best;
        }
    }
    return out;
}

std::vector<Voice> repair_harsh_melody_intervals(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                 const RepairChordContext& context, Side side,
                                                 std::optional<double> aboveCount, const RepairMoveRules& rules) {
    if (voices.empty()) return {};
    if (!context.chords || !context.enabled) return voices;
    std::vector<Voice> out = voices;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    static constexpr double kOffsets[] = {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5};
    for_each_chord_slot(melody, out, context, [&](std::size_t s, const std::vector<double>& chord, std::optional<double> m) {
        if (!m) return;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double p = out[k].notes[s].pitch;
            if (interval_class(p - *m) != 6.0) continue;
            for (double offset : kOffsets) {
                const double c = p + offset;
                if (c < kFloor || c > 96.0) continue;
                if (!contains(chord, pitch_class(c))) continue;
                if (interval_class(c - *m) == 6.0 || semitone_family(c, *m)) continue;
                bool ok = true;
                for (std::size_t v = 0; v < out.size() && ok; ++v) {
                    if (v == k) continue;
                    const double q = out[v].notes[s].pitch;
                    if (c == q || semitone_family(c, q)) ok = false;
                }
                if (!ok) continue;
                if (!side_admits_pitch(side, aboveCount, static_cast<double>(k), c, *m)) continue;
                if (s > 0 && std::fabs(c - out[k].notes[s - 1].pitch) > 12.0) continue;
                if (parts && parts->makes_parallel(k, s, c)) continue;
                out[k].notes[s].pitch = c;
                break;
            }
        }
    });
    return out;
}

std::vector<Voice> repair_non_chord_tones(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          const RepairChordContext& context, Side side,
                                          std::optional<double> aboveCount, double highestPitch,
                                          const RepairMoveRules& rules) {
    if (!context.chords || !context.enabled) return voices;
    if (voices.empty()) return {};
    std::vector<Voice> out = voices;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    const RepairParts* guard = parts ? &*parts : nullptr;
    static constexpr double kOffsets[] = {-1, 1, -2, 2};
    for_each_chord_slot(melody, out, context, [&](std::size_t s, const std::vector<double>& chord, std::optional<double> m) {
        for (std::size_t n = 0; n < out.size(); ++n) {
            if (contains(chord, pitch_class(out[n].notes[s].pitch))) continue;
            move_to_clear_chord_tone(out, s, n, kOffsets, chord, m, false, side, aboveCount, highestPitch, guard);
        }
    });
    return out;
}

std::vector<double> snap_to_allowed_pitch_classes(const std::vector<double>& pitchClasses,
                                                  const std::vector<double>& allowed) {
    std::vector<double> out = pitchClasses;
    if (allowed.empty()) return out;
    for (double& b : out) {
        if (contains(allowed, b)) continue;
        std::optional<double> bestMove;
        for (double g : allowed) {
            const double up = std::fmod(g - b + 12.0, 12.0);
            const double down = std::fmod(b - g + 12.0, 12.0);
            const double h = up < down ? up : -down;
            if (!bestMove || std::fabs(h) < std::fabs(*bestMove) ||
                (std::fabs(h) == std::fabs(*bestMove) && h < *bestMove))
                bestMove = h;
        }
        b = pitch_class(b + *bestMove);
    }
    return out;
}

std::vector<Voice> repair_chord_tones_and_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                  const RepairChordContext& context, Side side,
                                                  std::optional<double> aboveCount,
                                                  const ClashRepairOptions& options, const RepairMoveRules& rules) {
    if (voices.empty()) return {};
    const bool anyRule = options.avoidMelodyWholeTone || options.avoidMelodySemitone ||
                         options.avoidLowWholeTonePairs || options.avoidHighWholeTonePairs ||
                         options.requireChordTones;
    if (!context.enabled || !context.chords || !anyRule) return voices;

    const double lowLimit = options.lowPairLimit.value_or(55.0);
    const double highLimit = options.highPairLimit.value_or(60.0);
    const std::vector<double> allowed =
        options.allowedPitchClasses ? distinct_pitch_classes(*options.allowedPitchClasses) : std::vector<double>{};

    ChordTableBuilder builder;
    for (const ChordState& state : *context.chords) {
        std::vector<double> pcs;
        for (double pc : numeral_pitch_classes(state.chord, context.tonic)) pcs.push_back(pitch_class(pc));
        if (options.requireChordTones && !allowed.empty()) {
            bool outside = false;
            for (double pc : pcs)
                if (!contains(allowed, pc)) outside = true;
            if (outside) pcs = snap_to_allowed_pitch_classes(pcs, allowed);
        }
        builder.add(state.position, std::move(pcs));
    }
    const ChordTable table = builder.take();
    const ChordTableIndex chords(table);
    const SoundingNoteIndex melodyAt(melody);

    const double above = aboveCount.value_or(1.0);
    auto isAbove = [&](std::size_t v) { return static_cast<double>(v) < above; };
    auto sameGroup = [&](std::size_t a, std::size_t b) { return side != Side::Both || isAbove(a) == isAbove(b); };

    std::vector<Voice> out = voices;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    const std::size_t slots = slot_count(out);
    for (int iteration = 0; iteration < 3; ++iteration) {
        bool changed = false;
        for (std::size_t i = 0; i < slots; ++i) {
            const double t = out[0].notes[i].start;
            const std::vector<double>* chord = chords.at(t);
            if (!chord) continue;
            const auto m = sounding_melody_pitch(melodyAt, t);
            for (std::size_t a = 0; a < out.size(); ++a) {
                const double V = out[a].notes[i].pitch;
                bool faulty = options.requireChordTones && !contains(*chord, pitch_class(V));
                if (m) {
                    const double d = distance_mod12(V, *m);
                    if (options.avoidMelodyWholeTone && std::min(d, 12.0 - d) == 2.0) faulty = true;
                    if (options.avoidMelodySemitone && (d == 1.0 || d == 11.0)) faulty = true;
                }
                for (std::size_t b = 0; b < out.size() && !faulty; ++b) {
                    if (b == a || !sameGroup(a, b)) continue;
                    const double q = out[b].notes[i].pitch;
                    if (std::fabs(V - q) != 2.0) continue;
                    if (options.avoidLowWholeTonePairs && std::min(V, q) <= lowLimit) faulty = true;
                    if (options.avoidHighWholeTonePairs && std::max(V, q) >= highLimit) faulty = true;
                }
                if (!faulty) continue;

                std::optional<double> chosen;
                for (int step = 1; step <= 12 && !chosen; ++step) {
                    for (double offset : {-static_cast<double>(step), static_cast<double>(step)}) {
                        const double c = V + offset;
                        if (c < kFloor || c > 96.0) continue;
                        if (!contains(*chord, pitch_class(c))) continue;
                        if (m) {
                            if (!side_admits_pitch(side, aboveCount, static_cast<double>(a), c, *m)) continue;
                            if (c == *m || semitone_family(c, *m)) continue;
                            if (options.avoidMelodyWholeTone && interval_class(c - *m) == 2.0) continue;
                        }
                        bool ok = true;
                        for (std::size_t b = 0; b < out.size() && ok; ++b) {
                            if (b == a) continue;
                            const double q = out[b].notes[i].pitch;
                            if (c == q || semitone_family(c, q)) ok = false;
                            const bool pair = sameGroup(a, b) && std::fabs(c - q) == 2.0;
                            if (options.avoidLowWholeTonePairs && pair && std::min(c, q) <= lowLimit) ok = false;
                            if (options.avoidHighWholeTonePairs && pair && std::max(c, q) >= highLimit) ok = false;
                        }
                        if (!ok) continue;
                        if (i > 0 && std::fabs(c - out[a].notes[i - 1].pitch) > 12.0) continue;
                        if (parts && parts->makes_parallel(a, i, c)) continue;
                        chosen = c;
                        break;
                    }
                }
                if (chosen && *chosen != V) {
                    out[a].notes[i].pitch = *chosen;
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
    return out;
}

// =============================================================================================
// Onset-paired counts and repairs

std::vector<NoteStartIndex> voice_note_start_indexes(const std::vector<Voice>& voices) {
    std::vector<NoteStartIndex> indexes;
    indexes.reserve(voices.size());
    for (const Voice& v : voices) indexes.emplace_back(v.notes);
    return indexes;
}

std::vector<OnsetNoteMap> voice_onset_note_maps(const std::vector<Voice>& voices) {
    std::vector<OnsetNoteMap> maps;
    maps.reserve(voices.size());
    for (const Voice& v : voices) maps.push_back(onset_note_map(v.notes));
    return maps;
}

namespace {

// The distinct starts of some notes in ascending order, and the row of each: for the tables that read
// every part at every onset once instead of looking each onset up in each part's onset map.
class OnsetRows {
public:
    explicit OnsetRows(std::vector<double> starts) : onsets_(sorted_distinct_onsets(std::move(starts))) {
        // NaN onsets come last and match no note.
        numbers_ = static_cast<std::size_t>(
            std::find_if(onsets_.begin(), onsets_.end(), [](double t) { return std::isnan(t); }) - onsets_.begin());
    }

    std::size_t size() const { return onsets_.size(); }

    // The row of exactly `start`, or none.
    std::optional<std::size_t> row(double start) const {
        const auto end = onsets_.begin() + static_cast<std::ptrdiff_t>(numbers_);
        const auto it = std::lower_bound(onsets_.begin(), end, start);
        if (std::isnan(start) || it == end || *it != start) return std::nullopt;
        return static_cast<std::size_t>(it - onsets_.begin());
    }

private:
    std::vector<double> onsets_;
    std::size_t numbers_ = 0;
};

// Each part's pitch at each onset its voices start a note, read once for the counts that pair every
// two parts: row-major, one row an onset in ascending order, one column a part (the last note at a
// start, as the onset maps keep it). Parts other than `voices` only fill the rows of those onsets.
struct OnsetPitchTable {
    std::size_t width = 0;
    std::vector<double> pitch;
    std::vector<char> starts;  // whether the part has a note starting at that onset

    OnsetPitchTable() = default;
    OnsetPitchTable(const std::vector<const std::vector<Note>*>& parts, const std::vector<Voice>& voices)
        : width(parts.size()) {
        std::vector<double> all;
        for (const Voice& v : voices)
            for (const Note& n : v.notes) all.push_back(n.start);
        const OnsetRows rows(std::move(all));
        pitch.assign(rows.size() * width, 0.0);
        starts.assign(rows.size() * width, 0);
        for (std::size_t m = 0; m < width; ++m) {
            for (const Note& n : *parts[m]) {
                const auto row = rows.row(n.start);
                if (!row) continue;
                pitch[*row * width + m] = n.pitch;
                starts[*row * width + m] = 1;
            }
        }
    }

    std::size_t rows() const { return width == 0 ? 0 : pitch.size() / width; }
};

// The parallel steps of two parts over the onsets where both start a note, in onset order: the same
// perfect interval (0 or 7 mod 12) before and after, both moving in the same direction.
std::uint64_t count_parallel_steps(const OnsetPitchTable& table, std::size_t a, std::size_t b) {
    std::uint64_t count = 0;
    bool paired = false;
    double x0 = 0.0, y0 = 0.0;
    for (std::size_t row = 0; row < table.rows(); ++row) {
        const std::size_t i = row * table.width;
        if (!table.starts[i + a] || !table.starts[i + b]) continue;
        const double x1 = table.pitch[i + a], y1 = table.pitch[i + b];
        if (paired && is_parallel_perfect_as_written(x0, y0, x1, y1)) ++count;
        paired = true;
        x0 = x1;
        y0 = y1;
    }
    return count;
}

// What the onset-paired repairs look up by onset, all of it following from the voices' starts (and
// the melody, which does not change): each voice's onset map (an entry an onset, the last note there),
// the voices' distinct onsets in ascending order, each voice's entry and first note at each of them,
// and the melody's pitch there. The repair driver's passes move pitches, so one layout serves them
// all until a voice's starts change.
class OnsetLayout {
public:
    static constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

    explicit OnsetLayout(const std::vector<Note>* melody) : melody_(melody) {}

    void refresh(const std::vector<Voice>& voices) {
        if (starts_.matches(voices)) return;
        starts_.take(voices);
        maps_.clear();
        for (const Voice& v : voices) maps_.push_back(onset_note_map(v.notes));
        pairs_.assign(voices.size() * voices.size(), std::nullopt);
        if (melody_) build_rows(voices);
    }

    // The distinct onsets, a row each.
    const std::vector<double>& onsets() const { return onsets_; }
    // Voice v's entry at row i (kNoEntry where it starts no note) and its first note there.
    std::size_t entry(std::size_t v, std::size_t i) const { return entryAt_[v][i]; }
    std::size_t first_note(std::size_t v, std::size_t i) const { return firstNote_[v][i]; }
    const OnsetNoteMap& map(std::size_t v) const { return maps_[v]; }
    const std::optional<double>& melody_at(std::size_t i) const { return melodyAt_[i]; }

    // The note pairs of voices a < b at the onsets both start a note: a's entries in their order, each
    // with the last note of either voice there.
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs(std::size_t a, std::size_t b) {
        std::optional<std::vector<std::pair<std::size_t, std::size_t>>>& found = pairs_[a * maps_.size() + b];
        if (!found) {
            found.emplace();
            for (const OnsetNote& e : maps_[a]) {
                if (const auto ib = onset_note_at(maps_[b], e.onset)) found->emplace_back(e.noteIndex, *ib);
            }
        }
        return *found;
    }

private:
    void build_rows(const std::vector<Voice>& voices) {
        std::vector<double> all;
        for (const OnsetNoteMap& m : maps_)
            for (const OnsetNote& e : m) all.push_back(e.onset);
        onsets_ = sorted_distinct_onsets(std::move(all));
        entryAt_.assign(voices.size(), std::vector<std::size_t>(onsets_.size(), kNoEntry));
        firstNote_.assign(voices.size(), std::vector<std::size_t>(onsets_.size(), 0));
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const OnsetNoteMap firsts = onset_first_note_map(voices[v].notes);
            for (std::size_t i = 0; i < onsets_.size(); ++i) {
                const auto entry = maps_[v].position(onsets_[i]);
                if (!entry) continue;
                entryAt_[v][i] = *entry;
                const auto first = onset_note_at(firsts, onsets_[i]);
                if (!first) invariant_failed("onset map entry without a note");
                firstNote_[v][i] = *first;
            }
        }
        const OnsetPitchMap melodyMap = onset_pitch_map(*melody_);
        melodyAt_.assign(onsets_.size(), std::nullopt);
        for (std::size_t i = 0; i < onsets_.size(); ++i) melodyAt_[i] = onset_pitch_at(melodyMap, onsets_[i]);
    }

    const std::vector<Note>* melody_;
    StartsSnapshot starts_;
    std::vector<OnsetNoteMap> maps_;
    std::vector<std::optional<std::vector<std::pair<std::size_t, std::size_t>>>> pairs_;
    std::vector<double> onsets_;
    std::vector<std::vector<std::size_t>> entryAt_, firstNote_;
    std::vector<std::optional<double>> melodyAt_;
};

// The onset pitch table of the voices (the melody in column 0 first when `withMelody`) read from a
// layout of their starts: the same table as from the notes, without looking every start up again.
OnsetPitchTable onset_pitch_table(OnsetLayout& layout, const std::vector<Voice>& voices, bool withMelody) {
    layout.refresh(voices);
    OnsetPitchTable table;
    const std::size_t first = withMelody ? 1 : 0;
    table.width = voices.size() + first;
    const std::size_t rows = layout.onsets().size();
    table.pitch.assign(rows * table.width, 0.0);
    table.starts.assign(rows * table.width, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t at = i * table.width;
        if (withMelody && layout.melody_at(i)) {
            table.pitch[at] = *layout.melody_at(i);
            table.starts[at] = 1;
        }
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const std::size_t entry = layout.entry(v, i);
            if (entry == OnsetLayout::kNoEntry) continue;
            table.pitch[at + first + v] = voices[v].notes[layout.map(v)[entry].noteIndex].pitch;
            table.starts[at + first + v] = 1;
        }
    }
    return table;
}

// The parallel steps of every two parts of the table (column 0 the melody when `withMelody`).
std::uint64_t parallel_perfects_in(const OnsetPitchTable& table, bool withMelody) {
    std::uint64_t total = 0;
    const std::size_t first = withMelody ? 1 : 0;
    if (withMelody) {
        for (std::size_t v = 1; v < table.width; ++v) total += count_parallel_steps(table, 0, v);
    }
    for (std::size_t a = first; a < table.width; ++a) {
        for (std::size_t b = a + 1; b < table.width; ++b) total += count_parallel_steps(table, a, b);
    }
    return total;
}

// The crossings of every two parts of the table.
std::uint64_t crossings_in(const OnsetPitchTable& table) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < table.width; ++i) {
        for (std::size_t j = i + 1; j < table.width; ++j) {
            // The pair's first shared onset sets the order its later shared onsets keep.
            bool first = true, unison = false;
            double u = 0.0, v = 0.0;
            std::uint64_t crossed = 0;
            std::size_t shared = 0;
            for (std::size_t row = 0; row < table.rows() && !unison; ++row) {
                const std::size_t at = row * table.width;
                if (!table.starts[at + i] || !table.starts[at + j]) continue;
                ++shared;
                const double g = table.pitch[at + i], h = table.pitch[at + j];
                if (first) {
                    u = g;
                    v = h;
                    first = false;
                    unison = u == v;
                } else if (g != h && (g < h) != (u < v)) {
                    ++crossed;
                }
            }
            if (!unison && shared >= 2) total += crossed;
        }
    }
    return total;
}

}  // namespace

std::uint64_t count_onset_parallel_perfects(const std::vector<Voice>& voices, const std::vector<Note>& melody) {
    if (voices.empty()) return 0;
    // Column 0 the melody, column v + 1 voice v.
    std::vector<const std::vector<Note>*> parts = {&melody};
    for (const Voice& v : voices) parts.push_back(&v.notes);
    return parallel_perfects_in(OnsetPitchTable(parts, voices), true);
}

std::uint64_t count_onset_crossings(const std::vector<Voice>& voices) {
    std::vector<const std::vector<Note>*> parts;
    for (const Voice& v : voices) parts.push_back(&v.notes);
    return crossings_in(OnsetPitchTable(parts, voices));
}

namespace {

std::vector<Voice> repair_pair_spacing(const std::vector<Voice>& voices, const std::optional<PairSpacingLimits>& limits,
                                       OnsetLayout& layout) {
    if (voices.size() < 2) return voices;
    const double minimum = limits && limits->minimum ? *limits->minimum : 2.0;
    const double maximum = limits && limits->maximum ? *limits->maximum : 24.0;
    std::vector<Voice> out = voices;
    layout.refresh(out);
    for (std::size_t a = 0; a < out.size(); ++a) {
        for (std::size_t b = a + 1; b < out.size(); ++b) {
            // Only pitches move: the note pairs at the shared onsets are looked up once, not per pass.
            const std::vector<std::pair<std::size_t, std::size_t>>& pairs = layout.pairs(a, b);
            if (pairs.empty()) continue;
            for (std::size_t pass = 0; pass < out.size(); ++pass) {
                bool changed = false;
                for (const auto& [ia, ib] : pairs) {
                    Note& na = out[a].notes[ia];
                    Note& nb = out[b].notes[ib];
                    const double d = std::fabs(na.pitch - nb.pitch);
                    Note& lower = nb.pitch > na.pitch ? na : nb;
                    if (d < minimum) {
                        lower.pitch -= 12.0;
                        if (lower.pitch < kFloor) lower.pitch += 24.0;
                        changed = true;
                    } else if (d > maximum) {
                        lower.pitch += 12.0;
                        changed = true;
                    }
                }
                if (!changed) break;
            }
        }
    }
    return out;
}

}  // namespace

std::vector<Voice> repair_pair_spacing(const std::vector<Voice>& voices,
                                       const std::optional<PairSpacingLimits>& limits) {
    OnsetLayout layout(nullptr);
    return repair_pair_spacing(voices, limits, layout);
}

std::vector<Voice> repair_lockstep_motion(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          const std::optional<std::vector<double>>& allowedPitchClasses,
                                          Side side, double highestPitch,
                                          const std::optional<TonicEndingChord>& ending) {
    if (voices.size() < 2) return voices;
    std::vector<Voice> out = voices;
    const OnsetPitchMap melodyMap = onset_pitch_map(melody);
    std::vector<double> starts;
    for (const Voice& v : out)
        for (const Note& n : v.notes) starts.push_back(n.start);
    const std::vector<double> onsets = sorted_distinct_onsets(std::move(starts));

    // Only pitches change below, so each voice's starts stay as indexed.
    const std::vector<NoteStartIndex> starts_of = voice_note_start_indexes(out);

    struct Motion {
        std::size_t noteAtE;
        double pitchD;
        double pitchE;
    };
    for (std::size_t k = 1; k < onsets.size(); ++k) {
        const double D = onsets[k - 1];
        const double E = onsets[k];
        const auto mD = onset_pitch_at(melodyMap, D);
        const auto mE = onset_pitch_at(melodyMap, E);
        // All parts falling or rising together into a final tonic is the cadence itself; holding a
        // voice there would keep a tone of the chord before (the fourth over the tonic) unresolved.
        if (!mD || !mE || (ending && E == ending->onset)) continue;
        const double dm = *mE - *mD;
        if (dm == 0.0) continue;
        const double dir = direction_of(dm);
        std::vector<Motion> motions;
        bool complete = true;
        for (std::size_t vi = 0; vi < out.size(); ++vi) {
            const Voice& v = out[vi];
            const auto nD = starts_of[vi].first_near(D);
            const auto nE = starts_of[vi].first_near(E);
            if (v.notes.empty() || !nD || !nE) {
                complete = false;
                break;
            }
            motions.push_back(Motion{*nE, v.notes[*nD].pitch, v.notes[*nE].pitch});
        }
        if (!complete) continue;
        bool lockstep = true;
        for (const Motion& mo : motions) {
            const double motion = mo.pitchE - mo.pitchD;
            if (motion == 0.0 || direction_of(motion) != dir) lockstep = false;
        }
        if (!lockstep) continue;

        const std::size_t chosen = out.size() == 2 ? 0 : 1;
        const double p = motions[chosen].pitchD;
        std::vector<double> candidates{p};
        for (double c : {p - dir, p - 2.0 * dir}) {
            if (c < kFloor || c > highestPitch) continue;
            if (allowedPitchClasses && !contains(*allowedPitchClasses, pitch_class(c))) continue;
            candidates.push_back(c);
        }
        for (double c : candidates) {
            bool ok = true;
            for (std::size_t w = 0; w < motions.size() && ok; ++w) {
                if (w == chosen) continue;
                if (w > chosen && !(motions[w].pitchE < c)) ok = false;
                if (w < chosen && !(motions[w].pitchE > c)) ok = false;
            }
            if (side == Side::Below && !(c < *mE)) ok = false;
            if (side == Side::Above && !(c > *mE)) ok = false;
            if (!ok) continue;
            out[chosen].notes[motions[chosen].noteAtE].pitch = c;
            break;
        }
    }
    return out;
}

namespace {

std::vector<Voice> repair_parallel_perfects(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::vector<double>& allowedPitchClasses, Side side,
                                            const std::optional<std::vector<double>>& preferredIntervalClasses,
                                            double ceiling, const RepairMoveRules& rules, OnsetLayout& layout) {
    if (voices.empty()) return {};
    std::vector<Voice> out = voices;
    if (allowedPitchClasses.empty()) return out;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(melody, out);
    const std::optional<ChordTableIndex> chords =
        rules.chords ? std::optional<ChordTableIndex>(std::in_place, *rules.chords) : std::nullopt;
    // The replacement for note k of voice v among the candidates `fits` admits: the first with a
    // preferred interval, else the first. Under the move rules a candidate that makes a new
    // parallel is left out and a chord tone in force comes before the rest.
    auto choose = [&](std::size_t v, std::size_t k, const std::vector<double>& candidates, auto fits,
                      auto isPreferred) -> std::optional<double> {
        const std::vector<double>* chord =
            rules.forbidParallels && chords ? chords->at(out[v].notes[k].start) : nullptr;
        std::optional<double> first, pick, firstTone, pickTone;
        for (double c : candidates) {
            if (!fits(c)) continue;
            const bool tone = chord && contains(*chord, pitch_class(c));
            const bool preferredHere = isPreferred(c);
            // Only a candidate that would change the choice is tested for parallels.
            if (first && !(tone && !firstTone) && !(preferredHere && (!pick || tone))) continue;
            if (parts && parts->makes_parallel(v, k, c)) continue;
            if (!first) first = c;
            if (tone && !firstTone) firstTone = c;
            if (preferredHere) {
                if (!pick) pick = c;
                if (tone) {
                    pickTone = c;
                    break;
                }
                if (!chord) break;
            }
        }
        if (pickTone) return pickTone;
        if (firstTone) return firstTone;
        return pick ? pick : first;
    };
    static constexpr double kUpFirst[] = {1, 2, -1, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 12};
    static constexpr double kDownFirst[] = {-1, -2, 1, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -12};

    // Pitches move, onsets do not: the layout finds each voice's entry and first note at each onset,
    // and the melody's pitch there, once for all the driver's passes. Each entry's pitch is the one
    // of the last note at its onset until a move below sets it.
    layout.refresh(out);
    const std::vector<double>& onsets = layout.onsets();
    std::vector<std::vector<double>> entryPitch(out.size());
    for (std::size_t v = 0; v < out.size(); ++v) {
        for (const OnsetNote& e : layout.map(v)) entryPitch[v].push_back(out[v].notes[e.noteIndex].pitch);
    }
    auto treatedBelow = [&](std::size_t v) { return side == Side::Below || (side == Side::Both && v != 0); };
    auto allowed = [&](double c) { return contains(allowedPitchClasses, pitch_class(c)); };
    auto pitchAt = [&](std::size_t v, std::size_t i) -> std::optional<double> {
        const std::size_t entry = layout.entry(v, i);
        if (entry == OnsetLayout::kNoEntry) return std::nullopt;
        return entryPitch[v][entry];
    };
    auto setPitchAt = [&](std::size_t v, std::size_t i, double pitch) { entryPitch[v][layout.entry(v, i)] = pitch; };
    auto isParallel = [](const std::vector<double>& a, const std::vector<double>& b, std::size_t k) {
        return is_parallel_perfect_as_written(a[k - 1], b[k - 1], a[k], b[k]);
    };
    // Voice order: voice 0 is expected highest.
    auto orderHolds = [&](std::size_t v, double c, std::size_t row) {
        for (std::size_t w = 0; w < out.size(); ++w) {
            if (w == v) continue;
            const auto q = pitchAt(w, row);
            if (!q) continue;
            if (w < v && !(c < *q)) return false;
            if (w > v && !(c > *q)) return false;
        }
        return true;
    };
    auto preferred = [&](double c, double ref) {
        return preferredIntervalClasses && contains(*preferredIntervalClasses, distance_mod12(c, ref));
    };

    // Stage 1: each voice against the melody.
    for (std::size_t v = 0; v < out.size(); ++v) {
        std::vector<double> vp, mp;
        std::vector<std::size_t> idx, rows;
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const auto p = pitchAt(v, i);
            const auto& m = layout.melody_at(i);
            if (!p || !m) continue;
            vp.push_back(*p);
            mp.push_back(*m);
            idx.push_back(layout.first_note(v, i));
            rows.push_back(i);
        }
        std::vector<std::size_t> positions;
        for (std::size_t k = 1; k < vp.size(); ++k)
            if (isParallel(vp, mp, k)) positions.push_back(k);
        const bool below = treatedBelow(v);
        for (std::size_t k : positions) {
            Note& note = out[v].notes[idx[k]];
            const double o = note.pitch;
            const double u = mp[k];
            const double h = distance_mod12(o, u);
            std::vector<double> candidates;
            for (double d : below ? kDownFirst : kUpFirst) {
                const double c = o + d;
                if (c < kFloor || c > ceiling || !allowed(c) || distance_mod12(c, u) == h) continue;
                candidates.push_back(c);
            }
            const double hold = vp[k - 1];
            if (allowed(hold) && distance_mod12(hold, u) != h) candidates.push_back(hold);
            const std::optional<double> pick = choose(
                v, idx[k], candidates,
                [&](double c) {
                    if (below ? !(c < u) : !(c > u)) return false;
                    if (std::fabs(c - u) < 2.0) return false;
                    return orderHolds(v, c, rows[k]);
                },
                [&](double c) { return preferred(c, u); });
            if (!pick) continue;
            note.pitch = *pick;
            setPitchAt(v, rows[k], *pick);
        }
    }

    // Stage 2: each pair of voices.
    for (std::size_t t = 0; t < out.size(); ++t) {
        for (std::size_t w = t + 1; w < out.size(); ++w) {
            std::vector<double> tp, wp;
            std::vector<std::size_t> ti, wi, rows;
            for (std::size_t i = 0; i < onsets.size(); ++i) {
                const auto a = pitchAt(t, i);
                const auto b = pitchAt(w, i);
                if (!a || !b) continue;
                tp.push_back(*a);
                wp.push_back(*b);
                rows.push_back(i);
                ti.push_back(layout.first_note(t, i));
                wi.push_back(layout.first_note(w, i));
            }
            std::vector<std::size_t> positions;
            for (std::size_t k = 1; k < tp.size(); ++k)
                if (isParallel(tp, wp, k)) positions.push_back(k);
            for (std::size_t k : positions) {
                const double curT = out[t].notes[ti[k]].pitch;
                const double curW = out[w].notes[wi[k]].pitch;
                const bool movingIsT = curT > curW;
                const std::size_t moving = movingIsT ? t : w;
                Note& note = movingIsT ? out[t].notes[ti[k]] : out[w].notes[wi[k]];
                const double O = movingIsT ? curT : curW;
                const double P = movingIsT ? curW : curT;
                const double h = distance_mod12(O, P);
                const auto& m = layout.melody_at(rows[k]);
                std::vector<double> candidates;
                for (double d : kDownFirst) {
                    const double c = O + d;
                    if (c < kFloor || c > ceiling || !allowed(c) || distance_mod12(c, P) == h) continue;
                    candidates.push_back(c);
                }
                const double hold = movingIsT ? tp[k - 1] : wp[k - 1];
                if (allowed(hold) && distance_mod12(hold, P) != h) candidates.push_back(hold);
                const std::optional<double> pick = choose(
                    moving, movingIsT ? ti[k] : wi[k], candidates,
                    [&](double c) {
                        if (!(c > P + 2.0)) return false;
                        if (m && (treatedBelow(moving) ? !(c < *m) : !(c > *m))) return false;
                        return orderHolds(moving, c, rows[k]);
                    },
                    [&](double c) { return m && preferred(c, *m); });
                if (!pick) continue;
                note.pitch = *pick;
                setPitchAt(moving, rows[k], *pick);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<Voice> repair_parallel_perfects(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::vector<double>& allowedPitchClasses, Side side,
                                            const std::optional<std::vector<double>>& preferredIntervalClasses,
                                            double ceiling, const RepairMoveRules& rules) {
    OnsetLayout layout(&melody);
    return repair_parallel_perfects(melody, voices, allowedPitchClasses, side, preferredIntervalClasses, ceiling, rules,
                                    layout);
}

// =============================================================================================
// Side, register and order

double fold_into_register(double walked, double pitch, double ceiling) {
    require_finite_ceiling(ceiling);
    const double k = pitch_class(pitch);
    if (walked < kFloor) {
        const double w = k + 24.0;
        return w <= ceiling ? w : kFloor;
    }
    if (walked > ceiling) {
        double w = k;
        w = step_while(w, 12.0, [&](double v) { return v + 12.0 <= ceiling; });
        return w >= kFloor ? w : ceiling;
    }
    return walked;
}

std::optional<double> nearest_side_pitch(const std::vector<double>& allowedPitchClasses, double melodyPitch,
                                         double current, SideDirection direction, double ceiling) {
    const bool below = direction == SideDirection::Below;
    std::optional<double> best;
    auto consider = [&](double h) {
        if (h < kFloor || h > ceiling) return;
        if (!best || std::fabs(h - current) < std::fabs(*best - current)) best = h;
    };
    if (!allowedPitchClasses.empty()) {
        const double base = std::floor(melodyPitch / 12.0);
        for (double k : allowedPitchClasses) {
            for (double o = base - 4.0; o <= base + 4.0; o += 1.0) {
                const double h = 12.0 * o + k;
                if (below ? h <= melodyPitch - 2.0 : h >= melodyPitch + 2.0) consider(h);
            }
        }
    } else {
        for (int d = 2; d <= 24; ++d) consider(below ? melodyPitch - d : melodyPitch + d);
    }
    return best;
}

namespace {

// The notes of one voice group at each of its onsets, one row an onset in ascending order and one
// column a voice (-1 where the voice has no note starting there, else the last note at that start);
// the order repair moves pitches only, so the table holds across repeated repairs of the same voices.
struct VoiceOrderIndex {
    std::size_t width = 0;
    std::vector<std::int64_t> notes;
};

VoiceOrderIndex voice_order_index(const std::vector<Voice>& voices, const std::vector<std::size_t>& group) {
    VoiceOrderIndex index;
    if (group.size() < 2) return index;
    std::vector<double> starts;
    for (std::size_t v : group) {
        for (const Note& n : voices.at(v).notes) starts.push_back(n.start);
    }
    const OnsetRows rows(std::move(starts));
    index.width = group.size();
    index.notes.assign(rows.size() * group.size(), -1);
    for (std::size_t k = 0; k < group.size(); ++k) {
        const std::vector<Note>& notes = voices[group[k]].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // The last note at a start, as the onset maps keep it.
            if (const auto row = rows.row(notes[i].start)) index.notes[*row * index.width + k] = static_cast<std::int64_t>(i);
        }
    }
    return index;
}

void restore_voice_order(std::vector<Voice>& voices, const std::vector<std::size_t>& group, bool descending,
                         double ceiling, const VoiceOrderIndex& index) {
    if (group.size() < 2) return;
    auto inRange = [&](double x) { return x >= kFloor && x <= ceiling; };
    for (std::size_t row = 0; row < index.notes.size(); row += index.width) {
        for (std::size_t k = 0; k + 1 < group.size(); ++k) {
            const std::int64_t ia = index.notes[row + k], ib = index.notes[row + k + 1];
            if (ia < 0 || ib < 0) continue;
            Note& upper = voices[group[k]].notes[static_cast<std::size_t>(ia)];
            Note& lower = voices[group[k + 1]].notes[static_cast<std::size_t>(ib)];
            const double E = upper.pitch;
            const double G = lower.pitch;
            double H = G;
            if (descending) {
                if (E > G) continue;
                if (inRange(G)) {
                    while (H >= E) {
                        H -= 12.0;
                        if (!inRange(H)) break;
                    }
                }
                if (!inRange(H)) H = fold_into_register(H, G, ceiling);
                if (E > H) {
                    lower.pitch = H;
                } else {
                    upper.pitch = G;
                    lower.pitch = E;
                }
            } else {
                if (E < G) continue;
                if (inRange(G)) {
                    while (H <= E) {
                        H += 12.0;
                        if (!inRange(H)) break;
                    }
                }
                if (!inRange(H)) H = fold_into_register(H, G, ceiling);
                if (E < H) {
                    lower.pitch = H;
                } else {
                    upper.pitch = G;
                    lower.pitch = E;
                }
            }
        }
    }
}

}  // namespace

void repair_voice_order(std::vector<Voice>& voices, const std::vector<std::size_t>& group, bool descending,
                        double ceiling) {
    require_finite_ceiling(ceiling);
    restore_voice_order(voices, group, descending, ceiling, voice_order_index(voices, group));
}

namespace {

// What the side and register repair looks up by onset: the two voice groups, their order tables
// and the melody note sounding at each voice note's start. All of it follows from the voices'
// starts alone, so it is built again only when a voice's starts differ bit for bit from the ones it
// was built from: the repair driver's passes move pitches (and sort notes already in order), and
// one index serves its every side fix.
class SideRepairIndex {
public:
    SideRepairIndex(const std::vector<Note>& melody, Side side, double above) : melody_(melody), side_(side), above_(above) {}

    Side side() const { return side_; }
    bool belowVoice(std::size_t i) const {
        return side_ == Side::Below || (side_ == Side::Both && static_cast<double>(i) >= above_);
    }
    bool aboveVoice(std::size_t i) const {
        return side_ == Side::Above || (side_ == Side::Both && static_cast<double>(i) < above_);
    }

    void refresh(const std::vector<Voice>& voices) {
        if (starts_.matches(voices)) return;
        starts_.take(voices);
        descendingGroup.clear();
        ascendingGroup.clear();
        for (std::size_t i = 0; i < voices.size(); ++i) {
            if (belowVoice(i))
                descendingGroup.push_back(i);
            else if (side_ != Side::Below)
                ascendingGroup.push_back(i);
        }
        descending = voice_order_index(voices, descendingGroup);
        ascending = voice_order_index(voices, ascendingGroup);
        melodyAtNote.assign(voices.size(), {});
        if (melody_.empty()) return;
        const SoundingNoteIndex melodyAt(melody_);
        for (std::size_t vi = 0; vi < voices.size(); ++vi) {
            melodyAtNote[vi].reserve(voices[vi].notes.size());
            for (const Note& note : voices[vi].notes) melodyAtNote[vi].push_back(melodyAt.at(note.start));
        }
    }

    std::vector<std::size_t> descendingGroup, ascendingGroup;
    VoiceOrderIndex descending, ascending;
    std::vector<std::vector<const Note*>> melodyAtNote;

private:
    const std::vector<Note>& melody_;
    Side side_;
    double above_;
    StartsSnapshot starts_;
};

std::vector<Voice> repair_side_and_register(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::optional<std::vector<double>>& allowedPitchClasses,
                                            double ceiling, SideRepairIndex& index) {
    require_finite_ceiling(ceiling);
    if (voices.empty()) return {};
    std::vector<Voice> out = voices;
    index.refresh(out);
    const std::vector<double> allowed =
        allowedPitchClasses ? distinct_pitch_classes(*allowedPitchClasses) : std::vector<double>{};
    auto inRange = [&](double x) { return x >= kFloor && x <= ceiling; };
    auto belowVoice = [&](std::size_t i) { return index.belowVoice(i); };
    auto aboveVoice = [&](std::size_t i) { return index.aboveVoice(i); };
    const std::vector<std::size_t>& descendingGroup = index.descendingGroup;
    const std::vector<std::size_t>& ascendingGroup = index.ascendingGroup;
    const VoiceOrderIndex& descendingIndex = index.descending;
    const VoiceOrderIndex& ascendingIndex = index.ascending;
    const std::vector<std::vector<const Note*>>& melodyAtNote = index.melodyAtNote;
    auto sideFix = [&](std::size_t vi, Note& note, const Note* mel) {
        if (!mel) return;
        const double u = mel->pitch;
        const double p = note.pitch;
        if (belowVoice(vi) && p >= u) {
            double v = p;
            if (inRange(p)) {
                while (v > u - 2.0) {
                    v -= 12.0;
                    if (!inRange(v)) break;
                }
            }
            if (!inRange(v)) v = fold_into_register(v, p, ceiling);
            if (v >= u) {
                if (auto r = nearest_side_pitch(allowed, u, v, SideDirection::Below, ceiling)) v = *r;
            }
            note.pitch = v;
        } else if (aboveVoice(vi) && p <= u) {
            double v = p;
            if (inRange(p)) {
                while (v < u + 2.0) {
                    v += 12.0;
                    if (!inRange(v)) break;
                }
            }
            if (!inRange(v)) v = fold_into_register(v, p, ceiling);
            if (v <= u) {
                if (auto r = nearest_side_pitch(allowed, u, v, SideDirection::Above, ceiling)) v = *r;
            }
            note.pitch = v;
        }
    };

    // Every sweep's opening pitches, voice after voice, in one buffer.
    std::vector<double> before;
    for (int iteration = 0; iteration < 5; ++iteration) {
        before.clear();
        for (const Voice& v : out)
            for (const Note& n : v.notes) before.push_back(n.pitch);
        if (!melody.empty()) {
            for (std::size_t vi = 0; vi < out.size(); ++vi)
                for (std::size_t k = 0; k < out[vi].notes.size(); ++k) sideFix(vi, out[vi].notes[k], melodyAtNote[vi][k]);
        }
        if (out.size() > 1) {
            restore_voice_order(out, descendingGroup, true, ceiling, descendingIndex);
            restore_voice_order(out, ascendingGroup, false, ceiling, ascendingIndex);
        }
        bool same = true;
        std::size_t at = 0;
        for (std::size_t vi = 0; vi < out.size() && same; ++vi)
            for (const Note& n : out[vi].notes)
                if (n.pitch != before[at++]) {
                    same = false;
                    break;
                }
        if (same) break;
    }

    // Then the wide-leap step, voice 0 of "both" counting above.
    // The melody notes at each note's start are the index's: the step moves pitches only.
    if (melody.empty()) return smooth_wide_leaps(melody, out, index.side(), ceiling);
    return smooth_wide_leaps_with(out, index.side(), ceiling,
                                  [&](std::size_t v, std::size_t i) { return melodyAtNote[v][i]; });
}

}  // namespace

std::vector<Voice> repair_side_and_register(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            Side side, std::optional<double> aboveCount,
                                            const std::optional<std::vector<double>>& allowedPitchClasses,
                                            double ceiling) {
    SideRepairIndex index(melody, side, aboveCount.value_or(1.0));
    return repair_side_and_register(melody, voices, allowedPitchClasses, ceiling, index);
}

// =============================================================================================
// Leaps and chord completion

std::optional<TonicEndingChord> tonic_ending_chord(const std::vector<Note>& melody, const ChordTable& chords,
                                                   double tonic) {
    if (!melody_ends_on_tonic(melody, tonic)) return std::nullopt;
    const double onset = last_melody_note(melody)->start;
    const std::optional<std::vector<double>> tones = chord_pitch_classes_at(chords, onset);
    if (!tones || tones->empty() || pitch_class(tones->front()) != pitch_class(tonic)) return std::nullopt;
    return TonicEndingChord{onset, *tones};
}

std::vector<Voice> repair_leap_recovery(const std::vector<Voice>& voices,
                                        const std::optional<std::vector<double>>& allowedPitchClasses,
                                        const std::optional<std::vector<Note>>& melody,
                                        const std::optional<std::vector<double>>& preferredIntervalClasses,
                                        double ceiling, const RepairMoveRules& rules,
                                        const std::optional<TonicEndingChord>& ending) {
    if (voices.empty()) return {};
    require_finite_ceiling(ceiling);
    std::vector<Voice> out = voices;
    const bool restrict = allowedPitchClasses && !allowedPitchClasses->empty();
    const bool haveMelody = melody && !melody->empty();
    auto allowed = [&](double c) { return contains(*allowedPitchClasses, pitch_class(c)); };
    for (Voice& voice : out) {
        if (voice.notes.size() >= 3) {
            std::stable_sort(voice.notes.begin(), voice.notes.end(),
                             [](const Note& a, const Note& b) { return a.start < b.start; });
        }
    }
    static const std::vector<Note> kNoMelody;
    std::optional<RepairParts> parts;
    if (rules.forbidParallels) parts.emplace(haveMelody ? *melody : kNoMelody, out);
    const std::optional<ChordTableIndex> chords =
        rules.chords ? std::optional<ChordTableIndex>(std::in_place, *rules.chords) : std::nullopt;
    const std::optional<SoundingNoteIndex> melodyAt =
        haveMelody ? std::optional<SoundingNoteIndex>(std::in_place, *melody) : std::nullopt;
    for (std::size_t vi = 0; vi < out.size(); ++vi) {
        auto& notes = out[vi].notes;
        if (notes.size() < 3) continue;
        for (int iteration = 0; iteration < 3; ++iteration) {
            bool changed = false;
            for (std::size_t l = 1; l + 1 < notes.size(); ++l) {
                const double N = notes[l].pitch;
                const double leap = N - notes[l - 1].pitch;
                if (!(std::fabs(leap) > 7.0)) continue;
                const double s = leap > 0 ? 1.0 : -1.0;
                const double x = notes[l + 1].pitch;
                const double step = x - N;
                if (step != 0.0 && std::fabs(step) <= 2.0 && direction_of(step) == -s) continue;
                const Note* mel = melodyAt ? melodyAt->at(notes[l + 1].start) : nullptr;
                if (mel && preferredIntervalClasses &&
                    contains(*preferredIntervalClasses, distance_mod12(x, mel->pitch)))
                    continue;
                auto nearMelody = [&](double c) {
                    const double d = std::fabs(c - mel->pitch);
                    return d > 0.0 && d < 2.0;
                };
                // The steps back in the order tried: 1 to 3 semitones when the scale is known.
                std::vector<double> tries;
                if (restrict) tries = {N - s, N - 2 * s, N - 3 * s};
                else if (mel) tries = {N - 2 * s, N - 3 * s};
                else tries = {N - 2 * s};
                // Stepping back over a final tonic to a tone of the chord before would leave it
                // hanging there, heard as another chord where the piece ends.
                const Note& next = notes[l + 1];
                const bool at_ending = ending && next.start <= ending->onset + 1e-6 &&
                                       ending->onset < next.start + next.duration;
                auto admitted = [&](double c) {
                    if (restrict && !allowed(c)) return false;
                    if (at_ending && !contains(ending->tones, pitch_class(c))) return false;
                    return !(mel && nearMelody(c));
                };
                auto lands = [&](double c) {
                    const double v = std::max(kFloor, std::min(ceiling, c));
                    return !(v == x || v == N || std::fabs(v - N) > 3.0 || (v - N) * s > 0);
                };
                std::optional<double> target;
                if (!rules.forbidParallels) {
                    for (double c : tries) {
                        if (admitted(c)) {
                            target = c;
                            break;
                        }
                    }
                } else {
                    // A step back that makes a parallel with another part is no recovery; a chord
                    // tone is taken before a passing tone.
                    const std::vector<double>* chord = chords ? chords->at(notes[l + 1].start) : nullptr;
                    std::optional<double> first;
                    for (double c : tries) {
                        if (!admitted(c) || !lands(c)) continue;
                        const double v = std::max(kFloor, std::min(ceiling, c));
                        if (parts->makes_parallel(vi, l + 1, v)) continue;
                        if (!first) first = c;
                        if (!chord || contains(*chord, pitch_class(v))) {
                            target = c;
                            break;
                        }
                    }
                    if (!target && !(chord && contains(*chord, pitch_class(x)))) target = first;
                }
                if (!target || !lands(*target)) continue;
                notes[l + 1].pitch = std::max(kFloor, std::min(ceiling, *target));
                changed = true;
            }
            if (!changed) break;
        }
    }
    return out;
}

std::vector<Voice> complete_chord_tones(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        const RepairChordContext& context, double ceiling) {
    if (voices.empty()) return {};
    if (!context.enabled || !context.chords) return voices;
    std::vector<Voice> out = voices;
    const OnsetPitchMap melodyMap = onset_pitch_map(melody);
    // Only pitches change below, so each voice's starts stay as indexed.
    const std::vector<NoteStartIndex> starts_of = voice_note_start_indexes(out);

    struct Member {
        bool isMelody;
        std::size_t voice;
        std::size_t note;
        double pitch;
    };
    struct Group {
        double pitchClass;
        std::vector<Member> members;
    };

    for (const ChordState& state : *context.chords) {
        const std::vector<double> pcs = numeral_pitch_classes(state.chord, context.tonic);
        if (pcs.size() < 3) continue;
        const auto melodyPitch = onset_pitch_at(melodyMap, state.position);
        std::vector<Member> entries;
        for (std::size_t v = 0; v < out.size(); ++v) {
            if (const auto k = starts_of[v].first_near(state.position)) {
                entries.push_back(Member{false, v, *k, out[v].notes[*k].pitch});
            }
        }
        std::vector<double> sounding;
        if (melodyPitch) sounding.push_back(pitch_class(*melodyPitch));
        for (const Member& e : entries) sounding.push_back(pitch_class(e.pitch));
        std::vector<double> missing;
        if (!contains(sounding, pcs[0])) missing.push_back(pcs[0]);
        if (!contains(sounding, pcs[1])) missing.push_back(pcs[1]);
        if (pcs.size() >= 4 && !contains(sounding, pcs[3])) missing.push_back(pcs[3]);
        if (missing.empty()) continue;

        std::vector<Group> groups;
        auto join = [&](const Member& m) {
            const double pc = pitch_class(m.pitch);
            for (Group& g : groups)
                if (g.pitchClass == pc) {
                    g.members.push_back(m);
                    return;
                }
            groups.push_back(Group{pc, {m}});
        };
        if (melodyPitch) join(Member{true, 0, 0, *melodyPitch});
        for (const Member& e : entries) join(e);

        for (double R : missing) {
            for (std::size_t gi = 0; gi < groups.size(); ++gi) {
                Group& group = groups[gi];
                if (group.members.size() < 2 || group.pitchClass == R) continue;
                std::optional<std::size_t> candidate;
                for (std::size_t mi = group.members.size(); mi-- > 0;)
                    if (!group.members[mi].isMelody) {
                        candidate = mi;
                        break;
                    }
                if (!candidate) continue;
                const Member member = group.members[*candidate];
                const double X = member.pitch;
                const double Y = X + std::fmod(R - pitch_class(X) + 12.0, 12.0);
                const double D = Y - 12.0;
                auto inRange = [&](double p) { return p >= kFloor && p <= ceiling; };
                std::optional<double> target;
                if (std::fabs(D - X) >= std::fabs(Y - X) && inRange(Y)) target = Y;
                else if (inRange(D)) target = D;
                else if (inRange(Y)) target = Y;
                if (!target) continue;
                bool ok = true;
                for (const Member& e : entries) {
                    if (e.voice == member.voice || e.pitch == X) continue;
                    if (X > e.pitch ? !(*target > e.pitch) : !(*target < e.pitch)) ok = false;
                }
                // Each voice keeps its side of the melody note; a voice in unison with the melody
                // may only move below it.
                if (melodyPitch) {
                    if (X > *melodyPitch ? !(*target > *melodyPitch) : !(*target < *melodyPitch)) ok = false;
                }
                if (!ok) continue;
                out[member.voice].notes[member.note].pitch = *target;
                for (Member& e : entries)
                    if (e.voice == member.voice) e.pitch = *target;
                group.members.erase(group.members.begin() + static_cast<std::ptrdiff_t>(*candidate));
                Member moved = member;
                moved.pitch = *target;
                join(moved);
                break;
            }
        }
    }
    return out;
}

// =============================================================================================
// Repair moves against the other parts

RepairParts::RepairParts(const std::vector<Note>& melody, const std::vector<Voice>& voices) : voices_(voices) {
    parts_.reserve(voices.size() + 1);
    parts_.emplace_back(melody);
    for (const Voice& v : voices) parts_.emplace_back(v.notes);
}

std::optional<double> RepairParts::pitch_at(std::size_t part, double t) const {
    if (const Note* n = parts_[part].at(t)) return n->pitch;
    return std::nullopt;
}

bool RepairParts::makes_parallel(std::size_t v, std::size_t k, double c) const {
    // The test reads what sounds just before an onset against what sounds at it, as a listener
    // hears the move from one sonority to the next.
    constexpr double kJustBefore = 1e-6;
    const std::vector<Note>& notes = voices_[v].notes;
    const double start = notes[k].start;
    // A note the voice holds into, or holds on from, moves in no parallel on that side.
    auto before = pitch_at(v + 1, start - kJustBefore);
    if (before && *before == c) before.reset();
    const bool hasNext = k + 1 < notes.size();
    const double next = hasNext ? notes[k + 1].start : 0.0;
    const bool heldToNext = hasNext && notes[k].start + notes[k].duration >= next - kJustBefore &&
                            notes[k + 1].pitch != c;
    if (!before && !heldToNext) return false;
    for (std::size_t w = 0; w < parts_.size(); ++w) {
        if (w == v + 1) continue;
        if (before) {
            const auto q0 = pitch_at(w, start - kJustBefore), q1 = pitch_at(w, start);
            if (q0 && q1 && is_parallel_perfect(*before, *q0, c, *q1)) return true;
        }
        if (heldToNext) {
            const auto q0 = pitch_at(w, next - kJustBefore), q1 = pitch_at(w, next);
            if (q0 && q1 && is_parallel_perfect(c, *q0, notes[k + 1].pitch, *q1)) return true;
        }
    }
    return false;
}

// =============================================================================================
// Driver

std::vector<Voice> post_generation_repair(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          Side side, const RepairSettings& settings,
                                          const std::optional<std::vector<double>>& allowedPitchClasses) {
    const double ceiling = settings.pitchCeiling.value_or(96.0);
    require_finite_ceiling(ceiling);
    const std::string spacingMode = settings.spacingMode.value_or("close");
    const VoiceLeadingProfile* profile = settings.styleProfile ? &settings.styleProfile->voiceLeading : nullptr;
    const bool parallelsAllowed = profile && profile->allowParallelPerfects;
    std::optional<std::vector<double>> preferred;
    if (profile && profile->preferredIntervals && !profile->preferredIntervals->empty()) {
        preferred = std::vector<double>{};
        for (double x : *profile->preferredIntervals) {
            const double ic = std::fmod(std::fabs(x), 12.0);
            if (!contains(*preferred, ic)) preferred->push_back(ic);
        }
    }
    const bool overlapRepair = profile && profile->enableOverlapRepair.value_or(false);
    const bool gridOverlap = overlapRepair && profile->useShellFillAt3v.value_or(false);
    const bool parallelRepair = allowedPitchClasses && !allowedPitchClasses->empty() && !parallelsAllowed;
    const std::vector<double> allowed = allowedPitchClasses.value_or(std::vector<double>{});
    const auto& above = settings.aboveVoiceCount;
    // A profile that forbids parallel perfects has every move of the passes below checked against
    // them, chord tones first where the chords are known.
    const RepairChordContext* known = nullptr;
    for (const auto* context : {&settings.plannedChords, &settings.chordContext, &settings.closingChordContext}) {
        if (!known && *context && (*context)->enabled && (*context)->chords) known = &**context;
    }
    const ChordTable table = known ? build_chord_table(*known) : ChordTable{};
    RepairMoveRules rules;
    rules.forbidParallels = profile && !profile->allowParallelPerfects;
    if (rules.forbidParallels && known) rules.chords = &table;
    const std::optional<TonicEndingChord> ending = known ? tonic_ending_chord(melody, table, known->tonic) : std::nullopt;

    std::vector<Voice> v = voices.size() >= 2 ? apply_drop_voicing(voices, spacingMode) : voices;
    SideRepairIndex sideIndex(melody, side, above.value_or(1.0));
    OnsetLayout layout(&melody);
    auto sideFix = [&](const std::vector<Voice>& current) {
        return repair_side_and_register(melody, current, allowedPitchClasses, ceiling, sideIndex);
    };
    auto parallels = [&](const std::vector<Voice>& current) -> std::uint64_t {
        if (parallelsAllowed || current.empty()) return 0;
        return parallel_perfects_in(onset_pitch_table(layout, current, true), true);
    };

    // An iteration's closing counts are the next one's opening counts: the voices do not change between.
    auto crossings = [&](const std::vector<Voice>& current) {
        return crossings_in(onset_pitch_table(layout, current, false));
    };
    std::uint64_t c0 = crossings(v);
    std::uint64_t p0 = parallels(v);
    for (int iteration = 0; iteration < 5; ++iteration) {
        if (c0 == 0 && p0 == 0) break;
        v = sideFix(v);
        v = repair_pair_spacing(v, settings.pairSpacingLimits, layout);
        if (overlapRepair && !v.empty()) v = repair_voice_overlaps(melody, v, side, ceiling);
        v = sideFix(v);
        if (parallelRepair) v = repair_parallel_perfects(melody, v, allowed, side, preferred, ceiling, rules, layout);
        v = sideFix(v);
        v = repair_leap_recovery(v, allowedPitchClasses, melody, preferred, ceiling, rules, ending);
        v = sideFix(v);
        if (parallelRepair) v = repair_parallel_perfects(melody, v, allowed, side, preferred, ceiling, rules, layout);
        v = repair_pair_spacing(v, settings.pairSpacingLimits, layout);
        v = sideFix(v);
        const std::uint64_t c1 = crossings(v);
        const std::uint64_t p1 = parallels(v);
        if (c1 == 0 && p1 == 0) break;
        // An iteration must strictly lower at least one of the two counts.
        if (!(c1 < c0) && !(p1 < p0)) break;
        c0 = c1;
        p0 = p1;
    }

    if (settings.closingChordContext) {
        const RepairChordContext& closing = *settings.closingChordContext;
        if (closing.enabled && closing.chords) v = complete_chord_tones(melody, v, closing, ceiling);
        if (v.size() >= 2) v = repair_lockstep_motion(melody, v, allowedPitchClasses, side, ceiling, ending);
        v = smooth_wide_leaps(melody, v, side, ceiling);
        if (v.size() >= 2) {
            v = widen_semitone_pairs(v);
            v = sideFix(v);
        }
        if (gridOverlap && v.size() >= 3) v = repair_grid_overlaps(melody, v, side);
    }

    if (settings.chordContext && settings.chordContext->enabled && settings.chordContext->chords) {
        v = repair_non_chord_tones(melody, v, *settings.chordContext, side, above, ceiling, rules);
        v = repair_voice_unisons(melody, v, *settings.chordContext, side, above, ceiling, rules);
    }
    return v;
}

}  // namespace cantor::engine
