// Arbitrary bytes as the page part of an otherwise sound package (with a master, a picture and
// the page's relationships), so the mutations reach the page walk instead of the ZIP layer.
#include <cstdint>

#include "common/error.hpp"
#include "dxf/reader.hpp"
#include "engine/engine.hpp"
#include "scratch.hpp"
#include "vsdx_builder.hpp"

namespace {
// The smallest PNG: 1 x 1 pixel.
constexpr char kPngBytes[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae\x42\x60\x82";
// The length is given explicitly because the bytes contain zeros that a plain char* constructor
// would stop at; sizeof counts the terminating NUL the literal adds, hence the minus one.
const std::string kPng(kPngBytes, sizeof kPngBytes - 1);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the process keeps one scratch folder across inputs; output() and write_vsdx give
    // each input a fresh start inside it.
    static fuzzing::Scratch scratch("page");
    testsupport::VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec(
        "2", "Box",
        "<Shape ID='5' Type='Shape'><Cell N='Width' V='1'/><Cell N='Height' V='1'/>"
        "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
        "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row></Section></Shape>"));
    // The page is declared with an empty body; the fuzz bytes go into the package as a member
    // named as the page part.
    pkg.pages.push_back(testsupport::page_spec("Page-1", ""));
    // The relationships give the page rId1 for the picture and rId2 for the master, so references
    // in the mutated XML can reach both parts of the package.
    pkg.pages[0].rels_xml =
        "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "image' Target='../media/image1.png'/>"
        "<Relationship Id='rId2' Type='http://schemas.microsoft.com/visio/2010/relationships/master' "
        "Target='../masters/master1.xml'/>";
    pkg.extra_members.push_back({"visio/media/image1.png", kPng});
    pkg.extra_members.push_back({"visio/pages/page1.xml", std::string(reinterpret_cast<const char*>(data), size)});
    auto in = scratch.root() / "drawing.vsdx";
    testsupport::write_vsdx(in, pkg);

    auto out = scratch.output();
    try {
        // Converted in millimetres at scale 1.0; each DXF the conversion returns must read back,
        // and a common::Error from the conversion itself is an accepted outcome.
        for (const auto& [dxf, summary] : engine::convert_one(in, out, "mm", 1.0)) {
            try {
                dxf::ExistingDocument::read(dxf);
            } catch (const common::Error& e) {
                fuzzing::fault("a written DXF does not read back: " + std::string(e.what()));
            }
        }
    } catch (const common::Error&) {
    }
    // Only the input package and the output folder may lie in the scratch folder afterwards.
    scratch.check_nothing_else("drawing.vsdx");
    return 0;
}
