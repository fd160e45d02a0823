// The folder icon store and pipelines on the real backend, against Wine's Windows, read back with
// Windows' own INI reader as Explorer reads a folder's desktop.ini.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "windows_ini.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "platform/win32/text.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace {

using std::string;

string env(const char* name) {
    const auto value = os::get_env(name);
    if (!value) throw std::runtime_error(string(name) + " is not set: run through ctest");
    return *value;
}

using windows_ini::ini_value;

string ini_icon_resource(const string& desktop_ini) {
    return ini_value(desktop_ini, ".ShellClassInfo", "IconResource");
}

// Makes a host symbolic link, which Wine reports as a folder that is a reparse point. Wine's own
// CreateSymbolicLinkW makes nothing, so the link is made by the host's ln, which Wine starts.
void host_link(const string& host_target, const string& host_link_path) {
    os::start_tool("/bin/ln", {"-s", host_target, host_link_path});
    const string link = "Z:" + host_link_path;
    for (int i = 0; i < 100 && !os::exists(link); ++i) os::sleep(0.05);
    ASSERT_TRUE(os::is_link(link)) << link;
}

// brisvale-cli.exe as this Wine process reaches it.
string cli_path() {
    string cli = "Z:" + string(BRISVALE_CLI_EXE);
    std::replace(cli.begin(), cli.end(), '/', '\\');
    return cli;
}

// The explorer.exe processes running now, by id.
std::vector<DWORD> explorer_ids() {
    std::vector<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The system image list index of the icon the shell gives for a path, as Explorer asks for it.
int shell_image_index(const string& path) {
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(os::win32::widen(path).c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX)) return -1;
    return info.iIcon;
}

