// dxf/entities.cpp — the entities of a new document, one function per kind, each checking its
// values before it writes a tag.
#include <algorithm>
#include <numbers>

#include "common/angles.hpp"
#include "common/colour.hpp"
#include "dxf/document_impl.hpp"

namespace dxf {
using detail::one_line_value;
using detail::require_finite;
using detail::require_positive;
using detail::TagWriter;

namespace {
// An attribute tag: symbol-name rules, no blanks, upper case.
std::string attribute_tag(std::string_view tag) {
    // The tag is first put through detail::layer_name, then each space or tab becomes an
    // underscore and each ASCII lower-case letter becomes upper case. Other bytes are left as
    // layer_name returned them.
    std::string out = detail::layer_name(tag);
    for (char& c : out) {
        if (c == ' ' || c == '\t') c = '_';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // If nothing is left after the cleaning, the tag falls back to "DATA", so an attribute tag is
    // never written empty.
    return out.empty() ? std::string("DATA") : out;
}
}  // namespace

void Document::add_attdef(std::string_view tag, std::string_view prompt, std::string_view default_value, Vec2 at,
                          double height, bool invisible, const Attribs& attribs) {
    // Every check, and the cleaning of the tag, prompt and value, runs before writer() and
    // begin_entity. A value that throws therefore leaves no half-written entity behind.
    if (!impl_->in_block()) throw common::Error("an attribute definition belongs in a block");
    require_finite(at, "attribute position");
    require_positive(height, "attribute height");
    std::string t = attribute_tag(tag);
    std::string p = one_line_value(prompt, "attribute prompt");
    std::string v = one_line_value(default_value, "attribute value");
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    impl_->begin_entity(w, "ATTDEF", r);
    w.tag(100, "AcDbText");
    w.point3(10, at.x, at.y);
    w.real(40, height);
    w.tag(1, v);
    w.tag(7, "Standard");
    w.tag(100, "AcDbAttributeDefinition");
    w.tag(3, p);
    w.tag(2, t);
    // Flag 1 marks the definition invisible; 0 leaves it visible.
    w.integer(70, invisible ? 1 : 0);
    impl_->open.back().attdefs = true;
}

std::string Document::add_insert(std::string_view block, Vec2 at, Vec2 scale, double rotation_deg,
                                 const std::vector<AttributeValue>& attributes, const Attribs& attribs) {
    // A block may insert one kept before it (a picture inside a background page); attributes
    // belong to the drawing's own INSERTs only.
    if (impl_->in_block() && !attributes.empty())
        throw common::Error("attributes of an INSERT inside a block are not written");
    // The block is looked up by name before anything is written, and an unknown name throws.
    const Impl::Block* b = impl_->find_block(block);
    if (!b) throw common::Error("block \"" + std::string(block) + "\" does not exist");
    require_finite(at, "insertion point");
    require_finite(scale, "insertion scale");
    // A zero scale on either axis is refused once both axes are known to be finite.
    if (scale.x == 0 || scale.y == 0) throw common::Error("insertion scale is zero");
    require_finite(rotation_deg, "insertion rotation");
    // Holds each attribute's cleaned tag and value, together with a pointer back to its source
    // entry in `attributes`. That vector is not changed while this function runs.
    struct Checked {
        std::string tag, value;
        const AttributeValue* a;
    };
    std::vector<Checked> checked;
    // All attributes are checked and cleaned before the INSERT's first tag. One bad attribute
    // throws with nothing written.
    for (const auto& a : attributes) {
        require_finite(a.at, "attribute position");
        require_positive(a.height, "attribute height");
        require_finite(a.rotation_deg, "attribute rotation");
        checked.push_back({attribute_tag(a.tag), one_line_value(a.value, "attribute value"), &a});
    }
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "INSERT", r);
    w.tag(100, "AcDbBlockReference");
    // Code 66 announces the ATTRIB run and is written only when one follows. The same condition
    // decides whether a SEQEND closes the INSERT.
    if (!checked.empty()) w.integer(66, 1);
    w.tag(2, b->name);
    w.point3(10, at.x, at.y);
    w.real(41, scale.x);
    w.real(42, scale.y);
    w.real(43, 1);
    w.real(50, rotation_deg);
    // The INSERT's own record is closed before its ATTRIB and SEQEND records are written after it.
    impl_->end_entity(w);
    // If the block has a box, each of its four corners is scaled, rotated and moved to `at`. For
    // example, box (0,0)-(2,1) with scale (2,2), 90 degrees and at (10,0) gives corners (10,0),
    // (10,4), (8,4) and (8,0), so the box grows by (8,0)-(10,4).
    if (auto box = b->bounds.box()) detail::add_insert(impl_->target_bounds(r), *box, at, scale, rotation_deg);
    // With no attributes the handle is returned at once, and no SEQEND is written.
    if (checked.empty()) return TagWriter::hex(h);
    for (const auto& c : checked) {
        w.tag(0, "ATTRIB");
        // Each ATTRIB takes a fresh handle. Its 330 names the INSERT as owner, and it sits on the
        // INSERT's layer.
        w.handle(5, impl_->take());
        w.handle(330, h);
        w.tag(100, "AcDbEntity");
        w.tag(8, r.layer);
        w.tag(100, "AcDbText");
        w.point3(10, c.a->at.x, c.a->at.y);
        w.real(40, c.a->height);
        w.tag(1, c.value);
        w.real(50, c.a->rotation_deg);
        w.tag(7, "Standard");
        w.tag(100, "AcDbAttribute");
        w.tag(2, c.tag);
        w.integer(70, c.a->invisible ? 1 : 0);
        if (!c.a->invisible)
            detail::add_text(impl_->model_bounds(r), c.a->at, c.a->height, c.a->rotation_deg, c.value, 0, 0);
    }
    // SEQEND ends the ATTRIB run and is owned by the INSERT like the ATTRIBs.
    w.tag(0, "SEQEND");
    w.handle(5, impl_->take());
    w.handle(330, h);
    w.tag(100, "AcDbEntity");
    w.tag(8, r.layer);
    return TagWriter::hex(h);
}

std::string Document::add_line(Vec2 a, Vec2 b, const Attribs& attribs) {
    require_finite(a, "line start");
    require_finite(b, "line end");
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "LINE", r);
    w.tag(100, "AcDbLine");
    w.point3(10, a.x, a.y);
    w.point3(11, b.x, b.y);
    // Both end points go into the bounds that target_bounds picks for the resolved attributes.
    detail::Bounds& bounds = impl_->target_bounds(r);
    bounds.add(a.x, a.y);
    bounds.add(b.x, b.y);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_lwpolyline(const std::vector<Vertex>& vertices, bool closed, const Attribs& attribs) {
    // Fewer than two vertices throws before any tag is written.
    if (vertices.size() < 2) throw common::Error("a polyline needs at least two vertices");
    for (const Vertex& v : vertices) {
        require_finite(Vec2{v.x, v.y}, "polyline vertex");
        require_finite(v.bulge, "polyline bulge");
    }
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "LWPOLYLINE", r);
    w.tag(100, "AcDbPolyline");
    // Code 90 carries the vertex count, which must match the number of 10 points that follow.
    w.integer(90, static_cast<long long>(vertices.size()));
    // 128: the dash pattern runs on around the vertices, as the source drew it.
    int flags = (closed ? 1 : 0) | (r.linetype.empty() ? 0 : 128);
    // For example, a closed polyline with a resolved linetype gets 1 | 128 = 129.
    w.integer(70, flags);
    for (const Vertex& v : vertices) {
        w.point(10, v.x, v.y);
        // A zero bulge means a straight segment and is simply left out.
        if (v.bulge != 0) w.real(42, v.bulge);
    }
    // Besides the vertices, each bulged segment adds the 0, 90, 180 and 270 degree points of its
    // circle that the arc passes.
    detail::add_polyline(impl_->target_bounds(r), vertices, closed);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_circle(Vec2 centre, double radius, const Attribs& attribs) {
    require_finite(centre, "circle centre");
    require_positive(radius, "circle radius");
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "CIRCLE", r);
    w.tag(100, "AcDbCircle");
    w.point3(10, centre.x, centre.y);
    w.real(40, radius);
    // A full turn of add_arc: 360 reduces to 0, the sweep of 0 becomes 2 pi, and add_ellipse with
    // major axis (radius, 0) and ratio 1 adds centre plus and minus radius on both axes.
    detail::add_arc(impl_->target_bounds(r), centre, radius, 0, 360);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

namespace {
void check_ellipse(Vec2 centre, Vec2 major, double ratio) {
    require_finite(centre, "ellipse centre");
    require_finite(major, "ellipse major axis");
    require_finite(ratio, "ellipse axis ratio");
    // A zero major axis has no direction, so the ellipse would be undefined.
    if (major.x == 0 && major.y == 0) throw common::Error("ellipse major axis has no length");
    // The test is written negated, so NaN also fails it. A ratio of 1 is a circle.
    if (!(ratio > 0 && ratio <= 1)) throw common::Error("ellipse axis ratio must lie in (0, 1]");
}
}  // namespace

std::string Document::add_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs) {
    check_ellipse(centre, major_axis, ratio);
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "ELLIPSE", r);
    w.tag(100, "AcDbEllipse");
    w.point3(10, centre.x, centre.y);
    w.point3(11, major_axis.x, major_axis.y);
    w.point3(210, 0, 0, 1);
    w.real(40, ratio);
    w.real(41, 0);
    // Start parameter 0 and end 2 pi make the ellipse closed.
    w.real(42, 2 * std::numbers::pi);
    // The half-extents are sqrt(mx² + (ratio·my)²) and sqrt(my² + (ratio·mx)²). For example, major
    // axis (4,0) with ratio 0.5 gives half-width 4 and half-height 2.
    detail::add_ellipse(impl_->target_bounds(r), centre, major_axis, ratio);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

