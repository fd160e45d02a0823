// The simulated machine's state, shared by the files of the simulation. Every entry point of
// os.h and machine.h holds the lock for its whole call (pipelines run on worker threads), then
// works on the Machine through the helpers below.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace sim::detail {

namespace fs = std::filesystem;

inline constexpr unsigned long error_invalid_handle = 6;
inline constexpr unsigned long error_not_same_device = 17;
inline constexpr unsigned long error_not_ready = 21;
inline constexpr unsigned long wait_timeout = 258;
inline constexpr unsigned long error_key_deleted = 1018;

struct DriveState {
    Drive drive;
    fs::path root;  // the host folder behind the drive
};

// Explorer as the process table shows it. `listed` lags behind `running` by the scripted number
// of tasklist polls; `countdown` is the polls left until it catches up (-1: never, 0: caught up).
struct Explorer {
    bool running = true;
    bool listed = true;
    int countdown = 0;
    int exit_polls = 0;
    int start_polls = 0;
    int restarts = 0;  // by the Restart Manager, its windows kept
};

struct OpenKey {
    os::Hive hive;
    std::string subkey;  // as the caller spelled it
    std::uint32_t access;
};

// A handle of open_for_reading: a file or a folder on a drive, or a device.
struct OpenFile {
    std::uint32_t type = os::file_type_disk;
    std::string key;  // Location::key of the file or folder; "" for a device
    bool folder = false;
    std::shared_ptr<std::ifstream> in;  // the host file, open for as long as the handle
};

struct Machine {
    std::map<char, DriveState> drives;    // by upper-case letter
    std::vector<fs::path> retired_roots;  // host folders of replaced or removed drives

    std::map<std::string, std::string> env;  // by lower-case name
    std::string windows_version = "10.0.19045";
    bool admin = false;
    std::string module_path = "C:\\Program Files\\Brisvale\\brisvale.exe";
    std::string windows_folder = "C:\\Windows";
    std::string current_folder = "C:\\Users\\User";
    std::vector<std::string> command_line_words{module_path};

    // Keyed by Location::key, which is lower case so that one record stands for every spelling of a path.
    std::map<std::string, unsigned> attributes;
    std::map<std::string, unsigned long> denied;  // the error each refused path gives

    // [0] HKLM, [1] HKCU: lower-case subkey -> lower-case value name -> data.
    std::map<std::string, std::map<std::string, std::string>> registry[2];
    std::map<std::uintptr_t, OpenKey> keys;

    Explorer explorer;
    std::set<std::string> missing_tools;  // by tool_name()
    PowerShellScript powershell;
    RestartManagerScript restart_manager;

    std::map<char, VolumeScript> volume_scripts;
    std::map<os::Handle, char> volumes;  // open volume handle -> drive letter
    std::map<os::Handle, OpenFile> open_files;
    std::uint64_t bytes_read = 0;  // by read_file and read_file_at
    std::optional<std::uint64_t> read_limit;  // bytes_read past which reads fail: the drive has gone
    unsigned long last_error = 0;
    std::uintptr_t next_handle = 0x100;

    // Injected faults, counted over the calls that change a file or the registry or can fail
    // (count_call); files written and not yet flushed, which a power loss empties; named locks.
    long counted = 0;
    long fail_at = 0;
    Fault fault = Fault::disk_full;
    long crash_after = 0;
    std::set<std::string> unflushed;  // by Location::key
    std::map<os::Handle, std::string> locks;
    std::set<std::string> held_elsewhere;
    bool runas_starts = true;

    // The system image list index SHGetFileInfoW gives a path, by its lower-case spelling.
    std::map<std::string, int> image_indexes;

    // The sizes stock icons hold (absent: every size asked) and the error their reading gives.
    std::optional<std::vector<int>> stock_icon_sizes;
    unsigned long stock_icon_error = 0;

    std::vector<Call> record;
    // Whole microseconds, so that a run of waits adds up exactly.
    std::int64_t clock_us = 1'800'000'000'000'000;

    double clock() const { return static_cast<double>(clock_us) / 1e6; }
    void advance(double seconds) { clock_us += std::llround(seconds * 1e6); }
    int utc_offset = 0;
};

std::recursive_mutex& mutex();
Machine& machine();

// Registry keys and volumes share one numbering, as handles do in Windows.
inline std::uintptr_t new_handle(Machine& m) {
    const std::uintptr_t handle = m.next_handle;
    m.next_handle += 4;
    return handle;
}

// ---- Text ----

inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string lower(std::string text);
bool iequals(const std::string& a, const std::string& b);
std::string hex(std::uint64_t value);       // "0x2d4808"
std::string shortest(double value);         // "0.2", "2.5", "30"
fs::path to_host(const std::string& utf8);  // UTF-8 on both toolchains, not the ANSI code page
std::string from_host(const fs::path& path);

// Throws os::Error / os::PermissionError with Windows' own text for `code`.
[[noreturn]] void fail_with(const std::string& operation, unsigned long code);

// ---- Faults ----

// Every call that changes a file, the registry or the processes, or that can fail, starts here:
// after a simulated crash it throws sim::Crashed; otherwise it is counted, and the one chosen by
// sim::fail_call gives the code of its fault (the caller fails with it, a write having written
// half of its bytes first).
std::optional<unsigned long> count_call(Machine& m);

// ---- Paths ----

// Where a Windows path lands on the host.
struct Location {
    std::string key;                 // lower case, as e:\a\b; "" when not a drive path
    fs::path host;                   // the resolved host path; empty when there is no such drive
    fs::path root;                   // the host folder of its drive
    std::vector<std::string> parts;  // the components below the root, as given
    unsigned long error = 0;         // the drive cannot be reached: 3 (no such drive) or 21 (no media)
};

Location locate(const Machine& m, const std::string& windows_path);

// os::full_path for a caller that holds the machine's lock.
std::string full_path_in(const Machine& m, const std::string& path);

// `key` is `top` or lies below it.
bool within(const std::string& key, const std::string& top);

unsigned attributes_of(const Machine& m, const std::string& key);
void set_attributes_of(Machine& m, const std::string& key, unsigned attributes);

}  // namespace sim::detail
