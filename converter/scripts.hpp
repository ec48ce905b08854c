// converter/scripts.hpp — which writing system a character belongs to, and the face Visio draws it in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "vsdx/reader.hpp"

namespace converter {
// The face groups of a Character row: Font for Latin (and Cyrillic, Greek), AsianFont for
// Chinese, Japanese and Korean, ComplexScriptFont for Arabic, Hebrew, Thai, Indic and the like.
// Blanks, digits and punctuation are `common`: they stay in the face of the text around them.
enum class Script { common, latin, east_asian, complex };

Script script_of(char32_t c);

// The theme's script tag for a character (Hans, Hant, Jpan, Hang, Arab, Hebr, Thai, Deva, ...);
// Chinese characters follow the row's language (LangID: a tag such as "ja-JP" or a Windows
// language number), simplified Chinese when it names no East Asian language. Empty for Latin.
std::string script_tag(char32_t c, std::string_view language);

// The faces a Character row names for the other scripts; empty when the cell is absent, 0 or
// Themed (the theme's font then, see script_face).
struct ScriptFaces {
    std::string east_asian, complex;
    std::string language;  // the LangID cell as written
    friend bool operator==(const ScriptFaces&, const ScriptFaces&) = default;
};

// The face for characters of `script` (east_asian or complex) with theme tag `tag`: the row's
// own face; else the theme's font for the tag (<a:font script=...>), else its ea / cs face;
// else a default per script (Microsoft YaHei, Microsoft JhengHei, MS Gothic, Malgun Gothic;
// Arial for complex scripts).
std::string script_face(const vsdx::Document* document, const ScriptFaces& faces, Script script,
                        std::string_view tag);

// A stretch of text whose characters all take one face.
struct ScriptSpan {
    std::string text;
    std::string face;  // empty: the run's own (Latin) face
};

// `text` cut where the script changes between Latin and another script's face; blanks, digits
// and punctuation stay with the stretch before them (at the start, with the one after them).
std::vector<ScriptSpan> split_scripts(const vsdx::Document* document, const ScriptFaces& faces,
                                      std::string_view text);
}  // namespace converter
