// The process routine on Windows, against a small child program of our own that sits beside the
// test program (tests/platform/child): what the POSIX tests check with sh, checked here with it.
#ifdef _WIN32
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// u8string gives UTF-8 whatever the system code page is, which string() on Windows would not.
std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// The child program must be built next to the test executable under this name.
std::string child() { return utf8(platform::executable_path().parent_path() / "linaform-test-child.exe"); }

platform::ProcessOptions limit(std::chrono::milliseconds time_limit) {
    platform::ProcessOptions options;
    options.time_limit = time_limit;
    return options;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process id the child wrote, waiting a little for the file to appear.
DWORD read_pid(const fs::path& file) {
    // About five seconds of 10 ms polls; returns 0 when nothing parsable appears.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::string text;
        if (std::getline(in, text))
            if (auto pid = common::parse_int(text)) return static_cast<DWORD>(*pid);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// True when the process has ended within a few seconds (or is gone already).
bool ends_soon(DWORD pid) {
    // Waiting needs only SYNCHRONIZE; a process that cannot be opened is treated as already gone.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    // Waits up to three seconds for the process handle to signal that the process ended.
    bool ended = WaitForSingleObject(h, 3000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}
}  // namespace

// The child echoes its next two arguments to the two streams and exits with the last one. CR LF
// must come through untranslated, empty output must stay empty, non-ASCII UTF-8 bytes must
// survive, and 255 must come back as the exit code.
TEST(WindowsProcess, CapturesBothStreamsAndTheExitStatus) {
    struct Case { std::string out, err; int code; };
    for (const auto& c : {Case{"out\r\ntail", "err\n", 3}, {"", "", 0}, {"\xc3\xa4 \xe5\x9b\xb3", "x", 255}}) {
        auto r = platform::run_process({child(), "streams", c.out, c.err, std::to_string(c.code)});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST(WindowsProcess, ArgumentsReachTheChildUnchanged) {
    // Both ways a Windows program splits its command line must give back every argument.
    std::vector<std::string> args{"two words", "", "quote \" inside", "\"", "'single'", "back\\slash\\",
                                  "C:\\Program Files\\", "trailing\\\\\"", "Zeichnung \xc3\xa4 \xc3\xb6 \xe2\x80\x93 "
                                  "\xe5\x9b\xb3\xe9\x9d\xa2", "%PATH% ^& | < > *", "tab\there", "new\nline"};
    // The child prints the arguments twice, split once by the C runtime and once by
    // CommandLineToArgvW, so the same bracketed line is expected twice.
    std::vector<std::string> argv{child(), "args"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string want;
    for (const auto& a : args) want += "<" + a + ">";
    auto r = platform::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, want + "\n" + want + "\n");
}

// The child writes 1 MiB to standard error before any standard output, as the shell does in the
// POSIX test.
TEST(WindowsProcess, BothPipesFullDoNotDeadlock) {
    auto start = std::chrono::steady_clock::now();
    auto r = platform::run_process({child(), "flood", "1048576"}, limit(20s));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(1 << 20, 'o'));
    EXPECT_EQ(r.err, std::string(1 << 20, 'e'));
    EXPECT_LT(seconds_since(start), 10);
}

// The child starts a copy of itself that sleeps a minute, then sleeps too; the 5 s limit must end
// both.
TEST(WindowsProcess, TimeLimitEndsTheChildAndItsOwnChild) {
    fs::path pidfile = testsupport::fresh_dir("proc-limit-") / "pid";
    auto start = std::chrono::steady_clock::now();
    // Long enough for a loaded machine to start the grandchild; far below its minute of sleep.
    auto r = platform::run_process({child(), "grandchild", utf8(pidfile)}, limit(5s));
    // 20 s leaves room for the 5 s limit plus slow process start and is still far below the
    // child's minute.
    EXPECT_LT(seconds_since(start), 20);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -1);
    DWORD grandchild = read_pid(pidfile);
    ASSERT_NE(grandchild, 0u);
    EXPECT_TRUE(ends_soon(grandchild)) << "the child's own child survived the limit";
}

// leave starts the grandchild with inherited stream handles, prints done and exits. The call must
// return then, not after the grandchild's minute, and the grandchild must not outlive it.
TEST(WindowsProcess, ReturnsWhenTheChildEndsEvenIfItsChildKeepsThePipe) {
    fs::path pidfile = testsupport::fresh_dir("proc-leftover-") / "pid";
    auto start = std::chrono::steady_clock::now();
    auto r = platform::run_process({child(), "leave", utf8(pidfile)});
    EXPECT_LT(seconds_since(start), 10);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "done\n");
    DWORD grandchild = read_pid(pidfile);
    ASSERT_NE(grandchild, 0u);
    EXPECT_TRUE(ends_soon(grandchild)) << "the child's own child outlived the call";
}

// 500 ms in, the other thread ends the running child; exit_code -1 without timed_out tells this
// apart from a limit.
TEST(WindowsProcess, TerminateRunningChildrenEndsTheCurrentChild) {
    auto start = std::chrono::steady_clock::now();
    std::thread closer([] {
        std::this_thread::sleep_for(500ms);
        platform::terminate_running_children();
    });
    auto r = platform::run_process({child(), "sleep", "30000"});
    closer.join();
    EXPECT_LT(seconds_since(start), 10);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_FALSE(r.timed_out);
}

TEST(WindowsProcess, NoConsoleWindowWhateverFlagsTheCallerAsked) {
    // The program runs from a console here; a child that got a console window would flash one
    // up in front of the user each time LibreOffice or a worker starts.
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(CREATE_NEW_PROCESS_GROUP),
                                static_cast<std::uint32_t>(BELOW_NORMAL_PRIORITY_CLASS)}) {
        platform::ProcessOptions options;
        options.creation_flags = flags;
        auto r = platform::run_process({child(), "console"}, options);
        EXPECT_EQ(r.exit_code, 0) << flags;
        EXPECT_EQ(r.out, "no window") << flags;
    }
}

