// The custom actions' pure logic: the data a deferred step gets, and the
// checks of the package's public properties.
#include <gtest/gtest.h>
#include "action_data.h"
#include "install_inputs.h"

using namespace zcmsica;

TEST(ActionData, RoundTripsSeparatorsAndEscapes) {
    ActionData in = {{"target", "C:\\Zelcor\\"},
                     {"password", "a;b=c\\d;;"},
                     {"empty", ""},
                     {"semi;colon=name", "x"}};
    std::string text = encode_action_data(in);
    ActionData out;
    ASSERT_TRUE(decode_action_data(text, &out));
    EXPECT_EQ(out, in);
}

TEST(ActionData, RefusesMalformedText) {
    const char *bad[] = {"a=1",          // no ending ';'
                         "a;",           // no '='
                         "=1;",          // no name
                         "a=1;a=2;",     // a name twice
                         "a=1\\",        // a dangling escape
                         "a=b=c;"};      // an unescaped '=' in a value
    for (const char *t : bad) {
        ActionData out = {{"stale", "x"}};
        EXPECT_FALSE(decode_action_data(t, &out)) << t;
        EXPECT_TRUE(out.empty()) << t;
    }
    ActionData out;
    EXPECT_FALSE(decode_action_data(std::string(kMaxActionData + 1, 'a'), &out));
    EXPECT_TRUE(decode_action_data("", &out));
    EXPECT_TRUE(out.empty());
}

namespace {

ActionData props(const char *target, const char *account = "", const char *services = "yes",
                 const char *shortcuts = "all") {
    return {{"target", target},     {"group", "zelcor"},      {"fallback_group", "BUILTIN\\Administrators"},
            {"account", account},   {"logon_user", "admin"},  {"services", services},
            {"shortcuts", shortcuts}};
}

} // namespace

TEST(InstallInputs, TakesTheDefaultsAndNormalisesTheTarget) {
    InstallInputs in;
    std::string why;
    ASSERT_TRUE(inputs_from(props("C:\\Program Files\\Zelcor\\"), &in, &why)) << why;
    EXPECT_EQ(in.target, "C:\\Program Files\\Zelcor");
    EXPECT_EQ(in.account, ".\\admin");
    EXPECT_TRUE(in.services);
    EXPECT_EQ(in.shortcuts, "all");
    ASSERT_TRUE(inputs_from(props("\\\\srv\\share\\Zelcor", "CORP\\svc", "no", "Zelcor Admin, Sample Data"), &in, &why))
        << why;
    EXPECT_EQ(in.account, "CORP\\svc");
    EXPECT_FALSE(in.services);
    EXPECT_EQ(in.shortcuts, "Zelcor Admin, Sample Data");
}

TEST(InstallInputs, RefusesWhatIsNotUsable) {
    struct Case {
        ActionData p;
        const char *names;
    } cases[] = {
        {props(""), "INSTALLDIR"},
        {props("C:\\"), "INSTALLDIR"},
        {props("Zelcor"), "INSTALLDIR"},
        {props("C:\\a\\..\\b"), "INSTALLDIR"},
        {props("C:\\a\\b."), "INSTALLDIR"},
        {props("C:\\a/b"), "INSTALLDIR"},
        {props("C:\\a\\b\nc"), "INSTALLDIR"},
        {props("\\\\srv\\share"), "INSTALLDIR"},
        {props((std::string("C:\\") + std::string(300, 'a')).c_str()), "INSTALLDIR"},
        {props("C:\\Zelcor", "svc"), "ZCACCOUNT"},
        {props("C:\\Zelcor", "A\\b\\c"), "ZCACCOUNT"},
        {props("C:\\Zelcor", "", "maybe"), "ZCSERVICES"},
        {props("C:\\Zelcor", "", "yes", "Zelcor Admin,Nothing"), "ZCSHORTCUTS"},
    };
    for (const Case &c : cases) {
        InstallInputs in;
        std::string why;
        EXPECT_FALSE(inputs_from(c.p, &in, &why)) << c.p.at("target");
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
    }
    ActionData no_user = props("C:\\Zelcor");
    no_user["logon_user"] = "";
    InstallInputs in;
    std::string why;
    EXPECT_FALSE(inputs_from(no_user, &in, &why));
    EXPECT_NE(why.find("ZCACCOUNT"), std::string::npos);
}
