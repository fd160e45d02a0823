/*
 * Checks the drive services against a simulated Windows machine: drive listing, volume queries,
 * the registry entries behind a drive's icon, and ejecting. Each test sets up drives, access
 * rights or faults, calls a winsvc function, then compares its result with the simulated registry
 * and, where order matters, with the recorded log of system calls. The machine is shared global
 * state, so the fixture resets it before each test, and a test clears the log when its own
 * preparation would otherwise show up in it. Icon entries go to three places, one in the machine
 * hive and two in the user's, and most registry tests turn on which of these was reached.
 */
#include "winsvc/drive_services.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

using sim::Call;
using std::vector;

namespace {

// This path is looked up under both hives, while USER_DRIVES_E is looked up under the current
// user's hive alone.
const std::string DEFAULT_ICON_E = winsvc::REG_BASE + "\\E\\DefaultIcon";
const std::string USER_DRIVES_E = winsvc::REG_USER_DRIVES + "\\E\\DefaultIcon";

// The calls that write one place's entry for drive E.
vector<Call> entry_calls(const std::string& hive, const std::string& base, const std::string& value) {
    // The parents are created and closed one level at a time before this key. That makes seven
    // calls for a place, four of them counted by sim::fail_call because the three closes are not.
    // A change in the number of steps shifts the fault positions used in the tests below.
    const std::string key = base + "\\E\\DefaultIcon";
    return {{"RegCreateKeyExW", hive, base, "0x2"},
            {"RegCloseKey", hive + "\\" + base},
            {"RegCreateKeyExW", hive, base + "\\E", "0x20006"},
            {"RegCloseKey", hive + "\\" + base + "\\E"},
            {"RegCreateKeyExW", hive, key, "0x2"},
            {"RegSetValueExW", hive + "\\" + key, "", value},
            {"RegCloseKey", hive + "\\" + key}};
}

class DriveServices : public ::testing::Test {
protected:
    // Administrator rights are the starting point, so a test of a standard user has to call
    // sim::set_admin(false) itself, after any machine entry it wants written through winsvc.
    void SetUp() override {
        sim::reset();
        sim::set_admin(true);
    }
};

// Drives are added out of order, and D has no disc in it, so four of the five drives are expected.
// C is not added here: it belongs to the machine after a reset.
TEST_F(DriveServices, ListsAnsweringDrivesInLetterOrder) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    sim::add_drive({.letter = 'D', .type = 5, .media_present = false});  // an empty optical drive
    sim::add_drive({.letter = 'Z', .type = 4, .label = "Share", .file_system = "NTFS"});
    sim::add_drive({.letter = 'R', .type = 6});

    const vector<winsvc::DriveInfo> drives = winsvc::get_drives();
    // This has to stop the test on a mismatch, because the loop below indexes expected[] by the
    // number of drives returned and would run past its four rows.
    ASSERT_EQ(drives.size(), 4u);
    const struct {
        const char* path;
        const char* letter;
        unsigned type;
        const char* type_name;
        const char* label;
        bool is_system;
    } expected[] = {
        {"C:\\", "C", 3, "Local Disk", "", true},
        {"E:\\", "E", 2, "USB/Removable", "STICK", false},
        {"R:\\", "R", 6, "RAM Disk", "", false},
        {"Z:\\", "Z", 4, "Network", "Share", false},
    };
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].path, expected[i].path);
        EXPECT_EQ(drives[i].letter, expected[i].letter);
        EXPECT_EQ(drives[i].type, expected[i].type);
        EXPECT_EQ(drives[i].type_name, expected[i].type_name);
        EXPECT_EQ(drives[i].label, expected[i].label);
        EXPECT_EQ(drives[i].is_system, expected[i].is_system);
    }
    // The names are also checked directly, since the optical drive was left out of the list.
    // Values without a name of their own, such as 0, 1 and 9, give "Unknown" instead of failing.
    EXPECT_EQ(winsvc::drive_type_name(5), "CD/DVD");
    EXPECT_EQ(winsvc::drive_type_name(0), "Unknown");
    EXPECT_EQ(winsvc::drive_type_name(1), "Unknown");
    EXPECT_EQ(winsvc::drive_type_name(9), "Unknown");
}

