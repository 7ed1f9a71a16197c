// The whole-output analysis names each voice note a semitone (or major seventh) off the melody; the
// rescue moves that note to the best chord tone under the melody clear of the melody and of the
// other voice. A low voice under a diminished chord listed from its root is tolerated.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/interval_families/interval_above_pair_filter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/repair/global_machine_clear_analysis.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

using VoiceBelowFlags = std::vector<std::uint8_t>;

// Exact equality without tolerance, so a pitch has to be folded with pitch_class before it is
// looked up in a pitch-class list.
bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }
// Drops the sign before the remainder, so +13 and -13 both give 1 and the order of the two pitches
// does not matter.
double rem12(double d) { return std::fmod(std::fabs(d), 12.0); }
// Octaves are ignored: 13, 18 and 23 fold to 1, 6 and 11 and count the same as the close
// intervals.
bool semitone_or_tritone(double d) {
    const double r = rem12(d);
    return r == 11.0 || r == 1.0 || r == 6.0;
}

// Flags each of the two voices 1 for below the melody and 0 for above. Voices count from the top,
// so one voice above gives {0, 1}; a side other than Both or Above gives {1, 1}.
VoiceBelowFlags voice_below_flags(const AdapterBounds& b) {
    VoiceBelowFlags flags(2, 1);
    if (b.side != Side::Both && b.side != Side::Above) return flags;
    double upper;
    if (b.side == Side::Both) {
        upper = b.above_voice_count.value_or(1.0);
    } else {
        upper = std::min(b.above_voice_count.value_or(b.voice_count), b.voice_count);
        if (upper == 0.0) return flags;
    }
    // A voice is above while its index is less than the count. The comparison is made in doubles,
    // so a NaN count satisfies it for no voice and leaves both flagged below.
    for (std::size_t i = 0; i < 2; ++i) flags[i] = static_cast<double>(i) < upper ? 0 : 1;
    return flags;
}

std::vector<std::size_t> voice_indices_with(const VoiceBelowFlags& flags, std::uint8_t value) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == value) out.push_back(i);
    }
    return out;
}

std::vector<double> voice_register_ceilings(const VoiceBelowFlags& flags, const AdapterBounds& b) {
    std::vector<double> out;
    for (std::uint8_t f : flags) out.push_back(f ? b.below_ceiling : b.above_ceiling);
    return out;
}

// A slot or voice index of an issue as a whole number: negative gives 0; NaN, or a value that is
// not below `limit`, gives none (casting such a value would be undefined).
std::optional<std::size_t> issue_index(const std::optional<double>& value, std::size_t limit) {
    if (!value || std::isnan(*value)) return std::nullopt;
    // Zero and negatives return before the limit is looked at, so the caller still tests the index
    // against the lists it reads.
    if (*value <= 0.0) return 0;
    if (!(*value < static_cast<double>(limit))) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// True when the clash is tolerated: the lowest voice an octave or more under a non-chord melody
// note, low in the bass, on a tone of a diminished triad listed from its root.
bool harshness_rescue_slot_check(const VoiceBelowFlags& flags, const OptionalPitchClassLists* chord_slots,
                                 std::size_t voice_count, double v, double s, double i, double m) {
    // The range test runs before the cast and the lookup; a NaN index fails it and the clash is
    // not tolerated.
    if (!(i >= 0.0 && i < static_cast<double>(flags.size())) || flags[static_cast<std::size_t>(i)] != 1) return false;
    if (!(v < m) || i != static_cast<double>(voice_count) - 1.0) return false;
    if (!chord_slots || !(s >= 0.0 && s < static_cast<double>(chord_slots->size()))) return false;
    const auto& slot = (*chord_slots)[static_cast<std::size_t>(s)];
    if (!slot || slot->size() < 3) return false;
    std::vector<double> r;
    for (double p : *slot) r.push_back(pitch_class(p));
    // The intervals are taken from the first listed tone, so order matters: 0, 3, 6 passes, while
    // the same tones listed 3, 6, 0 fail on the second interval.
    if (pitch_class(r[1] - r[0]) != 3.0 || pitch_class(r[2] - r[0]) != 6.0) return false;
    if (!contains(r, pitch_class(v)) || contains(r, pitch_class(m))) return false;
    if (is_harsh_pitch_class_pair(m, r[1], r, true, r[1])) return false;
    // The gap counts from eleven semitones: melody 59 over voice 48 passes this last test, and
    // voice 49 fails it whatever the melody.
    return m - v >= 11.0 && v <= 48.0;
}

// Candidates sharing the other voice's pitch class go last; each group ascending by `cost`.
template <typename Cost>
std::optional<double> first_by_cost(const std::vector<double>& kept, double shared_pc, Cost cost) {
    // Splitting before sorting makes doubling a last resort: a costly note of another pitch class
    // still beats a cheap one that doubles the other voice.
    std::vector<double> first, last;
    for (double x : kept) (pitch_class(x) == shared_pc ? last : first).push_back(x);
    stable_order_by_cost(first, cost);
    stable_order_by_cost(last, cost);
    if (!first.empty()) return first[0];
    if (!last.empty()) return last[0];
    return std::nullopt;
}

}  // namespace

