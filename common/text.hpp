// common/text.hpp — small text helpers shared by several layers.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace common {
std::string to_lower_ascii(std::string_view s);
// Drops bytes that are not valid UTF-8 (as decoding with errors ignored does).
std::string drop_invalid_utf8(std::string_view s);
// The code point that starts at s[i], moving i past it; a byte that starts no valid UTF-8
// sequence gives U+FFFD and moves i by one.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Appends code point cp as UTF-8 (1 to 4 bytes); cp is taken as a valid code point.
void append_utf8(std::string& out, char32_t cp);
// The last n characters (whole UTF-8 code points) of s; the first n likewise.
std::string last_chars_utf8(std::string_view s, std::size_t n);
std::string first_chars_utf8(std::string_view s, std::size_t n);
// `stem` + `extension` as an output file name. When that is longer than MAX_FILE_NAME_BYTES
// (common/limits.hpp), the stem is cut on a character boundary and ends in "~" and eight hex
// digits of a hash of the whole stem: the same input gives the same name on every run.
std::string fit_file_name(std::string_view stem, std::string_view extension);
// True when fit_file_name had to shorten a name it made (the report says so).
bool is_shortened_file_name(std::string_view name);
// The path as UTF-8 text, as libzip takes file names on every system (on Windows
// path::c_str() is UTF-16 and path::string() follows the code page).
std::string path_utf8(const std::filesystem::path& path);
// The path named by UTF-8 text (an argument, a line of a list). path(std::string) follows the
// code page with MSVC and reads bytes as Latin-1 with mingw-w64; this reads UTF-8 everywhere.
std::filesystem::path utf8_path(std::string_view text);
// path.lexically_relative(base), also for two Windows long paths (\\?\C:\...): mingw-w64's
// std::filesystem reads that prefix as folders and relates no two such paths.
std::filesystem::path relative_path_to(const std::filesystem::path& path, const std::filesystem::path& base);
// Removes blanks and line breaks at both ends.
std::string_view trim(std::string_view s);
// Order of names as people read them: ASCII letters without regard to case, runs of digits by
// their value ("plan2" before "plan10"); names equal so far are ordered by their bytes, so the
// order is total and the same on every system.
bool natural_less(std::string_view a, std::string_view b);
}  // namespace common