TEST_F(DriveServices, SystemDriveFollowsTheVariableWithoutRegardToCase) {
    sim::add_drive({.letter = 'D', .type = 3});
    const struct {
        std::optional<std::string> variable;
        // An unset variable falls back to C, but one that is set and empty matches no drive, so
        // then no drive is marked as the system's.
        const char* system;
    } cases[] = {{std::nullopt, "C"}, {"d:", "D"}, {"D:", "D"}, {"", ""}};
    for (const auto& c : cases) {
        sim::set_env("SystemDrive", c.variable);
        // Letters are joined, not overwritten, so two drives marked at once would give "CD" and
        // fail the comparison.
        std::string system;
        for (const auto& drive : winsvc::get_drives())
            if (drive.is_system) system += drive.letter;
        EXPECT_EQ(system, c.system) << c.variable.value_or("(unset)");
    }
}

TEST_F(DriveServices, VolumeQueriesFallBackWhenTheDriveDoesNotAnswer) {
    sim::add_drive({.letter = 'E', .label = "Fotos 2024", .file_system = "exFAT"});
    EXPECT_EQ(winsvc::get_drive_label("E:\\"), "Fotos 2024");
    EXPECT_EQ(winsvc::get_drive_filesystem("E:\\"), "exFAT");
    // The drive still exists here but has no medium. The label falls back to an empty string and
    // the file system to "Unknown", and neither query throws. Removing the drive altogether gives
    // the same file system answer.
    sim::set_media_present('E', false);
    EXPECT_EQ(winsvc::get_drive_label("E:\\"), "");
    EXPECT_EQ(winsvc::get_drive_filesystem("E:\\"), "Unknown");
    sim::remove_drive('E');
    EXPECT_EQ(winsvc::get_drive_filesystem("E:\\"), "Unknown");
    EXPECT_TRUE(winsvc::get_drives().size() == 1);
}

TEST_F(DriveServices, DriveLetterRule) {
    // The result is one upper-case letter without colon or backslash, whatever follows the letter.
    // The registry functions rely on this, so "e" and "E:\" lead to the same key.
    for (const char* drive : {"E:\\", "E:", "e", "e:\\\\", "E::"})
        EXPECT_EQ(winsvc::drive_letter(drive), "E") << drive;
}

// The suffix ",0" is added unless the path already ends in exactly that. Another index is treated
// as part of the path, so "drive_icon.ico,1" is stored as "drive_icon.ico,1,0".
TEST_F(DriveServices, StoresTheIconValueWithExactlyOneIndexSuffix) {
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {
        {"E:\\.icons\\drive_icon.ico", "E:\\.icons\\drive_icon.ico,0"},
        {"E:\\.icons\\drive_icon.ico,0", "E:\\.icons\\drive_icon.ico,0"},
        {"E:\\.icons\\drive_icon.ico,1", "E:\\.icons\\drive_icon.ico,1,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winsvc::reg_set_drive_icon("E:\\", c.path), winsvc::IconScope::everyone);
        EXPECT_EQ(sim::registry_get(os::Hive::local_machine, DEFAULT_ICON_E, ""), c.stored);
        EXPECT_EQ(sim::registry_get(os::Hive::current_user, DEFAULT_ICON_E, ""), c.stored);
        EXPECT_EQ(sim::registry_get(os::Hive::current_user, USER_DRIVES_E, ""), c.stored);
    }
}

TEST_F(DriveServices, WritesTheMachineEntryThenBothPerUserEntriesWithTheExactCalls) {
    const std::string value = "C:\\ProgramData\\DriveIcons\\drive_E.ico,0";
    winsvc::reg_set_drive_icon("e:", "C:\\ProgramData\\DriveIcons\\drive_E.ico");
    // The machine place comes first because its outcome decides how a refusal in the user's hive
    // is treated. Three places at seven calls each make 21 expected calls.
    vector<Call> expected = entry_calls("HKLM", winsvc::REG_BASE, value);
    for (const auto& base : {winsvc::REG_BASE, winsvc::REG_USER_DRIVES}) {
        const vector<Call> user = entry_calls("HKCU", base, value);
        expected.insert(expected.end(), user.begin(), user.end());
    }
    EXPECT_EQ(sim::calls(), expected);

    // With the machine entry written, a per-user place that refuses is passed over.
    // Four counted calls (RegCloseKey is not counted) for each place.
    sim::fail_call(4 + 4 + 1, sim::Fault::access_denied);  // the first call of REG_USER_DRIVES
    // The fault is set after the first write, so its count starts with this call: 1 to 4 are the
    // machine's, 5 to 8 those of REG_BASE for the user, and 9 is the refused one. The last place
    // therefore still holds the value from the first write.
    EXPECT_EQ(winsvc::reg_set_drive_icon("E:\\", "b.ico"), winsvc::IconScope::everyone);
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, DEFAULT_ICON_E, ""), "b.ico,0");
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, USER_DRIVES_E, ""), value);
}

