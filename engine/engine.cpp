/*
 * Decides how each Visio file is converted, first by its extension and then, for drawings, by what
 * the file holds. It then sends packages to the in-process page converter and .vsd/.vdx drawings
 * through LibreOffice's SVG export. Both routes hand each DXF document to a shared `finish` step
 * before its save, which embeds the report and notes the pictures it places. convert_one then
 * pairs those pictures with the returned DXF paths by index. Scale readings are taken in process
 * or in a worker and travel between them as a one-line JSON text, and the worker's summary line is
 * built here as well.
 */
#include "engine/engine.hpp"

#include <cmath>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/text.hpp"
#include "dxf/document.hpp"
#include "dxf/reader.hpp"
#include "converter/page.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "vsd_converter/vsd_converter.hpp"
#include "vsdx/content_kind.hpp"
#include "vsdx/reader.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
// The fallback reading: ratio 1 with the not-to-scale label. Every scale reading that finds
// nothing or fails returns this.
common::ScaleInfo not_to_scale() {
    common::ScaleInfo info;
    info.ratio = 1.0;
    info.label = common::NOT_TO_SCALE_LABEL;
    return info;
}
}  // namespace

std::string extension(const fs::path& path) {
    // As UTF-8, as the folder listing reads names (path::string() follows the code page on Windows).
    std::string name = common::path_utf8(path.filename());
    // `first` is the first character that is not a dot. A last dot before it means the only dots
    // lead the name, so there is no extension. ".vsdx" gives first=1 and dot=0, hence empty;
    // "A.VSDX" gives ".vsdx"; "..." gives npos, hence empty; "plan" has no dot, hence empty.
    std::size_t first = name.find_first_not_of('.');
    std::size_t dot = name.rfind('.');
    if (first == std::string::npos || dot == std::string::npos || dot < first) return {};
    return common::to_lower_ascii(std::string_view(name).substr(dot));
}

namespace {
common::FileSummary summary_of(const converter::ConversionReport& report) {
    // Converted shapes count as clean and simplified shapes as review, next to the picture and
    // error counts.
    common::FileSummary summary{{"clean", static_cast<long long>(report.converted.size())},
                                {"images", report.images},
                                {"review", static_cast<long long>(report.simplified.size())},
                                {"errors", static_cast<long long>(report.errors.size())}};
    // Metafile pictures drawn as geometry and pictures left as frames: counted only where
    // a page has any, so other summaries keep their four counts.
    if (report.picture_geometry > 0) summary.set(PICTURES_DRAWN, report.picture_geometry);
    if (report.picture_frames > 0) summary.set(PICTURE_FRAMES, report.picture_frames);
    // Only where it happened, so a page whose faces were all found reads as before.
    if (!report.faces_estimated.empty())
        summary.set("estimated_faces", static_cast<long long>(report.faces_estimated.size()));
    return summary;
}

common::FileSummary summary_of(const vsd_converter::SvgCounts& counts) {
    // The SVG route records no simplified shapes and no errors, so those are fixed at 0, and text
    // is counted as its own key.
    return common::FileSummary{{"clean", counts.paths}, {"images", 0}, {"text", counts.text}, {"review", 0}, {"errors", 0}};
}

template <class Counts>
ResultList summarised(const std::vector<std::pair<fs::path, Counts>>& pages) {
    // Keeps the converters' order, one entry per DXF. convert_one pairs this list with the
    // pictures noted at save time by position.
    ResultList out;
    out.reserve(pages.size());
    for (const auto& [path, counts] : pages) out.emplace_back(path, summary_of(counts));
    return out;
}

// The pictures a DXF places (file names as its IMAGEDEFs hold them, relative to its folder),
// appended to `files` once each when they exist and lie inside the DXF's folder.
void add_pictures(std::vector<fs::path>& files, std::set<fs::path>& seen, const fs::path& dxf,
                  const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // Built from the UTF-8 bytes so a non-ASCII name is not read through the code page.
        // Normalising first lets "img/../../x.png" show up as "../x.png" and be skipped.
        const fs::path rel = fs::path(std::u8string(name.begin(), name.end())).lexically_normal();
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") continue;  // not one the converter wrote
        const fs::path picture = dxf.parent_path() / rel;
        std::error_code ec;
        // `seen` is shared across all DXFs of one conversion, so a picture placed by two pages is
        // listed once. Missing files and failed checks are passed over without an error.
        if (fs::is_regular_file(picture, ec) && seen.insert(picture).second) files.push_back(picture);
    }
}
}  // namespace

