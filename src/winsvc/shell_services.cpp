#include "winsvc/shell_services.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "winsvc/atomic_files.h"
#include "winsvc/links.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

// Shell change notification values (shlobj.h).
constexpr long SHCNE_UPDATEITEM = 0x2000;
constexpr long SHCNE_UPDATEDIR = 0x1000;
constexpr long SHCNE_ASSOCCHANGED = 0x8000000;
constexpr long SHCNE_DRIVEREMOVED = 0x80;
constexpr long SHCNE_DRIVEADD = 0x100;
constexpr unsigned SHCNF_PATHW = 0x5;
constexpr unsigned SHCNF_FLUSH = 0x1000;
constexpr unsigned SHCNF_FLUSHNOWAIT = 0x3000;
constexpr unsigned PATH_FLUSH = SHCNF_PATHW | SHCNF_FLUSH;

constexpr int WIN11_FIRST_BUILD = 22000;

const char* const ICON_CACHE_PATTERNS[] = {
    "%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer\\iconcache*.db",
    "%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer\\thumbcache*.db",
};

const std::vector<std::string> EXPLORER_QUERY = {"/FI", "IMAGENAME eq explorer.exe"};

char fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Runs a tool and waits; its output, or nothing when it could not be run.
std::optional<os::ToolResult> run_quietly(const std::string& program, const std::vector<std::string>& args) {
    try {
        return os::run_tool(program, args);
    } catch (const os::Error&) {
        return std::nullopt;
    }
}

void start_quietly(const std::string& program, const std::vector<std::string>& args) {
    try {
        os::start_tool(program, args);
    } catch (const os::Error&) {
        // A missing tool only means one refresh fewer.
    }
}

// The path's own attributes with `add` set and `remove` cleared, the rest kept: what attrib's +X
// and -X switches do, in one call instead of a process. A refusal is not reported; callers that
// need the change look for themselves.
void change_attributes(const std::string& path, std::uint32_t add, std::uint32_t remove) {
    const std::optional<std::uint32_t> now = os::get_file_attributes(path);
    if (!now) return;
    const std::uint32_t wanted = (*now & KEPT_ATTRIBUTES & ~remove) | add;
    if (wanted == (*now & KEPT_ATTRIBUTES)) return;
    try {
        os::set_file_attributes(path, wanted);
    } catch (const os::Error&) {
    }
}

bool has_attribute(const std::string& path, std::uint32_t attribute) {
    const std::optional<std::uint32_t> now = os::get_file_attributes(path);
    return now && (*now & attribute);
}

bool explorer_listed() {
    auto listing = run_quietly(system_tool("tasklist.exe"), EXPLORER_QUERY);
    return listing && ascii_lower(listing->out).find("explorer.exe") != std::string::npos;
}

// '*' matches any run of characters; letters compare without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::string _get_win_ver() {
    const std::string version = os::windows_version();
    const std::size_t first = version.find('.');
    const std::size_t second = first == std::string::npos ? first : version.find('.', first + 1);
    if (second == std::string::npos) return "10";
    const std::size_t end = version.find('.', second + 1);
    const std::string build = version.substr(second + 1, end == std::string::npos ? end : end - second - 1);
    if (build.empty() || build.size() > 9) return "10";
    for (char c : build)
        if (!std::isdigit(static_cast<unsigned char>(c))) return "10";
    return std::stoi(build) >= WIN11_FIRST_BUILD ? "11" : "10";
}

void init_win_ver() {
    WIN_VER = _get_win_ver();
    IS_WIN11 = WIN_VER == "11";
}

bool is_admin() {
    return os::is_user_an_admin();
}

NotRelaunched relaunch_as_admin() {
    // The elevated program gets the arguments this one was given, each quoted again so that it
    // parses back to the same words; the words are WTF-8, so each reaches it unit for unit.
    std::vector<std::string> args = os::command_line_words();
    if (!args.empty()) args.erase(args.begin());  // the program's own name
    const std::string parameters = os::win32::build_parameters(args);
    const std::string program = os::module_path();
    // Quoting makes the line longer than the one we were given; Windows would refuse it or cut it
    // short, and the elevated copy would act on another argument.
    const std::size_t length = os::win32::shell_command_line_units(program, parameters);
    if (length > os::win32::MAX_COMMAND_LINE_UNITS)
        return {NotRelaunched::Why::too_long, length, os::win32::MAX_COMMAND_LINE_UNITS};
    if (!os::shell_execute_runas(program, parameters)) return {};
    os::exit_process(0);
}

