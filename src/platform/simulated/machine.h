// Test control of the simulated Windows: configure the machine, inject faults, read what was
// called. Only tests include this header; product code sees nothing but platform/os.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace sim {

// ---- The machine -----------------------------------------------------------------------------

// Puts the machine back to its defaults and forgets every recorded call:
// - drive C: fixed (3), "NTFS", empty label, backed by a fresh host temporary folder;
// - environment SystemDrive=C:, ProgramData=C:\ProgramData, LOCALAPPDATA=C:\Users\User\AppData\Local,
//   TEMP=C:\Users\User\AppData\Local\Temp (the temporary folder, created);
// - Windows version "10.0.19045", not administrator, Explorer running;
// - empty registry, no attributes, no scripted faults, clock at 1'800'000'000.0 (UTC), local
//   time = UTC.
// Host folders of earlier drives are deleted.
void reset();

struct Drive {
    char letter = 'E';
    unsigned int type = 2;  // a GetDriveTypeW code
    std::string label{};
    std::string file_system = "FAT32";
    bool media_present = true;  // false: the probe and the volume queries fail
};

// Adds (or replaces) a drive backed by a new, empty host folder; returns that folder. On an
// "NTFS" drive move_file replaces a read-only file in one step, as Windows 10 does; on others it
// refuses, as FAT does.
// On every drive move_file renames a folder with all it holds, as it renames a file; to another
// drive it refuses, as Windows does.
std::string add_drive(const Drive& drive);

// The drive vanishes: its letter leaves the mask and every path on it stops existing.
void remove_drive(char letter);

void set_media_present(char letter, bool present);

// The host path that a Windows path on a simulated drive maps to (components matched without
// regard to case, as Windows does; a missing component keeps the given spelling).
std::string host_path(const std::string& windows_path);

void set_admin(bool admin);
void set_windows_version(const std::string& version);  // "" makes windows_version() fail
void set_env(const std::string& name, const std::optional<std::string>& value);

// The program's own path and command line words, for the elevated restart.
void set_program(const std::string& module_path, const std::vector<std::string>& words);

// The process's current folder, which full_path resolves a relative path against
// (C:\Users\User at first).
void set_current_folder(const std::string& folder);

// ---- File attributes -------------------------------------------------------------------------

enum : unsigned { READONLY = 1, HIDDEN = 2, SYSTEM = 4 };

// R/H/S of a path; 0 for a path without attributes. Setting them does not go through attrib and
// is not recorded.
unsigned attributes(const std::string& path);
void set_attributes(const std::string& path, unsigned attributes);

// Every later delete, write, copy onto, move onto or removal of this path fails with access
// denied, as an ACL would make it, and so does creating it as a folder; attrib changes nothing on it.
void deny_access(const std::string& path);

// The same with a sharing violation, as another program that holds the file open without
// sharing it for writing makes it; it can still be read.
void hold_open(const std::string& path);

// ---- Faults and crashes -------------------------------------------------------------------
// Counted calls: every file call that changes something or can fail (create_folders,
// create_folder, delete_file, remove_tree, copy_file, list_folder, read_file, open_for_reading,
// write_file, create_new_file, flush_file, move_file, set_file_attributes), every registry call but
// RegCloseKey, and every tool run or start. Queries (exists, is_file, get_file_attributes, ...)
// are not counted.

enum class Fault { disk_full, access_denied, sharing_violation };

// The n-th counted call from now (1: the next one) fails with the fault's Windows error, having
// changed nothing, except that a write (write_file, create_new_file, copy_file) leaves the first
// half of its bytes where it was writing, as a full disk does.
void fail_call(long n, Fault fault);

// The process ends after the n-th counted call from now: every later counted call throws
// Crashed, so that nothing after that point takes effect.
struct Crashed {};
void crash_after(long n);

// The counted calls made since the last reset or clear_faults; clear_faults also drops any
// fault or crash not yet reached and lets calls through again.
long counted_calls();
void clear_faults();

// Power is lost: every file written (write_file, copy_file) and not flushed since (flush_file;
// create_new_file flushes its own) is left empty, as a file system that writes its metadata
// before the data leaves it.
void lose_unflushed();

// ---- Locks -----------------------------------------------------------------------------------

// Another process holds (or no longer holds) the named lock.
void hold_lock_elsewhere(const std::string& name, bool held);
// The names of the locks this process holds.
std::vector<std::string> held_locks();

// Whether the elevated start of shell_execute_runas succeeds (true at first); false is a user
// who declines it.
void set_runas_starts(bool starts);

// ---- Registry --------------------------------------------------------------------------------

// Direct access for set-up and checks; neither is recorded nor checks rights.
void registry_set(os::Hive hive, const std::string& key, const std::string& value_name,
                  const std::string& data);
std::optional<std::string> registry_get(os::Hive hive, const std::string& key, const std::string& value_name);
bool registry_key_exists(os::Hive hive, const std::string& key);

// ---- Processes and tools ---------------------------------------------------------------------
// The tools attrib, taskkill, tasklist, explorer.exe, ie4uinit.exe and powershell run in
// process, found only where Windows keeps them (compared without regard to case):
inline const char* const ATTRIB = "C:\\Windows\\System32\\attrib.exe";
inline const char* const TASKKILL = "C:\\Windows\\System32\\taskkill.exe";
inline const char* const TASKLIST = "C:\\Windows\\System32\\tasklist.exe";
inline const char* const IE4UINIT = "C:\\Windows\\System32\\ie4uinit.exe";
inline const char* const POWERSHELL = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
inline const char* const EXPLORER = "C:\\Windows\\explorer.exe";
// Any other program, a bare name included, cannot be started. In set_tool_missing a tool is
// named by its file name, with or without ".exe". On a path that deny_access refused, attrib
// changes nothing and says "Access denied - {path}".

