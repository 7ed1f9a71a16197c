/*
 * Ranks the voices by their mean distance from the first melody pitch, renumbers them in that
 * order, then hands neighbouring pairs to output_adapter_voice_ordering. Ranking comes first
 * because the pair passes work on list positions. For side Both there is no ranking: the list is
 * split by position into an upper and a lower group, and no pair spans the split.
 */
#include "engine/adapters/shared/order_voices_by_side.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "engine/adapters/cross_style/output_adapter_voice_ordering.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine {

double melody_distance_key(const Voice& voice, double reference) {
    if (voice.notes.empty()) return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (const Note& n : voice.notes) sum += std::fabs(n.pitch - reference);
    return sum / static_cast<double>(voice.notes.size());
}

bool melody_distance_order(const Voice& a, const Voice& b, double reference) {
    return melody_distance_key(a, reference) < melody_distance_key(b, reference);
}

namespace {

// Size of the upper group for side "both": the above count (1 when absent) within [0, n], whole.
std::size_t upper_group_size(std::optional<double> above, std::size_t n) {
    const double a = above.value_or(1.0);
    if (std::isnan(a)) return 0;
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    // With n = 3, 2.7 gives 2, 5 gives 3 and -1 gives 0.
    const double e = a < static_cast<double>(n) ? a : static_cast<double>(n);
    return e > 0.0 ? static_cast<std::size_t>(e) : 0;
}

void order_pairs(std::vector<Voice>& voices, std::size_t from, std::size_t to, Side side) {
    // Testing i + 1 < to keeps an empty range with to = 0 from wrapping; 0 to 3 visits (0,1), then
    // (1,2).
    for (std::size_t i = from; i + 1 < to; ++i) output_adapter_voice_ordering(voices, voices.size(), i, i + 1, side);
}

}  // namespace

std::vector<Voice> order_voices_by_side(std::vector<Voice> voices, const AdapterContext& context) {
    const bool both = context.side_kind == Side::Both;
    // Side None passes this test too, so its voices are sorted and renamed although no pair pass
    // follows.
    if (context.melody && !both && voices.size() >= 2 && !context.melody->empty()) {
        const double reference = context.melody->front().pitch;
        stable_order_by(voices, [reference](const Voice& a, const Voice& b) {
            return melody_distance_order(a, b, reference);
        });
        for (std::size_t i = 0; i < voices.size(); ++i) voices[i].id = "harmony-" + std::to_string(i + 1);
    }
    if (voices.size() < 2) return voices;
    const Side side = context.side_kind;
    const std::size_t n = voices.size();
    if (side == Side::Above || side == Side::Below) {
        order_pairs(voices, 0, n, side);
    } else if (side == Side::Both) {
        const std::size_t q = upper_group_size(context.above_voice_count, n);
        order_pairs(voices, 0, q, Side::Above);
        order_pairs(voices, q, n, Side::Below);
    }
    return voices;
}

}  // namespace cantor::engine
