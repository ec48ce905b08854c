// tests/support/metafile_builder.cpp — small EMF and WMF pictures written record by record.
#include "metafile_builder.hpp"

namespace testsupport {
// Low byte first: 0x1234 appends 34 then 12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
namespace {
void put_i32(std::string& out, int v) { put32(out, static_cast<std::uint32_t>(v)); }
// Only the low 16 bits survive, so -1 becomes FF FF.
void put_i16(std::string& out, int v) { put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
// Swaps red and blue into COLORREF order: 0xFF0000 becomes 0x0000FF.
std::uint32_t colorref(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }
void set32(std::string& s, std::size_t at, std::uint32_t v) {
    std::string b;
    put32(b, v);
    s.replace(at, 4, b);
}
// A zero bounds rectangle; no record computes extents from its points.
std::string bounds() { return std::string(16, '\0'); }
}  // namespace

// The 80-byte header body is built in h so its record size, 88, can be written first; 25
// hundredths of a millimetre a pixel matches the 1000-pixel, 250 mm device.
Emf::Emf(int width, int height) {
    std::string h;
    put_i32(h, 0), put_i32(h, 0), put_i32(h, width - 1), put_i32(h, height - 1);        // bounds
    put_i32(h, 0), put_i32(h, 0), put_i32(h, width * 25), put_i32(h, height * 25);      // frame, 0.01 mm
    // The byte and record counts stay zero until finish patches file offsets 48 and 52.
    put32(h, 0x464D4520), put32(h, 0x10000), put32(h, 0), put32(h, 0);                 // signature, version, bytes, records
    put16(h, 16), put16(h, 0), put32(h, 0), put32(h, 0), put32(h, 0);                   // handles, reserved, description, palette
    put_i32(h, 1000), put_i32(h, 1000), put_i32(h, 250), put_i32(h, 250);              // device, millimetres
    put32(bytes_, 1);
    put32(bytes_, static_cast<std::uint32_t>(h.size() + 8));
    bytes_ += h;
}

// Pads with zeros to a multiple of four; the size adds the 8 bytes of type and size, so a 5-byte
// payload gives size 16.
void Emf::record(std::uint32_t type, const std::string& payload) {
    std::string p = payload;
    while (p.size() % 4) p += '\0';
    put32(bytes_, type);
    put32(bytes_, static_cast<std::uint32_t>(p.size() + 8));
    bytes_ += p;
    ++records_;
}

// After the index come four zeros for the absent bitmap, then style, width, brush style 0 and
// colour, then zero hatch and entry count.
void Emf::pen(std::uint32_t index, std::uint32_t width, std::uint32_t rgb) {
    std::string p;
    put32(p, index), put32(p, 0), put32(p, 0), put32(p, 0), put32(p, 0);
    put32(p, 0x10000), put32(p, width), put32(p, 0), put32(p, colorref(rgb)), put32(p, 0), put32(p, 0);
    record(95, p);
}
void Emf::brush(std::uint32_t index, std::uint32_t rgb) {
    std::string p;
    put32(p, index), put32(p, 0), put32(p, colorref(rgb)), put32(p, 0);
    record(39, p);
}
// Face names are zero-filled to 32 UTF-16 units, or cut at 32 with no terminator.
void Emf::font(std::uint32_t index, int height, const std::u16string& face) {
    std::string p;
    put32(p, index), put_i32(p, height), put_i32(p, 0), put_i32(p, 0), put_i32(p, 0), put_i32(p, 400);
    p += std::string(8, '\0');
    for (std::size_t i = 0; i < 32; ++i) put16(p, i < face.size() ? face[i] : 0);
    record(82, p);
}
void Emf::select(std::uint32_t index) {
    std::string p;
    put32(p, index);
    record(37, p);
}
// Three points give 16 bounds + 4 count + 12 = 32 payload bytes.
void Emf::polygon16(const std::vector<IntPoint>& points) {
    std::string p = bounds();
    put32(p, static_cast<std::uint32_t>(points.size()));
    for (auto [x, y] : points) put_i16(p, x), put_i16(p, y);
    record(86, p);
}
void Emf::polyline16(const std::vector<IntPoint>& points) {
    std::string p = bounds();
    put32(p, static_cast<std::uint32_t>(points.size()));
    for (auto [x, y] : points) put_i16(p, x), put_i16(p, y);
    record(87, p);
}
// The fixed fields run to byte 76 of the record (8 header, 16 bounds, 12 mode and scales, 8
// reference, 12 count, offset and options, 16 rectangle, 4 spacing offset), which is where the
// characters start.
void Emf::text(int x, int y, const std::u16string& text) {
    std::string p = bounds();
    put32(p, 1), put32(p, 0), put32(p, 0);          // graphics mode, scales
    put_i32(p, x), put_i32(p, y);                    // reference
    put32(p, static_cast<std::uint32_t>(text.size()));
    put32(p, 76);                                    // offset of the string from the record's start
    put32(p, 0x100);                                 // ETO_NO_RECT
    p += std::string(16, '\0');                      // rectangle
    put32(p, 0);                                     // offset of the spacing
    for (char16_t c : text) put16(p, c);
    record(84, p);
}
// The fixed payload is 72 bytes, so after the 8-byte record header the info header starts at 80
// and the pixels at 120.
void Emf::bitmap(int x, int y, int cx, int cy, int w, int h, const std::vector<std::uint32_t>& rgb, std::uint32_t rop) {
    std::string info;
    put32(info, 40), put_i32(info, w), put_i32(info, h), put16(info, 1), put16(info, 24);
    info += std::string(24, '\0');
    std::string bits;
    // rgb runs top to bottom but the bitmap is bottom-up, so rows go last first; rgb needs w*h
    // values.
    for (int row = h - 1; row >= 0; --row) {
        std::string line;
        for (int col = 0; col < w; ++col) {
            std::uint32_t c = rgb[static_cast<std::size_t>(row * w + col)];
            // Blue, green, red, with the low byte first; rows pad to four bytes, so w = 3 gives 9
            // bytes plus 3 zeros.
            line += static_cast<char>(c & 0xFF), line += static_cast<char>((c >> 8) & 0xFF);
            line += static_cast<char>((c >> 16) & 0xFF);
        }
        while (line.size() % 4) line += '\0';
        bits += line;
    }
    std::string p = bounds();
    put_i32(p, x), put_i32(p, y), put_i32(p, 0), put_i32(p, 0), put_i32(p, w), put_i32(p, h);
    const std::uint32_t off_bmi = 80;
    put32(p, off_bmi), put32(p, static_cast<std::uint32_t>(info.size()));
    put32(p, off_bmi + static_cast<std::uint32_t>(info.size())), put32(p, static_cast<std::uint32_t>(bits.size()));
    put32(p, 0), put32(p, rop), put_i32(p, cx), put_i32(p, cy);
    record(81, p + info + bits);
}
// The EOF record is added to bytes_ and to the count; only the returned copy gets its size
// patched. A header, one pen and EOF give 160 bytes and 3 records.
std::string Emf::finish() {
    record(14, std::string(12, '\0'));
    std::string out = bytes_;
    set32(out, 48, static_cast<std::uint32_t>(out.size()));
    set32(out, 52, records_);
    return out;
}

// A placeable header (22 bytes, 1440 units an inch, zero checksum) comes first, then the standard
// header: type 1, 9 words, version 0x300, zero size and eight object slots.
Wmf::Wmf(int width, int height) {
    put32(bytes_, 0x9AC6CDD7), put16(bytes_, 0);
    put_i16(bytes_, 0), put_i16(bytes_, 0), put_i16(bytes_, width), put_i16(bytes_, height);
    put16(bytes_, 1440), put32(bytes_, 0), put16(bytes_, 0);
    put16(bytes_, 1), put16(bytes_, 9), put16(bytes_, 0x300), put32(bytes_, 0), put16(bytes_, 8), put32(bytes_, 0),
        put16(bytes_, 0);
}
// Size is in 16-bit words and includes the 3-word size and function fields: select's 2 bytes give
// 4.
void Wmf::record(std::uint16_t function, const std::string& params) {
    std::string p = params;
    if (p.size() % 2) p += '\0';
    put32(bytes_, static_cast<std::uint32_t>(3 + p.size() / 2));
    put16(bytes_, function);
    bytes_ += p;
}
void Wmf::pen(int width, std::uint32_t rgb) {
    std::string p;
    put16(p, 0), put_i16(p, width), put_i16(p, 0), put32(p, colorref(rgb));
    record(0x02FA, p);
}
void Wmf::brush(std::uint32_t rgb) {
    std::string p;
    put16(p, 0), put32(p, colorref(rgb)), put16(p, 0);
    record(0x02FC, p);
}
// The face is cut to 31 bytes and zero-filled to 32, so it always ends in a zero.
void Wmf::font(int height, const std::string& face) {
    std::string p;
    put_i16(p, height), put_i16(p, 0), put_i16(p, 0), put_i16(p, 0), put_i16(p, 400);
    p += std::string(8, '\0');
    std::string name = face.substr(0, 31);
    p += name + std::string(32 - name.size(), '\0');
    record(0x02FB, p);
}
void Wmf::select(std::uint16_t index) {
    std::string p;
    put16(p, index);
    record(0x012D, p);
}
void Wmf::polygon(const std::vector<IntPoint>& points) {
    std::string p;
    put16(p, static_cast<std::uint16_t>(points.size()));
    for (auto [x, y] : points) put_i16(p, x), put_i16(p, y);
    record(0x0324, p);
}
void Wmf::polyline(const std::vector<IntPoint>& points) {
    std::string p;
    put16(p, static_cast<std::uint16_t>(points.size()));
    for (auto [x, y] : points) put_i16(p, x), put_i16(p, y);
    record(0x0325, p);
}
// Y comes before x; "abc" gives 2 + 4 padded + 4 = 10 bytes.
void Wmf::text(int x, int y, const std::string& text) {
    std::string p;
    put16(p, static_cast<std::uint16_t>(text.size()));
    p += text;
    if (p.size() % 2) p += '\0';
    put_i16(p, y), put_i16(p, x);
    record(0x0521, p);
}
// The end record is function 0, 3 words long.
std::string Wmf::finish() {
    record(0x0000, "");
    return bytes_;
}
}  // namespace testsupport
