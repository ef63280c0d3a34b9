// Platform queries against the running system, forced values in fresh
// processes, and the volume queries over a replaceable volume interface.
#include "vztest.h"
#include "ntutil/platform.h"
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char *kRoot = "Software\\Orvent\\Zelcor\\CurrentVersion";

// ---- forced values, each decided once per process ---------------------------

VZT_CHILD(osinfo) {
    (void)args;
    DWORD first = nt_osinfo();
    SetEnvironmentVariableA("ORVENT_FORCE_PLATFORM", "win95");   // too late: kept
    std::printf("%lx %lx\n", first, nt_osinfo());
    return 0;
}

TEST(Platform, ForcedPlatformWinsAndIsKept) {
    struct { const char *value; const char *want; } cases[] = {
        {"NT4", "200 200"}, {"nt3", "100 100"}, {"Win98", "4 4"}, {"WIN32S", "1 1"},
        {"vista", "400 400"},   // not a forced value: Wine reports NT 5 or later
    };
    for (const auto &c : cases) {
        vzt::ChildResult r = vzt::run_child("osinfo", {}, {{"ORVENT_FORCE_PLATFORM", c.value}});
        ASSERT_EQ(r.exit_code, 0u) << r.output;
        EXPECT_NE(r.output.find(c.want), std::string::npos) << c.value << ": " << r.output;
    }
}

VZT_CHILD(wts) {
    (void)args;
    int admin = -1;
    int ts = nt_is_terminal_server(&admin);
    int admin2 = -1;
    int ts2 = nt_is_terminal_server(&admin2);
    std::printf("ts=%d admin=%d again=%d/%d global=%d\n", ts, admin, ts2, admin2,
                nt_has_global_namespace());
    return 0;
}

TEST(Platform, ForcedTerminalServerMode) {
    struct { const char *value; const char *want; } cases[] = {
        {"user", "ts=1 admin=0 again=1/0 global=1"},
        {"Admin", "ts=1 admin=1 again=1/1 global=1"},
        {"nope", "ts=0 admin=0 again=0/0 global=1"},
    };
    for (const auto &c : cases) {
        vzt::ChildResult r = vzt::run_child("wts", {}, {{"ORVENT_FORCE_WTS", c.value}});
        ASSERT_EQ(r.exit_code, 0u) << r.output;
        EXPECT_NE(r.output.find(c.want), std::string::npos) << c.value << ": " << r.output;
    }
    // Before NT 5 the variable is not consulted: the product suite decides.
    vzt::ChildResult r = vzt::run_child(
        "wts", {}, {{"ORVENT_FORCE_WTS", "Admin"}, {"ORVENT_FORCE_PLATFORM", "nt4"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("admin=0"), std::string::npos) << r.output;
}

TEST(Platform, NowSecondsIsUnixTime) {
    long long out = 0;
    long long before = static_cast<long long>(_time64(nullptr));
    long long t = now_seconds(&out);
    long long after = static_cast<long long>(_time64(nullptr));
    EXPECT_EQ(out, t);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_GT(now_seconds(nullptr), 1700000000LL);
}

TEST(Platform, WideCopyAndCountedString) {
    EXPECT_EQ(nt_to_wide_dup(nullptr), nullptr);
    wchar_t *w = nt_to_wide_dup("abc def");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w, L"abc def");
    free(w);
    w = nt_to_wide_dup("");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w, L"");
    free(w);

    LSA_UNICODE_STRING u;
    std::memset(&u, 0x55, sizeof u);
    const wchar_t *text = L"DC01";
    ntx_init_unicode_string(&u, text);
    EXPECT_EQ(u.Length, 8);
    EXPECT_EQ(u.MaximumLength, 10);
    EXPECT_EQ(u.Buffer, text);
    ntx_init_unicode_string(&u, nullptr);
    EXPECT_EQ(u.Length, 0);
    EXPECT_EQ(u.MaximumLength, 0);
    EXPECT_EQ(u.Buffer, nullptr);
    // A text too long for 16-bit byte counts is cut, never wrapped.
    std::wstring huge(40000, L'x');
    ntx_init_unicode_string(&u, huge.c_str());
    EXPECT_EQ(u.Length, 65532);
    EXPECT_EQ(u.MaximumLength, 65534);
}

