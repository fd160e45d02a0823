// Explorer's right-click entry chosen on several folders: it starts brisvale.exe once for each, within
// a fraction of a second, and one folder-tool window shows them all while the other programs end.
// The programs run on the real backend, as separate processes; their windows are read from here.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "program_process.h"
#include "toolkit/text.h"
#include "ui_test_support.h"

namespace {

using ui_test::Program;

const std::string TITLE = "Folder Icon Tool";

// The folder entry's text of the program's folder-tool window, or empty when it has none.
std::string folder_entry(HWND tool) {
    for (const std::string& text : ui_test::edit_texts(tool))
        if (text.find(":\\Gathered\\") != std::string::npos || text.find(" folders: ") != std::string::npos)
            return text;
    return "";
}

TEST(ProgramGatheringTest, FoldersOfOneRightClickGatherInOneWindowUntilItStopsTakingThem) {
    const std::string root = ui_test::ui_drive() + ":\\Gathered";
    CreateDirectoryW(toolkit::widen(root).c_str(), nullptr);
    const std::vector<std::string> names{"A", "B", "C", "D"};
    for (const std::string& name : names)
        CreateDirectoryW(toolkit::widen(root + "\\" + name).c_str(), nullptr);
    const auto on_folder = [&](const std::string& name) { return "--folder \"" + root + "\\" + name + "\""; };

    // Made first, then let run together: closer than Explorer starts them, so that they race for
    // the gathering.
    std::vector<std::unique_ptr<Program>> programs;
    for (int i = 0; i < 3; ++i) programs.push_back(std::make_unique<Program>(on_folder(names[i]), true));
    for (const auto& program : programs) program->resume();
    std::printf("three programs let run within %.1f ms\n", programs[0]->seconds() * 1000);

    // Two end by themselves with status 0; the third shows the three folders.
    HWND gathered = nullptr;
    std::size_t gatherer = 0;
    ASSERT_TRUE(ui_test::run_until(
        [&] {
            for (std::size_t i = 0; i < programs.size(); ++i)
                for (HWND w : programs[i]->windows())
                    if (ui_test::text_of(w).starts_with(TITLE) && folder_entry(w).starts_with("3 folders: "))
                        gathered = w, gatherer = i;
            return gathered && std::count_if(programs.begin(), programs.end(),
                                             [](const auto& p) { return p->running(); }) == 1;
        },
        30000))
        << "no window with the three folders, or more than one program left";
    const std::string summary = folder_entry(gathered);
    std::printf("gathered by the program on %s after %.2f s: \"%s\"\n", names[gatherer].c_str(),
                programs[0]->seconds(), summary.c_str());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (i == gatherer) continue;
        EXPECT_TRUE(programs[i]->ended_well(0)) << names[i];
    }
    EXPECT_EQ(programs[gatherer]->windows().size(), 1u) << "its one window, no box";
    // Its own folder first, then the others' as they came.
    const std::string own = "3 folders: " + names[gatherer] + ", ";
    ASSERT_TRUE(summary.starts_with(own)) << summary;
    const std::string rest = summary.substr(own.size());
    std::vector<std::string> came{rest.substr(0, rest.find(", ")), rest.substr(rest.find(", ") + 2)};
    std::vector<std::string> others;
    for (std::size_t i = 0; i < programs.size(); ++i)
        if (i != gatherer) others.push_back(names[i]);
    std::sort(came.begin(), came.end());
    EXPECT_EQ(came, others);
    EXPECT_EQ(GetForegroundWindow(), gathered);
    ui_test::screenshot({gathered}, "gathered_folders.png");

    // Once it has taken none for two seconds, the next right-click opens a window of its own.
    ui_test::run_for(2500);
    Program later(on_folder("D"));
    HWND own_window = later.window_titled(TITLE);
    ASSERT_NE(own_window, nullptr);
    ASSERT_TRUE(ui_test::run_until([&] { return folder_entry(own_window) == root + "\\D"; }));
    EXPECT_EQ(folder_entry(gathered), summary);

    for (HWND window : {gathered, own_window}) PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(programs[gatherer]->ended_well(20000));
    EXPECT_TRUE(later.ended_well(20000));
    for (const std::string& name : names) RemoveDirectoryW(toolkit::widen(root + "\\" + name).c_str());
    RemoveDirectoryW(toolkit::widen(root).c_str());
}

}  // namespace
