// common/limits.hpp — how much of a file the program agrees to read, named in one place.
//
// Users convert whatever lies on a shared drive: half-downloaded packages, files other programs
// wrote badly, and now and then one made to hurt. Each limit sits far above what real drawings
// need, so it only ever stops input that would otherwise exhaust memory, disk or the stack.
// Sizes are counted on bytes actually inflated, never on the sizes an archive declares.
#pragma once
#include <cstddef>
#include <cstdint>

namespace common {
// One XML part read into memory: the largest page parts seen in practice are tens of MB.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = std::uint64_t{256} << 20;

// Everything one step inflates from a package (the reader, a scan, the pictures it copies):
// a drawing whose parts add up to more is a crafted archive, not a large drawing.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t{1} << 30;

// One picture copied out of a package: streamed to disk, so it may exceed a part, but a larger
// one would only fill the user's disk.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = std::uint64_t{512} << 20;

// Groups inside groups: real drawings nest a handful of levels; past this the members are
// left out with a recorded error instead of growing the walk without end.
inline constexpr int MAX_GROUP_DEPTH = 200;

// SVG elements inside elements: LibreOffice's exports stay below 50 levels.
inline constexpr int MAX_SVG_DEPTH = 1000;

// Shapes on one page, sub-shapes counted: ten times the busiest drawings Visio itself can
// still edit; more would only be held in memory to draw nothing anyone could read.
inline constexpr std::size_t MAX_SHAPES_PER_PAGE = 200000;

// "256 MB", "1 GB": the limits as the messages name them.
constexpr const char* size_text(std::uint64_t bytes) {
    return bytes == MAX_MEMBER_BYTES    ? "256 MB"
           : bytes == MAX_PACKAGE_BYTES ? "1 GB"
           : bytes == MAX_PICTURE_BYTES ? "512 MB"
                                        : "the limit";
}
}  // namespace common
