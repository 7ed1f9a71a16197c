/*
 * Reads how a melody pitch sounds against the harmony pitches under or over it, names the chord
 * that a set of pitch classes forms, and lists related chords for a numeral with the tones they
 * share. The reading first settles the planned chord's tones, then marks each note against the
 * melody, weighs the pairs of distinct notes, and hands the sounding classes to the chord
 * recognizer with the planned tones as a hint. The list of alternatives uses the same recognizer
 * without a hint, just to turn a numeral's tones into a chord name. Both rest on one constant
 * template table, whose order settles ties.
 */
#include "engine/skeleton/vertical_sonority_microscope.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/converters.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {


// Distinct values in order of first occurrence, then ascending; a NaN cannot be ordered.
std::vector<double> distinct_ascending(const std::vector<double>& values) {
    std::vector<double> out;
    for (double v : values) {
        if (std::isnan(v)) invariant_failed("finite pcs");
        if (!contains_value(out, v)) out.push_back(v);
    }
    std::stable_sort(out.begin(), out.end());
    return out;
}

std::vector<double> distinct_pitch_classes_ascending(const std::vector<double>& pitches) {
    std::vector<double> pcs;
    pcs.reserve(pitches.size());
    for (double p : pitches) pcs.push_back(pitch_class(p));
    return distinct_ascending(pcs);
}

// Matches the quality word ("minor7"), not the symbol suffix ("m7"). The pointer leads into the
// static table, so it stays valid; null means the word has no template.
const std::vector<double>* template_intervals_for_word(const std::string& word) {
    for (const auto& t : chord_set_templates()) {
        if (t.quality == word) return &t.intervals;
    }
    return nullptr;
}

// Takes the interval above the chord root, already folded into one octave. An empty result means
// the tone gets no label in the symbol.
std::string_view added_tone_name(double interval) {
    if (interval == 2.0) return "add9";
    if (interval == 5.0) return "add11";
    if (interval == 9.0) return "add6";
    return {};
}

// Expects harmony minus melody folded into 0 to 11, so the direction counts: 5 clashes while its
// inversion 7 does not.
bool clash_interval(double interval) {
    return interval == 1.0 || interval == 2.0 || interval == 5.0 || interval == 6.0 || interval == 10.0 ||
           interval == 11.0;
}

}  // namespace

// Order matters: on a full tie the recognizer keeps the earlier entry. It also places the
// intervals in an array of four, so a template with more tones would overrun it. The table is
// static because callers keep pointers into it.
const std::vector<ChordSetTemplate>& chord_set_templates() {
    static const std::vector<ChordSetTemplate> templates = {
        {"dominant7", "7", {0, 4, 7, 10}}, {"major7", "maj7", {0, 4, 7, 11}}, {"minor7", "m7", {0, 3, 7, 10}},
        {"major", "", {0, 4, 7}},          {"minor", "m", {0, 3, 7}},         {"diminished", "dim", {0, 3, 6}},
        {"augmented", "aug", {0, 4, 8}},   {"sus2", "sus2", {0, 2, 7}},       {"sus4", "sus4", {0, 5, 7}},
        {"power", "5", {0, 7}},
    };
    return templates;
}

std::string chord_root_name(double pitch_class_value) {
    static const std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};
    // Compares exactly, so a fractional pitch class gets "undefined" instead of being rounded to a
    // neighbour.
    for (int k = 0; k < 12; ++k) {
        if (pitch_class_value == static_cast<double>(k)) return names[static_cast<size_t>(k)];
    }
    return "undefined";
}

