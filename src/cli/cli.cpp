/*
 * Runs one brisvale-cli command and returns its exit status. The dispatcher picks a handler by the
 * leading words; the handler parses the rest and resolves drives or folders before anything is
 * changed. Commands that set an icon from a picture or colour then prepare it in a temporary
 * folder and hand it to a pipeline, which reports through two callbacks. Usage errors are thrown
 * from any depth and become a status in one place, while failures of a picture or a pipeline come
 * back as return values.
 */
#include "cli/cli.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/drive_diagnostics.h"
#include "drive_icons/remove_drive_icon.h"
#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/coloured_icon.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "version.h"
#include "winsvc/drive_services.h"
#include "winsvc/folder_paths.h"
#include "winsvc/shell_menu.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace cli {

namespace {

// Printed ahead of HELP by --help. Neither text is derived from the parsers, so a flag or action
// added to a handler must be added to both by hand.
const char* const USAGE =
    "usage: brisvale-cli drives\n"
    "       brisvale-cli drive apply <drive> <picture> [--eject] [--background <mode>]\n"
    "       brisvale-cli drive colour <drive> <colour> [--picture <picture>] [--background <mode>]\n"
    "                                [--eject]\n"
    "       brisvale-cli drive remove|diagnose <drive>\n"
    "       brisvale-cli folder apply <folder>... <picture> [--no-hide] [--inside]\n"
    "                                [--background <mode>] [--restart-explorer]\n"
    "       brisvale-cli folder apply-covers <root> [--depth <n>] [--dry-run] [--no-hide] [--inside]\n"
    "                                       [--restart-explorer]\n"
    "       brisvale-cli folder colour <folder> <colour> [--picture <picture>] [--background <mode>]\n"
    "                                 [--no-hide] [--inside] [--restart-explorer]\n"
    "       brisvale-cli folder remove <folder>... [--restart-explorer]\n"
    "       brisvale-cli folder diagnose|status <folder>\n"
    "       brisvale-cli shell install|uninstall|status\n"
    "       brisvale-cli --version | --help\n";

const char* const HELP =
    "Brisvale gives drives and folders custom icons.\n"
    "\n"
    "  drives                        list the drives, as the drive window offers them\n"
    "  drive apply DRIVE PICTURE     frame PICTURE as a square icon and install it on DRIVE\n"
    "      --eject                   eject a removable drive afterwards\n"
    "      --background MODE         transparent (default), white, black or circle\n"
    "  drive colour DRIVE COLOUR     give DRIVE Windows' own icon for its kind of drive, in COLOUR\n"
    "      --picture PICTURE         with PICTURE framed as for drive apply and laid on it\n"
    "      --background MODE         the picture's, as for drive apply\n"
    "      --eject                   as for drive apply\n"
    "  drive remove DRIVE            remove DRIVE's custom icon and restore the default\n"
    "  drive diagnose DRIVE          report what DRIVE carries for its icon\n"
    "  folder apply FOLDER... PICTURE  frame PICTURE as a square icon and install it on each FOLDER\n"
    "                                (the picture is converted once; a folder that fails leaves the\n"
    "                                others to be done)\n"
    "      --no-hide                 leave the icon's copy visible\n"
    "      --inside                  keep the icon's copy inside each FOLDER, named in its desktop.ini\n"
    "                                by its name alone, so that the icon goes with the folder when it\n"
    "                                is moved, copied or synced, and shows when it is opened over the\n"
    "                                network; without it the copy is kept in the machine's store\n"
    "                                (%ProgramData%\\FolderIcons)\n"
    "      --background MODE         as for drive apply\n"
    "      --restart-explorer        then restart Explorer through the Restart Manager, which asks it\n"
    "                                to close and brings it back with its windows; for a shell that\n"
    "                                does not pick the change up (Explorer is told of it either way)\n"
    "  folder colour FOLDER COLOUR   give FOLDER Windows' own folder icon, in COLOUR\n"
    "      --picture PICTURE         with PICTURE framed as for folder apply and laid on the folder's\n"
    "                                front (the two smallest sizes show the folder alone)\n"
    "      --background MODE         the picture's, as for folder apply\n"
    "      --no-hide, --inside, --restart-explorer  as for folder apply\n"
    "  folder apply-covers ROOT      give each folder below ROOT its own picture: the first of\n"
    "                                folder.jpg, cover.jpg, front.jpg, album.jpg, folder.png and\n"
    "                                cover.png in it (any letter case), framed as for folder apply;\n"
    "                                a folder with none is skipped. Links and junctions are not entered\n"
    "      --depth N                 how many levels down (1, the default: ROOT's own sub-folders)\n"
    "      --dry-run                 only say what would be done; nothing is changed\n"
    "      --no-hide, --inside, --restart-explorer  as for folder apply\n"
    "  folder remove FOLDER...       remove each FOLDER's custom icon\n"
    "      --restart-explorer        as for folder apply\n"
    "  folder diagnose FOLDER        report FOLDER's attributes, desktop.ini and icon file\n"
    "  folder status FOLDER          say which icon FOLDER carries\n"
    "  shell install                 add \"Change icon with Brisvale\" to Explorer's right-click menu\n"
    "                                of folders and drives, for you alone, starting the brisvale.exe\n"
    "                                beside this program (run it again after moving the program)\n"
    "  shell uninstall               take the entry out again\n"
    "  shell status                  say whether the entry is there and what it starts\n"
    "  --version                     print the version\n"
    "\n"
    "DRIVE is a letter, E, E: or E:\\ in either case. FOLDER is a folder's path, absolute or\n"
    "relative, not a drive's or a share's root, a device, or a name that ends with a dot or a space\n"
    "(Windows would drop it and take another folder). PICTURE is a PNG, JPEG, BMP, GIF, WebP, TIFF or\n"
    "ICO file; it is fitted into the square as the crop editor first shows it. COLOUR is #rrggbb or a\n"
    "name, in any letter case: red, orange, yellow, green, teal, blue, indigo, purple, pink, brown, grey\n"
    "or black.\n"
    "\n"
    "Exit status: 0 done (for several folders: every one of them), 1 the operation or the picture\n"
    "failed, 2 a usage error, an unknown drive or a missing folder.\n";

const char* const HINT = "Run 'brisvale-cli --help' to see every command.\n";

// Compared with the --background word exactly, so "White" is refused. The default in Arguments
// never passes through this check and has to stay one of these names.
const char* const BACKGROUNDS[] = {"transparent", "white", "black", "circle"};

// Not derived from std::exception, so the handlers in this file that catch std::exception to
// report a failed conversion cannot swallow it. It travels up to dispatch, which turns it into
// EXIT_USAGE.
struct UsageError {
    std::string message;
};

// The arguments after the command words: positional ones and the flags that the command allows.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> picture;  // --picture, for the colour commands
    bool eject = false;
    bool no_hide = false;
    bool inside = false;
    // The flag chain in parse sets this for any allowed flag that it does not name earlier. A new
    // flag therefore needs its own arm there, or it would ask for an Explorer restart.
    bool restart_explorer = false;
    std::string background = "transparent";

