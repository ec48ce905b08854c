// engine/vsd_groups.cpp — legacy drawings in groups for LibreOffice.
#include "engine/vsd_groups.hpp"

#include <algorithm>
#include <system_error>

#include "engine/engine.hpp"

namespace engine {
namespace fs = std::filesystem;

std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::vector<std::vector<std::size_t>> plan_vsd_groups(const std::vector<fs::path>& files,
                                                      const std::vector<bool>& taken, std::size_t jobs,
                                                      const GroupBounds& bounds,
                                                      std::uint64_t (*size_of)(const fs::path&)) {
    if (bounds.files <= 1) return {};
    std::vector<std::size_t> legacy;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!taken[i] && !libreoffice_extension(files[i]).empty()) legacy.push_back(i);
    const std::size_t n = legacy.size();
    if (n < 2) return {};

    // Even shares by count first: one per worker, more when a share would pass the count bound.
    const std::size_t shares =
        std::min(n, std::max(std::max<std::size_t>(jobs, 1), (n + bounds.files - 1) / bounds.files));
    std::vector<std::vector<std::size_t>> groups;
    std::size_t next = 0;
    for (std::size_t s = 0; s < shares; ++s) {
        const std::size_t count = n / shares + (s < n % shares ? 1 : 0);
        // Then each share cut where its bytes would pass the size bound.
        std::vector<std::size_t> group;
        std::uint64_t bytes = 0;
        for (std::size_t k = 0; k < count; ++k, ++next) {
            const std::uint64_t size = size_of(files[legacy[next]]);
            if (!group.empty() && bytes + size > bounds.bytes) {
                groups.push_back(std::move(group));
                group.clear();
                bytes = 0;
            }
            group.push_back(legacy[next]);
            bytes += size;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}
}  // namespace engine
