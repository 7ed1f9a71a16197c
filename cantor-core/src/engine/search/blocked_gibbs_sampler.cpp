/*
 * Chooses a new pitch for one note of a generated voice, and separately turns refinement blocks
 * into a short list of note and voice pairs to work on. A refinement gathers the note's
 * surroundings into a context, lists candidate pitches from it, scores each against the
 * neighbouring notes, the melody, the chord and the other voices, and writes the selected one into
 * a copy of the voices. The candidate list falls back from strict rules to looser ones. Indices
 * travel as doubles and are checked before they are cast, and a note's start serves directly as
 * its index into the melody.
 */
#include "engine/search/blocked_gibbs_sampler.hpp"

#include <algorithm>
#include <cmath>

#include "engine/search/candidate_scoring.hpp"
#include "engine/records/melodic_placement.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// NaN fails the first comparison; infinity equals its own floor, so it needs the separate test.
bool whole_index(double i) { return i >= 0 && std::isfinite(i) && i == std::floor(i); }

double melody_at(const std::vector<double>& melody, double i) {
    if (!whole_index(i) || i >= static_cast<double>(melody.size())) return NAN;
    return melody[static_cast<std::size_t>(i)];
}

// An index outside the voices or notes gives no value, so callers may ask for the note before the
// first or after the last without a check of their own.
std::optional<double> pitch_at(const std::vector<GeneratedVoice>& voices, double b, double i) {
    if (!whole_index(b) || !whole_index(i) || b >= static_cast<double>(voices.size())) return std::nullopt;
    const auto& notes = voices[static_cast<std::size_t>(b)].notes;
    if (i >= static_cast<double>(notes.size())) return std::nullopt;
    return notes[static_cast<std::size_t>(i)].pitch;
}

bool melodic_line(const VoiceLeadingProfile& p) { return p.candidateStrategy == "melodic-line"; }

// Scores one melodic step by its size in semitones. In the melodic-line strategy anything wider
// than 2 loses more: a move of 3 scores 1 - 2 = -1, one of 5 scores -3 - 4 = -7, and one of 9
// scores -8 - 6 = -14.
double motion_base(double from, double to, const VoiceLeadingProfile& p) {
    const double m = std::fabs(to - from);
    double s;
    if (to == from) s = p.commonToneBonus;
    else if (m <= 2) s = p.preferStepwise ? p.stepwiseBonus : 3;
    else if (m <= 4) s = 1;
    else if (m <= 7) s = -3;
    else s = -8;
    if (melodic_line(p) && m > 2) s += m <= 4 ? -2 : (m <= 7 ? -4 : -6);
    return s;
}

// A voice that stands still is opposite to nothing, so holding a note earns no contrary-motion
// bonus.
bool opposite(double a, double b) { return (a < 0 && 0 < b) || (b < 0 && 0 < a); }

// The melodic line's placement rule for a pitch d above the melody (negative: below it).
bool melody_spacing_ok(double d, MelodicPlacement placement, double spacing) {
    // For any other placement a unison passes although it is nearer than the spacing: with a
    // spacing of 2, a distance of 0 is accepted and 1 is refused. Below and Above refuse the
    // unison whenever the spacing is positive.
    if (placement == MelodicPlacement::Below) return d <= -spacing;
    if (placement == MelodicPlacement::Above) return d >= spacing;
    return d == 0 || std::fabs(d) >= spacing;
}

}  // namespace

// Orders motion by likeness: 2 against -1 gives 0, 0 against 3 gives 1, 2 against 5 gives 2, and 2
// against 2 gives 3. Two voices that both stand still also give 3. The scores penalise from 2
// upwards, so the order of these values matters.
double melody_motion_class(double a, double v) {
    if (a != 0 && v != 0 && (a > 0) != (v > 0)) return 0;
    if ((a == 0) != (v == 0)) return 1;
    if (a != 0 && v != 0) return a == v ? 3 : 2;
    return 3;
}

