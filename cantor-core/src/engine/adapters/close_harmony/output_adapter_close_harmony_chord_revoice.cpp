// Close harmony with three or more voices on one side of the melody: a stack that is too wide,
// full of fourths, unreadable as a triad or read on the wrong root is rebuilt as a close chain of
// chord tones out from the melody; a wide stack below is then closed up through its own classes.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "engine/adapters/close_harmony/close_chord_revoice_parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/sounding_pitch_checks.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {
namespace close_chord_revoice {

namespace {

// Truncation toward zero into 64 bits, saturating at the limits, NaN as 0.
std::int64_t truncate_saturating(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

int integer_class(double pitch) { return static_cast<int>(truncate_saturating(pitch_class(pitch))); }

// min(k, 12 - k) of the truncated distance: 1 covers the minor second, the major seventh and their
// compounds.
std::int64_t truncated_interval_class(double a, double b) {
    const std::int64_t k = truncate_saturating(std::fabs(a - b)) % 12;
    return std::min<std::int64_t>(k, 12 - k);
}

}  // namespace

TriadShape triad_shape(const std::optional<std::string>& quality) {
    if (quality) {
        if (*quality == "minor") return {3, 7};
        if (*quality == "diminished") return {3, 6};
        if (*quality == "augmented") return {4, 8};
    }
    return {4, 7};
}

bool root_misread(const std::vector<double>& stack, double root, const std::optional<std::string>& quality,
                  const std::vector<double>& scale) {
    static constexpr std::array<int, 12> kWeight = {10, 0, 1, 0, 3, 0, 0, 5, 0, 0, 2, 0};
    std::vector<int> classes;
    for (double p : stack) {
        const int c = integer_class(p);
        if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
    }
    const auto has = [&](int c) { return std::find(classes.begin(), classes.end(), c) != classes.end(); };
    const int r = static_cast<int>(((truncate_saturating(root) % 12) + 12) % 12);
    const TriadShape shape = triad_shape(quality);
    const int bass = integer_class(stack.front());
    const bool bass_in_chord = bass == r || bass == (r + shape.third) % 12 || bass == (r + shape.fifth) % 12;
    std::array<int, 12> score{};
    for (int c = 0; c < 12; ++c) {
        for (int d : classes) score[c] += kWeight[((d - c) % 12 + 12) % 12];
        if (c == bass) score[c] += 10;
        for (double s : scale)
            if (truncate_saturating(s) == c) {
                score[c] += 2;
                break;
            }
    }
    int best = 0;
    for (int c = 1; c < 12; ++c)
        if (score[c] > score[best]) best = c;
    int runner_up = std::numeric_limits<int>::min();
    for (int c = 0; c < 12; ++c)
        if (c != best) runner_up = std::max(runner_up, score[c]);
    const int third_step = shape.third == 3 ? 3 : 4;
    if (!has(r) && !has((r + third_step) % 12)) return true;
    return !bass_in_chord && best != r && score[best] - runner_up >= 3;
}

namespace {

constexpr const char* kNanPitch = "pitches are numbers";

struct SideVoices {
    std::vector<std::pair<std::size_t, double>> members;  // (voice index, old pitch), in voice order
};

SideVoices side_voices_at(const std::vector<Voice>& voices, std::size_t i, double m, bool above) {
    SideVoices side;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const double p = voices[v].notes[i].pitch;
        if (above ? p > m : p < m) side.members.emplace_back(v, p);
    }
    return side;
}

std::size_t position_count(const std::vector<Voice>& voices, const std::vector<Note>& melody) {
    std::size_t n = melody.size();
    for (const Voice& v : voices) n = std::min(n, v.notes.size());
    return n;
}

std::vector<double> sorted_stack(double m, const SideVoices& side) {
    std::vector<double> stack{m};
    for (const auto& member : side.members) stack.push_back(member.second);
    stable_sort_by_key(stack, [](double p) { return p; }, kNanPitch);
    return stack;
}

bool triad_readable(const std::vector<double>& stack) {
    std::array<bool, 12> present{};
    for (double p : stack) present[integer_class(p)] = true;
    const auto at = [&](int s, int step) { return present[(s + step) % 12]; };
    for (int s = 0; s < 12; ++s) {
        if (!present[s]) continue;
        if ((at(s, 4) && at(s, 7)) || (at(s, 3) && at(s, 7)) || (at(s, 3) && at(s, 6)) || (at(s, 4) && at(s, 8)))
            return true;
    }
    return false;
}

// One step of the chain: the nearest pitch beyond q (upward or downward, at most 13 semitones)
// for each tone, and of these the closest to q that stays inside the limit.
std::optional<double> next_chain_pitch(double q, const std::vector<double>& tones, bool upward, double limit) {
    std::optional<double> chosen;
    for (double tone : tones) {
        for (int s = 1; s <= 13; ++s) {
            const double p = upward ? q + s : q - s;
            if (pitch_class(p) != tone) continue;
            const bool inside = upward ? p <= limit : p >= limit;
            if (inside && (!chosen || (upward ? p < *chosen : p > *chosen))) chosen = p;
            break;
        }
    }
    return chosen;
}

std::optional<std::vector<double>> chain_from(double m, const std::vector<double>& tones, std::size_t count,
                                              bool upward, double limit) {
    std::vector<double> out;
    double q = m;
    for (std::size_t k = 0; k < count; ++k) {
        const std::optional<double> p = next_chain_pitch(q, tones, upward, limit);
        if (!p) return std::nullopt;
        out.push_back(*p);
        q = *p;
    }
    return out;
}

std::size_t distinct_class_count(const std::vector<double>& pitches) {
    return distinct_pitch_classes(pitches).size();
}

bool clashes(const std::vector<double>& pitches, double m) {
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        if (truncated_interval_class(pitches[k], m) == 1) return true;
        if (k > 0 && truncated_interval_class(pitches[k], pitches[k - 1]) == 1) return true;
    }
    return false;
}

// The highest old pitch of the side takes the highest new pitch, and so on down: (voice index, new pitch).
std::vector<std::pair<std::size_t, double>> descending_assignment(SideVoices side, const std::vector<double>& fresh) {
    stable_sort_by_key(side.members, [](const std::pair<std::size_t, double>& m) { return -m.second; }, kNanPitch);
    for (std::size_t k = 0; k < side.members.size(); ++k) side.members[k].second = fresh[k];
    return side.members;
}

void write_descending(std::vector<Voice>& voices, std::size_t i, const SideVoices& side, const std::vector<double>& fresh) {
    for (const auto& [v, pitch] : descending_assignment(side, fresh)) voices[v].notes[i].pitch = pitch;
}

std::vector<double> target_tones(double root, const TriadShape& shape, const std::vector<double>* scale) {
    std::vector<double> raw;
    if (scale && scale->size() > 4) {
        const double r = pitch_class(root);
        for (std::size_t k = 0; k < scale->size(); ++k) {
            if (pitch_class((*scale)[k]) != r) continue;
            const std::size_t n = scale->size();
            raw = {pitch_class((*scale)[k]), pitch_class((*scale)[(k + 2) % n]), pitch_class((*scale)[(k + 4) % n])};
            break;
        }
    }
    if (raw.empty()) {
        const double p = pitch_class(root);
        raw = {p, pitch_class(p + shape.third), pitch_class(p + shape.fifth)};
    }
    std::vector<double> tones;
    for (double t : raw)
        if (!contains_value(tones, t)) tones.push_back(t);
    return tones;
}

// A chain from a high melody can start over the register of the voices below it; such a stack
// stays as it was.
bool over_below_ceiling(const std::vector<double>& descending, const AdapterContext& context) {
    return context.bounds && descending.front() > ceiling_for_side(*context.bounds, Side::Below);
}

// The melody and every voice at position i, in voice order.
std::vector<double> chord_at(const std::vector<Voice>& voices, const std::vector<Note>& melody, std::size_t i) {
    std::vector<double> pitches{melody[i].pitch};
    for (const Voice& v : voices) pitches.push_back(v.notes[i].pitch);
    return pitches;
}

struct Motion {
    int parallels = 0;  // fifths and octaves among the melody and the voices
    int leaps = 0;      // voices moving nine or more
};

// How `here`, sounding at position i, moves from and to the positions beside it.
Motion motion_around(const std::vector<Voice>& voices, const std::vector<Note>& melody, std::size_t i, std::size_t n,
                     const std::vector<double>& here) {
    Motion m;
    const auto count = [&](const std::vector<double>& a, const std::vector<double>& b) {
        m.parallels += parallel_perfects_between(a, b);
        for (std::size_t k = 1; k < a.size() && k < b.size(); ++k) m.leaps += std::fabs(a[k] - b[k]) >= 9.0 ? 1 : 0;
    };
    if (i > 0) count(chord_at(voices, melody, i - 1), here);
    if (i + 1 < n) count(here, chord_at(voices, melody, i + 1));
    return m;
}

}  // namespace

}  // namespace close_chord_revoice

