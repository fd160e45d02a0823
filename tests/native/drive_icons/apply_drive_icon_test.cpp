/*
 * Runs the jobs that put an icon on a drive and take it off again, on a simulated Windows machine,
 * and compares the results word for word with what is expected. A test first shapes the machine
 * through the sim calls, then starts a job with a status and a done callback, and then checks the
 * collected Outcome, the files, the attributes, the registry and the log of system calls. That
 * machine and its log are shared state, so scripting comes before the run, and clear_calls comes
 * just before the part whose calls are counted. Tests that loop over cases mostly call SetUp again
 * to start each case afresh.
 */
#include "drive_icons/apply_drive_icon.h"

#include <gtest/gtest.h>

#include <functional>

#include "drive_icons/drive_icon_files.h"
#include "drive_icons/remove_drive_icon.h"
#include "drive_icons_fixture.h"
#include "icon_images/picture.h"
#include "machine_snapshot.h"
#include "winsvc/target_lock.h"

namespace {

using std::string;
using std::vector;

// The whole transcript of a successful run on a drive that is not the system drive: 33 lines for
// 16 steps, since most steps print a start and a result, while steps 9 and 16 print three and step
// 1 prints one. Other tests rely on these positions: index 4 is the result of step 3, index 7 the
// start of step 5 and index 21 the result of step 11. The exact times can be compared because the
// clock moves in step 16 alone, from 0.0 to 0.4.
const vector<string> DRIVE_ROOT_LINES = {
    "[0.0s] [1/16] Preparing... (drive-root mode)",
    "[0.0s] [2/16] Scheduling icon cache flush (background)...",
    "[0.0s] [2/16] ✅ Cache flush scheduled",
    "[0.0s] [3/16] Removing old icon files...",
    "[0.0s] [3/16] Removed 0 old file(s).",
    "[0.0s] [4/16] Creating icons folder...",
    "[0.0s] [4/16] ✅ E:\\.icons",
    "[0.0s] [5/16] Loading image...",
    "[0.0s] [5/16] ✅ 256x256px loaded",
    "[0.0s] [6/16] Copying icon to ProgramData...",
    "[0.0s] [6/16] ✅ Copied to ProgramData",
    "[0.0s] [7/16] Copying .ico to icons folder...",
    "[0.0s] [7/16] ✅ drive_icon.ico saved",
    "[0.0s] [8/16] Saving PNG for Linux (256px + 512px)...",
    "[0.0s] [8/16] ✅ drive_icon.png + drive_icon_512.png",
    "[0.0s] [9/16] Creating macOS .VolumeIcon.icns...",
    "[0.0s] [9/16] ✅ .VolumeIcon.icns created",
    "[0.0s] [9/16] ✅ ._. created (the custom icon flag for Finder)",
    "[0.0s] [10/16] Updating Registry...",
    "[0.0s] [10/16] ✅ Registry → E:\\.icons\\drive_icon.ico",
    "[0.0s] [11/16] Creating desktop.ini...",
    "[0.0s] [11/16] ✅ desktop.ini created",
    "[0.0s] [12/16] Creating autorun.inf...",
    "[0.0s] [12/16] ✅ autorun.inf created",
    "[0.0s] [13/16] Creating .directory for Linux KDE/Dolphin...",
    "[0.0s] [13/16] ✅ .directory created",
    "[0.0s] [14/16] Creating .xdg-volume-info for Linux GNOME/Nemo/Thunar...",
    "[0.0s] [14/16] ✅ .xdg-volume-info created",
    "[0.0s] [15/16] Hiding files...",
    "[0.0s] [15/16] ✅ Files hidden",
    "[0.0s] [16/16] Forcing shell refresh...",
    "[0.4s] [16/16] ✅ Shell refreshed",
    "[0.4s] [16/16] Done!  Finished in 0.4s",
};

// The final message for a run with administrator rights and without an eject. A line per platform
// names what was written for it, so the system drive, which gets fewer files, has a shorter
// message of its own.
const string SUCCESS_BODY =
    "✅ DRIVE ICON APPLIED SUCCESSFULLY!\n"
    "\n"
    "Drive: E:\\\n"
    "Time: 08:00:00  (0.4s)\n"
    "\n"
    "  Windows (this PC)    • Registry updated\n"
    "  Windows (other PCs)  • autorun.inf + desktop.ini\n"
    "  Linux KDE            • .directory + drive_icon.png\n"
    "  Linux GNOME/Nemo     • .xdg-volume-info\n"
    "  macOS                • .VolumeIcon.icns\n"
    "  All files hidden\n";

class ApplyDriveIcon : public DriveIconsTest {
protected:
    // Collects the lines and the final result of one apply job. An empty source stands for the
    // fixture's icon, so a test that needs another picture must pass its path.
    Outcome apply(const winsvc::DriveInfo& drive, bool eject = false, const string& source = "") {
        return run([&](auto status, auto done) {
            drive_icons::apply_drive_icon(drive, source.empty() ? icon : source, eject, status, done);
        });
    }
};

TEST_F(ApplyDriveIcon, DriveRootModeWritesEveryFileAndReportsSixteenSteps) {
    const Outcome outcome = apply(removable());
    EXPECT_EQ(outcome.lines, DRIVE_ROOT_LINES);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, SUCCESS_BODY);
    EXPECT_EQ(outcome.done_calls, 1);

