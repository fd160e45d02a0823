// The icon for Finder: .VolumeIcon.icns and the root's Finder flag in ._., which may be a Mac's own
// file with more in it. Both files are read back by the published layouts, not by our own reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/drive_diagnostics.h"
#include "drive_icons/remove_drive_icon.h"
#include "drive_icons_fixture.h"
#include "icon_images/icns.h"

namespace {

using std::string;
using std::vector;

// As Windows reaches the name: a plain path would lose its trailing dot.
const string APPLE_DOUBLE = drive_icons::apple_double_path("E:\\");
const string VOLUME_ICON = "E:\\.VolumeIcon.icns";

string big_endian(std::uint32_t value, int size) {
    string bytes;
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
    return bytes;
}

std::uint32_t read_big_endian(const string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | std::uint8_t(bytes.at(at + i));
    return value;
}

struct Entry {
    std::uint32_t id;
    string data;
    bool operator==(const Entry&) const = default;
};

// An AppleDouble version 2 file: magic, version, 16 filler bytes, the entry count, descriptors of id,
// offset and length, then the data, in the order given.
string apple_double(const vector<Entry>& entries, const string& filler = "Mac OS X        ") {
    string head =
        big_endian(0x00051607, 4) + big_endian(0x00020000, 4) + filler + big_endian(entries.size(), 2);
    std::uint32_t offset = 26 + 12 * entries.size();
    string data;
    for (const Entry& e : entries) {
        head += big_endian(e.id, 4) + big_endian(offset, 4) + big_endian(e.data.size(), 4);
        offset += e.data.size();
        data += e.data;
    }
    return head + data;
}

vector<Entry> entries_of(const string& file) {
    EXPECT_EQ(read_big_endian(file, 0, 4), 0x00051607u);
    EXPECT_EQ(read_big_endian(file, 4, 4), 0x00020000u);
    vector<Entry> entries;
    for (std::uint32_t i = 0, count = read_big_endian(file, 24, 2); i < count; ++i) {
        const std::size_t at = 26 + 12 * i;
        const std::uint32_t offset = read_big_endian(file, at + 4, 4),
                            length = read_big_endian(file, at + 8, 4);
        EXPECT_LE(std::uint64_t{offset} + length, file.size());
        entries.push_back({read_big_endian(file, at, 4), file.substr(offset, length)});
    }
    return entries;
}

// 32 bytes of FolderInfo and ExtendedFolderInfo with frFlags (bytes 8 and 9) and a window position
// of a Mac's.
string finder_info(std::uint16_t flags) {
    string info(32, '\0');
    info[1] = 0x28;
    info[8] = char(flags >> 8);
    info[9] = char(flags & 0xff);
    info[20] = 0x11;
    return info;
}

std::uint16_t flags_of(const string& file) {
    for (const Entry& e : entries_of(file))
        if (e.id == 9) return std::uint16_t(read_big_endian(e.data, 8, 2));
    return 0;
}

constexpr std::uint16_t CUSTOM_ICON = 0x0400, A_MACS_FLAGS = 0x4010;  // invisible-bit neighbours of ours

class MacFiles : public DriveIconsTest {
protected:
    Outcome apply(const winsvc::DriveInfo& drive) {
        return run([&](auto s, auto d) { drive_icons::apply_drive_icon(drive, icon, false, s, d); });
    }
    Outcome remove(const winsvc::DriveInfo& drive) {
        return run([&](auto s, auto d) { drive_icons::remove_drive_icon(drive, s, d); });
    }
    static vector<string> step_nine(const Outcome& o) {
        vector<string> lines;
        for (const string& line : o.lines)
            if (line.find("] [9/16] ") != string::npos)
                lines.push_back(line.substr(line.find("] [9/16] ") + 9));
        return lines;
    }
    static bool names_mac(const Outcome& o) {
        return o.message.find("  macOS                • .VolumeIcon.icns\n") != string::npos;
    }
};

TEST_F(MacFiles, ANewRootGetsTheIconAndAFinderInfoOfOurFlagAloneBothGoWithTheIcon) {
    const Outcome applied = apply(removable());
    ASSERT_TRUE(applied.ok) << applied.message;
    EXPECT_EQ(step_nine(applied),
              (vector<string>{"Creating macOS .VolumeIcon.icns...", "✅ .VolumeIcon.icns created",
                              "✅ ._. created (the custom icon flag for Finder)"}));
    EXPECT_TRUE(names_mac(applied));
    EXPECT_TRUE(icon_images::is_encoded_icns(os::read_file(VOLUME_ICON)));
    const string written = os::read_file(APPLE_DOUBLE);
    // As a Mac writes a folder's: "Mac OS X" in the filler, the Finder Info, an empty resource fork.
    EXPECT_EQ(written.substr(8, 16), "Mac OS X        ");
    string ours(32, '\0');
    ours[8] = 0x04;
    EXPECT_EQ(entries_of(written), (vector<Entry>{{9, ours}, {2, ""}}));
    EXPECT_EQ(written.size(), 84u);
    for (const string& path : {VOLUME_ICON, APPLE_DOUBLE})
        EXPECT_EQ(sim::attributes(path), sim::HIDDEN | sim::SYSTEM);

    const Outcome removed = remove(removable());
    EXPECT_TRUE(removed.ok);
    EXPECT_FALSE(os::exists(APPLE_DOUBLE));
    EXPECT_FALSE(os::exists(VOLUME_ICON));
}

// A Mac's own ._.: its entries and its other flags stay byte for byte through apply and removal.
TEST_F(MacFiles, AMacsFinderInfoKeepsEverythingButOurFlag) {
    const string extended = finder_info(A_MACS_FLAGS) + string("\0\0ATTR\0\0\0\0", 10) + "an attribute";
    const struct {
        const char* what;
        string before;
        string applied_line;
        string after_removal;  // "" for the file as it was
        string removed_line;
    } cases[] = {
        {"other flags and a resource fork",
         apple_double({{9, finder_info(A_MACS_FLAGS)}, {2, "a resource fork"}}),
         "✅ ._. updated: custom icon flag set (its other entries kept)", "",
         "[0.0s] ✅ Cleared the custom icon flag in ._. (its other entries kept)"},
        {"extended attributes in the Finder Info's padding", apple_double({{2, ""}, {9, extended}}),
         "✅ ._. updated: custom icon flag set (its other entries kept)", "",
         "[0.0s] ✅ Cleared the custom icon flag in ._. (its other entries kept)"},
        {"a resource fork alone: a Finder Info is put in front of it", apple_double({{2, "a resource fork"}}),
         "✅ ._. updated: custom icon flag set (its other entries kept)",
         apple_double({{9, string(32, '\0')}, {2, "a resource fork"}}),
         "[0.0s] ✅ Cleared the custom icon flag in ._. (its other entries kept)"},
        {"a Finder Info of zeros, as a Mac leaves it: nothing is left",
         apple_double({{9, string(32, '\0')}, {2, ""}}),
         "✅ ._. updated: custom icon flag set (its other entries kept)", "none", "[0.0s] ✅ Removed ._."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        os::write_file(APPLE_DOUBLE, c.before);
        sim::set_attributes(APPLE_DOUBLE, sim::HIDDEN);
        const vector<Entry> before = entries_of(c.before);

        const Outcome applied = apply(removable());
        ASSERT_TRUE(applied.ok) << applied.message;
        EXPECT_EQ(step_nine(applied).back(), c.applied_line);
        EXPECT_TRUE(names_mac(applied));
        const string written = os::read_file(APPLE_DOUBLE);
        EXPECT_EQ(flags_of(written), flags_of(c.before) | CUSTOM_ICON);
        EXPECT_EQ(written.substr(0, 24), c.before.substr(0, 24));
        // Each entry of the Mac's as it was, but our two flag bytes.
        vector<Entry> expected = before;
        for (Entry& e : expected)
            if (e.id == 9) e.data[8] |= 0x04;
        vector<Entry> after = entries_of(written);
        if (after.size() > before.size()) {
            EXPECT_EQ(after[0], (Entry{9, finder_info(0).replace(0, 32, 32, '\0').replace(8, 1, 1, '\x04')}));
            after.erase(after.begin());
        }
        EXPECT_EQ(after, expected);
        EXPECT_EQ(sim::attributes(APPLE_DOUBLE), sim::HIDDEN | sim::SYSTEM);

        const Outcome removed = remove(removable());
        ASSERT_TRUE(removed.ok) << removed.message;
        EXPECT_NE(std::find(removed.lines.begin(), removed.lines.end(), c.removed_line), removed.lines.end());
        if (c.after_removal == "none") {
            EXPECT_FALSE(os::exists(APPLE_DOUBLE));
        } else {
            EXPECT_EQ(os::read_file(APPLE_DOUBLE), c.after_removal.empty() ? c.before : c.after_removal);
            EXPECT_EQ(sim::attributes(APPLE_DOUBLE), sim::HIDDEN | sim::SYSTEM);
        }
        EXPECT_FALSE(os::exists(VOLUME_ICON));
    }
}

// A flag that a Mac set before us is the Mac's: kept on removal, which leaves its file as it was.
TEST_F(MacFiles, AFlagAMacSetBeforeUsSurvivesRemoval) {
    const string macs = apple_double({{9, finder_info(A_MACS_FLAGS | CUSTOM_ICON)}, {2, ""}});
    os::write_file(APPLE_DOUBLE, macs);
    const Outcome applied = apply(removable());
    EXPECT_EQ(step_nine(applied).back(), "✅ ._. already has the custom icon flag");
    EXPECT_TRUE(names_mac(applied));
    EXPECT_EQ(os::read_file(APPLE_DOUBLE), macs);

    const Outcome removed = remove(removable());
    EXPECT_NE(std::find(removed.lines.begin(), removed.lines.end(),
                        "[0.0s] ⏩ ._. left as it is: its custom icon flag was not set by Brisvale"),
              removed.lines.end());
    EXPECT_EQ(os::read_file(APPLE_DOUBLE), macs);
    EXPECT_FALSE(os::exists(VOLUME_ICON));
    EXPECT_TRUE(removed.ok);
}

// What is no AppleDouble file we can read is left as it was; the icon is still written, but the
// text names no macOS, which would not show it.
TEST_F(MacFiles, AMalformedFinderInfoFileIsLeftAlone) {
    string past_end = apple_double({{9, finder_info(0)}});
    past_end[26 + 11] = 0x40;  // the entry's length
    const struct {
        const char* what;
        string bytes;
        const char* reason;
    } cases[] = {
        {"no AppleDouble at all", "notes of another program, not a Mac's", "it has no AppleDouble mark"},
        {"version 1", apple_double({{9, finder_info(0)}}).replace(5, 1, 1, '\x01'),
         "it is not AppleDouble version 2"},
        {"cut in its header", apple_double({{9, finder_info(0)}}).substr(0, 30),
         "its list of entries runs past its end"},
        {"an entry past its end", past_end, "an entry runs past its end"},
        {"a short Finder Info", apple_double({{9, "short"}}), "its Finder Info is shorter than 32 bytes"},
        {"two Finder Infos", apple_double({{9, finder_info(0)}, {9, finder_info(0)}}),
         "it has two Finder Info entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        os::write_file(APPLE_DOUBLE, c.bytes);
        const Outcome applied = apply(removable());
        ASSERT_TRUE(applied.ok) << applied.message;
        EXPECT_EQ(step_nine(applied),
                  (vector<string>{"Creating macOS .VolumeIcon.icns...", "✅ .VolumeIcon.icns created",
                                  string("⚠️  ._. left as it is: not an AppleDouble file (") + c.reason +
                                      "), so a Mac may not show the icon"}));
        EXPECT_FALSE(names_mac(applied));
        EXPECT_TRUE(os::is_file(VOLUME_ICON));
        EXPECT_NE(drive_icons::drive_diagnostics(removable())
                      .find(string("\n._.                   : EXISTS, custom icon flag: unreadable (") +
                            c.reason + ")\n"),
                  string::npos);
        const Outcome removed = remove(removable());
        const string kept = string("[0.0s] ⏩ ._. left as it is: not an AppleDouble file (") + c.reason + ")";
        EXPECT_NE(std::find(removed.lines.begin(), removed.lines.end(), kept), removed.lines.end());
        EXPECT_EQ(os::read_file(APPLE_DOUBLE), c.bytes);
        EXPECT_FALSE(os::exists(VOLUME_ICON));
    }
}

// A Mac mounts NTFS read-only, and the system drive keeps its root as it is: neither gets either file.
TEST_F(MacFiles, NoneOnTheSystemDriveOrAnNtfsVolume) {
    sim::add_drive({.letter = 'F', .type = 3, .file_system = "NTFS"});
    const struct {
        char drive;
        const char* line;
    } cases[] = {{'C', "⏩ ICNS skipped (system drive)"},
                 {'F', "⏩ ICNS skipped (NTFS: a Mac mounts it read-only)"}};
    for (const auto& c : cases) {
        const Outcome applied = apply(drive(c.drive));
        ASSERT_TRUE(applied.ok) << applied.message;
        EXPECT_EQ(step_nine(applied), vector<string>{c.line});
        EXPECT_FALSE(names_mac(applied));
        for (const char* name : {".VolumeIcon.icns", "._."})
            EXPECT_FALSE(os::exists(string(1, c.drive) + ":\\" + name));
    }
}

// Our flag is what the report shows of ._.; it reads a Mac's file without changing it.
TEST_F(MacFiles, TheReportShowsTheFlag) {
    const auto line = [&] {
        const string report = drive_icons::drive_diagnostics(removable());
        const std::size_t at = report.find("\n._.");
        return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
    };
    EXPECT_EQ(line(), "._.                   : missing");
    os::write_file(APPLE_DOUBLE, apple_double({{9, finder_info(A_MACS_FLAGS)}}));
    EXPECT_EQ(line(), "._.                   : EXISTS, custom icon flag: NO");
    apply(removable());
    EXPECT_EQ(line(), "._.                   : EXISTS (HIDDEN), custom icon flag: YES");
    EXPECT_NE(drive_icons::drive_diagnostics(removable()).find("\n.VolumeIcon.icns      : EXISTS (HIDDEN)\n"),
              string::npos);
}

}  // namespace
