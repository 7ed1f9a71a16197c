// Neighbouring added voices a whole tone apart high in the register rub; the higher of the pair
// steps away by the smallest move that makes no new rub with the melody or another voice.
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Splits the voices so that only neighbours on the same side of the melody are paired. For both
// sides with three voices and one above, the groups are {0} and {1, 2}; a group with fewer than
// two voices yields no pair.
std::vector<std::vector<std::size_t>> voice_groups(std::size_t n, Side side, std::optional<double> upper_count) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < n; ++i) all.push_back(i);
    if (side == Side::Above || side == Side::Below) return {all};
    const double fallback = side == Side::Both ? 1.0 : 0.0;
    const double u = upper_count.value_or(fallback);
    const double k_value = std::trunc(std::max(0.0, std::min(u, static_cast<double>(n))));
    const std::size_t k = std::isnan(k_value) ? 0 : static_cast<std::size_t>(k_value);
    // The second group begins where the first ends; a count of zero or less leaves the first empty
    // and puts every voice in the second.
    const std::size_t start = std::isnan(u) || u <= 0.0 ? 0 : static_cast<std::size_t>(std::min(u, static_cast<double>(n)));
    std::vector<std::size_t> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<std::size_t> second;
    for (std::size_t i = start; i < n && second.size() < n - k; ++i) second.push_back(i);
    return {first, second};
}

}  // namespace

// Moves are written at once, so a voice shifted in one pair is read at its new pitch when it meets
// its next neighbour.
void final_pass_smooth_pop_upper_m2_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (context.side_kind == Side::None || !context.melody || context.melody->empty()) return;
    const std::size_t n = std::min(count, voices.size());
    static const AdapterBounds kDefaultBounds{};
    const AdapterBounds& bounds = context.bounds ? *context.bounds : kDefaultBounds;
    const std::vector<double>* palette = context.scale && !context.scale->empty() ? context.scale : nullptr;
    const double bass_index = context.pivot.value_or(bounds.bass_voice_index);
    const double bass_floor = context.lower.value_or(bounds.bass_floor);
    const double upper_floor = context.params_as<SmoothPopUpperM2Params>().upper_floor;
    // Smallest moves first, upward before downward at the same size.
    static constexpr double kSteps[16] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8};
    for (const std::vector<std::size_t>& group : voice_groups(n, context.side_kind, context.above_voice_count)) {
        for (std::size_t g = 0; g + 1 < group.size(); ++g) {
            const std::size_t a = group[g], b = group[g + 1];
            const std::size_t notes = std::min(voices[a].notes.size(), voices[b].notes.size());
            for (std::size_t i = 0; i < notes; ++i) {
                const double l = voices[a].notes[i].pitch, m = voices[b].notes[i].pitch;
                // Only an exact whole tone whose higher note is 65 or more is treated: 63 with 65
                // qualifies, 62 with 64 does not, and neither does a pair 14 apart.
                if (!(std::max(l, m) >= 65.0) || std::fabs(l - m) != 2.0) continue;
                const std::size_t v = l >= m ? a : b;
                const double p = std::max(l, m), other = std::min(l, m);
                const bool below = voice_is_below(bounds, static_cast<double>(v));
                const double ceiling = below ? bounds.below_ceiling : bounds.above_ceiling;
                const double floor = static_cast<double>(v) == bass_index ? bass_floor : upper_floor;
                const double r = melody_note_for(*context.melody, i, voices[v].notes[i].start)->pitch;
                for (double s : kSteps) {
                    const double x = p + s;
                    // The voice must stay on its own side of the melody, and meeting it in unison
                    // is refused too.
                    if (below ? !(x < r) : !(x > r)) continue;
                    if (!(floor <= x && x <= ceiling)) continue;
                    if (palette && !contains_value(*palette, pitch_class(x))) continue;
                    const double dm = std::fabs(x - r), rm = fmod12(dm);
                    // Near the melody, semitones and whole tones are both refused; beyond five
                    // semitones this test lets everything through, so 13 away is accepted.
                    if (dm <= 5.0 && (rm == 1.0 || rm == 2.0 || rm == 10.0 || rm == 11.0)) continue;
                    // Stops the voice from landing a whole tone on the other side of its partner:
                    // with 65 and 67, the step -4 would give 63.
                    if (std::fabs(x - other) == 2.0) continue;
                    bool rubs = false;
                    for (std::size_t w = 0; w < n && !rubs; ++w) {
                        if (w == v || voices[w].notes.empty()) continue;
                        // A voice with fewer notes is represented by its last one. Unlike the
                        // melody test, a semitone here counts in any octave.
                        const double f = voices[w].notes[std::min(i, voices[w].notes.size() - 1)].pitch;
                        const double rw = fmod12(std::fabs(x - f));
                        rubs = x == f || rw == 1.0 || rw == 11.0;
                    }
                    if (rubs) continue;
                    // The first step to pass every test is taken; if all sixteen fail, the pair
                    // keeps its whole tone.
                    voices[v].notes[i].pitch = x;
                    break;
                }
            }
        }
    }
}

}  // namespace cantor::engine
