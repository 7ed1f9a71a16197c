/*
 * Answers interval lookups for one added voice by walking from style to voice count, placement,
 * side and position until a constant table fits. The vertical tables hold interval classes and the
 * target tables hold distances in semitones, so a pair of lookups for the same voice describes the
 * same choice at two levels of detail. The identity and form lookups hand thirds and sixths over
 * to their contract code and answer the open style from fixed values. An empty result means that
 * no table applies, and callers have to handle that separately from a failed match.
 */
#include "engine/adapters/interval_families/interval_family_tables.hpp"

#include "engine/theory/engine_switches.hpp"
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/thirds/thirds_target_distances.hpp"

namespace cantor::engine {
namespace {

using Table = std::optional<const std::vector<double>*>;

// A missing mode counts as not inverted, as does any text other than "inverted".
bool inverted(const IntervalFamilyVoice& v) { return v.voicing_mode && *v.voicing_mode == "inverted"; }
// An unknown position matches neither 0 nor 1, whatever side_position holds, so such a voice ends
// up in the branch for voices without a known role.
bool at(const IntervalFamilyVoice& v, double position) { return v.position_known && v.side_position == position; }

}  // namespace

// The returned pointers lead to function-local statics, so they stay valid after the call and two
// lookups may share a table. Order of the branches matters only within a style: count is tested
// first, then placement, then side and position.
std::optional<const std::vector<double>*> interval_family_vertical_set(const IntervalFamilyVoice& v) {
    static const std::vector<double> kOpenUpper = {3, 4, 8, 9};
    static const std::vector<double> kUnison = {0};
    static const std::vector<double> kThirds = {3, 4};
    static const std::vector<double> kThirdsFourth = {3, 4, 5};
    static const std::vector<double> kSixthsBoth = {3, 4, 5, 7, 8, 9};
    static const std::vector<double> kSixths = {8, 9};
    static const std::vector<double> kSixthsBelowOuter = {3, 4, 5, 8, 9};
    static const std::vector<double> kFifthAbove = {0, 7};
    static const std::vector<double> kFourthBelow = {0, 5};

    if (v.style == StyleId::OpenHarmony3rds) {
        if (v.voice_count != 2.0 || v.placement != Side::Both) return std::nullopt;
        const bool above = v.voice_side == Side::Above;
        // The comparison swaps the roles with the mode. In standard mode the voice above gets 3,
        // 4, 8, 9 and the one below gets class 0; when inverted, the voice below gets the wide
        // list and the one above gets class 0.
        return (above != inverted(v)) ? &kOpenUpper : &kUnison;
    }
    if (v.style == StyleId::SimpleHarmony3rds) {
        if (v.voice_count == 1.0) return &kThirds;
        if (v.placement == Side::Both) return &kThirdsFourth;
        return std::nullopt;
    }
    if (v.style == StyleId::SimpleHarmony6ths) {
        if (v.voice_count == 2.0) {
            if (v.placement == Side::Both) return &kSixthsBoth;
            // Position 0 above carries the third or fourth and position 1 the sixth; below the
            // melody position 0 carries the sixth instead. A two-voice lookup without a matching
            // side and position gets no table.
            if (v.placement == Side::Above && v.voice_side == Side::Above) {
                if (at(v, 0.0)) return &kThirdsFourth;
                if (at(v, 1.0)) return &kSixths;
            }
            if (v.placement == Side::Below && v.voice_side == Side::Below) {
                if (at(v, 0.0)) return &kSixths;
                if (at(v, 1.0)) return &kSixthsBelowOuter;
            }
            return std::nullopt;
        }
        if (v.voice_count == 1.0) return &kSixths;
        return std::nullopt;
    }
    if (v.style == StyleId::SimpleHarmonyOctavesFifths) {
        // Seven semitones up and five down reach the same pitch class: from melody 60 they give 67
        // and 55, both class 7. Only the voice's side is read here, not the placement.
        return v.voice_side == Side::Above ? &kFifthAbove : &kFourthBelow;
    }
    return std::nullopt;
}

// Unlike the vertical classes these values are not reduced by octaves, so 8 and 20 must be listed
// separately for a sixth and a sixth plus an octave.
std::optional<const std::vector<double>*> interval_family_target_set(const IntervalFamilyVoice& v) {
    static const std::vector<double> kOpenUpper = {3, 4, 8, 9, 20, 21};
    static const std::vector<double> kOctaves = {12, 24, 36};
    static const std::vector<double> kThirds = {3, 4};
    static const std::vector<double> kSixthsPlain = {8, 9, 20, 21, 32, 33};
    static const std::vector<double> kSixthsBoth = {3, 4, 5, 7, 8, 9, 20, 21};
    static const std::vector<double> kSupport = {3, 4, 5};
    static const std::vector<double> kSixthsCompound = {8, 9, 20, 21};
    // 15, 16 and 17 are 3, 4 and 5 plus an octave; all entries reduce to classes in the vertical
    // list for the same voice.
    static const std::vector<double> kSixthsBelowOuter = {8, 9, 15, 16, 17, 20, 21};
    static const std::vector<double> kFifthOctave = {7, 12};
    static const std::vector<double> kFourthOctave = {5, 12};
    static const std::vector<double> kAboveOuter = {12, 19, 24};
    static const std::vector<double> kBelowOuter = {12, 17, 24};

    if (v.style == StyleId::OpenHarmony3rds) {
        if (v.voice_count != 2.0 || v.placement != Side::Both) return std::nullopt;
        const bool above = v.voice_side == Side::Above;
        if (!inverted(v)) return above ? &kOpenUpper : &kOctaves;
        // The inverted lower voice is held tighter here than by its classes: the vertical table
        // also admits 8 and 9, while only distances 3 and 4 pass this one.
        return above ? &kOctaves : &kThirds;
    }
    if (v.style == StyleId::SimpleHarmony3rds) {
        return thirds_target_distances(v.placement, v.voice_count, v.voice_side, v.position_known, v.side_position);
    }
    if (v.style == StyleId::SimpleHarmony6ths) {
        if (v.voice_count != 2.0) return &kSixthsPlain;
        if (v.placement == Side::Both) return &kSixthsBoth;
        // Above the melody, a voice whose position is neither 0 nor 1 falls through to the plain
        // sixths at the end; below, the same case returns nothing.
        if (v.placement == Side::Above && v.voice_side == Side::Above) {
            if (at(v, 0.0)) return &kSupport;
            if (at(v, 1.0)) return &kSixthsCompound;
        }
        if (v.placement == Side::Below && v.voice_side == Side::Below) {
            if (at(v, 0.0)) return &kSixthsCompound;
            if (at(v, 1.0)) return &kSixthsBelowOuter;
            return std::nullopt;
        }
        return &kSixthsPlain;
    }
    if (v.style == StyleId::SimpleHarmonyOctavesFifths) {
        // This is the answer for one voice and for the inner voice of a pair. Any placement other
        // than above takes the fourth, so a two-voice placement on both sides is decided by the
        // voice's own side before this value is used.
        const Table by_placement = v.placement == Side::Above ? &kFifthOctave : &kFourthOctave;
        if (v.voice_count != 2.0) return by_placement;
        if (v.placement == Side::Both) return v.voice_side == Side::Above ? &kFifthOctave : &kFourthOctave;
        // The outer voice of a pair moves up by an octave: 19 is 7 plus 12, and 17 in the table
        // for below is 5 plus 12.
        if (v.placement == Side::Above && v.voice_side == Side::Above && at(v, 1.0)) return &kAboveOuter;
        if (v.placement == Side::Below && v.voice_side == Side::Below && at(v, 1.0)) return &kBelowOuter;
        return by_placement;
    }
    return std::nullopt;
}

std::optional<std::vector<double>> interval_family_identity_intervals(
    const IntervalFamilyVoice& v, double melody_pitch, const std::optional<std::vector<double>>& first_pitches,
    const std::optional<std::vector<double>>& second_pitches) {
    if (v.style == StyleId::SimpleHarmony3rds) {
        return classic_thirds_contract_pitch(v.placement, v.voice_count, melody_pitch, first_pitches, second_pitches,
                                             v.voice_side == Side::Above, v.position_known, v.side_position);
    }
    if (v.style == StyleId::SimpleHarmony6ths) {
        // The switch is read on each call, here and in the truth check, so both lookups follow the
        // same setting as long as it does not change between them.
        const bool rescue = cw_sixths_fifth_rescue();
        return wide_sixths_contract_intervals(v.placement, v.voice_count, melody_pitch, first_pitches, second_pitches,
                                              v.voice_side, v.position_known, v.side_position, rescue);
    }
    if (v.style == StyleId::OpenHarmony3rds && v.voice_count == 2.0 && v.placement == Side::Both) {
        const bool above = v.voice_side == Side::Above;
        // Only the close third counts as identity, although the target table also allows sixths
        // and wider distances. The partner voice is likewise held to exactly 12, not 24 or 36.
        if (above != inverted(v)) return std::vector<double>{3, 4};
        return std::vector<double>{12};
    }
    return std::nullopt;
}

std::optional<std::string_view> interval_family_truth_check(StyleId style, Side placement,
                                                            double voice_count, double melody_pitch,
                                                            const std::optional<std::vector<double>>& first_pitches,
                                                            const std::optional<std::vector<double>>& second_pitches) {
    if (style == StyleId::SimpleHarmony3rds) {
        return classic_thirds_form_name(
            classic_thirds_contract_targets(placement, voice_count, melody_pitch, first_pitches, second_pitches));
    }
    if (style == StyleId::SimpleHarmony6ths) {
        const bool rescue = cw_sixths_fifth_rescue();
        std::optional<WideSixthsTarget> target =
            wide_sixths_contract_targets(placement, voice_count, melody_pitch, first_pitches, second_pitches, rescue);
        // No target means no label, which callers see as a slot without a contract form.
        if (!target) return std::nullopt;
        return wide_sixths_kind_label(*target);
    }
    return std::nullopt;
}

}  // namespace cantor::engine