TEST(Platform, UiLanguageIsTheUsersDefault) {
    EXPECT_EQ(nt_get_ui_language(), GetUserDefaultUILanguage());
}

// ---- volume queries ---------------------------------------------------------

struct FakeVolume {
    static std::string fs_name;
    static DWORD flags;
    static bool fail;
    static std::string last_root;
    static BOOL get(const char *root, char *vol, DWORD vol_size, DWORD *serial, DWORD *maxc,
                    DWORD *fl, char *fs, DWORD fs_size) {
        last_root = root;
        if (fail) {
            SetLastError(ERROR_NOT_READY);
            return FALSE;
        }
        if (vol && vol_size) vol[0] = '\0';
        if (serial) *serial = 1;
        if (maxc) *maxc = 255;
        if (fl) *fl = flags;
        if (fs && fs_size) {
            std::strncpy(fs, fs_name.c_str(), fs_size - 1);
            fs[fs_size - 1] = '\0';
        }
        return TRUE;
    }
};
std::string FakeVolume::fs_name;
DWORD FakeVolume::flags;
bool FakeVolume::fail;
std::string FakeVolume::last_root;

class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeVolume::fs_name = "NTFS";
        FakeVolume::flags = FILE_PERSISTENT_ACLS;
        FakeVolume::fail = false;
        FakeVolume::last_root.clear();
        vz::set_volume_api(&api_);
    }
    void TearDown() override { vz::set_volume_api(nullptr); }
    vz::VolumeApi api_{FakeVolume::get};
};

TEST_F(VolumeTest, TypeCodes) {
    struct { const char *fs; int code; } cases[] = {
        {"FAT32", 0}, {"FAT", 0}, {"NTFS", 1}, {"HPFS", 2}, {"CDFS", 4}, {"ZFS", 3},
    };
    for (const auto &c : cases) {
        FakeVolume::fs_name = c.fs;
        int type = -7;
        EXPECT_EQ(nt_get_fs_type("C:\\some\\where", &type), 0) << c.fs;
        EXPECT_EQ(type, c.code) << c.fs;
        EXPECT_EQ(FakeVolume::last_root, "C:\\");
    }
    FakeVolume::fail = true;
    int type = -7;
    EXPECT_EQ(nt_get_fs_type("C:\\x", &type), -1);
    EXPECT_EQ(type, 3);
}

TEST_F(VolumeTest, RelativePathIsMadeAbsoluteAndUncRootsSplit) {
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    int type = -1;
    EXPECT_EQ(nt_get_fs_type("relative\\file.txt", &type), 0);
    EXPECT_EQ(FakeVolume::last_root, std::string(cwd, 3));

    EXPECT_EQ(nt_get_fs_type("\\\\?\\UNC\\server\\share\\dir", &type), 0);
    EXPECT_EQ(FakeVolume::last_root, "\\\\server\\share\\");
    EXPECT_EQ(nt_get_fs_type("\\\\?\\C:\\long\\form", &type), 0);
    EXPECT_EQ(FakeVolume::last_root, "C:\\");
}

TEST_F(VolumeTest, AclFlag) {
    int acl = -1;
    EXPECT_EQ(nt_fs_has_acl("C:\\x", &acl), 0);
    EXPECT_EQ(acl, 1);
    FakeVolume::flags = FILE_CASE_PRESERVED_NAMES;
    EXPECT_EQ(nt_fs_has_acl("C:\\x", &acl), 0);
    EXPECT_EQ(acl, 0);
    FakeVolume::fail = true;
    acl = -1;
    EXPECT_EQ(nt_fs_has_acl("C:\\x", &acl), -1);
    EXPECT_EQ(acl, -1);
    FakeVolume::fail = false;
    EXPECT_EQ(nt_fs_has_acl(("C:\\" + std::string(300, 'a')).c_str(), &acl), -1);
}

