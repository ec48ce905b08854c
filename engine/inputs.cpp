// engine/inputs.cpp — the files a folder or a list names, and where each one writes.
#include "engine/inputs.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "common/text.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
bool hidden(const fs::path& name) {
    const std::string text = common::path_utf8(name);
    return !text.empty() && text.front() == '.';
}

// Reading order of two paths below the same folder, one component after the other.
bool path_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const fs::path& x, const fs::path& y) {
        return common::natural_less(common::path_utf8(x), common::path_utf8(y));
    });
}

// True when `rel` (already lexically normal) stays inside the folder it is relative to.
bool stays_inside(const fs::path& rel) {
    return !rel.empty() && rel.is_relative() && *rel.begin() != "..";
}
}  // namespace

bool is_package_name(const fs::path& path) {
    return !hidden(path.filename()) && file_kind(path) == FileKind::PACKAGE;
}

bool is_visio_name(const fs::path& path) {
    const FileKind kind = file_kind(path);
    return !hidden(path.filename()) &&
           (kind == FileKind::PACKAGE || kind == FileKind::LEGACY || kind == FileKind::XML_DRAWING);
}

std::vector<fs::path> list_visio_files(const fs::path& folder, bool recursive) {
    std::vector<fs::path> files;  // relative to `folder` while sorting
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec)) {
                if (hidden(it->path().filename())) it.disable_recursion_pending();
                continue;
            }
            if (is_visio_name(it->path())) files.push_back(it->path().lexically_relative(folder));
        }
    } else {
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec)) continue;
            if (is_visio_name(it->path())) files.push_back(it->path().filename());
        }
    }
    std::sort(files.begin(), files.end(), path_less);
    for (auto& f : files) f = folder / f;
    return files;
}

std::vector<RunInput> folder_inputs(const fs::path& in_dir, const fs::path& out_dir, bool recursive) {
    std::vector<RunInput> inputs;
    for (const fs::path& file : list_visio_files(in_dir, recursive)) {
        const fs::path sub = file.parent_path().lexically_relative(in_dir);
        inputs.push_back({file, sub.empty() || sub == "." ? out_dir : out_dir / sub});
    }
    return inputs;
}

std::vector<RunInput> listed_inputs(const fs::path& in_dir, const fs::path& out_dir, const std::vector<std::string>& lines) {
    std::vector<RunInput> inputs;
    std::set<fs::path> seen;
    const fs::path base = fs::absolute(in_dir).lexically_normal();
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (common::trim(line).empty()) continue;
        const fs::path given(std::u8string(line.begin(), line.end()));
        const fs::path file = (given.is_absolute() ? given : in_dir / given).lexically_normal();
        if (!seen.insert(fs::absolute(file).lexically_normal()).second) continue;
        // Sub-folders are kept only for files inside `in_dir`; anything else (an absolute path
        // elsewhere, "../x.vsdx") lands in `out_dir` itself and can never write outside it.
        const fs::path rel = fs::absolute(file).lexically_normal().lexically_relative(base);
        const fs::path sub = stays_inside(rel) ? rel.parent_path() : fs::path();
        inputs.push_back({file, sub.empty() ? out_dir : out_dir / sub});
    }
    return inputs;
}
}  // namespace engine
