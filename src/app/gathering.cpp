/*
 * Encodes and decodes the folder that one program hands another, and decides whether a gathering
 * accepts it. A payload passes through the time check, the decoding, the command line's own
 * resolving and a look at the disk before it is compared with the folders held. A payload refused
 * on the way leaves the list and the closing time as they were.
 */
#include "app/gathering.h"

#include <algorithm>
#include <exception>

#include "app/program_options.h"
#include "platform/os.h"
#include "winsvc/text_files.h"

namespace app {

namespace {

// Windows' longest path, in UTF-16 units, behind the two bytes of the mark.
constexpr std::size_t MAX_PAYLOAD = 2 + 2 * 32767;

}  // namespace

std::string encode_gathered_folder(const std::string& folder) {
    return winsvc::encode_text(folder, winsvc::TextEncoding::utf16le);
}

std::optional<std::string> decode_gathered_folder(std::string_view payload) {
    // Checked before anything is copied: the length is the sender's to choose.
    if (payload.size() > MAX_PAYLOAD) return std::nullopt;
    const auto decoded = winsvc::decode_text(std::string(payload));
    if (!decoded || decoded->encoding != winsvc::TextEncoding::utf16le || decoded->text.empty())
        return std::nullopt;
    const std::string& folder = decoded->text;
    // The cast matters where char is signed: bytes from 0x80 up, as in non-ASCII names, would be
    // negative there and count as control characters.
    if (std::any_of(folder.begin(), folder.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return std::nullopt;
    return folder;
}

std::vector<std::string> new_folders(const std::vector<std::string>& kept,
                                     const std::vector<std::string>& handed) {
    std::vector<std::string> known;
    for (const std::string& folder : kept) known.push_back(winsvc::ascii_lower(folder));
    std::vector<std::string> fresh;
    for (const std::string& folder : handed) {
        std::string name = winsvc::ascii_lower(folder);
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        // Added to the known names too, so repeats within handed are dropped: kept {C:\A} and
        // handed {c:\a, D:\B, d:\b} give {D:\B}.
        known.push_back(std::move(name));
        fresh.push_back(folder);
    }
    return fresh;
}

FolderGathering::FolderGathering(std::string first, double opened)
    : folders_{std::move(first)}, last_(opened) {}

FolderGathering::Taken FolderGathering::take(std::string_view payload, double now) {
    // A gathering opened at 10.0 takes a folder at 11.9 and is then open until 13.9; at exactly
    // 13.9 it is over.
    if (!gathering(now)) return Taken::too_late;
    const std::optional<std::string> handed = decode_gathered_folder(payload);
    if (!handed) return Taken::not_a_folder;
    // As the program's own command line takes it: a drive's root opens the drive tool, not this.
    ProgramOptions options;
    try {
        // The folder is a word of its own, so spaces in it do not split it.
        options = resolve_folder_target(parse_program_options({"--folder", *handed}));
    } catch (const std::exception&) {
        return Taken::not_a_folder;
    }
    if (options.target != ProgramOptions::Target::folder || !os::is_folder(options.folder))
        return Taken::not_a_folder;
    // Set before the comparison, so that a folder already held also extends the time.
    last_ = now;
    const std::vector<std::string> fresh = new_folders(folders_, {options.folder});
    if (fresh.empty()) return Taken::already_there;
    // Appended at the end, where the gathering window reads the newly added folder with
    // folders().back().
    folders_.push_back(fresh[0]);
    return Taken::added;
}

}  // namespace app
