// platform/files.cpp — temporary folders, the program's own path, file URIs, atomic replace and
// the clean-up when the program is interrupted.
#include "platform/files.hpp"

#include "common/error.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#endif

namespace platform {
namespace fs = std::filesystem;

namespace {
#ifndef _WIN32
// Holds back the interrupt signals while the registry is locked: a thread frozen by the signal
// handler must not hold the lock that the clean-up thread needs.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};
#else
struct SignalsHeld {
    SignalsHeld() {}  // console events need no holding back: their handler runs on its own thread
};
#endif

// Live temporary folders (and files being saved), so an interrupted program can still remove them.
std::mutex g_temp_mutex;
std::vector<fs::path>& live_temp_dirs() {
    static auto* dirs = new std::vector<fs::path>;  // never destroyed: a late signal may still read it
    return *dirs;
}

void register_temp_dir(const fs::path& p) {
    SignalsHeld held;
    std::lock_guard lock(g_temp_mutex);
    live_temp_dirs().push_back(p);
}

void unregister_temp_dir(const fs::path& p) {
    SignalsHeld held;
    std::lock_guard lock(g_temp_mutex);
    auto& dirs = live_temp_dirs();
    for (auto it = dirs.begin(); it != dirs.end(); ++it) {
        if (*it == p) {
            dirs.erase(it);
            return;
        }
    }
}

// A file being saved beside its target, kept in the registry above while it exists, so an
// interrupt that ends the program mid-save removes it instead of leaving a hidden half file.
class SavingFile {
public:
    explicit SavingFile(fs::path path) : path_(std::move(path)) { register_temp_dir(path_); }
    ~SavingFile() { unregister_temp_dir(path_); }
    SavingFile(const SavingFile&) = delete;
    SavingFile& operator=(const SavingFile&) = delete;

private:
    fs::path path_;
};

// A name part that no other process or thread picks at the same moment.
std::string unique_suffix() {
    static std::mutex mutex;
    static std::mt19937_64 rng = [] {
        std::random_device device;
        auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
        return std::mt19937_64(seed);
    }();
    std::uint64_t v;
    {
        std::lock_guard lock(mutex);
        v = rng();
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 12; ++i, v /= 36) s += digits[v % 36];
    return s;
}

std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

std::string error_text(const std::error_code& ec) { return ec.message(); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TempDir
// ---------------------------------------------------------------------------------------------
TempDir::TempDir(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw common::Error("cannot find the temporary folder: " + error_text(ec));
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / (std::string(prefix) + unique_suffix());
#ifdef _WIN32
        bool made = fs::create_directory(candidate, ec);
        if (ec) throw common::Error("cannot create a temporary folder in " + utf8(base) + ": " + error_text(ec));
#else
        // Private to this user: the folder may hold a LibreOffice profile or converted drawings.
        bool made = ::mkdir(candidate.c_str(), 0700) == 0;
        if (!made && errno != EEXIST)
            throw common::Error("cannot create a temporary folder in " + utf8(base) + ": " +
                                std::generic_category().message(errno));
#endif
        if (made) {
            path_ = candidate;
            register_temp_dir(path_);
            return;
        }
    }
    throw common::Error("cannot create a temporary folder in " + utf8(base) + ": no free name");
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
    if (path_.empty()) return;
    try {
        unregister_temp_dir(path_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    } catch (...) {
        // Removing is best effort by contract; a folder that will not go is left to the system.
    }
}

// ---------------------------------------------------------------------------------------------
// The program's own path
// ---------------------------------------------------------------------------------------------
fs::path executable_path() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw common::Error("cannot find the program's own path");
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) throw common::Error("cannot find the program's own path");
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    std::error_code ec;
    fs::path resolved = fs::canonical(buffer, ec);
    return ec ? fs::path(buffer) : resolved;
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw common::Error("cannot find the program's own path: " + error_text(ec));
    return p;
#endif
}

// ---------------------------------------------------------------------------------------------
// File URIs
// ---------------------------------------------------------------------------------------------
std::string file_uri(const fs::path& path) {
    std::string text = utf8(fs::absolute(path).lexically_normal());
#ifdef _WIN32
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string authority;
    if (text.rfind("//", 0) == 0) {  // a share: //server/share/... keeps the server as host
        size_t end = text.find('/', 2);
        authority = text.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        text = end == std::string::npos ? std::string("/") : text.substr(end);
    } else {
        text = "/" + text;  // C:/Users/... becomes /C:/Users/...
    }
#else
    std::string authority;
#endif
    auto unreserved = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    };
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://" + authority;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
#ifdef _WIN32
        bool drive_colon = authority.empty() && i == 2 && c == ':';
#else
        bool drive_colon = false;
#endif
        if (unreserved(c) || c == '/' || drive_colon) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// ---------------------------------------------------------------------------------------------
// Atomic replace and reading
// ---------------------------------------------------------------------------------------------
#ifdef _WIN32
namespace {
std::string system_message(DWORD code) { return std::system_category().message(static_cast<int>(code)); }
}  // namespace

void write_file_atomically(const fs::path& target, std::span<const std::string_view> pieces) {
    auto fail = [&](const std::string& why) -> void {
        throw common::Error("cannot write " + utf8(target) + ": " + why);
    };
    std::error_code ec;
    if (fs::is_directory(target, ec)) fail("it is a folder");
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path temp = dir / (L"." + target.filename().wstring() + L".tmp-" + fs::path(unique_suffix()).wstring());
    const std::wstring temp_name = temp.wstring(), target_name = target.wstring();
    SavingFile saving(temp);
    HANDLE h = CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(system_message(GetLastError()));
    bool ok = true;
    DWORD error = 0;
    for (std::string_view content : pieces)
        for (size_t done = 0; ok && done < content.size();) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
            DWORD written = 0;
            ok = WriteFile(h, content.data() + done, chunk, &written, nullptr) && written > 0;
            done += written;
        }
    if (ok) ok = FlushFileBuffers(h);
    if (!ok) error = GetLastError();
    CloseHandle(h);
    // Replacing an existing file that another program has open for reading may need a retry.
    for (int attempt = 0; ok && attempt < 5; ++attempt) {
        ok = MoveFileExW(temp_name.c_str(), target_name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (ok) return;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        Sleep(50);
        ok = true;
    }
    DeleteFileW(temp_name.c_str());
    fail(system_message(error));
}
#else
void write_file_atomically(const fs::path& target, std::span<const std::string_view> pieces) {
    auto fail = [&](const std::string& why) { throw common::Error("cannot write " + utf8(target) + ": " + why); };
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path temp = dir / ("." + target.filename().string() + ".tmp-" + unique_suffix());

    struct stat old {};
    bool had_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    SavingFile saving(temp);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail(std::generic_category().message(errno));
    auto abandon = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        fail(std::generic_category().message(e));
    };
    // The replacement keeps the permissions of the file it replaces.
    if (had_old) ::fchmod(fd, old.st_mode & 07777);
    for (std::string_view content : pieces)
        for (size_t done = 0; done < content.size();) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            done += static_cast<size_t>(n);
        }
    if (::fsync(fd) != 0) abandon(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) abandon(errno);
    // The rename itself reaches the disk only with the folder.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}