void output_adapter_close_harmony_chord_revoice(std::vector<Voice>& voices, std::size_t count,
                                                const AdapterContext& context) {
    using namespace close_chord_revoice;
    if (context.style != StyleId::CloseHarmony) return;
    if (context.side_kind != Side::Below && context.side_kind != Side::Above) return;
    if (!context.melody || context.melody->empty() || count < 3) return;
    if (!context.roots || !context.qualities) return;
    const bool above = context.side_kind == Side::Above;
    const double floor = context.lower.value_or(0.0);
    const double ceiling = context.params_as<CloseChordRevoiceParams>().ceiling;
    const std::vector<Note>& melody = *context.melody;
    const std::vector<double>& roots = *context.roots;
    const OptionalTexts& qualities = *context.qualities;
    static const std::optional<std::string> kNoQuality;

    const std::size_t n = position_count(voices, melody);
    for (std::size_t i = 0; i < n && i < roots.size(); ++i) {
        const double m = melody[i].pitch, r = roots[i];
        const SideVoices side = side_voices_at(voices, i, m, above);
        if (side.members.size() < 3) continue;
        const std::vector<double> old_stack = sorted_stack(m, side);
        const double old_span = old_stack.back() - old_stack.front();
        const std::optional<std::string>& quality = i < qualities.size() ? qualities[i] : kNoQuality;
        const bool misread = context.scale && root_misread(old_stack, r, quality, *context.scale);

        bool revoice = old_span > 12.0 || misread;
        if (!revoice && old_span <= 12.0) {
            int fourths = 0;
            for (std::size_t k = 1; k < old_stack.size(); ++k) fourths += old_stack[k] - old_stack[k - 1] == 5.0;
            revoice = fourths > 1 || !triad_readable(old_stack);
        }
        if (!revoice) continue;

        const TriadShape shape = triad_shape(quality);
        const std::vector<double> tones = target_tones(r, shape, context.scale);
        const double limit = above ? (std::isnan(ceiling) ? m + 12.0 : std::min(m + 12.0, ceiling))
                                   : (std::isnan(floor) ? m - 12.0 : std::max(m - 12.0, floor));
        std::optional<std::vector<double>> fresh = chain_from(m, tones, side.members.size(), above, limit);
        if (!fresh) continue;
        if (above) std::reverse(fresh->begin(), fresh->end());

        if (distinct_class_count(*fresh) < tones.size()) continue;
        std::vector<double> new_stack = *fresh;
        new_stack.push_back(m);
        stable_sort_by_key(new_stack, [](double p) { return p; }, kNanPitch);
        const double new_span = new_stack.back() - new_stack.front();
        if (!(new_span <= old_span || (new_span <= 12.0 && misread))) continue;
        const double rough = roughness_penalty(new_stack);
        if (rough < -50.0 && rough < roughness_penalty(old_stack) && !(misread && rough >= -68.0)) continue;
        // The chain moves one way from the melody, so its neighbours in the new stack are the
        // chain's consecutive pitches and the melody with the nearest one.
        if (clashes(*fresh, m)) continue;
        if (!above && over_below_ceiling(*fresh, context)) continue;
        if (above && context.forbid_parallel_perfects) {
            // A close chain up from the melody moves with it: where the style forbids parallels, the
            // stack is not rebuilt where that adds parallels with its neighbours and saves no wide leap,
            // unless the stack kept is heard as another chord than planned and the rebuilt one is not:
            // a parallel stays rather than the chord planned being lost.
            const std::vector<double> kept = chord_at(voices, melody, i);
            std::vector<double> rebuilt = kept;
            for (const auto& [v, pitch] : descending_assignment(side, *fresh)) rebuilt[v + 1] = pitch;
            const Motion was = motion_around(voices, melody, i, n, kept);
            const Motion now = motion_around(voices, melody, i, n, rebuilt);
            const bool loses_chord =
                heard_as_another_triad(kept, r, tones) && !heard_as_another_triad(rebuilt, r, tones);
            if (now.parallels > was.parallels && was.leaps <= now.leaps && !loses_chord) continue;
        }
        write_descending(voices, i, side, *fresh);
    }
}

