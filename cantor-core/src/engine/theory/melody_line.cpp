#include "engine/theory/melody_line.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace cantor::engine {

namespace {

constexpr double kTolerance = 1e-6;

}  // namespace

double onset_window(double tempo) { return 0.03 * (tempo > 0.0 && std::isfinite(tempo) ? tempo : 120.0) / 60.0; }

std::optional<std::vector<Note>> melody_as_struck(const std::vector<Note>& melody, double tempo) {
    const double window = onset_window(tempo);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        if (std::isfinite(melody[i].start)) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return melody[a].start < melody[b].start; });
    std::optional<std::vector<Note>> struck;
    for (std::size_t g = 0; g < order.size();) {
        const double onset = melody[order[g]].start;
        // The shortest note struck at the onset, as it is read from there: a later note must start while it
        // sounds to be struck with it.
        double shortest = melody[order[g]].duration;
        std::size_t end = g + 1;
        for (; end < order.size(); ++end) {
            const Note& n = melody[order[end]];
            const double after = n.start - onset;
            if (!(after < kTolerance) && !(n.start <= onset + window && n.start < onset + shortest - kTolerance)) break;
            shortest = std::min(shortest, n.duration);
            if (after < kTolerance) continue;
            if (!struck) struck = melody;
            (*struck)[order[end]].start = onset;
        }
        g = end;
    }
    return struck;
}

std::optional<PlanPipelineRequest> with_melody_as_struck(const PlanPipelineRequest& request) {
    auto notes = melody_as_struck(request.input.melodyNotes, request.input.tempo);
    if (!notes) return std::nullopt;
    PlanPipelineRequest struck = request;
    struck.input.melodyNotes = std::move(*notes);
    return struck;
}

MelodyLine melody_line(const std::vector<Note>& melody) {
    MelodyLine line;
    std::vector<std::size_t> order(melody.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return melody[a].start < melody[b].start; });

    double latest_end = -std::numeric_limits<double>::infinity();
    for (const std::size_t i : order) {
        if (melody[i].start < latest_end - kTolerance) line.whole = false;
        latest_end = std::max(latest_end, melody[i].start + melody[i].duration);
    }
    if (line.whole) {
        line.notes = melody;
        line.line_note_of.resize(melody.size());
        std::iota(line.line_note_of.begin(), line.line_note_of.end(), std::size_t{0});
        return line;
    }

    line.line_note_of.assign(melody.size(), 0);
    // The onsets: runs of `order` starting within the tolerance of their first note, each with the note it
    // would give the line (the highest; of equal pitches the longest, then the first given).
    struct Onset {
        std::size_t from, to;  // into `order`
        std::size_t top;       // into `melody`
        double start;          // its first note's
    };
    std::vector<Onset> onsets;
    for (std::size_t g = 0; g < order.size();) {
        const double onset = melody[order[g]].start;
        Onset o{g, g, order[g], onset};
        for (; o.to < order.size() && melody[order[o.to]].start - onset < kTolerance; ++o.to) {
            const Note& n = melody[order[o.to]];
            const Note& k = melody[o.top];
            if (n.pitch > k.pitch || (n.pitch == k.pitch && n.duration > k.duration)) o.top = order[o.to];
        }
        onsets.push_back(o);
        g = o.to;
    }
    std::optional<std::size_t> held;    // the melody note the line holds
    std::optional<std::size_t> before;  // the one it held before that
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const Onset& o = onsets[k];
        const Note& top = melody[o.top];
        if (held && top.pitch < melody[*held].pitch && sounds_at(melody[*held], o.start)) {
            // Under the held note: beside the line, unless the held note rings on past the next onset (or, where
            // none follows, the note before it rang on into it): the tune went on under it.
            const Note& h = melody[*held];
            const bool rings = k + 1 < onsets.size() ? sounds_at(h, onsets[k + 1].start)
                                                     : before && sounds_at(melody[*before], h.start);
            if (!rings) {
                for (std::size_t i = o.from; i < o.to; ++i) {
                    line.line_note_of[order[i]] = line.notes.size() - 1;
                    line.entering.push_back(order[i]);
                }
                continue;
            }
        }
        // The line's note gives way to the next onset of the line: a note held on under it is heard beside it.
        // One let go there (within the tolerance) keeps its length.
        if (!line.notes.empty()) {
            Note& last = line.notes.back();
            if (last.start + last.duration > o.start + kTolerance) last.duration = o.start - last.start;
        }
        for (std::size_t i = o.from; i < o.to; ++i) line.line_note_of[order[i]] = line.notes.size();
        line.notes.push_back(top);
        before = held;
        held = o.top;
    }
    return line;
}

std::vector<PhraseBoundary> phrases_on_line(const std::vector<PhraseBoundary>& phrases, const MelodyLine& line) {
    std::vector<PhraseBoundary> renumbered = phrases;
    if (line.whole) return renumbered;
    for (PhraseBoundary& b : renumbered) {
        const double i = b.noteIndex;
        if (i >= 0.0 && i < static_cast<double>(line.line_note_of.size()) && std::floor(i) == i)
            b.noteIndex = static_cast<double>(line.line_note_of[static_cast<std::size_t>(i)]);
    }
    return renumbered;
}

bool strikes_beside_line(const MelodyLine& line, std::size_t melody_notes) {
    return !line.whole && (!line.entering.empty() || line.notes.size() != melody_notes);
}

void put_melody_line(OracleInput& input, const MelodyLine& line) {
    if (line.whole) return;
    input.melodyNotes = line.notes;
    input.melodyPitches.clear();
    for (const Note& note : line.notes) input.melodyPitches.push_back(note.pitch);
}

}  // namespace cantor::engine
