// The unattended installer's answers file: keys, lists, defaults and the
// lines it refuses.
#include <gtest/gtest.h>
#include "answers.h"

using zcsetup::Answers;
using zcsetup::parse_answers;

namespace {

struct Parsed {
    Answers a;
    std::vector<std::string> errors;
    bool ok;
};

Parsed parse(const std::string &text) {
    Parsed p;
    p.ok = parse_answers(text, &p.a, &p.errors);
    return p;
}

} // namespace

TEST(Answers, DefaultsWhenEmpty) {
    Parsed p = parse("");
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.a.all_components);
    EXPECT_TRUE(p.a.all_shortcuts);
    EXPECT_EQ(p.a.group, "zelcor");
    EXPECT_EQ(p.a.fallback_group, "BUILTIN\\Administrators");
    EXPECT_EQ(p.a.start_menu_folder, "Zelcor");
    EXPECT_TRUE(p.a.account.empty());
    EXPECT_FALSE(p.a.has_password);
    EXPECT_TRUE(p.a.services);
    EXPECT_FALSE(parse("services=No\n").a.services);
}

TEST(Answers, IniAndPlainFormsGiveTheSameAnswers) {
    const char *ini =
        "\xEF\xBB\xBF; written by hand\r\n"
        "[install]\r\n"
        "Components = Zelcor programs , Sample data,\r\n"
        "shortcuts=none\r\n"
        "[accounts]\r\n"
        "group = \"zc users\"\r\n"
        "account = .\\zcsvc\r\n"
        "password = \" two words \"\r\n";
    const char *plain =
        "# the same, without sections\n"
        "components=Zelcor programs,Sample data\n"
        "SHORTCUTS = None\n"
        "group=\"zc users\"\n"
        "account=.\\zcsvc\n"
        "password=\" two words \"\n";
    for (const char *text : {ini, plain}) {
        Parsed p = parse(text);
        ASSERT_TRUE(p.ok) << text << (p.errors.empty() ? "" : p.errors[0]);
        EXPECT_FALSE(p.a.all_components);
        EXPECT_EQ(p.a.components, (std::vector<std::string>{"Zelcor programs", "Sample data"}));
        EXPECT_FALSE(p.a.all_shortcuts);
        EXPECT_TRUE(p.a.shortcuts.empty());
        EXPECT_EQ(p.a.group, "zc users");
        EXPECT_EQ(p.a.account, ".\\zcsvc");
        ASSERT_TRUE(p.a.has_password);
        EXPECT_EQ(p.a.password, " two words ");
        EXPECT_TRUE(zcsetup::contains_name(p.a.components, "SAMPLE DATA"));
    }
}

TEST(Answers, EmptyPasswordIsAnAnswer) {
    Parsed p = parse("password=\n");
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.a.has_password);
    EXPECT_EQ(p.a.password, "");
}

TEST(Answers, RefusedLinesNameTheirLineAndNeverThePassword) {
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {"colour = red\n", "line 1: unknown key \"colour\""},
        {"services = maybe\n", "line 1: \"services\" is yes or no"},
        {"\n\njust words\n", "line 3: not a key = value line"},
        {"[install\n", "line 1: a section header without its closing ]"},
        {"group=a\ngroup=b\n", "line 2: \"group\" is given twice"},
        {"group=\n", "line 1: \"group\" needs a value"},
        {"account=zcsvc\n", "line 1: the account must be DOMAIN\\user (\".\\user\" for this machine)"},
        {"account=.\\a\\b\n", "line 1: the account must be DOMAIN\\user (\".\\user\" for this machine)"},
        {"account=\\zcsvc\n", "line 1: the account must be DOMAIN\\user (\".\\user\" for this machine)"},
        {"start_menu_folder=..\\..\\Startup\n", "line 1: \"start_menu_folder\" must be a folder below"},
        {"start_menu_folder=C:\\Windows\n", "line 1: \"start_menu_folder\" must be a folder below"},
        {"admin_start_menu_folder=\\Zelcor\n", "line 1: \"admin_start_menu_folder\" must be a folder below"},
        {"start_menu_folder=Zelcor\\\\Admin\n", "line 1: \"start_menu_folder\" must be a folder below"},
        {"group=" + std::string(260, 'g') + "\n", "line 1: the value of \"group\" is longer than 259"},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        ASSERT_EQ(p.errors.size(), 1u) << c.text;
        EXPECT_EQ(p.errors[0].compare(0, std::string(c.error).size(), c.error), 0)
            << c.text << " gave " << p.errors[0];
    }
    // A long password is refused without being shown.
    std::string secret(1024, 's');
    Parsed p = parse("password=" + secret + "\n");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].find("sss"), std::string::npos);
    EXPECT_FALSE(p.a.has_password);
}

