// vsdx/package.cpp — the ZIP package: members inflated within limits, relationships, part names.
#include "vsdx/detail/package.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "common/text.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx::detail {
namespace {
// A part that inflates beyond this is refused: no real drawing comes near it, and counting
// the bytes actually inflated keeps a hostile archive from exhausting memory.
constexpr std::size_t kMaxPartBytes = common::MAX_MEMBER_BYTES;
// The most a part's first buffer takes on the directory's word alone; beyond it, the buffer
// grows only as the bytes actually inflate.
constexpr std::size_t kTrustedListedBytes = std::size_t{32} << 20;
// The first buffer of a part whose size the directory does not give.
constexpr std::size_t kSpareChunk = std::size_t{1} << 16;

constexpr const char* kRelNs = "relationships/";

struct MemberCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using OpenMember = std::unique_ptr<zip_file_t, MemberCloser>;

// A member opened for a partial or streamed read, closed however the reader leaves it.
OpenMember open_member(zip_t* zip, zip_int64_t idx, const std::string& label, const std::string& part) {
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(idx), 0);
    if (!f) throw common::Error(label + ": cannot read part " + part + " (" + zip_strerror(zip) + ")");
    return OpenMember(f);
}

std::string percent_decode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}
}  // namespace

// A relationship target made into a part name: relative to the folder of the source part,
// or from the package root when it starts with '/'.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string t = percent_decode(target);
    std::string base;
    if (!t.empty() && t[0] == '/') {
        t.erase(0, 1);
    } else {
        std::size_t slash = source_part.rfind('/');
        if (slash != std::string_view::npos) base = std::string(source_part.substr(0, slash + 1));
    }
    std::vector<std::string> segs;
    std::string whole = base + t;
    std::size_t pos = 0;
    while (pos <= whole.size()) {
        std::size_t next = whole.find('/', pos);
        if (next == std::string::npos) next = whole.size();
        std::string seg = whole.substr(pos, next - pos);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        pos = next + 1;
    }
    std::string out;
    for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string rels_part_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

const Relationship* relationship_by_type(const Relationships& rels, std::string_view kind) {
    std::string suffix = std::string(kRelNs) + std::string(kind);
    for (const auto& [id, rel] : rels)
        if (ends_with(rel.type, suffix)) return &rel;
    return nullptr;
}
const Relationship* relationship_by_id(const Relationships& rels, std::string_view id) {
    for (const auto& [rid, rel] : rels)
        if (rid == id) return &rel;
    return nullptr;
}

Package::Package(const std::filesystem::path& path, std::string label) : label_(std::move(label)) {
    int err = 0;
    // libzip takes file names as UTF-8 on every system (it widens them itself on Windows).
    zip_ = zip_open(common::path_utf8(path).c_str(), ZIP_RDONLY, &err);
    if (!zip_) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) throw common::Error(label_ + ": cannot open (file not found)");
        if (std::filesystem::is_directory(path, ec)) throw common::Error(label_ + ": cannot open (a folder)");
        if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS) {
            std::ifstream in(path, std::ios::binary);
            char head[512] = {};
            in.read(head, sizeof head - 1);
            std::string_view h(head, static_cast<std::size_t>(in.gcount()));
            if (h.find("<VisioDocument") != std::string_view::npos || h.find("<?xml") != std::string_view::npos)
                throw common::Error(label_ +
                                    ": not a Visio package (an older Visio XML drawing, .vdx, under a .vsdx name; "
                                    "save it again as .vsdx)");
            throw common::Error(label_ + ": not a Visio package (not a ZIP archive)");
        }
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string msg = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw common::Error(label_ + ": cannot open (" + msg + ")");
    }
}

Package::~Package() {
    if (zip_) zip_discard(zip_);
}

