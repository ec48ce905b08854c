// tests/support/vsdx_builder.hpp — writes a small .vsdx package from XML strings, so a test
// shows the drawing it needs next to what it expects.
//
// The package is laid out as Visio lays it out (relationships from _rels/.rels to
// visio/document.xml, then to visio/pages/pages.xml and visio/masters/masters.xml, then to
// pageN.xml / masterN.xml, targets relative to their source part), with the Visio namespace
// as default namespace and single-quoted attributes, so text scans of pages.xml such as
// N='DrawingScale' V='...' behave as on real files.
//
//   testsupport::VsdxSpec pkg;
//   pkg.masters.push_back(testsupport::master_spec("2", "Box", "<Shape ID='5' Type='Shape'/>"));
//   pkg.pages.push_back(testsupport::page_spec("Plan", "<Shape ID='1' Master='2'/>"));
//   pkg.pages[0].page_sheet_xml = "<Cell N='DrawingScale' V='100'/>";
//   testsupport::write_vsdx(dir / "plan.vsdx", pkg);
//
// (The factories spare GCC 12's -Wextra warnings that designated initializers leaving
// fields out would give.)
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct PageSpec {
    std::string name = "Page-1";       // Name and NameU of the Page element
    std::string width = "8.5";         // PageWidth V text; empty leaves the cell out
    std::string height = "11";         // PageHeight V text; empty leaves the cell out
    std::string shapes_xml;            // inside <Shapes>; empty writes a page without Shapes
    std::string page_sheet_xml;        // more PageSheet content, e.g. "<Cell N='DrawingScale' V='2'/>"
    std::string rels_xml;              // Relationship elements of visio/pages/_rels/pageN.xml.rels
                                       // (written only when not empty; a whole document is kept as is)
    bool background = false;           // Background='1' on the Page element
    std::string back_page;             // BackPage='...' (a page's ID is its index from 0); empty: none
    std::string page_contents_extra;   // more children of PageContents after Shapes (Connects...)
};

struct MasterSpec {
    std::string id = "1";              // ID of the Master element (what Master='...' refers to)
    std::string name = "Master";       // Name and NameU
    std::string shapes_xml;            // inside <Shapes>; empty writes a master without Shapes
};

struct VsdxSpec {
    std::vector<PageSpec> pages;       // page N is written as visio/pages/pageN.xml, N from 1
    std::vector<MasterSpec> masters;   // master N as visio/masters/masterN.xml; no masters part when empty
    std::string document_xml_extra;    // children of VisioDocument, e.g. "<StyleSheets>...</StyleSheets>"
    std::vector<std::string> themes_xml;  // theme parts (visio/theme/themeN.xml), related from the document
    // Written after the generated members; a member with a generated name replaces it
    // (e.g. a hand-written visio/document.xml or _rels/.rels).
    std::vector<std::pair<std::string, std::string>> extra_members;
    std::string pages_xml_override;    // when not empty, the whole visio/pages/pages.xml
    bool deflate = true;               // false stores every member uncompressed
};

// A page or master with the given shapes (the inside of <Shapes>), everything else by default.
PageSpec page_spec(std::string name, std::string shapes_xml);
MasterSpec master_spec(std::string id, std::string name, std::string shapes_xml);

// The members (name, content) of the package, in writing order.
std::vector<std::pair<std::string, std::string>> vsdx_members(const VsdxSpec& pkg);

// Writes the package; throws std::runtime_error when the file cannot be written.
void write_vsdx(const std::filesystem::path& path, const VsdxSpec& pkg);

// Writes any members as a ZIP, each deflated or stored.
void write_zip_members(const std::filesystem::path& path,
                       const std::vector<std::pair<std::string, std::string>>& members, bool deflate);
}  // namespace testsupport
