/*
 * Drives the os:: calls against the simulated Windows machine behind sim:: and checks results,
 * error codes, message texts and the log of recorded calls. A test typically sets up state through
 * sim:: functions, acts through os::, then looks at the outcome through either side or directly in
 * the host folder that stands behind a simulated drive. The machine is one shared state reached by
 * free functions, so the fixture resets it before each test and adds drive E. Many tests are
 * tables whose rows run in order; some rebuild the machine per row, others rely on refused calls
 * leaving it unchanged.
 */
#include "platform/simulated/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/os.h"

namespace fs = std::filesystem;
using sim::Call;
using std::string;
using std::vector;

namespace {

// Reset leaves only drive C, so E is added afterwards. The tests put most of their files on E,
// whose root then starts out empty.
class SimulatedMachine : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::add_drive({.letter = 'E'});
    }
};

// The Windows error code `call` fails with; 0 when it succeeds.
unsigned long code_of(const std::function<void()>& call) {
    // Only os::Error and its subclasses become a code. Any other exception, such as the
    // std::logic_error of an unscripted PowerShell run, escapes and fails the calling test.
    try {
        call();
    } catch (const os::Error& e) {
        return e.code();
    }
    return 0;
}

TEST_F(SimulatedMachine, PathsResolveWithoutRegardToCase) {
    os::create_folders("E:\\Data\\Sub");
    // The folders are found whatever the case, and the new file keeps the spelling given here. The
    // listings below therefore show "Sub" and "Notes.TXT", not the spelling used for this write.
    os::write_file("e:/data/SUB/Notes.TXT", "hi");
    EXPECT_EQ(os::read_file("E:\\DATA\\sub\\notes.txt"), "hi");
    EXPECT_EQ(os::list_folder("E:\\data"), vector<string>{"Sub"});
    EXPECT_EQ(os::list_folder("E:\\Data\\Sub"), vector<string>{"Notes.TXT"});
    // Parts that exist take their stored spelling, while the last part, which does not exist yet,
    // is kept as given.
    EXPECT_EQ(fs::path(sim::host_path("e:\\DATA\\sub\\new")),
              fs::path(sim::host_path("E:\\")) / "Data" / "Sub" / "new");

    // Two host names that differ only in case: the exact one wins.
    const fs::path root = sim::host_path("E:\\");
    // Both files are written on the host, because a second write through os:: would resolve to the
    // first file. This needs a host file system that distinguishes case.
    std::ofstream(root / "twin") << "lower";
    std::ofstream(root / "TWIN") << "upper";
    EXPECT_EQ(os::read_file("E:\\twin"), "lower");
    EXPECT_EQ(os::read_file("E:\\TWIN"), "upper");
}

// The three calls treat attributes differently: delete is stopped by read-only alone, write by
// read-only, hidden or system, and copying onto a file by read-only or hidden but not by system. A
// denial stops all three. Every refusal carries code 5.
TEST_F(SimulatedMachine, AttributesAndDenialGuardFilesAsWindowsDoes) {
    const string target = "E:\\target.txt";
    const struct {
        const char* call;
        unsigned attributes;
        bool denied;
        unsigned long code;
    } cases[] = {
        {"delete", 0, false, 0},
        {"delete", sim::READONLY, false, 5},
        {"delete", sim::HIDDEN | sim::SYSTEM, false, 0},
        {"delete", 0, true, 5},
        {"write", 0, false, 0},
        {"write", sim::READONLY, false, 5},
        {"write", sim::HIDDEN, false, 5},
        {"write", sim::SYSTEM, false, 5},
        {"write", 0, true, 5},
        {"copy onto", 0, false, 0},
        {"copy onto", sim::READONLY, false, 5},
        {"copy onto", sim::HIDDEN, false, 5},
        {"copy onto", sim::SYSTEM, false, 0},
        {"copy onto", 0, true, 5},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh machine: attributes or a denial left from the row before would
        // already refuse the setup writes below.
        sim::reset();
        sim::add_drive({.letter = 'E'});
        os::write_file(target, "old");
        os::write_file("E:\\source.txt", "new");
        sim::set_attributes("E:\\TARGET.TXT", c.attributes);
        // The denial comes after the setup write, which it would otherwise refuse.
        if (c.denied) sim::deny_access(target);

        const string call = c.call;
        // The row's name selects the call. A name that matches none of the three would run nothing
        // and yield 0, so a new kind of row needs its own line here.
        const unsigned long code = code_of([&] {
            if (call == "delete") os::delete_file(target);
            if (call == "write") os::write_file(target, "new");
            if (call == "copy onto") os::copy_file("E:\\source.txt", target);
        });
        EXPECT_EQ(code, c.code) << call << " " << c.attributes << " " << c.denied;
        // A refused call must leave the old content whole. The read also shows that a denial does
        // not block reading.
        if (code) {
            EXPECT_EQ(os::read_file(target), "old") << call;
        }
    }

    // This continues on the machine as the last row left it: the target exists with its denial in
    // force, and read-only is added on top.
    sim::set_attributes(target, sim::READONLY);
    // Caught by hand because code_of drops both the exception's type and its text, and here both
    // matter.
    try {
        os::delete_file(target);
        FAIL() << "deleted a read-only file";
    } catch (const os::PermissionError& e) {
        EXPECT_EQ(string(e.what()), "Cannot delete 'E:\\target.txt': Access is denied.");
    }
}

