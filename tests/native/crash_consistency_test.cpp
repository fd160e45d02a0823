// Each pipeline run again and again with one of its calls failing, or with the process ending after
// one of them and the power going: whichever call it is, every file of the user's holds its old
// bytes or its new ones, nothing names a file that is not there, a success is never reported for
// something that did not happen, and a second run after a crash finishes the work and leaves no
// temporary behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/drive_icon_files.h"
#include "drive_icons/remove_drive_icon.h"
#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "pipeline_support.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "winsvc/atomic_files.h"
#include "winsvc/drive_services.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace {

namespace fs = std::filesystem;
using std::optional;
using std::string;
using std::vector;

// Everything under this folder is on C:, so state_now takes both icons into the saved state and
// restore puts them back. fresh_machine therefore writes them only once per case.
const string TEMP = "C:\\Users\\User\\AppData\\Local\\Temp\\brisvale-test";
const string EARLIER_ICON = TEMP + "\\earlier.ico";
const string PICKED_ICON = TEMP + "\\picked.ico";
const string FOLDER = "D:\\My Photos";
constexpr unsigned R = sim::READONLY, H = sim::HIDDEN, S = sim::SYSTEM;
// The names begin the keys of State::registry. Both are four characters long, and with the
// backslash after them five, which is the length restore cuts off with substr(5).
const std::pair<os::Hive, const char*> HIVES[] = {{os::Hive::local_machine, "HKLM"}, {os::Hive::current_user, "HKCU"}};

// The key without its hive: for 'E' it ends in "\E\DefaultIcon". The icon is the key's default
// value, so it is read and written under the empty name.
string registry_key(char letter) {
    return winsvc::REG_BASE + "\\" + letter + "\\DefaultIcon";
}

// ---- What the machine holds ---------------------------------------------------------------------

struct Entry {
    // The map's key is in lower case, so this is the only place the spelling is kept; restore
    // makes the file again from it.
    string path;  // as the drive spells it
    bool folder = false;
    string bytes;
    unsigned attributes = 0;
    // Lets the test compare whole machines. A folder's `bytes` stay empty, so for a folder the
    // spelling and the attributes decide.
    bool operator==(const Entry&) const = default;
};

struct State {
    // The order of the keys matters to restore: a folder's path is the beginning of every path
    // inside it and so sorts before them.
    std::map<string, Entry> entries;    // by lower-case Windows path
    std::map<string, string> registry;  // "HKLM\...\E\DefaultIcon" → its default value
    bool operator==(const State&) const = default;
};