    const string ini =
        "[.ShellClassInfo]\r\nIconResource=.icons\\drive_icon.ico,0\r\nIconFile=.icons\\drive_icon."
        "ico\r\nIconIndex=0\r\n";
    // Guards the expected text itself, which is compared with the file below: 19 bytes for the
    // section line, 38 for IconResource, 32 for IconFile and 13 for IconIndex, each with its
    // two-byte CRLF, make 102.
    EXPECT_EQ(ini.size(), 102u);
    // The two files that Windows reads use CRLF and backslashes, the two for Linux a bare LF and
    // forward slashes. The comparison is by bytes, so a change of line ending fails here.
    const struct {
        const char* path;
        string bytes;
    } files[] = {
        {"E:\\desktop.ini", ini},
        {"E:\\autorun.inf", "[autorun]\r\nicon=.icons\\drive_icon.ico\r\n"},
        {"E:\\.directory", "[Desktop Entry]\nIcon=.icons/drive_icon.png\n"},
        {"E:\\.xdg-volume-info", "[Volume Info]\nName=E\nIcon=.icons/drive_icon.png\n"},
    };
    for (const auto& f : files) {
        EXPECT_EQ(os::read_file(f.path), f.bytes) << f.path;
        EXPECT_EQ(sim::attributes(f.path), sim::HIDDEN | sim::SYSTEM) << f.path;
    }
    EXPECT_EQ(os::read_file("E:\\autorun.inf").size(), 39u);
    EXPECT_EQ(os::read_file("E:\\.directory").size(), 43u);
    EXPECT_EQ(sim::attributes("E:\\.icons"), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(os::read_file("E:\\.icons\\drive_icon.ico"), os::read_file(icon));
    // The copy inside .icons carries no attributes of its own: the hidden folder already keeps it
    // out of sight. The copy in the store is marked hidden itself.
    EXPECT_EQ(sim::attributes("E:\\.icons\\drive_icon.ico"), 0u);
    EXPECT_EQ(os::read_file(store("drive_E.ico")), os::read_file(icon));
    EXPECT_EQ(sim::attributes(store("drive_E.ico")), sim::HIDDEN | sim::SYSTEM);
    // The centre pixel shows that each PNG holds the right picture and not just the right size:
    // (128, 128) at 256 pixels and (256, 256) at 512 must both match the source at (128, 128).
    for (int side : {256, 512}) {
        const auto png = icon_images::open_picture(side == 256 ? "E:\\.icons\\drive_icon.png"
                                                               : "E:\\.icons\\drive_icon_512.png");
        EXPECT_EQ(png.width(), side);
        EXPECT_EQ(png.height(), side);
        EXPECT_EQ(png.at(side / 2, side / 2), picture.at(128, 128));
    }
    for (const string& path : {string("E:\\.VolumeIcon.icns"), drive_icons::apple_double_path("E:\\")})
        EXPECT_EQ(sim::attributes(path), sim::HIDDEN | sim::SYSTEM) << path;
    // Six files and the .icons folder make seven entries, so a temporary file left behind in the
    // root would be noticed.
    EXPECT_EQ(os::list_folder("E:\\").size(), 7u);
    // With administrator rights the same value goes to the machine's hive and to the user's. The
    // ",0" after the path picks the first icon in the file.
    for (os::Hive hive : {os::Hive::local_machine, os::Hive::current_user})
        EXPECT_EQ(sim::registry_get(hive, winsvc::REG_BASE + "\\E\\DefaultIcon", ""),
                  "E:\\.icons\\drive_icon.ico,0");
}

// The files are written hidden, each in one step, and the folder hidden after them, with no process
// started for an attribute. A second run replaces them where they are, deleting nothing first.
TEST_F(ApplyDriveIcon, FilesAreWrittenHiddenAndReplacedInPlace) {
    // Counts the recorded process starts whose program is the attrib tool. In a recorded call,
    // element 0 is the function's name and its arguments follow, so call[1] is the program.
    const auto attrib_runs = [] {
        const auto runs = sim::calls("run");
        return std::count_if(runs.begin(), runs.end(), [](const sim::Call& call) { return call[1] == sim::ATTRIB; });
    };
    apply(removable());
    EXPECT_EQ(sim::attributes("E:\\.icons"), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(attrib_runs(), 0);

    // The log is emptied so that the second count covers the second run alone; the user's own file
    // is added to show that a repeated run leaves it where it is.
    sim::clear_calls();
    os::write_file("E:\\mine.txt", "the user's");
    const Outcome again = apply(removable());
    EXPECT_TRUE(again.ok);
    // The files of the first run are still there, yet none counts as old: step 3 leaves the
    // current names for the later steps to replace.
    EXPECT_EQ(again.lines[4], "[0.0s] [3/16] Removed 0 old file(s).");
    EXPECT_EQ(sim::attributes("E:\\.icons"), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(attrib_runs(), 0);
    // The seven entries of a finished run plus the user's file. The expected list is in byte
    // order, where the dot names come before letters and capital V comes before the underscore.
    EXPECT_EQ(sorted(os::list_folder("E:\\")),
              (vector<string>{".VolumeIcon.icns", "._.", ".directory", ".icons", ".xdg-volume-info",
                              "autorun.inf", "desktop.ini", "mine.txt"}));
    for (const string& path : {string("E:\\desktop.ini"), string("E:\\autorun.inf"), string("E:\\.directory"),
                               string("E:\\.xdg-volume-info"), string("E:\\.VolumeIcon.icns"),
                               drive_icons::apple_double_path("E:\\")})
        EXPECT_EQ(sim::attributes(path), sim::HIDDEN | sim::SYSTEM) << path;
}

TEST_F(ApplyDriveIcon, SystemDriveKeepsTheIconInTheStoreAndWritesOnlyDesktopIni) {
    const vector<string> before = sorted(os::list_folder("C:\\"));
    const Outcome outcome = apply(system_drive());

    const string ico_dest = store("drive_C.ico");
    // Six fewer than the 33 of a full run: a skipped step prints one line, which saves one line at
    // step 8, two at step 9 and one each at steps 12, 13 and 14.
    EXPECT_EQ(outcome.lines.size(), 27u);
    const vector<string> expected_tail = {
        "[0.0s] [4/16] ✅ " + store("drive_C_icons"),
        "[0.0s] [5/16] Loading image...",
        "[0.0s] [5/16] ✅ 256x256px loaded",
        "[0.0s] [6/16] Copying icon to ProgramData...",
        "[0.0s] [6/16] ✅ Copied to ProgramData",
        "[0.0s] [7/16] Copying .ico to icons folder...",
        "[0.0s] [7/16] ✅ drive_icon.ico saved",
        "[0.0s] [8/16] ⏩ PNG skipped (system drive — Windows only)",
        "[0.0s] [9/16] ⏩ ICNS skipped (system drive)",
        "[0.0s] [10/16] Updating Registry...",
        "[0.0s] [10/16] ✅ Registry → " + ico_dest,
        "[0.0s] [11/16] Creating desktop.ini...",
        "[0.0s] [11/16] ✅ desktop.ini created",
        "[0.0s] [12/16] ⏩ autorun.inf skipped (system drive)",
        "[0.0s] [13/16] ⏩ .directory skipped (system drive)",
        "[0.0s] [14/16] ⏩ .xdg-volume-info skipped (system drive)",
    };
    EXPECT_EQ(outcome.lines[0], "[0.0s] [1/16] Preparing... (ProgramData mode (system drive))");
    // Indexes 6 to 21, sixteen lines, run from the result of step 4 to the end of step 14, which
    // is the stretch where the two modes differ.
    EXPECT_EQ(vector<string>(outcome.lines.begin() + 6, outcome.lines.begin() + 22), expected_tail);
    // Nothing but the registry and C:\desktop.ini is written, and the text says no more.
    EXPECT_EQ(outcome.message,
              "✅ DRIVE ICON APPLIED SUCCESSFULLY!\n\nDrive: C:\\\nTime: 08:00:00  (0.4s)\n\n"
              "  Windows (this PC)    • Registry updated\n  All files hidden\n"
              "\n\n⚠️ System drive may need a restart for full effect.");

    // With desktop.ini taken out, the root must list exactly what it held before the run, so no
    // .icons folder or other file has been added to C:\.
    vector<string> after = sorted(os::list_folder("C:\\"));
    after.erase(std::find(after.begin(), after.end(), "desktop.ini"));
    EXPECT_EQ(after, before);
    // The paths are absolute here because the icon lies in the store and not in a folder on the
    // drive, where a relative path would do.
    EXPECT_EQ(os::read_file("C:\\desktop.ini"), "[.ShellClassInfo]\r\nIconResource=" + ico_dest +
                                                    ",0\r\nIconFile=" + ico_dest + "\r\nIconIndex=0\r\n");
    EXPECT_EQ(sim::attributes("C:\\desktop.ini"), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(sim::attributes(ico_dest), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(sim::attributes(store("drive_C_icons")), sim::HIDDEN | sim::SYSTEM);
    EXPECT_TRUE(os::is_file(store("drive_C_icons\\drive_icon.ico")));
    EXPECT_EQ(sim::registry_get(os::Hive::local_machine, winsvc::REG_BASE + "\\C\\DefaultIcon", ""),
              ico_dest + ",0");
}

// The shell learns of the change as Windows asks: the refresh notifications, then SHUpdateImage for
// the image that showed the drive before anything changed; removal the same.
TEST_F(ApplyDriveIcon, TheShellIsToldWhichImageShowedTheDriveBefore) {
    // Keeps the calls that matter to the shell in the order they were made and drops the rest,
    // such as file and registry calls. Sleeps stay in because the pauses are part of the refresh
    // sequence.
    const auto shell_calls = [] {
        vector<sim::Call> shell;
        for (const auto& call : sim::calls())
            if (call[0] == "SHGetFileInfoW" || call[0] == "notify" || call[0] == "sleep" ||
                call[0] == "SHUpdateImageW")
                shell.push_back(call);
        return shell;
    };
    // The expected refresh is recorded by running the sequence once by itself. A change to its
    // notifications or pauses then needs no change here, while a job that leaves part of it out
    // still fails.
    winsvc::drive_refresh_sequence("E:\\");
    const vector<sim::Call> refresh = sim::calls();
    const sim::Call query{"SHGetFileInfoW", "E:\\", "0x4000"};

    for (bool removal : {false, true}) {
        SetUp();
        // Removal needs an icon to remove, so the drive gets one first; the log is cleared
        // afterwards so that this preparation does not count.
        if (removal) apply(removable());
        // A different index for each case shows that the number comes from the shell's answer. It
        // is set before the run because the job must ask before it changes anything; asked later,
        // the shell could name the new image.
        sim::set_image_index("E:\\", removal ? 23 : 14);
        sim::clear_calls();
        const Outcome outcome =
            removal ? run([&](auto s, auto d) { drive_icons::remove_drive_icon(removable(), s, d); })
                    : apply(removable());
        ASSERT_TRUE(outcome.ok) << outcome.message;
        // Asked once the drive's lock is taken, before any registry or tool call.
        ASSERT_GE(sim::calls().size(), 2u);
        EXPECT_EQ(sim::calls()[0][0], "CreateMutexW");
        EXPECT_EQ(sim::calls()[1], query);
        // One question, the full refresh, then one SHUpdateImageW that carries the earlier index
        // twice. A second question or an update ahead of the notifications would break the
        // equality.
        vector<sim::Call> expected{query};
        expected.insert(expected.end(), refresh.begin(), refresh.end());
        const string index = removal ? "23" : "14";
        expected.push_back({"SHUpdateImageW", "*", index, "0x8", index});
        EXPECT_EQ(shell_calls(), expected) << (removal ? "removal" : "apply");
    }

    // A drive of which the shell gives no image gets the notifications alone.
    sim::clear_calls();
    // The single SHGetFileInfoW call comes from drive_image_index; refresh_drive_icon must use the
    // answer it is handed and not ask again.
    winsvc::refresh_drive_icon("F:\\", winsvc::drive_image_index("F:\\"));
    EXPECT_TRUE(sim::calls("SHUpdateImageW").empty());
    EXPECT_EQ(sim::calls("SHGetFileInfoW").size(), 1u);
}

TEST_F(ApplyDriveIcon, EjectOutcomes) {
    // The first case ejects directly, and the second fails with code 5 without turning to
    // PowerShell. A volume that cannot be opened leads to PowerShell, whose exit code decides the
    // result. Its error text is reported unchanged in the status line, but the final message drops
    // the trailing line break, and with no text at all the message ends at "was not ejected."
    // without a colon.
    const struct {
        const char* name;
        sim::VolumeScript volume;
        sim::PowerShellScript powershell;
        string line;
        string ending;
    } cases[] = {
        {"ejected", {}, {}, "Ejected!", "  All files hidden\n\n✅ Drive ejected successfully!"},
        {"refused",
         {.failing_codes = {{0x2D4808, 5}}},
         {},
         "Eject failed (code 5)",
         "  All files hidden\n\n⚠️ The drive was not ejected: Eject failed (code 5)"},
        {"powershell",
         {.opens = false},
         {},
         "Ejected via PowerShell",
         "  All files hidden\n\n✅ Drive ejected successfully!"},
        {"powershell error",
         {.opens = false},
         {.exit_code = 1, .err = "Exception calling \"InvokeVerb\"\r\n+ CategoryInfo : NotSpecified\r\n"},
         "Exception calling \"InvokeVerb\"\r\n+ CategoryInfo : NotSpecified\r\n",
         "  All files hidden\n\n⚠️ The drive was not ejected: Exception calling \"InvokeVerb\"\r\n+ CategoryInfo : "
         "NotSpecified"},
        {"powershell silent",
         {.opens = false},
         {.exit_code = 1},
         "",
         "  All files hidden\n\n⚠️ The drive was not ejected."},
    };
    for (const auto& c : cases) {
        SetUp();
        sim::script_volume('E', c.volume);
        sim::script_powershell(c.powershell);
        const Outcome outcome = apply(removable(), true);
        // The 33 lines of a normal run, then "Ejecting drive..." at index 33 and the result at
        // index 34. The result line is sent even when it is empty, as in the silent case.
        ASSERT_EQ(outcome.lines.size(), 35u) << c.name;
        EXPECT_EQ(outcome.lines[33], "Ejecting drive...") << c.name;
        EXPECT_EQ(outcome.lines[34], c.line) << c.name;
        // A refused eject does not make the job fail: the icon is in place, so the message carries
        // a warning and ok stays true.
        EXPECT_TRUE(outcome.ok) << c.name;
        EXPECT_TRUE(outcome.message.ends_with(c.ending)) << c.name;
        EXPECT_TRUE(outcome.message.find("Time: 08:00:00  (0.4s)") != string::npos)
            << c.name;  // the eject not counted
        EXPECT_EQ(sim::calls("sleep").back(), (sim::Call{"sleep", "0.5"})) << c.name;
    }
}

// Unlike a PowerShell that runs and returns an error, one that cannot start or never finishes ends
// the job with ok false.
TEST_F(ApplyDriveIcon, PowerShellMissingOrHangingFailsTheRunAfterTheIconIsApplied) {
    for (bool hang : {false, true}) {
        SetUp();
        sim::script_volume('E', {.opens = false});
        if (hang)
            sim::script_powershell({.hang = true});
        else
            sim::set_tool_missing("powershell", true);
        const Outcome outcome = apply(removable(), true);
        EXPECT_FALSE(outcome.ok);
        // The 33 lines and "Ejecting drive..." but no result line, since the failure is reported
        // through the final message instead.
        EXPECT_EQ(outcome.lines.size(), 34u);
        EXPECT_EQ(
            outcome.message,
            "❌ Error: " +
                (hang ? "'" + string(sim::POWERSHELL) + "' did not finish within 15 seconds and was killed"
                      : "Cannot start '" + string(sim::POWERSHELL) +
                            "': The system cannot find the file specified.") +
                "\n\nIn apply_drive_icon, the eject after step 16, while ejecting drive E.\n\n"
                "The icon itself is applied; only the eject failed.");
        // The files must survive this failure: the message says that the icon is applied, so
        // nothing may be put back.
        EXPECT_EQ(os::read_file("E:\\autorun.inf").size(), 39u);
    }
}

TEST_F(ApplyDriveIcon, NoEjectOnAFixedDrive) {
    sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
    // The caller asks for an eject, but the drive is a fixed one, so the request is dropped
    // without a line or a warning.
    const Outcome outcome = apply(drive('F'), true);
    EXPECT_EQ(outcome.lines.size(), 33u);
    // No volume was opened, so the eject was not even tried.
    EXPECT_TRUE(sim::calls("CreateFileW").empty());
    EXPECT_EQ(os::read_file("F:\\.xdg-volume-info"),
              "[Volume Info]\nName=Data\nIcon=.icons/drive_icon.png\n");
}

TEST_F(ApplyDriveIcon, AFolderNamedDesktopIniStaysAndOnlyWarns) {
    // A folder under the name of a file the job wants to write. It may hold the user's data, so
    // step 3 must not clear it away and step 11 must not replace it.
    os::create_folders("E:\\desktop.ini");
    const Outcome outcome = apply(removable());
    EXPECT_EQ(outcome.lines[4], "[0.0s] [3/16] Removed 0 old file(s).");
    EXPECT_EQ(outcome.lines[21],
              "[0.0s] [11/16] ⚠️  desktop.ini: Cannot write 'E:\\desktop.ini': A folder has that name; it is "
              "left as it is.");
    // All 33 lines are there: a failed desktop.ini turns its result line into a warning and the
    // remaining steps still run.
    EXPECT_EQ(outcome.lines.size(), 33u);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(os::is_folder("E:\\desktop.ini"));
}

TEST_F(ApplyDriveIcon, AnExistingHiddenIconsFolderIsReusedAndHiddenAgain) {
    os::create_folders("E:\\.icons");
    // One file has a name the job uses and one does not: the first must be replaced and the second
    // kept, so the folder cannot simply be deleted and made anew.
    os::write_file("E:\\.icons\\drive_icon.png", "old");
    os::write_file("E:\\.icons\\keep.txt", "mine");
    sim::set_attributes("E:\\.icons", sim::HIDDEN | sim::SYSTEM);
    const Outcome outcome = apply(removable());
    EXPECT_TRUE(outcome.ok);
    EXPECT_NE(os::read_file("E:\\.icons\\drive_icon.png"), "old");
    EXPECT_EQ(os::read_file("E:\\.icons\\keep.txt"), "mine");
    EXPECT_EQ(sim::attributes("E:\\.icons"), sim::HIDDEN | sim::SYSTEM);
}

TEST_F(ApplyDriveIcon, ADamagedIconIsRefusedBeforeAnythingChangesAndANonPictureEndsTheRunAtStepFive) {
    // An icon file is installed as it is, so it is read whole first.
    const string good = os::read_file(icon);
    string damaged_entry = good;
    // An ICO file starts with a 6-byte header and 16 bytes for each image, so with nine images the
    // first one's data begins at 6 + 144 = 150. In a PNG, byte 20 follows the signature (8), the
    // chunk length and type (8) and the width (4), so it is the first byte of the height. The
    // directory stays intact and the fault shows only when the image is decoded, hence "(image 1:
    // " in the message.
    damaged_entry[6 + 16 * 9 + 20] ^= 0x55;  // inside the 256 entry's PNG header
    const struct {
        const char* what;
        string bytes;
        const char* says;
    } cases[] = {
        {"no icon at all", "this is not a picture", "not an icon header"},
        {"cut short", good.substr(0, good.size() / 2), "the data ends early"},
        {"an entry that does not decode", damaged_entry, "(image 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::write_file(icon, c.bytes);
        // Taken after the bad icon is written, so that the test's own change does not show up as
        // one made by the job.
        const auto before = snapshot();
        sim::clear_calls();
        const Outcome outcome = apply(removable());
        EXPECT_FALSE(outcome.ok);
        // The check comes before step 1, which is why there is no status line and why the message
        // names "checking the icon" instead of a step.
        EXPECT_TRUE(outcome.lines.empty());
        EXPECT_TRUE(outcome.message.starts_with("❌ Error: Cannot use '" + icon +
                                                "' as an icon: the ICO data is truncated or corrupt ("))
            << outcome.message;
        EXPECT_NE(outcome.message.find(c.says), string::npos) << outcome.message;
        EXPECT_TRUE(outcome.message.ends_with("\n\nIn apply_drive_icon, checking the icon, while reading '" +
                                              icon + "'."))
            << outcome.message;
        EXPECT_EQ(changed(before, snapshot()), std::set<string>{});
        EXPECT_TRUE(sim::calls("RegCreateKeyExW").empty());
        EXPECT_TRUE(sim::calls("run").empty());
    }

    // Under another name the file is a picture to open, at step 5, after steps 1 to 4.
    const string other = folder + "\\drive_icon.png";
    os::write_file(other, "this is not a picture");
    const Outcome outcome = apply(removable(), false, other);
    // The first eight lines end with "Loading image...", so the run stopped inside step 5 before
    // its result line.
    EXPECT_EQ(outcome.lines, vector<string>(DRIVE_ROOT_LINES.begin(), DRIVE_ROOT_LINES.begin() + 8));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "❌ Error: Cannot open '" + other +
                                   "': not a picture in a format that can be read\n\n"
                                   "In apply_drive_icon, step 5 of 16 (Loading image...), while opening '" +
                                   other + "'.");
    // The folder made in step 4 stays after the failure, while desktop.ini, due in step 11, was
    // never reached.
    EXPECT_TRUE(os::is_folder("E:\\.icons"));
    EXPECT_FALSE(os::exists("E:\\desktop.ini"));
}

// A standard user gets the icon for this user: the per-user entries alone, the machine's left as
// they are, and the stored copy in this user's store where the machine-wide one refuses.
TEST_F(ApplyDriveIcon, WithoutAdministratorRightsTheIconIsSetForThisUser) {
    const string user_store = "C:\\Users\\User\\AppData\\Local\\Brisvale\\DriveIcons";
    // Ties the constant to the literal path, so that the expectations below, built from the
    // literal, cannot drift along with a change to the constant.
    ASSERT_EQ(drive_icons::USER_STORE, user_store);
    const string for_this_user = "(for this user; Restart as Admin to set it for everyone)";
    const struct {
        const char* name;
        char letter;
        std::function<void()> refuse;
    } cases[] = {
        {"ProgramData refuses the store", 'E', [] { sim::deny_access(drive_icons::ICO_STORE); }},
        // An administrator's earlier copy, which this user may not replace, stays as it was.
        {"an administrator's copy", 'C',
         [] {
             os::create_folders(drive_icons::ICO_STORE);
             os::write_file(store("drive_C.ico"), "the administrator's");
             sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\C\\DefaultIcon", "",
                               store("drive_C.ico") + ",0");
             sim::deny_access(store("drive_C.ico"));
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        // Runs after SetUp, which would undo it, and before the rights are taken away, because the
        // second case puts an administrator's file and registry value in place first.
        c.refuse();
        sim::set_admin(false);
        const winsvc::DriveInfo info = drive(c.letter);
        // Read after the case is prepared, so for C it is the administrator's value and for E
        // whatever the machine had. The run must leave either one unchanged.
        const auto machine_before = sim::registry_get(
            os::Hive::local_machine, winsvc::REG_BASE + "\\" + c.letter + "\\DefaultIcon", "");
        const Outcome outcome = apply(info);
        ASSERT_TRUE(outcome.ok) << c.name << "\n" << outcome.message;

        const string copy = user_store + "\\drive_" + c.letter + ".ico";
        // On the system drive the registry has to name the copy in the user's store, as there is
        // no .icons folder in the root. Any other drive names the icon on the drive itself, though
        // the stored copy is made there too.
        const string reg_ico = info.is_system ? copy : "E:\\.icons\\drive_icon.ico";
        EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                            "[0.0s] [6/16] ✅ Copied to " + user_store +
                                " (ProgramData cannot be written by this user)"),
                  outcome.lines.end())
            << c.name;
        EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                            "[0.0s] [10/16] ✅ Registry → " + reg_ico + " " + for_this_user),
                  outcome.lines.end())
            << c.name;
        EXPECT_NE(outcome.message.find("\n  Windows (this PC)    • Registry updated " + for_this_user + "\n"),
                  string::npos)
            << c.name << "\n"
            << outcome.message;

        EXPECT_EQ(os::read_file(copy), os::read_file(icon)) << c.name;
        // The user's hive holds the entry under two bases, and both must name the same icon.
        for (const string& base : {winsvc::REG_BASE, winsvc::REG_USER_DRIVES})
            EXPECT_EQ(sim::registry_get(os::Hive::current_user, base + "\\" + c.letter + "\\DefaultIcon", ""),
                      reg_ico + ",0")
                << c.name << " " << base;
        EXPECT_EQ(sim::registry_get(os::Hive::local_machine,
                                    winsvc::REG_BASE + "\\" + c.letter + "\\DefaultIcon", ""),
                  machine_before)
            << c.name;
        if (info.is_system) {
            EXPECT_EQ(os::read_file(store("drive_C.ico")), "the administrator's");
            EXPECT_NE(os::read_file("C:\\desktop.ini").find("IconFile=" + copy + "\r\n"), string::npos);
        } else {
            EXPECT_FALSE(os::exists(drive_icons::ICO_STORE));
        }
    }
}

// A standard user's run that fails puts back what it wrote and leaves the machine's entry alone.
TEST_F(ApplyDriveIcon, AStandardUsersFailedRunPutsBackOnlyThePerUserEntries) {
    // Both hives start with an older value, so the test can tell an entry that was put back from
    // one that was deleted. The second per-user base starts without a key for E, which must be
    // gone again at the end.
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\E\\DefaultIcon", "", "old.ico,0");
    sim::registry_set(os::Hive::current_user, winsvc::REG_BASE + "\\E\\DefaultIcon", "", "old.ico,0");
    sim::set_admin(false);
    const Outcome outcome = run([&](auto status, auto done) {
        drive_icons::apply_drive_icon(
            removable(), icon, false,
            [&](const string& line) {
                // The line is passed on first so that it is still recorded. Pulling the drive at
                // step 11 comes after the registry was written in step 10, so there is something
                // to put back.
                status(line);
                if (line.ends_with("[11/16] Creating desktop.ini...")) sim::remove_drive('E');
            },
            done);
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("\n\nPut back as they were: the registry entry, "), string::npos)
        << outcome.message;
    EXPECT_EQ(sim::registry_get(os::Hive::local_machine, winsvc::REG_BASE + "\\E\\DefaultIcon", ""),
              "old.ico,0");
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, winsvc::REG_BASE + "\\E\\DefaultIcon", ""),
              "old.ico,0");
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\E"));
}

TEST_F(ApplyDriveIcon, StoreThatCannotBeCreatedEndsTheRunBeforeAnyLine) {
    // A file under the store's name makes creating the folder impossible. This happens before step
    // 1, so the error names no step.
    os::write_file(drive_icons::ICO_STORE, "a file where the folder should be");
    const Outcome outcome = apply(removable());
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.starts_with("❌ Error: Cannot create folder"));
    EXPECT_TRUE(
        outcome.message.ends_with("In apply_drive_icon, while creating '" + drive_icons::ICO_STORE + "'."));
}

