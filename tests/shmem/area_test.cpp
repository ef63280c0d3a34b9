// The area descriptors, attach, sub-areas, the directory walk, the lock and
// the statistics, on the tests' private objects (see shmem_fixture.h).
#include <algorithm>
#include <atomic>
#include <vector>
#include <cstring>
#include <string>
#include <thread>
#include "frame/eventlog.h"
#include "ntutil/platform.h"
#include "ntutil/security.h"
#include "shmem/area.h"
#include "shmem/area_logic.h"
#include "shmem_fixture.h"

namespace {

using shmt::PrivateAreas;
using shmt::test_guid;

shmem_area_t *attach_global() {
    shmem_area_t *a = nullptr;
    EXPECT_EQ(1, shmem_create_area(0, 1, &a));
    return a;
}

const vz::ShmemAreaHeader *header(shmem_area_t *a) {
    return static_cast<const vz::ShmemAreaHeader *>(a->view);
}

TEST(ShmemArea, GlobalAttachCreatesTheBackingFileOnce) {
    PrivateAreas areas(0x300008);
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(&vz::global_area_descriptor(), a);
    EXPECT_EQ(0x300270u, header(a)->total_size);
    EXPECT_EQ(0x300270u, a->map_size);
    EXPECT_EQ(616u, header(a)->used_size);
    EXPECT_EQ(0, shmem_is_area_readonly(a));
    std::string want_section = std::string(nt_has_global_namespace() ? "Global\\" : "") +
                               "ZCshmemV3_area." + areas.tag();
    EXPECT_STREQ(want_section.c_str(), a->section_name);
    EXPECT_NE(nullptr, std::strstr(a->mutex_name, "ZCshmemV3_mutex."));
    EXPECT_STREQ(areas.global_file().c_str(), a->file_path);
    // The fresh header has been written back to the file.
    auto bytes = shmt::file_bytes(areas.global_file());
    ASSERT_EQ(0x300270u, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), "ZCsh", 4));

    shmem_area_t *again = nullptr;
    EXPECT_EQ(1, shmem_create_area(0, 1, &again));
    EXPECT_EQ(a, again);
    EXPECT_EQ(1, shmem_free_area(a));
    EXPECT_EQ(0, shmem_free_area(a));
    EXPECT_EQ(0, shmem_lock_area_mutex(a));
    // Attaching again takes the file up (same boot, same configuration).
    GUID id = test_guid(1);
    shmem_subarea_t *s = nullptr;
    ASSERT_EQ(1, shmem_create_subarea(attach_global(), 64, &id, &s));
    shmem_commit_area(a);
    shmem_free_subarea(s);
    shmem_free_area(a);
    ASSERT_EQ(a, attach_global());
    EXPECT_EQ(1u, header(a)->num_subareas);
}

TEST(ShmemArea, PrivateAreaIsNamedAfterTheUser) {
    PrivateAreas areas;
    if (vz::process_is_local_system()) GTEST_SKIP() << "runs as LocalSystem";
    shmem_area_t *a = nullptr;
    ASSERT_EQ(1, shmem_create_area(0, 0, &a));
    EXPECT_EQ(&vz::private_area_descriptor(), a);
    PSID sid = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&sid));
    char text[100];
    ASSERT_NE(nullptr, nt_sid_to_str(sid, text, sizeof text));
    std::string section = a->section_name;
    EXPECT_NE(std::string::npos, section.find(std::string("ZCshmemV3_area.") + text + "."));
    bool global = nt_has_global_namespace() && nt_token_has_privilege("SeCreateGlobalPrivilege");
    EXPECT_EQ(global, section.rfind("Global\\", 0) == 0) << section;
    EXPECT_STREQ((areas.global_file() + "." + text).c_str(), a->file_path);
    // The global area is another descriptor with other objects.
    shmem_area_t *g = attach_global();
    EXPECT_NE(a, g);
}