class FolderIcons : public ::testing::Test {
protected:
    void SetUp() override {
        winsvc::init_win_ver();
        folder_icons::init_folder_icon_store();
        work = env("BRISVALE_FIXED_DRIVE") + ":\\folder icons";
        os::remove_tree(work);
        os::create_folders(work);
        icon = work + "\\picked.ico";
        icon_images::image_to_ico(icon_images::Image(64, 64, {90, 90, 220, 255}), icon);
    }
    void TearDown() override {
        winsvc::clear_attribs(work);
        os::remove_tree(work);
    }
    // The same entry as the host sees it.
    static string host(const string& name) {
        string path = env("BRISVALE_FIXED_HOST") + "/folder icons/" + name;
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    string work, icon;
};

TEST_F(FolderIcons, ApplyAndRemoveOnFoldersWithSpacesAndNonAsciiLetters) {
    for (const string name : {"Holiday Photos", "M\xC3\xBAsica \xC3\xA9t\xC3\xA9"}) {
        const string folder = work + "\\" + name;
        os::create_folders(folder);
        const auto [ok, messages] = folder_icons::set_folder_icon(folder, icon);
        ASSERT_TRUE(ok) << messages.back();
        const string stored = messages[0].substr(string("✅ Copied icon to: ").size());
        string store_name = name;
        std::replace(store_name.begin(), store_name.end(), ' ', '_');
        EXPECT_TRUE(
            stored.starts_with(folder_icons::FOLDER_ICON_STORE + "\\" + store_name + "\\folder_icon_"))
            << stored;
        EXPECT_EQ(os::read_file(stored), os::read_file(icon));

        const string ini = folder + "\\desktop.ini";
        const string text = "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                            "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n";
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(os::read_file(ini), ascii ? text : winsvc::encode_text(text, winsvc::TextEncoding::utf16le))
            << name;
        // Windows' own reader gets back a path that exists.
        const string resource = ini_icon_resource(ini);
        ASSERT_TRUE(resource.ends_with(",0")) << resource;
        EXPECT_EQ(resource.substr(0, resource.size() - 2), stored);
        EXPECT_TRUE(os::is_file(resource.substr(0, resource.size() - 2)));
        EXPECT_EQ(folder_icons::get_folder_icon_status(folder).second,
                  "Custom icon: " + folder_icons::last_component(stored));

        const string report = folder_icons::folder_diagnostics(folder);
        EXPECT_TRUE(report.starts_with("=== Folder Diagnostics: " + folder +
                                       " ===\nWindows        : 10\nAdmin rights   : YES\n"
                                       "Folder exists  : YES\nAttributes     : "))
            << report;
        // desktop.ini is hidden and system by SetFileAttributesW, which Wine applies whole.
        EXPECT_NE(report.find("\ndesktop.ini    : EXISTS (HIDDEN)\n\n--- desktop.ini content ---\n  "
                              "[.ShellClassInfo]\n  IconResource=" +
                              stored + ",0\n"),
                  string::npos)
            << report;
        EXPECT_NE(report.find("\nIcon path      : " + stored + "\nIcon size      : "), string::npos)
            << report;

        const auto removed = folder_icons::remove_folder_icon(folder);
        EXPECT_TRUE(removed.first);
        EXPECT_EQ(removed.second,
                  (std::vector<string>{"✅ Removed desktop.ini",
                                       "✅ Removed icon file: " + folder_icons::last_component(stored)}));
        EXPECT_FALSE(os::exists(stored));
        EXPECT_FALSE(os::exists(ini));
        EXPECT_TRUE(os::is_folder(folder_icons::FOLDER_ICON_STORE + "\\" + store_name));
        os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\" + store_name);
    }
}

TEST_F(FolderIcons, AUsersDesktopIniKeepsItsLinesAsWindowsReadsThem) {
    const string folder = work + "\\Documents";
    os::create_folders(folder);
    const string ini = folder + "\\desktop.ini";
    // As Windows writes the one of Documents: UTF-16 with a byte-order mark.
    os::write_file(ini,
                   winsvc::encode_text("\r\n[.ShellClassInfo]\r\n"
                                       "LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21770\r\n"
                                       "IconResource=%SystemRoot%\\system32\\imageres.dll,-112\r\n"
                                       "InfoTip=Mes documents \xC3\xA0 moi\r\n",
                                       winsvc::TextEncoding::utf16le));
    SetFileAttributesW(os::win32::widen(folder).c_str(), FILE_ATTRIBUTE_HIDDEN);
    // The user made it read-only: it stays so, through the apply and the removal.
    const std::wstring wide_ini = os::win32::widen(ini);
    SetFileAttributesW(wide_ini.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    constexpr DWORD RHS = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

    const auto [ok, messages] = folder_icons::set_folder_icon(folder, icon);
    ASSERT_TRUE(ok) << messages.back();
    EXPECT_EQ(messages[2], "✅ Updated desktop.ini (its other entries kept)");
    EXPECT_EQ(messages.back(), "✅ Set folder as system");
    const string stored = messages[0].substr(string("✅ Copied icon to: ").size());
    EXPECT_TRUE(os::read_file(ini).starts_with("\xFF\xFE"));
    EXPECT_EQ(ini_icon_resource(ini), stored + ",0");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "LocalizedResourceName"),
              "@%SystemRoot%\\system32\\shell32.dll,-21770");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "InfoTip"), "Mes documents \xC3\xA0 moi");
    const DWORD attributes = GetFileAttributesW(os::win32::widen(folder).c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN),
              DWORD{FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN});
    EXPECT_EQ(GetFileAttributesW(wide_ini.c_str()) & RHS, RHS);

    const auto removed = folder_icons::remove_folder_icon(folder);
    EXPECT_EQ(removed.second.front(), "✅ Removed the icon entries from desktop.ini (its other entries kept)");
    EXPECT_FALSE(os::exists(stored));
    EXPECT_EQ(ini_icon_resource(ini), "");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "LocalizedResourceName"),
              "@%SystemRoot%\\system32\\shell32.dll,-21770");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "InfoTip"), "Mes documents \xC3\xA0 moi");
    EXPECT_EQ(GetFileAttributesW(wide_ini.c_str()) & RHS, RHS);
    SetFileAttributesW(wide_ini.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
    os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\Documents");
}

