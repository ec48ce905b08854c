// vsd_converter/vsd_converter.cpp — LibreOffice exports the .vsd to SVG; each page becomes a DXF.
#include "vsd_converter/vsd_converter.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <pugixml.hpp>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "vsd_converter/svg_to_dxf.hpp"

namespace fs = std::filesystem;

namespace vsd_converter {
namespace {
constexpr auto EXPORT_TIME_LIMIT = std::chrono::seconds(180);
constexpr std::string_view SUGGESTED = " (suggested \u2014 confirm)";

// Converts through u8string so the bytes are UTF-8 on every platform; the char8_t units are copied
// one by one into a plain std::string.
std::string utf8(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// The inverse of utf8: the bytes are read back as UTF-8 text, so a name taken from utf8 gives the
// same path again.
fs::path from_utf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Gives an empty path when the variable is unset; default_soffice_candidates then keeps the "~"
// form.
fs::path home_folder() {
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE")) return from_utf8(profile);
#else
    if (const char* home = std::getenv("HOME")) return from_utf8(home);
#endif
    return {};
}

// The input's file name without its folder and its last extension (site.plan.vsd: site.plan).
std::string base_name(const fs::path& vsd_path) { return utf8(vsd_path.filename().stem()); }

// A length in millimetres as the root's width and height give it: "215.9mm", "25 cm".
// nullopt for anything else; throws when the number itself does not read ("1.2.3mm").
std::optional<double> length_mm(std::string_view text) {
    // Reads a run of digits and dots, then optional whitespace, then a two-letter unit. Example:
    // "25 cm" stops the number at i=2, skips the space to j=3, matches "cm" and gives 25·10 = 250.
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    // No leading digit, as in "", "-5mm" or ".": not a length in millimetres.
    if (i == 0) return std::nullopt;
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    // Only "mm" and "cm" count; "in", "px" or a bare number give nullopt, because substr past the
    // end compares as empty.
    double factor = 0;
    if (text.substr(j, 2) == "mm") factor = 1;
    else if (text.substr(j, 2) == "cm") factor = 10;
    else return std::nullopt;
    // Only the scanned prefix is parsed, so "1.2.3mm" passes the scan but fails here and throws.
    const auto v = common::parse_number(text.substr(0, i));
    if (!v) throw common::Error("unreadable length");
    return *v * factor;
}

// Formats an integer with no decimals; used for exit statuses and page numbers in names.
std::string whole(long long n) { return common::format_shortest(static_cast<double>(n)); }

// Ratio 1 with the standard label; the result whenever no scale can be guessed.
common::ScaleInfo not_to_scale() {
    common::ScaleInfo info;
    info.ratio = 1.0;
    info.label = common::NOT_TO_SCALE_LABEL;
    return info;
}
}  // namespace

namespace detail {
// The order matters: after the PATH lookup, find_soffice returns the first of these that exists.
std::vector<fs::path> default_soffice_candidates() {
    std::vector<fs::path> out{fs::path("C:\\Program Files\\LibreOffice\\program\\soffice.exe")};
    out.push_back(fs::path("soffice") / "program" / "soffice.exe");  // portable, from the working directory
    out.emplace_back("/Applications/LibreOffice.app/Contents/MacOS/soffice");
    const fs::path home = home_folder();
    out.push_back(home.empty() ? fs::path("~/Applications/LibreOffice.app/Contents/MacOS/soffice")
                               : home / "Applications" / "LibreOffice.app" / "Contents" / "MacOS" / "soffice");
    out.emplace_back("/opt/homebrew/bin/soffice");
    out.emplace_back("/usr/local/bin/soffice");
    out.emplace_back("/usr/bin/soffice");
    out.emplace_back("/usr/lib/libreoffice/program/soffice");
    return out;
}

// A mutable static, so the limit can be changed; each export and the time-out message read its
// value at that moment.
std::chrono::milliseconds& export_time_limit() {
    static std::chrono::milliseconds limit = EXPORT_TIME_LIMIT;
    return limit;
}

// Built once on first use; both the PATH lookup and the candidate list can be replaced through the
// returned reference.
SofficeSearch& soffice_search() {
    static SofficeSearch search{[](const std::string& name) { return platform::find_on_path(name); },
                                default_soffice_candidates()};
    return search;
}
}  // namespace detail

// PATH comes first, trying "soffice" before "libreoffice"; an empty result means not found. The
// fixed candidates follow in list order.
std::optional<fs::path> find_soffice() {
    const auto& search = detail::soffice_search();
    if (search.on_path) {
        for (const char* name : {"soffice", "libreoffice"}) {
            fs::path found = search.on_path(name);
            if (!found.empty()) return found;
        }
    }
    for (const auto& candidate : search.candidates) {
        // An error while checking existence counts as absent, and the search goes on.
        std::error_code ec;
        // A relative candidate is taken from the working directory of this moment.
        if (fs::exists(candidate, ec)) return candidate.is_relative() ? fs::absolute(candidate, ec) : candidate;
    }
    return std::nullopt;
}

namespace detail {
// The profile is handed over as a file URI, so the export uses that folder for its settings.
std::vector<std::string> export_command(const fs::path& soffice, const fs::path& profile, const fs::path& out_dir,
                                        const std::vector<fs::path>& inputs) {
    std::vector<std::string> argv{utf8(soffice),
                                  "--headless",
                                  "--norestore",
                                  "-env:UserInstallation=" + platform::file_uri(profile),
                                  "--convert-to",
                                  "svg",
                                  "--outdir",
                                  utf8(fs::absolute(out_dir))};
    // Absolute paths, so that a file whose name begins with "-" is never read as an option.
    for (const auto& input : inputs) argv.push_back(utf8(fs::absolute(input)));
    return argv;
}

// Throws when find_soffice finds nothing; otherwise returns the found path.
fs::path required_soffice() {
    const auto soffice = find_soffice();
    if (!soffice) throw common::Error("LibreOffice (soffice) not found - required for .vsd files");
    return *soffice;
}

// Collects every .svg whose name begins with the base name. When the folder cannot be read, the
// error code is swallowed and the list stays empty.
std::vector<fs::path> svgs_named_after(const std::string& base, const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = utf8(entry.path().filename());
        // Plain text comparison: a name such as plan[2] is no pattern.
        if (name.starts_with(base) && name.ends_with(".svg")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // UTF-8 bytes sort in code-point order
    std::vector<fs::path> out;
    for (const auto& n : names) out.push_back(dir / from_utf8(n));
    return out;
}
}  // namespace detail

// Runs one LibreOffice export into work_dir with a fresh profile and the current time limit, then
// returns the SVGs it wrote. The time-out is reported before a non-zero exit status.
std::vector<fs::path> vsd_to_svgs(const fs::path& vsd_path, const fs::path& work_dir) {
    const fs::path soffice = detail::required_soffice();
    platform::ProcessResult result;
    {
        // The inner block ends the profile's scope before any result is checked.
        platform::TempDir profile("lo_profile_");
        platform::ProcessOptions options;
        options.time_limit = detail::export_time_limit();
        try {
            result = platform::run_process(detail::export_command(soffice, profile.path(), work_dir, {vsd_path}),
                                           options);
        } catch (const common::Error& e) {
            // The profile is removed before the error is rethrown with its cause attached.
            profile.remove();
            throw common::Error(std::string("LibreOffice could not be started: ") + e.what());
        }
        profile.remove();
    }
    if (result.timed_out)
        throw common::Error("LibreOffice did not finish the SVG export within " +
                            common::general(detail::export_time_limit().count() / 1000.0) +
                            " seconds and was stopped");
    if (result.exit_code != 0)
        throw common::Error("LibreOffice failed to export the drawing (exit status " +
                            whole(result.exit_code) + ")");
    // Output is matched by the stem of the input, for example "site.plan" for site.plan.vsd.
    return detail::svgs_named_after(base_name(vsd_path), work_dir);
}

// Guesses a scale from the page width in millimetres. Any read, parse or length error gives the
// not-to-scale result.
common::ScaleInfo detect_vsd_scale(const fs::path& svg_path) {
    try {
        const std::string content = platform::read_file(svg_path);
        pugi::xml_document doc;
        if (!doc.load_buffer(content.data(), content.size())) return not_to_scale();
        const auto root = doc.document_element();
        const auto width = length_mm(root.attribute("width").value());
        const auto height = length_mm(root.attribute("height").value());

        common::ScaleInfo info = not_to_scale();
        // A missing width counts as 0, so the label stays not to scale and width_mm stays nullopt.
        const double w = width.value_or(0);
        // The limits are strict: a width of 8000 mm gives 1:50, and 4500 mm also gives 1:50.
        if (w > 8000) info.ratio = 100.0, info.label = "1:100" + std::string(SUGGESTED);
        else if (w > 4000) info.ratio = 50.0, info.label = "1:50" + std::string(SUGGESTED);
        else if (w > 1000) info.ratio = 20.0, info.label = "1:20" + std::string(SUGGESTED);
        info.width_mm = width;
        info.height_mm = height;
        return info;
    } catch (const std::exception&) {
        return not_to_scale();
    }
}

// Two passes: the first counts pages across all SVGs, so the second knows whether names need a
// page suffix.
std::vector<std::pair<fs::path, SvgCounts>> convert_svgs(const std::vector<fs::path>& svgs,
                                                         const std::string& base_name,
                                                         const fs::path& output_dir, const Options& options) {
    // LibreOffice puts every page of a drawing into one SVG as a group of its own; each page is
    // a DXF of its own, so the pages are not drawn on top of each other.
    std::vector<std::size_t> pages_per_svg;
    std::size_t total = 0;
    for (const auto& svg : svgs) {
        pages_per_svg.push_back(svg_page_count(svg));
        // An SVG with no page groups still yields one DXF.
        total += std::max<std::size_t>(1, pages_per_svg.back());
    }
    std::vector<std::pair<fs::path, SvgCounts>> out;
    std::size_t number = 0;
    for (std::size_t i = 0; i < svgs.size(); ++i) {
        const std::size_t pages = pages_per_svg[i];
        for (std::size_t p = 0; p < std::max<std::size_t>(1, pages); ++p) {
            ++number;
            std::string name = base_name;
            // Numbering runs from 1 across all SVGs. With pages of 3 and 0, total is 4 and the
            // names run __page1 to __page4.
            if (total > 1) name += "__page" + whole(static_cast<long long>(number));
            // A name too long for the file system is shortened the same way on every run.
            const fs::path dxf_path = output_dir / from_utf8(common::fit_file_name(name, ".dxf"));
            // The page filter is used only for more than one group; with one group or none, the
            // whole file is walked.
            const auto page = pages > 1 ? std::optional<std::size_t>(p) : std::nullopt;
            out.emplace_back(dxf_path, svg_to_dxf(svgs[i], dxf_path, 12, page, options));
        }
    }
    return out;
}

std::vector<std::pair<fs::path, SvgCounts>> convert_file(const fs::path& vsd_path, const fs::path& output_dir,
                                                         const Options& options) {
    // The SVGs stay in work only while work is in scope, so they are converted before this call
    // returns.
    platform::TempDir work("vsd_svg_");
    return convert_exported(vsd_path, vsd_to_svgs(vsd_path, work.path()), output_dir, options);
}

std::vector<std::pair<fs::path, SvgCounts>> convert_exported(const fs::path& vsd_path, const std::vector<fs::path>& svgs,
                                                             const fs::path& output_dir, const Options& options) {
    // Throws when the export left no matching SVG.
    if (svgs.empty()) throw common::Error("LibreOffice produced no SVG output");
    // Names come from the .vsd path, not from the SVG file names.
    return convert_svgs(svgs, base_name(vsd_path), output_dir, options);
}
}  // namespace vsd_converter
