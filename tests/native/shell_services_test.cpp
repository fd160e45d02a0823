/*
 * Runs the Windows shell helpers against a simulated machine and checks what they asked of it. A
 * test sets the machine up, calls a helper, then compares the recorded calls in order, the
 * simulated clock or the files and attributes left behind. That state is shared through sim, so
 * the fixture resets it before each test and loops clear or reset it between cases. The Windows
 * version is also cached in winsvc globals, which change when init_win_ver is called, so it has to
 * follow set_windows_version.
 */
#include "winsvc/shell_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os.h"
#include "platform/simulated/machine.h"

using sim::Call;
using std::vector;

namespace {

// Gives each test a fresh machine with an empty call log. It does not call init_win_ver, so the
// cached version is whatever the last call to it left.
class ShellServices : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }

    static void touch(const std::string& path) { os::write_file(path, "x"); }
};

TEST_F(ShellServices, WindowsGenerationFromBuildNumber) {
    // The third number decides: 22000 and above is "11", 21999 is "10", and a fourth number is
    // ignored. A build that is missing, not a number or negative falls back to "10".
    const struct {
        const char* version;
        const char* expected;
    } cases[] = {
        {"10.0.22000", "11"}, {"10.0.22631", "11"}, {"10.0.22631.4460", "11"}, {"10.0.21999", "10"},
        {"10.0", "10"},       {"", "10"},           {"10.0.abc", "10"},        {"10.0.-22000", "10"},
    };
    for (const auto& c : cases) {
        sim::set_windows_version(c.version);
        EXPECT_EQ(winsvc::_get_win_ver(), c.expected) << c.version;
    }
    // The cached values are checked in both directions, so a flag that is set but never cleared
    // again would be caught.
    sim::set_windows_version("10.0.26100");
    winsvc::init_win_ver();
    EXPECT_EQ(winsvc::WIN_VER, "11");
    EXPECT_TRUE(winsvc::IS_WIN11);
    sim::set_windows_version("10.0.19045");
    winsvc::init_win_ver();
    EXPECT_FALSE(winsvc::IS_WIN11);
}

// What attrib's switches did, on the path's own attributes alone and with no process started:
// read-only is kept by +H +S. (The simulation models these three; the Windows suite checks that
// the others stay too.)
TEST_F(ShellServices, AttributeChangesKeepTheOtherAttributes) {
    constexpr unsigned R = sim::READONLY, H = sim::HIDDEN, S = sim::SYSTEM;
    const struct {
        unsigned before;
        // A plain function pointer, so that setting and clearing share one table.
        void (*change)(const std::string&);
        unsigned after;
    } cases[] = {
        {0, winsvc::set_hidden_windows, H | S},
        {R, winsvc::set_hidden_windows, R | H | S},
        {H | S, winsvc::set_hidden_windows, H | S},
        {R | H | S, winsvc::clear_attribs, 0},
        {H, winsvc::clear_attribs, 0},
    };
    os::create_folders("C:\\My Folder");
    touch("C:\\My Folder\\desktop.ini");
    for (const char* path : {"C:\\My Folder\\desktop.ini", "C:\\My Folder"})
        for (const auto& c : cases) {
            // Each row starts from its own attributes, so the result does not hang on the row
            // before it. Clearing takes read-only away too: R | H | S ends as 0.
            sim::set_attributes(path, c.before);
            c.change(path);
            EXPECT_EQ(sim::attributes(path), c.after) << path << " from " << c.before;
        }
    // The file inside starts with read-only alone, so hiding its folder would show here if the
    // change went down into the contents.
    sim::set_attributes("C:\\My Folder\\desktop.ini", sim::READONLY);
    winsvc::set_hidden_windows("C:\\My Folder");
    EXPECT_EQ(sim::attributes("C:\\My Folder\\desktop.ini"), sim::READONLY) << "the folder's own only";
    EXPECT_TRUE(sim::calls("run").empty());
}