// The file is opened at its end, so that tellg gives the size for the buffer, and is then read
// from the start in one go. Binary mode keeps "\r\n" as it is.
string read_host(const fs::path& host) {
    std::ifstream in(host, std::ios::binary | std::ios::ate);
    string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Takes the whole machine by walking the host folders behind the simulated drives. Callers clear
// the faults first, since the checks on a machine must not themselves meet the failure that was
// set for the pipeline.
State state_now() {
    State state;
    for (char letter : string("CDE")) {
        const string root = string(1, letter) + ":\\";
        // A letter without a drive is left out altogether, its registry values included, because
        // the registry is read in the same turn of the loop.
        if (!os::exists(root)) continue;
        const fs::path host = sim::host_path(root);
        for (const auto& item : fs::recursive_directory_iterator(host)) {
            // The path below the drive's host folder, as UTF-8, turned back into a Windows one:
            // ".icons/drive.png" under the folder of E: becomes "E:\.icons\drive.png".
            const std::u8string relative = item.path().lexically_relative(host).u8string();
            string path = root + string(relative.begin(), relative.end());
            std::replace(path.begin(), path.end(), '/', '\\');
            const bool folder = item.is_directory();
            state.entries[winsvc::ascii_lower(path)] = {path, folder, folder ? "" : read_host(item.path()),
                                                        sim::attributes(path)};
        }
        for (const auto& [hive, name] : HIVES)
            if (const auto value = sim::registry_get(hive, registry_key(letter), ""))
                state.registry[string(name) + "\\" + registry_key(letter)] = *value;
    }
    return state;
}

// A file that is not there and a folder both give nullopt, while an empty file gives an empty
// string. The comparisons below rely on that difference to tell a lost file from an emptied one.
optional<string> bytes_at(const State& state, const string& path) {
    const auto found = state.entries.find(winsvc::ascii_lower(path));
    if (found == state.entries.end() || found->second.folder) return std::nullopt;
    return found->second.bytes;
}

// Unlike bytes_at this answers for folders too, which the "Folder set as system" check needs.
optional<unsigned> attributes_at(const State& state, const string& path) {
    const auto found = state.entries.find(winsvc::ascii_lower(path));
    if (found == state.entries.end()) return std::nullopt;
    return found->second.attributes;
}

// ---- The set-ups --------------------------------------------------------------------------------

// An icon of one small entry: the pipelines copy it and load it on each of the many runs.
string small_icon(icon_images::Rgba colour) {
    const icon_images::Image picture{16, 16, colour};
    const string png = icon_images::png_bytes(picture);
    // Little-endian, lowest byte first: le(22, 4) gives 16 00 00 00 in hexadecimal.
    const auto le = [](std::uint32_t value, int size) {
        string bytes;
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // The header takes 2 + 2 + 2 = 6 bytes and the one entry 16, so the PNG begins at byte 22, the
    // offset written just before it. A field added here would have to move that offset.
    return le(0, 2) + le(1, 2) + le(1, 2) +                                  // an icon of one entry
           le(16, 1) + le(16, 1) + le(0, 2) + le(1, 2) + le(32, 2) +           // 16 × 16, 32 bits
           le(static_cast<std::uint32_t>(png.size()), 4) + le(22, 4) + png;  // a PNG after the entry
}

// The two icons differ in colour and so in their bytes, which is how a file left from the earlier
// apply is told from one of the tested run. Both are made once and kept for the whole process.
const string& icon_bytes(bool earlier) {
    static const string bytes[2] = {small_icon({10, 120, 200, 255}), small_icon({200, 30, 30, 255})};
    return bytes[earlier ? 1 : 0];
}

// A file of the user's: what the set-up writes in it, the attributes the user keeps it with, and
// the lines of the user's own that must outlive any run.
struct UsersFile {
    string path;
    string text;
    unsigned attributes;
    // Compared with the trimmed lines of the file, so they are written here without line ends or
    // outer spaces. Empty for a file that is not text.
    vector<string> lines;
};

struct Prepared {
    vector<sim::Drive> drives;  // besides C:
    // The folder set-ups fill this in as well, with D:, but only the drive kinds hand it to a
    // pipeline.
    winsvc::DriveInfo drive;    // the drive of a drive pipeline
    vector<UsersFile> users;
};

// Both the set-up and every restore begin here, so each run meets services initialised in the same
// order on a machine that was just reset. A service that keeps state of its own between runs would
// need its initialisation added here.
void start_machine(const vector<sim::Drive>& drives) {
    sim::reset();
    sim::set_admin(true);
    winsvc::init_win_ver();
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
    for (const sim::Drive& d : drives) sim::add_drive(d);
}

winsvc::DriveInfo drive(char letter) {
    for (const auto& d : winsvc::get_drives())
        if (d.letter[0] == letter) return d;
    // A set-up that asks for a drive it did not add stops here instead of testing some other
    // drive.
    throw std::logic_error(string("no drive ") + letter);
}

// Makes the drives and the two icons but does not write the user's files: the folder set-up has to
// make its folder first, so each set-up calls write_users itself.
Prepared fresh_machine(const vector<sim::Drive>& drives, char letter, const vector<UsersFile>& users) {
    start_machine(drives);
    os::create_folders("C:\\ProgramData");
    os::create_folders(TEMP);
    os::write_file(EARLIER_ICON, icon_bytes(true));
    os::write_file(PICKED_ICON, icon_bytes(false));
    return {drives, drive(letter), users};
}

void write_users(const Prepared& p) {
    for (const UsersFile& u : p.users) os::write_file(u.path, u.text);
}

// The user's files as the user keeps them now, whatever an earlier apply did to their attributes.
void set_users_attributes(const Prepared& p) {
    // Has to follow write_users, which makes the files. A set-up with an earlier apply calls it
    // after that apply as well, so that the tested run starts from the user's attributes and not
    // from those the apply left.
    for (const UsersFile& u : p.users) sim::set_attributes(u.path, u.attributes);
}

// Runs a pipeline that the set-up depends on. The result is read as soon as the pipeline returns,
// so done must have been called by then; if it was not, `ok` is still false and the set-up throws.
void earlier(const std::function<void(winsvc::StatusCallback, winsvc::DoneCallback)>& pipeline) {
    bool ok = false;
    string message;
    pipeline([](const string&) {}, [&](bool done_ok, const string& done_message) {
        ok = done_ok;
        message = done_message;
    });
    if (!ok) throw std::runtime_error("the set-up's earlier apply failed: " + message);
}

void earlier_drive_apply(const Prepared& p) {
    earlier([&](auto s, auto d) { drive_icons::apply_drive_icon(p.drive, EARLIER_ICON, false, s, d); });
}

// A Mac's Finder information of the root: AppleDouble with Finder flags of its own (0x4010) and a
// resource fork, which the custom icon flag is set in and cleared from.
string macs_finder_info() {
    // AppleDouble numbers are big-endian, highest byte first: be(50, 4) gives 00 00 00 32 in
    // hexadecimal.
    const auto be = [](std::uint32_t value, int size) {
        string bytes;
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xff);
        return bytes;
    };
    // The Finder flags are the two bytes at offset 8, so 0x40 and 0x10 make 0x4010.
    string finder_info(32, '\0');
    finder_info[8] = 0x40;
    finder_info[9] = 0x10;
    const string fork = "a resource fork";
    // The header is 4 + 4 + 16 + 2 = 26 bytes and the two entries are 12 each, so the Finder
    // information (entry 9) begins at 50 and, being 32 bytes long, ends at 82, where the resource
    // fork (entry 2) begins. The offsets must follow any change in these sizes.
    return be(0x00051607, 4) + be(0x00020000, 4) + "Mac OS X        " + be(2, 2) + be(9, 4) + be(50, 4) +
           be(32, 4) + be(2, 4) + be(82, 4) + be(static_cast<std::uint32_t>(fork.size()), 4) + finder_info +
           fork;
}

// The user's files are written before the earlier apply, so it works on contents that are already
// the user's, and the state to be tested holds both their lines and what that apply added.
Prepared removable_with_earlier_apply() {
    const Prepared p = fresh_machine(
        {{.letter = 'E', .type = 2}}, 'E',
        {{"E:\\autorun.inf", "[autorun]\r\nopen=setup.exe\r\nlabel=My Stick\r\n", R | H,
          {"[autorun]", "open=setup.exe", "label=My Stick"}},
         {"E:\\desktop.ini", "[.ShellClassInfo]\r\nInfoTip=Backups\r\n", H | S, {"InfoTip=Backups"}},
         {"E:\\.directory", "[Dolphin]\nViewMode=1\nPreviewsShown=true\n", 0,
          {"[Dolphin]", "ViewMode=1", "PreviewsShown=true"}},
         {"E:\\._.", macs_finder_info(), H, {}}});
    write_users(p);
    earlier_drive_apply(p);
    set_users_attributes(p);
    return p;
}

// The only set-up without an earlier apply: here the old contents name no icon, and the tested run
// has to add its own to a read-only autorun.inf.
Prepared fixed_without_icon() {
    const Prepared p = fresh_machine({{.letter = 'D', .type = 3, .file_system = "NTFS"}}, 'D',
                                     {{"D:\\autorun.inf", "[autorun]\r\nopen=tools\\start.exe\r\nlabel=Data\r\n", R,
                                       {"[autorun]", "open=tools\\start.exe", "label=Data"}}});
    write_users(p);
    set_users_attributes(p);
    return p;
}

// Needs no drive of its own, since C: is there on every machine. The desktop.ini starts without a
// [.ShellClassInfo] section, so the earlier apply meets a file that has only the user's sections.
Prepared system_with_earlier_apply() {
    const Prepared p = fresh_machine(
        {}, 'C',
        {{"C:\\desktop.ini",
          "[ViewState]\r\nMode=4\r\nVid={137E7700-3573-11CF-AE69-08002B2E1262}\r\nFolderType=Pictures\r\n", H | S,
          {"[ViewState]", "Mode=4", "Vid={137E7700-3573-11CF-AE69-08002B2E1262}", "FolderType=Pictures"}}});
    write_users(p);
    earlier_drive_apply(p);
    set_users_attributes(p);
    return p;
}

// The empty "Mode=" and "Vid=" and the "[.ShellClassInfo]" header are in the text but not among
// the lines that must stay, so check_users_files does not ask for them.
Prepared folder_with_earlier_apply() {
    const Prepared p = fresh_machine(
        {{.letter = 'D', .type = 3, .file_system = "NTFS"}}, 'D',
        {{FOLDER + "\\desktop.ini",
          "[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21779\r\n"
          "[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Pictures\r\n",
          R | H | S,
          {"LocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21779", "[ViewState]",
           "FolderType=Pictures"}}});
    // The folder has to exist before its desktop.ini is written into it.
    os::create_folders(FOLDER);
    write_users(p);
    // Set before the earlier apply as well as after it, so that this apply already works on a
    // read-only, hidden system file, as the tested run does.
    set_users_attributes(p);
    earlier([](auto s, auto d) { folder_icons::apply_folder_icon_pipeline(FOLDER, EARLIER_ICON, {}, s, d); });
    set_users_attributes(p);
    return p;
}

// A set-up is made once per case; each run starts from a fresh machine given exactly what it
// left, every file of it on the disk.
struct Saved {
    Prepared prepared;
    State state;
    // Put back before each run. The name of a folder's icon copy depends on the clock, so with the
    // same time a run that starts from the saved state can be compared with the reference run byte
    // for byte.
    double clock = 0;
};

// Builds the saved machine again on a reset one. Files are written straight to the host folders
// and not through os::write_file, and the faults and the record of calls are cleared last, so the
// count begins with the pipeline's own first call.
void restore(const Saved& saved) {
    start_machine(saved.prepared.drives);
    for (const auto& [key, e] : saved.state.entries) {  // a folder before what is in it
        const string host = sim::host_path(e.path);
        if (e.folder)
            fs::create_directories(host);
        else
            std::ofstream(host, std::ios::binary | std::ios::trunc) << e.bytes;
        // The attributes come after the contents, since a file must be there to have them and a
        // read-only one might refuse the write.
        sim::set_attributes(e.path, e.attributes);
    }
    // A saved key carries its hive in front, as in "HKLM\...": only keys with this hive's name are
    // taken, and the five characters are cut off to give the key the registry expects.
    for (const auto& [hive, name] : HIVES)
        for (const auto& [key, value] : saved.state.registry)
            if (key.starts_with(string(name) + "\\")) sim::registry_set(hive, key.substr(5), "", value);
    sim::set_clock(saved.clock);
    sim::clear_faults();
    sim::clear_calls();
}

// ---- The table ----------------------------------------------------------------------------------

enum class Kind { drive_apply, drive_removal, folder_apply, folder_apply_inside, folder_removal };

// `set_up` is a function and not a finished machine, because there is one simulated machine at a
// time: the test calls it when its turn comes.
struct Case {
    string name;
    // GoogleTest accepts only letters, digits and underscores in a test's name, so the readable
    // `name` cannot serve; the ids must also differ from each other.
    const char* id;  // the test's name
    Kind kind;
    std::function<Prepared()> set_up;
};

// GoogleTest finds this overload when it prints the parameter and would otherwise have no readable
// form for a Case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const vector<Case> TABLE = {
    {"drive apply, removable E: over an earlier apply", "DriveApplyRemovableAgain", Kind::drive_apply,
     removable_with_earlier_apply},
    {"drive apply, fixed D: without icon", "DriveApplyFixedFirst", Kind::drive_apply, fixed_without_icon},
    {"drive apply, system C: a second time", "DriveApplySystemAgain", Kind::drive_apply,
     system_with_earlier_apply},
    {"drive removal, removable E:", "DriveRemovalRemovable", Kind::drive_removal,
     removable_with_earlier_apply},
    {"folder apply, a second time", "FolderApplyAgain", Kind::folder_apply, folder_with_earlier_apply},
    {"folder apply inside the folder, over one in the store", "FolderApplyInside", Kind::folder_apply_inside,
     folder_with_earlier_apply},
    {"folder removal", "FolderRemoval", Kind::folder_removal, folder_with_earlier_apply},
};

