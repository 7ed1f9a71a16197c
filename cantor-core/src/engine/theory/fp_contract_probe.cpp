/*
 * Computes a * b + c as written and refuses to build under fast-math.
 */
#include "engine/theory/fp_contract_probe.hpp"

#ifdef __FAST_MATH__
#error "the engine must not be built with -ffast-math"
#endif

namespace cantor::engine {

double unfused_multiply_add(double a, double b, double c) { return a * b + c; }

}
