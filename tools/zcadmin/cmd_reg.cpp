// zcadmin reg get|set|del|enum over the registry primitives.
#include "zcadmin.h"
#include "varuzav.h"
#include <cctype>
#include <cstring>

namespace {

struct Target {
    HKEY hive = HKEY_LOCAL_MACHINE;   // the predefined hive the path is in
    HKEY key = HKEY_LOCAL_MACHINE;    // that hive here, or on the other machine
    zc::OpenKey remote;
    std::string path;                 // below the hive
    std::string shown;                // "HKEY_LOCAL_MACHINE\\PATH"
};

// PATH may start with a hive (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER
// or HKCU, HKEY_CLASSES_ROOT or HKCR, HKEY_USERS or HKU; default HKLM); ROOT
// stands for the product root. --machine NAME connects to that machine's hive.
// 0, or 1 after the failure message.
int resolve(zc::Call &call, const std::string &given, Target &t) {
    static const struct { const char *name; HKEY hive; } hives[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_USERS", HKEY_USERS},                 {"HKU", HKEY_USERS},
    };
    std::string p = given;
    for (const auto &h : hives) {
        size_t n = std::strlen(h.name);
        if (p.size() >= n && _strnicmp(p.c_str(), h.name, n) == 0 && (p.size() == n || p[n] == '\\')) {
            t.hive = h.hive;
            p = p.substr(n);
            break;
        }
    }
    while (!p.empty() && p[0] == '\\') p.erase(0, 1);
    std::string root = ntregy_get_common_key();
    while (!root.empty() && root[0] == '\\') root.erase(0, 1);
    if (_stricmp(p.c_str(), "ROOT") == 0) p = root;
    else if (p.size() > 5 && _strnicmp(p.c_str(), "ROOT\\", 5) == 0) p = root + p.substr(4);
    t.path = p;
    t.shown = zc::hive_name(t.hive) + (p.empty() ? "" : "\\" + p);
    LONG rc = zc::connect_hive(call.machine(), t.hive, t.remote, &t.key);
    if (rc != ERROR_SUCCESS) return call.fail("", zc::connect_failure(call.machine(), rc));
    return 0;
}

std::string value_text(DWORD type, const std::vector<unsigned char> &d) {
    const char *c = reinterpret_cast<const char *>(d.data());
    std::string out = zc::reg_type_name(type);
    switch (type) {
    case REG_SZ: case REG_EXPAND_SZ:
        return out + " \"" + std::string(c, strnlen(c, d.size())) + "\"";
    case REG_DWORD: case REG_DWORD_BIG_ENDIAN: {
        if (d.size() < 4) return out + " (" + std::to_string(d.size()) + " bytes, too short)";
        DWORD v;
        std::memcpy(&v, d.data(), 4);
        if (type == REG_DWORD_BIG_ENDIAN) v = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
        return out + " " + zc::flag_word(v);
    }
    case REG_QWORD: {
        if (d.size() < 8) return out + " (" + std::to_string(d.size()) + " bytes, too short)";
        unsigned long long v;
        std::memcpy(&v, d.data(), 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, " %llu (0x%llx)", v, v);
        return out + buf;
    }
    case REG_MULTI_SZ: {
        size_t i = 0;
        while (i < d.size() && d[i]) {
            size_t n = strnlen(c + i, d.size() - i);
            out += " \"" + std::string(c + i, n) + "\"";
            i += n + 1;
        }
        return out;
    }
    default: {
        out += ", " + std::to_string(d.size()) + " bytes:";
        char hex[4];
        for (unsigned char b : d) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            out += hex;
        }
        return out;
    }
    }
}

