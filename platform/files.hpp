// platform/files.hpp — temporary folders, the program's own path, file URIs, atomic replace.
#pragma once
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
// A fresh, uniquely named folder in the system's temporary location whose name begins with
// `prefix`. Removed with its contents when the object dies; also registered so that an
// interrupted program removes it (see install_interrupt_cleanup).
class TempDir {
public:
    explicit TempDir(std::string_view prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void remove() noexcept;  // removes now; a failure is ignored

private:
    std::filesystem::path path_;
};

// Makes `dir` the temporary location of this process and of every child it starts from now on
// (TMPDIR on POSIX, TMP and TEMP on Windows), so that what a child leaves there goes with it.
void use_as_temp_location(const std::filesystem::path& dir);

// Path of the running executable.
std::filesystem::path executable_path();

// file:///abs/path with forward slashes and percent-escapes, as LibreOffice's
// -env:UserInstallation= expects (Windows: file:///C:/Users/...).
std::string file_uri(const std::filesystem::path& path);

// Writes `content` beside `target`, flushes it to disk and renames it over `target`, so a
// failed save never damages the file that was there. Throws common::Error on failure, leaving
// `target` untouched and no temporary file behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);
// The same for content held in pieces, written one after the other (no joined copy is made).
void write_file_atomically(const std::filesystem::path& target, std::span<const std::string_view> pieces);

// The folders font files are looked up in, in order: those LINAFORM_FONT_DIRS lists (separated
// by ';' on Windows, ':' elsewhere), then the system's (Windows: %WINDIR%\Fonts and
// %LOCALAPPDATA%\Microsoft\Windows\Fonts; elsewhere ~/.local/share/fonts, ~/.fonts,
// /usr/local/share/fonts, /usr/share/fonts). Folders that do not exist are left out.
std::vector<std::filesystem::path> font_folders();

// The folder the program keeps its caches in, which may be deleted at any time (Windows:
// %LOCALAPPDATA%\Linaform\cache; elsewhere $XDG_CACHE_HOME/linaform or ~/.cache/linaform).
// Not created here; empty when the environment names no place for it.
std::filesystem::path cache_folder();

// Reads a whole file; throws common::Error naming the file when it cannot.
std::string read_file(const std::filesystem::path& path);

// On SIGINT/SIGTERM (POSIX) or console close (Windows): ends the running child's process
// group, removes every live TempDir, then exits. Call once at start-up.
void install_interrupt_cleanup();

// What install_interrupt_cleanup does, callable directly (the window calls it when it closes).
void cleanup_children_and_temp_dirs() noexcept;

// Like install_interrupt_cleanup, except that the first interrupt only makes
// interrupt_requested() true, so a run can end its children politely and finish its records;
// a second interrupt then does the full clean-up and exits with status 130.
void install_interrupt_request();

// True once an interrupt arrived after install_interrupt_request.
bool interrupt_requested() noexcept;
}  // namespace platform
