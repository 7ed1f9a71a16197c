/*
 * Respaces the chord voices under or over each melody note by trying octave shifts. For each
 * position it builds up to two pitches per voice, combines them into whole voicings, drops those
 * that are too wide or too close, and picks one by score. The chosen pitches are written back to
 * the voices and to the matching chord slot. Voices must be ordered from highest to lowest,
 * because the spacing checks read them in that order.
 */
#include "engine/repair/apply_chord_bed_spread_cleanup.hpp"

#include <cmath>

#include "engine/records/advanced_shaping_intent.hpp"
#include <utility>

namespace cantor::engine {

std::vector<Side> voice_sides(const std::vector<GeneratedVoice>& lines, Side placement, std::optional<double> aboveCount) {
    std::vector<Side> sides;
    sides.reserve(lines.size());
    for (const GeneratedVoice& line : lines) {
        // Uses the line's own voiceIndex, not its place in the vector. With both sides and no
        // count given, only indices below 1 are above.
        const bool above = placement == Side::Above ||
                           (placement == Side::Both && line.voiceIndex < aboveCount.value_or(1.0));
        sides.push_back(above ? Side::Above : Side::Below);
    }
    return sides;
}

std::vector<double> spread_candidates(const GeneratedVoice& line, std::size_t position, double melodyPitch,
                                      Side side, const std::string& mode) {
    const double d = line.notes.at(position).pitch;
    // The present pitch is kept without a range check, so each voice has at least one choice.
    std::vector<double> out{d};
    const bool above = side == Side::Above;
    // Open moves a voice an octave away from the melody, compact an octave toward it.
    const double step = mode == "open" ? (above ? 12.0 : -12.0) : (above ? -12.0 : 12.0);
    const double c = d + step;
    // The shifted pitch must stay on its own side, two semitones clear. Under a melody of 72, 55
    // may rise to 67, but 67 may not rise to 79.
    if (c >= 40 && c <= 108 && (above ? c >= melodyPitch + 2 : c <= melodyPitch - 2)) out.push_back(c);
    return out;
}

std::vector<std::vector<double>> voicing_product(const std::vector<std::vector<double>>& candidates) {
    // Starts with one empty prefix; with no prefix at all the product would stay empty. {{60, 72},
    // {55}} gives {60, 55} and {72, 55}.
    std::vector<std::vector<double>> out{{}};
    for (const std::vector<double>& choices : candidates) {
        std::vector<std::vector<double>> next;
        next.reserve(out.size() * choices.size());
        for (const std::vector<double>& prefix : out)
            for (double c : choices) {
                std::vector<double> v = prefix;
                v.push_back(c);
                next.push_back(std::move(v));
            }
        out = std::move(next);
    }
    return out;
}

std::vector<std::vector<double>> keep_playable_voicings(const std::vector<std::vector<double>>& voicings,
                                                        const std::vector<Side>& sides) {
    bool sameSide = true;
    for (const Side s : sides)
        if (s != sides.front()) sameSide = false;
    const double spanLimit = sameSide ? 28.0 : 36.0;
    std::vector<std::vector<double>> out;
    for (const std::vector<double>& v : voicings) {
        // Calling front or back on an empty vector is undefined, so this test comes first.
        if (v.empty()) continue;
        // First minus last is the full span only because the loop below also demands descending
        // pitches.
        bool ok = v.front() - v.back() <= spanLimit;
        for (std::size_t k = 1; k < v.size() && ok; ++k)
            if (!(v[k - 1] - v[k] >= 2)) ok = false;
        if (ok) out.push_back(v);
    }
    return out;
}

double voicing_score(const std::vector<double>& voicing, const std::vector<double>& current, double melodyPitch,
                     const std::string& mode) {
    double motion = 0;
    double distance = 0;
    for (std::size_t k = 0; k < voicing.size(); ++k) {
        motion += std::fabs(voicing[k] - current.at(k));
        distance += std::fabs(voicing[k] - melodyPitch);
    }
    distance *= 10;
    // In compact mode closeness outweighs movement: under a melody of 72, moving 55 to 67 scores
    // 12 + 50 = 62, while staying scores 170.
    return mode == "compact" ? motion + distance : motion * 0.5 - distance;
}

void apply_chord_bed_spread_cleanup(std::vector<GeneratedVoice>& lines, std::vector<ChordPitchSlot>& chordSlots,
                                    const OracleInput& input) {
    if (input.styleId != StyleId::BasicTriads && input.styleId != StyleId::SmoothPopChords) return;
    const std::string mode(shaping_spread_setting(input.advancedShaping));
    if (mode != "compact" && mode != "open") return;
    if (lines.empty()) return;
    const std::vector<Side> sides = voice_sides(lines, input.side, input.aboveVoiceCount);

    for (std::size_t i = 0; i < lines[0].notes.size(); ++i) {
        if (i >= input.melodyPitches.size()) continue;
        // The notes are indexed without bounds checks below, so a position that some voice lacks
        // is skipped whole.
        bool complete = true;
        for (const GeneratedVoice& line : lines)
            if (i >= line.notes.size()) complete = false;
        if (!complete) continue;
        const double x = input.melodyPitches[i];
        std::vector<double> current;
        std::vector<std::vector<double>> candidates;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            current.push_back(lines[k].notes[i].pitch);
            candidates.push_back(spread_candidates(lines[k], i, x, sides[k], mode));
        }
        std::vector<std::vector<double>> playable = keep_playable_voicings(voicing_product(candidates), sides);
        // With no playable voicing, both the notes and the chord slot keep their pitches.
        if (playable.empty()) continue;
        if (playable.size() > 1) {
            // Stable insertion by ascending score; a NaN score compares as not less, which a library
            // sort could not be given safely.
            std::vector<double> scores;
            for (const auto& v : playable) scores.push_back(voicing_score(v, current, x, mode));
            for (std::size_t a = 1; a < playable.size(); ++a) {
                // The strict comparison leaves ties in product order, where the present voicing
                // comes first if it is playable. Scores and voicings are swapped together to stay
                // paired.
                for (std::size_t b = a; b > 0 && scores[b] < scores[b - 1]; --b) {
                    std::swap(scores[b], scores[b - 1]);
                    std::swap(playable[b], playable[b - 1]);
                }
            }
        }
        const std::vector<double>& chosen = mode == "compact" ? playable.front() : playable.back();
        for (std::size_t k = 0; k < lines.size(); ++k) lines[k].notes[i].pitch = chosen[k];
        // Keeps the chord slot equal to the notes just written; there may be fewer slots than
        // positions.
        if (i < chordSlots.size()) chordSlots[i].pitches = chosen;
    }
}

}  // namespace cantor::engine
