// The engine's sine, exponent and logarithms beside the C library's, over fixed argument spreads.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "jsmath/jsmath.hpp"

namespace {

// Takes the midpoint of each of n equal steps, so neither end is ever produced: -100 to 100 in
// 4096 steps runs from about -99.976 to 99.976.
std::vector<double> spread(double lo, double hi, int n = 4096) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(lo + (hi - lo) * (i + 0.5) / n);
    return out;
}

// The function is a template argument, so each one gets its own loop with the callee known at
// compile time.
template <double (*Fn)(double)>
void run(benchmark::State& state, const std::vector<double>& args) {
    for (auto _ : state) {
        for (double x : args) benchmark::DoNotOptimize(Fn(x));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(args.size()));
}

// These wrappers give the overloaded std functions the plain double(double) form that run takes.
double libc_sin(double x) { return std::sin(x); }
double libc_exp(double x) { return std::exp(x); }
double libc_log(double x) { return std::log(x); }
double libc_log2(double x) { return std::log2(x); }

const std::vector<double> kSinArgs = spread(-100.0, 100.0);
// Within ±700 the exponential neither overflows a double nor drops into subnormals.
const std::vector<double> kExpArgs = spread(-700.0, 700.0);
// Logarithms need positive arguments; the first midpoint is already about 1.22.
const std::vector<double> kLogArgs = spread(1e-3, 1e4);

void BM_js_sin(benchmark::State& s) { run<cantor::engine::js_sin>(s, kSinArgs); }
void BM_libc_sin(benchmark::State& s) { run<libc_sin>(s, kSinArgs); }
void BM_js_exp(benchmark::State& s) { run<cantor::engine::js_exp>(s, kExpArgs); }
void BM_libc_exp(benchmark::State& s) { run<libc_exp>(s, kExpArgs); }
void BM_js_log(benchmark::State& s) { run<cantor::engine::js_log>(s, kLogArgs); }
void BM_libc_log(benchmark::State& s) { run<libc_log>(s, kLogArgs); }
void BM_js_log2(benchmark::State& s) { run<cantor::engine::js_log2>(s, kLogArgs); }
void BM_libc_log2(benchmark::State& s) { run<libc_log2>(s, kLogArgs); }

BENCHMARK(BM_js_sin);
BENCHMARK(BM_libc_sin);
BENCHMARK(BM_js_exp);
BENCHMARK(BM_libc_exp);
BENCHMARK(BM_js_log);
BENCHMARK(BM_libc_log);
BENCHMARK(BM_js_log2);
BENCHMARK(BM_libc_log2);

}  // namespace
