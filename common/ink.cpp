// common/ink.cpp — text colours legible on both backgrounds, and the fills under a text.
#include "common/ink.hpp"

#include <algorithm>
#include <cmath>

namespace common {
namespace {
// White and the near-whites Visio writes for it (#FEFFFF).
bool near_white(Rgb c) { return c.r >= 240 && c.g >= 240 && c.b >= 240; }

double linear(int channel) {
    double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

}  // namespace

void Backdrops::add(std::vector<Point> outline, Rgb colour) {
    if (outline.size() < 3) return;
    Entry e{{}, outline.front(), outline.front(), colour};
    for (const auto& p : outline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        e.min = {std::min(e.min.x, p.x), std::min(e.min.y, p.y)};
        e.max = {std::max(e.max.x, p.x), std::max(e.max.y, p.y)};
    }
    e.outline = std::move(outline);
    entries_.push_back(std::move(e));
}

std::optional<Rgb> Backdrops::under(Point at) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (at.x < it->min.x || at.x > it->max.x || at.y < it->min.y || at.y > it->max.y) continue;
        // Odd parity: a ray to the right crosses the outline an odd number of times.
        bool inside = false;
        const auto& o = it->outline;
        for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
            if ((o[i].y > at.y) != (o[j].y > at.y) &&
                at.x < (o[j].x - o[i].x) * (at.y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
                inside = !inside;
        }
        if (inside) return it->colour;
    }
    return std::nullopt;
}

std::optional<Rgb> text_ink(std::optional<Rgb> colour, std::optional<Rgb> beneath) {
    // A text that names no colour is Visio's default black.
    if (!colour) colour = Rgb{0, 0, 0};
    if (!beneath && (near_white(*colour) || contrast(*colour, DARK_MODEL_SPACE) < LEGIBLE_CONTRAST)) return std::nullopt;
    return colour;
}

double contrast(Rgb a, Rgb b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace common
