// converter/images.hpp — pictures embedded in the package, extracted and placed as IMAGE.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/limits.hpp"
#include "converter/cells.hpp"
#include "metafile/picture.hpp"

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

    // A metafile part (EMF, WMF) read into its picture, once per package; `reason` says why
    // `picture` is empty (damaged, past a limit, nothing drawn this reader can show).
    struct Metafile {
        // Shared by the parts that hold the same bytes (a stencil's picture copied into the
        // package once for every shape that shows it), which are read only once.
        std::shared_ptr<const metafile::Picture> picture;
        std::string reason;
    };
    // nullptr when the part is no metafile (by its first bytes) or the package lacks it. The
    // pointer holds until the next call of metafile() or release_pictures().
    const Metafile* metafile(const std::string& media_part);
    // Lets go of the pictures read so far (after a page: the next one reads what it shows).
    void release_pictures();
    // The PNG file of the index-th item of the part's picture, a bitmap, written on first use
    // beside the copied pictures. Throws common::Error when it cannot be written.
    std::filesystem::path bitmap_file(const std::string& media_part, std::size_t index);

    // A member that inflates beyond this is refused rather than copied (crafted or broken package).
    std::uint64_t max_picture_bytes = common::MAX_PICTURE_BYTES;

private:
    const vsdx::Document& document_;
    std::filesystem::path img_dir_;
    std::map<std::string, std::filesystem::path> media_;
    std::map<std::string, Metafile> metafiles_;
    // The pictures read so far by the bytes they were read from, and the part read first.
    struct Read {
        std::shared_ptr<const metafile::Picture> picture;
        std::string part;
    };
    std::unordered_map<std::string, Read> by_bytes_;
    std::size_t cache_bytes_ = 0;  // what metafiles_ and by_bytes_ hold, roughly
    const Metafile* remember(const std::string& media_part, Metafile entry, std::size_t bytes);
    const Metafile* read_metafile(const std::string& media_part, std::string bytes);
    std::set<std::string> not_metafiles_;
    std::map<std::pair<std::string, std::size_t>, std::filesystem::path> pngs_;
    // A part -> the earlier part with the same bytes, whose bitmaps' PNG files it copies.
    std::map<std::string, std::string> same_bytes_as_;
    std::filesystem::path free_name(const std::string& name);  // a file name no picture has taken
    std::set<std::string> used_names_;  // file names given out so far, lower-cased
    std::uint64_t copied_ = 0;          // bytes of every picture copied so far
};

// True when an IMAGE was placed for the shape's raster picture over its box; counted in the
// report's images.
bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width, double height,
                 const std::string& layer);
// The same over the rectangle (x, y, width, height) of the shape's own coordinates, where the
// crop cells put the picture; with `shown`, the shape's box (0, 0) to `shown` shows only the part
// of the picture inside it (the IMAGE is clipped to it).
bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double x, double y, double width,
                 double height, const std::string& layer, std::optional<dxf::Vec2> shown = std::nullopt);
}  // namespace converter