#endif

void write_file_atomically(const fs::path& target, std::string_view content) {
    write_file_atomically(target, std::span<const std::string_view>(&content, 1));
}

namespace {
// An environment variable's value as a path list; empty when unset.
std::vector<fs::path> env_paths(const char* name) {
    std::vector<fs::path> out;
#ifdef _WIN32
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    if (!value) return out;
    std::wstring all(value);
    const wchar_t separator = L';';
    using text = std::wstring;
#else
    const char* value = std::getenv(name);
    if (!value) return out;
    std::string all(value);
    const char separator = ':';
    using text = std::string;
#endif
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(separator, start);
        if (end == text::npos) end = all.size();
        if (end > start) out.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
}  // namespace

std::vector<fs::path> font_folders() {
    std::vector<fs::path> candidates = env_paths("LINAFORM_FONT_DIRS");
#ifdef _WIN32
    for (const auto& root : env_paths("WINDIR")) candidates.push_back(root / "Fonts");
    for (const auto& root : env_paths("LOCALAPPDATA")) candidates.push_back(root / "Microsoft" / "Windows" / "Fonts");
#else
    for (const auto& home : env_paths("HOME")) {
        candidates.push_back(home / ".local" / "share" / "fonts");
        candidates.push_back(home / ".fonts");
    }
    candidates.emplace_back("/usr/local/share/fonts");
    candidates.emplace_back("/usr/share/fonts");
#endif
    std::vector<fs::path> out;
    for (auto& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) out.push_back(std::move(c));
    }
    return out;
}

