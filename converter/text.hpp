// converter/text.hpp — a shape's text as MTEXT in its text block (TEXT as the fallback).
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "common/ink.hpp"
#include "converter/cells.hpp"
#include "converter/colour.hpp"
#include "converter/font_metrics.hpp"
#include "dxf/document.hpp"

namespace converter {
extern const std::map<int, std::string> HALIGN;  // HorzAlign -> LEFT / CENTER / RIGHT
extern const std::map<int, std::string> VALIGN;  // VerticalAlign -> TOP / MIDDLE / BOTTOM

namespace detail {
// The MTEXT content of a plain text: \ { } escaped, then line feeds as paragraph breaks.
std::string mtext_content(std::string_view text);
}  // namespace detail

// True when an MTEXT or the fallback TEXT was added.
// `scale` takes drawing inches to output units, `text_scale` page inches (font sizes); run
// colours are resolved through `palette` (null: the shape's document's colour table). With
// `fonts`, lines are broken where Visio breaks them (see rich_text) and the MTEXT is 0 wide. The
// text's colour is chosen to read on both backgrounds (common/ink.hpp) over what `backdrops`
// holds beneath the middle of its block (null: the page), or over its own background mask.
bool add_text(dxf::Document& msp, const vsdx::Shape& shape, const Mapping& mapping, const std::string& layer,
              double scale, double text_scale, double width, double height, const Palette* palette = nullptr,
              FontMetrics* fonts = nullptr, const common::Backdrops* backdrops = nullptr);
}  // namespace converter
