// zcadmin reg get|set|del|enum over the registry primitives.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// A key handed out by the library, closed on every path.
struct OpenKey {
    HKEY h = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    ~OpenKey() {
        if (h) ntregy_close_key(h);
    }
};

struct Target {
    HKEY hive = HKEY_LOCAL_MACHINE;
    OpenKey remote;           // the other machine's hive, when one is named
    std::string path;
};

// PATH may start with HKLM\ or HKCU\ (default HKLM); ROOT stands for the
// product root. --machine NAME connects to that machine's hive.
void resolve(zc::Args &args, Target &t, size_t min_positional) {
    std::string machine = zc::take_option(args, "--machine");
    if (args.size() < min_positional) throw zc::UsageError("missing arguments (see zcadmin reg --help)");
    std::string p = args[0];
    auto starts = [&](const char *pre) {
        size_t n = std::strlen(pre);
        return p.size() >= n && _strnicmp(p.c_str(), pre, n) == 0 && (p.size() == n || p[n] == '\\');
    };
    if (starts("HKCU")) { t.hive = HKEY_CURRENT_USER; p = p.substr(4); }
    else if (starts("HKLM")) { p = p.substr(4); }
    if (p == "ROOT" || p == "\\ROOT") p = ntregy_get_common_key();
    else if (p.rfind("ROOT\\", 0) == 0) p = std::string(ntregy_get_common_key()) + p.substr(4);
    t.path = p;
    if (!machine.empty()) {
        LONG rc = ntregy_connect_remote(machine.c_str(), t.hive, &t.remote.h);
        if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot connect to " + machine + ": " +
                                                          zc::error_text(static_cast<unsigned long>(rc)));
        t.hive = t.remote.h;
    }
}

void print_value(DWORD type, const BYTE *data, DWORD len) {
    switch (type) {
    case REG_SZ: case REG_EXPAND_SZ:
        std::printf("%s \"%.*s\"\n", type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ",
                    static_cast<int>(len ? strnlen(reinterpret_cast<const char *>(data), len) : 0),
                    reinterpret_cast<const char *>(data));
        break;
    case REG_DWORD:
        if (len >= 4) {
            DWORD v; std::memcpy(&v, data, 4);
            std::printf("REG_DWORD %lu (0x%lx)\n", v, v);
        } else std::printf("REG_DWORD (short)\n");
        break;
    case REG_MULTI_SZ: {
        std::printf("REG_MULTI_SZ");
        DWORD i = 0;
        while (i < len && data[i]) {
            const char *s = reinterpret_cast<const char *>(data + i);
            size_t n = strnlen(s, len - i);
            std::printf(" \"%.*s\"", static_cast<int>(n), s);
            i += static_cast<DWORD>(n) + 1;
        }
        std::printf("\n");
        break;
    }
    default:
        std::printf("type %lu, %lu bytes:", type, len);
        for (DWORD i = 0; i < len; ++i) std::printf(" %02x", data[i]);
        std::printf("\n");
    }
}

int reg_get(zc::Args &args) {
    Target t;
    resolve(args, t, 2);
    if (args.size() != 2) throw zc::UsageError("reg get PATH VALUE");
    OpenKey key;
    LONG rc = ntregy_get_handle(t.hive, t.path.c_str(), KEY_READ, &key.h);
    if (rc != ERROR_SUCCESS) return zc::fail("open " + t.path, static_cast<unsigned long>(rc));
    const char *name = args[1] == "@" ? nullptr : args[1].c_str();
    DWORD type = 0, len = 0;
    rc = RegQueryValueExA(key.h, name, nullptr, &type, nullptr, &len);
    std::unique_ptr<BYTE[]> data(new BYTE[len + 2]());
    if (rc == ERROR_SUCCESS) rc = RegQueryValueExA(key.h, name, nullptr, &type, data.get(), &len);
    if (rc != ERROR_SUCCESS) return zc::fail("read " + args[1], static_cast<unsigned long>(rc));
    print_value(type, data.get(), len);
    return 0;
}

