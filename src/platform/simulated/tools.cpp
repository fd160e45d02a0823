// The Windows tools the services run, in process, with the output formats of the real ones, and
// Explorer's place in the process table.
#include <stdexcept>

#include "platform/simulated/state.h"

namespace sim::detail {

namespace {

// Holds references to the caller's program and arguments, so it must not outlive the run_tool() or
// start_tool() call that builds it.
struct Invocation {
    const std::string& program;
    const std::vector<std::string>& args;
    std::optional<double> timeout;
    bool waited;  // run_tool, as opposed to start_tool
};

using Tool = os::ToolResult (*)(Machine&, const Invocation&);

// "C:\Windows\System32\ATTRIB.EXE" -> "attrib".
std::string tool_name(const std::string& program) {
    // Without a separator find_last_of() gives npos, and npos + 1 wraps to 0, so a bare name is
    // kept whole.
    std::string name = lower(program.substr(program.find_last_of("\\/") + 1));
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

// The argument after `option`, as in `/IM explorer.exe`.
std::optional<std::string> option_value(const std::vector<std::string>& args, const std::string& option) {
    // The bound leaves out the last argument: an option with nothing after it counts as absent.
    // The first match wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (iequals(args[i], option)) return args[i + 1];
    return std::nullopt;
}

// Zero doubles as "no such switch", which attrib() relies on to reject a letter it does not know.
unsigned attribute_bit(char letter) {
    switch (upper(letter)) {
        case 'R':
            return READONLY;
        case 'H':
            return HIDDEN;
        case 'S':
            return SYSTEM;
        default:
            return 0;
    }
}

// attrib names an item by its full path as Windows resolves it ("D:\x\..\y" and "d:/y" as
// "D:\y", "d:\y") and its own name as the file system stores it.
std::string shown_path(const Machine& m, const std::string& given, const Location& loc) {
    std::string full = full_path_in(m, given);
    while (full.size() > 3 && full.ends_with('\\')) full.pop_back();
    // A drive's root has no stored name to put in place of the typed one.
    if (loc.parts.empty()) return full;
    // Only the last component takes its stored spelling: "d:\pics\A.JPG" stored as "a.jpg" ends in
    // "\a.jpg", while its folders stay as full_path_in() gave them.
    return full.substr(0, full.find_last_of('\\') + 1) + from_host(loc.host.filename());
}

// Shows the attributes when no switch is given, and changes them otherwise. A missing or guarded
// item gives exit code 1; a system or hidden item left alone gives 0, so only the text tells that
// nothing changed.
os::ToolResult attrib(Machine& m, const Invocation& call) {
    unsigned set = 0;
    unsigned cleared = 0;
    std::optional<std::string> path;
    for (const std::string& arg : call.args) {
        // A two-character argument with a sign is never taken as the path, so "+X" ends in the
        // throw below.
        const bool sign = arg.size() == 2 && (arg[0] == '+' || arg[0] == '-');
        if (sign && attribute_bit(arg[1]))
            (arg[0] == '+' ? set : cleared) |= attribute_bit(arg[1]);
        else if (!sign && !path)
            path = arg;
        else
            throw std::logic_error("the simulated attrib takes [+-][RHS] switches and one path, not '" + arg +
                                   "'");
    }
    if (!path) throw std::logic_error("the simulated attrib needs a path");

    const Location loc = locate(m, *path);
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone is still found.
    if (loc.error || !fs::exists(fs::symlink_status(loc.host, ec)))
        return {1, "File not found - " + *path + "\r\n", ""};
    const std::string shown = shown_path(m, *path, loc);
    const unsigned current = attributes_of(m, loc.key);

    // The letters have fixed columns in a field of 21: a hidden, read-only file shows "A   HR" and
    // 15 spaces before its path. The A stands for anything but a directory and is not read from
    // the stored attributes.
    if (!(set | cleared)) {
        std::string field(21, ' ');
        if (!fs::is_directory(loc.host, ec)) field[0] = 'A';
        if (current & SYSTEM) field[3] = 'S';
        if (current & HIDDEN) field[4] = 'H';
        if (current & READONLY) field[5] = 'R';
        return {0, field + shown + "\r\n", ""};
    }
    // A file held open by another program still takes attributes; one an ACL guards does not.
    if (const auto found = m.denied.find(loc.key); found != m.denied.end() && found->second == os::error_access_denied)
        return {1, "Access denied - " + shown + "\r\n", ""};
    // attrib leaves a hidden or system item alone unless the switches name that attribute.
    const unsigned named = set | cleared;
    // The system check comes first: for an item both system and hidden, "-H" gets the system
    // message, "-S" the hidden one, and "-S -H" passes both.
    if ((current & SYSTEM) && !(named & SYSTEM))
        return {0, "Not resetting system file - " + shown + "\r\n", ""};
    if ((current & HIDDEN) && !(named & HIDDEN))
        return {0, "Not resetting hidden file - " + shown + "\r\n", ""};
    // Clearing is applied last, so "+R -R" leaves the item without R.
    set_attributes_of(m, loc.key, (current | set) & ~cleared);
    return {};
}

// Ends the shell in two steps: `running` drops at once, while `listed` may linger for tasklist()
// to count down.
os::ToolResult taskkill(Machine& m, const Invocation& call) {
    const auto image = option_value(call.args, "/IM");
    if (!image) throw std::logic_error("the simulated taskkill ends an image named with /IM");
    Explorer& explorer = m.explorer;
    if (!iequals(*image, "explorer.exe") || !explorer.running)
        return {128, "", "ERROR: The process \"" + *image + "\" not found.\r\n"};
    explorer.running = false;
    // With exit_polls at 2 the next two tasklist runs still show the process and the third does
    // not. A negative value never counts down, so the process stays listed.
    if (explorer.listed && explorer.exit_polls != 0) {
        explorer.countdown = explorer.exit_polls;
    } else {
        // Also drops the countdown of a start that has not reached the list yet.
        explorer.listed = false;
        explorer.countdown = 0;
    }
    return {0, "SUCCESS: The process \"" + *image + "\" with PID 4242 has been terminated.\r\n", ""};
}

os::ToolResult tasklist(Machine& m, const Invocation& call) {
    Explorer& explorer = m.explorer;
    // Taken before the countdown moves, so the poll that ends the countdown still reports the old
    // state.
    const bool listed = explorer.listed;
    // One countdown serves both directions: at zero the list catches up with `running`, whether
    // the shell was ended or started.
    if (explorer.countdown > 0 && --explorer.countdown == 0) explorer.listed = explorer.running;

    const auto filter = option_value(call.args, "/FI");
    if (listed && (!filter || iequals(*filter, "IMAGENAME eq explorer.exe")))
        return {0,
                "\r\n"
                "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
                "========================= ======== ================ =========== ============\r\n"
                "explorer.exe                  4242 Console                    1     95,312 K\r\n",
                ""};
    // The exit code is 0 here too, so a caller must read the output to tell whether the process is
    // there.
    return {0, "INFO: No tasks are running which match the specified criteria.\r\n", ""};
}

// A second explorer.exe only opens a window; the shell process stays the one it was.
os::ToolResult explorer_exe(Machine& m, const Invocation&) {
    Explorer& explorer = m.explorer;
    if (!explorer.running) {
        explorer.running = true;
        // Replaces any exit countdown still under way, so a shell restarted during it stays
        // listed. From an unlisted state, start_polls at 1 means the first poll misses the process
        // and the second shows it.
        explorer.countdown = explorer.start_polls;
        if (explorer.start_polls == 0) explorer.listed = true;
    }
    return {};
}

os::ToolResult ie4uinit(Machine&, const Invocation&) {
    return {};
}

// Answers from the script alone; the arguments are not looked at. A hang matters only to a caller
// that waits, so start_tool() returns even then.
os::ToolResult powershell(Machine& m, const Invocation& call) {
    const PowerShellScript& script = m.powershell;
    if (script.hang && call.waited) {
        if (!call.timeout)
            throw std::logic_error("a hanging powershell needs a timeout, or the run never ends");
        m.advance(*call.timeout);
        throw os::ToolTimedOut("'" + call.program + "' did not finish within " + shortest(*call.timeout) +
                                   " seconds and was killed",
                               wait_timeout);
    }
    return {script.exit_code, "", script.err};
}

// The way into every tool here, waited for or not. The lock is held until the tool returns, so the
// tool functions use the machine without locking it themselves.
os::ToolResult run(const std::string& kind, const Invocation& call) {
    // By the full path, as Windows keeps them; a bare name would be searched for, first in the
    // program's own folder.
    static const std::map<std::string, Tool> tools{
        {lower(ATTRIB), attrib},         {lower(TASKKILL), taskkill}, {lower(TASKLIST), tasklist},
        {lower(EXPLORER), explorer_exe}, {lower(IE4UINIT), ie4uinit}, {lower(POWERSHELL), powershell},
    };
    std::lock_guard lock(mutex());
    Machine& m = machine();
    // An entry is the kind, the program, then its arguments. It is recorded before any check, so
    // runs that fail to start appear in the record too.
    Call entry{kind, call.program};
    entry.insert(entry.end(), call.args.begin(), call.args.end());
    m.record.push_back(entry);

    // Counted before the checks below, so an injected fault takes precedence over a bad argument
    // or a missing tool.
    if (const auto fault = count_call(m))
        throw os::ToolNotStarted("Cannot start '" + call.program + "': injected fault " + std::to_string(*fault),
                                 *fault);

    // Windows takes the command line as a NUL-terminated string, which cannot carry a NUL inside
    // an argument.
    bool nul = call.program.find('\0') != std::string::npos;
    for (const std::string& arg : call.args) nul = nul || arg.find('\0') != std::string::npos;
    if (nul)
        throw os::ToolNotStarted("Cannot start '" + call.program + "': The parameter is incorrect.",
                                 os::error_invalid_parameter);

    // The table is searched by full path, the missing tools by short name, both without regard to
    // case.
    const auto tool = tools.find(lower(call.program));
    if (tool == tools.end() || m.missing_tools.contains(tool_name(call.program)))
        throw os::ToolNotStarted(
            "Cannot start '" + call.program + "': The system cannot find the file specified.",
            os::error_file_not_found);
    return tool->second(m, call);
}

}  // namespace

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

// Sets a settled state: clearing the countdown keeps an earlier start or exit from changing the
// list later.
void set_explorer_running(bool running) {
    std::lock_guard lock(mutex());
    machine().explorer.running = machine().explorer.listed = running;
    machine().explorer.countdown = 0;
}

// Tells whether the shell runs, not whether it is listed: after taskkill this is false even while
// tasklist still shows it.
bool explorer_running() {
    std::lock_guard lock(mutex());
    return machine().explorer.running;
}

// Read when taskkill runs; a countdown already under way keeps its length.
void set_explorer_exit_polls(int polls) {
    std::lock_guard lock(mutex());
    machine().explorer.exit_polls = polls;
}

void set_explorer_start_polls(int polls) {
    std::lock_guard lock(mutex());
    machine().explorer.start_polls = polls;
}

// Kept by short name, so "attrib" and the full path of ATTRIB.EXE mean the same tool.
void set_tool_missing(const std::string& program, bool missing) {
    std::lock_guard lock(mutex());
    if (missing)
        machine().missing_tools.insert(tool_name(program));
    else
        machine().missing_tools.erase(tool_name(program));
}

void script_powershell(const PowerShellScript& script) {
    std::lock_guard lock(mutex());
    machine().powershell = script;
}

}  // namespace sim

namespace os {

ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                    std::optional<double> timeout_seconds) {
    return run("run", {program, args, timeout_seconds, true});
}

// The simulated tools write UTF-8; like a code page conversion, decoding never yields a byte that
// is not text.
std::string console_text(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte's high bits give the sequence's length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte gets 0.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2) length = 0;
        // A bad sequence loses only its first byte and decoding resumes at the next: "a", 0xC3,
        // "b" gives "ab".
        if (length) text.append(bytes, i, length);
        i += length ? length : 1;
    }
    return text;
}

// The tool's result is dropped, but ToolNotStarted still reaches the caller.
void start_tool(const std::string& program, const std::vector<std::string>& args) {
    run("start", {program, args, std::nullopt, false});
}

}  // namespace os
