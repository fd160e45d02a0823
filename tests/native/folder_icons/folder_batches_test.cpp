// Jobs over several folders: one icon for all, each folder's own picture, and the removal.
#include <gtest/gtest.h>

#include <filesystem>

#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons_fixture.h"
#include "machine_snapshot.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;

// The albums share one parent, which lets the tests see that a parent is notified once and not
// once for each folder.
const vector<string> ALBUMS = {"D:\\Music\\Album A", "D:\\Music\\Album B", "D:\\Music\\Album C"};

// Adds the batch pipelines to the folder icon fixture. Each helper runs one pipeline through
// run(), which supplies the status and done callbacks and hands back the outcome flag, the status
// lines and the final message.
class FolderBatches : public FolderIconsTest {
protected:
    // OneFolderIsTheSingleFolderPipeline calls this again before each run, so it must bring the
    // machine back to the same start every time. The log is cleared last to keep the creation of
    // the albums out of it.
    void SetUp() override {
        FolderIconsTest::SetUp();
        for (const string& album : ALBUMS) os::create_folders(album);
        sim::clear_calls();
    }
    static Outcome apply(const vector<string>& folders, const string& source,
                         const folder_icons::FolderIconOptions& options = {}) {
        return run([&](auto status, auto done) {
            folder_icons::apply_folder_icon_batch_pipeline(folders, source, options, status, done);
        });
    }
    static Outcome covers(const vector<string>& folders) {
        return run([&](auto status, auto done) {
            folder_icons::apply_folder_covers_pipeline(folders, {}, status, done);
        });
    }
    static Outcome remove(const vector<string>& folders) {
        return run([&](auto status, auto done) {
            folder_icons::remove_folder_icon_batch_pipeline(folders, status, done);
        });
    }
    static vector<string> temporary_entries() { return os::list_folder(os::temp_folder()); }
    // Reads the icon state back through the status text, so a change of the words "Custom icon: "
    // would make each folder seem to have none.
    static bool has_icon(const string& folder) {
        return folder_icons::get_folder_icon_status(folder).second.starts_with("Custom icon: ");
    }
    // Compares whole lines, including the elapsed time, which stays at 0.0s in these jobs. A
    // caller must therefore pass the line's own indentation, as with the four spaces before "No
    // custom icon was found".
    static std::ptrdiff_t count(const vector<string>& lines, const string& line) {
        return std::count(lines.begin(), lines.end(), "[0.0s] " + line);
    }
    // Explorer told once at the end: each folder's item, then each parent once, and only the last
    // notice waits for delivery.
    static vector<sim::Call> told_once(const vector<string>& items, const vector<string>& parents) {
        vector<sim::Call> calls;
        for (const string& item : items) calls.push_back({"notify", "0x2000", "0x5", item});
        for (const string& parent : parents) calls.push_back({"notify", "0x1000", "0x5", parent});
        calls.back()[2] = "0x1005";
        return calls;
    }
};

