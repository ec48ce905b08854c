#include "vsdx/reader.hpp"

#include <zip.h>

#include <pugixml.hpp>

#include <algorithm>
#include <deque>
#include <fstream>
#include <unordered_map>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

namespace vsdx {
namespace {
// A part that inflates beyond this is refused: no real drawing comes near it, and counting
// the bytes actually inflated keeps a hostile archive from exhausting memory.
constexpr std::size_t kMaxPartBytes = common::MAX_MEMBER_BYTES;
// Bounds every walk along master shapes and parent styles, which real files keep short
// but hostile ones can make circular.
constexpr int kMaxInheritDepth = 16;
// A shape's cells are read from the shape and at most three levels of masters, as the
// converter's own cell lookup reads them; the reader's lookup must not reach farther.
constexpr int kMaxCellChain = 4;

constexpr const char* kRelNs = "relationships/";

// Element names are matched without their prefix: files come with the Visio namespace as
// default namespace, with a prefix, or (from some writers) with none at all.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
bool is(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && local_name(node.name()) == name;
}
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (is(c, name)) return c;
    return {};
}
// The attribute whose local name is `name` ("r:id", or a bare "id" in files without prefixes).
pugi::xml_attribute attr_local(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == name) return a;
    return {};
}
std::optional<std::string> attr_text(pugi::xml_node node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}
// The direct child Cell named `name` whose V is present and not empty.
pugi::xml_node scan_own_cell(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (!is(c, "Cell") || name != c.attribute("N").value()) continue;
        pugi::xml_attribute v = c.attribute("V");
        if (v && *v.value()) return c;
    }
    return {};
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

enum class StyleKind { Line, Fill, Text, Unknown };
enum class CellSection { None, Character, Paragraph };

constexpr std::string_view kCharCells[] = {
    "Font", "Color", "Style", "Case", "Pos", "FontScale", "Size", "Letterspace", "DblUnderline", "Overline",
    "Strikethru", "DoubleStrikethrough", "ColorTrans", "AsianFont", "ComplexScriptFont", "ComplexScriptSize",
    "LangID", "RTLText", "UseVertical", "LocalizeFont", "Perpendicular"};
constexpr std::string_view kParaCells[] = {
    "IndFirst", "IndLeft", "IndRight", "SpLine", "SpBefore", "SpAfter", "HorzAlign", "Bullet", "BulletStr",
    "BulletFont", "BulletFontSize", "TextPosAfterBullet", "Flags"};
constexpr std::string_view kTextBlockCells[] = {
    "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "VerticalAlign", "TextBkgnd", "TextBkgndTrans",
    "DefaultTabStop", "TextDirection"};

CellSection section_of(std::string_view name) {
    for (auto n : kCharCells)
        if (n == name) return CellSection::Character;
    for (auto n : kParaCells)
        if (n == name) return CellSection::Paragraph;
    return CellSection::None;
}

StyleKind kind_of(std::string_view name) {
    if (starts_with(name, "Line") || name == "BeginArrow" || name == "EndArrow" || name == "BeginArrowSize" ||
        name == "EndArrowSize" || name == "Rounding" || name == "CompoundType" || starts_with(name, "QuickStyleLine"))
        return StyleKind::Line;
    if (starts_with(name, "Fill") || starts_with(name, "Shdw") || starts_with(name, "ShapeShdw") ||
        starts_with(name, "QuickStyleFill") || starts_with(name, "QuickStyleShadow") ||
        starts_with(name, "QuickStyleEffects"))
        return StyleKind::Fill;
    if (section_of(name) != CellSection::None) return StyleKind::Text;
    for (auto n : kTextBlockCells)
        if (n == name) return StyleKind::Text;
    return StyleKind::Unknown;
}

const char* style_attr(StyleKind k) {
    switch (k) {
        case StyleKind::Line: return "LineStyle";
        case StyleKind::Fill: return "FillStyle";
        default: return "TextStyle";
    }
}

// Row 0 of a Character or Paragraph section (IX 0, else its first row) holds the
// character or paragraph defaults.
pugi::xml_node row_zero(pugi::xml_node section) {
    pugi::xml_node first;
    for (pugi::xml_node r = section.first_child(); r; r = r.next_sibling()) {
        if (!is(r, "Row")) continue;
        if (!first) first = r;
        std::string_view ix = r.attribute("IX").value();
        if (ix.empty() || common::parse_int(ix) == 0) return r;
    }
    return first;
}

