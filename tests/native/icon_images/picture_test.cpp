/*
 * Checks how encoded pictures become images, both from bytes in memory through decode_picture and
 * from files on a simulated machine through open_picture. The first is expected to fail with a
 * codec::DecodeError holding the bare reason, the second with a PictureError that names the path,
 * while a refused access keeps its own type. Most inputs are fixture files. The others are built
 * by helpers that write headers field by field, or overwrite bytes at known offsets of a good
 * file. Tests that open files start from a reset machine and use its counters to check how much
 * was read and that no file stays open.
 */
#include "icon_images/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "icon_images/byte_reader.h"
#include "icon_images/ico.h"
#include "platform/native/codec_control.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "test_images.h"

namespace icon_images {
namespace {

// Both the fixture and its expected PNG go through the same decoder entry point, so the PNG path
// is the yardstick for the other formats. The sizes are asserted before the pixels are compared.
// The tolerance bounds the difference after premultiplying, where the colour of a fully clear
// pixel no longer counts.
TEST(DecodePicture, ReadsEveryFormatByItsContent) {
    struct Case {
        const char* fixture;
        const char* expected;  // what it decodes to, as a PNG
        int tolerance;
    };
    for (const Case& c : {
             Case{"rgb.png", "rgb.png", 0},
             {"rgb.jpg", "rgb.png", 32},   // lossy
             {"grey.jpg", "grey.png", 32},
             {"rgba.tif", "rgba.png", 1},  // libtiff premultiplies on the way
             {"rgba.webp", "rgba.png", 0},
             {"rgb24.bmp", "rgb.png", 0},
             {"palette8.bmp", "palette8_bmp.png", 0},
             {"palette.gif", "palette_gif.png", 0},
             {"interlaced.gif", "palette_gif.png", 0},
             {"progressive.jpg", "rgb.png", 32},
             {"cmyk.jpg", "rgb.png", 32},  // not inverted, as Adobe's CMYK JPEGs would be read naively
             {"rgb16.png", "rgb.png", 0},
             {"interlaced.png", "rgb.png", 0},
             {"grey_alpha.png", "grey_alpha_rgba.png", 0},
             {"palette_trns.png", "palette_trns_rgba.png", 0},
         }) {
        Image picture = test::data_picture(std::string("formats/") + c.fixture);
        Image expected = test::data_picture(std::string("formats/") + c.expected);
        ASSERT_EQ(picture.width(), expected.width()) << c.fixture;
        ASSERT_EQ(picture.height(), expected.height()) << c.fixture;
        EXPECT_LE(test::premultiplied_difference(picture, expected), c.tolerance) << c.fixture;
    }
    // Guards the comparisons above: were the fixtures opaque, a decoder that dropped alpha would
    // still agree with them.
    Image rgba = test::data_picture("formats/rgba.png");
    EXPECT_EQ(test::data_picture("formats/rgba.png").at(0, 0).a, 0) << "the fixture has transparency";
    EXPECT_EQ(test::data_picture("formats/palette_trns.png").at(0, 0).a, 0) << "so has the palette's";
    // An animated GIF gives its first frame: red, then blue.
    Image first = test::data_picture("formats/animated.gif");
    EXPECT_TRUE(test::all_in(first, 0, 0, first.width(), first.height(), Rgba{255, 0, 0, 255}));
    // A first frame smaller than its screen or canvas, placed on it: the rest is clear.
    struct Placed {
        // The box is half open: right and bottom are the first column and row outside the frame.
        // For offset.gif the frame covers columns 5 to 14 and rows 4 to 9 of a 30 × 20 screen, 10
        // × 6 pixels in all.
        const char* fixture;
        int width, height, left, top, right, bottom;
    };
    for (const Placed& c : {Placed{"offset.gif", 30, 20, 5, 4, 15, 10}, {"animated.webp", 20, 10, 4, 2, 12, 8}}) {
        Image placed = test::data_picture(std::string("formats/") + c.fixture);
        ASSERT_EQ(placed.width(), c.width) << c.fixture;
        ASSERT_EQ(placed.height(), c.height) << c.fixture;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const Rgba expected = inside ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0};
                // An assertion rather than an expectation, so that a misplaced frame ends the test
                // at its first wrong pixel instead of reporting hundreds of them.
                ASSERT_EQ(placed.at(x, y), expected)
                    << c.fixture << " at " << x << ", " << y;
            }
    }
    EXPECT_EQ(decode_picture(encode_ico(rgba)).width(), 256) << "an icon gives its largest image";
}