    // Turns the negative flag into the positive option: with no flags given the result is
    // hide_files true and inside false.
    folder_icons::FolderIconOptions folder_options() const {
        return {.hide_files = !no_hide, .inside = inside};
    }
};

// `positional` arguments exactly, or at least that many for a command that takes several folders.
enum class Count { exactly, at_least };

// Sorts the words after the action into flags and positional arguments, which may be mixed in any
// order. Only what the caller allows is accepted: picture_flag opens --picture, image_flags opens
// --background, and extra_flags lists the plain switches. For example, A, B, pic.png and --no-hide
// with a minimum of 2 give three positional arguments and no_hide set. Callers index into
// positional without checking, relying on the count being enforced here.
Arguments parse(const std::vector<std::string>& words, std::size_t positional, bool image_flags,
                std::initializer_list<const char*> extra_flags, bool picture_flag = false,
                Count count = Count::exactly) {
    Arguments parsed;
    // Remembers that the flag was given at all, since an explicit "transparent" cannot be told
    // from the default by its value.
    bool background = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (picture_flag && word == "--picture") {
            if (i + 1 == words.size()) throw UsageError{"--picture needs a file"};
            // The next word is taken as it stands, even if it begins with "--". When the flag is
            // repeated the last value wins.
            parsed.picture = words[++i];
        } else if (image_flags && word == "--background") {
            background = true;
            if (i + 1 == words.size()) throw UsageError{"--background needs a mode"};
            parsed.background = words[++i];
            if (std::find(std::begin(BACKGROUNDS), std::end(BACKGROUNDS), parsed.background) ==
                std::end(BACKGROUNDS))
                throw UsageError{"unknown background '" + parsed.background + "'"};
        } else if (std::find(extra_flags.begin(), extra_flags.end(), word) != extra_flags.end()) {
            (word == "--eject"     ? parsed.eject
             : word == "--no-hide" ? parsed.no_hide
             : word == "--inside"  ? parsed.inside
                                   : parsed.restart_explorer) = true;
        } else if (word.starts_with("--")) {
            // A file or folder whose name begins with "--" has to be written with a path in front,
            // such as .\--x.png, to count as positional. A word with a single dash is positional
            // already.
            throw UsageError{"unknown option '" + word + "'"};
        } else {
            parsed.positional.push_back(word);
        }
    }
    if (count == Count::exactly ? parsed.positional.size() != positional
                                : parsed.positional.size() < positional)
        throw UsageError{"wrong number of arguments"};
    // A colour command frames only the picture it is given.
    if (picture_flag && background && !parsed.picture) throw UsageError{"--background goes with --picture"};
    return parsed;
}

