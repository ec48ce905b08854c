// converter/images.cpp — pictures embedded in the package, extracted and placed as IMAGE.
#include "converter/images.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "converter/page.hpp"

namespace converter {
namespace {
// Enough for the header of every format the image reader measures, also for a JPEG whose size
// marker comes after large EXIF, ICC and XMP segments, without reading a huge picture whole.
constexpr std::size_t HEADER_BYTES = std::size_t{1} << 20;
constexpr int FALLBACK_PIXELS = 100;

std::string zip_error_text(zip_t* zip) {
    const char* msg = zip ? zip_strerror(zip) : nullptr;
    return msg ? msg : "unknown error";
}

zip_t* open_package(const std::filesystem::path& path) {
    int err = 0;
    zip_t* zip = zip_open(common::path_utf8(path).c_str(), ZIP_RDONLY, &err);
    if (!zip) throw common::Error("cannot open package " + path.filename().string());
    return zip;
}

struct ZipFile {
    zip_file_t* file = nullptr;
    ~ZipFile() {
        if (file) zip_fclose(file);
    }
};

// Reads a whole member; the size comes from what inflates, never from the directory. nullopt
// when it inflates past the limit of one part or past what `budget` still allows; whatever was
// inflated is taken from the budget, so a package of many large members runs it dry.
std::optional<std::string> read_member(zip_t* zip, zip_uint64_t index, const char* name, std::uint64_t& budget) {
    ZipFile f{zip_fopen_index(zip, index, 0)};
    if (!f.file) throw common::Error(std::string("cannot read ") + name + ": " + zip_error_text(zip));
    std::string out;
    std::array<char, 65536> buf;
    for (;;) {
        zip_int64_t n = zip_fread(f.file, buf.data(), buf.size());
        if (n < 0) {
            const char* msg = zip_file_strerror(f.file);
            throw common::Error(std::string("cannot read ") + name + ": " + (msg ? msg : "damaged member"));
        }
        if (n == 0) break;
        std::uint64_t size = out.size() + static_cast<std::uint64_t>(n);
        if (size > common::MAX_MEMBER_BYTES || size > budget) {
            budget -= std::min<std::uint64_t>(budget, out.size());
            return std::nullopt;
        }
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    budget -= out.size();
    return out;
}

// "visio/pages/" + target with "." and ".." applied and repeated separators collapsed.
std::string resolve_member(std::string_view base_dir, std::string_view target) {
    std::string joined = std::string(base_dir) + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string part = joined.substr(start, slash - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

bool is_reserved_windows_name(std::string_view name) {
    std::string stem = common::to_lower_ascii(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// The picture's file name inside the images folder. Member names come from the package, which
// may be crafted: only the last component is used, and nothing in it may climb out of the
// folder, name a device, or look like one of the DXF files written beside the folder.
std::string safe_file_name(std::string_view member) {
    std::size_t cut = member.find_last_of("/\\");
    std::string name = common::drop_invalid_utf8(cut == std::string_view::npos ? member : member.substr(cut + 1));
    for (char& c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
    }
    // Windows drops trailing dots and blanks, which would turn "a.png." into another file.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) name = "image";
    if (is_reserved_windows_name(name)) name = "_" + name;
    if (common::to_lower_ascii(name).ends_with(".dxf")) name += "_";
    return name;
}

std::string with_suffix(const std::string& name, int n) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + "_" + common::format_shortest(static_cast<double>(n)) + name.substr(dot);
}

std::filesystem::path utf8_path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

std::string path_utf8(const std::filesystem::path& p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Copies one member to `target` in chunks, through a file beside it that is renamed at the end,
// so a picture left there by an earlier run (even a link) is replaced, never written through.
// `copied` counts the bytes of every picture copied so far: together they stay below the limit
// of a whole package, so many pictures each below their own limit cannot fill the disk either.
void copy_member(zip_t* zip, zip_uint64_t index, const std::string& member, const std::filesystem::path& target,
                 std::uint64_t limit, std::uint64_t& copied) {
    // A picture this large is not a drawing's picture but a crafted or broken package; copying
    // it would fill the user's disk. The directory's size may lie, so what inflates is counted.
    const std::string too_large =
        "picture " + member + " is too large (over " + common::general(static_cast<double>(limit) / 1048576.0) + " MB)";
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > limit)
        throw common::Error(too_large);

    ZipFile f{zip_fopen_index(zip, index, 0)};
    if (!f.file) throw common::Error("cannot read " + member + ": " + zip_error_text(zip));

    std::filesystem::path part = target;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw common::Error("cannot write " + path_utf8(part));
    auto fail = [&](const std::string& message) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(part, ec);
        throw common::Error(message);
    };
    std::vector<char> buf(std::size_t{1} << 16);
    zip_uint64_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(f.file, buf.data(), buf.size());
        if (n < 0) {
            const char* msg = zip_file_strerror(f.file);
            fail("cannot read " + member + ": " + (msg ? msg : "damaged member"));
        }
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        if (total > limit) fail(too_large);
        if (copied + total > common::MAX_PACKAGE_BYTES)
            fail(std::string("the pictures of the package add up to more than ") + common::MAX_PACKAGE_TEXT);
        out.write(buf.data(), n);
        if (!out) fail("cannot write " + path_utf8(part));
    }
    out.close();
    if (!out) fail("cannot write " + path_utf8(part));
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw common::Error("cannot write " + path_utf8(target));
    }
    copied += total;
}

// Width and height in pixels from the picture's header; 100 x 100 when it cannot be read.
std::pair<int, int> pixel_size(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    std::vector<unsigned char> head(HEADER_BYTES);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    auto got = in.gcount();
    if (got <= 0) return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(head.data(), static_cast<int>(got), &w, &h, &comp) || w <= 0 || h <= 0)
        return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    return {w, h};
}
}  // namespace

ForeignMap build_foreign_map(const std::filesystem::path& vsdx_path) {
    ForeignMap result;
    static const RE2 page_re(R"re(visio/pages/(page\d+\.xml))re");
    // Type written with single quotes only, as Visio writes page parts; the stretch ends at the
    // first </Shape>, so a foreign shape's own ID and Rel are the first ones in it.
    static const RE2 foreign_re(R"re((?s)<Shape\b[^>]*Type='Foreign'[^>]*>.*?</Shape>)re");
    static const RE2 id_re(R"re(ID='(\d+)')re");
    static const RE2 rel_re(R"re(<Rel\b[^>]*?r:id=["']([^"']+)["'])re");