zc::json value_json(const std::string &name, DWORD type, const std::vector<unsigned char> &d) {
    const char *c = reinterpret_cast<const char *>(d.data());
    zc::json j = {{"name", zc::u8(name)}, {"type", zc::reg_type_name(type)}};
    if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
        j["data"] = zc::u8(std::string(c, strnlen(c, d.size())));
    } else if (type == REG_DWORD && d.size() >= 4) {
        DWORD v;
        std::memcpy(&v, d.data(), 4);
        j["data"] = v;
    } else if (type == REG_QWORD && d.size() >= 8) {
        unsigned long long v;
        std::memcpy(&v, d.data(), 8);
        j["data"] = v;
    } else if (type == REG_MULTI_SZ) {
        zc::json list = zc::json::array();
        size_t i = 0;
        while (i < d.size() && d[i]) {
            size_t n = strnlen(c + i, d.size() - i);
            list.push_back(zc::u8(std::string(c + i, n)));
            i += n + 1;
        }
        j["data"] = list;
    } else {
        std::string hex;
        char two[3];
        for (unsigned char b : d) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        j["data"] = hex;
    }
    return j;
}

std::string value_label(const std::string &name) { return name == "@" ? "(default)" : name; }

int reg_get(zc::Call &call) {
    Target t;
    if (resolve(call, call.args[0], t)) return zc::kExitFailed;
    const std::string &name = call.args[1];
    zc::RawValue v = zc::read_raw(t.key, t.path, name == "@" ? nullptr : name.c_str());
    std::string object = t.shown + "\\" + value_label(name);
    if (v.rc == ERROR_FILE_NOT_FOUND) {
        zc::OpenKey k;
        if (ntregy_get_handle(t.key, t.path.c_str(), KEY_READ, &k.h) != ERROR_SUCCESS)
            return call.fail(t.shown, "no such key");
        return call.fail(object, "no such value");
    }
    if (v.rc != ERROR_SUCCESS) return call.fail_code(object, static_cast<unsigned long>(v.rc));
    if (call.json()) {
        zc::json j = value_json(name, v.type, v.data);
        j["key"] = zc::u8(t.shown);
        zc::print_json(j);
    } else {
        zc::out("%s\n", value_text(v.type, v.data).c_str());
    }
    return zc::kExitOk;
}

DWORD type_from_name(const zc::Call &call, std::string type) {
    if (_strnicmp(type.c_str(), "REG_", 4) == 0) type = type.substr(4);
    static const struct { const char *name; DWORD type; } types[] = {
        {"sz", REG_SZ}, {"expand_sz", REG_EXPAND_SZ}, {"dword", REG_DWORD},
        {"qword", REG_QWORD}, {"multi_sz", REG_MULTI_SZ}, {"binary", REG_BINARY},
    };
    for (const auto &t : types)
        if (_stricmp(type.c_str(), t.name) == 0) return t.type;
    call.usage("unknown type '" + type + "' (sz, expand_sz, dword, qword, multi_sz, binary or REG_SZ ...)");
}

unsigned long long parse_u64(const zc::Call &call, const std::string &text) {
    const char *s = text.c_str();
    int base = 10;
    if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s) call.usage("not a number: '" + text + "'");
    unsigned long long v = 0;
    for (; *s; ++s) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (base == 16 && std::strchr("abcdefABCDEF", *s)) d = (*s | 0x20) - 'a' + 10;
        else call.usage("not a number: '" + text + "'");
        unsigned long long next = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if ((next - static_cast<unsigned>(d)) / static_cast<unsigned>(base) != v)
            call.usage("number out of range: '" + text + "'");
        v = next;
    }
    return v;
}

std::vector<unsigned char> parse_data(const zc::Call &call, DWORD type, const zc::Args &data) {
    std::vector<unsigned char> out;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_DWORD || type == REG_QWORD) {
        if (data.size() != 1) call.usage(zc::reg_type_name(type) + " takes one DATA argument");
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        out.assign(data[0].begin(), data[0].end());
        out.push_back(0);
    } else if (type == REG_DWORD) {
        DWORD v;
        try {
            v = zc::parse_u32(data[0], "a 32-bit number");
        } catch (const zc::UsageError &e) {
            call.usage(e.what());
        }
        out.resize(4);
        std::memcpy(out.data(), &v, 4);
    } else if (type == REG_QWORD) {
        unsigned long long v = parse_u64(call, data[0]);
        out.resize(8);
        std::memcpy(out.data(), &v, 8);
    } else if (type == REG_MULTI_SZ) {
        for (const std::string &s : data) {
            if (s.empty()) call.usage("a multi-string cannot hold an empty string");
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
        out.push_back(0);
    } else {
        for (const std::string &s : data) {
            if (s.size() % 2) call.usage("binary data is pairs of hex digits: '" + s + "'");
            for (size_t i = 0; i < s.size(); i += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
                    !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
                    call.usage("binary data is pairs of hex digits: '" + s + "'");
                out.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
            }
        }
    }
    return out;
}