// Tries each sounding class as root with each template. Example: C E G A as {0, 4, 7, 9} with
// nothing expected gives C major 3 matches and 1 extra, 36 - 4 = 32, but A minor7 4 matches, 48,
// so the symbol is "Am7" and not "C(add6)". Roots come from the sounding set alone, so a chord
// whose root is silent is named from another tone.
std::optional<RecognizedChord> recognize_chord_set(const std::vector<double>& sounding,
                                                   const std::vector<double>& expected) {
    const std::vector<double> s = distinct_pitch_classes_ascending(sounding);
    if (s.empty()) return std::nullopt;
    const std::vector<double> e = distinct_pitch_classes_ascending(expected);

    // Score every (root, template) without allocating; build the record only for a new best.
    bool found = false;
    double best_score = 0.0, best_confidence = 0.0, best_root = 0.0;
    const ChordSetTemplate* best_template = nullptr;
    for (double root : s) {
        for (const auto& tmpl : chord_set_templates()) {
            std::array<double, 4> placed{};
            const size_t size = tmpl.intervals.size();
            for (size_t k = 0; k < size; ++k) placed[k] = pitch_class(tmpl.intervals[k] + root);
            auto in_template = [&](double c) { return std::find(placed.begin(), placed.begin() + size, c) != placed.begin() + size; };
            size_t matched = 0, missing = 0, extra = 0;
            double hits = 0.0;
            for (double c : s) (in_template(c) ? matched : extra) += 1;
            for (size_t k = 0; k < size; ++k) {
                if (std::find(placed.begin(), placed.begin() + k, placed[k]) != placed.begin() + k) continue;
                if (!contains_value(s, placed[k])) ++missing;
                // An expected tone counts even when it is silent, so a missing but planned tone
                // costs 8 - 3 = 5 instead of 8.
                if (contains_value(e, placed[k])) hits += 1.0;
            }
            // One shared tone is no evidence for a chord. A single sounding class therefore passes
            // no template, and the function returns no value.
            if (matched < std::min<size_t>(2, size)) continue;
            const double m = static_cast<double>(matched);
            const double score = 12.0 * m - 8.0 * static_cast<double>(missing) - 4.0 * static_cast<double>(extra) + 3.0 * hits;
            const double divisor = static_cast<double>(size + extra);
            // Share of matched tones among the template's tones plus the extras: a bare major
            // triad has 3/3 as major, but 3/4 as dominant7.
            const double confidence = divisor == 0.0 ? 0.0 : m / divisor;
            // Score decides, then confidence, then the first one found, with roots ascending and
            // templates in table order. For {0, 2, 4, 7}, C major, C sus2 and G sus4 all reach 32
            // with confidence 0.75; C major comes first, and the result reads "C(add9)".
            if (found && !(score > best_score) && !(score == best_score && confidence > best_confidence)) continue;
            found = true;
            best_score = score;
            best_confidence = confidence;
            best_root = root;
            best_template = &tmpl;
        }
    }
    if (!found) return std::nullopt;

    std::optional<RecognizedChord> best = RecognizedChord{};
    best->rootPitchClass = best_root;
    best->rootName = chord_root_name(best_root);
    best->quality = std::string(best_template->quality);
    // Chord tones stay in template order from the root, while the matched, extra and missing lists
    // ascend by pitch class.
    for (double iv : best_template->intervals) best->pitchClasses.push_back(pitch_class(iv + best_root));
    best->matchedPitchClasses.assign(s.begin(), s.end());
    keep_values_in_set(best->matchedPitchClasses, best->pitchClasses);
    for (double c : s) {
        if (!contains_value(best->pitchClasses, c)) best->extraPitchClasses.push_back(c);
    }
    for (double t : best->pitchClasses) {
        if (!contains_value(s, t) && !contains_value(best->missingPitchClasses, t)) best->missingPitchClasses.push_back(t);
    }
    std::stable_sort(best->missingPitchClasses.begin(), best->missingPitchClasses.end());
    best->confidence = best_confidence;
    if (!best) return best;

    // Extras without a label are left out of the symbol but remain in extraPitchClasses. Labels
    // follow the ascending pitch class of the extras, not the size of their interval.
    std::vector<std::string_view> added;
    for (double x : best->extraPitchClasses) {
        const std::string_view name = added_tone_name(pitch_class(x - best->rootPitchClass));
        if (!name.empty() && std::find(added.begin(), added.end(), name) == added.end()) added.push_back(name);
    }
    std::string symbol = best->rootName;
    for (const auto& t : chord_set_templates()) {
        if (t.quality == best->quality) {
            symbol += t.suffix;
            break;
        }
    }
    if (!added.empty()) {
        symbol += "(";
        for (size_t i = 0; i < added.size(); ++i) {
            if (i > 0) symbol += ",";
            symbol += added[i];
        }
        symbol += ")";
    }
    best->symbol = std::move(symbol);
    return best;
}

