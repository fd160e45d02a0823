// The real Windows backend against Wine's Windows, with the test drives that wine_prefix.sh maps:
// a removable drive with a label and a fixed drive without one.
//
// Where Wine differs from Windows, a test asserts what Wine does and says so in one comment; the
// Windows behaviour is asserted in the native suite against the simulation.
#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "platform/win32/text.h"
#include "suite_support.h"

namespace {

using os::win32::widen;
using windows_suite::Started;
using windows_suite::test_tool;

std::string env(const char* name) {
    std::optional<std::string> value = os::get_env(name);
    if (!value) ADD_FAILURE() << name << " is not set: run the suite through ctest";
    return value.value_or("");
}

std::string removable_root() {
    return env("BRISVALE_REMOVABLE_DRIVE") + ":\\";
}
std::string fixed_root() {
    return env("BRISVALE_FIXED_DRIVE") + ":\\";
}

// The exception that `action` throws, as the given type; fails the test when there is none.
template <class E>
E thrown_by(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another exception: " << other.what();
        return E("", 0);
    }
    ADD_FAILURE() << "threw nothing";
    return E("", 0);
}

FILETIME file_time(std::uint64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

struct Times {
    std::uint64_t created, accessed, written;
};

Times times_of(const std::string& path) {
    HANDLE file = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME created{}, accessed{}, written{};
    GetFileTime(file, &created, &accessed, &written);
    CloseHandle(file);
    return {ticks(created), ticks(accessed), ticks(written)};
}

DWORD attributes(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str());
}

// Each test works in a fresh folder of its own on the fixed drive, named after the test and
// holding a space and non-ASCII letters, so that every path the backend sees has them too.
class Win32Backend : public testing::Test {
protected:
    void SetUp() override {
        folder_name_ = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + " ü€";
        folder_ = fixed_root() + folder_name_;
        os::remove_tree(folder_);
        os::create_folders(folder_);
    }
    void TearDown() override { os::remove_tree(folder_); }

    std::string path(const std::string& name) const { return folder_ + "\\" + name; }
    // The same entry as the host sees it, for what only the host can do.
    std::string host_path(const std::string& name) const {
        std::string host = env("BRISVALE_FIXED_HOST") + "/" + folder_name_ + "/" + name;
        std::replace(host.begin(), host.end(), '\\', '/');
        return host;
    }

    std::string folder_name_, folder_;
};

// ---- System ----------------------------------------------------------------------------------

TEST(System, VersionRightsAndOwnCommandLine) {
    // wine_prefix.sh sets the prefix to Windows 10, which Wine 8 reports as build 18362.
    EXPECT_EQ(os::windows_version(), "10.0.18362");
    // Wine's user is always an administrator.
    EXPECT_TRUE(os::is_user_an_admin());

    std::string self = os::module_path();
    EXPECT_TRUE(self.ends_with("\\windows_tests.exe")) << self;
    EXPECT_TRUE(os::is_file(self));
    std::vector<std::string> words = os::command_line_words();
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(words[0].ends_with("windows_tests.exe")) << words[0];
}

