// common/lineweight.hpp — the 24 standard DXF lineweights and the snapping rule.
#pragma once
#include <array>

namespace common {
// Hundredths of a millimetre, in the order that breaks ties (the earlier wins).
inline constexpr std::array<int, 24> STD_LINEWEIGHTS{0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                                     53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Rounds hundredths of a millimetre to a whole number (halves to even), then snaps to the nearest
// standard value. 0 means "write no lineweight".
int snap_lineweight(double hundredths_mm);

// Same, from millimetres.
int lineweight_from_mm(double mm);
}  // namespace common
