/*
 * Tests the process runner on POSIX, with sh and standard tools as children, plus the
 * creation-flag rule, which is checked on every platform. Each run_process test checks the
 * result's out, err, exit_code, timed_out and stopped fields. Tests involving a grandchild have
 * the shell write its pid to a file, which read_pid polls, and ends_soon then watches /proc until
 * that process stops running. Time bounds in each test catch a runner that waits for a limit or
 * for a leftover process instead of returning.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "platform/process.hpp"
#include "support.hpp"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whatever is requested, the no-window bit is OR'd in and the other bits are kept; asking for it
// already still leaves it set once.
TEST(CreationFlags, NoWindowIsAddedToWhateverTheCallerAsked) {
    // Spelled as a number because windows.h is not included on every platform this test builds on.
    constexpr std::uint32_t kNoWindow = 0x08000000u;
    struct Case { std::uint32_t requested, effective; };
    for (auto [requested, effective] : {Case{0, kNoWindow}, {0x10, 0x10 | kNoWindow},
                                        {0x200 | 0x4, 0x204 | kNoWindow}, {kNoWindow, kNoWindow}})
        EXPECT_EQ(platform::effective_creation_flags(requested), effective) << requested;
}

#ifndef _WIN32
namespace {
// Reads a pid a shell wrote, waiting a little for the file to appear.
pid_t read_pid(const fs::path& file) {
    // 500 tries of 10 ms give about five seconds; returns 0 when no parsable pid appears, which
    // callers reject with ASSERT_GT.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::string text;
        if (std::getline(in, text))
            if (auto pid = common::parse_int(text)) return static_cast<pid_t>(*pid);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// Gone, or a zombie waiting for its adopter: either way no longer running.
bool running(pid_t pid) {
    // The state letter sits two characters after the closing parenthesis of the command name;
    // rfind is used because the name itself may contain parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file means the process no longer exists.
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ends_soon(pid_t pid) {
    // Polls up to 300 times at 10 ms, about three seconds.
    for (int i = 0; i < 300 && running(pid); ++i) std::this_thread::sleep_for(10ms);
    return !running(pid);
}

// Only the time limit is set; every other option keeps its default.
platform::ProcessOptions limit(std::chrono::milliseconds time_limit) {
    platform::ProcessOptions options;
    options.time_limit = time_limit;
    return options;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
    // The final printf without a newline checks that a last partial line is kept.
    auto r = platform::run_process({"sh", "-c", "echo out; echo err >&2; printf tail; exit 3"});
    EXPECT_EQ(r.out, "out\ntail");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.timed_out);

    // A child ended by SIGKILL must report -1 and must not count as timed out.
    auto killed = platform::run_process({"sh", "-c", "kill -9 $$"});
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_FALSE(killed.timed_out);
}

// printf repeats its format for each argument, so each arrives in angle brackets. Empty strings,
// quotes, backslashes, shell characters, tabs and newlines must pass through with no shell or
// quoting in between.
TEST(RunProcess, ArgumentsReachTheChildUnchanged) {
    std::vector<std::string> args{"two words", "", "quote \" inside", "'single'", "back\\slash\\",
                                  "Zeichnung ä ö ü – 図面", "$HOME `x` *", "tab\there", "new\nline"};
    std::vector<std::string> argv{"printf", "<%s>"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string want;
    for (const auto& a : args) want += "<" + a + ">";
    auto r = platform::run_process(argv);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(RunProcess, BothPipesFullDoNotDeadlock) {
    // A megabyte on standard error first: a reader that waited on standard output alone would
    // leave the child blocked on a full pipe for ever.
    auto start = std::chrono::steady_clock::now();
    // 1048576 bytes per stream, matching 1 << 20 below; the 20 s limit keeps a deadlock from
    // hanging the suite, and the 10 s check catches a slow near-miss.
    auto r = platform::run_process(
        {"sh", "-c", "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o"},
        limit(20s));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(1 << 20, 'o'));
    EXPECT_EQ(r.err, std::string(1 << 20, 'e'));
    EXPECT_LT(seconds_since(start), 10);
}

// The shell starts a background sleep and waits for it. At 300 ms the limit must end both, and the
// result must report timed_out with exit_code -1.
TEST(RunProcess, TimeLimitEndsTheChildAndItsOwnChildren) {
    fs::path pidfile = testsupport::fresh_dir("proc-limit-") / "pid";
    auto start = std::chrono::steady_clock::now();
    auto r = platform::run_process({"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidfile.string()},
                                   limit(300ms));
    EXPECT_LT(seconds_since(start), 5);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -1);
    pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_soon(grandchild)) << "the child's own child survived the limit";
}

TEST(RunProcess, ReturnsWhenTheChildEndsEvenIfItsChildKeepsThePipe) {
    // The background sleep inherits standard output; the call must not wait for it, and it must
    // not outlive the call (LibreOffice's launcher leaves its worker process behind this way).
    fs::path pidfile = testsupport::fresh_dir("proc-leftover-") / "pid";
    auto start = std::chrono::steady_clock::now();
    // Here the shell echoes and exits at once while the sleep still holds both pipes open, so
    // returning within five seconds shows the call did not wait for the pipes to close.
    auto r = platform::run_process({"sh", "-c", "sleep 30 & echo $! > \"$1\"; echo done", "sh", pidfile.string()});
    EXPECT_LT(seconds_since(start), 5);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "done\n");
    pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_soon(grandchild));
}

// Another thread calls terminate_running_children 300 ms in, while run_process blocks on a 30
// second sleep. The child must end with -1, and the result must not claim a time limit.
TEST(RunProcess, TerminateRunningChildrenEndsTheCurrentChild) {
    auto start = std::chrono::steady_clock::now();
    std::thread closer([] {
        std::this_thread::sleep_for(300ms);
        platform::terminate_running_children();
    });
    auto r = platform::run_process({"sleep", "30"});
    closer.join();
    EXPECT_LT(seconds_since(start), 5);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_FALSE(r.timed_out);
}

// Both shells trap TERM: one exits when asked, the other writes its note and keeps looping.
// Setting the stop flag must deliver TERM, shown by the note, and then end the child in both
// cases.
TEST(RunProcess, StopFlagAsksTheChildToEndThenEndsIt) {
    struct Case {
        const char* what;
        const char* on_term;
        const char* note;  // what the child wrote when asked
    };
    const Case cases[] = {
        {"a child that ends when asked", "echo asked > \"$1\"; exit 0", "asked\n"},
        {"a child that ignores the request", "echo ignored > \"$1\"", "ignored\n"},
    };
    for (const auto& c : cases) {
        fs::path note = testsupport::fresh_dir("proc-stop-") / "note";
        // The runner reads the flag through a pointer, so the flag must outlive the call; a new
        // one is made for each case.
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stop.store(true);
        });
        // 60 s is far beyond the 10 s bound below, so the end must come from the flag and not from
        // the limit.
        platform::ProcessOptions options = limit(60s);
        options.stop = &stop;
        auto start = std::chrono::steady_clock::now();
        auto r = platform::run_process(
            {"sh", "-c", std::string("trap '") + c.on_term + "' TERM; while :; do sleep 0.05; done", "sh", note.string()},
            options);
        stopper.join();
        EXPECT_LT(seconds_since(start), 10) << c.what;
        EXPECT_TRUE(r.stopped) << c.what;
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, -1) << c.what;  // even a child that chose its own status was ended
        std::ifstream in(note);
        // The note proves TERM was sent before the child was ended.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.note) << c.what;
    }
}

TEST(RunProcess, RunsInTheGivenWorkingDirectory) {
    // canonical resolves symbolic links in the temporary path, since pwd -P prints the physical
    // folder.
    fs::path dir = fs::canonical(testsupport::fresh_dir("proc-cwd-"));
    platform::ProcessOptions options;
    options.working_directory = dir;
    auto r = platform::run_process({"pwd", "-P"}, options);
    EXPECT_EQ(r.out, dir.string() + "\n");
}

// Four programs that cannot start: an unknown name, a missing file, a file without execute
// permission and a folder. run_process and start_detached must both throw with the program named,
// and an empty argv must throw as well.
TEST(RunProcess, AProgramThatCannotStartThrowsNamingIt) {
    fs::path dir = testsupport::fresh_dir("proc-missing-");
    fs::path not_executable = dir / "plain.txt";
    std::ofstream(not_executable) << "echo hi\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& program : {std::string("linaform-no-such-program"), (dir / "absent").string(),
                                       not_executable.string(), dir.string()}) {
        try {
            platform::run_process({program, "x"});
            ADD_FAILURE() << program << " started";
        } catch (const common::Error& e) {
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos) << e.what();
        }
        try {
            platform::start_detached({program});
            ADD_FAILURE() << program << " started detached";
        } catch (const common::Error& e) {
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(platform::run_process({}), common::Error);
}

// The detached shell sleeps a second before writing its pid, so returning in under 0.8 s shows no
// wait. waitpid with WNOHANG must then find no child at all (ECHILD), meaning nothing was left to
// reap.
TEST(StartDetached, StartsWithoutWaitingAndLeavesNoZombie) {
    fs::path marker = testsupport::fresh_dir("proc-detached-") / "ran";
    auto start = std::chrono::steady_clock::now();
    platform::start_detached({"sh", "-c", "sleep 1; echo $$ > \"$1\"", "sh", marker.string()});
    EXPECT_LT(seconds_since(start), 0.8) << "start_detached waited for the program";
    EXPECT_GT(read_pid(marker), 0) << "the program did not run";
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of ours is left to reap";
}

// Bare names are looked up on PATH and an absolute path is taken as given. A file without execute
// permission and a folder give an empty path.
TEST(FindOnPath, FindsExecutablesAndOnlyThem) {
    fs::path plain = testsupport::fresh_dir("proc-path-") / "plain";
    std::ofstream(plain) << "x";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::find_on_path("sh").filename(), "sh");
    EXPECT_TRUE(platform::find_on_path("linaform-no-such-program").empty());
    EXPECT_EQ(platform::find_on_path("/bin/sh"), fs::path("/bin/sh"));
    EXPECT_TRUE(platform::find_on_path(plain.string()).empty());
    EXPECT_TRUE(platform::find_on_path(plain.parent_path().string()).empty());
}
#endif