pugi::xml_node scan_section_cell(pugi::xml_node node, std::string_view name) {
    CellSection sec = section_of(name);
    if (sec == CellSection::None) return {};
    std::string_view sec_name = sec == CellSection::Character ? "Character" : "Paragraph";
    for (pugi::xml_node s = node.first_child(); s; s = s.next_sibling()) {
        if (!is(s, "Section") || sec_name != s.attribute("N").value()) continue;
        if (pugi::xml_node chosen = row_zero(s))
            if (pugi::xml_node c = scan_own_cell(chosen, name)) return c;
    }
    return {};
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

struct Relationship {
    std::string type, part;
};

class Package {
public:
    Package(const std::filesystem::path& path, std::string label) : label_(std::move(label)) {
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
    ~Package() {
        if (zip_) zip_discard(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(const std::string& part) const { return locate(part) >= 0; }

    // The inflated bytes of a part; nullopt when the package has no such member.
    std::optional<std::string> read(const std::string& part) const {
        zip_int64_t idx = locate(part);
        if (idx < 0) return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        std::string data;
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            data.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 32u * 1024 * 1024)));
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(idx), 0);
        if (!f) throw common::Error(label_ + ": cannot read part " + part + " (" + zip_strerror(zip_) + ")");
        char buf[65536];
        for (;;) {
            zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                std::string msg = zip_file_strerror(f);
                zip_fclose(f);
                throw common::Error(label_ + ": cannot read part " + part + " (" + msg + ")");
            }
            if (n == 0) break;
            if (data.size() + static_cast<std::size_t>(n) > kMaxPartBytes) {
                zip_fclose(f);
                throw common::Error(label_ + ": part " + part + " is larger than " + common::MAX_MEMBER_TEXT +
                                    " when inflated; refused");
            }
            // Parts each below the limit may still add up to more than any drawing holds.
            inflated_ += static_cast<std::uint64_t>(n);
            if (inflated_ > common::MAX_PACKAGE_BYTES) {
                zip_fclose(f);
                throw common::Error(label_ + ": the package inflates to more than " + common::MAX_PACKAGE_TEXT +
                                    "; refused");
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
        if (zip_fclose(f) != 0) throw common::Error(label_ + ": cannot read part " + part + " (damaged data)");
        return data;
    }

    std::optional<std::uint64_t> size(const std::string& part) const {
        zip_int64_t idx = locate(part);
        if (idx < 0) return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return 0;  // present, size unknown: whoever reads it counts what inflates
        return st.size;
    }

    // Streams a member in chunks without holding it whole; the caller limits what it takes.
    bool stream(const std::string& part, const std::function<void(std::string_view)>& sink) const {
        zip_int64_t idx = locate(part);
        if (idx < 0) return false;
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(idx), 0);
        if (!f) throw common::Error(label_ + ": cannot read part " + part + " (" + zip_strerror(zip_) + ")");
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{f};
        std::vector<char> buf(std::size_t{1} << 16);
        for (;;) {
            zip_int64_t n = zip_fread(f, buf.data(), buf.size());
            if (n < 0) {
                const char* msg = zip_file_strerror(f);
                throw common::Error(label_ + ": cannot read part " + part + " (" + (msg ? msg : "damaged data") + ")");
            }
            if (n == 0) break;
            sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        }
        return true;
    }

private:
    zip_int64_t locate(const std::string& part) const {
        zip_int64_t idx = zip_name_locate(zip_, part.c_str(), 0);
        if (idx < 0) idx = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);  // part names ignore case
        return idx;
    }
    zip_t* zip_ = nullptr;
    std::string label_;
    mutable std::uint64_t inflated_ = 0;  // bytes inflated from every part read so far
};

struct MasterData {
    std::vector<const Shape*> top;
    std::unordered_map<std::string, const Shape*> by_id;
};

// An element's cells as a lookup answers them: its direct cells, then (for character and
// paragraph cell names) row 0 of its Character and Paragraph sections; the first non-empty
// value of a name wins. Names and values point into the parsed parts, which outlive it.
class CellMap {
public:
    const void* find(std::string_view name) const { return find_in(cells_, name); }
    // Adds the cells of `node` behind those already held (nearer elements are added first).
    void add_element(pugi::xml_node node) {
        add_direct(node);
        add_sections(node);
    }
    void add_direct(pugi::xml_node node) {
        std::size_t before = cells_.size();
        add_cells(node, [](std::string_view) { return true; });
        merge_from(before);
    }
    void add_sections(pugi::xml_node node) {
        std::size_t before = cells_.size();
        for (pugi::xml_node s = node.first_child(); s; s = s.next_sibling()) {
            if (!is(s, "Section")) continue;
            std::string_view sec_name = s.attribute("N").value();
            // The two sections' cell names differ, so their order among each other does not matter.
            CellSection sec = sec_name == "Character"   ? CellSection::Character
                              : sec_name == "Paragraph" ? CellSection::Paragraph
                                                        : CellSection::None;
            if (sec == CellSection::None) continue;
            if (pugi::xml_node row = row_zero(s))
                add_cells(row, [sec](std::string_view n) { return section_of(n) == sec; });
        }
        merge_from(before);
    }
    std::vector<std::pair<std::string_view, const void*>> release() {
        cells_.shrink_to_fit();
        return std::move(cells_);
    }
    static const void* find_in(const std::vector<std::pair<std::string_view, const void*>>& cells,
                               std::string_view name) {
        auto it = std::lower_bound(cells.begin(), cells.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.first < n; });
        return it != cells.end() && it->first == name ? it->second : nullptr;
    }
    // Adds another map's cells behind those already held.
    void add_map(const CellMap& other) {
        std::size_t before = cells_.size();
        cells_.insert(cells_.end(), other.cells_.begin(), other.cells_.end());
        merge_sorted(before);
    }

private:
    using Entry = std::pair<std::string_view, const void*>;  // name -> its Cell element
    template <class Keep>
    void add_cells(pugi::xml_node node, Keep keep) {
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (!is(c, "Cell")) continue;
            pugi::xml_attribute v = c.attribute("V");
            if (!v || !*v.value()) continue;
            std::string_view n = c.attribute("N").value();
            if (keep(n)) cells_.emplace_back(n, c.internal_object());
        }
    }
    // Entries from `before` on are newer: sorted in, each kept only where no earlier one has its name.
    void merge_from(std::size_t before) {
        auto mid = cells_.begin() + static_cast<std::ptrdiff_t>(before);
        auto less = [](const Entry& a, const Entry& b) { return a.first < b.first; };
        if (cells_.end() - mid > 64) {
            std::stable_sort(mid, cells_.end(), less);
        } else {
            // An element holds a few dozen cells: a stable insertion sort, without the
            // buffer a stable_sort allocates, is quicker for every shape of a drawing.
            for (auto i = mid; i != cells_.end(); ++i)
                for (auto j = i; j != mid && less(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
        }
        merge_sorted(before);
    }
    void merge_sorted(std::size_t before) {
        auto mid = cells_.begin() + static_cast<std::ptrdiff_t>(before);
        std::inplace_merge(cells_.begin(), mid, cells_.end(),
                           [](const Entry& a, const Entry& b) { return a.first < b.first; });
        cells_.erase(std::unique(cells_.begin(), cells_.end(),
                                 [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                     cells_.end());
    }
    std::vector<Entry> cells_;
};

// The Cell element behind an index entry.
pugi::xml_node cell_node(const void* p) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}
pugi::xml_node shape_node(const void* p) { return cell_node(p); }

CellView view_of(pugi::xml_node cell) {
    // One pass over the attributes (a cell has three or four): this runs for every cell read.
    const char *v = nullptr, *u = nullptr, *f = nullptr;  // the first of each name, as attribute() gives
    for (pugi::xml_attribute a = cell.first_attribute(); a; a = a.next_attribute()) {
        const char* n = a.name();
        if (n[0] == '\0' || n[1] != '\0') continue;
        if (n[0] == 'V' && !v) v = a.value();
        else if (n[0] == 'U' && !u) u = a.value();
        else if (n[0] == 'F' && !f) f = a.value();
    }
    return {v ? v : "", u ? u : "", f ? f : ""};
}

// Row and section indexes: absent or empty is 0, anything not whole is a broken file.
long long index_of(pugi::xml_node node) {
    std::string_view text = node.attribute("IX").value();
    if (text.empty()) return 0;
    auto v = common::parse_int(text);
    if (!v) throw common::Error("index is not a whole number: " + std::string(text));
    return *v;
}

void set_cell(Cells& cells, std::string_view name, CellView value) {
    for (auto& [n, v] : cells)
        if (n == name) {
            v = value;
            return;
        }
    cells.emplace_back(name, value);
}

// The non-empty cells of `element` laid over `into`.
void overlay_cells(Cells& into, pugi::xml_node element) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (!is(c, "Cell")) continue;
        pugi::xml_attribute v = c.attribute("V");
        if (v && *v.value()) set_cell(into, c.attribute("N").value(), view_of(c));
    }
}

