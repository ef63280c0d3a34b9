// Platform information, the security vocabulary and the scrambler, called
// by name.
#include "byname.h"
#include "vztest.h"
#include <sddl.h>
#include <winioctl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef DWORD (*osinfo_fn)(void);
typedef int (*is_ts_fn)(int *);
typedef int (*fs_type_fn)(const char *, int *);
typedef int (*fs_acl_fn)(const char *, int *);
typedef int (*readonly_fn)(const char *);
typedef LONG (*elzc_fn)(int *, int *);
typedef LANGID (*ui_lang_fn)(void);
typedef HMODULE (*resdll_fn)(HMODULE, int);
typedef SECURITY_ATTRIBUTES *(*pubsec_fn)(void);
typedef int (*user_sid_fn)(PSID *);
typedef char *(*sid_to_str_fn)(PSID, char *, DWORD);
typedef int (*is_admin_fn)(void);
typedef char *(*scramble_fn)(const char *, char *);
typedef int (*unscramble_fn)(const char *, char *);

template <typename Fn>
Fn child_fn(const char *name) {
    HMODULE h = LoadLibraryA("varuzav.dll");
    return h ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(h, name))) : nullptr;
}

const char *kRoot = "Software\\Orvent\\Zelcor\\CurrentVersion";

TEST(ByNameNtutil, ExportsResolveAndInternalsStayInternal) {
    const char *names[] = {
        "nt_osinfo", "nt_is_terminal_server", "nt_get_fs_type", "nt_fs_has_acl",
        "nt_get_file_readonly", "nt_is_elzc", "nt_get_ui_language", "nt_load_resource_dll",
        "nt_public_security_attributes", "nt_get_user_sid", "nt_sid_to_str",
        "varuzav_is_administrator", "varuzav_verify_host", "varuzav_account_domain"};
    for (const char *n : names) EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    const char *internal[] = {
        "nt_has_global_namespace", "now_seconds", "nt_to_wide_dup", "ntx_init_unicode_string",
        "nt_clear_file_readonly", "nt_get_full_wide_path", "nt_well_known_sid",
        "nt_sid_from_str", "nt_query_token_info", "nt_token_groups", "ntx_report_event",
        "nt_current_token", "nt_sid_append_rid"};
    for (const char *n : internal) EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr) << n;
}

VZT_CHILD(byname_osinfo) {
    (void)args;
    auto osinfo = child_fn<osinfo_fn>("nt_osinfo");
    auto is_ts = child_fn<is_ts_fn>("nt_is_terminal_server");
    if (!osinfo || !is_ts) return 100;
    int mode = -1;
    int ts = is_ts(&mode);
    std::printf("platform=0x%lx ts=%d mode=%d\n", osinfo(), ts, mode);
    return 0;
}

