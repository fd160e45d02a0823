// The machine itself: its state and reset, drives, environment, clock, the record, and the
// system and shell calls.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>

#include "platform/simulated/state.h"

namespace sim::detail {

namespace {

// create_directory returns false when the folder already exists, so a clash of tags draws a new
// one instead of sharing a folder. Other failures throw, which ends the loop.
fs::path new_host_folder() {
    std::random_device random;
    for (;;) {
        const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
        // hex puts "0x" in front, and substr(2) cuts it off again.
        fs::path folder = fs::temp_directory_path() / ("brisvale-sim-" + hex(tag).substr(2));
        if (fs::create_directory(folder)) return folder;
    }
}

// The drive leaves the machine; its host folder stays until the next reset, so that a test can
// still look at what was written there.
void retire(Machine& m, char letter) {
    auto found = m.drives.find(letter);
    if (found == m.drives.end()) return;
    m.retired_roots.push_back(found->second.root);
    m.drives.erase(found);
    // The letter must already be upper case: 'E' gives the key "e:". install_drive and
    // remove_drive both pass it through upper first. Clearing these entries keeps a later drive
    // with the same letter from inheriting them.
    const std::string key{static_cast<char>(letter - 'A' + 'a'), ':'};
    std::erase_if(m.attributes, [&](const auto& entry) { return within(entry.first, key); });
    std::erase_if(m.denied, [&](const auto& denied) { return within(denied.first, key); });
}

// Putting in a drive under a letter in use replaces the old one. Retiring it first moves its root
// to retired_roots; overwriting the entry directly would lose the path and leave that folder on
// the host for good. The result is the new drive's folder on the host, not a path on the simulated
// machine.
fs::path install_drive(Machine& m, Drive drive) {
    drive.letter = upper(drive.letter);
    if (drive.letter < 'A' || drive.letter > 'Z') throw std::logic_error("a drive letter is A to Z");
    retire(m, drive.letter);
    DriveState& state = m.drives[drive.letter];
    state.drive = drive;
    state.root = new_host_folder();
    return state.root;
}

// Takes live and retired roots alike. Errors are swallowed through the error_code overload because
// ~Global calls this, and a folder that cannot be removed must not throw out of a destructor.
void delete_host_folders(Machine& m) {
    std::error_code ignored;
    for (const auto& [letter, drive] : m.drives) fs::remove_all(drive.root, ignored);
    for (const auto& root : m.retired_roots) fs::remove_all(root, ignored);
}

// Expects a freshly made Machine. The environment names are written in lower case because get_env
// and set_env look names up through lower; an entry such as "TEMP" here would never be found. The
// Temp folder is created on the host so that the path in "temp" exists from the start.
void start(Machine& m) {
    const fs::path c = install_drive(m, Drive{.letter = 'C', .type = 3, .label = "", .file_system = "NTFS"});
    m.env = {{"systemdrive", "C:"},
             {"programdata", "C:\\ProgramData"},
             {"localappdata", "C:\\Users\\User\\AppData\\Local"},
             {"temp", "C:\\Users\\User\\AppData\\Local\\Temp"}};
    fs::create_directories(c / "Users" / "User" / "AppData" / "Local" / "Temp");
}

struct Global {
    // Recursive because calls nest: temp_folder holds it while get_env locks it again. It sits
    // beside the Machine, not inside it, so reset can replace the Machine while the lock is held.
    std::recursive_mutex mutex;
    Machine machine;
    Global() { start(machine); }
    ~Global() { delete_host_folders(machine); }
};

// Built on first use, by whichever call comes first, and destroyed at program end along with the
// host folders. The constructor hands its own member to start; going through machine() there would
// enter this function again before the static is ready.
Global& global() {
    static Global g;
    return g;
}

// "E:\" or "E:", as the drive calls take a root.
const DriveState* drive_of_root(const Machine& m, const std::string& root) {
    // The size is tested before any character is read, so an empty or one-letter root is simply
    // refused. "E:\folder" is refused too, as only a bare root counts.
    const bool shaped =
        (root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/'))) && root[1] == ':';
    if (!shaped) return nullptr;
    const auto found = m.drives.find(upper(root[0]));
    // The pointer leads into the map, so it holds only while the mutex is held and the drive is
    // not retired.
    return found == m.drives.end() ? nullptr : &found->second;
}

// Null covers both a missing drive and one without media. get_drive_type uses drive_of_root
// instead, so an empty drive still reports its type.
const DriveState* answering_drive(const Machine& m, const std::string& root) {
    const DriveState* drive = drive_of_root(m, root);
    return drive && drive->drive.media_present ? drive : nullptr;
}

}  // namespace

std::recursive_mutex& mutex() {
    return global().mutex;
}
// The reference carries no lock of its own: take mutex() first and keep it for as long as the
// reference is used.
Machine& machine() {
    return global().machine;
}

// Changes A to Z only. Bytes of other UTF-8 characters pass through untouched, so names that
// differ in the case of an accented letter stay different, for iequals as well.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool iequals(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}

std::string hex(std::uint64_t value) {
    // Sixteen digits hold the largest 64-bit value in base 16, so to_chars cannot run out of room.
    // It writes no terminator, hence the string is built from the range: 255 gives "0xff".
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

// Gives the fewest digits that read back as the same double, so 0.1 gives "0.1" and 2.0 gives "2".
std::string shortest(double value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

fs::path to_host(const std::string& utf8) {
    // Going through u8string makes the path read the bytes as UTF-8 on every host; a plain
    // std::string would be taken in the host's own narrow encoding.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string from_host(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

void fail_with(const std::string& operation, unsigned long code) {
    static const std::map<unsigned long, std::string> messages{
        {os::error_file_not_found, "The system cannot find the file specified."},
        {os::error_path_not_found, "The system cannot find the path specified."},
        {os::error_access_denied, "Access is denied."},
        {error_invalid_handle, "The handle is invalid."},
        {error_not_same_device, "The system cannot move the file to a different disk drive."},
        {error_not_ready, "The device is not ready."},
        {os::error_already_exists, "Cannot create a file when that file already exists."},
        {os::error_directory, "The directory name is invalid."},
        {os::error_invalid_parameter, "The parameter is incorrect."},
        {os::error_invalid_name, "The filename, directory name, or volume label syntax is incorrect."},
        {os::error_sharing_violation,
         "The process cannot access the file because it is being used by another process."},
        {os::error_file_exists, "The file exists."},
        {os::error_disk_full, "There is not enough space on the disk."},
        {error_key_deleted,
         "Illegal operation attempted on a registry key that has been marked for deletion."},
    };
    // at throws std::out_of_range for a code missing from the table, so a new error code needs its
    // message added above before it is used here.
    os::fail(operation, code, messages.at(code));
}

}  // namespace sim::detail

using namespace sim::detail;

// ---- Test control ----------------------------------------------------------------------------

namespace sim {

void reset() {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    // Must come before the assignment below, which forgets the roots and would leave their folders
    // behind.
    delete_host_folders(m);
    m = Machine{};
    start(m);
}

std::string add_drive(const Drive& drive) {
    std::lock_guard lock(mutex());
    return from_host(install_drive(machine(), drive));
}

void remove_drive(char letter) {
    std::lock_guard lock(mutex());
    retire(machine(), upper(letter));
}

// Only the answers of the volume calls change; the drive keeps its letter and its host folder. An
// unknown letter throws, so a mistake in a test shows at once.
void set_media_present(char letter, bool present) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const auto found = m.drives.find(upper(letter));
    if (found == m.drives.end()) throw std::logic_error(std::string("no drive ") + letter + ":");
    found->second.drive.media_present = present;
}

void set_runas_starts(bool starts) {
    std::lock_guard lock(mutex());
    machine().runas_starts = starts;
}

void set_admin(bool admin) {
    std::lock_guard lock(mutex());
    machine().admin = admin;
}

void set_windows_version(const std::string& version) {
    std::lock_guard lock(mutex());
    machine().windows_version = version;
}

// nullopt removes the variable. Names are folded to lower case, so "Temp" and "TEMP" are one
// variable.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    if (value)
        m.env[lower(name)] = *value;
    else
        m.env.erase(lower(name));
}

void set_program(const std::string& module_path, const std::vector<std::string>& words) {
    std::lock_guard lock(mutex());
    machine().module_path = module_path;
    machine().command_line_words = words;
}

void set_current_folder(const std::string& folder) {
    std::lock_guard lock(mutex());
    machine().current_folder = folder;
}

std::vector<Call> calls() {
    std::lock_guard lock(mutex());
    return machine().record;
}

std::vector<Call> calls(const std::string& kind) {
    std::lock_guard lock(mutex());
    std::vector<Call> of_kind;
    // The first word of each recorded call is its kind, so a new record entry must have at least
    // that word. The matches keep the order in which they were made.
    for (const Call& call : machine().record)
        if (call.front() == kind) of_kind.push_back(call);
    return of_kind;
}

void clear_calls() {
    std::lock_guard lock(mutex());
    machine().record.clear();
}

double clock() {
    std::lock_guard lock(mutex());
    return machine().clock();
}

void set_clock(double seconds) {
    std::lock_guard lock(mutex());
    // The clock is kept in whole microseconds, rounded to the nearest: 1.5 seconds is stored as
    // 1500000.
    machine().clock_us = std::llround(seconds * 1e6);
}

void set_utc_offset(int seconds) {
    std::lock_guard lock(mutex());
    machine().utc_offset = seconds;
}

}  // namespace sim

// ---- The seam ----------------------------------------------------------------------------------

namespace os {

std::string windows_version() {
    std::lock_guard lock(mutex());
    return machine().windows_version;
}

bool is_user_an_admin() {
    std::lock_guard lock(mutex());
    return machine().admin;
}

std::string module_path() {
    std::lock_guard lock(mutex());
    return machine().module_path;
}

std::string system_folder() {
    std::lock_guard lock(mutex());
    return machine().windows_folder + "\\System32";
}

std::string windows_folder() {
    std::lock_guard lock(mutex());
    return machine().windows_folder;
}

std::vector<std::string> command_line_words() {
    std::lock_guard lock(mutex());
    return machine().command_line_words;
}

// Nothing is started. The call is recorded either way, and the answer is whatever set_runas_starts
// last chose.
bool shell_execute_runas(const std::string& file, const std::string& parameters) {
    std::lock_guard lock(mutex());
    machine().record.push_back({"ShellExecuteW", "runas", file, parameters});
    return machine().runas_starts;
}

// Throws in place of ending the process, so the code after a call does not run but the callers'
// destructors do. The inner block gives the mutex back before the exception leaves.
void exit_process(int status) {
    {
        std::lock_guard lock(mutex());
        machine().record.push_back({"ExitProcess", std::to_string(status)});
    }
    throw sim::ProcessExited{status};
}

std::optional<std::string> get_env(const std::string& name) {
    std::lock_guard lock(mutex());
    const Machine& m = machine();
    const auto found = m.env.find(lower(name));
    if (found == m.env.end()) return std::nullopt;
    return found->second;
}

// GetTempPathW's order of look-up.
std::string temp_folder() {
    std::lock_guard lock(mutex());
    // The first name that is set wins, so "tmp" hides "temp".
    for (const char* name : {"tmp", "temp", "userprofile"}) {
        if (auto folder = get_env(name)) {
            while (folder->ends_with('\\')) folder->pop_back();
            return *folder;
        }
    }
    return "C:\\Windows";
}

double now() {
    std::lock_guard lock(mutex());
    return machine().clock();
}

// Returns without waiting: only the simulated clock moves on, and now and local_clock see the
// later time. sleep(0.5) is recorded as "sleep", "0.5".
void sleep(double seconds) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"sleep", shortest(seconds)});
    m.advance(seconds);
}

