// Group access on files, directory trees and registry keys, read back with
// GetNamedSecurityInfo after every change. Wine keeps file DACLs only as
// Unix permission bits (so the file tests assert what survives that: the
// Everyone entry's write bit); registry keys keep their descriptor whole.
#include "vztest.h"
#include "links.h"
#include "varuzav.h"
#include "access/access.h"
#include "ntutilx/directory_api.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Ace {
    std::string sid;
    DWORD mask;
    BYTE flags;
};

struct Dacl {
    bool ok = false;
    bool is_protected = false;
    std::vector<Ace> aces;
    const Ace *find(const char *sid) const {
        for (const Ace &a : aces)
            if (a.sid == sid) return &a;
        return nullptr;
    }
    int count(const char *sid) const {
        int n = 0;
        for (const Ace &a : aces) n += a.sid == sid;
        return n;
    }
};

Dacl read_dacl(const std::string &name, SE_OBJECT_TYPE type) {
    Dacl d;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ACL *acl = nullptr;
    if (GetNamedSecurityInfoA(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &sd) != ERROR_SUCCESS)
        return d;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    d.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        if (!GetAce(acl, i, reinterpret_cast<void **>(&ace))) continue;
        char *text = nullptr;
        ConvertSidToStringSidA(&ace->SidStart, &text);
        d.aces.push_back({text ? text : "", ace->Mask, ace->Header.AceFlags});
        LocalFree(text);
    }
    LocalFree(sd);
    d.ok = true;
    return d;
}

std::string key_name(const std::string &path) { return "CURRENT_USER\\" + path; }

// A key of our own under HKEY_CURRENT_USER, removed afterwards.
class TestKey {
public:
    TestKey() {
        char name[80];
        std::snprintf(name, sizeof name, "Software\\vzt-acl-%lu", GetCurrentProcessId());
        path_ = name;
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\key\\sub").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr);
        if (k) RegCloseKey(k);
    }
    ~TestKey() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }
    std::string path(const char *rel = "key") const { return path_ + "\\" + rel; }
private:
    std::string path_;
};

// Simulated directory: one extra group name that only the identity layer
// knows, everything else from the real calls.
BOOL sim_lookup(const char *system, const char *name, PSID sid, DWORD *sid_size,
                       char *domain, DWORD *domain_size, SID_NAME_USE *use) {
    if (lstrcmpiA(name, "ZcTestGroup") == 0) {
        PSID made = nullptr;
        ConvertStringSidToSidA("S-1-5-21-7-8-9-1201", &made);
        DWORD need = GetLengthSid(made);
        BOOL ok = *sid_size >= need && CopySid(*sid_size, sid, made);
        LocalFree(made);
        if (!ok) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        if (domain && *domain_size > 4) std::strcpy(domain, "SIMD");
        *use = SidTypeGroup;
        return TRUE;
    }
    return vz::real_directory_api().lookup_account_name_a(system, name, sid, sid_size, domain,
                                                           domain_size, use);
}

class SimulatedGroup {
public:
    SimulatedGroup() {
        vz::DirectoryApi api = vz::real_directory_api();
        api.lookup_account_name_a = sim_lookup;
        vz::set_directory_api(&api);
    }
    ~SimulatedGroup() { vz::set_directory_api(nullptr); }
};

TEST(GroupTrustee, NamesResolveToSidsWhateverTheirCase) {
    struct Case { const char *name; const char *sid; TRUSTEE_TYPE type; bool everyone; } cases[] = {
        {"EVERYONE", "S-1-1-0", TRUSTEE_IS_WELL_KNOWN_GROUP, true},
        {"everyone", "S-1-1-0", TRUSTEE_IS_WELL_KNOWN_GROUP, true},
        {"Power Users", "S-1-5-32-547", TRUSTEE_IS_ALIAS, false},
        {"POWER USERS", "S-1-5-32-547", TRUSTEE_IS_ALIAS, false},
        {"Administrators", "S-1-5-32-544", TRUSTEE_IS_ALIAS, false},
        {"ZcTestGroup", "S-1-5-21-7-8-9-1201", TRUSTEE_IS_GROUP, false},
    };
    SimulatedGroup sim;
    for (const Case &c : cases) {
        vz::GroupTrustee t;
        ASSERT_EQ(vz::make_group_trustee(c.name, &t), 0u) << c.name;
        EXPECT_EQ(t.trustee.TrusteeForm, TRUSTEE_IS_SID) << c.name;
        EXPECT_EQ(t.trustee.TrusteeType, c.type) << c.name;
        EXPECT_EQ(t.trustee.MultipleTrusteeOperation, NO_MULTIPLE_TRUSTEE);
        EXPECT_EQ(t.everyone, c.everyone) << c.name;
        char *text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<PSID>(t.trustee.ptstrName), &text));
        EXPECT_STREQ(text, c.sid) << c.name;
        LocalFree(text);
    }
    vz::GroupTrustee t;
    EXPECT_EQ(vz::make_group_trustee("NoSuchGroupAnywhere", &t), static_cast<DWORD>(ERROR_NONE_MAPPED));
    EXPECT_EQ(vz::make_group_trustee("", &t), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(varuzav_group_access("C:\\", "NoSuchGroupAnywhere"), static_cast<DWORD>(ERROR_NONE_MAPPED));
}

