/*
 * Turns a VsdxSpec into the members of a Visio package and writes them as a ZIP through libzip.
 * vsdx_members emits the content types and root relationships, then the document and its themes,
 * then the pages list with each page part and its optional relationships, and then masters when
 * any exist. extra_members are applied last, replacing same-named members or appending. Part
 * numbers, relationship ids and list entries share one index, so page i (counting from 0) is part
 * page{i+1}.xml, is reached through rId{i+1} and carries ID i. write_vsdx hands the list straight
 * to write_zip_members.
 */
#include "vsdx_builder.hpp"

#include <zip.h>

#include <stdexcept>

namespace testsupport {
namespace {
constexpr const char* kXmlDecl = "<?xml version='1.0' encoding='utf-8' ?>";
constexpr const char* kVisioNs =
    "xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
    "xml:space='preserve'";
constexpr const char* kRelTypeBase = "http://schemas.microsoft.com/visio/2010/relationships/";

// Escapes &, <, ' and " for the single-quoted attributes, while > passes through; page and master
// names go through this, relationship targets do not.
std::string attr(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

struct Rel {
    std::string type, target;
};

// Ids are rId1, rId2, ... in vector order, which the page and master lists rely on to match their
// Rel elements.
std::string relationships(const std::vector<Rel>& rels) {
    std::string s = std::string(kXmlDecl) +
                    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
    for (size_t i = 0; i < rels.size(); ++i)
        s += "<Relationship Id='rId" + std::to_string(i + 1) + "' Type='" + rels[i].type + "' Target='" +
             rels[i].target + "'/>";
    return s + "</Relationships>";
}

// An empty string leaves out the Shapes element rather than writing an empty one.
std::string shapes_block(const std::string& shapes_xml) {
    return shapes_xml.empty() ? std::string{} : "<Shapes>" + shapes_xml + "</Shapes>";
}
}  // namespace

PageSpec page_spec(std::string name, std::string shapes_xml) {
    PageSpec p;
    p.name = std::move(name);
    p.shapes_xml = std::move(shapes_xml);
    return p;
}

MasterSpec master_spec(std::string id, std::string name, std::string shapes_xml) {
    MasterSpec m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.shapes_xml = std::move(shapes_xml);
    return m;
}

std::vector<std::pair<std::string, std::string>> vsdx_members(const VsdxSpec& pkg) {
    std::vector<std::pair<std::string, std::string>> m;
    // Pages and masters get one override each, numbered from 1 like their parts; master overrides
    // appear only when masters exist, matching the parts written below.
    std::string overrides =
        "<Override PartName='/visio/document.xml' ContentType='application/vnd.ms-visio.drawing.main+xml'/>"
        "<Override PartName='/visio/pages/pages.xml' ContentType='application/vnd.ms-visio.pages+xml'/>";
    for (size_t i = 1; i <= pkg.pages.size(); ++i)
        overrides += "<Override PartName='/visio/pages/page" + std::to_string(i) +
                     ".xml' ContentType='application/vnd.ms-visio.page+xml'/>";
    if (!pkg.masters.empty()) {
        overrides += "<Override PartName='/visio/masters/masters.xml' "
                     "ContentType='application/vnd.ms-visio.masters+xml'/>";
        for (size_t i = 1; i <= pkg.masters.size(); ++i)
            overrides += "<Override PartName='/visio/masters/master" + std::to_string(i) +
                         ".xml' ContentType='application/vnd.ms-visio.master+xml'/>";
    }
    m.emplace_back("[Content_Types].xml",
                   std::string(kXmlDecl) +
                       "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                       "<Default Extension='rels' "
                       "ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
                       "<Default Extension='xml' ContentType='application/xml'/>"
                       "<Default Extension='png' ContentType='image/png'/>" +
                       overrides + "</Types>");
    m.emplace_back("_rels/.rels",
                   relationships({{std::string(kRelTypeBase) + "document", "visio/document.xml"}}));

    m.emplace_back("visio/document.xml", std::string(kXmlDecl) + "<VisioDocument " + kVisioNs + ">" +
                                             pkg.document_xml_extra + "</VisioDocument>");
    std::vector<Rel> doc_rels{{std::string(kRelTypeBase) + "pages", "pages/pages.xml"}};
    // The masters relationship is added only when there are masters, and themes take the ids after
    // it, so the first theme is rId2 without masters and rId3 with them.
    if (!pkg.masters.empty()) doc_rels.push_back({std::string(kRelTypeBase) + "masters", "masters/masters.xml"});
    for (size_t i = 0; i < pkg.themes_xml.size(); ++i) {
        std::string name = "theme/theme" + std::to_string(i + 1) + ".xml";
        doc_rels.push_back({"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme", name});
        m.emplace_back("visio/" + name, pkg.themes_xml[i]);
    }
    m.emplace_back("visio/_rels/document.xml.rels", relationships(doc_rels));

    // Pages part, its relationships, then each page part.
    std::string pages = std::string(kXmlDecl) + "<Pages " + kVisioNs + ">";
    std::vector<Rel> page_rels;
    for (size_t i = 0; i < pkg.pages.size(); ++i) {
        const PageSpec& p = pkg.pages[i];
        std::string n = std::to_string(i + 1);
        // Page ID is zero-based while the part and rId are one-based; Background and BackPage are
        // written only when set, and the width and height cells only when non-empty, in inches.
        pages += "<Page ID='" + std::to_string(i) + "' NameU='" + attr(p.name) + "' Name='" + attr(p.name) + "'" +
                 (p.background ? " Background='1'" : "") +
                 (p.back_page.empty() ? "" : " BackPage='" + attr(p.back_page) + "'") + "><PageSheet LineStyle='0' FillStyle='0' TextStyle='0'>";
        if (!p.width.empty()) pages += "<Cell N='PageWidth' V='" + attr(p.width) + "' U='IN'/>";
        if (!p.height.empty()) pages += "<Cell N='PageHeight' V='" + attr(p.height) + "' U='IN'/>";
        // page_sheet_xml is inserted unescaped after the size cells.
        pages += p.page_sheet_xml + "</PageSheet><Rel r:id='rId" + n + "'/></Page>";
        page_rels.push_back({std::string(kRelTypeBase) + "page", "page" + n + ".xml"});
        m.emplace_back("visio/pages/page" + n + ".xml", std::string(kXmlDecl) + "<PageContents " + kVisioNs + ">" +
                                                            shapes_block(p.shapes_xml) + p.page_contents_extra +
                                                            "</PageContents>");
        if (!p.rels_xml.empty()) {
            // rels_xml holding a Relationships element is used whole; anything else is taken as
            // bare Relationship elements and wrapped.
            bool whole = p.rels_xml.find("<Relationships") != std::string::npos;
            m.emplace_back("visio/pages/_rels/page" + n + ".xml.rels",
                           whole ? p.rels_xml
                                 : std::string(kXmlDecl) +
                                       "<Relationships "
                                       "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" +
                                       p.rels_xml + "</Relationships>");
        }
    }
    pages += "</Pages>";
    // The override replaces only pages.xml; the page parts and pages.xml.rels are still generated
    // from pkg.pages.
    m.emplace_back("visio/pages/pages.xml", pkg.pages_xml_override.empty() ? pages : pkg.pages_xml_override);
    m.emplace_back("visio/pages/_rels/pages.xml.rels", relationships(page_rels));

    if (!pkg.masters.empty()) {
        std::string masters = std::string(kXmlDecl) + "<Masters " + kVisioNs + ">";
        std::vector<Rel> master_rels;
        for (size_t i = 0; i < pkg.masters.size(); ++i) {
            const MasterSpec& ms = pkg.masters[i];
            std::string n = std::to_string(i + 1);
            // Master IDs come from the spec, not from the index, but the rId still follows
            // position.
            masters += "<Master ID='" + attr(ms.id) + "' NameU='" + attr(ms.name) + "' Name='" + attr(ms.name) +
                       "'><PageSheet LineStyle='0' FillStyle='0' TextStyle='0'/><Rel r:id='rId" + n +
                       "'/></Master>";
            master_rels.push_back({std::string(kRelTypeBase) + "master", "master" + n + ".xml"});
            m.emplace_back("visio/masters/master" + n + ".xml", std::string(kXmlDecl) + "<MasterContents " +
                                                                    kVisioNs + ">" + shapes_block(ms.shapes_xml) +
                                                                    "</MasterContents>");
        }
        masters += "</Masters>";
        m.emplace_back("visio/masters/masters.xml", masters);
        m.emplace_back("visio/masters/_rels/masters.xml.rels", relationships(master_rels));
    }

    // Every member with the same name is replaced, so a spec can swap out any generated part such
    // as [Content_Types].xml; new names are appended in order.
    for (const auto& [name, content] : pkg.extra_members) {
        bool replaced = false;
        for (auto& member : m)
            if (member.first == name) {
                member.second = content;
                replaced = true;
            }
        if (!replaced) m.emplace_back(name, content);
    }
    return m;
}

void write_zip_members(const std::filesystem::path& path,
                       const std::vector<std::pair<std::string, std::string>>& members, bool deflate) {
    int err = 0;
    std::u8string u8 = path.u8string();  // libzip takes UTF-8 names everywhere
    zip_t* z = zip_open(std::string(u8.begin(), u8.end()).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + path.string());
    for (const auto& [name, content] : members) {
        // With freep 0, libzip neither frees nor copies content and reads it only at zip_close, so
        // members must outlive this call; write_vsdx's temporary list does.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        // ZIP_FL_OVERWRITE lets a later duplicate name replace an earlier entry instead of
        // failing.
        zip_int64_t idx = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(idx),
                                                deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0) {
            // A source that was added belongs to the archive; only one that failed to be added is
            // freed here.
            if (src && idx < 0) zip_source_free(src);
            // Abandons the archive without writing it.
            zip_discard(z);
            throw std::runtime_error("cannot add " + name + " to " + path.string());
        }
    }
    // All entries are compressed and written here; on failure the archive is discarded and a
    // runtime_error is raised.
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_vsdx(const std::filesystem::path& path, const VsdxSpec& pkg) {
    write_zip_members(path, vsdx_members(pkg), pkg.deflate);
}
}  // namespace testsupport
