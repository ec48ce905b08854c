// dxf/sections.cpp — a new document written out: one function per section (header, classes,
// tables, blocks, entities, objects) and one per table.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>

#include "dxf/document_impl.hpp"

namespace dxf {
using detail::TagWriter;

namespace {
// Written as $LASTSAVEDBY in the header.
constexpr std::string_view SAVED_BY = "Talvik Linaform";
// The font file of the Standard text style written by write_style_table.
constexpr std::string_view FONT_FILE = "arial.ttf";

// RASTERVARIABLES numbers its units differently from $INSUNITS.
int raster_units(int insunits) {
    // Maps a $INSUNITS code to the code RASTERVARIABLES group 72 expects. For example, insunits 4
    // gives 1 and insunits 10 gives 7. Any code not listed, 0 included, gives 0.
    switch (insunits) {
    case 4: return 1;   // mm
    case 5: return 2;   // cm
    case 6: return 3;   // m
    case 7: return 4;   // km
    case 1: return 5;   // in
    case 2: return 6;   // ft
    case 10: return 7;  // yd
    case 3: return 8;   // mile
    default: return 0;
    }
}

// True for $INSUNITS 4 to 7, the codes raster_units labels mm to km; write_header turns this into
// $MEASUREMENT 1, anything else into 0.
bool metric(int insunits) { return insunits >= 4 && insunits <= 7; }

// Opens a symbol table with its record count in group 70. The caller writes the records and the
// closing ENDTAB itself, and the owner 330 is "0".
void table_head(TagWriter& w, std::string_view name, std::uint64_t h, std::size_t count) {
    w.tag(0, "TABLE");
    w.tag(2, name);
    w.handle(5, h);
    w.tag(330, "0");
    w.tag(100, "AcDbSymbolTable");
    w.integer(70, static_cast<long long>(count));
}
// The common start of every table record: type, own handle, owning table, and the two subclass
// markers. handle_code is 5 except for the DIMSTYLE record, which passes 105.
void record_head(TagWriter& w, std::string_view type, std::uint64_t h, std::uint64_t owner, std::string_view marker,
                 int handle_code = 5) {
    w.tag(0, type);
    w.handle(handle_code, h);
    w.handle(330, owner);
    w.tag(100, "AcDbSymbolTableRecord");
    w.tag(100, marker);
}
// A STYLE record with a TrueType file; the family goes into the ACAD XDATA (34: regular face).
void style_record(TagWriter& w, std::uint64_t h, std::uint64_t owner, std::string_view name, std::string_view file,
                  std::string_view family) {
    // Fixed height 0, width factor 1 and last height 2.5. The ACAD XDATA is skipped when family is
    // empty, as it is for Standard.
    record_head(w, "STYLE", h, owner, "AcDbTextStyleTableRecord");
    w.tag(2, name);
    w.integer(70, 0);
    w.real(40, 0);
    w.real(41, 1);
    w.real(50, 0);
    w.integer(71, 0);
    w.real(42, 2.5);
    w.tag(3, file);
    w.tag(4, "");
    if (!family.empty()) {
        w.tag(1001, "ACAD");
        w.tag(1000, family);
        w.integer(1071, 34);
    }
}
// Each owner handle is written once as a 330 inside the reactor group, in the order given.
void reactors(TagWriter& w, std::initializer_list<std::uint64_t> owners) {
    w.tag(102, "{ACAD_REACTORS");
    for (auto o : owners) w.handle(330, o);
    w.tag(102, "}");
}
// Group 281 is 1 for a class whose instances are entities and 0 for objects; groups 91 and 280 are
// always 0.
void class_record(TagWriter& w, std::string_view dxf_name, std::string_view cpp_name, std::string_view app, int flags,
                  bool entity) {
    w.tag(0, "CLASS");
    w.tag(1, dxf_name);
    w.tag(2, cpp_name);
    w.tag(3, app);
    w.integer(90, flags);
    w.integer(91, 0);
    w.integer(280, 0);
    w.integer(281, entity ? 1 : 0);
}
// Group 73 counts the elements and group 40 sums their absolute lengths. For example, {0.5, -0.25}
// gives 73 = 2 and 40 = 0.75, and then each element follows as a 49 with a 74 of 0. An empty list
// gives a record with 73 = 0 and 40 = 0.
void ltype_record(TagWriter& w, std::uint64_t h, std::uint64_t owner, std::string_view name, std::string_view description,
                  const std::vector<double>& elements) {
    record_head(w, "LTYPE", h, owner, "AcDbLinetypeTableRecord");
    w.tag(2, name);
    w.integer(70, 0);
    w.tag(3, description);
    w.integer(72, 65);
    w.integer(73, static_cast<long long>(elements.size()));
    double total = 0;
    for (double e : elements) total += std::abs(e);
    w.real(40, total);
    for (double e : elements) {
        w.real(49, e);
        w.integer(74, 0);
    }
}
// The LAYOUT is owned by the layouts dictionary `dict` and reacts to it; its last 330 names its
// block record. The plot settings are fixed: codes 40 to 47 are 0 except 44 = 210 and 45 = 297,
// matching the A4 paper name.
void layout(TagWriter& w, std::uint64_t h, std::uint64_t dict, std::string_view name, int tab, bool model,
            std::uint64_t block_record) {
    w.tag(0, "LAYOUT");
    w.handle(5, h);
    reactors(w, {dict});
    w.handle(330, dict);
    w.tag(100, "AcDbPlotSettings");
    w.tag(1, "");
    w.tag(2, "none_device");
    w.tag(4, "ISO_A4_(210.00_x_297.00_MM)");
    w.tag(6, "");
    for (int code = 40; code <= 47; ++code) w.real(code, code == 44 ? 210 : code == 45 ? 297 : 0);
    w.real(48, 0);
    w.real(49, 0);
    w.real(140, 0);
    w.real(141, 0);
    w.real(142, 1);
    w.real(143, 1);
    // Group 70 is 1024 for the model layout and 0 for paper.
    w.integer(70, model ? 1024 : 0);
    w.integer(72, 1);
    w.integer(73, 0);
    w.integer(74, 5);
    w.tag(7, "");
    w.integer(75, 16);
    w.integer(76, 0);
    w.integer(77, 2);
    w.integer(78, 300);
    w.real(147, 1);
    w.real(148, 0);
    w.real(149, 0);
    w.tag(100, "AcDbLayout");
    w.tag(1, name);
    w.integer(70, 1);
    w.integer(71, tab);
    w.point(10, 0, 0);
    w.point(11, 420, 297);
    w.point3(12, 0, 0);
    w.point3(14, 0, 0);
    w.point3(15, 0, 0);
    w.real(146, 0);
    w.point3(13, 0, 0);
    w.point3(16, 1, 0);
    w.point3(17, 0, 1);
    w.integer(76, 0);
    w.handle(330, block_record);
}
// Used by active_view to fit the extents and written as VPORT group 41, so the fitted view and the
// viewport's ratio agree.
constexpr double ASPECT = 1.5;  // width over height of the active viewport

// Without a model box, the extents become a zero box at the origin, so $EXTMIN and $EXTMAX are
// both (0,0).
Box extents_or_origin(const std::optional<Box>& box) { return box.value_or(Box{{0, 0}, {0, 0}}); }

void begin_section(TagWriter& w, std::string_view name) {
    w.tag(0, "SECTION");
    w.tag(2, name);
}
void end_section(TagWriter& w) { w.tag(0, "ENDSEC"); }

// BLOCK, the block's entities, ENDBLK.
void block_definition(detail::Pieces& out, std::uint64_t record, std::uint64_t begin, std::uint64_t end,
                      std::string_view name, bool paper, int flags, const std::string* content) {
    // The BLOCK head goes into the current text piece, and a non-null content is added after it
    // through out.refer. ENDBLK is written through a second TagWriter taken from out.text() after
    // that call.
    TagWriter head(out.text());
    head.tag(0, "BLOCK");
    head.handle(5, begin);
    head.handle(330, record);
    head.tag(100, "AcDbEntity");
    // Paper-space blocks carry group 67 = 1 on both BLOCK and ENDBLK.
    if (paper) head.integer(67, 1);
    head.tag(8, "0");
    head.tag(100, "AcDbBlockBegin");
    head.tag(2, name);
    head.integer(70, flags);
    head.point3(10, 0, 0);
    head.tag(3, name);
    head.tag(1, "");
    if (content) out.refer(*content);
    TagWriter w(out.text());
    w.tag(0, "ENDBLK");
    w.handle(5, end);
    w.handle(330, record);
    w.tag(100, "AcDbEntity");
    if (paper) w.integer(67, 1);
    w.tag(8, "0");
    w.tag(100, "AcDbBlockEnd");
}

// A dictionary owned by another one (type DICTIONARY or ACDBDICTIONARYWDFLT), up to its entries.
void owned_dictionary(TagWriter& w, std::string_view type, std::uint64_t h, std::uint64_t owner) {
    // The owner appears both as the sole reactor and as the 330 owner. The caller appends the
    // 3/350 entry pairs right after.
    w.tag(0, type);
    w.handle(5, h);
    reactors(w, {owner});
    w.handle(330, owner);
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);
}
}  // namespace