// A standard user: the machine hive refuses and is left as it is; the per-user entries are written
// alone, and are then all there is, so that a refused one fails the call.
TEST_F(DriveServices, WithoutAdministratorRightsOnlyThePerUserEntriesAreWritten) {
    sim::registry_set(os::Hive::local_machine, DEFAULT_ICON_E, "", "old.ico,0");
    sim::set_admin(false);
    EXPECT_EQ(winsvc::reg_set_drive_icon("E:\\", "E:\\.icons\\drive_icon.ico"), winsvc::IconScope::this_user);
    // One refused call is all that the machine hive sees: no deeper key is tried and there is no
    // handle to close.
    vector<Call> expected = {{"RegCreateKeyExW", "HKLM", winsvc::REG_BASE, "0x2"}};
    for (const auto& base : {winsvc::REG_BASE, winsvc::REG_USER_DRIVES}) {
        const vector<Call> user = entry_calls("HKCU", base, "E:\\.icons\\drive_icon.ico,0");
        expected.insert(expected.end(), user.begin(), user.end());
    }
    EXPECT_EQ(sim::calls(), expected);
    EXPECT_EQ(sim::registry_get(os::Hive::local_machine, DEFAULT_ICON_E, ""), "old.ico,0");

    sim::fail_call(1 + 4 + 4, sim::Fault::access_denied);  // RegSetValueExW of REG_USER_DRIVES
    // Call 1 is the machine's refusal, 2 to 5 write REG_BASE and 6 to 9 belong to REG_USER_DRIVES,
    // so the ninth sets its value. The same kind of refusal was passed over above, where the
    // machine entry had been written.
    EXPECT_THROW(winsvc::reg_set_drive_icon("E:\\", "b.ico"), os::Error);
}

// A machine hive that fails for another reason than access is no standard user: nothing per user.
TEST_F(DriveServices, AnyOtherMachineHiveFailureIsAPermissionFailureAndTheUserHiveIsLeftAlone) {
    sim::fail_call(1, sim::Fault::disk_full);
    try {
        winsvc::reg_set_drive_icon("E:\\", "E:\\.icons\\drive_icon.ico");
        // FAIL keeps the test from passing when nothing is thrown. The catch names
        // os::PermissionError, so an exception of an unrelated type would also fail the test.
        FAIL() << "no failure";
    } catch (const os::PermissionError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "Registry write failed: RegCreateKeyExW 'HKEY_LOCAL_MACHINE\\" + winsvc::REG_BASE + "': "))
            << e.what();
        EXPECT_TRUE(std::string(e.what()).ends_with("\nRun as Administrator!")) << e.what();
    }
    EXPECT_EQ(sim::calls(), (vector<Call>{{"RegCreateKeyExW", "HKLM", winsvc::REG_BASE, "0x2"}}));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, winsvc::REG_BASE));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, winsvc::REG_USER_DRIVES));
}

