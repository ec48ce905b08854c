// metafile/bytes.cpp — text as metafiles store it, made UTF-8.
#include "metafile/bytes.hpp"

#include "common/text.hpp"

#include <string>

namespace metafile::detail {
namespace {
// Control characters are left out: a metafile's text record may carry them, a DXF text may not.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return;
    common::append_utf8(out, cp);
}

// Windows-1252's characters 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t CP1252_HIGH[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::string utf16_to_utf8(std::string_view bytes, std::size_t units) {
    std::string out;
    units = std::min(units, bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) continue;
        append_utf8(out, u);
    }
    return out;
}

std::string ansi_to_utf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0) break;
        char32_t cp = b >= 0x80 && b < 0xA0 ? CP1252_HIGH[b - 0x80] : b;
        if (cp) append_utf8(out, cp);
    }
    return out;
}
}  // namespace metafile::detail
