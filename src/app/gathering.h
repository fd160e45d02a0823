// Explorer starts brisvale.exe once for each folder selected when its right-click entry is chosen,
// nearly at once: the first of them to open its window gathers the others' folders into it for a
// moment, and they end without a window. Here are the rules of it, portable so that they are tested
// natively: what one program hands another (its folder, as UTF-16 behind its mark), how long a
// window gathers, and what it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A gathering window takes folders for this long after it opened, and again after each one it took:
// Explorer starts the programs within a fraction of a second, many of them a little longer.
inline constexpr double GATHER_SECONDS = 2.0;

// A folder as one program hands it to another.
std::string encode_gathered_folder(const std::string& folder);
// The folder in what another program handed over; nothing when that is not a folder's name as
// encode_gathered_folder writes it (no mark, an odd length, empty, longer than Windows' longest
// path, or with a control character in it).
std::optional<std::string> decode_gathered_folder(std::string_view payload);

// The folders that `handed` adds to `kept`: those that are not one already there or one before them
// under another spelling (as the program compares Windows' names: ASCII letters in either case
// alike), in their order. The folders are resolved (winsvc::resolve_folder).
std::vector<std::string> new_folders(const std::vector<std::string>& kept,
                                     const std::vector<std::string>& handed);

// A window's gathering: the folders it holds and whether it still takes more.
class FolderGathering {
public:
    // The window opened at `opened` (os::now()) on `first`, as resolved for it.
    FolderGathering(std::string first, double opened);

    enum class Taken {
        added,          // a new folder: the window shows it too
        already_there,  // one it holds already, under any spelling
        too_late,       // the gathering is over: the sender opens a window of its own
        not_a_folder,   // not our payload, or not a folder that is there: ignored
    };
    // A payload handed over at `now`: decoded, and resolved as the program's own command line is.
    // A folder taken (added or already there) keeps the gathering open for GATHER_SECONDS more.
    Taken take(std::string_view payload, double now);

    bool gathering(double now) const { return now < closes_at(); }
    double closes_at() const { return last_ + GATHER_SECONDS; }
    const std::vector<std::string>& folders() const { return folders_; }

private:
    std::vector<std::string> folders_;
    double last_;  // when it opened or last took a folder
};

}  // namespace app
