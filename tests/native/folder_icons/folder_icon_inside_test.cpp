// The icon kept inside the folder: named by its name alone, it goes wherever the folder goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "folder_icons_fixture.h"
#include "machine_snapshot.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;

// The number in the name follows the simulated clock. SwitchingPlacesLeavesOneCopy moves that
// clock on by 1 between steps and gets names ending in 01 and 02, so this name holds only for an
// icon set before the clock has moved.
const string FIRST = "brisvale_icon_1800000000.ico";

// The whole text is compared, so a changed order, a lost section or a bare line feed fails the
// tests. The argument is whatever desktop.ini should name: FIRST alone for a copy inside the
// folder, a full path for one in the store.
string desktop_ini_naming(const string& icon) {
    return "[.ShellClassInfo]\r\nIconResource=" + icon + ",0\r\nIconFile=" + icon +
           "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n";
}

class FolderIconInside : public FolderIconsTest {
protected:
    // The icon files of ours that the folder and the store hold.
    static vector<string> copies_in(const string& folder) {
        vector<string> found;
        // A missing folder counts as empty. That lets stored() be compared with an empty list even
        // when the store was never created.
        if (!os::is_folder(folder)) return found;
        for (const string& name : os::list_folder(folder))
            if (name.ends_with(".ico")) found.push_back(name);
        return found;
    }
    // The store's sub-folder for D:\My Photos has an underscore where the folder's name has a
    // space.
    static vector<string> stored() { return copies_in(FOLDER_ICON_STORE + "\\My_Photos"); }
};

TEST_F(FolderIconInside, TheCopyLiesInTheFolderNamedByItsNameAlone) {
    for (const bool hide : {true, false}) {
        // Called by hand so that the second pass does not start from the first one's folder.
        // Otherwise the check that the store does not exist would not stand for this setting
        // alone.
        SetUp();
        const auto [ok, messages] =
            folder_icons::set_folder_icon("D:\\My Photos", icon, {.hide_files = hide, .inside = true});
        EXPECT_TRUE(ok) << messages.back();
        EXPECT_EQ(messages[0], "✅ Copied icon into the folder: " + FIRST);
        EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"), desktop_ini_naming(FIRST));
        EXPECT_EQ(os::read_file("D:\\My Photos\\" + FIRST), os::read_file(icon));
        // Only the copy's attributes depend on hide_files. The folder below must be marked system
        // in both passes, because Windows reads desktop.ini only in a folder marked system or
        // read-only.
        EXPECT_EQ(sim::attributes("D:\\My Photos\\" + FIRST), hide ? sim::HIDDEN | sim::SYSTEM : 0u) << hide;
        EXPECT_EQ(sim::attributes("D:\\My Photos"), sim::SYSTEM);
        EXPECT_FALSE(os::exists(FOLDER_ICON_STORE)) << "nothing goes to the store";
    }
}

TEST_F(FolderIconInside, AMovedFolderKeepsItsIconAndItsRemovalTakesTheCopy) {
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon, {.inside = true}).first);
    os::create_folders("D:\\Archive");
    // The folder changes both its parent and its own name, so an icon found afterwards cannot have
    // been found through the old path.
    os::move_file("D:\\My Photos", "D:\\Archive\\Holidays", false);
    const string moved = "D:\\Archive\\Holidays";
    EXPECT_EQ(sim::attributes(moved), sim::SYSTEM);

    // The bare name in desktop.ini is joined to the folder being asked about, which gives
    // D:\Archive\Holidays\brisvale_icon_1800000000.ico, while the text for the user keeps the name
    // alone.
    EXPECT_EQ(folder_icons::get_folder_icon_status(moved),
              std::pair(std::optional(moved + "\\" + FIRST), "Custom icon: " + FIRST));
    const string report = folder_icons::folder_diagnostics(moved);
    EXPECT_NE(report.find("\nIcon place     : inside the folder\n"
                          "Icon file      : EXISTS (HIDDEN)\n"
                          "Icon path      : " +
                          moved + "\\" + FIRST + "\n"),
              string::npos)
        << report;

    const auto [ok, messages] = folder_icons::remove_folder_icon(moved);
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages, (vector<string>{"✅ Removed desktop.ini", "✅ Removed icon file: " + FIRST}));
    // An empty folder shows that the hidden copy went too, and not just desktop.ini.
    EXPECT_TRUE(os::list_folder(moved).empty());
}

