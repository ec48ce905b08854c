// converter/settings.hpp — the conversion settings of the .vsdx path and the scales they give.
//
// Set per file (OUTPUT_UNITS by engine::convert_one just before the call, the two factors by
// convert_file) and read by every step of that file's conversion. Conversions in one process
// never overlap (the window runs one background thread, a batch one process per file), so the
// settings need no lock.
#pragma once
#include <string>

namespace converter {
inline constexpr double INCHES_TO_MM = 25.4;
inline constexpr int ARC_SEG = 16;  // points per elliptical arc
inline constexpr int BEZ_SEG = 12;  // points per Bezier curve

extern std::string OUTPUT_UNITS;  // "mm" initially; exactly "mm" means millimetres, else inches
extern double SCALE_FACTOR;       // geometry factor, 1.0 initially
extern double TEXT_FACTOR;        // text factor, 1.0 initially

// Output units per inch for every drawn coordinate and length.
double geometry_scale();
// Visio keeps font sizes in page units but positions in drawing units, so text gets its own
// factor in a scaled drawing.
double text_scale();
}  // namespace converter