TEST(System, EnvironmentTempFolderAndClock) {
    SetEnvironmentVariableW(L"BRISVALE_TEST_VALUE", widen("Grüße €").c_str());
    SetEnvironmentVariableW(L"BRISVALE_TEST_EMPTY", L"");
    SetEnvironmentVariableW(L"BRISVALE_TEST_UNSET", nullptr);
    std::string long_value(1000, 'x');
    SetEnvironmentVariableW(L"BRISVALE_TEST_LONG", widen(long_value).c_str());
    EXPECT_EQ(os::get_env("BRISVALE_TEST_VALUE"), "Grüße €");
    EXPECT_EQ(os::get_env("BRISVALE_TEST_EMPTY"), "");
    EXPECT_EQ(os::get_env("BRISVALE_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(os::get_env("BRISVALE_TEST_LONG"), long_value);

    std::string temp = os::temp_folder();
    EXPECT_FALSE(temp.ends_with("\\")) << temp;
    EXPECT_TRUE(os::is_folder(temp)) << temp;

    double before = os::now();
    EXPECT_NEAR(before, static_cast<double>(time(nullptr)), 2.0);
    os::sleep(0.2);
    double slept = os::now() - before;
    EXPECT_GE(slept, 0.19);
    EXPECT_LT(slept, 2.0);

    auto second_of_day = [](int hour, int minute, int second) { return (hour * 60 + minute) * 60 + second; };
    SYSTEMTIME first, last;
    GetLocalTime(&first);
    os::ClockTime clock = os::local_clock();
    GetLocalTime(&last);
    int seconds = second_of_day(clock.hour, clock.minute, clock.second);
    int from = second_of_day(first.wHour, first.wMinute, first.wSecond);
    int to = second_of_day(last.wHour, last.wMinute, last.wSecond);
    if (from <= to) {  // not across midnight
        EXPECT_GE(seconds, from);
        EXPECT_LE(seconds, to);
    }
}

// ---- Drives ----------------------------------------------------------------------------------

TEST(Drives, MappedDrivesReportTypeLabelAndFileSystem) {
    std::string removable = removable_root(), fixed = fixed_root();
    std::uint32_t letters = os::get_logical_drives();
    EXPECT_TRUE(letters & (1u << (removable[0] - 'A')));
    EXPECT_TRUE(letters & (1u << (fixed[0] - 'A')));
    EXPECT_TRUE(letters & (1u << ('C' - 'A')));
    EXPECT_FALSE(letters & (1u << ('Q' - 'A')));

    EXPECT_EQ(os::get_drive_type(removable), unsigned{DRIVE_REMOVABLE});
    EXPECT_EQ(os::get_drive_type(fixed), unsigned{DRIVE_FIXED});
    EXPECT_EQ(os::get_drive_type("Q:\\"), unsigned{DRIVE_NO_ROOT_DIR});

    EXPECT_TRUE(os::get_disk_free_space_probe(removable));
    EXPECT_TRUE(os::get_disk_free_space_probe(fixed));
    EXPECT_FALSE(os::get_disk_free_space_probe("Q:\\"));

    EXPECT_EQ(os::get_volume_label(removable), env("BRISVALE_REMOVABLE_LABEL"));
    EXPECT_EQ(os::get_volume_label(fixed), "");
    EXPECT_EQ(os::get_volume_label("Q:\\"), std::nullopt);

    // Wine calls every drive mapped to a folder NTFS, a floppy too.
    EXPECT_EQ(os::get_volume_file_system(removable), "NTFS");
    EXPECT_EQ(os::get_volume_file_system(fixed), "NTFS");
    EXPECT_EQ(os::get_volume_file_system("Q:\\"), std::nullopt);
}

// ---- Registry --------------------------------------------------------------------------------

TEST(Registry, StringValuesRoundTripInBothHives) {
    const std::string parent = "Software\\Brisvale Tests\\Round trip ü";
    const std::string child = parent + "\\Child";
    const std::string long_text(300, 'L');  // longer than the first query buffer
    for (auto [hive, name] : {std::pair{os::Hive::local_machine, "HKEY_LOCAL_MACHINE"},
                              std::pair{os::Hive::current_user, "HKEY_CURRENT_USER"}}) {
        SCOPED_TRACE(name);
        os::RegKey key = os::reg_create_key(hive, child, os::key_write);
        os::reg_set_string(key, "", "C:\\Icons\\drive.ico,0");
        os::reg_set_string(key, "Näme", "Wért €");
        os::reg_set_string(key, "Long", long_text);
        os::reg_set_string(key, "Empty", "");
        os::reg_close_key(key);

        key = os::reg_open_key(hive, child, os::key_read);
        EXPECT_EQ(os::reg_query_string(key, ""), "C:\\Icons\\drive.ico,0");
        EXPECT_EQ(os::reg_query_string(key, "Näme"), "Wért €");
        EXPECT_EQ(os::reg_query_string(key, "Long"), long_text);
        EXPECT_EQ(os::reg_query_string(key, "Empty"), "");
        os::Error missing = thrown_by<os::Error>([&] { os::reg_query_string(key, "Missing"); });
        EXPECT_EQ(missing.code(), os::error_file_not_found);
        // Wine's system texts are shorter than Windows's ("The system cannot find the file specified.").
        EXPECT_STREQ(
            missing.what(),
            ("RegQueryValueExW '" + std::string(name) + "\\" + child + "': File not found.").c_str());
        os::reg_close_key(key);

        key = os::reg_open_key(hive, parent, os::key_read);
        EXPECT_EQ(os::reg_subkey_names(key), std::vector<std::string>{"Child"});
        os::reg_close_key(key);

        // A key with subkeys stays; the leaf and then the parent go.
        os::PermissionError refused =
            thrown_by<os::PermissionError>([&] { os::reg_delete_key(hive, parent); });
        EXPECT_EQ(refused.code(), os::error_access_denied);
        EXPECT_STREQ(refused.what(),
                     ("RegDeleteKeyW '" + std::string(name) + "\\" + parent + "': Access denied.").c_str());
        os::reg_delete_key(hive, child);
        os::reg_delete_key(hive, parent);
        EXPECT_EQ(thrown_by<os::Error>([&] { os::reg_open_key(hive, child, os::key_read); }).code(),
                  os::error_file_not_found);
        EXPECT_EQ(thrown_by<os::Error>([&] { os::reg_delete_key(hive, parent); }).code(),
                  os::error_file_not_found);
    }
}

TEST(Registry, QueryReadsExpandableStringsWithoutTheirNulAndRefusesOtherTypes) {
    const std::string subkey = "Software\\Brisvale Tests\\Types";
    os::RegKey key = os::reg_create_key(os::Hive::current_user, subkey, os::key_write | os::key_read);
    HKEY handle = reinterpret_cast<HKEY>(key.handle);
    // Written without the terminating NUL, as a careless writer does.
    const wchar_t expandable[] = L"%SystemRoot%\\icon.ico";
    RegSetValueExW(handle, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                   (sizeof(expandable) / sizeof(wchar_t) - 1) * sizeof(wchar_t));
    DWORD number = 7;
    RegSetValueExW(handle, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));

    EXPECT_EQ(os::reg_query_string(key, "Expand"), "%SystemRoot%\\icon.ico");
    EXPECT_EQ(thrown_by<os::Error>([&] { os::reg_query_string(key, "Number"); }).code(),
              static_cast<unsigned long>(ERROR_DATATYPE_MISMATCH));
    os::reg_close_key(key);
    os::reg_delete_key(os::Hive::current_user, subkey);
}

// ---- Text ------------------------------------------------------------------------------------

TEST(Text, EveryUtf16StringSurvivesNarrowAndWidenAndValidTextConvertsAsWindowsDoes) {
    // Units drawn mostly from the edges that matter: ASCII, two- and three-byte letters, both
    // surrogate halves in any order, and the last units of the plane.
    const wchar_t pool[] = {L'a', L' ', L'\\', L'"', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF,
                            0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(19);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::wstring text(random() % 8, L'\0');
        for (wchar_t& unit : text) unit = pool[random() % std::size(pool)];
        const std::string narrowed = os::win32::narrow(text);
        ASSERT_EQ(widen(narrowed), text) << round;
        ASSERT_EQ(os::win32::utf16_length(narrowed), text.size()) << round;

        // Where the text is proper UTF-16, the bytes are the UTF-8 Windows makes of it.
        if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                nullptr, 0, nullptr, nullptr) == 0 &&
            !text.empty())
            continue;
        std::string windows(narrowed.size(), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), windows.data(),
                            static_cast<int>(windows.size()), nullptr, nullptr);
        ASSERT_EQ(narrowed, windows) << round;
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

