// Conversion speed over the shared corpus, measured against the cost of only reading it.
//
//   bench_corpus [--corpus DIR] [benchmark options]
//
// Without --corpus the program looks for shared/corpus beside any folder above itself.
// Figures to compare: ConvertAll against InflateAndParseAll (whole corpus, one process), and
// for each chosen drawing Convert/x10 against Convert/x1 (every page's shapes repeated ten
// times, IDs renumbered).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/numbers.hpp"
#include "engine/engine.hpp"
#include "platform/files.hpp"
#include "zip_members.hpp"

namespace {
namespace fs = std::filesystem;

using bench::Members;
using bench::read_members;

void write_members(const fs::path& path, const Members& members) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + path.string());
    for (const auto& [name, data] : members) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("cannot add " + name);
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string());
}

bool is_xml_part(const std::string& name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

std::string_view local(const pugi::xml_node& n) {
    std::string_view s = n.name();
    auto c = s.rfind(':');
    return c == std::string_view::npos ? s : s.substr(c + 1);
}

long long max_id(pugi::xml_node node) {
    long long best = 0;
    for (pugi::xml_node c : node.children()) {
        if (local(c) == "Shape")
            if (auto v = common::parse_int(c.attribute("ID").value())) best = std::max(best, *v);
        best = std::max(best, max_id(c));
    }
    return best;
}

void shift_ids(pugi::xml_node node, long long by) {
    if (local(node) == "Shape")
        if (auto v = common::parse_int(node.attribute("ID").value()))
            node.attribute("ID").set_value(std::to_string(*v + by).c_str());
    for (pugi::xml_node c : node.children()) shift_ids(c, by);
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Every page part's top-level shapes repeated `times` times, each copy's IDs moved past the last.
Members multiply_shapes(Members members, int times) {
    for (auto& [name, data] : members) {
        if (!name.starts_with("visio/pages/page") || !name.ends_with(".xml") || name == "visio/pages/pages.xml")
            continue;
        pugi::xml_document doc;
        if (!doc.load_buffer(data.data(), data.size(), pugi::parse_default)) continue;
        pugi::xml_node root = doc.document_element();
        pugi::xml_node shapes;
        for (pugi::xml_node c : root.children())
            if (local(c) == "Shapes") shapes = c;
        if (!shapes) continue;
        long long step = max_id(root) + 1;
        std::vector<pugi::xml_node> originals;
        for (pugi::xml_node s : shapes.children())
            if (local(s) == "Shape") originals.push_back(s);
        for (int k = 1; k < times; ++k)
            for (pugi::xml_node s : originals) shift_ids(shapes.append_copy(s), k * step);
        StringWriter w;
        doc.save(w, "", pugi::format_raw);
        data = std::move(w.out);
    }
    return members;
}

fs::path find_corpus(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--corpus") == 0) return argv[i + 1];
    for (fs::path p = platform::executable_path().parent_path(); !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p / "shared" / "corpus")) return p / "shared" / "corpus";
        if (p == p.root_path()) break;
    }
    return {};
}

std::vector<fs::path> vsdx_files(const fs::path& corpus) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".vsdx") {
            std::string head(2, '\0');
            if (FILE* f = std::fopen(e.path().c_str(), "rb")) {
                head.resize(std::fread(head.data(), 1, 2, f));
                std::fclose(f);
            }
            if (head == "PK") out.push_back(e.path());  // the old-XML files would only measure a failure
        }
    std::sort(out.begin(), out.end());
    return out;
}

// The worker's whole path for one file: conversion, then the report embedded in each DXF.
// A file that fails still costs its time; the count of failures is shown beside the figure.
bool convert(const fs::path& file, const fs::path& out) {
    try {
        benchmark::DoNotOptimize(engine::convert_one(file, out, "mm", 1.0));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

int main(int argc, char** argv) {
    fs::path corpus = find_corpus(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--corpus") == 0) {
            ++i;
            continue;
        }
        args.push_back(argv[i]);
    }
    int bargc = static_cast<int>(args.size());
    benchmark::Initialize(&bargc, args.data());
    if (corpus.empty()) {
        std::fputs("no corpus found; pass --corpus DIR\n", stderr);
        return 1;
    }
    auto files = vsdx_files(corpus);
    platform::TempDir work("linaform_bench_");

    benchmark::RegisterBenchmark("InflateAndParseAll", [files](benchmark::State& state) {
        for (auto _ : state)
            for (const auto& f : files)
                for (const auto& [name, data] : read_members(f))
                    if (is_xml_part(name)) {
                        pugi::xml_document doc;
                        benchmark::DoNotOptimize(doc.load_buffer(data.data(), data.size()));
                    }
    })->Unit(benchmark::kMillisecond);

    fs::path out = work.path() / "out";
    benchmark::RegisterBenchmark("ConvertAll", [files, out](benchmark::State& state) {
        int failed = 0;
        for (auto _ : state)
            for (const auto& f : files) failed += convert(f, out) ? 0 : 1;
        state.counters["files"] = static_cast<double>(files.size());
        state.counters["failed"] = failed / static_cast<double>(state.iterations());
    })->Unit(benchmark::kMillisecond);

    // The drawings with the most shapes, each at its own size and with ten times its shapes
    // (named with their folder: two corpus files are called architecture.vsdx).
    for (const char* relative : {"Azure__osdu-developer/architecture.vsdx",
                                 "aspose-diagram__Aspose.Diagram-for-.NET/Network Diagram_start.vsdx",
                                 "wijnberg-net__vsdx-go/comprehensive-features.vsdx"}) {
        fs::path source = corpus / relative;
        if (!fs::is_regular_file(source)) continue;
        std::string name = source.filename().string();
        for (int times : {1, 10}) {
            fs::path file = work.path() / (std::to_string(times) + "x_" + name);
            std::string label = std::string("Convert/") + name + "/x" + std::to_string(times);
            benchmark::RegisterBenchmark(label.c_str(), [source, file, times, out](benchmark::State& state) {
                // Made on first use, so a filtered run does not pay for packages it skips.
                if (!fs::exists(file)) write_members(file, multiply_shapes(read_members(source), times));
                for (auto _ : state)
                    if (!convert(file, out)) {
                        state.SkipWithError("the conversion failed");
                        break;
                    }
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
