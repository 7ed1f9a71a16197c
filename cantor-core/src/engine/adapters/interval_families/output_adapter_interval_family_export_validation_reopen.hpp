// The interval families' validation-and-reopen step: repairs the voices that the export
// validation found wanting and gives the report of the repaired voices.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/interval_family_export_validation.hpp"

namespace cantor::engine {

std::optional<ExportValidationReport> output_adapter_interval_family_export_validation_reopen(
    std::vector<Voice>& voices, std::size_t count, const AdapterContext& context, const ExportValidationReport& report);

}  // namespace cantor::engine
