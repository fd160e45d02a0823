// brisvale.exe where Windows refuses it every window: the suite's Wine has no display, as on a
// desktop without one. The program must say why and end with status 1, not crash.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os.h"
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

}  // namespace
