// The drive pipelines end to end on the real backend, against Wine's Windows: the removable test
// drive, whose files are checked from the host side, and the prefix's system drive C:. Where Wine
// differs from Windows the test asserts what Wine does and says so; the exact Windows behaviour is
// asserted in the native suite.
#include <windows.h>

#include <gtest/gtest.h>

#include "suite_support.h"
#include "windows_ini.h"

#include <algorithm>

#include "drive_icons/apple_double.h"
#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/drive_diagnostics.h"
#include "drive_icons/drive_icon_files.h"
#include "drive_icons/remove_drive_icon.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "pipeline_support.h"
#include "platform/os.h"
#include "platform/win32/text.h"
#include "winsvc/drive_services.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace {

using std::string;
using std::vector;
using windows_suite::env;
using windows_suite::through_host;

// Sorted so that listings taken before and after a run can be compared with ==, whatever order the
// system lists names in. A folder that does not exist gives an empty list, so a store folder that
// is absent before a run and empty after it compares equal.
vector<string> listing(const string& folder) {
    return os::is_folder(folder) ? sorted(os::list_folder(folder)) : vector<string>{};
}

// Looks the drive up by its bare letter, without a colon. A missing drive throws, which fails the
// calling test at once instead of letting it run a pipeline on an empty DriveInfo.
winsvc::DriveInfo drive(const string& letter) {
    for (const auto& d : winsvc::get_drives())
        if (d.letter == letter) return d;
    throw std::runtime_error("no drive " + letter);
}

// Runs the real apply and remove pipelines on a drive, with an icon made in a temporary folder.
// TearDown deletes that temporary folder only, so a test has to take back whatever it put on the
// drive: the next test compares listings of the same root.
class DrivePipelines : public ::testing::Test {
protected:
    void SetUp() override {
        winsvc::init_win_ver();
        drive_icons::init_ico_store();
        folder = winsvc::make_temp_folder();
        icon = folder + "\\drive_icon.ico";
        // The top 40 of the 200 rows are made clear and the rest stays one opaque colour. The
        // picture's centre, at row 100, is well inside the opaque part, so a resized copy must
        // show exactly {30, 160, 90, 255} in its middle.
        icon_images::Image picture(300, 200, {30, 160, 90, 255});
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x) picture.at(x, y) = {0, 0, 0, 0};
        icon_images::image_to_ico(picture, icon);
    }
    void TearDown() override { os::remove_tree(folder); }

    // Hands the pipeline the two callbacks that run() supplies and returns what they gathered as
    // an Outcome: the log lines, the final message and whether it succeeded. The drive is ejected
    // only when a test asks for it.
    Outcome apply(const winsvc::DriveInfo& info, bool eject = false) {
        return run([&](auto s, auto d) { drive_icons::apply_drive_icon(info, icon, eject, s, d); });
    }
    Outcome remove(const winsvc::DriveInfo& info) {
        return run([&](auto s, auto d) { drive_icons::remove_drive_icon(info, s, d); });
    }

    string folder, icon;
};