// The file is system but not hidden, which tells the two tests apart: a helper that looked at the
// wrong flag would fail on a.txt.
TEST_F(ShellServices, HiddenAndSystemTestsReadThePathsOwnAttributes) {
    os::create_folders("C:\\Hello\\Hidden Things");
    touch("C:\\Hello\\a.txt");
    sim::set_attributes("C:\\Hello\\Hidden Things", sim::HIDDEN | sim::SYSTEM);
    sim::set_attributes("C:\\Hello\\a.txt", sim::SYSTEM);
    const struct {
        const char* path;
        bool hidden, system;
    } cases[] = {
        {"C:\\Hello", false, false},
        {"C:\\Hello\\Hidden Things", true, true},
        {"C:\\Hello\\a.txt", false, true},
        // Any spelling Windows resolves to the same entry.
        {"c:/hello/Hidden Things/../A.TXT", false, true},
        {"C:\\Hello\\.\\hidden things\\", true, true},
        {"C:\\Hello\\missing", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winsvc::is_hidden_windows(c.path), c.hidden) << c.path;
        EXPECT_EQ(winsvc::is_system_windows(c.path), c.system) << c.path;
    }
    EXPECT_TRUE(sim::calls("run").empty());
}

TEST_F(ShellServices, AMissingPathOrARefusedChangeIsNotReported) {
    EXPECT_NO_THROW(winsvc::clear_attribs("C:\\nothing.txt"));
    EXPECT_NO_THROW(winsvc::set_hidden_windows("C:\\nothing"));
    // Hiding a path that does not exist must not create it.
    EXPECT_FALSE(os::exists("C:\\nothing"));

    touch("C:\\a.txt");
    sim::set_attributes("C:\\a.txt", sim::HIDDEN);
    // From here changes to the file are refused. The clearing below fails silently and leaves
    // HIDDEN set, while its attributes can still be read.
    sim::deny_access("C:\\a.txt");
    EXPECT_NO_THROW(winsvc::clear_attribs("C:\\a.txt"));
    EXPECT_EQ(sim::attributes("C:\\a.txt"), sim::HIDDEN);
    EXPECT_TRUE(winsvc::is_hidden_windows("C:\\a.txt"));
}

// The poll start_explorer uses to see whether Explorer is running; the expected sequences below
// repeat it once per poll.
const Call TASKLIST = {"run", sim::TASKLIST, "/FI", "IMAGENAME eq explorer.exe"};

// Keeps process runs, starts and waits in the order they happened and leaves out other recorded
// calls, so the comparison covers just the polling.
vector<Call> runs_and_sleeps() {
    vector<Call> out;
    for (const Call& c : sim::calls())
        if (c[0] == "run" || c[0] == "start" || c[0] == "sleep") out.push_back(c);
    return out;
}

TEST_F(ShellServices, StartExplorerWaitsForItAndSettles) {
    const struct {
        const char* version;
        // How many polls miss Explorer before one sees it, so 3 means four tasklist runs; -1 means
        // it never appears.
        int start_polls;
        int tasklist_runs;
        const char* settle;
        // The missed polls at 0.3 s each plus the settling time: three misses on Windows 11 give
        // 0.9 + 2.5 = 3.4, and forty on Windows 10 give 12 + 2 = 14.
        double waited;
    } cases[] = {
        {"10.0.19045", 0, 1, "2", 2.0},
        {"10.0.22631", 0, 1, "2.5", 2.5},
        {"10.0.22631", 3, 4, "2.5", 3.4},
        {"10.0.19045", -1, 40, "2", 14.0},  // never seen: 40 polls, each followed by 0.3 s
    };
    for (const auto& c : cases) {
        sim::reset();
        sim::set_windows_version(c.version);
        // The settling time depends on the cached version, so this must come after the version is
        // set and before Explorer is started.
        winsvc::init_win_ver();
        sim::set_explorer_running(false);
        sim::set_explorer_start_polls(c.start_polls);
        const double start = sim::clock();
        winsvc::start_explorer();

        vector<Call> expected = {{"start", sim::EXPLORER}};
        for (int i = 0; i < c.tasklist_runs; ++i) {
            expected.push_back(TASKLIST);
            // A miss is followed by a wait, the poll that finds Explorer is not. With -1 even the
            // last poll is a miss, so it gets its wait too.
            if (i + 1 < c.tasklist_runs || c.start_polls < 0) expected.push_back({"sleep", "0.3"});
        }
        expected.push_back({"sleep", c.settle});
        EXPECT_EQ(runs_and_sleeps(), expected) << c.version << " " << c.start_polls;
        // The clock is simulated and the waits are sums of fractions, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(sim::clock() - start, c.waited, 1e-6);
    }
    // Puts the cached version back to Windows 10, because the globals outlive this test.
    sim::set_windows_version("10.0.19045");
    winsvc::init_win_ver();
}