// Code 2 means the last part of the path is missing, 3 that a folder above it or the drive is.
// Listing is the exception: a missing folder gives 3 even when it is the last part. A folder where
// a file is expected gives 5.
TEST_F(SimulatedMachine, FileCallsFailWithWindowsCodes) {
    os::create_folders("E:\\dir");
    os::write_file("E:\\file.txt", "x");
    // F exists but holds no media, so it fails with 21, unlike the unknown drive Q, which fails
    // with 3.
    sim::add_drive({.letter = 'F', .media_present = false});
    const struct {
        const char* what;
        std::function<void()> call;
        unsigned long code;
    } cases[] = {
        {"delete missing", [] { os::delete_file("E:\\none.txt"); }, 2},
        {"delete in a missing folder", [] { os::delete_file("E:\\none\\x.txt"); }, 3},
        {"delete a folder", [] { os::delete_file("E:\\dir"); }, 5},
        {"write in a missing folder", [] { os::write_file("E:\\none\\x.txt", ""); }, 3},
        {"write onto a folder", [] { os::write_file("E:\\dir", ""); }, 5},
        {"copy from missing", [] { os::copy_file("E:\\none.txt", "E:\\x.txt"); }, 2},
        {"copy onto a folder", [] { os::copy_file("E:\\file.txt", "E:\\dir"); }, 5},
        {"read missing", [] { os::read_file("E:\\none.txt"); }, 2},
        {"read a folder", [] { os::read_file("E:\\dir"); }, 5},
        {"size of missing", [] { os::file_size("E:\\none.txt"); }, 2},
        {"list missing", [] { os::list_folder("E:\\none"); }, 3},
        {"list a file", [] { os::list_folder("E:\\file.txt"); }, 267},
        {"folder over a file", [] { os::create_folders("E:\\file.txt"); }, 183},
        {"folder below a file", [] { os::create_folders("E:\\file.txt\\sub"); }, 183},
        {"unknown drive", [] { os::read_file("Q:\\x"); }, 3},
        {"drive without media", [] { os::write_file("F:\\x", ""); }, 21},
    };
    // The rows share one machine. That works because every call is expected to fail and to leave
    // the folder and the file in place for later rows.
    for (const auto& c : cases) EXPECT_EQ(code_of(c.call), c.code) << c.what;

    os::create_folders("E:\\dir");  // there already: nothing
    os::create_folders("E:\\a\\b\\c");
    EXPECT_TRUE(os::is_folder("E:\\A\\B\\C"));
    // A folder has size 0 instead of failing, whereas a missing file fails with code 2.
    EXPECT_EQ(os::file_size("E:\\dir"), 0u);
    // The query answers false for an unknown drive and for one without media, where reading or
    // writing throws.
    EXPECT_FALSE(os::exists("Q:\\"));
    EXPECT_FALSE(os::exists("F:\\"));
}

TEST_F(SimulatedMachine, ATextWithAControlCharacterIsNoPath) {
    // This file is what the crafted text would reach if it were cut at its NUL. The string below
    // is built with an explicit length, since a plain C string would end at that NUL.
    os::write_file("E:\\victim.txt", "keep");
    // What Windows' calls would see: the text before the NUL.
    const string crafted = string("E:\\victim.txt\0\\..\\other.txt", 25);
    // The sim:: functions accept the crafted text and stop at the NUL. Had os:: passed it on, the
    // deletes and writes below would have hit victim.txt.
    EXPECT_EQ(sim::host_path(crafted), sim::host_path("E:\\victim.txt"));
    EXPECT_EQ(sim::attributes(crafted), sim::attributes("E:\\victim.txt"));

    // The seam never passes such a text on.
    for (const string& path : {crafted, string("E:\\victim.txt\t"), string("E:\\line\nbreak")}) {
        // The yes-or-no queries answer false without throwing, while the calls in the list below
        // fail with 123.
        EXPECT_FALSE(os::exists(path));
        EXPECT_FALSE(os::is_file(path));
        EXPECT_FALSE(os::is_link(path));
        // The element type is spelled out because every lambda has a type of its own, so the list
        // could not be deduced.
        for (const std::function<void()>& call : std::initializer_list<std::function<void()>>{
                 [&] { os::delete_file(path); }, [&] { os::write_file(path, "x"); },
                 [&] { os::read_file(path); }, [&] { os::copy_file("E:\\victim.txt", path); },
                 [&] { os::create_folders(path); }, [&] { os::list_folder(path); },
                 [&] { os::file_size(path); }, [&] { os::full_path(path); }})
            EXPECT_EQ(code_of(call), 123u);
        // remove_tree reports nothing for such a text. It runs outside code_of, so an exception
        // would fail the test.
        os::remove_tree(path);
    }
    EXPECT_EQ(os::read_file("E:\\victim.txt"), "keep");
    // The listing also proves that neither the name with the tab nor the one with the line break
    // created a file.
    EXPECT_EQ(os::list_folder("E:\\"), vector<string>{"victim.txt"});
}

