// One configuration for both builds: values written through the 32-bit
// library are read back through the 64-bit one and the other way round, in
// one prefix. Runs from the x64 tree; the other build's side is this same
// program built in the x86 tree (build/x86/bin), started as a child.
// The 64-bit registry view's Software\Orvent is planted with decoys first:
// neither build may read, change or remove them.
#include "vztest.h"
#include "varuzav.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kVendorKey[] = "Software\\Orvent";
const char kLyfsService[] = "SYSTEM\\CurrentControlSet\\Services\\lyfs";
const char kLyfsParameters[] = "SYSTEM\\CurrentControlSet\\Services\\lyfs\\Parameters";
const char kGenericKey[] = "\\Software\\Orvent\\Zelcor\\CurrentVersion\\Generic";
const char kSiblingKey[] = "\\Software\\Orvent\\Sibling";
constexpr int kLyfsAuditBufSize = 1;   // number row
constexpr int kLyfsLogDir = 22;        // string row

// ---- the operations both builds run -----------------------------------------

std::string root() { return ntregy_get_common_key(); }

const char *machine_arg(const std::string &machine) {
    return machine.empty() ? nullptr : machine.c_str();
}

// Writes one value of every kind under the tag; the count of failed writes.
int write_all(const std::string &tag, DWORD number, const std::string &machine) {
    const char *m = machine_arg(machine);
    int bad = 0;
    auto check = [&bad](LONG rc, const char *what) {
        if (rc != ERROR_SUCCESS) {
            std::printf("write %s: %ld\n", what, rc);
            ++bad;
        }
    };
    std::string home = "C:\\home-" + tag;
    check(ntregy_set_param(VZ_PARAM_PRODUCT_HOME, home.c_str(), m), "ProductHome");
    check(ntregy_set_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, &number, m), "ShmemTotalAreaSize");
    check(ntregy_update_product_info_keys(("A-" + tag + "\nB\n").c_str(), m), "ProductInfoKeys");
    check(ntregy_set_rgy_passwd(("pw-" + tag).c_str(), m), "RegPasswd");
    check(ntregy_add_persistent_vob(("\\vob-" + tag).c_str()), "PersistentVOBs");
    check(ntregy_add_to_recent_views(("view-" + tag).c_str()), "RecentlyUsedViews");
    std::string logdir = "\\DosDevices\\C:\\logs-" + tag;
    check(ntregy_set_lyfs_param(kLyfsLogDir, logdir.c_str(), m), "logdir");
    check(ntregy_set_lyfs_param(kLyfsAuditBufSize, reinterpret_cast<const void *>(ULONG_PTR(number)), m),
          "auditbufsiz");
    // The generic primitives, on the local machine hive itself.
    HKEY key = nullptr;
    check(ntregy_create_value(HKEY_LOCAL_MACHINE, kGenericKey, "by",
                              reinterpret_cast<const BYTE *>(tag.c_str()),
                              static_cast<DWORD>(tag.size() + 1), REG_SZ, &key), "Generic");
    if (key) ntregy_close_key(key);
    return bad;
}

std::string text_or_error(LONG rc, const char *text) {
    return rc == ERROR_SUCCESS ? std::string(text) : "error " + std::to_string(rc);
}

// Everything write_all writes, as one line per value.
std::string read_all(const std::string &machine) {
    const char *m = machine_arg(machine);
    std::string out;
    char buf[512];
    auto line = [&out](const char *name, const std::string &v) { out += std::string(name) + "=" + v + "\n"; };

    std::memset(buf, 0, sizeof buf);
    line("ProductHome", text_or_error(ntregy_get_param(VZ_PARAM_PRODUCT_HOME, sizeof buf, buf, m), buf));
    DWORD n = 0;
    LONG rc = ntregy_get_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, sizeof n, &n, m);
    line("ShmemTotalAreaSize", rc ? "error " + std::to_string(rc) : std::to_string(n));
    std::memset(buf, 0, sizeof buf);
    rc = ntregy_get_param(VZ_PARAM_PRODUCT_INFO_KEYS, sizeof buf - 2, buf, m);
    std::string keys;
    for (const char *p = buf; rc == ERROR_SUCCESS && *p; p += std::strlen(p) + 1)
        keys += std::string(keys.empty() ? "" : "|") + p;
    line("ProductInfoKeys", text_or_error(rc, keys.c_str()));
    std::memset(buf, 0, sizeof buf);
    line("RegPasswd", text_or_error(ntregy_get_rgy_passwd(buf, sizeof buf, m), buf));
    std::memset(buf, 0, sizeof buf);
    line("PersistentVOBs", text_or_error(ntregy_get_param(VZ_PARAM_PERSISTENT_VOBS, sizeof buf, buf, m), buf));
    std::memset(buf, 0, sizeof buf);
    line("RecentlyUsedViews",
         text_or_error(ntregy_get_param(VZ_PARAM_RECENTLY_USED_VIEWS, sizeof buf, buf, m), buf));
    std::memset(buf, 0, sizeof buf);
    line("logdir", text_or_error(ntregy_get_lyfs_param(kLyfsLogDir, buf, sizeof buf, m), buf));
    n = 0;
    rc = ntregy_get_lyfs_param(kLyfsAuditBufSize, &n, sizeof n, m);
    line("auditbufsiz", rc ? "error " + std::to_string(rc) : std::to_string(n));
    std::memset(buf, 0, sizeof buf);
    line("Generic", text_or_error(ntregy_get_value(HKEY_LOCAL_MACHINE, kGenericKey, "by",
                                                   reinterpret_cast<BYTE *>(buf), sizeof buf - 1,
                                                   nullptr), buf));
    // The root's subkeys, as a caller of the generic primitives lists them.
    HKEY key = nullptr;
    rc = ntregy_get_handle(HKEY_LOCAL_MACHINE, root().c_str(), KEY_READ, &key);
    std::string subkeys;
    for (DWORD i = 0; rc == ERROR_SUCCESS; ++i) {
        char name[64];
        DWORD len = sizeof name;
        if (ntregy_enum_subkeys(key, i, name, &len) != ERROR_SUCCESS) break;
        subkeys += std::string(subkeys.empty() ? "" : ",") + name;
    }
    if (key) ntregy_close_key(key);
    line("subkeys", text_or_error(rc, subkeys.c_str()));
    return out;
}

