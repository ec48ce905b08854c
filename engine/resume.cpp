// engine/resume.cpp — reading and appending the resume record.
#include "engine/resume.hpp"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/text.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
fs::path absolute_normal(const fs::path& p) { return fs::absolute(p).lexically_normal(); }

std::string key_of(const fs::path& input) { return common::path_utf8(absolute_normal(input)); }

// Size and modification time of a file; nullopt when it cannot be read.
std::optional<std::pair<long long, long long>> stamp_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto mtime = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // Nanoseconds since 1970, whatever epoch the library's file clock counts from.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(mtime).time_since_epoch());
    return std::pair{static_cast<long long>(size), static_cast<long long>(ns.count())};
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

ResumeRecord::ResumeRecord(const fs::path& out_dir) : out_dir_(out_dir), file_(out_dir / FILE_NAME) {
    std::ifstream in(file_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        try {
            const nlohmann::json j = nlohmann::json::parse(line);
            std::string input = j.at("input").get<std::string>();
            Entry e;
            e.size = j.at("size").get<long long>();
            e.mtime = j.at("mtime").get<long long>();
            if (auto it = j.find("outputs"); it != j.end() && it->is_array()) e.outputs = it->get<std::vector<std::string>>();
            entries_[std::move(input)] = std::move(e);
        } catch (const std::exception&) {
            // A line cut short or damaged: that input is simply converted again.
        }
    }
}

bool ResumeRecord::is_done(const fs::path& input) const {
    auto it = entries_.find(key_of(input));
    if (it == entries_.end() || !it->second.outputs) return false;
    auto stamp = stamp_of(input);
    if (!stamp || stamp->first != it->second.size || stamp->second != it->second.mtime) return false;
    for (const std::string& name : *it->second.outputs) {
        std::error_code ec;
        if (!fs::is_regular_file(out_dir_ / from_utf8(name), ec)) return false;
    }
    return true;
}

void ResumeRecord::add(const FileResult& result) {
    if (result.status != FileStatus::CONVERTED) return;
    auto stamp = stamp_of(result.file);
    if (!stamp) return;  // gone or unreadable since: nothing to resume from
    Entry e{stamp->first, stamp->second, std::nullopt};
    std::string line = "{\"input\": " + json_text(key_of(result.file)) + ", \"size\": " + std::to_string(e.size) +
                       ", \"mtime\": " + std::to_string(e.mtime);
    // The worker names its files only when it can; without them the input never counts as done.
    const bool known = result.dxf_count == 0 || !result.outputs.empty();
    if (known) {
        std::vector<std::string> names;
        std::string list;
        for (const fs::path& f : result.outputs) {
            const std::u8string rel = absolute_normal(f).lexically_relative(absolute_normal(out_dir_)).generic_u8string();
            names.emplace_back(rel.begin(), rel.end());
            list += (list.empty() ? "" : ", ") + json_text(names.back());
        }
        line += ", \"outputs\": [" + list + "]";
        e.outputs = std::move(names);
    }
    line += "}\n";
    if (!out_.is_open()) {
        // A run killed while writing leaves its last line unfinished; ours starts on a new one.
        bool unfinished = false;
        if (std::ifstream old(file_, std::ios::binary | std::ios::ate); old && old.tellg() > 0) {
            old.seekg(-1, std::ios::end);
            unfinished = old.get() != '\n';
        }
        std::error_code ec;
        fs::create_directories(out_dir_, ec);
        out_.open(file_, std::ios::binary | std::ios::app);
        if (!out_) throw common::Error("cannot write the resume record " + common::path_utf8(file_));
        if (unfinished) out_ << '\n';
    }
    out_ << line;
    out_.flush();
    if (!out_) throw common::Error("cannot write the resume record " + common::path_utf8(file_));
    entries_[key_of(result.file)] = std::move(e);
}
}  // namespace engine
