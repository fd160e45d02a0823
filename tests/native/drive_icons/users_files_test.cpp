// A drive's root holds files of the user's own beside ours, and links someone may have planted:
// the pipelines change only what is theirs and never act through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/remove_drive_icon.h"
#include "drive_icons_fixture.h"
#include "machine_snapshot.h"
#include "winsvc/text_files.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;
using winsvc::TextEncoding;

// Both pipelines are needed in most tests, so the class wraps each of them. Unlike a setup helper
// that asserts success, apply returns its Outcome, because some tests expect it to fail or to
// warn.
class UsersFiles : public DriveIconsTest {
protected:
    Outcome apply(const winsvc::DriveInfo& drive) {
        return run([&](auto s, auto d) { drive_icons::apply_drive_icon(drive, icon, false, s, d); });
    }
    Outcome remove(const winsvc::DriveInfo& drive) {
        return run([&](auto s, auto d) { drive_icons::remove_drive_icon(drive, s, d); });
    }
    static bool has(const vector<string>& lines, const string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Takes the place of the link first and its target second, the other way round from
    // std::filesystem. The kind of link depends on whether the target is a folder at that moment,
    // so a target folder has to exist before the call. It is static so that lambdas without a
    // capture can call it.
    static void link(const string& at, const string& to) {
        if (os::is_folder(to))
            fs::create_directory_symlink(sim::host_path(to), sim::host_path(at));
        else
            fs::create_symlink(sim::host_path(to), sim::host_path(at));
    }
};

TEST_F(UsersFiles, MarkerFilesKeepTheirOwnLines) {
    const string c_icon = store("drive_C.ico");
    // Each case gives the whole file before, after apply and after removal. In autorun.inf the
    // user's icon=old.ico is replaced and does not come back: removal drops the icon line but has
    // no old value to restore. In .directory the [Desktop Entry] header goes as well, since Icon
    // was its only line.
    const struct {
        char drive;
        const char* name;
        string before;
        TextEncoding encoding;
        string applied_line, applied, removed_line, removed;
    } cases[] = {
        {'E', "autorun.inf", "[autorun]\r\nopen=setup.exe\r\nlabel=My Stick\r\nicon=old.ico\r\n",
         TextEncoding::utf8, "[0.0s] [12/16] ✅ autorun.inf updated (its other entries kept)",
         "[autorun]\r\nicon=.icons\\drive_icon.ico\r\nopen=setup.exe\r\nlabel=My Stick\r\n",
         "[0.0s] ✅ Cleared the icon entry in autorun.inf (its other entries kept)",
         "[autorun]\r\nopen=setup.exe\r\nlabel=My Stick\r\n"},
        {'E', "desktop.ini", "[.ShellClassInfo]\r\nInfoTip=Backups\r\n", TextEncoding::utf16le,
         "[0.0s] [11/16] ✅ desktop.ini updated (its other entries kept)",
         "[.ShellClassInfo]\r\nIconResource=.icons\\drive_icon.ico,0\r\nIconFile=.icons\\drive_icon.ico\r\n"
         "IconIndex=0\r\nInfoTip=Backups\r\n",
         "[0.0s] ✅ desktop.ini icon section cleared", "[.ShellClassInfo]\r\nInfoTip=Backups\r\n"},
        {'E', ".directory", "[Desktop Entry]\nIcon=folder-blue\n[Dolphin]\nViewMode=1\n", TextEncoding::utf8,
         "[0.0s] [13/16] ✅ .directory updated (its other entries kept)",
         "[Desktop Entry]\nIcon=.icons/drive_icon.png\n[Dolphin]\nViewMode=1\n",
         "[0.0s] ✅ Cleared the icon entry in .directory (its other entries kept)",
         "[Dolphin]\nViewMode=1\n"},
        {'C', "desktop.ini", "[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n", TextEncoding::utf8,
         "[0.0s] [11/16] ✅ desktop.ini updated (its other entries kept)",
         "[.ShellClassInfo]\r\nIconResource=" + c_icon + ",0\r\nIconFile=" + c_icon +
             "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n",
         "[0.0s] ✅ desktop.ini icon section cleared", "[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n"},
    };
    for (const auto& c : cases) {
        // gtest calls SetUp once for the whole test. The extra call gives each case a new
        // simulated machine, so files of one case do not reach the next.
        SetUp();
        const string path = string(1, c.drive) + ":\\" + c.name;
        os::write_file(path, winsvc::encode_text(c.before, c.encoding));
        sim::set_attributes(path, sim::HIDDEN | sim::SYSTEM);
        // Taken after the user's file is in place, so the file only counts as changed if a run
        // alters it.
        const auto before = snapshot();

        const Outcome applied = apply(drive(c.drive));
        EXPECT_TRUE(applied.ok) << c.name;
        EXPECT_TRUE(has(applied.lines, c.applied_line)) << c.name;
        EXPECT_EQ(applied.lines[4], "[0.0s] [3/16] Removed 0 old file(s).") << c.name;
        // The icon keys go directly below the section header, before the user's lines, and the
        // file keeps its encoding. If the section is missing, as in the C: case, it is added at
        // the top.
        EXPECT_EQ(os::read_file(path), winsvc::encode_text(c.applied, c.encoding)) << c.name;
        EXPECT_EQ(sim::attributes(path), sim::HIDDEN | sim::SYSTEM) << c.name;

        const Outcome removed = remove(drive(c.drive));
        EXPECT_TRUE(has(removed.lines, c.removed_line)) << c.name;
        EXPECT_EQ(os::read_file(path), winsvc::encode_text(c.removed, c.encoding)) << c.name;
        // What the user had is all that is left of the run, but the emptied store; a file whose text
        // comes back whole is exactly as it was, attributes included.
        const std::set<string> expected = c.before == c.removed ? std::set<string>{drive_icons::ICO_STORE}
                                                                : std::set<string>{path, drive_icons::ICO_STORE};
        // For autorun.inf the text differs by the lost icon line, so its path is in the expected
        // set. For the desktop.ini with only an InfoTip the text comes back whole, so just the
        // store folder may differ.
        EXPECT_EQ(changed(before, snapshot()), expected) << c.name;
    }
}

// Ownership is decided by what a file holds, not by its name: both files below have names that the
// clean-up looks for.
TEST_F(UsersFiles, FilesThatOnlyShareOurNamesStay) {
    os::write_file("E:\\drive_icon_old.ico", "the user's icon");
    os::write_file("E:\\.VolumeIcon.icns", "a Mac's icon");
    const auto before = snapshot();
    const Outcome applied = apply(removable());
    EXPECT_EQ(vector<string>(applied.lines.begin() + 3, applied.lines.begin() + 7),
              (vector<string>{"[0.0s] [3/16] Removing old icon files...",
                              "[0.0s] [3/16] ⏩ drive_icon_old.ico left as it is: not written by Brisvale",
                              "[0.0s] [3/16] ⏩ .VolumeIcon.icns left as it is: not written by Brisvale",
                              "[0.0s] [3/16] Removed 0 old file(s)."}));
    EXPECT_TRUE(applied.ok);
    EXPECT_TRUE(has(
        applied.lines,
        "[0.0s] [9/16] ⚠️  .VolumeIcon.icns not written: the drive has one of its own, left as it is"));
    EXPECT_FALSE(os::exists("E:\\._."));  // nor a flag that would show the user's icon in our name
    // The closing message must not claim an icon for macOS when the file for it was not written.
    EXPECT_EQ(applied.message.find("macOS"), string::npos);
    const Outcome removed = remove(removable());
    EXPECT_TRUE(has(removed.lines, "[0.0s] ⏩ .VolumeIcon.icns left as it is: not written by Brisvale"));
    // A full removal counts nine items. Here .VolumeIcon.icns belongs to the user and ._. was
    // never written, which leaves seven.
    EXPECT_TRUE(removed.message.find("\n7 item(s)") != string::npos) << removed.message;
    EXPECT_EQ(changed(before, snapshot()), std::set<string>{drive_icons::ICO_STORE});

    // A root icon file with the bytes of our stored copy is ours, from an older layout.
    apply(removable());
    // Copied after an apply, because only then is there a stored copy to match byte for byte.
    os::copy_file(store("drive_E.ico"), "E:\\drive_icon.ico");
    const Outcome again = apply(removable());
    // One file goes, the copy made above. The user's drive_icon_old.ico is looked at again but
    // does not match, so it stays.
    EXPECT_TRUE(has(again.lines, "[0.0s] [3/16] Removed 1 old file(s)."));
    EXPECT_FALSE(os::exists("E:\\drive_icon.ico"));
    EXPECT_EQ(os::read_file("E:\\drive_icon_old.ico"), "the user's icon");
}

TEST_F(UsersFiles, AFileNamedIconsIsNotOurFolder) {
    os::write_file("E:\\.icons", "notes");
    // The attribute lets the test see whether a run prepares the file for deletion or overwriting
    // before it notices that it is not a folder.
    sim::set_attributes("E:\\.icons", sim::READONLY);
    const Outcome applied = apply(removable());
    // Unlike a marker file that cannot be written, this ends the run: the icon files have nowhere
    // to go without the folder.
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.message,
              "❌ Error: 'E:\\.icons' is a file, not a folder; left as it is\n\n"
              "In apply_drive_icon, step 4 of 16 (Creating icons folder...), while creating "
              "'E:\\.icons'.");
    const Outcome removed = remove(removable());
    EXPECT_TRUE(has(removed.lines, "[0.0s] ⏩ .icons left as it is: a file, not Brisvale's folder"));
    EXPECT_EQ(os::read_file("E:\\.icons"), "notes");
    EXPECT_EQ(sim::attributes("E:\\.icons"), sim::READONLY);
}