TEST(KeyAccess, GroupGetsFullControlInheritedBySubkeysAndTheDaclIsProtected) {
    TestKey key;
    SimulatedGroup sim;
    for (const char *group : {"Power Users", "ZcTestGroup", "EVERYONE"}) {
        ASSERT_EQ(varuzav_rgy_group_access(HKEY_CURRENT_USER, key.path().c_str(), group), 0u)
            << group;
    }
    Dacl d = read_dacl(key_name(key.path()), SE_REGISTRY_KEY);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.is_protected);
    for (const char *sid : {"S-1-5-32-547", "S-1-5-21-7-8-9-1201", "S-1-1-0"}) {
        ASSERT_EQ(d.count(sid), 1) << sid;
        EXPECT_EQ(d.find(sid)->mask, static_cast<DWORD>(KEY_ALL_ACCESS)) << sid;
        EXPECT_EQ(d.find(sid)->flags, CONTAINER_INHERIT_ACE) << sid;
    }
    // Every other entry is explicit and reaches the subkeys.
    for (const Ace &a : d.aces) {
        EXPECT_EQ(a.flags & INHERITED_ACE, 0) << a.sid;
        EXPECT_NE(a.flags & CONTAINER_INHERIT_ACE, 0) << a.sid;
    }
    // Granted again: the old entry is revoked, not doubled. A subkey is not
    // visited.
    ASSERT_EQ(varuzav_rgy_group_access(HKEY_CURRENT_USER, key.path().c_str(), "power users"), 0u);
    d = read_dacl(key_name(key.path()), SE_REGISTRY_KEY);
    EXPECT_EQ(d.count("S-1-5-32-547"), 1);
    EXPECT_EQ(read_dacl(key_name(key.path("key\\sub")), SE_REGISTRY_KEY).count("S-1-5-32-547"), 0);
}