void clear_attribs(const std::string& path) {
    change_attributes(path, 0, os::file_attribute_readonly | HIDDEN_SYSTEM);
}

void set_hidden_windows(const std::string& path) {
    change_attributes(path, HIDDEN_SYSTEM, 0);
}

bool is_hidden_windows(const std::string& path) {
    return has_attribute(path, os::file_attribute_hidden);
}

bool is_system_windows(const std::string& path) {
    return has_attribute(path, os::file_attribute_system);
}

void start_explorer() {
    start_quietly(join_path(os::windows_folder(), "explorer.exe"), {});
    for (int poll = 0; poll < 40 && !explorer_listed(); ++poll) os::sleep(0.3);
    os::sleep(IS_WIN11 ? 2.5 : 2.0);
}

void delete_icon_cache() {
    for (const char* pattern : ICON_CACHE_PATTERNS) {
        const std::string expanded = expand_env(pattern);
        const std::size_t slash = expanded.rfind('\\');
        for (const std::string& entry :
             list_matching(expanded.substr(0, slash), expanded.substr(slash + 1))) {
            try {
                refuse_links(entry);
                if (os::is_file(entry)) os::delete_file(entry);
            } catch (const std::exception&) {
                // Explorer holds these files open while it runs; and a link is never followed.
            }
        }
    }
    start_quietly(system_tool("ie4uinit.exe"), {"-show"});
    start_quietly(system_tool("ie4uinit.exe"), {"-ClearIconCache"});
}

void start_ie4uinit_show() {
    start_quietly(system_tool("ie4uinit.exe"), {"-show"});
}

namespace {

thread_local ShellNoticeBatch* current_batch = nullptr;

// The folder as Windows names it and its parent ("" for a root), or nothing for a path Windows
// could not name.
std::optional<std::pair<std::string, std::string>> folder_and_parent(const std::string& path) {
    std::string folder;
    try {
        folder = os::full_path(path);
    } catch (const os::Error&) {
        return std::nullopt;
    }
    while (folder.size() > 3 && folder.ends_with('\\')) folder.pop_back();
    const std::size_t slash = folder.find_last_of('\\');
    if (slash == std::string::npos || slash + 1 == folder.size()) return std::pair{folder, std::string()};
    std::string parent = folder.substr(0, slash);
    if (parent.ends_with(':')) parent += '\\';  // "D:" alone is the current folder on D:
    return std::pair{folder, parent};
}

bool same_path(const std::string& a, const std::string& b) {
    return ascii_lower(a) == ascii_lower(b);
}

void keep_once(std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& kept : paths)
        if (same_path(kept, path)) return;
    paths.push_back(path);
}

}  // namespace

void notify_shell(const std::string& path) {
    // As Windows' own folder customisation does: the folder's item is drawn again, then its
    // parent's view re-reads its entries. Only the first waits for delivery, so that Explorer has
    // the change before the program says so; Explorer is never restarted for it.
    const auto named = folder_and_parent(path);
    if (!named) return;  // no path Windows could name
    const auto& [folder, parent] = *named;
    if (current_batch) {
        keep_once(current_batch->items_, folder);
        if (!parent.empty()) keep_once(current_batch->parents_, parent);
        return;
    }
    os::sh_change_notify(SHCNE_UPDATEITEM, PATH_FLUSH, folder);
    if (parent.empty()) return;  // a root has no parent
    os::sh_change_notify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, parent);
}

ShellNoticeBatch::ShellNoticeBatch() : outer_(current_batch) {
    current_batch = this;
}

ShellNoticeBatch::~ShellNoticeBatch() {
    try {
        send();
    } catch (...) {
        // Explorer is told as best it can be; a notice is never a failure of the job.
    }
    current_batch = outer_;
}

ShellNoticeBatch::Sent ShellNoticeBatch::send() {
    const Sent sent{items_.size(), parents_.size()};
    std::vector<std::pair<long, std::string>> notices;
    for (const std::string& item : items_) notices.emplace_back(SHCNE_UPDATEITEM, item);
    for (const std::string& parent : parents_) notices.emplace_back(SHCNE_UPDATEDIR, parent);
    items_.clear();
    parents_.clear();
    // Explorer takes the queued notices together: only the last one waits until all are delivered.
    for (std::size_t i = 0; i < notices.size(); ++i)
        os::sh_change_notify(notices[i].first, i + 1 == notices.size() ? PATH_FLUSH : SHCNF_PATHW,
                             notices[i].second);
    return sent;
}