TEST_F(SimulatedMachine, FullPathsAsWindowsResolvesThem) {
    // The relative rows depend on this folder. "C:x" is resolved below it because it lies on C,
    // whereas "E:x" starts at the root of E.
    sim::set_current_folder("C:\\Users\\User");
    // Resolution works on the text alone: D is not a drive of this machine, yet its paths resolve.
    // In "D:\\a\\..\\..\\..\\b" the first ".." removes "a" and the other two stop at the root,
    // giving "D:\\b". Below the "\\\\.\\" prefix even "D:" can be removed, so "\\\\.\\D:\\..\\.."
    // ends as the bare prefix. "COM0" is no device, and "NUL" counts only as the last part.
    const struct {
        const char* given;
        const char* full;
    } cases[] = {
        {"D:\\x\\..", "D:\\"},
        {"D:\\My Photos\\", "D:\\My Photos\\"},
        {"d:/My Photos//Sub/./", "d:\\My Photos\\Sub\\"},
        {"D:\\a\\..\\..\\..\\b", "D:\\b"},
        {"D:\\a.\\b. .", "D:\\a\\b"},  // a single trailing dot, then trailing dots and spaces
        {"D:\\a..\\...", "D:\\a..\\"},
        {"Pictures\\x", "C:\\Users\\User\\Pictures\\x"},
        {"..\\Public", "C:\\Users\\Public"},
        {"\\Windows", "C:\\Windows"},
        {"C:x", "C:\\Users\\User\\x"},
        {"E:x", "E:\\x"},
        {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
        // The device namespace: resolved below its prefix, whatever the separators.
        {"\\\\?\\D:\\x\\..\\Photos.", "\\\\?\\D:\\Photos"},
        {"//?/D:/x/", "\\\\?\\D:\\x\\"},
        {"\\\\.\\D:\\..\\..", "\\\\.\\"},
        {"\\\\?\\UNC\\server\\share\\x\\..\\..", "\\\\?\\UNC\\server"},
        // A device's name as the last part is that device.
        {"D:\\x\\COM1", "\\\\.\\COM1"},
        {"nul.txt", "\\\\.\\nul"},
        {"D:\\x\\CON .log", "\\\\.\\CON"},
        {"D:\\x\\LPT9:", "\\\\.\\LPT9"},
        {"D:\\x\\COM0", "D:\\x\\COM0"},
        {"D:\\NUL\\x", "D:\\NUL\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(os::full_path(c.given), c.full) << c.given;
}

TEST_F(SimulatedMachine, CopyCarriesContentTimeAndAttributes) {
    os::write_file("E:\\from.ini", "[x]");
    // A day in the past, so that a copy stamped with the current time could not pass by chance.
    const auto stamp = fs::last_write_time(sim::host_path("E:\\from.ini")) - std::chrono::hours(24);
    fs::last_write_time(sim::host_path("E:\\from.ini"), stamp);
    sim::set_attributes("E:\\from.ini", sim::HIDDEN | sim::SYSTEM);

    // The target does not exist yet, so only the source carries attributes, and hidden or system
    // on the source does not hinder copying.
    os::copy_file("E:\\from.ini", "E:\\to.ini");
    EXPECT_EQ(os::read_file("E:\\to.ini"), "[x]");
    EXPECT_EQ(fs::last_write_time(sim::host_path("E:\\to.ini")), stamp);
    EXPECT_EQ(sim::attributes("E:\\TO.INI"), sim::HIDDEN | sim::SYSTEM);

    // A deleted file's attributes go with it.
    os::delete_file("E:\\to.ini");
    // This write would fail with code 5 if the deleted file's hidden and system attributes still
    // clung to the name.
    os::write_file("E:\\to.ini", "");
    EXPECT_EQ(sim::attributes("E:\\to.ini"), 0u);
}

TEST_F(SimulatedMachine, RemoveTreeKeepsWhatItCannotDeleteAndNeverFollowsLinks) {
    // The link's target lies on drive C, outside the tree, so anything lost there can only have
    // gone through the link.
    const fs::path outside = fs::path(sim::host_path("C:\\")) / "target";
    fs::create_directories(outside);
    std::ofstream(outside / "t.txt") << "t";
    for (const char* file :
         {"E:\\tree\\a.txt", "E:\\tree\\sub\\b.txt", "E:\\tree\\keep\\ro.txt", "E:\\tree\\locked\\l.txt"}) {
        // The folder is the text before the last backslash: "E:\\tree\\sub\\b.txt" gives
        // "E:\\tree\\sub". It must exist first, since writing into a missing folder fails.
        os::create_folders(string(file).substr(0, string(file).rfind('\\')));
        os::write_file(file, "x");
    }
    // The link is made on the host, at the place that stands for E:\\tree\\link.
    fs::create_directory_symlink(outside, sim::host_path("E:\\tree\\link"));
    sim::set_attributes("E:\\tree\\sub\\b.txt", sim::HIDDEN);
    sim::set_attributes("E:\\tree\\keep\\ro.txt", sim::READONLY);
    sim::deny_access("E:\\tree\\locked\\l.txt");

    // Files that refuse deletion are passed over without an exception, and the folders above them
    // stay. "a.txt", "sub" and the link go, while "keep" and "locked" remain because of the file
    // in each.
    os::remove_tree("E:\\tree");

    EXPECT_EQ(os::list_folder("E:\\tree"), (vector<string>{"keep", "locked"}));
    EXPECT_TRUE(os::exists("E:\\tree\\keep\\ro.txt"));
    EXPECT_TRUE(os::exists("E:\\tree\\locked\\l.txt"));
    EXPECT_TRUE(fs::exists(outside / "t.txt"));
    // A file that is gone reads as attributes 0, and the hidden attribute did not protect it. The
    // read-only attribute below is still set, so the removal did not strip it to force the
    // deletion.
    EXPECT_EQ(sim::attributes("E:\\tree\\sub\\b.txt"), 0u);
    EXPECT_EQ(sim::attributes("E:\\tree\\keep\\ro.txt"), sim::READONLY);

    // Neither a missing folder nor a drive's root raises an error, and the drive stays usable
    // afterwards.
    os::remove_tree("E:\\missing");
    os::remove_tree("E:\\");
    EXPECT_TRUE(os::is_folder("E:\\"));
    EXPECT_EQ(os::list_folder("E:\\"), vector<string>{"tree"});
}

// The machine starts with a standard user, as no call here grants admin rights.
TEST_F(SimulatedMachine, MachineHiveIsReadOnlyForAStandardUser) {
    const string key = "SOFTWARE\\Brisvale\\Test";
    // The sim:: call plants the value directly, without the access check that the os:: calls go
    // through.
    sim::registry_set(os::Hive::local_machine, key, "Name", "value");
    // Asking for write access is enough to be refused, even if the key exists and nothing has been
    // written yet. The second row asks for the single right to set values.
    const struct {
        const char* what;
        std::function<void()> call;
    } refusals[] = {
        {"create", [&] { os::reg_create_key(os::Hive::local_machine, key + "\\New", os::key_write); }},
        {"create existing for writing",
         [&] { os::reg_create_key(os::Hive::local_machine, key, os::key_set_value); }},
        {"open for writing", [&] { os::reg_open_key(os::Hive::local_machine, key, os::key_write); }},
        {"delete", [&] { os::reg_delete_key(os::Hive::local_machine, key); }},
    };
    for (const auto& r : refusals) EXPECT_EQ(code_of(r.call), 5u) << r.what;
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::local_machine, key + "\\New"));
    EXPECT_TRUE(sim::registry_key_exists(os::Hive::local_machine, key));

    try {
        os::reg_create_key(os::Hive::local_machine, "SOFTWARE\\X", os::key_write);
        FAIL() << "created";
    } catch (const os::PermissionError& e) {
        // The message names the hive in full, whereas the call log below shortens it to "HKLM".
        EXPECT_EQ(string(e.what()), "RegCreateKeyExW 'HKEY_LOCAL_MACHINE\\SOFTWARE\\X': Access is denied.");
    }
    // The refused call is recorded too, with the requested access in hex.
    EXPECT_EQ(sim::calls().back(), (Call{"RegCreateKeyExW", "HKLM", "SOFTWARE\\X", "0x20006"}));

    const os::RegKey read = os::reg_open_key(os::Hive::local_machine, key, os::key_read);
    // Value names match without regard to case: the value was stored as "Name".
    EXPECT_EQ(os::reg_query_string(read, "name"), "value");
    EXPECT_EQ(code_of([&] { os::reg_set_string(read, "Name", "x"); }),
              5u);  // a read-only handle, even for an admin
    os::reg_close_key(read);

    // The same path under current_user is a separate key, and a standard user may create and write
    // it.
    const os::RegKey user = os::reg_create_key(os::Hive::current_user, key, os::key_write);
    // An empty name addresses the key's default value.
    os::reg_set_string(user, "", "mine");
    os::reg_close_key(user);
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, key, ""), "mine");
}