std::string expected_after(const std::string &tag, DWORD number, const std::string &vobs,
                           const std::string &views) {
    return "ProductHome=C:\\home-" + tag + "\nShmemTotalAreaSize=" + std::to_string(number) +
           "\nProductInfoKeys=A-" + tag + "|B\nRegPasswd=pw-" + tag + "\nPersistentVOBs=" + vobs +
           "\nRecentlyUsedViews=" + views + "\nlogdir=\\DosDevices\\C:\\logs-" + tag +
           "\nauditbufsiz=" + std::to_string(number) + "\nGeneric=" + tag +
           "\nsubkeys=Generic,Security\n";
}

// The other build's side: xb write TAG NUMBER MACHINE | read MACHINE |
// remove MACHINE | sibling | delkey PATH.
VZT_CHILD(xb) {
    vzt::exit_on_fault();
    if (args.empty()) return 90;
    const std::string &op = args[0];
    if (op == "write" && args.size() == 4)
        return write_all(args[1], std::stoul(args[2]), args[3] == "-" ? "" : args[3]);
    if (op == "read" && args.size() == 2) {
        std::printf("%s", read_all(args[1] == "-" ? "" : args[1]).c_str());
        return 0;
    }
    if (op == "remove" && args.size() == 2) {
        LONG rc = ntregy_del_zelcor_tree(args[1] == "-" ? nullptr : args[1].c_str());
        std::printf("remove: %ld\n", rc);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    if (op == "sibling" && args.size() == 1) {
        LONG rc = ntregy_create_value(HKEY_LOCAL_MACHINE, kSiblingKey, "v",
                                      reinterpret_cast<const BYTE *>("1"), 2, REG_SZ, nullptr);
        std::printf("sibling: %ld\n", rc);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    if (op == "delkey" && args.size() == 2) {
        LONG rc = ntregy_del_key(HKEY_LOCAL_MACHINE, args[1].c_str());
        std::printf("delkey: %ld\n", rc);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    return 91;
}

// ---- registry snapshots in a given view ----------------------------------------

// Every key, value name, type and data below a key, in enumeration order.
void dump_tree(HKEY key, const std::string &path, std::string *out) {
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[1024];
        DWORD nlen = sizeof name, dlen = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nlen, nullptr, &type, data, &dlen) != ERROR_SUCCESS) break;
        *out += path + " : " + std::string(name, nlen) + " " + std::to_string(type) + " " +
                std::string(reinterpret_cast<char *>(data), dlen) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nlen = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nlen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            dump_tree(sub, path + "\\" + name, out);
            RegCloseKey(sub);
        }
    }
}

std::string snapshot(HKEY hive, const std::string &path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "(none)";
    std::string out = "(key)\n";
    dump_tree(key, path, &out);
    RegCloseKey(key);
    return out;
}

void set_in_view(const std::string &path, const char *name, const std::string &text, REGSAM view) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                              nullptr, &key, nullptr), 0) << path;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void delete_tree_in_view(HKEY hive, const std::string &path, REGSAM view) {
    size_t sep = path.rfind('\\');
    HKEY parent = nullptr;
    if (RegOpenKeyExA(hive, path.substr(0, sep).c_str(), 0, KEY_ALL_ACCESS | view, &parent) != 0) return;
    RegDeleteTreeA(parent, path.substr(sep + 1).c_str());
    RegDeleteKeyExA(parent, path.substr(sep + 1).c_str(), view, 0);
    RegCloseKey(parent);
}

