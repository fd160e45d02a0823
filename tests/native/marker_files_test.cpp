/*
 * Pins down, with exact strings and bytes, how INI-style marker files such as desktop.ini are
 * edited, read and encoded. What passes between the functions is a MarkerText, a text together
 * with its encoding: read_marker makes one from a file, without_entries and with_settings return a
 * changed one, and marker_bytes turns it back into bytes. Expected texts are compared whole, so a
 * line end or space that shifts fails its case. The first four tests work in memory; the last
 * writes to the simulated C: drive and so resets the machine first.
 */
#include "winsvc/marker_files.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using std::string;
using namespace std::string_literals;
using winsvc::OwnEntry;
using winsvc::TextEncoding;

// With no third field an entry is ours whatever its value; the ViewState entry further down has
// one and is matched on it too.
const std::vector<OwnEntry> ICON_ENTRIES = {
    {".ShellClassInfo", "IconResource"}, {".ShellClassInfo", "IconFile"}, {".ShellClassInfo", "IconIndex"}};

// An ansi marker holds the file's bytes undecoded, so a letter such as \xFA stays one byte in the
// text. In the other encodings the text is UTF-8.
winsvc::MarkerText plain(const string& text) {
    return {text, TextEncoding::ansi};
}

TEST(MarkerFiles, OurEntriesComeOutAndEverythingElseStaysByteForByte) {
    const struct {
        const char* name;
        string text;
        // A section goes with its header and the blank line after it once nothing else is left in
        // it, but an emptied section stays when a later one has the same name. Since Windows reads
        // the first section of a name, dropping that header would bring the later section's
        // InfoTip=b to life.
        string without;
    } cases[] = {
        {"localised name kept",
         "\n[.ShellClassInfo]\nLocalizedResourceName=@shell32.dll,-21770\nIconResource=x.ico,0\nIconIndex=-"
         "235\n",
         "\n[.ShellClassInfo]\nLocalizedResourceName=@shell32.dll,-21770\n"},
        {"an emptied section goes, another stays", "[.ShellClassInfo]\r\nIconFile=a\r\n\r\n[ViewState]\nMode=\n",
         "[ViewState]\nMode=\n"},
        {"names in any case, spaces around names", "[ .shellCLASSinfo ]\r\n \t iconfile\x1A = a\rInfoTip=b",
         "[ .shellCLASSinfo ]\r\nInfoTip=b"},
        {"a header with text after it", "[.ShellClassInfo] ; note\r\nIconResource=a,0\r\nInfoTip=b\r\n",
         "[.ShellClassInfo] ; note\r\nInfoTip=b\r\n"},
        {"a name runs to the last bracket", "[.ShellClassInfo] x]\r\nIconFile=a\r\n[.ShellClassInfo]x\nIconFile=b\n",
         "[.ShellClassInfo] x]\r\nIconFile=a\r\n"},
        {"no closing bracket is no header", "[.ShellClassInfo\nIconFile=a\n", "[.ShellClassInfo\nIconFile=a\n"},
        {"a name ends at a NUL", "[.ShellClassInfo\0x]\nIconFile\0y=a\nB=1\n"s, "[.ShellClassInfo\0x]\nB=1\n"s},
        {"a key without a value is a key", "[.ShellClassInfo]\nIconFile\nB=1\n", "[.ShellClassInfo]\nB=1\n"},
        {"the same key elsewhere and in comments is not ours",
         "IconFile=top\n[Other]\nIconFile=x\n[.ShellClassInfo]\n;IconFile=note\nIconFile=y\n",
         "IconFile=top\n[Other]\nIconFile=x\n[.ShellClassInfo]\n;IconFile=note\n"},
        {"a bracket in a value is a value", "[.ShellClassInfo]\nInfoTip=see [x]\nIconFile=a\n",
         "[.ShellClassInfo]\nInfoTip=see [x]\n"},
        {"an emptied first section stays before a later one of its name",
         "[.ShellClassInfo]\nIconFile=a\n[.ShellClassInfo]\nInfoTip=b\nIconFile=c\n",
         "[.ShellClassInfo]\n[.ShellClassInfo]\nInfoTip=b\n"},
        {"ours alone", "[.ShellClassInfo]\nIconResource=a,0\nIconFile=a\nIconIndex=0\n", ""},
    };
    // In the "last bracket" case the first header names the section ".ShellClassInfo] x", so its
    // IconFile=a is not ours and stays, while the second header ends at its only bracket and its
    // section is emptied and removed.
    for (const auto& c : cases)
        EXPECT_EQ(winsvc::without_entries(plain(c.text), ICON_ENTRIES).text, c.without) << c.name;

    // With a value, only that value is ours.
    const std::vector<OwnEntry> view_state = {{"ViewState", "FolderType", "Generic"}};
    // Removing the one matching line empties the section, so the header goes as well and nothing
    // is left.
    EXPECT_EQ(winsvc::without_entries(plain("[ViewState]\nFolderType=Generic\n"), view_state).text, "");
    EXPECT_EQ(winsvc::without_entries(plain("[ViewState]\nFolderType=Pictures\n"), view_state).text,
              "[ViewState]\nFolderType=Pictures\n");
    // Blank lines at the start and the whitespace-only line at the end are dropped; the line end
    // after B=1 stays.
    EXPECT_EQ(winsvc::as_rewritten(plain("\r\n\r\n[A]\nB=1\n  \n")).text, "[A]\nB=1\n");
    // A last line without a line end is not given one.
    EXPECT_EQ(winsvc::as_rewritten(plain("\n[A]\nB=1")).text, "[A]\nB=1");
    // A plain file never comes to begin with what would read as a byte-order mark.
    EXPECT_EQ(winsvc::as_rewritten(plain("\r\n\r\n\xEF\xBB\xBF[A]\n")).text, "\r\n\xEF\xBB\xBF[A]\n");
    // The control character \x1A counts as blank here, just as it is trimmed from the key name in
    // the first table.
    EXPECT_TRUE(winsvc::is_blank(plain(" \r\n\t\x1A\n")));
}