TEST(Platform, RealVolumeOfTheTempDirectory) {
    vzt::TempDir dir;
    int type = -1;
    ASSERT_EQ(nt_get_fs_type(dir.path().c_str(), &type), 0);
    EXPECT_GE(type, 0);
    EXPECT_LE(type, 4);
    int acl = -1;
    EXPECT_EQ(nt_fs_has_acl(dir.path().c_str(), &acl), 0);
    EXPECT_TRUE(acl == 0 || acl == 1);
    // A drive that does not exist: the volume cannot be asked.
    char drive[] = "?:\\x";
    for (char d = 'Y'; d >= 'Q'; --d) {
        drive[0] = d;
        char root[] = "?:\\";
        root[0] = d;
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) break;
    }
    type = -1;
    EXPECT_EQ(nt_get_fs_type(drive, &type), -1);
    EXPECT_EQ(type, 3);
}

// Long paths: the setting is decided once per process, so each run is a
// fresh child.
VZT_CHILD(long_path) {
    (void)args;
    std::string path = "C:\\" + std::string(296, 'p');   // 300 characters
    int type = 99;
    errno = 0;
    SetLastError(0);
    int r = nt_get_fs_type(path.c_str(), &type);
    DWORD e = GetLastError();
    std::printf("r=%d type=%d errno=%d last=%lu\n", r, type, errno, e);
    // The wide full path of the same text into a small buffer is too long
    // whatever the setting.
    wchar_t small[16];
    r = nt_get_full_wide_path(path.c_str(), small, sizeof small);
    std::printf("small=%d errno=%d last=%lu\n", r, errno, GetLastError());
    return 0;
}

TEST(Platform, LongPathSetting) {
    vzt::RegistrySandbox sandbox;
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "DisableUnicodeLongPath", 1);
    vzt::ChildResult r = vzt::run_child("long_path");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("r=-1 type=99 errno=38 last=111"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("small=-1 errno=38 last=111"), std::string::npos) << r.output;

    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "DisableUnicodeLongPath", 0);
    r = vzt::run_child("long_path");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    // The conversion passes; the volume of C: decides.
    EXPECT_NE(r.output.find("r=0 type="), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("type=99"), std::string::npos) << r.output;
}

