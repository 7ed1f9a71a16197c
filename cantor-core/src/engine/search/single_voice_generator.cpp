/*
 * Builds one voice against a melody, note by note, with a beam search. For each melody note it
 * finds the chord, lists candidate pitches, narrows them by how they sound with melody and chord,
 * scores them for every kept state, adds a share of the best score on the next note, and keeps the
 * highest totals. A context carries what the scorers read; its slot facts must be rebuilt whenever
 * its melody, chord or scale changes, while the sonority memo keys on those itself. After the last
 * note the winning line is read backwards through a shared history of pitches.
 */
#include "engine/search/single_voice_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/theory/chord_at_time.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// Both sides are reduced to a class before comparing, so the list may hold pitches of any octave.
// A NaN on either side equals nothing, and an empty list gives false.
bool in_class_list(const std::vector<double>& classes, double pitch) {
    const double c = pitch_class(pitch);
    for (double e : classes) {
        if (pitch_class(e) == c) return true;
    }
    return false;
}

// A class list as bits, one a whole-number class; `whole` is false when some class is fractional or
// NaN, and then the list itself is read.
struct ClassBits {
    unsigned bits = 0;
    bool whole = true;
};

ClassBits class_bits(const std::vector<double>& classes) {
    ClassBits out;
    for (double e : classes) {
        const double c = pitch_class(e);  // in [0, 12) unless NaN
        // The floor test also turns NaN away, so the cast and the shift see just the whole classes
        // 0 to 11. Classes 0, 4 and 7 set bits 1 + 16 + 128 = 145.
        if (c == std::floor(c)) out.bits |= 1u << static_cast<unsigned>(c);
        else out.whole = false;
    }
    return out;
}

// in_class_list over the classes the bits were read from: a class equal to a whole number is one.
bool in_class_bits(const ClassBits& b, const std::vector<double>& classes, double pitch) {
    if (!b.whole) return in_class_list(classes, pitch);
    const double c = pitch_class(pitch);
    // The whole-number test comes first because a fractional or NaN pitch has no bit to look up,
    // and casting NaN to unsigned would be undefined.
    return c == std::floor(c) && ((b.bits >> static_cast<unsigned>(c)) & 1u) != 0;
}

// ((c - m) fmod 12 + 12) fmod 12, which pitch_class works out without fmod for whole numbers.
double positive_interval(double c, double m) { return pitch_class(c - m); }

// R is counted upward from the melody even when the voice lies below it. A voice at 60 under a
// melody at 67 gives -7, which wraps to 5, so the fifth below is listed as 5, a value the upper
// side leaves out. Any side other than Above takes the longer list.
bool allowed_for_side(double R, Side side) {
    if (side == Side::Above) return R == 0 || R == 3 || R == 4 || R == 7 || R == 8 || R == 9;
    return R == 0 || R == 3 || R == 4 || R == 5 || R == 7 || R == 8 || R == 9;
}

// The set maps onto itself under 12 - R (3 with 9, 4 with 8), so thirds and sixths are recognised
// whichever of the two pitches is the lower.
bool third_or_sixth(double R) { return R == 3 || R == 4 || R == 8 || R == 9; }

// Requires two semitones or more to every other pitch. The comparison is negated so that a NaN
// distance counts as too close; an empty list passes.
bool far_enough(double p, const std::vector<double>& others) {
    for (double o : others) {
        if (!(std::fabs(p - o) >= 2)) return false;
    }
    return true;
}

// Takes the precomputed answer when the context has facts attached, else works it out. Facts left
// over from another melody note or scale would be believed without a check, so whoever changes
// those fields must replace the facts too.
bool melody_diatonic(const SingleVoiceContext& ctx) {
    return ctx.facts ? ctx.facts->melodyDiatonic : in_class_list(ctx.scalePitchClasses, ctx.melodyPitch);
}

bool melody_chord_tone(const SingleVoiceContext& ctx) {
    return ctx.facts ? ctx.facts->melodyChordTone : in_class_list(ctx.chordPitchClasses, ctx.melodyPitch);
}

// The class list goes along with the cached bits because in_class_bits goes back to it when some
// chord class is not a whole number.
bool chord_tone(const SingleVoiceContext& ctx, double pitch) {
    if (!ctx.facts) return in_class_list(ctx.chordPitchClasses, pitch);
    return in_class_bits(ClassBits{ctx.facts->chordClassBits, ctx.facts->chordClassesWhole}, ctx.chordPitchClasses,
                         pitch);
}

ChordThirdSounding chord_third(const SingleVoiceContext& ctx) {
    return ctx.facts ? ctx.facts->chordThird
                     : chord_third_sounding(ctx.chordRoot, ctx.chordQuality, ctx.chordPitchClasses);
}

bool other_voices_present(const SingleVoiceContext& ctx) { return ctx.otherPitches && !ctx.otherPitches->empty(); }

// Compares how melody and voice move from the previous note; without both previous pitches it
// gives 0. Standing still is tested first, since a zero move would otherwise be taken for a
// downward one. With the melody going 60 to 62, a voice going 52 to 50 is contrary, 48 to 50
// parallel and 48 to 51 similar. Two held notes count as oblique.
double motion_term(double c, const SingleVoiceContext& ctx, const SingleVoiceConfig& cfg) {
    if (!ctx.prevMelody || !ctx.prevVoice) return 0.0;
    const double mm = ctx.melodyPitch - *ctx.prevMelody;
    const double vm = c - *ctx.prevVoice;
    if (mm == 0 || vm == 0) return cfg.obliqueScore;
    if ((mm > 0) != (vm > 0)) return cfg.contraryScore;
    if (std::fabs(mm) == std::fabs(vm)) return cfg.parallelScore;
    return cfg.similarScore;
}

// Callers choose the strictness: the policy scorer passes the beat's strength, while
// filter_below_candidates passes true whatever the beat.
CounterpointPolicyContext below_policy(bool strict) { return CounterpointPolicyContext{StyleId::Counterpoint, Side::Below, 1.0, strict}; }

// Both a root and a non-empty quality are needed before a pair of voices is judged against the
// chord. The fallback chord from chord_at has neither, so pair ranking is skipped for it.
bool has_chord_identity(const SingleVoiceContext& ctx) {
    return ctx.chordRoot.has_value() && ctx.chordQuality && !ctx.chordQuality->empty();
}

}  // namespace

// ---- candidates ---------------------------------------------------------------------------------

std::vector<double> single_voice_candidates(double m, const VoiceRange& range, const std::vector<double>& scale,
                                            Side side) {
    // An unset side is treated as Below, as the generator does. For a melody at 72, the C major
    // scale and a range of 60 to 71, the result is 60, 64, 65, 67 and 69: 62 and 71 are in the
    // scale, but their intervals 2 and 11 are not allowed.
    const Side s = side == Side::None ? Side::Below : side;
    const ClassBits scaleBits = class_bits(scale);
    std::vector<double> out;
    scan_pitches(range.min, range.max, [&](double p) {
        if (s == Side::Below && p >= m) return;
        // An upper voice may lie at most 21 semitones over the melody. The unison is excluded on
        // both sides.
        if (s == Side::Above && (p <= m || p - m > 21)) return;
        if (!in_class_bits(scaleBits, scale, p)) return;
        if (!allowed_for_side(positive_interval(p, m), s)) return;
        out.push_back(p);
    });
    return out;
}

