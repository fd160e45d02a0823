/*
 * Turns separate arguments into the one string that a Windows program receives, so that parsing it
 * gives the same arguments back. The full command line and the bare parameters both pass each
 * argument through one quoting routine, while the program name follows a simpler rule without
 * escapes.
 */
#include "platform/win32/command_line.h"

#include "platform/win32/text.h"

namespace os::win32 {

std::string quote_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;

    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a quote follows them.
        if (c == '"') backslashes = backslashes * 2 + 1;
        // The run of backslashes is held back until the next character is known: one before a
        // quote becomes 1 * 2 + 1 = 3, one before a letter stays one.
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote must not be escaped by trailing backslashes.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string build_command_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program.find_first_of(" \t") == std::string::npos && !program.empty()
                           ? program
                           : "\"" + program + "\"";
    if (!args.empty()) line += ' ' + build_parameters(args);
    return line;
}

std::string build_parameters(const std::vector<std::string>& args) {
    std::string parameters;
    for (const std::string& argument : args) {
        if (!parameters.empty()) parameters += ' ';  // a quoted argument is never empty
        parameters += quote_argument(argument);
    }
    return parameters;
}

std::size_t shell_command_line_units(const std::string& program, const std::string& parameters) {
    // The two quotes count even when the name has no space: 5 units with parameters of 3 give 7 +
    // 1 + 3 + 1 = 12.
    const std::size_t quoted_program = utf16_length(program) + 2;
    return quoted_program + (parameters.empty() ? 0 : 1 + utf16_length(parameters)) + 1;
}

}  // namespace os::win32
