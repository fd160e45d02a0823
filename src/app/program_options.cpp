/*
 * Turns command-line words into a ProgramOptions in two steps. The first works on the text alone
 * and decides between drive and folder by spelling. The second asks Windows what a folder target
 * resolves to and may still turn it into a drive, so it has to run on the first one's result. Bad
 * input leaves either step as a UsageError.
 */
#include "app/program_options.h"

#include "winsvc/drive_services.h"
#include "winsvc/folder_paths.h"

namespace app {

namespace {

std::string restored(std::string value) {
    if (!value.empty() && value.back() == '"') value.back() = '\\';
    return value;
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
        // Taking the value moves i past it, so a value that begins with "--" is not read as an
        // option.
        const std::string value = restored(args[++i]);
        if (option == "--picture") {
            if (options.picture) throw UsageError("Give one --picture.");
            options.picture = value;
            continue;
        }
        if (target_given) throw UsageError("Give one folder or one drive. Usage: " + PROGRAM_USAGE);
        target_given = true;
        const auto letter = winsvc::exact_drive_letter(value);
        if (option == "--drive" && !letter)
            throw UsageError("'" + value + "' is not a drive: give it as E, E: or E:\\.");
        // With --folder a bare "E" stays a folder named E, while "E:" opens the drive; --drive
        // takes both as the drive.
        if (letter && (option == "--drive" || value.size() > 1)) {
            options.target = ProgramOptions::Target::drive;
            options.drive = *letter;
        } else {
            options.target = ProgramOptions::Target::folder;
            options.folder = value;
        }
    }
    // Checked after the loop because --picture may come before its target.
    if (options.picture && !target_given)
        throw UsageError("--picture goes with --folder or --drive. Usage: " + PROGRAM_USAGE);
    return options;
}

ProgramOptions resolve_folder_target(ProgramOptions options) {
    if (options.target != ProgramOptions::Target::folder) return options;
    const winsvc::FolderPath folder = winsvc::resolve_folder(options.folder);
    switch (folder.kind) {
        case winsvc::FolderPath::Kind::folder:
            options.folder = folder.path;
            break;
        case winsvc::FolderPath::Kind::drive_root:
            options.target = ProgramOptions::Target::drive;
            options.drive = folder.letter;
            options.folder.clear();
            break;
        case winsvc::FolderPath::Kind::share_root:
        case winsvc::FolderPath::Kind::refused:
            throw UsageError(folder.message + ".");
    }
    return options;
}

}  // namespace app
