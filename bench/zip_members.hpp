// Every member of a ZIP package inflated in turn, as the benchmarks' floor reads a drawing:
// no checks beyond libzip's own, so the figure is the cost of the bytes alone.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

// Calls visit(name, bytes) for each member that opens; false when the package does not.
template <typename Visit>
bool for_each_member(const std::filesystem::path& path, Visit&& visit) {
    int err = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
    if (!z) return false;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!name || !f) continue;
        std::string data;
        char buf[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
        zip_fclose(f);
        visit(std::string_view(name), std::move(data));
    }
    zip_discard(z);
    return true;
}

using Members = std::vector<std::pair<std::string, std::string>>;

inline Members read_members(const std::filesystem::path& path) {
    Members out;
    for_each_member(path, [&](std::string_view name, std::string data) { out.emplace_back(name, std::move(data)); });
    return out;
}

}  // namespace bench
