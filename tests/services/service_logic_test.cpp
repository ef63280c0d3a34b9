// Pure logic of service control: the service command line, the steps of a
// service wait, the test pipe's name and start arguments, and the edits of
// the virtual device driver list.
#include <gtest/gtest.h>
#include "services/services.h"
#include "services/test_pipe_protocol.h"
#include "services/vdd_logic.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(ServiceCommand, QuotesSeparatorsAndDriverRows) {
    struct Case { int row; const char *dir; const char *want; } cases[] = {
        {0, "C:\\Program Files\\Z", "\"C:\\Program Files\\Z\\bin\\brkd_server.exe\""},
        {0, "C:\\Z\\", "C:\\Z\\bin\\brkd_server.exe"},
        {0, "C:\\Z", "C:\\Z\\bin\\brkd_server.exe"},
        {0, "", "\\bin\\brkd_server.exe"},
        {0, nullptr, "\\bin\\brkd_server.exe"},
        {1, "D:\\a b\\", "\"D:\\a b\\bin\\vozirov.exe\""},
        {2, "C:\\Program Files\\Z", "\\SystemRoot\\system32\\drivers\\lyfs40.sys"},
        {3, "C:\\ignored", "\\SystemRoot\\system32\\drivers\\lyfs50.sys"},
        {4, "C:\\Z", "C:\\Z\\bin\\zccredmgr.exe"},
        {5, "C:\\Users\\All Users", "\"C:\\Users\\All Users\\testsvc.exe\""},
    };
    for (const Case &c : cases) {
        const char *got = build_service_command(c.row, c.dir);
        ASSERT_NE(got, nullptr) << c.row;
        EXPECT_STREQ(got, c.want) << c.row << " " << (c.dir ? c.dir : "(null)");
    }
    EXPECT_EQ(build_service_command(6, "C:\\"), nullptr);
    EXPECT_EQ(build_service_command(-1, "C:\\"), nullptr);
}

TEST(ServiceCommand, TrailingByteOfATwoByteCharacterIsNoBackslash) {
    const vz::ServiceRow &row = *vz::service_row(0);
    char out[64];
    // 0x95 0x5C is one character whose second byte is the backslash code.
    const char dir[] = "C:\\\x95\x5C";
    ASSERT_TRUE(vz::compose_service_command(row, dir, out, sizeof out, sjis_lead));
    EXPECT_EQ(std::string(out), std::string("C:\\\x95\x5C\\bin\\brkd_server.exe"));
    ASSERT_TRUE(vz::compose_service_command(row, dir, out, sizeof out, nullptr));
    EXPECT_EQ(std::string(out), std::string("C:\\\x95\x5C" "bin\\brkd_server.exe"));
}

TEST(ServiceCommand, TextThatDoesNotFitIsRefused) {
    const vz::ServiceRow &row = *vz::service_row(0);
    char out[24];
    // "C:\Z" + "\" + "bin\brkd_server.exe" = 24 characters + NUL.
    EXPECT_FALSE(vz::compose_service_command(row, "C:\\Z", out, sizeof out));
    EXPECT_STREQ(out, "");
    char fits[25];
    EXPECT_TRUE(vz::compose_service_command(row, "C:\\Z", fits, sizeof fits));
    std::string deep(1010, 'd');
    EXPECT_EQ(build_service_command(0, deep.c_str()), nullptr);
}

TEST(ServiceTable, RowsAsTheInstallerExpectsThem) {
    const vz::ServiceRow *r = vz::service_row(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "Brkd");
    EXPECT_EQ(std::memcmp(r->dependencies, "RpcSs\0TcpIp\0\0", 13), 0);
    EXPECT_EQ(std::memcmp(vz::service_row(2)->dependencies, "TcpIp\0+TDI\0\0", 12), 0);
    EXPECT_STREQ(vz::service_row(2)->load_order_group, "NetworkProvider");
    EXPECT_EQ(vz::service_row(1)->dependencies, nullptr);
    EXPECT_STREQ(vz::service_row(5)->display_name, "BRKD Password Test - Delete if found");
    EXPECT_EQ(vz::service_row(5)->start_type, 3u);
    EXPECT_EQ(vz::service_row(6), nullptr);
}

