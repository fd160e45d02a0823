/*
 * Compares the drive report's text, in full or in part, for drives in four states: untouched,
 * given an icon with admin rights, given one without, and holding a hand-filled .icons folder.
 * Each test starts from the fixture's simulated machine, changes it through sim and os calls or a
 * run of apply_drive_icon, then passes a DriveInfo to drive_diagnostics. Order matters: admin
 * rights and denied folders affect whatever runs after them, so they are set before or after
 * applying depending on which step should see them.
 */
#include "drive_icons/drive_diagnostics.h"

#include <gtest/gtest.h>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons_fixture.h"
#include "winsvc/text_files.h"

namespace {

using std::string;

class DriveDiagnostics : public DriveIconsTest {};

// The label is expected as None and the file system as FAT32 although SetUp gives the simulated
// drive neither.
TEST_F(DriveDiagnostics, ADriveThatNeverHadAnIcon) {
    EXPECT_EQ(drive_icons::drive_diagnostics(removable()),
              "=== Drive Diagnostics: E:\\ ===\n"
              "Windows        : 10\n"
              "Admin rights   : YES\n"
              "Drive type     : USB/Removable\n"
              "Volume label   : None\n"
              "Filesystem     : FAT32\n"
              "Registry icon  : NONE\n"
              "  HKLM entry   : NONE\n"
              "  HKCU entry   : NONE\n"
              "  HKCU Drives  : NONE\n"
              "desktop.ini           : missing\n"
              "autorun.inf           : missing\n"
              ".VolumeIcon.icns      : missing\n"
              ".directory            : missing\n"
              ".xdg-volume-info      : missing\n"
              "._.                   : missing\n"
              "\n"
              "Icons in .icons/: missing\n"
              "\n"
              "ProgramData ico: missing\n"
              "This user's ico: missing");
}

TEST_F(DriveDiagnostics, AnAppliedDrive) {
    // Type 3 is reported as Local Disk, where the fixture's E: of type 2 is USB/Removable. NTFS is
    // why .VolumeIcon.icns and ._. are missing below: applying skips both there.
    sim::add_drive({.letter = 'F', .type = 3, .label = "Fotos", .file_system = "NTFS"});
    Outcome applied =
        run([&](auto s, auto d) { drive_icons::apply_drive_icon(drive('F'), icon, false, s, d); });
    ASSERT_TRUE(applied.ok);
    // Dropped only after applying, so the report says NO yet still shows the HKLM entry and the
    // ProgramData copy.
    sim::set_admin(false);
    // Read from the files just written, so the expected text doesn't depend on how many bytes the
    // encoders produce.
    const auto size = [](const char* path) { return winsvc::group_thousands(os::file_size(path)); };
    EXPECT_EQ(drive_icons::drive_diagnostics(drive('F')),
              "=== Drive Diagnostics: F:\\ ===\n"
              "Windows        : 10\n"
              "Admin rights   : NO\n"
              "Drive type     : Local Disk\n"
              "Volume label   : Fotos\n"
              "Filesystem     : NTFS\n"
              "Registry icon  : F:\\.icons\\drive_icon.ico,0\n"
              "  HKLM entry   : F:\\.icons\\drive_icon.ico,0\n"
              "  HKCU entry   : F:\\.icons\\drive_icon.ico,0\n"
              "  HKCU Drives  : F:\\.icons\\drive_icon.ico,0\n"
              "desktop.ini           : EXISTS (HIDDEN)\n"
              "autorun.inf           : EXISTS (HIDDEN)\n"
              ".VolumeIcon.icns      : missing\n"
              ".directory            : EXISTS (HIDDEN)\n"
              ".xdg-volume-info      : EXISTS (HIDDEN)\n"
              "._.                   : missing\n"
              "\n"
              "Icons in .icons/: 3 files\n"
              "  drive_icon.ico           (" +
                  size("F:\\.icons\\drive_icon.ico") +
                  " bytes)\n"
                  "  drive_icon.png           (" +
                  size("F:\\.icons\\drive_icon.png") +
                  " bytes)\n"
                  "  drive_icon_512.png       (" +
                  size("F:\\.icons\\drive_icon_512.png") +
                  " bytes)\n"
                  "\n"
                  "ProgramData ico: EXISTS\n"
                  "This user's ico: missing");
}

// A standard user's icon: the per-user entries without the machine's, the copy in this user's store.
TEST_F(DriveDiagnostics, AStandardUsersIcon) {
    sim::deny_access(drive_icons::ICO_STORE);
    // Here the rights go before applying, so no HKLM entry is expected.
    sim::set_admin(false);
    ASSERT_TRUE(
        run([&](auto s, auto d) { drive_icons::apply_drive_icon(removable(), icon, false, s, d); }).ok);
    const string report = drive_icons::drive_diagnostics(removable());
    EXPECT_NE(report.find("Registry icon  : E:\\.icons\\drive_icon.ico,0\n"
                          "  HKLM entry   : NONE\n"
                          "  HKCU entry   : E:\\.icons\\drive_icon.ico,0\n"
                          "  HKCU Drives  : E:\\.icons\\drive_icon.ico,0\n"),
              string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\n\nProgramData ico: missing\nThis user's ico: EXISTS")) << report;
}

// Thirteen entries go in, twelve files and Sub; the two names starting with a dot are left out,
// which gives 11. Capitals sort before the underscore and that before small letters, so c.png,
// d.png and e.png fall past the eighth place: counted, not listed.
TEST_F(DriveDiagnostics, IconsFolderListingCountsAllAndListsEightInCodePointOrder) {
    os::create_folders("E:\\.icons\\Sub");
    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"b.png", 1234},
                 {"a.png", 999},
                 {"_under.png", 1},
                 {"Z.png", 1000000},
                 {"a_longer_name_than_the_column.ico", 5},
                 {"Y.png", 0},
                 {"c.png", 7},
                 {"d.png", 8},
                 {"e.png", 9},
                 {"M\xC3\xBAsica.png", 3},
                 {".hidden", 2},
                 {".dot.png", 4}};
    for (const auto& f : files) os::write_file(string("E:\\.icons\\") + f.name, string(f.size, 'x'));
    sim::set_attributes("E:\\.icons\\b.png", sim::HIDDEN);

    const string report = drive_icons::drive_diagnostics(removable());
    const string block =
        report.substr(report.find("Icons in"), report.find("\n\nProgramData") - report.find("Icons in"));
    // Names are padded to 24 characters, not bytes, plus a space: the ten characters of the
    // accented name get 15 spaces though they take eleven bytes in UTF-8. A longer name is kept
    // whole, with one space.
    EXPECT_EQ(block,
              "Icons in .icons/: 11 files\n"
              "  M\xC3\xBAsica.png               (3 bytes)\n"
              "  Sub                      (0 bytes)\n"
              "  Y.png                    (0 bytes)\n"
              "  Z.png                    (1,000,000 bytes)\n"
              "  _under.png               (1 bytes)\n"
              "  a.png                    (999 bytes)\n"
              "  a_longer_name_than_the_column.ico (5 bytes)\n"
              "  b.png                    (1,234 bytes) (HIDDEN)");
    EXPECT_TRUE(report.ends_with("\n\nProgramData ico: missing\nThis user's ico: missing"));
}

}  // namespace
