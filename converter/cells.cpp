#include "converter/cells.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/numbers.hpp"

namespace converter {
namespace {
// Packages come with and without namespace prefixes ("v:Cell" or "Cell"), so elements are
// matched by their local name. No strings are built: this runs for every cell of every shape.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view n = node.name();
    auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is_element(const pugi::xml_node& node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node) == local;
}

std::string_view attr(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

// The chain without allocating: at most four elements, nearest first.
struct Chain {
    std::array<pugi::xml_node, 4> nodes;
    std::size_t size = 0;
};

Chain chain_of(const vsdx::Shape& shape) {
    Chain c;
    const vsdx::Shape* current = &shape;
    while (current && c.size < c.nodes.size()) {
        pugi::xml_node node = current->xml();
        if (!node) break;
        c.nodes[c.size++] = node;
        current = current->master_shape();
    }
    return c;
}

// Row and section indexes: absent or empty is 0, anything not whole is a broken file.
long long index_of(const pugi::xml_node& node) {
    std::string_view text = attr(node, "IX");
    if (text.empty()) return 0;
    auto v = common::parse_int(text);
    if (!v) throw common::Error("index is not a whole number: " + std::string(text));
    return *v;
}

bool flag_truth(std::string_view text) {
    return !(text == "0" || text == "0.0" || text == "FALSE" || text == "False");
}

CellValue cell_value(std::string_view text) {
    if (auto v = common::parse_number(text)) return *v;
    return std::string(text);
}

void set_cell(RowCells& cells, std::string_view name, CellValue value) {
    for (auto& [n, v] : cells)
        if (n == name) {
            v = std::move(value);
            return;
        }
    cells.emplace_back(std::string(name), std::move(value));
}

// Compares the numbers formed by the decimal digits of two names without overflowing on
// absurdly long digit runs.
std::string digits_of(std::string_view name) {
    std::string d;
    for (char ch : name)
        if (ch >= '0' && ch <= '9') d += ch;
    auto first = d.find_first_not_of('0');
    return first == std::string::npos ? std::string{} : d.substr(first);
}

bool digits_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

struct MergedRow {
    long long index = 0;
    std::string type;
    RowCells cells;
};

struct MergedSection {
    std::string name;
    long long index = 0;
    std::vector<std::pair<std::string, std::string>> flags;
    std::vector<MergedRow> rows;  // kept sorted by index
};
}  // namespace

std::vector<pugi::xml_node> chain(const vsdx::Shape& shape) {
    Chain c = chain_of(shape);
    return {c.nodes.begin(), c.nodes.begin() + static_cast<std::ptrdiff_t>(c.size)};
}

namespace {
// The effective value without copying it when the chain holds it (the common case); a value
// from the reader's own lookup is kept in `storage`.
std::optional<std::string_view> raw_view(const vsdx::Shape& shape, std::string_view name, std::string& storage) {
    // The chain's elements in order, each answered from the reader's index of its own cells
    // (made once at open) rather than by a scan of its children on every lookup.
    std::size_t depth = 0;
    for (const vsdx::Shape* s = &shape; s && depth < 4 && s->xml(); s = s->master_shape(), ++depth)
        if (const char* v = s->own_cell(name)) return std::string_view(v);
    try {
        auto own = shape.cell(name);
        if (own && !own->empty()) {
            storage = std::move(*own);
            return std::string_view(storage);
        }
    } catch (const std::exception&) {
        // The reader's own lookup is a last resort; its failure means "absent".
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::string> cell_raw(const vsdx::Shape& shape, std::string_view name) {
    std::string storage;
    auto v = raw_view(shape, name, storage);
    if (!v) return std::nullopt;
    return std::string(*v);
}

double cell(const vsdx::Shape& shape, std::string_view name, double fallback) {
    std::string storage;
    auto raw = raw_view(shape, name, storage);
    if (!raw) return fallback;
    auto v = common::parse_number(*raw);
    return v ? *v : fallback;
}

std::optional<std::string> cell_str(const vsdx::Shape& shape, std::string_view name) {
    return cell_raw(shape, name);
}

std::map<std::string, std::string> section_cells(const vsdx::Shape& shape, std::string_view section, long long row) {
    std::map<std::string, std::string> out;
    Chain c = chain_of(shape);
    for (std::size_t i = c.size; i-- > 0;) {
        for (pugi::xml_node sec : c.nodes[i].children()) {
            if (!is_element(sec, "Section") || attr(sec, "N") != section) continue;
            pugi::xml_node chosen, first;
            for (pugi::xml_node r : sec.children()) {
                if (!is_element(r, "Row")) continue;
                if (!first) first = r;
                if (index_of(r) == row) {
                    chosen = r;
                    break;
                }
            }
            if (!chosen) chosen = first;
            if (!chosen) continue;
            for (pugi::xml_node cell : chosen.children()) {
                if (!is_element(cell, "Cell")) continue;
                std::string_view v = attr(cell, "V");
                if (!v.empty()) out[std::string(attr(cell, "N"))] = std::string(v);
            }
        }
    }
    return out;
}

std::vector<GeometrySection> geometry_sections(const vsdx::Shape& shape) {
    std::vector<MergedSection> merged;
    Chain c = chain_of(shape);
    for (std::size_t i = c.size; i-- > 0;) {
        for (pugi::xml_node sec : c.nodes[i].children()) {
            if (!is_element(sec, "Section")) continue;
            std::string_view name = attr(sec, "N");
            if (!name.starts_with("Geometry")) continue;
            long long sec_index = index_of(sec);
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const MergedSection& m) { return m.index == sec_index && m.name == name; });
            if (it == merged.end()) {
                merged.push_back({std::string(name), sec_index, {}, {}});
                it = merged.end() - 1;
            }
            MergedSection& m = *it;
            for (pugi::xml_node child : sec.children()) {
                if (is_element(child, "Cell")) {
                    std::string_view v = attr(child, "V");
                    if (v.empty()) continue;
                    std::string_view n = attr(child, "N");
                    auto f = std::find_if(m.flags.begin(), m.flags.end(), [&](const auto& p) { return p.first == n; });
                    if (f == m.flags.end()) m.flags.emplace_back(std::string(n), std::string(v));
                    else f->second = std::string(v);
                    continue;
                }
                if (!is_element(child, "Row")) continue;
                long long row_index = index_of(child);
                auto pos = std::lower_bound(m.rows.begin(), m.rows.end(), row_index,
                                            [](const MergedRow& r, long long ix) { return r.index < ix; });
                bool present = pos != m.rows.end() && pos->index == row_index;
                if (attr(child, "Del") == "1") {
                    if (present) m.rows.erase(pos);
                    continue;
                }
                if (!present) pos = m.rows.insert(pos, MergedRow{row_index, {}, {}});
                std::string_view t = attr(child, "T");
                if (!t.empty()) pos->type = std::string(t);
                for (pugi::xml_node cell : child.children()) {
                    if (!is_element(cell, "Cell")) continue;
                    std::string_view v = attr(cell, "V");
                    if (!v.empty()) set_cell(pos->cells, attr(cell, "N"), cell_value(v));
                }
            }
        }
    }

    std::vector<std::pair<std::string, MergedSection*>> order;
    order.reserve(merged.size());
    for (auto& m : merged) order.emplace_back(digits_of(m.name), &m);
    std::stable_sort(order.begin(), order.end(), [](const auto& l, const auto& r) {
        if (l.first != r.first) return digits_less(l.first, r.first);
        return l.second->index < r.second->index;
    });

    std::vector<GeometrySection> out;
    for (const auto& [digits, m] : order) {
        GeometrySection s;
        for (auto& r : m->rows)
            if (!r.type.empty()) s.rows.push_back({std::move(r.type), std::move(r.cells)});
        if (s.rows.empty()) continue;
        for (const auto& [n, v] : m->flags) s.flags[n] = flag_truth(v);
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<double> num(const RowCells& cells, std::string_view name, std::optional<double> fallback) {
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
    double loc_x = cell(shape, "LocPinX", w / 2), loc_y = cell(shape, "LocPinY", h / 2);
    double angle = cell(shape, "Angle");
    auto flip = [&](std::string_view name) {
        double v = cell(shape, name);
        if (!std::isfinite(v)) throw common::Error(std::string(name) + " is not a finite number");
        return std::trunc(v) != 0;
    };
    double sx = flip("FlipX") ? -1.0 : 1.0;
    double sy = flip("FlipY") ? -1.0 : 1.0;
    double cs = std::cos(angle), sn = std::sin(angle);
    Mapping m;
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
    m.a = o.a * inner.a + o.c * inner.b;
    m.b = o.b * inner.a + o.d * inner.b;
    m.c = o.a * inner.c + o.c * inner.d;
    m.d = o.b * inner.c + o.d * inner.d;
    m.e = o.a * inner.e + o.c * inner.f + o.e;
    m.f = o.b * inner.e + o.d * inner.f + o.f;
    return m;
}

double direction_deg(const Mapping& mapping, double x, double y) {
    dxf::Vec2 a = mapping(x, y), b = mapping(x + 1.0, y);
    return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
}
}  // namespace converter
