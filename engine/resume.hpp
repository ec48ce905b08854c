// engine/resume.hpp — the record a batch keeps in its output folder, so a run cut short resumes.
//
// One JSON line per converted input, appended (and flushed) as each file finishes: the input's
// absolute path, size, modification time and the files it wrote, relative to the output folder:
//   {"input": "/data/plans/a.vsdx", "size": 18233, "mtime": 1734170000123456789,
//    "outputs": ["a.dxf", "a_images/image1.png"]}
// Failed files are not recorded (they are tried again). A later line for the same input
// replaces an earlier one; a line that cannot be read (a run killed while writing it) is ignored.
// The record, not the names of the files in the folder, decides what is done: multi-page
// drawings, .vsd files and inputs moved by the same-base-name rule all resume alike.
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/run.hpp"

namespace engine {
class ResumeRecord {
public:
    // Its name inside the output folder.
    static constexpr const char* FILE_NAME = ".linaform-record.jsonl";

    // Reads the record of `out_dir`, if there is one; nothing is written until add().
    explicit ResumeRecord(const std::filesystem::path& out_dir);

    // True when the record holds `input` with its present size and modification time, and every
    // file recorded for it still exists.
    bool is_done(const std::filesystem::path& input) const;

    // Records a converted input (other results are ignored). Throws common::Error when the
    // record cannot be written.
    void add(const FileResult& result);

private:
    struct Entry {
        long long size = 0;
        long long mtime = 0;
        std::optional<std::vector<std::string>> outputs;  // nullopt: not known, never done
    };
    std::filesystem::path out_dir_;
    std::filesystem::path file_;
    std::map<std::string, Entry> entries_;  // by absolute input path (UTF-8)
    std::ofstream out_;
};
}  // namespace engine
