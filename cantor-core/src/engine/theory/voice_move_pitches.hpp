// The pitches a voice reaches by the steps and leaps the adapters' candidate builders try, from
// its pitch now and from its previous pitch: the first pitches of most one-voice candidate lists.
#pragma once
#include <array>
#include <optional>

namespace cantor::engine {

// The moves tried, 1 to 24 semitones either way, in the order the builders add them.
inline constexpr std::array<double, 28> kVoiceMoveOffsets = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5,
                                                             -4,  -3,  -2,  -1,  1,   2,   3,   4,  5,  7,
                                                             8,   9,   10,  12,  14,  16,  19,  24};

// Calls add with the pitch now, then with it and the previous pitch (when there is one) moved by
// each offset, the two side by side, then with the previous pitch itself. `add` keeps the
// distinct ones.
template <typename Add>
void for_each_moved_pitch(double own, std::optional<double> previous, Add add) {
    add(own);
    for (double o : kVoiceMoveOffsets) {
        add(own + o);
        if (previous) add(*previous + o);
    }
    if (previous) add(*previous);
}

}  // namespace cantor::engine