// Reads no bytes of the file; extension() lower-cases, so "PLAN.VSD" is LEGACY too.
FileKind file_kind(const fs::path& path) {
    const std::string ext = extension(path);
    if (ext == ".vsdx" || ext == ".vsdm" || ext == ".vstx" || ext == ".vstm") return FileKind::PACKAGE;
    if (ext == ".vsd") return FileKind::LEGACY;
    if (ext == ".vdx" || ext == ".vtx") return FileKind::XML_DRAWING;
    if (ext == ".vssx" || ext == ".vssm" || ext == ".vss" || ext == ".vsx") return FileKind::STENCIL;
    return FileKind::UNSUPPORTED;
}

bool can_convert_legacy() { return vsd_converter::find_soffice().has_value(); }

namespace {
FileKind kind_of_content(vsdx::Content content) {
    switch (content) {
        case vsdx::Content::PACKAGE: return FileKind::PACKAGE;
        case vsdx::Content::XML_DRAWING: return FileKind::XML_DRAWING;
        case vsdx::Content::COMPOUND: return FileKind::LEGACY;
        // UNSUPPORTED here means "content not recognised", and conversion_kind then falls back to
        // the name.
        default: return FileKind::UNSUPPORTED;
    }
}

const char* kind_text(FileKind kind) {
    switch (kind) {
        case FileKind::PACKAGE: return "a Visio package (.vsdx)";
        case FileKind::XML_DRAWING: return "a Visio XML drawing (.vdx)";
        case FileKind::LEGACY: return "a Visio binary drawing (.vsd)";
        // content_note reaches this only with a kind conversion_kind took from the content, so
        // only the three texts above are ever joined.
        default: return "";
    }
}
}  // namespace

FileKind conversion_kind(const fs::path& path) {
    const FileKind by_name = file_kind(path);
    // Stencils and unknown names are decided before the file is opened. For the rest, a .vsdx
    // whose bytes hold an XML drawing gives XML_DRAWING.
    if (by_name == FileKind::STENCIL || by_name == FileKind::UNSUPPORTED) return by_name;
    const FileKind by_content = kind_of_content(vsdx::content_of(path));
    return by_content == FileKind::UNSUPPORTED ? by_name : by_content;
}

std::string content_note(const fs::path& path) {
    // conversion_kind reads the file's first bytes, so each call here touches the disk.
    const FileKind by_name = file_kind(path), used = conversion_kind(path);
    if (used == by_name) return {};
    return std::string(kind_text(used)) + " under a " + extension(path) + " name";
}

std::string libreoffice_extension(const fs::path& path) {
    switch (conversion_kind(path)) {
        case FileKind::LEGACY: return ".vsd";
        // A .vtx template is XML_DRAWING by its name, so it too goes to LibreOffice as ".vdx".
        case FileKind::XML_DRAWING: return ".vdx";
        default: return {};
    }
}

common::ScaleInfo detect_scale(const fs::path& path) {
    try {
        const FileKind kind = conversion_kind(path);
        if (kind == FileKind::PACKAGE) return converter::detect_drawing_scale(path);
        if (kind == FileKind::LEGACY) {
            // The SVG export lives only as long as `work`. The scale is taken from the first
            // exported page alone, and an XML drawing falls through to the plain reading.
            platform::TempDir work("talvikvsd_");
            auto svgs = vsd_converter::vsd_to_svgs(path, work.path());
            if (!svgs.empty()) return vsd_converter::detect_vsd_scale(svgs.front());
        }
    } catch (const std::exception&) {
        // Detection only proposes a scale; whatever goes wrong, the user gets the plain one.
    }
    return not_to_scale();
}

ScaleReading read_scale_for_question(const fs::path& path) {
    ScaleReading reading;
    // An XML or binary drawing under a package name reads its scale as LibreOffice gives it.
    if (conversion_kind(path) != FileKind::PACKAGE && file_kind(path) == FileKind::PACKAGE) {
        reading.info = not_to_scale();
        return reading;
    }
    try {
        // Opened first because detect_scale swallows every exception. A package that cannot be
        // opened thus reports its own error instead of reading as not to scale.
        vsdx::Document::open(path);
        reading.info = detect_scale(path);
    } catch (const std::exception& e) {
        reading.error = e.what();
    }
    return reading;
}

