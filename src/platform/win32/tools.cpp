// Running Windows tools: CreateProcessW on a built command line, never through cmd.exe.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "platform/win32/errors.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

using os::win32::UniqueHandle;

namespace os {
namespace {

[[noreturn]] void fail_start(const std::string& program, DWORD code) {
    throw ToolNotStarted("Cannot start '" + program + "': " + win32::system_message(code), code);
}

// The command line ends at a NUL, so an argument holding one would arrive cut short or be read
// as several.
void require_no_nul(const std::string& program, const std::vector<std::string>& args) {
    bool nul = program.find('\0') != std::string::npos;
    for (const std::string& argument : args) nul = nul || argument.find('\0') != std::string::npos;
    if (nul) fail_start(program, ERROR_INVALID_PARAMETER);
}

// "C:\Windows\System32\attrib.exe": a full path with a drive, which CreateProcessW is given as
// the program itself so that it searches nowhere.
bool is_full_drive_path(const std::string& program) {
    return program.size() > 3 && program[1] == ':' && (program[2] == '\\' || program[2] == '/');
}

// The read end of one output stream, read with overlapped I/O so that one thread can serve both
// streams: a tool that fills its stderr pipe while we wait on stdout would otherwise block.
class PipeReader {
public:
    PipeReader(UniqueHandle pipe, std::string& sink) : pipe_(std::move(pipe)), sink_(sink) {
        overlapped_.hEvent = event_.get();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // A read still in flight writes into buffer_: it must be over before the buffer goes.
    ~PipeReader() { cancel(); }

    bool ok() const { return pipe_ && event_; }
    bool pending() const { return pending_; }
    HANDLE event() const { return event_.get(); }

    // Reads until a read has to wait for the tool or the pipe has ended.
    void pump() {
        while (!ended_ && !pending_) {
            DWORD bytes = 0;
            if (ReadFile(pipe_.get(), buffer_.data(), buffer_size, &bytes, &overlapped_)) {
                sink_.append(buffer_.data(), bytes);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
            } else {
                ended_ = true;  // ERROR_BROKEN_PIPE: every writer has closed its end
            }
        }
    }

    // The event is set: collect the finished read and start the next.
    void completed() {
        DWORD bytes = 0;
        if (GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, FALSE)) {
            sink_.append(buffer_.data(), bytes);
        } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
            return;
        } else {
            ended_ = true;
        }
        pending_ = false;
        pump();
    }

    // The tool has exited. Everything it wrote is in the pipe by now, so take what is there
    // without waiting for the end of the stream: a process the tool started may still hold
    // the write end, and would keep us here for as long as it lives (or writes).
    void drain() {
        cancel();
        DWORD available = 0;
        if (ended_ || !PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return;
        while (available > 0) {
            DWORD bytes = 0;
            if (!ReadFile(pipe_.get(), buffer_.data(), std::min(available, buffer_size), &bytes,
                          &overlapped_) &&
                !(GetLastError() == ERROR_IO_PENDING &&
                  GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, TRUE)))
                return;
            sink_.append(buffer_.data(), bytes);
            available -= std::min(available, bytes);
        }
    }

    void cancel() {
        if (!pending_) return;
        CancelIoEx(pipe_.get(), &overlapped_);
        DWORD bytes = 0;
        // A read that finished before the cancel still delivered its bytes.
        if (GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, TRUE)) sink_.append(buffer_.data(), bytes);
        pending_ = false;
    }

private:
    UniqueHandle pipe_;
    UniqueHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped_{};
    std::string& sink_;
    bool pending_ = false;
    bool ended_ = false;
    static constexpr DWORD buffer_size = 64 * 1024;
    std::vector<char> buffer_ = std::vector<char>(buffer_size);
};

// An anonymous pipe cannot be read with overlapped I/O, so each stream gets a named pipe with a
// unique name; the tool's end is synchronous and inheritable.
bool make_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
    static std::atomic<unsigned long> serial{0};
    std::wstring name = L"\\\\.\\pipe\\brisvale-tool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(serial.fetch_add(1));
    read_end.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024, 64 * 1024,
        0, nullptr));
    if (!read_end) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    write_end.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(write_end);
}