// Runs the whole-output analysis once on a copy of the two voices, collects the notes it reports
// as harsh against the melody, then re-pitches them one by one in `voices`. A note with no
// acceptable replacement keeps its pitch.
void output_adapter_basic_triads_2v_below_harshness_rescue(std::vector<Voice>& voices, std::size_t count,
                                                           const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.family_style != StyleId::BasicTriads) return;
    if (context.side_kind != Side::Below || count != 2 || voices.size() < 2) return;

    static const AdapterBounds kNoBounds{};
    const AdapterBounds& b = context.bounds ? *context.bounds : kNoBounds;
    const std::vector<Note>& melody = *context.melody;
    const OptionalPitchClassLists* chord_slots = context.pitch_classes_by_position;
    // An explicit lower limit from the context wins over the bass floor of the bounds.
    const double lowest_floor = context.lower.value_or(b.bass_floor);
    const double harmony_floor = context.params_as<BasicTriads2vBelowHarshnessParams>().harmony_floor;
    std::optional<std::vector<double>> scale;
    if (context.scale) scale = distinct_pitch_classes(*context.scale);

    const VoiceBelowFlags flags = voice_below_flags(b);
    // Builds the order above voices first, then below voices, each group by ascending index. The
    // register rules are asked by place in this order, not by raw voice index.
    std::vector<std::size_t> order = voice_indices_with(flags, 0);
    const std::vector<std::size_t> below = voice_indices_with(flags, 1);
    const double above_count = static_cast<double>(order.size());
    order.insert(order.end(), below.begin(), below.end());
    // Derived from the flags and not from context.side_kind, so the register questions agree with
    // the flags handed to the analysis.
    const Side side = below.empty() ? Side::Above : above_count == 0.0 ? Side::Below : Side::Both;
    // With a voice below the melody the lowest one is last in the order, here place 1; otherwise
    // the index from the bounds is used.
    const double lowest_index = below.empty() ? b.bass_voice_index : static_cast<double>(order.size()) - 1.0;
    // Translates a voice index into its place in the order; an index that is not listed comes back
    // unchanged. The list is captured by value, so each copy of the lambda carries its own.
    auto position = [order](double voice) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (static_cast<double>(order[k]) == voice) return static_cast<double>(k);
        }
        return voice;
    };
    auto question = [=](double voice, double m, std::uint8_t voice_side) {
        RegisterContext q;
        q.side = side;
        q.voice_count = 2.0;
        q.voice_index = position(voice);
        q.lowest_voice_index = lowest_index;
        q.upper_voice_count = above_count;
        q.melody_pitch = m;
        q.default_ceiling = b.below_ceiling;
        q.lower_voice_ceiling = b.above_ceiling;
        q.upper_ceiling_base = b.above_ceiling;
        q.lowest_voice_floor = lowest_floor;
        q.default_floor = harmony_floor;
        q.allow_under_melody = voice_side == 1;
        return q;
    };

    GlobalMachineClearInput input;
    input.aboveVoiceCount = above_count;
    input.voiceSides = flags;
    input.voiceCeilings = voice_register_ceilings(flags, b);
    input.scalePitchClasses = scale;
    input.melody = melody;
    // The analysis gets copies, so the pitch changes made further down cannot disturb its input.
    input.voices.assign(voices.begin(), voices.begin() + 2);
    input.side = context.side_kind;
    const OptionalPitchClassLists slots_copy = chord_slots ? *chord_slots : OptionalPitchClassLists{};
    const bool has_slots = chord_slots != nullptr;
    input.harshnessExemption = [flags, slots_copy, has_slots](double v, double s, double i, double m) {
        return harshness_rescue_slot_check(flags, has_slots ? &slots_copy : nullptr, 2, v, s, i, m);
    };
    // The four leading arguments are ignored: the floor depends on the voice, the melody pitch and
    // the voice's side alone. The ceiling rule works the same way.
    input.floorRule = [question](double, double, double, double, double voice, double m, std::uint8_t voice_side) {
        return voice_floor_by_side(question(voice, m, voice_side));
    };
    input.ceilingRule = [question](double, double, double, double, double voice, double m, std::uint8_t voice_side) {
        return harmony_voice_ceiling_by_side(question(voice, m, voice_side));
    };
    input.lowestVoiceFloor = lowest_floor;
    input.voiceFloor = harmony_floor;
    input.aboveCeiling = 96.0;
    input.belowCeiling = 84.0;
    const GlobalMachineClearReport report = global_machine_clear_analysis(input);

    std::vector<std::pair<std::size_t, std::size_t>> targets;
    for (const GlobalMachineClearFinding& f : report.findings) {
        if (f.code != "melody_harshness") continue;
        const std::optional<std::size_t> s = issue_index(f.noteIndex, melody.size());
        const std::optional<std::size_t> v = issue_index(f.voiceIndex, 2);
        if (s && v) targets.emplace_back(*s, *v);
    }

    // Pitches are read afresh for each target. When both voices of a slot are reported, the second
    // is judged against the new pitch of the first.
    for (const auto& [s, i] : targets) {
        if (s >= melody.size() || s >= voices[0].notes.size() || s >= voices[1].notes.size()) continue;
        if (!chord_slots || s >= chord_slots->size() || !(*chord_slots)[s] || (*chord_slots)[s]->empty()) continue;
        const double m = melody[s].pitch, p0 = voices[0].notes[s].pitch, p1 = voices[1].notes[s].pitch;
        const std::vector<double> U = distinct_pitch_classes(*(*chord_slots)[s]);
        std::vector<double> candidates;
        // Places each chord tone in three octaves around `o`. For melody 72, voice 0 starts from
        // floor(64 / 12) = 5, so tone 0 yields 48, 60 and 72.
        auto push_octaves = [&](double o) {
            for (double c : U) {
                for (double k = -1.0; k <= 1.0; k += 1.0) candidates.push_back((o + k) * 12.0 + c);
            }
        };
        // Demands at least five semitones and bars semitones and major sevenths in every octave,
        // but a tritone just when close: 6 fails, 18 passes. A crossed pair gives a negative
        // distance and fails.
        auto clean_pair = [](double d) { return d >= 5.0 && rem12(d) != 11.0 && rem12(d) != 1.0 && !(d <= 8.0 && rem12(d) == 6.0); };
        auto scale_ok = [&](double x) { return !scale || contains(*scale, pitch_class(x)); };
        if (i == 0) {
            push_octaves(std::floor((m - 8.0) / 12.0));
            // Under the melody, over the lower voice and clear of rubs against both.
            interval_above_pair_filter(candidates, m, p1, harmony_floor, b.below_ceiling, scale, m, p1);
            // Aims eight semitones under the melody. Under 72 by cost alone, 64 scores 0, 67
            // scores 3 and 60 scores 4; if the lower voice also has pitch class 4, 64 drops to the
            // back and 67 is taken.
            const auto chosen =
                first_by_cost(candidates, pitch_class(p1), [&](double x) { return std::fabs(m - x - 8.0); });
            if (chosen) voices[0].notes[s].pitch = *chosen;
        } else if (i == 1) {
            // Octaves are seeded both an octave under the melody and around the present pitch. The
            // two sets may overlap; a repeated candidate merely ties with itself.
            push_octaves(std::floor((m - 12.0) / 12.0));
            push_octaves(std::floor(p1 / 12.0));
            std::vector<double> kept;
            for (double x : candidates) {
                // The melody test is stricter than the one against voice 0: a tritone from the
                // melody is barred in every octave.
                if (x < m && x < p0 && x >= lowest_floor && x <= b.below_ceiling && scale_ok(x) && !semitone_or_tritone(m - x) &&
                    clean_pair(p0 - x))
                    kept.push_back(x);
            }
            const auto chosen = first_by_cost(kept, pitch_class(p0), [&](double x) {
                double best = std::numeric_limits<double>::infinity();
                for (double k : {8.0, 9.0, 10.0, 12.0, 16.0}) best = std::min(best, std::fabs(std::fabs(m - x) - k));
                // One semitone off a preferred gap weighs as much as moving the voice 15
                // semitones. With melody 72 and present pitch 59, candidate 60 hits the gap of 12
                // and costs 0.8; 55 misses 16 by one and costs 12 + 3.2 = 15.2.
                return 12.0 * best + 0.8 * std::fabs(x - p1);
            });
            if (chosen) voices[1].notes[s].pitch = *chosen;
        }
    }
}

}  // namespace cantor::engine