TEST(Platform, ThinPath) {
    char buf[64];
    EXPECT_EQ(nt_get_thin_path(L"\\\\?\\UNC\\server\\share\\dir", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "\\\\server\\share\\dir");
    EXPECT_EQ(nt_get_thin_path(L"C:\\x", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\x");
    // Too long for the work area.
    std::wstring huge = L"\\\\?\\C:\\" + std::wstring(1100, L'a');
    errno = 0;
    EXPECT_EQ(nt_get_thin_path(huge.c_str(), buf, sizeof buf), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(GetLastError(), 111u);
    // Too long for the caller's buffer: errno from the conversion's error.
    errno = 0;
    EXPECT_EQ(nt_get_thin_path(L"C:\\0123456789", buf, 5), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Platform, FullWidePathErrors) {
    wchar_t buf[512];
    EXPECT_EQ(nt_get_full_wide_path("C:\\a\\..\\b", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, L"C:\\b");
    // Longer than the 1024-character work area.
    std::string huge = "C:\\" + std::string(1100, 'a');
    errno = 0;
    EXPECT_EQ(nt_get_full_wide_path(huge.c_str(), buf, sizeof buf), -1);
    EXPECT_NE(errno, 0);
}

TEST(Platform, ReadOnlyAttribute) {
    vzt::TempDir dir;
    std::string f = dir.file("ro.txt");
    vzt::write_file(f, "x");
    EXPECT_EQ(nt_get_file_readonly(f.c_str()), 0);
    EXPECT_EQ(nt_clear_file_readonly(f.c_str()), 1);
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(nt_get_file_readonly(f.c_str()), 1);
    EXPECT_EQ(nt_clear_file_readonly(f.c_str()), 1);
    EXPECT_EQ(nt_get_file_readonly(f.c_str()), 0);
    EXPECT_TRUE(GetFileAttributesA(f.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
    std::string missing = dir.file("missing.txt");
    EXPECT_EQ(nt_get_file_readonly(missing.c_str()), 1);
    EXPECT_EQ(nt_clear_file_readonly(missing.c_str()), 0);
}

TEST(Platform, EntryLevelEditionFlags) {
    vzt::RegistrySandbox sandbox;
    int e = -1, s = -1;
    EXPECT_EQ(nt_is_elzc(&e, &s), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e, -1);
    struct { DWORD config; int e, s; } cases[] = {
        {0x000, 0, 0}, {0x001, 0, 0}, {0x200, 1, 0}, {0x201, 1, 1}, {0xFFFFFDFF, 0, 0},
    };
    for (const auto &c : cases) {
        vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", c.config);
        e = s = -1;
        EXPECT_EQ(nt_is_elzc(&e, &s), 0);
        EXPECT_EQ(e, c.e) << c.config;
        EXPECT_EQ(s, c.s) << c.config;
    }
    EXPECT_EQ(nt_is_elzc(nullptr, nullptr), 0);
}

// ---- the language resource library ------------------------------------------

TEST(Platform, ResourceLibraryNextToTheModule) {
    LANGID lang = GetUserDefaultUILanguage();
    char lang_name[9] = "", country[9] = "";
    GetLocaleInfoA(MAKELCID(lang, SORT_DEFAULT), LOCALE_SISO639LANGNAME, lang_name, 9);
    GetLocaleInfoA(MAKELCID(lang, SORT_DEFAULT), LOCALE_SISO3166CTRYNAME, country, 9);
    if (PRIMARYLANGID(lang) == 0 || !lang_name[0]) GTEST_SKIP() << "no UI language";

    // A copy of a small DLL of ours is the module; copies of it are the
    // libraries.
    vzt::TempDir dir;
    std::string src = vzt::self_dir() + "liborventks.dll";
    std::string module_path = dir.file("ZcMod.dll");
    ASSERT_TRUE(CopyFileA(src.c_str(), module_path.c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryA(dir.file("resdll").c_str(), nullptr));
    HMODULE module = LoadLibraryA(module_path.c_str());
    ASSERT_NE(module, nullptr);
    // Without any library nothing loads.
    EXPECT_EQ(nt_load_resource_dll(module, 0), nullptr);

    std::string plain = dir.file("resdll\\ZcMod_" + std::string(lang_name) + ".rsc");
    std::string with_country =
        dir.file("resdll\\ZcMod_" + std::string(lang_name) + "_" + country + ".rsc");
    std::string debug = dir.file("resdll\\ZcMod_" + std::string(lang_name) + "d.rsc");
    ASSERT_TRUE(CopyFileA(src.c_str(), plain.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(src.c_str(), debug.c_str(), FALSE));
    auto loaded_name = [](HMODULE h) {
        char name[MAX_PATH] = "";
        GetModuleFileNameA(h, name, MAX_PATH);
        return std::string(name);
    };
    HMODULE h = nt_load_resource_dll(module, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_stricmp(loaded_name(h).c_str(), plain.c_str()), 0) << loaded_name(h);
    FreeLibrary(h);
    h = nt_load_resource_dll(module, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_stricmp(loaded_name(h).c_str(), debug.c_str()), 0) << loaded_name(h);
    FreeLibrary(h);
    if (country[0]) {
        // language_country comes before language alone.
        ASSERT_TRUE(CopyFileA(src.c_str(), with_country.c_str(), FALSE));
        h = nt_load_resource_dll(module, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(_stricmp(loaded_name(h).c_str(), with_country.c_str()), 0) << loaded_name(h);
        FreeLibrary(h);
    }
    FreeLibrary(module);
}

TEST(Platform, SystemLibrariesComeFromTheSystemDirectory) {
    HMODULE h = vz::load_system_library(L"version.dll");
    ASSERT_NE(h, nullptr);
    char name[MAX_PATH], sysdir[MAX_PATH];
    GetModuleFileNameA(h, name, MAX_PATH);
    GetSystemDirectoryA(sysdir, MAX_PATH);
    EXPECT_EQ(_strnicmp(name, sysdir, std::strlen(sysdir)), 0) << name;
    FreeLibrary(h);
    EXPECT_EQ(vz::load_system_library(L"no-such-library-vz.dll"), nullptr);
}

} // namespace
