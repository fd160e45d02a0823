// A small tool for the Windows suite to start through run_tool and start_tool.
//   test_tool args A B ...      prints each argument after "args" as CommandLineToArgvW parsed
//                               it, in UTF-8, one per line
//   test_tool args-to PATH A B ...
//                               writes each argument after PATH as CommandLineToArgvW parsed it,
//                               its UTF-16 units unchanged, each ended by a NUL unit, to the file
//                               PATH (for a program started with no standard handles to print to);
//                               the file appears whole, written beside it and then moved there
//   test_tool spew BYTES        writes BYTES to stdout and to stderr, in alternating pieces
//   test_tool exit CODE         writes "out" and "err" and exits with CODE
//   test_tool sleep SECONDS     sleeps
//   test_tool orphan            starts "test_tool sleep 60" sharing its output handles, prints
//                               its process id and exits at once
//   test_tool touch-later PATH  sleeps a second, then creates the file PATH
//   test_tool console-cp LINE   runs the command line LINE in its own console, waits for it, and
//                               prints that console's output code page before and after
//   test_tool hold-lock NAME SECONDS
//                               takes the named mutex NAME (waiting for it), holds it for
//                               SECONDS and ends without releasing it
//   test_tool hold-open PATH SECONDS
//                               opens the file PATH for reading, sharing only reading, and keeps it
//                               open for SECONDS
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

void write(HANDLE stream, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2) return 100;
    std::wstring mode = argv[1];
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);

    if (mode == L"args") {
        for (int i = 2; i < count; ++i) write(out, utf8(argv[i]) + "\n");
    } else if (mode == L"args-to" && count >= 3) {
        std::wstring units;
        for (int i = 3; i < count; ++i) units += std::wstring(argv[i]) + L'\0';
        const std::wstring partial = std::wstring(argv[2]) + L".partial";
        HANDLE file =
            CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 107;
        DWORD written = 0;
        WriteFile(file, units.data(), static_cast<DWORD>(units.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
        if (!MoveFileExW(partial.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING)) return 108;
    } else if (mode == L"spew" && count == 3) {
        long long remaining = _wtoi64(argv[2]);
        // Pieces larger than a pipe buffer, so that a reader serving one stream at a time blocks.
        const std::string out_piece(100000, 'o'), err_piece(100000, 'e');
        while (remaining > 0) {
            std::size_t size = remaining < 100000 ? static_cast<std::size_t>(remaining) : 100000;
            write(out, out_piece.substr(0, size));
            write(err, err_piece.substr(0, size));
            remaining -= static_cast<long long>(size);
        }
    } else if (mode == L"exit" && count == 3) {
        write(out, "out");
        write(err, "err");
        return _wtoi(argv[2]);
    } else if (mode == L"sleep" && count == 3) {
        Sleep(static_cast<DWORD>(_wtof(argv[2]) * 1000));
    } else if (mode == L"orphan") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" sleep 60";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &child))
            return 101;
        write(out, std::to_string(child.dwProcessId));
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    } else if (mode == L"touch-later" && count == 3) {
        Sleep(1000);
        HANDLE file =
            CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 102;
        CloseHandle(file);
    } else if (mode == L"console-cp" && count == 3) {
        const UINT before = GetConsoleOutputCP();
        std::wstring command = argv[2];
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &child))
            return 103;
        WaitForSingleObject(child.hProcess, 120000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        write(out, std::to_string(before) + " " + std::to_string(GetConsoleOutputCP()) + "\n");
    } else if (mode == L"hold-lock" && count == 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        if (!mutex) return 104;
        // Waits: a test that looks whether the lock is held yet may hold it for that moment.
        const DWORD waited = WaitForSingleObject(mutex, 10000);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return 105;
        Sleep(static_cast<DWORD>(_wtof(argv[3]) * 1000));
    } else if (mode == L"hold-open" && count == 4) {
        // Retries: a test that looks whether the file is held yet may have it open for writing.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
            file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) Sleep(50);
        }
        if (file == INVALID_HANDLE_VALUE) return 106;
        Sleep(static_cast<DWORD>(_wtof(argv[3]) * 1000));
        CloseHandle(file);
    } else {
        return 100;
    }
    LocalFree(argv);
    return 0;
}