TEST(KeyAccess, AnEarlierGrantIsReplacedAndANullDaclGetsTheGroupAlone) {
    TestKey key;
    // An explicit read-only entry for Power Users, and a null DACL on the
    // subkey.
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:(A;;KR;;;PU)(A;;KA;;;BA)", SDDL_REVISION_1, &sd, nullptr));
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.path().c_str(), 0, KEY_ALL_ACCESS, &k), 0);
        EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd), 0);
        RegCloseKey(k);
        LocalFree(sd);
        SECURITY_DESCRIPTOR null_sd;
        InitializeSecurityDescriptor(&null_sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&null_sd, TRUE, nullptr, FALSE);
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.path("key\\sub").c_str(), 0,
                                KEY_ALL_ACCESS, &k), 0);
        EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &null_sd), 0);
        RegCloseKey(k);
    }
    ASSERT_EQ(varuzav_rgy_group_access(HKEY_CURRENT_USER, key.path().c_str(), "Power Users"), 0u);
    Dacl d = read_dacl(key_name(key.path()), SE_REGISTRY_KEY);
    ASSERT_EQ(d.count("S-1-5-32-547"), 1);
    EXPECT_EQ(d.find("S-1-5-32-547")->mask, static_cast<DWORD>(KEY_ALL_ACCESS));
    ASSERT_EQ(varuzav_rgy_group_access(HKEY_CURRENT_USER, key.path("key\\sub").c_str(), "EVERYONE"),
              0u);
    d = read_dacl(key_name(key.path("key\\sub")), SE_REGISTRY_KEY);
    ASSERT_EQ(d.aces.size(), 1u);
    EXPECT_EQ(d.aces[0].sid, "S-1-1-0");
    EXPECT_EQ(d.aces[0].mask, static_cast<DWORD>(KEY_ALL_ACCESS));
    // A key that does not exist.
    EXPECT_EQ(varuzav_rgy_group_access(HKEY_CURRENT_USER, key.path("missing").c_str(), "EVERYONE"),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Whether the Everyone entry of a file object carries write access: what a
// Unix permission bit keeps of a file DACL.
bool everyone_writes(const std::string &path) {
    Dacl d = read_dacl(path, SE_FILE_OBJECT);
    const Ace *a = d.find("S-1-1-0");
    return a && (a->mask & FILE_WRITE_DATA);
}

TEST(FileAccess, ASingleFileIsARootObjectWithFullControlEvenForEveryone) {
    vzt::TempDir dir;
    std::string f = dir.file("db.dat");
    vzt::write_file(f, "x");
    ASSERT_FALSE(everyone_writes(f));
    ASSERT_EQ(varuzav_group_access(f.c_str(), "EVERYONE"), 0u);
    EXPECT_TRUE(everyone_writes(f));
    ASSERT_EQ(varuzav_group_access(f.c_str(), "Power Users"), 0u);
}

TEST(FileAccess, TreeWalkGivesEveryoneReadOnFilesAndFullControlOnDirectories) {
    // 2,000 files in 20 folders of 10 subfolders each, every file created
    // writable by Everyone, so the walk's change shows on each of them.
    vzt::TempDir dir;
    PSECURITY_DESCRIPTOR open_sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(A;;FA;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1, &open_sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    ACL *open_acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(open_sd, &present, &open_acl, &defaulted));
    std::vector<std::string> files, dirs;
    for (int a = 0; a < 20; ++a) {
        std::string da = dir.file("d" + std::to_string(a));
        ASSERT_TRUE(CreateDirectoryA(da.c_str(), nullptr));
        dirs.push_back(da);
        for (int b = 0; b < 10; ++b) {
            std::string db = da + "\\s" + std::to_string(b);
            ASSERT_TRUE(CreateDirectoryA(db.c_str(), nullptr));
            dirs.push_back(db);
            for (int c = 0; c < 10; ++c) {
                std::string f = db + "\\f" + std::to_string(c) + ".dat";
                HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                ASSERT_NE(h, INVALID_HANDLE_VALUE);
                CloseHandle(h);
                ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char *>(f.c_str()), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                open_acl, nullptr), 0u);
                files.push_back(f);
            }
        }
    }
    LocalFree(open_sd);
    ASSERT_EQ(files.size(), 2000u);
    ASSERT_TRUE(everyone_writes(files.front()));
    ASSERT_EQ(varuzav_group_access((dir.path() + "\\").c_str(), "EVERYONE"), 0u);
    EXPECT_TRUE(everyone_writes(dir.path())) << "the named directory itself";
    int files_writable = 0, dirs_not_writable = 0;
    for (const std::string &f : files) files_writable += everyone_writes(f);
    for (const std::string &d : dirs) dirs_not_writable += !everyone_writes(d);
    EXPECT_EQ(files_writable, 0);
    EXPECT_EQ(dirs_not_writable, 0);
}

// Links in the tree are leaves: two loops (one to the root, one to a
// sibling that links back) end the walk at once, and neither a folder link
// nor a file link out of the tree changes what it points at. A root that is
// a link is refused.
TEST(FileAccess, LinksAreNotEnteredAndWhatTheyPointAtIsLeftAlone) {
    vzt::TempDir tree, outside;
    CreateDirectoryA(tree.file("a").c_str(), nullptr);
    CreateDirectoryA(tree.file("b").c_str(), nullptr);
    vzt::write_file(tree.file("a\\in.dat"), "x");
    // Outside: a folder Everyone cannot write, a file Everyone can.
    CreateDirectoryA(outside.file("kept").c_str(), nullptr);
    std::string open_file = outside.file("open.dat");
    vzt::write_file(open_file, "x");
    ASSERT_EQ(varuzav_group_access(open_file.c_str(), "EVERYONE"), 0u);
    ASSERT_TRUE(everyone_writes(open_file));
    ASSERT_FALSE(everyone_writes(outside.file("kept")));

    vzt::Link loop_root(tree.file("a\\root"), tree.path());
    vzt::Link loop_b(tree.file("a\\to-b"), tree.file("b"));
    vzt::Link loop_a(tree.file("b\\to-a"), tree.file("a"));
    vzt::Link out_dir(tree.file("b\\out"), outside.file("kept"));
    vzt::Link out_file(tree.file("a\\open.dat"), open_file);
    for (const vzt::Link *l : {&loop_root, &loop_b, &loop_a, &out_dir, &out_file})
        ASSERT_TRUE(l->made()) << l->path();

    DWORD start = GetTickCount();
    ASSERT_EQ(varuzav_group_access(tree.path().c_str(), "EVERYONE"), 0u);
    EXPECT_LT(GetTickCount() - start, 10000u);
    // The tree's own folders got full control, its file read only ...
    EXPECT_TRUE(everyone_writes(tree.file("a")));
    EXPECT_TRUE(everyone_writes(tree.file("b")));
    EXPECT_FALSE(everyone_writes(tree.file("a\\in.dat")));
    // ... and nothing outside changed.
    EXPECT_FALSE(everyone_writes(outside.file("kept")));
    EXPECT_TRUE(everyone_writes(open_file));

    EXPECT_EQ(varuzav_group_access(out_dir.path().c_str(), "EVERYONE"), 4395u);
    EXPECT_FALSE(everyone_writes(outside.file("kept")));
}

