// vsd_converter/svg_to_dxf.hpp — one page of LibreOffice's SVG export as a DXF in the chosen units.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "common/colour.hpp"
#include "common/lineweight.hpp"
#include "svg/path.hpp"
#include "vsd_converter/vsd_converter.hpp"

namespace vsd_converter {
// SVG's matrix: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

inline constexpr const auto& STD_LW = common::STD_LINEWEIGHTS;

// `p` applied first, then `q`.
Matrix compose(const Matrix& p, const Matrix& q);
// (millimetres per user unit, viewBox height) from the root's `viewBox` and `width` (empty when
// absent). Throws common::Error when a viewBox is given but does not hold four numbers.
std::pair<double, double> svg_scale(std::string_view view_box, std::string_view width);
// The `transform` attribute; empty text gives the identity. Throws common::Error for an
// unreadable argument or a translate/scale/rotate/skew without one.
Matrix parse_transform(std::string_view text);
svg::Point apply(const Matrix& m, double x, double y);
// "rgb(r, g, b)" or "#rrggbb"; anything else (also "none" and empty) gives nullopt. Components
// above 255 are clamped so a colour never spills into the next channel.
std::optional<common::Rgb> rgb(std::string_view text);

// Visible page groups (class "Slide") in the file: LibreOffice writes every page of a drawing
// into one SVG, all at the same origin. 0 for an SVG without such groups.
std::size_t svg_page_count(const std::filesystem::path& svg_path);

// Converts the SVG at `svg_path` into a new DXF at `dxf_path` (replaced when present) and returns
// the counts of entities written. With `page`, only that visible page group (0-based) is
// walked and the other page groups are left out. Coordinates and text heights follow the units
// and scale of `options`, lineweights stay paper widths. Throws common::Error; no DXF is left
// behind then.
SvgCounts svg_to_dxf(const std::filesystem::path& svg_path, const std::filesystem::path& dxf_path,
                     int curve_segments = 12, std::optional<std::size_t> page = std::nullopt,
                     const Options& options = {});
}  // namespace vsd_converter
