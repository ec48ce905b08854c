// dxf/strings.hpp — how text values are made safe for a DXF value line (private to dxf/).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dxf::detail {
bool has_line_break(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// A table name as it can be stored: line breaks become blanks, invalid UTF-8 is dropped.
std::string clean_name(std::string_view name);
// A layer, linetype or dictionary name: as clean_name, and the characters AutoCAD refuses in
// symbol names (<>/\":;?*|=,`) become '_', so a file never fails to open over a name.
std::string layer_name(std::string_view name);

// A value for TEXT, MTEXT or a header string: invalid UTF-8 dropped and every ^ followed by
// a blank, so no reader takes "^J" for a control character. Throws common::Error naming
// `what` when the text holds a line break.
std::string clean_value(std::string_view text, std::string_view what);

// A value for an attribute or an XDATA string: as clean_value, and at most 250 bytes, cut
// between code points.
std::string one_line_value(std::string_view text, std::string_view what);

// Pieces of at most max_bytes each, cut between UTF-8 code points and never inside an MTEXT
// escape (\U+XXXX, \P, \\, a formatting code up to its ';') nor between ^ and what follows.
std::vector<std::string_view> mtext_chunks(std::string_view text, std::size_t max_bytes = 250);

// Number of code points (a rough measure of text length).
std::size_t utf8_length(std::string_view s);

// For files older than AC1021: characters in Windows-1252 as single bytes when `cp1252`,
// every other non-ASCII character as \U+XXXX (outside the BMP: '?').
std::string encode_legacy(std::string_view utf8, bool cp1252);
// The other way: Windows-1252 bytes to UTF-8, \U+XXXX expanded.
std::string decode_legacy(std::string_view bytes);
}  // namespace dxf::detail