UniqueHandle open_nul(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Starts the tool with the given standard handles, which are the only handles it inherits: a
// tool must not get hold of another tool's pipe that this process happens to have open.
PROCESS_INFORMATION create_process(const std::string& program, const std::vector<std::string>& args,
                                   HANDLE input, HANDLE output, HANDLE error) {
    // The list must not name a handle twice.
    HANDLE inherited[3];
    DWORD inherited_count = 0;
    for (HANDLE handle : {input, output, error}) {
        if (std::find(inherited, inherited + inherited_count, handle) == inherited + inherited_count)
            inherited[inherited_count++] = handle;
    }

    SIZE_T attributes_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
    std::string attributes_buffer(attributes_size, '\0');
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size))
        fail_start(program, GetLastError());
    struct Cleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~Cleanup() { DeleteProcThreadAttributeList(list); }
    } cleanup{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr))
        fail_start(program, GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = attributes;

    std::wstring command_line = win32::widen(win32::build_command_line(program, args));
    std::wstring application = win32::widen(program);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(is_full_drive_path(program) ? application.c_str() : nullptr, command_line.data(),
                        nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &startup.StartupInfo, &process))
        fail_start(program, GetLastError());
    return process;
}

std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

}  // namespace

ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    std::optional<double> timeout_seconds) {
    require_no_nul(program, args);
    ToolResult result;
    UniqueHandle out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
        fail_start(program, GetLastError());
    UniqueHandle input = open_nul(GENERIC_READ);
    if (!input) fail_start(program, GetLastError());

    PipeReader out(std::move(out_read), result.out);
    PipeReader err(std::move(err_read), result.err);
    if (!out.ok() || !err.ok()) fail_start(program, GetLastError());

    PROCESS_INFORMATION info = create_process(program, args, input.get(), out_write.get(), err_write.get());
    UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    // Only the tool may hold the write ends now.
    out_write.reset();
    err_write.reset();
    input.reset();

    ULONGLONG deadline = 0;
    if (timeout_seconds)
        deadline = GetTickCount64() + static_cast<ULONGLONG>(*timeout_seconds * 1000.0 + 0.5);

    out.pump();
    err.pump();
    for (;;) {
        HANDLE waits[3];
        PipeReader* readers[2];
        DWORD count = 0;
        for (PipeReader* reader : {&out, &err}) {
            if (reader->pending()) {
                readers[count] = reader;
                waits[count++] = reader->event();
            }
        }
        waits[count] = process.get();

        DWORD wait_ms = INFINITE;
        if (timeout_seconds) {
            ULONGLONG now = GetTickCount64();
            wait_ms =
                now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        }
        DWORD signalled = WaitForMultipleObjects(count + 1, waits, FALSE, wait_ms);
        if (signalled == WAIT_OBJECT_0 + count) break;
        if (signalled < WAIT_OBJECT_0 + count) {
            readers[signalled - WAIT_OBJECT_0]->completed();
            continue;
        }
        if (signalled == WAIT_TIMEOUT) {
            TerminateProcess(process.get(), WAIT_TIMEOUT);
            WaitForSingleObject(process.get(), 5000);
            throw ToolTimedOut("'" + program + "' did not finish within " + seconds_text(*timeout_seconds) +
                                   " seconds and was killed",
                               WAIT_TIMEOUT);
        }
        DWORD code = GetLastError();
        TerminateProcess(process.get(), 1);
        win32::fail_code("WaitForMultipleObjects '" + program + "'", code);
    }

    out.drain();
    err.drain();
    DWORD exit_code = 0;
    GetExitCodeProcess(process.get(), &exit_code);
    result.exit_code = static_cast<int>(exit_code);
    return result;
}

std::string console_text(const std::string& bytes) {
    if (bytes.empty()) return "";
    // Not GetConsoleOutputCP(): brisvale-cli sets its own console to UTF-8, while the tools it
    // starts, having no console of ours, still write in the OEM code page.
    const UINT code_page = GetOEMCP();
    const int units =
        MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    return win32::narrow(text);
}

void start_tool(const std::string& program, const std::vector<std::string>& args) {
    require_no_nul(program, args);
    UniqueHandle nul = open_nul(GENERIC_READ | GENERIC_WRITE);
    if (!nul) fail_start(program, GetLastError());
    PROCESS_INFORMATION info = create_process(program, args, nul.get(), nul.get(), nul.get());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace os
