// vsdx/sections.cpp — sections merged row by row along a shape's inheritance chain, geometry
// sections in Visio's order.
#include "vsdx/detail/document_builder.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/error.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

namespace {
void set_cell(Cells& cells, std::string_view name, CellView value) {
    for (auto& [n, v] : cells)
        if (n == name) {
            v = value;
            return;
        }
    cells.emplace_back(name, value);
}

// The attributes a merge reads of a Cell or Row element, each the first of its name as
// attribute() finds it, gathered in one pass: this runs for every cell of every section read.
struct MergeAttributes {
    const char *n = nullptr, *v = nullptr, *u = nullptr, *f = nullptr, *ix = nullptr, *del = nullptr, *t = nullptr;
    explicit MergeAttributes(pugi::xml_node node) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            const char** slot = nullptr;
            if (name[0] != '\0' && name[1] == '\0') {
                switch (name[0]) {
                case 'N': slot = &n; break;
                case 'V': slot = &v; break;
                case 'U': slot = &u; break;
                case 'F': slot = &f; break;
                case 'T': slot = &t; break;
                default: break;
                }
            } else if (std::strcmp(name, "IX") == 0) {
                slot = &ix;
            } else if (std::strcmp(name, "Del") == 0) {
                slot = &del;
            }
            if (slot && !*slot) *slot = a.value();
        }
    }
    static std::string_view text(const char* s) { return s ? std::string_view(s) : std::string_view(); }
};

// Row and section indexes from the IX text: absent or empty is 0, anything not whole is a
// broken file.
long long index_text(std::string_view text) {
    if (text.empty()) return 0;
    auto v = common::parse_int(text);
    if (!v) throw common::Error("index is not a whole number: " + std::string(text));
    return *v;
}
long long index_of(pugi::xml_node node) { return index_text(node.attribute("IX").value()); }

// The number of child elements of `node`: at least as many as its cells or rows, and quicker
// to count than those by name. (Shape parts keep blank text between elements: not counted.)
std::size_t count_children(pugi::xml_node node) {
    std::size_t n = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

// The non-empty cells of `element` laid over `into`.
void overlay_cells(Cells& into, pugi::xml_node element) {
    // Most rows are met once: sized at once, they are not grown cell by cell.
    if (into.empty()) into.reserve(count_children(element));
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (!is(c, "Cell")) continue;
        MergeAttributes a(c);
        if (a.v && *a.v)
            set_cell(into, MergeAttributes::text(a.n),
                     CellView{a.v, MergeAttributes::text(a.u), MergeAttributes::text(a.f)});
    }
}

// Lays one Section element over the merged section: rows by IX (or by N for named rows); a
// row with Del='1' removes the row of the same key.
void overlay_section(Section& into, pugi::xml_node sec) {
    overlay_cells(into.cells, sec);
    if (into.rows.empty()) into.rows.reserve(count_children(sec));
    for (pugi::xml_node r = sec.first_child(); r; r = r.next_sibling()) {
        if (!is(r, "Row")) continue;
        MergeAttributes attrs(r);
        std::string_view row_name = MergeAttributes::text(attrs.n);
        long long ix = row_name.empty() ? index_text(MergeAttributes::text(attrs.ix)) : 0;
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
        if (MergeAttributes::text(attrs.del) == "1") {
            if (present) into.rows.erase(pos);
            continue;
        }
        if (!present) {
            Row fresh;
            fresh.index = ix;
            fresh.name = row_name;
            pos = into.rows.insert(pos, std::move(fresh));
        }
        std::string_view t = MergeAttributes::text(attrs.t);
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

std::vector<Section> DocumentBuilder::merge_geometry(const Shape& from, int levels) {
    std::vector<Section> merged;
    std::vector<SectionSource> chain;
    int depth = 0;
    for (const Shape* s = &from; s && depth < levels; s = s->master_shape_, ++depth)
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

// Instances that hold no geometry of their own (stencil shapes placed unchanged) share the
// geometry merged once for their master shape when the document was opened. Only where two or
// more do: for one, merging it once when drawn is cheaper, and holds no memory.
void DocumentBuilder::share_inherited_geometry(std::size_t first_page_shape, std::size_t end_of_page_shapes) {
    std::unordered_map<const Shape*, std::vector<const Shape*>> plain;  // master shape -> such instances
    for (std::size_t i = first_page_shape; i < end_of_page_shapes; ++i) {
        const Shape& s = impl.shapes[i];
        if (!s.master_shape_ || !s.indexed_) continue;
        bool own = false;
        for (const void* p : s.sections_)
            own = own || starts_with(cell_node(p).attribute("N").value(), "Geometry");
        if (!own) plain[s.master_shape_].push_back(&s);
    }
    for (const auto& [master_shape, instances] : plain) {
        if (instances.size() < 2) continue;
        std::vector<Section> merged;
        try {
            // An instance's chain is its master shape's, one level shorter.
            merged = merge_geometry(*master_shape, kMaxCellChain - 1);
        } catch (const common::Error&) {
            continue;  // a broken index is reported for each shape that draws it, as without sharing
        }
        const std::vector<Section>& shared = impl.master_geometry.emplace(master_shape, std::move(merged)).first->second;
        for (const Shape* s : instances) impl.inherited_geometry.emplace(s, &shared);
    }
}

std::vector<Section> Shape::geometry() const {
    if (doc_ && doc_->impl_) {
        const auto& shared = doc_->impl_->inherited_geometry;
        if (auto it = shared.find(this); it != shared.end()) return *it->second;
    }
    return DocumentBuilder::merge_geometry(*this, kMaxCellChain);
}
}  // namespace vsdx
