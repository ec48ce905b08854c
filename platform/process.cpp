// platform/process.cpp — starting child processes: argument vectors, captured output, time limits
// that reach the child's own children, and the no-console flag on Windows.
#include "platform/process.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <mutex>
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace platform {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr std::uint32_t kCreateNoWindow = 0x08000000u;

// How long the output of a child that has ended is still read: a grandchild that escaped the
// clean-up may hold the pipes open, and must not keep the caller waiting.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// How long a child that passed its limit has to end after the polite request.
constexpr auto kGraceTime = std::chrono::milliseconds(1500);
// How often a caller's stop flag is looked at while a child runs.
constexpr long long kStopPollMs = 50;

std::string describe(const std::vector<std::string>& argv) {
    return argv.empty() ? std::string("(no program)") : "\"" + argv[0] + "\"";
}

[[noreturn]] void fail_to_start(const std::vector<std::string>& argv, const std::string& why) {
    throw common::Error("cannot start " + describe(argv) + ": " + why);
}

std::atomic<bool> g_refusing{false};

void check_not_refusing(const std::vector<std::string>& argv) {
    if (g_refusing.load()) fail_to_start(argv, "the program is being interrupted");
}

// The moment the limit passes; a limit too large to add to the clock means no limit.
Clock::time_point deadline_after(std::chrono::milliseconds limit) {
    auto now = Clock::now();
    if (limit.count() <= 0) return now;
    if (limit >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + limit;
}

bool has_separator(const std::string& name) {
#ifdef _WIN32
    return name.find_first_of("/\\:") != std::string::npos;
#else
    return name.find('/') != std::string::npos;
#endif
}
}  // namespace

std::uint32_t effective_creation_flags(std::uint32_t requested) { return requested | kCreateNoWindow; }

void refuse_new_children() noexcept { g_refusing.store(true); }

#ifdef _WIN32
// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------
namespace {
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) throw common::Error("text is not valid UTF-8: " + text);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string system_message(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// One argument as CommandLineToArgvW and the C runtime will split it back: quotes only when
// needed; backslashes are literal except in front of a quote, where they are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The program name is split by simpler rules (up to the next quote, no escapes); a path
// cannot hold a quote, so quoting it whole is always right.
std::wstring command_line(const fs::path& program, const std::vector<std::string>& argv) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (size_t i = 1; i < argv.size(); ++i) {
        line += L' ';
        append_quoted(line, widen(argv[i]));
    }
    return line;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE v = nullptr) {
        if (h) CloseHandle(h);
        h = v == INVALID_HANDLE_VALUE ? nullptr : v;
    }
    explicit operator bool() const { return h != nullptr; }
};

// Jobs of the children being run; the console handler ends them from its own thread.
std::mutex g_jobs_mutex;
std::vector<HANDLE> g_jobs;

void register_job(HANDLE job) {
    std::lock_guard lock(g_jobs_mutex);
    g_jobs.push_back(job);
}
void unregister_job(HANDLE job) {
    std::lock_guard lock(g_jobs_mutex);
    g_jobs.erase(std::remove(g_jobs.begin(), g_jobs.end(), job), g_jobs.end());
}

// The exit code given to processes we end, read back as "ended" rather than as a status.
constexpr UINT kEndedCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

// One end of an output pipe, read with overlapped I/O so one thread serves both streams.
struct PipeReader {
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};
    std::vector<char> buffer = std::vector<char>(65536);
    std::string* sink = nullptr;
    bool open = true;
    bool pending = false;

    void start() {
        while (open && !pending) {
            ResetEvent(event.h);
            ov = OVERLAPPED{};
            ov.hEvent = event.h;
            if (ReadFile(pipe.h, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov) ||
                GetLastError() == ERROR_IO_PENDING) {
                pending = true;  // completion (even an immediate one) signals the event
            } else {
                open = false;  // ERROR_BROKEN_PIPE: every writer has closed its end
            }
        }
    }
    void complete() {
        DWORD n = 0;
        pending = false;
        if (GetOverlappedResult(pipe.h, &ov, &n, FALSE)) sink->append(buffer.data(), n);
        else open = false;
        start();
    }
    void cancel() {
        if (!pending) return;
        CancelIoEx(pipe.h, &ov);
        DWORD n = 0;
        GetOverlappedResult(pipe.h, &ov, &n, TRUE);  // the buffer must outlive the request
        pending = false;
    }
};

