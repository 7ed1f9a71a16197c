// Chord prior: how usual a chord state (root relative to the key's tonic, triad quality) is in rock
// songs, from the document "rock_corpus_prior.generated.json", which the build compiles into the
// tables below (cantor-core/cmake/chord_prior.cmake): no process parses it. Read by the planners'
// chord-scoring rule.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace cantor::engine {

enum class PriorQuality : unsigned char { Maj, Min, Dim, Aug };

// A state's slot in the tables: root (0..11) * 4 + quality.
inline constexpr std::size_t kPriorStateCount = 48;
constexpr std::size_t prior_state(int root, PriorQuality quality) {
    return static_cast<std::size_t>(root) * 4 + static_cast<std::size_t>(quality);
}

// uni: state -> probability; bi: earlier state -> next state -> probability. A state the document
// does not hold reads 0 (every probability it holds is above 0).
extern const double kPriorUnigram[kPriorStateCount];
extern const double kPriorBigram[kPriorStateCount][kPriorStateCount];

// "maj", "min", "dim", "aug" as written (case matters); nothing for any other word.
std::optional<PriorQuality> prior_quality(std::string_view word);

// Natural log of the state's unigram probability, or log(0.0001) for a state the table does not
// hold. The root is reduced to 0..11 first ((root mod 12) + 12) mod 12; a fractional or NaN root
// matches nothing; the quality is compared as given ("maj", "min", "dim", "aug").
double prior_log_probability(double root, std::string_view quality);

}  // namespace cantor::engine
