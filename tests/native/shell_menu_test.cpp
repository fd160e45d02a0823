// The right-click menu entries in the user's own classes: exactly these keys and values, removed
// again without touching anything beside them, and a status that notices a moved program.
#include "winsvc/shell_menu.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using os::Hive;

const std::string PROGRAM = "C:\\Program Files\\Brisvale\\brisvale.exe";
const std::string MOVED = "D:\\Tools\\Brisvale ü\\brisvale.exe";

std::string classes(const std::string& key) {
    return winsvc::CLASSES + "\\" + key;
}
std::optional<std::string> value(const std::string& key, const std::string& name = "") {
    return sim::registry_get(Hive::current_user, classes(key), name);
}
bool exists(const std::string& key) {
    return sim::registry_key_exists(Hive::current_user, classes(key));
}

class ShellMenuTest : public testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        // Every user profile has its classes key, and the folder class has an entry of another
        // program's.
        sim::registry_set(Hive::current_user, winsvc::CLASSES, "", "");
        sim::registry_set(Hive::current_user, classes("Directory\\shell\\OtherApp\\command"), "",
                          "other.exe \"%1\"");
        sim::add_drive({.letter = 'D', .type = 3});
        os::create_folders("C:\\Program Files\\Brisvale");
        os::write_file(PROGRAM, "MZ");
    }
};

TEST_F(ShellMenuTest, InstallWritesTheThreeEntriesForTheProgram) {
    winsvc::install_shell_menu(PROGRAM);
    struct Entry {
        const char* key;
        const char* command;
    };
    for (const Entry& e : {Entry{"Directory\\shell\\Brisvale", " --folder \"%V\""},
                           Entry{"Directory\\Background\\shell\\Brisvale", " --folder \"%V\""},
                           Entry{"Drive\\shell\\Brisvale", " --drive \"%V\""}}) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(value(e.key), "Change icon with Brisvale");
        EXPECT_EQ(value(e.key, "Icon"), PROGRAM + ",0");
        EXPECT_EQ(value(std::string(e.key) + "\\command"), "\"" + PROGRAM + "\"" + e.command);
    }
    // Only the keys above the entries that were missing are recorded as ours.
    EXPECT_EQ(value("Directory\\shell\\Brisvale", "BrisvaleCreatedKeys"), "");
    EXPECT_EQ(value("Directory\\Background\\shell\\Brisvale", "BrisvaleCreatedKeys"),
              "Directory\\Background;Directory\\Background\\shell");
    EXPECT_EQ(value("Drive\\shell\\Brisvale", "BrisvaleCreatedKeys"), "Drive;Drive\\shell");
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Installed for " + PROGRAM + ".");
}

TEST_F(ShellMenuTest, UninstallRemovesExactlyWhatInstallMade) {
    winsvc::install_shell_menu(PROGRAM);
    // Installing twice, then for a moved program, changes only the commands; what the first
    // installation made stays recorded.
    winsvc::install_shell_menu(PROGRAM);
    os::create_folders("D:\\Tools\\Brisvale ü");
    os::write_file(MOVED, "MZ");
    winsvc::install_shell_menu(MOVED);
    EXPECT_EQ(value("Drive\\shell\\Brisvale\\command"), "\"" + MOVED + "\" --drive \"%V\"");
    EXPECT_EQ(value("Drive\\shell\\Brisvale", "BrisvaleCreatedKeys"), "Drive;Drive\\shell");

    winsvc::uninstall_shell_menu();
    for (const char* ours : {"Directory\\shell\\Brisvale", "Directory\\Background\\shell\\Brisvale",
                             "Directory\\Background", "Drive\\shell\\Brisvale", "Drive"})
        EXPECT_FALSE(exists(ours)) << ours;
    // The other program's entry and the keys that were there before stay.
    EXPECT_EQ(value("Directory\\shell\\OtherApp\\command"), "other.exe \"%1\"");
    EXPECT_TRUE(exists("Directory\\shell"));
    EXPECT_TRUE(sim::registry_key_exists(Hive::current_user, winsvc::CLASSES));
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Not installed.");
    // Nothing to remove: nothing happens.
    winsvc::uninstall_shell_menu();
}

TEST_F(ShellMenuTest, AKeyWeMadeThatGainedSomeoneElsesEntryStays) {
    winsvc::install_shell_menu(PROGRAM);
    sim::registry_set(Hive::current_user, classes("Drive\\shell\\Scan\\command"), "", "scan.exe %1");
    winsvc::uninstall_shell_menu();
    EXPECT_FALSE(exists("Drive\\shell\\Brisvale"));
    EXPECT_EQ(value("Drive\\shell\\Scan\\command"), "scan.exe %1");
}

TEST_F(ShellMenuTest, StatusNoticesAProgramThatIsNoLongerThere) {
    EXPECT_EQ(winsvc::shell_menu_status().installed, 0);
    winsvc::install_shell_menu(MOVED);  // not there
    const winsvc::ShellMenuStatus status = winsvc::shell_menu_status();
    EXPECT_EQ(status.installed, 3);
    EXPECT_EQ(status.program, MOVED);
    EXPECT_FALSE(status.program_exists);
    EXPECT_EQ(winsvc::shell_menu_report(status),
              "Installed, but it runs " + MOVED + ", which is no longer there: run install again.");
    winsvc::install_shell_menu(PROGRAM);
    sim::registry_set(Hive::current_user, classes("Drive\\shell\\Brisvale\\command"), "", "");
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()),
              "Partly installed (2 of 3 entries) for " + PROGRAM + ": run install again.");
}

}  // namespace