// Lays one Section element over the merged section: rows by IX (or by N for named rows); a
// row with Del='1' removes the row of the same key.
void overlay_section(Section& into, pugi::xml_node sec) {
    overlay_cells(into.cells, sec);
    for (pugi::xml_node r = sec.first_child(); r; r = r.next_sibling()) {
        if (!is(r, "Row")) continue;
        std::string_view row_name = r.attribute("N").value();
        long long ix = row_name.empty() ? index_of(r) : 0;
        std::vector<Row>::iterator pos;
        bool present;
        if (!row_name.empty()) {
            pos = std::find_if(into.rows.begin(), into.rows.end(), [&](const Row& x) { return x.name == row_name; });
            present = pos != into.rows.end();
        } else {
            pos = std::lower_bound(into.rows.begin(), into.rows.end(), ix, [](const Row& x, long long i) {
                return x.name.empty() && x.index < i;
            });
            present = pos != into.rows.end() && pos->name.empty() && pos->index == ix;
        }
        if (std::string_view(r.attribute("Del").value()) == "1") {
            if (present) into.rows.erase(pos);
            continue;
        }
        if (!present) {
            Row fresh;
            fresh.index = ix;
            fresh.name = row_name;
            pos = into.rows.insert(pos, std::move(fresh));
        }
        std::string_view t = r.attribute("T").value();
        if (!t.empty()) pos->type = t;
        overlay_cells(pos->cells, r);
    }
}

// Compares the numbers formed by the decimal digits of two section names without overflowing
// on absurdly long digit runs.
std::string digits_of(std::string_view name) {
    std::string d;
    for (char ch : name)
        if (ch >= '0' && ch <= '9') d += ch;
    auto first = d.find_first_not_of('0');
    return first == std::string::npos ? std::string{} : d.substr(first);
}
bool digits_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

long long whole_or_zero(std::string_view text) {
    auto v = common::parse_int(text);
    return v ? *v : 0;
}

// "#RRGGBB" of a DrawingML colour element (srgbClr val, or a system colour's last value).
std::string drawingml_rgb(pugi::xml_node colour) {
    for (pugi::xml_node c = colour.first_child(); c; c = c.next_sibling()) {
        if (is(c, "srgbClr")) return "#" + std::string(c.attribute("val").value());
        if (is(c, "sysClr")) return "#" + std::string(c.attribute("lastClr").value());
    }
    return {};
}

// A DrawingML colour element (srgbClr, sysClr, schemeClr, ...) with its modifiers.
std::optional<ThemeColour> drawingml_colour(pugi::xml_node c) {
    ThemeColour out;
    if (is(c, "srgbClr")) out.rgb = "#" + std::string(c.attribute("val").value());
    else if (is(c, "sysClr")) out.rgb = "#" + std::string(c.attribute("lastClr").value());
    else if (is(c, "schemeClr")) out.scheme = c.attribute("val").value();
    else return std::nullopt;
    if (out.rgb.size() == 1 || (out.rgb.empty() && out.scheme.empty())) return std::nullopt;
    for (pugi::xml_node m = c.first_child(); m; m = m.next_sibling())
        if (m.type() == pugi::node_element)
            if (auto v = common::parse_int(m.attribute("val").value()))
                out.modifiers.emplace_back(std::string(local_name(m.name())), *v);
    return out;
}

// The first colour element directly under `node`.
std::optional<ThemeColour> first_colour(pugi::xml_node node) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (auto colour = drawingml_colour(c)) return colour;
    return std::nullopt;
}

// The colour a fill element draws in: solidFill's colour, a gradient's first stop; none for noFill.
std::optional<ThemeColour> fill_colour(pugi::xml_node fill) {
    if (is(fill, "solidFill")) return first_colour(fill);
    if (is(fill, "gradFill")) {
        auto first = first_colour(child(child(fill, "gsLst"), "gs"));
        if (first) first->gradient = true;
        return first;
    }
    if (is(fill, "pattFill")) return first_colour(child(fill, "fgClr"));
    return std::nullopt;
}

// The styles of one format-scheme list; `colour_of` takes one list entry to its colour.
template <class ColourOf>
std::vector<std::optional<ThemeColour>> style_list(pugi::xml_node list, ColourOf colour_of) {
    std::vector<std::optional<ThemeColour>> out;
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling())
        if (e.type() == pugi::node_element) out.push_back(colour_of(e));
    return out;
}

// Visio's theme extensions of one element (bkgnd, variant schemes): the children of its a:ext elements.
template <class Visit>
void each_extension(pugi::xml_node node, Visit visit) {
    for (pugi::xml_node ext = child(child(node, "extLst"), "ext"); ext; ext = ext.next_sibling())
        for (pugi::xml_node e = ext.first_child(); e; e = e.next_sibling())
            if (e.type() == pugi::node_element) visit(e);
}

Theme::Fonts drawingml_fonts(pugi::xml_node font) {
    Theme::Fonts f;
    f.latin = child(font, "latin").attribute("typeface").value();
    f.east_asian = child(font, "ea").attribute("typeface").value();
    f.complex = child(font, "cs").attribute("typeface").value();
    return f;
}