TEST(ShmemArea, SubareasFoundAgainRoundedAndNeverResized) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    GUID id = test_guid(7);
    shmem_subarea_t *s1 = nullptr, *s5 = nullptr, *s9 = reinterpret_cast<shmem_subarea_t *>(1);
    ASSERT_EQ(1, shmem_create_subarea(a, 1, &id, &s1));
    EXPECT_EQ(8u, shmem_get_subarea_size(s1));
    EXPECT_EQ(624u, header(a)->used_size);
    ASSERT_EQ(1, shmem_create_subarea(a, 5, &id, &s5));
    EXPECT_EQ(shmem_get_subarea_addr(s1), shmem_get_subarea_addr(s5));
    EXPECT_EQ(static_cast<char *>(a->view) + 616, shmem_get_subarea_addr(s1));
    EXPECT_EQ(0, shmem_create_subarea(a, 9, &id, &s9));
    EXPECT_EQ(nullptr, s9);
    EXPECT_EQ(1, shmem_free_subarea(s1));
    EXPECT_EQ(1, shmem_free_subarea(s5));

    // After the area is detached the handle answers null / 0 and is kept.
    shmem_subarea_t *s = nullptr;
    ASSERT_EQ(1, shmem_create_subarea(a, 16, &id, &s) == 0 ? 1 : 0);   // size 16 != 8
    ASSERT_EQ(1, shmem_create_subarea(a, 8, &id, &s));
    shmem_free_area(a);
    EXPECT_EQ(nullptr, shmem_get_subarea_addr(s));
    EXPECT_EQ(0u, shmem_get_subarea_size(s));
    EXPECT_EQ(0, shmem_lock_mutex(s));
    EXPECT_EQ(0, shmem_free_subarea(s));
    std::free(s);
}

// Event-log reports captured in place of the (stubbed) event log.
std::vector<std::string> g_reports;
HANDLE fake_open(const char *, const char *) { return reinterpret_cast<HANDLE>(0x5A5A); }
BOOL fake_report(HANDLE, WORD type, WORD, DWORD, PSID, WORD n, DWORD, const char **strings,
                 void *) {
    for (WORD i = 0; i < n; ++i) g_reports.push_back(std::to_string(type) + ":" + strings[i]);
    return TRUE;
}
BOOL fake_close(HANDLE) { return TRUE; }
DWORD fake_module(char *buf, DWORD size) {
    if (size < 9) return 0;
    std::memcpy(buf, "test.exe", 9);
    return 8;
}

TEST(ShmemArea, FullDirectoryIsSilentFullSpaceIsReported) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    vz::EventLogApi api = {fake_module, fake_open, fake_report, fake_close};
    vz::set_event_log_api(&api);
    g_reports.clear();

    GUID big = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    shmem_subarea_t *s = nullptr;
    EXPECT_EQ(0, shmem_create_subarea(a, 0x300000 + 1, &big, &s));
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_NE(std::string::npos,
              g_reports[0].find("Failed to create shmem subarea for sub-area with id "
                                "01020304.05060708.090A.0B:0C:0D:0E:0F:10"));
    EXPECT_EQ(0, g_reports[0].rfind("2:", 0));

    std::vector<shmem_subarea_t *> handles;
    for (unsigned i = 0; i < 24; ++i) {
        GUID id = test_guid(100 + i);
        shmem_subarea_t *h = nullptr;
        ASSERT_EQ(1, shmem_create_subarea(a, 8, &id, &h)) << i;
        handles.push_back(h);
    }
    GUID id25 = test_guid(200);
    g_reports.clear();
    EXPECT_EQ(0, shmem_create_subarea(a, 8, &id25, &s));
    EXPECT_TRUE(g_reports.empty());
    // The existing ones are unaffected.
    EXPECT_EQ(8u, shmem_get_subarea_size(handles[23]));
    vz::set_event_log_api(nullptr);
    for (auto *h : handles) shmem_free_subarea(h);
}

TEST(ShmemArea, WalkVisitsTheDirectoryThenEnds) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    for (unsigned i = 0; i < 3; ++i) {
        GUID id = test_guid(i);
        shmem_subarea_t *s = nullptr;
        ASSERT_EQ(1, shmem_create_subarea(a, 8 * (i + 1), &id, &s));
        shmem_free_subarea(s);
    }
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0;
    std::vector<DWORD> sizes;
    while (shmem_walk_subarea_info(a, &cursor, &addr, &size)) {
        sizes.push_back(size);
        EXPECT_EQ(static_cast<int>(sizes.size()), cursor);
    }
    EXPECT_EQ((std::vector<DWORD>{8, 16, 24}), sizes);
    EXPECT_EQ(-1, cursor);
    EXPECT_EQ(0, shmem_walk_subarea_info(a, &cursor, &addr, &size));
    EXPECT_EQ(-1, cursor);
    cursor = 5;
    EXPECT_EQ(0, shmem_walk_subarea_info(nullptr, &cursor, &addr, &size));
    EXPECT_EQ(5, cursor);
}

