// Background pages drawn beneath the pages that use them, or written as files of their own.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "converter/page.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;

// A closed square of side 1 at (x, y).
std::string square(int id, int x, int y) {
    // Builds one Cell element; every cell of the square has an integer value.
    auto c = [](const char* n, int v) { return "<Cell N='" + std::string(n) + "' V='" + std::to_string(v) + "'/>"; };
    // With LocPinX and LocPinY at 0, the shape's local origin sits at (x, y), so the square spans
    // (x, y) to (x + 1, y + 1), and its last row returns to the first point.
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape'>" + c("PinX", x) + c("PinY", y) + c("Width", 1) +
           c("Height", 1) + c("LocPinX", 0) + c("LocPinY", 0) +
           "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
           "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row>"
           "<Row T='LineTo' IX='3'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row>"
           "<Row T='LineTo' IX='4'><Cell N='X' V='0'/><Cell N='Y' V='1'/></Row>"
           "<Row T='LineTo' IX='5'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row></Section></Shape>";
}

// Reads in binary so that line endings stay as written.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Plan (ID 0) on Frame (1) on Title block (2); Spare (3) is a background no page uses.
testsupport::VsdxSpec chained() {
    // back_page names a page by its ID as text, and each page's ID equals its index here; a page
    // appended later, such as Loose, gets index 4.
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("Plan", square(1, 4, 4)));
    pkg.pages[0].back_page = "1";
    pkg.pages.push_back(testsupport::page_spec("Frame", square(1, 1, 1)));
    pkg.pages[1].background = true;
    pkg.pages[1].back_page = "2";
    pkg.pages.push_back(testsupport::page_spec("Title block", square(1, 6, 1)));
    pkg.pages[2].background = true;
    pkg.pages.push_back(testsupport::page_spec("Spare", square(1, 2, 2)));
    pkg.pages[3].background = true;
    return pkg;
}

// Keeps only each output's file name; the reports are dropped.
std::vector<std::string> names_of(const std::vector<std::pair<fs::path, converter::ConversionReport>>& result) {
    std::vector<std::string> out;
    for (const auto& [path, report] : result) out.push_back(path.filename().string());
    return out;
}
}  // namespace

TEST(BackgroundPages, AChainIsDrawnBeneathThePageFarthestFirstEachOnItsLayer) {
    fs::path dir = testsupport::fresh_dir("backgrounds");
    testsupport::write_vsdx(dir / "site.vsdx", chained());
    auto result = converter::convert_file(dir / "site.vsdx", dir / "under", converter::Options{"in", 1.0});
    // The backgrounds Plan uses are part of its DXF; the unused one is a file as before.
    ASSERT_EQ(names_of(result), (std::vector<std::string>{"site__Plan.dxf", "site__Spare.dxf"}));
    // The report lists backgrounds nearest first, while the DXF below draws them farthest first.
    EXPECT_EQ(result[0].second.backgrounds, (std::vector<std::string>{"Frame", "Title block"}));
    EXPECT_TRUE(result[1].second.backgrounds.empty());

    const auto entities = dxftest::entity_tags(read(result[0].first));
    std::vector<std::pair<std::string, std::string>> order;  // (type, layer or block)
    for (const auto& e : entities) {
        std::map<int, std::string> t(e.tags.begin(), e.tags.end());
        // For an INSERT, group code 2 is the block name and 8 its layer; other entities show only
        // their layer.
        order.emplace_back(e.type, e.type == "INSERT" ? t[2] + " on " + t[8] : t[8]);
    }
    using Order = std::vector<std::pair<std::string, std::string>>;
    // The farthest background comes first, so the page's own square on VISIO_IMPORT is written
    // last, over both.
    EXPECT_EQ(order, (Order{{"INSERT", "Title block on Title block"}, {"INSERT", "Frame on Frame"},
                            {"LWPOLYLINE", "VISIO_IMPORT"}}));
    const auto tags = dxftest::pairs(read(result[0].first));
    // The blocks hold the background's square on layer 0, where it stands on the page.
    for (const char* name : {"Frame", "Title block"}) {
        bool found = false;
        // For each BLOCK record, the first LWPOLYLINE from there on is taken as that block's
        // square.
        for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
            if (!(tags[i].code == 0 && tags[i].value == "BLOCK")) continue;
            auto rest = std::vector<dxftest::Pair>(tags.begin() + static_cast<long>(i), tags.end());
            // records(rest, "BLOCK").at(0) is the block that starts at i; its code 2 is the block
            // name.
            if (dxftest::values(dxftest::records(rest, "BLOCK").at(0), 2).at(0) != name) continue;
            auto shape = dxftest::records(rest, "LWPOLYLINE").at(0);
            EXPECT_EQ(dxftest::values(shape, 8).at(0), "0") << name;
            found = true;
            break;
        }
        EXPECT_TRUE(found) << name;
    }
    // The custom drawing property: $CUSTOMPROPERTYTAG's name, then $CUSTOMPROPERTY's value.
    std::string property;
    // The value lies two tags after the name, past the $CUSTOMPROPERTY marker; the bound i + 3
    // keeps tags[i + 2] in range.
    for (std::size_t i = 0; i + 3 < tags.size(); ++i)
        if (tags[i].code == 1 && tags[i].value == "LINAFORM_BACKGROUND") property = tags[i + 2].value;
    // The names are joined with ", " in chain order, nearest first.
    EXPECT_EQ(property, "Frame, Title block");

    // Asked for, every background page is a file of its own and drawn under none.
    converter::Options apart{"in", 1.0};
    // With this option no chain is followed, so each background page is written on its own.
    apart.separate_backgrounds = true;
    auto separate = converter::convert_file(dir / "site.vsdx", dir / "separate", apart);
    EXPECT_EQ(names_of(separate), (std::vector<std::string>{"site__Plan.dxf", "site__Frame.dxf", "site__Title_block.dxf",
                                                            "site__Spare.dxf"}));
    // No INSERT in Plan's file means nothing was drawn beneath it.
    for (const auto& e : dxftest::entity_tags(read(separate[0].first))) EXPECT_NE(e.type, "INSERT");

    std::vector<fs::path> files;
    for (const auto& r : result) files.push_back(r.first);
    for (const auto& r : separate) files.push_back(r.first);
    // Both runs' files go to the checkers together; status 0 requires every file to pass.
    auto check = testsupport::check_dxf_files(files);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(BackgroundPages, AChainThatComesBackEndsAndAMissingPageIsNoBackground) {
    testsupport::VsdxSpec pkg = chained();
    // Title block now points back to Frame, so following back_page from Plan would cycle Frame,
    // Title block, Frame; the chain must stop at the first page already in it.
    pkg.pages[2].back_page = "1";  // Title block on Frame on Title block ...
    pkg.pages.push_back(testsupport::page_spec("Loose", square(1, 1, 1)));
    // No page has ID 99.
    pkg.pages[4].back_page = "99";
    fs::path dir = testsupport::fresh_dir("background-loop");
    testsupport::write_vsdx(dir / "loop.vsdx", pkg);
    auto document = vsdx::Document::open(dir / "loop.vsdx");
    const auto& pages = document->pages();
    // background_chain returns the pages nearest first, each once.
    auto chain = converter::background_chain(*document, pages[0]);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->name(), "Frame");
    EXPECT_EQ(chain[1]->name(), "Title block");
    // A back_page naming no page gives an empty chain, not an error.
    EXPECT_TRUE(converter::background_chain(*document, pages[4]).empty());
}