// Scores the move from the previous note into x. Without a previous note it gives 0, so a first
// note is judged by its other terms alone.
double incoming_motion_score(double x, double b, double c, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const VoiceLeadingProfile& p) {
    if (!(b >= 0) || c == 0) return 0.0;
    const auto prev = pitch_at(voices, b, c - 1);
    if (!prev) return 0.0;
    const double l = *prev;
    const double diff = x - l, m = std::fabs(diff);
    double s = motion_base(l, x, p);
    if (c > 0 && static_cast<double>(melody.size()) > c - 1 && static_cast<double>(melody.size()) > c) {
        const double mb = melody_at(melody, c - 1), mh = melody_at(melody, c), mm = mh - mb;
        if (is_parallel_perfect_as_written(mb, l, mh, x)) s += p.parallelPerfectPenalty;
        if (opposite(diff, mm)) s += p.contraryMotionBonus;
        if (melodic_line(p) && melody_motion_class(mm, diff) >= 2) s += p.parallelMotionPenalty.value_or(0);
    }
    // After a leap of more than 4 semitones the line should turn back by step. After 60 to 67, an
    // x of 65 earns the recovery bonus, while 69 goes on the same way and 72 moves too far, so
    // both lose 10.
    if (c >= 2 && p.requireLeapRecovery) {
        const auto before = pitch_at(voices, b, c - 2);
        if (before && std::fabs(l - *before) > 4) {
            if (m > 2) {
                s += -10;
            } else {
                const double leapDir = l > *before ? 1 : -1;
                const double newDir = x > l ? 1 : -1;
                s += leapDir != newDir ? p.leapRecoveryBonus : -10;
            }
        }
    }
    return s;
}

// The mirror of the incoming score: x is now the note being left. It has no leap-recovery term,
// and a next pitch of 0 counts as no note.
double outgoing_motion_score(double x, double b, double c, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const VoiceLeadingProfile& p) {
    if (!(b >= 0)) return 0.0;
    const auto next = pitch_at(voices, b, c + 1);
    if (!next || *next == 0) return 0.0;
    const double h = *next;
    const double diff = h - x;
    double s = motion_base(x, h, p);
    if (static_cast<double>(melody.size()) > c && static_cast<double>(melody.size()) > c + 1) {
        const double mh = melody_at(melody, c), mn = melody_at(melody, c + 1), mm = mn - mh;
        if (is_parallel_perfect_as_written(mh, x, mn, h)) s += p.parallelPerfectPenalty;
        if (opposite(diff, mm)) s += p.contraryMotionBonus;
        if (melodic_line(p) && melody_motion_class(mm, diff) >= 2) s += p.parallelMotionPenalty.value_or(0);
    }
    return s;
}

// Asks whether moving from p to x makes a parallel perfect with any other voice's own move. A
// voice without a previous pitch has no move to compare and is passed over.
bool find_parallel_with_other_voices(double p, double x, const std::vector<OtherVoiceNote>& others) {
    for (const auto& o : others) {
        if (o.previousPitch && is_parallel_perfect_as_written(p, *o.previousPitch, x, o.pitch)) return true;
    }
    return false;
}

// Adds up independent terms, higher being better. x is passed in and the pitch stored at c in this
// voice is not read, so candidates can be compared without writing them into the voices.
double score_gibbs_candidate(double x, double b, double c, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const HarmonicSkeleton& skeleton,
                             const VoiceLeadingProfile& p, const std::vector<OtherVoiceNote>& others) {
    double total = incoming_motion_score(x, b, c, voices, melody, p) + outgoing_motion_score(x, b, c, voices, melody, p);
    // The first state at position c settles the chord term; the loop stops there whether or not x
    // is a chord tone.
    for (const auto& state : skeleton.skeleton) {
        if (state.position == c) {
            if (contains_value(numeral_chord_template(state.chord, skeleton.tonic, skeleton.isMinor), pitch_class(x))) {
                total += 4;
            }
            break;
        }
    }
    if (p.thirdSixthBonus && *p.thirdSixthBonus > 0 && static_cast<double>(melody.size()) > c) {
        // The distance is folded into one octave, so 16 semitones count as 4 and earn the bonus
        // just as 4 does.
        const double d = std::fmod(std::fabs(x - melody_at(melody, c)), 12.0);
        if (d == 3 || d == 4 || d == 8 || d == 9) total += *p.thirdSixthBonus;
    }
    // Voices run from the highest down, so x must not rise over voice b - 1 or fall under voice b
    // + 1. Equal pitches cost nothing, and the 100 is charged once even if both neighbours are
    // crossed.
    const auto above = b > 0 ? pitch_at(voices, b - 1, c) : std::nullopt;
    const auto below = b < static_cast<double>(voices.size()) - 1 ? pitch_at(voices, b + 1, c) : std::nullopt;
    if (above && x > *above) total += -100;
    else if (below && *below > x) total += -100;
    // The penalty is added once however many voices run parallel with x.
    if (!others.empty() && c > 0) {
        if (const auto prev = pitch_at(voices, b, c - 1)) {
            if (find_parallel_with_other_voices(*prev, x, others)) total += p.parallelPerfectPenalty;
        }
    }
    if (!others.empty() && p.maxVoiceSpacing) {
        const double w = *p.maxVoiceSpacing;
        for (const auto& o : others) {
            // Each semitone beyond the limit costs 2, for each other voice: with a limit of 12, a
            // distance of 15 costs 6.
            const double A = std::fabs(x - o.pitch);
            if (A > w) total -= 2 * (A - w);
        }
    }
    return total;
}

