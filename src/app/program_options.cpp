#include "app/program_options.h"

namespace app {

namespace {

std::string restored(std::string value) {
    if (!value.empty() && value.back() == '"') value.back() = '\\';
    return value;
}

// "E", "E:" or "E:\" in either case: the letter in upper case.
std::optional<std::string> drive_letter_of(const std::string& text) {
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.empty() || text.size() > 3 || !is_letter(text[0])) return std::nullopt;
    if (text.size() >= 2 && text[1] != ':') return std::nullopt;
    if (text.size() == 3 && text[2] != '\\' && text[2] != '/') return std::nullopt;
    return std::string(1, static_cast<char>(text[0] & ~0x20));
}

}  // namespace

ProgramOptions parse_program_options(const std::vector<std::string>& args) {
    ProgramOptions options;
    bool target_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option != "--folder" && option != "--drive" && option != "--picture")
            throw UsageError("Unknown argument '" + option + "'. Usage: " + PROGRAM_USAGE);
        if (i + 1 >= args.size() || args[i + 1].empty())
            throw UsageError(option + " needs a value. Usage: " + PROGRAM_USAGE);
        const std::string value = restored(args[++i]);
        if (option == "--picture") {
            if (options.picture) throw UsageError("Give one --picture.");
            options.picture = value;
            continue;
        }
        if (target_given) throw UsageError("Give one folder or one drive. Usage: " + PROGRAM_USAGE);
        target_given = true;
        const auto letter = drive_letter_of(value);
        if (option == "--drive" && !letter)
            throw UsageError("'" + value + "' is not a drive: give it as E, E: or E:\\.");
        if (letter && (option == "--drive" || value.size() > 1)) {
            options.target = ProgramOptions::Target::drive;
            options.drive = *letter;
        } else {
            options.target = ProgramOptions::Target::folder;
            options.folder = value;
        }
    }
    if (options.picture && !target_given)
        throw UsageError("--picture goes with --folder or --drive. Usage: " + PROGRAM_USAGE);
    return options;
}

}  // namespace app