TEST_F(ShellServices, AFolderChangeIsTheFoldersItemAndItsParentsListing) {
    const struct {
        const char* given;
        vector<Call> told;
    } cases[] = {
        {"D:\\My Photos",
         {{"notify", "0x2000", "0x1005", "D:\\My Photos"}, {"notify", "0x1000", "0x3005", "D:\\"}}},
        // Named as Windows names it, whatever the spelling.
        {"d:/a/./b/", {{"notify", "0x2000", "0x1005", "d:\\a\\b"}, {"notify", "0x1000", "0x3005", "d:\\a"}}},
        {"D:\\", {{"notify", "0x2000", "0x1005", "D:\\"}}},  // a root has no parent to tell
        {"D:\\a\nb", {}},                                    // no path at all
    };
    for (const auto& c : cases) {
        // The whole log is compared below, so the previous case's notices have to go first.
        sim::clear_calls();
        winsvc::notify_shell(c.given);
        EXPECT_EQ(sim::calls(), c.told) << c.given;
    }
    // The notices do their work with Explorer left running.
    EXPECT_TRUE(sim::explorer_running());
}

// A job over many folders: nothing is sent until the end, then each folder and each parent once,
// only the last notice waiting; a batch that ends unsent sends on its way out.
TEST_F(ShellServices, ABatchTellsEachFolderAndEachParentOnceAtTheEnd) {
    sim::clear_calls();
    {
        winsvc::ShellNoticeBatch batch;
        for (const char* folder : {"D:\\Music\\A", "D:\\Music\\B", "d:/music/a", "D:\\x", "E:\\"})
            winsvc::notify_shell(folder);
        EXPECT_TRUE(sim::calls().empty());
        const winsvc::ShellNoticeBatch::Sent sent = batch.send();
        EXPECT_EQ(sent.folders, 4u);
        EXPECT_EQ(sent.parents, 2u);
        // Folders go first in the order they were given, then parents. The last notice alone
        // carries 0x1005 instead of 0x5, so the batch waits once and not six times.
        EXPECT_EQ(sim::calls(), (vector<Call>{{"notify", "0x2000", "0x5", "D:\\Music\\A"},
                                              {"notify", "0x2000", "0x5", "D:\\Music\\B"},
                                              {"notify", "0x2000", "0x5", "D:\\x"},
                                              {"notify", "0x2000", "0x5", "E:\\"},
                                              {"notify", "0x1000", "0x5", "D:\\Music"},
                                              {"notify", "0x1000", "0x1005", "D:\\"}}));
        sim::clear_calls();
        // The first send emptied the batch, so a second has nothing to tell.
        EXPECT_EQ(batch.send().folders, 0u);
        winsvc::notify_shell("E:\\");
    }
    EXPECT_EQ(sim::calls(), (vector<Call>{{"notify", "0x2000", "0x1005", "E:\\"}}));
    // Outside a batch, as ever.
    sim::clear_calls();
    winsvc::notify_shell("E:\\y");
    EXPECT_EQ(sim::calls(), (vector<Call>{{"notify", "0x2000", "0x1005", "E:\\y"},
                                          {"notify", "0x1000", "0x3005", "E:\\"}}));
}

TEST_F(ShellServices, DriveRefreshSequenceOrderFlagsAndWaits) {
    const double start = sim::clock();
    winsvc::drive_refresh_sequence("E:\\");
    // Comparing the full log fixes the order, the flags and the pauses between the notices at
    // once; the pauses add up to the 0.4 s checked below.
    EXPECT_EQ(sim::calls(), (vector<Call>{
                                {"notify", "0x8000000", "0x3000", "null"},
                                {"sleep", "0.1"},
                                {"notify", "0x80", "0x1005", "E:\\"},
                                {"sleep", "0.15"},
                                {"notify", "0x100", "0x1005", "E:\\"},
                                {"sleep", "0.15"},
                                {"notify", "0x2000", "0x1005", "E:\\"},
                            }));
    EXPECT_NEAR(sim::clock() - start, 0.4, 1e-6);
}

