// dxf/tags.hpp — appending group-code/value pairs to one growing text (private to dxf/).
//
// Everything the writer and the reader emit goes through TagWriter, so the layout of a pair
// (code right-aligned in three columns, one value line) is decided in one place. Numbers are
// formatted without the user's locale (std::to_chars, as common/numbers.hpp does), and nothing
// here allocates per tag: a pair, or the two or three of a point, is assembled on the stack and
// appended at once.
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
// table bounds the memory: each number has a pair of slots, the one written last first, so two
// numbers that fall on the same pair are both kept.
class NumberCache {
public:
    // Writes the shortest text of a finite `value` into `buf` (32 bytes of room; a kept text is
    // copied whole, past its length); returns its length.
    std::size_t format(char* buf, double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Slot* pair = &slots_[((bits * 0x9E3779B97F4A7C15ull) >> (64 - PAIR_BITS)) * 2];
        for (int i = 0; i < 2; ++i)
            if (pair[i].length != 0 && pair[i].bits == bits) {
                std::memcpy(buf, pair[i].text, sizeof pair[i].text);
                return pair[i].length;
            }
        auto [ptr, ec] = std::to_chars(buf, buf + 32, value);
        auto length = static_cast<std::size_t>(ptr - buf);
        if (length <= sizeof pair[0].text) {
            pair[1] = pair[0];
            pair[0].bits = bits;
            pair[0].length = static_cast<unsigned char>(length);
            std::memcpy(pair[0].text, buf, length);
        }
        return length;
    }

private:
    static constexpr int PAIR_BITS = 8;  // 16 KB a document: repeats come close together
    struct Slot {
        std::uint64_t bits = 0;
        unsigned char length = 0;  // 0: empty
        char text[23];             // longer texts (a 17-digit mantissa with a 3-digit exponent) are not kept
    };
    std::array<Slot, std::size_t{2} << PAIR_BITS> slots_{};
};

class TagWriter {
public:
    // `eol` ends every line: "\n" or "\r\n".
    explicit TagWriter(std::string& out, std::string_view eol = "\n") : out_(out) {
        eol_size_ = eol.size() == 2 ? 2 : 1;
        eol_[0] = eol_size_ == 2 ? eol[0] : '\n';
        eol_[1] = '\n';
    }
    // A writer that looks numbers up in `numbers` before formatting them.
    TagWriter(std::string& out, NumberCache& numbers) : TagWriter(out) { numbers_ = &numbers; }

    // The one primitive for text: a group code line and its value line.
    void tag(int code, std::string_view value) {
        char buf[128];
        char* p = code_line(buf, code);
        if (value.size() > sizeof buf - MAX_CODE_LINE - 2) {
            out_.append(buf, static_cast<std::size_t>(p - buf));
            out_.append(value);
            out_.append(eol_, eol_size_);
            return;
        }
        if (!value.empty()) std::memcpy(p, value.data(), value.size());
        p = line_end(p + value.size());
        out_.append(buf, static_cast<std::size_t>(p - buf));
    }