namespace {
void begin_hatch(TagWriter& w) {
    w.tag(100, "AcDbHatch");
    w.point3(10, 0, 0);
    w.point3(210, 0, 0, 1);
    // These fixed header values serve the one-loop solid fills. add_hatch writes its own header
    // instead, because its pattern name, solid flag and loop count vary.
    w.tag(2, "SOLID");
    w.integer(70, 1);
    w.integer(71, 0);
    // Exactly one boundary path follows.
    w.integer(91, 1);
}
void end_hatch(TagWriter& w) {
    // Style 0, pattern type 1 and no seed points; the same trailer that add_hatch writes when it
    // has no pattern.
    w.integer(75, 0);
    w.integer(76, 1);
    w.integer(98, 0);
}

// Boundary loops: the first is the outer one (1 or 3), the others are written as holes for
// odd parity to decide (16 or 18).
void polyline_loop(TagWriter& w, const std::vector<Vertex>& vertices, bool outer, detail::Bounds& bounds) {
    // If any vertex bulges, code 72 declares bulges for the whole loop, and then every vertex gets
    // a 42, zero ones included.
    bool bulges = std::any_of(vertices.begin(), vertices.end(), [](const Vertex& v) { return v.bulge != 0; });
    // Bit 2 marks a polyline path. hatch_extents tests this bit when reading the loop back, to
    // parse 72 and 73 as polyline codes.
    w.integer(92, outer ? 3 : 18);
    w.integer(72, bulges ? 1 : 0);
    // 73 = 1 marks the loop closed, matching the `true` passed to add_polyline below.
    w.integer(73, 1);
    w.integer(93, static_cast<long long>(vertices.size()));
    for (const Vertex& v : vertices) {
        w.point(10, v.x, v.y);
        if (bulges) w.real(42, v.bulge);
    }
    w.integer(97, 0);
    detail::add_polyline(bounds, vertices, true);
}
void ellipse_loop(TagWriter& w, Vec2 centre, Vec2 major_axis, double ratio, bool outer, detail::Bounds& bounds) {
    w.integer(92, outer ? 1 : 16);  // one edge: a full ellipse
    w.integer(93, 1);
    // Edge type 3 is an ellipse edge. It has one edge here, with no vertices.
    w.integer(72, 3);
    w.point(10, centre.x, centre.y);
    w.point(11, major_axis.x, major_axis.y);
    w.real(40, ratio);
    w.real(50, 0);
    w.real(51, 360);
    // Counter-clockwise from 0 to 360 degrees. Read back by hatch_extents, this becomes a sweep of
    // 2 pi, so the full ellipse's box.
    w.integer(73, 1);
    w.integer(97, 0);
    detail::add_ellipse(bounds, centre, major_axis, ratio);
}

void check_boundary(const std::vector<Vertex>& vertices) {
    // The same checks as add_lwpolyline, under fill-specific messages.
    if (vertices.size() < 2) throw common::Error("a fill boundary needs at least two vertices");
    for (const Vertex& v : vertices) {
        require_finite(Vec2{v.x, v.y}, "fill boundary vertex");
        require_finite(v.bulge, "fill boundary bulge");
    }
}
void check_gradient(const HatchGradient& gradient) {
    require_finite(gradient.angle, "gradient angle");
    for (int c : {gradient.color1, gradient.color2})
        if (c < 0 || c > 0xFFFFFF) throw common::Error("gradient colour is not a 24-bit value");
    // A name that clean_name would alter is refused rather than quietly changed, so the name
    // written under code 470 is exactly the caller's.
    if (gradient.name.empty() || detail::clean_name(gradient.name) != gradient.name)
        throw common::Error("gradient name is not a plain name");
}
void check_pattern(const HatchPattern& pattern) {
    require_finite(pattern.angle, "pattern angle");
    require_positive(pattern.scale, "pattern scale");
    // The same rule as the gradient name. The name is written under code 2 in place of SOLID.
    if (pattern.name.empty() || detail::clean_name(pattern.name) != pattern.name)
        throw common::Error("pattern name is not a plain name");
    for (const PatternLine& l : pattern.lines) {
        require_finite(l.angle, "pattern line angle");
        require_finite(l.base, "pattern line base");
        require_finite(l.offset, "pattern line offset");
        for (double d : l.dashes) require_finite(d, "pattern dash");
    }
}
void check_hatch(const std::vector<HatchLoop>& loops, const HatchGradient* gradient, const HatchPattern* pattern) {
    if (loops.empty()) throw common::Error("a fill needs at least one boundary");
    if (gradient && pattern) throw common::Error("a fill is a gradient or a pattern, not both");
    for (const HatchLoop& loop : loops) {
        // An empty vertex list marks an ellipse loop. add_hatch makes the same test when writing,
        // so each loop is checked the way it will be written.
        if (loop.vertices.empty()) check_ellipse(loop.centre, loop.major_axis, loop.ratio);
        else check_boundary(loop.vertices);
    }
    if (gradient) check_gradient(*gradient);
    if (pattern) check_pattern(*pattern);
}

// The pattern's lines, in drawing units at the pattern's own angle and scale.
void pattern_definition(TagWriter& w, const HatchPattern& pattern) {
    w.real(52, pattern.angle);
    w.real(41, pattern.scale);
    w.integer(77, 0);
    // Code 78 gives the line count; each line then carries its angle, base, offset, a 79 dash
    // count and that many 49 dashes.
    w.integer(78, static_cast<long long>(pattern.lines.size()));
    for (const PatternLine& l : pattern.lines) {
        w.real(53, l.angle);
        w.real(43, l.base.x);
        w.real(44, l.base.y);
        w.real(45, l.offset.x);
        w.real(46, l.offset.y);
        w.integer(79, static_cast<long long>(l.dashes.size()));
        for (double d : l.dashes) w.real(49, d);
    }
}
void gradient_definition(TagWriter& w, const HatchGradient& gradient) {
    w.integer(450, 1);
    w.integer(451, 0);
    w.real(460, gradient.angle);
    w.real(461, 0);
    w.integer(452, 0);
    w.real(462, 0);
    // Two colour stops follow, at positions 0 and 1, each given as a 463 followed by a 421 true
    // colour.
    w.integer(453, 2);
    w.real(463, 0);
    w.integer(421, gradient.color1);
    w.real(463, 1);
    w.integer(421, gradient.color2);
    w.tag(470, gradient.name);
}
}  // namespace

