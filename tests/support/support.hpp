// tests/support/support.hpp — what many tests need: the shared folders, the DXF checkers,
// packages written from strings.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {
std::filesystem::path source_dir();   // the repository
std::filesystem::path binary_dir();   // the build folder
std::filesystem::path shared_dir();   // ../shared beside the repository (tools, corpus)
// The corpus folder, or empty when it is absent (tests then GTEST_SKIP with a message).
std::filesystem::path corpus_dir();
// A program of the build (linaform-worker, ...): apps/<name> in the build folder, .exe on Windows.
inline std::filesystem::path program(const std::string& name) {
#ifdef _WIN32
    return binary_dir() / "apps" / (name + ".exe");
#else
    return binary_dir() / "apps" / name;
#endif
}

// A fresh folder under the build's temporary area, removed by the caller's fixture or left for
// inspection; the name starts with `prefix`.
std::filesystem::path fresh_dir(const std::string& prefix);

struct CheckResult {
    int status = -1;
    std::string output;
};
// Runs ../shared/tools/dxf-audit and dxf-lint over the files; status 0 only when both pass.
CheckResult check_dxf_files(const std::vector<std::filesystem::path>& files);

// Writes a ZIP archive holding the given members (name, content), deflated.
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& members);

// Runs a shell command line (tests only) and returns its exit status and combined output.
CheckResult run_shell(const std::string& command_line);
}  // namespace testsupport