// A pipe whose read end allows overlapped I/O (anonymous pipes do not) and whose write end is
// inheritable for the child.
void make_pipe(PipeReader& reader, Handle& write_end) {
    static std::atomic<unsigned long> counter{0};
    std::wstring name = L"\\\\.\\pipe\\linaform-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    reader.pipe.reset(CreateNamedPipeW(name.c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
                                       nullptr));
    if (!reader.pipe) throw common::Error("cannot create a pipe: " + system_message(GetLastError()));
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    write_end.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write_end) throw common::Error("cannot create a pipe: " + system_message(GetLastError()));
    reader.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!reader.event) throw common::Error("cannot create an event: " + system_message(GetLastError()));
}

fs::path resolve_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) fail_to_start(argv, "no program given");
    fs::path found = find_on_path(argv[0]);
    if (found.empty()) fail_to_start(argv, has_separator(argv[0]) ? "no such program" : "not found on the search path");
    return found;
}

// Starts the program suspended with only the given handles inherited; the caller resumes it.
PROCESS_INFORMATION create_process(const std::vector<std::string>& argv, DWORD flags, const fs::path& cwd,
                                   HANDLE in, HANDLE out, HANDLE err) {
    check_not_refusing(argv);
    fs::path program = resolve_program(argv);
    std::wstring line = command_line(program, argv);

    // Only these three handles reach the child, so another thread's pipes are never inherited
    // (an inherited write end would keep that thread's reader waiting).
    std::array<HANDLE, 3> inherit{in, out, err};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        fail_to_start(argv, system_message(GetLastError()));
    struct Cleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~Cleanup() { DeleteProcThreadAttributeList(a); }
    } cleanup{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   sizeof(HANDLE) * inherit.size(), nullptr, nullptr))
        fail_to_start(argv, system_message(GetLastError()));

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = attributes;

    std::wstring dir = cwd.empty() ? std::wstring() : fs::absolute(cwd).wstring();
    std::wstring program_name = program.wstring();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program_name.c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi))
        fail_to_start(argv, system_message(GetLastError()));
    return pi;
}

Handle open_null(bool for_writing) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}
}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    PipeReader out_reader, err_reader;
    Handle out_w, err_w;
    make_pipe(out_reader, out_w);
    make_pipe(err_reader, err_w);
    out_reader.sink = &result.out;
    err_reader.sink = &result.err;
    Handle null_in = open_null(false);

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) fail_to_start(argv, "cannot create a job object: " + system_message(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    PROCESS_INFORMATION pi = create_process(argv, effective_creation_flags(options.creation_flags),
                                            options.working_directory, null_in.h, out_w.h, err_w.h);
    Handle process(pi.hProcess), thread(pi.hThread);
    // In the job before it runs a single instruction, so nothing it starts can escape. Where a
    // job cannot be had (an old system that forbids nested jobs), at least the child is ended.
    bool in_job = AssignProcessToJobObject(job.h, process.h) != FALSE;
    auto end_all = [&] {
        if (in_job) TerminateJobObject(job.h, kEndedCode);
        else TerminateProcess(process.h, kEndedCode);
    };
    if (in_job) register_job(job.h);
    if (g_refusing.load()) end_all();  // interrupted while starting
    ResumeThread(thread.h);
    thread.reset();
    out_w.reset();  // only the child holds the write ends now, so its end reads as end-of-file
    err_w.reset();
    null_in.reset();

    out_reader.start();
    err_reader.start();
    const auto deadline = deadline_after(options.time_limit);
    auto drain_until = Clock::time_point::max();
    bool exited = false;
    for (;;) {
        std::vector<HANDLE> waits;
        if (!exited) waits.push_back(process.h);
        if (out_reader.pending) waits.push_back(out_reader.event.h);
        if (err_reader.pending) waits.push_back(err_reader.event.h);
        if (waits.empty()) break;
        if (!exited && !result.stopped && options.stop && options.stop->load()) {
            result.stopped = true;
            end_all();
            WaitForSingleObject(process.h, 10000);
            continue;
        }
        auto until = exited ? drain_until : deadline;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        long long cap = (!exited && options.stop) ? kStopPollMs : 0x7FFFFFFF;
        DWORD timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, cap));
        DWORD w = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout);
        if (w == WAIT_TIMEOUT) {
            if (exited) break;  // a straggler outside the job still holds a pipe
            if (Clock::now() < deadline) continue;  // a limit longer than one wait can last, or a look at stop
            result.timed_out = true;
            end_all();
            WaitForSingleObject(process.h, 10000);
            continue;  // the process handle is signalled now
        }
        if (w - WAIT_OBJECT_0 >= waits.size()) {  // WAIT_FAILED: end it rather than guess its state
            end_all();
            WaitForSingleObject(process.h, 10000);
            break;
        }
        HANDLE h = waits[w - WAIT_OBJECT_0];
        if (h == process.h) {
            exited = true;
            // Whatever the child left running goes with it, as closing the job would do.
            if (in_job) TerminateJobObject(job.h, kEndedCode);
            drain_until = Clock::now() + kDrainTime;
        } else if (h == out_reader.event.h) {
            out_reader.complete();
        } else {
            err_reader.complete();
        }
    }
    out_reader.cancel();
    err_reader.cancel();
    if (in_job) unregister_job(job.h);

    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    result.exit_code = (result.timed_out || result.stopped || code == kEndedCode) ? -1 : static_cast<int>(code);
    return result;
}