TEST_F(FolderBatches, AFolderThatFailsLeavesTheOthersDoneAndIsNamedWithItsReason) {
    // Only the desktop.ini of the middle album is refused, so the job has to get past a failure
    // and still finish a later folder.
    sim::deny_access("D:\\Music\\Album B\\desktop.ini");
    const Outcome outcome = apply(ALBUMS, png);

    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(has_icon(ALBUMS[0]));
    EXPECT_FALSE(has_icon(ALBUMS[1]));
    EXPECT_TRUE(has_icon(ALBUMS[2]));
    EXPECT_TRUE(
        outcome.message.starts_with("❌ Icon applied to 2 of 3 folders; not to:\n"
                                    "• D:\\Music\\Album B: Cannot "))
        << outcome.message;
    EXPECT_NE(outcome.message.find("\\desktop.ini': Access is denied.\n\nTime: 0.0s"), string::npos)
        << outcome.message;

    // One conversion for all; each folder's lines under its own numbered line.
    EXPECT_EQ(count(outcome.lines, "Converting image to ICO format..."), 1);
    for (std::size_t i = 0; i < ALBUMS.size(); ++i)
        EXPECT_EQ(count(outcome.lines, "[" + std::to_string(i + 1) + "/3] " + ALBUMS[i]), 1) << i;
    // The lines after this one are read by position. The copy to the store at b[1] succeeds before
    // desktop.ini is refused at b[4], and b[5] must already be the next folder's heading, so
    // nothing may be reported for B after its error.
    const auto b = std::find(outcome.lines.begin(), outcome.lines.end(), "[0.0s] [2/3] " + ALBUMS[1]);
    ASSERT_NE(b, outcome.lines.end());
    EXPECT_TRUE(b[1].starts_with("[0.0s]     ✅ Copied icon to: " + FOLDER_ICON_STORE + "\\Album_B\\"));
    EXPECT_EQ(b[4].rfind("[0.0s]     ❌ Error: Cannot ", 0), 0u) << b[4];
    EXPECT_EQ(b[5], "[0.0s] [3/3] " + ALBUMS[2]);
    // Equal bytes in both stores fit the single conversion counted above: its result is copied for
    // each folder.
    EXPECT_EQ(os::read_file(FOLDER_ICON_STORE + "\\Album_A\\folder_icon_1800000000.ico"),
              os::read_file(FOLDER_ICON_STORE + "\\Album_C\\folder_icon_1800000000.ico"));

    // Album B is missing from the notices because its icon was not applied, and their shared
    // parent appears once.
    EXPECT_EQ(sim::calls("notify"), told_once({ALBUMS[0], ALBUMS[2]}, {"D:\\Music"}));
    EXPECT_EQ(
        outcome.lines.back(),
        "[0.0s] ✅ Explorer told of the changes (2 folder(s) and 1 parent folder(s), once each): no restart");
    // A job that ended with a failed folder must still have released its locks.
    EXPECT_TRUE(sim::held_locks().empty());
}

TEST_F(FolderBatches, AllDoneIsSuccessAndTheRemovalUndoesEach) {
    const vector<string> folders = {ALBUMS[0], ALBUMS[1], "D:\\My Photos"};
    const Outcome applied = apply(folders, icon, {.hide_files = false});
    EXPECT_TRUE(applied.ok) << applied.message;
    EXPECT_EQ(applied.message,
              "✅ FOLDER ICON APPLIED TO ALL 3 FOLDERS!\n\nTime: 0.0s\n\n• Icon file hidden: No\n"
              "• Icon kept in the machine's store\n• Icon visible in File Explorer");
    EXPECT_EQ(sim::calls("notify"), told_once(folders, {"D:\\Music", "D:\\"}));

    sim::clear_calls();
    // Album C never got an icon here and still counts as done, so the message says all 3 folders
    // and mentions the one without an icon. Album B is left out of the list and must keep its
    // icon.
    const Outcome removed = remove({ALBUMS[0], ALBUMS[2], "D:\\My Photos"});
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(removed.message, "✅ Folder icons removed from all 3 folders (1 had no custom icon)!");
    EXPECT_EQ(count(removed.lines, "    No custom icon was found: nothing was removed"), 1);
    EXPECT_FALSE(has_icon(ALBUMS[0]));
    EXPECT_TRUE(has_icon(ALBUMS[1]));
    EXPECT_FALSE(os::exists("D:\\My Photos\\desktop.ini"));

    // A folder whose desktop.ini cannot go fails alone.
    ASSERT_TRUE(apply({ALBUMS[0], ALBUMS[2]}, icon).ok);
    // Access is refused only after the icons are applied, so the failure comes from the removal.
    // Album C comes later in the list and must still lose its icon.
    sim::deny_access(ALBUMS[0] + "\\desktop.ini");
    const Outcome partly = remove({ALBUMS[0], ALBUMS[2]});
    EXPECT_FALSE(partly.ok);
    EXPECT_TRUE(partly.message.starts_with("❌ Folder icons removed from 1 of 2 folders; not from:\n• " +
                                           ALBUMS[0] + ": Cannot "))
        << partly.message;
    EXPECT_FALSE(has_icon(ALBUMS[2]));
}

