/*
 * Runs the folder icon jobs: setting one icon on one or several folders, giving each folder its
 * own cover picture, taking icons off, and restarting Explorer. Each job's body runs inside
 * run_pipeline, which turns a throw into a failed result and ends the job, while progress goes out
 * through a Steps object. A folder is changed through set_folder_icon or remove_folder_icon while
 * its lock is held. Jobs over several folders go through each_folder, which gathers a Tally and
 * notifies the shell at the end. The PipelineTrace is set ahead of work that may throw, because
 * the failure text is built from it.
 */
#include "folder_icons/folder_icon_pipelines.h"

#include <algorithm>
#include <optional>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "winsvc/folder_paths.h"
#include "winsvc/shell_services.h"
#include "winsvc/sync_clients.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

// Sends status lines stamped with the seconds since this object was made, such as "[1.5s] Setting
// folder icon...". Each pipeline makes one at its start, so the same clock also gives the "Time:"
// of the summary.
class Steps {
public:
    explicit Steps(const winsvc::StatusCallback& status_cb) : status_cb_(status_cb) {}
    void operator()(const std::string& msg) const {
        status_cb_("[" + winsvc::one_decimal(elapsed()) + "s] " + msg);
    }
    double elapsed() const { return os::now() - start_; }

private:
    // A reference, not a copy: the callback must outlive this object. The pipelines keep to that
    // by making Steps inside a body that ends before they return.
    const winsvc::StatusCallback& status_cb_;
    const double start_ = os::now();
};

// Judges by the name alone and ignores ASCII case, so "A.ICO" counts too. Whether the content is
// an icon is checked in prepare_icon.
bool ends_with_ico(const std::string& path) {
    return winsvc::ascii_lower(path).ends_with(".ico");
}

