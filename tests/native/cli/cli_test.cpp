/*
 * Runs the command line in-process against a simulated machine and checks three things: the exit
 * status, the two output streams, and what is left behind in files, registry and recorded system
 * calls. The fixture builds the same machine before each test, and commands within one test share
 * it, so an apply can be followed by a status or a remove. Most expected texts are exact, times
 * included, which works because the machine's clock is simulated too. Tests of refused commands
 * also check that the machine was left as it was, because a right message alone would not show
 * that.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/coloured_icon.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "machine_snapshot.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "version.h"
#include "winsvc/drive_services.h"
#include "winsvc/shell_services.h"

namespace {

using std::string;

// Listed after a command has run, to see that no entry starting with "brisvale-" was left behind.
const string TEMP = "C:\\Users\\User\\AppData\\Local\\Temp";
// The space in the name shows that a path stays one argument. The 4:3 shape matters to the pixel
// checks: fitted to a square icon it leaves bands above and below.
const string PICTURE = "C:\\Users\\User\\Pictures\\Logo 640x480.png";

// What one command gave back. Usage errors are expected in err, while a pipeline that fails
// partway reports in out.
struct Result {
    int status;
    string out, err;
};

class Cli : public ::testing::Test {
protected:
    // Builds the machine from nothing, so it can also be called in the middle of a test to give
    // each case a fresh start. The reset comes first because the steps after it set up the state
    // that the tests rely on.
    void SetUp() override {
        sim::reset();
        sim::set_admin(true);
        winsvc::init_win_ver();
        os::create_folders("C:\\ProgramData");
        drive_icons::init_ico_store();
        folder_icons::init_folder_icon_store();
        // Type 2 is Windows' removable drive, which decides both the "USB/Removable" in the
        // listing and the stock icon that the colour command takes.
        sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
        os::create_folders("C:\\Users\\User\\Pictures");
        // One opaque colour throughout, so a single pixel of the finished icon tells whether the
        // picture or the background is there.
        icon_images::save_png(icon_images::Image(640, 480, {220, 40, 40, 255}), PICTURE);
    }

    // Both streams are new for each call, so a Result holds the text of that one command. The
    // machine is not reset between calls: what one command installs, the next one finds.
    static Result cli(std::vector<string> args) {
        std::ostringstream out, err;
        const int status = cli::run(args, out, err);
        return {status, out.str(), err.str()};
    }

    // Counts line ends, so a last line without one would not be counted.
    static int lines(const string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// C: comes with the simulated machine and has no label. The label stands between two pairs of
// spaces, so an empty one leaves the four spaces after "C:\".
TEST_F(Cli, ListsDrivesAsTheDriveWindowDoes) {
    const Result r = cli({"drives"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "C:\\    (Local Disk) [SYSTEM]\nE:\\  STICK  (USB/Removable)\n");
}

// The drive is given as "e:" in lower case, and the files are then looked for under E:.
TEST_F(Cli, DriveApplyFramesThePictureAndRunsThePipeline) {
    const Result r = cli({"drive", "apply", "e:", PICTURE, "--background", "transparent"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("[0.0s] [1/16] Preparing... (drive-root mode)\n"));
    EXPECT_TRUE(r.out.find("[0.4s] [16/16] Done!  Finished in 0.4s\n✅ DRIVE ICON APPLIED SUCCESSFULLY!\n") !=
                string::npos);
    // The total guards against lines added or lost between the first and last step, which the two
    // checks above would not notice. A drive colour is held to the same number.
    EXPECT_EQ(lines(r.out), 33 + 11);
    EXPECT_EQ(r.err, "");

    // Fitted like the editor: the 640 × 480 picture fills the width, with clear bands above and below.
    const icon_images::Image icon = icon_images::open_picture("E:\\.icons\\drive_icon.ico");
    EXPECT_EQ(icon.width(), 256);
    // 640 × 480 scaled by 0.4 is 256 × 192, which leaves 64 rows: 32 above and 32 below. Row 8 is
    // therefore in the clear upper band and row 128 in the picture.
    EXPECT_EQ(icon.at(128, 8).a, 0);
    EXPECT_EQ(icon.at(128, 128), (icon_images::Rgba{220, 40, 40, 255}));
    // The temporary folder is gone again.
    for (const string& name : os::list_folder(TEMP)) EXPECT_FALSE(name.starts_with("brisvale-")) << name;
}

// A picture too large to show whole at 10 %, as a phone or a camera makes them, is framed whole: its
// blue left end is at the icon's left edge, not cut off with the rest outside a central crop.
TEST_F(Cli, APictureLargerThanTenPercentShowsIsFramedWhole) {
    // At 10 % this picture would be 400 pixels wide, and a central crop of 256 would start at
    // source column 720. The blue part ends at column 199, so it would be lost altogether.
    icon_images::Image wide(4000, 1000, {220, 40, 40, 255});
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 200; ++x) wide.at(x, y) = {30, 60, 230, 255};
    const string path = "C:\\Users\\User\\Pictures\\Panorama.png";
    icon_images::save_png(wide, path);
    const Result r = cli({"drive", "apply", "E:", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const icon_images::Image icon = icon_images::open_picture("E:\\.icons\\drive_icon.ico");
    // Shown whole, 4000 × 1000 becomes 256 × 64. The 200 blue columns shrink to about 12, so
    // column 4 is blue and column 128 is red.
    EXPECT_EQ(icon.at(4, 128), (icon_images::Rgba{30, 60, 230, 255}));
    EXPECT_EQ(icon.at(128, 128), (icon_images::Rgba{220, 40, 40, 255}));
    // The picture covers rows 96 to 159, so row 80 lies above it. No background was asked for,
    // which leaves the bands transparent.
    EXPECT_EQ(icon.at(128, 80).a, 0) << "the bands above and below the whole picture";
}

// Here the drive is a bare letter and the options follow the picture. The pixel that is clear with
// a transparent background, at row 8, has to be opaque white with this one.
TEST_F(Cli, DriveApplyEjectsAndUsesTheBackground) {
    const Result r = cli({"drive", "apply", "E", PICTURE, "--eject", "--background", "white"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.find("\nEjecting drive...\nEjected!\n") != string::npos);
    EXPECT_TRUE(r.out.ends_with("✅ Drive ejected successfully!\n"));
    EXPECT_EQ(icon_images::open_picture("E:\\.icons\\drive_icon.ico").at(128, 8),
              (icon_images::Rgba{255, 255, 255, 255}));
}

// Status 2 goes with a command that is refused as given, and its message ends with the hint about
// --help. Status 1 goes with a command that was understood but whose picture could not be opened,
// and that message has no hint.
TEST_F(Cli, FailuresAndTheirExitStatus) {
    const string missing = "C:\\Users\\User\\Pictures\\missing.png";
    // Starts with a line end because it closes the message line it is added to.
    const string hint = "\nRun 'brisvale-cli --help' to see every command.\n";
    const struct {
        std::vector<string> args;
        int status;
        string err;  // the whole of it, or its start when it ends in ": "
    } cases[] = {
        {{}, 2, "brisvale-cli: no command given" + hint},
        {{"paint"}, 2, "brisvale-cli: unknown command 'paint'" + hint},
        {{"drive"}, 2, "brisvale-cli: 'drive' needs a command: apply, colour, remove or diagnose" + hint},
        {{"folder"},
         2,
         "brisvale-cli: 'folder' needs a command: apply, apply-covers, colour, remove, diagnose or status" +
             hint},
        {{"drive", "apply", "Q:", PICTURE}, 2, "brisvale-cli: no drive Q: answers" + hint},
        {{"drive", "apply", "E"}, 2, "brisvale-cli: wrong number of arguments" + hint},
        {{"drive", "apply", "E", PICTURE, "--background", "pink"},
         2,
         "brisvale-cli: unknown background 'pink'" + hint},
        {{"drive", "remove", "E", "--eject"}, 2, "brisvale-cli: unknown option '--eject'" + hint},
        {{"drive", "format", "E"},
         2,
         "brisvale-cli: unknown drive command 'format': use apply, colour, remove or diagnose" + hint},
        {{"folder", "status", "C:\\Nope"}, 2, "brisvale-cli: no folder 'C:\\Nope'" + hint},
        {{"drive", "apply", "E", missing}, 1, "Cannot open image:\nCannot open '" + missing + "': "},
        {{"drive", "apply", "E", "C:\\Users"},
         1,
         "Cannot open image:\n'C:\\Users' is a folder, not a picture\n"},
    };
    // An expected text ending in ": " is compared as a start, because what follows is the system's
    // own wording of the error. The other texts must match to the last character.
    for (const auto& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.ends_with(": "))
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
    }
    // The cases run one after another on the same machine, so this one check covers them together,
    // including those that name the valid drive E.
    EXPECT_FALSE(os::exists("E:\\.icons"));
}

// Accepted spellings are a letter of either case, alone, with a colon, or with a colon and one
// backslash. A second backslash, a forward slash or a second colon is already too much.
TEST_F(Cli, ADriveIsItsLetterAndNothingElse) {
    // D: has to exist, or "Data" might be turned down for want of a drive and not for its
    // spelling.
    sim::add_drive({.letter = 'D', .type = 3});
    // Diagnose repeats the drive in its heading, which shows that the six spellings come out as
    // the same "E:\".
    for (const string drive : {"e", "E", "e:", "E:", "e:\\", "E:\\"}) {
        const Result r = cli({"drive", "diagnose", drive});
        EXPECT_EQ(r.status, 0) << drive << r.err;
        EXPECT_TRUE(r.out.starts_with("=== Drive Diagnostics: E:\\ ===\n")) << drive;
    }
    // Once only the first letter counted: "Data" was D:, "CC" and "C:\Windows" were C:.
    for (const string drive :
         {"Data", "CC", "C:\\Windows", "E:\\\\", "E:/", "E::", ":", "", "1", "\xC3\x89:"}) {
        // Remove is used because a wrongly accepted name would do damage here: the registry calls
        // checked at the end would then show a deletion. "\xC3\x89:" is a letter outside A to Z
        // that takes two bytes in UTF-8.
        const Result r = cli({"drive", "remove", drive});
        EXPECT_EQ(r.status, 2) << drive;
        EXPECT_EQ(r.err, "brisvale-cli: '" + drive + "' is not a drive: give its letter, as E, E: or E:\\\n" +
                             "Run 'brisvale-cli --help' to see every command.\n");
        EXPECT_TRUE(r.out.empty()) << drive;
    }
    EXPECT_TRUE(sim::calls("RegDeleteKeyW").empty());
}

// Different spellings of one folder must lead to the same place in the store, and spellings of a
// root must be recognised before anything is written there.
TEST_F(Cli, FolderPathsAreMadeCanonicalAndARootIsNoFolder) {
    os::create_folders("E:\\My Photos");
    // The store names its subfolder after the folder itself, with the space turned into an
    // underscore: "My Photos" gives "My_Photos".
    const string stored = folder_icons::FOLDER_ICON_STORE + "\\My_Photos\\";
    // Gives the "." among the spellings below its meaning.
    sim::set_current_folder("E:\\My Photos");
    // "E:\x" is never created, so the ".." after it has to be resolved from the text of the path
    // and not by looking for the folder.
    for (const string given : {"E:\\x\\..\\My Photos", "E:\\My Photos\\", "e:/My Photos", ".",
                               "\\\\?\\E:\\My Photos", "\\\\.\\E:\\My Photos\\"}) {
        Result r = cli({"folder", "apply", given, PICTURE});
        EXPECT_EQ(r.status, 0) << given << r.err;
        EXPECT_NE(r.out.find("] ✅ Copied icon to: " + stored + "folder_icon_"), string::npos)
            << given << r.out;
        // Removing with the same spelling shows that it leads to the folder just written to, and
        // leaves that folder without an icon for the next spelling.
        r = cli({"folder", "remove", given});
        EXPECT_EQ(r.status, 0) << given;
        EXPECT_NE(r.out.find("] ✅ Removed desktop.ini\n"), string::npos) << given << r.out;
    }
    const struct {
        string given, root;
    } roots[] = {{"E:\\", "E:\\"},      {"E:\\x\\..", "E:\\"},   {"e:/", "e:\\"},    {"\\\\?\\E:\\", "E:\\"},
                 {"\\\\?\\E:", "E:\\"}, {"\\\\.\\E:\\", "E:\\"}, {"//?/e:/", "e:\\"}};
    for (const auto& [given, root] : roots) {
        for (const char* action : {"apply", "remove", "diagnose", "status"}) {
            std::vector<string> args = {"folder", action, given};
            // Without its picture, apply would have too few arguments, and could be refused for
            // that instead of for the root.
            if (string(action) == "apply") args.push_back(PICTURE);
            const Result r = cli(args);
            EXPECT_EQ(r.status, 2) << given << " " << action;
            EXPECT_TRUE(
                r.err.starts_with("brisvale-cli: '" + root +
                                  "' is a drive's root, not a folder: use the drive commands for it\n"))
                << r.err;
        }
    }
    EXPECT_FALSE(os::exists("E:\\desktop.ini"));
}

// Windows drops a final dot or space and opens a device for its names: such a folder is refused
// with the reason, and the folder Windows would have taken instead is left alone.
TEST_F(Cli, AFolderWindowsWouldTakeForAnotherIsRefused) {
    // The folder is given an icon first, so that its desktop.ini can show whether a refused
    // spelling reached it after all. The ASSERT stops the test if that icon was not set, since the
    // comparison at the end would then prove nothing.
    os::create_folders("E:\\My Photos");
    ASSERT_EQ(cli({"folder", "apply", "E:\\My Photos", PICTURE}).status, 0);
    const string ini = os::read_file("E:\\My Photos\\desktop.ini");
    // The message quotes the path with its final dot or space and then names what Windows would
    // open instead. The "\\?\" spelling with ".." has its own message, unlike "E:\x\.." in the
    // test above, which is resolved and then refused as a root.
    const struct {
        string given, message;
    } cases[] = {
        {"E:\\My Photos.",
         "'E:\\My Photos.' ends with a dot, which Windows drops: it would take it for 'E:\\My Photos'"},
        {"E:\\My Photos \\",
         "'E:\\My Photos \\' ends with a space, which Windows drops: it would take it for "
         "'E:\\My Photos'"},
        {"\\\\?\\E:\\My Photos\\..",
         "'\\\\?\\E:\\My Photos\\..' would not stay one folder: Windows takes "
         "'E:\\My Photos\\..' for 'E:\\'"},
        {"E:\\My Photos\\NUL", "'E:\\My Photos\\NUL' is the device NUL to Windows, not a folder"},
        {"\\\\server\\share\\",
         "'\\\\server\\share\\' is a network share's root, not a folder, and has no drive letter"},
    };
    for (const auto& [given, message] : cases) {
        for (const char* action : {"apply", "remove", "status"}) {
            std::vector<string> args = {"folder", action, given};
            if (string(action) == "apply") args.push_back(PICTURE);
            const Result r = cli(args);
            EXPECT_EQ(r.status, 2) << given << " " << action;
            EXPECT_EQ(r.err,
                      "brisvale-cli: " + message + "\nRun 'brisvale-cli --help' to see every command.\n");
            EXPECT_EQ(r.out, "") << given << " " << action;
        }
    }
    // The first two spellings would have landed in this folder, and the one ending in ".." in the
    // drive's root, so both places are checked.
    EXPECT_EQ(os::read_file("E:\\My Photos\\desktop.ini"), ini);
    EXPECT_FALSE(os::exists("E:\\desktop.ini"));
}

// An icon that cannot be replaced must survive as it was. The pipeline's error and the list of
// what it put back are part of its progress output, so they are looked for in out and not in err.
TEST_F(Cli, APipelineFailureExitsWithOne) {
    ASSERT_EQ(cli({"drive", "apply", "E", PICTURE}).status, 0);
    const string before = os::read_file("E:\\.icons\\drive_icon.ico");
    sim::hold_open("E:\\.icons\\drive_icon.ico");  // another program holds the icon
    // A black background would make a different icon from the first, with its clear bands. With
    // the same options, unchanged bytes would not tell a file put back from a file replaced.
    const Result r = cli({"drive", "apply", "E", PICTURE, "--background", "black"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.find("\n❌ Error: Cannot copy '") != string::npos) << r.out;
    EXPECT_TRUE(r.out.find("\n\nPut back as they were: ") != string::npos) << r.out;
    EXPECT_EQ(os::read_file("E:\\.icons\\drive_icon.ico"), before);
}

// Without administrator rights the icon is set for this user, which is no failure.
TEST_F(Cli, AStandardUsersDriveApplySucceedsForThisUser) {
    // The rights are taken away after SetUp has prepared the icon stores as an administrator, so
    // it is the apply itself that meets the lack of them.
    sim::set_admin(false);
    const Result r = cli({"drive", "apply", "E", PICTURE});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.find("• Registry updated (for this user; Restart as Admin to set it for everyone)\n") !=
                string::npos)
        << r.out;
}

TEST_F(Cli, DriveRemoveAndDiagnose) {
    ASSERT_EQ(cli({"drive", "apply", "E", PICTURE}).status, 0);
    Result r = cli({"drive", "diagnose", "E:\\"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("=== Drive Diagnostics: E:\\ ===\n"));
    // An administrator's apply leaves its copy in ProgramData and none in the user's own place.
    // These two lines of the report tell the two kinds of installation apart.
    EXPECT_TRUE(r.out.ends_with("\n\nProgramData ico: EXISTS\nThis user's ico: missing\n"));
    r = cli({"drive", "remove", "E"});
    EXPECT_EQ(r.status, 0);
    // The count is exact, so a new trace left by apply, or one that remove no longer clears, shows
    // up here.
    EXPECT_TRUE(
        r.out.ends_with("✅ Icon removed from E:\\\n9 item(s) cleaned up.\n\nThe default Windows drive icon "
                        "has been restored.\n"));
}

// Takes one folder through apply, status, diagnose and remove. Each step reads what the one before
// left on the machine, so their order matters.
TEST_F(Cli, FolderCommands) {
    os::create_folders("E:\\Holiday Photos");
    Result r = cli({"folder", "apply", "E:\\Holiday Photos", PICTURE, "--no-hide", "--background", "circle"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.find("[0.0s] Converting image to ICO format...\n") != string::npos);
    EXPECT_TRUE(r.out.find("• Icon file hidden: No\n") != string::npos);
    r = cli({"folder", "status", "E:\\Holiday Photos"});
    // Compared as a start because the rest of the icon's file name is made up by the apply.
    EXPECT_TRUE(r.out.starts_with("Custom icon: folder_icon_")) << r.out;
    r = cli({"folder", "diagnose", "E:\\Holiday Photos"});
    EXPECT_TRUE(r.out.find("\n--- desktop.ini content ---\n  [.ShellClassInfo]\n") != string::npos) << r.out;
    r = cli({"folder", "remove", "E:\\Holiday Photos"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("✅ Folder icon removed successfully!\n"));
    EXPECT_EQ(cli({"folder", "status", "E:\\Holiday Photos"}).out, "No custom icon\n");
    // Explorer is told, never restarted, unless asked.
    EXPECT_TRUE(sim::calls("RmStartSession").empty());
    EXPECT_EQ(sim::explorer_restarts(), 0);
}

// With --inside, the icon file lies in the folder it belongs to and the shared store is not used.
// The three commands that install folder icons are each tried with it.
TEST_F(Cli, InsideKeepsEachFoldersIconInTheFolder) {
    const struct {
        std::vector<string> args;
        std::vector<string> folders;
    } cases[] = {
        {{"folder", "apply", "E:\\Albums\\A", "E:\\Albums\\B", PICTURE, "--inside"},
         {"E:\\Albums\\A", "E:\\Albums\\B"}},
        {{"folder", "colour", "E:\\Albums\\A", "teal", "--inside"}, {"E:\\Albums\\A"}},
        {{"folder", "apply-covers", "E:\\Albums", "--inside"}, {"E:\\Albums\\B"}},
    };
    for (const auto& c : cases) {
        // Each case needs a machine without the icons of the one before, or the status read below
        // might be that of an earlier command.
        SetUp();
        for (const char* folder : {"E:\\Albums\\A", "E:\\Albums\\B"}) os::create_folders(folder);
        // B alone gets a picture, so apply-covers is expected to set an icon there and not on A.
        // The file holds PNG data under a .jpg name: it has to be recognised by its contents.
        icon_images::save_png(icon_images::Image(48, 48, {30, 60, 230, 255}), "E:\\Albums\\B\\cover.jpg");
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("• Icon kept inside the folder"), string::npos) << r.out;
        for (const string& folder : c.folders) {
            const auto [icon, status] = folder_icons::get_folder_icon_status(folder);
            // The full file name can be expected because the machine, and with it whatever the
            // name is made from, starts the same in each case.
            EXPECT_EQ(icon, folder + "\\brisvale_icon_1800000000.ico") << c.args[1];
            EXPECT_EQ(status, "Custom icon: brisvale_icon_1800000000.ico") << c.args[1];
        }
        // SetUp has already initialised the store, so this also shows that initialising does not
        // create the folder.
        EXPECT_FALSE(os::exists(folder_icons::FOLDER_ICON_STORE)) << c.args[1];
    }
}

TEST_F(Cli, FolderCommandsRestartExplorerOnlyWhenAsked) {
    os::create_folders("E:\\Holiday Photos");
    Result r = cli({"folder", "apply", "E:\\Holiday Photos", PICTURE, "--restart-explorer"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The apply's outcome, then the restart's lines and outcome.
    const std::size_t applied = r.out.find("• Icon visible in File Explorer\n");
    const std::size_t restarted =
        r.out.find("] ✅ Restart Manager: Explorer started again with its windows\n");
    // The order is checked by position. A missing restart line would give npos, the largest value,
    // and pass this comparison, which is why the next line asks for it separately. A missing apply
    // line fails here.
    EXPECT_LT(applied, restarted) << r.out;
    EXPECT_NE(restarted, string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("✅ Explorer restarted with its windows.\n\nTime: 0.0s\n")) << r.out;
    EXPECT_EQ(sim::explorer_restarts(), 1);

    // A restart that fails fails the command, the icon gone all the same.
    sim::script_restart_manager({.shutdown = 120, .restart = 120});
    r = cli({"folder", "remove", "--restart-explorer", "E:\\Holiday Photos"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("✅ Folder icon removed successfully!\n"), string::npos) << r.out;
    EXPECT_NE(r.out.find("\n❌ Explorer was not restarted:\n❌ Restart Manager: RmShutdown failed (120: "),
              string::npos)
        << r.out;
    // The failed restart does not undo the removal: status 1 speaks for the whole command, while
    // the folder has already lost its icon.
    EXPECT_EQ(cli({"folder", "status", "E:\\Holiday Photos"}).out, "No custom icon\n");

    // Not asked for where a pipeline failed, and no option of the other commands.
    sim::clear_calls();
    EXPECT_EQ(cli({"folder", "remove", "E:\\Nope", "--restart-explorer"}).status, 2);
    EXPECT_EQ(cli({"folder", "status", "E:\\Holiday Photos", "--restart-explorer"}).status, 2);
    EXPECT_EQ(cli({"drive", "remove", "E", "--restart-explorer"}).status, 2);
    EXPECT_TRUE(sim::calls("RmStartSession").empty());
}

// Looks for the words and not for the whole text, so the help can be reworded as long as each
// command and option is still named.
TEST_F(Cli, HelpDescribesEveryCommand) {
    const Result r = cli({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"drives",       "drive apply",   "drive remove",       "drive diagnose",
                             "folder apply", "folder remove", "folder diagnose",    "folder status",
                             "--eject",      "--no-hide",     "--restart-explorer", "--background",
                             "--inside",     "shell install", "shell uninstall",    "shell status",
                             "--version",    "drive colour",  "folder colour",      "--picture",
                             "#rrggbb"})
        EXPECT_NE(r.out.find(word), string::npos) << word;
    // Every colour of the palette, by its name.
    for (const icon_images::NamedColour& colour : icon_images::PALETTE)
        EXPECT_NE(r.out.find(string(" ") + colour.name), string::npos) << colour.name;
}

// The expected icons are computed here with the same recolouring functions, so the test is about
// what the command installs and not about particular shades. "Teal" is given with a capital and
// has to mean the same as "teal".
TEST_F(Cli, FolderColourInstallsWindowsOwnFolderIconInTheColour) {
    os::create_folders("E:\\Work");
    const std::vector<icon_images::Image> folder = icon_images::system_icon(os::StockIcon::folder);
    Result r = cli({"folder", "colour", "E:\\Work", "Teal"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The apply's own lines and outcome; a ready icon needs no conversion.
    EXPECT_TRUE(
        r.out.starts_with("[0.0s] Starting folder icon application...\n[0.0s] Setting folder icon...\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("• Folder set as system\n• Icon visible in File Explorer\n")) << r.out;
    // Finds the installed icon through the status text, because its file name is not known
    // beforehand: it takes the name from "folder_icon_" up to the line end, or to the end of the
    // text if there is none. Called anew after each apply, since the name may have changed.
    const auto stored_entries = [] {
        const string status = folder_icons::get_folder_icon_status("E:\\Work").second;
        const string name = status.substr(status.find("folder_icon_"));
        return icon_images::decode_ico_entries(
            os::read_file(folder_icons::FOLDER_ICON_STORE + "\\Work\\" + name.substr(0, name.find('\n'))));
    };
    // Every size is the system's own, recoloured: none resized from another.
    EXPECT_EQ(stored_entries(), icon_images::coloured_icon(folder, icon_images::parse_colour("teal")));

    // With a picture, framed as apply frames it, on the folder's front from 24 pixels up.
    r = cli({"folder", "colour", "E:\\Work", "#3366cc", "--picture", PICTURE, "--no-hide"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.find("• Icon file hidden: No\n") != string::npos) << r.out;
    const std::vector<icon_images::Image> entries = stored_entries();
    const std::vector<icon_images::Image> plain = icon_images::coloured_icon(folder, {0x33, 0x66, 0xcc});
    // Must hold before the loop below, which uses one index for both lists.
    ASSERT_EQ(entries.size(), plain.size());
    // The first entry is the largest one. This point lies on the folder's front, where the red of
    // the picture has to cover the folder's blue.
    EXPECT_EQ(entries[0].at(128, 158), (icon_images::Rgba{220, 40, 40, 255}));
    // An entry equals the plain coloured folder exactly when its size is too small for a picture.
    // Both directions count: a small size with a picture fails, and so does a large one without.
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i] == plain[i], icon_images::SIZES[i] < icon_images::SMALLEST_WITH_PICTURE)
            << icon_images::SIZES[i];
    for (const string& name : os::list_folder(TEMP)) EXPECT_FALSE(name.starts_with("brisvale-")) << name;
}

// The stock icon is chosen by the type of the drive: E is removable and asks for 7, F is fixed and
// asks for 8.
TEST_F(Cli, DriveColourTakesTheIconOfItsKindOfDrive) {
    sim::add_drive({.letter = 'F', .type = 3, .label = "DATA"});
    const struct {
        const char* drive;
        const char* kind;  // SHSTOCKICONID
        os::StockIcon icon;
    } cases[] = {{"E", "7", os::StockIcon::drive_removable}, {"F:", "8", os::StockIcon::drive_fixed}};
    for (const auto& c : cases) {
        // The comparison below takes the whole list of calls, so those of the previous drive have
        // to go first.
        sim::clear_calls();
        const Result r = cli({"drive", "colour", c.drive, "ORANGE"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Equal to a list of one: the icon is asked for once, and for no other kind of drive.
        EXPECT_EQ(sim::calls("SHGetStockIconInfo"), (std::vector<sim::Call>{{"SHGetStockIconInfo", c.kind}}));
        // The sixteen steps and the outcome, as drive apply reports them.
        EXPECT_TRUE(r.out.find("[16/16] Done!  Finished in 0.4s\n✅ DRIVE ICON APPLIED SUCCESSFULLY!\n") !=
                    string::npos)
            << r.out;
        EXPECT_EQ(lines(r.out), 33 + 11);
        // The expected path is built from the first character, which turns "F:" into "F" before
        // ":\" is added.
        EXPECT_EQ(icon_images::decode_ico_entries(
                      os::read_file(string(1, c.drive[0]) + ":\\.icons\\drive_icon.ico")),
                  icon_images::coloured_icon(icon_images::system_icon(c.icon),
                                             icon_images::parse_colour("orange")));
    }
    // The option for the background is accepted here because a picture comes with it; the next
    // test has the same option refused without one.
    const Result r =
        cli({"drive", "colour", "E", "red", "--eject", "--picture", PICTURE, "--background", "white"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("✅ Drive ejected successfully!\n")) << r.out;
}

// Covers a bad colour, missing or misplaced options, a missing folder, a picture that is not there
// and a system icon that cannot be read. None of them may leave a file or a registry value behind.
TEST_F(Cli, ColourFailuresChangeNothing) {
    os::create_folders("E:\\Work");
    const string missing = "C:\\Users\\User\\Pictures\\missing.png";
    const string hint = "\nRun 'brisvale-cli --help' to see every command.\n";
    // Taken from the palette itself, so adding a colour does not break the two messages that list
    // the names.
    const string names = icon_images::palette_names();
    const struct {
        std::vector<string> args;
        int status;
        string err;  // the whole of it, or its start when it ends in ": "
    } cases[] = {
        {{"folder", "colour", "E:\\Work", "reddish"},
         2,
         "brisvale-cli: 'reddish' is not a colour: give #rrggbb or one of " + names + hint},
        {{"drive", "colour", "E", "#12345"},
         2,
         "brisvale-cli: '#12345' is not a colour: give #rrggbb or one of " + names + hint},
        {{"folder", "colour", "E:\\Work"}, 2, "brisvale-cli: wrong number of arguments" + hint},
        {{"folder", "colour", "E:\\Work", "red", "--picture"},
         2,
         "brisvale-cli: --picture needs a file" + hint},
        {{"drive", "colour", "E", "red", "--background", "white"},
         2,
         "brisvale-cli: --background goes with --picture" + hint},
        {{"drive", "colour", "E", "red", "--no-hide"}, 2, "brisvale-cli: unknown option '--no-hide'" + hint},
        {{"folder", "apply", "E:\\Work", PICTURE, "--picture", PICTURE},
         2,
         "brisvale-cli: unknown option '--picture'" + hint},
        {{"folder", "colour", "E:\\Nope", "red"}, 2, "brisvale-cli: no folder 'E:\\Nope'" + hint},
        {{"drive", "colour", "E", "red", "--picture", missing},
         1,
         "Cannot open image:\nCannot open '" + missing + "': "},
    };
    for (const auto& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.ends_with(": "))
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        // Nothing is printed even with status 1: the picture is opened before the pipeline begins,
        // so no progress line has appeared yet.
        EXPECT_EQ(r.out, "");
    }
    // Windows' own icon that cannot be read.
    sim::fail_stock_icon(os::error_file_not_found);
    const Result r = cli({"folder", "colour", "E:\\Work", "red"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Cannot read Windows' own icon: SHGetStockIconInfo: ")) << r.err;
    // These three checks look back over the whole test: no icon on the drive, no desktop.ini in
    // the folder and nothing written to the registry.
    EXPECT_FALSE(os::exists("E:\\.icons"));
    EXPECT_TRUE(os::list_folder("E:\\Work").empty());
    EXPECT_TRUE(sim::calls("RegSetValueExW").empty());
}

TEST_F(Cli, VersionAndTheRightClickMenuEntry) {
    EXPECT_EQ(cli({"--version"}).out, "brisvale-cli " BRISVALE_VERSION "\n");

    // The entry starts the brisvale.exe beside the command-line program.
    const string folder = "C:\\Tools\\Brisvale 13";
    os::create_folders(folder);
    // Tells the simulated machine where the running program lies. The menu entry is for the
    // brisvale.exe in that same folder, which does not exist yet.
    sim::set_program(folder + "\\brisvale-cli.exe", {"brisvale-cli.exe", "shell", "install"});
    Result r = cli({"shell", "install"});
    EXPECT_EQ(r.status, 1);
    // The command was given correctly, so the status is 1 and the message comes without the hint
    // about --help.
    EXPECT_EQ(r.err,
              "brisvale-cli: " + folder + "\\brisvale.exe is not there: the entry would start nothing\n");
    EXPECT_EQ(cli({"shell", "status"}).out, "Not installed.\n");

    // Two bytes are enough for install to accept it: the file has to be there, but it is not
    // started.
    os::write_file(folder + "\\brisvale.exe", "MZ");
    r = cli({"shell", "install"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✅ Explorer's right-click menu entry installed for " + folder + "\\brisvale.exe\n");
    EXPECT_EQ(cli({"shell", "status"}).out, "Installed for " + folder + "\\brisvale.exe.\n");
    // Installed, then removed, then not there to remove: the three answers depend on each other in
    // this order.
    EXPECT_EQ(cli({"shell", "uninstall"}).out, "✅ Explorer's right-click menu entry removed\n");
    EXPECT_EQ(cli({"shell", "uninstall"}).out, "Not installed: nothing to remove.\n");

    for (const std::vector<string>& bad :
         {std::vector<string>{"shell"}, {"shell", "add"}, {"shell", "install", "x"}}) {
        r = cli(bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("brisvale-cli: ")) << r.err;
    }
}

TEST_F(Cli, TheRightClickMenuLeavesAnotherProgramsEntryAlone) {
    const string folder = "C:\\Tools\\Brisvale 13";
    os::create_folders(folder);
    os::write_file(folder + "\\brisvale.exe", "MZ");
    sim::set_program(folder + "\\brisvale-cli.exe", {"brisvale-cli.exe", "shell", "install"});
    // Writes another program's command as the default value of one menu key, in the current user's
    // classes.
    const auto plant = [](const string& key) {
        sim::registry_set(os::Hive::current_user, "Software\\Classes\\" + key + "\\command", "",
                          "\"other.exe\" --x \"%V\"");
    };
    const string skipped =
        "⏩ Drive\\shell\\Brisvale belongs to another program (\"other.exe\" --x \"%V\"); left alone.\n";
    plant("Drive\\shell\\Brisvale");

    Result r = cli({"shell", "install"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One of the three places is taken, so the entry goes into the other two. That still counts as
    // success, with the skipped place named first.
    EXPECT_EQ(r.out, skipped + "✅ Explorer's right-click menu entry installed for " + folder +
                         "\\brisvale.exe (2 of 3 places)\n");
    // Uninstall passes over the same place again. The second uninstall finds the foreign entry and
    // none of its own, which gives a different text from a machine with no entry at all.
    EXPECT_EQ(cli({"shell", "uninstall"}).out, skipped + "✅ Explorer's right-click menu entry removed\n");
    EXPECT_EQ(cli({"shell", "uninstall"}).out, skipped + "Nothing of ours was installed: nothing removed.\n");

    // The first planted entry is still there, left alone by install and uninstall, so these two
    // fill the remaining places.
    plant("Directory\\shell\\Brisvale");
    plant("Directory\\Background\\shell\\Brisvale");
    r = cli({"shell", "install"});
    EXPECT_EQ(r.status, 1);
    // One skipped line for each of the three places, and no line that claims success.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_EQ(r.err, "brisvale-cli: nothing installed: another program's entry is in every place\n");
}

TEST_F(Cli, SeveralFoldersTakeOneIconAndOneThatFailsFailsTheCommand) {
    const std::vector<string> albums = {"E:\\Music\\Album A", "E:\\Music\\Album B", "E:\\Music\\Album C"};
    for (const string& album : albums) os::create_folders(album);
    // Makes the second of three folders fail, so the test can tell going on after a failure from
    // stopping at it.
    sim::deny_access(albums[1] + "\\desktop.ini");
    Result r = cli({"folder", "apply", albums[0], albums[1], albums[2], PICTURE, "--no-hide"});
    EXPECT_EQ(r.status, 1) << r.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(r.out.find("] [" + std::to_string(i + 1) + "/3] " + albums[i] + "\n"), string::npos)
            << r.out;
    // The summary names the folder that failed with its reason, while the check stops at "Cannot "
    // and leaves the rest of the wording open.
    EXPECT_NE(r.out.find("\n❌ Icon applied to 2 of 3 folders; not to:\n• " + albums[1] + ": Cannot "),
              string::npos)
        << r.out;
    const auto status = [&](const string& folder) { return cli({"folder", "status", folder}).out; };
    EXPECT_TRUE(status(albums[0]).starts_with("Custom icon: "));
    EXPECT_EQ(status(albums[1]), "No custom icon\n");
    EXPECT_TRUE(status(albums[2]).starts_with("Custom icon: "));

    r = cli({"folder", "remove", albums[0], albums[1], albums[2]});
    EXPECT_EQ(r.status, 0) << r.out;
    // The album that never got its icon is counted as having none, which is not a failure: the
    // command ends with 0 although access to its desktop.ini is still denied.
    EXPECT_TRUE(r.out.ends_with("✅ Folder icons removed from all 3 folders (1 had no custom icon)!\n"))
        << r.out;
    EXPECT_EQ(status(albums[0]), "No custom icon\n");

    // Every folder must be there before anything is done.
    const auto before = snapshot();
    r = cli({"folder", "apply", albums[0], "E:\\Nope", PICTURE});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brisvale-cli: no folder 'E:\\Nope'\nRun 'brisvale-cli --help' to see every command.\n");
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

TEST_F(Cli, ApplyCoversWalksToItsDepthEntersNoLinkAndADryRunChangesNothing) {
    namespace fs = std::filesystem;
    for (const char* path :
         {"E:\\Music\\Album A", "E:\\Music\\Album B", "E:\\Music\\Box\\Disc 1", "E:\\Elsewhere"})
        os::create_folders(path);
    const icon_images::Image cover(48, 48, {30, 60, 230, 255});
    // The name is matched without regard to case, and the output shows it as it is spelled on the
    // disk.
    icon_images::save_png(cover, "E:\\Music\\Album A\\Cover.JPG");
    icon_images::save_png(cover, "E:\\Music\\Box\\Disc 1\\folder.png");
    icon_images::save_png(cover, "E:\\Elsewhere\\cover.jpg");
    // Made directly in the host's file system, through the host paths behind the simulated ones.
    // The target holds a cover, so a walk that followed the link would list it and change it.
    fs::create_directory_symlink(sim::host_path("E:\\Elsewhere"), sim::host_path("E:\\Music\\Linked"));
    // The common part of two messages: the dry run ends it with "would be skipped" and the real
    // run with "skipped".
    const string none = "    ⏩ No folder.jpg, cover.jpg, front.jpg, album.jpg, folder.png or cover.png: ";

    // Taken before the dry runs and used again after the real one, so the last comparison covers
    // the three commands together.
    const auto before = snapshot();
    Result r = cli({"folder", "apply-covers", "E:\\Music", "--dry-run", "--depth", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Depth 2 reaches "Disc 1" inside "Box". The link would have been a fifth folder, and the
    // total of 4 shows that it is not counted.
    EXPECT_EQ(r.out,
              "[1/4] E:\\Music\\Album A\n    Would use Cover.JPG\n"
              "[2/4] E:\\Music\\Album B\n" +
                  none +
                  "would be skipped\n"
                  "[3/4] E:\\Music\\Box\n" +
                  none +
                  "would be skipped\n"
                  "[4/4] E:\\Music\\Box\\Disc 1\n    Would use folder.png\n"
                  "Dry run: 2 of 4 folder(s) would get their own picture; nothing was changed.\n");
    EXPECT_TRUE(changed(before, snapshot()).empty());
    EXPECT_TRUE(sim::calls("notify").empty());

    r = cli({"folder", "apply-covers", "E:\\Music", "--dry-run"});  // depth 1
    // Without --depth, just the three folders directly under Music are listed: two lines for each
    // and one for the summary make 7.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << r.out;
    EXPECT_EQ(r.out.find("Disc 1"), string::npos) << r.out;

    r = cli({"folder", "apply-covers", "E:\\Music", "--depth", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("] [2/4] E:\\Music\\Album B\n[0.0s] " + none + "skipped\n"), string::npos) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("✅ Own pictures applied to 2 folders, 2 skipped (no picture of its own)\n\n"
                        "Time: 0.0s\n\n• Icon kept in the machine's store\n"))
        << r.out;
    const std::set<string> changes = changed(before, snapshot());
    for (const char* folder : {"E:\\Music\\Album A", "E:\\Music\\Box\\Disc 1"})
        EXPECT_TRUE(changes.contains(string(folder) + "\\desktop.ini")) << folder;
    // Lists where a change is allowed: the store, desktop.ini files and the two folders that got
    // an icon. Album B and Box had no picture, so a change to either folder itself fails here.
    for (const string& path : changes)
        EXPECT_TRUE(path.starts_with("C:\\ProgramData\\FolderIcons") || path.ends_with("\\desktop.ini") ||
                    path == "E:\\Music\\Album A" || path == "E:\\Music\\Box\\Disc 1")
            << path;
    // Needs its own check, because the loop above accepts a path ending in "\desktop.ini" wherever
    // it lies.
    EXPECT_FALSE(os::exists("E:\\Elsewhere\\desktop.ini"));
}

TEST_F(Cli, ApplyCoversUsageErrors) {
    // Music exists, so the cases that name it are refused for their arguments and not for a
    // missing folder.
    os::create_folders("E:\\Music");
    const string hint = "\nRun 'brisvale-cli --help' to see every command.\n";
    const struct {
        std::vector<string> args;
        string err;
    } cases[] = {
        {{"folder", "apply-covers"}, "brisvale-cli: wrong number of arguments" + hint},
        {{"folder", "apply-covers", "E:\\Music", "E:\\Music"},
         "brisvale-cli: wrong number of arguments" + hint},
        {{"folder", "apply-covers", "E:\\Music", "--depth"}, "brisvale-cli: --depth needs a number" + hint},
        {{"folder", "apply-covers", "E:\\Music", "--depth", "0"},
         "brisvale-cli: --depth takes a whole number from 1 to 999, not '0'" + hint},
        {{"folder", "apply-covers", "E:\\Music", "--depth", "-1"},
         "brisvale-cli: --depth takes a whole number from 1 to 999, not '-1'" + hint},
        {{"folder", "apply-covers", "E:\\Music", "--background", "white"},
         "brisvale-cli: unknown option '--background'" + hint},
        {{"folder", "apply-covers", "E:\\Nope"}, "brisvale-cli: no folder 'E:\\Nope'" + hint},
        {{"folder", "apply", "E:\\Music"}, "brisvale-cli: wrong number of arguments" + hint},
    };
    for (const auto& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // A drive's root is walked, though never given an icon itself.
    const Result r = cli({"folder", "apply-covers", "E:\\", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("[1/1] E:\\Music\n")) << r.out;
}

}  // namespace
