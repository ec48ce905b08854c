// converter/line_breaks.cpp — greedy line breaking over measured characters.
#include "converter/line_breaks.hpp"

#include <cmath>

#include "common/text.hpp"
#include "converter/scripts.hpp"

namespace converter {
namespace {
bool is_blank(char32_t c) { return c == ' ' || c == 0x3000; }
bool is_hyphen(char32_t c) { return c == '-' || c == 0x2010; }

// A line no narrower than this still takes a character, so a very narrow block cannot loop.
constexpr double SLACK = 1e-9;
}  // namespace

double tab_stop_after(double from, const std::vector<double>& stops) {
    for (double stop : stops)
        if (stop > from + SLACK) return stop;
    return (std::floor(from / TAB_STOP_INCHES + SLACK) + 1) * TAB_STOP_INCHES;
}

std::vector<LineBreak> break_lines(const std::vector<Stretch>& stretches, double first_width, double width,
                                   const std::vector<double>& tab_stops) {
    std::vector<LineBreak> breaks;
    if (!(first_width > 0) || !(width > 0) || !std::isfinite(first_width) || !std::isfinite(width)) return breaks;

    double limit = first_width;
    double pen = 0;  // where the next character starts, blanks counted
    double line_start_pen = 0;
    bool line_has_ink = false;
    // The last place the line may end, and where the next line would then start to draw.
    bool have_opportunity = false;
    LineBreak opportunity;
    double opportunity_pen = 0;
    std::size_t blank_start = 0;  // where the current run of blanks began
    bool in_blanks = false;
    char32_t previous = 0;
    std::size_t base = 0;

    auto start_line = [&](const LineBreak& at, double from_pen) {
        breaks.push_back(at);
        limit = width;
        line_start_pen = from_pen;
        have_opportunity = false;
    };

    for (const Stretch& s : stretches) {
        for (std::size_t i = 0; i < s.text.size();) {
            const std::size_t at = base + i;
            const char32_t c = common::next_code_point(s.text, i);
            const bool east_asian = script_of(c) == Script::east_asian;
            // Where a line may end before this character.
            if (line_has_ink && !is_blank(c)) {
                if (in_blanks) {
                    have_opportunity = true;
                    opportunity = {blank_start, at};
                    opportunity_pen = pen;
                } else if (is_hyphen(previous) || (east_asian && script_of(previous) == Script::east_asian)) {
                    have_opportunity = true;
                    opportunity = {at, at};
                    opportunity_pen = pen;
                }
            }
            double advance;
            if (c == '\t') {
                const double from = pen - line_start_pen;
                advance = tab_stop_after(from, tab_stops) - from;
            } else {
                advance = (s.face ? s.face->advance(c) : estimated_advance(c)) * s.em;
            }
            if (is_blank(c)) {
                if (!in_blanks) blank_start = at;
                in_blanks = true;
                pen += advance;  // blanks hang past the line's end
                previous = c;
                continue;
            }
            if (line_has_ink && pen + advance - line_start_pen > limit + SLACK) {
                if (have_opportunity) start_line(opportunity, opportunity_pen);
                // A word wider than the line is cut before the character that does not fit.
                if (line_start_pen < pen && pen + advance - line_start_pen > limit + SLACK) start_line({at, at}, pen);
            }
            in_blanks = false;
            line_has_ink = true;
            pen += advance;
            previous = c;
        }
        base += s.text.size();
    }
    return breaks;
}
}  // namespace converter
