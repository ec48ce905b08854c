// converter/font_index.cpp — the font folders walked once, their index kept in a cache file.
//
// The cache is a text file of tab-separated lines:
//   linaform font index 1
//   root    <folder asked for>                 (each, in order)
//   folder  <modification time | -> <folder>   (every folder listed by the walk; - : absent)
//   font    <folder's number> <file name>       (one per indexed name; folders count from 0)
//   end     <number of font lines>
#include "converter/font_index.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"

namespace converter {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view HEADER = "linaform font index 1";
// Subfolders are entered down to this depth (0: a font folder's own subfolders); deeper ones
// are listed but not entered.
constexpr int MAX_ENTERED_DEPTH = 4;
#ifdef _WIN32
constexpr std::string_view SEPARATORS = "/\\:";
#else
constexpr std::string_view SEPARATORS = "/";
#endif

// The index's key for a file name: its lower-case form, when the name is a font file's.
std::optional<std::string> font_key(std::string_view file_name) {
    std::string key = common::to_lower_ascii(file_name);
    const std::string_view ext = key.size() > 4 ? std::string_view(key).substr(key.size() - 4) : "";
    if (ext != ".ttf" && ext != ".ttc" && ext != ".otf") return std::nullopt;
    return key;
}

// A file's path in a folder as the walk writes it (fs::path's `/`), from their UTF-8 texts.
std::string joined(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!path.empty() && SEPARATORS.find(path.back()) == std::string_view::npos)
        path += static_cast<char>(fs::path::preferred_separator);
    return path.append(name);
}

// A folder's modification time as a number; none when it cannot be read (it does not exist).
std::optional<fs::file_time_type::rep> modified(const fs::path& folder) {
    std::error_code ec;
    const auto time = fs::last_write_time(folder, ec);
    if (ec) return std::nullopt;
    return time.time_since_epoch().count();
}

struct Folder {
    std::string path;  // UTF-8
    std::optional<fs::file_time_type::rep> time;
};

struct Found {
    std::string path;    // UTF-8
    std::size_t folder;  // the number of the folder it lies in
    std::string name;    // its file name there
};

struct Walk {
    std::map<std::string, Found> files;  // by key
    std::vector<Folder> folders;         // each listed, in the order listed
    std::size_t seen = 0;
    bool complete = true;  // false: the entry limit ended the walk
};

// Lists `folder` depth first in the order the system gives: the first path seen for a name
// wins. Links to folders are not followed.
void walk(const fs::path& folder, int depth, Walk& w) {
    const std::size_t number = w.folders.size();
    w.folders.push_back({common::path_utf8(folder), modified(folder)});
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (++w.seen > common::MAX_FONT_FOLDER_ENTRIES) {
            w.complete = false;
            return;
        }
        const fs::path& path = it->path();
        std::string name = common::path_utf8(path.filename());
        if (auto key = font_key(name)) w.files.emplace(std::move(*key), Found{common::path_utf8(path), number, name});
        std::error_code type_ec;
        if (depth <= MAX_ENTERED_DEPTH && !it->is_symlink(type_ec) && it->is_directory(type_ec)) {
            walk(path, depth + 1, w);
            if (!w.complete) return;
        }
    }
}

Walk walk_all(const std::vector<fs::path>& folders) {
    Walk w;
    for (const auto& folder : folders) {
        walk(folder, 0, w);
        if (!w.complete) break;
    }
    return w;
}

FontFiles files_of(Walk w) {
    FontFiles files;
    for (auto& [key, found] : w.files) files.emplace_hint(files.end(), key, std::move(found.path));
    return files;
}

// The cache's text for a walk; empty when the walk cannot be kept: it was cut short, a path
// would break the line format or not be rebuilt exactly from its folder and name, or a folder
// changed so recently that a change in the same clock tick could go unseen.
std::string cache_text(const std::vector<fs::path>& roots, const Walk& w) {
    if (!w.complete) return {};
    const auto settled = (fs::file_time_type::clock::now() - std::chrono::seconds(2)).time_since_epoch().count();
    std::string out(HEADER);
    out += '\n';
    auto line = [&](std::string_view kind, std::string_view field, std::string_view text) {
        if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) return false;
        out.append(kind).append("\t");
        if (!field.empty()) out.append(field).append("\t");
        out.append(text).append("\n");
        return true;
    };
    for (const auto& root : roots)
        if (!line("root", {}, common::path_utf8(root))) return {};
    for (const auto& folder : w.folders) {
        if (folder.time && *folder.time > settled) return {};
        if (!line("folder", folder.time ? std::to_string(*folder.time) : "-", folder.path)) return {};
    }
    for (const auto& [key, found] : w.files) {
        if (joined(w.folders[found.folder].path, found.name) != found.path) return {};
        if (!line("font", std::to_string(found.folder), found.name)) return {};
    }
    out += "end\t" + std::to_string(w.files.size()) + "\n";
    return out;
}

