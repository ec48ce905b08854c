// platform/process.hpp — the one routine through which the program starts child processes.
//
// No shell is involved: the argument vector reaches the child unchanged. Standard output and
// error are read together, so a child that fills one pipe never blocks. When the time limit
// passes, the child and every process it started are ended (a process group on POSIX, a job
// object on Windows): LibreOffice's launcher starts a second process that must not survive.
// On Windows, CREATE_NO_WINDOW is added to whatever creation flags the caller asks for.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {
struct ProcessOptions {
    std::chrono::milliseconds time_limit{std::chrono::hours(1)};
    std::uint32_t creation_flags = 0;         // Windows process-creation flags; ignored elsewhere
    std::filesystem::path working_directory;  // empty: the caller's
    // When it turns true the child is ended as at the time limit (asked first, then killed after
    // a short grace); looked at every few milliseconds. Null: never.
    const std::atomic<bool>* stop = nullptr;
};

struct ProcessResult {
    int exit_code = -1;     // the child's status; -1 when it was ended by a signal or the limit
    bool timed_out = false; // the limit passed and the child (with its own children) was ended
    bool stopped = false;   // ended because ProcessOptions::stop turned true
    std::string out;        // standard output, as bytes (UTF-8 text in practice)
    std::string err;        // standard error
};

// Runs argv[0] (looked up on PATH when it holds no separator) and waits for it.
// Throws common::Error when the program cannot be started (it does not exist, is not executable).
// Returns when the child ends; whatever it left running is ended then too (as closing a job
// object does on Windows), so a leftover holding the output pipes never keeps the caller waiting.
// Past the limit the child's group is asked to stop, and killed after a short grace.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The flags actually passed to CreateProcess for a caller's flags (adds CREATE_NO_WINDOW).
std::uint32_t effective_creation_flags(std::uint32_t requested);

// Starts a program without waiting for it (the system's opener for the user guide).
// Throws common::Error when it cannot be started.
void start_detached(const std::vector<std::string>& argv);

// Opens a document or address with the system's default application
// (Windows: default action; macOS: "open"; elsewhere "xdg-open"). Does not wait.
void open_with_system(const std::string& document);

// Looks a command name up on the executable search path; empty when not found.
std::filesystem::path find_on_path(const std::string& name);

// Ends the process group of the child currently being run, if any. Safe to call from a
// signal handler or another thread; used when the program is interrupted or its window closes.
void terminate_running_children() noexcept;

// From now on run_process and start_detached throw instead of starting anything: the program is
// being interrupted, and a child started now would outlive it. Safe to call from a signal handler.
void refuse_new_children() noexcept;
}  // namespace platform