std::string scale_reading_line(const common::ScaleInfo& info) {
    nlohmann::json j{{"ratio", info.ratio}, {"label", info.label}};
    if (info.drawing_scale) j["drawing_scale"] = *info.drawing_scale;
    if (info.page_scale) j["page_scale"] = *info.page_scale;
    // Compact (no indent) so the reading stays one line. The replace handler keeps an invalid
    // UTF-8 label from throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

common::ScaleInfo parse_scale_reading_line(const std::string& line) {
    common::ScaleInfo info;
    try {
        const nlohmann::json j = nlohmann::json::parse(common::trim(line));
        info.ratio = j.at("ratio").get<double>();
        info.label = j.at("label").get<std::string>();
        if (j.contains("drawing_scale")) info.drawing_scale = j.at("drawing_scale").get<double>();
        if (j.contains("page_scale")) info.page_scale = j.at("page_scale").get<double>();
    } catch (const std::exception& e) {
        throw common::Error(std::string("the scale reading is not readable: ") + e.what());
    }
    // A reading that parsed but holds 0, a negative or a non-finite ratio is refused, so callers
    // never divide by it.
    if (!std::isfinite(info.ratio) || info.ratio <= 0) throw common::Error("the scale reading holds no usable scale");
    return info;
}

ScaleReading read_scale_in_worker(const fs::path& worker, const fs::path& path, std::chrono::milliseconds time_limit) {
    ScaleReading reading;
    try {
        platform::ProcessOptions options;
        options.time_limit = time_limit;
        const platform::ProcessResult p =
            platform::run_process({common::path_utf8(worker), "--detect-scale", common::path_utf8(path)}, options);
        const std::string_view err = common::trim(p.err);
        // Checked in order: a time-out first, a negative exit code as a crash, then any other
        // failure with the worker's error text when it wrote one.
        if (p.timed_out) reading.error = "reading the drawing's scale took too long (a damaged or very large file)";
        else if (p.exit_code < 0) reading.error = "the drawing could not be read (its reader crashed)";
        else if (p.exit_code != 0) reading.error = err.empty() ? "the drawing could not be read" : std::string(err);
        else {
            const std::string_view out = common::trim(p.out);
            // Only the last line of the worker's output is parsed, so anything it printed before
            // the reading is ignored.
            const auto nl = out.find_last_of('\n');
            reading.info = parse_scale_reading_line(std::string(nl == std::string_view::npos ? out : out.substr(nl + 1)));
        }
    } catch (const std::exception& e) {
        reading.error = e.what();
    }
    return reading;
}

namespace {
// LibreOffice picks its import filter by the file's extension as well as its content: a drawing
// under another kind's name (or a .vtx template) goes to it as a copy under the name of its kind,
// keeping its base name for the DXF files.
std::vector<std::pair<fs::path, vsd_converter::SvgCounts>> convert_through_libreoffice(
    const fs::path& path, const fs::path& out_dir, const vsd_converter::Options& options) {
    const std::string wanted = libreoffice_extension(path);
    // The name already matches, so the file is converted in place without a copy.
    if (extension(path) == wanted) return vsd_converter::convert_file(path, out_dir, options);
    platform::TempDir copy_dir("talvik_named_");
    // Keeps the base name, so the DXF files are named after the original file even though
    // LibreOffice reads the copy.
    fs::path copy = copy_dir.path() / path.filename();
    copy.replace_extension(wanted);
    fs::copy_file(path, copy);
    auto results = vsd_converter::convert_file(copy, out_dir, options);
    copy_dir.remove();
    return results;
}
}  // namespace

ResultList convert_one(const fs::path& path, const fs::path& out_dir, const std::string& units, double scale_factor,
                       bool blocks, const fs::path& svg_dir, std::vector<fs::path>* written, bool separate_backgrounds) {
    const FileKind kind = conversion_kind(path);
    const bool through_libreoffice = kind == FileKind::LEGACY || kind == FileKind::XML_DRAWING;
    // A prepared SVG export only makes sense for the LibreOffice route; a package given one is
    // refused before any folder is created.
    if (!svg_dir.empty() && !through_libreoffice)
        throw common::Error("an SVG export is only taken for a drawing LibreOffice reads (.vsd, .vdx), not for " +
                            extension(path));
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    // The is_directory check also refuses an out_dir that exists as a file, where no error code
    // would be set.
    if (ec || !fs::is_directory(out_dir))
        throw common::Error("Cannot create output folder " + out_dir.string() +
                            (ec ? ": " + ec.message() : std::string()));

    const std::string source = path.filename().string();
    // Visio's text follows the user's scale, and so does the report's.
    const double per_paper_mm = converter::text_scale(converter::Options{units, scale_factor}) / converter::INCHES_TO_MM;
    // Each page's report goes into its document before the one save; the pictures it places
    // are noted on the way, so no DXF is read back.
    std::vector<std::vector<std::string>> pictures;
    // Called by the converter once per document before its save. A failing report is dropped so
    // the drawing is still written. `pictures` gains one entry per saved document, in save order.
    auto finish = [&](dxf::Document& doc, const common::FileSummary& summary) {
        try {
            add_report(doc, source, summary, per_paper_mm);
        } catch (const std::exception&) {
            // The drawing is complete without its report.
        }
        if (written) pictures.push_back(doc.image_file_names());
    };

    ResultList results;
    if (through_libreoffice) {
        vsd_converter::Options options{units, scale_factor};
        options.before_save = [&](dxf::Document& doc, const vsd_converter::SvgCounts& c) { finish(doc, summary_of(c)); };
        results = summarised(
            svg_dir.empty()
                ? convert_through_libreoffice(path, out_dir, options)
                : vsd_converter::convert_exported(path, vsd_converter::detail::svgs_named_after("", svg_dir), out_dir,
                                                  options));
    } else if (kind == FileKind::PACKAGE) {
        converter::Options options{units, scale_factor, blocks};
        options.font_folders = platform::font_folders();
        if (auto cache = platform::cache_folder(); !cache.empty()) options.font_index_cache = cache / "font-index.txt";
        options.separate_backgrounds = separate_backgrounds;
        options.before_save = [&](dxf::Document& doc, const converter::ConversionReport& r) { finish(doc, summary_of(r)); };
        results = summarised(converter::convert_file(path, out_dir, options));
    } else if (kind == FileKind::STENCIL) {
        throw common::Error(common::path_utf8(path.filename()) +
                            ": a Visio stencil holds masters, not drawing pages; nothing to convert");
    } else {
        throw common::Error("Unsupported file type: " + extension(path));
    }

    if (written) {
        // Cleared so a reused vector holds only this conversion's files.
        written->clear();
        std::set<fs::path> seen;
        for (std::size_t k = 0; k < results.size(); ++k) {
            written->push_back(results[k].first);
            // The k-th saved document's pictures belong to the k-th result. The size guard keeps a
            // shorter `pictures` list from being read past its end.
            if (k < pictures.size()) add_pictures(*written, seen, results[k].first, pictures[k]);
        }
    }
    return results;
}

std::string worker_summary_line(const ResultList& results) {
    long long clean = 0, images = 0, review = 0, errors = 0, drawn = 0, frames = 0;
    for (const auto& [path, s] : results) {
        clean += s.get("clean");
        images += s.get("images");
        review += s.get("review");
        errors += s.get("errors");
        // Each page's keys are summed. The two picture totals are only written out below when
        // above 0, so other lines keep the exact five-key form.
        drawn += s.get(PICTURES_DRAWN);
        frames += s.get(PICTURE_FRAMES);
    }
    std::string pictures;
    if (drawn > 0) pictures += ", \"" + std::string(PICTURES_DRAWN) + "\": " + std::to_string(drawn);
    if (frames > 0) pictures += ", \"" + std::string(PICTURE_FRAMES) + "\": " + std::to_string(frames);
    return "{\"dxf_count\": " + std::to_string(results.size()) + ", \"clean\": " + std::to_string(clean) +
           ", \"images\": " + std::to_string(images) + ", \"review\": " + std::to_string(review) +
           ", \"errors\": " + std::to_string(errors) + pictures + "}";
}

std::string worker_summary_line(const ResultList& results, const std::vector<fs::path>& outputs, const fs::path& out_dir,
                                const std::string& note) {
    std::string line = worker_summary_line(results);
    try {
        std::string names;
        for (const auto& file : outputs) {
            const std::u8string rel = common::relative_path_to(file, out_dir).generic_u8string();
            names += (names.empty() ? "" : ", ") + nlohmann::json(std::string(rel.begin(), rel.end())).dump();
        }
        // The counts line always ends in '}', so dropping it lets the list be appended inside the
        // object.
        line.pop_back();  // the closing brace
        line += ", \"outputs\": [" + names + "]}";
    } catch (const nlohmann::json::exception&) {
        // A name JSON cannot dump (invalid UTF-8) drops the whole list: the line falls back to
        // counts alone rather than a partial list.
        line = worker_summary_line(results);
    }
    try {
        // Inserted before the closing brace, after "outputs" when the list was kept.
        if (!note.empty()) line.insert(line.size() - 1, ", \"note\": " + nlohmann::json(note).dump());
    } catch (const nlohmann::json::exception&) {
        // A note JSON cannot carry is left out; the counts stand.
    }
    return line;
}

std::vector<fs::path> written_files(const ResultList& results) {
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    for (const auto& [dxf, summary] : results) {
        files.push_back(dxf);
        std::vector<std::string> images;
        try {
            // Unlike convert_one, which notes pictures at save time, this reopens each DXF from
            // disk to name them.
            images = dxf::ExistingDocument::read(dxf).image_file_names();
        } catch (const std::exception&) {
            // The DXF stays listed but adds no pictures.
            continue;  // the DXF is listed; its pictures cannot be named
        }
        add_pictures(files, seen, dxf, images);
    }
    return files;
}
}  // namespace engine
