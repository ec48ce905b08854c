// converter/font_index.hpp — the font files of the font folders by name, kept between
// conversions in a cache file that the folders' modification times keep honest.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace converter {
// Lower-case file name -> path (UTF-8, common::utf8_path makes it a path) of every font file
// (.ttf, .ttc, .otf) in the folders and their subfolders (five levels down); where two hold the
// same name, the earlier folder's wins. Text rather than paths: a conversion opens a handful of
// the hundreds indexed.
using FontFiles = std::map<std::string, std::string>;

// The font files of `folders`. Every worker process converts one file and needs them, so
// the index is kept in `cache_file` (empty: none) and read back from there while the cache
// was written for the same folders and none of the folders it lists has changed since (a
// folder's modification time moves when a file is added to it, removed or renamed). A cache
// that is stale, damaged or names a file outside its folders is not used: the folders are
// walked again and the cache rewritten. A cache that cannot be read or written only costs time.
FontFiles index_font_folders(const std::vector<std::filesystem::path>& folders,
                             const std::filesystem::path& cache_file);

// The folders walked, as index_font_folders walks them, with no cache.
FontFiles walk_font_folders(const std::vector<std::filesystem::path>& folders);
}  // namespace converter