TEST(FileAccess, MissingAndOverlongPathsAreReportedAndTraced) {
    vzt::TempDir dir;
    vzt::TraceCapture trace;
    std::string missing = dir.file("nothing-here");
    EXPECT_EQ(varuzav_group_access(missing.c_str(), "EVERYONE"),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(trace.contains("NTX_TRACE: Call to \"GetFileAttributes\"(" + missing +
                               ") at nt\\lib\\varuzav\\5462 failed with status=0x2"));
    EXPECT_TRUE(trace.contains("Call to \"varuzav_process_directory\"(" + missing +
                               ") at nt\\lib\\varuzav\\5587 failed with status=0x2"));
    std::string too_long = "C:\\" + std::string(256, 'x');        // 259 characters
    EXPECT_EQ(varuzav_group_access(too_long.c_str(), "EVERYONE"),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    vz::GroupTrustee t;
    ASSERT_EQ(vz::make_group_trustee("EVERYONE", &t), 0u);
    std::string dir257(257, 'd');
    EXPECT_EQ(vz::varuzav_process_acl(dir257.c_str(), "ab", &t, 0),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(vz::varuzav_process_acl(dir257.c_str(), nullptr, nullptr, 0), 0u) << "no trustee";
}

TEST(JoinObjectPath, LimitsAndSeparators) {
    struct Case { const char *dir; const char *name; size_t limit; const char *want; } cases[] = {
        {"C:\\a", "b", 258, "C:\\a\\b"},
        {"C:\\a\\", "b", 258, "C:\\a\\b"},
        {"C:\\a", nullptr, 258, "C:\\a"},
        {"C:\\a", ".", 258, "C:\\a\\."},
        {"C:\\abc", "d", 8, "C:\\abc\\d"},
        {"C:\\abc", "de", 8, nullptr},
    };
    for (const Case &c : cases) {
        char out[260];
        bool ok = vz::join_object_path(c.dir, c.name, out, sizeof out, c.limit);
        EXPECT_EQ(ok, c.want != nullptr) << c.dir;
        if (ok && c.want) {
            EXPECT_STREQ(out, c.want);
        }
    }
}

TEST(WriteProbe, IsWriteableFollowsTheDacl) {
    vzt::TempDir dir;
    std::string f = dir.file("w.dat");
    vzt::write_file(f, "x");
    EXPECT_EQ(varuzav_is_writeable(f.c_str()), 1);
    EXPECT_EQ(varuzav_is_writeable(dir.path().c_str()), 1);
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(varuzav_is_writeable(f.c_str()), 0);   // Wine: no write bit, no write entry
    SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(varuzav_is_writeable(dir.file("missing").c_str()), 0);
    EXPECT_EQ(varuzav_is_writeable(nullptr), 0);
}

TEST(WriteProbe, CanWriteFileTriesAndLeavesNoFileBehind) {
    vzt::TempDir dir;
    std::string fresh = dir.file("fresh.dat");
    EXPECT_EQ(varuzav_can_write_file(fresh.c_str()), 1);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind";
    std::string ro = dir.file("ro.dat");
    vzt::write_file(ro, "keep");
    ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(varuzav_can_write_file(ro.c_str()), 1);
    EXPECT_EQ(GetFileAttributesA(ro.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(vzt::read_file(ro), "keep");
    EXPECT_EQ(varuzav_can_write_file(dir.path().c_str()), 0);
    EXPECT_EQ(varuzav_can_write_file(dir.file("no\\such\\dir.dat").c_str()), 0);
    // Held open without sharing by someone else: no.
    HANDLE h = CreateFileA(ro.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(varuzav_can_write_file(ro.c_str()), 0);
    CloseHandle(h);
}

} // namespace

namespace {

TEST(WalkPath, TrailingBackslashGoesButADriveRootKeepsIt) {
    // "C:" would name the drive's current directory, not its root.
    struct Case { const char *in; const char *out; bool root; } cases[] = {
        {"C:\\", "C:\\", true},
        {"C:\\data\\", "C:\\data", false},
        {"C:\\data", "C:\\data", false},
        {"\\\\srv\\share\\", "\\\\srv\\share", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        bool root = false;
        size_t len = vz::trim_walk_path(buf, &root);
        EXPECT_STREQ(buf, c.out) << c.in;
        EXPECT_EQ(len, std::strlen(c.out));
        EXPECT_EQ(root, c.root) << c.in;
    }
}

} // namespace
