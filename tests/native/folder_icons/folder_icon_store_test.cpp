#include "folder_icons/folder_icon_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "folder_icons_fixture.h"
#include "winsvc/text_files.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;

TEST(FindIconResource, Lookup) {
    const struct {
        const char* text;
        std::optional<string> path;
    } cases[] = {
        {"[.ShellClassInfo]\nIconResource=C:\\a\\b.ico,0\n", "C:\\a\\b.ico"},
        {"IconResource=  C:\\a b\\c.ico\t ,0", "C:\\a b\\c.ico"},
        {"IconResource=C:\\x,0y\\z.ico,0", "C:\\x"},        // cut at the first ",0"
        {"x=1 IconResource=D:\\mid.ico,0", "D:\\mid.ico"},  // anywhere on a line
        {"iconresource=C:\\a.ico,0", std::nullopt},         // the key's case counts
        {"IconResource=C:\\a.ico,-3\nIconFile=x", std::nullopt},
        {"IconResource=C:\\a.ico\n,0\nIconResource=C:\\b.ico,0", "C:\\b.ico"},  // ",0" on the next line only
        {"IconResource=,0", std::nullopt},                                      // no path before ",0"
        {"IconResource=,0,0", ",0"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_icons::find_icon_resource(c.text), c.path) << c.text;
}

class FolderIconStore : public FolderIconsTest {};

TEST_F(FolderIconStore, SetWritesTheStoreCopyAndTheDesktopIni) {
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon, false);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages, (vector<string>{"✅ Copied icon to: " + stored, "✅ Created desktop.ini",
                                        "✅ Set folder as system", "✅ Set desktop.ini as hidden + system"}));
    EXPECT_EQ(os::read_file(stored), os::read_file(icon));
    const string ini = os::read_file("D:\\My Photos\\desktop.ini");
    EXPECT_EQ(ini, "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                       "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n");
    EXPECT_EQ(ini.size(), 106 + 2 * stored.size());
    for (std::size_t at = ini.find('\n'); at != string::npos; at = ini.find('\n', at + 1))
        EXPECT_EQ(ini[at - 1], '\r');
    EXPECT_EQ(sim::attributes("D:\\My Photos"), sim::SYSTEM);
    EXPECT_EQ(sim::attributes("D:\\My Photos\\desktop.ini"), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(sim::attributes(stored), 0u);
    EXPECT_EQ(sim::attributes(FOLDER_ICON_STORE), 0u);
    EXPECT_EQ(sim::calls("notify").front(), (sim::Call{"notify", "0x2000", "0x1005", "D:\\My Photos"}));
}

TEST_F(FolderIconStore, HidingAndARootFolder) {
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\", icon);
    const string stored = FOLDER_ICON_STORE + "\\folder_icon_1800000000.ico";
    EXPECT_TRUE(ok);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "✅ Copied icon to: " + stored);
    EXPECT_EQ(messages[4], "✅ Hidden icon file");
    EXPECT_EQ(sim::attributes(stored), sim::HIDDEN | sim::SYSTEM);
    EXPECT_EQ(sim::attributes(FOLDER_ICON_STORE), sim::HIDDEN | sim::SYSTEM);
    EXPECT_TRUE(os::exists("D:\\desktop.ini"));
}

string our_desktop_ini(const string& stored) {
    return "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
           "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n";
}

TEST_F(FolderIconStore, TwoAppliesInOneSecondBothWork) {
    const string first = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    const string second = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000_2.ico";
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);
    os::write_file(icon, "another icon");
    // The first copy is hidden now, which is what made copying onto it fail.
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
    EXPECT_TRUE(ok) << messages.back();
    EXPECT_EQ(messages[0], "✅ Copied icon to: " + second);
    EXPECT_EQ(os::read_file(second), "another icon");
    EXPECT_NE(os::read_file(first), "another icon");
    EXPECT_EQ(os::read_file("D:\\My Photos\\desktop.ini"), our_desktop_ini(second));
}

