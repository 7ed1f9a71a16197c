#include "engine/adapters/thirds/thirds_target_distances.hpp"

namespace cantor::engine {

std::optional<const std::vector<double>*> thirds_target_distances(Side placement, double voice_count, Side voice_side,
                                                                  bool position_known,
                                                                  double side_position) {
    static const std::vector<double> kAboveOne = {3, 4, 15, 16, 27, 28};
    static const std::vector<double> kBelowOne = {3, 4, 15};
    static const std::vector<double> kThirds = {3, 4};
    static const std::vector<double> kBoth = {3, 4, 5, 15, 16, 17, 27, 28, 29};
    static const std::vector<double> kOuter = {7, 8, 9};
    if (voice_count == 1.0) {
        if (placement == Side::Above && voice_side == Side::Above) return &kAboveOne;
        if (placement == Side::Below && voice_side == Side::Below) return &kBelowOne;
        return &kThirds;
    }
    if (voice_count == 2.0) {
        if (placement == Side::Both) return &kBoth;
        if ((placement == Side::Above || placement == Side::Below) && placement == voice_side && position_known) {
            if (side_position == 0.0) return &kThirds;
            if (side_position == 1.0) return &kOuter;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace cantor::engine
