// Windows command lines built from argument lists, by the rules CommandLineToArgvW and the MSVC
// runtime parse them with. The Windows suite checks the same through a real process.
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

namespace {

using os::win32::build_command_line;
using os::win32::quote_argument;

TEST(CommandLine, QuoteArgument) {
    struct Case {
        std::string argument, quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"E:\\.icons\\drive.ico", "E:\\.icons\\drive.ico"},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"quote\"inside", "\"quote\\\"inside\""},
        {"\"", "\"\\\"\""},
        // Backslashes without a quote after them are literal, quoted or not.
        {"trailing\\", "trailing\\"},
        {"a\\\\b", "a\\\\b"},
        {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
        // ... but before the closing quote they are doubled,
        {"trailing space\\", "\"trailing space\\\\\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        // ... and before an embedded quote doubled plus one for the quote's own escape.
        {"two\\\\\"q", "\"two\\\\\\\\\\\"q\""},
        {"ünï €", "\"ünï €\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, BuildCommandLine) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {"attrib", {}, "attrib"},
        {"attrib", {"+h", "+s", "E:\\desktop.ini"}, "attrib +h +s E:\\desktop.ini"},
        {"taskkill", {"/F", "/IM", "explorer.exe"}, "taskkill /F /IM explorer.exe"},
        {"C:\\Program Files\\Tool\\tool.exe",
         {"a b", ""},
         "\"C:\\Program Files\\Tool\\tool.exe\" \"a b\" \"\""},
        // The program name is parsed without escapes: a trailing backslash stays single.
        {"C:\\dir with space\\", {"x"}, "\"C:\\dir with space\\\" x"},
        {"powershell", {"-Command", "Get-Item \"E:\\\""}, "powershell -Command \"Get-Item \\\"E:\\\\\\\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(build_command_line(c.program, c.args), c.line) << c.program;
}

}  // namespace
