// dxf/extents.hpp — how far an entity reaches (private to dxf/).
//
// The writer measures entities from the values it is given; the reader measures them from
// their tags through entity_extents, which calls the same shape functions, so a document that
// is written and read back reports the same extents.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "dxf/types.hpp"

namespace dxf::detail {
class Bounds {
public:
    void add(double x, double y);
    void add(const Box& b) {
        add(b.min.x, b.min.y);
        add(b.max.x, b.max.y);
    }
    void add(const std::optional<Box>& b) {
        if (b) add(*b);
    }
    bool empty() const { return !any_; }
    std::optional<Box> box() const { return any_ ? std::optional<Box>(box_) : std::nullopt; }

private:
    bool any_ = false;
    Box box_;
};

// The segment from a to b with the given bulge: its end points and each of the 0/90/180/270
// degree points of its circle that the arc passes.
void add_bulge_segment(Bounds& b, Vec2 a, Vec2 c, double bulge);
void add_polyline(Bounds& b, std::span<const Vertex> vertices, bool closed);
// Full ellipse (ratio = minor/major, major relative to the centre).
void add_ellipse(Bounds& b, Vec2 centre, Vec2 major, double ratio);
// Ellipse arc between two parameters (radians, counter-clockwise from t0 to t1).
void add_ellipse_arc(Bounds& b, Vec2 centre, Vec2 major, double ratio, double t0, double t1);
// Circle arc between two angles in degrees, counter-clockwise.
void add_arc(Bounds& b, Vec2 centre, double radius, double a0_deg, double a1_deg);

// TEXT: anchor, height, direction angle, and where the anchor sits horizontally
// (0 left, 1 centre, 2 right) and vertically (0 baseline, 1 bottom, 2 middle, 3 top).
void add_text(Bounds& b, Vec2 anchor, double height, double rotation_deg, std::string_view text, int halign,
              int valign);
// MTEXT: insertion, character height, reference width (0: estimated from the text), direction
// (unit vector), attachment 1..9, content with its inline codes.
void add_mtext(Bounds& b, Vec2 insert, double height, double ref_width, Vec2 direction, int attachment,
               std::string_view text);
// IMAGE: its four corners.
void add_image(Bounds& b, Vec2 insert, Vec2 u, Vec2 v, double pixels_w, double pixels_h);

// INSERT: the block's box, scaled, rotated (degrees) and moved to `at`; its four corners.
void add_insert(Bounds& b, const Box& block_box, Vec2 at, Vec2 scale, double rotation_deg);

struct Tag {
    int code;
    std::string_view value;
};
// Extents of one entity from its tags (for POLYLINE including its VERTEX records, each starting
// with its code-0 tag). An INSERT is measured through `block_extents` (a block's name -> the box of
// its content), its visible ATTRIBs included. nullopt for kinds that cannot be measured (XLINE,
// an INSERT without `block_extents` or of an unknown block, ...).
using BlockExtents = std::function<std::optional<Box>(std::string_view name)>;
std::optional<Box> entity_extents(std::string_view type, std::span<const Tag> tags,
                                  const BlockExtents* block_extents = nullptr);
}  // namespace dxf::detail
