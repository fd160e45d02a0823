/*
 * Runs the applying, reading and removing of custom folder icons against a simulated Windows
 * machine, and checks the results down to single bytes. An apply copies the icon into
 * FOLDER_ICON_STORE, points the folder's desktop.ini at the copy and marks the folder as system; a
 * removal takes the icon entries out again and deletes the copy. The tests compare file contents,
 * attributes and the ordered messages, and use snapshots to show that a refused or failed call
 * leaves nothing behind. Copies are named after the simulated clock, which stands at 1800000000
 * after SetUp. Tests that need several fresh machines call SetUp again by hand, and anything
 * planted before that call is set aside.
 */
#include "folder_icons/folder_icon_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "folder_icons_fixture.h"
#include "machine_snapshot.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;
using winsvc::TextEncoding;

// Each row pairs the text of a desktop.ini with the path that should be found in it. Section and
// key names match in any case, blanks around the value go, and the icon index is cut at the last
// comma, so C:\x,0y\z.ico,-3 gives C:\x,0y\z.ico.
TEST(FindIconResource, TheIconWindowsShows) {
    const struct {
        const char* text;
        // nullopt means that no icon is named. An IconResource with an empty path also ends there:
        // the IconFile after it is not used as a fallback.
        std::optional<string> path;
    } cases[] = {
        {"[.ShellClassInfo]\nIconResource=C:\\a\\b.ico,0\n", "C:\\a\\b.ico"},
        {"[.ShellClassInfo] ; mine\n iconresource =  C:\\a b\\c.ico\t ,0", "C:\\a b\\c.ico"},
        {"[.ShellClassInfo]\nIconResource=C:\\x,0y\\z.ico,-3", "C:\\x,0y\\z.ico"},  // the index after the last comma
        {"[.ShellClassInfo]\nIconFile=C:\\f.ico\nIconIndex=0", "C:\\f.ico"},        // IconFile without IconResource
        {"[.ShellClassInfo]\nIconResource=,0\nIconFile=C:\\f.ico", std::nullopt},  // IconResource first, naming none
        {"x=1 IconResource=D:\\mid.ico,0\n[Other]\nIconResource=D:\\o.ico,0", std::nullopt},  // not in its section
        {"[.ShellClassInfo]\n;IconResource=C:\\a.ico,0", std::nullopt},
        {"[.ShellClassInfo]\n[.ShellClassInfo]\nIconResource=C:\\later.ico,0", std::nullopt},  // first section only
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_icons::find_icon_resource({c.text, TextEncoding::ansi}), c.path) << c.text;
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own. The icon they
// apply, `icon`, comes from the base class.
class FolderIconStore : public FolderIconsTest {};

// The plain case: a folder without a desktop.ini, hiding switched off. The space in the folder's
// name becomes an underscore in the store's sub-folder, and the copy's name carries the clock's
// seconds.
TEST_F(FolderIconStore, SetWritesTheStoreCopyAndTheDesktopIni) {
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon, {.hide_files = false});
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    EXPECT_TRUE(ok);
    // The order of the messages is the order of the steps. The folder is marked last, once the
    // desktop.ini it should be read for is in place.
    EXPECT_EQ(messages, (vector<string>{"✅ Copied icon to: " + stored, "✅ Created desktop.ini",
                                        "✅ Set desktop.ini as hidden + system", "✅ Set folder as system"}));
    EXPECT_EQ(os::read_file(stored), os::read_file(icon));
    const string ini = os::read_file("D:\\My Photos\\desktop.ini");
    EXPECT_EQ(ini, "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                       "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n");
    // The fixed text is 106 bytes with its CR LF pairs: 60 up to the end of the IconIndex line and
    // 46 for the ViewState section. The stored path comes on top twice, once for IconResource and
    // once for IconFile.
    EXPECT_EQ(ini.size(), 106 + 2 * stored.size());
    // No bare LF may slip in. Looking one byte back is within bounds because the text starts with
    // a bracket, so no LF can be at position 0.
    for (std::size_t at = ini.find('\n'); at != string::npos; at = ini.find('\n', at + 1))
        EXPECT_EQ(ini[at - 1], '\r');
    EXPECT_EQ(sim::attributes("D:\\My Photos"), sim::SYSTEM);
    EXPECT_EQ(sim::attributes("D:\\My Photos\\desktop.ini"), sim::HIDDEN | sim::SYSTEM);
    // hide_files governs only the store and the copy. desktop.ini is hidden and system even when
    // it is off, as checked above.
    EXPECT_EQ(sim::attributes(stored), 0u);
    EXPECT_EQ(sim::attributes(FOLDER_ICON_STORE), 0u);
    EXPECT_EQ(sim::calls("notify").front(), (sim::Call{"notify", "0x2000", "0x1005", "D:\\My Photos"}));
}

// A drive root has no name to make a sub-folder from, so its copy lies directly in the store. The
// options are left out here, which shows that hiding is the default.
TEST_F(FolderIconStore, HidingAndARootFolder) {
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\", icon);
    const string stored = FOLDER_ICON_STORE + "\\folder_icon_1800000000.ico";
    EXPECT_TRUE(ok);
    // One message more than in the unhidden apply: the one about the hidden icon file comes in at
    // index 1 and moves the later ones along. Tests below that look for the desktop.ini message at
    // index 2 rely on this.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "✅ Copied icon to: " + stored);
    EXPECT_EQ(messages[1], "✅ Hidden icon file");
    EXPECT_EQ(sim::attributes(stored), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(sim::attributes(FOLDER_ICON_STORE), sim::HIDDEN | sim::SYSTEM);
    EXPECT_TRUE(os::exists("D:\\desktop.ini"));
}

// The whole desktop.ini that an apply writes when there is none yet, or when the present one holds
// nothing but an earlier text of ours. A user's file does not get the ViewState part.
string our_desktop_ini(const string& stored) {
    return "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
           "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n";
}

// A second apply to the same folder must write over a desktop.ini that is read-only by now, give
// it the same attributes back, and drop the copy that it no longer names.
TEST_F(FolderIconStore, ReapplyingReplacesTheCopyAndKeepsTheDesktopIniAttributes) {
    folder_icons::set_folder_icon("D:\\My Photos", icon);
    // Three seconds on, the new copy is folder_icon_1800000003.ico. With the clock unmoved it
    // would get a numbered name instead, which the next test covers.
    sim::set_clock(sim::clock() + 3);
    sim::set_attributes("D:\\My Photos\\desktop.ini", sim::READONLY | sim::HIDDEN | sim::SYSTEM);
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages[2], "✅ Updated desktop.ini");
    // The old copy goes last, after desktop.ini has been pointed at the new one. Deleted earlier,
    // it would leave the folder naming a missing icon if a later step failed.
    EXPECT_EQ(messages.back(), "✅ Removed the previous icon file: folder_icon_1800000000.ico");
    EXPECT_EQ(os::list_folder(FOLDER_ICON_STORE + "\\My_Photos"),
              vector<string>{"folder_icon_1800000003.ico"});
    EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"),
              our_desktop_ini(FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000003.ico"));
    EXPECT_EQ(sim::attributes("D:\\My Photos\\desktop.ini"), sim::READONLY | sim::HIDDEN | sim::SYSTEM);
}

// The clock stands still throughout, so the names collide and the later copy gets the suffix _2.
// The three parts look at one folder twice, two folders of one name, and a sub-folder locked by
// another job.
TEST_F(FolderIconStore, AppliesInOneSecondGetCopiesOfTheirOwn) {
    const string first = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    const string second = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000_2.ico";
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);
    // Other contents for the second apply, so that reading the copy back tells which icon went
    // into it.
    os::write_file(icon, "another icon");
    // The first copy is hidden now, which is what made copying onto it fail.
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
    EXPECT_TRUE(ok) << messages.back();
    EXPECT_EQ(messages[0], "✅ Copied icon to: " + second);
    EXPECT_EQ(os::read_file(second), "another icon");
    EXPECT_FALSE(os::exists(first));  // nothing names it any more
    EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"), our_desktop_ini(second));

    // Two folders of one name share the store sub-folder, never a copy.
    SetUp();
    // Both folders are called My Photos, so both use the sub-folder My_Photos in the same second.
    // Unlike above, the first copy has to survive here, because the desktop.ini under D:\A still
    // names it.
    os::create_folders("D:\\A\\My Photos");
    os::create_folders("D:\\B\\My Photos");
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\A\\My Photos", icon).first);
    os::write_file(icon, "B's icon");
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\B\\My Photos", icon).first);
    EXPECT_EQ(os::read_file("D:\\A\\My Photos\\desktop.ini"), our_desktop_ini(first));
    EXPECT_EQ(os::read_file("D:\\B\\My Photos\\desktop.ini"), our_desktop_ini(second));
    EXPECT_NE(os::read_file(first), "B's icon");
    EXPECT_EQ(os::read_file(second), "B's icon");

    // They take turns in it: a job that cannot have its turn changes nothing.
    SetUp();
    // The lock is named after the store's sub-folder and not after the folder that gets the icon,
    // since the sub-folder is what two jobs can share.
    sim::hold_lock_elsewhere(winsvc::target_lock_name(FOLDER_ICON_STORE + "\\My_Photos"), true);
    const auto before = snapshot();
    const auto [waited, said] = folder_icons::set_folder_icon("D:\\My Photos", icon);
    EXPECT_FALSE(waited);
    EXPECT_EQ(said.back(), "❌ Error: '" + FOLDER_ICON_STORE +
                               "\\My_Photos' is kept busy by another Brisvale job; try again");
    // Nothing but the store's own folders, empty.
    for (const auto& path : changed(before, snapshot()))
        EXPECT_TRUE(path == FOLDER_ICON_STORE || path == FOLDER_ICON_STORE + "\\My_Photos") << path;
    // The refused job may have made the folders, but it must not leave a copy in them.
    EXPECT_TRUE(os::list_folder(FOLDER_ICON_STORE + "\\My_Photos").empty());
}

// Applies an icon to a desktop.ini that holds entries of the user's, then removes it, comparing
// the file's exact bytes after both steps. Our three lines go directly under the [.ShellClassInfo]
// header, and their line ends follow those of the file.
TEST_F(FolderIconStore, AUsersDesktopIniKeepsItsOwnLines) {
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    const string ours = "IconResource=" + stored + ",0\r\nIconFile=" + stored + "\r\nIconIndex=0\r\n";
    const string lf_ours = "IconResource=" + stored + ",0\nIconFile=" + stored + "\nIconIndex=0\n";
    // For the file without a byte-order mark. In UTF-16LE a CR is the bytes 0D 00 and an LF 0A 00,
    // so when it is read as single bytes its first line ends at a CR with no LF behind it.
    const string cr_ours = "IconResource=" + stored + ",0\rIconFile=" + stored + "\rIconIndex=0\r";
    // Encoding as UTF-16LE puts a two-byte mark in front, and substr(2) cuts it off. The rest is
    // full of NUL bytes, so it has to stay a string with a length and cannot pass through a C
    // string.
    const string bare = winsvc::encode_text("[X]\r\nA=1\r\n", TextEncoding::utf16le).substr(2);
    const struct {
        const char* name;
        // The texts before the apply, after it and after the removal, each put into `encoding`
        // only when written or compared. The removal gives back the first text except for
        // Documents: the icon entries it came with are replaced by ours and do not return, and its
        // leading blank line goes too.
        string before, applied, removed;
        TextEncoding encoding;
    } cases[] = {
        // As Windows writes the one of Documents: UTF-16, its localised name and its own icon.
        {"Documents",
         "\r\n[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21770\r\n"
         "IconResource=%SystemRoot%\\system32\\imageres.dll,-112\r\nIconFile=%SystemRoot%\\system32\\shell32."
         "dll\r\nIconIndex=-235\r\n",
         "\r\n[.ShellClassInfo]\r\n" + ours +
             "LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21770\r\n",
         "[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21770\r\n",
         TextEncoding::utf16le},
        {"tip and a property section",
         "[.ShellClassInfo]\r\nInfoTip=Summer 2024\r\n[{F29F85E0}]\r\nProp5=31,Sea\r\n",
         "[.ShellClassInfo]\r\n" + ours + "InfoTip=Summer 2024\r\n[{F29F85E0}]\r\nProp5=31,Sea\r\n",
         "[.ShellClassInfo]\r\nInfoTip=Summer 2024\r\n[{F29F85E0}]\r\nProp5=31,Sea\r\n", TextEncoding::ansi},
        {"in an ANSI code page", "[.ShellClassInfo]\r\nLocalizedResourceName=Im\xE1genes\r\n",
         "[.ShellClassInfo]\r\n" + ours + "LocalizedResourceName=Im\xE1genes\r\n",
         "[.ShellClassInfo]\r\nLocalizedResourceName=Im\xE1genes\r\n", TextEncoding::ansi},
        {"a view of its own and no icon section", "[ViewState]\nFolderType=Pictures\n",
         "[.ShellClassInfo]\n" + lf_ours + "[ViewState]\nFolderType=Pictures\n", "[ViewState]\nFolderType=Pictures\n",
         TextEncoding::ansi},
        // Windows reads a file without a byte-order mark as bytes, UTF-16 among them: they stay as
        // they are, and our lines go before them, ended as the file's first line is.
        {"UTF-16 without a byte-order mark", bare, "[.ShellClassInfo]\r" + cr_ours + bare, bare, TextEncoding::ansi},
    };
    const string ini = "D:\\My Photos\\desktop.ini";
    for (const auto& c : cases) {
        SetUp();
        os::write_file(ini, winsvc::encode_text(c.before, c.encoding));
        // Set before the snapshot, because both the apply and the removal must write to a hidden
        // system file and leave it hidden and system.
        sim::set_attributes(ini, sim::HIDDEN | sim::SYSTEM);
        const auto before = snapshot();

        const auto [ok, messages] =
            folder_icons::set_folder_icon("D:\\My Photos", icon, {.hide_files = false});
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(messages[1], "✅ Updated desktop.ini (its other entries kept)") << c.name;
        EXPECT_EQ(os::read_file(ini), winsvc::encode_text(c.applied, c.encoding)) << c.name;
        EXPECT_EQ(sim::attributes(ini), sim::HIDDEN | sim::SYSTEM) << c.name;
        // The complete list of what an apply may touch: the folder, its desktop.ini, the store,
        // the sub-folder and the new copy. A stray temporary file or a change elsewhere would show
        // up as an extra path.
        EXPECT_EQ(changed(before, snapshot()), (std::set<string>{"D:\\My Photos", ini, FOLDER_ICON_STORE,
                                                                 FOLDER_ICON_STORE + "\\My_Photos", stored}))
            << c.name;

        const auto removed = folder_icons::remove_folder_icon("D:\\My Photos");
        EXPECT_EQ(removed.second,
                  (vector<string>{"✅ Removed the icon entries from desktop.ini (its other entries kept)",
                                  "✅ Removed icon file: folder_icon_1800000000.ico"}))
            << c.name;
        EXPECT_EQ(os::read_file(ini), winsvc::encode_text(c.removed, c.encoding)) << c.name;
        EXPECT_EQ(sim::attributes(ini), sim::HIDDEN | sim::SYSTEM) << c.name;
    }
}

// In UTF-8 the byte E1 opens a three-byte sequence, but a plain g follows it, so the text
// contradicts its own mark. Rewriting it would mean guessing at the user's characters, so both
// calls report failure and leave the file alone.
TEST_F(FolderIconStore, ADesktopIniThatIsNotTextIsLeftAsItIs) {
    const string ini = "D:\\My Photos\\desktop.ini";
    // Windows-1252 behind a UTF-8 byte-order mark.
    os::write_file(ini, "\xEF\xBB\xBF[.ShellClassInfo]\r\nLocalizedResourceName=Im\xE1genes\r\n");
    sim::set_attributes(ini, sim::HIDDEN);
    const auto before = snapshot();
    const string warning =
        "⚠️ desktop.ini: '" + ini + "' is not valid text behind its byte-order mark; left as it is";

    EXPECT_EQ(folder_icons::set_folder_icon("D:\\My Photos", icon),
              (folder_icons::Messages{false, {warning, "❌ Error: No icon was set on 'D:\\My Photos'"}}));
    EXPECT_EQ(
        folder_icons::remove_folder_icon("D:\\My Photos"),
        (folder_icons::Messages{false, {warning, "❌ Error: The icon of 'D:\\My Photos' was not removed"}}));
    // Covers both calls at once: no copy, no store folder and no changed attribute may remain,
    // although the apply also had an icon to store.
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

// A link at any place the code writes to could carry a write or a delete into a system folder.
// Four such places are tried on apply, then a taken copy name, then two removals.
TEST_F(FolderIconStore, NothingIsWrittenOrDeletedThroughALink) {
    namespace fs = std::filesystem;
    os::create_folders("C:\\Windows\\System32");
    os::write_file("C:\\Windows\\win.ini", "[fonts]\r\n");
    os::write_file("C:\\Windows\\System32\\x.dll", "system file");
    const auto link = [](const string& at, const string& to) {
        // The target decides the kind of link, so it must exist before the link is made; a missing
        // folder would get a file link.
        if (os::is_folder(to))
            fs::create_directory_symlink(sim::host_path(to), sim::host_path(at));
        else
            fs::create_symlink(sim::host_path(to), sim::host_path(at));
    };
    const struct {
        const char* name;
        // Run inside the loop after SetUp, so that the link is placed on the fresh machine. Only
        // the function is stored in the table; nothing is planted while the table is built.
        std::function<void()> plant;
        string link;
    } cases[] = {
        {"the store", [&] { link(FOLDER_ICON_STORE, "C:\\Windows"); }, FOLDER_ICON_STORE},
        {"the store's sub-folder",
         [&] {
             // The store has to be a real folder here, so that the refusal is about the sub-folder
             // one level further down.
             os::create_folders(FOLDER_ICON_STORE);
             link(FOLDER_ICON_STORE + "\\My_Photos", "C:\\Windows\\System32");
         },
         FOLDER_ICON_STORE + "\\My_Photos"},
        {"desktop.ini", [&] { link("D:\\My Photos\\desktop.ini", "C:\\Windows\\win.ini"); },
         "D:\\My Photos\\desktop.ini"},
        {"the folder itself",
         [&] {
             os::create_folders("D:\\Elsewhere");
             os::write_file("D:\\Elsewhere\\desktop.ini", "[Other]\r\nA=1\r\n");
             // The link needs the folder's name, so the folder must go first. fs::remove takes a
             // directory only while it is empty, which D:\My Photos still is at this point.
             fs::remove(sim::host_path("D:\\My Photos"));
             link("D:\\My Photos", "D:\\Elsewhere");
         },
         "D:\\My Photos"},
    };
    for (const auto& c : cases) {
        SetUp();
        os::create_folders("C:\\Windows\\System32");
        os::write_file("C:\\Windows\\win.ini", "[fonts]\r\n");
        os::write_file("C:\\Windows\\System32\\x.dll", "system file");
        c.plant();
        // Taken after planting, so that the link itself does not count as a change.
        const auto before = snapshot();
        const string refused =
            "❌ Error: '" + c.link + "' is a link or junction; nothing is written or deleted through it";
        const auto applied = folder_icons::set_folder_icon("D:\\My Photos", icon);
        EXPECT_FALSE(applied.first) << c.name;
        EXPECT_EQ(applied.second.back(), refused) << c.name;
        EXPECT_TRUE(changed(before, snapshot()).empty()) << c.name;
    }

    // A link planted where the next copy would go is stepped over, not written through.
    SetUp();
    // A link that occupies the next copy's name is treated like an ordinary name clash: the copy
    // becomes folder_icon_1800000000_2.ico and the apply goes on, where the four cases above were
    // refused.
    os::create_folders("C:\\Windows\\System32");
    os::write_file("C:\\Windows\\System32\\x.dll", "system file");
    os::create_folders(FOLDER_ICON_STORE + "\\My_Photos");
    link(FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico", "C:\\Windows\\System32\\x.dll");
    EXPECT_EQ(folder_icons::set_folder_icon("D:\\My Photos", icon).second[0],
              "✅ Copied icon to: " + FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000_2.ico");
    EXPECT_EQ(os::read_file("C:\\Windows\\System32\\x.dll"), "system file");

    // Removal: a desktop.ini naming a copy in the store, the store being a link to C:\Windows.
    SetUp();
    os::create_folders("C:\\Windows\\System32");
    os::write_file("C:\\Windows\\System32\\x.dll", "system file");
    link(FOLDER_ICON_STORE, "C:\\Windows");
    os::write_file("D:\\My Photos\\desktop.ini",
                   "[.ShellClassInfo]\r\nIconResource=" + FOLDER_ICON_STORE + "\\System32\\x.dll,0\r\n");
    // The path starts with the store's own path, yet following it would delete
    // C:\Windows\System32\x.dll. The single message shows that only desktop.ini was removed.
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos").second,
              vector<string>{"✅ Removed desktop.ini"});
    EXPECT_EQ(os::read_file("C:\\Windows\\System32\\x.dll"), "system file");

    // And a desktop.ini that is a link is not rewritten on removal either.
    SetUp();
    os::create_folders("C:\\Windows");
    // Holds an icon entry on purpose: without one the removal would have nothing to take out, and
    // an unchanged win.ini would prove nothing.
    os::write_file("C:\\Windows\\win.ini", "[.ShellClassInfo]\r\nIconFile=x\r\n");
    link("D:\\My Photos\\desktop.ini", "C:\\Windows\\win.ini");
    const auto removed = folder_icons::remove_folder_icon("D:\\My Photos");
    EXPECT_FALSE(removed.first);
    EXPECT_EQ(removed.second.back(),
              "❌ Error: 'D:\\My Photos\\desktop.ini' is a link or junction; nothing is "
              "written or deleted through it");
    EXPECT_EQ(os::read_file("C:\\Windows\\win.ini"), "[.ShellClassInfo]\r\nIconFile=x\r\n");
}

// The system attribute is added to what the folder has and does not replace it: a folder that was
// HIDDEN ends as HIDDEN and SYSTEM.
TEST_F(FolderIconStore, TheFolderBecomesASystemFolderItsOwnAttributesKept) {
    for (const unsigned before : {0u, unsigned(sim::HIDDEN), unsigned(sim::READONLY)}) {
        SetUp();
        os::create_folders("D:\\Secret");
        sim::set_attributes("D:\\Secret", before);
        const auto [ok, messages] = folder_icons::set_folder_icon("D:\\Secret", icon, {.hide_files = false});
        EXPECT_TRUE(ok) << before;
        EXPECT_EQ(messages.back(), "✅ Set folder as system") << before;
        EXPECT_EQ(sim::attributes("D:\\Secret"), before | sim::SYSTEM);  // a hidden one still hidden
        EXPECT_TRUE(sim::calls("run").empty()) << "no process for an attribute";
    }
}

// A trailing backslash, forward slashes with a lower-case drive letter, and a parent step all lead
// to D:\My Photos. The sub-folder's name shows it: taken from the raw text, the second form would
// end in a dot instead of a name. This test makes no D:\x, so the parent step is worked out on the
// text.
TEST_F(FolderIconStore, FolderPathsAreTakenAsWindowsResolvesThem) {
    for (const string given : {"D:\\My Photos\\", "d:/My Photos/.", "D:\\x\\..\\My Photos"}) {
        SetUp();
        const auto [ok, messages] = folder_icons::set_folder_icon(given, icon, {.hide_files = false});
        EXPECT_TRUE(ok) << given;
        EXPECT_EQ(messages[0],
                  "✅ Copied icon to: " + FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico")
            << given;
        EXPECT_TRUE(os::is_file("D:\\My Photos\\desktop.ini")) << given;
        // Two messages, one for desktop.ini and one for the copy, so the removal resolves the same
        // spelling to the same folder.
        EXPECT_EQ(folder_icons::remove_folder_icon(given).second.size(), 2u) << given;
    }
}

// A name Windows would take for another folder is refused before anything is written.
TEST_F(FolderIconStore, ANameWindowsWouldTakeForAnotherFolderIsRefused) {
    // Apply and removal must give the same single error. A copy message in front of it would mean
    // that the name was checked too late.
    const auto before = snapshot();
    const string why = "❌ Error: 'D:\\My Photos.' ends with a dot, which Windows drops: it would take it for "
                       "'D:\\My Photos'";
    EXPECT_EQ(folder_icons::set_folder_icon("D:\\My Photos.", icon), (folder_icons::Messages{false, {why}}));
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos."), (folder_icons::Messages{false, {why}}));
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

// The store's own path holds a u with an acute accent here, and so does the folder's name. The new
// desktop.ini is then written in UTF-16 with its mark, so that reading the path does not depend on
// the machine's code page.
TEST_F(FolderIconStore, ANonAsciiIconPathIsWrittenInUtf16) {
    sim::set_env("ProgramData", "D:\\Datos de programa \xC3\xBA");
    // FOLDER_ICON_STORE is worked out from ProgramData by this call, so it must follow the change
    // of the variable and come before anything that uses the store.
    folder_icons::init_folder_icon_store();
    os::create_folders("D:\\M\xC3\xBAsica");
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\M\xC3\xBAsica", icon).first);
    const string stored = FOLDER_ICON_STORE + "\\M\xC3\xBAsica\\folder_icon_1800000000.ico";
    const string bytes = os::read_file("D:\\M\xC3\xBAsica\\desktop.ini");
    EXPECT_EQ(bytes, winsvc::encode_text(
                         "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                             "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n",
                         winsvc::TextEncoding::utf16le));
    // Reads the UTF-16 file back through the status call, which finds the copy under its accented
    // path.
    EXPECT_EQ(folder_icons::get_folder_icon_status("D:\\M\xC3\xBAsica").second,
              "Custom icon: folder_icon_1800000000.ico");
}

// A Windows name may hold an unpaired surrogate, which UTF-8 cannot: a UTF-8 desktop.ini of the
// user's becomes UTF-16, which holds the name unit for unit.
TEST_F(FolderIconStore, AnUnpairedSurrogateInTheNameMovesDesktopIniToUtf16) {
    // ED A0 80 is the three-byte form of the lone surrogate D800, which strict UTF-8 forbids. The
    // store's sub-folder keeps it and changes only the space to an underscore.
    const string folder = "D:\\Lone \xED\xA0\x80";
    os::create_folders(folder);
    os::write_file(folder + "\\desktop.ini", "\xEF\xBB\xBF[.ShellClassInfo]\r\nInfoTip=mine\r\n");
    ASSERT_TRUE(folder_icons::set_folder_icon(folder, icon).first);
    const string stored = FOLDER_ICON_STORE + "\\Lone_\xED\xA0\x80\\folder_icon_1800000000.ico";
    // The user's InfoTip line moves to UTF-16 together with our lines, since one file can have
    // only one encoding. No ViewState section is added to a file that was already there with
    // entries.
    EXPECT_EQ(os::read_file(folder + "\\desktop.ini"),
              winsvc::encode_text("[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                                      "\r\nIconIndex=0\r\nInfoTip=mine\r\n",
                                  winsvc::TextEncoding::utf16le));
    EXPECT_EQ(folder_icons::get_folder_icon_status(folder).second, "Custom icon: folder_icon_1800000000.ico");
}

// Covers both ends of the size range: a file that is only a byte-order mark, one of exactly the
// largest size, and one that is a single byte larger.
TEST_F(FolderIconStore, ADesktopIniOfNothingButAMarkIsEmptyAndAHugeOneIsRefused) {
    const string ini = "D:\\My Photos\\desktop.ini";
    const auto write = [&](const string& bytes) {
        // An apply leaves desktop.ini hidden and system. Clearing that first lets the plain write
        // replace the file; it matters for the oversized one, which follows an apply with no
        // removal in between.
        if (os::exists(ini)) sim::set_attributes(ini, 0);
        os::write_file(ini, bytes);
    };
    // The marks of UTF-8, UTF-16LE and UTF-16BE. With nothing behind the mark there are no entries
    // to keep, so the apply says plainly that it updated the file, and the removal deletes it
    // whole instead of leaving a bare mark.
    for (const string mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        write(mark);
        const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
        EXPECT_TRUE(ok);
        EXPECT_EQ(messages[2], "✅ Updated desktop.ini");
        EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos").second[0], "✅ Removed desktop.ini");
    }

    // One comment line of semicolons closed by a newline, MAX_TEXT_FILE_BYTES in all. The limit
    // itself is allowed, and the one semicolon added further down crosses it.
    const string limit = std::string(winsvc::MAX_TEXT_FILE_BYTES - 1, ';') + "\n";
    write(limit);
    EXPECT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);  // 1 MiB is still read

    write(limit + ";");
    const auto before = snapshot();
    const string refused = "'" + ini + "' is larger than 1 MiB, which no desktop.ini or autorun.inf is; left as it is";
    // The error stands alone, with no message about a copy: the size is found out before an icon
    // is stored.
    EXPECT_EQ(folder_icons::set_folder_icon("D:\\My Photos", icon),
              (folder_icons::Messages{false, {"❌ Error: " + refused}}));
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos"),
              (folder_icons::Messages{false, {"❌ Error: " + refused}}));
    EXPECT_EQ(folder_icons::get_folder_icon_status("D:\\My Photos").second, "Error reading desktop.ini");
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

// A failure at desktop.ini comes after the copy was made and hidden, so the copy has to be deleted
// again. The messages keep the finished steps, then the undoing, then the error, in that order.
TEST_F(FolderIconStore, SetStopsAtTheFirstFailureWithTheMessagesSoFar) {
    os::create_folders("D:\\Locked");
    os::write_file("D:\\Locked\\desktop.ini", "[.ShellClassInfo]\r\nInfoTip=Mine\r\n");
    sim::deny_access("D:\\Locked\\desktop.ini");
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\Locked", icon);
    EXPECT_FALSE(ok);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "✅ Copied icon to: " + FOLDER_ICON_STORE + "\\Locked\\folder_icon_1800000000.ico");
    EXPECT_EQ(messages[2], "✅ Deleted the new icon file again: folder_icon_1800000000.ico");
    EXPECT_EQ(messages[3], "❌ Error: Cannot write 'D:\\Locked\\desktop.ini': Access is denied.");
    EXPECT_TRUE(os::list_folder(FOLDER_ICON_STORE + "\\Locked").empty());
    // The failed write must not leave a temporary file beside desktop.ini.
    EXPECT_EQ(os::list_folder("D:\\Locked"), vector<string>{"desktop.ini"});

    // Copying is the first step that reports anything, so with a missing source the error is the
    // only message. The two checks below fix its beginning and its end and leave open what stands
    // between them.
    const auto missing = folder_icons::set_folder_icon("D:\\Photos", "D:\\missing.ico");
    ASSERT_EQ(missing.second.size(), 1u);
    EXPECT_TRUE(missing.second[0].starts_with("❌ Error: Cannot copy 'D:\\missing.ico' to '" +
                                              FOLDER_ICON_STORE + "\\Photos\\folder_icon_1800000000.ico"));
    EXPECT_TRUE(missing.second[0].ends_with("': The system cannot find the file specified."));
}

// A user's desktop.ini, read-only, hidden and system, with sections of its own.
constexpr const char* USERS_INI = "[.ShellClassInfo]\r\nInfoTip=Summer\r\n[{F29F85E0}]\r\nProp5=31,Sea\r\n";
// Read-only is part of the set because changing such a file means dealing with that attribute
// first, and a failure in the middle must not leave it cleared.
constexpr unsigned USERS_ATTRIBUTES = sim::READONLY | sim::HIDDEN | sim::SYSTEM;

// Fails the first counted call of an apply, then the second and so on, on a fresh machine each
// time. Whatever the apply reports, desktop.ini must be wholly the old text or wholly the new one,
// with its attributes unchanged.
TEST_F(FolderIconStore, AUsersDesktopIniIsChangedWholeOrNotAtAll) {
    const string ini = "D:\\My Photos\\desktop.ini";
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    const string applied = "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                           "\r\nIconIndex=0\r\nInfoTip=Summer\r\n[{F29F85E0}]\r\nProp5=31,Sea\r\n";
    // Each counted call of the apply fails in turn, with each fault.
    for (const sim::Fault fault :
         {sim::Fault::access_denied, sim::Fault::sharing_violation, sim::Fault::disk_full}) {
        // Has no upper bound, because the number of calls in an apply is not fixed here. If an
        // apply made 20 counted calls, n would run from 1 to 20 with a fault and stop at 21, which
        // is not reached.
        for (long n = 1;; ++n) {
            SetUp();
            os::write_file(ini, USERS_INI);
            sim::set_attributes(ini, USERS_ATTRIBUTES);
            // Read after the preparation, so that the test's own writes are left out of the count.
            const long start = sim::counted_calls();
            sim::fail_call(n, fault);
            const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
            // Worked out right after the apply, before the checks below make calls of their own
            // that could raise the count.
            const bool reached = sim::counted_calls() - start >= n;
            // A fault that was not reached is still pending and would otherwise strike one of the
            // checks below.
            sim::clear_faults();
            // A fault need not make the apply fail, so `ok` decides which of the two texts is
            // expected. The check is that the report and the file agree.
            EXPECT_EQ(os::read_file(ini), ok ? applied : USERS_INI) << n << ": " << messages.back();
            EXPECT_EQ(sim::attributes(ini), USERS_ATTRIBUTES) << n << ": " << messages.back();
            // No temporary is left.
            EXPECT_EQ(os::list_folder("D:\\My Photos"), vector<string>{"desktop.ini"}) << n;
            // A fault early in the apply can leave the sub-folder unmade, which counts here as
            // holding no copies.
            const vector<string> copies = os::exists(FOLDER_ICON_STORE + "\\My_Photos")
                                              ? os::list_folder(FOLDER_ICON_STORE + "\\My_Photos")
                                              : vector<string>{};
            // A failed apply must not leave an orphan that no desktop.ini names, and a successful
            // one leaves exactly one copy.
            EXPECT_EQ(copies, ok ? vector<string>{"folder_icon_1800000000.ico"} : vector<string>{}) << n;
            if (!reached) {
                EXPECT_TRUE(ok) << messages.back();
                break;
            }
        }
    }
}

// Marking the folder is the last step, so its failure finds desktop.ini already rewritten and the
// new copy in place. Both have to be undone, whether desktop.ini was absent, a user's or ours.
TEST_F(FolderIconStore, ASystemAttributeThatDoesNotTakePutsDesktopIniBack) {
    const string ini = "D:\\Locked\\desktop.ini";
    // One second older than the clock, so the new copy gets a name of its own and this one stays
    // apart from it.
    const string old_copy = FOLDER_ICON_STORE + "\\Locked\\folder_icon_1799999999.ico";
    const string old_ini = our_desktop_ini(old_copy);
    const struct {
        const char* name;
        std::optional<string> before;
        unsigned attributes;
        const char* undone;
    } cases[] = {
        {"no desktop.ini", std::nullopt, 0, "✅ Deleted the new desktop.ini again"},
        {"a user's", USERS_INI, USERS_ATTRIBUTES, "✅ Put desktop.ini back as it was"},
        {"ours, naming an earlier copy", old_ini, sim::HIDDEN, "✅ Put desktop.ini back as it was"},
    };
    for (const auto& c : cases) {
        SetUp();
        os::create_folders(FOLDER_ICON_STORE + "\\Locked");
        os::write_file(old_copy, "earlier icon");
        os::create_folders("D:\\Locked");
        if (c.before) os::write_file(ini, *c.before);
        sim::set_attributes(ini, c.attributes);
        // Comes after the files are laid out, so that the test's own preparation is not refused.
        sim::deny_access("D:\\Locked");  // the folder's attributes cannot be changed
        const auto before = snapshot();

        const auto [ok, messages] = folder_icons::set_folder_icon("D:\\Locked", icon, {.hide_files = false});
        EXPECT_FALSE(ok) << c.name;
        // Only the last three messages are compared. desktop.ini is put back before the copy is
        // deleted, so at no moment does it name a file that is already gone.
        EXPECT_EQ(
            vector<string>(messages.end() - 3, messages.end()),
            (vector<string>{c.undone, "✅ Deleted the new icon file again: folder_icon_1800000000.ico",
                            "❌ Error: The system attribute did not take on 'D:\\Locked' (Access is "
                            "denied.)"}))
            << c.name;
        // Includes the earlier copy: the third desktop.ini names it again once restored, so an
        // apply must not delete it until the folder has been marked.
        EXPECT_TRUE(changed(before, snapshot()).empty()) << c.name;
    }
}

TEST_F(FolderIconStore, ARemovalThatCannotChangeDesktopIniKeepsTheStoredCopy) {
    const string ini = "D:\\My Photos\\desktop.ini";
    for (const bool users : {false, true}) {
        SetUp();
        if (users) os::write_file(ini, "[.ShellClassInfo]\r\nInfoTip=Mine\r\n");
        ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);
        sim::deny_access(ini);
        const auto before = snapshot();
        const auto [ok, messages] = folder_icons::remove_folder_icon("D:\\My Photos");
        EXPECT_FALSE(ok);
        // The error alone: a further message would mean that the copy was touched although
        // desktop.ini could not be changed.
        EXPECT_EQ(messages.size(), 1u) << messages.front();
        EXPECT_TRUE(messages.back().ends_with(": Access is denied.")) << messages.back();
        EXPECT_TRUE(changed(before, snapshot()).empty()) << users;
    }
}

TEST_F(FolderIconStore, RemoveDeletesTheDesktopIniAndTheStoredCopy) {
    folder_icons::set_folder_icon("D:\\My Photos", icon);
    // Drops the notifications of the apply, so that the list compared below holds only those of
    // the two removals.
    sim::clear_calls();
    const auto [ok, messages] = folder_icons::remove_folder_icon("D:\\My Photos");
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages,
              (vector<string>{"✅ Removed desktop.ini", "✅ Removed icon file: folder_icon_1800000000.ico"}));
    EXPECT_FALSE(os::exists("D:\\My Photos\\desktop.ini"));
    EXPECT_TRUE(os::list_folder(FOLDER_ICON_STORE + "\\My_Photos").empty());
    EXPECT_EQ(sim::attributes("D:\\My Photos"), sim::SYSTEM);  // left as it is

    // Starts as true to show that the call itself sets it to false when it finds nothing to
    // remove, instead of leaving the caller's value standing.
    folder_icons::FolderChanges changes{.removed = true};
    const auto none = folder_icons::remove_folder_icon("D:\\My Photos", &changes);
    EXPECT_TRUE(none.first);
    EXPECT_TRUE(none.second.empty());
    EXPECT_FALSE(changes.removed);
    // The shell is told both times, of the folder and of its parent.
    const sim::Call item = {"notify", "0x2000", "0x1005", "D:\\My Photos"};
    const sim::Call parent = {"notify", "0x1000", "0x3005", "D:\\"};
    // Two pairs, folder first and parent second. The second removal found no icon and still told
    // the shell.
    EXPECT_EQ(sim::calls("notify"), (vector<sim::Call>{item, parent, item, parent}));

    // A desktop.ini of the user's without an icon entry is left byte for byte.
    const string mine = "\r\n[.ShellClassInfo]\r\nInfoTip=Mine\r\n\r\n";
    // The blank lines at both ends are the point. When an icon entry is taken out, a leading blank
    // line can go with it, as for Documents above; with no entry the file must not be rewritten at
    // all.
    os::write_file("D:\\My Photos\\desktop.ini", mine);
    changes.removed = true;
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos", &changes),
              (folder_icons::Messages{true, {}}));
    EXPECT_FALSE(changes.removed);
    EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"), mine);
}

