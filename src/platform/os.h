// The seam between Brisvale and Windows.
//
// Free functions that mirror the Windows calls the services make, with UTF-8 strings and Windows
// paths. The Windows build links platform/win32/, the native build links platform/simulated/;
// nothing above this header knows which.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codec.h"

namespace os {

// ---- Failures ------------------------------------------------------------------------------

// A failed platform call. `what()` is "{operation}: {message}", the message being the system's
// text for the error code (FormatMessageW, without its line end), for example
//   Cannot delete 'E:\desktop.ini': Access is denied.
//   RegCreateKeyExW 'HKEY_LOCAL_MACHINE\SOFTWARE\...\DriveIcons': Access is denied.
// The operations: "Cannot create folder '{p}'", "Cannot delete '{p}'", "Cannot copy '{from}' to
// '{to}'", "Cannot list '{p}'", "Cannot read '{p}'", "Cannot write '{p}'", "Cannot read the size
// of '{p}'", "Cannot start '{program}'", and for the registry the function's name and the key.
// `code()` is the Windows error code (0 when there is none).
class Error : public std::runtime_error {
public:
    Error(const std::string& message, unsigned long code, std::string reason = {})
        : std::runtime_error(message), code_(code), reason_(std::move(reason)) {}
    unsigned long code() const { return code_; }
    // The system's text alone, without the operation ("Access is denied."); what() when there is none.
    std::string reason() const { return reason_.empty() ? what() : reason_; }

private:
    unsigned long code_;
    std::string reason_;
};

// Windows refused access: access denied, a sharing violation or write-protected media.
class PermissionError : public Error {
public:
    using Error::Error;
};

// A tool that could not be started at all (missing, not executable), as opposed to one that
// ran and failed.
class ToolNotStarted : public Error {
public:
    using Error::Error;
};

// A tool that did not finish within its time limit; it has been killed.
class ToolTimedOut : public Error {
public:
    using Error::Error;
};

// The Windows error codes the program tells apart. Windows' numeric constants are spelt in lower
// case here, because windows.h takes their own names as macros.
inline constexpr unsigned long error_file_not_found = 2;
inline constexpr unsigned long error_path_not_found = 3;
inline constexpr unsigned long error_access_denied = 5;
inline constexpr unsigned long error_write_protect = 19;
inline constexpr unsigned long error_sharing_violation = 32;
inline constexpr unsigned long error_handle_disk_full = 39;
inline constexpr unsigned long error_file_exists = 80;
inline constexpr unsigned long error_disk_full = 112;
inline constexpr unsigned long error_not_supported = 50;
inline constexpr unsigned long error_invalid_parameter = 87;
inline constexpr unsigned long error_invalid_name = 123;
inline constexpr unsigned long error_already_exists = 183;
inline constexpr unsigned long error_directory = 267;

inline bool is_permission_code(unsigned long code) {
    return code == error_access_denied || code == error_sharing_violation || code == error_write_protect;
}

// Throws the failure of `operation` (for example "DeleteFileW 'E:\desktop.ini'") with the
// platform's `message` for `code`, as a PermissionError where the code is one.
[[noreturn]] inline void fail(const std::string& operation, unsigned long code, const std::string& message) {
    std::string text = operation + ": " + message;
    if (is_permission_code(code)) throw PermissionError(text, code, message);
    throw Error(text, code, message);
}

// ---- System --------------------------------------------------------------------------------

// The running Windows's version as "major.minor.build" (for example "10.0.22631"); "" when it
// cannot be read.
std::string windows_version();

// shell32 IsUserAnAdmin; false when the call cannot be made.
bool is_user_an_admin();

// GetSystemDirectoryW ("C:\Windows\System32") and GetWindowsDirectoryW ("C:\Windows"), where the
// tools the program starts live.
std::string system_folder();
std::string windows_folder();

// The full path of this program's executable, and the words of its command line as started
// (the program name first).
std::string module_path();
std::vector<std::string> command_line_words();

// ShellExecuteW(no owner, "runas", file, parameters, no directory, SW_SHOWNORMAL): whether the
// elevated program started (false when the user declined or it could not start).
bool shell_execute_runas(const std::string& file, const std::string& parameters);

[[noreturn]] void exit_process(int status);

// ---- Environment, clock ----------------------------------------------------------------------

std::optional<std::string> get_env(const std::string& name);

// The user's temporary folder, without a trailing backslash.
std::string temp_folder();

// Wall-clock seconds since 1970-01-01 00:00 UTC.
double now();

// Blocks the calling thread; every fixed wait of the program goes through here.
void sleep(double seconds);

struct ClockTime {
    int hour, minute, second;
};

// The local time of day now.
ClockTime local_clock();

// ---- Tools -----------------------------------------------------------------------------------

struct ToolResult {
    int exit_code = 0;
    std::string out;  // standard output, raw bytes
    std::string err;  // standard error, raw bytes
};

// Starts `program` directly (never through a command interpreter) with each of `args` arriving
// as one argument, waits for it and captures both output streams. With a timeout the tool is
// killed when it runs longer and ToolTimedOut is thrown. ToolNotStarted when it cannot start,
// and for a NUL in the program or an argument, where Windows would end the command line.
ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    std::optional<double> timeout_seconds = std::nullopt);

