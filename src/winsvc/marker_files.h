// The INI-style marker files that name an icon (desktop.ini, autorun.inf, .directory,
// .xdg-volume-info) often hold a user's own lines too: the localised name of Documents, an
// autorun's open= and label=, a view state. Brisvale edits only its own entries in them and keeps
// every other byte.
//
// What is a section, a key and a value is what Windows' INI reader (GetPrivateProfileStringW)
// takes them for, so that what we remove is what Windows would have read:
// - a line ends at CR LF, LF or CR; spaces, tabs, the other ASCII control spaces and Ctrl-Z at
//   either end of a line, a name or a value do not count;
// - a line that begins with "[" and holds a "]" is a section header: its name lies between the "["
//   and the last "]" ("[.ShellClassInfo] ; note" names .ShellClassInfo);
// - any other line that is not blank is a key: its name before the first "=" (the whole line when
//   there is none, a key without a value), its value after it;
// - names compare without regard to ASCII case and end at a NUL character;
// - a key is read from the first section of its name only, its first line there.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsvc/text_files.h"

namespace winsvc {

// A marker file that is not valid text behind its byte-order mark: nothing in it can be changed
// without damaging it.
class NotText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A marker file's text, every line with its own line end: UTF-8 behind a byte-order mark, the
// bytes themselves in a plain file (see TextEncoding).
struct MarkerText {
    std::string text;
    TextEncoding encoding = TextEncoding::ansi;
};

// `plain` says who reads a file without a byte-order mark: Windows (ansi) or a UTF-8 reader.
// Throws NotText for a file that is not valid text behind its mark, TooLarge for one over
// MAX_TEXT_FILE_BYTES, os::Error when it cannot be read.
MarkerText read_marker(const std::string& path, TextEncoding plain = TextEncoding::ansi);
MarkerText marker_of(const std::string& bytes, TextEncoding plain = TextEncoding::ansi);

// The file's bytes: marker_of(marker_bytes(m)) is m.
std::string marker_bytes(const MarkerText& marker);

// The text in UTF-8 as its reader takes it (a plain file Windows reads in the ANSI code page),
// with LF line ends: for showing.
std::string text_as_read(const MarkerText& marker);

// One of our entries: `key` in every section named `section`. With a value, only a line with
// exactly that value (white space trimmed) is ours.
struct OwnEntry {
    std::string section;
    std::string key;
    std::optional<std::string> value{};
};

// The value Windows reads for `key` in `section`, in UTF-8: trimmed, without the quotes around it,
// up to a NUL; absent when there is none or the key has no "=".
std::optional<std::string> value_of(const MarkerText& marker, const std::string& section, const std::string& key);

// The file of an icon location ("C:\a.dll,-3", "\"C:\b c.ico\",0", "x.ico") as the shell splits it:
// before the last comma when an index follows it, trimmed, without quotes around it.
std::string icon_file_of(const std::string& location);

// The marker without the lines of `entries`; a section of theirs that they leave with nothing but
// blank lines goes, its header included, unless a later section of its name would then be read
// in its place.
MarkerText without_entries(const MarkerText& marker, const std::vector<OwnEntry>& entries);

// The marker as a rewrite stores it: without blank lines at either end (a user's line keeps its
// own spaces and line end).
MarkerText as_rewritten(const MarkerText& marker);

// Whether nothing but white space is left.
bool is_blank(const MarkerText& marker);

// A key we set. With `keep_existing`, a value Windows reads for it already stays.
struct Setting {
    std::string key;
    std::string value;
    bool keep_existing = false;
};

// The marker with `settings` as the first lines of the first section named `section` (a new
// section before the first header, or at the end, when there is none), their other lines in
// sections of that name gone, every other line kept. New lines end as the file's first line does
// (CR LF in a file without one). A file Windows reads becomes UTF-16 when a value needs it, its
// text as Windows read it: a plain one for a value outside ASCII, a UTF-8 one for an unpaired
// surrogate.
MarkerText with_settings(const MarkerText& marker, const std::string& section, const std::vector<Setting>& settings);

}  // namespace winsvc
