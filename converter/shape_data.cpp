/*
 * Turns a shape's Property rows into labelled display strings and picks its default Hyperlink row.
 * shape_data walks the rows in order and hands each Value cell, with its Format and Type cells, to
 * display_value. display_value picks a path by type: booleans, text pictures, dates through
 * date_text, and numbers through number_picture and grouped. LENGTH_UNITS converts a value stored
 * in inches to its display unit. No state is shared between calls.
 */
#include "converter/shape_data.hpp"

#include <cmath>

#include "common/numbers.hpp"
#include "common/text.hpp"

namespace converter {
namespace {
// A missing cell reads as an empty view, so an absent Label, Format or Type is handled like an
// empty one.
std::string_view cell_value(const vsdx::Row& row, std::string_view name) {
    const vsdx::CellView* c = row.cell(name);
    return c ? c->value : std::string_view();
}

struct LengthUnit {
    std::string_view code, suffix;
    // How many of this unit make one inch; code is compared with the cell's unit ignoring case.
    double per_inch;
};
// Units a length is shown in; Visio stores the value in inches whatever the unit.
constexpr LengthUnit LENGTH_UNITS[] = {
    {"MM", "mm", 25.4}, {"CM", "cm", 2.54}, {"M", "m", 0.0254}, {"KM", "km", 0.0000254},
    {"IN", "in", 1.0},  {"FT", "ft", 1.0 / 12}, {"YD", "yd", 1.0 / 36}, {"MI", "mi", 1.0 / 63360},
    {"PT", "pt", 72.0}, {"P", "p", 6.0},
};

// Only "true" or "1", after trimming and in any case, count as true; empty and anything else are
// false.
bool is_true_text(std::string_view v) {
    std::string l = common::to_lower_ascii(common::trim(v));
    return l == "true" || l == "1";
}

// Digits after the point a number picture asks for ("0.00" -> 2), and whether it groups
// thousands; nullopt when the picture is no number picture.
struct NumberPicture {
    int decimals = 0;
    bool grouped = false;
    std::string suffix;  // literal text after the digits ("0.0 kg" -> " kg"); "u" means the unit
};
// Example "#,##0.00 kg": the leading run sets grouped, the two zeros after the point give decimals
// 2, and the suffix is " kg". A picture of commas alone has no digit and gives nullopt.
std::optional<NumberPicture> number_picture(std::string_view format) {
    if (format.empty()) return std::nullopt;
    NumberPicture p;
    std::size_t i = 0;
    bool digits = false;
    while (i < format.size() && (format[i] == '#' || format[i] == '0' || format[i] == ',')) {
        digits = digits || format[i] != ',';
        p.grouped = p.grouped || format[i] == ',';
        ++i;
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        while (i < format.size() && (format[i] == '#' || format[i] == '0')) {
            ++p.decimals;
            digits = true;
            ++i;
        }
    }
    if (!digits) return std::nullopt;
    // The rest is kept as written, leading blanks included.
    p.suffix = std::string(format.substr(i));
    return p;
}

// Expects a non-empty string. Example "-1234567.89": the sign is kept, and a comma follows each
// digit that still has a multiple of three digits before the point, giving "-1,234,567.89".
std::string grouped(const std::string& fixed) {
    std::size_t start = fixed[0] == '-' ? 1 : 0;
    std::size_t point = fixed.find('.');
    if (point == std::string::npos) point = fixed.size();
    std::string out = fixed.substr(0, start);
    for (std::size_t i = start; i < point; ++i) {
        out += fixed[i];
        std::size_t left = point - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out + fixed.substr(point);
}

// {{yyyy-MM-dd}}-style pictures over an ISO date-time value ("2024-03-05T14:30:00").
std::optional<std::string> date_text(std::string_view value, std::string_view format) {
    // Only the first "{{" and the first "}}" are used; text outside them is copied unchanged.
    auto open = format.find("{{"), close = format.find("}}");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    value = common::trim(value);
    // Needs at least "yyyy-MM-dd", with dashes at offsets 4 and 7.
    if (value.size() < 10 || value[4] != '-' || value[7] != '-') return std::nullopt;
    auto part = [&](std::size_t at, std::size_t n) -> std::optional<long long> {
        if (at + n > value.size()) return 0;
        return common::parse_int(value.substr(at, n));
    };
    auto year = part(0, 4), month = part(5, 2), day = part(8, 2);
    // Hours and minutes are read only when a 'T' sits at offset 10 and 16 characters are present;
    // seconds need 19, else they are 0.
    bool timed = value.size() >= 16 && value[10] == 'T';
    auto hour = timed ? part(11, 2) : std::optional<long long>(0), minute = timed ? part(14, 2) : std::optional<long long>(0);
    auto second = timed && value.size() >= 19 ? part(17, 2) : std::optional<long long>(0);
    // If any field is not an integer, the whole picture is rejected and the caller shows the raw
    // value.
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    std::string_view pic = format.substr(open + 2, close - open - 2);
    std::string out(format.substr(0, open));
    for (std::size_t i = 0; i < pic.size();) {
        auto run = [&](char c) {
            std::size_t n = 0;
            while (i + n < pic.size() && pic[i + n] == c) ++n;
            return n;
        };
        char c = pic[i];
        // Letters are taken as runs and other characters are copied one by one. Example:
        // "2024-03-05T14:30:00" with "dd/MM/yy h:mm" gives "05/03/24 2:30". 'M' is the month and
        // 'm' the minute; minutes and seconds always get two digits.
        std::size_t n = (c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'h' || c == 'm' || c == 's') ? run(c) : 1;
        if (c == 'y') out += n >= 4 ? std::to_string(*year) : two(*year % 100);
        else if (c == 'M') out += n >= 2 ? two(*month) : std::to_string(*month);
        else if (c == 'd') out += n >= 2 ? two(*day) : std::to_string(*day);
        else if (c == 'H') out += n >= 2 ? two(*hour) : std::to_string(*hour);
        else if (c == 'h') {
            // Hours 0 and 12 both show as 12.
            long long h12 = *hour % 12 == 0 ? 12 : *hour % 12;
            out += n >= 2 ? two(h12) : std::to_string(h12);
        } else if (c == 'm') out += two(*minute);
        else if (c == 's') out += two(*second);
        else out += c;
        i += n;
    }
    out += format.substr(close + 2);
    return out;
}
}  // namespace

// The checks run in a fixed order: a boolean type ignores the format, then "@" gives the raw
// value, then dates, then numbers.
std::string display_value(const vsdx::CellView& value, std::string_view format, std::string_view type) {
    std::string_view v = value.value;
    std::string_view t = common::trim(type);
    if (t == "3") return is_true_text(v) ? "TRUE" : "FALSE";
    if (format == "@") return std::string(v);
    if (t == "5") {
        // A date that cannot be read shows as stored.
        if (auto d = date_text(v, format.empty() ? "{{yyyy-MM-dd}}" : format)) return *d;
        return std::string(v);
    }
    auto number = common::parse_number(v);
    // Values that do not parse, are not finite, or have a type other than empty, 0, 2 or 7 come
    // back as stored.
    if (!number || !std::isfinite(*number) || (t != "2" && t != "7" && !t.empty() && t != "0")) return std::string(v);
    if (t == "0" || t.empty()) {
        // A text row holding a number shows it as written unless a number picture says otherwise.
        if (!number_picture(format) && value.unit.empty()) return std::string(v);
    }
    double x = *number;
    std::string unit_suffix;
    // Example: 0.5 with unit "mm" becomes 12.7 with suffix " mm". With no known unit the number
    // stays as stored and gets no suffix.
    for (const auto& u : LENGTH_UNITS)
        if (common::to_lower_ascii(value.unit) == common::to_lower_ascii(u.code)) {
            x *= u.per_inch;
            unit_suffix = std::string(" ") + std::string(u.suffix);
        }
    std::string text;
    auto picture = number_picture(format);
    if (picture) {
        text = common::format_fixed(x, picture->decimals);
        if (picture->grouped) text = grouped(text);
        std::string suffix = picture->suffix;
        std::string trimmed(common::trim(suffix));
        // "u" stands for the unit. Example: 1 with unit "CM" and picture "0.0 u" gives "2.5 cm";
        // with no known unit the suffix is empty.
        if (trimmed == "u" || trimmed == "U") suffix = unit_suffix;
        text += suffix;
    } else if (!format.empty() && t != "2") {
        return std::string(v);  // a picture this program does not read
    } else {
        // Round away binary noise (25.4 * 0.3937... = 9.9999999...).
        text = common::general(std::round(x * 1e9) / 1e9);
        text += unit_suffix;
    }
    return text;
}

std::vector<ShapeDatum> shape_data(const vsdx::Shape& shape) {
    std::vector<ShapeDatum> out;
    auto section = shape.section("Property");
    // No Property section gives an empty list.
    if (!section) return out;
    for (const vsdx::Row& row : section->rows) {
        if (row.name.empty()) continue;
        ShapeDatum d;
        d.name = std::string(row.name);
        d.label = std::string(cell_value(row, "Label"));
        if (d.label.empty()) d.label = d.name;
        // A row without a Value cell keeps an empty value.
        if (const vsdx::CellView* v = row.cell("Value"))
            d.value = display_value(*v, cell_value(row, "Format"), cell_value(row, "Type"));
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<dxf::Hyperlink> default_hyperlink(const vsdx::Shape& shape) {
    auto section = shape.section("Hyperlink");
    if (!section || section->rows.empty()) return std::nullopt;
    // The first row is used when no row's Default cell is true, whatever its own Default holds.
    const vsdx::Row* chosen = &section->rows.front();
    for (const vsdx::Row& row : section->rows)
        if (is_true_text(cell_value(row, "Default"))) {
            chosen = &row;
            break;
        }
    dxf::Hyperlink link;
    link.address = std::string(cell_value(*chosen, "Address"));
    link.sub_address = std::string(cell_value(*chosen, "SubAddress"));
    link.description = std::string(cell_value(*chosen, "Description"));
    // Only the chosen row is checked: if it has neither address, the result is nullopt even when
    // another row has one.
    if (link.address.empty() && link.sub_address.empty()) return std::nullopt;
    return link;
}
}  // namespace converter