// A header with a note after it is the section Windows reads: our entries go into it and come out
// of it again, and the stored copy goes only once Windows no longer reads them.
TEST_F(FolderIcons, AHeaderWithANoteIsTheSectionWindowsReads) {
    const string folder = work + "\\Noted";
    os::create_folders(folder);
    const string ini = folder + "\\desktop.ini";
    os::write_file(ini, "[.ShellClassInfo] ; note\r\nInfoTip=kept\r\n");
    const auto [ok, messages] = folder_icons::set_folder_icon(folder, icon);
    ASSERT_TRUE(ok) << messages.back();
    const string stored = messages[0].substr(string("✅ Copied icon to: ").size());
    EXPECT_EQ(ini_icon_resource(ini), stored + ",0");

    EXPECT_EQ(folder_icons::remove_folder_icon(folder).second,
              (std::vector<string>{"✅ Removed the icon entries from desktop.ini (its other entries kept)",
                                   "✅ Removed icon file: " + folder_icons::last_component(stored)}));
    EXPECT_EQ(ini_icon_resource(ini), "");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "IconFile"), "");
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "InfoTip"), "kept");
    EXPECT_EQ(os::read_file(ini), "[.ShellClassInfo] ; note\r\nInfoTip=kept\r\n");
    os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\Noted");
}

TEST_F(FolderIcons, ANulInsideIconResourceNeverGetsAnotherFileDeleted) {
    // The store's drive, so that the text as a whole resolves into the store while Windows, which
    // stops at the NUL, would take the victim.
    const string victims = "C:\\brisvale victims";
    os::create_folders(victims);
    os::write_file(victims + "\\victim.txt", "precious");
    const string crafted =
        victims + "\\victim.txt" + string(1, '\0') + "\\..\\..\\ProgramData\\FolderIcons\\a.ico";
    const string folder = work + "\\Crafted";
    os::create_folders(folder);
    os::write_file(folder + "\\desktop.ini", "[.ShellClassInfo]\r\nIconResource=" + crafted + ",0\r\n");

    // We read the entry as Windows does, up to the NUL: a file outside the store, which stays.
    EXPECT_EQ(ini_value(folder + "\\desktop.ini", ".ShellClassInfo", "IconResource"), victims + "\\victim.txt");
    const auto [ok, messages] = folder_icons::remove_folder_icon(folder);
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages, std::vector<string>{"✅ Removed desktop.ini"});
    EXPECT_EQ(os::read_file(victims + "\\victim.txt"), "precious");
    os::remove_tree(victims);
}

TEST_F(FolderIcons, NothingIsWrittenThroughALinkedStoreFolder) {
    os::create_folders(work + "\\outside");
    const string folder = work + "\\Linked";
    os::create_folders(folder);
    os::create_folders(folder_icons::FOLDER_ICON_STORE);
    const string store_host = env("WINEPREFIX") + "/drive_c/ProgramData/FolderIcons/Linked";
    host_link(host("outside"), store_host);

    const auto [ok, messages] = folder_icons::set_folder_icon(folder, icon);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<string>{
                            "❌ Error: '" + folder_icons::FOLDER_ICON_STORE +
                            "\\Linked' is a link or junction; nothing is written or deleted through it"});
    EXPECT_TRUE(os::list_folder(work + "\\outside").empty());
    EXPECT_FALSE(os::exists(folder + "\\desktop.ini"));
    os::start_tool("/bin/rm", {store_host});
    for (int i = 0; i < 100 && os::exists("Z:" + store_host); ++i) os::sleep(0.05);
}

TEST_F(FolderIcons, CommandLineDecodesAttribAndGivesTheConsoleBack) {
    const string folder = work + "\\M\xC3\xBCsic";  // ü, which the OEM code page 437 has
    os::create_folders(folder);
    const string cli = cli_path();

    // attrib writes in the OEM code page whatever the companion's own console uses.
    os::ToolResult r = os::run_tool(cli, {"folder", "diagnose", folder});
    const string out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(out.find("\nAttributes     : "), string::npos) << out;
    EXPECT_NE(out.find(folder + "\n"), string::npos) << out;

    // The console the companion shares keeps its code page once it has ended.
    const string self = os::module_path();
    const string test_tool = self.substr(0, self.rfind('\\')) + "\\test_tool.exe";
    r = os::run_tool(test_tool,
                     {"console-cp", os::win32::build_command_line(cli, {"folder", "status", folder})});
    // (What the companion itself printed may or may not come through the shared console first.)
    EXPECT_TRUE(r.out.ends_with("437 437\n")) << r.out;
}