// The first DrawingScale and the first PageScale on the page sheets of a pages part's root.
RecordedScale scale_of_pages(pugi::xml_node pages_root) {
    RecordedScale out;
    for (pugi::xml_node p = pages_root.first_child(); p; p = p.next_sibling()) {
        if (!is(p, "Page")) continue;
        pugi::xml_node sheet = child(p, "PageSheet");
        if (!out.drawing_scale)
            if (pugi::xml_node c = scan_own_cell(sheet, "DrawingScale")) out.drawing_scale = c.attribute("V").value();
        if (!out.page_scale)
            if (pugi::xml_node c = scan_own_cell(sheet, "PageScale")) out.page_scale = c.attribute("V").value();
        if (out.drawing_scale && out.page_scale) break;
    }
    return out;
}
}  // namespace

const CellView* find_cell(const Cells& cells, std::string_view name) {
    for (const auto& [n, v] : cells)
        if (n == name) return &v;
    return nullptr;
}

const Row* Section::row(long long ix) const {
    for (const Row& r : rows)
        if (r.name.empty() && r.index == ix) return &r;
    return nullptr;
}

struct Document::Impl {
    std::unique_ptr<Package> pkg;          // kept open for the pictures
    std::deque<std::string> buffers;       // parsed in place: the documents point into these
    std::deque<pugi::xml_document> xml;
    std::deque<Shape> shapes;
    std::deque<std::string> part_names;    // what Shape::part_ points to
    std::unordered_map<std::string, MasterData> masters;
    std::unordered_map<std::string, const Master*> master_by_id;
    std::unordered_map<std::string, pugi::xml_node> styles;
    std::unordered_map<std::string_view, const Shape*> style_shapes;
    // Relationships of each page and master part, by id: how foreign shapes find their media.
    std::unordered_map<std::string, std::vector<std::pair<std::string, Relationship>>> part_rels;
    // For each style kind, every style sheet's cells with those of its parents (of that kind)
    // folded in, nearest first: a lookup that misses the shape costs one search, not a walk
    // through long style sheets.
    std::unordered_map<std::string_view, CellMap> resolved[3];
    RecordedScale recorded;
};

// Reads the package into a Document; kept apart from Document so the header stays small.
struct DocumentBuilder {
    Document& doc;
    Document::Impl& impl;
    Package& pkg;
    std::string label;
    // For each shape built, the Master attribute text of its nearest ancestor-or-self that has one.
    std::vector<const char*> context_master;

    pugi::xml_node parse(const std::string& part, bool keep_blank_text) {
        std::optional<std::string> data = pkg.read(part);
        if (!data) throw common::Error(label + ": the package lacks its part " + part);
        std::string& buf = impl.buffers.emplace_back(std::move(*data));
        pugi::xml_document& xml = impl.xml.emplace_back();
        // Blank runs between text markers are real text (a line feed between two runs),
        // so shape parts keep whitespace-only character data.
        unsigned opts = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
        if (keep_blank_text) opts |= pugi::parse_ws_pcdata;
        pugi::xml_parse_result r = xml.load_buffer_inplace(buf.data(), buf.size(), opts, pugi::encoding_auto);
        if (!r)
            throw common::Error(label + ": part " + part + " is not well-formed XML (" + r.description() +
                                " at byte " + std::to_string(r.offset) + ")");
        pugi::xml_node root = xml.document_element();
        if (!root) throw common::Error(label + ": part " + part + " is empty");
        return root;
    }