// Puts each line on a row of its own below `first`: "Failed:" with {"a", "b"} gives
// "Failed:\na\nb", and an empty list gives `first` unchanged.
std::string joined(const std::string& first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

// set_folder_icon and remove_folder_icon have told Explorer of the folder and its parent once
// desktop.ini was in place; every apply names a copy of its own, so no cached image of the old one
// is shown. Explorer keeps running and keeps its windows.
const char* const SHELL_TOLD = "✅ Explorer told of the change (the folder and its parent): no restart";

// What a folder without a picture of its own says.
const char* const NO_COVER =
    "⏩ No folder.jpg, cover.jpg, front.jpg, album.jpg, folder.png or cover.png: skipped";

// One job per folder at a time, across windows and processes: taken before anything else.
std::optional<winsvc::TargetLock> take_lock(const std::string& folder_path, winsvc::PipelineTrace& trace) {
    // Set before the path is resolved, so a throw from either call below is reported under this
    // operation.
    trace.operation("taking the folder's lock");
    // An empty result means another job holds the folder. Callers must keep the returned value in
    // a named variable for as long as they work, since the lock goes with it.
    return winsvc::TargetLock::take(winsvc::resolved_folder_path(folder_path));
}

// The result of a job that did not get the lock. The status line takes the message's first row, or
// all of it when it has one row; the final result carries the whole message.
std::pair<bool, std::string> busy(const std::string& folder_path, const Steps& step) {
    const std::string message = winsvc::busy_message(winsvc::resolved_folder_path(folder_path));
    step(message.substr(0, message.find('\n')));
    return {false, message};
}

// The private folder of one run's converted icon: another run, even in the same second, has its
// own. It goes when the run ends, however it ends.
class TemporaryFolder {
public:
    // The folder exists once construction succeeds. Copying is deleted because two owners would
    // both remove the same folder.
    TemporaryFolder() : path_(winsvc::make_temp_folder()) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // A destructor is noexcept by default, so an exception leaving it would end the process.
        // It may also run while another exception is already unwinding.
        try {
            os::remove_tree(path_);
        } catch (...) {
            // Whatever stays is in the user's temporary folder, where nothing names it.
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The icon to install from `ico_src`: a ready icon checked and used as it is, or the picture
// converted into `temporary`.
std::string prepare_icon(const std::string& ico_src, const Steps& step, winsvc::PipelineTrace& trace,
                         std::optional<TemporaryFolder>& temporary) {
    // The caller's own file is returned here and `temporary` stays empty, so nothing gets deleted
    // afterwards.
    if (ends_with_ico(ico_src)) {
        // A ready icon (a coloured one holds the system icon's own small sizes) is installed as
        // it is, so it must be one: a damaged file would give the folder no icon at all.
        trace.step("checking the icon");
        trace.operation("reading '" + ico_src + "'");
        // The entries read are not kept: the call is made for the exception that stops the job
        // before any folder is changed.
        icon_images::read_ico_entries(ico_src);
        return ico_src;
    }
    trace.step("the conversion to ICO");
    step("Converting image to ICO format...");
    trace.operation("making a temporary folder");
    // The optional belongs to the caller, so the folder outlives this function. The returned path
    // points into it and is good for as long as `temporary` is.
    temporary.emplace();
    const std::string icon = winsvc::join_path(temporary->path(), "folder_icon.ico");
    trace.operation("opening '" + ico_src + "'");
    const icon_images::Image picture = icon_images::open_picture(ico_src);
    trace.operation("writing '" + icon + "'");
    icon_images::image_to_ico(picture, icon);
    step("✅ Image converted to ICO");
    return icon;
}

// What became of one folder of a job over several.
struct FolderOutcome {
    // The default is done, so a plain FolderOutcome{} reports success.
    enum class Kind { done, skipped, failed } kind = Kind::done;
    std::string reason;  // failed: why, in one line
};

// Shorthand for a failed outcome; the reason ends up beside the folder's path in the final
// message.
FolderOutcome failed(std::string reason) {
    return {FolderOutcome::Kind::failed, std::move(reason)};
}

// Why a store call failed: its last line, "❌ Error: {e}", without the mark.
std::string reason_of(const std::vector<std::string>& messages) {
    // With the last message "❌ Error: Access denied" the reason becomes "Access denied". A last
    // message without the mark is used whole, and an empty list gives "failed".
    const std::string mark = "❌ Error: ";
    if (messages.empty()) return "failed";
    const std::string& last = messages.back();
    return last.starts_with(mark) ? last.substr(mark.size()) : last;
}

// A folder's own lines stand under its "[i/n]" line.
const char* const INDENT = "    ";

// The result of a job over several folders. Each folder lands in exactly one of the three, so done
// + skipped + failed.size() equals the number of folders given.
struct Tally {
    std::size_t done = 0, skipped = 0;
    std::vector<std::pair<std::string, std::string>> failed;  // folder, why

    // "\n• {folder}: {why}" for each folder that was not done.
    std::string failures() const {
        // Starts each entry with a line break, so the text can be appended straight after "not
        // to:" and is empty when nothing failed.
        std::string text;
        for (const auto& [folder, why] : failed) text += "\n• " + folder + ": " + why;
        return text;
    }
};

// Runs `work(folder, line, trace)` on each folder in turn, under the folder's lock; whatever one
// folder throws is its failure and the next one is done all the same. Explorer hears of the
// changes once, after the last folder.
template <class Work>
Tally each_folder(const std::vector<std::string>& folders, const Steps& step, winsvc::PipelineTrace& trace,
                  Work work) {
    Tally tally;
    // Must exist before the first folder is changed and last until send(), as it stands for all
    // the notices of this job.
    winsvc::ShellNoticeBatch notices;
    const std::string n = std::to_string(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        // Counts from 1 for the reader: the first of three folders is "1/3".
        const std::string place = std::to_string(i + 1) + "/" + n;
        step("[" + place + "] " + folder);
        const auto line = [&](const std::string& msg) { step(INDENT + msg); };
        // Made anew for each folder, so nothing carries over from the one before.
        FolderOutcome outcome;
        try {
            trace.step("folder " + place + " (" + folder + ")");
            // Lives to the end of the try block, so the lock is released before the next folder's
            // is asked for, and before the catch below runs when something throws. At most one
            // folder is locked by this loop at a time.
            const auto lock = take_lock(folder, trace);
            if (!lock) {
                // A busy folder counts as failed and is not waited for. Just the first row of the
                // message is used, to keep the reason on one line.
                const std::string busy = winsvc::busy_message(winsvc::resolved_folder_path(folder));
                outcome = failed(busy.substr(0, busy.find('\n')));
                line(outcome.reason);
            } else {
                // The work reports its own failure through `line`, so a failed outcome returned
                // from here is not printed a second time.
                outcome = work(folder, line, trace);
            }
        } catch (...) {
            // The reason is the bare exception text, since the folder's path already stands next
            // to it in the summary.
            outcome = failed(winsvc::what_of(std::current_exception()));
            line("❌ Error: " + outcome.reason);
        }
        if (outcome.kind == FolderOutcome::Kind::done) ++tally.done;
        if (outcome.kind == FolderOutcome::Kind::skipped) ++tally.skipped;
        if (outcome.kind == FolderOutcome::Kind::failed) tally.failed.emplace_back(folder, outcome.reason);
    }
    // Outside the per-folder try: a throw from here on belongs to the whole job and is handled by
    // run_pipeline.
    trace.step("telling Explorer");
    trace.operation("notifying the shell");
    const winsvc::ShellNoticeBatch::Sent sent = notices.send();
    // Nothing is said when no folder was announced, for instance when each of them was busy.
    if (sent.folders > 0)
        step("✅ Explorer told of the changes (" + std::to_string(sent.folders) + " folder(s) and " +
             std::to_string(sent.parents) + " parent folder(s), once each): no restart");
    return tally;
}

// The warning for a folder that a sync client keeps synced: the client leaves desktop.ini behind
// or resets it, which the icon inside the folder at least survives when the folder moves.
std::optional<std::string> sync_warning(const std::string& folder, const std::vector<winsvc::SyncRoot>& roots,
                                        const FolderIconOptions& options) {
    // Empty when no client keeps this folder synced. The roots are passed in so that a job over
    // many folders looks them up once.
    const auto client = winsvc::sync_client_of(winsvc::resolved_folder_path(folder), roots);
    if (!client) return std::nullopt;
    // The advice to use --inside is left off when the icon is already kept there.
    return "⚠️ Synced by " + client->name + " (" + client->root + "): " + client->about_desktop_ini +
           (options.inside ? ""
                           : " Keep the icon inside the folder (--inside) for the icon to go with the folder "
                             "wherever its desktop.ini goes.");
}

// set_folder_icon for one folder of a job, its lines indented.
template <class Line>
FolderOutcome set_icon(const std::string& folder, const std::string& icon, const FolderIconOptions& options,
                       const std::vector<winsvc::SyncRoot>& roots, const Line& line) {
    // The messages are printed on success and on failure alike; the failure's reason is then taken
    // from the last of them for the summary.
    const auto [ok, messages] = set_folder_icon(folder, icon, options);
    for (const std::string& message : messages) line(message);
    if (!ok) return failed(reason_of(messages));
    // The warning comes after the icon is set and does not change the outcome: the folder still
    // counts as done.
    if (const auto warning = sync_warning(folder, roots, options)) line(*warning);
    return FolderOutcome{};
}

// The summary's line for where the icon is kept.
std::string place_of(const FolderIconOptions& options) {
    // Begins with a line break, so it can be appended directly to the line before it.
    return options.inside ? "\n• Icon kept inside the folder" : "\n• Icon kept in the machine's store";
}

// Gives "1 folder", but "0 folders" and "3 folders".
std::string count_of(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " folder" : " folders");
}

// Runs a pipeline's body; whatever it throws becomes the general failure message.
template <class Body>
void run_pipeline(const char* name, const winsvc::DoneCallback& done_cb, Body body) {
    // Made outside the try, so the catch can still read how far the body had got.
    winsvc::PipelineTrace trace(name);
    std::pair<bool, std::string> outcome;
    try {
        // The body's locals are gone once this returns or throws. A folder's lock is thus released
        // and the temporary icon removed before done_cb hears of the result.
        outcome = body(trace);
    } catch (...) {
        outcome = {false, winsvc::error_message(winsvc::what_of(std::current_exception()), trace)};
    }
    // Kept outside the try, so an exception from finishing cannot be taken for a failure of the
    // body and reported as a second result.
    winsvc::finish(done_cb, outcome.first, outcome.second);
}

}  // namespace

// Takes the lock, gets the icon ready, sets it, then reports. The lock is declared before the
// temporary folder, so on the way out the folder is removed first, while the lock is still held.
void apply_folder_icon_pipeline(const std::string& folder_path, const std::string& ico_src,
                                const FolderIconOptions& options, const winsvc::StatusCallback& status_cb,
                                const winsvc::DoneCallback& done_cb) {
    run_pipeline("apply_folder_icon_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        const auto lock = take_lock(folder_path, trace);
        if (!lock) return busy(folder_path, step);
        step("Starting folder icon application...");
        // Has to stay alive until set_folder_icon has read the icon, so it is declared here and
        // not inside prepare_icon.
        std::optional<TemporaryFolder> temporary;
        const std::string icon = prepare_icon(ico_src, step, trace, temporary);
        trace.step("setting the folder icon");
        step("Setting folder icon...");
        // Filled in by set_folder_icon. The summary reads from it whether desktop.ini was created
        // and whether the copy was hidden, so it tells what happened and not what was asked for.
        FolderChanges changes;
        const auto [ok, messages] = set_folder_icon(folder_path, icon, options, &changes);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to apply icon:", messages)};
        trace.operation("looking for sync clients");
        // Looked up after the icon is set, so a failed job does not spend time on it. A throw here
        // still ends the job as failed, although the icon is in place.
        if (const auto warning = sync_warning(folder_path, winsvc::sync_roots(), options)) step(*warning);

        step(SHELL_TOLD);
        return std::pair{true,
                         "✅ FOLDER ICON APPLIED SUCCESSFULLY!\n"
                         "\n"
                         "Folder: " +
                             folder_path +
                             "\n"
                             "Time: " +
                             winsvc::one_decimal(step.elapsed()) +
                             "s\n"
                             "\n"
                             "• desktop.ini " +
                             (changes.ini_created ? "created" : "updated") +
                             "\n"
                             "• Icon file hidden: " +
                             (changes.copy_hidden ? "Yes" : "No") + place_of(options) +
                             "\n"
                             "• Folder set as system\n"
                             "• Icon visible in File Explorer"};
    });
}

