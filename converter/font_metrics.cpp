// converter/font_metrics.cpp — font files found by name, their advance widths read with stb_truetype.
#include "converter/font_metrics.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "common/limits.hpp"
#include "common/text.hpp"
#include "converter/font_index.hpp"
#include "converter/fonts.hpp"
#include "converter/scripts.hpp"

namespace converter {
namespace {
// Windows' file names of a face's four variants (regular, bold, italic, bold italic) and those
// of its metric-compatible twin, which matches its advance widths.
struct Variants {
    std::string_view face;
    std::array<std::string_view, 4> own, twin;
};
constexpr std::array<Variants, 6> VARIANTS{{
    {"arial", {"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"},
     {"liberationsans-regular.ttf", "liberationsans-bold.ttf", "liberationsans-italic.ttf",
      "liberationsans-bolditalic.ttf"}},
    {"calibri", {"calibri.ttf", "calibrib.ttf", "calibrii.ttf", "calibriz.ttf"},
     {"carlito-regular.ttf", "carlito-bold.ttf", "carlito-italic.ttf", "carlito-bolditalic.ttf"}},
    {"cambria", {"cambria.ttc", "cambriab.ttf", "cambriai.ttf", "cambriaz.ttf"},
     {"caladea-regular.ttf", "caladea-bold.ttf", "caladea-italic.ttf", "caladea-bolditalic.ttf"}},
    {"times new roman", {"times.ttf", "timesbd.ttf", "timesi.ttf", "timesbi.ttf"},
     {"liberationserif-regular.ttf", "liberationserif-bold.ttf", "liberationserif-italic.ttf",
      "liberationserif-bolditalic.ttf"}},
    {"courier new", {"cour.ttf", "courbd.ttf", "couri.ttf", "courbi.ttf"},
     {"liberationmono-regular.ttf", "liberationmono-bold.ttf", "liberationmono-italic.ttf",
      "liberationmono-bolditalic.ttf"}},
    {"segoe ui", {"segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "segoeuiz.ttf"}, {}},
}};

// Fixed-pitch faces Windows ships that no installed twin matches: their one advance in ems.
struct FixedPitch {
    std::string_view face;
    double advance;
};
constexpr std::array<FixedPitch, 1> FIXED_PITCH{{{"consolas", 1126.0 / 2048}}};

// The tables stb_truetype reads for the character map and advance widths ("CFF " holds an
// OpenType face's outlines, whose indexes it checks).
constexpr std::array<std::string_view, 6> MEASURED{"cmap", "head", "hhea", "hmtx", "maxp", "CFF "};
// Tables a TrueType face must list, of which measuring reads nothing: kept empty.
constexpr std::array<std::string_view, 2> LISTED_ONLY{"glyf", "loca"};

std::uint32_t be16(const unsigned char* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }

bool read_at(std::ifstream& in, std::uint64_t offset, unsigned char* to, std::size_t bytes) {
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(bytes)));
}

// A font file's first face as a font of its own holding only the tables measuring reads: the
// glyph outlines, most of a file (and a collection's other faces), are never read. Empty when
// the file is no font, too large, or a table lies outside it.
std::vector<unsigned char> measured_tables(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < 12 || size > common::MAX_FONT_FILE_BYTES) return {};
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 16> start{};
    if (!in || !read_at(in, 0, start.data(), 12)) return {};
    std::uint64_t face = 0;  // where the face's table directory starts
    if (std::memcmp(start.data(), "ttcf", 4) == 0) {
        if (!read_at(in, 0, start.data(), 16)) return {};
        face = be32(&start[12]);
        if (!read_at(in, face, start.data(), 12)) return {};
    }
    std::vector<unsigned char> directory(16 * std::size_t{be16(&start[4])});
    if (!read_at(in, face + 12, directory.data(), directory.size())) return {};

    struct Table {
        const unsigned char* entry;
        std::uint32_t offset, length;
    };
    std::vector<Table> kept;
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at < directory.size(); at += 16) {
        const unsigned char* entry = &directory[at];
        const std::string_view tag(reinterpret_cast<const char*>(entry), 4);
        const bool measured = std::find(MEASURED.begin(), MEASURED.end(), tag) != MEASURED.end();
        if (!measured && std::find(LISTED_ONLY.begin(), LISTED_ONLY.end(), tag) == LISTED_ONLY.end()) continue;
        const std::uint32_t offset = be32(entry + 8), length = measured ? be32(entry + 12) : 0;
        if (offset > size || length > size - offset) return {};
        kept.push_back({entry, offset, length});
        bytes += length;
    }
    // The image: the face's version tag and table count, its directory, then the tables
    // (stb_truetype reads neither the search fields nor the checksums).
    std::vector<unsigned char> image(12 + 16 * kept.size() + bytes);
    std::copy_n(start.begin(), 4, image.begin());
    image[4] = static_cast<unsigned char>(kept.size() >> 8);
    image[5] = static_cast<unsigned char>(kept.size());
    std::size_t at = 12 + 16 * kept.size();
    for (std::size_t k = 0; k < kept.size(); ++k) {
        unsigned char* entry = &image[12 + 16 * k];
        std::copy_n(kept[k].entry, 8, entry);  // tag and checksum
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = static_cast<unsigned char>(at >> (24 - 8 * b));
            entry[12 + b] = static_cast<unsigned char>(kept[k].length >> (24 - 8 * b));
        }
        if (kept[k].length > 0 && !read_at(in, kept[k].offset, &image[at], kept[k].length)) return {};
        at += kept[k].length;
    }
    return image;
}
}  // namespace

