/*
 * Prepares text for DXF value lines and converts it between UTF-8 and the single-byte form of
 * older files. Names and values first go through common::drop_invalid_utf8, then line breaks are
 * blanked or refused and each '^' is padded. mtext_chunks splits long MTEXT without cutting an
 * escape. encode_legacy and decode_legacy read CP1252_HIGH in opposite directions, with \U+XXXX
 * carrying what the code page lacks.
 */
#include "dxf/strings.hpp"

#include <array>
#include <cstdint>

#include "common/error.hpp"
#include "common/text.hpp"

namespace dxf::detail {
namespace {
// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char32_t, 32> CP1252_HIGH{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A continuation byte or invalid lead byte counts as length 1, so callers always advance.
std::size_t utf8_seq_len(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// Decodes one code point of valid UTF-8 at s[i]; advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8_seq_len(c);
    // A sequence cut short by the end of s is taken as one byte, so the loop below never reads
    // past s; a lone trailing 0xE2 yields code point 0xE2.
    if (i + n > s.size()) n = 1;
    // Length 1 keeps the whole byte; longer sequences keep 5, 4 or 3 lead bits, and each
    // continuation byte then adds 6.
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

// Formatting codes that run up to a ';' (\fArial|b1; \H2.5x; \C1; ...).
bool is_formatting_code(char c) {
    // Only mtext_chunks uses this, to decide whether an escape runs on to the next ';'.
    switch (c) {
    case 'f': case 'F': case 'H': case 'C': case 'c': case 'W': case 'Q':
    case 'T': case 'A': case 'p': case 'S':
        return true;
    default:
        return false;
    }
}
}  // namespace

// A lone '\r' counts too, so clean_value refuses it.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Only ASCII a-z are folded; every other byte, including UTF-8 bytes, must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string clean_name(std::string_view name) {
    // Invalid bytes go first, so the loop only sees valid UTF-8; a CRLF pair becomes two blanks
    // and the length is unchanged.
    std::string s = common::drop_invalid_utf8(name);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string layer_name(std::string_view name) {
    std::string s = clean_name(name);
    // All listed characters are ASCII and are checked byte by byte, so bytes of multibyte
    // characters are never replaced.
    for (char& c : s)
        if (std::string_view("<>/\\\":;?*|=,`").find(c) != std::string_view::npos) c = '_';
    return s;
}

std::string clean_value(std::string_view text, std::string_view what) {
    // The check runs on the raw text, before invalid bytes are dropped.
    if (has_line_break(text)) throw common::Error(std::string(what) + " holds a line break");
    std::string valid = common::drop_invalid_utf8(text);
    if (valid.find('^') == std::string::npos) return valid;
    std::string out;
    // For example, "a^Jb" becomes "a^ Jb"; the spare bytes cover a few carets before the string
    // must grow.
    out.reserve(valid.size() + 8);
    for (char c : valid) {
        out += c;
        if (c == '^') out += ' ';
    }
    return out;
}

std::string one_line_value(std::string_view text, std::string_view what) {
    // Line breaks are already blanks here, so clean_value cannot throw over them.
    std::string flat = clean_name(text);
    std::string value = clean_value(flat, what);
    if (value.size() > 250) {
        std::size_t cut = 250;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    return value;
}

std::vector<std::string_view> mtext_chunks(std::string_view text, std::size_t max_bytes) {
    std::vector<std::string_view> chunks;
    // Each pass takes one indivisible unit at i and starts a new chunk before it when that unit
    // would push the chunk past max_bytes.
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        // One unit that must stay whole.
        std::size_t n = utf8_seq_len(static_cast<unsigned char>(text[i]));
        if (text[i] == '\\' && i + 1 < text.size()) {
            char e = text[i + 1];
            if ((e == 'U' || e == 'u') && i + 6 < text.size() && text[i + 2] == '+' && is_hex(text[i + 3]) &&
                is_hex(text[i + 4]) && is_hex(text[i + 5]) && is_hex(text[i + 6])) {
                n = 7;
            } else if (is_formatting_code(e)) {
                std::size_t semi = text.find(';', i + 2);
                // A code stays whole up to its ';' only while that span is under half of
                // max_bytes; "\fArial;" is 8 bytes and stays whole with 250. Otherwise just the
                // backslash and code letter stay together.
                n = (semi != std::string_view::npos && semi - i < max_bytes / 2) ? semi - i + 1
                                                                                 : 1 + utf8_seq_len(static_cast<unsigned char>(e));
            } else {
                // Other escapes, such as \P or \\, keep the backslash with the whole code point
                // after it.
                n = 1 + utf8_seq_len(static_cast<unsigned char>(e));
            }
        } else if (text[i] == '^' && i + 1 < text.size()) {
            n = 1 + utf8_seq_len(static_cast<unsigned char>(text[i + 1]));
        }
        // Clamps a unit that runs past the end, such as a truncated sequence.
        if (i + n > text.size()) n = text.size() - i;
        // A split needs a non-empty chunk, so a single unit longer than max_bytes becomes a chunk
        // of its own, over the limit.
        if (i + n - start > max_bytes && i > start) {
            chunks.push_back(text.substr(start, i - start));
            start = i;
        }
        i += n;
    }
    // The rest always forms the last chunk, so empty text gives one empty chunk.
    chunks.push_back(text.substr(start));
    return chunks;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string encode_legacy(std::string_view utf8, bool cp1252) {
    // next_code_point relies on the input being valid UTF-8.
    std::string s = common::drop_invalid_utf8(utf8);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = next_code_point(s, i);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        if (cp1252) {
            // U+00A0..U+00FF have the same byte value in Windows-1252.
            if (cp >= 0xA0 && cp <= 0xFF) {
                out += static_cast<char>(cp);
                continue;
            }
            bool done = false;
            for (std::size_t k = 0; k < CP1252_HIGH.size(); ++k) {
                if (CP1252_HIGH[k] == cp) {
                    out += static_cast<char>(0x80 + k);
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        // Reached for anything Windows-1252 cannot hold, or for all non-ASCII when cp1252 is
        // false.
        if (cp > 0xFFFF) {
            out += '?';
            continue;
        }
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        out += "\\U+";
        // Four digits, most significant first: U+00E9 without cp1252 becomes \U+00E9.
        for (int shift = 12; shift >= 0; shift -= 4) out += DIGITS[(cp >> shift) & 0xF];
    }
    return out;
}

std::string decode_legacy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' && i + 6 < bytes.size() && (bytes[i + 1] == 'U' || bytes[i + 1] == 'u') && bytes[i + 2] == '+' &&
            is_hex(bytes[i + 3]) && is_hex(bytes[i + 4]) && is_hex(bytes[i + 5]) && is_hex(bytes[i + 6])) {
            char32_t cp = 0;
            for (std::size_t k = 3; k < 7; ++k) {
                char h = bytes[i + k];
                // h | 0x20 lowercases A-F, so both cases give 10..15; "00C4" accumulates to 0xC4.
                cp = cp * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            common::append_utf8(out, cp);
            // Plus the loop's ++i, this passes all seven escape bytes.
            i += 6;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0xA0) {
            char32_t cp = CP1252_HIGH[c - 0x80];
            // Zero table entries mark undefined bytes and become '?'.
            common::append_utf8(out, cp == 0 ? U'?' : cp);
        } else {
            // Bytes 0xA0..0xFF equal their code points.
            common::append_utf8(out, c);
        }
    }
    return out;
}
}  // namespace dxf::detail
