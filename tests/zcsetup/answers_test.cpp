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