int reg_set(zc::Call &call) {
    DWORD type = type_from_name(call, call.args[2]);
    std::vector<unsigned char> data = parse_data(call, type, zc::Args(call.args.begin() + 3, call.args.end()));
    Target t;
    if (resolve(call, call.args[0], t)) return zc::kExitFailed;
    const std::string &name = call.args[1];
    const char *value = name == "@" ? "" : name.c_str();
    zc::RawValue old = zc::read_raw(t.key, t.path, name == "@" ? nullptr : value);
    zc::OpenKey key;
    LONG rc = ntregy_create_value(t.key, t.path.c_str(), value, data.data(), static_cast<DWORD>(data.size()),
                                  type, &key.h);
    std::string object = t.shown + "\\" + value_label(name);
    if (rc != ERROR_SUCCESS) return call.fail_code(object, static_cast<unsigned long>(rc));
    if (old.rc == ERROR_SUCCESS)
        zc::out("%s: %s -> %s\n", object.c_str(), value_text(old.type, old.data).c_str(),
                value_text(type, data).c_str());
    else
        zc::out("added: %s = %s\n", object.c_str(), value_text(type, data).c_str());
    return zc::kExitOk;
}

int reg_del(zc::Call &call) {
    Target t;
    if (resolve(call, call.args[0], t)) return zc::kExitFailed;
    if (call.args.size() == 2) {
        const std::string &name = call.args[1];
        std::string object = t.shown + "\\" + value_label(name);
        zc::RawValue old = zc::read_raw(t.key, t.path, name == "@" ? nullptr : name.c_str());
        if (old.rc == ERROR_FILE_NOT_FOUND) return call.fail(object, "no such value, nothing to remove");
        if (old.rc != ERROR_SUCCESS) return call.fail_code(object, static_cast<unsigned long>(old.rc));
        LONG rc = ntregy_del_value(t.key, t.path.c_str(), name == "@" ? "" : name.c_str());
        if (rc != ERROR_SUCCESS) return call.fail_code(object, static_cast<unsigned long>(rc));
        zc::out("removed: %s (was %s)\n", object.c_str(), value_text(old.type, old.data).c_str());
        return zc::kExitOk;
    }
    if (t.path.empty()) return call.fail(t.shown, "a hive itself cannot be deleted");
    DWORD subkeys = 0, values = 0;
    {
        zc::OpenKey k;
        LONG rc = ntregy_get_handle(t.key, t.path.c_str(), KEY_READ, &k.h);
        if (rc == ERROR_FILE_NOT_FOUND) return call.fail(t.shown, "no such key, nothing to remove");
        if (rc != ERROR_SUCCESS) return call.fail_code(t.shown, static_cast<unsigned long>(rc));
        rc = RegQueryInfoKeyA(k.h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) return call.fail_code(t.shown, static_cast<unsigned long>(rc));
    }
    if (subkeys) return call.fail(t.shown, "has subkeys (" + std::to_string(subkeys) + "): delete them first");
    if (!call.confirm("delete the key " + t.shown + " and its " + std::to_string(values) + " value(s)"))
        return zc::kExitFailed;
    LONG rc = ntregy_del_key(t.key, t.path.c_str());
    if (rc != ERROR_SUCCESS) return call.fail_code(t.shown, static_cast<unsigned long>(rc));
    zc::out("removed: key %s (%lu value(s))\n", t.shown.c_str(), static_cast<unsigned long>(values));
    return zc::kExitOk;
}

