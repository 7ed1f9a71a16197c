// The engine's one source of randomness (seeded mulberry32, or a generator the caller brings) and
// the softmax draw of the Viterbi search's final cell. Routes build one seeded source per request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cantor::engine {

// Next-value interface: every consumer of randomness takes its source through this, so a
// seeded source, a counting wrapper and a caller-supplied generator are interchangeable.
class RandomGenerator {
public:
    virtual ~RandomGenerator() = default;
    virtual double getRandom() = 0;
};

// Tagged union: Seeded (mulberry32 over `state`) or Injected (borrows `generator`, not owned).
// An Injected source without a generator is the unseeded state; drawing from it ends the request.
class RandomSource final : public RandomGenerator {
public:
    enum class Form { Seeded, Injected };

    static RandomSource seeded(std::uint32_t state);
    static RandomSource injected(RandomGenerator* generator);

    Form form() const { return form_; }
    std::uint32_t state() const { return state_; }

    // Seeded: a multiple of 2^-32 in [0, 1), advancing the state one step.
    // Injected: the generator's next value, unchanged.
    double getRandom() override;

private:
    RandomSource(Form form, std::uint32_t state, RandomGenerator* generator)
        : form_(form), state_(state), generator_(generator) {}
    Form form_;
    std::uint32_t state_;
    RandomGenerator* generator_;
};

// Draws from `source` and keeps them, so a search can be run again on the same draws: after
// `rewind()` the kept values come back in order, then fresh ones follow from the source (and are kept).
class RepeatableDraws final : public RandomGenerator {
public:
    explicit RepeatableDraws(RandomGenerator& source) : source_(source) {}
    double getRandom() override {
        if (next_ < drawn_.size()) return drawn_[next_++];
        drawn_.push_back(source_.getRandom());
        return drawn_[next_++];
    }
    void rewind() { next_ = 0; }

private:
    RandomGenerator& source_;
    std::vector<double> drawn_;
    std::size_t next_ = 0;
};

// One mulberry32 step: advances `state` and gives the 32-bit output.
std::uint32_t mulberry32_next(std::uint32_t& state);

double getRandom(RandomGenerator& source);

// Indices of the k highest values, highest first; equal values keep the lower index first.
std::vector<double> top_k_indices(const std::vector<double>& scores, double k);

// exp((v - max) / max(T, 1e-10)) normalised; no values give [], one value gives [1.0].
std::vector<double> softmax_with_temperature(const std::vector<double>& values, double temperature);

// One draw: the first index whose running probability sum exceeds the drawn value (the last
// index when none does). One value gives 0 and draws nothing; no values give -1.
double sample_softmax_index(const std::vector<double>& values, double temperature, RandomGenerator& random);

}  // namespace cantor::engine
