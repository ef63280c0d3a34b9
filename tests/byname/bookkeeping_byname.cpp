// Install bookkeeping and the size helpers, called by name: the version
// records, both configuration forms, the cleanup jobs against the real
// scheduler service, the shortcut icon read back from its file, the text
// encoding and the size helpers' edge cases.
#include "byname.h"
#include "vztest.h"
#include <objbase.h>
#include <shobjidl.h>
#include <lmcons.h>
#include <lmat.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *kRoot = "Software\\Orvent\\Zelcor\\CurrentVersion";

typedef int (*int_void_fn)(void);
typedef LONG (*long_void_fn)(void);
typedef LONG (*set_config_fn)(int, int, int, int, int, int, int, int, int, int, int, int, int, int);
typedef LONG (*get_config_fn)(int, int, int *, int *, int *, int *, int *, int *, int *, int *,
                              int *, int *, int *, int *, int *, int *);
typedef void (*remove_jobs_fn)(const char *);
typedef HRESULT (*set_icon_fn)(const char *, const char *, int);
typedef void (*codec_fn)(char *, const char *);
typedef int (*fmt_fn)(DWORD, LONG, char *);
typedef int (*to32_fn)(DWORD, LONG, LONG *);
typedef int (*add_fn)(LONG, DWORD *, LONG *);
typedef DWORD (*sizedir_fn)(const char *);

