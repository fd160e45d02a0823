// brisvale.exe where Windows refuses it every window: the suite's Wine has no display, as on a
// desktop without one. The program must say why and end with status 1, not crash.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os.h"
#include "winsvc/text_files.h"

namespace {

TEST(Program, WithoutAWindowToShowEndsWithAMessageAndStatus1) {
    std::string program = std::string("Z:") + BRISVALE_EXE;
    std::replace(program.begin(), program.end(), '/', '\\');
    const os::ToolResult r = os::run_tool(program, {}, 60.0);
    EXPECT_EQ(r.exit_code, 1);
    const std::string err = winsvc::normalise_line_ends(r.err);
    EXPECT_NE(err.find("Cannot create the window \u201cBrisvale  v13.0  \u2014  Windows 10\u201d: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\n\nThe program has to close.\n"), std::string::npos) << err;
}

}  // namespace