void set_explorer_running(bool running);
bool explorer_running();

// After taskkill ends Explorer, tasklist still lists it for this many polls (-1: for ever).
void set_explorer_exit_polls(int polls);
// After explorer.exe is started, tasklist lists it only from this poll on (0: the first poll;
// -1: never).
void set_explorer_start_polls(int polls);

// The tool cannot be started: run_tool and start_tool throw ToolNotStarted.
void set_tool_missing(const std::string& program, bool missing);

struct PowerShellScript {
    int exit_code = 0;
    std::string err{};  // bytes written to standard error
    bool hang = false;  // runs until killed: run_tool advances the clock by the timeout and throws
};
void script_powershell(const PowerShellScript& script);

// ---- The shell's image list ------------------------------------------------------------------

// The index that SHGetFileInfoW gives an existing path (8 when none was set; std::nullopt puts
// that back); for a path that does not exist the call fails.
void set_image_index(const std::string& path, std::optional<int> index);

// ---- Stock icons ------------------------------------------------------------------------------
// stock_icon_images draws a folder (a tab, a front panel with a highlight, a darker outline, a
// white sheet of paper between back and front) or a drive (a grey box, a lighter top, a darker
// outline, a green light), at each size asked. Recorded as {"SHGetStockIconInfo", kind in decimal}.

// The sizes the icon holds (all that are asked for, until this is called); std::nullopt: all again.
void set_stock_icon_sizes(std::optional<std::vector<int>> sizes);
// Every later call fails with this error (0: calls succeed again), as when the icon's file is gone.
void fail_stock_icon(unsigned long code);

// ---- The Restart Manager ---------------------------------------------------------------------

// rm_restart_explorer registers Explorer (process 4242) while it runs; RmShutdown closes it and
// RmRestart starts it again with its windows, each only when its scripted code is 0 (a code is
// the Windows error the call returns). Recorded as {"RmStartSession"}, {"RmRegisterResources",
// "4242"}, {"RmShutdown", "0x0"} (its flags), {"RmRestart"}, {"RmEndSession"}.
struct RestartManagerScript {
    unsigned long shutdown = 0;
    unsigned long restart = 0;
    bool closes_nothing = false;  // RmShutdown succeeds and Explorer runs on, as Wine's does
};
void script_restart_manager(const RestartManagerScript& script);

// How often the Restart Manager has brought Explorer back with its windows.
int explorer_restarts();

// ---- Volumes ---------------------------------------------------------------------------------

struct VolumeScript {
    bool opens = true;                                   // CreateFileW on \\.\L: succeeds
    unsigned long open_error = os::error_access_denied;  // last error when it does not
    // DeviceIoControl codes that fail, with the last error each leaves; others succeed.
    std::map<std::uint32_t, unsigned long> failing_codes{};
};
void script_volume(char letter, const VolumeScript& script);

// Handles from create_file not yet closed.
int open_handle_count();

// ---- Reading files ---------------------------------------------------------------------------
// open_for_reading opens a file or a folder on a drive; a path in the device namespace as
// full_path gives it ("\\.\COM1") opens as a character device ("\\.\pipe\..." as a pipe), which
// GetFileInformationByHandle refuses and which is never to be read: read_file_at on it throws
// std::logic_error, where Windows would wait for the device.

// The bytes read from files since the last reset, by read_file and read_file_at.
std::uint64_t bytes_read();
// Handles from open_for_reading not yet closed.
int open_file_count();
// Once `bytes` more have been read, every read_file_at fails with error_not_ready, as when a
// removable drive is pulled out while a file on it is read; std::nullopt lets reads go on again.
void drive_gone_after(std::optional<std::uint64_t> bytes);

// ---- The record ------------------------------------------------------------------------------
// Every call of these kinds, in order. Each is a list of words, the kind first:
//   {"run", program, args...}            run_tool
//   {"start", program, args...}          start_tool
//   {"notify", "0x2000", "0x1005", path} sh_change_notify; "null" for an absent item
//   {"SHGetFileInfoW", path, "0x4000"}    sh_get_file_info_image_index
//   {"SHUpdateImageW", hash item, icon index, "0x8", image index}  sh_update_image (decimal indexes)
//   {"sleep", "0.2"}                     sleep, the seconds in their shortest form
//   {"RegCreateKeyExW", "HKLM", subkey, "0x2"}, {"RegOpenKeyExW", "HKCU", subkey, "0x20019"}
//   {"RegSetValueExW", key path, value name, data}, {"RegQueryValueExW", key path, value name}
//   {"RegEnumKeyExW", key path} (the names given in lower case, as the registry here keeps them)
//   {"RegDeleteKeyW", "HKLM", subkey}, {"RegCloseKey", key path}
//     (key path: the hive and subkey, as "HKLM\SOFTWARE\...")
//   {"CreateFileW", path, "0xc0000000", "0x3", "0x3", "0x20000000"}
//   {"DeviceIoControl", "0x90018"}, {"GetLastError"}, {"CloseHandle"} (of a volume's handle)
//   {"ShellExecuteW", verb, file, parameters}, {"ExitProcess", "0"}
// Hexadecimal numbers are lower case with "0x"; failed calls are recorded too.
using Call = std::vector<std::string>;
std::vector<Call> calls();
std::vector<Call> calls(const std::string& kind);
void clear_calls();

// ---- Clock -----------------------------------------------------------------------------------

double clock();  // the virtual wall clock, seconds since 1970 (UTC); os::sleep advances it
void set_clock(double seconds);
void set_utc_offset(int seconds);  // local time = UTC + offset

// exit_process does not end the test: it records the call and throws this.
struct ProcessExited {
    int status;
};

}  // namespace sim
