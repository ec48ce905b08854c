#include "converter/settings.hpp"

#include "common/units.hpp"

namespace converter {
std::string OUTPUT_UNITS = "mm";
double SCALE_FACTOR = 1.0;
double TEXT_FACTOR = 1.0;

double _scale() { return common::unit_factor(OUTPUT_UNITS) * SCALE_FACTOR; }

double _text_scale() { return common::unit_factor(OUTPUT_UNITS) * TEXT_FACTOR; }
}  // namespace converter