TEST_F(ShellServices, IconCacheFlushDeletesOnlyMatchingFiles) {
    const std::string explorer = "C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\Explorer";
    // A folder whose name fits the pattern, to show that the name alone is not enough: it must
    // still be there afterwards.
    os::create_folders(explorer + "\\iconcache_folder.db");
    for (const char* name : {"iconcache_32.db", "IconCache_256.DB", "thumbcache_idx.db", "iconcache.txt",
                             "thumbcache_locked.db", "explorer.db"})
        touch(explorer + "\\" + name);
    // A cache file that cannot be deleted stays, and must not stop the others from being removed.
    sim::deny_access(explorer + "\\thumbcache_locked.db");

    winsvc::delete_icon_cache();

    // Sorted because the order of a folder listing is not part of what is tested.
    vector<std::string> left = os::list_folder(explorer);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (vector<std::string>{"explorer.db", "iconcache.txt", "iconcache_folder.db",
                                         "thumbcache_locked.db"}));
    EXPECT_EQ(sim::calls("start"),
              (vector<Call>{{"start", sim::IE4UINIT, "-show"}, {"start", sim::IE4UINIT, "-ClearIconCache"}}));

    // A cache folder that is a link leads elsewhere: nothing is deleted there.
    os::create_folders("C:\\Elsewhere");
    touch("C:\\Elsewhere\\iconcache_1.db");
    // The real folder has to go before a link can be made under its name.
    std::filesystem::remove_all(sim::host_path(explorer));
    std::filesystem::create_directory_symlink(sim::host_path("C:\\Elsewhere"), sim::host_path(explorer));
    winsvc::delete_icon_cache();
    EXPECT_TRUE(os::is_file("C:\\Elsewhere\\iconcache_1.db"));
}

TEST_F(ShellServices, IconCacheFlushToleratesMissingFoldersAndTools) {
    // Unsets the variable the cache folder's path depends on, so there is no folder to look in.
    sim::set_env("LOCALAPPDATA", std::nullopt);
    sim::set_tool_missing("ie4uinit.exe", true);
    winsvc::delete_icon_cache();
    EXPECT_EQ(sim::calls("start").size(), 2u);  // each attempt made, each failure ignored
}

TEST_F(ShellServices, RelaunchAsAdminPassesTheArgumentsThroughAndExits) {
    // "\xED\xA0\x80" is how a file name's unpaired surrogate reaches us: it must go on as it is.
    sim::set_program("C:\\Program Files\\Brisvale\\brisvale.exe",
                     {"brisvale.exe", "--folder", "D:\\My Photos\\", "c", "D:\\lone \xED\xA0\x80 \"q\"\\"});
    // The simulated ExitProcess throws, since really ending the process would end the test run.
    // Coming back from the call therefore means that the relaunch failed.
    try {
        (void)winsvc::relaunch_as_admin();
        FAIL() << "returned";
    } catch (const sim::ProcessExited& exited) {
        EXPECT_EQ(exited.status, 0);
    }
    // The program's own name, the first argument, is not passed on. An argument with spaces is
    // quoted and its closing backslash doubled, or that backslash would escape the quote and join
    // the next argument; inner quotes get a backslash, and the plain c stays bare.
    EXPECT_EQ(sim::calls(),
              (vector<Call>{{"ShellExecuteW", "runas", "C:\\Program Files\\Brisvale\\brisvale.exe",
                             "--folder \"D:\\My Photos\\\\\" c \"D:\\lone \xED\xA0\x80 \\\"q\\\"\\\\\""},
                            {"ExitProcess", "0"}}));

    sim::clear_calls();
    sim::set_runas_starts(false);
    // When the elevated start is declined the call returns the reason, and the present process
    // goes on running.
    EXPECT_EQ(winsvc::relaunch_as_admin().why, winsvc::NotRelaunched::Why::declined);
    EXPECT_TRUE(sim::calls("ExitProcess").empty());
}

