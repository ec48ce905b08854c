// engine/output_plan.cpp — the shared rule for inputs whose output names would collide.
#include "engine/output_plan.hpp"

#include <charconv>
#include <set>

namespace engine {
namespace {
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string whole(int n) {
    char buf[16];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, ec == std::errc() ? ptr : buf);
}

// The name the converters derive their outputs from: the file name up to its last dot, where a
// leading dot does not begin an extension (as engine::extension reads it).
std::string base_key(const std::filesystem::path& input) {
    const std::string name = input.filename().string();
    std::size_t first = name.find_first_not_of('.');
    std::size_t dot = name.rfind('.');
    std::string base = (first == std::string::npos || dot == std::string::npos || dot < first)
                           ? name
                           : name.substr(0, dot);
    return lower_ascii(base);
}
}  // namespace

std::vector<std::filesystem::path> plan_output_dirs(const std::vector<std::filesystem::path>& inputs,
                                                    const std::filesystem::path& out_dir) {
    std::vector<std::filesystem::path> dirs;
    dirs.reserve(inputs.size());
    std::set<std::string> bases_in_out_dir;
    std::set<std::string> sub_dirs;  // lower-cased, since some file systems ignore case
    for (const auto& input : inputs) {
        if (bases_in_out_dir.insert(base_key(input)).second) {
            dirs.push_back(out_dir);
            continue;
        }
        const std::string stem = input.filename().string() + "_converted";
        std::string name = stem;
        for (int n = 2; !sub_dirs.insert(lower_ascii(name)).second; ++n) name = stem + "_" + whole(n);
        dirs.push_back(out_dir / name);
    }
    return dirs;
}
}  // namespace engine
