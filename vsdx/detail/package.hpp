// vsdx/detail/package.hpp — the ZIP package: its members and the relationships between parts.
//
// Private to vsdx/. Every part is found through relationships, never by a fixed name.
#pragma once
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsdx::detail {
struct Relationship {
    std::string type, part;
};
using Relationships = std::vector<std::pair<std::string, Relationship>>;  // by Id, file order

// A part's inflated bytes, inflated straight into a buffer of their own: never zero-filled and
// never copied on the way, since the XML parser works on them in place.
struct PartBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

// A relationship target made into a part name: relative to the folder of the source part,
// or from the package root when it starts with '/'.
std::string resolve_target(std::string_view source_part, std::string_view target);
// The relationships part that belongs to `part` ("" for the package's own).
std::string rels_part_of(std::string_view part);
// The first relationship whose type ends in ".../relationships/<kind>", or nullptr.
const Relationship* relationship_by_type(const Relationships& rels, std::string_view kind);
const Relationship* relationship_by_id(const Relationships& rels, std::string_view id);

class Package {
public:
    // Throws common::Error, prefixed with `label`, telling why the file cannot be opened.
    Package(const std::filesystem::path& path, std::string label);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(const std::string& part) const { return locate(part) >= 0; }
    // The inflated bytes of a part; nullopt when the package has no such member.
    std::optional<PartBytes> read(const std::string& part) const;
    std::optional<std::uint64_t> size(const std::string& part) const;
    // Streams a member in chunks without holding it whole; the caller limits what it takes.
    bool stream(const std::string& part, const std::function<void(std::string_view)>& sink) const;
    // At most the first `bytes` inflated bytes of a member; nullopt when there is no such member.
    std::optional<std::string> head(const std::string& part, std::size_t bytes) const;
    // The internal relationships of `source_part` ("" for the package's), targets resolved to
    // part names; empty when it has no relationships part.
    Relationships relationships(const std::string& source_part) const;

private:
    zip_int64_t locate(const std::string& part) const;
    zip_t* zip_ = nullptr;
    std::string label_;
    mutable std::uint64_t inflated_ = 0;  // bytes inflated from every part read so far
};
}  // namespace vsdx::detail
