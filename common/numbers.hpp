// common/numbers.hpp — reading and writing numbers without the user's locale.
//
// The window runs conversions in its own process, where Qt has set the user's locale; under a
// German locale strtod, printf and streams read and write "0,5". Every number of the program
// goes through these functions, which use std::from_chars / std::to_chars.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace common {
// A decimal number with optional surrounding blanks, a sign ('+' too) and an exponent.
// "1e999" reads as infinity and "nan" as NaN, so callers can apply their "not finite" rules.
// Anything else (empty, trailing garbage, "1.2.3") gives nullopt.
std::optional<double> parse_number(std::string_view text);

// A whole number with optional surrounding blanks and a sign; nullopt for anything else
// (including "1.5").
std::optional<long long> parse_int(std::string_view text);

// Shortest text that reads back to exactly the same double ("0.1", "25.4", "1e-07").
// Non-finite values give "nan", "inf" or "-inf"; writers that must not emit them check first.
std::string format_shortest(double value);

// General notation: at most six significant digits, no trailing zeros or point, exponent
// form for very large or small values (1, 100, 0.5, 33.3333, 1e+06).
std::string general(double value);

// Fixed notation with exactly `decimals` digits after the point (0..17), rounded ("2.50").
std::string format_fixed(double value, int decimals);
}  // namespace common