TEST(Answers, GoodLinesStillCountBesideBadOnes) {
    Parsed p = parse("nonsense\nfallback_group=Power Users\nstart_menu_folder=Orvent\\Zelcor 7\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.a.fallback_group, "Power Users");
    EXPECT_EQ(p.a.start_menu_folder, "Orvent\\Zelcor 7");
}

TEST(Answers, PathsThatStayBelowTheirFolder) {
    // The uninstall list and the start-menu folders: only paths below.
    for (const char *ok : {"zcadmin.exe", "resdll\\varuzav_en.rsc", "var/cache", "a..b\\c."})
        EXPECT_TRUE(zcsetup::stays_below(ok)) << ok;
    for (const char *bad : {"", "..\\..\\Windows\\x.dll", "var\\..\\..\\x", "\\\\server\\share",
                            "C:\\Windows", "\\Windows", "/etc", "a\\\\b", "a\\.\\b", "a\\"})
        EXPECT_FALSE(zcsetup::stays_below(bad)) << bad;
}

TEST(Answers, SplitAccountAndLists) {
    std::string d, u;
    ASSERT_TRUE(zcsetup::split_account(".\\zcsvc", &d, &u));
    EXPECT_EQ(d, ".");
    EXPECT_EQ(u, "zcsvc");
    EXPECT_FALSE(zcsetup::split_account("zcsvc\\", &d, &u));
    EXPECT_EQ(zcsetup::split_list(" a ,, b,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(zcsetup::split_list(" , ").empty());
}

TEST(Answers, FolderChecksNameTheProblem) {
    struct Case {
        const char *folder;
        const char *why;     // empty: accepted
    } cases[] = {
        {"Zelcor", ""},
        {"Orvent\\Zelcor 7.1", ""},
        {"Zelcor\\", "a trailing separator"},
        {"Zelcor*", "the character * in \"Zelcor*\""},
        {"Zel?cor", "the character ? in"},
        {"Zel/cor", "the character / in"},
        {"Ze|cor\\Admin", "the character | in"},
        {" Zelcor", "leading or trailing spaces in the folder name \" Zelcor\""},
        {"Zelcor \\Admin", "leading or trailing spaces in the folder name \"Zelcor \""},
        {"Zelcor\\Admin.", "a trailing dot in the folder name \"Admin.\""},
        {"Zelcor\\\\Admin", "an empty folder name"},
        {"..\\Startup", "a \"..\" step"},
        {"C:\\Windows", "a drive (\"C:\")"},
        {"\\Zelcor", "a leading separator"},
        {"Zelcor\\nul.txt", "\"nul.txt\" is a device name"},
        {"COM3", "\"COM3\" is a device name"},
        {"Zel\tcor", "a control character"},
    };
    for (const Case &c : cases) {
        std::string why = zcsetup::check_folder(c.folder);
        if (!*c.why) {
            EXPECT_EQ(why, "") << c.folder;
            continue;
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << c.folder << " gave \"" << why << "\"";
    }
    // The answers file names the key, the line and the problem; a quoted
    // value keeps the spaces that are then refused.
    Parsed p = parse("\nadmin_start_menu_folder = \"Zelcor\\Admin \"\n");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], "line 2: \"admin_start_menu_folder\" must be a folder below the start menu: "
                           "leading or trailing spaces in the folder name \"Admin \"");
}

TEST(Answers, TargetMustBeAFullPathToAFolder) {
    struct Case {
        const char *target;
        const char *why;     // empty: accepted
    } cases[] = {
        {"C:\\Zelcor", ""},
        {"c:\\Program Files\\Zelcor\\", ""},
        {"\\\\server\\share\\Zelcor", ""},
        {"", "the target must be a full path"},
        {"Zelcor", "the target must be a full path"},
        {"..\\Zelcor", "the target must be a full path"},
        {"C:Zelcor", "the target must be a full path"},
        {"\\Zelcor", "the target must be a full path"},
        {"C:/Zelcor", "the target must be a full path"},
        {"C:\\", "not the drive's root C:\\"},
        {"D:\\\\", "not the drive's root D:\\"},
        {"\\\\server\\share", "not the share's root"},
        {"\\\\server\\share\\", "not the share's root"},
        {"\\\\server", "names no share"},
        {"\\\\?\\C:\\Zelcor", "not a device"},
        {"\\\\.\\pipe\\x", "not a device"},
        {"C:\\Zel*cor", "the character * in"},
        {"C:\\Zelcor \\bin", "leading or trailing spaces"},
        {"C:\\a\\..\\Windows", "a \"..\" step"},
        {"C:\\Zelcor\\con", "device name"},
    };
    for (const Case &c : cases) {
        std::string why = zcsetup::check_target(c.target);
        if (!*c.why) {
            EXPECT_EQ(why, "") << c.target;
            continue;
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << c.target << " gave \"" << why << "\"";
    }
}

TEST(Answers, DevicesAreNoAnswersFile) {
    for (const char *dev : {"NUL", "nul", "CON", "C:\\answers\\aux.ini", "prn.txt", "LPT1", "com9.cfg",
                            "conout$", "\\\\.\\C:", "NUL ", "D:nul"})
        EXPECT_TRUE(zcsetup::is_device_path(dev)) << dev;
    for (const char *file : {"answers.ini", "C:\\null\\a.ini", "console.ini", "com10", "lpt0", "C:\\nul\\a.ini"})
        EXPECT_FALSE(zcsetup::is_device_path(file)) << file;
}

TEST(Answers, ChoicesAgainstTheCatalogue) {
    zcsetup::Catalogue cat;
    cat.components = {"Zelcor programs", "Configuration doctor", "Sample data"};
    cat.shortcuts = {{"Zelcor Admin", "Zelcor programs"}, {"Sample Data", "Sample data"}};
    struct Case {
        const char *text;
        std::vector<std::string> problems;     // each a part of one text, in order
    } cases[] = {
        {"", {}},
        {"components = zelcor programs, sample data\nshortcuts = sample data\n", {}},
        {"components = Zelcor programs\n", {}},     // the sample shortcut is greyed, not an error
        {"components = Zelcor programs, Docs\n",
         {"unknown component \"Docs\" (the components are Zelcor programs, Configuration doctor, Sample data)"}},
        {"components = none\n", {"\"Zelcor programs\" is needed by every install (components = none leaves it out)"}},
        {"components = Sample data\n", {"\"Zelcor programs\" is needed by every install and is not among"}},
        {"shortcuts = Zelcor Admin, Desktop\n", {"unknown shortcut \"Desktop\""}},
        {"components = Zelcor programs\nshortcuts = Sample Data\n",
         {"the shortcut \"Sample Data\" belongs to the component \"Sample data\", which is not among the components"}},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << c.text;
        std::vector<std::string> got = zcsetup::check_choices(p.a, cat);
        ASSERT_EQ(got.size(), c.problems.size()) << c.text << (got.empty() ? "" : got[0]);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NE(got[i].find(c.problems[i]), std::string::npos) << c.text << " gave " << got[i];
    }
}
