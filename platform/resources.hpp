// platform/resources.hpp — the folder that holds the program's own files (user guide, icons).
#pragma once
#include <filesystem>
#include <optional>

namespace platform {
// Beside the executable; on macOS, when the program runs from an application bundle
// (Name.app/Contents/MacOS/program), the bundle's Contents/Resources instead.
std::filesystem::path resource_folder();

// Contents/Resources of the bundle that holds `executable`, when it sits in Name.app/Contents/MacOS;
// nullopt otherwise. Pure path logic, so the rule can be checked on any system.
std::optional<std::filesystem::path> bundle_resources(const std::filesystem::path& executable);
}  // namespace platform
