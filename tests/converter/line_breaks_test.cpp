// Line breaks from the faces' advance widths: where Visio ends a paragraph's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#include "converter/line_breaks.hpp"
#include "platform/files.hpp"

namespace {
using converter::LineBreak;

// The width of `text` in inches at `em` inches a character em, as the face gives it.
double width_of(const converter::Face* face, std::string_view text, double em) {
    double w = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = common::next_code_point(text, i);
        w += (face ? face->advance(c) : converter::estimated_advance(c)) * em;
    }
    return w;
}

// Each case: a paragraph in one face, a line width computed here from the face's own widths
// (just above or just below what a stretch of it needs), and the line ends expected.
TEST(LineBreaks, VisioBreaksAtBlanksHyphensAndInsideLongWords) {
    converter::FontMetrics metrics(platform::font_folders());
    const converter::Face* carlito = metrics.face("Calibri", false, false);
    if (!carlito) GTEST_SKIP() << "no Calibri or Carlito in the system's font folders";
    const double em = 11.0 / 72;  // 11 pt
    const double tiny = 1e-6;
    auto w = [&](std::string_view s) { return width_of(carlito, s, em); };
    struct Case {
        const char* what;
        std::string text;
        double first_width, width;
        std::vector<LineBreak> breaks;
        std::vector<double> tab_stops = {};
    } cases[] = {
        {"fits: no break", "alpha beta", w("alpha beta") + tiny, w("alpha beta") + tiny, {}},
        {"at the blank; the blank hangs", "alpha beta gamma", w("alpha beta") + tiny, w("alpha beta") + tiny,
         {{10, 11}}},
        {"blanks hang even past the end", "alpha   beta", w("alpha") + tiny, w("alpha") + tiny, {{5, 8}}},
        {"after a hyphen", "well-known", w("well-kno"), w("well-kno"), {{5, 5}}},
        {"a word wider than the line is cut", "aaaaaaaaaa", w("aaaa") + tiny, w("aaaa") + tiny, {{4, 4}, {8, 8}}},
        {"first line narrower (a first-line indent)", "one two three", w("one") + tiny, w("two three") + tiny,
         {{3, 4}}},
        {"a tab moves to the next half inch", "a\tb", 0.5 + w("b") + tiny, 0.5 + w("b") + tiny, {}},
        {"a tab is no place to break: the word after it moves down", "a\tb", 0.5 + w("b") - tiny, 1, {{2, 2}}},
        {"a tab moves to the paragraph's own stop", "a\tb", 0.3 + w("b") + tiny, 1, {}, {0.3, 1.2}},
        {"the word after a tab to its own stop moves down when it does not fit", "a\tb", 0.3 + w("b") - tiny, 1,
         {{2, 2}}, {0.3, 1.2}},
        {"past the last own stop, the next half inch", "a\tb\tc", 0.5 + w("c") + tiny, 0.5 + w("c") + tiny, {},
         {0.3}},
        {"nothing to break in a zero width", "alpha beta", 0, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<converter::Stretch> stretches{{c.text, carlito, em}};
        EXPECT_EQ(converter::break_lines(stretches, c.first_width, c.width, c.tab_stops), c.breaks) << c.what;
    }
}

// A face without a font file is measured with the stated widths: half an em, an em for East
// Asian characters, between which a line may end. Consolas, fixed-pitch, needs no file.
TEST(LineBreaks, EstimatedWidthsWithoutAFontFile) {
    converter::FontMetrics metrics({});
    EXPECT_EQ(metrics.face("No Such Face", false, false), nullptr);
    const converter::Face* consolas = metrics.face("Consolas", true, false);
    ASSERT_NE(consolas, nullptr);
    for (char32_t c : {U'i', U'W', U' ', U'\u0416'}) EXPECT_DOUBLE_EQ(consolas->advance(c), 1126.0 / 2048);
    EXPECT_DOUBLE_EQ(consolas->advance(U'\u4F1A'), 1.0);
    EXPECT_EQ(metrics.missing(), std::vector<std::string>{"No Such Face"});
    struct Case {
        const char* what;
        std::string text;
        double width;  // ems at an em of 1 inch
        std::vector<LineBreak> breaks;
    } cases[] = {
        {"half an em per letter", "aaaa bbbb", 2.4, {{4, 5}}},
        {"between East Asian characters", "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4", 2.5, {{6, 6}}},
        {"Latin after East Asian text in two stretches", "\xE4\xBC\x9A ab", 1.2, {{3, 4}}},
    };
    for (const auto& c : cases) {
        // Split the text into two stretches to show that stretches join into one paragraph.
        const std::size_t half = c.text.find(' ') != std::string::npos ? c.text.find(' ') : 3;
        std::string_view all(c.text);
        std::vector<converter::Stretch> stretches{{all.substr(0, half), nullptr, 1.0}, {all.substr(half), nullptr, 1.0}};
        EXPECT_EQ(converter::break_lines(stretches, c.width, c.width), c.breaks) << c.what;
    }
}
}  // namespace