TEST_F(FolderIconStore, AHiddenFolderBecomesASystemFolderToo) {
    os::create_folders("D:\\Secret");
    sim::set_attributes("D:\\Secret", sim::HIDDEN);
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\Secret", icon, false);
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages[2], "✅ Set folder as system");
    EXPECT_EQ(sim::attributes("D:\\Secret"), sim::HIDDEN | sim::SYSTEM);  // and still hidden
    const auto runs = sim::calls("run");
    EXPECT_NE(std::find(runs.begin(), runs.end(), sim::Call{"run", sim::ATTRIB, "+H", "+S", "D:\\Secret"}),
              runs.end());

    // When attrib cannot set it, the run says so instead of reporting it done.
    os::create_folders("D:\\Locked");
    sim::deny_access("D:\\Locked");
    const auto refused = folder_icons::set_folder_icon("D:\\Locked", icon, false);
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(
        refused.second.back(),
        "❌ Error: The system attribute did not take on 'D:\\Locked' (attrib: Access denied - D:\\Locked)");
    EXPECT_EQ(sim::attributes("D:\\Locked"), 0u);
}

TEST_F(FolderIconStore, ReapplyingAddsACopyAndReplacesTheWholeDesktopIni) {
    folder_icons::set_folder_icon("D:\\My Photos", icon);
    sim::set_clock(sim::clock() + 3);
    sim::set_attributes("D:\\My Photos\\desktop.ini", 0);
    os::write_file("D:\\My Photos\\desktop.ini", "[.ShellClassInfo]\r\nInfoTip=old\r\n[Old]\r\nA=1\r\n");
    sim::set_attributes("D:\\My Photos\\desktop.ini", sim::READONLY | sim::HIDDEN | sim::SYSTEM);
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\My Photos", icon);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sorted(os::list_folder(FOLDER_ICON_STORE + "\\My_Photos")),
              (vector<string>{"folder_icon_1800000000.ico", "folder_icon_1800000003.ico"}));
    const string ini = os::read_file("D:\\My Photos\\desktop.ini");
    EXPECT_EQ(folder_icons::find_icon_resource(ini),
              FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000003.ico");
    EXPECT_EQ(ini.find("Old"), string::npos);
}

TEST_F(FolderIconStore, ANonAsciiIconPathIsWrittenInUtf16) {
    sim::set_env("ProgramData", "D:\\Datos de programa \xC3\xBA");
    folder_icons::init_folder_icon_store();
    os::create_folders("D:\\M\xC3\xBAsica");
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\M\xC3\xBAsica", icon).first);
    const string stored = FOLDER_ICON_STORE + "\\M\xC3\xBAsica\\folder_icon_1800000000.ico";
    const string bytes = os::read_file("D:\\M\xC3\xBAsica\\desktop.ini");
    EXPECT_EQ(bytes, winsvc::encode_text(
                         "[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\nIconFile=" + stored +
                             "\r\nIconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n",
                         winsvc::TextEncoding::utf16le));
    EXPECT_EQ(folder_icons::get_folder_icon_status("D:\\M\xC3\xBAsica").second,
              "Custom icon: folder_icon_1800000000.ico");
}

TEST_F(FolderIconStore, SetStopsAtTheFirstFailureWithTheMessagesSoFar) {
    os::create_folders("D:\\Locked");
    sim::deny_access("D:\\Locked\\desktop.ini");
    const auto [ok, messages] = folder_icons::set_folder_icon("D:\\Locked", icon);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, (vector<string>{
                            "✅ Copied icon to: " + FOLDER_ICON_STORE + "\\Locked\\folder_icon_1800000000.ico",
                            "❌ Error: Cannot write 'D:\\Locked\\desktop.ini': Access is denied."}));
    const auto missing = folder_icons::set_folder_icon("D:\\Photos", "D:\\missing.ico");
    EXPECT_EQ(missing.second,
              (vector<string>{"❌ Error: Cannot copy 'D:\\missing.ico' to '" + FOLDER_ICON_STORE +
                              "\\Photos\\folder_icon_1800000000.ico': The system cannot find the file "
                              "specified."}));
}

