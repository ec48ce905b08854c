// What a text stands on, and the colour it is written in so that it reads on white paper and on
// a dark model space alike.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/ink.hpp"

namespace {
using common::Rgb;
// Four fixed colours, used both as text colours and as the fills that text stands on; NAVY is dark
// and PALE light, so both sides of the contrast rule are exercised.
constexpr Rgb BLACK{0, 0, 0}, WHITE{255, 255, 255}, NAVY{0, 0, 128}, PALE{230, 240, 255};
}  // namespace

// An empty beneath means the text stands on the page itself, and an empty want means text_ink
// gives no colour, which the case descriptions call ACI 7.
TEST(TextInk, DarkAndWhiteOnThePageAreAci7ElsewhereTheirTrueColour) {
    struct Case {
        const char* what;
        // All three are optional: an empty colour is the case of no colour given, and the last two
        // cases show it is handled like black, as ACI 7 on the page and true black on a box.
        std::optional<Rgb> colour, beneath, want;
    } cases[] = {
        {"black on the page: ACI 7 (black on paper, white on a dark screen)", BLACK, {}, {}},
        {"black on a pale box: true black, as ACI 7 would turn white on it on screen", BLACK, PALE, BLACK},
        {"black on a white box: true black", BLACK, WHITE, BLACK},
        {"black on a dark box stays black, as Visio shows it", BLACK, NAVY, BLACK},
        {"white on a dark box: true white, as ACI 7 would print black on it", WHITE, NAVY, WHITE},
        {"white on the page: ACI 7, readable where Visio's page is white", WHITE, {}, {}},
        {"so is a near-white (#FEFFFF)", Rgb{0xFE, 0xFF, 0xFF}, {}, {}},
        {"a colour too dark for a dark screen on the page: ACI 7 (navy prints black)", NAVY, {}, {}},
        {"a near-black grey on the page: ACI 7", Rgb{0x40, 0x40, 0x40}, {}, {}},
        {"a colour that reads on both keeps its colour on the page", Rgb{0x44, 0x72, 0xC4}, {}, Rgb{0x44, 0x72, 0xC4}},
        {"a light colour on the page keeps its colour", Rgb{0xFF, 0xFF, 0x00}, {}, Rgb{0xFF, 0xFF, 0x00}},
        {"navy on a box keeps its colour", NAVY, PALE, NAVY},
        {"no colour given is Visio's black: ACI 7 on the page", {}, {}, {}},
        {"and true black on a box", {}, PALE, BLACK},
    };
    // Each description is streamed into the failure message, so a failing check names its own
    // case.
    for (const auto& c : cases) EXPECT_EQ(common::text_ink(c.colour, c.beneath), c.want) << c.what;
}

// Fills are looked up latest first, so the order of the add calls matters as much as the outlines.
TEST(Backdrops, TheLatestFillHoldingThePointDecides) {
    common::Backdrops b;
    // With nothing added, no point has a backdrop.
    EXPECT_EQ(b.under({1, 1}), std::nullopt);
    // The 10 by 10 box covers both (1, 1) and (5, 5); only the diamond added after it tells them
    // apart.
    b.add({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, NAVY);
    // A diamond (a turned square) over it, given clockwise.
    b.add({{5, 2}, {2, 5}, {5, 8}, {8, 5}}, PALE);
    // An L-shaped outline: its notch is not inside.
    b.add({{20, 0}, {30, 0}, {30, 4}, {24, 4}, {24, 10}, {20, 10}}, WHITE);
    // Outlines of fewer than three points or with a point that is not finite are left out.
    b.add({{0, 0}, {100, 100}}, BLACK);
    // A NaN vertex is enough to drop the whole outline, even though the other two points are
    // finite.
    b.add({{0, 0}, {NAN, 0}, {0, 100}}, BLACK);
    struct Case {
        const char* what;
        // Points are written as {x, y} braces in the same units as the outlines.
        common::Backdrops::Point at;
        std::optional<Rgb> want;
    } cases[] = {
        {"inside the diamond, drawn last over the box", {5, 5}, PALE},
        {"in the box's corner, outside the diamond", {1, 1}, NAVY},
        {"on the page", {15, 5}, std::nullopt},
        {"in the L's foot", {28, 2}, WHITE},
        {"in the L's notch", {28, 8}, std::nullopt},
    };
    // (28, 8) lies inside the L's bounding box, 20 to 30 by 0 to 10, yet gives no backdrop, so
    // under() tests the outline itself and not its bounds.
    for (const auto& c : cases) EXPECT_EQ(b.under(c.at), c.want) << c.what;
}

// 21 and 1 are the two ends of the contrast range; the third check requires the ratio not to
// depend on the order of its arguments.
TEST(TextInk, ContrastRatio) {
    EXPECT_NEAR(common::contrast(BLACK, WHITE), 21.0, 1e-9);
    EXPECT_NEAR(common::contrast(NAVY, NAVY), 1.0, 1e-9);
    EXPECT_EQ(common::contrast(NAVY, WHITE), common::contrast(WHITE, NAVY));
}

// nearest_aci takes a packed 0xRRGGBB integer and returns a colour index.
TEST(TextInk, NearestPlainAciForAReaderWithoutTrueColour) {
    struct Case {
        int rgb, aci;
    } cases[] = {{0xFFFFFF, 255}, {0xFF0000, 1}, {0xFFFF33, 2}, {0x0000C0, 5}, {0x808080, 8}, {0x000000, 250}};
    // Failure messages print the input in hex so that it reads as a colour.
    for (const auto& c : cases) EXPECT_EQ(common::nearest_aci(c.rgb), c.aci) << std::hex << c.rgb;
}
