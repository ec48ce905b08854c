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
// Each limit comes with the words its messages use for it.

// One XML part read into memory: the largest page parts seen in practice are tens of MB.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = std::uint64_t{256} << 20;
inline constexpr const char* MAX_MEMBER_TEXT = "256 MB";

// Everything one step inflates from a package (the reader, a scan, the pictures it copies):
// a drawing whose parts add up to more is a crafted archive, not a large drawing.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t{1} << 30;
inline constexpr const char* MAX_PACKAGE_TEXT = "1 GB";

// One picture copied out of a package: streamed to disk, so it may exceed a part, but a larger
// one would only fill the user's disk.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = std::uint64_t{512} << 20;
inline constexpr const char* MAX_PICTURE_TEXT = "512 MB";

// Groups inside groups: real drawings nest a handful of levels; past this the members are
// left out with a recorded error, so the walk's recursion stays far from any thread's stack end.
inline constexpr int MAX_GROUP_DEPTH = 200;

// SVG elements inside elements: LibreOffice's exports stay below 50 levels; the walk recurses
// and must fit the smaller stacks of background threads (512 KB on macOS).
inline constexpr int MAX_SVG_DEPTH = 256;

// Shapes on one page or master, sub-shapes counted: ten times the busiest drawings Visio itself
// can still edit; more would only be held in memory to draw nothing anyone could read.
inline constexpr std::size_t MAX_SHAPES_PER_PAGE = 200000;
inline constexpr const char* MAX_SHAPES_TEXT = "200000";
// Font files read for advance widths: the largest East Asian collections Windows ships are
// about 60 MB; a larger file is not read (its text falls back to estimated widths).
inline constexpr std::uintmax_t MAX_FONT_FILE_BYTES = std::uintmax_t{128} << 20;

// Files and folders looked at when the font folders are indexed: a Windows font folder holds a
// few thousand; a folder named by mistake (a whole drive) is not walked to its end.
inline constexpr std::size_t MAX_FONT_FOLDER_ENTRIES = 50000;

// Tab stops written into one MTEXT paragraph: Visio keeps at most 60 per Tabs row; the default
// stops that follow them are written up to the line's width, and no further than this.
inline constexpr std::size_t MAX_TAB_STOPS = 64;

// One output file name, extension included, in UTF-8 bytes: file systems take 255 (bytes on
// Linux and macOS, UTF-16 units on Windows); the rest is room for "_2" suffixes and the
// temporary name a file is written under before it replaces the old one.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 200;
}  // namespace common

namespace common {
// Legacy drawings handed to one LibreOffice start: its start costs seconds, its export of a
// typical drawing a fraction of one. The bounds keep a group well inside one start's time
// limit, and what a failed group costs (its remaining files exported again one by one) small.
inline constexpr std::size_t VSD_GROUP_FILES = 24;
inline constexpr std::uint64_t VSD_GROUP_BYTES = std::uint64_t{256} << 20;
// Metafile pictures (EMF, WMF) read as drawings. The busiest stencil pictures seen hold some
// 10,000 records, 300 KB and bitmaps of a few hundred thousand pixels; a picture past any of
// these limits is drawn as its frame with the reason reported.
inline constexpr std::uint64_t MAX_METAFILE_BYTES = std::uint64_t{64} << 20;   // read into memory
inline constexpr const char* MAX_METAFILE_TEXT = "64 MB";
inline constexpr std::size_t MAX_METAFILE_RECORDS = 1000000;
inline constexpr std::size_t MAX_METAFILE_POINTS = 4000000;   // after curves are flattened
inline constexpr std::size_t MAX_METAFILE_OBJECTS = 65536;    // pens, brushes, fonts held at once
inline constexpr std::size_t MAX_METAFILE_SAVED_STATES = 1024;  // SaveDC without RestoreDC
// One bitmap inside a metafile, and all of them together: decoded to RGBA in memory.
inline constexpr std::uint64_t MAX_BITMAP_PIXELS = std::uint64_t{1} << 24;      // 16 Mpixel
inline constexpr std::uint64_t MAX_METAFILE_PIXELS = std::uint64_t{1} << 26;    // 64 Mpixel
// Metafile pictures read and kept for the shapes that show them again, at most this much at once.
inline constexpr std::size_t MAX_PICTURE_CACHE_BYTES = std::size_t{16} << 20;
}  // namespace common