void filter_min_melody_distance(std::vector<double>& list, double melody, MelodicPlacement placement,
                                double min_distance) {
    std::erase_if(list, [&](double x) { return !melody_spacing_ok(x - melody, placement, min_distance); });
}

// Where a scale is given, a chord tone outside it is dropped, so the list can come back empty even
// for a wide range.
std::vector<double> chord_tone_pitches_in_range(const std::string& numeral, double low, double high, double tonic,
                                                bool isMinor, const std::optional<std::vector<double>>& scale) {
    const std::vector<double> tones = numeral_chord_template(numeral, tonic, isMinor);
    std::vector<double> out;
    scan_pitches(low, high, [&](double x) {
        const double c = pitch_class(x);
        if (contains_value(tones, c) && (!scale || contains_value(*scale, c))) out.push_back(x);
    });
    return out;
}

// Never empties a list that had something in it: if all candidates would go, the list comes back
// as it was. The result may therefore still hold parallels, and the scores have to weigh them.
// Without a neighbour on either side, or where the profile allows parallels, nothing is filtered
// at all.
std::vector<double> filter_parallel_perfects(const std::vector<double>& list, const GibbsNoteContext& ctx) {
    if (ctx.profile.allowParallelPerfects || !(ctx.previousPitch || ctx.nextPitch)) return list;
    std::vector<double> kept;
    for (double x : list) {
        // The move window is part of the same filter, so it too is dropped when the early return
        // applies or when nothing would survive.
        bool drop = std::fabs(x - ctx.currentPitch) > ctx.moveWindow;
        if (!drop && ctx.previousPitch && ctx.melodyBefore && ctx.melodyPitch) {
            const double prev = *ctx.previousPitch, mb = *ctx.melodyBefore, m = *ctx.melodyPitch;
            drop = is_parallel_perfect_as_written(mb, prev, m, x);
        }
        if (!drop && ctx.previousPitch) {
            const double prev = *ctx.previousPitch;
            for (const auto& o : ctx.otherVoices) {
                if (!o.previousPitch) continue;
                if (is_parallel_perfect_as_written(*o.previousPitch, prev, o.pitch, x)) {
                    drop = true;
                    break;
                }
            }
        }
        // Looks ahead as well: x may be fine to arrive at and still form a parallel with the
        // melody when the voice moves on to its next note.
        if (!drop && ctx.nextPitch && ctx.melodyPitch && ctx.melodyAfter) {
            const double m = *ctx.melodyPitch, ma = *ctx.melodyAfter, nx = *ctx.nextPitch;
            drop = is_parallel_perfect_as_written(m, x, ma, nx);
        }
        if (!drop) kept.push_back(x);
    }
    return kept.empty() ? list : kept;
}

namespace {

// The last fallback of the other strategies and the whole method for the rest. Its side filter has
// no fallback of its own, so the result may be empty, and the caller then leaves the note alone.
std::vector<double> chord_tone_path(const std::string& numeral, const VoiceRange& range, double tonic, bool isMinor,
                                    const GibbsNoteContext& ctx) {
    std::vector<double> list =
        filter_parallel_perfects(chord_tone_pitches_in_range(numeral, range.min, range.max, tonic, isMinor,
                                                             ctx.scalePitchClasses),
                                 ctx);
    // A lone voice stays on the side of the melody where it is now, 2 to 24 semitones away: with a
    // melody of 67 and a current pitch of 64 it may take chord tones from 43 to 65. If the two are
    // equal, the previous pitch decides, and without one the voice goes below.
    if (ctx.otherVoices.empty() && ctx.melodyPitch) {
        const double m = *ctx.melodyPitch;
        bool below;
        if (m > ctx.currentPitch) below = true;
        else if (m < ctx.currentPitch) below = false;
        else below = !ctx.previousPitch || m > *ctx.previousPitch;
        std::vector<double> kept;
        for (double x : list) {
            const double d = x - m;
            if (std::fabs(d) >= 2 && std::fabs(d) <= 24 && (below ? d <= -2 : d >= 2)) kept.push_back(x);
        }
        list = std::move(kept);
    }
    return list;
}

}  // namespace

