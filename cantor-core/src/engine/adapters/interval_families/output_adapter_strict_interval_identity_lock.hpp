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

// What the driver's rows set; the defaults are the pass's own.
struct StrictIntervalIdentityLockParams {
    double other_voice_floor = 40.0;  // the floor of a voice other than the last
    bool octaves_fifths_above = false;  // an octaves-and-fifths request with its voices above
    bool octaves_fifths = false;        // an octaves-and-fifths request
};

void output_adapter_strict_interval_identity_lock(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The intervals of the interval families by placement and voice count, or nothing.
std::optional<std::vector<double>> interval_family_allowed_intervals(Side placement, double voice_count);
// The intervals the lock allows for a style, placement and voice count, or nothing.
std::optional<std::vector<double>> identity_lock_allowed_intervals(StyleId style, Side placement, double voice_count);

}  // namespace cantor::engine