void close_chord_revoice_pick(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_chord_revoice;
    if (context.style != StyleId::CloseHarmony || context.side_kind != Side::Below) return;
    if (!context.melody || context.melody->empty() || count < 3) return;
    const double floor = context.lower.value_or(0.0);
    const std::vector<Note>& melody = *context.melody;

    const std::size_t n = position_count(voices, melody);
    for (std::size_t i = 0; i < n; ++i) {
        const double m = melody[i].pitch;
        const SideVoices side = side_voices_at(voices, i, m, false);
        if (side.members.size() < 3) continue;
        std::vector<double> old;
        for (const auto& member : side.members) old.push_back(member.second);
        const double spread = *std::max_element(old.begin(), old.end()) - *std::min_element(old.begin(), old.end());
        if (!(spread > 12.0)) continue;
        const std::vector<double> tones = distinct_pitch_classes(old);
        const std::optional<std::vector<double>> fresh = chain_from(m, tones, old.size(), false, floor);
        if (!fresh) continue;
        if (!(fresh->front() - fresh->back() < spread)) continue;
        if (distinct_class_count(*fresh) < tones.size()) continue;
        if (clashes(*fresh, m)) continue;
        if (over_below_ceiling(*fresh, context)) continue;
        write_descending(voices, i, side, *fresh);
    }
}

}  // namespace cantor::engine
