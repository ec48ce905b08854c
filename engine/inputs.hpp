// engine/inputs.hpp — which Visio files a run converts, and the folder each one writes into.
//
// One rule for the window and linaform-batch: a folder holds the files whose extension is a
// Visio drawing's or template's (.vsd .vsdx .vsdm .vstx .vstm, any ASCII case); stencils are
// not drawings. Names that begin with a dot are hidden (editor back-ups, macOS "._" files) and
// are passed over, files and folders alike. Files come in the order people read names in
// (common::natural_less: "plan2" before "plan10", "B" between "a" and "c").
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace engine {
// One input of a run: the Visio file and the folder its DXF files go to (the same-base-name
// rule of engine/output_plan.hpp is applied later, per output folder, by the run itself).
struct RunInput {
    std::filesystem::path file;
    std::filesystem::path out_dir;
    friend bool operator==(const RunInput&, const RunInput&) = default;
};

// True for a non-hidden name ending in .vsd, .vsdx, .vsdm, .vstx, .vstm, .vdx or .vtx in any ASCII case.
bool is_visio_name(const std::filesystem::path& path);

// True for the zipped package kinds (.vsdx .vsdm .vstx .vstm): those record a drawing scale
// the run can read before converting.
bool is_package_name(const std::filesystem::path& path);

// The Visio files in `folder` (and, when `recursive`, in its sub-folders, links to folders not
// followed, unreadable folders passed over), sorted folder by folder in reading order. A
// missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> list_visio_files(const std::filesystem::path& folder, bool recursive = false);

// list_visio_files as run inputs: a file in a sub-folder of `in_dir` writes into the same
// sub-folder of `out_dir`.
std::vector<RunInput> folder_inputs(const std::filesystem::path& in_dir, const std::filesystem::path& out_dir,
                                    bool recursive);

// Inputs named one per line (as `find` prints them): a relative path is taken from `in_dir`
// and keeps its sub-folders under `out_dir`; a path outside `in_dir` writes into `out_dir`
// itself. Blank lines are ignored, a carriage return before the line break is dropped, and a
// path named twice is converted once. Names are kept whatever their extension (the worker
// refuses what it cannot convert, as one failed file).
std::vector<RunInput> listed_inputs(const std::filesystem::path& in_dir, const std::filesystem::path& out_dir,
                                    const std::vector<std::string>& lines);
}  // namespace engine
