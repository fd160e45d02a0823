// The shell and drive services on the real backend, against Wine's Windows. Where Wine behaves
// differently from Windows the test asserts what Wine does and says so; the Windows behaviour
// itself is asserted in the native suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/os.h"
#include "suite_support.h"
#include "winsvc/drive_services.h"
#include "winsvc/folder_paths.h"
#include "winsvc/shell_services.h"

namespace {

std::string env(const char* name) {
    const auto value = os::get_env(name);
    if (!value) throw std::runtime_error(std::string(name) + " is not set: run through ctest");
    return *value;
}

const std::string REMOVABLE = env("BRISVALE_REMOVABLE_DRIVE");
const std::string FIXED = env("BRISVALE_FIXED_DRIVE");

// A fresh folder on the removable test drive, removed afterwards.
class OnTestDrive : public ::testing::Test {
protected:
    void SetUp() override {
        folder = REMOVABLE + ":\\winsvc " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        os::remove_tree(folder);
        os::create_folders(folder);
    }
    void TearDown() override {
        winsvc::clear_attribs(folder);
        os::remove_tree(folder);
    }
    std::string folder;
};

TEST(WindowsGeneration, WinePrefixReportsWindows10) {
    // The prefix is set to Windows 10 (10.0.18362); a build below 22000.
    EXPECT_EQ(winsvc::_get_win_ver(), "10");
    EXPECT_TRUE(winsvc::is_admin());  // Wine's user is always an administrator
}

TEST(Drives, ListsTheMappedDrivesWithTypesAndLabels) {
    const auto drives = winsvc::get_drives();
    const winsvc::DriveInfo* removable = nullptr;
    const winsvc::DriveInfo* fixed = nullptr;
    for (const auto& drive : drives) {
        if (drive.letter == REMOVABLE) removable = &drive;
        if (drive.letter == FIXED) fixed = &drive;
    }
    ASSERT_TRUE(removable && fixed);
    EXPECT_EQ(removable->path, REMOVABLE + ":\\");
    EXPECT_EQ(removable->type, DRIVE_REMOVABLE);
    EXPECT_EQ(removable->type_name, "USB/Removable");
    EXPECT_EQ(removable->label, env("BRISVALE_REMOVABLE_LABEL"));
    EXPECT_FALSE(removable->is_system);
    EXPECT_EQ(fixed->type_name, "Local Disk");
    EXPECT_EQ(fixed->label, "");
    for (const auto& drive : drives) EXPECT_EQ(drive.is_system, drive.letter == "C") << drive.path;
    EXPECT_NE(winsvc::get_drive_filesystem(REMOVABLE + ":\\"), "Unknown");
    EXPECT_EQ(winsvc::get_drive_filesystem("Q:\\"), "Unknown");
    EXPECT_EQ(winsvc::get_drive_label("Q:\\"), "");
}

TEST(Registry, DriveIconRoundTripInBothHives) {
    const std::string letter = REMOVABLE;
    const std::string icon = letter + ":\\.icons\\drive_icon.ico";
    winsvc::reg_remove_drive_icon(letter);
    EXPECT_EQ(winsvc::reg_get_drive_icon(letter), std::nullopt);

    winsvc::reg_set_drive_icon(letter + ":\\", icon);
    EXPECT_EQ(winsvc::reg_get_drive_icon(letter), icon + ",0");
    for (os::Hive hive : {os::Hive::local_machine, os::Hive::current_user}) {
        const os::RegKey key =
            os::reg_open_key(hive, winsvc::REG_BASE + "\\" + letter + "\\DefaultIcon", os::key_read);
        EXPECT_EQ(os::reg_query_string(key, ""), icon + ",0");
        os::reg_close_key(key);
    }

    winsvc::reg_remove_drive_icon(letter + ":");
    EXPECT_EQ(winsvc::reg_get_drive_icon(letter), std::nullopt);
    EXPECT_THROW(os::reg_open_key(os::Hive::current_user, winsvc::REG_BASE + "\\" + letter, os::key_read),
                 os::Error);
    os::reg_close_key(os::reg_open_key(os::Hive::current_user, winsvc::REG_BASE, os::key_read));  // kept
}

// What attrib +H +S and -R -H -S mean, done with SetFileAttributesW on names with spaces and beyond
// ASCII: read-only and the others kept by +H +S, and Wine's own attrib, which lists them, agrees.
// (Wine's attrib applies only the last of several switches: it would have set S alone.)
TEST_F(OnTestDrive, AttributesOnSpacesAndNonAsciiNames) {
    constexpr DWORD R = FILE_ATTRIBUTE_READONLY, H = FILE_ATTRIBUTE_HIDDEN, S = FILE_ATTRIBUTE_SYSTEM,
                    A = FILE_ATTRIBUTE_ARCHIVE;
    for (const std::string name :
         {"desktop.ini", "Hello World.txt", "M\xC3\xBAsica \xE6\x97\xA5\xE6\x9C\xAC.txt"}) {
        const std::string path = folder + "\\" + name;
        const std::wstring wide = os::win32::widen(path);
        os::write_file(path, "x");
        SetFileAttributesW(wide.c_str(), R | A);
        EXPECT_FALSE(winsvc::is_hidden_windows(path)) << name;

        winsvc::set_hidden_windows(path);
        EXPECT_EQ(GetFileAttributesW(wide.c_str()) & (R | H | S | A), R | H | S | A) << name;
        EXPECT_TRUE(winsvc::is_hidden_windows(path)) << name;
        EXPECT_TRUE(winsvc::is_system_windows(path)) << name;
        const std::string listing = os::console_text(os::run_tool("attrib", {path}).out);
        const std::string letters = listing.substr(0, listing.find(":\\") - 1);  // before the drive
        for (char letter : {'R', 'H', 'S'}) EXPECT_NE(letters.find(letter), std::string::npos) << listing;
        EXPECT_THROW(os::write_file(path, "y"), os::PermissionError) << name;

        winsvc::clear_attribs(path);
        EXPECT_EQ(GetFileAttributesW(wide.c_str()) & (R | H | S | A), A) << name;
        EXPECT_FALSE(winsvc::is_hidden_windows(path)) << name;
        os::write_file(path, "y");
    }
    EXPECT_FALSE(winsvc::is_hidden_windows(folder + "\\missing.txt"));
}

TEST_F(OnTestDrive, ToolsComeFromTheSystemFolderNotFromBesideTheProgram) {
    // A planted attrib.exe in the program's own folder, where a bare name is looked for first.
    const std::string self = os::module_path();
    const std::string test_tool = self.substr(0, self.rfind('\\')) + "\\test_tool.exe";
    const std::string planted = self.substr(0, self.rfind('\\')) + "\\attrib.exe";
    os::copy_file(test_tool, planted);
    struct Unplant {
        std::string path;
        ~Unplant() { os::delete_file(path); }
    } unplant{planted};
    EXPECT_EQ(os::run_tool("attrib", {"args", "planted"}).out, "planted\n");

    EXPECT_EQ(winsvc::system_tool("attrib.exe"), os::system_folder() + "\\attrib.exe");
    const std::string file = folder + "\\marked.txt";
    os::write_file(file, "x");
    // The folder diagnostics' listing comes from the real attrib.
    EXPECT_NE(os::run_tool(winsvc::system_tool("attrib.exe"), {file}).out.find("marked.txt"), std::string::npos);
}

TEST_F(OnTestDrive, ListsMatchingEntries) {
    for (const char* name : {"iconcache_16.db", "IconCache_32.DB", "iconcache.txt"})
        os::write_file(folder + "\\" + name, "");
    auto found = winsvc::list_matching(folder, "iconcache*.db");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{folder + "\\IconCache_32.DB", folder + "\\iconcache_16.db"}));
}