TEST(MarkerFiles, ValuesAreWhatWindowsReads) {
    // The s suffix keeps the NUL inside the string. Without it the text would stop at IconIndex=3,
    // and both autorun sections would be missing from the test.
    const string text =
        "[.ShellClassInfo]\nIconFile = \"C:\\a b.ico\" \nInfoTip\nIconIndex=3\0junk\nIconIndex=4\n"
        "[autorun]\nicon=first.ico\n[autorun]\nlabel=later\n"s;
    const struct {
        const char* section;
        const char* key;
        // Empty when the section or key is absent, and also when the key stands there without an
        // equals sign.
        std::optional<string> value;
    } cases[] = {
        {".shellclassinfo", "ICONFILE", "C:\\a b.ico"},  // trimmed, unquoted, any case
        {".ShellClassInfo", "InfoTip", std::nullopt},   // no "="
        {".ShellClassInfo", "IconIndex", "3"},          // the first line, up to a NUL
        {"autorun", "icon", "first.ico"},
        {"autorun", "label", std::nullopt},  // only the first section of a name is read
        {"Other", "icon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(winsvc::value_of(plain(text), c.section, c.key), c.value) << c.key;
    // A plain file's letters are read in the ANSI code page (the simulated one is ISO 8859-1).
    EXPECT_EQ(winsvc::value_of(plain("[A]\nB=M\xFAsica\n"), "A", "B"), "M\xC3\xBAsica");
    // The same letter in a file known to be UTF-8 comes back unchanged, so callers get UTF-8 from
    // value_of in both cases.
    EXPECT_EQ(winsvc::value_of({"[A]\nB=M\xC3\xBAsica\n", TextEncoding::utf8}, "A", "B"), "M\xC3\xBAsica");

    // A trailing comma and number is an icon index and is cut off, with spaces and quotes around
    // the path. A comma inside quotes, or one followed by something other than a number as in
    // a,b.ico, belongs to the file name.
    for (const auto& [location, file] : {std::pair{"C:\\a.dll,-3", "C:\\a.dll"}, {" \"C:\\b, c.ico\" ,0", "C:\\b, c.ico"},
                                        {"x.ico", "x.ico"}, {"a,b.ico", "a,b.ico"}})
        EXPECT_EQ(winsvc::icon_file_of(location), file) << location;
}

// A new line takes \n or \r\n from the file around it; a text without a line end, such as "A=1" or
// an empty one, gets \r\n. "A=1" is also ended first, or the new header would run on from it.
TEST(MarkerFiles, SettingsGoFirstInTheirSectionWithTheFilesLineEnd) {
    const std::vector<winsvc::Setting> autorun = {{"icon", ".icons\\drive_icon.ico"}};
    const struct {
        const char* name;
        string text;
        string with;
    } cases[] = {
        {"set first, the old line gone, other lines as they were",
         "[autorun]\nopen=setup.exe\r\nICON=old.ico\nlabel=Stick",
         "[autorun]\nicon=.icons\\drive_icon.ico\nopen=setup.exe\r\nlabel=Stick"},
        {"a header at the end", "A=1\r\n[autorun] ; x", "A=1\r\n[autorun] ; x\r\nicon=.icons\\drive_icon.ico\r\n"},
        {"a new section before the first header", "; made by hand\n[Other]\nA=1\n",
         "; made by hand\n[autorun]\nicon=.icons\\drive_icon.ico\n[Other]\nA=1\n"},
        {"a new section at the end of a file without one", "A=1", "A=1\r\n[autorun]\r\nicon=.icons\\drive_icon.ico\r\n"},
        {"a later section of the name loses the line too", "[autorun]\r\n[autorun]\r\nicon=x\r\n",
         "[autorun]\r\nicon=.icons\\drive_icon.ico\r\n[autorun]\r\n"},
    };
    // The old key is matched without regard to case, so ICON=old.ico goes when icon is set;
    // leaving it would put two lines of one key in the section.
    for (const auto& c : cases) EXPECT_EQ(winsvc::with_settings(plain(c.text), "autorun", autorun).text, c.with) << c.name;

    // A value Windows reads already stays when it is to be kept.
    const std::vector<winsvc::Setting> volume = {{"Name", "E", true}, {"Icon", ".icons/drive_icon.png"}};
    // Name=Holiday is kept in its own place, so Icon alone is added under the header.
    EXPECT_EQ(winsvc::with_settings(plain("[Volume Info]\nName=Holiday\n"), "Volume Info", volume).text,
              "[Volume Info]\nIcon=.icons/drive_icon.png\nName=Holiday\n");
    EXPECT_EQ(winsvc::with_settings(plain(""), "Volume Info", volume).text,
              "[Volume Info]\r\nName=E\r\nIcon=.icons/drive_icon.png\r\n");
}

TEST(MarkerFiles, KeepsTheEncodingAndMovesToUtf16OnlyForLettersWindowsWouldMisread) {
    const std::vector<winsvc::Setting> icon = {{"IconFile", "C:\\Datos\\\xC3\xBA.ico"}};
    // A plain file Windows reads: UTF-16 with a mark, its text as Windows read it.
    const auto moved = winsvc::with_settings(plain("[A]\r\nB=M\xFAsica\r\n"), ".ShellClassInfo", icon);
    EXPECT_EQ(moved.encoding, TextEncoding::utf16le);
    // The move decodes the old text as well: the single byte \xFA becomes \xC3\xBA, since a UTF-16
    // marker's text is held as UTF-8.
    EXPECT_EQ(moved.text, "[.ShellClassInfo]\r\nIconFile=C:\\Datos\\\xC3\xBA.ico\r\n[A]\r\nB=M\xC3\xBAsica\r\n");
    // An unpaired surrogate (WTF-8) has no UTF-8: a UTF-8 file moves to UTF-16 and holds it.
    const auto lone = winsvc::with_settings({"[A]\n", TextEncoding::utf8_bom}, "A", {{"IconFile", "C:\\\xED\xA0\x80.ico"}});
    EXPECT_EQ(lone.encoding, TextEncoding::utf16le);
    // The bytes \xED\xA0\x80 stand for the unit D800, stored low byte first as 00 D8. The explicit
    // length 2 is needed because the literal begins with a NUL, and substr(2) cuts off the second
    // byte-order mark that encode_text puts in front.
    EXPECT_EQ(winsvc::marker_bytes(lone), winsvc::encode_text("[A]\nIconFile=C:\\", TextEncoding::utf16le) +
                                              std::string("\x00\xD8", 2) +
                                              winsvc::encode_text(".ico\n", TextEncoding::utf16le).substr(2));
    // A UTF-8 reader's file stays UTF-8; ASCII never moves; a marked file keeps its mark.
    const struct {
        TextEncoding encoding;
        std::vector<winsvc::Setting> settings;
    } kept[] = {{TextEncoding::utf8, icon},
                {TextEncoding::ansi, {{"IconFile", "C:\\Data\\u.ico"}}},
                {TextEncoding::utf8_bom, icon},
                {TextEncoding::utf16be, icon}};
    for (const auto& k : kept)
        EXPECT_EQ(winsvc::with_settings({"[A]\n", k.encoding}, "A", k.settings).encoding, k.encoding);
}

TEST(MarkerFiles, ReadsTheBytesBackExactly) {
    sim::reset();
    // The mixed line ends at the close, \n and then a lone \r, show that reading and writing do
    // not tidy them.
    const string text = "[.ShellClassInfo]\r\nInfoTip=M\xC3\xBAsica\n\r";
    const struct {
        string bytes;
        TextEncoding encoding;
    } cases[] = {
        {text, TextEncoding::ansi},
        {"\xEF\xBB\xBF" + text, TextEncoding::utf8_bom},
        {winsvc::encode_text(text, TextEncoding::utf16le), TextEncoding::utf16le},
        {winsvc::encode_text(text, TextEncoding::utf16be), TextEncoding::utf16be},
        // UTF-16 without a mark is plain bytes to Windows: kept as they are, no mark added.
        {"[\0A\0]\0\r\0\n\0"s, TextEncoding::ansi},
        {"caf\xE9 ANSI", TextEncoding::ansi},
    };
    for (const auto& c : cases) {
        os::write_file("C:\\desktop.ini", c.bytes);
        const winsvc::MarkerText marker = winsvc::read_marker("C:\\desktop.ini");
        EXPECT_EQ(marker.encoding, c.encoding);
        EXPECT_EQ(winsvc::marker_bytes(marker), c.bytes);
        // An ansi text is simply the file's bytes, and two of the ansi cases hold something other
        // than this text, so for them the round trip above is the check.
        if (c.encoding != TextEncoding::ansi) {
            EXPECT_EQ(marker.text, text);
        }
    }
    // After the two-byte mark a single byte remains, half a UTF-16 unit.
    os::write_file("C:\\desktop.ini", "\xFF\xFE\x3C");  // UTF-16 of an odd length
    try {
        winsvc::read_marker("C:\\desktop.ini");
        FAIL() << "read";
    } catch (const winsvc::NotText& e) {
        EXPECT_STREQ(e.what(), "'C:\\desktop.ini' is not valid text behind its byte-order mark; left as it is");
    }
    // The second argument is the encoding assumed for a file without a mark; left out, as in the
    // calls above, it is ansi.
    os::write_file("C:\\.directory", "[Desktop Entry]\n");
    EXPECT_EQ(winsvc::read_marker("C:\\.directory", TextEncoding::utf8).encoding, TextEncoding::utf8);
}

}  // namespace