    std::vector<std::pair<std::string, Relationship>> relationships(const std::string& source_part) {
        std::vector<std::pair<std::string, Relationship>> out;
        std::string rels = rels_part_of(source_part);
        if (!pkg.has(rels)) return out;
        // Relationships are copied out, so their part is parsed into a document of its own
        // and let go rather than kept with the drawing's parts.
        std::optional<std::string> data = pkg.read(rels);
        if (!data) return out;
        pugi::xml_document xml;
        pugi::xml_parse_result parsed = xml.load_buffer_inplace(
            data->data(), data->size(), pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol, pugi::encoding_auto);
        if (!parsed)
            throw common::Error(label + ": part " + rels + " is not well-formed XML (" + parsed.description() +
                                " at byte " + std::to_string(parsed.offset) + ")");
        pugi::xml_node root = xml.document_element();
        if (!root) throw common::Error(label + ": part " + rels + " is empty");
        for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
            if (!is(r, "Relationship")) continue;
            if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
            out.push_back({r.attribute("Id").value(),
                           {r.attribute("Type").value(), resolve_target(source_part, r.attribute("Target").value())}});
        }
        return out;
    }

    static const Relationship* by_type(const std::vector<std::pair<std::string, Relationship>>& rels,
                                       std::string_view kind) {
        std::string suffix = std::string(kRelNs) + std::string(kind);
        for (const auto& [id, rel] : rels)
            if (ends_with(rel.type, suffix)) return &rel;
        return nullptr;
    }
    static const Relationship* by_id(const std::vector<std::pair<std::string, Relationship>>& rels,
                                     std::string_view id) {
        for (const auto& [rid, rel] : rels)
            if (rid == id) return &rel;
        return nullptr;
    }

    Shape& new_shape(pugi::xml_node n, const std::string* part, Shape* parent, const char* context) {
        Shape& s = impl.shapes.emplace_back();
        s.node_ = n.internal_object();
        s.part_ = part;
        s.type_ = n.attribute("Type").value();
        s.id_ = n.attribute("ID").value();
        s.parent_ = parent;
        s.doc_ = &doc;
        context_master.push_back(context);
        return s;
    }

    // Builds the shape tree below `container` (a page's or master's contents) without
    // recursion, so nesting depth costs heap, not stack. Depth is not limited here: the
    // page walk cuts off hostile nesting shape by shape, keeping the rest of the drawing.
    void build_shapes(pugi::xml_node container, const std::string* part, std::vector<const Shape*>& top,
                      MasterData* master, const std::string& where) {
        std::size_t count = 0;
        struct Pending {
            pugi::xml_node shapes;
            Shape* parent;
            const char* context;
        };
        std::vector<Pending> stack;
        for (pugi::xml_node s = container.first_child(); s; s = s.next_sibling())
            if (is(s, "Shapes")) stack.push_back({s, nullptr, nullptr});
        // Later Shapes elements of the container are pushed last; reverse so the first comes first.
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            Pending p = stack.back();
            stack.pop_back();
            std::vector<const Shape*>& out = p.parent ? p.parent->children_ : top;
            std::size_t first_pending = stack.size();
            for (pugi::xml_node n = p.shapes.first_child(); n; n = n.next_sibling()) {
                if (!is(n, "Shape")) continue;
                // Each shape costs memory however little it draws; a part made of nothing but
                // shapes would otherwise fill memory long before its size limit.
                if (++count > common::MAX_SHAPES_PER_PAGE)
                    throw common::Error(label + ": " + where + " holds more than " + common::MAX_SHAPES_TEXT +
                                        " shapes; refused");
                pugi::xml_attribute m = n.attribute("Master");
                const char* ctx = m ? m.value() : p.context;
                Shape& s = new_shape(n, part, p.parent, ctx);
                out.push_back(&s);
                if (master && !s.id_.empty()) master->by_id.emplace(s.id_, &s);
                for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                    if (is(c, "Shapes")) stack.push_back({c, &s, ctx});
            }
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_pending), stack.end());
        }
    }

    void resolve_master_shapes() {
        std::size_t i = 0;
        for (Shape& s : impl.shapes) {
            const char* ctx = context_master[i++];
            pugi::xml_node node = shape_node(s.node_);
            pugi::xml_attribute own = node.attribute("Master");
            pugi::xml_attribute ms = node.attribute("MasterShape");
            auto find_master = [&](const char* id) -> const MasterData* {
                if (!id) return nullptr;
                auto it = impl.masters.find(id);
                return it == impl.masters.end() ? nullptr : &it->second;
            };
            if (ctx)
                if (auto m = impl.master_by_id.find(ctx); m != impl.master_by_id.end()) s.master_ = m->second;
            if (ms) {
                const MasterData* md = find_master(ctx);
                if (md) {
                    auto it = md->by_id.find(ms.value());
                    if (it != md->by_id.end() && it->second != &s) s.master_shape_ = it->second;
                }
            } else if (own) {
                const MasterData* md = find_master(own.value());
                if (md && md->top.size() == 1 && md->top[0] != &s) s.master_shape_ = md->top[0];
            }
        }
    }

    // The relationships of a part that holds shapes, kept for its foreign shapes. Damaged ones
    // only cost that part its pictures: the shapes draw their geometry instead.
    const std::string* shape_part(const std::string& part) {
        const std::string& name = impl.part_names.emplace_back(part);
        try {
            auto rels = relationships(part);
            if (!rels.empty()) impl.part_rels.emplace(part, std::move(rels));
        } catch (const common::Error&) {
        }
        return &name;
    }

    void read_masters(const std::string& masters_part) {
        pugi::xml_node root = parse(masters_part, false);
        auto rels = relationships(masters_part);
        std::size_t count = 0;
        for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) count += is(m, "Master");
        doc.masters_.reserve(count);  // shapes point at their Master: no reallocation below
        for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) {
            if (!is(m, "Master")) continue;
            std::string id = m.attribute("ID").value();
            Master& info = doc.masters_.emplace_back();
            info.id_ = id;
            info.name_u_ = m.attribute("NameU").value();
            info.name_ = *m.attribute("Name").value() ? m.attribute("Name").value() : info.name_u_;
            impl.master_by_id.emplace(id, &info);
            MasterData& md = impl.masters[id];
            pugi::xml_node rel = child(m, "Rel");
            if (!rel) continue;  // a master without contents has no shapes
            const Relationship* r = by_id(rels, attr_local(rel, "id").value());
            if (!r) throw common::Error(label + ": master " + id + " refers to a missing relationship");
            pugi::xml_node contents = parse(r->part, true);
            build_shapes(contents, shape_part(r->part), md.top, &md, "master " + id);
            info.shapes_ = md.top;
        }
    }

    void read_layers(Page& page) {
        auto layers = page.sheet_->section("Layer");
        if (!layers) return;
        for (const Row& r : layers->rows) {
            Layer l;
            l.index = r.index;
            if (const CellView* n = r.cell("Name")) l.name = n->value;
            auto get = [&](std::string_view cell_name) -> std::optional<CellView> {
                const CellView* c = r.cell(cell_name);
                return c ? std::optional<CellView>(*c) : std::nullopt;
            };
            l.visible = get("Visible");
            l.print = get("Print");
            l.lock = get("Lock");
            l.color = get("Color");
            page.layers_.push_back(l);
        }
    }

    void read_pages(const std::string& pages_part) {
        pugi::xml_node root = parse(pages_part, false);
        impl.recorded = scale_of_pages(root);
        auto rels = relationships(pages_part);
        for (pugi::xml_node p = root.first_child(); p; p = p.next_sibling()) {
            if (!is(p, "Page")) continue;
            Page& page = doc.pages_.emplace_back();
            pugi::xml_attribute name = p.attribute("Name");
            page.name_ = *name.value() ? name.value() : p.attribute("NameU").value();
            std::string_view bg = p.attribute("Background").value();
            page.background_ = bg == "1" || bg == "true";
            if (pugi::xml_node sheet = child(p, "PageSheet")) {
                page.sheet_ = &new_shape(sheet, nullptr, nullptr, nullptr);
                for (pugi::xml_node c = sheet.first_child(); c; c = c.next_sibling()) {
                    if (!is(c, "Cell")) continue;
                    std::string_view n = c.attribute("N").value();
                    if (n == "PageWidth" && !page.width_) page.width_ = attr_text(c, "V");
                    if (n == "PageHeight" && !page.height_) page.height_ = attr_text(c, "V");
                }
            }
            pugi::xml_node rel = child(p, "Rel");
            if (!rel) continue;  // a page without contents: no shapes
            const Relationship* r = by_id(rels, attr_local(rel, "id").value());
            if (!r)
                throw common::Error(label + ": page '" + page.name_ + "' refers to a missing relationship");
            page.part_name_ = r->part;
            pugi::xml_node contents = parse(r->part, true);
            build_shapes(contents, shape_part(r->part), page.shapes_, nullptr, "page '" + page.name_ + "'");
        }
    }

    void read_styles(pugi::xml_node document_root) {
        for (pugi::xml_node list = document_root.first_child(); list; list = list.next_sibling()) {
            if (!is(list, "StyleSheets")) continue;
            for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
                if (!is(s, "StyleSheet")) continue;
                impl.styles.emplace(s.attribute("ID").value(), s);
                Shape& shape = new_shape(s, nullptr, nullptr, nullptr);
                impl.style_shapes.emplace(std::string_view(s.attribute("ID").value()), &shape);
            }
        }
    }

    // The colour table, face names: small lists of the document part.
    void read_document_lists(pugi::xml_node document_root) {
        for (pugi::xml_node e = child(child(document_root, "Colors"), "ColorEntry"); e; e = e.next_sibling()) {
            if (!is(e, "ColorEntry")) continue;
            doc.colors_.push_back({whole_or_zero(e.attribute("IX").value()), e.attribute("RGB").value()});
        }
        for (pugi::xml_node f = child(child(document_root, "FaceNames"), "FaceName"); f; f = f.next_sibling()) {
            if (!is(f, "FaceName")) continue;
            std::string_view name = f.attribute("Name").value();
            if (name.empty()) name = f.attribute("NameU").value();
            doc.face_names_.push_back({whole_or_zero(f.attribute("ID").value()), name});
        }
    }

    // Theme parts are read into plain strings and let go: only their schemes are needed.
    void read_themes(const std::vector<std::pair<std::string, Relationship>>& doc_rels) {
        for (const auto& [id, rel] : doc_rels) {
            if (!ends_with(rel.type, "/theme") || !pkg.has(rel.part)) continue;
            std::optional<std::string> data = pkg.read(rel.part);
            if (!data) continue;
            pugi::xml_document xml;
            if (!xml.load_buffer_inplace(data->data(), data->size(), pugi::parse_default, pugi::encoding_auto))
                continue;  // a damaged theme only loses the theme's colours and fonts
            Theme theme;
            theme.part = rel.part;
            pugi::xml_node elements = child(xml.document_element(), "themeElements");
            for (pugi::xml_node c = child(elements, "clrScheme").first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element) {
                    std::string rgb = drawingml_rgb(c);
                    if (!rgb.empty()) theme.colours.emplace_back(std::string(local_name(c.name())), rgb);
                }
            pugi::xml_node scheme = child(elements, "clrScheme");
            each_extension(scheme, [&](pugi::xml_node e) {
                if (is(e, "bkgnd")) {
                    std::string rgb = drawingml_rgb(e);
                    if (!rgb.empty()) theme.colours.emplace_back("bkgnd", rgb);
                } else if (is(e, "variationClrSchemeLst")) {
                    for (pugi::xml_node v = child(e, "variationClrScheme"); v; v = v.next_sibling()) {
                        if (!is(v, "variationClrScheme")) continue;
                        std::vector<std::string> colours(7);
                        for (int k = 0; k < 7; ++k)
                            colours[static_cast<std::size_t>(k)] = drawingml_rgb(child(v, "varColor" + std::to_string(k + 1)));
                        theme.variant_colours.push_back(std::move(colours));
                    }
                }
            });
            pugi::xml_node format = child(elements, "fmtScheme");
            theme.fill_styles = style_list(child(format, "fillStyleLst"), fill_colour);
            theme.line_styles = style_list(child(format, "lnStyleLst"), [](pugi::xml_node ln) { return fill_colour(child(ln, "solidFill")); });
            theme.effect_styles = style_list(child(format, "effectStyleLst"), [](pugi::xml_node effect) {
                return first_colour(child(child(effect, "effectLst"), "outerShdw"));
            });
            each_extension(elements, [&](pugi::xml_node e) {
                if (!is(e, "variationStyleSchemeLst")) return;
                for (pugi::xml_node v = child(e, "variationStyleScheme"); v; v = v.next_sibling()) {
                    if (!is(v, "variationStyleScheme")) continue;
                    std::vector<std::vector<long long>> rows;
                    for (pugi::xml_node r = child(v, "varStyle"); r; r = r.next_sibling())
                        if (is(r, "varStyle"))
                            rows.push_back({whole_or_zero(r.attribute("fillIdx").value()), whole_or_zero(r.attribute("lineIdx").value()),
                                            whole_or_zero(r.attribute("effectIdx").value()), whole_or_zero(r.attribute("fontIdx").value())});
                    theme.variant_styles.push_back(std::move(rows));
                }
            });
            pugi::xml_node fonts = child(elements, "fontScheme");
            theme.major = drawingml_fonts(child(fonts, "majorFont"));
            theme.minor = drawingml_fonts(child(fonts, "minorFont"));
            doc.themes_.push_back(std::move(theme));
        }
    }

    // Each style sheet's own cells, while the style sheets are being resolved.
    std::unordered_map<std::string_view, CellMap> own_styles;

    const CellMap& own_style(const std::string& id, pugi::xml_node node) {
        auto [it, fresh] = own_styles.try_emplace(id);
        if (fresh) it->second.add_element(node);
        return it->second;
    }

    void resolve_style(StyleKind k, std::string_view start) {
        auto& resolved = impl.resolved[static_cast<int>(k)];
        if (resolved.count(start)) return;
        const char* attr = style_attr(k);
        // The style sheets the lookup visits from `start`, and whether the walk ended by
        // itself rather than at the hop limit (where a circle of parents always ends).
        std::vector<std::unordered_map<std::string, pugi::xml_node>::const_iterator> visited;
        bool natural = false;
        std::string id(start);
        for (int hop = 0; hop < kMaxInheritDepth; ++hop) {
            auto it = impl.styles.find(id);
            if (it == impl.styles.end()) {
                natural = true;
                break;
            }
            visited.push_back(it);
            pugi::xml_attribute parent = it->second.attribute(attr);
            if (!parent || id == parent.value()) {
                natural = true;
                break;
            }
            id = parent.value();
        }
        if (visited.empty()) return;  // an unknown style sheet supplies nothing
        if (!natural) {
            CellMap out;
            for (const auto& v : visited) out.add_map(own_style(v->first, v->second));
            resolved.emplace(visited.front()->first, std::move(out));
            return;
        }
        // Each sheet's walk is the rest of this one, so each folds in its parent's result.
        for (std::size_t j = visited.size(); j-- > 0;) {
            std::string_view key = visited[j]->first;
            if (resolved.count(key)) continue;
            CellMap out = own_style(visited[j]->first, visited[j]->second);
            if (j + 1 < visited.size()) out.add_map(resolved.at(visited[j + 1]->first));
            resolved.emplace(key, std::move(out));
        }
    }

    // The cells of each style sheet a shape names, with those of its parents folded in as a
    // lookup would find them, worked out once so that lookups need not walk style sheets.
    void resolve_styles() {
        for (const Shape& s : impl.shapes)
            for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text})
                if (pugi::xml_attribute a = shape_node(s.node_).attribute(style_attr(k))) resolve_style(k, a.value());
        own_styles = {};
    }

    // Indexes the cells of every page shape and of the master shapes they inherit from;
    // master shapes no page uses (most of a stencil's) are left to a scan, should anyone ask.
    void index_cells(std::size_t first_page_shape) {
        for (std::size_t i = first_page_shape; i < impl.shapes.size(); ++i) {
            int depth = 0;
            for (Shape* s = &impl.shapes[i]; s && !s->indexed_ && depth < kMaxInheritDepth;
                 s = const_cast<Shape*>(s->master_shape_), ++depth) {
                CellMap own, sections;
                own.add_direct(shape_node(s->node_));
                sections.add_sections(shape_node(s->node_));
                s->own_cells_ = own.release();
                s->section_cells_ = sections.release();
                for (pugi::xml_node c = shape_node(s->node_).first_child(); c; c = c.next_sibling())
                    if (is(c, "Section")) s->sections_.push_back(c.internal_object());
                s->indexed_ = true;
            }
        }
    }

    void run() {
        auto root_rels = relationships("");
        const Relationship* docrel = by_type(root_rels, "document");
        if (!docrel || !pkg.has(docrel->part))
            throw common::Error(label + ": not a Visio package (it holds no Visio document)");
        pugi::xml_node document_root = parse(docrel->part, false);
        read_styles(document_root);
        read_document_lists(document_root);
        auto doc_rels = relationships(docrel->part);
        read_themes(doc_rels);
        if (const Relationship* m = by_type(doc_rels, "masters")) read_masters(m->part);
        const Relationship* pages = by_type(doc_rels, "pages");
        if (!pages) throw common::Error(label + ": the Visio document has no pages part");
        std::size_t first_page_shape = impl.shapes.size();
        read_pages(pages->part);
        resolve_master_shapes();
        index_cells(first_page_shape);
        resolve_styles();
        for (Page& page : doc.pages_)
            if (page.sheet_) read_layers(page);
        context_master = {};
    }
};