int reg_set(zc::Args &args) {
    Target t;
    resolve(args, t, 4);
    const std::string &type = args[2];
    std::vector<BYTE> data;
    DWORD rtype;
    if (type == "sz" || type == "expand_sz") {
        if (args.size() != 4) throw zc::UsageError("reg set PATH VALUE sz TEXT");
        rtype = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        data.assign(args[3].begin(), args[3].end());
        data.push_back(0);
    } else if (type == "dword") {
        if (args.size() != 4) throw zc::UsageError("reg set PATH VALUE dword NUMBER");
        rtype = REG_DWORD;
        DWORD v = zc::parse_u32(args[3], "number");
        data.resize(4);
        std::memcpy(data.data(), &v, 4);
    } else if (type == "multi_sz") {
        rtype = REG_MULTI_SZ;
        for (size_t i = 3; i < args.size(); ++i) {
            if (args[i].empty()) throw zc::UsageError("a multi-string cannot hold an empty string");
            data.insert(data.end(), args[i].begin(), args[i].end());
            data.push_back(0);
        }
        data.push_back(0);
    } else {
        throw zc::UsageError("unknown type '" + type + "' (sz, expand_sz, dword, multi_sz)");
    }
    OpenKey key;
    LONG rc = ntregy_create_value(t.hive, t.path.c_str(), args[1].c_str(), data.data(),
                                  static_cast<DWORD>(data.size()), rtype, &key.h);
    if (rc != ERROR_SUCCESS) return zc::fail("write " + args[1], static_cast<unsigned long>(rc));
    return 0;
}

int reg_del(zc::Args &args) {
    Target t;
    resolve(args, t, 1);
    LONG rc;
    if (args.size() == 2) rc = ntregy_del_value(t.hive, t.path.c_str(), args[1].c_str());
    else if (args.size() == 1) rc = ntregy_del_key(t.hive, t.path.c_str());
    else throw zc::UsageError("reg del PATH [VALUE]");
    if (rc != ERROR_SUCCESS) return zc::fail("delete", static_cast<unsigned long>(rc));
    return 0;
}

int reg_enum(zc::Args &args) {
    Target t;
    resolve(args, t, 1);
    if (args.size() != 1) throw zc::UsageError("reg enum PATH");
    OpenKey key;
    LONG rc = ntregy_get_handle(t.hive, t.path.c_str(), KEY_READ, &key.h);
    if (rc != ERROR_SUCCESS) return zc::fail("open " + t.path, static_cast<unsigned long>(rc));
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (ntregy_enum_subkeys(key.h, i, name, &n) != ERROR_SUCCESS) break;
        std::printf("[%s]\n", name);
    }
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name, type = 0, len = static_cast<DWORD>(data.size() - 2);
        rc = ntregy_enum_value(key.h, i, name, &n, &type, data.data(), &len);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            std::printf("(value %lu: error %ld)\n", i, rc);
            continue;
        }
        std::printf("%s = ", n ? name : "@");
        print_value(type, data.data(), len);
    }
    return 0;
}

int cmd_reg(const zc::Args &in) {
    zc::Args args = in;
    if (args.empty()) throw zc::UsageError("reg needs get, set, del or enum");
    std::string sub = args[0];
    args.erase(args.begin());
    if (sub == "get") return reg_get(args);
    if (sub == "set") return reg_set(args);
    if (sub == "del") return reg_del(args);
    if (sub == "enum") return reg_enum(args);
    throw zc::UsageError("unknown reg command '" + sub + "'");
}

// The library keeps the machine-wide configuration in the 32-bit registry
// view for 32-bit and 64-bit callers alike.
void report_registry_view() {
    BOOL wow64 = FALSE;
    bool system64 = sizeof(void *) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
    if (!system64) {
        std::printf("registry view:   32-bit (the only view of this system)\n");
        return;
    }
    const char *below_software = ntregy_get_common_key() + std::strlen("\\Software");
    std::printf("registry view:   32-bit, for 32-bit and 64-bit callers alike "
                "(HKLM\\Software\\Wow6432Node%s to 64-bit programs)\n", below_software);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ntregy_get_common_key() + 1, 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        std::printf("64-bit view:     holds a root key too; it is not used\n");
    }
}

void report_registry() {
    std::printf("root key:        %s\n", ntregy_get_common_key());
    std::printf("class-lib form:  %s\n", ntregy_get_common_key_mfc_style());
    report_registry_view();
    FILETIME ft;
    LONG rc = ntregy_get_common_key_modtime(&ft, nullptr);
    if (rc != ERROR_SUCCESS) {
        std::printf("last written:    (root key not readable: error %ld: %s)\n", rc,
                    zc::error_text(static_cast<unsigned long>(rc)).c_str());
        return;
    }
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    std::printf("last written:    %04u-%02u-%02u %02u:%02u:%02u UTC\n", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
}

} // namespace

ZC_REGISTER_COMMAND("reg",
                    "reg get [HKLM\\|HKCU\\]PATH VALUE [--machine NAME]   (PATH may be ROOT[\\...])\n"
                    "reg set PATH VALUE sz|expand_sz|dword|multi_sz DATA... [--machine NAME]\n"
                    "reg del PATH [VALUE] [--machine NAME]\n"
                    "reg enum PATH [--machine NAME]",
                    cmd_reg);
ZC_REGISTER_REPORT(10, "registry", report_registry);