TEST(TestServiceName, CountsUpFromTheFirstNaming) {
    // This process's counter: every naming takes the next number.
    const char *first = varuzav_name_test_service();
    int n = -1;
    ASSERT_EQ(std::sscanf(first, "BrkdPasswdTest%d", &n), 1);
    std::string next = "BrkdPasswdTest" + std::to_string(n + 1);
    EXPECT_EQ(std::string(varuzav_name_test_service()), next);
    EXPECT_EQ(std::string(varuzav_test_service_name()), next);
    EXPECT_EQ(std::string(vz::service_row(5)->name), next);
}

TEST(ServiceWait, StepsAreATenthOfTheHintWithinOneToTenSeconds) {
    struct Case { DWORD hint, step, limit; } cases[] = {
        {0, 1000, 2000},          {300, 1000, 300},          {9999, 1000, 9999},
        {20000, 2000, 20000},     {100000, 10000, 100000},   {0xFFFFFFFF, 10000, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vz::service_wait_step_ms(c.hint), c.step) << c.hint;
        EXPECT_EQ(vz::service_progress_limit_ms(c.hint), c.limit) << c.hint;
    }
}

namespace tp = vz::test_pipe;

TEST(TestPipeProtocol, NameFromServiceAndRandomSuffix) {
    unsigned char bytes[tp::kSuffixBytes];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(0xF0 + i * 17);
    char suffix[tp::kSuffixChars + 1];
    tp::format_suffix(bytes, suffix);
    EXPECT_STREQ(suffix, "f00112233445566778899aabbccddeef");
    char name[tp::kNameBytes];
    ASSERT_TRUE(tp::compose_name("BrkdPasswdTest3", suffix, name, sizeof name));
    EXPECT_STREQ(name, "\\\\.\\pipe\\zelcor.BrkdPasswdTest3.f00112233445566778899aabbccddeef");
    // Refused, with nothing left in the buffer.
    std::string long_service(300, 's');
    struct Case { const char *service, *suffix; size_t size; } bad[] = {
        {"", suffix, sizeof name},
        {"a\\b", suffix, sizeof name},
        {"S", "F00112233445566778899AABBCCDDEEF", sizeof name},        // upper case
        {"S", "f001122334455667778899aabbccdde", sizeof name},         // one digit short
        {"S", "f001122334455667778899aabbccddee0", sizeof name},       // one too many
        {"S", nullptr, sizeof name},
        {long_service.c_str(), suffix, sizeof name},
        {"BrkdPasswdTest3", suffix, 20},
    };
    for (const Case &c : bad) {
        std::strcpy(name, "x");
        EXPECT_FALSE(tp::compose_name(c.service, c.suffix, name, c.size)) << c.service;
        EXPECT_STREQ(name, "");
    }
}

TEST(TestPipeProtocol, StartArgumentsRoundTripAndMalformedOnesAreRefused) {
    const char *suffix = "0123456789abcdef0123456789abcdef";
    char pipe_arg[tp::kArgBytes], server_arg[tp::kArgBytes];
    ASSERT_TRUE(tp::format_args(suffix, 4294967295ul, pipe_arg, server_arg));
    EXPECT_STREQ(pipe_arg, "pipe=0123456789abcdef0123456789abcdef");
    EXPECT_STREQ(server_arg, "server=4294967295");
    EXPECT_FALSE(tp::format_args(suffix, 0, pipe_arg, server_arg));
    EXPECT_FALSE(tp::format_args("xyz", 5, pipe_arg, server_arg));

    std::string pipe = std::string("pipe=") + suffix;
    struct Case { std::vector<std::string> args; bool ok; unsigned long pid; } cases[] = {
        {{"Svc", "D\\G", pipe, "server=1234"}, true, 1234},
        {{"Svc", "D\\G", "server=7", pipe, "later=1"}, true, 7},    // order free, others left alone
        {{"Svc", "D\\G"}, false, 0},                                 // the old form: no answer
        {{"Svc", "D\\G", pipe}, false, 0},
        {{"Svc", "D\\G", "server=1234"}, false, 0},
        {{"Svc", "D\\G", pipe, "server=0"}, false, 0},
        {{"Svc", "D\\G", pipe, "server=4294967296"}, false, 0},
        {{"Svc", "D\\G", pipe, "server=12a"}, false, 0},
        {{"Svc", "D\\G", pipe, "server="}, false, 0},
        {{"Svc", "D\\G", pipe, pipe, "server=1"}, false, 0},         // twice
        {{"Svc", "D\\G", "pipe=../other", "server=1"}, false, 0},
        // The pipe's argument in the first place is the group, not a pipe.
        {{"Svc", pipe, "server=1"}, false, 0},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
        tp::Endpoint e;
        EXPECT_EQ(tp::parse_args(static_cast<unsigned long>(argv.size()), argv.data(), &e), c.ok)
            << c.args.back();
        if (c.ok) {
            EXPECT_STREQ(e.suffix, suffix);
            EXPECT_EQ(e.server_pid, c.pid);
        }
    }
}