// Exactly "E", "E:" or "E:\\", in either case: anything else ("CC", "C:\\Windows", "Data") is no
// drive, rather than the drive of its first letter.
std::string drive_argument(const std::string& drive) {
    const auto letter = winsvc::exact_drive_letter(drive);
    if (!letter) throw UsageError{"'" + drive + "' is not a drive: give its letter, as E, E: or E:\\"};
    return *letter;
}

// Looks the drive up in the current list, so that later steps get its full DriveInfo and not just
// a letter. The comparison relies on drive_argument returning the letter in the form get_drives
// uses. The entry is returned by value because the list it comes from is gone after the loop. A
// letter that is well formed but not listed is a usage error too, hence status 2 and not 1.
winsvc::DriveInfo find_drive(const std::string& drive) {
    const std::string letter = drive_argument(drive);
    for (const winsvc::DriveInfo& info : winsvc::get_drives())
        if (info.letter == letter) return info;
    throw UsageError{"no drive " + letter + ": answers"};
}

// The folder as Windows takes it (winsvc::resolve_folder), so that every line names the folder that
// is changed and its stored copy lands in the store sub-folder named after it; no root is a folder
// for these commands.
std::string existing_folder(const std::string& folder) {
    // The order of the checks decides the message. A drive's root is caught first so that the user
    // is pointed to the drive commands, the other kinds that are no folder bring their own
    // message, and only a path of the right kind is looked up on disk.
    const winsvc::FolderPath resolved = winsvc::resolve_folder(folder);
    if (resolved.kind == winsvc::FolderPath::Kind::drive_root)
        throw UsageError{"'" + resolved.path +
                         "' is a drive's root, not a folder: use the drive commands for it"};
    if (resolved.kind != winsvc::FolderPath::Kind::folder) throw UsageError{resolved.message};
    if (!os::is_folder(resolved.path)) throw UsageError{"no folder '" + resolved.path + "'"};
    return resolved.path;
}

// Each folder of a command that takes several, as existing_folder takes it.
std::vector<std::string> existing_folders(const std::vector<std::string>& folders) {
    // Resolves the whole list before the caller starts its pipeline, so one bad path stops the
    // command before any folder is changed. With A, a missing B and C, not even A gets its icon
    // and the status is 2. A folder that fails later, inside the pipeline, is a different case.
    // Order and duplicates are kept as given.
    std::vector<std::string> paths;
    for (const std::string& folder : folders) paths.push_back(existing_folder(folder));
    return paths;
}