Document::~Document() = default;

std::unique_ptr<Document> Document::open(const std::filesystem::path& path) {
    std::string label = path.filename().string();
    std::unique_ptr<Document> doc(new Document());
    doc->path_ = path;
    doc->impl_ = std::make_unique<Impl>();
    doc->impl_->pkg = std::make_unique<Package>(path, label);
    DocumentBuilder{*doc, *doc->impl_, *doc->impl_->pkg, label, {}, {}}.run();
    return doc;
}

RecordedScale Document::read_recorded_scale(const std::filesystem::path& path) {
    std::string label = path.filename().string();
    Document scratch;
    scratch.impl_ = std::make_unique<Impl>();
    Package pkg(path, label);
    DocumentBuilder b{scratch, *scratch.impl_, pkg, label, {}, {}};
    auto root_rels = b.relationships("");
    const Relationship* docrel = DocumentBuilder::by_type(root_rels, "document");
    if (!docrel) throw common::Error(label + ": not a Visio package (it holds no Visio document)");
    auto doc_rels = b.relationships(docrel->part);
    const Relationship* pages = DocumentBuilder::by_type(doc_rels, "pages");
    if (!pages) throw common::Error(label + ": the Visio document has no pages part");
    return scale_of_pages(b.parse(pages->part, false));
}