TEST(ByNameNtutil, ForcedPlatformAndTerminalServer) {
    vzt::ChildResult r = vzt::run_child("byname_osinfo", {}, {{"ORVENT_FORCE_PLATFORM", "NT4"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("platform=0x200 "), std::string::npos) << r.output;
    r = vzt::run_child("byname_osinfo", {}, {{"ORVENT_FORCE_WTS", "user"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("ts=1 mode=0"), std::string::npos) << r.output;
    r = vzt::run_child("byname_osinfo", {}, {{"ORVENT_FORCE_WTS", "Admin"}});
    EXPECT_NE(r.output.find("ts=1 mode=1"), std::string::npos) << r.output;
}

// A drive of the platform's own mount manager (a Wine extension) backed by a
// directory: a CD-ROM drive reports CDFS.
struct MountedDrive {
    char letter = 0;
    MountedDrive(ULONG drive_type, const std::string &unix_dir) {
        // Each architecture starts from its own letter, so that the two
        // runs that share a prefix never pick the same drive.
        const char first = sizeof(void *) == 8 ? 'm' : 'r';
        for (char c = first; c < first + 5 && !letter; ++c) {
            char root[] = "?:\\";
            root[0] = c;
            if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR && define(c, drive_type, unix_dir.c_str()))
                letter = c;
        }
    }
    ~MountedDrive() {
        if (letter) define(letter, DRIVE_NO_ROOT_DIR, nullptr);
    }
    static bool define(char letter, ULONG type, const char *mount_point) {
        struct Request {
            ULONG size, type, fs_type;
            DWORD serial;
            ULONGLONG unix_dev;
            WCHAR letter;
            USHORT mount_point_offset, device_offset, label_offset;
        };
        HANDLE mgr = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (mgr == INVALID_HANDLE_VALUE) return false;
        std::vector<char> buf(sizeof(Request) + (mount_point ? std::strlen(mount_point) + 1 : 0));
        Request *r = reinterpret_cast<Request *>(buf.data());
        r->size = static_cast<ULONG>(buf.size());
        r->type = type;
        r->letter = static_cast<WCHAR>(letter);
        if (mount_point) {
            r->mount_point_offset = sizeof(Request);
            std::strcpy(buf.data() + sizeof(Request), mount_point);
        }
        DWORD ret = 0;
        BOOL ok = DeviceIoControl(mgr, CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS),
                                  buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0, &ret, nullptr);
        CloseHandle(mgr);
        return ok != FALSE;
    }
};

std::string unix_path_of(const std::string &dos_path) {
    typedef char *(CDECL * to_unix_fn)(LPCWSTR);
    auto to_unix = reinterpret_cast<to_unix_fn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) return std::string();
    std::wstring w(dos_path.begin(), dos_path.end());
    char *u = to_unix(w.c_str());
    if (!u) return std::string();
    std::string out = u;
    HeapFree(GetProcessHeap(), 0, u);
    return out;
}

TEST(ByNameNtutil, FileSystemTypes) {
    auto fs_type = byname::fn<fs_type_fn>("nt_get_fs_type");
    auto fs_acl = byname::fn<fs_acl_fn>("nt_fs_has_acl");
    ASSERT_TRUE(fs_type && fs_acl);
    // The system drive is NTFS (as Wine reports its drives) and keeps ACLs.
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, MAX_PATH);
    int type = -1, acl = -1;
    ASSERT_EQ(fs_type(windir, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(fs_acl(windir, &acl), 0);
    EXPECT_EQ(acl, 1);
    // A drive that does not exist: the volume cannot be asked.
    char missing[] = "?:\\dir";
    for (char c = 'Z'; c > 'D'; --c) {
        char root[] = "?:\\";
        root[0] = c;
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) {
            missing[0] = c;
            break;
        }
    }
    type = -1;
    EXPECT_EQ(fs_type(missing, &type), -1);
    EXPECT_EQ(type, 3);
    // A CD-ROM drive.
    vzt::TempDir dir;
    std::string unix_dir = unix_path_of(dir.path());
    if (unix_dir.empty()) GTEST_SKIP() << "no mount manager extension on this platform";
    MountedDrive cd(DRIVE_CDROM, unix_dir);
    if (!cd.letter) GTEST_SKIP() << "cannot define a CD-ROM drive";
    std::string path = std::string(1, cd.letter) + ":\\sub\\file";
    type = -1;
    EXPECT_EQ(fs_type(path.c_str(), &type), 0);
    EXPECT_EQ(type, 4);
    acl = -1;
    EXPECT_EQ(fs_acl(path.c_str(), &acl), 0);
    EXPECT_EQ(acl, 0);
}

// Replaces one import of the loaded library (its import address table
// entry) for the life of the object, so that the real export runs against a
// volume of any file-system name.
struct ImportPatch {
    void **slot = nullptr;
    void *old = nullptr;
    ImportPatch(HMODULE mod, const char *dll, const char *fn, void *repl) {
        BYTE *base = reinterpret_cast<BYTE *>(mod);
        auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!dir.VirtualAddress) return;
        for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
             imp->Name; ++imp) {
            if (_stricmp(reinterpret_cast<char *>(base + imp->Name), dll) != 0) continue;
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
                base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
            auto *addrs = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++addrs) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto *ibn = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<char *>(ibn->Name), fn) != 0) continue;
                slot = reinterpret_cast<void **>(&addrs->u1.Function);
                old = *slot;
                set(repl);
                return;
            }
        }
    }
    ~ImportPatch() {
        if (slot) set(old);
    }
    void set(void *v) {
        DWORD prot = 0;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &prot);
        *slot = v;
        VirtualProtect(slot, sizeof *slot, prot, &prot);
    }
};