// What one run told its caller, kept apart from what it did to the machine, which state_now reads.
struct Result {
    Outcome outcome;
    bool let_out = false;  // something escaped the pipeline
};

// Runs the case's pipeline on the machine as it stands and does not restore it, which lets the
// second run after a crash start from what the crash left. The callbacks write into a local, so
// the pipeline must not call them after it has returned.
Result run_pipeline(const Case& c, const Prepared& p) {
    Result result;
    const winsvc::StatusCallback status = [&](const string& line) { result.outcome.lines.push_back(line); };
    const winsvc::DoneCallback done = [&](bool ok, const string& message) {
        // Counted and not just noted, so that a pipeline that reports twice is found. The last
        // call's answer is the one kept.
        ++result.outcome.done_calls;
        result.outcome.ok = ok;
        result.outcome.message = message;
    };
    try {
        switch (c.kind) {
            case Kind::drive_apply:
                drive_icons::apply_drive_icon(p.drive, PICKED_ICON, false, status, done);
                break;
            case Kind::drive_removal:
                drive_icons::remove_drive_icon(p.drive, status, done);
                break;
            case Kind::folder_apply:
                folder_icons::apply_folder_icon_pipeline(FOLDER, PICKED_ICON, {}, status, done);
                break;
            case Kind::folder_apply_inside:
                folder_icons::apply_folder_icon_pipeline(FOLDER, PICKED_ICON, {.inside = true}, status, done);
                break;
            case Kind::folder_removal:
                folder_icons::remove_folder_icon_pipeline(FOLDER, status, done);
                break;
        }
    } catch (...) {
        // Anything that escapes becomes a finding of this run, and the remaining values of k are
        // still tried.
        result.let_out = true;
    }
    return result;
}