namespace {

std::string failed(const os::RmCall& call) {
    return call.name + " failed (" + std::to_string(call.code) + ": " + call.message + ")";
}

std::string process_list(const std::vector<unsigned long>& ids) {
    std::string text;
    for (unsigned long id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

}  // namespace

ExplorerRestart restart_explorer_gently() {
    ExplorerRestart outcome;
    std::vector<std::string>& lines = outcome.lines;
    bool flushed = false;
    const os::RmRestartResult rm = os::rm_restart_explorer([&] {
        // Explorer no longer holds its cache files: they can go now, and it builds them anew.
        delete_icon_cache();
        flushed = true;
    });
    bool shut_down = false;
    bool none_closed = true;
    for (const os::RmCall& call : rm.calls) {
        const bool ok = call.code == 0;
        if (call.name == "RmStartSession" || call.name == "RmRegisterResources") {
            if (!ok) lines.push_back("❌ Restart Manager: " + failed(call) + "; Explorer was left as it was");
        } else if (call.name == "RmShutdown") {
            const std::string ids = process_list(rm.process_ids);
            shut_down = ok && rm.still_running.empty();
            none_closed = rm.still_running.size() == rm.process_ids.size();
            if (shut_down)
                lines.push_back("✅ Restart Manager: Explorer asked to close, and closed (process " + ids +
                                ")");
            else if (ok)
                // A Restart Manager that only pretends, as Wine's does.
                lines.push_back(
                    "❌ Restart Manager: RmShutdown returned success, but Explorer is still "
                    "running (process " +
                    process_list(rm.still_running) + "): it did not close");
            else
                lines.push_back("❌ Restart Manager: " + failed(call) + "; Explorer was asked to close and " +
                                (none_closed ? "did not" : "not all of it did") + " (process " + ids + ")");
            if (flushed) lines.push_back("✅ Icon cache flushed while Explorer was closed");
        } else if (call.name == "RmRestart") {
            if (ok) {
                if (shut_down)
                    lines.push_back("✅ Restart Manager: Explorer started again with its windows");
                else if (!none_closed)
                    lines.push_back("✅ Restart Manager: what had closed was started again");
                outcome.restarted = shut_down;
            } else if (shut_down) {
                // Never leave the user without a shell.
                lines.push_back("❌ Restart Manager: " + failed(call) +
                                "; starting explorer.exe instead, without its windows");
                start_quietly(join_path(os::windows_folder(), "explorer.exe"), {});
            } else {
                lines.push_back("⚠️ Restart Manager: " + failed(call));
            }
        } else if (!ok) {
            lines.push_back("⚠️ Restart Manager: " + failed(call));
        }
    }
    if (rm.process_ids.empty() && !rm.calls.empty() && rm.calls.front().code == 0)
        lines.push_back("⚠️ No Explorer of this session was found running: nothing was restarted");
    return outcome;
}

void drive_refresh_sequence(const std::string& root) {
    os::sh_change_notify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, std::nullopt);
    os::sleep(0.1);
    os::sh_change_notify(SHCNE_DRIVEREMOVED, PATH_FLUSH, root);
    os::sleep(0.15);
    os::sh_change_notify(SHCNE_DRIVEADD, PATH_FLUSH, root);
    os::sleep(0.15);
    os::sh_change_notify(SHCNE_UPDATEITEM, PATH_FLUSH, root);
}

std::string system_tool(const std::string& name) {
    return join_path(os::system_folder(), name);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

std::vector<std::string> list_matching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    try {
        names = os::list_folder(folder);
    } catch (const os::Error&) {
        return {};
    }
    std::vector<std::string> paths;
    for (const std::string& name : names)
        if (wildcard_match(pattern, name)) paths.push_back(join_path(folder, name));
    return paths;
}

std::string make_temp_folder() {
    std::random_device entropy;
    os::create_folders(os::temp_folder());
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "brisvale-%08x%08x", entropy(), entropy());
        const std::string path = join_path(os::temp_folder(), name);
        try {
            os::create_folder(path);
            return path;
        } catch (const os::Error& e) {
            if (e.code() != os::error_already_exists) throw;
        }
    }
}

std::string expand_env(const std::string& text) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) break;
        const auto value = os::get_env(text.substr(open + 1, close - open - 1));
        if (value) {
            result += text.substr(pos, open - pos) + *value;
            pos = close + 1;
        } else {
            // An unknown name stays as written; its closing % may open the next name.
            result += text.substr(pos, close - pos);
            pos = close;
        }
    }
    return result + text.substr(pos);
}

}  // namespace winsvc
