// The right-click menu entries in the real registry of the suite's Wine: written, read back with
// the registry functions, and removed without touching a neighbour.
#include "winsvc/shell_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os.h"

namespace {

// Runs the menu installer and uninstaller on the current user's classes and checks the outcome by
// direct registry calls. Each test plants another program's key, installs, compares, uninstalls,
// and expects the planted key to remain. Both work on the same Brisvale keys with no fixture to
// clean up, so each has to delete what it planted. value() gives nullopt for a missing key and a
// missing value alike.
std::optional<std::string> value(const std::string& key, const std::string& name = "") {
    try {
        const os::RegKey k =
            os::reg_open_key(os::Hive::current_user, winsvc::CLASSES + "\\" + key, os::key_read);
        std::optional<std::string> v;
        // Caught here so that a missing value doesn't skip closing the key.
        try {
            v = os::reg_query_string(k, name);
        } catch (const os::Error&) {
        }
        os::reg_close_key(k);
        return v;
    } catch (const os::Error&) {
        return std::nullopt;
    }
}

// Needed beside value(), whose nullopt can't tell a missing key from one that lacks the value
// asked for.
bool exists(const std::string& key) {
    try {
        os::reg_close_key(
            os::reg_open_key(os::Hive::current_user, winsvc::CLASSES + "\\" + key, os::key_read));
        return true;
    } catch (const os::Error&) {
        return false;
    }
}

TEST(ShellMenu, InstallReadBackAndUninstallInTheRealRegistry) {
    std::string program = std::string("Z:") + BRISVALE_EXE;
    std::replace(program.begin(), program.end(), '/', '\\');
    // A neighbour of another program's under the drive class.
    os::reg_close_key(os::reg_create_key(os::Hive::current_user,
                                         winsvc::CLASSES + "\\Drive\\shell\\Scan\\command", os::key_write));

    winsvc::install_shell_menu(program);
    EXPECT_EQ(value("Directory\\shell\\Brisvale"), "Change icon with Brisvale");
    EXPECT_EQ(value("Directory\\Background\\shell\\Brisvale", "Icon"), program + ",0");
    // The quotes keep a path with spaces one argument, both for the program and for what the shell
    // puts in place of %V.
    EXPECT_EQ(value("Drive\\shell\\Brisvale\\command"), "\"" + program + "\" --drive \"%V\"");
    EXPECT_EQ(value("Directory\\shell\\Brisvale\\command"), "\"" + program + "\" --folder \"%V\"");
    EXPECT_EQ(value("Directory\\shell\\Brisvale", "MultiSelectModel"), "Player");
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Installed for " + program + ".");

    winsvc::uninstall_shell_menu();
    for (const char* key :
         {"Directory\\shell\\Brisvale", "Directory\\Background\\shell\\Brisvale", "Drive\\shell\\Brisvale"})
        EXPECT_FALSE(exists(key)) << key;
    EXPECT_TRUE(exists("Drive\\shell\\Scan\\command"));
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Not installed.");

    // The command subkey goes first, because a key that still has subkeys is refused deletion.
    os::reg_delete_key(os::Hive::current_user, winsvc::CLASSES + "\\Drive\\shell\\Scan\\command");
    os::reg_delete_key(os::Hive::current_user, winsvc::CLASSES + "\\Drive\\shell\\Scan");
}

// Creates the key if it is missing; an empty name sets its default value.
void set_value(const std::string& key, const std::string& name, const std::string& data) {
    const os::RegKey k =
        os::reg_create_key(os::Hive::current_user, winsvc::CLASSES + "\\" + key, os::key_write);
    os::reg_set_string(k, name, data);
    os::reg_close_key(k);
}

TEST(ShellMenu, AnotherProgramsKeyIsLeftAsItWas) {
    std::string program = std::string("Z:") + BRISVALE_EXE;
    std::replace(program.begin(), program.end(), '/', '\\');
    const std::string other = "Directory\\shell\\Brisvale";
    const std::string command = "\"C:\\Other\\other.exe\" --x \"%V\"";
    // Planted under the very key name the installer uses for folders, so the two collide.
    set_value(other, "", "Other entry");
    set_value(other + "\\command", "", command);
    // Checked after install and again after uninstall; the two nullopt lines show that nothing was
    // added beside the planted values.
    const auto as_planted = [&] {
        EXPECT_EQ(value(other), "Other entry");
        EXPECT_EQ(value(other, "Icon"), std::nullopt);
        EXPECT_EQ(value(other, "BrisvaleCreatedKeys"), std::nullopt);
        EXPECT_EQ(value(other + "\\command"), command);
    };

    const winsvc::ShellMenuChange installed = winsvc::install_shell_menu(program);
    // Of the three places, Directory is taken, which leaves Directory\Background and Drive: 2
    // entries written, 1 left alone.
    EXPECT_EQ(installed.entries, 2);
    // An ASSERT, since the next line indexes the first element.
    ASSERT_EQ(installed.left_alone.size(), 1u);
    EXPECT_EQ(installed.left_alone[0].command, command);
    as_planted();
    EXPECT_EQ(value("Drive\\shell\\Brisvale\\command"), "\"" + program + "\" --drive \"%V\"");

    EXPECT_EQ(winsvc::uninstall_shell_menu().entries, 2);
    as_planted();
    EXPECT_FALSE(exists("Drive\\shell\\Brisvale"));

    os::reg_delete_key(os::Hive::current_user, winsvc::CLASSES + "\\" + other + "\\command");
    os::reg_delete_key(os::Hive::current_user, winsvc::CLASSES + "\\" + other);
}

}  // namespace
