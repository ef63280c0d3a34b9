// The event-log report: the entry it writes, and the debug-trace fallback.
#include "vztest.h"
#include "frame/eventlog.h"
#include "ntutil/security.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Recorded {
    int opens = 0, reports = 0, closes = 0;
    std::string server, source;
    WORD type = 0, category = 0, strings = 0;
    DWORD event_id = 0, data_size = 0;
    PSID user = nullptr;
    std::string message;
    bool fail_open = false, fail_report = false, fail_path = false;
};
Recorded g;
HANDLE const kFakeLog = reinterpret_cast<HANDLE>(0x4242);

DWORD fake_path(char *buf, DWORD size) {
    if (g.fail_path) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return GetModuleFileNameA(nullptr, buf, size);
}
HANDLE fake_open(const char *server, const char *source) {
    ++g.opens;
    g.server = server ? server : "(local)";
    g.source = source ? source : "";
    if (g.fail_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return kFakeLog;
}
BOOL fake_report(HANDLE log, WORD type, WORD category, DWORD id, PSID user, WORD n,
                 DWORD data_size, const char **strings, void *) {
    ++g.reports;
    EXPECT_EQ(log, kFakeLog);
    g.type = type;
    g.category = category;
    g.event_id = id;
    g.user = user;
    g.strings = n;
    g.data_size = data_size;
    g.message = n ? strings[0] : "";
    if (g.fail_report) {
        SetLastError(ERROR_LOG_FILE_FULL);
        return FALSE;
    }
    return TRUE;
}
BOOL fake_close(HANDLE log) {
    EXPECT_EQ(log, kFakeLog);
    ++g.closes;
    return TRUE;
}

class EventLog : public ::testing::Test {
protected:
    void SetUp() override {
        g = Recorded();
        vz::set_event_log_api(&api_);
    }
    void TearDown() override { vz::set_event_log_api(nullptr); }

    static std::string head(const std::string &path) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%s (pid: %lu, tid: %lu) ", path.c_str(),
                      GetCurrentProcessId(), GetCurrentThreadId());
        return buf;
    }
    static std::string self() {
        char p[MAX_PATH];
        GetModuleFileNameA(nullptr, p, MAX_PATH);
        return p;
    }
    vz::EventLogApi api_{fake_path, fake_open, fake_report, fake_close};
};

TEST_F(EventLog, OneEntryWithTheUsersSid) {
    ntx_report_event(EVENTLOG_ERROR_TYPE, "cannot create sub-area %s: %d", "ids", 8);
    EXPECT_EQ(g.opens, 1);
    EXPECT_EQ(g.server, "(local)");
    EXPECT_EQ(g.source, "Zelcor");
    EXPECT_EQ(g.reports, 1);
    EXPECT_EQ(g.closes, 1);
    EXPECT_EQ(g.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(g.category, 8);
    EXPECT_EQ(g.event_id, 1024u);
    EXPECT_EQ(g.strings, 1);
    EXPECT_EQ(g.data_size, 0u);
    PSID user = nullptr;
    ASSERT_EQ(nt_get_user_sid(&user), 1);
    EXPECT_EQ(g.user, user);
    EXPECT_EQ(g.message, head(self()) + "cannot create sub-area ids: 8");
}

TEST_F(EventLog, UnknownExecutable) {
    g.fail_path = true;
    ntx_report_event(EVENTLOG_WARNING_TYPE, "x");
    EXPECT_EQ(g.type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(g.message, head("Unknown") + "x");
}

TEST_F(EventLog, LongMessageIsCut) {
    std::string big(5000, 'm');
    ntx_report_event(EVENTLOG_INFORMATION_TYPE, "%s", big.c_str());
    ASSERT_EQ(g.message.size(), 1323u);
    EXPECT_EQ(g.message.compare(0, head(self()).size(), head(self())), 0);
    EXPECT_EQ(g.message.back(), 'm');
}

TEST_F(EventLog, NoEventLogFallsBackToTheTrace) {
    g.fail_open = true;
    vzt::TraceCapture cap;
    SetLastError(77);
    ntx_report_event(EVENTLOG_ERROR_TYPE, "area %d", 3);
    EXPECT_EQ(GetLastError(), 77u);
    EXPECT_EQ(g.reports, 0);
    EXPECT_EQ(g.closes, 0);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(") OpenEventLog(): 5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(") " + head(self()) + "area 3"), std::string::npos) << lines[1];
}

TEST_F(EventLog, FailedReportFallsBackToTheTrace) {
    g.fail_report = true;
    vzt::TraceCapture cap;
    ntx_report_event(EVENTLOG_ERROR_TYPE, "area %d", 4);
    EXPECT_EQ(g.closes, 1);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(") ReportEvent(): 1502"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("area 4"), std::string::npos) << lines[1];
}

TEST(EventLogReal, ReportsWithoutCrashing) {
    // Through the platform's event log (a stub under some systems): it must
    // either write the entry or trace the fallback lines, never fail.
    vzt::TraceCapture cap;
    ntx_report_event(EVENTLOG_INFORMATION_TYPE, "varuzav test entry %lu",
                     GetCurrentProcessId());
    for (const std::string &l : cap.lines())
        EXPECT_TRUE(l.find("OpenEventLog(): ") != std::string::npos ||
                    l.find("ReportEvent(): ") != std::string::npos ||
                    l.find("varuzav test entry") != std::string::npos)
            << l;
}

} // namespace
