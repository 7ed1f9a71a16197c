// Chord prior: how usual a chord state (root relative to the key's tonic, triad quality) is in rock
// songs, from the embedded document "rock_corpus_prior.generated.json". Parsed once per process at
// the first lookup; lookups need no lock. Read by the planners' chord-scoring rule.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

namespace cantor::engine {

// uni: state ("7:maj") -> probability; bi: earlier state -> next state -> probability.
struct PriorTables {
    std::unordered_map<std::string, double> uni;
    std::unordered_map<std::string, std::unordered_map<std::string, double>> bi;
};

// The process-wide tables, parsed from the embedded document on the first call (thread-safe).
// A document that does not parse is a broken engine invariant.
const PriorTables& load_prior_tables();

// Natural log of the state's unigram probability, or log(0.0001) for a state the table does not
// hold. The root is reduced to 0..12 first ((root mod 12) + 12) mod 12; a fractional or NaN root
// matches nothing; the quality is compared as given ("maj", "min", "dim", "aug").
double prior_log_probability(double root, std::string_view quality);

// The embedded document's text.
std::string_view embedded_prior_document();

// Reads a document of the prior's shape: one object with "uni" and "bi" members, numbers as values;
// a repeated member keeps its last value; only white space may follow. Throws EngineInvariantError
// "rock_corpus_prior.generated.json is valid" otherwise.
PriorTables parse_prior_tables(std::string_view document);

}  // namespace cantor::engine
