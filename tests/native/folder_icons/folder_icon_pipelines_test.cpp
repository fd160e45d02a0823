/*
 * Runs the folder-icon pipelines on a simulated machine and checks both what they tell the user
 * and what they leave behind. The fixture's run() hands a pipeline its status and done callbacks
 * and returns an Outcome with the progress lines, the success flag and the final message. The
 * tests hold that against the simulated disk, the recorded system calls and the locks. Files,
 * clock and recorded calls carry over from one job to the next within a test, so loops that need a
 * fresh machine call SetUp again, and some tests clear the recorded calls before the job they
 * judge.
 */
#include "folder_icons/folder_icon_pipelines.h"

#include <gtest/gtest.h>

#include "folder_icons_fixture.h"
#include "icon_images/picture.h"
#include "machine_snapshot.h"
#include "winsvc/folder_paths.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace {

using folder_icons::FOLDER_ICON_STORE;
using std::string;
using std::vector;

class FolderIconPipelines : public FolderIconsTest {
protected:
    // Gives back the finished Outcome, so a test can treat the callback-driven pipeline as a plain
    // function call. Without options the icon is hidden and kept in the store.
    Outcome apply(const string& folder_path, const string& source,
                  const folder_icons::FolderIconOptions& options = {}) {
        return run([&](auto status, auto done) {
            folder_icons::apply_folder_icon_pipeline(folder_path, source, options, status, done);
        });
    }
    Outcome remove(const string& folder_path) {
        return run([&](auto status, auto done) {
            folder_icons::remove_folder_icon_pipeline(folder_path, status, done);
        });
    }
    // What the user's temporary folder holds: the fixture's folder only, when a run left nothing.
    static vector<string> temporary_folder() { return os::list_folder(os::temp_folder()); }
    // Whether anything ended, started or restarted Explorer: taskkill, explorer.exe, the Restart Manager.
    static bool explorer_touched() {
        // A recorded call starts with its kind, and for "run" and "start" the program follows. The
        // kind is tested first because a call such as RmStartSession is recorded with one element
        // only, so reading a second would go past its end.
        for (const sim::Call& call : sim::calls()) {
            const bool tool =
                (call[0] == "run" || call[0] == "start") &&
                (call[1] == sim::TASKKILL || call[1] == sim::EXPLORER || call[1] == sim::TASKLIST);
            if (tool || call[0].starts_with("Rm")) return true;
        }
        return false;
    }
    // The last progress line of a successful apply or remove, without its time, which the tests
    // put in front.
    static constexpr const char* TOLD =
        "✅ Explorer told of the change (the folder and its parent): no restart";
};

TEST_F(FolderIconPipelines, ApplyFromAPictureConvertsItAndTellsExplorerWithoutARestart) {
    const Outcome outcome = apply("D:\\My Photos", png);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    // The full list is compared, so the order counts too: the icon is copied and hidden before
    // desktop.ini is created, and Explorer is told last, when everything it will read is in place.
    EXPECT_EQ(outcome.lines, (vector<string>{
                                 "[0.0s] Starting folder icon application...",
                                 "[0.0s] Converting image to ICO format...",
                                 "[0.0s] ✅ Image converted to ICO",
                                 "[0.0s] Setting folder icon...",
                                 "[0.0s] ✅ Copied icon to: " + stored,
                                 "[0.0s] ✅ Hidden icon file",
                                 "[0.0s] ✅ Created desktop.ini",
                                 "[0.0s] ✅ Set desktop.ini as hidden + system",
                                 "[0.0s] ✅ Set folder as system",
                                 string("[0.0s] ") + TOLD,
                             }));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(
        outcome.message,
        "✅ FOLDER ICON APPLIED SUCCESSFULLY!\n\nFolder: D:\\My Photos\nTime: 0.0s\n\n• desktop.ini created\n"
        "• Icon file hidden: Yes\n• Icon kept in the machine's store\n• Folder set as system\n"
        "• Icon visible in File Explorer");
    EXPECT_EQ(icon_images::open_picture(stored).width(), 256);
    EXPECT_EQ(temporary_folder(),
              vector<string>{"brisvale-test"});  // the converted icon went with its folder
    // Once desktop.ini is in place: the folder's item, then its parent's listing; nothing else.
    EXPECT_EQ(sim::calls("notify"), (vector<sim::Call>{{"notify", "0x2000", "0x1005", "D:\\My Photos"},
                                                       {"notify", "0x1000", "0x3005", "D:\\"}}));
    EXPECT_FALSE(explorer_touched());
    EXPECT_TRUE(sim::explorer_running());
}