SonorityReading read_vertical_sonority(const SonorityReadingInput& input) {
    SonorityReading r;
    // Explicit tones take precedence over root and quality, and an empty list counts as absent.
    // With neither tones nor a root, the chord tone list stays empty, so no note is a chord tone.
    if (input.plannedPitchClasses && !input.plannedPitchClasses->empty()) {
        for (double p : *input.plannedPitchClasses) r.chordTonePitchClasses.push_back(pitch_class(p));
        r.plannedRoot = input.plannedRoot ? pitch_class(*input.plannedRoot) : r.chordTonePitchClasses.front();
    } else if (input.plannedRoot) {
        static const std::vector<double> major_triad = {0, 4, 7};
        const std::string quality = input.plannedQuality.value_or("major");
        const std::vector<double>* intervals = template_intervals_for_word(quality);
        // An unknown quality word is read as a major triad, though plannedQuality below still
        // reports the word as given.
        if (intervals == nullptr) intervals = &major_triad;
        for (double iv : *intervals) r.chordTonePitchClasses.push_back(pitch_class(iv + *input.plannedRoot));
        r.plannedRoot = pitch_class(*input.plannedRoot);
    }
    r.plannedQuality = input.plannedQuality;
    for (double s : input.scalePitchClasses) {
        const double c = pitch_class(s);
        if (!contains_value(r.scalePitchClasses, c)) r.scalePitchClasses.push_back(c);
    }

    const double melody = input.melodyPitch;
    r.melodyPitch = melody;
    r.melodyPitchClass = pitch_class(melody);
    r.melodyInScale = contains_value(r.scalePitchClasses, r.melodyPitchClass);
    r.carriedFlag = input.carriedFlag;

    SonorityNote melody_note;
    melody_note.role = "melody";
    // Index -1 marks the melody; harmony notes count from 0 in input order.
    melody_note.index = -1.0;
    melody_note.pitch = melody;
    melody_note.pitchClass = r.melodyPitchClass;
    melody_note.chordTone = contains_value(r.chordTonePitchClasses, melody_note.pitchClass);
    melody_note.inScale = r.melodyInScale;
    r.notes.push_back(melody_note);

    for (size_t i = 0; i < input.harmonyPitches.size(); ++i) {
        const double p = input.harmonyPitches[i];
        SonorityNote n;
        n.role = "harmony";
        n.index = static_cast<double>(i);
        n.pitch = p;
        n.pitchClass = pitch_class(p);
        // Melody 67 over harmony 60 gives -7, folded to 5, which is a clash interval, while
        // melodyMinusPitch keeps the true distance 7.
        n.intervalAboveMelody = pitch_class(p - melody);
        n.melodyMinusPitch = melody - p;
        n.belowMelody = p < melody;
        n.chordTone = contains_value(r.chordTonePitchClasses, n.pitchClass);
        n.inScale = contains_value(r.scalePitchClasses, n.pitchClass);
        n.clashesWithMelody = clash_interval(n.intervalAboveMelody);
        // A planned chord tone may rub against the melody without being counted here.
        n.nonChordClash = n.clashesWithMelody && !n.chordTone;
        n.closeBelowMelody = n.belowMelody && n.melodyMinusPitch <= 12.0;
        r.harmonyNotes.push_back(n);
        r.notes.push_back(n);
    }

    // The first note of each role and pitch stands for all of them.
    for (const auto& n : r.notes) {
        // The sort below compares pitches, and NaN would break its ordering.
        if (std::isnan(n.pitch)) invariant_failed("finite pcs");
    }
    std::vector<size_t> order(r.notes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by role and pitch puts doubled notes side by side, so one pass can group them.
    // Stability keeps the earliest note of a group as its representative. Role is part of the key,
    // so a harmony note in unison with the melody stays separate.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (r.notes[a].role != r.notes[b].role) return r.notes[a].role < r.notes[b].role;
        return r.notes[a].pitch < r.notes[b].pitch;
    });
    std::vector<std::pair<size_t, double>> groups;  // first note, notes in the group
    for (size_t k : order) {
        if (!groups.empty()) {
            const SonorityNote& first = r.notes[groups.back().first];
            if (first.role == r.notes[k].role && first.pitch == r.notes[k].pitch) {
                groups.back().second += 1.0;
                continue;
            }
        }
        groups.emplace_back(k, 1.0);
    }
    // Restores input order by representative, which puts the melody first and keeps the pair order
    // independent of pitch.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (size_t gi = 0; gi < groups.size(); ++gi) {
        for (size_t gj = gi + 1; gj < groups.size(); ++gj) {
            const size_t i = groups[gi].first, j = groups[gj].first;
            // At equal pitch the earlier note counts as the low one, so a span is never negative.
            const bool i_low = !(r.notes[i].pitch > r.notes[j].pitch);
            const SonorityNote& lo = i_low ? r.notes[i] : r.notes[j];
            const SonorityNote& hi = i_low ? r.notes[j] : r.notes[i];
            SonorityPair pair;
            pair.lowRole = lo.role;
            pair.highRole = hi.role;
            pair.lowIndex = lo.index;
            pair.lowPitch = lo.pitch;
            pair.highIndex = hi.index;
            pair.highPitch = hi.pitch;
            pair.span = hi.pitch - lo.pitch;
            pair.intervalClass = pitch_class(pair.span);
            pair.melodyInvolved = lo.role == "melody" || hi.role == "melody";
            pair.bothHarmony = lo.role == "harmony" && hi.role == "harmony";
            const double ic = pair.intervalClass;
            // The two flags overlap without either containing the other: a tritone (6) is severe
            // but no second or seventh, and a whole tone (2) is the reverse.
            pair.secondOrSeventh = ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0;
            pair.severe = ic == 1.0 || ic == 6.0 || ic == 11.0;
            // Mud needs both a low bottom note and a narrow span: 48 with 50 qualifies, 60 with 62
            // does not because 60 is above 53.
            pair.mud = pair.span <= 14.0 && pair.lowPitch <= 53.0 &&
                       (ic == 1.0 || ic == 2.0 || ic == 6.0 || ic == 10.0 || ic == 11.0);
            // Stands for all doublings: harmony 60, 60, 64 yields one pair with count 2. Notes of
            // the same role and pitch form no pair with each other.
            pair.count = groups[gi].second * groups[gj].second;
            r.pairs.push_back(std::move(pair));
        }
    }

    std::vector<double> note_pcs;
    for (const auto& n : r.notes) note_pcs.push_back(n.pitchClass);
    r.soundingPitchClasses = distinct_ascending(note_pcs);
    // The melody is part of the set being named, so a non-chord melody note can change the
    // recognized chord or appear as an added tone.
    r.recognizedChord = recognize_chord_set(r.soundingPitchClasses, r.chordTonePitchClasses);

    for (const auto& n : r.harmonyNotes) {
        if (n.nonChordClash) r.nonChordClashCount += 1.0;
        if (!n.chordTone && n.closeBelowMelody) r.nonChordCloseBelowCount += 1.0;
    }
    for (const auto& p : r.pairs) {
        // Adding the pair's count, not 1, makes doubled notes weigh as they do in the per-note
        // totals above.
        if (p.secondOrSeventh) r.clashPairCount += p.count;
        if (p.severe) r.severePairCount += p.count;
        if (p.mud) r.mudPairCount += p.count;
    }
    return r;
}