// Files of a few hundred bytes whose headers claim more than their data holds: up to 16384 × 16384
// pixels where the data ends early or describes a small picture, colour components that no scan
// gives, or thousands of samples a pixel. (That no picture of the claimed size is made on the way is what the
// fuzzing corpus's replay checks, under a limit of 64 MB.)
TEST(DecodePicture, RefusesAPictureItsFileCannotHold) {
    // Each reason is matched as a prefix. Those that stop after an opening bracket or after a
    // codec's name leave the library's own wording open, so that wording may change without
    // breaking the test.
    const std::pair<const char*, const char*> cases[] = {
        {"cut_rgba.png", "the PNG data is truncated or corrupt (the image data ends early)"},
        {"cut_1bit.png", "the PNG data is truncated or corrupt (the image data ends early)"},
        {"cut_1bit_interlaced.png", "the PNG data is truncated or corrupt (the image data ends early)"},
        {"cut_frame.gif", "the GIF data is truncated or corrupt ("},
        {"cut_baseline.jpg", "the JPEG data is truncated or corrupt (the data ends early)"},
        {"cut_progressive.jpg", "the JPEG data is truncated or corrupt (the data ends early)"},
        {"cut_progressive_closed.jpg", "the JPEG data is truncated or corrupt (the data ends early)"},
        {"cut_scan_closed.jpg", "the JPEG data is truncated or corrupt (Corrupt JPEG data: premature end of data "
                                "segment)"},
        {"cut_components.jpg", "the JPEG data is truncated or corrupt (the scans leave component 2 out)"},
        {"cut_lossy.webp", "the WebP data is truncated or corrupt (the picture data cannot be decoded)"},
        {"cut_lossless.webp", "the WebP data is truncated or corrupt (the picture data cannot be decoded)"},
        {"cut_deflate.tif", "the TIFF data is truncated or corrupt (ZIPDecode: "},
        {"cut_1bit_packbits.tif", "the TIFF data is truncated or corrupt (PackBitsDecode: "},
        {"cut_outside.tif", "the TIFF data is truncated or corrupt (the data ends early)"},
        {"cut_tile.tif", "the TIFF data is truncated or corrupt (tiles of 16384 × 16384 pixels, too large for a "
                         "file of 792 bytes)"},
        {"cut_samples.tif", "the TIFF data is truncated or corrupt (4000 samples of 8 bits a pixel)"},
    };
    for (const auto& [fixture, reason] : cases) {
        const std::string bytes = test::data_file(std::string("claims/") + fixture);
        // Keeps the fixtures true to their purpose: a claim of 16384 × 16384 pixels only tests
        // something here while the file behind it stays tiny.
        EXPECT_LT(bytes.size(), 4096u) << fixture;
        // The message has to be inspected, so the exception is caught by hand. One of another type
        // leaves the test body and fails it, and a picture that decodes is recorded as a failure
        // without stopping the remaining cases.
        try {
            decode_picture(bytes);
            ADD_FAILURE() << fixture << " decoded";
        } catch (const codec::DecodeError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(reason)) << fixture << ": " << e.what();
        }
    }
}

// The same kind of claim, true: one colour, 4100 × 4100 pixels from a few kilobytes.
TEST(DecodePicture, DecodesAFlatPictureFarLargerThanItsFile) {
    // The counterpart of the refusals above: 4100 × 4100 is 16,810,000 pixels, so a check that
    // merely compared the claimed size with the file's size would wrongly refuse these.
    const std::pair<const char*, Rgba> cases[] = {
        {"flat.png", {255, 255, 255, 255}},
        {"flat.webp", {10, 200, 90, 255}},
        {"flat.tif", {131, 131, 131, 255}},
    };
    for (const auto& [fixture, colour] : cases) {
        Image picture = test::data_picture(std::string("claims/") + fixture);
        // The sizes must hold before all_in is asked about the full 4100 × 4100 area.
        ASSERT_EQ(picture.width(), 4100) << fixture;
        ASSERT_EQ(picture.height(), 4100) << fixture;
        EXPECT_TRUE(test::all_in(picture, 0, 0, 4100, 4100, colour)) << fixture;
    }
}