ClockTime local_clock() {
    std::lock_guard lock(mutex());
    const Machine& m = machine();
    const auto seconds = static_cast<long long>(std::floor(m.clock() + m.utc_offset));
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again. Clock 0 with an offset of -3600 gives -3600, then 82800, which is 23:00:00.
    const int of_day = static_cast<int>((seconds % 86400 + 86400) % 86400);
    return {of_day / 3600, of_day / 60 % 60, of_day % 60};
}

// A missing path is recorded as the word "null", so an entry has four parts either way.
void sh_change_notify(long event, unsigned int flags, const std::optional<std::string>& path) {
    std::lock_guard lock(mutex());
    // The event is a 32-bit LONG on Windows, whatever `long` is here.
    machine().record.push_back(
        {"notify", hex(static_cast<std::uint32_t>(event)), hex(flags), path.value_or("null")});
}

std::uint32_t get_logical_drives() {
    std::lock_guard lock(mutex());
    std::uint32_t mask = 0;
    // Bit 0 stands for A, so drives C and E give 4 + 16 = 20. Drives without media count as well.
    for (const auto& [letter, drive] : machine().drives) mask |= std::uint32_t{1} << (letter - 'A');
    return mask;
}

unsigned int get_drive_type(const std::string& root) {
    std::lock_guard lock(mutex());
    const DriveState* drive = drive_of_root(machine(), root);
    return drive ? drive->drive.type : 1;  // DRIVE_NO_ROOT_DIR
}

// No sizes are worked out; the answer only tells whether the drive exists and has media.
bool get_disk_free_space_probe(const std::string& root) {
    std::lock_guard lock(mutex());
    return answering_drive(machine(), root) != nullptr;
}

// nullopt means that no drive answers at this root, whether it is missing, lacks media or the root
// is misshapen.
std::optional<std::string> get_volume_label(const std::string& root) {
    std::lock_guard lock(mutex());
    const DriveState* drive = answering_drive(machine(), root);
    if (!drive) return std::nullopt;
    return drive->drive.label;
}

std::optional<std::string> get_volume_file_system(const std::string& root) {
    std::lock_guard lock(mutex());
    const DriveState* drive = answering_drive(machine(), root);
    if (!drive) return std::nullopt;
    return drive->drive.file_system;
}

}  // namespace os