    zip_t* zip = nullptr;
    try {
        zip = open_package(vsdx_path);
        std::uint64_t budget = common::MAX_PACKAGE_BYTES;
        zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
            if (!name) break;
            std::string part;
            if (!RE2::FullMatch(name, page_re, &part)) continue;
            // A part past the limits is one the reader refuses anyway; the other pages keep theirs.
            std::optional<std::string> member = read_member(zip, static_cast<zip_uint64_t>(i), name, budget);
            if (!member) continue;
            std::string text = common::drop_invalid_utf8(*member);
            member.reset();
            std::map<std::string, std::string> shapes;
            // Only the bounds of each stretch are asked for, so the search stays in RE2's DFA.
            re2::StringPiece stretch;
            std::size_t pos = 0;
            while (pos <= text.size() && foreign_re.Match(text, pos, text.size(), RE2::UNANCHORED, &stretch, 1)) {
                std::string id, rel;
                if (RE2::PartialMatch(stretch, id_re, &id) && RE2::PartialMatch(stretch, rel_re, &rel))
                    shapes[id] = rel;
                pos = static_cast<std::size_t>(stretch.data() - text.data()) + std::max<std::size_t>(stretch.size(), 1);
            }
            if (!shapes.empty()) result[part] = std::move(shapes);
        }
    } catch (const std::exception&) {
        // The map is a best effort: what was found so far still places its pictures.
    }
    if (zip) zip_discard(zip);
    return result;
}

ImagePlacer::ImagePlacer(const std::filesystem::path& vsdx_path, const std::filesystem::path& out_dir_,
                         const std::string& base_)
    : out_dir(out_dir_), base(base_) {
    // The folder's name is written into every IMAGEDEF, where a line break is not allowed.
    std::string folder = common::drop_invalid_utf8(base) + "_images";
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    img_dir = out_dir / utf8_path(folder);
    try {
        zip_ = open_package(vsdx_path);
        index_parts();
        ok = true;
    } catch (const std::exception&) {
        // Without a usable package the foreign shapes are drawn from their geometry instead.
        if (zip_) zip_discard(zip_);
        zip_ = nullptr;
        page_rels.clear();
        ok = false;
    }
}

ImagePlacer::~ImagePlacer() {
    if (zip_) zip_discard(zip_);
}

