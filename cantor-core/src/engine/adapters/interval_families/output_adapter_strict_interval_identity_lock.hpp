// The strict interval identity lock of the interval styles ("simple-harmony-3rds",
// "simple-harmony-6ths", "simple-harmony-octaves-fifths"): every added note is re-chosen onto an
// interval from the melody that its style, placement and place in its group call for, inside its
// register and on its side; then unisons inside the group above the melody are pulled apart.
// The chain calls it at several points and the export validation's reopen step once more.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_strict_interval_identity_lock(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The intervals of the interval families by placement and voice count, or nothing.
std::optional<std::vector<double>> interval_family_allowed_intervals(std::string_view placement, double voice_count);
// The intervals the lock allows for a style, placement and voice count, or nothing.
std::optional<std::vector<double>> identity_lock_allowed_intervals(std::string_view style_id, std::string_view placement,
                                                                   double voice_count);

}  // namespace cantor::engine