TEST_F(FolderIconInside, SwitchingPlacesLeavesOneCopy) {
    // The steps build on each other, so their order matters: store, inside, inside again, store.
    // Each one's "removed" is the file that the step before it left, and the first has none.
    // "named" is what desktop.ini must hold: a bare name for a copy inside, a full path for one in
    // the store.
    const struct {
        bool inside;
        vector<string> in_folder, in_store;
        string named, removed;
    } steps[] = {
        {false,
         {},
         {"folder_icon_1800000000.ico"},
         FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico",
         ""},
        {true,
         {"brisvale_icon_1800000001.ico"},
         {},
         "brisvale_icon_1800000001.ico",
         "folder_icon_1800000000.ico"},
        {true,
         {"brisvale_icon_1800000002.ico"},
         {},
         "brisvale_icon_1800000002.ico",
         "brisvale_icon_1800000001.ico"},
        {false,
         {},
         {"folder_icon_1800000003.ico"},
         FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000003.ico",
         "brisvale_icon_1800000002.ico"},
    };
    for (const auto& step : steps) {
        const auto [ok, messages] =
            folder_icons::set_folder_icon("D:\\My Photos", icon, {.inside = step.inside});
        EXPECT_TRUE(ok) << messages.back();
        EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"), desktop_ini_naming(step.named));
        // Both places are listed after each step, so a copy left behind in the place just
        // abandoned is seen as well as a missing new one.
        EXPECT_EQ(copies_in("D:\\My Photos"), step.in_folder) << step.named;
        EXPECT_EQ(stored(), step.in_store) << step.named;
        if (!step.removed.empty()) {
            EXPECT_EQ(messages.back(), "✅ Removed the previous icon file: " + step.removed);
        }
        // The next copy needs a name of its own. Without the advance, the second and third steps,
        // both inside the folder, would use the same name, and old and new could not be told
        // apart.
        sim::set_clock(sim::clock() + 1);
    }
}

TEST_F(FolderIconInside, NothingButACopyOfOursBesideDesktopIniIsDeleted) {
    namespace fs = std::filesystem;
    const string folder = "D:\\My Photos";
    // Each case plants something of the user's and a desktop.ini that names it. Only a bare name
    // of our pattern, belonging to a plain file, may lead to a deletion. The cases break that rule
    // one way at a time: by a path in the name, by a link, by a folder, or by a different name.
    const struct {
        const char* name;
        string named;
        std::function<void()> plant;
        string kept;  // what must stay as it was
    } cases[] = {
        {"a name above the folder", "..\\brisvale_icon_1.ico",
         [] { os::write_file("D:\\brisvale_icon_1.ico", "mine"); }, "D:\\brisvale_icon_1.ico"},
        {"a name in a sub-folder", "sub\\brisvale_icon_1.ico",
         [&] {
             os::create_folders(folder + "\\sub");
             os::write_file(folder + "\\sub\\brisvale_icon_1.ico", "mine");
         },
         folder + "\\sub\\brisvale_icon_1.ico"},
        {"a name with the folder's own path", ".\\brisvale_icon_1.ico",
         [&] { os::write_file(folder + "\\brisvale_icon_1.ico", "mine"); }, folder + "\\brisvale_icon_1.ico"},
        {"a full path into the folder", folder + "\\brisvale_icon_1.ico",
         [&] { os::write_file(folder + "\\brisvale_icon_1.ico", "mine"); }, folder + "\\brisvale_icon_1.ico"},
        {"a link of our name", "brisvale_icon_1.ico",
         [&] {
             // The link inside the folder bears our name, but the file to protect is its target,
             // outside the folder. Writing or deleting through the link would show there.
             os::write_file("D:\\victim.ico", "mine");
             // The standard library knows nothing of the simulated drives, so both ends are first
             // turned into paths on the host.
             fs::create_symlink(sim::host_path("D:\\victim.ico"),
                                sim::host_path(folder + "\\brisvale_icon_1.ico"));
         },
         "D:\\victim.ico"},
        {"a user's folder of our name", "brisvale_icon_1.ico",
         [&] {
             // The name matches our pattern, but it is a folder with a photo in it, which a
             // recursive delete would take along.
             os::create_folders(folder + "\\brisvale_icon_1.ico");
             os::write_file(folder + "\\brisvale_icon_1.ico\\photo.jpg", "mine");
         },
         folder + "\\brisvale_icon_1.ico\\photo.jpg"},
        {"a user's icon of another name", "my_icon.ico",
         [&] { os::write_file(folder + "\\my_icon.ico", "mine"); }, folder + "\\my_icon.ico"},
    };
    for (const auto& c : cases) {
        // An old icon can be deleted in two ways: when a new one is set over it, and when the icon
        // is removed. Both must keep to the same rule.
        for (const bool apply_over : {false, true}) {
            SetUp();
            c.plant();
            os::write_file(folder + "\\desktop.ini",
                           "[.ShellClassInfo]\r\nIconResource=" + c.named + ",0\r\n");
            // Taken after the planting and after desktop.ini is written, so that any difference in
            // the kept file comes from the call under test.
            const auto before = snapshot();
            if (apply_over) {
                const auto [ok, messages] = folder_icons::set_folder_icon(folder, icon, {.inside = true});
                EXPECT_TRUE(ok) << c.name << ": " << messages.back();
                // The message about a removed previous icon comes last when there is one, as
                // SwitchingPlacesLeavesOneCopy checks. Ending on this line therefore means that no
                // such removal was reported.
                EXPECT_EQ(messages.back(), "✅ Set folder as system") << c.name << ": nothing else is removed";
            } else {
                EXPECT_EQ(folder_icons::remove_folder_icon(folder),
                          (folder_icons::Messages{true, {"✅ Removed desktop.ini"}}))
                    << c.name;
            }
            EXPECT_EQ(snapshot().at(c.kept), before.at(c.kept)) << c.name;
            EXPECT_TRUE(fs::exists(fs::symlink_status(sim::host_path(c.kept)))) << c.name;
        }
    }
}

