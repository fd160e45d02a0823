#include "folder_icons/folder_icon_pipelines.h"

#include <gtest/gtest.h>

#include "folder_icons_fixture.h"
#include "icon_images/picture.h"
#include "winsvc/text_files.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;

class FolderIconPipelines : public FolderIconsTest {
protected:
    Outcome apply(const string& folder_path, const string& source, bool hide = true) {
        return run([&](auto status, auto done) {
            folder_icons::apply_folder_icon_pipeline(folder_path, source, hide, status, done);
        });
    }
    Outcome remove(const string& folder_path) {
        return run([&](auto status, auto done) {
            folder_icons::remove_folder_icon_pipeline(folder_path, status, done);
        });
    }
    static bool explorer_restarted() {
        const auto runs = sim::calls("run");
        return std::find(runs.begin(), runs.end(),
                         sim::Call{"run", sim::TASKKILL, "/F", "/IM", "explorer.exe"}) != runs.end();
    }
};

TEST_F(FolderIconPipelines, ApplyFromAPictureConvertsItAndRestartsExplorer) {
    const Outcome outcome = apply("D:\\My Photos", png);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    EXPECT_EQ(outcome.lines, (vector<string>{
                                 "[0.0s] Starting folder icon application...",
                                 "[0.0s] Converting image to ICO format...",
                                 "[0.0s] ✅ Image converted to ICO",
                                 "[0.0s] Setting folder icon...",
                                 "[0.0s] ✅ Copied icon to: " + stored,
                                 "[0.0s] ✅ Created desktop.ini",
                                 "[0.0s] ✅ Set folder as system",
                                 "[0.0s] ✅ Set desktop.ini as hidden + system",
                                 "[0.0s] ✅ Hidden icon file",
                                 "[0.0s] Refreshing Explorer...",
                             }));
    EXPECT_TRUE(outcome.ok);
    // Explorer goes at once (0.3 s), comes back at the first poll and settles for 2 s.
    EXPECT_EQ(
        outcome.message,
        "✅ FOLDER ICON APPLIED SUCCESSFULLY!\n\nFolder: D:\\My Photos\nTime: 2.3s\n\n• desktop.ini created\n"
        "• Icon file hidden: Yes\n• Folder set as system\n• Icon visible in File Explorer");
    const string temporary = "C:\\Users\\User\\AppData\\Local\\Temp\\folder_icon_1800000000.ico";
    EXPECT_EQ(os::read_file(stored), os::read_file(temporary));  // the temporary icon stays
    EXPECT_EQ(icon_images::open_picture(stored).width(), 256);
    EXPECT_TRUE(sim::explorer_running());
    EXPECT_EQ(sim::calls("notify").back(), (sim::Call{"notify", "0x8000000", "0x3000", "null"}));
}

TEST_F(FolderIconPipelines, AnIcoInAnyLetterCaseIsUsedUnopened) {
    const string upper = folder + "\\OTHER.ICO";
    os::copy_file(icon, upper);
    const Outcome outcome = apply("D:\\My Photos", upper, false);
    EXPECT_EQ(outcome.lines[1], "[0.0s] Setting folder icon...");
    EXPECT_EQ(outcome.lines.size(), 7u);
    EXPECT_TRUE(outcome.message.find("• Icon file hidden: No\n") != string::npos);
    EXPECT_EQ(os::read_file(FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico"),
              os::read_file(icon));

    os::write_file(upper, "not opened, so not checked");
    EXPECT_TRUE(apply("D:\\My Photos", upper).ok);
}

TEST_F(FolderIconPipelines, ANonPictureEndsTheApplyAndLeavesTheFolderAlone) {
    os::write_file(png, "garbage");
    const Outcome outcome = apply("D:\\My Photos", png);
    EXPECT_EQ(outcome.lines, (vector<string>{"[0.0s] Starting folder icon application...",
                                             "[0.0s] Converting image to ICO format..."}));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message,
              "❌ Error: Cannot open '" + png +
                  "': not a picture in a format that can be read\n\nIn apply_folder_icon_pipeline, the "
                  "conversion to ICO, while opening '" +
                  png + "'.");
    EXPECT_TRUE(os::list_folder("D:\\My Photos").empty());
    EXPECT_FALSE(explorer_restarted());
}