TEST(ShmemArea, LockIsRecursiveAndExcludesOtherThreads) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, shmem_lock_area_mutex(a));
    EXPECT_EQ(3u, a->depth);
    std::atomic<int> got{0};
    std::thread other([&] {
        if (shmem_lock_area_mutex(a)) {
            got = 1;
            shmem_unlock_area_mutex(a);
        }
    });
    for (int i = 0; i < 2; ++i) EXPECT_EQ(1, shmem_unlock_area_mutex(a));
    Sleep(150);
    EXPECT_EQ(0, got.load());   // still held once
    EXPECT_EQ(1, shmem_unlock_area_mutex(a));
    other.join();
    EXPECT_EQ(1, got.load());
    // An unlock without a lock is refused by the mutex.
    EXPECT_EQ(0, shmem_unlock_area_mutex(a));
}

// A thread that ends holding the lock leaves the mutex abandoned; a later
// thread, even one that is given the ended thread's id again, takes the mutex
// over instead of counting itself as the owner.
TEST(ShmemArea, LockOfAnEndedThreadIsTakenOverNotInherited) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    DWORD ended_id = 0;
    std::thread([&] {
        ended_id = GetCurrentThreadId();
        shmem_lock_area_mutex(a);
    }).join();
    bool id_reused = false;
    DWORD depth = 0;
    for (int i = 0; i < 16 && !id_reused; ++i) {
        std::thread([&] {
            id_reused = GetCurrentThreadId() == ended_id;
            if (id_reused && shmem_lock_area_mutex(a)) {
                depth = a->depth;
                shmem_unlock_area_mutex(a);
            }
        }).join();
    }
    if (id_reused) {
        EXPECT_EQ(1u, depth);   // a fresh lock, not a nested one
    }
    std::atomic<int> got{0};
    std::thread([&] {
        if (shmem_lock_area_mutex(a)) {
            got = static_cast<int>(a->depth);
            shmem_unlock_area_mutex(a);
        }
    }).join();
    EXPECT_EQ(1, got.load());
    ASSERT_EQ(1, shmem_lock_area_mutex(a));
    EXPECT_EQ(1u, a->depth);
    EXPECT_EQ(1, shmem_unlock_area_mutex(a));
}

TEST(ShmemArea, ThreadTokensAreNeverGivenTwice) {
    std::vector<DWORD> tokens;
    for (int i = 0; i < 64; ++i) std::thread([&] { tokens.push_back(vz::this_thread_token()); }).join();
    std::vector<DWORD> sorted = tokens;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::unique(sorted.begin(), sorted.end()));
    EXPECT_EQ(0, std::count(tokens.begin(), tokens.end(), 0u));
    EXPECT_EQ(vz::this_thread_token(), vz::this_thread_token());
}

// Another process may have damaged the header after this one attached: the
// sizes in it never send a sub-area or an address past this process's view.
TEST(ShmemArea, DamagedSizesNeverReachPastTheView) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    GUID small = test_guid(30), big = test_guid(31);
    shmem_subarea_t *s = nullptr, *b = nullptr;
    ASSERT_EQ(1, shmem_create_subarea(a, 64, &small, &s));
    auto *h = static_cast<vz::ShmemAreaHeader *>(a->view);
    const uint32_t total = h->total_size;
    h->total_size = 0x7FFFFFF0u;
    EXPECT_EQ(0, shmem_create_subarea(a, 0x400000, &big, &b));   // would end past the view
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(1u, h->num_subareas);
    h->directory[0].offset = a->map_size - 8;   // runs 56 bytes past the view
    EXPECT_EQ(nullptr, shmem_get_subarea_addr(s));
    EXPECT_EQ(0u, shmem_get_subarea_size(s));
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0;
    EXPECT_EQ(0, shmem_walk_subarea_info(a, &cursor, &addr, &size));
    EXPECT_EQ(-1, cursor);
    h->directory[0].offset = 616;
    h->total_size = total;
    EXPECT_EQ(64u, shmem_get_subarea_size(s));
    shmem_free_subarea(s);
}