TEST_F(FolderIconPipelines, AnIcoInAnyLetterCaseIsInstalledAsItIsWithEveryEntry) {
    // One image of its own at each size, as a coloured icon has: none is made again from another.
    std::vector<icon_images::Image> sizes;
    // The first colour channel is the side less one, so each size can be told from the others.
    // Less one because 256 does not fit a byte: it would wrap to 0, while 255 fits.
    for (const int side : icon_images::SIZES)
        sizes.push_back(icon_images::Image(side, side, {std::uint8_t(side - 1), 90, 40, 255}));
    // The upper-case ending must be recognised as an ICO, or the file would be sent through the
    // conversion.
    const string upper = folder + "\\OTHER.ICO";
    os::write_file(upper, icon_images::encode_ico_images(sizes));
    const Outcome outcome = apply("D:\\My Photos", upper, {.hide_files = false});
    // The second line is already the setting of the icon, so no conversion took place.
    EXPECT_EQ(outcome.lines[1], "[0.0s] Setting folder icon...");
    // Seven lines instead of the ten of a converted picture: the two about the conversion are
    // missing, and so is the one about hiding the icon file.
    EXPECT_EQ(outcome.lines.size(), 7u);
    EXPECT_TRUE(outcome.message.find("• Icon file hidden: No\n") != string::npos);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    // Equal bytes show that the icon was copied and not encoded again. The decoding below then
    // shows that the entries still hold their own pictures.
    EXPECT_EQ(os::read_file(stored), os::read_file(upper));
    EXPECT_EQ(icon_images::decode_ico_entries(os::read_file(stored)), sizes);
}

TEST_F(FolderIconPipelines, ADamagedIcoIsRefusedAndChangesNothing) {
    // Read before the loop, since the first pass overwrites the file and the second needs the good
    // bytes to cut short.
    const string good = os::read_file(icon);
    // Two kinds of damage: text with no icon structure at all, and a real icon missing its last 7
    // bytes, whose start still looks right. A check of the header alone would let the second one
    // through.
    for (const string& bytes : {string("not an icon"), good.substr(0, good.size() - 7)}) {
        os::write_file(icon, bytes);
        // Taken after the damaged bytes are written, so the comparison shows only what the
        // pipeline changed.
        const auto before = snapshot();
        const Outcome outcome = apply("D:\\My Photos", icon);
        EXPECT_FALSE(outcome.ok);
        // The refusal comes before the line about setting the icon, so nothing has been copied
        // that would have to be undone.
        EXPECT_EQ(outcome.lines, vector<string>{"[0.0s] Starting folder icon application..."});
        // Only the start and the end of the message are compared, which leaves open the detail in
        // brackets about what is wrong with the data.
        EXPECT_TRUE(outcome.message.starts_with("❌ Error: Cannot use '" + icon +
                                                "' as an icon: the ICO data is truncated or corrupt ("))
            << outcome.message;
        EXPECT_TRUE(outcome.message.ends_with(
            "\n\nIn apply_folder_icon_pipeline, checking the icon, while reading '" + icon + "'."))
            << outcome.message;
        EXPECT_EQ(changed(before, snapshot()), std::set<string>{});
        EXPECT_TRUE(sim::calls("notify").empty());
    }
}