// Whichever library reads the data, the failure of a read reaches the caller as it is.
TEST(DecodePicture, PassesOnAFailureToReadTheData) {
    test::expect_read_failure_passed_on(
        {"rgb.png", "interlaced.png", "rgb.jpg", "progressive.jpg", "palette.gif", "rgba.tif", "rgba.webp"});
}

// A bitmap file: BITMAPFILEHEADER, a 40-byte header with `compression`, then `tables` (the masks, or
// a colour table of `colours` entries) and the pixels.
std::string bmp_file(int width, int height, int bits, std::uint32_t compression, const std::string& tables,
                     const std::string& pixels, std::uint32_t colours = 0) {
    // Fields are written in file order, little-endian. The pixels start after both headers and the
    // tables, so 16 bytes of masks and 16 of pixels give an offset of 70 and a file of 86 bytes. A
    // negative height becomes its two's complement, which marks rows stored top-down. No row
    // padding is added: the caller's pixels must already have rows of a multiple of four bytes.
    std::string out = "BM";
    put_u32(out, std::uint32_t(14 + 40 + tables.size() + pixels.size()));
    put_u32(out, 0);
    put_u32(out, std::uint32_t(14 + 40 + tables.size()));
    put_u32(out, 40);
    put_u32(out, std::uint32_t(width));
    put_u32(out, std::uint32_t(height));
    put_u16(out, 1);
    put_u16(out, std::uint16_t(bits));
    put_u32(out, compression);
    // The image size and the two resolutions stay zero, so the decoder has to work out the extent
    // of the pixels from the other fields or from the data itself.
    for (int i = 0; i < 3; ++i) put_u32(out, 0);
    // Zero stands for the full table the bit depth allows; a shorter table, like the two entries
    // of the RLE picture, has to state its length here.
    put_u32(out, colours);
    put_u32(out, 0);
    return out + tables + pixels;
}

TEST(DecodePicture, ReadsBitmapVariantsOfOurOwn) {
    std::string masks;
    // The masks come in the order red, green, blue, alpha, and select bytes 1, 2, 3 and 0 of each
    // little-endian pixel. The first pixel, 40 ff 00 00, therefore has alpha 0x40 = 64 and red
    // 255; the second, 80 00 ff 00, has alpha 128 and green 255.
    for (std::uint32_t mask : {0x0000ff00u, 0x00ff0000u, 0xff000000u, 0x000000ffu}) put_u32(masks, mask);
    // 2 × 2, top-down (negative height), 32-bit ABGR-ordered bit fields with alpha.
    Image fields = decode_picture(bmp_file(2, -2, 32, 6, masks,
                                           std::string("\x40\xff\x00\x00\x80\x00\xff\x00"
                                                       "\xff\x00\x00\xff\x00\x00\x00\x00",
                                                       16)));
    EXPECT_EQ(fields.at(0, 0), (Rgba{255, 0, 0, 64}));
    EXPECT_EQ(fields.at(1, 0), (Rgba{0, 255, 0, 128}));
    EXPECT_EQ(fields.at(0, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(fields.at(1, 1), (Rgba{0, 0, 0, 0}));

    // RLE8, bottom-up: a run of four; end of line; a skip by delta, a literal of three; end of bitmap.
    std::string palette = std::string("\0\0\xff\0", 4) + std::string("\xff\0\0\0", 4);
    // Palette entries are blue, green, red and a spare byte, so index 0 is red and index 1 blue.
    // The run fills the bottom row, y = 1, with red. On the row above, the delta moves one column
    // right and leaves (0, 0) untouched, then the literal writes blue, red, blue, with a zero byte
    // to pad its three indices to an even length. The explicit length of 16 is needed because the
    // data contains zero bytes, at which a plain C string would end.
    std::string rle_data(
        "\4\0"
        "\0\0"
        "\0\2\1\0"
        "\0\3\1\0\1\0"
        "\0\1",
        16);
    Image rle = decode_picture(bmp_file(4, 2, 8, 1, palette, rle_data, 2));
    constexpr Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_TRUE(test::all_in(rle, 0, 1, 4, 2, red));
    EXPECT_EQ(rle.at(0, 0), (Rgba{0, 0, 0, 0})) << "skipped";
    EXPECT_EQ(rle.at(1, 0), blue);
    EXPECT_EQ(rle.at(2, 0), red);
    EXPECT_EQ(rle.at(3, 0), blue);
}

// ---- Orientation ------------------------------------------------------------------------------

TEST(DecodePicture, TurnsJpegAndTiffPicturesUprightForEveryOrientation) {
    // JPEG and TIFF keep the orientation in different places, an Exif segment and a tag of the
    // file's own directory, so each value is tried through both.
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const char* extension : {".jpg", ".tif"}) {
            std::string fixture = std::to_string(orientation) + extension;
            test::expect_upright(test::data_picture("orientation/" + fixture), fixture);
        }
}

// Works on its own copy, so one good file can serve many cases. It overwrites and never lengthens:
// the patch must end within the bytes, as nothing here checks it.
std::string patched(std::string bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) bytes[at++] = char(v);
    return bytes;
}

