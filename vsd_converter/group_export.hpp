// vsd_converter/group_export.hpp — several .vsd (or .vdx) files exported to SVG by one LibreOffice start.
//
// LibreOffice's start costs seconds, its export of a typical drawing a fraction of one, so a
// run hands LibreOffice its legacy drawings in groups. Each drawing's SVG files are kept in a
// folder of their own and converted as a single export's are. A drawing LibreOffice cannot
// load is left out of its export without stopping the others; the caller exports such a
// drawing again alone (convert_file), so that it fails with a message of its own.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TempDir;
}

namespace vsd_converter {
// A LibreOffice user profile kept across exports: LibreOffice fills a new one on its first
// start, which costs a second or more. After an export that failed the profile is renewed, as
// a damaged profile would make every later start fail too.
class ExportProfile {
public:
    ExportProfile();
    ~ExportProfile();
    ExportProfile(const ExportProfile&) = delete;
    ExportProfile& operator=(const ExportProfile&) = delete;

    const std::filesystem::path& path();  // made on first use
    void renew();                          // removed now; the next path() is a fresh folder
    bool exists() const { return dir_ != nullptr; }

private:
    std::unique_ptr<platform::TempDir> dir_;
};

struct GroupExport {
    // One entry per drawing, in order: the SVG files of its export, or none when LibreOffice
    // left nothing for it (it could not load it, never reached it, or may have left it half
    // written when it was stopped).
    std::vector<std::vector<std::filesystem::path>> svgs;
    bool complete = false;  // LibreOffice ended normally; false: it failed, timed out or was stopped
    bool stopped = false;   // ended because `stop` turned true
};

// A drawing for a group: LibreOffice picks its import filter by the extension as well as the
// content, so a drawing under another kind's name (an XML drawing named .vsdx) is handed over
// under `extension` (".vsd", ".vdx"); empty: its own.
struct GroupInput {
    std::filesystem::path file;
    std::string extension = {};
};

// Exports `drawings` by one LibreOffice start, their SVG files into folders inside `work_dir`
// (which must exist and stay until the SVG files are converted). Within the time limit of one
// start (detail::export_time_limit). Throws common::Error only when LibreOffice cannot be found
// or started; a failed export is a GroupExport that is not complete.
GroupExport export_group(const std::vector<GroupInput>& drawings, const std::filesystem::path& work_dir,
                         ExportProfile& profile, const std::atomic<bool>* stop = nullptr);
}  // namespace vsd_converter
