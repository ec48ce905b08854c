// vsdx/cells.cpp — which cells a lookup finds where: style kinds, row 0 of the text sections,
// and the sorted cell index of an element.
#include "vsdx/detail/cells.hpp"

#include "common/numbers.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx::detail {
namespace {
// Names that section_of places in row 0 of a Character section rather than among an element's
// direct cells. The list is checked before kParaCells, so a name in both would count as Character.
constexpr std::string_view kCharCells[] = {
    "Font", "Color", "Style", "Case", "Pos", "FontScale", "Size", "Letterspace", "DblUnderline", "Overline",
    "Strikethru", "DoubleStrikethrough", "ColorTrans", "AsianFont", "ComplexScriptFont", "ComplexScriptSize",
    "LangID", "RTLText", "UseVertical", "LocalizeFont", "Perpendicular"};
constexpr std::string_view kParaCells[] = {
    "IndFirst", "IndLeft", "IndRight", "SpLine", "SpBefore", "SpAfter", "HorzAlign", "Bullet", "BulletStr",
    "BulletFont", "BulletFontSize", "TextPosAfterBullet", "Flags"};
// Text-block cells count as Text for kind_of, but section_of does not list them, so they are only
// ever read as direct cells and never from a section row.
constexpr std::string_view kTextBlockCells[] = {
    "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "VerticalAlign", "TextBkgnd", "TextBkgndTrans",
    "DefaultTabStop", "TextDirection"};
}  // namespace

CellSection section_of(std::string_view name) {
    for (auto n : kCharCells)
        if (n == name) return CellSection::Character;
    for (auto n : kParaCells)
        if (n == name) return CellSection::Paragraph;
    return CellSection::None;
}

// The order of the tests decides. A Line or QuickStyleLine prefix is tried first, then the fill
// and shadow prefixes, then the character, paragraph and text-block lists. For example,
// "LineColor" gives Line, "ShdwPattern" gives Fill, "Size" gives Text and "Width" gives Unknown.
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

// Unknown falls into the default case as well, so it also names TextStyle.
const char* style_attr(StyleKind k) {
    switch (k) {
        case StyleKind::Line: return "LineStyle";
        case StyleKind::Fill: return "FillStyle";
        default: return "TextStyle";
    }
}

// Returns the first Row whose IX is missing, empty or parses to 0, and otherwise the first Row of
// all. Rows IX=1 then IX=0 give the second row, while rows IX=2 and IX=3 give the IX=2 row. With
// no Row at all the result is a null node.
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

// A cell with the right name but a missing or empty V is passed over, so a later cell of the same
// name can still be found.
pugi::xml_node scan_own_cell(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (!is(c, "Cell") || name != c.attribute("N").value()) continue;
        pugi::xml_attribute v = c.attribute("V");
        if (v && *v.value()) return c;
    }
    return {};
}

// Every section with the matching N is tried in document order, and the first whose row 0 holds a
// non-empty cell of that name wins.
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

template <class Keep>
void CellMap::add_cells(pugi::xml_node node, Keep keep) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (!is(c, "Cell")) continue;
        // N and V in one pass over the attributes, each the first of its name.
        const char *n = nullptr, *v = nullptr;
        for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            // Only single-letter attribute names can be N or V, so a name such as "NS" is skipped
            // without comparing it.
            if (name[0] == '\0' || name[1] != '\0') continue;
            if (name[0] == 'N' && !n) n = a.value();
            else if (name[0] == 'V' && !v) v = a.value();
        }
        // Cells without a non-empty V are never indexed, the same rule scan_own_cell keeps. A cell
        // without N is indexed under the empty name.
        if (!v || !*v) continue;
        std::string_view name = n ? n : "";
        if (keep(name)) cells_.emplace_back(name, c.internal_object());
    }
}

void CellMap::add_direct(pugi::xml_node node) {
    // Everything from `before` on counts as new for merge_from, so the cells already held keep
    // precedence over these.
    std::size_t before = cells_.size();
    add_cells(node, [](std::string_view) { return true; });
    merge_from(before);
}

void CellMap::add_sections(pugi::xml_node node) {
    std::size_t before = cells_.size();
    for (pugi::xml_node s = node.first_child(); s; s = s.next_sibling()) {
        if (!is(s, "Section")) continue;
        std::string_view sec_name = s.attribute("N").value();
        // The two sections' cell names differ, so their order among each other does not matter.
        CellSection sec = sec_name == "Character"   ? CellSection::Character
                          : sec_name == "Paragraph" ? CellSection::Paragraph
                                                    : CellSection::None;
        if (sec == CellSection::None) continue;
        // The keep filter takes only names belonging to this section. For example, a "LeftMargin"
        // cell in a Character row is dropped, because section_of gives None for it.
        if (pugi::xml_node row = row_zero(s))
            add_cells(row, [sec](std::string_view n) { return section_of(n) == sec; });
    }
    merge_from(before);
}

void CellMap::merge_from(std::size_t before) {
    auto mid = cells_.begin() + static_cast<std::ptrdiff_t>(before);
    auto less = [](const Entry& a, const Entry& b) { return name_less(a.first, b.first); };
    // Both branches are stable, so new entries that share a name stay in element order and the
    // first of them is the one unique keeps.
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

void CellMap::merge_sorted(std::size_t before) {
    auto mid = cells_.begin() + static_cast<std::ptrdiff_t>(before);
    // inplace_merge is stable, so where names are equal the held entries from before `mid` come
    // ahead of the new ones. If a shape's "Size" is held and its master adds "Size", the shape's
    // entry is first in the run.
    std::inplace_merge(cells_.begin(), mid, cells_.end(),
                       [](const Entry& a, const Entry& b) { return name_less(a.first, b.first); });
    // unique keeps the first entry of each run of equal names. After the stable merge this is the
    // earliest entry added, which is how a nearer element's cell wins.
    cells_.erase(std::unique(cells_.begin(), cells_.end(),
                             [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                 cells_.end());
}
}  // namespace vsdx::detail