TEST(Shell, IconCacheFlushDeletesTheCacheFiles) {
    const std::string explorer = winsvc::expand_env("%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer");
    os::create_folders(explorer);
    for (const char* name : {"iconcache_32.db", "thumbcache_96.db", "notes.txt"})
        os::write_file(explorer + "\\" + name, "x");
    winsvc::delete_icon_cache();  // Wine has no ie4uinit.exe: the flush start fails quietly
    EXPECT_FALSE(os::exists(explorer + "\\iconcache_32.db"));
    EXPECT_FALSE(os::exists(explorer + "\\thumbcache_96.db"));
    EXPECT_TRUE(os::exists(explorer + "\\notes.txt"));
    os::delete_file(explorer + "\\notes.txt");
}

TEST(Shell, NotificationsReturnAndTheDriveSequenceTakesItsWaits) {
    const double start = os::now();
    winsvc::drive_refresh_sequence(REMOVABLE + ":\\");
    const double took = os::now() - start;
    EXPECT_GE(took, 0.39);
    EXPECT_LT(took, 3.0);
}

TEST(Explorer, StartIsBoundedByItsPollLimit) {
    // Wine's tasklist prints nothing, so Explorer never shows as running: starting uses all 40
    // polls (12 s) and then settles for 2 s.
    const double start = os::now();
    winsvc::start_explorer();
    const double took = os::now() - start;
    EXPECT_GE(took, 14.0);
    EXPECT_LT(took, 30.0);
    // The explorer.exe just started stays until it is ended.
    os::run_tool(winsvc::system_tool("taskkill.exe"), {"/F", "/IM", "explorer.exe"});
}

TEST(Eject, MappedDriveOpensButRefusesTheEject) {
    // On a drive mapped to a folder Wine opens \\.\R: and grants the lock, but dismount, media
    // removal and eject fail with ERROR_NOT_SUPPORTED (50).
    EXPECT_EQ(winsvc::safe_eject(REMOVABLE + ":\\"),
              std::make_pair(false, std::string("Eject failed (code 50)")));
    EXPECT_TRUE(os::is_folder(REMOVABLE + ":\\"));
}

// ---- Folder arguments, Windows the judge ------------------------------------------------------

