/*
 * Replaces out-of-key voice notes with pitches on the same side of the melody, in two separate
 * passes that return the number of notes changed. The first serves certain styles under a largely
 * in-key melody, spares tones of the surrounding chords and prefers a nearby pitch that adds no
 * voice-leading fault. The second serves scales with a minor third when the melody is on a raised
 * sixth or seventh, and looks for a perfect interval or chord tone that crosses no neighbour. Both
 * write into `voices` as they go, so later notes are judged against earlier changes.
 */
#include "engine/adapters/cross_style/output_adapter_in_key_guarantee.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/adapters/cross_style/voice_leading_faults.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

// Tolerance on onsets, so that a melody note starting a rounding error after the voice note still
// counts as begun.
constexpr double kOnsetEpsilon = 0.000001;

int key_class(double x) { return integer_pitch_class(x); }

long long nearest_integer(double x) { return round_saturating(x); }

bool contains_class(const std::vector<int>& set, int c) { return std::find(set.begin(), set.end(), c) != set.end(); }

// In minor the raised sixth and seventh count as in key even when the set lacks them: with tonic
// class 9, class 6 gives 9 and class 8 gives 11. The added 12 is needed because `%` can return a
// negative value.
bool in_key(int c, const std::vector<int>& key_set, int tonic_class, bool minor) {
    if (contains_class(key_set, c)) return true;
    if (!minor) return false;
    const int rel = ((c - tonic_class) % 12 + 12) % 12;
    return rel == 9 || rel == 11;
}

std::vector<int> key_classes(const std::vector<double>& values) {
    std::vector<int> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(key_class(v));
    return out;
}

// Returns the last note in list order that has begun, even if it has already ended, so a rest
// yields the note before it. Before the first onset the result is null and `index` is not written.
const Note* melody_note_at(const std::vector<Note>& melody, double start, std::size_t* index) {
    const Note* found = nullptr;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        if (melody[i].start <= start + kOnsetEpsilon) {
            found = &melody[i];
            if (index != nullptr) *index = i;
        }
    }
    return found;
}

// Tones of the sounding slot and its two neighbours, plus the sounding slot's numeral triad (and seventh).
std::vector<int> chord_set(const std::vector<VoicedChord>& slots, double s, std::size_t k, int tonic_class) {
    std::vector<int> set;
    if (slots.empty()) return set;
    auto start = [](const VoicedChord& c) { return c.position; };
    const bool any_finite = std::any_of(slots.begin(), slots.end(), [](const VoicedChord& c) { return std::isfinite(c.position); });
    std::vector<std::size_t> order;
    std::size_t current = 0;
    if (!any_finite) {
        // No start to read: the note's own slot, in list order.
        order.resize(slots.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        current = std::min(k, slots.size() - 1);
    } else {
        order = start_order(slots, start);
        current = start_order_place_at(slots, order, s, StartOrderStop::AtFirstUnstarted, start);
    }
    const std::size_t lo = current == 0 ? 0 : current - 1;
    const std::size_t hi = std::min(current + 1, order.size() - 1);
    for (std::size_t j = lo; j <= hi; ++j)
        for (double tone : slots[order[j]].voicing) set.push_back(key_class(tone));
    const std::string& label = slots[order[current]].chord;
    // Adds chord tones the voicing may leave out: tonic class 0, offset 7, major quality and a '7'
    // in the label give classes 7, 11, 2 and 5. An unknown label adds nothing.
    if (const auto offset = is_known_roman_numeral(label)) {
        const long long root = ((nearest_integer(*offset) + tonic_class) % 12 + 12) % 12;
        const std::string_view quality = roman_numeral_triad_quality(label).value_or("major");
        std::vector<int> intervals;
        if (quality == "diminished") intervals = {0, 3, 6};
        else if (quality == "augmented") intervals = {0, 4, 8};
        else if (quality == "minor") intervals = {0, 3, 7};
        else intervals = {0, 4, 7};
        // Must come before the plain '7' test, which would also match "Maj7" and add 10 instead of
        // 11.
        if (label.find("Maj7") != std::string::npos) intervals.push_back(11);
        else if (label.find('7') != std::string::npos) intervals.push_back(10);
        for (int iv : intervals) set.push_back(static_cast<int>((root + iv) % 12));
    }
    return set;
}

bool is_interval_style(StyleId style) { return style == StyleId::SimpleHarmony3rds || style == StyleId::SimpleHarmony6ths; }

bool is_in_key_style(StyleId style) {
    return style == StyleId::PedalBass || style == StyleId::CloseHarmony || style == StyleId::SmoothPopChords ||
           is_interval_style(style);
}

}  // namespace