// A desktop.ini can name any path, so the removal may delete the named file only if it really lies
// in the store. Each case expects desktop.ini to go and the named file to stay.
TEST_F(FolderIconStore, RemoveDeletesOnlyAnIconInsideTheStore) {
    os::create_folders("C:\\Windows\\System32");
    os::write_file("C:\\Windows\\System32\\x.dll", "system file");
    os::write_file("D:\\elsewhere.ico", "mine");
    os::create_folders(FOLDER_ICON_STORE + "\\evil");
    std::filesystem::create_directory_symlink(sim::host_path("C:\\Windows"),
                                              sim::host_path(FOLDER_ICON_STORE + "\\evil") + "/link");
    // The first path begins with the store's path but climbs out of it: from
    // C:\ProgramData\FolderIcons two steps up lead to C:\, and on into Windows. The second leaves
    // through the link made above, the third is plainly outside, and the fourth, with its trailing
    // tab, names no file that this test makes.
    const string crafted[] = {
        FOLDER_ICON_STORE + "\\..\\..\\Windows\\System32\\x.dll",
        FOLDER_ICON_STORE + "\\evil\\link\\System32\\x.dll",
        "D:\\elsewhere.ico",
        FOLDER_ICON_STORE + "\\evil\\x.dll\t",
    };
    for (const string& path : crafted) {
        os::write_file("D:\\My Photos\\desktop.ini", "[.ShellClassInfo]\r\nIconResource=" + path + ",0\r\n");
        const auto [ok, messages] = folder_icons::remove_folder_icon("D:\\My Photos");
        EXPECT_TRUE(ok);
        EXPECT_EQ(messages, vector<string>{"✅ Removed desktop.ini"}) << path;
    }
    // Windows stops at a NUL and takes C:\Windows\System32\x.dll, which is none of ours.
    sim::set_attributes("D:\\My Photos", 0);
    // The length 70 is given because a string built from a plain literal would end at the NUL
    // after 25 characters. Worked out as text, the three parent steps drop x.dll with its NUL,
    // System32 and Windows and land on C:\ProgramData\FolderIcons\evil\a.ico, inside the store; a
    // check of the text alone would accept it.
    os::write_file("D:\\My Photos\\desktop.ini",
                   "[.ShellClassInfo]\r\nIconResource=" +
                       string("C:\\Windows\\System32\\x.dll\0\\..\\..\\..\\ProgramData\\FolderIcons\\evil\\a.ico", 70) +
                       ",0\r\n");
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos"),
              (folder_icons::Messages{true, {"✅ Removed desktop.ini"}}));
    EXPECT_EQ(os::read_file("C:\\Windows\\System32\\x.dll"), "system file");
    EXPECT_EQ(os::read_file("D:\\elsewhere.ico"), "mine");
}