TEST_F(UsersFiles, ADesktopIniThatIsNotTextKeepsItsBytesAndAttributes) {
    // A hex escape in a string takes in as many hex digits as follow it. Here the s ends it, but a
    // letter from a to f in that place would become part of the escape.
    const string ansi = "\xEF\xBB\xBF[ViewState]\r\nFolderType=M\xFAsica\r\n";  // Windows-1252 behind a UTF-8 mark
    const string warning = "'C:\\desktop.ini' is not valid text behind its byte-order mark; left as it is";
    os::write_file("C:\\desktop.ini", ansi);
    sim::set_attributes("C:\\desktop.ini", sim::SYSTEM);
    const Outcome applied = apply(system_drive());
    EXPECT_TRUE(has(applied.lines, "[0.0s] [11/16] ⚠️  desktop.ini: " + warning));
    const Outcome removed = remove(system_drive());
    // The clearing step still announces itself before it finds that it cannot read the file, so
    // the warning is the next line.
    EXPECT_EQ(removed.lines[2], "[0.0s] Clearing desktop.ini [.ShellClassInfo] (system drive)...");
    EXPECT_EQ(removed.lines[3], "[0.0s] ⚠️ desktop.ini: " + warning);
    EXPECT_EQ(os::read_file("C:\\desktop.ini"), ansi);
    EXPECT_EQ(sim::attributes("C:\\desktop.ini"), sim::SYSTEM);  // neither unhidden nor hidden
}