// Finding no custom icon is a success with a message of its own, told apart by changes.removed and
// not by `ok`.
void remove_folder_icon_pipeline(const std::string& folder_path, const winsvc::StatusCallback& status_cb,
                                 const winsvc::DoneCallback& done_cb) {
    run_pipeline("remove_folder_icon_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        const auto lock = take_lock(folder_path, trace);
        if (!lock) return busy(folder_path, step);
        trace.step("removing the folder icon");
        step("Removing folder icon...");
        FolderChanges changes;
        const auto [ok, messages] = remove_folder_icon(folder_path, &changes);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to remove icon:", messages)};

        // Told even so: Explorer may still show an icon whose desktop.ini is gone.
        step(SHELL_TOLD);
        if (!changes.removed)
            return std::pair{true, "No custom icon was found on " + folder_path + ": nothing was removed."};
        // The std::string is needed: the lambda's return type is deduced, so each return must give
        // pair<bool, std::string>, and a bare literal would make it pair<bool, const char*>.
        return std::pair{true, std::string("✅ Folder icon removed successfully!")};
    });
}

void apply_folder_icon_batch_pipeline(const std::vector<std::string>& folders, const std::string& ico_src,
                                      const FolderIconOptions& options,
                                      const winsvc::StatusCallback& status_cb,
                                      const winsvc::DoneCallback& done_cb) {
    // One folder gets the single job, with its fuller summary and general failure message. The
    // check comes before run_pipeline, so done_cb is not served by two pipelines.
    if (folders.size() == 1)
        return apply_folder_icon_pipeline(folders[0], ico_src, options, status_cb, done_cb);
    run_pipeline("apply_folder_icon_batch_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        step("Starting folder icon application to " + count_of(folders.size()) + "...");
        // One icon for all: converted once, each folder's store copy made from it.
        std::optional<TemporaryFolder> temporary;
        // Done before any folder is locked or changed: a picture that cannot be read ends the job
        // with the folders as they were.
        const std::string icon = prepare_icon(ico_src, step, trace, temporary);
        trace.operation("looking for sync clients");
        const std::vector<winsvc::SyncRoot> roots = winsvc::sync_roots();
        const Tally tally =
            each_folder(folders, step, trace, [&](const std::string& folder, const auto& line, auto&) {
                return set_icon(folder, icon, options, roots, line);
            });
        const std::string time = "Time: " + winsvc::one_decimal(step.elapsed()) + "s";
        // One failed folder makes the whole result false, yet the others keep their new icon. With
        // three folders and one failure the text says "2 of 3 folders" and names the third with
        // its reason.
        if (!tally.failed.empty())
            return std::pair{false, "❌ Icon applied to " + std::to_string(tally.done) + " of " +
                                        count_of(folders.size()) + "; not to:" + tally.failures() + "\n\n" +
                                        time};
        // The hidden line comes from the options here, because the tally does not keep what became
        // of each folder's copy.
        return std::pair{true, "✅ FOLDER ICON APPLIED TO ALL " + std::to_string(folders.size()) +
                                   " FOLDERS!\n\n" + time +
                                   "\n\n• Icon file hidden: " + (options.hide_files ? "Yes" : "No") +
                                   place_of(options) + "\n• Icon visible in File Explorer"};
    });
}

