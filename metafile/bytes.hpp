// metafile/bytes.hpp — little-endian fields read from a span of a file (private to metafile/).
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/error.hpp"

namespace metafile::detail {
// Every read is checked against the span: a field past its end means a damaged record.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::string_view span(std::size_t at, std::size_t n) const {
        need(at, n);
        return data_.substr(at, n);
    }
    std::uint8_t u8(std::size_t at) const {
        need(at, 1);
        return static_cast<std::uint8_t>(data_[at]);
    }
    std::uint16_t u16(std::size_t at) const {
        need(at, 2);
        return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
    }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16) | (byte(at + 3) << 24);
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const {
        std::uint32_t v = u32(at);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }

private:
    std::string_view data_;
    std::uint32_t byte(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }  // checked by the caller
    void need(std::size_t at, std::size_t n) const {
        if (!has(at, n)) throw common::Error("a record is shorter than its fields");
    }
};

// UTF-16LE code units to UTF-8; unpaired surrogates and control characters are left out.
std::string utf16_to_utf8(std::string_view bytes, std::size_t units);
// A single-byte string (Windows-1252, as older metafiles write text and face names) to UTF-8,
// up to its first NUL; control characters are left out.
std::string ansi_to_utf8(std::string_view bytes);
}  // namespace metafile::detail