TEST_F(UsersFiles, ANonAsciiStoreIsNamedInUtf16) {
    sim::set_env("ProgramData", "C:\\Datos de programa \xC3\xBA");
    // Has to follow the change of ProgramData, so that the store path is worked out from the new
    // value. Both apply and the store() call below depend on it.
    drive_icons::init_ico_store();
    ASSERT_TRUE(apply(system_drive()).ok);
    const string ico_dest = store("drive_C.ico");
    // The path in the file is not plain ASCII, so the new desktop.ini is expected in UTF-16, which
    // can hold the letter whatever the machine's code page is.
    EXPECT_EQ(os::read_file("C:\\desktop.ini"),
              winsvc::encode_text("[.ShellClassInfo]\r\nIconResource=" + ico_dest +
                                      ",0\r\nIconFile=" + ico_dest + "\r\nIconIndex=0\r\n",
                                  TextEncoding::utf16le));
    remove(system_drive());
    // To see that nothing but the icon section is in the file, the removal has to decode the
    // UTF-16 text that apply wrote.
    EXPECT_FALSE(os::exists("C:\\desktop.ini"));
}

TEST_F(UsersFiles, NothingIsWrittenOrDeletedThroughALink) {
    // The parameter hides the helper of the same name inside this lambda. The text is shared
    // because apply and removal both report the refusal in these words.
    const auto refused = [](const string& link) {
        return "'" + link + "' is a link or junction; nothing is written or deleted through it";
    };
    // A link in place of a folder or of the stored icon stops apply with an error. A link in place
    // of a marker file only gives a warning, and the run goes on. The removal gives a warning in
    // both situations.
    const struct {
        const char* name;
        char drive;
        std::function<void()> plant;
        string applied;  // a line of the apply run, or the start of its failure message
        string removed;  // a line of the removal
    } cases[] = {
        {".icons", 'E', [] { link("E:\\.icons", "C:\\Windows"); },
         "❌ Error: " + refused("E:\\.icons") + "\n\nIn apply_drive_icon, step 4 of 16",
         "[0.0s] ⚠️ .icons: " + refused("E:\\.icons")},
        {"the store", 'E', [&] { link(drive_icons::ICO_STORE, "C:\\Windows"); },
         "❌ Error: " + refused(drive_icons::ICO_STORE) + "\n\nIn apply_drive_icon, while creating",
         "[0.0s] ⚠️ ProgramData file: " + refused(drive_icons::ICO_STORE)},
        {"the stored copy", 'E',
         [&] {
             // The store has to exist as a real folder here, so that the link is the file inside
             // it and not the store itself.
             os::create_folders(drive_icons::ICO_STORE);
             link(store("drive_E.ico"), "C:\\Windows\\drive_E.ico");
         },
         "❌ Error: " + refused(store("drive_E.ico")) + "\n\nIn apply_drive_icon, step 6 of 16",
         "[0.0s] ⚠️ ProgramData file: " + refused(store("drive_E.ico"))},
        {"the store's icons folder", 'C',
         [&] {
             os::create_folders(drive_icons::ICO_STORE);
             link(store("drive_C_icons"), "C:\\Windows\\drive_C_icons");
         },
         "❌ Error: " + refused(store("drive_C_icons")) + "\n\nIn apply_drive_icon, step 4 of 16",
         "[0.0s] ⚠️ ProgramData folder: " + refused(store("drive_C_icons"))},
        {"C:\\desktop.ini", 'C', [] { link("C:\\desktop.ini", "C:\\Windows\\win.ini"); },
         "[0.0s] [11/16] ⚠️  desktop.ini: " + refused("C:\\desktop.ini"),
         "[0.0s] ⚠️ desktop.ini: " + refused("C:\\desktop.ini")},
        {"autorun.inf", 'E', [] { link("E:\\autorun.inf", "C:\\Windows\\win.ini"); },
         "[0.0s] [12/16] ⚠️  autorun.inf: " + refused("E:\\autorun.inf"),
         "[0.0s] ⚠️ autorun.inf: " + refused("E:\\autorun.inf")},
        {".VolumeIcon.icns", 'E', [] { link("E:\\.VolumeIcon.icns", "C:\\Windows\\win.ini"); },
         "[0.0s] [9/16] ⚠️  .VolumeIcon.icns skipped: " + refused("E:\\.VolumeIcon.icns"),
         "[0.0s] ⚠️ .VolumeIcon.icns: " + refused("E:\\.VolumeIcon.icns")},
        {"._.", 'E', [] { link("E:\\._.", "C:\\Windows\\win.ini"); },
         "[0.0s] [9/16] ⚠️  ._.: " + refused("E:\\._."),
         "[0.0s] ⚠️ Could not clear the custom icon flag in ._.: " + refused("E:\\._.")},
    };
    for (const auto& c : cases) {
        SetUp();
        // What a link may lead to: files that a run would overwrite or delete.
        os::create_folders("C:\\Windows\\drive_C_icons");
        // The file has an icon section on purpose: a run that followed the link would find
        // something to cut out or replace, and the snapshot would show it.
        os::write_file("C:\\Windows\\win.ini", "[.ShellClassInfo]\r\nIconFile=x\r\n");
        os::write_file("C:\\Windows\\drive_E.ico", "not ours");
        os::write_file("C:\\Windows\\drive_C_icons\\drive_icon.ico", "not ours");
        // Taken before the link is planted. The link itself then shows up as a change, but its
        // path lies outside C:\Windows and does not disturb the check at the end.
        const auto before = snapshot();
        // Runs after the target files and folders are created, because link() looks at the target
        // to choose the kind of link.
        c.plant();

        const Outcome applied = apply(drive(c.drive));
        // Either place will do: a warning is a complete status line, while an error is only
        // compared at its start, since the rest of the message differs from case to case.
        EXPECT_TRUE(has(applied.lines, c.applied) || applied.message.starts_with(c.applied))
            << c.name << "\n"
            << applied.message;
        const Outcome removed = remove(drive(c.drive));
        EXPECT_TRUE(has(removed.lines, c.removed)) << c.name;
        // Compares the folder's state after both runs, so it catches damage by apply as well as by
        // the removal, even when the expected lines were printed.
        for (const string& path : changed(before, snapshot()))
            EXPECT_FALSE(path.starts_with("C:\\Windows")) << c.name << ": " << path;
    }
}

