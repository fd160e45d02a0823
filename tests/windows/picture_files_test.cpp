// Picture files through the real backend: the handle tells an ordinary file from a folder and a
// device before anything is read, and the decoders read the file through it, piece by piece.
#include <gtest/gtest.h>

#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "icon_images/test_images.h"
#include "platform/os.h"
#include "suite_support.h"

namespace {

using icon_images::Image;
namespace test = icon_images::test;

// Checks the handle calls first, then the picture reader that depends on them. The first test
// opens a file, a folder and two devices and compares type, attributes and size, then reads at
// chosen offsets. The second writes pictures to the drive and expects open_picture to give what
// decode_picture makes of the same bytes in memory, so it proves that the two agree, not that the
// pixels are right. Both work in one folder, which the fixture creates before each test and
// removes after it.
std::string fixed_root() {
    return windows_suite::env("BRISVALE_FIXED_DRIVE") + ":\\";
}

class PictureFiles : public testing::Test {
protected:
    void SetUp() override { os::create_folders(folder); }
    void TearDown() override { os::remove_tree(folder); }
    const std::string folder = fixed_root() + "pictures";
};

TEST_F(PictureFiles, TheHandleTellsAFileFromAFolderAndADevice) {
    const std::string file = folder + "\\bytes.bin";
    os::write_file(file, "0123456789");
    const struct {
        std::string path;
        std::uint32_t type;
    } cases[] = {
        {file, os::file_type_disk},
        {folder, os::file_type_disk},
        // Wine opens its COM1 (a link to the host's first serial port) and NUL as character devices.
        {"COM1", os::file_type_char},
        {"NUL", os::file_type_char},
    };
    for (const auto& c : cases) {
        // Opening must succeed for the folder and the devices too, since what they are is asked of
        // the open handle.
        const os::Handle handle = os::open_for_reading(c.path);
        EXPECT_EQ(os::get_file_type(handle), c.type) << c.path;
        if (c.type == os::file_type_disk) {
            const os::FileInformation info = os::get_file_information(handle);
            // A folder has the disk type as well, so only the directory attribute tells it from a
            // file.
            EXPECT_EQ((info.attributes & os::file_attribute_directory) != 0, c.path == folder) << c.path;
            if (c.path == file) EXPECT_EQ(info.size, 10u);
        } else {
            EXPECT_THROW(os::get_file_information(handle), os::Error) << c.path;
        }
        os::close_handle(handle);
    }

    const os::Handle handle = os::open_for_reading(file);
    char bytes[16] = {};
    // Offset 3 with 4 bytes asked gives "3456". From 8, only 2 of the 16 asked remain, and at 10,
    // the file's size, the read returns 0 instead of throwing.
    EXPECT_EQ(os::read_file_at(handle, 3, bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_EQ(os::read_file_at(handle, 8, bytes, 16), 2u) << "the end of the file";
    EXPECT_EQ(std::string(bytes, 2), "89");
    EXPECT_EQ(os::read_file_at(handle, 10, bytes, 16), 0u);
    os::close_handle(handle);
    EXPECT_THROW(os::open_for_reading(folder + "\\missing.png"), os::Error);
}

TEST_F(PictureFiles, OpenPictureReadsEachKindThroughTheHandle) {
    for (const char* fixture : {"rgb.png", "rgb.jpg", "palette.gif", "rgba.tif", "rgb24.bmp"}) {
        const std::string bytes = test::data_file(std::string("formats/") + fixture);
        const std::string path = folder + "\\" + fixture;
        os::write_file(path, bytes);
        EXPECT_EQ(icon_images::open_picture(path), icon_images::decode_picture(bytes)) << fixture;
    }
    const std::string icon = icon_images::encode_ico(test::varied(40, 30));
    os::write_file(folder + "\\icon.ico", icon);
    EXPECT_EQ(icon_images::open_picture(folder + "\\icon.ico"), icon_images::decode_picture(icon));

    const std::pair<std::string, std::string> refused[] = {
        {"COM1", "'COM1' is a device, not a picture"},
        {folder, "'" + folder + "' is a folder, not a picture"},
    };
    for (const auto& [path, message] : refused) {
        try {
            icon_images::open_picture(path);
            // Reached only if nothing was thrown; it records the failure and lets the next path be
            // tried.
            ADD_FAILURE() << path << " opened";
        } catch (const icon_images::PictureError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

}  // namespace