// Lists in-key pitches around `a` by growing distance, trying the step toward the melody pitch `b`
// first. They stay strictly on the side of `b` where `a` lies, or below it when the two are equal.
// With a C major set, `a` 66, `b` 60 and limit 4, the result is 65, 67, 64, 69, 62.
std::vector<double> in_key_candidates(double a, double b, int limit, const std::vector<int>& key_set, int tonic_class,
                                      bool minor) {
    std::vector<double> out;
    const bool above = a > b;
    auto consider = [&](double c) {
        if (!(c >= 21 && c <= 108)) return;
        if (!in_key(key_class(c), key_set, tonic_class, minor)) return;
        if (above ? !(c > b) : !(c < b)) return;
        out.push_back(c);
    };
    for (int i = 1; i <= limit; ++i) {
        consider(above ? a - i : a + i);
        consider(above ? a + i : a - i);
    }
    return out;
}

unsigned output_adapter_in_key_guarantee(std::vector<Voice>& voices, const InKeyGuaranteeContext& context) {
    if (!is_in_key_style(context.style) || context.melody.empty() || context.scalePitchClasses.empty()) return 0;
    const std::vector<int> key_set = key_classes(context.scalePitchClasses);
    const int tonic_class = key_class(context.tonic);
    const bool minor = context.isMinor;

    std::size_t in_key_count = 0;
    for (const Note& m : context.melody)
        if (in_key(key_class(m.pitch), key_set, tonic_class, minor)) ++in_key_count;
    // Counts notes, not their length: nine of ten in key is enough, eight of ten leaves the voices
    // untouched.
    if (static_cast<double>(in_key_count) / static_cast<double>(context.melody.size()) < 0.85) return 0;

    AdapterBounds bounds;
    if (context.registerContext) {
        bounds = *context.registerContext;
    } else {
        bounds.bass_floor = context.lowerBound;
        bounds.below_ceiling = context.upperBound;
        bounds.above_ceiling = context.upperBound;
        bounds.voice_count = static_cast<double>(voices.size());
    }
    const bool interval_style = is_interval_style(context.style);
    // The pass changes pitches alone, so which note sounds at each melody onset holds throughout.
    const OnsetSoundingNotes sounding(context.melody, voices);
    unsigned changed = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
            const double p = voices[v].notes[n].pitch;
            const double s = voices[v].notes[n].start;
            if (in_key(key_class(p), key_set, tonic_class, minor)) continue;
            std::size_t k = 0;
            const Note* mel = melody_note_at(context.melody, s, &k);
            if (mel == nullptr) continue;
            const double m = mel->pitch;
            if (!in_key(key_class(m), key_set, tonic_class, minor)) continue;
            if (contains_class(chord_set(context.chordStates, s, k, tonic_class), key_class(p))) continue;
            // Faults with the old pitch are the yardstick: a candidate may keep them but not add
            // to them. They are counted anew for each note because earlier changes alter the
            // surroundings.
            const VoiceLeadingFaults baseline =
                voice_leading_faults(context.melody, bounds, voices, sounding, voices.size(), v, n, p);

            std::vector<long long> allowed;
            long long span = 0;
            // Keeps the kind of interval and its octave span: a distance of 16 has class 4 and
            // span 1, so only 15 and 16 pass. If the old distance is neither a third nor a sixth,
            // `allowed` stays empty and restricts nothing.
            if (interval_style) {
                const long long d = nearest_integer(std::fabs(p - m));
                const long long cls = d % 12;
                span = d / 12;
                if (cls == 3 || cls == 4) allowed = {3, 4};
                else if (cls == 8 || cls == 9) allowed = {8, 9};
            }
            auto fits_interval = [&](double c) {
                if (allowed.empty()) return true;
                const long long e = nearest_integer(std::fabs(c - m));
                return std::find(allowed.begin(), allowed.end(), e % 12) != allowed.end() && e / 12 == span;
            };

            std::optional<double> chosen;
            // Takes the first acceptable pitch within 4 semitones, even if a later one would have
            // fewer faults.
            for (double c : in_key_candidates(p, m, 4, key_set, tonic_class, minor)) {
                if (!fits_interval(c)) continue;
                if (no_fault_grows(voice_leading_faults(context.melody, bounds, voices, sounding, voices.size(), v, n, c), baseline)) {
                    chosen = c;
                    break;
                }
            }
            // The wider search drops the fault test, so being in key outranks voice leading here.
            // The interval rule still holds, and if no candidate meets it the note keeps its
            // pitch.
            if (!chosen) {
                for (double c : in_key_candidates(p, m, 12, key_set, tonic_class, minor)) {
                    if (fits_interval(c)) {
                        chosen = c;
                        break;
                    }
                }
            }
            if (!chosen) continue;
            voices[v].notes[n].pitch = *chosen;
            ++changed;
        }
    }
    return changed;
}

