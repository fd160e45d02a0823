// Small wrappers over the Windows shell and file system: the Windows generation, administrator
// rights, file attributes, Explorer's life cycle, its icon cache and shell change
// notifications. None of them but the elevated restart reports a failure to its caller.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace winsvc {

// "11" for build 22000 and later, "10" otherwise and whenever the version cannot be read.
std::string _get_win_ver();

// The Windows generation, fixed once at start-up by init_win_ver(), before any other thread runs.
inline std::string WIN_VER = "10";
inline bool IS_WIN11 = false;
void init_win_ver();

bool is_admin();

// Why relaunch_as_admin did not start the elevated copy.
struct NotRelaunched {
    enum class Why {
        declined,  // the user declined the elevation, or the copy could not start
        too_long,  // its command line would be longer than Windows takes; nothing was started
    };
    Why why = Why::declined;
    // For too_long: the UTF-16 units the command line would take and the most Windows takes, the
    // terminating NUL counted in both.
    std::size_t length = 0, limit = 0;
};

// Asks for an elevated copy of the program with this one's arguments, each exactly as it was
// given, and ends this process once it has started; otherwise returns why not, with this
// process going on.
[[nodiscard]] NotRelaunched relaunch_as_admin();

// Clears read-only, hidden and system / sets hidden and system on an existing path, its other
// attributes kept (a folder's own attributes only), as attrib -R -H -S / +H +S would, without
// starting it.
void clear_attribs(const std::string& path);
void set_hidden_windows(const std::string& path);

// Whether an existing path carries the hidden or the system attribute.
bool is_hidden_windows(const std::string& path);
bool is_system_windows(const std::string& path);

// Starts Explorer, waits until it runs (at most 40 polls), then settles 2.0 s (2.5 s on Windows 11).
void start_explorer();

// Deletes the icon-cache files it can and starts ie4uinit's flush; returns at once.
void delete_icon_cache();

// Starts ie4uinit.exe -show without waiting; a failure to start is ignored.
void start_ie4uinit_show();

// Tells Explorer that a folder's desktop.ini changed: SHCNE_UPDATEITEM for the folder (waiting for
// delivery), SHCNE_UPDATEDIR for its parent (not waiting). Explorer keeps running.
// While a ShellNoticeBatch lives on the calling thread, only what is to be told is kept: see below.
void notify_shell(const std::string& folder);

// A job that changes many folders tells Explorer once, at its end: while one of these lives on a
// thread, notify_shell on that thread only keeps the folder and its parent, and send() tells
// Explorer of each folder's item, then once of each distinct parent, only the last notice
// waiting for delivery. Whatever was kept and not sent is sent when it goes.
class ShellNoticeBatch {
public:
    ShellNoticeBatch();
    ~ShellNoticeBatch();
    ShellNoticeBatch(const ShellNoticeBatch&) = delete;
    ShellNoticeBatch& operator=(const ShellNoticeBatch&) = delete;

    struct Sent {
        std::size_t folders = 0, parents = 0;
    };
    Sent send();

private:
    friend void notify_shell(const std::string& folder);
    ShellNoticeBatch* outer_;
    std::vector<std::string> items_, parents_;
};

// What restart_explorer_gently did, one line each for the log, and whether Explorer was closed and
// started again with its windows.
struct ExplorerRestart {
    bool restarted = false;
    std::vector<std::string> lines;
};

// Asks Explorer to close and starts it again with its windows, through the Restart Manager as
// installers do, never by ending it; the icon cache is flushed while it is closed. When the
// Restart Manager closed it but could not start it again, explorer.exe is started, so that the
// user is never left without a shell. Never fails itself.
ExplorerRestart restart_explorer_gently();

// Tells Explorer that the drive went away, came back and that its root changed (about 0.4 s).
void drive_refresh_sequence(const std::string& root);

// The full path of a tool in the system folder ("attrib.exe" gives C:\Windows\System32\attrib.exe).
// Never a bare name, which Windows would look for in the program's own folder and the current
// folder first, where anyone may have put a file of that name.
std::string system_tool(const std::string& name);

// `folder` and `name` joined by one backslash ("E:\" and "x" give "E:\x").
std::string join_path(const std::string& folder, const std::string& name);

// The full paths of the entries of `folder` whose names match `pattern`, where "*" stands for any
// run of characters and letters compare without regard to case; none when the folder cannot be
// listed.
std::vector<std::string> list_matching(const std::string& folder, const std::string& pattern);

// Creates a new, uniquely named folder in the user's temporary folder (which only the user can
// reach) and returns its path: a name another process took meanwhile is never shared.
std::string make_temp_folder();

// The text with every %NAME% replaced by that environment variable's value; a variable that is
// not set is left as it stands, as ExpandEnvironmentStringsW does.
std::string expand_env(const std::string& text);

}  // namespace winsvc
