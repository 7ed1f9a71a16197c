/*
 * Walks the slots from the second on and shifts the voices lying under the melody by whole octaves
 * when that shortens their combined path from the slot before. For each slot it gathers those
 * voices from high to low, lists their octave positions, searches the falling combinations and
 * writes the best one back in place. Slots must run in rising order, because each choice is
 * measured from pitches that the previous step may just have rewritten.
 */
#include "engine/adapters/cross_style/output_adapter_below_register_continuity.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

// Depth-first search over one candidate per record. The choice vector is overwritten as the search
// backtracks, so a complete pick has to be copied into best. The records are held by reference and
// must outlive the search.
struct Search {
    const std::vector<OctaveCandidates>& records;
    std::vector<double> choice;
    std::optional<std::vector<double>> best;
    double best_total = 0.0;
    double best_spread = 0.0;

    void visit(std::size_t r, double total, double spread) {
        if (r == records.size()) {
            if (!best || total < best_total || (total == best_total && spread < best_spread)) {
                best = choice;
                best_total = total;
                best_spread = spread;
            }
            return;
        }
        for (double p : records[r].pitches) {
            if (r > 0 && !(p < choice[r - 1])) break;  // ascending: every later one is higher still
            const double motion = std::fabs(p - records[r].previous);
            choice[r] = p;
            visit(r + 1, total + motion, std::max(spread, motion));
        }
    }
};

std::vector<double> voice_pitches_at(const std::vector<Voice>& voices, std::size_t n, std::size_t slot) {
    std::vector<double> out;
    for (std::size_t v = 0; v < n; ++v) {
        if (slot < voices[v].notes.size()) out.push_back(voices[v].notes[slot].pitch);
    }
    return out;
}

}  // namespace

std::vector<OctaveCandidates> below_voice_octave_candidates(const std::vector<OctaveCandidates>& low_voices,
                                                            double m, double floor, double ceiling) {
    std::vector<OctaveCandidates> out;
    for (const OctaveCandidates& low : low_voices) {
        OctaveCandidates record = low;
        record.pitches.clear();
        const double c = low.current;
        const double from = std::max(std::min(c, m - 24.0), floor);
        const double top = std::min(m - 1.0, ceiling);
        // The lowest pitch of c's class at or above from. With c = 64, m = 72 and floor 40, from
        // is 48 and pitch_class(16) is 4, so the candidates are 52 and 64 under a top of 71.
        double p = from + pitch_class(c - from);
        for (int k = 0; k < 11 && p <= top; ++k, p += 12.0) record.pitches.push_back(p);
        out.push_back(std::move(record));
    }
    return out;
}

std::optional<std::vector<double>> best_descending_assignment(const std::vector<OctaveCandidates>& records) {
    // A record without candidates leaves the search with no result, and the caller then keeps the
    // slot as it is.
    Search search{records, std::vector<double>(records.size(), 0.0), std::nullopt};
    search.visit(0, 0.0, 0.0);
    return search.best;
}

std::optional<double> bottom_gap(std::vector<double> pitches) {
    if (pitches.size() < 2) return std::nullopt;
    std::stable_sort(pitches.begin(), pitches.end());
    return pitches[1] - pitches[0];
}

void output_adapter_below_register_continuity(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.style != StyleId::BasicTriads && c.style != StyleId::SmoothPopChords) return;
    const std::size_t n = std::min(count, voices.size());
    if (!c.melody || c.melody->empty() || n < 2) return;
    const std::vector<Note>& melody = *c.melody;
    std::size_t slots = melody.size();
    for (std::size_t v = 0; v < n; ++v) slots = std::min(slots, voices[v].notes.size());
    const double floor = c.lower.value_or(0.0);
    const double ceiling = c.bounds && (c.accessors & kSideBound) ? ceiling_for_side(*c.bounds, Side::Below) : 127.0;

    for (std::size_t i = 1; i < slots; ++i) {
        const double m = melody[i].pitch;
        std::vector<OctaveCandidates> low;
        for (std::size_t v = 0; v < n; ++v) {
            const double p = voices[v].notes[i].pitch;
            if (p < m) low.push_back({{}, v, p, voices[v].notes[i - 1].pitch});
        }
        std::stable_sort(low.begin(), low.end(),
                         [](const OctaveCandidates& a, const OctaveCandidates& b) { return a.current > b.current; });
        const auto records = below_voice_octave_candidates(low, m, floor, ceiling);
        if (records.size() < 2) continue;
        const auto best = best_descending_assignment(records);
        if (!best) continue;
        double total = 0.0, current_total = 0.0;
        for (std::size_t r = 0; r < records.size(); ++r) {
            total += std::fabs((*best)[r] - records[r].previous);
            current_total += std::fabs(records[r].current - records[r].previous);
        }
        // Equal motion is not enough: the current pitches stay unless the new ones are strictly
        // nearer.
        if (!(total < current_total)) continue;
        const auto g0 = bottom_gap(voice_pitches_at(voices, n, i - 1));
        if (g0) {
            std::vector<double> now = voice_pitches_at(voices, n, i);
            const auto g1 = bottom_gap(now);
            for (std::size_t r = 0; r < records.size(); ++r) {
                // Matching by value may hit another voice that was just given this pitch, but the
                // collection of pitches comes out the same, and bottom_gap depends on nothing
                // else.
                const auto at = std::find(now.begin(), now.end(), records[r].current);
                if (at != now.end()) *at = (*best)[r];
            }
            const auto g2 = bottom_gap(now);
            // Refuses a move that makes the gap between the two lowest voices change more than it
            // does now. With a gap of 7 before and 12 now, a new gap of 19 is a change of 12
            // against 5, so the slot is left alone.
            if (g1 && g2 && std::fabs(*g2 - *g0) > std::fabs(*g1 - *g0)) continue;
        }
        for (std::size_t r = 0; r < records.size(); ++r) voices[records[r].voice].notes[i].pitch = (*best)[r];
    }
}

}  // namespace cantor::engine
