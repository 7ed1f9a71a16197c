#include "engine/theory/melody_line.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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
    for (std::size_t g = 0; g < order.size();) {
        const double onset = melody[order[g]].start;
        std::size_t end = g;
        std::size_t kept = order[g];
        for (; end < order.size() && melody[order[end]].start - onset < kTolerance; ++end) {
            const Note& n = melody[order[end]];
            const Note& k = melody[kept];
            if (n.pitch > k.pitch || (n.pitch == k.pitch && n.duration > k.duration)) kept = order[end];
            line.line_note_of[order[end]] = line.notes.size();
        }
        Note note = melody[kept];
        // The line's note gives way to the next onset: a note held on under it is heard beside the line.
        if (end < order.size()) note.duration = std::min(note.duration, melody[order[end]].start - note.start);
        line.notes.push_back(std::move(note));
        g = end;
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

void put_melody_line(OracleInput& input, const MelodyLine& line) {
    if (line.whole) return;
    input.melodyNotes = line.notes;
    input.melodyPitches.clear();
    for (const Note& note : line.notes) input.melodyPitches.push_back(note.pitch);
}

}  // namespace cantor::engine
