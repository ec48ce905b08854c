// converter/text.cpp — a shape's text as MTEXT in its text block, TEXT when that cannot be made.
#include "converter/text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "converter/fonts.hpp"
#include "converter/rich_text.hpp"
#include "converter/style.hpp"

namespace converter {
const std::map<int, std::string> HALIGN{{0, "LEFT"}, {1, "CENTER"}, {2, "RIGHT"}, {3, "LEFT"}, {4, "LEFT"}};
const std::map<int, std::string> VALIGN{{0, "TOP"}, {1, "MIDDLE"}, {2, "BOTTOM"}};

namespace detail {
std::string mtext_content(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // MTEXT reads backslashes and braces as formatting; escaping them first keeps a path such as
    // \\server\share as typed, and the \P written afterwards stays a paragraph break.
    for (char ch : text) {
        if (ch == '\\' || ch == '{' || ch == '}') out += '\\';
        if (ch == '\n')
            out += "\\P";
        else
            out += ch;
    }
    return out;
}
}  // namespace detail

namespace {
constexpr common::Rgb WHITE{255, 255, 255};
constexpr double MTEXT_LINE_PITCH = 5.0 / 3.0;  // baseline to baseline in character heights at spacing 1
// Visio's lines reach a face's ascent above the first baseline and its descent below the last;
// MTEXT aligns the capitals' top and the last baseline instead. In ems of the font size, from
// Calibri (ascent 0.95, descent 0.25), within 0.05 of Arial's and Segoe UI's.
constexpr double ASCENT = 0.95;
constexpr double DESCENT = 0.25;
constexpr double VISIO_LINE = 1.2;  // Visio's single spacing: baselines 120 % of the size apart

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Visio separates paragraphs with line feeds, but a carriage return can slip in from pasted
// text; the writer refuses raw line breaks, so every kind becomes a line feed first.
std::string normalise_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view strip_line_breaks(std::string_view s) {
    while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// An alignment number cut toward zero; 1 (centre / middle) for anything that is not one.
int alignment(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e6) return 1;
    return static_cast<int>(std::trunc(*value));
}

// The MTEXT line spacing factor that puts baselines where Visio does: MTEXT's single spacing is
// MTEXT_LINE_PITCH character heights, and the character height is the face's capitals
// (`capitals` ems), so the factor depends on the face.
double line_spacing(const ParagraphFormat& p, double size, double capitals) {
    double pitch = VISIO_LINE;  // in ems
    if (p.line < 0) pitch = -p.line;
    else if (p.line > 0 && size > 0) pitch = p.line / size;
    double factor = pitch / (MTEXT_LINE_PITCH * capitals);
    if (!std::isfinite(factor)) return 1.0;
    // Within 1 % of single spacing (Arial's capitals give 1.005) is written as single spacing.
    if (std::fabs(factor - 1.0) < 0.01) return 1.0;
    return std::clamp(factor, 0.25, 4.0);
}

// The MTEXT attachment of a row (TOP, MIDDLE, BOTTOM) and a column (LEFT, CENTER, RIGHT).
dxf::Attachment attachment_of(const std::string& row, const std::string& column) {
    static const std::map<std::string, dxf::Attachment> attachments{
        {"TOP_LEFT", dxf::Attachment::TOP_LEFT},         {"TOP_CENTER", dxf::Attachment::TOP_CENTER},
        {"TOP_RIGHT", dxf::Attachment::TOP_RIGHT},       {"MIDDLE_LEFT", dxf::Attachment::MIDDLE_LEFT},
        {"MIDDLE_CENTER", dxf::Attachment::MIDDLE_CENTER}, {"MIDDLE_RIGHT", dxf::Attachment::MIDDLE_RIGHT},
        {"BOTTOM_LEFT", dxf::Attachment::BOTTOM_LEFT},   {"BOTTOM_CENTER", dxf::Attachment::BOTTOM_CENTER},
        {"BOTTOM_RIGHT", dxf::Attachment::BOTTOM_RIGHT},
    };
    auto found = attachments.find(row + "_" + column);
    return found == attachments.end() ? dxf::Attachment::MIDDLE_CENTER : found->second;
}

// What a text stands on: its own background mask, else the latest fill beneath the middle of its
// block (`centre`, output units).
struct Underlay {
    std::optional<dxf::MTextMask> mask;
    std::optional<common::Rgb> beneath;  // nullopt: the page
};

Underlay underlay(const vsdx::Shape& shape, const Palette* palette, const common::Backdrops* backdrops,
                  dxf::Vec2 centre) {
    Underlay out;
    const Palette standard({}, nullptr, nullptr);
    if (auto bg = text_background(shape, palette ? *palette : standard); bg && bg->alpha >= 0.5) {
        // A white background is the page's colour: the mask takes the drawing window's colour,
        // so it stays the screen's colour on a dark model space and the text stands on the page.
        out.mask = dxf::MTextMask{};
        if (bg->rgb != WHITE) {
            out.mask->true_color = common::true_colour(bg->rgb);
            out.beneath = bg->rgb;
        }
        return out;
    }
    if (backdrops) out.beneath = backdrops->under({centre.x, centre.y});
    return out;
}

bool add_mtext(dxf::Document& msp, const vsdx::Shape& shape, const vsdx::Text& text, const Mapping& mapping,
               const std::string& layer, double scale, double text_scale, double width, double height,
               const Palette* palette, FontMetrics* fonts, const common::Backdrops* backdrops) {
    double block_w = cell(shape, "TxtWidth", width);
    if (block_w == 0) block_w = width;
    // Margins inset the text inside its block; negative ones are taken as none.
    const double left = std::max(0.0, cell(shape, "LeftMargin", 0.0));
    const double right = std::max(0.0, cell(shape, "RightMargin", 0.0));
    // The lines' width in page inches, where font sizes and indents are given.
    const double line_width = (block_w - left - right) * scale / text_scale;
    const TextLayout layout{fonts, std::isfinite(line_width) ? line_width : 0.0};
    RichText rich = rich_text(shape, text, text_scale, palette, fonts ? &layout : nullptr);
    if (rich.content.empty()) return false;
    double char_height = character_height(rich.first, text_scale);

    double pin_x = cell(shape, "TxtPinX", width / 2);
    double pin_y = cell(shape, "TxtPinY", height / 2);
    double loc_x = cell(shape, "TxtLocPinX", block_w / 2);
    // A block 0 high is a line the text hangs from (TOP), stands on (BOTTOM) or is centred on,
    // as icons' labels below or above them are made; only a missing cell means the shape's height.
    double txt_h = cell(shape, "TxtHeight", height);
    double loc_y = cell(shape, "TxtLocPinY", txt_h / 2);
    double block_h = std::max(0.0, txt_h);
    double angle = cell(shape, "TxtAngle", 0.0);
    double top = std::max(0.0, cell(shape, "TopMargin", 0.0)), bottom = std::max(0.0, cell(shape, "BottomMargin", 0.0));
    int v_align = alignment(cell(shape, "VerticalAlign", 1.0));

    double ax = pin_x - loc_x + block_w / 2;
    double ay = pin_y - loc_y + block_h / 2;
    std::string column = "CENTER", row = "MIDDLE";
    if (auto it = HALIGN.find(rich.first_paragraph.align); it != HALIGN.end()) column = it->second;
    if (auto it = VALIGN.find(v_align); it != VALIGN.end()) row = it->second;
    if (column == "LEFT") ax += left - block_w / 2;
    if (column == "RIGHT") ax += block_w / 2 - right;
    if (column == "CENTER") ax += (left - right) / 2;
    if (row == "TOP") ay += block_h / 2 - top;
    if (row == "BOTTOM") ay += bottom - block_h / 2;
    if (row == "MIDDLE") ay += (bottom - top) / 2;
    // Empty lines before or after the text take their place in the block and move the text.
    const double capitals = capital_height(rich.first.face);
    const double spacing = line_spacing(rich.first_paragraph, rich.first.size, capitals);
    if (scale > 0) {
        const double em = rich.first.size * text_scale / scale;  // the font size in drawing units
        if (row == "TOP") ay -= (ASCENT - capitals) * em;
        if (row == "BOTTOM") ay += DESCENT * em;
    }
    if ((rich.blank_before > 0 || rich.blank_after > 0) && scale > 0) {
        const double pitch = MTEXT_LINE_PITCH * spacing * char_height / scale;  // drawing units
        if (row == "TOP") ay -= rich.blank_before * pitch;
        if (row == "BOTTOM") ay += rich.blank_after * pitch;
        if (row == "MIDDLE") ay += (rich.blank_after - rich.blank_before) * pitch / 2;
    }
    if (angle != 0) {
        double dx = ax - pin_x, dy = ay - pin_y;
        auto [c, s] = cos_sin(angle);
        ax = pin_x + dx * c - dy * s;
        ay = pin_y + dx * s + dy * c;
    }
    dxf::Vec2 insert = mapping(ax, ay);
    insert = {insert.x * scale, insert.y * scale};
    double rotation = direction_deg(mapping, ax, ay) + angle * 180.0 / std::numbers::pi;
    // With the lines broken as Visio breaks them, the width is 0: no CAD program wraps them again
    // with its own metrics or a substitute face.
    double ref_width = fonts ? 0.0 : std::max((block_w - left - right) * scale, char_height);

    dxf::Attachment attachment = attachment_of(row, column);

    dxf::Attribs attribs;
    attribs.layer = layer;
    const dxf::Vec2 centre = mapping(pin_x - loc_x + block_w / 2, pin_y - loc_y + block_h / 2);
    const Underlay under = underlay(shape, palette, backdrops, {centre.x * scale, centre.y * scale});
    if (auto ink = common::text_ink(rich.first.colour, under.beneath)) attribs.true_color = common::true_colour(*ink);

    if (!std::isfinite(insert.x) || !std::isfinite(insert.y) || !std::isfinite(char_height) || !(char_height > 0) ||
        !std::isfinite(ref_width) || !std::isfinite(rotation))
        throw common::Error("the text block holds a number that is not finite");
    // Every face the codes name gets a style with its font file, so a CAD program knows which
    // files the drawing needs.
    for (const std::string& face : rich.faces) text_style(msp, face);
    // A mask fills the MTEXT's whole defined width, where Visio's text background covers the text
    // alone: a one-line label that fits its block with room to spare (a character height per
    // character, codes counted too) is written without a width, so the mask hugs the text.
    if (under.mask && rich.content.find("\\P") == std::string::npos &&
        static_cast<double>(rich.content.size()) * char_height <= ref_width)
        ref_width = 0;
    msp.add_mtext(rich.content, insert, char_height, ref_width, rotation, attachment, attribs,
                  text_style(msp, rich.first.face), spacing, under.mask ? &*under.mask : nullptr);
    return true;
}
}  // namespace

bool add_text(dxf::Document& msp, const vsdx::Shape& shape, const Mapping& mapping, const std::string& layer,
              double scale, double text_scale, double width, double height, const Palette* palette,
              FontMetrics* fonts, const common::Backdrops* backdrops) {
    auto shape_text = shape.text();
    const std::string text = normalise_breaks(strip_line_breaks(shape_text ? shape_text->plain : std::string()));
    bool only_blanks = true;
    for (char c : text) only_blanks = only_blanks && is_blank(c);
    if (only_blanks) return false;
    // Hidden text is not drawn, and neither is its fallback.
    if (is_true(cell_str(shape, "HideText").value_or("0"))) return false;

    try {
        if (add_mtext(msp, shape, *shape_text, mapping, layer, scale, text_scale, width, height, palette, fonts,
                      backdrops))
            return true;
    } catch (const std::exception&) {
        // The text still reaches the drawing, plainly, in the middle of the shape.
    }
    try {
        std::string line = text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        dxf::Vec2 at = mapping(width / 2, height / 2);
        at = {at.x * scale, at.y * scale};
        if (!std::isfinite(at.x) || !std::isfinite(at.y))
            throw common::Error("the shape's centre is not a finite point");
        double text_height = std::max(1.0, text_scale / 6.0);
        dxf::Attribs attribs;
        attribs.layer = layer;
        msp.add_text(line, at, text_height, 0.0, dxf::TextAlign::MIDDLE_CENTER, attribs);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace converter
