// tests/hardening/zip_bomb.hpp — packages whose members inflate to far more than they weigh.
//
// A member of gigabytes is written in milliseconds: one megabyte of filler is deflated once,
// after a full flush so that it depends on nothing before it, and that piece is repeated.
// Sizes and checksums are exact, so the archive is sound and only its size is hostile.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hardening {

struct BombMember {
    std::string name;
    std::string head;           // written first
    std::uint64_t filler_mb = 0;  // then this many megabytes of blanks
    std::string tail;           // then this
};

namespace detail {
inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// Deflates `in` with `flush` on a stream kept open between calls.
inline std::string deflate_piece(z_stream& z, const std::string& in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
}
}  // namespace detail

// Writes a ZIP archive whose members are deflated; each member's inflated size must stay below
// 4 GB (no ZIP64 records are written).
inline void write_bomb_zip(const std::filesystem::path& path, const std::vector<BombMember>& members) {
    using namespace detail;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string central;
    std::uint32_t offset = 0;
    const std::string filler(1 << 20, ' ');
    for (const BombMember& m : members) {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        std::string head = deflate_piece(z, m.head, Z_FULL_FLUSH);
        std::string piece = m.filler_mb ? deflate_piece(z, filler, Z_FULL_FLUSH) : std::string();
        std::string tail = deflate_piece(z, m.tail, Z_FINISH);
        deflateEnd(&z);

        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(m.head.data()), static_cast<uInt>(m.head.size()));
        uLong filler_crc = crc32(0L, reinterpret_cast<const Bytef*>(filler.data()), static_cast<uInt>(filler.size()));
        for (std::uint64_t i = 0; i < m.filler_mb; ++i) crc = crc32_combine(crc, filler_crc, filler.size());
        uLong tail_crc = crc32(0L, reinterpret_cast<const Bytef*>(m.tail.data()), static_cast<uInt>(m.tail.size()));
        crc = crc32_combine(crc, tail_crc, static_cast<z_off_t>(m.tail.size()));

        std::uint64_t packed = head.size() + piece.size() * m.filler_mb + tail.size();
        std::uint64_t size = m.head.size() + (m.filler_mb << 20) + m.tail.size();
        if (size >= 0xffffffffu || packed >= 0xffffffffu) throw std::runtime_error("member too large for ZIP32");

        std::string local;
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, 0);
        put16(local, 8);
        put16(local, 0);
        put16(local, 0x21);
        put32(local, static_cast<std::uint32_t>(crc));
        put32(local, static_cast<std::uint32_t>(packed));
        put32(local, static_cast<std::uint32_t>(size));
        put16(local, static_cast<unsigned>(m.name.size()));
        put16(local, 0);
        local += m.name;
        out << local << head;
        for (std::uint64_t i = 0; i < m.filler_mb; ++i) out << piece;
        out << tail;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 8);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, static_cast<std::uint32_t>(crc));
        put32(central, static_cast<std::uint32_t>(packed));
        put32(central, static_cast<std::uint32_t>(size));
        put16(central, static_cast<unsigned>(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += m.name;
        offset += static_cast<std::uint32_t>(local.size() + packed);
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<unsigned>(members.size()));
    put16(end, static_cast<unsigned>(members.size()));
    put32(end, static_cast<std::uint32_t>(central.size()));
    put32(end, offset);
    put16(end, 0);
    out << central << end;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}
}  // namespace hardening