fs::path cache_folder() {
    // One absolute folder, not a list taken apart at its separators.
    auto folder = [](const char* variable) {
        auto paths = env_paths(variable);
        return paths.size() == 1 && paths[0].is_absolute() ? paths[0] : fs::path();
    };
#ifdef _WIN32
    if (auto root = folder("LOCALAPPDATA"); !root.empty()) return root / "Linaform" / "cache";
#else
    if (auto root = folder("XDG_CACHE_HOME"); !root.empty()) return root / "linaform";
    if (auto home = folder("HOME"); !home.empty()) return home / ".cache" / "linaform";
#endif
    return {};
}

void use_as_temp_location(const fs::path& dir) {
#ifdef _WIN32
    _wputenv_s(L"TMP", dir.wstring().c_str());
    _wputenv_s(L"TEMP", dir.wstring().c_str());
#else
    ::setenv("TMPDIR", dir.c_str(), 1);
#endif
}

std::string read_file(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw common::Error("cannot read " + utf8(path) + ": no such file");
    if (fs::is_directory(status)) throw common::Error("cannot read " + utf8(path) + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw common::Error("cannot read " + utf8(path) + ": it cannot be opened");
    std::string content;
    std::array<char, 1 << 16> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        content.append(buffer.data(), static_cast<size_t>(in.gcount()));
    if (in.bad()) throw common::Error("cannot read " + utf8(path) + ": a read failed");
    return content;
}

// ---------------------------------------------------------------------------------------------
// Interruption
// ---------------------------------------------------------------------------------------------
void cleanup_children_and_temp_dirs() noexcept {
    refuse_new_children();
    terminate_running_children();
    try {
        SignalsHeld held;
        std::lock_guard lock(g_temp_mutex);
        for (const auto& dir : live_temp_dirs()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        live_temp_dirs().clear();
    } catch (...) {
        // Best effort: the program is going away; what cannot be removed stays behind.
    }
}

namespace {
// Whether the first interrupt is only recorded (install_interrupt_request), and whether one came.
std::atomic<bool> g_request_first{false};
std::atomic<bool> g_requested{false};

// True when this interrupt is only to be recorded: the first one, after install_interrupt_request.
bool record_only() noexcept { return g_request_first.load() && !g_requested.exchange(true); }
}  // namespace

bool interrupt_requested() noexcept { return g_requested.load(); }

#ifdef _WIN32
namespace {
BOOL WINAPI on_console_event(DWORD event) {
    // A closing console ends the program a few seconds later whatever we do: clean up at once.
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && record_only()) return TRUE;
    // Runs on a thread of its own, so the full clean-up is safe here.
    cleanup_children_and_temp_dirs();
    std::_Exit(130);
}
}  // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}
#else
namespace {
std::atomic<int> g_wake_fd{-1};

// Only async-signal-safe work here: end the children now and wake the clean-up thread, which
// may allocate and remove folders. The interrupted thread then stays here: carrying on could
// finish the program with a success status, or start a child the clean-up no longer sees.
void on_signal(int) {
    if (record_only()) return;
    refuse_new_children();
    terminate_running_children();
    int fd = g_wake_fd.load();
    char byte = 1;
    if (fd < 0 || ::write(fd, &byte, 1) != 1) ::_exit(130);
    for (;;) ::pause();
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}
}  // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe(fds) == 0) {
            for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
            // The new thread starts with the signals held and keeps them so: they go to the
            // other threads, and the handler must never freeze this one.
            sigset_t held = interrupt_signals(), old_mask;
            pthread_sigmask(SIG_BLOCK, &held, &old_mask);
            try {
                std::thread([read_fd = fds[0]] {
                    char byte;
                    while (::read(read_fd, &byte, 1) < 0 && errno == EINTR) {
                    }
                    cleanup_children_and_temp_dirs();
                    ::_exit(130);
                }).detach();
                g_wake_fd.store(fds[1]);
            } catch (const std::system_error&) {
                // No thread: the handler then ends the children and leaves without the folders.
                ::close(fds[0]);
                ::close(fds[1]);
            }
            pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sa.sa_mask = interrupt_signals();
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    });
}
#endif

void install_interrupt_request() {
    install_interrupt_cleanup();
    g_request_first.store(true);
}
}  // namespace platform