bool ci_equal(const char *a, const char *b) { return _stricmp(a, b) == 0; }

std::string ms(std::initializer_list<const char *> names) {
    std::string s;
    for (const char *n : names) {
        s += n;
        s.push_back('\0');
    }
    s.push_back('\0');
    return s;
}

TEST(VddListLogic, AddAppendsOnceIgnoringCase) {
    struct Case { std::string list; const char *name; bool changed; std::string want; } cases[] = {
        {ms({"vdd1.dll", "vdd2.dll"}), "lyfsvdd.dll", true, ms({"vdd1.dll", "vdd2.dll", "lyfsvdd.dll"})},
        {ms({"vdd1.dll", "LyfsVdd.DLL"}), "lyfsvdd.dll", false, ""},
        {std::string("\0", 1), "a.dll", true, ms({"a.dll"})},
        {std::string(), "a.dll", true, ms({"a.dll"})},
        // Anything after the list's end (the first empty entry) is not list.
        {ms({"x.dll"}) + std::string("junk\0\0", 6), "a.dll", true, ms({"x.dll", "a.dll"})},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(vz::vdd_list_add(c.list.data(), c.list.size(), c.name, ci_equal, &out), c.changed)
            << c.name;
        if (c.changed) {
            EXPECT_EQ(out, c.want);
        }
    }
}

TEST(VddListLogic, RemoveTakesTheLastMatch) {
    struct Case { std::string list; const char *name; bool changed; std::string want; } cases[] = {
        {ms({"a.dll", "b.dll", "c.dll"}), "B.DLL", true, ms({"a.dll", "c.dll"})},
        {ms({"a.dll", "b.dll", "A.dll"}), "a.dll", true, ms({"a.dll", "b.dll"})},
        {ms({"a.dll"}), "a.dll", true, std::string("\0", 1)},
        {ms({"a.dll"}), "z.dll", false, ""},
        {std::string(), "z.dll", false, ""},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(vz::vdd_list_remove(c.list.data(), c.list.size(), c.name, ci_equal, &out),
                  c.changed)
            << c.name;
        if (c.changed) {
            EXPECT_EQ(out, c.want);
        }
    }
}

} // namespace

namespace {

TEST(BrokerComparison, EveryRuleMustHold) {
    const char *cmd = "C:\\Z\\bin\\brkd_server.exe";
    char deps[] = "RpcSs\0TcpIp\0";
    char other_deps[] = "TcpIp\0RpcSs\0";
    char only_first[] = "RpcSs\0";
    char empty_deps[] = "\0";
    char path[] = "c:\\z\\BIN\\brkd_server.exe";
    char account[] = ".\\zcsvc";
    auto base = [&] {
        QUERY_SERVICE_CONFIGA c = {};
        c.dwServiceType = 0x10;
        c.dwStartType = 2;
        c.dwErrorControl = 1;
        c.lpBinaryPathName = path;
        c.lpDependencies = deps;
        c.lpServiceStartName = account;
        return c;
    };
    QUERY_SERVICE_CONFIGA c = base();
    EXPECT_TRUE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc"));
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_STOPPED, cmd, ".\\zcsvc")) << "stopped";
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\ZCSVC")) << "account case";
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, nullptr, ".\\zcsvc"));
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, "C:\\Y\\bin\\brkd_server.exe",
                                           ".\\zcsvc"));
    c.lpDependencies = only_first;
    EXPECT_TRUE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "first only";
    c.lpDependencies = other_deps;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc"));
    c.lpDependencies = empty_deps;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "no list";
    c.lpDependencies = nullptr;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "no list";
    c = base();
    c.dwStartType = 3;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "start type";
    c = base();
    c.dwServiceType = 0x20;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "type";
    c = base();
    c.dwErrorControl = 0;
    EXPECT_FALSE(vz::broker_config_matches(c, SERVICE_RUNNING, cmd, ".\\zcsvc")) << "error";
}

} // namespace