// The text that a console tool started by run_tool (attrib, tasklist, powershell) wrote, as UTF-8.
// Such a tool has no console of ours, so it writes in the OEM code page, whatever code page this
// process's console uses.
std::string console_text(const std::string& bytes);

// Starts `program` without waiting, its output discarded. ToolNotStarted when it cannot start.
void start_tool(const std::string& program, const std::vector<std::string>& args);

// ---- Shell -----------------------------------------------------------------------------------

// SHChangeNotify(event, flags, item1, nullptr): item1 is a UTF-16 path when given, else null.
void sh_change_notify(long event, unsigned int flags, const std::optional<std::string>& path);

// SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_SYSICONINDEX): the index in the system image
// list of the icon the shell shows for the path now; absent when the call fails.
std::optional<int> sh_get_file_info_image_index(const std::string& path);

// SHUpdateImageW(hash_item, icon_index, flags, image_index): the shell draws again what showed
// the image `image_index` of the system image list. With gil_notfilename, `hash_item` "*" and
// `icon_index` the image index name an image by its index alone.
inline constexpr unsigned int gil_notfilename = 0x8;
void sh_update_image(const std::string& hash_item, int icon_index, unsigned int flags, int image_index);

// ---- The shell's stock icons -----------------------------------------------------------------

// The kinds of SHGetStockIconInfo that the program colours, with their SHSTOCKICONID values.
enum class StockIcon : int {
    folder = 3,
    drive_removable = 7,
    drive_fixed = 8,
    drive_network = 9,
    drive_cd = 11,
    drive_ram = 12,
};

// One size of a stock icon: `size` × `size` pixels, alpha kept.
struct StockIconImage {
    int size = 0;
    codec::Picture picture;
};

// The running Windows's own icon of the kind: SHGetStockIconInfo(kind, SHGSI_ICONLOCATION) names
// a file and an index, and each of `sizes` that the icon holds is read from it at that size
// (PrivateExtractIconsW, the pixels through GetIconInfo and GetDIBits; an icon without alpha gets
// its mask as alpha). Sizes the icon does not hold are left out; the others come in the order
// asked. os::Error when the icon cannot be found or not one of the sizes can be read.
std::vector<StockIconImage> stock_icon_images(StockIcon kind, const std::vector<int>& sizes);

// ---- Restart Manager -------------------------------------------------------------------------

// One Restart Manager call: its name ("RmShutdown") and result (0: ERROR_SUCCESS), with the
// system's text for any other.
struct RmCall {
    std::string name;
    unsigned long code = 0;
    std::string message;
};

// What rm_restart_explorer did: the Explorer processes it registered, those of them still running
// once RmShutdown had returned, and every call it made.
struct RmRestartResult {
    std::vector<unsigned long> process_ids;
    std::vector<unsigned long> still_running;
    std::vector<RmCall> calls;
};

// Explorer closed and started again with its windows, through rstrtmgr.dll: RmStartSession;
// RmRegisterResources with every explorer.exe process of this session (RM_UNIQUE_PROCESS);
// RmShutdown with no flags (Explorer is asked to close, never forced); `while_closed` when that
// succeeded and every registered process has ended; RmRestart; RmEndSession. Without a session
// or a process to register it stops early (RmEndSession still ends a session that was started);
// RmRestart follows every RmShutdown, which may have closed some processes even when it fails.
RmRestartResult rm_restart_explorer(const std::function<void()>& while_closed);

// ---- Drives ----------------------------------------------------------------------------------