std::string Document::add_hatch_polyline(const std::vector<Vertex>& boundary, const Attribs& attribs) {
    check_boundary(boundary);
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "HATCH", r);
    // The header, single loop and trailer give a solid fill with one outer loop.
    begin_hatch(w);
    polyline_loop(w, boundary, true, impl_->target_bounds(r));
    end_hatch(w);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_hatch_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs) {
    check_ellipse(centre, major_axis, ratio);
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "HATCH", r);
    begin_hatch(w);
    ellipse_loop(w, centre, major_axis, ratio, true, impl_->target_bounds(r));
    end_hatch(w);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_hatch(const std::vector<HatchLoop>& loops, const Attribs& attribs, const HatchGradient* gradient,
                                const HatchPattern* pattern) {
    check_hatch(loops, gradient, pattern);
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "HATCH", r);
    w.tag(100, "AcDbHatch");
    w.point3(10, 0, 0);
    w.point3(210, 0, 0, 1);
    // With a pattern, its name replaces SOLID and flag 70 becomes 0. A gradient still counts as a
    // solid fill.
    w.tag(2, pattern ? std::string_view(pattern->name) : std::string_view("SOLID"));
    w.integer(70, pattern ? 0 : 1);
    w.integer(71, 0);
    w.integer(91, static_cast<long long>(loops.size()));
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const HatchLoop& loop = loops[i];
        detail::Bounds& bounds = impl_->target_bounds(r);
        // Only the first loop is written as outer. For three loops, flags are 3 or 1 for the first
        // and 18 or 16 for the other two.
        if (loop.vertices.empty()) ellipse_loop(w, loop.centre, loop.major_axis, loop.ratio, i == 0, bounds);
        else polyline_loop(w, loop.vertices, i == 0, bounds);
    }
    w.integer(75, 0);  // odd parity: a loop inside another is a hole
    w.integer(76, 1);
    // The pattern definition has to sit between code 76 and the 98 seed count, while the gradient
    // block follows 98.
    if (pattern) pattern_definition(w, *pattern);
    w.integer(98, 0);
    if (gradient) gradient_definition(w, *gradient);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_mtext(std::string_view text, Vec2 insert, double char_height, double reference_width,
                                double rotation_deg, Attachment attachment, const Attribs& attribs,
                                std::string_view style, double line_spacing, const MTextMask* mask) {
    require_finite(insert, "text position");
    require_positive(char_height, "text height");
    require_finite(reference_width, "text width");
    // Zero is allowed. In the bounds, a zero width is replaced by the longest line's width.
    if (reference_width < 0) throw common::Error("text width is negative");
    require_finite(rotation_deg, "text rotation");
    int att = static_cast<int>(attachment);
    // Attachments run row by row, 1 = top left to 9 = bottom right. For example, 5 gives column 1
    // and row 1 in the bounds code, so the text is centred both ways.
    if (att < 1 || att > 9) throw common::Error("text attachment is not 1..9");
    require_positive(line_spacing, "line spacing");
    // AutoCAD accepts factors from 0.25 to 4.
    if (line_spacing < 0.25 || line_spacing > 4) throw common::Error("line spacing is outside 0.25..4");
    // The range test is written negated, so a NaN scale is refused too.
    if (mask && !(mask->scale >= 1 && mask->scale <= 5)) throw common::Error("text mask scale is outside 1..5");
    if (mask && mask->true_color && (*mask->true_color < 0 || *mask->true_color > 0xFFFFFF))
        throw common::Error("text mask colour is not a 24-bit value");
    // The style name is cleaned like a layer name before the lookup; an empty result means there
    // is no such style.
    std::string_view style_name = impl_->find_text_style(detail::layer_name(style));
    if (style_name.empty()) throw common::Error("text style \"" + std::string(style) + "\" does not exist");
    std::string value = detail::clean_value(text, "text");
    // A tab is MTEXT's ^I (after the cleaning, which makes every other caret literal).
    for (std::size_t i = 0; (i = value.find('\t', i)) != std::string::npos; i += 2) value.replace(i, 1, "^I");
    auto r = impl_->resolve(attribs);
    auto [cs, sn] = common::cos_sin_deg(rotation_deg);
    // The rotation is written as a direction vector under code 11. For example, 90 degrees gives
    // (0,1).
    Vec2 dir{cs, sn};
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "MTEXT", r);
    w.tag(100, "AcDbMText");
    w.point3(10, insert.x, insert.y);
    w.real(40, char_height);
    w.real(41, reference_width);
    w.integer(71, att);
    w.integer(72, 1);
    auto chunks = detail::mtext_chunks(value);
    // Every chunk but the last goes out as code 3, and the last as code 1. Reading back, the 3s
    // are joined and the 1 is appended.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) w.tag(3, chunks[i]);
    w.tag(1, chunks.back());
    w.tag(7, style_name);
    w.point3(210, 0, 0, 1);
    w.point3(11, dir.x, dir.y);
    if (line_spacing != 1.0) {
        // Codes 73 and 44 are written only for a spacing other than 1.
        w.integer(73, 1);
        w.real(44, line_spacing);
    }
    if (mask) {
        // Flag 1 fills in the colour of 63 (a reader without true colour takes it) and 421; 2
        // in the drawing window's colour, where 63 is still expected.
        w.real(45, mask->scale);
        w.integer(90, mask->true_color ? 1 : 2);
        // Without a true colour, the ACI under 63 is written as 0.
        w.integer(63, mask->true_color ? common::nearest_aci(*mask->true_color) : 0);
        if (mask->true_color) w.integer(421, *mask->true_color);
        w.integer(441, 0);
    }
    detail::add_mtext(impl_->target_bounds(r), insert, char_height, reference_width, dir, att, value);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_text(std::string_view text, Vec2 at, double height, double rotation_deg, TextAlign align,
                               const Attribs& attribs) {
    require_finite(at, "text position");
    require_positive(height, "text height");
    require_finite(rotation_deg, "text rotation");
    std::string value = detail::clean_value(text, "text");
    auto r = impl_->resolve(attribs);
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "TEXT", r);
    // Only MIDDLE_CENTER changes the output; every other value writes default left, baseline text.
    bool centred = align == TextAlign::MIDDLE_CENTER;
    w.tag(100, "AcDbText");
    w.point3(10, at.x, at.y);
    w.real(40, height);
    w.tag(1, value);
    w.real(50, rotation_deg);
    w.tag(7, "Standard");
    if (centred) {
        w.integer(72, 1);
        w.point3(11, at.x, at.y);
    }
    w.tag(100, "AcDbText");
    if (centred) w.integer(73, 2);
    // For example, "AB" at height 2 is 4 wide. Centred, it spans x from -2 to 2 and y from -1 -
    // 2/3 to 1, relative to `at`.
    detail::add_text(impl_->target_bounds(r), at, height, rotation_deg, value, centred ? 1 : 0, centred ? 2 : 0);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_image_def(std::string_view file_name, int pixel_width, int pixel_height) {
    std::string file = detail::clean_value(file_name, "image file name");
    if (file.empty()) throw common::Error("an image needs a file name");
    if (pixel_width <= 0 || pixel_height <= 0) throw common::Error("image size in pixels must be positive");
    // The same cleaned file name returns the existing definition's handle instead of adding a
    // second one.
    for (const auto& d : impl_->image_defs)
        if (d.file == file) return TagWriter::hex(d.handle);
    // The dictionary key: the file's base name, made unique.
    std::string base = file;
    if (auto slash = base.find_last_of("/\\"); slash != std::string::npos) base.erase(0, slash + 1);
    // The extension is removed only when the dot is not the first character, so a name such as
    // ".tif" keeps its dot.
    if (auto dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    base = detail::layer_name(base);
    if (base.empty()) base = "image";
    std::string key = base;
    // The suffix starts at 2 and compares without case. If "plan" is taken, a base of "Plan"
    // becomes "Plan_2".
    for (int n = 2;; ++n) {
        bool taken = std::any_of(impl_->image_defs.begin(), impl_->image_defs.end(),
                                 [&](const auto& d) { return detail::iequals(d.key, key); });
        if (!taken) break;
        key = base + "_" + std::to_string(n);
    }
    // The handle is taken now, and the definition starts with no reactors. add_image appends them
    // later.
    impl_->image_defs.push_back({std::move(key), std::move(file), pixel_width, pixel_height, impl_->take(), {}});
    return TagWriter::hex(impl_->image_defs.back().handle);
}

std::string Document::add_image(const std::string& image_def, Vec2 insert, double width, double height,
                                double rotation_deg, const Attribs& attribs, const ImageShow& show) {
    require_finite(insert, "image position");
    require_positive(width, "image width");
    require_positive(height, "image height");
    require_finite(rotation_deg, "image rotation");
    // image_def must be the hex string that add_image_def returned; any other string throws.
    auto def = std::find_if(impl_->image_defs.begin(), impl_->image_defs.end(),
                            [&](const auto& d) { return TagWriter::hex(d.handle) == image_def; });
    if (def == impl_->image_defs.end()) throw common::Error("image definition " + image_def + " does not exist");
    auto r = impl_->resolve(attribs);
    auto [cs, sn] = common::cos_sin_deg(rotation_deg);
    double pw = def->width, ph = def->height;
    // u and v are the size of one pixel along the rotated x and y axes. For example, 10 wide over
    // 100 pixels at 0 degrees gives u = (0.1, 0).
    Vec2 u{cs * width / pw, sn * width / pw};
    Vec2 v{-sn * height / ph, cs * height / ph};
    TagWriter w = impl_->writer();
    auto h = impl_->begin_entity(w, "IMAGE", r);
    // A second handle names the reactor written under 360. It is stored with the definition
    // together with the image's handle.
    std::uint64_t reactor = impl_->take();
    w.tag(100, "AcDbRasterImage");
    w.integer(90, 0);
    w.point3(10, insert.x, insert.y);
    w.point3(11, u.x, u.y);
    w.point3(12, v.x, v.y);
    w.point(13, pw, ph);
    w.handle(340, def->handle);
    // Shown, shown when not aligned with the screen, then clipped (4) and see-through (8).
    w.integer(70, 3 | (show.clip ? 4 : 0) | (show.see_through ? 8 : 0));
    w.integer(280, show.clip ? 1 : 0);
    w.integer(281, 50);
    w.integer(282, 50);
    w.integer(283, 0);
    w.handle(360, reactor);
    // The clip corners stay inside the picture, lower corner first.
    Vec2 lo{-0.5, -0.5}, hi{pw - 0.5, ph - 0.5};
    if (show.clip) {
        auto [a, b] = *show.clip;
        require_finite(a, "image clip corner");
        require_finite(b, "image clip corner");
        auto within = [](double v, double top) { return std::clamp(v, -0.5, top); };
        // The corners may come in either order; they are sorted per axis, then clamped. For
        // example, on a 200×100 image, corners (150,-20) and (10,80) become lo (10,-0.5) and hi
        // (150,80).
        lo = {within(std::min(a.x, b.x), pw - 0.5), within(std::min(a.y, b.y), ph - 0.5)};
        hi = {within(std::max(a.x, b.x), pw - 0.5), within(std::max(a.y, b.y), ph - 0.5)};
    }
    w.integer(71, 1);
    // The clip is a rectangle, given by its two corner points.
    w.integer(91, 2);
    w.point(14, lo.x, lo.y);
    w.point(14, hi.x, hi.y);
    def->reactors.emplace_back(reactor, h);
    // The four corners insert + u·i + v·j, for i in {0, pw} and j in {0, ph}, so the whole rotated
    // width × height.
    detail::add_image(impl_->target_bounds(r), insert, u, v, pw, ph);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}
}  // namespace dxf