// Applies an icon, checks each place it should reach (drive files, store, both registry places,
// diagnostics), then removes it and expects the drive and the store to list exactly as they did at
// the start.
TEST_F(DrivePipelines, RemovableDriveRoundTrip) {
    const winsvc::DriveInfo info = drive(env("BRISVALE_REMOVABLE_DRIVE"));
    // The drive is seen by two routes: root through its drive letter, host through the Linux
    // folder behind it. Both end in a backslash, since names are appended to them directly.
    const string root = info.path, host = through_host(env("BRISVALE_REMOVABLE_HOST")) + "\\";
    // Both listings must be taken before the apply, as they are the reference for the checks after
    // removal.
    const vector<string> root_before = listing(root), store_before = listing(drive_icons::ICO_STORE);

    const Outcome applied = apply(info, true);
    ASSERT_TRUE(applied.ok) << applied.message;
    // Fatal on purpose: the checks below index fixed positions up to lines[32], the last of 33. A
    // pipeline step that logs one line more or less shifts these positions too.
    ASSERT_EQ(applied.lines.size(), 33u);
    // Wine reports NTFS for a drive mapped to a Linux folder, where Windows reports the stick's own
    // FAT32 or exFAT: the Mac's files are skipped here (written in the native suite).
    EXPECT_TRUE(applied.lines[15].ends_with("] [9/16] ⏩ ICNS skipped (NTFS: a Mac mounts it read-only)"))
        << applied.lines[15];
    // A drive mapped to a folder refuses the eject with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(applied.lines[31], "Ejecting drive...");
    EXPECT_EQ(applied.lines[32], "Eject failed (code 50)");
    // A refused eject does not undo or fail the apply: ok stays true and the refusal is only added
    // as a warning at the end of the success message.
    EXPECT_TRUE(applied.message.ends_with("  All files hidden\n\n⚠️ The drive was not ejected: Eject failed (code 50)"))
        << applied.message;

    // The files for Windows use CR LF line ends and backslashes, those for Linux desktops use LF
    // and forward slashes. The comparison is byte for byte, so a change of line ends alone fails
    // it.
    const struct {
        const char* name;
        string bytes;
    } files[] = {
        {"desktop.ini",
         "[.ShellClassInfo]\r\nIconResource=.icons\\drive_icon.ico,0\r\nIconFile=.icons\\drive_icon."
         "ico\r\nIconIndex=0\r\n"},
        {"autorun.inf", "[autorun]\r\nicon=.icons\\drive_icon.ico\r\n"},
        {".directory", "[Desktop Entry]\nIcon=.icons/drive_icon.png\n"},
        {".xdg-volume-info", "[Volume Info]\nName=" + info.label + "\nIcon=.icons/drive_icon.png\n"},
    };
    for (const auto& f : files) EXPECT_EQ(os::read_file(host + f.name), f.bytes) << f.name;
    // The icon file is copied unchanged to the drive and to the store, not encoded again.
    EXPECT_EQ(os::read_file(host + ".icons\\drive_icon.ico"), os::read_file(icon));
    EXPECT_EQ(os::read_file(drive_icons::store_icon(info.letter)), os::read_file(icon));
    // The centre pixel is (128, 128) in the small PNG and (256, 256) in the large one. It lies
    // amid a single colour, so resizing must leave it exactly as it was.
    for (const auto& [name, side] :
         {std::pair{"drive_icon.png", 256}, std::pair{"drive_icon_512.png", 512}}) {
        const icon_images::Image png = icon_images::open_picture(host + ".icons\\" + name);
        EXPECT_EQ(png.width(), side);
        EXPECT_EQ(png.at(side / 2, side / 2), (icon_images::Rgba{30, 160, 90, 255}));
    }
    const os::RegKey key = os::reg_open_key(
        os::Hive::local_machine, winsvc::REG_BASE + "\\" + info.letter + "\\DefaultIcon", os::key_read);
    EXPECT_EQ(os::reg_query_string(key, ""), root + ".icons\\drive_icon.ico,0");
    os::reg_close_key(key);
    // The per-user place Windows documents, as Windows' own reader returns it.
    const std::wstring user_drives =
        os::win32::widen(winsvc::REG_USER_DRIVES + "\\" + info.letter + "\\DefaultIcon");
    // Called once after the apply and once after the removal; a missing key or value comes back as
    // nullopt. The null value name asks for the key's default value, and a value that is not a
    // string counts as a failure.
    const auto user_value = [&]() -> std::optional<string> {
        wchar_t data[512];
        // RegGetValueW takes the size in bytes, not characters: 512 wide characters are 1024 bytes
        // here. It also makes sure that the string it returns ends in a null, so narrow() can read
        // the bare array.
        DWORD size = sizeof data;
        const LONG status = RegGetValueW(HKEY_CURRENT_USER, user_drives.c_str(), nullptr, RRF_RT_REG_SZ,
                                         nullptr, data, &size);
        if (status != ERROR_SUCCESS) return std::nullopt;
        return os::win32::narrow(data);
    };
    EXPECT_EQ(user_value(), root + ".icons\\drive_icon.ico,0");

    // Taken while the icon is still installed. Each expected text is searched for with a newline
    // after it, so it must reach the end of its line; the newline added to the report lets its
    // last line match too. The three files in .icons are the ICO and the two PNGs.
    const string report = drive_icons::drive_diagnostics(info);
    // The files are written hidden (SetFileAttributesW), as the diagnostics read them.
    for (const string& line :
         {"Registry icon  : " + root + ".icons\\drive_icon.ico,0",
          string("desktop.ini           : EXISTS (HIDDEN)"),
          string("autorun.inf           : EXISTS (HIDDEN)"), string(".VolumeIcon.icns      : missing"),
          string("._.                   : missing"),
          string(".directory            : EXISTS (HIDDEN)"),
          string(".xdg-volume-info      : EXISTS (HIDDEN)"), string("Icons in .icons/: 3 files"),
          "  HKCU Drives  : " + root + ".icons\\drive_icon.ico,0", string("ProgramData ico: EXISTS"),
          string("This user's ico: missing")})
        EXPECT_NE((report + "\n").find(line + "\n"), string::npos) << line << "\n" << report;
    // These header lines depend on how the test prefix is set up: it has to report Windows 10 and
    // run the suite with administrator rights.
    EXPECT_TRUE(report.starts_with("=== Drive Diagnostics: " + root +
                                   " ===\nWindows        : 10\nAdmin rights   : YES\n"
                                   "Drive type     : USB/Removable\nVolume label   : " +
                                   info.label + "\n"))
        << report;

    const Outcome removed = remove(info);
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(removed.message,
              "✅ Icon removed from " + root +
                  "\n7 item(s) cleaned up.\n\nThe default Windows drive icon has been restored.\n");
    // Comparing whole listings also catches leftovers that no check names, such as a temporary
    // file or an empty .icons folder.
    EXPECT_EQ(listing(root), root_before);
    EXPECT_EQ(listing(drive_icons::ICO_STORE), store_before);
    EXPECT_EQ(winsvc::reg_get_drive_icon(info.letter), std::nullopt);
    EXPECT_EQ(user_value(), std::nullopt);
}