// GetLogicalDrives: bit 0 is A:, bit 25 is Z:.
std::uint32_t get_logical_drives();

// GetDriveTypeW for a root path such as "E:\".
unsigned int get_drive_type(const std::string& root);

// GetDiskFreeSpaceExW(root, nullptr, nullptr, nullptr): whether the drive answers.
bool get_disk_free_space_probe(const std::string& root);

// GetVolumeInformationW with only the label buffer (261 units), or only the file-system name
// buffer (261 units); absent when the call fails.
std::optional<std::string> get_volume_label(const std::string& root);
std::optional<std::string> get_volume_file_system(const std::string& root);

// ---- Registry --------------------------------------------------------------------------------

enum class Hive { local_machine, current_user };

inline constexpr std::uint32_t key_set_value = 0x2;
inline constexpr std::uint32_t key_write = 0x20006;
inline constexpr std::uint32_t key_read = 0x20019;

// An open registry key; closed by reg_close_key.
struct RegKey {
    std::uintptr_t handle = 0;
};

// RegCreateKeyExW (default options and security) and RegOpenKeyExW; Error with the call's own
// message on failure.
RegKey reg_create_key(Hive hive, const std::string& subkey, std::uint32_t access);
RegKey reg_open_key(Hive hive, const std::string& subkey, std::uint32_t access);

// RegSetValueExW with REG_SZ, and RegQueryValueExW of a string value; "" names the default value.
void reg_set_string(RegKey key, const std::string& value_name, const std::string& data);
std::string reg_query_string(RegKey key, const std::string& value_name);

// RegEnumKeyExW from index 0 until ERROR_NO_MORE_ITEMS: the names of the key's subkeys.
std::vector<std::string> reg_subkey_names(RegKey key);

// RegDeleteKeyW: removes a key that has no subkeys.
void reg_delete_key(Hive hive, const std::string& subkey);

void reg_close_key(RegKey key);

// ---- Volumes ---------------------------------------------------------------------------------

using Handle = std::uintptr_t;
inline constexpr Handle invalid_handle = ~Handle{0};

inline constexpr std::uint32_t generic_read_write = 0xC0000000;
inline constexpr std::uint32_t file_share_read_write = 0x3;
inline constexpr std::uint32_t open_existing = 3;
inline constexpr std::uint32_t file_flag_no_buffering = 0x20000000;

// CreateFileW(path, access, share, no security, disposition, flags, no template); invalid_handle
// on failure, with the reason in get_last_error().
Handle create_file(const std::string& path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t flags);

// DeviceIoControl(handle, code, no input, no output, &bytes_returned, no overlapped).
bool device_io_control(Handle handle, std::uint32_t code);

unsigned long get_last_error();

void close_handle(Handle handle);

// ---- Files -----------------------------------------------------------------------------------
// Windows paths in; failures throw Error or PermissionError naming the operation and the path.
//
// A text with a control character is never a path: Windows allows none in a name, and its calls
// stop at a NUL, so that "C:\a.txt<NUL>\..\b" would act on C:\a.txt. The queries answer false
// for such a text and every other call fails with error_invalid_name.