// The cache's text; empty when there is none or it cannot be read (then the folders are walked).
std::string read_text(const fs::path& file) {
    try {
        return platform::read_file(file);
    } catch (const std::exception&) {
        return {};
    }
}

// True when `folder` is one of `roots` or lies below one with no "." or ".." step that could
// lead out of it.
bool inside(std::string_view folder, const std::vector<std::string>& roots) {
    for (const auto& root : roots) {
        if (root.empty() || !folder.starts_with(root)) continue;
        std::string_view below = folder.substr(root.size());
        const bool root_ends_in_separator = SEPARATORS.find(root.back()) != std::string_view::npos;
        if (!below.empty() && !root_ends_in_separator && SEPARATORS.find(below.front()) == std::string_view::npos)
            continue;  // "/a/bc" is not below "/a/b"
        bool plain = true;
        while (!below.empty()) {
            const std::size_t end = below.find_first_of(SEPARATORS);
            const std::string_view step = below.substr(0, end);
            if (step == "." || step == "..") plain = false;
            below = end == std::string_view::npos ? std::string_view() : below.substr(end + 1);
        }
        if (plain) return true;
    }
    return false;
}

// Splits "a<tab>b" into a and b; false when there is no tab.
bool split(std::string_view text, std::string_view& first, std::string_view& rest) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return false;
    first = text.substr(0, tab);
    rest = text.substr(tab + 1);
    return true;
}

// The index a cache holds when it is whole, was written for `roots` and every folder it lists
// is as it was; nothing otherwise.
std::optional<FontFiles> read_cache(const std::vector<fs::path>& roots, std::string_view text) {
    FontFiles files;
    std::vector<std::string> root_texts;
    for (const auto& r : roots) root_texts.push_back(common::path_utf8(r));
    std::vector<std::string_view> folders;
    std::size_t root = 0, fonts = 0;
    bool header = false, ended = false;
    while (!text.empty() && !ended) {
        const std::size_t eol = text.find('\n');
        if (eol == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (!header) {
            if (line != HEADER) return std::nullopt;
            header = true;
            continue;
        }
        std::string_view kind, rest, field;
        if (!split(line, kind, rest)) return std::nullopt;
        if (kind == "root") {
            if (root >= roots.size() || rest != root_texts[root]) return std::nullopt;
            ++root;
        } else if (kind == "folder") {
            std::string_view folder;
            if (!split(rest, field, folder) || !inside(folder, root_texts)) return std::nullopt;
            const auto now = modified(common::utf8_path(folder));
            if ((now ? std::to_string(*now) : "-") != field) return std::nullopt;
            folders.push_back(folder);
        } else if (kind == "font") {
            // A plain file name in a folder the walk listed, nothing that leads elsewhere.
            std::string_view name;
            if (!split(rest, field, name)) return std::nullopt;
            const auto folder = common::parse_int(field);
            if (!folder || *folder < 0 || static_cast<std::size_t>(*folder) >= folders.size()) return std::nullopt;
            auto key = font_key(name);
            if (!key || name.find_first_of(SEPARATORS) != std::string_view::npos) return std::nullopt;
            if (!files.emplace(std::move(*key), joined(folders[static_cast<std::size_t>(*folder)], name)).second)
                return std::nullopt;
            ++fonts;
        } else if (kind == "end") {
            if (rest != std::to_string(fonts)) return std::nullopt;
            ended = true;
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !text.empty() || root != roots.size()) return std::nullopt;
    return files;
}

void write_cache(const fs::path& cache_file, const std::string& text) {
    if (text.empty()) return;
    try {
        std::error_code ec;
        fs::create_directories(cache_file.parent_path(), ec);
        platform::write_file_atomically(cache_file, text);
    } catch (const std::exception&) {
        // A cache folder we cannot write to: the next conversion walks the folders again.
    }
}
}  // namespace

FontFiles walk_font_folders(const std::vector<fs::path>& folders) { return files_of(walk_all(folders)); }

FontFiles index_font_folders(const std::vector<fs::path>& folders, const fs::path& cache_file) {
    if (cache_file.empty()) return walk_font_folders(folders);
    if (auto cached = read_cache(folders, read_text(cache_file))) return std::move(*cached);
    Walk w = walk_all(folders);
    write_cache(cache_file, cache_text(folders, w));
    return files_of(std::move(w));
}
}  // namespace converter