// The file is built as a list of pieces: block contents and entity chunks are referred to rather
// than copied, while everything else is appended to the text piece current at that moment. The
// sections must therefore be written in this order, and the reserve is only an estimate of the
// fixed text.
detail::Pieces Document::Impl::write_pieces() const {
    detail::Pieces out;
    std::string& head = out.text();
    head.reserve(24000 + 200 * (layers.size() + linetypes.size()));
    write_header(head);
    write_classes(head);
    write_tables(head);
    write_blocks(out);
    write_entities(out);
    write_objects(out.text());
    TagWriter(out.text()).tag(0, "EOF");
    return out;
}

// Two passes over pieces.order: the first adds up the sizes so the result is allocated once, the
// second appends each piece in order.
std::string Document::Impl::write_document() const {
    detail::Pieces pieces = write_pieces();
    std::size_t size = 0;
    for (const std::string* p : pieces.order) size += p->size();
    std::string out;
    out.reserve(size);
    for (const std::string* p : pieces.order) out += *p;
    return out;
}

// The view that shows the extents; an empty drawing shows a sheet of 150 x 100 from the origin.
Document::Impl::View Document::Impl::active_view() const {
    // For extents x 0..300 and y 0..100: ew is 300, eh is 100 and ew/ASPECT is 200, so view_h =
    // 200 × 1.05 = 210 and the centre is (150,50). With no model box, view_h falls to 100 and the
    // centre to (75,50).
    const std::optional<Box> model = model_box();
    Box ext = extents_or_origin(model);
    double ew = ext.max.x - ext.min.x, eh = ext.max.y - ext.min.y;
    double view_h = std::max(eh, ew / ASPECT) * 1.05;
    // NaN also fails the > test. A model box of zero size keeps its own centre with height 1.
    if (!(view_h > 0) || !std::isfinite(view_h)) view_h = !model ? 100 : 1;
    Vec2 view_c{(ext.min.x + ext.max.x) / 2, (ext.min.y + ext.max.y) / 2};
    if (!model) view_c = {view_h * ASPECT / 2, view_h / 2};
    return {view_c, view_h};
}