std::string_view preset_creativity_mode(StyleId preset) {
    if (style_in(preset, {StyleId::AddRichness, StyleId::GospelVoicings, StyleId::QuartalVoicings})) return "adventurous";
    if (style_in(preset, {StyleId::BasicTriads, StyleId::CloseHarmony, StyleId::SmoothPopChords})) return "moderate";
    return "conservative";
}

// Each shared class appears once, in ascending order, however often either side repeats it.
std::vector<double> pitch_class_overlap(const std::vector<double>& candidate, const std::vector<double>& current) {
    const std::vector<double> current_classes = distinct_pitch_classes(current);
    std::vector<double> shared;
    for (double c : distinct_pitch_classes_ascending(candidate)) {
        if (contains_value(current_classes, c)) shared.push_back(c);
    }
    return shared;
}

std::vector<ChordAlternative> compute_chord_alternatives(const PresetChordAlternativeInput& input) {
    const double tonic = input.tonicPitchClass;
    const std::vector<double> current = numeral_chord_tones(input.currentChordSymbol, tonic, input.isMinor);
    const std::vector<std::string_view> related =
        related_numeral_chords(input.currentChordSymbol, preset_creativity_mode(parse_style_id(input.preset)));
    const double limit = chord_alternative_limit(input);  // a NaN limit stays NaN: no limit
    std::vector<ChordAlternative> items;
    std::vector<std::string_view> seen;
    for (std::string_view numeral : related) {
        // Repeated numerals are skipped before the limit is checked, so they use up no places.
        if (std::find(seen.begin(), seen.end(), numeral) != seen.end()) continue;
        seen.push_back(numeral);
        ChordAlternative item;
        item.chordSymbol = std::string(numeral);
        item.pitchClasses = distinct_pitch_classes_ascending(numeral_chord_tones(numeral, tonic, input.isMinor));
        const std::optional<RecognizedChord> name = recognize_chord_set(item.pitchClasses, {});
        // When the tones match no template, the numeral itself serves as the name.
        item.absoluteName = name ? name->symbol : item.chordSymbol;
        const double count = static_cast<double>(pitch_class_overlap(item.pitchClasses, current).size());
        item.overlapWithCurrentCount = count;
        item.overlapWithCurrentRatio = current.empty() ? 0.0 : count / static_cast<double>(current.size());
        items.push_back(std::move(item));
        // Checked after the push, so the first related chord is kept whatever the limit. A
        // comparison with NaN is false, which lets the loop run to the end.
        if (static_cast<double>(items.size()) >= limit) break;
    }
    return items;
}

}  // namespace cantor::engine
