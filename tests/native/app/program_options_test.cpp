// brisvale.exe's command line: the targets Explorer's entries and users give, and the mistakes.
#include "app/program_options.h"

#include <gtest/gtest.h>

#include "platform/simulated/machine.h"

namespace {

using app::ProgramOptions;
using Target = ProgramOptions::Target;

TEST(ProgramOptions, TargetsAsExplorerAndUsersGiveThem) {
    struct Case {
        std::vector<std::string> args;
        Target target;
        std::string folder, drive;
        std::optional<std::string> picture;
    };
    const std::vector<Case> cases{
        {{}, Target::home, "", "", std::nullopt},
        {{"--folder", "D:\\My Photos"}, Target::folder, "D:\\My Photos", "", std::nullopt},
        {{"--folder", "D:\\Fotos ü", "--picture", "C:\\a b\\logo.png"}, Target::folder, "D:\\Fotos ü", "",
         "C:\\a b\\logo.png"},
        {{"--drive", "e"}, Target::drive, "", "E", std::nullopt},
        {{"--drive", "E:"}, Target::drive, "", "E", std::nullopt},
        // "%V" in quotes on a drive: E:\ arrives as E:" and is taken back.
        {{"--drive", "E:\""}, Target::drive, "", "E", std::nullopt},
        {{"--picture", "x.png", "--drive", "E:\\"}, Target::drive, "", "E", "x.png"},
        // A drive's background in Explorer gives its root as the folder: the drive opens.
        {{"--folder", "F:\""}, Target::drive, "", "F", std::nullopt},
        {{"--folder", "D:\\Projects\""}, Target::folder, "D:\\Projects\\", "", std::nullopt},
        // A folder named like a letter is a folder.
        {{"--folder", "E"}, Target::folder, "E", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramOptions o = app::parse_program_options(c.args);
        EXPECT_EQ(o.target, c.target);
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.drive, c.drive);
        EXPECT_EQ(o.picture, c.picture);
    }
}

TEST(ProgramOptions, MistakesAreUsageErrorsThatSayWhat) {
    struct Case {
        std::vector<std::string> args;
        std::string message_start;
    };
    const std::vector<Case> cases{
        {{"D:\\My Photos"}, "Unknown argument 'D:\\My Photos'. Usage: brisvale.exe"},
        {{"--folder"}, "--folder needs a value."},
        {{"--folder", ""}, "--folder needs a value."},
        {{"--drive", "CC"}, "'CC' is not a drive: give it as E, E: or E:\\."},
        {{"--drive", "C:\\Windows"}, "'C:\\Windows' is not a drive"},
        {{"--drive", "1:"}, "'1:' is not a drive"},
        {{"--folder", "D:\\a", "--drive", "E:"}, "Give one folder or one drive."},
        {{"--picture", "x.png"}, "--picture goes with --folder or --drive."},
        {{"--drive", "E:", "--picture", "a.png", "--picture", "b.png"}, "Give one --picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        try {
            app::parse_program_options(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const app::UsageError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message_start)) << e.what();
        }
    }
}

// The folder as Windows will take it: any spelling of a drive's root opens that drive, and what is
// no folder is said before any window opens.
TEST(ProgramOptions, AFolderIsResolvedAndARootOpensItsDrive) {
    sim::reset();
    struct Case {
        std::string folder;
        Target target;
        std::string resolved, drive;
    };
    const std::vector<Case> cases{
        {"D:/My Photos/", Target::folder, "D:\\My Photos", ""},
        {"\\\\?\\D:\\My Photos", Target::folder, "D:\\My Photos", ""},
        {"D:\\x\\..", Target::drive, "", "D"},
        {"\\\\?\\e:\\", Target::drive, "", "E"},
        // "%V" in quotes: \\.\E:\ arrives as \\.\E:" and is taken back.
        {"\\\\.\\E:\"", Target::drive, "", "E"},
        {"//?/E:", Target::drive, "", "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const ProgramOptions o =
            app::resolve_folder_target(app::parse_program_options({"--folder", c.folder}));
        EXPECT_EQ(o.target, c.target);
        EXPECT_EQ(o.folder, c.resolved);
        EXPECT_EQ(o.drive, c.drive);
    }
    EXPECT_EQ(app::resolve_folder_target(app::parse_program_options({"--drive", "e:"})).drive, "E");

    const std::vector<std::pair<std::string, std::string>> refused{
        {"D:\\Photos.",
         "'D:\\Photos.' ends with a dot, which Windows drops: it would take it for 'D:\\Photos'."},
        {"\\\\server\\share",
         "'\\\\server\\share\\' is a network share's root, not a folder, and has no drive letter."},
        {"\\\\.\\COM1", "'\\\\.\\COM1' is the device COM1 to Windows, not a folder."},
    };
    for (const auto& [folder, message] : refused) {
        try {
            app::resolve_folder_target(app::parse_program_options({"--folder", folder}));
            ADD_FAILURE() << "accepted " << folder;
        } catch (const app::UsageError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

}  // namespace
