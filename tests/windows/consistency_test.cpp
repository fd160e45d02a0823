// brisvale-cli end to end under Wine, where a run meets what a user's machine has in store: a disk
// that fills up, a desktop.ini that another program holds open, and other runs at the same moment.
// Whatever happens, every file is whole, old or new, and a refused run changes nothing. What is
// left is read back as the files' bytes and with Windows' own INI reader.
#include <windows.h>

#include <gtest/gtest.h>

#include "suite_support.h"
#include "windows_ini.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "platform/win32/text.h"
#include "winsvc/atomic_files.h"
#include "winsvc/drive_services.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace {

using os::win32::widen;
using std::string;
using std::vector;
using windows_ini::ini_value;
using windows_suite::env;
using windows_suite::Started;
using windows_suite::through_host;

constexpr DWORD RHS = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// brisvale-cli.exe as a user runs it, its output with Windows' CR LF line ends made LF.
os::ToolResult run_cli(const vector<string>& args) {
    os::ToolResult r = os::run_tool(through_host(BRISVALE_CLI_EXE), args, 120.0);
    r.out = winsvc::normalise_line_ends(r.out);
    r.err = winsvc::normalise_line_ends(r.err);
    return r;
}

bool contains(const string& text, const string& part) {
    return text.find(part) != string::npos;
}

DWORD attributes(const string& path) {
    return GetFileAttributesW(widen(path).c_str());
}

vector<string> sorted_listing(const string& folder) {
    vector<string> names = os::is_folder(folder) ? os::list_folder(folder) : vector<string>{};
    std::sort(names.begin(), names.end());
    return names;
}

