// converter/scripts.cpp — scripts of characters, the faces for them, runs cut where the script changes.
#include "converter/scripts.hpp"

#include <array>

#include "common/text.hpp"

namespace converter {
namespace {
// One inclusive range of code points, both ends included as block_of tests them, with the script
// its characters belong to and the tag that picks their theme or default face.
struct Block {
    char32_t first, last;
    Script script;
    std::string_view tag;  // empty for Chinese characters: the row's language decides
};

// Unicode blocks whose characters Visio draws in the East Asian or the complex-script face.
constexpr std::array<Block, 39> BLOCKS{{
    {0x0590, 0x05FF, Script::complex, "Hebr"},      {0x0600, 0x06FF, Script::complex, "Arab"},
    {0x0700, 0x074F, Script::complex, "Syrc"},      {0x0750, 0x077F, Script::complex, "Arab"},
    {0x0780, 0x07BF, Script::complex, "Thaa"},      {0x08A0, 0x08FF, Script::complex, "Arab"},
    {0x0900, 0x097F, Script::complex, "Deva"},      {0x0980, 0x09FF, Script::complex, "Beng"},
    {0x0A00, 0x0A7F, Script::complex, "Guru"},      {0x0A80, 0x0AFF, Script::complex, "Gujr"},
    {0x0B00, 0x0B7F, Script::complex, "Orya"},      {0x0B80, 0x0BFF, Script::complex, "Taml"},
    {0x0C00, 0x0C7F, Script::complex, "Telu"},      {0x0C80, 0x0CFF, Script::complex, "Knda"},
    {0x0D00, 0x0D7F, Script::complex, "Mlym"},      {0x0D80, 0x0DFF, Script::complex, "Sinh"},
    {0x0E00, 0x0E7F, Script::complex, "Thai"},      {0x0E80, 0x0EFF, Script::complex, "Laoo"},
    {0x0F00, 0x0FFF, Script::complex, "Tibt"},      {0x1100, 0x11FF, Script::east_asian, "Hang"},
    {0x1780, 0x17FF, Script::complex, "Khmr"},      {0x2E80, 0x2FDF, Script::east_asian, ""},
    {0x3000, 0x303F, Script::east_asian, ""},       {0x3040, 0x30FF, Script::east_asian, "Jpan"},
    {0x3100, 0x312F, Script::east_asian, "Hant"},   {0x3130, 0x318F, Script::east_asian, "Hang"},
    {0x3190, 0x31EF, Script::east_asian, ""},       {0x31F0, 0x31FF, Script::east_asian, "Jpan"},
    {0x3200, 0x4DBF, Script::east_asian, ""},       {0x4E00, 0x9FFF, Script::east_asian, ""},
    {0xA960, 0xA97F, Script::east_asian, "Hang"},   {0xAC00, 0xD7FF, Script::east_asian, "Hang"},
    {0xF900, 0xFAFF, Script::east_asian, ""},       {0xFB1D, 0xFB4F, Script::complex, "Hebr"},
    {0xFB50, 0xFDFF, Script::complex, "Arab"},      {0xFE30, 0xFE4F, Script::east_asian, ""},
    {0xFE70, 0xFEFF, Script::complex, "Arab"},      {0xFF00, 0xFFEF, Script::east_asian, ""},
    {0x20000, 0x3FFFF, Script::east_asian, ""},
}};

// A linear scan in which the first matching block wins. Code points below 0x0590 skip the scan, as
// no block starts lower. Null for anything outside every block, which script_of then classes as
// latin or common.
const Block* block_of(char32_t c) {
    if (c < 0x0590) return nullptr;
    for (const Block& b : BLOCKS)
        if (c >= b.first && c <= b.last) return &b;
    return nullptr;
}

// The script tag Chinese characters take in a row's language.
std::string_view han_tag(std::string_view language) {
    // Trimmed and lower-cased, so " JA-jp" and "ja" both pass the starts-with test `rfind(..., 0)
    // == 0`. Any language not matched, an empty one included, gives "Hans".
    std::string lang = common::to_lower_ascii(common::trim(language));
    if (lang == "1041" || lang.rfind("ja", 0) == 0) return "Jpan";
    if (lang == "1042" || lang.rfind("ko", 0) == 0) return "Hang";
    if (lang == "1028" || lang == "3076" || lang == "5124" || lang == "zh-tw" || lang == "zh-hk" || lang == "zh-mo" ||
        lang.rfind("zh-hant", 0) == 0)
        return "Hant";
    return "Hans";
}

// The face a script takes when neither the row nor the theme names one.
std::string_view default_face(Script script, std::string_view tag) {
    // Every complex script falls back to the same face whatever its tag. East Asian ones go by
    // tag, and "Hans" or any other tag takes the last face.
    if (script == Script::complex) return "Arial";
    if (tag == "Jpan") return "MS Gothic";
    if (tag == "Hang") return "Malgun Gothic";
    if (tag == "Hant") return "Microsoft JhengHei";
    return "Microsoft YaHei";
}

// Themes are searched in document order, minor fonts before major. Within one font set, a script
// entry whose name matches the tag case-insensitively wins; failing that, the set's general East
// Asian or complex face is used. The first non-blank face found returns, so a general face in an
// earlier theme hides a tag-specific one in a later theme.
std::string theme_face(const vsdx::Document* document, Script script, std::string_view tag) {
    if (!document) return {};
    const std::string wanted = common::to_lower_ascii(tag);
    for (const auto& theme : document->themes())
        for (const auto* fonts : {&theme.minor, &theme.major}) {
            for (const auto& [script_name, face] : fonts->scripts)
                if (common::to_lower_ascii(script_name) == wanted && !common::trim(face).empty())
                    return std::string(common::trim(face));
            const std::string& general = script == Script::east_asian ? fonts->east_asian : fonts->complex;
            if (!common::trim(general).empty()) return std::string(common::trim(general));
        }
    return {};
}
}  // namespace

// Blocks decide first. Below them, ASCII letters are latin and the rest of ASCII is common, so '7'
// gives common. Above 0x7F, U+00E9 is above 0xBF and is neither 0xD7 nor 0xF7, so it gives latin.
Script script_of(char32_t c) {
    if (const Block* b = block_of(c)) return b->script;
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? Script::latin : Script::common;
    // Latin-1 signs, general punctuation, currency, arrows, shapes and other symbols.
    if (c <= 0xBF || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF)) return Script::common;
    return Script::latin;
}

