/*
 * Checks the drawing census: a DXF tag list built in memory is parsed by ExistingDocument, counted
 * by take_census, and both the counts and describe's one-line summary are compared with what the
 * drawing holds. The second test hands describe censuses set by hand to check singular and plural
 * words and which optional phrases appear.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dxf/census.hpp"
#include "dxf/reader.hpp"

namespace {
// Writes each pair as a group-code line and then a value line, as DXF text expects; {0, "SECTION"}
// becomes "0\nSECTION\n".
std::string tags(const std::vector<std::pair<int, std::string>>& list) {
    std::string out;
    for (const auto& [code, value] : list) out += std::to_string(code) + "\n" + value + "\n";
    return out;
}

// Layers off by colour and by freezing, model/paper-space and anonymous blocks beside a named
// one, an INSERT with two attributes, one without, and an entity in paper space.
std::string drawing() {
    // Layer "Review" is off by its colour -3 and "Frozen" by flag 70 = 1. Of the four blocks only
    // "Rack unit" has a non-asterisk name. The MTEXT with 67 = 1 lies in paper space.
    return tags({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1027"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {5, "2"},
                 {0, "LAYER"}, {5, "10"}, {2, "0"}, {70, "0"}, {62, "7"},
                 {0, "LAYER"}, {5, "11"}, {2, "Review"}, {70, "0"}, {62, "-3"},
                 {0, "LAYER"}, {5, "12"}, {2, "Frozen"}, {70, "1"}, {62, "5"},
                 {0, "LAYER"}, {5, "13"}, {2, "Racks"}, {70, "0"}, {62, "4"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "BLOCKS"},
                 {0, "BLOCK"}, {5, "20"}, {2, "*Model_Space"}, {0, "ENDBLK"}, {5, "21"},
                 {0, "BLOCK"}, {5, "22"}, {2, "*Paper_Space"}, {0, "ENDBLK"}, {5, "23"},
                 {0, "BLOCK"}, {5, "24"}, {2, "*U1"}, {0, "ENDBLK"}, {5, "25"},
                 {0, "BLOCK"}, {5, "26"}, {2, "Rack unit"}, {0, "ATTDEF"}, {5, "27"}, {2, "ASSET_TAG"},
                 {0, "ENDBLK"}, {5, "28"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "ENTITIES"},
                 {0, "INSERT"}, {5, "30"}, {8, "Racks"}, {66, "1"}, {2, "Rack unit"},
                 {0, "ATTRIB"}, {5, "31"}, {8, "Racks"}, {1, "TLV-1041"}, {2, "ASSET_TAG"},
                 {0, "ATTRIB"}, {5, "32"}, {8, "Racks"}, {1, "R650"}, {2, "MODEL"},
                 {0, "SEQEND"}, {5, "33"},
                 {0, "INSERT"}, {5, "34"}, {8, "Racks"}, {2, "Rack unit"},
                 {0, "HATCH"}, {5, "35"}, {8, "0"},
                 {0, "MTEXT"}, {5, "36"}, {8, "0"}, {1, "Note"},
                 {0, "TEXT"}, {5, "37"}, {8, "0"}, {1, "Label"},
                 {0, "SPLINE"}, {5, "38"}, {8, "0"},
                 {0, "ELLIPSE"}, {5, "39"}, {8, "0"},
                 {0, "IMAGE"}, {5, "3A"}, {8, "0"},
                 {0, "LINE"}, {5, "3B"}, {8, "0"},
                 {0, "MTEXT"}, {5, "3C"}, {67, "1"}, {8, "0"}, {1, "Title block"},
                 {0, "ENDSEC"}, {0, "EOF"}});
}
}  // namespace

TEST(Census, CountsWhatAUserSeesInModelSpace) {
    dxf::Census c = dxf::take_census(dxf::ExistingDocument::parse(drawing()));
    EXPECT_EQ(c.layers, 4u);
    // Both hidden layers come from drawing(): "Review" with colour -3 and "Frozen" with 70 = 1.
    EXPECT_EQ(c.hidden_layers, 2u) << "a negative colour and the frozen flag both hide a layer";
    EXPECT_EQ(c.blocks, 1u) << "model space, paper space and anonymous blocks are no user blocks";
    EXPECT_EQ(c.inserts, 2u);
    EXPECT_EQ(c.attributes, 2u);
    EXPECT_EQ(c.hatches, 1u);
    EXPECT_EQ(c.texts, 2u) << "attributes and paper-space text are not counted as texts";
    EXPECT_EQ(c.images, 1u);
    // The ENTITIES section has ten top-level entities; dropping the paper-space MTEXT leaves 9.
    // The two ATTRIBs and the SEQEND under the first INSERT are not counted.
    EXPECT_EQ(c.entities, 9u);
    EXPECT_EQ(dxf::describe(c),
              "4 layers (2 off), 1 block inserted 2 times with 2 attributes, 1 hatch, 2 texts, 1 image; 9 entities");
}

TEST(Census, DescribesAnEmptyOrPlainDrawing) {
    struct Case {
        dxf::Census census;
        const char* line;
    };
    dxf::Census plain;
    plain.layers = 1;
    plain.texts = 3;
    plain.entities = 5;
    dxf::Census placed;
    placed.layers = 2;
    placed.blocks = 1;
    placed.inserts = 1;
    placed.entities = 1;
    // No hidden layers means no "(n off)" in any line. With no blocks, plain prints "0 blocks" and
    // no "inserted" phrase. With no attributes, placed's phrase stops at "1 time".
    const Case cases[] = {
        {dxf::Census{}, "0 layers, 0 blocks, 0 hatches, 0 texts, 0 images; 0 entities"},
        {plain, "1 layer, 0 blocks, 0 hatches, 3 texts, 0 images; 5 entities"},
        {placed, "2 layers, 1 block inserted 1 time, 0 hatches, 0 texts, 0 images; 1 entity"},
    };
    for (const Case& c : cases) EXPECT_EQ(dxf::describe(c.census), c.line);
}
