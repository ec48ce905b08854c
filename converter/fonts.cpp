// converter/fonts.cpp — face names from Font cells, font files, one STYLE per face.
#include "converter/fonts.hpp"

#include <array>
#include <utility>

#include "common/numbers.hpp"
#include "common/text.hpp"

namespace converter {
namespace {
// Faces Visio drawings use most, by lower-case name, with the file Windows installs them as.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> KNOWN_FILES{{
    {"arial", "arial.ttf"},
    {"arial black", "ariblk.ttf"},
    {"arial narrow", "arialn.ttf"},
    {"arial unicode ms", "arialuni.ttf"},
    {"calibri", "calibri.ttf"},
    {"calibri light", "calibril.ttf"},
    {"cambria", "cambria.ttc"},
    {"candara", "candara.ttf"},
    {"consolas", "consola.ttf"},
    {"constantia", "constan.ttf"},
    {"corbel", "corbel.ttf"},
    {"courier new", "cour.ttf"},
    {"georgia", "georgia.ttf"},
    {"segoe ui", "segoeui.ttf"},
    {"segoe ui light", "segoeuil.ttf"},
    {"segoe ui semibold", "seguisb.ttf"},
    {"symbol", "symbol.ttf"},
    {"tahoma", "tahoma.ttf"},
    {"times new roman", "times.ttf"},
    {"trebuchet ms", "trebuc.ttf"},
    {"verdana", "verdana.ttf"},
    {"wingdings", "wingding.ttf"},
    {"ms gothic", "msgothic.ttc"},
    {"ms mincho", "msmincho.ttc"},
    {"meiryo", "meiryo.ttc"},
    {"yu gothic", "yugothm.ttc"},
    {"simsun", "simsun.ttc"},
    {"microsoft yahei", "msyh.ttc"},
    {"malgun gothic", "malgun.ttf"},
    {"batang", "batang.ttc"},
}};
}  // namespace

std::string face_name(const vsdx::Document* document, const vsdx::CellView& font) {
    std::string_view value = common::trim(font.value);
    if (value.empty()) return {};
    if (value == "Themed") {
        if (!document) return {};
        for (const auto& theme : document->themes()) {
            if (!theme.minor.latin.empty()) return theme.minor.latin;
            if (!theme.major.latin.empty()) return theme.major.latin;
        }
        return {};
    }
    if (auto number = common::parse_number(value)) {
        if (!document) return {};
        for (const auto& face : document->face_names())
            if (static_cast<double>(face.id) == *number) return std::string(face.name);
        return {};
    }
    return std::string(value);
}

std::string font_file(std::string_view face) {
    std::string key = common::to_lower_ascii(common::trim(face));
    for (const auto& [name, file] : KNOWN_FILES)
        if (key == name) return std::string(file);
    return std::string(common::trim(face)) + ".ttf";
}

std::string text_style(dxf::Document& doc, std::string_view face) {
    std::string_view name = common::trim(face);
    if (name.empty()) return "Standard";
    try {
        doc.add_text_style(name, font_file(name), name);
        return std::string(name);
    } catch (const std::exception&) {
        // A face whose name the table refuses is drawn in the standard style.
        return "Standard";
    }
}
}  // namespace converter