// One folder given is the single-folder pipeline: the same lines, outcome and notices.
TEST_F(FolderBatches, OneFolderIsTheSingleFolderPipeline) {
    // Runs one pipeline on a freshly set up machine and returns everything that can be compared:
    // result, lines, message, notices and the state left behind. Without the new SetUp the second
    // run would find the icon of the first and the snapshots would not be comparable.
    const auto outcome_of = [&](auto pipeline) {
        SetUp();
        const Outcome outcome = run(pipeline);
        return std::tuple{outcome.ok, outcome.lines, outcome.message, sim::calls("notify"), snapshot()};
    };
    // Both kinds of source are tried, since a batch of one must match the single pipeline for a
    // picture as well as for a ready icon. A numbered line such as "[1/1]" in the batch would
    // already break the equality.
    for (const string& source : {png, icon}) {
        EXPECT_EQ(outcome_of([&](auto status, auto done) {
                      folder_icons::apply_folder_icon_batch_pipeline({"D:\\My Photos"}, source, {}, status,
                                                                     done);
                  }),
                  outcome_of([&](auto status, auto done) {
                      folder_icons::apply_folder_icon_pipeline("D:\\My Photos", source, {}, status, done);
                  }));
    }
    EXPECT_EQ(outcome_of([&](auto status, auto done) {
                  folder_icons::remove_folder_icon_batch_pipeline({"D:\\My Photos"}, status, done);
              }),
              outcome_of([&](auto status, auto done) {
                  folder_icons::remove_folder_icon_pipeline("D:\\My Photos", status, done);
              }));
}

TEST_F(FolderBatches, TheCoverIsTheFirstOfItsNamesThatIsAFile) {
    namespace fs = std::filesystem;
    const string folder = "D:\\Music\\Album A";
    // Gives the links below a real file to point to, so they are passed over for being links and
    // not for being broken.
    os::write_file("D:\\Music\\elsewhere.jpg", "x");
    // The order of preference is folder, cover, front and album as .jpg, then folder and cover as
    // .png, so ALBUM.JPG wins over folder.png. Case is ignored when matching, but the result keeps
    // the name as it is on disk. The whole name has to match: "cover.jpg.txt" and "my cover.jpg"
    // do not count.
    const struct {
        vector<string> files, folders, links;
        const char* cover;  // nullptr: none
    } cases[] = {
        {{"Cover.JPG"}, {}, {}, "Cover.JPG"},
        {{"cover.png", "FOLDER.jpg", "front.jpg"}, {}, {}, "FOLDER.jpg"},
        {{"album.jpg", "Front.Jpg"}, {}, {}, "Front.Jpg"},
        {{"folder.png", "ALBUM.JPG"}, {}, {}, "ALBUM.JPG"},
        {{"cover.png"}, {}, {}, "cover.png"},
        {{}, {}, {}, nullptr},
        {{"cover.jpeg", "folder.gif", "cover.jpg.txt", "my cover.jpg"}, {}, {}, nullptr},
        {{"cover.png"}, {"cover.jpg"}, {}, "cover.png"},  // a folder of that name is no picture
        {{}, {"folder.jpg"}, {}, nullptr},
        {{"album.jpg"}, {}, {"folder.jpg"}, "album.jpg"},  // nor is a link
        {{}, {}, {"cover.png"}, nullptr},
    };
    for (const auto& c : cases) {
        // The folder is emptied for each case, otherwise a file from an earlier row could win in a
        // later one.
        os::remove_tree(folder);
        os::create_folders(folder);
        for (const string& name : c.files) os::write_file(folder + "\\" + name, "x");
        for (const string& name : c.folders) os::create_folders(folder + "\\" + name);
        for (const string& name : c.links)
            fs::create_symlink(sim::host_path("D:\\Music\\elsewhere.jpg"),
                               sim::host_path(folder + "\\" + name));
        const auto cover = folder_icons::find_cover(folder);
        EXPECT_EQ(cover, c.cover ? std::optional(folder + "\\" + c.cover) : std::nullopt)
            << (c.files.empty() ? "" : c.files[0]);
    }
}