// Tries the profile's strategy from strict to loose and returns the first list that is not empty.
// Both melody strategies need a melody pitch; without one the chord tones decide directly.
std::vector<double> gibbs_note_candidates(double n, const std::string& numeral, const VoiceRange& range, double tonic,
                                          bool isMinor, const GibbsNoteContext& ctx) {
    const VoiceLeadingProfile& p = ctx.profile;
    const double low = range.min, high = range.max;
    auto scale_ok = [&](double x) { return !ctx.scalePitchClasses || contains_value(*ctx.scalePitchClasses, pitch_class(x)); };
    if (p.candidateStrategy == "melody-interval" && p.preferredIntervals && !p.preferredIntervals->empty() &&
        ctx.melodyPitch) {
        const double m = *ctx.melodyPitch;
        const auto& I = *p.preferredIntervals;
        std::vector<double> list;
        for (double i : I) {
            const double x = m + i;
            // The range is tightened to 40 to 84 here, so 36 to 90 is read as 40 to 84. A NaN
            // bound leaves its side open. The chord-tone fallbacks use the range as given.
            if (!std::isnan(low) && x < js_max(low, 40)) continue;
            if (!std::isnan(high) && x > js_min(high, 84)) continue;
            if (!scale_ok(x) || x == m) continue;
            list.push_back(x);
        }
        list = filter_parallel_perfects(list, ctx);
        if (!list.empty()) return list;
        const std::vector<double> tones =
            chord_tone_pitches_in_range(numeral, low, high, tonic, isMinor, ctx.scalePitchClasses);
        std::vector<double> classes;
        bool negative = false, positive = false;
        for (double i : I) {
            // The sign is dropped and the octave folded away, so preferred intervals of -3 and -4
            // also allow chord tones 15 or 16 semitones off. The signs are kept apart as a
            // direction, which holds only if all nonzero intervals point the same way.
            const double c = std::fmod(std::fabs(i), 12.0);
            if (!contains_value(classes, c)) classes.push_back(c);
            if (i < 0) negative = true;
            if (i > 0) positive = true;
        }
        const int direction = (negative && !positive) ? -1 : ((positive && !negative) ? 1 : 0);
        auto direction_ok = [&](double d) { return direction == -1 ? d <= -2 : (direction == 1 ? d >= 2 : true); };
        // Strict tones lie at a preferred distance from the melody, loose ones merely on the right
        // side and at least 2 semitones away. Neither list passes through the parallel filter.
        std::vector<double> strict, loose;
        for (double x : tones) {
            const double d = x - m;
            if (std::fabs(d) < 2 || !direction_ok(d)) continue;
            loose.push_back(x);
            if (contains_value(classes, std::fmod(std::fabs(d), 12.0))) strict.push_back(x);
        }
        if (!strict.empty()) return strict;
        if (!loose.empty()) return loose;
        return chord_tone_path(numeral, range, tonic, isMinor, ctx);
    }
    if (p.candidateStrategy == "melodic-line" && ctx.melodyPitch) {
        const double m = *ctx.melodyPitch;
        const auto& cfg = p.melodicLineConfig;
        static const std::vector<double> kBeats{0, 2};
        static const std::vector<double> kConsonant{-9, -8, -4, -3, 0, 3, 4, 8, 9};
        const std::vector<double>& beats = (cfg && cfg->checkpointBeats) ? *cfg->checkpointBeats : kBeats;
        const double B = (cfg && cfg->beatsPerMeasure) ? *cfg->beatsPerMeasure : 4;
        const std::vector<double>& consonant = (cfg && cfg->consonantIntervals) ? *cfg->consonantIntervals : kConsonant;
        const MelodicPlacement placement = parse_melodic_placement(cfg ? cfg->placement : std::nullopt);
        const double spacing = (cfg && cfg->minMelodySpacing) ? *cfg->minMelodySpacing : 2;
        const double W = (cfg && cfg->melodicWindow) ? *cfg->melodicWindow : 12;
        // At a checkpoint the consonant intervals are offered first and the window scan is left
        // out; a locked chord makes any note one.
        bool checkpoint = ctx.chordLocked;
        if (!checkpoint) {
            // The second fmod brings a negative remainder back into 0 to B. With 4 beats and the
            // default checkpoints, n = 6 gives 2 and is a checkpoint, while n = 5 gives 1 and is
            // not.
            const double pos = std::fmod(std::fmod(n, B) + B, B);
            const double R = js_round(pos);
            checkpoint = std::fabs(pos - R) <= 0.01 && contains_value(beats, R);
        }
        std::vector<double> list;
        // The one gate for all three sources below: spacing, range, scale, and no pitch twice.
        auto offer = [&](double x) {
            if (!melody_spacing_ok(x - m, placement, spacing)) return;
            if (!std::isnan(low) && x < js_max(low, 40)) return;
            if (!std::isnan(high) && x > js_min(high, 84)) return;
            if (!scale_ok(x) || contains_value(list, x)) return;
            list.push_back(x);
        };
        for (double i : consonant) offer(m + i);
        // With a melody of 67, a window of 12 and a range of 50 to 84, this offers 55 to 79.
        if (!checkpoint) scan_pitches(js_round(js_max(low, m - W)), js_round(js_min(high, m + W)), offer);
        // If nothing has passed so far, the whole range is offered, even at a checkpoint, so
        // consonance is then a wish and not a rule.
        if (list.empty()) scan_pitches(low, high, offer);
        if (list.size() >= 2) {
            std::vector<double> classes;
            for (double i : consonant) classes.push_back(std::fmod(std::fabs(i), 12.0));
            auto consonantPitch = [&](double x) { return contains_value(classes, std::fmod(std::fabs(x - m), 12.0)); };
            // Consonant pitches go first, then the nearer to the melody, so the cut to 24 drops
            // the farthest dissonances before anything else. The sort has to come before the cut.
            std::stable_sort(list.begin(), list.end(), [&](double a, double b) {
                const bool ca = consonantPitch(a), cb = consonantPitch(b);
                if (ca != cb) return ca;
                return std::fabs(a - m) < std::fabs(b - m);
            });
            if (list.size() > 24) list.resize(24);
        }
        list = filter_parallel_perfects(list, ctx);
        if (!list.empty()) return list;
        // Reached only when no pitch at all passed the gate, since the parallel filter does not
        // empty a list. The chord tones still have to keep the placement and spacing.
        std::vector<double> tones =
            chord_tone_pitches_in_range(numeral, low, high, tonic, isMinor, ctx.scalePitchClasses);
        filter_min_melody_distance(tones, m, placement, spacing);
        tones = filter_parallel_perfects(tones, ctx);
        if (!tones.empty()) return tones;
        return chord_tone_path(numeral, range, tonic, isMinor, ctx);
    }
    return chord_tone_path(numeral, range, tonic, isMinor, ctx);
}

