/*
 * Checks icon files from both sides: what the encoders write and what the decoders accept. Written
 * files are taken apart by a small reader of the directory and by byte offsets, so that a mistake
 * shared by encoder and decoder does not cancel out. Files to be read are built by hand from
 * bitmap entries and a directory, which allows depths, masks and damage that the encoder does not
 * produce. Two ways of reading are told apart: one picks the largest entry that decodes, the other
 * returns all entries and refuses a file whose directory disagrees with its data.
 */
#include "icon_images/ico.h"

#include <gtest/gtest.h>

#include "icon_images/byte_reader.h"
#include "icon_images/dib.h"
#include "icon_images/resample.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "test_images.h"

namespace icon_images {
namespace {

struct Entry {
    int directory_side;  // 0 for 256
    // The entry's bytes alone: a complete PNG, or a bitmap that starts at its info header.
    std::string data;
};

// The directory and the data of an icon file, read independently of decode_ico.
std::vector<Entry> entries_of(const std::string& file) {
    ByteReader in(file, "ICO");
    EXPECT_EQ(in.u16(0), 0);
    EXPECT_EQ(in.u16(2), 1);
    std::vector<Entry> entries;
    for (int i = 0; i < in.u16(4); ++i) {
        // The directory is a 6-byte header and then 16 bytes for each entry, with the data's size
        // at +8 and its offset at +12. The third entry thus starts at 6 + 32 = 38, its size at 46
        // and its offset at 50.
        std::uint64_t at = 6 + 16 * i;
        EXPECT_EQ(in.u8(at), in.u8(at + 1)) << "square";
        entries.push_back({in.u8(at), std::string(in.slice(in.u32(at + 12), in.u32(at + 8)))});
    }
    return entries;
}

// The first four bytes decide, as nothing in the directory tells the two encodings apart.
Image decode_entry(const std::string& data) {
    return data.starts_with("\x89PNG") ? Image(codec::decode(data)) : decode_icon_bitmap(data);
}

// Every size Windows draws at 100-400 % scaling, and 128, largest first.
constexpr int written_sides[] = {256, 128, 64, 48, 40, 32, 24, 20, 16};

TEST(ImageToIco, WritesNineSquareEntriesEachFromTheWholePicture) {
    // One picture that is not square and larger than the largest entry in width, and one as small
    // as the smallest entry, which has to be enlarged for the others.
    for (auto [w, h] : {std::pair{300, 200}, {16, 16}}) {
        Image picture = test::varied(w, h);
        picture.at(0, 0) = {1, 2, 3, 0};
        std::vector<Entry> entries = entries_of(encode_ico(picture));
        // The loop indexes written_sides by entry, so a longer list must stop the test here.
        ASSERT_EQ(entries.size(), std::size(written_sides));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            int side = written_sides[i];
            // The directory has one byte for a side: 256 & 0xff is 0, while 128 and below stay as
            // they are.
            EXPECT_EQ(entries[i].directory_side, side & 0xff);
            // Stretched (or enlarged) from the whole picture, alpha kept, in whichever encoding.
            EXPECT_EQ(decode_entry(entries[i].data), resize(picture, side, side))
                << w << " × " << h << " at " << side;
        }
        EXPECT_TRUE(entries[0].data.starts_with("\x89PNG")) << "Explorer reads a PNG 256 entry";
    }
}

// What Windows reads of the file besides the pixels, checked byte by byte: a directory whose
// planes, bit counts, sizes and offsets describe the data, and bitmap entries with a doubled
// height and an AND mask that is set exactly where the picture is transparent.
TEST(ImageToIco, WritesTheDirectoryAndTheBitmapHeadersAndMasks) {
    Image picture = test::varied(70, 50);
    // Transparent at the top and at the right but not at the opposite edges, so that a mask
    // written upside down or mirrored would not match.
    for (int x = 0; x < 70; ++x) picture.at(x, 0).a = 0;  // a transparent top row
    for (int y = 0; y < 50; ++y) picture.at(69, y).a = 0;
    // Comes after the column above and overrides it: at x = 69 these ten rows have alpha 1, not 0.
    for (int y = 20; y < 30; ++y)
        for (int x = 0; x < 70; ++x) picture.at(x, y).a = 1;  // nearly clear is not clear
    const std::string file = encode_ico(picture);
    ByteReader in(file, "ICO");
    const int count = int(std::size(written_sides));
    ASSERT_EQ(in.u16(4), count);
    // Nine entries put the first data at 6 + 144 = 150. From there each entry must start where the
    // one before it ended, with no gap or overlap.
    std::uint32_t expected_offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const int side = written_sides[i];
        const std::uint64_t at = 6 + 16 * i;
        EXPECT_EQ(in.u8(at + 2), 0) << side;   // no colour table
        EXPECT_EQ(in.u8(at + 3), 0) << side;   // reserved
        EXPECT_EQ(in.u16(at + 4), 1) << side;  // planes
        EXPECT_EQ(in.u16(at + 6), 32) << side;
        const std::uint32_t size = in.u32(at + 8), offset = in.u32(at + 12);
        EXPECT_EQ(offset, expected_offset) << side;
        expected_offset = offset + size;
        // Skipped only after its size has been added to the offsets, so the entries behind the PNG
        // are still checked against the right place.
        if (side == 256) continue;  // PNG

        // Mask rows hold one bit for each pixel, padded to 32 bits. For side 48 that is 79 / 32 =
        // 2 words, 8 bytes, so the entry takes 40 + 9216 + 384 = 9640 bytes.
        const std::uint32_t stride = (side + 31) / 32 * 4;
        EXPECT_EQ(size, 40 + side * side * 4 + stride * side) << side;
        EXPECT_EQ(in.u32(offset), 40u) << side;
        EXPECT_EQ(in.i32(offset + 4), side) << side;
        EXPECT_EQ(in.i32(offset + 8), 2 * side) << side;  // colour rows and mask rows
        EXPECT_EQ(in.u16(offset + 12), 1) << side;
        EXPECT_EQ(in.u16(offset + 14), 32) << side;
        EXPECT_EQ(in.u32(offset + 16), 0u) << side;  // uncompressed
        const Image expected = resize(picture, side, side);
        // The mask lies behind the 40-byte header and the colour rows, which need no padding at
        // four bytes a pixel.
        const std::uint64_t mask = offset + 40 + std::uint64_t(side) * side * 4;
        // Counted instead of expected pixel by pixel, so that a wrong mask gives one failure for
        // the size and not thousands.
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Rows run bottom-up and the leftmost pixel is the highest bit. For side 16, pixel
                // (10, 0) is in the last row: byte 4 × 15 + 1 = 61 of the mask, bit 7 - 2 = 5.
                const bool set = in.u8(mask + stride * (side - 1 - y) + x / 8) >> (7 - x % 8) & 1;
                wrong += set != (expected.at(x, y).a == 0);
            }
        EXPECT_EQ(wrong, 0) << side;
    }
    // After the last entry the running offset is the end of its data, so nothing may follow it in
    // the file.
    EXPECT_EQ(expected_offset, file.size());
}

