/*
 * Handles UTF-8 text, paths and output file names as plain bytes. utf8_sequence_length alone
 * decides what a valid character is. Decoding, cleaning and cutting by character count all rely on
 * it, and each invalid byte is treated as a character of its own. Names are ordered naturally,
 * with digit runs compared by value. A name that is too long is cut and given a hash suffix, and
 * is_shortened_file_name recognises that suffix.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>

#include "common/limits.hpp"

#include <vector>

namespace common {
// Only A..Z change; every byte of a multi-byte UTF-8 character is 0x80 or above, so those bytes
// pass through unchanged.
std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    unsigned int cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are refused because they can only start overlong two-byte forms, and lead
    // bytes above 0xF4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, UTF-16 surrogates and values past U+10FFFF; for
    // example, E0 80 80 decodes to 0, below 0x800, and gives 0.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

std::vector<std::size_t> code_point_starts(std::string_view s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        std::size_t n = utf8_sequence_length(s, i);
        // An invalid byte counts as one character starting at itself, so the loop always moves
        // forward.
        i += n ? n : 1;
    }
    return starts;
}
}  // namespace

// Picks one to four bytes by the value's range; for example, U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
    std::size_t n = utf8_sequence_length(s, i);
    // An invalid byte is stepped over alone and read as U+FFFD, so a caller looping until i
    // reaches the end always makes progress.
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

std::string drop_invalid_utf8(std::string_view s) {
    // Page parts are megabytes of valid UTF-8 as a rule: find the first bad byte before copying
    // sequence by sequence.
    std::size_t first_bad = 0;
    while (first_bad < s.size()) {
        if (static_cast<unsigned char>(s[first_bad]) < 0x80) {
            ++first_bad;
            continue;
        }
        std::size_t n = utf8_sequence_length(s, first_bad);
        if (n == 0) break;
        first_bad += n;
    }
    // For the usual all-valid text, this makes one whole copy with no per-sequence appends.
    if (first_bad == s.size()) return std::string(s);
    std::string out(s.substr(0, first_bad));
    out.reserve(s.size());
    // From the first bad byte on, each invalid byte is dropped on its own and the byte after it is
    // tried as a new start.
    for (std::size_t i = first_bad; i < s.size();) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string last_chars_utf8(std::string_view s, std::size_t n) {
    auto starts = code_point_starts(s);
    // For example, "aé" has starts {0, 1}, so last_chars_utf8("aé", 1) cuts at byte 1 and keeps
    // "é".
    if (starts.size() <= n) return std::string(s);
    return std::string(s.substr(starts[starts.size() - n]));
}

std::string first_chars_utf8(std::string_view s, std::size_t n) {
    auto starts = code_point_starts(s);
    if (starts.size() <= n) return std::string(s);
    // For the same "aé", first_chars_utf8 with n = 1 ends the copy at starts[1] = 1, giving "a".
    return std::string(s.substr(0, starts[n]));
}

std::string path_utf8(const std::filesystem::path& path) {
    // u8string gives the path in UTF-8 on every platform; its char8_t bytes are copied into a
    // plain string.
    std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::filesystem::path utf8_path(std::string_view text) {
    // Building the path from a u8string makes it read the bytes as UTF-8 rather than in the narrow
    // locale encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path relative_path_to(const std::filesystem::path& path, const std::filesystem::path& base) {
#ifdef _WIN32
    constexpr std::wstring_view prefix = L"\\\\?\\";
    const std::wstring& p = path.native();
    const std::wstring& b = base.native();
    if (p.starts_with(prefix) && b.starts_with(prefix))
        return std::filesystem::path(p.substr(prefix.size())).lexically_relative(b.substr(prefix.size()));
#endif
    return path.lexically_relative(base);
}

// Returns a view into s, so the result stays valid only as long as the storage behind s does.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// <0, 0 or >0 as a is before, level with or after b when digit runs count by value and ASCII
// letters without case.
int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // For example, in "file2" against "file10" the digit runs "2" and "10" differ in length,
        // so "file2" comes first.
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == '0') ++ai;  // leading zeros do not change the value
            while (bj < b.size() && b[bj] == '0') ++bj;
            std::size_t ae = ai, be = bj;
            while (ae < a.size() && is_digit(a[ae])) ++ae;
            while (be < b.size() && is_digit(b[be])) ++be;
            // More significant digits: the larger number, however long (no overflow).
            if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
            if (int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); c != 0) return c;
            i = ae;
            j = be;
            continue;
        }
        char x = lower_ascii(a[i]), y = lower_ascii(b[j]);
        // Different bytes compare as unsigned, so UTF-8 bytes sort after every ASCII character.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string runs out first in this walk, the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    if (int c = natural_compare(a, b); c != 0) return c < 0;
    // natural_compare treats "a01" and "a1", or "A" and "a", as level; falling back to byte order
    // keeps the ordering strict and the same every time.
    return a < b;
}
namespace {
constexpr std::size_t HASH_SUFFIX_BYTES = 9;  // "~" and eight hex digits

// FNV-1a over the bytes: small, stable across platforms and runs, enough to tell long names apart.
std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    // The unsigned 32-bit multiplication wraps modulo 2^32, so the result is the same on every
    // platform.
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}
}  // namespace

std::string fit_file_name(std::string_view stem, std::string_view extension) {
    if (stem.size() + extension.size() <= MAX_FILE_NAME_BYTES) return std::string(stem) + std::string(extension);
    // keep is 200 less the 9 suffix bytes less the extension, which is capped at 100. A ".dxf"
    // extension leaves 187 stem bytes, so the name comes to 187 + 9 + 4 = 200. The cut then moves
    // back off continuation bytes so the kept stem ends on a whole character.
    std::size_t keep = MAX_FILE_NAME_BYTES - HASH_SUFFIX_BYTES - std::min(extension.size(), MAX_FILE_NAME_BYTES / 2);
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    static constexpr char HEX[] = "0123456789abcdef";
    std::string suffix = "~";
    // The hash covers the whole stem, so long stems that share their first keep bytes still get
    // different suffixes as a rule. It is written as eight lowercase hex digits, most significant
    // first.
    for (int shift = 28; shift >= 0; shift -= 4) suffix += HEX[(fnv1a(stem) >> shift) & 0xF];
    return std::string(stem.substr(0, keep)) + suffix + std::string(extension);
}

bool is_shortened_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
    // The stem (the text before the last dot) must end in '~' followed by eight lowercase hex
    // digits, the form fit_file_name writes. Any name of that form counts, such as
    // "plan~0123abcd.dxf".
    if (stem.size() < HASH_SUFFIX_BYTES || stem[stem.size() - HASH_SUFFIX_BYTES] != '~') return false;
    for (char c : stem.substr(stem.size() - 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace common