void terminate_running_children() noexcept {
    std::lock_guard lock(g_jobs_mutex);
    for (HANDLE job : g_jobs) TerminateJobObject(job, kEndedCode);
}

void start_detached(const std::vector<std::string>& argv) {
    Handle null_in = open_null(false), null_out = open_null(true), null_err = open_null(true);
    PROCESS_INFORMATION pi = create_process(argv, effective_creation_flags(0) | CREATE_NEW_PROCESS_GROUP, {},
                                            null_in.h, null_out.h, null_err.h);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

void open_with_system(const std::string& document) {
    std::wstring target = widen(document);
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) throw common::Error("cannot open \"" + document + "\" with the system's default application");
}

fs::path find_on_path(const std::string& name) {
    if (name.empty()) return {};
    fs::path given = fs::path(widen(name));
    std::vector<std::wstring> extensions{L""};
    if (!given.has_extension()) {
        const wchar_t* pathext = _wgetenv(L"PATHEXT");
        std::wstring exts = pathext ? pathext : L".COM;.EXE;.BAT;.CMD";
        for (size_t start = 0; start <= exts.size();) {
            size_t end = exts.find(L';', start);
            if (end == std::wstring::npos) end = exts.size();
            if (end > start) extensions.push_back(exts.substr(start, end - start));
            start = end + 1;
        }
    }
    auto try_dir = [&](const fs::path& dir) -> fs::path {
        for (const auto& ext : extensions) {
            fs::path candidate = dir.empty() ? given : dir / given;
            if (!ext.empty()) candidate += ext;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
        return {};
    };
    if (has_separator(name)) return try_dir({});
    const wchar_t* path = _wgetenv(L"PATH");
    std::wstring dirs = path ? path : L"";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(L';', start);
        if (end == std::wstring::npos) end = dirs.size();
        std::wstring dir = dirs.substr(start, end - start);
        dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
        if (!dir.empty())
            if (fs::path found = try_dir(dir); !found.empty()) return found;
        start = end + 1;
    }
    return {};
}

#else
// ---------------------------------------------------------------------------------------------
// POSIX
// ---------------------------------------------------------------------------------------------
namespace {
// Process groups of the children being run, readable from a signal handler.
// One per worker a run may start at once, with room to spare.
constexpr size_t kSlots = 256;
std::array<std::atomic<pid_t>, kSlots> g_groups{};

size_t claim_slot(pid_t pgid) {
    for (size_t i = 0; i < kSlots; ++i) {
        pid_t empty = 0;
        if (g_groups[i].compare_exchange_strong(empty, pgid)) return i;
    }
    return kSlots;  // more concurrent children than slots: this one is not reachable from a signal
}
void release_slot(size_t slot) {
    if (slot < kSlots) g_groups[slot].store(0);
}

std::string errno_message(int e) { return std::generic_category().message(e); }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int v) : fd(v) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int v = -1) {
        if (fd >= 0) ::close(fd);
        fd = v;
    }
};

