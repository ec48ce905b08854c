// Arbitrary bytes as one SVG file of LibreOffice's export: the page count, the scale detection
// and the translation to DXF. A DXF written must read back; a failure must leave none behind.
#include <cstdint>

#include "common/error.hpp"
#include "dxf/reader.hpp"
#include "scratch.hpp"
#include "vsd_converter/svg_to_dxf.hpp"
#include "vsd_converter/vsd_converter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::Scratch scratch("svg");
    auto in = scratch.input("page.svg", data, size);
    auto out = scratch.output();
    std::filesystem::create_directories(out);
    auto dxf = out / "page.dxf";
    vsd_converter::detect_vsd_scale(in);
    std::size_t pages = 0;
    try {
        pages = vsd_converter::svg_page_count(in);
    } catch (const common::Error&) {
    }
    try {
        vsd_converter::svg_to_dxf(in, dxf, 12, pages > 1 ? std::optional<std::size_t>(pages - 1) : std::nullopt);
        try {
            dxf::ExistingDocument::read(dxf);
        } catch (const common::Error& e) {
            fuzzing::fault("the DXF written does not read back: " + std::string(e.what()));
        }
    } catch (const common::Error&) {
        if (std::filesystem::exists(dxf)) fuzzing::fault("a failed translation left its DXF behind");
    }
    for (const auto& e : std::filesystem::directory_iterator(out))
        if (e.path() != dxf) fuzzing::fault("left in the output folder: " + e.path().filename().string());
    scratch.check_nothing_else("page.svg");
    return 0;
}
