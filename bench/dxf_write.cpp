// bench_dxf_write — how fast the DXF writer produces text.
//
// Writes a drawing of one million LWPOLYLINE vertices (10,000 polylines of 100 vertices, with
// coordinates in millimetres as a conversion makes them) and reports the DXF text produced per
// second. `bench_dxf_write --sample FILE` skips the measurement and writes a small drawing with
// a few entity kinds, a layer, a linetype and text to FILE.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "dxf/document.hpp"

namespace {
constexpr int POLYLINES = 10000;
constexpr int VERTICES = 100;

std::vector<std::vector<dxf::Vertex>> make_polylines() {
    std::vector<std::vector<dxf::Vertex>> all(POLYLINES);
    for (int p = 0; p < POLYLINES; ++p) {
        auto& v = all[p];
        v.reserve(VERTICES);
        double ox = (p % 100) * 0.37, oy = (p / 100) * 0.29;  // inches on the page
        for (int i = 0; i < VERTICES; ++i) {
            double t = i * 0.0628;
            double x = (ox + 0.1 * std::cos(t) + i * 0.003) * 25.4;
            double y = (oy + 0.1 * std::sin(t)) * 25.4;
            v.push_back({x, y, i % 10 == 0 ? 0.25 : 0.0});
        }
    }
    return all;
}

void write_million_vertices(benchmark::State& state) {
    static const auto polylines = make_polylines();
    dxf::Attribs attribs;
    attribs.layer = "VISIO_IMPORT";
    attribs.true_color = 0x3366CC;
    attribs.lineweight = 25;
    std::size_t bytes = 0;
    for (auto _ : state) {
        dxf::Document doc;
        doc.set_insunits(dxf::INSUNITS_MM);
        doc.add_layer("VISIO_IMPORT", 7);
        for (const auto& v : polylines) doc.add_lwpolyline(v, false, attribs);
        std::string text = doc.to_string();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Every document on fresh memory, as the first page of a conversion gets it: the operating
// system hands out (and on a virtual machine, slowly) every page the text occupies.
void BM_WriteMillionVertices(benchmark::State& state) { write_million_vertices(state); }
BENCHMARK(BM_WriteMillionVertices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with the allocator keeping freed memory for the next document, as it does for the
// later pages of a long conversion: this measures the writer itself.
void BM_WriteMillionVertices_ReusedMemory(benchmark::State& state) {
#ifdef __GLIBC__
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)tuned;
#endif
    write_million_vertices(state);
}
BENCHMARK(BM_WriteMillionVertices_ReusedMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void write_sample(const char* path) {
    dxf::Document doc;
    doc.set_insunits(dxf::INSUNITS_MM);
    doc.set_lwdisplay(true);
    doc.add_custom_property("Converted by", "Talvik Linaform");
    doc.add_layer("VISIO_IMPORT", 7);
    doc.add_layer("VISIO_TEXT", 3);
    doc.add_layer("VISIO_OFFPAGE", 8, true);
    doc.add_linetype("DASHED_SAMPLE", "Dashed __ __ __", {5.0, -2.5});

    dxf::Attribs outline;
    outline.layer = "VISIO_IMPORT";
    outline.lineweight = 35;
    doc.add_lwpolyline({{0, 0, 0}, {120, 0, 0}, {120, 80, 0}, {0, 80, 0}}, true, outline);

    dxf::Attribs fill = outline;
    fill.true_color = 0xCCE0FF;
    fill.lineweight.reset();
    doc.add_hatch_polyline({{10, 10, 0}, {50, 10, 0.4142135623730951}, {50, 40, 0}, {10, 40, 0}}, fill);
    doc.add_lwpolyline({{10, 10, 0}, {50, 10, 0.4142135623730951}, {50, 40, 0}, {10, 40, 0}}, true, outline);

    dxf::Attribs red = outline;
    red.color = 1;
    doc.add_circle({90, 25}, 12, red);
    dxf::Attribs green = outline;
    green.true_color = 0x2E8B57;
    doc.add_hatch_ellipse({90, 60}, {18, 0}, 0.5, green);
    doc.add_ellipse({90, 60}, {18, 0}, 0.5, outline);

    dxf::Attribs dashed = outline;
    dashed.linetype = "DASHED_SAMPLE";
    doc.add_line({0, -10}, {120, -10}, dashed);

    dxf::Attribs text;
    text.layer = "VISIO_TEXT";
    doc.add_mtext("Talvik Linaform\\Psample drawing", {60, 75}, 4, 60, 0, dxf::Attachment::TOP_CENTER, text);
    doc.add_text("baseline text", {5, -20}, 3, 0, dxf::TextAlign::BASELINE_LEFT, text);
    doc.add_text("centred", {90, 25}, 3, 15, dxf::TextAlign::MIDDLE_CENTER, text);

    dxf::Attribs off;
    off.layer = "VISIO_OFFPAGE";
    doc.add_line({130, 0}, {160, 30}, off);
    doc.save(path);
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sample") == 0) {
            if (i + 1 >= argc) {
                std::cerr << "usage: bench_dxf_write --sample FILE\n";
                return 2;
            }
            try {
                write_sample(argv[i + 1]);
            } catch (const std::exception& e) {
                std::cerr << e.what() << "\n";
                return 1;
            }
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
