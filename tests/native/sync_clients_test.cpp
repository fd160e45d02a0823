// The sync clients found from their own settings on the simulated machine, and which of them holds
// a folder: whole names only, the innermost root, nothing from settings that cannot be read.
#include "winsvc/sync_clients.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using std::string;

// The settings below spell this path out again in their own JSON and ini forms, so a change here
// must be made there too. The two paths after it are built from it and must stay below it, since
// constants in one file are initialised from top to bottom.
const string HOME = "C:\\Users\\User";
const string ROAMING = HOME + "\\AppData\\Roaming";
const string LOCAL = HOME + "\\AppData\\Local";

// Each test starts on an emptied simulated machine, writes settings through the helpers, and then
// asks for the roots. Nothing is cached in the fixture, so settings count only if they are written
// before the roots are read.
class SyncClients : public ::testing::Test {
protected:
    // The table tests also call this by hand at the start of each case, so that one case's
    // settings cannot answer for the next. The two variables have to be set again after the reset.
    void SetUp() override {
        sim::reset();
        sim::set_env("APPDATA", ROAMING);
        sim::set_env("USERPROFILE", HOME);
    }

    static void put_file(const string& folder, const string& name, const string& bytes) {
        os::create_folders(folder);
        os::write_file(folder + "\\" + name, bytes);
    }
    static void dropbox_info(const string& json) { put_file(ROAMING + "\\Dropbox", "info.json", json); }
    static void nextcloud_cfg(const string& text) {
        put_file(ROAMING + "\\Nextcloud", "nextcloud.cfg", text);
    }
    static void user_value(const string& key, const string& name, const string& data) {
        sim::registry_set(os::Hive::current_user, key, name, data);
    }

    // Reads the roots afresh on each call. Tests that ask about several folders under the same
    // settings read them once and call sync_client_of themselves.
    static std::optional<winsvc::SyncClient> client_of(const string& folder) {
        return winsvc::sync_client_of(folder, winsvc::sync_roots());
    }
};

