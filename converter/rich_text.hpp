// converter/rich_text.hpp — a shape's character runs and paragraphs as MTEXT inline formatting.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/colour.hpp"
#include "converter/colour.hpp"
#include "converter/font_metrics.hpp"
#include "converter/scripts.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// What a Character row says about the characters of a run.
struct RunFormat {
    std::string face;                  // face name; empty: the standard style's
    double size = 1.0 / 6.0;           // inches
    std::optional<common::Rgb> colour; // nullopt: the layer's
    bool bold = false, italic = false, underline = false, small_caps = false, strike = false;
    int letter_case = 0;               // 0 as typed, 1 all capitals, 2 initial capitals
    int position = 0;                  // 0 on the line, 1 superscript, 2 subscript
    double width = 1.0;                // FontScale: 1 is the face's own width
    ScriptFaces scripts;               // faces for East Asian and complex-script characters
    friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

// What a Paragraph row says; lengths in inches.
struct ParagraphFormat {
    int align = 1;                     // HorzAlign: 0 left, 1 centre, 2 right, 3 justify, 4 force
    double indent_first = 0, indent_left = 0, indent_right = 0;
    double line = -1.2;                // SpLine: < 0 a share of the size, > 0 inches, 0 single
    std::string bullet;                // the bullet's characters; empty: none
    std::vector<double> tabs;          // tab stops from the line's start; set where a tab is
    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

struct RichText {
    std::string content;               // MTEXT content with its codes
    RunFormat first;                   // the entity's own height, colour and style
    ParagraphFormat first_paragraph;   // the attachment's column and the line spacing
    // Empty lines Visio lays out around the text: a line feed before the first character, and
    // each after the last but one (the last ends the final paragraph and adds no line).
    int blank_before = 0, blank_after = 0;
    std::vector<std::string> faces;    // every face a font code names, each once
};

// The colour a Color cell gives: hex, an index into the colour table, or a themed colour, resolved
// through `palette` (null: the shape's document's colour table, no theme). The one place a text colour is read.
std::optional<common::Rgb> text_colour(const vsdx::Shape& shape, const vsdx::CellView& cell,
                                       const Palette* palette = nullptr);

// How lines are broken: the width of the text's lines in page inches (the block less its
// margins) and the faces' metrics.
struct TextLayout {
    FontMetrics* metrics = nullptr;  // null: lines are left to the CAD program
    double width = 0;                // 0: no line is broken
};

// The MTEXT character height of a run in output units: its size in inches times its face's
// capital height (see capital_height) times `units_per_inch`.
double character_height(const RunFormat& run, double units_per_inch);

// The shape's text as MTEXT content. `units_per_inch` takes the page inches of sizes, indents
// and tab stops to output units. Codes are written only where a run or a
// paragraph differs from the first, so a plain label stays plain.
// Colours are resolved through `palette` (see text_colour).
// With `layout`, every line Visio makes ends in an explicit break (its blanks left out), so no
// CAD program wraps it again.
RichText rich_text(const vsdx::Shape& shape, const vsdx::Text& text, double units_per_inch,
                   const Palette* palette = nullptr, const TextLayout* layout = nullptr);
}  // namespace converter
