/*
 * Drops the suffix characters wherever they stand, in one pass from left to right. The two-byte
 * signs are matched whole before single bytes are looked at, so "viiø7" gives "vii" and "V7/ii"
 * gives "V/ii".
 */
#include "engine/voicing_generator.hpp"

namespace cantor::engine {

std::string strip_numeral_suffix(const std::string& numeral) {
    static const std::string degree = "\xC2\xB0";   // °
    static const std::string half = "\xC3\xB8";     // ø
    std::string out;
    out.reserve(numeral.size());
    for (std::size_t i = 0; i < numeral.size();) {
        if (numeral.compare(i, 2, degree) == 0 || numeral.compare(i, 2, half) == 0) {
            i += 2;
            continue;
        }
        const char c = numeral[i];
        if ((c >= '0' && c <= '9') || c == '+' || c == 'M' || c == 'a' || c == 'j') {
            ++i;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace cantor::engine
