// The program the Windows process tests start, so they depend on nothing the machine may lack.
//
//   args A...          prints each argument as <A> in UTF-8, once as the C runtime split the
//                      command line and once as CommandLineToArgvW did, a line each
//   streams OUT ERR N  writes OUT to standard output, ERR to standard error, exits with N
//   flood N            writes N bytes to standard error, then N to standard output
//   console            prints "window" when it has a console window, else "no window"
//   cwd                prints its working directory in UTF-8
//   sleep MS           sleeps
//   pidfile FILE MS    writes its own process id to FILE, then sleeps
//   grandchild FILE    starts "sleep 60000" as its own child (which inherits both streams),
//                      writes that child's process id to FILE, then sleeps for a minute
//   leave FILE         the same, but prints "done" and exits at once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void write(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0) return;
        done += n;
    }
}

unsigned long number(const wchar_t* text) { return std::wcstoul(text, nullptr, 10); }

bool write_pid(const wchar_t* pid_file, DWORD pid) {
    std::string id = std::to_string(pid);
    HANDLE f = CreateFileW(pid_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(f, id.data(), static_cast<DWORD>(id.size()), &n, nullptr) && n == id.size();
    CloseHandle(f);
    return ok;
}

// Starts this program again as "sleep 60000" with both streams inherited, and writes its id.
bool start_grandchild(const wchar_t* pid_file) {
    wchar_t self[MAX_PATH * 4];
    DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (len == 0 || len >= MAX_PATH * 4) return false;
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 60000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return write_pid(pid_file, pi.dwProcessId);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"args") {
        std::string crt, shell;
        for (int i = 2; i < argc; ++i) crt += "<" + utf8(argv[i]) + ">";
        int count = 0;
        wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 2; split && i < count; ++i) shell += "<" + utf8(split[i]) + ">";
        if (split) LocalFree(split);
        write(STD_OUTPUT_HANDLE, crt + "\n" + shell + "\n");
        return 0;
    }
    if (command == L"streams" && argc == 5) {
        write(STD_OUTPUT_HANDLE, utf8(argv[2]));
        write(STD_ERROR_HANDLE, utf8(argv[3]));
        return static_cast<int>(number(argv[4]));
    }
    if (command == L"flood" && argc == 3) {
        auto n = static_cast<size_t>(number(argv[2]));
        write(STD_ERROR_HANDLE, std::string(n, 'e'));
        write(STD_OUTPUT_HANDLE, std::string(n, 'o'));
        return 0;
    }
    if (command == L"console") {
        write(STD_OUTPUT_HANDLE, GetConsoleWindow() ? "window" : "no window");
        return 0;
    }
    if (command == L"cwd") {
        wchar_t dir[MAX_PATH * 4];
        DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, dir);
        write(STD_OUTPUT_HANDLE, utf8(std::wstring(dir, n)));
        return 0;
    }
    if (command == L"sleep" && argc == 3) {
        Sleep(number(argv[2]));
        return 0;
    }
    if (command == L"pidfile" && argc == 4) {
        if (!write_pid(argv[2], GetCurrentProcessId())) return 2;
        Sleep(number(argv[3]));
        return 0;
    }
    if ((command == L"grandchild" || command == L"leave") && argc == 3) {
        if (!start_grandchild(argv[2])) return 2;
        if (command == L"leave") {
            write(STD_OUTPUT_HANDLE, "done\n");
            return 0;
        }
        Sleep(60000);
        return 0;
    }
    write(STD_ERROR_HANDLE, "unknown command\n");
    return 64;
}
