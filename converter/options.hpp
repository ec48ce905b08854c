// converter/options.hpp — what the caller chooses for one conversion, and the scales it gives.
#pragma once
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/units.hpp"

namespace dxf {
class Document;
}

namespace converter {
class ConversionReport;

inline constexpr double INCHES_TO_MM = 25.4;
inline constexpr int ARC_SEG = 16;  // points per elliptical arc
inline constexpr int BEZ_SEG = 12;  // points per Bezier curve

struct Options {
    std::string units = "mm";  // exactly "mm" means millimetres; anything else inches
    double scale = 1.0;        // the user's 1:N; not finite or not above 0 means 1
    bool blocks = true;        // master instances as BLOCK + INSERT; false draws loose entities
    // Text lines broken as Visio breaks them, with the widths of the font files found in
    // `font_folders` (estimated for a face without one); false leaves wrapping to the CAD program.
    bool break_lines = true;
    std::vector<std::filesystem::path> font_folders = {};
    // Where the index of the font folders' file names is kept between conversions (empty: the
    // folders are walked for every file); see converter::index_font_folders.
    std::filesystem::path font_index_cache = {};
    // Called for each page's document once it is drawn, just before its only save: what the
    // caller adds (the engine's report) is saved with the drawing.
    std::function<void(dxf::Document&, const ConversionReport&)> before_save = nullptr;
    // Background pages: false draws each under the pages that use it (and writes no DXF of its
    // own for a used one); true writes every background page as a DXF of its own, drawn under none.
    bool separate_backgrounds = false;
};

// Output units per drawing inch for every coordinate and length. A drawing recorded at 1:N
// already holds real-world inches, so only what the user asks beyond that is applied.
inline double geometry_scale(const Options& options, double recorded_ratio) {
    double recorded = std::isfinite(recorded_ratio) && recorded_ratio > 0 ? recorded_ratio : 1.0;
    return common::unit_factor(options.units) * (common::user_scale(options.scale) / recorded);
}

// Visio keeps font sizes in page units but positions in drawing units, so text gets its own
// factor in a scaled drawing.
inline double text_scale(const Options& options) { return common::unit_factor(options.units) * common::user_scale(options.scale); }
}  // namespace converter
