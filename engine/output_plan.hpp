// engine/output_plan.hpp — where each input of a run writes its DXF files.
//
// a.vsd and a.vsdx (or Plan.vsdx and plan.VSDX from two folders) would write the same
// a.dxf and a_images, the later silently replacing the earlier. The first of such inputs keeps
// the output folder; each later one gets a sub-folder named after its own file.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace engine {
// One output folder per input, in input order: `out_dir` for the first input of each base name
// (the file name without its extension, compared without regard to ASCII case), and
// `out_dir / "<input file name>converted_folder"` for every later one ("_2", "_3"... appended when
// that sub-folder name is itself taken).
std::vector<std::filesystem::path> plan_output_dirs(const std::vector<std::filesystem::path>& inputs,
                                                    const std::filesystem::path& out_dir);
}  // namespace engine
