// converter/rich_text.cpp — character runs and paragraphs as MTEXT inline codes.
#include "converter/rich_text.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "converter/cells.hpp"
#include "converter/fonts.hpp"
#include "converter/line_breaks.hpp"
#include "converter/style.hpp"
#include "converter/text.hpp"

namespace converter {
namespace {
constexpr common::Rgb BLACK{0, 0, 0};
constexpr common::Rgb WHITE{255, 255, 255};
constexpr std::string_view DEFAULT_BULLET = "\xE2\x80\xA2";  // U+2022

// A whole number in [lo, hi] from a cell; the fallback when absent, not a number or outside.
int small_whole(const std::optional<vsdx::CellView>& cell, int lo, int hi, int fallback) {
    if (!cell) return fallback;
    auto n = common::parse_number(cell->value);
    if (!n || !std::isfinite(*n)) return fallback;
    double t = std::trunc(*n);
    return t < lo || t > hi ? fallback : static_cast<int>(t);
}

// HorzAlign: centre where the cell holds no number (a formula Visio left unevaluated), left for
// a number outside 0..4, which Visio draws flush left (its preview pictures show it).
int horizontal_alignment(const std::optional<vsdx::CellView>& cell) {
    if (!cell) return 1;
    auto n = common::parse_number(cell->value);
    if (!n || !std::isfinite(*n)) return 1;
    return small_whole(cell, 0, 4, 0);
}

int style_bits(const std::optional<vsdx::CellView>& cell) {
    if (!cell) return 0;
    auto n = common::parse_number(cell->value);
    if (!n || !std::isfinite(*n) || *n < 0 || *n >= 2147483648.0) return 0;
    return static_cast<int>(static_cast<long long>(std::trunc(*n)) & 15);
}

double finite_number(const std::optional<vsdx::CellView>& cell, double fallback) {
    if (!cell) return fallback;
    auto n = common::parse_number(cell->value);
    return n && std::isfinite(*n) ? *n : fallback;
}

// The rows of one section (Character or Paragraph), merged along masters and text styles; a
// cell the run's row lacks comes from row 0. Without the section, the shape's own cell.
struct Rows {
    const vsdx::Shape& shape;
    std::optional<vsdx::Section> section;
    const Palette* palette = nullptr;
    std::optional<vsdx::CellView> get(long long ix, std::string_view name) const {
        if (!section) return shape.cell(name);
        for (long long at : {ix, 0LL})
            if (const vsdx::Row* row = section->row(at))
                if (const vsdx::CellView* c = row->cell(name)) return *c;
        return std::nullopt;
    }
};

// The face an AsianFont or ComplexScriptFont cell names; empty for 0 and Themed, which leave
// the choice to the theme.
std::string script_cell_face(const Rows& rows, long long ix, std::string_view name) {
    auto cell = rows.get(ix, name);
    if (!cell) return {};
    std::string_view value = common::trim(cell->value);
    if (value.empty() || value == "0" || value == "Themed") return {};
    return face_name(rows.shape.document(), *cell);
}

RunFormat run_format(const Rows& rows, long long ix) {
    RunFormat f;
    if (auto font = rows.get(ix, "Font")) f.face = face_name(rows.shape.document(), *font);
    f.scripts.east_asian = script_cell_face(rows, ix, "AsianFont");
    f.scripts.complex = script_cell_face(rows, ix, "ComplexScriptFont");
    if (auto lang = rows.get(ix, "LangID")) f.scripts.language = std::string(common::trim(lang->value));
    // A size that is not finite stays so: the caller then falls back to plain text.
    auto size = rows.get(ix, "Size");
    if (auto n = size ? common::parse_number(size->value) : std::nullopt; n && *n > 0) f.size = *n;
    if (auto colour = rows.get(ix, "Color")) f.colour = text_colour(rows.shape, *colour, rows.palette);
    // A bit field: the four low bits are the ones drawn; higher ones (16, 32) occur in real
    // files beside them and must not hide them.
    const int style = style_bits(rows.get(ix, "Style"));
    f.bold = style & 1;
    f.italic = style & 2;
    f.underline = style & 4;
    f.small_caps = style & 8;
    auto strike = rows.get(ix, "Strikethru");
    f.strike = strike && is_true(strike->value);
    f.letter_case = small_whole(rows.get(ix, "Case"), 0, 2, 0);
    f.position = small_whole(rows.get(ix, "Pos"), 0, 2, 0);
    double width = finite_number(rows.get(ix, "FontScale"), 1.0);
    if (width > 0.01 && width <= 100) f.width = width;
    return f;
}

ParagraphFormat paragraph_format(const Rows& rows, long long ix) {
    ParagraphFormat p;
    p.align = horizontal_alignment(rows.get(ix, "HorzAlign"));
    p.indent_first = finite_number(rows.get(ix, "IndFirst"), 0.0);
    p.indent_left = finite_number(rows.get(ix, "IndLeft"), 0.0);
    p.indent_right = finite_number(rows.get(ix, "IndRight"), 0.0);
    p.line = finite_number(rows.get(ix, "SpLine"), -1.2);
    if (small_whole(rows.get(ix, "Bullet"), 0, 1000, 0) != 0) {
        auto str = rows.get(ix, "BulletStr");
        std::string_view text = str ? common::trim(str->value) : std::string_view();
        p.bullet = text.empty() ? std::string(DEFAULT_BULLET) : std::string(text);
    }
    return p;
}

// A Tabs row's stops in inches from the line's start, ascending: its cells Position1,
// Position2, ... (row 0 where the row asked for is missing). Alignments other than left are
// taken as left.
std::vector<double> tab_stops(const vsdx::Shape& shape, long long ix) {
    std::vector<double> stops;
    const auto section = shape.section("Tabs");
    if (!section) return stops;
    const vsdx::Row* row = section->row(ix);
    if (!row) row = section->row(0);
    if (!row) return stops;
    for (std::size_t j = 1; j < common::MAX_TAB_STOPS; ++j) {
        const vsdx::CellView* cell = row->cell("Position" + std::to_string(j));
        if (!cell) continue;
        const auto n = common::parse_number(cell->value);
        if (n && std::isfinite(*n) && *n > 0 && *n < 1e4) stops.push_back(*n);
    }
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return stops;
}

// The stops an MTEXT paragraph is given so that its tabs land where Visio's do: the row's own,
// then the default ones up to the line's width (a few when no width is known).
std::vector<double> written_tab_stops(std::vector<double> stops, double line_width) {
    const double reach = line_width > 0 ? line_width : (stops.empty() ? 0.0 : stops.back()) + 4 * TAB_STOP_INCHES;
    double at = stops.empty() ? 0.0 : stops.back();
    while (stops.size() < common::MAX_TAB_STOPS) {
        at = tab_stop_after(at, {});
        if (at > reach + 1e-9) break;
        stops.push_back(at);
    }
    return stops;
}

std::string number(double v) { return common::format_shortest(std::fabs(v) < 1e-9 ? 0.0 : v); }

// Visio's line and paragraph separators, carriage returns and CR LF all end a line.
std::string unify_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += '\n';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Capitals for ASCII letters (the case cells change how letters look, not what they are);
// `initials` only for the first letter of each word.
std::string apply_case(std::string text, bool initials, bool& word_start) {
    for (char& c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c >= 'a' && c <= 'z' && (!initials || word_start)) c = static_cast<char>(c - 'a' + 'A');
        word_start = !letter && (c == ' ' || c == '\t' || c == '\n' || c == '-');
        if (letter) word_start = false;
    }
    return text;
}

// Stacked text takes its parts up to ';' and splits at '^', '/' and '#'. The writer puts a
// blank after every caret, which gives AutoCAD's own "\S2^ ;" superscript.
bool stackable(std::string_view text) {
    return !text.empty() && text.find_first_of(";^/#\\{}\t") == std::string_view::npos;
}

// The colour code of a run whose colour differs from the entity's.
std::string colour_code(const std::optional<common::Rgb>& colour) {
    if (!colour || *colour == BLACK || *colour == WHITE) return "\\C256;";
    // Inline true colour is written blue first, unlike group 420.
    return "\\c" + std::to_string(colour->b * 65536 + colour->g * 256 + colour->r) + ";";
}

// A face name as a font code can hold it: the code ends at ';' and splits at '|'.
std::string font_code(std::string_view face_name, bool bold, bool italic) {
    std::string face;
    for (char c : face_name.empty() ? std::string_view("Arial") : face_name)
        if (c != ';' && c != '|' && c != '\\' && c != '{' && c != '}') face += c;
    return "\\f" + face + "|b" + (bold ? "1" : "0") + "|i" + (italic ? "1" : "0") + ";";
}

std::string font_code(const RunFormat& run) { return font_code(run.face, run.bold, run.italic); }

void note_face(std::vector<std::string>& faces, const std::string& face) {
    if (!face.empty() && std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
}

// A line of a run, escaped, its East Asian and complex-script stretches in their own faces.
std::string script_content(const vsdx::Document* document, const RunFormat& run, std::string_view line,
                           std::vector<std::string>& faces) {
    std::string out;
    for (const ScriptSpan& span : split_scripts(document, run.scripts, line)) {
        std::string escaped = detail::mtext_content(span.text);
        if (span.face.empty() || span.face == run.face) {
            out += escaped;
            continue;
        }
        note_face(faces, span.face);
        out += "{" + font_code(span.face, run.bold, run.italic) + escaped + "}";
    }
    return out;
}

// Codes that give the whole text the first run's face variant, width, underline and
// strike-through, which the style and the entity cannot carry.
std::string lead_codes(const RunFormat& first) {
    std::string codes;
    if (first.bold || first.italic) codes += font_code(first);
    if (first.width != 1.0) codes += "\\W" + number(first.width) + ";";
    if (first.underline) codes += "\\L";
    if (first.strike) codes += "\\K";
    return codes;
}

// The codes that turn `base` into `run`, inside a group of their own. A run in another face
// may need another height for the same size, as faces' capitals differ.
std::string run_codes(const RunFormat& run, const RunFormat& base, double units_per_inch) {
    std::string codes;
    if (run.face != base.face || run.bold != base.bold || run.italic != base.italic) codes += font_code(run);
    double height = character_height(run, units_per_inch) * (run.small_caps && !base.small_caps ? 0.8 : 1.0);
    if (height != character_height(base, units_per_inch)) codes += "\\H" + number(height) + ";";
    if (run.colour != base.colour) codes += colour_code(run.colour);
    if (run.width != base.width) codes += "\\W" + number(run.width) + ";";
    if (run.underline && !base.underline) codes += "\\L";
    if (!run.underline && base.underline) codes += "\\l";
    if (run.strike && !base.strike) codes += "\\K";
    if (!run.strike && base.strike) codes += "\\k";
    return codes;
}

bool same_layout(const ParagraphFormat& a, const ParagraphFormat& b) {
    return a.align == b.align && a.indent_first == b.indent_first && a.indent_left == b.indent_left &&
           a.indent_right == b.indent_right && a.tabs == b.tabs;
}

// `units` takes the rows' inches to output units: indents are written in multiples of the
// entity's character height, which is in output units.
std::string paragraph_codes(const ParagraphFormat& p, double char_height, double units, bool indents_always) {
    static constexpr const char* ALIGN[] = {"l", "c", "r", "j", "d"};
    std::string codes = "\\pxq" + std::string(ALIGN[p.align]);
    auto heights = [&](double inches) { return number(inches * units / char_height); };
    if (indents_always || p.indent_first != 0 || p.indent_left != 0 || p.indent_right != 0)
        codes += ",i" + heights(p.indent_first) + ",l" + heights(p.indent_left) + ",r" + heights(p.indent_right);
    if (!p.tabs.empty()) {
        codes += ",t";
        for (std::size_t k = 0; k < p.tabs.size(); ++k) codes += (k ? "," : "") + heights(p.tabs[k]);
    }
    return codes + ";";
}

// One stretch of text under one run's markers, line breaks unified.
struct Piece {
    std::string text;
    const vsdx::TextRun* run;
};

// The runs as pieces, without the line breaks before the first and after the last character:
// those are not written, but the empty lines they stand for are counted into `before` and
// `after`, as they move the text within its block.
std::vector<Piece> trimmed_pieces(const vsdx::Text& text, int& before, int& after) {
    std::vector<Piece> pieces;
    for (const auto& run : text.runs) pieces.push_back({unify_breaks(run.text), &run});
    while (!pieces.empty()) {
        auto& t = pieces.front().text;
        std::size_t n = t.find_first_not_of('\n');
        before += static_cast<int>(n == std::string::npos ? t.size() : n);
        t.erase(0, n == std::string::npos ? t.size() : n);
        if (!t.empty()) break;
        pieces.erase(pieces.begin());
    }
    while (!pieces.empty()) {
        auto& t = pieces.back().text;
        std::size_t n = t.find_last_not_of('\n');
        after += static_cast<int>(n == std::string::npos ? t.size() : t.size() - n - 1);
        t.erase(n == std::string::npos ? 0 : n + 1);
        if (!t.empty()) break;
        pieces.pop_back();
    }
    return pieces;
}

// The part of one run within one paragraph.
struct Chunk {
    std::string text;  // its letters cased as the run says; no line breaks
    RunFormat format;
    std::string codes;  // run_codes against the first run
    long long paragraph_row, tabs_row;
    bool starts_paragraph, ends_paragraph;
};

// A stretch of a run's text, escaped, in its group of codes; super- and subscripts stacked.
std::string line_content(const vsdx::Document* document, const Chunk& chunk, const std::string& line,
                         const RunFormat& first, std::vector<std::string>& faces) {
    const RunFormat& format = chunk.format;
    std::string escaped = script_content(document, format, line, faces);
    std::string shift;
    bool stacked = false;
    if (format.position != 0 && format.position != first.position) {
        stacked = stackable(line);
        if (stacked)
            escaped = format.position == 1 ? "\\S" + line + "^;" : "\\S^" + line + ";";
        else  // text the stacking cannot hold keeps its place on the line, smaller
            shift = "\\H0.7x;";
    }
    if (chunk.codes.empty() && shift.empty() && !stacked) return escaped;
    return "{" + chunk.codes + shift + escaped + "}";
}

// The stretches a run's line is measured in: one per face its scripts take.
void add_stretches(std::vector<Stretch>& out, FontMetrics& metrics, const vsdx::Document* document,
                   const RunFormat& format, std::string_view text) {
    const double em = format.size * (format.small_caps ? 0.8 : 1.0) * format.width *
                      (format.position != 0 ? 0.7 : 1.0);
    std::size_t at = 0;
    for (const ScriptSpan& span : split_scripts(document, format.scripts, text)) {
        const std::string& face = span.face.empty() ? format.face : span.face;
        out.push_back({text.substr(at, span.text.size()),
                       metrics.face(face.empty() ? std::string_view("Arial") : std::string_view(face), format.bold,
                                    format.italic),
                       em});
        at += span.text.size();
    }
}

// Whether the paragraph that starts at chunks[from] holds a tab.
bool holds_tab(const std::vector<Chunk>& chunks, std::size_t from) {
    for (std::size_t k = from; k < chunks.size(); ++k) {
        if (chunks[k].text.find('\t') != std::string::npos) return true;
        if (chunks[k].ends_paragraph) break;
    }
    return false;
}

// Where the lines of the paragraph that starts at chunks[from] end.
std::vector<LineBreak> paragraph_breaks(const TextLayout& layout, const vsdx::Document* document,
                                        const RunFormat& first, const std::string& bullet,
                                        const std::vector<Chunk>& chunks, std::size_t from, const ParagraphFormat& p) {
    if (!layout.metrics || !(layout.width > 0)) return {};
    std::vector<Stretch> stretches;
    if (!bullet.empty()) add_stretches(stretches, *layout.metrics, document, first, bullet);
    for (std::size_t k = from; k < chunks.size(); ++k) {
        add_stretches(stretches, *layout.metrics, document, chunks[k].format, chunks[k].text);
        if (chunks[k].ends_paragraph) break;
    }
    const double rest = layout.width - p.indent_left - p.indent_right;
    return break_lines(stretches, rest - p.indent_first, rest, p.tabs);
}

// `text`, which starts at `offset` in its paragraph, cut at the paragraph's line breaks: each
// part with whether a line break comes before it; the blanks that end a line are left out.
std::vector<std::pair<std::string, bool>> split_at_breaks(const std::string& text, std::size_t offset,
                                                          const std::vector<LineBreak>& breaks) {
    std::vector<std::pair<std::string, bool>> parts;
    const std::size_t end = offset + text.size();
    std::size_t cursor = offset;
    bool pending = false;
    for (const LineBreak& b : breaks) {
        if (b.at < offset || b.blanks >= end) continue;
        const std::size_t drop_from = std::max(b.blanks, cursor);
        if (drop_from > cursor) {
            parts.push_back({text.substr(cursor - offset, drop_from - cursor), pending});
            pending = false;
        }
        if (b.at >= end) {
            cursor = end;
            break;
        }
        cursor = b.at;
        pending = true;
    }
    if (cursor < end || pending || parts.empty()) parts.push_back({text.substr(cursor - offset), pending});
    return parts;
}
}  // namespace

std::optional<common::Rgb> text_colour(const vsdx::Shape& shape, const vsdx::CellView& cell, const Palette* palette) {
    std::optional<Colour> colour;
    if (palette) {
        colour = palette->resolve(shape, cell.value, cell.formula, ColourRole::text);
    } else {
        const Palette own = shape.document() ? Palette(*shape.document(), nullptr, false) : Palette({}, nullptr, nullptr);
        colour = own.resolve(shape, cell.value, cell.formula, ColourRole::text);
    }
    if (!colour) return std::nullopt;
    return colour->rgb;
}

double character_height(const RunFormat& run, double units_per_inch) {
    return run.size * capital_height(run.face) * units_per_inch;
}

RichText rich_text(const vsdx::Shape& shape, const vsdx::Text& text, double units_per_inch, const Palette* palette,
                   const TextLayout* layout) {
    Rows characters{shape, shape.section("Character"), palette};
    Rows paragraphs{shape, shape.section("Paragraph"), palette};

    int before = 0, after = 0;
    std::vector<Piece> pieces = trimmed_pieces(text, before, after);

    RichText out;
    if (pieces.empty()) return out;  // nothing but line breaks
    out.blank_before = before;
    out.blank_after = std::max(0, after - 1);
    out.first = run_format(characters, pieces.front().run->character);
    out.first_paragraph = paragraph_format(paragraphs, pieces.front().run->paragraph);
    const double char_height = character_height(out.first, units_per_inch);

    // The text as chunks: the part of one run within one paragraph, its letters cased.
    std::vector<Chunk> chunks;
    bool paragraph_start = true, word_start = true;
    for (const Piece& piece : pieces) {
        const RunFormat format = run_format(characters, piece.run->character);
        std::string codes = run_codes(format, out.first, units_per_inch);
        if (format.face != out.first.face) note_face(out.faces, format.face);
        std::string_view rest = piece.text;
        while (true) {
            // A paragraph takes the markers of its first character, which may be in the next run.
            const bool starts = paragraph_start && !rest.empty();
            if (starts) word_start = true;
            std::size_t br = rest.find('\n');
            std::string line(rest.substr(0, br));
            if (format.letter_case != 0 || format.small_caps)
                line = apply_case(std::move(line), format.letter_case == 2 && !format.small_caps, word_start);
            chunks.push_back({std::move(line), format, codes, piece.run->paragraph, piece.run->tabs, starts,
                              br != std::string_view::npos});
            if (starts) paragraph_start = false;
            if (br == std::string_view::npos) break;
            paragraph_start = true;
            rest.remove_prefix(br + 1);
        }
    }

    // The first run's variant, width and lines hold for the whole text: written as a group per
    // paragraph, outside which the paragraph codes and breaks stay (LibreCAD reads font codes
    // only in a group).
    const std::string lead = lead_codes(out.first);
    bool grouped = false;
    auto open_group = [&] {
        if (!lead.empty() && !grouped) out.content += "{" + lead;
        grouped = !lead.empty();
    };
    auto close_group = [&] {
        if (grouped) out.content += "}";
        grouped = false;
    };
    ParagraphFormat current = out.first_paragraph;
    current.indent_first = current.indent_left = current.indent_right = 0;
    current.bullet.clear();
    std::vector<LineBreak> breaks;
    std::size_t offset = 0;  // of the chunk in its paragraph's text, bullet included
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const Chunk& chunk = chunks[k];
        if (chunk.starts_paragraph) {
            ParagraphFormat p = paragraph_format(paragraphs, chunk.paragraph_row);
            if (holds_tab(chunks, k))
                p.tabs = written_tab_stops(tab_stops(shape, chunk.tabs_row), layout ? layout->width : 0.0);
            if (!same_layout(p, current) && char_height > 0)
                out.content += paragraph_codes(p, char_height, units_per_inch, false);
            current = p;
            open_group();
            std::string bullet = p.bullet.empty() ? std::string() : p.bullet + " ";
            out.content += detail::mtext_content(bullet);
            offset = bullet.size();
            if (layout) breaks = paragraph_breaks(*layout, shape.document(), out.first, bullet, chunks, k, p);
        }
        for (const auto& [part, line_break] : split_at_breaks(chunk.text, offset, breaks)) {
            if (line_break) {
                close_group();
                out.content += "\\P";
                // Lines after the first take the left indent only.
                if (current.indent_first != 0 && char_height > 0) {
                    current.indent_first = 0;
                    out.content += paragraph_codes(current, char_height, units_per_inch, true);
                }
                open_group();
            }
            if (!part.empty()) out.content += line_content(shape.document(), chunk, part, out.first, out.faces);
        }
        offset += chunk.text.size();
        if (chunk.ends_paragraph) {
            close_group();
            out.content += "\\P";
            breaks.clear();
        }
    }
    close_group();
    return out;
}
}  // namespace converter