// A private temporary folder for the prepared icon, removed when the command is done.
class TemporaryFolder {
public:
    // The object owns the folder: creation in the constructor and removal in the destructor tie
    // the prepared icon to one scope, including when an exception leaves it. Copying is deleted
    // because a second owner would remove the folder while the first still uses it.
    TemporaryFolder() : path_(winsvc::make_temp_folder()) {}
    ~TemporaryFolder() { os::remove_tree(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Carries the two output streams through one command, so the handlers need not pass them along. It
// keeps references only, and both streams must outlive it.
class Runner {
public:
    Runner(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int dispatch(const std::vector<std::string>& args);

private:
    // Runs a pipeline given as fn(status_cb, done_cb), printing as it goes.
    template <class Pipeline>
    int run_pipeline(Pipeline pipeline) {
        // Starts as false, so a pipeline that returns without calling done_cb counts as failed; if
        // done_cb is called more than once, the last call decides. Both callbacks refer to locals
        // of this call, which means a pipeline must finish with them before it returns. The
        // closing message goes to out_ even on failure, and each line is flushed so that progress
        // shows while the work is still running.
        bool succeeded = false;
        pipeline([&](const std::string& line) { out_ << line << '\n'
                                                     << std::flush; },
                 [&](bool ok, const std::string& message) {
                     succeeded = ok;
                     out_ << message << (message.ends_with('\n') ? "" : "\n") << std::flush;
                 });
        return succeeded ? EXIT_OK : EXIT_FAILED;
    }

    // The picture at `path` framed as the crop editor frames it when it is confirmed at once, over
    // `background`, or the failure said on the error stream. Framed as it is decoded: a large JPEG or
    // PNG is never whole in memory.
    std::optional<icon_images::Image> open_framed(const std::string& path, const std::string& background) {
        try {
            return icon_images::open_framed(path, background);
        } catch (const std::exception& e) {
            err_ << "Cannot open image:\n" << e.what() << '\n';
            return std::nullopt;
        }
    }

    // The framed picture written by `write` into a temporary folder, handed to `use`.
    template <class Write, class Use>
    int with_prepared_icon(const Arguments& a, const char* name, Write write, Use use) {
        // The picture is the last positional argument for drives and folders alike, so positional
        // must not be empty. It is framed before the temporary folder is made, and an unreadable
        // picture therefore leaves nothing to tidy up.
        const std::optional<icon_images::Image> framed = open_framed(a.positional.back(), a.background);
        if (!framed) return EXIT_FAILED;
        const TemporaryFolder folder;
        const std::string icon = winsvc::join_path(folder.path(), name);
        try {
            write(*framed, icon);
        } catch (const std::exception& e) {
            err_ << "Convert failed: " << e.what() << '\n';
            return EXIT_FAILED;
        }
        // Called outside the try block, so an exception from the installation is not reported as a
        // failed conversion but reaches dispatch. The temporary folder is removed as soon as this
        // returns, so `use` must have finished with the file by then.
        return use(icon);
    }

    // The system's icon of `kind` in the colour a.positional[1], with the picture of --picture
    // framed and laid on it, written as a ready icon into a temporary folder and handed to `use`.
    template <class Use>
    int with_coloured_icon(const Arguments& a, os::StockIcon kind, const char* name, Use use) {
        // The steps run from cheap to costly: the colour name first, then the optional picture,
        // then the system's icon, and only then the temporary folder. A mistyped colour is thus
        // reported before any image is read.
        icon_images::Colour colour;
        try {
            colour = icon_images::parse_colour(a.positional[1]);
        } catch (const std::invalid_argument& e) {
            // Rethrown as a usage error so that an unknown colour ends with status 2; left as
            // invalid_argument it would reach the general handler in dispatch and give 1.
            throw UsageError{e.what()};
        }
        std::optional<icon_images::Image> framed;
        // Assigns and tests in one condition. Without --picture the right side is not evaluated
        // and framed stays empty, which is no failure; with it, an empty result means open_framed
        // has already printed the reason.
        if (a.picture && !(framed = open_framed(*a.picture, a.background))) return EXIT_FAILED;
        std::vector<icon_images::Image> system;
        try {
            system = icon_images::system_icon(kind);
        } catch (const std::exception& e) {
            err_ << "Cannot read Windows' own icon: " << e.what() << '\n';
            return EXIT_FAILED;
        }
        const TemporaryFolder folder;
        const std::string icon = winsvc::join_path(folder.path(), name);
        try {
            // An empty image passed to coloured_icon when no picture was asked for.
            const icon_images::Image none;
            os::write_file(icon, icon_images::encode_ico_images(
                                     icon_images::coloured_icon(system, colour, framed ? *framed : none)));
        } catch (const std::exception& e) {
            err_ << "Convert failed: " << e.what() << '\n';
            return EXIT_FAILED;
        }
        return use(icon);
    }

    int drive(const std::string& action, const std::vector<std::string>& words);
    int folder(const std::string& action, const std::vector<std::string>& words);
    int apply_covers(const std::vector<std::string>& words);
    // The pipeline's status, followed, when asked and the pipeline succeeded, by the Explorer
    // restart, which must succeed as well.
    int then_restart(int status, bool restart_explorer) {
        // A failed pipeline keeps its own status and Explorer is left running. If the pipeline
        // succeeds and the restart then fails, the command returns EXIT_FAILED although the icons
        // are already changed.
        if (status != EXIT_OK || !restart_explorer) return status;
        return run_pipeline(folder_icons::restart_explorer_pipeline);
    }
    int shell(const std::string& action);

    std::ostream& out_;
    std::ostream& err_;
};

// Each action parses its words first and then finds the drive, so a wrong flag or count is
// reported without listing the drives. The drive is also settled before any picture is opened.
// Both icon actions end in the same apply_drive_icon call and differ only in how the icon file is
// made.
int Runner::drive(const std::string& action, const std::vector<std::string>& words) {
    if (action == "apply") {
        const Arguments a = parse(words, 2, true, {"--eject"});
        const winsvc::DriveInfo info = find_drive(a.positional[0]);
        return with_prepared_icon(a, "drive_icon.ico", icon_images::image_to_ico,
                                  [&](const std::string& icon) {
                                      return run_pipeline([&](auto status, auto done) {
                                          drive_icons::apply_drive_icon(info, icon, a.eject, status, done);
                                      });
                                  });
    }
    if (action == "colour") {
        // Both positional arguments are taken here, drive and colour, so the picture can only come
        // through --picture; the last argument enables that flag.
        const Arguments a = parse(words, 2, true, {"--eject"}, true);
        const winsvc::DriveInfo info = find_drive(a.positional[0]);
        // The stock icon follows the type reported for this drive, so the base image is chosen
        // from info and not from the command line.
        return with_coloured_icon(a, icon_images::drive_stock_icon(info.type), "drive_icon.ico",
                                  [&](const std::string& icon) {
                                      return run_pipeline([&](auto status, auto done) {
                                          drive_icons::apply_drive_icon(info, icon, a.eject, status, done);
                                      });
                                  });
    }
    if (action == "remove") {
        const winsvc::DriveInfo info = find_drive(parse(words, 1, false, {}).positional[0]);
        return run_pipeline(
            [&](auto status, auto done) { drive_icons::remove_drive_icon(info, status, done); });
    }
    if (action == "diagnose") {
        const winsvc::DriveInfo info = find_drive(parse(words, 1, false, {}).positional[0]);
        out_ << drive_icons::drive_diagnostics(info) << '\n';
        return EXIT_OK;
    }
    throw UsageError{"unknown drive command '" + action + "': use apply, colour, remove or diagnose"};
}

// Each action that changes icons checks its folders before preparing an image, and passes its
// pipeline's status through then_restart. Diagnose and status change nothing and only print.
int Runner::folder(const std::string& action, const std::vector<std::string>& words) {
    if (action == "apply") {
        // The picture comes last, so that "folder apply FOLDER PICTURE" reads as it always has.
        const Arguments a =
            parse(words, 2, true, {"--no-hide", "--inside", "--restart-explorer"}, false, Count::at_least);
        // Everything but the last positional argument is a folder: A, B and pic.png give A and B.
        // The minimum of 2 in the parse call keeps end() - 1 valid and leaves at least one folder.
        const std::vector<std::string> paths =
            existing_folders({a.positional.begin(), a.positional.end() - 1});
        // The framed picture is saved once as a PNG and the batch pipeline gets that one file for
        // all the paths. The restart sits inside the callback, so it comes once, after the whole
        // batch, and not after each folder.
        return with_prepared_icon(a, "folder_icon.png", icon_images::save_png, [&](const std::string& png) {
            return then_restart(run_pipeline([&](auto status, auto done) {
                                    folder_icons::apply_folder_icon_batch_pipeline(
                                        paths, png, a.folder_options(), status, done);
                                }),
                                a.restart_explorer);
        });
    }
    if (action == "apply-covers") return apply_covers(words);
    if (action == "colour") {
        const Arguments a = parse(words, 2, true, {"--no-hide", "--inside", "--restart-explorer"}, true);
        const std::string path = existing_folder(a.positional[0]);
        // Here the pipeline receives a finished .ico and a single path, unlike apply, which hands
        // a PNG to the batch pipeline.
        return with_coloured_icon(a, os::StockIcon::folder, "folder_icon.ico", [&](const std::string& icon) {
            return then_restart(run_pipeline([&](auto status, auto done) {
                                    folder_icons::apply_folder_icon_pipeline(path, icon, a.folder_options(),
                                                                             status, done);
                                }),
                                a.restart_explorer);
        });
    }
    if (action == "remove") {
        const Arguments a = parse(words, 1, false, {"--restart-explorer"}, false, Count::at_least);
        const std::vector<std::string> paths = existing_folders(a.positional);
        return then_restart(run_pipeline([&](auto status, auto done) {
                                folder_icons::remove_folder_icon_batch_pipeline(paths, status, done);
                            }),
                            a.restart_explorer);
    }
    // Shared by the two reporting actions, which take exactly one folder and no flags. An action
    // that matches nothing also passes through here, so its name is reported only when one
    // existing folder follows it.
    const std::string path = existing_folder(parse(words, 1, false, {}).positional[0]);
    if (action == "diagnose") {
        out_ << folder_icons::folder_diagnostics(path) << '\n';
        return EXIT_OK;
    }
    if (action == "status") {
        out_ << folder_icons::get_folder_icon_status(path).second << '\n';
        return EXIT_OK;
    }
    throw UsageError{"unknown folder command '" + action +
                     "': use apply, apply-covers, colour, remove, diagnose or status"};
}

// Has a parser of its own because --depth takes a number, which parse does not handle. As each
// folder supplies its own picture, --picture and --background are not accepted here.
int Runner::apply_covers(const std::vector<std::string>& words) {
    std::vector<std::string> positional;
    int depth = 1;
    bool dry_run = false, no_hide = false, inside = false, restart_explorer = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--depth") {
            if (i + 1 == words.size()) throw UsageError{"--depth needs a number"};
            const std::string& n = words[++i];
            // The tests are ordered so that std::stoi sees only one to three digits and can
            // neither throw nor overflow. "007" gives 7, "000" is refused for being below 1,
            // "1000" for its length and "-1" for its dash.
            if (n.empty() || n.size() > 3 ||
                !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                std::stoi(n) < 1)
                throw UsageError{"--depth takes a whole number from 1 to 999, not '" + n + "'"};
            depth = std::stoi(n);
        } else if (word == "--dry-run") {
            dry_run = true;
        } else if (word == "--no-hide") {
            no_hide = true;
        } else if (word == "--inside") {
            inside = true;
        } else if (word == "--restart-explorer") {
            restart_explorer = true;
        } else if (word.starts_with("--")) {
            throw UsageError{"unknown option '" + word + "'"};
        } else {
            positional.push_back(word);
        }
    }
    if (positional.size() != 1) throw UsageError{"wrong number of arguments"};
    // A drive's root may well hold the folders; it is only walked, never given an icon itself.
    const winsvc::FolderPath resolved = winsvc::resolve_folder(positional[0]);
    if (resolved.kind != winsvc::FolderPath::Kind::folder &&
        resolved.kind != winsvc::FolderPath::Kind::drive_root)
        throw UsageError{resolved.message};
    if (!os::is_folder(resolved.path)) throw UsageError{"no folder '" + resolved.path + "'"};
    // Tested on the starting folder itself, before folders_below is called, so that a link given
    // as ROOT is refused with a message.
    if (os::is_link(resolved.path))
        throw UsageError{"'" + resolved.path + "' is a link or junction; it is not entered"};

    // The dry run and the real run work from this same list, so the preview names the folders that
    // a real run would be handed. An empty list ends the command as done, without a restart even
    // if one was asked for.
    const std::vector<std::string> folders = folder_icons::folders_below(resolved.path, depth);
    if (folders.empty()) {
        out_ << "No folders below " << resolved.path << ": nothing to do.\n";
        return EXIT_OK;
    }
    // The real run ends here. Below this point nothing is written, and --no-hide, --inside and
    // --restart-explorer, though accepted, have no effect.
    if (!dry_run)
        return then_restart(run_pipeline([&](auto status, auto done) {
                                folder_icons::apply_folder_covers_pipeline(
                                    folders, {.hide_files = !no_hide, .inside = inside}, status, done);
                            }),
                            restart_explorer);

    // Counts only the folders where a cover was found. With 5 folders, of which 2 have a cover, 2
    // have none and 1 cannot be read, the last line says 2 of 5.
    std::size_t with_picture = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        out_ << "[" << i + 1 << "/" << folders.size() << "] " << folders[i] << '\n';
        std::optional<std::string> cover;
        try {
            // Guarded for each folder separately, so one that cannot be searched is reported in
            // its place and the loop goes on. Such an error does not change the status of the dry
            // run.
            cover = folder_icons::find_cover(folders[i]);
        } catch (const std::exception& e) {
            out_ << "    ❌ Error: " << e.what() << '\n';
            continue;
        }
        if (cover) {
            ++with_picture;
            out_ << "    Would use " << folder_icons::last_component(*cover) << '\n';
        } else {
            out_ << "    ⏩ No folder.jpg, cover.jpg, front.jpg, album.jpg, folder.png or cover.png: would be "
                    "skipped\n";
        }
    }
    out_ << "Dry run: " << with_picture << " of " << folders.size()
         << " folder(s) would get their own picture; nothing was changed.\n";
    return EXIT_OK;
}

// Status and uninstall are handled first because they need no program path. Any other word is
// refused before the install part begins, so nothing below runs for a mistyped action.
int Runner::shell(const std::string& action) {
    // Another program's key in one of the places is not a failure: it is said and left alone.
    const auto say_left_alone = [this](const winsvc::ShellMenuChange& change) {
        for (const winsvc::ForeignShellMenuKey& other : change.left_alone)
            out_ << "⏩ " << winsvc::shell_menu_left_alone(other) << '\n';
    };
    if (action == "status") {
        out_ << winsvc::shell_menu_report(winsvc::shell_menu_status()) << '\n';
        return EXIT_OK;
    }
    if (action == "uninstall") {
        const winsvc::ShellMenuChange change = winsvc::uninstall_shell_menu();
        say_left_alone(change);
        // Having nothing to remove also counts as done, so uninstall can be repeated. The two
        // messages for zero entries tell an absent entry from places that hold another program's
        // key.
        if (change.entries > 0)
            out_ << "✅ Explorer's right-click menu entry removed\n";
        else
            out_ << (change.left_alone.empty() ? "Not installed: nothing to remove.\n"
                                               : "Nothing of ours was installed: nothing removed.\n");
        return EXIT_OK;
    }
    if (action != "install")
        throw UsageError{"unknown shell command '" + action + "': use install, uninstall or status"};
    // The entry starts the windowed program, which ships beside this one.
    const std::string cli = os::module_path();
    const std::size_t slash = cli.find_last_of('\\');
    // Cutting at slash + 1 keeps the backslash: C:\Tools\brisvale-cli.exe gives
    // C:\Tools\brisvale.exe. Without a backslash only the bare file name is left.
    const std::string program =
        (slash == std::string::npos ? std::string() : cli.substr(0, slash + 1)) + "brisvale.exe";
    // Checked before installing, so a missing program leaves the menu as it was.
    if (!os::is_file(program)) {
        err_ << "brisvale-cli: " << program << " is not there: the entry would start nothing\n";
        return EXIT_FAILED;
    }
    winsvc::ShellMenuChange change;
    try {
        change = winsvc::install_shell_menu(program);
    } catch (const os::Error& e) {
        err_ << "brisvale-cli: " << e.what() << '\n';
        return EXIT_FAILED;
    }
    say_left_alone(change);
    // The places left alone have been listed by now, so this message can refer to them. Installing
    // in only some places is still a success, and the line below then adds the count.
    if (change.entries == 0) {
        err_ << "brisvale-cli: nothing installed: another program's entry is in every place\n";
        return EXIT_FAILED;
    }
    out_ << "✅ Explorer's right-click menu entry installed for " << program;
    // size() is unsigned, and the cast keeps the comparison with the entry count between signed
    // values.
    if (change.entries < static_cast<int>(winsvc::SHELL_MENU_PLACES.size()))
        out_ << " (" << change.entries << " of " << winsvc::SHELL_MENU_PLACES.size() << " places)";
    out_ << '\n';
    return EXIT_OK;
}

// Matches the argument count together with the first word, so the exact forms are tried before the
// general one. The specific complaints for a lone "drive" or "folder", or a wrongly used "shell",
// must stay ahead of the final throw, which would call those words unknown. This is also where
// exceptions end: handlers may throw freely, and the catch blocks choose the status.
int Runner::dispatch(const std::vector<std::string>& args) {
    try {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
            out_ << USAGE << '\n' << HELP;
            return EXIT_OK;
        }
        if (args.size() == 1 && args[0] == "--version") {
            out_ << "brisvale-cli " << BRISVALE_VERSION << '\n';
            return EXIT_OK;
        }
        if (args.size() == 2 && args[0] == "shell") return shell(args[1]);
        if (!args.empty() && args[0] == "shell")
            throw UsageError{"'shell' needs one command: install, uninstall or status"};
        if (args.size() == 1 && args[0] == "drives") {
            for (const winsvc::DriveInfo& info : winsvc::get_drives())
                out_ << winsvc::drive_display_string(info) << '\n';
            return EXIT_OK;
        }
        if (args.size() == 1 && args[0] == "drive")
            throw UsageError{"'drive' needs a command: apply, colour, remove or diagnose"};
        if (args.size() == 1 && args[0] == "folder")
            throw UsageError{
                "'folder' needs a command: apply, apply-covers, colour, remove, diagnose or status"};
        if (args.size() >= 2 && (args[0] == "drive" || args[0] == "folder")) {
            // The size test above makes begin() + 2 valid; the result may be empty. For drive
            // apply E: pic.png the handler gets the action "apply" and the words E: and pic.png.
            const std::vector<std::string> rest(args.begin() + 2, args.end());
            return args[0] == "drive" ? drive(args[1], rest) : folder(args[1], rest);
        }
        throw UsageError{args.empty() ? "no command given" : "unknown command '" + args[0] + "'"};
    } catch (const UsageError& e) {
        // Only usage errors add the hint about --help; a failed operation prints its reason alone.
        err_ << "brisvale-cli: " << e.message << "\n" << HINT;
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        // A report that could not be built (an entry vanished under it).
        err_ << "brisvale-cli: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace

// Builds a Runner for this one command, so no state carries over between calls. Taking the streams
// as parameters lets a caller collect the output instead of printing it.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return Runner(out, err).dispatch(args);
}

}  // namespace cli