TEST(ImageToIco, WritesTheFileWhateverItsExtension) {
    sim::reset();
    os::create_folders("C:\\work");
    Image picture = test::varied(40, 30);
    image_to_ico(picture, "C:\\work\\icon.tmp");
    std::string file = os::read_file("C:\\work\\icon.tmp");
    EXPECT_EQ(file, encode_ico(picture));
    EXPECT_EQ(decode_ico(file), resize(picture, 256, 256)) << "read back, the largest entry";
}

// ---- Reading ---------------------------------------------------------------------------------

// A BITMAPINFOHEADER icon entry: `rows` are the colour rows bottom-up, `mask` the AND mask's rows
// bottom-up as '1' for transparent; both padded here to 32 bits.
std::string bitmap_entry(int width, int bits, const std::vector<Rgba>& palette,
                         const std::vector<std::string>& rows, const std::vector<std::string>& mask) {
    int height = int(rows.size());
    std::string out;
    put_u32(out, 40);
    put_u32(out, width);
    // The header counts colour rows and mask rows together, so `mask` must have as many rows as
    // `rows`.
    put_u32(out, 2 * height);
    put_u16(out, 1);
    put_u16(out, std::uint16_t(bits));
    // Compression (0 is none), image size and the two resolutions.
    for (int i = 0; i < 4; ++i) put_u32(out, 0);
    put_u32(out, std::uint32_t(palette.size()));  // colours used
    put_u32(out, 0);
    for (Rgba c : palette) out += {char(c.b), char(c.g), char(c.r), '\0'};
    for (std::string row : rows) {
        // Three 8-bit pixels become 4 bytes, two 24-bit pixels grow from 6 to 8. The row is a
        // copy, so the caller's strings stay unpadded.
        row.resize((row.size() + 3) / 4 * 4, '\0');
        out += row;
    }
    for (const std::string& bits_row : mask) {
        // Always one 32-bit word, which limits these entries to 32 pixels in width. "010" sets
        // 0x80 >> 1 = 0x40 in the first byte.
        std::string row(4, '\0');
        for (std::size_t x = 0; x < bits_row.size(); ++x)
            if (bits_row[x] == '1') row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
        out += row;
    }
    return out;
}

