// common/layers.hpp — the DXF layers the program creates, with their ACI colours.
#pragma once
#include <string_view>

namespace common {
struct LayerSpec {
    std::string_view name;
    int aci;
    bool plot = true;  // false: shown on screen, left out of plots (markup, not drawing)
};

inline constexpr LayerSpec VISIO_IMPORT{"VISIO_IMPORT", 7};            // converted outlines
inline constexpr LayerSpec REVIEW{"REVIEW", 1, false};                 // boxes of shapes that drew nothing
inline constexpr LayerSpec VISIO_OFFPAGE{"VISIO_OFFPAGE", 8};          // outside the page; switched off
inline constexpr LayerSpec VISIO_SHADOW{"VISIO_SHADOW", 8};            // shapes' shadows, beneath them
inline constexpr std::string_view VISIO_LAYER_PREFIX = "VISIO_LAYER_"; // + Visio layer membership
inline constexpr int VISIO_LAYER_ACI = 7;
inline constexpr LayerSpec VISIO_TEXT{"VISIO_TEXT", 3};                // .vsd text
inline constexpr LayerSpec VISIO_FILL{"VISIO_FILL", 7};                // .vsd fills
inline constexpr LayerSpec CONVERSION_REPORT{"CONVERSION_REPORT", 8, false};  // the embedded report
}  // namespace common