// ---- What names what ----------------------------------------------------------------------------

vector<string> text_lines(const string& bytes) {
    // Bytes that do not decode are taken as they are, so a damaged file still gives lines to look
    // at and does not pass unseen.
    const auto decoded = winsvc::decode_text(bytes);
    const string text = winsvc::normalise_line_ends(decoded ? decoded->text : bytes);
    vector<string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != string::npos; from = end + 1)
        lines.push_back(winsvc::trim(text.substr(from, end - from)));
    // A last line without a line end counts too; a text that ends in one gets no empty line after
    // it. "a\nb" and "a\nb\n" both give two lines.
    if (from < text.size()) lines.push_back(winsvc::trim(text.substr(from)));
    return lines;
}

// An icon path as Windows takes it from an entry: without its ",index", relative to `folder`
// unless it is a full path.
string icon_path(string value, const string& folder, bool slashes) {
    // Takes the index off the end only: "drive.ico,0" becomes "drive.ico", and a comma followed by
    // anything but a number stays part of the name.
    static const std::regex index(",\\s*-?[0-9]+$");
    value = winsvc::trim(std::regex_replace(value, index, ""));
    if (slashes) std::replace(value.begin(), value.end(), '/', '\\');
    const bool full = (value.size() > 2 && value[1] == ':') || value.starts_with("\\\\");
    return full ? value : winsvc::join_path(folder, value);
}

struct Named {
    string where;  // the file or registry value that names it
    string path;
};

// Every icon file that something names: the registry's drive icons and the marker files of the
// drive roots and of the folder.
vector<Named> named_files(const State& state) {
    // Collects names without asking whether they exist: check_names does that, and the removal
    // checks use the same list to see that nothing is left.
    vector<Named> named;
    for (const auto& [key, value] : state.registry) named.push_back({key, icon_path(value, "", false)});
    struct Marker {
        string name;
        vector<string> keys;
        bool slashes;
    };
    // The keys are in lower case because each key read is lowered before it is compared. Sections
    // are not looked at, so such a key counts wherever it stands in the file.
    const Marker markers[] = {{"desktop.ini", {"iconresource", "iconfile"}, false},
                              {"autorun.inf", {"icon"}, false},
                              {".directory", {"icon"}, true},
                              {".xdg-volume-info", {"icon"}, true}};
    // Three roots with four marker files each, and the folder with its desktop.ini: 13 places. A
    // drive that is not there simply has no bytes at those paths and is passed over.
    vector<std::pair<string, Marker>> places;
    for (const char* root : {"C:\\", "D:\\", "E:\\"})
        for (const Marker& m : markers) places.push_back({root, m});
    places.push_back({FOLDER, markers[0]});
    for (const auto& [folder, marker] : places) {
        const string path = winsvc::join_path(folder, marker.name);
        const auto bytes = bytes_at(state, path);
        if (!bytes) continue;
        for (const string& line : text_lines(*bytes)) {
            const std::size_t equals = line.find('=');
            if (equals == string::npos) continue;
            const string key = winsvc::ascii_lower(winsvc::trim(line.substr(0, equals)));
            const string value = winsvc::trim(line.substr(equals + 1));
            // A key without a value names nothing: "IconFile=" is not a finding.
            if (!value.empty() && std::find(marker.keys.begin(), marker.keys.end(), key) != marker.keys.end())
                named.push_back({path, icon_path(value, folder, marker.slashes)});
        }
    }
    return named;
}