std::string icon_file(const std::vector<std::string>& entries) {
    std::string out;
    put_u16(out, 0);
    put_u16(out, 1);
    put_u16(out, std::uint16_t(entries.size()));
    // Data begins behind the whole directory, at 38 for two entries. The second loop must append
    // the entries in the order in which this one gives out offsets.
    std::uint32_t offset = 6 + 16 * std::uint32_t(entries.size());
    for (const std::string& entry : entries) {
        out += std::string(4, '\0');  // the directory's size is not trusted: left 0 (256)
        put_u16(out, 1);
        put_u16(out, 32);
        put_u32(out, std::uint32_t(entry.size()));
        put_u32(out, offset);
        offset += std::uint32_t(entry.size());
    }
    for (const std::string& entry : entries) out += entry;
    return out;
}

constexpr Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};

TEST(DecodeIco, ReadsBitmapEntriesWithTheirMaskOrAlpha) {
    struct Case {
        const char* what;
        std::string entry;
        std::vector<Rgba> expected;  // top-down
    };
    auto bgra = [](Rgba c) { return std::string{char(c.b), char(c.g), char(c.r), char(c.a)}; };
    // Rows are given bottom-up and expected top-down, so the second row of an entry comes first in
    // `expected`. Literals with zero bytes carry their length, or the string would end at the
    // first zero. Packed pixels start at the high bits: 4-bit 0x01 0x10 is 0, 1, 1 and an unused
    // 0, giving red, blue, blue; 1-bit 0xa0 is 1, 0, 1, giving blue, red, blue. A masked pixel
    // keeps its colour and loses its alpha.
    const Case cases[] = {
        {"32-bit with alpha: the mask is ignored",
         bitmap_entry(2, 32, {}, {bgra({0, 0, 255, 100}) + bgra(red), bgra(blue) + bgra({9, 9, 9, 0})},
                      {"11", "11"}),
         {blue, {9, 9, 9, 0}, {0, 0, 255, 100}, red}},
        {"32-bit with no alpha at all: the mask decides",
         bitmap_entry(
             2, 32, {},
             {bgra({0, 0, 255, 0}) + bgra({255, 0, 0, 0}), bgra({0, 0, 255, 0}) + bgra({255, 0, 0, 0})},
             {"01", "00"}),
         {blue, red, blue, {255, 0, 0, 0}}},
        {"24-bit with its mask",
         bitmap_entry(2, 24, {}, {std::string("\xff\0\0\0\0\xff", 6), std::string("\0\0\xff\xff\0\0", 6)},
                      {"10", "00"}),
         {red, blue, {0, 0, 255, 0}, red}},
        {"8-bit palette",
         bitmap_entry(3, 8, {red, blue}, {std::string("\1\0\1", 3)}, {"010"}),
         {blue, {255, 0, 0, 0}, blue}},
        {"4-bit palette",
         bitmap_entry(3, 4, {red, blue}, {std::string("\x01\x10", 2)}, {"000"}),
         {red, blue, blue}},
        {"1-bit palette",
         bitmap_entry(3, 1, {red, blue}, {std::string("\xa0", 1)}, {"001"}),
         {blue, red, {0, 0, 255, 0}}},
    };
    for (const Case& c : cases) {
        Image image = decode_ico(icon_file({c.entry}));
        // Keeps the index into `expected` in range; the shape itself shows up through the pixels.
        ASSERT_EQ(image.width() * image.height(), int(c.expected.size())) << c.what;
        for (int i = 0; i < int(c.expected.size()); ++i)
            EXPECT_EQ(image.at(i % image.width(), i / image.width()), c.expected[i])
                << c.what << ", pixel " << i;
    }
}

TEST(DecodeIco, ReturnsTheLargestEntryBySizeItsDataGives) {
    Image big = test::varied(48, 48);
    std::string png = codec::encode_png(big.data(), 48, 48);
    std::string small = bitmap_entry(2, 24, {}, {std::string(6, '\0'), std::string(6, '\0')}, {"00", "00"});
    // The directory written by icon_file() gives the same size for all entries, so it cannot
    // decide. The 48 × 48 picture has to win in the middle as a PNG and, below, in front as a
    // bitmap.
    EXPECT_EQ(decode_ico(icon_file({small, png, small})), big);
    EXPECT_EQ(decode_ico(icon_file({encode_icon_bitmap(big), small})), big);
}

