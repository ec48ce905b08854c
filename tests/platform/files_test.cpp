/*
 * Tests the platform file helpers: temporary folders that remove themselves, file URIs, the
 * executable's own path, whole-file reads, atomic file replacement, and the interrupt cleanup that
 * ties temporary folders to child processes. Most tests work in a folder from
 * testsupport::fresh_dir and compare results with what std::filesystem reports. On POSIX, failures
 * are forced with a file size limit and with folder permissions. The two interrupt tests run the
 * code in a forked copy of the test program, which reports back through its exit status and leaves
 * with _exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support.hpp"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Lists the file names directly inside dir, sorted so comparisons do not depend on iteration
// order; used to show that no temporary file was left beside a target.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps line endings as written; the temporary stream is flushed and closed at the end
// of the statement, so the file is complete before the next line runs.
void write_plain(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
}  // namespace

// Two folders made with the same prefix must differ, lie in the system temporary folder and start
// with the prefix, and each must vanish with its nested content when it goes out of scope.
TEST(TempDir, NamedWithThePrefixAndRemovedWithItsContents) {
    // Declared outside the scope so the path can still be checked after a's destructor has run.
    fs::path kept;
    {
        platform::TempDir a("linaform-test-"), b("linaform-test-");
        kept = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_directory(a.path()));
        // Without the trailing separator Windows gives the temporary folder, which the runtime's
        // file comparison does not accept.
        EXPECT_TRUE(fs::equivalent(a.path().parent_path(), (fs::temp_directory_path() / "x").parent_path()));
        // rfind starting at position 0 can only match at the start, so this checks that the name
        // begins with the prefix.
        EXPECT_EQ(a.path().filename().string().rfind("linaform-test-", 0), 0u);
        // Nested folders holding a file make sure removal is recursive, not just of an empty
        // folder.
        fs::create_directories(a.path() / "profile" / "user");
        write_plain(a.path() / "profile" / "user" / "registry.xcu", "x");
    }
    // The destructor ran at the closing brace, so the folder and everything under it must be gone.
    EXPECT_FALSE(fs::exists(kept));
}


// The expected URIs percent-encode spaces, reserved characters and each UTF-8 byte of non-ASCII
// characters. They keep unreserved characters, use forward slashes and resolve dot segments.
TEST(FileUri, AbsoluteEscapedAndWithForwardSlashes) {
#ifdef _WIN32
    EXPECT_EQ(platform::file_uri(fs::path(L"C:\\Users\\J\u00f6rg\\my profile")),
              "file:///C:/Users/J%C3%B6rg/my%20profile");
#else
    struct Case { const char* path; const char* uri; };
    // Each Case is unpacked by structured binding; the input path is printed with any mismatch.
    for (auto [path, uri] : {Case{"/tmp/lo profile", "file:///tmp/lo%20profile"},
                             {"/tmp/Zeichnung \u00e4\u00f6/\u56f3", "file:///tmp/Zeichnung%20%C3%A4%C3%B6/%E5%9B%B3"},
                             {"/tmp/a#b?c%d&e;f:g", "file:///tmp/a%23b%3Fc%25d%26e%3Bf%3Ag"},
                             {"/tmp/x/../y/./z", "file:///tmp/y/z"},
                             {"/tmp/keep-._~", "file:///tmp/keep-._~"}})
        EXPECT_EQ(platform::file_uri(path), uri) << path;
    // A relative path is made absolute against the current folder.
    std::string relative = platform::file_uri("profile");
    // Comparing with the URI of the explicit absolute path avoids hard-coding the folder the tests
    // run in.
    EXPECT_EQ(relative, platform::file_uri(fs::current_path() / "profile"));
    EXPECT_EQ(relative.rfind("file:///", 0), 0u);
#endif
}

// The stem, not the filename, is compared so the check holds with or without an .exe extension.
TEST(ExecutablePath, IsTheRunningTestProgram) {
    fs::path self = platform::executable_path();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.stem(), "test_platform");
    EXPECT_TRUE(fs::is_regular_file(self));
}

TEST(ReadFile, ReturnsEveryByteAndNamesAMissingFile) {
    fs::path dir = testsupport::fresh_dir("files-read-");
    // The explicit length 6 keeps the embedded NUL, which the C-string constructor would stop at.
    // The NUL, CR LF and a 0xff byte, followed by 200000 more bytes, make truncation or
    // line-ending translation show up as a mismatch.
    std::string content("a\0b\r\n\xff", 6);
    content += std::string(200000, 'z');
    write_plain(dir / "data.bin", content);
    EXPECT_EQ(platform::read_file(dir / "data.bin"), content);
    // Both a missing file and a folder must throw common::Error with the path in its message.
    for (const fs::path& bad : {dir / "absent.txt", dir})
        try {
            platform::read_file(bad);
            ADD_FAILURE() << bad << " was read";
        } catch (const common::Error& e) {
            EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
        }
}

TEST(WriteFileAtomically, CreatesAndReplaces) {
    fs::path dir = testsupport::fresh_dir("files-write-");
    // A name with a space and a non-ASCII letter checks that the temporary and final paths keep
    // their encoding.
    fs::path target = dir / "Zeichnung \u00e4.dxf";
    platform::write_file_atomically(target, "first");
    EXPECT_EQ(platform::read_file(target), "first");
    // Length 7 keeps the trailing NUL as part of the content.
    platform::write_file_atomically(target, std::string("second\0", 7));
    EXPECT_EQ(platform::read_file(target), std::string("second\0", 7));
    platform::write_file_atomically(target, "");
    EXPECT_EQ(platform::read_file(target), "");
    // After creating, replacing and truncating, only the target is listed, so no temporary file
    // stays behind on success.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{target.filename().string()});
}

#ifndef _WIN32
// There are four failures: a folder as target, a missing parent folder, a write cut short by a
// size limit and, when not root, a read-only folder. Each must throw and leave the old files and
// the folder listing as they were.
TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    fs::path dir = testsupport::fresh_dir("files-fail-");
    fs::path good = dir / "drawing.dxf";
    write_plain(good, "old content");
    fs::create_directory(dir / "folder.dxf");
    write_plain(dir / "folder.dxf" / "inside", "x");

    // A target that is a folder: the write succeeds, the rename cannot.
    EXPECT_THROW(platform::write_file_atomically(dir / "folder.dxf", "new"), common::Error);
    // A folder that does not exist: nothing can be written at all.
    EXPECT_THROW(platform::write_file_atomically(dir / "absent" / "x.dxf", "new"), common::Error);

    // The disk fills up half way: simulated with a file size limit, which makes write() fail.
    struct rlimit old_limit {};
    // The old limit is saved so the process can get it back after the simulated full disk.
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring it
    // makes write() fail with an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the 100000 bytes below go far past 4096, so the write fails
    // part way.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        platform::write_file_atomically(good, std::string(100000, 'n'));
        ADD_FAILURE() << "the write past the limit succeeded";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find(good.string()), std::string::npos) << e.what();
    }
    // The limit and the handler are restored so the rest of the tests in this process run without
    // the cap.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(platform::read_file(good), "old content");
    EXPECT_EQ(platform::read_file(dir / "folder.dxf" / "inside"), "x");
    // Only the two original entries remain, so no failed attempt left a temporary file.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"drawing.dxf", "folder.dxf"}));

    if (geteuid() != 0) {  // permissions do not stop root
        // Read and search but no write on the folder, so no new file can be created inside it.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(platform::write_file_atomically(good, "new"), common::Error);
        // Write access is given back before the old content is checked.
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(platform::read_file(good), "old content");
    }
}

// Owner rwx plus group read must survive replacement. Masking with perms::all drops everything but
// the nine permission bits before comparing.
TEST(WriteFileAtomically, KeepsThePermissionsOfTheReplacedFile) {
    fs::path target = testsupport::fresh_dir("files-mode-") / "script.sh";
    write_plain(target, "old");
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read);
    platform::write_file_atomically(target, "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read);
}

TEST(InterruptCleanup, TheWindowClosingRemovesLiveFoldersAndStartsNoMoreChildren) {
    // In a process of its own: afterwards that process refuses to start children.
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Each broken expectation adds one, and the total becomes the exit status the parent
        // checks.
        int failures = 0;
        try {
            {
                platform::TempDir live("linaform-test-");
                write_plain(live.path() / "a.svg", "x");
                // Called while live still exists, so the folder must be removed now and not later
                // by the destructor.
                platform::cleanup_children_and_temp_dirs();
                // The bool adds 0 or 1.
                failures += fs::exists(live.path());
            }  // the destructor then finds nothing to remove
            try {
                // Starting a child must now throw; reaching the next line means one was started.
                platform::run_process({"true"});
                ++failures;
            } catch (const common::Error&) {
            }
        } catch (...) {
            _exit(99);  // never back into the test runner from a forked copy of it
        }
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    // Success is a normal exit with status 0; 99 means an unexpected exception in the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The forked child installs the handler, makes a temporary folder and blocks in run_process on a
// shell with a background sleep. The parent sends SIGTERM and expects status 130, the folder
// removed and the sleep ended.
TEST(InterruptCleanup, EndsTheChildGroupRemovesTempFoldersAndExits130) {
    fs::path dir = testsupport::fresh_dir("files-interrupt-");
    fs::path pidfile = dir / "grandchild", tempfile = dir / "tempdir";
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {  // stands in for the program being interrupted mid-conversion
        try {
            // Installed first, so a signal arriving at any later point reaches the cleanup
            // handler.
            platform::install_interrupt_cleanup();
            platform::TempDir temp("linaform-interrupt-");
            write_plain(temp.path() / "profile", "x");
            // The folder's path is handed out through a file, since the parent cannot see the
            // child's variables after fork.
            write_plain(tempfile, temp.path().string() + "\n");
            // The shell writes the background sleep's pid to the file passed as $1 and then waits,
            // so run_process stays blocked until the signal arrives.
            platform::run_process({"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidfile.string()});
        } catch (...) {
            _exit(99);  // never back into the test runner from a forked copy of it
        }
        _exit(0);  // not reached when the signal works
    }
    // Polls up to 500 times at 10 ms, about five seconds, for a non-empty first line; an empty
    // string means the line never came.
    auto wait_for_line = [](const fs::path& p) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(p);
            std::string line;
            if (std::getline(in, line) && !line.empty()) return line;
            std::this_thread::sleep_for(10ms);
        }
        return std::string();
    };
    std::string grandchild_text = wait_for_line(pidfile);
    fs::path temp = wait_for_line(tempfile);
    ASSERT_FALSE(grandchild_text.empty());
    ASSERT_FALSE(temp.empty());
    // Text that does not parse becomes 0, which the next assertion rejects.
    auto grandchild = static_cast<pid_t>(common::parse_int(grandchild_text).value_or(0));
    ASSERT_GT(grandchild, 0);

    // Sent only once both files exist, so the temporary folder and the grandchild are already in
    // place.
    kill(program, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(fs::exists(temp));
    bool gone = false;
    // Up to 300 polls of 10 ms. The grandchild counts as gone when kill with signal 0 fails or
    // /proc shows its state as Z, a zombie not yet reaped.
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = kill(grandchild, 0) != 0;
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string line;
        if (std::getline(stat, line) && line.find(") Z") != std::string::npos) gone = true;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the interrupted program's grandchild survived";
}
#endif