TEST_F(DriveServices, ReadsTheMachineHiveFirst) {
    EXPECT_EQ(winsvc::reg_get_drive_icon("E:\\"), std::nullopt);
    sim::registry_set(os::Hive::current_user, DEFAULT_ICON_E, "", "user.ico,0");
    EXPECT_EQ(winsvc::reg_get_drive_icon("E:\\"), "user.ico,0");
    sim::registry_set(os::Hive::local_machine, DEFAULT_ICON_E, "", "machine.ico,0");
    sim::clear_calls();
    EXPECT_EQ(winsvc::reg_get_drive_icon("e"), "machine.ico,0");
    // A value found in the machine hive ends the search: the log has one open, one query and one
    // close, and the user's hive is not opened even though it holds an entry.
    EXPECT_EQ(sim::calls(), (vector<Call>{{"RegOpenKeyExW", "HKLM", DEFAULT_ICON_E, "0x20019"},
                                          {"RegQueryValueExW", "HKLM\\" + DEFAULT_ICON_E, ""},
                                          {"RegCloseKey", "HKLM\\" + DEFAULT_ICON_E}}));
    // The documented per-user key is read last.
    sim::registry_set(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\G\\DefaultIcon", "", "g.ico,0");
    EXPECT_EQ(winsvc::reg_get_drive_icon("G:"), "g.ico,0");
    // A key without the value counts as no entry in that hive.
    sim::registry_set(os::Hive::local_machine, DEFAULT_ICON_E, "other", "x");
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\F\\DefaultIcon", "other", "x");
    EXPECT_EQ(winsvc::reg_get_drive_icon("F"), std::nullopt);
}

TEST_F(DriveServices, RemovesDefaultIconThenTheLetterKeyInEveryPlace) {
    winsvc::reg_set_drive_icon("E:\\", "a.ico");
    // These two extra subkeys make the letter key non-empty in both user places, while the
    // machine's letter key holds only DefaultIcon and can go completely.
    sim::registry_set(os::Hive::current_user, winsvc::REG_BASE + "\\E\\Keep", "", "x");
    sim::registry_set(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\E\\DefaultLabel", "", "Stick");
    sim::clear_calls();

    EXPECT_EQ(winsvc::reg_remove_drive_icon("E:\\"), vector<std::string>{});

    EXPECT_FALSE(sim::registry_key_exists(os::Hive::local_machine, winsvc::REG_BASE + "\\E"));
    EXPECT_TRUE(sim::registry_key_exists(os::Hive::local_machine, winsvc::REG_BASE));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, DEFAULT_ICON_E));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, USER_DRIVES_E));
    // Keys that hold more than our entry stay, and so do the keys above them.
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, winsvc::REG_BASE + "\\E\\Keep", ""), "x");
    EXPECT_EQ(sim::registry_get(os::Hive::current_user, winsvc::REG_USER_DRIVES + "\\E\\DefaultLabel", ""),
              "Stick");
    // DefaultIcon must go before its letter key, because RegDeleteKeyW does not delete a key that
    // still has subkeys. For the same reason the letter key's deletion is simply tried in each
    // place: it fails where Keep or DefaultLabel remains, and that failure is not reported in the
    // returned list.
    EXPECT_EQ(sim::calls(), (vector<Call>{{"RegDeleteKeyW", "HKLM", DEFAULT_ICON_E},
                                          {"RegDeleteKeyW", "HKLM", winsvc::REG_BASE + "\\E"},
                                          {"RegDeleteKeyW", "HKCU", DEFAULT_ICON_E},
                                          {"RegDeleteKeyW", "HKCU", winsvc::REG_BASE + "\\E"},
                                          {"RegDeleteKeyW", "HKCU", USER_DRIVES_E},
                                          {"RegDeleteKeyW", "HKCU", winsvc::REG_USER_DRIVES + "\\E"}}));
    EXPECT_EQ(winsvc::reg_remove_drive_icon("E:\\"), vector<std::string>{});  // nothing left: quiet

    // A standard user: the machine hive refuses and keeps its entry, the user's own go.
    winsvc::reg_set_drive_icon("E:\\", "a.ico");
    sim::set_admin(false);
    // A refusal is returned as text, not thrown, and it does not stop the work on the user's two
    // places. The list holds a single message for the machine's entry.
    EXPECT_EQ(
        winsvc::reg_remove_drive_icon("E:\\"),
        vector<std::string>{"RegDeleteKeyW 'HKEY_LOCAL_MACHINE\\" + DEFAULT_ICON_E + "': Access is denied."});
    EXPECT_TRUE(sim::registry_key_exists(os::Hive::local_machine, DEFAULT_ICON_E));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, DEFAULT_ICON_E));
    EXPECT_FALSE(sim::registry_key_exists(os::Hive::current_user, USER_DRIVES_E));
}

// Narrows the log to the calls that touch the volume, so other calls made during an eject do not
// disturb the comparison. GetLastError is kept because its place in the order matters.
vector<Call> volume_calls() {
    vector<Call> out;
    for (const Call& c : sim::calls())
        if (c[0] == "CreateFileW" || c[0] == "DeviceIoControl" || c[0] == "GetLastError" ||
            c[0] == "CloseHandle")
            out.push_back(c);
    return out;
}