TEST(WindowsProcess, RunsInAGivenWorkingDirectoryWithANonAsciiName) {
    fs::path dir = testsupport::fresh_dir("proc-cwd-") / fs::path(u8"Zeichnungen \u00e4\u00f6 \u56f3\u9762");
    fs::create_directory(dir);
    platform::ProcessOptions options;
    options.working_directory = dir;
    auto r = platform::run_process({child(), "cwd"}, options);
    EXPECT_EQ(r.exit_code, 0);
    // fs::equivalent compares the folder itself rather than its spelling, after turning the
    // printed UTF-8 back into a path.
    EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(r.out.begin(), r.out.end())), dir)) << r.out;
}

// An unknown name, a missing .exe, a text file named .exe and a folder must each fail in both
// run_process and start_detached, with the name in the message.
TEST(WindowsProcess, AProgramThatCannotStartThrowsNamingIt) {
    fs::path dir = testsupport::fresh_dir("proc-missing-");
    fs::path not_a_program = dir / "plain.exe";
    std::ofstream(not_a_program) << "not a program\n";
    for (const std::string& program :
         {std::string("linaform-no-such-program"), utf8(dir / "absent.exe"), utf8(not_a_program), utf8(dir)}) {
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

// A path without an extension finds the .exe beside it and cmd comes through PATH, while an
// unknown name and a folder give an empty path.
TEST(WindowsProcess, FindsProgramsWithOrWithoutTheirExtension) {
    fs::path self = platform::executable_path();
    fs::path found = platform::find_on_path(utf8(self.parent_path() / "linaform-test-child"));
    EXPECT_TRUE(fs::equivalent(found, self.parent_path() / "linaform-test-child.exe")) << found;
    EXPECT_FALSE(platform::find_on_path("cmd").empty());  // from the system folder, through PATH
    EXPECT_TRUE(platform::find_on_path("linaform-no-such-program").empty());
    EXPECT_TRUE(platform::find_on_path(utf8(self.parent_path())).empty());
}

TEST(WindowsProcess, OpeningAMissingDocumentFailsWithItsName) {
    // The user guide's button shows this message when the guide is not beside the program.
    fs::path missing = testsupport::fresh_dir("proc-open-") / fs::path(u8"Handbuch \u00e4.docx");
    // The name has a space and a non-ASCII letter, so the message must carry it as UTF-8.
    try {
        platform::open_with_system(utf8(missing));
        ADD_FAILURE() << "a missing document was opened";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find(utf8(missing)), std::string::npos) << e.what();
    }
}

// The child writes its pid and sleeps a minute, so returning within 10 s shows no wait. A
// zero-timeout wait that returns WAIT_TIMEOUT shows the child is still running, and it is then
// ended so it does not outlive the test.
TEST(WindowsProcess, StartDetachedDoesNotWait) {
    fs::path pidfile = testsupport::fresh_dir("proc-detached-") / "pid";
    auto start = std::chrono::steady_clock::now();
    platform::start_detached({child(), "pidfile", utf8(pidfile), "60000"});
    EXPECT_LT(seconds_since(start), 10) << "start_detached waited for the program";
    DWORD pid = read_pid(pidfile);
    ASSERT_NE(pid, 0u) << "the program did not run";
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended already";
    TerminateProcess(h, 0);
    CloseHandle(h);
}
#endif
