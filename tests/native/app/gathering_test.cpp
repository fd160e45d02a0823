// Folders handed from one brisvale.exe to the window of another that gathers them: what goes over,
// what a window takes, and for how long.
#include "app/gathering.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using app::FolderGathering;
using Taken = FolderGathering::Taken;

TEST(Gathering, AFolderGoesOverAsItIsAndAnythingElseIsRefused) {
    const std::string lone_surrogate = "D:\\x\xED\xA0\x80";  // a name Windows allows
    for (const std::string& folder : {std::string("D:\\Fotos ü"), std::string("D:\\Trip 🏔"),
                                      lone_surrogate, "D:\\" + std::string(32764, 'x')}) {
        SCOPED_TRACE(folder.substr(0, 20));
        EXPECT_EQ(app::decode_gathered_folder(app::encode_gathered_folder(folder)), folder);
    }
    const std::vector<std::pair<const char*, std::string>> refused{
        {"nothing", ""},
        {"only the mark", "\xFF\xFE"},
        {"an odd length", app::encode_gathered_folder("D:\\a") + "b"},
        {"no mark", std::string("D\0:\0\\\0a\0", 8)},
        {"UTF-8", std::string("\xEF\xBB\xBF") + "D:\\a"},
        {"big-endian", std::string("\xFE\xFF\0D\0:\0\\\0a", 10)},
        {"a NUL in it", app::encode_gathered_folder(std::string("D:\\a\0b", 6))},
        {"a line end in it", app::encode_gathered_folder("D:\\a\nb")},
        {"longer than Windows' longest path", app::encode_gathered_folder("D:\\" + std::string(32765, 'x'))},
    };
    for (const auto& [what, payload] : refused)
        EXPECT_EQ(app::decode_gathered_folder(payload), std::nullopt) << what;
}

TEST(Gathering, AFolderIsNewUnlessWindowsTakesItForOneBefore) {
    struct Case {
        std::vector<std::string> kept, handed, fresh;
    };
    const std::vector<Case> cases{
        {{"D:\\A"}, {"D:\\B", "D:\\C"}, {"D:\\B", "D:\\C"}},
        {{"D:\\A", "D:\\B"}, {"d:\\a", "D:\\C", "D:\\b"}, {"D:\\C"}},
        // Twice in one hand-over: the first spelling stays.
        {{"D:\\A"}, {"D:\\Fotos ü", "D:\\FOTOS ü", "D:\\Fotos ü"}, {"D:\\Fotos ü"}},
        {{}, {"D:\\A"}, {"D:\\A"}},
        {{"D:\\A"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.handed));
        EXPECT_EQ(app::new_folders(c.kept, c.handed), c.fresh);
    }
}

// One window's gathering, folder by folder as the other programs hand them over: taken as the
// command line takes a folder, each taken one keeping it open for two seconds more.
TEST(Gathering, AWindowTakesFoldersForTwoSecondsAfterTheLastItTook) {
    sim::reset();
    sim::add_drive({.letter = 'D', .type = 3});
    for (const char* folder : {"D:\\Album A", "D:\\Album B", "D:\\Fotos ü", "D:\\Album C"})
        os::create_folders(folder);
    os::write_file("D:\\notes.txt", "");
    FolderGathering gathering("D:\\Album A", 100.0);
    EXPECT_EQ(gathering.closes_at(), 102.0);
    struct Step {
        double at;
        std::string payload;
        Taken taken;
    };
    const auto folder = app::encode_gathered_folder;
    const std::vector<Step> steps{
        {100.25, folder("D:\\Album B"), Taken::added},
        {100.25, folder("d:\\album b\\"), Taken::already_there},
        {100.5, folder("\\\\?\\D:\\Album A"), Taken::already_there},
        // "%V" in quotes on a folder whose path ends with a backslash, as the command line takes it.
        {100.75, folder("D:\\Album B\""), Taken::already_there},
        {101.0, folder("D:\\Nowhere"), Taken::not_a_folder},
        {101.0, folder("D:\\notes.txt"), Taken::not_a_folder},
        {101.0, folder("D:\\Album A\\.."), Taken::not_a_folder},  // the drive's root: the drive tool's
        {101.0, folder("D:\\Album B."), Taken::not_a_folder},
        {101.0, "D:\\Fotos ü", Taken::not_a_folder},
        // Two seconds after the last folder taken, not after the window opened.
        {102.5, folder("D:\\Fotos ü"), Taken::added},
        // What is refused keeps nothing open.
        {104.25, folder("D:\\Nowhere"), Taken::not_a_folder},
        {104.5, folder("D:\\Album C"), Taken::too_late},
        {104.5, folder("D:\\Album A"), Taken::too_late},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.at << " s: " << testing::PrintToString(step.payload));
        EXPECT_EQ(gathering.take(step.payload, step.at), step.taken);
    }
    EXPECT_EQ(gathering.folders(), (std::vector<std::string>{"D:\\Album A", "D:\\Album B", "D:\\Fotos ü"}));
    EXPECT_TRUE(gathering.gathering(104.25));
    EXPECT_FALSE(gathering.gathering(104.5));
}

}  // namespace