TEST_F(SimulatedMachine, RegistryKeysAndValues) {
    // Without admin rights the creation below would be refused with code 5, as in the test before.
    sim::set_admin(true);
    // The missing parent keys are created along with the last one, so "Software\\A" exists too.
    const os::RegKey key = os::reg_create_key(os::Hive::local_machine, "Software\\A\\B", os::key_write);
    os::reg_set_string(key, "", "default");
    os::reg_close_key(key);
    EXPECT_TRUE(sim::registry_key_exists(os::Hive::local_machine, "SOFTWARE\\a"));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, "Software\\A"));
    EXPECT_EQ(sim::registry_get(os::Hive::local_machine, "software\\a\\b", ""), "default");

    // Kept open past the deletion of its key, to see below what such a handle answers.
    const os::RegKey reader = os::reg_open_key(os::Hive::local_machine, "SOFTWARE\\a\\B", os::key_read);
    EXPECT_EQ(os::reg_query_string(reader, ""), "default");
    // A missing value and a missing key both give 2, while a handle whose key was deleted gives
    // 1018 further down.
    EXPECT_EQ(code_of([&] { os::reg_query_string(reader, "missing"); }), 2u);
    EXPECT_EQ(code_of([] { os::reg_open_key(os::Hive::local_machine, "Software\\None", os::key_read); }), 2u);
    EXPECT_EQ(code_of([] { os::reg_delete_key(os::Hive::local_machine, "Software\\None"); }), 2u);
    EXPECT_EQ(code_of([] { os::reg_delete_key(os::Hive::local_machine, "Software\\A"); }), 5u);  // has B

    // The subkey has to go first: a key that still has one refuses deletion, as the line above
    // shows.
    os::reg_delete_key(os::Hive::local_machine, "software\\a\\b");
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::local_machine, "Software\\A\\B"));
    // The handle outlives its key, as in Windows.
    EXPECT_EQ(code_of([&] { os::reg_query_string(reader, ""); }), 1018u);
    os::reg_close_key(reader);
    os::reg_delete_key(os::Hive::local_machine, "Software\\A");
    // Deleting a key leaves its parent, even when that parent was created only on the way to it.
    EXPECT_TRUE(sim::registry_key_exists(os::Hive::local_machine, "Software"));
}

