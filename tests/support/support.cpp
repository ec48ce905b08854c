/*
 * Locates the build's folders, makes unique scratch folders and runs shell commands, capturing
 * their merged output and exit status; the DXF check runs two shared tools through that same shell
 * path, with each file single-quoted.
 */
#include "support.hpp"

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {
namespace fs = std::filesystem;

fs::path source_dir() { return LINAFORM_SOURCE_DIR; }
fs::path binary_dir() { return LINAFORM_BINARY_DIR; }
fs::path shared_dir() { return source_dir().parent_path() / "shared"; }

fs::path corpus_dir() {
    fs::path p = shared_dir() / "corpus";
    return fs::is_directory(p) ? p : fs::path{};
}

// The generator is seeded once; names are retried until create_directory reports a new folder, so
// an existing one is never reused.
fs::path fresh_dir(const std::string& prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    fs::path base = binary_dir() / "test-tmp";
    fs::create_directories(base);
    for (;;) {
        fs::path p = base / (prefix + std::to_string(rng() % 100000000));
        if (fs::create_directory(p)) return p;
    }
}

CheckResult run_shell(const std::string& command_line) {
    CheckResult r;
    std::string cmd = command_line + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    // When popen fails, status stays -1 and output stays empty; a command ended by a signal also
    // gives -1.
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

namespace {
// Each ' inside becomes '\'' (close, escaped quote, reopen).
std::string quote(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string()) {
        if (c == '\'') s += "'\\''";
        else s += c;
    }
    return s + "'";
}
}  // namespace

CheckResult check_dxf_files(const std::vector<fs::path>& files) {
    fs::path tools = shared_dir() / "tools";
    std::string args;
    for (const auto& f : files) args += " " + quote(f);
    // Both tools run even when the first fails, so the output always reports each.
    CheckResult audit = run_shell(quote(tools / "dxf-audit") + args);
    CheckResult lint = run_shell(quote(tools / "dxf-lint") + " --quiet" + args);
    CheckResult r;
    r.status = (audit.status == 0 && lint.status == 0) ? 0 : 1;
    r.output = "dxf-audit (" + std::to_string(audit.status) + "):\n" + audit.output + "\ndxf-lint (" +
               std::to_string(lint.status) + "):\n" + lint.output;
    return r;
}

}  // namespace testsupport
