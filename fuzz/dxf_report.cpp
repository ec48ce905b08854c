// Arbitrary bytes as a DXF handed to the report step: either the report is embedded and the
// result reads back, or the step fails with common::Error and the file is left byte for byte.
#include <cstdint>

#include "common/error.hpp"
#include "dxf/reader.hpp"
#include "engine/engine.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::Scratch scratch("dxf");
    std::string original(reinterpret_cast<const char*>(data), size);
    auto out = scratch.output();
    std::filesystem::create_directories(out);
    auto dxf = out / "drawing.dxf";
    {
        std::ofstream f(dxf, std::ios::binary);
        f << original;
    }
    common::FileSummary summary{{"clean", 3}, {"images", 1}, {"review", 0}, {"errors", 2}};
    try {
        engine::embed_report_in_dxf(dxf, "name\nwith a break.vsdx", summary);
    } catch (const common::Error&) {
        if (fuzzing::read_bytes(dxf) != original) fuzzing::fault("a failed report step changed the file");
        scratch.check_nothing_else("");
        for (const auto& e : std::filesystem::directory_iterator(out))
            if (e.path() != dxf) fuzzing::fault("left in the output folder: " + e.path().filename().string());
        return 0;
    }
    try {
        auto doc = dxf::ExistingDocument::read(dxf);
        if (!doc.has_layer("CONVERSION_REPORT")) fuzzing::fault("the report layer is missing");
    } catch (const common::Error& e) {
        fuzzing::fault("the DXF with its report does not read back: " + std::string(e.what()));
    }
    for (const auto& e : std::filesystem::directory_iterator(out))
        if (e.path() != dxf) fuzzing::fault("left in the output folder: " + e.path().filename().string());
    return 0;
}