// A pipe with both ends close-on-exec and above the standard descriptors, so that moving the
// write end onto 1 or 2 in the child can never overwrite the other.
void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
#ifdef __APPLE__
    if (::pipe(fds) != 0) throw common::Error("cannot create a pipe: " + errno_message(errno));
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) throw common::Error("cannot create a pipe: " + errno_message(errno));
#endif
    for (int& fd : fds) {
        if (fd <= 2) {
            int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    if (read_end.fd < 0 || write_end.fd < 0) throw common::Error("cannot create a pipe: " + errno_message(errno));
}

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls.
struct ExecPlan {
    std::string program;
    std::vector<char*> args;
    std::string cwd;
};

ExecPlan plan_for(const std::vector<std::string>& argv, const fs::path& working_directory) {
    if (argv.empty() || argv[0].empty()) fail_to_start(argv, "no program given");
    check_not_refusing(argv);
    ExecPlan plan;
    if (has_separator(argv[0])) {
        // Relative to the caller's folder, not to the child's working directory.
        plan.program = fs::absolute(argv[0]).string();
    } else {
        fs::path found = find_on_path(argv[0]);
        if (found.empty()) fail_to_start(argv, "not found on the search path");
        plan.program = found.string();
    }
    for (const auto& a : argv) plan.args.push_back(const_cast<char*>(a.c_str()));
    plan.args.push_back(nullptr);
    if (!working_directory.empty()) plan.cwd = working_directory.string();
    return plan;
}

// In the forked child: reports errno through the error pipe and leaves.
[[noreturn]] void child_fail(int error_fd) {
    int e = errno;
    [[maybe_unused]] ssize_t n = ::write(error_fd, &e, sizeof e);
    ::_exit(127);
}

void child_redirect(int fd, int target, int error_fd) {
    if (fd == target) {
        if (::fcntl(fd, F_SETFD, 0) != 0) child_fail(error_fd);
    } else if (::dup2(fd, target) < 0) {
        child_fail(error_fd);
    }
}

// The signals the parent may have changed come back to their defaults for the new program.
void child_reset_signals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::sigaction(s, &dfl, nullptr);
}

// Reads the exec outcome: end-of-file means the program is running, an errno means it is not.
int read_exec_error(int error_fd) {
    int e = 0;
    for (;;) {
        ssize_t n = ::read(error_fd, &e, sizeof e);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof e) ? e : 0;
    }
}

pid_t wait_for(pid_t pid, int& status) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// True once the child has ended; it stays a zombie, so its pid (and process group id) cannot be
// reused while we still signal the group.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

int open_process_fd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// Reads what the pipe holds now (the read ends do not block), so one wake-up empties it.
void read_available(Fd& fd, std::string& sink) {
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
        if (n > 0) {
            sink.append(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) fd.reset();
        return;
    }
}

