// brisvale.exe itself, on the real backend, started on a drive with a picture that is a device, a
// huge file or a photograph: its windows are found and read from here, as another program on the
// desktop sees them. This program links the simulated Windows, so what it does to the real one it
// does with Win32 calls of its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "icon_images/image.h"
#include "toolkit/text.h"
#include "ui_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring wide(const std::string& text) {
    return toolkit::widen(text);
}

std::string text_of(HWND window) {
    wchar_t text[2048];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &length))
        return "";
    return toolkit::narrow(std::wstring_view(text, length));
}

// The visible top-level windows of a process.
std::vector<HWND> windows_of(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window)) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool is_dialog(HWND window) {
    wchar_t cls[16];
    GetClassNameW(window, cls, 16);
    return lstrcmpW(cls, L"#32770") == 0;
}

// The text of a message box as it shows it: its longest static control.
std::string box_message(HWND box) {
    std::string best;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16];
        GetClassNameW(child, cls, 16);
        if (lstrcmpiW(cls, L"Static") != 0) continue;
        std::string text = text_of(child);
        if (text.size() > best.size()) best = std::move(text);
    }
    return best;
}

// The screen where the windows are, as it shows them, saved among the suite's screenshots.
void screenshot(std::initializer_list<HWND> windows, const std::string& name) {
    RECT r{};
    for (HWND window : windows) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RECT outer;
        GetWindowRect(window, &outer);
        UnionRect(&r, &r, &outer);
    }
    ui_test::run_for(200);
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    icon_images::Image image(w, h);
    const auto* bgra = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = bgra + (std::size_t(y) * w + x) * 4;
            image.at(x, y) = {p[2], p[1], p[0], 255};
        }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::printf("screenshot: %s\n", ui_test::save_png(image, name).c_str());
}

// brisvale.exe started on the suite's drive with a picture; ended with the test at the latest.
class Program {
public:
    explicit Program(const std::string& picture) {
        std::string exe = std::string("Z:") + BRISVALE_EXE;
        std::replace(exe.begin(), exe.end(), '/', '\\');
        const char* drive = std::getenv("BRISVALE_UI_DRIVE");
        std::wstring line = wide("\"" + exe + "\" --drive " + (drive ? drive : "R") + ": --picture \"" + picture + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        started_ = Clock::now();
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            ADD_FAILURE() << "brisvale.exe did not start: error " << GetLastError();
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
    ~Program() {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first of its windows for which `pick` holds, waited for; null when none comes in time.
    template <class Pick>
    HWND wait_for(Pick pick, int timeout_ms = 30000) {
        HWND found = nullptr;
        ui_test::run_until(
            [&] {
                for (HWND w : windows_of(id_))
                    if (pick(w)) found = w;
                return found != nullptr;
            },
            timeout_ms);
        return found;
    }
    HWND tool_window() {
        return wait_for([](HWND w) { return !is_dialog(w) && text_of(w).starts_with("Drive Icon"); });
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }
    std::size_t peak_working_set() const {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(process_, &counters, sizeof counters);
        return counters.PeakWorkingSetSize;
    }
    // Whether it ended by itself, and with status 0.
    bool ended_well(int timeout_ms) const {
        DWORD status = 1;
        return WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &status) &&
               status == 0;
    }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    Clock::time_point started_;
};

std::string temp_path(const std::string& name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return toolkit::narrow(folder) + name;
}

// A file of `size` bytes that begins with `start`; the rest is a hole, which costs the disk nothing.
void make_sparse(const std::string& path, const std::string& start, std::uint64_t size) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, start.data(), DWORD(start.size()), &written, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

// The picture as a JPEG file, through WIC's encoder.
void save_jpeg(const icon_images::Image& picture, const std::string& path) {
    IWICImagingFactory* factory = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_PPV_ARGS(&factory))));
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    HRESULT hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(wide(path).c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder);
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(picture.width(), picture.height());
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    std::vector<std::uint8_t> row(std::size_t(picture.width()) * 3);
    for (int y = 0; y < picture.height() && SUCCEEDED(hr); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const auto& p = picture.at(x, y);
            row[3 * x] = p.b, row[3 * x + 1] = p.g, row[3 * x + 2] = p.r;
        }
        hr = frame->WritePixels(1, UINT(row.size()), UINT(row.size()), row.data());
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    for (IUnknown* done : std::initializer_list<IUnknown*>{frame, encoder, stream, factory})
        if (done) done->Release();
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
}