TEST_F(UsersFiles, EveryToolIsStartedFromTheSystemFolder) {
    // Adds a third drive beside the removable and the system one, so that tools started for only
    // one sort of drive are recorded too.
    sim::add_drive({.letter = 'F', .type = 3});
    for (const winsvc::DriveInfo& info : {removable(), system_drive(), drive('F')}) {
        apply(info);
        remove(info);
    }
    // These are the exact program names the simulation knows. A tool started by its bare name
    // would not be in the set, and Windows could then find a different program of that name on its
    // search path.
    const std::set<string> system_tools = {sim::ATTRIB,   sim::TASKKILL,   sim::TASKLIST,
                                           sim::IE4UINIT, sim::POWERSHELL, sim::EXPLORER};
    // Programs that are waited for and programs that are only started are recorded under separate
    // names, so both lists are joined before the check.
    vector<sim::Call> calls = sim::calls("run");
    for (const sim::Call& call : sim::calls("start")) calls.push_back(call);
    // Without this, the loop below would pass on an empty list.
    EXPECT_FALSE(calls.empty());
    // Element 0 of a call is its kind, "run" or "start", and element 1 is the program.
    for (const sim::Call& call : calls) EXPECT_TRUE(system_tools.contains(call[1])) << call[1];
}

}  // namespace