namespace {

// The note of `notes` sounding at t, searched from the last note back.
const Note* sounding_note(const std::vector<Note>& notes, double t) {
    // The start is inclusive and the end exclusive, so where two notes meet at `t` the later one
    // is returned.
    for (std::size_t i = notes.size(); i-- > 0;)
        if (notes[i].start <= t && t < notes[i].start + notes[i].duration) return &notes[i];
    return nullptr;
}

// Pitches of every other voice sounding at `start` on the melody's `direction` side.
std::vector<double> sounding_same_side_pitches(const std::vector<Voice>& voices, std::size_t voice, double start,
                                               double melody_pitch, double direction) {
    // Includes pitches outside the scale, unlike same_side_voice_pitches, because a crossing
    // matters in any key. The factor `direction` lets one comparison serve both sides; a unison
    // with the melody gives 0 and is left out.
    std::vector<double> out;
    for (std::size_t u = 0; u < voices.size(); ++u) {
        if (u == voice) continue;
        const Note* q = sounding_note(voices[u].notes, start + kOnsetEpsilon);
        if (q != nullptr && (q->pitch - melody_pitch) * direction > 0) out.push_back(q->pitch);
    }
    return out;
}

}  // namespace

// Keeps only scale tones and octaves of the melody note, the same classes the interval candidates
// may have, so the note pass can tell which candidates are already occupied.
std::vector<double> same_side_voice_pitches(const std::vector<Voice>& voices, std::size_t voice, double start,
                                            double melody_pitch, double direction, const std::vector<int>& scale_set) {
    std::vector<double> out;
    const int mc = key_class(melody_pitch);
    const double t = start + kOnsetEpsilon;
    for (std::size_t u = 0; u < voices.size(); ++u) {
        if (u == voice) continue;
        const Note* note = sounding_note(voices[u].notes, t);
        if (note == nullptr) continue;
        const double q = note->pitch;
        const int qc = key_class(q);
        if ((contains_class(scale_set, qc) || qc == mc) && (q - melody_pitch) * direction > 0) out.push_back(q);
    }
    return out;
}

