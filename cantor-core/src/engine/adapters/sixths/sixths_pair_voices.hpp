// The two voices a two-voice sixths pass below or around the melody rewrites, and what it reads
// with them: the melody, the chain's slot chords and the request's scale. A slot's pair is (first
// voice, second voice), over the slots every voice has.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct SixthsPairVoices {
    SixthsPairVoices(std::vector<Voice>& voices, const AdapterContext& context);
    SixthsPairVoices(const SixthsPairVoices&) = delete;
    SixthsPairVoices& operator=(const SixthsPairVoices&) = delete;

    std::vector<Note>& up;  // the first voice: the upper of the pair
    std::vector<Note>& lo;  // the second voice
    const std::vector<Note>& melody;
    std::optional<double> tonic;
    std::vector<SlotRecord> records;
    SixthsChordIndex chords;  // over `records`
    std::optional<std::vector<double>> scale_classes;  // distinct; absent for no or an empty scale
    std::optional<std::vector<double>> scale_pitches;  // the scale as the request gives it, likewise
    std::size_t n = 0;

    // The melody pitch that sounds with slot i (melody_note_for at the first voice's start).
    double melody_at(std::size_t i) const;
    std::pair<double, double> pair_at(std::size_t i) const { return {up[i].pitch, lo[i].pitch}; }
    void write(std::size_t i, const std::pair<double, double>& p) {
        up[i].pitch = p.first;
        lo[i].pitch = p.second;
    }
};

}  // namespace cantor::engine
