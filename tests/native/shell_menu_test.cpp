// The right-click menu entries in the user's own classes: exactly these keys and values, removed
// again without touching anything beside them, and a status that notices a moved program.
#include "winsvc/shell_menu.h"

#include <gtest/gtest.h>

#include <cctype>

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

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The registry calls that created, changed or deleted `key` or anything below it.
std::vector<sim::Call> changes_to(const std::string& key) {
    const std::string path = lower("HKCU\\" + classes(key));
    std::vector<sim::Call> out;
    for (const sim::Call& call : sim::calls()) {
        std::string at;
        if (call[0] == "RegSetValueExW")
            at = lower(call[1]);
        else if (call[0] == "RegCreateKeyExW" || call[0] == "RegDeleteKeyW")
            at = lower(call[1] + "\\" + call[2]);
        else
            continue;
        if (at == path || at.starts_with(path + "\\")) out.push_back(call);
    }
    return out;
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
        // Any number of folders selected: the programs started for them gather in one window.
        std::optional<std::string> multi_select;
    };
    for (const Entry& e : {Entry{"Directory\\shell\\Brisvale", " --folder \"%V\"", "Player"},
                           Entry{"Directory\\Background\\shell\\Brisvale", " --folder \"%V\"", "Player"},
                           Entry{"Drive\\shell\\Brisvale", " --drive \"%V\"", std::nullopt}}) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(value(e.key), "Change icon with Brisvale");
        EXPECT_EQ(value(e.key, "Icon"), PROGRAM + ",0");
        EXPECT_EQ(value(e.key, "MultiSelectModel"), e.multi_select);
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

// Another program's "Brisvale" key, in any of the places, with a command or only a text: install
// and uninstall leave it exactly as it was and do the other places; status says whose it is.
TEST_F(ShellMenuTest, AnotherProgramsKeyIsLeftAsItWas) {
    struct Foreign {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;  // of the key itself
        std::optional<std::string> command;
        std::string whose;
    };
    const std::vector<Foreign> kinds{
        {"another program's command",
         {{"", "Other entry"}, {"Icon", "other.exe,0"}},
         "\"C:\\Other\\other.exe\" --x \"%V\"",
         "(\"C:\\Other\\other.exe\" --x \"%V\")"},
        // Not our file name, though it ends with it.
        {"a look-alike program",
         {{"", "Old"}},
         "\"C:\\Other\\old-brisvale.exe\" --folder \"%V\"",
         "(\"C:\\Other\\old-brisvale.exe\" --folder \"%V\")"},
        {"no command, a text",
         {{"", "Other entry"}, {"MUIVerb", "Other"}},
         std::nullopt,
         "(no command, shown as \"Other entry\")"},
    };
    for (const winsvc::ShellMenuPlace& place : winsvc::SHELL_MENU_PLACES) {
        for (const Foreign& kind : kinds) {
            SCOPED_TRACE(place.key + ": " + kind.name);
            SetUp();
            for (const auto& [name, data] : kind.values)
                sim::registry_set(Hive::current_user, classes(place.key), name, data);
            if (kind.command)
                sim::registry_set(Hive::current_user, classes(place.key + "\\command"), "", *kind.command);
            const auto as_planted = [&] {
                for (const auto& [name, data] : kind.values) EXPECT_EQ(value(place.key, name), data) << name;
                EXPECT_EQ(value(place.key, "BrisvaleCreatedKeys"), std::nullopt);
                EXPECT_EQ(value(place.key + "\\command"), kind.command);
                EXPECT_EQ(exists(place.key + "\\command"), kind.command.has_value());
                EXPECT_TRUE(changes_to(place.key).empty());
            };
            const std::string line =
                place.key + " belongs to another program " + kind.whose + "; left alone.";

            const winsvc::ShellMenuChange installed = winsvc::install_shell_menu(PROGRAM);
            EXPECT_EQ(installed.entries, 2);
            ASSERT_EQ(installed.left_alone.size(), 1u);
            EXPECT_EQ(installed.left_alone[0].key, place.key);
            EXPECT_EQ(winsvc::shell_menu_left_alone(installed.left_alone[0]), line);
            as_planted();
            for (const winsvc::ShellMenuPlace& ours : winsvc::SHELL_MENU_PLACES) {
                if (ours.key == place.key) continue;
                EXPECT_EQ(value(ours.key + "\\command"), winsvc::shell_menu_command(PROGRAM, ours.option));
            }
            EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()),
                      "Installed for " + PROGRAM + " in 2 of 3 places.\n" + line);

            const winsvc::ShellMenuChange removed = winsvc::uninstall_shell_menu();
            EXPECT_EQ(removed.entries, 2);
            ASSERT_EQ(removed.left_alone.size(), 1u);
            as_planted();
            EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Not installed.\n" + line);
        }
    }
}

TEST_F(ShellMenuTest, WhereEveryPlaceIsAnotherProgramsNothingIsWritten) {
    for (const winsvc::ShellMenuPlace& place : winsvc::SHELL_MENU_PLACES)
        sim::registry_set(Hive::current_user, classes(place.key + "\\command"), "", "other.exe");
    sim::clear_calls();
    const winsvc::ShellMenuChange change = winsvc::install_shell_menu(PROGRAM);
    EXPECT_EQ(change.entries, 0);
    EXPECT_EQ(change.left_alone.size(), 3u);
    EXPECT_TRUE(sim::calls("RegSetValueExW").empty());
    EXPECT_TRUE(sim::calls("RegCreateKeyExW").empty());
    EXPECT_EQ(winsvc::uninstall_shell_menu().entries, 0);
    EXPECT_TRUE(sim::calls("RegDeleteKeyW").empty());
}

// Ours without the record (a copy of the program elsewhere, its name in another case) or with only
// the record (a key left half-written): rewritten for the program, and removed.
TEST_F(ShellMenuTest, OurKeysAreRewrittenWhereverTheProgramWas) {
    sim::registry_set(Hive::current_user, classes("Drive\\shell\\Brisvale\\command"), "",
                      "\"E:\\Old Copy\\BrisVale.EXE\" --drive \"%V\"");
    sim::registry_set(Hive::current_user, classes("Directory\\shell\\Brisvale"), "BrisvaleCreatedKeys", "");
    const winsvc::ShellMenuStatus before = winsvc::shell_menu_status();
    EXPECT_EQ(before.installed, 1);
    EXPECT_TRUE(before.others.empty());
    const winsvc::ShellMenuChange change = winsvc::install_shell_menu(PROGRAM);
    EXPECT_EQ(change.entries, 3);
    EXPECT_TRUE(change.left_alone.empty());
    EXPECT_EQ(value("Drive\\shell\\Brisvale\\command"), "\"" + PROGRAM + "\" --drive \"%V\"");
    EXPECT_EQ(value("Directory\\shell\\Brisvale\\command"), "\"" + PROGRAM + "\" --folder \"%V\"");
    // An entry written before it took any number of folders takes them now.
    EXPECT_EQ(value("Directory\\shell\\Brisvale", "MultiSelectModel"), "Player");
    EXPECT_EQ(winsvc::uninstall_shell_menu().entries, 3);
    EXPECT_FALSE(exists("Drive\\shell\\Brisvale"));
    EXPECT_FALSE(exists("Directory\\shell\\Brisvale"));
}

}  // namespace