void Document::Impl::write_header(std::string& out) const {
    TagWriter w(out);
    // Uses the same model_box as active_view, so the header extents and the active viewport agree.
    Box ext = extents_or_origin(model_box());
    begin_section(w, "HEADER");
    w.tag(9, "$ACADVER");
    w.tag(1, "AC1027");
    w.tag(9, "$DWGCODEPAGE");
    w.tag(3, "ANSI_1252");
    w.tag(9, "$LASTSAVEDBY");
    w.tag(1, SAVED_BY);
    // Each custom property is a pair of header variables, tag first and value second, in the
    // container's order.
    for (const auto& [tag, value] : custom) {
        w.tag(9, "$CUSTOMPROPERTYTAG");
        w.tag(1, tag);
        w.tag(9, "$CUSTOMPROPERTY");
        w.tag(1, value);
    }
    w.tag(9, "$INSBASE");
    w.point3(10, 0, 0);
    w.tag(9, "$EXTMIN");
    w.point3(10, ext.min.x, ext.min.y);
    w.tag(9, "$EXTMAX");
    w.point3(10, ext.max.x, ext.max.y);
    w.tag(9, "$LTSCALE");
    w.real(40, ltscale);
    w.tag(9, "$INSUNITS");
    w.integer(70, insunits);
    w.tag(9, "$MEASUREMENT");
    w.integer(70, metric(insunits) ? 1 : 0);
    w.tag(9, "$LWDISPLAY");
    w.integer(290, lwdisplay ? 1 : 0);
    w.tag(9, "$HANDSEED");
    // $HANDSEED takes `next` as it stands when the header is written.
    w.handle(5, next);
    end_section(w);
}