// Saves a machine key (in one view) below HKCU, removes it, and puts it back
// when the object goes.
class SavedKey {
public:
    SavedKey(const std::string &path, REGSAM view) : path_(path), view_(view) {
        backup_ = "Software\\vzt-backup\\crossbuild-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(view);
        vzt::reg_delete_tree(HKEY_CURRENT_USER, backup_);
        HKEY src = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &src) == 0) {
            HKEY dst = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &dst, nullptr) == 0) {
                saved_ = RegCopyTreeA(src, nullptr, dst) == 0;
                RegCloseKey(dst);
            }
            RegCloseKey(src);
        }
        delete_tree_in_view(HKEY_LOCAL_MACHINE, path_, view_);
    }
    ~SavedKey() {
        delete_tree_in_view(HKEY_LOCAL_MACHINE, path_, view_);
        if (saved_) {
            HKEY src = nullptr, dst = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, KEY_READ, &src) == 0) {
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | view_, nullptr, &dst, nullptr) == 0) {
                    RegCopyTreeA(src, nullptr, dst);
                    RegCloseKey(dst);
                }
                RegCloseKey(src);
            }
        }
        vzt::reg_delete_tree(HKEY_CURRENT_USER, backup_);
    }
    SavedKey(const SavedKey &) = delete;
    SavedKey &operator=(const SavedKey &) = delete;
private:
    std::string path_, backup_;
    REGSAM view_;
    bool saved_ = false;
};

// ---- the fixture ------------------------------------------------------------

#ifdef _WIN64
constexpr bool kFromX64Tree = true;
#else
constexpr bool kFromX64Tree = false;
#endif

bool file_exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

class CrossBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kFromX64Tree) GTEST_SKIP() << "the cross-build tests run from the x64 tree";
        other_bin_ = vzt::self_dir() + "..\\..\\x86\\bin\\";
        if (!file_exists(other_bin_ + "test_crossbuild.exe"))
            GTEST_SKIP() << "the x86 build tree is missing (no " << other_bin_
                         << "test_crossbuild.exe): build both trees (scripts/test does) to run "
                            "the cross-build tests";
        product_ = new vzt::RegistrySandbox();            // the product root, 32-bit view
        lyfs_lock_ = new vzt::NamedLock("Local\\vzt-lyfs-service-registry");
        had_service_key_ = vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kLyfsService);
        lyfs_ = new SavedKey(kLyfsParameters, 0);
        view64_ = new SavedKey(kVendorKey, KEY_WOW64_64KEY);
        // Decoys in the 64-bit view: a build that looked there would read them.
        std::string r64 = root().substr(1);
        set_in_view(r64, "ProductHome", "C:\\decoy-64-bit-view", KEY_WOW64_64KEY);
        set_in_view(r64 + "\\Security", "RegPasswd", "decoy-64-bit-view", KEY_WOW64_64KEY);
        set_in_view(r64 + "\\Generic", "by", "decoy-64-bit-view", KEY_WOW64_64KEY);
        decoys_ = snapshot(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY);
        char name[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD len = sizeof name;
        if (GetComputerNameA(name, &len)) unc_ = std::string("\\\\") + name;
    }
    void TearDown() override {
        if (view64_) {
            EXPECT_EQ(snapshot(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY), decoys_)
                << "the 64-bit view's Software\\Orvent was changed";
        }
        delete view64_;
        bool made_service_key = lyfs_ && !had_service_key_;
        delete lyfs_;
        // Made by the test: removed (it has no subkeys left then).
        if (made_service_key) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kLyfsService);
        delete lyfs_lock_;
        delete product_;
    }
    vzt::ChildResult other(const std::vector<std::string> &args) {
        std::string cmd = quoted(other_bin_ + "test_crossbuild.exe") + " --vzt-child=xb";
        for (const std::string &a : args) cmd += " " + quoted(a);
        return vzt::run_command(cmd, {}, 60000);
    }
    std::string other_read(const std::string &machine) {
        vzt::ChildResult r = other({"read", machine.empty() ? "-" : machine});
        EXPECT_EQ(r.exit_code, 0u) << r.output;
        std::string lines;
        for (char ch : r.output)
            if (ch != '\r') lines += ch;
        return lines;
    }
    std::string other_bin_, unc_, decoys_;
private:
    vzt::RegistrySandbox *product_ = nullptr;
    vzt::NamedLock *lyfs_lock_ = nullptr;
    SavedKey *lyfs_ = nullptr, *view64_ = nullptr;
    bool had_service_key_ = false;
};

