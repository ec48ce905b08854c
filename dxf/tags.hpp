// dxf/tags.hpp — appending group-code/value pairs to one growing text (private to dxf/).
//
// Everything the writer and the reader emit goes through TagWriter::tag, so the layout of a
// pair (code right-aligned in three columns, one value line) is decided in one place. Numbers
// are formatted without the user's locale (std::to_chars, as common/numbers.hpp does), and
// nothing here allocates per tag.
#pragma once
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>


namespace dxf::detail {
// The text of recently written numbers, by their bits: a drawing writes the same coordinates
// again and again (a fill's boundary and its outline, a shape's corners shared with the next),
// and the shortest round-trip text of a double costs hundreds of instructions to find. A fixed
// table of slots, each holding the last number that fell into it, bounds the memory.
class NumberCache {
public:
    // Writes the shortest text of a finite `value` into `buf` (32 bytes); returns its length.
    std::size_t format(char* buf, double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Slot& s = slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS)];
        if (s.length != 0 && s.bits == bits) {
            std::memcpy(buf, s.text, s.length);
            return s.length;
        }
        auto [ptr, ec] = std::to_chars(buf, buf + 32, value);
        auto length = static_cast<std::size_t>(ptr - buf);
        if (length <= sizeof s.text) {
            s.bits = bits;
            s.length = static_cast<unsigned char>(length);
            std::memcpy(s.text, buf, length);
        }
        return length;
    }

private:
    static constexpr int SLOT_BITS = 9;  // 16 KB a document: repeats come close together
    static constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;
    struct Slot {
        std::uint64_t bits = 0;
        unsigned char length = 0;  // 0: empty
        char text[23];             // longer texts (a 17-digit mantissa with a 3-digit exponent) are not kept
    };
    std::array<Slot, SLOTS> slots_{};
};

class TagWriter {
public:
    explicit TagWriter(std::string& out, std::string_view eol = "\n") : out_(out), eol_(eol) {}
    // A writer that looks numbers up in `numbers` before formatting them.
    TagWriter(std::string& out, NumberCache& numbers) : out_(out), eol_("\n"), numbers_(&numbers) {}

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
        std::memset(p, ' ', pad);
        p += pad;
        std::memcpy(p, d, nd);
        p += nd;
        std::memcpy(p, eol_.data(), eol_.size());
        p += eol_.size();
        if (!value.empty()) std::memcpy(p, value.data(), value.size());
        p += value.size();
        std::memcpy(p, eol_.data(), eol_.size());
        p += eol_.size();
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
        tag(code, std::string_view(buf, shortest(buf, value)));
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
    // The text of a finite, non-zero value in `buf` (32 bytes); its length. Whole numbers below
    // 10000 are their digits, which std::to_chars also gives them (its exponent form, "1e+04",
    // is shorter only from there); others are looked up in the cache before they are formatted.
    std::size_t shortest(char* buf, double value) {
        if (std::fabs(value) < 10000 && value == std::trunc(value)) {
            auto [ptr, ec] = std::to_chars(buf, buf + 32, static_cast<int>(value));
            return static_cast<std::size_t>(ptr - buf);
        }
        if (numbers_) return numbers_->format(buf, value);
        auto [ptr, ec] = std::to_chars(buf, buf + 32, value);
        return static_cast<std::size_t>(ptr - buf);
    }

    std::string& out_;
    std::string_view eol_;
    NumberCache* numbers_ = nullptr;
};
}  // namespace dxf::detail