// The file names after each "•" of a success message.
vector<string> named_in_message(const string& message) {
    // The first form needs a dot inside the name, as in "desktop.ini"; the second takes a dot in
    // front with no other, as in ".directory". Plain words of the message match neither.
    static const std::regex file_name("\\.?[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)+|\\.[A-Za-z0-9_-]+");
    static const string bullet = "•";
    vector<string> names;
    for (std::size_t at = message.find(bullet); at != string::npos; at = message.find(bullet, at + 1)) {
        // The bullet is several bytes long in UTF-8, so its size is added and not 1.
        const std::size_t from = at + bullet.size();
        // On the last line find gives npos, and npos less `from` is still longer than what
        // remains, so substr stops at the end of the message.
        const string rest = message.substr(from, message.find('\n', from) - from);
        for (std::size_t word = 0; word < rest.size();) {
            // Names are parted by spaces and plus signs: "desktop.ini + .directory" gives both.
            // The empty words between a space and a plus match no form and drop out.
            const std::size_t end = std::min(rest.find_first_of(" +", word), rest.size());
            if (std::regex_match(rest.substr(word, end - word), file_name)) names.push_back(rest.substr(word, end - word));
            word = end + 1;
        }
    }
    return names;
}

// ---- Telling what is wrong ----------------------------------------------------------------------

string shown(const string& bytes) {
    // Keeps a violation on one line and its control bytes visible. The loop takes unsigned chars,
    // so bytes of 0x80 and above are not negative and pass through as the UTF-8 they belong to.
    static const char hex[] = "0123456789abcdef";
    string text;
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c < 0x20 || c == 0x7f)
            text += string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            text += static_cast<char>(c);
    }
    return text;
}

// Where two contents part, with a little of each from there.
string diff(const optional<string>& expected, const optional<string>& got) {
    if (!expected && !got) return "no file, as expected";
    if (!expected) return "expected no file, found " + std::to_string(got->size()) + " bytes";
    if (!got) return "expected " + std::to_string(expected->size()) + " bytes, found no file";
    // Ends at the first differing byte, or at the shorter length when one content begins the
    // other, so the substr calls below never start past the end of either.
    std::size_t at = 0;
    while (at < expected->size() && at < got->size() && (*expected)[at] == (*got)[at]) ++at;
    // Up to 16 bytes before the parting are shown for context, 48 in all: a difference at byte 100
    // shows from byte 84, one at byte 5 from the start.
    const std::size_t from = at > 16 ? at - 16 : 0;
    return std::to_string(expected->size()) + " bytes expected, " + std::to_string(got->size()) +
           " found, parting at byte " + std::to_string(at) + ": «" + shown(expected->substr(from, 48)) + "» → «" +
           shown(got->substr(from, 48)) + "»";
}

// Only these three attributes are spelled out. "none" means a file with none of them, which is
// different from "no file".
string letters(optional<unsigned> attributes) {
    if (!attributes) return "no file";
    string text;
    if (*attributes & R) text += "R";
    if (*attributes & H) text += "H";
    if (*attributes & S) text += "S";
    return text.empty() ? "none" : text;
}

// Findings uses the three strings together as its key, so `what` must come out the same in every
// run that shows the same fault; text that changes from run to run would split one finding into
// many.
struct Violation {
    string invariant;
    string path;
    string what;
};
using Violations = vector<Violation>;

// ---- The invariants -----------------------------------------------------------------------------

struct Reference {
    // `before` and `after` are the only two contents that check_users_files accepts for a user's
    // file, whatever call failed.
    State before;  // as the set-up left the machine
    State after;   // as the run without faults left it
};

// How a file's bytes compare with the reference run's. After a crash the second run is an apply
// of its own: the name of a folder's icon copy, in the store or inside the folder, depends on the
// clock and on the copies already there.
using Comparable = std::function<optional<string>(const optional<string>&)>;
// For runs that start from the saved state with the saved clock.
const Comparable EXACT = [](const optional<string>& b) { return b; };
// Reduces a name such as "folder_icon_1700000000_2.ico" to "folder_icon_#.ico" wherever it stands
// in the bytes, so two files that differ only in which copy they name compare equal. A missing
// file stays missing.
const Comparable ANY_COPY_NAME = [](const optional<string>& b) -> optional<string> {
    static const std::regex copy("(folder|brisvale)_icon_[0-9]+(_[0-9]+)?\\.ico");
    return b ? optional<string>(std::regex_replace(*b, copy, "$1_icon_#.ico")) : std::nullopt;
};

const char* const USERS_BYTES = "(a) a user's file holds its old bytes or the reference run's";
const char* const USERS_ATTRIBUTES = "(a) a user's file keeps its attributes, Hidden+System added at most";
const char* const USERS_LINES = "(a) a user's lines stay";
const char* const NAMES_EXIST = "(b) nothing names a file that is not there";
const char* const SUCCESS_HAPPENED = "(c) what a success names happened";
const char* const REPORTED_ONCE = "the outcome is reported once and nothing is let out";
const char* const NO_TEMPORARY = "(after a crash, a second run) no temporary of ours is left";
const char* const FINISHED = "(after a crash, a second run) the run succeeds and a user's file holds the reference run's bytes";