// The status is a pair of the icon's path, if one is named, and a line for the user. The path is
// given even when the file is missing, the index plays no part, and the shown name is what follows
// the last slash of either kind.
TEST_F(FolderIconStore, StatusOfEveryKindOfFolder) {
    const string stored = FOLDER_ICON_STORE + "\\a.ico";
    os::create_folders(FOLDER_ICON_STORE);
    os::write_file(stored, "icon");
    const struct {
        // nullopt stands for no desktop.ini at all. The last row is a UTF-16LE mark followed by
        // half a character, which cannot be decoded and is reported as a read error, not as a
        // missing entry.
        std::optional<string> ini;
        std::optional<string> path;
        const char* status;
    } cases[] = {
        {std::nullopt, std::nullopt, "No custom icon"},
        {"[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\n", stored, "Custom icon: a.ico"},
        {"[.ShellClassInfo]\nIconResource=D:\\gone/b.ico,0", "D:\\gone/b.ico", "Icon file missing: b.ico"},
        // A name alone is taken in the folder, as Windows takes it.
        {"[.ShellClassInfo]\nIconFile=c.ico", "D:\\My Photos\\c.ico", "Icon file missing: c.ico"},
        {"[.ShellClassInfo]\r\nIconResource=" + stored + ",-3\r\n", stored, "Custom icon: a.ico"},
        {"IconResource=" + stored + ",0\r\n", std::nullopt, "desktop.ini exists but no icon entry"},
        {"\xFF\xFEI", std::nullopt, "Error reading desktop.ini"},
    };
    // The rows share one machine without a SetUp between them, so each must replace or delete the
    // desktop.ini left by the one before.
    for (const auto& c : cases) {
        if (c.ini)
            os::write_file("D:\\My Photos\\desktop.ini", *c.ini);
        else if (os::exists("D:\\My Photos\\desktop.ini"))
            os::delete_file("D:\\My Photos\\desktop.ini");
        EXPECT_EQ(folder_icons::get_folder_icon_status("D:\\My Photos"), std::pair(c.path, string(c.status)));
    }
}

}  // namespace