// ---- Tools -----------------------------------------------------------------------------------

TEST(Tools, ArgumentsArriveIntactThroughARealCommandLine) {
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "tab\there",
        "",
        "quote\"inside",
        "\"",
        "\"\"",
        "trailing\\",
        "trailing space\\",
        "C:\\Program Files\\Brisvale\\",
        "back\\\\slashes\\\\\"then quote",
        "\\\\server\\share",
        "ünïcødé € 😀",
        "  ",
        "a\\\\b",
    };
    std::vector<std::string> command = {"args"};
    command.insert(command.end(), args.begin(), args.end());
    os::ToolResult result = os::run_tool(test_tool(), command);
    EXPECT_EQ(result.exit_code, 0) << result.err;

    std::vector<std::string> received;
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        received.push_back(result.out.substr(start, end - start));
    EXPECT_EQ(received, args) << os::win32::build_command_line(test_tool(), command);
}

class Win32BackendTools : public Win32Backend {};

TEST_F(Win32BackendTools, ProgramPathWithSpacesAndNonAsciiLetters) {
    std::string copy = path("test tool ä.exe");
    os::copy_file(test_tool(), copy);
    os::ToolResult result = os::run_tool(copy, {"args", "one"});
    EXPECT_EQ(result.out, "one\n");
}

TEST(Tools, CapturesBothStreamsAndTheExitCode) {
    os::ToolResult result = os::run_tool(test_tool(), {"exit", "7"});
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
}

TEST(Tools, ALotOnBothStreamsDoesNotDeadlock) {
    // Far beyond a pipe's buffer on each stream, written in alternation.
    const std::size_t size = 3'000'000;
    os::ToolResult result = os::run_tool(test_tool(), {"spew", std::to_string(size)}, 60.0);
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.out.size(), size);
    ASSERT_EQ(result.err.size(), size);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), 'o'), static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), 'e'), static_cast<std::ptrdiff_t>(size));
}

TEST(Tools, AHangingToolIsKilledAtItsTimeout) {
    double start = os::now();
    os::ToolTimedOut timed_out = thrown_by<os::ToolTimedOut>([] {
        os::run_tool(test_tool(), {"sleep", "30"}, 0.5);
    });
    double elapsed = os::now() - start;
    EXPECT_EQ(timed_out.code(), 258u);
    EXPECT_EQ(timed_out.what(), "'" + test_tool() + "' did not finish within 0.5 seconds and was killed");
    EXPECT_GE(elapsed, 0.45);
    EXPECT_LT(elapsed, 10.0);
}

TEST(Tools, AToolThatLeavesAChildHoldingItsOutputStillReturns) {
    double start = os::now();
    os::ToolResult result = os::run_tool(test_tool(), {"orphan"}, 30.0);
    EXPECT_LT(os::now() - start, 10.0);  // the child sleeps for a minute
    DWORD child_id = static_cast<DWORD>(std::stoul(result.out));
    HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child_id);
    ASSERT_NE(child, nullptr) << "the child should still be running";
    TerminateProcess(child, 1);
    WaitForSingleObject(child, 5000);
    CloseHandle(child);
}

TEST(Tools, AMissingProgramIsNotStarted) {
    for (const std::string& program :
         {fixed_root() + "no such tool.exe", std::string("brisvale-no-such-tool")}) {
        SCOPED_TRACE(program);
        os::ToolNotStarted not_started = thrown_by<os::ToolNotStarted>([&] { os::run_tool(program, {}); });
        EXPECT_EQ(not_started.code(), os::error_file_not_found);
        EXPECT_EQ(not_started.what(), "Cannot start '" + program + "': File not found.");
        EXPECT_EQ(thrown_by<os::ToolNotStarted>([&] { os::start_tool(program, {"x"}); }).code(),
                  os::error_file_not_found);
    }
}