// Detaching while this thread holds the lock releases it: the mutex is not
// left owned by a thread that no longer has a handle to it.
TEST(ShmemArea, DetachReleasesTheLockOfItsThread) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    // Another attached process keeps the mutex alive across the detach.
    HANDLE peer = OpenMutexA(SYNCHRONIZE, FALSE, a->mutex_name);
    ASSERT_NE(nullptr, peer);
    ASSERT_EQ(1, shmem_lock_area_mutex(a));
    ASSERT_EQ(1, shmem_lock_area_mutex(a));
    EXPECT_EQ(1, shmem_free_area(a));
    ASSERT_EQ(a, attach_global());
    vz::set_area_lock_wait(500);
    std::atomic<int> got{-1};
    std::thread other([&] {
        got = shmem_lock_area_mutex(a);
        if (got == 1) shmem_unlock_area_mutex(a);
    });
    other.join();
    vz::set_area_lock_wait(0);
    EXPECT_EQ(1, got.load());
    CloseHandle(peer);
}

TEST(ShmemArea, ConcurrentFirstAttachesShareOneDescriptor) {
    PrivateAreas areas;
    std::vector<std::thread> threads;
    std::vector<shmem_area_t *> got(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { shmem_create_area(0, 1, &got[i]); });
    for (auto &t : threads) t.join();
    for (auto *a : got) EXPECT_EQ(&vz::global_area_descriptor(), a);
}

TEST(ShmemArea, StatisticsBlock) {
    PrivateAreas areas;
    shmem_area_t *a = attach_global();
    ASSERT_NE(nullptr, a);
    GUID id = {0xC7534560, 0x08F7, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}};
    shmem_subarea_t *s = nullptr;
    ASSERT_EQ(1, shmem_create_subarea(a, 100, &id, &s));
    shmem_free_subarea(s);
    testing::internal::CaptureStdout();
    vz::shmem_print_area_stats(a);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("--------------------- Shared Memory Area Statistics "
                           "---------------------------\n  Section: "));
    EXPECT_NE(std::string::npos, out.find("  Version: 3                Last Update: 0x"));
    EXPECT_NE(std::string::npos,
              out.find("  # of Sub-Areas:   1/24           Size: 0x000002D0/0x00300268 "
                       "(Used/Total)\n\n"));
    EXPECT_NE(std::string::npos,
              out.find("Sec.       UUID                                   Offset       Size\n"
                       "  0  C7534560.08F711D1.BE5D.00:60:97:30:D4:7D 0x00000268 0x00000068\n"));

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    vz::shmem_print_area_stats(nullptr);
    EXPECT_EQ("--------------------- Shared Memory Area Statistics ---------------------------\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ("Can not attach to the shared memory\n", testing::internal::GetCapturedStderr());
}

TEST(ShmemArea, PathRuleReadsHostDataThenProductHome) {
    vzt::RegistrySandbox sandbox;
    vzt::TempDir dir;
    CreateDirectoryA((dir.path() + "\\var").c_str(), nullptr);
    CreateDirectoryA((dir.path() + "\\var\\cache").c_str(), nullptr);
    std::string tag = shmt::unique_tag();
    shmt::detach_all();
    vz::set_area_test_config(tag.c_str(), nullptr, 0);   // names private, path from the registry
    std::string root = ntregy_get_common_key();
    if (!root.empty() && root[0] == '\\') root.erase(0, 1);
    auto attach = [] {
        shmt::detach_all();
        shmem_area_t *a = nullptr;
        return shmem_create_area(0, 1, &a) ? a : nullptr;
    };
    EXPECT_EQ(nullptr, attach());   // neither HostData nor ProductHome
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root, "ProductHome", dir.path());
    shmem_area_t *a = attach();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(dir.file("var\\cache\\ZCshmemV3"), a->file_path);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root, "HostData", dir.path() + "\\var");
    EXPECT_EQ(nullptr, attach());   // HostData wins; its var\cache does not exist
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root, "HostData", std::string(240, 'h'));
    EXPECT_EQ(nullptr, attach());   // too long for the path buffer
    // A directory in the file's place is refused.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root, "HostData", dir.path() + "\\sub");
    CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
    CreateDirectoryA((dir.path() + "\\sub\\var").c_str(), nullptr);
    CreateDirectoryA((dir.path() + "\\sub\\var\\cache").c_str(), nullptr);
    CreateDirectoryA((dir.path() + "\\sub\\var\\cache\\ZCshmemV3").c_str(), nullptr);
    EXPECT_EQ(nullptr, attach());
    shmt::detach_all();
    vz::set_area_test_config(nullptr, nullptr, 0);
}

} // namespace