// Prefers chord tones under the melody that keep two semitones from the other voices. The result
// can still be empty, for instance when the whole range lies above the melody, so callers must be
// ready for that.
std::vector<double> chord_tone_candidates_below(double m, const std::vector<double>& chordPitchClasses,
                                                const VoiceRange& range, const std::vector<double>& scale,
                                                const std::vector<double>& others) {
    std::vector<double> out;
    scan_pitches(range.min, range.max, [&](double p) {
        if (p < m && in_class_list(chordPitchClasses, p) && far_enough(p, others)) out.push_back(p);
    });
    if (!out.empty()) return out;
    // The second pass takes scale tones under the melody and drops the spacing rule, so its
    // pitches may sit next to, or on, another voice.
    scan_pitches(range.min, range.max, [&](double p) {
        if (p < m && in_class_list(scale, p)) out.push_back(p);
    });
    return out;
}

// Lists the preferred offsets first, then the remaining scale tones upward from an octave below
// the melody. The order matters later, because the generator's stable sort keeps it among equal
// scores. For a melody at 72, C major and a range of 48 to 72 with no other voices, it gives 69,
// 65, 64, 67 and then 60, 62, 71.
std::vector<double> offset_candidates_below(double m, const VoiceRange& range, const std::vector<double>& scale,
                                            const std::vector<double>& others,
                                            const std::optional<std::vector<double>>& offsets) {
    static const std::vector<double> kOffsets{-3, -4, -7, -8, -9, -5};
    std::vector<double> out;
    for (double k : offsets.value_or(kOffsets)) {
        const double h = m + k;
        if (h < range.min || h > range.max) continue;
        if (in_class_list(scale, h) && far_enough(h, others)) out.push_back(h);
    }
    const double start = js_max(range.min, m - 12);
    if (std::isfinite(start) && std::isfinite(m) && m - start <= kMaxPitchScanSpan) {
        for (double h = start; h < m; h += 1) {
            if (in_class_list(scale, h) && !contains_value(out, h) && far_enough(h, others)) out.push_back(h);
        }
    }
    return out;
}

// ---- context and sonority -----------------------------------------------------------------------

SingleVoiceContext build_single_voice_context(const Note& melodyNote, const std::vector<SingleVoiceBeamState>& beam,
                                              const SingleVoiceChord& chord, bool minorKey, bool strongBeat,
                                              const std::vector<double>& scale,
                                              const std::vector<double>& otherPitches, const VoiceRange& range,
                                              Side side) {
    SingleVoiceContext ctx;
    // The previous pitches come from the front state, which is the best scored one because the
    // generator keeps the beam sorted. That is enough for filtering; when scoring, the generator
    // overwrites these four fields for each state. The facts and memo pointers are left for the
    // caller to attach.
    if (!beam.empty()) {
        ctx.prevMelody = beam.front().prevMelody;
        ctx.prevVoice = beam.front().prevVoice;
        ctx.leapCount = beam.front().leapCount;
        ctx.leapFlag = beam.front().leapFlag;
    }
    ctx.chordRoot = chord.root;
    ctx.range = range;
    ctx.chordPitchClasses = chord.pitchClasses;
    ctx.scalePitchClasses = scale;
    ctx.chordQuality = chord.quality;
    ctx.otherPitches = otherPitches;
    ctx.side = side;
    ctx.melodyPitch = melodyNote.pitch;
    ctx.strongBeat = strongBeat;
    ctx.minorKey = minorKey;
    return ctx;
}

// Computes a reading afresh. Apart from the added pitches, the six context fields used here are
// exactly those of the memo's key: a further field that influences the reading must join Key,
// KeyView and key_fields, or the memo will return readings that belong to another context.
SonorityReading candidate_sonority(std::span<const double> addedPitches, const SingleVoiceContext& ctx) {
    SonorityReadingInput in;
    in.plannedRoot = ctx.chordRoot;
    in.harmonyPitches.assign(addedPitches.begin(), addedPitches.end());
    in.scalePitchClasses = ctx.scalePitchClasses;
    in.plannedPitchClasses = ctx.chordPitchClasses;
    in.plannedQuality = ctx.chordQuality;
    in.melodyPitch = ctx.melodyPitch;
    in.carriedFlag = ctx.minorKey;  // the policy's minor-restatement rule needs to know the key is major
    return read_vertical_sonority(in);
}

// The returned reference points either into the memo or at `scratch`. It therefore holds only
// until the memo is trimmed or the same scratch is used again.
const SonorityReading& candidate_sonority(std::span<const double> addedPitches, const SingleVoiceContext& ctx,
                                          SonorityReading& scratch) {
    if (ctx.sonorities) return ctx.sonorities->read(addedPitches, ctx);
    scratch = candidate_sonority(addedPitches, ctx);
    return scratch;
}

