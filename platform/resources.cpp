// platform/resources.cpp — where the program finds its own files.
#include "platform/resources.hpp"

#include "platform/files.hpp"

namespace platform {
namespace fs = std::filesystem;

std::optional<fs::path> bundle_resources(const fs::path& executable) {
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    if (contents.parent_path().extension() != ".app") return std::nullopt;
    return contents / "Resources";
}

fs::path resource_folder() {
    fs::path executable = executable_path();
#ifdef __APPLE__
    // A bundle keeps its documents and icons apart from the executable.
    if (auto resources = bundle_resources(executable)) return *resources;
#endif
    return executable.parent_path();
}
}  // namespace platform