const char *g_fake_fs_name = "NTFS";
BOOL WINAPI fake_volume_information(LPCSTR, LPSTR vol, DWORD vol_size, LPDWORD serial,
                                    LPDWORD max_component, LPDWORD flags, LPSTR fs,
                                    DWORD fs_size) {
    if (vol && vol_size) vol[0] = '\0';
    if (serial) *serial = 1;
    if (max_component) *max_component = 255;
    if (flags) *flags = 0;
    if (fs && fs_size) lstrcpynA(fs, g_fake_fs_name, static_cast<int>(fs_size));
    return TRUE;
}

TEST(ByNameNtutil, FileSystemNamesOfTheVolume) {
    // Wine presents no FAT volume without a real one mounted: the library's
    // own volume query answers with each name instead.
    auto fs_type = byname::fn<fs_type_fn>("nt_get_fs_type");
    ASSERT_TRUE(fs_type);
    ImportPatch patch(byname::dll(), "kernel32.dll", "GetVolumeInformationA",
                      reinterpret_cast<void *>(&fake_volume_information));
    ASSERT_NE(patch.slot, nullptr) << "the library does not import GetVolumeInformationA";
    struct { const char *name; int code; } cases[] = {
        {"FAT32", 0}, {"FAT", 0}, {"NTFS", 1}, {"HPFS", 2}, {"CDFS", 4},
        {"exFAT", 3}, {"fat32", 3}, {"UDF", 3},
    };
    for (const auto &c : cases) {
        g_fake_fs_name = c.name;
        int type = -1;
        EXPECT_EQ(fs_type("C:\\windows", &type), 0) << c.name;
        EXPECT_EQ(type, c.code) << c.name;
    }
}

VZT_CHILD(byname_long_path) {
    (void)args;
    auto fs_type = child_fn<fs_type_fn>("nt_get_fs_type");
    if (!fs_type) return 100;
    std::string path = "C:\\" + std::string(296, 'q');
    int type = 42;
    errno = 0;
    int r = fs_type(path.c_str(), &type);
    std::printf("r=%d type=%d errno=%d last=%lu\n", r, type, errno, GetLastError());
    return 0;
}

TEST(ByNameNtutil, LongPathsDisabled) {
    vzt::RegistrySandbox sandbox;
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "DisableUnicodeLongPath", 1);
    vzt::ChildResult r = vzt::run_child("byname_long_path");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("r=-1 type=42 errno=38 last=111"), std::string::npos) << r.output;
}

TEST(ByNameNtutil, EditionFlagsAndReadOnly) {
    auto elzc = byname::fn<elzc_fn>("nt_is_elzc");
    auto readonly = byname::fn<readonly_fn>("nt_get_file_readonly");
    ASSERT_TRUE(elzc && readonly);
    vzt::RegistrySandbox sandbox;
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", 0x201);
    int e = -1, s = -1;
    EXPECT_EQ(elzc(&e, &s), 0);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(s, 1);
    vzt::TempDir dir;
    std::string f = dir.file("f.txt");
    vzt::write_file(f, "x");
    EXPECT_EQ(readonly(f.c_str()), 0);
    SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(readonly(f.c_str()), 1);
    SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ByNameNtutil, ScramblerRoundTrips) {
    auto scramble = byname::fn<scramble_fn>("varuzav_verify_host");
    auto unscramble = byname::fn<unscramble_fn>("varuzav_account_domain");
    ASSERT_TRUE(scramble && unscramble);
    for (size_t n = 1; n <= 300; ++n) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) plain += static_cast<char>(0x20 + (i * 13 + n) % 0x5F);
        std::vector<char> s((4 * n + 2) / 3 + 2, '\x7f');
        ASSERT_EQ(scramble(plain.c_str(), s.data()), s.data());
        ASSERT_EQ(std::strlen(s.data()), (4 * n + 2) / 3 + 1) << n;
        size_t len = std::strlen(s.data());
        std::vector<char> back((len - 1) * 3 / 4 + 1, '\x7f');
        ASSERT_EQ(unscramble(s.data(), back.data()), 1) << n;
        ASSERT_EQ(std::string(back.data()), plain) << n;
    }
    std::vector<char> s(16);
    scramble("ZelcorUsers", s.data());
    for (char bad : {'!', '\x80', '\xc3'}) {
        std::string t = s.data();
        t[3] = bad;
        char out[16];
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(unscramble(t.c_str(), out), 0);
        for (char c : out) ASSERT_EQ(c, 'Q');
    }
}

