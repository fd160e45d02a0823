// A simulated machine with a drive D: holding the folder "D:\My Photos", a prepared icon and PNG.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "pipeline_support.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "winsvc/shell_services.h"

class FolderIconsTest : public ::testing::Test {
protected:
    // Members are built before this runs, so folder already has its value here. The order counts:
    // the machine is reset before anything is put on it, and the recorded calls are cleared last,
    // so a test sees just the calls it makes itself.
    void SetUp() override {
        sim::reset();
        sim::set_admin(true);
        winsvc::init_win_ver();
        os::create_folders("C:\\ProgramData");
        folder_icons::init_folder_icon_store();
        sim::add_drive({.letter = 'D', .type = 3, .file_system = "NTFS"});
        os::create_folders("D:\\My Photos");
        os::create_folders(folder);
        icon_images::image_to_ico(picture, icon);
        icon_images::save_png(picture, png);
        sim::clear_calls();
    }

    const std::string folder = "C:\\Users\\User\\AppData\\Local\\Temp\\brisvale-test";
    // icon and png are built from folder, so folder must stay declared above them.
    const std::string icon = folder + "\\picked.ico";
    const std::string png = folder + "\\folder_icon.png";
    const icon_images::Image picture{64, 48, {200, 30, 30, 255}};
};
