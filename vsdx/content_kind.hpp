// vsdx/content_kind.hpp — what a file holds, told by its first bytes rather than its name.
#pragma once
#include <filesystem>
#include <string_view>

namespace vsdx {
enum class Content {
    PACKAGE,      // a ZIP package with Visio parts (visio/document.xml)
    XML_DRAWING,  // Visio 2003-2010 XML: a VisioDocument root element
    COMPOUND,     // an OLE compound file, as the binary .vsd formats are
    OTHER,        // none of these, or unreadable
};

// Reads at most a few kilobytes (and, for a ZIP, its central directory). Never throws.
Content content_of(const std::filesystem::path& path);

// The same for bytes already read: the start of a file (a ZIP is only told from its signature).
Content content_of_start(std::string_view start);
}  // namespace vsdx