// The classes of the objects the file holds; the raster ones only when it places images.
void Document::Impl::write_classes(std::string& out) const {
    TagWriter w(out);
    begin_section(w, "CLASSES");
    class_record(w, "ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, false);
    class_record(w, "ACDBPLACEHOLDER", "AcDbPlaceHolder", "ObjectDBX Classes", 0, false);
    class_record(w, "LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, false);
    if (!image_defs.empty()) {
        class_record(w, "RASTERVARIABLES", "AcDbRasterVariables", "ISM", 0, false);
        class_record(w, "IMAGE", "AcDbRasterImage", "ISM", 2175, true);
        class_record(w, "IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, false);
        class_record(w, "IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", "ISM", 1, false);
    }
    end_section(w);
}

// All nine tables, in the order AutoCAD writes them.
void Document::Impl::write_tables(std::string& out) const {
    TagWriter w(out);
    begin_section(w, "TABLES");
    write_vport_table(out);
    write_ltype_table(out);
    write_layer_table(out);
    write_style_table(out);
    // The VIEW and UCS tables are written empty, with count 0 and no records.
    table_head(w, "VIEW", t_view, 0);
    w.tag(0, "ENDTAB");
    table_head(w, "UCS", t_ucs, 0);
    w.tag(0, "ENDTAB");
    write_appid_table(out);
    write_dimstyle_table(out);
    write_block_record_table(out);
    end_section(w);
}

void Document::Impl::write_vport_table(std::string& out) const {
    TagWriter w(out);
    // The single *Active record takes its centre (12) and height (40) from active_view, and its
    // ratio (41) from ASPECT.
    View view = active_view();
    table_head(w, "VPORT", t_vport, 1);
    record_head(w, "VPORT", vport_active, t_vport, "AcDbViewportTableRecord");
    w.tag(2, "*Active");
    w.integer(70, 0);
    w.point(10, 0, 0);
    w.point(11, 1, 1);
    w.point(12, view.centre.x, view.centre.y);
    w.point(13, 0, 0);
    w.point(14, 10, 10);
    w.point(15, 10, 10);
    w.point3(16, 0, 0, 1);
    w.point3(17, 0, 0, 0);
    w.real(40, view.height);
    w.real(41, ASPECT);
    w.real(42, 50);
    w.real(43, 0);
    w.real(44, 0);
    w.real(50, 0);
    w.real(51, 0);
    w.integer(71, 0);
    w.integer(72, 1000);
    w.integer(73, 1);
    w.integer(74, 3);
    w.integer(75, 0);
    w.integer(76, 0);
    w.integer(77, 0);
    w.integer(78, 0);
    w.integer(281, 0);
    w.integer(65, 1);
    w.point3(110, 0, 0);
    w.point3(111, 1, 0);
    w.point3(112, 0, 1);
    w.integer(79, 0);
    w.real(146, 0);
    w.tag(0, "ENDTAB");
}

void Document::Impl::write_ltype_table(std::string& out) const {
    TagWriter w(out, numbers);
    // The count is the three fixed records (ByBlock, ByLayer, Continuous) plus each added
    // linetype.
    table_head(w, "LTYPE", t_ltype, 3 + linetypes.size());
    ltype_record(w, lt_byblock, t_ltype, "ByBlock", "", {});
    ltype_record(w, lt_bylayer, t_ltype, "ByLayer", "", {});
    ltype_record(w, lt_continuous, t_ltype, "Continuous", "Solid line", {});
    for (const auto& lt : linetypes) ltype_record(w, lt.handle, t_ltype, lt.name, lt.description, lt.elements);
    w.tag(0, "ENDTAB");
}

// A layer that is off keeps its colour, negated.
void Document::Impl::write_layer_table(std::string& out) const {
    TagWriter w(out);
    table_head(w, "LAYER", t_layer, layers.size());
    for (const auto& l : layers) {
        record_head(w, "LAYER", l.handle, t_layer, "AcDbLayerTableRecord");
        w.tag(2, l.name);
        // Locked is the only flag written here; group 70 is 4 when locked and 0 otherwise.
        w.integer(70, l.style.locked ? 4 : 0);
        // For example, aci 3 on a layer that is off gives 62 = -3.
        w.integer(62, l.style.off ? -l.style.aci : l.style.aci);
        if (l.style.true_color) w.integer(420, *l.style.true_color);
        w.tag(6, "Continuous");
        if (!l.style.plot) w.integer(290, 0);
        // Every layer gets lineweight -3, and its plot style (390) points at the placeholder
        // written in write_plot_style_dictionary.
        w.integer(370, -3);
        w.handle(390, placeholder);
    }
    w.tag(0, "ENDTAB");
}

void Document::Impl::write_style_table(std::string& out) const {
    TagWriter w(out);
    // The count is Standard plus each added style.
    table_head(w, "STYLE", t_style, 1 + text_styles.size());
    style_record(w, style_standard, t_style, "Standard", FONT_FILE, {});
    for (const auto& t : text_styles) style_record(w, t.handle, t_style, t.name, t.file, t.family);
    w.tag(0, "ENDTAB");
}

// ACAD always; PE_URL once an entity carries a hyperlink, VISIO_SHAPE_DATA once one carries data.
void Document::Impl::write_appid_table(std::string& out) const {
    TagWriter w(out);
    // appid_shape_data is tested as a flag and also written as the record's handle; pe_url is only
    // a flag, and its handle is appid_pe_url.
    table_head(w, "APPID", t_appid, 1 + (pe_url ? 1 : 0) + (appid_shape_data ? 1 : 0));
    record_head(w, "APPID", appid_acad, t_appid, "AcDbRegAppTableRecord");
    w.tag(2, "ACAD");
    w.integer(70, 0);
    if (pe_url) {
        record_head(w, "APPID", appid_pe_url, t_appid, "AcDbRegAppTableRecord");
        w.tag(2, "PE_URL");
        w.integer(70, 0);
    }
    if (appid_shape_data) {
        record_head(w, "APPID", appid_shape_data, t_appid, "AcDbRegAppTableRecord");
        w.tag(2, "VISIO_SHAPE_DATA");
        w.integer(70, 0);
    }
    w.tag(0, "ENDTAB");
}

void Document::Impl::write_dimstyle_table(std::string& out) const {
    TagWriter w(out);
    // The count 1 covers the Standard record only. The AcDbDimStyleTable marker and a 340 naming
    // that record come before it, and the record carries its handle in group 105.
    table_head(w, "DIMSTYLE", t_dimstyle, 1);
    w.tag(100, "AcDbDimStyleTable");
    w.integer(71, 1);
    w.handle(340, dimstyle_standard);
    record_head(w, "DIMSTYLE", dimstyle_standard, t_dimstyle, "AcDbDimStyleTableRecord", 105);
    w.tag(2, "Standard");
    w.integer(70, 0);
    w.tag(0, "ENDTAB");
}

// Model and paper space with their layouts, then the kept blocks in their drawing units.
void Document::Impl::write_block_record_table(std::string& out) const {
    TagWriter w(out);
    // The count covers model space, paper space and each kept block.
    table_head(w, "BLOCK_RECORD", t_block_record, 2 + blocks.size());
    // The two space records point (340) at their LAYOUT objects. Kept blocks have no layout (340
    // "0") and take the document's insunits in group 70.
    for (auto [h, name, lay] : {std::tuple{model_record, "*Model_Space", layout_model},
                                std::tuple{paper_record, "*Paper_Space", layout_paper}}) {
        record_head(w, "BLOCK_RECORD", h, t_block_record, "AcDbBlockTableRecord");
        w.tag(2, name);
        w.handle(340, lay);
        w.integer(70, 0);
        w.integer(280, 1);
        w.integer(281, 0);
    }
    for (const auto& b : blocks) {
        record_head(w, "BLOCK_RECORD", b.record, t_block_record, "AcDbBlockTableRecord");
        w.tag(2, b.name);
        w.tag(340, "0");
        w.integer(70, insunits);
        w.integer(280, 1);
        w.integer(281, 0);
    }
    w.tag(0, "ENDTAB");
}

// Model and paper space stay empty here (their entities are in ENTITIES); flag 2: the block
// has attribute definitions.
void Document::Impl::write_blocks(detail::Pieces& out) const {
    TagWriter head(out.text());
    begin_section(head, "BLOCKS");
    // Both spaces pass nullptr, so they get only BLOCK and ENDBLK; kept blocks refer to their
    // stored content.
    block_definition(out, model_record, model_block, model_end, "*Model_Space", false, 0, nullptr);
    block_definition(out, paper_record, paper_block, paper_end, "*Paper_Space", true, 0, nullptr);
    for (const auto& b : blocks)
        block_definition(out, b.record, b.begin, b.end, b.name, false, b.attdefs ? 2 : 0, &b.content);
    TagWriter tail(out.text());
    end_section(tail);
}

void Document::Impl::write_entities(detail::Pieces& out) const {
    TagWriter head(out.text());
    begin_section(head, "ENTITIES");
    // Entity chunks are referred to in their stored order, between the section's opening and
    // closing text.
    for (const auto& chunk : entities) out.refer(chunk);
    TagWriter tail(out.text());
    end_section(tail);
}

void Document::Impl::write_objects(std::string& out) const {
    TagWriter w(out);
    begin_section(w, "OBJECTS");
    write_root_dictionary(out);
    // The ACAD_GROUP dictionary, owned by root, with no entries.
    owned_dictionary(w, "DICTIONARY", groups, root);
    if (!image_defs.empty()) write_image_dictionary(out);
    write_layout_dictionary(out);
    write_plot_style_dictionary(out);
    // Both layouts are owned by the layouts dictionary. Model uses tab 0 with the model flag, and
    // Layout1 uses tab 1.
    layout(w, layout_model, layouts, "Model", 0, true, model_record);
    layout(w, layout_paper, layouts, "Layout1", 1, false, paper_record);
    write_image_defs(out);
    end_section(w);
}

void Document::Impl::write_root_dictionary(std::string& out) const {
    TagWriter w(out);
    // The root is owned by nothing (330 "0"). Its entries name the dictionaries written after it,
    // and the image entries depend on the same image_defs test that write_objects uses for
    // write_image_dictionary.
    w.tag(0, "DICTIONARY");
    w.handle(5, root);
    w.tag(330, "0");
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);
    w.tag(3, "ACAD_GROUP");
    w.handle(350, groups);
    if (!image_defs.empty()) {
        w.tag(3, "ACAD_IMAGE_DICT");
        w.handle(350, image_dict);
        w.tag(3, "ACAD_IMAGE_VARS");
        w.handle(350, raster_vars);
    }
    w.tag(3, "ACAD_LAYOUT");
    w.handle(350, layouts);
    w.tag(3, "ACAD_PLOTSTYLENAME");
    w.handle(350, plot_styles);
}

// The image dictionary, one entry per IMAGEDEF, and the raster variables beside it.
void Document::Impl::write_image_dictionary(std::string& out) const {
    TagWriter w(out);
    owned_dictionary(w, "DICTIONARY", image_dict, root);
    for (const auto& d : image_defs) {
        w.tag(3, d.key);
        w.handle(350, d.handle);
    }
    // RASTERVARIABLES follows the image dictionary and is owned by root; group 72 takes
    // raster_units(insunits).
    w.tag(0, "RASTERVARIABLES");
    w.handle(5, raster_vars);
    reactors(w, {root});
    w.handle(330, root);
    w.tag(100, "AcDbRasterVariables");
    w.integer(90, 0);
    w.integer(70, 0);
    w.integer(71, 1);
    w.integer(72, raster_units(insunits));
}

void Document::Impl::write_layout_dictionary(std::string& out) const {
    TagWriter w(out);
    owned_dictionary(w, "DICTIONARY", layouts, root);
    // The two entries name the LAYOUT objects that write_objects writes afterwards.
    w.tag(3, "Layout1");
    w.handle(350, layout_paper);
    w.tag(3, "Model");
    w.handle(350, layout_model);
}

// The plot style names: "Normal" and its placeholder object.
void Document::Impl::write_plot_style_dictionary(std::string& out) const {
    TagWriter w(out);
    owned_dictionary(w, "ACDBDICTIONARYWDFLT", plot_styles, root);
    // "Normal" is both the only entry and the default (340). Both point at the placeholder handle
    // that every layer's 390 uses.
    w.tag(3, "Normal");
    w.handle(350, placeholder);
    w.tag(100, "AcDbDictionaryWithDefault");
    w.handle(340, placeholder);

    w.tag(0, "ACDBPLACEHOLDER");
    w.handle(5, placeholder);
    reactors(w, {plot_styles});
    w.handle(330, plot_styles);
}

// Each IMAGEDEF, followed by one IMAGEDEF_REACTOR per IMAGE that shows it.
void Document::Impl::write_image_defs(std::string& out) const {
    TagWriter w(out);
    for (const auto& d : image_defs) {
        w.tag(0, "IMAGEDEF");
        w.handle(5, d.handle);
        // The reactor list holds the image dictionary first, then each IMAGEDEF_REACTOR handle of
        // this definition.
        w.tag(102, "{ACAD_REACTORS");
        w.handle(330, image_dict);
        for (const auto& [reactor, image] : d.reactors) w.handle(330, reactor);
        w.tag(102, "}");
        w.handle(330, image_dict);
        w.tag(100, "AcDbRasterImageDef");
        w.integer(90, 0);
        w.tag(1, d.file);
        // The image size, from the stored width and height.
        w.point(10, d.width, d.height);
        w.point(11, 1, 1);
        w.integer(280, 1);
        w.integer(281, 0);
        // Each reactor object follows its IMAGEDEF. It is owned by the image it stands for, and
        // that image is named again after the subclass marker.
        for (const auto& [reactor, image] : d.reactors) {
            w.tag(0, "IMAGEDEF_REACTOR");
            w.handle(5, reactor);
            w.handle(330, image);
            w.tag(100, "AcDbRasterImageDefReactor");
            w.integer(90, 2);
            w.handle(330, image);
        }
    }
}
}  // namespace dxf