// Measures candidates from the melody note, drops those that would cross a neighbour and takes the
// one nearest the old pitch. Unlike the first pass it tests no style and does not count raised
// degrees as scale tones.
unsigned in_key_guarantee_note_pass(std::vector<Voice>& voices, const InKeyNotePassContext& context) {
    if (context.melody.empty() || context.scalePitchClasses.empty()) return 0;
    const std::vector<int> scale_set = key_classes(context.scalePitchClasses);
    const int tonic_class = key_class(context.tonic);
    // For tonic class 9 the scale must contain class 0 and lack class 1.
    if (!contains_class(scale_set, (tonic_class + 3) % 12) || contains_class(scale_set, (tonic_class + 4) % 12)) return 0;
    // NaN is handled apart because std::max would return it here and every `cand >= lowest` test
    // would then fail.
    const double lowest = std::isnan(context.lowerBound) ? 35.0 : std::max(context.lowerBound, 35.0);

    unsigned changed = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
            const double p = voices[v].notes[n].pitch;
            const double s = voices[v].notes[n].start;
            if (contains_class(scale_set, key_class(p))) continue;
            const Note* mel = melody_note_at(context.melody, s, nullptr);
            if (mel == nullptr) continue;
            const double m = mel->pitch;
            const int mc = key_class(m);
            const int rel = ((mc - tonic_class) % 12 + 12) % 12;
            if (!((rel == 9 || rel == 11) && !contains_class(scale_set, mc))) continue;
            // A unison lies on neither side of the melody, so there is no direction to search in.
            if (p == m || std::isnan(p)) continue;
            const double direction = p > m ? 1.0 : -1.0;
            const std::vector<double> others = same_side_voice_pitches(voices, v, s, m, direction, scale_set);
            auto taken = [&](double x) { return std::find(others.begin(), others.end(), x) != others.end(); };

            // A new pitch never carries the voice past another voice on its side: a unison is
            // allowed, a crossing is not.
            const std::vector<double> around = sounding_same_side_pitches(voices, v, s, m, direction);
            auto keeps_order = [&](double x) {
                // The product is negative when `x` and `p` lie on opposite sides of `q`: with `p`
                // 70 and `q` 67, 67 gives 0 and passes, 65 gives -6 and fails. A neighbour at `p`
                // itself sets no limit.
                return std::all_of(around.begin(), around.end(), [&](double q) { return q == p || (x - q) * (p - q) >= 0; });
            };
            auto nearest = [&](std::vector<double> list) -> std::optional<double> {
                if (list.empty()) return std::nullopt;
                // Ties in distance from the old pitch go to the candidate nearer the melody.
                std::stable_sort(list.begin(), list.end(), [&](double a, double b) {
                    const double da = std::fabs(a - p), db = std::fabs(b - p);
                    if (da != db) return da < db;
                    return std::fabs(a - m) < std::fabs(b - m);
                });
                return list.front();
            };
            auto in_order = [&](std::vector<double> list) {
                list.erase(std::remove_if(list.begin(), list.end(), [&](double x) { return !keeps_order(x); }), list.end());
                return list;
            };

            std::vector<double> primary;
            for (int k = 0; k < 3; ++k) {
                // Fourth, fifth and octave, each over three octaves. In natural minor on tonic
                // class 9 with the melody at 66, going up, 71 and 78 pass the scale test and 73
                // does not.
                for (int iv : {5, 7, 12}) {
                    const double cand = (iv + 12 * k) * direction + m;
                    if (!(cand >= lowest && cand <= 105)) continue;
                    const int cc = key_class(cand);
                    if (!(contains_class(scale_set, cc) || cc == mc)) continue;
                    if (taken(cand)) continue;
                    primary.push_back(cand);
                }
            }
            std::vector<double> fallback;
            for (int k = 0; k < 3; ++k) {
                const double cand = 12.0 * (k + 1) * direction + m;
                // Octaves another voice already holds, kept apart since taking one makes a unison
                // with that voice.
                if (cand >= lowest && cand <= 105 && taken(cand)) fallback.push_back(cand);
            }
            // Where every perfect interval lies past a neighbour, the voice takes the root or fifth
            // of the major triad whose third the raised note is (V under the leading tone, IV under
            // the raised sixth), near its own line.
            auto chord_partner = [&]() -> std::optional<double> {
                // Melody class 8 gives root 4 and fifth 11; class 6 gives 2 and 9.
                const int root = (mc + 8) % 12, fifth = (mc + 3) % 12;
                std::vector<double> list;
                for (int d = 1; d <= 36; ++d) {
                    const double cand = d * direction + m;
                    if (!(cand >= lowest && cand <= 105)) continue;
                    const int cc = key_class(cand);
                    if ((cc == root || cc == fifth) && !taken(cand) && keeps_order(cand)) list.push_back(cand);
                }
                return nearest(list);
            };
            std::optional<double> chosen;
            // A free perfect interval comes first, then the chord tone, then a unison with another
            // voice. When no interval is free, the last two swap places; when both lists are
            // empty, the note keeps its pitch.
            if (!primary.empty()) {
                chosen = nearest(in_order(primary));
                if (!chosen) chosen = chord_partner();
                if (!chosen) chosen = nearest(in_order(fallback));
            } else if (!fallback.empty()) {
                chosen = nearest(in_order(fallback));
                if (!chosen) chosen = chord_partner();
            }
            if (!chosen) continue;
            voices[v].notes[n].pitch = *chosen;
            ++changed;
        }
    }
    return changed;
}

}  // namespace cantor::engine
