// A product and a sum written as ordinary operations, compiled with the engine's flags.
// The tests check that the compiler did not fuse them into one rounding.
#pragma once

namespace cantor::engine {

double unfused_multiply_add(double a, double b, double c);

}
