#include "icon_images/icns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "icon_images/resample.h"
#include "test_images.h"

namespace icon_images {
namespace {

namespace fs = std::filesystem;

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | std::uint8_t(bytes.at(at + i));
    return value;
}

struct Entry {
    std::string type;
    std::uint32_t length;  // with its 8-byte header
    std::string data;
};

// An icns file read by Apple's published layout, independently of the writer: "icns", the file's
// length, then entries of a type, a length that counts its own header, and data, all big-endian.
std::vector<Entry> entries_of(const std::string& file) {
    EXPECT_EQ(file.substr(0, 4), "icns");
    EXPECT_EQ(big_endian(file, 4), file.size());
    std::vector<Entry> entries;
    for (std::size_t at = 8; at < file.size();) {
        const std::uint32_t length = big_endian(file, at + 4);
        if (length < 8 || length > file.size() - at) {
            ADD_FAILURE() << "entry at " << at << " claims " << length << " bytes";
            break;
        }
        entries.push_back({file.substr(at, 4), length, file.substr(at + 8, length - 8)});
        at += length;
    }
    return entries;
}

// A picture whose sizes all differ from one another, with transparent corners.
Image test_picture() {
    Image picture(256, 256, {0, 0, 0, 0});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if ((x - 128) * (x - 128) + (y - 128) * (y - 128) < 120 * 120)
                picture.at(x, y) = {std::uint8_t(x), std::uint8_t(y), std::uint8_t((x * y) >> 8), 255};
    return picture;
}

TEST(Icns, EntriesArePngsOfEachSizeInOrderAndTheRetinaOnesShareTheirTwinsData) {
    const Image picture = test_picture();
    const std::string file = encode_icns(picture);
    const std::vector<Entry> entries = entries_of(file);
    const std::vector<std::pair<std::string, int>> expected = {{"ic08", 256}, {"ic07", 128}, {"ic13", 256},
                                                               {"icp6", 64},  {"ic12", 64},  {"icp5", 32},
                                                               {"ic11", 32},  {"icp4", 16}};
    ASSERT_EQ(entries.size(), expected.size());
    std::map<int, std::string> by_side;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [type, side] = expected[i];
        SCOPED_TRACE(type);
        EXPECT_EQ(entries[i].type, type);
        EXPECT_EQ(entries[i].length, entries[i].data.size() + 8);
        const Image image(codec::decode(entries[i].data));
        EXPECT_EQ(image.width(), side);
        EXPECT_EQ(image.height(), side);
        // Each made from the whole picture by the resampler the .ico uses.
        EXPECT_TRUE(image == resize(picture, side, side));
        if (by_side.contains(side)) {
            EXPECT_EQ(entries[i].data, by_side[side]);
        }
        by_side[side] = entries[i].data;
    }
    EXPECT_TRUE(is_encoded_icns(file));
}

// What is ours is known by its bytes alone: any other icns is someone else's, and what is no icns
// at all, cut short or lying about its lengths, is read without a fault.
TEST(Icns, OnlyAFileAsWeWriteItIsOurs) {
    const std::string ours = encode_icns(test_picture());
    const std::vector<Entry> entries = entries_of(ours);
    const auto file_of = [](const std::vector<Entry>& list) {
        std::string body;
        for (const Entry& e : list) {
            body += e.type;
            for (int shift = 24; shift >= 0; shift -= 8) body += char(((e.data.size() + 8) >> shift) & 0xff);
            body += e.data;
        }
        std::string head = "icns";
        for (int shift = 24; shift >= 0; shift -= 8) head += char(((body.size() + 8) >> shift) & 0xff);
        return head + body;
    };
    ASSERT_EQ(file_of(entries), ours);
    std::vector<Entry> swapped = entries, with_toc = entries, other_twin = entries, fewer = entries;
    std::swap(swapped[0], swapped[1]);
    with_toc.insert(with_toc.begin(), Entry{"TOC ", 16, std::string(8, '\0')});
    other_twin[2].data = entries[0].data + "x";
    fewer.pop_back();
    std::string long_length = ours;
    long_length[8 + 4] = '\x7f';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the entries in another order", file_of(swapped)},
        {"a table of contents, as iconutil writes", file_of(with_toc)},
        {"a Retina entry of its own", file_of(other_twin)},
        {"an entry fewer", file_of(fewer)},
        {"cut short", ours.substr(0, ours.size() - 1)},
        {"a length past the end", long_length},
        {"a Mac's text", "a Mac's icon"},
        {"nothing", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(is_encoded_icns(c.bytes)) << c.what;
}

// Debian's icnsutils, a reader of its own, finds the whole family with every entry and its length,
// and extracts the 256 entry as a PNG that decodes. Its libicns (0.8) predates the types for 16 to
// 128 pixels in PNG: it lists those with their lengths but leaves them out of an extraction.
TEST(Icns, IcnsutilsReadsTheFile) {
    const fs::path folder = fs::temp_directory_path() / ("brisvale-icns-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "VolumeIcon.icns";
    const std::string bytes = encode_icns(test_picture());
    std::ofstream(file, std::ios::binary) << bytes;
    const auto output_of = [](const std::string& command) {
        std::string out;
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (!pipe) return out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
        return out;
    };
    const std::string listing = output_of("icns2png -l '" + file.string() + "'");
    EXPECT_NE(listing.find("Icon family size is " + std::to_string(bytes.size()) + " bytes"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("8 elements total"), std::string::npos) << listing;
    for (const Entry& entry : entries_of(bytes)) {
        const std::string line = "'" + entry.type + "' ";
        const std::size_t at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << listing;
        const std::string rest = listing.substr(at, listing.find('\n', at) - at);
        const std::string length = std::to_string(entry.data.size());
        EXPECT_TRUE(rest.ends_with("(" + length + " bytes)") ||
                    rest.ends_with(" compressed to " + length + ")"))
            << rest;
    }

    const fs::path out = folder / "out";
    fs::create_directories(out);
    output_of("icns2png -x -o '" + out.string() + "' '" + file.string() + "'");
    std::ifstream in(out / "VolumeIcon_256x256x32.png", std::ios::binary);
    const codec::Picture picture = codec::decode(std::string{std::istreambuf_iterator<char>(in), {}});
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 256);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace icon_images
