// What a folder argument names: the spellings Windows resolves, its literal and device forms, the
// roots, and the names it would take for another folder or a device.
#include "winsvc/folder_paths.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using std::string;
using winsvc::FolderPath;
using Kind = FolderPath::Kind;

// Has no closing backslash, so a case can append one: with "\\x" it names a folder on the volume
// and is accepted, with a bare "\\" it names the volume's root and is refused.
const string VOLUME = "\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}";

class FolderPaths : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        // Relative spellings are resolved against this folder: "Pictures" becomes
        // "C:\\Users\\User\\Pictures", and the refusal of "Photos. ." quotes a path below it too.
        sim::set_current_folder("C:\\Users\\User");
    }
};

// One table drives both entry points, resolve_folder and resolved_folder_path, so a new spelling
// needs just one new row. The paths follow Windows' own rules: in "D:\\x\\..\\My Photos\\." the
// ".." takes x away and the last "." goes, which leaves "D:\\My Photos". A drive letter keeps the
// case it was given in the path.
TEST_F(FolderPaths, EachSpellingIsResolvedAsWindowsTakesIt) {
    const struct {
        // Passed on exactly as typed. Refusals quote it unchanged, with its own slashes and
        // trailing separators, while the folder Windows would take it for is quoted in the
        // resolved form.
        string given;
        Kind kind;
        string path;  // the path, or for a refusal the message
    } cases[] = {
        {"D:\\My Photos", Kind::folder, "D:\\My Photos"},
        {"D:/My Photos//", Kind::folder, "D:\\My Photos"},
        {"D:\\x\\..\\My Photos\\.", Kind::folder, "D:\\My Photos"},
        {"Pictures", Kind::folder, "C:\\Users\\User\\Pictures"},
        // A space inside stays and a single dot inside goes, as Windows has it; only the last part
        // is refused for them.
        {"d:\\a \\b", Kind::folder, "d:\\a \\b"},
        {"D:\\a.\\b", Kind::folder, "D:\\a\\b"},
        {"D:\\CON\\x", Kind::folder, "D:\\CON\\x"},
        {"\\\\server\\share\\x\\", Kind::folder, "\\\\server\\share\\x"},
        // The literal and device forms, given in the usual form.
        {"\\\\?\\D:\\My Photos\\", Kind::folder, "D:\\My Photos"},
        {"\\\\?\\UNC\\server\\share\\x", Kind::folder, "\\\\server\\share\\x"},
        {"\\\\.\\D:\\x\\..\\My Photos", Kind::folder, "D:\\My Photos"},
        {"//?/D:/x/../y", Kind::folder, "D:\\y"},
        {"\\\\.\\UNC\\server\\share\\x", Kind::folder, "\\\\server\\share\\x"},
        {VOLUME + "\\x", Kind::folder, VOLUME + "\\x"},

        // Every spelling of a drive's root.
        {"E:\\", Kind::drive_root, "E:\\"},
        {"e:/", Kind::drive_root, "e:\\"},
        {"E:", Kind::drive_root, "E:\\"},
        {"D:\\x\\..", Kind::drive_root, "D:\\"},
        {"\\\\?\\E:\\", Kind::drive_root, "E:\\"},
        {"\\\\?\\e:", Kind::drive_root, "e:\\"},
        {"\\\\.\\E:\\", Kind::drive_root, "E:\\"},
        {"\\\\.\\E:", Kind::drive_root, "E:\\"},
        {"\\\\.\\E:\\x\\..", Kind::drive_root, "E:\\"},
        {"//?/E:/", Kind::drive_root, "E:\\"},
        {"//./e:/", Kind::drive_root, "e:\\"},

        // A share's root.
        {"\\\\server\\share", Kind::share_root, "\\\\server\\share\\"},
        {"\\\\server\\share\\x\\..", Kind::share_root, "\\\\server\\share\\"},
        {"\\\\?\\UNC\\server\\share\\", Kind::share_root, "\\\\server\\share\\"},

        // A last part Windows would take for another folder.
        {"D:\\Photos.", Kind::refused,
         "'D:\\Photos.' ends with a dot, which Windows drops: it would take it for 'D:\\Photos'"},
        {"D:\\Photos ", Kind::refused,
         "'D:\\Photos ' ends with a space, which Windows drops: it would take it for 'D:\\Photos'"},
        {"D:\\Photos.\\", Kind::refused,
         "'D:\\Photos.\\' ends with a dot, which Windows drops: it would take it for 'D:\\Photos'"},
        {"D:/Photos //", Kind::refused,
         "'D:/Photos //' ends with a space, which Windows drops: it would take it for 'D:\\Photos'"},
        {"D:\\x\\...", Kind::refused,
         "'D:\\x\\...' ends with a dot, which Windows drops: it would take it for 'D:\\x'"},
        {"Photos. .", Kind::refused,
         "'Photos. .' ends with a dot, which Windows drops: it would take it for 'C:\\Users\\User\\Photos'"},
        {"E:\\ .", Kind::refused,
         "'E:\\ .' ends with a dot, which Windows drops: it would take it for 'E:\\'"},
        {"\\\\.\\D:\\Photos.", Kind::refused,
         "'\\\\.\\D:\\Photos.' ends with a dot, which Windows drops: it would take it for 'D:\\Photos'"},
        {"\\\\?\\D:\\Photos.", Kind::refused,
         "'\\\\?\\D:\\Photos.' ends with a dot: by its usual path, Windows would take it for 'D:\\Photos'"},
        {"\\\\?\\UNC\\server\\share\\x ", Kind::refused,
         "'\\\\?\\UNC\\server\\share\\x ' ends with a space: by its usual path, Windows would take it for "
         "'\\\\server\\share\\x'"},

        // "\\?\" taken literally: what its usual form would not name.
        {"\\\\?\\D:\\x\\..", Kind::refused,
         "'\\\\?\\D:\\x\\..' would not stay one folder: Windows takes 'D:\\x\\..' for 'D:\\'"},
        {"\\\\?\\D:\\a\\\\b", Kind::refused,
         "'\\\\?\\D:\\a\\\\b' would not stay one folder: Windows takes 'D:\\a\\\\b' for 'D:\\a\\b'"},
        {"\\\\?\\D:/x", Kind::refused,
         "'\\\\?\\D:/x' is not a folder's path: after \\\\?\\ a '/' is part of a name"},
        {"\\\\?\\D:x", Kind::refused, "'\\\\?\\D:x' is not a folder's path"},

        // Devices, volumes, streams and what is no path.
        {"\\\\.\\COM1", Kind::refused, "'\\\\.\\COM1' is the device COM1 to Windows, not a folder"},
        {"\\\\.\\PhysicalDrive0", Kind::refused, "'\\\\.\\PhysicalDrive0' is a device, not a folder"},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", Kind::refused,
         "'\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x' is a device, not a folder"},
        {VOLUME + "\\", Kind::refused,
         "'" + VOLUME + "\\' is a volume's root, not a folder, and has no drive letter"},
        {"D:\\x\\COM1", Kind::refused, "'D:\\x\\COM1' is the device COM1 to Windows, not a folder"},
        {"D:\\x\\nul.txt", Kind::refused, "'D:\\x\\nul.txt' is the device NUL to Windows, not a folder"},
        {"D:\\x\\Con .log\\", Kind::refused,
         "'D:\\x\\Con .log\\' is the device CON to Windows, not a folder"},
        {"D:\\x\\lpt\xC2\xB9", Kind::refused,
         "'D:\\x\\lpt\xC2\xB9' is the device LPT\xC2\xB9 to Windows, not a folder"},
        {"D:\\x\\COM0", Kind::refused, "'D:\\x\\COM0' is the device COM0 to Windows, not a folder"},
        {"\\\\?\\D:\\x\\AUX", Kind::refused,
         "'\\\\?\\D:\\x\\AUX' is the device AUX to Windows, not a folder"},
        {"D:\\Photos::$INDEX_ALLOCATION", Kind::refused,
         "'D:\\Photos::$INDEX_ALLOCATION' names a stream (after its ':'), not a folder"},
        {"\\\\server", Kind::refused, "'\\\\server' is a server, not a folder"},
        {"\\\\.\\", Kind::refused, "'\\\\.\\' is not a folder's path"},
        {"", Kind::refused, "'' is not a folder's path"},
        {"D:\\a\tb", Kind::refused, "'D:\\a\tb' is not a folder's path"},
    };
    // The two functions must agree on each row: resolve_folder reports a refusal in the value it
    // returns, resolved_folder_path throws it.
    for (const auto& c : cases) {
        // All rows share the assertions below, so without the trace a failure would not tell which
        // spelling caused it.
        SCOPED_TRACE(c.given);
        const FolderPath r = winsvc::resolve_folder(c.given);
        EXPECT_EQ(r.kind, c.kind);
        // A refusal leaves the path empty, so a caller that overlooks the kind has no
        // half-resolved folder to work on.
        if (c.kind == Kind::refused) {
            EXPECT_EQ(r.message, c.path);
            EXPECT_EQ(r.path, "");
            try {
                winsvc::resolved_folder_path(c.given);
                // Reached when nothing was thrown. This records the failure without leaving the
                // test, so the remaining rows still run.
                ADD_FAILURE() << "no refusal thrown";
            } catch (const os::Error& e) {
                // The thrown text must equal the message in the returned value, as c.path stands
                // for both. It is a std::string, so the characters are compared and not pointers.
                EXPECT_EQ(e.what(), c.path);
            }
            // The checks below are for resolved paths. A refused row has an empty one, and the
            // empty string is itself refused.
            continue;
        }
        EXPECT_EQ(r.path, c.path);
        // Roots come back from here as folders do, without an exception: "E:" gives "E:\\". A
        // caller that must not work on a root has to look at the kind.
        EXPECT_EQ(winsvc::resolved_folder_path(c.given), c.path);
        // The letter is set for drive roots alone, and in upper case whatever was typed: "e:/" has
        // the path "e:\\" and the letter "E". An ordinary folder such as "D:\\My Photos" has an
        // empty letter although its path begins with one, so the letter also tells a root from a
        // folder.
        EXPECT_EQ(r.letter,
                  c.kind == Kind::drive_root ? string(1, static_cast<char>(std::toupper(c.path[0]))) : "");
        // A share's root is no refusal, since it has a kind and a path of its own, yet it carries
        // a message as well. That message quotes the resolved path with its closing backslash and
        // not the text as given: "\\\\server\\share" is reported as "\\\\server\\share\\".
        if (c.kind == Kind::share_root) {
            EXPECT_EQ(r.message,
                      "'" + c.path + "' is a network share's root, not a folder, and has no drive letter");
        }
        // What is named stays what it is when it is resolved again, as every later call resolves it.
        const FolderPath again = winsvc::resolve_folder(r.path);
        // Resolving must reach a fixed point in one pass. "D:\\a.\\b" becomes "D:\\a\\b", which
        // then resolves to itself, and "E:" becomes "E:\\", still a drive's root. Were a second
        // pass to give another kind, a path checked once could later name something else.
        EXPECT_EQ(again.kind, r.kind);
        EXPECT_EQ(again.path, r.path);
    }
}

}  // namespace
