// converter/images.cpp — pictures embedded in the package, extracted and placed as IMAGE.
#include "converter/images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "converter/page.hpp"
#include "metafile/reader.hpp"
#include "platform/files.hpp"

namespace converter {
namespace {
// Enough for the header of every format the image reader measures, also for a JPEG whose size
// marker comes after large EXIF, ICC and XMP segments, without reading a huge picture whole.
constexpr std::size_t HEADER_BYTES = std::size_t{1} << 20;
constexpr int FALLBACK_PIXELS = 100;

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

// Copies one part to `target` in chunks, through a file beside it that is renamed at the end,
// so a picture left there by an earlier run (even a link) is replaced, never written through.
// `copied` counts the bytes of every picture copied so far: together they stay below the limit
// of a whole package, so many pictures each below their own limit cannot fill the disk either.
// False when the package has no such part.
bool copy_part(const vsdx::Document& document, const std::string& member, const std::filesystem::path& target,
               std::uint64_t limit, std::uint64_t& copied) {
    // A picture this large is not a drawing's picture but a crafted or broken package; copying
    // it would fill the user's disk. The directory's size may lie, so what inflates is counted.
    const std::string too_large =
        "picture " + member + " is too large (over " + common::general(static_cast<double>(limit) / 1048576.0) + " MB)";
    auto listed = document.part_size(member);
    if (!listed) return false;
    if (*listed > limit) throw common::Error(too_large);

    std::filesystem::path part = target;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw common::Error("cannot write " + path_utf8(part));
    std::uint64_t total = 0;
    try {
        document.read_part(member, [&](std::string_view chunk) {
            total += chunk.size();
            if (total > limit) throw common::Error(too_large);
            if (copied + total > common::MAX_PACKAGE_BYTES)
                throw common::Error(std::string("the pictures of the package add up to more than ") +
                                    common::MAX_PACKAGE_TEXT);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out) throw common::Error("cannot write " + path_utf8(part));
        });
        out.close();
        if (!out) throw common::Error("cannot write " + path_utf8(part));
    } catch (...) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(part, ec);
        throw;
    }
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw common::Error("cannot write " + path_utf8(target));
    }
    copied += total;
    return true;
}

// Width and height in pixels from the picture's header; 100 x 100 when it cannot be read.
std::pair<int, int> pixel_size(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    // Left uninitialised: clearing a megabyte for every picture cost more than measuring it.
    auto head = std::make_unique_for_overwrite<unsigned char[]>(HEADER_BYTES);
    in.read(reinterpret_cast<char*>(head.get()), static_cast<std::streamsize>(HEADER_BYTES));
    auto got = in.gcount();
    if (got <= 0) return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(head.get(), static_cast<int>(got), &w, &h, &comp) || w <= 0 || h <= 0)
        return {FALLBACK_PIXELS, FALLBACK_PIXELS};
    return {w, h};
}
}  // namespace

ImagePlacer::ImagePlacer(const vsdx::Document& document, const std::filesystem::path& out_dir,
                         const std::string& base)
    : document_(document) {
    // The folder's name is written into every IMAGEDEF, where a line break is not allowed.
    std::string folder = common::fit_file_name(common::drop_invalid_utf8(base), "_images");
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    img_dir_ = out_dir / utf8_path(folder);
}

std::optional<std::filesystem::path> ImagePlacer::extract(const std::string& member) {
    if (auto done = media_.find(member); done != media_.end()) return done->second;
    if (!document_.part_size(member)) return std::nullopt;

    // Two members may end in the same name (or in names equal but for case, one file on
    // Windows and macOS): each keeps a file of its own so no IMAGE shows another's picture.
    std::filesystem::path target = free_name(safe_file_name(member));
    if (!copy_part(document_, member, target, max_picture_bytes, copied_)) return std::nullopt;
    used_names_.insert(common::to_lower_ascii(path_utf8(target.filename())));
    media_[member] = target;
    return target;
}

std::filesystem::path ImagePlacer::free_name(const std::string& name) {
    std::string unique = name;
    for (int n = 2; used_names_.count(common::to_lower_ascii(unique)); ++n) unique = with_suffix(name, n);
    std::error_code ec;
    std::filesystem::create_directories(img_dir_, ec);
    if (ec || !std::filesystem::is_directory(img_dir_))
        throw common::Error("cannot create the images folder " + path_utf8(img_dir_));
    return img_dir_ / utf8_path(unique);
}