os::ToolResult attrib(const vector<string>& args) {
    return os::run_tool(sim::ATTRIB, args);
}

// A hidden or system file is changed only if the switches name each of those two attributes it
// carries. With both set, "-H" alone is refused over system and "-s" alone over hidden, while "-H"
// with "+R" on a merely hidden file works. A refusal still exits with 0, so the printed line is
// the only sign of it.
TEST_F(SimulatedMachine, AttribChangesAttributesWithWindowsQuirks) {
    const string file = "E:\\desktop.ini";
    const struct {
        unsigned before;
        vector<string> switches;
        unsigned after;
        const char* out;
    } cases[] = {
        {0, {"+S", "+h", "+R"}, sim::READONLY | sim::HIDDEN | sim::SYSTEM, ""},
        {sim::READONLY | sim::HIDDEN | sim::SYSTEM, {"-R", "-H", "-S"}, 0, ""},
        {sim::HIDDEN, {"+R"}, sim::HIDDEN, "Not resetting hidden file - E:\\desktop.ini\r\n"},
        {sim::HIDDEN | sim::SYSTEM,
         {"-H"},
         sim::HIDDEN | sim::SYSTEM,
         "Not resetting system file - E:\\desktop.ini\r\n"},
        {sim::HIDDEN | sim::SYSTEM,
         {"-s"},
         sim::HIDDEN | sim::SYSTEM,
         "Not resetting hidden file - E:\\desktop.ini\r\n"},
        {sim::HIDDEN, {"-H", "+R"}, sim::READONLY, ""},
    };
    os::write_file(file, "");
    for (const auto& c : cases) {
        // This replaces the whole set of attributes, so nothing is carried over from the row
        // before.
        sim::set_attributes(file, c.before);
        vector<string> args = c.switches;
        args.push_back(file);
        const os::ToolResult result = attrib(args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(sim::attributes(file), c.after) << result.out;
    }

    const os::ToolResult missing = attrib({"+H", "E:\\none.ini"});
    // Unlike a refusal, a missing file exits with 1, yet its message also goes to the standard
    // output.
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "File not found - E:\\none.ini\r\n");
}

