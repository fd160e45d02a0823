/*
 * Builds small JPEG files from hand-made segments and checks which fault, if any,
 * jpeg_marker_fault() reports from their markers. The entropy-coded bytes are filler that no
 * decoder could turn into a picture, so the cases depend on the segment headers and the amount of
 * data alone.
 */
#include "platform/jpeg_markers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using codec::jpeg_marker_fault;

// The length field is big-endian and counts its own two bytes but not the marker: the 15 bytes of
// frame() give 17.
std::string segment(unsigned marker, std::initializer_list<unsigned> body) {
    std::string out{char(0xff), char(marker), char((body.size() + 2) >> 8), char((body.size() + 2) & 0xff)};
    for (unsigned b : body) out += char(b);
    return out;
}

// A frame of 16 × 16 pixels with components 1, 2 and 3.
std::string frame(unsigned marker = 0xc2) {
    return segment(marker, {8, 0, 16, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
}

// A scan of `components` from coefficient `first`, then entropy-coded bytes.
std::string scan(std::initializer_list<unsigned> components, unsigned first, const std::string& data) {
    // After the component list come the first and last coefficient: 0 to 0 makes a DC scan,
    // anything else runs up to 63. The entropy data follows the header and is not part of its
    // length.
    std::string body{char(components.size())};
    for (unsigned c : components) body += {char(c), 0};
    body += {char(first), char(first ? 63 : 0), 0};
    std::string out{char(0xff), char(0xda), char((body.size() + 2) >> 8), char((body.size() + 2) & 0xff)};
    return out + body + data;
}

const std::string soi{char(0xff), char(0xd8)}, eoi{char(0xff), char(0xd9)};
// Entropy data with a stuffed 0xFF 0x00, a restart marker and a fill byte before the next marker.
const std::string data = std::string("\x12\xff\x00\x34\xff\xd0\x56", 7) + std::string(200, '\x5a') + "\xff";

TEST(JpegMarkers, FindsComponentsThatNoScanGivesAndFramesLargerThanTheirFile) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> fault;
    };
    // In a progressive frame (0xc2) only a scan from coefficient 0 counts as giving a component,
    // and the first one left out is named: the cut file lacks 2 and 3 and reports 2. Without a
    // frame, or with a segment that claims 256 bytes where 3 follow, no fault is reported.
    const Case cases[] = {
        {"one interleaved DC scan", soi + frame() + scan({1, 2, 3}, 0, data) + eoi, std::nullopt},
        {"DC scans one by one, then AC", soi + frame() + scan({1}, 0, data) + scan({2}, 0, data) +
                                             scan({3}, 0, data) + scan({1}, 1, data) + eoi,
         std::nullopt},
        {"component 3 only in an AC scan", soi + frame() + scan({1, 2}, 0, data) + scan({3}, 1, data) + eoi,
         "the scans leave component 3 out"},
        {"cut after the first scan", soi + frame() + scan({1}, 0, data), "the scans leave component 2 out"},
        {"lossless: the first field is a predictor", soi + frame(0xc3) + scan({1, 2, 3}, 1, data) + eoi,
         std::nullopt},
        {"no frame", soi + scan({1}, 0, data) + eoi, std::nullopt},
        {"16384 × 16384 in 300 bytes",
         soi + segment(0xc0, {8, 0x40, 0, 0x40, 0, 1, 1, 0x11, 0}) + scan({1}, 0, data) + eoi,
         "the data ends early"},
        {"stray bytes before the frame", soi + "\x12\x34" + segment(0xc0, {8, 0x40, 0, 0x40, 0, 1, 1, 0x11, 0}) + eoi,
         "the data ends early"},
        {"a segment longer than the file", soi + std::string("\xff\xdb\x01\x00   ", 7), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(jpeg_marker_fault(c.file), c.fault) << c.name;
}

}  // namespace