void remove_folder_icon_batch_pipeline(const std::vector<std::string>& folders,
                                       const winsvc::StatusCallback& status_cb,
                                       const winsvc::DoneCallback& done_cb) {
    if (folders.size() == 1) return remove_folder_icon_pipeline(folders[0], status_cb, done_cb);
    run_pipeline("remove_folder_icon_batch_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        step("Removing the folder icons of " + count_of(folders.size()) + "...");
        // Raised by the lambda below through its reference capture. It is a part of tally.done,
        // not a fourth outcome.
        std::size_t had_none = 0;
        const Tally tally =
            each_folder(folders, step, trace, [&](const std::string& folder, const auto& line, auto&) {
                FolderChanges changes;
                const auto [ok, messages] = remove_folder_icon(folder, &changes);
                for (const std::string& message : messages) line(message);
                if (!ok) return failed(reason_of(messages));
                // A folder without an icon still counts as done. Three folders of which one had
                // none give "all 3 folders (1 had no custom icon)".
                if (!changes.removed) {
                    ++had_none;
                    line("No custom icon was found: nothing was removed");
                }
                return FolderOutcome{};
            });
        const std::string none =
            had_none == 0 ? "" : " (" + std::to_string(had_none) + " had no custom icon)";
        if (!tally.failed.empty())
            return std::pair{false, "❌ Folder icons removed from " + std::to_string(tally.done) + " of " +
                                        count_of(folders.size()) + none + "; not from:" + tally.failures()};
        return std::pair{true, "✅ Folder icons removed from all " + count_of(folders.size()) + none + "!"};
    });
}

