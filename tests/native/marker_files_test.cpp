#include "winsvc/marker_files.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using std::string;
using winsvc::OwnEntry;
using winsvc::TextEncoding;

const std::vector<OwnEntry> ICON_ENTRIES = {
    {".ShellClassInfo", "IconResource"}, {".ShellClassInfo", "IconFile"}, {".ShellClassInfo", "IconIndex"}};

TEST(MarkerFiles, OurEntriesComeOutAndEverythingElseStays) {
    const struct {
        const char* name;
        string text;
        string without;
    } cases[] = {
        {"localised name kept",
         "\n[.ShellClassInfo]\nLocalizedResourceName=@shell32.dll,-21770\nIconResource=x.ico,0\nIconIndex=-"
         "235\n",
         "\n[.ShellClassInfo]\nLocalizedResourceName=@shell32.dll,-21770\n"},
        {"an emptied section goes, another stays", "[.ShellClassInfo]\nIconFile=a\n\n[ViewState]\nMode=\n",
         "[ViewState]\nMode=\n"},
        {"names in any case, spaces around the key", "[ .shellCLASSinfo ]\n  iconfile = a\nInfoTip=b",
         "[ .shellCLASSinfo ]\nInfoTip=b"},
        {"the same key elsewhere and in comments is not ours",
         "IconFile=top\n[Other]\nIconFile=x\n[.ShellClassInfo]\n;IconFile=note\nIconFile=y\n",
         "IconFile=top\n[Other]\nIconFile=x\n[.ShellClassInfo]\n;IconFile=note\n"},
        {"a bracket in a value is a value", "[.ShellClassInfo]\nInfoTip=see [x]\nIconFile=a\n",
         "[.ShellClassInfo]\nInfoTip=see [x]\n"},
        {"ours alone", "[.ShellClassInfo]\nIconResource=a,0\nIconFile=a\nIconIndex=0\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(winsvc::without_entries(c.text, ICON_ENTRIES), c.without) << c.name;

    // With a value, only that value is ours.
    const std::vector<OwnEntry> view_state = {{"ViewState", "FolderType", "Generic"}};
    EXPECT_EQ(winsvc::without_entries("[ViewState]\nFolderType=Generic\n", view_state), "");
    EXPECT_EQ(winsvc::without_entries("[ViewState]\nFolderType=Pictures\n", view_state),
              "[ViewState]\nFolderType=Pictures\n");
}

TEST(MarkerFiles, SettingsGoFirstInTheirSectionWithCrLf) {
    const std::vector<winsvc::Setting> autorun = {{"icon", ".icons\\drive_icon.ico"}};
    EXPECT_EQ(
        winsvc::with_settings("[autorun]\nopen=setup.exe\nICON=old.ico\nlabel=Stick", "autorun", autorun),
        "[autorun]\r\nicon=.icons\\drive_icon.ico\r\nopen=setup.exe\r\nlabel=Stick\r\n");
    // No such section: a new one at the top.
    EXPECT_EQ(winsvc::with_settings("; made by hand\n[Other]\nA=1\n", "autorun", autorun),
              "[autorun]\r\nicon=.icons\\drive_icon.ico\r\n; made by hand\r\n[Other]\r\nA=1\r\n");
    // A value the file holds already stays when it is to be kept.
    const std::vector<winsvc::Setting> volume = {{"Name", "E", true}, {"Icon", ".icons/drive_icon.png"}};
    EXPECT_EQ(winsvc::with_settings("[Volume Info]\nName=Holiday\n", "Volume Info", volume),
              "[Volume Info]\r\nIcon=.icons/drive_icon.png\r\nName=Holiday\r\n");
    EXPECT_EQ(winsvc::with_settings("", "Volume Info", volume),
              "[Volume Info]\r\nName=E\r\nIcon=.icons/drive_icon.png\r\n");
}

TEST(MarkerFiles, ReadsTextInItsEncodingAndRefusesAnsi) {
    sim::reset();
    const string text = "[.ShellClassInfo]\r\nInfoTip=M\xC3\xBAsica\r\n";
    for (TextEncoding encoding :
         {TextEncoding::utf8, TextEncoding::utf8_bom, TextEncoding::utf16le, TextEncoding::utf16be}) {
        os::write_file("C:\\desktop.ini", winsvc::encode_text(text, encoding));
        const winsvc::MarkerText marker = winsvc::read_marker("C:\\desktop.ini");
        EXPECT_EQ(marker.text, "[.ShellClassInfo]\nInfoTip=M\xC3\xBAsica\n");
        EXPECT_EQ(marker.encoding, encoding);
    }
    os::write_file("C:\\desktop.ini", "[.ShellClassInfo]\r\nInfoTip=M\xFAsica\r\n");
    try {
        winsvc::read_marker("C:\\desktop.ini");
        FAIL() << "read";
    } catch (const winsvc::NotText& e) {
        EXPECT_STREQ(e.what(), "'C:\\desktop.ini' is neither UTF-8 nor UTF-16 text; left as it is");
    }
    // A path outside ASCII moves a UTF-8 file without mark to UTF-16; others keep theirs.
    EXPECT_EQ(winsvc::encoding_for(TextEncoding::utf8, "C:\\Datos\\\xC3\xBA.ico"), TextEncoding::utf16le);
    EXPECT_EQ(winsvc::encoding_for(TextEncoding::utf8, "C:\\Data\\u.ico"), TextEncoding::utf8);
    EXPECT_EQ(winsvc::encoding_for(TextEncoding::utf8_bom, "\xC3\xBA"), TextEncoding::utf8_bom);
    EXPECT_EQ(winsvc::encoding_for(TextEncoding::utf16be, "\xC3\xBA"), TextEncoding::utf16be);
}

}  // namespace