// Lists pairs of note position and voice in block order. Mode 0 takes up to 3 blocks with the
// notes beside them and at most 8 pairs, mode 1 up to 4 blocks and 4 pairs, and any other mode one
// block and 2 pairs; capBase can lower these limits but not raise them.
std::vector<std::pair<double, double>> gibbs_block_candidates(const std::vector<RefinementBlock>& blocks, double mode,
                                                              double capBase) {
    std::vector<std::pair<double, double>> out;
    if (blocks.empty()) return out;
    std::size_t used;
    bool neighbours = false;
    double cap;
    if (mode == 0) {
        used = std::min<std::size_t>(3, blocks.size());
        neighbours = true;
        cap = js_min(capBase, 8);
    } else if (mode == 1) {
        used = std::min<std::size_t>(4, blocks.size());
        cap = js_min(capBase, 4);
    } else {
        used = 1;
        cap = js_min(capBase, 2);
    }
    // Neighbouring positions often repeat one another; a repeated pair is dropped, so it does not
    // use up the cap.
    auto add = [&](double p, double v) {
        for (const auto& e : out) {
            if (e.first == p && e.second == v) return;
        }
        out.emplace_back(p, v);
    };
    for (std::size_t b = 0; b < used; ++b) {
        for (double p : blocks[b].notePositions) {
            for (double v : blocks[b].voiceIndices) {
                if (!(v >= 0)) continue;
                add(p, v);
                if (neighbours) {
                    // Positions below 0 are held back here, but p + 1 may lie past the voice's
                    // last note, as the note counts are not known. blocked_gibbs_refine returns
                    // the voices unchanged for such an index.
                    if (p > 0) add(p - 1, v);
                    add(p + 1, v);
                }
            }
        }
        // The cap is tested between blocks, so one block can overshoot it: with a cap of 4, a
        // first block that yields 6 pairs ends the loop and the resize below cuts them to 4.
        if (static_cast<double>(out.size()) >= cap) break;
    }
    // Must come before the cast, which is undefined for NaN or a negative value.
    if (std::isnan(cap) || cap <= 0) return {};
    const double limit = std::trunc(cap);
    if (static_cast<double>(out.size()) > limit) out.resize(static_cast<std::size_t>(limit));
    return out;
}