TEST_F(FolderIcons, CommandLineIsStrictAboutDrivesAndFolders) {
    const string cli = cli_path();
    os::ToolResult r = os::run_tool(cli, {"folder", "status", work + "\\x\\.."});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(winsvc::normalise_line_ends(r.out), "No custom icon\n");
    for (const std::vector<string>& args :
         {std::vector<string>{"drive", "remove", "CC"},
          std::vector<string>{"drive", "diagnose", "C:\\Windows"},
          std::vector<string>{"folder", "status", work.substr(0, 2) + "\\"}}) {
        r = os::run_tool(cli, args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_TRUE(winsvc::normalise_line_ends(r.err).ends_with(
            "\nRun 'brisvale-cli --help' to see every command.\n"))
            << r.err;
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST_F(FolderIcons, CommandLineAppliesFromAPicture) {
    const string folder = work + "\\From Picture";
    os::create_folders(folder);
    const string picture = work + "\\photo.png";
    icon_images::save_png(icon_images::Image(200, 100, {10, 200, 10, 255}), picture);
    const string cli = cli_path();

    os::ToolResult r = os::run_tool(cli, {"folder", "apply", folder, picture});
    const string out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << out << r.err;
    EXPECT_NE(out.find("] ✅ Image converted to ICO\n"), string::npos) << out;
    EXPECT_NE(out.find("\n✅ FOLDER ICON APPLIED SUCCESSFULLY!\n\nFolder: " + folder + "\n"), string::npos)
        << out;
    EXPECT_EQ(winsvc::normalise_line_ends(os::run_tool(cli, {"folder", "status", folder}).out).substr(0, 25),
              "Custom icon: folder_icon_");
    const string stored = *folder_icons::get_folder_icon_status(folder).first;
    EXPECT_EQ(icon_images::open_picture(stored).width(), 256);

    EXPECT_EQ(folder_icons::remove_folder_icon(folder).first, true);
    os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\From_Picture");
}

// One command, three folders: each desktop.ini names a stored copy of its own, as Windows reads it.
TEST_F(FolderIcons, CommandLineAppliesOneIconToSeveralFolders) {
    const std::vector<string> folders = {work + "\\Album A", work + "\\Album B", work + "\\Album C"};
    for (const string& folder : folders) os::create_folders(folder);
    const string picture = work + "\\cover art.png";
    icon_images::save_png(icon_images::Image(120, 60, {200, 120, 10, 255}), picture);
    const string cli = cli_path();

    os::ToolResult r = os::run_tool(cli, {"folder", "apply", folders[0], folders[1], folders[2], picture});
    string out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << out << r.err;
    for (std::size_t i = 0; i < folders.size(); ++i)
        EXPECT_NE(out.find("] [" + std::to_string(i + 1) + "/3] " + folders[i] + "\n"), string::npos) << out;
    std::vector<string> stored;
    for (const string& folder : folders) {
        const string ini = folder + "\\desktop.ini";
        const string resource = ini_icon_resource(ini);
        ASSERT_TRUE(resource.ends_with(",0")) << resource;
        stored.push_back(resource.substr(0, resource.size() - 2));
        EXPECT_TRUE(stored.back().starts_with(folder_icons::FOLDER_ICON_STORE + "\\Album_")) << stored.back();
        EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "IconFile"), stored.back());
        EXPECT_EQ(icon_images::open_picture(stored.back()).width(), 256);
    }
    EXPECT_EQ(std::set<string>(stored.begin(), stored.end()).size(), 3u);

    r = os::run_tool(cli, {"folder", "remove", folders[0], folders[1], folders[2]});
    out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << out << r.err;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_FALSE(os::exists(folders[i] + "\\desktop.ini")) << folders[i];
        EXPECT_FALSE(os::exists(stored[i])) << stored[i];
    }
    for (const char* name : {"Album_A", "Album_B", "Album_C"})
        os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\" + name);
}