void ImagePlacer::index_parts() {
    static const RE2 rels_re(R"re(visio/pages/_rels/(page\d+\.xml)\.rels)re");
    // Visio writes these attributes in double quotes, other writers in single ones; a package
    // of either kind must keep its pictures.
    static const RE2 rel_re(R"re(\bId=(?:"([^"]*)"|'([^']*)')[^>]*?\bTarget=(?:"([^"]*)"|'([^']*)'))re");
    std::uint64_t budget = common::MAX_PACKAGE_BYTES;
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        if (!name) throw common::Error("cannot list package: " + zip_error_text(zip_));
        std::string part;
        if (!RE2::FullMatch(name, rels_re, &part)) continue;
        // Relationships past the limits are no page's real ones: that page gets no pictures,
        // the others keep theirs.
        std::optional<std::string> member = read_member(zip_, static_cast<zip_uint64_t>(i), name, budget);
        if (!member) continue;
        std::string text = common::drop_invalid_utf8(*member);
        member.reset();
        auto& rels = page_rels[part];
        re2::StringPiece input(text);
        std::string id_dq, id_sq, target_dq, target_sq;
        while (RE2::FindAndConsume(&input, rel_re, &id_dq, &id_sq, &target_dq, &target_sq)) {
            const std::string& target = target_dq.empty() ? target_sq : target_dq;
            if (target.find("media") != std::string::npos)
                rels[id_dq.empty() ? id_sq : id_dq] = resolve_member("visio/pages/", target);
        }
    }
}

std::optional<std::filesystem::path> ImagePlacer::extract_for_shape(const std::string& page_part,
                                                                    const std::string& rel_id) {
    if (!zip_) return std::nullopt;
    auto page = page_rels.find(page_part);
    if (page == page_rels.end()) return std::nullopt;
    auto rel = page->second.find(rel_id);
    if (rel == page->second.end()) return std::nullopt;
    const std::string& member = rel->second;
    zip_int64_t index = zip_name_locate(zip_, member.c_str(), 0);
    if (index < 0) return std::nullopt;
    if (auto done = media.find(member); done != media.end()) return done->second;

    // Two members may end in the same name (or in names equal but for case, one file on
    // Windows and macOS): each keeps a file of its own so no IMAGE shows another's picture.
    std::string name = safe_file_name(member);
    std::string unique = name;
    for (int n = 2; used_names_.count(common::to_lower_ascii(unique)); ++n) unique = with_suffix(name, n);

    std::error_code ec;
    std::filesystem::create_directories(img_dir, ec);
    if (ec || !std::filesystem::is_directory(img_dir))
        throw common::Error("cannot create the images folder " + path_utf8(img_dir));
    std::filesystem::path target = img_dir / utf8_path(unique);
    copy_member(zip_, static_cast<zip_uint64_t>(index), member, target, max_picture_bytes, copied_);
    used_names_.insert(common::to_lower_ascii(unique));
    media[member] = target;
    return target;
}

bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width, double height,
                 const std::string& layer) {
    if (!ctx.images || !ctx.images->ok || !ctx.foreign) return false;
    auto found = ctx.foreign->find(shape.id());
    if (found == ctx.foreign->end()) return false;
    // A failure while extracting leaves this step: the walk records it for the shape.
    auto file = ctx.images->extract_for_shape(ctx.page_xml_name, found->second);
    if (!file) return false;

    try {
        double w = width * ctx.scale, h = height * ctx.scale;
        double rotation = direction_deg(mapping, 0.0, 0.0);
        double rad = rotation * std::numbers::pi / 180.0;
        dxf::Vec2 u{std::cos(rad), std::sin(rad)}, v{-u.y, u.x};
        // The picture covers the shape's box. Starting from the box centre keeps it there also
        // in a flipped shape, where the local origin lies at another corner of the box than the
        // one the picture grows from.
        dxf::Vec2 c = mapping(width / 2.0, height / 2.0);
        dxf::Vec2 insert{c.x * ctx.scale - w / 2.0 * u.x - h / 2.0 * v.x,
                         c.y * ctx.scale - w / 2.0 * u.y - h / 2.0 * v.y};
        auto [px_w, px_h] = pixel_size(*file);
        std::string file_name = path_utf8(ctx.images->img_dir.filename()) + "/" + path_utf8(file->filename());
        std::string def = ctx.doc.add_image_def(file_name, px_w, px_h);
        dxf::Attribs attribs;
        attribs.layer = layer;
        ctx.doc.add_image(def, insert, w, h, rotation, attribs);
    } catch (const std::exception& e) {
        ctx.report.errors.push_back({shape.id(), "image: " + std::string(e.what())});
        return false;
    }
    ++ctx.report.images;
    return true;
}
}  // namespace converter
