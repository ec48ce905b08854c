// dxf/tags.hpp — appending group-code/value pairs to one growing text (private to dxf/).
//
// Everything the writer and the reader emit goes through TagWriter::tag, so the layout of a
// pair (code right-aligned in three columns, one value line) is decided in one place. Numbers
// are formatted without the user's locale (std::to_chars, as common/numbers.hpp does), and
// nothing here allocates per tag.
#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>


namespace dxf::detail {
class TagWriter {
public:
    explicit TagWriter(std::string& out, std::string_view eol = "\n") : out_(out), eol_(eol) {}

    // The one primitive: a group code line and its value line. Short pairs are assembled on
    // the stack and appended at once; this is the writer's innermost loop.
    void tag(int code, std::string_view value) {
        char buf[96];
        char digits[12];
        char* d = digits + sizeof digits;
        unsigned u = code < 0 ? 0u : static_cast<unsigned>(code);
        do {
            *--d = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        std::size_t nd = static_cast<std::size_t>(digits + sizeof digits - d);
        std::size_t pad = nd < 3 ? 3 - nd : 0;
        std::size_t need = pad + nd + 2 * eol_.size() + value.size();
        if (need > sizeof buf) {
            out_.append(pad, ' ');
            out_.append(d, nd);
            out_.append(eol_);
            out_.append(value);
            out_.append(eol_);
            return;
        }
        char* p = buf;
        for (std::size_t i = 0; i < pad; ++i) *p++ = ' ';
        for (std::size_t i = 0; i < nd; ++i) *p++ = d[i];
        for (char c : eol_) *p++ = c;
        for (char c : value) *p++ = c;
        for (char c : eol_) *p++ = c;
        out_.append(buf, static_cast<std::size_t>(p - buf));
    }

    void integer(int code, long long value) {
        char buf[24];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
        tag(code, std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
    }

    // Shortest text that reads back exactly, as common::format_shortest writes it (the same
    // std::to_chars call, so no locale), but into a stack buffer: a coordinate often needs 17
    // digits, past the small-string buffer, and this runs for every vertex. -0 is written as
    // 0. Callers have refused non-finite values before.
    void real(int code, double value) {
        if (value == 0) {
            tag(code, "0");
            return;
        }
        char buf[32];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
        tag(code, std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
    }

    void point(int code, double x, double y) {
        real(code, x);
        real(code + 10, y);
    }
    void point3(int code, double x, double y, double z = 0) {
        real(code, x);
        real(code + 10, y);
        real(code + 20, z);
    }

    void handle(int code, std::uint64_t h) { tag(code, hex(h)); }

    static std::string hex(std::uint64_t h) {
        char buf[24];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, h, 16);
        std::string s(buf, ptr);
        for (char& c : s)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        return s;
    }

    std::string& out() { return out_; }

private:
    std::string& out_;
    std::string_view eol_;
};
}  // namespace dxf::detail