// A temporary of ours for `path`, read-only: it was to replace the file when the process ended.
bool read_only_temporary_beside(const State& state, const string& path) {
    // For "E:\autorun.inf" the prefix is "e:\autorun.inf.~brisvale-", in lower case like the map's
    // keys. The last component is tested as well, so a file that merely begins the same way does
    // not count.
    const string prefix = winsvc::ascii_lower(path) + ".~brisvale-";
    for (const auto& [key, e] : state.entries)
        if (key.starts_with(prefix) && winsvc::is_temporary_name(folder_icons::last_component(e.path)) &&
            (e.attributes & R))
            return true;
    return false;
}

void check_users_files(const Prepared& p, const Reference& r, const State& now, const Comparable& same,
                       Violations& out) {
    for (const UsersFile& u : p.users) {
        const auto old = bytes_at(r.before, u.path);
        const auto reference = bytes_at(r.after, u.path);
        const auto current = bytes_at(now, u.path);
        // Two missing files are equal here, so a file that the reference run removes may be gone.
        // One that is gone though both the old state and the reference have it matches neither and
        // is reported.
        const bool is_new = same(current) == same(reference);
        if (same(current) != same(old) && !is_new)
            out.push_back({USERS_BYTES, u.path,
                           "against the old: " + diff(old, current) + "; against the reference: " +
                               diff(reference, current)});
        const auto had = attributes_at(r.before, u.path), has = attributes_at(now, u.path),
                   leaves = attributes_at(r.after, u.path);
        // Where Windows has no single step to replace a read-only file (FAT), its read-only goes for
        // the moment of the move. A crash there is allowed only with the read-only temporary beside
        // it, from which the next run gives read-only back (checked after the second run).
        const bool read_only_window = current && had && has && (*had & R) && !(*has & R) &&
                                      ((*has | R) & ~(H | S)) == (*had & ~(H | S)) &&
                                      read_only_temporary_beside(now, u.path);
        // Attributes are judged only for a file that was there before and still is. Four outcomes
        // pass: unchanged, Hidden and System added, those the reference run leaves, and the
        // read-only window above.
        if (current && old && has != had && *has != (*had | H | S) && has != leaves && !read_only_window)
            out.push_back({USERS_ATTRIBUTES, u.path,
                           "had " + letters(had) + ", has " + letters(has) + "; the reference run leaves " +
                               letters(leaves)});
        // Only the new contents need this look: the old ones are the set-up's. It also catches a
        // reference run that itself drops a line, which comparing with the reference never could.
        if (current && is_new) {
            const vector<string> lines = text_lines(*current);
            for (const string& line : u.lines)
                if (std::find(lines.begin(), lines.end(), line) == lines.end())
                    out.push_back({USERS_LINES, u.path, "«" + line + "» is gone"});
        }
    }
}

// The names come from `now` but the files are looked up on the machine, so this must run before
// anything changes it.
void check_names(const State& now, Violations& out) {
    for (const Named& n : named_files(now))
        if (!os::is_file(n.path)) out.push_back({NAMES_EXIST, n.where, "names '" + n.path + "', which is not there"});
}

void check_success(Kind kind, const Prepared& p, const Reference& r, const Outcome& o, const State& now,
                   const Comparable& same, Violations& out) {
    // A run that reports failure has claimed nothing, so there is nothing to hold it to here; the
    // user's files and the names are checked all the same.
    if (!o.ok) return;
    // A file the message names must be there and hold what the reference run wrote. One that the
    // reference run does not make is reported too, since the message then names something a
    // complete run does not do.
    const auto as_in_reference = [&](const string& path) {
        const auto current = bytes_at(now, path);
        const auto reference = bytes_at(r.after, path);
        if (!current)
            out.push_back({SUCCESS_HAPPENED, path,
                           string("named by the success message, but not there") +
                               (reference ? "" : "; the reference run does not make it either")});
        else if (same(current) != same(reference))
            out.push_back({SUCCESS_HAPPENED, path, "named by the success message: " + diff(reference, current)});
    };
    // The caller's predicate picks the places the removal was responsible for, so an icon named
    // elsewhere on the machine is no fault of it.
    const auto none_left = [&](const std::function<bool(const Named&)>& ours) {
        for (const Named& n : named_files(now))
            if (ours(n))
                out.push_back({SUCCESS_HAPPENED, n.where, "a removal reported done, but this still names '" + n.path + "'"});
    };
    const string root = p.drive.path;
    const string registry = "HKLM\\" + registry_key(p.drive.letter[0]);
    switch (kind) {
        case Kind::drive_apply:
            // The message gives bare file names: a .png is looked for in the root's .icons folder,
            // any other in the root itself.
            for (const string& name : named_in_message(o.message))
                as_in_reference(name.ends_with(".png") ? root + ".icons\\" + name : root + name);
            // The claim holds only if both this run and the reference have the value and the two
            // are equal. `same` is not used: the registry value is compared as it is.
            if (o.message.find("Registry updated") != string::npos &&
                (!now.registry.contains(registry) || !r.after.registry.contains(registry) ||
                 now.registry.at(registry) != r.after.registry.at(registry)))
                out.push_back({SUCCESS_HAPPENED, registry,
                               "\"Registry updated\", but it holds " +
                                   (now.registry.contains(registry) ? "'" + now.registry.at(registry) + "'"
                                                                    : string("nothing"))});
            break;
        case Kind::folder_apply:
        case Kind::folder_apply_inside:
            for (const string& name : named_in_message(o.message)) as_in_reference(FOLDER + "\\" + name);
            // A folder without an entry counts as having no attributes and so as not set as
            // system.
            if (o.message.find("Folder set as system") != string::npos && !(attributes_at(now, FOLDER).value_or(0) & S))
                out.push_back({SUCCESS_HAPPENED, FOLDER, "\"Folder set as system\", but it is not"});
            // The icon is found through what the folder's desktop.ini names, so the check holds
            // for a copy inside the folder and for one in the store.
            if (o.message.find("Icon file hidden: Yes") != string::npos)
                for (const Named& n : named_files(now))
                    if (n.where.starts_with(FOLDER + "\\") && !(attributes_at(now, n.path).value_or(0) & H))
                        out.push_back({SUCCESS_HAPPENED, n.path, "\"Icon file hidden: Yes\", but it is not hidden"});
            break;
        case Kind::drive_removal:
            // The second test matches the drive's key in either hive, so an icon left under HKCU
            // is found as well as one under HKLM.
            none_left([&](const Named& n) {
                return n.where.starts_with(root) || n.where.ends_with("\\" + p.drive.letter + "\\DefaultIcon");
            });
            break;
        case Kind::folder_removal:
            none_left([&](const Named& n) { return n.where.starts_with(FOLDER + "\\"); });
            break;
    }
}