// Our temporaries in a folder and in the folders below it.
vector<string> temporaries_below(const string& folder) {
    vector<string> found;
    for (const string& name : sorted_listing(folder)) {
        const string path = winsvc::join_path(folder, name);
        if (winsvc::is_temporary_name(name)) found.push_back(path);
        if (os::is_folder(path) && !os::is_link(path)) {
            const vector<string> below = temporaries_below(path);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

// Waits up to ten seconds for `done`.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        os::sleep(0.05);
    }
    return done();
}

// ---- A drive that fills up ---------------------------------------------------------------------

// A user's own autorun.inf, read-only and hidden, which a run may only add its icon entry to.
const string USER_AUTORUN =
    "; The holiday stick. Plug it into the television and the slide show starts by itself;\r\n"
    "; on a computer, the menu below offers the same. Please keep these lines as they are.\r\n"
    "[autorun]\r\n"
    "open=tools\\slideshow.exe /start /fullscreen\r\n"
    "label=Holiday 2023\r\n"
    "action=Show the holiday pictures\r\n"
    "[Content]\r\n"
    "PictureFiles=true\r\n"
    "MusicFiles=false\r\n";
constexpr DWORD USER_AUTORUN_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// tmpfs gives files whole pages of this size: a disk is full to within a page.
constexpr std::uint64_t PAGE = 4096;

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        drive_icons::init_ico_store();
        letter_ = env("BRISVALE_FULL_DRIVE");
        root_ = letter_ + ":\\";
        const std::uint64_t size = std::stoull(env("BRISVALE_FULL_KB")) * 1024;
        ULARGE_INTEGER total{};
        if (!GetDiskFreeSpaceExW(widen(root_).c_str(), nullptr, &total, nullptr) || total.QuadPart != size)
            GTEST_SKIP() << root_ << " is not a tmpfs of " << size << " bytes (it has " << total.QuadPart
                         << "): wine_prefix.sh mounts one only when the suite runs as root";
        ready_ = true;
        clear();
    }
    void TearDown() override {
        if (ready_) clear();
    }

    // Everything but the drive's label file, and the drive's icon entry and stored copy.
    void clear() {
        for (const string& name : os::list_folder(root_)) {
            if (name == ".windows-label") continue;
            const string path = root_ + name;
            if (os::is_file(path)) {
                os::set_file_attributes(path, 0);
                os::delete_file(path);
            } else {
                os::remove_tree(path);
            }
        }
        winsvc::reg_remove_drive_icon(letter_);
        winsvc::delete_our_file(drive_icons::store_icon(letter_));
    }

    std::uint64_t free_bytes() const {
        ULARGE_INTEGER available{};
        GetDiskFreeSpaceExW(widen(root_).c_str(), &available, nullptr, nullptr);
        return available.QuadPart;
    }

    // The user's autorun.inf, and a filler written on the host side that leaves `pages` free and
    // another 2 KB in the filler's last page.
    void prepare(std::uint64_t pages) {
        clear();
        os::write_file(root_ + "autorun.inf", USER_AUTORUN);
        os::set_file_attributes(root_ + "autorun.inf", USER_AUTORUN_ATTRIBUTES);
        const std::uint64_t free = free_bytes();
        ASSERT_GT(free, pages * PAGE + 2048);
        os::write_file(through_host(env("BRISVALE_FULL_HOST") + "/filler.bin"),
                       string(free - pages * PAGE - 2048, 'f'));
        ASSERT_EQ(free_bytes(), pages * PAGE);
    }

    // What a run left, whatever its outcome: a failed run changed nothing; a run reported done
    // names only files that hold all they should, and left the others as they were.
    void check_drive_after(const os::ToolResult& r) {
        const string said = r.out + r.err;
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << said;
        const std::size_t success = r.out.find("✅ DRIVE ICON APPLIED SUCCESSFULLY!");
        EXPECT_EQ(r.exit_code == 0, success != string::npos) << said;
        // A full disk is no matter of rights.
        EXPECT_FALSE(contains(said, "Administrator")) << said;
        const string summary = r.exit_code == 0 ? r.out.substr(success) : "";
        const auto named = [&](const string& file) { return contains(summary, file); };

        const string autorun = root_ + "autorun.inf";
        if (named("autorun.inf")) {
            EXPECT_EQ(ini_value(autorun, "autorun", "icon"), ".icons\\drive_icon.ico");
            EXPECT_EQ(ini_value(autorun, "autorun", "open"), "tools\\slideshow.exe /start /fullscreen");
            EXPECT_EQ(ini_value(autorun, "autorun", "label"), "Holiday 2023");
            EXPECT_EQ(ini_value(autorun, "Content", "MusicFiles"), "false");
            EXPECT_EQ(attributes(autorun) & RHS, RHS);
        } else {
            EXPECT_EQ(os::read_file(autorun), USER_AUTORUN);
            EXPECT_EQ(attributes(autorun) & RHS, USER_AUTORUN_ATTRIBUTES);
        }
        // Files of ours alone: there only when named, and then whole.
        const string label = env("BRISVALE_FULL_LABEL");
        for (const auto& [name, bytes] :
             {std::pair{string("desktop.ini"), drive_icons::desktop_ini_drive_root()},
              std::pair{string(".directory"), drive_icons::dot_directory()},
              std::pair{string(".xdg-volume-info"), drive_icons::xdg_volume_info(label)}}) {
            SCOPED_TRACE(name);
            if (named(name))
                EXPECT_EQ(os::read_file(root_ + name), bytes);
            else
                EXPECT_FALSE(os::exists(root_ + name));
        }
        // A PNG may stay without being named when its twin could not be written, but whole.
        for (const auto& [name, side] :
             {std::pair{"drive_icon.png", 256}, std::pair{"drive_icon_512.png", 512}}) {
            const string path = root_ + ".icons\\" + name;
            if (named("drive_icon.png")) {
                EXPECT_TRUE(os::exists(path)) << path;
            }
            if (os::exists(path)) {
                EXPECT_EQ(icon_images::open_picture(path).width(), side) << path;
            }
        }

        const auto registered = winsvc::reg_get_drive_icon(letter_);
        const string stored = drive_icons::store_icon(letter_);
        if (r.exit_code == 0) {
            // What the registry names is there, whole: the same icon as the stored copy.
            EXPECT_EQ(registered, root_ + ".icons\\drive_icon.ico,0");
            EXPECT_EQ(os::read_file(root_ + ".icons\\drive_icon.ico"), os::read_file(stored));
            EXPECT_EQ(icon_images::open_picture(stored).width(), 256);
        } else {
            EXPECT_EQ(registered, std::nullopt);
            EXPECT_FALSE(os::exists(stored));
            EXPECT_FALSE(os::exists(root_ + ".icons\\drive_icon.ico"));
        }
        EXPECT_EQ(temporaries_below(root_), vector<string>{});
        EXPECT_EQ(temporaries_below(drive_icons::ICO_STORE), vector<string>{});
    }

    std::uint64_t pages_of(const string& file) const {
        return (os::file_size(root_ + file) + PAGE - 1) / PAGE;
    }

    string letter_, root_;
    bool ready_ = false;
};

