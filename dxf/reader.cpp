/*
 * Reads an ASCII DXF drawing, adds layers, custom properties and TEXT entities to it, and writes
 * it back with every other byte left as it was. `parse` splits the content into code/value line
 * pairs, recording byte offsets rather than copies. `index` then finds the header variables, table
 * entries, block definitions and model-space entities an edit needs. Each addition is queued as an
 * `Edit` on the shared `Impl`, and its extents are collected in `added`. `assemble` splices the
 * queued edits into a copy of the content, and also updates $HANDSEED, $EXTMIN/$EXTMAX and the
 * active viewport so that the added content is covered.
 */
#include "dxf/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "common/error.hpp"
#include "common/lineweight.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "dxf/extents.hpp"
#include "dxf/strings.hpp"
#include "dxf/tags.hpp"
#include "platform/files.hpp"

namespace dxf {
using detail::TagWriter;

namespace {
// Written as the $LASTSAVEDBY value when a custom property is added to a file that has no
// $LASTSAVEDBY variable.
constexpr std::string_view SAVED_BY = "Talvik Linaform";
// `parse` rejects content that starts with this text.
constexpr std::string_view BINARY_SENTINEL = "AutoCAD Binary DXF";
// Marks a tag index that was not found in the file; each index field starts out as this value.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// One group code/value pair as it lies in the file.
struct RawTag {
    int code;
    // All three positions are byte offsets into `Impl::content`. An insertion goes at `code_pos`,
    // and a patch replaces `value_len` bytes at `value_pos`, so the original line end stays in
    // place.
    std::size_t code_pos;   // start of the code line
    std::size_t value_pos;  // start of the value line
    std::size_t value_len;  // without the line end
};

// One record runs from its code-0 tag up to the next code-0 tag. `index_entity` stretches a
// POLYLINE, or an INSERT with attributes, through its trailing records.
struct Record {
    std::size_t begin, end;  // tag indices [begin, end)
};

// Trims the value and rejects it when it is empty or longer than 16 digits, which would not fit in
// 64 bits. The whole string must be consumed: "1A" gives 26, while "0x1A" stops after the "0" and
// gives nullopt.
std::optional<std::uint64_t> parse_hex(std::string_view s) {
    s = common::trim(s);
    if (s.empty() || s.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// These group codes hold handles or handle pointers. Their highest value sets the lower limit for
// new handles, so an added record cannot reuse one.
bool is_pointer_code(int code) {
    return code == 5 || code == 105 || (code >= 320 && code <= 369) || (code >= 390 && code <= 399) ||
           code == 480 || code == 481 || code == 1005;
}

// Replaces `erase` bytes at byte offset `pos` with `text`; when `erase` is 0 the edit is a plain
// insertion in front of `pos`.
struct Edit {
    std::size_t pos;
    std::size_t erase;
    std::string text;
};
}  // namespace

struct ExistingDocument::Impl {
    std::string content;
    std::vector<RawTag> tags;
    // Taken from the first line of the file, so inserted text uses the same line ends as the rest
    // of it.
    std::string eol = "\n";
    std::string version;  // $ACADVER, e.g. AC1027
    // Stays true when the header has no $DWGCODEPAGE; it is only cleared by a code page other than
    // ANSI_1252.
    bool cp1252 = true;

    // Index.
    std::size_t header_begin = NONE, header_end = NONE;  // tag index of 0 SECTION / 0 ENDSEC
    // Added TEXT entities are inserted in front of this tag, so they land at the end of ENTITIES.
    std::size_t entities_end = NONE;                      // tag index of ENDSEC of ENTITIES
    std::size_t lastsavedby_end = NONE;                   // first tag after $LASTSAVEDBY and its custom properties
    std::size_t acadver_end = NONE;                       // first tag after $ACADVER's value
    std::size_t handseed_value = NONE;
    // Element [0] is the tag holding the x value (code 10) and element [1] the y value (code 20).
    std::size_t extmin[2] = {NONE, NONE}, extmax[2] = {NONE, NONE};
    std::size_t vport_centre[2] = {NONE, NONE}, vport_height = NONE, vport_aspect = NONE;
    // `end_tag` stays NONE until the table's ENDTAB is seen. `handle` is written as the 330 owner
    // of records added to the table.
    struct Table {
        std::string name;
        std::size_t end_tag;
        std::string handle;
    };
    std::vector<Table> tables;
    std::vector<std::string> layer_names;  // UTF-8
    std::vector<std::string> hidden_layers;  // off or frozen, UTF-8
    std::vector<std::string> block_names;    // insertable block definitions, UTF-8
    std::size_t attributes = 0;              // ATTRIBs of model-space INSERTs
    std::vector<std::string> ltype_names;  // as in the file
    std::string standard_style;            // the file's spelling of "Standard", if any
    // Only the first 390 value found on a layer is kept; it is copied into layers this code adds.
    std::string layer_placeholder;         // 390 of an existing layer
    std::string model_record;              // *Model_Space BLOCK_RECORD handle
    // `model_entities`, `model_types` and `model_layers` are parallel: entry i of each describes
    // the same entity, and `EntityInfo::index` points into all three.
    std::vector<Record> model_entities;
    std::vector<std::string> model_types, model_layers;
    std::uint64_t max_handle = 0;
    bool file_has_handles = false;

    // Additions.
    std::vector<Edit> edits;
    // Only meaningful once `handles_taken` is set. `assemble` writes its final value back as the
    // file's $HANDSEED.
    std::uint64_t next_handle = 0;
    bool handles_taken = false;
    bool lastsavedby_added = false;
    // The extents of everything added so far; when it is empty, `assemble` leaves the extents and
    // the viewport alone.
    detail::Bounds added;

    // A view into `content`, untrimmed. `content` is never changed after reading, because edits
    // are applied only to the copy built in `assemble`, so these views stay valid.
    std::string_view value(std::size_t i) const { return {content.data() + tags[i].value_pos, tags[i].value_len}; }
    std::string_view trimmed(std::size_t i) const { return common::trim(value(i)); }
    // Plain string comparison works because version codes are "AC" followed by four digits, so
    // "AC1027" >= "AC1015". A file without $ACADVER has an empty version, which compares below all
    // of them and is treated as the oldest kind.
    bool modern() const { return version >= "AC1015"; }         // subclass markers and owners
    bool true_colour() const { return version >= "AC1018"; }    // group 420, custom properties
    bool utf8() const { return version >= "AC1021"; }
    bool handles() const { return modern() || file_has_handles; }

    std::string decode(std::string_view s) const { return utf8() ? std::string(s) : detail::decode_legacy(s); }
    std::string encode(std::string_view utf8_text) const {
        return utf8() ? common::drop_invalid_utf8(utf8_text) : detail::encode_legacy(utf8_text, cp1252);
    }

    // The starting handle is worked out on the first call: the larger of $HANDSEED and one above
    // the highest handle in the file. For example, a seed of 0x20 with 0x2F already in use gives
    // 0x30 first, then 0x31.
    std::uint64_t take_handle() {
        if (!handles_taken) {
            std::uint64_t seed = 0;
            if (handseed_value != NONE) seed = parse_hex(value(handseed_value)).value_or(0);
            next_handle = std::max(seed, max_handle + 1);
            handles_taken = true;
        }
        return next_handle++;
    }

    // Matches the table name case-insensitively and returns the first match, or null when the file
    // has no such table.
    const Table* table(std::string_view name) const {
        for (const auto& t : tables)
            if (detail::iequals(t.name, name)) return &t;
        return nullptr;
    }
    bool layer_exists(std::string_view name) const {
        return std::any_of(layer_names.begin(), layer_names.end(),
                           [&](const std::string& l) { return detail::iequals(l, name); });
    }

    // The text goes in front of the code line of `tag_index`. Several insertions at the same tag
    // come out in the order they were made, because `assemble` sorts stably.
    void insert(std::size_t tag_index, std::string text) { edits.push_back({tags[tag_index].code_pos, 0, std::move(text)}); }

    // Entities of each block definition, by block name (as written).
    std::vector<std::pair<std::string, std::vector<Record>>> block_entities;
    // Extents of block definitions measured so far, by lower-cased name.
    mutable std::unordered_map<std::string, std::optional<Box>> block_boxes;

    // Blocks nest a few levels in real files; a block that (through others) inserts itself
    // stops here.
    static constexpr int MAX_BLOCK_NESTING = 16;

    // Turns the record into trimmed tags for `entity_extents`. INSERTs are resolved through a
    // callback that measures the referenced block's own records one level deeper.
    std::optional<Box> measure(const Record& r, int depth = 0) const {
        std::vector<detail::Tag> list;
        list.reserve(r.end - r.begin);
        for (std::size_t k = r.begin; k < r.end; ++k) list.push_back({tags[k].code, trimmed(k)});
        detail::BlockExtents blocks = [&](std::string_view name) -> std::optional<Box> {
            // Stops a block that inserts itself, directly or through others, from recursing
            // without end; beyond this depth the insert counts as unmeasurable.
            if (depth >= MAX_BLOCK_NESTING) return std::nullopt;
            // A block inserted a thousand times is measured once (from the top, so the box does
            // not depend on how deep the first insert sat); definitions never change after reading.
            const std::string key = depth == 0 ? common::to_lower_ascii(name) : std::string();
            if (depth == 0)
                if (auto hit = block_boxes.find(key); hit != block_boxes.end()) return hit->second;
            // Finds the first definition whose name matches case-insensitively. Both names are the
            // raw spelling from the file, so no decoding is needed; an unknown name gives nullopt.
            for (const auto& [block, records] : block_entities) {
                if (!detail::iequals(block, name)) continue;
                detail::Bounds b;
                // Records that cannot be measured come back as nullopt and add nothing to the
                // block's box.
                for (const Record& e : records) b.add(measure(e, depth + 1));
                // A block with nothing measurable is also cached, as nullopt, so later inserts of
                // it skip the search.
                if (depth == 0) block_boxes.emplace(key, b.box());
                return b.box();
            }
            return std::nullopt;
        };
        return detail::entity_extents(trimmed(r.begin), list, &blocks);
    }

    void parse();
    void index();
    void index_header_and_handles();
    void index_header_tag(std::size_t i, std::string& last_var);
    void index_records();
    void index_table_record(std::string_view type, std::size_t i, std::size_t end);
    void index_block_record(std::string_view type, std::size_t i, std::size_t end);
    std::size_t index_entity(std::string_view type, std::size_t i, std::size_t end);
    // The first value of `code` in the record of tags [begin, end) (begin is its 0 tag).
    std::optional<std::string_view> field(std::size_t begin, std::size_t end, int code) const;
    std::string assemble() const;
};

namespace {
// Every error raised here starts with the same prefix; `read` adds the file name in front of it.
[[noreturn]] void fail(const std::string& why) { throw common::Error("Not a readable DXF file: " + why); }
}  // namespace

void ExistingDocument::Impl::parse() {
    // `rfind` from position 0 only matches at the very start, so this is a starts-with test.
    if (content.rfind(BINARY_SENTINEL, 0) == 0)
        throw common::Error("Binary DXF is not supported: save the drawing as ASCII DXF");
    // A three-byte marker at the start is skipped so that it is not read as part of the first
    // group code.
    std::size_t pos = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // Only the first line decides the line end. `next_line` still strips a carriage return from
    // every line, so mixed endings are still read correctly.
    if (auto nl = content.find('\n', pos); nl != std::string::npos && nl > pos && content[nl - 1] == '\r') eol = "\r\n";
    std::size_t line_no = 0;
    // Returns one line without its '\n' and without one trailing '\r'. A last line with no newline
    // is accepted, and false means the content is used up.
    auto next_line = [&](std::size_t& begin, std::size_t& len) {
        if (pos >= content.size()) return false;
        begin = pos;
        std::size_t nl = content.find('\n', pos);
        std::size_t end = nl == std::string::npos ? content.size() : nl;
        pos = nl == std::string::npos ? content.size() : nl + 1;
        len = end - begin;
        if (len > 0 && content[begin + len - 1] == '\r') --len;
        ++line_no;
        return true;
    };
    bool seen_eof = false;
    std::string section;
    bool in_section = false;
    while (!seen_eof) {
        std::size_t cb, cl, vb, vl;
        if (!next_line(cb, cl)) break;
        std::string_view code_text(content.data() + cb, cl);
        auto code = common::parse_int(code_text);
        // A group code must be a whole number from 0 to 1071. The error message depends on whether
        // anything has been read yet.
        if (!code || *code < 0 || *code > 1071) {
            if (tags.empty()) fail("it does not begin with a DXF group code");
            throw common::Error("Damaged DXF file: line " + std::to_string(line_no) + " should hold a group code");
        }
        if (!next_line(vb, vl)) {
            if (in_section) throw common::Error("The DXF file is cut short: it ends inside the " + section + " section");
            throw common::Error("The DXF file is cut short: the last group code has no value");
        }
        RawTag t{static_cast<int>(*code), cb, vb, vl};
        tags.push_back(t);
        std::string_view v = common::trim(std::string_view(content.data() + vb, vl));
        // Only the first tag is checked: it must be 0 SECTION, or a 999 comment.
        if (tags.size() == 1 && !(t.code == 0 && v == "SECTION") && t.code != 999)
            fail("it does not begin with a SECTION");
        if (t.code != 0) {
            // A code 2 straight after 0 SECTION names the section; the name is used only in error
            // messages.
            if (t.code == 2 && tags.size() >= 2 && tags[tags.size() - 2].code == 0 &&
                common::trim(std::string_view(content.data() + tags[tags.size() - 2].value_pos,
                                              tags[tags.size() - 2].value_len)) == "SECTION")
                section = std::string(v);
            continue;
        }
        if (v == "SECTION") {
            if (in_section) throw common::Error("Damaged DXF file: section " + section + " is not closed");
            in_section = true;
        } else if (v == "ENDSEC") {
            in_section = false;
        } else if (v == "EOF") {
            if (in_section) throw common::Error("The DXF file is cut short: it ends inside the " + section + " section");
            // Reading stops at EOF. Any bytes after it are never tagged, but `assemble` still
            // copies them out unchanged.
            seen_eof = true;
        }
    }
    if (!seen_eof) {
        if (in_section) throw common::Error("The DXF file is cut short: it ends inside the " + section + " section");
        if (tags.empty()) fail("it is empty");
        throw common::Error("The DXF file is cut short: it has no EOF");
    }
}

// The header must be indexed first: it sets `version`, which `decode` relies on when
// `index_records` reads layer and block names.
void ExistingDocument::Impl::index() {
    index_header_and_handles();
    index_records();
}

// The header variables an edit needs, and the highest handle anywhere in the file.
void ExistingDocument::Impl::index_header_and_handles() {
    std::string section;
    std::string last_var;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const RawTag& t = tags[i];
        if (t.code == 0) {
            std::string_view v = trimmed(i);
            if (v == "SECTION") {
                // The section name comes from a code 2 right after 0 SECTION; without one the
                // section gets an empty name and nothing in it is indexed.
                section = i + 1 < tags.size() && tags[i + 1].code == 2 ? std::string(trimmed(i + 1)) : "";
                if (section == "HEADER") header_begin = i;
                continue;
            }
            if (v == "ENDSEC") {
                if (section == "HEADER") header_end = i;
                if (section == "ENTITIES") entities_end = i;
                section.clear();
                continue;
            }
        }
        // Header tags are not scanned for handles, so the code 5 value of $HANDSEED is not counted
        // as a handle in use.
        if (section == "HEADER") {
            index_header_tag(i, last_var);
            continue;
        }
        if (is_pointer_code(t.code)) {
            if (auto h = parse_hex(value(i))) {
                max_handle = std::max(max_handle, *h);
                // Only a code 5 outside the header shows that the file's records carry their own
                // handles.
                if (t.code == 5) file_has_handles = true;
            }
        }
    }
    // Each header variable takes two tags, its code 9 name and one value. For example,
    // $LASTSAVEDBY at tag 40 gives 42, and a $CUSTOMPROPERTYTAG pair at 42 moves it on to 44.
    if (lastsavedby_end != NONE) {
        // Custom properties already behind $LASTSAVEDBY stay before the ones we add.
        while (lastsavedby_end + 1 < tags.size() && tags[lastsavedby_end].code == 9 &&
               (trimmed(lastsavedby_end) == "$CUSTOMPROPERTYTAG" || trimmed(lastsavedby_end) == "$CUSTOMPROPERTY"))
            lastsavedby_end += 2;
    }
}

// One tag of the HEADER section; `last_var` is the variable it belongs to.
void ExistingDocument::Impl::index_header_tag(std::size_t i, std::string& last_var) {
    const RawTag& t = tags[i];
    if (t.code == 9) {
        last_var = std::string(trimmed(i));
        // The value is taken to follow its name directly, so the tag after the variable is i + 2.
        if (last_var == "$LASTSAVEDBY") lastsavedby_end = i + 2;
        if (last_var == "$ACADVER") acadver_end = i + 2;
        // Custom property pairs that follow $LASTSAVEDBY directly move its end past them.
        if ((last_var == "$CUSTOMPROPERTYTAG" || last_var == "$CUSTOMPROPERTY") && lastsavedby_end == i)
            lastsavedby_end = i + 2;
    } else if (last_var == "$ACADVER" && t.code == 1) {
        version = std::string(trimmed(i));
    } else if (last_var == "$DWGCODEPAGE" && t.code == 3) {
        cp1252 = detail::iequals(trimmed(i), "ANSI_1252");
    } else if (last_var == "$HANDSEED" && t.code == 5) {
        handseed_value = i;
    } else if (last_var == "$EXTMIN" && (t.code == 10 || t.code == 20)) {
        // The bool comparison picks element 0 for code 10 and element 1 for code 20.
        extmin[t.code == 20] = i;
    } else if (last_var == "$EXTMAX" && (t.code == 10 || t.code == 20)) {
        extmax[t.code == 20] = i;
    }
}

// Records, one at a time: table entries, block definitions and model-space entities.
void ExistingDocument::Impl::index_records() {
    std::string section;
    std::size_t i = 0;
    while (i < tags.size()) {
        if (tags[i].code != 0) {
            ++i;
            continue;
        }
        // `end` is the next code-0 tag or the end of the tags; `index_entity` may move it further.
        std::size_t end = i + 1;
        while (end < tags.size() && tags[end].code != 0) ++end;
        std::string_view type = trimmed(i);
        if (type == "SECTION" || type == "ENDSEC" || type == "EOF") {
            // Records are sent to the table, block or entity indexer according to the enclosing
            // section. Records outside these three sections are skipped.
            section = type == "SECTION" && end > i + 1 && tags[i + 1].code == 2 ? std::string(trimmed(i + 1)) : "";
            i = end;
            continue;
        }
        if (section == "TABLES") index_table_record(type, i, end);
        else if (section == "BLOCKS") index_block_record(type, i, end);
        else if (section == "ENTITIES") end = index_entity(type, i, end);
        i = end;
    }
}

// The search starts after the code-0 tag at `begin` and returns the first match, trimmed.
std::optional<std::string_view> ExistingDocument::Impl::field(std::size_t begin, std::size_t end, int code) const {
    for (std::size_t k = begin + 1; k < end; ++k)
        if (tags[k].code == code) return trimmed(k);
    return std::nullopt;
}

void ExistingDocument::Impl::index_table_record(std::string_view type, std::size_t i, std::size_t end) {
    auto field = [&](int code) { return this->field(i, end, code); };
    if (type == "TABLE") {
        tables.push_back({std::string(field(2).value_or("")), NONE, std::string(field(5).value_or(""))});
    } else if (type == "ENDTAB") {
        // An ENDTAB closes the most recently opened table.
        if (!tables.empty()) tables.back().end_tag = i;
    } else if (type == "LAYER") {
        layer_names.push_back(decode(field(2).value_or("")));
        // A missing or unreadable colour counts as 7. A negative colour or bit 1 of the 70 flags
        // puts the layer on the hidden list.
        long long colour = common::parse_int(field(62).value_or("7")).value_or(7);
        long long flags = common::parse_int(field(70).value_or("0")).value_or(0);
        if (colour < 0 || (flags & 1) != 0) hidden_layers.push_back(layer_names.back());
        if (auto ph = field(390); ph && layer_placeholder.empty()) layer_placeholder = std::string(*ph);
    } else if (type == "LTYPE") {
        ltype_names.emplace_back(field(2).value_or(""));
    } else if (type == "STYLE") {
        auto name = field(2).value_or("");
        // Only the first case-insensitive match is kept, in the file's own spelling.
        if (detail::iequals(name, "Standard") && standard_style.empty()) standard_style = std::string(name);
    } else if (type == "BLOCK_RECORD") {
        if (detail::iequals(field(2).value_or(""), "*Model_Space")) model_record = std::string(field(5).value_or(""));
    } else if (type == "VPORT" && vport_height == NONE && detail::iequals(field(2).value_or(""), "*Active")) {
        for (std::size_t k = i + 1; k < end; ++k) {
            int c = tags[k].code;
            if (c == 12) vport_centre[0] = k;
            else if (c == 22) vport_centre[1] = k;
            else if (c == 40) vport_height = k;
            else if (c == 41) vport_aspect = k;
        }
    }
}

void ExistingDocument::Impl::index_block_record(std::string_view type, std::size_t i, std::size_t end) {
    if (type == "BLOCK") {
        std::string_view name = field(i, end, 2).value_or("");
        // Names starting with '*' are not reported as insertable blocks. They still get an entity
        // list, so inserts of them can be measured.
        if (!name.empty() && name.front() != '*') block_names.push_back(decode(name));
        block_entities.emplace_back(std::string(name), std::vector<Record>{});
    } else if (type != "ENDBLK" && !block_entities.empty() && type != "ATTDEF" && type != "SEQEND" &&
               type != "VERTEX") {
        block_entities.back().second.push_back({i, end});
    }
}

// An entity of the ENTITIES section, kept when it lies in model space; returns the tag after
// it (a POLYLINE's vertices and an INSERT's attributes belong to it up to SEQEND).
std::size_t ExistingDocument::Impl::index_entity(std::string_view type, std::size_t i, std::size_t end) {
    // A 66 value of "1" on an INSERT means ATTRIB records follow; a POLYLINE always owns the
    // VERTEX records after it.
    if (type == "POLYLINE" || (type == "INSERT" && field(i, end, 66) == std::optional<std::string_view>("1"))) {
        std::size_t k = end;
        while (k < tags.size()) {
            std::size_t e = k + 1;
            while (e < tags.size() && tags[e].code != 0) ++e;
            std::string_view sub = trimmed(k);
            // If another kind of record comes before any SEQEND, the loop stops without taking
            // that record in.
            if (sub != "VERTEX" && sub != "ATTRIB" && sub != "SEQEND") break;
            k = e;
            if (sub == "SEQEND") break;
        }
        end = k;
    }
    bool paper = false;
    // Only the entity's own tags are searched; a 67 value of "1" marks it as paper space, and such
    // entities are not listed.
    for (std::size_t k = i + 1; k < end && tags[k].code != 0; ++k)
        if (tags[k].code == 67 && trimmed(k) == "1") paper = true;
    if (!paper) {
        if (type == "INSERT")
            for (std::size_t k = i + 1; k < end; ++k)
                if (tags[k].code == 0 && trimmed(k) == "ATTRIB") ++attributes;
        model_entities.push_back({i, end});
        model_types.emplace_back(type);
        // An entity with no 8 tag is reported on layer "0".
        model_layers.push_back(decode(field(i, end, 8).value_or("0")));
    }
    return end;
}

// Works on a copy of the edits and does not change the document, so it can be called again and
// gives the same output.
std::string ExistingDocument::Impl::assemble() const {
    std::vector<Edit> all = edits;
    std::string patched_seed;
    // Replaces just the value bytes of `tag`, keeping its code line and line end.
    auto patch = [&](std::size_t tag, std::string text) {
        all.push_back({tags[tag].value_pos, tags[tag].value_len, std::move(text)});
    };
    std::string header_tail;  // variables the file lacked
    TagWriter tail(header_tail, eol);
    if (handles_taken) {
        // The next unused handle becomes the file's seed. When the header has no $HANDSEED, one is
        // appended to the header.
        if (handseed_value != NONE) patch(handseed_value, TagWriter::hex(next_handle));
        else {
            tail.tag(9, "$HANDSEED");
            tail.handle(5, next_handle);
        }
    }
    if (auto box = added.box()) {
        detail::Bounds grown;
        grown.add(*box);
        auto read = [&](std::size_t tag) {
            return tag == NONE ? std::nullopt : common::parse_number(value(tag));
        };
        auto x0 = read(extmin[0]), y0 = read(extmin[1]), x1 = read(extmax[0]), y1 = read(extmax[1]);
        // An empty drawing carries +1e20/-1e20: only a real box is kept.
        if (x0 && y0 && x1 && y1 && *x0 <= *x1 && *y0 <= *y1 && std::abs(*x0) < 1e19 && std::abs(*x1) < 1e19) {
            grown.add(*x0, *y0);
            grown.add(*x1, *y1);
        } else {
            // The file never had its extents set: measure what it holds, so the grown box
            // still shows the whole drawing.
            for (const Record& r : model_entities) grown.add(measure(r));
        }
        // `grown` always holds at least the added box, so dereferencing is defined.
        Box g = *grown.box();
        // The values are patched in place only when all four tags exist; otherwise new variables
        // are appended to the header, if there is one.
        if (extmin[0] != NONE && extmin[1] != NONE && extmax[0] != NONE && extmax[1] != NONE) {
            patch(extmin[0], common::format_shortest(g.min.x));
            patch(extmin[1], common::format_shortest(g.min.y));
            patch(extmax[0], common::format_shortest(g.max.x));
            patch(extmax[1], common::format_shortest(g.max.y));
        } else if (header_end != NONE) {
            tail.tag(9, "$EXTMIN");
            tail.point3(10, g.min.x, g.min.y);
            tail.tag(9, "$EXTMAX");
            tail.point3(10, g.max.x, g.max.y);
        }
        if (vport_centre[0] != NONE && vport_centre[1] != NONE && vport_height != NONE) {
            auto cx = read(vport_centre[0]), cy = read(vport_centre[1]), h = read(vport_height);
            // A missing, non-positive or non-finite aspect falls back to 1.5. The negated test
            // also catches NaN.
            double aspect = read(vport_aspect).value_or(1.5);
            if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1.5;
            detail::Bounds view;
            view.add(g);
            if (cx && cy && h && *h > 0 && std::isfinite(*h)) {
                view.add(*cx - *h * aspect / 2, *cy - *h / 2);
                view.add(*cx + *h * aspect / 2, *cy + *h / 2);
            }
            Box vb = *view.box();
            // The view must fit both the height and the width divided by the aspect. For example,
            // a box 300 wide and 100 high with aspect 1.5 gives a height of max(100, 200) = 200,
            // centred at (150, 50).
            double height = std::max(vb.max.y - vb.min.y, (vb.max.x - vb.min.x) / aspect);
            // A box of zero size, such as a single point, would give height 0; it is set to 1
            // instead.
            if (!(height > 0)) height = 1;
            patch(vport_centre[0], common::format_shortest((vb.min.x + vb.max.x) / 2));
            patch(vport_centre[1], common::format_shortest((vb.min.y + vb.max.y) / 2));
            patch(vport_height, common::format_shortest(height));
        }
    }
    // Missing header variables go in front of the header's ENDSEC.
    if (!header_tail.empty() && header_end != NONE) all.push_back({tags[header_end].code_pos, 0, header_tail});

    // Sorting is stable, so edits at the same offset keep their call order. Patches sit at value
    // offsets and insertions at code offsets, so the two never share a position.
    std::stable_sort(all.begin(), all.end(), [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
    std::string out;
    std::size_t extra = 0;
    for (const auto& e : all) extra += e.text.size();
    out.reserve(content.size() + extra);
    std::size_t pos = 0;
    // Copies the untouched bytes up to each edit, writes its text, then skips `erase` bytes; this
    // relies on edits not overlapping.
    for (const auto& e : all) {
        out.append(content, pos, e.pos - pos);
        out.append(e.text);
        pos = e.pos + e.erase;
    }
    out.append(content, pos, std::string::npos);
    return out;
}

// Defined here, where `Impl` is a complete type, as the unique_ptr needs.
ExistingDocument::ExistingDocument() : impl_(std::make_unique<Impl>()) {}
ExistingDocument::~ExistingDocument() = default;
ExistingDocument::ExistingDocument(ExistingDocument&&) noexcept = default;
ExistingDocument& ExistingDocument::operator=(ExistingDocument&&) noexcept = default;

ExistingDocument ExistingDocument::read(const std::filesystem::path& path) {
    std::string content = platform::read_file(path);
    try {
        return parse(content);
    } catch (const common::Error& e) {
        // UTF-8 whatever the system's code page, so the name survives into messages.
        auto name = path.filename().u8string();
        throw common::Error(std::string(name.begin(), name.end()) + ": " + e.what());
    }
}

ExistingDocument ExistingDocument::parse(std::string_view content) {
    ExistingDocument doc;
    // The document keeps its own copy of the text; every tag offset and view refers to this copy.
    doc.impl_->content.assign(content);
    doc.impl_->parse();
    doc.impl_->index();
    return doc;
}

std::vector<std::string> ExistingDocument::layer_names() const { return impl_->layer_names; }

// Takes the first code 1 value after each IMAGEDEF tag, as raw bytes that are neither trimmed nor
// decoded.
std::vector<std::string> ExistingDocument::image_file_names() const {
    std::vector<std::string> names;
    bool in_image_def = false;
    for (std::size_t k = 0; k < impl_->tags.size(); ++k) {
        if (impl_->tags[k].code == 0) {
            in_image_def = impl_->trimmed(k) == "IMAGEDEF";
        } else if (in_image_def && impl_->tags[k].code == 1) {
            names.emplace_back(impl_->value(k));
            in_image_def = false;
        }
    }
    return names;
}

std::vector<std::string> ExistingDocument::hidden_layer_names() const { return impl_->hidden_layers; }

std::vector<std::string> ExistingDocument::block_names() const { return impl_->block_names; }

std::size_t ExistingDocument::attribute_count() const { return impl_->attributes; }

bool ExistingDocument::has_layer(std::string_view name) const {
    // The name goes through the same `layer_name` normalisation as `add_layer` and is then
    // compared case-insensitively.
    return impl_->layer_exists(detail::layer_name(name));
}

void ExistingDocument::add_layer(std::string_view name, int aci, bool off, bool plot) {
    Impl& d = *impl_;
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a layer needs a name");
    // An existing layer, in any letter case, is left alone. This check comes before the colour
    // check, so an out-of-range colour is not reported for it.
    if (d.layer_exists(n)) return;
    if (aci < 1 || aci > 255) throw common::Error("layer colour " + std::to_string(aci) + " is not 1..255");
    const Impl::Table* table = d.table("LAYER");
    if (!table || table->end_tag == NONE) throw common::Error("the DXF file has no LAYER table");
    std::string continuous;
    // The file's own spelling of Continuous is used; when there is none, no linetype tag is
    // written.
    for (const auto& lt : d.ltype_names)
        if (detail::iequals(lt, "Continuous")) continuous = lt;
    std::string text;
    TagWriter w(text, d.eol);
    w.tag(0, "LAYER");
    if (d.handles()) w.handle(5, d.take_handle());
    if (d.modern()) {
        if (!table->handle.empty()) w.tag(330, table->handle);
        w.tag(100, "AcDbSymbolTableRecord");
        w.tag(100, "AcDbLayerTableRecord");
    }
    w.tag(2, d.encode(n));
    w.integer(70, 0);
    // A negative colour marks the layer as off, the same rule `index_table_record` uses; for
    // example, aci 5 turned off is written as -5.
    w.integer(62, off ? -aci : aci);
    if (!continuous.empty()) w.tag(6, continuous);
    if (!plot) w.integer(290, 0);
    if (d.modern()) {
        w.integer(370, -3);
        if (!d.layer_placeholder.empty()) w.tag(390, d.layer_placeholder);
    }
    // The record goes in front of the LAYER table's ENDTAB. Recording the name lets later
    // `add_text` and `has_layer` calls see it.
    d.insert(table->end_tag, std::move(text));
    d.layer_names.push_back(std::move(n));
}

void ExistingDocument::add_custom_property(std::string_view tag, std::string_view value) {
    Impl& d = *impl_;
    // Does nothing, silently, for older files.
    if (!d.true_colour()) return;  // files before AC1018 have no custom properties
    std::string name = detail::clean_value(detail::clean_name(tag), "custom property name");
    std::string val = detail::clean_value(value, "custom property value");
    std::string text;
    TagWriter w(text, d.eol);
    std::size_t at = d.lastsavedby_end;
    if (at == NONE) {
        // `insert` reads the code offset of the target tag, so that tag must exist.
        if (d.acadver_end == NONE || d.acadver_end >= d.tags.size())
            throw common::Error("the DXF file has no header to hold custom properties");
        at = d.acadver_end;
        // AutoCAD looks for custom properties right behind $LASTSAVEDBY.
        if (!d.lastsavedby_added) {
            w.tag(9, "$LASTSAVEDBY");
            w.tag(1, SAVED_BY);
            d.lastsavedby_added = true;
        }
    }
    w.tag(9, "$CUSTOMPROPERTYTAG");
    w.tag(1, d.encode(name));
    w.tag(9, "$CUSTOMPROPERTY");
    w.tag(1, d.encode(val));
    d.insert(at, std::move(text));
}

std::vector<EntityInfo> ExistingDocument::model_space_entities() const {
    std::vector<EntityInfo> out;
    out.reserve(impl_->model_entities.size());
    for (std::size_t i = 0; i < impl_->model_entities.size(); ++i)
        out.push_back({impl_->model_types[i], impl_->model_layers[i], i});
    return out;
}

std::optional<Box> ExistingDocument::extents(const std::vector<EntityInfo>& entities) const {
    detail::Bounds b;
    for (const EntityInfo& e : entities)
        if (e.index < impl_->model_entities.size()) b.add(impl_->measure(impl_->model_entities[e.index]));
    return b.box();
}

std::string ExistingDocument::add_text(std::string_view text, Vec2 at, double height, double rotation_deg,
                                       TextAlign align, const Attribs& attribs) {
    // All checks run before a handle is taken, so a rejected call leaves no edit behind and uses
    // no handle.
    Impl& d = *impl_;
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) throw common::Error("text position is not a finite number");
    if (!std::isfinite(height) || height <= 0) throw common::Error("text height must be a finite number above zero");
    if (!std::isfinite(rotation_deg)) throw common::Error("text rotation is not a finite number");
    std::string value = detail::clean_value(text, "text");
    std::string layer = detail::layer_name(attribs.layer);
    // Layer "0" is always allowed; when the file has no LAYER table, the layer is not checked at
    // all.
    if (d.table("LAYER") && !d.layer_exists(layer) && layer != "0")
        throw common::Error("layer \"" + layer + "\" does not exist");
    std::string linetype;
    if (attribs.linetype) {
        std::string lt = detail::layer_name(*attribs.linetype);
        // The linetype is written with the file's own spelling. ByLayer and ByBlock are accepted
        // even when the table does not list them.
        for (const auto& known : d.ltype_names)
            if (detail::iequals(known, lt)) linetype = known;
        if (linetype.empty()) {
            if (detail::iequals(lt, "ByLayer") || detail::iequals(lt, "ByBlock")) linetype = lt;
            else throw common::Error("linetype \"" + lt + "\" does not exist");
        }
    }
    if (attribs.color && (*attribs.color < 0 || *attribs.color > 256)) throw common::Error("colour number is not 0..256");
    if (attribs.true_color && (*attribs.true_color < 0 || *attribs.true_color > 0xFFFFFF))
        throw common::Error("true colour is not a 24-bit value");
    if (attribs.lineweight) {
        int lw = *attribs.lineweight;
        bool ok = lw == -1 || lw == -2 || lw == -3 ||
                  std::find(common::STD_LINEWEIGHTS.begin(), common::STD_LINEWEIGHTS.end(), lw) !=
                      common::STD_LINEWEIGHTS.end();
        if (!ok) throw common::Error("lineweight " + std::to_string(lw) + " is not a standard value");
    }
    if (d.entities_end == NONE) throw common::Error("the DXF file has no ENTITIES section");

    std::string out;
    TagWriter w(out, d.eol);
    // Only MIDDLE_CENTER writes alignment codes (72 = 1 with an 11 point, and 73 = 2); every other
    // value is written as the default placement.
    bool centred = align == TextAlign::MIDDLE_CENTER;
    // The handle is taken once, used for the code 5 tag, and returned.
    std::uint64_t h = d.handles() ? d.take_handle() : 0;
    w.tag(0, "TEXT");
    if (d.handles()) w.handle(5, h);
    if (d.modern()) {
        if (!d.model_record.empty()) w.tag(330, d.model_record);
        w.tag(100, "AcDbEntity");
    }
    w.tag(8, d.encode(layer));
    if (!linetype.empty()) w.tag(6, linetype);
    if (attribs.color) w.integer(62, *attribs.color);
    // Group 420 is written only from AC1018 and group 370 only from AC1015; a value that is not
    // written is dropped without error.
    if (attribs.true_color && d.true_colour()) w.integer(420, *attribs.true_color);
    if (attribs.lineweight && d.modern()) w.integer(370, *attribs.lineweight);
    if (d.modern()) w.tag(100, "AcDbText");
    w.point3(10, at.x, at.y);
    w.real(40, height);
    w.tag(1, d.encode(value));
    w.real(50, rotation_deg);
    if (!d.standard_style.empty()) w.tag(7, d.standard_style);
    if (centred) {
        w.integer(72, 1);
        w.point3(11, at.x, at.y);
    }
    if (d.modern()) w.tag(100, "AcDbText");
    if (centred) w.integer(73, 2);
    d.insert(d.entities_end, std::move(out));
    // The alignment passed here (1, 2 or 0, 0) matches the codes written, so the measured box fits
    // the text as it is placed.
    detail::add_text(d.added, at, height, rotation_deg, value, centred ? 1 : 0, centred ? 2 : 0);
    // Returns the new handle in hex, or an empty string when the file does not use handles.
    return d.handles() ? TagWriter::hex(h) : std::string();
}

std::string ExistingDocument::to_string() const { return impl_->assemble(); }

void ExistingDocument::save(const std::filesystem::path& path) const {
    // Builds the full output in memory first, then writes it in one atomic step.
    platform::write_file_atomically(path, impl_->assemble());
}
}  // namespace dxf
