// The removal of the cleanup jobs: against the real scheduler service
// (stopped: its RPC client raises, which must not reach the caller;
// running: real jobs added and the right ones removed), and over simulated
// batches for the resume-handle paths that one real scheduler cannot show.
#include "vztest.h"
#include "scheduler.h"
#include "varuzav.h"
#include "install/install.h"
#include "ntutilx/directory_api.h"
#include "w32/raised_guard.h"
#include <stdexcept>
#include <lmat.h>
#include <cwchar>
#include <map>
#include <set>

namespace {

std::wstring widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// A directory of this process, so that runs of both architectures never
// meet each other's jobs.
std::string install_dir(const char *tail) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "C:\\vzjobs%u%s", static_cast<unsigned>(GetCurrentProcessId()),
                  tail);
    return buf;
}

TEST(RaisedGuard, StructuredExceptionsComeBackAsTheirCodes) {
    for (int round = 0; round < 3; ++round) {   // the guard is reusable on a thread
        EXPECT_EQ(vz::run_catching_raised([](void *) { RaiseException(0x6d9, 0, 0, nullptr); },
                                          nullptr),
                  0x6d9u);
    }
    int ran = 0;
    EXPECT_EQ(vz::run_catching_raised([](void *p) { ++*static_cast<int *>(p); }, &ran), 0u);
    EXPECT_EQ(ran, 1);
    // Nested guards: the inner one catches, the outer sees a normal return.
    EXPECT_EQ(vz::run_catching_raised(
                  [](void *p) {
                      *static_cast<DWORD *>(p) = vz::run_catching_raised(
                          [](void *) { RaiseException(0xE0000001, 0, 0, nullptr); }, nullptr);
                  },
                  &ran),
              0u);
    EXPECT_EQ(static_cast<DWORD>(ran), 0xE0000001u);
    // A C++ exception is not mistaken for a raised code.
    EXPECT_EQ(vz::run_catching_raised([](void *) { throw std::runtime_error("x"); }, nullptr),
              static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// The scheduler's RPC client raises when it cannot reach the service; the
// library must return normally. This needs a prefix where the scheduler has
// not been started yet (Wine's does not stop again): the first test program
// of a run sees one; the synthetic raise above covers the guard everywhere.
TEST(CleanupJobs, StoppedSchedulerRaisesNothingToTheCaller) {
    bkt::SchedulerTurn turn;   // nobody starts it meanwhile
    if (!bkt::scheduler_is_stopped()) GTEST_SKIP() << "the scheduler already runs in this prefix";
    BYTE *buffer = reinterpret_cast<BYTE *>(1);
    DWORD read = 7, total = 7, resume = 0;
    DWORD rc = vz::real_directory_api().net_schedule_job_enum(nullptr, &buffer, 1344, &read,
                                                              &total, &resume);
    EXPECT_NE(rc, 0u);
    EXPECT_NE(rc, static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(buffer, nullptr);
    std::printf("the stopped scheduler's enumeration gave %lu\n", static_cast<unsigned long>(rc));
    // The export returns normally, traced.
    vzt::TraceCapture trace;
    varuzav_remove_scrubbing_jobs("C:\\Z");
    EXPECT_TRUE(trace.contains("NetScheduleJobEnum")) << testing::PrintToString(trace.lines());
    varuzav_remove_scrubbing_jobs("C:\\Program Files\\Z");
}

// The jobs of this process, by command (the scheduler renumbers its jobs
// when they change, so identifiers are not kept across calls).
std::multiset<std::wstring> own_jobs() {
    std::multiset<std::wstring> out;
    const std::wstring tag = L"vzjobs" + std::to_wstring(GetCurrentProcessId());
    for (const bkt::Job &j : bkt::list_jobs())
        if (j.command.find(tag) != std::wstring::npos) out.insert(j.command);
    return out;
}

TEST(CleanupJobs, RealSchedulerLosesExactlyTheProductJobs) {
    bkt::SchedulerTurn turn;
    ASSERT_TRUE(bkt::start_scheduler());
    const std::string plain = install_dir("\\");          // ends in a backslash
    const std::string spaced = install_dir(" files\\Z");  // quoted program path
    bkt::delete_jobs_containing(L"vzjobs" + std::to_wstring(GetCurrentProcessId()));
    const std::wstring day = widen(plain + "bin\\disprun zcor_day");
    const std::wstring week = widen(plain + "bin\\disprun zcor_wk");
    const std::wstring month = widen(plain + "bin\\disprun zcor_month");
    const std::wstring upper = widen(plain + "BIN\\disprun zcor_day");   // case counts
    const std::wstring quoted_day = widen("\"" + spaced + "\\bin\\disprun\" zcor_day");
    const std::wstring quoted_week = widen("\"" + spaced + "\\bin\\disprun\" zcor_wk");
    for (const std::wstring &c : {day, week, day, month, upper, quoted_day, quoted_week}) {
        DWORD id = 0;
        ASSERT_EQ(bkt::add_job(c, &id), 0u);
    }
    varuzav_remove_scrubbing_jobs(plain.c_str());
    // Only the first of two equal jobs goes.
    EXPECT_EQ(own_jobs(), (std::multiset<std::wstring>{day, month, upper, quoted_day, quoted_week}));
    // The quoted form for a directory with a space.
    varuzav_remove_scrubbing_jobs(spaced.c_str());
    EXPECT_EQ(own_jobs(), (std::multiset<std::wstring>{day, month, upper}));
    bkt::delete_jobs_containing(L"vzjobs" + std::to_wstring(GetCurrentProcessId()));
    EXPECT_TRUE(own_jobs().empty());
}

// ---- simulated scheduler: batches, resume handles, failures -----------------

struct SimScheduler {
    std::vector<std::pair<DWORD, std::wstring>> jobs;
    size_t per_batch = 2;
    DWORD fail_at_call = 0;     // 1-based call that fails, 0 never
    DWORD fail_code = 1753;
    bool stall = false;         // "more data" with nothing in it
    int calls = 0;
    std::vector<DWORD> prefs, resumes, deleted;
};
SimScheduler *g_sim = nullptr;

DWORD sim_enum(const wchar_t *, BYTE **out, DWORD pref, DWORD *read, DWORD *total,
               DWORD *resume) {
    SimScheduler &s = *g_sim;
    ++s.calls;
    s.prefs.push_back(pref);
    s.resumes.push_back(*resume);
    *out = nullptr;
    *read = 0;
    *total = static_cast<DWORD>(s.jobs.size());
    if (s.fail_at_call && static_cast<DWORD>(s.calls) == s.fail_at_call) return s.fail_code;
    if (s.stall) return ERROR_MORE_DATA;
    size_t start = *resume, n = std::min(s.per_batch, s.jobs.size() - start);
    AT_ENUM *e = static_cast<AT_ENUM *>(std::calloc(n ? n : 1, sizeof(AT_ENUM)));
    for (size_t i = 0; i < n; ++i) {
        e[i].JobId = s.jobs[start + i].first;
        e[i].Command = const_cast<wchar_t *>(s.jobs[start + i].second.c_str());
    }
    *out = reinterpret_cast<BYTE *>(e);
    *read = static_cast<DWORD>(n);
    *resume = static_cast<DWORD>(start + n);
    return start + n < s.jobs.size() ? ERROR_MORE_DATA : 0;
}
DWORD sim_del(const wchar_t *, DWORD lo, DWORD hi) {
    EXPECT_EQ(lo, hi);
    g_sim->deleted.push_back(lo);
    return 0;
}
DWORD sim_free(void *p) {
    std::free(p);
    return 0;
}

class SimulatedJobs : public testing::Test {
protected:
    void SetUp() override {
        g_sim = &sim;
        vz::DirectoryApi api = vz::real_directory_api();
        api.net_schedule_job_enum = sim_enum;
        api.net_schedule_job_del = sim_del;
        api.free_net = sim_free;
        vz::set_directory_api(&api);
    }
    void TearDown() override {
        vz::set_directory_api(nullptr);
        g_sim = nullptr;
    }
    SimScheduler sim;
};

TEST_F(SimulatedJobs, MatchesInLaterBatchesThroughTheResumeHandle) {
    sim.jobs = {{1, L"x"}, {2, L"C:\\Z\\bin\\disprun zcor_dayX"}, {3, L"y"},
                {4, L"C:\\Z\\bin\\disprun zcor_wk"}, {5, L"C:\\Z\\bin\\disprun zcor_day"},
                {6, L"C:\\Z\\bin\\disprun zcor_day"}};
    varuzav_remove_scrubbing_jobs("C:\\Z");
    EXPECT_EQ(sim.deleted, (std::vector<DWORD>{5, 4}));
    // Each search starts over at 0, asks for 1344-byte batches and follows
    // the handle: the daily search reads 3 batches, the weekly one 2.
    EXPECT_EQ(sim.resumes, (std::vector<DWORD>{0, 2, 4, 0, 2}));
    for (DWORD p : sim.prefs) EXPECT_EQ(p, 1344u);
}

TEST_F(SimulatedJobs, FailuresAndStallsEndTheSearchQuietly) {
    sim.jobs = {{1, L"x"}, {2, L"y"}, {3, L"C:\\Z\\bin\\disprun zcor_day"}};
    sim.fail_at_call = 2;       // the daily search fails in its second batch
    varuzav_remove_scrubbing_jobs("C:\\Z\\");
    EXPECT_TRUE(sim.deleted.empty());
    EXPECT_EQ(sim.calls, 4);    // the weekly search ran in full (2 batches)

    SimScheduler stalled;
    stalled.jobs = sim.jobs;
    stalled.stall = true;
    g_sim = &stalled;
    varuzav_remove_scrubbing_jobs("C:\\Z");
    EXPECT_EQ(stalled.calls, 2);   // one empty "more data" answer ends each search
    EXPECT_TRUE(stalled.deleted.empty());

    SimScheduler none;
    g_sim = &none;
    varuzav_remove_scrubbing_jobs(nullptr);
    EXPECT_EQ(none.calls, 0);
}

} // namespace
