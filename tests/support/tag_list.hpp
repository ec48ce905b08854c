// tests/support/tag_list.hpp — a plain reading of DXF text into (code, value) pairs, for assertions
// that must not trust the code under test.
#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/numbers.hpp"

namespace dxftest {
struct Pair {
    int code;
    std::string value;
};

inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

inline std::vector<Pair> pairs(std::string_view text) {
    auto lines = split_lines(text);
    std::vector<Pair> out;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.push_back({static_cast<int>(common::parse_int(lines[i]).value_or(-1)), lines[i + 1]});
    return out;
}

// The entities of the ENTITIES section: each its type and the tags that follow it.
struct EntityTags {
    std::string type;
    std::vector<std::pair<int, std::string>> tags;
};
inline std::vector<EntityTags> entity_tags(std::string_view text) {
    std::vector<EntityTags> out;
    bool inside = false;
    for (auto& [code, value] : pairs(text)) {
        if (code == 2 && value == "ENTITIES") inside = true;
        if (!inside) continue;
        if (code == 0 && value == "ENDSEC") break;
        if (code == 0)
            out.push_back({std::move(value), {}});
        else if (!out.empty())
            out.back().tags.emplace_back(code, std::move(value));
    }
    return out;
}

// The value of the first tag with `code` after header variable `var`.
inline std::string header_value(const std::vector<Pair>& p, std::string_view var, int code) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].code == 9 && p[i].value == var) {
            for (std::size_t k = i + 1; k < p.size() && p[k].code != 9 && p[k].code != 0; ++k)
                if (p[k].code == code) return p[k].value;
        }
    }
    return {};
}

// A handle's value (0 when it is not hex).
inline std::uint64_t hex(std::string_view s) {
    std::uint64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v, 16);
    return v;
}

// The records (code-0 tag to the next) of one type.
inline std::vector<std::vector<Pair>> records(const std::vector<Pair>& p, std::string_view type) {
    std::vector<std::vector<Pair>> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].code != 0 || p[i].value != type) continue;
        std::vector<Pair> rec{p[i]};
        for (std::size_t k = i + 1; k < p.size() && p[k].code != 0; ++k) rec.push_back(p[k]);
        out.push_back(std::move(rec));
    }
    return out;
}

inline std::vector<std::string> values(const std::vector<Pair>& rec, int code) {
    std::vector<std::string> out;
    for (const auto& t : rec)
        if (t.code == code) out.push_back(t.value);
    return out;
}
}  // namespace dxftest
