// tests/vsd_converter/fixtures.hpp — hand-written SVG pages in, the DXF's entities out.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/numbers.hpp"
#include "support.hpp"
#include "vsd_converter/svg_to_dxf.hpp"

namespace vsdtest {
namespace fs = std::filesystem;

// One entity of the ENTITIES section, its group codes kept in order.
struct Entity {
    // The value of the group code 0 line that opens the record, e.g. LWPOLYLINE or LAYER.
    std::string type;
    // Codes in file order with repeats kept, so an LWPOLYLINE holds one 10/20 pair per vertex.
    std::vector<std::pair<int, std::string>> tags;

    // Returns the first tag with the code only, so for a repeated code such as 10 it gives the
    // first vertex.
    std::optional<std::string> get(int code) const {
        for (const auto& [c, v] : tags)
            if (c == code) return v;
        return std::nullopt;
    }
    // A record without group code 8 counts as being on layer "0".
    std::string layer() const { return get(8).value_or("0"); }
    std::optional<int> true_color() const { return num_int(420); }
    std::optional<int> lineweight() const { return num_int(370); }
    std::optional<int> aci() const { return num_int(62); }
    // A value that fails to parse gives NaN, so an EXPECT_NEAR on a missing or unreadable code
    // fails instead of matching a default.
    double real(int code) const { return common::parse_number(get(code).value_or("nan")).value_or(NAN); }
    // A missing code or a value parse_int rejects both give nullopt; an accepted value is narrowed
    // to int.
    std::optional<int> num_int(int code) const {
        auto v = get(code);
        if (!v) return std::nullopt;
        auto n = common::parse_int(*v);
        return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    }
    // LWPOLYLINE: vertex count and closed flag.
    int vertices() const { return num_int(90).value_or(-1); }
    // Bit 1 of group code 70 is the closed flag; a record without code 70 counts as open.
    bool closed() const { return (num_int(70).value_or(0) & 1) != 0; }
};

// Binary mode keeps CR characters, which records_of strips from values; a file that cannot be
// opened yields an empty string.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The records of one section (ENTITIES, TABLES, ...) of a DXF file.
inline std::vector<Entity> records_of(const fs::path& dxf, const std::string& section) {
    // DXF alternates a code line and a value line, so the text is read two lines at a time and a
    // last unpaired line is dropped.
    std::istringstream in(read_text(dxf));
    std::vector<std::pair<int, std::string>> pairs;
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) {
        // Only the value's trailing CR is removed; a code line parse_int cannot read becomes code
        // -1 and never matches a real code.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        pairs.emplace_back(static_cast<int>(common::parse_int(code).value_or(-1)), value);
    }
    std::vector<Entity> out;
    bool inside = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [c, v] = pairs[i];
        // A section is found by code 2 carrying its name right after a pair whose value is
        // SECTION.
        if (c == 2 && v == section && i > 0 && pairs[i - 1].second == "SECTION") {
            inside = true;
            continue;
        }
        if (!inside) continue;
        // Each code 0 opens a new record until ENDSEC, so in TABLES the TABLE and ENDTAB markers
        // also come out as records. Tags before the first record are dropped.
        if (c == 0) {
            if (v == "ENDSEC") break;
            out.push_back({v, {}});
        } else if (!out.empty()) {
            out.back().tags.emplace_back(c, v);
        }
    }
    return out;
}

inline std::vector<Entity> entities_of(const fs::path& dxf) { return records_of(dxf, "ENTITIES"); }

// An SVG page of 100 mm square, 0.1 mm per user unit, around `body`.
inline std::string page(const std::string& body, const std::string& root_attrs = "") {
    // 1000 user units across 100 mm make 0.1 mm per unit. root_attrs goes inside the root tag,
    // which lets a test set e.g. a root stroke-width.
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 1000 1000" )" +
           root_attrs + ">" + body + "</svg>";
}

struct Converted {
    vsd_converter::SvgCounts counts;
    std::vector<Entity> entities;
    fs::path dxf;
};

inline Converted convert(const std::string& svg_text, int curve_segments = 12,
                         const vsd_converter::Options& options = {}) {
    // A new directory for each call keeps the SVG and DXF of one conversion apart from every
    // other.
    const fs::path dir = testsupport::fresh_dir("svg2dxf_");
    const fs::path svg = dir / "page.svg";
    // The temporary stream is flushed and closed at the end of this statement, before svg_to_dxf
    // reads the file.
    std::ofstream(svg, std::ios::binary) << svg_text;
    Converted c;
    c.dxf = dir / "page.dxf";
    c.counts = vsd_converter::svg_to_dxf(svg, c.dxf, curve_segments, std::nullopt, options);
    c.entities = entities_of(c.dxf);
    return c;
}

// "TYPE@LAYER" per entity, for one-line expectations.
inline std::string summary(const std::vector<Entity>& es) {
    std::string s;
    // Entries are separated by blanks, and an empty list gives "", which the cases use for
    // "nothing drawn".
    for (const auto& e : es) s += (s.empty() ? "" : " ") + e.type + "@" + e.layer();
    return s;
}
}  // namespace vsdtest
