// dxf/types.hpp — plain values shared by the writer, the reader and the extents.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace dxf {
struct Vec2 {
    double x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// One LWPOLYLINE / HATCH polyline-path vertex; bulge describes the segment leaving it.
struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

// Entity attributes; what is absent is left to the layer (BYLAYER).
struct Attribs {
    std::string layer = "0";
    std::optional<int> color;          // ACI: 0 BYBLOCK, 1..255, 256 BYLAYER (written only when set)
    std::optional<int> true_color;     // 0xRRGGBB (group 420)
    std::optional<int> lineweight;     // hundredths of a mm, one of the standard values (group 370)
    std::optional<std::string> linetype;  // must exist in the LTYPE table (group 6)
    std::optional<double> linetype_scale; // the entity's own linetype scale, > 0 (group 48)
    std::optional<int> alpha;          // opacity 0 (clear) .. 255 (opaque) (group 440); absent: by layer
};

// One boundary loop of a HATCH: a closed polyline (bulges kept), or a full ellipse when
// `vertices` is empty (centre, major axis relative to it, minor/major ratio in (0, 1]).
struct HatchLoop {
    std::vector<Vertex> vertices;
    Vec2 centre, major_axis;
    double ratio = 1;
};

// A two-colour gradient fill (colours 0xRRGGBB). Names: LINEAR, CYLINDER, INVCYLINDER,
// SPHERICAL, INVSPHERICAL, HEMISPHERICAL, INVHEMISPHERICAL, CURVED, INVCURVED.
struct HatchGradient {
    std::string name = "LINEAR";
    double angle = 0;  // radians
    int color1 = 0, color2 = 0xFFFFFF;
};

// One line family of a hatch pattern (drawing units, angle in degrees): lines through `base`
// at `angle`, repeated by `offset`, dashed by `dashes` (> 0 dash, 0 dot, < 0 gap; empty: solid).
struct PatternLine {
    double angle = 0;
    Vec2 base, offset;
    std::vector<double> dashes;
};

// A predefined pattern (its name as AutoCAD's acad.pat knows it) with its line data.
struct HatchPattern {
    std::string name;
    double angle = 0, scale = 1;  // degrees; the scale already applied to `lines`
    std::vector<PatternLine> lines;
};

// MTEXT attachment points, with their DXF codes.
enum class Attachment {
    TOP_LEFT = 1, TOP_CENTER, TOP_RIGHT,
    MIDDLE_LEFT, MIDDLE_CENTER, MIDDLE_RIGHT,
    BOTTOM_LEFT, BOTTOM_CENTER, BOTTOM_RIGHT
};

// An MTEXT background mask: the box behind the text filled in a colour, so that a line beneath
// does not run through it.
struct MTextMask {
    std::optional<int> true_color;  // 0xRRGGBB; absent: the drawing window's colour
    double scale = 1.5;             // the box around the text, in text heights (1..5)
};

// TEXT alignments the program needs.
enum class TextAlign { BASELINE_LEFT, MIDDLE_CENTER };

struct Box {
    Vec2 min, max;
};

// What a layer shows: its colour, whether it is on, locked and plotted.
struct LayerStyle {
    int aci = 7;                       // 1..255
    std::optional<int> true_color;     // 0xRRGGBB (group 420)
    bool off = false;
    bool locked = false;
    bool plot = true;                  // false writes group 290 = 0
};

// A hyperlink as AutoCAD stores it (XDATA of the PE_URL application).
struct Hyperlink {
    std::string address, sub_address, description;
};

// One attribute of an INSERT: its tag, its value and where it stands in world coordinates.
struct AttributeValue {
    std::string tag, value;
    Vec2 at;
    double height = 1;
    double rotation_deg = 0;
    bool invisible = true;
};

// $INSUNITS values.
inline constexpr int INSUNITS_INCHES = 1;
inline constexpr int INSUNITS_MM = 4;
}  // namespace dxf
