#include "engine/theory/chord_prior.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {

extern const unsigned char kRockCorpusPriorDocument[];
extern const std::size_t kRockCorpusPriorDocumentSize;

namespace {

constexpr const char* kInvalidDocument = "rock_corpus_prior.generated.json is valid";

std::unordered_map<std::string, double> read_probability_map(const nlohmann::json& object) {
    if (!object.is_object()) invariant_failed(kInvalidDocument);
    std::unordered_map<std::string, double> out;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_number()) invariant_failed(kInvalidDocument);
        out[key] = value.get<double>();
    }
    return out;
}

}  // namespace

std::string_view embedded_prior_document() {
    return std::string_view(reinterpret_cast<const char*>(kRockCorpusPriorDocument), kRockCorpusPriorDocumentSize);
}

PriorTables parse_prior_tables(std::string_view document) {
    nlohmann::json root = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) invariant_failed(kInvalidDocument);
    auto uni = root.find("uni");
    auto bi = root.find("bi");
    if (uni == root.end() || bi == root.end() || !bi->is_object()) invariant_failed(kInvalidDocument);
    PriorTables tables;
    tables.uni = read_probability_map(*uni);
    for (const auto& [key, row] : bi->items()) tables.bi[key] = read_probability_map(row);
    return tables;
}

const PriorTables& load_prior_tables() {
    static const PriorTables tables = parse_prior_tables(embedded_prior_document());
    return tables;
}

double prior_log_probability(double root, std::string_view quality) {
    const PriorTables& tables = load_prior_tables();
    static const double floor_log = js_log(0.0001);
    double r = pitch_class(root);
    if (std::isnan(r) || r != std::floor(r)) return floor_log;
    std::string key = std::to_string(static_cast<int>(r));
    key += ':';
    key += quality;
    auto found = tables.uni.find(key);
    if (found == tables.uni.end() || !(found->second > 0.0)) return floor_log;
    return js_log(found->second);
}

}  // namespace cantor::engine
