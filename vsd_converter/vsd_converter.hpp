// vsd_converter/vsd_converter.hpp — legacy .vsd files: LibreOffice exports SVG, we translate it.
#pragma once
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "common/scale_info.hpp"

namespace vsd_converter {
struct SvgCounts {
    long long paths = 0;  // outline and fill entities
    long long text = 0;   // TEXT entities
};

std::optional<std::filesystem::path> _find_soffice();
std::vector<std::filesystem::path> vsd_to_svgs(const std::filesystem::path& vsd_path,
                                               const std::filesystem::path& work_dir);
common::ScaleInfo detect_vsd_scale(const std::filesystem::path& svg_path);  // never fails
std::vector<std::pair<std::filesystem::path, SvgCounts>> convert_file(const std::filesystem::path& vsd_path,
                                                                      const std::filesystem::path& output_dir);
}  // namespace vsd_converter