namespace {
// Roughly what a read picture holds in memory: its points, texts and pixels.
std::size_t held_bytes(const metafile::Picture& picture) {
    std::size_t n = sizeof(picture);
    for (const auto& item : picture.items) {
        n += sizeof(item);
        if (auto* p = std::get_if<metafile::Path>(&item))
            for (const auto& f : p->figures) n += sizeof(f) + f.points.size() * sizeof(metafile::Point);
        else if (auto* t = std::get_if<metafile::Text>(&item)) n += t->text.size() + t->face.size();
        else n += std::get<metafile::Bitmap>(item).rgba.size();
    }
    return n;
}

std::size_t held_bytes(const ImagePlacer::Metafile& entry) { return sizeof(entry) + entry.reason.size(); }
}  // namespace

const ImagePlacer::Metafile* ImagePlacer::remember(const std::string& member, Metafile entry, std::size_t bytes) {
    // Past the bound, the pictures read before are let go: they are read again if a later
    // shape shows them (the PNG files of their bitmaps stay written).
    if (cache_bytes_ + bytes > common::MAX_PICTURE_CACHE_BYTES) release_pictures();
    cache_bytes_ += bytes;
    return &metafiles_.emplace(member, std::move(entry)).first->second;
}

void ImagePlacer::release_pictures() {
    metafiles_.clear();
    by_bytes_.clear();
    cache_bytes_ = 0;
}

const ImagePlacer::Metafile* ImagePlacer::read_metafile(const std::string& member, std::string bytes) {
    Metafile entry;
    if (auto same = by_bytes_.find(bytes); same != by_bytes_.end()) {
        entry.picture = same->second.picture;
        if (same->second.part != member) same_bytes_as_.emplace(member, same->second.part);
        return remember(member, std::move(entry), sizeof(entry));
    }
    try {
        entry.picture = std::make_shared<const metafile::Picture>(metafile::read(bytes));
    } catch (const std::exception& e) {
        entry.reason = "picture " + member + " cannot be drawn: " + e.what();
        return remember(member, std::move(entry), held_bytes(entry));
    }
    // The bytes are kept beside the picture to tell a later part with the same bytes.
    std::shared_ptr<const metafile::Picture> picture = entry.picture;
    const Metafile* kept = remember(member, std::move(entry), held_bytes(*picture) + bytes.size());
    by_bytes_.emplace(std::move(bytes), Read{std::move(picture), member});
    return kept;
}

const ImagePlacer::Metafile* ImagePlacer::metafile(const std::string& member) {
    if (auto done = metafiles_.find(member); done != metafiles_.end()) return &done->second;
    if (not_metafiles_.count(member)) return nullptr;
    auto listed = document_.part_size(member);
    if (!listed) return nullptr;
    Metafile entry;
    std::string bytes;
    // A part named as a metafile is never placed as an IMAGE, which AutoCAD could not show.
    std::string lower = common::to_lower_ascii(member);
    bool named_metafile = lower.ends_with(".emf") || lower.ends_with(".wmf");
    // Any other part is told apart by its first bytes: a PNG or JPEG is then inflated only once,
    // when it is copied out.
    if (!named_metafile) {
        std::optional<std::string> head;
        try {
            head = document_.read_part_head(member, metafile::SNIFF_BYTES);
        } catch (const std::exception&) {
            return nullptr;
        }
        if (!head) return nullptr;
        if (metafile::sniff(*head) == metafile::Format::other) {
            not_metafiles_.insert(member);
            return nullptr;
        }
    }
    try {
        if (*listed > common::MAX_METAFILE_BYTES) throw common::Error("over " + std::string(common::MAX_METAFILE_TEXT));
        document_.read_part(member, [&](std::string_view chunk) {
            if (bytes.size() + chunk.size() > common::MAX_METAFILE_BYTES)
                throw common::Error("over " + std::string(common::MAX_METAFILE_TEXT));
            bytes.append(chunk);
        });
    } catch (const std::exception& e) {
        // Too large or unreadable: when it names a metafile, it is one that cannot be drawn.
        if (!named_metafile) return nullptr;
        entry.reason = "picture " + member + " cannot be read (" + e.what() + ")";
        return remember(member, std::move(entry), held_bytes(entry));
    }
    if (metafile::sniff(bytes) == metafile::Format::other) {
        if (!named_metafile) {
            not_metafiles_.insert(member);
            return nullptr;
        }
        entry.reason = "picture " + member + " is damaged: it is no EMF or WMF picture";
        return remember(member, std::move(entry), held_bytes(entry));
    }
    return read_metafile(member, std::move(bytes));
}

namespace {
std::string png_of(const metafile::Bitmap& bitmap, const std::string& member) {
    std::string png;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(sink, &png, bitmap.width, bitmap.height, 4, bitmap.rgba.data(), bitmap.width * 4))
        throw common::Error("a bitmap of picture " + member + " cannot be written as PNG");
    return png;
}

