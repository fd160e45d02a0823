// Windows' own INI reader is the judge of our rewrites: for every file of the marker-file corpus,
// what GetPrivateProfileStringW reads after we remove or set our entries is what it read before,
// less exactly our entries, or with exactly ours set.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/os.h"
#include "suite_support.h"
#include "windows_ini.h"
#include "winsvc/marker_files.h"

namespace {

using std::string;
using windows_ini::IniReading;

// Has Windows' INI reader read each corpus file before and after an edit by winsvc, and compares
// the two readings. The expected result is made by hand from the first reading: a Format's own
// keys are erased from its section, or its settings are put there. Names are lowered for these
// lookups, so the reading has to hold sections and keys in lower case. Both edits start from the
// untouched marker, so neither builds on the other.
struct Format {
    const char* section;
    std::vector<winsvc::OwnEntry> own;
    std::vector<winsvc::Setting> settings;
};

// In each format, own and settings name the same keys, so removal and setting cover the same
// ground.
const Format FORMATS[] = {
    {".ShellClassInfo",
     {{".ShellClassInfo", "IconResource"}, {".ShellClassInfo", "IconFile"}, {".ShellClassInfo", "IconIndex"}},
     // A path outside ASCII, so that a plain file moves to UTF-16.
     {{"IconResource", "C:\\ProgramData\\FolderIcons\\M\xC3\xBAsica\\folder_icon_1.ico,0"},
      {"IconFile", "C:\\ProgramData\\FolderIcons\\M\xC3\xBAsica\\folder_icon_1.ico"},
      {"IconIndex", "0"}}},
    {"autorun", {{"autorun", "icon"}}, {{"icon", ".icons\\drive_icon.ico"}}},
};

string lower(string name) {
    return winsvc::ascii_lower(std::move(name));
}

class IniOracle : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = windows_suite::env("BRISVALE_FIXED_DRIVE") + ":\\ini_oracle";
        os::create_folders(folder_);
        ini_ = folder_ + "\\desktop.ini";
    }
    void TearDown() override { os::remove_tree(folder_); }

    // What Windows reads in these bytes.
    IniReading read(const string& bytes) {
        // Each call overwrites the one desktop.ini, so a reading must be kept as a value, as
        // before is.
        os::write_file(ini_, bytes);
        return windows_ini::ini_reading(ini_);
    }

    string folder_, ini_;
};

TEST_F(IniOracle, WindowsReadsOurRewritesOfEveryCorpusFileAsBeforeLessOrPlusOurEntries) {
    const string corpus = windows_suite::through_host(MARKER_FILES_CORPUS);
    std::size_t files = 0, keys = 0;
    for (const string& name : os::list_folder(corpus)) {
        const string bytes = os::read_file(corpus + "\\" + name);
        winsvc::MarkerText marker;
        try {
            marker = winsvc::marker_of(bytes);
        } catch (const winsvc::NotText&) {
            continue;  // never rewritten
        }
        ++files;
        const IniReading before = read(bytes);
        for (const auto& [section, entries] : before) keys += entries.size();

        for (const Format& format : FORMATS) {
            const string section = lower(format.section);
            IniReading less = before;
            // The index creates the section if the file had none; the next line drops it again, so
            // such a file is expected to read as before.
            for (const winsvc::OwnEntry& own : format.own) less[section].erase(lower(own.key));
            if (less[section].empty()) less.erase(section);
            const winsvc::MarkerText rest = winsvc::as_rewritten(winsvc::without_entries(marker, format.own));
            // Blank remains stand for a deleted file, so nothing is read back and no other key may
            // be expected.
            if (winsvc::is_blank(rest))
                EXPECT_TRUE(less.empty()) << name << ": deleted, though Windows read more than our entries in it";
            else
                EXPECT_EQ(read(winsvc::marker_bytes(rest)), less) << name << ": removing from " << format.section;

            IniReading plus = before;
            for (const winsvc::Setting& s : format.settings) plus[section][lower(s.key)] = s.value;
            EXPECT_EQ(read(winsvc::marker_bytes(winsvc::with_settings(marker, format.section, format.settings))), plus)
                << name << ": setting in " << format.section;
        }
    }
    std::printf("Windows' reader compared %zu corpus files, %zu keys read in them\n", files, keys);
    // Without this, an empty corpus, or one where every file is NotText, would pass with nothing
    // compared.
    EXPECT_GT(files, 0u);
}

}  // namespace
