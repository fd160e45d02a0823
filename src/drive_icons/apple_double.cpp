/*
 * Reads, builds and edits AppleDouble files as byte strings in memory; no disk is touched.
 * Reading, changing and the emptiness test all go through layout_of, which throws NotAppleDouble
 * or returns offsets that later code uses without further bounds checks. Edits work on a copy:
 * with a Finder Info entry present two bytes change in place, otherwise the header is rebuilt and
 * the data shifted. Numbers are big-endian.
 */
#include "drive_icons/apple_double.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace drive_icons {
namespace {

constexpr std::uint32_t MAGIC = 0x00051607, VERSION = 0x00020000;
constexpr std::uint32_t FINDER_INFO = 9, RESOURCE_FORK = 2;
constexpr std::size_t COUNT_AT = 24, ENTRIES_AT = 26, ENTRY_SIZE = 12, FINDER_INFO_SIZE = 32;
// frFlags in the FolderInfo that opens the Finder Info, after the window's rectangle.
constexpr std::size_t FLAGS_AT = 8;
// What macOS writes in the filler, which version 2 leaves to the writer.
constexpr std::string_view FILLER = "Mac OS X        ";

// Does no bounds check, so callers must have proved that at + size lies within bytes. The cast to
// an unsigned byte stops a char of 0x80 or more from sign-extending over the higher bits. Bytes 04
// 00 read with size 2 give 0x0400.
std::uint32_t field(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

void put(std::string& out, std::uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

struct Entry {
    std::uint32_t id, offset, length;
};

struct Layout {
    std::vector<Entry> entries;
    // One past the last descriptor, and the lowest offset at which non-empty data may start.
    std::size_t header_end;
    std::optional<std::size_t> finder_info;  // where its data starts
};

// Every descriptor checked against the file before anything is read or changed through it.
Layout layout_of(std::string_view file) {
    if (file.size() > MAX_APPLE_DOUBLE) throw NotAppleDouble("it is larger than any Finder information");
    if (file.size() < ENTRIES_AT) throw NotAppleDouble("it is too short for an AppleDouble header");
    if (field(file, 0, 4) != MAGIC) throw NotAppleDouble("it has no AppleDouble mark");
    if (field(file, 4, 4) != VERSION) throw NotAppleDouble("it is not AppleDouble version 2");
    Layout layout;
    const std::size_t count = field(file, COUNT_AT, 2);
    layout.header_end = ENTRIES_AT + ENTRY_SIZE * count;
    // Must come before the loop, whose field calls trust that the descriptors are there. Two
    // entries need 26 + 2 * 12 = 50 bytes.
    if (layout.header_end > file.size()) throw NotAppleDouble("its list of entries runs past its end");
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ENTRIES_AT + ENTRY_SIZE * i;
        const Entry entry{field(file, at, 4), field(file, at + 4, 4), field(file, at + 8, 4)};
        // The sum is taken in 64 bits: in 32, offset 0xFFFFFFFF with length 2 would wrap to 1 and
        // pass.
        if (std::uint64_t{entry.offset} + entry.length > file.size())
            throw NotAppleDouble("an entry runs past its end");
        // An empty entry has no bytes to overlap, so its offset may point into the header.
        if (entry.length > 0 && entry.offset < layout.header_end)
            throw NotAppleDouble("an entry overlaps its header");
        if (entry.id == FINDER_INFO) {
            if (layout.finder_info) throw NotAppleDouble("it has two Finder Info entries");
            // Guarantees that the two flag bytes at FLAGS_AT can be read and written.
            if (entry.length < FINDER_INFO_SIZE)
                throw NotAppleDouble("its Finder Info is shorter than 32 bytes");
            layout.finder_info = entry.offset;
        }
        layout.entries.push_back(entry);
    }
    return layout;
}

}  // namespace

std::string new_apple_double(std::uint16_t flags) {
    std::string out;
    put(out, MAGIC, 4);
    put(out, VERSION, 4);
    out += FILLER;
    put(out, 2, 2);
    // Two bytes after the Finder Info, as macOS leaves them, so that the file has the size of the
    // header macOS expects.
    const std::size_t data_at = ENTRIES_AT + 2 * ENTRY_SIZE;
    // The data starts at 26 + 2 * 12 = 50, so the empty fork points to 50 + 32 + 2 = 84, exactly
    // the end of the file.
    for (const Entry& entry : {Entry{FINDER_INFO, std::uint32_t(data_at), FINDER_INFO_SIZE},
                               Entry{RESOURCE_FORK, std::uint32_t(data_at + FINDER_INFO_SIZE + 2), 0}}) {
        put(out, entry.id, 4);
        put(out, entry.offset, 4);
        put(out, entry.length, 4);
    }
    std::string finder_info(FINDER_INFO_SIZE + 2, '\0');
    finder_info[FLAGS_AT] = char(flags >> 8);
    finder_info[FLAGS_AT + 1] = char(flags & 0xff);
    return out + finder_info;
}

std::uint16_t finder_flags(std::string_view file) {
    const Layout layout = layout_of(file);
    return layout.finder_info ? std::uint16_t(field(file, *layout.finder_info + FLAGS_AT, 2)) : 0;
}

std::string with_finder_flag(std::string_view file, std::uint16_t flag, bool set) {
    const Layout layout = layout_of(file);
    std::string out(file);
    if (layout.finder_info) {
        const std::size_t at = *layout.finder_info + FLAGS_AT;
        const std::uint16_t flags = std::uint16_t(field(file, at, 2));
        // Other flags survive: clearing 0x0400 in 0x0500 leaves 0x0100.
        const std::uint16_t now = set ? flags | flag : flags & ~flag;
        out[at] = char(now >> 8);
        out[at + 1] = char(now & 0xff);
        return out;
    }
    // Without Finder Info the flags already read as 0, so there is nothing to clear.
    if (!set) return out;
    // A new descriptor and the Finder Info go in front of the data, which moves behind them as it is.
    const std::uint32_t moved = ENTRY_SIZE + FINDER_INFO_SIZE;
    out = std::string(file.substr(0, COUNT_AT));
    put(out, std::uint32_t(layout.entries.size() + 1), 2);
    put(out, FINDER_INFO, 4);
    put(out, std::uint32_t(layout.header_end + ENTRY_SIZE), 4);
    put(out, FINDER_INFO_SIZE, 4);
    for (const Entry& entry : layout.entries) {
        put(out, entry.id, 4);
        // The data moves by one descriptor and the Finder Info, 12 + 32 = 44 bytes. The sum cannot
        // wrap, as layout_of keeps offsets within a file of at most 16 MiB.
        put(out, entry.offset + moved, 4);
        put(out, entry.length, 4);
    }
    std::string finder_info(FINDER_INFO_SIZE, '\0');
    finder_info[FLAGS_AT] = char(flag >> 8);
    finder_info[FLAGS_AT + 1] = char(flag & 0xff);
    // Copied as one block, gaps between entries included, so the same shift is right for every
    // offset.
    return out + finder_info + std::string(file.substr(layout.header_end));
}

bool holds_nothing(std::string_view file) {
    for (const Entry& entry : layout_of(file).entries) {
        const std::string_view data = file.substr(entry.offset, entry.length);
        // The whole entry is tested, not just its first 32 bytes, so data after them also counts
        // as content.
        if (entry.id == FINDER_INFO ? std::any_of(data.begin(), data.end(), [](char c) { return c != 0; })
                                    : !data.empty())
            return false;
    }
    return true;
}

}  // namespace drive_icons
