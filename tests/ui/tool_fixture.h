// The fixture of the tests that open tool windows: a fresh simulated machine with its stores, and a
// plain window standing in for the home window that the tools go back to.
#pragma once

#include <gtest/gtest.h>

#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "platform/simulated/machine.h"
#include "ui/job_window.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace ui_test {

// A fresh simulated machine, its user an administrator, with the values and stores the program
// fixes at start-up.
inline void fresh_tool_machine() {
    sim::reset();
    sim::set_admin(true);
    winsvc::init_win_ver();
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
}

class ToolFixture : public testing::Test {
protected:
    void SetUp() override {
        fresh_tool_machine();
        home = new toolkit::Window({.title = "home", .pad = toolkit::layout::margin(40, 40)});
        SetCursorPos(0, 0);
    }
    void TearDown() override {
        // No worker may go on into the next test's machine.
        EXPECT_TRUE(run_until([] { return ui::running_workers() == 0; }, 20000));
        close_all_windows();
    }

    toolkit::Window* home = nullptr;
};

}  // namespace ui_test
