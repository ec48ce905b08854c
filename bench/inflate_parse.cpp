// The floor a worker is measured against: one process that only inflates every member of a
// package and parses its XML parts, as bench_corpus's InflateAndParseAll does for the corpus.
//
//   bench_inflate_parse FILE.vsdx
//
// Exit 0 when the package opened, 1 otherwise. bench/worker_floor.py runs it beside the worker.
#include <pugixml.hpp>
#include <zip.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_inflate_parse FILE.vsdx\n", stderr);
        return 2;
    }
    int err = 0;
    zip_t* z = zip_open(argv[1], ZIP_RDONLY, &err);
    if (!z) return 1;
    std::size_t parsed = 0;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!name || !f) continue;
        std::string data;
        char buf[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
        zip_fclose(f);
        std::string member(name);
        if (member.ends_with(".xml") || member.ends_with(".rels")) {
            pugi::xml_document doc;
            if (doc.load_buffer(data.data(), data.size())) ++parsed;
        }
    }
    zip_discard(z);
    std::printf("%zu parts parsed\n", parsed);
    return 0;
}
