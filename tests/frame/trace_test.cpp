// The debug trace, the standard failure lines and the library lock.
#include "vztest.h"
#include "frame/trace.h"
#include "frame/lock.h"
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string prefix() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "NtUtilX(pid: %lu, tid: %lu) ", GetCurrentProcessId(),
                  GetCurrentThreadId());
    return buf;
}

TEST(Trace, LineCarriesProcessAndThread) {
    vzt::TraceCapture cap;
    ntx_trace("hello %d\n", 42);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], prefix() + "hello 42\n");
}

TEST(Trace, OverlongTextIsCutAt1023Characters) {
    vzt::TraceCapture cap;
    std::string big(5000, 'x');
    ntx_trace("%s", big.c_str());
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[0].compare(0, prefix().size(), prefix()), 0);
}

TEST(Trace, StandardFailureLines) {
    vzt::TraceCapture cap;
    SetLastError(1234);
    NT_TRACE_FAIL("OpenThreadToken", 5);
    int l1 = __LINE__ - 1;
    EXPECT_EQ(GetLastError(), 1234u);   // tracing keeps the caller's last error
    NTX_TRACE_FAIL("LsaOpenPolicy", 0xC0000017);
    int l2 = __LINE__ - 1;
    VZ_TRACE_FAIL_Q("OpenSCManager", 1060);
    int l3 = __LINE__ - 1;
    VZ_TRACE_FAIL_ARG("CopyFile", "C:\\x\\testsvc.exe", 3);
    int l4 = __LINE__ - 1;
    vz::trace_failure(vz::Unit::varuzav, "NetGetDCName", 777, 2453);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 5u);
    std::string p = prefix();
    EXPECT_EQ(lines[0], p + "NT_TRACE: Call to OpenThreadToken() at nt\\lib\\ntutil\\" +
                            std::to_string(l1) + " failed with status=0x5\n");
    EXPECT_EQ(lines[1], p + "NTX_TRACE: Call to LsaOpenPolicy() at nt\\lib\\ntutilx\\" +
                            std::to_string(l2) + " failed with status=0xc0000017\n");
    EXPECT_EQ(lines[2], p + "NTX_TRACE: Call to \"OpenSCManager\"() at nt\\lib\\varuzav\\" +
                            std::to_string(l3) + " failed with status=0x424\n");
    EXPECT_EQ(lines[3], p + "NTX_TRACE: Call to CopyFile(C:\\x\\testsvc.exe) at nt\\lib\\varuzav\\" +
                            std::to_string(l4) + " failed with status=0x3\n");
    EXPECT_EQ(lines[4], p + "NTX_TRACE: Call to NetGetDCName() at nt\\lib\\varuzav\\777 failed with status=0x995\n");
}

TEST(Trace, ThreadsTraceAtOnce) {
    vzt::TraceCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) ntx_trace("line %d\n", i);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(cap.lines().size(), 400u);
}

TEST(LibraryLock, ExcludesOtherThreadsAndIsReentrant) {
    int counter = 0;
    std::atomic<bool> overlap{false};
    std::atomic<int> inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                vz::LibraryLock outer;
                vz::LibraryLock inner;     // the same thread may enter again
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, 16000);
    EXPECT_TRUE(vz::library_lock_ready());
}

} // namespace
