// Arbitrary bytes as a .vsdx: the whole conversion, report embedding included, must end in DXFs
// that read back, or in one common::Error; nothing may be written beside the output folder.
#include <cstdint>

#include "common/error.hpp"
#include "dxf/reader.hpp"
#include "engine/engine.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::Scratch scratch("vsdx");
    auto in = scratch.input("drawing.vsdx", data, size);
    auto out = scratch.output();
    try {
        for (const auto& [dxf, summary] : engine::convert_one(in, out, "mm", 1.0)) {
            try {
                dxf::ExistingDocument::read(dxf);
            } catch (const common::Error& e) {
                fuzzing::fault("a written DXF does not read back: " + std::string(e.what()));
            }
        }
    } catch (const common::Error&) {
    }
    scratch.check_nothing_else("drawing.vsdx");
    return 0;
}