TEST_F(FolderIconInside, PipelinesSayWhereTheIconIsKept) {
    const auto run_apply = [&](const folder_icons::FolderIconOptions& options) {
        return run([&](auto status, auto done) {
            folder_icons::apply_folder_icon_pipeline("D:\\My Photos", icon, options, status, done);
        });
    };
    const Outcome inside = run_apply({.inside = true});
    EXPECT_TRUE(inside.ok) << inside.message;
    // The line breaks at both ends make this match whole lines of the message, not a part of a
    // longer one.
    EXPECT_NE(inside.message.find("\n• Icon file hidden: Yes\n• Icon kept inside the folder\n"), string::npos)
        << inside.message;
    // With default options the icon goes to the store, so a caller that wants it inside has to say
    // so.
    const Outcome stored = run_apply({});
    EXPECT_NE(stored.message.find("\n• Icon kept in the machine's store\n"), string::npos) << stored.message;
}

TEST(InsideByDefault, OnRemovableAndNetworkDrivesAndShares) {
    // There is no fixture here, so the test clears the simulated machine itself before adding its
    // drives.
    sim::reset();
    sim::add_drive({.letter = 'D', .type = 3, .file_system = "NTFS"});
    sim::add_drive({.letter = 'E', .type = 2});
    sim::add_drive({.letter = 'N', .type = 4, .file_system = "NTFS"});
    sim::add_drive({.letter = 'R', .type = 5, .file_system = "CDFS"});
    // Folders on the drives of type 2 and 4 and on a share answer true, those on type 3 and 5
    // answer false. The spelling must not matter: e:/photos/2024, with a small letter and forward
    // slashes, is still on E:.
    const struct {
        const char* folder;
        bool inside;
    } cases[] = {
        {"D:\\Photos", false},
        {"E:\\Photos", true},
        {"e:/photos/2024", true},
        {"N:\\Team\\Shared", true},
        {"\\\\server\\share\\Photos", true},
        {"R:\\Disc", false},
        {"C:\\Users\\User\\Pictures", false},
        {"E:\\Photos.", false},  // no folder Windows would keep its name for
    };
    for (const auto& c : cases) EXPECT_EQ(folder_icons::inside_by_default(c.folder), c.inside) << c.folder;
}

}  // namespace