std::optional<PartBytes> Package::read(const std::string& part) const {
    zip_int64_t idx = locate(part);
    if (idx < 0) return std::nullopt;
    OpenMember member = open_member(zip_, idx, label_, part);
    zip_file_t* f = member.get();
    // The buffer is made at the size the directory lists, trusted only up to kTrustedListedBytes:
    // a directory that lies costs a larger buffer later, never memory the part does not fill,
    // because what inflates is counted, not what is listed.
    PartBytes bytes;
    std::size_t capacity = 0;
    auto grow = [&](std::size_t to) {
        auto larger = std::make_unique_for_overwrite<char[]>(to);
        if (bytes.size) std::memcpy(larger.get(), bytes.data.get(), bytes.size);
        bytes.data = std::move(larger);
        capacity = to;
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        grow(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, kTrustedListedBytes)));
    // Reading goes on until the reader says the member ends: only then has it checked the CRC.
    char spare[4096];
    for (;;) {
        const bool full = bytes.size == capacity;
        char* into = full ? spare : bytes.data.get() + bytes.size;
        zip_int64_t n = zip_fread(f, into, full ? sizeof spare : capacity - bytes.size);
        if (n < 0) {
            const char* msg = zip_file_strerror(f);
            throw common::Error(label_ + ": cannot read part " + part + " (" + (msg ? msg : "damaged data") + ")");
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        if (bytes.size + got > kMaxPartBytes)
            throw common::Error(label_ + ": part " + part + " is larger than " + common::MAX_MEMBER_TEXT +
                                " when inflated; refused");
        // Parts each below the limit may still add up to more than any drawing holds.
        inflated_ += got;
        if (inflated_ > common::MAX_PACKAGE_BYTES)
            throw common::Error(label_ + ": the package inflates to more than " + common::MAX_PACKAGE_TEXT +
                                "; refused");
        if (full) {
            grow(std::min(std::max(capacity * 2, kSpareChunk), kMaxPartBytes));
            std::memcpy(bytes.data.get() + bytes.size, spare, got);
        }
        bytes.size += got;
    }
    if (zip_fclose(member.release()) != 0)
        throw common::Error(label_ + ": cannot read part " + part + " (damaged data)");
    return bytes;
}

std::optional<std::uint64_t> Package::size(const std::string& part) const {
    zip_int64_t idx = locate(part);
    if (idx < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;  // present, size unknown: whoever reads it counts what inflates
    return st.size;
}

// Streams a member in chunks without holding it whole; the caller limits what it takes.
bool Package::stream(const std::string& part, const std::function<void(std::string_view)>& sink) const {
    zip_int64_t idx = locate(part);
    if (idx < 0) return false;
    const OpenMember member = open_member(zip_, idx, label_, part);
    zip_file_t* f = member.get();
    // Left uninitialised: every byte handed on is one the reader wrote.
    constexpr std::size_t CHUNK = std::size_t{1} << 16;
    auto buf = std::make_unique_for_overwrite<char[]>(CHUNK);
    for (;;) {
        zip_int64_t n = zip_fread(f, buf.get(), CHUNK);
        if (n < 0) {
            const char* msg = zip_file_strerror(f);
            throw common::Error(label_ + ": cannot read part " + part + " (" + (msg ? msg : "damaged data") + ")");
        }
        if (n == 0) break;
        sink(std::string_view(buf.get(), static_cast<std::size_t>(n)));
    }
    return true;
}

// Inflates only as far as `bytes`: the member's checksum is not reached, so a damaged member
// shows only when it is read whole.
std::optional<std::string> Package::head(const std::string& part, std::size_t bytes) const {
    zip_int64_t idx = locate(part);
    if (idx < 0) return std::nullopt;
    const OpenMember member = open_member(zip_, idx, label_, part);
    zip_file_t* f = member.get();
    std::string data(std::min(bytes, kMaxPartBytes), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        zip_int64_t n = zip_fread(f, data.data() + got, data.size() - got);
        if (n < 0) {
            const char* msg = zip_file_strerror(f);
            throw common::Error(label_ + ": cannot read part " + part + " (" + (msg ? msg : "damaged data") + ")");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    inflated_ += got;
    data.resize(got);
    return data;
}

Relationships Package::relationships(const std::string& source_part) const {
    Relationships out;
    std::string rels = rels_part_of(source_part);
    if (!has(rels)) return out;
    // Relationships are copied out, so their part is parsed into a document of its own
    // and let go rather than kept with the drawing's parts.
    std::optional<PartBytes> data = read(rels);
    if (!data) return out;
    pugi::xml_document xml;
    pugi::xml_parse_result parsed = xml.load_buffer_inplace(
        data->data.get(), data->size, pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol, pugi::encoding_auto);
    if (!parsed)
        throw common::Error(label_ + ": part " + rels + " is not well-formed XML (" + parsed.description() +
                            " at byte " + std::to_string(parsed.offset) + ")");
    pugi::xml_node root = xml.document_element();
    if (!root) throw common::Error(label_ + ": part " + rels + " is empty");
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (!is(r, "Relationship")) continue;
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        out.push_back({r.attribute("Id").value(),
                       {r.attribute("Type").value(), resolve_target(source_part, r.attribute("Target").value())}});
    }
    return out;
}

zip_int64_t Package::locate(const std::string& part) const {
    zip_int64_t idx = zip_name_locate(zip_, part.c_str(), 0);
    if (idx < 0) idx = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);  // part names ignore case
    return idx;
}
}  // namespace vsdx::detail
