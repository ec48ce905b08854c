// engine/report.cpp — the short report carried by every DXF: added to the document before its
// save, or appended to a DXF file that exists.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/layers.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "dxf/document.hpp"
#include "dxf/reader.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {
// Paper millimetres.
constexpr double REPORT_TEXT_HEIGHT = 3.0;
constexpr double REPORT_LINE_PITCH = 4.5;
constexpr double REPORT_GAP = 10.0;
constexpr int REPORT_TEXT_COLOR = 8;

// A file name on Linux may hold line breaks, tabs or bytes that are not UTF-8; a TEXT line and
// a header value must hold neither, or the report (and with it the DXF) would be refused.
std::string printable_name(const std::string& name) {
    std::string s = common::drop_invalid_utf8(name);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        auto third = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // C1 controls, NEL among them
            out += ' ';
            ++i;
        } else if (c == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {  // line/paragraph separator
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string count_text(const common::FileSummary& summary, std::string_view key) {
    return common::format_shortest(static_cast<double>(summary.get(key)));
}

bool same_layer(std::string_view a, std::string_view b) {
    return common::to_lower_ascii(a) == common::to_lower_ascii(b);
}
}  // namespace

namespace {
std::vector<std::string> report_lines(const std::string& name, const common::FileSummary& summary) {
    std::vector<std::string> lines{
        "LINAFORM CONVERSION REPORT",
        "Source: " + name,
        "Shapes converted: " + count_text(summary, "clean"),
        "Embedded images: " + count_text(summary, "images"),
        "Simplified (REVIEW layer): " + count_text(summary, "review"),
        "Errors: " + count_text(summary, "errors"),
    };
    // Faces with no font file on this computer: their lines were broken with estimated widths.
    if (summary.get("estimated_faces") > 0)
        lines.push_back("Fonts not found (line breaks estimated): " + count_text(summary, "estimated_faces"));
    return lines;
}

// The same steps for a document being written and for one read back from its file: the two
// offer the same calls. `measure` gives the extents of what lies on the page, taken before any
// report text exists; what lies off the page is switched off and must not push the report away
// from the drawing.
template <class Doc, class Measure>
void write_report(Doc& doc, const std::string& source_name, const common::FileSummary& summary,
                  double units_per_paper_mm, Measure measure) {
    const double mm = std::isfinite(units_per_paper_mm) && units_per_paper_mm > 0 ? units_per_paper_mm : 1.0;
    const std::string name = printable_name(source_name);
    const std::vector<std::string> lines = report_lines(name, summary);

    try {
        doc.add_custom_property("LINAFORM_SOURCE", name);
        doc.add_custom_property("LINAFORM_REPORT", lines[2] + " | " + lines[3] + " | " + lines[4] + " | " + lines[5]);
    } catch (const std::exception&) {
        // The properties are a convenience; the report lines below still carry everything.
    }

    const auto& layer = common::CONVERSION_REPORT;
    if (!doc.has_layer(layer.name)) doc.add_layer(layer.name, layer.aci, /*off=*/false, layer.plot);

    dxf::Vec2 anchor{0.0, 0.0};
    try {
        if (auto box = measure()) anchor = {box->min.x, box->max.y + REPORT_GAP * mm};
    } catch (const std::exception&) {
        anchor = {0.0, 0.0};
    }

    dxf::Attribs attribs;
    attribs.layer = std::string(layer.name);
    attribs.color = REPORT_TEXT_COLOR;  // on the entity, so it stays grey whatever the layer becomes
    for (std::size_t k = 0; k < lines.size(); ++k) {
        double y = anchor.y + static_cast<double>(lines.size() - 1 - k) * REPORT_LINE_PITCH * mm;
        doc.add_text(lines[k], {anchor.x, y}, REPORT_TEXT_HEIGHT * mm, 0.0, dxf::TextAlign::BASELINE_LEFT, attribs);
    }
}
}  // namespace

void add_report(dxf::Document& doc, const std::string& source_name, const common::FileSummary& summary,
                double units_per_paper_mm) {
    write_report(doc, source_name, summary, units_per_paper_mm,
                 [&] { return doc.extents_without_layer(common::VISIO_OFFPAGE.name); });
}

void embed_report_in_dxf(const std::filesystem::path& dxf_path, const std::string& source_name,
                          const common::FileSummary& summary, double units_per_paper_mm) {
    dxf::ExistingDocument doc = dxf::ExistingDocument::read(dxf_path);
    write_report(doc, source_name, summary, units_per_paper_mm, [&] {
        std::vector<dxf::EntityInfo> on_page;
        for (auto& e : doc.model_space_entities())
            if (!same_layer(e.layer, common::VISIO_OFFPAGE.name)) on_page.push_back(std::move(e));
        return doc.extents(on_page);
    });
    doc.save(dxf_path);
}
}  // namespace engine