TEST_F(FolderIconPipelines, AFailingSetLeavesExplorerRunning) {
    sim::deny_access("D:\\My Photos\\desktop.ini");
    const Outcome outcome = apply("D:\\My Photos", icon);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "❌ Failed to apply icon:\n✅ Copied icon to: " + FOLDER_ICON_STORE +
                                   "\\My_Photos\\folder_icon_1800000000.ico\n❌ Error: Cannot write 'D:\\My "
                                   "Photos\\desktop.ini': Access is denied.");
    EXPECT_EQ(outcome.lines.back(),
              "[0.0s] ❌ Error: Cannot write 'D:\\My Photos\\desktop.ini': Access is denied.");
    EXPECT_FALSE(explorer_restarted());
}

TEST_F(FolderIconPipelines, RemoveRestartsExplorerEvenWithNothingToRemove) {
    const Outcome outcome = remove("D:\\My Photos");
    EXPECT_EQ(outcome.lines,
              (vector<string>{"[0.0s] Removing folder icon...", "[0.0s] Refreshing Explorer..."}));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "✅ Folder icon removed successfully!");
    EXPECT_TRUE(explorer_restarted());

    ASSERT_TRUE(apply("D:\\My Photos", icon).ok);
    const Outcome again = remove("D:\\My Photos");
    EXPECT_TRUE(again.lines[1].starts_with("[0.0s] ✅ Removed icon file: folder_icon_18000000"));
    EXPECT_EQ(again.lines[2], "[0.0s] ✅ Removed desktop.ini");
}

TEST_F(FolderIconPipelines, AFailingRemoveReportsItsMessages) {
    os::create_folders("D:\\My Photos\\desktop.ini");  // a folder cannot be deleted as a file
    const Outcome outcome = remove("D:\\My Photos");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(
        outcome.message,
        "❌ Failed to remove icon:\n❌ Error: Cannot delete 'D:\\My Photos\\desktop.ini': Access is denied.");
    EXPECT_FALSE(explorer_restarted());
}

TEST_F(FolderIconPipelines, DiagnosticsOfAMissingFolderHaveFourLines) {
    EXPECT_EQ(folder_icons::folder_diagnostics("D:\\Nope"),
              "=== Folder Diagnostics: D:\\Nope ===\nWindows        : 10\nAdmin rights   : YES\nFolder "
              "exists  : NO");
}

TEST_F(FolderIconPipelines, DiagnosticsEchoTheDesktopIniAndTheIconFile) {
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    EXPECT_EQ(folder_icons::folder_diagnostics("D:\\My Photos"),
              "=== Folder Diagnostics: D:\\My Photos ===\n"
              "Windows        : 10\n"
              "Admin rights   : YES\n"
              "Folder exists  : YES\n"
              "Attributes     : S                 D:\\My Photos\n"
              "desktop.ini    : EXISTS (HIDDEN)\n"
              "\n"
              "--- desktop.ini content ---\n"
              "  [.ShellClassInfo]\n"
              "  IconResource=" +
                  stored +
                  ",0\n"
                  "  IconFile=" +
                  stored +
                  "\n"
                  "  IconIndex=0\n"
                  "  [ViewState]\n"
                  "  Mode=\n"
                  "  Vid=\n"
                  "  FolderType=Generic\n"
                  "\n"
                  "Icon file      : EXISTS (HIDDEN)\n"
                  "Icon path      : " +
                  stored +
                  "\n"
                  "Icon size      : " +
                  winsvc::group_thousands(os::file_size(stored)) + " bytes");
}

TEST_F(FolderIconPipelines, DiagnosticsOfUnreadableOrIncompleteDesktopInis) {
    const struct {
        string bytes;
        string tail;
    } cases[] = {
        {"IconResource=C:\\caf\xE9.ico,0\r\n",
         "desktop.ini    : EXISTS\nError reading desktop.ini: 'D:\\My Photos\\desktop.ini' is not UTF-8 or "
         "UTF-16 text"},
        {"[.ShellClassInfo]\r\n\r\nIconResource=D:\\gone.ico,0",
         "desktop.ini    : EXISTS\n\n--- desktop.ini content ---\n  [.ShellClassInfo]\n  \n  "
         "IconResource=D:\\gone.ico,0\n\n"
         "Icon file      : MISSING - D:\\gone.ico"},
        {"[ViewState]\r\n", "desktop.ini    : EXISTS\n\n--- desktop.ini content ---\n  [ViewState]"},
    };
    for (const auto& c : cases) {
        os::write_file("D:\\My Photos\\desktop.ini", c.bytes);
        const string report = folder_icons::folder_diagnostics("D:\\My Photos");
        EXPECT_TRUE(report.ends_with("\nAttributes     : D:\\My Photos\n" + c.tail)) << report;
    }
}

}  // namespace
