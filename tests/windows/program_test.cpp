// brisvale.exe where Windows refuses it every window: the suite's Wine has no display, as on a
// desktop without one. The program must say why and end with status 1, not crash.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os.h"
#include "suite_support.h"
#include "winsvc/text_files.h"

namespace {

os::ToolResult run_program(const std::vector<std::string>& args) {
    std::string program = std::string("Z:") + BRISVALE_EXE;
    std::replace(program.begin(), program.end(), '/', '\\');
    os::ToolResult r = os::run_tool(program, args, 60.0);
    r.err = winsvc::normalise_line_ends(r.err);
    return r;
}

TEST(Program, WithoutAWindowToShowEndsWithAMessageAndStatus1) {
    const os::ToolResult r = run_program({});
    EXPECT_EQ(r.exit_code, 1);
    const std::string& err = r.err;
    EXPECT_NE(err.find("Cannot create the window \u201cBrisvale  v13.0  \u2014  Windows 10\u201d: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\n\nThe program has to close.\n"), std::string::npos) << err;
}

// A bad argument is said before any window is tried (the message box has no display here either).
TEST(Program, ABadArgumentIsSaidAndEndsWithStatus2) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--drive", "CC"}, "'CC' is not a drive: give it as E, E: or E:\\.\n"},
        {{"--folder", "C:\\No such folder ü"}, "The folder 'C:\\No such folder ü' does not exist.\n"},
        {{"D:\\My Photos"}, "Unknown argument 'D:\\My Photos'. Usage: "},
    };
    for (const auto& [args, message] : cases) {
        const os::ToolResult r = run_program(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_TRUE(r.err.starts_with(message)) << r.err;
    }
}

os::ToolResult run_cli(const std::vector<std::string>& args) {
    os::ToolResult r = os::run_tool(windows_suite::through_host(BRISVALE_CLI_EXE), args, 60.0);
    r.err = winsvc::normalise_line_ends(r.err);
    return r;
}

// A folder given with a final dot or space is refused by both programs, which would otherwise change
// the folder Windows takes it for; any spelling of a drive's root opens the drive tool (here, with
// no display, the window the program could not create names it) and is no folder to the CLI.
TEST(Program, AFolderArgumentIsTakenAsWindowsTakesIt) {
    const std::string drive = windows_suite::env("BRISVALE_REMOVABLE_DRIVE");
    const std::string photos = drive + ":\\program Photos";
    os::remove_tree(photos);
    os::create_folders(photos);
    const std::string picture = photos + "\\never read.png";
    for (const std::string& given : std::vector<std::string>{photos + ".", photos + " "}) {
        const std::string why = "'" + given + "' ends with a " + (given.back() == '.' ? "dot" : "space") +
                                ", which Windows drops: it would take it for '" + photos + "'";
        os::ToolResult r = run_cli({"folder", "apply", given, picture});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_TRUE(r.err.starts_with("brisvale-cli: " + why + "\n")) << r.err;
        r = run_program({"--folder", given});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_TRUE(r.err.starts_with(why + ".\n")) << r.err;
    }
    EXPECT_FALSE(os::exists(photos + "\\desktop.ini"));

    for (const std::string& root : std::vector<std::string>{
             "\\\\?\\" + drive + ":\\", "\\\\.\\" + drive + ":\\", "\\\\?\\" + drive + ":"}) {
        os::ToolResult r = run_cli({"folder", "apply", root, picture});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_TRUE(
            r.err.starts_with("brisvale-cli: '" + drive +
                              ":\\' is a drive's root, not a folder: use the drive commands for it\n"))
            << r.err;
        r = run_program({"--folder", root});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("Cannot create the window \u201cDrive Icon Tool  \u2014  Windows 10"))
            << r.err;
    }
    EXPECT_FALSE(os::exists(drive + ":\\desktop.ini"));
    os::remove_tree(photos);
}

}  // namespace