// On the system drive the pipeline keeps the icon in the store and adds nothing but desktop.ini to
// the root, so the log is shorter (27 lines, not 33) and desktop.ini and the registry name the
// stored copy by its full path.
TEST_F(DrivePipelines, SystemDriveRoundTrip) {
    const winsvc::DriveInfo info = drive("C");
    ASSERT_TRUE(info.is_system);
    const vector<string> root_before = listing("C:\\"), store_before = listing(drive_icons::ICO_STORE);

    const Outcome applied = apply(info);
    ASSERT_TRUE(applied.ok) << applied.message;
    EXPECT_EQ(applied.lines.size(), 27u);
    const string ico_dest = drive_icons::store_icon("C");
    EXPECT_EQ(os::read_file("C:\\desktop.ini"), "[.ShellClassInfo]\r\nIconResource=" + ico_dest +
                                                    ",0\r\nIconFile=" + ico_dest + "\r\nIconIndex=0\r\n");
    // With desktop.ini taken out, the root must list as before, which proves that no autorun.inf,
    // .icons folder or Linux marker file was written to C:.
    vector<string> root_after = listing("C:\\");
    root_after.erase(std::find(root_after.begin(), root_after.end(), "desktop.ini"));
    EXPECT_EQ(root_after, root_before);
    // For the system drive this folder in the store takes the place of .icons in the root.
    EXPECT_TRUE(os::is_file(drive_icons::store_icons_folder("C") + "\\drive_icon.ico"));
    EXPECT_EQ(winsvc::reg_get_drive_icon("C"), ico_dest + ",0");

    const Outcome removed = remove(info);
    ASSERT_TRUE(removed.ok);
    EXPECT_TRUE(removed.message.starts_with("✅ Icon removed from C:\\\n3 item(s) cleaned up."));
    EXPECT_EQ(listing("C:\\"), root_before);
    EXPECT_EQ(listing(drive_icons::ICO_STORE), store_before);
}

using windows_ini::ini_value;

