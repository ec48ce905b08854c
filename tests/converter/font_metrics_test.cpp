// A face's widths come from the few tables measuring needs, read out of its file: they must be
// the widths of the whole file, for a plain font, a collection's first face and an OpenType one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "common/text.hpp"
#include "converter/font_index.hpp"
#include "converter/font_metrics.hpp"
#include "platform/files.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The file's widths in ems as stb_truetype reads them from the whole file; 0 for a character
// the face lacks.
double whole_file_advance(const std::string& font, char32_t c) {
    const auto* data = reinterpret_cast<const unsigned char*>(font.data());
    stbtt_fontinfo info{};
    if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return -1;
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(c));
    if (glyph == 0) return 0;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    return advance * static_cast<double>(stbtt_ScaleForMappingEmToPixels(&info, 1.0f));
}

// A plain font made the only face of a collection placed after a header of its own: its
// table offsets then count from the start of the collection.
std::string as_collection(const std::string& font) {
    const std::uint32_t shift = 16;
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string face = font;
    const auto u8 = [&](std::size_t at) { return std::uint32_t(static_cast<unsigned char>(face[at])); };
    const std::size_t tables = u8(4) << 8 | u8(5);
    for (std::size_t k = 0; k < tables; ++k) {
        const std::size_t at = 12 + 16 * k + 8;
        const std::uint32_t offset = u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3);
        face.replace(at, 4, be(offset + shift));
    }
    return "ttcf" + be(0x00010000) + be(1) + be(shift) + face;
}

TEST(FontMetrics, MeasuredTablesGiveTheWholeFilesWidths) {
    const converter::FontFiles files = converter::walk_font_folders(platform::font_folders());
    const fs::path dir = testsupport::fresh_dir("font-metrics");
    std::vector<std::pair<std::string, fs::path>> fonts;  // what, file
    for (const char* name : {"carlito-regular.ttf", "liberationsans-regular.ttf", "dejavusans.ttf"})
        if (auto at = files.find(name); at != files.end()) {
            const fs::path font = common::utf8_path(at->second);
            fonts.emplace_back(name, font);
            write(dir / "collection.ttc", as_collection(read(font)));
            fonts.emplace_back(std::string(name) + " as a collection", dir / "collection.ttc");
            break;
        }
    for (const auto& [name, path] : files)
        if (name.ends_with(".otf")) {
            fonts.emplace_back(name, common::utf8_path(path));
            break;
        }
    if (fonts.empty()) GTEST_SKIP() << "no TrueType or OpenType font in the system's font folders";
    for (const auto& [what, path] : fonts) {
        const std::string whole = read(path);
        auto face = converter::Face::load(path);
        ASSERT_NE(face, nullptr) << what;
        for (char32_t c : {U'a', U'W', U' ', U'1', U'\u00E9', U'\u0416', U'\u20AC', U'\u4F1A'}) {
            const double expected = whole_file_advance(whole, c);
            EXPECT_DOUBLE_EQ(face->advance(c), expected > 0 ? expected : converter::estimated_advance(c))
                << what << " U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    fs::remove_all(dir);
}

// A file cut short or no font at all gives no face (its text is estimated), never a crash.
TEST(FontMetrics, DamagedFontFilesGiveNoFace) {
    const converter::FontFiles files = converter::walk_font_folders(platform::font_folders());
    const fs::path dir = testsupport::fresh_dir("font-metrics");
    std::string font;
    for (const auto& [name, path] : files)
        if (name.ends_with(".ttf") && (font = read(common::utf8_path(path))).size() > 4096) break;
    if (font.size() <= 4096) GTEST_SKIP() << "no TrueType font in the system's font folders";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut after its table directory", font.substr(0, 1024)},
        {"cut inside its directory", font.substr(0, 20)},
        {"a collection whose face lies past the end", "ttcf" + std::string("\0\1\0\0\0\0\0\1\x7f\0\0\0", 12)},
        {"text", "not a font, only named like one"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        write(dir / "damaged.ttf", c.bytes);
        EXPECT_EQ(converter::Face::load(dir / "damaged.ttf"), nullptr) << c.what;
    }
    fs::remove_all(dir);
}
}  // namespace
