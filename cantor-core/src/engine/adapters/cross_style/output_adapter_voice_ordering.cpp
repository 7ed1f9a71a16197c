/*
 * Goes through the first voice's notes once and exchanges pitches in place with the overlapping
 * notes of the second, so each comparison sees the results of earlier swaps.
 */
#include "engine/adapters/cross_style/output_adapter_voice_ordering.hpp"

#include <utility>

#include "engine/base/engine_error.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

void output_adapter_voice_ordering(std::vector<Voice>& voices, std::size_t count, std::size_t first,
                                   std::size_t second, Side side) {
    (void)count;
    if (first >= voices.size()) invariant_failed("voice index within the voices");
    // An empty first voice returns before the second index is checked.
    if (voices[first].notes.empty()) return;
    if (second >= voices.size()) invariant_failed("voice index within the voices");
    std::vector<Note>& partners = voices[second].notes;
    const bool below = side == Side::Below;
    // Only pitches are swapped, so the partner voice is indexed once for all its look-ups.
    const OverlapPartnerIndex partner_at(partners);
    for (Note& n : voices[first].notes) {
        const auto k = partner_at.at(n.start, n.duration);
        if (!k) continue;
        Note& m = partners[*k];
        // For below, first notes 60 and 64 sharing partner 62 become 62 and 64 with partner 60:
        // the second test already reads 60. Equal pitches pass the test, but swapping them changes
        // nothing.
        const bool swap = below ? n.pitch <= m.pitch : n.pitch >= m.pitch;
        if (swap) std::swap(n.pitch, m.pitch);
    }
}

}  // namespace cantor::engine
