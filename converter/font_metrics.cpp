// converter/font_metrics.cpp — font files found by name, their advance widths read with stb_truetype.
#include "converter/font_metrics.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "common/limits.hpp"
#include "common/text.hpp"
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

bool is_font_file(const std::filesystem::path& p) {
    std::string ext = common::to_lower_ascii(common::path_utf8(p.extension()));
    return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}
}  // namespace

struct Face::Impl {
    std::string data;
    stbtt_fontinfo info{};
    double per_unit = 0;                // ems per font unit
    double fixed = 0;                   // > 0: a fixed-pitch face without its file
    std::array<double, 256> latin{};    // advances of U+0000..U+00FF, read once
};

Face::Face() : impl_(std::make_unique<Impl>()) {}
Face::~Face() = default;

std::unique_ptr<Face> Face::load(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size < 12 || size > common::MAX_FONT_FILE_BYTES) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::unique_ptr<Face> face(new Face());
    Impl& f = *face->impl_;
    f.data.resize(static_cast<std::size_t>(size));
    if (!in.read(f.data.data(), static_cast<std::streamsize>(size))) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(f.data.data());
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || !stbtt_InitFont(&f.info, bytes, offset)) return nullptr;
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

FontMetrics::FontMetrics(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}
FontMetrics::~FontMetrics() = default;

void FontMetrics::index_folders() {
    indexed_ = true;
    std::size_t seen = 0;
    for (const auto& folder : folders_) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (++seen > common::MAX_FONT_FOLDER_ENTRIES) return;
            if (it.depth() > 4) it.disable_recursion_pending();
            const auto& path = it->path();
            if (!is_font_file(path)) continue;
            // The first folder that holds a name wins, so the caller's folders come first.
            files_.emplace(common::to_lower_ascii(common::path_utf8(path.filename())), path);
        }
    }
}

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
    if (!indexed_) index_folders();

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
        if ((loaded = Face::load(at->second))) break;
    }
    if (!loaded)
        for (const auto& f : FIXED_PITCH)
            if (f.face == key) loaded = Face::fixed_pitch(f.advance);
    if (!loaded) note_missing(name);
    return (faces_[cache_key] = std::move(loaded)).get();
}
}  // namespace converter
