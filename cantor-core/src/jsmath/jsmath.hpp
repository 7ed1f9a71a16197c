// The engine's own sine, exponent and logarithms (fdlibm algorithms with fixed fused
// multiply-add steps), so that seeded results are the same bits on every machine and build.
// Every engine module takes sin, exp, log and log2 from here, never from <cmath>.
#pragma once
#include <cstdint>

namespace cantor::engine {

double js_sin(double x);
double js_exp(double x);
double js_log(double x);
double js_log2(double x);

// x = n * pi/2 + y0 + y1 with |y0 + y1| <= pi/4; y1 is a correction far below the last bit of y0.
struct HalfPiReduction {
    std::int32_t n = 0;
    double y0 = 0.0;
    double y1 = 0.0;
};

HalfPiReduction reduce_half_pi(double x);

}  // namespace cantor::engine
