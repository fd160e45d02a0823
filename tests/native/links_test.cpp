/*
 * Checks that refuse_links() rejects a path when any existing part of it is a link, on a simulated
 * machine holding one linked folder and one linked file. The refusal's message is compared whole,
 * so it must name the link itself and not the full path.
 */
#include "winsvc/links.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

namespace fs = std::filesystem;
using std::string;

// The message of the refusal, or "" when the path may be used.
string refusal(const string& path) {
    // Only LinkRefused is turned into text; another exception escapes and fails the test.
    try {
        winsvc::refuse_links(path);
        return "";
    } catch (const winsvc::LinkRefused& e) {
        return e.what();
    }
}

TEST(Links, EveryPartOfAPathIsLookedAt) {
    sim::reset();
    os::create_folders("C:\\ProgramData\\Real\\Sub");
    os::write_file("C:\\ProgramData\\Real\\file.ico", "x");
    os::create_folders("C:\\Windows");
    // The links are made through std::filesystem, which needs the host's own paths, hence
    // host_path() on both ends.
    fs::create_directory_symlink(sim::host_path("C:\\Windows"), sim::host_path("C:\\ProgramData\\Junction"));
    fs::create_symlink(sim::host_path("C:\\ProgramData\\Real\\file.ico"),
                       sim::host_path("C:\\ProgramData\\Real\\linked.ico"));
    const string refused =
        "'C:\\ProgramData\\Junction' is a link or junction; nothing is written or deleted "
        "through it";
    // The message keeps the caller's letter case but has backslashes for slashes, and `..` is
    // resolved before the parts are looked at, so Junction\..\Real never touches the junction.
    const struct {
        const char* path;
        string refusal;
    } cases[] = {
        {"C:\\ProgramData\\Real\\file.ico", ""},
        {"C:\\ProgramData\\Real\\Sub\\new\\deeper.ico", ""},  // parts that do not exist yet
        {"C:\\ProgramData\\Junction", refused},
        {"C:\\ProgramData\\Junction\\System32\\x.dll", refused},
        {"c:/programdata/JUNCTION/x",
         "'c:\\programdata\\JUNCTION' is a link or junction; nothing is written or "
         "deleted through it"},
        // The parts Windows will use, not those of the text.
        {"C:\\ProgramData\\Real\\..\\Junction\\x", refused},
        {"C:\\ProgramData\\Junction\\..\\Real\\file.ico", ""},
        {"C:\\ProgramData\\Real\\linked.ico",
         "'C:\\ProgramData\\Real\\linked.ico' is a link or junction; nothing is written or deleted through "
         "it"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.path), c.refusal) << c.path;
}

}  // namespace
