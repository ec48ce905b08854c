// Arbitrary bytes as SVG path data: segments or one common::Error, and every segment's ends
// exactly where its point at t says.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/error.hpp"
#include "scratch.hpp"
#include "svg/path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view d(reinterpret_cast<const char*>(data), size);
    try {
        for (const svg::Segment& s : svg::parse_path(d)) {
            svg::Point a = s.point_at(0.0), b = s.point_at(1.0);
            s.point_at(0.5);
            auto same = [](svg::Point p, svg::Point q) {
                return (p.x == q.x || (std::isnan(p.x) && std::isnan(q.x))) &&
                       (p.y == q.y || (std::isnan(p.y) && std::isnan(q.y)));
            };
            if (!same(a, s.start()) || !same(b, s.end())) fuzzing::fault("point_at(0 or 1) is not the segment's end");
        }
    } catch (const common::Error&) {
    }
    return 0;
}