// 6.jpg, stored turned as a 16 × 24 picture, with other Exif data, or none for no contents.
std::string jpeg_with_exif(const std::string& contents) {
    // Walks the segments to the first with marker e1 and replaces it whole. A segment's length is
    // big-endian and counts its own two bytes but not the marker, hence the extra 2 in each step
    // and in the replaced range. The walk has no other end, so the fixture must contain such a
    // segment.
    std::string jpeg = test::data_file("orientation/6.jpg");
    auto u8 = [&](std::size_t at) { return std::size_t(std::uint8_t(jpeg[at])); };
    std::size_t at = 2;  // past the start of image; then a segment is ff, marker, 16-bit length
    while (u8(at + 1) != 0xe1) at += 2 + (u8(at + 2) << 8 | u8(at + 3));
    // Stays empty when there are no contents, which turns the replacement into a removal.
    // Otherwise the length written is the contents plus its own two bytes, so the contents must
    // stay below 65534 bytes to fit in 16 bits.
    std::string segment;
    if (!contents.empty())
        segment =
            "\xff\xe1" + std::string{char((contents.size() + 2) >> 8), char(contents.size() + 2)} + contents;
    return jpeg.replace(at, 2 + (u8(at + 2) << 8 | u8(at + 3)), segment);
}

TEST(DecodePicture, LeavesThePictureAsStoredForAMissingOrMalformedOrientation) {
    // The patches below rely on this layout: six bytes of Exif signature, then at 6 the byte
    // order, at 8 the number 42, at 10 the offset of IFD0, at 14 the entry count, and from 16 the
    // entry with its tag, type (18), value count (20) and value (24 and 25). IFD0 offsets count
    // from byte 6.
    const std::string good = test::exif(6);
    Image turned = decode_picture(jpeg_with_exif(good));
    // Without this check the cases below would prove nothing: they expect the stored width of 16,
    // which they would also get if the replaced segment were never read.
    ASSERT_EQ(turned.width(), 24) << "the Exif data written here is read";

    // Rewrites bytes 6 to 25, from the byte order to the value, with the low byte first; the tag
    // 0x0112 thus becomes 12 01.
    std::string little_endian =
        patched(good, 6, {'I', 'I', '*', 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0});
    EXPECT_EQ(decode_picture(jpeg_with_exif(little_endian)).width(), 24) << "little-endian";

    struct Case {
        std::string what, exif;
    };
    // Each case breaks one thing on the way to the value. For IFD0 at the last byte, the offset is
    // the size less 7 because offsets count from byte 6: 6 + size - 7 is the last index, too late
    // for a two-byte count. For entries past the end, the count becomes 2 and the first tag
    // 0x0100, so the search has to go on to a second entry.
    std::vector<Case> cases = {
        {"no Exif segment", ""},
        {"not Exif", patched(good, 0, {'X'})},
        {"an unknown byte order", patched(good, 6, {'I', 'M'})},
        {"not TIFF data", patched(good, 8, {0, 43})},
        {"IFD0 past the end", patched(good, 10, {0xff, 0xff, 0xff, 0xf8})},
        {"IFD0 at the last byte", patched(good, 10, {0, 0, 0, std::uint8_t(good.size() - 7)})},
        {"entries past the end", patched(good, 14, {0, 2, 1, 0})},
        {"a LONG", patched(good, 18, {0, 4})},
        {"two values", patched(good, 20, {0, 0, 0, 2})},
        {"0", test::exif(0)},
        {"9", test::exif(9)},
        {"0xffff", test::exif(0xffff)},
    };
    // Cut short anywhere before the value has been read.
    for (std::size_t size = 1; size < 26; ++size)
        cases.push_back({"cut at " + std::to_string(size), good.substr(0, size)});
    // A bad orientation is not a failure: the picture must still decode, at its stored 16 × 24.
    for (const Case& c : cases) {
        Image picture = decode_picture(jpeg_with_exif(c.exif));
        EXPECT_EQ(picture.width(), 16) << c.what;
        EXPECT_EQ(picture.height(), 24) << c.what;
    }

    // A TIFF Orientation outside 1 to 8.
    std::string tiff = test::data_file("orientation/6.tif");
    // Finds the little-endian directory entry by its content: tag 0x0112, type 3 (SHORT), one
    // value, 6. The value begins 8 bytes into the entry, which is where the 9 goes.
    std::size_t entry = tiff.find(std::string("\x12\x01\x03\0\x01\0\0\0\x06\0", 10));
    // Must stop the test: npos + 8 wraps round to 7, and the patch would silently damage the
    // file's header instead.
    ASSERT_NE(entry, std::string::npos);
    Image stored = decode_picture(patched(tiff, entry + 8, {9}));
    EXPECT_EQ(stored.width(), 2);
    EXPECT_EQ(stored.height(), 3);
    EXPECT_EQ(stored.at(0, 0), (Rgba{0, 255, 0, 255})) << "rows and columns as stored";
}