TEST_F(FolderIconPipelines, ANonPictureEndsTheApplyAndLeavesTheFolderAlone) {
    os::write_file(png, "garbage");
    const Outcome outcome = apply("D:\\My Photos", png);
    // The line that reports a converted image is missing: the run ended inside the conversion.
    EXPECT_EQ(outcome.lines, (vector<string>{"[0.0s] Starting folder icon application...",
                                             "[0.0s] Converting image to ICO format..."}));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message,
              "❌ Error: Cannot open '" + png +
                  "': not a picture in a format that can be read\n\nIn apply_folder_icon_pipeline, the "
                  "conversion to ICO, while opening '" +
                  png + "'.");
    EXPECT_TRUE(os::list_folder("D:\\My Photos").empty());
    // A failed conversion has to clear up its temporary folder just as a successful one does.
    EXPECT_EQ(temporary_folder(), vector<string>{"brisvale-test"});
    EXPECT_FALSE(explorer_touched());
}

TEST_F(FolderIconPipelines, AFailingSetSaysWhyAndLeavesExplorerRunning) {
    // Each fault comes with the system's text for it, which must end the message so that the user
    // learns the actual cause.
    const struct {
        sim::Fault fault;
        const char* text;
    } cases[] = {
        {sim::Fault::sharing_violation,
         "The process cannot access the file because it is being used by another process."},
        {sim::Fault::disk_full, "There is not enough space on the disk."},
    };
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    for (const auto& c : cases) {
        // The first call that fails the run at desktop.ini.
        Outcome outcome;
        // Looks for the right call instead of fixing its number, which would shift with any change
        // in the pipeline. Call 1 fails in the first run, call 2 in the next, and so on, until a
        // failure names desktop.ini. Earlier failures, such as one while copying the icon, are
        // passed over. If none of the 99 runs fits, the last outcome goes on to the checks below
        // and fails them.
        for (long n = 1; n < 100; ++n) {
            // Each attempt needs a fresh machine, or the files of the run before would change
            // which call comes n-th.
            SetUp();
            sim::fail_call(n, c.fault);
            outcome = apply("D:\\My Photos", icon);
            // The checks below use the same simulated system, so a fault still waiting must not
            // strike them.
            sim::clear_faults();
            if (!outcome.ok && outcome.message.find("\\desktop.ini") != string::npos) break;
        }
        // The messages tell the story in order: the icon was copied and hidden, then desktop.ini
        // failed, then the new copy was deleted again. Without that last step, an icon that no
        // desktop.ini names would stay in the store.
        EXPECT_TRUE(outcome.message.starts_with("❌ Failed to apply icon:\n✅ Copied icon to: " + stored +
                                                "\n✅ Hidden icon file\n✅ Deleted the new icon file again: "
                                                "folder_icon_1800000000.ico\n❌ Error: "))
            << outcome.message;
        EXPECT_TRUE(outcome.message.ends_with(string(": ") + c.text)) << outcome.message;
        // Neither fault is a matter of rights, so advice about running as Administrator would
        // mislead.
        EXPECT_EQ(outcome.message.find("Administrator"), string::npos);
        EXPECT_TRUE(os::list_folder("D:\\My Photos").empty());
        EXPECT_FALSE(os::exists(stored));
        EXPECT_FALSE(explorer_touched());
    }
}

TEST_F(FolderIconPipelines, AFolderAnotherJobIsChangingIsLeftAlone) {
    // An icon is set first so that the refused remove would have something to delete. On a bare
    // folder the unchanged snapshot would prove little.
    ASSERT_TRUE(apply("D:\\My Photos", icon).ok);
    sim::hold_lock_elsewhere(winsvc::target_lock_name("D:\\My Photos"), true);
    // The apply above has left calls of its own on record. They are dropped so that the check
    // after the loop sees only the refused jobs.
    sim::clear_calls();
    const auto before = snapshot();
    // Any spelling of the folder is the same folder.
    for (const string given : {"D:\\My Photos", "d:/my photos/"}) {
        // The message is built from the resolved path, so d:/my photos/ must be refused in the
        // same words as D:\My Photos.
        const string busy = winsvc::busy_message(winsvc::resolved_folder_path(given));
        // Both jobs run before the first check, one after the other. The apply is given a picture,
        // and its single progress line shows that it is refused before any conversion starts.
        for (const Outcome& outcome : {apply(given, png), remove(given)}) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.message, busy);
            // The progress list gets only the first line of the refusal, while the final message
            // carries the whole text.
            EXPECT_EQ(outcome.lines, vector<string>{"[0.0s] " + busy.substr(0, busy.find('\n'))});
        }
    }
    EXPECT_TRUE(changed(before, snapshot()).empty());
    EXPECT_TRUE(sim::calls("run").empty());

    // Once the other holder lets go, the same removal succeeds, so it was the lock alone that
    // stopped it.
    sim::hold_lock_elsewhere(winsvc::target_lock_name("D:\\My Photos"), false);
    EXPECT_TRUE(remove("D:\\My Photos").ok);
    EXPECT_TRUE(sim::held_locks().empty());  // each job lets it go
}