TEST_F(Win32BackendTools, StartToolDoesNotWait) {
    std::string marker = path("started ü.txt");
    double start = os::now();
    os::start_tool(test_tool(), {"touch-later", marker});
    EXPECT_LT(os::now() - start, 0.9);  // the tool waits a second before it writes
    EXPECT_FALSE(os::exists(marker));
    for (int i = 0; i < 100 && !os::exists(marker); ++i) os::sleep(0.1);
    EXPECT_TRUE(os::is_file(marker));
}

// ---- Shell -----------------------------------------------------------------------------------

class Win32BackendShell : public Win32Backend {};

TEST_F(Win32BackendShell, RunasStartsTheProgramWithItsParameters) {
    std::string marker = path("elevated ü.txt");
    os::shell_execute_runas(test_tool(), "touch-later " + os::win32::quote_argument(marker));
    for (int i = 0; i < 100 && !os::exists(marker); ++i) os::sleep(0.1);
    EXPECT_TRUE(os::is_file(marker));
}

TEST_F(Win32BackendShell, RunasParametersReachTheProgramUnitForUnit) {
    // As the elevated restart passes this program's words on: made by narrow, quoted again.
    const std::vector<std::wstring> args = {
        L"D:\\lone \xD800 high.txt",
        L"\xDC00 lone low",
        L"pair \xD83D\xDE00, halves reversed \xDE00\xD83D",
        L"quote\"inside",
        L"\"",
        L"trailing\\",
        L"trailing space \\\\",
        L"back\\\\\"then quote",
        L"",
        L"\xD800",
    };
    const std::string received = path("received.bin");
    std::vector<std::string> words = {"args-to", received};
    for (const std::wstring& argument : args) words.push_back(os::win32::narrow(argument));
    ASSERT_TRUE(os::shell_execute_runas(test_tool(), os::win32::build_parameters(words)));
    for (int i = 0; i < 100 && !os::exists(received); ++i) os::sleep(0.1);
    ASSERT_TRUE(os::is_file(received));

    const std::string bytes = os::read_file(received);
    std::vector<std::wstring> arrived(1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                               static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == L'\0')
            arrived.emplace_back();
        else
            arrived.back() += unit;
    }
    arrived.pop_back();  // after the last NUL
    EXPECT_EQ(arrived, args);
}

TEST_F(Win32BackendShell, ACommandLineOfTheMostUnitsArrivesWhole) {
    // test_tool writes what arrives after the file's name: filler enough to make the line that
    // shell_command_line_units counts exactly Windows' most, then one unit more.
    for (const std::size_t over : {0u, 1u}) {
        SCOPED_TRACE(over);
        const std::string received = path("received " + std::to_string(over) + ".bin");
        const std::string start = "args-to " + os::win32::quote_argument(received) + " ";
        const std::size_t line_without_filler = os::win32::shell_command_line_units(test_tool(), start);
        const std::string filler(os::win32::MAX_COMMAND_LINE_UNITS - line_without_filler + over, 'y');
        ASSERT_EQ(os::win32::shell_command_line_units(test_tool(), start + filler),
                  os::win32::MAX_COMMAND_LINE_UNITS + over);
        ASSERT_TRUE(os::shell_execute_runas(test_tool(), start + filler));
        for (int i = 0; i < 100 && !os::exists(received); ++i) os::sleep(0.1);
        ASSERT_TRUE(os::is_file(received));
        // Each unit in two bytes, and a NUL after the filler. Wine cuts a longer line short
        // (hence the elevated restart refuses one) where Windows refuses to start it.
        const std::size_t arrived = os::read_file(received).size() / 2 - 1;
        EXPECT_EQ(arrived, over ? filler.size() - 1 : filler.size());
    }
}

TEST_F(Win32BackendShell, ChangeNotificationsWithAndWithoutAPath) {
    // SHCNE_ASSOCCHANGED takes no item; SHCNE_UPDATEITEM names one by its UTF-16 path.
    os::sh_change_notify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, std::nullopt);
    os::sh_change_notify(SHCNE_UPDATEITEM, SHCNF_PATHW, folder_);
}

TEST_F(Win32BackendShell, SystemImageIndexOfADriveAndItsUpdate) {
    // SHGetFileInfoW answers on a thread without COM of its own, as a pipeline's worker is.
    std::optional<int> index;
    std::thread([&] { index = os::sh_get_file_info_image_index("C:\\"); }).join();
    ASSERT_TRUE(index);
    EXPECT_GE(*index, 0);
    EXPECT_EQ(os::sh_get_file_info_image_index("C:\\"), index);
    EXPECT_EQ(os::sh_get_file_info_image_index(folder_ + "\\no such file"), std::nullopt);
    // What the shell then redraws cannot be seen from here: the call must reach shell32.
    os::sh_update_image("*", *index, os::gil_notfilename, *index);
}

// ---- Attributes through the real attrib ------------------------------------------------------

class Win32BackendAttrib : public Win32Backend {
protected:
    // attrib writes in the OEM code page, as console tools do.
    static std::string oem(const std::string& text) {
        std::wstring wide = widen(text);
        int size = WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, bytes.data(), size, nullptr, nullptr);
        bytes.pop_back();
        return bytes;
    }
};