// ---- Opening files and the failures ----------------------------------------------------------

class OpenPicture : public testing::Test {
protected:
    // Each test starts on a fresh simulated machine, so the folder has to be made again before put
    // can write into it.
    void SetUp() override {
        sim::reset();
        os::create_folders("C:\\pictures");
    }
    // FailsClearlyWithoutADecoderForTheFormat takes the WebP decoder away and leaves it to this to
    // bring it back, so that later tests can read WebP whether or not that test passed.
    void TearDown() override { codec::native::set_decoder_missing("WebP", false); }

    static std::string put(const std::string& name, const std::string& bytes) {
        std::string path = "C:\\pictures\\" + name;
        os::write_file(path, bytes);
        return path;
    }
};

// PNG is lossless, so what was saved must come back exactly equal.
TEST_F(OpenPicture, ReadsThroughThePlatform) {
    Image picture = test::varied(20, 10);
    save_png(picture, "C:\\pictures\\saved.png");
    EXPECT_EQ(open_picture("C:\\pictures\\saved.png"), picture);
}

// Screen and frame sizes are separate arguments so that a file can claim a huge screen around a
// tiny frame. The image data is the same whatever the sizes.
std::string gif(std::uint16_t screen_w, std::uint16_t screen_h, std::uint16_t frame_w,
                std::uint16_t frame_h) {
    std::string out = "GIF89a";
    put_u16(out, screen_w);
    put_u16(out, screen_h);
    out += std::string("\x80\0\0\xff\xff\xff\0\0\0,\0\0\0\0", 14);  // two colours; a frame at (0, 0)
    put_u16(out, frame_w);
    put_u16(out, frame_h);
    // The picture data is two bytes, 44 01, read from the lowest bit in codes of three bits: 4
    // clears the table, 0 is the pixel, 5 ends the data. The bytes before them are the frame's
    // flags, the minimum code size of 2 and the block length of 2.
    return out + std::string("\0\2\2\x44\x01\0;", 8);  // one pixel of colour 0
}

