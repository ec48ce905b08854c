// converter/fonts.hpp — which face a Font cell names, and the DXF text style drawn with it.
#pragma once
#include <string>
#include <string_view>

#include "dxf/document.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// The face a Font cell names: the name itself; "Themed" -> the theme's body (minor) latin face,
// Calibri (the Office theme's) when the package has no theme;
// an integer -> the FaceNames entry with that ID. Empty when it names nothing usable.
std::string face_name(const vsdx::Document* document, const vsdx::CellView& font);
// The TrueType file AutoCAD expects for a face (Arial -> arial.ttf); an unknown face gives its
// own name with .ttf, so AutoCAD substitutes by the family kept beside it.
std::string font_file(std::string_view face);
// The height of a face's capital letters in ems (the top of its "H" over the font size), which
// is what a DXF character height stands for: AutoCAD takes a TrueType height as about the
// capitals' height, and ezdxf scales every glyph so that the capitals are as tall as the height.
// From a table of the faces Windows and Office install; an unknown face (substituted by the
// CAD program) and an empty one (the standard style, Arial) get Arial's.
double capital_height(std::string_view face);
// The text style for a face, added to `doc` on first use and named after the face;
// "Standard" for an empty face or one the table cannot hold.
std::string text_style(dxf::Document& doc, std::string_view face);
}  // namespace converter
