/*
 * Builds candidate lists in three ways: from a chord's pitch classes, from intervals around a
 * melody pitch, and by swapping the bass of finished voicings. The first two collect the pitches
 * open to each voice, then combine them recursively from the top voice down, with caps that bound
 * the search. voicing_candidates_for_mode runs generateAllVoicings once for the chord and again
 * for related chords, while melodic_line_interval_candidates passes several voices on to the
 * stacked form and widens the pool itself for one voice. Everything relies on pitches running from
 * highest to lowest, so the last one is the bass. Calls share nothing but constant tables.
 */
#include "engine/search/voicing_generator.hpp"

namespace cantor::engine {

std::string strip_numeral_suffix(const std::string& numeral) {
    static const std::string degree = "\xC2\xB0";   // °
    static const std::string half = "\xC3\xB8";     // ø
    std::string out;
    out.reserve(numeral.size());
    for (std::size_t i = 0; i < numeral.size();) {
        // Both signs take two bytes in UTF-8, so they are matched and skipped as a pair; dropping
        // one byte would leave a broken character. At the last byte compare sees a single
        // character and cannot match.
        if (numeral.compare(i, 2, degree) == 0 || numeral.compare(i, 2, half) == 0) {
            i += 2;
            continue;
        }
        const char c = numeral[i];
        // Lower-case 'm' is not in the set, so "IM7" becomes "I" but "Imaj7" becomes "Im".
        if ((c >= '0' && c <= '9') || c == '+' || c == 'M' || c == 'a' || c == 'j') {
            ++i;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace cantor::engine

#include <algorithm>
#include <cmath>

#include "engine/theory/chord_function_library.hpp"
#include "engine/records/melodic_placement.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/search/inversion_diversity.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"

namespace cantor::engine {

namespace {

std::string index_text(double i) { return shortest_number_text(i); }

// Interval candidates carry the fixed numeral "I" and leave root, quality and source unset, so a
// reader cannot learn the real harmony from them.
Voicing interval_voicing(std::vector<double> pitches, double position) {
    Voicing v;
    v.pitches = std::move(pitches);
    v.chord = "I";
    v.position = position;
    v.inversion = 0;
    return v;
}

// A caller's range can only narrow 40..84, never widen it: a minimum of 30 still gives 40. An
// absent range or a NaN bound falls back to the limit.
double lower_bound_of(const std::optional<VoiceRange>& r) {
    return (r && !std::isnan(r->min)) ? js_max(r->min, 40) : 40;
}
double upper_bound_of(const std::optional<VoiceRange>& r) {
    return (r && !std::isnan(r->max)) ? js_min(r->max, 84) : 84;
}
bool inside(const std::optional<VoiceRange>& r, double p) { return p >= lower_bound_of(r) && p <= upper_bound_of(r); }

}  // namespace

// Collects the chord pitches of each voice, walks their combinations depth first, then labels the
// survivors with an inversion. A voice without any chord pitch empties the whole result, and a
// voiceCount of 0 yields one voicing without pitches.
std::vector<Voicing> generateAllVoicings(const std::string& chord, double tonic, double voiceCount,
                                         const std::vector<VoiceRange>& voiceRanges, bool isMinor, double position) {
    const std::vector<double> tmpl = numeral_chord_template(chord, tonic, isMinor);
    std::vector<std::vector<double>> lists;
    // The count is a double, so a fractional one rounds up: 2.5 runs for 0, 1 and 2 and makes
    // three voices.
    for (double i = 0; i < voiceCount; i += 1) {
        const std::size_t idx = static_cast<std::size_t>(i);
        if (idx >= voiceRanges.size()) {
            invariant_failed("generateAllVoicings: voiceRanges[" + index_text(i) +
                             "] is undefined \xE2\x80\x94 TS TypeError (range.min of undefined); invalid input on both sides");
        }
        std::vector<double> pitches;
        scan_pitches(voiceRanges[idx].min, voiceRanges[idx].max, [&](double p) {
            if (contains_value(tmpl, fmod12(p))) pitches.push_back(p);
        });
        lists.push_back(std::move(pitches));
        if (lists.size() > 64) invariant_failed("generateAllVoicings: too many voices");
    }
    for (const auto& l : lists) {
        if (l.empty()) return {};
    }
    const std::size_t count = lists.size();
    std::vector<std::vector<double>> accepted;
    std::vector<double> chosen(count);
    bool stop = false;
    // Spacing is judged on complete combinations only. With three voices, 72 60 41 passes with
    // gaps of 12 and 19, while 72 60 40 fails because the lowest gap is 20. One or two voices skip
    // these checks, so two voices may even share a pitch.
    auto acceptable = [&]() {
        if (count < 3) return true;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (chosen[i] - chosen[i + 1] < 2) return false;
        }
        if (chosen[0] - chosen[1] > 12) return false;
        if (count >= 4 && chosen[1] - chosen[2] > 12) return false;
        return chosen[count - 2] - chosen[count - 1] <= 19;
    };
    // The lambda receives itself as an argument because a lambda with a deduced type cannot name
    // itself in its own initializer.
    auto descend = [&](auto&& self, std::size_t level) -> void {
        for (double p : lists[level]) {
            if (stop) return;
            // Keeps the list from rising; equal pitches get through here and are refused later by
            // the gap of 2 when there are three or more voices.
            if (level > 0 && p > chosen[level - 1]) continue;
            chosen[level] = p;
            if (level + 1 == count) {
                if (acceptable()) accepted.push_back(chosen);
            } else {
                // The cap is tested before going down a level, not on each acceptance, so the
                // innermost loop always finishes and the total can pass 400. Once set, stop makes
                // every outer loop return at its next pitch.
                if (accepted.size() >= 400) {
                    stop = true;
                    return;
                }
                self(self, level + 1);
            }
        }
    };
    if (count == 0) accepted.emplace_back();
    else descend(descend, 0);

    std::vector<Voicing> out;
    out.reserve(accepted.size());
    for (auto& combo : accepted) {
        Voicing v;
        v.chord = chord;
        v.position = position;
        v.inversion = 0;
        if (!combo.empty() && tmpl.size() >= 2) {
            const double rem = fmod12(combo.back());
            // The inversion is the place of the bass class among the first three template entries.
            // With a template of 0, 4, 7 and a bass of 52, 52 mod 12 is 4, which gives inversion
            // 1. A bass matching none of the three stays at 0.
            for (std::size_t k = 0; k < 3 && k < tmpl.size(); ++k) {
                if (rem == tmpl[k]) {
                    v.inversion = static_cast<double>(k);
                    break;
                }
            }
        }
        // The move empties combo, so it has to follow the inversion lookup that reads its last
        // pitch.
        v.pitches = std::move(combo);
        out.push_back(std::move(v));
    }
    if (out.size() > 200) return diversify_by_inversion(out, InversionDiversityParams{200, 20, 1.5});
    return out;
}

std::vector<Voicing> generateSingleVoiceIntervalCandidates(double m, const std::vector<double>& allowed,
                                                           const std::vector<double>& intervals,
                                                           const std::optional<VoiceRange>& range, double position) {
    if (!range) {
        invariant_failed(
            "generateSingleVoiceIntervalCandidates: voiceRange is undefined \xE2\x80\x94 TS TypeError; invalid input on "
            "both sides");
    }
    std::vector<Voicing> out;
    for (double i : intervals) {
        const double p = m + i;
        // The melody pitch itself is refused, so an interval of 0 never yields a candidate here.
        // Repeated intervals give repeated voicings, as nothing removes duplicates.
        if (inside(range, p) && contains_value(allowed, pitch_class(p)) && p != m) out.push_back(interval_voicing({p}, position));
    }
    return out;
}

std::vector<Voicing> generateMultiVoiceIntervalCandidates(double m, const std::vector<double>& allowed,
                                                          const std::vector<double>& intervals,
                                                          const std::vector<VoiceRange>& ranges, double position,
                                                          double voiceCount) {
    if (voiceCount == 1) {
        return generateSingleVoiceIntervalCandidates(
            m, allowed, intervals, ranges.empty() ? std::nullopt : std::optional<VoiceRange>(ranges[0]), position);
    }
    if (ranges.empty()) {
        invariant_failed(
            "generateMultiVoiceIntervalCandidates: no voice range for voice 0 \xE2\x80\x94 TS TypeError (range.min of "
            "undefined); invalid input on both sides");
    }
    std::vector<std::vector<double>> lists;
    for (double v = 0; v < voiceCount; v += 1) {
        const std::size_t idx = static_cast<std::size_t>(v);
        if (lists.size() > 64) invariant_failed("generateMultiVoiceIntervalCandidates: too many voices");
        // Voices beyond the supplied ranges reuse the first range instead of failing, unlike
        // generateAllVoicings.
        const std::optional<VoiceRange> range = idx < ranges.size() ? ranges[idx] : ranges[0];
        std::vector<double> pitches;
        for (double i : intervals) {
            // The shift of 3 per voice spreads the stack. With a melody of 72 and interval -4,
            // voice 0 gets 68 and voice 1 gets 65.
            const double p = m + (i - 3 * v);
            if (inside(range, p) && contains_value(allowed, pitch_class(p)) && p != m) pitches.push_back(p);
        }
        lists.push_back(std::move(pitches));
    }
    for (const auto& l : lists) {
        // When one voice has no usable pitch the whole stack is given up for single-voice
        // candidates, so callers must accept voicings with fewer pitches than voiceCount.
        if (l.empty()) return generateSingleVoiceIntervalCandidates(m, allowed, intervals, ranges[0], position);
    }
    const std::size_t count = lists.size();
    std::vector<std::vector<double>> combos;
    std::vector<double> chosen(count);
    bool stop = false;
    auto descend = [&](auto&& self, std::size_t level) -> void {
        for (double p : lists[level]) {
            if (stop) return;
            bool ok = true;
            // The new pitch is compared with every voice above, not just its neighbour, so the
            // whole stack spans at most 12. Under 68 and 65, 56 is allowed but 55 is not, being 13
            // below the top.
            for (std::size_t k = 0; k < level; ++k) {
                const double below = chosen[k] - p;
                if (below < 2 || below > 12) ok = false;
            }
            if (!ok) continue;
            chosen[level] = p;
            if (level + 1 == count) {
                combos.push_back(chosen);
            } else {
                if (combos.size() >= 200) {
                    stop = true;
                    return;
                }
                self(self, level + 1);
            }
        }
    };
    if (count == 0) combos.emplace_back();
    else descend(descend, 0);
    std::vector<Voicing> out;
    // The search can overshoot 200, since its cap is tested only before descending; this bound
    // makes the limit exact.
    for (std::size_t i = 0; i < combos.size() && i < 200; ++i) out.push_back(interval_voicing(combos[i], position));
    return out;
}

// For one voice, gathers pitches in widening stages, each filtered by offer, then ranks them and
// keeps the first 36. Several voices take the stacked path, where checkpoint and anchor have no
// effect.
std::vector<Voicing> melodic_line_interval_candidates(double m, const std::vector<double>& allowed,
                                                      const std::vector<VoiceRange>& ranges, double position,
                                                      double voiceCount, bool checkpoint,
                                                      const std::optional<MelodicLineConfig>& config, bool anchor) {
    static const std::vector<double> kConsonant{-9, -8, -4, -3, 0, 3, 4, 8, 9};
    const std::vector<double>& consonant =
        (config && config->consonantIntervals) ? *config->consonantIntervals : kConsonant;
    const MelodicPlacement placement = parse_melodic_placement(config ? config->placement : std::nullopt);
    const double s = (config && config->minMelodySpacing) ? *config->minMelodySpacing : 2;
    const double W = (config && config->melodicWindow) ? *config->melodicWindow : 12;
    // With the default spacing of 2 and placement below, only -9, -8, -4 and -3 of the default
    // intervals survive. When neither side is fixed, the melody pitch itself is allowed too.
    auto side_ok = [&](double t) {
        if (placement == MelodicPlacement::Below) return t <= -s;
        if (placement == MelodicPlacement::Above) return t >= s;
        return t == 0 || std::fabs(t) >= s;
    };
    if (voiceCount > 1) {
        std::vector<double> filtered;
        for (double i : consonant) {
            if (side_ok(i)) filtered.push_back(i);
        }
        return generateMultiVoiceIntervalCandidates(m, allowed, filtered, ranges, position, voiceCount);
    }
    const std::optional<VoiceRange> first = ranges.empty() ? std::nullopt : std::optional<VoiceRange>(ranges[0]);
    // The class one semitone under the first allowed class, for example 11 when allowed starts
    // with 0, so the order of allowed matters. It is left out only at an anchor. NaN stands in for
    // an empty list because it equals no class.
    const double leading = allowed.empty() ? NAN : fmod12(allowed[0] + 11);
    const bool skipLeading = anchor && contains_value(allowed, leading);
    std::vector<double> list;
    auto offer = [&](double p) {
        if (!side_ok(p - m) || !inside(first, p)) return;
        // An empty allowed list means no restriction here.
        if (!allowed.empty() && !contains_value(allowed, pitch_class(p))) return;
        if (skipLeading && pitch_class(p) == leading) return;
        if (contains_value(list, p)) return;
        list.push_back(p);
    };
    for (double i : consonant) offer(m + i);
    std::vector<double> K;
    for (double i : consonant) {
        // Dropping sign and octave lets the scan below find the same intervals in other octaves:
        // with 3 in the set, a pitch 15 above or below the melody also matches.
        const double k = fmod12(std::fabs(i));
        if (!contains_value(K, k)) K.push_back(k);
    }
    scan_pitches(lower_bound_of(first), upper_bound_of(first), [&](double p) {
        if (contains_value(K, fmod12(std::fabs(p - m)))) offer(p);
    });
    // Away from checkpoints, other allowed pitches within the melodic window join the pool,
    // consonant or not.
    if (!checkpoint) {
        const double lo = js_max(first ? first->min : 40, m - W);
        const double hi = js_min(first ? first->max : 84, m + W);
        scan_pitches(std::round(lo), std::round(hi), offer);
    }
    // Last resort, used at checkpoints as well: any pitch in the range that passes offer,
    // consonant or not. The list can still end up empty.
    if (list.empty()) scan_pitches(first ? first->min : 40, first ? first->max : 84, offer);
    auto inK = [&](double p) { return contains_value(K, fmod12(std::fabs(p - m))); };
    // Consonant pitches come first, then the nearest to the melody, so the cut at 36 drops the
    // farthest dissonances first. Stability settles ties by offer order: around 72 with the
    // default intervals, 69 precedes 75 because -3 is offered before 3.
    std::stable_sort(list.begin(), list.end(), [&](double a, double b) {
        const bool ka = inK(a), kb = inK(b);
        if (ka != kb) return ka;
        return std::fabs(a - m) < std::fabs(b - m);
    });
    std::vector<Voicing> out;
    for (std::size_t i = 0; i < list.size() && i < 36; ++i) out.push_back(interval_voicing({list[i]}, position));
    return out;
}

std::vector<Voicing> voicing_candidates_for_mode(const std::string& chord, double tonic, double voiceCount,
                                                 const std::vector<VoiceRange>& voiceRanges, bool isMinor,
                                                 double position, const std::optional<VoicingModeSetting>& setting) {
    const std::string mode = (setting && setting->mode) ? *setting->mode : "moderate";
    const bool on = !(setting && setting->enabled && !*setting->enabled);
    std::vector<Voicing> out = generateAllVoicings(chord, tonic, voiceCount, voiceRanges, isMinor, position);
    for (auto& v : out) v.source = "primary";
    if (!on) return out;
    // Frees at least 50 of the 200 places, enough for two related chords at 25 each. With
    // substitutions off, the primaries are returned above without this cut.
    if (out.size() > 150) out.resize(150);
    for (std::string_view related : related_numeral_chords(chord, mode)) {
        if (out.size() >= 200) break;
        const std::vector<Voicing> more =
            generateAllVoicings(std::string(related), tonic, voiceCount, voiceRanges, isMinor, position);
        for (std::size_t i = 0; i < more.size() && i < 25; ++i) {
            Voicing v = more[i];
            v.source = "substitution";
            v.substituteFor = chord;
            out.push_back(std::move(v));
        }
    }
    // The size is tested only before each related chord, so a list of 199 can grow to 224 and
    // needs this reduction.
    if (out.size() > 200) return diversify_by_inversion(out, InversionDiversityParams{200, 20, 1.5});
    return out;
}

namespace {

// bass_alternatives appended to `out`, which a caller gathering many lists reserves once.
void append_bass_alternatives(std::vector<Voicing>& out, const Voicing& voicing, double r,
                              const std::optional<std::string>& quality, const VoiceRange& range) {
    // The voicing must not be an element of out, because growing the vector could move it while
    // its pitches are still being read.
    out.push_back(voicing);
    const auto& p = voicing.pitches;
    // A lone pitch is the top voice as well as the bass, so it gets no alternatives.
    if (p.size() <= 1) return;
    const std::string q = quality.value_or("");
    const double third = fmod12(r + ((q == "minor" || q == "diminished") ? 3 : 4));
    const double fifth = fmod12(r + (q == "augmented" ? 8 : (q == "diminished" ? 6 : 7)));
    const double bass = p.back();
    for (double t : {r, third, fifth}) {
        // For root 0, major, pitches 67 64 48 and range 40..60, the new basses are 60, then 40 and
        // 52, then 43 and 55. 48 is skipped as the present bass and 64 for not lying strictly
        // below the upper voices.
        for (int k = 1; k <= 5; ++k) {
            const double b = 12.0 * k + t;
            bool below = true;
            for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                if (!(b < p[i])) below = false;
            }
            if (!below || b == bass || !(range.min <= b && b <= range.max)) continue;
            // Root and quality come from the arguments, while source and substituteFor stay unset;
            // only the first, copied entry keeps the fields of the original.
            Voicing& v = out.emplace_back();
            v.pitches.reserve(p.size());
            v.pitches.assign(p.begin(), p.end() - 1);
            v.pitches.push_back(b);
            v.chord = voicing.chord;
            v.position = voicing.position;
            v.root = r;
            v.quality = quality;
            const double i = fmod12(fmod12(b) - r + 12);
            v.inversion = (i == 3 || i == 4) ? 1 : ((i == 6 || i == 7) ? 2 : 0);
        }
    }
}

}  // namespace

std::vector<Voicing> bass_alternatives(const Voicing& voicing, double r, const std::optional<std::string>& quality,
                                       const VoiceRange& range) {
    std::vector<Voicing> out;
    append_bass_alternatives(out, voicing, r, quality, range);
    return out;
}

std::vector<Voicing> voicing_candidates_from_pitches(const std::vector<Voicing>& voicings, double root,
                                                     const std::optional<std::string>& quality,
                                                     const VoiceRange& bassRange, double maxCount) {
    std::vector<Voicing> out;
    // Each voicing brings itself and at most 15 alternatives; the list stops growing past maxCount.
    if (maxCount > 0) out.reserve(std::min(voicings.size() * 16, static_cast<std::size_t>(maxCount) + 16));
    for (const auto& v : voicings) {
        append_bass_alternatives(out, v, root, quality, bassRange);
        if (static_cast<double>(out.size()) >= maxCount) break;
    }
    // The last voicing's variants may run past the limit and are cut here. A maxCount of 0 or less
    // still appends one voicing first, then empties the list.
    if (static_cast<double>(out.size()) > maxCount) {
        out.resize(maxCount > 0 ? static_cast<std::size_t>(maxCount) : 0);
    }
    return out;
}

}  // namespace cantor::engine
