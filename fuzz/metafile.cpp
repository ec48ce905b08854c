// Arbitrary bytes as an EMF or WMF picture: a picture or one common::Error, every point finite,
// and no more bitmap pixels than the limits allow.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "metafile/reader.hpp"
#include "scratch.hpp"

// Each input is read from memory only; no scratch folder is used, so nothing is written to disk
// here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        metafile::Picture picture = metafile::read(bytes);
        // The pixel total is summed over all bitmaps, and each width and height is widened to 64
        // bits before multiplying, so the product of two large sides is not cut short before the
        // comparison after the loop.
        std::uint64_t pixels = 0;
        for (const auto& item : picture.items) {
            if (const auto* path = std::get_if<metafile::Path>(&item)) {
                for (const auto& f : path->figures)
                    for (const auto& p : f.points)
                        if (!std::isfinite(p.x) || !std::isfinite(p.y)) fuzzing::fault("a point is not finite");
            } else if (const auto* b = std::get_if<metafile::Bitmap>(&item)) {
                pixels += static_cast<std::uint64_t>(b->width) * static_cast<std::uint64_t>(b->height);
                // The pixels are RGBA, four bytes each: a 3 x 2 bitmap must carry exactly 24
                // bytes.
                if (b->rgba.size() != static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height) * 4)
                    fuzzing::fault("a bitmap's pixels do not match its size");
            }
        }
        // The limit is checked on the sum over the whole picture, not on each bitmap alone.
        if (pixels > common::MAX_METAFILE_PIXELS) fuzzing::fault("bitmaps past the pixel limit");
    } catch (const common::Error&) {
    }
    return 0;
}
