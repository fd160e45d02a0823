/*
 * Runs the icon removal against a simulated machine and compares what it reports and what it
 * leaves behind. A test first puts drives, registry and icon store into some state, often by
 * running the real apply pipeline, and may then deny access, take away administrator rights or
 * hold a file open. The removal's status lines and its final ok and message come back as one
 * Outcome, which is checked against exact text, while the simulated files and registry are read
 * back directly. Two tests call the desktop.ini clearing step alone, because its text handling has
 * more cases than a whole run could show clearly.
 */
#include "drive_icons/remove_drive_icon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons_fixture.h"
#include "winsvc/text_files.h"

namespace {

using std::string;
using std::vector;

// Must stay above SYSTEM_ENDING, which is built from it: globals in one source file are
// initialised in the order they are written. The line break at the end belongs to the message even
// when nothing follows it.
const string DEFAULT_ENDING = "The default Windows drive icon has been restored.\n";
const string SYSTEM_ENDING = DEFAULT_ENDING + "(Sign out and back in if the icon still looks wrong.)";

class RemoveDriveIcon : public DriveIconsTest {
protected:
    // Passes the run's two callbacks straight through, so the Outcome holds just what the removal
    // itself reported.
    Outcome remove(const winsvc::DriveInfo& drive) {
        return run([&](auto status, auto done) { drive_icons::remove_drive_icon(drive, status, done); });
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failed apply
    // therefore ends only this helper: the test is marked as failed but goes on with its next
    // line.
    void apply(const winsvc::DriveInfo& drive) {
        ASSERT_TRUE(run([&](auto status, auto done) {
                        drive_icons::apply_drive_icon(drive, icon, false, status, done);
                    }).ok);
    }
};

// The count is 1 although the drive had no icon, because the registry step counts as an item
// whether or not it found entries. Files that are not there give neither a line nor a count.
TEST_F(RemoveDriveIcon, ADriveWithoutIconReportsFourLinesAndOneItem) {
    const Outcome outcome = remove(removable());
    EXPECT_EQ(outcome.lines,
              (vector<string>{"[0.0s] Removing Registry entries...", "[0.0s] ✅ Registry cleared",
                              "[0.0s] Forcing shell refresh (restoring default icon)...",
                              "[0.4s] ✅ Shell refreshed — default drive icon restored"}));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "✅ Icon removed from E:\\\n1 item(s) cleaned up.\n\n" + DEFAULT_ENDING);
    // back() takes the last program started, so the refresh has to end with this call, whatever
    // was started before it.
    EXPECT_EQ(sim::calls("start").back(), (sim::Call{"start", sim::IE4UINIT, "-show"}));
}

TEST_F(RemoveDriveIcon, AFullyAppliedRemovableDriveIsLeftAsBefore) {
    const vector<string> store_before = sorted(os::list_folder("C:\\ProgramData"));
    apply(removable());
    const Outcome outcome = remove(removable());
    EXPECT_EQ(outcome.lines, (vector<string>{
                                 "[0.0s] Removing Registry entries...",
                                 "[0.0s] ✅ Registry cleared",
                                 "[0.0s] ✅ Removed desktop.ini",
                                 "[0.0s] ✅ Removed autorun.inf",
                                 "[0.0s] ✅ Removed ._.",
                                 "[0.0s] ✅ Removed .VolumeIcon.icns",
                                 "[0.0s] ✅ Removed .directory",
                                 "[0.0s] ✅ Removed .xdg-volume-info",
                                 "[0.0s] ✅ Removed .icons folder",
                                 "[0.0s] ✅ Removed ProgramData: drive_E.ico",
                                 "[0.0s] Forcing shell refresh (restoring default icon)...",
                                 "[0.4s] ✅ Shell refreshed — default drive icon restored",
                             }));
    // Nine is the registry step plus the eight "Removed" lines: six marker files, the .icons
    // folder and the stored drive_E.ico.
    EXPECT_EQ(outcome.message, "✅ Icon removed from E:\\\n9 item(s) cleaned up.\n\n" + DEFAULT_ENDING);
    EXPECT_TRUE(os::list_folder("E:\\").empty());
    EXPECT_TRUE(os::list_folder(drive_icons::ICO_STORE).empty());
    // The whole key of the drive letter has to go in both hives, not just the DefaultIcon key
    // below it.
    for (os::Hive hive : {os::Hive::local_machine, os::Hive::current_user})
        EXPECT_FALSE(sim::registry_key_exists(hive, winsvc::REG_BASE + "\\E"));
}

// On the system drive the icons folder lives in the store as drive_C_icons, so the removal takes
// that folder out instead of a .icons folder in the root.
TEST_F(RemoveDriveIcon, AFullyAppliedSystemDriveCountsThree) {
    apply(system_drive());
    const Outcome outcome = remove(system_drive());
    EXPECT_EQ(outcome.lines, (vector<string>{
                                 "[0.0s] Removing Registry entries...",
                                 "[0.0s] ✅ Registry cleared",
                                 "[0.0s] Clearing desktop.ini [.ShellClassInfo] (system drive)...",
                                 "[0.0s] ✅ desktop.ini icon section cleared",
                                 "[0.0s] ✅ Removed ProgramData: drive_C.ico",
                                 "[0.0s] ✅ Removed ProgramData folder: drive_C_icons",
                                 "[0.0s] Forcing shell refresh (restoring default icon)...",
                                 "[0.4s] ✅ Shell refreshed — default drive icon restored",
                             }));
    // Four success lines come before the refresh, but only three count: the registry, drive_C.ico
    // and drive_C_icons. Clearing the desktop.ini section adds nothing to the number.
    EXPECT_EQ(outcome.message, "✅ Icon removed from C:\\\n3 item(s) cleaned up.\n\n" + SYSTEM_ENDING);
    EXPECT_FALSE(os::exists("C:\\desktop.ini"));  // nothing but the icon section was in it
}

// A .icons folder in the root of C: is not where apply puts the system drive's icons, so it
// belongs to someone else and has to stay. Marker files are still removed there.
TEST_F(RemoveDriveIcon, SystemDriveKeepsItsIconsFolderButLosesMarkerFiles) {
    os::create_folders("C:\\.icons");
    os::write_file("C:\\autorun.inf", "[autorun]\r\n");
    // Windows does not delete a read-only file, so the removal has to lift the attributes before
    // it deletes.
    sim::set_attributes("C:\\autorun.inf", sim::READONLY | sim::HIDDEN | sim::SYSTEM);
    const Outcome outcome = remove(system_drive());
    // Index 2 comes right after the two registry lines: with no desktop.ini on the drive, the
    // clearing step prints nothing in between.
    EXPECT_EQ(outcome.lines[2], "[0.0s] ✅ Removed autorun.inf");
    EXPECT_TRUE(os::is_folder("C:\\.icons"));
    EXPECT_FALSE(os::exists("C:\\autorun.inf"));
    EXPECT_TRUE(outcome.message.starts_with("✅ Icon removed from C:\\\n2 item(s)"));
}

TEST_F(RemoveDriveIcon, BlankingKeepsWhatIsNotTheIconSection) {
    // The clearing drops only the keys IconResource, IconFile and IconIndex, and only inside
    // .ShellClassInfo, whose name matches in upper or lower case. A header left without lines goes
    // too, and so do blank lines at the start and end: "\r\r[Custom]\rA=1\r\r" becomes
    // "[Custom]\rA=1\r". In the last case IconFile=k survives because it stands under [Other], and
    // the brackets inside Pics[1] and the InfoTip value do not start a section.
    const struct {
        const char* name;
        string before;
        string after;  // empty: the file is deleted
    } cases[] = {
        {"view state kept",
         "[.ShellClassInfo]\r\nIconResource=C:\\x.ico,0\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid="
         "\r\nFolderType=Generic\r\n",
         "[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n"},
        {"lower-case header", "[.shellclassinfo]\r\nIconFile=x.ico\r\n", ""},
        {"two sections", "[.ShellClassInfo]\nIconFile=a\n[Other]\nKey=1\r[.SHELLCLASSINFO]\nIconFile=b\n",
         "[Other]\nKey=1\r"},  // each line keeps its own line end
        {"a tip of the user's own stays", "[.ShellClassInfo]\r\nInfoTip=see [x]\r\nIconIndex=0\r\n",
         "[.ShellClassInfo]\r\nInfoTip=see [x]\r\n"},
        {"lone CRs", "\r\r[Custom]\rA=1\r\r", "[Custom]\rA=1\r"},
        {"a user's line keeps its spaces", "  ; kept as typed  \r\n[.ShellClassInfo]\r\nIconFile=a\r\n\r\n",
         "  ; kept as typed  \r\n"},
        {"a bracket in a value ends no section",
         "[.ShellClassInfo]\r\nIconResource=D:\\Pics[1]\\logo.ico,0\r\nIconFile=D:\\Pics[1]\\logo.ico\r\n"
         "InfoTip=x [.ShellClassInfo] y\r\n[Other]\r\nIconFile=k\r\n",
         "[.ShellClassInfo]\r\nInfoTip=x [.ShellClassInfo] y\r\n[Other]\r\nIconFile=k\r\n"},
    };
    for (const auto& c : cases) {
        // The case before may have left the file hidden and system, so the attributes are reset
        // and each case writes to a plain file.
        sim::set_attributes("C:\\desktop.ini", 0);
        os::write_file("C:\\desktop.ini", c.before);
        sim::set_attributes("C:\\desktop.ini", sim::HIDDEN | sim::SYSTEM);
        // No value means success. A failure would come back as the text of a warning.
        EXPECT_EQ(drive_icons::_clear_desktop_ini_icon("C:\\desktop.ini"), std::nullopt) << c.name;
        if (c.after.empty()) {
            EXPECT_FALSE(os::exists("C:\\desktop.ini")) << c.name;
        } else {
            EXPECT_EQ(os::read_file("C:\\desktop.ini"), c.after) << c.name;
            EXPECT_EQ(sim::attributes("C:\\desktop.ini"), sim::HIDDEN | sim::SYSTEM) << c.name;  // as it was
        }
    }
}

TEST_F(RemoveDriveIcon, BlankingNeverDamagesAFileItCannotRead) {
    // Windows writes desktop.ini in UTF-16 with a byte-order mark: blanked and written back so.
    const string utf16 = winsvc::encode_text(
        "[.ShellClassInfo]\r\nIconResource=C:\\M\xC3\xBAsica.ico,0\r\n[ViewState]\r\nMode=\r\n",
        winsvc::TextEncoding::utf16le);
    // The folder name holds a letter outside ASCII, so a rewrite in another encoding would show up
    // in the byte comparison below.
    os::write_file("C:\\desktop.ini", utf16);
    EXPECT_EQ(drive_icons::_clear_desktop_ini_icon("C:\\desktop.ini"), std::nullopt);
    EXPECT_EQ(os::read_file("C:\\desktop.ini"),
              winsvc::encode_text("[ViewState]\r\nMode=\r\n", winsvc::TextEncoding::utf16le));

    // Without a mark, in an ANSI code page: blanked, every other byte as it was.
    os::write_file("C:\\desktop.ini", "[.ShellClassInfo]\r\nIconResource=C:\\M\xFAsica.ico,0\r\n[ViewState]\r\nA=\xFA\r\n");
    // A lone 0xFA byte is not valid UTF-8, so the text cannot be decoded as such. The expected
    // result still has that byte in the A= line, which shows that the kept lines are copied and
    // not converted.
    EXPECT_EQ(drive_icons::_clear_desktop_ini_icon("C:\\desktop.ini"), std::nullopt);
    EXPECT_EQ(os::read_file("C:\\desktop.ini"), "[ViewState]\r\nA=\xFA\r\n");

    // What is not valid behind its byte-order mark stays byte for byte, attributes too.
    const string broken = "\xEF\xBB\xBF[.ShellClassInfo]\r\nIconResource=C:\\M\xFAsica.ico,0\r\n[ViewState]\r\n";
    // The mark promises UTF-8, but 0xFA can never occur there. The file also has an icon section
    // that could be cut out, so leaving it whole is a decision and not a lack of work.
    os::write_file("C:\\desktop.ini", broken);
    // Set so that the check below notices if the call lifts the attributes for writing and then
    // gives up without putting them back.
    sim::set_attributes("C:\\desktop.ini", sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(drive_icons::_clear_desktop_ini_icon("C:\\desktop.ini"),
              "'C:\\desktop.ini' is not valid text behind its byte-order mark; left as it is");
    EXPECT_EQ(os::read_file("C:\\desktop.ini"), broken);
    EXPECT_EQ(sim::attributes("C:\\desktop.ini"), sim::HIDDEN | sim::SYSTEM);

    // A missing folder has to give a warning text too, and the attempt must not create the folder
    // as a side effect.
    EXPECT_EQ(drive_icons::_clear_desktop_ini_icon("C:\\missing\\desktop.ini"),
              "Cannot read 'C:\\missing\\desktop.ini': The system cannot find the path specified.");
    EXPECT_FALSE(os::exists("C:\\missing"));
}

TEST_F(RemoveDriveIcon, FailuresOfSingleEntriesAreWarningsAndTheRunGoesOn) {
    // A folder under a marker file's name exists for the removal but cannot be deleted as a file,
    // which Windows reports as access denied.
    os::create_folders("E:\\autorun.inf");
    os::write_file("E:\\desktop.ini", "[.ShellClassInfo]\r\nIconFile=x\r\n");
    sim::deny_access("E:\\desktop.ini");
    os::create_folders(store("drive_E_icons"));
    os::write_file(store("drive_E_icons\\locked.ico"), "x");
    os::write_file(store("drive_E_icons\\other.ico"), "x");
    sim::deny_access(store("drive_E_icons\\locked.ico"));

    const Outcome outcome = remove(removable());
    // desktop.ini gets two warnings because there are two attempts: first deleting it, then
    // clearing its icon section. The second ends in a deletion as well, since the file holds
    // nothing but that section, and so it meets the same refusal.
    EXPECT_EQ(outcome.lines,
              (vector<string>{
                  "[0.0s] Removing Registry entries...",
                  "[0.0s] ✅ Registry cleared",
                  "[0.0s] ⚠️ Cannot delete desktop.ini (Cannot delete 'E:\\desktop.ini': Access is "
                  "denied.) — clearing icon section...",
                  "[0.0s] ⚠️ desktop.ini: Cannot delete 'E:\\desktop.ini': Access is denied.",
                  "[0.0s] ⚠️ Could not remove autorun.inf: Cannot delete 'E:\\autorun.inf': Access is "
                  "denied.",
                  "[0.0s] ✅ Removed ProgramData folder: drive_E_icons",
                  "[0.0s] Forcing shell refresh (restoring default icon)...",
                  "[0.4s] ✅ Shell refreshed — default drive icon restored",
              }));
    // The desktop.ini that still names an icon makes the removal a failure; a folder called
    // autorun.inf names nothing.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message,
              "❌ The icon was not fully removed from E:\\\n2 item(s) cleaned up.\n\nStill naming the icon: "
              "desktop.ini. What they name was kept.\nClose any program that holds these files and remove again.");
    EXPECT_TRUE(os::is_folder("E:\\autorun.inf"));
    EXPECT_TRUE(os::exists(store("drive_E_icons\\locked.ico")));
    // The file beside the locked one still goes: one refusal does not stop the deletion of the
    // others.
    EXPECT_FALSE(os::exists(store("drive_E_icons\\other.ico")));
}

TEST_F(RemoveDriveIcon, AnIconsFolderThatSurvivesIsReportedAndLinksAreNotFollowed) {
    // Outside the drive's .icons folder: a folder that a link inside it points to.
    const std::filesystem::path outside = std::filesystem::path(sim::host_path("C:\\")) / "outside";
    std::filesystem::create_directories(outside);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // removal runs.
    std::ofstream(outside / "precious.txt") << "keep";
    os::create_folders("E:\\.icons");
    // A recursive delete that walked into this link would empty the folder it points to. The link
    // itself may go, its target may not.
    std::filesystem::create_directory_symlink(outside, sim::host_path("E:\\.icons") + "/link");
    os::write_file("E:\\.icons\\stuck.png", "x");
    // Removing the folder does not lift the attributes of what is inside, so this file keeps
    // .icons alive.
    sim::set_attributes("E:\\.icons\\stuck.png", sim::READONLY);

    const Outcome outcome = remove(removable());
    EXPECT_EQ(outcome.lines[2], "[0.0s] ⚠️ Could not fully remove .icons folder");
    EXPECT_EQ(os::read_file("C:\\outside\\precious.txt"), "keep");
    EXPECT_FALSE(os::exists("E:\\.icons\\link"));
    // Only the registry step counts. A folder that could not be removed completely adds nothing.
    EXPECT_TRUE(outcome.message.find("\n1 item(s)") != string::npos);
}

// An entry that stays keeps what it names: the removal never leaves it pointing at nothing.
TEST_F(RemoveDriveIcon, WhatAnEntryStillNamesStays) {
    apply(removable());
    // Rights are dropped after apply, so the machine-wide entry exists and the removal then fails
    // on it.
    sim::set_admin(false);  // the machine-wide entry cannot be deleted
    const Outcome outcome = remove(removable());
    // Bound to this one outcome. The second half of the test has its own result and therefore
    // searches it directly.
    const auto has = [&](const string& line) {
        return std::find(outcome.lines.begin(), outcome.lines.end(), line) != outcome.lines.end();
    };
    EXPECT_TRUE(has("[0.0s] ⚠️ Registry entry not removed: RegDeleteKeyW 'HKEY_LOCAL_MACHINE\\" + winsvc::REG_BASE +
                    "\\E\\DefaultIcon': Access is denied."));
    EXPECT_FALSE(has("[0.0s] ✅ Registry cleared"));
    // This user's own entries go all the same.
    EXPECT_TRUE(has("[0.0s] ✅ This user's registry entries cleared"));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, winsvc::REG_BASE + "\\E"));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\E"));
    // The folder holds the icon file that the surviving registry entry points to. Deleting it
    // would leave the drive with a broken icon instead of the old one.
    EXPECT_TRUE(has("[0.0s] ⏩ .icons folder kept: the registry entry still names it"));
    EXPECT_TRUE(os::is_file("E:\\.icons\\drive_icon.ico"));
    EXPECT_TRUE(has("[0.0s] ✅ Removed autorun.inf"));
    EXPECT_FALSE(outcome.ok);
    // The hint about administrator rights appears because the registry entry is what was left.
    // When only desktop.ini is left, the message has no such hint.
    EXPECT_NE(
        outcome.message.find("Still naming the icon: the registry entry. What they name was kept.\nClose any "
                             "program that holds these files (the machine-wide registry entry needs "
                             "administrator rights) and remove again."),
        string::npos)
        << outcome.message;

    // A marker file that cannot be cleared keeps the .icons folder too.
    sim::set_admin(true);
    apply(removable());
    // Held only after apply, which has to write the file first. Its Icon entry names the PNG in
    // .icons, so that is the file checked below.
    sim::hold_open("E:\\.directory");
    const Outcome held = remove(removable());
    EXPECT_NE(std::find(held.lines.begin(), held.lines.end(), "[0.0s] ⏩ .icons folder kept: .directory still names it"),
              held.lines.end());
    EXPECT_TRUE(os::is_file("E:\\.icons\\drive_icon.png"));
}