// Each letter has a fixed column and is blank when unset: A first, then S, H and R in the fourth
// to sixth. The A appears for files even with attributes 0, but not for the folder. The folder
// part of the path is printed as typed; only the last name takes its stored spelling.
TEST_F(SimulatedMachine, AttribListsTheAttributeField) {
    os::create_folders("E:\\Folder");
    os::write_file("E:\\Folder\\Icon.ico", "");
    const struct {
        const char* path;
        unsigned attributes;
        const char* line;
    } cases[] = {
        {"E:\\Folder\\Icon.ico", 0, "A                    E:\\Folder\\Icon.ico\r\n"},
        {"E:\\Folder\\Icon.ico", sim::READONLY | sim::HIDDEN | sim::SYSTEM,
         "A  SHR               E:\\Folder\\Icon.ico\r\n"},
        {"e:\\folder\\ICON.ICO", sim::HIDDEN,
         "A   H                e:\\folder\\Icon.ico\r\n"},  // the stored name
        {"E:\\Folder", sim::READONLY, "     R               E:\\Folder\r\n"},
    };
    for (const auto& c : cases) {
        sim::set_attributes(c.path, c.attributes);
        EXPECT_EQ(attrib({c.path}).out, c.line);
    }
}

vector<bool> polls(int count) {
    // Every tasklist run is one poll and moves a scripted exit or start forward, so calling this
    // changes the state it observes. The name can be searched for because the "no tasks" line does
    // not contain it.
    vector<bool> listed;
    for (int i = 0; i < count; ++i)
        listed.push_back(
            os::run_tool(sim::TASKLIST, {"/FI", "IMAGENAME eq explorer.exe"}).out.find("explorer.exe") !=
            string::npos);
    return listed;
}

TEST_F(SimulatedMachine, ExplorerLeavesAndReturnsAfterTheScriptedPolls) {
    // After the kill, two more polls still list the process and the third does not.
    sim::set_explorer_exit_polls(2);
    const os::ToolResult killed = os::run_tool(sim::TASKKILL, {"/F", "/IM", "explorer.exe"});
    EXPECT_EQ(killed.exit_code, 0);
    EXPECT_EQ(killed.out, "SUCCESS: The process \"explorer.exe\" with PID 4242 has been terminated.\r\n");
    // This is false at once, although tasklist goes on listing the process. Asking it does not use
    // up a poll.
    EXPECT_FALSE(sim::explorer_running());
    EXPECT_EQ(polls(3), (vector<bool>{true, true, false}));

    const os::ToolResult again = os::run_tool(sim::TASKKILL, {"/F", "/IM", "explorer.exe"});
    // With nothing left to kill, the tool exits with 128 and writes to the error output, not the
    // standard one.
    EXPECT_EQ(again.exit_code, 128);
    EXPECT_EQ(again.err, "ERROR: The process \"explorer.exe\" not found.\r\n");
    EXPECT_EQ(os::run_tool(sim::TASKLIST, {"/FI", "IMAGENAME eq explorer.exe"}).out,
              "INFO: No tasks are running which match the specified criteria.\r\n");

    // The start mirrors the exit: two polls miss the new process and the third lists it, while
    // explorer_running is true at once.
    sim::set_explorer_start_polls(2);
    os::start_tool(sim::EXPLORER, {});
    EXPECT_TRUE(sim::explorer_running());
    EXPECT_EQ(polls(3), (vector<bool>{false, false, true}));
    EXPECT_EQ(os::run_tool(sim::TASKLIST, {"/FI", "IMAGENAME eq explorer.exe"}).out,
              "\r\n"
              "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
              "========================= ======== ================ =========== ============\r\n"
              "explorer.exe                  4242 Console                    1     95,312 K\r\n");

    // Stops the process directly, without taskkill. With -1 start polls it does not appear in any
    // of the five polls below.
    sim::set_explorer_running(false);
    sim::set_explorer_start_polls(-1);
    os::start_tool("c:\\windows\\EXPLORER.EXE", {});
    EXPECT_EQ(polls(5), vector<bool>(5, false));
}

TEST_F(SimulatedMachine, ToolsAreFoundOnlyWhereWindowsKeepsThem) {
    // The full path is matched without regard to case.
    EXPECT_EQ(os::run_tool("c:\\windows\\system32\\IE4UINIT.EXE", {"-show"}).exit_code, 0);
    // The tool is named by its file name alone, in any case, and from then on even the proper path
    // in sim::ATTRIB fails. The bare "ie4uinit.exe" fails although its full path has just worked.
    sim::set_tool_missing("Attrib.exe", true);
    // A bare name would be searched for, the program's own folder first.
    for (const char* program :
         {sim::ATTRIB, "ie4uinit.exe", "attrib", "C:\\Program Files\\Brisvale\\attrib.exe",
          "C:\\Windows\\System32\\notepad.exe"}) {
        try {
            os::start_tool(program, {"E:\\x"});
            FAIL() << program << " started";
        } catch (const os::ToolNotStarted& e) {
            EXPECT_EQ(string(e.what()),
                      "Cannot start '" + string(program) + "': The system cannot find the file specified.");
            EXPECT_EQ(e.code(), 2u);
        }
        // The attempt is recorded even though nothing started.
        EXPECT_EQ(sim::calls().back(), (Call{"start", program, "E:\\x"}));
    }
    // A NUL would end the command line there.
    try {
        // The explicit length keeps the NUL inside the argument. The tool itself exists, so the
        // failure is 87 and not the 2 of a missing program.
        os::run_tool(sim::IE4UINIT, {string("-show\0-ClearIconCache", 22)});
        FAIL() << "started";
    } catch (const os::ToolNotStarted& e) {
        EXPECT_EQ(e.code(), 87u);
    }
}