TEST(ByNameBookkeeping, VersionRecordsAndBothConfigurationForms) {
    vzt::RegistrySandbox sandbox;
    auto compare = byname::fn<int_void_fn>("varuzav_compare_major_version");
    auto save = byname::fn<long_void_fn>("varuzav_save_major_version");
    auto pre_cs = byname::fn<int_void_fn>("varuzav_pre_cs_upgrade");
    ASSERT_TRUE(compare && save && pre_cs);
    EXPECT_EQ(compare(), 1);
    EXPECT_EQ(pre_cs(), 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "Other", "x");   // the root exists now
    EXPECT_EQ(pre_cs(), 1);                                       // old key, nothing recorded
    EXPECT_EQ(save(), 0);
    EXPECT_EQ(compare(), 0);
    EXPECT_EQ(pre_cs(), 0);
    struct { const char *recorded; int cmp, pre; } cases[] = {
        {"7.0", 1, 0}, {"7.1.1.2.5", -1, 0}, {"7.1.1.2.beta", 1, 0}, {"2003.06", -1, 1},
        {"3.2", 1, 1}, {"3.2.1", 1, 0}, {"4.0", 1, 0},
    };
    for (const auto &c : cases) {
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", c.recorded);
        EXPECT_EQ(compare(), c.cmp) << c.recorded;
        EXPECT_EQ(pre_cs(), c.pre) << c.recorded;
    }

    auto set = byname::fn<set_config_fn>("varuzav_set_install_config");
    auto get = byname::fn<get_config_fn>("varuzav_get_install_config");
    ASSERT_TRUE(set && get);
    auto stored = [] {
        DWORD type = 0, v = 0;
        std::vector<BYTE> data;
        if (vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", &type, &data) &&
            data.size() == 4)
            std::memcpy(&v, data.data(), 4);
        return v;
    };
    int o[14];
    ASSERT_EQ(set(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(stored(), 0x807u);
    for (int &v : o) v = 9;
    ASSERT_EQ(get(1, 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9],
                  &o[10], &o[11], &o[12], &o[13]), 0);
    EXPECT_EQ(std::vector<int>(o, o + 14),
              (std::vector<int>{0, 9, 9, 9, 9, 1, 1, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(set(1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(stored(), 0x402u);
    for (int &v : o) v = 9;
    ASSERT_EQ(get(0, 1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9],
                  &o[10], &o[11], &o[12], &o[13]), 0);
    EXPECT_EQ(std::vector<int>(o, o + 14),
              (std::vector<int>{9, 1, 0, 1, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
}

// ---- the real scheduler --------------------------------------------------------

bool start_scheduler() {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE svc = OpenServiceA(scm, "Schedule", SERVICE_START | SERVICE_QUERY_STATUS);
    bool running = false;
    if (svc) {
        StartServiceA(svc, 0, nullptr);
        SERVICE_STATUS st = {};
        for (int i = 0; i < 300 && !running; ++i) {
            running = QueryServiceStatus(svc, &st) && st.dwCurrentState == SERVICE_RUNNING;
            if (!running) Sleep(100);
        }
        CloseServiceHandle(svc);
    }
    CloseServiceHandle(scm);
    return running;
}

struct NetApi {
    HMODULE dll = LoadLibraryA("netapi32.dll");
    typedef DWORD(WINAPI *add_t)(LPCWSTR, LPBYTE, LPDWORD);
    typedef DWORD(WINAPI *enum_t)(LPCWSTR, LPBYTE *, DWORD, LPDWORD, LPDWORD, LPDWORD);
    typedef DWORD(WINAPI *del_t)(LPCWSTR, DWORD, DWORD);
    typedef DWORD(WINAPI *free_t)(LPVOID);
    template <typename T> T get(const char *n) {
        return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(dll, n)));
    }
    add_t add = get<add_t>("NetScheduleJobAdd");
    enum_t enumerate = get<enum_t>("NetScheduleJobEnum");
    del_t del = get<del_t>("NetScheduleJobDel");
    free_t free = get<free_t>("NetApiBufferFree");
    ~NetApi() { FreeLibrary(dll); }

    std::vector<std::pair<DWORD, std::wstring>> jobs() {
        std::vector<std::pair<DWORD, std::wstring>> out;
        DWORD resume = 0;
        for (int round = 0; round < 1000; ++round) {
            BYTE *buf = nullptr;
            DWORD read = 0, total = 0;
            DWORD rc = enumerate(nullptr, &buf, 4096, &read, &total, &resume);
            const AT_ENUM *e = reinterpret_cast<const AT_ENUM *>(buf);
            for (DWORD i = 0; (rc == 0 || rc == ERROR_MORE_DATA) && e && i < read; ++i)
                out.push_back({e[i].JobId, e[i].Command ? e[i].Command : L""});
            if (buf) free(buf);
            if (rc != ERROR_MORE_DATA || read == 0) break;
        }
        return out;
    }
};

TEST(ByNameBookkeeping, CleanupJobsLeaveTheRealScheduler) {
    auto remove = byname::fn<remove_jobs_fn>("varuzav_remove_scrubbing_jobs");
    ASSERT_TRUE(remove);
    // One program at a time changes the scheduler's jobs (it renumbers them).
    HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\vzt-job-scheduler");
    ASSERT_NE(turn, nullptr);
    WaitForSingleObject(turn, 120000);
    struct Release {
        HANDLE h;
        ~Release() {
            ReleaseMutex(h);
            CloseHandle(h);
        }
    } release{turn};
    ASSERT_TRUE(start_scheduler());
    NetApi net;
    ASSERT_TRUE(net.add && net.enumerate && net.del && net.free);
    std::wstring dir = L"C:\\vzbyname" + std::to_wstring(GetCurrentProcessId());
    std::wstring commands[] = {dir + L"\\bin\\disprun zcor_day", dir + L"\\bin\\disprun zcor_wk",
                               dir + L"\\bin\\disprun zcor_other"};
    for (const std::wstring &c : commands) {
        AT_INFO info = {};
        info.JobTime = 4 * 3600 * 1000;
        info.DaysOfWeek = 0x7F;
        info.Flags = JOB_RUN_PERIODICALLY;
        info.Command = const_cast<wchar_t *>(c.c_str());
        DWORD id = 0;
        ASSERT_EQ(net.add(nullptr, reinterpret_cast<BYTE *>(&info), &id), 0u);
    }
    remove(std::string(dir.begin(), dir.end()).c_str());
    std::vector<std::wstring> left;
    for (const auto &j : net.jobs()) {
        if (j.second.find(dir) == 0) {
            left.push_back(j.second);
            net.del(nullptr, j.first, j.first);
        }
    }
    EXPECT_EQ(left, std::vector<std::wstring>{commands[2]});
}

// ---- the shortcut icon -----------------------------------------------------------

const GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

TEST(ByNameBookkeeping, ShortcutIconReadBackFromTheFile) {
    auto set_icon = byname::fn<set_icon_fn>("varuzav_set_icon");
    ASSERT_TRUE(set_icon);
    HMODULE ole = LoadLibraryA("ole32.dll");
    typedef HRESULT(WINAPI *init_t)(void *);
    typedef HRESULT(WINAPI *create_t)(REFCLSID, IUnknown *, DWORD, REFIID, void **);
    auto co_init = reinterpret_cast<init_t>(reinterpret_cast<void *>(GetProcAddress(ole, "CoInitialize")));
    auto co_create = reinterpret_cast<create_t>(reinterpret_cast<void *>(GetProcAddress(ole, "CoCreateInstance")));
    ASSERT_TRUE(co_init && co_create);
    co_init(nullptr);
    vzt::TempDir dir;
    std::string lnk = dir.file("z.lnk");
    std::wstring wlnk(lnk.begin(), lnk.end());
    auto with_link = [&](bool save, int *index) {
        std::string icon;
        IShellLinkA *link = nullptr;
        if (FAILED(co_create(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkA,
                             reinterpret_cast<void **>(&link))))
            return std::string("(none)");
        IPersistFile *file = nullptr;
        if (SUCCEEDED(link->QueryInterface(kPersistFile, reinterpret_cast<void **>(&file)))) {
            if (save) {
                link->SetPath("C:\\windows\\notepad.exe");
                file->Save(wlnk.c_str(), TRUE);
            } else if (SUCCEEDED(file->Load(wlnk.c_str(), STGM_READ))) {
                char buf[MAX_PATH] = "";
                link->GetIconLocation(buf, MAX_PATH, index);
                icon = buf;
            }
            file->Release();
        }
        link->Release();
        return icon;
    };
    with_link(true, nullptr);
    ASSERT_NE(GetFileAttributesA(lnk.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(set_icon(lnk.c_str(), "C:\\zelcor\\icons.dll", 5), S_OK);
    int index = -1;
    EXPECT_EQ(with_link(false, &index), "C:\\zelcor\\icons.dll");
    EXPECT_EQ(index, 5);
    EXPECT_LT(set_icon(dir.file("none.lnk").c_str(), "C:\\x.ico", 1), 0);
}

// ---- encoding and the size helpers --------------------------------------------------

TEST(ByNameBookkeeping, EncodingAndSizeEdgeCases) {
    auto encode = byname::fn<codec_fn>("varuzav_encode_string");
    auto decode = byname::fn<codec_fn>("varuzav_decode_string");
    auto formatsize = byname::fn<fmt_fn>("varuzav_formatsize");
    auto to32 = byname::fn<to32_fn>("varuzav_64to32signed");
    auto add = byname::fn<add_fn>("varuzav_addtolrge");
    auto sizedir = byname::fn<sizedir_fn>("varuzav_sizedir_recurse");
    ASSERT_TRUE(encode && decode && formatsize && to32 && add && sizedir);

    char enc[1023], dec[1024];
    encode(enc, "abc");
    EXPECT_STREQ(enc, "162636");
    decode(dec, enc);
    EXPECT_STREQ(dec, "abc");

    struct { DWORD low; LONG high; const char *want; } sizes[] = {
        {1023, 0, "1023 B "}, {1024, 0, "1 KB"}, {1048575, 0, "1023 KB"}, {1048576, 0, "1 MB"},
        {static_cast<DWORD>(-5), -1, "-5 B "},
    };
    for (const auto &s : sizes) {
        char buf[24];
        EXPECT_EQ(formatsize(s.low, s.high, buf), 1);
        EXPECT_STREQ(buf, s.want);
    }
    LONG v = 99;
    EXPECT_EQ(to32(0xFFFFFFFFu, -1, &v), 1);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(to32(0x80000000u, 0, &v), 0);
    EXPECT_EQ(v, -1);
    DWORD low = 0;
    LONG high = 0;
    EXPECT_EQ(add(-1, &low, &high), 1);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, -1);

    vzt::TempDir dir;
    vzt::write_file(dir.file("a"), std::string(1000, 'a'));
    CreateDirectoryA(dir.file("sub").c_str(), nullptr);
    CreateDirectoryA(dir.file("empty").c_str(), nullptr);
    vzt::write_file(dir.file("sub\\b"), std::string(24, 'b'));
    EXPECT_EQ(sizedir(dir.path().c_str()), 1024u);
    EXPECT_EQ(sizedir((dir.path() + "\\").c_str()), 1024u);
    EXPECT_EQ(sizedir(dir.file("missing").c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(sizedir(dir.file("empty").c_str()), 0u);
}

} // namespace

namespace {

// The admin tool's bookkeeping and size commands.
TEST(ByNameBookkeeping, AdminToolCommands) {
    vzt::RegistrySandbox sandbox;
    std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\" ";
    vzt::ChildResult r = vzt::run_command(tool + "encode abc");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_NE(r.output.find("162636"), std::string::npos) << r.output;
    r = vzt::run_command(tool + "decode 162636");
    EXPECT_EQ(r.output.substr(0, 4), "abc\r") << r.output;
    r = vzt::run_command(tool + "install-config set 6 7 14 --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool + "install-config get");
    EXPECT_NE(r.output.find("0x807 (second form; on: 6 7 14)"), std::string::npos) << r.output;
    r = vzt::run_command(tool + "install-param get 3");
    EXPECT_EQ(r.exit_code, 2u) << r.output;
    r = vzt::run_command(tool + "install-param set 1 \"Zelcor Tools\"");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool + "report");
    size_t at = r.output.find("== installation ==");
    ASSERT_NE(at, std::string::npos) << r.output;
    std::string section = r.output.substr(at);
    EXPECT_NE(section.find("start menu:       Zelcor Tools"), std::string::npos) << section;
    EXPECT_NE(section.find("0x807 (second form; on: 6 7 14)"), std::string::npos) << section;

    vzt::TempDir dir;
    vzt::write_file(dir.file("a"), std::string(2048, 'a'));
    r = vzt::run_command(tool + "size \"" + dir.path() + "\"");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find(": 2048 bytes (2 KB) in 1 files"), std::string::npos) << r.output;
    r = vzt::run_command(tool + "filesz \"" + dir.path() + "\" a");
    EXPECT_NE(r.output.find("gives back 2048 bytes (2 KB)"), std::string::npos) << r.output;
    r = vzt::run_command(tool + "size \"" + dir.file("missing") + "\"");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
}

} // namespace
