/*
 * Checks by a table that stripping a numeral's suffix keeps its accidental and letter case.
 */
#include "engine/voicing_generator.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

TEST(StripNumeralSuffix, DropsQualityMarksOnly) {
    // The literal before "7" is split because a hex escape would take the 7 as another digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IVMaj7", "IV"}, {"vii\xC3\xB8" "7", "vii"}, {"ii\xC2\xB0", "ii"}, {"V7", "V"},
        {"ii", "ii"},     {"bVII", "bVII"},           {"#iv+", "#iv"},      {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_numeral_suffix(in), out) << in;
}

}  // namespace