struct Face::Impl {
    std::vector<unsigned char> data;    // the tables measured (measured_tables), read in place
    stbtt_fontinfo info{};
    double per_unit = 0;                // ems per font unit
    double fixed = 0;                   // > 0: a fixed-pitch face without its file
    std::array<double, 256> latin{};    // advances of U+0000..U+00FF, read once
};

Face::Face() : impl_(std::make_unique<Impl>()) {}
Face::~Face() = default;

std::unique_ptr<Face> Face::load(const std::filesystem::path& file) {
    std::unique_ptr<Face> face(new Face());
    Impl& f = *face->impl_;
    f.data = measured_tables(file);
    // The image is a single face: its offset is 0 when its version tag is a font's.
    if (f.data.empty() || stbtt_GetFontOffsetForIndex(f.data.data(), 0) != 0 ||
        !stbtt_InitFont(&f.info, f.data.data(), 0))
        return nullptr;
    const float scale = stbtt_ScaleForMappingEmToPixels(&f.info, 1.0f);
    if (!(scale > 0)) return nullptr;
    f.per_unit = scale;
    for (char32_t c = 0; c < 256; ++c) {
        int glyph = stbtt_FindGlyphIndex(&f.info, static_cast<int>(c));
        int advance = 0, bearing = 0;
        if (glyph != 0) stbtt_GetGlyphHMetrics(&f.info, glyph, &advance, &bearing);
        f.latin[c] = glyph != 0 ? advance * f.per_unit : estimated_advance(c);
    }
    return face;
}

std::unique_ptr<Face> Face::fixed_pitch(double advance) {
    std::unique_ptr<Face> face(new Face());
    face->impl_->fixed = advance;
    face->impl_->latin.fill(advance);
    return face;
}

double Face::advance(char32_t c) const {
    if (c < 256) return impl_->latin[c];
    if (impl_->fixed > 0) return script_of(c) == Script::east_asian ? estimated_advance(c) : impl_->fixed;
    int glyph = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c));
    if (glyph == 0) return estimated_advance(c);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &bearing);
    return advance * impl_->per_unit;
}

double estimated_advance(char32_t c) { return script_of(c) == Script::east_asian ? 1.0 : 0.5; }

FontMetrics::FontMetrics(std::vector<std::filesystem::path> folders, std::filesystem::path index_cache)
    : folders_(std::move(folders)), index_cache_(std::move(index_cache)) {}
FontMetrics::~FontMetrics() = default;

void FontMetrics::note_missing(std::string_view name) {
    const std::string shown(common::trim(name));
    if (std::find(missing_.begin(), missing_.end(), shown) == missing_.end()) missing_.push_back(shown);
}

const Face* FontMetrics::face(std::string_view name, bool bold, bool italic) {
    const std::string key = common::to_lower_ascii(common::trim(name));
    const int variant = (bold ? 1 : 0) + (italic ? 2 : 0);
    const std::string cache_key = key + "|" + std::to_string(variant);
    if (auto found = faces_.find(cache_key); found != faces_.end()) {
        if (!found->second) note_missing(name);
        return found->second.get();
    }
    if (!indexed_) {
        files_ = index_font_folders(folders_, index_cache_);
        indexed_ = true;
    }

    std::vector<std::string> candidates;
    for (const auto& v : VARIANTS) {
        if (v.face != key) continue;
        for (int k : {variant, 0}) {
            candidates.emplace_back(v.own[k]);
            if (!v.twin[k].empty()) candidates.emplace_back(v.twin[k]);
        }
    }
    if (candidates.empty() && !key.empty()) {
        candidates.push_back(common::to_lower_ascii(font_file(name)));
        std::string joined;
        for (char c : key)
            if (c != ' ') joined += c;
        candidates.push_back(joined + ".ttf");
    }
    std::unique_ptr<Face> loaded;
    for (const auto& file : candidates) {
        auto at = files_.find(file);
        if (at == files_.end()) continue;
        if ((loaded = Face::load(common::utf8_path(at->second)))) break;
    }
    if (!loaded)
        for (const auto& f : FIXED_PITCH)
            if (f.face == key) loaded = Face::fixed_pitch(f.advance);
    if (!loaded) note_missing(name);
    return (faces_[cache_key] = std::move(loaded)).get();
}
}  // namespace converter
