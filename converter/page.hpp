// converter/page.hpp — one .vsdx in, one DXF per page out.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/scale_info.hpp"
#include "converter/images.hpp"
#include "converter/report.hpp"
#include "dxf/document.hpp"
#include "vsdx/reader.hpp"

namespace converter {
struct PageContext {  // what one page's walk shares; lives for that page only
    dxf::Document& doc;
    ConversionReport& report;
    double scale;            // output units per inch, read once when the page starts
    double page_w, page_h;   // inches; 0 when the page has no usable size
    bool off_page = false;   // set by each top-level shape, inherited by its members
    ImagePlacer* images = nullptr;
    std::string page_xml_name;                                   // page1.xml, ...
    const std::map<std::string, std::string>* foreign = nullptr; // this page's entry, or null
};

common::ScaleInfo detect_drawing_scale(const std::filesystem::path& vsdx_path);

std::vector<std::pair<std::filesystem::path, ConversionReport>> convert_file(const std::filesystem::path& vsdx_path,
                                                                            const std::filesystem::path& output_dir,
                                                                            double scale_factor = 1.0);

void convert_page(const vsdx::Page& page, dxf::Document& doc, ConversionReport& report,
                  ImagePlacer* image_placer = nullptr, const std::string& page_xml_name = {},
                  const std::map<std::string, std::string>* foreign_map = nullptr);

std::string sanitize_layer(std::string_view value);
}  // namespace converter