TEST_F(FullDisk, ARunThatRunsOutOfSpaceLeavesEveryFileWholeAndOnlyNamesWhatItWrote) {
    const string picture = through_host(ICON_IMAGES_TEST_DATA "/resample/photo.png");
    const vector<string> apply = {"drive", "apply", letter_ + ":", picture};

    // With room for everything: the sizes of what a run writes.
    prepare(200);
    if (HasFatalFailure()) return;
    os::ToolResult r = run_cli(apply);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    check_drive_after(r);
    const std::uint64_t ico = pages_of(".icons\\drive_icon.ico"), png = pages_of(".icons\\drive_icon.png"),
                        icons = ico + png + pages_of(".icons\\drive_icon_512.png");
    ASSERT_LT(icons + 4, std::uint64_t{200});

    // The space runs out at each write in turn: the icon, each PNG, each marker file (a file of a
    // page or less; the user's autorun.inf needs a page for its new bytes while the old are there).
    for (const std::uint64_t pages :
         {std::uint64_t{0}, ico, ico + png, icons, icons + 1, icons + 2, icons + 3}) {
        SCOPED_TRACE("free pages: " + std::to_string(pages));
        prepare(pages);
        if (HasFatalFailure()) return;
        r = run_cli(apply);
        if (pages == 0) {
            EXPECT_EQ(r.exit_code, 1) << r.out;
        }
        check_drive_after(r);
    }
}

// ---- Folders -----------------------------------------------------------------------------------

class FolderRuns : public ::testing::Test {
protected:
    void SetUp() override {
        folder_icons::init_folder_icon_store();
        work_ = env("BRISVALE_FIXED_DRIVE") + ":\\consistency";
        clear();
        os::create_folders(work_ + "\\pictures");
    }
    void TearDown() override {
        clear();
        for (const char* name : {"Photos", "Held", "Busy"})
            os::remove_tree(folder_icons::FOLDER_ICON_STORE + "\\" + name);
    }
    void clear() {
        for (const char* ini : {"one\\Photos", "two\\Photos", "Held", "Busy"}) {
            const string path = work_ + "\\" + ini + "\\desktop.ini";
            if (os::exists(path)) os::set_file_attributes(path, 0);
        }
        winsvc::clear_attribs(work_);
        os::remove_tree(work_);
    }

    string folder(const string& name) {
        const string path = work_ + "\\" + name;
        os::create_folders(path);
        return path;
    }
    // A picture of one colour, wider than high, so that the icon shows it in its middle.
    string picture(const string& name, icon_images::Rgba colour) {
        const string path = work_ + "\\pictures\\" + name;
        icon_images::save_png(icon_images::Image(200, 120, colour), path);
        return path;
    }

    string work_;
};

const icon_images::Rgba RED{220, 30, 30, 255}, BLUE{30, 60, 220, 255};

// The stored copy that the folder's desktop.ini names, as Windows reads it.
string named_copy(const string& folder) {
    const string resource = ini_value(folder + "\\desktop.ini", ".ShellClassInfo", "IconResource");
    EXPECT_TRUE(resource.ends_with(",0")) << resource;
    return resource.substr(0, resource.size() - 2);
}

TEST_F(FolderRuns, TwoRunsAtOnceOnTwoFoldersEachInstallTheirOwnPicture) {
    // Of the same name, so that both runs pick their copy's name in the one store folder at once.
    const string one = folder("one\\Photos"), two = folder("two\\Photos");
    const string red = picture("red.png", RED), blue = picture("blue.png", BLUE);
    const string store = folder_icons::FOLDER_ICON_STORE + "\\Photos";
    // BRISVALE_ROUNDS=50 runs more rounds.
    const int rounds = std::stoi(os::get_env("BRISVALE_ROUNDS").value_or("6"));
    std::optional<string> icon_one, icon_two;  // the bytes the first round made of each picture
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        os::ToolResult a, b;
        // Both threads wait for one signal, so that neither run has a head start.
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread first([&] {
            WaitForSingleObject(start, INFINITE);
            a = run_cli({"folder", "apply", one, red});
        });
        std::thread second([&] {
            WaitForSingleObject(start, INFINITE);
            b = run_cli({"folder", "apply", two, blue});
        });
        os::sleep(0.1);
        SetEvent(start);
        first.join();
        second.join();
        CloseHandle(start);
        ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
        ASSERT_EQ(b.exit_code, 0) << b.out << b.err;

        for (auto [target, colour, made] :
             {std::tuple{one, RED, &icon_one}, std::tuple{two, BLUE, &icon_two}}) {
            SCOPED_TRACE(target);
            const string bytes = os::read_file(named_copy(target));
            if (!*made) *made = bytes;
            EXPECT_TRUE(bytes == **made) << "the icon differs from the one the first round made";
            const icon_images::Image icon = icon_images::decode_picture(bytes);
            ASSERT_EQ(icon.width(), 256);
            EXPECT_EQ(icon.at(128, 128), colour);
        }
        // The two copies named, and nothing else: no earlier copy, no temporary.
        vector<string> named = {folder_icons::last_component(named_copy(one)),
                                folder_icons::last_component(named_copy(two))};
        std::sort(named.begin(), named.end());
        EXPECT_EQ(sorted_listing(store), named);
        EXPECT_EQ(temporaries_below(work_), vector<string>{});
    }
}