TEST_F(ApplyDriveIcon, DoneIsCalledOnceWhateverTheCallbacksDo) {
    int lines = 0, done_calls = 0;
    bool done_ok = true;
    // Called directly and not through apply, because this test needs callbacks of its own that
    // throw.
    drive_icons::apply_drive_icon(
        removable(), icon, false,
        [&](const string&) {
            // The third line is the result of step 2, so the error must name step 2. The count
            // must stay at 3 afterwards: no further line goes to a status callback that has
            // failed.
            if (++lines == 3) throw std::runtime_error("status window gone");
        },
        [&](bool ok, const string& message) {
            ++done_calls;
            done_ok = ok;
            EXPECT_EQ(message,
                      "❌ Error: status window gone\n\nIn apply_drive_icon, step 2 of 16 (Scheduling icon "
                      "cache flush (background)...).");
            // An exception from done itself must neither reach the caller nor be taken for a
            // failure of the job, which would call done a second time.
            throw std::runtime_error("and the receiver fails too");
        });
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(done_calls, 1);
    EXPECT_FALSE(done_ok);
}

// A run that cannot finish leaves the drive as it was, and says what went wrong in its own words.
TEST_F(ApplyDriveIcon, AFailedRunPutsTheDriveBackAndSaysWhy) {
    apply(removable());
    // The source must differ from the installed icon. With the same picture, the store copy would
    // have the same bytes whether or not it was put back, and the comparison at the end would
    // prove nothing.
    icon_images::image_to_ico(icon_images::Image(256, 256, {250, 20, 20, 255}), icon);  // another picture
    // Another program holds the icon that the drive's files name.
    sim::hold_open("E:\\.icons\\drive_icon.ico");
    const auto before = snapshot();
    const Outcome outcome = apply(removable());
    EXPECT_FALSE(outcome.ok);
    // Step 6 has already replaced the copy in the store when step 7 meets the held file, so that
    // copy is the one thing to put back, and the message names it.
    EXPECT_EQ(outcome.message,
              "❌ Error: Cannot copy '" + icon +
                  "' to 'E:\\.icons\\drive_icon.ico': The process cannot access the file because it is being "
                  "used by another process.\n\nIn apply_drive_icon, step 7 of 16 (Copying .ico to icons "
                  "folder...), while copying '" +
                  icon + "' to 'E:\\.icons\\drive_icon.ico'.\n\nPut back as they were: " + store("drive_E.ico") +
                  ".");
    EXPECT_EQ(changed(before, snapshot()), std::set<string>{});
}