// A Mac's ._. with a resource fork, in which an earlier apply (on a drive that Windows reports as
// FAT, unlike Wine) set our flag: removal takes the flag out through the real backend, in one step
// under the name with its trailing dot, and keeps the rest byte for byte and the file's attributes.
TEST_F(DrivePipelines, RemovalKeepsWhatElseAMacsFinderInfoHolds) {
    const winsvc::DriveInfo info = drive(env("BRISVALE_REMOVABLE_DRIVE"));
    const string path = drive_icons::apple_double_path(info.path);
    const string host = through_host(env("BRISVALE_REMOVABLE_HOST"));
    // Listed through the host folder, where the name appears as it really is on disk. "._." is
    // added now because the test writes it below and removal has to keep it.
    vector<string> expected = listing(host);
    expected.push_back("._.");
    expected = sorted(expected);
    // The resource fork entry (id 2) given data of its own: its length is the last field of the
    // second descriptor, and the data ends the file.
    string macs = drive_icons::new_apple_double(0x4010) + "a resource fork";
    // The AppleDouble header is 26 bytes and each entry descriptor 12: id, offset and length, 4
    // bytes each, big-endian. So 26 + 12 + 11 = 49 is the lowest byte of the second entry's
    // length, and 15 is the length of "a resource fork". Text of more than 255 bytes would need
    // the next byte as well.
    macs[26 + 12 + 11] = char(15);
    // The file on disk is macs plus the flag. Removal clears the flag, so what is left must equal
    // macs itself, which the test compares below.
    os::write_file(path, drive_icons::with_finder_flag(macs, drive_icons::HAS_CUSTOM_ICON, true));
    os::set_file_attributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    os::create_folders(info.path + ".icons");
    // The record in .icons goes with the flag, so that the drive looks as an earlier apply would
    // have left it.
    os::write_file(info.path + ".icons\\" + drive_icons::FINDER_FLAG_RECORD,
                   drive_icons::finder_flag_record());
    EXPECT_NE(drive_icons::drive_diagnostics(info).find(
                  "\n._.                   : EXISTS (HIDDEN), custom icon flag: YES\n"),
              string::npos);

    const Outcome removed = remove(info);
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_NE(std::find(removed.lines.begin(), removed.lines.end(),
                        "[0.0s] ✅ Cleared the custom icon flag in ._. (its other entries kept)"),
              removed.lines.end());
    EXPECT_EQ(os::read_file(path), macs);
    // Only these two bits are compared, so others that the file system may set do not matter. If
    // the attributes cannot be read, the 0 fails the comparison.
    EXPECT_EQ(os::get_file_attributes(path).value_or(0) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
    // The .icons folder made above is not in the expected names either, so removal must have
    // deleted it together with the record.
    EXPECT_EQ(listing(host), expected);  // no "._", no temporary
    // Removal keeps this file by design, so the test has to delete it, or it would turn up in the
    // listings of later tests.
    os::set_file_attributes(path, 0);
    os::delete_file(path);
}

TEST_F(DrivePipelines, AUsersAutorunKeepsItsOwnEntries) {
    const winsvc::DriveInfo info = drive(env("BRISVALE_REMOVABLE_DRIVE"));
    const string autorun = info.path + "autorun.inf";
    // The file already has an icon entry, so the apply must replace that one value and leave open
    // and label alone, rather than write a new file or add a second entry.
    os::write_file(autorun, "[autorun]\r\nopen=setup.exe\r\nlabel=My Stick\r\nicon=old.ico\r\n");

    const Outcome applied = apply(info);
    ASSERT_TRUE(applied.ok) << applied.message;
    EXPECT_NE(applied.lines[21].find("] [12/16] ✅ autorun.inf updated (its other entries kept)"),
              string::npos)
        << applied.lines[21];
    EXPECT_EQ(ini_value(autorun, "autorun", "icon"), ".icons\\drive_icon.ico");
    EXPECT_EQ(ini_value(autorun, "autorun", "open"), "setup.exe");
    EXPECT_EQ(ini_value(autorun, "autorun", "label"), "My Stick");

    const Outcome removed = remove(info);
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(ini_value(autorun, "autorun", "icon"), "");
    EXPECT_EQ(ini_value(autorun, "autorun", "open"), "setup.exe");
    EXPECT_EQ(ini_value(autorun, "autorun", "label"), "My Stick");
    // One item fewer than the 7 of RemovableDriveRoundTrip, where autorun.inf goes altogether;
    // here the file stays, as it still holds the user's entries.
    EXPECT_TRUE(removed.message.starts_with("✅ Icon removed from " + info.path + "\n6 item(s) cleaned up."))
        << removed.message;
    os::delete_file(autorun);
}

TEST_F(DrivePipelines, AnIconsFolderThatIsALinkIsNeverWrittenThrough) {
    const winsvc::DriveInfo info = drive(env("BRISVALE_REMOVABLE_DRIVE"));
    // Kept as a plain Linux path, without through_host, because it is passed to /bin/ln and
    // /bin/rm, which know nothing of Wine's paths.
    const string host = env("BRISVALE_REMOVABLE_HOST");
    const string outside = info.path + "outside";
    os::create_folders(outside);
    // A host link, which Wine reports as a folder that is a reparse point.
    os::start_tool("/bin/ln", {"-s", host + "/outside", host + "/.icons"});
    // start_tool does not wait for the program to end, so the test polls for the link, for at most
    // 100 × 0.05 = 5 seconds.
    for (int i = 0; i < 100 && !os::exists(info.path + ".icons"); ++i) os::sleep(0.05);
    // Fatal, because without the link the apply would simply create a real .icons folder and the
    // test would prove nothing.
    ASSERT_TRUE(os::is_link(info.path + ".icons"));

    const Outcome applied = apply(info);
    EXPECT_FALSE(applied.ok);
    EXPECT_TRUE(applied.message.starts_with(
        "❌ Error: '" + info.path + ".icons' is a link or junction; nothing is written or deleted through it"))
        << applied.message;
    // Where the apply fails as a whole, removal reports the link as a warning among its log lines.
    const Outcome removed = remove(info);
    EXPECT_NE(std::find(removed.lines.begin(), removed.lines.end(),
                        "[0.0s] ⚠️ .icons: '" + info.path +
                            ".icons' is a link or junction; nothing is written or deleted through it"),
              removed.lines.end());
    // The empty target shows that neither run wrote through the link, and the next check that
    // removal did not delete the link itself.
    EXPECT_TRUE(os::list_folder(outside).empty());
    EXPECT_TRUE(os::is_link(info.path + ".icons"));

    // rm takes away the link and not the folder it points to. The wait makes sure that it is gone
    // before the target is removed and before another test applies an icon to this drive.
    os::start_tool("/bin/rm", {host + "/.icons"});
    for (int i = 0; i < 100 && os::exists(info.path + ".icons"); ++i) os::sleep(0.05);
    os::remove_tree(outside);
}

// brisvale-cli.exe as a user runs it, its output with Windows' CR LF line ends made LF.
os::ToolResult run_cli(const string& cli, const vector<string>& args) {
    os::ToolResult r = os::run_tool(cli, args);
    r.out = winsvc::normalise_line_ends(r.out);
    r.err = winsvc::normalise_line_ends(r.err);
    return r;
}

TEST(CommandLine, DriveApplyDiagnoseAndRemove) {
    const string cli = through_host(BRISVALE_CLI_EXE);
    const string letter = env("BRISVALE_REMOVABLE_DRIVE");
    const string folder = winsvc::make_temp_folder();
    // The space and the ü check that a file name needing quotes and one outside ASCII both survive
    // the way through the command line.
    const string picture = folder + "\\My Picture ü.png";
    icon_images::save_png(icon_images::Image(640, 480, {200, 60, 20, 255}), picture);

    // The drive is given as a letter with a colon here and as a bare letter below; the commands
    // accept both.
    os::ToolResult r = run_cli(cli, {"drive", "apply", letter + ":", picture, "--background", "circle"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("[0.0s] [1/16] Preparing... (drive-root mode)\n")) << r.out;
    // The elapsed times differ from run to run, so only the fixed text between them is matched.
    EXPECT_NE(r.out.find("] [16/16] Done!  Finished in "), string::npos) << r.out;
    EXPECT_NE(r.out.find("\n✅ DRIVE ICON APPLIED SUCCESSFULLY!\n\nDrive: " + letter + ":\\\n"), string::npos)
        << r.out;

    r = run_cli(cli, {"drive", "diagnose", letter});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Registry icon  : " + letter + ":\\.icons\\drive_icon.ico,0\n"), string::npos)
        << r.out;

    r = run_cli(cli, {"drive", "remove", letter});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.ends_with("The default Windows drive icon has been restored.\n")) << r.out;

    // Assumes that the prefix has no drive Q:. The picture still exists at this point, so the
    // drive is the only thing wrong, and the exit code is 2 with a pointer to the help.
    r = run_cli(cli, {"drive", "apply", "Q:", picture});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "brisvale-cli: no drive Q: answers\nRun 'brisvale-cli --help' to see every command.\n");
    os::remove_tree(folder);
}

}  // namespace
