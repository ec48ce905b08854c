// metafile/dib.hpp — device-independent bitmaps as metafiles embed them (private to metafile/).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "metafile/picture.hpp"

namespace metafile::detail {
// The bitmap described by `info` (BITMAPINFOHEADER or a later version, then its colour table)
// with pixel rows `bits`, as RGBA rows top to bottom. nullopt for a kind not decoded here
// (run-length or JPEG/PNG compression) or rows shorter than the header promises. Throws
// common::Error when the bitmap is larger than the pixels left in `pixel_budget`, which it
// then reduces.
std::optional<Bitmap> decode_dib(std::string_view info, std::string_view bits, std::uint64_t& pixel_budget);
// The same from a packed DIB: header, colour table and pixel rows one after another.
std::optional<Bitmap> decode_packed_dib(std::string_view packed, std::uint64_t& pixel_budget);
}  // namespace metafile::detail