TEST_F(FolderIconPipelines, RemoveTellsExplorerEvenWithNothingToRemove) {
    const Outcome outcome = remove("D:\\My Photos");
    // Nothing is removed, yet Explorer is still told, so a folder that shows an outdated icon is
    // drawn afresh.
    EXPECT_EQ(outcome.lines, (vector<string>{"[0.0s] Removing folder icon...", string("[0.0s] ") + TOLD}));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "No custom icon was found on D:\\My Photos: nothing was removed.");
    EXPECT_EQ(sim::calls("notify").size(), 2u);

    ASSERT_TRUE(apply("D:\\My Photos", icon).ok);
    // Drops the calls of the first removal and of the apply, so that the two notifications
    // expected below belong to the second removal.
    sim::clear_calls();
    const Outcome again = remove("D:\\My Photos");
    EXPECT_EQ(again.lines[1], "[0.0s] ✅ Removed desktop.ini");
    // Only the start of the number is compared, which leaves its last two digits open.
    EXPECT_TRUE(again.lines[2].starts_with("[0.0s] ✅ Removed icon file: folder_icon_18000000"));
    EXPECT_EQ(again.message, "✅ Folder icon removed successfully!");
    EXPECT_EQ(again.lines.back(), string("[0.0s] ") + TOLD);
    EXPECT_EQ(sim::calls("notify"), (vector<sim::Call>{{"notify", "0x2000", "0x1005", "D:\\My Photos"},
                                                       {"notify", "0x1000", "0x3005", "D:\\"}}));
    EXPECT_FALSE(explorer_touched());
}

class RestartExplorer : public FolderIconPipelines {
protected:
    // Unlike the other two pipelines, this one takes no folder: it acts on the Explorer of the
    // session.
    Outcome restart() {
        return run([&](auto status, auto done) { folder_icons::restart_explorer_pipeline(status, done); });
    }
    // The Restart Manager's calls and the tools started, in order.
    static vector<sim::Call> made() {
        // The recorded order is kept, because the order is what matters here: the icon cache may
        // be flushed only between the shutdown and the restart.
        vector<sim::Call> out;
        for (const sim::Call& call : sim::calls())
            if (call[0].starts_with("Rm") || call[0] == "start" || call[0] == "run") out.push_back(call);
        return out;
    }
};

TEST_F(RestartExplorer, AsksExplorerToCloseFlushesTheCacheAndBringsItBack) {
    // One of Explorer's icon cache files, planted so that the flush has something to delete.
    const string cache = "C:\\Users\\User\\AppData\\Local\\Microsoft\\Windows\\Explorer\\iconcache_32.db";
    // Cutting at the last backslash gives the folder that holds the cache file.
    os::create_folders(cache.substr(0, cache.rfind('\\')));
    os::write_file(cache, "x");
    const Outcome outcome = restart();
    // Both icon cache commands fall between RmShutdown and RmRestart, while Explorer is closed and
    // no longer holds the files. The session is ended last, since the restart relies on what it
    // recorded at the shutdown.
    EXPECT_EQ(made(), (vector<sim::Call>{{"RmStartSession"},
                                         {"RmRegisterResources", "4242"},
                                         {"RmShutdown", "0x0"},  // asked, never forced
                                         {"start", sim::IE4UINIT, "-show"},
                                         {"start", sim::IE4UINIT, "-ClearIconCache"},
                                         {"RmRestart"},
                                         {"RmEndSession"}}));
    EXPECT_FALSE(os::exists(cache));  // Explorer no longer held it
    EXPECT_EQ(outcome.lines,
              (vector<string>{
                  "[0.0s] Restarting Explorer through the Restart Manager (asked to close, never forced)...",
                  "[0.0s] ✅ Restart Manager: Explorer asked to close, and closed (process 4242)",
                  "[0.0s] ✅ Icon cache flushed while Explorer was closed",
                  "[0.0s] ✅ Restart Manager: Explorer started again with its windows",
              }));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "✅ Explorer restarted with its windows.\n\nTime: 0.0s");
    EXPECT_TRUE(sim::explorer_running());
    // One restart through the Restart Manager. The fallback that starts explorer.exe does not
    // count here, as the next test shows.
    EXPECT_EQ(sim::explorer_restarts(), 1);
}