TEST_F(SyncClients, EachClientIsFoundFromItsOwnSettings) {
    const string ONEDRIVE_KEY = "Software\\Microsoft\\OneDrive\\Accounts\\";
    const struct {
        const char* what;
        // A function rather than ready-made settings: it must run after the reset in the loop,
        // which would wipe anything written while the table is built.
        std::function<void()> settings;
        string folder;
        string client;
        // The root is expected in the setting's own letter case, with backslashes and no separator
        // at its end. A bare drive is the exception and keeps it, as in G:\.
        string root;
    } cases[] = {
        {"OneDrive's variable", [] { sim::set_env("OneDrive", HOME + "\\OneDrive"); },
         "c:/users/user/onedrive/Photos/", "OneDrive", HOME + "\\OneDrive"},
        {"a work account's variable",
         [] { sim::set_env("OneDriveCommercial", HOME + "\\OneDrive - Contoso\\"); },
         HOME + "\\OneDrive - Contoso\\Reports", "OneDrive", HOME + "\\OneDrive - Contoso"},
        {"the personal account's key",
         [&] { user_value(ONEDRIVE_KEY + "Personal", "UserFolder", "D:\\OneDrive"); }, "D:\\OneDrive\\x",
         "OneDrive", "D:\\OneDrive"},
        {"a work account's key", [&] { user_value(ONEDRIVE_KEY + "Business12", "UserFolder", "E:\\Work"); },
         "E:\\Work\\x", "OneDrive", "E:\\Work"},
        {"a SharePoint library OneDrive syncs",
         [] {
             // The mount point lies outside any OneDrive folder, so the library has to be a root
             // of its own.
             user_value("Software\\SyncEngines\\Providers\\OneDrive\\c0ffee.Business1", "MountPoint",
                        HOME + "\\Contoso\\Site - Documents");
         },
         HOME + "\\Contoso\\Site - Documents\\x", "OneDrive", HOME + "\\Contoso\\Site - Documents"},
        {"Google Drive's letter for an account",
         [] {
             // The registry value is itself JSON text, and its mount point is the bare letter G,
             // which has to become the root G:\.
             user_value("Software\\Google\\DriveFS", "PerAccountPreferences",
                        R"({"per_account_preferences":[{"key":"1042","value":{"mount_point_path":"G"}}]})");
         },
         "G:\\My Drive\\Photos", "Google Drive", "G:\\"},
        {"Google Drive's default folder set by an administrator",
         [] {
             // This one sits in the machine's hive, not the user's. The variable inside it expands
             // to the profile folder given in SetUp.
             sim::registry_set(os::Hive::local_machine, "Software\\Google\\DriveFS", "DefaultMountPoint",
                               "%USERPROFILE%\\Google Drive");
         },
         HOME + "\\Google Drive\\My Drive", "Google Drive", HOME + "\\Google Drive"},
        {"Dropbox's info.json, its escapes read",
         [] {
             // The raw string leaves the doubled backslashes for the JSON reader to undo. The
             // number and the boolean beside the path must be read past without harm.
             dropbox_info(
                 R"({"personal": {"path": "C:\\Users\\User\\Dropbox", "host": 12, "is_team": false}})");
         },
         HOME + "\\Dropbox\\x", "Dropbox", HOME + "\\Dropbox"},
        {"a business account in the local app data",
         [] {
             put_file(
                 LOCAL + "\\Dropbox", "info.json",
                 R"j({"business": {"path": "D:\/Dropbox (Caf\u00e9 \ud83d\ude00)", "subscription_type": "Business"}})j");
         },
         "D:\\Dropbox (Café 😀)\\x", "Dropbox", "D:\\Dropbox (Café 😀)"},
        {"Nextcloud's folder",
         [] {
             // The folder expected comes from the numbered key under [Accounts], not from the
             // localPath under [General]. The two adjacent literals form one path.
             nextcloud_cfg(
                 "[General]\nlocalPath=D:/Not/This/\n[Accounts]\n0\\Folders\\1\\localPath=C:/Users/User/"
                 "Nextcloud/\n");
         },
         HOME + "\\Nextcloud\\x", "Nextcloud", HOME + "\\Nextcloud"},
        {"Nextcloud's files on demand, in Qt's escapes",
         [] {
             // The file holds \xe9 for é and \" for a quote. The quotes around the value keep its
             // comma from splitting it into a list, and the line ends here are CRLF.
             nextcloud_cfg(
                 "[Accounts]\r\n1\\FoldersWithPlaceholders\\3\\localPath=\"D:/Caf\\xe9, \\\"2\\\"/\"\r\n");
         },
         "D:\\Café, \"2\"\\x", "Nextcloud", "D:\\Café, \"2\""},
        {"ownCloud's folder",
         [] {
             put_file(ROAMING + "\\ownCloud", "owncloud.cfg",
                      "[Accounts]\n0\\Folders\\2\\localPath=D:/ownCloud\n");
         },
         "D:\\ownCloud\\x", "ownCloud", "D:\\ownCloud"},
        {"MEGA's rubbish bin in its synced folder", [] { os::create_folders(HOME + "\\MEGA\\.debris"); },
         HOME + "\\MEGA\\Photos\\2024", "MEGA", HOME + "\\MEGA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset a root left by an earlier case could satisfy the checks.
        SetUp();
        c.settings();
        const auto client = client_of(c.folder);
        // An assertion, not an expectation, because the lines after it dereference the optional.
        ASSERT_TRUE(client);
        EXPECT_EQ(client->name, c.client);
        EXPECT_EQ(client->root, c.root);
        EXPECT_NE(client->about_desktop_ini.find("desktop.ini"), string::npos);
    }
}

TEST_F(SyncClients, TheInnermostSyncedFolderHoldsTheFolder) {
    sim::set_env("OneDrive", HOME + "\\OneDrive");
    // MEGA is recognised by its .debris folder alone; no setting is written for it. Here that
    // folder lies within OneDrive's root, and Nextcloud's root lies within MEGA's, so Cloud\x is
    // inside all three.
    os::create_folders(HOME + "\\OneDrive\\Mega\\.debris");
    nextcloud_cfg("[Accounts]\n0\\Folders\\1\\localPath=C:/Users/User/OneDrive/Mega/Cloud\n");
    const auto roots = winsvc::sync_roots();
    const struct {
        string folder;
        string client;
    } cases[] = {
        {HOME + "\\OneDrive\\Notes", "OneDrive"},
        {HOME + "\\OneDrive\\Mega", "MEGA"},
        {HOME + "\\OneDrive\\Mega\\Old", "MEGA"},
        {HOME + "\\OneDrive\\Mega\\Cloud\\x", "Nextcloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto client = winsvc::sync_client_of(c.folder, roots);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->name, c.client);
    }
}

TEST_F(SyncClients, OnlyWholeNamesAreInsideASyncedFolder) {
    // The path ends in a separator, which must neither show in the root nor upset the comparison
    // of names.
    dropbox_info(R"({"personal": {"path": "C:\\Users\\User\\Dropbox\\"}})");
    const auto roots = winsvc::sync_roots();
    // A bare prefix comparison would accept Dropbox2. The parent folder is not inside its child,
    // and the last two are relative: C:Dropbox depends on the current folder of drive C.
    for (const string& folder : {HOME + "\\Dropbox2", HOME + "\\Dropbox (Old)\\x", HOME + "\\Drop", HOME,
                                 string("Dropbox\\x"), string("C:Dropbox")}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(winsvc::sync_client_of(folder, roots));
    }
    // Letter case, repeated separators and forward slashes make no difference, and the root still
    // comes back as the setting spells it.
    for (const string& folder :
         {string("C:\\USERS\\user\\DROPBOX"), HOME + "\\Dropbox\\\\", HOME + "//Dropbox/x"}) {
        SCOPED_TRACE(folder);
        const auto client = winsvc::sync_client_of(folder, roots);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->root, HOME + "\\Dropbox");
    }
}

TEST_F(SyncClients, SettingsThatCannotBeReadGiveNothing) {
    const string path = R"("path": "C:\\Users\\User\\Dropbox")";
    // Nesting that would exhaust a reader's stack, within the size read.
    const string deep = string(500'000, '[') + string(500'000, ']');
    // In order: empty, cut short, text after the end, a missing brace, a number for a path, a
    // relative path, an unknown escape, a raw tab, a byte that is not UTF-8, deep nesting, and
    // valid JSON padded past 1,048,576 bytes. The nested text has 1,000,000 bytes, so size alone
    // does not rule it out.
    for (const string& json :
         {string(""), string("{"), "{\"personal\": {" + path + "}} x", "{\"personal\": {" + path + "}",
          string(R"({"personal": {"path": 5}})"), string(R"({"personal": {"path": "Dropbox"}})"),
          string(R"({"personal": {"path": "C:\\a\qb"}})"),
          string("{\"personal\": {\"path\": \"C:\\\\a\tb\"}}"),
          string("{\"personal\": {\"path\": \"C:\\\\\xff\"}}"), deep,
          "{\"personal\": {" + path + "}}" + string(1 << 20, ' ')}) {
        SCOPED_TRACE(json.substr(0, 60));
        SetUp();
        dropbox_info(json);
        // Four values that give no single path: a serialised variant, a list of two, a quote left
        // open and an unknown escape.
        nextcloud_cfg(
            "[Accounts]\n0\\Folders\\1\\localPath=@Variant(\\0\\0\\0\\x7f)\n"
            "0\\Folders\\2\\localPath=C:/a, C:/b\n0\\Folders\\3\\localPath=\"C:/a\n"
            "0\\Folders\\4\\localPath=C:/a\\qb\n");
        // The same text goes to a second JSON reader, which has to survive it as well.
        user_value("Software\\Google\\DriveFS", "PerAccountPreferences", json);
        EXPECT_TRUE(winsvc::sync_roots().empty());
    }
}

TEST_F(SyncClients, NothingIsFoundWhereNoClientIsSetUp) {
    EXPECT_TRUE(winsvc::sync_roots().empty());
    EXPECT_FALSE(client_of(HOME + "\\Documents\\Photos"));
    // A network path has no drive letter and must simply find no client.
    EXPECT_FALSE(client_of("\\\\server\\share\\Photos"));
}

}  // namespace
