// The floor a worker is measured against: one process that only inflates every member of a
// package and parses its XML parts, as bench_corpus's InflateAndParseAll does for the corpus.
//
//   bench_inflate_parse FILE.vsdx
//
// Exit 0 when the package opened, 1 otherwise. bench/worker_floor.py runs it beside the worker.
#include <pugixml.hpp>

#include <cstdio>
#include <string>
#include <string_view>

#include "zip_members.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_inflate_parse FILE.vsdx\n", stderr);
        return 2;
    }
    std::size_t parsed = 0;
    const bool opened = bench::for_each_member(argv[1], [&](std::string_view name, const std::string& data) {
        if (name.ends_with(".xml") || name.ends_with(".rels")) {
            pugi::xml_document doc;
            if (doc.load_buffer(data.data(), data.size())) ++parsed;
        }
    });
    if (!opened) return 1;
    std::printf("%zu parts parsed\n", parsed);
    return 0;
}