// Counts copies of the text, not bytes: two copies of a three-byte sequence are six bytes.
std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(ShellServices, RelaunchAsAdminStartsNothingWhenTheCommandLineWouldBeTooLong) {
    // The line is the quoted program (23 UTF-16 units), a space, the parameters and a NUL: at
    // 32767 units, Windows' most, the parameters hold 32740 units.
    const std::string program = "C:\\Tools \xC3\xBC\\brisvale.exe";
    const struct {
        const char* what;
        // With two quotes, a space and the NUL, the 23-unit path takes 27 units, which leaves
        // 32767 - 27 = 32740. In the quoting case 4 letters, 2 quotes and 2 x 16367 backslashes
        // make exactly that, so measuring the argument before quoting would let far too long a
        // line through.
        std::string at_the_limit;  // an argument that makes the line exactly 32767 units
    } cases[] = {
        {"ASCII", repeated("x", 32740)},
        {"two bytes, one unit", repeated("\xC3\xA9", 32740)},
        {"four bytes, two units", repeated("\xF0\x9F\x98\x80", 16370)},
        {"an unpaired surrogate, three bytes, one unit", repeated("\xED\xA0\x80", 32740)},
        // 16371 units as given; quoted, with its trailing backslashes doubled, 32740.
        {"quoting", "a  b" + repeated("\\", 16367)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::set_runas_starts(true);
        sim::set_program(program, {"brisvale.exe", c.at_the_limit});
        sim::clear_calls();
        EXPECT_THROW((void)winsvc::relaunch_as_admin(), sim::ProcessExited);
        EXPECT_EQ(sim::calls("ShellExecuteW").size(), 1u);

        // One unit more, at the front where it changes no quoting.
        sim::set_program(program, {"brisvale.exe", "x" + c.at_the_limit});
        sim::clear_calls();
        // The extra x makes 32741 units of parameters and a line of 32768, one above the limit.
        const winsvc::NotRelaunched refused = winsvc::relaunch_as_admin();
        EXPECT_EQ(refused.why, winsvc::NotRelaunched::Why::too_long);
        EXPECT_EQ(refused.length, 32768u);
        EXPECT_EQ(refused.limit, 32767u);
        // The length is checked before anything is started, so a refusal leaves no call at all,
        // not even an exit.
        EXPECT_TRUE(sim::calls().empty());
    }
}

TEST_F(ShellServices, ExpandsEnvironmentVariablesAsWindowsDoes) {
    sim::set_env("ProgramData", "C:\\ProgramData");
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%ProgramData%\\DriveIcons", "C:\\ProgramData\\DriveIcons"},
        {"%programdata%\\x", "C:\\ProgramData\\x"},
        {"%NOT_SET%\\x", "%NOT_SET%\\x"},
        {"%NOT_SET%ProgramData%", "%NOT_SETC:\\ProgramData"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"", ""},
    };
    // An unset name is copied as it stands, but its closing percent sign may open the next name:
    // after %NOT_SET the text %ProgramData% is still expanded. A lone or doubled percent sign
    // stays.
    for (const auto& c : cases) EXPECT_EQ(winsvc::expand_env(c.text), c.expected) << c.text;
}

TEST_F(ShellServices, ListsMatchingEntriesWithoutRegardToCase) {
    for (const char* name : {"drive_icon.ico", "DRIVE_ICON_old.ICO", "drive_icon.ico.bak", "adrive_icon.ico"})
        touch(std::string("C:\\") + name);
    // The pattern must fit the whole name, which rules out the .bak file and adrive_icon.ico.
    // Results are full paths with the names spelled as on the drive.
    vector<std::string> found = winsvc::list_matching("C:\\", "drive_icon*.ico");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (vector<std::string>{"C:\\DRIVE_ICON_old.ICO", "C:\\drive_icon.ico"}));
    // A drive that does not exist gives an empty list, not an error.
    EXPECT_TRUE(winsvc::list_matching("Q:\\", "*").empty());
    EXPECT_EQ(winsvc::join_path("C:\\ProgramData", "x"), "C:\\ProgramData\\x");
    // A root already ends in a backslash, so no second one is added.
    EXPECT_EQ(winsvc::join_path("E:\\", "x"), "E:\\x");
}

}  // namespace
