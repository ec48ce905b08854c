// metafile/dib.cpp — device-independent bitmaps as metafiles embed them.
#include "metafile/dib.hpp"

#include <bit>
#include <cstdlib>
#include <string>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "metafile/bytes.hpp"

namespace metafile::detail {
namespace {
constexpr std::uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

// A channel cut out by a bit mask, scaled to 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask gives channel 0. This also keeps countr_zero from returning 32 and keeps the
    // division below from dividing by zero.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    std::uint32_t max = mask >> shift;
    // The field is shifted down to bit 0 and scaled by its own largest value. With mask 0x7C00,
    // shift is 10 and max is 31, so a field of 31 gives 255 and a field of 16 gives 16*255/31 =
    // 131.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}
}  // namespace

std::optional<Bitmap> decode_dib(std::string_view info, std::string_view bits, std::uint64_t& pixel_budget) {
    Bytes h(info);
    std::uint32_t header = h.u32(0);
    // A header shorter than the plain 40-byte form, or one claiming more bytes than `info` holds,
    // is refused.
    if (header < 40 || header > info.size()) return std::nullopt;
    std::int64_t w = h.i32(4), signed_h = h.i32(8);
    int depth = h.u16(14);
    std::uint32_t compression = h.u32(16), used = h.u32(32);
    // INT32_MIN is refused because its magnitude would not fit the int height set below.
    if (w <= 0 || signed_h == 0 || signed_h == INT32_MIN) return std::nullopt;
    std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(signed_h));
    // Height 500 or -500 with width 1000 both give 500 rows and 500000 pixels.
    std::uint64_t pixels = static_cast<std::uint64_t>(w) * rows;
    if (pixels > common::MAX_BITMAP_PIXELS || pixels > pixel_budget)
        throw common::Error("a bitmap in the picture has more than " + std::to_string(common::MAX_BITMAP_PIXELS) +
                            " pixels, or all of them together more than " +
                            std::to_string(common::MAX_METAFILE_PIXELS));
    // The budget is charged before the compression and depth checks below. A bitmap that then
    // returns nullopt has still used up its pixels.
    pixel_budget -= pixels;
    if (compression != BI_RGB && compression != BI_BITFIELDS) return std::nullopt;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return std::nullopt;

    // These are the masks for uncompressed 16- and 32-bit pixels: five bits a channel, or eight.
    // BI_BITFIELDS replaces them with the header's own.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (depth == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    std::size_t table_at = header;
    if (compression == BI_BITFIELDS) {
        // The masks follow a plain header and sit inside the later, longer ones.
        masks[0] = h.u32(40), masks[1] = h.u32(44), masks[2] = h.u32(48);
        // With the 40-byte header the three masks sit between header and colour table, so the
        // table starts 12 bytes later.
        if (header == 40) table_at += 12;
    }
    // Depths up to 8 read `used` entries, or 2^depth when `used` is zero. Depth 4 with used 0
    // gives 16 entries, 64 bytes. Deeper pixels carry their colour, so no table is read.
    std::uint64_t colours = depth <= 8 ? (used ? used : std::uint64_t{1} << depth) : 0;
    if (colours > 256 || table_at + colours * 4 > info.size()) return std::nullopt;

    // Each row is rounded up to a multiple of four bytes. Width 10 at depth 24 gives (240+31)/32*4
    // = 32 bytes.
    std::uint64_t stride = (static_cast<std::uint64_t>(w) * depth + 31) / 32 * 4;
    if (stride * rows > bits.size()) return std::nullopt;

    Bitmap out;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(rows);
    out.rgba.resize(pixels * 4);
    bool bottom_up = signed_h > 0;
    for (std::uint64_t y = 0; y < rows; ++y) {
        // A positive height stores the bottom row first, so output row y reads source row
        // rows-1-y.
        std::uint64_t src_row = bottom_up ? rows - 1 - y : y;
        const auto* row = reinterpret_cast<const unsigned char*>(bits.data() + src_row * stride);
        std::uint8_t* dst = out.rgba.data() + y * static_cast<std::uint64_t>(w) * 4;
        for (std::int64_t x = 0; x < w; ++x, dst += 4) {
            std::uint32_t r = 0, g = 0, b = 0;
            if (depth <= 8) {
                std::uint64_t bit = static_cast<std::uint64_t>(x) * depth;
                // Pixels are packed from the high bit down. At depth 4, x=3 gives bit 12, byte 1,
                // shift 8-4-4 = 0, the low nibble.
                unsigned v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                // An index past the table takes entry 0 instead of reading beyond it.
                if (v >= colours) v = 0;
                std::size_t c = table_at + v * 4;
                // Table entries are stored blue, green, red, then an unused byte.
                b = static_cast<unsigned char>(info[c]), g = static_cast<unsigned char>(info[c + 1]),
                r = static_cast<unsigned char>(info[c + 2]);
            } else if (depth == 24) {
                const unsigned char* p = row + x * 3;
                b = p[0], g = p[1], r = p[2];
            } else {
                // Pixel words are little-endian.
                std::uint32_t v = depth == 16 ? row[x * 2] | (row[x * 2 + 1] << 8)
                                              : row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                                                    (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
                r = channel(v, masks[0]), g = channel(v, masks[1]), b = channel(v, masks[2]);
            }
            dst[0] = static_cast<std::uint8_t>(r);
            dst[1] = static_cast<std::uint8_t>(g);
            dst[2] = static_cast<std::uint8_t>(b);
            // Every decoded pixel is opaque. Transparency is added later by callers such as
            // see_through.
            dst[3] = 255;
        }
    }
    return out;
}

std::optional<Bitmap> decode_packed_dib(std::string_view packed, std::uint64_t& pixel_budget) {
    Bytes h(packed);
    if (!h.has(0, 40)) return std::nullopt;
    std::uint32_t header = h.u32(0), compression = h.u32(16), used = h.u32(32);
    int depth = h.u16(14);
    std::uint64_t table = depth <= 8 ? (used ? used : std::uint64_t{1} << depth) * 4 : 0;
    // This matches the 12 mask bytes decode_dib skips, so the pixel rows begin exactly where
    // decode_dib expects the table to end.
    if (compression == BI_BITFIELDS && header == 40) table += 12;
    std::uint64_t start = std::uint64_t{header} + table;
    // The pixel rows are everything after `start`. decode_dib checks they are long enough.
    if (start > packed.size()) return std::nullopt;
    return decode_dib(packed.substr(0, start), packed.substr(start), pixel_budget);
}
}  // namespace metafile::detail
