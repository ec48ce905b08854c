// write_zip, shared by the Linux and the Windows test builds.
#include "support.hpp"

#include <zip.h>

#include <stdexcept>

#include "common/text.hpp"

namespace testsupport {
namespace fs = std::filesystem;

// Members are written in the order given, and ZIP_TRUNCATE empties any archive already at the
// path. With ZIP_FL_OVERWRITE, a later member with the same name replaces the earlier one.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int err = 0;
    zip_t* z = zip_open(common::path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + common::path_utf8(path));
    for (const auto& [name, content] : members) {
        // The buffer source points into content without copying it, so every string in members
        // must stay alive until zip_close has written the archive.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // When zip_file_add fails, the source still belongs to the caller and is freed here;
            // zip_discard then drops the archive without writing it.
            if (src) zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    // zip_close writes all members; when it fails the handle stays open, so it is discarded before
    // throwing.
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("cannot write " + common::path_utf8(path));
    }
}
}  // namespace testsupport
