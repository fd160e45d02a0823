// A simulated machine with a removable drive E: and a prepared icon, and a way to run a pipeline
// and collect what it reports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive_icons/drive_icon_files.h"
#include "icon_images/ico.h"
#include "pipeline_support.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "winsvc/drive_services.h"
#include "winsvc/pipeline.h"
#include "winsvc/shell_services.h"

class DriveIconsTest : public ::testing::Test {
protected:
    // The reset comes first so that nothing set up below is lost; a test may call this again to
    // start its next case afresh. The folder has to exist before the icon is written into it.
    void SetUp() override {
        sim::reset();
        sim::set_admin(true);
        winsvc::init_win_ver();
        drive_icons::init_ico_store();
        sim::add_drive({.letter = 'E', .type = 2});
        os::create_folders("C:\\ProgramData");  // as on every Windows
        os::create_folders(folder);
        icon_images::image_to_ico(picture, icon);
    }

    static winsvc::DriveInfo drive(char letter) {
        // Lists the drives anew on each call, so one that a test added after SetUp is found too.
        for (const auto& d : winsvc::get_drives())
            if (d.letter[0] == letter) return d;
        throw std::logic_error("no such drive");
    }
    static winsvc::DriveInfo removable() { return drive('E'); }
    static winsvc::DriveInfo system_drive() { return drive('C'); }

    static std::string store(const std::string& name) { return drive_icons::ICO_STORE + "\\" + name; }

    static std::string replace(std::string text, const std::string& from, const std::string& to) {
        // Searching resumes after the inserted text, so replacing "a" by "aa" in "ba" gives "baa"
        // and stops. An empty from would match at every position and never end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    const std::string folder = "C:\\Users\\User\\AppData\\Local\\Temp\\brisvale-test";
    // Built from folder, which must stay declared above it because members are initialised in
    // declaration order.
    const std::string icon = folder + "\\drive_icon.ico";
    const icon_images::Image picture{256, 256, {10, 120, 200, 255}};
};