// The whole file; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& file) {
    try {
        return platform::read_file(file);
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

std::filesystem::path ImagePlacer::bitmap_file(const std::string& member, std::size_t index) {
    auto key = std::pair{member, index};
    if (auto done = pngs_.find(key); done != pngs_.end()) return done->second;
    const Metafile* entry = metafile(member);
    if (!entry || !entry->picture || index >= entry->picture->items.size())
        throw common::Error("picture " + member + " has no bitmap " + std::to_string(index));
    const auto* bitmap = std::get_if<metafile::Bitmap>(&entry->picture->items[index]);
    if (!bitmap) throw common::Error("picture " + member + " has no bitmap " + std::to_string(index));

    // A part with the same bytes as one whose bitmap is written already takes a copy of its file.
    std::string png;
    if (auto same = same_bytes_as_.find(member); same != same_bytes_as_.end())
        if (auto written = pngs_.find({same->second, index}); written != pngs_.end()) png = file_bytes(written->second);
    if (png.empty()) png = png_of(*bitmap, member);
    std::string stem = safe_file_name(member);
    if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    std::filesystem::path target = free_name(stem + "_" + std::to_string(index + 1) + ".png");
    if (copied_ + png.size() > common::MAX_PACKAGE_BYTES)
        throw common::Error(std::string("the pictures of the package add up to more than ") + common::MAX_PACKAGE_TEXT);
    std::filesystem::path part = target;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            throw common::Error("cannot write " + path_utf8(part));
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw common::Error("cannot write " + path_utf8(target));
    }
    copied_ += png.size();
    used_names_.insert(common::to_lower_ascii(path_utf8(target.filename())));
    pngs_[key] = target;
    return target;
}

namespace {
// The part of a picture spread over (x, y, width, height) that the box (0, 0)-`shown` shows, as
// IMAGE clip corners in pixels from the top-left (a mirrored placement turns the picture's
// bottom to the box's top).
std::pair<dxf::Vec2, dxf::Vec2> clip_pixels(double x, double y, double width, double height, dxf::Vec2 shown,
                                            bool mirrored, int px_w, int px_h) {
    auto fraction_x = [&](double v) { return (std::clamp(v, x, x + width) - x) / width; };
    auto fraction_y = [&](double v) {
        double f = (std::clamp(v, y, y + height) - y) / height;  // from the picture's bottom
        return mirrored ? f : 1 - f;                               // from its top
    };
    return {{fraction_x(0) * px_w - 0.5, fraction_y(0) * px_h - 0.5},
            {fraction_x(shown.x) * px_w - 0.5, fraction_y(shown.y) * px_h - 0.5}};
}
}  // namespace

bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double x, double y, double width,
                 double height, const std::string& layer, std::optional<dxf::Vec2> shown) {
    if (!ctx.images) return false;
    auto media = shape.foreign_media();
    if (!media) return false;
    // A failure while extracting leaves this step: the walk records it for the shape.
    auto file = ctx.images->extract(*media);
    if (!file) return false;

    try {
        double w = width * ctx.scale, h = height * ctx.scale;
        double rotation = direction_deg(mapping, 0.0, 0.0);
        double rad = rotation * std::numbers::pi / 180.0;
        auto [cs, sn] = cos_sin(rad);
        dxf::Vec2 u{cs, sn}, v{-u.y, u.x};
        // The picture covers the shape's box. Starting from the box centre keeps it there also
        // in a flipped shape, where the local origin lies at another corner of the box than the
        // one the picture grows from.
        dxf::Vec2 c = mapping(x + width / 2.0, y + height / 2.0);
        dxf::Vec2 insert{c.x * ctx.scale - w / 2.0 * u.x - h / 2.0 * v.x,
                         c.y * ctx.scale - w / 2.0 * u.y - h / 2.0 * v.y};
        auto [px_w, px_h] = pixel_size(*file);
        std::string file_name = path_utf8(ctx.images->folder().filename()) + "/" + path_utf8(file->filename());
        std::string def = ctx.doc.add_image_def(file_name, px_w, px_h);
        dxf::Attribs attribs;
        attribs.layer = layer;
        dxf::ImageShow show;
        if (shown) show.clip = clip_pixels(x, y, width, height, *shown, mapping.mirrored(), px_w, px_h);
        ctx.doc.add_image(def, insert, w, h, rotation, attribs, show);
    } catch (const std::exception& e) {
        ctx.report.errors.push_back({shape.id(), "image: " + std::string(e.what())});
        return false;
    }
    ++ctx.report.images;
    return true;
}

bool place_image(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width, double height,
                 const std::string& layer) {
    return place_image(ctx, shape, mapping, 0.0, 0.0, width, height, layer);
}
}  // namespace converter