namespace {

// Written once for Key and KeyView, so the stored and the borrowed form are ordered by the same
// fields in the same sequence. The lookup goes wrong if the two ever differ.
template <typename K>
auto key_fields(const K& k) {
    return std::tie(k.melody, k.minor, k.root, k.quality, k.chord, k.scale);
}

// A NaN orders nothing and -0 orders as 0, so a key holding either is read anew.
bool odd(double v) { return std::isnan(v) || (v == 0.0 && std::signbit(v)); }

bool any_odd(std::span<const double> values) { return std::any_of(values.begin(), values.end(), odd); }

// Unlike ==, this tells -0 from 0. A context holding -0 thus does not match a kept key holding 0,
// and falls through to the test that refuses to key it.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The empty case is settled before memcmp because data() of an empty vector may be null, which
    // memcmp must not be given even for zero bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

// The mixed overloads let a lookup compare stored keys with a view of the context, so the chord
// and scale vectors are copied only when a new key is inserted.
bool SonorityMemo::KeyOrder::operator()(const Key& a, const Key& b) const { return key_fields(a) < key_fields(b); }
bool SonorityMemo::KeyOrder::operator()(const Key& a, const KeyView& b) const { return key_fields(a) < key_fields(b); }
bool SonorityMemo::KeyOrder::operator()(const KeyView& a, const Key& b) const { return key_fields(a) < key_fields(b); }

// Finds or creates the set of readings that belongs to a context, or returns null when the context
// cannot serve as a key. The two most recent contexts are tried first, since the generator keeps
// switching between the current note and the look-ahead's next note.
SonorityMemo::Readings* SonorityMemo::readings_of(const SingleVoiceContext& ctx) {
    // A kept key holds no NaN or -0, so a context with the same bits is that key.
    for (std::size_t r = 0; r < recentCount_; ++r) {
        const Key& k = recent_[r]->first;
        // Presence of the root is compared before its value, so by the time both roots are
        // dereferenced they are known to exist.
        if (same_bits(k.melody, ctx.melodyPitch) && k.minor == ctx.minorKey &&
            k.root.has_value() == ctx.chordRoot.has_value() && (!k.root || same_bits(*k.root, *ctx.chordRoot)) &&
            k.quality == ctx.chordQuality && same_bits(k.chord, ctx.chordPitchClasses) &&
            same_bits(k.scale, ctx.scalePitchClasses)) {
            return &recent_[r]->second;
        }
    }
    if (odd(ctx.melodyPitch) || (ctx.chordRoot && odd(*ctx.chordRoot)) || any_odd(ctx.chordPitchClasses) ||
        any_odd(ctx.scalePitchClasses))
        return nullptr;
    const KeyView view{ctx.melodyPitch,       ctx.chordRoot,         ctx.chordQuality,
                       ctx.chordPitchClasses, ctx.scalePitchClasses, ctx.minorKey};
    auto at = contexts_.lower_bound(view);
    // lower_bound stops at the first key not less than the view; if the view is not less than that
    // key either, the two are equal. Otherwise the same position serves as the insertion hint,
    // which saves a second search.
    if (at == contexts_.end() || KeyOrder{}(view, at->first)) {
        at = contexts_.emplace_hint(at, Key{ctx.melodyPitch, ctx.chordRoot, ctx.chordQuality, ctx.chordPitchClasses,
                                            ctx.scalePitchClasses, ctx.minorKey},
                                    Readings{});
    }
    // This point is reached only when neither recent entry matched, so the two entries cannot name
    // the same context. The older one is dropped.
    recent_[1] = recent_[0];
    recent_[0] = at;
    if (recentCount_ < 2) ++recentCount_;
    return &at->second;
}

// Looks up the entry for these pitches in this context and computes it on a miss. The pair classes
// start out empty and are filled by read_pair on demand.
SonorityMemo::Kept& SonorityMemo::kept(std::span<const double> addedPitches, const SingleVoiceContext& ctx) {
    Readings* readings = any_odd(addedPitches) ? nullptr : readings_of(ctx);
    // What cannot be keyed is computed again on every request and appended, even for the same
    // pitches. These entries grow with the number of calls, which is why trim counts them as well.
    if (!readings) return unkeyed_.emplace_back(Kept{candidate_sonority(addedPitches, ctx), {}});
    const auto at = readings->lower_bound(addedPitches);
    if (at != readings->end() && !AddedOrder{}(addedPitches, at->first)) return at->second;
    // Counts keyed readings over all contexts together, so that trim need not visit each context
    // to learn the total.
    ++kept_;
    return readings
        ->emplace_hint(at, std::vector<double>(addedPitches.begin(), addedPitches.end()),
                       Kept{candidate_sonority(addedPitches, ctx), {}})
        ->second;
}

const SonorityReading& SonorityMemo::read(std::span<const double> addedPitches, const SingleVoiceContext& ctx) {
    return kept(addedPitches, ctx).reading;
}

// The beat is not part of the key: one reading serves both kinds of beat, with its classification
// worked out on first demand and held in slot 1 for strong and slot 0 for weak.
SonorityMemo::PairReading SonorityMemo::read_pair(std::span<const double> addedPitches, const SingleVoiceContext& ctx,
                                                  bool strongBeat) {
    Kept& k = kept(addedPitches, ctx);
    std::optional<CounterpointPairClass>& pairClass = k.pairClass[strongBeat ? 1 : 0];
    if (!pairClass) pairClass = classify_counterpoint_pair(k.reading, strongBeat);
    return {k.reading, *pairClass};
}

namespace {

// The reading of the added pitches and its pair classification on the context's beat, through the
// context's memo when it has one, else into the scratch pair.
SonorityMemo::PairReading pair_reading(std::span<const double> addedPitches, const SingleVoiceContext& ctx,
                                       SonorityReading& scratch, CounterpointPairClass& scratchClass) {
    if (ctx.sonorities) return ctx.sonorities->read_pair(addedPitches, ctx, ctx.strongBeat);
    scratch = candidate_sonority(addedPitches, ctx);
    scratchClass = classify_counterpoint_pair(scratch, ctx.strongBeat);
    return {scratch, scratchClass};
}

}  // namespace

// Past the limit everything is forgotten, not just the oldest entries, and references handed out
// earlier become invalid. It must therefore run while no reading is in use; the generator calls it
// before a note's first reading.
void SonorityMemo::trim(std::size_t limit) {
    if (kept_ + unkeyed_.size() <= limit) return;
    contexts_.clear();
    // The recent entries are iterators into the map just cleared, so they must be forgotten with
    // it.
    recentCount_ = 0;
    kept_ = 0;
    unkeyed_.clear();
}

// Gathers what depends solely on melody pitch, scale and chord. Previous pitches, other voices and
// the beat play no part, so one set serves all states and candidates of a note, but a change of
// melody or chord calls for a new one.
SingleVoiceSlotFacts single_voice_slot_facts(const SingleVoiceContext& ctx) {
    SingleVoiceSlotFacts facts;
    facts.melodyDiatonic = in_class_list(ctx.scalePitchClasses, ctx.melodyPitch);
    facts.melodyChordTone = in_class_list(ctx.chordPitchClasses, ctx.melodyPitch);
    facts.chordThird = chord_third_sounding(ctx.chordRoot, ctx.chordQuality, ctx.chordPitchClasses);
    const ClassBits chord = class_bits(ctx.chordPitchClasses);
    facts.chordClassBits = chord.bits;
    facts.chordClassesWhole = chord.whole;
    return facts;
}

// Returns zero or a negative amount that callers add to a score. It applies to weak beats with a
// melody note outside the scale, and charges for chord tones a semitone from the melody in either
// direction, octaves aside.
double chromatic_clash_penalty(const SonorityReading& report, const SingleVoiceContext& ctx) {
    if (ctx.strongBeat || melody_diatonic(ctx)) return 0.0;
    std::vector<double> clashes;
    bool allChordTones = true;
    for (const auto& e : report.harmonyNotes) {
        if (!e.chordTone) allChordTones = false;
        if (e.chordTone && (e.intervalAboveMelody == 1 || e.intervalAboveMelody == 11)) clashes.push_back(e.pitchClass);
    }
    if (clashes.empty()) return 0.0;
    // With root 0 and a single harmony note of class 0 that is a chord tone at interval 11, the
    // total is -24 for the clash, -14 because it is the root and -10 because all harmony notes are
    // chord tones: -48.
    double total = -24.0 * static_cast<double>(clashes.size());
    if (ctx.chordRoot && contains_value(clashes, *ctx.chordRoot)) total += -14;
    const ChordThirdSounding third = chord_third(ctx);
    if (third.found && contains_value(clashes, third.third_pc)) total += -14;
    if (allChordTones) total += -10;
    return total;
}

// ---- scorers ------------------------------------------------------------------------------------

double score_candidate_policy(double c, const SingleVoiceContext& ctx, const SingleVoiceConfig& cfg) {
    // The score is a plain sum in which higher is better. Motion, step size, interval and chord
    // membership count in any setting; the later blocks depend on whether the voice stands alone,
    // on its side of the melody, and on the configured policies.
    const double m = ctx.melodyPitch;
    const double R = positive_interval(c, m);
    const bool diatonic = melody_diatonic(ctx);
    const bool strong = ctx.strongBeat;
    double score = 0;
    score += motion_term(c, ctx, cfg);
    if (ctx.prevVoice) {
        const double pv = *ctx.prevVoice;
        // A positive bonus replaces the penalty and is not added to it. A repeated note is also at
        // distance 0, so it collects the step score below as well.
        if (c == pv) score += (cfg.repeatedNoteBonus && *cfg.repeatedNoteBonus > 0) ? *cfg.repeatedNoteBonus
                                                                                    : cfg.repeatedNotePenalty;
        const double a = std::fabs(c - pv);
        // Moves of up to 2 semitones count as steps and moves over 5 as leaps; those in between
        // earn nothing here.
        if (a <= 2) {
            score += cfg.stepScore;
            if (ctx.leapFlag) score += 15;
        } else if (a > 5) {
            score += cfg.leapScore;
        }
        // leapCount is the number of leaps in a row that led up to this note, so a third leap
        // running costs 20 and a fourth 30, on top of the leap score.
        if (a > 5 && ctx.leapCount >= 2) score += -10 * ctx.leapCount;
    }
    if (strong) score += allowed_for_side(R, ctx.side) ? cfg.intervalFitScore : (diatonic ? -20 : -26);
    if (chord_tone(ctx, c)) {
        const double t = cfg.chordToneBonus.value_or(8);
        // Under a melody note outside the scale a chord tone is worth 40 percent, but no less than
        // 2: the default 8 becomes round(3.2) = 3.
        score += diatonic ? t : js_max(2, js_round(0.4 * t));
    }
    // Goes by position in the chord list: the first class earns 6 and the third 2. The entries are
    // compared as they stand, so they must already be reduced to 0 up to 12 for a match.
    if (cfg.rootPreference.value_or(false) && !ctx.chordPitchClasses.empty()) {
        const double pc = pitch_class(c);
        if (pc == ctx.chordPitchClasses[0]) score += 6;
        else if (ctx.chordPitchClasses.size() > 2 && pc == ctx.chordPitchClasses[2]) score += 2;
    }
    if (third_or_sixth(R)) score += cfg.consonanceBonus.value_or(15);
    const bool others = other_voices_present(ctx);
    // A lone lower voice is pushed away from the melody: the closer it is, the more it loses.
    // Distances 10, 11 and above 18 are neutral, and 12 to 18 are rewarded.
    if (c < m && !others) {
        const double d = m - c;
        if (d <= 4) score += -34;
        else if (d <= 6) score += -24;
        else if (d <= 9) score += -12;
        else if (d >= 12 && d <= 18) score += 8;
        if (ctx.prevMelody && ctx.prevVoice) {
            // Discourages a sudden closing of the gap to the melody. From a previous gap of 14,
            // moving to a distance of 5 costs 18, while moving to 8 costs 10 because the gap
            // shrank by 6.
            const double g = *ctx.prevMelody - *ctx.prevVoice;
            if (d <= 6 && g >= 12) score += -18;
            else if (g - d >= 6) score += -10;
            // Over a repeated melody note both charges can apply: 14 for repeating the voice as
            // well and 8 for staying within 9 semitones.
            if (m == *ctx.prevMelody) {
                if (c == *ctx.prevVoice) score += -14;
                if (d <= 9) score += -8;
            }
        }
        if (cfg.singleBelowPolicy) {
            SonorityReading scratch;
            const SonorityReading& report = candidate_sonority(std::array<double, 1>{c}, ctx, scratch);
            score += evaluate_counterpoint_policy(report, below_policy(strong)).score;
        }
    }
    if (c > m && !others && cfg.pairAbovePolicy) {
        SonorityReading scratch;
        const SonorityReading& report = candidate_sonority(std::array<double, 1>{c}, ctx, scratch);
        if (!report.harmonyNotes.empty()) {
            const SonorityNote& e = report.harmonyNotes[0];
            const bool dissonant = e.clashesWithMelody;
            // The charges in this block add up. On a strong beat a dissonant note outside the
            // chord loses 28 here and 18 below, and 24 more when the melody note is outside the
            // scale, 70 in all, before the root and third are looked at.
            if (dissonant && !e.chordTone) score += strong ? -28 : -10;
            if (e.chordTone) {
                if (!diatonic && dissonant) score += strong ? -24 : -10;
                if (third_or_sixth(e.intervalAboveMelody)) score += strong ? 8 : 4;
            } else {
                score += strong ? -18 : -6;
                if (!diatonic && dissonant) score += strong ? -24 : -10;
            }
            if (ctx.chordRoot && e.pitchClass == *ctx.chordRoot) score += strong ? 20 : 8;
            const ChordThirdSounding third = chord_third(ctx);
            if (third.found && e.pitchClass == third.third_pc) score += strong ? 14 : 6;
            if (!melody_chord_tone(ctx) && !e.chordTone) score += strong ? -20 : -8;
        }
    }
    if (c == m) score += -25;
    // For a lone voice an octave below, this partly undoes the spacing reward: +8 earlier and -15
    // here leave -7.
    if (std::fabs(c - m) == 12) score += -15;
    if (!diatonic) {
        const double a = std::fabs(c - m);
        const double ic = std::fmod(a, 12.0);
        // The remainder by 12 catches compound semitone clashes and charges them less: a distance
        // of 1 costs 42, a distance of 13 costs 24. The tests for 6 and 2 use the plain distance,
        // so their compounds go uncharged.
        if (ic == 1 || ic == 11) score += a > 12 ? -24 : -42;
        if (a == 6) score += -28;
        if (a == 2) score += -16;
        if (third_or_sixth(R)) score += 8;
    }
    // With exactly one other voice, the interval between the two voices is judged as well. Unisons
    // and octaves (0) are neutral, fourths and fifths earn a little, and whatever is not listed
    // loses 45.
    if (others && ctx.otherPitches->size() == 1) {
        const double o = (*ctx.otherPitches)[0];
        const double R2 = positive_interval(c, o);
        if (third_or_sixth(R2)) score += 12;
        else if (R2 == 5 || R2 == 7) score += 4;
        else if (R2 != 0) score += -45;
        const double span = std::fabs(c - o);
        if (span >= 7 && span <= 24) score += 8;
        if (cfg.pairAbovePolicy && has_chord_identity(ctx)) {
            SonorityReading scratch;
            CounterpointPairClass scratchClass;
            // The pitches are passed as {o, c}, the same order score_upper_pair uses, so a pair
            // already ranked on this context is found in the memo instead of being read again.
            const auto [report, k] = pair_reading(std::array<double, 2>{o, c}, ctx, scratch, scratchClass);
            const bool reinterpreted = k.reads_as_other_chord;
            const bool noIssues = k.codes.empty();
            score += reinterpreted ? (strong ? -72 : -36) : 0;
            if (k.melody_chord_tone || k.root_sounded) {
                if (k.root_sounded) score += strong ? 14 : 8;
            } else {
                score += strong ? -28 : -10;
            }
            if (k.third_sounded) score += strong ? 10 : 6;
            if (k.root_sounded && noIssues && k.chord_tone_voices == 2) score += strong ? 12 : 6;
            // On a weak beat, two chord tones that leave out the root or the third are marked
            // down. With the root but no third, a melody chord tone and no reinterpretation, the
            // pair gets 8 + 6 - 18 = -4. pair_evaluation uses the same deductions, so a change
            // here probably belongs there too.
            if (!strong && noIssues && k.chord_tone_voices == 2) {
                if (k.root_sounded && !k.third_sounded) {
                    score += (reinterpreted && !k.melody_chord_tone) ? -48 : (k.melody_chord_tone ? -18 : -30);
                } else if (k.third_sounded && !k.root_sounded) {
                    score += k.melody_chord_tone ? -14 : -24;
                }
            }
            score += chromatic_clash_penalty(report, ctx);
        }
    }
    // Applies for any number of other voices and adds to the single-voice terms above. An exact
    // unison escapes the crowding charge, while a distance of one semitone does not.
    if (ctx.otherPitches) {
        for (double o : *ctx.otherPitches) {
            const double span = std::fabs(c - o);
            if (span > 24) score += -30;
            if (c != o && span < 2) score += -30;
        }
    }
    return score;
}

// A lighter scorer built from intervals, steps and chord membership alone. It asks for no sonority
// reading and looks up chord classes directly, so it needs neither the memo nor the facts that
// score_candidate_policy draws on.
double score_candidate_plain(double c, const SingleVoiceContext& ctx, const SingleVoiceConfig& cfg) {
    const double m = ctx.melodyPitch;
    const double R = positive_interval(c, m);
    double score = 0;
    if (in_class_list(ctx.chordPitchClasses, c)) {
        score += cfg.chordToneBonus.value_or(15);
        if (cfg.rootPreference.value_or(false) && !ctx.chordPitchClasses.empty()) {
            const double pc = pitch_class(c);
            if (pc == ctx.chordPitchClasses[0]) score += 8;
            else if (ctx.chordPitchClasses.size() > 2 && pc == ctx.chordPitchClasses[2]) score += 3;
        }
    } else {
        score += -5;
    }
    if (ctx.prevVoice) {
        const double pv = *ctx.prevVoice;
        if (c == pv && cfg.repeatedNoteBonus && *cfg.repeatedNoteBonus > 0) score += *cfg.repeatedNoteBonus;
        const double v = c - pv;
        const double a = std::fabs(v);
        // A repeated note gets no step score here, unlike in the policy scorer. The reward for
        // moving gently after a leap, further down, does include it, since its distance is 0.
        if (v != 0) {
            if (a <= 2) score += cfg.stepScore;
            else if (a <= 4) score += 4;
            else if (a <= 7) score += -3;
            else score += cfg.leapScore;
        }
        if (a <= 2 && ctx.leapFlag) score += 8;
        if (a > 5 && ctx.leapCount >= 2) score += -5 * ctx.leapCount;
        if (ctx.prevMelody) score += motion_term(c, ctx, cfg);
    }
    if (ctx.strongBeat) score += allowed_for_side(R, ctx.side) ? cfg.intervalFitScore : -15;
    if (third_or_sixth(R)) score += cfg.consonanceBonus.value_or(10);
    if (c == m) score += -20;
    if (std::fabs(c - m) == 12) score += -10;
    if (other_voices_present(ctx)) {
        // Charges and rewards are summed over the other voices, so a dense texture weighs more.
        // Intervals 0, 5 and 7 leave the score alone apart from the distance terms.
        for (double o : *ctx.otherPitches) {
            const double a = std::fabs(c - o);
            if (a <= 1) score += -15;
            else if (a <= 12) score += 3;
            else if (a > 24) score += -5;
            const double r2 = positive_interval(c, o);
            if (third_or_sixth(r2)) score += 5;
            else if (r2 == 1 || r2 == 2 || r2 == 6 || r2 == 10 || r2 == 11) score += -8;
        }
    }
    const double h = (ctx.range.max - ctx.range.min) / 2;
    // Discourages the outer edges of the range. For 48 to 72 the centre is 60 and the half-width
    // 12, so pitches more than 10.2 away, such as 49 or 71, lose 3. Testing h > 0 first keeps a
    // one-pitch range from dividing by zero.
    if (h > 0 && std::fabs(c - (ctx.range.min + ctx.range.max) / 2) / h > 0.85) score += -3;
    return score;
}

// ---- filters --------------------------------------------------------------------------------------

std::vector<double> filter_below_candidates(const std::vector<double>& candidates, const SingleVoiceContext& ctx) {
    // Judges each pitch alone under the melody with the strict policy and drops it for either of
    // two findings; other findings are tolerated. All candidates may go, in which case the
    // generator carries on with the unfiltered list.
    std::vector<double> out;
    for (double c : candidates) {
        SonorityReading scratch;
        const CounterpointPolicyResult r =
            evaluate_counterpoint_policy(candidate_sonority(std::array<double, 1>{c}, ctx, scratch),
                                         below_policy(true));
        bool rejected = false;
        for (const auto& f : r.findings) {
            if (f.code == "minor_restatement_below" || f.code == "weak_chord_identity_below") rejected = true;
        }
        if (!rejected) out.push_back(c);
    }
    return out;
}

namespace {

// The pair's evaluation from its reading and classification on the context's beat.
UpperPairEvaluation pair_evaluation(const SonorityMemo::PairReading& pair, double pitch,
                                    const SingleVoiceContext& ctx) {
    const bool S = ctx.strongBeat;
    const SonorityReading& report = pair.reading;
    const CounterpointPairClass& k = pair.pairClass;
    UpperPairEvaluation e;
    e.hasIssues = !k.codes.empty();
    e.melodyChordTone = k.melody_chord_tone;
    e.rootVoice = k.root_sounded;
    e.thirdVoice = k.third_sounded;
    e.rootReinterpreted = k.reads_as_other_chord;
    e.chordToneVoices = static_cast<double>(k.chord_tone_voices);
    e.pitch = pitch;
    // On a strong beat a pair without issues or reinterpretation that sounds both root and third
    // with two chord tones reaches 30 + 18 + 24 = 72. Issues cost 200 there, more than the 48 that
    // root and third can win back.
    double h = (e.hasIssues ? (S ? -200 : -120) : 0) - (e.rootReinterpreted ? (S ? 140 : 72) : 0) -
               ((e.melodyChordTone || e.rootVoice) ? 0 : (S ? 60 : 20));
    if (e.rootVoice) h += S ? 30 : 14;
    if (e.thirdVoice) h += S ? 18 : 8;
    if (e.rootVoice && !e.rootReinterpreted && !e.hasIssues && e.chordToneVoices == 2) h += S ? 24 : 12;
    const double t = chromatic_clash_penalty(report, ctx);
    double u = 0;
    // Completes the score for weak beats with the deductions used in score_candidate_policy, so
    // ranking and scoring agree on pairs that lack the root or the third.
    if (!S && !e.hasIssues && e.chordToneVoices == 2) {
        if (e.rootVoice && !e.thirdVoice) {
            u = (e.rootReinterpreted && !e.melodyChordTone) ? -48 : (e.melodyChordTone ? -18 : -30);
        } else if (e.thirdVoice && !e.rootVoice) {
            u = e.melodyChordTone ? -14 : -24;
        }
    }
    e.pairScore = h + t + u;
    return e;
}

}  // namespace

// `o` is the voice already present and `c` the candidate; the evaluation is filed under `c`, which
// is the pitch the ranking later returns.
UpperPairEvaluation score_upper_pair(double c, double o, const SingleVoiceContext& ctx) {
    SonorityReading scratch;
    CounterpointPairClass scratchClass;
    return pair_evaluation(pair_reading(std::array<double, 2>{o, c}, ctx, scratch, scratchClass), c, ctx);
}

std::vector<double> order_by_pair_score(const std::vector<UpperPairEvaluation>& evaluations) {
    std::vector<UpperPairEvaluation> sorted = evaluations;
    for (const auto& e : sorted) {
        // A NaN score would break the ordering std::stable_sort relies on, so it has to be caught
        // before the sort.
        if (std::isnan(e.pairScore)) invariant_failed("distances are finite");
    }
    // Stable, so pairs with equal scores stay in candidate order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UpperPairEvaluation& a, const UpperPairEvaluation& b) { return a.pairScore > b.pairScore; });
    std::vector<double> out;
    for (const auto& e : sorted) out.push_back(e.pitch);
    return out;
}

// Tries ever weaker demands and returns the first group that is not empty, best score first;
// pitches outside that group are dropped. A strong beat starts by asking for the root in a voice,
// then a root or a melody chord tone will do, then any pair without issues or reinterpretation.
// When even that fails, the candidates come back whole and in their own order.
std::vector<double> choose_pair_tier(const std::vector<std::optional<UpperPairEvaluation>>& evaluations,
                                     const std::vector<double>& candidates, bool strongBeat) {
    auto tier = [&](auto keep) {
        std::vector<UpperPairEvaluation> kept;
        for (const auto& e : evaluations) {
            if (e && keep(*e)) kept.push_back(*e);
        }
        return kept;
    };
    auto clean = [](const UpperPairEvaluation& e) { return !e.hasIssues && !e.rootReinterpreted; };
    if (strongBeat) {
        auto t1 = tier([&](const UpperPairEvaluation& e) { return clean(e) && e.rootVoice; });
        if (!t1.empty()) return order_by_pair_score(t1);
    }
    auto t2 = tier([&](const UpperPairEvaluation& e) { return clean(e) && (e.rootVoice || e.melodyChordTone); });
    if (!t2.empty()) return order_by_pair_score(t2);
    auto t3 = tier(clean);
    if (!t3.empty()) return order_by_pair_score(t3);
    return candidates;
}

// Ranks candidates against the first of the other voices, looking just at those strictly above it.
// Without a voice to compare with, a chord root and quality, or a candidate above that voice, the
// list is returned unchanged.
std::vector<double> rank_second_voice_above(const std::vector<double>& candidates, const SingleVoiceContext& ctx) {
    if (!other_voices_present(ctx) || candidates.empty() || !has_chord_identity(ctx)) return candidates;
    const double o = (*ctx.otherPitches)[0];
    std::vector<std::optional<UpperPairEvaluation>> evaluations;
    for (double c : candidates) {
        if (c > o) evaluations.push_back(score_upper_pair(c, o, ctx));
    }
    if (evaluations.empty()) return candidates;
    return choose_pair_tier(evaluations, candidates, ctx.strongBeat);
}

// Judges a first upper voice by the best second voice that could later be placed over it. The
// result has one entry per candidate in the same order, and an entry is empty when no allowed
// pitch lies above that candidate.
std::vector<std::optional<UpperPairEvaluation>> evaluate_first_voice_above(const std::vector<double>& candidates,
                                                                           const SingleVoiceContext& ctx,
                                                                           const VoiceRange& range) {
    std::vector<std::optional<UpperPairEvaluation>> out;
    const std::vector<double> above = single_voice_candidates(ctx.melodyPitch, range, ctx.scalePitchClasses,
                                                              Side::Above);
    for (double v : candidates) {
        std::vector<double> seconds;
        for (double s : above) {
            if (s > v) seconds.push_back(s);
        }
        SingleVoiceContext withLower = ctx;
        // Only the other voices change in the copy. The facts it points to and the fields the memo
        // keys on do not depend on them, so both remain valid.
        withLower.otherPitches = std::vector<double>{v};
        std::vector<double> ranked = rank_second_voice_above(seconds, withLower);
        if (ranked.empty()) ranked = seconds;
        std::optional<UpperPairEvaluation> best;
        for (double s : ranked) {
            SonorityReading scratch;
            CounterpointPairClass scratchClass;
            UpperPairEvaluation e =
                pair_evaluation(pair_reading(std::array<double, 2>{v, s}, ctx, scratch, scratchClass), v, ctx);
            // The evaluation carries the pitch `v`, not `s`, so the tiers hand back first voices.
            // The strict comparison lets the earlier ranked second voice win a tie.
            if (!best || e.pairScore > best->pairScore) best = e;
        }
        out.push_back(best);
    }
    return out;
}

// ---- generator ------------------------------------------------------------------------------------

// Readings kept across slots before they are forgotten: a walk over one key meets a few thousand
// sonorities, and a reading holds about a kilobyte.
constexpr std::size_t kKeptSonorityReadings = 4096;

namespace {

// The echo penalty over a line of `size` pitches read through `path(u)`, for 0 < i <= size.
template <typename PathAt>
double echo_penalty(const std::vector<Note>& melody, PathAt path, std::size_t size, std::size_t i, double c,
                    double others) {
    // Needs i of at least 1, since the previous melody and voice pitches are read here; both
    // callers check that beforehand.
    const double m = melody[i].pitch, mp = melody[i - 1].pitch, v = path(i - 1);
    const double dm = m - mp, dv = c - v;
    const bool closeBelow = c < m && m - c <= 9 && others == 0;
    // Only `a` is tested for zero, so callers must make sure `b` is not zero; otherwise it would
    // pass for a downward move.
    auto same_sign = [](double a, double b) { return a != 0 && ((a > 0) == (b > 0)); };
    double best = 0, count = 0;
    for (std::size_t u = (i > 24 ? i - 24 : 0); u < i; ++u) {
        // Just the last 24 notes are searched, and of those the places where the melody had the
        // same pitch as now.
        if (melody[u].pitch != m || u >= size) continue;
        double e = 0;
        // A complete echo adds 10 + 7 for pitch and interval, 8 + 2 for the melody's approach and
        // 10 + 6 + 2 for the voice's, 45 in all; a close lower voice or the presence of other
        // voices makes it 53.
        if (path(u) == c) e += 10;
        if (path(u) - melody[u].pitch == c - m) e += 7;
        if (u >= 1) {
            if (melody[u - 1].pitch == mp) e += 8;
            if (dm != 0 && same_sign(melody[u].pitch - melody[u - 1].pitch, dm)) e += 2;
            if (path(u - 1) == v) e += 10;
            if (path(u - 1) - melody[u - 1].pitch == v - mp) e += 6;
            if (dv != 0 && same_sign(path(u) - path(u - 1), dv)) e += 2;
        }
        if (e != 0) {
            if (closeBelow || others > 0) e += 8;
            best = std::max(best, e);
            count += 1;
        }
    }
    if (best == 0) return 0.0;
    // Further echoes add 5 each to the strongest one: a best of 53 found at three places costs 63.
    return best + 5 * std::max(count - 1, 0.0);
}

}  // namespace

double pattern_echo_penalty(const std::vector<Note>& melody, const std::vector<double>& path, double index, double c,
                            double others) {
    // The negated comparison turns away NaN together with zero and negative indexes.
    if (path.empty() || !(index > 0)) return 0.0;
    const std::size_t i = static_cast<std::size_t>(index);
    // An index between 0 and 1 truncates to 0, and i - 1 then wraps to the largest size, so the
    // second test rejects it as well.
    if (i >= melody.size() || i - 1 >= path.size()) return 0.0;
    return echo_penalty(melody, [&](std::size_t u) { return path[u]; }, path.size(), i, c, others);
}

namespace {

// Recognises a space at byte `i`, either ASCII or one of the listed UTF-8 sequences, and reports
// its length so the caller can step over it whole. `len` is left untouched when there is no match.
bool unicode_space_at(const std::string& s, std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        len = 1;
        return true;
    }
    static const char* const kSpaces[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                          "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                          "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                          "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                          "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
    for (const char* sp : kSpaces) {
        const std::string_view v(sp);
        if (s.compare(i, v.size(), v) == 0) {
            len = v.size();
            return true;
        }
    }
    return false;
}

// Reads the number before the slash and ignores what follows it: "3/4" gives 3 and "6/8" gives 6.
// Leading spaces and a sign are accepted, and text after the digits is skipped, so "3x/4" is 3
// too. No slash, two slashes, no digits, or a result that is not positive gives 4.
double beats_per_bar(const std::string& meter) {
    const std::size_t slash = meter.find('/');
    if (slash == std::string::npos || meter.find('/', slash + 1) != std::string::npos) return 4;
    const std::string first = meter.substr(0, slash);
    std::size_t i = 0, len = 0;
    while (i < first.size() && unicode_space_at(first, i, len)) i += len;
    double sign = 1;
    if (i < first.size() && (first[i] == '+' || first[i] == '-')) {
        sign = first[i] == '-' ? -1 : 1;
        ++i;
    }
    double number = 0;
    std::size_t digits = 0;
    while (i < first.size() && first[i] >= '0' && first[i] <= '9') {
        number = number * 10 + (first[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0) return 4;
    const double q = sign * number;
    return q > 0 ? q : 4;
}

// Whether the states' positions never fall (none NaN): the walk in chord_at then stops where a
// bisection does.
bool positions_rise(const HarmonicSkeleton& skeleton) {
    const auto& states = skeleton.skeleton;
    for (std::size_t k = 0; k < states.size(); ++k) {
        if (std::isnan(states[k].position) || (k > 0 && states[k].position < states[k - 1].position)) return false;
    }
    return true;
}

SingleVoiceChord chord_at(const HarmonicSkeleton& skeleton, const std::vector<double>& scale, double t, bool rising) {
    SingleVoiceChord chord;
    const auto& states = skeleton.skeleton;
    const auto position_of = [](const ChordState& state) { return state.position; };
    const auto k = rising ? rising_slot_index_at(states, t, position_of, ChordAtTime::LeadingRunExact)
                          : slot_index_at(states, t, ChordAtTime::LeadingRunExact, position_of);
    // A numeral may yield pitch classes but no root or quality, and those then stay unset. When no
    // chord applies at `t`, the first three scale entries stand in, without root or quality.
    if (k) {
        const std::string& numeral = states[*k].chord;
        chord.pitchClasses = numeral_pitch_classes(numeral, skeleton.tonic);
        if (const auto offset = roman_numeral_root_offset(numeral)) chord.root = std::fmod(*offset + skeleton.tonic, 12.0);
        if (const auto q = roman_numeral_triad_quality(numeral)) chord.quality = std::string(*q);
    } else {
        for (std::size_t i = 0; i < scale.size() && i < 3; ++i) chord.pitchClasses.push_back(scale[i]);
    }
    return chord;
}

bool strong_beat_at(double t, double Q) {
    // The second remainder brings times before zero into the bar: with Q = 4, t = -1 becomes 3.
    // The comparisons below are exact, so a start slightly off the beat counts as weak.
    const double p = std::fmod(std::fmod(t, Q) + Q, Q);
    if (Q == 4) return p == 0 || p == 2;
    if (Q == 3 || Q == 2) return p == 0;
    // In other meters every second beat from the bar line is strong, for example 0, 2 and 4 when Q
    // is 5 or 6.
    return std::fmod(p, 2.0) == 0;
}

// Voices are matched with the melody by note index, not by time, so they must run note for note
// with it. A voice that has already ended is left out.
std::vector<double> others_at(const std::vector<std::vector<Note>>& otherVoices, std::size_t i) {
    std::vector<double> out;
    for (const auto& voice : otherVoices) {
        if (i < voice.size()) out.push_back(voice[i].pitch);
    }
    return out;
}

// Guarantees that the list is not empty afterwards. It tries scale tones on the right side of the
// melody, then any scale tone in the range, and finally the middle pitch, which need not belong to
// the scale. A look-ahead skips the second step.
void apply_fallbacks(std::vector<double>& list, double m, const VoiceRange& range, const std::vector<double>& scale,
                     Side side, double middle, bool lookahead) {
    if (!list.empty()) return;
    scan_pitches(range.min, range.max, [&](double p) {
        if (side == Side::Below && p >= m) return;
        if (side == Side::Above && p <= m) return;
        if (in_class_list(scale, p)) list.push_back(p);
    });
    if (!list.empty()) return;
    if (!lookahead) {
        scan_pitches(range.min, range.max, [&](double p) {
            if (in_class_list(scale, p)) list.push_back(p);
        });
        if (!list.empty()) return;
    }
    list.push_back(middle);
}

}  // namespace

// Returns one note per melody note, with the melody's timing, or an empty line for an empty
// melody. An unset candidateMode lists pitches by allowed interval, true uses the offset list and
// false uses chord tones; both of the latter look below the melody only.
Result<std::vector<Note>> generate_single_voice(const std::vector<Note>& melody, const HarmonicSkeleton& skeleton,
                                                const VoiceRange& range, const std::vector<double>& scale,
                                                const SingleVoiceConfig& config, const std::string& meter,
                                                const std::vector<std::vector<Note>>& otherVoices,
                                                std::optional<bool> candidateMode, std::optional<bool> plainScoring,
                                                double beamWidth) {
    std::vector<Note> out;
    if (melody.empty()) return out;
    const double Q = beats_per_bar(meter);
    const double middle = js_round((range.min + range.max) / 2);
    const double widthRaw = js_max(1, beamWidth);
    // NaN becomes a width of 1. The cap comes before the cast because converting a double too
    // large for the integer type is undefined.
    const std::size_t width =
        std::isnan(widthRaw) ? 1 : static_cast<std::size_t>(std::min(std::trunc(widthRaw), 1.0e6));
    const Side side = config.side == Side::None ? Side::Below : config.side;
    const bool plain = plainScoring.value_or(false);
    auto score = [&](double c, const SingleVoiceContext& ctx) {
        return plain ? score_candidate_plain(c, ctx, config) : score_candidate_policy(c, ctx, config);
    };

    // Lines for the parallel test: the melody first, then every other voice.
    std::vector<const std::vector<Note>*> lines{&melody};
    for (const auto& v : otherVoices) lines.push_back(&v);

    // Starts from a single state so that the first note has something to extend.
    std::vector<SingleVoiceBeamState> beam(1);
    const std::size_t n = melody.size();
    // Every pitch a state has taken, with the index of the one before it on its line (-1: none).
    std::vector<std::pair<double, std::ptrdiff_t>> history;
    const bool rising = positions_rise(skeleton);
    SonorityMemo readings;
    // The look-ahead's candidates for the next note, before fallbacks: that note's own candidates.
    std::optional<std::vector<double>> aheadCandidates;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = melody[i].pitch;
        const double t = melody[i].start;
        const SingleVoiceChord chord = chord_at(skeleton, scale, t, rising);
        const bool strong = strong_beat_at(t, Q);
        const std::vector<double> others = others_at(otherVoices, i);

        std::vector<double> candidates;
        if (!candidateMode) {
            // The previous round's look-ahead made this very call for this note, so its list is
            // taken over. A moved-from optional still counts as filled, hence the reset.
            candidates = aheadCandidates ? std::move(*aheadCandidates) : single_voice_candidates(m, range, scale, side);
            aheadCandidates.reset();
        }
        else if (*candidateMode) candidates = offset_candidates_below(m, range, scale, others);
        else candidates = chord_tone_candidates_below(m, chord.pitchClasses, range, scale, others);
        apply_fallbacks(candidates, m, range, scale, side, middle, false);

        // Done here because no reading of this note has been handed out yet; trimming further down
        // would pull readings from under their users.
        readings.trim(kKeptSonorityReadings);
        SingleVoiceContext filterCtx =
            build_single_voice_context(melody[i], beam, chord, skeleton.isMinor, strong, scale, others, range, side);
        filterCtx.sonorities = &readings;
        const SingleVoiceSlotFacts facts = single_voice_slot_facts(filterCtx);
        filterCtx.facts = &facts;
        if (config.singleBelowPolicy && others.empty() && strong) {
            std::vector<double> kept = filter_below_candidates(candidates, filterCtx);
            // Keeps the unfiltered candidates when the filter rejects them all, so the search does
            // not run dry.
            if (!kept.empty()) candidates = std::move(kept);
        }
        // Ranking applies on strong beats and, on weak ones, when the melody note is not in the
        // chord. With one other voice the candidates are ranked against it; with none, against the
        // best second voice that could follow; with two or more they are left alone.
        if (config.pairAbovePolicy && side == Side::Above && (strong || !in_class_list(chord.pitchClasses, m))) {
            if (others.size() == 1) {
                candidates = rank_second_voice_above(candidates, filterCtx);
            } else if (others.empty() && has_chord_identity(filterCtx) && !candidates.empty()) {
                candidates = choose_pair_tier(evaluate_first_voice_above(candidates, filterCtx, range), candidates,
                                              strong);
            }
        }

        const bool hasNext = i + 1 < n;
        SingleVoiceChord nextChord;
        bool nextStrong = false;
        std::vector<double> nextOthers, nextCandidates;
        // The look-ahead's context, taking the previous pitches of the candidate it scores in turn.
        SingleVoiceContext la;
        SingleVoiceSlotFacts nextFacts;
        if (hasNext) {
            nextChord = chord_at(skeleton, scale, melody[i + 1].start, rising);
            nextStrong = strong_beat_at(melody[i + 1].start, Q);
            nextOthers = others_at(otherVoices, i + 1);
            nextCandidates = single_voice_candidates(melody[i + 1].pitch, range, scale, side);
            // Copied before the fallbacks because the look-ahead's fallbacks differ from those the
            // note gets on its own turn.
            if (!candidateMode) aheadCandidates = nextCandidates;
            apply_fallbacks(nextCandidates, melody[i + 1].pitch, range, scale, side, middle, true);
            // Range, scale, key, side and memo carry over from the current note. The fields tied
            // to melody, chord and beat are then replaced one by one.
            la = filterCtx;
            la.melodyPitch = melody[i + 1].pitch;
            la.chordPitchClasses = nextChord.pitchClasses;
            la.chordRoot = nextChord.root;
            la.chordQuality = nextChord.quality;
            la.strongBeat = nextStrong;
            la.otherPitches = nextOthers;
            // Computed last, from the finished fields. Until the next line `la` still points at
            // the current note's facts, which would be wrong for the next melody pitch.
            nextFacts = single_voice_slot_facts(la);
            la.facts = &nextFacts;
        }

        // The look-ahead's best next score depends on the state only through the leap it carries, so
        // the states that reach a candidate the same way share it.
        struct LookAhead {
            double candidate;
            double leapCount;
            bool leap;
            double best;
        };
        std::vector<LookAhead> lookAheads;
        // A state's extensions, each knowing the state it extends: only the kept ones take the
        // line's tail and a place in the history.
        struct Extension {
            SingleVoiceBeamState state;
            std::size_t origin;
        };
        std::vector<Extension> extended;
        extended.reserve(beam.size() * candidates.size());
        // One context for the states, taking the previous pitches of each in turn.
        SingleVoiceContext ctx = filterCtx;
        for (std::size_t origin = 0; origin < beam.size(); ++origin) {
            const SingleVoiceBeamState& s = beam[origin];
            ctx.prevMelody = s.prevMelody;
            ctx.prevVoice = s.prevVoice;
            ctx.leapCount = s.leapCount;
            ctx.leapFlag = s.leapFlag;
            // The state's tail holds the line's pitches from `offset` on.
            const std::size_t offset = s.length - s.path.size();
            // Valid only for indexes the tail still holds. The echo search reaches back 24 notes
            // and reads one more before that, so kBeamPathTail must not fall below 25.
            const auto at = [&](std::size_t u) { return s.path[u - offset]; };
            for (double c : candidates) {
                double local = score(c, ctx);
                const std::size_t from = s.length > 8 ? s.length - 8 : 0;
                double k = 0;
                for (std::size_t u = from; u < s.length; ++u) {
                    if (at(u) == c) k += 1;
                }
                // `k` counts this pitch among the last eight. For a lone voice within 9 semitones
                // below the melody, k = 4 costs 12 * 2 + 10 * 3 = 54; next to other voices it
                // costs 14 * 3 = 42.
                if (m > c && others.empty()) {
                    if (k >= 3) local -= 12 * (k - 2);
                    if (m - c <= 9 && k >= 2) local -= 10 * (k - 1);
                } else if (!others.empty() && k >= 2) {
                    local -= 14 * (k - 1);
                }
                if (s.length > 0 && i > 0 && i < melody.size() && i - 1 < s.length)
                    local -= echo_penalty(melody, at, s.length, i, c, static_cast<double>(others.size()));
                if (i >= 1 && i - 1 < s.length) {
                    const double w = at(i - 1);
                    // A held note cannot move in parallel with anything, so the test is skipped
                    // for it. Otherwise each line, melody included, with which the move is
                    // reported costs 80.
                    if (c != w) {
                        double count = 0;
                        for (const auto* line : lines) {
                            if (i >= line->size()) continue;
                            if (moves_between_perfects_as_written(w, (*line)[i - 1].pitch, c, (*line)[i].pitch)) {
                                count += 1;
                            }
                        }
                        local -= 80 * count;
                    }
                }
                for (double o : others) {
                    // Keeps the voices in order: an upper voice belongs above all the others and a
                    // lower one beneath them, with a unison counted as a crossing.
                    if ((side == Side::Above && o >= c) || (side != Side::Above && c >= o)) local -= 30;
                }
                const bool leap = s.prevVoice && std::fabs(c - *s.prevVoice) > 5;
                // Counts leaps in a row; any smaller move sets it back to 0.
                const double leapCount = leap ? s.leapCount + 1 : 0;
                if (hasNext && !nextCandidates.empty()) {
                    const auto known = std::find_if(lookAheads.begin(), lookAheads.end(), [&](const LookAhead& a) {
                        return a.candidate == c && a.leapCount == leapCount && a.leap == leap;
                    });
                    double best = -INFINITY;
                    if (known != lookAheads.end()) {
                        best = known->best;
                    } else {
                        // The context is shared by all states, so these four fields must be set
                        // before every scoring round. The key leaves out the previous melody pitch
                        // because it is `m` for every state of this note.
                        la.prevVoice = c;
                        la.prevMelody = m;
                        la.leapCount = leapCount;
                        la.leapFlag = leap;
                        for (double nc : nextCandidates) best = js_max(best, score(nc, la));
                        lookAheads.push_back(LookAhead{c, leapCount, leap, best});
                    }
                    // Weighs the next note lightly: a best next score of 40 adds 12.
                    local += 0.3 * best;
                }
                SingleVoiceBeamState next;
                next.prevVoice = c;
                next.prevMelody = m;
                next.length = s.length + 1;
                next.score = s.score + local;
                next.leapCount = leapCount;
                next.leapFlag = leap;
                extended.push_back(Extension{std::move(next), origin});
            }
        }
        for (const auto& e : extended) {
            // Checked before sorting for the same reason as in order_by_pair_score: NaN has no
            // place in the order.
            if (std::isnan(e.state.score)) invariant_failed("distances are finite");
        }
        // On equal scores, extensions of the better placed state come first, and within one state
        // the earlier candidate.
        std::stable_sort(extended.begin(), extended.end(),
                         [](const Extension& a, const Extension& b) { return a.state.score > b.state.score; });
        if (extended.size() > width) extended.resize(width);
        std::vector<SingleVoiceBeamState> kept;
        kept.reserve(extended.size());
        for (Extension& e : extended) {
            // The old beam must stay in place until this loop ends, since several extensions may
            // copy the tail of the same state.
            const SingleVoiceBeamState& s = beam[e.origin];
            SingleVoiceBeamState& next = e.state;
            const double c = *next.prevVoice;
            // Leaves room for the new pitch, so the tail does not outgrow kBeamPathTail however
            // long the melody is.
            const std::size_t keep = std::min(s.path.size(), kBeamPathTail - 1);
            next.path.reserve(keep + 1);
            next.path.assign(s.path.end() - static_cast<std::ptrdiff_t>(keep), s.path.end());
            next.path.push_back(c);
            // The current size is the index the pitch gets from the push that follows, so the two
            // lines must stay in this order. Entries are not removed, which keeps earlier links
            // valid.
            next.line = static_cast<std::ptrdiff_t>(history.size());
            history.push_back({c, s.line});
            kept.push_back(std::move(next));
        }
        beam = std::move(kept);
    }
    if (beam.empty()) return error_text("Reduce of empty array with no initial value");
    std::size_t chosen = 0;
    for (std::size_t k = 1; k < beam.size(); ++k) {
        // With >= the last of several equal best states wins: scores 10, 10 and 7 choose index 1,
        // not 0.
        if (beam[k].score >= beam[chosen].score) chosen = k;
    }
    std::vector<double> path(beam[chosen].length);
    // Follows the links from the last pitch to the first and fills the path from its end. A
    // state's length grows by one with each link, so the walk ends exactly at index 0.
    for (std::ptrdiff_t k = beam[chosen].line, u = static_cast<std::ptrdiff_t>(path.size()); k >= 0;
         k = history[static_cast<std::size_t>(k)].second) {
        path[static_cast<std::size_t>(--u)] = history[static_cast<std::size_t>(k)].first;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Note note;
        note.pitch = path.at(i);
        note.start = melody[i].start;
        note.duration = melody[i].duration;
        note.velocity = melody[i].velocity.value_or(0.7);
        out.push_back(note);
    }
    return out;
}

}  // namespace cantor::engine
