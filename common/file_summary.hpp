// common/file_summary.hpp — the per-DXF counts (clean, images, text, review, errors).
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {
// Keys keep the order in which they were set; a key that is missing reads as 0.
class FileSummary {
public:
    FileSummary() = default;
    FileSummary(std::initializer_list<std::pair<std::string, long long>> items) : items_(items) {}

    long long get(std::string_view key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return v;
        return 0;
    }
    void set(std::string_view key, long long value) {
        for (auto& [k, v] : items_)
            if (k == key) {
                v = value;
                return;
            }
        items_.emplace_back(std::string(key), value);
    }
    bool has(std::string_view key) const {
        for (const auto& kv : items_)
            if (kv.first == key) return true;
        return false;
    }
    const std::vector<std::pair<std::string, long long>>& items() const { return items_; }
    friend bool operator==(const FileSummary&, const FileSummary&) = default;

private:
    std::vector<std::pair<std::string, long long>> items_;
};
}  // namespace common