TEST_F(Win32BackendAttrib, SwitchesApplyAndTheListingNamesThePath) {
    std::string file = path("icon file ä.ico");
    os::write_file(file, "x");
    const DWORD flags = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

    EXPECT_EQ(os::run_tool("attrib", {"+h", file}).exit_code, 0);
    EXPECT_EQ(attributes(file) & flags, DWORD{FILE_ATTRIBUTE_HIDDEN});

    // Wine's attrib applies only the last of several switches; Windows applies them all.
    os::run_tool("attrib", {"+r", "+s", file});
    EXPECT_EQ(attributes(file) & flags, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
    os::run_tool("attrib", {"-h", "-s", file});
    EXPECT_EQ(attributes(file) & flags, DWORD{FILE_ATTRIBUTE_HIDDEN});
    os::run_tool("attrib", {"-h", file});
    EXPECT_EQ(attributes(file) & flags, 0u);

    os::run_tool("attrib", {"+s", file});
    os::ToolResult listing = os::run_tool("attrib", {file});
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_TRUE(listing.out.ends_with(oem(file) + "\r\n")) << listing.out;
    EXPECT_NE(listing.out.substr(0, listing.out.find(oem(file))).find('S'), std::string::npos) << listing.out;
}

TEST_F(Win32BackendAttrib, NamesBeginningWithADotAreHidden) {
    std::string file = path(".hidden by name");
    os::write_file(file, "x");
    // Wine reports a dot-name hidden whatever its attributes say; Windows does not.
    EXPECT_TRUE(attributes(file) & FILE_ATTRIBUTE_HIDDEN);
    os::run_tool("attrib", {"-h", file});
    EXPECT_TRUE(attributes(file) & FILE_ATTRIBUTE_HIDDEN);
}

// ---- Attributes, atomic replacement ----------------------------------------------------------

class Win32BackendReplace : public Win32Backend {
protected:
    static constexpr DWORD RHS = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

    // The file system's identity of the file: the same after a rename, another after a copy.
    static std::uint64_t file_id(const std::string& path) {
        HANDLE file = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
        return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    // A file with these bytes and exactly these attributes.
    void put(const std::string& file, const std::string& bytes, DWORD flags) {
        if (os::exists(file)) os::set_file_attributes(file, 0);
        os::write_file(file, bytes);
        os::set_file_attributes(file, flags);
    }
};

TEST_F(Win32BackendReplace, AttributesRoundTrip) {
    const std::string file = path("desktop.ini");
    os::write_file(file, "x");
    for (DWORD flags :
         {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}, RHS,
          DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}, DWORD{0}}) {
        SCOPED_TRACE(flags);
        os::set_file_attributes(file, flags);
        ASSERT_TRUE(os::get_file_attributes(file).has_value());
        EXPECT_EQ(*os::get_file_attributes(file) & RHS, flags);
        EXPECT_EQ(attributes(file) & RHS, flags);  // as Windows itself reports them
    }
    EXPECT_TRUE(*os::get_file_attributes(folder_) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(os::get_file_attributes(path("missing")), std::nullopt);
    EXPECT_EQ(os::get_file_attributes(path("no folder\\missing")), std::nullopt);
    EXPECT_EQ(thrown_by<os::Error>([&] { os::set_file_attributes(path("missing"), 0); }).code(),
              os::error_file_not_found);
}

TEST_F(Win32BackendReplace, ANewFileIsCreatedHiddenAndNeverInPlaceOfAnother) {
    const std::string fresh = path("fresh.tmp"), taken = path("autorun.inf");
    os::create_new_file(fresh, "new bytes");
    EXPECT_EQ(os::read_file(fresh), "new bytes");
    EXPECT_TRUE(attributes(fresh) & FILE_ATTRIBUTE_HIDDEN);

    put(taken, "[autorun]\r\nopen=setup.exe\r\n", FILE_ATTRIBUTE_SYSTEM);
    os::Error refused = thrown_by<os::Error>([&] { os::create_new_file(taken, "ours"); });
    EXPECT_EQ(refused.code(), os::error_file_exists);
    EXPECT_EQ(os::read_file(taken), "[autorun]\r\nopen=setup.exe\r\n");
    EXPECT_EQ(attributes(taken) & RHS, DWORD{FILE_ATTRIBUTE_SYSTEM});
    os::flush_file(taken);
    EXPECT_EQ(thrown_by<os::Error>([&] { os::flush_file(path("missing")); }).code(),
              os::error_file_not_found);
}

TEST_F(Win32BackendReplace, AMoveReplacesInOneStepOnlyWhereItMay) {
    const std::string from = path("desktop.ini.~brisvale-0123456789abcdef.tmp"), to = path("desktop.ini");
    put(from, "new", FILE_ATTRIBUTE_SYSTEM);
    put(to, "old", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    const std::uint64_t moved = file_id(from);

    // Without `replace`: refused, both as they were.
    os::Error exists = thrown_by<os::Error>([&] { os::move_file(from, to, false); });
    EXPECT_EQ(exists.code(), os::error_already_exists);
    EXPECT_EQ(exists.what(), "Cannot put '" + from + "' in place of '" + to + "': File already exists.");
    EXPECT_EQ(os::read_file(from), "new");
    EXPECT_EQ(os::read_file(to), "old");

    // A read-only target: refused, both as they were. Wine has no rename that ignores read-only;
    // Windows 10 on NTFS replaces such a target in the same one step.
    os::set_file_attributes(to, RHS);
    EXPECT_EQ(thrown_by<os::PermissionError>([&] { os::move_file(from, to, true); }).code(),
              os::error_access_denied);
    EXPECT_EQ(os::read_file(to), "old");
    EXPECT_EQ(attributes(to) & RHS, RHS);
    EXPECT_EQ(os::read_file(from), "new");

    // A hidden system target: replaced by the very file that was moved, with its attributes.
    os::set_file_attributes(to, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    os::move_file(from, to, true);
    EXPECT_FALSE(os::exists(from));
    EXPECT_EQ(os::read_file(to), "new");
    EXPECT_EQ(file_id(to), moved);
    EXPECT_EQ(attributes(to) & RHS, DWORD{FILE_ATTRIBUTE_SYSTEM});

    // Onto a free name, with and without `replace`.
    os::move_file(to, path("a"), false);
    os::move_file(path("a"), path("b"), true);
    EXPECT_EQ(os::read_file(path("b")), "new");
    EXPECT_EQ(thrown_by<os::Error>([&] { os::move_file(path("a"), to, true); }).code(),
              os::error_file_not_found);
}

// ---- Locks across processes ------------------------------------------------------------------

// Whether `name` can be taken from a thread of its own (a mutex is the thread's: the thread that
// holds it would get it again). Taken, it is let go at once.
bool free_elsewhere(const std::string& name) {
    bool taken = false;
    std::thread([&] {
        if (const auto lock = os::try_lock(name)) {
            taken = true;
            os::unlock(*lock);
        }
    }).join();
    return taken;
}

TEST(Locks, OneHolderAtATimeWithinTheProcess) {
    const std::string name = "Local\\Brisvale-test-lock-threads";
    const auto held = os::try_lock(name);
    ASSERT_TRUE(held);
    EXPECT_FALSE(free_elsewhere(name));
    os::unlock(*held);
    EXPECT_TRUE(free_elsewhere(name));
}

TEST(Locks, AnotherProcessHoldsItUntilItEndsHoweverItEnds) {
    const std::string name = "Local\\Brisvale-test-lock-process";
    Started holder({"hold-lock", name, "60"});
    for (int i = 0; i < 200 && free_elsewhere(name); ++i) os::sleep(0.05);
    EXPECT_FALSE(free_elsewhere(name)) << "test_tool never took the lock";
    EXPECT_FALSE(os::try_lock(name));
    // Killed, the holder leaves the lock abandoned, which the next one takes.
    holder.kill();
    const auto taken = os::try_lock(name);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(free_elsewhere(name));
    os::unlock(*taken);
}

// ---- Volumes ---------------------------------------------------------------------------------

TEST(Volumes, AMappedDriveLocksButNeitherDismountsNorEjects) {
    std::string volume = "\\\\.\\" + removable_root().substr(0, 2);
    os::Handle handle =
        os::create_file(volume, os::generic_read_write, os::file_share_read_write, os::open_existing, 0);
    ASSERT_NE(handle, os::invalid_handle) << os::get_last_error();
    EXPECT_TRUE(os::device_io_control(handle, FSCTL_LOCK_VOLUME));
    // Wine cannot dismount, hold or eject a drive that is a folder: error 50 where Windows succeeds.
    for (std::uint32_t code : {DWORD{FSCTL_DISMOUNT_VOLUME}, DWORD{IOCTL_STORAGE_MEDIA_REMOVAL},
                               DWORD{IOCTL_STORAGE_EJECT_MEDIA}}) {
        EXPECT_FALSE(os::device_io_control(handle, code)) << std::hex << code;
        EXPECT_EQ(os::get_last_error(), os::error_not_supported) << std::hex << code;
    }
    EXPECT_TRUE(os::device_io_control(handle, FSCTL_UNLOCK_VOLUME));
    os::close_handle(handle);

    EXPECT_EQ(
        os::create_file("\\\\.\\Q:", os::generic_read_write, os::file_share_read_write, os::open_existing, 0),
        os::invalid_handle);
    EXPECT_EQ(os::get_last_error(), os::error_file_not_found);
}

// ---- Files -----------------------------------------------------------------------------------

class Win32BackendFiles : public Win32Backend {};

TEST_F(Win32BackendFiles, FoldersAreCreatedListedAndTold) {
    std::string deep = path("a\\bé c\\d");
    os::create_folders(deep);
    os::create_folders(deep + "\\");  // existing, with a trailing separator: nothing to do
    EXPECT_TRUE(os::is_folder(deep));
    os::write_file(path("a\\file ü.txt"), "1");

    std::vector<std::string> names = os::list_folder(path("a"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"bé c", "file ü.txt"}));
    EXPECT_TRUE(os::list_folder(deep).empty());

    struct Case {
        std::string path;
        bool exists, file, folder;
    };
    for (const Case& c :
         {Case{deep, true, false, true}, Case{path("a\\file ü.txt"), true, true, false},
          Case{path("missing"), false, false, false}, Case{fixed_root(), true, false, true}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os::exists(c.path), c.exists);
        EXPECT_EQ(os::is_file(c.path), c.file);
        EXPECT_EQ(os::is_folder(c.path), c.folder);
    }

    // A file in the way of a folder, at the end or further up.
    for (const std::string& blocked : {path("a\\file ü.txt"), path("a\\file ü.txt\\sub")}) {
        os::Error error = thrown_by<os::Error>([&] { os::create_folders(blocked); });
        EXPECT_EQ(error.code(), os::error_already_exists);
        EXPECT_EQ(error.what(), "Cannot create folder '" + blocked + "': File already exists.");
    }

    os::Error unlisted = thrown_by<os::Error>([&] { os::list_folder(path("missing")); });
    EXPECT_EQ(unlisted.code(), os::error_path_not_found);
    EXPECT_EQ(unlisted.what(), "Cannot list '" + path("missing") + "': Path not found.");
}

TEST_F(Win32BackendFiles, FilesAreWrittenReadSizedAndDeleted) {
    std::string file = path("data ü.bin");
    std::string bytes("\0\xff\r\n binary \x80", 13);
    bytes += std::string(200'000, 'z');
    os::write_file(file, bytes);
    EXPECT_EQ(os::read_file(file), bytes);
    EXPECT_EQ(os::file_size(file), bytes.size());
    os::write_file(file, "short");  // replaces, not overwrites in place
    EXPECT_EQ(os::read_file(file), "short");
    os::write_file(path("empty"), "");
    EXPECT_EQ(os::read_file(path("empty")), "");

    os::delete_file(file);
    EXPECT_FALSE(os::exists(file));

    os::Error missing = thrown_by<os::Error>([&] { os::read_file(file); });
    EXPECT_EQ(missing.code(), os::error_file_not_found);
    EXPECT_EQ(missing.what(), "Cannot read '" + file + "': File not found.");
    EXPECT_EQ(thrown_by<os::Error>([&] { os::delete_file(file); }).what(),
              "Cannot delete '" + file + "': File not found.");
    EXPECT_EQ(thrown_by<os::Error>([&] { os::file_size(file); }).what(),
              "Cannot read the size of '" + file + "': File not found.");
    EXPECT_EQ(thrown_by<os::Error>([&] { os::write_file(path("no folder\\x"), "x"); }).code(),
              os::error_path_not_found);
}

TEST_F(Win32BackendFiles, ProtectedFilesRefuseWritingAndDeleting) {
    os::create_folders(path("folder"));
    EXPECT_EQ(thrown_by<os::PermissionError>([&] { os::delete_file(path("folder")); }).code(),
              os::error_access_denied);

    for (DWORD flag : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY}) {
        SCOPED_TRACE(flag);
        std::string file = path("desktop.ini");
        os::write_file(file, "before");
        ASSERT_TRUE(SetFileAttributesW(widen(file).c_str(), flag));
        os::PermissionError refused = thrown_by<os::PermissionError>([&] { os::write_file(file, "after"); });
        EXPECT_EQ(refused.what(), "Cannot write '" + file + "': Access denied.");
        EXPECT_EQ(os::read_file(file), "before");
        if (flag == FILE_ATTRIBUTE_READONLY) {
            EXPECT_EQ(thrown_by<os::PermissionError>([&] { os::delete_file(file); }).code(),
                      os::error_access_denied);
        }
        SetFileAttributesW(widen(file).c_str(), FILE_ATTRIBUTE_NORMAL);
        os::delete_file(file);
    }
}

TEST_F(Win32BackendFiles, CopyReplacesTheTargetAndCarriesTheTimes) {
    std::string source = path("source ü.ico"), target = path("target é.ico");
    os::write_file(source, "new contents");
    os::write_file(target, "old and longer contents");
    // 2001-02-03, 2002-03-04 and 2003-04-05, whole seconds.
    const Times set = {126'258'624'000'000'000, 126'595'296'000'000'000, 126'935'136'000'000'000};
    HANDLE handle =
        CreateFileW(widen(source).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME created = file_time(set.created), accessed = file_time(set.accessed),
             written = file_time(set.written);
    ASSERT_TRUE(SetFileTime(handle, &created, &accessed, &written));
    CloseHandle(handle);

    os::copy_file(source, target);
    // Before anything reads the copy, which may set its access time.
    Times copied = times_of(target);
    EXPECT_EQ(copied.accessed, set.accessed);
    EXPECT_EQ(copied.written, set.written);
    // Wine cannot set a creation time and reports the write time for it; Windows keeps the one set.
    EXPECT_EQ(copied.created, set.written);
    EXPECT_EQ(times_of(source).created, set.written);
    EXPECT_EQ(os::read_file(target), "new contents");

    os::Error failed = thrown_by<os::Error>([&] { os::copy_file(path("missing"), target); });
    EXPECT_EQ(failed.code(), os::error_file_not_found);
    EXPECT_EQ(failed.what(), "Cannot copy '" + path("missing") + "' to '" + target + "': File not found.");
}

TEST_F(Win32BackendFiles, ATextWithAControlCharacterIsNoPath) {
    os::write_file(path("victim.txt"), "keep");
    // The Win32 calls would stop at the NUL and act on victim.txt.
    const std::string crafted = path("victim.txt") + std::string(1, '\0') + "\\..\\other.txt";
    for (const std::string& bad : {crafted, path("tab\there")}) {
        EXPECT_FALSE(os::exists(bad));
        EXPECT_FALSE(os::is_file(bad));
        EXPECT_EQ(thrown_by<os::Error>([&] { os::delete_file(bad); }).code(), os::error_invalid_name);
        EXPECT_EQ(thrown_by<os::Error>([&] { os::write_file(bad, "x"); }).code(), os::error_invalid_name);
        EXPECT_EQ(thrown_by<os::Error>([&] { os::full_path(bad); }).code(), os::error_invalid_name);
        os::remove_tree(bad);
    }
    EXPECT_EQ(os::read_file(path("victim.txt")), "keep");
    EXPECT_EQ(thrown_by<os::ToolNotStarted>([&] {
                  os::run_tool(test_tool(), {"args", crafted});
              }).code(),
              os::error_invalid_parameter);
}

TEST_F(Win32BackendFiles, FullPathsAndTheSystemFolders) {
    EXPECT_EQ(os::full_path(path("a\\..\\b/c.")), path("b\\c"));
    EXPECT_EQ(os::full_path(fixed_root() + "x\\..\\"), fixed_root());
    // Wine keeps its folders in lower case where Windows writes C:\Windows\System32.
    EXPECT_EQ(os::system_folder(), "C:\\windows\\system32");
    EXPECT_EQ(os::windows_folder(), "C:\\windows");
}

TEST_F(Win32BackendFiles, HostLinksAreReparsePointsOnlyWhenTheyLeadToAFolder) {
    os::create_folders(path("target folder"));
    os::write_file(path("target.txt"), "t");
    os::start_tool("/bin/ln", {"-s", host_path("target folder"), host_path("folder link")});
    os::start_tool("/bin/ln", {"-s", host_path("target.txt"), host_path("file link")});
    for (int i = 0; i < 100 && !(os::exists(path("folder link")) && os::exists(path("file link"))); ++i)
        os::sleep(0.05);
    EXPECT_TRUE(os::is_link(path("folder link")));
    // Wine reports a host link to a file as a plain file; Windows marks a file link as a reparse point.
    EXPECT_FALSE(os::is_link(path("file link")));
    EXPECT_TRUE(os::is_file(path("file link")));
    EXPECT_FALSE(os::is_link(fixed_root()));
    os::start_tool("/bin/rm", {host_path("folder link"), host_path("file link")});
    for (int i = 0; i < 100 && (os::exists(path("folder link")) || os::exists(path("file link"))); ++i)
        os::sleep(0.05);
}

TEST_F(Win32BackendFiles, RemoveTreeRemovesEverythingButWhatALinkPointsTo) {
    os::create_folders(path("outside"));
    os::write_file(path("outside\\keep.txt"), "keep");
    os::create_folders(path("tree\\sub ü\\deeper"));
    os::write_file(path("tree\\top.txt"), "1");
    os::write_file(path("tree\\sub ü\\deeper\\.hidden"), "2");
    os::write_file(path("tree\\sub ü\\read-only.txt"), "3");
    SetFileAttributesW(widen(path("tree\\sub ü\\read-only.txt")).c_str(), FILE_ATTRIBUTE_READONLY);

    // Wine's CreateSymbolicLinkW reports success and makes nothing, and it cannot set a junction's
    // reparse point (error 50): the link is made on the host, which Wine reports as a folder that
    // is a reparse point. Wine runs a host program given to CreateProcessW, but without a process
    // handle to wait on.
    os::start_tool("/bin/ln", {"-s", host_path("outside"), host_path("tree\\link")});
    for (int i = 0; i < 100 && !os::exists(path("tree\\link")); ++i) os::sleep(0.05);
    ASSERT_EQ(attributes(path("tree\\link")), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});

    os::remove_tree(path("tree"));
    EXPECT_EQ(os::read_file(path("outside\\keep.txt")), "keep");
    EXPECT_FALSE(os::exists(path("tree\\top.txt")));
    EXPECT_FALSE(os::exists(path("tree\\sub ü\\deeper")));
    // Best effort: the read-only file stays, and with it its folder.
    EXPECT_TRUE(os::is_file(path("tree\\sub ü\\read-only.txt")));
    // Wine's RemoveDirectoryW acts on the folder behind a host link and refuses it, not being empty
    // (error 145), so the link stays; Windows removes the link.
    EXPECT_TRUE(os::is_folder(path("tree\\link")));

    os::remove_tree(path("no such tree"));  // nothing there: nothing happens

    // What this test left, so that the fixture's own remove_tree can take the rest.
    SetFileAttributesW(widen(path("tree\\sub ü\\read-only.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
    os::start_tool("/bin/rm", {host_path("tree\\link")});
    for (int i = 0; i < 100 && os::exists(path("tree\\link")); ++i) os::sleep(0.05);
    EXPECT_FALSE(os::exists(path("tree\\link")));
}

}  // namespace