TEST_F(OpenPicture, NamesTheFileAndTheReasonForEveryFailure) {
    std::string png = test::data_file("formats/rgba.png");
    std::string bmp = test::data_file("formats/rgb24.bmp");
    std::string ico = encode_ico(test::varied(20, 20));
    auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
    // One bitmap entry whose header claims 40000 × 40000 pixels.
    std::string huge_icon = std::string("\0\0\1\0\1\0", 6) + std::string(4, '\0');
    // These fields complete the directory entry: planes, bits per pixel, a data size of 40 bytes
    // and the offset 22, which is the 6-byte header plus this 16-byte entry. The bitmap header
    // that follows is therefore exactly the entry's data.
    put_u16(huge_icon, 1);
    put_u16(huge_icon, 32);
    put_u32(huge_icon, 40);
    put_u32(huge_icon, 22);
    put_u32(huge_icon, 40);
    put_u32(huge_icon, 40000);
    // An icon's bitmap header counts the rows of the colours and of the mask together, so 80000 is
    // reported as a height of 40000.
    put_u32(huge_icon, 80000);  // colour and mask rows
    put_u16(huge_icon, 1);
    put_u16(huge_icon, 32);
    // The six remaining fields of four bytes bring the bitmap header to its 40 bytes; no pixels
    // follow.
    huge_icon += std::string(24, '\0');
    // Sets the first entry's data size and offset, at 8 and 12 within the entry, to 0xfffffff0.
    // Their sum, 0x1ffffffe0, does not fit in 32 bits, and the entry must still be refused as
    // lying past the end.
    std::string far_entry = patched(ico, 6 + 8, {0xf0, 0xff, 0xff, 0xff, 0xf0, 0xff, 0xff, 0xff});

    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // what follows "Cannot open '{path}': "; a trailing "(" is followed by the
                             // decoder's words
    };
    // Patched offsets follow each format's header. A PNG's width is at 16 and its height at 20,
    // big-endian, so 00 00 4e 20 is 20000; a BMP's header size is at 14, its width at 18 and its
    // height at 22, little-endian, so 30 75 00 00 is 30000. The patches leave the PNG checksum as
    // it was, so the size has to be reported ahead of any mismatch. In huge.gif the screen is what
    // counts, though its frame is a single pixel.
    const Case cases[] = {
        {"empty.png", "", "the data is empty"},
        {"notes.png", "just some text", "not a picture in a format that can be read"},
        {"truncated.png", half(png), "the PNG data is truncated or corrupt ("},
        {"truncated.jpg", half(test::data_file("formats/rgb.jpg")),
         "the JPEG data is truncated or corrupt ("},
        {"truncated.gif", half(test::data_file("formats/palette.gif")),
         "the GIF data is truncated or corrupt ("},
        {"truncated.tif", half(test::data_file("formats/rgba.tif")),
         "the TIFF data is truncated or corrupt ("},
        {"truncated.webp", half(test::data_file("formats/rgba.webp")),
         "the WebP data is truncated or corrupt ("},
        {"truncated.bmp", half(bmp), "the BMP data is truncated or corrupt (the pixels end early)"},
        // Runs for a few rows of a claimed 16000 × 16000, then nothing: refused before the picture is made.
        {"truncated_rle.bmp", bmp_file(16000, 16000, 8, 1, std::string(8, '\0'), std::string(200, '\xff'), 2),
         "the BMP data is truncated or corrupt (the data ends early)"},
        {"truncated.ico", half(ico), "the ICO data is truncated or corrupt (the data ends early)"},
        {"corrupt.png", patched(png, png.size() / 2, {0x55, 0xaa}), "the PNG data is truncated or corrupt ("},
        {"corrupt.jpg", "\xff\xd8\xff\xe0 not really", "the JPEG data is truncated or corrupt ("},
        {"corrupt.bmp", patched(bmp, 14, {7, 0, 0, 0}),
         "the BMP data is truncated or corrupt (a bitmap header of 7 bytes)"},
        {"far.ico", far_entry, "the ICO data is truncated or corrupt (the data ends early)"},
        {"zero.png", patched(png, 16, {0, 0, 0, 0}), "the picture has no pixels (0 × 20)"},
        {"zero.bmp", patched(bmp, 18, {0, 0, 0, 0}), "the picture has no pixels (0 × 20)"},
        {"zero.gif", gif(0, 0, 0, 0), "the picture has no pixels (0 × 0)"},
        {"huge.png", patched(png, 16, {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20}),
         "the picture is 20000 × 20000 pixels, more than can be decoded safely"},
        {"huge.bmp", patched(bmp, 18, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0}),
         "the picture is 30000 × 30000 pixels, more than can be decoded safely"},
        {"huge.gif", gif(65535, 65535, 1, 1),
         "the picture is 65535 × 65535 pixels, more than can be decoded safely"},
        {"huge.ico", huge_icon, "the picture is 40000 × 40000 pixels, more than can be decoded safely"},
    };
    for (const Case& c : cases) {
        std::string path = put(c.name, c.bytes);
        try {
            open_picture(path);
            ADD_FAILURE() << c.name << " opened";
        } catch (const PictureError& e) {
            // The path is the simulated one, exactly as passed in. Where the decoder's words are
            // open, the start of the message and its closing bracket are checked; otherwise the
            // whole message must match.
            std::string expected = "Cannot open '" + path + "': " + c.reason;
            if (c.reason.ends_with("("))
                EXPECT_TRUE(std::string(e.what()).starts_with(expected) &&
                            std::string(e.what()).ends_with(")"))
                    << e.what();
            else
                EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST_F(OpenPicture, FailsForAMissingOrRefusedFile) {
    try {
        open_picture("C:\\pictures\\missing.png");
        ADD_FAILURE() << "opened";
    } catch (const PictureError& e) {
        std::string what = e.what(), prefix = "Cannot open 'C:\\pictures\\missing.png': ";
        // The system's own words may vary, but some reason has to follow the prefix.
        EXPECT_TRUE(what.starts_with(prefix) && what.size() > prefix.size()) << what;
        // The lower layer's sentence must not be nested inside this one, which would state the
        // failure twice.
        EXPECT_EQ(what.find("Cannot read"), std::string::npos) << what;
    }
    // A refused access stays a permission failure, for the pipelines to report as one.
    const std::string path = put("refused.png", test::data_file("formats/rgb.png"));
    // Comes after put, whose own calls would otherwise be the ones to meet the fault.
    sim::fail_call(1, sim::Fault::access_denied);
    EXPECT_THROW(open_picture(path), os::PermissionError);
    // The failure must leave no file handle behind.
    EXPECT_EQ(sim::open_file_count(), 0);
}

// A device is never read (a serial port's read waits for it), nor is a folder.
TEST_F(OpenPicture, RefusesADeviceOrAFolderWithoutReadingIt) {
    // A device name counts even inside a folder and with an extension, as nul.png shows, and a
    // pipe's path counts as a device too. A folder is recognised with or without its final
    // backslash. These messages stand alone, without the usual opening.
    const std::pair<std::string, std::string> cases[] = {
        {"COM1", "'COM1' is a device, not a picture"},
        {"C:\\pictures\\nul.png", "'C:\\pictures\\nul.png' is a device, not a picture"},
        {"\\\\.\\pipe\\pictures", "'\\\\.\\pipe\\pictures' is a device, not a picture"},
        {"C:\\pictures", "'C:\\pictures' is a folder, not a picture"},
        {"C:\\pictures\\", "'C:\\pictures\\' is a folder, not a picture"},
    };
    for (const auto& [path, message] : cases) {
        try {
            open_picture(path);
            ADD_FAILURE() << path << " opened";
        } catch (const PictureError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // The total is compared with zero, not a difference, so nothing in this test may read a file
    // beforehand.
    EXPECT_EQ(sim::bytes_read(), 0u);
    EXPECT_EQ(sim::open_file_count(), 0);
}

// Files of 3 GiB with nothing but a signature (sparse, so they cost the disk nothing): what no
// decoder reads is refused from its first bytes, and a header that does not hold is refused from
// the part of the file it lies in.
TEST_F(OpenPicture, RefusesAHugeFileFromItsFirstBytes) {
    // The bytes after the signature read as zero, which explains the reasons: the bitmap's header
    // size is 0 and the icon's image count is 0. With the empty signature the file is nothing but
    // zeros.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a picture in a format that can be read"},
        {"\x89PNG\r\n\x1a\n", "the PNG data is truncated or corrupt (no IHDR chunk)"},
        {"BM", "the BMP data is truncated or corrupt (a bitmap header of 0 bytes)"},
        {std::string("\0\0\1\0\0\0", 6), "the ICO data is truncated or corrupt (no images)"},
        {"GIF89a", "the GIF data is truncated or corrupt ("},
    };
    for (const auto& [signature, reason] : cases) {
        const std::string path = put("huge.bin", signature);
        // Lengthens the host's file behind the simulated path without writing the data. The 3 is
        // given 64 bits before the shift, since 3 << 30 is 3,221,225,472, beyond a signed 32-bit
        // integer.
        std::filesystem::resize_file(sim::host_path(path), std::uint64_t{3} << 30);
        const std::uint64_t before = sim::bytes_read();
        try {
            open_picture(path);
            ADD_FAILURE() << "opened";
        } catch (const PictureError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open '" + path + "': " + reason)) << e.what();
        }
        // Measured as a difference because the counter runs on through the loop.
        EXPECT_LE(sim::bytes_read() - before, 64u * 1024) << reason;
    }
}

// A noisy picture, which compresses badly: its file is larger than a piece that is read at once.
Image noise(int width, int height) {
    // A fixed seed gives the same picture on each run. The unsigned arithmetic wraps at 32 bits by
    // definition, and the top three bytes become the colour because the low bits of such a
    // generator repeat quickly. The first state is 0x3c88596c, so the first pixel is (60, 136,
    // 89).
    Image image(width, height);
    std::uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525 + 1013904223;
            image.at(x, y) = {std::uint8_t(state >> 24), std::uint8_t(state >> 16), std::uint8_t(state >> 8), 255};
        }
    return image;
}

// Each kind with a megabyte of other bytes after it, which nothing reads; and a drive that goes
// away while a file is read gives the read's own failure.
TEST_F(OpenPicture, ReadsOnlyWhatTheDecoderNeeds) {
    const std::string trailer(1 << 20, 'x');
    for (const char* fixture : {"rgb.png", "rgb.jpg", "palette.gif", "rgba.tif", "rgba.webp", "rgb24.bmp"}) {
        const std::string bytes = test::data_file(std::string("formats/") + fixture);
        const std::string path = put(fixture, bytes + trailer);
        const std::uint64_t before = sim::bytes_read();
        EXPECT_EQ(open_picture(path), decode_picture(bytes)) << fixture;
        // The allowance of 256 KiB covers reading in pieces, yet stays well under the 1 MiB
        // trailer, so reading the file to its end would fail here.
        EXPECT_LT(sim::bytes_read() - before, bytes.size() + 256 * 1024) << fixture;
    }
    const std::string icon = encode_ico(test::varied(40, 40));
    EXPECT_EQ(open_picture(put("icon.ico", icon + trailer)), decode_picture(icon));
    EXPECT_EQ(sim::open_file_count(), 0);

    const Image picture = noise(300, 300);
    std::string rows;
    // Laid out as a BMP stores it: the bottom row first, and blue, green, red within a pixel. A
    // row is 300 × 3 = 900 bytes, already a multiple of four, so it needs no padding.
    for (int y = picture.height() - 1; y >= 0; --y)
        for (int x = 0; x < picture.width(); ++x)
            rows += {char(picture.at(x, y).b), char(picture.at(x, y).g), char(picture.at(x, y).r)};
    for (const auto& [name, bytes] : {std::pair{"noise.png", png_bytes(picture)},
                                      {"noise.bmp", bmp_file(300, 300, 24, 0, "", rows)}}) {
        const std::string path = put(name, bytes);
        // Both files must be well over the 100 KiB after which the drive goes away, or the open
        // below could finish before it.
        ASSERT_GT(bytes.size(), 200u * 1024) << name;
        EXPECT_EQ(open_picture(path), picture) << name;
        sim::drive_gone_after(100 * 1024);
        try {
            open_picture(path);
            ADD_FAILURE() << name << " opened";
        } catch (const PictureError& e) {
            // The drive's failure must come through in its own words, not as truncated or corrupt
            // data, although the decoder got only part of the file.
            EXPECT_EQ(e.what(), "Cannot open '" + path + "': The device is not ready.");
        }
        // Brings the drive back before the next round writes its file.
        sim::drive_gone_after(std::nullopt);
    }
    EXPECT_EQ(sim::open_file_count(), 0);
}

TEST_F(OpenPicture, FailsClearlyWithoutADecoderForTheFormat) {
    std::string path = put("photo.webp", test::data_file("formats/rgba.webp"));
    codec::native::set_decoder_missing("WebP", true);
    try {
        open_picture(path);
        ADD_FAILURE() << "opened";
    } catch (const PictureError& e) {
        // Both sides are C strings here, so the comparison has to be by content; EXPECT_EQ would
        // compare their addresses.
        EXPECT_STREQ(e.what(),
                     "Cannot open 'C:\\pictures\\photo.webp': WebP pictures cannot be read: no WebP decoder "
                     "is installed");
    }
}

}  // namespace
}  // namespace icon_images