TEST_F(FolderBatches, EachFolderGetsItsOwnPictureFittedAndOneWithoutIsSkipped) {
    // Wide pictures, fitted as the crop editor first shows them: clear bands above and below.
    icon_images::save_png(icon_images::Image(64, 32, {10, 200, 10, 255}), ALBUMS[0] + "\\Folder.jpg");
    icon_images::save_png(icon_images::Image(64, 32, {10, 10, 200, 255}), ALBUMS[2] + "\\cover.png");
    // A desktop.ini that already holds the user's own setting must be extended, not replaced; the
    // InfoTip line is looked for again after the job.
    os::write_file(ALBUMS[2] + "\\desktop.ini", "[.ShellClassInfo]\r\nInfoTip=Mine\r\n");
    const Outcome outcome = covers(ALBUMS);

    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.message,
              "✅ Own pictures applied to 2 folders, 1 skipped (no picture of its own)\n\nTime: 0.0s\n\n"
              "• Icon kept in the machine's store");
    // A folder without a picture still gets its numbered heading and one line with the reason. It
    // counts as skipped, so the outcome stays a success, and the folder itself stays empty.
    const auto b = std::find(outcome.lines.begin(), outcome.lines.end(), "[0.0s] [2/3] " + ALBUMS[1]);
    ASSERT_NE(b, outcome.lines.end());
    EXPECT_EQ(
        b[1],
        "[0.0s]     ⏩ No folder.jpg, cover.jpg, front.jpg, album.jpg, folder.png or cover.png: skipped");
    EXPECT_EQ(b[2], "[0.0s] [3/3] " + ALBUMS[2]);
    EXPECT_EQ(b[3], "[0.0s]     Picture: cover.png");
    EXPECT_TRUE(os::list_folder(ALBUMS[1]).empty());

    const struct {
        string folder, store;
        icon_images::Rgba colour;
    } done[] = {{ALBUMS[0], "Album_A", {10, 200, 10, 255}}, {ALBUMS[2], "Album_C", {10, 10, 200, 255}}};
    for (const auto& d : done) {
        const icon_images::Image stored =
            icon_images::open_picture(FOLDER_ICON_STORE + "\\" + d.store + "\\folder_icon_1800000000.ico");
        // A picture twice as wide as high, fitted into a 256 pixel square, covers 256 by 128 and
        // leaves 64 clear rows above and below. The centre therefore has the picture's colour,
        // while row 8 lies in the upper band and has an alpha of 0.
        EXPECT_EQ(stored.at(128, 128), d.colour) << d.folder;
        EXPECT_EQ(stored.at(128, 8).a, 0) << d.folder;
    }
    EXPECT_NE(os::read_file(ALBUMS[2] + "\\desktop.ini").find("InfoTip=Mine"), string::npos);
    EXPECT_EQ(sim::calls("notify"), told_once({ALBUMS[0], ALBUMS[2]}, {"D:\\Music"}));
    // Whatever the job put into the temporary folder must be gone again; this single entry is all
    // that may be there.
    EXPECT_EQ(temporary_entries(), vector<string>{"brisvale-test"});

    // A picture that cannot be read fails its folder alone.
    os::write_file(ALBUMS[1] + "\\front.jpg", "not a picture");
    // A picture that exists but cannot be decoded is a failure, unlike a missing one, which was
    // skipped above. The other two albums are done again and counted, which gives 2 of 3.
    const Outcome again = covers(ALBUMS);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.message.starts_with("❌ Own pictures applied to 2 of 3 folders; not to:\n• " +
                                          ALBUMS[1] + ": Cannot open '" + ALBUMS[1] + "\\front.jpg': "))
        << again.message;
}