TEST_F(FolderRuns, ADesktopIniHeldOpenBySomeoneElseIsSaidToBeInUseAndKeptAsItWas) {
    const string held = folder("Held");
    const string ini = held + "\\desktop.ini";
    const string user = "[.ShellClassInfo]\r\nInfoTip=Pictures of the summer\r\n[ViewState]\r\nMode=4\r\n";
    os::write_file(ini, user);
    Started holder({"hold-open", ini, "60"});
    ASSERT_TRUE(eventually([&] {
        HANDLE probe = CreateFileW(widen(ini).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
        CloseHandle(probe);
        return false;
    })) << "test_tool never opened "
        << ini;
    ASSERT_TRUE(SetFileAttributesW(widen(ini).c_str(), RHS));

    const os::ToolResult r = run_cli({"folder", "apply", held, picture("red.png", RED)});
    const string said = r.out + r.err;
    EXPECT_EQ(r.exit_code, 1) << said;
    EXPECT_FALSE(contains(said, "SUCCESSFULLY")) << said;
    // Another program has the file: more rights would not help.
    EXPECT_FALSE(contains(said, "Administrator")) << said;
    // Wine refuses the move over a file that is held open as access denied (error 5), whatever the
    // holder shares: the run has to find out for itself that the file is in use. Wine's system text
    // for that is "Sharing violation."; Windows' says the file "is being used by another process".
    EXPECT_TRUE(contains(said, ini)) << said;
    EXPECT_TRUE(contains(said, "Sharing violation") || contains(said, "in use") ||
                contains(said, "used by another"))
        << said;

    EXPECT_EQ(os::read_file(ini), user);
    EXPECT_EQ(attributes(ini) & RHS, RHS);
    EXPECT_EQ(sorted_listing(held), vector<string>{"desktop.ini"});
    EXPECT_EQ(sorted_listing(folder_icons::FOLDER_ICON_STORE + "\\Held"), vector<string>{});
}

TEST_F(FolderRuns, ASecondRunOnAFolderBeingChangedIsRefusedAndChangesNothing) {
    const string busy = folder("Busy");
    const string ini = busy + "\\desktop.ini";
    const string user = "[.ShellClassInfo]\r\nInfoTip=Work in progress\r\n";
    os::write_file(ini, user);
    // The first job: test_tool holding the folder's lock, for as long as the test needs.
    const string lock = winsvc::target_lock_name(busy);
    Started holder({"hold-lock", lock, "60"});
    ASSERT_TRUE(eventually([&] {
        bool taken = false;
        std::thread([&] {
            if (const auto mine = os::try_lock(lock)) {
                taken = true;
                os::unlock(*mine);
            }
        }).join();
        return !taken;
    })) << "test_tool never took "
        << lock;

    // The folder as another spelling gives it.
    const string spelt = winsvc::ascii_lower(busy) + "\\";
    const os::ToolResult r = run_cli({"folder", "apply", spelt, picture("red.png", RED)});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, winsvc::busy_message(winsvc::ascii_lower(busy)))) << r.out;
    EXPECT_FALSE(contains(r.out, "SUCCESSFULLY")) << r.out;

    EXPECT_EQ(os::read_file(ini), user);
    EXPECT_EQ(sorted_listing(busy), vector<string>{"desktop.ini"});
    EXPECT_FALSE(winsvc::is_system_windows(busy));
    EXPECT_EQ(sorted_listing(folder_icons::FOLDER_ICON_STORE + "\\Busy"), vector<string>{});
}

}  // namespace
