// common/scale_info.hpp — what the scale detectors report about a drawing's recorded scale.
#pragma once
#include <optional>
#include <string>

namespace common {
struct ScaleInfo {
    double ratio = 1.0;                  // real-world units per page unit (100 for 1:100)
    std::string label;                   // shown to the user, e.g. "1:100"
    std::optional<double> drawing_scale; // the two values recorded in a .vsdx
    std::optional<double> page_scale;
    std::optional<double> width_mm;      // the exported page size, from the .vsd route
    std::optional<double> height_mm;
};

inline constexpr const char* NOT_TO_SCALE_LABEL = "1:1 (not to scale)";
}  // namespace common
