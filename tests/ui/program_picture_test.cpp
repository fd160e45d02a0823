// brisvale.exe itself, on the real backend, started on a drive with a picture that is a device, a
// huge file or a photograph: its windows are found and read from here, as another program on the
// desktop sees them. This program links the simulated Windows, so what it does to the real one it
// does with Win32 calls of its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <string>

#include "icon_images/image.h"
#include "program_process.h"
#include "toolkit/text.h"
#include "ui_test_support.h"

namespace {

using ui_test::box_message;
using ui_test::is_dialog;
using ui_test::Program;
using ui_test::screenshot;
using ui_test::text_of;

std::wstring wide(const std::string& text) {
    return toolkit::widen(text);
}

// Started on the suite's drive with the picture.
std::string on_drive_with(const std::string& picture) {
    return "--drive " + ui_test::ui_drive() + ": --picture \"" + picture + "\"";
}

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
        Program program(on_drive_with(c.picture));
        HWND tool = program.window_titled("Drive Icon");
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
    Program program(on_drive_with(photo));
    HWND editor = program.wait_for([](HWND w) { return text_of(w).starts_with("Edit Icon"); });
    ASSERT_NE(editor, nullptr);
    std::printf("the crop editor after %.2f s, peak working set %.1f MB\n", program.seconds(),
                program.peak_working_set() / 1048576.0);
    EXPECT_EQ(program.wait_for([](HWND w) { return is_dialog(w); }, 500), nullptr) << "no box";
    screenshot({editor}, "picture_photo_editor.png");
    HWND tool = program.window_titled("Drive Icon");
    ASSERT_NE(tool, nullptr);
    EXPECT_NE(text_of(tool), "");
    DeleteFileW(wide(photo).c_str());
}

}  // namespace