RecordedScale Document::recorded_scale() const { return impl_->recorded; }

const Shape* Document::style_sheet(std::string_view id) const {
    auto it = impl_->style_shapes.find(id);
    return it == impl_->style_shapes.end() ? nullptr : it->second;
}

std::optional<std::uint64_t> Document::part_size(const std::string& part) const { return impl_->pkg->size(part); }

bool Document::read_part(const std::string& part, const std::function<void(std::string_view)>& sink) const {
    return impl_->pkg->stream(part, sink);
}

std::string_view Shape::name() const {
    pugi::xml_node n = shape_node(node_);
    std::string_view name = n.attribute("Name").value();
    return name.empty() ? std::string_view(n.attribute("NameU").value()) : name;
}

std::optional<Text> Shape::text() const {
    const Shape* s = this;
    pugi::xml_node text;
    for (int depth = 0; s && depth < kMaxInheritDepth; ++depth, s = s->master_shape_) {
        text = child(shape_node(s->node_), "Text");
        if (text) break;
    }
    if (!text) return std::nullopt;
    Text out;
    TextRun current;
    auto flush = [&] {
        if (!current.text.empty()) out.runs.push_back(current);
        current.text.clear();
    };
    // Character data of the element and everything below it; the markers start new runs and a
    // field's element holds its displayed text. Walked with an explicit stack: a hostile file
    // may nest elements deeply. A null node on the stack closes a field.
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node c = text.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
    int in_field = 0;
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        if (!n) {
            flush();
            current.field = --in_field > 0;
            continue;
        }
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            current.text += n.value();
            out.plain += n.value();
        } else if (n.type() == pugi::node_element) {
            std::string_view ln = local_name(n.name());
            long long* marker = ln == "cp" ? &current.character : ln == "pp" ? &current.paragraph
                                : ln == "tp"                    ? &current.tabs
                                                                : nullptr;
            if (marker) {
                long long ix = whole_or_zero(n.attribute("IX").value());
                if (ix != *marker) {
                    flush();
                    *marker = ix;
                }
                continue;
            }
            if (ln == "fld") {
                flush();
                current.field = true;
                ++in_field;
                stack.push_back(pugi::xml_node());
            }
            for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
        }
    }
    flush();
    // Visio's line and paragraph separators (U+2028, U+2029) break lines as a line feed does.
    for (std::size_t p = 0; (p = out.plain.find("\xE2\x80", p)) != std::string::npos;) {
        if (p + 2 < out.plain.size() && (out.plain[p + 2] == '\xA8' || out.plain[p + 2] == '\xA9'))
            out.plain.replace(p, 3, "\n");
        else
            ++p;
    }
    return out;
}