// Returns a full copy in which at most one pitch differs. The copy comes back unchanged if an
// index is out of range, no chord state starts with the note, or no candidate is found.
std::vector<GeneratedVoice> blocked_gibbs_refine(const std::vector<GeneratedVoice>& voices, double voiceIndex,
                                                 double noteIndex, const std::vector<double>& melody,
                                                 const HarmonicSkeleton& skeleton, const VoiceLeadingProfile& profile,
                                                 const VoiceRange& range, double tonic, bool isMinor,
                                                 const std::optional<std::vector<double>>& scalePitchClasses) {
    std::vector<GeneratedVoice> out = voices;
    if (!(voiceIndex >= 0) || !(voiceIndex < static_cast<double>(out.size()))) return out;
    const std::size_t b = static_cast<std::size_t>(voiceIndex);
    // A reference into the copy, so the write at the end reaches the result while the caller's
    // voices stay as they were.
    auto& notes = out[b].notes;
    if (!(noteIndex >= 0) || !(noteIndex < static_cast<double>(notes.size()))) return out;
    const std::size_t c = static_cast<std::size_t>(noteIndex);
    const double s = notes[c].start;
    const ChordState* state = nullptr;
    for (const auto& cs : skeleton.skeleton) {
        // The start must equal the position exactly; the first state that does is taken.
        if (cs.position == s) {
            state = &cs;
            break;
        }
    }
    if (!state) return out;
    // A start that is not whole or lies past the melody gives no pitch, and the candidates then
    // come from the chord alone.
    auto lookup = [&](double start) -> std::optional<double> {
        if (!whole_index(start) || start >= static_cast<double>(melody.size())) return std::nullopt;
        return melody[static_cast<std::size_t>(start)];
    };
    GibbsNoteContext ctx;
    ctx.melodyPitch = lookup(s);
    if (c > 0) {
        ctx.previousPitch = notes[c - 1].pitch;
        // The melody is looked up by the neighbour's own start and not by s - 1, so the pairing
        // holds for notes of any whole length.
        ctx.melodyBefore = lookup(notes[c - 1].start);
    }
    if (c + 1 < notes.size()) {
        ctx.nextPitch = notes[c + 1].pitch;
        ctx.melodyAfter = lookup(notes[c + 1].start);
    }
    ctx.currentPitch = notes[c].pitch;
    ctx.moveWindow = 12;
    ctx.profile = profile;
    ctx.scalePitchClasses = scalePitchClasses;
    ctx.chordLocked = state->isLocked;
    // Voices are matched by note index, not by start. A pitch of 0 counts as silent and is left
    // out.
    auto other_voices = [&]() {
        std::vector<OtherVoiceNote> others;
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (j == b || c >= out[j].notes.size() || out[j].notes[c].pitch == 0) continue;
            OtherVoiceNote o;
            if (c > 0) o.previousPitch = out[j].notes[c - 1].pitch;
            o.pitch = out[j].notes[c].pitch;
            others.push_back(o);
        }
        return others;
    };
    ctx.otherVoices = other_voices();
    const std::vector<double> candidates =
        gibbs_note_candidates(static_cast<double>(c), state->chord, range, tonic, isMinor, ctx);
    if (candidates.empty()) return out;
    const std::vector<OtherVoiceNote> others = other_voices();
    std::vector<double> scores;
    scores.reserve(candidates.size());
    for (double x : candidates) {
        // All candidates are scored against the same voices, as nothing is written to them until
        // one is chosen.
        scores.push_back(score_gibbs_candidate(x, static_cast<double>(b), static_cast<double>(c), out, melody, skeleton,
                                               profile, others));
    }
    const Result<double> chosen = select_candidate(candidates, scores);
    // The list is not empty and has one score a candidate, so a failed selection means a broken
    // rule in the program and not bad input.
    if (!chosen.ok()) invariant_failed("unreachable: candidates non-empty and scores built 1:1 from candidates");
    notes[c].pitch = *chosen;
    return out;
}

}  // namespace cantor::engine
