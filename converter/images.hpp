// converter/images.hpp — pictures embedded in the package, extracted and placed as IMAGE.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/limits.hpp"
#include "converter/cells.hpp"

namespace converter {
struct PageContext;

// Copies the pictures foreign shapes show into `<base>_images/` beside the DXF files, each
// once, under a name that cannot leave that folder.
class ImagePlacer {
public:
    ImagePlacer(const vsdx::Document& document, const std::filesystem::path& out_dir, const std::string& base);

    // Path of the extracted picture, or nullopt when the package has no such part. Throws
    // common::Error when it cannot be copied (too large, unreadable, folder not writable).
    std::optional<std::filesystem::path> extract(const std::string& media_part);
    const std::filesystem::path& folder() const { return img_dir_; }  // <out_dir>/<base>_images
    const std::map<std::string, std::filesystem::path>& extracted() const { return media_; }  // part -> file

    // A member that inflates beyond this is refused rather than copied (crafted or broken package).
    std::uint64_t max_picture_bytes = common::MAX_PICTURE_BYTES;

private:
    const vsdx::Document& document_;
    std::filesystem::path img_dir_;
    std::map<std::string, std::filesystem::path> media_;
    std::set<std::string> used_names_;  // file names given out so far, lower-cased
    std::uint64_t copied_ = 0;          // bytes of every picture copied so far
};

// True when an IMAGE was placed for the shape.
bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width, double height,
                 const std::string& layer);
}  // namespace converter