TEST_F(DriveServices, EjectsThroughTheVolumeHandle) {
    sim::add_drive({.letter = 'E'});
    const struct {
        // Maps a control code to the error it fails with; codes not listed succeed. In the last
        // case the lock fails with 5 and the eject with 1117, and the message must carry 1117, the
        // error of the eject itself.
        std::map<std::uint32_t, unsigned long> failing;
        bool ok;
        const char* message;
    } cases[] = {
        {{}, true, "Ejected!"},
        {{{0x2D4808, 5}}, false, "Eject failed (code 5)"},
        {{{0x90018, 5}, {0x90020, 50}}, true, "Ejected!"},  // lock and dismount refused: the eject still goes
        {{{0x90018, 5}, {0x2D4808, 1117}}, false, "Eject failed (code 1117)"},
    };
    for (const auto& c : cases) {
        sim::script_volume('E', {.failing_codes = c.failing});
        sim::clear_calls();
        for (const char* drive : {"E:\\", "e"}) {
            EXPECT_EQ(winsvc::safe_eject(drive), std::make_pair(c.ok, std::string(c.message)));
            // The volume handle has to be closed after a failed eject as well as after a
            // successful one.
            EXPECT_EQ(sim::open_handle_count(), 0);
        }
        // All four control requests are expected in every case, since a refused early one does not
        // end the sequence. GetLastError is expected only when the eject request fails, and before
        // CloseHandle, which could replace the error code.
        vector<Call> expected = {{"CreateFileW", "\\\\.\\E:", "0xc0000000", "0x3", "0x3", "0x20000000"},
                                 {"DeviceIoControl", "0x90018"},
                                 {"DeviceIoControl", "0x90020"},
                                 {"DeviceIoControl", "0x2d4804"},
                                 {"DeviceIoControl", "0x2d4808"}};
        if (!c.ok) expected.push_back({"GetLastError"});  // read before anything else
        expected.push_back({"CloseHandle"});
        const vector<Call> once = expected;
        // The loop above ejects twice, once for each spelling of the drive, so the same sequence
        // must appear two times in a row.
        expected.insert(expected.end(), once.begin(), once.end());
        EXPECT_EQ(volume_calls(), expected);
    }
}

const Call POWERSHELL = {
    "run", sim::POWERSHELL, "-NoProfile", "-Command",
    "(New-Object -comObject Shell.Application).Namespace(17).ParseName('E:').InvokeVerb('Eject')"};

TEST_F(DriveServices, FallsBackToPowerShellWhenTheVolumeCannotBeOpened) {
    sim::add_drive({.letter = 'E'});
    sim::script_volume('E', {.opens = false});
    // The exit code alone decides success. On failure the message is the tool's error output with
    // its line ends kept, even when it is empty, but a byte that is not valid UTF-8 is dropped:
    // "bad \xFF byte" becomes "bad  byte" with two spaces.
    const struct {
        int exit_code;
        std::string err;
        bool ok;
        std::string message;
    } cases[] = {
        {0, "", true, "Ejected via PowerShell"},
        {1, "Exception calling \"InvokeVerb\"\r\nAt line:1 char:1\r\n", false,
         "Exception calling \"InvokeVerb\"\r\nAt line:1 char:1\r\n"},
        {1, "", false, ""},
        {1, "bad \xFF byte", false, "bad  byte"},
    };
    for (const auto& c : cases) {
        sim::script_powershell({.exit_code = c.exit_code, .err = c.err});
        sim::clear_calls();
        EXPECT_EQ(winsvc::safe_eject("E:"), std::make_pair(c.ok, c.message));
        EXPECT_EQ(sim::calls("run"), vector<Call>{POWERSHELL});
        // The volume was not opened, so there is no handle, and closing an invalid one would show
        // up here.
        EXPECT_TRUE(sim::calls("CloseHandle").empty());
    }
}

TEST_F(DriveServices, PowerShellThatCannotStartOrHangsIsAFailure) {
    sim::add_drive({.letter = 'E'});
    sim::script_volume('E', {.opens = false});

    sim::script_powershell({.hang = true});
    const double start = sim::clock();
    EXPECT_THROW(winsvc::safe_eject("E:\\"), os::ToolTimedOut);
    // The wait is measured on the simulated clock, so the 15 second limit is checked without
    // really waiting. Both failures in this test reach the caller as exceptions, unlike a tool
    // that ran and returned an error code.
    EXPECT_NEAR(sim::clock() - start, 15.0, 1e-6);

    sim::set_tool_missing("powershell", true);
    EXPECT_THROW(winsvc::safe_eject("E:\\"), os::ToolNotStarted);
}

}  // namespace
