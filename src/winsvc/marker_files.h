// The INI-style marker files that name an icon (desktop.ini, autorun.inf, .directory,
// .xdg-volume-info) often hold a user's own lines too: the localised name of Documents, an
// autorun's open= and label=, a view state. Brisvale edits only its own entries in them and keeps
// every other line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsvc/text_files.h"

namespace winsvc {

// A marker file that is neither UTF-8 nor UTF-16 text (one in an ANSI code page): nothing in it
// can be changed without damaging it.
class NotText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A marker file's text with LF line ends and without its byte-order mark, and how it was stored:
// its encoding and its first line end (CR LF when it has none), which a rewrite keeps.
struct MarkerText {
    std::string text;
    TextEncoding encoding;
    std::string line_end = "\r\n";
};

// Throws NotText for a file that cannot be read as text, TooLarge for one over
// MAX_TEXT_FILE_BYTES, os::Error when it cannot be read.
MarkerText read_marker(const std::string& path);

// The bytes of `text` (LF line ends) stored as `marker` was, but in `encoding`.
std::string marker_bytes(const std::string& text, const MarkerText& marker, TextEncoding encoding);

// One of our entries: `key` in every section named `section` (both without regard to case). With
// a value, only a line with exactly that value (white space trimmed) is ours.
struct OwnEntry {
    std::string section;
    std::string key;
    std::optional<std::string> value{};
};

// The value of the first `key` in a section named `section` (both without regard to case),
// trimmed; absent when there is none.
std::optional<std::string> value_of(const std::string& text, const std::string& section, const std::string& key);

// The text without the lines of `entries`; a section that they leave with nothing but blank
// lines goes, its header included.
std::string without_entries(const std::string& text, const std::vector<OwnEntry>& entries);

// The text as a rewrite stores it: without blank lines at either end (a user's line keeps its own
// spaces), ending in a line end.
std::string as_rewritten(const std::string& text);

// Whether nothing but white space is left.
bool is_blank(const std::string& text);

// A key we set. With `keep_existing`, a value the file already holds for it stays.
struct Setting {
    std::string key;
    std::string value;
    bool keep_existing = false;
};

// The text with `settings` as the first lines of the first section named `section` (a new section
// at the top when there is none), their earlier lines in such sections gone, every other line
// kept. Lines end in `line_end`, the last one too.
std::string with_settings(const std::string& text, const std::string& section,
                          const std::vector<Setting>& settings, const std::string& line_end = "\r\n");

// How to store a marker text that now holds `added`: as the file was, except that a UTF-8 file
// without byte-order mark becomes UTF-16 when `added` is not ASCII, since Windows reads such a file
// in the ANSI code page.
TextEncoding encoding_for(TextEncoding original, const std::string& added);

}  // namespace winsvc
