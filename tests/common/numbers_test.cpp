/*
 * Checks the shared number and text helpers: lineweight snapping, six-digit formatting, parsing of
 * reals and integers, their behaviour under a decimal-comma C locale, the unit factor, ordered
 * summary counts and cutting UTF-8 on character boundaries. Only the locale test touches global
 * state, and it restores it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "common/file_summary.hpp"
#include "common/lineweight.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/units.hpp"

// Inputs are inches, multiplied by 25.4 into the millimetres lineweight_from_mm takes; 0.01 in is
// 0.254 mm and must snap to 25.
TEST(Lineweight, SnapsToTheStandardValue) {
    struct Case { double inches; int hundredths; };
    // 0.000984251968503937 in is exactly 0.025 mm, and like 0.0001 in it must snap to 0.
    for (auto [in, want] : {Case{0.01, 25}, {0.02, 50}, {0.0028, 5}, {0.1, 211},
                            {0.000984251968503937, 0}, {0.0001, 0}})
        EXPECT_EQ(common::lineweight_from_mm(in * 25.4), want) << in << " in";
}

// 33.333333 is cut to six significant digits, "33.3333"; 1e6 would need seven digits written out,
// so it turns to exponent form, "1e+06".
TEST(GeneralNotation, SixSignificantDigitsWithoutTrailingZeros) {
    struct Case { double value; const char* text; };
    for (auto [v, want] : {Case{1, "1"}, {100, "100"}, {0.5, "0.5"}, {33.333333, "33.3333"},
                           {1e6, "1e+06"}, {2.5, "2.5"}, {1e-7, "1e-07"}})
        EXPECT_EQ(common::general(v), want);
}

TEST(ParseNumber, AcceptsBlanksSignsAndExponents) {
    struct Case { const char* text; double want; };
    for (auto [t, want] : {Case{" 1.5 ", 1.5}, {"+2", 2}, {"-3e2", -300}, {"1e-3", 0.001}, {".5", 0.5},
                           {"7.", 7}})
        EXPECT_DOUBLE_EQ(*common::parse_number(t), want) << t;
    // Overflow gives infinity and underflow gives 0 rather than no value, so callers must check
    // finiteness themselves; "nan" also parses.
    EXPECT_TRUE(std::isinf(*common::parse_number("1e999")));
    EXPECT_TRUE(std::isinf(*common::parse_number("-1e999")));
    EXPECT_EQ(*common::parse_number("1e-999"), 0.0);
    EXPECT_TRUE(std::isnan(*common::parse_number("nan")));
    // The whole text must be one number: "1 2", "1,5" and "1.2.3" fail, as do empty and blank
    // text.
    for (const char* bad : {"", " ", "abc", "1,5", "1.2.3", "+-1", "Themed", "1 2"})
        EXPECT_FALSE(common::parse_number(bad).has_value()) << bad;
}

TEST(ParseInt, WholeNumbersOnly) {
    EXPECT_EQ(*common::parse_int(" 12 "), 12);
    EXPECT_EQ(*common::parse_int("-3"), -3);
    EXPECT_FALSE(common::parse_int("1.5").has_value());
    EXPECT_FALSE(common::parse_int("").has_value());
}

// The C locale is process-wide, so the test saves its name and sets it back at the end; a failing
// setlocale leaves the locale unchanged, so the skip needs no restore.
TEST(Numbers, KeepTheirPointUnderADecimalCommaLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before
    // switching.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    EXPECT_EQ(common::format_shortest(0.5), "0.5");
    EXPECT_EQ(common::general(33.333333), "33.3333");
    EXPECT_DOUBLE_EQ(*common::parse_number("0.5"), 0.5);
    // A comma is the locale's decimal mark here, yet "0,5" is still rejected.
    EXPECT_FALSE(common::parse_number("0,5").has_value());
    std::setlocale(LC_ALL, saved.c_str());
}

// Only the exact, case-sensitive "mm" gives 25.4; "MM", "in", "inch" and empty all give 1.0.
TEST(Units, OnlyExactlyMmIsMillimetres) {
    EXPECT_EQ(common::unit_factor("mm"), 25.4);
    for (const char* u : {"in", "MM", "inch", ""}) EXPECT_EQ(common::unit_factor(u), 1.0) << u;
}

// Keys keep insertion order, so one set after construction comes last, and a key never set reads
// as 0.
TEST(FileSummary, KeepsOrderAndReadsMissingAsZero) {
    common::FileSummary s{{"clean", 3}, {"images", 1}};
    s.set("review", 2);
    EXPECT_EQ(s.get("text"), 0);
    EXPECT_EQ(s.items().back().first, "review");
}

// "aäö" is five bytes; its last two characters are the four bytes of "äö", and a cut by bytes
// would split ä. The lone 0xFF byte is not UTF-8 and is dropped.
TEST(Utf8Text, CutsOnWholeCharacters) {
    EXPECT_EQ(common::last_chars_utf8("aäö", 2), "äö");
    EXPECT_EQ(common::first_chars_utf8("äöü", 2), "äö");
    EXPECT_EQ(common::drop_invalid_utf8("a\xff" "b"), "ab");
}