// What a standard user's apply wrote (the per-user entries, this user's store) a removal by the same
// user takes out whole.
TEST_F(RemoveDriveIcon, AStandardUsersIconIsRemovedWhole) {
    // With the shared store closed to it and no administrator rights, apply falls back to the
    // per-user registry entries and this user's own store.
    sim::deny_access(drive_icons::ICO_STORE);
    sim::set_admin(false);
    for (const winsvc::DriveInfo& info : {removable(), system_drive()}) {
        apply(info);
        const string letter = info.letter;
        // Makes sure that apply really wrote the per-user entry. Without it, the checks for
        // missing keys below would pass without proving anything.
        ASSERT_TRUE(
            sim::registry_key_exists(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\" + letter));
        const Outcome outcome = remove(info);
        EXPECT_TRUE(outcome.ok) << outcome.message;
        // Missing machine-wide entries are no failure: a user without administrator rights gets
        // the same success line when there is nothing to remove there.
        EXPECT_EQ(outcome.lines[1], "[0.0s] ✅ Registry cleared") << letter;
        EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                            "[0.0s] ✅ Removed from this user's store: drive_" + letter + ".ico"),
                  outcome.lines.end())
            << letter;
        for (const string& base : {winsvc::REG_BASE, winsvc::REG_USER_DRIVES})
            EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, base + "\\" + letter)) << base;
        // Checked inside the loop, so leftovers of one drive cannot be blamed on the next. For C:
        // this also covers its icons folder.
        EXPECT_EQ(os::list_folder(drive_icons::USER_STORE), vector<string>{}) << letter;
    }
    EXPECT_EQ(os::list_folder("E:\\"), vector<string>{});
}

// An exception from the caller's status callback must not escape the removal: it has to arrive
// through done as a failed result.
TEST_F(RemoveDriveIcon, AFailingStatusCallbackEndsTheRun) {
    int lines = 0;
    Outcome outcome = run([&](auto, auto done) {
        drive_icons::remove_drive_icon(
            removable(),
            [&](const string&) {
                // The second line is "Registry cleared", sent while the registry step is still
                // running, so the error text names that step.
                if (++lines == 2) throw std::runtime_error("no window");
            },
            done);
    });
    EXPECT_FALSE(outcome.ok);
    // The message has the exception's text first, then the function, the step, and what was being
    // done to which drive.
    EXPECT_EQ(outcome.message,
              "❌ Error: no window\n\nIn remove_drive_icon, the registry entries, while removing the registry "
              "entries of drive E.");
}

}  // namespace