// A device and huge files that are no pictures: the box comes while the window answers, and the
// program's memory never holds the file: a huge file costs hardly more than the device, of which
// nothing is read. What the window itself takes under Wine varies by some megabytes from run to
// run, so the measure is the device's own peak, not a fixed figure.
TEST(ProgramPictureTest, ADeviceOrAHugeFileIsRefusedAtOnceWhileTheWindowAnswers) {
    const std::string huge = temp_path("huge.png"), huge_png = temp_path("huge signature.png");
    make_sparse(huge, "", std::uint64_t{3} << 30);
    make_sparse(huge_png, "\x89PNG\r\n\x1a\n", std::uint64_t{3} << 30);
    const struct {
        std::string picture, reason, shot;
    } cases[] = {
        {"COM1", "'COM1' is a device, not a picture", "picture_device_box.png"},
        {huge, "Cannot open '" + huge + "': not a picture in a format that can be read", "picture_huge_box.png"},
        {huge_png, "Cannot open '" + huge_png + "': the PNG data is truncated or corrupt (", ""},
    };
    std::size_t device_peak = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        Program program(c.picture);
        HWND tool = program.tool_window();
        ASSERT_NE(tool, nullptr);
        const double window_seconds = program.seconds();
        HWND box = program.wait_for([](HWND w) { return is_dialog(w) && text_of(w) == "Error"; });
        ASSERT_NE(box, nullptr) << "no box";
        const double box_seconds = program.seconds();
        const std::size_t peak = program.peak_working_set();
        std::printf("%s: the window after %.2f s, its box after %.2f s; peak working set %.1f MB\n",
                    c.picture.c_str(), window_seconds, box_seconds, peak / 1048576.0);
        EXPECT_TRUE(box_message(box).starts_with("Cannot open image:\n" + c.reason)) << box_message(box);
        // The window answers while its box is up, and its memory never held the file.
        DWORD_PTR answer = 0;
        EXPECT_NE(SendMessageTimeoutW(tool, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0);
        if (!device_peak) device_peak = peak;
        EXPECT_LT(peak, device_peak + (8u << 20));
        if (!c.shot.empty()) screenshot({tool, box}, c.shot);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        ASSERT_TRUE(ui_test::run_until([&] { return !IsWindow(box); }));
        PostMessageW(tool, WM_CLOSE, 0, 0);
        EXPECT_TRUE(program.ended_well(20000));
    }
    DeleteFileW(wide(huge).c_str());
    DeleteFileW(wide(huge_png).c_str());
}

TEST(ProgramPictureTest, APhotographOpensInTheCropEditor) {
    const std::string photo = temp_path("photograph.jpg");
    save_jpeg(ui_test::photo_like(4000, 3000), photo);
    Program program(photo);
    HWND editor = program.wait_for([](HWND w) { return text_of(w).starts_with("Edit Icon"); });
    ASSERT_NE(editor, nullptr);
    std::printf("the crop editor after %.2f s, peak working set %.1f MB\n", program.seconds(),
                program.peak_working_set() / 1048576.0);
    EXPECT_EQ(program.wait_for([](HWND w) { return is_dialog(w); }, 500), nullptr) << "no box";
    screenshot({editor}, "picture_photo_editor.png");
    HWND tool = program.tool_window();
    ASSERT_NE(tool, nullptr);
    EXPECT_NE(text_of(tool), "");
    DeleteFileW(wide(photo).c_str());
}

}  // namespace