int reg_enum(zc::Call &call) {
    Target t;
    if (resolve(call, call.args[0], t)) return zc::kExitFailed;
    zc::OpenKey key;
    LONG rc = ntregy_get_handle(t.key, t.path.c_str(), KEY_READ, &key.h);
    if (rc == ERROR_FILE_NOT_FOUND) return call.fail(t.shown, "no such key");
    if (rc != ERROR_SUCCESS) return call.fail_code(t.shown, static_cast<unsigned long>(rc));
    zc::json keys = zc::json::array(), vals = zc::json::array();
    std::string text;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (ntregy_enum_subkeys(key.h, i, name, &n) != ERROR_SUCCESS) break;
        text += "[" + std::string(name) + "]\n";
        keys.push_back(zc::u8(name));
    }
    int status = zc::kExitOk;
    std::vector<unsigned char> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name, type = 0, len = static_cast<DWORD>(data.size() - 2);
        rc = ntregy_enum_value(key.h, i, name, &n, &type, data.data(), &len);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            text += "(value " + std::to_string(i) + ": " + zc::error_text(static_cast<unsigned long>(rc)) + ")\n";
            status = zc::kExitFailed;
            continue;
        }
        std::vector<unsigned char> one(data.begin(), data.begin() + len);
        std::string label = n ? std::string(name) : std::string("@");
        text += label + " = " + value_text(type, one) + "\n";
        vals.push_back(value_json(label, type, one));
    }
    if (call.json()) zc::print_json({{"key", zc::u8(t.shown)}, {"subkeys", keys}, {"values", vals}});
    else zc::out("%s", text.c_str());
    if (status != zc::kExitOk) call.fail(t.shown, "some values could not be read");
    return status;
}

// A root key in the 64-bit view of a 64-bit system is not the configuration
// (the library reads the 32-bit view): say so when one exists.
void report_other_view() {
    if (zc::registry_view().rfind("32-bit, for", 0) != 0) return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ntregy_get_common_key() + 1, 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        RegCloseKey(key);
        zc::out("64-bit view:     holds a root key too; it is not used\n");
    }
}

void report_registry() {
    zc::out("root key:        %s\n", zc::product_root(HKEY_LOCAL_MACHINE).c_str());
    zc::out("class-lib form:  %s\n", ntregy_get_common_key_mfc_style());
    zc::out("registry view:   %s\n", zc::registry_view().c_str());
    report_other_view();
    FILETIME ft;
    LONG rc = ntregy_get_common_key_modtime(&ft, nullptr);
    if (rc != ERROR_SUCCESS) {
        zc::out("last written:    (root key not readable: %s)\n",
                zc::error_text(static_cast<unsigned long>(rc)).c_str());
        return;
    }
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    zc::out("last written:    %04u-%02u-%02u %02u:%02u:%02u UTC\n", st.wYear, st.wMonth, st.wDay, st.wHour,
            st.wMinute, st.wSecond);
}

zc::json report_registry_data() {
    zc::json j = {{"root_key", zc::u8(zc::product_root(HKEY_LOCAL_MACHINE))},
                  {"class_library_form", zc::u8(ntregy_get_common_key_mfc_style())},
                  {"registry_view", zc::registry_view()},
                  {"last_written", nullptr}};
    FILETIME ft;
    if (ntregy_get_common_key_modtime(&ft, nullptr) == ERROR_SUCCESS) {
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                      st.wMinute, st.wSecond);
        j["last_written"] = buf;
    }
    return j;
}

} // namespace

ZC_REGISTER_FAMILY(
    "reg", "the registry primitives (PATH: [HIVE\\]KEY, ROOT = the product root)",
    {{"get", "PATH VALUE", "one value (VALUE @: the key's default value)", 2, 2, {zc::kOptMachine, zc::kOptJson},
      reg_get},
     {"set", "PATH VALUE TYPE DATA...",
      "writes a value; TYPE sz, expand_sz, dword, qword, multi_sz (one string per argument), binary (hex) "
      "or REG_SZ and so on",
      3, -1, {zc::kOptMachine}, reg_set},
     {"del", "PATH [VALUE]", "deletes the value, or the key (without subkeys) when no VALUE is given", 1, 2,
      {zc::kOptMachine, zc::kOptYes}, reg_del},
     {"enum", "PATH", "the key's subkeys and values", 1, 1, {zc::kOptMachine, zc::kOptJson}, reg_enum}});
ZC_REGISTER_REPORT_JSON(10, "registry", report_registry, report_registry_data);
