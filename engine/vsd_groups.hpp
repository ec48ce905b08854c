// engine/vsd_groups.hpp — which legacy drawings of a run share one LibreOffice start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace engine {
struct GroupBounds {
    std::size_t files = 0;      // at most this many drawings per group; 1 or less: no groups
    std::uint64_t bytes = 0;    // and at most this many bytes of them, unless one file is larger
};

// The drawings LibreOffice reads (.vsd, .vdx) among `files` (those `taken` marks are left out)
// in groups of input indices, each in input order: contiguous runs of the input order, as even in count as the bounds
// allow, and at least `jobs` of them when there are that many files, so that every worker
// has a share. `size_of` gives a file's size (0 when unknown). A group may hold one file (a
// share of one, or one file larger than the size bound); empty when the bounds allow no group
// of two files.
std::vector<std::vector<std::size_t>> plan_vsd_groups(const std::vector<std::filesystem::path>& files,
                                                      const std::vector<bool>& taken, std::size_t jobs,
                                                      const GroupBounds& bounds,
                                                      std::uint64_t (*size_of)(const std::filesystem::path&));

// A file's size in bytes, 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);
}  // namespace engine