TEST_F(ApplyDriveIcon, ADriveThatVanishesDuringTheRunFails) {
    bool pulled = false;
    const Outcome outcome = run([&](auto status, auto done) {
        drive_icons::apply_drive_icon(
            removable(), icon, false,
            [&](const string& line) {
                status(line);
                if (line.ends_with("[11/16] Creating desktop.ini...") && !pulled) {
                    sim::remove_drive('E');
                    pulled = true;
                }
            },
            done);
    });
    EXPECT_FALSE(outcome.ok);
    // The drive goes at the start of step 11, but the run ends at step 15: the failed writes in
    // between do not stop it, and the missing icon does.
    EXPECT_NE(outcome.message.find("❌ Error: 'E:\\.icons\\drive_icon.ico' is no longer there: was the drive "
                                   "removed?\n\nIn apply_drive_icon, step 15 of 16"),
              string::npos)
        << outcome.message;
    // The registry names no icon that is gone.
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::local_machine, winsvc::REG_BASE + "\\E"));
    EXPECT_NE(outcome.message.find("\n\nPut back as they were: the registry entry, "), string::npos)
        << outcome.message;
}

TEST_F(ApplyDriveIcon, ADriveThatAnotherJobIsChangingIsLeftAlone) {
    sim::hold_lock_elsewhere(winsvc::target_lock_name("E:\\"), true);
    const auto before = snapshot();
    for (bool removal : {false, true}) {
        const Outcome outcome = removal ? run([&](auto s, auto d) { drive_icons::remove_drive_icon(removable(), s, d); })
                                        : apply(removable());
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.lines.empty());
        // Both jobs refuse in the same words, without the "Error:" prefix and before any status
        // line, because the lock is taken before the first step.
        EXPECT_EQ(outcome.message, "❌ E:\\ is being changed by another Brisvale window or command.\n\nNothing "
                                   "was changed. Try again when that job is done.");
    }
    EXPECT_EQ(changed(before, snapshot()), std::set<string>{});
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::local_machine, winsvc::REG_BASE));
    // The lock is given up under another spelling of the drive. The next run succeeds only if "e:"
    // and "E:\" lead to the same lock name, so two callers who write the drive differently still
    // exclude each other.
    sim::hold_lock_elsewhere(winsvc::target_lock_name("e:"), false);
    EXPECT_TRUE(apply(removable()).ok);
    EXPECT_TRUE(sim::held_locks().empty());  // released when the run ends
}

}  // namespace
