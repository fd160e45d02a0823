// The desktop.ini / autorun.inf readers and rewriters, as setting and removing an icon use them.
// A rewrite is judged by what a reader of the file finds: every key read before reads the same
// afterwards, less exactly our entries (or with exactly ours set), and a line that is not ours
// comes through byte for byte.
#include <set>
#include <utility>
#include <vector>

#include "harness.h"
#include "winsvc/marker_files.h"
#include "winsvc/text_files.h"

namespace {

const std::string SECTION = ".ShellClassInfo";
const std::vector<winsvc::OwnEntry> ICON_ENTRIES = {
    {SECTION, "IconResource"}, {SECTION, "IconFile"}, {SECTION, "IconIndex"}};
const std::vector<winsvc::Setting> ICON_SETTINGS = {
    {"IconResource", "C:\\Icons\\a.ico,0"}, {"IconFile", "C:\\Icons\\\xC3\xBA.ico"}, {"IconIndex", "0"}};

std::string lower(const std::string& name) {
    return winsvc::ascii_lower(name.substr(0, name.find('\0')));
}

bool is_ours(const std::string& section, const std::string& key) {
    if (lower(winsvc::trim(section)) != lower(SECTION)) return false;
    for (const auto& own : ICON_ENTRIES)
        if (lower(key) == lower(own.key)) return true;
    return false;
}

// Every (section, key) a line of the text could stand for, roughly as a reader splits it: the
// pairs whose values are compared.
std::set<std::pair<std::string, std::string>> candidate_keys(const std::string& text) {
    std::set<std::pair<std::string, std::string>> keys;
    std::string section;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string line = winsvc::trim(text.substr(start, end - start));
        if (line.starts_with('[') && line.rfind(']') != std::string::npos)
            section = winsvc::trim(line.substr(1, line.rfind(']') - 1));
        else if (!line.empty())
            keys.emplace(section, winsvc::trim(line.substr(0, line.find('='))));
        start = end + 1;
    }
    return keys;
}

// What a reader finds for each key after the rewrite is what it found before, but for ours.
void check_reads(const winsvc::MarkerText& before, const winsvc::MarkerText& after, bool set, const char* what) {
    for (const auto& [section, key] : candidate_keys(winsvc::text_as_read(before))) {
        if (is_ours(section, key)) continue;
        if (winsvc::value_of(before, section, key) != winsvc::value_of(after, section, key))
            fuzz::broken(std::string(what) + ": what '" + section + "/" + key + "' reads changed");
    }
    for (const winsvc::Setting& s : ICON_SETTINGS)
        if (winsvc::value_of(after, SECTION, s.key) != (set ? std::optional(s.value) : std::nullopt))
            fuzz::broken(std::string(what) + ": our entry " + s.key + " reads otherwise");
}

// The bytes written read back as the same text.
void check_round_trip(const winsvc::MarkerText& marker, const char* what) {
    const winsvc::MarkerText again = winsvc::marker_of(winsvc::marker_bytes(marker), marker.encoding);
    if (again.text != marker.text || again.encoding != marker.encoding)
        fuzz::broken(std::string(what) + ": reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > winsvc::MAX_TEXT_FILE_BYTES) return 0;
    const std::string bytes = fuzz::bytes(data, size);
    winsvc::MarkerText marker;
    try {
        marker = winsvc::marker_of(bytes);
    } catch (const winsvc::NotText&) {
        return 0;
    }
    if (winsvc::marker_bytes(marker) != bytes) fuzz::broken("read and written again, the bytes differ");

    // As the removals write it; a file left blank is deleted instead.
    const winsvc::MarkerText rest = winsvc::as_rewritten(winsvc::without_entries(marker, ICON_ENTRIES));
    if (!winsvc::is_blank(rest)) {
        check_reads(marker, rest, false, "removing");
        check_round_trip(rest, "removing");
    }

    const winsvc::MarkerText set = winsvc::with_settings(marker, SECTION, ICON_SETTINGS);
    check_reads(marker, set, true, "setting");
    check_round_trip(set, "setting");
    return 0;
}