TEST_F(CrossBuild, EachBuildReadsWhatTheOtherWrote) {
    // Written by the 32-bit build, read by both.
    vzt::ChildResult w = other({"write", "x86", "3276800", "-"});
    ASSERT_EQ(w.exit_code, 0u) << w.output;
    std::string expected = expected_after("x86", 3276800, "\\vob-x86", "view-x86");
    EXPECT_EQ(read_all(""), expected);
    EXPECT_EQ(other_read(""), expected);
    // It went where the product's 32-bit programs look.
    std::vector<BYTE> home;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, root().substr(1), "ProductHome", nullptr, &home));
    EXPECT_STREQ(reinterpret_cast<const char *>(home.data()), "C:\\home-x86");

    // Written by the 64-bit build through the machine's name, read by both,
    // locally and through the name.
    ASSERT_FALSE(unc_.empty());
    ASSERT_EQ(write_all("x64", 6553600, unc_), 0);
    expected = expected_after("x64", 6553600, "\\vob-x86,\\vob-x64", "view-x64,view-x86");
    EXPECT_EQ(other_read(""), expected);
    EXPECT_EQ(other_read(unc_), expected);
    EXPECT_EQ(read_all(unc_), expected);
}

TEST_F(CrossBuild, KeyChainRemovalThroughEitherBuild) {
    struct Case {
        bool other_removes;
        const char *what;
    } cases[] = {{true, "removed by the 32-bit build"}, {false, "removed by the 64-bit build"}};
    for (const Case &c : cases) {
        ASSERT_EQ(write_all("chain", 1, ""), 0) << c.what;
        vzt::ChildResult s = other({"sibling"});
        ASSERT_EQ(s.exit_code, 0u) << s.output;
        // The generic key would keep the version key: the build that does
        // not remove the chain deletes it.
        if (c.other_removes) {
            EXPECT_EQ(ntregy_del_key(HKEY_LOCAL_MACHINE, kGenericKey), 0) << c.what;
        } else {
            vzt::ChildResult d = other({"delkey", kGenericKey});
            EXPECT_EQ(d.exit_code, 0u) << d.output;
        }
        if (c.other_removes) {
            vzt::ChildResult r = other({"remove", "-"});
            EXPECT_EQ(r.exit_code, 0u) << r.output;
        } else {
            EXPECT_EQ(ntregy_del_zelcor_tree(unc_.c_str()), 0) << c.what;
        }
        // The chain is gone for both builds; the vendor key stays for the
        // sibling product.
        char buf[64];
        EXPECT_EQ(ntregy_get_param(VZ_PARAM_PRODUCT_HOME, sizeof buf, buf, nullptr),
                  ERROR_FILE_NOT_FOUND) << c.what;
        std::string seen = other_read("");
        EXPECT_NE(seen.find("ProductHome=error 2\n"), std::string::npos) << c.what << "\n" << seen;
        EXPECT_NE(seen.find("RegPasswd=error 2\n"), std::string::npos) << c.what << "\n" << seen;
        EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor")) << c.what;
        EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Sibling")) << c.what;
        vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Sibling");
    }
}

TEST_F(CrossBuild, AdminToolOfEitherBuildShowsTheSameParameter) {
    std::string zc32 = other_bin_ + "zcadmin.exe", zc64 = vzt::self_dir() + "zcadmin.exe";
    if (!file_exists(zc32) || !file_exists(zc64)) GTEST_SKIP() << "zcadmin.exe is not built in both trees";
    struct Case {
        std::string writer;
        const char *value;
    } cases[] = {{zc32, "C:\\prod32"}, {zc64, "C:\\prod64"}};
    for (const Case &c : cases) {
        vzt::ChildResult set =
            vzt::run_command(quoted(c.writer) + " param set ProductHome " + quoted(c.value));
        ASSERT_EQ(set.exit_code, 0u) << set.output;
        for (const std::string &reader : {zc32, zc64}) {
            vzt::ChildResult get = vzt::run_command(quoted(reader) + " param get ProductHome");
            EXPECT_EQ(get.exit_code, 0u) << reader << ": " << get.output;
            EXPECT_NE(get.output.find(c.value), std::string::npos) << reader << ": " << get.output;
        }
    }
    // The report of either says where the configuration is, and that the
    // 64-bit view's root (the decoys) is not it.
    for (const std::string &tool : {zc32, zc64}) {
        vzt::ChildResult r = vzt::run_command(quoted(tool) + " report");
        EXPECT_NE(r.output.find("registry view:   32-bit, for 32-bit and 64-bit callers alike "
                                "(HKLM\\Software\\Wow6432Node\\Orvent\\Zelcor\\CurrentVersion"),
                  std::string::npos) << tool << ": " << r.output;
        EXPECT_NE(r.output.find("64-bit view:     holds a root key too; it is not used"),
                  std::string::npos) << tool << ": " << r.output;
    }
}

} // namespace