TEST_F(SimulatedMachine, PowerShellRunsAsScriptedAndAHangCostsItsTimeout) {
    // Each script serves one run, so the next run needs a script of its own.
    sim::script_powershell({.exit_code = 1, .err = "boom\r\n"});
    const os::ToolResult result = os::run_tool(sim::POWERSHELL, {"-Command", "x"}, 15.0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "boom\r\n");

    sim::script_powershell({.hang = true});
    // The hang is measured on the simulated clock, which moves forward by exactly the timeout of
    // 7.5 seconds.
    const double start = sim::clock();
    try {
        os::run_tool(sim::POWERSHELL, {}, 7.5);
        FAIL() << "returned";
    } catch (const os::ToolTimedOut& e) {
        EXPECT_EQ(string(e.what()),
                  "'" + string(sim::POWERSHELL) + "' did not finish within 7.5 seconds and was killed");
        EXPECT_EQ(e.code(), 258u);
    }
    EXPECT_EQ(sim::clock() - start, 7.5);
    // The hang used up the last script. A run without one throws std::logic_error, not an
    // os::Error, so code under test that handles os::Error does not swallow it.
    EXPECT_THROW(os::run_tool(sim::POWERSHELL, {}), std::logic_error);
    os::start_tool(sim::POWERSHELL, {});  // nobody waits for it
    EXPECT_EQ(sim::clock() - start, 7.5);
}

TEST_F(SimulatedMachine, VolumeHandlesAreCountedAndScripted) {
    sim::add_drive({.letter = 'F', .media_present = false});
    sim::add_drive({.letter = 'G'});
    // The scripted error replaces the usual outcome of opening this volume, although G has media.
    sim::script_volume('G', {.opens = false, .open_error = 32});
    const auto open = [](const char* volume) {
        return os::create_file(volume, os::generic_read_write, os::file_share_read_write, os::open_existing,
                               os::file_flag_no_buffering);
    };
    const struct {
        const char* volume;
        unsigned long error;
    } refusals[] = {{"\\\\.\\Q:", 2}, {"\\\\.\\F:", 21}, {"\\\\.\\G:", 32}};
    for (const auto& r : refusals) {
        // These calls do not throw: they return invalid_handle and leave the reason in
        // get_last_error, which has to be read before another call replaces it.
        EXPECT_EQ(open(r.volume), os::invalid_handle) << r.volume;
        EXPECT_EQ(os::get_last_error(), r.error) << r.volume;
    }
    // Failed opens must not count, or a check for leaked handles would report false ones.
    EXPECT_EQ(sim::open_handle_count(), 0);

    // The lower-case letter still means drive E. Only the listed control code fails, with 1117;
    // others succeed.
    sim::script_volume('e', {.failing_codes = {{0x2D4808, 1117}}});
    // The indexes at the end of the test count from here.
    sim::clear_calls();
    const os::Handle first = open("\\\\.\\e:");
    const os::Handle second = open("\\\\.\\E:");
    // Stops the test at once, since everything below needs a valid handle.
    ASSERT_NE(first, os::invalid_handle);
    EXPECT_NE(first, second);
    EXPECT_EQ(sim::open_handle_count(), 2);
    EXPECT_TRUE(os::device_io_control(first, 0x90018));
    EXPECT_FALSE(os::device_io_control(first, 0x2D4808));
    EXPECT_EQ(os::get_last_error(), 1117u);
    os::close_handle(first);
    EXPECT_EQ(sim::open_handle_count(), 1);
    // The same code succeeded on this handle before it was closed, so the failure with 6 comes
    // from the closing alone.
    EXPECT_FALSE(os::device_io_control(first, 0x90018));
    EXPECT_EQ(os::get_last_error(), 6u);
    os::close_handle(second);
    EXPECT_EQ(sim::open_handle_count(), 0);

    // Entries 0 and 1 are the two opens, 2 and 3 the control calls, 4 the error query and 5 the
    // first close. An os:: call added in between would shift these indexes.
    EXPECT_EQ(sim::calls()[0], (Call{"CreateFileW", "\\\\.\\e:", "0xc0000000", "0x3", "0x3", "0x20000000"}));
    EXPECT_EQ(sim::calls()[3], (Call{"DeviceIoControl", "0x2d4808"}));
    EXPECT_EQ(sim::calls()[4], (Call{"GetLastError"}));
    EXPECT_EQ(sim::calls()[5], (Call{"CloseHandle"}));
}

