// vsdx/content_kind.cpp — magic numbers and the XML root element.
#include "vsdx/content_kind.hpp"

#include <fstream>
#include <string>

#include <zip.h>

#include "common/text.hpp"

namespace vsdx {
namespace {
constexpr std::string_view ZIP_MAGIC{"PK\x03\x04", 4};
constexpr std::string_view OLE_MAGIC{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
// The root element of an XML drawing lies behind its declaration and perhaps comments.
constexpr std::size_t XML_LOOK = 4096;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of the first element, without a namespace prefix; empty when none is found.
std::string_view root_element(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        // Character data, or any byte other than '<', before the first element means no root is
        // found.
        if (i >= text.size() || text[i] != '<') return {};
        std::string_view rest = text.substr(i);
        // A comment is skipped up to "-->", and a declaration or processing instruction up to
        // "?>".
        std::string_view end = rest.substr(0, 4) == "<!--" ? "-->" : (rest.substr(0, 2) == "<?" ? "?>" : "");
        if (end.empty() && rest.substr(0, 2) == "<!") end = ">";  // a DOCTYPE without an internal subset
        if (end.empty()) {
            // The name ends at whitespace, '>' or '/'. For example, "<v:VisioDocument xmlns=…>"
            // yields "v:VisioDocument", and the next line cuts the prefix to leave
            // "VisioDocument".
            std::size_t n = 1;
            while (n < rest.size() && !is_space(rest[n]) && rest[n] != '>' && rest[n] != '/') ++n;
            std::string_view name = rest.substr(1, n - 1);
            if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            return name;
        }
        std::size_t close = text.find(end, i + 2);
        // A comment or declaration not closed within the bytes read yields an empty name, so a
        // root lying beyond the first XML_LOOK bytes is not seen.
        if (close == std::string_view::npos) return {};
        i = close + end.size();
    }
    return {};
}

bool has_visio_parts(const std::filesystem::path& path) {
    int err = 0;
    zip_t* zip = zip_open(common::path_utf8(path).c_str(), ZIP_RDONLY, &err);
    if (!zip) return false;
    // The member is matched without regard to case. An archive that libzip cannot open counts as
    // having no Visio parts.
    bool found = zip_name_locate(zip, "visio/document.xml", ZIP_FL_NOCASE) >= 0;
    zip_discard(zip);
    return found;
}
}  // namespace

Content content_of_start(std::string_view start) {
    // substr of a shorter start yields fewer bytes, so a file shorter than a signature cannot
    // match it. The OLE test comes first.
    if (start.substr(0, OLE_MAGIC.size()) == OLE_MAGIC) return Content::COMPOUND;
    if (start.substr(0, ZIP_MAGIC.size()) == ZIP_MAGIC) return Content::PACKAGE;
    if (root_element(start) == "VisioDocument") return Content::XML_DRAWING;
    return Content::OTHER;
}

Content content_of(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Content::OTHER;
        // At most XML_LOOK bytes are read. The resize to gcount trims the buffer when the file is
        // shorter, so no padding zeros reach the tests.
        std::string start(XML_LOOK, '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(in.gcount()));
        Content kind = content_of_start(start);
        // A ZIP without visio/document.xml, such as another Office package, is reported as OTHER.
        if (kind == Content::PACKAGE && !has_visio_parts(path)) return Content::OTHER;
        return kind;
    } catch (const std::exception&) {
        return Content::OTHER;
    }
}
}  // namespace vsdx
