/*
 * Turns a page's Visio layers into DXF layers. The constructor gives each Visio layer a unique
 * name, case-insensitively, and keeps its visibility, print, lock and colour cells by layer index.
 * The reserved program names are taken first. place() then maps a shape's LayerMember text to one
 * DXF layer by combining the entries it lists. It creates that layer in the document the first
 * time it is used and caches the placement by member text. The constructor's palette resolves
 * indexed colours.
 */
#include "converter/layers.hpp"

#include <cmath>
#include <set>
#include <vector>

#include "common/layers.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "converter/page.hpp"
#include "converter/style.hpp"

namespace converter {
namespace {
// A Color cell with this value (after trimming) means the layer imposes no colour.
constexpr std::string_view NO_COLOUR = "255";

// A 0/1 cell: false only for a readable 0; absent or unreadable means `fallback`.
bool flag(const std::optional<vsdx::CellView>& cell, bool fallback) {
    // Any readable nonzero number counts as true, so "2" or "-1" gives true; "TRUE" and "False"
    // are matched without regard to case.
    if (!cell) return fallback;
    if (auto v = common::parse_number(cell->value)) return *v != 0;
    if (common::to_lower_ascii(cell->value) == "true") return true;
    if (common::to_lower_ascii(cell->value) == "false") return false;
    return fallback;
}

// Splits on ';' and keeps the integer pieces in first-seen order, dropping duplicates and
// unreadable pieces: "0;2;0;x" gives {0, 2}, and "" gives nothing.
std::vector<long long> member_indices(std::string_view member) {
    std::vector<long long> out;
    std::size_t pos = 0;
    // Using <= lets the piece after the last ';' (or the whole text when there is no ';') be read;
    // pos then moves past the end and the loop stops.
    while (pos <= member.size()) {
        std::size_t end = member.find(';', pos);
        if (end == std::string_view::npos) end = member.size();
        if (auto ix = common::parse_int(member.substr(pos, end - pos))) {
            bool seen = false;
            for (long long o : out) seen = seen || o == *ix;
            if (!seen) out.push_back(*ix);
        }
        pos = end + 1;
    }
    return out;
}

// Nearest of the first nine ACI colours, for readers that ignore true colour.
int nearest_aci(common::Rgb c) {
    struct Aci {
        int aci;
        common::Rgb rgb;
    };
    static constexpr Aci table[] = {{1, {255, 0, 0}},     {2, {255, 255, 0}}, {3, {0, 255, 0}},
                                    {4, {0, 255, 255}},   {5, {0, 0, 255}},   {6, {255, 0, 255}},
                                    {7, {255, 255, 255}}, {8, {128, 128, 128}}, {9, {192, 192, 192}}};
    // The first table entry always replaces this start, because best_d begins negative.
    int best = 7;
    long best_d = -1;
    for (const auto& a : table) {
        // Squared RGB distance: (200, 0, 0) is 3025 from ACI 1 and farther from every other entry,
        // so it maps to 1.
        long dr = c.r - a.rgb.r, dg = c.g - a.rgb.g, db = c.b - a.rgb.b;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) best_d = d, best = a.aci;
    }
    // Black would vanish on AutoCAD's dark background; ACI 7 shows black on white paper.
    return c == common::Rgb{0, 0, 0} ? 7 : best;
}
}  // namespace

std::optional<common::Rgb> layer_colour(const std::optional<vsdx::CellView>& color, const Palette& palette) {
    if (!color || common::trim(color->value) == NO_COLOUR) return std::nullopt;
    std::string_view value = common::trim(color->value);
    if (auto hex = parse_hex(value)) return hex;
    auto index = common::parse_number(value);
    // Only a finite whole number within ±1e9 reaches the cast, which keeps the conversion to long
    // long defined.
    if (!index || !std::isfinite(*index) || *index != std::trunc(*index) || std::fabs(*index) > 1e9) return std::nullopt;
    return palette.indexed(static_cast<long long>(*index));
}

PageLayers::PageLayers(const vsdx::Page& page, const Palette& palette) {
    std::set<std::string> taken;
    for (std::string_view own : {common::VISIO_IMPORT.name, common::REVIEW.name, common::VISIO_OFFPAGE.name,
                                 common::CONVERSION_REPORT.name, common::VISIO_TEXT.name, common::VISIO_FILL.name,
                                 std::string_view("0"), std::string_view("Defpoints")})
        taken.insert(common::to_lower_ascii(own));
    for (const vsdx::Layer& l : page.layers()) {
        std::string base = l.name.empty() ? std::string(common::VISIO_LAYER_PREFIX) + std::to_string(l.index)
                                          : sanitize_layer(l.name);
        std::string name = base;
        // If "Walls" is taken (as "walls"), this tries "Walls_2", then "Walls_3", and so on until
        // a lower-cased name is free.
        for (int n = 2; taken.count(common::to_lower_ascii(name)); ++n) name = base + "_" + std::to_string(n);
        taken.insert(common::to_lower_ascii(name));
        Entry e;
        e.name = name;
        e.named = !l.name.empty();
        e.visible = flag(l.visible, true);
        e.print = flag(l.print, true);
        e.lock = flag(l.lock, false);
        e.colour = layer_colour(l.color, palette);
        by_index_.emplace(l.index, std::move(e));
    }
}

std::optional<PageLayers::Placement> PageLayers::place(std::string_view member, dxf::Document& doc) {
    // The cache is keyed by the raw text, so "0;2" and "2;0" are resolved and stored separately.
    if (auto it = placed_.find(member); it != placed_.end()) return it->second;
    auto indices = member_indices(member);
    if (indices.empty()) return std::nullopt;
    std::string name;
    bool visible = false, print = false, lock = false, agree = true;
    bool named = false;
    std::optional<common::Rgb> colour;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        auto it = by_index_.find(indices[k]);
        named = named || (it != by_index_.end() && it->second.named);
        // An index with no Visio layer gets VISIO_LAYER_<ix> as its name, stays visible and
        // plotted, is unlocked, and has no colour.
        Entry fallback;
        fallback.name = std::string(common::VISIO_LAYER_PREFIX) + std::to_string(indices[k]);
        const Entry& e = it != by_index_.end() ? it->second : fallback;
        if (k > 0) name += '+';
        name += e.name;
        visible = visible || e.visible;
        print = print || e.print;
        lock = lock || e.lock;
        // A missing colour differs from any present one, so a coloured layer mixed with an
        // uncoloured one drops the colour.
        if (k == 0) colour = e.colour;
        else if (colour != e.colour) agree = false;
    }
    if (!agree) colour.reset();
    Placement p;
    // Without any Visio name, the membership keeps the index form (VISIO_LAYER_0_2).
    p.layer = sanitize_layer(named ? name : std::string(common::VISIO_LAYER_PREFIX) + std::string(member));
    p.colour_by_layer = colour.has_value();
    // A layer that already exists keeps its own style; a later membership that maps to the same
    // name does not change it.
    if (!doc.has_layer(p.layer)) {
        dxf::LayerStyle style;
        style.aci = colour ? nearest_aci(*colour) : common::VISIO_LAYER_ACI;
        if (colour) style.true_color = common::true_colour(*colour);
        style.off = !visible;
        style.plot = print;
        style.locked = lock;
        doc.add_layer(p.layer, style);
    }
    placed_.emplace(std::string(member), p);
    return p;
}
}  // namespace converter
