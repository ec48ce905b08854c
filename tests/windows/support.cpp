// support.hpp for the Windows test programs that run under Wine.
//
// The repository and the build folder are reached through drive Z:, which Wine maps to the Linux
// root. The DXF checkers and other shell commands are Linux programs: Wine starts a Linux
// executable when asked to, but passes it neither our pipes nor its exit status back, so the
// command writes both to files that are read afterwards.
#include "support.hpp"

#include <chrono>
#include <random>
#include <thread>
#include <stdexcept>
#include <string_view>

#include "common/numbers.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace testsupport {
namespace fs = std::filesystem;

namespace {
fs::path from_utf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// A Windows path on drive Z: as the Linux side names it.
std::string linux_path(std::string_view windows) {
    std::string out;
    for (char c : windows.substr(2)) out += c == '\\' ? '/' : c;
    return out;
}

// Rewrites every quoted 'Z:...' argument of a command line into its Linux path; the rest of
// the line (backslash escapes included) is left alone.
std::string linux_command(const std::string& line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        size_t at = line.find("'Z:", i);
        if (at == std::string::npos) break;
        size_t end = line.find('\'', at + 1);
        if (end == std::string::npos) break;
        out += line.substr(i, at + 1 - i);
        out += linux_path(std::string_view(line).substr(at + 1, end - at - 1));
        i = end;
    }
    return out + line.substr(i);
}

std::string quote(const fs::path& p) { return "'" + utf8(p) + "'"; }

std::string read_or_empty(const fs::path& p) {
    try {
        return platform::read_file(p);
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

fs::path source_dir() { return from_utf8(LINAFORM_SOURCE_DIR); }
fs::path binary_dir() { return from_utf8(LINAFORM_BINARY_DIR); }
fs::path shared_dir() { return source_dir().parent_path() / "shared"; }

fs::path corpus_dir() {
    fs::path p = shared_dir() / "corpus";
    return fs::is_directory(p) ? p : fs::path{};
}

fs::path fresh_dir(const std::string& prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    fs::path base = binary_dir() / "test-tmp";
    fs::create_directories(base);
    for (;;) {
        fs::path p = base / from_utf8(prefix + std::to_string(rng() % 100000000));
        if (fs::create_directory(p)) return p;
    }
}

CheckResult run_shell(const std::string& command_line) {
    // Wine hands a Linux program neither our pipes nor its exit status back: both go to files.
    fs::path dir = fresh_dir("shell-");
    std::string out = linux_path(utf8(dir / "out")), status = linux_path(utf8(dir / "status"));
    std::string script = "(" + linux_command(command_line) + ") >'" + out + "' 2>&1; echo $? >'" + status +
                         ".part'; mv '" + status + ".part' '" + status + "'";
    CheckResult r;
    try {
        platform::ProcessOptions options;
        options.time_limit = std::chrono::minutes(5);
        platform::run_process({"Z:\\bin\\sh", "-c", script}, options);
    } catch (const std::exception& e) {
        r.output = e.what();
        return r;
    }
    for (int i = 0; i < 3000 && !fs::exists(dir / "status"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.output = read_or_empty(dir / "out");
    std::string text = read_or_empty(dir / "status");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    r.status = static_cast<int>(common::parse_int(text).value_or(-1));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

CheckResult check_dxf_files(const std::vector<fs::path>& files) {
    fs::path tools = shared_dir() / "tools";
    std::string args;
    for (const auto& f : files) args += " " + quote(f);
    CheckResult audit = run_shell(quote(tools / "dxf-audit") + args);
    CheckResult lint = run_shell(quote(tools / "dxf-lint") + " --quiet" + args);
    CheckResult r;
    r.status = (audit.status == 0 && lint.status == 0) ? 0 : 1;
    r.output = "dxf-audit (" + std::to_string(audit.status) + "):\n" + audit.output + "\ndxf-lint (" +
               std::to_string(lint.status) + "):\n" + lint.output;
    return r;
}

}  // namespace testsupport
