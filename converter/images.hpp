// converter/images.hpp — pictures embedded in the package, extracted and placed as IMAGE.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/limits.hpp"
#include "converter/cells.hpp"

typedef struct zip zip_t;

namespace converter {
struct PageContext;

// page part name (page3.xml) -> shape ID text -> relationship id. Never fails.
using ForeignMap = std::map<std::string, std::map<std::string, std::string>>;
ForeignMap build_foreign_map(const std::filesystem::path& vsdx_path);

class ImagePlacer {
public:
    ImagePlacer(const std::filesystem::path& vsdx_path, const std::filesystem::path& out_dir, const std::string& base);
    ~ImagePlacer();
    ImagePlacer(const ImagePlacer&) = delete;
    ImagePlacer& operator=(const ImagePlacer&) = delete;

    bool ok = false;
    std::map<std::string, std::map<std::string, std::string>> page_rels;  // page part -> rId -> member
    std::map<std::string, std::filesystem::path> media;                   // member -> extracted file
    std::filesystem::path out_dir;
    std::string base;
    std::filesystem::path img_dir;
    // A member that inflates beyond this is refused rather than copied (crafted or broken package).
    std::uint64_t max_picture_bytes = common::MAX_PICTURE_BYTES;

    // Path of the extracted picture, or nullopt when the relationship or its member is unknown.
    std::optional<std::filesystem::path> extract_for_shape(const std::string& page_part, const std::string& rel_id);

private:
    void index_parts();
    zip_t* zip_ = nullptr;
    std::set<std::string> used_names_;  // file names given out so far, lower-cased
    std::uint64_t copied_ = 0;          // bytes of every picture copied so far
};

// True when an IMAGE was placed for the shape.
bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width, double height,
                 const std::string& layer);
}  // namespace converter