// Converts one picture per folder, inside that folder's lock, where the batch job converts one for
// all. A single folder takes the same path, since skipping is handled by each_folder's tally.
void apply_folder_covers_pipeline(const std::vector<std::string>& folders, const FolderIconOptions& options,
                                  const winsvc::StatusCallback& status_cb,
                                  const winsvc::DoneCallback& done_cb) {
    run_pipeline("apply_folder_covers_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        step("Giving " + count_of(folders.size()) + " each its own picture...");
        trace.operation("looking for sync clients");
        const std::vector<winsvc::SyncRoot> roots = winsvc::sync_roots();
        const Tally tally =
            each_folder(folders, step, trace,
                        [&](const std::string& folder, const auto& line, winsvc::PipelineTrace& trace) {
                            // The trace parameter is the job's own trace, handed back by
                            // each_folder; it hides the outer name.
                            trace.operation("looking for the folder's picture");
                            const std::optional<std::string> cover = find_cover(folder);
                            // Having no picture is neither done nor failed, so it does not turn
                            // the job's result to false.
                            if (!cover) {
                                line(NO_COVER);
                                return FolderOutcome{FolderOutcome::Kind::skipped, ""};
                            }
                            line("Picture: " + last_component(*cover));
                            trace.operation("making a temporary folder");
                            // One per folder, removed when this folder's work ends or throws, so
                            // converted icons do not pile up over a long list.
                            const TemporaryFolder temporary;
                            const std::string icon = winsvc::join_path(temporary.path(), "folder_icon.ico");
                            trace.operation("opening '" + *cover + "'");
                            // Framed as it is decoded: a large cover is never whole in memory.
                            const icon_images::Image framed = icon_images::open_framed(*cover);
                            trace.operation("writing '" + icon + "'");
                            icon_images::image_to_ico(framed, icon);
                            line("✅ Image converted to ICO");
                            trace.operation("setting the folder icon");
                            return set_icon(folder, icon, options, roots, line);
                        });
        // Five folders with two lacking a picture and no failures give "applied to 3 folders, 2
        // skipped (no picture of its own)".
        const std::string skipped =
            tally.skipped == 0 ? ""
                               : ", " + std::to_string(tally.skipped) + " skipped (no picture of its own)";
        const std::string time = "\n\nTime: " + winsvc::one_decimal(step.elapsed()) + "s";
        if (!tally.failed.empty())
            return std::pair{false, "❌ Own pictures applied to " + std::to_string(tally.done) + " of " +
                                        count_of(folders.size()) + skipped + "; not to:" + tally.failures() +
                                        time};
        // Counts the folders done, not those given, as some may have been skipped. The extra line
        // break and the one place_of starts with leave an empty row between them.
        return std::pair{true, "✅ Own pictures applied to " + count_of(tally.done) + skipped + time + "\n" +
                                   place_of(options)};
    });
}

