/*
 * Reads and writes numbers through from_chars and to_chars, so the process locale never changes
 * the decimal point. Parsing trims blanks and strips the sign by hand before the digits are read.
 * Formatting writes into a stack buffer and falls back to another text when to_chars reports an
 * error.
 */
#include "common/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace common {
namespace {
std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}
}  // namespace

std::optional<double> parse_number(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    // Only one leading sign is taken off here, and it is put back by negating the parsed magnitude
    // at the end.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes no sign of its own here; a second sign ("+-1") is refused.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole trimmed text must be used up: "1.5x" stops before its end and gives nullopt, and
    // so does text from_chars cannot read at all.
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity; too small underflows to zero. Tell them apart by the exponent.
        auto e = s.find_first_of("eE");
        // "1e999" or "1e+999" has no '-' after the e and reads as infinity, "1e-999" reads as
        // zero, and a long digit string with no exponent reads as infinity.
        bool huge = e == std::string_view::npos || (e + 1 < s.size() && s[e + 1] != '-');
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // Negating after parsing turns "-0" into negative zero and "-1e999" into minus infinity.
    return negative ? -value : value;
}

std::optional<long long> parse_int(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    // The unsigned magnitude is read first, so "-9223372036854775808" gives nullopt, because
    // 9223372036854775808 does not fit in long long.
    return negative ? -value : value;
}

std::string format_shortest(double value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // The shortest form of any double is far shorter than 64 bytes.
    if (ec != std::errc()) return "nan";
    return std::string(buf, ptr);
}

std::string general(double value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    if (ec != std::errc()) return "nan";
    return std::string(buf, ptr);
}
std::string format_fixed(double value, int decimals) {
    char buf[400];
    // Decimals are clamped to 0..17, so 20 acts as 17. The 400 bytes hold the largest double's 309
    // integer digits, its sign, the point and 17 decimals.
    int d = decimals < 0 ? 0 : decimals > 17 ? 17 : decimals;
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, d);
    // When to_chars fails, the shortest round-trip form is returned instead of a fixed one.
    if (ec != std::errc()) return format_shortest(value);
    return std::string(buf, ptr);
}
}  // namespace common