TEST_F(RestartExplorer, SaysWhatTheRestartManagerDidNot) {
    // "script" sets how the simulated Restart Manager answers: an error code for the shutdown or
    // the restart, or a success that closes nothing. "lines" is written without the time in front,
    // because the same text is expected in the progress lines and in the final message.
    const struct {
        bool running;
        sim::RestartManagerScript script;
        vector<string> lines;   // after the first
        bool explorer_started;  // by us, without its windows
    } cases[] = {
        // A Restart Manager that cannot close processes, as a system without one: Explorer is left running.
        {true,
         {.shutdown = 120, .restart = 120},
         {"❌ Restart Manager: RmShutdown failed (120: This function is not supported on this system.); "
          "Explorer "
          "was asked to close and did not (process 4242)",
          "⚠️ Restart Manager: RmRestart failed (120: This function is not supported on this system.)"},
         false},
        // One that says it closed Explorer and did not, as Wine's does: nothing was restarted.
        {true,
         {.closes_nothing = true},
         {"❌ Restart Manager: RmShutdown returned success, but Explorer is still running (process 4242): it "
          "did "
          "not close"},
         false},
        // Closed but not brought back: the user is not left without a shell.
        {true,
         {.restart = 352},
         {"✅ Restart Manager: Explorer asked to close, and closed (process 4242)",
          "✅ Icon cache flushed while Explorer was closed",
          "❌ Restart Manager: RmRestart failed (352: Error 352.); starting explorer.exe instead, without its "
          "windows"},
         true},
        {false, {}, {"⚠️ No Explorer of this session was found running: nothing was restarted"}, false},
    };
    for (const auto& c : cases) {
        // Must come before the two calls below, which set up this case on a fresh machine.
        // Otherwise an Explorer stopped in one case could still be missing in the next.
        SetUp();
        sim::set_explorer_running(c.running);
        sim::script_restart_manager(c.script);
        const Outcome outcome = restart();
        EXPECT_FALSE(outcome.ok);
        // The opening line is the same whatever happens, so it is left out of the comparison.
        const vector<string> lines(outcome.lines.begin() + 1, outcome.lines.end());
        vector<string> expected;
        for (const string& line : c.lines) expected.push_back("[0.0s] " + line);
        EXPECT_EQ(lines, expected);
        string message = "❌ Explorer was not restarted:";
        // The final message repeats the progress lines in the same order but without their times,
        // so the user can see why even when the progress is gone.
        for (const string& line : c.lines) message += "\n" + line;
        EXPECT_EQ(outcome.message, message);
        // The cache commands are recorded as starts too, so only those of explorer.exe are
        // counted. One is expected only where the Restart Manager closed Explorer and failed to
        // bring it back.
        const auto starts = sim::calls("start");
        EXPECT_EQ(std::count(starts.begin(), starts.end(), sim::Call{"start", sim::EXPLORER}),
                  c.explorer_started ? 1 : 0);
        EXPECT_TRUE(sim::calls("run").empty());  // no taskkill, ever
        EXPECT_EQ(sim::explorer_restarts(), 0);
        // The user ends with what he began with. In the third case Explorer was closed in between,
        // and runs again only because explorer.exe was started directly.
        EXPECT_EQ(sim::explorer_running(), c.running);
    }
}

