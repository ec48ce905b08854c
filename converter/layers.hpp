// converter/layers.hpp — a page's Visio layers as named DXF layers with their cells.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/colour.hpp"
#include "converter/colour.hpp"
#include "dxf/document.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// The colour a Visio layer imposes on its shapes (hex or an index into `palette`'s colour table),
// or nullopt for none (255) or one that cannot be read.
std::optional<common::Rgb> layer_colour(const std::optional<vsdx::CellView>& color, const Palette& palette);

class PageLayers {
public:
    // Names every layer of the page: its Visio name by the writer's rule (VISIO_LAYER_<IX> when
    // it has none), unique without regard to case; the names the program uses itself, "0" and
    // "Defpoints" count as taken.
    // Layer colours are read through `palette`.
    PageLayers(const vsdx::Page& page, const Palette& palette);

    struct Placement {
        std::string layer;           // the DXF layer, created in the document on first use
        bool colour_by_layer = false;  // the layer's colour replaces the shape's own
    };
    // The layer for a LayerMember value ("0;2"); nullopt when it names no layer. Several
    // memberships join their names with '+' (a membership of unnamed layers only keeps the
    // index form VISIO_LAYER_<LayerMember>): visible, plotted or locked when any of them is,
    // coloured only when all agree. Throws when the document refuses the layer.
    std::optional<Placement> place(std::string_view member, dxf::Document& doc);

private:
    struct Entry {
        std::string name;
        bool named = false;  // the Visio layer has a name
        bool visible = true, print = true, lock = false;
        std::optional<common::Rgb> colour;
    };
    std::map<long long, Entry> by_index_;
    std::map<std::string, Placement, std::less<>> placed_;  // by LayerMember text
};
}  // namespace converter
