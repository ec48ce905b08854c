// vsd_converter/vsd_converter.hpp — legacy .vsd files: LibreOffice exports SVG, we translate it.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/scale_info.hpp"

namespace dxf {
class Document;
}

namespace vsd_converter {
struct SvgCounts;

// The user's choices for the output, as a .vsdx gets them: units ("mm", else inches) and the
// drawing scale 1:N. LibreOffice's SVG is the page at paper size, so a page millimetre becomes
// N millimetres, or N / 25.4 inches.
struct Options {
    std::string units = "mm";
    double scale = 1.0;  // zero, negative or not a number: 1
    // Called for each page's document once it is drawn, just before its only save: what the
    // caller adds (the engine's report) is saved with the drawing.
    std::function<void(dxf::Document&, const SvgCounts&)> before_save = nullptr;
};

struct SvgCounts {
    long long paths = 0;  // outline and fill entities
    long long text = 0;   // TEXT entities
};

std::optional<std::filesystem::path> find_soffice();
std::vector<std::filesystem::path> vsd_to_svgs(const std::filesystem::path& vsd_path,
                                               const std::filesystem::path& work_dir);
common::ScaleInfo detect_vsd_scale(const std::filesystem::path& svg_path);  // never fails
std::vector<std::pair<std::filesystem::path, SvgCounts>> convert_file(const std::filesystem::path& vsd_path,
                                                                      const std::filesystem::path& output_dir,
                                                                      const Options& options = {});

// convert_file for a drawing exported beforehand (export_group): `svgs` are its SVG files, in
// order; none fails as an export that produced nothing does.
std::vector<std::pair<std::filesystem::path, SvgCounts>> convert_exported(const std::filesystem::path& vsd_path,
                                                                          const std::vector<std::filesystem::path>& svgs,
                                                                          const std::filesystem::path& output_dir,
                                                                          const Options& options = {});

// The DXF step of convert_file, given the exported SVG files: one DXF per page, named
// <base>.dxf, or <base>__page<N>.dxf when the export holds several pages (several SVG files, or
// one SVG holding several page groups).
std::vector<std::pair<std::filesystem::path, SvgCounts>> convert_svgs(const std::vector<std::filesystem::path>& svgs,
                                                                      const std::string& base_name,
                                                                      const std::filesystem::path& output_dir,
                                                                      const Options& options = {});

namespace detail {
// Where find_soffice looks; tests replace it (the machine may have LibreOffice installed).
struct SofficeSearch {
    std::function<std::filesystem::path(const std::string&)> on_path;  // empty result: not found
    std::vector<std::filesystem::path> candidates;                      // tried in order when PATH has none
};
std::vector<std::filesystem::path> default_soffice_candidates();
SofficeSearch& soffice_search();  // the search in force, initially PATH and the default candidates
std::chrono::milliseconds& export_time_limit();  // 180 s for one LibreOffice start; tests shorten it
std::filesystem::path required_soffice();        // find_soffice, or the error that says it is missing
// soffice's arguments for exporting `inputs` to SVG files in `out_dir`, with its user profile in `profile`.
std::vector<std::string> export_command(const std::filesystem::path& soffice, const std::filesystem::path& profile,
                                        const std::filesystem::path& out_dir,
                                        const std::vector<std::filesystem::path>& inputs);
// The SVG files in `dir` whose names begin with `base`, sorted.
std::vector<std::filesystem::path> svgs_named_after(const std::string& base, const std::filesystem::path& dir);
}  // namespace detail
}  // namespace vsd_converter