TEST_F(FolderIconStore, RemoveDeletesTheDesktopIniAndTheStoredCopy) {
    folder_icons::set_folder_icon("D:\\My Photos", icon);
    sim::clear_calls();
    const auto [ok, messages] = folder_icons::remove_folder_icon("D:\\My Photos");
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages,
              (vector<string>{"✅ Removed icon file: folder_icon_1800000000.ico", "✅ Removed desktop.ini"}));
    EXPECT_FALSE(os::exists("D:\\My Photos\\desktop.ini"));
    EXPECT_TRUE(os::list_folder(FOLDER_ICON_STORE + "\\My_Photos").empty());
    EXPECT_EQ(sim::attributes("D:\\My Photos"), sim::SYSTEM);  // left as it is

    const auto none = folder_icons::remove_folder_icon("D:\\My Photos");
    EXPECT_TRUE(none.first);
    EXPECT_TRUE(none.second.empty());
    EXPECT_EQ(sim::calls("notify").size(), 6u);  // the shell is told both times
}

TEST_F(FolderIconStore, RemoveDeletesOnlyAnIconInsideTheStore) {
    os::create_folders("C:\\Windows\\System32");
    os::write_file("C:\\Windows\\System32\\x.dll", "system file");
    os::write_file("D:\\elsewhere.ico", "mine");
    os::create_folders(FOLDER_ICON_STORE + "\\evil");
    std::filesystem::create_directory_symlink(sim::host_path("C:\\Windows"),
                                              sim::host_path(FOLDER_ICON_STORE + "\\evil") + "/link");
    const string crafted[] = {
        FOLDER_ICON_STORE + "\\..\\..\\Windows\\System32\\x.dll",
        FOLDER_ICON_STORE + "\\evil\\link\\System32\\x.dll",
        "D:\\elsewhere.ico",
    };
    for (const string& path : crafted) {
        os::write_file("D:\\My Photos\\desktop.ini", "[.ShellClassInfo]\r\nIconResource=" + path + ",0\r\n");
        const auto [ok, messages] = folder_icons::remove_folder_icon("D:\\My Photos");
        EXPECT_TRUE(ok);
        EXPECT_EQ(messages, vector<string>{"✅ Removed desktop.ini"}) << path;
    }
    EXPECT_EQ(os::read_file("C:\\Windows\\System32\\x.dll"), "system file");
    EXPECT_EQ(os::read_file("D:\\elsewhere.ico"), "mine");

    os::write_file("D:\\My Photos\\desktop.ini", "IconResource=C:\\x\xE9.ico,0\r\n");  // not UTF-8
    EXPECT_EQ(folder_icons::remove_folder_icon("D:\\My Photos").second,
              vector<string>{"✅ Removed desktop.ini"});
}

TEST_F(FolderIconStore, StatusOfEveryKindOfFolder) {
    const string stored = FOLDER_ICON_STORE + "\\a.ico";
    os::create_folders(FOLDER_ICON_STORE);
    os::write_file(stored, "icon");
    const struct {
        std::optional<string> ini;
        std::optional<string> path;
        const char* status;
    } cases[] = {
        {std::nullopt, std::nullopt, "No custom icon"},
        {"[.ShellClassInfo]\r\nIconResource=" + stored + ",0\r\n", stored, "Custom icon: a.ico"},
        {"IconResource=D:\\gone/b.ico,0", "D:\\gone/b.ico", "Icon file missing: b.ico"},
        {"[.ShellClassInfo]\r\nIconResource=" + stored + ",-3\r\n", std::nullopt,
         "desktop.ini exists but no icon entry"},
        {"IconResource=\xFF\xFF,0", std::nullopt, "Error reading desktop.ini"},
    };
    for (const auto& c : cases) {
        if (c.ini)
            os::write_file("D:\\My Photos\\desktop.ini", *c.ini);
        else if (os::exists("D:\\My Photos\\desktop.ini"))
            os::delete_file("D:\\My Photos\\desktop.ini");
        EXPECT_EQ(folder_icons::get_folder_icon_status("D:\\My Photos"), std::pair(c.path, string(c.status)));
    }
}

}  // namespace