// The icon kept inside the folder goes with it: moved by Windows itself, the folder's desktop.ini
// still names the copy beside it, and the removal finds and takes both.
TEST_F(FolderIcons, CommandLineKeepsTheIconInsideAFolderThatIsThenMoved) {
    const string folder = work + "\\Trip 2024";
    const string moved = work + "\\Archive\\Trip 2024 (old)";
    os::create_folders(folder);
    os::create_folders(work + "\\Archive");
    const string picture = work + "\\beach.png";
    icon_images::save_png(icon_images::Image(80, 80, {20, 140, 220, 255}), picture);
    const string cli = cli_path();

    os::ToolResult r = os::run_tool(cli, {"folder", "apply", folder, picture, "--inside"});
    string out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << out << r.err;
    EXPECT_NE(out.find("\n• Icon kept inside the folder\n"), string::npos) << out;

    ASSERT_TRUE(MoveFileExW(os::win32::widen(folder).c_str(), os::win32::widen(moved).c_str(), 0))
        << GetLastError();
    const string ini = moved + "\\desktop.ini";
    const string resource = ini_icon_resource(ini);
    ASSERT_TRUE(resource.starts_with("brisvale_icon_") && resource.ends_with(".ico,0")) << resource;
    const string name = resource.substr(0, resource.size() - 2);
    EXPECT_EQ(ini_value(ini, ".ShellClassInfo", "IconFile"), name);
    const string copy = moved + "\\" + name;
    EXPECT_EQ(icon_images::open_picture(copy).width(), 256);
    EXPECT_EQ(
        GetFileAttributesW(os::win32::widen(copy).c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
        DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
    EXPECT_FALSE(os::exists(folder_icons::FOLDER_ICON_STORE + "\\Trip_2024"));
    EXPECT_EQ(winsvc::normalise_line_ends(os::run_tool(cli, {"folder", "status", moved}).out),
              "Custom icon: " + name + "\n");

    r = os::run_tool(cli, {"folder", "remove", moved});
    out = winsvc::normalise_line_ends(r.out);
    EXPECT_EQ(r.exit_code, 0) << out << r.err;
    EXPECT_FALSE(os::exists(ini));
    EXPECT_FALSE(os::exists(copy));
}

TEST_F(FolderIcons, ExplorerKeepsRunningAndTheShellHasTheChangeAtOnce) {
    // Wine's desktop is an explorer.exe, started for the first window; an earlier test may have
    // ended it, and then an explorer.exe of our own stands in.
    GetDesktopWindow();
    const bool ours = explorer_ids().empty();
    if (ours) os::start_tool(winsvc::join_path(os::windows_folder(), "explorer.exe"), {});
    for (int i = 0; i < 100 && explorer_ids().empty(); ++i) os::sleep(0.05);
    const std::vector<DWORD> explorers = explorer_ids();
    ASSERT_FALSE(explorers.empty());
    const string folder = work + "\\Kept";
    os::create_folders(folder);
    const auto run = [](auto pipeline) {
        std::pair<bool, string> outcome;
        pipeline([](const string&) {}, [&](bool ok, const string& message) { outcome = {ok, message}; });
        return outcome;
    };
    const int plain = shell_image_index(folder);
    ASSERT_GE(plain, 0);

    // The shell has the change right after Apply, and again right after Remove. Wine's shell32 sees
    // the folder's desktop.ini at once, but does not read the icon that its IconResource names: it
    // gives its generic icon (index 0) instead of ours, where Windows gives ours.
    auto [ok, message] = run([&](auto s, auto d) {
        folder_icons::apply_folder_icon_pipeline(folder, icon, {.hide_files = false}, s, d);
    });
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(explorer_ids(), explorers);
    EXPECT_NE(shell_image_index(folder), plain);

    std::tie(ok, message) =
        run([&](auto s, auto d) { folder_icons::remove_folder_icon_pipeline(folder, s, d); });
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(explorer_ids(), explorers);
    EXPECT_EQ(shell_image_index(folder), plain);

    // Wine's Restart Manager answers every call with success and closes nothing, so the restart
    // says that Explorer did not close, and starts nothing in its place. On Windows RmShutdown
    // closes Explorer and RmRestart brings it back with its windows (the native suite has that).
    std::tie(ok, message) = run([](auto s, auto d) { folder_icons::restart_explorer_pipeline(s, d); });
    EXPECT_FALSE(ok);
    const string pid = std::to_string(explorers[0]);
    EXPECT_EQ(message,
              "❌ Explorer was not restarted:\n❌ Restart Manager: RmShutdown returned success, but "
              "Explorer is still running (process " +
                  pid + "): it did not close");
    EXPECT_EQ(explorer_ids(), explorers);
    os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\Kept");
    if (ours) os::run_tool("taskkill", {"/F", "/IM", "explorer.exe"});
}

}  // namespace