// Looks in the folder itself, not below it. A throw from listing it passes to the caller; in the
// covers job it becomes that folder's failure.
std::optional<std::string> find_cover(const std::string& folder_path) {
    const std::vector<std::string> names = os::list_folder(folder_path);
    // The wanted names are the outer loop, so their order decides which picture wins, whatever
    // order the folder is listed in.
    for (const char* wanted : COVER_NAMES)
        for (const std::string& name : names) {
            // The name on disk is lowered for the comparison, so the entries of COVER_NAMES must
            // be lower case to match. The path returned keeps the spelling on disk.
            if (winsvc::ascii_lower(name) != wanted) continue;
            const std::string path = winsvc::join_path(folder_path, name);
            // A link or a folder bearing a wanted name is passed over and the search goes on with
            // the next candidate.
            if (!os::is_link(path) && os::is_file(path)) return path;
        }
    return std::nullopt;
}

// Lists subfolders down to `depth` levels, each followed at once by its own subfolders: depth 1
// gives the direct ones, 2 adds theirs, and less than 1 gives none. The root itself is not in the
// list, and failing to list it throws to the caller.
std::vector<std::string> folders_below(const std::string& root, int depth) {
    std::vector<std::string> found;
    if (depth < 1) return found;
    std::vector<std::string> names = os::list_folder(root);
    // Ignores ASCII case first, then falls back to the exact bytes, so names differing in case
    // alone still have a fixed order: "b", "B", "a" become "a", "B", "b".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = winsvc::ascii_lower(a), lb = winsvc::ascii_lower(b);
        return la != lb ? la < lb : a < b;
    });
    for (const std::string& name : names) {
        const std::string path = winsvc::join_path(root, name);
        // Nothing is written through a link, so nothing behind one is offered.
        if (os::is_link(path) || !os::is_folder(path)) continue;
        // Added before going deeper, which puts a parent ahead of its children and keeps it when
        // its listing fails.
        found.push_back(path);
        // Catches the failure to list this one folder; a failure further down is caught by the
        // deeper call, so the rest of the tree is kept. Exceptions other than os::Error pass
        // through.
        try {
            for (std::string& below : folders_below(path, depth - 1)) found.push_back(std::move(below));
        } catch (const os::Error&) {
            // A folder that cannot be listed (System Volume Information) is offered without its insides.
        }
    }
    return found;
}

// Takes no folder lock, as no folder is changed. The icon jobs do not call it: they tell the shell
// of their changes instead.
void restart_explorer_pipeline(const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb) {
    run_pipeline("restart_explorer_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the Explorer restart");
        step("Restarting Explorer through the Restart Manager (asked to close, never forced)...");
        trace.operation("restarting Explorer through the Restart Manager");
        const winsvc::ExplorerRestart restart = winsvc::restart_explorer_gently();
        for (const std::string& line : restart.lines) step(line);
        // The lines already sent as status are repeated in the result, so the final message
        // explains the failure by itself.
        if (!restart.restarted)
            return std::pair{false, joined("❌ Explorer was not restarted:", restart.lines)};
        return std::pair{true, "✅ Explorer restarted with its windows.\n\nTime: " +
                                   winsvc::one_decimal(step.elapsed()) + "s"};
    });
}

}  // namespace folder_icons