TEST_F(FolderBatches, FoldersBelowKeepToTheDepthAndNeverEnterALink) {
    namespace fs = std::filesystem;
    for (const char* path : {"D:\\Root\\b", "D:\\Root\\A\\A1\\A2\\A3", "D:\\Elsewhere\\Inside"})
        os::create_folders(path);
    os::write_file("D:\\Root\\file.txt", "x");
    // One link sits directly under the root and one a level deeper. Neither the links nor the
    // Inside folder behind them may appear in a result, whatever the depth.
    fs::create_directory_symlink(sim::host_path("D:\\Elsewhere"), sim::host_path("D:\\Root\\Link"));
    fs::create_directory_symlink(sim::host_path("D:\\Elsewhere"), sim::host_path("D:\\Root\\A\\Link"));
    // Depth 1 means the direct subfolders, and 0 gives nothing. Each folder comes just before its
    // own subfolders, so A1 is listed ahead of b. At depth 3 the list stops at A2, because A3 lies
    // on the fourth level, and file.txt is never listed.
    const struct {
        int depth;
        vector<string> folders;
    } cases[] = {
        {0, {}},
        {1, {"D:\\Root\\A", "D:\\Root\\b"}},
        {2, {"D:\\Root\\A", "D:\\Root\\A\\A1", "D:\\Root\\b"}},
        {3, {"D:\\Root\\A", "D:\\Root\\A\\A1", "D:\\Root\\A\\A1\\A2", "D:\\Root\\b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_icons::folders_below("D:\\Root", c.depth), c.folders) << c.depth;
}

TEST_F(FolderBatches, AFolderThatASyncClientKeepsSyncedIsWarnedOf) {
    // Albums A and B are Dropbox's folders; Album A2 only looks like one.
    sim::set_env("APPDATA", "C:\\Users\\User\\AppData\\Roaming");
    os::create_folders("C:\\Users\\User\\AppData\\Roaming\\Dropbox");
    // The doubled backslashes in this raw string are JSON's own escapes, so the first path reads
    // as D:\Music\Album A.
    os::write_file("C:\\Users\\User\\AppData\\Roaming\\Dropbox\\info.json",
                   R"({"personal": {"path": "D:\\Music\\Album A"}, "business": {"path": "D:\\Music\\Album B"}})");
    // "Album A2" begins with the whole text of "Album A", so a plain prefix comparison of paths
    // would wrongly warn of it.
    const vector<string> folders = {ALBUMS[0], ALBUMS[1], "D:\\Music\\Album A2"};
    os::create_folders(folders[2]);
    // The warning appears in both modes, but the advice to keep the icon inside the folder is
    // added only when it is not already kept there.
    for (const bool inside : {false, true}) {
        const Outcome outcome = apply(folders, png, {.inside = inside});
        ASSERT_TRUE(outcome.ok) << outcome.message;
        for (const string& root : {ALBUMS[0], ALBUMS[1]})
            EXPECT_EQ(count(outcome.lines,
                            "    ⚠️ Synced by Dropbox (" + root +
                                "): Dropbox leaves desktop.ini files out of what it syncs, so other devices "
                                "show the plain folder." +
                                (inside ? "" : " Keep the icon inside the folder (--inside) for the icon to go "
                                               "with the folder wherever its desktop.ini goes.")),
                      1)
                << root << " " << inside;
        // The exact lines for A and B are checked above; a total of two shows that Album A2 got no
        // warning in any wording that contains "Synced by".
        EXPECT_EQ(std::count_if(outcome.lines.begin(), outcome.lines.end(),
                                [](const string& line) { return line.find("Synced by") != string::npos; }),
                  2);
    }
}

}  // namespace
