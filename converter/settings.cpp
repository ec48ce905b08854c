/*
 * Holds the per-file conversion settings and scales inches to output units, times the geometry or
 * text factor.
 */
#include "converter/settings.hpp"

#include "common/units.hpp"

namespace converter {
std::string OUTPUT_UNITS = "mm";
double SCALE_FACTOR = 1.0;
double TEXT_FACTOR = 1.0;

double geometry_scale() { return common::unit_factor(OUTPUT_UNITS) * SCALE_FACTOR; }

double text_scale() { return common::unit_factor(OUTPUT_UNITS) * TEXT_FACTOR; }
}  // namespace converter
