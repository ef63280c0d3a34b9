// The installer's record and tree-removal decisions, as pure logic: which
// paths lie below a folder, which SIDs an install can have made, which
// service command lines, shortcuts and folders are this install's, and
// which tree entries the removal enters.
#include <gtest/gtest.h>
#include <string>
#include "record_rules.h"

using namespace zcsteps;

// Checks path, SID, command line and attribute decisions on literal values, without opening a
// file, a registry key or a service. The path tests come first, since the service, shortcut and
// folder tests after them expect the same tolerance for case. The last test covers the text form
// of the record: its lines, the key name made from a target, and the stop point's number.
TEST(RecordRules, PathBelowAFolder) {
    struct Case {
        const char *path, *folder;
        bool below;
    } cases[] = {
        {"C:\\t\\a.txt", "C:\\t", true},
        {"\\\\?\\C:\\T\\var\\x", "c:\\t\\", true},          // a final path, another case
        {"C:\\t/a", "C:\\t", true},
        {"C:\\a", "C:\\", true},
        {"\\\\?\\UNC\\srv\\share\\t\\f", "\\\\srv\\share\\t", true},
        {"C:\\t", "C:\\t", false},                            // the folder itself
        {"C:\\t\\", "C:\\t", false},
        {"C:\\tx\\a", "C:\\t", false},                        // a sibling with the same start
        {"C:\\t\\..\\x", "C:\\t", false},
        {"C:\\t\\.\\x", "C:\\t", false},
        {"C:\\t\\\\x", "C:\\t", false},
        {"\\\\?\\C:\\outside\\x", "C:\\t", false},
        {"", "C:\\t", false},
        {"C:\\t\\a", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(path_below(c.path, c.folder), c.below) << c.path << " below " << c.folder;
    EXPECT_TRUE(same_path("\\\\?\\C:\\Zelcor\\", "c:\\zelcor"));
    // The whole path has to match; a shared beginning is not enough.
    EXPECT_FALSE(same_path("C:\\Zelcor", "C:\\Zelcor2"));
}

TEST(RecordRules, OnlyAccountsAnInstallCanHaveMade) {
    struct Case {
        const char *sid;
        bool created;
    } cases[] = {
        {"S-1-5-21-1-2-3-1000", true},
        {"S-1-5-21-3623811015-3361044348-30300820-1013", true},
        {"S-1-5-21-1-2-3-500", false},            // the built-in Administrator
        {"S-1-5-21-1-2-3-512", false},            // Domain Admins
        {"S-1-5-32-544", false},                  // BUILTIN\Administrators
        {"S-1-1-0", false},
        {"S-1-5-18", false},
        {"S-1-5-21-1-2-1000", false},
        {"S-1-5-21-1-2-3-4-1000", false},
        {"S-1-5-21-1-2-3-x", false},
        {"S-1-5-21-1-2-3-", false},
        {"S-1-5-21-1-2-3-99999999999", false},
        {"", false},
    };
    // An accepted SID has exactly three numbers between S-1-5-21 and the last one. Windows gives
    // new accounts last numbers from 1000 up, so 500 and 512 are refused, and 99999999999 is
    // refused as it does not fit in 32 bits.
    for (const Case &c : cases) EXPECT_EQ(created_account_sid(c.sid), c.created) << c.sid;
}

TEST(RecordRules, ServiceProgramInTheTarget) {
    EXPECT_TRUE(image_path_is("\"C:\\Program Files\\Z\\bin\\vozirov.exe\"", "C:\\Program Files\\Z", "bin\\vozirov.exe"));
    EXPECT_TRUE(image_path_is("c:\\z\\BIN\\vozirov.exe", "C:\\Z\\", "bin\\vozirov.exe"));
    EXPECT_FALSE(image_path_is("C:\\other\\bin\\vozirov.exe", "C:\\Z", "bin\\vozirov.exe"));
    // The command line must be the program and nothing more; an added argument already makes it a
    // different service.
    EXPECT_FALSE(image_path_is("C:\\Z\\bin\\vozirov.exe -x", "C:\\Z", "bin\\vozirov.exe"));
    // Without a target nothing matches. Plain joining would give "" + "\" + "bin\vozirov.exe",
    // exactly the path passed here.
    EXPECT_FALSE(image_path_is("\\bin\\vozirov.exe", "", "bin\\vozirov.exe"));
}

TEST(RecordRules, ShortcutsAndFoldersOnlyOfTheRecordedMenus) {
    const std::string p = "C:\\ProgramData\\Start Menu\\Programs";
    // The second menu lies inside the first, yet each has to be recorded itself: "Zelcor\sub" is
    // below a recorded menu and its shortcut is still refused.
    const std::vector<std::string> menus = {p + "\\Zelcor", p + "\\Zelcor\\Administration"};
    struct Case {
        std::string path;
        bool shortcut, folder;
    } cases[] = {
        {p + "\\Zelcor\\Zelcor Admin.lnk", true, false},
        {p + "\\zelcor\\administration\\Doctor.LNK", true, false},
        {p + "\\Zelcor\\sub\\a.lnk", false, false},
        {p + "\\Other\\a.lnk", false, false},
        {p + "\\Zelcor\\a.exe", false, false},
        {p + "\\Zelcor\\..\\a.lnk", false, false},
        {p + "\\Zelcor", false, true},
        {p + "\\Zelcor\\Administration", false, true},
        {p + "\\Other", false, false},
        {p, false, false},
        {"C:\\Zelcor", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shortcut_allowed(c.path, menus), c.shortcut) << c.path;
        // The third argument is the programs folder, the limit for what may be removed; the folder
        // itself is refused as well.
        EXPECT_EQ(folder_allowed(c.path, menus, p), c.folder) << c.path;
    }
    // A recorded menu folder outside the programs folder allows nothing.
    EXPECT_FALSE(folder_allowed("C:\\Windows", {"C:\\Windows\\System32"}, p));
}

// 0x10 marks a directory and 0x400 a reparse point, so 0x410 is both. The reparse bit has to win:
// entering such a folder would carry the removal into whatever the link points to.
TEST(RecordRules, LinksAreLeaves) {
    EXPECT_EQ(tree_entry(0x10), TreeEntry::Folder);
    EXPECT_EQ(tree_entry(0x410), TreeEntry::Leaf);      // a junction or a folder link
    EXPECT_EQ(tree_entry(0x400), TreeEntry::Leaf);      // a file link
    EXPECT_EQ(tree_entry(0x20), TreeEntry::Leaf);
}

TEST(RecordRules, LinesKeyNamesAndTheStopPoint) {
    RecordLine l = parse_record_line("doctor-previous\t7.0\tC:\\Z\\zcdoc.dll");
    EXPECT_EQ(l.kind, "doctor-previous");
    ASSERT_EQ(l.fields.size(), 2u);
    EXPECT_EQ(l.field(1), "C:\\Z\\zcdoc.dll");
    // Asking past the last field gives an empty string, so a short line can be read without
    // checking its length first.
    EXPECT_EQ(l.field(2), "");
    // Formatting reverses parsing exactly, tabs included.
    EXPECT_EQ(format_record_line(l.kind, l.fields), "doctor-previous\t7.0\tC:\\Z\\zcdoc.dll");
    EXPECT_TRUE(parse_record_line("alone").fields.empty());

    // Backslashes become slashes because a backslash separates levels in a registry path; lower
    // case and the dropped trailing separator give one target one name.
    EXPECT_EQ(record_key_name("C:\\Zelcor\\"), "c:/zelcor");
    // An empty name means the target cannot have a key, as with the control character and the
    // 203-character path below.
    EXPECT_EQ(record_key_name(""), "");
    EXPECT_EQ(record_key_name("C:\\a\tb"), "");
    EXPECT_EQ(record_key_name("C:\\" + std::string(200, 'x')), "");

    EXPECT_EQ(stop_point("12"), 12u);
    // The whole text must be a number in range: "12a" gives 0, not 12, and the value too large for
    // 32 bits gives 0 rather than a wrapped number.
    for (const char *bad : {"", "x", "12a", "-1", "99999999999"}) EXPECT_EQ(stop_point(bad), 0u) << bad;
    // A null pointer is valid input and gives 0, the same as unusable text.
    EXPECT_EQ(stop_point(nullptr), 0u);
}