std::optional<CellView> Shape::cell(std::string_view name) const {
    // The shape and its masters first, so the answer stands on its own.
    int depth = 0;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth) {
        pugi::xml_node n = shape_node(s->node_);
        pugi::xml_node c = s->indexed_ ? cell_node(CellMap::find_in(s->own_cells_, name)) : scan_own_cell(n, name);
        if (!c) c = s->indexed_ ? cell_node(CellMap::find_in(s->section_cells_, name)) : scan_section_cell(n, name);
        if (c) return view_of(c);
    }

    if (!doc_ || !doc_->impl_) return std::nullopt;
    StyleKind kind = kind_of(name);
    for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text}) {
        if (kind != StyleKind::Unknown && k != kind) continue;
        // A shape without its own style attribute uses its master shape's.
        pugi::xml_attribute sa;
        depth = 0;
        for (const Shape* s = this; s && !sa && depth < kMaxCellChain; s = s->master_shape_, ++depth)
            sa = shape_node(s->node_).attribute(style_attr(k));
        if (!sa) continue;
        const auto& resolved = doc_->impl_->resolved[static_cast<int>(k)];
        auto it = resolved.find(std::string_view(sa.value()));
        if (it == resolved.end()) continue;
        if (const void* v = it->second.find(name)) return view_of(cell_node(v));
    }
    return std::nullopt;
}

std::optional<CellView> Shape::own_cell(std::string_view name) const {
    pugi::xml_node n = shape_node(node_);
    pugi::xml_node c = indexed_ ? cell_node(CellMap::find_in(own_cells_, name)) : scan_own_cell(n, name);
    if (c) return view_of(c);
    return std::nullopt;
}

const Shape* Shape::style_for(std::string_view name) const {
    if (!doc_) return nullptr;
    StyleKind kind = kind_of(name);
    if (kind == StyleKind::Unknown) return nullptr;
    int depth = 0;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth)
        if (pugi::xml_attribute a = shape_node(s->node_).attribute(style_attr(kind)))
            return doc_->style_sheet(a.value());
    return nullptr;
}

namespace {
// The Section children of one element of an inheritance chain: a shape's from its index, a style
// sheet's (or an unindexed shape's) by a scan.
struct SectionSource {
    pugi::xml_node node;
    const std::vector<const void*>* indexed = nullptr;
    template <class F>
    void each(F&& visit) const {
        if (indexed) {
            for (const void* p : *indexed) visit(cell_node(p));
            return;
        }
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (is(c, "Section")) visit(c);
    }
};
}  // namespace

std::optional<Section> Shape::section(std::string_view name) const {
    // The elements the section is merged from, nearest first: the shape, its master shapes, then
    // for text sections the text style sheet and its parents.
    std::vector<SectionSource> chain;
    int depth = 0;
    const char* style = nullptr;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth) {
        pugi::xml_node n = shape_node(s->node_);
        chain.push_back({n, s->indexed_ ? &s->sections_ : nullptr});
        if (!style) style = n.attribute("TextStyle").as_string(nullptr);
    }
    if (doc_ && doc_->impl_ && style && (name == "Character" || name == "Paragraph" || name == "Tabs")) {
        const auto& styles = doc_->impl_->styles;
        std::string id = style;
        for (int hop = 0; hop < kMaxInheritDepth; ++hop) {
            auto it = styles.find(id);
            if (it == styles.end()) break;
            chain.push_back({it->second});
            pugi::xml_attribute parent = it->second.attribute("TextStyle");
            if (!parent || id == parent.value()) break;
            id = parent.value();
        }
    }
    std::optional<Section> out;
    for (std::size_t i = chain.size(); i-- > 0;) {
        chain[i].each([&](pugi::xml_node sec) {
            if (name != sec.attribute("N").value()) return;
            if (!out) {
                out.emplace();
                out->name = sec.attribute("N").value();
                out->index = index_of(sec);
            }
            overlay_section(*out, sec);
        });
    }
    return out;
}

std::vector<Section> Shape::geometry() const {
    std::vector<Section> merged;
    std::vector<SectionSource> chain;
    int depth = 0;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth)
        chain.push_back({shape_node(s->node_), s->indexed_ ? &s->sections_ : nullptr});
    for (std::size_t i = chain.size(); i-- > 0;) {
        chain[i].each([&](pugi::xml_node sec) {
            std::string_view name = sec.attribute("N").value();
            if (!starts_with(name, "Geometry")) return;
            long long ix = index_of(sec);
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const Section& m) { return m.index == ix && m.name == name; });
            if (it == merged.end()) {
                Section fresh;
                fresh.name = name;
                fresh.index = ix;
                merged.push_back(std::move(fresh));
                it = merged.end() - 1;
            }
            overlay_section(*it, sec);
        });
    }
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) order.emplace_back(digits_of(merged[i].name), i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& l, const auto& r) {
        if (l.first != r.first) return digits_less(l.first, r.first);
        return merged[l.second].index < merged[r.second].index;
    });
    std::vector<Section> out;
    out.reserve(merged.size());
    for (const auto& [digits, i] : order) out.push_back(std::move(merged[i]));
    return out;
}

std::optional<std::string> Shape::foreign_media() const {
    if (!doc_ || !doc_->impl_ || !part_) return std::nullopt;
    pugi::xml_node rel = child(child(shape_node(node_), "ForeignData"), "Rel");
    if (!rel) return std::nullopt;
    auto rels = doc_->impl_->part_rels.find(*part_);
    if (rels == doc_->impl_->part_rels.end()) return std::nullopt;
    const Relationship* r = DocumentBuilder::by_id(rels->second, attr_local(rel, "id").value());
    // Foreign data may also be an ActiveX control or an embedded object: only a picture counts.
    if (!r || !(ends_with(r->type, "/image") || r->part.find("/media/") != std::string::npos)) return std::nullopt;
    return r->part;
}
}  // namespace vsdx
