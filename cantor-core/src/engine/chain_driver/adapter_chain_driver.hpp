// The output adapter chain: generate-full hands it the route's voices once per generation; the
// driver passes them through every adapter and final pass of the style subsystems in one fixed
// sequence of gated steps (early, gated, main, interval, after, finalisation, late, tail) and
// returns the finished voices with the chord metadata.
#pragma once
#include "engine/chain_driver/adapter_chain_operations.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Runs the whole chain with the engine's own operations. No error result: a broken invariant
// throws EngineInvariantError ("has_melody" for a sixths request without a melody).
AdapterRunOutput adapter_chain_driver(const AdapterRunInput& input);

// The same driver over a given set of operations (tests record the step trace with it).
AdapterRunOutput run_adapter_chain(const AdapterRunInput& input, const AdapterOperations& operations);

}  // namespace cantor::engine