TEST(ByNameNtutil, SidsAndAdministrator) {
    auto user_sid = byname::fn<user_sid_fn>("nt_get_user_sid");
    auto to_str = byname::fn<sid_to_str_fn>("nt_sid_to_str");
    auto is_admin = byname::fn<is_admin_fn>("varuzav_is_administrator");
    ASSERT_TRUE(user_sid && to_str && is_admin);
    PSID sid = nullptr;
    ASSERT_EQ(user_sid(&sid), 1);
    char *text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(sid, &text));
    std::string full = text;
    LocalFree(text);
    char buf[10];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(to_str(sid, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), full.substr(0, 9));
    EXPECT_EQ(buf[9], '\0');

    PSID admins = nullptr;
    ConvertStringSidToSidA("S-1-5-32-544", &admins);
    BOOL member = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(is_admin(), member ? 1 : 0);
    LocalFree(admins);
}

TEST(ByNameNtutil, PublicSecurityAttributes) {
    auto pubsec = byname::fn<pubsec_fn>("nt_public_security_attributes");
    ASSERT_TRUE(pubsec);
    SECURITY_ATTRIBUTES *sa = pubsec();
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa, pubsec());
    EXPECT_FALSE(sa->bInheritHandle);
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null DACL lets anyone take the object over";
    ASSERT_EQ(dacl->AceCount, 3);
    struct { const char *sid; DWORD mask; } want[] = {
        {"S-1-1-0", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | SYNCHRONIZE},
        {"S-1-5-32-544", GENERIC_ALL},
        {"S-1-5-18", GENERIC_ALL},
    };
    for (DWORD i = 0; i < 3; ++i) {
        void *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        EXPECT_EQ(a->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        char *t = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidA(&a->SidStart, &t));
        EXPECT_STREQ(t, want[i].sid);
        LocalFree(t);
        EXPECT_EQ(a->Mask, want[i].mask);
    }
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

TEST(ByNameNtutil, ZcadminPlatformAndScramble) {
    std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\"";
    vzt::ChildResult r = vzt::run_command(tool + " scramble ZelcorUsers");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::string scrambled = trimmed(r.output);
    EXPECT_EQ(scrambled.size(), 16u) << scrambled;
    r = vzt::run_command(tool + " unscramble " + scrambled);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(trimmed(r.output), "ZelcorUsers");
    r = vzt::run_command(tool + " unscramble abc!");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    r = vzt::run_command(tool + " scramble");
    EXPECT_EQ(r.exit_code, 2u) << r.output;

    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, MAX_PATH);
    r = vzt::run_command(tool + " platform " + windir, {{"ORVENT_FORCE_PLATFORM", "nt4"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    for (const char *want : {"platform:        512 (0x200) Windows NT 4", "terminal server:", "object names:",
                             "UI language:", "user SID:        S-1-", "token groups:", "administrator:",
                             "file system:     1 (NTFS)", "keeps ACLs:      yes"})
        EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
    r = vzt::run_command(tool + " report");
    EXPECT_NE(r.output.find("== platform =="), std::string::npos) << r.output;
}

} // namespace