TEST_F(FolderIconPipelines, AFailingRemoveReportsItsMessages) {
    os::create_folders("D:\\My Photos\\desktop.ini");  // a folder cannot be deleted as a file
    const Outcome outcome = remove("D:\\My Photos");
    EXPECT_FALSE(outcome.ok);
    // The reason follows the heading on a line of its own, with the path that could not be deleted
    // and the system's own text.
    EXPECT_EQ(
        outcome.message,
        "❌ Failed to remove icon:\n❌ Error: Cannot delete 'D:\\My Photos\\desktop.ini': Access is denied.");
    // A removal that failed gives no reason to disturb Explorer either.
    EXPECT_FALSE(explorer_touched());
}

TEST_F(FolderIconPipelines, DiagnosticsOfAMissingFolderHaveFourLines) {
    // The report stops at the missing folder: attributes, desktop.ini and icon are left out, as
    // there is nothing to read them from.
    EXPECT_EQ(folder_icons::folder_diagnostics("D:\\Nope"),
              "=== Folder Diagnostics: D:\\Nope ===\nWindows        : 10\nAdmin rights   : YES\nFolder "
              "exists  : NO");
}

TEST_F(FolderIconPipelines, DiagnosticsEchoTheDesktopIniAndTheIconFile) {
    // Sets the icon directly, without the pipeline, since only the state on disk matters to the
    // report.
    ASSERT_TRUE(folder_icons::set_folder_icon("D:\\My Photos", icon).first);
    const string stored = FOLDER_ICON_STORE + "\\My_Photos\\folder_icon_1800000000.ico";
    // The lines of desktop.ini are repeated with two spaces in front, which sets them apart from
    // the report's own. The icon's path is then taken from them, and its place, attributes and
    // size are looked up on the disk.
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
                  "Icon place     : in the machine's store\n"
                  "Icon file      : EXISTS (HIDDEN)\n"
                  "Icon path      : " +
                  stored +
                  "\n"
                  "Icon size      : " +
                  winsvc::group_thousands(os::file_size(stored)) + " bytes");
}

TEST_F(FolderIconPipelines, DiagnosticsOfUnreadableOrIncompleteDesktopInis) {
    // In the first case the byte-order mark promises UTF-8, but E9 followed by a full stop is not
    // valid there, so the report gives an error and no content. In the second there is no mark, so
    // the same byte is read as é and comes out as C3 A9; the lone carriage return there also ends
    // a line. The third keeps its blank line as two spaces. The last names no icon, so the report
    // ends with the content.
    const struct {
        string bytes;
        string tail;
    } cases[] = {
        {"\xEF\xBB\xBFIconResource=C:\\caf\xE9.ico,0\r\n",
         "desktop.ini    : EXISTS\nError reading desktop.ini: 'D:\\My Photos\\desktop.ini' is not valid text "
         "behind its byte-order mark; left as it is"},
        // As Windows reads it, in the ANSI code page (ISO 8859-1 on the simulated machine).
        {"[.ShellClassInfo]\rIconResource=D:\\caf\xE9.ico,0",
         "desktop.ini    : EXISTS\n\n--- desktop.ini content ---\n  [.ShellClassInfo]\n  "
         "IconResource=D:\\caf\xC3\xA9.ico,0\n\nIcon place     : elsewhere\nIcon file      : MISSING - "
         "D:\\caf\xC3\xA9.ico"},
        {"[.ShellClassInfo]\r\n\r\nIconResource=D:\\gone.ico,0",
         "desktop.ini    : EXISTS\n\n--- desktop.ini content ---\n  [.ShellClassInfo]\n  \n  "
         "IconResource=D:\\gone.ico,0\n\n"
         "Icon place     : elsewhere\nIcon file      : MISSING - D:\\gone.ico"},
        {"[ViewState]\r\n", "desktop.ini    : EXISTS\n\n--- desktop.ini content ---\n  [ViewState]"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the file of the one before, so no fresh machine is needed between
        // them.
        os::write_file("D:\\My Photos\\desktop.ini", c.bytes);
        const string report = folder_icons::folder_diagnostics("D:\\My Photos");
        // Only the end of the report is compared, from the attributes on. That line shows no
        // letters, because the folder was never marked as system here.
        EXPECT_TRUE(report.ends_with("\nAttributes     : D:\\My Photos\n" + c.tail)) << report;
    }
}

}  // namespace