TEST_F(SimulatedMachine, RecordsShellCallsAndKeepsAVirtualClock) {
    sim::clear_calls();
    os::sh_change_notify(0x8000000, 0x3000, std::nullopt);
    os::sh_change_notify(0x2000, 0x1005, "E:\\");
    // The sleeps add up to 4.85 seconds, which is what the clock check further down expects on top
    // of its start at 1'800'000'000.
    for (double seconds : {0.2, 0.15, 2.5, 2.0}) os::sleep(seconds);
    os::run_tool(sim::IE4UINIT, {"-ClearIconCache"});
    os::shell_execute_runas("C:\\b.exe", "a b");
    // Throws instead of ending the process, so the test can go on, and the call is still recorded.
    EXPECT_THROW(os::exit_process(3), sim::ProcessExited);
    // The whole log is compared, so a missing, extra or reordered call fails. Numbers are written
    // in their shortest form, 2.0 as "2", and an absent path as "null".
    EXPECT_EQ(sim::calls(), (vector<Call>{
                                {"notify", "0x8000000", "0x3000", "null"},
                                {"notify", "0x2000", "0x1005", "E:\\"},
                                {"sleep", "0.2"},
                                {"sleep", "0.15"},
                                {"sleep", "2.5"},
                                {"sleep", "2"},
                                {"run", sim::IE4UINIT, "-ClearIconCache"},
                                {"ShellExecuteW", "runas", "C:\\b.exe", "a b"},
                                {"ExitProcess", "3"},
                            }));
    EXPECT_EQ(sim::calls("sleep").size(), 4u);
    EXPECT_NEAR(os::now(), 1'800'000'004.85, 1e-6);

    // 1'800'000'000 is 08:00:00 UTC.
    sim::set_clock(1'800'000'000.0);
    // Offsets are in seconds. 2 * 3600 + 30 turns 08:00:00 into 10:00:30, and -9 * 3600 - 1 goes
    // back past midnight to 22:59:59 of the day before.
    const struct {
        int offset;
        int hour, minute, second;
    } cases[] = {{0, 8, 0, 0}, {2 * 3600 + 30, 10, 0, 30}, {-9 * 3600 - 1, 22, 59, 59}};
    for (const auto& c : cases) {
        sim::set_utc_offset(c.offset);
        const os::ClockTime t = os::local_clock();
        EXPECT_EQ((vector<int>{t.hour, t.minute, t.second}), (vector<int>{c.hour, c.minute, c.second}))
            << c.offset;
    }
}

TEST_F(SimulatedMachine, DrivesComeAndGo) {
    sim::add_drive({.letter = 'F', .type = 5, .media_present = false});
    // Bit 0 stands for A, so C, E and F are bits 2, 4 and 5. F counts although it holds no media.
    EXPECT_EQ(os::get_logical_drives(), (1u << 2) | (1u << 4) | (1u << 5));
    EXPECT_EQ(os::get_drive_type("C:\\"), 3u);
    EXPECT_EQ(os::get_drive_type("f:"), 5u);
    EXPECT_EQ(os::get_drive_type("Q:\\"), 1u);
    EXPECT_TRUE(os::get_disk_free_space_probe("E:"));
    EXPECT_EQ(os::get_volume_file_system("C:\\"), "NTFS");
    // Without media the drive still has a type, but its free space, label and file system cannot
    // be had.
    EXPECT_FALSE(os::get_disk_free_space_probe("F:\\"));
    EXPECT_EQ(os::get_volume_label("F:\\"), std::nullopt);
    EXPECT_EQ(os::get_volume_file_system("F:\\"), std::nullopt);

    os::write_file("E:\\x.txt", "x");
    // Taken while the drive is still there, so the file behind it can be checked after the
    // removal.
    const string host = sim::host_path("E:\\x.txt");
    sim::remove_drive('E');
    EXPECT_EQ(os::get_logical_drives(), (1u << 2) | (1u << 5));
    EXPECT_FALSE(os::exists("E:\\x.txt"));
    // A removed drive fails like one that was never added, with code 3.
    EXPECT_EQ(code_of([] { os::read_file("E:\\x.txt"); }), 3u);
    EXPECT_TRUE(fs::exists(host));  // kept for the test to look at until the next reset

    sim::reset();
    // The reset deletes the files on the host and drops E and F. Only C remains, with the user's
    // temp folder already in place.
    EXPECT_FALSE(fs::exists(host));
    EXPECT_EQ(os::get_logical_drives(), 1u << 2);
    EXPECT_TRUE(os::is_folder(os::temp_folder()));
    EXPECT_EQ(os::temp_folder(), "C:\\Users\\User\\AppData\\Local\\Temp");
    EXPECT_EQ(os::get_env("localappdata"), "C:\\Users\\User\\AppData\\Local");
    // Setting nullopt removes the variable, and its name matches without regard to case here as
    // well.
    sim::set_env("LocalAppData", std::nullopt);
    EXPECT_EQ(os::get_env("LOCALAPPDATA"), std::nullopt);
}

}  // namespace