void make_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ExecPlan plan = plan_for(argv, options.working_directory);
    Fd out_r, out_w, err_r, err_w, exec_r, exec_w;
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);
    make_pipe(exec_r, exec_w);

    pid_t pid = ::fork();
    if (pid < 0) fail_to_start(argv, errno_message(errno));
    if (pid == 0) {
        // Its own process group, so the time limit can end it together with all it starts.
        ::setpgid(0, 0);
        child_reset_signals();
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0) child_fail(exec_w.fd);
        child_redirect(null_fd, 0, exec_w.fd);
        child_redirect(out_w.fd, 1, exec_w.fd);
        child_redirect(err_w.fd, 2, exec_w.fd);
        if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) child_fail(exec_w.fd);
        ::execve(plan.program.c_str(), plan.args.data(), environ);
        child_fail(exec_w.fd);
    }
    ::setpgid(pid, pid);  // also here: the group must exist before we might signal it
    size_t slot = claim_slot(pid);
    // An interrupt between the check in plan_for and the line above saw no slot to end.
    if (g_refusing.load()) ::kill(-pid, SIGKILL);
    out_w.reset();
    err_w.reset();
    exec_w.reset();
    if (int e = read_exec_error(exec_r.fd); e != 0) {
        release_slot(slot);
        int status = 0;
        wait_for(pid, status);
        fail_to_start(argv, errno_message(e));
    }
    exec_r.reset();
    make_non_blocking(out_r.fd);
    make_non_blocking(err_r.fd);

    Fd process_fd(open_process_fd(pid));
    ProcessResult result;
    const auto deadline = deadline_after(options.time_limit);
    auto grace_until = Clock::time_point::max();
    auto drain_until = Clock::time_point::max();
    bool ended = false;
    for (;;) {
        if (!ended && has_ended(pid)) {
            ended = true;
            // Whatever the child left running in its group goes with it, as a job object's
            // processes do on Windows; a pipe they hold open must not keep us waiting.
            ::kill(-pid, SIGKILL);
            drain_until = Clock::now() + kDrainTime;
        }
        auto now = Clock::now();
        if (ended && (now >= drain_until || (out_r.fd < 0 && err_r.fd < 0))) break;
        const bool ending = result.timed_out || result.stopped;
        if (!ended && !ending && (now >= deadline || (options.stop && options.stop->load()))) {
            if (now >= deadline) result.timed_out = true;
            else result.stopped = true;
            // The polite request first: a worker's own handler then ends the LibreOffice it
            // started (in a process group of its own) and removes its temporary folders.
            ::kill(-pid, SIGTERM);
            grace_until = now + kGraceTime;
        }
        if (!ended && (result.timed_out || result.stopped) && now >= grace_until) {
            ::kill(-pid, SIGKILL);
            grace_until = Clock::time_point::max();
        }

        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        int out_at = -1, err_at = -1;
        if (out_r.fd >= 0) out_at = static_cast<int>(n), fds[n++] = pollfd{out_r.fd, POLLIN, 0};
        if (err_r.fd >= 0) err_at = static_cast<int>(n), fds[n++] = pollfd{err_r.fd, POLLIN, 0};
        bool watch_process = !ended && process_fd.fd >= 0;
        if (watch_process) fds[n++] = pollfd{process_fd.fd, POLLIN, 0};
        auto until = ended ? drain_until
                           : std::min(result.timed_out || result.stopped ? grace_until : deadline, drain_until);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // Without a process descriptor the end of the child is noticed by looking now and then.
        long long cap = watch_process || ended ? 1000 : 20;
        if (!ended && options.stop) cap = std::min(cap, kStopPollMs);
        int timeout = static_cast<int>(std::clamp<long long>(wait, 0, cap));
        int r = ::poll(fds.data(), n, timeout);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (out_at >= 0 && fds[out_at].revents) read_available(out_r, result.out);
        if (err_at >= 0 && fds[err_at].revents) read_available(err_r, result.err);
    }
    out_r.reset();
    err_r.reset();
    release_slot(slot);  // before reaping: afterwards the group id may belong to someone else
    int status = 0;
    if (!ended) ::kill(-pid, SIGKILL);
    bool reaped = wait_for(pid, status) == pid;  // not when SIGCHLD is ignored: then no status exists
    result.exit_code =
        (reaped && !result.timed_out && !result.stopped && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

void terminate_running_children() noexcept {
    for (auto& group : g_groups) {
        pid_t pgid = group.load();
        if (pgid > 0) ::kill(-pgid, SIGKILL);
    }
}

void start_detached(const std::vector<std::string>& argv) {
    ExecPlan plan = plan_for(argv, {});
    Fd exec_r, exec_w;
    make_pipe(exec_r, exec_w);
    // Two forks: the middle process ends at once and is reaped here, so the program is adopted
    // by the system and never becomes our zombie.
    pid_t middle = ::fork();
    if (middle < 0) fail_to_start(argv, errno_message(errno));
    if (middle == 0) {
        ::setsid();  // not in our group or terminal: an interrupt of ours must not close the guide
        pid_t pid = ::fork();
        if (pid < 0) child_fail(exec_w.fd);
        if (pid > 0) ::_exit(0);
        child_reset_signals();
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0) child_fail(exec_w.fd);
        for (int target : {0, 1, 2}) child_redirect(null_fd, target, exec_w.fd);
        ::execve(plan.program.c_str(), plan.args.data(), environ);
        child_fail(exec_w.fd);
    }
    exec_w.reset();
    int status = 0;
    wait_for(middle, status);
    if (int e = read_exec_error(exec_r.fd); e != 0) fail_to_start(argv, errno_message(e));
}

void open_with_system(const std::string& document) {
#ifdef __APPLE__
    start_detached({"open", document});
#else
    start_detached({"xdg-open", document});
#endif
}

fs::path find_on_path(const std::string& name) {
    if (name.empty()) return {};
    auto runnable = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (has_separator(name)) return runnable(name) ? fs::path(name) : fs::path{};
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
        if (runnable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}
#endif
}  // namespace platform