inline bool is_plain_path(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// The path as Windows itself will use it (GetFullPathNameW): relative to the current folder when
// it is relative, "/" read as "\", runs of separators collapsed, "." and ".." resolved, a
// segment's single trailing dot and the path's trailing dots and spaces dropped. A trailing
// separator stays.
std::string full_path(const std::string& path);

bool exists(const std::string& path);
bool is_file(const std::string& path);
bool is_folder(const std::string& path);

// The entry itself is a symbolic link or a junction (a reparse point); it is not followed.
bool is_link(const std::string& path);

// Creates the folder with any missing parents; nothing when it exists; fails on a file there.
void create_folders(const std::string& path);

// Deletes one file (fails on a folder and on a read-only file, as DeleteFileW does).
void delete_file(const std::string& path);

// Removes the folder and everything inside it, best effort: entries that cannot be deleted stay.
// Symbolic links and junctions are removed as links; what they point to is never touched.
void remove_tree(const std::string& path);

// Copies a file over any existing one, with its timestamps.
void copy_file(const std::string& from, const std::string& to);

// The names in a folder, without "." and "..", in the order the file system gives them.
std::vector<std::string> list_folder(const std::string& path);

std::string read_file(const std::string& path);

// Creates or replaces a file with exactly these bytes. Like CreateFileW with CREATE_ALWAYS, this
// fails on an existing file that is read-only, hidden or system.
void write_file(const std::string& path, const std::string& bytes);

// The size in bytes that the file system reports for the entry.
std::uint64_t file_size(const std::string& path);

// ---- Reading through a handle -----------------------------------------------------------------
// For a file that is read piece by piece (a picture), and that must first be shown to be an
// ordinary file on a disk: reading a device (COM1, a pipe) can wait for ever.

// CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, no
// security, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, no template): a folder opens too, so that it
// can be told apart. Error "Cannot read '{path}': ..." when it cannot be opened. Closed by
// close_handle.
Handle open_for_reading(const std::string& path);

// GetFileType.
inline constexpr std::uint32_t file_type_unknown = 0;
inline constexpr std::uint32_t file_type_disk = 1;
inline constexpr std::uint32_t file_type_char = 2;
inline constexpr std::uint32_t file_type_pipe = 3;
std::uint32_t get_file_type(Handle file);

// GetFileInformationByHandle: the attributes (file_attribute_*) and the size. Error
// "GetFileInformationByHandle: ..." when it fails, as it does for a device.
struct FileInformation {
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
};
FileInformation get_file_information(Handle file);

// ReadFile of up to `count` bytes at `offset` (given in the OVERLAPPED structure, the handle being
// synchronous): how many were read, fewer only at the end of the file. Error "ReadFile: ..." when
// the read fails, as it does once a removable drive has gone.
std::size_t read_file_at(Handle file, std::uint64_t offset, void* into, std::size_t count);

// ---- Attributes, atomic replacement ---------------------------------------------------------
// What a file replaced in one step needs: a new file written and flushed beside it, moved over
// it, its attributes as they were.

inline constexpr std::uint32_t file_attribute_readonly = 0x1;
inline constexpr std::uint32_t file_attribute_hidden = 0x2;
inline constexpr std::uint32_t file_attribute_system = 0x4;
inline constexpr std::uint32_t file_attribute_directory = 0x10;
inline constexpr std::uint32_t file_attribute_archive = 0x20;
inline constexpr std::uint32_t file_attribute_reparse_point = 0x400;
inline constexpr std::uint32_t file_attribute_not_content_indexed = 0x2000;

// GetFileAttributesW; absent when there is no such entry (or no such path).
std::optional<std::uint32_t> get_file_attributes(const std::string& path);

// SetFileAttributesW with exactly these attributes (0 clears them all).
void set_file_attributes(const std::string& path, std::uint32_t attributes);

// CreateDirectoryW: one new folder, its parent already there. Fails with error_already_exists
// when anything has that name, so that a name can be claimed by creating it.
void create_folder(const std::string& path);

// A new file with exactly these bytes, created hidden, written and flushed (CreateFileW with
// CREATE_NEW, WriteFile, FlushFileBuffers). Fails with error_file_exists when the name is taken;
// a failure part-way leaves whatever was written, under this name.
void create_new_file(const std::string& path, const std::string& bytes);

// FlushFileBuffers on the file: what was written to it is on the disk when this returns.
void flush_file(const std::string& path);

// MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH, with MOVEFILE_REPLACE_EXISTING when `replace`): in
// one step, `to` is the file that `from` was; without `replace` it fails with
// error_already_exists when `to` exists. A read-only `to` is replaced in the same step where
// Windows can (NTFS, Windows 10 1809 and later: FileRenameInfoEx ignoring read-only); elsewhere
// this fails with error_access_denied.
void move_file(const std::string& from, const std::string& to, bool replace);

// ---- Code page -------------------------------------------------------------------------------

// Bytes in the ANSI code page, as Windows reads a text file that has no byte-order mark
// (MultiByteToWideChar with CP_ACP), in UTF-8.
std::string ansi_to_utf8(std::string_view bytes);

// ---- Locks across processes ---------------------------------------------------------------

// A named lock that one thread of one process of the session holds at a time (a mutex,
// CreateMutexW then WaitForSingleObject without waiting): its handle, or absent when another
// holds it. Released by unlock on the thread that took it, or when the process ends however it
// ends. `name` is plain ASCII, with a backslash only after its namespace ("Local\...").
std::optional<Handle> try_lock(const std::string& name);
void unlock(Handle lock);

}  // namespace os