// The volume and file index of the folder Windows opens for a path; absent when it opens none
// (no such folder, or what it opens is no folder).
std::optional<std::pair<DWORD, ULONGLONG>> folder_opened(const std::string& path) {
    const HANDLE handle =
        CreateFileW(os::win32::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!got || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber, (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// GetFullPathNameW's answer in the usual form: no "\\?\" or "\\.\" before a drive or a share, no
// trailing backslash but a root's.
std::string usual(std::string full) {
    if (full.starts_with("\\\\?\\") || full.starts_with("\\\\.\\")) {
        full = full.substr(4);
        if (full.starts_with("UNC\\")) full = "\\\\" + full.substr(4);
    }
    while (full.ends_with('\\')) full.pop_back();
    const bool share_root = full.starts_with("\\\\") && std::count(full.begin() + 2, full.end(), '\\') == 1;
    if ((full.size() == 2 && full[1] == ':') || share_root) full += '\\';
    return full;
}

// Each spelling: what we resolve it to is what GetFullPathNameW makes of it, and the folder that
// Windows opens for the text itself is the one our path names (same volume, same file index); or
// we refuse it, and the table says what Windows would have opened instead.
TEST_F(OnTestDrive, FolderArgumentsNameWhatWindowsOpens) {
    using Kind = winsvc::FolderPath::Kind;
    const std::string photos = folder + "\\Photos";
    os::create_folders(photos);
    os::create_folders(folder + "\\Sub");
    const std::string root = REMOVABLE + ":\\";
    std::string slashed = folder;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const struct {
        std::string given;
        Kind kind;
        std::string path;
        // The folder Windows opens for the text ("" none); not asked for devices and servers.
        std::optional<std::string> opens;
    } cases[] = {
        {photos, Kind::folder, photos, photos},
        {folder + "/Photos//", Kind::folder, photos, photos},
        {folder + "\\Sub\\..\\Photos\\.", Kind::folder, photos, photos},
        {"\\\\?\\" + photos + "\\", Kind::folder, photos, photos},
        {"\\\\.\\" + folder + "\\Sub\\..\\Photos", Kind::folder, photos, photos},
        {"//?/" + slashed + "/Sub/../Photos", Kind::folder, photos, photos},
        {root, Kind::drive_root, root, root},
        {folder + "\\..", Kind::drive_root, root, root},
        {"\\\\?\\" + root, Kind::drive_root, root, root},
        {"\\\\.\\" + root, Kind::drive_root, root, root},
        {"//?/" + REMOVABLE + ":/", Kind::drive_root, root, root},
        {"//./" + REMOVABLE + ":/", Kind::drive_root, root, root},
        // The volume itself, which the program takes for its drive.
        {"\\\\?\\" + REMOVABLE + ":", Kind::drive_root, root, std::nullopt},
        {"\\\\.\\" + REMOVABLE + ":", Kind::drive_root, root, std::nullopt},
        {"\\\\server\\share", Kind::share_root, "\\\\server\\share\\", std::nullopt},
        {"\\\\?\\UNC\\server\\share\\x", Kind::folder, "\\\\server\\share\\x", std::nullopt},

        // Refused: Windows would open another folder, or none, for the text.
        {photos + ".", Kind::refused, "", photos},
        {photos + " ", Kind::refused, "", photos},
        {photos + ".\\", Kind::refused, "", photos},
        {photos + "\\...", Kind::refused, "", photos},
        {photos + " \\", Kind::refused, "", ""},
        {"\\\\?\\" + photos + ".", Kind::refused, "", ""},
        {"\\\\?\\" + folder + "\\Sub\\..\\Photos", Kind::refused, "", ""},
        {"\\\\?\\" + folder + "/Photos", Kind::refused, "", ""},
        // Wine drops one dot of "a.." (Windows keeps it), and again from the "a." it gives: a path
        // Windows would read as another each time is refused.
        {folder + "\\a..\\Photos", Kind::refused, "", std::nullopt},
        {folder + "\\COM1", Kind::refused, "", std::nullopt},
        {folder + "\\nul.txt", Kind::refused, "", std::nullopt},
        {"\\\\.\\COM1", Kind::refused, "", std::nullopt},
        {"\\\\.\\PhysicalDrive0", Kind::refused, "", std::nullopt},
        {"\\\\?\\GLOBALROOT\\Device\\Null", Kind::refused, "", std::nullopt},
    };
    // Folders tell apart by what Windows opens for them.
    ASSERT_TRUE(folder_opened(photos));
    ASSERT_NE(folder_opened(photos), folder_opened(folder + "\\Sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const winsvc::FolderPath r = winsvc::resolve_folder(c.given);
        EXPECT_EQ(r.kind, c.kind) << r.message;
        EXPECT_EQ(r.path, c.path);
        if (r.kind != Kind::refused) {
            EXPECT_EQ(usual(os::full_path(c.given)), r.path) << os::full_path(c.given);
        }
        if (!c.opens) continue;
        if (c.opens->empty()) {
            EXPECT_EQ(folder_opened(c.given), std::nullopt);
        } else {
            const auto opened = folder_opened(c.given);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened, folder_opened(*c.opens));
        }
    }
}

}  // namespace
