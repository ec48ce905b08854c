// engine/engine.hpp — the front door of conversion, used by the worker, the batch and the window.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/file_summary.hpp"
#include "common/scale_info.hpp"

namespace dxf {
class Document;
}

namespace engine {
using ResultList = std::vector<std::pair<std::filesystem::path, common::FileSummary>>;

// What a file is to the converters, by its extension.
enum class FileKind {
    PACKAGE,      // .vsdx, .vsdm (macros never run or read), templates .vstx and .vstm
    LEGACY,       // .vsd, exported through LibreOffice
    XML_DRAWING,  // .vdx and templates .vtx (Visio 2003-2010 XML), exported through LibreOffice
    STENCIL,      // .vssx, .vssm, .vss, .vsx: masters only, no drawing pages
    UNSUPPORTED,  // anything else
};
FileKind file_kind(const std::filesystem::path& path);

// True when LibreOffice, which .vsd and .vdx files need, can be found (so a run can say so first).
bool can_convert_legacy();
// How a drawing is converted: a stencil or an unknown name by its name, as file_kind says; a
// drawing by what its first bytes hold (a .vdx saved under a .vsdx name is an XML drawing), or by
// its name when they hold nothing Visio knows (so a damaged file fails with its own message).
FileKind conversion_kind(const std::filesystem::path& path);
// When name and content disagree, what the content is, said for the log ("a Visio XML drawing
// (.vdx) under a .vsdx name"); empty otherwise.
std::string content_note(const std::filesystem::path& path);
// The extension a drawing LibreOffice reads (by conversion_kind) is handed to it under, as
// LibreOffice picks its import filter by the name as well as the content: ".vsd" or ".vdx" (a
// .vtx template too); empty for a file that does not go to LibreOffice.
std::string libreoffice_extension(const std::filesystem::path& path);

// Scale information of a Visio file, chosen by extension; never fails.
common::ScaleInfo detect_scale(const std::filesystem::path& path);

// What a scale question needs of a package file: its recorded scale, or why it cannot be read
// (then `error` is not empty and the file is not worth a question).
struct ScaleReading {
    common::ScaleInfo info;
    std::string error;
};
ScaleReading read_scale_for_question(const std::filesystem::path& path);
// The same reading done by the worker program (`linaform-worker --detect-scale FILE`), so that no
// package is parsed in the calling process; a worker that fails, crashes or passes `time_limit`
// gives the reading an error.
ScaleReading read_scale_in_worker(const std::filesystem::path& worker, const std::filesystem::path& path,
                                  std::chrono::milliseconds time_limit);
// The worker's JSON line for a reading, and back; the parser throws common::Error.
std::string scale_reading_line(const common::ScaleInfo& info);
common::ScaleInfo parse_scale_reading_line(const std::string& line);

// Converts one file inside this process, by conversion_kind; one (DXF path, summary) per DXF
// written, each DXF carrying its embedded report, added before the DXF's only save. `written`,
// when given, receives the files written: each DXF, then the pictures it places. Throws
// common::Error on failure ("Unsupported file type: ...", or for a stencil "<name>: a Visio
// stencil holds masters, not drawing pages; nothing to convert").
// `blocks` false draws repeated symbols as loose entities instead of BLOCK + INSERT.
// `svg_dir`, for a drawing LibreOffice reads (.vsd, .vdx): the folder holding its SVG export,
// made beforehand for a group of drawings (vsd_converter/group_export.hpp); empty: LibreOffice is
// started for this file.
// `separate_backgrounds` writes background pages as files of their own instead of drawing them
// under the pages that use them.
ResultList convert_one(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                       const std::string& units = "mm", double scale_factor = 1.0, bool blocks = true,
                       const std::filesystem::path& svg_dir = {},
                       std::vector<std::filesystem::path>* written = nullptr, bool separate_backgrounds = false);

// Lower-cased extension from the last dot; a leading dot does not begin one (".vsdx" has none).
std::string extension(const std::filesystem::path& path);

// Adds the six report lines (on their layer, above what lies on the page) and two custom
// properties to a document before its save. The lines are 3 mm high on paper:
// `units_per_paper_mm` is the drawing units one paper millimetre takes (the output unit's share
// of a millimetre times the user's scale). Throws on failure; convert_one then saves the
// drawing as it stands.
void add_report(dxf::Document& doc, const std::string& source_name, const common::FileSummary& summary,
                double units_per_paper_mm = 1.0);

// The same for a DXF file that exists: reopened, the report appended, saved again.
void embed_report_in_dxf(const std::filesystem::path& dxf_path, const std::string& source_name,
                          const common::FileSummary& summary, double units_per_paper_mm = 1.0);

// Summary keys for metafile pictures drawn as geometry and pictures left as frames on REVIEW;
// present only when not 0.
inline constexpr const char* PICTURES_DRAWN = "pictures_drawn";
inline constexpr const char* PICTURE_FRAMES = "picture_frames";

// The worker summary line, exactly: {"dxf_count": 2, "clean": 31, "images": 1, "review": 0, "errors": 0},
// then "pictures_drawn" and "picture_frames" when they are not 0.
std::string worker_summary_line(const ResultList& results);
// The same with the files written appended, relative to `out_dir` with forward slashes:
// {..., "errors": 0, "outputs": ["a.dxf", "a_images/p1.png"]}. The list is left out when a name
// is not valid UTF-8 (JSON cannot carry it): a reader then knows the counts only.
// A `note` (content_note) is appended as "note" when not empty.
std::string worker_summary_line(const ResultList& results, const std::vector<std::filesystem::path>& outputs,
                                const std::filesystem::path& out_dir, const std::string& note = {});

// The files a conversion wrote: each DXF, then the pictures it places (those that exist), read
// from the DXF files.
std::vector<std::filesystem::path> written_files(const ResultList& results);
}  // namespace engine
