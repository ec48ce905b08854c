/*
 * Reads a shape's cells through vsdx::Shape as numbers, texts and flags, and turns its geometry
 * sections into typed rows that drawing code searches with num(). shape_transform builds the
 * affine Mapping from a shape's local inches to its parent. compose chains such maps up through
 * groups to the page, and direction_deg reads an angle from the result.
 */
#include "converter/cells.hpp"

#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/numbers.hpp"

namespace converter {
namespace {

// A text that parses as a number is stored as a double; any other text, empty included, is kept as
// a string.
CellValue cell_value(std::string_view text) {
    if (auto v = common::parse_number(text)) return *v;
    return std::string(text);
}
}  // namespace

bool is_true(std::string_view text) {
    // Only these four exact texts are false, so "", "false" and "0.00" all count as true.
    return !(text == "0" || text == "0.0" || text == "FALSE" || text == "False");
}

double cell(const vsdx::Shape& shape, std::string_view name, double fallback) {
    auto c = shape.cell(name);
    if (!c) return fallback;
    auto v = common::parse_number(c->value);
    return v ? *v : fallback;
}

std::optional<std::string> cell_str(const vsdx::Shape& shape, std::string_view name) {
    auto c = shape.cell(name);
    if (!c) return std::nullopt;
    return std::string(c->value);
}

std::map<std::string, std::string> section_cells(const vsdx::Shape& shape, std::string_view section, long long row) {
    std::map<std::string, std::string> out;
    auto merged = shape.section(section);
    if (!merged || merged->rows.empty()) return out;
    const vsdx::Row* chosen = merged->row(row);
    // A requested row the section lacks falls back to its first row.
    if (!chosen) chosen = &merged->rows.front();
    for (const auto& [n, v] : chosen->cells) out.emplace(std::string(n), std::string(v.value));
    return out;
}

std::vector<GeometrySection> geometry_sections(const vsdx::Shape& shape) {
    std::vector<GeometrySection> out;
    for (const vsdx::Section& merged : shape.geometry()) {
        GeometrySection s;
        for (const vsdx::Row& r : merged.rows) {
            // Rows without a type are skipped. A section left with no typed rows is dropped along
            // with its flag cells.
            if (r.type.empty()) continue;
            GeometryRow row{std::string(r.type), {}};
            row.cells.reserve(r.cells.size());
            for (const auto& [n, v] : r.cells) row.cells.emplace_back(std::string(n), cell_value(v.value));
            s.rows.push_back(std::move(row));
        }
        if (s.rows.empty()) continue;
        for (const auto& [n, v] : merged.cells) s.flags[std::string(n)] = is_true(v.value);
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<double> num(const RowCells& cells, std::string_view name, std::optional<double> fallback) {
    // The first cell with the name decides: if it holds text, the fallback is returned even when a
    // later cell of that name is a number.
    for (const auto& [n, v] : cells)
        if (n == name) {
            if (const double* d = std::get_if<double>(&v)) return *d;
            return fallback;
        }
    return fallback;
}

Mapping shape_transform(const vsdx::Shape& shape) {
    double pin_x = cell(shape, "PinX"), pin_y = cell(shape, "PinY");
    double w = cell(shape, "Width"), h = cell(shape, "Height");
    // The local pin defaults to the centre when its cell is missing.
    double loc_x = cell(shape, "LocPinX", w / 2), loc_y = cell(shape, "LocPinY", h / 2);
    double angle = cell(shape, "Angle");
    auto flip = [&](std::string_view name) {
        double v = cell(shape, name);
        if (!std::isfinite(v)) throw common::Error(std::string(name) + " is not a finite number");
        // Flip cells are truncated, so 0.5 does not flip.
        return std::trunc(v) != 0;
    };
    double sx = flip("FlipX") ? -1.0 : 1.0;
    double sy = flip("FlipY") ? -1.0 : 1.0;
    auto [cs, sn] = cos_sin(angle);
    Mapping m;
    // The linear part is the rotation times diag(sx, sy), so flips apply before the rotation. e
    // and f are chosen so the local pin lands on the pin. For example, pin (5,5), size 2×2, no
    // angle and no flip give e = f = 4.
    m.a = sx * cs;
    m.b = sx * sn;
    m.c = -sy * sn;
    m.d = sy * cs;
    m.e = pin_x - (m.a * loc_x + m.c * loc_y);
    m.f = pin_y - (m.b * loc_x + m.d * loc_y);
    return m;
}

Mapping compose(const Mapping& inner, const std::optional<Mapping>& outer) {
    if (!outer) return inner;
    const Mapping& o = *outer;
    Mapping m;
    // Standard product of two affine maps: outer's linear part times inner's, and outer applied to
    // inner's translation.
    m.a = o.a * inner.a + o.c * inner.b;
    m.b = o.b * inner.a + o.d * inner.b;
    m.c = o.a * inner.c + o.c * inner.d;
    m.d = o.b * inner.c + o.d * inner.d;
    m.e = o.a * inner.e + o.c * inner.f + o.e;
    m.f = o.b * inner.e + o.d * inner.f + o.f;
    return m;
}

double direction_deg(const Mapping& mapping, double x, double y) {
    // The step of one local unit along x cancels the translation, so only rotation, scale and
    // flips decide the angle, which atan2 returns in [-180, 180].
    dxf::Vec2 a = mapping(x, y), b = mapping(x + 1.0, y);
    return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
}
}  // namespace converter