TEST(DecodeIco, PassesOverEntriesThatDoNotDecode) {
    Image picture = test::varied(2, 2);
    const std::string good = encode_icon_bitmap(picture);
    std::string absurd = good;  // claims 30000 × 30000, more than any picture may have
    // Width at offset 4 and height at 8, low byte first: 0x7530 is 30000.
    for (int at : {4, 8}) absurd.replace(at, 4, std::string("\x30\x75\0\0", 4));
    // 0xEA60 is 60000. The two upper bytes of the height are already zero from the loop above.
    absurd[8] = '\x60', absurd[9] = '\xEA';  // twice the height: colour and mask rows
    // A right signature followed by rubbish, so that the entry is taken for a PNG and fails inside
    // its decoder.
    const std::string broken_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\x7f');
    EXPECT_EQ(decode_ico(icon_file({absurd, good})), picture);
    // Damage behind the good entry must not spoil it either, including one of 3 bytes, too short
    // for any header.
    EXPECT_EQ(decode_ico(icon_file({good, broken_png, std::string(3, 'x')})), picture);
    // With no entry left that decodes there is no picture to return, so the call throws instead of
    // giving an empty image.
    EXPECT_THROW(decode_ico(icon_file({absurd, std::string(3, 'x')})), std::runtime_error);
    EXPECT_THROW(decode_ico(icon_file({std::string(3, 'x')})), std::runtime_error);
}

TEST(IcoEntries, EveryImageIsAnEntryAsItIsAndReadsBack) {
    std::vector<Image> images;
    for (int side : written_sides) images.push_back(test::varied(side, side));
    const std::string file = encode_ico_images(images);
    const std::vector<Entry> entries = entries_of(file);
    ASSERT_EQ(entries.size(), images.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].directory_side, written_sides[i] & 0xff);
        EXPECT_EQ(decode_entry(entries[i].data), images[i]) << written_sides[i];
    }
    // All the images come back in file order, where decode_ico() returns a single one.
    EXPECT_EQ(decode_ico_entries(file), images);
    // Not one image per size, in order: refused before anything is written.
    std::vector<Image> swapped = images;
    // 128 and 64 change places; the other refused list, first(8), lacks the 16.
    std::swap(swapped[1], swapped[2]);
    EXPECT_THROW(encode_ico_images(swapped), std::invalid_argument);
    EXPECT_THROW(encode_ico_images(std::span(images).first(8)), std::invalid_argument);
}

TEST(IcoEntries, AFileToBeUsedAsItIsMustHoldWhatItsDirectorySays) {
    const Image picture = test::varied(2, 2);
    std::string good = icon_file({encode_icon_bitmap(picture)});
    // Bytes 6 and 7 are the first entry's width and height. icon_file() leaves them 0, which means
    // 256 and would make this strict reader refuse the 2 × 2 picture.
    good[6] = good[7] = 2;  // the directory's 2 × 2
    std::string wrong_size = good;
    wrong_size[6] = wrong_size[7] = 3;
    std::string cursor = good;
    // The low byte of the header's type field: 1 is an icon, 2 a cursor.
    cursor[2] = 2;
    // The missing byte is the last of the mask, so the colours are complete and the file is still
    // refused.
    std::string truncated = good.substr(0, good.size() - 1);
    std::string broken_png = icon_file({std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\x7f')});
    EXPECT_EQ(decode_ico_entries(good), std::vector<Image>{picture});
    const struct {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"another size than its directory's", wrong_size, "image 1 is 2 × 2 where the directory says 3 × 3"},
        {"a cursor", cursor, "not an icon header"},
        {"a last byte missing", truncated, "the data ends early"},
        {"a PNG entry that does not decode", broken_png, "image 1: the PNG data is truncated or corrupt"},
        {"no icon at all", "not an icon", "not an icon header"},
    };
    for (const auto& c : cases) {
        try {
            decode_ico_entries(c.file);
            ADD_FAILURE() << c.what;
        } catch (const codec::DecodeError& e) {
            // Every refusal opens with the same words and then gives its own reason in brackets.
            // Both parts are checked, so that a case cannot pass by failing for another reason.
            EXPECT_TRUE(std::string(e.what()).starts_with("the ICO data is truncated or corrupt ("))
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace icon_images