// The invariants after a run; a crashed run's outcome says nothing.
State check_run(Kind kind, const Prepared& p, const Reference& r, const Result& result, bool crashed,
                const Comparable& same, Violations& out) {
    State now = state_now();
    // Asked of a crashed run too: its answer is not believed, but the pipeline still has to come
    // to its end and report once.
    if (result.let_out || result.outcome.done_calls != 1)
        out.push_back({REPORTED_ONCE, "",
                       result.let_out ? "an exception escaped the pipeline"
                                      : "done_cb called " + std::to_string(result.outcome.done_calls) + " times"});
    check_users_files(p, r, now, same, out);
    check_names(now, out);
    if (!crashed) check_success(kind, p, r, result.outcome, now, same, out);
    // Handed back so that check_finished judges the same snapshot and the drives need not be read
    // again.
    return now;
}

// After a crash, a second run without faults does the whole work.
void check_finished(const Prepared& p, const Reference& r, const Result& again, const State& now,
                    Violations& out) {
    if (!again.outcome.ok) out.push_back({FINISHED, "", "the second run failed: " + again.outcome.message});
    static const std::regex tag("[0-9a-f]{8,}");  // one for each run: the same file's are one finding
    // Looks through everything on C:, D: and E:, not only beside the user's files, for temporaries
    // that either run left.
    for (const auto& [key, e] : now.entries)
        if (winsvc::is_temporary_name(folder_icons::last_component(e.path)))
            out.push_back({NO_TEMPORARY, std::regex_replace(e.path, tag, "*"), "left behind"});
    for (const UsersFile& u : p.users) {
        const auto current = bytes_at(now, u.path), reference = bytes_at(r.after, u.path);
        // Stricter than check_users_files: the old contents no longer pass, only the reference
        // run's, with the number in a copy's name set aside.
        if (ANY_COPY_NAME(current) != ANY_COPY_NAME(reference))
            out.push_back({FINISHED, u.path, diff(reference, current)});
        const auto has = attributes_at(now, u.path), leaves = attributes_at(r.after, u.path);
        // Here the attributes must equal the reference run's exactly. This is where a read-only
        // lost in the window has to have come back.
        if (has != leaves)
            out.push_back({FINISHED, u.path, "has " + letters(has) + "; the reference run leaves " + letters(leaves)});
    }
}

// ---- Reporting ----------------------------------------------------------------------------------

// Every distinct violation once, with the runs that showed it.
class Findings {
public:
    void add(const string& run, long k, const Violations& found) {
        for (const Violation& v : found) seen_[{v.invariant, v.path, v.what}][run].insert(k);
    }
    void report(const string& case_name) const {
        SCOPED_TRACE(case_name);
        for (const auto& [key, runs] : seen_) {
            const auto& [invariant, path, what] = key;
            string when;
            // The reference run is added with k = 0, which no numbered call has, so its line names
            // no call.
            for (const auto& [run, ks] : runs) when += "\n    " + run + (ks.contains(0) ? "" : " at k = " + ranges(ks));
            ADD_FAILURE() << "[" << case_name << "] " << invariant << (path.empty() ? "" : " — " + path) << "\n    "
                          << what << when;
        }
    }

private:
    // Joins neighbouring numbers: 1, 2, 3 and 7 become "1–3, 7". The set is sorted, so looking at
    // the next element is enough.
    static string ranges(const std::set<long>& ks) {
        string text;
        for (auto it = ks.begin(); it != ks.end();) {
            auto last = it;
            while (std::next(last) != ks.end() && *std::next(last) == *last + 1) ++last;
            text += (text.empty() ? "" : ", ") + std::to_string(*it) + (last != it ? "–" + std::to_string(*last) : "");
            it = std::next(last);
        }
        return text;
    }
    // From the violation to the runs that showed it, and from each run to its values of k.
    std::map<std::tuple<string, string, string>, std::map<string, std::set<long>>> seen_;
};

