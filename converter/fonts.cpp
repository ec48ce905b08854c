// converter/fonts.cpp — face names from Font cells, font files, one STYLE per face.
#include "converter/fonts.hpp"

#include <array>
#include <utility>

#include "common/numbers.hpp"
#include "common/text.hpp"

namespace converter {
namespace {
// Faces Visio drawings use most, by lower-case name, with the file Windows installs them as.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> KNOWN_FILES{{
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
    {"gulim", "gulim.ttc"},
    {"ms pgothic", "msgothic.ttc"},
    {"simhei", "simhei.ttf"},
    {"microsoft jhenghei", "msjh.ttc"},
    {"pmingliu", "mingliu.ttc"},
    {"mingliu", "mingliu.ttc"},
    // Themes name East Asian faces in their own script.
    {"\xE5\xAE\x8B\xE4\xBD\x93", "simsun.ttc"},                          // SimSun
    {"\xE9\xBB\x91\xE4\xBD\x93", "simhei.ttf"},                          // SimHei
    {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "msyh.ttc"},          // Microsoft YaHei
    {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "mingliu.ttc"},       // PMingLiU
    {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "malgun.ttf"},      // Malgun Gothic
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "msgothic.ttc"},  // MS PGothic
    {"\xE6\xB8\xB8\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "yugothm.ttc"},  // Yu Gothic
}};
// Capital heights of common Windows faces, from each face's own OS/2 table (sCapHeight over
// units per em). The metric-compatible faces match widths only: Liberation Sans's capitals are
// 0.688 em against Arial's 0.716, so their files do not stand in here.
constexpr std::array<std::pair<std::string_view, double>, 14> CAPITAL_HEIGHTS{{
    {"arial", 1467.0 / 2048},
    {"arial narrow", 1467.0 / 2048},
    {"calibri", 1294.0 / 2048},
    {"cambria", 1365.0 / 2048},
    {"candara", 1308.0 / 2048},
    {"consolas", 1307.0 / 2048},
    {"courier new", 1170.0 / 2048},
    {"georgia", 1419.0 / 2048},
    {"segoe ui", 1434.0 / 2048},
    {"tahoma", 1489.0 / 2048},
    {"times new roman", 1356.0 / 2048},
    {"trebuchet ms", 1465.0 / 2048},
    {"verdana", 1489.0 / 2048},
    {"palatino linotype", 1466.0 / 2048},
}};
constexpr std::string_view DEFAULT_THEME_FACE = "Calibri";
constexpr double ARIAL_CAPITALS = 1467.0 / 2048;
}  // namespace

std::string face_name(const vsdx::Document* document, const vsdx::CellView& font) {
    std::string_view value = common::trim(font.value);
    if (value.empty()) return {};
    if (value == "Themed") {
        if (document)
            for (const auto& theme : document->themes()) {
                if (!theme.minor.latin.empty()) return theme.minor.latin;
                if (!theme.major.latin.empty()) return theme.major.latin;
            }
        // A package without a theme part draws themed text in the body face of Visio's own
        // Office theme (its TEXTWIDTH blocks are measured in it).
        return std::string(DEFAULT_THEME_FACE);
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

double capital_height(std::string_view face) {
    std::string key = common::to_lower_ascii(common::trim(face));
    for (const auto& [name, ems] : CAPITAL_HEIGHTS)
        if (key == name) return ems;
    return ARIAL_CAPITALS;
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
