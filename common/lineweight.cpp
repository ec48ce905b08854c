/*
 * Turns a width in hundredths of a millimetre into a standard lineweight, returning 0 for NaN or
 * infinity.
 */
#include "common/lineweight.hpp"

#include <cmath>
#include <cstdlib>

namespace common {
int snap_lineweight(double hundredths_mm) {
    if (!std::isfinite(hundredths_mm)) return 0;
    // nearbyint rounds halves to even under the default rounding mode.
    double rounded = std::nearbyint(hundredths_mm);
    int best = STD_LINEWEIGHTS[0];
    double best_diff = std::fabs(rounded - best);
    for (int lw : STD_LINEWEIGHTS) {
        double d = std::fabs(rounded - lw);
        // The strict less-than keeps the earlier entry on a tie: 19 is 1 from both 18 and 20, so
        // 18 wins.
        if (d < best_diff) {
            best = lw;
            best_diff = d;
        }
    }
    return best;
}

int lineweight_from_mm(double mm) { return snap_lineweight(mm * 100.0); }
}  // namespace common