// Empty for characters outside every block, which are the latin and common ones. Blocks with no
// tag of their own take theirs from the row's language.
std::string script_tag(char32_t c, std::string_view language) {
    const Block* b = block_of(c);
    if (!b) return {};
    return std::string(b->tag.empty() ? han_tag(language) : b->tag);
}

// The row's own face wins, then the theme's, then default_face. For east_asian and complex the
// result is never empty.
std::string script_face(const vsdx::Document* document, const ScriptFaces& faces, Script script,
                        std::string_view tag) {
    const std::string& own = script == Script::east_asian ? faces.east_asian : faces.complex;
    if (!own.empty()) return own;
    std::string themed = theme_face(document, script, tag);
    return themed.empty() ? std::string(default_face(script, tag)) : themed;
}

// Common characters never open a span. Before the first span they wait in `pending` and go to the
// front of it; after that they join the last span. Example: " 日本a" gives {" 日本", East Asian face}
// then {"a", ""}. The spans' texts, joined in order, give back `text` byte for byte, which
// add_stretches relies on when it cuts by their sizes.
std::vector<ScriptSpan> split_scripts(const vsdx::Document* document, const ScriptFaces& faces,
                                      std::string_view text) {
    std::vector<ScriptSpan> spans;
    std::string pending;  // blanks and signs before the first character of a script
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        // `bytes` is the character's exact encoding in `text`, so spans copy the input unchanged.
        const char32_t c = common::next_code_point(text, i);
        const std::string_view bytes = text.substr(start, i - start);
        const Script script = script_of(c);
        if (script == Script::common) {
            if (spans.empty())
                pending += bytes;
            else
                spans.back().text += bytes;
            continue;
        }
        std::string face;
        // Latin keeps an empty face, which callers read as the run's own face.
        if (script != Script::latin) face = script_face(document, faces, script, script_tag(c, faces.language));
        // A new span starts only where the face changes, so characters of different scripts that
        // resolve to one face share a span. Clearing `pending` resets the moved-from string.
        if (spans.empty() || spans.back().face != face) spans.push_back({std::move(pending), face});
        pending.clear();
        spans.back().text += bytes;
    }
    // Text holding only common characters ends as one span with an empty face; empty text gives no
    // span.
    if (!pending.empty()) spans.push_back({std::move(pending), {}});
    return spans;
}
}  // namespace converter
