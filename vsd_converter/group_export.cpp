// vsd_converter/group_export.cpp — one LibreOffice start for a group of .vsd (or .vdx) files.
#include "vsd_converter/group_export.hpp"

#include <string>
#include <system_error>

#include "common/error.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "vsd_converter/vsd_converter.hpp"

namespace fs = std::filesystem;

namespace vsd_converter {
namespace {
// LibreOffice names each export after its input and writes them all into one folder, so two
// drawings of the same name (from two folders) would overwrite each other, and one name may
// begin another's (plan, plan2). Each input is therefore handed over under a name of its own,
// "v<k>_": no such name begins another, and none can be read as an option. A hard link costs
// nothing; where none can be made (another volume), a copy.
std::string staged_base(std::size_t k) { return "v" + std::to_string(k + 1) + "_"; }

bool stage(const fs::path& vsd, const fs::path& staged) {
    std::error_code ec;
    fs::create_hard_link(vsd, staged, ec);
    if (!ec) return true;
    ec.clear();
    return fs::copy_file(vsd, staged, ec) && !ec;
}

// The SVG files of input k, moved from LibreOffice's output folder into a folder of their own.
std::vector<fs::path> collect(std::size_t k, const fs::path& exported, const fs::path& work_dir) {
    std::vector<fs::path> found = detail::svgs_named_after(staged_base(k), exported);
    if (found.empty()) return {};
    const fs::path own = work_dir / ("svg" + std::to_string(k + 1));
    std::error_code ec;
    fs::create_directory(own, ec);
    std::vector<fs::path> out;
    for (const auto& svg : found) {
        const fs::path target = own / svg.filename();
        fs::rename(svg, target, ec);
        if (ec) return {};
        out.push_back(target);
    }
    return out;
}
}  // namespace

ExportProfile::ExportProfile() = default;
ExportProfile::~ExportProfile() = default;

const fs::path& ExportProfile::path() {
    if (!dir_) dir_ = std::make_unique<platform::TempDir>("lo_profile_");
    return dir_->path();
}

void ExportProfile::renew() { dir_.reset(); }

GroupExport export_group(const std::vector<GroupInput>& drawings, const fs::path& work_dir, ExportProfile& profile,
                         const std::atomic<bool>* stop) {
    GroupExport group;
    group.svgs.resize(drawings.size());
    if (drawings.empty()) {
        group.complete = true;
        return group;
    }
    const fs::path soffice = detail::required_soffice();
    const fs::path staging = work_dir / "in";
    const fs::path exported = work_dir / "out";
    fs::create_directories(staging);
    fs::create_directories(exported);

    std::vector<std::size_t> handed;  // the inputs given to LibreOffice, in its order
    std::vector<fs::path> staged;
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        // The extension stays (or the one asked for): LibreOffice picks its import filter by it.
        const GroupInput& d = drawings[k];
        const fs::path s =
            staging / (fs::path(staged_base(k)) += d.extension.empty() ? d.file.extension() : fs::path(d.extension));
        // An input that cannot be staged (unreadable) is left to its own export, which says why.
        if (!stage(d.file, s)) continue;
        handed.push_back(k);
        staged.push_back(s);
    }
    if (handed.empty()) return group;

    platform::ProcessOptions options;
    options.time_limit = detail::export_time_limit();
    options.stop = stop;
    platform::ProcessResult result;
    try {
        result = platform::run_process(detail::export_command(soffice, profile.path(), exported, staged), options);
    } catch (const common::Error& e) {
        throw common::Error(std::string("LibreOffice could not be started: ") + e.what());
    }
    group.stopped = result.stopped;
    group.complete = !result.stopped && !result.timed_out && result.exit_code == 0;
    if (!group.complete) profile.renew();

    std::size_t last_found = handed.size();
    for (std::size_t h = 0; h < handed.size(); ++h) {
        group.svgs[handed[h]] = collect(handed[h], exported, work_dir);
        if (!group.svgs[handed[h]].empty()) last_found = h;
    }
    // LibreOffice exports in order and writes a file whole only when it is done with it; when it
    // was ended, the last file it wrote may be cut short.
    if (!group.complete && last_found < handed.size()) group.svgs[handed[last_found]].clear();
    std::error_code ec;
    fs::remove_all(staging, ec);
    return group;
}
}  // namespace vsd_converter