// The loop over k tries each of these on a machine restored for it, so a kind added here adds n
// runs to every case.
const std::pair<sim::Fault, const char*> FAULTS[] = {{sim::Fault::disk_full, "disk_full"},
                                                     {sim::Fault::access_denied, "access_denied"},
                                                     {sim::Fault::sharing_violation, "sharing_violation"}};

// The table's size, printed once for the cases that this process ran.
class TableSize : public ::testing::Environment {
public:
    // The simulated drives are host folders, made and deleted for each of the many runs: on a file
    // system in memory, where the host has one, that costs no disk.
    void SetUp() override {
        // Environments are set up before the first test, and so before the first machine is made.
        // The error code keeps a host without this folder from throwing; TMPDIR then stays as it
        // was.
        if (std::error_code ec; fs::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
    }
    void TearDown() override {
        // Nothing is printed when no case came to its end in this process, for example under a
        // filter.
        if (rows_.empty()) return;
        std::cout << "Crash-consistency table: " << cases_ << " of " << TABLE.size()
                  << " pipelines × every k, " << fault_runs_ << " runs with a fault (" << std::size(FAULTS)
                  << " kinds) and " << crash_runs_ << " with a crash, each followed by a second run:" << rows_ << "\n";
    }
    // Called once a case is through. With 40 calls it adds 3 × 40 = 120 runs with a fault and 40
    // with a crash; the second runs are not counted apart.
    static void add(const string& name, long n) {
        rows_ += "\n  " + name + ": k = 1.." + std::to_string(n);
        fault_runs_ += n * static_cast<long>(std::size(FAULTS));
        crash_runs_ += n;
        ++cases_;
    }

private:
    // Static, because the tests have no hold of the environment object that GoogleTest keeps.
    static inline string rows_;
    static inline long fault_runs_ = 0, crash_runs_ = 0;
    static inline std::size_t cases_ = 0;
};
// The variable is there only so that the call happens before main. GoogleTest takes ownership of
// the environment and deletes it.
[[maybe_unused]] const auto* const table_size = ::testing::AddGlobalTestEnvironment(new TableSize);

class CrashConsistency : public ::testing::TestWithParam<Case> {};

TEST_P(CrashConsistency, EveryCallFailedOrCrashed) {
    const Case& c = GetParam();
    // One set-up serves all of the case's runs: each begins with restore(saved), except the second
    // run after a crash.
    Saved saved;
    saved.prepared = c.set_up();
    saved.state = state_now();
    saved.clock = sim::clock();
    const Prepared& p = saved.prepared;

    Reference reference;
    restore(saved);
    reference.before = state_now();
    // Were the restored machine different, each later difference could come from restore and not
    // from the pipeline, so the case stops here.
    ASSERT_EQ(reference.before, saved.state) << "the machine was not restored as the set-up left it";
    const Result first = run_pipeline(c, p);
    // Read before state_now, which asks the machine questions of its own. This count is the range
    // of k below.
    const long n = sim::counted_calls();
    reference.after = state_now();
    // Without a complete run there is no `after` to compare with, so the case ends.
    ASSERT_TRUE(first.outcome.ok) << "the run without faults failed: " << first.outcome.message;

    Findings findings;
    Violations found;
    // The reference run passes the byte comparisons by definition, but its names, its message and
    // the user's lines are still put to the test.
    check_run(c.kind, p, reference, first, false, EXACT, found);
    findings.add("the reference run", 0, found);
    for (long k = 1; k <= n; ++k) {
        for (const auto& [fault, fault_name] : FAULTS) {
            restore(saved);
            sim::fail_call(k, fault);
            const Result result = run_pipeline(c, p);
            // Before the checks, which call the same os functions as the pipeline and would
            // otherwise run into the fault.
            sim::clear_faults();
            found.clear();
            check_run(c.kind, p, reference, result, false, EXACT, found);
            findings.add(string(fault_name) + " at the k-th call", k, found);
        }

        restore(saved);
        sim::crash_after(k);
        const Result crashed = run_pipeline(c, p);
        sim::clear_faults();
        // The power goes after the pipeline has returned and before the checks, so they see only
        // what had reached the disk.
        sim::lose_unflushed();
        found.clear();
        check_run(c.kind, p, reference, crashed, true, EXACT, found);
        findings.add("a crash after the k-th call, and the power lost", k, found);

        // No restore here: the second run works on what the crash left. Only the time goes back,
        // so a folder's copy may meet one of the same name from the first run, which is why
        // ANY_COPY_NAME is used below.
        sim::set_clock(saved.clock);
        const Result again = run_pipeline(c, p);
        sim::clear_faults();
        found.clear();
        // The inner check_run is an argument, so it finishes first; both add to the same `found`,
        // and check_finished gets the state that it returns.
        check_finished(p, reference, again,
                       check_run(c.kind, p, reference, again, false, ANY_COPY_NAME, found), found);
        findings.add("the second run after that crash", k, found);
    }
    // Only after the last k, so that one violation shown by many calls is printed once with their
    // ranges.
    findings.report(c.name);
    TableSize::add(c.name, n);
}

// The id ends the test's name, as in
// "Pipelines/CrashConsistency.EveryCallFailedOrCrashed/FolderRemoval", so a single pipeline can be
// chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Pipelines, CrashConsistency, ::testing::ValuesIn(TABLE),
                         [](const ::testing::TestParamInfo<Case>& info) { return string(info.param.id); });

}  // namespace
