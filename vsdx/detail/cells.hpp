// vsdx/detail/cells.hpp — cells as a lookup finds them: which style sheet a cell name comes
// from, the sorted cell index of an element, and the view of a Cell element.
//
// Private to vsdx/.
#pragma once
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "vsdx/reader.hpp"

namespace vsdx::detail {
// Bounds every walk along master shapes and parent styles, which real files keep short
// but hostile ones can make circular.
constexpr int kMaxInheritDepth = 16;
// A shape's cells are read from the shape and at most three levels of masters, as the
// converter's own cell lookup reads them; the reader's lookup must not reach farther.
constexpr int kMaxCellChain = 4;

enum class StyleKind { Line, Fill, Text, Unknown };
enum class CellSection { None, Character, Paragraph };

// The section whose row 0 holds a character or paragraph cell of that name, else None.
CellSection section_of(std::string_view name);
// The kind of style sheet (LineStyle, FillStyle, TextStyle) a cell of that name is inherited from.
StyleKind kind_of(std::string_view name);
// The attribute naming the style sheet of that kind.
const char* style_attr(StyleKind k);

// Row 0 of a Character or Paragraph section (IX 0, else its first row) holds the
// character or paragraph defaults.
pugi::xml_node row_zero(pugi::xml_node section);
// The direct child Cell named `name` whose V is present and not empty.
pugi::xml_node scan_own_cell(pugi::xml_node node, std::string_view name);
// The cell `name` in row 0 of the element's Character or Paragraph section, found by a scan.
pugi::xml_node scan_section_cell(pugi::xml_node node, std::string_view name);

// The Cell element behind an index entry.
inline pugi::xml_node cell_node(const void* p) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}
inline pugi::xml_node shape_node(const void* p) { return cell_node(p); }

inline CellView view_of(pugi::xml_node cell) {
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
    void add_direct(pugi::xml_node node);
    void add_sections(pugi::xml_node node);
    std::vector<std::pair<std::string_view, const void*>> release() {
        cells_.shrink_to_fit();
        return std::move(cells_);
    }
    static const void* find_in(const std::vector<std::pair<std::string_view, const void*>>& cells,
                               std::string_view name) {
        auto it = std::lower_bound(cells.begin(), cells.end(), name,
                                   [](const Entry& e, std::string_view n) { return name_less(e.first, n); });
        return it != cells.end() && it->first == name ? it->second : nullptr;
    }
    // Adds another map's cells behind those already held.
    void add_map(const CellMap& other) {
        std::size_t before = cells_.size();
        cells_.insert(cells_.end(), other.cells_.begin(), other.cells_.end());
        merge_sorted(before);
    }

    // The order of the entries: shorter names first, names of one length in byte order. Any
    // strict order serves a search, and this one mostly decides on the lengths alone.
    static bool name_less(std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }

private:
    using Entry = std::pair<std::string_view, const void*>;  // name -> its Cell element
    template <class Keep>
    void add_cells(pugi::xml_node node, Keep keep);
    // Entries from `before` on are newer: sorted in, each kept only where no earlier one has its name.
    void merge_from(std::size_t before);
    void merge_sorted(std::size_t before);
    std::vector<Entry> cells_;
};

// The style sheets a shape's cells fall back to: for each kind (Line, Fill, Text), the cells the
// sheet the shape names passes on, its parents' folded in; null where it names none.
struct StyleSet {
    std::array<const CellMap*, 3> of{};
    // The cell `name` as the sheet of its kind gives it; a name of no kind from the first of
    // the three that holds it.
    const void* find(std::string_view name) const {
        StyleKind kind = kind_of(name);
        for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text}) {
            if (kind != StyleKind::Unknown && k != kind) continue;
            if (const CellMap* sheet = of[static_cast<int>(k)])
                if (const void* v = sheet->find(name)) return v;
        }
        return nullptr;
    }
    bool operator<(const StyleSet& other) const {
        return std::lexicographical_compare(of.begin(), of.end(), other.of.begin(), other.of.end(),
                                            std::less<const CellMap*>());
    }
};
}  // namespace vsdx::detail
