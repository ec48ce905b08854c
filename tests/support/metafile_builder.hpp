// tests/support/metafile_builder.hpp — small EMF and WMF pictures written record by record, so
// a test shows the drawing it feeds the reader next to what it expects.
//
//   testsupport::Emf emf(200, 100);            // a frame of 200 x 100 device pixels
//   emf.pen(1, 2, 0xFF0000);                   // object 1: a red pen 2 units wide
//   emf.select(1);
//   emf.polyline16({{10, 10}, {190, 10}});
//   std::string bytes = emf.finish();
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {
using IntPoint = std::pair<int, int>;

// Appends little-endian values.
void put16(std::string& out, std::uint16_t v);
void put32(std::string& out, std::uint32_t v);

class Emf {
public:
    // A picture whose frame covers `width` x `height` device pixels (4 pixels a millimetre).
    Emf(int width, int height);
    void record(std::uint32_t type, const std::string& payload);  // payload after type and size
    void pen(std::uint32_t index, std::uint32_t width, std::uint32_t rgb);   // EXTCREATEPEN, geometric
    void brush(std::uint32_t index, std::uint32_t rgb);                      // CREATEBRUSHINDIRECT, solid
    void font(std::uint32_t index, int height, const std::u16string& face);   // EXTCREATEFONTINDIRECTW
    void select(std::uint32_t index);
    void polygon16(const std::vector<IntPoint>& points);
    void polyline16(const std::vector<IntPoint>& points);
    void text(int x, int y, const std::u16string& text);                     // EXTTEXTOUTW
    // STRETCHDIBITS of a bottom-up 24-bit bitmap; `rgb` rows top to bottom; `rop` the raster
    // operation (SRCCOPY unless given).
    void bitmap(int x, int y, int cx, int cy, int pixels_w, int pixels_h, const std::vector<std::uint32_t>& rgb,
                std::uint32_t rop = 0xCC0020);
    std::string finish();  // appends EOF and fills in the header's size and record count

private:
    std::string bytes_;
    std::uint32_t records_ = 1;
};

class Wmf {
public:
    // A placeable picture whose box is (0, 0) to (width, height) logical units.
    Wmf(int width, int height);
    void record(std::uint16_t function, const std::string& params);
    void pen(int width, std::uint32_t rgb);     // CREATEPENINDIRECT: takes the lowest free object slot
    void brush(std::uint32_t rgb);              // CREATEBRUSHINDIRECT, solid
    void font(int height, const std::string& face);
    void select(std::uint16_t index);
    void polygon(const std::vector<IntPoint>& points);
    void polyline(const std::vector<IntPoint>& points);
    void text(int x, int y, const std::string& text);  // TEXTOUT
    std::string finish();

private:
    std::string bytes_;
};
}  // namespace testsupport
