// The desktop.ini / autorun.inf readers and rewriters, as setting and removing an icon use them,
// with the round trip that makes them safe on a user's file: a line that is not an icon entry is
// never lost or changed, and text that was read is written back as text that reads the same.
#include <algorithm>
#include <vector>

#include "harness.h"
#include "winsvc/marker_files.h"
#include "winsvc/text_files.h"

namespace {

const std::string SECTION = ".ShellClassInfo";
const std::vector<winsvc::OwnEntry> ICON_ENTRIES = {
    {SECTION, "IconResource"}, {SECTION, "IconFile"}, {SECTION, "IconIndex"}};
const std::vector<winsvc::Setting> ICON_SETTINGS = {
    {"IconResource", "C:\\Icons\\a.ico,0"}, {"IconFile", "C:\\Icons\\a.ico"}, {"IconIndex", "0"}};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A line that holds no "=" and is no section header is nobody's entry: it must come through.
bool plain(const std::string& line) {
    const std::string t = winsvc::trim(line);
    return !t.empty() && line.find('=') == std::string::npos && !(t.front() == '[' && t.back() == ']');
}

// Every plain line of `before` is in `after`, in the same order; `after` holds no line that
// `before` did not, but `added`.
void check_kept(const std::string& before, const std::string& after, const std::vector<std::string>& added,
                const char* what) {
    const auto old_lines = lines_of(before), new_lines = lines_of(after);
    std::size_t at = 0;
    for (const std::string& line : old_lines) {
        if (!plain(line)) continue;
        while (at < new_lines.size() && new_lines[at] != line) ++at;
        if (at == new_lines.size()) fuzz::broken(std::string(what) + ": lost the line '" + line + "'");
        ++at;
    }
    for (const std::string& line : new_lines)
        if (std::find(old_lines.begin(), old_lines.end(), line) == old_lines.end() &&
            std::find(added.begin(), added.end(), line) == added.end() && line != "[" + SECTION + "]")
            fuzz::broken(std::string(what) + ": a line that was not there: '" + line + "'");
}

// Written in `encoding` and read again, the text is what was written.
void check_reads_back(const std::string& text, const winsvc::MarkerText& marker, winsvc::TextEncoding encoding,
                      const char* what) {
    const auto decoded = winsvc::decode_text(winsvc::marker_bytes(text, marker, encoding));
    if (!decoded) fuzz::broken(std::string(what) + ": written as no text");
    if (winsvc::normalise_line_ends(decoded->text) != text) fuzz::broken(std::string(what) + ": reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > winsvc::MAX_TEXT_FILE_BYTES) return 0;
    const auto decoded = winsvc::decode_text(fuzz::bytes(data, size));
    if (!decoded) return 0;
    const winsvc::MarkerText marker{winsvc::normalise_line_ends(decoded->text), decoded->encoding,
                                    winsvc::line_end_of(decoded->text)};

    // As the removals write it; a file left blank is deleted instead.
    const std::string rest = winsvc::without_entries(marker.text, ICON_ENTRIES);
    if (!winsvc::is_blank(rest)) {
        const std::string removed = winsvc::as_rewritten(rest);
        check_kept(marker.text, removed, {}, "removing");
        check_reads_back(removed, marker, marker.encoding, "removing");
    }

    const std::string set = winsvc::with_settings(marker.text, SECTION, ICON_SETTINGS, "\n");
    std::vector<std::string> added;
    std::string values;
    for (const winsvc::Setting& s : ICON_SETTINGS) {
        added.push_back(s.key + "=" + s.value);
        values += s.value;
    }
    check_kept(marker.text, set, added, "setting");
    check_reads_back(set, marker, winsvc::encoding_for(marker.encoding, values), "setting");
    return 0;
}