    void integer(int code, long long value) {
        char buf[24];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
        tag(code, std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
    }

    // Shortest text that reads back exactly, as common::format_shortest writes it (the same
    // std::to_chars call, so no locale). -0 is written as 0. Callers have refused non-finite
    // values before.
    void real(int code, double value) {
        char buf[MAX_REAL_TAG];
        char* p = real_tag(buf, code, value);
        out_.append(buf, static_cast<std::size_t>(p - buf));
    }

    // A point's coordinates under `code`, `code` + 10 (and + 20): a vertex is the writer's
    // innermost loop, so its tags are appended at once.
    void point(int code, double x, double y) {
        char buf[2 * MAX_REAL_TAG];
        char* p = real_tag(buf, code, x);
        p = real_tag(p, code + 10, y);
        out_.append(buf, static_cast<std::size_t>(p - buf));
    }
    void point3(int code, double x, double y, double z = 0) {
        char buf[3 * MAX_REAL_TAG];
        char* p = real_tag(buf, code, x);
        p = real_tag(p, code + 10, y);
        p = real_tag(p, code + 20, z);
        out_.append(buf, static_cast<std::size_t>(p - buf));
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
    static constexpr std::size_t MAX_CODE_LINE = 12;  // ten digits and "\r\n"
    static constexpr std::size_t MAX_REAL_TAG = MAX_CODE_LINE + 32 + 2;

    // The texts of the codes below 1000, right-aligned in three columns ("  0" to "999").
    static constexpr auto SHORT_CODES = [] {
        std::array<std::array<char, 4>, 1000> t{};
        for (unsigned u = 0; u < 1000; ++u)
            t[u] = {u >= 100 ? static_cast<char>('0' + u / 100) : ' ', u >= 10 ? static_cast<char>('0' + u / 10 % 10) : ' ',
                    static_cast<char>('0' + u % 10), ' '};
        return t;
    }();

    // The group code right-aligned in three columns, and its line's end; returns the end.
    char* code_line(char* p, int code) const {
        unsigned u = code < 0 ? 0u : static_cast<unsigned>(code);
        if (u < 1000) {
            std::memcpy(p, SHORT_CODES[u].data(), 4);
            p += 3;
        } else {
            p = std::to_chars(p, p + 10, u).ptr;
        }
        return line_end(p);
    }
    char* line_end(char* p) const {
        std::memcpy(p, eol_, 2);
        return p + eol_size_;
    }
    // A number's pair at `p` (MAX_REAL_TAG bytes of room); returns its end.
    char* real_tag(char* p, int code, double value) {
        p = code_line(p, code);
        return line_end(p + shortest(p, value));
    }

    // The text of a finite value in `buf` (32 bytes of room); its length. Zero is "0"; whole
    // numbers below 10000 are their digits, which std::to_chars also gives them (its exponent
    // form, "1e+04", is shorter only from there); numbers with a few decimals are written from
    // an integer; others are looked up in the cache before they are formatted.
    std::size_t shortest(char* buf, double value) {
        if (value == 0) {
            buf[0] = '0';
            return 1;
        }
        if (std::fabs(value) < 10000) {
            int whole = static_cast<int>(value);
            if (whole == value) return static_cast<std::size_t>(std::to_chars(buf, buf + 32, whole).ptr - buf);
        }
        if (std::size_t n = few_decimals(buf, value)) return n;
        if (numbers_) return numbers_->format(buf, value);
        return static_cast<std::size_t>(std::to_chars(buf, buf + 32, value).ptr - buf);
    }

    // A number from 0.001 to 10^7, not whole, with at most six decimals (a length such as 12.7
    // or 0.125): its text written from its millionths, which is the text std::to_chars gives
    // it; 0 (nothing written) for any other number.
    //
    // Why the texts are the same: below 10^7 doubles lie less than 2e-9 apart, so at most one
    // number with six decimals reads back as `value`, the one nearest to it, whose millionths
    // are its product with 10^6 rounded (an error far below one half). It reads back as `value`
    // exactly when those millionths divided by 10^6 (one correctly rounded division, as a
    // reader's) give `value` again. Any shorter text that read back would be a number with
    // fewer decimals, so this same one: dropping the trailing zeros gives the shortest. And from
    // 0.001 up a number that is not whole is never shorter in the exponent form.
    static std::size_t few_decimals(char* buf, double value) {
        constexpr std::int64_t MILLION = 1000000;
        double a = std::fabs(value);
        if (!(a >= 1e-3 && a < 1e7)) return 0;
        auto millionths = static_cast<std::int64_t>(a * 1e6 + 0.5);
        if (static_cast<double>(millionths) / 1e6 != a || millionths % MILLION == 0) return 0;
        char* p = buf;
        if (value < 0) *p++ = '-';
        p = std::to_chars(p, p + 8, millionths / MILLION).ptr;
        *p++ = '.';
        std::int64_t fraction = millionths % MILLION;
        for (std::int64_t unit = MILLION / 10; fraction != 0; unit /= 10) {
            *p++ = static_cast<char>('0' + fraction / unit);
            fraction %= unit;
        }
        return static_cast<std::size_t>(p - buf);
    }

    std::string& out_;
    char eol_[2];
    std::size_t eol_size_;
    NumberCache* numbers_ = nullptr;
};
}  // namespace dxf::detail
